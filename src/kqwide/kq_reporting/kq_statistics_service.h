// The KQ-wide statistics of the program: the half-hour change with the missing-data requests (records are
// held back while a restore is queued or runs, no completion goes out while a router request is pending,
// and a logger not ready to receive asks for the last two hours again), the start of KQ-wide reporting
// when the configuration is complete (KickstartKQRT: the controller data service becomes active, the
// KQ-wide reporting state is reset, a block built from scratch restores its newest temp files), the
// output of the KQ-wide records to the central controller and to the history files, and the entries the
// intake reaches for missing-data requests and the end of a missing-data thread. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "controller/qvo_ctrl_block.h"
#include "kqwide/kq_reporting/kq_half_hour_statistics.h"
#include "kqwide/kq_reporting/kq_missing_data.h"
#include "kqwide/kq_reporting/kq_missing_data_thread.h"
#include "kqwide/registry/disk_writer_restart.h"
#include "statistics/kq_statistics/kq_half_hour_records.h"

// The KQ-wide records to the central controller (PD class 130) and to the KQ-wide history and temp files
// (the process's disk writer, owner the physical controller id).
class KQStatisticsWriter : public KQStatisticsOutput {
  public:
    void SendPD(int32_t type, const uint8_t* body, uint32_t length) override;
    void QueueHistory(int32_t file, const uint8_t* record, size_t length, uint32_t dateTime) override;
    void QueueTempRecord(int32_t file, const uint8_t* record, size_t length, int32_t snapshotTag,
                         uint32_t dateTime, int32_t writeMode) override;
};

// A change of "DiskIOBufferSize" reaching the process's disk writer: a running writer is stopped (it
// writes what is queued) and started again, taking the new size; a writer that does not run is left
// alone. Main thread.
class KQDiskWriterRestart : public DiskWriterRestart {
  public:
    void RestartIfRunning() override;
};
// The disk writer's buffer size in force ("DiskIOBufferSize" of the process), read when the writer starts.
int32_t KQDiskIOBufferSize();

class KQStatisticsService : public KQHalfHourStatistics {
  public:
    explicit KQStatisticsService(MissingHHThreadStarter& starter) : m_MissingData(starter) {}

    void HalfHourChange(QVOCtrlBlock& block, uint32_t routerHalfHour, int32_t hhIndex) override;
    bool RecordsHeldBack(QVOCtrlBlock& block) override;
    bool RouterRequestPending(QVOCtrlBlock& block) override;
    // The KQ-wide half-hour timer 60 seconds after the next half hour, the interval timer 30 seconds after
    // the next quarter hour.
    void RescheduleTimers(QVOCtrlBlock& block, int32_t minute, int32_t second) override;

    // The start of KQ-wide reporting (the configuration is complete): every KQ-wide table's next real-time
    // update is a full one, the half-hour, interval and real-time timers start and the router hears that
    // the KQ's data are ready (KQ_DATA_READY_IND).
    void KickstartKQRT(QVOCtrlBlock& block);
    // The router midnight answered for a configuration that was already known: every shared network trunk
    // group and shared route takes `lastHHUpdateTime` (packed DOS date-time) as its last half-hour update
    // time, then the KQ-wide reporting starts again (KickstartKQRT).
    void RestartReporting(QVOCtrlBlock& block, uint32_t lastHHUpdateTime);
    // Set when the block is built from scratch, cleared when it comes from the partner's state.
    void SetRestorePending(bool pending) { m_RestorePending = pending; }
    bool RestorePending() const { return m_RestorePending; }

    // A missing-data request for the controller (`length` bytes as received; shorter than 16 is dropped).
    void AnswerMissingData(QVOCtrlBlock& block, const uint8_t* record, size_t length);
    // Restored records of the controller coming back through the synchronized input (a
    // CTRLR_TABLE_UPDATE_HH_IND body of `length` bytes): a restore's message holds one pair of a network
    // trunk group's or route's temp snapshot, its interval values then its daily values; the interval
    // values become the group's or route's restore data for the message's date-time. The daily values
    // are not taken; a body flagged for the router or logger, one that does not read, or a record of a
    // group or route not configured is left (traced).
    void RestoredRecords(QVOCtrlBlock& block, const uint8_t* body, size_t length);
    // The end message of a missing-data thread. Both sides of a duplex pair in step run a thread for each
    // request and both see both end messages in one order: the run ends, on both sides alike, with the end
    // message of side A's thread; a run that started without side A, or lost it, ends with the remaining
    // side's own (always so in a simplex process). What decides it is the block's, so a side that takes
    // the partner's state in the middle of a run decides alike. `run` is the number the end message
    // carries: the end of a run that is not the one in progress (the start of reporting cleared it) is
    // traced and dropped; when that run was a restore and none is waiting or running any more, the half
    // hours it held back are sent, as nothing else would send them.
    void MissingDataThreadCompleted(QVOCtrlBlock& block, uint32_t sideA, uint32_t restore, bool thisSideA,
                                    uint32_t run);
    // Side A of the pair went out of service: the run in progress ends with this side's end message.
    static void PartnerOutOfService(QVOCtrlBlock& block, bool partnerSideA) {
        if (partnerSideA && KQMissingData::ThreadRunning(block)) block.MissingHHEndsOnAnySide() = 1;
    }
    // The disk writer's backlog time as it comes back through the synchronized input (both sides store
    // it at one point of their input, so both switch the temp snapshots alike).
    static void ProcessSetDiskQueueSnapshotTime(QVOCtrlBlock& block, uint64_t time) {
        block.DiskQueueSnapshotTime() = time;
    }
    // How the restore of a fresh block reaches the requests: the program sends it through the synchronized
    // input (so both sides of a pair take it at one point of their input); by default it is queued here.
    void SetRestoreRoute(std::function<void(QVOCtrlBlock&, const MissingDataRequest&)> route) {
        m_RestoreRoute = std::move(route);
    }

    KQMissingData& MissingData() { return m_MissingData; }

  private:
    KQMissingData m_MissingData;
    bool m_RestorePending = false;
    std::function<void(QVOCtrlBlock&, const MissingDataRequest&)> m_RestoreRoute;
};

// Every shared network trunk group and every shared route takes the time (packed DOS date-time) as its
// last half-hour update time.
void SetKQLastHHUpdateTime(QVOCtrlBlock& block, uint32_t dateTime);

// The service of the program (its real missing-data thread), as it stands: installs nothing.
KQStatisticsService& ProcessKQStatisticsService();
// The service of the program, installed as the KQ-wide half-hour provider
// with the writer, the history files' set-up, the network trunk group table of the configuration, the
// configuration-complete and router-midnight listeners and the clock-tick refresh of the thread's service
// flag. Idempotent.
KQStatisticsService& InstallKQStatisticsService();
