/*
 * Captures message traffic to files on a thread of its own, so that a sender does not wait for the
 * disk. CaptureOutput encodes a record straight into a queue; the writer thread drains the input
 * and output queues, seals passwords and hands the records to the data, config and output streams.
 * m_OutputLock orders the output producers, while m_QueueLock guards the writer's flags and its
 * decision to sleep or start a pass. To stop, SetExitWhenEmpty with a nonzero value must come
 * before Join.
 */
#include "operations/capture/qvo_capture.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "foundation/lnq/lnq_trace.h"
#include "foundation/registry/registry_key.h"
#include "operations/capture/capture_file.h"
#include "operations/capture/capture_secrets.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/registry_store/registry_store.h"
#include "platform/thread.h"

namespace capture {

// Lays the record out as number at 0, four zero bytes at 4, time at 8, then header and body. out
// must have room for kCaptureRecordHeader + kXrbHeaderSize + bodyLength bytes.
void EncodeCaptureRecordAt(uint8_t* out, uint32_t number, uint64_t time, const uint8_t* header16,
                           const uint8_t* body, size_t bodyLength) {
    platform::StoreU32(out, number);
    platform::StoreU32(out + 4, 0);
    platform::StoreU64(out + 8, time);
    std::memcpy(out + kCaptureRecordHeader, header16, kXrbHeaderSize);
    // Lets body be null when bodyLength is 0: memcpy must not get a null pointer, even for no
    // bytes.
    if (bodyLength > 0) std::memcpy(out + kCaptureRecordHeader + kXrbHeaderSize, body, bodyLength);
}

std::vector<uint8_t> EncodeCaptureRecord(uint32_t number, uint64_t time, const uint8_t* header16,
                                         const uint8_t* body, size_t bodyLength) {
    std::vector<uint8_t> record(kCaptureRecordHeader + kXrbHeaderSize + bodyLength);
    EncodeCaptureRecordAt(record.data(), number, time, header16, body, bodyLength);
    return record;
}

// The order matters. An empty m_Directory, left by a failure, skips the registry and the streams,
// so the directory comes first. The streams must exist before the thread that uses them. Records
// are accepted last: if the thread cannot start, CaptureOutput drops them instead of filling a
// queue that nothing empties.
QVOCapture::QVOCapture(const CaptureSettings& settings, uint64_t localTime, int32_t testCase)
    : m_Settings(settings) {
    BuildDirectory(localTime);
    if (!m_Directory.empty() && m_Settings.input) SaveRegistry();
    if (!m_Directory.empty() && (m_Settings.input || m_Settings.output)) CreateStreams(testCase);
    if (!platform::LaunchThread(&m_Thread, [this] { WriteCapThread(); })) {
        LNQTraceMessage("Error while creating WriteCapThread");
        return;
    }
    m_Running = true;
    m_Accepting.store(true);
}

// Without the exit request the writer would go on waiting for work and Join would not return.
// Records queued by then are still written.
QVOCapture::~QVOCapture() {
    SetExitWhenEmpty(1);
    Join();
}

// Forms a name such as ./QVOcap/20261216_090000 and creates it when input or output is captured.
// On failure m_Directory is left empty, which the callers test.
void QVOCapture::BuildDirectory(uint64_t localTime) {
    platform::CalendarTime cal;
    if (!platform::FileTimeToCalendar(localTime, &cal)) cal = platform::CalendarTime{};
    std::string relative = "QVOcap/";
    if (m_Settings.zept) {
        LNQTraceMessage("ZEPT is ENABLED");
        relative += "TestBlock_" + std::to_string(m_Settings.zeptBlockID) + "_";
    }
    const std::string root = m_Settings.root.empty() ? std::string(".") : m_Settings.root;
    // A directory of that second already in use (a capture started in the same second): the second is
    // raised, as capture files do.
    std::error_code error;
    // The raised second is not carried into the minute: after 20261216_090059 comes
    // 20261216_090060. Should all 1000 names be in use, the last stays chosen and its creation
    // below fails, because create_directories returns false for a directory that exists.
    for (int second = cal.second; second < cal.second + 1000; ++second) {
        char date[32];
        std::snprintf(date, sizeof(date), "%4.4d%2.2d%2.2d_%2.2d%2.2d%2.2d", cal.year, cal.month, cal.day,
                      cal.hour, cal.minute, second);
        m_Directory = root + "/" + relative + date;
        if (!std::filesystem::exists(m_Directory, error)) break;
    }
    LNQTraceMessage("Capture Dir is %s", m_Directory.c_str());
    if (!m_Settings.input && !m_Settings.output) return;
    const std::string top = root + "/QVOcap";
    if (!std::filesystem::is_directory(top, error)) {
        if (!std::filesystem::create_directories(top, error)) {
            LNQTraceMessage("Capture: couldn't create directory %s in current directory.", top.c_str());
            m_Directory.clear();
            return;
        }
        ::chmod(top.c_str(), 0700);
        LNQTraceMessage("Capture: successfully created directory %s in current directory.", top.c_str());
    }
    if (!std::filesystem::create_directories(m_Directory, error)) {
        LNQTraceMessage("Capture: couldn't create directory %s in current directory.", m_Directory.c_str());
        m_Directory.clear();
        return;
    }
    ::chmod(m_Directory.c_str(), 0700);
}

bool QVOCapture::SaveRegistry() {
    // The branch is written by the registry store itself (no command processor); protected values stay
    // sealed in it.
    const std::string path = m_Directory + "/kqreg.reg";
    const std::string branch = "SOFTWARE\\Velmora Systems, Inc.\\" + m_Settings.registryBase;
    RegistryKey key;
    // The empty base is tested first, since the branch would then name the parent key and not one
    // below it. Open reports success as nonzero, SaveRegistryKey as kRegOk.
    bool saved = !m_Settings.registryBase.empty() && key.Open(branch.c_str(), platform::kKeyRead) != 0 &&
                 platform::SaveRegistryKey(key.GetHandle(), path) == platform::kRegOk;
    if (saved) saved = ::chmod(path.c_str(), 0600) == 0;
    LNQTraceMessage(saved ? "Saved KQ registy ." : "Unable to save KQ registry.");
    return saved;
}

// A testCase of 0 or more puts a prefix before the stream names, 7 giving TestCase_7_QVOdata; a
// negative one means no test case.
void QVOCapture::CreateStreams(int32_t testCase) {
    const bool zept = testCase >= 0;
    const std::string prefix = zept ? "TestCase_" + std::to_string(testCase) + "_" : "";
    // The streams of the ZEPT mode are never compressed; the output stream never is.
    const bool compress = m_Settings.compression && !zept;
    if (m_Settings.input) {
        if (zept)
            LNQTraceMessage("InitCaptureDirectory: Creating a new data capture file %s in dir %s",
                            (prefix + "QVOdata").c_str(), m_Directory.c_str());
        m_Data = std::make_unique<Capture>(m_Directory, prefix + "QVOdata", "qvo", m_Settings.fileLimit,
                                           m_Settings.totalLimit, kStreamFileCountLimit, compress,
                                           m_Settings.zipFormat, m_Settings.zipExtension);
        if (zept)
            LNQTraceMessage("InitCaptureDirectory:Creating a new config capture file %s in dir %s",
                            (prefix + "QVOconfig").c_str(), m_Directory.c_str());
        m_Config = std::make_unique<Capture>(m_Directory, prefix + "QVOconfig", "qvo", m_Settings.fileLimit,
                                             m_Settings.totalLimit, kStreamFileCountLimit, compress,
                                             m_Settings.zipFormat, m_Settings.zipExtension);
    }
    if (m_Settings.output) {
        if (zept)
            LNQTraceMessage("InitCaptureDirectory:Creating a new output capture file %s in dir %s",
                            (prefix + "QVOoutput").c_str(), m_Directory.c_str());
        m_Output = std::make_unique<Capture>(m_Directory, prefix + "QVOoutput", "qvo", m_Settings.fileLimit,
                                             m_Settings.totalLimit, kStreamFileCountLimit);
    }
}

// The frame is kXrbHeaderSize bytes of header and then bodyLength bytes of body, the length not
// counting the header. Encoding into the queue's own memory saves a second copy.
void QVOCapture::CaptureOutput(const uint8_t* frame, size_t bodyLength, uint64_t time) {
    if (!m_Settings.output) return;
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(m_OutputLock);
        // Tested under the lock that SetExitWhenEmpty takes to clear it, so no output record can
        // enter after the writer is told to finish.
        if (!m_Accepting.load(std::memory_order_relaxed)) return;
        uint8_t* out = m_OutputQueue.Reserve(0, kCaptureRecordHeader + kXrbHeaderSize + bodyLength);
        const uint32_t number = m_OutputCount.load(std::memory_order_relaxed);
        EncodeCaptureRecordAt(out, number, time, frame, frame + kXrbHeaderSize, bodyLength);
        m_OutputQueue.Commit(out + kCaptureRecordHeader + kXrbHeaderSize + bodyLength);
        m_OutputCount.store(number + 1, std::memory_order_release);
        wake = ShouldWakeWriter(m_OutputQueue, &m_OutputChunksAtWake);
    }
    if (wake) WakeIdleWriter();
}

// Ends either of the writer's waits. Marking it busy here lets later producers return early, and
// m_Woken, set under the lock, tells a real wake from a stray one.
void QVOCapture::WakeIdleWriter() {
    std::lock_guard<std::mutex> guard(m_QueueLock);
    if (m_WriterState.load(std::memory_order_relaxed) == kWriterBusy) return;
    m_WriterState.store(kWriterBusy, std::memory_order_relaxed);
    m_Woken = true;
    m_QueueEvent.notify_one();
}

// The written counts go up after a drain has handed its records to the streams. The batch may
// still be open when the counts are equal, which is why the waiting methods also test m_Writing.
bool QVOCapture::QueueEmpty() const {
    return m_InputWritten.load(std::memory_order_acquire) == m_InputCount.load(std::memory_order_acquire) &&
           m_OutputWritten.load(std::memory_order_acquire) == m_OutputCount.load(std::memory_order_acquire);
}

// Closes the output queue first and then asks the writer to leave, taking the two locks one after
// the other and not nested. Zero takes back the exit request but does not open the queue again.
void QVOCapture::SetExitWhenEmpty(int value) {
    {
        // An output producer that holds the lock finishes its record first: the writer sees it.
        std::lock_guard<std::mutex> guard(m_OutputLock);
        if (value != 0) m_Accepting.store(false);
    }
    std::lock_guard<std::mutex> guard(m_QueueLock);
    m_ExitWhenEmpty = value;
    m_QueueEvent.notify_one();
}

// The streams are released after the thread has ended, because the writer uses them through plain
// pointers. A second call, as from the destructor, finds no thread to join.
void QVOCapture::Join() {
    if (m_Thread.joinable()) m_Thread.join();
    m_Accepting.store(false);
    m_Running = false;
    Cleanup();
}

bool QVOCapture::IsQueueEmpty() {
    return QueueEmpty();
}

// Returns false when timeoutMs runs out first, and true when the queues are drained or no writer
// is running. The flush request cuts short the write period the writer may be sitting out.
bool QVOCapture::WaitEmpty(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m_QueueLock);
    if (!QueueEmpty()) {
        m_FlushRequested = true;
        m_QueueEvent.notify_one();
    }
    return m_Drained.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return (QueueEmpty() && !m_Writing) || !m_Running; });
}

void QVOCapture::Cleanup() {
    m_Data.reset();
    m_Config.reset();
    m_Output.reset();
}

// Gives queued records up to drainWaitMs to reach the old streams; those still queued when it runs
// out go to the new test case's files.
void QVOCapture::StartTestCase(int32_t testCase, uint32_t drainWaitMs) {
    std::unique_lock<std::mutex> guard(m_QueueLock);
    if (!QueueEmpty()) {
        m_FlushRequested = true;
        m_QueueEvent.notify_one();
    }
    m_Drained.wait_for(guard, std::chrono::milliseconds(drainWaitMs),
                       [&] { return (QueueEmpty() && !m_Writing) || !m_Running; });
    // Producers on other threads may keep the queue from emptying: whatever the wait gave, the writer ends
    // its pass in progress after the records it is writing, and starts no other until the streams are
    // replaced, so no pass uses a stream while it is replaced.
    m_StreamsChanging.store(true);
    m_Drained.wait(guard, [&] { return !m_Writing; });
    if (m_Settings.input) {
        m_Data.reset();
        m_Config.reset();
        LNQTraceMessage("Creating a new data capture file %s in dir %s",
                        ("TestCase_" + std::to_string(testCase) + "_QVOdata").c_str(), m_Directory.c_str());
        LNQTraceMessage("Creating a new config capture file %s in dir %s",
                        ("TestCase_" + std::to_string(testCase) + "_QVOconfig").c_str(), m_Directory.c_str());
    }
    if (m_Settings.output) {
        m_Output.reset();
        LNQTraceMessage("Creating a new output capture file %s in dir %s",
                        ("TestCase_" + std::to_string(testCase) + "_QVOoutput").c_str(), m_Directory.c_str());
    }
    if (!m_Directory.empty()) CreateStreams(testCase);
    m_StreamsChanging.store(false);
    m_QueueEvent.notify_one();
}

void QVOCapture::WriteRecord(uint32_t flags, const uint8_t* data, size_t length,
                             std::vector<uint8_t>* scratch) {
    const bool input = (flags & kEntryInput) != 0;
    // Passwords are sealed here, off the main thread: the clear text never reaches a file. Only a record
    // that holds some is copied to be sealed.
    size_t written = length;
    // A record shorter than both headers has no body to search; testing that first keeps the
    // subtraction below from wrapping to a huge length.
    if (length >= kCaptureRecordHeader + kXrbHeaderSize &&
        !FindSecrets(input, data + kCaptureRecordHeader, data + kCaptureRecordHeader + kXrbHeaderSize,
                     length - kCaptureRecordHeader - kXrbHeaderSize)
             .empty()) {
        scratch->assign(data, data + length);
        ProtectRecordSecrets(input, scratch);
        data = scratch->data();
        written = scratch->size();
    }
    if (input) {
        // A configuration record goes to both input streams, so the data stream still holds the
        // whole sequence.
        if ((flags & kEntryConfiguration) != 0 && m_Config) m_Config->WriteMessage(data, written);
        if (m_Data) m_Data->WriteMessage(data, written);
    } else if (m_Output) {
        m_Output->WriteMessage(data, written);
    }
}

// Returns how many records both queues gave, so that the writer can repeat until it gets 0. The
// release stores pair with the acquire loads in QueueEmpty.
size_t QVOCapture::DrainQueues(std::vector<uint8_t>* scratch) {
    auto write = [&](uint32_t flags, const uint8_t* data, size_t length) {
        WriteRecord(flags, data, length, scratch);
    };
    const size_t input = m_InputQueue.Drain(write);
    if (input > 0)
        m_InputWritten.store(m_InputWritten.load(std::memory_order_relaxed) + static_cast<uint32_t>(input),
                             std::memory_order_release);
    const size_t output = m_OutputQueue.Drain(write);
    if (output > 0)
        m_OutputWritten.store(m_OutputWritten.load(std::memory_order_relaxed) + static_cast<uint32_t>(output),
                              std::memory_order_release);
    return input + output;
}

// Sleeps in two stages: a write period that gathers records, then, if it brought none, an idle
// sleep. An exit or flush request ends both. Returns with the lock held.
void QVOCapture::WaitForWork(std::unique_lock<std::mutex>& lock) {
    const auto woken = [&] { return m_Woken || m_ExitWhenEmpty != 0 || m_FlushRequested; };
    for (;;) {
        if (m_ExitWhenEmpty != 0 || m_FlushRequested) return;
        // A write period: what arrives meanwhile is written at its end, or when a producer has filled
        // enough chunks to wake the writer early.
        m_Woken = false;
        m_WriterState.store(kWriterWaiting, std::memory_order_seq_cst);
        m_QueueEvent.wait_for(lock, std::chrono::milliseconds(kWritePeriodMs), woken);
        if (m_Woken || m_ExitWhenEmpty != 0 || m_FlushRequested || !QueueEmpty()) {
            m_WriterState.store(kWriterBusy, std::memory_order_relaxed);
            return;
        }
        // Nothing came for a whole period: asleep until a producer queues a record.
        m_WriterState.store(kWriterIdle, std::memory_order_seq_cst);
        // Looked at again after idle is announced, so a record queued just before the change is
        // not slept on. The sleep ends after kIdleBackstopMs in any case, and the queues are then
        // tested even without a wake.
        if (QueueEmpty()) {
            m_Woken = false;
            m_QueueEvent.wait_for(lock, std::chrono::milliseconds(kIdleBackstopMs), woken);
        }
        m_WriterState.store(kWriterBusy, std::memory_order_relaxed);
        if (!QueueEmpty()) return;
    }
}

void QVOCapture::WriteCapThread() {
    std::unique_lock<std::mutex> lock(m_QueueLock);
    std::vector<uint8_t> scratch;
    for (;;) {
        WaitForWork(lock);
        m_QueueEvent.wait(lock, [&] { return !m_StreamsChanging.load(); });
        m_FlushRequested = false;
        // Set before the lock is released: until it is cleared, StartTestCase does not replace the
        // streams, which keeps the plain pointers below valid.
        m_Writing = true;
        lock.unlock();
        // Each stream hands what it is given to its file in large writes, all of it before the writer waits
        // again.
        Capture* streams[] = {m_Data.get(), m_Config.get(), m_Output.get()};
        for (Capture* stream : streams)
            if (stream != nullptr) stream->BeginBatch();
        // Records arriving meanwhile join the same batch. A stream change stops the loop after the
        // drain in progress and leaves the rest for the next pass.
        while (DrainQueues(&scratch) > 0 && !m_StreamsChanging.load(std::memory_order_relaxed)) {
        }
        for (Capture* stream : streams)
            if (stream != nullptr) stream->EndBatch();
        // The batches end before m_Writing is cleared, so a caller released by m_Drained finds no
        // batch still open.
        lock.lock();
        m_Writing = false;
        m_Drained.notify_all();
        // If records are left, as after a stream change, the loop goes on, and WaitForWork returns
        // at once because the exit request still stands.
        if (m_ExitWhenEmpty != 0 && QueueEmpty()) {
            // The owner joins the thread and deletes the object next.
            LNQTraceMessage(
                "QVOCapture::WriteCapThread - Capture queue is empty, deleting capture object (0x%x) and "
                "exiting thread.",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
            return;
        }
    }
}

}  // namespace capture
