/*
 * Plugs the TDM-specific steps into the common VXRT dispatch through a form object and a small
 * table of router message rows. A router message whose type is in the table runs the row's
 * handler; the form's other overrides are hooks around new calls, router answers and forwarded
 * connects. Acceptance while a QTF is down rests on one shared test, used by both the form and the
 * queued-task handler. InstallTdmVxrtDialogue registers the form and the shutdown notice, and has
 * to run before either is used.
 */
#include "flavour/tdm/vxrt/tdm_vxrt_dialogue.h"

#include <algorithm>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "flavour/tdm/controller/tdm_maintenance_mode_form.h"
#include "flavour/tdm/vxrt/tdm_queued_tasks.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/central/vxrt/vxrt_control.h"
#include "messages/central/vxrt/vxrt_outcome.h"
#include "messages/central/vxrt/vxrt_routing.h"
#include "model/call/call.h"
#include "model/peripheral/calls/call_list_services.h"
#include "model/peripheral/peripheral.h"
#include "routing/peripheral_routing.h"
#include "routing/router_connects.h"
#include "routing/router_dispatch.h"

namespace tdm_vxrt {

namespace {

constexpr uint32_t kCategoryInvalidType = 0x40;

// Taken or refused, the answer ends the pending request of its InvokeId. The drop comes last
// because the record made during processing reports that request's agent.
void GetQueuedTaskResp(RouterDispatch& d) {
    Peripheral& peripheral = *d.peripheral;
    auto& msg = static_cast<vxrt::VXRTMSGGetQueuedTaskResp&>(d.msg);
    Call* call = nullptr;
    if (peripheral.IsQTFActive() || GracefulAcceptance(d)) {
        if (QTFServesRoutingClient(peripheral)) ForwardToQTF(peripheral, msg);
        ProcessGetQueuedTaskResp(peripheral, msg, &call);
    } else {
        LNQEventI1(kEventRouterMessageRefused, 0, 0, msg.GetRoutingClientID());
        // Processing was skipped, so the call is looked up here; without it the drop would get a
        // null call and the refused request would stay pending.
        call = CallOfDialogue(peripheral, msg.GetDialogID());
    }
    // The answered request leaves the call the answer's dialogue named.
    DropPendingGetQueuedTaskRequest(call, msg.GetInt(vxrt::get_queued_task_resp::InvokeId));
}

void GracefulShutdownResponse(RouterDispatch&) {
    LNQTraceMessage("ProcessVXRTMsgs - Received KQ Graceful shutdown response from Router");
    TdmRouterGracefulShutdownAnswered();
}

using R = RouterRefusal;
// The first refusal applies when no peripheral was found, the second when its QTF is out of
// service. The queued-task handler dereferences the peripheral, so a missing one only leaves a
// trace, while the shutdown answer needs none and reaches its handler in both cases.
constexpr RouterMessageRow kTdmRows[] = {
    {vxrt::GET_QUEUED_TASK_RESP, R::kTrace, R::kHandler, GetQueuedTaskResp,
     "GET_QUEUED_TASK_RESP: Peripheral Not found!"},
    {vxrt::KQ_GRACEFUL_SHUTDOWN_RESPONSE, R::kHandler, R::kHandler, GracefulShutdownResponse, nullptr},
};

bool TakenGracefully(int32_t type) {
    switch (type) {
        case vxrt::CONNECT:
        case vxrt::RUN_SCRIPT:
        case vxrt::DIALOG_FAIL:
        case vxrt::RELEASE_IND:
        case vxrt::TERMINATE_DIALOG_RESP:
        case vxrt::GET_QUEUED_TASK_RESP:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool GracefulAcceptance(const RouterDispatch& dispatch) {
    const GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    // Any nonzero maintenance state counts. The routing check must precede the dereference below.
    if (global == nullptr || global->GetMaintenanceModeState() == 0 || dispatch.routing == nullptr)
        return false;
    return GetCallListServices().RoutingClientSupportsGracefulShutdown(*dispatch.routing);
}

bool TdmVXRTDialogueForm::TakesQTFMessageType(int32_t type) {
    return type == vxrt::GET_QUEUED_TASK_REQ;
}

int32_t TdmVXRTDialogueForm::QTFMessage(Peripheral& peripheral, vxrt::VXRTBaseMSG& msg) {
    if (msg.GetType() == vxrt::GET_QUEUED_TASK_REQ) return ProcessQTFGetQueuedTaskReq(peripheral, msg);
    QVOTraceMessage(kCategoryInvalidType, "ProcessVXRTQTFMessage: Invalid message type = %d", msg.GetType());
    return 0;
}

// False stops the NEW_CALL before the router. The mark stays set, so a repeated NEW_CALL is
// stopped too until a router answer clears it.
bool TdmVXRTDialogueForm::NewCallGoesOn(Peripheral& peripheral, Call& call, const vxrt::VXRTMSGNewCall& msg) {
    if (!call.IsMarkedForGracefulShutdown()) return true;
    LNQTraceMessage("ProcessNewCall - PID=%d RCID=%d DID=%d, call looks requed after graceful shutdown",
                    peripheral.GetPeripheralID(), peripheral.GetRCServiceRoutingClientID(),
                    msg.GetDialogID());
    return false;
}

const RouterMessageRow* TdmVXRTDialogueForm::RouterRow(int32_t type) {
    const auto* row = std::find_if(std::begin(kTdmRows), std::end(kTdmRows),
                                   [type](const RouterMessageRow& r) { return r.type == type; });
    return row != std::end(kTdmRows) ? row : nullptr;
}

bool TdmVXRTDialogueForm::TakenWithoutActiveQTF(const RouterDispatch& dispatch) {
    return TakenGracefully(dispatch.msg.GetType()) && GracefulAcceptance(dispatch);
}

void TdmVXRTDialogueForm::RouterAnsweredCall(Call& call) {
    call.ClearMarkedForGracefulShutdown();
}

// Null variables or empty ECC data skip their step, so neither overwrites what the parties already
// hold.
void TdmVXRTDialogueForm::RouterCallDataTaken(Call& call, const char (*variables)[10][41], int32_t source,
                                              const std::vector<uint8_t>& ecc, int32_t payloadID) {
    if (variables != nullptr) call.SetPeripheralVariablesForConferenceCall(variables, source);
    if (!ecc.empty())
        call.MergeECCDataForConferenceCall(static_cast<int32_t>(ecc.size()), ecc.data(), payloadID);
}

void TdmVXRTDialogueForm::ConnectForwardedToQTF(RouterDispatch& dispatch) {
    constexpr int32_t kClientTypeMR = 47;
    const int32_t kqType = GetGlobalInformation()->GetClientType();
    if (kqType == 51 || kqType == 52 || dispatch.peripheral == nullptr) return;
    Peripheral& peripheral = *dispatch.peripheral;
    if (peripheral.GetClientType() != kClientTypeMR) return;
    // Only bit 0 counts: service types 1 and 3 report, 2 does not.
    if ((dispatch.msg.GetInt(vxrt::connect::SvcType) & 1) == 0) return;
    SendConnectedCallEventReport(peripheral, dispatch.receivedDID);
}

void TdmVXRTDialogueForm::VRUConnectForwardedToQTF(RouterDispatch& dispatch) {
    if (dispatch.peripheral == nullptr) return;
    const auto& connect = static_cast<const vxrt::VXRTBaseDialogMSG&>(dispatch.msg);
    if (Call* call = CallOfDialogue(*dispatch.peripheral, connect.GetDialogID()))
        call->SetSCTCallGUID(dispatch.msg.GetText(vxrt::vru_connect::CallGUID).c_str());
}

bool TdmKQGracefulShutdownNotice::SendKQGracefulShutdownInd(const std::vector<int32_t>& peripheralIDs) {
    namespace gs = vxrt::kq_graceful_shutdown;
    vxrt::VXRTMSGKQGracefulShutdownInd notice;
    notice.SetRoutingClientAndPeripheralID(0, NodePhysicalControllerID());
    // The minimum is taken before narrowing to 32 bits. With a capacity of 32, 40 ids give a count
    // of 32 and the last 8 are only traced.
    const auto count = static_cast<int32_t>(std::min<size_t>(peripheralIDs.size(), gs::kCapacity));
    if (static_cast<size_t>(count) < peripheralIDs.size())
        LNQTraceMessage("SendKQGracefulShutdownInd - %d peripherals, only the first %d are announced",
                        static_cast<int32_t>(peripheralIDs.size()), count);
    notice.SetNumPeripherals(count);
    for (int32_t i = 0; i < count; ++i) notice.SetPeripheral(i, peripheralIDs[static_cast<size_t>(i)]);
    SendVXRTMessageToRouter(notice);
    // True is returned even when the list was cut short.
    return true;
}

void InstallTdmVxrtDialogue() {
    // Static objects, because the setters receive bare pointers that must outlive this function; a
    // second call registers the same two objects.
    static TdmVXRTDialogueForm form;
    static TdmKQGracefulShutdownNotice notice;
    SetVXRTDialogueForm(&form);
    SetTdmGracefulShutdownNotice(&notice);
}

}  // namespace tdm_vxrt
