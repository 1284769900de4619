// The records of the CTI configuration download, one encoder per configuration table, each built from the
// model object as it stands now. Every record is little-endian, integers 32-bit unless a layout says u16,
// texts as floating strings (u16 length, the characters, a NUL, zeros to (length + 6) rounded down to a
// multiple of 4); reserved fields are zero. Main thread only (the encoders read the model).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Agent;
class AgentDeskSettings;
class AgentGroupPerform;
class AgentTeam;
class CallType;
class DeviceTarget;
class DialedNumber;
class ExpandedCallVariable;
class MediaRoutingDomain;
class Peripheral;
class PeripheralBase;
class QVOCtrlBlock;
class ServicePerform;
class TerminalAddress;

namespace cti_config_records {

// Table numbers of the CTI_CONFIGURE_REQ header.
inline constexpr int32_t kTableEnd = 0;
inline constexpr int32_t kTableAgentTeam = 1;
inline constexpr int32_t kTableAgentTeamMember = 2;
inline constexpr int32_t kTableExpandedCallVariable = 3;
inline constexpr int32_t kTableAgentTeamSupervisor = 4;
inline constexpr int32_t kTableAgent = 5;
inline constexpr int32_t kTableSkillGroup = 6;
inline constexpr int32_t kTableService = 7;
inline constexpr int32_t kTableDevice = 8;
inline constexpr int32_t kTableCallType = 9;
inline constexpr int32_t kTableConfigKeys = 10;
inline constexpr int32_t kTablePeripheral = 11;
inline constexpr int32_t kTableAgentDeskSettings = 12;
inline constexpr int32_t kTableMRD = 13;
inline constexpr int32_t kTableTerminal = 14;

// Offset of the password in an agent record: after the 48-byte fixed part and the configuration parameter.
inline constexpr size_t kAgentFixedPart = 48;

// 16 bytes: peripheral id, client type, desk settings id, multiline agent control.
std::vector<uint8_t> PeripheralRecord(const PeripheralBase& peripheral);
// Peripheral id, team id, primary supervisor, dialed number id, department, the team name.
std::vector<uint8_t> AgentTeamRecord(int32_t peripheralID, const AgentTeam& team);
// The agent's team id, its skill target id, its peripheral number.
std::vector<uint8_t> AgentTeamMemberRecord(const Agent& agent);
// The team id, the supervisor's skill target id, the supervisor agent's peripheral number.
std::vector<uint8_t> AgentTeamSupervisorRecord(int32_t teamID, int32_t supervisorID, const Agent& supervisor);
std::vector<uint8_t> ExpandedCallVariableRecord(const ExpandedCallVariable& variable);
// AgentMRDInfo_t: the fixed part, nine texts, the skill-group ids, the MRD entries (MRD id, u16 state, u16
// 0) and the agent services (u16 low bits, u16 0). The skill-group and MRD lists follow the agent's
// configured memberships in the MRDs of the controller's MRD table (`mrdIDs`, with 1 among them).
std::vector<uint8_t> AgentRecord(Peripheral& peripheral, const Agent& agent,
                                 const std::vector<int32_t>& mrdIDs);
std::vector<uint8_t> SkillGroupRecord(QVOCtrlBlock& block, int32_t peripheralID,
                                      const AgentGroupPerform& group);
std::vector<uint8_t> ServiceRecord(Peripheral& peripheral, const ServicePerform& service);
// A device target (kind 4, the dialed number its configuration parameter names after /DN or -DN) and a
// dialed number (kind 5) of the device section.
std::vector<uint8_t> DeviceTargetRecord(const DeviceTarget& target);
std::vector<uint8_t> DialedNumberRecord(int32_t peripheralID, const DialedNumber& number);
std::vector<uint8_t> CallTypeRecord(const CallType& callType);
std::vector<uint8_t> AgentDeskSettingsRecord(const AgentDeskSettings& settings);
std::vector<uint8_t> MRDRecord(const MediaRoutingDomain& domain);
std::vector<uint8_t> TerminalRecord(int32_t peripheralID, const TerminalAddress& terminal);
// 64 bytes: eight float64 copies of the configuration sequence number.
std::vector<uint8_t> ConfigKeysRecord(double sequenceNumber);

// The agent record as the traces and dumps print it; the password shows as "********" (an empty one as
// ""). A record that does not read whole gives "AgentMRDInfo_t: unreadable record (<reason>)".
std::string DescribeAgentRecord(const uint8_t* record, const uint8_t* end);

}  // namespace cti_config_records
