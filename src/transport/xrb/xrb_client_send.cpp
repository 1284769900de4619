// XRB client: message buffers, the send calls with their stamping, and the output thread.
#include <cstring>

#include "foundation/lnq/lnq.h"
#include "foundation/sync/thread_start.h"
#include "platform/host.h"
#include "transport/fwz/fwz.h"
#include "transport/xrb/xrb_client.h"
#include "transport/xrb/xrb_client_private.h"

namespace {

uint8_t* NewMessageBuffer(XrbClientBlock* block, uint32_t bodyLength, int mustSucceed) {
    PoolBuffer* buffer =
        XrbAllocate(block, bodyLength + static_cast<uint32_t>(kXrbMessageHeaderRoom), mustSucceed);
    if (buffer == nullptr) return nullptr;
    buffer->SetOffset(0);
    return buffer->Data() + kXrbMessageHeaderRoom;
}

// Gives the turn to send back. A message that did not go (whole, or its rest) goes to the head of the
// queue (it was stamped before everything queued meanwhile) unless its connection has gone since: the
// messages of a lost connection are never sent on the next one.
void ReleaseTurn(XrbClientBlock* block, PoolBuffer* unsent, uint32_t sent, uint32_t connection) {
    bool wake = false;
    bool stale = false;
    {
        std::lock_guard<std::mutex> guard(block->lock);
        if (unsent != nullptr) {
            stale = !block->connected.load() || block->connection.load() != connection;
            if (!stale) {
                block->partial = sent > 0 ? unsent : nullptr;
                block->partialSent = sent;
                block->partialConnection = connection;
                block->output.PutHead(unsent);
            }
        }
        block->sending = false;
        wake = !block->output.IsEmpty();
    }
    if (stale) XrbFree(block, unsent);
    if (wake) block->turnFree.Set();
}

// With the turn: the packet on the caller's thread when the connection takes it at once, else to the
// output thread. Traced and counted as the output thread does.
void XrbSendNow(XrbClientBlock* block, PoolBuffer* buffer, uint32_t connection) {
    uint32_t sent = 0;
    const uint32_t lastError = platform::ThreadLastError();  // a send call that takes the buffer leaves it
    const uint32_t result = FwzTrySend(connection, buffer->Message(), &sent);
    platform::SetThreadLastError(lastError);
    if ((result == 0 || sent > 0) && (LNQGetTraceMask() & kXrbTracePackets)) {
        const int inside = LNQIsInsideXRB();
        LNQSetInsideXRB(1);  // the event is not sent through XRB again
        LNQEventDataS1(0x2104001A, 0, 0, static_cast<uint16_t>(buffer->MessageLength()), buffer->Message(),
                       block->clientName.c_str());
        LNQSetInsideXRB(inside);
    }
    if (result == 0) {
        block->messagesSent.fetch_add(1);
        block->bytesSent.fetch_add(buffer->MessageLength());
        XrbFree(block, buffer);
        ReleaseTurn(block, nullptr, 0, connection);
        return;
    }
    if (result == FWZ_WSAEWOULDBLOCK) {
        ReleaseTurn(block, buffer, sent, connection);
        return;
    }
    // The connection failed: as for a failed send of the output thread.
    XrbFree(block, buffer);
    ReleaseTurn(block, nullptr, 0, connection);
    if (block->connection.load() == connection) XrbDisconnect(block);
}

}  // namespace

void XrbEnqueueMessage(XrbClientBlock* block, PoolBuffer* buffer, uint8_t destination, uint8_t messageClass,
                       uint8_t messageType, uint8_t flags, uint8_t priority, uint32_t bodyLength) {
    PoolBuffer* expected = buffer;
    block->current.compare_exchange_strong(expected, nullptr);  // the dispatcher no longer frees it
    bool stamped = false;
    bool direct = false;
    uint32_t connection = 0;
    if (block->connected.load() && (block->inService.load() || messageClass == kXrbClassConnection)) {
        std::lock_guard<std::mutex> guard(block->lock);
        stamped = true;
        buffer->SetOffset(0);
        uint8_t* message = buffer->Message();
        EncodeXrbPacketHeader(static_cast<uint16_t>(bodyLength + kXrbHeaderSize), kXrbData, message);
        XrbHeader header;
        header.bodyLength = static_cast<uint16_t>(bodyLength);
        header.source = block->handle;
        header.destination = destination;
        header.flags = static_cast<uint8_t>(flags | (block->sideA ? kXrbFlagSideA : 0) |
                                            (block->lastFlagBit0 ? kXrbFlagSynchronised : 0));
        header.priority = priority;
        header.vtime = block->vtime;
        header.sequence = (flags & kXrbFlagCheckpoint) ? kXrbCheckpointSequence : block->sendCounter++;
        header.messageClass = messageClass;
        header.messageType = messageType;
        EncodeXrbHeader(header, message + kXrbPacketHeaderSize);
        buffer->SetMessageLength(bodyLength + static_cast<uint32_t>(kXrbMessageHeaderRoom));
        // The turn is free only while the queue is empty and no packet is on its way: a message sent now
        // cannot pass one stamped before it.
        if (!block->sending && block->output.IsEmpty()) {
            block->sending = true;
            direct = true;
            connection = block->connection.load();
        } else {
            block->output.PutTail(buffer);
        }
    }
    if (direct) {
        XrbSendNow(block, buffer, connection);
        return;
    }
    if (stamped) return;
    if (LNQGetTraceMask() & kXrbTracePackets)
        LNQTraceMessage("XRB: Discarding message for client %d (out of service)", destination);
    XrbFree(block, buffer);
}

namespace {

// Frees a buffer a send call refused. The call has taken it over: when it is the message being dispatched,
// the dispatcher no longer frees it as well.
void Discard(XrbClientBlock* block, PoolBuffer* buffer) {
    PoolBuffer* expected = buffer;
    block->current.compare_exchange_strong(expected, nullptr);
    XrbFree(block, buffer);
}

// The checks of every send call, in order, then the enqueue → the call's result.
int Send(uint8_t* body, uint32_t bodyLength, uint8_t destination, uint8_t messageClass, uint8_t messageType,
         uint8_t flags, bool checkPriority, uint32_t priority) {
    XrbClientBlock* block = XrbRegisteredBlock();
    if (block == nullptr) return 0;
    if (body == nullptr) {
        platform::SetThreadLastError(FWZ_ERROR_BAD_ARGUMENTS);
        return 0;
    }
    PoolBuffer* buffer = XrbBufferOfBody(body);
    if (block->stopping.load()) {
        Discard(block, buffer);
        return 1;
    }
    if (bodyLength > kXrbMaxBody) {
        Discard(block, buffer);
        platform::SetThreadLastError(kXrbErrorMessageTooLong);
        return 0;
    }
    if (checkPriority && priority >= 3) {
        Discard(block, buffer);
        platform::SetThreadLastError(kXrbErrorBadPriority);
        return 0;
    }
    // A length beyond the buffer would send bytes that are not the producer's.
    if (bodyLength + kXrbMessageHeaderRoom > buffer->Capacity()) {
        Discard(block, buffer);
        platform::SetThreadLastError(FWZ_ERROR_BAD_ARGUMENTS);
        return 0;
    }
    if (messageClass == kXrbClassService && (flags & kXrbFlagCheckpoint) &&
        (messageType == XRB_MSG_CLIENT_STATUS_REQ || messageType == XRB_MSG_OTHER_SIDE_STATUS_REQ)) {
        std::lock_guard<std::mutex> guard(block->statusRequestLock);
        block->statusRequests[messageType].assign(body, body + bodyLength);
    }
    XrbEnqueueMessage(block, buffer, destination, messageClass, messageType, flags,
                      static_cast<uint8_t>(priority), bodyLength);
    return 1;
}

}  // namespace

void XrbResendStatusRequests(XrbClientBlock* block) {
    std::map<uint8_t, std::vector<uint8_t>> requests;
    {
        std::lock_guard<std::mutex> guard(block->statusRequestLock);
        requests = block->statusRequests;
    }
    for (const auto& [type, body] : requests) {
        const auto length = static_cast<uint32_t>(body.size());
        uint8_t* copy = NewMessageBuffer(block, length, 0);
        if (copy == nullptr) {
            LNQTraceMessage("XRB: No buffer to send status request %d again.", type);
            continue;
        }
        if (length != 0) std::memcpy(copy, body.data(), length);
        LNQTraceMessage("XRB: Status request %d sent again: the client is in service.", type);
        XrbEnqueueMessage(block, XrbBufferOfBody(copy), kXrbSynchronisedInput, kXrbClassService, type,
                          kXrbFlagCheckpoint, 0, length);
    }
}

uint8_t* XRBAllocBuffer(uint32_t bodyLength) {
    XrbTraceEntry("XRBAllocBuffer");
    XrbClientBlock* block = XrbRegisteredBlock();
    if (block == nullptr) return nullptr;
    return NewMessageBuffer(block, bodyLength, 1);
}

uint8_t* XRBTryAllocBuffer(uint32_t bodyLength) {
    XrbTraceEntry("XRBAllocBuffer");
    XrbClientBlock* block = XrbRegisteredBlock();
    if (block == nullptr) return nullptr;
    return NewMessageBuffer(block, bodyLength, 0);
}

uint8_t* XRBDuplicateBuffer(const void* source, uint32_t length) {
    XrbTraceEntry("XRBDuplicateBuffer");
    XrbClientBlock* block = XrbRegisteredBlock();
    if (block == nullptr) return nullptr;
    const uint16_t count = static_cast<uint16_t>(length);
    uint8_t* body = NewMessageBuffer(block, count, 1);
    if (body != nullptr && count > 0) std::memcpy(body, source, count);
    return body;
}

uint8_t* XRBTryDuplicateBuffer(const void* source, uint32_t length) {
    XrbTraceEntry("XRBDuplicateBuffer");
    XrbClientBlock* block = XrbRegisteredBlock();
    if (block == nullptr) return nullptr;
    const uint16_t count = static_cast<uint16_t>(length);
    uint8_t* body = NewMessageBuffer(block, count, 0);
    if (body != nullptr && count > 0) std::memcpy(body, source, count);
    return body;
}

void XRBFreeBuffer(uint8_t* body) {
    XrbTraceEntry("XRBFreeBuffer");
    XrbClientBlock* block = XrbRegisteredBlock();
    if (block == nullptr || body == nullptr) return;
    XrbFree(block, XrbBufferOfBody(body));
}

PoolBuffer* XRBAllocRawBuffer(uint32_t length) {
    XrbClientBlock* block = XrbRegisteredBlock();
    if (block == nullptr) return nullptr;
    return XrbAllocate(block, length, 1);
}

PoolBuffer* XRBTryAllocRawBuffer(uint32_t length) {
    XrbClientBlock* block = XrbRegisteredBlock();
    if (block == nullptr) return nullptr;
    return XrbAllocate(block, length, 0);
}

void XRBFreeRawBuffer(PoolBuffer* buffer) {
    XrbClientBlock* block = XrbRegisteredBlock();
    if (block == nullptr) return;
    XrbFree(block, buffer);
}

int XRBSendCheckpoint(uint8_t messageClass, uint8_t messageType, int priorityFlag, uint8_t* body,
                      uint32_t bodyLength) {
    XrbTraceEntry("XRBSendCheckpoint");
    return Send(body, bodyLength, kXrbSynchronisedInput, messageClass, messageType, kXrbFlagCheckpoint, false,
                priorityFlag ? 1 : 0);
}

int XRBSendCheckpointPriority(uint8_t messageClass, uint8_t messageType, uint8_t* body, uint32_t bodyLength,
                              uint32_t priority) {
    XrbTraceEntry("XRBSendCheckpoint");
    return Send(body, bodyLength, kXrbSynchronisedInput, messageClass, messageType, kXrbFlagCheckpoint, true,
                priority);
}

int XRBSendInput(uint8_t messageClass, uint8_t messageType, int priorityFlag, uint8_t* body,
                 uint32_t bodyLength) {
    XrbTraceEntry("XRBSendInput");
    return Send(body, bodyLength, kXrbSynchronisedInput, messageClass, messageType, 0, false,
                priorityFlag ? 1 : 0);
}

int XRBSendInputPriority(uint8_t messageClass, uint8_t messageType, uint8_t* body, uint32_t bodyLength,
                         uint32_t priority) {
    XrbTraceEntry("XRBSendInput");
    return Send(body, bodyLength, kXrbSynchronisedInput, messageClass, messageType, 0, true, priority);
}

int XRBSendOutput(uint8_t destination, uint8_t messageClass, uint8_t messageType, uint8_t* body,
                  uint32_t bodyLength) {
    XrbTraceEntry("XRBSendOutput");
    return Send(body, bodyLength, destination, messageClass, messageType, 0, false, kXrbOutputPriority);
}

BufferPool* XRBSetBufferLimitCallback(XRBBufferLimitCallback callback) {
    XrbClientBlock* block = XrbRegisteredBlock();
    if (block == nullptr) return nullptr;
    block->limitCallback.store(callback);
    return block->pool.get();
}

uint32_t XrbOutstandingBuffers() {
    XrbClientBlock* block = XrbRegisteredBlock();
    return block != nullptr ? block->pool->OutstandingBuffers() - 1 : 0;  // not the wake marker
}

void XRBLimitReached(BufferPool* /*pool*/) {
    XrbClientBlock* block = XrbRegisteredBlock();
    if (block == nullptr) return;
    LNQTraceMessage("%d messages queued for output to XRB Process.",
                    static_cast<int>(block->output.GetCount()));
    if (XRBBufferLimitCallback callback = block->limitCallback.load()) callback();
}

// The most packets the output thread hands to FWZ in one call.
constexpr uint32_t kOutputRun = 16;

void XrbOutputThread(void* startBlock) {
    auto* block = static_cast<XrbClientBlock*>(GetThreadArgument(startBlock));
    if (LNQGetTraceMask() & kXrbTraceEntry) LNQTraceMessage("XRB: Output thread started.");
    LNQSetInsideXRB(1);
    const uint32_t connection = block->connection.load();
    bool ended = false;
    while (!ended && block->connected.load()) {
        block->output.Wait();
        // The turn to send, taken once for a run of queued packets: while a send call has it, it wakes this
        // thread as it gives it back with packets queued. A packet of which that call sent a part comes
        // first in the queue; its rest goes as a fragment.
        PoolBuffer* partial = nullptr;
        uint32_t partialSent = 0;
        bool otherSending = false;
        {
            std::lock_guard<std::mutex> guard(block->lock);
            if (block->output.PeekHead() == block->wakeMarker) {
                block->output.GetHead();
                break;
            }
            if (block->sending) {
                otherSending = true;
            } else {
                block->sending = true;
                if (block->partial != nullptr && block->partialConnection == connection) {
                    partial = block->partial;
                    partialSent = block->partialSent;
                }
                block->partial = nullptr;
            }
        }
        if (otherSending) {
            block->turnFree.Wait(platform::kWaitForever);
            continue;
        }
        for (;;) {
            PoolBuffer* buffer = block->output.GetHead();
            if (buffer == nullptr) {
                // Queue empty: the turn goes back unless a send call queued meanwhile (it found the turn
                // taken).
                std::lock_guard<std::mutex> guard(block->lock);
                if (!block->output.IsEmpty()) continue;
                block->sending = false;
                break;
            }
            if (buffer == block->wakeMarker) {
                ended = true;
                break;
            }
            const uint32_t sentAlready = buffer == partial ? partialSent : 0;
            if (buffer == partial) partial = nullptr;  // freed below: a later buffer may get its address
            // A whole packet goes with those queued behind it (a run: the peer is woken once for them).
            PoolBuffer* run[kOutputRun] = {buffer};
            uint32_t count = 1;
            bool markerNext = false;
            while (sentAlready == 0 && count < kOutputRun) {
                PoolBuffer* next = block->output.GetHead();
                if (next == nullptr) break;
                if (next == block->wakeMarker) {
                    markerNext = true;
                    break;
                }
                run[count++] = next;
            }
            if (sentAlready == 0 && (LNQGetTraceMask() & kXrbTracePackets))
                for (uint32_t i = 0; i < count; ++i)
                    LNQEventDataS1(0x2104001A, 0, 0, static_cast<uint16_t>(run[i]->MessageLength()),
                                   run[i]->Message(), block->clientName.c_str());
            uint32_t result = 0;
            uint32_t sent = 0;
            if (sentAlready != 0) {
                result = FWZSendFragment(connection, buffer->Message(), sentAlready,
                                         buffer->MessageLength() - sentAlready);
                sent = result == 0 ? 1 : 0;
            } else if (count == 1) {
                result = FWZSend(connection, buffer->Message());
                sent = result == 0 ? 1 : 0;
            } else {
                const void* packets[kOutputRun];
                for (uint32_t i = 0; i < count; ++i) packets[i] = run[i]->Message();
                result = FwzSendSeveral(connection, packets, count, &sent);
            }
            for (uint32_t i = 0; i < count; ++i) {
                if (i < sent) {
                    block->messagesSent.fetch_add(1);
                    block->bytesSent.fetch_add(run[i]->MessageLength());
                }
                XrbFree(block, run[i]);
            }
            if (result != 0 || markerNext) {
                ended = true;
                break;
            }
        }
        if (ended) {
            std::lock_guard<std::mutex> guard(block->lock);
            block->sending = false;
        }
    }
    LNQSetInsideXRB(0);
    XrbDisconnect(block);
    if (LNQGetTraceMask() & kXrbTraceEntry)
        LNQTraceMessage("XRB: Output thread detected connection failure.");
    EndThread(startBlock);
}
