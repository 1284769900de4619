#include "operations/diagnostics/crash_reporter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_library.h"
#include "foundation/lnq/lnq_record.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/lnq/lnq_trace.h"
#include "foundation/lnq/output/lnq_output.h"
#include "foundation/lnq/output/lnq_settings.h"
#include "foundation/registry/registry_key.h"
#include "platform/byte_order.h"
#include "platform/host.h"
#include "platform/registry_store/registry_store.h"

// The write function of a stream that faults.
extern "C" __attribute__((noinline)) ssize_t QvoCrashTestFaultingWrite(void*, const char*, size_t) {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    return 0;
}

// Faults while the allocator holds its main arena's lock: the allocator's statistics are printed under
// that lock to the standard error stream, here an unbuffered stream whose writes fault. A handler that
// allocated would wait for that lock for ever.
extern "C" __attribute__((noinline)) void QvoCrashTestFaultInsideTheAllocator() {
    // A second thread once makes the allocator lock its arenas for the process's life.
    std::thread([] {}).join();
    cookie_io_functions_t functions{};
    functions.write = &QvoCrashTestFaultingWrite;
    FILE* faulting = fopencookie(nullptr, "w", functions);
    if (faulting == nullptr) return;
    setvbuf(faulting, nullptr, _IONBF, 0);
    stderr = faulting;
    malloc_stats();
}

namespace crash_reporter_test_local {

namespace fs = std::filesystem;

// The LNQ library's settings reading installs the reporter; a fault then leaves a dump of this program in the
// log location.
TEST(CrashReporter, SettingsReadingInstallsItAndAFaultLeavesADumpInTheLogLocation) {
    char pattern[] = "/tmp/qvo-crashrep-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dumps = std::string(pattern) + "/logs";
    pid_t child = fork();
    if (child == 0) {
        LnqSettings().logFileLocation = dumps;
        InstallQvoCrashReporter();
        LnqInstallGlobalExceptionHandler();
        auto& reporter = static_cast<QvoCrashReporter&>(LnqGetExceptionHandler());
        if (reporter.GetInstallResult() != 0) _exit(3);
        raise(SIGSEGV);
        _exit(4);
    }
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
    int found = 0;
    if (fs::exists(dumps)) {
        for (const auto& entry : fs::directory_iterator(dumps)) {
            EXPECT_EQ(entry.path().filename().string().rfind(CrashProgramName() + "_", 0), 0u);
            ++found;
        }
    }
    EXPECT_EQ(found, 1);
    fs::remove_all(pattern);
}

// Runs the child until it ends (killed after a bound) → its wait status.
int WaitBounded(pid_t child) {
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
}

struct FaultCase {
    int writerThread;
    bool insideTheAllocator;
};

// A fault, inside the allocator or not, with and without the log writer thread: the handler's report still
// reaches the LNQ log file as an error-message record (the record was prepared at installation and is
// written with write(2)), and the signal ends the process within the bound (the handler's stop of the writer
// takes no lock and waits at most 2 s). Outside the allocator the events queued for the writer before the
// fault are written out before the process ends (inside it, the writer itself waits for the allocator).
class CrashReporterWriter : public ::testing::TestWithParam<FaultCase> {};

TEST_P(CrashReporterWriter, AFaultStillLeavesTheReportInTheLnqLog) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    if (GetParam().insideTheAllocator)
        GTEST_SKIP() << "the sanitizers' allocator takes no arena lock to fault under";
#endif
#if defined(__SANITIZE_THREAD__)
    // The child starts the log writer thread, which the thread sanitizer refuses after a fork of a process
    // that runs threads already (the whole test program, where earlier tests left theirs).
    if (std::filesystem::exists("/proc/self/task") &&
        std::distance(std::filesystem::directory_iterator("/proc/self/task"), {}) > 1)
        GTEST_SKIP() << "the thread sanitizer starts no thread in the child of a multi-threaded fork";
#endif
    const int writerThread = GetParam().writerThread;
    char pattern[] = "/tmp/qvo-crashlnq-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    pid_t child = fork();
    if (child == 0) {
        const int err = open((dir + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        auto registry = std::make_unique<platform::RegistryStore>(dir + "/registry.reg");
        RegistryKey key;
        if (!key.Create(
                "SOFTWARE\\Velmora Systems, Inc.\\HZX\\kq1\\LNQ\\CurrentVersion\\Library\\Processes\\qvo",
                platform::kKeyAllAccess, registry->Root()) ||
            !key.SetDWORD("LNQDisplayToScreen", 0))
            _exit(3);
        LnqSetSettingsRegistryRoot(registry->Root());
        platform::SetHostNameOverride("NODE1");
        LNQSetOutputs(&LnqStandardOutputs::Instance());
        InstallQvoCrashReporter();
        if (LNQInitialize("HZX\\kq1", dir.c_str(), "qvo", 3, 'A', writerThread, nullptr) != 1) _exit(4);
        LnqInstallGlobalExceptionHandler();
        if (static_cast<QvoCrashReporter&>(LnqGetExceptionHandler()).GetInstallResult() != 0) _exit(5);
        for (int i = 0; i < 100; ++i) LNQTraceMessage("queued before the fault %d", i);
        if (GetParam().insideTheAllocator) {
            QvoCrashTestFaultInsideTheAllocator();
        } else {
            QvoCrashTestFaultingWrite(nullptr, nullptr, 0);
        }
        _exit(6);
    }
    const int status = WaitBounded(child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
    std::string log;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".lnq") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        log += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The log's records back to back: one of them is the error message with the report's start.
    std::string report;
    for (size_t pos = 0; pos + kLnqRecordHeaderSize <= log.size();) {
        const auto* record = reinterpret_cast<const uint8_t*>(log.data() + pos);
        const uint32_t length = platform::LoadU32(record);
        if (length < kLnqRecordHeaderSize || pos + length > log.size()) break;
        LnqRecordTexts texts;
        if (platform::LoadU32(record + lnq_record::kMessageId) == kLnqErrorMessageId) {
            LnqReadRecordTexts(record, &texts);
            EXPECT_STREQ(texts.processName, "qvo");
            EXPECT_STREQ(texts.computerName, "NODE1");
            EXPECT_EQ(texts.argumentCount, 5);
            for (int i = 0; i < texts.argumentCount; ++i) report += texts.arguments[i];
            EXPECT_EQ(platform::LoadU32(record + length - 4), length);
        }
        pos += length;
    }
    // With the writer thread the writer may hold the LNQ lock at the fault (it writes the queued events):
    // a message written then (the report, the dump's notice, each on its own) goes to the standard error
    // output instead, as the handler's output rule says.
    if (writerThread != 0) {
        std::ifstream in(dir + "/stderr", std::ios::binary);
        report += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_NE(report.find("A Mini Dump File is available at"), std::string::npos) << report;
    EXPECT_NE(report.find("Exception code: 11 ACCESS_VIOLATION"), std::string::npos) << report;
    if (!GetParam().insideTheAllocator) {
        EXPECT_NE(log.find("queued before the fault 99"), std::string::npos);
    }
    fs::remove_all(pattern);
}

INSTANTIATE_TEST_SUITE_P(Faults, CrashReporterWriter,
                         ::testing::Values(FaultCase{0, true}, FaultCase{1, true}, FaultCase{1, false}));

}  // namespace crash_reporter_test_local
