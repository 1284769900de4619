/*
 * Checks the choice of operation, its reduction to the network's capability, and the finished
 * NEW_CALL. The first two tests run tables of cases through the pure decision functions; the last
 * fills a message and reads it back, partly through accessors and partly at fixed body offsets, so
 * it also pins the message layout.
 */
#include "model/peripheral/routing/transfer_new_call.h"

#include <gtest/gtest.h>

#include "model/peripheral/routing/route_requests.h"
#include "platform/byte_order.h"

namespace transfer_new_call_test_local {

// The rows cover each step of the search: a recognised invocation wins, kCstaMakeCall falls back
// to the original type, and an invalid key overrides two matching transfer types. Ages 3000 and
// 3001 sit on either side of the limit.
TEST(TransferNewCallTest, OperationFromTheStartingRequest) {
    struct Case {
        bool validKey;
        int32_t invocationType;
        int32_t originalType;
        int64_t ageMs;
        uint16_t operation;
    } cases[] = {
        {true, kCstaConferenceCall, 0, 0, kOpConsultCall},
        {true, kCstaConsultationCall, 0, 0, kOpConsultCall},
        {true, kCstaTransferCall, 0, 0, kOpBlindTransfer},
        {true, kCstaMakeCall, kCstaTransferCall, 10, kOpBlindTransfer},  // another invocation type: original
        {true, 0, kCstaConsultationCall, 3000, kOpConsultCall},
        {true, 0, kCstaConsultationCall, 3001, kOpClassic},  // too old
        {true, 0, 99, 0, kOpClassic},
        {true, 0, 0, 0, kOpClassic},
        {false, kCstaTransferCall, kCstaTransferCall, 0, kOpClassic},
    };
    for (const Case& c : cases) {
        TransferOrigin origin;
        origin.callID = 12;
        origin.validRouterCallKey = c.validKey;
        origin.invocationType = c.invocationType;
        origin.originalTPRequestType = c.originalType;
        origin.originalTPRequestAgeMs = c.ageMs;
        // Tracing is on so that the trace branches run too.
        origin.traceNCT = true;
        EXPECT_EQ(TransferOperation(origin), c.operation)
            << c.invocationType << " " << c.originalType << " " << c.ageMs;
    }
}

// Data 0x00010002 has a high half of 1, which lowers a consultation but not a blind transfer. In
// 0x00020001 the low half is 1, so without a valid key even a blind transfer becomes kOpClassic.
TEST(TransferNewCallTest, OperationCodeFollowsTheNetworkCapability) {
    struct Case {
        uint16_t operation;
        bool validKey;
        int32_t data;
        uint16_t code;
    } cases[] = {
        {kOpConsultCall, true, 0x00020002, kOpConsultCall},
        {kOpConsultCall, true, 0x00010002, kOpBlindTransfer},
        {kOpBlindTransfer, true, 0x00010002, kOpBlindTransfer},
        {kOpBlindTransfer, false, 0x00020001, kOpClassic},
        {kOpClassic, true, 0x00020002, kOpBlindTransfer},
        {kOpClassic, false, 0x00020002, kOpClassic},
    };
    for (const Case& c : cases) {
        CallIdSet set;
        set.data = c.data;
        EXPECT_EQ(TransferOperationCode(c.operation, c.validKey, set), c.code)
            << c.operation << " " << c.data;
    }
}

TEST(TransferNewCallTest, NewCallTakesTheTransferredCallsData) {
    vxrt::VXRTMSGNewCall msg;
    // Slot 1 is filled beforehand to prove that the merged variable replaces the IVR's text.
    msg.SetText(vxrt::new_call::PV, "from the IVR", 1);
    TransferOrigin origin;
    origin.validRouterCallKey = true;
    origin.invocationType = kCstaConsultationCall;
    TransferCallData data;
    data.variables[1] = "merged";
    data.rtrDate = 150000;
    data.rtrCID = 66;
    data.sequenceNumber = 0;
    // Both halves are 2, the least that lets the consultation through unchanged.
    data.jvnCallID.data = 0x00020002;
    data.kqCallID.did = 0x55;
    data.jvnCalledParty = "8001";
    data.qtfSupportsClearConnection = true;
    EXPECT_EQ(UpdateTransferNewCallRequest(msg, origin, data), kOpConsultCall);
    const uint8_t* body = msg.GetBody();
    EXPECT_EQ(msg.GetText(vxrt::new_call::PV, 1), "merged");
    EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(body + 20)), 150000);
    EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(body + 28)), 1);  // a sequence number of 0 becomes 1
    // The JVN call ID starts at body offset 40 with its data 20 bytes in; the KQ call ID starts at
    // 76 with its did 8 bytes in.
    EXPECT_EQ(platform::LoadU32(body + 40 + 20), 0x00020002u);
    EXPECT_EQ(platform::LoadU32(body + 76 + 8), 0x55u);
    EXPECT_EQ(platform::LoadU16(body + 112), kOpConsultCall);
    EXPECT_EQ(platform::LoadU16(body + 114), kCoopDrop);
    EXPECT_EQ(msg.GetText(vxrt::new_call::JVNCalledParty), "8001");
}

}  // namespace transfer_new_call_test_local
