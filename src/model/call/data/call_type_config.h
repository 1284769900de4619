// Two small records that the call model reads from outside bytes: the pre-call flags of a CSTA event's
// private data (which a handler carries into the call it creates) and one entry of a call type
// configuration message. Both readers are bounded by what they are given.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/decoders/config_rows.h"

// Pre-call flag (a non-zero flag makes the new call a shadow call), CTI-call flag and termination-call
// flag; defaults 0, 1, 1.
class PreCallFlags {
  public:
    // Only for peripheral client type 5, by event type; the longs lie at data offsets of the private-data
    // area (its used length bounds them: a long outside it leaves its flag as it was):
    //   57 delivered: the three flags at 8, 12, 16; 63 originated: 1, 1 and the long at 12;
    //   66 service initiated: 1, 1 and the long at 20; any other type: no change.
    void ReadFromPrivateData(int32_t eventType, const uint8_t* area, int32_t clientType);
    int32_t GetPreCallFlag() const { return m_PreCallFlag; }
    int32_t GetCTICallFlag() const { return m_CTICallFlag; }
    int32_t GetTerminationCallFlag() const { return m_TerminationCallFlag; }

  private:
    int32_t m_PreCallFlag = 0;
    int32_t m_CTICallFlag = 1;
    int32_t m_TerminationCallFlag = 1;
};

// One entry of a call type configuration message:
//   0 int32 call type id | 4 int32 service level threshold | 8 int16 service level type | 10 two bytes
//   not read | 12 the peripheral name as a floating string (uint16 length n, n characters, NUL, zeros):
//   the next entry begins at 12 + ((n + 6) rounded down to a multiple of 4).
class CallTypeConfigItem {
  public:
    static constexpr size_t kFixedSize = 12;

    int32_t GetOperation() const { return m_Operation; }
    int32_t GetCallTypeID() const { return m_CallTypeID; }
    int32_t GetServiceLevelThreshold() const { return m_ServiceLevelThreshold; }
    int32_t GetServiceLevelType() const { return m_ServiceLevelType; }
    // None when the entry had no name.
    const char* GetPeripheralName() const { return m_HasName ? m_PeripheralName.c_str() : nullptr; }
    void SetOperation(int32_t value) { m_Operation = value; }
    void SetCallTypeID(int32_t value) { m_CallTypeID = value; }
    void SetServiceLevelThreshold(int32_t value) { m_ServiceLevelThreshold = value; }
    void SetServiceLevelType(int32_t value) { m_ServiceLevelType = value; }
    void SetPeripheralName(const char* text) {
        m_HasName = text != nullptr;
        m_PeripheralName = text != nullptr ? text : "";
    }

  private:
    int32_t m_Operation = -1;
    int32_t m_CallTypeID = -1;
    int32_t m_ServiceLevelThreshold = -1;
    int32_t m_ServiceLevelType = 0;
    bool m_HasName = false;
    std::string m_PeripheralName;
};

// Reads the entry at *cursor within [*cursor, end) with the message's operation and advances *cursor to
// the next entry (never past end) → the item; none when the entry does not fit (the refusal goes to the
// reporter under `table`, and the caller refuses the rest of the message).
std::unique_ptr<CallTypeConfigItem> ReadCallTypeConfigItem(int32_t operation, const uint8_t** cursor,
                                                           const uint8_t* end, uint16_t table,
                                                           config_rows::RowReporter& reporter);
// Reads up to `count` entries one after the other into `items`; the first entry that does not fit is
// refused with the rest of the message (the cursor stays at it) → the number of entries read.
int32_t ReadCallTypeConfigItems(int32_t operation, int32_t count, const uint8_t** cursor, const uint8_t* end,
                                uint16_t table, config_rows::RowReporter& reporter,
                                std::vector<std::unique_ptr<CallTypeConfigItem>>* items);
