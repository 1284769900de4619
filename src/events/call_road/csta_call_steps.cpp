#include "events/call_road/csta_call_steps.h"

#include "events/call_road/csta_call_handlers_seams.h"
#include "events/cti_relay/cti_call_notice.h"
#include "events/dispatch/csta_lookups.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_trace.h"
#include "messages/peripheral/texts/agent_names.h"
#include "model/call/active/active_calls.h"
#include "model/call/call.h"
#include "model/call/call_pool.h"
#include "model/call/data/call_environment.h"
#include "model/call/seams/call_services.h"
#include "model/call/seams/call_statistics.h"
#include "model/call/termination/termination_services.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/tables/dialer_port_map.h"
#include "model/trunk/trunk.h"

Call* CSTAAddActiveCall(const char* handler, Peripheral& peripheral, const CSTAConnectionRecord& connection,
                        bool lookUp, bool* created) {
    if (created != nullptr) *created = false;
    // A call of this call id that still waits on the pending clear list leaves the CTI clients' notice of
    // the call's end to the call that carries it on (the list is looked at only when it holds a call).
    PeripheralCall* pending = peripheral.Calls().GetNumClearedCalls() > 0
                                  ? peripheral.Calls().FindClearedCall(connection.callID)
                                  : nullptr;
    if (pending != nullptr) [[unlikely]] {
        if (call_env::TraceMaskBit(0x40))
            LNQTraceMessage(
                "CSTAAddActiveCall - CallID=%d(0x%x) on Peripheral %d found under pending clear list. "
                "Hint=%s",
                connection.callID, static_cast<uint32_t>(connection.callID), peripheral.GetPeripheralID(),
                CTIHintName(6));
        pending->SetCTITerminationHint(6);
    }
    if (lookUp) {
        if (Call* known = CSTAFindCallByConnection(peripheral, 57, connection, -1)) return known;
    }
    Call* call = CallPool::FindOrCreate(peripheral)->Allocate(connection.callID);
    if (call == nullptr) {
        LNQTraceMessage("Catastrophic failure -- running out of memory!!!!!!!!!");
        return nullptr;
    }
    GetActiveCallTable().AddActiveCall(peripheral, *call);
    // Untaken, the trace is dropped before its arguments are gathered.
    if (!LnqSkipUntakenEvent())
        LNQTraceMessage("%s - new call (PID=%d CallID=%d)", handler, peripheral.GetPeripheralID(),
                        call->GetCallID());
    // The pre-call flags of a peripheral that gives none: a CTI call that ends in a termination record.
    call->SetFlag(CallFlag::CTICall);
    call->SetTerminationCall(1);
    if (created != nullptr) *created = true;
    return call;
}

namespace {

// The trunk takes the call and the call the trunk (in use inbound, counted among its group's calls in); a
// shadow call's data only remembers the trunk.
void TakeTrunk(Call& call, Trunk& trunk) {
    if (!call.HasShadowCallData()) trunk.SetCall(&call);
    call.SetTrunk(&trunk, 1);
}

}  // namespace

Call* CSTAConferencePartyCallAtIVR(Peripheral& peripheral, Call& controller, int32_t callID,
                                   const CSTAExtendedDevice& device) {
    const int32_t clientType = peripheral.GetClientType();
    if (clientType != 51 && clientType != 52 && clientType != 54) return &controller;
    Call* party = GetIVRCallPorts().ConferencePartyCallAtIVR(peripheral, controller, callID, device);
    return party != nullptr ? party : &controller;
}

void CSTAAssignTrunkToCall(Peripheral& peripheral, Call& call, int32_t trunkNumber) {
    if (trunkNumber == -1) return;
    if (Trunk* trunk = peripheral.FindTrunkByPeripheralNumber(trunkNumber)) {
        TakeTrunk(call, *trunk);
        return;
    }
    // An IVR port of a simplified deployment is a trunk of a call manager's CTI port group.
    const int32_t kq = call_env::KQClientType();
    if (peripheral.GetClientType() == 13 && (kq == 51 || kq == 54)) {
        if (Trunk* trunk = GetIVRCallPorts().FindOwnedTrunk(peripheral, trunkNumber, call.GetDNIS())) {
            TakeTrunk(call, *trunk);
            return;
        }
    }
    LNQTraceMessage(
        "AddActiveCall assignment with non-configured trunk (peripheral: %d, trunk: %d, call ID: %d).",
        peripheral.GetPeripheralID(), trunkNumber, call.GetCallID());
}

int32_t CSTASetPeripheralCallTypeFromLineType(Call& call, int32_t lineType) {
    if (call.GetPeripheralCallType() == DBCD_RECORD_AGENT_GREETING) return 1;
    switch (lineType) {
        case 0:
        case 8:
            call.SetPeripheralCallType(DBCD_ACD_IN);
            return 0;
        case 1:
        case 7:
            call.SetPeripheralCallType(DBCD_AGENT_OUT);
            return 0;
        case 2:
            call.SetPeripheralCallType(DBCD_AGENT_INSIDE);
            return 1;
        case 9:
            call.SetPeripheralCallType(DBCD_SUPERVISOR_MONITOR);
            return 1;
        case 10:
        case 11:
            call.SetPeripheralCallType(DBCD_NON_ACD);
            return 1;
        default:
            call.SetPeripheralCallType(DBCD_OTHER_IN);
            return 1;
    }
}

int32_t CSTASetPeripheralCallTypeFromDialerPortMap(Peripheral& peripheral, Call& call, const char* station,
                                                   int32_t* skillGroup) {
    if (station == nullptr || station[0] == '\0') return 0;
    const DialerPortMap* map = peripheral.GetTables().FindDialerPortMapByStation(station);
    if (map == nullptr) return 0;
    call.SetPeripheralCallType(map->GetCallType());
    if (map->GetServiceNumber() != -1)
        call.AssignTarget(map->GetServiceNumber(), call.IsInboundCall() ? 1 : 0, 0);
    if (skillGroup != nullptr && *skillGroup == -1) *skillGroup = map->GetSkillGroupNumber();
    if (call_env::TraceMaskBit(0x2))
        LNQTraceMessage(
            "CSTASetPeripheralCallTypeFromDialerPortMap - Call %d at Station:%s is assigned with CallType:%d "
            "Service:%d\n",
            call.GetCallID(), station, map->GetCallType(), map->GetServiceNumber());
    return 1;
}

void CSTATakeEventANI(Peripheral& peripheral, Call& call, const char* ani) {
    if (ani == nullptr || ani[0] == '\0') return;
    // Most peripherals have no dialer port maps: the source device is looked up only when there are some.
    PeripheralTables& tables = peripheral.GetTables();
    if (tables.GetNumDialerPortMaps() > 0) {
        const char* source = call.GetSourceConnection().GetDeviceID();
        if (source != nullptr && source[0] != '\0' && tables.FindDialerPortMapByStation(source) != nullptr)
            return;
    }
    call.SetANI(ani);
}

Call* CSTAApplyConsultRule(Peripheral& peripheral, Call* call) {
    if (call == nullptr) return nullptr;
    const CallConnection& destination = call->GetDestinationConnection();
    if (destination.GetState() != CS_CONNECT || destination.GetCallID() == -1 ||
        IsBlindConnection(destination))
        return call;
    const int32_t type = peripheral.GetClientType();
    if (type != 18 && type != 27) return call;
    GetCallEnding().EndCall(*call, 1, 1);
    return nullptr;
}

bool CSTAIsCTIRelayCall(const Call& call) {
    if (call.IsCTICall()) return true;
    const Call* controller = call.GetConferenceControllerCall();
    return controller != nullptr && controller->IsCTICall();
}

void CSTANotifyCreatedOrUpdate(Call& call, bool newCall) {
    if (newCall)
        GetCtiCallEvents().SendCallCreated(call, 0);
    else
        GetCtiCallEvents().SendCallDataUpdate(call, 0, 0);
}

void CSTATrunkArguments(int32_t trunkValue, int32_t* number, int32_t* group) {
    if (trunkValue < 1) {
        *number = -1;
        *group = -1;
        return;
    }
    *number = trunkValue & 0x7FFF;
    *group = trunkValue >> 15;
}

void CSTAServiceArguments(const Call& call, int32_t privateService, int32_t* number, int32_t* skillTarget) {
    *skillTarget = -1;
    if (call.GetService() == nullptr) {
        *number = privateService;
        return;
    }
    // The service's own number: the number the call keeps is that of a service it left.
    *number = GetCallStatistics().GetServicePeripheralNumber(*call.GetService());
    if (*number != -1 && call.GetPeripheral() != nullptr)
        *skillTarget = GetTerminationTargets().ServiceSkillTargetID(*call.GetPeripheral(), *number);
}
