/*
 * Renders one skill group's statistics manager as text in three forms: a list of counters
 * comparing the read bucket with the half-hour bucket, a snapshot of agent counts by state, and a
 * row of a fixed-width table with its header. The methods append to the caller's string and return
 * that same string, so pieces can be built up in one buffer. The counter list is driven by a
 * constant table whose entries say where a value is read. Lines are formatted in fixed-size stack
 * buffers, so an overlong line loses its end instead of overrunning.
 */
#include "statistics/skill_group/views/admin_dump.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "messages/peripheral/texts/date_time_text.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "statistics/skill_group/data/agent_group.h"
#include "statistics/skill_group/data/skill_group_wzu_data.h"
#include "statistics/skill_group/views/group_stats.h"

namespace {

using G = AgentGroup;
using W = SkillGroupWZUData;

// Formats one line into a buffer of `Size` bytes (a longer line is cut) and appends it.
template <size_t Size>
void AppendLine(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The caller picks Size for each kind of line. vsnprintf writes at most Size - 1 characters and a
// terminator, so with a Size of 256 a text of 300 characters keeps its first 255.
template <size_t Size>
void AppendLine(std::string& text, const char* format, ...) {
    char line[Size];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    text += line;
}

// A counter of the dump: a today counter, or the session time of a state.
struct DumpCounter {
    const char* name;
    // Decides which of the two enum members below counts: true makes ValueOf read by state, false
    // by field. The other member is set but not read.
    bool session;
    G::TodayField field;
    G::TimeState state;
};
// Builds a today entry; the logged-on state is a mere filler, since session is false.
constexpr DumpCounter T(const char* name, G::TodayField field) {
    return {name, false, field, G::kStateLoggedOn};
}
// Builds a session entry; here the today field is the filler, since session is true.
constexpr DumpCounter S(const char* name, G::TimeState state) {
    return {name, true, G::kLoggedOnTimeToday, state};
}
// Makes label and enumerator from one token, so they cannot drift apart: HoldTimeToday becomes
// T("HoldTimeToday", G::kHoldTimeToday). An entry whose label differs from its enumerator has to
// call T directly.
#define QVO_DUMP_TODAY(name) T(#name, G::k##name)

// The counters in the order of the dump, as printed ("Available" stands for the members' "Avail").
constexpr DumpCounter kDumpCounters[] = {
    QVO_DUMP_TODAY(LoggedOnTimeToday),
    T("AvailableTimeToday", G::kAvailTimeToday),
    QVO_DUMP_TODAY(NotReadyTimeToday),
    QVO_DUMP_TODAY(TalkTimeToday),
    QVO_DUMP_TODAY(WorkReadyTimeToday),
    QVO_DUMP_TODAY(WorkNotReadyTimeToday),
    QVO_DUMP_TODAY(BusyOtherTimeToday),
    QVO_DUMP_TODAY(ReservedStateTimeToday),
    QVO_DUMP_TODAY(HoldTimeToday),
    S("LoggedOnTimeSession", G::kStateLoggedOn),
    S("AvailableTimeSession", G::kStateAvail),
    S("NotReadyTimeSession", G::kStateNotReady),
    S("TalkTimeSession", G::kStateTalk),
    S("WorkReadyTimeSession", G::kStateWorkReady),
    S("WorkNotReadyTimeSession", G::kStateWorkNotReady),
    S("BusyOtherTimeSession", G::kStateBusyOther),
    S("ReservedStateTimeSession", G::kStateReservedState),
    S("HoldTimeSession", G::kStateHold),
    QVO_DUMP_TODAY(HandledCallsTimeToday),
    QVO_DUMP_TODAY(HandledCallsTalkTimeToday),
    QVO_DUMP_TODAY(CallsHandledToday),
    QVO_DUMP_TODAY(AgentOutCallsToday),
    QVO_DUMP_TODAY(AgentOutCallsTimeToday),
    QVO_DUMP_TODAY(CallsAnsweredToday),
    QVO_DUMP_TODAY(TalkInTimeToday),
    QVO_DUMP_TODAY(TalkOutTimeToday),
    QVO_DUMP_TODAY(TalkOtherTimeToday),
    S("TalkInTimeSession", G::kStateTalkIn),
    S("TalkOutTimeSession", G::kStateTalkOut),
    S("TalkOtherTimeSession", G::kStateTalkOther),
    QVO_DUMP_TODAY(TransferInCallsToday),
    QVO_DUMP_TODAY(TransferInCallsTimeToday),
    QVO_DUMP_TODAY(NetTransferOutCallsToday),
    QVO_DUMP_TODAY(TransferOutCallsToday),
    QVO_DUMP_TODAY(AnswerWaitTimeToday),
    QVO_DUMP_TODAY(CallsOfferedToday),
    QVO_DUMP_TODAY(CallbackMessagesToday),
    QVO_DUMP_TODAY(CallbackMessagesTimeToday),
    QVO_DUMP_TODAY(InternalCallsToday),
    QVO_DUMP_TODAY(InternalCallsTimeToday),
    QVO_DUMP_TODAY(SupervisorAssistCallsToday),
    QVO_DUMP_TODAY(SupervisorAssistCallsTimeToday),
    QVO_DUMP_TODAY(AbandonRingCallsToday),
    QVO_DUMP_TODAY(AbandonRingTimeToday),
    QVO_DUMP_TODAY(AbandonHoldCallsToday),
    QVO_DUMP_TODAY(AgentOutCallsTalkTimeToday),
    QVO_DUMP_TODAY(AgentOutCallsOnHoldToday),
    QVO_DUMP_TODAY(AgentOutCallsOnHoldTimeToday),
    QVO_DUMP_TODAY(AgentTerminatedCallsToday),
    QVO_DUMP_TODAY(NetConsultativeCallsToday),
    QVO_DUMP_TODAY(NetConsultativeCallsTimeToday),
    QVO_DUMP_TODAY(ConsultativeCallsToday),
    QVO_DUMP_TODAY(ConsultativeCallsTimeToday),
    QVO_DUMP_TODAY(ConferencedInCallsToday),
    QVO_DUMP_TODAY(ConferencedInCallsTimeToday),
    QVO_DUMP_TODAY(NetConferencedOutCallsToday),
    QVO_DUMP_TODAY(NetConferencedOutCallsTimeToday),
    QVO_DUMP_TODAY(ConferencedOutCallsToday),
    QVO_DUMP_TODAY(ConferencedOutCallsTimeToday),
    QVO_DUMP_TODAY(IncomingCallsOnHoldTimeToday),
    QVO_DUMP_TODAY(IncomingCallsOnHoldToday),
    QVO_DUMP_TODAY(InternalCallsOnHoldTimeToday),
    QVO_DUMP_TODAY(InternalCallsOnHoldToday),
    QVO_DUMP_TODAY(InternalCallsRcvdTimeToday),
    QVO_DUMP_TODAY(InternalCallsRcvdToday),
    QVO_DUMP_TODAY(RedirectNoAnsCallsToday),
    QVO_DUMP_TODAY(RedirectNoAnsCallsTimeToday),
    QVO_DUMP_TODAY(ShortCallsToday),
    QVO_DUMP_TODAY(CallsQToday),
    QVO_DUMP_TODAY(DelayQTimeToday),
    QVO_DUMP_TODAY(LongestCallQToday),
    QVO_DUMP_TODAY(AutoOutCallsToday),
    QVO_DUMP_TODAY(AutoOutCallsTimeToday),
    QVO_DUMP_TODAY(AutoOutCallsTalkTimeToday),
    QVO_DUMP_TODAY(AutoOutCallsOnHoldToday),
    QVO_DUMP_TODAY(AutoOutCallsOnHoldTimeToday),
    QVO_DUMP_TODAY(PreviewCallsToday),
    QVO_DUMP_TODAY(PreviewCallsTimeToday),
    QVO_DUMP_TODAY(PreviewCallsTalkTimeToday),
    QVO_DUMP_TODAY(PreviewCallsOnHoldToday),
    QVO_DUMP_TODAY(PreviewCallsOnHoldTimeToday),
    QVO_DUMP_TODAY(ReserveCallsToday),
    QVO_DUMP_TODAY(ReserveCallsTimeToday),
    QVO_DUMP_TODAY(ReserveCallsTalkTimeToday),
    QVO_DUMP_TODAY(ReserveCallsOnHoldToday),
    QVO_DUMP_TODAY(ReserveCallsOnHoldTimeToday),
    QVO_DUMP_TODAY(TalkAutoOutTimeToday),
    QVO_DUMP_TODAY(TalkPreviewTimeToday),
    QVO_DUMP_TODAY(TalkReserveTimeToday),
    QVO_DUMP_TODAY(BargeInCallsToday),
    QVO_DUMP_TODAY(InterceptCallsToday),
    QVO_DUMP_TODAY(MonitorCallsToday),
    QVO_DUMP_TODAY(WhisperCallsToday),
    QVO_DUMP_TODAY(EmergencyAssistsToday),
    QVO_DUMP_TODAY(InterruptedTimeToday),
};
#undef QVO_DUMP_TODAY
// Stops the build when an entry is added or lost without this number being changed too. It checks
// the count, not the order or the labels.
static_assert(sizeof(kDumpCounters) / sizeof(kDumpCounters[0]) == 95);

// Hides the two kinds of counter from the dump loop, which can then read the same entry from two
// buckets and compare the results.
int32_t ValueOf(const G& bucket, const DumpCounter& counter) {
    return counter.session ? bucket.GetStateSession(counter.state) : bucket.GetToday(counter.field);
}

}  // namespace

// Writes a heading that identifies the skill group, then one line for each table entry in table
// order, so moving an entry in the table moves its line in the dump.
std::string& AgentGroupDump::DumpCounters(std::string& text) {
    // Both buckets have to exist, because the loop dereferences them. The read bucket supplies the
    // Current column and the half-hour bucket the Base column.
    const G* current = m_Group.GetCurrentBucket(AgentGroupPerform::kRead);
    const G* halfHour = m_Group.GetCurrentHHBucket();
    AppendLine<512>(text, "   SkillTargetID=%d PeripheralNumber=%d  Priority=%d\n",
                    m_Group.GetSkillTargetID(), m_Group.GetPeripheralNumber(),
                    static_cast<int32_t>(m_Group.GetPriority()));
    for (const DumpCounter& counter : kDumpCounters) {
        const int32_t now = ValueOf(*current, counter);
        const int32_t base = ValueOf(*halfHour, counter);
        // The figure in brackets is the growth since the base: Current=120 and Base=45 give 75,
        // and a base above the current value gives a negative number. Subtracting as unsigned
        // makes an overflow wrap instead of being undefined behaviour for signed integers. The
        // name is padded to 32 columns so that the dashes line up.
        AppendLine<512>(text, "   %-32s - Current=%d Base=%d (%d)\n", counter.name, now, base,
                        static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(base)));
    }
    return text;
}

// Takes the counts from the skill group's WZU data, not from the buckets that DumpCounters
// compares, and picks one of two layouts according to the QTF block.
std::string& AgentGroupDump::DumpAgentCounts(std::string& text) {
    const SkillGroupWZUData& data = *m_Group.GetSkillGroupWZUData();
    const QTFCtrlBlock* qtf = group_stats::QtfBlockOf(m_Group);
    const int32_t number = m_Group.GetPeripheralNumber();
    const int32_t priority = m_Group.GetPriority();
    // The null test must come first: without a QTF block the flag cannot be read, and the shorter
    // layout below is used. A nonzero flag selects the longer layout, which adds the counts for
    // TalkingAutoOut, TalkingPreview and TalkingReserve.
    if (qtf != nullptr && qtf->GetIgnoreNotConfigSG() != 0) {
        // Both output lines share one 256-byte buffer, including the newline and the indent
        // between them, so another field here needs a larger Size as well.
        AppendLine<256>(
            text,
            "SkillGroup=%6d Pri=%2d ----- LoggedOn=%d Avail=%d NotReady=%d Ready=%d TalkingIn=%d "
            "TalkingOut=%d TalkingOther=%d\n                        WorkRdy=%d WorkNRdy=%d Busy=%d "
            "Reserved=%d Hold=%d TalkingAutoOut=%d TalkingPreview=%d TalkingReserve=%d\n",
            number, priority, data.Value(W::kAgentsLoggedOn), data.Value(W::kAgentsAvail),
            data.Value(W::kAgentsNotReady), data.Value(W::kAgentsReady), data.Value(W::kAgentsTalkingIn),
            data.Value(W::kAgentsTalkingOut), data.Value(W::kAgentsTalkingOther),
            data.Value(W::kAgentsWorkReady), data.Value(W::kAgentsWorkNotReady),
            data.Value(W::kAgentsBusyOther), data.Value(W::kAgentsReserved), data.Value(W::kAgentsHold),
            data.Value(W::kTalkingAutoOut), data.Value(W::kTalkingPreview), data.Value(W::kTalkingReserve));
        return text;
    }
    // The same first twelve counts in the same order, but the line breaks after TalkingIn instead
    // of after TalkingOther. A change to a shared label or count has to be made in both layouts.
    AppendLine<256>(text,
                    "SkillGroup=%6d Pri=%2d ----- LoggedOn=%d Avail=%d NotReady=%d Ready=%d TalkingIn=%d\n"
                    "                        TalkingOut=%d TalkingOther=%d WorkRdy=%d WorkNRdy=%d Busy=%d "
                    "Reserved=%d Hold=%d\n",
                    number, priority, data.Value(W::kAgentsLoggedOn), data.Value(W::kAgentsAvail),
                    data.Value(W::kAgentsNotReady), data.Value(W::kAgentsReady),
                    data.Value(W::kAgentsTalkingIn), data.Value(W::kAgentsTalkingOut),
                    data.Value(W::kAgentsTalkingOther), data.Value(W::kAgentsWorkReady),
                    data.Value(W::kAgentsWorkNotReady), data.Value(W::kAgentsBusyOther),
                    data.Value(W::kAgentsReserved), data.Value(W::kAgentsHold));
    return text;
}

// The column titles are spaced by hand to sit over the widths in WriteTableLine, so the two must
// change together. Pass the same withPQID to both, or the rows and the header end differently.
std::string& AgentGroupDump::WriteTableHeader(std::string& text, bool withPQID) {
    text +=
        " Perph#  SkTgtID    MRD  BaseSkTgID Pri AvailHoff  LastHHU       Trace AGTrace IsBaseGrp #AgActive "
        "#LogoutTo5 HHLoginTime Extension   ConfigParam  ";
    text += withPQID ? "PQID       \n" : "\n";
    return text;
}

// Formats the row in two steps, first the columns common to both forms and then the ending, which
// depends on withPQID, and appends the finished line once.
std::string& AgentGroupDump::WriteTableLine(std::string& text, bool withPQID) {
    char lastUpdate[kFileTimeTextSize];
    FormatFileTime(m_Group.GetLastHHUpdateTime(), lastUpdate, 0);
    // Held in local strings so that the c_str() pointers handed to snprintf stay valid for the
    // whole call.
    const std::string extension = m_Group.GetExtension();
    const std::string configParam = m_Group.GetConfigParam();
    // The IsBaseGrp column always reads 0. One line, one buffer.
    char line[512];
    // The widths are minimums: a longer number pushes the rest of the row to the right. Extension
    // and ConfigParam have no width at all, so they stand last among the common columns, where
    // their length can shift no more than the PQID.
    const int length = std::snprintf(
        line, sizeof line, "%7d %8d %6d %8d   %3d %8d  %14s   %2d    %2d       %3d    %8d  %8d %8d %s %s",
        m_Group.GetPeripheralNumber(), m_Group.GetSkillTargetID(), m_Group.GetMRDomainID(),
        m_Group.GetBaseSkillTargetID(), static_cast<int32_t>(m_Group.GetPriority()),
        m_Group.GetAvailableHoldoffDelay(), lastUpdate, m_Group.IsTracing(), m_Group.GetAgentTracing(), 0,
        m_Group.GetNumActiveAgents(), m_Group.GetNumLoggedOutTo5Agents(), m_Group.GetCurrentHHLogginTime(),
        extension.c_str(), configParam.c_str());
    // snprintf returns the length the full text would have had, or a negative number on failure,
    // so it cannot serve as an offset unchecked. A length of 140 is used as it is; 600 becomes
    // 511, the index of the terminator; a failure becomes 0. Without the limit, line + used would
    // point past the buffer and sizeof line - used would wrap to a huge size.
    const size_t used = length < 0 ? 0 : std::min(static_cast<size_t>(length), sizeof line - 1);
    if (withPQID) {
        // Writing starts on the terminator left by the first call, which joins the two parts. When
        // the common columns have filled the buffer, one byte remains, which takes just a new
        // terminator, so neither the PQID nor the newline appears.
        std::snprintf(line + used, sizeof line - used, " %8d\n", m_Group.GetPQID());
    } else {
        std::snprintf(line + used, sizeof line - used, "\n");
    }
    text += line;
    return text;
}
