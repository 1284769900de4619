// The LNQ library's view of the XRB client: installed when the client registers, so that event records
// carry the vtime, forwarded events travel as checkpoints and the exit path stops the client.
#include "foundation/lnq/xrb_client_stop.h"
#include "transport/xrb/xrb_client.h"

namespace {

class XrbLnqClient : public XrbClientForLnq {
  public:
    int32_t GetPeerState() override { return XRBGetPeerState(); }
    int IsSynchronized() override { return XRBIsSynchronized(); }
    uint8_t* AllocBuffer(uint32_t bodyLength) override { return XRBAllocBuffer(bodyLength); }
    int SendCheckpoint(uint8_t messageClass, uint8_t messageType, int priorityFlag, uint8_t* body,
                       uint32_t bodyLength) override {
        return XRBSendCheckpoint(messageClass, messageType, priorityFlag, body, bodyLength);
    }
    void FreeBuffer(uint8_t* body) override { XRBFreeBuffer(body); }
    int StopClient(int32_t stopType) override { return XRBStopClient(stopType); }
};

XrbLnqClient g_lnqClient;

}  // namespace

void XrbInstallLnqClient() {
    SetXrbClientForLnq(&g_lnqClient);
}
