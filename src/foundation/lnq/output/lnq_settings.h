// LNQ settings: the library's switches and limits, read from the machine registry at initialisation and read
// again, on a watch thread of their own, whenever a value of the process's LNQ key changes, so that trace
// masks, log limits and debug switches take effect without a restart. Readings run under the LNQ lock.
// The trace mask, user-data bits, forward level, debug switches and system type are kept by the library
// (lnq_library.h, lnq_trace.h); the values kept here are read by the log files and the system log.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/lnq/lnq_state.h"
#include "foundation/registry/registry_key.h"

inline constexpr const char* kLnqCompanyKey = "SOFTWARE\\Velmora Systems, Inc.";
inline constexpr size_t kLnqSettingTextMax = 260;  // longest text setting kept, in characters

// Compression of closed log files: not read until the first reading, then on or off for the process's life
// (a compressor error switches it off; nothing switches it on again).
inline constexpr int kLnqCompressionNotRead = -1;
inline constexpr int kLnqCompressionOff = 0;
inline constexpr int kLnqCompressionOn = 1;

struct LnqSettingsValues {
    uint32_t ntEventLogLevel = 4;       // minimum severity written to the system log; 4 writes nothing
    uint32_t logFileMax = 1000000;      // bytes of one log file
    uint64_t allLogFilesMax = 2000000;  // bytes of all log files; at least 2 x logFileMax
    uint32_t logFileCountMax = 1000;    // closed log files kept; at least 10
    uint32_t enableGlobalExceptionHandler = 1;
    uint32_t generateSmallMemoryDump = 1;
    std::string logFileLocation;
    std::string zipFormat;
    std::string zipExtension;
    int compression = kLnqCompressionNotRead;
    int displayOffByRegistry = 0;  // the console display was switched off by LNQDisplayToScreen 0
};

// The current values; use only under the LNQ lock.
LnqSettingsValues& LnqSettings();
// Read by the crash handler outside the LNQ lock.
uint32_t LnqGetGenerateSmallMemoryDump();

// The key paths: "%s\%s\%s" of the company key, the registry base and "LNQ\CurrentVersion\Library", and the
// process key below "...\Library\Processes".
std::string LnqLibraryKeyPath(const char* registryBase);
std::string LnqProcessKeyPath(const char* registryBase, const char* processName);

// Defaults, LNQSystemType from the library key, the process key, the first reading and the watch thread.
// Called by LNQInitialize under the LNQ lock (through LnqOutputs::LoadSettings).
void LNQLoadSettings(LnqCrashCallback crashCallback);
// One reading of every per-process value, in the documented order, under the LNQ lock.
void LNQReadSettings(RegHandle processKey);
// A function without arguments called at the end of every reading (null: none).
void LNQSetSettingsCallback(void (*callback)());
// The watch thread's body: waits for a value change of the key, then reads the settings; ends when waiting
// fails (after printing why) or when the watch is stopped.
void LNQSettingsWatchThread(RegHandle processKey);

// CustomerId (DWORD) of "...\<registry base>\LNQ\CurrentVersion\Service" into *out → 1, or 0 when it cannot
// be read (traced under trace bit 0x10000000).
int LNQReadCustomerId(const char* registryBase, uint32_t* out);

// Seams. The root under which the keys are opened: LnqSetSettingsRegistryRoot (lnq_state.h).
// What LNQDbgFaultNow runs (default: raises SIGSEGV so that the crash handler takes over); null restores it.
using LnqFaultNowHandler = void (*)();
void LnqSetFaultNowHandler(LnqFaultNowHandler handler);
// Stops the watch thread and closes the process key (process end, tests). Nothing is printed.
void LnqStopSettingsWatch();
// Stops the watch and restores every default and seam.
void LnqResetSettingsForTest();
