// The entries of the QTF configuration message beyond the begin entry, DeviceConfigData (kind 2) and the
// routing client (kind 7), one small struct per entry kind: its offsets, its size computed in advance
// (fixed part + rounded VStrings + trailing list) and its writer. The owner of the source objects fills an
// entry and appends it (AppendEntry, ConfigKindWriter::Append); the entry check then holds when the last
// part written ends at the reserved end. All integers little-endian; BOOL fields are 32-bit 0 or 1; padding
// bytes stay zero. Passwords of kind 3 travel to the QTF only: never trace or dump an entry's strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/qtf_config/qtf_config_message.h"

namespace qtf_config {

// Kind 3, 36 bytes, nine VStrings, then N skill group ids:
//   @0 SkillTargetID, @4 AgentDeskSettingsID, @8 N, @12 TempAgent, @16 Supervisor, @20 LoginDisabled,
//   @24 UserDeletable, @28 SSOEnabled (int16), @30 VerificationStatus (int16),
//   @32 DefaultSkillGroupSkillTargetID; @36 VStrings ConfigParam, Password, PeripheralNumber,
//   EnterpriseName, FirstName, LastName, LoginName, Description, Enc2Password; then N x int32 the skill
//   target ids of the agent's configured skill group memberships in the voice media routing domain.
struct AgentSkillGroupMemberEntry {
    static constexpr int32_t kKind = kEntryAgentSkillGroupMember;
    static constexpr size_t kFixedSize = 36;
    static constexpr size_t kSkillTargetID = 0;
    static constexpr size_t kAgentDeskSettingsID = 4;
    static constexpr size_t kNumSkillGroups = 8;
    static constexpr size_t kTempAgent = 12;
    static constexpr size_t kSupervisor = 16;
    static constexpr size_t kLoginDisabled = 20;
    static constexpr size_t kUserDeletable = 24;
    static constexpr size_t kSSOEnabled = 28;          // int16
    static constexpr size_t kVerificationStatus = 30;  // int16
    static constexpr size_t kDefaultSkillGroupSkillTargetID = 32;
    static_assert(kDefaultSkillGroupSkillTargetID + 4 == kFixedSize);

    size_t Size() const;
    void Write(EntryWriter& writer) const;

    int32_t m_SkillTargetID = -1;
    int32_t m_AgentDeskSettingsID = -1;
    int32_t m_TempAgent = 0;
    int32_t m_Supervisor = 0;
    int32_t m_LoginDisabled = 0;
    int32_t m_UserDeletable = 0;
    int16_t m_SSOEnabled = 0;
    int16_t m_VerificationStatus = 0;
    int32_t m_DefaultSkillGroupSkillTargetID = -1;
    std::string m_ConfigParam;
    std::string m_Password;
    std::string m_PeripheralNumber;
    std::string m_EnterpriseName;
    std::string m_FirstName;
    std::string m_LastName;
    std::string m_LoginName;
    std::string m_Description;
    std::string m_Enc2Password;
    std::vector<int32_t> m_SkillGroupSkillTargetIDs;
};

// Kind 4, a trunk, 12 bytes: @0 TrunkID, @4 PeripheralNumber, @8 TrunkGroupPeripheralNumber (-1 for a
// trunk detached from its trunk group).
struct TrunkEntry {
    static constexpr int32_t kKind = kEntryTrunk;
    static constexpr size_t kFixedSize = 12;
    static constexpr size_t kTrunkID = 0;
    static constexpr size_t kPeripheralNumber = 4;
    static constexpr size_t kTrunkGroupPeripheralNumber = 8;
    static_assert(kTrunkGroupPeripheralNumber + 4 == kFixedSize);

    size_t Size() const { return kFixedSize; }
    void Write(EntryWriter& writer) const;

    int32_t m_TrunkID = -1;
    int32_t m_PeripheralNumber = -1;
    int32_t m_TrunkGroupPeripheralNumber = -1;
};

// Kind 5, 32 bytes and five VStrings: @0 SkillTargetID, @4 PeripheralNumber, @8 AvailableHoldoffDelay,
// @12 Priority (int16), @14 two bytes padding, @16 MRDomainID, @20 IsIPTA, @24 IsDefaultEntry,
// @28 UserDeletable; @32 VStrings Extension, ConfigParam, EnterpriseName, Description, PeripheralName.
struct SkillGroupConfigEntry {
    static constexpr int32_t kKind = kEntrySkillGroup;
    static constexpr size_t kFixedSize = 32;
    static constexpr size_t kSkillTargetID = 0;
    static constexpr size_t kPeripheralNumber = 4;
    static constexpr size_t kAvailableHoldoffDelay = 8;
    static constexpr size_t kPriority = 12;  // int16
    static constexpr size_t kMRDomainID = 16;
    static constexpr size_t kIsIPTA = 20;
    static constexpr size_t kIsDefaultEntry = 24;
    static constexpr size_t kUserDeletable = 28;
    static_assert(kUserDeletable + 4 == kFixedSize);

    size_t Size() const;
    void Write(EntryWriter& writer) const;

    int32_t m_SkillTargetID = -1;
    int32_t m_PeripheralNumber = -1;
    int32_t m_AvailableHoldoffDelay = 0;
    int16_t m_Priority = 0;
    int32_t m_MRDomainID = -1;
    int32_t m_IsIPTA = 0;
    int32_t m_IsDefaultEntry = 0;
    int32_t m_UserDeletable = 0;
    std::string m_Extension;
    std::string m_ConfigParam;
    std::string m_EnterpriseName;
    std::string m_Description;
    std::string m_PeripheralName;
};

// One member of a service in kind 6: the member skill group and its priority, 8 bytes.
struct ServiceMemberItem {
    int32_t m_SkillGroupSkillTargetID = -1;
    int32_t m_Priority = 0;
};

// Kind 6, 32 bytes, five VStrings, then M members of 8 bytes:
//   @0 SkillTargetID, @4 PeripheralNumber, @8 ServiceLevelThreshold in force, @12 ServiceLevelType in
//   force (ServiceLevelInForce), @16 PeripheralServiceLevelType, @20 M, @24 MRDomainID, @28 UserDeletable;
//   @32 VStrings Extension, ConfigParam, EnterpriseName, Description, PeripheralName; then per member
//   int32 SkillGroupSkillTargetID, int32 Priority.
struct ServiceMemberEntry {
    static constexpr int32_t kKind = kEntryServiceMember;
    static constexpr size_t kFixedSize = 32;
    static constexpr size_t kMemberSize = 8;
    static constexpr size_t kSkillTargetID = 0;
    static constexpr size_t kPeripheralNumber = 4;
    static constexpr size_t kServiceLevelThreshold = 8;
    static constexpr size_t kServiceLevelType = 12;
    static constexpr size_t kPeripheralServiceLevelType = 16;
    static constexpr size_t kNumMembers = 20;
    static constexpr size_t kMRDomainID = 24;
    static constexpr size_t kUserDeletable = 28;
    static_assert(kUserDeletable + 4 == kFixedSize);

    size_t Size() const;
    void Write(EntryWriter& writer) const;

    int32_t m_SkillTargetID = -1;
    int32_t m_PeripheralNumber = -1;
    int32_t m_ServiceLevelThreshold = -1;
    int32_t m_ServiceLevelType = 0;
    int32_t m_PeripheralServiceLevelType = 0;
    int32_t m_MRDomainID = -1;
    int32_t m_UserDeletable = 0;
    std::string m_Extension;
    std::string m_ConfigParam;
    std::string m_EnterpriseName;
    std::string m_Description;
    std::string m_PeripheralName;
    std::vector<ServiceMemberItem> m_Members;
};

// The service level value a service sends in kind 6. The service's own value holds unless it is `unset`
// (-1 for the threshold, 0 for the type); then the value of the peripheral's service level object for the
// service's media routing domain (absent: null) unless that is unset too; then the media routing domain's
// own value (absent domain: 0).
int32_t ServiceLevelInForce(int32_t serviceValue, int32_t unset, const int32_t* serviceLevelObjectValue,
                            const int32_t* domainValue);

// Kind 8, 28 bytes and one VString: @0 RouteID, @4 ServicePeripheralNumber, @8 SkillTargetType,
// @12 TrunkGroupPeripheralNumber (the lowest peripheral number of this peripheral's trunk groups in the
// target's network trunk group), @16 DelayBeforeQueue, @20 PeripheralTargetID, @24 NetworkTrunkGroupID;
// @28 VString DNIS.
struct PeripheralTargetConfigEntry {
    static constexpr int32_t kKind = kEntryPeripheralTarget;
    static constexpr size_t kFixedSize = 28;
    static constexpr size_t kRouteID = 0;
    static constexpr size_t kServicePeripheralNumber = 4;
    static constexpr size_t kSkillTargetType = 8;
    static constexpr size_t kTrunkGroupPeripheralNumber = 12;
    static constexpr size_t kDelayBeforeQueue = 16;
    static constexpr size_t kPeripheralTargetID = 20;
    static constexpr size_t kNetworkTrunkGroupID = 24;
    static_assert(kNetworkTrunkGroupID + 4 == kFixedSize);

    size_t Size() const { return kFixedSize + VStringSize(m_DNIS); }
    void Write(EntryWriter& writer) const;

    int32_t m_RouteID = -1;
    int32_t m_ServicePeripheralNumber = -1;
    int32_t m_SkillTargetType = -1;
    int32_t m_TrunkGroupPeripheralNumber = -1;
    int32_t m_DelayBeforeQueue = -1;
    int32_t m_PeripheralTargetID = -1;
    int32_t m_NetworkTrunkGroupID = -1;
    std::string m_DNIS;
};

// Kind 9, 16 bytes and two VStrings: @0 TrunkGroupID, @4 PeripheralNumber, @8 NumTrunksConfigured,
// @12 NetworkTrunkGroupID; @16 VStrings Extension, ConfigParam.
struct TrunkGroupConfigEntry {
    static constexpr int32_t kKind = kEntryTrunkGroup;
    static constexpr size_t kFixedSize = 16;
    static constexpr size_t kTrunkGroupID = 0;
    static constexpr size_t kPeripheralNumber = 4;
    static constexpr size_t kNumTrunksConfigured = 8;
    static constexpr size_t kNetworkTrunkGroupID = 12;
    static_assert(kNetworkTrunkGroupID + 4 == kFixedSize);

    size_t Size() const { return kFixedSize + VStringSize(m_Extension) + VStringSize(m_ConfigParam); }
    void Write(EntryWriter& writer) const;

    int32_t m_TrunkGroupID = -1;
    int32_t m_PeripheralNumber = -1;
    int32_t m_NumTrunksConfigured = 0;
    int32_t m_NetworkTrunkGroupID = -1;
    std::string m_Extension;
    std::string m_ConfigParam;
};

// Kind 10, 16 bytes and one VString: @0 DialedNumberID, @4 MRDomainID, @8 ReservedByIVR,
// @12 PermitApplicationRouting; @16 VString DialedNumberString.
struct DialedNumberConfigEntry {
    static constexpr int32_t kKind = kEntryDialedNumber;
    static constexpr size_t kFixedSize = 16;
    static constexpr size_t kDialedNumberID = 0;
    static constexpr size_t kMRDomainID = 4;
    static constexpr size_t kReservedByIVR = 8;
    static constexpr size_t kPermitApplicationRouting = 12;
    static_assert(kPermitApplicationRouting + 4 == kFixedSize);

    size_t Size() const { return kFixedSize + VStringSize(m_DialedNumberString); }
    void Write(EntryWriter& writer) const;

    int32_t m_DialedNumberID = -1;
    int32_t m_MRDomainID = -1;
    int32_t m_ReservedByIVR = 0;
    int32_t m_PermitApplicationRouting = 0;
    std::string m_DialedNumberString;
};

// Kind 11, 8 bytes and two VStrings: @0 PeripheralMonitorID, @4 PeripheralMonitorType; @8 VStrings
// Extension, ParamString.
struct PeripheralMonitorConfigEntry {
    static constexpr int32_t kKind = kEntryPeripheralMonitor;
    static constexpr size_t kFixedSize = 8;
    static constexpr size_t kPeripheralMonitorID = 0;
    static constexpr size_t kPeripheralMonitorType = 4;
    static_assert(kPeripheralMonitorType + 4 == kFixedSize);

    size_t Size() const { return kFixedSize + VStringSize(m_Extension) + VStringSize(m_ParamString); }
    void Write(EntryWriter& writer) const;

    int32_t m_PeripheralMonitorID = -1;
    int32_t m_PeripheralMonitorType = 0;
    std::string m_Extension;
    std::string m_ParamString;
};

// Kind 12, 12 bytes and two VStrings: @0 DialedNumberPlanID, @4 DialedNumberPlanType, @8 DialedNumberID;
// @12 VStrings WildcardPattern, DialString.
struct DialedNumberPlanConfigEntry {
    static constexpr int32_t kKind = kEntryDialedNumberPlan;
    static constexpr size_t kFixedSize = 12;
    static constexpr size_t kDialedNumberPlanID = 0;
    static constexpr size_t kDialedNumberPlanType = 4;
    static constexpr size_t kDialedNumberID = 8;
    static_assert(kDialedNumberID + 4 == kFixedSize);

    size_t Size() const { return kFixedSize + VStringSize(m_WildcardPattern) + VStringSize(m_DialString); }
    void Write(EntryWriter& writer) const;

    int32_t m_DialedNumberPlanID = -1;
    int32_t m_DialedNumberPlanType = 0;
    int32_t m_DialedNumberID = -1;
    std::string m_WildcardPattern;
    std::string m_DialString;
};

// Kind 13, 128 bytes of 32-bit fields in the order of kFields (field i at offset 4 * i), then VString
// DefaultDevicePortAddress.
struct AgentDeskSettingsConfigEntry {
    static constexpr int32_t kKind = kEntryAgentDeskSettings;
    static constexpr size_t kFixedSize = 128;
    static constexpr size_t kFieldCount = 32;
    static_assert(kFieldCount * 4 == kFixedSize);
    // The fields in their order in the entry.
    static const int32_t AgentDeskSettingsConfigEntry::*const kFields[kFieldCount];

    size_t Size() const { return kFixedSize + VStringSize(m_DefaultDevicePortAddress); }
    void Write(EntryWriter& writer) const;

    int32_t m_AgentDeskSettingsID = -1;
    int32_t m_AvailAfterIncoming = 0;
    int32_t m_AvailAfterOutgoing = 0;
    int32_t m_WrapupDataIncomingMode = 0;
    int32_t m_WrapupDataOutgoingMode = 0;
    int32_t m_AutoAnswerEnabled = 0;
    int32_t m_IdleReasonRequired = 0;
    int32_t m_LogoutNonActivityTime = 0;
    int32_t m_LogoutReasonRequired = 0;
    int32_t m_SupervisorCallsAllowed = 0;
    int32_t m_OutboundAccessLocal = 0;
    int32_t m_OutboundAccessInternational = 0;
    int32_t m_OutboundAccessNational = 0;
    int32_t m_OutboundAccessPrivateNet = 0;
    int32_t m_OutboundAccessOperatorAssisted = 0;
    int32_t m_OutboundAccessPBX = 0;
    int32_t m_NonACDCallAllowed = 0;
    int32_t m_QualityRecordingRate = 0;
    int32_t m_RingNoAnswerTime = 0;
    int32_t m_AgentCanSelectGroup = 0;
    int32_t m_RemoteLoginWithoutDesktop = 0;
    int32_t m_SilentMonitorWarningMessage = 0;
    int32_t m_SilentMonitorAudibleIndication = 0;
    int32_t m_SupervisorAssistCallMethod = 0;
    int32_t m_EmergencyCallMethod = 0;
    int32_t m_AutoRecordOnEmergency = 0;
    int32_t m_RecordingMode = 0;
    int32_t m_WorkModeTimer = 0;
    int32_t m_RingNoAnswerDialedNumberID = -1;
    int32_t m_RemoteAgentType = 0;
    int32_t m_ACDSharedLineUsage = 0;
    int32_t m_PlayZipTone = 0;
    std::string m_DefaultDevicePortAddress;
};

// Kind 14, an agent team, 12 bytes: @0 AgentTeamID, @4 PriSupervisorID, @8 DialedNumberID.
struct AgentTeamConfigEntry {
    static constexpr int32_t kKind = kEntryAgentTeam;
    static constexpr size_t kFixedSize = 12;
    size_t Size() const { return kFixedSize; }
    void Write(EntryWriter& writer) const;

    int32_t m_AgentTeamID = -1;
    int32_t m_PriSupervisorID = -1;
    int32_t m_DialedNumberID = -1;
};

// Kind 15, one membership of an agent in a team, 8 bytes: @0 the agent's AgentTeamID, @4 the agent's
// SkillTargetID.
struct AgentTeamMemberConfigEntry {
    static constexpr int32_t kKind = kEntryAgentTeamMember;
    static constexpr size_t kFixedSize = 8;
    size_t Size() const { return kFixedSize; }
    void Write(EntryWriter& writer) const;

    int32_t m_AgentTeamID = -1;
    int32_t m_SkillTargetID = -1;
};

// Kind 21, one supervisor of a team, 8 bytes: @0 AgentTeamID, @4 the supervisor's skill target id.
struct AgentTeamSupervisorConfigEntry {
    static constexpr int32_t kKind = kEntryAgentTeamSupervisor;
    static constexpr size_t kFixedSize = 8;
    size_t Size() const { return kFixedSize; }
    void Write(EntryWriter& writer) const;

    int32_t m_AgentTeamID = -1;
    int32_t m_SupervisorSkillTargetID = -1;
};

// Kind 22, a media routing domain, 8 bytes: @0 MRDomainID, @4 MediaClassID.
struct MediaRoutingDomainConfigEntry {
    static constexpr int32_t kKind = kEntryMediaRoutingDomain;
    static constexpr size_t kFixedSize = 8;
    size_t Size() const { return kFixedSize; }
    void Write(EntryWriter& writer) const;

    int32_t m_MRDomainID = -1;
    int32_t m_MediaClassID = -1;
};

// Kind 23, an agent that has attributes, 8 bytes: @0 the agent's SkillTargetID, @4 HasAttributes (one
// byte), @5 three bytes padding.
struct AgentAttributeFlagConfigEntry {
    static constexpr int32_t kKind = kEntryAgentAttributeFlag;
    static constexpr size_t kFixedSize = 8;
    static constexpr size_t kSkillTargetID = 0;
    static constexpr size_t kHasAttributes = 4;  // uint8
    size_t Size() const { return kFixedSize; }
    void Write(EntryWriter& writer) const;

    int32_t m_SkillTargetID = -1;
    uint8_t m_HasAttributes = 0;
};

// Kind 24, an agent target rule, 4 bytes: @0 AgentTargetRuleID.
struct AgentTargetRuleConfigEntry {
    static constexpr int32_t kKind = kEntryAgentTargetRule;
    static constexpr size_t kFixedSize = 4;
    size_t Size() const { return kFixedSize; }
    void Write(EntryWriter& writer) const;

    int32_t m_AgentTargetRuleID = -1;
};

// Kind 25, a range of an agent target rule, 8 bytes and two VStrings: @0 AgentTargetRuleID,
// @4 AgentTargetRuleRangeID; @8 VStrings LowExtension, HighExtension.
struct AgentTargetRuleRange {
    static constexpr int32_t kKind = kEntryAgentTargetRuleRange;
    static constexpr size_t kFixedSize = 8;
    size_t Size() const { return kFixedSize + VStringSize(m_LowExtension) + VStringSize(m_HighExtension); }
    void Write(EntryWriter& writer) const;

    int32_t m_AgentTargetRuleID = -1;
    int32_t m_AgentTargetRuleRangeID = -1;
    std::string m_LowExtension;
    std::string m_HighExtension;
};

}  // namespace qtf_config
