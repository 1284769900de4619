#include "events/call_periphery/call_periphery_install.h"

#include "events/call_periphery/csta_device_events.h"
#include "events/call_periphery/dummy_transferred.h"
#include "events/call_road/csta_call_cleared.h"

namespace {

class MadeUpTransfers : public DummyTransferredEvents {
  public:
    void SendDummyTransferredEvent(Peripheral& peripheral, Call& consult) override {
        ::SendDummyTransferredEvent(peripheral, &consult);
    }
};

}  // namespace

void InstallCallPeripheryEvents(bool tvlForm) {
    InstallCallDeviceEvents(tvlForm);
    // Only the TVL form answers a waiting transfer request with a made-up confirmation.
    SetDummyTransferConfirmsInvocations(tvlForm);
    static MadeUpTransfers transfers;
    SetDummyTransferredEvents(&transfers);
}
