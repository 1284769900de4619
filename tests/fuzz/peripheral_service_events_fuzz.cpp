// Fuzz target for a peripheral's readers of the QTF's service events: byte 0 picks the reader (mod 3:
// the reporting configuration body of QTF message type 22, the peripheral record of type 5, or a
// CSTA_OUT_OF_SERVICE / CSTA_BACK_IN_SERVICE image whose bytes from image offset 8 are the rest of the
// input), byte 1 bit 0 the KQ's client type (51 or 3) and bit 1 the peripheral's (13 or 30); the rest is
// the body. The reader is run on a copy of exactly those bytes so that reading past them is seen by the
// sanitizer; nothing may crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/lnq/lnq_dispatch.h"
#include "foundation/object/timer_master.h"
#include "messages/peripheral/csta/csta_image.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_model.h"
#include "model/peripheral/qtf_link/peripheral_config_services.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"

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
        settings.TraceSimplified = true;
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
        QtfTraceSink() = [](uint32_t, const std::string&) {}, true);
    (void)initialised;
    if (size < 2) return 0;
    environment.kqClientType = (data[1] & 1) != 0 ? 51 : 3;
    auto* peripheral = new Peripheral(5000, "PR", (data[1] & 2) != 0 ? 13 : 30);
    peripheral->Register();
    const std::vector<uint8_t> body(data + 2, data + size);
    switch (data[0] % 3) {
        case 0:
            peripheral->ProcessQTFReportingConfigInd(body.data(), body.size(), true);
            break;
        case 1:
            peripheral->UpdatePeripheralPerform(body.data(), body.size());
            break;
        default: {
            auto image = std::make_unique<CSTAImage>();
            std::memset(image->bytes, 0, sizeof image->bytes);
            image->SetHeader(5000, 4, (data[1] & 4) != 0 ? 96 : 97);
            const size_t take = body.size() < kCSTARecordFixedMax ? body.size() : kCSTARecordFixedMax;
            if (take > 0) std::memcpy(image->bytes + kCSTAImageInvokeID, body.data(), take);
            if ((data[1] & 4) != 0) {
                peripheral->SetDeviceBackInService(*image);
            } else {
                peripheral->SetDeviceOutOfService(*image);
            }
            break;
        }
    }
    peripheral->RemoveAllObjects();
    DestroyObject(peripheral);
    return 0;
}
