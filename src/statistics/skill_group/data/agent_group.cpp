/*
 * Keeps a bucket of call and time counters in which -1 means no value and 0 is a real count. A new
 * bucket has its today counters at -1; Initialize then zeroes those that its client type and media
 * routing domain call for. From there the values travel in two directions through one mapping
 * table: added up into a real-time record, or taken from a record with the difference carried into
 * a base bucket. Copying, daily reset and field registration expand the same two block lists, so a
 * counter added to a list reaches all three. Stamps tie the content to a known state and have to
 * be dropped or carried over whenever counters are written directly.
 */
#include "statistics/skill_group/data/agent_group.h"

#include <algorithm>
#include <iterator>

#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/lnq/lnq_trace.h"
#include "statistics/skill_group/rt_record/rt_agent_group.h"

IMPLEMENT_STD_CLASS(AgentGroup, StdObject)

const AgentGroup::TodayFieldInfo AgentGroup::kTodayFields[AgentGroup::kTodayFieldCount] = {
#define QVO_AG_TODAY_INFO(member, setter, word) {"m_" #member, "Set" #setter, word},
#define QVO_AG_SESSION_NONE(member)
    QVO_AGENT_GROUP_BLOCK4(QVO_AG_TODAY_INFO, QVO_AG_SESSION_NONE)
        QVO_AGENT_GROUP_BLOCK5(QVO_AG_TODAY_INFO, QVO_AG_SESSION_NONE)
#undef QVO_AG_TODAY_INFO
#undef QVO_AG_SESSION_NONE
};

namespace {

// The exchange between a bucket and the real-time record: the 58 today counters both carry, in the order
// in which they are added and applied.
struct RecordMapping {
    RTAgentGroup::Field record;
    AgentGroup::TodayField bucket;
};

// The pairs are spelled out because the two sides do not always share a name:
// kNumOutgoingCallsToday of the record goes with kAgentOutCallsToday of the bucket. A counter
// without a row, such as kLongestCallQToday or kInterruptedTimeToday, is exchanged in neither
// direction. A bucket counter must have one row at most, since a second one would make
// AddToRTAgentGroup add it twice.
constexpr RecordMapping kRecordMapping[] = {
    {RTAgentGroup::kCallsHandledTimeToday, AgentGroup::kHandledCallsTimeToday},
    {RTAgentGroup::kCallsTalkTimeToday, AgentGroup::kHandledCallsTalkTimeToday},
    {RTAgentGroup::kCallsHandledToday, AgentGroup::kCallsHandledToday},
    {RTAgentGroup::kNumOutgoingCallsToday, AgentGroup::kAgentOutCallsToday},
    {RTAgentGroup::kOutgoingCallsTimeToday, AgentGroup::kAgentOutCallsTimeToday},
    {RTAgentGroup::kCallsAnsweredToday, AgentGroup::kCallsAnsweredToday},
    {RTAgentGroup::kLoggedOnTimeToday, AgentGroup::kLoggedOnTimeToday},
    {RTAgentGroup::kAvailableTimeToday, AgentGroup::kAvailTimeToday},
    {RTAgentGroup::kNotReadyTimeToday, AgentGroup::kNotReadyTimeToday},
    {RTAgentGroup::kTalkTimeToday, AgentGroup::kTalkTimeToday},
    {RTAgentGroup::kWorkReadyTimeToday, AgentGroup::kWorkReadyTimeToday},
    {RTAgentGroup::kWorkNotReadyTimeToday, AgentGroup::kWorkNotReadyTimeToday},
    {RTAgentGroup::kBusyOtherTimeToday, AgentGroup::kBusyOtherTimeToday},
    {RTAgentGroup::kReservedStateTimeToday, AgentGroup::kReservedStateTimeToday},
    {RTAgentGroup::kHoldTimeToday, AgentGroup::kHoldTimeToday},
    {RTAgentGroup::kTalkInTimeToday, AgentGroup::kTalkInTimeToday},
    {RTAgentGroup::kTalkOutTimeToday, AgentGroup::kTalkOutTimeToday},
    {RTAgentGroup::kTalkOtherTimeToday, AgentGroup::kTalkOtherTimeToday},
    {RTAgentGroup::kTransferInCallsToday, AgentGroup::kTransferInCallsToday},
    {RTAgentGroup::kTransferInCallsTimeToday, AgentGroup::kTransferInCallsTimeToday},
    {RTAgentGroup::kNetTransferOutCallsToday, AgentGroup::kNetTransferOutCallsToday},
    {RTAgentGroup::kTransferOutCallsToday, AgentGroup::kTransferOutCallsToday},
    {RTAgentGroup::kAnswerWaitTimeToday, AgentGroup::kAnswerWaitTimeToday},
    {RTAgentGroup::kCallsOfferedToday, AgentGroup::kCallsOfferedToday},
    {RTAgentGroup::kCallbackMessagesToday, AgentGroup::kCallbackMessagesToday},
    {RTAgentGroup::kCallbackMessagesTimeToday, AgentGroup::kCallbackMessagesTimeToday},
    {RTAgentGroup::kInternalCallsToday, AgentGroup::kInternalCallsToday},
    {RTAgentGroup::kInternalCallsTimeToday, AgentGroup::kInternalCallsTimeToday},
    {RTAgentGroup::kSupervisorAssistCallsToday, AgentGroup::kSupervisorAssistCallsToday},
    {RTAgentGroup::kSupervisorAssistCallsTimeToday, AgentGroup::kSupervisorAssistCallsTimeToday},
    {RTAgentGroup::kAbandonRingCallsToday, AgentGroup::kAbandonRingCallsToday},
    {RTAgentGroup::kAbandonRingTimeToday, AgentGroup::kAbandonRingTimeToday},
    {RTAgentGroup::kAbandonHoldCallsToday, AgentGroup::kAbandonHoldCallsToday},
    {RTAgentGroup::kAgentOutCallsTalkTimeToday, AgentGroup::kAgentOutCallsTalkTimeToday},
    {RTAgentGroup::kAgentOutCallsOnHoldToday, AgentGroup::kAgentOutCallsOnHoldToday},
    {RTAgentGroup::kAgentOutCallsOnHoldTimeToday, AgentGroup::kAgentOutCallsOnHoldTimeToday},
    {RTAgentGroup::kAgentTerminatedCallsToday, AgentGroup::kAgentTerminatedCallsToday},
    {RTAgentGroup::kNetConsultativeCallsToday, AgentGroup::kNetConsultativeCallsToday},
    {RTAgentGroup::kNetConsultativeCallsTimeToday, AgentGroup::kNetConsultativeCallsTimeToday},
    {RTAgentGroup::kConsultativeCallsToday, AgentGroup::kConsultativeCallsToday},
    {RTAgentGroup::kConsultativeCallsTimeToday, AgentGroup::kConsultativeCallsTimeToday},
    {RTAgentGroup::kConferencedInCallsToday, AgentGroup::kConferencedInCallsToday},
    {RTAgentGroup::kConferencedInCallsTimeToday, AgentGroup::kConferencedInCallsTimeToday},
    {RTAgentGroup::kNetConferencedOutCallsToday, AgentGroup::kNetConferencedOutCallsToday},
    {RTAgentGroup::kNetConferencedOutCallsTimeToday, AgentGroup::kNetConferencedOutCallsTimeToday},
    {RTAgentGroup::kConferencedOutCallsToday, AgentGroup::kConferencedOutCallsToday},
    {RTAgentGroup::kConferencedOutCallsTimeToday, AgentGroup::kConferencedOutCallsTimeToday},
    {RTAgentGroup::kIncomingCallsOnHoldTimeToday, AgentGroup::kIncomingCallsOnHoldTimeToday},
    {RTAgentGroup::kIncomingCallsOnHoldToday, AgentGroup::kIncomingCallsOnHoldToday},
    {RTAgentGroup::kInternalCallsOnHoldTimeToday, AgentGroup::kInternalCallsOnHoldTimeToday},
    {RTAgentGroup::kInternalCallsOnHoldToday, AgentGroup::kInternalCallsOnHoldToday},
    {RTAgentGroup::kInternalCallsRcvdTimeToday, AgentGroup::kInternalCallsRcvdTimeToday},
    {RTAgentGroup::kInternalCallsRcvdToday, AgentGroup::kInternalCallsRcvdToday},
    {RTAgentGroup::kRedirectNoAnsCallsToday, AgentGroup::kRedirectNoAnsCallsToday},
    {RTAgentGroup::kRedirectNoAnsCallsTimeToday, AgentGroup::kRedirectNoAnsCallsTimeToday},
    {RTAgentGroup::kShortCallsToday, AgentGroup::kShortCallsToday},
    {RTAgentGroup::kCallsQToday, AgentGroup::kCallsQToday},
    {RTAgentGroup::kDelayQTimeToday, AgentGroup::kDelayQTimeToday},
};
// Catches a row added or dropped by accident at compile time. It checks the number of rows only,
// so a row that pairs the wrong two counters still compiles.
static_assert(sizeof(kRecordMapping) / sizeof(kRecordMapping[0]) == 58);

}  // namespace

AgentGroup::AgentGroup() {
    // The array needs an explicit fill: an initializer such as {-1} would set the first element
    // and leave the others at 0, which reads as a real count and not as no value.
    std::fill(std::begin(m_Today), std::end(m_Today), -1);
}

// The counters start at -1 here as well; giving a peripheral number does not start any counting.
// That takes a call of Initialize with the client type.
AgentGroup::AgentGroup(int32_t peripheralNumber, int16_t priority)
    : m_PeripheralNumber(peripheralNumber), m_Priority(priority) {
    std::fill(std::begin(m_Today), std::end(m_Today), -1);
    // A peripheral number of -1 means there is none, so the bucket counts as not configured: 5001
    // gives 1, -1 gives 0. Any other number, 0 included, gives 1.
    m_Configured = peripheralNumber != -1 ? 1 : 0;
}

// Registers the members with the base class by address, type and name. The sequence of calls fixes
// the order of registration, so a new member changes the position of those after it. The stamps
// are not registered here, which is why TransferComplete has to deal with them separately.
void AgentGroup::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    // At version 0 or below only the fields of the base class are registered.
    if (version <= 0) return;
    STD_FIELD(m_PeripheralNumber, FT_LONG);
    STD_FIELD(m_Priority, FT_SHORT);
    STD_FIELD(m_AbsoluteHalfHour, FT_LONG);
// A today counter lives in an array slot but is registered under a member-style name:
// CallsHandledToday becomes the slot m_Today[kCallsHandledToday] with the name
// m_CallsHandledToday. The kTodayFields table builds its names the same way, so the two agree.
#define QVO_AG_FIELD_T(member, setter, word) \
    AddField(&m_Today[k##member], FT_LONG, static_cast<int32_t>(sizeof(int32_t)), "m_" #member);
#define QVO_AG_FIELD_S(member) STD_FIELD(m_##member, FT_LONG);
    // Each list mixes today and session counters, and the two macros keep them in the order of the
    // list. Splitting this into one pass for today and one for session would register them in a
    // different order.
    QVO_AGENT_GROUP_BLOCK4(QVO_AG_FIELD_T, QVO_AG_FIELD_S)
    STD_FIELD(m_Configured, FT_LONG);
    // These bookkeeping members sit between the two blocks in the registration order. CopyCounters
    // leaves them alone, so they belong to the bucket and not to the values it holds.
    STD_FIELD(m_Status, FT_LONG);
    STD_FIELD(m_NumReferenced, FT_LONG);
    STD_FIELD(m_LastMissingReportTime, FT_LONG);
    QVO_AGENT_GROUP_BLOCK5(QVO_AG_FIELD_T, QVO_AG_FIELD_S)
#undef QVO_AG_FIELD_T
#undef QVO_AG_FIELD_S
#define QVO_AG_FIELD_MS(state) STD_FIELD(m_##state##MSTimeToday, FT_LONG);
    QVO_AGENT_GROUP_MS_STATES(QVO_AG_FIELD_MS)
#undef QVO_AG_FIELD_MS
#define QVO_AG_FIELD_MS(state) STD_FIELD(m_##state##MSTimeSession, FT_LONG);
    QVO_AGENT_GROUP_MS_STATES(QVO_AG_FIELD_MS)
#undef QVO_AG_FIELD_MS
    (void)withStatics;
}

// Only reports; it neither compares the two values nor changes the counter, so the caller decides
// what going backwards means. The mask is tested first, which spares the formatting when the trace
// is off. For peripheral 5001, priority 2, a new value of 5 and a current one of 8, the line ends
// in "going backwards 5001/2 5 8".
void AgentGroup::TraceBackwards(const TodayFieldInfo& info, int32_t value, int32_t current) const {
    if ((LNQGetTraceMask() & kTraceBackwardsBit) == 0) return;
    LNQTraceMessage("AgentGroup::%s - %s going backwards %d/%d %d %d", info.setterName, info.kindWord,
                    m_PeripheralNumber, static_cast<int32_t>(m_Priority), value, current);
}

namespace {
// Shared by all buckets and read by both client type tests below. A change acts on later calls of
// Initialize only: counters already started are not revisited, so the flag has to be set before
// the buckets are initialized.
bool g_TVLClientTypes = true;
}  // namespace

void AgentGroup::SetTVLClientTypes(bool tvl) {
    g_TVLClientTypes = tvl;
}

// Type 13 keeps its own values in both modes, type 15 only with the flag off. With the flag on,
// type 15 passes neither this test nor CountsFromZero, and Initialize reports it as invalid.
bool AgentGroup::KeepsOwnValues(int32_t clientType) {
    return clientType == 13 || (!g_TVLClientTypes && clientType == 15);
}

// With the flag on this is a closed list of four types. With it off, any positive type qualifies
// except those that keep their own values: 7 and 30 do, while 13, 15 and 0 do not.
bool AgentGroup::CountsFromZero(int32_t clientType) {
    if (g_TVLClientTypes) return clientType == 30 || clientType == 51 || clientType == 52 || clientType == 54;
    return clientType > 0 && !KeepsOwnValues(clientType);
}

// Writes zeros only and never puts a counter back to -1. The counters described below as staying
// -1 do so because the constructor left them there, so this expects a fresh bucket; on a used one
// they would keep their old values. The stamps are dropped first, on every path, because the
// assignments below bypass SetToday.
void AgentGroup::Initialize(int32_t clientType, int32_t mediaRoutingDomainID) {
    ForgetStamps();
    // The VRU types report their own values: every counter stays -1.
    if (KeepsOwnValues(clientType)) return;
    // An unknown type is traced and otherwise ignored: the counters are left as they are, and a
    // fresh bucket then contributes nothing in AddToRTAgentGroup. The test has to follow
    // KeepsOwnValues, or types that rightly keep their own values would be reported as invalid.
    if (!CountsFromZero(clientType)) {
        QVOTraceMessage(FAIL_CONFIG, "AgentGroup::Initialize - Invalid client type specified %d", clientType);
        return;
    }
    // These start at 0 in every media routing domain. The list holds pointers because it mixes
    // array slots with separate session and millisecond members. Starting at 0 is visible outside:
    // AddToRTAgentGroup skips -1 but passes a 0 on, which turns a record counter from no value
    // into 0.
    for (int32_t* field : {&m_Today[kHandledCallsTimeToday],
                           &m_Today[kHandledCallsTalkTimeToday],
                           &m_Today[kLoggedOnTimeToday],
                           &m_Today[kAvailTimeToday],
                           &m_Today[kNotReadyTimeToday],
                           &m_Today[kTalkTimeToday],
                           &m_Today[kWorkReadyTimeToday],
                           &m_Today[kWorkNotReadyTimeToday],
                           &m_Today[kBusyOtherTimeToday],
                           &m_Today[kReservedStateTimeToday],
                           &m_Today[kHoldTimeToday],
                           &m_LoggedOnTimeSession,
                           &m_AvailTimeSession,
                           &m_NotReadyTimeSession,
                           &m_TalkTimeSession,
                           &m_WorkReadyTimeSession,
                           &m_WorkNotReadyTimeSession,
                           &m_BusyOtherTimeSession,
                           &m_ReservedStateTimeSession,
                           &m_HoldTimeSession,
                           &m_Today[kTalkInTimeToday],
                           &m_TalkInTimeSession,
                           &m_Today[kAnswerWaitTimeToday],
                           &m_Today[kAbandonRingCallsToday],
                           &m_Today[kAbandonRingTimeToday],
                           &m_Today[kAbandonHoldCallsToday],
                           &m_Today[kAbandonHoldOutCallsToday],
                           &m_Today[kIncomingCallsOnHoldTimeToday],
                           &m_Today[kIncomingCallsOnHoldToday],
                           &m_Today[kRedirectNoAnsCallsToday],
                           &m_Today[kRedirectNoAnsCallsTimeToday],
                           &m_Today[kInterruptedTimeToday],
                           &m_InterruptedTimeSession,
                           &m_Today[kTransferInCallsToday],
                           &m_Today[kTransferInCallsTimeToday],
                           &m_Today[kTransferOutCallsToday],
                           &m_LoggedOnMSTimeToday,
                           &m_LoggedOnMSTimeSession,
                           &m_AvailMSTimeToday,
                           &m_AvailMSTimeSession,
                           &m_NotReadyMSTimeToday,
                           &m_NotReadyMSTimeSession,
                           &m_WorkReadyMSTimeToday,
                           &m_WorkReadyMSTimeSession,
                           &m_WorkNotReadyMSTimeToday,
                           &m_WorkNotReadyMSTimeSession,
                           &m_ReservedStateMSTimeToday,
                           &m_ReservedStateMSTimeSession,
                           &m_HoldMSTimeToday,
                           &m_HoldMSTimeSession,
                           &m_TalkMSTimeToday,
                           &m_TalkMSTimeSession,
                           &m_TalkInMSTimeToday,
                           &m_TalkInMSTimeSession,
                           &m_InterruptedMSTimeToday,
                           &m_InterruptedMSTimeSession,
                           &m_BusyOtherMSTimeToday,
                           &m_BusyOtherMSTimeSession})
        *field = 0;
    // Domain 1 is voice. For domain 5, say, kCallsHandledToday becomes 0 and kTalkOutTimeToday is
    // left at -1; for domain 1 it is the other way round.
    if (mediaRoutingDomainID != 1) {
        // Not voice: the three call counters start at 0, the voice-only counters stay -1.
        m_Today[kCallsHandledToday] = 0;
        m_Today[kCallsAnsweredToday] = 0;
        m_Today[kCallsOfferedToday] = 0;
        return;
    }
    // Voice: the three call counters stay -1 until their first increment.
    for (int32_t* field : {&m_Today[kTalkOutTimeToday],
                           &m_Today[kTalkOtherTimeToday],
                           &m_TalkOutTimeSession,
                           &m_TalkOtherTimeSession,
                           &m_Today[kAgentOutCallsToday],
                           &m_Today[kAgentOutCallsTimeToday],
                           &m_Today[kAgentOutCallsTalkTimeToday],
                           &m_Today[kAgentOutCallsOnHoldToday],
                           &m_Today[kAgentOutCallsOnHoldTimeToday],
                           &m_Today[kNetTransferOutCallsToday],
                           &m_Today[kAgentTerminatedCallsToday],
                           &m_Today[kConsultativeCallsToday],
                           &m_Today[kConsultativeCallsTimeToday],
                           &m_Today[kNetConsultativeCallsToday],
                           &m_Today[kNetConsultativeCallsTimeToday],
                           &m_Today[kConferencedInCallsToday],
                           &m_Today[kConferencedInCallsTimeToday],
                           &m_Today[kConferencedOutCallsToday],
                           &m_Today[kConferencedOutCallsTimeToday],
                           &m_Today[kNetConferencedOutCallsToday],
                           &m_Today[kNetConferencedOutCallsTimeToday],
                           &m_Today[kInternalCallsToday],
                           &m_Today[kInternalCallsTimeToday],
                           &m_Today[kInternalCallsOnHoldToday],
                           &m_Today[kInternalCallsOnHoldTimeToday],
                           &m_Today[kInternalCallsRcvdToday],
                           &m_Today[kInternalCallsRcvdTimeToday],
                           &m_Today[kShortCallsToday],
                           &m_Today[kCallsQToday],
                           &m_Today[kDelayQTimeToday],
                           &m_Today[kLongestCallQToday],
                           &m_Today[kSupervisorAssistCallsToday],
                           &m_Today[kSupervisorAssistCallsTimeToday],
                           &m_Today[kCallbackMessagesToday],
                           &m_Today[kCallbackMessagesTimeToday],
                           &m_Today[kAutoOutCallsToday],
                           &m_Today[kAutoOutCallsTimeToday],
                           &m_Today[kAutoOutCallsTalkTimeToday],
                           &m_Today[kAutoOutCallsOnHoldToday],
                           &m_Today[kAutoOutCallsOnHoldTimeToday],
                           &m_Today[kPreviewCallsToday],
                           &m_Today[kPreviewCallsTimeToday],
                           &m_Today[kPreviewCallsTalkTimeToday],
                           &m_Today[kPreviewCallsOnHoldToday],
                           &m_Today[kPreviewCallsOnHoldTimeToday],
                           &m_Today[kReserveCallsToday],
                           &m_Today[kReserveCallsTimeToday],
                           &m_Today[kReserveCallsTalkTimeToday],
                           &m_Today[kReserveCallsOnHoldToday],
                           &m_Today[kReserveCallsOnHoldTimeToday],
                           &m_Today[kTalkAutoOutTimeToday],
                           &m_Today[kTalkPreviewTimeToday],
                           &m_Today[kTalkReserveTimeToday],
                           &m_TalkAutoOutTimeSession,
                           &m_TalkPreviewTimeSession,
                           &m_TalkReserveTimeSession,
                           &m_Today[kBargeInCallsToday],
                           &m_Today[kInterceptCallsToday],
                           &m_Today[kMonitorCallsToday],
                           &m_Today[kWhisperCallsToday],
                           &m_Today[kEmergencyAssistsToday],
                           &m_TalkOutMSTimeToday,
                           &m_TalkOutMSTimeSession,
                           &m_TalkOtherMSTimeToday,
                           &m_TalkOtherMSTimeSession,
                           &m_TalkAutoOutMSTimeToday,
                           &m_TalkAutoOutMSTimeSession,
                           &m_TalkPreviewMSTimeToday,
                           &m_TalkPreviewMSTimeSession,
                           &m_TalkReserveMSTimeToday,
                           &m_TalkReserveMSTimeSession})
        *field = 0;
}

// The stamps are not among the registered fields, so after a transfer they would still describe
// the content held before it. They are dropped once the base class has finished.
void AgentGroup::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    ForgetStamps();
}

// Takes over the identity, the half hour and the counters of the source, but not m_Priority,
// m_Configured, m_Status, m_NumReferenced or m_LastMissingReportTime. The longest queued call is
// the exception among the counters: the larger of the two values survives.
void AgentGroup::CopyCounters(const AgentGroup& source) {
    m_PeripheralNumber = source.m_PeripheralNumber;
    m_AbsoluteHalfHour = source.m_AbsoluteHalfHour;
    // Has to be worked out before the block macros run, because they overwrite this bucket's own
    // value with the source's.
    const int32_t longest = std::max(m_Today[kLongestCallQToday], source.m_Today[kLongestCallQToday]);
#define QVO_AG_COPY_T(member, setter, word) m_Today[k##member] = source.m_Today[k##member];
#define QVO_AG_COPY_S(member) m_##member = source.m_##member;
    QVO_AGENT_GROUP_BLOCK4(QVO_AG_COPY_T, QVO_AG_COPY_S)
    QVO_AGENT_GROUP_BLOCK5(QVO_AG_COPY_T, QVO_AG_COPY_S)
#undef QVO_AG_COPY_T
#undef QVO_AG_COPY_S
#define QVO_AG_COPY_MS(state)                               \
    m_##state##MSTimeToday = source.m_##state##MSTimeToday; \
    m_##state##MSTimeSession = source.m_##state##MSTimeSession;
    QVO_AGENT_GROUP_MS_STATES(QVO_AG_COPY_MS)
#undef QVO_AG_COPY_MS
    // The copy holds the source's values: it knows what the source's stamp names, or what its base names.
    m_ContentStamp = source.m_ContentStamp;
    // A stamp of 0 means the source's content has none. With a stamp of 17 the copy equals state
    // 17, so 17 becomes its base with no changes since. Without one, the copy is as far from the
    // source's base as the source itself, so both the base and the changes since are taken over.
    if (source.m_ContentStamp != 0) {
        m_BaseStamp = source.m_ContentStamp;
        m_SinceBase[0] = m_SinceBase[1] = 0;
    } else {
        m_BaseStamp = source.m_BaseStamp;
        m_SinceBase[0] = source.m_SinceBase[0];
        m_SinceBase[1] = source.m_SinceBase[1];
    }
    // Comes after the stamps are set, since the assignments above would wipe out a change noted
    // earlier. With 40 here and 25 in the source, the copy first holds 25, then goes back to 40
    // and is noted as differing from the source. With 10 here and 25 there, 25 stands and nothing
    // is noted.
    if (longest != m_Today[kLongestCallQToday]) {
        m_Today[kLongestCallQToday] = longest;
        NoteTodayChange(kLongestCallQToday);
    }
}

// Starts a new day without losing which today counters are in use: 42 becomes 0, but -1 stays -1,
// so a counter that had no value does not turn into a real zero.
void AgentGroup::ResetForNewDay() {
#define QVO_AG_DAY_T(member, setter, word) \
    if (m_Today[k##member] != -1) m_Today[k##member] = 0;
// Session counters get no such test: they go to 0 even from -1, as do the millisecond session
// times below.
#define QVO_AG_DAY_S(member) m_##member = 0;
    QVO_AGENT_GROUP_BLOCK4(QVO_AG_DAY_T, QVO_AG_DAY_S)
    QVO_AGENT_GROUP_BLOCK5(QVO_AG_DAY_T, QVO_AG_DAY_S)
#undef QVO_AG_DAY_T
#undef QVO_AG_DAY_S
#define QVO_AG_DAY_MS(state)                                      \
    if (m_##state##MSTimeToday != -1) m_##state##MSTimeToday = 0; \
    m_##state##MSTimeSession = 0;
    QVO_AGENT_GROUP_MS_STATES(QVO_AG_DAY_MS)
#undef QVO_AG_DAY_MS
    m_Status |= kChanged | kDeltaPending;
    // The counters were cleared directly and not through SetToday, so the old stamps no longer
    // match the content. The status flags set just before mark the bucket as changed.
    ForgetStamps();
}

// Adds this bucket to whatever the record already holds, so several buckets can be summed by
// calling this for each with the same record. Calling it twice for one bucket counts that bucket
// twice.
void AgentGroup::AddToRTAgentGroup(RTAgentGroup& record) const {
    for (const RecordMapping& row : kRecordMapping) {
        const int32_t value = GetToday(row.bucket);
        if (value < 0) continue;
        // A record counter without a value must be set and not added to, or its -1 would enter the
        // sum. Buckets holding 5 and 7 take a fresh record from -1 to 5 and then to 12; plain
        // adding would end at 11.
        if (record.Get(row.record) < 0) {
            record.SetToday(row.record, value);
        } else {
            record.Add(row.record, value);
        }
    }
}

// Replaces this bucket's counters with the record's totals, in contrast to AddToRTAgentGroup,
// which accumulates. The optional base is a second bucket that includes this one's share; it moves
// by the same amount as this one, so whatever else it contains is kept. Pass null when there is no
// such bucket.
void AgentGroup::ApplyRTAgentGroup(const RTAgentGroup& record, AgentGroup* base) {
    for (const RecordMapping& row : kRecordMapping) {
        const int32_t value = record.Get(row.record);
        // No value in the record leaves the counter unchanged in both buckets; a 0 is a real value
        // and is applied.
        if (value == -1) continue;
        if (base != nullptr) {
            // The base gains the new value minus the old one, with -1 taken as 0 on either side. A
            // record value of 120 over an old 100 moves a base of 300 to 320; with both buckets at
            // -1, a value of 7 gives 7 in each. The sum is formed in 64 bits so that adding two
            // large counters cannot overflow before the subtraction.
            const int32_t moved =
                static_cast<int32_t>(static_cast<int64_t>(value) + std::max(base->GetToday(row.bucket), 0) -
                                     std::max(GetToday(row.bucket), 0));
            base->SetToday(row.bucket, moved);
        }
        // Must come after the base is updated, because the difference is taken from the old value.
        // Stored first, the new value would cancel itself out and the base would not move.
        SetToday(row.bucket, value);
    }
}
