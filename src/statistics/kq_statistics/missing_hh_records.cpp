/*
 * Serves one request for half-hour records out of the KQ-wide history files or, for a restore, out
 * of a temp snapshot. RunMissingHHRecords creates a Run, whose Serve first sends the daily records
 * a router asked for, then reads the wanted kinds one half hour at a time until it reaches the
 * present, and finally posts the thread-end message. SelfMessage packs the half-hour records for
 * SendToSelf, DailyMessages the daily ones for SendToCentral. The service flag is checked again
 * before each record read from a file is used, so a run can wind down early and still report its
 * end.
 */
#include "statistics/kq_statistics/missing_hh_records.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "messages/central/wzu/wzu_hh_records.h"
#include "messages/central/wzu/wzu_msg.h"
#include "messages/peripheral/texts/date_time_text.h"
#include "platform/byte_order.h"
#include "platform/message_table.h"
#include "statistics/kq_statistics/kqwide_statistics.h"

namespace {

using kqwide_statistics::kAllPeripherals;
using kqwide_statistics::kIntervalMinutes;

const platform::MessageText kMissingHHEventTexts[] = {
    {kEventUnknownHistKind, "KQ history file kind %1 is not known: nothing is sent for it."},
};

void AddEventTexts() {
    // The texts are added on first need; call_once keeps a second run, even on another thread,
    // from adding them twice.
    static std::once_flag once;
    std::call_once(once, [] {
        platform::BuiltInMessageTable().Add(kMissingHHEventTexts,
                                            sizeof kMissingHHEventTexts / sizeof kMissingHHEventTexts[0]);
    });
}

// The table number written to the message and the exact size a record of the kind must have.
struct KindInfo {
    int32_t table;
    size_t recordSize;
};

// Returns false and leaves info untouched for an unknown kind.
bool InfoOf(int32_t kind, KindInfo* info) {
    switch (kind) {
        case kHistKindRoute:
            *info = {7, 118};
            return true;
        case kHistKindNetworkTrunkGroup:
            *info = {14, 40};
            return true;
        case kHistKindPhysicalController:
            *info = {18, 16};
            return true;
        default:
            return false;
    }
}

// One run's message being built: a CTRLR_TABLE_UPDATE_HH_IND body for the synchronized input.
class SelfMessage {
  public:
    SelfMessage(const MissingHHJob& job, int32_t table, MissingHHSink& sink, MissingHHResult& result)
        : m_Job(job), m_Table(table), m_Sink(sink), m_Result(result) {}
    // Discards whatever is pending without sending it, so Send must come first when records are to
    // be kept.
    void Start(uint32_t dateTime) {
        std::fill(std::begin(m_Buffer), std::end(m_Buffer), uint8_t{0});
        m_Message.InitCtrlrHHMsg(kWZUPDRevision, static_cast<uint16_t>(m_Job.physicalControllerID),
                                 m_Job.request.flags, kAllPeripherals, m_Table, dateTime, m_Buffer,
                                 kWZUMsgBufferLength, kIntervalMinutes);
        m_DateTime = dateTime;
        m_Records = 0;
    }
    // 0 appended; else the message's status.
    int Add(const std::vector<uint8_t>& record) {
        const int status = m_Message.AddHHRecord(m_Table, record.data(), static_cast<int>(record.size()));
        if (status == 0) ++m_Records;
        return status;
    }
    void Send() {
        if (m_Records > 0) {
            m_Sink.SendToSelf(kMissingDataSelfType, m_Buffer, m_Message.GetMsgLength());
            ++m_Result.messages;
            m_Result.records += m_Records;
        }
        // Restarts under the same date-time, so a half hour too large for one message continues in
        // the next.
        Start(m_DateTime);
    }
    int32_t Records() const { return m_Records; }
    uint32_t DateTime() const { return m_DateTime; }

  private:
    const MissingHHJob& m_Job;
    int32_t m_Table;
    MissingHHSink& m_Sink;
    MissingHHResult& m_Result;
    uint8_t m_Buffer[kWZUMsgBufferLength] = {};
    WZUMsg m_Message;
    uint32_t m_DateTime = 0xFFFFFFFFu;
    int32_t m_Records = 0;
};

// The daily data of a router request: CTRLR_TABLE_UPDATE_DAILY_IND messages (flags 3) to the central
// controller, one per table and daily current time, a full message continuing in the next.
class DailyMessages {
  public:
    DailyMessages(const MissingHHJob& job, MissingHHSink& sink) : m_Job(job), m_Sink(sink) {}
    void Add(const MissingHHDailyRecord& daily) {
        // A change of table or time closes the message: records (14, T), (14, T), (7, T) give two
        // messages. m_Table starts at -1, which matches neither 7 nor 14, so the first record also
        // comes through here and gets an initialised message. Flush runs before the members change
        // because its trace prints the old values.
        if (daily.table != m_Table || daily.dateTime != m_DateTime) {
            Flush();
            m_Table = daily.table;
            m_DateTime = daily.dateTime;
            Start();
        }
        const int size = static_cast<int>(daily.record.size());
        // On status 1 the message is sent and the record tried once more in an empty one; if that
        // fails too, the record is left out.
        if (m_Message.AddHHRecord(m_Table, daily.record.data(), size) == 1) {
            Flush();
            Start();
            if (m_Message.AddHHRecord(m_Table, daily.record.data(), size) != 0) return;
        }
        ++m_Records;
    }
    // Does not start a new message, unlike SelfMessage::Send, so Start must run before the next
    // record is added.
    void Flush() {
        if (m_Records > 0) {
            if (m_Job.traceMissingData) {
                LNQTraceMessage(
                    "KQ::FlushWZUDailyMsg - Table=%d \n     NumRec=%d MsgLen=%u HHDateTime=(0x%x).", m_Table,
                    m_Records, m_Message.GetMsgLength(), m_DateTime);
            }
            m_Sink.SendToCentral(kCtrlrTableUpdateDaily, m_Buffer, m_Message.GetMsgLength());
        }
        m_Records = 0;
    }

  private:
    void Start() {
        std::fill(std::begin(m_Buffer), std::end(m_Buffer), uint8_t{0});
        m_Message.InitCtrlrDailyMsg(kWZUPDRevision, static_cast<uint16_t>(m_Job.physicalControllerID),
                                    kDailyDataFlags, kAllPeripherals, m_Table, m_DateTime, m_Buffer,
                                    kWZUMsgBufferLength, kIntervalMinutes);
    }

    const MissingHHJob& m_Job;
    MissingHHSink& m_Sink;
    uint8_t m_Buffer[kWZUMsgBufferLength] = {};
    WZUMsg m_Message;
    int32_t m_Table = -1;
    uint32_t m_DateTime = 0;
    int32_t m_Records = 0;
};

// Serves one request. The pacing count and the days that could not be opened carry over from one
// kind and half hour to the next.
class Run {
  public:
    Run(const MissingHHJob& job, KQHistoryReader& reader, MissingHHClock& clock, MissingHHSink& sink)
        : m_Job(job), m_Reader(reader), m_Clock(clock), m_Sink(sink) {}

    MissingHHResult Serve() {
        const MissingDataRequest& request = m_Job.request;
        // The requested time itself is not served: a request for 10:00 begins with the range from
        // 10:30 up to, but not including, 11:00.
        uint32_t start = AddMinutesToPackedTime(request.dateTime, kIntervalMinutes);
        uint32_t end = AddMinutesToPackedTime(start, kIntervalMinutes);
        const bool restore = request.IsRestore();
        const bool logger = (request.flags & MissingDataRequest::kLogger) != 0;
        if (m_Job.traceMissingData) {
            LNQTraceMessage("QVOCB::SendMissingHHRecords - Beginning Thread for KQ");
            LNQTraceMessage("%s data requested from 0x%x, TableMask %x %s", request.Source(), start,
                            request.tableMask,
                            (request.flags & MissingDataRequest::kDaily) != 0 ? "Daily Data Requested" : "");
        }
        if ((request.flags & MissingDataRequest::kRouter) != 0 &&
            (request.flags & MissingDataRequest::kDaily) != 0 && ServiceActive()) {
            if (m_Job.traceMissingData) LNQTraceMessage("SendMissingDailyData called for KQ");
            DailyMessages daily(m_Job, m_Sink);
            for (const MissingHHDailyRecord& record : m_Job.dailyRecords) {
                KindInfo info{};
                // Only table 14 records of 40 bytes and table 7 records of 118 bytes pass; others
                // are skipped.
                const bool known = record.table == 14 || record.table == 7;
                if (known &&
                    InfoOf(record.table == 14 ? kHistKindNetworkTrunkGroup : kHistKindRoute, &info) &&
                    record.record.size() == info.recordSize)
                    daily.Add(record);
            }
            daily.Flush();
        }
        for (;;) {
            // The clock is read on each turn, so half hours that begin during a long run are
            // served too. For a request of 10:00 at 11:10, the ranges from 10:30 and 11:00 are
            // read and the one from 11:30 ends the loop. Packed DOS date-times keep the larger
            // units in the higher bits, so plain comparison orders them by time.
            if (!restore && m_Clock.NowDosDateTime() < start) break;
            if (ServiceActive()) {
                if ((request.tableMask & MissingDataRequest::kNetworkTrunkGroupMask) != 0)
                    SendKind(kHistKindNetworkTrunkGroup, start, end);
                if ((request.tableMask & MissingDataRequest::kRouteMask) != 0)
                    SendKind(kHistKindRoute, start, end);
                // The table mask has no say in the physical controller records: a logger request
                // or a restore gets them regardless.
                if (logger || restore) SendKind(kHistKindPhysicalController, start, end);
            }
            // A restore takes one pass, since the snapshot is not read by time range.
            if (restore) break;
            start = end;
            end = AddMinutesToPackedTime(end, kIntervalMinutes);
        }
        // Posted even when the service was down and nothing was sent. The body is four 32-bit
        // values: 0xFFFF, 1 for side A, 1 for a restore, and the run number.
        uint8_t body[16] = {};
        platform::StoreU32(body, 0xFFFF);
        platform::StoreU32(body + 4, m_Job.sideA ? 1 : 0);
        platform::StoreU32(body + 8, restore ? 1 : 0);
        platform::StoreU32(body + 12, m_Job.runNumber);
        m_Sink.SendToSelf(kMissingDataThreadEnd, body, sizeof body);
        if (m_Job.traceMissingData)
            LNQTraceMessage("QVOCB::SendMissingHHRecords - Terminating Thread for KQ");
        return m_Result;
    }

  private:
    // Without a flag the service counts as active. A flag given must stay valid for the whole run,
    // as it is loaded anew each time.
    bool ServiceActive() const { return m_Job.serviceActive == nullptr || m_Job.serviceActive->load(); }

    // Counts one record read; pauses once a hundred were read while records are pending.
    void Pace(const SelfMessage& message) {
        // The count keeps rising while no record is pending. After 140 skipped records, the first
        // one appended makes the next call pause at once and count from 0 again.
        if (++m_Count >= kRecordsPerPause && message.Records() > 0) {
            m_Clock.SleepMs(kPauseMs);
            m_Count = 0;
        }
    }

    // The id is read from the first four bytes of the record. Groups and routes absent from the
    // job's id sets are left out, while a physical controller record passes with any id.
    bool Configured(int32_t kind, const std::vector<uint8_t>& record) const {
        if (record.size() < 4) return false;
        const auto id = static_cast<int32_t>(platform::LoadU32(record.data()));
        if (kind == kHistKindNetworkTrunkGroup) return m_Job.networkTrunkGroupIDs.count(id) != 0;
        if (kind == kHistKindRoute) return m_Job.routeIDs.count(id) != 0;
        return true;
    }

    void SendKind(int32_t kind, uint32_t start, uint32_t end) {
        KindInfo info{};
        if (!InfoOf(kind, &info)) {
            AddEventTexts();
            LNQ::ReportEventI1(kEventUnknownHistKind, 0, 0, kind);
            return;
        }
        if (m_Job.request.IsRestore()) {
            SendRestore(kind, info);
            return;
        }
        // The upper 16 bits of a packed DOS date-time are the date, so all half hours of one day
        // share this value.
        const uint32_t day = start >> 16;
        auto unopenable = m_Unopenable.find(kind);
        // A day that failed to open is not tried again for this kind during the run; the next day
        // is.
        if (unopenable != m_Unopenable.end() && unopenable->second == day) return;
        SelfMessage message(m_Job, info.table, m_Sink, m_Result);
        // Stands for no time yet, so the first record read differs from it and starts a message
        // under its own time.
        message.Start(0xFFFFFFFFu);
        if (!m_Reader.OpenDay(kind, start)) {
            // One day per kind is enough, because start only moves forward during a run.
            m_Unopenable[kind] = day;
            return;
        }
        std::vector<uint8_t> record;
        uint32_t at = 0;
        while (m_Reader.ReadNext(record, &at)) {
            if (!ServiceActive()) break;
            Pace(message);
            // A message carries a single date-time, so a record of another time sends what is
            // pending and starts a new one.
            if (at != message.DateTime()) {
                message.Send();
                message.Start(at);
            }
            if (at < start) continue;
            // Relies on the file being in time order: earlier records are passed over, and the
            // first one at or after end stops the reading.
            if (at >= end) break;
            if (record.size() != info.recordSize || !Configured(kind, record)) continue;
            if (message.Add(record) == 1) {
                // Send also restarts the message, so the record is tried again in an empty one. If
                // it fails there as well, reading of this range ends.
                message.Send();
                const int status = message.Add(record);
                if (status != 0) {
                    QVOTraceMessage(
                        FAIL_MESSAGE,
                        "SendMissingHHRecords:: Error constructing KQ HH record, tableType=%d status=%d.",
                        info.table, status);
                    break;
                }
            }
        }
        m_Reader.Close();
        // Each way out of the loop leads here, so records gathered before a stop or an error are
        // still sent.
        message.Send();
    }

    // The newest temp snapshot, in pairs (interval values, daily values), one message per pair.
    void SendRestore(int32_t kind, const KindInfo& info) {
        // Without a snapshot nothing is sent for this kind.
        if (!m_Reader.OpenSnapshot(kind, kRestoreSnapshotTag)) return;
        SelfMessage message(m_Job, info.table, m_Sink, m_Result);
        std::vector<uint8_t> first;
        std::vector<uint8_t> second;
        uint32_t at = 0;
        uint32_t dailyAt = 0;
        while (m_Reader.ReadNext(first, &at)) {
            if (!ServiceActive()) break;
            // The message takes the time of the interval record; the daily record's own time is
            // read but not passed on.
            message.Start(at);
            Pace(message);
            if (first.size() != info.recordSize || message.Add(first) != 0) {
                QVOTraceMessage(
                    FAIL_MESSAGE,
                    "SendRestoreRecords:: Error constructing record, tableType=%d status=%d for KQ.",
                    info.table, 1);
                break;
            }
            // An interval record without a partner at the end of the snapshot is sent alone: five
            // records give messages of 2, 2 and 1.
            if (!m_Reader.ReadNext(second, &dailyAt)) {
                message.Send();
                break;
            }
            // Of the two calls per pair only this one can pause, because Start has just emptied
            // the message at the first.
            Pace(message);
            if (second.size() < 4) {
                QVOTraceMessage(FAIL_MESSAGE, "QVOCtrlBlock::SendRestoreRecords - decoding failed!");
                break;
            }
            // Breaking here skips Send, so an interval record whose daily partner is unusable is
            // not sent either, and the pairs after it are not read.
            if (second.size() != info.recordSize || message.Add(second) != 0) {
                QVOTraceMessage(
                    FAIL_MESSAGE,
                    "SendRestoreRecords:: Error constructing record, tableType=%d status=%d on KQd.",
                    info.table, 1);
                break;
            }
            message.Send();
        }
        m_Reader.Close();
    }

    const MissingHHJob& m_Job;
    KQHistoryReader& m_Reader;
    MissingHHClock& m_Clock;
    MissingHHSink& m_Sink;
    MissingHHResult m_Result;
    int32_t m_Count = 0;
    std::map<int32_t, uint32_t> m_Unopenable;  // kind -> day (packed DOS date) that could not be opened
};

}  // namespace

// Reads count at byte 0, flags at 2, controller id at 4, date-time at 8 and table mask at 12. Null
// or short input gives a default request with no other sign of failure; bytes past kSize are
// ignored.
MissingDataRequest MissingDataRequest::Parse(const uint8_t* bytes, size_t length) {
    MissingDataRequest r;
    if (bytes == nullptr || length < kSize) return r;
    r.count = platform::LoadU16(bytes);
    r.flags = bytes[2];
    r.physicalControllerID = platform::LoadU16(bytes + 4);
    r.dateTime = platform::LoadU32(bytes + 8);
    r.tableMask = platform::LoadU32(bytes + 12);
    return r;
}

// Writes the layout Parse reads, so the two must change together. Bytes 3, 6 and 7 carry nothing
// and stay zero.
std::array<uint8_t, MissingDataRequest::kSize> MissingDataRequest::Bytes() const {
    std::array<uint8_t, kSize> out{};
    platform::StoreU16(out.data(), count);
    out[2] = flags;
    platform::StoreU16(out.data() + 4, physicalControllerID);
    platform::StoreU32(out.data() + 8, dateTime);
    platform::StoreU32(out.data() + 12, tableMask);
    return out;
}

// With neither flag set the request is named a restore; Serve puts the name into its trace.
const char* MissingDataRequest::Source() const {
    const bool router = (flags & kRouter) != 0;
    const bool logger = (flags & kLogger) != 0;
    if (router && logger) return "Router and Logger";
    if (router) return "Router";
    if (logger) return "Logger";
    return "Restore";
}

// Blocks the calling thread, pauses included, until the end message is posted. The job and the
// three helpers are used by reference throughout.
MissingHHResult RunMissingHHRecords(const MissingHHJob& job, KQHistoryReader& reader, MissingHHClock& clock,
                                    MissingHHSink& sink) {
    return Run(job, reader, clock, sink).Serve();
}
