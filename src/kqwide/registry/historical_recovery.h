// Manual recovery of historical data: the registry value "DateTimeForHistoricalDataRecovery" holds a date
// "MM/DD/YYYY/HH/MM" from which the KQ-wide statistics and every peripheral send their interval data again.
// The registry hands the text on (missing_data_recovery.h) and writes the template back; reading the date
// and asking for the data is the router-time code's. Main thread.
#pragma once

class QVOCtrlBlock;

namespace historical_recovery {

inline constexpr const char* kTemplate = "MM/DD/YYYY/HH/MM";

// The value changed (or was read at start-up): its text goes to the installed recovery.
void Recover(QVOCtrlBlock& block, const char* text);

}  // namespace historical_recovery
