/*
 * Decides where a call is targeted and records on the call the trunk group, DNIS and network
 * target that go with the decision. A lookup by called number and calling trunk yields a
 * peripheral target, whose details are written to the call first. Assignment then tries that
 * target, the reported service number and the peripheral's default route, in that order, until one
 * succeeds. For certain VRU calls, the lookups run on the call's routing client peripheral instead
 * of its own. What is written also depends on the client type and on the TVL or TDM form.
 */
#include "events/call_road/csta_target_assignment.h"

#include <cstring>
#include <string>

#include "config/config_table_objects.h"
#include "config/kq_config_tables.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "events/dispatch/csta_lookups.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/csta/private_data.h"
#include "model/call/call.h"
#include "model/call/data/call_environment.h"
#include "model/call/seams/call_statistics.h"
#include "model/peripheral/download_kinds/network_trunk_group_lookup.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral/tables/route_periph.h"
#include "model/trunk/trunk.h"

namespace {

bool IsIPClientType(int32_t clientType) {
    return clientType == 30 || clientType == 51 || clientType == 52 || clientType == 54;
}

// The same types as above without 30, which is an IP type but does not get the route point lookup
// by text.
bool IsCallManagerClientType(int32_t clientType) {
    return clientType == 51 || clientType == 52 || clientType == 54;
}

// A provided device's id as a text (the record's field need not end in a NUL).
std::string DeviceText(const CSTAExtendedDevice& device) {
    return std::string(device.deviceID, strnlen(device.deviceID, sizeof device.deviceID));
}

// The extension part of a dialed device id: the text after the first '.' up to the next one, or the
// whole id without a '.'; empty when that part is longer than 15 characters.
std::string ExtensionPart(const std::string& id) {
    // For example "10.5001.2" gives "5001", and "5001" without a dot is returned whole. A part of
    // exactly 15 characters is kept.
    const size_t first = id.find('.');
    if (first == std::string::npos) return id.size() > 15 ? std::string() : id;
    const size_t second = id.find('.', first + 1);
    std::string part =
        id.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    return part.size() > 15 ? std::string() : part;
}

// The trunk group the calling device names: a trunk's group on the peripheral, or a trunk group's number
// (-1 for none).
int32_t CallingTrunkGroup(Peripheral* peripheral, const CSTAExtendedDevice& calling) {
    if (!IsDeviceIDProvided(calling) || calling.deviceID[0] == 0) return -1;
    // A trunk group carries its number in the device id, so it needs no peripheral; a trunk has to
    // be found on one, hence the null test comes after this.
    if (IsTrunkGroupDevice(calling))
        return static_cast<int32_t>(ParseHexOrDecimal(DeviceText(calling).c_str()));
    if (!IsTrunkDevice(calling) || peripheral == nullptr) return -1;
    const Trunk* trunk = peripheral->FindTrunkByPeripheralNumber(
        static_cast<int32_t>(ParseHexOrDecimal(DeviceText(calling).c_str())));
    return trunk != nullptr ? trunk->GetTrunkGroupPeripheralNumber() : -1;
}

// The fallback stands in when there is no peripheral or no QTF block, so each caller chooses what
// an absent setting means: 1 for mapping without a trunk group, 0 for updating the DNIS.
int32_t QTFSetting(Peripheral* peripheral, int32_t (QTFCtrlBlock::*getter)() const, int32_t fallback) {
    const QTFCtrlBlock* block = peripheral != nullptr ? CSTAGetQTFCtrlBlock(peripheral) : nullptr;
    return block != nullptr ? (block->*getter)() : fallback;
}

const char* IncomingText(int32_t incoming) {
    return incoming != 0 ? "YES" : "NO";
}

// Turns null into an empty text, since neither std::string nor a %s format may be given a null
// pointer.
const char* OrEmpty(const char* text) {
    return text != nullptr ? text : "";
}

}  // namespace

PeripheralTarget* CSTAFindPeripheralTarget(Peripheral& peripheral, const CSTAExtendedDevice& calling,
                                           const CSTAExtendedDevice& called) {
    if (!IsDeviceIDProvided(called)) return nullptr;
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    if (block == nullptr) return nullptr;
    KQConfigTables tables(*block);
    // Taken as allowed unless the QTF block says 0. The flag is handed to the trunk lookups and
    // also guards the final lookup without a trunk group.
    const bool allowed =
        QTFSetting(&peripheral, &QTFCtrlBlock::GetMapPeripheralTargetsWithoutTrunkGroup, 1) != 0;
    std::string dialed = DeviceText(called);
    // A call manager's route point is looked up by its text (the second matching method).
    const GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    // All three conditions must hold: a call manager client type, method 0x2222 and device type
    // 74. The calling trunk then plays no part, and a miss returns null without trying the lookups
    // below.
    if (IsCallManagerClientType(peripheral.GetClientType()) && global != nullptr &&
        global->GetMethodForMatchingCalls() == 0x2222 && called.deviceIDType == 74)
        return tables.FindPeripheralTargetByDNIS(dialed);
    // A trunk or trunk group settles the search here, found or not. A calling device of another
    // kind, or one not provided, goes on to the lookup with trunk group -1.
    if (IsDeviceIDProvided(calling)) {
        if (IsTrunkDevice(calling))
            return tables.FindPeripheralTargetForTrunk(
                &peripheral, static_cast<int32_t>(ParseHexOrDecimal(DeviceText(calling).c_str())), dialed,
                allowed);
        if (IsTrunkGroupDevice(calling))
            return tables.FindPeripheralTargetForTrunkGroup(
                &peripheral, static_cast<int32_t>(ParseHexOrDecimal(DeviceText(calling).c_str())), dialed,
                allowed);
    }
    if (!allowed) return nullptr;
    return tables.FindPeripheralTargetForTrunkGroup(&peripheral, -1, dialed, allowed);
}

namespace {

// qvo-tdm: a call of an IP peripheral keeps its target information as its client type does, the dialed
// number as the switch gave it; a simplified deployment traces where the call was targeted.
void TdmAssignTargetInfo(Call& call, Peripheral& peripheral, const PeripheralTarget* target,
                         const CSTAExtendedDevice& called, int32_t trunkGroup, const std::string& dnis) {
    const int32_t clientType = peripheral.GetClientType();
    const int32_t kq = call_env::KQClientType();
    const bool traced = (kq == 51 || kq == 52) && call_env::DisplayCSTACallEventMsg();
    // With a target, types other than 30 get the network target id alone and return; the trunk
    // group and DNIS worked out by the caller are not written. Type 30 goes on to the full write
    // even when a target was found.
    if (clientType != 30 && target != nullptr) {
        call.SetNetworkTargetID(target->GetPeripheralTargetID());
        if (!traced) return;
        LNQTraceMessage(
            "CSTAAssignTargetInfoToCall - !INFORM! - CallID:%d(0x%x) on PID:%d DN:%s ANI:%s \n\t\t\t\t\t"
            "Targeted to NetworkTargetID:%d Service:%d.",
            call.GetCallID(), static_cast<uint32_t>(call.GetCallID()), peripheral.GetPeripheralID(),
            DeviceText(called).c_str(), OrEmpty(call.GetANI()), target->GetPeripheralTargetID(),
            target->m_ServicePeripheralNumber);
        return;
    }
    // The call keeps its network target.
    call.SetPeripheralTarget(trunkGroup, dnis.c_str(), call.GetNetworkTargetID());
    if (traced)
        LNQTraceMessage(
            "CSTAAssignTargetInfoToCall - !INFORM! - CallID:%d(0x%x) on PID:%d DN:%s ANI:%s \n\t\t\t\t\t"
            "Targeted with NetworkTargetID:%d TrunkGroup:%d DNIS:%s.",
            call.GetCallID(), static_cast<uint32_t>(call.GetCallID()), peripheral.GetPeripheralID(),
            DeviceText(called).c_str(), OrEmpty(call.GetANI()), call.GetNetworkTargetID(), trunkGroup,
            dnis.empty() ? "-" : dnis.c_str());
}

}  // namespace

void CSTAAssignTargetInfoToCall(Call* call, Peripheral* peripheral, const PeripheralTarget* target,
                                const CSTAExtendedDevice& calling, const CSTAExtendedDevice& called) {
    if (call == nullptr) return;
    int32_t trunkGroup = CallingTrunkGroup(peripheral, calling);
    const char* callDNIS = call->GetDNIS();
    // The DNIS is replaced when the QTF setting asks for it or when the call has none; otherwise
    // the call's own DNIS is written back unchanged.
    const bool takeDNIS = QTFSetting(peripheral, &QTFCtrlBlock::GetNewCallOffersUpdateDNIS, 0) != 0 ||
                          callDNIS == nullptr || callDNIS[0] == 0;
    const int32_t clientType = peripheral != nullptr ? peripheral->GetClientType() : -1;
    std::string dnis = OrEmpty(callDNIS);
    if (target == nullptr) {
        // Without a target, the called device is the one other source of a DNIS. For "10.5001" in
        // the TVL form, client types 30 and 51 store "5001", while 52 and 54 keep the whole text.
        if (IsDeviceIDProvided(called) && takeDNIS) {
            dnis = DeviceText(called);
            // qvo-tvl keeps only the extension part of an IP peripheral's dialed number.
            if (Call::IsTVLForm() && (clientType == 30 || clientType == 51)) dnis = ExtensionPart(dnis);
        }
    } else {
        // The calling device's own trunk group comes first; the target's network trunk group is
        // translated to one of the peripheral only when the device gave none.
        if (trunkGroup == -1 && peripheral != nullptr)
            trunkGroup = GetNetworkTrunkGroupLookup().FindPeripheralTrunkGroup(
                target->GetNetworkTrunkGroupID(), -1, *peripheral);
        if (takeDNIS) dnis = target->GetDNIS();
    }
    const int32_t targetID = target != nullptr ? target->GetPeripheralTargetID() : -1;
    // Outside the IP types the target id is written as well, and it is -1 when no target was
    // found, so the call does not keep an earlier network target here.
    if (peripheral == nullptr || !IsIPClientType(clientType)) {
        call->SetPeripheralTarget(trunkGroup, dnis.c_str(), targetID);
        return;
    }
    // Both forms write the same values to the call for the same client type and target; they
    // differ in their traces and in the shortening of the DNIS above.
    if (!Call::IsTVLForm()) {
        TdmAssignTargetInfo(*call, *peripheral, target, called, trunkGroup, dnis);
        return;
    }
    const int32_t kq = call_env::KQClientType();
    const bool traced = (kq == 51 || kq == 52) && call_env::TraceSimplified();
    if (clientType == 30 || target == nullptr) {
        // The call keeps its network target.
        call->SetPeripheralTarget(trunkGroup, dnis.c_str(), call->GetNetworkTargetID());
        if (traced && clientType != 30)
            LNQTraceMessage(
                "CSTAAssignTargetInfoToCall(PID=%d): CID=%d CallObj=0x%x DN=%s ANI=%s NetworkTargetID=%d "
                "TrunkGroup=%d DNIS=%s",
                peripheral->GetPeripheralID(), call->GetCallID(),
                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(call)), DeviceText(called).c_str(),
                OrEmpty(call->GetANI()), call->GetNetworkTargetID(), trunkGroup, dnis.c_str());
        return;
    }
    // Types 51, 52 and 54 with a target get only its id; the trunk group and DNIS worked out above
    // are left unwritten.
    call->SetNetworkTargetID(targetID);
    if (traced)
        LNQTraceMessage(
            "CSTAAssignTargetInfoToCall(PID=%d): CID=%d CallObj=0x%x DN=%s ANI=%s NetworkTargetID=%d Src=%d",
            peripheral->GetPeripheralID(), call->GetCallID(),
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(call)), DeviceText(called).c_str(),
            OrEmpty(call->GetANI()), targetID, 1);
}

void CSTAAssignTrunkGroupInfoToCall(Call* call, Peripheral* peripheral, const PeripheralTarget* target,
                                    int32_t trunkNumber, int32_t trunkDeviceIDType) {
    if (call == nullptr) return;
    // The trunk group the trunk record names: a trunk's group on the peripheral, or a trunk group's number.
    int32_t trunkGroup = -1;
    // Type 71 means that trunkNumber is already a trunk group number. For a trunk, the group is
    // looked up on the peripheral, and an unknown trunk leaves -1, which lets the target supply
    // the group below.
    if (trunkDeviceIDType == 71) {
        trunkGroup = trunkNumber;
    } else if (IsTrunkDeviceType(trunkDeviceIDType) && peripheral != nullptr) {
        const Trunk* trunk = peripheral->FindTrunkByPeripheralNumber(trunkNumber);
        trunkGroup = trunk != nullptr ? trunk->GetTrunkGroupPeripheralNumber() : -1;
    }
    // Without a called device only the peripheral target gives a DNIS.
    const char* callDNIS = call->GetDNIS();
    std::string dnis = OrEmpty(callDNIS);
    if (target != nullptr) {
        if (trunkGroup == -1 && peripheral != nullptr)
            trunkGroup = GetNetworkTrunkGroupLookup().FindPeripheralTrunkGroup(
                target->GetNetworkTrunkGroupID(), -1, *peripheral);
        // As for a new call, a DNIS already present is kept unless the QTF setting asks for an
        // update.
        if (QTFSetting(peripheral, &QTFCtrlBlock::GetNewCallOffersUpdateDNIS, 0) != 0 ||
            callDNIS == nullptr || callDNIS[0] == 0)
            dnis = target->GetDNIS();
    }
    // IP peripherals keep the call's network target, as client type 30 does for a new call.
    if (peripheral != nullptr && IsIPClientType(peripheral->GetClientType())) {
        // The target's own id is not written here even when a target was found; it contributed
        // only the trunk group and the DNIS.
        call->SetPeripheralTarget(trunkGroup, dnis.c_str(), call->GetNetworkTargetID());
        return;
    }
    call->SetPeripheralTarget(trunkGroup, dnis.c_str(),
                              target != nullptr ? target->GetPeripheralTargetID() : -1);
}

// Returns 1 when a target, service or route was assigned, and 0 otherwise. A result of 0 does not
// mean the call is unchanged, because its target information may already have been written.
int32_t CSTAAssignTarget(Call* call, Peripheral& peripheral, const CSTAExtendedDevice& calling,
                         const CSTAExtendedDevice& called, int32_t servicePeripheralNumber,
                         int32_t incoming) {
    if (call == nullptr || call->IsNonMonitoredCallID()) return 0;
    Peripheral* lookups = &peripheral;
    const int32_t kq = call_env::KQClientType();
    const GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    // A missing global object counts as matching method 0x1111, so the VRU rule applies then too.
    const bool vruCase = (kq == 51 || kq == 54) && peripheral.GetClientType() == 13 &&
                         (global == nullptr || global->GetMethodForMatchingCalls() == 0x1111);
    if (vruCase) {
        Peripheral* routingClient = call->GetRCPeripheral();
        // The call must be CTI aware and have a routing client; lacking either, nothing is looked
        // up or written. The trace shows 1 for a call that is not CTI aware and 2 for one that
        // only lacks the routing client.
        if (!call->IsCTIAware() || routingClient == nullptr) {
            if ((kq == 51 || kq == 52) && call_env::TraceSimplified())
                LNQTraceMessage(
                    "CSTAAssignTarget.%d - !INFORM! - Target assignment for IVRCall:%d(0x%x) on PID:%d is "
                    "SKIPPED\n               DN:%s ANI:%s Service:%d Incoming:%s.",
                    call->IsCTIAware() ? 2 : 1, call->GetCallID(), static_cast<uint32_t>(call->GetCallID()),
                    peripheral.GetPeripheralID(), DeviceText(called).c_str(), DeviceText(calling).c_str(),
                    servicePeripheralNumber, IncomingText(incoming));
            return 0;
        }
        // From here the target, the trunk group and the default route are all sought on the
        // routing client, not on the VRU peripheral.
        lookups = routingClient;
    }
    PeripheralTarget* target = CSTAFindPeripheralTarget(*lookups, calling, called);
    // Runs even when target is null, so that the call still gets the trunk group and DNIS that the
    // devices themselves provide.
    CSTAAssignTargetInfoToCall(call, lookups, target, calling, called);
    if (target != nullptr) {
        // A VRU call is only linked to the target, without the service number or incoming flag. If
        // either way returns 0, the steps below are tried.
        const int32_t assigned =
            vruCase ? call->LinkTarget(target)
                    : call->AssignTargetFromPeripheralTarget(target, servicePeripheralNumber, incoming, 0);
        if (assigned != 0) return 1;
    }
    // The value -1 means that no service was reported. A VRU call with a service number ends here
    // without a target, while one with -1 may still take the default route. For other calls, a
    // failed assignment to, say, service 5001 also falls through to that route.
    if (servicePeripheralNumber != -1) {
        if (vruCase) return 0;
        if (call->AssignTarget(servicePeripheralNumber, incoming, 0) != 0) return 1;
    }
    // The last resort: the peripheral's default route gives a route id, and the call is assigned
    // the statistics object found for it. If either is missing, the result is 0.
    RoutePeriph* defaultRoute = lookups->GetTables().FindDefaultRoute();
    if (defaultRoute == nullptr) return 0;
    StdObjectBase* route = GetCallStatistics().FindRoute(*lookups, defaultRoute->GetRouteID());
    if (route == nullptr) return 0;
    return call->AssignRouteTarget(route, -1, incoming, 0) != 0 ? 1 : 0;
}
