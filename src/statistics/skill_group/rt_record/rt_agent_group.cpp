/*
 * Keeps one skill group's real-time counters in an array indexed by Field and moves them between
 * memory, a fixed-size byte record and readable text. A static table, indexed by the same enum,
 * gives the name of a field, whether it is a running total for the day, and how a drop in its
 * value is traced. Write and Read handle the counters of a record. Encode and Decode build on them
 * to carry further state, so a change in the layout touches both pairs. The table reader checks a
 * body's head and size once, then hands out its records one at a time through Read. A value of -1
 * means that a counter is not set.
 */
#include "statistics/skill_group/rt_record/rt_agent_group.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/lnq/lnq_state.h"
#include "foundation/lnq/lnq_trace.h"
#include "platform/byte_order.h"

namespace {

// How a today setter traces a value going backwards: with the peripheral number, the new and the current
// value, only when the current one is set ("%d %d %d"); or with number/priority ("%d/%d %d %d").
enum class TraceForm : uint8_t { kNone, kShort, kWithPriority };

// The setter pointer does two jobs: it supplies the name shown in the trace, and a null marks the
// field as not being a today total, which is what IsTodayField tests.
struct FieldInfo {
    const char* name;
    const char* setter;  // the today setter's name, or null
    const char* phrase;
    TraceForm form;
};

constexpr const char* kTime = "Time";
constexpr const char* kCalls = "Calls";
constexpr const char* kNumber = "Number of calls";

// Leaves setter null, so StartNewDay does not clear the field and TraceBackwards stays silent for
// it.
#define QVO_RT_PLAIN(name) \
    { #name, nullptr, nullptr, TraceForm::kNone }
// The setter argument is given without its prefix; "Set" and the stringized argument join into one
// literal. It is separate from the field name because the two can differ in case, as in
// NumOutgoingCallsToday with SetNumOutGoingCallsToday.
#define QVO_RT_TODAY(name, setter, phrase, form) \
    { #name, "Set" #setter, phrase, TraceForm::form }

// Rows are found by position, so their order must match the Field enum exactly; a row out of place
// would give a field another one's name, trace text and day reset. A missing row would still
// compile, leaving the last entry with null pointers.
const FieldInfo kFields[RTAgentGroup::kFieldCount] = {
    QVO_RT_PLAIN(AgentsLoggedOn),
    QVO_RT_PLAIN(AgentsAvail),
    QVO_RT_PLAIN(AgentsReady),
    QVO_RT_PLAIN(AgentNotReady),
    QVO_RT_PLAIN(AgentsTalkingIn),
    QVO_RT_PLAIN(AgentsTalkingOut),
    QVO_RT_PLAIN(AgentsTalkingOther),
    QVO_RT_PLAIN(AgentWorkNotReady),
    QVO_RT_PLAIN(AgentsWorkReady),
    QVO_RT_PLAIN(AgentsBusyOther),
    QVO_RT_PLAIN(AgentsReserved),
    QVO_RT_TODAY(CallsHandledToday, CallsHandledToday, kCalls, kShort),
    QVO_RT_TODAY(NumOutgoingCallsToday, NumOutGoingCallsToday, kCalls, kShort),
    QVO_RT_TODAY(OutgoingCallsTimeToday, OutGoingCallsTimeToday, kCalls, kShort),
    QVO_RT_TODAY(CallsAnsweredToday, CallsAnsweredToday, kCalls, kShort),
    QVO_RT_TODAY(LoggedOnTimeToday, LoggedOnTimeToday, kTime, kShort),
    QVO_RT_TODAY(AvailableTimeToday, AvailableTimeToday, kTime, kShort),
    QVO_RT_TODAY(NotReadyTimeToday, NotReadyTimeToday, kTime, kShort),
    QVO_RT_TODAY(TalkTimeToday, TalkTimeToday, kCalls, kShort),
    QVO_RT_TODAY(WorkReadyTimeToday, WorkReadyTimeToday, kTime, kShort),
    QVO_RT_TODAY(WorkNotReadyTimeToday, WorkNotReadyTimeToday, kTime, kShort),
    QVO_RT_TODAY(BusyOtherTimeToday, BusyOtherTimeToday, kTime, kShort),
    QVO_RT_TODAY(ReservedStateTimeToday, ReservedStateTimeToday, kTime, kShort),
    QVO_RT_TODAY(CallsHandledTimeToday, CallsHandledTimeToday, kTime, kShort),
    QVO_RT_TODAY(CallsTalkTimeToday, CallsTalkTimeToday, kTime, kShort),
    QVO_RT_PLAIN(AvailableHoldoffDelay),
    QVO_RT_PLAIN(PercentUtilizationTo5),
    QVO_RT_PLAIN(AgentsHold),
    QVO_RT_TODAY(TalkInTimeToday, TalkInTimeToday, kTime, kWithPriority),
    QVO_RT_TODAY(TalkOutTimeToday, TalkOutTimeToday, kTime, kWithPriority),
    QVO_RT_TODAY(TalkOtherTimeToday, TalkOtherTimeToday, kTime, kWithPriority),
    QVO_RT_TODAY(HoldTimeToday, HoldTimeToday, kTime, kWithPriority),
    QVO_RT_TODAY(TransferInCallsToday, TransferInCallsToday, kTime, kWithPriority),
    QVO_RT_TODAY(TransferInCallsTimeToday, TransferInCallsTimeToday, kTime, kWithPriority),
    QVO_RT_TODAY(TransferOutCallsToday, TransferOutCallsToday, kTime, kWithPriority),
    QVO_RT_TODAY(NetTransferOutCallsToday, NetTransferOutCallsToday, kTime, kWithPriority),
    QVO_RT_TODAY(AnswerWaitTimeToday, AnswerWaitTimeToday, kTime, kWithPriority),
    QVO_RT_TODAY(CallsOfferedToday, CallsOfferedToday, kTime, kWithPriority),
    QVO_RT_TODAY(CallbackMessagesToday, CallbackMessagesToday, kTime, kWithPriority),
    QVO_RT_TODAY(CallbackMessagesTimeToday, CallbackMessagesTimeToday, kTime, kWithPriority),
    QVO_RT_TODAY(InternalCallsToday, InternalCallsToday, kTime, kWithPriority),
    QVO_RT_TODAY(InternalCallsTimeToday, InternalCallsTimeToday, kTime, kWithPriority),
    QVO_RT_TODAY(SupervisorAssistCallsToday, SupervisorAssistCallsToday, kNumber, kWithPriority),
    QVO_RT_TODAY(SupervisorAssistCallsTimeToday, SupervisorAssistCallsTimeToday, kTime, kWithPriority),
    QVO_RT_PLAIN(LongestCallQ),
    QVO_RT_PLAIN(HashIndex),
    QVO_RT_TODAY(AbandonRingCallsToday, AbandonRingCallsToday, kNumber, kWithPriority),
    QVO_RT_TODAY(AbandonRingTimeToday, AbandonRingTimeToday, kTime, kWithPriority),
    QVO_RT_TODAY(AbandonHoldCallsToday, AbandonHoldCallsToday, kNumber, kWithPriority),
    QVO_RT_TODAY(AgentOutCallsTalkTimeToday, AgentOutCallsTalkTimeToday, kTime, kWithPriority),
    QVO_RT_TODAY(AgentOutCallsOnHoldToday, AgentOutCallsOnHoldToday, kNumber, kWithPriority),
    QVO_RT_TODAY(AgentOutCallsOnHoldTimeToday, AgentOutCallsOnHoldTimeToday, kTime, kWithPriority),
    QVO_RT_TODAY(AgentTerminatedCallsToday, AgentTerminatedCallsToday, kNumber, kWithPriority),
    QVO_RT_TODAY(ConsultativeCallsToday, ConsultativeCallsToday, kNumber, kWithPriority),
    QVO_RT_TODAY(NetConsultativeCallsToday, NetConsultativeCallsToday, kNumber, kWithPriority),
    QVO_RT_TODAY(ConsultativeCallsTimeToday, ConsultativeCallsTimeToday, kTime, kWithPriority),
    QVO_RT_TODAY(NetConsultativeCallsTimeToday, NetConsultativeCallsTimeToday, kTime, kWithPriority),
    QVO_RT_TODAY(ConferencedInCallsToday, ConferencedInCallsToday, kNumber, kWithPriority),
    QVO_RT_TODAY(ConferencedInCallsTimeToday, ConferencedInCallsTimeToday, kTime, kWithPriority),
    QVO_RT_TODAY(ConferencedOutCallsToday, ConferencedOutCallsToday, kNumber, kWithPriority),
    QVO_RT_TODAY(NetConferencedOutCallsToday, NetConferencedOutCallsToday, kNumber, kWithPriority),
    QVO_RT_TODAY(ConferencedOutCallsTimeToday, ConferencedOutCallsTimeToday, kTime, kWithPriority),
    QVO_RT_TODAY(NetConferencedOutCallsTimeToday, NetConferencedOutCallsTimeToday, kTime, kWithPriority),
    QVO_RT_TODAY(IncomingCallsOnHoldTimeToday, IncomingCallsOnHoldTimeToday, kTime, kWithPriority),
    QVO_RT_TODAY(IncomingCallsOnHoldToday, IncomingCallsOnHoldToday, kNumber, kWithPriority),
    QVO_RT_TODAY(InternalCallsOnHoldTimeToday, InternalCallsOnHoldTimeToday, kTime, kWithPriority),
    QVO_RT_TODAY(InternalCallsOnHoldToday, InternalCallsOnHoldToday, kNumber, kWithPriority),
    QVO_RT_TODAY(InternalCallsRcvdTimeToday, InternalCallsRcvdTimeToday, kTime, kWithPriority),
    QVO_RT_TODAY(InternalCallsRcvdToday, InternalCallsRcvdToday, kNumber, kWithPriority),
    QVO_RT_TODAY(RedirectNoAnsCallsToday, RedirectNoAnsCallsToday, kNumber, kWithPriority),
    QVO_RT_TODAY(RedirectNoAnsCallsTimeToday, RedirectNoAnsCallsTimeToday, kTime, kWithPriority),
    QVO_RT_TODAY(ShortCallsToday, ShortCallsToday, kNumber, kWithPriority),
    QVO_RT_TODAY(CallsQToday, CallsQToday, kNumber, kWithPriority),
    QVO_RT_TODAY(DelayQTimeToday, DelayQTimeToday, kTime, kWithPriority),
};

#undef QVO_RT_PLAIN
#undef QVO_RT_TODAY

}  // namespace

// The bucket number is the low five bits of the peripheral number: 5000 gives 8, and -1 gives 31.
// A peripheral number of -1 leaves the record unconfigured.
RTAgentGroup::RTAgentGroup(int32_t peripheralNumber) : m_PeripheralNumber(peripheralNumber) {
    // Must run before the hash index is stored, since that is itself one of the fields and would
    // be overwritten with -1.
    for (int32_t& field : m_Fields) field = -1;
    m_Fields[kHashIndex] = peripheralNumber & 0x1F;
    m_Configured = peripheralNumber != -1 ? 1 : 0;
}

// The base is default-constructed, not copied, and the rest is left to the assignment, so both
// ways of copying carry the same set of members.
RTAgentGroup::RTAgentGroup(const RTAgentGroup& other) : ConfigReport() {
    *this = other;
}

// Copies identity, extension, queue count and counters, the hash index among them, so it stays in
// step with the peripheral number. The configured flag, the status bits, the reference count and
// the report throttle are not copied: the target keeps its own. A member added to the class must
// be added here too if copies are to carry it.
RTAgentGroup& RTAgentGroup::operator=(const RTAgentGroup& other) {
    if (this == &other) return *this;
    m_PeripheralNumber = other.m_PeripheralNumber;
    m_Priority = other.m_Priority;
    m_AbsHalfHour = other.m_AbsHalfHour;
    std::memcpy(m_ExtensionText, other.m_ExtensionText, sizeof m_ExtensionText);
    m_ExtensionNumber = other.m_ExtensionNumber;
    m_NumCallsInQueue = other.m_NumCallsInQueue;
    std::memcpy(m_Fields, other.m_Fields, sizeof m_Fields);
    return *this;
}

// Null is treated as the text "-1", giving the number -1 as well. The stored text is cut to 16
// characters, but the number is parsed from the whole input up to its first non-digit: "4001x"
// keeps its text and yields 4001, while text without leading digits yields 0.
void RTAgentGroup::SetExtension(const char* text) {
    if (text == nullptr) text = "-1";
    std::snprintf(m_ExtensionText, sizeof m_ExtensionText, "%.16s", text);
    m_ExtensionNumber = static_cast<int32_t>(std::strtol(text, nullptr, 10));
}

// Keeps text and number in agreement by printing the one from the other.
void RTAgentGroup::SetExtension(int32_t number) {
    std::snprintf(m_ExtensionText, sizeof m_ExtensionText, "%d", number);
    m_ExtensionNumber = number;
}

// Zeroes the today totals that have been set; one still at -1 stays unset instead of turning into
// a real zero. The record is marked changed even if no counter moved.
void RTAgentGroup::StartNewDay() {
    for (int32_t k = 0; k < kFieldCount; ++k) {
        switch (k) {
            // These seven are today fields by the table, yet they keep their values across the day
            // change, so the skip has to come before the IsTodayField test.
            case kNetTransferOutCallsToday:
            case kNetConsultativeCallsToday:
            case kNetConsultativeCallsTimeToday:
            case kNetConferencedOutCallsToday:
            case kNetConferencedOutCallsTimeToday:
            case kCallsQToday:
            case kDelayQTimeToday:
                continue;
            default:
                if (IsTodayField(static_cast<Field>(k)) && m_Fields[k] != -1) m_Fields[k] = 0;
        }
    }
    m_Status |= kChanged;
}

// The range check comes first because the field is used as an index into the table.
bool RTAgentGroup::IsTodayField(Field field) {
    return field >= 0 && field < kFieldCount && kFields[field].setter != nullptr;
}

const char* RTAgentGroup::FieldName(Field field) {
    return field >= 0 && field < kFieldCount ? kFields[field].name : "";
}

// A lower value is traced but still stored: with 10 held, setting 7 logs the drop, stores 7 and
// marks the record changed. Setting an equal value leaves the status alone, so repeated updates do
// not flag a change. The field is not range-checked here, so the caller must pass a valid one.
void RTAgentGroup::SetToday(Field field, int32_t value) {
    const int32_t current = m_Fields[field];
    if (value < current) TraceBackwards(field, value, current);
    if (value == current) return;
    m_Fields[field] = value;
    m_Status |= kChanged;
}

// Writes only when the field has a trace form and the backwards bit is on in the trace mask. The
// new value comes before the current one in the message.
void RTAgentGroup::TraceBackwards(Field field, int32_t value, int32_t current) const {
    const FieldInfo& info = kFields[field];
    if (info.form == TraceForm::kNone || (LNQGetTraceMask() & kTraceBackwardsBit) == 0) return;
    if (info.form == TraceForm::kShort) {
        // In the short form a drop from the unset value, such as -2 over -1, is not reported; the
        // form with priority has no such exception.
        if (current == -1) return;
        LNQTraceMessage("RTAgentGroup::%s - %s going backwards %d %d %d", info.setter, info.phrase,
                        m_PeripheralNumber, value, current);
        return;
    }
    // For peripheral number 5000, priority 1 and hold time falling from 120 to 90, the line ends
    // in "Time going backwards 5000/1 90 120".
    LNQTraceMessage("RTAgentGroup::%s - %s going backwards %d/%d %d %d", info.setter, info.phrase,
                    m_PeripheralNumber, static_cast<int32_t>(m_Priority), value, current);
}

// The buffer must hold kRecordBytes. It is cleared first, so any bytes that no store below covers
// go out as zero rather than as old memory. Priority and queue count take 16 bits, the others 32;
// negative values pass through the unsigned casts with their bit pattern intact.
void RTAgentGroup::Write(uint8_t* out) const {
    std::memset(out, 0, kRecordBytes);
    platform::StoreU32(out + kPeripheralNumberOffset, static_cast<uint32_t>(m_PeripheralNumber));
    platform::StoreU16(out + kPriorityOffset, static_cast<uint16_t>(m_Priority));
    platform::StoreU32(out + kAbsHalfHourOffset, static_cast<uint32_t>(m_AbsHalfHour));
    platform::StoreU32(out + kExtensionNumberOffset, static_cast<uint32_t>(m_ExtensionNumber));
    platform::StoreU16(out + kNumCallsInQueueOffset, static_cast<uint16_t>(m_NumCallsInQueue));
    for (int32_t k = 0; k < kFieldCount; ++k)
        platform::StoreU32(out + OffsetOf(static_cast<Field>(k)), static_cast<uint32_t>(m_Fields[k]));
}

// Starts from the constructor, which derives the hash index and configured flag from the stored
// peripheral number. The half hour, extension and queue count are not taken from the record here;
// Decode adds them.
RTAgentGroup RTAgentGroup::Read(const uint8_t* record) {
    RTAgentGroup result(static_cast<int32_t>(platform::LoadU32(record + kPeripheralNumberOffset)));
    result.m_Priority = static_cast<int16_t>(platform::LoadU16(record + kPriorityOffset));
    for (int32_t k = 0; k < kFieldCount; ++k) {
        // The holdoff delay therefore stays at -1, and the hash index is the one computed from the
        // peripheral number, whatever the record holds.
        if (k == kAvailableHoldoffDelay || k == kHashIndex) continue;
        result.m_Fields[k] =
            static_cast<int32_t>(platform::LoadU32(record + OffsetOf(static_cast<Field>(k))));
    }
    return result;
}

// Validates the whole body before any record is handed out. On a refusal the reporter gets the
// reason and m_Valid is not set, so Next returns false. The bytes are not copied, so the body must
// outlive the reader.
RTAgentGroupTableReader::RTAgentGroupTableReader(const uint8_t* cursor, const uint8_t* end,
                                                 RTAgentGroupReporter& reporter) {
    // The order of the tests matters: the subtraction is converted to an unsigned size, and a
    // negative distance would pass as a huge one if end < cursor were not caught first.
    if (cursor == nullptr || end == nullptr || end < cursor ||
        static_cast<size_t>(end - cursor) < kHeadBytes) {
        reporter.TableRefused("body shorter than its 8-byte head");
        return;
    }
    // Taken before the count is checked, so the ID is filled in even when the table is then
    // refused for its count.
    m_PeripheralID = static_cast<int32_t>(platform::LoadU32(cursor));
    const int32_t count = static_cast<int32_t>(platform::LoadU32(cursor + 4));
    // Must precede the size test below, where the count is converted to an unsigned type.
    if (count < 0) {
        reporter.TableRefused("negative record count");
        return;
    }
    const size_t room = static_cast<size_t>(end - cursor) - kHeadBytes;
    // Dividing the room avoids a product of count and record size that could overflow. Bytes left
    // over after the last record are accepted. A body of just the head with count 0 is valid and
    // yields no records.
    if (room / RTAgentGroup::kRecordBytes < static_cast<size_t>(count)) {
        reporter.TableRefused("records run past the end of the body");
        return;
    }
    m_Next = cursor + kHeadBytes;
    m_Count = count;
    m_Valid = true;
}

// Returns false at the end or for a refused table and leaves the caller's record untouched.
// Otherwise it fills the record by assignment, so the members operator= does not copy keep the
// caller's values.
bool RTAgentGroupTableReader::Next(RTAgentGroup& record) {
    if (!m_Valid || m_Read >= m_Count) return false;
    record = RTAgentGroup::Read(m_Next);
    m_Next += RTAgentGroup::kRecordBytes;
    ++m_Read;
    return true;
}

// Produces the fuller image: Write's content plus the report bookkeeping, the extension text and
// the link area. Write must come first, because it clears the entire record and would erase the
// parts added here.
void RTAgentGroup::Encode(uint8_t* out) const {
    Write(out);
    const int32_t header[6] = {m_Configured,
                               m_Status,
                               m_NumReferenced,
                               m_ReportThrottle.m_ReportingInterval,
                               m_ReportThrottle.m_LastMissingReportTime,
                               m_ReportThrottle.m_LastReportTime};
    // The six words fill bytes 0 to 23 in the order of the array, so reordering its entries
    // changes the layout.
    for (size_t i = 0; i < 6; ++i) platform::StoreU32(out + 4 * i, static_cast<uint32_t>(header[i]));
    // Copies the whole buffer, including whatever follows the NUL; Decode stops at the NUL and
    // ignores the rest.
    std::memcpy(out + kExtensionTextOffset, m_ExtensionText, sizeof m_ExtensionText);
    // Fills everything from the first link to the end of the record with ones, so each 32-bit word
    // there reads as -1. Nothing that must survive may be stored past that offset earlier in this
    // method.
    std::memset(out + kFirstLinkOffset, 0xFF, kRecordBytes - kFirstLinkOffset);
}

// Adds to Read what it leaves out: half hour, extension, queue count and holdoff delay. The six
// header words and the link area are not read back, so status, reference count and report times do
// not survive a round trip.
RTAgentGroup RTAgentGroup::Decode(const uint8_t* record) {
    RTAgentGroup result = Read(record);
    result.m_AbsHalfHour = static_cast<int32_t>(platform::LoadU32(record + kAbsHalfHourOffset));
    result.m_ExtensionNumber = static_cast<int32_t>(platform::LoadU32(record + kExtensionNumberOffset));
    result.m_NumCallsInQueue = static_cast<int16_t>(platform::LoadU16(record + kNumCallsInQueueOffset));
    result.m_Fields[kAvailableHoldoffDelay] =
        static_cast<int32_t>(platform::LoadU32(record + OffsetOf(kAvailableHoldoffDelay)));
    // The text is taken up to its NUL, at most 16 characters, whatever the image holds after them.
    size_t length = 0;
    while (length < kExtensionLength && record[kExtensionTextOffset + length] != 0) ++length;
    // With length at most 16, the terminator lands at index 16 at the latest, so the buffer needs
    // room for 17 characters.
    std::memcpy(result.m_ExtensionText, record + kExtensionTextOffset, length);
    result.m_ExtensionText[length] = '\0';
    return result;
}

// The column titles for DumpLine; the order and widths of the two must be changed together.
const char* RTAgentGroup::DumpHeader() {
    return "   Periph#  Pri      Ext#  LogON   Avail   NotRdy  TalkIn  Talkout TalkOther WordRdy BusyOther\n";
}

// Even with all eleven numbers at their longest the line stays under 150 characters, well within
// the buffer.
std::string RTAgentGroup::DumpLine() const {
    char line[256];
    std::snprintf(line, sizeof line, "%10d  %3d  %8d  %6d  %6d  %6d  %6d  %6d  %6d    %6d  %6d\n",
                  m_PeripheralNumber, static_cast<int32_t>(m_Priority), m_ExtensionNumber,
                  m_Fields[kAgentsLoggedOn], m_Fields[kAgentsAvail], m_Fields[kAgentNotReady],
                  m_Fields[kAgentsTalkingIn], m_Fields[kAgentsTalkingOut], m_Fields[kAgentsTalkingOther],
                  m_Fields[kAgentsWorkReady], m_Fields[kAgentsBusyOther]);
    return line;
}

namespace {

// One line of the full dump: its text before the labels' values and the fields it shows, in order.
struct DumpRow {
    // The indent also selects the label style: Dump compares it with the "m_" form to decide
    // whether later labels get that prefix.
    const char* indent;
    // Must not be empty, since Dump looks at the last element.
    std::vector<RTAgentGroup::Field> fields;
    // Empty for the row ending in the holdoff delay, whose line is finished by extra text that
    // brings its own newline.
    const char* end;
};

}  // namespace

std::string RTAgentGroup::Dump() const {
    std::string text;
    text.reserve(1024);
    char line[512];
    std::snprintf(line, sizeof line, "PeripheralNumber=%d ExtensionNumber=%d m_AbsHalfHour=%d HashIndex=%d\n",
                  m_PeripheralNumber, m_ExtensionNumber, m_AbsHalfHour, m_Fields[kHashIndex]);
    text += line;
    // The labels name the fields, except on the lines that show NumCallsInQueue (line 9, after the holdoff
    // delay) and the "m_" names of the later counters.
    const DumpRow rows[] = {
        {"     ", {kAgentsLoggedOn, kAgentsAvail, kAgentsReady, kAgentNotReady}, "\n"},
        {"     ", {kAgentsTalkingIn, kAgentsTalkingOut, kAgentsTalkingOther, kAgentWorkNotReady}, "\n"},
        {"     ", {kAgentsWorkReady, kAgentsBusyOther, kAgentsHold}, "\n\n"},
        {"     ", {kLoggedOnTimeToday, kAvailableTimeToday, kNotReadyTimeToday, kTalkTimeToday}, "\n"},
        {"     ",
         {kWorkReadyTimeToday, kWorkNotReadyTimeToday, kBusyOtherTimeToday, kReservedStateTimeToday},
         "\n"},
        {"     ", {kTalkInTimeToday, kTalkOutTimeToday, kTalkOtherTimeToday, kHoldTimeToday}, "\n"},
        {"     ",
         {kCallsHandledToday, kCallsHandledTimeToday, kCallsAnsweredToday, kCallsTalkTimeToday},
         "\n"},
        {"     ", {kNumOutgoingCallsToday, kOutgoingCallsTimeToday, kAvailableHoldoffDelay}, ""},
        {"     ",
         {kTransferInCallsToday, kTransferInCallsTimeToday, kTransferOutCallsToday, kAnswerWaitTimeToday},
         "\n"},
        {"     ",
         {kCallbackMessagesToday, kCallbackMessagesTimeToday, kInternalCallsToday, kInternalCallsTimeToday},
         "\n"},
        {"     ",
         {kSupervisorAssistCallsToday, kSupervisorAssistCallsTimeToday, kCallsOfferedToday, kLongestCallQ},
         "\n"},
        {"     m_", {kAbandonRingCallsToday, kAbandonRingTimeToday}, "\n"},
        {"     m_",
         {kAbandonHoldCallsToday, kAgentOutCallsTalkTimeToday, kAgentOutCallsOnHoldToday,
          kAgentOutCallsOnHoldTimeToday},
         "\n"},
        {"     m_",
         {kAgentTerminatedCallsToday, kConsultativeCallsToday, kConsultativeCallsTimeToday,
          kConferencedInCallsToday},
         "\n"},
        {"     m_",
         {kConferencedInCallsTimeToday, kConferencedOutCallsToday, kConferencedOutCallsTimeToday,
          kIncomingCallsOnHoldTimeToday},
         "\n"},
        {"     m_",
         {kIncomingCallsOnHoldToday, kInternalCallsOnHoldTimeToday, kInternalCallsOnHoldToday,
          kInternalCallsRcvdTimeToday},
         "\n"},
        {"     m_",
         {kInternalCallsRcvdToday, kRedirectNoAnsCallsToday, kRedirectNoAnsCallsTimeToday, kShortCallsToday},
         "\n"},
        {"     m_", {kCallsQToday, kDelayQTimeToday, kNetTransferOutCallsToday}, "\n"},
        {"     m_",
         {kNetConsultativeCallsToday, kNetConsultativeCallsTimeToday, kNetConferencedOutCallsToday,
          kNetConferencedOutCallsTimeToday},
         "\n"},
    };
    for (const DumpRow& row : rows) {
        text += row.indent;
        // The indent already prefixes the first label, so the loop adds "m_" only from the second
        // on, giving for example "     m_AbandonRingCallsToday=3 m_AbandonRingTimeToday=12".
        const bool prefixed = std::strcmp(row.indent, "     m_") == 0;
        for (size_t i = 0; i < row.fields.size(); ++i) {
            if (i != 0) text += prefixed ? " m_" : " ";
            std::snprintf(line, sizeof line, "%s=%d", FieldName(row.fields[i]), m_Fields[row.fields[i]]);
            text += line;
        }
        // The queue count is a member of its own, not an entry in m_Fields, so a row cannot list
        // it. It is appended here, keyed on the holdoff delay being last in its row; moving that
        // field within the table would drop this text or misplace it.
        if (row.fields.back() == kAvailableHoldoffDelay) {
            std::snprintf(line, sizeof line, " NumCallsInQueue=%d PercentUtilizationTo5=%d\n",
                          m_NumCallsInQueue, m_Fields[kPercentUtilizationTo5]);
            text += line;
        }
        text += row.end;
    }
    return text;
}
