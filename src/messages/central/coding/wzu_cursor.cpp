#include "messages/central/coding/wzu_cursor.h"

#include <cstring>

#include "foundation/lnq/lnq.h"
#include "platform/byte_order.h"

void WZUTraceReporter::Refused(const char* text) {
    LNQTraceMessage("%s", text);
}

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
    m_WriteStart = nullptr;
    m_Length = buffer != nullptr ? length : 0;
    m_Cursor = 0;
    m_Mode = Mode::kRead;
    m_Overrun = false;
}

void WZUCursor::Detach() {
    AttachForReading(nullptr, 0);
}

bool WZUCursor::WriteBytes(const void* bytes, uint32_t count) {
    uint8_t* at = Claim(count);
    if (at == nullptr) return false;
    if (count != 0) std::memcpy(at, bytes, count);
    return true;
}

bool WZUCursor::WriteText(const char* text, int fieldSize) {
    if (fieldSize <= 0) return true;
    const size_t length = text != nullptr ? strnlen(text, static_cast<size_t>(fieldSize - 1)) : 0;
    uint8_t* at = Claim(static_cast<uint32_t>(length) + 1);
    if (at == nullptr) return false;
    if (length != 0) std::memcpy(at, text, length);
    at[length] = 0;
    return true;
}

bool WZUCursor::WriteTextAligned(const char* text, int fieldSize) {
    return WriteText(text, fieldSize) && Align(4);
}

bool WZUCursor::WriteNulAndAlign(uint32_t n) {
    return WriteByte(0) && Align(n);
}

bool WZUCursor::Align(uint32_t n) {
    if (n <= 1) return true;
    const uint32_t pad = (n - m_Cursor % n) % n;
    if (m_Mode == Mode::kRead) return Take(pad) != nullptr;
    uint8_t* at = Claim(pad);
    if (at == nullptr) return false;
    std::memset(at, 0, pad);
    return true;
}

bool WZUCursor::ReadBytes(void* out, uint32_t count) {
    const uint8_t* at = Take(count);
    if (at == nullptr) return false;
    if (count != 0) std::memcpy(out, at, count);
    return true;
}

int WZUCursor::ReadText(char* buffer, int size) {
    m_Mode = Mode::kRead;
    if (size <= 0) return -1;
    buffer[0] = 0;
    const uint32_t limit = static_cast<uint32_t>(size - 1);
    uint32_t taken = 0;
    while (taken < limit && taken < Remaining() && m_Start[m_Cursor + taken] != 0) ++taken;
    // The characters taken and the byte after them (the NUL, or the first character beyond the field).
    if (!HasRoom(taken + 1)) {
        m_Overrun = true;
        return -1;
    }
    std::memcpy(buffer, m_Start + m_Cursor, taken);
    buffer[taken] = 0;
    m_Cursor += taken + 1;
    return static_cast<int>(taken);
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
    const int major = revision >> 8;
    const int minimumMajor = minimum >> 8;
    if (major != minimumMajor) return major > minimumMajor;
    return (revision & 0xFF) >= (minimum & 0xFF);
}
