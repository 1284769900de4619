// XRB client: registration, connection, the receive loop with its reconnection, stop and dispatch.
#include "transport/xrb/xrb_client.h"

#include <sys/resource.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/lnq/lnq.h"
#include "foundation/registry/registry_key.h"
#include "foundation/sync/thread_start.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "platform/thread.h"
#include "transport/fwz/fwz.h"
#include "transport/xrb/xrb_client_private.h"
#include "transport/xrb/xrb_perf.h"

void XrbInstallLnqClient();
void XRBLimitReached(BufferPool* pool);

namespace {

// Set early in registration, while the block is still being filled. The API functions reach it
// through XrbRegisteredBlock, which looks at g_registered first, so they do not see a half-made
// block.
XrbClientBlock* g_block = nullptr;
std::atomic<bool> g_registered{false};
std::mutex g_timingLock;
XrbClientTiming g_timing;
// True on the thread that runs XRBStartClient. WaitForStopClientAck uses it to tell whether the
// stop was called from a message handler, on the very thread that would otherwise read the
// acknowledgement.
thread_local bool t_receiveLoopThread = false;

constexpr const char* kCompanyKey = "SOFTWARE\\Velmora Systems, Inc.\\";

// Joins the parts under the company key: registryBase "Base" and rest "Process" give a path that
// ends in "Base\XRB\CurrentVersion\Process".
std::string XrbKeyPath(const XrbClientBlock& block, const std::string& rest) {
    return std::string(kCompanyKey) + block.registryBase + "\\XRB\\CurrentVersion\\" + rest;
}

// Reports a malformed packet: traced, the caller then breaks the connection.
class TraceReporter : public XrbReporter {
  public:
    void Refused(const char* reason) override {
        LNQTraceMessage("XRB: Malformed packet from XRB process (%s); breaking the connection.", reason);
    }
};

// Waits up to ms on the stop event → true when stopping began.
bool WaitOrStop(XrbClientBlock* block, uint32_t ms) {
    return block->stopEvent.Wait(ms) == platform::WaitResult::kSignalled;
}

// CPU time of the calling thread in units of 100 ns: 1 s and 250000 us give 10000000 + 2500000 =
// 12500000. The value before and the value after must come from the same thread for their
// difference to mean anything. A failed query counts as 0.
uint64_t ThreadCpu100ns(bool kernel) {
    rusage usage{};
    if (getrusage(RUSAGE_THREAD, &usage) != 0) return 0;
    const timeval& tv = kernel ? usage.ru_stime : usage.ru_utime;
    return static_cast<uint64_t>(tv.tv_sec) * 10000000ull + static_cast<uint64_t>(tv.tv_usec) * 10ull;
}

// Adds one message to the count, the totals and the maxima. The caller holds statisticsLock,
// because several fields change together and the clear and disable functions work on the same
// records.
void Accumulate(XRBStatistics* s, uint32_t elapsed, uint64_t kernel, uint64_t user, uint32_t size) {
    ++s->count;
    s->totalElapsed += elapsed;
    if (elapsed > s->maxElapsed) s->maxElapsed = elapsed;
    s->totalKernel += kernel;
    if (kernel > s->maxKernel) s->maxKernel = kernel;
    s->totalUser += user;
    if (user > s->maxUser) s->maxUser = user;
    s->totalSize += size;
    if (size > s->maxSize) s->maxSize = size;
}

// Hands one data message (a buffer holding packet header, XRB header and body) to its class's handler and
// frees it unless the handler sent or took it.
void Dispatch(XrbClientBlock* block, PoolBuffer* buffer) {
    // Published before the handler runs, so that XRBTakeCurrentMessage called from inside it finds
    // this buffer.
    block->current.store(buffer);
    uint8_t* header = buffer->Message() + kXrbPacketHeaderSize;
    uint8_t* body = header + kXrbHeaderSize;
    const uint8_t messageClass = header[14];
    const uint8_t messageType = header[15];
    XRBMessageHandler handler = block->handlers[messageClass].handler.load();
    // A class without a handler falls back to the default one. When that is null too, the message
    // is simply freed below.
    if (handler == nullptr) handler = block->defaultHandler.load();

    std::unique_lock<std::mutex> statistics(block->statisticsLock);
    const bool metering = block->handlers[messageClass].statistics != nullptr || block->overall != nullptr;
    // Released before the handler is called: the lock is not recursive, and a handler may itself
    // call the statistics functions that take it.
    statistics.unlock();
    uint32_t tick = 0;
    uint64_t kernel = 0, user = 0;
    if (metering) {
        tick = platform::TickCount();
        kernel = ThreadCpu100ns(true);
        user = ThreadCpu100ns(false);
    }
    if (handler != nullptr) handler(header, body);
    if (metering) {
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
        // gives 0x20, which is 32 ms.
        const uint32_t elapsed = platform::TickCount() - tick;
        const uint64_t kernelUsed = ThreadCpu100ns(true) - kernel;
        const uint64_t userUsed = ThreadCpu100ns(false) - user;
        const uint32_t size = kXrbHeaderSize + platform::LoadU16(header + 2);
        statistics.lock();
        // Looked up again under the lock, since class statistics may have been switched on or off
        // while the handler ran.
        if (XRBClassStatistics* table = block->handlers[messageClass].statistics) {
            XRBStatistics*& record = table->types[messageType];
            // Records are made when a type is first seen. highestType then bounds the loops that
            // clear and delete them, so it must grow with each new type.
            if (record == nullptr) record = new XRBStatistics();
            if (messageType > table->highestType) table->highestType = messageType;
            Accumulate(record, elapsed, kernelUsed, userUsed, size);
        }
        if (block->overall != nullptr) Accumulate(block->overall, elapsed, kernelUsed, userUsed, size);
        statistics.unlock();
        // Slow messages are reported only while some statistics are on, because nothing is timed
        // otherwise.
        if (elapsed >= 100)
            LNQTraceMessage("XRB: msgClass=%d, msgType=%d elapsed=%dms size=%d bytes", messageClass,
                            messageType, static_cast<int>(elapsed), static_cast<int>(size));
    }
    PoolBuffer* expected = buffer;
    // The exchange succeeds only while current still holds this buffer, which means the handler
    // left it alone. If the handler took it, current is already null and the buffer belongs to the
    // taker, so freeing it here would free it twice.
    if (block->current.compare_exchange_strong(expected, nullptr)) XrbFree(block, buffer);
}

// A message the library makes for itself and dispatches at once without sending it.
void DeliverLocal(XrbClientBlock* block, uint8_t messageClass, uint8_t messageType) {
    PoolBuffer* buffer = XrbAllocate(block, kXrbMessageHeaderRoom, 1);
    XrbHeader header;
    header.destination = block->handle;
    header.flags = block->sideA ? kXrbFlagSideA : 0;
    header.messageClass = messageClass;
    header.messageType = messageType;
    EncodeXrbPacketHeader(kXrbHeaderSize, kXrbData, buffer->Message());
    EncodeXrbHeader(header, buffer->Message() + kXrbPacketHeaderSize);
    buffer->SetMessageLength(kXrbMessageHeaderRoom);
    Dispatch(block, buffer);
}

void LoseService(XrbClientBlock* block) {
    // The lock keeps the three values in step for code that reads them under it. A vtime of -1
    // stands for no known value, and XRBGetPeerState returns it as it is.
    std::lock_guard<std::mutex> guard(block->lock);
    block->inService.store(0);
    block->vtime = -1;
    block->sendCounter = 0;
}

void WriteCapture(XrbClientBlock* block, const PoolBuffer* buffer, const XrbHeader& header) {
    // Held across the write so that XRBEndMessageCapture cannot close the file in the middle of
    // it.
    std::lock_guard<std::mutex> guard(block->captureLock);
    if (block->capture == nullptr) return;
    const uint8_t* message = const_cast<PoolBuffer*>(buffer)->Message() + kXrbPacketHeaderSize;
    // The packet header is left out: each record is the XRB header followed by its body, with
    // nothing in between to separate records.
    std::fwrite(message, 1, kXrbHeaderSize + header.bodyLength, block->capture);
}

// Starts the output thread for a new connection → 0 or an error.
uint32_t Connect(XrbClientBlock* block) {
    uint32_t id = FWZ_INVALID_ID;
    const uint32_t result =
        FWZConnect(&block->local, &block->process, block->heartbeat, &block->connectionLost, &id, 0, nullptr);
    if (result != 0) return result;
    // Stored before the output thread starts, since that thread is given only the block and has to
    // find the connection there.
    block->connection.store(id);
    block->connected.store(1);
    if (!StartThread(XrbOutputThread, 0, block, &block->outputDone)) {
        // Undoes the steps above, so a failed Connect leaves no connection behind and the caller
        // may try again without XrbReset.
        block->outputDone.reset();
        block->connected.store(0);
        FWZDisconnect(id);
        block->connection.store(FWZ_INVALID_ID);
        return XrbFail(kXrbErrorOutputThread);
    }
    block->connectionsMade.fetch_add(1);
    LNQEvent(0x61048002, 0, 0);
    return 0;
}

// Waits for the output thread to end, drops what it left queued and rearms the connection-lost event.
void XrbReset(XrbClientBlock* block) {
    // The thread must be gone before the queue is emptied, or it could still take buffers for the
    // next connection. outputDone is null when no thread was started.
    if (block->outputDone) {
        block->outputDone->Wait(platform::kWaitForever);
        block->outputDone.reset();
    }
    {
        std::lock_guard<std::mutex> guard(block->lock);
        block->partial = nullptr;
    }
    while (PoolBuffer* buffer = block->output.GetHead()) XrbFree(block, buffer);
    // Cleared last, so the next connection does not start out looking lost.
    block->connectionLost.Reset();
}

// The register exchange → 0, kXrbStatusRegistered or the failure.
uint32_t RegisterExchange(XrbClientBlock* block) {
    // Repeats without a limit for the two answers that may pass with time, already registered and
    // no response. Any other answer ends the exchange. Registration is not finished here, so
    // XRBStopClient cannot interrupt the loop.
    for (;;) {
        uint8_t body[4] = {block->handle, 0, 0, 0};
        XrbQueueControl(block, kXrbRegister, body, sizeof body);
        PoolBuffer* response = XrbReadPacket(block, block->connection.load(), false);
        if (response == nullptr) return XrbFail(kXrbErrorNoResponse);
        const uint8_t* packet = response->Message();
        // A good answer has the response subtype in byte 3 and a length field of exactly 4, the
        // size of the status that follows the packet header.
        const bool valid = packet[3] == kXrbRegisterResponse && platform::LoadU16(packet) == 4;
        // Copied out before the buffer goes back to the pool in the next step.
        const uint32_t status = valid ? platform::LoadU32(packet + 4) : 0;
        XrbFree(block, response);
        if (!valid) {
            LNQFailMessage("XRB: Invalid response from XRB process while registering client.");
            return XrbFail(kXrbErrorUnexpectedResponse);
        }
        // kXrbStatusRegistered is not zero but counts as success, and callers have to test for it
        // as well as for 0.
        if (status == 0 || status == kXrbStatusRegistered) return status;
        const XrbClientTiming timing = XrbGetClientTiming();
        if (status == kXrbErrorAlreadyRegistered) {
            LNQEvent(0xE1040005, 4, status);
            // No other code can reach this local event, so the wait is a plain pause before asking
            // again on the same connection.
            platform::Event pause(true, false);
            pause.Wait(timing.registerRetryMs);
            continue;
        }
        if (status == kXrbErrorNoResponse) {
            // This status came from the process in a valid packet, unlike the null response above.
            // The connection is torn down completely and made anew before the next request, so two
            // never exist at once.
            XrbDisconnect(block);
            XrbReset(block);
            platform::Event pause(true, false);
            pause.Wait(timing.reconnectMs);
            const uint32_t result = Connect(block);
            if (result != 0) return XrbFail(result);
            continue;
        }
        LNQEvent(0xE1040005, 4, status);
        return XrbFail(status);
    }
}

// Reads the XRB process key → true with the three addresses.
bool ReadProcessKey(XrbClientBlock* block) {
    const std::string path = XrbKeyPath(*block, "Process");
    RegistryKey key;
    if (!key.Open(path.c_str(), platform::kKeyRead)) {
        LNQEventS1(0xE1040003, 1, key.GetLastResult(), path.c_str());
        return false;
    }
    std::string node, port, statePort;
    // The reads run in order and stop at the first failure. With Node present and XRBPort absent,
    // missing is "XRBPort" and StateXferPort is not read at all.
    const char* missing = !RegReadString(key.GetHandle(), "Node", &node)                 ? "Node"
                          : !RegReadString(key.GetHandle(), "XRBPort", &port)            ? "XRBPort"
                          : !RegReadString(key.GetHandle(), "StateXferPort", &statePort) ? "StateXferPort"
                                                                                         : nullptr;
    if (missing != nullptr) {
        // Named before the caller's failure, which says only that the configuration cannot be read.
        LNQTraceMessage("XRB: the registry key %s lacks the value %s.", path.c_str(), missing);
        return false;
    }
    uint32_t result = FWZGetAddress(node.c_str(), port.c_str(), &block->process);
    if (result != 0) {
        LNQEventS3(0xE104000B, 3, result, "XRBPort", node.c_str(), port.c_str());
        return false;
    }
    // The same node with the second port: ordinary messages go to block->process, while
    // block->state is kept for the state connection.
    result = FWZGetAddress(node.c_str(), statePort.c_str(), &block->state);
    if (result != 0) {
        LNQEventS3(0xE104000B, 3, result, "StateXferPort", node.c_str(), statePort.c_str());
        return false;
    }
    return true;
}

// Reads the client key → 0 or kXrbErrorClientKey.
uint32_t ReadClientKey(XrbClientBlock* block, uint32_t* perfEnabled) {
    const std::string path = XrbKeyPath(*block, "Clients\\" + block->clientName);
    RegistryKey key;
    // Opened with full access because a missing EnablePerformanceMonitor is written back below.
    if (!key.Open(path.c_str(), platform::kKeyAllAccess)) {
        LNQEventS1(0xE1040003, 1, key.GetLastResult(), path.c_str());
        return kXrbErrorClientKey;
    }
    const char* missing = nullptr;
    std::string node;
    // As in ReadProcessKey, the first value that cannot be read is the one reported.
    if (!RegReadByte(key.GetHandle(), "Handle", &block->handle))
        missing = "Handle";
    else if (!RegReadString(key.GetHandle(), "Node", &node))
        missing = "Node";
    else if (!RegReadWord(key.GetHandle(), "HeartBeatInterval", &block->heartbeat))
        missing = "HeartBeatInterval";
    else if (!RegReadDWORD(key.GetHandle(), "Synchronized", &block->synchronized))
        missing = "Synchronized";
    if (missing != nullptr) {
        LNQEventS2(0xE104000A, 1, platform::ThreadLastError(), block->clientName.c_str(), missing);
        // Handle may already have been read when a later value failed, so it is taken back; a
        // refused client must not keep a usable handle.
        block->handle = kXrbNoHandle;
        return kXrbErrorClientKey;
    }
    const uint32_t result = FWZGetAddress(node.c_str(), "0", &block->local);
    if (result != 0) {
        LNQEventS3(0xE1040004, 3, result, node.c_str(), "0", block->clientName.c_str());
        block->handle = kXrbNoHandle;
        return kXrbErrorClientKey;
    }
    // An optional value: when absent it counts as 0 and is created with 0, so that it is there to
    // be changed. Failing to create it is only traced and does not stop the registration.
    if (!RegReadDWORD(key.GetHandle(), "EnablePerformanceMonitor", perfEnabled)) {
        *perfEnabled = 0;
        if (!RegWriteDWORD(key.GetHandle(), "EnablePerformanceMonitor", 0))
            LNQTraceMessageApiError("XRB: Unable to write %s\\EnablePerformanceMonitor.", path.c_str());
    }
    // The DebugValues key is optional too; without it sendStateDelayMs keeps the value it has.
    RegistryKey debug;
    if (debug.Open("DebugValues", platform::kKeyRead, key))
        RegReadDWORD(debug.GetHandle(), "SendStateDelayMilliseconds", &block->sendStateDelayMs);
    return 0;
}

// Reads packets until the connection fails, a malformed packet breaks it or the client stops.
void ReceivePackets(XrbClientBlock* block) {
    TraceReporter reporter;
    for (;;) {
        PoolBuffer* buffer = XrbReadPacket(block, block->connection.load(), false);
        // The connection is not broken here. XRBStartClient calls XrbDisconnect after every
        // return, and a second call for one connection does nothing.
        if (buffer == nullptr) return;
        XrbPacketView packet;
        if (!ReadXrbPacket(buffer->Message(), buffer->Message() + buffer->MessageLength(), &packet,
                           &reporter)) {
            XrbFree(block, buffer);
            XrbDisconnect(block);
            return;
        }
        // Once stopping, messages no longer reach the handlers. Reading goes on all the same,
        // because a stop called on another thread waits for this loop to set stopAck.
        if (block->stopping.load()) {
            if (packet.subtype == kXrbStopAck) {
                block->stopAck.Set();
            } else if (LNQGetTraceMask() & kXrbTracePackets) {
                // The sender is byte 4 of the XRB header. A control packet or a body too short for
                // that header has no such byte to read, so -1 is traced.
                const int source =
                    packet.subtype == kXrbData && packet.bodyLength >= kXrbHeaderSize ? packet.body[4] : -1;
                LNQTraceMessage("XRB: Discarding input message from client %d (shutdown)", source);
            }
            XrbFree(block, buffer);
            continue;
        }
        if (packet.subtype != kXrbData) {
            XrbFree(block, buffer);
            LNQFailMessage("XRB: Non-XRB message received in main message loop.");
            XrbDisconnect(block);
            return;
        }
        XrbHeader header;
        if (!ReadXrbDataMessage(packet, &header, &reporter)) {
            XrbFree(block, buffer);
            XrbDisconnect(block);
            return;
        }
        // Written before Dispatch, because the handler may change, take or send the buffer.
        WriteCapture(block, buffer, header);
        // The state is updated under the block lock; traces and events (which ask the client for its state,
        // taking the same lock) come after it is released.
        bool shortTick = false;
        bool cameInService = false;
        {
            std::lock_guard<std::mutex> guard(block->lock);
            // A vtime of -1 means the message carries none and the known one stays. Any other
            // value replaces it and starts the count of sent messages again from 0.
            if (header.vtime != -1) {
                block->vtime = header.vtime;
                block->sendCounter = 0;
            }
            block->lastFlagBit0 = header.flags & kXrbFlagSynchronised;
            if (header.messageClass == kXrbClassService) {
                if (header.messageType == XRB_MSG_IN_SERVICE) {
                    // True only on the change from 0 to 1, so a repeated in-service message does
                    // not ask for the status requests to be sent again.
                    cameInService = block->inService.exchange(1) == 0;
                } else if (header.messageType == XRB_MSG_OUT_OF_SERVICE) {
                    block->inService.store(0);
                    block->vtime = -1;
                    block->sendCounter = 0;
                } else if (header.messageType == XRB_MSG_CLOCK_TICK) {
                    // A tick is a 64-bit time followed by a 32-bit zone value at offset 8. A
                    // shorter body leaves the last good tick in place and is only traced.
                    if (header.bodyLength >= kXrbClockTickSize) {
                        const uint8_t* body = packet.body + kXrbHeaderSize;
                        block->tickTime.store(platform::LoadU64(body));
                        block->tickZone.store(static_cast<int32_t>(platform::LoadU32(body + 8)));
                    } else {
                        shortTick = true;
                    }
                }
            }
        }
        if (shortTick) LNQTraceMessage("XRB: Clock tick of %d bytes ignored.", header.bodyLength);
        // Before Dispatch, so the requests are already renewed when the client's handler learns
        // that service is back.
        if (cameInService) XrbResendStatusRequests(block);
        Dispatch(block, buffer);
        // A handler may have broken the connection, for example by stopping the client, and then
        // there is nothing left to read from.
        if (!block->connected.load()) return;
    }
}

// Connects again after a lost connection, every reconnect period, until it works or the client stops.
void XRBReconnect(XrbClientBlock* block) {
    while (!block->stopping.load()) {
        // The pause comes before the first attempt as well as between attempts. The stop event
        // ends it at once, and the caller then sees stopping and leaves its loop.
        if (WaitOrStop(block, XrbGetClientTiming().reconnectMs)) return;
        uint32_t result = Connect(block);
        if (result != 0) {
            LNQEvent(0xE104800E, 4, result);
            continue;
        }
        // On failure the exchange has already disconnected and reset, so the next round can call
        // Connect directly.
        if (XrbReconnectExchange(block) != 0) continue;
        LNQEvent(0x61048003, 0, 0);
        return;
    }
}

// Breaks the client connection when the stop acknowledgement has not come within the time, so that a
// receive blocked on the message-handler thread returns.
class AckWatch {
  public:
    AckWatch(XrbClientBlock* block, uint32_t ms) : block_(block) {
        // If the thread cannot start, the wait for the acknowledgement has no time limit and ends
        // only with the answer or a lost connection.
        if (!platform::LaunchThread(&thread_, [this, ms] {
                if (done_.Wait(ms) == platform::WaitResult::kTimedOut) {
                    timedOut_.store(true);
                    // Ends only the transport connection, which makes the blocked read fail. The
                    // connected flag and the counters are left to XrbDisconnect, which
                    // XRBStopClient calls afterwards.
                    FWZDisconnect(block_->connection.load());
                }
            }))
            LNQTraceMessage("XRB: Cannot start the stop acknowledgement watch.");
    }
    ~AckWatch() {
        // Setting done_ lets the watch end early when the answer came in time. The join must
        // finish before the members go, since the thread uses done_ and timedOut_.
        done_.Set();
        if (thread_.joinable()) thread_.join();
    }
    bool TimedOut() const { return timedOut_.load(); }

  private:
    XrbClientBlock* block_;
    platform::Event done_{true, false};
    std::atomic<bool> timedOut_{false};
    std::thread thread_;
};

void WaitForStopClientAck(XrbClientBlock* block) {
    const uint32_t limit = XrbGetClientTiming().stopAckMs;
    // On the loop thread nobody else is reading, so this call reads the packets itself, under the
    // watch of AckWatch. On another thread the loop is still reading and this call only waits for
    // its signal.
    if (t_receiveLoopThread) {
        AckWatch watch(block, limit);
        if (XrbReadUntilStopAck(block)) {
            LNQEvent(0x6104001B, 0, 0);
            return;
        }
        if (watch.TimedOut())
            LNQTraceMessage(
                "Message_Handler_Thread: Timed out after %d milliseconds, waiting for MSG_STOP_CLIENT "
                "ackowledgement from XRB",
                static_cast<int>(limit));
    } else {
        // The loop thread sets the acknowledgement; a lost connection ends the wait early.
        uint32_t waited = 0;
        constexpr uint32_t kSlice = 20;
        for (;;) {
            // Checked before the connection, so an acknowledgement that arrived just ahead of the
            // hang-up still counts.
            if (block->stopAck.Wait(kSlice) == platform::WaitResult::kSignalled) {
                LNQEvent(0x6104001B, 0, 0);
                return;
            }
            if (block->connectionLost.IsSignalled() || !block->connected.load()) break;
            waited += kSlice;
            // Time is counted in whole slices: with a limit of 50 ms the sums are 20, 40 and 60,
            // so it gives up after the third slice.
            if (waited >= limit) {
                LNQTraceMessage(
                    "Timed out after %d seconds, waiting for MSG_STOP_CLIENT ackowledgement from XRB",
                    static_cast<int>(limit / 1000));
                break;
            }
        }
    }
    // Reached when the answer did not come, through a timeout as well as through a lost
    // connection.
    LNQEvent(0xA104001C, 0, 0);
}

}  // namespace

void XrbReceivePackets(XrbClientBlock* block) {
    ReceivePackets(block);
}

uint32_t XrbRegisterExchange(XrbClientBlock* block) {
    return RegisterExchange(block);
}

// One attempt without retries, the pace being set by XRBReconnect. Unlike RegisterExchange, it
// disconnects and resets before it returns an error, so the caller may connect again straight
// away.
uint32_t XrbReconnectExchange(XrbClientBlock* block) {
    uint8_t body[4] = {block->handle, 0, 0, 0};
    XrbQueueControl(block, kXrbReconnect, body, sizeof body);
    PoolBuffer* response = XrbReadPacket(block, block->connection.load(), false);
    if (response == nullptr) {
        XrbDisconnect(block);
        XrbReset(block);
        LNQEvent(0xE104800E, 4, kXrbErrorNoResponse);
        return kXrbErrorNoResponse;
    }
    const uint8_t* packet = response->Message();
    const bool valid = packet[3] == kXrbReconnectResponse && platform::LoadU16(packet) == 4;
    const uint32_t status = valid ? platform::LoadU32(packet + 4) : 0;
    XrbFree(block, response);
    if (!valid) {
        LNQFailMessage("XRB: Invalid reconnect response received from XRB process.");
        XrbDisconnect(block);
        XrbReset(block);
        return kXrbErrorUnexpectedResponse;
    }
    if (status != 0) {
        // Never two client connections at once: this one closes before the next attempt.
        LNQEvent(0xE104800E, 4, status);
        XrbDisconnect(block);
        XrbReset(block);
    }
    return status;
}

// Reads in place of the receive loop and drops whatever is not the acknowledgement. It returns
// false once the connection is gone, which is also how a timeout from AckWatch shows itself.
bool XrbReadUntilStopAck(XrbClientBlock* block) {
    while (block->connected.load()) {
        PoolBuffer* buffer = XrbReadPacket(block, block->connection.load(), false);
        if (buffer == nullptr) return false;
        const uint8_t* packet = buffer->Message();
        if (packet[3] == kXrbStopAck) {
            XrbFree(block, buffer);
            return true;
        }
        if (LNQGetTraceMask() & kXrbTracePackets)
            LNQTraceMessage("XRB: Discarding input message from client %d (shutdown)",
                            buffer->MessageLength() >= kXrbMessageHeaderRoom ? packet[8] : -1);
        XrbFree(block, buffer);
    }
    return false;
}

// The gate for the public functions: it returns null and sets the thread's last error until
// registration has succeeded, so they need only return their own failure value.
XrbClientBlock* XrbRegisteredBlock() {
    if (!g_registered.load()) {
        platform::SetThreadLastError(kXrbErrorNotRegistered);
        return nullptr;
    }
    return g_block;
}

void XrbTraceEntry(const char* name) {
    if (LNQGetTraceMask() & kXrbTraceEntry) LNQTraceMessage("XRB: Entering %s", name);
}

void XrbSetClientTiming(const XrbClientTiming& timing) {
    std::lock_guard<std::mutex> guard(g_timingLock);
    g_timing = timing;
}

XrbClientTiming XrbGetClientTiming() {
    std::lock_guard<std::mutex> guard(g_timingLock);
    return g_timing;
}

XrbClientCounters XrbGetClientCounters() {
    // Before registration the counters come back with their default values. Afterwards each is
    // read on its own, so the figures need not belong to the same instant.
    XrbClientCounters counters;
    XrbClientBlock* block = g_registered.load() ? g_block : nullptr;
    if (block == nullptr) return counters;
    counters.connectionsMade = block->connectionsMade.load();
    counters.connectionsLost = block->connectionsLost.load();
    counters.messagesSent = block->messagesSent.load();
    counters.messagesReceived = block->messagesReceived.load();
    counters.bytesSent = block->bytesSent.load();
    counters.bytesReceived = block->bytesReceived.load();
    return counters;
}

namespace {
std::atomic<XrbReceiveFunction> g_receive{&FWZReceive};
}  // namespace

XrbReceiveFunction XrbSetReceiveFunction(XrbReceiveFunction receive) {
    // Null puts FWZReceive back. The former function is returned so that a caller can restore it
    // later.
    return g_receive.exchange(receive != nullptr ? receive : &FWZReceive);
}

// Returns one whole packet, which the caller must free or pass on, or null on any failure. Most
// packets need not fit the first buffer: when one does not, the second try uses a buffer of the
// right size.
PoolBuffer* XrbReadPacket(XrbClientBlock* block, uint32_t connection, bool stateConnection) {
    uint32_t size = 128;
    // Taken once per packet, so a replaced function serves both attempts or neither.
    const XrbReceiveFunction receive = g_receive.load();
    for (int attempt = 0; attempt < 2; ++attempt) {
        PoolBuffer* buffer = XrbAllocate(block, size, 1);
        const uint32_t result = receive(connection, buffer->Data(), buffer->Capacity());
        if (result == FWZ_E_BUFFER_TOO_SMALL) {
            // A receive that finds the buffer too small still leaves the packet header in it. A
            // length field of 300 therefore asks for 300 bytes plus the header on the second
            // attempt.
            size = platform::LoadU16(buffer->Data()) + static_cast<uint32_t>(kXrbPacketHeaderSize);
            XrbFree(block, buffer);
            continue;
        }
        if (result != 0) {
            XrbFree(block, buffer);
            return nullptr;
        }
        // The length comes from the packet's own length field, since the receive function returns
        // only a result code.
        buffer->SetMessageLength(platform::LoadU16(buffer->Data()) +
                                 static_cast<uint32_t>(kXrbPacketHeaderSize));
        const uint32_t mask = LNQGetTraceMask();
        if (!stateConnection && (mask & kXrbTracePackets)) {
            LNQEventDataS1(0x21040019, 0, 0, static_cast<uint16_t>(buffer->MessageLength()), buffer->Data(),
                           block->clientName.c_str());
        } else if (stateConnection && (mask & kXrbTraceState)) {
            LNQEventDataS1(0x2104002D, 0, 0,
                           static_cast<uint16_t>(std::min<uint32_t>(buffer->MessageLength(), 32)),
                           buffer->Data(), block->clientName.c_str());
        }
        block->messagesReceived.fetch_add(1);
        block->bytesReceived.fetch_add(buffer->MessageLength());
        return buffer;
    }
    LNQFailMessage("Unable to allocate correct size buffer.");
    return nullptr;
}

// Goes back from the body pointer a handler was given to its buffer. It works only for the exact
// start of a body, since it steps back by the fixed room of both headers.
PoolBuffer* XrbBufferOfBody(uint8_t* body) {
    return PoolBuffer::FromData(body - kXrbMessageHeaderRoom);
}

// Only queues the packet; the output thread sends it. The body is copied, so callers may pass a
// local array, and it may be null when length is 0.
void XrbQueueControl(XrbClientBlock* block, uint8_t subtype, const uint8_t* body, uint16_t length) {
    PoolBuffer* buffer = XrbAllocate(block, kXrbPacketHeaderSize + length, 1);
    EncodeXrbPacketHeader(length, subtype, buffer->Message());
    if (length > 0) std::memcpy(buffer->Message() + kXrbPacketHeaderSize, body, length);
    buffer->SetMessageLength(kXrbPacketHeaderSize + length);
    block->output.PutTail(buffer);
}

void XrbDisconnect(XrbClientBlock* block) {
    // The exchange lets one caller per connection through. The receive loop, a stopping thread and
    // a failed exchange may all call this, and the loss is counted and reported once.
    if (block->connected.exchange(0) == 0) return;
    block->connectionsLost.fetch_add(1);
    const uint32_t id = block->connection.load();
    // Asked before FWZDisconnect, while the id still stands for the connection whose end is to be
    // explained.
    const uint32_t reason = FWZGetStatus(id);
    FWZDisconnect(id);
    block->connectionLost.Set();
    // At the head, so an output thread waiting on the queue wakes before it works through the
    // messages still queued.
    block->output.PutHead(block->wakeMarker);  // refused (and harmless) while it is still queued
    if (!block->stopping.load()) LNQEvent(0xE1048001, 3, reason);
}

namespace {
// A registration refused before it connected: no other thread has seen the block (it is reached only
// once registered), so it is freed.
uint32_t RefuseUnconnected(XrbClientBlock* block, uint32_t result) {
    // Must be cleared, because XRBRegisterClient refuses to run while g_block is set and a later
    // attempt should be possible.
    g_block = nullptr;
    delete block;
    return XrbFail(result);
}

// Blocks of registrations refused after they connected: never freed (a thread of the attempt may still
// hold one), but kept reachable by a list that is itself never destroyed. Registration runs on one thread.
std::vector<XrbClientBlock*>* g_refusedBlocks = nullptr;

uint32_t Refuse(XrbClientBlock* block, uint32_t result) {
    if (g_refusedBlocks == nullptr) g_refusedBlocks = new std::vector<XrbClientBlock*>;
    g_refusedBlocks->push_back(block);
    g_block = nullptr;
    return XrbFail(result);
}
}  // namespace

uint32_t XRBRegisterClient(const XRBRegistration* registration, uint8_t* handle) {
    XrbTraceEntry("XRBRegisterClient");
    // Set before the first check, so every failure leaves the caller with the no-handle value and
    // not with old contents.
    if (handle != nullptr) *handle = kXrbNoHandle;
    if (registration == nullptr || registration->version != 1) return XrbFail(kXrbErrorBadVersion);
    // g_block covers a registration that has begun but is not finished, when g_registered is still
    // false.
    if (g_registered.load() || g_block != nullptr) return XrbFail(kXrbErrorAlreadyRegistered);
    uint32_t result = FWZInit(nullptr, 0, 0, 0);
    if (result != 0) return XrbFail(result);

    // Allocated once and never freed: threads of the client may hold it until the process ends.
    auto* block = new XrbClientBlock();
    // A null name becomes an empty one, and a name longer than 63 characters is cut to its first
    // 63.
    block->clientName =
        std::string(registration->processName != nullptr ? registration->processName : "").substr(0, 63);
    block->registryBase =
        std::string(registration->registryBase != nullptr ? registration->registryBase : "").substr(0, 63);
    block->sideA = registration->sideA;
    block->handlers[0].handler.store(registration->class0Handler);
    block->defaultHandler.store(registration->defaultHandler);
    g_block = block;

    if (!ReadProcessKey(block)) {
        LNQFailMessageApiError("XRB: Cannot access XRB process configuration information.");
        return RefuseUnconnected(block, kXrbErrorProcessConfig);
    }
    uint32_t perfEnabled = 0;
    result = ReadClientKey(block, &perfEnabled);
    if (result != 0) return RefuseUnconnected(block, result);
    XrbGetPerfMonitor().Setup(block->registryBase.c_str(), block->clientName.c_str(), perfEnabled);
    block->pool =
        std::make_unique<BufferPool>(block->registryBase.c_str(), block->clientName.c_str(), XRBLimitReached);
    // An empty buffer kept for the life of the block. XrbDisconnect needs it, so it must exist
    // before Connect makes a connection that can be lost.
    block->wakeMarker = block->pool->Allocate(0, 1);

    result = Connect(block);
    if (result == 0) result = RegisterExchange(block);
    if (result != 0 && result != kXrbStatusRegistered) {
        XrbDisconnect(block);
        XrbReset(block);
        return Refuse(block, result);
    }
    // Set only now that the handle, the pool and the connection are in place, because from here on
    // the public functions hand out the block.
    g_registered.store(true);
    XrbInstallLnqClient();
    if (handle != nullptr) *handle = block->handle;
    // Already registered is still a success, so it is given both as the result and as the thread's
    // last error.
    if (result != 0) platform::SetThreadLastError(result);
    return result;
}

uint32_t XrbRegisterClientOrExit(const XRBRegistration* registration, uint8_t* handle) {
    const uint32_t status = XRBRegisterClient(registration, handle);
    if (status != 0 && status != kXrbStatusRegistered)
        LNQFailMessageCode(status, "XRB: Registration with the XRB process failed.");
    return status;
}

// Runs the receive loop on the calling thread. It returns 0 when the client is not registered and
// otherwise does not return, so everything else the program does needs other threads.
int XRBStartClient() {
    XrbTraceEntry("XRBStartClient");
    XrbClientBlock* block = XrbRegisteredBlock();
    if (block == nullptr) return 0;
    if (!XrbGetPerfMonitor().Start())
        LNQTraceMessageApiError("XRB: Error to create Performance Monitor thread.");
    XrbQueueControl(block, kXrbStart, nullptr, 0);
    t_receiveLoopThread = true;
    block->started.store(1);
    while (!block->stopping.load()) {
        if (block->connected.load()) {
            // Sent at the start of each connection, ahead of its first packet and on the thread
            // that runs the other handlers.
            if (block->notify.load()) DeliverLocal(block, kXrbClassConnection, kXrbConnected);
            ReceivePackets(block);
        }
        XrbDisconnect(block);
        if (block->inService.load()) {
            // The handler runs before LoseService, so during this message XRBGetPeerState still
            // gives the last known value.
            DeliverLocal(block, kXrbClassService, XRB_MSG_OUT_OF_SERVICE);
            LoseService(block);
        }
        if (block->notify.load()) DeliverLocal(block, kXrbClassConnection, kXrbDisconnected);
        if (block->stopping.load()) break;
        // Waits for the old output thread and drops its queue, which must be done before
        // XRBReconnect starts another.
        XrbReset(block);
        XRBReconnect(block);
    }
    // The loop thread stays parked once the client has stopped: the process ends through its exit path.
    platform::Event never(true, false);
    for (;;) never.Wait(platform::kWaitForever);
}

int XRBStopClient(int32_t stopType) {
    XrbTraceEntry("XRBStopClient");
    XrbClientBlock* block = XrbRegisteredBlock();
    if (block == nullptr) return 0;
    // Only the first call does the work. A later one returns 1 at once, even if the first is still
    // waiting for its acknowledgement.
    if (block->stopping.exchange(1) != 0) return 1;
    // Cuts short the pause in XRBReconnect, which could otherwise hold the loop for a whole
    // reconnect period.
    block->stopEvent.Set();
    if (stopType == 0)
        LNQEvent(0x61048004, 0, 0);
    else if (stopType == 1)
        LNQEvent(0xA1048005, 0, 0);
    else if (stopType == 2)
        LNQEvent(0x61048006, 0, 0);
    LoseService(block);
    // Without a started loop no thread would read the answer, so the stop request is skipped and
    // the connection just closed.
    if (block->started.load() && block->connected.load()) {
        uint8_t body[4];
        platform::StoreU32(body, static_cast<uint32_t>(stopType));
        XrbQueueControl(block, kXrbStop, body, sizeof body);
        WaitForStopClientAck(block);
    }
    // After the wait, so the stop request has had its chance to be sent and answered. It also
    // frees a loop thread blocked in a read.
    XrbDisconnect(block);
    XrbGetPerfMonitor().Stop();
    return 1;
}

int XRBSetMessageHandler(uint8_t messageClass, XRBMessageHandler handler) {
    XrbTraceEntry("XRBSetMessageHandler");
    XrbClientBlock* block = XrbRegisteredBlock();
    if (block == nullptr) return 0;
    // Takes effect with the next message dispatched. A null handler sends the class back to the
    // default one.
    block->handlers[messageClass].handler.store(handler);
    return 1;
}

int XRBSetDefaultMessageHandler(XRBMessageHandler handler) {
    XrbTraceEntry("XRBSetDefaultMessageHandler");
    XrbClientBlock* block = XrbRegisteredBlock();
    if (block == nullptr) return 0;
    // With null, messages of classes without a handler are freed unseen.
    block->defaultHandler.store(handler);
    return 1;
}

uint8_t XRBGetHandle(const char* clientName) {
    XrbTraceEntry("XRBGetHandle");
    XrbClientBlock* block = XrbRegisteredBlock();
    if (block == nullptr) return kXrbNoHandle;
    RegistryKey clients;
    RegistryKey client;
    uint8_t handle = kXrbNoHandle;
    // The tests run left to right and stop at the first failure. A null name, an unknown client
    // and a missing Handle value therefore all end in the same error and kXrbNoHandle.
    if (clientName == nullptr || !clients.Open(XrbKeyPath(*block, "Clients").c_str(), platform::kKeyRead) ||
        !client.Open(clientName, platform::kKeyRead, clients) ||
        !RegReadByte(client.GetHandle(), "Handle", &handle)) {
        platform::SetThreadLastError(kXrbErrorClientKey);
        return kXrbNoHandle;
    }
    return handle;
}

int32_t XRBGetPeerState() {
    XrbClientBlock* block = XrbRegisteredBlock();
    if (block == nullptr) return -1;
    std::lock_guard<std::mutex> guard(block->lock);
    // A result of -1 can mean not registered or no value known, for example after service was
    // lost.
    return block->vtime;
}

int32_t XRBIsSynchronized() {
    XrbClientBlock* block = XrbRegisteredBlock();
    if (block == nullptr) return 0;
    return static_cast<int32_t>(block->synchronized);
}

int XRBGetClockTick(uint64_t* time, int32_t* zoneDelta) {
    XrbClientBlock* block = XrbRegisteredBlock();
    if (block == nullptr) return 0;
    // Either pointer may be null when the caller wants only the other value.
    if (time != nullptr) *time = block->tickTime.load();
    if (zoneDelta != nullptr) *zoneDelta = block->tickZone.load();
    return 1;
}

int XRBSetConnectionNotify(int on) {
    XrbClientBlock* block = XrbRegisteredBlock();
    if (block == nullptr) return 0;
    // Turning it on during a connection does not report that one; the first message is then the
    // one for its loss.
    block->notify.store(on != 0);
    return 1;
}

PoolBuffer* XRBTakeCurrentMessage() {
    XrbClientBlock* block = XrbRegisteredBlock();
    if (block == nullptr) return nullptr;
    // Ownership passes to the caller, and Dispatch sees the null and does not free the buffer. A
    // second call for the same message returns null.
    return block->current.exchange(nullptr);
}

int XRBBeginMessageCapture(const char* fileName) {
    XrbClientBlock* block = XrbRegisteredBlock();
    if (block == nullptr) return 0;
    std::lock_guard<std::mutex> guard(block->captureLock);
    // One capture at a time: the running one goes on undisturbed and the new request is refused.
    if (block->capture != nullptr) {
        platform::SetThreadLastError(kXrbErrorCaptureOn);
        return 0;
    }
    FILE* file = fileName != nullptr ? std::fopen(fileName, "wb") : nullptr;
    if (file == nullptr) {
        const uint32_t error = static_cast<uint32_t>(errno);
        LNQEventS1(0xA1040006, 1, error, fileName != nullptr ? fileName : "");
        platform::SetThreadLastError(error);
        return 0;
    }
    block->capture = file;
    return 1;
}

int XRBEndMessageCapture() {
    XrbClientBlock* block = XrbRegisteredBlock();
    if (block == nullptr) return 0;
    // Waits for a record being written, so the file is closed only between whole records.
    std::lock_guard<std::mutex> guard(block->captureLock);
    if (block->capture == nullptr) {
        platform::SetThreadLastError(kXrbErrorCaptureOff);
        return 0;
    }
    std::fclose(block->capture);
    block->capture = nullptr;
    return 1;
}

int XRBEnableStatistics() {
    XrbClientBlock* block = XrbRegisteredBlock();
    if (block == nullptr) return 0;
    std::lock_guard<std::mutex> guard(block->statisticsLock);
    // Calling this while statistics are already on keeps the record but sets it back to its
    // starting values.
    if (block->overall == nullptr) block->overall = new XRBStatistics();
    *block->overall = XRBStatistics();
    return 1;
}

XRBStatistics* XRBGetStatistics() {
    XrbClientBlock* block = XrbRegisteredBlock();
    if (block == nullptr) return nullptr;
    return block->overall;
}

int XRBClearStatistics() {
    XrbClientBlock* block = XrbRegisteredBlock();
    if (block == nullptr) return 0;
    std::lock_guard<std::mutex> guard(block->statisticsLock);
    // Unlike XRBEnableStatistics this does not create a record; with statistics off it changes
    // nothing and still returns 1.
    if (block->overall != nullptr) *block->overall = XRBStatistics();
    return 1;
}

int XRBDisableStatistics() {
    XrbClientBlock* block = XrbRegisteredBlock();
    if (block == nullptr) return 0;
    std::lock_guard<std::mutex> guard(block->statisticsLock);
    delete block->overall;
    block->overall = nullptr;
    return 1;
}

int XRBEnableClassStatistics(uint8_t messageClass) {
    XrbClientBlock* block = XrbRegisteredBlock();
    if (block == nullptr) return 0;
    std::lock_guard<std::mutex> guard(block->statisticsLock);
    // A table that exists is left as it is, so enabling a class twice keeps its figures, unlike
    // XRBEnableStatistics.
    if (block->handlers[messageClass].statistics == nullptr)
        block->handlers[messageClass].statistics = new XRBClassStatistics();
    return 1;
}

XRBClassStatistics* XRBGetClassStatistics(uint8_t messageClass) {
    XrbClientBlock* block = XrbRegisteredBlock();
    if (block == nullptr) return nullptr;
    return block->handlers[messageClass].statistics;
}

int XRBClearClassStatistics(uint8_t messageClass) {
    XrbClientBlock* block = XrbRegisteredBlock();
    if (block == nullptr) return 0;
    std::lock_guard<std::mutex> guard(block->statisticsLock);
    if (XRBClassStatistics* table = block->handlers[messageClass].statistics) {
        // With types 1 and 4 seen, highestType is 4 and the loop meets empty entries at 0, 2 and
        // 3, hence the null test. The wide counter lets the loop end even when highestType is 255.
        for (int32_t type = 0; type <= table->highestType; ++type) {
            if (table->types[type] != nullptr) *table->types[type] = XRBStatistics();
        }
    }
    return 1;
}

int XRBDisableClassStatistics(uint8_t messageClass) {
    XrbClientBlock* block = XrbRegisteredBlock();
    if (block == nullptr) return 0;
    std::lock_guard<std::mutex> guard(block->statisticsLock);
    if (XRBClassStatistics* table = block->handlers[messageClass].statistics) {
        // The records go before the table that points to them. Dispatch looks the table up again
        // under this lock after a handler, so it finds null and not the deleted table.
        for (int32_t type = 0; type <= table->highestType; ++type) delete table->types[type];
        delete table;
        block->handlers[messageClass].statistics = nullptr;
    }
    return 1;
}
