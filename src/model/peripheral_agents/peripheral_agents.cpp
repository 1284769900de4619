/*
 * Keeps the agents of one peripheral in hash tables by peripheral number, skill target id and
 * extension, together with their instruments, their skill groups' statistics objects and the
 * pending media logins. The object tables are chains through link members inside the filed
 * objects, so an object must be taken out before its key changes or it is destroyed. AddAgent and
 * RemoveAgent keep the tables, the agent count and the process-wide agent table in step. Temporary
 * agents get negative ids from a range that is handed out downwards. Operations on the whole
 * peripheral, such as logouts and the tear-down, walk the same tables.
 */
#include "model/peripheral_agents/peripheral_agents.h"

#include <cstring>

#include "controller/bucket_table.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/perf_counters/qvo_perf_counters.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_state.h"
#include "messages/central/wzu/wzu_msg.h"
#include "model/agent/agent.h"
#include "model/agent/agent_environment.h"
#include "model/agent/agent_line.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/media_login.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_group_statistics.h"
#include "model/agent/seams/agent_task_actions.h"
#include "model/agent/state/agent_cti_report.h"
#include "model/agent/state/agent_state_machine.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/agent_attribute_assignment.h"

IMPLEMENT_STD_CLASS(PeripheralAgents, StdObject)

namespace {

using agent_env::DisplayAgentChanges;

// The cast to unsigned keeps the bucket non-negative for temporary ids. With 10 buckets, id -2
// becomes 4294967294 and lands in bucket 4, where a signed remainder would give -2 and index
// outside the table.
int32_t IdBucket(int32_t id, int32_t buckets) {
    return static_cast<int32_t>(static_cast<uint32_t>(id) % static_cast<uint32_t>(buckets));
}

// The table belongs to the control block and does not know the layout of Agent, so the first use
// tells it which member links the agents. Null when there is no control block yet, and callers
// then skip the global table.
BucketTable* GlobalAgentTable() {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    if (block == nullptr) return nullptr;
    BucketTable& table = block->GetGlobalAgentTable();
    if (table.GetLinkOffset() < 0) table.SetLinkOffset(MemberOffsetOf(&Agent::m_GlobalSkillTargetIDLink));
    return &table;
}

// Stands in for a null text in trace calls, because passing a null pointer for %s is undefined.
const char* TextOr(const char* text) {
    return text != nullptr ? text : "";
}

}  // namespace

void InstallPeripheralAgentsPart() {
    InstallPart<PeripheralAgents>();
}

PeripheralAgents::PeripheralAgents() {
    InitTables();
}

PeripheralAgents::PeripheralAgents(Peripheral* peripheral) : PeripheralAgents() {
    m_Peripheral = peripheral;
}

// The peripheral's slot is cleared only while it still points to this part, so destroying an old
// part does not detach another one that has taken its place.
PeripheralAgents::~PeripheralAgents() {
    // Teams and rules go with DeleteAllAgents (the tear-down); a part destroyed with a refused received
    // state leaves them to the receive, which destroys every received object itself.
    m_AgentTeams.clear();
    m_AgentTargetRules.clear();
    // The agents are deleted by DeleteAllAgents (the peripheral's tear-down); whatever is left is only
    // unlinked here, never touched through a table that may outlive it.
    if (m_Peripheral != nullptr && m_Peripheral->GetAgentsPart().Get() == this)
        m_Peripheral->GetAgentsPart().Clear();
}

// Each list needs the offset of the link member it runs through. An agent has a separate link for
// each table, so it can be in all of them at once, but in each only once. Calling this on filled
// tables would drop the chains while the objects still count as linked.
void PeripheralAgents::InitTables() {
    auto init = [](std::vector<ObjectList>& table, int32_t offset) {
        table.assign(kBuckets, ObjectList{});
        for (ObjectList& bucket : table) bucket.linkOffset = offset;
    };
    init(m_ByPeripheralNumber, MemberOffsetOf(&Agent::m_PeripheralNumberLink));
    init(m_BySkillTargetID, MemberOffsetOf(&Agent::m_SkillTargetIDLink));
    init(m_ByExtension, MemberOffsetOf(&Agent::m_ExtensionLink));
    m_ExtensionsFiled = 0;
    init(m_Instruments, MemberOffsetOf(&AgentInstrument::m_TableLink));
    init(m_PendingMediaLogins, MemberOffsetOf(&MediaLoginBase::m_QueueElement));
    m_QueuedAgentAttributeSGAssignmentInd.linkOffset = AgentAttributeSGAssignmentInd::ListLinkOffset();
    // The group tables hold small entries by value instead of links inside the groups, so they
    // need no offset.
    m_GroupsByKey.assign(kGroupBuckets, {});
    m_GroupsBySkillTargetID.assign(kGroupBuckets, {});
    m_GroupListValid = false;
}

// The hash tables are not among these fields. A received agent files itself again through
// HashInAgent, while the counts arrive here as values, which is why HashInAgent must not count.
void PeripheralAgents::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_Peripheral, FT_OBJECT_REF);
    STD_FIELD(m_NumAgents, FT_LONG);
    STD_FIELD(m_NumAgentGroups, FT_LONG);
    STD_FIELD(m_FirstTempID, FT_LONG);
    STD_FIELD(m_LastTempID, FT_LONG);
    STD_FIELD(m_NextTempID, FT_LONG);
    // qvo-tdm has no agent login limits and no agent attributes.
    const bool tdm = Peripheral::HasTDMMembers();
    // The set of fields depends on the process type, so a new field has to be placed inside or
    // outside this test deliberately.
    if (!tdm) {
        STD_FIELD(m_LoggedOnAgentsCount, FT_LONG);
        STD_FIELD(m_AgentQueuePairCount, FT_LONG);
        STD_FIELD(m_QTFPendingAgentLoginRequests, FT_LONG);
    }
    // Where the dead-task scan goes on: a side that received the model scans the same buckets at the same
    // tick as its partner, so both end a task past its life at the same point of their input.
    STD_FIELD(m_NextMonitorDeadTaskHashIndex, FT_LONG);
    if (!tdm) STD_FIELD(m_QueuedAgentAttributeSGAssignmentInd, FT_OBJECT_LIST);
    (void)withStatics;
}

// Never fails to give a part: the first access for a peripheral creates it. Code that must not
// create one reads GetAgentsPart().Get() itself.
PeripheralAgents& PeripheralAgents::Of(Peripheral& peripheral) {
    if (PeripheralAgents* agents = peripheral.GetAgentsPart().Get()) return *agents;
    return Create(peripheral);
}

// Installs the part class itself, so it does not rely on InstallPeripheralAgents having run. The
// slot is filled last, once the part is registered.
[[gnu::noinline]] PeripheralAgents& PeripheralAgents::Create(Peripheral& peripheral) {
    InstallPeripheralAgentsPart();
    auto* agents = new PeripheralAgents(&peripheral);
    agents->Register();
    *peripheral.GetAgentsPart().Slot() = agents;
    return *agents;
}

PeripheralAgents* PeripheralAgents::Of(PeripheralBase& peripheral) {
    auto* p = dynamic_cast<Peripheral*>(&peripheral);
    return p != nullptr ? &Of(*p) : nullptr;
}

Agent* PeripheralAgents::AgentOf(StdObjectBase* object) const {
    return static_cast<Agent*>(object);
}

// ---- agents ----

Agent* PeripheralAgents::CreateAgent(const char* peripheralNumber) {
    auto* agent = new Agent(peripheralNumber, m_Peripheral);
    agent->Register();
    return agent;
}

// Returns null for a null or empty number and for one that is already in use on this peripheral.
// The caller must not take null to mean that the existing agent was updated.
Agent* PeripheralAgents::AddAgent(const char* peripheralNumber, int32_t skillTargetID, bool configured) {
    if (peripheralNumber == nullptr || *peripheralNumber == '\0') return nullptr;
    if (FindAgentByPeripheralNumber(peripheralNumber) != nullptr) {
        QVOTraceMessage(FAIL_CONFIG, "Peripheral::AddAgent - Agent %s already exists on PID:%d!",
                        peripheralNumber, m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1);
        return nullptr;
    }
    Agent* agent = CreateAgent(peripheralNumber);
    // The id has to be set before HashInAgent, which takes the bucket of the id table and the key
    // of the global table from it.
    agent->SetSkillTargetID(skillTargetID);
    agent->SetConfigured(configured);
    HashInAgent(*agent);
    // Counted here and not in HashInAgent, because agents are also filed again after a change of
    // id or a state transfer, when their number has not grown.
    ++m_NumAgents;
    GetGlobalInformation()->IncrementOptionalPerfCounter(QVO_CONFIGURED_AGENTS);
    return agent;
}

void PeripheralAgents::AddToGlobalTable(Agent& agent) {
    if (agent.GetGlobalSkillTargetIDIndex() < 0) return;
    if (BucketTable* table = GlobalAgentTable()) table->Add(agent.GetSkillTargetID(), &agent);
}

// The link test makes a second removal harmless, and covers an agent that was never filed because
// no control block existed at the time.
void PeripheralAgents::RemoveFromGlobalTable(Agent& agent) {
    if (agent.GetGlobalSkillTargetIDIndex() < 0 || !agent.m_GlobalSkillTargetIDLink.IsLinked()) return;
    if (BucketTable* table = GlobalAgentTable()) table->Remove(agent.GetSkillTargetID(), &agent);
}

// An agent whose index for one table is out of range is left out of that table without a trace and
// still goes into the others. It has no test for an agent already linked, so the caller must take
// the agent out first.
void PeripheralAgents::HashInAgent(Agent& agent) {
    const int32_t index = agent.GetPeripheralNumberIndex();
    if (index >= 0 && index < kBuckets) m_ByPeripheralNumber[static_cast<size_t>(index)].AddTail(&agent);
    const int32_t id = agent.GetSkillTargetIDIndex();
    if (id >= 0 && id < kBuckets) m_BySkillTargetID[static_cast<size_t>(id)].AddTail(&agent);
    AddToGlobalTable(agent);
}

// The buckets are computed from the agent's present number and id, so this has to run while both
// are still the ones it was filed under.
void PeripheralAgents::HashOutAgent(Agent& agent) {
    const int32_t index = agent.GetPeripheralNumberIndex();
    if (index >= 0 && index < kBuckets && agent.m_PeripheralNumberLink.IsLinked())
        m_ByPeripheralNumber[static_cast<size_t>(index)].Unlink(&agent);
    const int32_t id = agent.GetSkillTargetIDIndex();
    if (id >= 0 && id < kBuckets && agent.m_SkillTargetIDLink.IsLinked())
        m_BySkillTargetID[static_cast<size_t>(id)].Unlink(&agent);
    RemoveFromGlobalTable(agent);
}

void PeripheralAgents::ChangeSkillTargetID(Agent& agent, int32_t skillTargetID) {
    // The order matters: after SetSkillTargetID the old bucket can no longer be worked out from
    // the agent, which would leave it chained under the wrong id.
    HashOutAgent(agent);
    agent.SetSkillTargetID(skillTargetID);
    HashInAgent(agent);
}

void PeripheralAgents::RemoveAgent(const char* peripheralNumber) {
    Agent* agent = FindAgentByPeripheralNumber(peripheralNumber);
    if (agent == nullptr) {
        QVOTraceMessage(FAIL_CONFIG, "Peripheral::RemoveAgent - Agent %s not found on PID:%d!",
                        TextOr(peripheralNumber),
                        m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1);
        return;
    }
    // The tables and the team hold plain pointers, so the agent leaves them before DestroyObject.
    // Pointers to it held by the caller are invalid afterwards.
    HashOutAgent(*agent);
    LeaveAgentTeam(*agent);
    DestroyObject(agent);
    --m_NumAgents;
    GetGlobalInformation()->DecrementOptionalPerfCounter(QVO_CONFIGURED_AGENTS);
}

// The hash only picks the bucket; the whole text decides. The comparison is exact, so "0100" and
// "100" are different agents.
Agent* PeripheralAgents::FindAgentByPeripheralNumber(const char* text) const {
    if (text == nullptr || *text == '\0') return nullptr;
    const ObjectList& bucket = m_ByPeripheralNumber[static_cast<size_t>(Agent::TextHash(text))];
    for (StdObjectBase* o = bucket.first; o != nullptr; o = bucket.Next(o))
        if (AgentOf(o)->GetPeripheralNumber() == text) return AgentOf(o);
    return nullptr;
}

// Temporary agents with negative ids are found as well, since IdBucket gives them a valid bucket.
// If several agents carry the same id, the one filed first is returned.
Agent* PeripheralAgents::FindAgentBySkillTargetID(int32_t skillTargetID) const {
    const ObjectList& bucket = m_BySkillTargetID[static_cast<size_t>(IdBucket(skillTargetID, kBuckets))];
    for (StdObjectBase* o = bucket.first; o != nullptr; o = bucket.Next(o))
        if (AgentOf(o)->GetSkillTargetID() == skillTargetID) return AgentOf(o);
    return nullptr;
}

// The text must not be null. Agents with an empty extension are passed over, so an empty text
// finds nobody even if such an agent is still chained here.
Agent* PeripheralAgents::SearchExtension(const char* text) const {
    const ObjectList& bucket = m_ByExtension[static_cast<size_t>(Agent::TextHash(text))];
    for (StdObjectBase* o = bucket.first; o != nullptr; o = bucket.Next(o)) {
        const std::string& extension = AgentOf(o)->GetExtension();
        if (!extension.empty() && extension == text) return AgentOf(o);
    }
    return nullptr;
}

// The key is the instrument's string, but the result is the agent that holds it, which is null
// when the instrument has no agent.
Agent* PeripheralAgents::FindAgentInstrument(const char* name) const {
    if (name == nullptr) return nullptr;
    const ObjectList& bucket = m_Instruments[static_cast<size_t>(Agent::TextHash(name))];
    for (StdObjectBase* o = bucket.first; o != nullptr; o = bucket.Next(o)) {
        auto* instrument = static_cast<AgentInstrument*>(o);
        const char* text = instrument->GetInstrumentString();
        if (text != nullptr && std::strcmp(text, name) == 0) return instrument->GetAgent();
    }
    return nullptr;
}

AgentInstrument* PeripheralAgents::FindInstrumentByAgentPeripheralNumber(const char* text) const {
    Agent* agent = FindAgentByPeripheralNumber(text);
    return agent != nullptr ? agent->GetInstrument() : nullptr;
}

void PeripheralAgents::HashInAgentExtensionString(Agent& agent) {
    const int32_t index = agent.GetExtensionIndex();
    if (index < 0 || index >= kBuckets) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::HashInAgentExtensionString - Invalid agent extension string hash index %d "
            "for agent %s.",
            index, agent.GetPeripheralNumber().c_str());
        return;
    }
    // Adding an agent that is already linked would break the chain and count it twice. The early
    // return keeps m_ExtensionsFiled equal to the number of agents in the table.
    if (agent.m_ExtensionLink.IsLinked()) return;
    m_ByExtension[static_cast<size_t>(index)].AddTail(&agent);
    ++m_ExtensionsFiled;
}

// Has to be called before the extension changes, because the bucket comes from the present
// extension index. An agent that is not filed is left alone, so the count cannot drop twice for
// one agent.
void PeripheralAgents::HashOutAgentExtensionString(Agent& agent) {
    const int32_t index = agent.GetExtensionIndex();
    if (index < 0 || index >= kBuckets) {
        QVOTraceMessage(FAIL_AGENT,
                        "Peripheral::HashOutAgentExtensionString - Invalid agent extension string hash index "
                        "%d for agent %s.",
                        index, agent.GetPeripheralNumber().c_str());
        return;
    }
    if (!agent.m_ExtensionLink.IsLinked()) return;
    m_ByExtension[static_cast<size_t>(index)].Unlink(&agent);
    --m_ExtensionsFiled;
}

void PeripheralAgents::HashInAgentInstrument(AgentInstrument& instrument) {
    const int32_t index = instrument.GetTableIndex();
    if (index < 0 || index >= kBuckets) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::HashInAgentInstrument - Invalid agent instrument hash index %d for agent %s.", index,
            instrument.GetAgent() != nullptr ? instrument.GetAgent()->GetPeripheralNumber().c_str() : "");
        return;
    }
    // Filing an instrument twice is allowed and changes nothing.
    if (!instrument.m_TableLink.IsLinked()) m_Instruments[static_cast<size_t>(index)].AddTail(&instrument);
}

void PeripheralAgents::HashOutAgentInstrument(AgentInstrument& instrument) {
    const int32_t index = instrument.GetTableIndex();
    if (index < 0 || index >= kBuckets) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::HashOutAgentInstrument - Invalid agent instrument hash index %d for agent "
            "%s.",
            index,
            instrument.GetAgent() != nullptr ? instrument.GetAgent()->GetPeripheralNumber().c_str() : "");
        return;
    }
    // The instrument's index must still be the one it was filed under, as Unlink works on that
    // bucket's list.
    if (instrument.m_TableLink.IsLinked()) m_Instruments[static_cast<size_t>(index)].Unlink(&instrument);
}

// Returns a copy of the pointers, so a caller may move agents between tables while it loops, as
// SetTemporaryIDRange does. The copy does not protect against deletion: an agent removed during
// the loop leaves a dangling pointer in it. The order is by bucket, not by number.
std::vector<Agent*> PeripheralAgents::ListAgents() const {
    std::vector<Agent*> agents;
    for (const ObjectList& bucket : m_ByPeripheralNumber)
        for (StdObjectBase* o = bucket.first; o != nullptr; o = bucket.Next(o)) agents.push_back(AgentOf(o));
    return agents;
}

// ---- skill groups' statistics objects ----

void PeripheralAgents::HashInAgentGroupPerform(AgentGroupPerform& group) {
    AgentGroupStatistics& statistics = GetAgentGroupStatistics();
    // The number and id are copied when the group is filed. If they change later, the group is
    // still found under the old values until it is taken out and filed again.
    const GroupEntry entry{&group, statistics.GetPeripheralNumber(group), statistics.GetSkillTargetID(group)};
    // The mask keeps the low five bits, which gives 0 to 31 for negative values too: 37 goes to
    // bucket 5 and -2 to bucket 30. Filing and both searches must use the same mask.
    m_GroupsByKey[static_cast<size_t>(entry.key & 0x1F)].push_back(entry);
    m_GroupsBySkillTargetID[static_cast<size_t>(entry.skillTargetID & 0x1F)].push_back(entry);
    m_GroupListValid = false;
}

// Searches by pointer through all the buckets instead of computing one from the group's keys, so
// it works even when the group's number or id has changed since filing.
void PeripheralAgents::HashOutAgentGroupPerform(AgentGroupPerform& group) {
    m_GroupListValid = false;
    for (auto* tables : {&m_GroupsByKey, &m_GroupsBySkillTargetID}) {
        for (auto& bucket : *tables) {
            for (auto it = bucket.begin(); it != bucket.end(); ++it) {
                if (it->group != &group) continue;
                bucket.erase(it);
                // The erase invalidates the iterator, so the walk of this bucket stops here. At
                // most one entry per bucket is removed.
                break;
            }
        }
    }
}

AgentGroupPerform* PeripheralAgents::FindAgentGroupPerformByPeripheralNumber(int32_t key) const {
    for (const GroupEntry& entry : m_GroupsByKey[static_cast<size_t>(key & 0x1F)])
        if (entry.key == key) return entry.group;
    return nullptr;
}

AgentGroupPerform* PeripheralAgents::FindAgentGroupPerformBySkillTargetID(int32_t skillTargetID) const {
    // The id -1 means "none", and groups without an id may be filed under it, so it must not match
    // one of them.
    if (skillTargetID == -1) return nullptr;
    for (const GroupEntry& entry : m_GroupsBySkillTargetID[static_cast<size_t>(skillTargetID & 0x1F)])
        if (entry.skillTargetID == skillTargetID) return entry.group;
    return nullptr;
}

// ---- pending media-login requests ----

void PeripheralAgents::HashInPendingMediaLogin(MediaLoginBase& request) {
    // A request that is already linked stays where it is, since one link member cannot be in two
    // chains.
    if (request.m_QueueElement.IsLinked()) return;
    m_PendingMediaLogins[static_cast<size_t>(IdBucket(request.m_AgentSkillTargetID, kBuckets))].AddTail(
        &request);
}

// Looks for the request in its bucket before unlinking, so one that is linked into some other
// list, or not at all, is left alone. The bucket depends on the agent's skill target id, which
// therefore must not change while the request is filed.
void PeripheralAgents::HashOutPendingMediaLogin(MediaLoginBase& request) {
    ObjectList& bucket =
        m_PendingMediaLogins[static_cast<size_t>(IdBucket(request.m_AgentSkillTargetID, kBuckets))];
    for (StdObjectBase* o = bucket.first; o != nullptr; o = bucket.Next(o)) {
        if (o == &request) {
            bucket.Unlink(&request);
            return;
        }
    }
}

// The bucket is chosen by agent alone, so requests of one agent for several MRDs share it and the
// MRD has to be compared as well.
MediaLoginBase* PeripheralAgents::FindPendingMediaLogin(int32_t mrdID, int32_t agentSkillTargetID) const {
    const ObjectList& bucket =
        m_PendingMediaLogins[static_cast<size_t>(IdBucket(agentSkillTargetID, kBuckets))];
    for (StdObjectBase* o = bucket.first; o != nullptr; o = bucket.Next(o)) {
        auto* request = static_cast<MediaLoginBase*>(o);
        if (request->m_MRDID == mrdID && request->m_AgentSkillTargetID == agentSkillTargetID) return request;
    }
    return nullptr;
}

std::vector<MediaLoginBase*> PeripheralAgents::ListPendingMediaLogins() const {
    std::vector<MediaLoginBase*> requests;
    for (const ObjectList& bucket : m_PendingMediaLogins)
        for (StdObjectBase* o = bucket.first; o != nullptr; o = bucket.Next(o))
            requests.push_back(static_cast<MediaLoginBase*>(o));
    return requests;
}

// ---- temporary ids ----

int32_t PeripheralAgents::GetNewDynamicAgentID() {
    const int32_t peripheralID = m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1;
    // A first id of -1 means that no range was ever set, while a next id of -1 below means that
    // the range is used up. Both give -1, and only the trace tells them apart.
    if (m_FirstTempID == -1) {
        LNQTraceMessage("GetNewDynamicAgentID: No temporary ID range for peripheral %d.", peripheralID);
        return -1;
    }
    if (m_NextTempID == -1) {
        LNQTraceMessage("GetNewDynamicAgentID: Temporary ID range for peripheral %d exhausted.",
                        peripheralID);
        return -1;
    }
    // With first -2 and last -4 the calls return -2, -3 and -4. After the third, -5 lies below the
    // last id, so m_NextTempID becomes -1 and later calls return -1. Ids are not taken back when
    // an agent goes.
    const int32_t id = m_NextTempID;
    // The range ends at its last id: below it nothing is left (the decrement cannot wrap: last <= -2).
    m_NextTempID = id - 1 < m_LastTempID ? -1 : id - 1;
    return id;
}

void PeripheralAgents::SetTemporaryIDRange(int32_t first, int32_t last) {
    const int32_t peripheralID = m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1;
    // Returning early for the same range matters: going on would set m_NextTempID back to the
    // first id and give the temporary agents new ids for no reason.
    if (first == m_FirstTempID && last == m_LastTempID) {
        if (DisplayAgentChanges())
            LNQTraceMessage("SetTemporaryIDRange - {%d ... %d} on Peripheral %d (unchanged)", first, last,
                            peripheralID);
        return;
    }
    // Only a range of negative ids other than -1, handed out downwards, can be used: anything else would
    // hand out ids of configured agents or the "none" id.
    if (!(last <= first && first <= -2)) {
        QVOTraceMessage(FAIL_MESSAGE,
                        "SetTemporaryIDRange - Invalid range {%d ... %d} on Peripheral %d ignored", first,
                        last, peripheralID);
        return;
    }
    if (DisplayAgentChanges()) {
        if (m_FirstTempID == -1 && m_LastTempID == -1)
            LNQTraceMessage("SetTemporaryIDRange - {%d ... %d} on Peripheral %d", first, last, peripheralID);
        else
            LNQTraceMessage("SetTemporaryIDRange - Change from {%d ... %d} to {%d ... %d} on Peripheral %d",
                            m_FirstTempID, m_LastTempID, first, last, peripheralID);
    }
    // All three fields are set before the loop, because GetNewDynamicAgentID reads them to hand
    // out ids of the new range.
    m_LastTempID = last;
    m_FirstTempID = first;
    m_NextTempID = first;
    for (Agent* agent : ListAgents()) {
        // Configured agents, with ids from 0 up, keep theirs. The others are renumbered, including
        // those that hold -1, and ChangeSkillTargetID moves them to their new buckets. If the
        // range is shorter than the number of these agents, the rest get -1: with {-2 ... -3} and
        // three agents the ids are -2, -3 and -1.
        if (agent->GetSkillTargetID() >= 0) continue;
        ChangeSkillTargetID(*agent, GetNewDynamicAgentID());
    }
    // Runs after the loop, so the state table is synchronized with the new ids and not with a
    // mixture of old and new.
    SyncAgentStateTable(1);
}

// ---- validation ----

int PeripheralAgents::ValidateAgentPeripheralNum(const char* text) const {
    // A null number is refused without a trace, while an empty one or "-1" is also traced. The
    // result is 1 for a usable number and 0 otherwise.
    if (text == nullptr) return 0;
    if (*text == '\0' || std::strcmp(text, "-1") == 0) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::ValidateAgentPeripheralNum - Invalid Agent Peripheral Number %s specified "
            "on Peripheral %d.",
            text, m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1);
        return 0;
    }
    return 1;
}

// Turns the text "-1" into null, meaning no extension. An empty string is passed through
// unchanged, so callers have to deal with it themselves.
const char* PeripheralAgents::GetValidExtension(const char* text) {
    if (text == nullptr || std::strcmp(text, "-1") == 0) return nullptr;
    return text;
}

// ---- whole tables ----

int32_t PeripheralAgents::LogAgentOutOfNonVoiceMRDs(Agent& agent, int32_t reason, int32_t flag) {
    // The MRD ids are collected first and the entries looked up again one by one, so the logouts
    // may change the agent's entry list without disturbing the walk.
    std::vector<int32_t> mrds;
    for (int32_t i = 0; i < agent.GetNumMRDListEntries(); ++i) {
        MRDListEntry* entry = agent.GetMRDListEntryByIndex(i);
        if (entry != nullptr && entry->GetMRDomainID() != kVoiceMRD) mrds.push_back(entry->GetMRDomainID());
    }
    for (int32_t mrd : mrds) {
        // Its tasks end first, as a logout out of the MRD ends them, with the reason as their disposition: an
        // agent deleted with tasks leaves none behind in the task table.
        MRDListEntry* entry = agent.GetMRDListEntry(mrd);
        if (entry != nullptr && entry->GetNumTasksListed() > 0 && m_Peripheral != nullptr)
            GetAgentTaskEnding().EndAllTasks(*m_Peripheral, agent, *entry, reason);
        // The logout follows for each MRD, whether or not it had tasks. The function's result is 0
        // in every case and carries no information.
        agent_states::LogOutOfMRD(agent, mrd, flag != 0, reason, true);
    }
    return 0;
}

void PeripheralAgents::DeleteAllAgents() {
    // Extensions are cleared while the agents still exist, so that no chain of this table is left
    // pointing to an agent destroyed in the next loop.
    for (ObjectList& bucket : m_ByExtension) {
        while (bucket.first != nullptr) {
            Agent* agent = AgentOf(bucket.first);
            if (agent->GetExtension().empty())
                QVOTraceMessage(FAIL_AGENT,
                                "Peripheral::DeleteAllAgents - Agent %s hashed with invalid NULL extension.",
                                agent->GetPeripheralNumber().c_str());
            agent->SetExtensionNumber(nullptr, nullptr);
            // An agent the extension setter left in the table is taken out here, so the loop ends.
            if (bucket.first == agent) {
                bucket.Unlink(agent);
                --m_ExtensionsFiled;
            }
        }
    }
    for (ObjectList& bucket : m_ByPeripheralNumber) {
        while (bucket.first != nullptr) {
            Agent* agent = AgentOf(bucket.first);
            // The agent is logged out of its non-voice MRDs, which also ends its tasks, before
            // RemoveAgent destroys it and the entries can no longer be reached.
            LogAgentOutOfNonVoiceMRDs(*agent, 27, 0);
            // A copy, because RemoveAgent destroys the agent and with it the string that the
            // reference would point to.
            const std::string number = agent->GetPeripheralNumber();
            RemoveAgent(number.c_str());
            // The agent has normally been destroyed by now, so only its address is compared. If it
            // is still at the head, RemoveAgent did not take it out, and unlinking it lets the
            // loop end.
            if (bucket.first == agent) bucket.Unlink(agent);
        }
    }
    // The teams go after the agents, because RemoveAgent calls LeaveAgentTeam for each agent and
    // needs its team to exist still.
    RemoveAllAgentTeams();
    DiscardQueuedAgentAttributeSGAssignments();
    RemoveAllAgentTargetRules();
    DiscardAgentStates();
    // The CTI clients drop every agent of the peripheral: an agent-removed indication without a number.
    const int32_t peripheralID = m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1;
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    if (peripheralID != -1 && block != nullptr && block->GetNumCTIServers() > 0)
        agent_cti::RemoveCTIServerAgent(peripheralID, std::string());
}

// Resets only the marks of requests still awaiting an answer. The agents stay logged in and their
// entries keep their other values.
void PeripheralAgents::ClearPendingAgentRequests() {
    for (Agent* agent : ListAgents()) {
        for (int32_t i = 0; i < agent->GetNumMRDListEntries(); ++i) {
            MRDListEntry* entry = agent->GetMRDListEntryByIndex(i);
            if (entry == nullptr) continue;
            entry->m_make_not_routable_req_pending = 0;
            entry->m_make_not_ready_req_pending = 0;
            entry->m_change_max_task_limit_req_pending = 0;
            entry->m_make_not_routable_resp_pending = 0;
        }
    }
}

void PeripheralAgents::LogoutAllAgents(int32_t reasonCode) {
    for (Agent* agent : ListAgents()) {
        // As in LogAgentOutOfNonVoiceMRDs, the ids are gathered before the first logout. Here the
        // voice MRD is included, the tasks are not ended separately beforehand, and the agents
        // stay in the tables.
        std::vector<int32_t> mrds;
        for (int32_t i = 0; i < agent->GetNumMRDListEntries(); ++i) {
            MRDListEntry* entry = agent->GetMRDListEntryByIndex(i);
            if (entry != nullptr) mrds.push_back(entry->GetMRDomainID());
        }
        for (int32_t mrd : mrds) agent_states::LogOutOfMRD(*agent, mrd, false, reasonCode, true);
    }
}

// An agent without a voice entry is traced and skipped, and the others are still reset. Non-voice
// MRDs are not touched.
void PeripheralAgents::ResetVoiceDomains(int32_t flag) {
    for (Agent* agent : ListAgents()) {
        if (agent->GetMRDListEntry(kVoiceMRD) == nullptr) {
            QVOTraceMessage(FAIL_AGENT,
                            "Peripheral::ResetPeripheralDataObjects - voice MRD not found on PID:%d!",
                            m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1);
            continue;
        }
        agent_states::LogOutOfMRD(*agent, kVoiceMRD, flag != 0, -1, false);
        // Each membership of the voice domain starts again from its initial state (its logout above was
        // counted with the times it had).
        MRDListEntry* voice = agent->GetMRDListEntry(kVoiceMRD);
        // The entry is looked up again after the logout and tested in the loop condition, so an
        // agent whose voice entry has gone by then is simply passed over.
        for (int32_t i = 0; voice != nullptr && i < voice->GetNumSkillGroups(); ++i)
            if (AgentSkillGroup* membership = voice->GetSkillGroup(i)) membership->Reset();
    }
}
