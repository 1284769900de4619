// The maintenance-mode call context: which connection carries it, and every field of the associate-data
// request it fills.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "messages/peripheral/tpcsta/tpcsta_request.h"
#include "model/call/call_test_support.h"

namespace call_mm_context_test_local {

using call_test::CallModelTest;
using MMContextTest = CallModelTest;
using R = TPCSTAAssociateDataMsg;

// The destination carries the context unless it has no call id, no device, or is blind or dropped; then
// the source under the same test; with neither nothing is filled.
TEST_F(MMContextTest, TheConnectionThatCarriesTheContext) {
    struct Case {
        const char* name;
        const char* source;       // nullptr: no source connection
        const char* destination;  // nullptr: no destination connection
        bool filled;
        const char* carried;
    };
    const Case cases[] = {
        {"destination", "5551234", "4001", true, "4001"},
        {"blind destination", "5551234", kBlindConnection, true, "5551234"},
        {"dropped destination", "5551234", kDroppedConnection, true, "5551234"},
        {"no destination", "5551234", nullptr, true, "5551234"},
        {"empty destination device", "5551234", "", true, "5551234"},
        {"blind source too", kBlindConnection, kDroppedConnection, false, ""},
    };
    // The counter goes up before each row, so the rows run as calls 601 to 606. Every row has a
    // call of its own, and no connection set for one row can reach the next.
    int32_t callID = 600;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Call* call = NewActiveCall(++callID);
        if (c.source != nullptr) {
            // The record takes the same call id as the call, which lets the call id check below
            // tell a filled request by the number alone.
            const CSTAConnectionRecord source = Connection(callID, c.source);
            call->SetSourceConnection(&source, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
        }
        // The "no destination" row skips this block, so its destination stays as NewActiveCall
        // leaves it.
        if (c.destination != nullptr) {
            const CSTAConnectionRecord destination = Connection(callID, c.destination);
            // The qualified name calls the base class's setter, which sets the connection id
            // without going through the call's SetDestinationConnection.
            call->GetDestinationConnection().ConnectionIDObj::SetConnectionID(&destination);
        }
        // A new request for each row keeps a device id filled by an earlier row from passing for
        // this one's.
        R request(5, 1, 2);
        EXPECT_EQ(call->CreateAssociateDataRequestForMM(request), c.filled);
        // This also runs for the refused row, where the empty text shows that no device id was
        // written.
        EXPECT_EQ(request.GetDeviceID(R::kExistingCall), c.carried);
        if (c.filled) {
            EXPECT_EQ(request.GetCallID(R::kExistingCall), callID);
        } else {
            // The refusal trace is matched in two pieces, because the hexadecimal value printed
            // between them is not fixed by the test.
            EXPECT_TRUE(
                Traced("Call::CreateAssociateDataRequestForMM - CallID " + std::to_string(callID) + " (0x"));
            EXPECT_TRUE(Traced("), invalid source and destination connections"));
        }
    }
}

// Every field: the mark 1, the ten variables, wrap-up data, the destination's agent id (else the
// source's), caller-entered digits, ANI, user-to-user data, the ECC and both devices cut to 15 characters.
TEST_F(MMContextTest, TheRequestCarriesTheCallData) {
    Call* call = NewActiveCall(700);
    // At 19 characters this device name is longer than the 15 the request keeps, so the cut shows
    // in the result.
    const CSTAConnectionRecord source = Connection(700, "SEP0123456789ABCDEF");
    call->SetSourceConnection(&source, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
    // Only the source gets an agent at first, which makes the first request fall back to it.
    call->GetSourceConnection().SetAgentData("KQ1A", "4002", -1, -1, LT_UNKNOWN, 0);
    const CSTAConnectionRecord destination = Connection(700, "4001");
    call->GetDestinationConnection().ConnectionIDObj::SetConnectionID(&destination);
    Call::PeripheralVariables variables = {};
    // The first and the last of the ten variables are set and those between stay empty, so a
    // shifted or shortened copy would show at one end.
    std::strcpy(variables[0], "first");
    std::strcpy(variables[9], "tenth");
    call->SetPeripheralVariables(&variables, 0, 0);
    call->SetWrapupData("wrapped");
    call->SetCallerEnteredDigits("1234");
    call->SetANI("5551234");
    call->SetUserToUser("uui");
    const std::vector<uint8_t> ecc = {1, 0, 0, 0, 'a', 'b', 0};  // scalar 1 = "ab"
    ASSERT_EQ(call->SetECCBindata(static_cast<int32_t>(ecc.size()), ecc.data()), 0);

    R request(5, 1, 2);
    ASSERT_TRUE(call->CreateAssociateDataRequestForMM(request));
    EXPECT_EQ(request.GetDeviceID(R::kExistingCall), "4001");
    EXPECT_EQ(request.GetInt(R::kUnnamedInt16), 1);
    Call::PeripheralVariables carried = {};
    // The variables are read back as one block of bytes, written from the first character of the
    // first variable onwards.
    request.GetCallVariables(reinterpret_cast<uint8_t*>(&carried[0][0]));
    EXPECT_STREQ(carried[0], "first");
    EXPECT_STREQ(carried[5], "");
    EXPECT_STREQ(carried[9], "tenth");
    EXPECT_EQ(request.GetText(R::kWrapupData), "wrapped");
    EXPECT_EQ(request.GetText(R::kAGID), "KQ1A") << "the source's agent, the destination having none";
    EXPECT_EQ(request.GetText(R::kCED), "1234");
    EXPECT_EQ(request.GetText(R::kANI), "5551234");
    EXPECT_EQ(request.GetText(R::kUUIData), "uui");
    int32_t size = 0;
    const uint8_t* data = request.GetECC(&size);
    // The size has to be right before the bytes are compared, since the vector below is built from
    // it. A mismatch stops the test here.
    ASSERT_EQ(size, static_cast<int32_t>(ecc.size()));
    EXPECT_EQ(std::vector<uint8_t>(data, data + size), ecc);
    // "SEP" and the ten digits make 13 characters, so "AB" fills the 15 and "CDEF" is dropped. The
    // destination's "4001" is short enough to stay whole.
    EXPECT_EQ(request.GetText(R::kUnnamedText), "SEP0123456789AB");
    EXPECT_EQ(request.GetText(R::kUnnamedTextb), "4001");

    // The source still has its agent KQ1A, so KQ2B in the second request proves that the
    // destination's agent goes first.
    call->GetDestinationConnection().SetAgentData("KQ2B", "4001", -1, -1, LT_UNKNOWN, 0);
    R second(5, 3, 4);
    ASSERT_TRUE(call->CreateAssociateDataRequestForMM(second));
    EXPECT_EQ(second.GetText(R::kAGID), "KQ2B");
}

}  // namespace call_mm_context_test_local
