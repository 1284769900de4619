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
void HandleClearCall(const AdminRequest& request);
// Message capture: the end of a ZEPT test case and a new capture.
void HandleEndTestCase(const AdminRequest& request);
void HandleNewCap(const AdminRequest& request);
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

// Objects by member description, and the routing model's listings (admin_objects.cpp).
void HandleDumpStruct(const AdminRequest& request);
void HandleListPortMaps(const AdminRequest& request);
void HandleListVRUComponents(const AdminRequest& request);
void HandleListDialogIDs(const AdminRequest& request);
void HandleShowAgentSkillGroups(const AdminRequest& request);
void HandleShowAgentMRDState(const AdminRequest& request);
void HandleShowAgentTasks(const AdminRequest& request);
void HandleAgentSummary(const AdminRequest& request);
void HandleListCallMatrix(const AdminRequest& request);
void HandleListMRDServiceLevels(const AdminRequest& request);
void HandleShowInvocations(const AdminRequest& request);
void HandleShowSkillGroup(const AdminRequest& request);
void HandleListTasks(const AdminRequest& request);
void HandleShowTask(const AdminRequest& request);

// The configuration tables of the control block and the peripherals (admin_tables.cpp).
void HandleSetNetworkTrunkGroupTracing(const AdminRequest& request);
void HandleListNetworkTrunkGroups(const AdminRequest& request);
void HandleListRoutes(const AdminRequest& request);
void HandleListDialedNumberPlans(const AdminRequest& request);
void HandleListAgentDeskSettings(const AdminRequest& request);
void HandleListAgentTeams(const AdminRequest& request);
void HandleListDeviceTargets(const AdminRequest& request);
void HandleListExpandedCallVariables(const AdminRequest& request);
void HandleListTranslationRoutes(const AdminRequest& request);
void HandleListRouterCallKeys(const AdminRequest& request);
void HandleListDialerPorts(const AdminRequest& request);
void HandleListMediaClasses(const AdminRequest& request);
void HandleListMediaRoutingDomains(const AdminRequest& request);
void HandleListApplicationInstances(const AdminRequest& request);
void HandleListApplicationPaths(const AdminRequest& request);
void HandleListApplicationPathMembers(const AdminRequest& request);
// Answered on call-manager KQs only (client types 51 and 52); ListCallTypes answers on every KQ.
void HandleListCallTypes(const AdminRequest& request);
void ListCallTypes(const AdminRequest& request);
void HandleListPeripheralTargets(const AdminRequest& request);
void HandleHashStatistics(const AdminRequest& request);

}  // namespace admin
