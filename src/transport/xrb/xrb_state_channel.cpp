#include "transport/xrb/xrb_state_channel.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "foundation/lnq/lnq.h"
#include "foundation/transfer/transfer_builder.h"
#include "platform/byte_order.h"
#include "platform/event.h"
#include "platform/host.h"
#include "platform/thread.h"
#include "transport/fwz/fwz.h"
#include "transport/fwz/runtime/fwz_thread_cache.h"
#include "transport/xrb/xrb_client_private.h"

namespace {

constexpr uint32_t kStateConnectTimeoutMs = 30000;
constexpr uint32_t kLostEventWaitMs = 10000;

// Reports a refused state transfer: traced.
class StateTransferReporter : public XrbReporter {
  public:
    void Refused(const char* reason) override {
        LNQTraceMessage("XRB: State transfer refused (%s).", reason);
    }
};

class ReadDeadline;

// The deadlines whose keeper is waiting: an abandoned transfer ends them at once.
std::mutex g_keptLock;
std::set<ReadDeadline*> g_kept;

// The time limit of one read on the state connection, shared by the reader and the thread that keeps it.
class ReadDeadline {
  public:
    // The keeper: breaks the connection when the read has not finished within `ms`, or earlier when the
    // transfer is abandoned.
    void Keep(uint32_t id, uint32_t ms) {
        {
            std::lock_guard<std::mutex> hold(g_keptLock);
            g_kept.insert(this);
        }
        {
            std::unique_lock<std::mutex> hold(lock_);
            if (!changed_.wait_for(hold, std::chrono::milliseconds(ms),
                                   [this] { return finished_ || abandoned_; }) ||
                !finished_) {
                expired_ = true;
                FWZDisconnect(id);  // under the lock: the reader learns of the expiry only once it is done
            }
        }
        std::lock_guard<std::mutex> hold(g_keptLock);
        g_kept.erase(this);
    }
    void Abandon() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            abandoned_ = true;
        }
        changed_.notify_all();
    }
    // The reader, its read returned → whether the time had run out first.
    bool Finish() {
        bool expired = false;
        {
            std::lock_guard<std::mutex> hold(lock_);
            finished_ = true;
            expired = expired_;
        }
        changed_.notify_all();
        return expired;
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool finished_ = false;
    bool expired_ = false;
    bool abandoned_ = false;
};

// One open state connection; closed when it goes.
class StateChannel {
  public:
    explicit StateChannel(XrbClientBlock* block) : block_(block) {}
    // The failure of the transfer (the thread's last error) is kept across the disconnect.
    ~StateChannel() {
        const uint32_t failure = platform::ThreadLastError();
        Close();
        if (!lostStillUsed_) delete lost_;
        platform::SetThreadLastError(failure);
    }

    // Connects and sends the request → 0 or the failure.
    uint32_t Open(uint8_t mode, int32_t value) {
        uint32_t id = FWZ_INVALID_ID;
        const uint32_t result = FWZConnectTimeout(&block_->local, &block_->state, block_->heartbeat, lost_,
                                                  kStateConnectTimeoutMs, &id, 0, nullptr);
        if (result != 0) {
            LNQEvent(0xE104800F, 3, result);
            return XrbFail(result);
        }
        id_ = id;
        block_->stateConnection.store(id);
        PoolBuffer* request = XrbAllocate(block_, kXrbPacketHeaderSize + kXrbStateRequestSize, 1);
        EncodeXrbStateRequest(block_->handle, mode, value, request->Message());
        request->SetMessageLength(kXrbPacketHeaderSize + kXrbStateRequestSize);
        uint32_t sent = Send(request);
        if (sent != 0) return XrbFail(sent);
        PoolBuffer* response = ReadWithin(XrbGetClientTiming().stateAckMs);
        if (response == nullptr) return XrbFail(kXrbErrorNoResponse);
        const uint8_t subtype = response->Message()[3];
        XrbFree(block_, response);
        if (subtype != kXrbStateAccepted) {
            LNQFailMessage("XRB: Unexpected response while initiating state transfer.");
            return XrbFail(kXrbErrorUnexpectedResponse);
        }
        return 0;
    }

    // Sends a whole packet and frees it in every case → 0 or the FWZ error.
    uint32_t Send(PoolBuffer* packet) {
        if (LNQGetTraceMask() & kXrbTraceState)
            LNQEventDataS1(0x2104002E, 0, 0,
                           static_cast<uint16_t>(std::min<uint32_t>(packet->MessageLength(), 32)),
                           packet->Message(), block_->clientName.c_str());
        const uint32_t result = FWZSend(id_, packet->Message());
        if (result == 0) {
            block_->messagesSent.fetch_add(1);
            block_->bytesSent.fetch_add(packet->MessageLength());
        }
        XrbFree(block_, packet);
        return result;
    }

    uint32_t SendEmpty(uint8_t subtype) {
        PoolBuffer* packet = XrbAllocate(block_, kXrbPacketHeaderSize, 1);
        EncodeXrbPacketHeader(0, subtype, packet->Message());
        packet->SetMessageLength(kXrbPacketHeaderSize);
        return Send(packet);
    }

    uint32_t SendFrame(const uint8_t* frame, uint32_t length) {
        PoolBuffer* packet = XrbAllocate(block_, kXrbPacketHeaderSize + kXrbStateFrameCapacity, 1);
        EncodeXrbPacketHeader(static_cast<uint16_t>(length), kXrbStateData, packet->Message());
        std::memcpy(packet->Message() + kXrbPacketHeaderSize, frame, length);
        packet->SetMessageLength(kXrbPacketHeaderSize + length);
        return Send(packet);
    }

    PoolBuffer* Read() { return XrbReadPacket(block_, id_, true); }
    uint32_t Id() const { return id_; }

    // Read, given up (the state connection broken) when nothing has come within `ms`. The deadline is
    // kept by another thread (a cached one of FWZ) that the read does not wait for: once the packet is
    // there the read goes on at once, and the keeper, told so, is done.
    PoolBuffer* ReadWithin(uint32_t ms) {
        auto deadline = std::make_shared<ReadDeadline>();
        const uint32_t id = id_;
        FwzRunOnCachedThread([deadline, id, ms] { deadline->Keep(id, ms); });
        PoolBuffer* packet = Read();
        if (deadline->Finish()) {
            LNQTraceMessage("XRB: No answer on the state connection within %u ms; state transfer given up.",
                            ms);
            // The keeper's disconnect met this read in progress: FWZ frees the connection, and sets its
            // broken event, once the read has let go of it. The event is kept until then; should that take
            // longer than the wait here, it is left to FWZ for good rather than freed under it.
            if (lost_->Wait(kLostEventWaitMs) != platform::WaitResult::kSignalled) lostStillUsed_ = true;
            XrbFree(block_, packet);
            id_ = FWZ_INVALID_ID;
            block_->stateConnection.store(FWZ_INVALID_ID);
            return nullptr;
        }
        return packet;
    }

    void Close() {
        if (id_ == FWZ_INVALID_ID) return;
        FWZDisconnect(id_);
        id_ = FWZ_INVALID_ID;
        block_->stateConnection.store(FWZ_INVALID_ID);
    }

  private:
    XrbClientBlock* block_;
    // The connection's broken event. A disconnect that meets a read in progress is finished by FWZ later,
    // which sets this event then: it must outlive that (see ReadWithin).
    platform::Event* lost_ = new platform::Event(true, false);
    bool lostStillUsed_ = false;
    uint32_t id_ = FWZ_INVALID_ID;
};

// → 1, or 0 with the last error.
int SendState(XrbClientBlock* block, TransferBuilder* builder, uint8_t mode) {
    // The records are compressed on the builder's workers while the channel opens.
    builder->EnableCompression();
    builder->CompressAhead();
    StateChannel channel(block);
    if (channel.Open(mode, builder->GetTransferTag()) != 0) return 0;
    uint32_t sendError = 0;
    XrbFrameWriter writer([&](const uint8_t* frame, uint32_t length) {
        sendError = channel.SendFrame(frame, length);
        return sendError == 0;
    });
    const uint8_t* record = nullptr;
    uint32_t length = 0;
    if (!builder->GetFirstRecord(&record, &length)) {
        LNQTraceMessage("TransferBuilder::GetFirstRecord failed.");
        XrbFail(kXrbErrorUnexpectedResponse);
        return 0;
    }
    if (block->sendStateDelayMs != 0) {
        LNQTraceMessage(
            "Warning: Delaying state transfer for %d milliseconds due to DebugValues setting in XRB client "
            "registry.",
            static_cast<int>(block->sendStateDelayMs));
        platform::Event pause(true, false);
        pause.Wait(block->sendStateDelayMs);
        LNQTraceMessage("Warning: State Transfer Delay completed.");
    }
    while (record != nullptr) {
        if (!writer.PutRecord(record, length)) {
            XrbFail(sendError);
            return 0;
        }
        if (!builder->GetNextRecord(&record, &length)) {
            LNQTraceMessage("TransferBuilder::GetNextRecord failed.");
            XrbFail(kXrbErrorUnexpectedResponse);
            return 0;
        }
    }
    if (!writer.Flush()) {
        XrbFail(sendError);
        return 0;
    }
    const uint32_t ended = channel.SendEmpty(kXrbStateEnd);
    if (ended != 0) {
        XrbFail(ended);
        return 0;
    }
    PoolBuffer* answer = channel.ReadWithin(XrbGetClientTiming().stateAckMs);
    if (answer == nullptr) {
        XrbFail(kXrbErrorNoResponse);
        return 0;
    }
    const uint8_t subtype = answer->Message()[3];
    XrbFree(block, answer);
    if (subtype != kXrbStateReceived) {
        XrbFail(kXrbErrorUnexpectedResponse);
        return 0;
    }
    return 1;
}

int ReceiveState(XrbClientBlock* block, TransferBuilder* builder, uint8_t mode) {
    int32_t vtime = -1;
    {
        std::lock_guard<std::mutex> guard(block->lock);
        vtime = block->vtime;
    }
    StateChannel channel(block);
    if (channel.Open(mode, vtime) != 0) return 0;
    if (XrbReceiveStateFrames(block, channel.Id(), builder) == 0) return 0;
    const uint32_t acknowledged = channel.SendEmpty(kXrbStateReceived);
    if (acknowledged != 0) {
        XrbFail(acknowledged);
        return 0;
    }
    // The service closes the connection once it has the acknowledgement; nothing more may come.
    if (PoolBuffer* extra = channel.Read()) {
        XrbFree(block, extra);
        LNQFailMessageApiError("XRB: Extraneous data received while completing state transfer.");
    }
    return 1;
}

int Run(TransferBuilder* builder, bool send, uint8_t mode, uint32_t startEvent) {
    XrbClientBlock* block = XrbRegisteredBlock();
    if (block == nullptr) return 0;
    if (builder == nullptr) {
        XrbFail(FWZ_ERROR_BAD_ARGUMENTS);
        return 0;
    }
    LNQEvent(startEvent, 0, 0);
    const int done = send ? SendState(block, builder, mode) : ReceiveState(block, builder, mode);
    if (done) {
        LNQEvent(0x6104800C, 0, 0);
        return 1;
    }
    const uint32_t error = platform::ThreadLastError();
    LNQEvent(0xE104800D, 1, error);
    platform::SetThreadLastError(error);
    return 0;
}

}  // namespace

int XrbReceiveStateFrames(XrbClientBlock* block, uint32_t connection, TransferBuilder* builder) {
    StateTransferReporter reporter;
    XrbRecordAssembler assembler(
        [builder](const uint8_t* record, uint32_t length) { return builder->PutRecord(record, length) != 0; },
        kXrbMaxStateRecord, &reporter);
    for (;;) {
        PoolBuffer* frame = XrbReadPacket(block, connection, true);
        if (frame == nullptr) {
            XrbFail(kXrbErrorNoResponse);
            return 0;
        }
        XrbPacketView packet;
        const bool read =
            ReadXrbPacket(frame->Message(), frame->Message() + frame->MessageLength(), &packet, &reporter);
        if (read && packet.subtype == kXrbStateEnd) {
            XrbFree(block, frame);
            break;
        }
        if (!read || packet.subtype != kXrbStateData) {
            XrbFree(block, frame);
            XrbFail(kXrbErrorUnexpectedResponse);
            return 0;
        }
        const bool taken = assembler.PutFrame(packet.body, packet.bodyLength);
        XrbFree(block, frame);
        if (!taken) {
            XrbFail(kXrbErrorUnexpectedResponse);
            return 0;
        }
    }
    if (!assembler.End() || !builder->IsComplete()) {
        XrbFail(kXrbErrorUnexpectedResponse);
        return 0;
    }
    if (!builder->EndReceive()) {
        XrbFail(kXrbErrorUnexpectedResponse);
        return 0;
    }
    return 1;
}

int XRBAbandonStateTransfer() {
    std::lock_guard<std::mutex> hold(g_keptLock);
    if (g_kept.empty()) return 0;
    LNQTraceMessage("XRB: The state transfer waiting on the state connection is abandoned.");
    for (ReadDeadline* deadline : g_kept) deadline->Abandon();
    return 1;
}

int XRBSendSynchronousState(TransferBuilder* builder) {
    return Run(builder, true, kXrbSendState, 0x61048008);
}
int XRBReceiveSynchronousState(TransferBuilder* builder) {
    return Run(builder, false, kXrbReceiveState, 0x61048009);
}
int XRBSendSynchronousStateAlt(TransferBuilder* builder) {
    return Run(builder, true, kXrbSendStateAlt, 0x6104800A);
}
int XRBReceiveSynchronousStateAlt(TransferBuilder* builder) {
    return Run(builder, false, kXrbReceiveStateAlt, 0x6104800B);
}
