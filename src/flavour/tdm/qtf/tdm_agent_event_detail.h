// The agent event detail record of qvo-tdm: a short fixed record of 124 bytes (no extension, call keys,
// task, state, skill group or texts of qvo-tvl's record), into the peripheral's agent-event-detail stream
// (PD message 48) while its peripheral-data service is active, else into its history file. Main thread
// only.
//
// Layout (little-endian 32-bit words; 64-bit times high half first):
//   0 agent skill target ID | 4, 8 event date-time | 12, 16 login date-time | 20 event code | 24 reason
//   28 MRD ID | 32 duration | 36..51 four -1 | 52..59 two 0 | 60..99 ten -1
//   100..123 six empty floating strings (length 0, NUL, one padding byte: four zero bytes each)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <tuple>

#include "model/agent/seams/agent_record_streams.h"

namespace tdm_qtf {

inline constexpr size_t kAgentEventDetailSize = 124;
inline constexpr int32_t kAgentEventLogin = 1;
// Events of one MRD entry within one second lie 5 ms apart (100 ns units).
inline constexpr uint64_t kTraceTimeStep = 50'000;

struct TdmAgentEventDetail {
    int32_t agentSkillTargetID = -1;
    uint64_t eventTime = 0;
    uint64_t loginTime = 0;
    int32_t eventCode = 0;
    int32_t reasonCode = 0;
    int32_t mrdID = 1;
    int32_t duration = 0;
};

using TdmAgentEventDetailRecord = std::array<uint8_t, kAgentEventDetailSize>;
TdmAgentEventDetailRecord BuildTdmAgentEventDetail(const TdmAgentEventDetail& detail);

// An MRD entry's trace times: the current time cut to whole seconds plus one step for every trace time
// already taken in that second.
struct TraceTimeClock {
    uint64_t second = 0;
    int32_t taken = 0;
    uint64_t Next(uint64_t now);
};

// The record streams' agent records in qvo-tdm's form: the agent event detail record is the short one; the
// agent logout records stay those of the provider installed before.
class TdmAgentRecords : public PeripheralAgentRecords {
  public:
    explicit TdmAgentRecords(PeripheralAgentRecords& common) : m_Common(common) {}
    void SendAgentLogout(PeripheralBase& peripheral, Agent& agent, const AgentLogout& record) override {
        m_Common.SendAgentLogout(peripheral, agent, record);
    }
    void SendAgentEventDetail(PeripheralBase& peripheral, Agent& agent, int32_t mrdID, int32_t event,
                              int32_t reason, int32_t seconds, uint64_t loginTime) override;

  private:
    PeripheralAgentRecords& m_Common;
    // (peripheral ID, agent skill target ID, MRD ID) → the entry's trace times.
    std::map<std::tuple<int32_t, int32_t, int32_t>, TraceTimeClock> m_Clocks;
};

// Wraps the agent records installed so far (qvo-tdm, after every common install).
void InstallTdmAgentRecords();

}  // namespace tdm_qtf
