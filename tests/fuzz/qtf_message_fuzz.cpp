// Fuzz target for the QTF message intake (class 10): the first byte is the QTF message type, the second
// picks the peripheral's link state (bits 0-1), the sending side (bit 2), the sender's handle (bit 3: a
// foreign one), playback (bit 4) and whether the body's first word is replaced by the configured
// peripheral's ID (bit 5), message capture (bit 6); the rest is the body as received. CSTA events go on to
// the CSTA event dispatcher, configuration messages to the CNFG relay.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "controller/peripheral_base/peripheral_base.h"
#include "foundation/object/timer_master.h"
#include "intake/central/cnfg_relay_intake.h"
#include "intake/input/qtf_message_intake.h"
#include "intake/node/vxrt_message_intake.h"
#include "intake/services/operations_intake.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "model/peripheral/table_config/qtf_table_data.h"
#include "platform/byte_order.h"

namespace {

constexpr int32_t kPeripheralID = 5001;

struct States : QtfLinkStates {
    int32_t state = QTF_NULL;
    int32_t GetState(PeripheralBase&) override { return state; }
    void SetState(PeripheralBase&, int32_t next) override { state = next; }
};

// What the handlers read of their bodies adds up here.
struct Sinks {
    volatile uint32_t sum = 0;
    void Add(const uint8_t* data, size_t length) {
        for (size_t i = 0; i < length; ++i) sum = sum + data[i];
    }
};

// Capture reads every byte of the body the header announces.
struct Capture : OperationsIntake {
    volatile uint32_t sum = 0;
    bool Capturing() override { return true; }
    void CaptureMessage(const XrbHeader& header, const uint8_t* body, bool essential) override {
        for (size_t i = 0; i < header.bodyLength; ++i) sum = sum + body[i];
        sum = sum + (essential ? 1u : 0u);
    }
};

struct Fixture {
    Fixture() {
        SetOperationsIntake(&capture);
        QtfTraceSink() = [](uint32_t, const std::string& text) {
            volatile size_t n = text.size();
            (void)n;
        };
        SetQtfLinkStates(&states);
        auto block = std::make_unique<QTFCtrlBlock>(1, 11, "qtf1");
        block->SetPeripheralIDValue(kPeripheralID);
        blocks.Add(std::move(block));
        blocks.Allocate(kPeripheralID);
        peripheral.SetQTFCtrlBlock(blocks.At(0));
        blocks.At(0)->SetActiveSide(kQtfSideA);
        intake.SetEventHook([](uint32_t, const std::string&) {});
        // The trunk group (3) and trunk (21) data and the routing client control (20) go to their readers as
        // the program registers them; other table updates take records of 16 bytes, and a type the whole
        // body.
        intake.RegisterType(3, {qtf_table_data::kTrunkGroupRecordSize,
                                [](PeripheralBase& base, const uint8_t* data, size_t, int32_t count) {
                                    if (auto* p = dynamic_cast<Peripheral*>(&base))
                                        qtf_table_data::UpdateTrunkGroupTable(*p, data, count);
                                }});
        intake.RegisterType(21, {qtf_table_data::kTrunkRecordSize,
                                 [](PeripheralBase& base, const uint8_t* data, size_t, int32_t count) {
                                     if (auto* p = dynamic_cast<Peripheral*>(&base))
                                         qtf_table_data::UpdateTrunkTable(*p, data, count);
                                 }});
        RegisterRoutingClientControl(intake);
        for (uint8_t type : {1, 2, 4, 6, 23, 31}) {
            intake.RegisterType(
                type, {16, [this](PeripheralBase&, const uint8_t* data, size_t length, int32_t count) {
                           const size_t used = static_cast<size_t>(count) * 16;
                           if (used > length) __builtin_trap();
                           sinks.Add(data, used);
                       }});
        }
        intake.RegisterType(5, {0, [this](PeripheralBase&, const uint8_t* data, size_t length, int32_t) {
                                    sinks.Add(data, length);
                                }});
    }
    States states;
    Sinks sinks;
    Capture capture;
    QTFCtrlBlocks blocks;
    // The peripheral reads its clock and settings from this environment; its timers need the timer service.
    struct FixedEnvironment : QtfLinkEnvironment {
        uint64_t Now() override { return 133000000000000000ull; }
        QtfLinkSettings Settings() override { return {}; }
    } environment;
    bool ready =
        (SetQtfLinkEnvironment(&environment), InitTimers(0, 0, environment.Now(), environment.Now()), true);
    Peripheral peripheral{kPeripheralID, "P", 10};
    // The CNFG relay reads what it relays; its sends to the central controller and the QTF are read whole.
    CnfgRelayIntake relay{
        [this](int32_t id) -> PeripheralBase* { return id == kPeripheralID ? &peripheral : nullptr; },
        CnfgRelayIntake::Outputs{[this](int32_t, const uint8_t* b, size_t n) { sinks.Add(b, n); },
                                 [this](uint8_t, const uint8_t* b, size_t n) { sinks.Add(b, n); },
                                 [](const char*) {}},
        [] {
            return cnfg::CnfgRelaySettings{true, 1.0};
        }};
    QtfMessageIntake intake{
        blocks, [this](int32_t id) { return id == kPeripheralID ? &peripheral : nullptr; }, relay};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    if (size < 2 || size - 2 > 4012) return 0;
    const uint8_t type = data[0];
    const uint8_t pick = data[1];
    std::vector<uint8_t> body(data + 2, data + size);
    if ((pick & 0x20) != 0 && body.size() >= 4) platform::StoreU32(body.data(), kPeripheralID);
    fixture.states.state = pick & 0x3;
    fixture.intake.SetPlaybackMode((pick & 0x10) != 0);
    fixture.intake.SetCaptureMessages((pick & 0x40) != 0);
    XrbHeader header;
    header.messageClass = 10;
    header.messageType = type;
    header.bodyLength = static_cast<uint16_t>(body.size());
    header.flags = (pick & 0x4) != 0 ? 0x2 : 0;
    header.source = (pick & 0x8) != 0 ? 12 : 11;
    fixture.intake.ProcessQTFMsgs(header, body.empty() ? nullptr : body.data());
    return 0;
}
