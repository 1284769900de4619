// The LNQ library's process-wide state: initialisation, the LNQ lock, the console display switch,
// the settings the settings reader sets, the exit handlers and the exit path through which the whole
// process ends. The outputs beyond the console line (log files, system log, monitor pipe, writer
// thread, settings reading) plug in through LnqOutputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/lnq/lnq_event.h"

// Exit codes known to the library (the controller's own codes are given by its callers).
inline constexpr uint32_t kLnqExitCodeFailure = 100002;
inline constexpr uint32_t kLnqExitCodeXrbStopped = 100008;

using LnqCrashCallback = void (*)();
using LnqExitCallback = void (*)(void* userData);

// The steps of the library that the output and settings code provides. The default implementation
// reads no settings, writes no files and shows events as plain console lines; the program's start-up
// installs the full implementation with LNQSetOutputs before LNQInitialize. Every operation but
// QueueForWriter and StopLogWriter runs under the LNQ lock.
class LnqOutputs {
  public:
    virtual ~LnqOutputs() = default;
    // Settings defaults, the library and process keys, the first reading and the watch thread.
    virtual void LoadSettings(LnqCrashCallback crashCallback);
    // Opens the log file set → 1, or 0 when it cannot (the library then counts as not initialised).
    virtual int InitLogFile(int writerThread);
    // Registers the system-log source → 1, or 0.
    virtual int OpenEventSource();
    // True while the log writer thread runs; records then go to QueueForWriter instead.
    virtual bool WriterRunning();
    // Takes over a record for the writer thread (at the front for the writer's delay event).
    virtual void QueueForWriter(LnqRecordBuffer record, bool atFront);
    // One console line for the record (names column when withNames, local time when localTime).
    virtual void DisplayEvent(const uint8_t* record, int withNames, int localTime);
    // Appends the record to the current log file.
    virtual void ReportEvent(const uint8_t* record);
    // Writes the record to the system log, then passes it to the monitor pipe server.
    virtual void WriteEventLog(const uint8_t* record);
    // Closes the current log file and forgets the file list (exit path).
    virtual void CloseLogFiles();
    // Stops the log writer thread when it runs.
    virtual void StopLogWriter();
    // Text of a record → 1 (text in *out), 0 when the record fails LNQCheckEvent, -1 when formatting
    // failed and *out describes the failure.
    virtual int FormatMessage(const uint8_t* record, std::string* out, uint32_t language);
};

// Installs the outputs (not owned; null restores the default). Call before LNQInitialize.
void LNQSetOutputs(LnqOutputs* outputs);
LnqOutputs& LnqGetOutputs();
// The default console text of a record: the five strings of a print call joined, or the message id
// followed by the argument texts.
std::string LnqPlainEventText(const uint8_t* record);

// Initialises the library once → 1 when log files and the event source were both set up, else 0; a
// second call returns 0 and changes nothing. Product 1 (product base 0).
int LNQInitialize(const char* registryBase, const char* logDirectory, const char* processName,
                  uint8_t systemId, char sideLetter, int writerThread, LnqCrashCallback crashCallback);
int LnqIsInitialized();

// Library identity, as given to LNQInitialize (empty texts and 0 before it).
const char* LNQGetRegistryPath();
const char* LnqGetLogDirectory();
const char* LnqGetProcessName();
const char* LnqGetComputerName();
uint8_t LnqGetSystemId();
// Copies process and computer name (at most 15 characters each, NUL-terminated) consistently.
void LnqCopyNames(char processName[16], char computerName[16]);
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

// Exit handlers, called in list order by the exit path (a handler added at the front goes first;
// at-break handlers run only before a debugger break). Ignored for a null callback or while exiting.
void LNQAddExitHandler(LnqExitCallback callback, void* userData, int atFront, int atBreak);
// → 1 when the first handler with that callback was removed; 0 otherwise, while exiting or for null.
int LNQRemoveExitHandler(LnqExitCallback callback);

// Ends the process through the exit path: exit handlers, XRB stop (stop type 0 for 100008, else 1),
// the full exit code traced, log files closed. Linux keeps the low 8 bits of the code.
[[noreturn]] void LNQExitProcess(uint32_t exitCode);
[[noreturn]] void LNQFailExit();
[[noreturn]] void LNQDoExit(uint32_t exitCode, int breakAllowed);

void LNQStopLogWriter();

// Returns the library to its state before LNQInitialize (identity, settings, handlers, outputs);
// for tests that initialise it more than once in one process.
void LnqResetForTest();
