#include "operations/diagnostics/crash_reporter.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_library.h"
#include "foundation/lnq/lnq_prepared_record.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/lnq/output/lnq_logfile.h"
#include "foundation/lnq/output/lnq_settings.h"
#include "platform/clock.h"
#include "platform/crash_handler.h"

namespace {

// Trace bit of the crash handler's detail messages.
constexpr uint32_t kCrashDetailTraceBit = 0x10000000;

// The error-message record of the handler's reports, prepared at installation: inside the handler a report
// only fills in its text and time and is written to the current log file with write(2), so a fault inside
// the allocator or a C library lock still leaves it in the log.
LnqPreparedRecord g_CrashRecord;

bool ReportToLnq(const char* text) {
    if (LNQTryLock() == 0) return false;
    const bool written =
        g_CrashRecord.Write(LnqLogFiles().CurrentDescriptor(), text, platform::FileTimeNow());
    LNQUnlock();
    return written;
}

bool DetailOn() {
    return (LNQGetTraceMask() & kCrashDetailTraceBit) != 0;
}

// The program's crash callback, taken at installation (the library's getter takes a lock).
LnqCrashCallback g_CrashCallback = nullptr;

void CallCrashCallback() {
    if (g_CrashCallback != nullptr) g_CrashCallback();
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
    g_CrashRecord.Prepare();
    // The log-file set is made now, not on the handler's first report: making it allocates.
    (void)LnqLogFiles();
    g_CrashCallback = LnqGetCrashCallback();
    platform::CrashHooks hooks;
    hooks.onCrash = &CallCrashCallback;
    hooks.report = &ReportToLnq;
    hooks.detailOn = &DetailOn;
    hooks.onEnd = &LnqStopLogWriterAfterFault;
    result_ = platform::InstallCrashHandler(settings, hooks);
}

void InstallQvoCrashReporter() {
    static QvoCrashReporter reporter;
    LnqSetExceptionHandler(&reporter);
}
