// The MRD entry's completion of a state transition (the not-ready agent event detail, the logout records and
// the session clean-up) and its text dump.
#include <algorithm>
#include <cstdio>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/time/time_helpers.h"
#include "foundation/lnq/lnq_trace.h"
#include "messages/peripheral/texts/agent_names.h"
#include "model/agent/agent.h"
#include "model/agent/agent_environment.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_peripheral_settings.h"
#include "model/agent/seams/agent_record_streams.h"
#include "model/agent/seams/agent_task_actions.h"
#include "model/agent/task_record/task_record.h"

namespace {

using agent_env::DisplayAgentChanges;
using agent_env::Now;

}  // namespace

// Runs a transition in a fixed order: old values are captured, the new state is set, then the
// records go out and the logout clean-up follows. A null agent leaves the entry untouched; an
// agent without a peripheral still changes state and is cleaned up, but nothing is sent for it.
void MRDListEntry::ChangeState(Agent* agent, int32_t newState, int32_t secondsInOldState,
                               int32_t oldReasonCode) {
    (void)secondsInOldState;
    if (agent == nullptr) return;
    PeripheralBase* peripheral = agent->GetPeripheral();
    // This and the start time below describe the state being left, so both must be read before
    // SetStateAndInitTime replaces them.
    const bool wasNotReady = m_State == agent_state::NOT_READY;
    const uint64_t oldStart = m_StateInitTime;
    SetStateAndInitTime(newState);
    const uint64_t intervalStart =
        peripheral != nullptr ? GetAgentIntervalClock().GetBaseIntervalCurrentTime(*peripheral) : 0;
    // The new state is not looked at here, so going from not ready to not ready again also closes
    // the old stretch with its own event.
    if (wasNotReady && peripheral != nullptr) {
        uint32_t key = 0;
        DosDateTimeOfTime(Now(), &key);
        int32_t values[kHalfCount] = {};
        TraceAgentHHData(intervalStart, key, 0, values);
        // The not-ready total less what was already reported. With a total of 90000 and 60000
        // accumulated, 30000 remains and the event carries 30; a total below the accumulated
        // amount gives 0 instead of a negative duration.
        const int32_t unreported =
            std::max(values[kHalfNotReady] - std::max(m_AccumulatedNotReadyTime, 0), 0);
        // The event describes the stretch that has just ended, so it takes the old reason code and
        // the old start time rather than the entry's current ones.
        GetPeripheralAgentRecords().SendAgentEventDetail(*peripheral, *agent, m_mrd_id, 3, oldReasonCode,
                                                         unreported / 1000, oldStart);
        // Marks the amount as reported, so the next exit from not ready subtracts it and does not
        // send the same time twice.
        m_AccumulatedNotReadyTime += unreported;
    }
    if (newState == agent_state::LOGOUT) {
        SetReportedInInterval();
        // One clock reading serves both the folded duration and the logout time, so the two agree
        // within the record.
        const uint64_t now = Now();
        // Copied before the session times are folded and cleared, because the logout event further
        // down still needs the login start.
        const uint64_t login = m_LoginTime;
        const int32_t duration = FoldLoginTime(intervalStart, now);
        if (peripheral != nullptr) {
            // A non-configured agent gets no logout record, at most a trace of the drop; the event
            // detail after this branch is sent for both kinds.
            if (agent->IsConfigured()) {
                PeripheralAgentRecords::AgentLogout record;
                record.agentSkillTargetID = agent->GetSkillTargetID();
                record.logoutTime = now;
                record.loginDuration = duration;
                record.reasonCode = m_ReasonCode;
                record.networkTargetID = agent->GetNetworkTargetID();
                record.mrdID = m_mrd_id;
                record.phoneType = agent->GetPhoneType();
                GetPeripheralAgentRecords().SendAgentLogout(*peripheral, *agent, record);
            } else if (DisplayAgentChanges() || agent->IsTraced()) {
                LNQTraceMessage(
                    "AGENT_LOGOUT_RECORD dropped for non-configured agent (STID=%d Perip#=%s PID=%d)",
                    agent->GetSkillTargetID(), agent->GetPeripheralNumber().c_str(),
                    peripheral->GetPeripheralID());
            }
            GetPeripheralAgentRecords().SendAgentEventDetail(*peripheral, *agent, m_mrd_id, 2, m_ReasonCode,
                                                             duration, login);
        }
        // Clearing waits until the login start and the duration have gone into the records.
        ClearSessionTimes();
        for (int32_t i = 0; i < m_skill_groups.GetSize(); ++i)
            if (AgentSkillGroup* membership = m_skill_groups.GetAt(i)) membership->ClearSessionCounters();
        // Logging out of another MRD leaves the agent's phone data alone. The reset has to follow
        // the logout record, which reads the phone type from the agent.
        if (m_mrd_id == kVoiceMRD) {
            agent->SetExtensionNumber(nullptr, nullptr);
            agent->SetPhoneType(0);
            agent->SetRemotePhoneNumber(nullptr);
        }
    }
    // Done on each transition that has an agent, not just at logout, and after the sends, so the
    // context is intact while they run.
    m_EventContext.Clear();
}

// Appends to the text without clearing it, so several dumps can be collected in one string. The
// caller supplies the time in the current state; the mode and task-level durations are asked of
// the entry.
void MRDListEntry::Dump(std::string& text, int32_t secondsInState) const {
    char buffer[1024];
    const char* mode = m_mode == 1 ? "Routable" : m_mode == 0 ? "NotRoutable" : "***Unknown***";
    std::snprintf(
        buffer, sizeof buffer,
        "   MRDomainID=%d  %s  Mode=%s  TempNotRoutable=%c  State=%s\n   DurCurState=%d  DurCurMode=%d  "
        "DurCurTaskLevel=%d  TalkingMode=%d  LoginCount=%d  LoginTime=%s  PermanentStatus=%d\n",
        m_mrd_id, AvailabilityText(GetAvailabilityStatus()), mode, m_IsTempNotRoutable ? 'Y' : 'N',
        AgentStateName(m_State), secondsInState, GetDurationCurrentMode(), GetDurationCurrentTaskLevel(),
        m_TalkingMode, m_login_count, FormatFileTimeText(m_LoginTime).c_str(), m_PermanentStatus);
    text += buffer;
    // Turns 100-nanosecond units into seconds, rounded to the nearest: 14999999 gives 1 and
    // 15000000 gives 2. Zero and negative values give 0.
    auto seconds = [](int64_t t) { return t <= 0 ? 0 : static_cast<int32_t>((t + 5000000) / 10000000); };
    // The names are matched to values by position, so their order must follow the kHalf indexes.
    static const char* const kNames[kHalfCount] = {"LoginTime",     "AvailTime",      "NotReadyTime",
                                                   "TalkOtherTime", "AvailInMRDTime", "RoutableInMRDTime"};
    const int64_t* families[3] = {m_Half, nullptr, m_Today};
    // The session times are stored under the kTime indexes, so they are copied into kHalf order
    // here to share one print loop with the other two families.
    int64_t session[kHalfCount] = {m_Session[kTimeLogin],         m_Session[kTimeAvail],
                                   m_Session[kTimeNotReady],      m_Session[kTimeTalkOther],
                                   m_Session[kTimeHZXAvailInMRD], m_Session[kTimeRoutableInMRD]};
    families[1] = session;
    static const char* const kSuffix[3] = {"Half", "Session", "Today"};
    for (int f = 0; f < 3; ++f) {
        text += " ";
        for (int i = 0; i < kHalfCount; ++i) {
            // A negative talk-other time is printed as -1, which keeps it distinct from a real 0;
            // the other times show 0 in that case.
            std::snprintf(buffer, sizeof buffer, " %s%s=%d", kNames[i], kSuffix[f],
                          i == kHalfTalkOther && families[f][i] < 0 ? -1 : seconds(families[f][i]));
            text += buffer;
        }
        if (f < 2) text += "\n";
    }
    if (Agent::HasTDMMembers()) {
        // qvo-tdm keeps no non-ACD call counts, pick and pull requests or task limits beyond the limit.
        std::snprintf(buffer, sizeof buffer,
                      "\n   NumTasksInProgress=%d NumTasksPending=%d  MaxTasks=%d\n"
                      "\n   OldNumTasksInProgress=%d OldNumTasksPending=%d  OldMaxTasks=%d\n",
                      m_num_tasks_in_progress, m_num_tasks_pending, m_max_task_limit,
                      m_old_num_tasks_in_progress, m_old_num_tasks_pending, m_old_max_task_limit);
        text += buffer;
    } else {
        std::snprintf(buffer, sizeof buffer,
                      "\n   NonAcdInCallsHalf=%d NonAcdInCallsTimeHalf=%d \n   NonAcdOutCallsHalf=%d  "
                      "NonAcdOutCallsTimeHalf=%d",
                      m_NonAcdCallInCountHalf, m_NonAcdCallInTimeHalf, m_NonAcdCallOutCountHalf,
                      m_NonAcdCallOutTimeHalf);
        text += buffer;
        int32_t today[4];
        // The array holds time before count, calls in before calls out, which is why index 1 is
        // printed ahead of 0 and 3 ahead of 2.
        GetCTITodayNonACDCounts(today);
        std::snprintf(buffer, sizeof buffer, "\n   NonAcdInCallsToday=%d   NonAcdInCallsTimeToday=%d",
                      today[1], today[0]);
        text += buffer;
        std::snprintf(buffer, sizeof buffer, "\n   NonAcdOutCallsToday=%d   NonAcdOutCallsTimeToday=%d",
                      today[3], today[2]);
        text += buffer;
        std::snprintf(buffer, sizeof buffer,
                      "\n   PickRequests=%d PullRequests=%d  PickErrors=%d  PullErrors=%d ", m_PickRequests,
                      m_PullRequests, m_PickErrors, m_PullErrors);
        text += buffer;
        std::snprintf(buffer, sizeof buffer,
                      "\n   OldNumTasksInProgress=%d OldNumTasksPending=%d  OldMaxTasks=%d \n "
                      "OldMaxBeyondTaskLimit=%d \n  "
                      " NumTasksInProgress=%d NumTasksPending=%d  MaxTasks=%d \n MaxBeyondTaskLimit=%d \n",
                      m_old_num_tasks_in_progress, m_old_num_tasks_pending, m_old_max_task_limit,
                      m_old_max_task_beyond_limit, m_num_tasks_in_progress, m_num_tasks_pending,
                      m_max_task_limit, m_max_task_beyond_limit);
        text += buffer;
    }
    if (m_task_list.linkOffset >= 0) {
        // The cast leaves the pointer value unchanged, so it relies on the list holding nothing
        // but TaskRecord objects whose StdObjectBase part sits at their start.
        for (StdObjectBase* o = m_task_list.first; o != nullptr; o = m_task_list.Next(o))
            reinterpret_cast<const TaskRecord*>(o)->DumpLine(text);
    }
    text += "\n\n";
}
