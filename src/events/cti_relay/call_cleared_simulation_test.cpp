#include "events/cti_relay/call_cleared_simulation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "events/cti_relay/cti_csta_relay.h"
#include "model/call/call.h"
#include "model/call/call_test_support.h"
#include "platform/byte_order.h"

namespace call_cleared_simulation_test_local {

using call_test::CallModelTest;

struct RecordingOutput : CtiClientOutput {
    std::vector<std::vector<uint8_t>> messages;
    void SendToCTIClients(uint8_t type, const uint8_t* records, size_t length) override {
        EXPECT_EQ(type, kCTICSTAMessageType);
        messages.emplace_back(records, records + length);
    }
};

class CallClearedSimulationTest : public CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        SetCtiClientOutput(&output);
        InstallCallClearedEvents();
    }
    void TearDown() override {
        SetCallClearedEvents(nullptr);
        SetCtiClientOutput(nullptr);
        CallModelTest::TearDown();
    }
    RecordingOutput output;
};

// The made-up call-cleared event of a call: the template of peripheral 5 with the call id and the cause,
// relayed whole (records 1 to 3) to the CTI clients. Golden bytes of the relay.
TEST_F(CallClearedSimulationTest, RelayedAsTheCallClearedTemplate) {
    block->SetNumCTIServers(1);
    Call* call = NewActiveCall(700);
    call->SimulateCallClearedEvent(31);
    ASSERT_EQ(output.messages.size(), 1u);
    const std::vector<uint8_t>& got = output.messages[0];

    // Record 1 (empty text and device id: 248 + 17 * 4 bytes), record 2 (6), record 3 (376).
    const size_t record2 = 248 + 17 * 4;
    std::vector<uint8_t> want(record2 + 6 + 376, 0);
    auto put = [&](size_t at, int32_t value) {
        platform::StoreU32(want.data() + at, static_cast<uint32_t>(value));
    };
    put(0, 5);                               // peripheral id
    platform::StoreU16(want.data() + 4, 5);  // its client type
    put(8, 700);                             // call id
    put(12, -1);
    for (size_t i = 0; i < 44; ++i) put(32 + 4 * i, -1);  // no arguments
    put(208, 376);                                        // body length of class 4
    put(220, 1);
    platform::StoreU16(want.data() + record2, 5);  // record 2: peripheral id, class 4, type 54
    platform::StoreU16(want.data() + record2 + 2, 4);
    platform::StoreU16(want.data() + record2 + 4, 54);
    const size_t body = record2 + 6;  // record 3: the two invoke ids, then the call cleared body
    put(body + 0, -1);
    put(body + 4, -1);
    put(body + 8, 700);  // clearedCall: call id, empty device id, type 0
    put(body + 80, -1);  // localConnectionInfo
    put(body + 84, 31);  // cause
    EXPECT_EQ(got, want);
}

// Without CTI servers nothing is relayed; without the provider the call's request does nothing.
TEST_F(CallClearedSimulationTest, NothingWithoutCTIServersOrProvider) {
    Call* call = NewActiveCall(701);
    call->SimulateCallClearedEvent(31);
    EXPECT_TRUE(output.messages.empty());
    block->SetNumCTIServers(1);
    SetCallClearedEvents(nullptr);
    call->SimulateCallClearedEvent(31);
    EXPECT_TRUE(output.messages.empty());

    CSTAImage image;
    ASSERT_TRUE(BuildCallClearedImage(9, 702, 16, &image));
    EXPECT_EQ(image.PeripheralID(), 9);
    EXPECT_EQ(image.EventClass(), 4);
    EXPECT_EQ(image.EventType(), 54);
    EXPECT_EQ(platform::LoadU32(image.Fixed()), 702u);
    EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(image.Fixed() + 76)), 16);
}

}  // namespace call_cleared_simulation_test_local
