/*
 * Holds the parts of the byte cursor that are not inline: attaching to a buffer, the combined text
 * and alignment steps, moves of the position and the revision comparison. Attaching resets
 * position, mode and overrun flag together, so nothing carries over from an earlier buffer.
 */
#include "messages/central/coding/wzu_cursor.h"

#include <cstring>

#include "foundation/lnq/lnq.h"
#include "platform/byte_order.h"

void WZUTraceReporter::Refused(const char* text) {
    LNQTraceMessage("%s", text);
}

// The reporter is made on the first call.
WZUReporter& DefaultWZUReporter() {
    static WZUTraceReporter reporter;
    return reporter;
}

void WZUCursor::AttachForWriting(uint8_t* buffer, uint32_t length) {
    m_Start = buffer;
    m_WriteStart = buffer;
    m_Length = buffer != nullptr ? length : 0;
    m_Cursor = 0;
    m_Mode = Mode::kWrite;
    m_Overrun = false;
}

void WZUCursor::AttachForReading(const uint8_t* buffer, uint32_t length) {
    m_Start = buffer;
    // With no write pointer, Claim refuses every write to received bytes.
    m_WriteStart = nullptr;
    m_Length = buffer != nullptr ? length : 0;
    m_Cursor = 0;
    m_Mode = Mode::kRead;
    m_Overrun = false;
}

void WZUCursor::Detach() {
    AttachForReading(nullptr, 0);
}

bool WZUCursor::WriteTextAligned(const char* text, int fieldSize) {
    // If only the padding lacks room, the text stays written although the result is false.
    return WriteText(text, fieldSize) && Align(4);
}

bool WZUCursor::WriteNulAndAlign(uint32_t n) {
    return WriteByte(0) && Align(n);
}

int WZUCursor::ReadTextAligned(char* buffer, int size) {
    const int taken = ReadText(buffer, size);
    if (taken < 0 || !Align(4)) return -1;
    return taken;
}

int32_t WZUCursor::SetCursor(uint32_t offset) {
    if (offset > m_Length) {
        m_Overrun = true;
        return -1;
    }
    const uint32_t previous = m_Cursor;
    m_Cursor = offset;
    return static_cast<int32_t>(previous);
}

int32_t WZUCursor::PushBufPosition(uint32_t n) {
    if (!HasRoom(n)) {
        // Tests the write pointer rather than the mode, because a read switches the mode even on a
        // write buffer.
        if (m_WriteStart != nullptr)
            LNQFailMessage("WZUMsg::PushBufPosition - Unable to reserve message buffer space.");
        m_Overrun = true;
        return -1;
    }
    const uint32_t previous = m_Cursor;
    m_Cursor += n;
    return static_cast<int32_t>(previous);
}

bool WZUCursor::IsRevisionAtLeast(uint16_t minimum, uint16_t revision) {
    if (minimum == kNoRevision || revision == kNoRevision) return false;
    // The high byte decides first: 0x0201 is later than 0x0109.
    const int major = revision >> 8;
    const int minimumMajor = minimum >> 8;
    if (major != minimumMajor) return major > minimumMajor;
    return (revision & 0xFF) >= (minimum & 0xFF);
}
