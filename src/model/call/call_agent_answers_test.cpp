#include <gtest/gtest.h>

#include <map>
#include <string>

#include "controller/global_information.h"
#include "controller/perf_counters/kwv_performance.h"
#include "controller/perf_counters/published_counters_test_support.h"
#include "controller/perf_counters/qvo_perf_counters.h"
#include "model/call/call.h"
#include "model/call/call_test_support.h"
#include "zelvo/qex/server/qex_perf_monitor.h"

namespace call_agent_answers_test_local {

using call_test::CallModelTest;

using CounterFacility = perf_counters_test::PublishedCounters;

class AgentAnswersTest : public CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        QVOPerfCounters::SetLibrary(&library);
        ASSERT_TRUE(info->GetPerfCounters().Initialize("kq1 node"));
        agents.agents["4001"] = CallAgentRef{"agent1", ""};
    }
    void TearDown() override {
        info->GetPerfCounters().Reset();
        QVOPerfCounters::SetLibrary(nullptr);
        CallModelTest::TearDown();
    }
    int32_t Sessions() {
        return facility.values[QVOPerfCounters::CounterOfKind(QVO_AGENT_ANSWERS_ACTIVE_SESSIONS)];
    }
    Call* TalkingCall(int32_t callID) {
        Call* call = NewActiveCall(callID);
        const CSTAConnectionRecord destination = Connection(callID, "4001.d");
        call->SetDestinationConnection(&destination, "4001", -1, 1, 0, 0, CS_CONNECT);
        return call;
    }

    CounterFacility facility;
    KwvPerformance library{&facility};
};

// A call with a virtual-agent configuration and the agent-answers service (type 1) becomes an agent-answers
// call once its first agent talks, and counts one session; without either, or once enabled, nothing more.
TEST_F(AgentAnswersTest, TheFirstAgentTalkingEnablesAgentAnswersOnce) {
    struct Case {
        const char* name;
        const char* configuration;
        int32_t service;
        bool enabled;
    };
    const Case cases[] = {
        {"configured agent-answers service", "ccai-1", 1, true},
        {"no configuration", "", 1, false},
        {"another service", "ccai-1", 2, false},
    };
    int32_t callID = 50;
    int32_t sessions = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Call* call = TalkingCall(callID++);
        call->SetCcaiConfigId(c.configuration);
        call->AddAgentService(c.service);
        call->AddAgentService(c.service);
        EXPECT_EQ(call->GetNumAgentServices(), 1);
        ASSERT_STREQ(call->GetDestinationAgentID(), "agent1");
        EXPECT_EQ(call->IncrementAgentsTalking(), 1);
        EXPECT_EQ(call->IsAgentAnswersEnabled(), c.enabled);
        if (c.enabled) ++sessions;
        EXPECT_EQ(Sessions(), sessions);
        // Talking again (the flag is set only with a route or service) counts no second session.
        call->IncrementAgentsTalking();
        EXPECT_EQ(Sessions(), sessions);
    }
    // Reuse from the pool forgets the configuration and the services.
    Call* reused = TalkingCall(60);
    reused->SetCcaiConfigId("ccai-1");
    reused->AddAgentService(1);
    reused->Initialize(60, 0);
    EXPECT_TRUE(reused->GetCcaiConfigId().empty());
    EXPECT_EQ(reused->GetNumAgentServices(), 0);
    EXPECT_FALSE(reused->IsAgentAnswersEnabled());
}

}  // namespace call_agent_answers_test_local
