// The real parts of the KQ-wide missing-data thread: a starter that runs RunMissingHHRecords on a thread
// of its own (below normal priority) for a copy of the job, a reader of the KQ-wide history and temp files
// in the runtime directory's "hist" folder (HistFile, owner the physical controller id), the system clock
// with a real sleep for the pacing, and a sink that hands the thread's messages to the process's
// synchronized input (class 6), from where they come back to the main thread as input.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "kqwide/kq_reporting/kq_missing_data.h"
#include "reporting/hist/hist_file.h"
#include "statistics/kq_statistics/missing_hh_records.h"

// Reads the history files of one owner (the physical controller id) by kind and day.
class KQHistoryFilesReader : public KQHistoryReader {
  public:
    explicit KQHistoryFilesReader(int32_t ownerID) : m_OwnerID(ownerID) {}
    bool OpenDay(int32_t kind, uint32_t day) override;
    bool OpenSnapshot(int32_t kind, uint32_t tag) override;
    bool ReadNext(std::vector<uint8_t>& record, uint32_t* dateTime) override;
    void Close() override { m_File.Close(); }

  private:
    int32_t m_OwnerID;
    HistFile m_File;
};

// Copies the newest temp snapshot of the network trunk group and route temp files of an owner to the
// restored file that a restore reads (HistFile::RestoreNewestTempFile).
void RestoreKQTempFiles(int32_t ownerID);

// The process clock now as a packed DOS date-time (the process's one time base, UTC); sleeps for real.
class SystemMissingHHClock : public MissingHHClock {
  public:
    uint32_t NowDosDateTime() override;
    void SleepMs(int32_t ms) override;
};

// Class 6 messages to the process's own synchronized input; the daily data straight to the central
// controller.
class SynchronizedInputSink : public MissingHHSink {
  public:
    void SendToSelf(int32_t type, const uint8_t* body, uint32_t length) override;
    // PD class 130 to the central controller (the KQ agent's handle).
    void SendToCentral(int32_t type, const uint8_t* body, uint32_t length) override;
};

// Starts one detached thread per job; the job's service flag points at the starter's own flag, which the
// main thread keeps up to date (SetServiceActive).
class MissingHHThread : public MissingHHThreadStarter {
  public:
    bool Start(const MissingHHJob& job) override;
    void SetServiceActive(bool active) { m_ServiceActive.store(active); }

  private:
    std::atomic<bool> m_ServiceActive{false};
};
