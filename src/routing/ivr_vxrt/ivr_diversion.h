// The handlers of the VXRT messages an IVR peripheral's QTF sends towards the router. On a KQ whose call
// managers are linked with IVRs (client type 51 or 52), matched by VRU components, a dialogue message of
// the IVR is diverted: its routing client id becomes that of the peripheral whose routing client serves
// the caller (the IVR call's routing-client peripheral, else the IVR's first call manager; the ZRD
// peripheral, client type 52, keeps its own) and its peripheral id the node's physical controller id. With
// call-matrix matching (0x2222) and on other KQs the messages stay as they are.
//
// Each handler returns 1 when the message is to go to the router, 0 when not. A dialogue with no target
// peripheral at all goes on undiverted, traced. Main thread only.
#pragma once

#include <cstdint>

#include "routing/ivr_link/dialogue_relay.h"

class Peripheral;
namespace vxrt {
class VXRTBaseMSG;
class VXRTMSGNewCall;
class VXRTMSGRequestInstr;
class VXRTMSGCallEventReport;
}  // namespace vxrt

// DIALOG_FAIL reason codes the IVR's QTF is answered with here.
inline constexpr int32_t kReasonNoRoutingClient = 7;
inline constexpr int32_t kReasonRCServiceInactive = 8;

// A one-event DIALOG_FAIL {did, relSeqNo, reason} with the given ids, to the peripheral's QTF.
void SendQTFDialogFail(Peripheral& peripheral, int32_t rcid, int32_t pid, int32_t did, int32_t relSeqNo,
                       int32_t reason);

// NEW_CALL: the call of the dialogue takes the call-manager data of the message; the congestion check may
// answer it here (0); otherwise it is diverted. A dialogue without an IVR call is refused with a
// DIALOG_FAIL (reason 7) to the QTF, traced, and not sent.
int32_t ProcessNewCall(IVRLinkContext& context, Peripheral& peripheral, vxrt::VXRTMSGNewCall& msg);
// REQUEST_INSTRUCTION: a called number that is the DNIS of an agent device target with a pending pre-routed
// call is answered here with a CONNECT (send flag set to 0); otherwise the call of the dialogue takes the
// message's call-manager data and the message is diverted. 0 when the dialogue has no active call (the
// dispatcher then passes the message on unchanged).
int32_t ProcessRequestInstr(IVRLinkContext& context, Peripheral& peripheral, vxrt::VXRTMSGRequestInstr& msg,
                            int32_t& sendFlag);
// CALL_EVENT_REPORT, before sending (dialogID -1: the message is diverted) and after sending (the message's
// dialogue id as received: the call-manager call takes the IVR call's context at the end of the dialogue).
int32_t ProcessCallEventReport(IVRLinkContext& context, Peripheral& peripheral,
                               vxrt::VXRTMSGCallEventReport& msg, int32_t dialogID);

int32_t ProcessReRouteRequest(IVRLinkContext& context, Peripheral& peripheral, vxrt::VXRTBaseMSG& msg);
int32_t ProcessScriptResponse(IVRLinkContext& context, Peripheral& peripheral, vxrt::VXRTBaseMSG& msg);
int32_t ProcessTerminateDialogRequest(IVRLinkContext& context, Peripheral& peripheral,
                                      vxrt::VXRTBaseMSG& msg);
int32_t ProcessMicroappResult(IVRLinkContext& context, Peripheral& peripheral, vxrt::VXRTBaseMSG& msg);
int32_t ProcessDialogErrorConf(IVRLinkContext& context, Peripheral& peripheral, vxrt::VXRTBaseMSG& msg);
// The IVR side's DIALOG_FAIL (its dialogue id is that of failure event 0).
int32_t ProcessDialogFail(IVRLinkContext& context, Peripheral& peripheral, vxrt::VXRTBaseMSG& msg);

// The cause of the simulated call cleared event of a call-manager call that waited for its IVR dialogue to
// end, from its event cause or its ring-no-answer reason code (-1: none of the table's).
int32_t CallClearedCauseOfWLKCall(int32_t eventCause, int32_t rnaReasonCode, bool ivrCallConnected);
