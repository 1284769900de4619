// The flavour's part in the VXRT dialogue handling: what a flavour adds to the common dispatch of the
// messages a QTF and the router send (message types of its own, messages taken from the router while a
// peripheral's QTF is out of service, the refusal of a new call and what the router's answers do to the
// call of their dialogue). The defaults are the common behaviour, qvo-tvl's; qvo-tdm installs its form
// (InstallTdmVxrtForms). Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "controller/seams/installed.h"

class Call;
class Peripheral;
struct RouterDispatch;
struct RouterMessageRow;
namespace vxrt {
class VXRTBaseMSG;
class VXRTMSGNewCall;
}  // namespace vxrt

class VXRTDialogueForm {
  public:
    virtual ~VXRTDialogueForm() = default;
    // A QTF message type the common dispatch does not serve: whether the form takes it.
    virtual bool TakesQTFMessageType(int32_t /*type*/) { return false; }
    // Handles a QTF message of such a type → 1 when a message went to the router, else 0.
    virtual int32_t QTFMessage(Peripheral& /*peripheral*/, vxrt::VXRTBaseMSG& /*msg*/) { return 0; }
    // A QTF's NEW_CALL for the dialogue of `call`, once the call took the message's data → false when the
    // new call goes no further (nothing reaches the router).
    virtual bool NewCallGoesOn(Peripheral& /*peripheral*/, Call& /*call*/,
                               const vxrt::VXRTMSGNewCall& /*msg*/) {
        return true;
    }
    // The row of a router message type the common table does not hold (none: an invalid type).
    virtual const RouterMessageRow* RouterRow(int32_t /*type*/) { return nullptr; }
    // A router message that the common dispatch refuses because its peripheral's QTF is not active →
    // true when it is taken all the same.
    virtual bool TakenWithoutActiveQTF(const RouterDispatch& /*dispatch*/) { return false; }
    // The router answered the dialogue of the call (CONNECT, RUN_SCRIPT, DIALOG_FAIL, RELEASE_IND).
    virtual void RouterAnsweredCall(Call& /*call*/) {}
    // The call took the call data of the router's CONNECT (its peripheral variables and, when the message
    // carried one, its expanded call context image with its payload id).
    virtual void RouterCallDataTaken(Call& /*call*/, const char (* /*variables*/)[10][41], int32_t /*source*/,
                                     const std::vector<uint8_t>& /*ecc*/, int32_t /*payloadID*/) {}
    // A router CONNECT or VRU_CONNECT of a dialogue the QTF runs goes on to the QTF: the form's steps before
    // it is forwarded.
    virtual void ConnectForwardedToQTF(RouterDispatch& /*dispatch*/) {}
    virtual void VRUConnectForwardedToQTF(RouterDispatch& /*dispatch*/) {}
    // Whether the dispatcher traces the CONNECT and VRU_CONNECT it forwards to the QTF and the call a CONNECT
    // names.
    virtual bool TracesForwardedConnects() { return true; }
    // Whether a CONNECT's pre-call invoke id goes to the call of its routed dialogue and into the CONNECT's
    // trace (qvo-tdm calls have no pre-call invoke id).
    virtual bool ConnectCarriesPreCallInvokeID() { return true; }
    // The handler name in the multiple-label warning of a VRU_CONNECT (the common form shares the CONNECT's).
    virtual const char* VRUConnectLabelWarningName() { return "ProcessConnect"; }
};
// qvo-tvl keeps the defaults (the common dispatch); qvo-tdm installs its form (InstallTdmVxrtForms).
QVO_SEAM(VXRTDialogueForm)
