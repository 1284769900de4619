#include "reporting/realtime/reporting_install.h"

#include "reporting/realtime/real_time_cycle.h"
#include "reporting/streams/record_stream_providers.h"

void InstallPeripheralReporting() {
    // The peripheral's record streams: TCDs, agent logout, skill-group logout, state trace and event detail.
    InstallRecordStreams();
    // Every 3 seconds each peripheral's statistics tables send their changes (the skill groups here; the
    // other statistics kinds register their tables as they come).
    InstallRealTimeCycle();
}
