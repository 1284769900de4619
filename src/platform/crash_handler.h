// The crash handler of the process: when a fault signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP)
// reaches the process, it writes a dump file and an exception report (the signal with its documented fault
// name, the fault address with its module and offset, the registers and a symbolised call stack), then lets
// the signal end the process as it would have. The report goes to the report hook (the LNQ log when its lock
// is free) or else to the standard error output. It also keeps the number of dump files bounded.
//
// The handler is safe in a signal handler: after a fault it calls no allocator, no stdio and no C library
// function that takes a lock of its own; what it needs is prepared at installation (the dump directory held
// open, the local time's offset from UTC, the loaded modules and where their symbol tables lie in their
// files, libunwind's first-use set-up). The report's frames name the function from the module's symbol
// table, read from its file with pread into the handler's buffers. A module loaded after installation is
// shown as "?", and a change of the UTC offset after installation (daylight saving) is not followed by the
// dump file's name.
//
// Dump files: "<dump directory>/<program file name>_YYYYMMDDhhmmssmmm.mdmp" (local time, 17 digits), created
// new with mode 0600 in a directory that only the process's user may write (created 0700 when missing; a
// directory that others may write gets no dumps). A small dump holds the report and the faulting thread's
// stack from its stack pointer (at most 16 KiB); a large one adds the process's memory map and 256 KiB of
// stack.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The control word (LNQGenerateSmallMemoryDump): bits 0-3 the dump mode (1 small, 2 large, else none), bits
// 4-27 when not 0 the number of dump files to keep, bit 31 no dump for a breakpoint (SIGTRAP). Bits 29 and 30
// (the system's own fault reporting) have no counterpart here and are ignored.
inline constexpr uint32_t kCrashDumpModeMask = 0xF;
inline constexpr uint32_t kCrashDumpSmall = 1;
inline constexpr uint32_t kCrashDumpLarge = 2;
inline constexpr uint32_t kCrashKeepShift = 4;
inline constexpr uint32_t kCrashKeepMask = 0xFFFFFF;
inline constexpr uint32_t kCrashNoDumpOnBreakpoint = 0x80000000u;
inline constexpr uint32_t kCrashDefaultKeep = 5;

struct CrashHooks {
    // Called first in the handler (the program's crash callback); may be null.
    void (*onCrash)() = nullptr;
    // Takes one message of the handler → false when it could not (the text then goes to standard error).
    bool (*report)(const char* text) = nullptr;
    // Whether detail messages (marked as such) are written at all.
    bool (*detailOn)() = nullptr;
    // Called last, before the signal ends the process (stops the log writer); may be null.
    void (*onEnd)() = nullptr;
};

struct CrashSettings {
    uint32_t controlWord = 1;
    std::string dumpDirectory;  // absolute
    std::string programName;    // the program file's name, no directory
};

// Installs the handler for this process → 0 installed, 1 installed before (nothing changes), or an errno
// value when the handler could not be installed. Prunes the dump files to the number to keep.
int InstallCrashHandler(const CrashSettings& settings, const CrashHooks& hooks);

// Deletes the oldest (by modification time, then name) of the directory's dump files of the program until
// keep remain → 0, 1 when there is no dump file, or an errno value (nothing deleted) when the directory
// cannot be read. Files that are not regular files or do not match the name pattern are never touched.
int PruneCrashDumps(const std::string& directory, const std::string& programName, uint32_t keep);

// The dump file name of the program at that local time ("name_YYYYMMDDhhmmssmmm.mdmp").
std::string CrashDumpFileName(const std::string& programName, int year, int month, int day, int hour,
                              int minute, int second, int millisecond);

// The documented fault name of a signal and its si_code ("ACCESS_VIOLATION", "INT_DIVIDE_BY_ZERO", ...).
const char* CrashFaultName(int signalNumber, int code);

// Forgets the installation (tests that install in forked children do not need it; for the number to keep).
uint32_t CrashDumpsToKeep();

}  // namespace platform
