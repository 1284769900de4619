// The KQ-wide real-time cycle and timers (the provider of KQTimers): every 3 seconds one real-time update
// of the shared network trunk groups (PD 24, or a full PD 25 then PD 26 after a sync request) and of the
// shared routes, the controller table in front of a pending full update, every second the network trunk
// groups' all-trunks-busy state; the KQ-wide half-hour and interval fallbacks while no side of the central
// controller is connected, the disk-write throttle of the temp snapshots and the hourly status. Main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "cti/cti_statistics_services.h"
#include "kqwide/timers/kq_timers.h"

class QVOCtrlBlock;

class KQRealTimeTimers : public KQTimers {
  public:
    void Expired(QVOCtrlBlock& block, QVOTimer& timer) override;
    int32_t SyncTable(QVOCtrlBlock& block, int32_t tableType) override;

    // The network trunk group (13) or route (6) real-time update.
    void SendRTDeltas(QVOCtrlBlock& block, int32_t tableType);
    static void ActivateNextRTBucket(QVOCtrlBlock& block, int32_t tableType);
    // The controller table (15) in a transport PD 24: element 2 the half-hour date-time, element 3 whether a
    // CTI server is active; a full update (its bit cleared) when its sync bit was set.
    static void SendControllerRTDelta(QVOCtrlBlock& block, uint32_t dateTime);
    // The same when a CTI server changes state: the half hour (element 2) only in a full update.
    static void SendControllerTableUpdate(QVOCtrlBlock& block);

    // The network trunk group and route cycles after 1 and 2 seconds, the state after 1 second.
    static void StartKQRTTimers(QVOCtrlBlock& block);
    static void StopKQTimers(QVOCtrlBlock& block);
    // 60 seconds after the next half-hour boundary (1860 on the boundary itself).
    static void SetKQHalfHourTimer(QVOCtrlBlock& block, int32_t minute, int32_t second);
    // 30 seconds after the next quarter-hour boundary.
    static void SetKQIntervalTimer(QVOCtrlBlock& block, int32_t minute, int32_t second);

    // The disk-write check: no temp snapshots within 3 x RTTmpFileFrequency seconds of a backlog.
    void KQRTCheckTimerExpired(QVOCtrlBlock& block);
    void KQRTStatusTimerExpired(QVOCtrlBlock& block);

  private:
    static void SendControllerTable(QVOCtrlBlock& block, uint32_t dateTime, bool withHalfHour);

    std::vector<bool> m_DiskWriteSamples;
};

// The disk writer's backlog towards the model: on the writer thread, the current time goes to the process's
// own synchronized input (class 6 type 17, 8 bytes, low word first), at most once in RTTmpFileFrequency
// seconds; both sides of a pair store it when it comes back and so switch the temp snapshots alike.
class KQDiskQueueWatch {
  public:
    // RTTmpFileFrequency, kept up to date by the main thread.
    void SetFrequency(int32_t seconds) { m_Frequency.store(seconds); }
    // → whether the message was sent.
    bool SendDiskQueueSnapshotTime(uint64_t now);

  private:
    std::atomic<int32_t> m_Frequency{0};
    uint64_t m_LastSent = 0;  // the writer thread's own
};

// The process's provider (installed with the KQ-wide statistics).
KQRealTimeTimers& ProcessKQRealTimeTimers();

// The controller table's update when a CTI server changes state (the provider of CtiStatisticsServices,
// installed with the KQ-wide statistics).
class KQControllerTableUpdates : public CtiStatisticsServices {
  public:
    void SendControllerRTDeltas() override;
};
