/*
 * Takes the rows of a received configuration section to the handler of their table and holds the
 * process-wide switches that decide which tables are applied. DispatchTableRows looks the table up
 * in the catalogue, checks the switches and the row range, and calls the handler, which reports
 * bad rows through RefuseRow. InstallListeners ties the clean-up of a leaving peripheral to the
 * control block and has to run before that clean-up is relied on. The end of the file holds the
 * defaults of the statistics interface, which pass service array lookups and route creation on to
 * what their owners installed.
 */
#include "config/config_tables.h"

#include <bitset>
#include <cstdio>
#include <vector>

#include "config/config_table_objects.h"
#include "config/decoders/config_rows.h"
#include "config/kq_config_tables.h"
#include "config/model_objects/device_target.h"
#include "config/model_objects/expanded_call_variable.h"
#include "config/statistics_tables.h"
#include "config/table_catalogue.h"
#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "platform/byte_order.h"

namespace config_tables {

namespace {

bool g_AgentAttributeTables = false;
bool g_PrioritySubGroups = false;
bool g_PeripheralRowsToldToCtiServers = true;
// The TVL-only tables a build takes all the same, by table number.
std::bitset<64> g_TakenInThisBuild;

}  // namespace

void SetAgentAttributeTablesEnabled(bool enabled) {
    g_AgentAttributeTables = enabled;
}

void SetPrioritySubGroupsEnabled(bool enabled) {
    g_PrioritySubGroups = enabled;
}

bool PrioritySubGroupsEnabled() {
    return g_PrioritySubGroups;
}

bool AgentAttributeTablesEnabled() {
    return g_AgentAttributeTables;
}

void SetTableTakenInThisBuild(uint16_t table, bool taken) {
    // Numbers from 64 up do not fit the set and are ignored here; the dispatcher makes the same
    // check because test() throws on them.
    if (table < g_TakenInThisBuild.size()) g_TakenInThisBuild.set(table, taken);
}

void SetPeripheralRowsToldToCtiServers(bool told) {
    g_PeripheralRowsToldToCtiServers = told;
}

bool PeripheralRowsToldToCtiServers() {
    return g_PeripheralRowsToldToCtiServers;
}

void DispatchTableRows(QVOCtrlBlock& block, uint16_t table, uint8_t operation, uint16_t rowCount,
                       const uint8_t* rows, const uint8_t* end) {
    const TableRow* row = FindTable(table);
    // Three cases count as unknown: no catalogue row, a table that takes no rows, and a TVL-only
    // table that neither the general switch nor its own bit allows.
    if (row == nullptr || !row->takesRows ||
        (row->flavour == TableFlavour::kTvlOnly && !g_AgentAttributeTables &&
         !(table < g_TakenInThisBuild.size() && g_TakenInThisBuild.test(table)))) {
        LNQ::ReportEventI1(kEventUnknownTable, 0, 0, table);
        return;
    }
    // An absent or reversed range is refused at row 0 if rows were announced; with a count of 0 it
    // passes silently.
    if (rows == nullptr || end == nullptr || end < rows) {
        if (rowCount != 0) RefuseRow(table, 0, rowCount);
        return;
    }
    // A known table without a handler is traced and not reported as an event, unlike an unknown
    // one.
    if (!row->handler) {
        LNQTraceMessage("Configuration table %s (%d): %d rows of operation %d not applied in this build",
                        row->name, table, rowCount, operation);
        return;
    }
    row->handler(block, operation, rowCount, rows, end);
}

void WipeTables(QVOCtrlBlock& block) {
    RemoveAllExpandedCallVariables(block);
    RemoveAllDeviceTargets(block);
    block.DeleteAllObjects();
    ConfigurationWipeListeners().Notify(block);
}

ListenerList<QVOCtrlBlock&>& ConfigurationWipeListeners() {
    static ListenerList<QVOCtrlBlock&> listeners;
    return listeners;
}

void InstallListeners() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    // This runs when the tables are set up, so it must be registered before the control block is
    // created.
    TableSetUpListeners().Add([](QVOCtrlBlock& block) { SetConfigTableLinkOffsets(block); });
    // A peripheral that leaves (a peripheral row deletes it, a wipe, the central controller's restart) leaves
    // no skill target, route service or VRU link of another peripheral that names it.
    PeripheralWipeListeners().Add([](PeripheralBase& peripheral) {
        // Peek can return null, and without a control block there is nothing left to forget.
        // KQConfigTables is a short-lived view on the block.
        if (QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock())
            KQConfigTables(*block).ForgetPeripheral(&peripheral);
    });
}

void RefuseRow(uint16_t table, uint16_t rowIndex, uint16_t rowCount) {
    char reason[96];
    // The index counts from 0 and the text from 1: index 0 of 2 reads "row 1 of 2".
    std::snprintf(reason, sizeof reason, "row %d of %d runs past the end of the section", rowIndex + 1,
                  rowCount);
    config_rows::DefaultRowReporter().RowRefused(table, reason);
}

bool TraceConfigOutcome() {
    return (LNQGetTraceMask() & 0x80) != 0;
}

std::vector<uint8_t> PeripheralConfigEntry(int32_t peripheralID, int32_t clientType,
                                           int32_t agentDeskSettingsID, int32_t multilineAgentControl) {
    std::vector<uint8_t> entry(kPeripheralConfigEntrySize);
    // The array order is the wire order; value i lands at byte 4 * i, so the client type starts at
    // byte 4.
    const int32_t fields[] = {peripheralID, clientType, agentDeskSettingsID, multilineAgentControl};
    static_assert(sizeof(fields) == kPeripheralConfigEntrySize);
    for (size_t i = 0; i < std::size(fields); ++i)
        platform::StoreU32(&entry[4 * i], static_cast<uint32_t>(fields[i]));
    return entry;
}

}  // namespace config_tables

// ---- default services ----

namespace {
ServiceArrayMemberSource g_ServiceArrayMemberSource = nullptr;
}  // namespace

void SetServiceArrayMemberSource(ServiceArrayMemberSource source) {
    g_ServiceArrayMemberSource = source;
}

bool StatisticsTables::ServiceArrayMembers(int32_t skillTargetID,
                                           std::vector<ServiceArrayMemberRef>* members) {
    // Without an installed source no ID is a service array, and ConfigureRoutes looks for an owner
    // instead.
    return g_ServiceArrayMemberSource != nullptr && g_ServiceArrayMemberSource(skillTargetID, members);
}

QVO_SEAM_DEFINE(KQRouteFactory)

RoutePerformBase* KQRouteFactory::CreateRoute(int32_t routeID) {
    return new RoutePerformBase(routeID);
}

RoutePerformBase* StatisticsTables::CreateRoute(int32_t routeID) {
    return GetKQRouteFactory().CreateRoute(routeID);
}

QVO_SEAM_DEFINE(StatisticsTables)
