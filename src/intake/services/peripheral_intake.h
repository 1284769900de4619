// PeripheralIntake: what the intake hands to the peripheral model's reporting (restored interval records,
// missing-data requests and their threads, the buffered interval records). Its provider installs it at
// start-up; until then each operation does nothing. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "controller/seams/installed.h"

class PeripheralIntake {
  public:
    virtual ~PeripheralIntake() = default;
    // A restored interval record (peripheral id -1: the KQ-wide statistics); the body as received.
    virtual void RestoredIntervalRecord(int32_t /*peripheralID*/, const uint8_t* /*body*/,
                                        size_t /*length*/) {}
    // The records of a restored interval body that go on to the central controller: those whose objects
    // still exist (the body is rewritten in place) → the length to relay, 0 none.
    virtual size_t RelayedIntervalRecords(int32_t /*peripheralID*/, uint8_t* /*body*/, size_t length) {
        return length;
    }
    // A missing-data thread ended (run: the number of the run it served, 0 unmarked) (peripheral id 0xFFFF:
    // the KQ-wide statistics resume their logger updates and clear their queued requests).
    virtual void MissingDataThreadCompleted(int32_t /*peripheralID*/, uint32_t /*sideA*/, uint32_t /*result*/,
                                            uint32_t /*run*/) {}
    // The delayed half-hour decision of the peripheral (the body as received): it sends or drops its
    // buffered interval records.
    virtual void SendHHBuffer(int32_t /*peripheralID*/, const uint8_t* /*body*/, size_t /*length*/) {}
    // A missing-data request: answered by the KQ-wide statistics (peripheral id -1) or by the peripheral
    // (which exists); the record as received, `length` bytes.
    virtual void AnswerMissingData(int32_t /*peripheralID*/, const uint8_t* /*record*/, size_t /*length*/) {}
};
// The programs install the peripheral reporting's intake (InstallMessageIntake, through
// intake/peripheral_reporting_intake.h); tests install doubles.
QVO_SEAM(PeripheralIntake)
