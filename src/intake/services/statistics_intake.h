// What the intake hands to the statistics subsystem. Every operation defaults to doing
// nothing; the subsystem implements the interface and installs it at start-up (controller/seams/installed.h)
// before the intake starts. Main dispatch thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "controller/seams/installed.h"

// The KQ-wide statistics (peripheral id -1, or 0xFFFF for the end of a missing-data thread).
class StatisticsIntake {
  public:
    virtual ~StatisticsIntake() = default;
    // A restored interval record (peripheral id -1: the KQ-wide statistics); the body as received.
    virtual void RestoredIntervalRecord(int32_t /*peripheralID*/, const uint8_t* /*body*/,
                                        size_t /*length*/) {}
    // A missing-data thread ended (peripheral id 0xFFFF: the KQ-wide statistics resume their logger
    // updates and clear their queued requests); `run` is the number of the run the thread served (0 when
    // the message carries none).
    virtual void MissingDataThreadCompleted(int32_t /*peripheralID*/, uint32_t /*sideA*/, uint32_t /*result*/,
                                            uint32_t /*run*/) {}
    // The disk-queue snapshot time of the KQ-wide statistics (the body's two 32-bit words).
    virtual void SetDiskQueueSnapshotTime(uint32_t /*low*/, uint32_t /*high*/) {}
    // A missing-data request: answered by the KQ-wide statistics (peripheral id -1) or by the peripheral
    // (which exists); the record as received, `length` bytes.
    virtual void AnswerMissingData(int32_t /*peripheralID*/, const uint8_t* /*record*/, size_t /*length*/) {}
};
// The program installs the KQ-wide statistics as its provider (intake/kq_statistics_intake.h).
QVO_SEAM(StatisticsIntake)
