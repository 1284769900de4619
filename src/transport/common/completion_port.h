// CIOPortThreadPool: the one completion port of the FWZ library and the workers that serve it. Every
// overlapped socket operation of FWZ (a TcpWorkLoad) completes on one of these workers; the port is an
// Asio io_context run by the workers, which also serves as the system thread pool for FWZ work items.
// One instance lives in the FWZ global state; FWZInit starts it and the library stop stops it.
#pragma once

#include <asio/io_context.hpp>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/io_event.h"

// Optional callback given to FWZInit: called on each worker as it starts (reason 1, value 0; the result is
// the worker's start result) and as it ends (reason 2, value the start result).
using FwzThreadCallback = uint32_t (*)(uint32_t reason, uint32_t value);
constexpr uint32_t FWZ_THREAD_STARTING = 1;
constexpr uint32_t FWZ_THREAD_ENDING = 2;

// Base of every overlapped operation. Its destructor stamps kDestroyedMark, so that a completion arriving
// for a destroyed item is reported as a fatal error by the pool instead of using freed memory.
class TcpWorkLoad {
  public:
    static constexpr uint32_t kDestroyedMark = 0xAA55AA55;
    TcpWorkLoad() = default;
    virtual ~TcpWorkLoad() { m_mark = kDestroyedMark; }
    virtual void OnCompletion(uintptr_t key, uint32_t bytesTransferred) = 0;
    virtual void OnFailure(uintptr_t key, uint32_t error) = 0;
    uint32_t m_mark = 0;  // stands for the event slot of the overlapped record
};

struct IoPortThreadCounts {
    uint32_t maxThreads;
    uint32_t concurrentThreads;  // 0: one per processor
};
// Maximum: the request limited to 64, or for 0 twice the processors limited to 4. Concurrent: the request
// limited to 64 and to the maximum.
IoPortThreadCounts ComputeIoPortThreadCounts(uint32_t requestedMax, uint32_t requestedConcurrent,
                                             uint32_t processors);

class CIOPortThreadPool {
  public:
    CIOPortThreadPool() = default;
    virtual ~CIOPortThreadPool();

    // 0, or an error: 258 when the workers did not report within 60 s, a worker's start result, or the
    // thread start error. Does nothing (0) when already started.
    uint32_t Start(FwzThreadCallback callback, uint32_t maxThreads, uint32_t concurrentThreads);
    // Stops every worker; does nothing when not started.
    uint32_t Stop();
    bool Started() const { return m_started.load(); }
    uint32_t MaxThreads() const { return m_maxThreads; }
    uint32_t ConcurrentThreads() const { return m_concurrentThreads; }
    // The port. Valid only while started.
    asio::io_context& Context() { return *m_port; }

    // Runs on a worker: the completion of an overlapped item (error 0: OnCompletion, else OnFailure).
    void Complete(uintptr_t key, TcpWorkLoad* item, uint32_t error, uint32_t bytesTransferred);
    // Queues a work item on the workers (the system thread pool): 0, or 10 when the pool is not started.
    uint32_t QueueWork(std::function<void()> work);

  private:
    struct Worker {
        platform::IoEvent started{true, false};
        uint32_t startResult = 0;
        std::thread thread;
    };
    void RunWorker(Worker* worker);
    void StopWorkers();

    std::atomic<bool> m_started{false};
    uint32_t m_maxThreads = 0;
    uint32_t m_concurrentThreads = 0;
    FwzThreadCallback m_callback = nullptr;
    std::unique_ptr<asio::io_context> m_port;
    std::unique_ptr<asio::executor_work_guard<asio::io_context::executor_type>> m_keepRunning;
    std::vector<std::unique_ptr<Worker>> m_workers;
};
