/*
 * Routes the rows of the central controller's configuration tables to the objects they configure.
 * Each handler decodes its section row by row; rows that belong to a peripheral go to that
 * peripheral's table service, while service arrays, call types and translation routes are handled
 * without an owner lookup. A routing client without a peripheral is parked until one is
 * configured. The install function ties the handlers and several listeners to the configuration
 * machinery and must run before rows are expected to arrive. The default services at the end file
 * skill targets and trace what a row did.
 */
#include "config/objects/central_table_handlers.h"

#include <memory>
#include <vector>

#include "config/config_tables.h"
#include "config/decoders/config_events.h"
#include "config/kq_config_tables.h"
#include "config/objects/control_objects.h"
#include "config/objects/peripheral_table_rows.h"
#include "config/objects/service_array.h"
#include "config/objects/translation_route_table.h"
#include "config/rows/pending_routing_clients.h"
#include "config/statistics_tables.h"
#include "config/table_catalogue.h"
#include "controller/global_information.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"

namespace config_objects {

namespace {

// Used for trace texts alone; the default services below share it. An operation outside 1 to 3
// reads "Unknown" and is not refused here.
const char* OperationName(int32_t operation) {
    switch (operation) {
        case 1:
            return "ADDED";
        case 2:
            return "REMOVED";
        case 3:
            return "UPDATED";
        default:
            return "Unknown";
    }
}

// The caller names the record type and the callable's type is deduced. A return inside the
// callable therefore ends the work on one row and not the whole section.
template <class Record, class Apply>
void EachRow(int32_t operation, uint16_t rowCount, const uint8_t* rows, const uint8_t* end, Apply&& apply) {
    config_rows::ReadSection<Record>(operation, rowCount, rows, end, config_rows::DefaultRowReporter(),
                                     apply);
}

// The peripheral of a row, or none after event 0xA108805D.
PeripheralBase* OwnerOf(QVOCtrlBlock& block, int32_t peripheralID, int32_t id, const char* name) {
    // The id and the table name serve the event text alone. A null result tells the handler to
    // drop that row.
    PeripheralBase* peripheral = block.FindPeripheral(peripheralID);
    if (peripheral == nullptr)
        LNQ::ReportEventI2S1(config_events::kEventOwnerMissing, 0, 0, peripheralID, id, name);
    return peripheral;
}

void ConfigureServices(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount, const uint8_t* rows,
                       const uint8_t* end) {
    // A row whose peripheral is not found is dropped after the event; the remaining rows of the
    // section are still applied.
    EachRow<config_rows::ServiceConfigRecord>(operation, rowCount, rows, end, [&](const auto& record) {
        if (PeripheralBase* peripheral =
                OwnerOf(block, record.GetPeripheralID(), record.GetSkillTargetID(), "Service"))
            GetPeripheralTableRows().ConfigureServiceTable(block, *peripheral, record);
    });
}

void ConfigureSkillGroups(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount, const uint8_t* rows,
                          const uint8_t* end) {
    EachRow<config_rows::SkillGroupConfigRecord>(operation, rowCount, rows, end, [&](const auto& record) {
        // Without priority levels, sub-groups come with their base skill group.
        if (record.GetPriority() != 0 && !config_tables::PrioritySubGroupsEnabled()) return;
        // The sub-group test above comes before this lookup, so a sub-group row that is left out
        // raises no missing-owner event. Rows of priority 0 reach the lookup whatever the setting.
        if (PeripheralBase* peripheral =
                OwnerOf(block, record.GetPeripheralID(), record.GetSkillTargetID(), "SkillGroup"))
            GetPeripheralTableRows().ConfigureGroupTable(block, *peripheral, record);
    });
}

// Unlike services and skill groups, trunk rows are passed on without the control block: the
// service gets the peripheral and the row.
void ConfigureTrunks(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount, const uint8_t* rows,
                     const uint8_t* end) {
    EachRow<config_rows::TrunkConfigRecord>(operation, rowCount, rows, end, [&](const auto& record) {
        if (PeripheralBase* peripheral =
                OwnerOf(block, record.GetPeripheralID(), record.GetTrunkID(), "Trunk"))
            GetPeripheralTableRows().ConfigureTrunkTable(*peripheral, record);
    });
}

void ConfigureTrunkGroups(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount, const uint8_t* rows,
                          const uint8_t* end) {
    EachRow<config_rows::TrunkGroupConfigRecord>(operation, rowCount, rows, end, [&](const auto& record) {
        if (PeripheralBase* peripheral =
                OwnerOf(block, record.GetPeripheralID(), record.GetTrunkGroupID(), "TrunkGroup"))
            GetPeripheralTableRows().ConfigureTrunkGroupTable(*peripheral, record);
    });
}

void ConfigureServiceLevelThresholds(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount,
                                     const uint8_t* rows, const uint8_t* end) {
    EachRow<config_rows::ServiceLevelThresholdConfigRecord>(
        operation, rowCount, rows, end, [&](const auto& record) {
            // The event is given the MRD id in the place where the other handlers put the id of
            // the row's own object.
            if (PeripheralBase* peripheral = OwnerOf(block, record.GetPeripheralID(), record.GetMRDomainID(),
                                                     "Service Level Threshold Table"))
                GetPeripheralTableRows().ConfigureMRDServiceLevelTable(*peripheral, record);
        });
}

// No owner is looked up: an array can have members on several peripherals, so the row goes to the
// control block's table.
void ConfigureServiceArrays(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount, const uint8_t* rows,
                            const uint8_t* end) {
    EachRow<config_rows::ServiceArrayConfigRecord>(
        operation, rowCount, rows, end, [&](const auto& record) { ConfigureServiceArray(block, record); });
}

void ConfigureCallTypes(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount, const uint8_t* rows,
                        const uint8_t* end) {
    EachRow<config_rows::CallTypeConfigRecord>(operation, rowCount, rows, end,
                                               [&](const auto& record) { ConfigureCallType(block, record); });
}

// A row takes one of three ways. If a peripheral already has the client, that peripheral gets the
// row; otherwise an update is refused with an event, and any other operation, a delete included,
// goes to the pending rows.
void ConfigureRoutingClients(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount, const uint8_t* rows,
                             const uint8_t* end) {
    EachRow<config_rows::RoutingClientConfigRecord>(operation, rowCount, rows, end, [&](const auto& record) {
        const int32_t id = record.GetRoutingClientID();
        // The peripheral is found by the routing client's id, not by a peripheral id in the row,
        // so an unknown client is no error at this point.
        if (PeripheralBase* peripheral = KQConfigTables(block).FindRoutingClient(id)) {
            GetPeripheralTableRows().ConfigureRoutingClient(*peripheral, record);
            return;
        }
        // An update without a holder has nothing to change, so it is reported and not kept as
        // pending.
        if (record.GetOperation() == 3) {
            LNQ::ReportEventI1(config_events::kEventRoutingClientMissing, 0, 0, id);
            return;
        }
        // The pending store takes ownership of a heap copy of the row. The call must stay on the
        // left of the &&: with the trace setting first, switching outcome traces off would also
        // stop rows from being stored.
        if (config_rows::AddPendingRoutingClientConfig(
                std::make_unique<config_rows::RoutingClientConfigRecord>(record)) &&
            config_tables::TraceConfigOutcome()) {
            LNQTraceMessage("RoutingClient %d (%s) %s: pending until its peripheral is configured.", id,
                            record.GetName().c_str(), OperationName(record.GetOperation()));
        }
    });
}

// The rows go to whatever table GetTranslationRouteTable returns; the default implementation below
// just traces them.
void ConfigureTranslationRoutes(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount,
                                const uint8_t* rows, const uint8_t* end) {
    EachRow<config_rows::TranslationRouteConfigRecord>(
        operation, rowCount, rows, end,
        [&](const auto& record) { GetTranslationRouteTable().ConfigureTranslationRoute(block, record); });
}

// The members of a service array of the control block, for the route rows that name one: each member
// peripheral in member order with the array's service on that peripheral (its first member there).
bool ServiceArrayMembersOf(int32_t skillTargetID, std::vector<ServiceArrayMemberRef>* members) {
    // The control block is looked up on each call and not remembered, so the answer follows the
    // current model. With no block or no such array the result is false and the caller's list is
    // left untouched.
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    ServiceArray* array = block != nullptr ? FindServiceArray(*block, skillTargetID) : nullptr;
    if (array == nullptr) return false;
    // A null list is allowed and turns the call into a plain test of whether the array exists. A
    // given list is emptied first, so entries from an earlier call do not mix with these.
    if (members != nullptr) {
        members->clear();
        for (PeripheralBase* peripheral : array->GetMemberPeripherals())
            members->push_back({peripheral, array->GetMemberSkillTargetID(peripheral)});
    }
    return true;
}

}  // namespace

// The flag makes repeated calls harmless, as when a test fixture calls this for each test. Without
// it the listeners would be added again each time and would run more than once per event. The flag
// is not guarded by a lock of its own around the registrations.
void InstallCentralTableHandlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    config_tables::RegisterTableHandler(config_rows::kTableServices, &ConfigureServices);
    config_tables::RegisterTableHandler(config_rows::kTableTrunks, &ConfigureTrunks);
    config_tables::RegisterTableHandler(config_rows::kTableSkillGroups, &ConfigureSkillGroups);
    config_tables::RegisterTableHandler(config_rows::kTableTrunkGroups, &ConfigureTrunkGroups);
    config_tables::RegisterTableHandler(config_rows::kTableServiceArrays, &ConfigureServiceArrays);
    config_tables::RegisterTableHandler(config_rows::kTableRoutingClients, &ConfigureRoutingClients);
    config_tables::RegisterTableHandler(config_rows::kTableTranslationRoutes, &ConfigureTranslationRoutes);
    config_tables::RegisterTableHandler(config_rows::kTableServiceLevelThreshold,
                                        &ConfigureServiceLevelThresholds);
    config_tables::RegisterTableHandler(config_rows::kTableCallType, &ConfigureCallTypes);
    // Hooked to the table set-up and not done once here, because the offsets are set on a
    // particular control block, which may be replaced later.
    TableSetUpListeners().Add([](QVOCtrlBlock& block) { SetObjectTableLinkOffsets(block); });
    // A routing-client row of the old configuration must not stand for (nor block) the new download's.
    config_tables::ConfigurationWipeListeners().Add(
        [](QVOCtrlBlock&) { config_rows::ClearPendingRoutingClientConfigs(); });
    // Registered as a source to be asked on demand: route rows get the members as they stand at
    // that moment, not a copy taken at installation.
    SetServiceArrayMemberSource(&ServiceArrayMembersOf);
    // A peripheral that leaves the configuration (a row deletes it, or the wipe) leaves the service arrays.
    PeripheralWipeListeners().Add([](PeripheralBase& peripheral) {
        // Service arrays refer to peripherals by pointer, so the peripheral has to be taken out of
        // them when it is wiped. If there is no control block at that time, there are no arrays to
        // clear.
        if (QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock())
            RemovePeripheralFromServiceArrays(*block, &peripheral);
    });
}

}  // namespace config_objects

// ---- default services ----

namespace {

// The defaults of the peripheral model: a trace of what the row did.
void TraceRow(const char* table, int32_t id, int32_t operation, PeripheralBase& peripheral) {
    // Nothing is traced unless outcome traces are switched on; the row has its effect either way.
    if (config_tables::TraceConfigOutcome()) {
        LNQTraceMessage("%s ID %d %s on peripheral %d.", table, id, config_objects::OperationName(operation),
                        peripheral.GetPeripheralID());
    }
}

// A service or base skill group added to a peripheral files its skill target; a removed one takes it away.
void KeepSkillTarget(QVOCtrlBlock& block, PeripheralBase& peripheral, int32_t skillTargetID,
                     int32_t operation) {
    // Operation 1 files the skill target and operation 2 removes it; an update or an unknown
    // operation leaves the table as it is.
    KQConfigTables tables(block);
    if (operation == 1) tables.AddSkillTarget(skillTargetID, &peripheral);
    // The target is removed only while it is still filed for this same peripheral. If target 5000
    // is filed for peripheral 2, a delete row naming peripheral 1 leaves it in place.
    if (operation == 2 && tables.FindPeripheralBySkillTargetID(skillTargetID) == &peripheral)
        tables.RemoveSkillTarget(skillTargetID);
}

}  // namespace

// The skill target is what this default keeps of a service row; the row's other settings are not
// stored here.
void PeripheralTableRows::ConfigureServiceTable(QVOCtrlBlock& block, PeripheralBase& peripheral,
                                                const config_rows::ServiceConfigRecord& record) {
    KeepSkillTarget(block, peripheral, record.GetSkillTargetID(), record.GetOperation());
    TraceRow("Service", record.GetSkillTargetID(), record.GetOperation(), peripheral);
}

// The priority is not looked at here, so when sub-groups are let through by the handler, their
// skill targets are filed just like those of base groups.
void PeripheralTableRows::ConfigureGroupTable(QVOCtrlBlock& block, PeripheralBase& peripheral,
                                              const config_rows::SkillGroupConfigRecord& record) {
    KeepSkillTarget(block, peripheral, record.GetSkillTargetID(), record.GetOperation());
    TraceRow("SkillGroup", record.GetSkillTargetID(), record.GetOperation(), peripheral);
}

// Trunk and trunk group rows have no skill target to file, so these two defaults leave the tables
// unchanged and just trace.
void PeripheralTableRows::ConfigureTrunkTable(PeripheralBase& peripheral,
                                              const config_rows::TrunkConfigRecord& record) {
    TraceRow("Trunk", record.GetTrunkID(), record.GetOperation(), peripheral);
}

void PeripheralTableRows::ConfigureTrunkGroupTable(PeripheralBase& peripheral,
                                                   const config_rows::TrunkGroupConfigRecord& record) {
    TraceRow("TrunkGroup", record.GetTrunkGroupID(), record.GetOperation(), peripheral);
}

// This has its own trace instead of the shared one because the text also gives the threshold and
// its type.
void PeripheralTableRows::ConfigureMRDServiceLevelTable(
    PeripheralBase& peripheral, const config_rows::ServiceLevelThresholdConfigRecord& record) {
    if (config_tables::TraceConfigOutcome()) {
        LNQTraceMessage("Service Level Threshold of MRD %d (threshold %d, type %d) %s on peripheral %d.",
                        record.GetMRDomainID(), record.GetServiceLevelThreshold(),
                        record.GetServiceLevelType(), config_objects::OperationName(record.GetOperation()),
                        peripheral.GetPeripheralID());
    }
}

// The handler above calls this just for a client that a peripheral already has; rows without a
// holder never get here.
void PeripheralTableRows::ConfigureRoutingClient(PeripheralBase& peripheral,
                                                 const config_rows::RoutingClientConfigRecord& record) {
    TraceRow("RoutingClient", record.GetRoutingClientID(), record.GetOperation(), peripheral);
}

// The block is left unnamed because this default changes nothing in the model. An added route is
// traced and then forgotten, so a later update or delete is traced in the same way, without
// checking that the route exists.
void TranslationRouteTable::ConfigureTranslationRoute(
    QVOCtrlBlock& /*block*/, const config_rows::TranslationRouteConfigRecord& record) {
    if (config_tables::TraceConfigOutcome()) {
        LNQTraceMessage("TranslationRoute ID %d (type %d) %s: not kept in this build.",
                        record.GetSkillTargetID(), record.GetType(),
                        config_objects::OperationName(record.GetOperation()));
    }
}

QVO_SEAM_DEFINE(PeripheralTableRows)
QVO_SEAM_DEFINE(TranslationRouteTable)
