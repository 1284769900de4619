// Manual recovery of historical data: the registry value "DateTimeForHistoricalDataRecovery" holds a date
// "MM/DD/YYYY/HH/MM" from which the KQ-wide statistics and every peripheral send their interval data again.
// The text is read into a packed date-time (DOS layout, minutes rounded down to 0 or 30); a text that is
// not a valid date is traced and ignored. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class QVOCtrlBlock;

namespace historical_recovery {

inline constexpr const char* kTemplate = "MM/DD/YYYY/HH/MM";

// Missing-data indication record (16 bytes, little-endian).
inline constexpr size_t kVersion = 0;       // u16 = 1
inline constexpr size_t kFlags = 2;         // u8: 4 controller (logger), 5 peripheral
inline constexpr size_t kPhysicalID = 4;    // u16
inline constexpr size_t kPeripheralID = 6;  // u16
inline constexpr size_t kRecoveryTime = 8;  // u32 packed date-time
inline constexpr size_t kTables = 12;       // u32 0xFFFFFFFF: all tables
inline constexpr size_t kRecordSize = 16;
static_assert(kTables + 4 == kRecordSize);

// The packed time of a text → true; false (nothing set) for the template, a text without four '/', or a
// field out of range (month 1-12, day 1-31, hour 0-23, minute 0-59, year 1980-2107).
bool ParseRecoveryTime(const std::string& text, uint32_t* packed);
void BuildRecord(uint8_t flags, uint16_t physicalControllerID, uint16_t peripheralID, uint32_t packed,
                 uint8_t record[kRecordSize]);
// The whole callback step: the template does nothing; an invalid text traces the format warning; a valid
// one is handed to the controller and to every peripheral that can take it (traced per peripheral).
void Recover(QVOCtrlBlock& block, const char* text);

}  // namespace historical_recovery
