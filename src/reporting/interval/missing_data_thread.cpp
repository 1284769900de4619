/*
 * Replays a peripheral's stored records into the process's own input from a background thread. Run
 * takes one of two paths: a restore sends the restored temporary files through SendRestore, while
 * another request walks forward in time windows up to the current clock, using SendWindow and, for
 * a logger, SendHistory. Interval records are packed by SelfHHMessage, stream records by
 * SendHistory itself, and both leave through Post. The reading loops check Active before each
 * pass, so a stop or an inactive service cuts the replay short, yet the end message is still
 * posted. One mutex guards the process-wide state.
 */
#include "reporting/interval/missing_data_thread.h"

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "controller/global_information.h"
#include "controller/time/time_helpers.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "messages/central/wzu/wzu_hh_records.h"
#include "messages/central/wzu/wzu_msg.h"
#include "messages/peripheral/texts/date_time_text.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "reporting/hist/disk_io.h"
#include "reporting/hist/hist_file.h"
#include "reporting/interval/interval_tables.h"
#include "transport/qvo_output.h"

namespace {

constexpr uint8_t kClassQVO = 6;
constexpr int32_t kRecordsType = 5;
constexpr int32_t kThreadEndType = 9;
// The record streams' history kinds a logger request replays, in their order, with the class-6 type each
// travels as (the controller relays them to the central controller as the stream's own PD type).
constexpr struct {
    int32_t kind;
    uint32_t maskBit;
    // Not derivable from the kind: the last two rows cross over, so kind 14 travels as type 13 and
    // kind 13 as type 14.
    int32_t type;
} kHistoryKinds[] = {{10, 0x100, 10}, {11, 0x200, 11}, {12, 0x400, 12}, {14, 0x1000, 13}, {13, 0x800, 14}};
// The room of a record-stream message body and its header {u16 peripheral id, u16 0, u32 record count}.
constexpr size_t kStreamRoom = 4004;
constexpr size_t kStreamHeader = 8;
// The largest record a record-stream history file holds that the replay sends on.
constexpr int32_t kLargestStreamRecord = static_cast<int32_t>(kStreamRoom - kStreamHeader);
// Counts records read, not records sent, so those skipped for lying before a window count too.
constexpr int32_t kRecordsPerPause = 100;
constexpr int32_t kWaitWrittenMs = 5000;
constexpr int32_t kPauseMs = 10;
constexpr uint8_t kDailyMask = 8;
// The kinds of a pass, in their order; the peripheral table always.
constexpr int32_t kWindowKinds[] = {1, 4, 6, 2, 3, 7, 8, 5};
constexpr int32_t kRestoreKinds[] = {1, 4, 6, 2, 3, 7, 8, 5};

// Guards the four globals below. It is held just long enough to copy or change them; the poster
// and clock are called after it is released.
std::mutex g_Lock;
MissingDataThread::Poster g_Poster;
MissingDataThread::Clock g_Clock;
bool g_RefuseStarts = false;
// Peripheral id → the restored agent temporary file's time.
std::map<int32_t, int32_t> g_RestoredAgentFileTimes;

// Copies the body into an area reserved in the output and flushes it at once. When no area can be
// reserved the message is dropped with a trace and not retried.
void PostToOwnInput(int32_t type, const uint8_t* body, size_t length) {
    QVOOutput output(kDestinationOwnInput, kClassQVO, static_cast<uint8_t>(type));
    uint8_t* area = output.ReserveHeader(static_cast<int32_t>(length));
    if (area == nullptr) {
        LNQTraceMessage("SendMissingIntRecords: message type %d of %zu bytes lost.", type, length);
        return;
    }
    std::memcpy(area, body, length);
    output.Flush();
}

// Gives 0 when there is no model, its time is 0, or the time cannot be converted. A 0 ends Run's
// window loop at once, since a nonzero start is later than it.
uint32_t ModelClockNow() {
    GlobalInformation* info = GetGlobalInformation();
    const uint64_t now = info != nullptr ? info->GetCurrentTimeLocked() : 0;
    platform::CalendarTime cal;
    if (now == 0 || !platform::FileTimeToCalendar(now, &cal)) return 0;
    return platform::PackDosDateTime(cal);
}

// A packed DOS date-time keeps the date in its high word and the time in its low one: 5 March 2024
// 12:30 is 0x586563C0, whose day is 0x5865. Packed values therefore also compare in time order as
// plain unsigned numbers.
uint32_t DayOf(uint32_t dateTime) {
    return dateTime >> 16;
}

// The type-5 messages of one pass over one table: a record of another date-time starts a new message.
class SelfHHMessage {
  public:
    // The job is kept by reference, so it must outlive the message; here it is the thread object's
    // own m_Job.
    SelfHHMessage(const MissingDataThread::Job& job, int32_t tableType, uint8_t mask, int32_t minutes,
                  std::function<void(const uint8_t*, size_t)> post)
        : m_Job(job), m_TableType(tableType), m_Mask(mask), m_Minutes(minutes), m_Post(std::move(post)) {}
    ~SelfHHMessage() { Flush(); }
    // False when the record cannot be added even to an empty message.
    bool Add(uint32_t dateTime, const uint8_t* record, int32_t length) {
        if (!m_Open || dateTime != m_DateTime) {
            Flush();
            Start(dateTime);
        }
        // AddHHRecord returns 0 when the record was taken. Another result is first treated as a
        // full message: what is there is posted and the record tried again in a fresh one for the
        // same date-time. Failing there too means the record does not go in even alone, and the
        // caller gets false.
        if (m_Message.AddHHRecord(m_TableType, record, length) == 0) {
            ++m_Records;
            return true;
        }
        Flush();
        Start(dateTime);
        if (m_Message.AddHHRecord(m_TableType, record, length) != 0) return false;
        ++m_Records;
        return true;
    }
    // Posts nothing for a message without records, so a call with nothing pending does no harm.
    // Closing the message makes the next Add call Start again, even for the same date-time.
    void Flush() {
        if (m_Open && m_Records > 0) m_Post(m_Buffer, m_Message.GetMsgLength());
        m_Records = 0;
        m_Open = false;
    }
    bool Pending() const { return m_Records > 0; }

  private:
    // m_Message builds its content in m_Buffer, which Flush then posts, so a pending message must
    // be flushed before this clears the buffer.
    void Start(uint32_t dateTime) {
        std::memset(m_Buffer, 0, sizeof m_Buffer);
        m_Message.InitCtrlrHHMsg(m_Job.revision, static_cast<uint16_t>(m_Job.physicalControllerID), m_Mask,
                                 static_cast<uint16_t>(m_Job.peripheralID), m_TableType, dateTime, m_Buffer,
                                 kWZUMsgBufferLength, m_Minutes);
        m_DateTime = dateTime;
        m_Open = true;
        m_Records = 0;
    }

    const MissingDataThread::Job& m_Job;
    int32_t m_TableType;
    uint8_t m_Mask;
    int32_t m_Minutes;
    std::function<void(const uint8_t*, size_t)> m_Post;
    bool m_Open = false;
    uint32_t m_DateTime = 0;
    int32_t m_Records = 0;
    uint8_t m_Buffer[kWZUMsgBufferLength + 1] = {};
    WZUMsg m_Message;
};

}  // namespace

// The two atomics are held by reference and read while the thread runs, so their owner must
// outlive it. A zero or unsupported revision is replaced by kWZUPDRevision, because every interval
// message is built with the job's revision.
MissingDataThread::MissingDataThread(const std::atomic<bool>& serviceActive,
                                     const std::atomic<int32_t>& minutes, Job job)
    : m_ServiceActive(serviceActive), m_Minutes(minutes), m_Job(job) {
    if (m_Job.revision == 0 || !IsWZUPDRevisionSupported(m_Job.revision)) m_Job.revision = kWZUPDRevision;
}

// A running thread picks up the change at its next Post, which copies the poster afresh each time.
void MissingDataThread::SetPoster(Poster poster) {
    std::lock_guard<std::mutex> guard(g_Lock);
    g_Poster = std::move(poster);
}

void MissingDataThread::SetClock(Clock clock) {
    std::lock_guard<std::mutex> guard(g_Lock);
    g_Clock = std::move(clock);
}

void MissingDataThread::RefuseStarts(bool refuse) {
    std::lock_guard<std::mutex> guard(g_Lock);
    g_RefuseStarts = refuse;
}

// Entries stay after a run ends; a later restore of the same peripheral overwrites its entry when
// it restores another agent file.
int32_t MissingDataThread::RestoredAgentFileTime(int32_t peripheralID) {
    std::lock_guard<std::mutex> guard(g_Lock);
    const auto found = g_RestoredAgentFileTimes.find(peripheralID);
    return found != g_RestoredAgentFileTimes.end() ? found->second : -1;
}

// The poster is copied under the lock and called outside it, so a poster may itself call the
// static setters or RestoredAgentFileTime without deadlocking on the non-recursive mutex.
void MissingDataThread::Post(int32_t type, const uint8_t* body, size_t length) {
    Poster poster;
    {
        std::lock_guard<std::mutex> guard(g_Lock);
        poster = g_Poster;
    }
    if (poster) {
        poster(type, body, length);
    } else {
        PostToOwnInput(type, body, length);
    }
}

// The lambda captures this, so the object must stay alive until the thread is joined. The priority
// and the off-model mark are set inside the new thread, before Run does any work, because they
// concern the calling thread.
bool MissingDataThread::Start() {
    {
        std::lock_guard<std::mutex> guard(g_Lock);
        if (g_RefuseStarts) return false;
    }
    return platform::LaunchThread(&m_Thread, [this] {
        platform::SetCurrentThreadPriority(platform::ThreadPriority::kBelowNormal);
        LNQ::SetOffModelThread();
        Run();
    });
}

// The flag is set before the join, otherwise the wait would last for the whole replay. The id
// check keeps the thread from joining itself, and a thread never started or already joined is not
// joinable, so repeated calls just return.
void MissingDataThread::Stop() {
    m_Stop.store(true);
    if (m_Thread.joinable() && m_Thread.get_id() != std::this_thread::get_id()) m_Thread.join();
}

uint32_t MissingDataThread::Now() {
    Clock clock;
    {
        std::lock_guard<std::mutex> guard(g_Lock);
        clock = g_Clock;
    }
    return clock ? clock() : ModelClockNow();
}

bool MissingDataThread::OpenHistory(int32_t kind, uint32_t start, HistFile& file) {
    const uint32_t day = DayOf(start);
    auto known = m_MissingFiles.find(kind);
    // One day per kind is enough because windows move forward in time. If a past day's file is
    // missing, the first window of that day tries to open it and the day's later windows return
    // here without touching the disk. A failed SetTable is not remembered.
    if (known != m_MissingFiles.end() && known->second == day && day != DayOf(Now())) return false;
    if (!file.SetTable(kind, m_Job.peripheralID)) return false;
    if (file.Open(start, HistFile::kRead)) return true;
    m_MissingFiles[kind] = day;
    return false;
}

// Sends the kind's records with start <= key < end from the history file of start's day. A kind
// without facts, or a file that cannot be opened, sends nothing.
void MissingDataThread::SendWindow(int32_t kind, uint32_t start, uint32_t end, uint8_t mask) {
    const interval_tables::TableFacts* facts = interval_tables::FactsOfKind(kind);
    if (facts == nullptr) return;
    HistFile file;
    if (!OpenHistory(kind, start, file)) return;
    const int32_t length = file.GetRecordLength();
    std::vector<uint8_t> record(static_cast<size_t>(length > 0 ? length : 0));
    // An interval length other than 15 counts as 30, both here and for the trace.
    SelfHHMessage message(m_Job, facts->tableType, mask, m_Minutes.load() == 15 ? 15 : 30,
                          [this](const uint8_t* body, size_t size) { Post(kRecordsType, body, size); });
    const int32_t minutes = m_Minutes.load() == 15 ? 15 : 30;
    int32_t read = 0;
    uint32_t key = 0;
    uint32_t last = 0;
    bool first = true;
    while (length > 0 && Active() && file.ReadNextRecord(record.data(), length, &key)) {
        // The pause applies only while a message is being filled, so running over the day's
        // earlier records to reach the window is not slowed.
        if (++read % kRecordsPerPause == 0 && message.Pending())
            std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs));
        if (key < start) continue;
        // Stopping at the first key past the window relies on the file holding its records in time
        // order.
        if (key >= end) break;
        if (first && m_Job.traceMissingData)
            LNQTraceMessage(
                "SendMissingIntRecords - HH start: PID %d table_type %d record date %s record interval %d, "
                "start/end %s : %s",
                m_Job.peripheralID, facts->tableType, FormatDOSDateTime(key).c_str(), minutes,
                FormatDOSDateTime(start).c_str(), FormatDOSDateTime(end).c_str());
        first = false;
        last = key;
        // A record that cannot be added ends this table's window: later records in it are not
        // sent, but those already packed still go out below.
        if (!message.Add(key, record.data(), length)) {
            LNQTraceMessage(
                "SendMissingIntRecords:: Error constructing HH record, tableType=%d status=%d on Peripheral "
                "%d.",
                facts->tableType, 1, m_Job.peripheralID);
            break;
        }
    }
    // Posts the last message before the end trace; the destructor then finds nothing left to send.
    message.Flush();
    if (!first && m_Job.traceMissingData)
        LNQTraceMessage(
            "SendMissingIntRecords - HH end\t: PID %d table_type %d record date %srecord interval %d, "
            "start/end "
            "%s : %s",
            m_Job.peripheralID, facts->tableType, FormatDOSDateTime(last).c_str(), minutes,
            FormatDOSDateTime(start).c_str(), FormatDOSDateTime(end).c_str());
}

// Unlike SendWindow, records of different date-times share one body here, since they are appended
// as stored behind a header that carries only the peripheral id and the count.
void MissingDataThread::SendHistory(int32_t kind, int32_t type, uint32_t start, uint32_t end) {
    HistFile file;
    if (!OpenHistory(kind, start, file)) return;
    std::vector<uint8_t> body(kStreamHeader);
    uint32_t count = 0;
    // The header is filled in last, when the count is known. Shrinking the body back to the
    // header's size keeps its 8 bytes reserved for the next message.
    auto flush = [&] {
        if (count == 0) return;
        platform::StoreU16(body.data(), static_cast<uint16_t>(m_Job.peripheralID));
        platform::StoreU16(body.data() + 2, 0);
        platform::StoreU32(body.data() + 4, count);
        Post(type, body.data(), body.size());
        body.resize(kStreamHeader);
        count = 0;
    };
    std::vector<uint8_t> record(static_cast<size_t>(kLargestStreamRecord));
    int32_t read = 0;
    uint32_t key = 0;
    bool first = true;
    while (Active()) {
        // The length goes in as the room available and is updated by the read, so it must be set
        // again on every pass; a variable-length file is offered the whole buffer.
        int32_t length = file.IsVariableLength() ? kLargestStreamRecord : file.GetRecordLength();
        if (length <= 0 || length > kLargestStreamRecord) break;
        if (!file.ReadNextRecord(record.data(), &length, &key)) {
            // A stored record too long for a message is skipped (its length was reported); the end stops.
            if (length > kLargestStreamRecord) continue;
            break;
        }
        if (++read % kRecordsPerPause == 0 && count > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs));
        if (key < start) continue;
        if (key >= end) break;
        if (first) {
            LNQTraceMessage(
                "SendMissingHistoricalRecords - HH start: PID %d table_type %d record date %s, start/end %s "
                ": %s",
                m_Job.peripheralID, kind, FormatDOSDateTime(key).c_str(), FormatDOSDateTime(start).c_str(),
                FormatDOSDateTime(end).c_str());
            first = false;
        }
        // With 100-byte records, 39 fill the body to 3908 bytes and the 40th would make 4008,
        // above 4004, so the 39 are posted first. A record of the largest size, 3996, just fits
        // alone.
        if (body.size() + static_cast<size_t>(length) > kStreamRoom) flush();
        body.insert(body.end(), record.begin(), record.begin() + length);
        ++count;
    }
    flush();
    if (!first) {
        LNQTraceMessage(
            "SendMissingHistoricalRecords - HH end\t: PID %d table_type %d record date %s, start/end %s : %s",
            m_Job.peripheralID, kind, FormatDOSDateTime(key).c_str(), FormatDOSDateTime(start).c_str(),
            FormatDOSDateTime(end).c_str());
    }
}

// Sends a whole restored file without a time window. Except for kinds 7 and 8, records are taken
// in pairs, an interval record and then a daily one, so their position in the file alone decides
// the mask. With mask 7, four records go out with 7, 15, 7 and 15.
void MissingDataThread::SendRestore(int32_t kind, uint8_t mask) {
    const interval_tables::TableFacts* facts = interval_tables::FactsOfKind(kind);
    HistFile file;
    if (facts == nullptr || !file.SetTable(kind, m_Job.peripheralID)) return;
    if (!file.Open(hist::kTempTagRestored, HistFile::kRead)) return;
    const int32_t length = file.GetRecordLength();
    if (length <= 0) return;
    std::vector<uint8_t> record(static_cast<size_t>(length));
    const bool withDaily = kind != 7 && kind != 8;
    const int32_t minutes = m_Minutes.load() == 15 ? 15 : 30;
    int32_t read = 0;
    uint32_t key = 0;
    while (Active() && file.ReadNextRecord(record.data(), length, &key)) {
        // The counter moves once per pass, so where records come in pairs it counts pairs.
        if (++read % kRecordsPerPause == 0) std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs));
        // Each record goes alone in its message, traced as it goes.
        auto restore = [&](uint8_t recordMask, bool daily) {
            if (daily)
                LNQTraceMessage(
                    "SendRestoreIntRecords - Restoring Daily Data Interval start: PID %d table_type %d "
                    "record "
                    "date %s record interval %d",
                    m_Job.peripheralID, facts->tableType, FormatDOSDateTime(key).c_str(), minutes);
            else
                LNQTraceMessage(
                    "SendRestoreIntRecords - Restoring Temp Data Interval start: PID %d table_type %d record "
                    "date %s record interval %d",
                    m_Job.peripheralID, facts->tableType, FormatDOSDateTime(key).c_str(), minutes);
            // The message is local to the lambda, so its destructor posts it on return, before the
            // next record is read.
            SelfHHMessage message(
                m_Job, facts->tableType, recordMask, minutes,
                [this](const uint8_t* body, size_t size) { Post(kRecordsType, body, size); });
            if (!message.Add(key, record.data(), length))
                LNQTraceMessage(
                    "SendRestoreRecords:: Error constructing record, tableType=%d status=%d on Peripheral "
                    "%d.",
                    facts->tableType, 1, m_Job.peripheralID);
        };
        restore(mask, false);
        if (!withDaily || !file.ReadNextRecord(record.data(), length, &key)) continue;
        restore(static_cast<uint8_t>(mask | kDailyMask), true);
    }
}

void MissingDataThread::Run() {
    const PeripheralMissingRequest& request = m_Job.request;
    const bool restore = request.IsRestore();
    LNQTraceMessage("Peripheral::SendMissingIntRecords - Beginning Thread for peripheral %d",
                    m_Job.peripheralID);
    // Destination bits add up: 1 is always set, 2 is for a router and 4 for a logger, so a request
    // for both gives 7.
    uint8_t mask = 1;
    if (request.IsRouter()) mask |= 2;
    if (request.IsLogger()) mask |= 4;
    if (restore) {
        if (m_Job.restoreTempFiles) {
            // Every temporary file is copied before the first record is sent by the loop further
            // down. Without restoreTempFiles that loop reads the restored files as they already
            // are.
            for (int32_t kind : kRestoreKinds) {
                if (kind == hist::kRTHH && !m_Job.restoreRoutes) continue;
                HistFile file;
                if (!file.SetTable(kind, m_Job.peripheralID) || !file.RestoreNewestTempFile()) continue;
                if (kind == hist::kAGINT) {
                    std::lock_guard<std::mutex> guard(g_Lock);
                    g_RestoredAgentFileTimes[m_Job.peripheralID] = file.GetRestoredFileTime();
                }
            }
        }
        for (int32_t kind : kRestoreKinds) {
            if (!Active()) break;
            SendRestore(kind, mask);
        }
    } else {
        // The history files hold every record queued before the request (a boundary's records may still be
        // on their way to the disk): the replay waits for them, bounded.
        DiskIO::Process().WaitWritten(std::chrono::milliseconds(kWaitWrittenMs));
        const int16_t length = m_Minutes.load() == 15 ? 15 : 30;
        // The request's own date-time is not sent again: with 30 minutes and a request of 10:00,
        // the first window is 10:30 up to but not including 11:00.
        uint32_t start = AddMinutesToPackedTime(request.dateTime, length);
        uint32_t end = AddMinutesToPackedTime(start, length);
        // The clock is read again for each window, so a long replay also covers windows that begin
        // while it runs.
        while (Active() && start <= Now()) {
            for (int32_t kind : kWindowKinds) {
                const interval_tables::TableFacts* facts = interval_tables::FactsOfKind(kind);
                // A mask bit of 0 marks a table that is sent whatever the request's table mask
                // holds.
                if (facts->maskBit != 0 && (request.tableMask & facts->maskBit) == 0) continue;
                uint8_t kindMask = mask;
                if (facts->agentReporting) {
                    if (!request.IsLogger()) continue;
                    // Agent tables go out with 1 and 4 only: a request for both router and logger
                    // has mask 7, but here the router's bit is dropped.
                    kindMask = 5;
                }
                // The record streams' history goes before the peripheral table, for the logger only.
                if (facts->maskBit == 0 && request.IsLogger()) {
                    for (const auto& history : kHistoryKinds)
                        if ((request.tableMask & history.maskBit) != 0)
                            SendHistory(history.kind, history.type, start, end);
                }
                SendWindow(kind, start, end, kindMask);
            }
            // The excluded end becomes the included start, so a record keyed exactly on the
            // boundary belongs to the later window alone.
            start = end;
            end = AddMinutesToPackedTime(start, 30);
        }
    }
    // Posted without asking Active, so a stopped run reports its end as well.
    uint8_t body[16] = {};
    platform::StoreU32(body, static_cast<uint32_t>(m_Job.peripheralID));
    platform::StoreU32(body + 4, m_Job.sideA ? 1u : 0u);
    platform::StoreU32(body + 8, restore ? 1u : 0u);
    platform::StoreU32(body + 12, m_Job.run);
    Post(kThreadEndType, body, sizeof body);
    LNQTraceMessage("Peripheral::SendMissingIntRecords - Terminating Thread for peripheral %d",
                    m_Job.peripheralID);
    // Set last, so once Finished returns true the end message has already been handed to Post.
    m_Finished.store(true);
}
