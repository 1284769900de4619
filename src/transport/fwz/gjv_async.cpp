// The overlapped receive and send of a GJV connection. A shared-memory socket has no completion port:
// each connection has two workers of its own (transport/gjv_link.h) that run the blocking read and the
// blocking writes in order, and each result is handed to a completion port worker, which runs the caller's
// routine as it does for TCP.
#include <utility>

#include "foundation/sync/thread_start.h"
#include "platform/byte_order.h"
#include "platform/io_event.h"
#include "transport/common/fwz_trace.h"
#include "transport/fwz/fwz_private.h"
#include "transport/fwz/gjv_connection.h"
#include "transport/fwz/gjv_link.h"
#include "transport/gjv/gjv_segment.h"

GjvJobQueue::GjvJobQueue() : state_(std::make_shared<State>()) {}

GjvJobQueue::~GjvJobQueue() {
    Close();
}

namespace {

struct WorkerStart {
    std::shared_ptr<void> state;
};

}  // namespace

uint32_t GjvJobQueue::Post(std::function<void()> job) {
    std::lock_guard<std::mutex> hold(state_->lock);
    if (state_->closed) return FWZ_E_BROKEN;
    if (!state_->started) {
        // The worker keeps the queue's state, not the link: a link may go while its worker finishes.
        auto* start = new WorkerStart{state_};
        if (!StartThread(&GjvJobQueue::Worker, 0, start, nullptr)) {
            delete start;
            return FWZ_E_THREAD;
        }
        state_->started = true;
    }
    state_->jobs.push_back(std::move(job));
    state_->ready.notify_one();
    return 0;
}

void GjvJobQueue::Close() {
    {
        std::lock_guard<std::mutex> hold(state_->lock);
        state_->closed = true;
    }
    state_->ready.notify_all();
}

void GjvJobQueue::Worker(void* block) {
    auto* start = static_cast<WorkerStart*>(GetThreadArgument(block));
    std::shared_ptr<State> state = std::static_pointer_cast<State>(start->state);
    delete start;
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> hold(state->lock);
            state->ready.wait(hold, [&] { return !state->jobs.empty() || state->closed; });
            if (state->jobs.empty()) break;
            job = std::move(state->jobs.front());
            state->jobs.pop_front();
        }
        job();
    }
    state.reset();
    EndThread(block);
}

namespace {

// Runs a completion on a completion port worker; on this thread when the pool takes no work.
void Complete(const std::function<void()>& completion) {
    if (FwzGlobal().pool.QueueWork(completion) != 0) completion();
}

}  // namespace

uint32_t GjvReceiveAsync(FwzControlBlock* cb, uint8_t* buffer, uint32_t size, FwzReceiveRoutine routine,
                         uintptr_t value) {
    uint32_t id = cb->m_id;
    std::shared_ptr<GjvLink> link = GjvFindLink(id);
    ++cb->m_lRefCount;  // held until the routine has run
    FwzUnlockBlock(cb);
    if (link == nullptr) return FwzBreakAndRelease(id, GJV_E_SOCKET_CLOSED);
    uint32_t error = link->EnterReader();
    if (error != 0) {
        FwzReleaseReference(id);
        return error;
    }
    error = link->receiveJobs.Post([link, cb, id, buffer, size, routine, value] {
        uint32_t length = 0;
        uint32_t result = link->Read(buffer, size, &length);
        Complete([link, cb, id, result, length, routine, value] {
            link->LeaveReader();
            uint32_t error = result;
            if (error == 0) {
                cb->m_packetsReceived += 1;
                cb->m_bytesReceived += length;
                cb->m_periodBytesReceived += length;
            } else if (error != GJV_E_BUFFER_TOO_SMALL) {
                // The routine learns the break's reason, as a blocking receive does.
                FWZ_TRACE_D_CODE(error, "FWZ %d: GJV receive error.", id);
                error = FwzBreakConnectionById(id, error);
            }
            routine(error, error == 0 ? length : 0, 0, value);
            FwzReleaseReference(id);
        });
    });
    if (error != 0) {
        link->LeaveReader();
        FwzReleaseReference(id);
    }
    return error;
}

uint32_t GjvSendAsync(FwzControlBlock* cb, const uint8_t* packet, FwzSendRoutine routine, uintptr_t value) {
    uint32_t id = cb->m_id;
    uint32_t bytes = platform::LoadU16(packet) + gjv::kPacketHeaderBytes;
    std::shared_ptr<GjvLink> link = GjvFindLink(id);
    ++cb->m_lRefCount;  // held until the routine has run
    FwzUnlockBlock(cb);
    if (link == nullptr) return FwzBreakAndRelease(id, GJV_E_SOCKET_CLOSED);
    uint32_t error = FwzWaitSemaphore(cb->m_hSocketSendSemaphore, cb->m_evConnBroken);
    if (error != 0) {
        FwzReleaseReference(id);
        return error;
    }
    error = link->sendJobs.Post([link, cb, id, packet, bytes, routine, value] {
        uint32_t result = link->remote->Write(packet);
        Complete([cb, id, packet, bytes, result, routine, value] {
            uint32_t error = result;
            if (error == 0) {
                cb->m_packetsSent += 1;
                cb->m_bytesSent += bytes;
                cb->m_periodBytesSent += bytes;
            } else {
                FWZ_TRACE_D_CODE(error, "FWZ %d: GJV send error.", id);
                error = FwzBreakConnectionById(id, error);
            }
            cb->m_hSocketSendSemaphore.Release();
            routine(packet, error, error == 0 ? bytes : 0, value);
            FwzReleaseReference(id);
        });
    });
    if (error != 0) {
        cb->m_hSocketSendSemaphore.Release();
        FwzReleaseReference(id);
    }
    return error;
}
