/*
 * Builds configuration message bodies: a header followed by entries packed one after another.
 * ConfigMessage reserves an entry's bytes and hands out an EntryWriter over them, which an entry's
 * Write fills with fixed fields by offset and then texts and words in sequence. Size and Write of
 * an entry must agree, since the reservation is made from a size given beforehand. A put that does
 * not fit writes nothing and marks the writer as refused for good, so callers can check once at
 * the end.
 */
#include "config/qtf_config/qtf_config_message.h"

#include <algorithm>
#include <cstring>

#include "config/decoders/config_rows.h"
#include "platform/byte_order.h"

namespace qtf_config {

namespace {

constexpr size_t kLengthFieldSize = 2;
// The count must be the last header word, so that the first entry follows it directly.
static_assert(kHeaderEntryCount + 4 == kHeaderSize);

}  // namespace

// Every operation other than delete maps to the set action, unknown values included.
int32_t ActionForOperation(int32_t operation) {
    return operation == config_rows::CONFIG_OP_DELETE ? kActionRemove : kActionSet;
}

// Counts up to the first NUL, so a text with an embedded NUL is cut there: "ab", NUL, "cd" gives
// 2.
size_t VStringLength(const std::string& text) {
    const void* nul = std::memchr(text.data(), 0, text.size());
    return nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - text.data()) : text.size();
}

size_t VStringSize(const std::string& text) {
    // Two length bytes, the text and a NUL, rounded up to a multiple of four: length 0 gives 4, 3
    // gives 8, 7 gives 12.
    return (VStringLength(text) + 6) & ~size_t{3};
}

EntryWriter::EntryWriter(uint8_t* start, size_t reserved, size_t fixedSize)
    : m_Start(start), m_Reserved(reserved), m_FixedSize(fixedSize), m_Next(fixedSize) {
    // Clearing the start makes later puts stop before they compute the remaining space, which
    // could wrap when the fixed size exceeds the reservation.
    if (m_Start == nullptr || fixedSize > reserved) {
        m_Start = nullptr;
        m_Refused = true;
    }
}

void EntryWriter::PutI32(size_t offset, int32_t value) {
    // Offsets count from the entry's start and must stay within the fixed part: with a fixed size
    // of 8, offset 4 passes and 5 is refused.
    if (m_Start == nullptr || offset + 4 > m_FixedSize) {
        m_Refused = true;
        return;
    }
    platform::StoreU32(m_Start + offset, static_cast<uint32_t>(value));
}

void EntryWriter::PutI16(size_t offset, int16_t value) {
    if (m_Start == nullptr || offset + 2 > m_FixedSize) {
        m_Refused = true;
        return;
    }
    platform::StoreU16(m_Start + offset, static_cast<uint16_t>(value));
}

void EntryWriter::PutU8(size_t offset, uint8_t value) {
    if (m_Start == nullptr || offset + 1 > m_FixedSize) {
        m_Refused = true;
        return;
    }
    m_Start[offset] = value;
}

void EntryWriter::PutTrailingI32(int32_t value) {
    // The next position never passes the reserved size while the start is set, so this subtraction
    // cannot wrap.
    if (m_Start == nullptr || 4 > m_Reserved - m_Next) {
        m_Refused = true;
        return;
    }
    platform::StoreU32(m_Start + m_Next, static_cast<uint32_t>(value));
    m_Next += 4;
}

void EntryWriter::PutVString(const std::string& text) {
    const size_t length = VStringLength(text);
    const size_t size = VStringSize(text);
    // The length is tested before the cast to 16 bits below, which would silently cut it.
    if (m_Start == nullptr || length > kMaxVStringLength || size > m_Reserved - m_Next) {
        m_Refused = true;
        return;
    }
    // The reserved bytes are zero already: the NUL and the padding need no writing.
    uint8_t* out = m_Start + m_Next;
    platform::StoreU16(out, static_cast<uint16_t>(length));
    std::copy_n(text.data(), length, out + kLengthFieldSize);
    m_Next += size;
}

bool EntryWriter::EndsAtReservedSize() const {
    // The position must match exactly: an entry that wrote less than its Size promised fails as
    // well.
    return !m_Refused && m_Next == m_Reserved;
}

ConfigMessage::ConfigMessage(int32_t peripheralID, int32_t operation, int32_t entryKind) {
    platform::StoreU32(m_Body.data() + kHeaderPeripheralID, static_cast<uint32_t>(peripheralID));
    platform::StoreU32(m_Body.data() + kHeaderAction, static_cast<uint32_t>(ActionForOperation(operation)));
    platform::StoreU32(m_Body.data() + kHeaderEntryKind, static_cast<uint32_t>(entryKind));
    platform::StoreU32(m_Body.data() + kHeaderEntryCount, 0);
}

EntryWriter ConfigMessage::ReserveEntry(size_t size, size_t fixedSize) {
    // A full message stays unchanged; the null writer reports the refusal.
    if (size > kBodyCapacity - m_Used) return EntryWriter(nullptr, size, fixedSize);
    uint8_t* start = m_Body.data() + m_Used;
    m_Used += size;
    ++m_EntryCount;
    // Space and count are taken before the entry is written, and a later refusal in the writer
    // changes neither.
    platform::StoreU32(m_Body.data() + kHeaderEntryCount, static_cast<uint32_t>(m_EntryCount));
    return EntryWriter(start, size, fixedSize);
}

DeviceTargetConfigEntry DeviceTargetConfigEntry::FromRecord(
    const config_rows::DeviceTargetConfigRecord& record) {
    DeviceTargetConfigEntry entry;
    entry.m_NetworkTargetID = record.GetNetworkTargetID();
    entry.m_DeviceTargetType = record.GetDeviceTargetType();
    entry.m_DeviceAddressType = record.GetDeviceAddressType();
    entry.m_GlobalAddress = record.GetGlobalAddress();
    entry.m_ConfigParam = record.GetConfigParam();
    return entry;
}

size_t DeviceTargetConfigEntry::Size() const {
    // Must add up the same texts that Write puts: 12 fixed bytes, an empty text and "x" give 12 +
    // 4 + 4 = 20.
    return kFixedSize + VStringSize(m_GlobalAddress) + VStringSize(m_ConfigParam);
}

void DeviceTargetConfigEntry::Write(EntryWriter& writer) const {
    writer.PutI32(kNetworkTargetID, m_NetworkTargetID);
    writer.PutI32(kDeviceTargetType, m_DeviceTargetType);
    writer.PutI32(kDeviceAddressType, m_DeviceAddressType);
    // The order of these two calls is the order in the body; the fixed fields above could be put
    // in any order.
    writer.PutVString(m_GlobalAddress);
    writer.PutVString(m_ConfigParam);
}

ExpandedCallVariableConfigEntry ExpandedCallVariableConfigEntry::FromRecord(
    const config_rows::ExpandedCallVariableConfigRecord& record) {
    ExpandedCallVariableConfigEntry entry;
    entry.m_ExpandedCallVariableID = record.GetExpandedCallVariableID();
    entry.m_MaximumLength = record.GetMaximumLength();
    entry.m_MaximumArraySize = record.GetMaximumArraySize();
    entry.m_Array = record.GetArray();
    entry.m_Enabled = record.GetEnabled();
    entry.m_KestrowProvided = record.GetKestrowProvided();
    entry.m_EnterpriseName = record.GetEnterpriseName();
    return entry;
}

size_t ExpandedCallVariableConfigEntry::Size() const {
    // For "user.var" this is 24 + 12 = 36.
    return kFixedSize + VStringSize(m_EnterpriseName);
}

void ExpandedCallVariableConfigEntry::Write(EntryWriter& writer) const {
    writer.PutI32(kExpandedCallVariableID, m_ExpandedCallVariableID);
    writer.PutI32(kMaximumLength, m_MaximumLength);
    writer.PutI32(kMaximumArraySize, m_MaximumArraySize);
    writer.PutI32(kArray, m_Array);
    writer.PutI32(kEnabled, m_Enabled);
    writer.PutI32(kKestrowProvided, m_KestrowProvided);
    writer.PutVString(m_EnterpriseName);
}

}  // namespace qtf_config
