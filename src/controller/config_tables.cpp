/*
 * Routes the rows of one configuration table to the code that applies them. DispatchTableRows
 * turns away tables without a handler and unusable row buffers, then looks for a member function
 * of the control block and otherwise passes the rows to the current services. Those services are a
 * process-wide pointer with a built-in default, so dispatching works before any are installed. The
 * agent attribute tables also depend on a process-wide switch that starts off.
 */
#include "controller/config_tables.h"

#include "controller/config_exchange.h"
#include "controller/config_table_objects.h"
#include "controller/config_table_seams.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "platform/byte_order.h"

namespace config_tables {

namespace {

using Handler = void (QVOCtrlBlock::*)(int32_t, uint16_t, const uint8_t*, const uint8_t*);

// The tables the control block applies itself; every other table with a handler goes to the subsystem
// that decodes its rows (ConfigTableServices::ApplyOtherTable).
struct OwnTable {
    uint16_t table;
    Handler handler;
};
// The dispatcher stops at the first match, so each number appears once. A table added here must
// also be accepted by config_exchange::TableHasHandler, or it is reported as unknown before this
// list is searched.
constexpr OwnTable kOwnTables[] = {
    {3, &QVOCtrlBlock::ConfigureRoutes},
    {7, &QVOCtrlBlock::ConfigurePeripheralTargets},
    {10, &QVOCtrlBlock::ConfigurePeripheralTable},
    {14, &QVOCtrlBlock::ConfigurePhysicalController},
    {37, &QVOCtrlBlock::ConfigurePrecisionQueues},
    {40, &QVOCtrlBlock::ConfigureCongestionControl},
    {43, &QVOCtrlBlock::ConfigureMachineDetails},
    {44, &QVOCtrlBlock::ConfigureKwvGlobals},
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
    if (!config_exchange::TableHasHandler(table) || (IsAgentAttributeTable(table) && !g_AgentAttributeTables)) {
        LNQ::ReportEventI1(kEventUnknownTable, 0, 0, table);
        return;
    }
    if (rows == nullptr || end == nullptr || end < rows) {
        // No buffer and no rows is accepted silently as an empty table; announced rows without a
        // usable buffer are refused from the first one. Handlers therefore get non-null pointers
        // in order, though rows may equal end.
        if (rowCount != 0) RefuseRow(table, 0, rowCount);
        return;
    }
    for (const OwnTable& own : kOwnTables) {
        if (own.table == table) {
            (block.*own.handler)(operation, rowCount, rows, end);
            return;
        }
    }
    GetConfigTableServices().ApplyOtherTable(block, table, operation, rowCount, rows, end);
}

void RefuseRow(uint16_t table, uint16_t rowIndex, uint16_t rowCount) {
    // Row indexes count from 0 but are reported from 1: index 0 of 3 rows is reported as row 1 of
    // 3.
    LNQ::ReportEventI3S1(kEventRowRefused, 0, 0, table, rowIndex + 1, rowCount,
                         config_exchange::TableName(table));
}

bool TraceConfigOutcome() {
    return (LNQGetTraceMask() & 0x80) != 0;
}

std::array<uint8_t, kPeripheralConfigUpdateSize> BuildPeripheralConfigUpdate(int32_t ctiNumber, int32_t operation,
                                                                             int32_t peripheralID, int32_t clientType,
                                                                             int32_t agentDeskSettingsID,
                                                                             int32_t multilineAgentControl) {
    // Header: CTI number 0, operation 4, item 8, record count 12, value 16; record from 20.
    constexpr int32_t kItemPeripheral = 11;
    std::array<uint8_t, kPeripheralConfigUpdateSize> body{};
    // Nine 32-bit values fill 36 bytes, and the position in this array fixes the offset:
    // peripheralID is the sixth, so it lands at 4 * 5 = 20. Operations 2 and 3 pass through, and
    // any other value is sent as 1.
    const int32_t fields[] = {ctiNumber,    (operation == 2 || operation == 3) ? operation : 1,
                              kItemPeripheral, 1,
                              1,            peripheralID,
                              clientType,   agentDeskSettingsID,
                              multilineAgentControl};
    static_assert(sizeof(fields) == kPeripheralConfigUpdateSize);
    for (size_t i = 0; i < std::size(fields); ++i) platform::StoreU32(&body[4 * i], static_cast<uint32_t>(fields[i]));
    return body;
}

}  // namespace config_tables

// ---- default services ----

RoutePerformBase* ConfigTableServices::CreateRoute(int32_t routeID) {
    return new RoutePerformBase(routeID);
}

void ConfigTableServices::ApplyOtherTable(QVOCtrlBlock& /*block*/, uint16_t table, int32_t operation,
                                          uint16_t rowCount, const uint8_t* /*rows*/, const uint8_t* /*end*/) {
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

// Only the pointer is kept, so the object must outlive its use here; null brings back the default
// services.
void SetConfigTableServices(ConfigTableServices* services) {
    g_Services = services;
}
