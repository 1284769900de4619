// The row decoders of the central controller's agent configuration tables that are not agents
// themselves: desk settings (17), agent teams (18), team members (19), team supervisors (24), agent target
// rules (41) and their extension ranges (42). Each reads one row at the cursor, not past the end of the
// section, into its record with the section's update type (1 add, 2 delete, any other value update) and
// advances the cursor past the row; a row that does not fit (fixed part, floating string) is refused
// through the reporter and the cursor stays at the row's start. Records are plain values.
#pragma once

#include <cstdint>
#include <string>

#include "config/decoders/config_rows.h"

namespace config_rows {

inline constexpr uint16_t kTableAgentDeskSettings = 17;
inline constexpr uint16_t kTableAgentTeams = 18;
inline constexpr uint16_t kTableAgentTeamMembers = 19;
inline constexpr uint16_t kTableAgentTeamSupervisor = 24;
inline constexpr uint16_t kTableAgentTargetRule = 41;
inline constexpr uint16_t kTableAgentTargetRuleRange = 42;

#define QVO_AGENT_ROW(Record, Table)                                                             \
    static constexpr uint16_t kTable = Table;                                                    \
    static bool Read(int32_t operation, const uint8_t*& cursor, const uint8_t* end, Record& out, \
                     RowReporter& reporter);                                                     \
    int32_t UpdateType = -1;

// Table 17, 76 bytes and one string (little-endian): @0 AgentDeskSettingsID, @4 LogoutNonActivityTime,
// @8 QualityRecordingRate, @12 RingNoAnswerTime, @16 WrapupDataIncomingMode, @20 WrapupDataOutgoingMode,
// @24..39 sixteen unsigned one-byte flags (AvailAfterIncoming, AvailAfterOutgoing, AutoAnswerEnabled,
// IdleReasonRequired, LogoutReasonRequired, SupervisorCallsAllowed, the six OutboundAccess classes
// Local, International, National, PrivateNet, OperatorAssisted, PBX, NonACDCallAllowed,
// AgentCanSelectGroup, RemoteLoginWithoutDesktop, ACDSharedLineUsage), @40 SilentMonitorWarningMessage,
// @44 SilentMonitorAudibleIndication, @48 SupervisorAssistCallMethod, @52 EmergencyCallMethod,
// @56 AutoRecordOnEmergency, @60 RecordingMode, @64 WorkModeTimer, @68 RingNoAnswerDialedNumberID,
// @72 RemoteAgentType (i16), @74 PlayZipTone (i16), @76 DefaultDevicePortAddress.
struct AgentDeskSettingsConfig {
    QVO_AGENT_ROW(AgentDeskSettingsConfig, kTableAgentDeskSettings)
    int32_t AgentDeskSettingsID = -1;
    int32_t AvailAfterIncoming = 0;
    int32_t AvailAfterOutgoing = 0;
    int32_t WrapupDataIncomingMode = -1;
    int32_t WrapupDataOutgoingMode = -1;
    int32_t AutoAnswerEnabled = 0;
    int32_t IdleReasonRequired = 0;
    int32_t LogoutNonActivityTime = -1;
    int32_t LogoutReasonRequired = 0;
    int32_t SupervisorCallsAllowed = 0;
    int32_t OutboundAccessLocal = 0;
    int32_t OutboundAccessInternational = 0;
    int32_t OutboundAccessNational = 0;
    int32_t OutboundAccessPrivateNet = 0;
    int32_t OutboundAccessOperatorAssisted = 0;
    int32_t OutboundAccessPBX = 0;
    int32_t NonACDCallAllowed = 0;
    int32_t QualityRecordingRate = -1;
    int32_t RingNoAnswerTime = -1;
    int32_t AgentCanSelectGroup = 0;
    int32_t RemoteLoginWithoutDesktop = 0;
    std::string DefaultDevicePortAddress;
    int32_t SilentMonitorWarningMessage = -1;
    int32_t SilentMonitorAudibleIndication = -1;
    int32_t SupervisorAssistCallMethod = -1;
    int32_t EmergencyCallMethod = -1;
    int32_t AutoRecordOnEmergency = -1;
    int32_t RecordingMode = 0;
    int32_t WorkModeTimer = 0;
    int32_t RingNoAnswerDialedNumberID = -1;
    int32_t RemoteAgentType = -1;
    int32_t PlayZipTone = 0;
    int32_t ACDSharedLineUsage = 0;
    void ClearDefaultDevicePortAddress() { DefaultDevicePortAddress.clear(); }
};

// Table 18, 20 bytes and one string: @0 AgentTeamID, @4 PriSupervisorID, @8 DialedNumberID,
// @12 PeripheralID (u16), @14 DepartmentID, @18 two bytes not read, @20 AgentTeamName.
struct AgentTeamConfig {
    QVO_AGENT_ROW(AgentTeamConfig, kTableAgentTeams)
    int32_t PeripheralID = -1;
    int32_t AgentTeamID = -1;
    int32_t PriSupervisorID = -1;
    int32_t DialedNumberID = -1;
    int32_t DepartmentID = -1;
    std::string AgentTeamName;
    void ClearAgentTeamName() { AgentTeamName.clear(); }
};

// Tables 19 and 24, 8 bytes: @0 AgentTeamID, @4 the skill target id of the member (supervisor).
struct AgentTeamMemberConfig {
    QVO_AGENT_ROW(AgentTeamMemberConfig, kTableAgentTeamMembers)
    int32_t AgentTeamID = -1;
    int32_t SkillTargetID = -1;
};
struct AgentTeamSupervisorConfig {
    QVO_AGENT_ROW(AgentTeamSupervisorConfig, kTableAgentTeamSupervisor)
    int32_t AgentTeamID = -1;
    int32_t SkillTargetID = -1;
};

// Table 41, 8 bytes: @0 AgentTargetRuleID, @4 PeripheralID.
struct AgentTargetRuleCFGData {
    QVO_AGENT_ROW(AgentTargetRuleCFGData, kTableAgentTargetRule)
    int32_t AgentTargetRuleID = -1;
    int32_t PeripheralID = -1;
};

// Table 42, 12 bytes and two strings: @0 AgentTargetRuleRangeID, @4 AgentTargetRuleID, @8 PeripheralID,
// @12 LowExtension, then HighExtension.
struct AgentTargetRuleRangeCFGData {
    QVO_AGENT_ROW(AgentTargetRuleRangeCFGData, kTableAgentTargetRuleRange)
    int32_t PeripheralID = -1;
    int32_t AgentTargetRuleID = -1;
    int32_t AgentTargetRuleRangeID = -1;
    std::string LowExtension;
    std::string HighExtension;
};

#undef QVO_AGENT_ROW

}  // namespace config_rows
