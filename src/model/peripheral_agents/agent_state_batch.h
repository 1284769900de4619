// The QTF's agent state batches (UPDATE_AGENT_STATE_TABLE, type 4, and UPDATE_AGENT_DEVICE_DATA_TABLE,
// type 31) as bounded readers, and the seams the batch application reports through: the agent state trace
// records of the reporting subsystem and the voice MRD's availability operations.
//
// Bodies after the peripheral id, little-endian: int32 record count, then the records. Floating strings:
// 16-bit length, the characters, a NUL, zeros, the whole (length + 6) rounded down to a multiple of 4.
// Agent state record: @0 skill-group number (-1 the agent as a whole), @4 state, @8 duration, @12 current
// line (-1 keep), @16 number of line records, @20 reason, @24 network target id, @28 peripheral number,
// then extension ("-1" no change), then the line records (20 bytes: handle, type, state, duration, skill
// group). Agent device record: @0 one byte not read, @1 extension, instrument name, peripheral number,
// terminal name. A reader never reads past the end: a record that does not fit whole ends the batch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "controller/seams/installed.h"

class Agent;
class AgentSkillGroup;
class MRDListEntry;
class PeripheralBase;

namespace agent_batch {

inline constexpr size_t kLineRecordSize = 20;
inline constexpr size_t kStateFixedSize = 28;

struct AgentStateRecord {
    int32_t skillGroupNumber = -1;
    int32_t state = 0;
    int32_t duration = 0;
    int32_t currentLine = -1;
    int32_t numLines = 0;
    int32_t reason = 0;
    int32_t networkTargetID = -1;
    std::string peripheralNumber;
    std::string extension;
    // numLines x five values (handle, line type, line state, duration, skill-group number).
    std::vector<int32_t> lines;
};

struct AgentDeviceRecord {
    std::string extension;
    std::string instrument;
    std::string peripheralNumber;
    std::string terminalName;
};

// Reads one batch: the count first, then the records in order.
class BatchReader {
  public:
    BatchReader(const uint8_t* data, size_t length) : m_Data(data), m_Length(data != nullptr ? length : 0) {}
    // The record count → false when the body holds no count or the count is negative.
    bool ReadCount(int32_t* count);
    // The next record → false when it does not fit whole in what is left (nothing consumed).
    bool Next(AgentStateRecord* record);
    bool Next(AgentDeviceRecord* record);
    size_t Offset() const { return m_Offset; }

  private:
    bool Word(size_t at, int32_t* value) const;
    bool String(size_t* at, std::string* text) const;

    const uint8_t* m_Data;
    size_t m_Length;
    size_t m_Offset = 0;
};

// State code → the WZU agent state: LOGIN 1, LOGOUT 0, 2 to 14 kept, any other code 9.
int32_t WZUState(int32_t state);
// State code → the agent state trace event code: 2 to 8 kept, LOGIN 1, LOGOUT 0, HOLD 10, any other 14.
int32_t TraceEventCode(int32_t state);
// The state's abbreviation in the summary line ("???" for an unknown code).
const char* StateAbbreviation(int32_t state);

// The record's lines applied to the agent's instrument (none without lines or instrument), traced with the
// agent changes under trace-mask bit 0x2.
void UpdateInstruments(int32_t peripheralID, Agent& agent, const AgentStateRecord& record);

}  // namespace agent_batch

// One agent state trace record of the reporting subsystem: skill-group number, event code, reason, state,
// direction, MRD id and the call keys (-1 when none).
struct AgentStateTraceRecord {
    int32_t skillGroupNumber = -1;
    int32_t eventCode = 0;
    int32_t reason = 0;
    int32_t state = 0;
    int32_t direction = 0;
    int32_t mrdID = 1;
    int32_t lineRouterCallKey = -1;
    int32_t callID = -1;
    int32_t routerCallKeyDay = -1;
    int32_t routerCallKey = -1;
    int32_t routerCallKeySequence = -1;
};

// The peripheral's agent state trace records (the reporting subsystem's buffer and its flush).
class AgentStateTraceRecords {
  public:
    virtual ~AgentStateTraceRecords() = default;
    virtual void SendAgentStateTrace(PeripheralBase& /*peripheral*/, Agent& /*agent*/,
                                     const AgentStateTraceRecord& /*record*/) {}
};

// The programs install the reporting's agent state trace stream
// (reporting/streams/record_stream_providers.h); the default drops the record (tests install doubles).
QVO_SEAM(AgentStateTraceRecords)

// The voice MRD's availability operations as an agent state update moves it: the task counts, the
// routable mode, the task limit, the temporary not routable status and the interrupt advisories. The
// default sets the entry's own fields and sends no advisory.
class VoiceMRDAvailability {
  public:
    virtual ~VoiceMRDAvailability() = default;
    virtual void SetVoiceMRDTaskCounts(Agent& agent, MRDListEntry& entry, AgentSkillGroup* membership,
                                       int32_t pending, int32_t inProgress);
    virtual void SetAgentRoutableInMRD(Agent& agent, MRDListEntry& entry, int32_t routable);
    virtual void SetAgentMaxTaskLimitInMRD(Agent& agent, MRDListEntry& entry, int32_t limit);
    virtual void SetAgentTempNotRoutableInMRD(Agent& agent, MRDListEntry& entry, bool on);
    virtual void HandleAgentInterruptIfNeeded(Agent& /*agent*/, MRDListEntry& /*entry*/) {}
    virtual void HandleAgentInterruptDoneIfNeeded(Agent& /*agent*/, MRDListEntry& /*entry*/) {}
    virtual void SendCallProgressIfNeeded(Agent& /*agent*/, AgentSkillGroup* /*membership*/) {}
    // The completion of an agent's record with skill-group priorities, voice state unchanged: the call
    // progress is only cleared and the completion writes the MRD task record. The default only clears.
    virtual void CompleteUnchangedVoiceTaskCounts(Agent& agent, MRDListEntry& entry,
                                                  AgentSkillGroup* membership);
};

// The programs install the media routing domains' availability operations (model/multichannel) as the
// provider; the default only sets the entry's fields (tests install doubles).
QVO_SEAM(VoiceMRDAvailability)

// The voice MRD's task counts after one agent state update. A changed state counts one task in progress to
// `counted` in the busy states (talking, work, busy other, reserved, hold) and interrupts the agent's other
// MRDs where needed; any other state counts none and ends the interruption. An unchanged state sends the
// call progress of `membership` instead.
void ApplyVoiceTaskCounts(Agent& agent, MRDListEntry& voice, AgentSkillGroup* counted,
                          AgentSkillGroup* membership, bool changed);

// KVQ message types of a media login: the request and its answer.
inline constexpr int32_t kKVQMediaLoginReq = 49;
inline constexpr int32_t kKVQMediaLoginResp = 50;

// What the answer to a KVQ media login request repeats of it.
struct MediaLoginRequestRef {
    int32_t invokeID = 0;
    int32_t clientInvokeID = 0;
    int32_t agentSkillTargetID = -1;
    std::string uniqueInstanceID;
};

// The answer to a KVQ media login request that a login limit refuses (KVQ media login response with that
// error code on the KVQ channel). The default is that answer (KVQMediaLoginRespMsg through SendKVQMsg).
class MediaLoginRefusal {
  public:
    virtual ~MediaLoginRefusal() = default;
    virtual void AnswerMediaLogin(PeripheralBase& peripheral, const MediaLoginRequestRef& request,
                                  int32_t errorCode);
};

// Its default is the real answer: the programs install nothing in its place (tests install doubles).
QVO_SEAM(MediaLoginRefusal)

// The KVQ media login response to a request, with `errorCode` as its status, sent to the CTI servers.
void AnswerKVQMediaLogin(const MediaLoginRequestRef& request, int32_t errorCode);

// The media login of an admitted KVQ request (the multichannel session handling: the request's checks,
// the MRD entry's login, an attribute login parked for the central controller) → the status for the KVQ
// layer (0 done, -1 answered later, other values refusals); the default handles nothing and answers -2.
class KVQMediaLogins {
  public:
    static constexpr int32_t kNotHandled = -2;
    virtual ~KVQMediaLogins() = default;
    virtual int32_t ProcessKVQMediaLoginReq(PeripheralBase& /*peripheral*/, Agent* /*agent*/,
                                            const uint8_t* /*image*/, size_t /*length*/) {
        return kNotHandled;
    }
};

// The programs install the multichannel agent logins (model/multichannel) as the provider; the default
// handles nothing and answers -2 (tests install doubles).
QVO_SEAM(KVQMediaLogins)

// The answer to a CTI client's set-agent-state request that a login limit refuses: a CSTA universal failure
// confirmation with that error for the peripheral and the request's invoke id, on the CTI CSTA path.
class SetAgentStateRefusal {
  public:
    virtual ~SetAgentStateRefusal() = default;
    virtual void AnswerSetAgentState(PeripheralBase& /*peripheral*/, int32_t /*invokeID*/,
                                     int32_t /*error*/) {}
};

// The programs install the third-party invocation map's refusal as the provider (InstallTPServices): the
// failure goes the road of a QTF's confirmation; the default answers nothing (tests install doubles).
QVO_SEAM(SetAgentStateRefusal)

// The texts of the login-limit events in the process's message table (once).
void AddAgentLimitEventTexts();
// The text of the event of a real-time skill-group record that names no skill group (once).
void AddRTAgentGroupEventTexts();
