// The agent event detail record: one agent event (login, state change, task event) of one media routing
// domain entry of an agent, as the peripheral buffers it for the central controller. The record is exactly
// 25 little-endian int32 words followed by six VStrings (16-bit length, the characters, a NUL, zero bytes
// up to (length + 6) & ~3 bytes), every byte not written zero:
//   0 agent skill target ID | 1,2 event date-time high, low | 3,4 login date-time high, low | 5 event code
//   6 reason code | 7 media routing domain ID | 8 duration | 9,10 router call key day, router call ID
//   11 router call key sequence number | 12 peripheral call key | 13,14 event time high, low | 15 task index
//   16 the agent's state in the domain | 17 direction | 18 0 | 19 skill group ID
//   20 maximum task limit + further limit | 21..24 -1
//   VStrings: extension, DN, session ID, wrap-up data, "", "".
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the domain entry keeps between records: the whole second of its last event (100 ns units) and how
// many events it had in that second.
struct AgentEventDetailClock {
    uint64_t lastSecond = 0;
    int32_t counter = 0;
};

// The domain entry's 100-byte state record as the detail record takes it.
struct AgentDomainStateRecord {
    int32_t routerCallDay = -1;
    int32_t routerCallID = -1;
    int32_t routerCallKeySequence = -1;
    int32_t peripheralCallKey = -1;
    int32_t skillGroupID = 0;
    int32_t taskIndex = -1;
    std::string dn;
    std::string wrapupData;
};

struct AgentEventDetailInput {
    int32_t agentSkillTargetID = -1;
    std::string agentExtension;
    std::string sessionID;
    int32_t mrdID = 1;
    int32_t domainState = 0;
    int32_t direction = 0;
    int32_t maxTaskLimit = 0;
    int32_t furtherLimit = 0;
    AgentDomainStateRecord state;
    int32_t eventCode = 0;
    int32_t reasonCode = 0;
    int32_t duration = 0;
    uint32_t eventTimeHigh = 0, eventTimeLow = 0;
    uint32_t loginTimeHigh = 0, loginTimeLow = 0;
    // Packed DOS date-time of the interval (0: the current time).
    uint32_t intervalDateTime = 0;
};

inline constexpr size_t kAgentEventDetailFixedSize = 100;
// Events of one domain entry within one second lie this far apart (100 ns units: 5 ms).
inline constexpr uint64_t kAgentEventDetailStep = 50'000;

// The record for `input` (event date-time taken from `now` where the input says so), advancing `clock`.
std::vector<uint8_t> BuildAgentEventDetail(const AgentEventDetailInput& input, AgentEventDetailClock& clock,
                                           uint64_t now);
