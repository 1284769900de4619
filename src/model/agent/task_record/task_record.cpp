/*
 * Derives a task's durations, checks and texts from its stored values. Time totals are kept in
 * ticks and turned into seconds on reading; the stretch since the current state began is added on
 * the fly, so reading a duration changes nothing in the task. The state saved by an interrupt is a
 * pair of calls, save then reset, with TS_LOGGED_OUT as the mark for nothing saved. Traces are
 * written only when their switch is on.
 */
#include "model/agent/task_record/task_record.h"

#include <cstdio>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/texts/agent_names.h"  // TaskStateName
#include "model/agent/data/slot_pool.h"

using namespace task_states;

namespace {

uint64_t Now() {
    // The model's clock read in place; without the global object the full form reports the failure.
    GlobalInformation* info = GetGlobalInformation();
    if (const GlobalObject* global = info->PeekGlobalObject()) return global->GetCurrentTime();
    return info->GetCurrentTime();
}

// Without a global object the trace counts as off, so callers need no check.
bool TraceTaskEvents() {
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    return global != nullptr && global->GetTraceTaskEvents() != 0;
}

bool TraceMaskBit40() {
    return (LNQGetTraceMask() & 0x40) != 0;
}

// Seconds from `from` to now; 0 for a time not before now (or never set).
int32_t SecondsSince(uint64_t from) {
    const uint64_t now = Now();
    // The test against now also keeps the unsigned difference from wrapping.
    return from != 0 && from != ~uint64_t{0} && from < now ? TaskTimeToSeconds(now - from) : 0;
}

// The total of a state in seconds; the state the task is in counts until now.
int32_t Running(int32_t state, int32_t current, uint64_t total, uint64_t since) {
    const uint64_t now = Now();
    // The open stretch joins the ticks before the single rounding: 24,000,000 stored plus
    // 24,000,000 running gives 5 seconds, where rounding each part would give 4. The total is a
    // copy, so the task's own stays as it was.
    if (state == current && since != ~uint64_t{0} && since < now) total += now - since;
    return TaskTimeToSeconds(total);
}

}  // namespace

bool IsTaskIDUnset(const TaskID& id) {
    return id.day == -1 && id.routerCallKey == -1 && id.sequenceNumber == -1;
}

bool IsTaskIDValid(const TaskID& id) {
    // A partly set id fails: -1.-1.-1 and 150.0.3 pass, 150.-1.3 does not.
    return IsTaskIDUnset(id) || (id.day >= 0 && id.routerCallKey >= 0 && id.sequenceNumber >= 0);
}

std::string FormatTaskID(const TaskID& id) {
    // Three 32-bit numbers of at most 11 characters, two dots and the end mark need 36, so no id
    // is cut.
    char text[40];
    std::snprintf(text, sizeof text, "%d.%d.%d", id.day, id.routerCallKey, id.sequenceNumber);
    return text;
}

const char* TaskControlMessageName(int32_t message) {
    static const char* const kNames[] = {"NO_MESSAGE_YET",
                                         "OFFER_TASK",
                                         "OFFER_APPLICATION_TASK",
                                         "START_TASK",
                                         "START_APPLICATION_TASK",
                                         "PAUSE_TASK",
                                         "RESUME_TASK",
                                         "WRAPUP_TASK",
                                         "END_TASK"};
    // The names stand in the order of the task_messages values 0 to 8, which index them directly;
    // a new message needs its name at the same place and a new upper bound here. The initial value
    // -1 gives the unknown text.
    return message >= 0 && message <= task_messages::kEndTask ? kNames[message] : "<UNKNOWN MESSAGE TYPE>";
}

int32_t TaskTimeToSeconds(uint64_t t) {
    // Half a second is added before the division cuts: 14,999,999 ticks give 1, 15,000,000 give 2.
    return static_cast<int32_t>((t + kTicksPerSecond / 2) / kTicksPerSecond);
}

int32_t TaskRecord::GetSlotNumber() const {
    return m_slot != nullptr ? m_slot->GetIndex() : -1;
}

void TaskRecord::SaveStateWhenInterrupted() {
    // The first save wins until a reset. Saving while the task is itself in TS_LOGGED_OUT leaves
    // the mark at nothing saved, so a following reset takes its trace branch.
    if (m_StateWhenInterrupted == TS_LOGGED_OUT) {
        m_StateWhenInterrupted = m_State;
        return;
    }
    if (TraceTaskEvents())
        LNQTraceMessage("TaskObj::SaveStateWhenInterrupted - Invalid previous state %s for the task %ld",
                        TaskStateName(m_State), static_cast<long>(m_TaskDay));
}

void TaskRecord::ResetTaskStateWhenInterrupted() {
    // Only the saved value is dropped and m_State is not restored, so a caller that needs the
    // saved state must read it first.
    if (m_StateWhenInterrupted != TS_LOGGED_OUT) {
        m_StateWhenInterrupted = TS_LOGGED_OUT;
        return;
    }
    if (TraceTaskEvents())
        LNQTraceMessage("TaskObj::ResetTaskStateWhenInterrupted Is called in the wrong sequence");
}

int32_t TaskRecord::GetOfferDuration() const {
    return Running(TS_OFFERED, m_State, m_OfferTime, m_CurrentStateInitTime);
}
int32_t TaskRecord::GetActiveDuration() const {
    return Running(TS_ACTIVE, m_State, m_ActiveTime, m_CurrentStateInitTime);
}
int32_t TaskRecord::GetPausedDuration() const {
    return Running(TS_PAUSED, m_State, m_PausedTime, m_CurrentStateInitTime);
}
int32_t TaskRecord::GetInterruptedDuration() const {
    return Running(TS_INTERRUPTED, m_State, m_InterruptedTime, m_CurrentStateInitTime);
}
int32_t TaskRecord::GetWrapupDuration() const {
    return Running(TS_WRAPUP, m_State, m_WrapupTime, m_CurrentStateInitTime);
}
int32_t TaskRecord::GetTimeInCurrentState() const {
    return SecondsSince(m_CurrentStateInitTime);
}
int32_t TaskRecord::GetTaskAge() const {
    return SecondsSince(m_TaskInitTime);
}
int32_t TaskRecord::GetAnswerWaitTime() const {
    // Offer and delay are rounded one by one, so 1.4 s each add 2 seconds, not 3. Only the stored
    // offer total counts, without the running stretch that GetOfferDuration adds. The two network
    // times go in unconverted, as seconds.
    return m_NetworkTime + TaskTimeToSeconds(m_OfferTime) + TaskTimeToSeconds(m_DelayTime) + m_NetworkQTime;
}

void TaskRecord::SetTaskHandledForZelvo() {
    m_TaskHandledForZelvo = 1;
    if (TraceMaskBit40())
        LNQTraceMessage("TaskObj::SetTaskHandledForZelvo for TaskID = %ld.%ld.%ld",
                        static_cast<long>(m_TaskDay), static_cast<long>(m_TaskRouterCallKey),
                        static_cast<long>(m_TaskRouterCallKeySequenceNum));
}

void TaskRecord::ClearTaskHandledForZelvo() {
    m_TaskHandledForZelvo = 0;
    if (TraceMaskBit40())
        LNQTraceMessage("TaskObj::ClearTaskHandledForZelvo for TaskID = %ld.%ld.%ld",
                        static_cast<long>(m_TaskDay), static_cast<long>(m_TaskRouterCallKey),
                        static_cast<long>(m_TaskRouterCallKeySequenceNum));
}

bool TaskRecord::TaskHandledForZelvo() const {
    // Reading the flag traces as well, so each query leaves a line while the bit is on.
    if (TraceMaskBit40())
        LNQTraceMessage("TaskObj::TaskHandledForZelvo is [%d] for TaskID = %ld.%ld.%ld",
                        m_TaskHandledForZelvo, static_cast<long>(m_TaskDay),
                        static_cast<long>(m_TaskRouterCallKey),
                        static_cast<long>(m_TaskRouterCallKeySequenceNum));
    return m_TaskHandledForZelvo != 0;
}

void TaskRecord::DumpHeader(std::string& text) {
    text +=
        "   MRD  AgtID                       TaskID   SGID ServID          State    Dur RcvPC    ObjAddr\n";
}

void TaskRecord::DumpLine(std::string& text) const {
    // Any other type, such as a transfer in or the initial -1, shows as a question mark.
    const char* routed = m_PeripheralCallType == task_routed_by::kRoutedByHZX           ? "I"
                         : m_PeripheralCallType == task_routed_by::kRoutedByApplication ? "A"
                         : m_PeripheralCallType == task_routed_by::kPick                ? "PK"
                         : m_PeripheralCallType == task_routed_by::kPull                ? "PL"
                                                                                        : "?";
    char line[256];
    // The id's temporary string lives until the call ends, so its c_str() stays valid. The address
    // is narrowed to unsigned, which on a 64-bit build shows just the low 32 bits.
    std::snprintf(line, sizeof line, "%6d %6d %25s(%s) %6d %6d %14s %6d %5s 0x%x\n", m_MRDomainID,
                  m_AgentSTID, FormatTaskID().c_str(), routed, m_SkillGroupSTID, m_ServiceSTID,
                  TaskStateName(m_State), GetTimeInCurrentState(), m_ReceivedPreCall ? "yes" : "no",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
    text += line;
}
