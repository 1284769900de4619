#include "events/agent_line/agent_line_calls.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/call/active/active_calls.h"
#include "model/call/call.h"
#include "model/call/call_test_support.h"
#include "model/peripheral/calls/peripheral_call.h"
#include "model/peripheral_agents/agent_line_call.h"

namespace agent_line_calls_test_local {

// The value of a 32-bit member of the call by its registered name.
int32_t& CallLong(Call& call, const std::string& name) {
    call.MakeFieldTable(1);
    for (const MemberDescription& entry : call.GetClassInfo()->members.entries)
        if (entry.name == name && entry.offset >= 0)
            return *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(&call) + entry.offset);
    ADD_FAILURE() << "no member " << name;
    static int32_t none = 0;
    return none;
}

class AgentLineCallsTest : public call_test::CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        InstallAgentLineCalls();
        agent = new Agent("1001", peripheral);
        agent->Register();
    }
    void TearDown() override {
        DestroyObject(agent);
        SetAgentLineCalls(nullptr);
        CallModelTest::TearDown();
    }
    // The agent's line of that handle bound to the connection (call id, device).
    const AgentLine& Line(int32_t handle, int32_t callID, const char* device) {
        AgentInstrument* instrument = agent->GetInstrument();
        instrument->SetCallData(AgentConnectionID(callID, device, 0), handle, 0, 33, false, false, true, 24,
                                nullptr, -1);
        return *instrument->GetLineByIndex(handle);
    }
    Agent* agent = nullptr;
};

// The active call whose connection is the line's own gives the record its campaign, query rule and
// customer numbers; another device of the same call id, an unknown call id or a line without a call give
// nothing.
TEST_F(AgentLineCallsTest, TheActiveCallOfTheLinesConnectionGivesItsValues) {
    Call* call = NewActiveCall(77);
    GetActiveCallTable().AddActiveCall(*peripheral, *call);
    CSTAConnectionRecord destination = Connection(77, "4711");
    call->SetDestinationConnection(&destination, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT);
    CallLong(*call, "m_AgentRTCampaignID") = 12;
    CallLong(*call, "m_AgentRTQueryRuleID") = 34;
    call->SetAgentRTCustomerPhoneNumber("5551234");

    AgentLineCallValues values;
    ASSERT_TRUE(GetAgentLineCalls().FindLineCall(*peripheral, Line(0, 77, "4711"), &values));
    EXPECT_EQ(values.campaignID, 12);
    EXPECT_EQ(values.queryRuleID, 34);
    EXPECT_EQ(values.customerPhoneNumber, "5551234");
    EXPECT_EQ(values.customerAccountNumber, "");  // none set
    EXPECT_EQ(FindCallOfAgentLine(*peripheral, Line(0, 77, "4711")), call);

    EXPECT_FALSE(GetAgentLineCalls().FindLineCall(*peripheral, Line(1, 77, "4712"), &values));
    EXPECT_FALSE(GetAgentLineCalls().FindLineCall(*peripheral, Line(2, 78, "4711"), &values));
    agent->GetInstrument()->UpdateLine(3, 0, 0, 0, 33);
    EXPECT_FALSE(
        GetAgentLineCalls().FindLineCall(*peripheral, *agent->GetInstrument()->GetLineByIndex(3), &values));
}

}  // namespace agent_line_calls_test_local
