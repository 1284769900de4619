/*
 * Turns received request bytes into fields and builds the bytes of the answers. BodyReader's reads
 * all pass through Take, whose failure sticks, so a handler can read its fields in order and test
 * Ok() once at the end. AnswerWriter appends field by field or reserves a fixed part that is then
 * filled by offset, and SendTo hands the finished bytes to the send sink under the block's XRB
 * handle.
 */
#include "cti/requests/cti_request_body.h"

#include <algorithm>
#include <cstring>

#include "cti/cti_ctrl_block.h"
#include "events/cti_relay/cti_instance_id.h"
#include "platform/byte_order.h"

namespace cti_requests {

void SetUniqueInstanceIDCarried(bool carried) {
    cti_relay::SetUniqueInstanceIDCarried(carried);
}

bool UniqueInstanceIDCarried() {
    return cti_relay::UniqueInstanceIDCarried();
}

std::string BodyReader::InstanceID() {
    // The text is read even when it is then discarded, so that the cursor stands on the next
    // field.
    std::string text = Text();
    if (!cti_relay::UniqueInstanceIDCarried()) text.clear();
    return text;
}

// Compares the bytes left instead of forming m_At + bytes, which a large count could carry past
// the buffer. On failure the cursor stays where it is.
bool BodyReader::Take(size_t bytes) {
    if (!m_Ok || m_At == nullptr || static_cast<size_t>(m_End - m_At) < bytes) {
        m_Ok = false;
        return false;
    }
    return true;
}

int32_t BodyReader::I32() {
    if (!Take(4)) return 0;
    const int32_t value = static_cast<int32_t>(platform::LoadU32(m_At));
    m_At += 4;
    return value;
}

int32_t BodyReader::U16() {
    if (!Take(2)) return 0;
    const int32_t value = platform::LoadU16(m_At);
    m_At += 2;
    return value;
}

void BodyReader::Skip(size_t bytes) {
    if (Take(bytes)) m_At += bytes;
}

const uint8_t* BodyReader::Bytes(size_t bytes) {
    if (!Take(bytes)) return nullptr;
    const uint8_t* at = m_At;
    m_At += bytes;
    return at;
}

std::string BodyReader::Text(size_t limit) {
    if (!Take(2)) return {};
    const size_t chars = platform::LoadU16(m_At);
    // Length word, characters, NUL and padding to a multiple of 4: 3 characters give 9 & ~3 = 8, 5
    // give 11 & ~3 = 8, none give 4.
    const size_t size = (chars + 6) & ~size_t{3};
    // The characters and their NUL must lie inside the body; the padding may be cut by its end.
    if (static_cast<size_t>(m_End - m_At) < 2 + chars + 1) {
        m_Ok = false;
        return {};
    }
    const char* start = reinterpret_cast<const char*>(m_At + 2);
    std::string text(start, std::min(strnlen(start, chars), limit));
    // Moves past the whole string even when `limit` shortened the copy.
    m_At += std::min(size, static_cast<size_t>(m_End - m_At));
    return text;
}

void AnswerWriter::I32(int32_t value) {
    const size_t at = m_Bytes.size();
    m_Bytes.resize(at + 4);
    platform::StoreU32(m_Bytes.data() + at, static_cast<uint32_t>(value));
}

void AnswerWriter::U16(int32_t value) {
    const size_t at = m_Bytes.size();
    m_Bytes.resize(at + 2);
    platform::StoreU16(m_Bytes.data() + at, static_cast<uint16_t>(value));
}

size_t TextSize(const std::string& text, size_t limit) {
    return (std::min(strnlen(text.c_str(), text.size()), limit) + 6) & ~size_t{3};
}

void AnswerWriter::Text(const std::string& text, size_t limit) {
    const size_t chars = std::min(strnlen(text.c_str(), text.size()), limit);
    const size_t at = m_Bytes.size();
    m_Bytes.resize(at + ((chars + 6) & ~size_t{3}), 0);
    platform::StoreU16(m_Bytes.data() + at, static_cast<uint16_t>(chars));
    if (chars > 0) std::memcpy(m_Bytes.data() + at + 2, text.data(), chars);
}

// Returns an offset, not a pointer, since a later append may move the buffer.
size_t AnswerWriter::Fixed(size_t size, uint8_t fill) {
    const size_t at = m_Bytes.size();
    m_Bytes.resize(at + size, fill);
    return at;
}

// The four bytes at `at` must already have been appended; nothing here grows the buffer.
void AnswerWriter::Put32(size_t at, int32_t value) {
    platform::StoreU32(m_Bytes.data() + at, static_cast<uint32_t>(value));
}

void AnswerWriter::Put16(size_t at, int32_t value) {
    platform::StoreU16(m_Bytes.data() + at, static_cast<uint16_t>(value));
}

void SendTo(CTICtrlBlock& block, uint8_t type, const AnswerWriter& answer) {
    if (block.GetXRBHandle() == kCtiNoHandle) return;
    CtiSendSink()(block.GetXRBHandle(), type, answer.Bytes().data(), answer.Size());
}

std::vector<CTICtrlBlock*> PresentBlocks() {
    std::vector<CTICtrlBlock*> present;
    for (CTICtrlBlock* block : CTICtrlBlock::GetCTICtrlBlockList())
        if (block->IsPresent()) present.push_back(block);
    return present;
}

}  // namespace cti_requests
