/*
 * Moves framed messages from the sending threads to four pipes through one background thread. A
 * Queue call stamps the frame with its queue's next sequence number, appends it under the block's
 * lock and sets the event; the thread wakes, connects a pipe when it is first needed and writes
 * with the lock released. The pipes belong to the thread, and a frame belongs to whoever took it
 * off its queue. StartPipeOutput has to come first, since without a block Queue traces and frees
 * the message. StopPipeOutput joins the thread before it frees what is left.
 */
#include "transport/pipe_output.h"

#include <atomic>
#include <cerrno>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "foundation/sync/lock_object.h"
#include "platform/byte_order.h"
#include "platform/event.h"
#include "platform/host.h"
#include "platform/thread.h"
#include "transport/process_identity.h"
#include "transport/qvo_output.h"
#include "transport/xrb/xrb_pipe.h"

namespace {

// A debug message whose write failed more often than this empties the debug queue.
constexpr int32_t kDebugRetryLimit = 3;

using Entry = PipeOutputEntry;

struct PipeOutputBlock {
    LockObject lock{"QVO output"};
    platform::Event event{false, true};
    std::deque<Entry> queues[kPipeQueueCount];        // under lock
    std::unique_ptr<XRBPipe> pipes[kPipeQueueCount];  // used by the thread only
    std::atomic<bool> stopping{false};
    std::thread thread;
    // The counters are atomic because GetPipeOutputCounts reads them without the lock. They live
    // in the block, so a restart begins at 0.
    std::atomic<uint64_t> written[kPipeQueueCount] = {};
    std::atomic<uint64_t> dropped[kPipeQueueCount] = {};
    std::atomic<uint64_t> queued[kPipeQueueCount] = {};
};

int WriteOnPipe(XRBPipe* pipe, const uint8_t* frame, size_t length) {
    return pipe->Write(frame, length);
}
std::atomic<PipeOutputDebugWrite> g_debugWrite{&WriteOnPipe};

// Serialises start and stop; Queue and GetPipeOutputCounts just load g_block.
std::mutex g_startLock;
std::atomic<PipeOutputBlock*> g_block{nullptr};

// Indexed by PipeOutputQueue, so the order must match that enum.
const char* const kBaseNames[kPipeQueueCount] = {"QVOCCAInput", "QTFInput", "CTIInput", "QVODebugInput"};

void FreeFrame(uint8_t* frame) {
    FreePipeOutputFrame(frame);
}

// The stored length covers the body alone: a 5-byte body makes 16 + 5 = 21 bytes to write.
size_t FrameLength(const uint8_t* frame) {
    return frame_header::kSize + platform::LoadU16(frame + frame_header::kBodyLength);
}

// Frees every entry of a queue with its message; the caller holds the lock.
void EmptyQueue(PipeOutputBlock* block, int queue) {
    block->dropped[queue] += DrainTestOutputQueue(block->queues[queue]);
}

// Connects the queue's pipe, with the lock released meanwhile. On failure traces, empties the queue and
// returns false (the lock is held again in both cases).
bool ConnectQueue(PipeOutputBlock* block, int queue) {
    ProcessIdentity& identity = GetProcessIdentity();
    // With the base HZX\kq1\KQ1A, debug output goes to HZX\kq1\KQ1A\QVODebugInput on ".", while
    // CTI output outside playback goes to HZX\kq1\KQ1ACTIInput on the named computer.
    const bool local = queue == kPipeQueueDebug || identity.IsPlaybackMode();
    std::string name = identity.GetRegBase();
    if (local) name += "\\";
    name += kBaseNames[queue];
    // Connecting may take time, and senders can go on queueing meanwhile. What they add in that
    // time is dropped too if the connect fails.
    block->lock.Unlock();
    auto pipe = std::make_unique<XRBPipe>(name, local ? "." : identity.GetComputerName());
    if (pipe->TryConnect() == 0) {
        // errno is saved first, before the trace calls can change it.
        platform::SetThreadLastError(static_cast<uint32_t>(errno));
        if (queue == kPipeQueueCentralController) {
            LNQTraceMessageApiError("Unable to connect to QVOCCAInput");
        } else if (queue == kPipeQueueQTF) {
            LNQTraceMessageApiError("Unable to connect to QTFInput");
        } else if (queue == kPipeQueueCTI) {
            LNQTraceMessageApiError("Unable to connect to CTIInput");
        } else {
            LNQTraceMessageApiError("Unable to connect to QVODebugInput");
        }
        block->lock.Lock();
        EmptyQueue(block, queue);
        return false;
    }
    block->lock.Lock();
    block->pipes[queue] = std::move(pipe);
    return true;
}

// Central controller, QTF and CTI queues: a failed write ends the process (WriteClient).
void DrainQueue(PipeOutputBlock* block, int queue) {
    while (!block->queues[queue].empty()) {
        // A failed connect has emptied the queue and holds the lock again, so returning here lets
        // the thread go on with the next queue.
        if (!block->pipes[queue] && !ConnectQueue(block, queue)) return;
        Entry entry = block->queues[queue].front();
        // Once popped, the entry belongs to this thread and can be written without the lock. The
        // loop looks at the queue again after relocking, so messages queued during the write go
        // out in the same pass.
        block->queues[queue].pop_front();
        block->lock.Unlock();
        block->pipes[queue]->WriteClient(entry.frame, FrameLength(entry.frame));
        FreeFrame(entry.frame);
        ++block->written[queue];
        block->lock.Lock();
    }
}

// The debug queue retries a failed write on a new connection, up to kDebugRetryLimit times.
void DrainDebugQueue(PipeOutputBlock* block) {
    const int queue = kPipeQueueDebug;
    while (!block->queues[queue].empty()) {
        if (!block->pipes[queue] && !ConnectQueue(block, queue)) return;
        Entry entry = block->queues[queue].front();
        block->queues[queue].pop_front();
        block->lock.Unlock();
        if (g_debugWrite.load()(block->pipes[queue].get(), entry.frame, FrameLength(entry.frame)) != 0) {
            if (entry.retryCount > 0) LNQTraceMessage("Write to QVODebugInput OK after reconnection.");
            FreeFrame(entry.frame);
            ++block->written[queue];
            block->lock.Lock();
            continue;
        }
        platform::SetThreadLastError(static_cast<uint32_t>(errno));
        LNQTraceMessageApiError("Write to QVODebugInput failed.");
        // Dropping the pipe makes the next round connect again. If that fails, ConnectQueue
        // empties the queue, the retried message included.
        block->pipes[queue].reset();
        block->lock.Lock();
        ++entry.retryCount;
        // Back to the front, so the order is kept; the frame also keeps the sequence number it was
        // given when queued.
        block->queues[queue].push_front(entry);
        // Failures one to three leave the message queued; the fourth makes the count 4, above the
        // limit of 3, and the messages waiting behind it are dropped as well.
        if (entry.retryCount > kDebugRetryLimit) EmptyQueue(block, queue);
    }
}

void PipeOutputThread(PipeOutputBlock* block) {
    for (;;) {
        block->event.Wait();
        // Checked before draining, so messages still queued at a stop are not written;
        // StopPipeOutput frees them.
        if (block->stopping.load()) return;
        block->lock.Lock();
        // One event serves all four queues, so each wake-up goes through all of them, and several
        // Set calls may fall together without a message being left behind.
        DrainQueue(block, kPipeQueueCentralController);
        DrainQueue(block, kPipeQueueQTF);
        DrainQueue(block, kPipeQueueCTI);
        DrainDebugQueue(block);
        block->lock.Unlock();
    }
}

void Queue(int queue, uint8_t* frame) {
    PipeOutputBlock* block = g_block.load();
    if (block == nullptr) {
        QVOTraceMessage(FAIL_MESSAGE, "QVO output is not running; a message for %s is lost.",
                        kBaseNames[queue]);
        FreeFrame(frame);
        return;
    }
    ProcessIdentity& identity = GetProcessIdentity();
    // Number and place in the queue are taken under one lock, so the sequence numbers follow the
    // order of writing.
    block->lock.Lock();
    int32_t sequence = queue == kPipeQueueCentralController ? identity.GetNextQVOCCASeq()
                       : queue == kPipeQueueQTF             ? identity.GetNextQVOQTFSeq()
                       : queue == kPipeQueueCTI             ? identity.GetNextQVOCTISeq()
                                                            : identity.GetNextQVODebugSeq();
    platform::StoreU32(frame + frame_header::kVTime, static_cast<uint32_t>(sequence));
    block->queues[queue].push_back(Entry{frame, 0});
    ++block->queued[queue];
    block->lock.Unlock();
    block->event.Set();
}

}  // namespace

void FreePipeOutputFrame(uint8_t* frame) {
    // AllocOutputBuffer hands out the body address, so the header size is added back before
    // freeing.
    FreeOutputBuffer(frame + frame_header::kSize);
}

size_t DrainTestOutputQueue(PipeOutputEntryQueue& queue, void (*release)(uint8_t* frame)) {
    size_t released = 0;
    while (!queue.empty()) {
        uint8_t* frame = queue.front().frame;
        // Taken off before the release, so the queue does not hold a pointer to a freed frame.
        queue.pop_front();
        release(frame);
        ++released;
    }
    return released;
}

int StartPipeOutput() {
    std::lock_guard<std::mutex> guard(g_startLock);
    if (g_block.load() != nullptr) return 1;
    auto block = std::make_unique<PipeOutputBlock>();
    PipeOutputBlock* raw = block.get();
    if (!platform::LaunchThread(&raw->thread, [raw] { PipeOutputThread(raw); })) {
        errno = EAGAIN;
        QVOTraceMessageErrno(FAIL_MESSAGE, "Unable to create CC output thread.");
        return 0;
    }
    // Published once the thread is running; if the launch fails, the unique_ptr frees the block
    // and g_block stays null.
    g_block.store(block.release());
    return 1;
}

void StopPipeOutput() {
    std::lock_guard<std::mutex> guard(g_startLock);
    // Queue calls that load the pointer after this find null, and trace and free their message.
    PipeOutputBlock* block = g_block.exchange(nullptr);
    if (block == nullptr) return;
    block->stopping.store(true);
    block->event.Set();
    // The thread uses the queues and pipes without being told of the deletion, so it must have
    // ended before they go. A drain already under way is finished first.
    if (block->thread.joinable()) block->thread.join();
    block->lock.Lock();
    for (int queue = 0; queue < kPipeQueueCount; ++queue) EmptyQueue(block, queue);
    block->lock.Unlock();
    delete block;
}

void QueueCCAOutput(uint8_t* frame) {
    Queue(kPipeQueueCentralController, frame);
}
void QueueQTFOutput(uint8_t* frame) {
    Queue(kPipeQueueQTF, frame);
}
void QueueCTIOutput(uint8_t* frame) {
    Queue(kPipeQueueCTI, frame);
}
void QueueDebugOutput(uint8_t* frame) {
    Queue(kPipeQueueDebug, frame);
}

PipeOutputDebugWrite SetPipeOutputDebugWrite(PipeOutputDebugWrite write) {
    // Null puts the normal pipe write back.
    return g_debugWrite.exchange(write != nullptr ? write : &WriteOnPipe);
}

const char* PipeOutputBaseName(int queue) {
    return queue >= 0 && queue < kPipeQueueCount ? kBaseNames[queue] : "";
}

PipeOutputCounts GetPipeOutputCounts() {
    PipeOutputCounts counts;
    PipeOutputBlock* block = g_block.load();
    if (block == nullptr) return counts;
    for (int queue = 0; queue < kPipeQueueCount; ++queue) {
        // The counters are read one after another, so they are no snapshot of a single moment.
        // Without a running block all are 0.
        counts.written[queue] = block->written[queue].load();
        counts.dropped[queue] = block->dropped[queue].load();
        counts.queued[queue] = block->queued[queue].load();
    }
    return counts;
}
