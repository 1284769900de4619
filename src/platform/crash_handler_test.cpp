#include "platform/crash_handler.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Outside the anonymous namespace and not inlined, so the call stack names it.
extern "C" __attribute__((noinline)) void QvoCrashTestFault(int signalNumber) {
    if (signalNumber == SIGSEGV) {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    }
    raise(signalNumber);
}

// Faults inside the C library's local time conversion, while it holds its time zone lock (its result goes
// nowhere): a handler that converted the time itself would wait for that lock for ever.
extern "C" __attribute__((noinline)) void QvoCrashTestFaultHoldingTheTimeZoneLock() {
    tm* volatile nowhere = nullptr;
    const time_t now = time(nullptr);
    localtime_r(&now, nowhere);
}

namespace crash_handler_test_local {

namespace fs = std::filesystem;

class CrashHandlerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/qvo-crash-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        dumps_ = root_ + "/dumps";
    }
    void TearDown() override { fs::remove_all(root_); }

    // Runs a child that installs the handler with the control word and faults with the signal; → the
    // signal that ended it (0 when it did not end by a signal within the bound).
    int RunFaultingChild(uint32_t controlWord, int signalNumber) {
        return RunChild(controlWord, [signalNumber] { QvoCrashTestFault(signalNumber); });
    }
    int RunChild(uint32_t controlWord, const std::function<void()>& fault) {
        pid_t child = fork();
        if (child == 0) {
            int err = open((root_ + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, 2);
            platform::CrashSettings settings;
            settings.controlWord = controlWord;
            settings.dumpDirectory = dumps_;
            settings.programName = "qvo-tvl";
            platform::CrashHooks hooks;
            hooks.detailOn = [] { return true; };
            if (platform::InstallCrashHandler(settings, hooks) != 0) _exit(3);
            if (platform::InstallCrashHandler(settings, hooks) != 1) _exit(4);
            fault();
            _exit(5);
        }
        int status = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    std::vector<std::string> Dumps() const {
        std::vector<std::string> names;
        if (!fs::exists(dumps_)) return names;
        for (const auto& entry : fs::directory_iterator(dumps_)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string root_;
    std::string dumps_;
};

// The local time as the dump file name spells it, to the second.
std::string LocalStamp() {
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return platform::CrashDumpFileName("qvo-tvl", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                       local.tm_hour, local.tm_min, local.tm_sec, 0)
        .substr(0, std::string("qvo-tvl_").size() + 14);
}

TEST_F(CrashHandlerTest, FaultingChildWritesTheReportAndAPrivateSmallDump) {
    const std::string before = LocalStamp();
    ASSERT_EQ(RunFaultingChild(1, SIGSEGV), SIGSEGV);
    const std::string after = LocalStamp();
    const std::string err = Read(root_ + "/stderr");
    EXPECT_NE(err.find("already installed"), std::string::npos) << err;  // the second installation
    EXPECT_NE(err.find("UNHANDLED EXCEPTION ********* STACK TRACE TO FOLLOW:\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Exception code: 11 ACCESS_VIOLATION (SIGSEGV"), std::string::npos) << err;
    EXPECT_NE(err.find("RIP:"), std::string::npos);
    EXPECT_NE(err.find("Call stack:"), std::string::npos);
    EXPECT_NE(err.find("QvoCrashTestFault+0x"), std::string::npos) << err;  // symbolised
    EXPECT_NE(err.find("A Mini Dump File is available at " + dumps_ + "/qvo-tvl_"), std::string::npos);

    std::vector<std::string> dumps = Dumps();
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0].size(), std::string("qvo-tvl_").size() + 17 + 5);
    EXPECT_EQ(dumps[0].substr(dumps[0].size() - 5), ".mdmp");
    // Named by the local time of the fault (the handler works it out without the C library's time zone code).
    const std::string stamp = dumps[0].substr(0, after.size());
    EXPECT_LE(before, stamp);
    EXPECT_LE(stamp, after);
    // The report's frames: the faulting function with its module, then its caller by its return address.
    EXPECT_NE(err.find("Fault address:  "), std::string::npos);
    const size_t frame = err.find("QvoCrashTestFault+0x");
    ASSERT_NE(frame, std::string::npos) << err;
    const std::string faulting = err.substr(frame, err.find('\n', frame) - frame);
    EXPECT_NE(faulting.find(" (/"), std::string::npos) << faulting;  // the module's path and offset
    const size_t next = err.find('\n', frame) + 1;
    EXPECT_NE(err.substr(next, err.find('\n', next) - next).find("RunFaultingChild"), std::string::npos)
        << err;
    struct stat st {};
    ASSERT_EQ(stat((dumps_ + "/" + dumps[0]).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(dumps_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const std::string dump = Read(dumps_ + "/" + dumps[0]);
    EXPECT_EQ(dump.rfind("QVO crash dump (small)\n", 0), 0u);
    EXPECT_NE(dump.find("QvoCrashTestFault+0x"), std::string::npos);
    EXPECT_NE(dump.find("Stack bytes from "), std::string::npos);
    EXPECT_EQ(dump.find("Memory map:"), std::string::npos);
}

// A fault while the C library holds a lock of its own (here the time zone's): the handler takes no such
// lock (no local time conversion, no stdio, no allocation), so it still writes the report and the dump,
// and the signal ends the process.
TEST_F(CrashHandlerTest, AFaultInsideTheCLibraryStillLeavesTheReportAndTheDump) {
    ASSERT_EQ(RunChild(1, &QvoCrashTestFaultHoldingTheTimeZoneLock), SIGSEGV);
    const std::string err = Read(root_ + "/stderr");
    EXPECT_NE(err.find("Exception code: 11 ACCESS_VIOLATION (SIGSEGV"), std::string::npos) << err;
    EXPECT_NE(err.find("QvoCrashTestFaultHoldingTheTimeZoneLock+0x"), std::string::npos) << err;
    EXPECT_NE(err.find("A Mini Dump File is available at"), std::string::npos) << err;
    EXPECT_EQ(Dumps().size(), 1u);
}

TEST_F(CrashHandlerTest, ControlWordChoosesTheDump) {
    struct Case {
        uint32_t controlWord;
        int signalNumber;
        const char* dumpHeader;  // null: no dump
        const char* faultName;
    } cases[] = {
        {0, SIGSEGV, nullptr, "ACCESS_VIOLATION"},
        {0x32, SIGABRT, "QVO crash dump (large)\n", "ABORT"},
        {0x80000001u, SIGTRAP, nullptr, "BREAKPOINT"},
        {0x1, SIGTRAP, "QVO crash dump (small)\n", "BREAKPOINT"},
        {0x7, SIGFPE, nullptr, "FLT_INVALID_OPERATION"},  // raised, no FPE code
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.controlWord);
        fs::remove_all(dumps_);
        ASSERT_EQ(RunFaultingChild(c.controlWord, c.signalNumber), c.signalNumber);
        const std::string err = Read(root_ + "/stderr");
        EXPECT_NE(err.find(c.faultName), std::string::npos) << err;
        EXPECT_NE(err.find("Call stack:"), std::string::npos);  // the report is written in every case
        std::vector<std::string> dumps = Dumps();
        if (c.dumpHeader == nullptr) {
            EXPECT_TRUE(dumps.empty());
        } else {
            ASSERT_EQ(dumps.size(), 1u);
            const std::string dump = Read(dumps_ + "/" + dumps[0]);
            EXPECT_EQ(dump.rfind(c.dumpHeader, 0), 0u);
            if (c.controlWord == 0x32) {
                EXPECT_NE(dump.find("Memory map:"), std::string::npos);
            }
        }
    }
    EXPECT_NE(Read(root_ + "/stderr").find("User disabled minidump."), std::string::npos);
}

TEST_F(CrashHandlerTest, DirectoryOthersMayWriteGetsNoDump) {
    ASSERT_EQ(mkdir(dumps_.c_str(), 0700), 0);
    ASSERT_EQ(chmod(dumps_.c_str(), 0777), 0);
    ASSERT_EQ(RunFaultingChild(1, SIGSEGV), SIGSEGV);
    EXPECT_TRUE(Dumps().empty());
    EXPECT_NE(Read(root_ + "/stderr").find("may be written by others"), std::string::npos);
}

TEST_F(CrashHandlerTest, PruningKeepsTheNewestAndTouchesNothingElse) {
    ASSERT_EQ(mkdir(dumps_.c_str(), 0700), 0);
    auto make = [&](const std::string& name, int age) {
        std::ofstream(dumps_ + "/" + name) << "x";
        timespec times[2] = {{1700000000 + age, 0}, {1700000000 + age, 0}};
        utimensat(AT_FDCWD, (dumps_ + "/" + name).c_str(), times, 0);
    };
    // Names out of time order: the modification time decides.
    for (int i = 0; i < 6; ++i) make(platform::CrashDumpFileName("qvo-tvl", 2026, 1, 1, 0, 0, 0, 900 - i), i);
    make("qvo-tdm_20260101000000000.mdmp", -5);  // another program
    make("qvo-tvl_2026010100000000.mdmp", -5);   // 16 digits
    make("qvo-tvl_20260101000000000.mdmp.txt", -5);
    ASSERT_EQ(mkdir((dumps_ + "/qvo-tvl_20260101000000001.mdmp").c_str(), 0700), 0);

    EXPECT_EQ(platform::PruneCrashDumps(dumps_, "qvo-tvl", 3), 0);
    std::vector<std::string> left = Dumps();
    std::vector<std::string> wanted = {
        "qvo-tdm_20260101000000000.mdmp",     "qvo-tvl_2026010100000000.mdmp",
        "qvo-tvl_20260101000000000.mdmp.txt", "qvo-tvl_20260101000000001.mdmp",
        "qvo-tvl_20260101000000895.mdmp",     "qvo-tvl_20260101000000896.mdmp",
        "qvo-tvl_20260101000000897.mdmp",
    };
    EXPECT_EQ(left, wanted);
    EXPECT_EQ(platform::PruneCrashDumps(dumps_, "qvo-other", 3), 1);
}

TEST_F(CrashHandlerTest, InstallationPrunesToTheNumberOfTheControlWord) {
    ASSERT_EQ(mkdir(dumps_.c_str(), 0700), 0);
    for (int i = 0; i < 5; ++i) {
        std::string name = platform::CrashDumpFileName("qvo-tvl", 2026, 1, 1, 0, 0, i, 0);
        std::ofstream(dumps_ + "/" + name) << "x";
        timespec times[2] = {{1700000000 + i, 0}, {1700000000 + i, 0}};
        utimensat(AT_FDCWD, (dumps_ + "/" + name).c_str(), times, 0);
    }
    // Keep 2 (bits 4-27), small dumps: two old dumps remain, then the new one.
    ASSERT_EQ(RunFaultingChild(0x21, SIGSEGV), SIGSEGV);
    std::vector<std::string> dumps = Dumps();
    ASSERT_EQ(dumps.size(), 3u);
    EXPECT_EQ(dumps[0], platform::CrashDumpFileName("qvo-tvl", 2026, 1, 1, 0, 0, 3, 0));
    EXPECT_EQ(dumps[1], platform::CrashDumpFileName("qvo-tvl", 2026, 1, 1, 0, 0, 4, 0));
}

TEST(CrashFaultName, SignalsAndCodes) {
    EXPECT_STREQ(platform::CrashFaultName(SIGFPE, FPE_INTDIV), "INT_DIVIDE_BY_ZERO");
    EXPECT_STREQ(platform::CrashFaultName(SIGFPE, FPE_FLTOVF), "FLT_OVERFLOW");
    EXPECT_STREQ(platform::CrashFaultName(SIGBUS, BUS_ADRALN), "DATATYPE_MISALIGNMENT");
    EXPECT_STREQ(platform::CrashFaultName(SIGILL, ILL_PRVOPC), "PRIV_INSTRUCTION");
    EXPECT_STREQ(platform::CrashFaultName(SIGTRAP, TRAP_TRACE), "SINGLE_STEP");
    EXPECT_EQ(platform::CrashDumpFileName("p", 2026, 12, 5, 3, 4, 5, 67), "p_20261205030405067.mdmp");
}

}  // namespace crash_handler_test_local
