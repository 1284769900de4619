// What the central table handlers hand to the peripheral model: the rows of a peripheral's own tables
// (services, skill groups, trunks, trunk groups, service level thresholds) and the routing-client row of a
// configured routing client. The peripheral model implements this interface and installs it at start-up
// (controller/seams/installed.h); until then the defaults below stand. Main thread only.
//
// Contract of every call:
// - The handler has already found the peripheral (by the row's peripheral ID, or by routing client ID for
//   the routing-client row); a row whose peripheral is unknown is reported by the handler and never
//   arrives. The record is the handler's and lives for the call only: keep copies, not the record.
// - The record carries the table's operation as sent (1 ADDED, 2 REMOVED, 3 UPDATED, or any other value);
//   the implementation applies the row, reports a missing or duplicate element and an invalid operation
//   with its own events and traces, and passes the change on to the peripheral's QTF (and linked IVR
//   peripherals) when the peripheral is past QTF_NULL. Nothing is returned; a refused row changes nothing.
// - Services and base skill groups: the skill target of an added row is filed in the control block and
//   that of a removed one released (KQConfigTables::AddSkillTarget / RemoveSkillTarget), so that service
//   arrays find their members' peripherals: an override calls the default or does the same itself. Only
//   rows of base skill groups (Priority 0) arrive.
// - Trunk groups: the peripheral keeps a trunk group statistics object per group (found again by
//   PeripheralTrunkTables::FindTrunkGroupPerform when a trunk sets its group, model/trunk).
// - Trunks: the peripheral creates, reconfigures and detaches its Trunk objects (model/trunk/trunk.h) in its
//   two trunk hash tables; a trunk row whose group is unknown is still applied with group number -1.
// - Routing client: configures the peripheral's routing-client service from the row. A row that arrived
//   before its peripheral was configured waits in the pending list (config/rows/pending_routing_clients.h);
//   the routing-client service takes it from there (find, then remove) when it is configured.
//
// The defaults keep what the control block itself needs of a service or skill group (its skill target) and
// trace what they do not keep (trace mask 0x80).
#pragma once

#include "config/rows/central_rows.h"
#include "controller/seams/installed.h"

class PeripheralBase;
class QVOCtrlBlock;

class PeripheralTableRows {
  public:
    virtual ~PeripheralTableRows() = default;
    virtual void ConfigureServiceTable(QVOCtrlBlock& block, PeripheralBase& peripheral,
                                       const config_rows::ServiceConfigRecord& record);
    // Only rows of base skill groups (Priority 0) arrive.
    virtual void ConfigureGroupTable(QVOCtrlBlock& block, PeripheralBase& peripheral,
                                     const config_rows::SkillGroupConfigRecord& record);
    virtual void ConfigureTrunkTable(PeripheralBase& peripheral,
                                     const config_rows::TrunkConfigRecord& record);
    virtual void ConfigureTrunkGroupTable(PeripheralBase& peripheral,
                                          const config_rows::TrunkGroupConfigRecord& record);
    virtual void ConfigureMRDServiceLevelTable(PeripheralBase& peripheral,
                                               const config_rows::ServiceLevelThresholdConfigRecord& record);
    // The row of the peripheral's routing-client service (found by its routing client ID).
    virtual void ConfigureRoutingClient(PeripheralBase& peripheral,
                                        const config_rows::RoutingClientConfigRecord& record);
};

QVO_SEAM(PeripheralTableRows)
