// What the intake hands to the KQ-wide statistics (peripheral id -1, or 0xFFFF for the end of a
// missing-data thread): a missing-data request for the controller, the end of the controller's missing-data
// thread and the disk-queue snapshot time go to the program's KQ-wide statistics service; restored records
// of the controller are taken by no one (they were passed on to the central controller when flagged for the
// router or logger). Each does nothing while there is no model. Main dispatch thread only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kq_statistics_intake {

// A missing-data thread of the controller ended; `run` is the number of the run the thread served (0 when
// the message carries none).
void MissingDataThreadCompleted(uint32_t sideA, uint32_t result, uint32_t run);
// The disk-queue snapshot time (the body's two 32-bit words).
void SetDiskQueueSnapshotTime(uint32_t low, uint32_t high);
// A missing-data request for the controller; the record as received, `length` bytes.
void AnswerMissingData(const uint8_t* record, size_t length);

}  // namespace kq_statistics_intake
