/*
 * Holds the catalogue of configuration tables and the handlers that turn sections of raw rows into
 * calls on the configured objects. The catalogue is one process-wide vector indexed by table
 * number and built on first use; lookup, the walk in download order and the handler changes all
 * work on it. The handlers written out here decode row by row, find the object a row belongs to
 * and pass the record on, or report an event when it is absent; others hand the whole section on.
 * A table without a built-in handler stays open until one is registered.
 */
#include "config/table_catalogue.h"

#include <utility>
#include <vector>

#include "config/config_tables.h"
#include "config/decoders/config_rows.h"
#include "config/kq_config_tables.h"
#include "config/model_objects/device_target.h"
#include "config/model_objects/dialed_number.h"
#include "config/model_objects/expanded_call_variable.h"
#include "config/model_objects/peripheral_config_target.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"

namespace config_tables {

namespace {

// Gives a KQConfigTables member function the plain function shape a catalogue row can store. The
// member is a template argument, so each table gets its own function, as in
// Own<&KQConfigTables::ConfigureRoutes>. The KQConfigTables object is a temporary around the block
// and is gone when the call ends.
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

// In download order this table has position 24 and Peripherals position 7, so the owners have had
// their turn before their default routes arrive.
void ConfigurePeripheralDefaultRoutes(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount,
                                      const uint8_t* rows, const uint8_t* end) {
    EachRow<config_rows::DefaultRouteConfigRecord>(operation, rowCount, rows, end, [&](const auto& record) {
        PeripheralBase* peripheral = block.FindPeripheral(record.GetPeripheralID());
        if (peripheral == nullptr) {
            LNQ::ReportEventI2S1(kEventOwnerMissing, 0, 0, record.GetPeripheralID(), record.GetRouteID(),
                                 "(default) Route");
            // Leaves the callback, not the section: if the second of three rows names an unknown
            // peripheral, it is reported and the first and third are still applied.
            return;
        }
        peripheral->ConfigureDefaultRoute(record);
    });
}

// Dialed numbers and their plans belong to the peripheral whose routing client ID the row names.
void ConfigureDialedNumbers(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount, const uint8_t* rows,
                            const uint8_t* end) {
    // The row names a routing client, not a peripheral, so the owner is found through
    // KQConfigTables instead of block.FindPeripheral. RoutingClients (position 8) comes just
    // before this table (9) in the download for that reason: without the routing client the row is
    // reported and dropped.
    EachRow<config_rows::DialedNumberConfigRecord>(operation, rowCount, rows, end, [&](const auto& record) {
        PeripheralBase* routingClient = KQConfigTables(block).FindRoutingClient(record.GetRoutingClientID());
        if (routingClient == nullptr) {
            LNQ::ReportEventI1(kEventRoutingClientMissing, 0, 0, record.GetRoutingClientID());
            return;
        }
        ConfigureDialedNumber(*routingClient, record);
    });
}

// Takes the same path to the owner as the dialed numbers, which come one position earlier in the
// download. A plan whose routing client is unknown is reported and the remaining rows go on.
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

// Passes the section on undecoded; the row loop is in ConfigureDeviceTargets.
void ConfigureDeviceTargetRows(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount, const uint8_t* rows,
                               const uint8_t* end) {
    ConfigureDeviceTargets(block, operation, rowCount, rows, end);
}

void ConfigureExpandedCallVariableRows(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount,
                                       const uint8_t* rows, const uint8_t* end) {
    ConfigureExpandedCallVariables(block, operation, rowCount, rows, end);
}

// The row belongs to the peripheral it names, which then applies the operation itself; the dialer
// id is used here just to make the event for a missing owner traceable.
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

// The port maps are reached through the installed peripheral configuration target and not through
// the block, which is why the block goes unused.
void ConfigureInterPeripheralPortMaps(QVOCtrlBlock& /*block*/, int32_t operation, uint16_t rowCount,
                                      const uint8_t* rows, const uint8_t* end) {
    PeripheralConfigTarget& services = GetPeripheralConfigTarget();
    EachRow<config_rows::InterPeripheralPortMapConfigRecord>(
        operation, rowCount, rows, end, [&](const auto& record) {
            const int32_t id = record.GetVRUTrunkID();
            // Asked again for each row and not once for the section, so the answer can take in
            // what earlier rows of the same section did.
            const bool present = services.HasInterPeripheralPortMap(id);
            // The operation is the section's and holds for all its rows. An add needs the id to be
            // absent, a remove or an update needs it to be present; the opposite case changes
            // nothing and is reported with an event of its own. An update of an unknown id
            // therefore never turns into an add.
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
                // Sits inside the row callback, so an unknown operation is reported per row and a
                // section without rows reports nothing here.
                default:
                    LNQ::ReportEventI1S1(kEventBadOperation, 0, 0, operation, "Inter_Peripheral_Port_Map");
                    break;
            }
        });
}

// Attribute rows are read (so a bad row is still reported) and dropped.
void ConfigureAttributes(QVOCtrlBlock& /*block*/, int32_t operation, uint16_t rowCount, const uint8_t* rows,
                         const uint8_t* end) {
    // Even with an empty callback this counts as a handler, so RegisterTableHandler refuses
    // another one for the attribute table.
    EachRow<config_rows::AttributeConfigRecord>(operation, rowCount, rows, end, [](const auto&) {});
}

// The catalogue, with the handlers of the tables the configuration applies itself. Own (the table's own
// handler) is told apart from one a subsystem registered, which RemoveTableHandler may take away again.
struct CatalogueRow {
    TableRow row;
    // True while the handler is the one from the table below. It guards that handler against
    // RemoveTableHandler and is cleared for good by ReplaceTableHandler.
    bool own;
};

// A function-local static is built at the first call, so code that registers a handler during
// static initialization finds the catalogue ready. The vector does not grow afterwards, which
// keeps the row pointers handed out by FindTable valid.
std::vector<CatalogueRow>& Catalogue() {
    static std::vector<CatalogueRow> catalogue = [] {
        // The rows must stand in number order without gaps, because the functions below use the
        // table number as the index. The third value is the download position: the tables that
        // take rows share out 1 to 40, each used once, and 0 keeps a table out of the download. A
        // new table needs the next number and a position that leaves no gap, or NextTableInOrder
        // stops early.
        const TableRow rows[] = {
            {0, "Unknown", 0, SendFlagRule::kAlways, TableFlavour::kBoth, false, nullptr},
            {1, "Agents", 15, SendFlagRule::kAlways, TableFlavour::kBoth, true, nullptr},
            {2, "Services", 18, SendFlagRule::kAlways, TableFlavour::kBoth, true, nullptr},
            {3, "Routes", 22, SendFlagRule::kAlways, TableFlavour::kBoth, true,
             &Own<&KQConfigTables::ConfigureRoutes>},
            {4, "Trunks", 20, SendFlagRule::kAlways, TableFlavour::kBoth, true, nullptr},
            {5, "SkillGroups", 14, SendFlagRule::kAlways, TableFlavour::kBoth, true, nullptr},
            {6, "TrunkGroups", 19, SendFlagRule::kAlways, TableFlavour::kBoth, true, nullptr},
            {7, "PeripheralTargets", 23, SendFlagRule::kAlways, TableFlavour::kBoth, true,
             &Own<&KQConfigTables::ConfigurePeripheralTargets>},
            {8, "PeripheralDefaultRoutes", 24, SendFlagRule::kAlways, TableFlavour::kBoth, true,
             &ConfigurePeripheralDefaultRoutes},
            {9, "NetworkTrunkGroups", 11, SendFlagRule::kAlways, TableFlavour::kBoth, true, nullptr},
            {10, "Peripherals", 7, SendFlagRule::kAlways, TableFlavour::kBoth, true,
             &Own<&KQConfigTables::ConfigurePeripheralTable>},
            {11, "ServiceArrays", 21, SendFlagRule::kAlways, TableFlavour::kBoth, true, nullptr},
            {12, "DialedNumbers", 9, SendFlagRule::kAlways, TableFlavour::kBoth, true,
             &ConfigureDialedNumbers},
            {13, "RoutingClients", 8, SendFlagRule::kAlways, TableFlavour::kBoth, true, nullptr},
            {14, "PhysicalController", 6, SendFlagRule::kAlways, TableFlavour::kBoth, true,
             &Own<&KQConfigTables::ConfigurePhysicalController>},
            {15, "PeripheralMonitor", 25, SendFlagRule::kAlways, TableFlavour::kBoth, true, nullptr},
            {16, "DialNumberPlans", 10, SendFlagRule::kAlways, TableFlavour::kBoth, true,
             &ConfigureDialNumberPlans},
            {17, "AgentDeskSettings", 2, SendFlagRule::kAlways, TableFlavour::kBoth, true, nullptr},
            {18, "AgentTeams", 16, SendFlagRule::kAlways, TableFlavour::kBoth, true, nullptr},
            {19, "AgentTeamMembers", 17, SendFlagRule::kAlways, TableFlavour::kBoth, true, nullptr},
            {20, "DeviceTargets", 3, SendFlagRule::kAlways, TableFlavour::kBoth, true,
             &ConfigureDeviceTargetRows},
            {21, "ExpandedCallVariables", 5, SendFlagRule::kAlways, TableFlavour::kBoth, true,
             &ConfigureExpandedCallVariableRows},
            {22, "TranslationRoutes", 4, SendFlagRule::kAlways, TableFlavour::kBoth, true, nullptr},
            {23, "InterPeripheralPortMaps", 26, SendFlagRule::kAlways, TableFlavour::kBoth, true,
             &ConfigureInterPeripheralPortMaps},
            {24, "AgentTeamSupervisor", 27, SendFlagRule::kAlways, TableFlavour::kBoth, true, nullptr},
            {25, "DialerPortMap", 28, SendFlagRule::kAlways, TableFlavour::kBoth, true,
             &ConfigureDialerPortMap},
            {26, "Label", 0, SendFlagRule::kAlways, TableFlavour::kBoth, false, nullptr},
            {27, "MediaClass", 12, SendFlagRule::kAlways, TableFlavour::kBoth, true, nullptr},
            {28, "MediaRoutingDomain", 13, SendFlagRule::kAlways, TableFlavour::kBoth, true, nullptr},
            {29, "ApplicationInstance", 29, SendFlagRule::kAlways, TableFlavour::kBoth, true, nullptr},
            {30, "ApplicationPath", 30, SendFlagRule::kAlways, TableFlavour::kBoth, true, nullptr},
            {31, "ApplicationPathMember", 31, SendFlagRule::kAlways, TableFlavour::kBoth, true, nullptr},
            {32, "ServiceLevelThreshold", 32, SendFlagRule::kAlways, TableFlavour::kBoth, true, nullptr},
            {33, "SkillGroupMember", 0, SendFlagRule::kAlways, TableFlavour::kBoth, false, nullptr},
            {34, "ServiceMember", 0, SendFlagRule::kAlways, TableFlavour::kBoth, false, nullptr},
            {35, "JVNParameter", 0, SendFlagRule::kAlways, TableFlavour::kBoth, false, nullptr},
            {36, "CallType", 33, SendFlagRule::kCallManagerOnly, TableFlavour::kBoth, true, nullptr},
            {37, "PrecisionQueue", 34, SendFlagRule::kAlways, TableFlavour::kBoth, true,
             &Own<&KQConfigTables::ConfigurePrecisionQueues>},
            {38, "Attribute", 35, SendFlagRule::kAlways, TableFlavour::kTvlOnly, true, &ConfigureAttributes},
            {39, "AgentAttribute", 36, SendFlagRule::kAlways, TableFlavour::kTvlOnly, true, nullptr},
            {40, "CongestionControl", 37, SendFlagRule::kAlways, TableFlavour::kBoth, true,
             &Own<&KQConfigTables::ConfigureCongestionControl>},
            {41, "AgentTargetRule", 38, SendFlagRule::kAlways, TableFlavour::kTvlOnly, true, nullptr},
            {42, "AgentTargetRuleRange", 39, SendFlagRule::kAlways, TableFlavour::kTvlOnly, true, nullptr},
            {43, "MachineDetailsEntryInd", 40, SendFlagRule::kAlways, TableFlavour::kBoth, true,
             &Own<&KQConfigTables::ConfigureMachineDetails>},
            {44, "KwvGlobals", 1, SendFlagRule::kAlways, TableFlavour::kBoth, true,
             &Own<&KQConfigTables::ConfigureKwvGlobals>},
        };
        std::vector<CatalogueRow> list;
        // Ownership follows from the table itself: Routes (3) has a handler here and becomes own,
        // Agents (1) has none and stays open for registration.
        for (const TableRow& row : rows) list.push_back({row, static_cast<bool>(row.handler)});
        return list;
    }();
    return catalogue;
}

}  // namespace

// Null for a number past the end, such as 45. Table 0 is not null but the "Unknown" row, so a
// caller that wants to apply rows must also look at takesRows.
const TableRow* FindTable(uint16_t table) {
    std::vector<CatalogueRow>& catalogue = Catalogue();
    return table < catalogue.size() ? &catalogue[table].row : nullptr;
}

// Walks the download one step at a time. Table 0 starts it and gives 44 (position 1), 44 gives 17
// (position 2), and so on up to 43 (position 40), which gives 0. The result 0 means the end when
// known is true and a table outside the download when it is false; known may be null.
uint16_t NextTableInOrder(uint16_t table, bool* known) {
    if (known != nullptr) *known = true;
    const TableRow* current = FindTable(table);
    const int position = table == 0 ? 0 : current != nullptr ? current->downloadPosition : 0;
    // Position 0 is valid just for the start value 0. Table 26, which has no position, and table
    // 99, which has no row, both end here.
    if (table != 0 && position == 0) {
        if (known != nullptr) *known = false;
        return 0;
    }
    for (const CatalogueRow& entry : Catalogue()) {
        // Looks for exactly the next position. If two rows shared one, the lower table number
        // would be returned and the other would never be reached.
        if (entry.row.downloadPosition == position + 1) return entry.row.number;
    }
    return 0;
}

// Fills an open slot and never displaces a handler, whether built in or registered earlier. The
// range test comes first in the condition, so the index is not used for a number past the end.
bool RegisterTableHandler(uint16_t table, TableHandler handler) {
    std::vector<CatalogueRow>& catalogue = Catalogue();
    if (table >= catalogue.size() || !catalogue[table].row.takesRows || catalogue[table].row.handler ||
        !handler) {
        // The reasons are tested in a fixed order: a null handler for table 26 is traced as "the
        // table takes no rows", not as "no handler".
        LNQTraceMessage("Configuration table %d: handler refused (%s)", table,
                        table >= catalogue.size() || !catalogue[table].row.takesRows
                            ? "the table takes no rows"
                        : !handler ? "no handler"
                                   : "it has one");
        return false;
    }
    // The own flag needs no change: an open slot always has it false, so RemoveTableHandler can
    // free the slot again.
    catalogue[table].row.handler = std::move(handler);
    return true;
}

// Does nothing for a number past the end or a built-in handler. For other tables the slot becomes
// open, also when it was open already.
void RemoveTableHandler(uint16_t table) {
    std::vector<CatalogueRow>& catalogue = Catalogue();
    if (table < catalogue.size() && !catalogue[table].own) catalogue[table].row.handler = nullptr;
}

// Unlike RegisterTableHandler this does not mind an existing handler, built in or registered; the
// old one is overwritten and not kept.
bool ReplaceTableHandler(uint16_t table, TableHandler handler) {
    std::vector<CatalogueRow>& catalogue = Catalogue();
    if (table >= catalogue.size() || !catalogue[table].row.takesRows || !handler) {
        LNQTraceMessage("Configuration table %d: handler refused (%s)", table,
                        !handler ? "no handler" : "the table takes no rows");
        return false;
    }
    catalogue[table].row.handler = std::move(handler);
    // From now on the handler can be removed. After replacing and then removing the handler of
    // table 3, the table has none: the built-in one does not come back, and a new registration is
    // accepted.
    catalogue[table].own = false;
    return true;
}

}  // namespace config_tables
