#include "foundation/lnq/lnq_library.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <list>
#include <mutex>

#include "foundation/lnq/exception_handler.h"
#include "foundation/lnq/lnq_server.h"
#include "foundation/lnq/lnq_trace.h"
#include "foundation/lnq/xrb_client_stop.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "platform/process.h"

namespace {

constexpr size_t kPathChars = 259;

struct LibraryIdentity {
    char registryBase[kPathChars + 1] = {};
    char logDirectory[kPathChars + 1] = {};
    char processName[kLnqNameMaxChars + 1] = {};
    char computerName[kLnqNameMaxChars + 1] = {};
    uint8_t systemId = 0;
    char sideLetter = 0;
    uint32_t productBase = 0;
    LnqCrashCallback crashCallback = nullptr;
};

LibraryIdentity g_identity;
std::mutex g_identityMutex;  // guards the names while they are copied

std::atomic<int> g_initialized{0};
std::atomic<int> g_display{0};
std::atomic<int> g_displayExplicit{0};
std::atomic<int> g_debugBreak{0};
std::atomic<int> g_breakOnInit{0};
std::atomic<int> g_breakOnExit{0};
std::atomic<uint32_t> g_forwardLevel{1};
std::atomic<int> g_readForwardLevel{1};
std::atomic<uint8_t> g_systemType{0};

LnqOutputs g_defaultOutputs;
std::atomic<LnqOutputs*> g_outputs{&g_defaultOutputs};

std::recursive_mutex& LnqMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

struct ExitHandler {
    LnqExitCallback callback;
    void* userData;
    int atBreak;
};

std::mutex& ExitListMutex() {
    static std::mutex mutex;
    return mutex;
}

std::list<ExitHandler>& ExitHandlers() {
    static std::list<ExitHandler> handlers;
    return handlers;
}

std::atomic<bool> g_exiting{false};

void CopyBounded(char* target, const char* source, size_t maxChars) {
    if (source == nullptr) source = "";
    const size_t length = strnlen(source, maxChars);
    std::memcpy(target, source, length);
    target[length] = '\0';
}

bool HasExitHandlers() {
    std::lock_guard<std::mutex> guard(ExitListMutex());
    return !ExitHandlers().empty();
}

// Lock order: the exit-list lock guards only the list itself and is never held while anything else is
// taken or called. Handlers (which trace, and so take the LNQ lock) run after it is released; the
// exiting flag keeps the list unchanged meanwhile.

// Calls the at-break handlers before a debugger break; the list stays.
void RunAtBreakHandlers() {
    std::list<ExitHandler> handlers;
    {
        std::lock_guard<std::mutex> guard(ExitListMutex());
        g_exiting.store(true);
        handlers = ExitHandlers();
    }
    for (const ExitHandler& handler : handlers) {
        if (handler.atBreak) handler.callback(handler.userData);
    }
    g_exiting.store(false);
}

// Takes the list, then calls every handler but the at-break ones in list order; exiting stays set.
void RunExitHandlers() {
    std::list<ExitHandler> handlers;
    {
        std::lock_guard<std::mutex> guard(ExitListMutex());
        g_exiting.store(true);
        handlers.swap(ExitHandlers());
    }
    for (const ExitHandler& handler : handlers) {
        if (!handler.atBreak) handler.callback(handler.userData);
    }
}

void PrintConsoleStatus(int32_t kind, uint32_t code) {
    const char* format = nullptr;
    switch (kind) {
        case kLnqErrorNone:
            return;
        case kLnqErrorApi:
            format = "  Last API Error [%d]: %s\n";
            break;
        case kLnqErrorErrno:
            format = "  Last C Runtime Error [%d]: %s\n";
            break;
        case kLnqErrorFwz:
            format = "  Last FWZ Error [%d]: %s\n";
            break;
        case kLnqErrorXrb:
            format = "  Last XRB Error [%d]: %s\n";
            break;
        case kLnqErrorObz:
            format = "  Last OBZ Status [%d] %s\n";
            break;
        default:
            format = "  Last status code [%d]: %s\n";
            break;
    }
    const char* text = code < 4096 ? std::strerror(static_cast<int>(code)) : "";
    std::printf(format, static_cast<int>(code), text);
}

}  // namespace

// Default outputs: no settings, no files, plain console lines.
void LnqOutputs::LoadSettings(LnqCrashCallback) {}
int LnqOutputs::InitLogFile(int) {
    return 1;
}
int LnqOutputs::OpenEventSource() {
    return 1;
}
bool LnqOutputs::WriterRunning() {
    return false;
}
void LnqOutputs::QueueForWriter(LnqRecordBuffer, bool) {}

void LnqOutputs::DisplayEvent(const uint8_t* record, int withNames, int localTime) {
    if (!LNQCheckEvent(record)) return;
    std::string line = LnqConsoleLinePrefix(record, withNames, localTime);
    line += LnqPlainEventText(record);
    std::printf("%s\n", line.c_str());
    PrintConsoleStatus(record[lnq_record::kErrorKind], platform::LoadU32(record + lnq_record::kErrorCode));
    std::fflush(stdout);
}

void LnqOutputs::ReportEvent(const uint8_t*) {}
void LnqOutputs::WriteEventLog(const uint8_t* record) {
    LnqGetServer().DisconnectForLoad(record);
}
void LnqOutputs::CloseLogFiles() {}
void LnqOutputs::StopLogWriter() {}

int LnqOutputs::FormatMessage(const uint8_t* record, std::string* out, uint32_t) {
    if (!LNQCheckEvent(record)) return 0;
    *out = LnqPlainEventText(record);
    return 1;
}

std::string LnqPlainEventText(const uint8_t* record) {
    LnqRecordTexts texts;
    LnqReadRecordTexts(record, &texts);
    const bool printCall = record[lnq_record::kIntegerCount] == 0 && record[lnq_record::kStringCount] == 5;
    std::string text;
    if (printCall) {
        for (int i = 0; i < texts.argumentCount; ++i) text += texts.arguments[i];
        return text;
    }
    char id[32];
    snprintf(id, sizeof(id), "Event 0x%08X", platform::LoadU32(record + lnq_record::kMessageId));
    text = id;
    for (int i = 0; i < texts.argumentCount; ++i) {
        text += i == 0 ? ": " : ", ";
        text += texts.arguments[i];
    }
    return text;
}

void LNQSetOutputs(LnqOutputs* outputs) {
    g_outputs.store(outputs != nullptr ? outputs : &g_defaultOutputs);
}

LnqOutputs& LnqGetOutputs() {
    return *g_outputs.load();
}

int LNQInitialize(const char* registryBase, const char* logDirectory, const char* processName,
                  uint8_t systemId, char sideLetter, int writerThread, LnqCrashCallback crashCallback) {
    LnqSetReadForwardLevel(0);
    LNQLock();
    if (g_initialized.load()) {
        LNQUnlock();
        return 0;
    }
    {
        std::lock_guard<std::mutex> guard(g_identityMutex);
        g_identity.productBase = 0;  // product 1
        CopyBounded(g_identity.registryBase, registryBase, kPathChars);
        CopyBounded(g_identity.logDirectory, logDirectory, kPathChars);
        CopyBounded(g_identity.processName, processName, kLnqNameMaxChars);
        g_identity.systemId = systemId;
        g_identity.sideLetter = sideLetter;
        g_identity.crashCallback = crashCallback;
    }
    LnqOutputs& outputs = LnqGetOutputs();
    g_display.store(1);
    outputs.LoadSettings(crashCallback);

    // Start: log files, event source, computer name, the start event, the LNQ pipe server.
    int logResult = outputs.InitLogFile(writerThread);
    const int sourceResult = outputs.OpenEventSource();
    const std::string host = platform::HostName();
    if (host.empty()) {
        LNQTraceMessageApiError("GetComputerName failed to get name for SourceSystemName.");
        logResult = 0;
    } else {
        std::lock_guard<std::mutex> guard(g_identityMutex);
        CopyBounded(g_identity.computerName, host.c_str(), kLnqNameMaxChars);
    }
    g_initialized.store(logResult);
    LNQEvent(kLnqProcessStartedId + g_identity.productBase, 0, 0);
    if (sourceResult == 0) {
        LNQTraceMessageApiError("LNQ library warning: Couldn't register event source.");
        LNQTraceMessage("Registry key under EventLog\\Application may be missing.");
    }
    if (outputs.WriterRunning()) LNQEvent(kLnqWriterThreadStartedId + g_identity.productBase, 0, 0);
    if (g_breakOnInit.load()) platform::BreakIntoDebugger();
    LnqStartServer(g_identity.registryBase, g_identity.processName);
    const int result = sourceResult && logResult ? 1 : 0;
    LNQUnlock();
    return result;
}

int LnqIsInitialized() {
    return g_initialized.load();
}

const char* LNQGetRegistryPath() {
    return g_identity.registryBase;
}
const char* LnqGetLogDirectory() {
    return g_identity.logDirectory;
}
const char* LnqGetProcessName() {
    return g_identity.processName;
}
const char* LnqGetComputerName() {
    return g_identity.computerName;
}
uint8_t LnqGetSystemId() {
    return g_identity.systemId;
}
char LnqGetSideLetter() {
    return g_identity.sideLetter;
}
uint32_t LnqGetProductBase() {
    return g_identity.productBase;
}
LnqCrashCallback LnqGetCrashCallback() {
    return g_identity.crashCallback;
}

void LnqCopyNames(char processName[16], char computerName[16]) {
    std::lock_guard<std::mutex> guard(g_identityMutex);
    std::memcpy(processName, g_identity.processName, sizeof(g_identity.processName));
    std::memcpy(computerName, g_identity.computerName, sizeof(g_identity.computerName));
}

void LNQLock() {
    LnqMutex().lock();
}
int LNQTryLock() {
    return LnqMutex().try_lock() ? 1 : 0;
}
void LNQUnlock() {
    LnqMutex().unlock();
}

void LNQSetDisplayToScreen(int on) {
    g_display.store(on);
    g_displayExplicit.store(1);
}

void LNQPushDisplayToScreen(int on, LnqDisplayState* saved) {
    if (saved != nullptr) {
        saved->display = g_display.load();
        saved->explicitlySet = g_displayExplicit.load();
    }
    LNQSetDisplayToScreen(on);
}

void LNQSetDisplayState(const LnqDisplayState& saved) {
    g_display.store(saved.display);
    g_displayExplicit.store(saved.explicitlySet);
}

void LnqSetDisplaySwitch(int on) {
    g_display.store(on);
}
int LnqGetDisplaySwitch() {
    return g_display.load();
}

bool LnqShowsOnConsole() {
    return (!g_displayExplicit.load() && !g_initialized.load()) || g_display.load() != 0;
}

void LNQSetDebugBreak(int on) {
    g_debugBreak.store(on);
}
int LnqGetDebugBreak() {
    return g_debugBreak.load();
}
void LnqSetBreakOnInit(int on) {
    g_breakOnInit.store(on);
}
int LnqGetBreakOnInit() {
    return g_breakOnInit.load();
}
void LnqSetBreakOnExit(int on) {
    g_breakOnExit.store(on);
}
int LnqGetBreakOnExit() {
    return g_breakOnExit.load();
}
void LnqSetForwardLevel(uint32_t level) {
    g_forwardLevel.store(level);
}
uint32_t LnqGetForwardLevel() {
    return g_forwardLevel.load();
}
void LnqSetReadForwardLevel(int on) {
    g_readForwardLevel.store(on);
}
int LnqGetReadForwardLevel() {
    return g_readForwardLevel.load();
}
void LnqSetSystemType(uint8_t systemType) {
    g_systemType.store(systemType);
}
uint8_t LnqGetSystemType() {
    return g_systemType.load();
}

void LNQAddExitHandler(LnqExitCallback callback, void* userData, int atFront, int atBreak) {
    if (callback == nullptr || g_exiting.load()) return;
    std::lock_guard<std::mutex> guard(ExitListMutex());
    if (g_exiting.load()) return;
    ExitHandler handler{callback, userData, atBreak};
    if (atFront) {
        ExitHandlers().push_front(handler);
    } else {
        ExitHandlers().push_back(handler);
    }
}

int LNQRemoveExitHandler(LnqExitCallback callback) {
    if (callback == nullptr || g_exiting.load()) return 0;
    std::lock_guard<std::mutex> guard(ExitListMutex());
    if (g_exiting.load()) return 0;
    std::list<ExitHandler>& handlers = ExitHandlers();
    for (auto it = handlers.begin(); it != handlers.end(); ++it) {
        if (it->callback == callback) {
            handlers.erase(it);
            return 1;
        }
    }
    return 0;
}

void LNQDoExit(uint32_t exitCode, int breakAllowed) {
    // One exit at a time: a second thread that exits waits here while the first ends the process; the
    // exiting thread itself may come back (an exit handler that fails) and goes straight on.
    static std::recursive_mutex exitPath;
    exitPath.lock();

    if (breakAllowed && g_debugBreak.load()) {
        if (HasExitHandlers() && !g_exiting.load()) RunAtBreakHandlers();
        LNQLock();
        platform::BreakIntoDebugger();
        LNQUnlock();
    }
    if (HasExitHandlers() && !g_exiting.load()) RunExitHandlers();
    g_exiting.store(true);

    if (LNQIsInsideXRB()) {
        std::printf("Nested call of LNQ from XRB.  Returning without calling XRBStopClient.\n");
    } else {
        LNQSetInsideXRB(1);
        GetXrbClientForLnq().StopClient(exitCode == kLnqExitCodeXrbStopped ? 0 : 1);
        LNQSetInsideXRB(0);
    }
    // The system keeps only the low byte of the code; the full code goes to the log first.
    LNQTraceMessage("LNQ: the process ends with exit code %u (0x%X).", exitCode, exitCode);
    LNQLock();
    LnqGetOutputs().CloseLogFiles();
    LNQUnlock();
    platform::EndProcess(exitCode);
}

void LNQExitProcess(uint32_t exitCode) {
    LNQDoExit(exitCode, g_breakOnExit.load());
}

void LNQFailExit() {
    LNQDoExit(kLnqFailExitCode, 1);
}

void LNQStopLogWriter() {
    LnqGetOutputs().StopLogWriter();
}

void LnqResetForTest() {
    // The exit-list lock first and alone, as everywhere: it is never held together with the LNQ lock.
    {
        std::lock_guard<std::mutex> guard(ExitListMutex());
        ExitHandlers().clear();
        g_exiting.store(false);
    }
    LNQLock();
    {
        std::lock_guard<std::mutex> guard(g_identityMutex);
        g_identity = LibraryIdentity();
    }
    g_initialized.store(0);
    g_display.store(0);
    g_displayExplicit.store(0);
    g_debugBreak.store(0);
    g_breakOnInit.store(0);
    g_breakOnExit.store(0);
    g_forwardLevel.store(1);
    g_readForwardLevel.store(1);
    g_systemType.store(0);
    g_outputs.store(&g_defaultOutputs);
    LnqSetTraceMask(0);
    LnqSetUserDataBytes(nullptr, 0);
    LNQSetFailMessageId(0);
    LNQSetThreadIdPrefix(0);
    LnqResetServerForTest();
    LnqResetExceptionHandlerForTest();
    LNQUnlock();
}
