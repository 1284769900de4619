// The router's midnight (the hour and minute at which the router starts a new day) and the daily data
// bounded by it: the most recent midnight as a DOS date-time, the midnight interval test, and the
// acceptance of restored daily-data ranges. The midnight is the control block's m_RouterMidnight (hour x 256
// + minute; negative while unknown or requested); "now" is the controller's local time.
#pragma once

#include <cstddef>
#include <cstdint>

class QVOCtrlBlock;

// m_RouterMidnight from the hour and minute of a DOS date-time (GET_ROUTER_MIDNIGHT_RESP).
void SetRouterMidnight(QVOCtrlBlock& block, uint32_t dosDateTime);
// The DOS date-time of the most recent router midnight; -1 when the midnight is not known or the current
// time does not convert.
uint32_t GetRouterMidnightDateTime(const QVOCtrlBlock& block);
// True when the midnight is known, the hour is the midnight's hour and the minute rounded down to a
// multiple of 15 is the midnight's minute.
bool IsRouterMidnightInterval(const QVOCtrlBlock& block, uint32_t dosDateTime);
// A restored daily-data range (a, b) that moves only the start back: 1 when start became a.
int32_t ExtendDailyDataStart(const QVOCtrlBlock& block, uint32_t* start, uint32_t* end, uint32_t a,
                             uint32_t b);
// A restored daily-data range that covers the current one (or is the first): 1 when (start, end) became (a,
// b).
int32_t MergeDailyDataRange(const QVOCtrlBlock& block, uint32_t* start, uint32_t* end, uint32_t a,
                            uint32_t b);

// "MM/DD/YYYY/HH/MM" (the registry value DateTimeForHistoricalDataRecovery) as a DOS date-time with the
// minute rounded down to 0 or 30; false for the placeholder text itself, an empty text, one that ends
// before its five fields, or a field out of range (month 1-12, day 1-31, year 1980-2107, hour 0-23,
// minute 0-59), all but the placeholder traced with the correct format.
bool ParseDateTimeForHistoricalDataRecovery(const char* text, uint32_t* dosDateTime);

// The missing-data request of a manual recovery (16 bytes, little-endian).
namespace recovery_request {
inline constexpr size_t kVersion = 0;       // u16 = 1 (a self-issued request)
inline constexpr size_t kFlags = 2;         // u8: 4 the KQ's logger data, 5 a peripheral's
inline constexpr size_t kReserved = 3;      // u8 = 0
inline constexpr size_t kPhysicalID = 4;    // u16
inline constexpr size_t kPeripheralID = 6;  // u16
inline constexpr size_t kStart = 8;         // u32 DOS date-time
inline constexpr size_t kTables = 12;       // u32 0xFFFFFFFF: every table
inline constexpr size_t kSize = 16;
inline constexpr uint8_t kKQ = 4;
inline constexpr uint8_t kPeripheral = 5;
}  // namespace recovery_request
void BuildRecoveryRequest(uint8_t flags, uint16_t physicalControllerID, uint16_t peripheralID, uint32_t start,
                          uint8_t record[recovery_request::kSize]);

// The registry value DateTimeForHistoricalDataRecovery changed: a recovery from that date-time is asked of
// the KQ (when the controller data service is active and no logger request is queued) and of every
// peripheral whose PD service is active and that has no request queued; the others are traced. Returns
// the number of requests queued.
int32_t SetDateTimeForHistoricalDataRecovery(QVOCtrlBlock& block, const char* text);

// Installs the router-time code as the registry's recovery of historical data (once).
void InstallHistoricalDataRecovery();
