// An LNQ error-message record that a fault handler can write. Prepare (outside any handler) fills the fixed
// fields; Write (in the handler) adds the process and computer names (read lock-free), the text, the time
// and the lengths into the same buffer and writes the record whole with write(2): no allocation, no lock,
// no stdio. The record's virtual time is -1 (the XRB client is not asked from a handler). One writer at a
// time (the caller holds the LNQ lock).
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/lnq/lnq_record.h"

class LnqPreparedRecord {
  public:
    // The fixed fields of LNQErrorMessage's record with the library's identity of the moment.
    void Prepare();
    bool IsPrepared() const { return m_Prepared; }
    // Writes the record of `text` (cut into the five trace arguments of 239 characters, the rest dropped),
    // built at `fileTime`, to `fd` → false when not prepared, `fd` is negative or the write failed.
    bool Write(int fd, const char* text, uint64_t fileTime);
    // The record as the last Write built it (its length at offset 0).
    const uint8_t* Record() const { return m_Record; }

  private:
    uint8_t m_Record[kLnqRecordMaxSize] = {};
    bool m_Prepared = false;
};
