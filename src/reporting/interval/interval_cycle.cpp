/*
 * Tracks which reporting interval (15 or 30 minutes) and half hour a peripheral is in, and closes
 * and reports that interval when the router's time moves into another one.
 * ProcessRouterTimeChangeInd turns a router time into indexes, and on a change AdvanceInterval
 * closes the interval tables, calls SendIntervalRecords and then moves the peripheral's
 * PeripheralInterval fields on. Until that last step the fields still describe the closing
 * interval, which the sending code relies on. Table records pass through TableSend or PastSend to
 * the history files, and the reported ones through IntervalMessage and HandOn to the central
 * controller. The missing_data functions at the end resend daily and saved past records in the
 * same message form.
 */
#include "reporting/interval/interval_cycle.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/time/time_helpers.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_state.h"
#include "messages/central/wzu/wzu_hh_records.h"
#include "messages/central/wzu/wzu_msg.h"
#include "model/agent/agent.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_output.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "model/peripheral/services/peripheral_data_service.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "reporting/hist/disk_io.h"
#include "reporting/interval/agent_interval_tables.h"
#include "reporting/interval/interval_support.h"
#include "reporting/interval/interval_tables.h"
#include "reporting/interval/missing_data.h"
#include "reporting/interval/peripheral_interval.h"
#include "reporting/realtime/real_time_cycle.h"
#include "statistics/peripheral/peripheral_statistics.h"

QVO_SEAM_DEFINE(IntervalTimeReport)
QVO_SEAM_DEFINE(DelayedHalfHourQueue)

namespace {

constexpr uint32_t kTraceIntervalDecisions = 0x80;
constexpr uint32_t kTraceFlushes = 0x8;
// Times from GetCurrentTime count 100-nanosecond ticks, ten million to the second.
constexpr uint64_t kTicksPerSecond = 10'000'000ull;
constexpr uint64_t kTicksPerMinute = 60 * kTicksPerSecond;
// How far back, in minutes before the closed interval, SendIntervalRecords reaches when the
// peripheral requests its own data for the logger.
constexpr int32_t kSelfRecoveryMinutes = 120;

bool Traced(uint32_t bits) {
    return (LNQGetTraceMask() & bits) != 0;
}

QVOCtrlBlock* Block() {
    GlobalInformation* info = GetGlobalInformation();
    return info != nullptr ? info->PeekQVOCtrlBlock() : nullptr;
}

using interval_cycle::LocalOf;
using interval_support::Global;
using interval_support::PDRevision;

uint16_t PhysicalControllerID() {
    return static_cast<uint16_t>(GetQtfLinkEnvironment().Settings().PhysicalControllerID);
}

// Without global information the time is 0, and the active-time sums then add no running stretch,
// because they need now to be later than the stretch's start.
uint64_t Now() {
    GlobalInformation* info = GetGlobalInformation();
    return info != nullptr ? info->GetCurrentTime() : 0;
}

std::string Text(uint32_t dateTime) {
    return FormatDOSDateTime(dateTime);
}

bool ServiceActive(Peripheral& peripheral) {
    return GetPeripheralDataService().IsPDServiceActive(peripheral);
}

// The peripheral whose closed interval goes to the delayed queue now (none: messages go out at once).
Peripheral* g_Delaying = nullptr;

// Hands one interval message on to the central controller. Every message of the cycle passes here, so the
// delayed half hour's queue takes those of a closed interval while a delay holds them.
void HandOn(Peripheral& peripheral, int32_t type, std::vector<uint8_t> body) {
    // Peripherals are told apart by address, so a message of another peripheral still goes out at
    // once while this one's interval is being delayed.
    if (&peripheral == g_Delaying) {
        GetDelayedHalfHourQueue().Queue(peripheral, type, std::move(body));
        return;
    }
    GetPeripheralOutput().SendToKQAgent(static_cast<uint8_t>(type), 0, body);
}

// One table's messages of the closed interval: a full message is sent (while the PD service is active) and
// the builder starts again for the same table, mask and date-time; an empty message is never sent.
class IntervalMessage {
  public:
    // Start runs in the body because it needs the date-time, mask and minutes stored first. The
    // service state is fixed here for the life of the builder, so a change during the send does
    // not split a table.
    IntervalMessage(Peripheral& peripheral, const interval_tables::TableFacts& facts, uint8_t mask,
                    uint32_t dateTime, int32_t minutes, bool serviceActive)
        : m_Peripheral(peripheral),
          m_Facts(facts),
          m_Mask(mask),
          m_DateTime(dateTime),
          m_Minutes(minutes),
          m_ServiceActive(serviceActive) {
        Start();
    }
    // AddHHRecord answers 1 when it did not take the record. The message so far is then flushed
    // and the record tried once more in the fresh one. A record refused there too is dropped and
    // not counted, which keeps m_Records equal to what the buffer really holds.
    void Add(const uint8_t* record, size_t length) {
        const int size = static_cast<int>(length);
        if (m_Message.AddHHRecord(m_Facts.tableType, record, size) == 1) {
            Flush();
            if (m_Message.AddHHRecord(m_Facts.tableType, record, size) == 1) return;
        }
        ++m_Records;
    }
    // FlushWZUHHMsg: the message goes when it holds records and the service is active.
    void Flush() {
        if (Traced(kTraceFlushes))
            LNQTraceMessage("BEGIN FlushWZUHHMsg - (%d)%s", m_Facts.tableType, m_Facts.name);
        // With no records nothing is handed on, so calling Flush on a new or just flushed builder
        // does no harm.
        if (m_Records > 0) {
            GlobalObject* global = Global();
            if (global != nullptr && global->GetDisplayHalfHourMsg() != 0) {
                LNQTraceMessage(
                    "Peripheral::FlushWZUHHMsg - PDServiceActive(%c) %s - Table=%s \n\t  NumRec=%d MsgLen=%d "
                    "HHDateTime=%s(0x%x).",
                    m_ServiceActive ? 'Y' : 'N', m_ServiceActive ? "" : "Not sending to Logger", m_Facts.name,
                    m_Records, static_cast<int>(m_Message.GetMsgLength()), Text(m_DateTime).c_str(),
                    m_DateTime);
            }
            if (m_ServiceActive) {
                // The body is a copy cut to the message's used length, because Start below wipes
                // the buffer for the next message while this one may still wait in the delayed
                // queue.
                HandOn(m_Peripheral, kPDCtrlrTableUpdateHHInd,
                       std::vector<uint8_t>(m_Buffer, m_Buffer + m_Message.GetMsgLength()));
                ++m_Sent;
            }
        }
        if (Traced(kTraceFlushes)) {
            LNQTraceMessage("END\tFlushWZUHHMsg - %s NumRecs=%d MsgLen=%d HHDateTime=%s(0x%x)", m_Facts.name,
                            m_Records, static_cast<int>(m_Message.GetMsgLength()), Text(m_DateTime).c_str(),
                            m_DateTime);
        }
        // The restart also happens when the service is inactive, so those records are discarded
        // from the message rather than kept for a later flush.
        Start();
    }
    int32_t Sent() const { return m_Sent; }

  private:
    // Clears the buffer before InitCtrlrHHMsg receives it, so no bytes of the previous message can
    // remain behind shorter content. The record count has to restart with the buffer, since Flush
    // decides by it.
    void Start() {
        std::memset(m_Buffer, 0, sizeof m_Buffer);
        m_Message.InitCtrlrHHMsg(PDRevision(), PhysicalControllerID(), m_Mask,
                                 static_cast<uint16_t>(m_Peripheral.GetPeripheralID()), m_Facts.tableType,
                                 m_DateTime, m_Buffer, kWZUMsgBufferLength, m_Minutes);
        m_Records = 0;
    }

    Peripheral& m_Peripheral;
    // Held by reference: the table's facts must outlive the builder.
    const interval_tables::TableFacts& m_Facts;
    uint8_t m_Mask;
    uint32_t m_DateTime;
    int32_t m_Minutes;
    bool m_ServiceActive;
    // Records in the current message, back to 0 at each Start, while m_Sent counts whole messages
    // handed on since construction.
    int32_t m_Records = 0;
    int32_t m_Sent = 0;
    // One byte longer than the length given to m_Message; the clearing in Start covers that extra
    // byte as well.
    uint8_t m_Buffer[kWZUMsgBufferLength + 1] = {};
    WZUMsg m_Message;
};

// What SendIntervalRecords reads once for all its tables.
struct SendState {
    // Decides whether filled messages are handed on; the history files are written regardless of
    // it.
    bool serviceActive = false;
    bool loggerReady = false;      // R
    bool routerSkillData = false;  // S
    // While set, TableSend::Take drops each record before both the history file and the message.
    bool suspended = false;
    bool agentReporting = false;
    int32_t minutes = 30;
    // Half hour that begins, 0 to 47 for a valid time, whereas index below belongs to the interval
    // that closes.
    int32_t newHHIndex = 0;
    uint64_t baseIntervalTime = 0;
    int32_t index = 0;
    // Half hour of the beginning interval in local time; the date-times below stay in the router's
    // time.
    int32_t localHalfHour = 0;
    // Start of the closed interval. hhDateTime is the start of the half hour it lies in, so with
    // 15-minute intervals the two can differ.
    uint32_t intervalDateTime = 0;
    uint32_t hhDateTime = 0;
};

// The mask byte of a table's messages.
uint8_t MaskOf(int32_t tableType, const SendState& state) {
    // The agent tables carry the logger mask alone. Skill groups get the full mask only if the
    // router uses their data, and peripheral records fall back to the router mask until the logger
    // is ready.
    switch (tableType) {
        case interval_tables::kSkillGroupInterval:
            return state.routerSkillData ? kHHMaskAll : kHHMaskLogger;
        case interval_tables::kAgentSkillGroupInterval:
        case interval_tables::kAgentInterval:
            return kHHMaskLogger;
        case interval_tables::kPeripheralInterval:
            return state.loggerReady ? kHHMaskAll : kHHMaskRouter;
        default:
            return kHHMaskAll;
    }
}

// The PD service of a media routing domain: bit 0 of its peripheral statistics object.
bool DomainServiceActive(Peripheral& peripheral, int32_t mrDomainID) {
    // A domain without a statistics object counts as inactive.
    PeripheralPerform* perform = peripheral_statistics::PerformOf(peripheral, mrDomainID, false);
    return perform != nullptr && perform->IsPDServiceActive();
}

// What a table sees while it sends its closed interval: it asks this object about the interval and
// gives it the finished records. One object serves one table, and the caller must end it with
// Finish.
class TableSend : public IntervalTableSend {
  public:
    // A half-hour table is stamped with the half hour's start and the others with the interval's.
    // With 15-minute intervals, closing 10:15 to 10:30 gives 10:00 for the former and 10:15 for
    // the latter. m_DateTime must stay declared before m_Message, whose construction uses it.
    TableSend(Peripheral& peripheral, const interval_tables::TableFacts& facts, const SendState& state)
        : m_Peripheral(peripheral),
          m_Facts(facts),
          m_State(state),
          m_DateTime(facts.halfHourOnly ? state.hhDateTime : state.intervalDateTime),
          m_Message(peripheral, facts, MaskOf(facts.tableType, state), m_DateTime, state.minutes,
                    state.serviceActive) {}
    bool Suspended() const override { return m_State.suspended; }
    uint32_t DateTime() const override { return m_DateTime; }
    int32_t Minutes() const override { return m_State.minutes; }
    int32_t IntervalIndex() const override { return m_State.index; }
    int32_t LocalHalfHour() const override { return m_State.localHalfHour; }
    int32_t NewHalfHour() const override { return m_State.newHHIndex; }
    uint64_t BaseIntervalTime() const override { return m_State.baseIntervalTime; }
    bool AgentReporting() const override { return m_State.agentReporting; }
    // Tells whether a domain's record also belongs in the message. Peripheral records need just
    // the domain's active service; other tables need a ready logger as well, except that skill
    // groups also pass when the router uses their data.
    bool Reported(int32_t mrDomainID) const override {
        if (m_Facts.tableType == interval_tables::kPeripheralInterval)
            return DomainServiceActive(m_Peripheral, mrDomainID);
        const bool ready = m_Facts.tableType == interval_tables::kSkillGroupInterval
                               ? m_State.loggerReady || m_State.routerSkillData
                               : m_State.loggerReady;
        return ready && DomainServiceActive(m_Peripheral, mrDomainID);
    }
    // The history file gets the record whether or not it is reported, so that an unreported
    // interval can still be found there later.
    void Take(const uint8_t* record, size_t length, bool reported) override {
        if (m_State.suspended) return;
        DiskIO::Process().WriteData(m_Facts.histKind, m_Peripheral.GetPeripheralID(), record, length,
                                    m_State.intervalDateTime, m_DateTime);
        if (reported) m_Message.Add(record, length);
    }
    // Hands on the last, partly filled message. Destroying the object does not send it, so leaving
    // this call out would lose those records.
    void Finish() { m_Message.Flush(); }
    int32_t Sent() const { return m_Message.Sent(); }

  private:
    Peripheral& m_Peripheral;
    const interval_tables::TableFacts& m_Facts;
    // A reference to the caller's state, which must live as long as this object.
    const SendState& m_State;
    uint32_t m_DateTime;
    IntervalMessage m_Message;
};

// The saved records of one table: a new message whenever the saved date-time changes; peripheral records
// also go to the peripheral history file.
class PastSend : public IntervalPastSend {
  public:
    PastSend(Peripheral& peripheral, const interval_tables::TableFacts& facts, const SendState& state)
        : m_Peripheral(peripheral), m_Facts(facts), m_State(state) {}
    // The half hour now running, given to the table as the bound for its saved records.
    uint32_t Before() const override { return m_State.hhDateTime; }
    int32_t Minutes() const override { return m_State.minutes; }
    // Stricter than the live send in one way: without the PD service nothing is reported, not even
    // peripheral records, which otherwise always are.
    bool Reported(int32_t mrDomainID) const override {
        if (!m_State.serviceActive) return false;
        if (m_Facts.tableType == interval_tables::kPeripheralInterval) return true;
        if (m_Facts.tableType == interval_tables::kSkillGroupInterval)
            return m_State.loggerReady || m_State.routerSkillData;
        if (m_Facts.agentReporting) return m_State.loggerReady;
        // A negative domain ID stands for no particular domain to check, so such a record is
        // reported on the peripheral's active service alone.
        return DomainServiceActive(m_Peripheral, mrDomainID) || mrDomainID < 0;
    }
    // Peripheral records are written to history and noted for the completion message before the
    // reported check, so both happen for unreported ones too.
    void Take(uint32_t dateTime, const uint8_t* record, size_t length, bool reported) override {
        if (m_Facts.tableType == interval_tables::kPeripheralInterval) {
            DiskIO::Process().WriteData(m_Facts.histKind, m_Peripheral.GetPeripheralID(), record, length,
                                        dateTime, dateTime);
            // Keeps the date-time of the record taken last, which is the latest one only if the
            // table delivers in time order.
            m_LastDateTime = dateTime;
            m_PeripheralSent = true;
            GlobalObject* global = Global();
            if (global != nullptr && global->GetTraceMissingData() != 0) {
                LNQTraceMessage("SendPastRecords - PID %d record date %s, m_HHDateTime %s",
                                m_Peripheral.GetPeripheralID(), Text(dateTime).c_str(),
                                Text(Before()).c_str());
            }
        }
        if (!reported) return;
        // A message carries a single date-time in its header, so a new one forces a new message.
        // Records for 09:00, 09:00 and 09:30 make two messages. The old one is flushed first,
        // since replacing the pointer destroys it together with its records.
        if (m_Message == nullptr || dateTime != m_DateTime) {
            if (m_Message != nullptr) m_Message->Flush();
            m_DateTime = dateTime;
            m_Message =
                std::make_unique<IntervalMessage>(m_Peripheral, m_Facts, MaskOf(m_Facts.tableType, m_State),
                                                  dateTime, m_State.minutes, m_State.serviceActive);
        }
        m_Message->Add(record, length);
    }
    void Finish() {
        if (m_Message != nullptr) m_Message->Flush();
    }
    bool PeripheralSent() const { return m_PeripheralSent; }
    uint32_t LastDateTime() const { return m_LastDateTime; }

  private:
    Peripheral& m_Peripheral;
    const interval_tables::TableFacts& m_Facts;
    const SendState& m_State;
    // Null until the first reported record arrives, as the date-time for its header is not known
    // earlier.
    std::unique_ptr<IntervalMessage> m_Message;
    uint32_t m_DateTime = 0;
    uint32_t m_LastDateTime = 0;
    bool m_PeripheralSent = false;
};

}  // namespace

namespace interval_cycle {

// The zone delta is the minutes to take away from UTC: with a delta of 300, 15:00 becomes 10:00.
// The marker for no interval is returned untouched, because date arithmetic on it would yield an
// ordinary-looking time.
uint32_t LocalOf(uint32_t utcDateTime) {
    GlobalInformation* info = GetGlobalInformation();
    const int32_t delta = info != nullptr ? info->GetZoneDelta() : 0;
    if (delta == 0 || utcDateTime == kNoIntervalDateTime) return utcDateTime;
    return AddMinutesToPackedTime(utcDateTime, static_cast<int16_t>(-delta));
}

// Reads hour and minute from the packed DOS date-time, bits 11 to 15 and 5 to 10. At 10:45 the
// index is 10 * 4 + 3 = 43 for 15 minutes and 10 * 2 + 1 = 21 for 30. A length other than 15
// counts as 30.
int32_t IntervalIndex(uint32_t dateTime, int32_t minutes) {
    const int32_t hour = static_cast<int32_t>((dateTime >> 11) & 0x1F);
    const int32_t minute = static_cast<int32_t>((dateTime >> 5) & 0x3F);
    return minutes == 15 ? hour * 4 + minute / 15 : hour * 2 + minute / 30;
}

int32_t HalfHourIndex(uint32_t dateTime) {
    return IntervalIndex(dateTime, 30);
}

// Rounds down to the interval's start. The mask keeps date and hour and clears minutes and
// seconds, then the rounded minute is put back: 10:47:20 becomes 10:45:00 for 15 minutes and
// 10:30:00 for 30.
uint32_t IntervalDateTime(uint32_t dateTime, int32_t minutes) {
    const uint32_t length = minutes == 15 ? 15u : 30u;
    const uint32_t minute = (dateTime >> 5) & 0x3F;
    return (dateTime & ~0x7FFu) | ((minute / length * length) << 5);
}

// Thirty minutes is the fallback for a missing control block and for a configured value other than
// 15.
int32_t ConfiguredIntervalMinutes() {
    QVOCtrlBlock* block = Block();
    return block != nullptr && block->GetHistoricalReportingInterval() == 15 ? 15 : 30;
}

// Adds the stretch still running to the seconds collected earlier in the interval. That stretch
// counts from the later of the state's start and the interval's start, so time from before the
// interval is left out. With 600 seconds collected and the QTF active for the last 300, a
// 30-minute interval gives 900, below its cap of 1800.
int32_t ActivePeripheralSeconds(Peripheral& peripheral, int32_t minutes, uint64_t now) {
    PeripheralInterval& interval = PeripheralInterval::Of(peripheral);
    const int64_t cap = static_cast<int64_t>(minutes) * 60;
    int64_t seconds = peripheral.GetActivePeripheralTimeHalf();
    if (peripheral.IsQTFActive()) {
        const uint64_t since = std::max(peripheral.GetStateInitTime(), interval.m_BaseIntervalCurrentTime);
        if (now > since) seconds += static_cast<int64_t>((now - since) / kTicksPerSecond);
    }
    return static_cast<int32_t>(std::clamp<int64_t>(seconds, 0, cap));
}

// The routing-client seconds of the interval: since the later of the service's activation and the
// interval's start, plus the earlier stretches, capped.
static int32_t ActiveRoutingClientSeconds(Peripheral& peripheral, int32_t minutes, uint64_t now) {
    PeripheralInterval& interval = PeripheralInterval::Of(peripheral);
    RCServiceState& rc = peripheral.RCState();
    const int64_t cap = static_cast<int64_t>(minutes) * 60;
    int64_t seconds = rc.m_ActiveRoutingClientTimeHalf;
    if ((rc.m_RCServiceStatus & kRCActive) != 0 && rc.m_RCServiceActivatedTime > 0) {
        // The activation time is in milliseconds; times 10,000 it becomes 100-nanosecond ticks and
        // can be compared with the interval's start.
        const uint64_t activated = static_cast<uint64_t>(rc.m_RCServiceActivatedTime) * 10'000ull;
        const uint64_t since = std::max(activated, interval.m_BaseIntervalCurrentTime);
        if (now > since) seconds += static_cast<int64_t>((now - since) / kTicksPerSecond);
    }
    return static_cast<int32_t>(std::clamp<int64_t>(seconds, 0, cap));
}

// Call this for each router time; a repeat within the same interval restamps the statistics
// objects but closes nothing. All values here are computed with the length the running interval
// has, not the configured one, since it is the running interval that may have to close.
void ProcessRouterTimeChangeInd(Peripheral& peripheral, uint32_t routerTime) {
    PeripheralInterval& interval = PeripheralInterval::Of(peripheral);
    const int32_t length = interval.m_CurHistIntervalTime == 15 ? 15 : 30;
    const int32_t configured = ConfiguredIntervalMinutes();
    const int32_t index = IntervalIndex(routerTime, length);
    const uint32_t intervalDateTime = IntervalDateTime(routerTime, length);
    const int32_t hhIndex = HalfHourIndex(routerTime);
    const uint32_t hhDateTime = IntervalDateTime(routerTime, 30);
    if (Traced(kTraceIntervalDecisions)) {
        LNQTraceMessage(
            "Peripheral::ProcessRouterTimeChangeInd: Interval DateTime = %s (0x%x), current interval time %d "
            "minutes",
            Text(intervalDateTime).c_str(), intervalDateTime, length);
    }
    bool deferred = false;
    // Both copies of the length must change together, the cycle's own and the one stored for the
    // missing-data thread.
    auto change = [&](int32_t from, int32_t to) {
        interval.m_CurHistIntervalTime = to;
        interval.m_ThreadIntervalMinutes.store(to);
        if (Traced(kTraceIntervalDecisions)) {
            LNQTraceMessage(
                "Peripheral::UpdatePeripheralPerform: Interval DateTime = %s (0x%x), changing current "
                "interval "
                "time from %d to %d minutes",
                Text(intervalDateTime).c_str(), intervalDateTime, from, to);
        }
    };
    // A new length takes hold only at a half-hour boundary, where both lengths have an interval
    // start. Inside a half hour a configured change from 30 to 15 is left for a later router time.
    if (hhIndex != interval.m_CurHHBucket && configured != interval.m_CurHistIntervalTime) {
        if (interval.m_CurHHBucket == PeripheralInterval::kNone) {
            // There is no interval to close yet, so the length can change now. Index and date-time
            // above were computed with the old length, hence the second pass, which finds the
            // lengths equal and does not return here.
            change(length, configured);
            // The first time change positions the peripheral in the configured length at once.
            ProcessRouterTimeChangeInd(peripheral, routerTime);
            return;
        }
        // The running interval must first close with its old length; the change follows at the end
        // of the function.
        deferred = true;
    }
    PeripheralPerform* voice =
        peripheral_statistics::PerformOf(peripheral, PeripheralPerform::kVoiceMRD, false);
    // The global object is asked for only when the peripheral has a statistics manager.
    PeripheralPerform* global = peripheral_statistics::FindManager(peripheral) != nullptr
                                    ? &peripheral_statistics::GlobalOf(peripheral)
                                    : nullptr;
    for (PeripheralPerform* perform : {global, voice}) {
        if (perform == nullptr) continue;
        perform->SetAbsHalfHour(index);
        perform->SetDateTime(static_cast<int32_t>(intervalDateTime));
    }
    // Without a voice statistics object the interval does not advance here.
    if (voice != nullptr) {
        if (Traced(kTraceIntervalDecisions)) {
            LNQTraceMessage(
                "Peripheral::ProcessRouterTimeChangeInd: Router Interval %d, QVO Current Interval %d", index,
                interval.m_CurIntervalBucket);
        }
        if (index != interval.m_CurIntervalBucket) {
            // The real-time deltas go out while the closing interval is still current, before
            // AdvanceInterval closes its values.
            SendPeripheralRTDeltas(peripheral, false);
            AdvanceInterval(peripheral, intervalDateTime, hhDateTime, index, hhIndex, true);
        }
    }
    // Has to come after the advance, because AdvanceInterval and SendIntervalRecords read the
    // length of the closing interval from the field changed here.
    if (deferred) change(length, configured);
}

// The parameters describe the interval that begins, the fields of PeripheralInterval the one that
// closes. Pass send as false to close without reporting; a first positioning turns it off by
// itself.
void AdvanceInterval(Peripheral& peripheral, uint32_t intervalDateTime, uint32_t hhDateTime, int32_t index,
                     int32_t hhIndex, bool send) {
    PeripheralInterval& interval = PeripheralInterval::Of(peripheral);
    const uint64_t now = Now();
    // The next interval normally counts from the present moment, not from its nominal start.
    uint64_t base = now;
    const int32_t length = interval.m_CurHistIntervalTime == 15 ? 15 : 30;
    const uint32_t local = LocalOf(intervalDateTime);
    const int32_t localIndex = IntervalIndex(local, length);
    const int32_t localHHIndex = HalfHourIndex(local);
    interval.m_PeriphHalfHour = localHHIndex;

    // A day has at most 96 quarter hours, 0 to 95, and an hour field of 24 would already give 96.
    // Such a time is reported and, if configured, takes the peripheral to QTF_NULL. The return
    // comes before any table closes, so the running interval goes on.
    if (index > 95 || index < 0) {
        const std::string text = Text(intervalDateTime);
        LNQ::ReportEventI3S2(kEventInvalidIntervalIndex, 0, 0, peripheral.GetPeripheralID(), index,
                             interval.m_CurIntervalBucket, text.c_str(), text.c_str());
        QVOCtrlBlock* block = Block();
        if (block != nullptr && block->GetDeactivateQTFForInvalidHalfHour() != 0)
            peripheral.SetState(QTF_NULL);
        return;
    }
    // First positioning: the fields take the new interval before the close below reads them. The
    // base time becomes the nominal start, so a peripheral positioned at 10:10 counts from 10:00,
    // or from now if the conversion fails. There is no earlier interval to send.
    if (interval.m_CurIntervalBucket == PeripheralInterval::kNone) {
        interval.m_IntervalDateTime = static_cast<int32_t>(intervalDateTime);
        interval.m_CurIntervalBucket = index;
        platform::CalendarTime start = platform::UnpackDosDateTime(intervalDateTime);
        uint64_t startTime = 0;
        if (platform::CalendarToFileTime(start, &startTime)) base = startTime;
        send = false;
    }
    // Filling in the current half hour makes the comparison below find no change, so the half-hour
    // tables do not close on a first positioning.
    if (interval.m_CurHHBucket == PeripheralInterval::kNone) {
        interval.m_HHDateTime = static_cast<int32_t>(hhDateTime);
        interval.m_CurHHBucket = hhIndex;
    }
    // Must be decided before m_CurHHBucket is overwritten near the end.
    const bool halfHourChange = hhIndex != interval.m_CurHHBucket;

    // Indexes in this structure belong to the interval that begins, while its date-times, base
    // time and length belong to the one that closes.
    IntervalClose close;
    close.intervalIndex = index;
    close.localIntervalIndex = localIndex;
    close.intervalDateTime = static_cast<uint32_t>(interval.m_IntervalDateTime);
    close.minutes = length;
    close.hhIndex = hhIndex;
    close.localHHIndex = localHHIndex;
    close.hhDateTime = static_cast<uint32_t>(interval.m_HHDateTime);
    close.baseIntervalTime = interval.m_BaseIntervalCurrentTime;
    close.now = now;

    // The agents' interval values of the closing interval, before the skill groups close.
    RollUpAgentIntervalStateTimes(peripheral, close.intervalDateTime, length, 1);
    // The active times of the closing interval go to the peripheral statistics before they close.
    PeripheralPerform::m_ActivePeripheralTimeToHalf = ActivePeripheralSeconds(peripheral, length, now);
    // These are class-wide values, so they describe just the peripheral closing at the moment and
    // must be set again before each peripheral's tables close.
    PeripheralPerform::m_RCServiceActivatedTime = ActiveRoutingClientSeconds(peripheral, length, now);
    // Cleared only after the sums above were taken. A stretch still running is not lost: the next
    // interval counts it from its own base time.
    peripheral.SetActivePeripheralTimeHalf(0);
    peripheral.RCState().m_ActiveRoutingClientTimeHalf = 0;

    const std::vector<IntervalTables::Entry>& tables = GetIntervalTables().Entries();
    // Interval tables close each time, and before the half-hour tables. From 10:00 to 10:15 the
    // index goes from 40 to 41 but the half hour stays 20, so the half-hour tables wait; at 10:30
    // it becomes 21 and they close too.
    for (const IntervalTables::Entry& entry : tables)
        if (!entry.facts->halfHourOnly) entry.table->Close(peripheral, close);
    if (halfHourChange) {
        for (const IntervalTables::Entry& entry : tables)
            if (entry.facts->halfHourOnly) entry.table->Close(peripheral, close);
    }
    if (send) {
        // Sends with the old interval index and the new half hour. It must run before the fields
        // move on, since it compares the new time with m_CurHHBucket to find a half-hour change.
        SendIntervalRecords(peripheral, close.intervalDateTime, close.hhDateTime,
                            interval.m_CurIntervalBucket, hhIndex, intervalDateTime);
    }
    // Runs for all tables, including half-hour tables that did not close and passes that sent
    // nothing.
    for (const IntervalTables::Entry& entry : tables) entry.table->AfterSend(peripheral);
    // The local day begins: every agent lets go of the skill groups no longer configured for it and its
    // memberships begin the day.
    const bool midnight = localIndex == 0;
    if (midnight) {
        for (Agent* agent : PeripheralAgents::Of(peripheral).ListAgents())
            agent->RemoveUnconfiguredSkillGroups();
    }

    // Moves on only with the half hour: going from 10:00 to 10:15 leaves it at 10:00, which is the
    // stamp the half-hour tables need at 10:30.
    if (halfHourChange) interval.m_HHDateTime = static_cast<int32_t>(intervalDateTime);
    interval.m_CurIntervalBucket = index;
    // From here on active time counts from the new base, which keeps a running stretch from being
    // counted in two intervals.
    interval.m_BaseIntervalCurrentTime = base;
    interval.m_IntervalDateTime = static_cast<int32_t>(intervalDateTime);
    interval.m_CurHHBucket = hhIndex;
    const std::string text = Text(intervalDateTime);
    LNQ::ReportEventI2S1(kEventIntervalAdvanced, 0, 0, interval.m_CurIntervalBucket,
                         peripheral.GetPeripheralID(), text.c_str());

    GlobalInformation* info = GetGlobalInformation();
    const int32_t zoneMinutes = info != nullptr ? info->GetZoneDelta() : 0;
    // The time report is published for unsent intervals too, and carries the local interval index
    // rather than the router's.
    GetIntervalTimeReport().PublishTimeReportEvent(now, zoneMinutes, peripheral.GetPeripheralID(), localIndex,
                                                   midnight);
    platform::CalendarTime utc{};
    // If the conversion fails, the trace shows zeros instead of partly filled fields.
    if (!platform::FileTimeToCalendar(now, &utc)) utc = platform::CalendarTime{};
    LNQTraceMessage(
        "SendKqIntervalQEXMessage: Sending KqTime UTC (%02d/%02d/%04d %02d:%02d:%02d.%03d) tzDeltaInMin "
        "(%ld) Interval (%ld) Midnight rollover (%d)",
        utc.month, utc.day, utc.year, utc.hour, utc.minute, utc.second, utc.millisecond,
        static_cast<long>(zoneMinutes), static_cast<long>(localIndex), midnight ? 1 : 0);
}

// Closes the running interval without sending and starts it again at the present moment, by
// advancing from the interval to itself. As the half hour does not change, the half-hour tables
// stay open. A peripheral not yet positioned is left alone.
void ReinitializeInterval(Peripheral& peripheral) {
    PeripheralInterval* interval = PeripheralInterval::Find(peripheral);
    if (interval == nullptr || interval->m_CurIntervalBucket == PeripheralInterval::kNone ||
        interval->m_CurHHBucket == PeripheralInterval::kNone)
        return;
    AdvanceInterval(peripheral, static_cast<uint32_t>(interval->m_IntervalDateTime),
                    static_cast<uint32_t>(interval->m_HHDateTime), interval->m_CurIntervalBucket,
                    interval->m_CurHHBucket, false);
}

// Expects tables already closed but PeripheralInterval not yet moved on. The first three position
// parameters name the closed interval, the last two the one that begins.
void SendIntervalRecords(Peripheral& peripheral, uint32_t intervalDateTime, uint32_t hhDateTime,
                         int32_t index, int32_t newHHIndex, uint32_t newIntervalDateTime) {
    PeripheralInterval& interval = PeripheralInterval::Of(peripheral);
    QVOCtrlBlock* block = Block();
    SendState state;
    // Read once, so that all tables and the completion message act on the same service state.
    state.serviceActive = ServiceActive(peripheral);
    interval.m_ServiceActive.store(state.serviceActive);
    state.loggerReady = interval.m_LoggerReadyToReceive != 0;
    state.routerSkillData = block != nullptr && block->GetRouterUsesSkillGroupData() != 0;
    state.minutes = interval.m_CurHistIntervalTime == 15 ? 15 : 30;
    state.index = index;
    state.localHalfHour = HalfHourIndex(LocalOf(newIntervalDateTime));
    state.newHHIndex = newHHIndex;
    state.baseIntervalTime = interval.m_BaseIntervalCurrentTime;
    state.agentReporting = peripheral.GetAgentReporting() != 0;
    state.intervalDateTime = intervalDateTime;
    state.hhDateTime = hhDateTime;
    // A request whose thread could not start is tried again at each boundary.
    if (state.serviceActive) missing_data::RetryQueuedRequest(peripheral);
    state.suspended = missing_data::RecordsSuspended(peripheral);
    if (Traced(kTraceIntervalDecisions)) {
        LNQTraceMessage(
            state.suspended
                ? "SendIntervalRecords: Suspended Interval bucket %d for WZUDateTime 0x%x on Peripheral %d."
                : "SendIntervalRecords: Sending Interval bucket %d for WZUDateTime 0x%x on Peripheral %d.",
            index, intervalDateTime, peripheral.GetPeripheralID());
    }
    // The field still holds the closing half hour, so a difference means that the half-hour tables
    // have closed and have records to send.
    const bool halfHourChange = HalfHourIndex(newIntervalDateTime) != interval.m_CurHHBucket;
    const int32_t delay = GetDelayedHalfHourQueue().DelaySeconds();
    // From here until it is reset below, this peripheral's messages go to the delayed queue, the
    // completion message included.
    if (delay > 0) g_Delaying = &peripheral;
    // The agent tables run without agent reporting too: their objects close the interval, building no
    // record.
    for (const IntervalTables::Entry& entry : GetIntervalTables().Entries()) {
        if (entry.facts->halfHourOnly && !halfHourChange) continue;
        TableSend send(peripheral, *entry.facts, state);
        // The history lock covers the table's whole Send, keeping its records together. The
        // remaining partial message is handed on after the lock is released.
        DiskIO::Process().Lock();
        entry.table->Send(peripheral, send);
        DiskIO::Process().Unlock();
        send.Finish();
    }
    // Without the PD service or with the logger not ready the peripheral asks itself for the last two hours,
    // which the missing-data thread sends once the logger can take them. It asks once this interval's
    // records are queued for their history files, so that the thread, which waits for the queued records to
    // be written, finds them.
    // (Not while the thread serves a logger request: that one resumes the logger when it ends.)
    const PeripheralMissingRequest running = interval.Request(PeripheralInterval::kCurrent);
    // A logger request already waiting or running makes an own request needless, so the peripheral
    // asks only if neither exists.
    if ((!state.serviceActive || !state.loggerReady) &&
        interval.Request(PeripheralInterval::kQueuedLogger).Empty() &&
        !(!running.Empty() && running.IsLogger())) {
        // The range starts two hours before the closed interval: for 10:00 it reaches back to
        // 08:00.
        missing_data::RequestOwnDataForLogger(peripheral,
                                              AddMinutesToPackedTime(intervalDateTime, -kSelfRecoveryMinutes),
                                              "Peripheral::SendIntervalRecords");
    }
    // Completion follows the last table's message and tells the receiver that the interval is
    // whole. It is therefore held back while records are suspended, the service is inactive or a
    // router request is still pending.
    if (state.serviceActive && !state.suspended && !missing_data::RouterRequestPending(peripheral)) {
        interval.m_LastRouterHHRecordSent = static_cast<int32_t>(intervalDateTime);
        SendCompletion(peripheral, intervalDateTime);
    }
    // Without this reset, later messages of the peripheral would keep going into the queue. The
    // interval is then marked as queued, once its tables and completion are all in.
    g_Delaying = nullptr;
    if (delay > 0) GetDelayedHalfHourQueue().IntervalQueued(peripheral, intervalDateTime, index, delay);
}

// Eight bytes: the peripheral ID in the first two, two left zero, and the interval's date-time
// from offset 4. It goes through HandOn so that a delayed interval keeps its completion behind its
// records.
void SendCompletion(Peripheral& peripheral, uint32_t intervalDateTime) {
    std::vector<uint8_t> body(8, 0);
    platform::StoreU16(body.data(), static_cast<uint16_t>(peripheral.GetPeripheralID()));
    platform::StoreU32(body.data() + 4, intervalDateTime);
    HandOn(peripheral, kPDHHTableUpdateCompleteInd, std::move(body));
}

// Answers directly through the peripheral output and not through HandOn, so a half-hour delay does
// not hold it back. The body has the sequence at offset 0, the ID at 4, the minutes at 6 and the
// date-time at 8.
void SendFlushTCDCompleteInd(Peripheral& peripheral, uint32_t sequence, int32_t routerHHIndex,
                             uint32_t intervalDateTime) {
    PeripheralInterval& interval = PeripheralInterval::Of(peripheral);
    // In the current half hour the running length applies. For another half hour the configured
    // length is given, since a changed length takes hold at the boundary.
    const int32_t minutes = routerHHIndex == interval.m_CurHHBucket ? interval.m_CurHistIntervalTime
                                                                    : ConfiguredIntervalMinutes();
    if (Traced(kTraceIntervalDecisions)) {
        LNQTraceMessage(
            "Peripheral::SendFlushTCDCompleteInd: Peripheral ID %d, Sequence Number %d, "
            "IntervalDateTime = %s",
            peripheral.GetPeripheralID(), static_cast<int32_t>(sequence), Text(intervalDateTime).c_str());
    }
    std::vector<uint8_t> body(12, 0);
    platform::StoreU32(body.data(), sequence);
    platform::StoreU16(body.data() + 4, static_cast<uint16_t>(peripheral.GetPeripheralID()));
    platform::StoreU16(body.data() + 6, static_cast<uint16_t>(minutes));
    platform::StoreU32(body.data() + 8, intervalDateTime);
    GetPeripheralOutput().SendToKQAgent(static_cast<uint8_t>(kPDFlushTCDCompleteInd), 0, body);
}

// Forgets what logger and router have received, but leaves the interval position alone. With the
// logger marked not ready, the next boundary may start an own-data request. Requests still queued
// survive unless clearQueued is set.
void ResetIntervalState(Peripheral& peripheral, bool clearQueued) {
    PeripheralInterval& interval = PeripheralInterval::Of(peripheral);
    interval.m_LoggerReadyToReceive = 0;
    interval.m_LastRouterHHRecordSent = PeripheralInterval::kNone;
    interval.m_LastRouterIntervalRecordSent = PeripheralInterval::kNone;
    interval.ClearRequest(PeripheralInterval::kCurrent);
    if (clearQueued) {
        interval.ClearRequest(PeripheralInterval::kQueuedRestore);
        interval.ClearRequest(PeripheralInterval::kQueuedRouter);
        interval.ClearRequest(PeripheralInterval::kQueuedLogger);
    }
}

void InactiveTimeout(Peripheral& peripheral) {
    // qvo-tdm keeps every MRD's interval of a media-routing peripheral and stops its real-time reporting
    // whatever the application paths do.
    constexpr int32_t kClientTypeMR = 47;
    const bool tdmMR =
        !GetQtfLinkEnvironment().Settings().TVLFlavour && peripheral.GetClientType() == kClientTypeMR;
    // The unfinished interval is saved to temporary files and recovered from them first, while the
    // data objects and the interval position are still there; the steps below reset both.
    WriteInactiveTempData(peripheral, tdmMR);
    missing_data::RecoverTempFiles(peripheral, false);
    peripheral.ResetPeripheralDataObjects(0);
    if (tdmMR || !GetPeripheralDataService().HasActiveApplicationPath())
        real_time_cycle::DeActivateRTCallBacks(peripheral);
    PeripheralInterval& interval = PeripheralInterval::Of(peripheral);
    // With the position gone, the next router time takes the first-positioning path: it adopts the
    // configured length at once and sends nothing for the idle time.
    interval.m_HHDateTime = PeripheralInterval::kNone;
    interval.m_CurHHBucket = PeripheralInterval::kNone;
    interval.m_CurIntervalBucket = PeripheralInterval::kNone;
    interval.m_CurHistIntervalTime = PeripheralInterval::kNone;
    interval.m_IntervalDateTime = PeripheralInterval::kNone;
}

}  // namespace interval_cycle

namespace missing_data {

// Packs each table's daily records into messages, one date-time per message, and sends them with
// the router mask straight to the output, past the delayed queue.
void SendMissingDailyData(Peripheral& peripheral) {
    const int32_t id = peripheral.GetPeripheralID();
    LNQTraceMessage("SendMissingDailyData called for Peripheral %d", id);
    PeripheralInterval& interval = PeripheralInterval::Of(peripheral);
    const int32_t minutes = interval.m_CurHistIntervalTime == 15 ? 15 : 30;
    const bool serviceActive = ServiceActive(peripheral);
    for (const IntervalTables::Entry& entry : GetIntervalTables().Entries()) {
        uint8_t buffer[kWZUMsgBufferLength + 1] = {};
        WZUMsg message;
        int32_t records = 0;
        uint32_t dateTime = 0;
        // Opens an empty message for one date-time; the lambdas share buffer, count and date-time,
        // so these must change together.
        auto start = [&](uint32_t at) {
            std::memset(buffer, 0, sizeof buffer);
            message.InitCtrlrDailyMsg(PDRevision(), PhysicalControllerID(), kHHMaskRouter,
                                      static_cast<uint16_t>(id), entry.facts->tableType, at, buffer,
                                      kWZUMsgBufferLength, minutes);
            dateTime = at;
            records = 0;
        };
        // FlushWZUDailyMsg: a message holding records goes to the central controller while the PD service
        // is active.
        auto flush = [&] {
            if (records == 0) return;
            if (interval_support::TraceMissingData()) {
                LNQTraceMessage(
                    "Peripheral::FlushWZUDailyMsg - Table=%s \n\t NumRec=%d MsgLen=%d HHDateTime=%s(0x%x).",
                    entry.facts->name, records, static_cast<int>(message.GetMsgLength()),
                    Text(dateTime).c_str(), dateTime);
            }
            if (serviceActive) {
                GetPeripheralOutput().SendToKQAgent(
                    static_cast<uint8_t>(kPDCtrlrTableUpdateDailyInd), 0,
                    std::vector<uint8_t>(buffer, buffer + message.GetMsgLength()));
            }
            // Continues with the same date-time, which suits a full message. When the date-time
            // itself changes, the caller starts again with the new one.
            start(dateTime);
        };
        // Tells an unopened message from an open one, since a date-time of 0 alone could not.
        bool open = false;
        entry.table->Daily(peripheral, [&](const uint8_t* record, size_t length, uint32_t at) {
            if (!open || at != dateTime) {
                if (open) flush();
                start(at);
                open = true;
            }
            const int size = static_cast<int>(length);
            // A result of 1 means the record was not taken: flush, then one more try in the empty
            // message, after which the record is skipped.
            if (message.AddHHRecord(entry.facts->tableType, record, size) == 1) {
                flush();
                if (message.AddHHRecord(entry.facts->tableType, record, size) == 1) return;
            }
            ++records;
        });
        // The last message of the table is still unsent here, because no further record came to
        // push it out.
        if (open) flush();
    }
}

// Resends saved records from before the current half hour. The state fields not filled here keep
// their defaults, as PastSend does not read them.
void SendPastRecords(Peripheral& peripheral) {
    PeripheralInterval& interval = PeripheralInterval::Of(peripheral);
    QVOCtrlBlock* block = Block();
    SendState state;
    state.serviceActive = ServiceActive(peripheral);
    state.loggerReady = interval.m_LoggerReadyToReceive != 0;
    state.routerSkillData = block != nullptr && block->GetRouterUsesSkillGroupData() != 0;
    state.minutes = interval.m_CurHistIntervalTime == 15 ? 15 : 30;
    state.hhDateTime = static_cast<uint32_t>(interval.m_HHDateTime);
    if (Traced(kTraceIntervalDecisions)) {
        LNQTraceMessage("SendPastRecords: Sending HH data for Peripheral %d, Reporting Interval %d.",
                        peripheral.GetPeripheralID(), state.minutes);
    }
    const bool agentReporting = peripheral.GetAgentReporting() != 0;
    bool peripheralSent = false;
    uint32_t last = 0;
    for (const IntervalTables::Entry& entry : GetIntervalTables().Entries()) {
        // Agent tables are skipped without agent reporting. The live send must run them even then,
        // because there the call also closes their interval.
        if (entry.facts->agentReporting && !agentReporting) continue;
        PastSend send(peripheral, *entry.facts, state);
        DiskIO::Process().Lock();
        entry.table->SendPast(peripheral, send);
        DiskIO::Process().Unlock();
        send.Finish();
        // Only the peripheral table sets this, so the completion below names the last peripheral
        // record's date-time whatever the other tables sent.
        if (send.PeripheralSent()) {
            peripheralSent = true;
            last = send.LastDateTime();
        }
    }
    // One completion covers the whole resend. Without peripheral records there is no date-time to
    // complete, and a pending router request holds it back here as well.
    if (state.serviceActive && peripheralSent && !RouterRequestPending(peripheral)) {
        interval.m_LastRouterHHRecordSent = static_cast<int32_t>(last);
        interval_cycle::SendCompletion(peripheral, last);
    }
}

}  // namespace missing_data
