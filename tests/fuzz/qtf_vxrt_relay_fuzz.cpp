// Fuzz target for the VXRT messages that a QTF relays (QTF message type 24): byte 0 bit 0 picks the KQ's
// client type (51 or 3); the rest is the body after the peripheral id (the message in its internal form)
// of an IVR peripheral's QTF. A message whose lengths do not hold is dropped; one that does goes
// to the router (here: nowhere) as the peripheral's. The reader is run on a copy of exactly those bytes so
// that reading past them is seen by the sanitizer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/lnq/lnq_dispatch.h"
#include "foundation/object/timer_master.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_model.h"
#include "model/peripheral/qtf_link/peripheral_config_services.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "routing/ivr_link/qtf_vxrt_relay.h"
#include "routing/peripheral_routing.h"

namespace {

struct SilentOutputs : LnqOutputs {
    void DisplayEvent(const uint8_t*, int, int) override {}
    void ReportEvent(const uint8_t*) override {}
};

struct FixedEnvironment : QtfLinkEnvironment {
    int32_t kqClientType = 3;
    uint64_t Now() override { return 133000000000000000ull; }
    QtfLinkSettings Settings() override {
        QtfLinkSettings settings;
        settings.KQClientType = kqClientType;
        return settings;
    }
};

struct DroppingSink : QtfMessageSink {
    void SendToQTF(PeripheralBase&, uint8_t, const uint8_t*, size_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SilentOutputs outputs;
    static DroppingSink sink;
    static FixedEnvironment environment;
    static bool initialised = (
        LNQSetOutputs(&outputs), InitTimers(0, 0, 133000000000000000ull, 133000000000000000ull),
        SetQtfLinkEnvironment(&environment), InstallPeripheralModel(), Peripheral::SetQtfSink(&sink),
        QtfTraceSink() = [](uint32_t, const std::string&) {},
        SetVXRTRouterSink([](int32_t, const std::vector<uint8_t>&) {}), true);
    (void)initialised;
    static Peripheral* ivr = new Peripheral(5001, "SIMPLIFIED_WBXR_VRU", 13);
    if (size < 1) return 0;
    environment.kqClientType = (data[0] & 1) != 0 ? 51 : 3;
    const std::vector<uint8_t> body(data + 1, data + size);  // exactly the input: overreads are caught
    ProcessVXRTQTFMessage(*ivr, body.data(), body.size());
    return 0;
}
