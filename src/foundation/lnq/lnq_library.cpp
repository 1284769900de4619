/*
 * Starts the LNQ library, stops its log writer and resets it for tests. LNQInitialize holds the
 * LNQ lock from the initialised check to its return: it stores the identity, loads the settings,
 * opens the outputs and only then raises the start event. The state itself lives in the other
 * parts of the library, so these functions mainly fix the order in which those parts are called.
 */
#include "foundation/lnq/lnq_library.h"

#include <string>

#include "foundation/lnq/event_texts.h"
#include "foundation/lnq/exception_handler.h"
#include "foundation/lnq/lnq_server.h"
#include "foundation/lnq/lnq_trace.h"
#include "platform/host.h"
#include "platform/process.h"

int LNQInitialize(const char* registryBase, const char* logDirectory, const char* processName,
                  uint8_t systemId, char sideLetter, int writerThread, LnqCrashCallback crashCallback) {
    LnqSetReadForwardLevel(0);
    LnqAddEventTexts();
    LNQLock();
    if (LnqIsInitialized()) {
        LNQUnlock();
        return 0;
    }
    const uint32_t productBase = 0;  // product 1
    LnqSetIdentity(registryBase, logDirectory, processName, systemId, sideLetter, productBase, crashCallback);
    LnqOutputs& outputs = LnqGetOutputs();
    LnqSetDisplaySwitch(1);
    outputs.LoadSettings(crashCallback);

    // Start: log files, event source, computer name, the start event, the LNQ pipe server.
    int logResult = outputs.InitLogFile(writerThread);
    const int sourceResult = outputs.OpenEventSource();
    const std::string host = platform::HostName();
    if (host.empty()) {
        LNQTraceMessageApiError("GetComputerName failed to get name for SourceSystemName.");
        // A missing host name counts as a failed start: this zero reaches both LnqSetInitialized
        // and the result, even when the log files opened.
        logResult = 0;
    } else {
        LnqSetComputerName(host.c_str());
    }
    // With 0 the library stays uninitialised, so a later call gets past the check above and runs
    // the set-up again.
    LnqSetInitialized(logResult);
    LNQEvent(kLnqProcessStartedId + productBase, 0, 0);
    if (sourceResult == 0) {
        LNQTraceMessageApiError("LNQ library warning: Couldn't register event source.");
        LNQTraceMessage("Registry key under EventLog\\Application may be missing.");
    }
    if (outputs.WriterRunning()) LNQEvent(kLnqWriterThreadStartedId + productBase, 0, 0);
    if (LnqGetBreakOnInit()) platform::BreakIntoDebugger();
    if (!LnqStartServer(LNQGetRegistryPath(), LnqGetProcessName())) {
        LNQTraceMessage("LNQServer: Already initialized");
    }
    const int result = sourceResult && logResult ? 1 : 0;
    LNQUnlock();
    return result;
}

void LNQStopLogWriter() {
    LnqGetOutputs().StopLogWriter();
}

void LnqStopLogWriterAfterFault() {
    LnqGetOutputs().StopLogWriterAfterFault();
}

void LnqResetForTest() {
    // The exit-list lock first and alone, as everywhere: it is never held together with the LNQ lock.
    LnqResetExitForTest();
    LNQLock();
    // Takes the LNQ lock a second time on this thread, which works because that lock is recursive.
    LnqResetStateForTest();
    LNQSetOutputs(nullptr);
    LnqSetUserDataBytes(nullptr, 0);
    LNQSetFailMessageId(0);
    LNQSetThreadIdPrefix(0);
    LnqResetServerForTest();
    LnqResetExceptionHandlerForTest();
    LNQUnlock();
}
