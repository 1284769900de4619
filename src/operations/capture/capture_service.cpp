/*
 * Keeps the one capture that messages are recorded into, replaces it at start-up or on an admin
 * request, and writes the model's state next to it so that a playback has a starting point.
 * Received messages reach the current capture without the service lock, while output takes the
 * lock because it may come from other threads. A replaced capture is told to end once its queue is
 * empty, then waits in a list until a later replacement or the exit joins it. An admin request
 * goes through its refusals, swaps the capture and builds the state on the calling thread, and
 * leaves the file writing to a worker thread whose answer returns as a message.
 */
#include "operations/capture/capture_service.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controller/autocheck/admin_reply_seam.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq_trace.h"
#include "foundation/transfer/transfer_builder.h"
#include "kqwide/registry/qvo_registry.h"
#include "operations/capture/capture_file.h"
#include "operations/capture/qvo_capture.h"
#include "platform/byte_order.h"
#include "platform/machine/runtime_dir.h"
#include "platform/thread.h"
#include "transport/qvo_output.h"

namespace capture {

namespace {

constexpr uint16_t kStateVersion = 1;

// Runs on the writer thread. The 8-byte body holds the handle at offset 0 and the tag at offset 4,
// the two values NewCaptureWritten needs, so the reader of this message type must unpack them in
// that order.
void PostWritten(uint32_t replyHandle, uint32_t replyTag) {
    QVOOutput output(kDestinationOwnInput, kClassQVOOwn, kTypeNewCaptureWritten);
    uint8_t* area = output.ReserveHeader(8);
    if (area == nullptr) {
        LNQTraceMessage("NewCapThread::NewCapHandler - the answer to the admin tool is lost.");
        return;
    }
    platform::StoreU32(area, replyHandle);
    platform::StoreU32(area + 4, replyTag);
    output.Flush();
}

// Read by the writer thread without a lock, so it is to be changed only while no write is running.
WrittenPoster g_WrittenPoster = &PostWritten;

// The writer of a newcap's state file: one thread at a time, at below-normal priority, which answers the
// admin tool when the file is written. Its owner (the service) joins it before it starts another.
class NewCapThread {
  public:
    // Destroying a std::thread that is still joinable ends the process, hence the join here.
    ~NewCapThread() { Join(); }
    bool IsActive() const { return m_Active.load(); }
    // Times count ten million ticks to the second. The first test keeps the unsigned subtraction
    // from wrapping, and the division rounds up: 900000000 ticks left give 90 seconds, 900000001
    // give 91. A positive remainder therefore never reads as 0, which IsWaiting relies on.
    int32_t SecondsToWait(uint64_t now) const {
        if (m_NextAllowed <= now) return 0;
        return static_cast<int32_t>((m_NextAllowed - now + 9999999ull) / 10000000ull);
    }
    bool IsWaiting(uint64_t now) const { return SecondsToWait(now) > 0; }
    void SetWaitPeriod(uint64_t now, int32_t seconds) {
        m_NextAllowed = now + static_cast<uint64_t>(seconds) * 10000000ull;
    }
    // Takes over the builder and starts one write. HandleNewCapRequest tests IsActive beforehand
    // because a call during a write returns here without an answer, and the builder is freed with
    // the parameter.
    void Request(std::unique_ptr<TransferBuilder> builder, uint32_t replyHandle, uint32_t replyTag,
                 const std::string& path, bool trace) {
        if (IsActive()) return;
        // An inactive writer may still be sending its last answer, and its thread stays joinable
        // until joined. The thread object must be free before it is used again.
        Join();
        // Set before the launch: set afterwards, it could overwrite the false that a quick writer
        // had already stored, and the writer would look busy for good.
        m_Active = true;
        // From here a raw pointer carries ownership. Exactly one side frees it: Write, which wraps
        // it again at once, or the delete below when no thread started.
        auto* raw = builder.release();
        // The path is captured by copy, since the caller passes a temporary string that is gone
        // before the thread has finished.
        if (!platform::LaunchThread(&m_Thread, [this, raw, replyHandle, replyTag, path, trace] {
                Write(std::unique_ptr<TransferBuilder>(raw), replyHandle, replyTag, path, trace);
            })) {
            delete raw;
            // Without this, every later newcap would be refused as if a write were in progress.
            m_Active = false;
            if (trace)
                LNQTraceMessageErrno(
                    "NewCapThread::Start - NewCapThread Timer Start Failed, Last Error is %ld",
                    static_cast<long>(errno));
        }
    }
    void Join() {
        if (m_Thread.joinable()) m_Thread.join();
    }

  private:
    void Write(std::unique_ptr<TransferBuilder> builder, uint32_t replyHandle, uint32_t replyTag,
               const std::string& path, bool trace) {
        platform::SetCurrentThreadPriority(platform::ThreadPriority::kBelowNormal);
        const std::clock_t start = std::clock();
        WriteCaptureStateFile(*builder, path);
        if (trace)
            LNQTraceMessage("NewCapThread::NewCapHandler - Time taken to write records is %.4lf secs.",
                            static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
        // Frees the built records before the flag drops, so a newcap accepted right afterwards
        // does not hold a second set in memory beside this one.
        builder.reset();
        // Done before the answer goes: a newcap that the answer's reader sends at once finds no write in
        // progress. The answer changes the model (the debug output's sequence): it is sent on the main
        // thread, at the point of the input where this message arrives.
        m_Active = false;
        g_WrittenPoster(replyHandle, replyTag);
    }

    // Set by the requesting thread and cleared by the writer thread, hence atomic.
    std::atomic<bool> m_Active{false};
    // Zero lets the first request through without a wait. The writer thread does not touch it, so
    // it needs no atomic.
    uint64_t m_NextAllowed = 0;
    std::thread m_Thread;
};

struct Service {
    std::mutex lock;  // the current capture, against the exit handler and the output of other threads
    std::unique_ptr<QVOCapture> current;
    // Lets CapturingOutput answer without the lock. It is changed together with `current`, under
    // the lock.
    std::atomic<bool> outputOn{false};  // the current capture has an output stream
    // Replaced captures that may still have queued data. Retire adds and sweeps them, and
    // FinishCaptures waits for the rest.
    std::vector<std::unique_ptr<QVOCapture>> finishing;
    // Its presence also marks that capture was started or enabled at some time:
    // HandleNewCapRequest refuses while it is null.
    std::unique_ptr<NewCapThread> newCap;
    // The next number to give out, shared by NewCapture and HandleEndTestCase, so a new capture
    // and a new test case never get the same one.
    int32_t testCase = 0;
    bool dumpPending = false;  // the state goes with the first captured message
};

Service& TheService() {
    static Service* service = new Service;  // lives to the end of the process (exit handlers use it)
    return *service;
}

// Uses the blocks open to unprivileged users and widens before multiplying: 524288 blocks of 4096
// bytes give 2147483648, exactly the newcap minimum. On failure only *error is set.
bool StatFreeSpace(const std::string& directory, uint64_t* bytes, long* error) {
    struct statvfs fs {};
    if (::statvfs(directory.c_str(), &fs) != 0) {
        *error = errno;
        return false;
    }
    *bytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    return true;
}

FreeSpaceFunction g_FreeSpace = &StatFreeSpace;

// May return null, so each caller tests the result before using it.
QVOCtrlBlock* Block() {
    return GetGlobalInformation()->PeekQVOCtrlBlock();
}

bool TraceQVOMessages() {
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    return global != nullptr && global->GetTraceQVOMessages() != 0;
}

// Gives 0 while there is no global object, instead of asking for the current time.
uint64_t ControllerTime() {
    GlobalInformation* info = GetGlobalInformation();
    return info->PeekGlobalObject() != nullptr ? info->GetCurrentTime() : 0;
}

// Copies the control block's values at this moment; a later change to the block does not alter the
// returned settings.
CaptureSettings SettingsOf(const QVOCtrlBlock& block) {
    CaptureSettings settings;
    // Only the value 1 turns input or output on, whereas compression and ZEPT accept any nonzero
    // value.
    settings.input = block.GetCaptureMessages() == 1;
    settings.output = block.GetCaptureOutput() == 1;
    settings.fileLimit = static_cast<uint32_t>(block.GetCaptureDataFileMaxBytes());
    settings.totalLimit = static_cast<uint32_t>(block.GetCaptureDataFileTotalMaxBytes());
    // The flag alone is not enough: with a null or empty command, compression stays off and the
    // format and extension keep their defaults. The command is thus known to be non-null when it
    // is copied below.
    settings.compression = block.GetCaptureCompression() != 0 &&
                           block.GetCaptureCompressionCmd() != nullptr &&
                           block.GetCaptureCompressionCmd()[0] != '\0';
    if (settings.compression) {
        settings.zipFormat = block.GetCaptureCompressionCmd();
        settings.zipExtension =
            block.GetCaptureCompressionExt() != nullptr ? block.GetCaptureCompressionExt() : "";
    }
    settings.zept = block.GetEnableZEPT() != 0;
    settings.zeptBlockID = block.GetZEPTBlockID();
    settings.root = platform::RuntimeDir();
    settings.registryBase = GetGlobalInformation()->GetRegBase();
    return settings;
}

std::unique_ptr<QVOCapture> NewCapture(const QVOCtrlBlock& block) {
    Service& service = TheService();
    const CaptureSettings settings = SettingsOf(block);
    // Outside ZEPT mode the capture gets -1 and the counter does not move.
    const int32_t testCase = settings.zept ? service.testCase++ : -1;
    // Each capture of the ZEPT mode is a test block of its own: the next one takes the next number.
    if (settings.zept)
        QVORegistry::SetQVOValue(static_cast<uint32_t>(settings.zeptBlockID + 1), "ZEPTBlockID");
    return std::make_unique<QVOCapture>(settings, LocalFileTimeNow(), testCase);
}

// Captures replaced by a newer one end when their queue is written; the ended ones are joined here.
void Retire(std::unique_ptr<QVOCapture> old) {
    // Called with the service lock held, as it changes the finishing list. A null argument only
    // sweeps the list.
    Service& service = TheService();
    if (old) {
        // Must come before the sweep, because the capture ends only after being told to and the
        // sweep may join it in this same call if its queue is already empty.
        old->SetExitWhenEmpty(1);
        service.finishing.push_back(std::move(old));
    }
    for (auto it = service.finishing.begin(); it != service.finishing.end();) {
        if ((*it)->IsQueueEmpty()) {
            (*it)->Join();
            // erase returns the element after the removed one, so the iterator is advanced only in
            // the other branch. Captures with queued data are left for a later sweep, which keeps
            // this from waiting on a long queue.
            it = service.finishing.erase(it);
        } else {
            ++it;
        }
    }
}

void Reply(uint32_t handle, uint32_t tag, const std::string& text) {
    GetAdminReply().DumpStructReply(handle, tag, text);
}

}  // namespace

// Creates and closes the file first, then gives the builder the path. The mode passed to open
// counts only for a newly created file, so fchmod covers one that was already there. O_NOFOLLOW
// makes open fail when the last part of the path is a symbolic link.
bool WriteCaptureStateFile(TransferBuilder& builder, const std::string& path) {
    // The state holds the model: the file is made readable by its owner only before anything is written.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        LNQTraceMessageErrno("Unable to create/open to %s.", path.c_str());
        return false;
    }
    ::fchmod(fd, 0600);
    ::close(fd);
    return builder.WriteStateFile(path.c_str()) != 0;
}

void StartCapture(bool /*stateReceived*/) {
    QVOCtrlBlock* block = Block();
    if (block == nullptr) return;
    Service& service = TheService();
    // Built before the lock is taken, so threads sending output are not held up by the
    // construction.
    std::unique_ptr<QVOCapture> created = NewCapture(*block);
    // Stays usable after the move below, since the service then owns the same object.
    QVOCapture* capture = created.get();
    {
        std::lock_guard<std::mutex> guard(service.lock);
        Retire(std::move(service.current));
        service.current = std::move(created);
        service.outputOn = service.current->CapturesOutput();
    }
    // A repeated start keeps the existing writer, and with it any wait period still running.
    if (!service.newCap) service.newCap = std::make_unique<NewCapThread>();
    // The capture starts from the state it is taken in, whether the model is fresh or received: the state
    // is written when the first message is captured, after the start has completed, so that a playback of
    // the capture loads that state and then the captured input.
    service.dumpPending = block->GetCaptureMessages() == 1 && !capture->GetCaptureDirectory().empty();
}

namespace {

// Writes on the calling thread, so the first message is captured only after the state has been
// written. Unlike a newcap it sends no answer and starts no wait period.
void DumpStartState(const QVOCapture& capture) {
    LNQTraceMessage("\nQVOInput::InitComplete - Starting to capture the state transfer dump");
    TransferBuilder builder;
    builder.BuildState(kStateVersion);
    WriteCaptureStateFile(builder, capture.GetCaptureDirectory() + "/" + kStateFileName);
    LNQTraceMessage("QVOInput::InitComplete - State transfer dump Completed\n");
}

}  // namespace

// Reads the setting anew at each call, so clearing it stops message capture although the object
// remains. CaptureMessage itself tests only the object.
bool Capturing() {
    QVOCtrlBlock* block = Block();
    return block != nullptr && block->GetCaptureMessages() == 1 && TheService().current != nullptr;
}

void CaptureMessage(const XrbHeader& header, const uint8_t* body, bool essential) {
    Service& service = TheService();
    // No lock is needed for this read: `current` is replaced on the main thread, where this runs
    // too.
    QVOCapture* capture = service.current.get();
    if (capture == nullptr) return;
    if (service.dumpPending) {
        // Cleared before the dump, so the state is attempted once per start even if the write
        // fails.
        service.dumpPending = false;
        DumpStartState(*capture);
    }
    capture->CaptureMessage(header, body, essential, ControllerTime());
}

// The service keeps ownership. The pointer must not be held across a new capture, because Retire
// may destroy the old object.
QVOCapture* CurrentCapture() {
    return TheService().current.get();
}

// A hint that can be out of date by the time the caller acts on it; CaptureOutput therefore tests
// the pointer again under the lock.
bool CapturingOutput() {
    QVOCtrlBlock* block = Block();
    return TheService().outputOn.load() && block != nullptr && block->GetCaptureOutput() == 1;
}

void CaptureOutput(const uint8_t* frame, size_t bodyLength) {
    Service& service = TheService();
    // Read before the lock, so the time is that of the call and not of the moment the lock came
    // free.
    const uint64_t time = ControllerTime();
    std::lock_guard<std::mutex> guard(service.lock);
    if (service.current) service.current->CaptureOutput(frame, bodyLength, time);
}

void FinishCaptures() {
    Service& service = TheService();
    std::lock_guard<std::mutex> guard(service.lock);
    // Turned off first, so that CapturingOutput says no while the joins below wait for the queues.
    service.outputOn = false;
    if (service.current) {
        // The capture must be told to end before the join. The object itself stays in `current`,
        // so pointers to it remain valid after this call.
        service.current->SetExitWhenEmpty(1);
        service.current->Join();
    }
    for (auto& old : service.finishing) {
        old->SetExitWhenEmpty(1);
        old->Join();
    }
    service.finishing.clear();
    if (service.newCap) service.newCap->Join();
}

// Up to the swap, a refusal leaves the running capture as it was. The one thing that may already
// have changed is the late enabling of capture below.
void HandleNewCapRequest(uint32_t replyHandle, uint32_t replyTag) {
    GlobalInformation* info = GetGlobalInformation();
    const bool trace = TraceQVOMessages();
    Service& service = TheService();
    if (info->IsPlaybackMode()) {
        if (trace) LNQTraceMessage("HandleNewCapRequest: This command is not supported during QVO Playback.");
        Reply(replyHandle, replyTag, "This command is not supported during QVO Playback.\n");
        return;
    }
    QVOCtrlBlock* block = Block();
    if (block == nullptr) return;
    // Works once, as the enabling flag is cleared. If a later check refuses the request, message
    // capture stays on and the writer exists, so a repeated newcap gets past this point.
    if (block->GetCaptureMessages() != 1 && block->GetCaptureEnabledAfterQVOStartup() == 1) {
        block->SetCaptureMessages(1);
        block->SetCaptureEnabledAfterQVOStartup(0);
        if (!service.newCap) service.newCap = std::make_unique<NewCapThread>();
        if (trace) LNQTraceMessage("HandleNewCapRequest: Capture is enabled");
    }
    if (!service.newCap) {
        if (trace)
            LNQTraceMessage("HandleNewCapRequest:Capture is not enabled, newcap command is not executed");
        Reply(replyHandle, replyTag, "Capture is not enabled, Operation aborted.\n");
        return;
    }
    // Tested before the wait period, so a request during a write is told of the write and not of
    // the seconds left.
    if (service.newCap->IsActive()) {
        if (trace)
            LNQTraceMessage(
                "HandleNewCapRequest: Previous newcap command's writing operation is in progress.");
        Reply(replyHandle, replyTag,
              "Previous newcap command's writing operation is in progress, Operation aborted.\n");
        return;
    }
    // Read once and used for both the test and the start of the next wait period, so both refer to
    // the same moment.
    const uint64_t now = ControllerTime();
    if (service.newCap->IsWaiting(now)) {
        const int32_t wait = service.newCap->SecondsToWait(now);
        if (trace)
            LNQTraceMessage(
                "HandleNewCapRequest: newcap command received within %d seconds. Wait for %d seconds to "
                "execute the newcap command again.",
                kNewCapWaitSeconds, wait);
        char text[200];
        std::snprintf(text, sizeof(text),
                      "newcap command received within %d seconds. Wait for %d seconds to execute the newcap "
                      "command again, Operation aborted.\n",
                      kNewCapWaitSeconds, wait);
        Reply(replyHandle, replyTag, text);
        return;
    }
    if (block->GetCaptureMessages() != 1) return;
    const std::string root = platform::RuntimeDir();
    if (trace)
        LNQTraceMessage("HandleNewCapRequest: Base directory for checking free disk space is %s",
                        root.c_str());
    uint64_t free = 0;
    long error = 0;
    if (!g_FreeSpace(root, &free, &error)) {
        if (trace) LNQTraceMessage("HandleNewCapRequest: Disk space calculation failed. Error = %ld", error);
        Reply(replyHandle, replyTag,
              "Disk space calculation failed. Error = " + std::to_string(error) + ", Operation aborted.\n");
        return;
    }
    // Exactly 2147483648 bytes is enough. One byte less is refused and, as the division rounds
    // down, reported as 2047 MB, so a refusal never shows the required 2048.
    if (free < kNewCapMinimumFreeBytes) {
        const unsigned long long mb = free / 1048576ull;
        if (trace)
            LNQTraceMessage(
                "HandleNewCapRequest: No enough free disk space. Free space is %llu MB, Minimum required "
                "is %llu MB",
                mb, 2048ull);
        Reply(replyHandle, replyTag,
              "No enough free disk space. Free space is " + std::to_string(mb) +
                  " MB, Minimum required is 2048 MB, Operation aborted.\n");
        return;
    }
    const std::clock_t start = std::clock();
    std::unique_ptr<QVOCapture> created = NewCapture(*block);
    QVOCapture* capture = created.get();
    {
        std::lock_guard<std::mutex> guard(service.lock);
        Retire(std::move(service.current));
        service.current = std::move(created);
        service.outputOn = service.current->CapturesOutput();
        // The state is written further down for this capture; a dump still pending from the start
        // would write it a second time with the first message.
        service.dumpPending = false;
    }
    // A capture whose directory could not be made has nowhere to keep the state: it stays in place (its
    // messages are queued and dropped), nothing is written and no success is reported.
    if (capture->GetCaptureDirectory().empty()) {
        LNQTraceMessage("HandleNewCapRequest: the new capture has no directory; its state is not written.");
        return;
    }
    const std::clock_t built = std::clock();
    auto builder = std::make_unique<TransferBuilder>();
    // Built on this thread straight after the swap, so the records describe the model at the point
    // where the new capture begins. Only the slow file writing is left to the other thread.
    builder->BuildState(kStateVersion);
    if (trace)
        LNQTraceMessage(
            "HandleNewCapRequest: Time taken to create new capture object is %.4lf secs and to build "
            "records is %.4lf secs.",
            static_cast<double>(built - start) / CLOCKS_PER_SEC,
            static_cast<double>(std::clock() - built) / CLOCKS_PER_SEC);
    service.newCap->Request(std::move(builder), replyHandle, replyTag,
                            capture->GetCaptureDirectory() + "/" + kStateFileName, trace);
    // Counts from the request, not from the end of the write: another newcap 30 seconds later is
    // told to wait 90. Refused requests and a capture without a directory return earlier and start
    // no wait.
    if (!service.newCap->IsWaiting(now)) service.newCap->SetWaitPeriod(now, kNewCapWaitSeconds);
}

// Has the signature of WrittenPoster, so it can also be installed as the poster to answer
// directly.
void NewCaptureWritten(uint32_t replyHandle, uint32_t replyTag) {
    Reply(replyHandle, replyTag, "Operation Successful.\n");
}

// Null brings back the default poster.
void SetWrittenPosterForTest(WrittenPoster poster) {
    g_WrittenPoster = poster != nullptr ? poster : &PostWritten;
}

// Works in three steps: copy into the gathering directory, sort out there, then move under the
// test case's name. A file that fails is traced and the others go on; only a missing target
// directory ends the work early.
void KeepTestCaseHistory(const std::string& captureDirectory, const std::string& baseDirectory,
                         int32_t finishedCase) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path hist = fs::path(captureDirectory) / "hist";
    // Asked first because create_directories returns false for a directory that already exists,
    // which would look like a failure below.
    if (fs::is_directory(hist, error)) {
        LNQTraceMessage("Directory %s already exists", hist.c_str());
    } else if (fs::create_directories(hist, error)) {
        LNQTraceMessage("Created %s directory", hist.c_str());
    } else {
        LNQTraceMessage("Couldn't create %s directory", hist.c_str());
        return;
    }
    // The history files of the run are gathered beside the captures first; the interval history files
    // 1314, 1315 and 1316 are not kept.
    const fs::path base(baseDirectory.empty() ? std::string(".") : baseDirectory);
    const fs::path gathered = base / "QVOcap";
    // Takes regular files whose extension is exactly ".hst". An entry whose type cannot be read
    // counts as no history file.
    auto isHistory = [](const fs::directory_entry& entry) {
        std::error_code ignored;
        return entry.is_regular_file(ignored) && entry.path().extension() == ".hst";
    };
    // If the directory cannot be opened, `error` is set and the loop does not run. Advancing with
    // increment(error) reports trouble the same way, where ++ would throw.
    for (fs::directory_iterator it(base / "hist", error), end; !error && it != end; it.increment(error)) {
        if (!isHistory(*it)) continue;
        // Kept apart from `error`, which is the loop's condition: one failed copy must not end the
        // gathering.
        std::error_code copyError;
        fs::copy_file(it->path(), gathered / it->path().filename(), fs::copy_options::overwrite_existing,
                      copyError);
        if (copyError) LNQTraceMessage("Couldn't copy %s to %s", it->path().c_str(), gathered.c_str());
    }
    // Collected first and moved afterwards, so no rename runs while the directory is being listed.
    std::vector<fs::path> kept;
    for (fs::directory_iterator it(gathered, error), end; !error && it != end; it.increment(error)) {
        if (!isHistory(*it)) continue;
        const std::string name = it->path().filename().string();
        // The numbers match anywhere in the name, so both skill_1314.hst and x1316y.hst are
        // dropped. Only the gathered copy is removed; the file in "hist" under the base directory
        // stays.
        if (name.find("1314") != std::string::npos || name.find("1315") != std::string::npos ||
            name.find("1316") != std::string::npos) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
            continue;
        }
        kept.push_back(it->path());
    }
    for (const fs::path& file : kept) {
        // For case 2, agent_0101.hst becomes TestCase_2_agent_0101.hst.
        const fs::path target =
            hist / ("TestCase_" + std::to_string(finishedCase) + "_" + file.filename().string());
        std::error_code moveError;
        fs::rename(file, target, moveError);
        // Any rename error leads here. The copy resets moveError when it succeeds, and the removal
        // reports into it again, so the trace below also covers a source that could not be
        // removed.
        if (moveError) {
            // Another file system: copied, then removed.
            fs::copy_file(file, target, fs::copy_options::overwrite_existing, moveError);
            if (!moveError) fs::remove(file, moveError);
        }
        if (moveError) LNQTraceMessage("Couldn't move %s to %s", file.c_str(), target.c_str());
    }
}

void HandleEndTestCase() {
    LNQTraceMessage("Received an End Test Case Request");
    QVOCtrlBlock* block = Block();
    Service& service = TheService();
    if (block == nullptr || block->GetEnableZEPT() == 0 || !service.current) return;
    // n is the case that starts now and n - 1 the one that ended. A first ZEPT capture takes 0 and
    // leaves the counter at 1, so the first request starts case 1 and files the history under
    // TestCase_0.
    const int32_t n = service.testCase++;
    service.current->StartTestCase(n);
    KeepTestCaseHistory(service.current->GetCaptureDirectory(), GetGlobalInformation()->GetKestrowBaseDir(),
                        n - 1);
}

// Null brings back the statvfs version.
void SetFreeSpaceForTest(FreeSpaceFunction function) {
    g_FreeSpace = function != nullptr ? function : &StatFreeSpace;
}

bool WaitNewCapIdleForTest(uint32_t timeoutMs) {
    Service& service = TheService();
    // Adds up the 5 ms sleeps instead of reading a clock. With a timeout of 0, a running write
    // gives false at once.
    for (uint32_t waited = 0; service.newCap && service.newCap->IsActive(); waited += 5) {
        if (waited >= timeoutMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The active flag drops before the answer is sent. Joining makes sure the answer has gone out
    // too, so a test can read the reply right after this returns.
    if (service.newCap) service.newCap->Join();
    return true;
}

bool NewCapWritingForTest() {
    Service& service = TheService();
    return service.newCap && service.newCap->IsActive();
}

void ResetCaptureServiceForTest() {
    // Must run before the lock below, because it takes the same non-recursive mutex itself. It
    // also joins the threads, so the objects can then be destroyed.
    FinishCaptures();
    Service& service = TheService();
    std::lock_guard<std::mutex> guard(service.lock);
    service.current.reset();
    service.newCap.reset();
    // Lets the next test number its cases from 0 again.
    service.testCase = 0;
}

}  // namespace capture
