#include "routing/peripheral_routing.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "config/config_table_objects.h"
#include "config/model_objects/dialed_number.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/qvo_timer.h"
#include "events/call_road/csta_call_handlers.h"
#include "events/call_road/csta_target_assignment.h"
#include "events/dispatch/csta_dispatcher.h"
#include "events/dispatch/csta_lookups.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_state.h"
#include "messages/central/ecc/expanded_call_context.h"
#include "messages/central/vxrt/vxrt_control.h"
#include "messages/central/vxrt/vxrt_outcome.h"
#include "messages/peripheral/csta/csta_private_data.h"
#include "messages/peripheral/csta/private_data.h"
#include "messages/peripheral/texts/csta_names.h"
#include "model/call/active/active_calls.h"
#include "model/call/call.h"
#include "model/call/call_pool.h"
#include "model/call/data/connection_id.h"
#include "model/call/seams/call_services.h"
#include "model/call/seams/call_vru.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_config_download.h"
#include "model/peripheral/peripheral_timer.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "platform/byte_order.h"
#include "routing/cti_route_requests.h"
#include "routing/requests/route_request_operation.h"
#include "routing/route_answers.h"
#include "routing/route_request_sequence.h"
#include "routing/routed_call_answers.h"
#include "routing/router_dispatch.h"
#include "routing/routing_support.h"
#include "routing/seams/application_routes.h"
#include "routing/seams/routing_controller_services.h"
#include "routing/translation_routes.h"
#include "routing/translation_routes_request.h"
#include "routing/vru_port_maps.h"

namespace {

constexpr uint32_t kCategoryRouting = 16;
constexpr uint32_t kCategoryECC = 64;
constexpr uint64_t kTicksPerMs = 10000;
// A route end of the switch for a caller who abandoned while the route was pending, and the DIALOG_FAIL
// reason code the router is given for it.
constexpr int32_t kErrorCallAbandonedWhileRoutePending = 296;
constexpr int32_t kReasonCallAbandoned = 18;

using routing_support::Block;
using routing_support::Flags;

bool IsVRUType(int32_t clientType) {
    return clientType == 13 || clientType == 15;
}

bool IsIPType(int32_t clientType) {
    return clientType == 30 || clientType == 51 || clientType == 52 || clientType == 54;
}

constexpr int32_t kPeripheralCallTypeACDIn = 1;
constexpr int32_t kPeripheralCallTypeAgentGreeting = 40;
constexpr int32_t kPeripheralCallTypeOperation3 = 39;
constexpr uint16_t kOpFromRequestType = 3;
// The source kind of the variables a switch gives.
constexpr int32_t kVariableSourcePeripheral = 1;
constexpr int32_t kRequestTypeAgentGreeting = 60;
constexpr size_t kDeviceTextMax = 63;

bool Empty(const char* text) {
    return text == nullptr || text[0] == 0;
}

// A call manager's call whose IVR call is still linked through its VRU component: an IVR call that already
// delayed its clear hands its context over now; otherwise it is told to delay its clear until then.
void SettlePendingIVRCall(Call& call) {
    if (!call.HasVRUComponent()) return;
    Call* ivrCall = GetVRUComponents().GetIVRCall(*call.GetVRUComponent());
    if (ivrCall == nullptr) return;
    GlobalObject* flags = Flags();
    const bool trace = flags != nullptr && flags->GetTraceSimplified() != 0;
    if (ivrCall->IsClearDelayed()) {
        if (trace)
            LNQTraceMessage(
                "CSTARouteRequest: Clearing the pending VRU CallID=%ld associated with WLK CallID=%ld",
                static_cast<long>(ivrCall->GetCallID()), static_cast<long>(call.GetCallID()));
        call.TransferIVRContext(ivrCall, 1, 0);
        return;
    }
    if (trace)
        LNQTraceMessage("CSTARouteRequest: Awaiting Clear for VRU CallID=%ld VruComponent(0x%x)",
                        static_cast<long>(ivrCall->GetCallID()),
                        static_cast<unsigned>(reinterpret_cast<uintptr_t>(call.GetVRUComponent())));
    ivrCall->ClearAwaitingWLKCall();
    ivrCall->SetClearDelayed();
}

// The request's private data as decoded (empty without any), under the route messages' flag: its
// consultation original call, preferred agent, route data and request kind; its variables when
// peripheral variables are traced (setting 1), its expanded call context when that is traced.
void TraceRouteRequestData(const uint8_t* area2) {
    GlobalObject* flags = Flags();
    if (flags == nullptr || flags->GetDisplayRouteMsg() == 0) return;
    const CSTARouteRequest_PD data = area2 != nullptr ? CSTARouteRequest_PD(area2) : CSTARouteRequest_PD();
    const CSTAConnectionRecord coc = CSTAConsultOriginalConnection(data, CSTARouteRequest_PD::kCOC);
    const int32_t requestType = static_cast<int32_t>(data.GetInt(CSTARouteRequest_PD::kRTReqType));
    LNQTraceMessage(
        "CSTARouteRequest_PD: COC=(CID=%d DevID=%s DevIDType=%s) PrefAGSTID=%d RouteData=(DevNum=%d "
        "DevIDType=%d DNIS=%s)RRType=%s ECCSize=%d",
        coc.callID, coc.deviceID, DeviceIDTypeName(coc.deviceIDType),
        static_cast<int32_t>(data.GetInt(CSTARouteRequest_PD::kPrefAGSTID)),
        static_cast<int32_t>(data.GetInt(CSTARouteRequest_PD::kRTDev)),
        static_cast<int32_t>(data.GetInt(CSTARouteRequest_PD::kRTDevType)),
        data.GetText(CSTARouteRequest_PD::kDNIS),
        RouteOperationFromRequestType(requestType) != 0 ? "TRANSFER" : "", data.GetECCSize());
    if (flags->GetTracePeriphVars() == 1) {
        const auto var = [&data](int i) { return data.GetCallVariable(i); };
        LNQTraceMessage(
            "CSTARouteRequest_PD: COC=(CID=%d DevID=%s DevIDType=%s) PV1=%s PV2=%s PV3=%s PV4=%s PV5=%s "
            "PV6=%s "
            "PV7=%s PV8=%s PV9=%s PV10=%s ECCSize=%d",
            coc.callID, coc.deviceID, DeviceIDTypeName(coc.deviceIDType), var(0), var(1), var(2), var(3),
            var(4), var(5), var(6), var(7), var(8), var(9), data.GetECCSize());
    }
    if (data.GetECCSize() > 0 && flags->GetTraceECCVars() != 0) {
        ecc::ExpandedCallContext context;
        std::string text;
        if (context.SetECCBindata(data.GetECCSize(), data.GetECC()) == 0 &&
            context.FormatVariables("CSTARouteRequest_PD:", text) == 0)
            LNQTraceMessage("%s", text.c_str());
    }
}

// The request type of an inbound call's route request: the text "INB" in its four bytes.
constexpr int32_t kInboundRequestMarker = 'I' | 'N' << 8 | 'B' << 16;

// An answered call of the routed call id (its destination connected to a real device), when the route
// request names the call under another device than the call's own connections (the network consultation
// an agent asks for the call the agent talks on): that call is the routed call, never a second call of the
// same id beside it.
Call* FindAnsweredCallOfRoute(Peripheral& peripheral, int32_t routedCallID) {
    Call* call = CSTAFindCallByCallID(peripheral, kCSTARouteRequestType, routedCallID, -1);
    if (call == nullptr) return nullptr;
    const CallConnection& destination = call->GetDestinationConnection();
    if (destination.GetState() != CS_CONNECT || destination.GetCallID() == -1 ||
        IsBlindConnection(destination))
        return nullptr;
    return call;
}

// The routed call of a route request: the peripheral's call of the routed connection (or the answered call
// of its call id), or a new active call
// for it (its source connection the routed connection with the calling device as extension, typed as an
// ACD call in, or as an agent greeting for request type 60). A call without ANI takes the routed device
// (simplified KQ) or the calling device, and the event's calling device then becomes the call's ANI; a
// call of an IP peripheral without DNIS takes the route data's DNIS or the current route. None when the
// call pool gives no call (traced).
Call* GetRoutedCall(Peripheral& peripheral, RouteRequestEvent& event, int32_t requestType,
                    const std::string& routeDNIS, bool simplifiedKQ, bool* created) {
    CSTAConnectionRecord routed;
    MakeConnectionIDRecord(&routed, event.routedCallID, event.routedDeviceID.c_str());
    routed.deviceIDType = event.routedDeviceIDType;
    Call* call = CSTAFindCallByConnection(peripheral, kCSTARouteRequestType, routed, -1);
    if (call == nullptr) call = FindAnsweredCallOfRoute(peripheral, event.routedCallID);
    if (call != nullptr) {
        if (simplifiedKQ) call->SetActiveCTICall();
        if (call->HasShadowCallData()) call->MakeNonShadowCall();
    } else {
        CallPool* pool = CallPool::FindOrCreate(peripheral);
        call = pool != nullptr ? pool->Allocate(event.routedCallID) : nullptr;
        if (call == nullptr) {
            LNQTraceMessage(" Catastrophic failure -- running out of memory!!!!!!!!!");
            return nullptr;
        }
        GetActiveCallTable().AddActiveCall(peripheral, *call);
        call->SetFlag(CallFlag::CTICall);
        call->SetFlagValue(CallFlag::TerminationCall, 1);
        call->SetSourceConnection(&routed, event.callingDevice.c_str(), -1, -1, LT_UNKNOWN, 0, CS_NULL, 0);
        call->SetPeripheralCallType(requestType == kRequestTypeAgentGreeting
                                        ? kPeripheralCallTypeAgentGreeting
                                        : kPeripheralCallTypeACDIn);
        *created = true;
    }
    // An IP peripheral marks an inbound call by its request type's four bytes read as a text: "INB".
    if (IsIPType(peripheral.GetClientType()) && requestType == kInboundRequestMarker) call->SetInboundCall();
    if (Empty(call->GetANI())) {
        if (simplifiedKQ && !event.routedDeviceID.empty())
            call->SetANI(event.routedDeviceID.c_str());
        else if (!event.callingDevice.empty())
            call->SetANI(event.callingDevice.c_str());
    }
    const char* ani = call->GetANI();
    event.callingDevice = ani != nullptr ? std::string(ani, strnlen(ani, kDeviceTextMax)) : std::string();
    if (Empty(call->GetDNIS()) && IsIPType(peripheral.GetClientType())) {
        if (!routeDNIS.empty())
            call->SetDNIS(routeDNIS.c_str());
        else if (!event.currentRoute.empty())
            call->SetDNIS(event.currentRoute.c_str());
    }
    if (simplifiedKQ) SettlePendingIVRCall(*call);
    return call;
}

// The call data of a route request's private data: its variables become the call's (as the switch's) and
// the request carries the call's own where the private data left them empty; on a call manager of client
// type 51 the whisper of the call's ECC is cleared before the request's ECC is merged into it.
void TakeRouteRequestCallData(Peripheral& peripheral, Call& call, NewCallRequest& request) {
    Call::PeripheralVariables variables{};
    for (size_t i = 0; i < request.pv.size(); ++i)
        std::snprintf(variables[i], sizeof variables[i], "%s", request.pv[i].c_str());
    call.SetPeripheralVariables(&variables, kVariableSourcePeripheral, 0);
    call.MergePeripheralVariables(&variables);
    for (size_t i = 0; i < request.pv.size(); ++i) request.pv[i] = variables[i];
    if (peripheral.GetClientType() == 51) call.clearWhisperECCdata();
    if (!request.ecc.empty()) call.MergeECCImage(request.ecc, "CSTARouteRequest");
}

// Neither the made-up transfer nor the QTF's transfer of a network blind transfer has fired on the call.
bool NoBlindTransferFired(const Call& call) {
    return !call.IsDummyTransferFired() && !call.IsQtfTransferFiredForNBT();
}

// A blind consult with a network operation in progress whose transfer has fired neither on it nor on its
// consultation original call still needs its routed call.
bool KeepsRoutedCallForNetworkTransfer(const Call& call) {
    if (!call.IsBlindConsult() || !call.IsNetworkOpInProgress()) return false;
    const Call* original = call.GetConsultationOriginalCall();
    return NoBlindTransferFired(call) || (original != nullptr && NoBlindTransferFired(*original));
}

std::string TextOf(const char* text) {
    return text != nullptr ? text : "";
}

// The set-up data of the call that a route request carries: the call GUID (its consultation original
// call's for a consultation call), the location parameters and the SIP header (the transfer form only).
void TakeRouteRequestSetUpData(const Call& call, NewCallRequest& request) {
    const Call* original = call.GetConsultationOriginalCall();
    request.callGUID = TextOf((original != nullptr ? *original : call).GetSCTCallGUID());
    request.pkid = TextOf(call.GetSCTLocationParamPKID());
    request.locationName = TextOf(call.GetSCTLocationParamName());
    request.sipHeader = TextOf(call.GetSCTSIPHeader());
}

// A blind transfer routed for a call in a network call (the call or its consultation original call has a
// network routing client) is a blind consultation: its network operation is no longer in progress and its
// additional data of the KQ's active call start again.
void MarkBlindConsultation(Call& call) {
    const Call* original = call.GetConsultationOriginalCall();
    if (!call.HasNetworkRCID() && (original == nullptr || !original->HasNetworkRCID())) return;
    call.SetKQActiveCallAdditionalData(0);
    call.ClearNetworkOpInProgress();
    GlobalObject* flags = Flags();
    if (flags != nullptr && flags->GetTraceNCT() != 0)
        LNQTraceMessage("RequestRoutingServices - Setting the BlindConsultFlag for the CallID=%d",
                        call.GetCallID());
    call.SetBlindConsult();
}

}  // namespace

QVO_SEAM_DEFINE(ApplicationRoutes)

// ---- the links of the service ----

class PeripheralRouting::Link : public RCServiceLink {
  public:
    Link(PeripheralRouting& owner) : m_Owner(owner), m_Peripheral(owner.m_Peripheral) {}
    int32_t PeripheralID() const override { return m_Peripheral.GetPeripheralID(); }
    int32_t ClientType() const override { return m_Peripheral.GetClientType(); }
    int32_t KQClientType() const override { return GetQtfLinkEnvironment().Settings().KQClientType; }
    int32_t PhysicalControllerID() const override {
        QVOCtrlBlock* block = Block();
        return block != nullptr ? block->GetPhysicalControllerID()
                                : GetQtfLinkEnvironment().Settings().PhysicalControllerID;
    }
    int32_t QTFState() const override { return m_Peripheral.GetState(); }
    bool ConfigureTimerRunning() const override {
        QVOCtrlBlock* block = Block();
        if (block == nullptr) return false;
        QVOTimer* timer = block->GetTimer(kTimerConfigure);
        return timer != nullptr && timer->IsPending() != 0;
    }
    uint16_t RCRevisionInUse() const override {
        GlobalObject* flags = Flags();
        return static_cast<uint16_t>(flags != nullptr ? flags->GetRCRevisionNumber() : vxrt::kVXRTRevision);
    }
    int64_t NowMs() const override {
        return static_cast<int64_t>(GetQtfLinkEnvironment().Now() / kTicksPerMs);
    }
    void SendToRouter(const vxrt::VXRTBaseMSG& msg) override { SendVXRTMessage(msg); }
    void SendVXRTToQTF(const vxrt::VXRTBaseMSG& msg) override {
        const size_t length = vxrt::kHeaderSize + static_cast<size_t>(msg.GetFixedLength()) +
                              static_cast<size_t>(msg.GetVariableLength());
        m_Peripheral.SendQTFVXRTMessage(msg.GetType(), msg.GetBuffer(), length);
    }
    bool SendRCConfigRecord(const RCConfigRecord& record) override {
        ConfigKindWriter writer(m_Peripheral, Peripheral::QtfSink(), qtf_config::kEntryRoutingClient);
        RoutingClientConfig entry;
        entry.m_RCServiceRoutingClientID = record.routingClientID;
        entry.m_RCServiceTimeoutThreshold = record.timeoutThreshold;
        entry.m_RCServiceLateThreshold = record.lateThreshold;
        entry.m_RCServiceTimeoutLimits = record.timeoutLimit;
        entry.m_RCDefaultMediaRoutingDomain = record.defaultMediaRoutingDomain;
        entry.m_RCServiceCFGString = record.configString;
        if (!writer.Append(entry)) return false;
        writer.Flush();
        return true;
    }
    void ScheduleStartRCTimer(int32_t seconds) override {
        if (PeripheralTimer* timer = m_Peripheral.GetTimer(PeripheralTimer::kStartRC))
            timer->StartSeconds(static_cast<uint32_t>(seconds));
    }
    void CancelStartRCTimer() override {
        if (PeripheralTimer* timer = m_Peripheral.GetTimer(PeripheralTimer::kStartRC)) timer->Cancel();
    }
    // The KQ status event and the maintenance-mode completion check belong to the control block.
    void SendKQStatusEvent(int32_t code) override {
        GetRoutingControllerServices().KQStatusEvent(code, m_Peripheral.GetPeripheralID());
    }
    void CheckMaintenanceModeCompletion() override {
        GetRoutingControllerServices().CheckMaintenanceModeCompletion();
    }
    bool TVLForm() const override { return GetQtfLinkEnvironment().Settings().TVLFlavour; }
    void ApplyCallRejectionPercentage() override {
        QVOCtrlBlock* block = Block();
        if (block == nullptr || block->GetReductionPercent() == 0) return;
        m_Peripheral.SetCallRejectionPercentage(block->GetCongestionLevel(), block->GetReductionPercent());
    }
    void SendRouteEnd(int32_t crossReferenceID, int32_t error) override {
        m_Owner.SendRouteEnd(m_Owner.m_CurrentRouteRegisterReqID, crossReferenceID, error);
    }
    // While the central controller signals congestion, the peripheral rejects its share of the new route
    // requests of calls (not of consultation calls) and the routing client answers them itself.
    bool CheckCongestion(uint16_t operation) override {
        const CSTAImage* request = m_Owner.m_CurrentRouteRequest;
        if (request == nullptr) return false;
        QVOCtrlBlock* block = Block();
        const bool congestionOn = block != nullptr && block->GetCongestionLevel() != 0;
        Call* call = m_Owner.m_CurrentCall;
        if (!m_Peripheral.CheckCongestion(congestionOn, call != nullptr,
                                          call != nullptr && call->GetConsultationOriginalCall() != nullptr,
                                          0, operation))
            return false;
        // The rejected call gives the router no termination record when it ends.
        call->SetRejectedForCongestion();
        HandleCongestedRequest(m_Peripheral, request, nullptr);
        return true;
    }
    bool TraceRouting() const override { return (LNQGetTraceMask() & 0x80) != 0; }
    bool TraceRCMeters() const override {
        GlobalObject* flags = Flags();
        return flags != nullptr && flags->GetDisplayRCMeters() != 0;
    }
    bool TraceRouteMessages() const override {
        GlobalObject* flags = Flags();
        return flags != nullptr && flags->GetDisplayRouteMsg() != 0;
    }
    bool TracePeripheralVariables() const override {
        GlobalObject* flags = Flags();
        return flags != nullptr && flags->GetTracePeriphVars() != 0;
    }
    bool TraceNCT() const override {
        GlobalObject* flags = Flags();
        return flags != nullptr && flags->GetTraceNCT() != 0;
    }
    bool TraceSimplified() const override {
        const int32_t kqType = KQClientType();
        GlobalObject* flags = Flags();
        return (kqType == 51 || kqType == 52) && flags != nullptr && flags->GetTraceSimplified() != 0;
    }

  private:
    PeripheralRouting& m_Owner;
    Peripheral& m_Peripheral;
};

// ---- PeripheralRouting ----

PeripheralRouting::PeripheralRouting(Peripheral& peripheral)
    : m_Peripheral(peripheral),
      m_Client(peripheral.RoutingClientOf()),
      m_Link(std::make_unique<Link>(*this)),
      m_Invocations(MakeTPRoutedInvocations()),
      m_Cti(MakeTPRoutingCtiLink(peripheral)),
      m_Service(std::make_unique<RCService>(*m_Link, m_Client, peripheral.RCState())),
      m_Requests(std::make_unique<RouteRequests>(*m_Service, *m_Link, m_Client, *m_Invocations, *m_Cti)) {
    FollowConfiguration();
}

void PeripheralRouting::MonitorRoutedCalls(int32_t timeoutSeconds) {
    m_Client.MonitorRoutedCalls(timeoutSeconds);
}

PeripheralRouting::~PeripheralRouting() = default;

void PeripheralRouting::FollowConfiguration() {
    // The state may have come with the peripheral from the partner side: the routing client follows it.
    if (m_Service->IsRCServiceActive() != m_Client.IsActive()) {
        if (m_Service->IsRCServiceActive())
            m_Client.SetActive();
        else
            m_Client.SetInactive();
    }
    if (!m_Service->IsRCServiceActive())
        m_Service->m_RCServiceRoutingClientID = m_Peripheral.GetRCServiceRoutingClientID();
    m_Service->m_NotifyPreRoutedCalls = m_Peripheral.GetNotifyPreRoutedCalls() != 0;
    m_Service->m_NotifyDeviceTargetPreCall = m_Peripheral.GetNotifyDeviceTargetPreCall() != 0;
}

void PeripheralRouting::RoutingClientControl(const uint8_t* data, size_t length) {
    constexpr size_t kWords = 4;
    if (data == nullptr || length < 4 * kWords) {
        QVOTraceMessage(
            kCategoryRouting,
            "Peripheral::SetRCControl - QTF_ROUTING_CLIENT_CONTROL_IND of %d bytes from PID:%d dropped",
            static_cast<int32_t>(length), m_Peripheral.GetPeripheralID());
        return;
    }
    FollowConfiguration();
    auto word = [data](size_t i) { return static_cast<int32_t>(platform::LoadU32(data + 4 * i)); };
    m_Service->SetRCControl(word(0), word(1), word(2), word(3));
    m_Peripheral.SetNotifyPreRoutedCalls(m_Service->m_NotifyPreRoutedCalls ? 1 : 0);
    m_Peripheral.SetNotifyDeviceTargetPreCall(m_Service->m_NotifyDeviceTargetPreCall ? 1 : 0);
}

void PeripheralRouting::RoutingClientMeters(const uint8_t* record, size_t length) {
    FollowConfiguration();
    m_Service->SendRCCallMeters(record != nullptr ? std::vector<uint8_t>(record, record + length)
                                                  : std::vector<uint8_t>());
}

void SendRouteEndRequest(Peripheral* via, int32_t peripheralID, int32_t routeRegisterReqID,
                         int32_t routingCrossRefID, int32_t errorValue) {
    static CSTAImage image{};
    BuildRouteEndImage(peripheralID, routeRegisterReqID, routingCrossRefID, errorValue, image);
    GlobalObject* flags = Flags();
    if (flags != nullptr && flags->GetDisplayRouteMsg() != 0)
        LNQTraceMessage("CSTA_ROUTE_END (PID=%d) -  routingCrossRefID=%d errorValue(%d)=%s", peripheralID,
                        routingCrossRefID, errorValue, CSTAErrorName(errorValue));
    if (via == nullptr) {
        QVOTraceMessage(kCategoryRouting,
                        "CSTA_ROUTE_END (PID=%d) - no QTF to send it to, routingCrossRefID=%d", peripheralID,
                        routingCrossRefID);
        return;
    }
    via->SendCSTAToQTF(image, image.Area2());
}

void PeripheralRouting::SendRouteEnd(int32_t routeRegisterReqID, int32_t crossReferenceID, int32_t error) {
    SendRouteEndRequest(&m_Peripheral, m_Peripheral.GetPeripheralID(), routeRegisterReqID, crossReferenceID,
                        error);
}

Call* PeripheralRouting::RouteRequest(const CSTAImage& image, const uint8_t* area2,
                                      const RouteRequestPrivateFields* fields) {
    RouteRequestEvent event = ReadRouteRequestEvent(image);
    m_CurrentRouteRegisterReqID = event.routeRegisterReqID;
    FollowConfiguration();
    // A dialed number that a CTI application took control of (seized) has its requests offered to the
    // application; on a simplified KQ that holds even while the router does not serve the routing client.
    const DialedNumber* number = m_Peripheral.GetTables().FindDialedNumber(event.currentRoute);
    const bool seized = number != nullptr && number->GetSeized() != 0;
    const bool postRoute = seized && number->GetPermitApplicationRouting() != 0;
    const int32_t kqType = GetGlobalInformation()->GetClientType();
    const bool simplifiedKQ = kqType == 51 || kqType == 52;
    GlobalObject* flags = Flags();
    const bool traceSimplified = simplifiedKQ && flags != nullptr && flags->GetTraceSimplified() != 0;
    if (!m_Service->IsRCServiceActive()) {
        if (!(seized && simplifiedKQ)) {
            SendRouteEnd(event.routeRegisterReqID, event.routingCrossRefID, kErrorRCNotActive);
            return nullptr;
        }
        if (traceSimplified)
            LNQTraceMessage(
                "CSTARouteRequestEvent - !WARNING! - Routing Client Service not ACTIVE on peripheral "
                "(PID:%d).\n",
                m_Peripheral.GetPeripheralID());
    }
    // Only IP and VRU peripherals route their calls through the node (a flavour's reader chose its own).
    if (fields == nullptr && !IsIPType(m_Peripheral.GetClientType()) && m_Peripheral.GetClientType() != 13) {
        QVOTraceMessage(2, "CSTARouteRequestEvent - Request from non-supported ClientType %d (PID=%d).",
                        m_Peripheral.GetClientType(), m_Peripheral.GetPeripheralID());
        return nullptr;
    }
    if (fields == nullptr) TraceRouteRequestData(area2);
    if (IsVRUType(m_Peripheral.GetClientType()) && event.currentRoute == "0") {
        // A VRU's request for "0" belongs only to the inter-peripheral port maps, which answer nothing while
        // there are none.
        ProcessVRURouteRequest(m_Peripheral, image, area2, static_cast<int32_t>(CSTAPeripheralID(image)));
        return nullptr;
    }
    RouteRequestInput input;
    NewCallRequest& request = input.request;
    request.crossReferenceID = event.routingCrossRefID;
    request.callID = event.routedCallID;
    request.tvlFlavour = GetQtfLinkEnvironment().Settings().TVLFlavour;
    request.calledParty = event.currentRoute;
    request.priority = event.priority;
    request.routeRequestValue = event.value;
    request.routeRequestText = event.text;
    int32_t requestType = -1;
    bool privateData = false;
    CSTAConnectionRecord coc;
    MakeConnectionIDRecord(&coc, -1, "");
    if (fields != nullptr && !fields->readGeneric) {
        if (fields->present) {
            privateData = true;
            requestType = fields->requestType;
            input.requestedOperation = RouteOperationFromRequestType(requestType);
            MakeConnectionIDRecord(&coc, fields->cocCallID, fields->cocDeviceID.c_str());
            coc.deviceIDType = fields->cocDeviceIDType;
            request.deviceNumber = fields->deviceNumber;
            request.deviceType = fields->deviceType;
            request.dnis = fields->dnis;
            request.preferredAgent = fields->preferredAgent;
            request.pv = fields->variables;
            request.ecc = fields->ecc;
        }
    } else if (area2 != nullptr) {
        CSTARouteRequest_PD data(area2);
        if (data.IsValid()) {
            privateData = true;
            requestType = static_cast<int32_t>(data.GetInt(CSTARouteRequest_PD::kRTReqType));
            input.requestedOperation = RouteOperationFromRequestType(requestType);
            coc = CSTAConsultOriginalConnection(data, CSTARouteRequest_PD::kCOC);
            request.deviceNumber = static_cast<int32_t>(data.GetInt(CSTARouteRequest_PD::kRTDev));
            request.deviceType = static_cast<int32_t>(data.GetInt(CSTARouteRequest_PD::kRTDevType));
            request.dnis = data.GetText(CSTARouteRequest_PD::kDNIS);
            request.preferredAgent = static_cast<int32_t>(data.GetInt(CSTARouteRequest_PD::kPrefAGSTID));
            for (size_t i = 0; i < request.pv.size(); ++i)
                request.pv[i] = data.GetCallVariable(static_cast<int>(i));
            if (data.GetECCSize() > 0) request.ecc.assign(data.GetECC(), data.GetECC() + data.GetECCSize());
        }
    }
    // The routed call: found or made for the routed connection, with its ANI and DNIS filled.
    Call* call = nullptr;
    bool created = false;
    const RouteRequestRouteData routeData{request.deviceNumber, request.deviceType, request.dnis};
    if (event.routedCallID != -1 && !(fields != nullptr && fields->skipCallStep)) {
        call = GetRoutedCall(m_Peripheral, event, requestType, request.dnis, simplifiedKQ, &created);
        if (call == nullptr) return nullptr;
        // A call without a route counts in the route of its peripheral target; a VRU's call also takes the
        // trunk group, DNIS and network target of the route data.
        const bool routeless = call->GetRoute() == nullptr;
        const PeripheralTarget* target =
            FindRouteRequestPeripheralTarget(m_Peripheral, routeData, event.currentRoute, nullptr);
        AssignRouteRequestTarget(*call, target);
        const int32_t clientType = m_Peripheral.GetClientType();
        if (routeless && (clientType == 13 || clientType == 15))
            CSTAAssignTrunkGroupInfoToCall(call, &m_Peripheral, target, routeData.deviceNumber,
                                           routeData.deviceType);
        // A consultation call is linked to its original call; it dialed the current route.
        if (CSTAUpdateConsultativeCallsContext(m_Peripheral, call, coc, kCSTARouteRequestType, 0) != 0)
            call->SetDigitsDialed(event.currentRoute.c_str(), 0);
        if (input.requestedOperation != 3) call->SetACDDevice(event.currentRoute.c_str());
    }
    {
        QVOCtrlBlock* block = Block();
        input.requestedOperation = SelectRouteOperation(
            call, input.requestedOperation, block != nullptr ? block->GetNumCTIServers() : 0,
            flags != nullptr ? GlobalInformation::ToMilliseconds(flags->GetCurrentTime()) : 0,
            event.routingCrossRefID, event.currentRoute.c_str());
    }
    if (call != nullptr && privateData) TakeRouteRequestCallData(m_Peripheral, *call, request);
    event.callingDevice = RouteRequestCallingDevice(m_Peripheral, call, event.callingDevice);
    request.callingParty = event.callingDevice;
    if (call != nullptr) {
        const RouterCallKey key = call->GetRouterCallKey();
        input.validRouterCallKey = key.dateOfCall > 0 && key.callID > 0;
        if (input.validRouterCallKey) {
            request.rtrDate = key.dateOfCall;
            request.rtrCID = key.callID;
        }
        // A call still ringing at its agent is requeried for the ring that nobody answered.
        input.alerting = call->GetState() == CS_ALERTING;
        TakeRouteRequestSetUpData(*call, request);
        TakeRouteRequestNetworkData(*call, m_Link->PhysicalControllerID(),
                                    m_Service->m_RCServiceRoutingClientID, event.routingCrossRefID, request);
    }
    if (postRoute) {
        PostRoute(image, event, call, input.requestedOperation, area2, traceSimplified);
    } else if (!m_Service->IsRCServiceActive()) {
        // A seized number that applications may not route, with the router not serving: ended as any
        // request without routing-client service rather than left unanswered.
        SendRouteEnd(event.routeRegisterReqID, event.routingCrossRefID, kErrorRCNotActive);
    } else if (!AnswerTranslationRoute(event, call, routeData, input)) {
        // The sequence number is taken only for a request that goes to the router: a requery advances the
        // router call key's number.
        if (call != nullptr && input.validRouterCallKey)
            request.sequenceNumber = RouteRequestSequenceNumber(*call, m_Peripheral.GetClientType());
        input.routedDeviceID = event.routedDeviceID;
        input.routedDeviceIDType = event.routedDeviceIDType;
        // The caller-entered digits: the user-entered code of the request's switch items, when it is one.
        request.ced = ReadRouteRequestUserData(image, event);
        m_CurrentRouteRequest = &image;
        m_CurrentCall = call;
        const bool registered = m_Requests->RequestRoutingServices(input);
        m_CurrentRouteRequest = nullptr;
        m_CurrentCall = nullptr;
        if (registered && call != nullptr && !request.ced.empty())
            call->SetCallerEnteredDigits(request.ced.c_str());
        // The request went as a blind transfer: requested so, or requested as a new call of a call that
        // already holds a router call key.
        const uint16_t requested = input.requestedOperation;
        if (registered && call != nullptr &&
            (requested == kOpBlindTransfer || (requested == kOpClassic && input.validRouterCallKey)))
            MarkBlindConsultation(*call);
        // The TDM flavour types a call routed with operation 3 as such, whatever type it had (its setter
        // keeps no type back).
        if (registered && call != nullptr && input.requestedOperation == kOpFromRequestType &&
            !request.tvlFlavour)
            call->SetPeripheralCallType(kPeripheralCallTypeOperation3);
    }
    // The CTI clients hear of the routed call: made here, or its data updated.
    QVOCtrlBlock* block = Block();
    if (call != nullptr && block != nullptr && block->GetNumCTIServers() > 0) {
        if (created)
            GetCallCtiNotices().SendCallCreated(*call, 0);
        else
            GetCallCtiNotices().SendCallDataUpdate(*call, 0, 0);
    }
    return call;
}

bool PeripheralRouting::AnswerTranslationRoute(const RouteRequestEvent& event, Call* call,
                                               const RouteRequestRouteData& routeData,
                                               RouteRequestInput& input) {
    const PeripheralTarget* target =
        FindRouteRequestPeripheralTarget(m_Peripheral, routeData, event.currentRoute, nullptr);
    if (!IsTranslationRouteTarget(target)) return false;
    // The QTF may keep its configured dialed numbers out of translation routing.
    const QTFCtrlBlock* qtf = CSTAGetQTFCtrlBlock(&m_Peripheral);
    if (qtf != nullptr && qtf->GetDontTranslationRouteConfiguredDNs() != 0 &&
        m_Peripheral.GetTables().FindDialedNumber(event.currentRoute) != nullptr) {
        GlobalObject* flags = Flags();
        if (flags != nullptr && flags->GetDisplayRouteMsg() != 0)
            LNQTraceMessage(
                "CSTA_ROUTE_REQ_EVENT:: Configured DialedNumber %s found for Translation Route for call "
                "(CallID=%d DeviceID=%s DevType=%s) PeripheralTargetID=%d",
                event.currentRoute.c_str(), event.routedCallID, event.routedDeviceID.c_str(),
                event.routedDeviceIDType == 1 ? "DYNAMIC" : "STATIC", target->GetPeripheralTargetID());
        return false;
    }
    TranslationRouteOutcome outcome =
        ProcessTranslationRouteRequest(m_Peripheral, event, call, target->GetPeripheralTargetID(), routeData);
    if (outcome.kind != TranslationRouteOutcome::kReroute) return true;
    // The label goes to the router as a new request with the router's data.
    input.requestedOperation = 0;
    input.request.calledParty = outcome.label;
    input.request.pv = outcome.variables;
    input.request.ecc = outcome.ecc;
    input.request.preferredAgent = -1;
    return false;
}

void PeripheralRouting::PostRoute(const CSTAImage& image, const RouteRequestEvent& event, Call* call,
                                  uint16_t operation, const uint8_t* area2, bool traceSimplified) {
    ApplicationRouteRequest request;
    request.call = call;
    request.controlledDN = event.currentRoute;
    request.crossReferenceID = event.routingCrossRefID;
    request.operation = static_cast<int16_t>(operation);
    request.userData = ReadRouteRequestUserData(image, event);
    if (area2 != nullptr) {
        CSTARouteRequest_PD data(area2);
        if (data.IsValid()) {
            request.cocCallID = data.GetCallID(CSTARouteRequest_PD::kCOC);
            request.cocDeviceID = data.GetDeviceID(CSTARouteRequest_PD::kCOC);
            request.cocDeviceIDType = static_cast<int16_t>(data.GetDeviceIDType(CSTARouteRequest_PD::kCOC));
        }
    }
    if (GetApplicationRoutes().SendRouteRequest(m_Peripheral, request) == 1) return;
    if (traceSimplified)
        LNQTraceMessage(
            "CSTARouteRequestEvent - !WARNING! - Post-Route of WLKCall:%d(0x%0x) on the "
            "ControlledDN:%s FAILED, XrefID:%d.\n",
            request.call != nullptr ? request.call->GetCallID() : -1,
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(request.call)), request.controlledDN.c_str(),
            request.crossReferenceID);
    SendRouteEnd(event.routeRegisterReqID, event.routingCrossRefID, kErrorRCNotActive);
}

void PeripheralRouting::RouteEnd(const CSTAImage& image) {
    const RouteEndEvent event = ReadRouteEndEvent(image);
    GlobalObject* flags = Flags();
    const bool trace = flags != nullptr && flags->GetDisplayRouteMsg() != 0;
    if (trace) CSTADisplayCallEventReports(image, kCSTARouteEndEventType);
    RoutedCallObj* pending = m_Client.FindRoutedCall(event.routingCrossRefID);
    if (pending == nullptr) {
        if (trace)
            LNQTraceMessage("CSTA_ROUTE_END_EVENT:: !WARNING! Failed to find routeCallObj with XrefID=%d",
                            event.routingCrossRefID);
        return;
    }
    if (pending->GetCTICrossReferenceID() != -1)
        GetApplicationRoutes().SendRouteEnd(m_Peripheral, event.routingCrossRefID,
                                            static_cast<int16_t>(event.errorValue));
    // The caller abandoned while the route was pending: the router ends its dialogue too (TVL flavour).
    if (event.errorValue == kErrorCallAbandonedWhileRoutePending &&
        GetQtfLinkEnvironment().Settings().TVLFlavour)
        SendVXRTDialogFailToRouter(m_Service->m_RCServiceRoutingClientID, m_Link->PhysicalControllerID(),
                                   event.routingCrossRefID, 0, kReasonCallAbandoned);
    // A blind consult whose network transfer has not completed yet keeps its routed call: the network
    // transfer still needs it.
    if (auto* call = dynamic_cast<Call*>(m_Peripheral.Calls().FindCall(pending->GetCallID()));
        call != nullptr && KeepsRoutedCallForNetworkTransfer(*call)) {
        if (trace)
            LNQTraceMessage(
                "CSTARouteEndEvent - !INFORM! Delaying removal of routedCallObj, XrefID=%d CallID=%d",
                event.routingCrossRefID, pending->GetCallID());
        return;
    }
    // A route ended while its translation route was held gives the translation route back (removal 24).
    const int32_t removalType =
        event.errorValue != 0 && ReleaseTranslationRouteOfRoutedCall(m_Peripheral, pending) != 0
            ? kRemovalAll
            : event.errorValue;
    if (trace)
        LNQTraceMessage("CSTA_ROUTE_END_EVENT:: XrefID=%d ErrorValue=%d RemovalType=%d CallID=%d",
                        event.routingCrossRefID, event.errorValue, removalType, pending->GetCallID());
    m_Client.RemoveRoutedCall(pending, removalType);
}

void PeripheralRouting::RouterMessage(vxrt::VXRTBaseMSG& msg) {
    FollowConfiguration();
    m_Client.UpdateVXRTMeters(msg);
    RouterDispatch dispatch{msg, &m_Peripheral, &m_Peripheral, DialogIDOf(msg)};
    DispatchRouterMessage(dispatch);
}
