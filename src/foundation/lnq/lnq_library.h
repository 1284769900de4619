// The LNQ library's initialisation and its test reset, above every other part of the library. The
// library's files form one order, each calling only the files below it:
//   lnq_state     the LNQ lock, identity, initialised flag, display switch, trace mask, registry root
//   lnq_record    the record format and its readers
//   lnq_event     builds a record and forwards it to XRB (xrb_client_stop.h), then hands it on
//   lnq_dispatch  hands a record to the installed outputs (LnqOutputs) under the LNQ lock
//   lnq_exit      exit handlers and the exit path
//   lnq_trace     the print calls: format, cut, report as a record (and end the process for failures)
//   lnq_output    (in output/) the standard outputs: console line (lnq_display), log files (lnq_logfile),
//                 system log, monitor pipe (lnq_server.h), writer thread; settings (lnq_settings)
// so a trace line runs LNQTraceMessage -> LNQEventS5 -> LNQBuildEvent -> LNQDispatchEvent ->
// LnqOutputs::DisplayEvent / ReportEvent and never back. Diagnostics of the outputs are new trace lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/lnq/lnq_dispatch.h"
#include "foundation/lnq/lnq_event.h"
#include "foundation/lnq/lnq_exit.h"
#include "foundation/lnq/lnq_state.h"

// Initialises the library once → 1 when log files and the event source were both set up, else 0; a
// second call returns 0 and changes nothing. Product 1 (product base 0).
int LNQInitialize(const char* registryBase, const char* logDirectory, const char* processName,
                  uint8_t systemId, char sideLetter, int writerThread, LnqCrashCallback crashCallback);

void LNQStopLogWriter();
// LNQStopLogWriter as the crash handler calls it (safe in a signal handler).
void LnqStopLogWriterAfterFault();

// Returns the library to its state before LNQInitialize (identity, settings, handlers, outputs);
// for tests that initialise it more than once in one process.
void LnqResetForTest();
