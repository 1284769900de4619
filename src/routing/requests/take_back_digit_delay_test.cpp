/*
 * Drives a whole take-back-and-transfer chain against a recorded QTF and checks that the last
 * request waits for the digits. The sink keeps what the peripheral sends, Last decodes the newest
 * request, and Confirm answers it under the same invoke id, which moves the chain on. Time passes
 * only through ProcessTimerTick, so the delay is tested without real waiting.
 */
#include "routing/requests/take_back_digit_delay.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "events/third_party/net_take_back.h"
#include "events/third_party/tp_confirmations.h"
#include "events/third_party/tp_request_seams.h"
#include "events/third_party/tp_test_support.h"
#include "foundation/object/timer_master.h"
#include "messages/peripheral/tpcsta/tpcsta_confirmation.h"
#include "messages/peripheral/tpcsta/tpcsta_request.h"
#include "model/call/call_test_support.h"
#include "model/peripheral/peripheral_test_support.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "routing/requests/invocation_timer.h"

namespace take_back_digit_delay_test_local {

// Timer ticks per millisecond: a tick is 100 ns, so 1400 ms are 14,000,000 ticks after kStart.
constexpr uint64_t kMs = 10'000;

class TakeBackDigitDelayTest : public call_test::CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        SetTPInvocationMap(&map);
        Peripheral::SetQtfSink(&sink);
        qtf = std::make_unique<QTFCtrlBlock>(1, 11, "qtf1");
        qtf->SetClientType(peripheral->GetClientType());
        qtf->SetPeripheralIDValue(peripheral->GetPeripheralID());
        qtf->SetTakeBacknXferDigitDelayMs(200);
        ASSERT_TRUE(peripheral->SetQTFCtrlBlock(qtf.get()));
        InstallTakeBackDigitDelay();
    }
    // The invocations are dropped first, while the peripheral and the installed seams still exist.
    // The control block is detached here because the fixture's qtf member owns it and is destroyed
    // later.
    void TearDown() override {
        map.invocations.clear();
        SetTPDigitDelay(nullptr);
        SetInvocationTimerInvocations(nullptr);
        peripheral->SetQTFCtrlBlock(nullptr);
        Peripheral::SetQtfSink(nullptr);
        SetTPInvocationMap(nullptr);
        CallModelTest::TearDown();
    }
    // The type and invoke id of the last request to the QTF.
    std::pair<uint16_t, int32_t> Last() const {
        // Decodes into the shared scratch image, so the fields of that request can still be read
        // after the call. At least one request must have been sent, since back() on an empty
        // container is undefined.
        CSTAImage* image = scratch.get();
        int32_t pid = 0;
        const std::vector<uint8_t>& body = sink.sent.back().body;
        if (!ReadCSTAEventBody(body.data(), body.data() + body.size(), &pid, image, nullptr)) return {0, 0};
        return {image->EventType(), image->InvokeID()};
    }
    // The type is that of the confirmation, which here is one above its request: 40 answers 39,
    // 131 answers 130 and 10 answers 9. The invoke id comes from the last request, so each call
    // must follow the request it confirms.
    void Confirm(uint16_t type) {
        std::unique_ptr<TPCSTAConfEventMsg> conf = NewConfirmation(type, 5, Last().second, 0);
        CSTAConfirmationEvent(*peripheral, conf->Image(), conf->Area2());
    }

    tp_test::FakeInvocationMap map;
    peripheral_test::RecordingSink sink;
    std::unique_ptr<QTFCtrlBlock> qtf;
    std::unique_ptr<CSTAImage> scratch = std::make_unique<CSTAImage>();
};

// With 200 ms a digit and seven digits, the party that sent them is cleared 1400 ms after the QTF confirmed
// the DTMF, under the chain's invoke id; its confirmation ends the chain.
TEST_F(TakeBackDigitDelayTest, TheLastStepWaitsForTheDigitsToPlay) {
    peripheral->SetThirdPartyServiceSupported(39, true);
    Call* call = NewActiveCall(100);
    const CSTAConnectionRecord source = Connection(200, "6000");
    const CSTAConnectionRecord destination = Connection(201, "6001");
    call->GetConsultCallOrigSourceConnection().SetConnectionID(&source);
    call->GetConsultCallOrigDestinationConnection().SetConnectionID(&destination);
    ProcessNetTakeBacknXfer(*peripheral, 7, "dtmfd1234567", call);
    ASSERT_EQ(map.invocations.size(), 1u);
    // The map's key is the chain's invoke id; each request checked below must carry it.
    const int32_t qvo = map.invocations.begin()->first;
    EXPECT_EQ(Last(), std::make_pair(uint16_t{39}, qvo));
    Confirm(40);
    EXPECT_EQ(Last(), std::make_pair(uint16_t{130}, qvo));
    Confirm(131);
    const size_t sent = sink.sent.size();
    // One millisecond early nothing may go out, while the tick at exactly 1400 ms must send: the
    // due time itself counts as expired.
    ProcessTimerTick(kStart + 1399 * kMs, kStart + 1399 * kMs);
    EXPECT_EQ(sink.sent.size(), sent);
    ProcessTimerTick(kStart + 1400 * kMs, kStart + 1400 * kMs);
    ASSERT_EQ(sink.sent.size(), sent + 1);
    EXPECT_EQ(Last(), std::make_pair(uint16_t{9}, qvo));
    // Reads the image that Last has just left in scratch. The call id comes from the consult
    // call's source connection (200) and the device from its destination connection (6001).
    TPCSTAClearConnectionMsg clear(5, *scratch, scratch->Area2());
    EXPECT_EQ(clear.GetCallID(TPCSTAClearConnectionMsg::kCall), 200);
    EXPECT_EQ(clear.GetDeviceID(TPCSTAClearConnectionMsg::kCall), "6001");
    Confirm(10);
    EXPECT_TRUE(map.invocations.empty());
}

}  // namespace take_back_digit_delay_test_local
