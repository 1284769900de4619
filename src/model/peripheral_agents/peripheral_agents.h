// PeripheralAgents: the agent side of one peripheral. It keeps the tables through which the rest of the
// system finds the peripheral's agents (by peripheral number, by skill target id, by extension), their
// instruments (by name) and the skill groups' statistics objects (by skill-group key and by skill target
// id); the range of temporary (negative) skill target ids the central controller hands the peripheral for
// agents it has not configured; and the one pending WZU agent message (PD types 24 and 25, AGENT_TABLE)
// into which every agent change for the central controller is written as elements of the agent's record.
// A part of its Peripheral (made on first use, carried by state transfer with its counters and range;
// the tables are rebuilt by the objects filing themselves again). Main thread only.
//
// Tables: arrays of buckets of intrusive lists, new entries at the tail, lookups return the first match.
// Texts hash to the sum of (character & 0x1F) modulo 521 (Agent::TextHash); skill target ids to their
// unsigned value modulo 521 (the id -1 is in no id table); statistics objects to key & 0x1F (32 buckets).
//
// Agent records: room for a record is reserved before it is written: the largest AGENT_TABLE record (432
// bytes) for every MRD entry of the agent and 40 bytes for every membership, so one agent's record never
// spans two messages. Every element write still tests its own room: an element that would not fit is
// dropped with a trace, so nothing is ever written past the 4003 bytes of the body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controller/control_block_part.h"
#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"
#include "model/agent/task_record/task_id_index.h"

class Agent;
class AgentAttributeConfig;
struct AgentAttributeSGAssignment;
class AgentTargetRule;
class AgentTeam;
class AgentConfig;
class AgentConnectionID;
class AgentGroupPerform;
class AgentInstrument;
class AgentSkillGroup;
class MediaLoginBase;
class MRDListEntry;
class Peripheral;
class PeripheralBase;
class TaskRecord;
class TerminalAddress;
class WZUMsg;
struct MediaLoginRequestRef;
namespace agent_batch {
struct AgentStateRecord;
}
namespace qtf_config {
struct AgentAttributeFlagConfigEntry;
struct AgentSkillGroupMemberEntry;
}  // namespace qtf_config
namespace config_rows {
struct AgentTeamConfig;
struct AgentTeamMemberConfig;
struct AgentTeamSupervisorConfig;
struct AgentTargetRuleCFGData;
struct AgentTargetRuleRangeCFGData;
}  // namespace config_rows

// A party of a surviving call as the QTF re-announces it after a failover (CSTA private call-party update).
struct RecoveredCallParty {
    int32_t callID = -1;
    std::string deviceID;
    int32_t deviceIDType = 0;
    bool sourceConnection = false;  // the party is the call's source connection
    int32_t localConnectionState = -1;
    int32_t skillGroupNumber = -1;
    int32_t lineHandle = -1;
    int32_t lineType = -1;
};

// What the recovered party's call gives its line.
struct RecoveredCallValues {
    bool shadow = false;  // the call has shadow call data
    int32_t callType = -1;
    bool cti = false;  // a CTI call or a conferenced CTI call
    int32_t serviceSkillTargetID = -1;
    int32_t routerCallKey[2] = {-1, -1};
};

class PeripheralAgents : public StdObject {
    DECLARE_STD_CLASS(PeripheralAgents)
  public:
    static constexpr int32_t kBuckets = 521;
    static constexpr int32_t kGroupBuckets = 32;
    // Room reserved per MRD entry (the largest AGENT_TABLE record) and per skill-group membership.
    static constexpr int32_t kRoomPerMRDEntry = 432;
    static constexpr int32_t kRoomPerMembership = 40;
    // PD message types of the agent records.
    static constexpr int kTableUpdate = 24;
    static constexpr int kTableUpdateSync = 25;
    static constexpr int kTableUpdateSyncComplete = 26;
    // Sub-header type of the agent record messages.
    static constexpr uint8_t kSubHeaderType = 2;
    // Body bytes the message builder reserves; the table update uses one less.
    static constexpr uint32_t kBodyBytes = 4004;

    PeripheralAgents();
    explicit PeripheralAgents(Peripheral* peripheral);
    ~PeripheralAgents() override;
    void DefineFields(int16_t version, int32_t withStatics) override;

    // The part of a peripheral, made on first use.
    static PeripheralAgents& Of(Peripheral& peripheral);
    // The part of a peripheral base that is a Peripheral; none otherwise.
    static PeripheralAgents* Of(PeripheralBase& peripheral);
    Peripheral* GetPeripheral() const { return m_Peripheral; }

    // ---- agents ----
    // A new agent of that peripheral number, filed in every table → the agent; none (traced category 8,
    // nothing added) when the number is already filed, or for no or an empty number. configured: the
    // central controller configured it (else it is a dynamic agent of the QTF).
    Agent* AddAgent(const char* peripheralNumber, int32_t skillTargetID, bool configured);
    // Makes (does not file) an agent of the peripheral with that peripheral number.
    Agent* CreateAgent(const char* peripheralNumber);
    void HashInAgent(Agent& agent);
    void HashOutAgent(Agent& agent);
    // Unfiles and deletes the agent of that peripheral number (traced category 8 when unknown).
    void RemoveAgent(const char* peripheralNumber);
    // Renumbers a filed agent: out under the old id, in under the new one.
    void ChangeSkillTargetID(Agent& agent, int32_t skillTargetID);
    Agent* FindAgentByPeripheralNumber(const char* text) const;
    Agent* FindAgentBySkillTargetID(int32_t skillTargetID) const;
    // The agent filed under that extension; none for no or an empty text. A peripheral that files no
    // extension (no agent has one) answers before the text is hashed.
    Agent* FindAgentByExtension(const char* text) const {
        if (m_ExtensionsFiled == 0 || text == nullptr || *text == '\0') return nullptr;
        return SearchExtension(text);
    }
    // The agent owning the instrument of that name.
    Agent* FindAgentInstrument(const char* name) const;
    AgentInstrument* FindInstrumentByAgentPeripheralNumber(const char* text) const;
    void HashInAgentExtensionString(Agent& agent);
    void HashOutAgentExtensionString(Agent& agent);
    void HashInAgentInstrument(AgentInstrument& instrument);
    void HashOutAgentInstrument(AgentInstrument& instrument);
    int32_t GetNumAgents() const { return m_NumAgents; }
    // Counts an agent made with CreateAgent and filed by its caller (an update's new agent).
    void CountCreatedAgent() { ++m_NumAgents; }
    // Every agent, bucket by bucket of the peripheral-number table.
    std::vector<Agent*> ListAgents() const;

    // ---- skill groups' statistics objects ----
    // Files the object in both tables under the keys the statistics give it. Filing and unfiling leave the
    // transferred count alone: a received object files itself again under a count already received.
    void HashInAgentGroupPerform(AgentGroupPerform& group);
    void HashOutAgentGroupPerform(AgentGroupPerform& group);
    AgentGroupPerform* FindAgentGroupPerformByPeripheralNumber(int32_t key) const;
    // Every skill group, bucket by bucket of the key table.
    std::vector<AgentGroupPerform*> ListAgentGroupPerforms() const;
    // The count of configured skill groups (the skill-group configuration adds and removes them).
    int32_t GetNumAgentGroups() const { return m_NumAgentGroups; }
    void CountAgentGroups(int32_t delta) { m_NumAgentGroups += delta; }
    AgentGroupPerform* FindAgentGroupPerformBySkillTargetID(int32_t skillTargetID) const;

    // ---- pending media-login requests (indexed here, owned by the KVQ request handling) ----
    // Files a request by its agent's skill target id (unsigned modulo 521), at the tail of its bucket.
    void HashInPendingMediaLogin(MediaLoginBase& request);
    void HashOutPendingMediaLogin(MediaLoginBase& request);
    // The first request of that MRD and agent, or none.
    MediaLoginBase* FindPendingMediaLogin(int32_t mrdID, int32_t agentSkillTargetID) const;
    // Every pending request, bucket by bucket.
    std::vector<MediaLoginBase*> ListPendingMediaLogins() const;

    // ---- temporary ids ----
    // The next id of the range (handed out downwards, both ends included) → -1 (traced) without a range or
    // when the range is used up.
    int32_t GetNewDynamicAgentID();
    // Takes the central controller's range (a first id of -1 means none). A range is accepted only when
    // last <= first <= -2; the same range again changes nothing. A new range renumbers every temporary
    // agent and resends the agent state table.
    void SetTemporaryIDRange(int32_t first, int32_t last);
    int32_t GetFirstTempID() const { return m_FirstTempID; }
    int32_t GetLastTempID() const { return m_LastTempID; }
    int32_t GetNextTempID() const { return m_NextTempID; }

    // ---- validation of the QTF's texts ----
    // 1 valid; 0 for none (silently), the empty text or "-1" (traced category 1).
    int ValidateAgentPeripheralNum(const char* text) const;
    // none for none or "-1", else the text.
    static const char* GetValidExtension(const char* text);

    // ---- terminal addresses ----
    // Applies one QTF terminal record (little-endian): 0 operation (0 remove, else add), 4 number of
    // addresses, 8 terminal type, 12 the terminal name, its type name and the addresses as floating strings.
    // An add of a stored name replaces (frees) the stored address and is broadcast as a change. A record
    // that cannot be read whole is traced and changes nothing → false.
    bool UpdateTerminalExtension(const uint8_t* record, size_t length);

    // ---- whole tables ----
    // Clears every extension, logs every agent out of its non-voice MRDs (reason 27) and removes it.
    void DeleteAllAgents();
    // Logs the agent out of every MRD but voice, ending the tasks of each first (the reason is their
    // disposition) → the last non-zero result, else 0.
    int32_t LogAgentOutOfNonVoiceMRDs(Agent& agent, int32_t reason, int32_t flag);
    // The four pending KVQ request flags of every MRD entry of every agent cleared.
    void ClearPendingAgentRequests();
    // Every agent logged out of every MRD (the QTF went out of service), reason given.
    void LogoutAllAgents(int32_t reasonCode);
    // Every agent's voice MRD logged out as a whole and reset (the peripheral's data objects are reset).
    void ResetVoiceDomains(int32_t flag);

    // ---- agent records to the central controller ----
    // Makes sure the pending message is of `type` and has room for one agent record of the largest size
    // plus `extra` bytes.
    void ReserveWZUAgentMessage(int type, int32_t extra);
    // Room for the agent's whole record (every MRD entry and membership) in a message of `type`.
    void ReserveAgentRecord(Agent& agent, int type);
    void ReserveAgentStateRecords(Agent& agent) { ReserveAgentRecord(agent, kTableUpdate); }
    // Ends and sends the pending message (discarded, traced, while the PD service is not active).
    void FlushAgentStates();
    // Drops the pending message unsent.
    void DiscardAgentStates();
    // One element of the agent's record; with close the record ends and the agent is queued for Zelvo.
    void AgentStateTable(Agent& agent, int elementId, int32_t value, bool close);
    void AgentStateStringTable(Agent& agent, int elementId, const std::string& text, bool close);
    void CloseAgentStateRecord(Agent& agent);
    void RemoveAgentNetworkTarget(Agent& agent);
    void QueueAgentCommandRecord(Agent& agent);
    void AddAgentSkillGroupElement(Agent& agent, const AgentSkillGroup& membership);
    void RemoveAgentSkillGroupElement(Agent& agent, const AgentSkillGroup& membership);
    // The agent's real-time elements of one MRD (see agent_real_time.cpp). `caller` names the operation in
    // the trace of a remote number that is no dial number.
    void SendAgentRealTime(Agent& agent, int32_t line, bool extensionChanged, int32_t reason,
                           int32_t skillGroupNumber, bool queueTrace, int32_t mrdID, bool close,
                           const char* caller = "SendAgentRealTime");
    // The skill group and service the entry's tasks decide (both 0 when none does).
    void FigureOutAgentRealTimeSkillGroupAndService(const MRDListEntry* entry, int32_t* skillGroup,
                                                    int32_t* service) const;
    void SendAgentRealTimeAndState(Agent& agent, int32_t mrdID);
    // The full state of one agent in the synchronisation message; the record is always closed.
    void SyncAgentState(Agent& agent, int32_t command);
    // The full agent table after the central controller's synchronisation request (types 25, then 26).
    void SyncAgentStateTable(int32_t command);
    // Queues the agent for the next Zelvo real-time update.
    void QueueAgentForZelvoUpdate(Agent& agent);
    void SendTPARealTimeUpdate(Agent* agent);
    // The QTF's query of the active agents: QTF_ACTIVE_AGENTS_TABLE (type 26, when an agent is logged in
    // to voice) and QTF_END_ACTIVE_AGENTS_RESP (type 27, when the peripheral has a QTF).
    void QueryActiveAgentsReq();
    // ---- the QTF's agent state batches (agent_state_update.cpp) ----
    // UPDATE_AGENT_STATE_TABLE: `data` is the body after the peripheral id (count, records). Every record
    // is applied to the agent model and written into the agent's record; the CTI agent events follow the
    // batch. → false when the body is refused (too short, or a negative count).
    bool UpdateAgentStateTable(const uint8_t* data, size_t length);
    // UPDATE_AGENT_DEVICE_DATA_TABLE: extensions, instruments and terminal names; an unknown agent is
    // added with a temporary id.
    bool UpdateAgentDeviceDataTable(const uint8_t* data, size_t length);
    // Closes the processing of one agent's records: recomputes the voice MRD state and reports it.
    void UpdateVoiceMRDState(Agent* agent, int32_t lastSkillGroupNumber);
    // The one-line summary of an agent's change.
    void TraceAgentStateUpdateRecord(Agent* agent, int32_t mrdID, const std::vector<int32_t>& numbers,
                                     int32_t oldState, int32_t reason);
    // One agent state record raised inside the process (the network IVR side): only TALKING and HOLD are
    // applied, as a one-record batch would, with the voice task counts, routable mode and task limit, the
    // real-time record and the CTI agent event → true when applied.
    bool QVOUpdateAgentState(const agent_batch::AgentStateRecord& record);
    // The record's current line, or the agent's own when the record says -1 (traced).
    int32_t GetAgentCurrentLine(const Agent& agent, const agent_batch::AgentStateRecord& record);
    // UPDATE_AGENT_GROUP_TABLE: `count` real-time skill-group records of 376 bytes from `records` (the
    // caller checked that they fit `length`; one that does not is traced and ends the batch). Each goes to
    // the statistics object of its key (priority << 24 | peripheral number & 0xFFFFFF); an unknown key
    // raises the event below → the number applied.
    int32_t ProcessRTAgentGroupRecords(const uint8_t* records, size_t length, int32_t count);
    static constexpr size_t kRTAgentGroupRecordBytes = 376;
    static constexpr size_t kRTPeripheralNumberOffset = 24;
    static constexpr size_t kRTPriorityOffset = 28;
    static constexpr uint32_t kEventUnknownRTAgentGroup = 0xA1088078;
    // A voice domain that went LOGOUT drops the agent's precision-queue memberships of it (qvo-tvl only)
    // → the number removed. A batch calls it after its CTI agent events, which may name those memberships.
    int32_t RemovePQMembershipsOnVoiceLogout(Agent& agent);
    // The same for any MRD of the agent that went LOGOUT (a logout out of a non-voice MRD calls it).
    int32_t RemovePQMembershipsOnLogout(Agent& agent, int32_t mrdID);
    // The flavour of the program (qvo-tdm sets false before it starts); qvo-tvl by default.
    static void SetTVLFlavour(bool on);
    static bool IsTVLFlavour();

    // ---- agent calls and lines ----
    void UpdateAgentStateInMRD(Agent& agent, int32_t lastSkillGroupNumber, bool changed);
    void UpdateAgentLineSGRealTime(Agent& agent, int32_t mrdID, bool close, bool full);
    // A call connected to the agent's line → 0 (the line type itself for the non-ACD line types 10, 11).
    // `connection` and `cti` name the call in the trace (none: call id -1, no device).
    int32_t AssignAgentCall(Agent& agent, int32_t lineHandle, int32_t lineType, int32_t skillGroupNumber,
                            int32_t duration, bool shadow, int32_t callType,
                            const AgentConnectionID* connection = nullptr, bool cti = false);

    // ---- failover and reloads (agent_recovery.cpp) ----
    // A surviving call's party binds the agent's line again (an alerting source party only on client types
    // 30, 51 and 52 with CallAlertingConnectsAgentLine on); the agent's real-time record and element 45
    // are written in every case. The CSTA private call-party update calls it.
    void AssociateAgentWithRecoveredCall(const RecoveredCallParty& party, Agent& agent,
                                         const RecoveredCallValues& call);
    // A terminal's configuration to every CTI server: a table-14 update (1 add or change, 2 delete).
    void SendTerminalConfigurationToCTIClients(const TerminalAddress& terminal, int32_t operation);
    static constexpr int32_t kTerminalAddOrChange = 1;
    static constexpr int32_t kTerminalDelete = 2;
    static constexpr int32_t kTerminalConfigItem = 14;
    // Every agent whose voice entry is neither UNKNOWN nor LOGOUT, bucket by bucket, to the CTI server of
    // that CTI number alone (CtiAgentStateReload) → the number sent. Its caller is the CTI server's reload
    // of a standby side (CtiPeripheralServices::ReloadCTIState).
    int32_t ReloadCTIAgentStates(int32_t ctiNumber);
    // When a CTI server is lost: the QTF hears one agent-status notification for all agents (agent value
    // -1), then every agent's CTI client status, signature and unique instance id are cleared without a
    // further notification to the QTF (a change is reported to the CTI servers).
    void NotifyQTFAboutAllAgentStatus();
    // For every non-voice MRD entry of the agent whose MRD is among `pathMRDs` (the MRDs of the application
    // path's members on this peripheral): a membership's logged-on time that its state times do not cover
    // is booked as NOT_ACTIVE between two refreshes of its state → the memberships booked. The application
    // paths call it when a session initialisation closes an agent (the KVQ input that starts those
    // initialisations comes with the CTI clients' KVQ handlers).
    int32_t AccountNotActiveTimeAtSessionInit(Agent& agent, const std::vector<int32_t>& pathMRDs);

    // ---- login limits ----
    // The admission rule: checking off, an exemption, or both counts below their limits.
    bool IsAgentLoginAllowed(int16_t exemption) const;
    // The first login (+1) or last logout (-1) of an agent over all its MRDs; events at the limit.
    void UpdateLoggedOnAgentsCount(int32_t delta, Agent* agent, MRDListEntry* entry);
    void UpdateAgentQueuePairCount(int32_t delta);
    void UpdatePendingAgentLoginRequests(int32_t delta);
    int32_t GetPendingAgentLoginRequests() const { return m_QTFPendingAgentLoginRequests; }
    int32_t GetLoggedOnAgentsCount() const { return m_LoggedOnAgentsCount; }
    int32_t GetAgentQueuePairCount() const { return m_AgentQueuePairCount; }
    // A KVQ media login refused by a limit is answered with error 34 → true when refused.
    bool RejectMediaLoginIfOverLimit(const MediaLoginRequestRef& request, int16_t exemption);
    // The agent's logged-on indication for an MRD, the exemption of the admission rule: 1 when the agent
    // has a logged-on membership in that MRD or another, or has no entry for that MRD; 0 otherwise and for
    // no agent.
    static int16_t AgentLoggedOnIndication(const Agent* agent, int32_t mrdID);
    // A KVQ MEDIA_LOGIN_REQ (the image after the CTI number) for this peripheral: the request is read
    // whole or dropped (traced, -1); the login limits are checked first (refused: answered with 34, which
    // is returned); an admitted request goes on to the media login (KVQMediaLogins) → its status.
    int32_t ProcessKVQMediaLoginReq(const uint8_t* image, size_t length);
    // The same on the peripheral of the agent the request names (its HZXAgentID); an agent that is not
    // known is traced and answered with 2 (returned); a request that does not read is traced and dropped
    // (-1).
    static int32_t RouteKVQMediaLoginReq(const uint8_t* image, size_t length);
    // A CTI client's request that logs an agent in, refused by a limit, is answered with a CSTA universal
    // failure (error 52) → true when refused.
    bool RejectSetAgentStateIfOverLimit(int32_t invokeID, int16_t exemption);
    static constexpr int32_t kSetAgentStateLimitError = 52;
    // An invoke id the QTF received for an agent goes to the central controller (element 41); the QTF's
    // private invoke-id event calls it (events/agent_private_events).
    void ProcessASInvokeIDReceivedInd(int32_t agentSkillTargetID, int32_t invokeID);
    // The routed task's invoke id of the agent's MRD to the router (element 49 while TALKING or ACTIVE).
    void UpdateActiveInvokeIDToRouter(Agent& agent, int32_t mrdID);
    static constexpr int32_t kMediaLoginLimitError = 34;
    static constexpr int32_t kMediaLoginNoAgent = 2;
    static constexpr uint32_t kEventAgentLimitReached = 0xE108C023;
    static constexpr uint32_t kEventAgentLimitLeft = 0x6108C024;

    // ---- the peripheral's multichannel task table (filled and walked by model/multichannel) ----
    // 2039 buckets of tasks in insertion order; not transferred (a task files itself again).
    // The element count of each bucket of the agent table (by peripheral number) and of the skill-group
    // table (by key), for the operator's fill statistics.
    std::vector<int32_t> AgentBucketCounts() const {
        std::vector<int32_t> counts;
        for (const ObjectList& bucket : m_ByPeripheralNumber) counts.push_back(bucket.count);
        return counts;
    }
    std::vector<int32_t> AgentGroupBucketCounts() const {
        std::vector<int32_t> counts;
        for (const auto& bucket : m_GroupsByKey) counts.push_back(static_cast<int32_t>(bucket.size()));
        return counts;
    }
    std::vector<TaskBucket>& TaskBuckets() {
        if (m_TaskBuckets.empty()) m_TaskBuckets.resize(kTaskBuckets);
        return m_TaskBuckets;
    }
    // The same tasks by id: the task table's look-ups (not transferred either).
    TaskIDIndex& TaskIndex() { return m_TaskIndex; }
    const TaskIDIndex& TaskIndex() const { return m_TaskIndex; }
    static constexpr int32_t kTaskBuckets = 2039;
    int32_t m_NumTasks = 0;
    // The bucket the next dead-task scan starts at (transferred: both sides of a pair scan alike).
    int32_t m_NextMonitorDeadTaskHashIndex = 0;
    // ---- the central controller's agent configuration (agent_table_config.cpp) ----
    // Applies one record (operation 1 add, 2 delete, 3 update) to the agent tables, reconciled with the
    // temporary agents the QTF reported, then tells every CTI client (informCTI) and the QTF. Events:
    static constexpr uint32_t kEventTempAgentConverted = 0xA1088082;  // peripheral id, number
    static constexpr uint32_t kEventDeleteUnknownAgent = 0xA1088083;  // peripheral id, number
    static constexpr uint32_t kEventUpdateUnknownAgent = 0xA1088084;  // peripheral id, number
    static constexpr uint32_t kEventBadAgentOperation = 0xE108C00B;   // operation, peripheral id
    // Applied in the installed form (AgentConfigurationForm); the common form is
    // ConfigureAgentTableCommonForm.
    void ConfigureAgentTable(const AgentConfig& record, bool informCTI);
    void ConfigureAgentTableCommonForm(const AgentConfig& record, bool informCTI);
    // A temporary agent becomes the record's configured agent in place (same object, same states).
    void ConvertTempAgentToConfiguredAgent(Agent& agent, const AgentConfig& record);
    // The old agent's multichannel entries and interrupt bookkeeping move to the new agent.
    void MoveTaskData(Agent& newAgent, Agent& oldAgent);
    // A replaced agent: removed when logged out on voice, else kept as a temporary agent.
    void RetireReplacedAgent(Agent& oldAgent, MRDListEntry& voice);
    // Appends to the record the memberships of its agent that survive a new skill-group list (mode 1: a
    // central controller row; 0: an attribute assignment of `mrdID`).
    void AddKeptSkillGroupMemberships(AgentConfig& record, int32_t mode, int32_t mrdID);
    // An agent attribute row (qvo-tvl): the agent of its skill target id takes the flag; past QTF_NULL the
    // QTF hears it (kind 23) with the row's operation. An unknown agent is traced and nothing changes.
    void ConfigureAgentAttributes(const AgentAttributeConfig& record);
    // The CTI agent record (configuration item 5) of a record after the change; the QTF agent entry
    // (kind 3) is built with the record's voice skill groups. Both carry the passwords: never traced.
    std::vector<uint8_t> BuildCTIAgentRecord(const AgentConfig& record) const;
    // The plain CTI agent record: 0 in place of the two configuration values and the attribute-list count
    // (bytes 40-45), an empty ninth text (the terminal name) and no attribute list after the MRD pairs.
    std::vector<uint8_t> BuildCTIAgentRecord(const AgentConfig& record, bool plain) const;
    // The QTF's agent entry (kind 3) of a record under that skill target id: the record's skill groups whose
    // statistics object is of the voice MRD.
    qtf_config::AgentSkillGroupMemberEntry BuildQTFAgentEntry(const AgentConfig& record,
                                                              int32_t skillTargetID) const;
    // The QTF's agent entry (kind 3) of a filed agent as it stands (the configuration download): the same
    // fields, taken from the agent, with the configured skill groups of its voice entry in that entry's
    // order.
    qtf_config::AgentSkillGroupMemberEntry BuildQTFAgentEntry(const Agent& agent,
                                                              const MRDListEntry& voice) const;
    // The QTF's agent attribute flag entry (kind 23).
    static qtf_config::AgentAttributeFlagConfigEntry BuildQTFAttributeFlagEntry(int32_t skillTargetID,
                                                                                uint8_t hasAttributes);
    // The skill target id of the first default skill group of the MRD in the skill-target-id table's
    // bucket order, -1 (traced) when there is none.
    int32_t FindDefaultSkillGroupSkillTargetID(int32_t mrdID) const;
    // The skill group a task of the agent's MRD entry falls to when none was named: the peripheral's default
    // skill group of the MRD, else the first skill group of the entry; -1 when there is neither.
    int32_t GetDefaultSkillGroup(const MRDListEntry& entry) const;

    // ---- agent teams and target rules (agent_team_config.cpp) ----
    // Teams: 37 buckets by id; target rules (qvo-tvl): 50 buckets by id. Not transferred: a received
    // team or rule files itself again. Each Configure applies one record (1 add, 2 delete, 3 update;
    // events for the refusals) and passes it on to the QTF (past QTF_NULL) and, for teams, members and
    // supervisors, to every CTI client, as the table's rule says.
    AgentTeam* FindAgentTeam(int32_t teamID) const;
    void FileAgentTeam(AgentTeam& team);
    std::vector<AgentTeam*> ListAgentTeams() const;
    int32_t GetNumAgentTeams() const { return m_NumAgentTeams; }
    void ConfigureAgentTeam(const config_rows::AgentTeamConfig& record);
    void ConfigureAgentTeamMember(const config_rows::AgentTeamMemberConfig& record);
    void ConfigureAgentTeamSupervisors(const config_rows::AgentTeamSupervisorConfig& record);
    void AddAgentTeam(const config_rows::AgentTeamConfig& record);
    void RemoveAgentTeam(int32_t teamID);
    void RemoveAllAgentTeams();
    AgentTargetRule* FindAgentTargetRule(int32_t ruleID) const;
    void FileAgentTargetRule(AgentTargetRule& rule);
    std::vector<AgentTargetRule*> ListAgentTargetRules() const;
    void ConfigureAgentTargetRule(const config_rows::AgentTargetRuleCFGData& record);
    void ConfigureAgentTargetRuleRange(const config_rows::AgentTargetRuleRangeCFGData& record);
    void AddAgentTargetRule(const config_rows::AgentTargetRuleCFGData& record);
    void RemoveAgentTargetRule(int32_t ruleID);
    void AddAgentTargetRuleRange(const config_rows::AgentTargetRuleRangeCFGData& record);
    void RemoveAgentTargetRuleRange(int32_t ruleID, int32_t rangeID);
    void RemoveAllAgentTargetRules();
    // An agent about to be deleted leaves its team (traced when that team is gone).
    void LeaveAgentTeam(Agent& agent);
    static constexpr uint32_t kEventTeamMemberMoved = 0xA1088071;
    static constexpr uint32_t kEventTeamMemberWrongTeam = 0xA1088072;
    static constexpr uint32_t kEventTeamMissing = 0xA1088075;

    // ---- agent-attribute skill-group assignments (agent_attribute_assignment.cpp; qvo-tvl) ----
    // One record of the central controller's assignment indication applied to this peripheral: the agent
    // of its skill target id takes the record's skill groups for the record's MRD (an update record through
    // ConfigureAgentTable) and is queued for Zelvo. An unknown agent is traced and skipped.
    void ProcessAgentAttributeSGAssignment(const AgentAttributeSGAssignment& record);
    // The queued indications (oldest first), applied at the expiry of the peripheral's assignment timer:
    // nothing while configuration changes are held back for maintenance mode; otherwise the head is applied
    // and deleted, and the next one follows only while the one just applied held fewer than two records.
    void ProcessQueuedAgentAttributeSGAssignment();
    // Queues a copy of a whole indication body (registered: the partner holds the same queue) → false when
    // the copy could not be made (nothing queued).
    bool QueueAgentAttributeSGAssignmentInd(const uint8_t* body, size_t length);
    int32_t GetNumQueuedAgentAttributeSGAssignmentInd() const {
        return m_QueuedAgentAttributeSGAssignmentInd.count;
    }
    // Deletes every queued indication (the peripheral's tear-down).
    void DiscardQueuedAgentAttributeSGAssignments();

    bool HasPendingMessage() const { return m_Message != nullptr; }
    int GetPendingMessageType() const { return m_PendingType; }

  private:
    // An update record applied (renaming a configured agent that holds the number, converting the
    // temporary agent that bears it, or replacing the configured agent of the id) → false when failed.
    bool UpdateConfiguredAgent(const AgentConfig& record);
    void TraceUpdated(const char* number) const;
    // The part of a peripheral that has none yet: made, registered and kept in the peripheral's slot.
    static PeripheralAgents& Create(Peripheral& peripheral);
    Agent* SearchExtension(const char* text) const;
    struct GroupEntry {
        AgentGroupPerform* group;
        int32_t key;
        int32_t skillTargetID;
    };
    void InitTables();
    Agent* AgentOf(StdObjectBase* object) const;
    void AddToGlobalTable(Agent& agent);
    void RemoveFromGlobalTable(Agent& agent);
    bool IsPDServiceActive() const;
    // Writes an element when its room is there; false (traced) when not.
    bool PutNumeric(Agent& agent, int elementId, int32_t value);
    bool PutString(Agent& agent, int elementId, const std::string& text);
    void EndRecord(Agent& agent);
    void TraceElement(Agent& agent, int elementId, int32_t value, bool close) const;
    void SendSyncComplete();

    Peripheral* m_Peripheral = nullptr;
    int32_t m_NumAgents = 0;
    int32_t m_NumAgentGroups = 0;
    int32_t m_FirstTempID = -1;
    int32_t m_LastTempID = -1;
    int32_t m_NextTempID = -1;
    // Not transferred: rebuilt as the objects file themselves again.
    std::vector<ObjectList> m_ByPeripheralNumber;
    std::vector<ObjectList> m_BySkillTargetID;
    std::vector<ObjectList> m_ByExtension;
    // Agents filed in m_ByExtension: a peripheral without any answers a lookup by extension at once.
    int32_t m_ExtensionsFiled = 0;
    std::vector<ObjectList> m_Instruments;
    std::vector<ObjectList> m_PendingMediaLogins;
    std::vector<std::vector<GroupEntry>> m_GroupsByKey;
    std::vector<std::vector<GroupEntry>> m_GroupsBySkillTargetID;
    // The skill groups of m_GroupsByKey in its walk's order, made again on the first listing after a
    // group was hashed in or out (the real-time pass lists them several times between such changes).
    mutable std::vector<AgentGroupPerform*> m_GroupList;
    mutable bool m_GroupListValid = false;
    // The pending agent message (not transferred).
    std::unique_ptr<WZUMsg> m_Message;
    std::vector<uint8_t> m_Body;
    int m_PendingType = 0;
    std::vector<TaskBucket> m_TaskBuckets;
    TaskIDIndex m_TaskIndex;
    // Teams and target rules (not transferred; made on first use).
    std::vector<ObjectList>& TeamBuckets() const;
    std::vector<ObjectList>& RuleBuckets() const;
    mutable std::vector<ObjectList> m_AgentTeams;
    mutable std::vector<ObjectList> m_AgentTargetRules;
    int32_t m_NumAgentTeams = 0;
    // Login-limit counters (transferred).
    int32_t m_LoggedOnAgentsCount = 0;
    int32_t m_AgentQueuePairCount = 0;
    int32_t m_QTFPendingAgentLoginRequests = 0;
    // Agent-attribute skill-group assignment indications waiting for the assignment timer (transferred).
    ObjectList m_QueuedAgentAttributeSGAssignmentInd;
};

namespace peripheral_agents {
// Installs the agent configuration: the handler of the agent table (1) and the provider of
// AgentConfigPeripheral; Uninstall takes both away again (tests).
void InstallAgentConfiguration();
void UninstallAgentConfiguration();
}  // namespace peripheral_agents

// Installs PeripheralAgents as the part class of the peripheral.
void InstallPeripheralAgentsPart();
