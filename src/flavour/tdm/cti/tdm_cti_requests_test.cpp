#include "flavour/tdm/cti/tdm_cti_requests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "controller/qvo_timer.h"
#include "cti/cti_ctrl_block.h"
#include "cti/requests/cti_agent_requests.h"
#include "cti/requests/cti_request_body.h"
#include "events/third_party/device_agent_requests.h"
#include "model/agent/agent.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/call/call_test_support.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agent_providers.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"

namespace tdm_cti_requests_test_local {

constexpr int32_t kCTINumber = 1;
constexpr uint8_t kHandle = 40;

struct Sent {
    uint8_t type = 0;
    std::vector<uint8_t> body;
    int32_t Word(size_t at) const { return static_cast<int32_t>(platform::LoadU32(body.data() + at)); }
    int32_t Half(size_t at) const { return platform::LoadU16(body.data() + at); }
};

class TdmGetAgentStateTest : public call_test::CallModelTest {
  protected:
    void SetUp() override {
        // The model of qvo-tdm: its objects' records are those a later transfer in this program expects.
        QVOTimer::UseTDMNumbering(true);
        CallModelTest::SetUp();
        peripheral_agents::InstallPeripheralAgents();
        cti_requests::SetUniqueInstanceIDCarried(false);
        savedSend = CtiSendSink();
        CtiSendSink() = [this](uint8_t, uint8_t type, const uint8_t* body, size_t length) {
            sent.push_back({type, std::vector<uint8_t>(body, body + length)});
        };
        ctiBlock = new CTICtrlBlock(kCTINumber, kHandle, "tlqsrv");
        ctiBlock->Register();
        CTICtrlBlock::AddBlock(ctiBlock);
        ctiBlock->SetActiveSide(kCtiSideB);
        ctiBlock->SetState(CTI_IDLE);
        ctiBlock->SetState(CTI_ACTIVE);
        ASSERT_TRUE(ctiBlock->IsPresent());
        Agent* agent = PeripheralAgents::Of(*peripheral).AddAgent("1001", 5001, true);
        agent->GetOrAddMRDListEntry(kVoiceMRD)->SetStateAndInitTime(agent_state::READY);
    }
    void TearDown() override {
        for (CTICtrlBlock* block : CTICtrlBlock::GetCTICtrlBlockList()) delete block;
        CTICtrlBlock::ForgetAll();
        CtiSendSink() = savedSend;
        cti_requests::SetUniqueInstanceIDCarried(true);
        // The agents leave with their peripheral's objects: none stays behind for a later transfer.
        peripheral->RemoveAllObjects();
        peripheral_agents::UninstallPeripheralAgents();
        CallModelTest::TearDown();
        QVOTimer::UseTDMNumbering(false);
    }
    // The request as the CTI server sends it: the common layout, the mode word in the fifth place.
    void Ask(int32_t invokeID, int32_t peripheralID, int32_t mode) {
        cti_requests::AnswerWriter body(kCTINumber);
        for (int32_t v : {invokeID, peripheralID, kVoiceMRD, -1, mode}) body.I32(v);
        for (const char* text : {"app-1", "2001", "1001", ""}) body.Text(text);
        tdm_cti::ProcessTdmGetAgentStateReq(*ctiBlock, body.Bytes().data(), body.Size());
    }

    CTICtrlBlock* ctiBlock = nullptr;
    std::vector<Sent> sent;
    CtiSendFn savedSend;
};

// The mode word decides whether the switch is asked: only mode 1 with an active QTF that offers the query
// waits for the switch; everything else is answered at once from the model, for the node's only peripheral
// when the request names -1, with an empty text where the common answer has the client's instance id.
TEST_F(TdmGetAgentStateTest, TheModeWordDecidesWhetherTheSwitchIsAsked) {
    struct Case {
        int32_t mode;
        bool qtfActive;
        bool queryOffered;
        bool answeredAtOnce;
    };
    const Case cases[] = {
        {0, true, true, true},  {1, true, true, false}, {1, false, true, true},
        {1, true, false, true}, {2, true, true, true},
    };
    info->PeekGlobalObject()->SetTraceCTIMsg(1);
    int32_t invokeID = 0x01000040;
    for (const Case& c : cases) {
        sent.clear();
        peripheral->SetStateValue(c.qtfActive ? 3 : 1);
        peripheral->SetThirdPartyServiceSupported(kTPQueryAgentState, c.queryOffered);
        Ask(++invokeID, -1, c.mode);
        if (!c.answeredAtOnce) {
            EXPECT_TRUE(sent.empty()) << c.mode;
            continue;
        }
        ASSERT_EQ(sent.size(), 1u) << c.mode << c.qtfActive << c.queryOffered;
        const Sent& answer = sent[0];
        EXPECT_EQ(answer.type, cti_requests::kGetAgentStateResp);
        EXPECT_EQ(answer.Word(4), invokeID);
        EXPECT_EQ(answer.Word(8), peripheral->GetPeripheralID());
        EXPECT_EQ(answer.Half(14), agent_state::READY);
        EXPECT_EQ(answer.Word(20), 5001);
        // The first text of the answer is empty: its length word and NUL.
        ASSERT_GE(answer.body.size(), 4 + cti_requests::kAgentStateFixedSize + 4);
        EXPECT_EQ(answer.Word(4 + cti_requests::kAgentStateFixedSize), 0);
        const std::string text(answer.body.begin(), answer.body.end());
        EXPECT_EQ(text.find("app-1"), std::string::npos);
    }
    // Traced with the agent, the switch's device when it is asked and an empty one otherwise; no trace names
    // the client's instance id.
    EXPECT_TRUE(Traced("CTI_GET_AGENT_STATE_REQ  InvokeID=0x1000042 AgentSTID=5001 Extension=2001"));
    EXPECT_EQ(TraceCount("CTI_GET_AGENT_STATE_REQ  InvokeID=0x1000041 AgentSTID=5001 Extension="), 1);
    EXPECT_TRUE(Traced("CTI_GET_AGENT_STATE_RESP  InvokeID=0x1000041 MRD=1"));
    EXPECT_FALSE(Traced("niqueInstanceID"));
    EXPECT_FALSE(Traced("app-1"));
}

// With two peripherals a request for -1 names none: answered at once with the unknown values.
TEST_F(TdmGetAgentStateTest, MinusOneNamesNoPeripheralWhenThereAreSeveral) {
    AddPeripheral(6, 5);
    peripheral->SetStateValue(3);
    peripheral->SetThirdPartyServiceSupported(kTPQueryAgentState, true);
    Ask(0x01000050, -1, 1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Word(8), -1);
    EXPECT_EQ(sent[0].Half(14), agent_state::UNKNOWN);
    // A short request is dropped unanswered.
    sent.clear();
    cti_requests::AnswerWriter body(kCTINumber);
    body.I32(0x01000051);
    tdm_cti::ProcessTdmGetAgentStateReq(*ctiBlock, body.Bytes().data(), body.Size());
    EXPECT_TRUE(sent.empty());
}

}  // namespace tdm_cti_requests_test_local
