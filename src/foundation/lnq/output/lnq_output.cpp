/*
 * Carries finished LNQ records to their outputs, chiefly the log files and the system event log,
 * either directly or through one writer thread. Queued records are taken by the thread one at a
 * time and written under the LNQ lock by LnqWriteOut, which gets the outputs object; the
 * LnqStandardOutputs methods at the end forward to the functions here. An ordinary stop drains the
 * queue, closes the log files and joins the thread. The crash handler has a separate stop that
 * works through atomics alone, since it may take no lock.
 */
#include "foundation/lnq/output/lnq_output.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>

#include "foundation/lnq/lnq_event.h"
#include "foundation/lnq/lnq_server.h"
#include "foundation/lnq/output/lnq_display.h"
#include "foundation/lnq/output/lnq_logfile.h"
#include "foundation/lnq/output/lnq_settings.h"
#include "foundation/registry/registry_key.h"
#include "platform/clock.h"
#include "platform/event_log.h"
#include "platform/host.h"
#include "platform/message_table.h"
#include "platform/thread.h"

namespace {

// Gates LNQWriteEventLog: it is true only after LnqOpenEventSource has succeeded.
std::atomic<bool> g_sourceOpen{false};
// Latched by the first failed event log write, so that a lasting failure prints one line and not
// one per record.
std::atomic<bool> g_reportEventFailed{false};

// The writer thread and its queue; the queue lock is never taken while the LNQ lock is held by this code.
struct Writer {
    // Guards queue, signalled and stop.
    std::mutex queueLock;
    std::deque<LnqRecordBuffer> queue;
    std::condition_variable wake;
    bool signalled = false;  // auto-reset wake-up
    bool stop = false;
    // Set before the thread is launched and cleared when its loop ends, which is before the log
    // files are closed.
    std::atomic<bool> running{false};
    std::mutex doneLock;
    std::condition_variable done;
    // Guarded by doneLock; the ordinary stop waits for it.
    bool finished = false;
    std::thread thread;
    // The crash handler's stop: set without any lock, seen by the writer at its next poll.
    std::atomic<bool> faultStop{false};
    // The lock-free counterpart of finished, polled by LnqStopWriterAfterFault.
    std::atomic<bool> ended{false};
};
Writer* g_writer = nullptr;  // set while a writer exists; guarded by g_writerMutex
std::mutex g_writerMutex;
// The same writer for the crash handler, which may take no lock.
std::atomic<Writer*> g_faultWriter{nullptr};
// An atomic built on a hidden lock could hang the crash handler if the interrupted thread held
// that lock.
static_assert(std::atomic<Writer*>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// Installs w as the writer → the one it replaces.
Writer* ExchangeWriter(Writer* w) {
    // Both pointers change under the same mutex, so the crash handler's copy follows g_writer
    // through every install and removal.
    std::lock_guard<std::mutex> lock(g_writerMutex);
    Writer* before = g_writer;
    g_writer = w;
    g_faultWriter.store(w);
    return before;
}

Writer* CurrentWriter() {
    std::lock_guard<std::mutex> lock(g_writerMutex);
    return g_writer;
}

// Call with queueLock held, as signalled is a plain bool. The flag keeps a wake-up that arrives
// while the writer is busy and not waiting.
void Signal(Writer* w) {
    w->signalled = true;
    w->wake.notify_one();
}

// Reports a late record: its age in whole seconds and how many records still wait.
void CheckDelay(const uint8_t* record, size_t stillQueued) {
    // A delay report can itself be written late; without this test it would give rise to another
    // report. The stored id includes the product base, so the base is added before comparing.
    if (platform::LoadU32(record + lnq_record::kMessageId) == kLnqWriterDelayId + LnqGetProductBase()) return;
    const uint64_t built = platform::LoadU64(record + lnq_record::kTime);
    const uint64_t now = platform::FileTimeNow();
    // The first test covers a clock that was set back: the unsigned difference would otherwise
    // wrap to a huge age.
    if (now <= built || now - built <= kLnqWriterDelayLimit) return;
    // Runs with neither the queue lock nor the LNQ lock held by WriterMain, so the new event can
    // take either. Whole-number division drops the fraction: 12.7 seconds are reported as 12.
    LNQEventI2(kLnqWriterDelayId, 0, 0,
               static_cast<int32_t>((now - built) / platform::kFileTimeUnitsPerSecond),
               static_cast<int32_t>(stillQueued));
}

// Each round waits, empties the queue and then tests for a stop. Records queued before an ordinary
// stop are therefore still written, and the log files are closed by this thread as its last work
// on them.
void WriterMain(Writer* w) {
    uint32_t taken = 0;
    for (;;) {
        {
            // Waits for a wake-up or the writer's period, in short slices so that a stop from the crash
            // handler (which cannot signal the condition) is seen within kLnqWriterFaultPollMs.
            std::unique_lock<std::mutex> lock(w->queueLock);
            for (uint32_t waited = 0; waited < kLnqWriterWaitMs && !w->signalled && !w->faultStop.load();
                 waited += kLnqWriterFaultPollMs) {
                w->wake.wait_for(lock, std::chrono::milliseconds(kLnqWriterFaultPollMs),
                                 [w] { return w->signalled; });
            }
            // Cleared under the queue lock before the queue is emptied. A record added later sets
            // it again, so the next wait returns at once.
            w->signalled = false;
        }
        for (;;) {
            LnqRecordBuffer record;
            size_t left = 0;
            {
                // Held just long enough to take one record, so other threads can queue while it is
                // written, and released before LNQLock to keep the lock order.
                std::lock_guard<std::mutex> lock(w->queueLock);
                if (w->queue.empty()) break;
                record = std::move(w->queue.front());
                w->queue.pop_front();
                left = w->queue.size();
            }
            if (++taken % kLnqWriterDelayCheckEvery == 0) CheckDelay(record.get(), left);
            // Taken anew for each record, which lets other threads in between two writes of a long
            // queue.
            LNQLock();
            LnqWriteOut(LnqGetOutputs(), record.get());
            LNQUnlock();
        }
        bool stop = false;
        {
            std::lock_guard<std::mutex> lock(w->queueLock);
            // The queue is tested again under its lock because a record may have arrived since the
            // inner loop found it empty; in that case another round writes it.
            stop = (w->stop || w->faultStop.load()) && w->queue.empty();
        }
        if (stop) break;
    }
    w->running.store(false);
    LNQCloseLogFiles();
    // Set after the files are closed, so the crash handler's wait covers the closing too.
    w->ended.store(true);
    std::lock_guard<std::mutex> lock(w->doneLock);
    w->finished = true;
    w->done.notify_all();
}

// The insertion texts of a record: every integer and string argument in order.
std::string EventLogText(const uint8_t* record) {
    LnqRecordTexts texts;
    LnqReadRecordTexts(record, &texts);
    const uint32_t id = platform::LoadU32(record + lnq_record::kMessageId);
    // Without a table for the product, or without a text for the id, the arguments are joined
    // instead, so the entry still carries its data: 5 and disk give "5 | disk".
    platform::MessageTable* table = LnqMessageTableOfProduct(LnqProductOfMessage(id));
    const char* text = table != nullptr ? table->Find(id) : nullptr;
    if (text != nullptr) return platform::FormatMessageText(text, texts.arguments, texts.argumentCount);
    std::string joined;
    for (int i = 0; i < texts.argumentCount; ++i) {
        if (i != 0) joined += " | ";
        joined += texts.arguments[i];
    }
    return joined;
}

}  // namespace

// ---- writer ----

bool LnqWriterRunning() {
    Writer* w = CurrentWriter();
    return w != nullptr && w->running.load();
}

void LnqQueueForWriter(LnqRecordBuffer record, bool atFront) {
    // With no writer installed the record goes no further.
    Writer* w = CurrentWriter();
    if (w == nullptr) return;
    std::lock_guard<std::mutex> lock(w->queueLock);
    // A record put at the front is written before those already waiting, out of the order in which
    // they were queued.
    if (atFront) {
        w->queue.push_front(std::move(record));
    } else {
        w->queue.push_back(std::move(record));
    }
    Signal(w);
}

// The exchange comes first, so later callers find no writer, and of two threads stopping at once
// just one gets the pointer. Do not call this with the LNQ lock held: the writer needs that lock
// to write and to close the files, and the wait would run to its limit.
void LnqStopWriterThread() {
    Writer* w = ExchangeWriter(nullptr);
    if (w == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(w->queueLock);
        w->stop = true;
        Signal(w);
    }
    bool finished = false;
    {
        std::unique_lock<std::mutex> lock(w->doneLock);
        finished = w->done.wait_for(lock, std::chrono::milliseconds(kLnqWriterStopWaitMs),
                                    [w] { return w->finished; });
    }
    if (finished) {
        // The join comes before the delete because the writer still touches doneLock and done
        // after setting finished.
        w->thread.join();
        delete w;
        return;
    }
    w->thread.detach();  // still writing after 2000 ms: left to end on its own (the writer is then leaked)
}

// Takes no lock and signals no condition; the writer sees faultStop at its next poll. The wait is
// bounded because the crashed thread may be the writer itself or may hold the LNQ lock, and then
// ended is never set.
void LnqStopWriterAfterFault() {
    Writer* w = g_faultWriter.load();
    if (w == nullptr || !w->running.load()) return;
    w->faultStop.store(true);
    const timespec slice{0, 10 * 1000 * 1000};
    for (uint32_t waited = 0; waited < kLnqWriterStopWaitMs && !w->ended.load(); waited += 10) {
        nanosleep(&slice, nullptr);
    }
}

// Returns 0 only when the log file set does not start. If the thread cannot be launched the result
// is still 1, and records are written without a queue.
int LNQInitLogFile(int writerThread) {
    if (!LnqInitLogFileSet()) return 0;
    if (!writerThread || CurrentWriter() != nullptr) return 1;
    auto* w = new Writer;
    // Set before the launch; set afterwards, it could overwrite the false that a quickly ended
    // thread has stored.
    w->running.store(true);
    ExchangeWriter(w);
    if (!platform::LaunchThread(&w->thread, [w] { WriterMain(w); })) {
        // Withdrawn before the delete, so that neither pointer is left on freed memory.
        ExchangeWriter(nullptr);
        delete w;
        LnqConsolePrintf(
            "LNQInitLogFile failed to create write thread, reverting to non threaded operation.\n");
        // Gives LNQPrintLastApiError a code to print; EAGAIN is the usual one for a thread that
        // could not be created.
        platform::SetThreadLastError(EAGAIN);
        LNQPrintLastApiError();
    }
    return 1;
}

// ---- system log ----

namespace {

// The event source of a product 2 to 15: its name from the product's LNQ_MODULES key, its registration
// values below the event log's application key, then the source itself. Empty (printed) on failure.
std::string RegisterProductSource(int product) {
    const RegHandle root = LnqSettingsRegistryRoot();
    const std::string modules = std::string(kLnqModulesKey) + "\\" + std::to_string(product);
    RegistryKey key;
    if (!key.Open(modules.c_str(), platform::kKeyRead, root)) {
        LnqConsolePrintf("LNQ library: warning could not open %s key for product ID %d. LastError = %d",
                         modules.c_str(), product, static_cast<int>(key.GetLastResult()));
        return std::string();
    }
    // The order matters: texts[0] names the source, texts[1] becomes the category file and
    // texts[2] the message file. All three must be present.
    const char* const names[] = {"ProductName", "CATDLL", "MSGDLL"};
    std::string texts[3];
    for (int i = 0; i < 3; ++i) {
        if (!RegReadString(key.GetHandle(), names[i], &texts[i])) {
            LnqConsolePrintf("LNQ library: warning could not determine %s for product ID %d. LastError = %d",
                             names[i], product, static_cast<int>(platform::ThreadLastError()));
            return std::string();
        }
    }
    const std::string source = std::string(kLnqProductSourcePrefix) + " " + texts[0];
    const std::string hive = std::string(kLnqEventLogApplicationKey) + "\\" + source;
    RegistryKey entries;
    if (!entries.Create(hive.c_str(), platform::kKeyAllAccess, root)) {
        LnqConsolePrintf(
            "LNQ library: warning could not create / open %s registry hive for product ID %d. LastError = %d",
            hive.c_str(), product, static_cast<int>(entries.GetLastResult()));
        return std::string();
    }
    // The chain ends at the first failure, so GetLastResult describes that one; values set before
    // it stay in the registry. The + 1 counts the terminating zero of a REG_SZ value.
    // TypesSupported 7 is error 1, warning 2 and information 4 together.
    const bool written = entries.SetDWORD("TypesSupported", 7) && entries.SetDWORD("CategoryCount", 0xFFFF) &&
                         entries.SetValue("CategoryMessageFile", REG_SZ,
                                          static_cast<uint32_t>(texts[1].size() + 1), texts[1].c_str()) &&
                         entries.SetValue("EventMessageFile", REG_SZ,
                                          static_cast<uint32_t>(texts[2].size() + 1), texts[2].c_str());
    if (!written) {
        LnqConsolePrintf(
            "LNQ library: warning could not create entries under %s for product ID %d. LastError = %d",
            hive.c_str(), product, static_cast<int>(entries.GetLastResult()));
        return std::string();
    }
    return source;
}

}  // namespace

int LnqOpenEventSource(int product) {
    // Cleared first, so a failed reopening leaves event log output off. Products outside 2 to 15
    // share the common source name and need no registration here.
    g_sourceOpen.store(false);
    if (product >= 2 && product <= 15) {
        const std::string source = RegisterProductSource(product);
        if (source.empty()) return 0;
        if (!platform::OpenEventSource(source)) {
            LnqConsolePrintf(
                "LNQ library: warning couldn't register event source %s for product ID %d.  "
                "LastError = %d\n",
                source.c_str(), product, static_cast<int>(platform::ThreadLastError()));
            return 0;
        }
        g_sourceOpen.store(true);
        return 1;
    }
    if (!platform::OpenEventSource(kLnqEventSourceName)) {
        LNQPrintLastApiError();
        return 0;
    }
    g_sourceOpen.store(true);
    return 1;
}

uint16_t LnqEventCategory(uint32_t id) {
    // The facility is bits 16 to 27 of the id, and its low byte becomes the category: 0xC0050010
    // gives 5, and so does a facility of 0x105.
    const uint32_t facility = (id >> 16) & 0xFFF;
    if (facility == 0) return kLnqCategoryNoFacility;
    return static_cast<uint16_t>(facility & 0xFF);
}

void LNQWriteEventLog(const uint8_t* record) {
    const uint32_t id = platform::LoadU32(record + lnq_record::kMessageId);
    // The top two bits: 0xC0050010 >> 30 is 3, an error. Severities 0 and 1 both become
    // information entries.
    const uint32_t severity = id >> 30;
    if (g_sourceOpen.load() && severity >= LnqSettings().ntEventLogLevel) {
        platform::EventLogType type = platform::EventLogType::kInformation;
        if (severity == 2) type = platform::EventLogType::kWarning;
        if (severity == 3) type = platform::EventLogType::kError;
        // The sum is made in 32 bits, so a data length of 65535 gives 65567 and does not wrap.
        const size_t dataSize = platform::LoadU16(record + lnq_record::kDataLength) + 32u;
        if (!platform::WriteEventLogEntry(type, LnqEventCategory(id), id, EventLogText(record), dataSize) &&
            !g_reportEventFailed.exchange(true)) {
            LnqConsolePrintf("ReportEvent failed.  GetLastError returned %d\n",
                             static_cast<int>(platform::ThreadLastError()));
        }
    }
    // Outside the condition: it runs for each record, including those below the level or without
    // an open source.
    LnqGetServer().DisconnectForLoad(record);
}

void LnqResetOutputsForTest() {
    // The writer goes first, so that it is not using the source or the files while they are
    // closed. It closes the log files as it ends; the call at the bottom covers the case with no
    // writer.
    LnqStopWriterThread();
    platform::CloseEventSource();
    g_sourceOpen.store(false);
    g_reportEventFailed.store(false);
    LNQCloseLogFiles();
}

// ---- the outputs object ----

LnqStandardOutputs& LnqStandardOutputs::Instance() {
    static LnqStandardOutputs* outputs =
        new LnqStandardOutputs;  // never destroyed: used until the process ends
    return *outputs;
}

void LnqStandardOutputs::LoadSettings(LnqCrashCallback crashCallback) {
    LNQLoadSettings(crashCallback);
}
int LnqStandardOutputs::InitLogFile(int writerThread) {
    return LNQInitLogFile(writerThread);
}
int LnqStandardOutputs::OpenEventSource() {
    return LnqOpenEventSource();
}
bool LnqStandardOutputs::WriterRunning() {
    return LnqWriterRunning();
}
void LnqStandardOutputs::QueueForWriter(LnqRecordBuffer record, bool atFront) {
    LnqQueueForWriter(std::move(record), atFront);
}
void LnqStandardOutputs::DisplayEvent(const uint8_t* record, int withNames, int localTime) {
    LNQDisplayEvent(record, withNames, localTime);
}
void LnqStandardOutputs::ReportEvent(const uint8_t* record) {
    LNQReportEvent(record);
}
void LnqStandardOutputs::WriteEventLog(const uint8_t* record) {
    LNQWriteEventLog(record);
}
void LnqStandardOutputs::CloseLogFiles() {
    LNQCloseLogFiles();
}
void LnqStandardOutputs::StopLogWriter() {
    LnqStopWriterThread();
}
void LnqStandardOutputs::StopLogWriterAfterFault() {
    LnqStopWriterAfterFault();
}

// Folds two results into one: 0 when LNQFormatMessage returns 0, whatever the flag says, -1 when
// it returns nonzero but sets failed, and 1 otherwise.
int LnqStandardOutputs::FormatMessage(const uint8_t* record, std::string* out, uint32_t language) {
    bool failed = false;
    const int result = LNQFormatMessage(record, out, language, &failed);
    if (result == 0) return 0;
    return failed ? -1 : 1;
}
