// The temporary history file of the interval statistics as a statistics manager writes its records to it on
// a real-time pass: each record is queued for the disk writer with the interval date-time it holds, under
// the pass's snapshot tag; the file's write mode says how the next record is written (1 starts the
// snapshot's file afresh, 2 appends). The first object of a pass writes its first record in the pass's mode
// and appends everything after it. The reporting cycle gives the file; main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

class StatisticsTempFile {
  public:
    virtual ~StatisticsTempFile() = default;
    virtual void WriteRecord(const uint8_t* record, size_t length, int32_t dateTime) = 0;
    virtual int32_t GetWriteMode() = 0;
    virtual void SetWriteMode(int32_t mode) = 0;
};
