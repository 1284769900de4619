/*
 * Builds outgoing messages in fixed-size bodies and routes each finished one to XRB, the process's
 * input pipe or a pipe output queue. A producer reserves a header, may place a record count in it,
 * reserves records and flushes; ReserveSpace flushes by itself when a body is full. Flush detaches
 * the body from the builder before Send passes it on or frees it, so after the last Flush nothing
 * is left for the destructor. The XRB input switch selects the kind of buffer, and its answer must
 * be the same when that buffer is freed.
 */
#include "transport/qvo_output.h"

#include <cstring>

#include "foundation/ctrl_trace/ctrl_trace.h"
#include "platform/byte_order.h"
#include "transport/output_test_hook.h"
#include "transport/pipe_output.h"
#include "transport/process_identity.h"
#include "transport/xrb/xrb_pipe.h"
#include "transport/xrb/xrb_send_sink.h"

// These tie the sizes together: a heap block is 16 + 4012 = 4028 bytes, and a full body is exactly
// the largest XRB body, so a message built for one path also fits the other.
static_assert(frame_header::kSize == 16, "frame header is 16 bytes");
static_assert(QVOOutput::kHeapBlockSize == QVOOutput::kBodySize + static_cast<int32_t>(frame_header::kSize));
static_assert(QVOOutput::kBodySize == static_cast<int32_t>(kXRBMaxBodyLength));

namespace {

// Tested as a bit of the message class: 0x85 gets a sub-header, 0x7F does not.
constexpr uint8_t kSubHeaderClassBit = 0x80;

// Sub-header fields (offsets in the body).
constexpr size_t kSubOwnSystemID = 0;
constexpr size_t kSubDestinationSystemID = 1;
constexpr size_t kSubType = 2;

}  // namespace

void WriteFrameHeader(uint8_t* out, uint16_t bodyLength, uint8_t source, uint8_t flags, uint8_t messageClass,
                      uint8_t messageType) {
    // Clearing first matters because the space may still hold an earlier header, and only some of
    // the fields are set below. The body length stored excludes these 16 bytes.
    std::memset(out, 0, frame_header::kSize);
    out[frame_header::kHeaderLength] = static_cast<uint8_t>(frame_header::kSize);
    platform::StoreU16(out + frame_header::kBodyLength, bodyLength);
    out[frame_header::kSource] = source;
    out[frame_header::kFlags] = flags;
    out[frame_header::kClass] = messageClass;
    out[frame_header::kType] = messageType;
}

uint8_t* AllocOutputBuffer() {
    uint8_t* body;
    if (GetProcessIdentity().IsXRBIn()) {
        // Asks for the full body size whatever the message will need, since the builder fills a
        // body until nothing more fits.
        body = GetXRBSendSink().AllocBuffer(QVOOutput::kBodySize);
    } else {
        auto* block = new uint8_t[QVOOutput::kHeapBlockSize];
        std::memset(block, 0, frame_header::kSize);
        body = block + frame_header::kSize;
    }
    // Zeroing here covers both kinds of buffer; the sub-header's unset bytes and any gaps a
    // producer leaves in its records rely on it.
    if (body != nullptr) std::memset(body, 0, QVOOutput::kBodySize);
    return body;
}

void FreeOutputBuffer(uint8_t* body) {
    if (body == nullptr) return;
    // The pointer does not tell where it came from, so the switch is asked again. If it had
    // changed since the allocation, a heap block would go to the sink or an XRB buffer to
    // delete[].
    if (GetProcessIdentity().IsXRBIn()) {
        GetXRBSendSink().FreeBuffer(body);
    } else {
        // The heap block begins one frame header before the body, and delete[] needs that original
        // address.
        delete[](body - frame_header::kSize);
    }
}

QVOOutput::QVOOutput(int32_t destinationKind, uint8_t messageClass, uint8_t messageType)
    : QVOOutput(destinationKind, kNoHandle, kNoHandle, messageClass, messageType, 1) {}

QVOOutput::QVOOutput(int32_t destinationKind, uint8_t destinationHandle, uint8_t destinationSystemID,
                     uint8_t messageClass, uint8_t messageType, uint8_t subHeaderType)
    : m_DestinationKind(destinationKind),
      m_DestinationHandle(destinationHandle),
      m_DestinationSystemID(destinationSystemID),
      m_MessageClass(messageClass),
      m_MessageType(messageType),
      m_SubHeaderType(subHeaderType) {
    // Runs after the members are set because it reads the class, system id and sub-header type. If
    // no buffer is to be had, the object still exists but without a body, and reservations retry
    // or return null.
    NewMessage();
}

QVOOutput::~QVOOutput() {
    FreeOutputBuffer(m_PendingBuffer);
    FreeOutputBuffer(m_Buffer);
}

void QVOOutput::NewMessage() {
    // Reached when the caller did not flush: the unsent content is lost. Flush and ReserveSpace
    // set m_Buffer to null beforehand, so a normal continuation does not come through here.
    if (m_Buffer != nullptr) {
        QVOTraceMessage(FAIL_MESSAGE, "QVOOutput:: Trying to allocate NewMessage while m_Buffer allocated!");
        FreeOutputBuffer(m_Buffer);
    }
    m_Buffer = AllocOutputBuffer();
    m_BodyStart = m_Buffer;
    m_SubHeader = nullptr;
    m_BodySize = 0;
    m_HeaderSize = -1;
    m_NextByte = nullptr;
    m_TwoByteCount = nullptr;
    m_LongCount = nullptr;
    m_CountOffset = -1;
    if (m_Buffer == nullptr) {
        // With 0 bytes left and no m_NextByte, later calls see that there is no body to write to.
        m_BytesLeft = 0;
        QVOTraceMessageLastError(FAIL_MESSAGE, "Unable to allocate XRB buffer.");
        return;
    }
    m_BytesLeft = kBodySize;
    if (m_MessageClass & kSubHeaderClassBit) {
        // The sub-header counts as used from the start: body size 8, 4004 bytes left. Its bytes 3
        // to 7 stay zero from the allocation.
        m_SubHeader = m_Buffer;
        m_SubHeader[kSubOwnSystemID] = static_cast<uint8_t>(GetProcessIdentity().GetVKTSystemID());
        m_SubHeader[kSubDestinationSystemID] = m_DestinationSystemID;
        m_SubHeader[kSubType] = m_SubHeaderType;
        m_BodyStart = m_Buffer + kSubHeaderSize;
        m_BytesLeft = kBodySize - kSubHeaderSize;
        m_BodySize = kSubHeaderSize;
    }
}

uint8_t* QVOOutput::NewMessageWithHeader(int32_t headerSize) {
    // Fits after a Flush. Called straight after construction, it would trace and drop the body the
    // constructor took.
    NewMessage();
    return ReserveHeader(headerSize);
}

uint8_t* QVOOutput::ReserveHeader(int32_t headerSize) {
    // A non-null m_NextByte means this message already has its header; a second one starts a new
    // message and loses what was not sent.
    if (m_NextByte != nullptr) {
        QVOTraceMessage(FAIL_MESSAGE, "QVOOutput::ReserveHeader - NextByte not NULL!");
        NewMessage();
    }
    // After a Flush m_BytesLeft is 0, so a header of 1 byte or more also comes this way and gets a
    // fresh body. For class 128 and above, 4004 bytes still fit and 4005 are refused.
    if (headerSize < 0 || headerSize > m_BytesLeft) {
        QVOTraceMessage(FAIL_MESSAGE, "QVOOutput::ReserveHeader - headerSize %d greater than BytesLeft %d!",
                        headerSize, m_BytesLeft);
        NewMessage();
        // Even an empty body cannot take it: refused rather than handing out space past the body.
        if (headerSize < 0 || headerSize > m_BytesLeft) return nullptr;
    }
    if (m_Buffer == nullptr) return nullptr;
    m_HeaderSize = headerSize;
    m_BytesLeft -= headerSize;
    m_NextByte = m_BodyStart + headerSize;
    // m_BodySize counts from the start of the buffer, so with a sub-header and a 12-byte header it
    // becomes 8 + 12 = 20.
    m_BodySize = static_cast<uint16_t>(m_BodySize + headerSize);
    return m_BodyStart;
}

uint8_t* QVOOutput::ReserveSpace(int32_t recordSize, int32_t furtherSize) {
    if (m_NextByte == nullptr) {
        QVOTraceMessage(FAIL_MESSAGE, "QVOOutput::ReserveSpace - NextByte NULL!");
        // Go on as if an empty header had been reserved, so the record lands inside the body.
        if (m_Buffer == nullptr || ReserveHeader(0) == nullptr) return nullptr;
    }
    // Room for records in an otherwise empty message: with a sub-header and a 12-byte header, 4012
    // - 8 - 12 = 3992. Checking against it first ensures that one new message is enough, and the
    // 64-bit sum keeps two huge sizes from overflowing.
    const int32_t room = kBodySize - static_cast<int32_t>(m_BodyStart - m_Buffer) - m_HeaderSize;
    if (recordSize < 0 || furtherSize < 0 || static_cast<int64_t>(recordSize) + furtherSize > room) {
        QVOTraceMessage(FAIL_MESSAGE, "QVOOutput::ReserveSpace - record size %d (+%d) greater than room %d!",
                        recordSize, furtherSize, room);
        return nullptr;
    }
    // furtherSize is only required to fit, not reserved, which keeps a following part in the same
    // message. With 40 bytes left, sizes 20 and 30 start a new message, yet only 20 are taken from
    // it.
    if (recordSize + furtherSize > m_BytesLeft) {
        if (m_BodySize <= 0)
            QVOTraceMessage(FAIL_MESSAGE, "QVOOutput::ReserveSpace - BodySize %d invalid!", m_BodySize);
        // Coming here means an earlier record already took space, so a count still at 0 was placed
        // after the records or overwritten by the producer. It is traced and the message goes out
        // regardless.
        if (m_TwoByteCount != nullptr && platform::LoadU16(m_TwoByteCount) == 0) {
            QVOTraceMessage(FAIL_MESSAGE, "QVOOutput::ReserveSpace - TwoByteCountAddress invalid!");
        }
        if (m_LongCount != nullptr && platform::LoadU32(m_LongCount) == 0) {
            QVOTraceMessage(FAIL_MESSAGE, "QVOOutput::ReserveSpace - LongCountAddress invalid!");
        }
        // The full body is parked and the values needed to continue are saved, because NewMessage
        // resets the header size, count pointers and offset.
        m_PendingBuffer = m_Buffer;
        m_PendingBodySize = m_BodySize;
        const uint8_t* oldBodyStart = m_BodyStart;
        const int32_t headerSize = m_HeaderSize;
        const int32_t countOffset = m_CountOffset;
        const int32_t countWidth = m_TwoByteCount != nullptr ? 2 : m_LongCount != nullptr ? 4 : 0;
        m_Buffer = nullptr;
        NewMessage();
        uint8_t* header = ReserveHeader(headerSize);
        if (header != nullptr) {
            // The copy must come before Flush, which gives the old body away. It brings the old
            // count along too, so SetCount afterwards puts it back to 0 at the same offset.
            std::memcpy(header, oldBodyStart, static_cast<size_t>(headerSize));
            if (countWidth != 0) SetCount(m_Buffer + countOffset, countWidth);
        }
        // Sends the parked body, not the new one, and does so even when no new buffer could be
        // had; only the record at hand is then refused.
        Flush();
        if (header == nullptr) return nullptr;
    }
    // Counts the record now being reserved, so the first one in a continued message makes the
    // count 1. A furtherSize adds nothing until it is reserved itself.
    if (m_TwoByteCount != nullptr) {
        platform::StoreU16(m_TwoByteCount, static_cast<uint16_t>(platform::LoadU16(m_TwoByteCount) + 1));
    } else if (m_LongCount != nullptr) {
        platform::StoreU32(m_LongCount, platform::LoadU32(m_LongCount) + 1);
    }
    uint8_t* record = m_NextByte;
    m_BytesLeft -= recordSize;
    m_NextByte += recordSize;
    m_BodySize = static_cast<uint16_t>(m_BodySize + recordSize);
    return record;
}

void QVOOutput::SetCount(uint8_t* location, int32_t width) {
    if (width == 2) {
        m_TwoByteCount = location;
        platform::StoreU16(location, 0);
    } else {
        m_LongCount = location;
        platform::StoreU32(location, 0);
    }
    // Kept as an offset because the pointer is useless once the message moves to another buffer. A
    // count 4 bytes into the header after a sub-header has offset 8 + 4 = 12.
    m_CountOffset = static_cast<int32_t>(location - m_Buffer);
}

void QVOOutput::SetCountLocation(uint8_t* location) {
    if (m_TwoByteCount != nullptr) {
        QVOTraceMessage(FAIL_MESSAGE, "QVOOutput::SetCountLocation - TwoByteCountAddress not NULL!");
        return;
    }
    if (m_LongCount != nullptr) {
        QVOTraceMessage(FAIL_MESSAGE, "QVOOutput::SetCountLocation - LongCountAddress not NULL!");
        return;
    }
    // The location must lie behind the sub-header, with both its bytes in space already reserved,
    // so ReserveHeader comes first. Set it before the first record, as earlier ones are not
    // counted.
    if (m_Buffer == nullptr || location < m_BodyStart || location + 2 > m_Buffer + m_BodySize) {
        QVOTraceMessage(FAIL_MESSAGE, "QVOOutput::SetCountLocation - location outside the header!");
        return;
    }
    SetCount(location, 2);
}

void QVOOutput::SetLongCountLocation(uint8_t* location) {
    if (m_TwoByteCount != nullptr) {
        QVOTraceMessage(FAIL_MESSAGE, "QVOOutput::SetCountLocation - TwoByteCountAddress not NULL!");
        return;
    }
    if (m_LongCount != nullptr) {
        QVOTraceMessage(FAIL_MESSAGE, "QVOOutput::SetCountLocation - LongCountAddress not NULL!");
        return;
    }
    // Same rule as for the 16-bit count, but four bytes must fit.
    if (m_Buffer == nullptr || location < m_BodyStart || location + 4 > m_Buffer + m_BodySize) {
        QVOTraceMessage(FAIL_MESSAGE, "QVOOutput::SetCountLocation - location outside the header!");
        return;
    }
    SetCount(location, 4);
}

void QVOOutput::SetSubHeader(uint8_t destinationHandle, uint8_t destinationSystemID) {
    m_DestinationHandle = destinationHandle;
    m_DestinationSystemID = destinationSystemID;
    // Patches the message under construction; later messages take the new id from the member in
    // NewMessage.
    if (m_SubHeader != nullptr) m_SubHeader[kSubDestinationSystemID] = destinationSystemID;
}

void QVOOutput::FlushLength(int32_t bodyLength) {
    // The length given leaves out the sub-header: 100 bytes there make a body of 108, and the
    // limit is 4004 instead of 4012. An invalid length sends nothing and keeps the body.
    const int32_t limit = kBodySize - (m_SubHeader != nullptr ? kSubHeaderSize : 0);
    if (m_Buffer == nullptr || bodyLength < 0 || bodyLength > limit) {
        QVOTraceMessage(FAIL_MESSAGE, "QVOOutput::FlushLength - length %d invalid!", bodyLength);
        return;
    }
    m_BodySize = static_cast<uint16_t>(bodyLength + (m_SubHeader != nullptr ? kSubHeaderSize : 0));
    Flush();
}

void QVOOutput::Flush() {
    uint8_t* body;
    uint16_t bodySize;
    // Only ReserveSpace parks a body, and this branch leaves the current message's state alone
    // because that message has just been started.
    if (m_PendingBuffer != nullptr) {
        body = m_PendingBuffer;
        bodySize = m_PendingBodySize;
        m_PendingBuffer = nullptr;
        m_PendingBodySize = 0;
    } else {
        body = m_Buffer;
        bodySize = m_BodySize;
        // Ownership leaves the builder before Send, so neither the destructor nor NewMessage can
        // free the body a second time.
        m_Buffer = nullptr;
        m_NextByte = nullptr;
        m_SubHeader = nullptr;
        m_TwoByteCount = nullptr;
        m_LongCount = nullptr;
        m_BytesLeft = 0;
    }
    if (body == nullptr) return;
    Send(body, bodySize);
}

uint8_t QVOOutput::FrameFlags() const {
    return GetProcessIdentity().IsSideA() ? frame_header::kFlagSideA : 0;
}

void QVOOutput::Send(uint8_t* body, uint16_t bodySize) {
    // The hook sees each message before routing, also one whose destination turns out to be
    // invalid.
    UnitTest().InterceptMessage(
        OutputTestMessage{m_DestinationKind, m_MessageClass, m_MessageType, body, bodySize});
    ProcessIdentity& identity = GetProcessIdentity();
    // Both kinds of buffer have 16 bytes in front of the body, so the frame is formed in place
    // without a copy.
    uint8_t* frame = body - frame_header::kSize;
    const uint8_t source = static_cast<uint8_t>(identity.GetVKTSystemID());
    if (identity.IsOutputCaptureOn()) {
        // Written only for the capture; the pipe paths below write their own header because
        // capture may be off.
        WriteFrameHeader(frame, bodySize, source, FrameFlags(), m_MessageClass, m_MessageType);
        identity.CaptureOutput(frame, bodySize);
    }
    switch (m_DestinationKind) {
        case kDestinationOwnInput:
            if (identity.IsXRBIn()) {
                // The send takes the buffer over, also when it fails.
                if (GetXRBSendSink().SendCheckpoint(m_MessageClass, m_MessageType, 0, body, bodySize) == 0) {
                    QVOTraceMessageLastError(FAIL_MESSAGE, "Error from XRBSendInput trying to send message.");
                }
                return;
            }
            // In playback mode the message is dropped without a trace. In each case of this branch
            // the body still belongs to this function and is freed below.
            if (!identity.IsPlaybackMode()) {
                XRBPipe* input = identity.GetInputPipe();
                WriteFrameHeader(frame, bodySize, source, FrameFlags(), m_MessageClass, m_MessageType);
                if (input != nullptr) {
                    input->WriteClient(frame, frame_header::kSize + bodySize);
                } else {
                    QVOTraceMessage(FAIL_MESSAGE,
                                    "QVOOutput::Flush - no input pipe; message class %d type %d lost.",
                                    m_MessageClass, m_MessageType);
                }
            }
            FreeOutputBuffer(body);
            return;
        case kDestinationCentralController:
        case kDestinationQTF:
        case kDestinationCTI:
            if (identity.IsXRBOut()) {
                SendToXRB(body, bodySize);
                return;
            }
            WriteFrameHeader(frame, bodySize, source, FrameFlags(), m_MessageClass, m_MessageType);
            // The queue gets the frame start, not the body, and the body is not freed here
            // afterwards.
            if (m_DestinationKind == kDestinationCentralController) {
                QueueCCAOutput(frame);
            } else if (m_DestinationKind == kDestinationQTF) {
                QueueQTFOutput(frame);
            } else {
                QueueCTIOutput(frame);
            }
            return;
        case kDestinationDebug:
            WriteFrameHeader(frame, bodySize, source, FrameFlags(), m_MessageClass, m_MessageType);
            QueueDebugOutput(frame);
            return;
        default:
            QVOTraceMessage(FAIL_MESSAGE, "QVOOutput::Flush - Destination %d invalid!", m_DestinationKind);
            FreeOutputBuffer(body);
            return;
    }
}

void QVOOutput::SendToXRB(uint8_t* body, uint16_t bodySize) {
    XRBSendSink& sink = GetXRBSendSink();
    uint8_t* xrbBody = body;
    if (!GetProcessIdentity().IsXRBIn()) {
        // A heap block never goes to XRB: the send takes its buffer over and frees it as an XRB buffer.
        xrbBody = sink.AllocBuffer(bodySize);
        if (xrbBody != nullptr) std::memcpy(xrbBody, body, bodySize);
        FreeOutputBuffer(body);
    }
    // The send takes the buffer over, also when it fails.
    if (xrbBody != nullptr &&
        sink.SendOutput(m_DestinationHandle, m_MessageClass, m_MessageType, xrbBody, bodySize) != 0) {
        return;
    }
    // The handle is what SendOutput addresses; the system id matters only for the sub-header and
    // these traces.
    const int handle = m_DestinationHandle;
    const int systemID = m_DestinationSystemID;
    if (m_DestinationKind == kDestinationCentralController) {
        QVOTraceMessageLastError(FAIL_MESSAGE, "Error from XRBSendOutput sending CC output to XRB %d VKT %d.",
                                 handle, systemID);
    } else if (m_DestinationKind == kDestinationQTF) {
        QVOTraceMessageLastError(
            FAIL_MESSAGE, "Error from XRBSendOutput sending QTF output to XRB %d VKT %d.", handle, systemID);
    } else {
        QVOTraceMessageLastError(
            FAIL_MESSAGE, "Error from XRBSendOutput sending CTI output to XRB %d VKT %d.", handle, systemID);
    }
}

void CopyPaddedString(char* field, size_t n, const char* text) {
    // Without this, n - 1 would wrap around to a huge length.
    if (n == 0) return;
    // With n = 8, a text of 10 characters gives 7 and one zero byte, and "AB" gives 2 and six
    // zeros. strnlen stops at n - 1, so a longer text is not read further.
    size_t length = text != nullptr ? ::strnlen(text, n - 1) : 0;
    if (length > 0) std::memcpy(field, text, length);
    std::memset(field + length, 0, n - length);
}
