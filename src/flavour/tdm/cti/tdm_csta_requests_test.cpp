#include "flavour/tdm/cti/tdm_csta_requests.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cti/cti_ctrl_block.h"
#include "cti/cti_dispatcher.h"
#include "cti/requests/cti_call_data_requests.h"
#include "cti/requests/cti_request_body.h"
#include "events/cti_relay/cti_csta_relay.h"
#include "events/third_party/tp_request_dispatcher.h"
#include "events/third_party/tp_request_handlers.h"
#include "flavour/tdm/cti/tdm_cti_requests.h"
#include "foundation/lnq/lnq_trace.h"
#include "model/call/call.h"
#include "model/call/call_test_support.h"
#include "model/call/data/connection_id.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "platform/byte_order.h"

namespace tdm_csta_requests_test_local {

struct RecordingOutput : CtiClientOutput {
    std::vector<std::vector<uint8_t>> sent;
    void SendToCTIClients(uint8_t, const uint8_t* records, size_t length) override {
        sent.emplace_back(records, records + length);
    }
};

// The error of the universal failure (class 5, type 53) among the relayed records; -1 without one.
int32_t UniversalFailureError(const std::vector<uint8_t>& records, int32_t* invokeID) {
    for (size_t i = 0; i + 18 <= records.size(); ++i) {
        if (platform::LoadU16(&records[i + 2]) != 5 || platform::LoadU16(&records[i + 4]) != 53) continue;
        *invokeID = static_cast<int32_t>(platform::LoadU32(&records[i + 6]));
        return static_cast<int32_t>(platform::LoadU32(&records[i + 14]));
    }
    return -1;
}

// CTI_CSTA_MESSAGE as the CTI server sends it: CTI number 1, peripheral 5, a 12-byte CSTA body of `type`
// (event class 8), a client identity text, and one word of private data.
std::vector<uint8_t> Message(uint16_t type, int32_t invokeID, const std::string& identity) {
    constexpr int32_t kBodyLength = 12;
    std::vector<uint8_t> body(248, 0);
    platform::StoreU32(&body[0], 1);
    platform::StoreU32(&body[4], 5);
    platform::StoreU32(&body[212], kBodyLength);
    platform::StoreU32(&body[220], 4);
    const size_t size = (identity.size() + 6) & ~size_t{3};
    body.resize(body.size() + size + 4, 0);
    platform::StoreU16(&body[248], static_cast<uint16_t>(identity.size()));
    std::memcpy(&body[250], identity.data(), identity.size());
    const size_t at = body.size();
    body.resize(at + 6 + kBodyLength + 4, 0);
    platform::StoreU16(&body[at], 5);
    platform::StoreU16(&body[at + 2], 8);
    platform::StoreU16(&body[at + 4], type);
    platform::StoreU32(&body[at + 6], static_cast<uint32_t>(invokeID));
    return body;
}

class TdmCstaRequestsTest : public call_test::CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        SetCtiClientOutput(&output);
        block->SetNumActiveCTIServers(1);
        peripheral->SetStateValue(3);  // QTF active
        QtfLinkEnvironment::SetTVLFlavour(false);
    }
    void TearDown() override {
        QtfLinkEnvironment::SetTVLFlavour(true);
        SetCtiClientOutput(nullptr);
        ClearTPRequestHandlers();
        CallModelTest::TearDown();
    }
    RecordingOutput output;
};

TEST_F(TdmCstaRequestsTest, RecordingRequestsAreAnsweredWithUniversalFailure71) {
    for (uint16_t type : {uint16_t{209}, uint16_t{211}}) {
        output.sent.clear();
        const std::vector<uint8_t> message = Message(type, 0x01000020 + type, "client-7");
        tdm_cti::ProcessTdmCTICSTAReq(1, message.data(), message.size());
        ASSERT_EQ(output.sent.size(), 1u) << type;
        int32_t invokeID = 0;
        EXPECT_EQ(UniversalFailureError(output.sent[0], &invokeID), 71) << type;
        EXPECT_EQ(invokeID, 0x01000020 + type);
        // The TDM flavour carries no client identity in its answers.
        const std::string text(output.sent[0].begin(), output.sent[0].end());
        EXPECT_EQ(text.find("client-7"), std::string::npos);
    }
}

// The TDM requests refuse a clear connection of a network-consult call with a universal failure, as the
// clear call.
TEST_F(TdmCstaRequestsTest, ANetworkConsultClearConnectionIsRefusedWithAFailure) {
    CTIDispatcher dispatcher;
    tdm_cti::InstallTdmCstaRequests(dispatcher);
    EXPECT_TRUE(IsNCTClearConnectionRefusedWithFailure());
    SetNCTClearConnectionRefusedWithFailure(false);
}

TEST_F(TdmCstaRequestsTest, AMessageThatDoesNotReadIsDropped) {
    const std::vector<uint8_t> message = Message(209, 0x01000030, "x");
    for (size_t cut : {size_t{0}, size_t{100}, message.size() - 1}) {
        tdm_cti::ProcessTdmCTICSTAReq(1, message.data(), cut);
        EXPECT_TRUE(output.sent.empty()) << cut;
    }
}

// Rows: remote agent type 0 to 3; columns: work mode 0 to 5 (5 is outside the table).
TEST(TdmLoginPhoneTypeTest, ThePhoneTypeTableHolds) {
    const int32_t expected[4][6] = {
        {0, 0, 0, 0, 0, 0},  // remote agent type 0: work mode 0 only (phone type 0), else 0
        {0, 1, 1, 1, 1, 1},  // 1: work mode 3 gives phone type 1, the others the remote agent type
        {0, 2, 2, 2, 2, 2},  // 2: work mode 4 gives phone type 2
        {0, 3, 3, 1, 2, 3},  // 3: work modes 3 and 4
    };
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t w = 0; w < 6; ++w)
            EXPECT_EQ(tdm_cti::TdmLoginPhoneType(r, w), expected[r][w]) << r << " " << w;
    EXPECT_EQ(tdm_cti::TdmLoginPhoneType(4, 3), 4);
    EXPECT_EQ(tdm_cti::TdmLoginPhoneType(-1, 0), -1);
}

// A set-call-data request whose connections found nothing: the call its id names lends the agent and the
// connection of its destination (else its source), and only to a request naming that agent or none.
TEST_F(TdmCstaRequestsTest, SetCallDataFindsTheCallByItsIdForTheAgentOnIt) {
    auto connect = [](CallConnection& connection, const char* device, const char* agent) {
        CSTAConnectionRecord record;
        record.callID = 701;
        std::snprintf(record.deviceID, sizeof record.deviceID, "%s", device);
        connection.SetConnectionID(&record);
        if (agent != nullptr) connection.SetAgentData(agent, device, 101, 0, 0, 12);
    };
    Call* call = NewActiveCall(701);
    connect(call->GetSourceConnection(), "5551234", nullptr);
    connect(call->GetDestinationConnection(), "2001", "1001");
    struct Case {
        int32_t callID;
        const char* agent;
        bool found;
    };
    const Case cases[] = {{701, "", true}, {701, "1001", true}, {701, "1002", false}, {702, "", false}};
    for (const Case& c : cases) {
        SetCallDataLoan loan;
        Call* found = tdm_cti::FindSetCallDataCallByCallID(*peripheral, 0x100, c.callID, c.agent, &loan);
        EXPECT_EQ(found, c.found ? call : nullptr) << c.callID << " " << c.agent;
        if (found == nullptr) continue;
        EXPECT_EQ(loan.agentID, "1001");
        EXPECT_EQ(loan.device, "2001");
        EXPECT_TRUE(loan.byDestination);
    }
    // Without an agent on the destination the source's agent lends its connection.
    Call* other = NewActiveCall(703);
    connect(other->GetSourceConnection(), "2005", "1005");
    connect(other->GetDestinationConnection(), "5550000", nullptr);
    SetCallDataLoan loan;
    EXPECT_EQ(tdm_cti::FindSetCallDataCallByCallID(*peripheral, 0x101, 703, "", &loan), other);
    EXPECT_EQ(loan.agentID, "1005");
    EXPECT_EQ(loan.device, "2005");
    EXPECT_FALSE(loan.byDestination);
}

// The TDM bodies of set-client-status (no MRD list) and set-app-data (the first text skipped) are read, and
// answered with the TDM layouts.
TEST_F(TdmCstaRequestsTest, ClientStatusAndAppDataRequestsAreReadInTheirTdmLayout) {
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> answers;
    const CtiSendFn saved = CtiSendSink();
    CtiSendSink() = [&answers](uint8_t, uint8_t type, const uint8_t* body, size_t length) {
        answers.emplace_back(type, std::vector<uint8_t>(body, body + length));
    };
    CTICtrlBlock cti(1, 40, "tlqsrv");
    auto word = [](const std::vector<uint8_t>& bytes, size_t at) {
        return static_cast<int32_t>(platform::LoadU32(bytes.data() + at));
    };
    struct Status {
        int32_t peripheralID;
        int32_t result;
    };
    for (const Status& c : {Status{5, -3}, Status{77, -2}}) {
        answers.clear();
        cti_requests::AnswerWriter request(1);
        request.I32(0x500);
        request.I32(c.peripheralID);
        request.I32(2);
        request.Text("1001");
        request.Text("sig");
        tdm_cti::ProcessTdmSetClientStatusReq(cti, request.Bytes().data(), request.Size());
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].first, 17);
        ASSERT_EQ(answers[0].second.size(), 12u);
        EXPECT_EQ(word(answers[0].second, 4), 0x500);
        EXPECT_EQ(word(answers[0].second, 8), c.result);
    }

    NewActiveCall(801);
    for (int32_t callID : {801, 802}) {
        answers.clear();
        cti_requests::AnswerWriter request(1);
        for (int32_t v : {0x600, 0, 0, 91, 12, callID}) request.I32(v);
        request.Text("client-7");
        for (int i = 0; i < 10; ++i) request.Text("v" + std::to_string(i));
        tdm_cti::ProcessTdmSetAppDataReq(cti, request.Bytes().data(), request.Size());
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].first, 42);
        // CTI number, invoke id, result, flags, 0, an empty text.
        ASSERT_EQ(answers[0].second.size(), 24u);
        EXPECT_EQ(word(answers[0].second, 4), 0x600);
        EXPECT_EQ(word(answers[0].second, 8), callID == 801 ? 0 : -4);
        EXPECT_EQ(word(answers[0].second, 12), 0);
        EXPECT_EQ(word(answers[0].second, 16), 0);
        EXPECT_EQ(word(answers[0].second, 20), 0);
    }
    Call* call = static_cast<Call*>(peripheral->Calls().FindCall(801));
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->GetCallTypeID(), 12);
    CtiSendSink() = saved;
}

// Without the unique instance id a request's text in its place is read past: the answers echo it empty.
TEST(TdmUniqueInstanceIDTest, TheTextInItsPlaceIsReadPastAndKeptEmpty) {
    cti_requests::AnswerWriter body(1);
    body.Text("app-1");
    body.I32(7);
    for (bool carried : {true, false}) {
        cti_requests::SetUniqueInstanceIDCarried(carried);
        cti_requests::BodyReader reader(body.Bytes().data(), body.Size());
        reader.I32();
        EXPECT_EQ(reader.InstanceID(), carried ? "app-1" : "");
        EXPECT_EQ(reader.I32(), 7);
        EXPECT_TRUE(reader.Ok());
    }
    cti_requests::SetUniqueInstanceIDCarried(true);
}

}  // namespace tdm_csta_requests_test_local
