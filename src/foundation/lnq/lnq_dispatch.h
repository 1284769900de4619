// The hand-off of a built event record to its outputs. The outputs are an interface (LnqOutputs) with a
// plain default (console lines only, no settings, no files); the program installs the standard outputs
// (output/lnq_output.h) before LNQInitialize. Calls only the LNQ state below it and the installed outputs.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/lnq/lnq_record.h"
#include "foundation/lnq/lnq_state.h"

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
    // The crash handler's form of StopLogWriter: asks the writer to write out what it holds and waits for it
    // at most 2000 ms, taking no lock and allocating nothing (it runs inside a fault signal's handler).
    virtual void StopLogWriterAfterFault();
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

// Hands an owned record to its outputs: the writer queue when the writer runs, else LnqWriteOut under
// the LNQ lock; frees it.
void LNQDispatchEvent(LnqRecordBuffer record);
// The writing of one record, for the dispatcher and the writer thread alike (caller holds the LNQ lock):
// the console line when the record's display flag is set, then, once the library is initialised, the log
// file and the system log (which passes it to the monitor pipe).
void LnqWriteOut(LnqOutputs& outputs, const uint8_t* record);
