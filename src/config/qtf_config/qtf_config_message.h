// The QTF configuration message (QTF message type 8 on message class 10): a 16-byte configuration header
// followed by entries of one kind, and the entries a peripheral passes on to its QTF when the central
// controller changes a device target or an expanded call variable. Built byte for byte into one 4012-byte
// body; every byte not written is zero. Main thread only; a message belongs to its builder.
//
// Configuration header, four 32-bit little-endian fields:
//   @0 peripheral ID, @4 action (2 when the entries are to be removed, else 1), @8 entry kind,
//   @12 number of entries in this message (every reserved entry adds one).
//
// VString (a floating string inside an entry): u16 length L (the C string length, 0 for an absent text),
// the L characters, then zero bytes up to (L + 6) & ~3 bytes in all, so at least one NUL ends the text.
// An entry is sized in advance from its fixed part and the rounded sizes of its strings, reserved with that
// size, filled, and checked: the end of its last string must fall exactly at the end of the reserved
// entry. An entry that fails the check (or cannot be reserved) drops its message.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace config_rows {
class DeviceTargetConfigRecord;
class ExpandedCallVariableConfigRecord;
}  // namespace config_rows

namespace qtf_config {

inline constexpr uint8_t kQtfMessageClass = 10;
inline constexpr uint8_t QTF_CONFIGURE_REQ = 8;
// Every QTF message body is at most this long.
inline constexpr size_t kBodyCapacity = 4012;

// Configuration header offsets.
inline constexpr size_t kHeaderPeripheralID = 0;
inline constexpr size_t kHeaderAction = 4;
inline constexpr size_t kHeaderEntryKind = 8;
inline constexpr size_t kHeaderEntryCount = 12;
inline constexpr size_t kHeaderSize = 16;

// Actions of the header.
inline constexpr int32_t kActionSet = 1;     // add, update, or the full download
inline constexpr int32_t kActionRemove = 2;  // the entries are to be deleted
// The header action for a configuration operation: 2 (delete) gives kActionRemove, any other value
// kActionSet.
int32_t ActionForOperation(int32_t operation);

// Entry kinds of the header (18 to 20 are not used).
inline constexpr int32_t kEntryEnd = 0;
inline constexpr int32_t kEntryBegin = 1;
inline constexpr int32_t kEntryDeviceConfigData = 2;
inline constexpr int32_t kEntryAgentSkillGroupMember = 3;
inline constexpr int32_t kEntryTrunk = 4;
inline constexpr int32_t kEntrySkillGroup = 5;
inline constexpr int32_t kEntryServiceMember = 6;
inline constexpr int32_t kEntryRoutingClient = 7;
inline constexpr int32_t kEntryPeripheralTarget = 8;
inline constexpr int32_t kEntryTrunkGroup = 9;
inline constexpr int32_t kEntryDialedNumber = 10;
inline constexpr int32_t kEntryPeripheralMonitor = 11;
inline constexpr int32_t kEntryDialedNumberPlan = 12;
inline constexpr int32_t kEntryAgentDeskSettings = 13;
inline constexpr int32_t kEntryAgentTeam = 14;
inline constexpr int32_t kEntryAgentTeamMember = 15;
inline constexpr int32_t kEntryDeviceTarget = 16;
inline constexpr int32_t kEntryExpandedCallVariable = 17;
inline constexpr int32_t kEntryAgentTeamSupervisor = 21;
inline constexpr int32_t kEntryMediaRoutingDomain = 22;
inline constexpr int32_t kEntryAgentAttributeFlag = 23;
inline constexpr int32_t kEntryAgentTargetRule = 24;
inline constexpr int32_t kEntryAgentTargetRuleRange = 25;

// The longest text a VString can carry (its length is 16 bits).
inline constexpr size_t kMaxVStringLength = 0xFFFF;
// The C string length of a text: the characters before its first NUL.
size_t VStringLength(const std::string& text);
// Bytes a VString of the text occupies: (L + 6) & ~3.
size_t VStringSize(const std::string& text);

// Writes one reserved entry: 8-, 16- and 32-bit fields inside the fixed part, then the VStrings one after
// the other from the end of the fixed part, then any trailing 32-bit list (the skill groups of an agent,
// the members of a service). Nothing is ever written past the reserved end; a VString or list word that
// would pass it, or a text longer than kMaxVStringLength, is not written and leaves the check failing.
class EntryWriter {
  public:
    // An entry of `reserved` zeroed bytes at `start` (null: not reserved) with a fixed part of `fixedSize`.
    EntryWriter(uint8_t* start, size_t reserved, size_t fixedSize);

    bool IsReserved() const { return m_Start != nullptr; }
    // A 32-bit little-endian field at `offset` of the fixed part.
    void PutI32(size_t offset, int32_t value);
    // A 16-bit little-endian field at `offset` of the fixed part.
    void PutI16(size_t offset, int16_t value);
    // One byte at `offset` of the fixed part.
    void PutU8(size_t offset, uint8_t value);
    void PutVString(const std::string& text);
    // A 32-bit word of a list that follows the VStrings.
    void PutTrailingI32(int32_t value);
    // The entry check: reserved, every part written, and the last one ends at the reserved end.
    bool EndsAtReservedSize() const;

  private:
    uint8_t* m_Start;
    size_t m_Reserved;
    size_t m_FixedSize;
    size_t m_Next;  // offset of the next VString or list word
    bool m_Refused = false;
};

// One configuration message being built: the header, then the entries reserved one by one.
class ConfigMessage {
  public:
    // Writes the header (ReserveQTFConfigHeader): peripheral ID, the action of `operation`, the entry kind
    // and a count of 0.
    ConfigMessage(int32_t peripheralID, int32_t operation, int32_t entryKind);
    ConfigMessage(const ConfigMessage&) = delete;
    ConfigMessage& operator=(const ConfigMessage&) = delete;

    // Reserves the next entry of `size` bytes (zeroed) with a fixed part of `fixedSize` and counts it. An
    // entry that does not fit in the rest of the body is not reserved: the writer's check fails.
    EntryWriter ReserveEntry(size_t size, size_t fixedSize);

    const uint8_t* Data() const { return m_Body.data(); }
    size_t Size() const { return m_Used; }
    int32_t EntryCount() const { return m_EntryCount; }

  private:
    std::array<uint8_t, kBodyCapacity> m_Body{};
    size_t m_Used = kHeaderSize;
    int32_t m_EntryCount = 0;
};

// Kind 16, 12 bytes and two VStrings: @0 NetworkTargetID, @4 DeviceTargetType, @8 DeviceAddressType
// (int32 each); @12 VString GlobalAddress, then VString ConfigParam.
struct DeviceTargetConfigEntry {
    static constexpr int32_t kKind = kEntryDeviceTarget;
    static constexpr size_t kFixedSize = 12;
    static constexpr size_t kNetworkTargetID = 0;
    static constexpr size_t kDeviceTargetType = 4;
    static constexpr size_t kDeviceAddressType = 8;
    static_assert(kDeviceAddressType + 4 == kFixedSize);

    static DeviceTargetConfigEntry FromRecord(const config_rows::DeviceTargetConfigRecord& record);
    size_t Size() const;
    void Write(EntryWriter& writer) const;

    int32_t m_NetworkTargetID = -1;
    int32_t m_DeviceTargetType = -1;
    int32_t m_DeviceAddressType = -1;
    std::string m_GlobalAddress;
    std::string m_ConfigParam;
};

// Kind 17, 24 bytes and one VString: @0 ExpandedCallVariableID, @4 MaximumLength, @8 MaximumArraySize,
// @12 Array, @16 Enabled, @20 KestrowProvided (int32 each); @24 VString EnterpriseName.
struct ExpandedCallVariableConfigEntry {
    static constexpr int32_t kKind = kEntryExpandedCallVariable;
    static constexpr size_t kFixedSize = 24;
    static constexpr size_t kExpandedCallVariableID = 0;
    static constexpr size_t kMaximumLength = 4;
    static constexpr size_t kMaximumArraySize = 8;
    static constexpr size_t kArray = 12;
    static constexpr size_t kEnabled = 16;
    static constexpr size_t kKestrowProvided = 20;
    static_assert(kKestrowProvided + 4 == kFixedSize);

    static ExpandedCallVariableConfigEntry FromRecord(
        const config_rows::ExpandedCallVariableConfigRecord& record);
    size_t Size() const;
    void Write(EntryWriter& writer) const;

    int32_t m_ExpandedCallVariableID = -1;
    int32_t m_MaximumLength = -1;
    int32_t m_MaximumArraySize = -1;
    int32_t m_Array = -1;
    int32_t m_Enabled = -1;
    int32_t m_KestrowProvided = -1;
    std::string m_EnterpriseName;
};

// Sizes, reserves, writes and checks one entry at the end of the message; true when it passed the check.
template <typename Entry>
bool AppendEntry(ConfigMessage& message, const Entry& entry) {
    EntryWriter writer = message.ReserveEntry(entry.Size(), Entry::kFixedSize);
    entry.Write(writer);
    return writer.EndsAtReservedSize();
}

}  // namespace qtf_config
