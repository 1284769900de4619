// The row decoders of the configuration table sections. A section carries one operation for all of its
// rows, a row count and the rows, back to back. Each record class below reads one row at a cursor into a
// plain record in native types (integers, owned texts) and moves the cursor past the row; the table's
// handler applies the record and drops it. Records are not model objects: never transferred or dumped.
//
// Shared row layout: little-endian integers at fixed offsets; a 16-bit signed field is sign-extended, an
// 8- or 16-bit unsigned field zero-extended. A floating string is a 16-bit length L, L characters, one NUL
// and zero bytes up to a multiple of 4 counted from the length word: (L + 6) & ~3 bytes in all (4 for L
// of 0 or 1, 8 for 2 to 5). Its value is the characters before the first NUL among the L characters. The
// fixed part of a row is a multiple of 4 bytes, so every row starts on a 4-byte boundary of the section.
//
// A row that runs past the end of the section, or whose string has no NUL right after its L characters,
// is refused: the reporter hears why, the cursor stays at the row's start, the record is left at its
// initial values, and the caller skips the rest of the section (ReadSection does). Fields a row does not
// carry keep their initial value: -1 for integers, an empty text.
#pragma once

#include <cstdint>
#include <string>

#include "config/decoders/config_events.h"

namespace config_rows {

// Table numbers of the configuration exchange read here.
inline constexpr uint16_t kTablePeripheralDefaultRoutes = 8;
inline constexpr uint16_t kTableDialedNumbers = 12;
inline constexpr uint16_t kTableDialNumberPlans = 16;
inline constexpr uint16_t kTableDeviceTargets = 20;
inline constexpr uint16_t kTableExpandedCallVariables = 21;
inline constexpr uint16_t kTableInterPeripheralPortMaps = 23;
inline constexpr uint16_t kTableDialerPortMap = 25;
inline constexpr uint16_t kTableMediaClass = 27;
inline constexpr uint16_t kTableMediaRoutingDomain = 28;
inline constexpr uint16_t kTableApplicationInstance = 29;
inline constexpr uint16_t kTableApplicationPath = 30;
inline constexpr uint16_t kTableApplicationPathMember = 31;
inline constexpr uint16_t kTableAttribute = 38;

// Configuration operations of a section.
inline constexpr int32_t CONFIG_OP_ADD = 1;
inline constexpr int32_t CONFIG_OP_DELETE = 2;
inline constexpr int32_t CONFIG_OP_UPDATE = 3;

// Hears every refused row.
class RowReporter {
  public:
    virtual ~RowReporter() = default;
    virtual void RowRefused(uint16_t table, const char* reason) = 0;
};

// Raises config_events::kEventShortMessage (table number, reason) through the event wrappers (duplicate
// suppression).
class EventRowReporter : public RowReporter {
  public:
    void RowRefused(uint16_t table, const char* reason) override;
};
// One process-wide EventRowReporter.
RowReporter& DefaultRowReporter();

// Bytes a floating string of length L occupies.
constexpr uint32_t FloatingStringSize(uint32_t length) {
    return (length + 6u) & ~3u;
}

// The one reader of a floating string at `at` (its length word) inside [at, end): nullptr with *text set
// and *size the bytes it occupies, or the reason the row is refused ("string length past the end of the
// section", "string past the end of the section", "string without its NUL"); *text and *size are then
// left as they were.
const char* ReadFloatingString(const uint8_t* at, const uint8_t* end, std::string* text, uint32_t* size);

// Reports a section whose row count is larger than the rows it holds: the count and the rows present.
void ReportShortSection(RowReporter& reporter, uint16_t table, uint16_t rowCount, uint16_t present);

// A field of a record: the value and its read accessor. Texts are owned copies.
#define QVO_CONFIG_FIELD(Type, Name, Initial) \
  public:                                     \
    Type Get##Name() const {                  \
        return m_##Name;                      \
    }                                         \
                                              \
  private:                                    \
    Type m_##Name = Initial;
#define QVO_CONFIG_TEXT(Name)              \
  public:                                  \
    const std::string& Get##Name() const { \
        return m_##Name;                   \
    }                                      \
                                           \
  private:                                 \
    std::string m_##Name;

// The decoder of a record class: reads one row at `cursor` (not past `end`) into `out` with the section's
// `operation`; true and the cursor past the row, or false after telling `reporter` (cursor unchanged).
#define QVO_CONFIG_READ(Record, Table)                                                           \
  public:                                                                                        \
    static constexpr uint16_t kTable = Table;                                                    \
    static bool Read(int32_t operation, const uint8_t*& cursor, const uint8_t* end, Record& out, \
                     RowReporter& reporter);                                                     \
    QVO_CONFIG_FIELD(int32_t, Operation, -1)

// Table 8, 12 bytes: PeripheralID, RouteID, a third value (carried, unused).
class DefaultRouteConfigRecord {
    QVO_CONFIG_READ(DefaultRouteConfigRecord, kTablePeripheralDefaultRoutes)
    QVO_CONFIG_FIELD(int32_t, PeripheralID, -1)
    QVO_CONFIG_FIELD(int32_t, RouteID, -1)
    QVO_CONFIG_FIELD(int32_t, ThirdValue, -1)
};

// Table 12, 16 bytes and two strings: DialedNumberID i32 @0, RoutingClientID u16 @4, ReservedByIVR u8 @6,
// PermitApplicationRouting u8 @7, MRDomainID i32 @8, 4 bytes unread, DialedNumberString, DefaultLabel.
class DialedNumberConfigRecord {
    QVO_CONFIG_READ(DialedNumberConfigRecord, kTableDialedNumbers)
    QVO_CONFIG_FIELD(int32_t, DialedNumberID, -1)
    QVO_CONFIG_FIELD(int32_t, RoutingClientID, -1)
    QVO_CONFIG_FIELD(int32_t, ReservedByIVR, -1)
    QVO_CONFIG_FIELD(int32_t, PermitApplicationRouting, -1)
    QVO_CONFIG_FIELD(int32_t, MRDomainID, -1)
    QVO_CONFIG_TEXT(DialedNumberString)
    QVO_CONFIG_TEXT(DefaultLabel)
};

// Table 16, 16 bytes and two strings: DialedNumberPlanID i32 @0, DialedNumberPlanType i32 @4,
// DialedNumberID i32 @8, RoutingClientID u16 @12, 2 bytes unread, WildcardPattern, DialString.
class DialedNumberPlanConfigRecord {
    QVO_CONFIG_READ(DialedNumberPlanConfigRecord, kTableDialNumberPlans)
    QVO_CONFIG_FIELD(int32_t, DialedNumberPlanID, -1)
    QVO_CONFIG_FIELD(int32_t, DialedNumberPlanType, -1)
    QVO_CONFIG_FIELD(int32_t, DialedNumberID, -1)
    QVO_CONFIG_FIELD(int32_t, RoutingClientID, -1)
    QVO_CONFIG_TEXT(WildcardPattern)
    QVO_CONFIG_TEXT(DialString)
};

// Table 20, 12 bytes and two strings: NetworkTargetID, DeviceTargetType, DeviceAddressType (i32 each),
// GlobalAddress, ConfigParam.
class DeviceTargetConfigRecord {
    QVO_CONFIG_READ(DeviceTargetConfigRecord, kTableDeviceTargets)
    QVO_CONFIG_FIELD(int32_t, NetworkTargetID, -1)
    QVO_CONFIG_FIELD(int32_t, DeviceTargetType, -1)
    QVO_CONFIG_FIELD(int32_t, DeviceAddressType, -1)
    QVO_CONFIG_TEXT(GlobalAddress)
    QVO_CONFIG_TEXT(ConfigParam)
};

// Table 21, 12 bytes and one string: ExpandedCallVariableID i32 @0, MaximumLength i16 @4,
// MaximumArraySize i16 @6, Array u8 @8, Enabled u8 @9, KestrowProvided u8 @10, 1 byte unread,
// EnterpriseName.
class ExpandedCallVariableConfigRecord {
    QVO_CONFIG_READ(ExpandedCallVariableConfigRecord, kTableExpandedCallVariables)
    QVO_CONFIG_FIELD(int32_t, ExpandedCallVariableID, -1)
    QVO_CONFIG_FIELD(int32_t, MaximumLength, -1)
    QVO_CONFIG_FIELD(int32_t, MaximumArraySize, -1)
    QVO_CONFIG_FIELD(int32_t, Array, -1)
    QVO_CONFIG_FIELD(int32_t, Enabled, -1)
    QVO_CONFIG_FIELD(int32_t, KestrowProvided, -1)
    QVO_CONFIG_TEXT(EnterpriseName)
};

// Table 23, 16 bytes and one string: VRUTrunkID i32 @0, MapType i16 @4, 2 bytes unread, ACDTrunkID i32 @8
// (taken for map type 0), ACDPeripheralID i32 @12 and the ACDPortID string (taken for map type 1). The
// string is always present and always skipped over.
class InterPeripheralPortMapConfigRecord {
    QVO_CONFIG_READ(InterPeripheralPortMapConfigRecord, kTableInterPeripheralPortMaps)
    QVO_CONFIG_FIELD(int32_t, VRUTrunkID, -1)
    QVO_CONFIG_FIELD(int32_t, MapType, -1)
    QVO_CONFIG_FIELD(int32_t, ACDTrunkID, -1)
    QVO_CONFIG_FIELD(int32_t, ACDPeripheralID, -1)
    QVO_CONFIG_TEXT(ACDPortID)
};

// Table 25, 12 bytes and one string: DialerID i32 @0, PortNumber i32 @4, PeripheralID u16 @8, 2 bytes
// unread, Station.
class DialerPortMapConfigRecord {
    QVO_CONFIG_READ(DialerPortMapConfigRecord, kTableDialerPortMap)
    QVO_CONFIG_FIELD(int32_t, DialerID, -1)
    QVO_CONFIG_FIELD(int32_t, PortNumber, -1)
    QVO_CONFIG_FIELD(int32_t, PeripheralID, -1)
    QVO_CONFIG_TEXT(Station)
};

// Table 29, 12 bytes and one string: ApplicationInstanceID, PermissionLevel, ApplicationType (i32 each),
// ApplicationKey.
class ApplicationInstanceConfigRecord {
    QVO_CONFIG_READ(ApplicationInstanceConfigRecord, kTableApplicationInstance)
    QVO_CONFIG_FIELD(int32_t, ApplicationInstanceID, -1)
    QVO_CONFIG_FIELD(int32_t, PermissionLevel, -1)
    QVO_CONFIG_FIELD(int32_t, ApplicationType, -1)
    QVO_CONFIG_TEXT(ApplicationKey)
};

// Table 30, 8 bytes: ApplicationPathID, ApplicationInstanceID.
class ApplicationPathConfigRecord {
    QVO_CONFIG_READ(ApplicationPathConfigRecord, kTableApplicationPath)
    QVO_CONFIG_FIELD(int32_t, ApplicationPathID, -1)
    QVO_CONFIG_FIELD(int32_t, ApplicationInstanceID, -1)
};

// Table 31, 12 bytes: ApplicationPathID, MRDomainID, PeripheralID.
class ApplicationPathMemberConfigRecord {
    QVO_CONFIG_READ(ApplicationPathMemberConfigRecord, kTableApplicationPathMember)
    QVO_CONFIG_FIELD(int32_t, ApplicationPathID, -1)
    QVO_CONFIG_FIELD(int32_t, MRDomainID, -1)
    QVO_CONFIG_FIELD(int32_t, PeripheralID, -1)
};

// Table 38, 12 bytes and two strings: AttributeID, AttributeDataType, DepartmentID (i32 each),
// EnterpriseName, Description.
class AttributeConfigRecord {
    QVO_CONFIG_READ(AttributeConfigRecord, kTableAttribute)
    QVO_CONFIG_FIELD(int32_t, AttributeID, -1)
    QVO_CONFIG_FIELD(int32_t, AttributeDataType, -1)
    QVO_CONFIG_FIELD(int32_t, DepartmentID, -1)
    QVO_CONFIG_TEXT(EnterpriseName)
    QVO_CONFIG_TEXT(Description)
};

// Table 27, 16 bytes: MediaClassID, TaskLife, TaskStartTimeout, MaxTaskDuration (i32 each, seconds).
class MediaClassConfigRecord {
    QVO_CONFIG_READ(MediaClassConfigRecord, kTableMediaClass)
    QVO_CONFIG_FIELD(int32_t, MediaClassID, -1)
    QVO_CONFIG_FIELD(int32_t, TaskLife, -1)
    QVO_CONFIG_FIELD(int32_t, TaskStartTimeout, -1)
    QVO_CONFIG_FIELD(int32_t, MaxTaskDuration, -1)
};

// Table 28, 44 bytes and two strings: MRDomainID i32 @0, MediaClassID i32 @4, Interruptible u8 @8 (9-11
// unread), TaskLife i32 @12, TaskStartTimeout i32 @16, ServiceLevelThreshold i32 @20, ServiceLevelType
// i16 @24 (26-27 unread), MaxTaskDuration i32 @28, MaxCallsInQueue i32 @32, MaxCallsInQueuePerCallType
// i32 @36, MaxTimeInQueue i32 @40, EnterpriseName, Description. A fresh record holds -1 for the ids, the
// service level threshold and the maximum task duration, 0 for the other numbers.
class MediaRoutingDomainConfigRecord {
    QVO_CONFIG_READ(MediaRoutingDomainConfigRecord, kTableMediaRoutingDomain)
    QVO_CONFIG_FIELD(int32_t, MRDomainID, -1)
    QVO_CONFIG_FIELD(int32_t, MediaClassID, -1)
    QVO_CONFIG_FIELD(int32_t, Interruptible, 0)
    QVO_CONFIG_FIELD(int32_t, TaskLife, 0)
    QVO_CONFIG_FIELD(int32_t, TaskStartTimeout, 0)
    QVO_CONFIG_FIELD(int32_t, ServiceLevelThreshold, -1)
    QVO_CONFIG_FIELD(int32_t, ServiceLevelType, 0)
    QVO_CONFIG_FIELD(int32_t, MaxTaskDuration, -1)
    QVO_CONFIG_FIELD(int32_t, MaxCallsInQueue, 0)
    QVO_CONFIG_FIELD(int32_t, MaxCallsInQueuePerCallType, 0)
    QVO_CONFIG_FIELD(int32_t, MaxTimeInQueue, 0)
    QVO_CONFIG_TEXT(EnterpriseName)
    QVO_CONFIG_TEXT(Description)
};

#undef QVO_CONFIG_READ
#undef QVO_CONFIG_TEXT
#undef QVO_CONFIG_FIELD

// Reads up to `rowCount` rows of one section and hands each record to `apply` in section order. Stops at
// the first refused row (the rest of the section is skipped). Returns the number of rows applied; the
// cursor is left after the last row read.
template <class Record, class Apply>
uint16_t ReadSection(int32_t operation, uint16_t rowCount, const uint8_t*& cursor, const uint8_t* end,
                     RowReporter& reporter, Apply&& apply) {
    for (uint16_t i = 0; i < rowCount; ++i) {
        if (cursor >= end) {
            ReportShortSection(reporter, Record::kTable, rowCount, i);
            return i;
        }
        Record record;
        if (!Record::Read(operation, cursor, end, record, reporter)) return i;
        apply(static_cast<const Record&>(record));
    }
    return rowCount;
}

}  // namespace config_rows
