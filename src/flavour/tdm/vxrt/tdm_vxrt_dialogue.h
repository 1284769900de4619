// The VXRT dialogue form of qvo-tdm (the provider of VXRTDialogueForm): on top of the common dispatch of
// QTF and router messages it serves the get-queued-task exchange (QTF type 55, router type 56), the
// router's answer to the graceful-shutdown notice (type 60), and the graceful-shutdown mark of calls: a new
// call for a marked call goes no further, the router's answers for a call clear its mark, and while the
// maintenance mode runs the router's CONNECT, RUN_SCRIPT, DIALOG_FAIL, RELEASE_IND, TERMINATE_DIALOG_RESP
// and GET_QUEUED_TASK_RESP are taken for a peripheral whose QTF is out of service when its routing client
// supports graceful shutdown. It also sends the controller's graceful-shutdown notice to the router
// (VXRT type 57, the provider of TdmGracefulShutdownNotice). Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "flavour/tdm/controller/tdm_graceful_shutdown_notice.h"
#include "routing/vxrt_dialogue_form.h"

namespace tdm_vxrt {

class TdmVXRTDialogueForm : public VXRTDialogueForm {
  public:
    bool TakesQTFMessageType(int32_t type) override;
    int32_t QTFMessage(Peripheral& peripheral, vxrt::VXRTBaseMSG& msg) override;
    bool NewCallGoesOn(Peripheral& peripheral, Call& call, const vxrt::VXRTMSGNewCall& msg) override;
    const RouterMessageRow* RouterRow(int32_t type) override;
    bool TakenWithoutActiveQTF(const RouterDispatch& dispatch) override;
    void RouterAnsweredCall(Call& call) override;
    // Every party of the call's conference takes the data the router sent for the call.
    void RouterCallDataTaken(Call& call, const char (*variables)[10][41], int32_t source,
                             const std::vector<uint8_t>& ecc, int32_t payloadID) override;
    // A media-routing peripheral (client type 47) tells the router that a CONNECT with service type bit 0
    // connected its dialogue before the QTF hears the CONNECT (unless the KQ is an IVR-linked node, whose
    // common step does it already).
    void ConnectForwardedToQTF(RouterDispatch& dispatch) override;
    // The call of the dialogue takes the VRU_CONNECT's call GUID before the QTF hears the answer.
    void VRUConnectForwardedToQTF(RouterDispatch& dispatch) override;
    bool TracesForwardedConnects() override { return false; }
    bool ConnectCarriesPreCallInvokeID() override { return false; }
    const char* VRUConnectLabelWarningName() override { return "ProcessVRUConnect"; }
};

// Whether a router message is taken although its peripheral's QTF is out of service: the maintenance mode
// runs and the routing client of the peripheral that the message's RCID names (before any diversion)
// supports graceful shutdown.
bool GracefulAcceptance(const RouterDispatch& dispatch);

class TdmKQGracefulShutdownNotice : public TdmGracefulShutdownNotice {
  public:
    // One KQ_GRACEFUL_SHUTDOWN listing the peripherals (at most 32; more are traced and left out).
    bool SendKQGracefulShutdownInd(const std::vector<int32_t>& peripheralIDs) override;
};

void InstallTdmVxrtDialogue();

}  // namespace tdm_vxrt
