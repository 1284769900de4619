// The CTI clients' agent and statistics requests: an agent's state, an agent's statistics, a skill group's
// statistics, and the status of a client's own session for an agent. The answers to the three questions go
// to every CTI control block that is present (the CTI server routes them by invoke id); the client status
// answer goes to the asking block. Main thread only.
//
// Answers after the CTI number (little-endian):
//  CTI_GET_AGENT_STATE_RESP (13): a 76-byte fixed part (zeros before the fields are set): invoke id,
//    peripheral id, u16 client type, u16 state in the MRD, seconds in it, agent skill target id, team id,
//    skill group skill target id, skill group number, u16 lines, u16 current line, CTI client status,
//    u16 skill-group records, u16 peripheral on line, supervisor flag, MRD id, tasks, task limit, beyond
//    limit, routable mode, availability, 0; five strings (unique instance id, extension, agent id,
//    instrument, signature cut to 63); 12 bytes per membership with statistics {key, skill target id,
//    u16 state, u16 0}; for MRD 1 with an instrument, per existing line {handle, type, call id, two
//    device id types, two device ids} (no call: -1 three times and two empty strings).
//  CTI_GET_AGENT_STATS_RESP (19): 360 bytes of 0xFF: invoke id, peripheral id, agent skill target id,
//    result, the session statistics of MRD 1 at 16 and the day's at 188 (172 bytes each); then the
//    extension, agent id and instrument.
//  CTI_GET_GROUP_STATS_RESP (21): 612 bytes of 0xFF: invoke id, peripheral id, skill group skill target
//    id, number, result, then the four statistics blocks of the skill group at 20, 108, 276 and 444.
//  CTI_SET_CLIENT_STATUS_RESP (17): invoke id, result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class Agent;
class CTICtrlBlock;
class Peripheral;

namespace cti_requests {

inline constexpr uint8_t kGetAgentStateReq = 12;
inline constexpr uint8_t kGetAgentStateResp = 13;
inline constexpr uint8_t kSetClientStatusReq = 16;
inline constexpr uint8_t kSetClientStatusResp = 17;
inline constexpr uint8_t kGetAgentStatsReq = 18;
inline constexpr uint8_t kGetAgentStatsResp = 19;
inline constexpr uint8_t kGetGroupStatsReq = 20;
inline constexpr uint8_t kGetGroupStatsResp = 21;

inline constexpr size_t kAgentStateFixedSize = 76;
inline constexpr size_t kAgentStatsFixedSize = 360;
inline constexpr size_t kGroupStatsFixedSize = 612;
inline constexpr size_t kAgentStatisticsBlock = 172;

// Result codes of the CTI answers.
inline constexpr int32_t kResultOK = 0;
inline constexpr int32_t kResultInvalidPeripheral = -2;
inline constexpr int32_t kResultInvalidAgent = -3;
inline constexpr int32_t kResultCallNotFound = -4;
inline constexpr int32_t kResultInvalidGroup = -5;

// The peripheral of a request: its id, or with -1 the only peripheral of the KQ (none when there are
// several). onlyRule false: the id alone.
Peripheral* RequestPeripheral(int32_t peripheralID, bool onlyRule = true);
// The agent of a request on the peripheral: skill target id (when not -1), agent id, extension, instrument,
// the first that finds one. `byExtension` tells whether the extension found it.
Agent* FindRequestAgent(Peripheral* peripheral, int32_t skillTargetID, const std::string& agentID,
                        const std::string& extension, const std::string& instrument,
                        bool* byExtension = nullptr);

void ProcessCTIGetAgentStateReq(CTICtrlBlock& block, const uint8_t* body, size_t length);
void ProcessCTIGetAgentStatsReq(CTICtrlBlock& block, const uint8_t* body, size_t length);
void ProcessCTIGetGroupStatsReq(CTICtrlBlock& block, const uint8_t* body, size_t length);
void ProcessCTISetClientStatusReq(CTICtrlBlock& block, const uint8_t* body, size_t length);

// CTI_GET_AGENT_STATE_RESP of the agent in the MRD to every present block, or to `only` alone when given
// (a reloading CTI server); peripheral and agent may be absent (the answer then carries the unknown values).
void ProcessCTIGetAgentStateResp(int32_t invokeID, Peripheral* peripheral, Agent* agent, int32_t mrdID,
                                 const std::string& uniqueInstanceID, CTICtrlBlock* only = nullptr);

}  // namespace cti_requests
