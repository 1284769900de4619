// Routing-client rows that no peripheral has claimed yet: one process-wide list, created empty on first
// use and kept for the life of the process; a wipe of the configuration before a new download empties it
// (the central table handlers listen for the wipe), so a row of the old configuration neither blocks nor
// stands in for the new download's row of that routing client. The routing-client table files a row here
// when its peripheral is not configured; the peripheral's routing-client service takes it when it is. The
// list owns its records. Main thread only; not transferred.
#pragma once

#include <cstdint>
#include <memory>

#include "config/rows/central_rows.h"

namespace config_rows {

// Appends the record (the list takes it); a record whose RoutingClientID is already pending is refused
// (traced) and destroyed: false.
bool AddPendingRoutingClientConfig(std::unique_ptr<RoutingClientConfigRecord> record);
// The first pending record of that routing client ID, or none (also before anything was filed).
const RoutingClientConfigRecord* FindPendingRoutingClientConfig(int32_t routingClientID);
// Takes every pending record with the record's RoutingClientID out of the list and destroys each one (the
// given record with them when it is pending; a record the list does not hold stays its owner's). Nothing
// happens for none or an empty list. Returns the number destroyed.
int32_t RemovePendingRoutingClientConfig(const RoutingClientConfigRecord* record);
int32_t CountPendingRoutingClientConfigs();
// Destroys every pending record (a new download; tests).
void ClearPendingRoutingClientConfigs();

}  // namespace config_rows
