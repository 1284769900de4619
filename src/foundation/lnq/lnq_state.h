// The LNQ library's process-wide state, below every other part of the library: the LNQ lock, the
// identity given to LNQInitialize, the initialised flag, the console display switch, the live trace mask
// and the switches the settings reader sets. Every file of the library reads it; it calls nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "foundation/registry/registry_key.h"

// Longest process and computer name kept, in characters.
inline constexpr size_t kLnqNameMaxChars = 15;

using LnqCrashCallback = void (*)();

// 1 once LNQInitialize has opened the log files (records then go to every output).
int LnqIsInitialized();
void LnqSetInitialized(int on);

// The identity LNQInitialize records (texts cut to 259 and 15 characters; product base 0 for product 1).
void LnqSetIdentity(const char* registryBase, const char* logDirectory, const char* processName,
                    uint8_t systemId, char sideLetter, uint32_t productBase, LnqCrashCallback crashCallback);
void LnqSetComputerName(const char* computerName);

// Library identity, as given to LNQInitialize (empty texts and 0 before it).
const char* LNQGetRegistryPath();
const char* LnqGetLogDirectory();
const char* LnqGetProcessName();
uint8_t LnqGetSystemId();
// Copies process and computer name (at most 15 characters each, NUL-terminated) consistently.
void LnqCopyNames(char processName[16], char computerName[16]);
// The same without a lock (lock-free words, for a fault handler); the names of the last change.
void LnqCopyNamesForSignal(char processName[16], char computerName[16]);
char LnqGetSideLetter();
uint32_t LnqGetProductBase();
LnqCrashCallback LnqGetCrashCallback();

// The LNQ lock: re-entrant, created on first use.
void LNQLock();
int LNQTryLock();
void LNQUnlock();

// Console display of events. LNQSetDisplayToScreen marks the switch as explicitly set; before
// initialisation events show unless it was explicitly switched off.
struct LnqDisplayState {
    int display = 0;
    int explicitlySet = 0;
};
void LNQSetDisplayToScreen(int on);
void LNQPushDisplayToScreen(int on, LnqDisplayState* saved);
void LNQSetDisplayState(const LnqDisplayState& saved);
// The switch itself, as the settings reader sets it (not marking it explicitly set).
void LnqSetDisplaySwitch(int on);
int LnqGetDisplaySwitch();
// Whether a new record is marked for the console: (display not explicitly set and the library not
// initialised) or the display switch on.
bool LnqShowsOnConsole();
// Whether a record built now goes anywhere, whatever the thread: the library initialised or a console
// line due. Read inline: every trace and report call checks it; it is kept up to date as the switches
// above change.
namespace lnq_state_detail {
extern std::atomic<bool> g_outputsTakeEvents;
}
inline bool LnqOutputsTakeEvents() {
    return lnq_state_detail::g_outputsTakeEvents.load();
}

// Settings the settings reader applies.
void LNQSetDebugBreak(int on);
int LnqGetDebugBreak();
void LnqSetBreakOnInit(int on);
int LnqGetBreakOnInit();
void LnqSetBreakOnExit(int on);
int LnqGetBreakOnExit();
void LnqSetForwardLevel(uint32_t level);  // minimum severity forwarded over XRB; default 1
uint32_t LnqGetForwardLevel();
// Whether the settings reader reads LNQForwardLevel; LNQInitialize switches it off.
void LnqSetReadForwardLevel(int on);
int LnqGetReadForwardLevel();
void LnqSetSystemType(uint8_t systemType);
uint8_t LnqGetSystemType();

// The live trace mask (registry value LNQTraceMask); callers test a bit before tracing details. Read
// inline: hot paths test it on every model change.
namespace lnq_state_detail {
extern std::atomic<uint32_t> g_traceMask;
}
inline uint32_t LNQGetTraceMask() {
    return lnq_state_detail::g_traceMask.load(std::memory_order_relaxed);
}
// Set by the settings reader (and by tests).
void LnqSetTraceMask(uint32_t mask);

// The registry root under which the library opens its keys (default HKEY_LOCAL_MACHINE, the machine's
// store); null restores the default. A seam for tests that keep a store of their own.
void LnqSetSettingsRegistryRoot(RegHandle root);
RegHandle LnqSettingsRegistryRoot();

// Returns identity, flags and switches to their state before LNQInitialize (tests).
void LnqResetStateForTest();
