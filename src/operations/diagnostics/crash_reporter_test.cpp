#include "operations/diagnostics/crash_reporter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "foundation/lnq/lnq_state.h"
#include "foundation/lnq/output/lnq_settings.h"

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

}  // namespace crash_reporter_test_local
