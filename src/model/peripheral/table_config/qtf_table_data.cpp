/*
 * Applies the QTF's real-time table records to a peripheral's services, routes, trunk groups and
 * trunks, and carries out its reset requests. An update walks an array of fixed-size records,
 * finds the object by the number in the record and hands the data on; an unknown number is
 * reported and skipped, so the records after it still count. For an IVR peripheral on certain KQ
 * client types, service and route records are dropped and trunk records go to the trunk services.
 * Service data and resets of skill groups and services pass through the PeripheralRealTimeData
 * seam, so an installed provider can replace the defaults.
 */
#include "model/peripheral/table_config/qtf_table_data.h"

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/services/peripheral_trunk_services.h"
#include "model/peripheral/table_config/trunk_lookup.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral/tables/route_periph.h"
#include "model/peripheral/tables/service_perform.h"
#include "model/trunk/trunk.h"
#include "model/trunk/trunk_group.h"
#include "platform/byte_order.h"

QVO_SEAM_DEFINE(PeripheralRealTimeData)

void PeripheralRealTimeData::ServiceData(Peripheral& /*peripheral*/, ServicePerform& service,
                                         const uint8_t* record) {
    service.ApplyServiceRecord(record);
}

void PeripheralRealTimeData::ResetService(Peripheral& /*peripheral*/, ServicePerform& service) {
    service.ResetStatistics();
}

void PeripheralRealTimeData::AddToServiceElement(Peripheral& /*peripheral*/, ServicePerform& service,
                                                 int32_t element, int32_t delta) {
    // The element becomes unsigned here: -1 would arrive as 4294967295.
    service.AddToElement(static_cast<uint32_t>(element), delta);
}

namespace qtf_table_data {

namespace {

int32_t Word(const uint8_t* record, size_t offset) {
    // The value is reinterpreted as signed, so 0xFFFFFFFF reads as -1. The caller must make sure
    // that four bytes are readable at the offset.
    return static_cast<int32_t>(platform::LoadU32(record + offset));
}

// Route and service data of an IVR peripheral on a KQ of client type 51 or 54 belong to its call manager.
bool DroppedForIVR(Peripheral& peripheral, const char* what, int32_t count) {
    const int32_t kq = GetGlobalInformation()->GetClientType();
    // Both conditions must hold: a peripheral of client type 13 loses the records on a KQ of type
    // 51, but keeps them on one of type 52.
    if (peripheral.GetClientType() != 13 || (kq != 51 && kq != 54)) return false;
    const GlobalObject* flags = GetGlobalInformation()->PeekGlobalObject();
    // The flag governs the trace only; the records are dropped either way, and without a trace on
    // client type 54.
    if ((kq == 51 || kq == 52) && flags != nullptr && flags->GetTraceSimplified() != 0)
        LNQTraceMessage("Peripheral::Update%sTable - !INFORM! - Dropping %d %s update(s) from IVR PID:%d",
                        what, count, what, peripheral.GetPeripheralID());
    return true;
}

// An IVR peripheral on a KQ of client type 51 or 54: its trunk groups and trunks are CTI port groups and
// ports of its call managers.
bool IVROfCallManagerKQ(const Peripheral& peripheral) {
    // The same test as in DroppedForIVR, without the trace. A client type added to one belongs in
    // the other too, or an IVR's services and its trunks would be treated differently.
    const int32_t kq = GetGlobalInformation()->GetClientType();
    return peripheral.GetClientType() == 13 && (kq == 51 || kq == 54);
}

}  // namespace

// The buffer must hold count records of kServiceRecordSize bytes, as nothing here checks its
// length; with a count of zero or less no record is read.
void UpdateServiceTable(Peripheral& peripheral, const uint8_t* records, int32_t count) {
    if (DroppedForIVR(peripheral, "Service", count)) return;
    for (int32_t i = 0; i < count; ++i) {
        // The index is widened before the multiplication, so the byte offset is computed in
        // size_t.
        const uint8_t* record = records + static_cast<size_t>(i) * kServiceRecordSize;
        const int32_t number = Word(record, 24);
        ServicePerform* service = peripheral.GetTables().FindServiceByPeripheralNumber(number);
        if (service == nullptr) {
            LNQ::ReportEventI2(kEventUnknownService, 0, 0, number, peripheral.GetPeripheralID());
            continue;
        }
        GetPeripheralRealTimeData().ServiceData(peripheral, *service, record);
    }
}

void UpdateRouteTable(Peripheral& peripheral, const uint8_t* records, int32_t count) {
    if (DroppedForIVR(peripheral, "Route", count)) return;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* record = records + static_cast<size_t>(i) * kRouteRecordSize;
        // Routes are found by route ID, while services and trunk groups carry their peripheral
        // number at this same offset.
        const int32_t routeID = Word(record, 24);
        RoutePeriph* route = peripheral.GetTables().FindRoute(routeID);
        if (route == nullptr) {
            LNQ::ReportEventI2(kEventUnknownRoute, 0, 0, routeID, peripheral.GetPeripheralID());
            continue;
        }
        route->UpdateFromRouteTable(record);
    }
}

void UpdateTrunkGroupTable(Peripheral& peripheral, const uint8_t* records, int32_t count) {
    const bool ivr = IVROfCallManagerKQ(peripheral);
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* record = records + static_cast<size_t>(i) * kTrunkGroupRecordSize;
        const int32_t number = Word(record, 24);
        // Only the group number is passed on for an IVR. Its own trunk groups are not searched, so
        // an unknown number raises no event here.
        if (ivr) {
            GetPeripheralTrunkServices().SetIVRTrunkGroupOwnership(peripheral, number);
            continue;
        }
        TrunkGroupPerform* group = peripheral.FindTrunkGroupByPeripheralNumber(number);
        if (group == nullptr) {
            LNQ::ReportEventI2(kEventUnknownTrunkGroup, 0, 0, number, peripheral.GetPeripheralID());
            continue;
        }
        group->ApplyTrunkGroupRecord(record);
    }
}

void UpdateTrunkTable(Peripheral& peripheral, const uint8_t* records, int32_t count) {
    // The first record is read before the loop, so an empty batch has to leave here.
    if (count <= 0) return;
    // The group of the first record stands for the whole batch in the unknown-trunk traces and in
    // the closing event.
    const int32_t firstGroup = Word(records, 28);
    const bool ivr = IVROfCallManagerKQ(peripheral);
    int32_t unknown = 0;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* record = records + static_cast<size_t>(i) * kTrunkRecordSize;
        const int32_t trunkNumber = Word(record, 24);
        const int32_t groupNumber = Word(record, 28);
        if (ivr) {
            GetPeripheralTrunkServices().SetIVRTrunkState(peripheral, trunkNumber, Word(record, 32));
            continue;
        }
        Trunk* trunk = GetPeripheralTrunk(peripheral, trunkNumber);
        if (trunk == nullptr) {
            ++unknown;
            LNQTraceMessage("Unknown trunk group %d for trunk %d on peripheral %d", firstGroup, trunkNumber,
                            peripheral.GetPeripheralID());
            continue;
        }
        // A state is taken only when the record names the group the trunk is in: a trunk of group
        // 7 ignores a record for group 8. Such a mismatch is traced but not counted as unknown.
        if (trunk->GetTrunkGroupPeripheralNumber() != groupNumber) {
            QVOTraceMessage(FAIL_STATISTICS,
                            "Peripheral::UpdateTrunkTable - TrunkGroupPeripheralNumber %d mismatch %d!",
                            trunk->GetTrunkGroupPeripheralNumber(), groupNumber);
            continue;
        }
        trunk->SetState(Word(record, 32));
    }
    // One event covers the batch: three unknown trunks among ten records give three traces and a
    // single event with the count 3.
    if (unknown != 0)
        LNQ::ReportEventI3(kEventUnknownTrunks, 0, 0, unknown, firstGroup, peripheral.GetPeripheralID());
}

namespace {
// Chooses the wording of the unknown skill group trace for every peripheral; the reset itself does
// not depend on it.
bool g_TVLResetTrace = true;
}  // namespace

void SetTVLResetTrace(bool tvl) {
    g_TVLResetTrace = tvl;
}

// Each record is a table number followed by an element of that table, so the pair (2, 15) resets
// the service with peripheral number 15. Unknown tables and elements are traced and the loop goes
// on.
void ProcessResetQVODataTable(Peripheral& peripheral, const uint8_t* records, int32_t count) {
    PeripheralRealTimeData& data = GetPeripheralRealTimeData();
    const int32_t peripheralID = peripheral.GetPeripheralID();
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* record = records + static_cast<size_t>(i) * kResetRecordSize;
        const int32_t table = Word(record, 0);
        const int32_t element = Word(record, 4);
        switch (table) {
            case 0:
                // The provider does the lookup as well as the reset. This break leaves the switch,
                // so the traces below are reached only when it returned false.
                if (data.ResetSkillGroup(peripheral, element)) break;
                if (g_TVLResetTrace) {
                    LNQTraceMessage("ProcessResetQVODataTable: Unknown AgentGroup %d from Peripheral %d.",
                                    element, peripheralID);
                } else {
                    // The element's top byte is shown as the priority: 0x02000005 is traced as
                    // AgentGroup 33554437 with priority 2. Shifting it as unsigned keeps the
                    // priority within 0 to 255 for a negative element.
                    LNQTraceMessage(
                        "ProcessResetQVODataTable: Unknown AgentGroup %d Priority %d from Peripheral %d.",
                        element, static_cast<int32_t>(static_cast<uint32_t>(element) >> 24), peripheralID);
                }
                break;
            case 1:
                if (TrunkGroupPerform* group = peripheral.FindTrunkGroupByPeripheralNumber(element)) {
                    group->ResetStatistics();
                } else {
                    LNQTraceMessage("ProcessResetQVODataTable: Unknown TrunkGroup %d from Peripheral %d.",
                                    element, peripheralID);
                }
                break;
            case 2:
                if (ServicePerform* service = peripheral.GetTables().FindServiceByPeripheralNumber(element)) {
                    data.ResetService(peripheral, *service);
                } else {
                    LNQTraceMessage("ProcessResetQVODataTable: Unknown Service %d from Peripheral %d.",
                                    element, peripheralID);
                }
                break;
            case 3:
                if (RoutePeriph* route = peripheral.GetTables().FindRoute(element)) {
                    route->Reset(true);
                } else {
                    LNQTraceMessage("ProcessResetQVODataTable: Unknown Route %d from Peripheral %d.", element,
                                    peripheralID);
                }
                break;
            default:
                LNQTraceMessage(
                    "ProcessResetQVODataTable: Unknown Table %d with record %d from Peripheral %d.", table,
                    element, peripheralID);
                break;
        }
    }
}

}  // namespace qtf_table_data
