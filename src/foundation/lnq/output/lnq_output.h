// LNQ outputs of an event record beyond its building: the console line (lnq_display.h), the rotating log
// files (lnq_logfile.h), the system log in place of the event log, the monitor pipe server, and the optional
// log writer thread. LnqStandardOutputs plugs all of them, and the settings reader (lnq_settings.h), into the
// LNQ library; the program installs it with LNQSetOutputs(&LnqStandardOutputs::Instance()) before
// LNQInitialize.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/lnq/lnq_dispatch.h"

// The event source of product 1.
inline constexpr const char* kLnqEventSourceName = "Velmora Systems Inc. HZX";
// Category of events whose facility is 0.
inline constexpr uint16_t kLnqCategoryNoFacility = 267;
// The writer checks every 50th record for delay; a record older than 5 s (in file-time units) is late.
inline constexpr uint32_t kLnqWriterDelayCheckEvery = 50;
inline constexpr uint64_t kLnqWriterDelayLimit = 50000000ULL;
inline constexpr uint32_t kLnqWriterWaitMs = 10000;
inline constexpr uint32_t kLnqWriterStopWaitMs = 2000;

// Starts the log file set and, with the switch, the writer thread → 1, or 0 when the files cannot be started.
int LNQInitLogFile(int writerThread);
// Products 2 to 15 name their source "<kLnqProductSourcePrefix> <ProductName>" from their LNQ_MODULES key
// (lnq_display.h) and register it below this key, as the event log expects.
inline constexpr const char* kLnqProductSourcePrefix = "VELMORA SYSTEMS, INC.";
inline constexpr const char* kLnqEventLogApplicationKey =
    "SYSTEM\\CURRENTCONTROLSET\\SERVICES\\EVENTLOG\\APPLICATION";

// Registers the event source of the library's product (product 1: kLnqEventSourceName; products 2 to 15:
// the source their LNQ_MODULES key names, with its registration values "TypesSupported" 7,
// "CategoryCount" 0xFFFF, "CategoryMessageFile" and "EventMessageFile") → 1, or 0 (printed) when it cannot.
int LnqOpenEventSource(int product = 1);
// Writes the record to the system log when a source is registered and its severity reaches
// LNQNTEventLogLevel, then hands it to the monitor pipe server whatever its severity.
void LNQWriteEventLog(const uint8_t* record);
// The category of a message id: facility bits 27-16 less product x 256, or 267 when the facility is 0.
uint16_t LnqEventCategory(uint32_t id);

// Writer thread (only when LNQInitialize asks for it).
bool LnqWriterRunning();
void LnqQueueForWriter(LnqRecordBuffer record, bool atFront);
// Stops the writer: stop flag, wake, wait at most 2000 ms.
void LnqStopWriterThread();
// Stops the writer from a fault signal's handler: a lock-free stop flag that the writer sees within
// kLnqWriterFaultPollMs, then at most 2000 ms of polling for its end; no lock, no allocation, no join.
void LnqStopWriterAfterFault();
inline constexpr uint32_t kLnqWriterFaultPollMs = 50;

class LnqStandardOutputs : public LnqOutputs {
  public:
    static LnqStandardOutputs& Instance();

    void LoadSettings(LnqCrashCallback crashCallback) override;
    int InitLogFile(int writerThread) override;
    int OpenEventSource() override;
    bool WriterRunning() override;
    void QueueForWriter(LnqRecordBuffer record, bool atFront) override;
    void DisplayEvent(const uint8_t* record, int withNames, int localTime) override;
    void ReportEvent(const uint8_t* record) override;
    void WriteEventLog(const uint8_t* record) override;
    void CloseLogFiles() override;
    void StopLogWriter() override;
    void StopLogWriterAfterFault() override;
    int FormatMessage(const uint8_t* record, std::string* out, uint32_t language) override;
};

// Closes the event source and forgets the ReportEvent failure note (tests).
void LnqResetOutputsForTest();
