// The handlers of the admin subtypes (admin_commands.cpp: requests that change the process or report on
// its tracing; admin_dumps.cpp: the text dumps of the model). Called by the channel's table with a record
// of at least the subtype's size. Main thread.
#pragma once

#include "operations/admin/admin_channel.h"

namespace admin {

// Commands.
void HandleChecksum(const AdminRequest& request);
void HandleExit(const AdminRequest& request);
void HandleWriteStateFile(const AdminRequest& request);
void HandleAutoChecksum(const AdminRequest& request);
void HandleSetDebugFlags(const AdminRequest& request);
void HandleTraceControl(const AdminRequest& request);
void HandleMemoryLeakage(const AdminRequest& request);
void HandleShowTracing(const AdminRequest& request);
void HandleSetObjectTracing(const AdminRequest& request);
void HandleReserved(const AdminRequest& request);
void HandleSetTracingLevels(const AdminRequest& request);
void HandleKQHeartbeatTimer(const AdminRequest& request);
void HandleSetPreCallDelay(const AdminRequest& request);
void HandleMaintModeGeneric(const AdminRequest& request);
// A subtype whose handler this build does not have: answered (when the record names a reply) with a
// line that says so.
void HandleNotAvailable(const AdminRequest& request);

// Dumps.
void HandleListCalls(const AdminRequest& request);
void HandleShowCall(const AdminRequest& request);
void HandleShowAgent(const AdminRequest& request);
void HandleShowRoutingClient(const AdminRequest& request);
void HandleListDialedNumbers(const AdminRequest& request);
void HandleListSkillGroups(const AdminRequest& request);
void HandleListServices(const AdminRequest& request);
void HandleListTrunkGroups(const AdminRequest& request);
void HandleListTrunks(const AdminRequest& request);
void HandleListPeripheralMonitors(const AdminRequest& request);
void HandleShowTerminals(const AdminRequest& request);

}  // namespace admin
