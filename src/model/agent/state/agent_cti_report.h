// What an agent reports outward: the CTI agent event and the agent-removed indication to the CTI server
// clients, the interrupt advisories to the multichannel applications, and the WZU and direction queries
// of the reporting code. Main thread only; a buffered CTI agent event is appended to its CTI control
// block's agent-event buffer under the block's lock.
//
// CTI agent event record (class 17, type 14; body: CTI number, record count, records), little-endian:
// @0 peripheral id (4), @4 client type (2), @6 requested state (2), @8 MRD state (2), @10 reason (2),
// @12 duration argument (4), @16 seconds in the MRD state (4), @20 agent skill target id, @24 team id,
// @28 skill-group skill target id (-1 none), @32 skill-group peripheral number (-1 none), @36 lines used
// (2), @38 current line (2), @40 CTI client status, @44 MRD id, @48 tasks (in progress plus pending),
// @52 maximum task limit, @56 beyond-limit allowance, @60 MRD mode, @64 availability status, @68
// direction, @72 six floating strings (16-bit length, the characters, a NUL, zeros to a multiple of 4):
// extension, agent peripheral number, instrument name, CTI signature, terminal name, CTI unique
// instance id.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "controller/seams/installed.h"

class Agent;
class AgentSkillGroup;
class Call;
class MRDListEntry;
class PeripheralBase;

// The agent-event buffers of the CTI control blocks (provided by the CTI clients' code).
class CTIAgentEventBuffer {
  public:
    virtual ~CTIAgentEventBuffer() = default;
    // Appends one record to the buffer of the block with that CTI number under the block's lock (the block
    // opens the message and starts its flush timer when it has none) → false when it could not.
    virtual bool AppendAgentEventRecord(int32_t /*ctiNumber*/, const std::vector<uint8_t>& /*record*/) {
        return false;
    }
};

QVO_SEAM(CTIAgentEventBuffer)

// The agent-status notification the peripheral sends its QTF (class 6, type 93, private-data code 29
// with a CTI client, else 21, carrying the agent's skill target id).
class AgentQTFStatus {
  public:
    virtual ~AgentQTFStatus() = default;
    virtual void SendAgentStatus(PeripheralBase& /*peripheral*/, Agent& /*agent*/, int32_t /*code*/) {}
};

// The programs install the peripheral's QTF notification as the provider (InstallPeripheralAgents); tests
// install doubles. Its callers in the running node, a CTI client's set-client-status request and the
// re-sending of every agent's status to the QTF, come with the CTI clients' agent requests.
QVO_SEAM(AgentQTFStatus)

// The CTI client history of a call as a changed CTI client status reaches the calls on the agent's lines.
// Provided by the call model's calls (call_agents::InstallAgentCalls).
class AgentCallCTIHistory {
  public:
    virtual ~AgentCallCTIHistory() = default;
    // Adds a CTI client signature to the call's CTI client history → true when it was not there yet.
    virtual bool AddCTIClientHistory(Call& /*call*/, const std::string& /*signature*/) { return false; }
    // Sends the call's CTI call data update event.
    virtual void SendCTICallDataUpdateEvent(Call& /*call*/) {}
};

// The programs install the call model's provider with the agent calls (call_agents::InstallAgentCalls);
// tests install doubles.
QVO_SEAM(AgentCallCTIHistory)

// The flavour's own form of a CTI client's status for the agent's voice MRD, run in place of the common
// form when it takes the status. The default takes none: qvo-tvl keeps the common form; qvo-tdm installs
// its own (flavour/tdm/agent).
class AgentCTIStatusForm {
  public:
    virtual ~AgentCTIStatusForm() = default;
    // → true when taken; *changed then tells whether the status or the signature changed.
    virtual bool SetCTIStatus(Agent& /*agent*/, int32_t /*status*/, const char* /*signature*/,
                              bool /*requestFlag*/, bool* /*changed*/) {
        return false;
    }
};

QVO_SEAM(AgentCTIStatusForm)

namespace agent_cti {

// A CTI client's set-client-status request. Voice (MRD 1): status, signature and unique instance id are
// taken (a null text counts as empty); a changed signature or id is added to the CTI client history of
// the calls on the agent's lines (each call that took it sends a call data update); any change is
// reported as a CTI agent event; with notify the QTF hears of it. Another MRD with status 0: the
// peripheral makes its memberships WORK_NOT_READY (AgentStateSync). → true when anything changed.
bool SetCTIClientStatus(Agent& agent, int32_t status, const char* signature, const char* uniqueInstanceID,
                        int32_t mrdID, bool notify);
// The agent's CTI signature (not empty) joins the CTI client history of the call of each of its lines; a
// call that takes it sends its CTI call data update event.
void AddSignatureToLineCalls(Agent& agent);
// The agent-status notification for IP peripherals (client types 30, 51, 52, 54) while the voice MRD is
// logged in and the agent has a skill target id.
void NotifyQTFAboutAgentStatus(Agent& agent);

inline constexpr uint8_t kCTIClass = 17;
inline constexpr uint8_t kAgentEventType = 14;
inline constexpr uint8_t kAgentRemovedType = 15;
inline constexpr size_t kAgentEventFixedSize = 72;
inline constexpr size_t kMaxClientText = 63;

// Appends a floating string → false when the text does not fit its 16-bit length (nothing appended).
bool AppendFloatingString(std::vector<uint8_t>& out, const std::string& text);

// The record of one CTI agent event for an MRD (membership or none) → false when it cannot be built
// (no entry for the MRD, an MRD mismatch, a string that does not fit), traced.
bool BuildAgentEventRecord(Agent& agent, AgentSkillGroup* membership, int32_t state, int32_t duration,
                           int32_t reason, int32_t mrdID, std::vector<uint8_t>* record);
// The CTI agent event to every present CTI client: its own message per block (record count 1, sent at
// once) while the controller's flush time-out is below 1, else appended to the block's buffer.
void UpdateCTIServerAgentState(Agent& agent, AgentSkillGroup* membership, int32_t state, int32_t duration,
                               int32_t reason, int32_t mrdID);
// The CTI agent event of every MRD of the agent (no membership, the entry's state, 0, 0).
void RefreshAllMRDs(Agent& agent);
// The agent-removed indication (class 17, type 15: CTI number, peripheral id, the agent's peripheral
// number as a floating string) to every present CTI client.
void RemoveCTIServerAgent(int32_t peripheralID, const std::string& agentPeripheralNumber);

// Interrupt advisory: a fresh invoke id from the class-level counter, left in the agent; the advisory
// (invoke id, interrupted MRD, interrupting MRD, agent) is sent; the entry's interrupt state becomes 2.
void SendInterruptAdvisory(Agent& agent, MRDListEntry& entry, int32_t interruptingMRD);
// Interrupt-done advisory, only when o is not -1 and differs from n and from c: (the entry's interrupting
// invoke id, its MRD, the agent); the entry's interrupt state becomes 1.
void SendInterruptDoneAdvisory(Agent& agent, MRDListEntry& entry, int32_t o, int32_t n, int32_t c);

// The entry's state in WZU coding (LOGIN 1, LOGOUT 0, 2-8 and 10-14 kept, any other 9); 0 without entry.
int32_t GetWZUAgentState(const Agent& agent, int32_t mrdID);
// The reduced coding: LOGIN 1, LOGOUT 0, 2-8 and 10 kept, any other 14.
int32_t ReducedWZUAgentState(int32_t state);
// The direction of the current work (0 none, 1 in, 2 out, 3/4 other in/out, 5 reserve, 6 preview, 7
// auto-out; 1 for an active, paused or interrupted non-voice MRD).
int32_t GetDirectionType(const Agent& agent, int32_t mrdID);
// Seconds since the login of the MRD's membership with that number (0 when not set or not found).
int32_t GetDurationLoginTime(const Agent& agent, int32_t skillGroupNumber, int32_t mrdID);
// Seconds in the MRD entry's current state; 0 without entry (traced).
int32_t GetDurationCurrentState(const Agent& agent, int32_t mrdID);
// The CTI statistics of an MRD as the entry fills them (MRDListEntry::GetCTISessionTimes, GetCTITodayTimes
// with the peripheral's interval start, GetCTITodayNonACDCounts) → false without entry (traced, record
// untouched).
bool GetCTISessionStatistics(const Agent& agent, int32_t* record, int32_t mrdID);
bool GetCTITodayStatistics(const Agent& agent, int32_t* record, int32_t mrdID);
bool GetCTITodayNonACDStatistics(const Agent& agent, int32_t record[4], int32_t mrdID);

// A CTI agent event held back while the peripheral applies a QTF agent state table; the peripheral
// delivers it (UpdateCTIServerAgentState with these values) once the table is applied, then deletes it.
class PendingCTIAgentEvent {
  public:
    PendingCTIAgentEvent(Agent* agent, AgentSkillGroup* membership, int32_t state, int32_t duration,
                         int32_t reason, int32_t mrdID)
        : m_Agent(agent),
          m_Membership(membership),
          m_State(state),
          m_Duration(duration),
          m_Reason(reason),
          m_MRDID(mrdID) {}
    Agent* GetAgent() const { return m_Agent; }
    void SetAgent(Agent* agent) { m_Agent = agent; }
    AgentSkillGroup* GetMembership() const { return m_Membership; }
    void SetMembership(AgentSkillGroup* membership) { m_Membership = membership; }
    int32_t GetState() const { return m_State; }
    void SetState(int32_t state) { m_State = state; }
    int32_t GetDuration() const { return m_Duration; }
    void SetDuration(int32_t duration) { m_Duration = duration; }
    int32_t GetReason() const { return m_Reason; }
    void SetReason(int32_t reason) { m_Reason = reason; }
    int32_t GetMRDID() const { return m_MRDID; }
    void SetMRDID(int32_t mrdID) { m_MRDID = mrdID; }
    // Sends the held event; nothing without an agent.
    void Deliver() const;

  private:
    Agent* m_Agent;
    AgentSkillGroup* m_Membership;
    int32_t m_State;
    int32_t m_Duration;
    int32_t m_Reason;
    int32_t m_MRDID;
};

}  // namespace agent_cti
