/*
 * Moves statistics records from their producers to the table files through one queue and one
 * writer thread. WriteData checks a record's length, builds the finished file entry and queues it,
 * starting the writer on demand; Writer gathers entries of the same file and writes them with one
 * open. m_Lock guards the queue and the flags, while m_BatchLock keeps a producer's batch whole
 * and is taken first wherever both are needed. Stop lets the writer drain the queue before it
 * joins the thread.
 */
#include "reporting/hist/disk_io.h"

#include <cstddef>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "platform/byte_order.h"
#include "platform/thread.h"
#include "reporting/hist/hist_file.h"

namespace {

// TraceDiskIO of the process; read on the producers' (main) thread only.
bool TraceDiskIO() {
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    return global != nullptr && global->GetTraceDiskIO() != 0;
}

// "month\day\year hour:minute" of a packed DOS date-time, as the traces show it.
void TracePacket(const char* format, size_t bytes, int32_t table, uint32_t captureTime) {
    hist::TableInfo info{"", 0};
    hist::TableOf(table, &info);
    // For example 0x5CD15000 unpacks to month 6, day 17, year 1980 + 46 = 2026, 10:00; the seconds
    // are not shown.
    LNQTraceMessage(
        format, static_cast<int32_t>(bytes), table, info.prefix,
        static_cast<int32_t>((captureTime >> 21) & 0xF), static_cast<int32_t>((captureTime >> 16) & 0x1F),
        static_cast<int32_t>(1980 + ((captureTime >> 25) & 0x7F)),
        static_cast<int32_t>((captureTime >> 11) & 0x1F), static_cast<int32_t>((captureTime >> 5) & 0x3F));
}

}  // namespace

DiskIO& DiskIO::Process() {
    // Never destroyed: the writer may still run while the process ends.
    static DiskIO* process = new DiskIO();
    return *process;
}

bool DiskIO::WriteData(int32_t table, int32_t ownerID, const uint8_t* record, size_t length,
                       uint32_t captureTime, uint32_t key, int32_t writeMode) {
    hist::TableInfo info{};
    if (!hist::TableOf(table, &info)) return false;
    // A negative recordLength marks a table of variable-length records, whose entries carry the
    // length between key and record.
    const bool variable = info.recordLength < 0;
    if (variable ? length > 0x7FFFFFFFu : length != static_cast<size_t>(info.recordLength)) {
        // Nothing of a record of the wrong length is queued; the refusal is reported as the file's own.
        hist::AddEventTexts();
        LNQ::ReportEventI2S1(kEventHistWrongLength, 0, 0, table, static_cast<int32_t>(length),
                             "HistFile::WriteNextRecord");
        return false;
    }
    Packet packet;
    packet.table = table;
    packet.ownerID = ownerID;
    packet.captureTime = captureTime;
    packet.writeMode = writeMode;
    const size_t head = hist::kKeySize + (variable ? hist::kLengthSize : 0);
    packet.entry.resize(head + length);
    platform::StoreU32(packet.entry.data(), key != 0 ? key : captureTime);
    if (variable) platform::StoreU32(packet.entry.data() + hist::kKeySize, static_cast<uint32_t>(length));
    std::copy(record, record + length, packet.entry.begin() + static_cast<std::ptrdiff_t>(head));
    // Sampled here because the setting is read on the main thread only; the writer goes by the
    // packet's copy.
    packet.trace = TraceDiskIO();
    // The batch lock is recursive, so a producer already holding it through Lock can still call
    // this. Taking it before m_Lock, as the writer does, keeps the two threads from deadlocking.
    std::lock_guard<std::recursive_mutex> batch(m_BatchLock);
    std::lock_guard<std::mutex> guard(m_Lock);
    // While the writer is still draining after Stop, m_Running stays true and a record is still
    // accepted; the writer ends only on an empty queue.
    if (!m_Running && (m_Stopping || !StartLocked())) {
        if (packet.trace && !m_Stopping)
            LNQTraceMessage("DiskIO::WriteData - Packet Dropped! Error: %s",
                            "Failed to activate the Writer thread.");
        return false;
    }
    if (packet.trace)
        TracePacket("DiskIO::WriteData - Queued Packet: %d bytes, table %d(%s), captured at %d\\%d\\%d %d:%d",
                    length, table, captureTime);
    m_TraceExit = packet.trace;
    m_Queue.push_back(std::move(packet));
    m_Wake.notify_one();
    return true;
}

void DiskIO::Start() {
    LNQTraceMessage("DiskIO::Start - Starting Disk I\\O BEGIN");
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Stopping = false;
        if (!m_Running) {
            m_Queue.clear();
            StartLocked();
        }
    }
    LNQTraceMessage("DiskIO::Start - Starting Disk I\\O END");
}

// Call with m_Lock held. Joining an earlier writer under the lock cannot deadlock, because a
// writer clears m_Running as its last step under that lock.
bool DiskIO::StartLocked() {
    if (m_Thread.joinable()) m_Thread.join();
    // The source runs with m_Lock held, so it must not call methods here that take that lock. A
    // result of 4095 falls back to 262144, while 4096 is used as it is.
    const int32_t wanted = m_BufferSizeSource ? m_BufferSizeSource() : 0;
    const size_t bufferSize =
        wanted >= static_cast<int32_t>(kMinimumBufferSize) ? static_cast<size_t>(wanted) : kDefaultBufferSize;
    // The new thread blocks on m_Lock until the caller releases it, so this assignment cannot
    // overwrite the writer's own clearing of m_Running.
    m_Running = platform::LaunchThread(&m_Thread, [this, bufferSize] {
        platform::SetCurrentThreadPriority(platform::ThreadPriority::kBelowNormal);
        LNQ::SetOffModelThread();
        Writer(bufferSize);
    });
    return m_Running;
}

bool DiskIO::Running() {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Running;
}

size_t DiskIO::Writes() {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Writes;
}

void DiskIO::SetBufferSizeSource(std::function<int32_t()> source) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_BufferSizeSource = std::move(source);
}

// Must not be called while holding Lock, since the writer needs the batch lock to drain the queue,
// nor from the backlog callback, which runs on the thread being joined.
void DiskIO::Stop() {
    LNQTraceMessage("DiskIO::Stop - Stopping Disk I\\O BEGIN");
    std::thread ending;
    {
        std::unique_lock<std::mutex> guard(m_Lock);
        m_Stopping = true;
        m_TraceExit = TraceDiskIO();
        if (m_Running || m_Thread.joinable()) {
            m_Wake.notify_one();
            // The handle is moved out so that the join happens without m_Lock, which the writer
            // needs to finish.
            ending = std::move(m_Thread);
        }
    }
    if (ending.joinable()) ending.join();
    LNQTraceMessage("DiskIO::Stop - Stopping Disk I\\O END");
}

bool DiskIO::WaitWritten(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> guard(m_Lock);
    // An empty queue is not enough: a batch leaves the queue before it is written, and m_Writing
    // covers that gap.
    return m_Idle.wait_for(guard, limit, [this] { return m_Queue.empty() && !m_Writing; });
}

size_t DiskIO::Pending() {
    std::unique_lock<std::mutex> guard(m_Lock);
    // A batch being written counts as one, however many packets it gathered.
    return m_Queue.size() + (m_Writing ? 1 : 0);
}

// The first packet's table, owner and capture time choose the file for all the bytes, as the
// gathered entries share them.
void DiskIO::WriteBatch(const Packet& first, const std::vector<uint8_t>& bytes) {
    HistFile file;
    if (!file.SetTable(first.table, first.ownerID)) return;
    if (file.Open(first.captureTime, HistFile::kAppend)) file.WriteRaw(bytes.data(), bytes.size());
}

void DiskIO::SetBacklogWatch(size_t threshold, std::function<void()> backlog) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_BacklogThreshold = threshold;
    m_Backlog = std::move(backlog);
}

void DiskIO::Writer(size_t bufferSize) {
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(m_Lock);
            m_Wake.wait(guard, [this] { return !m_Queue.empty() || m_Stopping; });
            // The wait ends with an empty queue only after Stop, so whatever was queued is written
            // before the thread exits.
            if (m_Queue.empty()) {
                m_Running = false;
                m_Idle.notify_all();
                if (m_TraceExit) LNQTraceMessage("DiskIO::Writer - Exiting...");
                return;
            }
        }
        // A producer's batch stays together: the writer takes packets only while no producer holds the
        // batch lock (taken before the queue's lock, as the producers do).
        std::unique_lock<std::recursive_mutex> producers(m_BatchLock);
        std::unique_lock<std::mutex> guard(m_Lock);
        if (m_Queue.empty()) continue;
        std::function<void()> backlog;
        // Copied under the lock but called after both locks are released, so the callback may take
        // them itself. The head packet counts too: a threshold of 10 fires at 11 queued.
        if (m_BacklogThreshold != 0 && m_Queue.size() > m_BacklogThreshold) backlog = m_Backlog;
        // One batch: the head packet and the packets after it of the same file and capture time, as many
        // as the write buffer holds (an entry goes in while it is smaller than the space left).
        Packet first = std::move(m_Queue.front());
        m_Queue.pop_front();
        std::vector<uint8_t> bytes = std::move(first.entry);
        while (!m_Queue.empty()) {
            const Packet& next = m_Queue.front();
            // A packet in rewrite mode ends the batch because its file must be started afresh
            // before its entry is written.
            if (next.table != first.table || next.ownerID != first.ownerID ||
                next.captureTime != first.captureTime || next.writeMode == 1)
                break;
            // With a 4096-byte buffer and 4000 bytes gathered, an entry of 95 goes in and one of
            // 96 ends the batch. The first test keeps the subtraction from wrapping when the head
            // entry alone exceeds the buffer.
            if (bytes.size() >= bufferSize || next.entry.size() >= bufferSize - bytes.size()) break;
            bytes.insert(bytes.end(), next.entry.begin(), next.entry.end());
            m_Queue.pop_front();
        }
        // Set before m_Lock is released, so WaitWritten cannot mistake the emptied queue for
        // finished work.
        m_Writing = true;
        guard.unlock();
        producers.unlock();
        if (backlog) backlog();
        // This open only starts the file afresh; WriteBatch then opens it again in append mode to
        // add the entries.
        if (first.writeMode == 1) {
            HistFile file;
            if (file.SetTable(first.table, first.ownerID)) file.Open(first.captureTime, HistFile::kRewrite);
        }
        WriteBatch(first, bytes);
        if (first.trace)
            TracePacket("DiskIO::Write - Wrote %d bytes, table %d(%s), captured at %d\\%d\\%d %d:%d",
                        bytes.size(), first.table, first.captureTime);
        guard.lock();
        m_Writing = false;
        ++m_Writes;
        m_Idle.notify_all();
    }
}
