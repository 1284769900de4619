// The row of the central controller's network trunk group table (9): a plain value that the KQ-wide
// configuration applies (add, remove or update the network trunk group of that id) and then drops.
//
// Row layout, 12 bytes, little-endian: 0 NetworkTrunkGroupID, 4 PeripheralID, 8 LastHHUpdateTime (packed DOS
// date in the high 16 bits, time in the low 16 bits). Every field reads -1 until set.
#pragma once

#include <cstdint>

#include "config/rows/central_rows.h"

namespace config_rows {

inline constexpr uint16_t kTableNetworkTrunkGroups = 9;

class NetworkTrunkGroupConfigRow {
  public:
    static constexpr uint16_t kTable = kTableNetworkTrunkGroups;
    static constexpr uint32_t kRowBytes = 12;

    // Reads the row at cursor with the caller's operation (1 add, 2 remove, 3 update) and moves cursor 12
    // bytes on → true; false (reported, cursor and out untouched) when fewer than 12 bytes are left.
    static bool Read(int32_t operation, const uint8_t*& cursor, const uint8_t* end,
                     NetworkTrunkGroupConfigRow& out, RowReporter& reporter);

    int32_t GetOperation() const { return m_Operation; }
    int32_t GetNetworkTrunkGroupID() const { return m_NetworkTrunkGroupID; }
    int32_t GetPeripheralID() const { return m_PeripheralID; }
    int32_t GetLastHHUpdateTime() const { return m_LastHHUpdateTime; }
    void SetOperation(int32_t value) { m_Operation = value; }
    void SetNetworkTrunkGroupID(int32_t value) { m_NetworkTrunkGroupID = value; }
    void SetPeripheralID(int32_t value) { m_PeripheralID = value; }
    void SetLastHHUpdateTime(int32_t value) { m_LastHHUpdateTime = value; }

  private:
    int32_t m_Operation = -1;
    int32_t m_NetworkTrunkGroupID = -1;
    int32_t m_PeripheralID = -1;
    int32_t m_LastHHUpdateTime = -1;
};

}  // namespace config_rows
