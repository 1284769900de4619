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

// Stamps the headers in place and queues the buffer, or discards it while the client cannot send.
void XrbEnqueueMessage(XrbClientBlock* block, PoolBuffer* buffer, uint8_t destination, uint8_t messageClass,
                       uint8_t messageType, uint8_t flags, uint8_t priority, uint32_t bodyLength) {
    PoolBuffer* expected = buffer;
    block->current.compare_exchange_strong(expected, nullptr);  // the dispatcher no longer frees it
    if (block->connected.load() && (block->inService.load() || messageClass == kXrbClassConnection)) {
        std::lock_guard<std::mutex> guard(block->lock);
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
        block->output.PutTail(buffer);
        return;
    }
    if (LNQGetTraceMask() & kXrbTracePackets)
        LNQTraceMessage("XRB: Discarding message for client %d (out of service)", destination);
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
        XrbFree(block, buffer);
        return 1;
    }
    if (bodyLength > kXrbMaxBody) {
        XrbFree(block, buffer);
        platform::SetThreadLastError(kXrbErrorMessageTooLong);
        return 0;
    }
    if (checkPriority && priority >= 3) {
        XrbFree(block, buffer);
        platform::SetThreadLastError(kXrbErrorBadPriority);
        return 0;
    }
    // A length beyond the buffer would send bytes that are not the producer's.
    if (bodyLength + kXrbMessageHeaderRoom > buffer->Capacity()) {
        XrbFree(block, buffer);
        platform::SetThreadLastError(FWZ_ERROR_BAD_ARGUMENTS);
        return 0;
    }
    XrbEnqueueMessage(block, buffer, destination, messageClass, messageType, flags,
                      static_cast<uint8_t>(priority), bodyLength);
    return 1;
}

}  // namespace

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

void XrbOutputThread(void* startBlock) {
    auto* block = static_cast<XrbClientBlock*>(GetThreadArgument(startBlock));
    if (LNQGetTraceMask() & kXrbTraceEntry) LNQTraceMessage("XRB: Output thread started.");
    LNQSetInsideXRB(1);
    const uint32_t connection = block->connection.load();
    while (block->connected.load()) {
        block->output.Wait();
        PoolBuffer* buffer = block->output.GetHead();
        if (buffer == nullptr) continue;
        if (buffer == block->wakeMarker) break;
        if (LNQGetTraceMask() & kXrbTracePackets)
            LNQEventDataS1(0x2104001A, 0, 0, static_cast<uint16_t>(buffer->MessageLength()),
                           buffer->Message(), block->clientName.c_str());
        if (FWZSend(connection, buffer->Message()) != 0) {
            XrbFree(block, buffer);
            break;
        }
        block->messagesSent.fetch_add(1);
        block->bytesSent.fetch_add(buffer->MessageLength());
        XrbFree(block, buffer);
    }
    LNQSetInsideXRB(0);
    XrbDisconnect(block);
    if (LNQGetTraceMask() & kXrbTraceEntry)
        LNQTraceMessage("XRB: Output thread detected connection failure.");
    EndThread(startBlock);
}
