// The peripheral table (10) and the route table (3) of the control block: adding, updating and removing
// peripherals with the configuration update to the CTI servers, and the route rows applied to the
// peripherals that own the route's service (or to every member of a service array).
#include <cstdint>
#include <string>
#include <vector>

#include "config/config_table_objects.h"
#include "config/config_tables.h"
#include "config/decoders/config_table_rows.h"
#include "config/kq_config_tables.h"
#include "config/model_objects/cti_config_update.h"
#include "config/statistics_tables.h"
#include "controller/global_information.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/seams/disk_writer.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"

using config_tables::RefuseRow;
using namespace config_rows_kq;

namespace {

// Both numbers serve here to name the table in the event of a refused row.
constexpr uint16_t kTableRoutes = 3;
constexpr uint16_t kTablePeripherals = 10;

// What the CTI servers are told of a peripheral row; copied before a deleted peripheral goes.
struct PeripheralSummary {
    int32_t peripheralID = -1;
    int32_t clientType = -1;
    int32_t agentDeskSettingsID = -1;
    int32_t multilineAgentControl = 0;
    std::string name;
};

// Reads the values from the peripheral and not from the row, because a delete row may carry
// blanks: in the tests a row with client type 0 deletes peripheral 6, and the CTI servers still
// hear its client type 30. The initialisers stand in the order of the struct's fields and must
// stay so.
PeripheralSummary Summarise(const PeripheralBase& peripheral) {
    return {peripheral.GetPeripheralID(), peripheral.GetClientType(), peripheral.GetAgentDeskSettingsID(),
            peripheral.GetMultilineAgentControl(), peripheral.GetName()};
}

// The name is not part of the entry that is sent; the summary carries it for the trace line.
void TellCtiServers(int32_t operation, const PeripheralSummary& summary) {
    if (!config_tables::PeripheralRowsToldToCtiServers()) return;
    cti_config_update::SendToEveryCTIServer(
        operation, config_tables::kItemPeripheral,
        config_tables::PeripheralConfigEntry(summary.peripheralID, summary.clientType,
                                             summary.agentDeskSettingsID, summary.multilineAgentControl));
}

}  // namespace

// ---- peripherals ----

void KQConfigTables::ConfigurePeripheralTable(int32_t operation, uint16_t rowCount, const uint8_t* rows,
                                              const uint8_t* end) {
    DiskWriter& services = GetDiskWriter();
    for (uint16_t i = 0; i < rowCount; ++i) {
        PeripheralConfigRecord record;
        // The reader takes the address of `rows` and moves it past the row, so the next pass
        // starts at the next row. A row that cannot be read leaves no known start for those behind
        // it, hence the return; rows applied before it stay applied.
        if (!ReadPeripheralConfigRecord(operation, &rows, end, &record)) {
            RefuseRow(kTablePeripherals, i, rowCount);
            return;
        }
        const int32_t id = record.GetPeripheralID();
        PeripheralBase* peripheral = cb.FindPeripheral(id);
        // Set once a row has been applied; the trace and the CTI update after the switch depend on
        // it.
        bool described = false;
        PeripheralSummary summary;
        switch (operation) {
            case 1:
                // An add for a known ID is reported and then applied to the existing object, so it
                // has the effect of an update.
                if (peripheral != nullptr) {
                    LNQ::ReportEventI1(config_tables::kEventPeripheralExists, 0, 0, id);
                } else {
                    peripheral = cb.AddPeripheral(id, record.PeripheralName.c_str(), record.ClientType);
                }
                // When AddPeripheral yields no object the row ends here, without a trace or a CTI
                // update.
                if (peripheral == nullptr) break;
                peripheral->SetConfiguration(record);
                peripheral->ConfigureRCService(record);
                // Taken after both configuration calls, so that the CTI servers hear what the
                // peripheral holds now.
                summary = Summarise(*peripheral);
                described = true;
                break;
            case 2:
                if (peripheral == nullptr) {
                    LNQ::ReportEventI1S1(config_tables::kEventDeleteMissing, 0, 0, id, "Peripheral");
                    break;
                }
                summary = Summarise(*peripheral);
                described = true;
                // The order matters. The peripheral leaves the table first, then drops its own
                // objects, and the listeners run while the object still exists, because they get a
                // reference to it and compare its address. DestroyObject comes last, bracketed by
                // the stop and the restart of the disk writer.
                cb.RemovePeripheral(peripheral, 1);
                peripheral->RemoveAllObjects();
                PeripheralWipeListeners().Notify(*peripheral);
                services.StopDiskWriter();
                DestroyObject(peripheral);
                services.StartDiskWriter();
                break;
            case 3:
                // An update does not create a missing peripheral, whereas an update of a missing
                // route creates it.
                if (peripheral == nullptr) {
                    LNQ::ReportEventI1(config_tables::kEventPeripheralMissing, 0, 0, id);
                    break;
                }
                peripheral->SetConfiguration(record);
                peripheral->ConfigureRCService(record);
                summary = Summarise(*peripheral);
                described = true;
                break;
            // The row has been read by now, so an unknown operation costs this row alone and the
            // loop goes on with the next.
            default:
                LNQ::ReportEventI1(config_tables::kEventPeripheralBadOp, 0, 0, operation);
                break;
        }
        if (!described) continue;
        if (config_tables::TraceConfigOutcome()) {
            // Rows get here with operation 1, 2 or 3, since no other case sets `described`; the
            // last branch therefore stands for 3.
            LNQTraceMessage("Peripheral %d (%s, client type %d) %s in KQ configuration.", id,
                            summary.name.c_str(), summary.clientType,
                            operation == 1   ? "ADDED"
                            : operation == 2 ? "REMOVED"
                                             : "UPDATED");
        }
        // Sent row by row: two applied rows with two CTI servers make four messages.
        TellCtiServers(operation, summary);
    }
}

// A deleted peripheral leaves nothing that points at it: its skill targets go (its dialed number tables
// go with the peripheral itself), and the routes that took their service from it forget it.
void KQConfigTables::ForgetPeripheral(PeripheralBase* peripheral) {
    // The IDs are collected first and removed afterwards, because RemoveSkillTarget changes the
    // very bucket lists this loop is walking.
    std::vector<int32_t> skillTargets;
    for (int32_t b = 0; b < cb.m_SkillTargetTable.GetBucketCount(); ++b) {
        ObjectList& bucket = cb.m_SkillTargetTable.GetBucket(b);
        for (StdObjectBase* element = bucket.first; element != nullptr; element = bucket.Next(element)) {
            auto* skillTarget = static_cast<SkillTarget*>(element);
            if (skillTarget->m_Peripheral == peripheral) skillTargets.push_back(skillTarget->m_SkillTargetID);
        }
    }
    for (int32_t id : skillTargets) RemoveSkillTarget(id);
    // Routes outlive the peripheral: they lose the pointer, their service ID becomes -1, and a
    // later route row can give them a service again.
    for (int32_t b = 0; b < cb.m_RouteTable.GetBucketCount(); ++b) {
        ObjectList& bucket = cb.m_RouteTable.GetBucket(b);
        for (StdObjectBase* element = bucket.first; element != nullptr; element = bucket.Next(element)) {
            auto* route = static_cast<RoutePerformBase*>(element);
            if (route->m_ServicePeripheral == peripheral) route->SetService(nullptr, -1);
        }
    }
    // When a delete row leads here, the leaving peripheral is already out of this table, so the
    // loop meets the others.
    for (int32_t i = 0; i < cb.m_PeripheralTable.GetSize(); ++i) {
        auto* other = static_cast<PeripheralBase*>(cb.m_PeripheralTable.GetAt(i));
        other->RemoveIVRPeripheral(peripheral);
        other->RemoveAgentPeripheral(peripheral);
    }
}

// 0xFFFF is the routing client ID of a peripheral without one: it names no routing client.
PeripheralBase* KQConfigTables::FindRoutingClient(int32_t routingClientID) const {
    // Peripherals without a routing client hold this same value, so without the check the search
    // would return the first of them.
    if (routingClientID == PeripheralBase::kNoRoutingClient) return nullptr;
    for (int32_t i = 0; i < cb.m_PeripheralTable.GetSize(); ++i) {
        auto* peripheral = static_cast<PeripheralBase*>(cb.m_PeripheralTable.GetAt(i));
        if (peripheral->GetRCServiceRoutingClientID() == routingClientID) return peripheral;
    }
    return nullptr;
}

// ---- routes ----

void KQConfigTables::ConfigureRoutes(int32_t operation, uint16_t rowCount, const uint8_t* rows,
                                     const uint8_t* end) {
    StatisticsTables& services = GetStatisticsTables();
    for (uint16_t i = 0; i < rowCount; ++i) {
        RouteConfigRecord record;
        if (!RouteConfigRecord::Read(operation, &rows, end, &record)) {
            RefuseRow(kTableRoutes, i, rowCount);
            return;
        }
        const int32_t routeID = record.RouteID;
        // Looked up for every operation. For a delete of an unknown route it stays null, which is
        // why the steps below keep testing it.
        RoutePerformBase* route = FindRoute(routeID);
        // Add and update are treated alike: either one creates a missing route and configures an
        // existing one, without an event.
        if (operation == 1 || operation == 3) {
            if (route == nullptr) {
                route = services.CreateRoute(routeID);
                route->Register();
                cb.m_RouteTable.Add(routeID, route);
                // The count is kept by hand and must change together with the table; the delete at
                // the end of the loop takes it down again.
                ++cb.m_NumRoutes;
            }
            route->SetConfiguration(record);
        }
        std::vector<ServiceArrayMemberRef> members;
        if (services.ServiceArrayMembers(record.ServiceSkillTargetID, &members)) {
            // A mismatch is reported and nothing more: the row is still applied, and the members
            // get their own service as target in any case.
            if (record.SkillTargetType == 5 && record.ServiceSkillTargetID != record.SkillTargetID) {
                LNQ::ReportEventI4(config_tables::kEventRouteServiceArray, 0, 0, routeID,
                                   record.SkillTargetType, record.ServiceSkillTargetID, record.SkillTargetID);
            }
            bool serviceTaken = false;
            for (size_t m = 0; m < members.size(); ++m) {
                const ServiceArrayMemberRef& member = members[m];
                // A member without a peripheral is passed over before `serviceTaken` is looked at,
                // so it cannot use up the place of the first member.
                if (member.peripheral == nullptr) continue;
                // A fresh copy for each member, so that the IDs put in for one do not reach the
                // next.
                RouteConfigRecord memberRecord = record;
                memberRecord.ServiceSkillTargetID = member.serviceSkillTargetID;
                if (member.serviceSkillTargetID == -1) {
                    LNQTraceMessage(
                        "QVOCtrlBlock::ConfigureRoutes - No servicePF for SvcArray member %d, periph %d, "
                        "periphSkillTargetID %d, routeID %d",
                        static_cast<int>(m), member.peripheral->GetPeripheralID(), record.SkillTargetID,
                        routeID);
                }
                // Example: a row with service 300, target 300 and type 5, for a member whose
                // service is 160, reaches that member as service 160, target 160, type 2.
                if (record.SkillTargetType == 5) {
                    memberRecord.SkillTargetID = member.serviceSkillTargetID;
                    memberRecord.SkillTargetType = 2;
                }
                if (route == nullptr) continue;
                // The route has room for one service, so the first usable member in array order
                // provides it.
                if (!serviceTaken) {
                    route->SetService(member.peripheral, member.serviceSkillTargetID);
                    serviceTaken = true;
                }
                member.peripheral->ConfigureRouteTable(memberRecord, route);
            }
            if (route != nullptr) route->m_ServiceArrayRoute = 1;
        } else {
            // The service decides the owner and the target stands in for it: service 100 with
            // target 200 looks up 100, service -1 with target 200 looks up 200.
            const int32_t owner =
                record.ServiceSkillTargetID != -1 ? record.ServiceSkillTargetID : record.SkillTargetID;
            PeripheralBase* peripheral = FindPeripheralBySkillTargetID(owner);
            if (peripheral != nullptr) {
                if (route != nullptr) {
                    // The owner may have been found through the target ID, so it is asked for the
                    // service first; if it has none, the route keeps the service it had.
                    if (peripheral->HasService(record.ServiceSkillTargetID)) {
                        route->SetService(peripheral, record.ServiceSkillTargetID);
                    }
                    peripheral->ConfigureRouteTable(record, route);
                    route->m_ServiceArrayRoute = 0;
                }
            } else {
                // With no owner known, the row goes to the peripherals that already have the
                // route, so that a change or delete still reaches them. If several have the
                // service, the last one in table order ends up in the route.
                for (int32_t p = 0; p < cb.m_PeripheralTable.GetSize(); ++p) {
                    auto* candidate = static_cast<PeripheralBase*>(cb.m_PeripheralTable.GetAt(p));
                    if (!candidate->HasRoute(routeID) || route == nullptr) continue;
                    candidate->ConfigureRouteTable(record, route);
                    if (candidate->HasService(record.ServiceSkillTargetID)) {
                        route->SetService(candidate, record.ServiceSkillTargetID);
                    }
                    route->m_ServiceArrayRoute = 0;
                }
                // A row without a service ID names no owner that could be missing, so it raises no
                // event.
                if (record.ServiceSkillTargetID != -1) {
                    LNQ::ReportEventI2S1(config_tables::kEventOwnerMissing, 0, 0, -1, routeID, "Route");
                }
            }
        }
        // This has to stay ahead of the delete below, because it reads the route object.
        if (config_tables::TraceConfigOutcome() && route != nullptr) {
            LNQTraceMessage(
                "Route ID %d %s in KQ configuration (service %d, target %d type %d, service array %d).",
                routeID,
                operation == 1   ? "ADDED"
                : operation == 2 ? "REMOVED"
                                 : "UPDATED",
                record.ServiceSkillTargetID, record.SkillTargetID, record.SkillTargetType,
                route->m_ServiceArrayRoute);
        }
        // Asked after the peripherals above were handed the delete row. A route still in use stays
        // in the table and in the count, so a later add finds the same object.
        if (operation == 2 && route != nullptr && route->GetPeripheralCount() > 0) {
            route->SetConfigured(false);
        } else if (operation == 2 && route != nullptr) {
            cb.m_RouteTable.Remove(routeID, route);
            DestroyObject(route);
            --cb.m_NumRoutes;
        }
    }
}
