#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "controller/global_object.h"
#include "controller/perf_counters/kwv_performance.h"
#include "controller/perf_counters/published_counters_test_support.h"
#include "controller/perf_counters/qvo_perf_counters.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/transfer/state_records_test_support.h"
#include "foundation/transfer/transfer_builder.h"
#include "messages/peripheral/kvq/kvq_send.h"
#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/agent_test_support.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/state/agent_completion.h"
#include "model/agent/state/agent_contributions.h"
#include "model/agent/state/agent_cti_report.h"
#include "model/agent/state/agent_interrupts.h"
#include "model/agent/state/agent_maintenance.h"
#include "model/agent/state/agent_peripheral_counts.h"
#include "model/agent/state/agent_state_machine.h"
#include "model/agent/state/agent_state_precedence.h"
#include "model/agent/state/agent_zelvo.h"
#include "platform/byte_order.h"
#include "transport/pipe_test_support.h"
#include "transport/process_identity.h"
#include "zelvo/qex/server/qex_perf_monitor.h"

namespace agent_state_test_local {

using agent_test::At;
namespace as = agent_state;
using Moves = std::vector<std::pair<int32_t, int32_t>>;

struct Tables : agent_test::TestPeripheralTables {
    std::map<int32_t, AgentGroupPerform*> byNumber;
    int32_t shortCalls = -1;
    int32_t GetAnsweredShortCalls(PeripheralBase&) override { return shortCalls; }
    AgentGroupPerform* FindAgentGroupPerformByPeripheralNumber(PeripheralBase&, int32_t number) override {
        auto found = byNumber.find(number);
        return found != byNumber.end() ? found->second : nullptr;
    }
};

struct Statistics : agent_test::RecordingStatistics {
    int32_t GetMRDomainID(const AgentGroupPerform&) override { return kVoiceMRD; }
};

struct LogoutStream : AgentSGLogoutStream {
    std::vector<agent_sg_logout::Record> records;
    void SendAgentSGLogout(PeripheralBase&, Agent&, const AgentSkillGroup&,
                           const agent_sg_logout::Record& record) override {
        records.push_back(record);
    }
};

struct Buffers : CTIAgentEventBuffer {
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> appended;
    bool AppendAgentEventRecord(int32_t ctiNumber, const std::vector<uint8_t>& record) override {
        appended.emplace_back(ctiNumber, record);
        return true;
    }
};

class AgentStateTest : public agent_test::AgentModelTest {
  protected:
    void SetUp() override {
        AgentModelTest::SetUp();
        agentTables.Install();
        SetAgentGroupStatistics(&stats);
        SetAgentSGLogoutStream(&logouts);
        SetCTIAgentEventBuffer(&buffers);
        SetCTICtrlBlockList(&blocks);
        SetProcessIdentity(&identity);
        SetXRBSendSink(&sink);
        peripheral = block->AddPeripheral(5, "PR5", 13);
        for (auto [number, stid] : {std::pair{12, 7001}, std::pair{13, 7002}}) {
            auto* group = new AgentGroupPerform;
            group->peripheralNumber = number;
            group->skillTargetID = stid;
            groups.emplace_back(group);
            agentTables.groups[stid] = group;
            agentTables.byNumber[number] = group;
        }
        agent = new Agent("4711", peripheral);
        agent->Register();
        agent->SetSkillTargetID(5000);
        agent->SetExtensionNumber("2001", nullptr);
        agent->AddSkillGroup(7001, kVoiceMRD, 12, true);
        agent->AddSkillGroup(7002, kVoiceMRD, 13, true);
        voice = agent->GetMRDListEntry(kVoiceMRD);
        voice->SetMode(1);
        voice->SetMaxTaskLimit(1);
    }
    void TearDown() override {
        if (agent != nullptr) DestroyObject(agent);
        SetXRBSendSink(nullptr);
        SetProcessIdentity(nullptr);
        SetCTICtrlBlockList(nullptr);
        SetCTIAgentEventBuffer(nullptr);
        SetAgentSGLogoutStream(nullptr);
        AgentModelTest::TearDown();
    }
    AgentSkillGroup* Member(int32_t number) {
        return agent->FindSkillGroupByPeripheralNumberInMRD(number, voice);
    }
    Moves Net() {
        std::map<int32_t, int32_t> sum;
        for (auto [element, delta] : stats.added) sum[element] += delta;
        Moves out;
        for (auto [element, total] : sum)
            if (total != 0) out.emplace_back(element, total);
        return out;
    }

    Tables agentTables;
    Statistics stats;
    LogoutStream logouts;
    Buffers buffers;
    CTICtrlBlockListRecord blocks;
    ProcessIdentityRecord identity;
    transport_test::RecordingSink sink;
    std::vector<std::unique_ptr<AgentGroupPerform>> groups;
    PeripheralBase* peripheral = nullptr;
    Agent* agent = nullptr;
    MRDListEntry* voice = nullptr;
};

// ---- precedence ----

// The MRD state of memberships in slot order: the later of two states that do not beat each other wins,
// talking or active decides at once, and LOGIN or UNKNOWN change nothing.
TEST_F(AgentStateTest, TheMRDStateFollowsThePrecedenceOfItsMemberships) {
    const struct {
        std::vector<int32_t> states;
        int32_t expected;
    } cases[] = {
        {{as::READY, as::NOT_ACTIVE}, as::NOT_ACTIVE},
        {{as::NOT_ACTIVE, as::READY}, as::READY},
        {{as::PAUSED, as::HOLD}, as::HOLD},
        {{as::HOLD, as::PAUSED}, as::PAUSED},
        {{as::RESERVED, as::HOLD}, as::HOLD},
        {{as::HOLD, as::RESERVED}, as::HOLD},
        {{as::READY, as::NOT_READY}, as::READY},
        {{as::NOT_READY, as::BUSY_OTHER}, as::NOT_READY},
        {{as::BUSY_OTHER, as::NOT_READY}, as::NOT_READY},
        {{as::WORK_NOT_READY, as::INTERRUPTED}, as::INTERRUPTED},
        {{as::WORK_READY, as::HOLD, as::READY}, as::WORK_READY},
        {{as::NOT_READY, as::WORK_READY}, as::WORK_READY},
        {{as::READY, as::TALKING, as::ACTIVE}, as::TALKING},
        {{as::WORK_READY, as::ACTIVE, as::TALKING}, as::ACTIVE},
        {{as::LOGIN}, as::LOGOUT},
        {{as::UNKNOWN, as::LOGIN}, as::LOGOUT},
        {{as::READY, as::UNKNOWN, as::LOGIN}, as::READY},
    };
    for (const auto& c : cases) {
        MRDListEntry entry(3, 5000);
        std::vector<AgentSkillGroup*> members;
        for (size_t i = 0; i < c.states.size(); ++i) {
            auto* m = new AgentSkillGroup(nullptr, 8000 + int32_t(i), 3, 20 + int32_t(i));
            m->UpdateStatus(1, 1);
            m->SetState(c.states[i]);
            entry.AddSkillGroup(m);
        }
        // An inactive membership in TALKING does not count.
        auto* inactive = new AgentSkillGroup(nullptr, 8100, 3, 40);
        inactive->SetState(as::TALKING);
        entry.AddSkillGroup(inactive);
        EXPECT_EQ(agent_precedence::ComputeFromMemberships(entry), c.expected)
            << "case of " << c.states.size();
    }
}

// Voice: a change from or to BUSY_OTHER that computes READY keeps the MRD state; other MRDs follow it.
TEST_F(AgentStateTest, TheBusyOtherRuleHoldsTheVoiceStateOnly) {
    EXPECT_EQ(agent_states::SetAgentState(*agent, as::BUSY_OTHER, 0, 12, -1, 0, kVoiceMRD, false), 1);
    EXPECT_EQ(voice->GetState(), as::BUSY_OTHER);
    EXPECT_EQ(agent_states::SetAgentState(*agent, as::READY, 0, 12, -1, 0, kVoiceMRD, false), 0);
    EXPECT_EQ(Member(12)->GetState(), as::READY);
    EXPECT_EQ(voice->GetState(), as::BUSY_OTHER);
    // any other change computes afresh
    EXPECT_EQ(agent_states::SetAgentState(*agent, as::NOT_READY, 0, 13, -1, 0, kVoiceMRD, false), 1);
    EXPECT_EQ(voice->GetState(), as::READY);

    agent->AddMRDListEntry(2);
    MRDListEntry* chat = agent->GetMRDListEntry(2);
    chat->SetMode(1);
    agent->AddSkillGroup(7003, 2, 30, true);
    agent_states::SetAgentState(*agent, as::BUSY_OTHER, 0, 30, -1, 0, 2, false);
    EXPECT_EQ(agent_states::SetAgentState(*agent, as::READY, 0, 30, -1, 0, 2, false), 1);
    EXPECT_EQ(chat->GetState(), as::READY);
}

TEST_F(AgentStateTest, RefusedRequestsLeaveTheAgentUnchanged) {
    const int32_t before = voice->GetState();
    EXPECT_EQ(agent_states::SetAgentState(*agent, as::READY, 0, -1, -1, 0, kVoiceMRD, false), 0);
    EXPECT_TRUE(Traced("Illegal combination of Agent State '3' and SkillGroupNum '-1'"));
    EXPECT_EQ(agent_states::SetAgentState(*agent, as::READY, 0, 12, -1, 0, 9, false), 0);
    EXPECT_TRUE(Traced("Agent::SetAgentState - MRD:9 not found!"));
    EXPECT_EQ(voice->GetState(), before);
    EXPECT_TRUE(stats.added.empty());
    // a skill group the agent lacks becomes a non-configured membership with the requested state
    EXPECT_EQ(agent_states::SetAgentState(*agent, as::READY, 0, 55, -1, 0, kVoiceMRD, false), 1);
    ASSERT_NE(Member(55), nullptr);
    EXPECT_FALSE(Member(55)->IsSkillGroupMemberConfigured());
    EXPECT_EQ(Member(55)->GetState(), as::READY);
    EXPECT_FALSE(Member(55)->IsCountedInSkillGroup());
}

// ---- contributions ----

TEST_F(AgentStateTest, EachStateChangeMovesEachSkillGroupElementOnce) {
    agent_states::SetAgentState(*agent, as::READY, 0, 12, -1, 0, kVoiceMRD, false);
    EXPECT_EQ(stats.added, (Moves{{0, 1}, {3, 1}, {1, 1}, {85, 1}}));
    AgentSkillGroup* m = Member(12);
    // the same state added again moves nothing
    agent_contributions::AddToSkillGroupStats(*agent, m, as::READY);
    EXPECT_EQ(stats.added.size(), 4u);

    stats.added.clear();
    agent_states::SetAgentState(*agent, as::WORK_READY, 0, 12, -1, 0, kVoiceMRD, false);
    EXPECT_EQ(stats.added, (Moves{{1, -1}, {85, -1}, {8, 1}}));  // ready (3) stays
    stats.added.clear();
    agent_states::SetAgentState(*agent, as::NOT_READY, 0, 12, -1, 0, kVoiceMRD, false);
    EXPECT_EQ(stats.added, (Moves{{8, -1}, {3, -1}, {2, 1}}));
    stats.added.clear();
    agent_states::SetAgentState(*agent, as::HOLD, 0, 12, -1, 0, kVoiceMRD, false);
    agent_states::SetAgentState(*agent, as::RESERVED, 0, 12, -1, 0, kVoiceMRD, false);
    agent_states::SetAgentState(*agent, as::BUSY_OTHER, 0, 12, -1, 0, kVoiceMRD, false);
    agent_states::SetAgentState(*agent, as::TALKING, 0, 12, -1, 0, kVoiceMRD, false);
    EXPECT_EQ(m->GetTalkingMode(), talking_mode::kOther);  // no current line
    agent_states::SetAgentState(*agent, as::INTERRUPTED, 0, 12, -1, 0, kVoiceMRD, false);
    agent_states::SetAgentState(*agent, as::WORK_NOT_READY, 0, 12, -1, 0, kVoiceMRD, false);
    EXPECT_EQ(Net(), (Moves{{2, -1}, {7, 1}}));
    stats.added.clear();
    agent_states::SetAgentState(*agent, as::LOGOUT, 0, 12, -1, 3, kVoiceMRD, false);
    EXPECT_EQ(stats.added, (Moves{{7, -1}, {0, -1}}));
    EXPECT_EQ(m->GetStatus(), 0);
    EXPECT_FALSE(m->IsCountedInSkillGroup());
}

// Over a whole session every element returns to where it began.
TEST_F(AgentStateTest, ASessionLeavesNoContributionBehind) {
    for (int32_t state :
         {as::READY, as::TALKING, as::HOLD, as::TALKING, as::WORK_READY, as::READY, as::BUSY_OTHER,
          as::RESERVED, as::INTERRUPTED, as::NOT_ACTIVE, as::PAUSED, as::ACTIVE})
        for (int32_t number : {12, 13})
            agent_states::SetAgentState(*agent, state, 0, number, -1, 0, kVoiceMRD, false);
    EXPECT_FALSE(stats.added.empty());
    agent_states::SetAgentState(*agent, as::LOGOUT, 0, -1, -1, 0, kVoiceMRD, false);
    EXPECT_EQ(Net(), Moves{});
    EXPECT_EQ(voice->GetState(), as::LOGOUT);
    EXPECT_EQ(Member(12)->GetStatus(), 0);
    EXPECT_EQ(Member(13)->GetStatus(), 0);
}

using CounterFacility = perf_counters_test::PublishedCounters;

// The process counters count an agent once whatever its memberships, and an unbound (non-configured)
// membership takes back what it counted: talking twice and logging out leaves no talking agent behind.
TEST_F(AgentStateTest, ProcessCountersCountEachAgentOnceAndReturnToZero) {
    CounterFacility facility;
    KwvPerformance library{&facility};
    QVOPerfCounters::SetLibrary(&library);
    ASSERT_TRUE(info->GetPerfCounters().Initialize("kq1 node"));
    auto counter = [&](int32_t kind) { return facility.values[QVOPerfCounters::CounterOfKind(kind)]; };

    for (int32_t number : {12, 13, 55})
        agent_states::SetAgentState(*agent, as::READY, 0, number, -1, 0, kVoiceMRD, false);
    EXPECT_EQ(counter(QVO_LOGGED_IN_AGENTS), 1);
    EXPECT_EQ(counter(QVO_READY_AGENTS), 1);
    agent_states::SetAgentState(*agent, as::TALKING, 0, 55, -1, 0, kVoiceMRD, false);
    agent_states::SetAgentState(*agent, as::TALKING, 0, 55, -1, 0, kVoiceMRD, false);
    EXPECT_EQ(counter(QVO_TALKING_AGENTS), 1);
    EXPECT_FALSE(Member(55)->IsCountedInSkillGroup());
    agent_states::SetAgentState(*agent, as::LOGOUT, 0, -1, -1, 0, kVoiceMRD, false);
    EXPECT_EQ(counter(QVO_TALKING_AGENTS), 0);
    EXPECT_EQ(counter(QVO_READY_AGENTS), 0);
    EXPECT_EQ(counter(QVO_LOGGED_IN_AGENTS), 0);

    info->GetPerfCounters().Reset();
    QVOPerfCounters::SetLibrary(nullptr);
}

// With the optional counters on, each logon and logoff of an agent recomputes the logged-out agents as the
// configured agents less the logged-in ones; with them off that counter is left alone.
TEST_F(AgentStateTest, LogonAndLogoffRecomputeTheLoggedOutAgentsWhileTheOptionalCountersAreOn) {
    CounterFacility facility;
    KwvPerformance library{&facility};
    QVOPerfCounters::SetLibrary(&library);
    ASSERT_TRUE(info->GetPerfCounters().Initialize("kq1 node"));
    auto counter = [&](int32_t kind) { return facility.values[QVOPerfCounters::CounterOfKind(kind)]; };
    library.SetPerfCounterValueSync(QVOPerfCounters::CounterOfKind(QVO_CONFIGURED_AGENTS), 10);

    block->SetQVOOptionalCounters(1);
    agent_states::SetAgentState(*agent, as::READY, 0, 12, -1, 0, kVoiceMRD, false);
    EXPECT_EQ(counter(QVO_LOGGEDOUT_AGENTS), 9);
    agent_states::SetAgentState(*agent, as::LOGOUT, 0, -1, -1, 0, kVoiceMRD, false);
    EXPECT_EQ(counter(QVO_LOGGEDOUT_AGENTS), 10);

    block->SetQVOOptionalCounters(0);
    library.SetPerfCounterValueSync(QVOPerfCounters::CounterOfKind(QVO_LOGGEDOUT_AGENTS), 0);
    agent_states::SetAgentState(*agent, as::READY, 0, 12, -1, 0, kVoiceMRD, false);
    EXPECT_EQ(counter(QVO_LOGGED_IN_AGENTS), 1);
    EXPECT_EQ(counter(QVO_LOGGEDOUT_AGENTS), 0);

    info->GetPerfCounters().Reset();
    QVOPerfCounters::SetLibrary(nullptr);
}

// ---- logout ----

TEST_F(AgentStateTest, ALogoutWritesTheGoldenSkillGroupLogoutRecord) {
    Now(At(9, 0));
    agent_states::SetAgentState(*agent, as::READY, 0, 12, -1, 0, kVoiceMRD, false);
    Now(At(9, 10));
    agent_states::SetAgentState(*agent, as::LOGOUT, 0, 12, -1, 7, kVoiceMRD, false);
    ASSERT_EQ(logouts.records.size(), 1u);
    const agent_sg_logout::Record golden = {
        0x88, 0x13, 0x00, 0x00,  // agent 5000
        0x59, 0x1B, 0x00, 0x00,  // skill group 7001
        0x24, 0x49, 0xDA, 0x01,  // logout time, high word
        0x00, 0x24, 0xAE, 0xF2,  // low word
        0x58, 0x02, 0x00, 0x00,  // 600 s logged on
        0x07, 0x00, 0x00, 0x00,  // reason 7
    };
    EXPECT_EQ(logouts.records[0], golden);
    // a non-configured membership (no skill target id) writes none
    agent_states::SetAgentState(*agent, as::READY, 0, 55, -1, 0, kVoiceMRD, false);
    agent_states::SetAgentState(*agent, as::LOGOUT, 0, 55, -1, 0, kVoiceMRD, false);
    EXPECT_EQ(logouts.records.size(), 1u);
}

// Durations are seconds already spent in the new state: never negative, never before the login.
TEST_F(AgentStateTest, DurationsAreClampedAtZeroAndAtTheLogin) {
    Now(At(9, 0));
    agent_states::SetAgentState(*agent, as::READY, 0, 12, -1, 0, kVoiceMRD, false);
    Now(At(9, 10));
    agent_states::SetAgentState(*agent, as::NOT_READY, -50, 12, -1, 0, kVoiceMRD, false);
    EXPECT_EQ(Member(12)->GetStateInitTime(), At(9, 10));
    EXPECT_EQ(Member(12)->GetDurationState(), 0);
    EXPECT_EQ(Member(12)->GetSessionTime(IntervalStateTimes::kAvailable), At(9, 10) - At(9, 0));
    agent_states::SetAgentSkillGroupState(*agent, as::READY, -50, 12, -1, 0, kVoiceMRD);
    EXPECT_EQ(Member(12)->GetStateInitTime(), At(9, 10));
    agent_states::SetAgentState(*agent, as::WORK_READY, 3600, 12, -1, 0, kVoiceMRD, false);
    EXPECT_EQ(Member(12)->GetStateInitTime(), At(9, 0));
    Now(At(9, 20));
    EXPECT_EQ(agent_cti::GetDurationLoginTime(*agent, 12, kVoiceMRD), 1200);
    Now(At(8, 0));  // a clock set back: a login time is never in the future
    EXPECT_EQ(agent_cti::GetDurationLoginTime(*agent, 12, kVoiceMRD), 0);
}

// ---- CTI ----

std::vector<uint8_t> GoldenAgentEvent() {
    return {
        0x05, 0x00, 0x00, 0x00,                        // peripheral 5
        0x0D, 0x00,                                    // client type 13
        0x03, 0x00,                                    // requested READY
        0x03, 0x00,                                    // MRD state READY
        0x00, 0x00,                                    // reason
        0x00, 0x00, 0x00, 0x00,                        // duration
        0x00, 0x00, 0x00, 0x00,                        // seconds in state
        0x88, 0x13, 0x00, 0x00,                        // agent 5000
        0xFF, 0xFF, 0xFF, 0xFF,                        // no team
        0x59, 0x1B, 0x00, 0x00,                        // skill group 7001
        0x0C, 0x00, 0x00, 0x00,                        // skill group number 12
        0x00, 0x00,                                    // lines used
        0xFF, 0xFF,                                    // current line -1
        0x00, 0x00, 0x00, 0x00,                        // CTI client status
        0x01, 0x00, 0x00, 0x00,                        // MRD 1
        0x00, 0x00, 0x00, 0x00,                        // tasks
        0x01, 0x00, 0x00, 0x00,                        // task limit
        0x00, 0x00, 0x00, 0x00,                        // beyond limit
        0x01, 0x00, 0x00, 0x00,                        // mode
        0x01, 0x00, 0x00, 0x00,                        // available
        0x00, 0x00, 0x00, 0x00,                        // direction
        0x04, 0x00, '2',  '0',  '0', '1', 0x00, 0x00,  // extension
        0x04, 0x00, '4',  '7',  '1', '1', 0x00, 0x00,  // peripheral number
        0x04, 0x00, '2',  '0',  '0', '1', 0x00, 0x00,  // instrument
        0x00, 0x00, 0x00, 0x00,                        // signature
        0x00, 0x00, 0x00, 0x00,                        // terminal
        0x00, 0x00, 0x00, 0x00,                        // unique instance id
    };
}

TEST_F(AgentStateTest, UnbufferedAgentEventsAreTheirOwnMessagePerPresentClient) {
    block->SetCTIAgentEventFlushTimeout(0);
    blocks.blocks = {{true, 3, 9}, {false, 4, 10}, {true, 6, 255}};
    agent_states::SetAgentState(*agent, as::READY, 0, 12, -1, 0, kVoiceMRD, true);
    const auto sent = sink.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].messageClass, 17);
    EXPECT_EQ(sent[0].messageType, 14);
    std::vector<uint8_t> golden = {0x03, 0, 0, 0, 0x01, 0, 0, 0};
    const auto record = GoldenAgentEvent();
    golden.insert(golden.end(), record.begin(), record.end());
    EXPECT_EQ(sent[0].body, golden);
    EXPECT_TRUE(buffers.appended.empty());
}

TEST_F(AgentStateTest, BufferedAgentEventsGoToEachPresentClientsBuffer) {
    block->SetCTIAgentEventFlushTimeout(500);
    info->PeekGlobalObject()->SetTraceCTIMsg(1);
    blocks.blocks = {{true, 3, 9}, {false, 4, 10}, {true, 6, 11}};
    agent_states::SetAgentState(*agent, as::READY, 0, 12, -1, 0, kVoiceMRD, true);
    EXPECT_TRUE(sink.Sent().empty());
    EXPECT_EQ(TraceCount("CTI_AGENT_EVENT  AgentID=4711 MRD=1 State=AS_AVAILABLE AvailStatus=1 Direction=0 "
                         "Instrument=2001 Sig=, UniqueInstID="),
              1);
    ASSERT_EQ(buffers.appended.size(), 2u);
    EXPECT_EQ(buffers.appended[0], std::make_pair(3, GoldenAgentEvent()));
    EXPECT_EQ(buffers.appended[1].first, 6);
    // without the notify flag nothing goes out
    agent_states::SetAgentState(*agent, as::NOT_READY, 0, 12, -1, 0, kVoiceMRD, false);
    EXPECT_EQ(buffers.appended.size(), 2u);
    // a membership of another MRD stops the report
    std::vector<uint8_t> record;
    EXPECT_FALSE(agent_cti::BuildAgentEventRecord(*agent, Member(12), as::READY, 0, 0, 2, &record));
    EXPECT_TRUE(Traced("is different than MRDomainID parameter '2'"));
}

// Without a CTI control block nothing is sent, but the CTI message trace still names the agent's event.
TEST_F(AgentStateTest, WithoutACTIClientTheAgentEventIsOnlyTraced) {
    block->SetCTIAgentEventFlushTimeout(0);
    info->PeekGlobalObject()->SetTraceCTIMsg(1);
    blocks.blocks = {};
    agent_states::SetAgentState(*agent, as::READY, 0, 12, -1, 0, kVoiceMRD, true);
    EXPECT_TRUE(sink.Sent().empty());
    EXPECT_TRUE(buffers.appended.empty());
    EXPECT_EQ(TraceCount("CTI_AGENT_EVENT  AgentID=4711 MRD=1 State=AS_AVAILABLE AvailStatus=1 Direction=0 "
                         "Instrument=2001 Sig=, UniqueInstID="),
              1);
}

TEST_F(AgentStateTest, InterruptAdvisoriesCarryTheirInvokeIDs) {
    blocks.blocks = {{true, 3, 9}};
    agent->AddMRDListEntry(2);
    agent->AddMRDListEntry(4);
    MRDListEntry* chat = agent->GetMRDListEntry(2);
    MRDListEntry* mail = agent->GetMRDListEntry(4);
    agent_cti::SendInterruptAdvisory(*agent, *chat, 4);
    const int32_t first = agent->GetInterruptingInvokeID();
    agent_cti::SendInterruptAdvisory(*agent, *mail, 2);
    EXPECT_EQ(agent->GetInterruptingInvokeID(), first + 1);
    EXPECT_EQ(chat->m_InterruptState, 2);
    auto sent = sink.Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].messageType, 69);
    const std::vector<uint8_t> golden = {0x03,
                                         0,
                                         0,
                                         0,
                                         uint8_t(first),
                                         uint8_t(first >> 8),
                                         uint8_t(first >> 16),
                                         uint8_t(first >> 24),
                                         0x02,
                                         0,
                                         0,
                                         0,
                                         0x04,
                                         0,
                                         0,
                                         0,
                                         0x88,
                                         0x13,
                                         0,
                                         0};
    EXPECT_EQ(sent[0].body, golden);

    // the done advisory carries the invoke id the application reported for the entry
    chat->m_InterruptingInvokeID = 0x1234;
    agent_cti::SendInterruptDoneAdvisory(*agent, *chat, 4, -1, 4);  // o equals c: nothing
    EXPECT_EQ(sink.Sent().size(), 2u);
    agent_cti::SendInterruptDoneAdvisory(*agent, *chat, 4, -1, -1);
    sent = sink.Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].messageType, 72);
    EXPECT_EQ(sent[2].body,
              (std::vector<uint8_t>{0x03, 0, 0, 0, 0x34, 0x12, 0, 0, 0x02, 0, 0, 0, 0x88, 0x13, 0, 0}));
    EXPECT_EQ(chat->m_InterruptState, 1);
}

// Other talk on the current line: incoming or outgoing by the call's type and by which end of the call
// the agent's extension is; outgoing without a call; other talking modes give no direction here.
TEST_F(AgentStateTest, OtherTalkTakesItsDirectionFromTheCall) {
    agent_states::SetAgentState(*agent, as::TALKING, 0, 12, 0, 0, kVoiceMRD, false);
    agent->GetInstrument()->SetCallData(AgentConnectionID(77, "2001", 0), 0, line_type::LT_INSIDE, 12, false,
                                        true, false, -1, nullptr, -1);
    agent->SetCurrentLine(0);
    voice->m_TalkingMode = talking_mode::kOther;
    TestCall call;
    const struct {
        bool found;
        int32_t callType;
        const char* source;
        const char* destination;
        int32_t direction;
    } cases[] = {
        {false, -1, "", "", 4},       {true, 6, "2001", "", 3},     {true, 1, "2001", "3001", 4},
        {true, 1, "3001", "2001", 3}, {true, 1, "3001", "3002", 4},
    };
    for (const auto& c : cases) {
        call.callType = c.callType;
        call.sourceDevice = c.source;
        call.destinationDevice = c.destination;
        calls.active.clear();
        if (c.found) calls.active[77] = &call;
        EXPECT_EQ(agent_cti::GetDirectionType(*agent, kVoiceMRD), c.direction)
            << c.callType << " " << c.source << " " << c.destination;
    }
    voice->m_TalkingMode = talking_mode::kInbound;
    EXPECT_EQ(agent_cti::GetDirectionType(*agent, kVoiceMRD), 0);
}

// A CTI agent event held back during a QTF table gives the same record when delivered; the duration and
// statistics queries of an MRD the agent lacks answer nothing and say so.
TEST_F(AgentStateTest, HeldAgentEventsAndMRDQueries) {
    block->SetCTIAgentEventFlushTimeout(500);
    blocks.blocks = {{true, 3, 9}};
    agent_states::SetAgentState(*agent, as::READY, 0, 12, -1, 0, kVoiceMRD, false);
    agent_cti::PendingCTIAgentEvent pending(agent, Member(12), as::READY, 0, 0, kVoiceMRD);
    EXPECT_TRUE(buffers.appended.empty());
    pending.Deliver();
    ASSERT_EQ(buffers.appended.size(), 1u);
    EXPECT_EQ(buffers.appended[0], std::make_pair(3, GoldenAgentEvent()));
    pending.SetAgent(nullptr);
    pending.Deliver();
    EXPECT_EQ(buffers.appended.size(), 1u);

    Now(At(9, 2));
    EXPECT_EQ(agent_cti::GetDurationCurrentState(*agent, kVoiceMRD), 120);
    EXPECT_EQ(agent_cti::GetDurationCurrentState(*agent, 6), 0);
    EXPECT_TRUE(Traced("Agent::GetDurationCurrentState - MRD:6 not found!"));
    int32_t record[64] = {};
    EXPECT_TRUE(agent_cti::GetCTISessionStatistics(*agent, record, kVoiceMRD));
    EXPECT_FALSE(agent_cti::GetCTISessionStatistics(*agent, record, 6));
    EXPECT_TRUE(Traced("Agent::GetCTISessionStatistics - MRD:6 not found!"));
    EXPECT_TRUE(agent_cti::GetCTITodayStatistics(*agent, record, kVoiceMRD));
    int32_t nonACD[4] = {};
    EXPECT_FALSE(agent_cti::GetCTITodayNonACDStatistics(*agent, nonACD, 6));
    EXPECT_TRUE(Traced("Agent::GetCTITodayStatistics - MRD:6 not found!"));
}

// The final maintenance request hands over the calls of the agent's lines, then the call alerting at it,
// as handled calls; lines without a call and an alerting call the peripheral no longer has add nothing.
TEST_F(AgentStateTest, TheFinalMaintenanceRequestCarriesTheFailoverData) {
    AgentInstrument* instrument = agent->GetInstrument();
    instrument->SetCallData(AgentConnectionID(77, "2001", 0), 0, line_type::LT_INBOUND_ACD, 12, false, true,
                            true, -1, nullptr, -1);
    instrument->DefineLineType(1, line_type::LT_OUTBOUND);
    instrument->SetCallData(AgentConnectionID(78, "2001", 1), 2, line_type::LT_OUTBOUND, 13, false, true,
                            false, -1, nullptr, -1);
    TestCall first, alerting;
    first.values.callID = 77;
    alerting.alerting = {4, line_type::LT_INBOUND_ACD, 12, "2001"};
    calls.active = {{77, &first}, {90, &alerting}};
    agent->SetAlertingCallID(90);
    info->PeekGlobalObject()->SetDisplayAgentChanges(1);

    auto request = agent_maintenance::CreateFinalSetAgentStateRequestForMM(*agent, 5, 1);
    ASSERT_EQ(request->HandledCallCount(), 3);
    const struct {
        int32_t callID, skillGroup, lineType;
        const char* device;
    } expected[] = {{77, 12, line_type::LT_INBOUND_ACD, "2001"},
                    {78, 13, line_type::LT_OUTBOUND, "2001"},
                    {90, 12, line_type::LT_INBOUND_ACD, "2001"}};
    for (int i = 0; i < 3; ++i) {
        TPCSTASetAgentStateMsg::HandledCall call;
        ASSERT_TRUE(request->GetHandledCall(i, &call));
        EXPECT_EQ(call.callId, expected[i].callID) << i;
        EXPECT_EQ(call.sg, expected[i].skillGroup) << i;
        EXPECT_EQ(call.lt, expected[i].lineType) << i;
        EXPECT_EQ(call.dev, expected[i].device) << i;
    }
    EXPECT_TRUE(Traced("Creating FailoverData - Agent 5000, 4711, CallID 90, SG 12, LT 0, Dev 2001, CT 0"));
    EXPECT_TRUE(
        Traced("CreateFinalSetAgentStateRequestForMM - Adding FailoverData - Agent 5000, 4711, "
               "CallID 78, SG 13, LT 7, Dev 2001"));
    EXPECT_TRUE(agent->TakeFailoverData().empty());

    calls.active.erase(90);  // the alerting call is gone: only the lines' calls remain
    request = agent_maintenance::CreateFinalSetAgentStateRequestForMM(*agent, 5, 2);
    EXPECT_EQ(request->HandledCallCount(), 2);
}

TEST_F(AgentStateTest, WZUCodingsSwapLoginAndLogout) {
    const std::pair<int32_t, std::pair<int32_t, int32_t>> cases[] = {
        {as::LOGIN, {1, 1}},  {as::LOGOUT, {0, 0}},   {as::READY, {3, 3}},        {as::UNKNOWN, {9, 14}},
        {as::HOLD, {10, 10}}, {as::ACTIVE, {11, 14}}, {as::NOT_ACTIVE, {14, 14}}, {77, {9, 14}}};
    for (const auto& [state, codes] : cases) {
        voice->SetStateAndInitTime(state);
        EXPECT_EQ(agent_cti::GetWZUAgentState(*agent, kVoiceMRD), codes.first) << state;
        EXPECT_EQ(agent_cti::ReducedWZUAgentState(state), codes.second) << state;
    }
    EXPECT_EQ(agent_cti::GetWZUAgentState(*agent, 9), 0);
}

// ---- state transfer ----

TEST_F(AgentStateTest, AgentsAndTheirStatesSurviveAStateTransfer) {
    // The skill groups' statistics objects are the statistics band's model objects; the stand-ins here are
    // not, so the memberships stay unbound.
    agentTables.groups.clear();
    agent_states::SetAgentState(*agent, as::WORK_READY, 0, 12, -1, 0, kVoiceMRD, false);
    agent_states::SetAgentState(*agent, as::NOT_READY, 0, 13, -1, 42, kVoiceMRD, false);
    const int32_t status12 = Member(12)->GetStatus();
    transfer_test::StateRecords records;
    uint32_t sent = 0;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records, &sent), 1);
    DestroyObject(agent);
    agent = nullptr;
    controller_test::DestroyModel(info);
    ASSERT_EQ(transfer_test::ReceiveStateRecords(records), 1);
    EXPECT_FALSE(Traced("(FAILED)"));
    EXPECT_EQ(TransferBuilder().ComputeChecksum(1), sent);
    Agent* received = static_cast<Agent*>(transfer_test::LastObjectOfClass("Agent"));
    ASSERT_NE(received, nullptr);
    agent = received;
    const MRDListEntry* entry = received->GetMRDListEntry(kVoiceMRD);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetState(), as::WORK_READY);
    const AgentSkillGroup* m12 = received->FindSkillGroupByPeripheralNumberInMRD(12, entry);
    const AgentSkillGroup* m13 = received->FindSkillGroupByPeripheralNumberInMRD(13, entry);
    ASSERT_TRUE(m12 != nullptr && m13 != nullptr);
    EXPECT_EQ(m12->GetState(), as::WORK_READY);
    EXPECT_EQ(m12->GetStatus(), status12);
    EXPECT_EQ(m13->GetState(), as::NOT_READY);
    EXPECT_EQ(m13->GetReasonCode(), 42);
}

}  // namespace agent_state_test_local

namespace agent_state_test_local {

// ---- maintenance mode ----

// The initial request goes once per migration, the final one always and ends it; neither trace shows the
// password the requests carry.
TEST_F(AgentStateTest, MaintenanceRequestsCarryTheStateAndHideThePassword) {
    using M = TPCSTASetAgentStateMsg;
    agent->SetPasswords("s3cret-pw", "other");
    agent->SetRemotePhoneNumber("5551234");
    agent->SetPhoneType(2);
    agent_states::SetAgentState(*agent, as::NOT_READY, 0, 12, -1, 31, kVoiceMRD, false);
    auto initial = agent_maintenance::CreateInitialSetAgentStateRequestForMM(*agent, 5, 0x77);
    ASSERT_NE(initial, nullptr);
    EXPECT_EQ(initial->GetInt(M::kAgentMode), 0);
    EXPECT_EQ(initial->GetInt(M::kEventReasonCode), 50100);
    EXPECT_EQ(initial->GetText(M::kDev), "2001;5551234");
    EXPECT_EQ(initial->GetText(M::kAGID), "4711");
    EXPECT_EQ(initial->GetInt(M::kWorkMode), 4);
    EXPECT_EQ(initial->GetText(M::kPassword), "s3cret-pw");
    EXPECT_EQ(agent_maintenance::CreateInitialSetAgentStateRequestForMM(*agent, 5, 0x78), nullptr);

    auto final = agent_maintenance::CreateFinalSetAgentStateRequestForMM(*agent, 5, 0x79);
    ASSERT_NE(final, nullptr);
    EXPECT_EQ(final->GetInt(M::kAgentMode), 2);
    EXPECT_EQ(final->GetInt(M::kEventReasonCode), 50101);
    EXPECT_EQ(final->GetInt(M::kWord1152), as::NOT_READY);
    EXPECT_EQ(final->GetInt(M::kWord1164), 31);
    EXPECT_FALSE(agent->IsMigrated());
    EXPECT_NE(agent_maintenance::CreateInitialSetAgentStateRequestForMM(*agent, 5, 0x7A), nullptr);

    initial->Print("MM", 1, 1);
    final->Print("MM", 1, 0);
    EXPECT_TRUE(Traced("CSTASetAgentState: MM"));
    EXPECT_FALSE(Traced("s3cret"));
}

}  // namespace agent_state_test_local

namespace agent_state_test_local {

// ---- call completion ----

// The counters a completed call adds, by line type and call type; a talk time equal to the short-call
// threshold is a short call; reservation calls count neither handled nor hold nor short.
// The end of a call on a line: traced with its times and connection; the supervisor assist flag stays
// only while another line talks and one holds.
TEST_F(AgentStateTest, ACallsEndKeepsSupervisorAssistOnlyWhileTalkingAndHolding) {
    namespace lt = line_type;
    namespace ls = line_state;
    info->PeekGlobalObject()->SetDisplayAgentChanges(1);
    AgentInstrument* instrument = agent->GetInstrument();
    instrument->SetCallData(AgentConnectionID(77, "2001", 0), 0, lt::LT_INBOUND_ACD, 12, false, true, true,
                            -1, nullptr, -1);
    instrument->SetCallData(AgentConnectionID(78, "2001", 0), 1, lt::LT_INSIDE, 12, false, true, false, -1,
                            nullptr, -1);
    instrument->SetCallData(AgentConnectionID(79, "2001", 0), 2, lt::LT_INSIDE, 12, false, true, false, -1,
                            nullptr, -1);
    instrument->GetLineByIndex(0)->SetState(ls::LS_TALKING, 0);
    instrument->GetLineByIndex(1)->SetState(ls::LS_HOLD, 0);
    agent->SetSupervisorAssistFlag(true);
    agent_completion::TerminateCall(*agent, *instrument->GetLineByIndex(2));
    EXPECT_TRUE(agent->GetSupervisorAssistFlag());
    EXPECT_TRUE(Traced("TerminateCall: AGSTID=5000 PeriphNo=4711 SG=12 LineType="));
    EXPECT_TRUE(Traced("Conn=(CID=79,DevID=2001,DevType="));
    instrument->GetLineByIndex(1)->SetState(ls::LS_TALKING, 0);
    agent_completion::TerminateCall(*agent, *instrument->GetLineByIndex(2));
    EXPECT_FALSE(agent->GetSupervisorAssistFlag());
}

// A QTF line state dated 2^31-1 seconds back makes the talk time of the call's end the largest int32 on
// its own: the handle time (talk, wrap-up and hold) the end adds saturates there instead of wrapping
// negative, and no counter of the membership moves backwards.
TEST_F(AgentStateTest, ACallsEndClampsTheDurationsAPeerDatedFarBack) {
    namespace lt = line_type;
    namespace ls = line_state;
    AgentInstrument* instrument = agent->GetInstrument();
    instrument->SetCallData(AgentConnectionID(80, "2001", 0), 0, lt::LT_INBOUND_ACD, 12, false, true, true,
                            -1, nullptr, -1);
    AgentLine* line = instrument->GetLineByIndex(0);
    line->SetState(ls::LS_TALKING, INT32_MAX);
    line->SetState(ls::LS_HOLD, 0);
    Now(At(9, 0, 3));
    line->SetState(ls::LS_TALKING, 0);
    AgentSkillGroupWZUHHData* data = Member(12)->GetCurrentWZUHHData();
    const int32_t handledBefore = data->m_HandledCallsTimeSession;
    ASSERT_GE(handledBefore, 0);
    statistics.added.clear();
    agent_completion::TerminateCall(*agent, *line);
    EXPECT_EQ(data->m_HandledCallsTimeSession, INT32_MAX);
    for (const auto& [element, delta] : statistics.added) EXPECT_GE(delta, 0) << "element " << element;
}

// Call and task handling add to a membership's interval element by its number; a held event asks
// whether the membership counts in talk reserve.
TEST_F(AgentStateTest, MembershipElementsAndTheTalkReserveTest) {
    AgentSkillGroup* m = Member(12);
    AgentSkillGroupWZUHHData* data = m->GetCurrentWZUHHData();
    const int32_t before = data->m_CallbackMessagesToHalf;
    agent_completion::AddToMembershipElement(*agent, 12, 13, 2, kVoiceMRD);
    agent_completion::AddToMembershipElement(*agent, 12, 13, 5, 2);          // no such entry
    agent_completion::AddToMembershipElement(*agent, 99, 13, 5, kVoiceMRD);  // no such membership
    EXPECT_EQ(data->m_CallbackMessagesToHalf, before + 2);
    EXPECT_FALSE(agent_completion::IsInTalkReserve(*agent, 12));
    m->SetTalkingMode(talking_mode::kReserve);
    EXPECT_TRUE(agent_completion::IsInTalkReserve(*agent, 12));
    EXPECT_FALSE(agent_completion::IsInTalkReserve(*agent, 13));
}

TEST_F(AgentStateTest, ACompletedCallCountsByLineTypeAndCallType) {
    namespace lt = line_type;
    struct Counts {
        int32_t handled, out, shortCalls, heldIn, callback;
        bool operator==(const Counts&) const = default;
    };
    const struct {
        int32_t lineType, callType, talk, hold, threshold, countOutbound;
        Counts expected;
    } cases[] = {
        {lt::LT_INBOUND_ACD, 1, 10, 5, 10, 0, {1, 0, 1, 1, 0}},
        {lt::LT_DID, 1, 11, 0, 10, 0, {1, 0, 0, 0, 0}},
        {lt::LT_INBOUND_ACD, 1, 3, 0, -1, 0, {1, 0, 0, 0, 0}},
        {lt::LT_INBOUND_ACD, 18, 3, 4, 10, 0, {0, 0, 0, 0, 0}},
        {lt::LT_OUTBOUND_ACD, 8, 30, 0, 10, 0, {0, 1, 0, 0, 0}},
        {lt::LT_OUTBOUND, 8, 30, 0, 10, 1, {1, 1, 0, 0, 0}},
        {lt::LT_MESSAGE, -1, 30, 0, 10, 0, {0, 0, 0, 0, 1}},
    };
    AgentSkillGroup* m = Member(12);
    AgentSkillGroupWZUHHData* data = m->GetCurrentWZUHHData();
    auto snapshot = [&] {
        return Counts{data->m_CallsHandledToHalf, data->m_AgentOutCallsToHalf, data->m_ShortCallsToHalf,
                      data->m_IncomingCallsOnHoldToHalf, data->m_CallbackMessagesToHalf};
    };
    for (const auto& c : cases) {
        agentTables.shortCalls = c.threshold;
        agentTables.countOutbound = c.countOutbound;
        const Counts before = snapshot();
        agent_completion::AddCompletionCounters(*agent, m, c.lineType, c.talk, c.talk + c.hold, c.hold, false,
                                                c.callType, nullptr);
        const Counts after = snapshot();
        const Counts moved{after.handled - before.handled, after.out - before.out,
                           after.shortCalls - before.shortCalls, after.heldIn - before.heldIn,
                           after.callback - before.callback};
        EXPECT_TRUE(moved == c.expected) << "line type " << c.lineType << " call type " << c.callType;
    }
}

}  // namespace agent_state_test_local

namespace agent_state_test_local {

// ---- interrupts ----

struct InterruptServices : AgentInterruptServices {
    std::vector<std::string> log;
    bool IsMRDConfigured(int32_t) override { return true; }
    void EndInterrupt(PeripheralBase&, Agent&, int32_t old) override {
        log.push_back("end " + std::to_string(old));
    }
    void SetTempNotRoutable(PeripheralBase&, Agent&, MRDListEntry& entry, bool on) override {
        log.push_back("not routable " + std::to_string(entry.GetMRDomainID()) + (on ? " on" : " off"));
    }
    void RestoreInterruptedMemberships(PeripheralBase&, Agent&, MRDListEntry& entry, int32_t event) override {
        log.push_back("restore " + std::to_string(entry.GetMRDomainID()) + " event " + std::to_string(event));
    }
};

// Non-interruptible work in one MRD interrupts the others with fresh invoke ids; when it ends, an entry
// whose application reported another interrupt gets the done advisory with the reported invoke id.
TEST_F(AgentStateTest, NonInterruptibleWorkInterruptsTheOtherMRDs) {
    InterruptServices services;
    SetAgentInterruptServices(&services);
    blocks.blocks = {{true, 3, 9}};
    agent->AddMRDListEntry(2);
    agent->AddMRDListEntry(4);
    MRDListEntry* chat = agent->GetMRDListEntry(2);
    MRDListEntry* mail = agent->GetMRDListEntry(4);
    chat->SetStateAndInitTime(as::READY);
    chat->m_Interruptible = 1;
    mail->SetStateAndInitTime(as::ACTIVE);
    mail->SetNumTasksInProgress(1);

    agent_interrupts::ReevaluateInterrupt(*agent);
    EXPECT_EQ(agent->GetInterruptingMRDomainID(), 4);
    EXPECT_TRUE(agent_interrupts::IsWorkingOnNonInterruptibleTask(*agent));
    EXPECT_EQ(chat->m_InterruptState, 2);
    EXPECT_EQ(mail->m_InterruptState, 1);
    auto sent = sink.Sent();
    ASSERT_EQ(sent.size(), 1u);  // the voice entry is logged out and hears nothing
    EXPECT_EQ(sent[0].messageType, 69);
    EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(sent[0].body.data() + 4)),
              agent->GetInterruptingInvokeID());
    EXPECT_EQ(services.log, std::vector<std::string>{"not routable 2 on"});

    // The work ends; the chat application had reported an interrupt by MRD 5 under invoke id 0x55.
    mail->SetNumTasksInProgress(0);
    chat->m_InterruptingMRDID = 5;
    chat->m_InterruptingInvokeID = 0x55;
    services.log.clear();
    agent_interrupts::ReevaluateInterrupt(*agent);
    EXPECT_EQ(agent->GetInterruptingMRDomainID(), -1);
    EXPECT_FALSE(agent_interrupts::IsWorkingOnNonInterruptibleTask(*agent));
    sent = sink.Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].messageType, 72);
    EXPECT_EQ(sent[1].body,
              (std::vector<uint8_t>{0x03, 0, 0, 0, 0x55, 0, 0, 0, 0x02, 0, 0, 0, 0x88, 0x13, 0, 0}));
    EXPECT_EQ(services.log, (std::vector<std::string>{"end 4", "restore 2 event 24"}));
    EXPECT_EQ(chat->m_InterruptingMRDID, -1);
    EXPECT_EQ(chat->m_InterruptingInvokeID, -1);
    SetAgentInterruptServices(nullptr);
}

}  // namespace agent_state_test_local

namespace agent_state_test_local {

// ---- CTI client status and agent removal ----

struct QTFStatus : AgentQTFStatus {
    std::vector<int32_t> codes;
    void SendAgentStatus(PeripheralBase&, Agent&, int32_t code) override { codes.push_back(code); }
};

// A client's status and signature reach the CTI clients once per change; the QTF hears of it only on IP
// peripherals while the agent is logged in to voice.
TEST_F(AgentStateTest, CTIClientStatusChangesAreReportedOnce) {
    QTFStatus qtf;
    SetAgentQTFStatus(&qtf);
    block->SetCTIAgentEventFlushTimeout(500);
    blocks.blocks = {{true, 3, 9}};
    EXPECT_TRUE(agent_cti::SetCTIClientStatus(*agent, 1, "desk-a", "inst-1", kVoiceMRD, true));
    EXPECT_FALSE(agent_cti::SetCTIClientStatus(*agent, 1, "desk-a", "inst-1", kVoiceMRD, true));
    ASSERT_EQ(buffers.appended.size(), 1u);
    const std::vector<uint8_t>& record = buffers.appended[0].second;
    EXPECT_EQ(platform::LoadU16(record.data() + 6), as::UNKNOWN);
    EXPECT_EQ(platform::LoadU32(record.data() + 40), 1u);
    EXPECT_TRUE(qtf.codes.empty());  // client type 13 is no IP peripheral

    PeripheralBase* ip = block->AddPeripheral(6, "PR6", 51);
    Agent* other = new Agent("4800", ip);
    other->Register();
    other->SetSkillTargetID(5100);
    other->GetMRDListEntry(kVoiceMRD)->SetStateAndInitTime(as::READY);
    agent_cti::SetCTIClientStatus(*other, 1, "desk-b", nullptr, kVoiceMRD, true);
    agent_cti::SetCTIClientStatus(*other, 0, "desk-b", nullptr, kVoiceMRD, true);
    EXPECT_EQ(qtf.codes, (std::vector<int32_t>{29, 21}));
    other->GetMRDListEntry(kVoiceMRD)->SetStateAndInitTime(as::LOGOUT);
    DestroyObject(other);
    SetAgentQTFStatus(nullptr);
}

TEST_F(AgentStateTest, TheAgentRemovedIndicationNamesTheAgent) {
    info->PeekGlobalObject()->SetTraceCTIMsg(1);
    blocks.blocks = {{false, 4, 10}};
    agent_cti::RemoveCTIServerAgent(5, "4711");
    EXPECT_TRUE(sink.Sent().empty());
    EXPECT_TRUE(Traced("CTI_AGENT_REMOVED_IND  AgentID=4711"));
    blocks.blocks = {{true, 3, 9}, {false, 4, 10}};
    agent_cti::RemoveCTIServerAgent(5, "4711");
    const auto sent = sink.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].messageType, 15);
    EXPECT_EQ(sent[0].body,
              (std::vector<uint8_t>{0x03, 0, 0, 0, 0x05, 0, 0, 0, 0x04, 0, '4', '7', '1', '1', 0, 0}));
}

}  // namespace agent_state_test_local

namespace agent_state_test_local {

// Voice requests for LOGOUT, NOT_READY, READY and RESERVED put the skill group's lines to idle; the other
// skill groups' lines keep their state.
TEST_F(AgentStateTest, ReadyAndLogoutIdleTheSkillGroupsVoiceLines) {
    AgentInstrument* instrument = agent->GetInstrument();
    ASSERT_NE(instrument, nullptr);
    instrument->DefineLineType(0, line_type::LT_INBOUND_ACD);
    instrument->DefineLineType(1, line_type::LT_INBOUND_ACD);
    instrument->GetLineByIndex(0)->SetStateAndSkillGroup(line_state::LS_WRAP, 0, 12);
    instrument->GetLineByIndex(1)->SetStateAndSkillGroup(line_state::LS_WRAP, 0, 13);
    agent_states::SetAgentState(*agent, as::READY, 0, 12, 0, 0, kVoiceMRD, false);
    EXPECT_EQ(instrument->GetLineByIndex(0)->GetLineState(), line_state::LS_IDLE);
    EXPECT_EQ(instrument->GetLineByIndex(1)->GetLineState(), line_state::LS_WRAP);
    agent_states::SetAgentState(*agent, as::TALKING, 0, 13, 1, 0, kVoiceMRD, false);
    EXPECT_EQ(instrument->GetLineByIndex(1)->GetLineState(), line_state::LS_WRAP);
    agent_states::SetAgentState(*agent, as::LOGOUT, 0, 13, 1, 0, kVoiceMRD, false);
    EXPECT_EQ(instrument->GetLineByIndex(1)->GetLineState(), line_state::LS_IDLE);
}

}  // namespace agent_state_test_local

namespace agent_state_test_local {

struct StateSync : AgentStateSync {
    std::vector<int32_t> flags;
    void SyncAgentState(PeripheralBase&, Agent&, int32_t flag) override { flags.push_back(flag); }
    std::vector<int32_t> statusZero;  // MRDs
    void CTIClientStatusZero(PeripheralBase&, Agent&, int32_t mrd) override { statusZero.push_back(mrd); }
};

// A client status 0 for a multichannel MRD is the peripheral's to apply; other statuses and the voice
// MRD's go no further.
TEST_F(AgentStateTest, AClientStatusZeroForAMultichannelMRDGoesToThePeripheral) {
    StateSync sync;
    SetAgentStateSync(&sync);
    EXPECT_FALSE(agent_cti::SetCTIClientStatus(*agent, 0, "desk", nullptr, 2, false));
    agent_cti::SetCTIClientStatus(*agent, 1, "desk", nullptr, 2, false);
    agent_cti::SetCTIClientStatus(*agent, 0, "desk", nullptr, kVoiceMRD, false);
    agent_cti::SetCTIClientStatus(*agent, 0, "desk", nullptr, 0, false);
    EXPECT_EQ(sync.statusZero, std::vector<int32_t>{2});
    EXPECT_TRUE(sync.flags.empty());
    SetAgentStateSync(nullptr);
}

TEST_F(AgentStateTest, AReassignedSkillGroupCarriesTheStateAndLogsTheOldOneOut) {
    StateSync sync;
    SetAgentStateSync(&sync);
    agent_states::SetAgentState(*agent, as::WORK_READY, 0, 12, -1, 0, kVoiceMRD, false);
    EXPECT_TRUE(agent_states::ReassignAgentSkillGroup(*agent, 12, 13));
    EXPECT_EQ(sync.flags, std::vector<int32_t>{1});  // the peripheral re-derives and sends the state
    EXPECT_EQ(Member(13)->GetState(), as::WORK_READY);
    EXPECT_TRUE(Member(13)->IsActive());
    EXPECT_FALSE(Member(12)->IsActive());
    EXPECT_EQ(voice->GetState(), as::WORK_READY);
    ASSERT_EQ(logouts.records.size(), 1u);
    EXPECT_EQ(platform::LoadU32(logouts.records[0].data() + 4), 7001u);

    agent->AddMRDListEntry(2);
    agent->AddSkillGroup(7003, 2, 30, true);
    EXPECT_FALSE(agent_states::ReassignAgentSkillGroup(*agent, 30, 12));
    EXPECT_TRUE(Traced("it should be in the voice MRD"));
    EXPECT_EQ(sync.flags.size(), 1u);
    SetAgentStateSync(nullptr);
}

// ---- whole-MRD logouts ----

// The active QTF side went out of service: the voice MRD logs out as a whole, each membership with its
// logout record and the reason, no contribution left behind, a fresh instrument and the line bookkeeping
// reset; another MRD logs out alone; an MRD the agent lacks changes nothing.
// A whole-MRD logout request tells the CTI clients once per logged-in membership, whatever the caller's
// flag; the same logout as a QTF batch row tells them nothing (the batch sends the row's own event after it).
TEST_F(AgentStateTest, AWholeMRDLogoutNotifiesPerMembershipExceptAsABatchRow) {
    block->SetCTIAgentEventFlushTimeout(500);
    blocks.blocks = {{true, 3, 9}};
    struct Case {
        const char* name;
        bool batchRow;
        size_t events;
    };
    const Case cases[] = {{"request", false, 2}, {"batch row", true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int32_t number : {12, 13})
            agent_states::SetAgentState(*agent, as::READY, 0, number, -1, 0, kVoiceMRD, false);
        buffers.appended.clear();
        if (c.batchRow) {
            EXPECT_EQ(agent_states::SetAgentSkillGroupState(*agent, as::LOGOUT, 0, -1, -1, 3, kVoiceMRD), 1);
        } else {
            agent_states::SetAgentState(*agent, as::LOGOUT, 0, -1, -1, 3, kVoiceMRD, false);
        }
        EXPECT_FALSE(Member(12)->IsActive());
        EXPECT_FALSE(Member(13)->IsActive());
        EXPECT_EQ(buffers.appended.size(), c.events);
    }
}

TEST_F(AgentStateTest, AnMRDLogsOutAsAWhole) {
    Now(At(9, 0));
    agent_states::SetAgentState(*agent, as::READY, 0, 12, -1, 0, kVoiceMRD, false);
    agent_states::SetAgentState(*agent, as::NOT_READY, 0, 13, -1, 3, kVoiceMRD, false);
    agent->AddMRDListEntry(2);
    agent->AddSkillGroup(7003, 2, 30, true);
    agent_states::SetAgentState(*agent, as::READY, 0, 30, -1, 0, 2, false);
    AgentInstrument* instrument = agent->GetInstrument();
    instrument->DefineLineType(0, line_type::LT_INBOUND_ACD);
    agent->SetCurrentLine(0);
    agent->SetPreviousCurrentLine(0);
    agent->SetLinesOnHold(1);
    agent->SetSupervisorAssistFlag(true);
    agent->SetAlertingCallID(77);
    agent->SetMigrated(true);
    Now(At(9, 5));

    agent_states::LogOutOfMRD(*agent, 7, true, 50, false);  // no such MRD
    EXPECT_TRUE(logouts.records.empty());

    agent_states::LogOutOfMRD(*agent, kVoiceMRD, true, 50, false);
    EXPECT_EQ(voice->GetState(), as::LOGOUT);
    EXPECT_FALSE(Member(12)->IsActive());
    EXPECT_FALSE(Member(13)->IsActive());
    ASSERT_EQ(logouts.records.size(), 2u);
    for (const auto& record : logouts.records) EXPECT_EQ(platform::LoadU32(record.data() + 20), 50u);
    ASSERT_NE(agent->GetInstrument(), nullptr);
    EXPECT_EQ(agent->GetInstrument()->GetLineByIndex(0), nullptr);
    EXPECT_EQ(agent->GetCurrentLine(), -1);
    EXPECT_EQ(agent->GetPreviousCurrentLine(), -1);
    EXPECT_EQ(agent->GetLinesOnHold(), 0);
    EXPECT_FALSE(agent->GetSupervisorAssistFlag());
    EXPECT_EQ(agent->GetAlertingCallID(), -1);
    EXPECT_FALSE(agent->IsMigrated());
    EXPECT_EQ(voice->GetReasonCode(), 0);
    EXPECT_TRUE(Net().empty());  // the chat membership is not bound to a skill group's statistics
    MRDListEntry* chat = agent->GetMRDListEntry(2);
    EXPECT_EQ(chat->GetState(), as::READY);
    EXPECT_TRUE(agent->FindSkillGroupByPeripheralNumberInMRD(30, chat)->IsActive());

    agent_states::LogOutOfMRD(*agent, 2, false, 9, false);
    EXPECT_EQ(chat->GetState(), as::LOGOUT);
    EXPECT_FALSE(agent->FindSkillGroupByPeripheralNumberInMRD(30, chat)->IsActive());
    EXPECT_EQ(logouts.records.size(), 3u);
    EXPECT_TRUE(agent->GetSessionID().empty());
}

// Under the trace-default switch a multichannel request names the membership and MRD states it moved
// between; voice requests and a switch left off trace nothing of the kind.
TEST_F(AgentStateTest, MultichannelRequestsAreTracedUnderTheTraceDefaultSwitch) {
    agent->AddMRDListEntry(2);
    agent->AddSkillGroup(7003, 2, 30, true);
    agent_states::SetAgentState(*agent, as::READY, 0, 30, -1, 0, 2, false);
    EXPECT_FALSE(Traced("SGState:["));
    info->PeekGlobalObject()->SetTraceDefault(1);
    agent_states::SetAgentState(*agent, as::NOT_READY, 0, 30, -1, 7, 2, false);
    EXPECT_TRUE(
        Traced("Agent::SetAgentState - STID=5000 MRDID=2 SGSTID=7003 SG#=30, SGState:[AV->NR] "
               "State:[AV->NR] Reason=7"));
    agent_states::SetAgentState(*agent, as::READY, 0, 12, -1, 0, kVoiceMRD, false);
    EXPECT_EQ(TraceCount("SGState:["), 1);
}

// A voice entry left LOGOUT gives up the agent's extension, remote phone and phone type; while it is
// logged in nothing changes.
TEST_F(AgentStateTest, TheVoiceLogoutCleanUpClearsTheDevice) {
    agent->SetRemotePhoneNumber("5550100");
    agent->SetPhoneType(2);
    agent_states::SetAgentState(*agent, as::READY, 0, 12, -1, 0, kVoiceMRD, false);
    agent_states::VoiceLogoutCleanUp(*agent);
    EXPECT_EQ(agent->GetExtension(), "2001");
    EXPECT_EQ(agent->GetPhoneType(), 2);

    agent_states::SetAgentState(*agent, as::LOGOUT, 0, 12, -1, 0, kVoiceMRD, false);
    agent_states::VoiceLogoutCleanUp(*agent);
    EXPECT_EQ(agent->GetExtension(), "");
    EXPECT_EQ(agent->GetLastLoggedInExtension(), "2001");
    EXPECT_EQ(agent->GetRemotePhoneNumber(), "");
    EXPECT_EQ(agent->GetPhoneType(), 0);
}

struct Counts : PeripheralAgentCounts {
    std::vector<std::string> log;
    void AddMRDLoggedOn(PeripheralBase&, int32_t mrd, int32_t delta) override {
        log.push_back("mrd " + std::to_string(mrd) + " " + std::to_string(delta));
    }
    void UpdateLoggedInAgents(PeripheralBase&, int32_t delta, Agent&, MRDListEntry&) override {
        log.push_back("logged in " + std::to_string(delta));
    }
    void AddNonDefaultLogins(PeripheralBase&, int32_t delta) override {
        log.push_back("non-default " + std::to_string(delta));
    }
    void ReportSGAvailabilityCountsIfNecessary(PeripheralBase&, Agent&, MRDListEntry&, AgentSkillGroup& m,
                                               int32_t from, int32_t to) override {
        log.push_back("available " + std::to_string(m.GetSkillGroupPeripheralNumber(1)) + " " +
                      std::to_string(from) + "->" + std::to_string(to));
    }
    void ReportAvailabilityCountsForMRD(PeripheralBase&, Agent&, MRDListEntry& entry, int32_t from,
                                        int32_t to) override {
        log.push_back("available mrd " + std::to_string(entry.GetMRDomainID()) + " " + std::to_string(from) +
                      "->" + std::to_string(to));
    }
};

// The peripheral's counts follow the memberships: the MRD's first login and last logout move its
// logged-on and logged-in counts, every membership outside the default skill group the non-default
// logins, a LOGIN request and a logout the skill groups' available counts, and an availability change of
// a multichannel MRD the counts of its memberships.
TEST_F(AgentStateTest, ThePeripheralsCountsFollowLoginsLogoutsAndAvailability) {
    Counts counts;
    SetPeripheralAgentCounts(&counts);
    agent_states::SetAgentState(*agent, as::READY, 0, 12, -1, 0, kVoiceMRD, false);
    agent_states::SetAgentState(*agent, as::LOGIN, 0, 13, -1, 0, kVoiceMRD, false);
    agent_states::SetAgentState(*agent, as::LOGOUT, 0, 12, -1, 0, kVoiceMRD, false);
    agent_states::SetAgentState(*agent, as::LOGOUT, 0, 13, -1, 0, kVoiceMRD, false);
    agent->AddMRDListEntry(2);
    agent->AddSkillGroup(7003, 2, 30, true);
    MRDListEntry* chat = agent->GetMRDListEntry(2);
    chat->SetMode(1);
    chat->SetMaxTaskLimit(1);
    agent_states::SetAgentState(*agent, as::READY, 0, 30, -1, 0, 2, false);
    EXPECT_EQ(counts.log, (std::vector<std::string>{
                              "mrd 1 1", "logged in 1", "non-default 1",     // READY logs 12 in first
                              "non-default 1", "available 13 0->1",          // LOGIN of 13
                              "non-default -1", "available 12 1->0",         // 12 logs out
                              "non-default -1", "mrd 1 -1", "logged in -1",  // 13, the last, logs out
                              "available 13 0->0",                           // voice was NOT_READY
                              "mrd 2 1", "logged in 1", "non-default 1",     // the chat MRD logs in
                              "available mrd 2 0->1"}));                     // and becomes available
    SetPeripheralAgentCounts(nullptr);
}

// A completed KVQ agent initialisation ends the stale tasks first, then re-evaluates the interrupt.
TEST_F(AgentStateTest, AnAgentInitialisationEndsStaleTasksBeforeTheInterrupt) {
    InterruptServices services;
    SetAgentInterruptServices(&services);
    blocks.blocks = {{true, 3, 9}};
    agent->AddMRDListEntry(2);
    agent->AddMRDListEntry(4);
    MRDListEntry* chat = agent->GetMRDListEntry(2);
    MRDListEntry* mail = agent->GetMRDListEntry(4);
    chat->SetStateAndInitTime(as::READY);
    chat->m_Interruptible = 1;
    mail->SetStateAndInitTime(as::ACTIVE);
    mail->SetMaxTaskLimit(2);
    TestTask stale;
    stale.SetAgentSkillTargetID(5000);
    stale.SetTaskID({-1, 8, -1});
    stale.MarkAwaitingTaskInit();
    mail->AddTask(&stale);
    mail->SetNumTasksInProgress(1);

    agent_interrupts::CompleteAgentInitialisation(*agent);
    EXPECT_EQ(agentTables.taskLog, std::vector<std::string>{"terminate 8 for 5000"});
    EXPECT_EQ(stale.GetHZXDisposition(), 51);
    // the double ends nothing: the task still counts and its MRD interrupts the chat MRD
    EXPECT_EQ(agent->GetInterruptingMRDomainID(), 4);
    EXPECT_EQ(chat->m_InterruptState, 2);
    mail->RemoveTask(&stale);
    SetAgentInterruptServices(nullptr);
}

}  // namespace agent_state_test_local

namespace agent_state_test_local {

// ---- Zelvo and MRD queries ----

struct Publisher : AgentQexPublisher {
    std::vector<std::string> log;
    void PublishAgentStateEvent(Agent&) override { log.push_back("state"); }
    void PublishAgentSnapshotEvent(Agent&) override { log.push_back("snapshot"); }
};

// A snapshot request repeated with the same id gives a state event, not a second snapshot.
TEST_F(AgentStateTest, ARepeatedSnapshotIdGivesAStateEvent) {
    Publisher publisher;
    SetAgentQexPublisher(&publisher);
    EXPECT_TRUE(agent_zelvo::SnapshotRequest(*agent, "req-1"));
    EXPECT_FALSE(agent_zelvo::SnapshotRequest(*agent, "req-1"));
    agent_zelvo::StateEventRequest(*agent, "req-1");
    agent_zelvo::StateEventRequest(*agent, "req-2");
    EXPECT_EQ(publisher.log, (std::vector<std::string>{"snapshot", "state", "snapshot"}));
    EXPECT_EQ(agent->GetCurrentSnapshotRequestID(), "req-2");
    SetAgentQexPublisher(nullptr);
}

TEST_F(AgentStateTest, MRDQueriesNameTheLoggedInMultichannelMRDs) {
    for (int32_t mrd : {2, 4, 5}) agent->AddMRDListEntry(mrd);
    agent->GetMRDListEntry(2)->SetStateAndInitTime(as::READY);
    agent->GetMRDListEntry(4)->SetStateAndInitTime(as::LOGOUT);
    agent->GetMRDListEntry(5)->SetStateAndInitTime(as::NOT_READY);
    voice->SetStateAndInitTime(as::READY);
    EXPECT_EQ(agent_zelvo::MRDsForTasksRequest(*agent), (std::vector<int32_t>{2, 5}));

    Now(At(9, 0));
    agent_states::SetAgentState(*agent, as::READY, 0, 12, -1, 0, kVoiceMRD, false);
    Now(At(9, 1, 30));
    EXPECT_EQ(agent_zelvo::SecondsSinceMRDLogin(*agent, kVoiceMRD), 90);
    EXPECT_EQ(agent_zelvo::SecondsSinceMRDLogin(*agent, 2), 0);
    Now(At(8, 0));
    EXPECT_EQ(agent_zelvo::SecondsSinceMRDLogin(*agent, kVoiceMRD), 0);

    agent->SetCurrentLine(3);
    EXPECT_EQ(agent_zelvo::OnHoldAndLineChange(*agent, *voice), 1);
    voice->ClearAllQexChanges();
    EXPECT_EQ(agent_zelvo::OnHoldAndLineChange(*agent, *voice), 0);
    agent->SetLinesOnHold(1);
    EXPECT_TRUE(agent_zelvo::IsOnHold(*agent, kVoiceMRD));
    EXPECT_EQ(agent_zelvo::OnHoldAndLineChange(*agent, *voice), 1);
}

}  // namespace agent_state_test_local
