// The row decoders of the central controller's tables of routes' targets and of the peripherals' own
// objects: services (2), trunks (4), skill groups (5), trunk groups (6), service arrays (11), routing
// clients (13), translation routes (22), service level thresholds (32) and call types (36). The route
// (3) and attribute (38) rows are read by config_rows_kq::RouteConfigRecord and
// config_rows::AttributeConfigRecord, the precision queue row (37) by
// config_rows_kq::PrecisionQueueConfigRecord.
//
// Rows follow the encoding of config_rows.h: little-endian fields at fixed offsets (8- and 16-bit fields
// widened, unsigned ones with zeros, the service level type of table 32 with its sign), then floating
// strings one after another, then for services and service arrays a trailing list. A row whose fixed
// part, string or list runs past the end of the section, or whose string lacks its NUL, is refused
// through the reporter: the cursor stays at the row's start and the caller skips the rest of the section.
// Records are plain values, never transferred.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/decoders/config_rows.h"

namespace config_rows {

inline constexpr uint16_t kTableServices = 2;
inline constexpr uint16_t kTableRoutes = 3;
inline constexpr uint16_t kTableTrunks = 4;
inline constexpr uint16_t kTableSkillGroups = 5;
inline constexpr uint16_t kTableTrunkGroups = 6;
inline constexpr uint16_t kTableServiceArrays = 11;
inline constexpr uint16_t kTableRoutingClients = 13;
inline constexpr uint16_t kTableTranslationRoutes = 22;
inline constexpr uint16_t kTableServiceLevelThreshold = 32;
inline constexpr uint16_t kTableCallType = 36;

#define QVO_ROW_FIELD(Name)         \
  public:                           \
    int32_t Get##Name() const {     \
        return m_##Name;            \
    }                               \
    void Set##Name(int32_t value) { \
        m_##Name = value;           \
    }                               \
                                    \
  private:                          \
    int32_t m_##Name = -1;
#define QVO_ROW_TEXT(Name)                     \
  public:                                      \
    std::string Get##Name() const {            \
        return m_##Name;                       \
    }                                          \
    void Set##Name(const std::string& value) { \
        m_##Name = value;                      \
    }                                          \
                                               \
  private:                                     \
    std::string m_##Name;
#define QVO_ROW_READ(Record, Table)                                                              \
  public:                                                                                        \
    static constexpr uint16_t kTable = Table;                                                    \
    static bool Read(int32_t operation, const uint8_t*& cursor, const uint8_t* end, Record& out, \
                     RowReporter& reporter);                                                     \
    QVO_ROW_FIELD(Operation)

// A member of a service: its skill group and the priority.
struct ServiceMemberEntry {
    int32_t SkillGroupSkillTargetID = -1;
    int32_t Priority = -1;
};

// Table 2: 28-byte fixed part (MRDomainID unaligned at 22), five strings, NumServiceMembers entries of
// 8 bytes {SkillGroupSkillTargetID, Priority}.
class ServiceConfigRecord {
    QVO_ROW_READ(ServiceConfigRecord, kTableServices)
    QVO_ROW_FIELD(SkillTargetID)
    QVO_ROW_FIELD(PeripheralNumber)
    QVO_ROW_FIELD(LastHHUpdateTime)
    QVO_ROW_FIELD(ServiceLevelThreshold)
    QVO_ROW_FIELD(ServiceLevelType)
    QVO_ROW_FIELD(PeripheralServiceLevelType)
    QVO_ROW_FIELD(PeripheralID)
    QVO_ROW_FIELD(NumServiceMembers)
    QVO_ROW_FIELD(MRDomainID)
    QVO_ROW_FIELD(UserDeletable)
    QVO_ROW_TEXT(Extension)
    QVO_ROW_TEXT(ConfigParam)
    QVO_ROW_TEXT(EnterpriseName)
    QVO_ROW_TEXT(Description)
    QVO_ROW_TEXT(PeripheralName)
  public:
    int32_t GetMemberCount() const { return static_cast<int32_t>(m_Members.size()); }
    // The member at index; false (nothing written) for an index outside 0 to count - 1.
    bool GetMember(int32_t index, ServiceMemberEntry* member) const;

  private:
    std::vector<ServiceMemberEntry> m_Members;
};

// Table 5: 40-byte fixed part and five strings.
class SkillGroupConfigRecord {
    QVO_ROW_READ(SkillGroupConfigRecord, kTableSkillGroups)
    QVO_ROW_FIELD(SkillTargetID)
    QVO_ROW_FIELD(PeripheralNumber)
    QVO_ROW_FIELD(LastHHUpdateTime)
    QVO_ROW_FIELD(AvailableHoldoffDelay)
    QVO_ROW_FIELD(BaseSkillTargetID)
    QVO_ROW_FIELD(Priority)  // 0 the base skill group, 1 and up its sub-groups
    QVO_ROW_FIELD(PeripheralID)
    QVO_ROW_FIELD(MRDomainID)
    QVO_ROW_FIELD(IsIPTA)
    QVO_ROW_FIELD(IsDefaultEntry)
    QVO_ROW_FIELD(UserDeletable)
    QVO_ROW_FIELD(PQID)
    QVO_ROW_FIELD(DepartmentID)
    QVO_ROW_TEXT(Extension)
    QVO_ROW_TEXT(ConfigParam)
    QVO_ROW_TEXT(EnterpriseName)
    QVO_ROW_TEXT(Description)
    QVO_ROW_TEXT(PeripheralName)
};

// Table 4: 16 bytes: TrunkID, PeripheralID u16 (2 bytes pad), PeripheralNumber, TrunkGroupID.
class TrunkConfigRecord {
    QVO_ROW_READ(TrunkConfigRecord, kTableTrunks)
    QVO_ROW_FIELD(TrunkID)
    QVO_ROW_FIELD(PeripheralID)
    QVO_ROW_FIELD(PeripheralNumber)
    QVO_ROW_FIELD(TrunkGroupID)
};

// Table 6: 24-byte fixed part and two strings.
class TrunkGroupConfigRecord {
    QVO_ROW_READ(TrunkGroupConfigRecord, kTableTrunkGroups)
    QVO_ROW_FIELD(TrunkGroupID)
    QVO_ROW_FIELD(NetworkTrunkGroupID)
    QVO_ROW_FIELD(PeripheralID)
    QVO_ROW_FIELD(PeripheralNumber)
    QVO_ROW_FIELD(LastHHUpdateTime)
    QVO_ROW_FIELD(NumTrunksConfigured)
    QVO_ROW_TEXT(Extension)
    QVO_ROW_TEXT(ConfigParam)
};

// Table 11: SkillTargetID, 2 bytes not read, NumMembers u16 at 6, then NumMembers 32-bit skill target IDs
// of the member services, in order.
class ServiceArrayConfigRecord {
    QVO_ROW_READ(ServiceArrayConfigRecord, kTableServiceArrays)
    QVO_ROW_FIELD(SkillTargetID)
    QVO_ROW_FIELD(NumMembers)
  public:
    int32_t GetMemberCount() const { return static_cast<int32_t>(m_Members.size()); }
    // The member value at index; false for an index outside 0 to count - 1.
    bool GetMember(int32_t index, int32_t* skillTargetID) const;
    const std::vector<int32_t>& GetMembers() const { return m_Members; }

  private:
    std::vector<int32_t> m_Members;
};

// Table 13: 28-byte fixed part (RoutingClientID u16 at 0, the word at 16 not read) and three strings.
// A CongestionTreatmentMode outside 0 to 5 is traced and kept as 0.
class RoutingClientConfigRecord {
    QVO_ROW_READ(RoutingClientConfigRecord, kTableRoutingClients)
    QVO_ROW_FIELD(RoutingClientID)
    QVO_ROW_FIELD(TimeoutThreshold)
    QVO_ROW_FIELD(LateThreshold)
    QVO_ROW_FIELD(TimeoutLimit)
    QVO_ROW_FIELD(DefaultMediaRoutingDomainID)
    QVO_ROW_TEXT(Name)
    QVO_ROW_TEXT(ConfigParam)
    QVO_ROW_TEXT(CongestionTreatmentLabel)
  public:
    int32_t GetCongestionTreatmentMode() const { return m_CongestionTreatmentMode; }
    void SetCongestionTreatmentMode(int32_t mode);

  private:
    int32_t m_CongestionTreatmentMode = 0;
};

// Table 22: 8 bytes: SkillTargetID of the translation route, Type.
class TranslationRouteConfigRecord {
    QVO_ROW_READ(TranslationRouteConfigRecord, kTableTranslationRoutes)
    QVO_ROW_FIELD(SkillTargetID)
    QVO_ROW_FIELD(Type)
};

// Table 32: 16 bytes: PeripheralID, MRDomainID, ServiceLevelThreshold, ServiceLevelType (signed 16-bit
// at 12), 2 bytes pad.
class ServiceLevelThresholdConfigRecord {
    QVO_ROW_READ(ServiceLevelThresholdConfigRecord, kTableServiceLevelThreshold)
    QVO_ROW_FIELD(PeripheralID)
    QVO_ROW_FIELD(MRDomainID)
    QVO_ROW_FIELD(ServiceLevelThreshold)
    QVO_ROW_FIELD(ServiceLevelType)
};

// Table 36: 12-byte fixed part {CallTypeID, ServiceLevelThreshold, ServiceLevelType} and the
// PeripheralName string, the layout of the call type record the CTI servers receive. No description of
// the system gives this row's layout: this one is the project's own, and central-sim writes the same.
class CallTypeConfigRecord {
    QVO_ROW_READ(CallTypeConfigRecord, kTableCallType)
    QVO_ROW_FIELD(CallTypeID)
    QVO_ROW_FIELD(ServiceLevelThreshold)
    QVO_ROW_FIELD(ServiceLevelType)
    QVO_ROW_TEXT(PeripheralName)
};

#undef QVO_ROW_READ
#undef QVO_ROW_TEXT
#undef QVO_ROW_FIELD

// The decoder of one row as a new record the caller owns; none when the row is refused (the cursor then
// stays at the row's start).
template <class Record>
std::unique_ptr<Record> DecodeRow(int32_t operation, const uint8_t*& cursor, const uint8_t* end,
                                  RowReporter& reporter = DefaultRowReporter()) {
    auto record = std::make_unique<Record>();
    if (!Record::Read(operation, cursor, end, *record, reporter)) return nullptr;
    return record;
}
inline constexpr auto DecodeServiceRow = &DecodeRow<ServiceConfigRecord>;
inline constexpr auto DecodeSkillGroupRow = &DecodeRow<SkillGroupConfigRecord>;
inline constexpr auto DecodeTrunkRow = &DecodeRow<TrunkConfigRecord>;
inline constexpr auto DecodeTrunkGroupRow = &DecodeRow<TrunkGroupConfigRecord>;
inline constexpr auto DecodeServiceArrayRow = &DecodeRow<ServiceArrayConfigRecord>;
inline constexpr auto DecodeRoutingClientRow = &DecodeRow<RoutingClientConfigRecord>;
inline constexpr auto DecodeTranslationRouteRow = &DecodeRow<TranslationRouteConfigRecord>;
inline constexpr auto DecodeServiceLevelThresholdRow = &DecodeRow<ServiceLevelThresholdConfigRecord>;
inline constexpr auto DecodeCallTypeRow = &DecodeRow<CallTypeConfigRecord>;
inline constexpr auto DecodeAttributeRow = &DecodeRow<AttributeConfigRecord>;

}  // namespace config_rows
