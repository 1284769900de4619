// The record streams as the models reach them: the TCD stream of a finished call, the agent logout and
// agent event detail records of an agent's media routing domain entry, the agent skill-group logout
// records and the agent state trace records; and the flushes of the stream timers (kinds 8 and 13 to 16).
// Each record is laid out here and appended to its stream (record_streams.h). Main input thread only.
//
// Agent logout record, 32 fixed bytes then two floating strings (u16 length, the characters, NUL, zero
// bytes up to (length + 6) & ~3): @0 agent skill target id, @4/@8 logout time high/low (100 ns units), @12
// login seconds, @16 reason code, @20 network target id, @24 MRD id, @28 u16 phone type, @30 u16 0, then
// the agent's extension and remote phone number.
//
// Agent state trace record, 56 bytes of 32-bit words: agent skill target id, skill-group skill target id
// (-1 unknown), state time high, low, event, reason, WZU agent state, KWV call key, peripheral call key,
// direction, MRD id, router call key day, router call key, router call key sequence number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/agent/seams/agent_record_streams.h"

class Peripheral;
struct AgentStateTraceRecord;

namespace record_streams {

inline constexpr int32_t kAgentLogoutFixedSize = 32;
inline constexpr int32_t kAgentStateTraceSize = 56;

// The bytes of a floating string of `text`.
int32_t FloatingStringSize(const std::string& text);
// Writes the floating string at `at` → the bytes written (0: refused, the text is longer than 65535).
int32_t WriteFloatingString(uint8_t* at, const std::string& text);

// The agent logout record's length, and its writer → the bytes written.
int32_t AgentLogoutSize(const std::string& extension, const std::string& remoteNumber);
int32_t WriteAgentLogout(uint8_t* at, const PeripheralAgentRecords::AgentLogout& record,
                         const std::string& extension, const std::string& remoteNumber);

// The 56-byte state trace record.
struct AgentStateTraceFields {
    int32_t agentSkillTargetID = -1;
    int32_t skillGroupSkillTargetID = -1;
    uint64_t dateTime = 0;
    int32_t event = 0;
    int32_t reason = 0;
    int32_t wzuState = 0;
    int32_t kwvCallKey = -1;
    int32_t peripheralCallKey = -1;
    int32_t direction = 0;
    int32_t mrdID = 1;
    int32_t routerCallKeyDay = -1;
    int32_t routerCallKey = -1;
    int32_t routerCallKeySequence = -1;
};
void WriteAgentStateTrace(uint8_t* at, const AgentStateTraceFields& fields);

// Every record stream of the peripheral flushed after its pending agent-state message is sent (before
// the state goes to the partner, when the PD service starts or stops).
void FlushAllRecords(Peripheral& peripheral);

}  // namespace record_streams

// Installs the providers of TCDStream, AgentSGLogoutStream, AgentStateTraceRecords, PeripheralAgentRecords
// and DummyTerminationRecords, and the handlers of the five stream timers.
void InstallRecordStreams();
