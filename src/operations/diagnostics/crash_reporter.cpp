#include "operations/diagnostics/crash_reporter.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_library.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/lnq/output/lnq_logfile.h"
#include "foundation/lnq/output/lnq_settings.h"
#include "platform/crash_handler.h"

namespace {

// Trace bit of the crash handler's detail messages.
constexpr uint32_t kCrashDetailTraceBit = 0x10000000;

bool ReportToLnq(const char* text) {
    if (LNQTryLock() == 0) return false;
    LNQErrorMessage("%s", text);
    LNQUnlock();
    return true;
}

bool DetailOn() {
    return (LNQGetTraceMask() & kCrashDetailTraceBit) != 0;
}

void CallCrashCallback() {
    if (LnqCrashCallback callback = LnqGetCrashCallback()) callback();
}

}  // namespace

std::string CrashProgramName() {
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || program.filename().empty()) return "qvo";
    return program.filename().string();
}

void QvoCrashReporter::InstallGlobalExceptionHandler() {
    platform::CrashSettings settings;
    settings.controlWord = LnqGetGenerateSmallMemoryDump();
    const char* logDirectory = LnqGetLogDirectory();
    std::string directory =
        LnqLogFileDirectory(logDirectory != nullptr ? logDirectory : "", LnqSettings().logFileLocation);
    std::error_code error;
    if (!directory.empty()) settings.dumpDirectory = std::filesystem::absolute(directory, error).string();
    settings.programName = CrashProgramName();
    platform::CrashHooks hooks;
    hooks.onCrash = &CallCrashCallback;
    hooks.report = &ReportToLnq;
    hooks.detailOn = &DetailOn;
    hooks.onEnd = &LNQStopLogWriter;
    result_ = platform::InstallCrashHandler(settings, hooks);
}

void InstallQvoCrashReporter() {
    static QvoCrashReporter reporter;
    LnqSetExceptionHandler(&reporter);
}
