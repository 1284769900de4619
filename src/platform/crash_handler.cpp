#include "platform/crash_handler.h"

#define UNW_LOCAL_ONLY
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <libunwind.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace platform {

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr size_t kReportBytes = 16384;
constexpr size_t kSmallStackBytes = 16 * 1024;
constexpr size_t kLargeStackBytes = 256 * 1024;
constexpr int kMaxFrames = 64;
constexpr size_t kNameDigits = 17;
constexpr const char kDumpSuffix[] = ".mdmp";

// Everything the handler reads, fixed at installation.
std::atomic<bool> g_installed{false};
std::atomic<uint32_t> g_keep{kCrashDefaultKeep};
uint32_t g_controlWord = 1;
bool g_dumpsAllowed = false;
char g_directory[4096];
char g_program[256];
CrashHooks g_hooks;
char g_report[kReportBytes];
size_t g_reportUsed = 0;
alignas(16) char g_altStack[256 * 1024];

void WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// One message of the handler by the output rule: the report hook, else standard error with a newline.
void Emit(bool detail, int error, const char* format, ...) __attribute__((format(printf, 3, 4)));
void Emit(bool detail, int error, const char* format, ...) {
    if (detail && (g_hooks.detailOn == nullptr || !g_hooks.detailOn())) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return;
    if (error != 0) {
        size_t used = strlen(text);
        snprintf(text + used, sizeof text - used, " Error code: 0x%.8X", static_cast<unsigned>(error));
    }
    if (g_hooks.report != nullptr && g_hooks.report(text)) return;
    WriteAll(2, text, strlen(text));
    WriteAll(2, "\n", 1);
}

void Append(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Append(const char* format, ...) {
    if (g_reportUsed + 1 >= kReportBytes) return;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(g_report + g_reportUsed, kReportBytes - g_reportUsed, format, args);
    va_end(args);
    if (n > 0) g_reportUsed = std::min(kReportBytes - 1, g_reportUsed + static_cast<size_t>(n));
}

// "module+0xoffset" of an address, or "?".
void AppendModuleAddress(uintptr_t address) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(address), &info) != 0 && info.dli_fname != nullptr) {
        Append("%s+0x%lX", info.dli_fname,
               static_cast<unsigned long>(address - reinterpret_cast<uintptr_t>(info.dli_fbase)));
    } else {
        Append("?");
    }
}

void AppendRegisters(const ucontext_t* uc) {
    const greg_t* r = uc->uc_mcontext.gregs;
    auto reg = [r](int index) { return static_cast<unsigned long long>(r[index]); };
    Append("\nRegisters:\n");
    Append("RAX:%016llX RBX:%016llX RCX:%016llX RDX:%016llX\n", reg(REG_RAX), reg(REG_RBX), reg(REG_RCX),
           reg(REG_RDX));
    Append("RSI:%016llX RDI:%016llX RBP:%016llX RSP:%016llX\n", reg(REG_RSI), reg(REG_RDI), reg(REG_RBP),
           reg(REG_RSP));
    Append("R8:%016llX R9:%016llX R10:%016llX R11:%016llX\n", reg(REG_R8), reg(REG_R9), reg(REG_R10),
           reg(REG_R11));
    Append("R12:%016llX R13:%016llX R14:%016llX R15:%016llX\n", reg(REG_R12), reg(REG_R13), reg(REG_R14),
           reg(REG_R15));
    const unsigned long long csgsfs = reg(REG_CSGSFS);
    Append("RIP:%016llX CS:%04llX GS:%04llX FS:%04llX\n", reg(REG_RIP), csgsfs & 0xFFFF,
           (csgsfs >> 16) & 0xFFFF, (csgsfs >> 32) & 0xFFFF);
    Append("Flags:%08llX\n", reg(REG_EFL));
}

void AppendStack(ucontext_t* uc) {
    Append("\nCall stack:\nAddress           Frame\n");
    unw_cursor_t cursor;
    if (unw_init_local2(&cursor, reinterpret_cast<unw_context_t*>(uc), UNW_INIT_SIGNAL_FRAME) != 0) {
        Append("(the stack could not be walked)\n");
        return;
    }
    for (int frame = 0; frame < kMaxFrames; ++frame) {
        unw_word_t ip = 0, sp = 0, offset = 0;
        unw_get_reg(&cursor, UNW_REG_IP, &ip);
        unw_get_reg(&cursor, UNW_REG_SP, &sp);
        if (ip == 0) break;
        Append("%016lX  %016lX  ", static_cast<unsigned long>(ip), static_cast<unsigned long>(sp));
        char symbol[512];
        if (unw_get_proc_name(&cursor, symbol, sizeof symbol, &offset) == 0) {
            Append("%s+0x%lX ", symbol, static_cast<unsigned long>(offset));
        }
        Append("(");
        AppendModuleAddress(ip);
        Append(")\n");
        if (unw_step(&cursor) <= 0) break;
    }
}

void BuildReport(int signalNumber, siginfo_t* info, ucontext_t* uc) {
    g_reportUsed = 0;
    g_report[0] = '\0';
    const char* abbrev = sigabbrev_np(signalNumber);
    Append("Exception code: %d %s (SIG%s, code %d, address %016lX)\n", signalNumber,
           CrashFaultName(signalNumber, info->si_code), abbrev != nullptr ? abbrev : "?", info->si_code,
           reinterpret_cast<unsigned long>(info->si_addr));
    const uintptr_t ip = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
    Append("Fault address:  %016lX ", static_cast<unsigned long>(ip));
    AppendModuleAddress(ip);
    Append("\n");
    AppendRegisters(uc);
    AppendStack(uc);
    Append("\n");
}

void CopyFile(int to, const char* path) {
    int from = open(path, O_RDONLY | O_CLOEXEC);
    if (from < 0) return;
    char buffer[4096];
    for (ssize_t n; (n = read(from, buffer, sizeof buffer)) > 0;)
        WriteAll(to, buffer, static_cast<size_t>(n));
    close(from);
}

// The stack from sp up, page by page, until the limit or the first page that cannot be read.
void WriteStackBytes(int fd, uintptr_t sp, size_t limit) {
    char header[128];
    int n = snprintf(header, sizeof header, "\nStack bytes from %016lX:\n", static_cast<unsigned long>(sp));
    WriteAll(fd, header, static_cast<size_t>(n));
    uintptr_t at = sp;
    const uintptr_t end = sp + limit;
    while (at < end) {
        const uintptr_t pageEnd = (at | 4095) + 1;
        const size_t size = static_cast<size_t>(std::min(pageEnd, end) - at);
        // The raw system call: the kernel reads the bytes (EFAULT past the stack), so no sanitizer's check of
        // the stack's guard zones stands in the way.
        ssize_t written = syscall(SYS_write, fd, reinterpret_cast<const void*>(at), size);
        if (written <= 0) break;
        at += static_cast<uintptr_t>(written);
    }
}

void GenerateDump(int signalNumber, const ucontext_t* uc) {
    const uint32_t mode = g_controlWord & kCrashDumpModeMask;
    if (mode != kCrashDumpSmall && mode != kCrashDumpLarge) {
        Emit(true, 0, "CExceptionHandlerEx::GenerateMiniDump -- User disabled minidump.");
        return;
    }
    if ((g_controlWord & kCrashNoDumpOnBreakpoint) != 0 && signalNumber == SIGTRAP) {
        Emit(true, 0,
             "CExceptionHandlerEx::GenerateMiniDump -- User disabled minidump on Debug Break and this is an "
             "EXCEPTION_BREAKPOINT.");
        return;
    }
    if (!g_dumpsAllowed) return;
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char path[4096 + 300];
    snprintf(path, sizeof path, "%s/%s_%.4d%.2d%.2d%.2d%.2d%.2d%.3d%s", g_directory, g_program,
             local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
             static_cast<int>(now.tv_usec / 1000), kDumpSuffix);
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        Emit(false, errno, "CExceptionHandlerEx::GenerateMiniDump -- ::CreateFile() failed.");
        return;
    }
    char header[128];
    int n =
        snprintf(header, sizeof header, "QVO crash dump (%s)\n", mode == kCrashDumpLarge ? "large" : "small");
    WriteAll(fd, header, static_cast<size_t>(n));
    WriteAll(fd, g_report, g_reportUsed);
    if (mode == kCrashDumpLarge) {
        WriteAll(fd, "\nMemory map:\n", 13);
        CopyFile(fd, "/proc/self/maps");
    }
    WriteStackBytes(fd, static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]),
                    mode == kCrashDumpLarge ? kLargeStackBytes : kSmallStackBytes);
    close(fd);
    Emit(false, 0, "CExceptionHandlerEx::GenerateMiniDump -- A Mini Dump File is available at %s", path);
}

void HandleFault(int signalNumber, siginfo_t* info, void* context) {
    // No fault inside the handler is handled again: every fault signal takes its default action from here.
    for (int s : kFaultSignals) signal(s, SIG_DFL);
    static const char kBanner[] = "UNHANDLED EXCEPTION ********* STACK TRACE TO FOLLOW:\n";
    WriteAll(2, kBanner, sizeof kBanner - 1);
    if (g_hooks.onCrash != nullptr) g_hooks.onCrash();
    auto* uc = static_cast<ucontext_t*>(context);
    BuildReport(signalNumber, info, uc);
    GenerateDump(signalNumber, uc);
    if (g_hooks.report == nullptr || !g_hooks.report(g_report)) WriteAll(2, g_report, g_reportUsed);
    if (g_hooks.onEnd != nullptr) g_hooks.onEnd();
    // The signal ends the process as it would have without the handler.
    raise(signalNumber);
}

bool MatchesDumpName(const char* name, const std::string& program) {
    const size_t length = strlen(name);
    const size_t suffix = sizeof kDumpSuffix - 1;
    if (length != program.size() + 1 + kNameDigits + suffix) return false;
    if (program.compare(0, program.size(), name, program.size()) != 0 || name[program.size()] != '_')
        return false;
    return strcmp(name + length - suffix, kDumpSuffix) == 0;
}

// Makes the dump directory (0700 when missing) → whether dumps may be written there: a directory of this
// user that no one else may write.
bool PrepareDirectory(const char* directory) {
    if (directory[0] == '\0') return false;
    if (mkdir(directory, 0700) != 0 && errno != EEXIST) {
        Emit(false, errno, "CExceptionHandlerEx -- dump directory %s could not be created.", directory);
        return false;
    }
    struct stat st {};
    if (lstat(directory, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 022) != 0) {
        Emit(false, 0,
             "CExceptionHandlerEx -- dump directory %s may be written by others: no dumps are written.",
             directory);
        return false;
    }
    return true;
}

}  // namespace

std::string CrashDumpFileName(const std::string& programName, int year, int month, int day, int hour,
                              int minute, int second, int millisecond) {
    char suffix[64];
    snprintf(suffix, sizeof suffix, "_%.4d%.2d%.2d%.2d%.2d%.2d%.3d%s", year, month, day, hour, minute, second,
             millisecond, kDumpSuffix);
    return programName + suffix;
}

const char* CrashFaultName(int signalNumber, int code) {
    switch (signalNumber) {
        case SIGSEGV:
            return "ACCESS_VIOLATION";
        case SIGBUS:
            return code == BUS_ADRALN ? "DATATYPE_MISALIGNMENT" : "IN_PAGE_ERROR";
        case SIGILL:
            return code == ILL_PRVOPC || code == ILL_PRVREG ? "PRIV_INSTRUCTION" : "ILLEGAL_INSTRUCTION";
        case SIGFPE:
            switch (code) {
                case FPE_INTDIV:
                    return "INT_DIVIDE_BY_ZERO";
                case FPE_INTOVF:
                    return "INT_OVERFLOW";
                case FPE_FLTDIV:
                    return "FLT_DIVIDE_BY_ZERO";
                case FPE_FLTOVF:
                    return "FLT_OVERFLOW";
                case FPE_FLTUND:
                    return "FLT_UNDERFLOW";
                case FPE_FLTRES:
                    return "FLT_INEXACT_RESULT";
                case FPE_FLTSUB:
                    return "ARRAY_BOUNDS_EXCEEDED";
                default:
                    return "FLT_INVALID_OPERATION";
            }
        case SIGTRAP:
            return code == TRAP_TRACE ? "SINGLE_STEP" : "BREAKPOINT";
        case SIGABRT:
            return "ABORT";
        default:
            return "UNKNOWN";
    }
}

uint32_t CrashDumpsToKeep() {
    return g_keep.load();
}

int PruneCrashDumps(const std::string& directory, const std::string& programName, uint32_t keep) {
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) {
        int error = errno;
        Emit(false, error, "CExceptionHandlerEx::PruneMiniDumpFiles -- ::FindNextFile() failed.");
        return error;
    }
    struct Found {
        timespec modified;
        std::string name;
    };
    std::vector<Found> found;
    errno = 0;
    while (dirent* entry = readdir(dir)) {
        if (!MatchesDumpName(entry->d_name, programName)) continue;
        struct stat st {};
        if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        found.push_back(Found{st.st_mtim, entry->d_name});
    }
    closedir(dir);
    if (found.empty()) return 1;
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec < b.modified.tv_sec;
        if (a.modified.tv_nsec != b.modified.tv_nsec) return a.modified.tv_nsec < b.modified.tv_nsec;
        return a.name < b.name;
    });
    for (size_t i = 0; i + keep < found.size(); ++i) {
        const std::string path = directory + "/" + found[i].name;
        if (unlink(path.c_str()) != 0)
            Emit(false, errno,
                 "CExceptionHandlerEx::PruneMiniDumpFiles -- ::DeleteFile() failed to delete %s.",
                 path.c_str());
    }
    return 0;
}

int InstallCrashHandler(const CrashSettings& settings, const CrashHooks& hooks) {
    if (g_installed.exchange(true)) {
        Emit(true, 0,
             "CExceptionHandlerEx::InstallGlobalExceptionHandler -- already installed for this process.");
        return 1;
    }
    g_hooks = hooks;
    g_controlWord = settings.controlWord;
    snprintf(g_directory, sizeof g_directory, "%s", settings.dumpDirectory.c_str());
    snprintf(g_program, sizeof g_program, "%s", settings.programName.c_str());
    g_dumpsAllowed = PrepareDirectory(g_directory);

    stack_t alternate{};
    alternate.ss_sp = g_altStack;
    alternate.ss_size = sizeof g_altStack;
    sigaltstack(&alternate, nullptr);
    struct sigaction action {};
    action.sa_sigaction = &HandleFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int s : kFaultSignals) {
        if (sigaction(s, &action, nullptr) != 0) {
            int error = errno;
            Emit(false, error,
                 "CExceptionHandlerEx::InstallGlobalExceptionHandler -- the handler could not be installed.");
            return error;
        }
    }
    const uint32_t keep = (settings.controlWord >> kCrashKeepShift) & kCrashKeepMask;
    if (keep != 0) g_keep.store(keep);
    if (g_dumpsAllowed) PruneCrashDumps(g_directory, g_program, g_keep.load());
    return 0;
}

}  // namespace platform
