// The peripheral's record streams that an agent's MRD entries report into: the agent logout records and
// the agent event detail records. Provided by the reporting subsystem's record streams.
// Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class Agent;
class PeripheralBase;

class PeripheralAgentRecords {
  public:
    // One agent logout record: the agent's skill target id, the logout time, the login duration in seconds,
    // the reason code, the network target id, the MRD id and the phone type.
    struct AgentLogout {
        int32_t agentSkillTargetID = -1;
        uint64_t logoutTime = 0;
        int32_t loginDuration = 0;
        int32_t reasonCode = 0;
        int32_t networkTargetID = -1;
        int32_t mrdID = 0;
        int32_t phoneType = 0;
    };
    virtual ~PeripheralAgentRecords() = default;
    virtual void SendAgentLogout(PeripheralBase& /*peripheral*/, Agent& /*agent*/,
                                 const AgentLogout& /*record*/) {}
    // One agent event detail record (event 1 login, 2 logout, 3 not ready) with the entry's event context.
    virtual void SendAgentEventDetail(PeripheralBase& /*peripheral*/, Agent& /*agent*/, int32_t /*mrdID*/,
                                      int32_t /*event*/, int32_t /*reason*/, int32_t /*seconds*/,
                                      uint64_t /*startTime*/) {}
};

// The programs install the reporting's record streams (reporting/streams/record_stream_providers.h); the
// default sends no record (tests install doubles).
QVO_SEAM(PeripheralAgentRecords)
