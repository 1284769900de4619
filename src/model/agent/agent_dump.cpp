/*
 * Renders an agent's state as text in two forms: fixed-width tables with labelled detail lines for
 * reading, and key/value lists with each key and value on a line of its own. The exported
 * functions append to the caller's string and do not clear it, so their output can be chained. A
 * table row is made of RowPrefix followed by TimeColumns, and both depend on the column order of
 * AppendSkillGroupHeader. Agent::HasTDMMembers selects between two layouts of the dump. Missing
 * memberships are shown as placeholder rows or zeros, depending on the form.
 */
#include "model/agent/agent_dump.h"

#include <cstdarg>
#include <cstdio>
#include <memory>

#include "controller/global_information.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "messages/peripheral/texts/agent_names.h"
#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/agent_state_times.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_task_actions.h"
#include "model/agent/task_record/task_record.h"

namespace agent_dump {

namespace {

using Slot = AgentStateTimes::Slot;

// The time columns in the header's order.
constexpr int kColumnSlots[AgentStateTimes::kSlotCount] = {
    Slot::kLoggedOn, Slot::kAvailable,   Slot::kTalkIn,       Slot::kTalkOut,     Slot::kTalkOther,
    Slot::kNotReady, Slot::kWorkReady,   Slot::kWorkNotReady, Slot::kBusyOther,   Slot::kReserved,
    Slot::kHold,     Slot::kInterrupted, Slot::kTalkAutoOut,  Slot::kTalkPreview, Slot::kTalkReserve};

uint64_t Now() {
    return GetGlobalInformation()->GetCurrentTime();
}

char Flag(bool on, char yes = 'T', char no = 'F') {
    return on ? yes : no;
}

// The attribute lets the compiler check the arguments against the format: parameter 2 is the
// format and checking starts at 3. It sits on a separate declaration because GCC does not accept
// it in this position on a definition.
void Append(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& text, const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    // One call yields at most 1023 characters; vsnprintf cuts the rest and still terminates the
    // buffer. Text that may grow long, such as the list of services, is therefore better appended
    // in several calls.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    text += buffer;
}

// Writes the left part of a row and no line break, so the caller can add the time columns. The
// skill group column is hexadecimal with a trailing x: 4096 appears as 1000x and the placeholder
// -1 as ffffffffx. Widths are minimums, so a longer value pushes the rest of the row to the right.
void RowPrefix(const Agent& agent, int32_t mrdID, int32_t skillGroupColumn, int32_t skillGroupSkillTargetID,
               int32_t tasks, int32_t state, int32_t seconds, std::string& text) {
    Append(text, "%-6s %-6s %6d %6d  %8xx %6d %4d %-20s  %6d ", agent.GetPeripheralNumber().c_str(),
           agent.GetExtension().c_str(), agent.GetSkillTargetID(), mrdID,
           static_cast<unsigned>(skillGroupColumn), skillGroupSkillTargetID, tasks, AgentStateName(state),
           seconds);
}

// Writes the fifteen session times in seconds, or fifteen zeros without a membership, so that the
// columns stay filled.
void TimeColumns(const AgentSkillGroup* membership, std::string& text) {
    int32_t values[AgentStateTimes::kSlotCount] = {};
    if (membership != nullptr) {
        int32_t times[AgentStateTimes::kSlotCount];
        GetMembershipSessionTimes().GetSessionTimes(*membership, AgentStateTimes::kSeconds, Now(), times);
        // The times arrive indexed by slot and are put into header order here, so values[3]
        // receives the kTalkOut time. A new slot needs an entry in kColumnSlots, a place in the
        // format and a header title together.
        for (int i = 0; i < AgentStateTimes::kSlotCount; ++i) values[i] = times[kColumnSlots[i]];
    }
    Append(text, "%6d  %6d  %6d  %6d  %6d  %6d  %6d  %6d  %6d  %6d  %6d  %6d  %9d   %9d   %9d", values[0],
           values[1], values[2], values[3], values[4], values[5], values[6], values[7], values[8], values[9],
           values[10], values[11], values[12], values[13], values[14]);
}

// A state of -1 in the filter accepts every state. LOGOUT also needs showLogout, even when the
// filter asks for exactly that state: state LOGOUT with showLogout false shows nothing.
bool Shown(const RowFilter& filter, int32_t state) {
    if (filter.state != -1 && filter.state != state) return false;
    return state != agent_state::LOGOUT || filter.showLogout;
}

// Goes through the MRD entries in slot order and writes the rows of each one, followed by its
// tasks. An mrdID of -1 in the filter takes all MRDs.
void AllSkillGroupRows(Agent& agent, const RowFilter& filter, std::string& text) {
    for (int32_t slot = 0; slot < agent.GetNumMRDListEntries(); ++slot) {
        const MRDListEntry* entry = agent.GetMRDListEntryByIndex(slot);
        if (entry == nullptr) continue;
        const int32_t mrdID = entry->GetMRDomainID();
        if (filter.mrdID != -1 && filter.mrdID != mrdID) continue;
        // An MRD without memberships still gets one row, with -1 for both skill group columns and
        // zero times, so the agent's presence in that MRD stays visible.
        if (entry->GetNumSkillGroups() == 0) {
            if (Shown(filter, entry->GetState())) {
                RowPrefix(agent, mrdID, -1, -1, 0, agent_state::LOGOUT, 0, text);
                TimeColumns(nullptr, text);
                text += "\n";
            }
        } else {
            for (int32_t i = 0; i < entry->GetNumSkillGroups(); ++i) {
                const AgentSkillGroup* m = entry->GetSkillGroup(i);
                // An empty membership slot is treated as logged out, so it appears only when the
                // filter lets LOGOUT through.
                const int32_t state = m != nullptr ? m->GetState() : agent_state::LOGOUT;
                if (!Shown(filter, state)) continue;
                // qvo-tdm names the full skill-group number (with its priority) of each row.
                const int32_t column = Agent::HasTDMMembers() ? entry->GetSkillGroupPeripheralNumber(i) : -1;
                if (m == nullptr) {
                    RowPrefix(agent, mrdID, column, -1, 0, agent_state::LOGOUT, 0, text);
                } else {
                    RowPrefix(agent, mrdID, column, m->GetSkillTargetID(), m->GetNumTasksInProgress(), state,
                              m->GetSecondsInState(), text);
                }
                TimeColumns(m, text);
                text += "\n";
            }
        }
        // Tasks belong to the entry and not to a row. They are listed even when the state filter
        // has hidden every row above them.
        if (entry->GetNumTasks() > 0) {
            text += "   Tasks:\n";
            for (TaskRecord* task : entry->ListTasks()) task->DumpLine(text);
            text += "\n";
        }
    }
}

// Writes at most one row: the first membership, in slot order, whose skill group number matches.
// The filter's MRD is not consulted on this path.
void OneSkillGroupRow(Agent& agent, const RowFilter& filter, std::string& text) {
    for (int32_t slot = 0; slot < agent.GetNumMRDListEntries(); ++slot) {
        const MRDListEntry* entry = agent.GetMRDListEntryByIndex(slot);
        if (entry == nullptr) continue;
        for (int32_t i = 0; i < entry->GetNumSkillGroups(); ++i) {
            const AgentSkillGroup* m = entry->GetSkillGroup(i);
            if (m == nullptr || entry->GetSkillGroupPeripheralNumber(i) != filter.skillGroupNumber) continue;
            // Returning here, instead of searching on, keeps a membership that exists but is
            // filtered out from being shown as the logged-out placeholder below.
            if (!Shown(filter, m->GetState())) return;
            RowPrefix(agent, m->GetMRDomainID(), filter.skillGroupNumber, m->GetSkillTargetID(),
                      m->GetNumTasksInProgress(), m->GetState(), m->GetSecondsInState(), text);
            TimeColumns(m, text);
            text += "\n";
            return;
        }
    }
    // Reached only when no membership has the number. The placeholder row carries -1 for the MRD
    // and the skill target, and it ends without time columns.
    if (!Shown(filter, agent_state::LOGOUT)) return;
    RowPrefix(agent, -1, filter.skillGroupNumber, -1, 0, agent_state::LOGOUT, 0, text);
    text += "\n";
}

const AgentSkillGroup* FindMembership(const MRDListEntry& entry, int32_t skillGroupSkillTargetID) {
    for (int32_t i = 0; i < entry.GetNumSkillGroups(); ++i) {
        const AgentSkillGroup* m = entry.GetSkillGroup(i);
        if (m != nullptr && m->GetSkillTargetID() == skillGroupSkillTargetID) return m;
    }
    return nullptr;
}

// Writes the key and the value on separate lines. A 32-bit number takes at most 11 characters, so
// the 16-byte buffer holds it whole before the cut. For shorter numbers the terminator at index 9
// lies behind their own and changes nothing: 42 stays 42.
void KeyValue(std::string& text, const char* key, int32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d", value);
    buffer[9] = '\0';  // values are cut to 9 characters
    text += key;
    text += "\n";
    text += buffer;
    text += "\n";
}

}  // namespace

// Tells only whether a secret is present, so that no character of a password gets into a dump.
const char* SecretText(const std::string& secret) {
    return secret.empty() ? "<empty>" : "<set>";
}

// Titles for the columns of RowPrefix and TimeColumns. The order of the time titles is the one
// kColumnSlots follows, so moving a title means moving its slot as well.
void AppendSkillGroupHeader(std::string& text) {
    text +=
        "Perph#    Ext AgSTID    MRD  SGPeriph# SGSTID #Tsk State                    Dur   Logon   Avail  "
        "TalkIn "
        "TalkOut TalkOthr NotRdy  WrkRdy WrkNRdy    Busy  Reserv    Hold  Inter  TalkAutoOut TalkPreview "
        "TalkReserve\n";
}

// A skill group number of -1 stands for no particular group and lists them all; any other number
// gives the single-row form.
void AppendSkillGroupRows(Agent& agent, const RowFilter& filter, std::string& text) {
    if (filter.skillGroupNumber == -1) {
        AllSkillGroupRows(agent, filter, text);
    } else {
        OneSkillGroupRow(agent, filter, text);
    }
}

// Writes the complete dump: the skill group table first, then the agent's own fields, the MRD
// entries, the hash indexes and finally the instrument. Which labels appear depends on
// HasTDMMembers, so a reader of this text has to expect both layouts.
void AppendAgentDump(Agent& agent, std::string& text) {
    AppendSkillGroupHeader(text);
    AppendSkillGroupRows(agent, RowFilter{}, text);
    Append(text, "\n   SkillTargetID=%d NetworkTargetID=%d\n", agent.GetSkillTargetID(),
           agent.GetNetworkTargetID());
    // The c_str() pointers stay valid for the whole call even if a getter returns a temporary
    // string, since temporaries live until the end of the full expression. The two passwords pass
    // through SecretText.
    Append(text, "   PeripheralNumber=\"%s\" ExtensionString=\"%s\" Password=\"%s\" Enc2Password=\"%s\"\n",
           agent.GetPeripheralNumber().c_str(), agent.GetExtension().c_str(), SecretText(agent.GetPassword()),
           SecretText(agent.GetEnc2Password()));
    // Held in a variable because two lines print it: once with its label, and once as the bare
    // last character of the name line.
    const char userDeletable = Flag(agent.GetUserDeletable() != 0, 'T', 'N');
    Append(text, "   EnterpriseName=\"%s\" Description=\"%s\" UserDeletable=%c\n",
           agent.GetEnterpriseName().c_str(), agent.GetDescription().c_str(), userDeletable);
    Append(text, "   FirstName=\"%s\" LastName=\"%s\" LoginName=\"%s\" %c\n", agent.GetFirstName().c_str(),
           agent.GetLastName().c_str(), agent.GetLoginName().c_str(), userDeletable);
    // qvo-tdm's agent has no single sign-on, terminal, CTI instance or services.
    const bool tdm = Agent::HasTDMMembers();
    if (!tdm)
        Append(text, "   SSOEnabled=%d VerificationSatus=%d\n", agent.GetSSOEnabled(),
               agent.GetVerificationStatus());
    Append(text,
           "\n   WorkingOnNonInterruptibleTask=%c WorkingOnRogueNonInterruptibleTask=%c "
           "InterruptingMRDomainID=%d\n"
           "   SentTempNotRoutableForInterruptingDomain=%c InterruptingInvokeID=%d\n\n",
           Flag(agent.IsWorkingOnNonInterruptibleTask()), Flag(agent.IsWorkingOnRogueNonInterruptibleTask()),
           agent.GetInterruptingMRDomainID(), Flag(agent.HasSentTempNotRoutableForInterruptingDomain()),
           agent.GetInterruptingInvokeID());
    Append(text, "   AgentDeskSettingsID=%d AgentTeamID=%d TemporaryAgent=%c LoginDisabled=%c\n",
           agent.GetAgentDeskSettingsID(), agent.GetAgentTeamID(), Flag(agent.GetTempAgent() != 0, 'Y', 'N'),
           Flag(agent.GetLoginDisabled() != 0, 'Y', 'N'));
    if (tdm) {
        Append(text, "   AgentTraceMode=%d ConfigParam=\"%s\"\n\n", agent.GetAgentTraceMode(),
               agent.GetConfigParam().c_str());
    } else {
        Append(text, "   AgentTraceMode=%d ConfigParam=\"%s\" TerminalName=%s\n\n", agent.GetAgentTraceMode(),
               agent.GetConfigParam().c_str(), agent.GetTerminalName().c_str());
    }
    for (int32_t slot = 0; slot < agent.GetNumMRDListEntries(); ++slot) {
        const MRDListEntry* entry = agent.GetMRDListEntryByIndex(slot);
        // The entry's time in its current state is worked out here and handed to its Dump.
        if (entry != nullptr) entry->Dump(text, entry->GetDurationCurrentState());
    }
    Append(text, "   CurrentLine=%d Tracing=%d ActiveCallInvokeID=%d\n", agent.GetCurrentLine(),
           agent.GetTracing(), agent.GetActiveCallInvokeID());
    Append(text,
           "   HashIndex=%d  SkillTargetIDHashIndex=%d GlobalSkillTargetIDHashIndex=%d "
           "ExtensionStringHashIndex=%d\n",
           agent.GetPeripheralNumberIndex(), agent.GetSkillTargetIDIndex(),
           agent.GetGlobalSkillTargetIDIndex(), agent.GetExtensionIndex());
    if (tdm) {
        Append(text, "   CTIClientStatus=%d CTISignature=\"%s\"\n", agent.GetCTIClientStatus(),
               agent.GetCTISignature().c_str());
    } else {
        Append(text, "   CTIClientStatus=%d CTISignature=\"%s\" CTIUniqueInstanceID=\"%s\"\n",
               agent.GetCTIClientStatus(), agent.GetCTISignature().c_str(),
               agent.GetCTIUniqueInstanceID().c_str());
    }
    // The last label differs between the layouts, but the number behind it comes from the same
    // call.
    Append(text,
           "   SupervisorAssistFlag=%c LinesOnHold=%d\n   Supervisor=%c DestinationType=%d\n   "
           "SentModeAndTaskLimit=%c %s=%d",
           Flag(agent.GetSupervisorAssistFlag()), agent.GetLinesOnHold(), Flag(agent.GetSupervisor() != 0),
           agent.GetDestinationType(), Flag(agent.HasSentModeAndTaskLimit()),
           tdm ? "NextAgentInterruptInvokeID" : "NextAgentInvokeID", Agent::PeekNextAgentInvokeID());
    text += "\n";
    if (tdm) {
        text += "\n";
        if (const AgentInstrument* instrument = agent.GetInstrument()) instrument->Dump(text);
        // The TDM layout ends here with the instrument, so the services below are written only for
        // the other layout.
        return;
    }
    const std::vector<int32_t> services = agent.GetAgentServices();
    Append(text, "   Number of Services Enabled=%d, ServiceTypes=", static_cast<int32_t>(services.size()));
    // Each type is followed by a space, the last one too: services 1 and 5 give "ServiceTypes=1 5
    // ".
    for (int32_t type : services) Append(text, "%d ", type);
    text += "\n\n";
    if (const AgentInstrument* instrument = agent.GetInstrument()) instrument->Dump(text);
}

// The number narrows only the detail dumps that follow the table; it is not passed to the table's
// filter. Every membership with that number is dumped, across all MRDs, whereas OneSkillGroupRow
// stops at the first. -1 dumps them all.
void AppendPeripheralSkillGroupDump(Agent& agent, int32_t skillGroupNumber, std::string& text) {
    AppendSkillGroupHeader(text);
    AppendSkillGroupRows(agent, RowFilter{}, text);
    for (int32_t slot = 0; slot < agent.GetNumMRDListEntries(); ++slot) {
        const MRDListEntry* entry = agent.GetMRDListEntryByIndex(slot);
        if (entry == nullptr) continue;
        for (int32_t i = 0; i < entry->GetNumSkillGroups(); ++i) {
            AgentSkillGroup* m = entry->GetSkillGroup(i);
            if (m == nullptr) continue;
            if (skillGroupNumber != -1 && entry->GetSkillGroupPeripheralNumber(i) != skillGroupNumber)
                continue;
            m->DumpHHData(text);
        }
    }
}

// Writes the same 25 keys in the same order whether or not the membership exists, so a reader can
// rely on the set of keys. For an unknown MRD or skill group every value is 0.
void AppendStatisticsKeyValues(Agent& agent, int32_t mrdID, int32_t skillGroupSkillTargetID,
                               std::string& text) {
    const MRDListEntry* entry = agent.GetMRDListEntry(mrdID);
    const AgentSkillGroup* m = entry != nullptr ? FindMembership(*entry, skillGroupSkillTargetID) : nullptr;
    int32_t times[AgentStateTimes::kSlotCount] = {};
    if (m != nullptr) {
        std::unique_ptr<AgentStateTimes> stateTimes =
            CreateAgentStateTimes(*m, AgentStateTimes::kSeconds, Now());
        // Calculate has to run before the slots are read. The values stay in slot order here and
        // are not rearranged by kColumnSlots.
        stateTimes->Calculate();
        for (int i = 0; i < AgentStateTimes::kSlotCount; ++i) times[i] = stateTimes->Get(i);
    }
    // A membership is looked up only within a found entry, so a known one also guarantees that
    // entry is not null. The conditions below rely on this when they dereference entry.
    const bool known = m != nullptr;
    const PeripheralBase* peripheral = agent.GetPeripheral();
    KeyValue(text, "SkillTargetID", known ? agent.GetSkillTargetID() : 0);
    KeyValue(text, "PeripheralID", known && peripheral != nullptr ? peripheral->GetPeripheralID() : 0);
    KeyValue(text, "MRDomainID", known ? mrdID : 0);
    KeyValue(text, "SkillGroupSkillTargetID", known ? skillGroupSkillTargetID : 0);
    // This value and the task count describe the MRD entry as a whole, while State and Duration
    // below belong to the one membership.
    KeyValue(text, "Routable", known ? entry->GetMode() : 0);
    KeyValue(text, "TaskCount", known ? entry->GetNumTasks() : 0);
    KeyValue(text, "State", known ? m->GetState() : 0);
    KeyValue(text, "Duration", known ? m->GetSecondsInState() : 0);
    KeyValue(text, "LoginSessionTime", times[Slot::kLoggedOn]);
    KeyValue(text, "RoutableInMRDSessionTime", known ? entry->GetRoutableSessionSeconds() : 0);
    KeyValue(text, "HZXAvailableInMRDSessionTime", known ? entry->GetAvailInMRDSessionSeconds() : 0);
    // Each key is paired with its slot by name, so the output does not depend on the numeric order
    // of the slots. kLoggedOn is absent because LoginSessionTime has already reported it.
    static const struct {
        const char* key;
        int slot;
    } kSessionTimes[] = {
        {"AvailSessionTime", Slot::kAvailable},           {"TalkInSessionTime", Slot::kTalkIn},
        {"TalkOutSessionTime", Slot::kTalkOut},           {"TalkOtherSessionTime", Slot::kTalkOther},
        {"NotReadySessionTime", Slot::kNotReady},         {"WorkReadySessionTime", Slot::kWorkReady},
        {"WorkNotReadySessionTime", Slot::kWorkNotReady}, {"BusyOtherSessionTime", Slot::kBusyOther},
        {"ReserveSessionTime", Slot::kReserved},          {"HoldSessionTime", Slot::kHold},
        {"InterruptedSessionTime", Slot::kInterrupted},   {"TalkAutoOutSessionTime", Slot::kTalkAutoOut},
        {"TalkPreviewSessionTime", Slot::kTalkPreview},   {"TalkReserveSessionTime", Slot::kTalkReserve},
    };
    for (const auto& item : kSessionTimes) KeyValue(text, item.key, times[item.slot]);
}

// Writes one block per task, each opened by [NEWTASK]. There is no count and no closing mark, so a
// block runs to the next marker or to the end of the text.
void AppendTaskKeyValues(Agent& agent, int32_t mrdID, std::string& text) {
    const MRDListEntry* entry = agent.GetMRDListEntry(mrdID);
    // Unlike AppendStatisticsKeyValues, an unknown MRD adds nothing here, the same result as an
    // MRD without tasks.
    if (entry == nullptr) return;
    const PeripheralBase* peripheral = agent.GetPeripheral();
    for (const TaskRecord* task : entry->ListTasks()) {
        if (task == nullptr) continue;
        text += "[NEWTASK]\n";
        // The task id is an identifier, not a count: it is written whole.
        text += "TaskID\n" + task->FormatTaskID() + "\n";
        KeyValue(text, "MRDomainID", task->GetMRDomainID());
        // A missing peripheral is written as 0 here, while BuildAgentConfig uses -1 for the same
        // case.
        KeyValue(text, "PeripheralID", peripheral != nullptr ? peripheral->GetPeripheralID() : 0);
        KeyValue(text, "AgentSkillTargetID", task->GetAgentSkillTargetID());
        KeyValue(text, "TaskState", task->GetState());
        KeyValue(text, "SkillGroupSkillTargetID", task->GetSkillGroupSkillTargetID());
        KeyValue(text, "ServiceSkillTargetID", task->GetServiceSkillTargetID());
        KeyValue(text, "OfferDuration", task->GetOfferDuration());
        // The key says Begin, but the value is the task's active duration.
        KeyValue(text, "BeginDuration", task->GetActiveDuration());
        KeyValue(text, "PausedDuration", task->GetPausedDuration());
        KeyValue(text, "InterruptedDuration", task->GetInterruptedDuration());
        KeyValue(text, "WrapupDuration", task->GetWrapupDuration());
    }
}

}  // namespace agent_dump
