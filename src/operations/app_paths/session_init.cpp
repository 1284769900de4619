/*
 * Brings the agents of a client session up one after another. BeginSessionInit puts a record in
 * the control block's table; each agent initialisation closes the agent before it and stores the
 * new agent's figures; the task initialisations that follow are counted and buffered in the
 * record. When the count reaches the announced number, the buffered tasks go to the agent model
 * and are then replayed as state time. LastSessionInitMessage closes the final agent and removes
 * the record. The handlers share that record, found by session id, and ignore sessions that have
 * none.
 */
#include "operations/app_paths/session_init.h"

#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/kvq/kvq_msg.h"
#include "messages/peripheral/kvq/kvq_send.h"
#include "messages/peripheral/kvq/kvq_task_init.h"
#include "operations/app_paths/agent_model.h"
#include "operations/app_paths/app_paths.h"
#include "operations/app_paths/application_path.h"

IMPLEMENT_STD_CLASS(AppInitMember, StdObject)

namespace {

constexpr int32_t kAgentInitResp = 81;
constexpr int32_t kAgentInitReadyEvent = 84;

// False while the global information or the global object does not exist yet, so tracing needs no
// check at the call sites.
bool DisplayAgentChanges() {
    GlobalInformation* info = GetGlobalInformation();
    GlobalObject* global = info != nullptr ? info->PeekGlobalObject() : nullptr;
    return global != nullptr && global->GetDisplayAgentChanges() != 0;
}

// The layout of a task message is known to the agent model, which does the decoding. A null
// message yields default fields.
TaskInitFields FieldsOf(const KVQTaskInitMsg* message) {
    TaskInitFields fields;
    if (message != nullptr) GetAgentModel().ReadTaskInit(*message, &fields);
    return fields;
}

}  // namespace

// ---- AppInitMember ----

namespace {

// The member list of the program (process-wide, set before any member is made or received).
bool g_TDMMembers = false;

}  // namespace

// DefineFields reads the flag, so it is set before the class tables are emptied. Emptying them and
// setting the version to -1 drops a field list built under the other choice.
void AppInitMember::SetTDMMembers(bool tdm) {
    g_TDMMembers = tdm;
    ClassInfo& info = StaticClassInfo();
    info.members = FieldTable();
    info.statics = FieldTable();
    info.version = -1;
}

bool AppInitMember::HasTDMMembers() {
    return g_TDMMembers;
}

// Messages that were never replayed, such as those of an agent whose tasks did not all arrive, are
// freed with the record.
AppInitMember::~AppInitMember() {
    ClearTaskInitMessages();
}

// Version 0 or below declares the base class's fields only. The two client fields sit in the
// middle of the list, so with the TDM list every later field moves up by two places.
void AppInitMember::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_SessionID, FT_LONG);
    STD_FIELD(m_Count, FT_LONG);
    STD_FIELD(m_AgentID, FT_LONG);
    STD_FIELD(m_SpecifiedTaskCount, FT_LONG);
    STD_FIELD(m_ReceivedTaskInitCount, FT_LONG);
    STD_FIELD(m_InvokeID, FT_LONG);
    if (!g_TDMMembers) {
        STD_FIELD(m_ClientInvokeID, FT_LONG);
        STD_FIELD(m_UniqueInstanceID, FT_STD_STRING);
    }
    STD_FIELD(m_AppPathID, FT_LONG);
    STD_FIELD(m_MRDomainID, FT_LONG);
    STD_FIELD(m_LogonDuration, FT_LONG);
    STD_FIELD(m_RoutableDuration, FT_LONG);
    STD_FIELD(m_AvailableDuration, FT_LONG);
    STD_FIELD(m_NotReadyDuration, FT_LONG);
    AddField(&m_TaskInitMessageList, FT_EMBEDDED, static_cast<int32_t>(sizeof(m_TaskInitMessageList)),
             "m_TaskInitMessageList");
    (void)withStatics;
}

KVQTaskInitMsg* AppInitMember::TaskInitMessage(int32_t index) const {
    if (index < 0 || index >= m_TaskInitMessageList.GetSize()) return nullptr;
    return static_cast<KVQTaskInitMsg*>(m_TaskInitMessageList.GetAt(index));
}

// The list keeps the pointer itself and owns it from here on. With totals 300 and 100 buffered for
// an MRD, a new 200 goes between them; a second 300 goes after the first, because the comparison
// is strict. ReplayTaskInitMessages relies on the longest task coming first.
void AppInitMember::AddTaskInitMessage(KVQTaskInitMsg* message) {
    const TaskInitFields fields = FieldsOf(message);
    for (int32_t i = 0; i < m_TaskInitMessageList.GetSize(); ++i) {
        const TaskInitFields other = FieldsOf(TaskInitMessage(i));
        if (other.mrdID == fields.mrdID && other.Total() < fields.Total()) {
            m_TaskInitMessageList.InsertAt(i, message);
            return;
        }
    }
    m_TaskInitMessageList.Add(message);
}

// The array holds plain pointers, so each message is destroyed before the entries are dropped.
void AppInitMember::ClearTaskInitMessages() {
    for (int32_t i = 0; i < m_TaskInitMessageList.GetSize(); ++i)
        DestroyObject(m_TaskInitMessageList.GetAt(i));
    m_TaskInitMessageList.RemoveAll();
}

// Works from the head of the buffer, one skill group per pass, and books that group's time in the
// agent model. It stops at the first head message whose agent is missing, whose MRD entry is not
// ready or whose skill group is not in the MRD; that message and those behind it stay buffered.
void AppInitMember::ReplayTaskInitMessages() {
    AgentModel& agents = GetAgentModel();
    int32_t lastMRD = 0;
    int64_t first = 0;
    bool followUp = false;
    // Skill groups that had no task still have to account for the time, so the whole span is
    // booked to them as kStateBusyOther.
    auto bookIdle = [&](int32_t agentID, int32_t mrdID, int64_t seconds) {
        if (seconds <= 0) return;
        for (int32_t skillGroup : agents.IdleSkillGroups(agentID, mrdID))
            agents.BookState(agentID, mrdID, skillGroup, kStateBusyOther, static_cast<int32_t>(seconds));
    };
    while (m_TaskInitMessageList.GetSize() > 0) {
        const TaskInitFields t = FieldsOf(TaskInitMessage(0));
        if (!agents.AgentExists(t.agentID) ||
            agents.GetMRDEntryState(t.agentID, t.mrdID) != MRDEntryState::kReady)
            return;
        // A new MRD starts its own span: the finished one is booked to the idle groups of the
        // previous MRD first, then the span and the follow-up mark are reset.
        if (t.mrdID != lastMRD && first > 0) {
            bookIdle(t.agentID, lastMRD, first);
            first = 0;
            followUp = false;
        }
        if (!agents.HasSkillGroupInMRD(t.agentID, t.mrdID, t.skillGroupID)) return;
        agents.RefreshState(t.agentID, t.mrdID, t.skillGroupID);
        const int64_t total = t.Total();
        // The head of an MRD has its largest total, which becomes the span that the later groups
        // are measured against.
        if (first == 0) first = total;
        // Fills a shorter group up to the span. After a first group of 300 seconds, a group whose
        // head task totals 100 gets 200 seconds of kStateBusyOther; the first group itself gets
        // none.
        const int64_t busyOther = followUp ? first - total : 0;
        int64_t sumBegin = 0;
        int64_t sumWrapup = 0;
        // Active and wrap-up time are summed over all buffered messages of the skill group,
        // whereas the offer and interrupt times below come from the head message alone.
        for (int32_t i = 0; i < m_TaskInitMessageList.GetSize(); ++i) {
            const TaskInitFields other = FieldsOf(TaskInitMessage(i));
            if (other.skillGroupID != t.skillGroupID) continue;
            sumBegin += other.beginDuration;
            sumWrapup += other.wrapupDuration;
        }
        auto book = [&](int32_t state, int64_t seconds) {
            if (seconds > 0)
                agents.BookState(t.agentID, t.mrdID, t.skillGroupID, state, static_cast<int32_t>(seconds));
        };
        book(kStateReserved, t.offerDuration);
        book(kStateActive, sumBegin);
        book(kStateInterrupted, t.interruptDuration);
        // What the head's total leaves after offer, active and interrupt time goes to wrap-up
        // first and to pause second. Total 300, offer 20, active 100, interrupt 30 and wrap-up 50
        // leave 150: 50 work ready, 100 paused. If the wrap-up sum exceeds the rest, work ready is
        // cut to the rest and the negative pause is not booked.
        const int64_t rest = total - (t.interruptDuration + sumBegin + t.offerDuration);
        book(kStateWorkReady, rest < sumWrapup ? rest : sumWrapup);
        book(kStatePaused, rest - sumWrapup);
        book(kStateBusyOther, busyOther);
        agents.RefreshState(t.agentID, t.mrdID, t.skillGroupID);
        // The group's messages are already in the sums, so all of them go, the head included,
        // which is what moves the outer loop on. Going backwards keeps the indices still to be
        // visited valid, and t is a copy that outlives the destroyed head.
        for (int32_t i = m_TaskInitMessageList.GetSize() - 1; i >= 0; --i) {
            if (FieldsOf(TaskInitMessage(i)).skillGroupID != t.skillGroupID) continue;
            DestroyObject(m_TaskInitMessageList.GetAt(i));
            m_TaskInitMessageList.RemoveAt(i);
        }
        followUp = true;
        // No MRD change follows the last group, so its span is booked to the idle groups here.
        if (m_TaskInitMessageList.GetSize() == 0) {
            bookIdle(t.agentID, t.mrdID, first);
            return;
        }
        lastMRD = t.mrdID;
    }
}

// ---- SessionInit ----

int32_t SessionInit::Threshold() const {
    // The setting is clamped to at least 1; a block built otherwise still divides by 1 at least.
    const int32_t threshold = m_Block.GetInitializationFlowControlThreshold();
    return threshold >= 1 ? threshold : 1;
}

// The table keeps ownership of the record returned; null means the session is not being
// initialised.
AppInitMember* SessionInit::FindMember(int32_t sessionID) {
    StdObjectArray& table = m_Block.m_ApplicationInitTable;
    for (int32_t i = 0; i < table.GetSize(); ++i) {
        auto* member = static_cast<AppInitMember*>(table.GetAt(i));
        if (member->m_SessionID == sessionID) return member;
    }
    return nullptr;
}

void SessionInit::Respond(int32_t invokeID, int32_t clientInvokeID, const std::string& uniqueInstanceID,
                          int32_t status, const char* trace) {
    KVQMsg response(kAgentInitResp);
    response.SetInt(KVQField::InvokeID, invokeID);
    response.SetInt(KVQField::ClientInvokeID, clientInvokeID);
    response.SetInt(KVQField::Status, status);
    response.SetUniqueInstanceID(uniqueInstanceID);
    if (DisplayAgentChanges()) LNQTraceMessage("%s - AgentInitResp - %s", trace, response.ToString().c_str());
    SendKVQMsg(response);
}

void SessionInit::BeginSessionInit(int32_t sessionID, int32_t pathID) {
    StdObjectArray& table = m_Block.m_ApplicationInitTable;
    // The old record leaves the table before it is destroyed, so the table never holds a dangling
    // pointer and a session has one record at most.
    if (AppInitMember* old = FindMember(sessionID)) {
        table.RemoveAt(table.Find(old));
        DestroyObject(old);
    }
    auto* member = new AppInitMember(sessionID, pathID);
    member->Register();
    table.Add(member);
    // The begin indication counts as the first message, which shifts the ready events that
    // FlowControl sends.
    ++member->m_Count;
    KVQMsg ready(kAgentInitReadyEvent);
    ready.SetInt(KVQField::ReadyCount, Threshold());
    ready.SetInt(KVQField::SessionID, sessionID);
    if (DisplayAgentChanges()) LNQTraceMessage("AgentInitReady - %s", ready.ToString().c_str());
    SendKVQMsg(ready);
}

// Works on the values stored for the current agent, so it has to run before a new request
// overwrites them. The last argument tells the model whether all announced tasks arrived.
bool SessionInit::RestoreStep(AppInitMember& member) {
    AgentInitDurations durations{member.m_LogonDuration, member.m_RoutableDuration,
                                 member.m_AvailableDuration, member.m_NotReadyDuration};
    return GetAgentModel().RestoreInitDurations(
        member.m_AgentID, member.m_MRDomainID, durations,
        member.m_ReceivedTaskInitCount == member.m_SpecifiedTaskCount);
}

void SessionInit::FlowControl(AppInitMember& member) {
    const int32_t threshold = Threshold();
    // With a threshold of 4 and the begin indication counted as 1, ready events follow
    // initialisation messages 3, 7 and 11.
    if (member.m_Count % threshold != 0) return;
    KVQMsg ready(kAgentInitReadyEvent);
    ready.SetInt(KVQField::ReadyCount, threshold);
    ready.SetInt(KVQField::SessionID, member.m_SessionID);
    if (DisplayAgentChanges())
        LNQTraceMessage("QVOCtrlBlock::ActiveSessionInitMessage - AgentInitReady - %s",
                        ready.ToString().c_str());
    SendKVQMsg(ready);
}

void SessionInit::ActiveSessionInitMessage(int32_t sessionID, int32_t agentID, const KVQMsg& request) {
    AppInitMember* member = FindMember(sessionID);
    if (member == nullptr) return;
    ++member->m_Count;
    // An agent id of -1 marks a record without an agent so far, so there is nothing to close.
    // Otherwise the previous agent is answered now, when its successor shows that no more of its
    // tasks are due.
    if (member->m_AgentID != -1) {
        AgentModel& agents = GetAgentModel();
        // Stays the answer unless the agent turns out to be unknown, or its durations are restored
        // and the counts agree.
        int32_t status = kAgentInitTasksMissing;
        bool restored = false;
        // Only a change of agent accounts the old one as closed; a repeated request for the same
        // agent just restores its durations again.
        if (agentID != member->m_AgentID) {
            if (!agents.AgentExists(member->m_AgentID)) {
                status = kAgentInitUnknownAgent;
            } else {
                agents.AccountClosedAgent(member->m_AgentID, member->m_AppPathID);
                restored = RestoreStep(*member);
            }
        } else if (agents.AgentExists(member->m_AgentID)) {
            restored = RestoreStep(*member);
        }
        if (status != kAgentInitUnknownAgent && restored &&
            member->m_ReceivedTaskInitCount == member->m_SpecifiedTaskCount)
            status = kAgentInitOK;
        if (status == kAgentInitTasksMissing) {
            QVOTraceMessage(
                FAIL_AGENT,
                "QVOCtrlBlock::ActiveSessionInitMessage - Agent_Init specified %d tasks, however only %d "
                "tasks have been initialized for Agent %d",
                member->m_SpecifiedTaskCount, member->m_ReceivedTaskInitCount, member->m_AgentID);
        }
        Respond(member->m_InvokeID, request.GetInt(KVQField::ClientInvokeID), request.GetUniqueInstanceID(),
                status, "QVOCtrlBlock::ActiveSessionInitMessage");
        // The count starts again for the new agent, but the message buffer is kept: tasks left by
        // an incomplete agent are processed and replayed once a later agent completes.
        member->m_ReceivedTaskInitCount = 0;
    }
    // From here on the record describes the new agent, so everything that needed the old values
    // has to be done above.
    member->m_AgentID = agentID;
    member->m_InvokeID = request.GetInt(KVQField::InvokeID);
    if (!g_TDMMembers) {
        member->m_ClientInvokeID = request.GetInt(KVQField::ClientInvokeID);
        member->m_UniqueInstanceID = request.GetUniqueInstanceID();
    }
    member->m_SpecifiedTaskCount = request.GetInt(KVQField::NumTasks);
    member->m_MRDomainID = request.GetInt(KVQField::MRDID);
    member->m_LogonDuration = request.GetInt(KVQField::LogonDuration);
    member->m_RoutableDuration = request.GetInt(KVQField::RoutableDuration);
    member->m_AvailableDuration = request.GetInt(KVQField::AvailableDuration);
    member->m_NotReadyDuration = request.GetInt(KVQField::NotReadyDuration);
    FlowControl(*member);
}

void SessionInit::ActiveSessionInitMessageByPath(int32_t sessionID, int32_t agentID,
                                                 KVQTaskInitMsg* message) {
    AppInitMember* member = FindMember(sessionID);
    if (member == nullptr) {
        // The message belongs to this method from the call on, so it is destroyed when there is no
        // record to keep it.
        if (message != nullptr) DestroyObject(message);
        return;
    }
    ++member->m_Count;
    // Only tasks of the agent being initialised count towards its announced number; a message for
    // another agent is still buffered below.
    if (agentID == member->m_AgentID) ++member->m_ReceivedTaskInitCount;
    if (message != nullptr) {
        message->Register();
        member->AddTaskInitMessage(message);
    }
    if (member->m_ReceivedTaskInitCount == member->m_SpecifiedTaskCount) {
        ApplicationPath* path = AppPaths(m_Block).FindApplicationPath(member->m_AppPathID);
        if (path == nullptr) {
            QVOTraceMessage(FAIL_CONTROLLER,
                            "QVOCtrlBlock::ActiveSessionInitMessage Application path not found %d.",
                            member->m_AppPathID);
            Respond(member->m_InvokeID, member->m_ClientInvokeID, member->m_UniqueInstanceID,
                    kAgentInitPathNotFound, "QVOCtrlBlock::ActiveSessionInitMessage");
            return;
        }
        // This has to come before the replay, which destroys the messages it books.
        for (int32_t i = 0; i < member->CountTaskInitMessages(); ++i)
            GetAgentModel().ProcessTaskInit(*member->TaskInitMessage(i), path->GetDownCause());
        member->ReplayTaskInitMessages();
        // The counts stay equal after this answer, so the agent is answered once more when the
        // next agent or the end indication closes it.
        Respond(member->m_InvokeID, member->m_ClientInvokeID, member->m_UniqueInstanceID, kAgentInitOK,
                "QVOCtrlBlock::ActiveSessionInitMessage");
    }
    FlowControl(*member);
}

void SessionInit::LastSessionInitMessage(int32_t sessionID) {
    AppInitMember* member = FindMember(sessionID);
    if (member == nullptr) return;
    AgentModel& agents = GetAgentModel();
    if (agents.AgentExists(member->m_AgentID)) {
        int32_t status = kAgentInitOK;
        // An agent that announced no tasks is complete as it stands. The status depends on the
        // counts alone, because the answer goes out before the durations are restored.
        if (member->m_SpecifiedTaskCount != 0 &&
            member->m_SpecifiedTaskCount != member->m_ReceivedTaskInitCount) {
            status = kAgentInitTasksMissing;
            QVOTraceMessage(
                FAIL_AGENT,
                "QVOCtrlBlock::LastSessionInitMessage - Agent_Init specified %d tasks, however only %d "
                "tasks have been initialized for Agent %d",
                member->m_SpecifiedTaskCount, member->m_ReceivedTaskInitCount, member->m_AgentID);
        }
        Respond(member->m_InvokeID, member->m_ClientInvokeID, member->m_UniqueInstanceID, status,
                "QVOCtrlBlock::LastSessionInitMessage");
        agents.AccountClosedAgent(member->m_AgentID, member->m_AppPathID);
        RestoreStep(*member);
    }
    StdObjectArray& table = m_Block.m_ApplicationInitTable;
    table.RemoveAt(table.Find(member));
    AppPaths(m_Block).PostInitApplicationPathCleanup(member->m_AppPathID);
    // Destroyed last, because the cleanup above still reads the path id from the record.
    DestroyObject(member);
}
