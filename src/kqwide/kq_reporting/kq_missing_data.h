// The main-thread side of the KQ-wide missing half-hour records (the KQ part of the MissingDataRequests
// provider): accepts requests, runs one missing-data thread at a time with a job prepared here (the
// thread never reads live tables), keeps further requests in the control block's three slots (restore,
// router, logger; a newer one of a kind replaces the older), and on the thread's end resumes the logger,
// drops a waiting copy of the finished request and starts the next waiting one (restore, router, logger).
// After a restore the held-back half hours are sent. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "statistics/kq_statistics/missing_hh_records.h"

class QVOCtrlBlock;

// Starts the thread for a job; false when it cannot be started (the request is dropped).
class MissingHHThreadStarter {
  public:
    virtual ~MissingHHThreadStarter() = default;
    virtual bool Start(const MissingHHJob& job) = 0;
};

class KQMissingData {
  public:
    explicit KQMissingData(MissingHHThreadStarter& starter) : m_Starter(starter) {}

    // A request of the central controller, an operator or the KQ itself (16 bytes; callers pass the
    // fixed-size record of the indication).
    void ProcessGetMissingDataInd(QVOCtrlBlock& block, const uint8_t* request);
    // The thread-end message (on both sides): sideA names the side that ran the thread.
    void MissingHHThreadTerminated(QVOCtrlBlock& block, bool sideA, bool restore, bool thisSideA);
    // Starts the first waiting request (restore, router, logger), if any and no thread runs.
    void StartQueuedGetMissingDataInd(QVOCtrlBlock& block);
    // The half hours held back during a restore, sent late; the completion goes to the router unless a
    // router request waits or `active` (the run ending, or the one in progress) is one.
    static void SendPastRecords(QVOCtrlBlock& block, const std::optional<MissingDataRequest>& active);

    // The next restore job first restores the newest temp snapshots (a block built from scratch).
    void RestoreNewestTempFilesOnce() { m_RestoreTempFiles = true; }

    // The run in progress is the control block's (both sides of a pair hold it alike).
    static bool ThreadRunning(QVOCtrlBlock& block) { return Active(block).has_value(); }
    static std::optional<MissingDataRequest> Active(QVOCtrlBlock& block);
    // Whether an end message of run `run` ends the run in progress: a run is in progress and has that
    // number. An end message of a run cleared meanwhile (the start of reporting clears the run in
    // progress) is stale and must not end a newer run.
    static bool IsRunInProgress(QVOCtrlBlock& block, uint32_t run);
    // The request is waiting in its slot (all 16 bytes equal).
    static int32_t SlotOf(const MissingDataRequest& request);

  private:
    bool StartThread(QVOCtrlBlock& block, const MissingDataRequest& request);

    MissingHHThreadStarter& m_Starter;
    bool m_RestoreTempFiles = false;
};
