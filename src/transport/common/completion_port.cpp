/*
 * Starts a fixed set of threads that all run one Asio io_context, and feeds them completions and
 * queued functions. Start creates the port and its work guard, launches the workers and reports
 * success once each has passed its start callback; any failure tears everything down again. Only
 * then does m_started become true, which is what QueueWork and Stop test. StopWorkers serves both
 * a failed start and a normal stop, so the two leave the same empty state.
 */
#include "transport/common/completion_port.h"

#include <asio/post.hpp>
#include <cerrno>

#include "platform/thread.h"
#include "transport/common/fwz_error.h"
#include "transport/common/fwz_trace.h"

IoPortThreadCounts ComputeIoPortThreadCounts(uint32_t requestedMax, uint32_t requestedConcurrent,
                                             uint32_t processors) {
    IoPortThreadCounts counts{};
    // With no request, 8 processors give 16 and so 4 threads, 1 gives 2, and 0 is raised to 1. A
    // concurrency of 100 with 10 threads is cut to 64, then to 10; 0 stays 0.
    if (requestedMax == 0) {
        counts.maxThreads = processors * 2 > 4 ? 4 : processors * 2;
        if (counts.maxThreads == 0) counts.maxThreads = 1;
    } else {
        counts.maxThreads = requestedMax > 64 ? 64 : requestedMax;
    }
    counts.concurrentThreads = requestedConcurrent > 64 ? 64 : requestedConcurrent;
    if (counts.concurrentThreads > counts.maxThreads) counts.concurrentThreads = counts.maxThreads;
    return counts;
}

CIOPortThreadPool::~CIOPortThreadPool() {
    Stop();
}

uint32_t CIOPortThreadPool::Start(FwzThreadCallback callback, uint32_t maxThreads,
                                  uint32_t concurrentThreads) {
    if (m_started.load()) return 0;
    unsigned processors = std::thread::hardware_concurrency();
    IoPortThreadCounts counts =
        ComputeIoPortThreadCounts(maxThreads, concurrentThreads, processors ? processors : 1);
    m_maxThreads = counts.maxThreads;
    m_concurrentThreads = counts.concurrentThreads;
    m_callback = callback;
    FwzTrace("FWZ I/O completion ports: max threads=%d, concurent threads=%d", m_maxThreads,
             m_concurrentThreads);
    // The count is a hint to Asio; the number of threads serving the port is m_maxThreads.
    m_port = counts.concurrentThreads
                 ? std::make_unique<asio::io_context>(static_cast<int>(counts.concurrentThreads))
                 : std::make_unique<asio::io_context>();
    // Without outstanding work run() would return at once, so the guard has to exist before the
    // first worker starts.
    m_keepRunning = std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(
        asio::make_work_guard(*m_port));
    for (uint32_t i = 0; i < m_maxThreads; ++i) {
        auto worker = std::make_unique<Worker>();
        Worker* raw = worker.get();
        if (!platform::LaunchThread(&raw->thread, [this, raw] { RunWorker(raw); })) {
            StopWorkers();
            return EAGAIN;  // the system refused the thread
        }
        // Stored only after its thread started, so StopWorkers sees no unstarted entry. The heap
        // allocation keeps the worker's address valid while the vector grows.
        m_workers.push_back(std::move(worker));
    }
    uint32_t result = 0;
    for (auto& worker : m_workers) {
        if (!worker->started.Wait(60000)) {
            result = FWZ_WAIT_TIMEOUT;
            break;
        }
        // Readable without a lock, because the worker writes it before setting the event. If
        // several workers fail, the last one's result is returned.
        if (worker->startResult != 0) result = worker->startResult;
    }
    if (result != 0) {
        StopWorkers();
        return result;
    }
    m_started.store(true);
    return 0;
}

void CIOPortThreadPool::RunWorker(Worker* worker) {
    // A nonzero result does not end the worker here; it serves the port until Start has seen the
    // result and stops it.
    worker->startResult = m_callback ? m_callback(FWZ_THREAD_STARTING, 0) : 0;
    worker->started.Set();
    for (;;) {
        try {
            m_port->run();
            break;  // only a stop ends run() while the work guard is held
        } catch (...) {
            // A work item that throws is a fault of that item; the worker keeps serving the port.
        }
    }
    if (m_callback) m_callback(FWZ_THREAD_ENDING, worker->startResult);
}

void CIOPortThreadPool::StopWorkers() {
    // The workers use the port until they are joined, so it is destroyed last. stop() does not
    // wait for queued items; those not yet begun are discarded with the port.
    if (m_keepRunning) m_keepRunning.reset();
    if (m_port) m_port->stop();
    for (auto& worker : m_workers)
        if (worker->thread.joinable()) worker->thread.join();
    m_workers.clear();
    m_port.reset();
}

uint32_t CIOPortThreadPool::Stop() {
    // The exchange lets just one caller do the teardown. That caller must not be a worker, since a
    // thread cannot join itself.
    if (!m_started.exchange(false)) return 0;
    StopWorkers();
    return 0;
}

void CIOPortThreadPool::Complete(uintptr_t key, TcpWorkLoad* item, uint32_t error,
                                 uint32_t bytesTransferred) {
    if (item->m_mark == TcpWorkLoad::kDestroyedMark)
        FwzFail("Assertion failed: %s.  File: %s.  Line %d\n", "lpOverlapped->hEvent != (HANDLE)0xAA55AA55",
                "TCPIOCPT", __LINE__);
    if (error == 0) {
        if (key == 0)
            FwzFail("Assertion failed: %s.  File: %s.  Line %d\n", "(dwKey != 0)", "TCPIOCPT", __LINE__);
        item->OnCompletion(key, bytesTransferred);
        return;
    }
    if (key == 0)
        FwzFail("Assertion failed: %s.  File: %s.  Line %d\n", "(dwKey != 0)", "TCPIOCPT", __LINE__);
    item->OnFailure(key, error);
}

uint32_t CIOPortThreadPool::QueueWork(std::function<void()> work) {
    // Tested first because m_port is null before a start and after a stop.
    if (!m_started.load()) return FWZ_ERROR_BAD_ENVIRONMENT;
    asio::post(*m_port, std::move(work));
    return 0;
}
