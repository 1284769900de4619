/*
 * Turns filled entry structs into the bytes of the QTF configuration message. Each Write puts the
 * fixed fields at their offsets, then appends the strings, and for agents and services a trailing
 * list; Size gives the bytes these parts take, so the space can be reserved first. The two must
 * change together, or the written end no longer meets the reserved end. Strings and list items are
 * put without an offset, so their order is part of the layout. ServiceLevelInForce picks a value
 * for the caller to store in a service entry before it is written.
 */
#include "config/qtf_config/qtf_config_entries.h"

namespace qtf_config {

namespace {

// Sizes the strings one by one because each VString is rounded separately; rounding the sum of
// their lengths could give a smaller result.
size_t VStringsSize(std::initializer_list<const std::string*> texts) {
    size_t size = 0;
    for (const std::string* text : texts) size += VStringSize(*text);
    return size;
}

}  // namespace

// Three skill groups, for example, add 12 bytes to the 36 fixed bytes and the nine strings.
size_t AgentSkillGroupMemberEntry::Size() const {
    return kFixedSize +
           VStringsSize({&m_ConfigParam, &m_Password, &m_PeripheralNumber, &m_EnterpriseName, &m_FirstName,
                         &m_LastName, &m_LoginName, &m_Description, &m_Enc2Password}) +
           4 * m_SkillGroupSkillTargetIDs.size();
}

void AgentSkillGroupMemberEntry::Write(EntryWriter& writer) const {
    writer.PutI32(kSkillTargetID, m_SkillTargetID);
    writer.PutI32(kAgentDeskSettingsID, m_AgentDeskSettingsID);
    // Taken from the list itself, so the count always matches the IDs written at the end; an agent
    // without skill groups sends 0 and no IDs.
    writer.PutI32(kNumSkillGroups, static_cast<int32_t>(m_SkillGroupSkillTargetIDs.size()));
    writer.PutI32(kTempAgent, m_TempAgent);
    writer.PutI32(kSupervisor, m_Supervisor);
    writer.PutI32(kLoginDisabled, m_LoginDisabled);
    writer.PutI32(kUserDeletable, m_UserDeletable);
    // This field and the next share one four-byte slot, at 28 and 30. A 32-bit put here would run
    // into the verification status.
    writer.PutI16(kSSOEnabled, m_SSOEnabled);
    writer.PutI16(kVerificationStatus, m_VerificationStatus);
    writer.PutI32(kDefaultSkillGroupSkillTargetID, m_DefaultSkillGroupSkillTargetID);
    // The same nine strings as in Size, in layout order. The list holds pointers, so no string,
    // passwords included, is copied for the loop.
    for (const std::string* text :
         {&m_ConfigParam, &m_Password, &m_PeripheralNumber, &m_EnterpriseName, &m_FirstName, &m_LastName,
          &m_LoginName, &m_Description, &m_Enc2Password}) {
        writer.PutVString(*text);
    }
    // The IDs come after strings of varying length and so have no fixed offset; writing them
    // earlier would shift every string.
    for (int32_t id : m_SkillGroupSkillTargetIDs) writer.PutTrailingI32(id);
}

void TrunkEntry::Write(EntryWriter& writer) const {
    writer.PutI32(kTrunkID, m_TrunkID);
    writer.PutI32(kPeripheralNumber, m_PeripheralNumber);
    writer.PutI32(kTrunkGroupPeripheralNumber, m_TrunkGroupPeripheralNumber);
}

size_t SkillGroupConfigEntry::Size() const {
    return kFixedSize +
           VStringsSize({&m_Extension, &m_ConfigParam, &m_EnterpriseName, &m_Description, &m_PeripheralName});
}

void SkillGroupConfigEntry::Write(EntryWriter& writer) const {
    writer.PutI32(kSkillTargetID, m_SkillTargetID);
    writer.PutI32(kPeripheralNumber, m_PeripheralNumber);
    writer.PutI32(kAvailableHoldoffDelay, m_AvailableHoldoffDelay);
    // Priority fills bytes 12 and 13 and the next field starts at 16. Bytes 14 and 15 are not
    // written here, so their zeros must already be in the reserved space.
    writer.PutI16(kPriority, m_Priority);
    writer.PutI32(kMRDomainID, m_MRDomainID);
    writer.PutI32(kIsIPTA, m_IsIPTA);
    writer.PutI32(kIsDefaultEntry, m_IsDefaultEntry);
    writer.PutI32(kUserDeletable, m_UserDeletable);
    for (const std::string* text :
         {&m_Extension, &m_ConfigParam, &m_EnterpriseName, &m_Description, &m_PeripheralName}) {
        writer.PutVString(*text);
    }
}

// Two members add 16 bytes to the 32 fixed bytes and the five strings.
size_t ServiceMemberEntry::Size() const {
    return kFixedSize +
           VStringsSize(
               {&m_Extension, &m_ConfigParam, &m_EnterpriseName, &m_Description, &m_PeripheralName}) +
           kMemberSize * m_Members.size();
}

void ServiceMemberEntry::Write(EntryWriter& writer) const {
    writer.PutI32(kSkillTargetID, m_SkillTargetID);
    writer.PutI32(kPeripheralNumber, m_PeripheralNumber);
    // The threshold and the type are sent as stored: the fallback of ServiceLevelInForce has to be
    // applied before Write.
    writer.PutI32(kServiceLevelThreshold, m_ServiceLevelThreshold);
    writer.PutI32(kServiceLevelType, m_ServiceLevelType);
    writer.PutI32(kPeripheralServiceLevelType, m_PeripheralServiceLevelType);
    writer.PutI32(kNumMembers, static_cast<int32_t>(m_Members.size()));
    writer.PutI32(kMRDomainID, m_MRDomainID);
    writer.PutI32(kUserDeletable, m_UserDeletable);
    for (const std::string* text :
         {&m_Extension, &m_ConfigParam, &m_EnterpriseName, &m_Description, &m_PeripheralName}) {
        writer.PutVString(*text);
    }
    // Two four-byte puts per member make up the kMemberSize of 8 that Size counts; a further
    // member field needs both changed.
    for (const ServiceMemberItem& member : m_Members) {
        writer.PutTrailingI32(member.m_SkillGroupSkillTargetID);
        writer.PutTrailingI32(member.m_Priority);
    }
}

// For a threshold, where unset is -1: service -1, object -1 and domain 20 give 20, while a service
// value of 0 is returned at once because 0 counts as set there.
int32_t ServiceLevelInForce(int32_t serviceValue, int32_t unset, const int32_t* serviceLevelObjectValue,
                            const int32_t* domainValue) {
    if (serviceValue != unset) return serviceValue;
    if (serviceLevelObjectValue != nullptr && *serviceLevelObjectValue != unset)
        return *serviceLevelObjectValue;
    // The domain value is not compared with unset, so a -1 held there is returned as it is; a
    // missing domain gives 0.
    return domainValue != nullptr ? *domainValue : 0;
}

void PeripheralTargetConfigEntry::Write(EntryWriter& writer) const {
    // Each 32-bit put names its own offset, so these lines may stand in any order; the offsets
    // alone fix the layout.
    writer.PutI32(kRouteID, m_RouteID);
    writer.PutI32(kServicePeripheralNumber, m_ServicePeripheralNumber);
    writer.PutI32(kSkillTargetType, m_SkillTargetType);
    writer.PutI32(kTrunkGroupPeripheralNumber, m_TrunkGroupPeripheralNumber);
    writer.PutI32(kDelayBeforeQueue, m_DelayBeforeQueue);
    writer.PutI32(kPeripheralTargetID, m_PeripheralTargetID);
    writer.PutI32(kNetworkTrunkGroupID, m_NetworkTrunkGroupID);
    writer.PutVString(m_DNIS);
}

void TrunkGroupConfigEntry::Write(EntryWriter& writer) const {
    writer.PutI32(kTrunkGroupID, m_TrunkGroupID);
    writer.PutI32(kPeripheralNumber, m_PeripheralNumber);
    writer.PutI32(kNumTrunksConfigured, m_NumTrunksConfigured);
    writer.PutI32(kNetworkTrunkGroupID, m_NetworkTrunkGroupID);
    // Swapping these two strings would compile and keep the same size, yet the receiver would read
    // each in the other's place.
    writer.PutVString(m_Extension);
    writer.PutVString(m_ConfigParam);
}

void DialedNumberConfigEntry::Write(EntryWriter& writer) const {
    writer.PutI32(kDialedNumberID, m_DialedNumberID);
    writer.PutI32(kMRDomainID, m_MRDomainID);
    writer.PutI32(kReservedByIVR, m_ReservedByIVR);
    writer.PutI32(kPermitApplicationRouting, m_PermitApplicationRouting);
    writer.PutVString(m_DialedNumberString);
}

void PeripheralMonitorConfigEntry::Write(EntryWriter& writer) const {
    writer.PutI32(kPeripheralMonitorID, m_PeripheralMonitorID);
    writer.PutI32(kPeripheralMonitorType, m_PeripheralMonitorType);
    writer.PutVString(m_Extension);
    writer.PutVString(m_ParamString);
}

void DialedNumberPlanConfigEntry::Write(EntryWriter& writer) const {
    writer.PutI32(kDialedNumberPlanID, m_DialedNumberPlanID);
    writer.PutI32(kDialedNumberPlanType, m_DialedNumberPlanType);
    writer.PutI32(kDialedNumberID, m_DialedNumberID);
    writer.PutVString(m_WildcardPattern);
    writer.PutVString(m_DialString);
}

using Desk = AgentDeskSettingsConfigEntry;
// The position in this table decides the offset: m_AutoAnswerEnabled, at index 5, lands at byte
// 20. All fields have the same type, so the compiler cannot notice a swap, and a dropped row would
// leave a null member pointer at the end for Write to follow.
const int32_t Desk::*const Desk::kFields[Desk::kFieldCount] = {
    &Desk::m_AgentDeskSettingsID,
    &Desk::m_AvailAfterIncoming,
    &Desk::m_AvailAfterOutgoing,
    &Desk::m_WrapupDataIncomingMode,
    &Desk::m_WrapupDataOutgoingMode,
    &Desk::m_AutoAnswerEnabled,
    &Desk::m_IdleReasonRequired,
    &Desk::m_LogoutNonActivityTime,
    &Desk::m_LogoutReasonRequired,
    &Desk::m_SupervisorCallsAllowed,
    &Desk::m_OutboundAccessLocal,
    &Desk::m_OutboundAccessInternational,
    &Desk::m_OutboundAccessNational,
    &Desk::m_OutboundAccessPrivateNet,
    &Desk::m_OutboundAccessOperatorAssisted,
    &Desk::m_OutboundAccessPBX,
    &Desk::m_NonACDCallAllowed,
    &Desk::m_QualityRecordingRate,
    &Desk::m_RingNoAnswerTime,
    &Desk::m_AgentCanSelectGroup,
    &Desk::m_RemoteLoginWithoutDesktop,
    &Desk::m_SilentMonitorWarningMessage,
    &Desk::m_SilentMonitorAudibleIndication,
    &Desk::m_SupervisorAssistCallMethod,
    &Desk::m_EmergencyCallMethod,
    &Desk::m_AutoRecordOnEmergency,
    &Desk::m_RecordingMode,
    &Desk::m_WorkModeTimer,
    &Desk::m_RingNoAnswerDialedNumberID,
    &Desk::m_RemoteAgentType,
    &Desk::m_ACDSharedLineUsage,
    &Desk::m_PlayZipTone,
};

void AgentDeskSettingsConfigEntry::Write(EntryWriter& writer) const {
    // The last index, 31, writes at byte 124 and so completes the 128 fixed bytes.
    for (size_t i = 0; i < kFieldCount; ++i) writer.PutI32(4 * i, this->*kFields[i]);
    writer.PutVString(m_DefaultDevicePortAddress);
}

// The offsets are literals here, so the last one plus 4 has to equal kFixedSize by hand: 8 + 4 =
// 12.
void AgentTeamConfigEntry::Write(EntryWriter& writer) const {
    writer.PutI32(0, m_AgentTeamID);
    writer.PutI32(4, m_PriSupervisorID);
    writer.PutI32(8, m_DialedNumberID);
}

void AgentTeamMemberConfigEntry::Write(EntryWriter& writer) const {
    writer.PutI32(0, m_AgentTeamID);
    writer.PutI32(4, m_SkillTargetID);
}

void AgentTeamSupervisorConfigEntry::Write(EntryWriter& writer) const {
    writer.PutI32(0, m_AgentTeamID);
    writer.PutI32(4, m_SupervisorSkillTargetID);
}

void MediaRoutingDomainConfigEntry::Write(EntryWriter& writer) const {
    writer.PutI32(0, m_MRDomainID);
    writer.PutI32(4, m_MediaClassID);
}

void AgentAttributeFlagConfigEntry::Write(EntryWriter& writer) const {
    writer.PutI32(kSkillTargetID, m_SkillTargetID);
    // One byte only; bytes 5 to 7 still count in Size and are left as reserved.
    writer.PutU8(kHasAttributes, m_HasAttributes);
}

void AgentTargetRuleConfigEntry::Write(EntryWriter& writer) const {
    writer.PutI32(0, m_AgentTargetRuleID);
}

void AgentTargetRuleRange::Write(EntryWriter& writer) const {
    writer.PutI32(0, m_AgentTargetRuleID);
    writer.PutI32(4, m_AgentTargetRuleRangeID);
    // The two ends of the range are told apart by order alone, so the low extension has to be
    // written first.
    writer.PutVString(m_LowExtension);
    writer.PutVString(m_HighExtension);
}

}  // namespace qtf_config
