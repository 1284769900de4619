// What the intake hands to the KQ-wide statistics (peripheral id -1, or 0xFFFF for the end of a
// missing-data thread): a missing-data request for the controller, the end of the controller's missing-data
// thread, the disk-queue snapshot time and the controller's restored records (its temp snapshots read back
// after a start from scratch) go to the program's KQ-wide statistics service; records flagged for the router
// or logger are only passed on to the central controller. Each does nothing while there is no model. Main
// dispatch thread only.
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
// Restored records of the controller: a CTRLR_TABLE_UPDATE_HH_IND body of `length` bytes.
void RestoredRecords(const uint8_t* body, size_t length);

}  // namespace kq_statistics_intake
