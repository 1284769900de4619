#include "config/config_tables.h"

#include <cstdio>

#include "config/config_exchange.h"
#include "config/config_rows.h"
#include "config/config_table_objects.h"
#include "config/config_table_seams.h"
#include "config/device_target.h"
#include "config/dialed_number.h"
#include "config/expanded_call_variable.h"
#include "config/kq_config_tables.h"
#include "controller/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "platform/byte_order.h"

namespace config_tables {

namespace {

using Handler = void (*)(QVOCtrlBlock&, int32_t, uint16_t, const uint8_t*, const uint8_t*);

template <void (KQConfigTables::*Member)(int32_t, uint16_t, const uint8_t*, const uint8_t*)>
void Own(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount, const uint8_t* rows, const uint8_t* end) {
    (KQConfigTables(block).*Member)(operation, rowCount, rows, end);
}

// Reads a section of Record rows with the decoders of config_rows and hands each to apply.
template <class Record, class Apply>
void EachRow(int32_t operation, uint16_t rowCount, const uint8_t* rows, const uint8_t* end, Apply&& apply) {
    config_rows::ReadSection<Record>(operation, rowCount, rows, end, config_rows::DefaultRowReporter(),
                                     apply);
}

void ConfigurePeripheralDefaultRoutes(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount,
                                      const uint8_t* rows, const uint8_t* end) {
    EachRow<config_rows::DefaultRouteConfigRecord>(operation, rowCount, rows, end, [&](const auto& record) {
        PeripheralBase* peripheral = block.FindPeripheral(record.GetPeripheralID());
        if (peripheral == nullptr) {
            LNQ::ReportEventI2S1(kEventOwnerMissing, 0, 0, record.GetPeripheralID(), record.GetRouteID(),
                                 "(default) Route");
            return;
        }
        peripheral->ConfigureDefaultRoute(record);
    });
}

// Dialed numbers and their plans belong to the peripheral whose routing client ID the row names.
void ConfigureDialedNumbers(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount, const uint8_t* rows,
                            const uint8_t* end) {
    EachRow<config_rows::DialedNumberConfigRecord>(operation, rowCount, rows, end, [&](const auto& record) {
        PeripheralBase* routingClient = KQConfigTables(block).FindRoutingClient(record.GetRoutingClientID());
        if (routingClient == nullptr) {
            LNQ::ReportEventI1(kEventRoutingClientMissing, 0, 0, record.GetRoutingClientID());
            return;
        }
        ConfigureDialedNumber(*routingClient, record);
    });
}

void ConfigureDialNumberPlans(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount, const uint8_t* rows,
                              const uint8_t* end) {
    EachRow<config_rows::DialedNumberPlanConfigRecord>(
        operation, rowCount, rows, end, [&](const auto& record) {
            PeripheralBase* routingClient =
                KQConfigTables(block).FindRoutingClient(record.GetRoutingClientID());
            if (routingClient == nullptr) {
                LNQ::ReportEventI1(kEventRoutingClientMissing, 0, 0, record.GetRoutingClientID());
                return;
            }
            ConfigureDialedNumberPlan(*routingClient, record);
        });
}

void ConfigureDeviceTargetRows(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount, const uint8_t* rows,
                               const uint8_t* end) {
    ConfigureDeviceTargets(block, operation, rowCount, rows, end);
}

void ConfigureExpandedCallVariableRows(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount,
                                       const uint8_t* rows, const uint8_t* end) {
    ConfigureExpandedCallVariables(block, operation, rowCount, rows, end);
}

void ConfigureDialerPortMap(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount, const uint8_t* rows,
                            const uint8_t* end) {
    EachRow<config_rows::DialerPortMapConfigRecord>(operation, rowCount, rows, end, [&](const auto& record) {
        PeripheralBase* peripheral = block.FindPeripheral(record.GetPeripheralID());
        if (peripheral == nullptr) {
            LNQ::ReportEventI2S1(kEventOwnerMissing, 0, 0, record.GetPeripheralID(), record.GetDialerID(),
                                 "DialerPortMap");
            return;
        }
        peripheral->ConfigureDialerPortMapTable(record);
    });
}

void ConfigureInterPeripheralPortMaps(QVOCtrlBlock& /*block*/, int32_t operation, uint16_t rowCount,
                                      const uint8_t* rows, const uint8_t* end) {
    ConfigTableServices& services = GetConfigTableServices();
    EachRow<config_rows::InterPeripheralPortMapConfigRecord>(
        operation, rowCount, rows, end, [&](const auto& record) {
            const int32_t id = record.GetVRUTrunkID();
            const bool present = services.HasInterPeripheralPortMap(id);
            switch (operation) {
                case 1:
                    if (present) {
                        LNQ::ReportEventI1(kEventPortMapExists, 0, 0, id);
                    } else {
                        services.AddInterPeripheralPortMap(record);
                    }
                    break;
                case 2:
                    if (present) {
                        services.RemoveInterPeripheralPortMap(id);
                    } else {
                        LNQ::ReportEventI1(kEventPortMapDeleteMissing, 0, 0, id);
                    }
                    break;
                case 3:
                    if (present) {
                        services.UpdateInterPeripheralPortMap(record);
                    } else {
                        LNQ::ReportEventI1(kEventPortMapUpdateMissing, 0, 0, id);
                    }
                    break;
                default:
                    LNQ::ReportEventI1S1(kEventBadOperation, 0, 0, operation, "Inter_Peripheral_Port_Map");
                    break;
            }
        });
}

void ConfigureApplicationInstances(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount,
                                   const uint8_t* rows, const uint8_t* end) {
    EachRow<config_rows::ApplicationInstanceConfigRecord>(
        operation, rowCount, rows, end,
        [&](const auto& record) { GetConfigTableServices().ConfigureApplicationInstance(block, record); });
}

void ConfigureApplicationPaths(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount, const uint8_t* rows,
                               const uint8_t* end) {
    EachRow<config_rows::ApplicationPathConfigRecord>(
        operation, rowCount, rows, end,
        [&](const auto& record) { GetConfigTableServices().ConfigureApplicationPath(block, record); });
}

void ConfigureApplicationPathMembers(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount,
                                     const uint8_t* rows, const uint8_t* end) {
    EachRow<config_rows::ApplicationPathMemberConfigRecord>(
        operation, rowCount, rows, end,
        [&](const auto& record) { GetConfigTableServices().ConfigureApplicationPathMember(block, record); });
}

// Attribute rows are read (so a bad row is still reported) and dropped.
void ConfigureAttributes(QVOCtrlBlock& /*block*/, int32_t operation, uint16_t rowCount, const uint8_t* rows,
                         const uint8_t* end) {
    EachRow<config_rows::AttributeConfigRecord>(operation, rowCount, rows, end, [](const auto&) {});
}

// The tables whose rows the controller reads; every other table with a handler goes to the subsystem that
// decodes its rows (ConfigTableServices::ApplyOtherTable).
struct TableHandler {
    uint16_t table;
    Handler handler;
};
constexpr TableHandler kHandlers[] = {
    {3, &Own<&KQConfigTables::ConfigureRoutes>},
    {7, &Own<&KQConfigTables::ConfigurePeripheralTargets>},
    {8, &ConfigurePeripheralDefaultRoutes},
    {10, &Own<&KQConfigTables::ConfigurePeripheralTable>},
    {12, &ConfigureDialedNumbers},
    {14, &Own<&KQConfigTables::ConfigurePhysicalController>},
    {16, &ConfigureDialNumberPlans},
    {20, &ConfigureDeviceTargetRows},
    {21, &ConfigureExpandedCallVariableRows},
    {23, &ConfigureInterPeripheralPortMaps},
    {25, &ConfigureDialerPortMap},
    {29, &ConfigureApplicationInstances},
    {30, &ConfigureApplicationPaths},
    {31, &ConfigureApplicationPathMembers},
    {37, &Own<&KQConfigTables::ConfigurePrecisionQueues>},
    {38, &ConfigureAttributes},
    {40, &Own<&KQConfigTables::ConfigureCongestionControl>},
    {43, &Own<&KQConfigTables::ConfigureMachineDetails>},
    {44, &Own<&KQConfigTables::ConfigureKwvGlobals>},
};

bool g_AgentAttributeTables = false;

bool IsAgentAttributeTable(uint16_t table) {
    return table == 39 || table == 41 || table == 42;
}

}  // namespace

void SetAgentAttributeTablesEnabled(bool enabled) {
    g_AgentAttributeTables = enabled;
}

bool AgentAttributeTablesEnabled() {
    return g_AgentAttributeTables;
}

void DispatchTableRows(QVOCtrlBlock& block, uint16_t table, uint8_t operation, uint16_t rowCount,
                       const uint8_t* rows, const uint8_t* end) {
    if (!config_exchange::TableHasHandler(table) ||
        (IsAgentAttributeTable(table) && !g_AgentAttributeTables)) {
        LNQ::ReportEventI1(kEventUnknownTable, 0, 0, table);
        return;
    }
    if (rows == nullptr || end == nullptr || end < rows) {
        if (rowCount != 0) RefuseRow(table, 0, rowCount);
        return;
    }
    for (const TableHandler& entry : kHandlers) {
        if (entry.table == table) {
            entry.handler(block, operation, rowCount, rows, end);
            return;
        }
    }
    GetConfigTableServices().ApplyOtherTable(block, table, operation, rowCount, rows, end);
}

void WipeTables(QVOCtrlBlock& block) {
    RemoveAllExpandedCallVariables(block);
    RemoveAllDeviceTargets(block);
    block.DeleteAllObjects();
}

void InstallListeners() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    TableSetUpListeners().Add([](QVOCtrlBlock& block) { SetConfigTableLinkOffsets(block); });
    PeripheralWipeListeners().Add([](PeripheralBase& peripheral) { ForgetDialedNumberTables(peripheral); });
}

void RefuseRow(uint16_t table, uint16_t rowIndex, uint16_t rowCount) {
    char reason[96];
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
    const int32_t fields[] = {peripheralID, clientType, agentDeskSettingsID, multilineAgentControl};
    static_assert(sizeof(fields) == kPeripheralConfigEntrySize);
    for (size_t i = 0; i < std::size(fields); ++i)
        platform::StoreU32(&entry[4 * i], static_cast<uint32_t>(fields[i]));
    return entry;
}

}  // namespace config_tables

// ---- default services ----

RoutePerformBase* ConfigTableServices::CreateRoute(int32_t routeID) {
    return new RoutePerformBase(routeID);
}

void ConfigTableServices::ConfigureApplicationInstance(
    QVOCtrlBlock& /*block*/, const config_rows::ApplicationInstanceConfigRecord& record) {
    LNQTraceMessage("ApplicationInstance %d row not applied in this build",
                    record.GetApplicationInstanceID());
}

void ConfigTableServices::ConfigureApplicationPath(QVOCtrlBlock& /*block*/,
                                                   const config_rows::ApplicationPathConfigRecord& record) {
    LNQTraceMessage("ApplicationPath %d row not applied in this build", record.GetApplicationPathID());
}

void ConfigTableServices::ConfigureApplicationPathMember(
    QVOCtrlBlock& /*block*/, const config_rows::ApplicationPathMemberConfigRecord& record) {
    LNQTraceMessage("ApplicationPathMember of path %d row not applied in this build",
                    record.GetApplicationPathID());
}

void ConfigTableServices::ApplyOtherTable(QVOCtrlBlock& /*block*/, uint16_t table, int32_t operation,
                                          uint16_t rowCount, const uint8_t* /*rows*/,
                                          const uint8_t* /*end*/) {
    LNQTraceMessage("Configuration table %s (%d): %d rows of operation %d not applied in this build",
                    config_exchange::TableName(table), table, rowCount, operation);
}

namespace {

ConfigTableServices g_DefaultServices;
ConfigTableServices* g_Services = nullptr;

}  // namespace

ConfigTableServices& GetConfigTableServices() {
    return g_Services != nullptr ? *g_Services : g_DefaultServices;
}

void SetConfigTableServices(ConfigTableServices* services) {
    g_Services = services;
}
