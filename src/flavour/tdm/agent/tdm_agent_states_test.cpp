// The agent state changes in qvo-tdm's forms: the MRD logout when no membership is left, the order of a
// reassignment to a priority sub-group, the CTI client status and the traces with priorities.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "flavour/tdm/agent/priority_numbers.h"
#include "flavour/tdm/agent/priority_skill_groups.h"
#include "flavour/tdm/agent/tdm_cti_status.h"
#include "flavour/tdm/agent/tdm_session_times.h"
#include "foundation/lnq/lnq_state.h"
#include "messages/peripheral/kvq/kvq_send.h"
#include "model/agent/agent.h"
#include "model/agent/agent_dump.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/agent_state_times.h"
#include "model/agent/agent_test_support.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_priority_groups.h"
#include "model/agent/seams/agent_record_streams.h"
#include "model/agent/state/agent_cti_report.h"
#include "model/agent/state/agent_state_machine.h"
#include "platform/byte_order.h"

namespace tdm_agent_states_test_local {

namespace as = agent_state;

struct Tables : agent_test::TestPeripheralTables {
    std::map<int32_t, AgentGroupPerform*> byNumber;
    AgentGroupPerform* FindAgentGroupPerformByPeripheralNumber(PeripheralBase&, int32_t number) override {
        auto found = byNumber.find(number);
        return found != byNumber.end() ? found->second : nullptr;
    }
};

struct Statistics : agent_test::RecordingStatistics {
    int32_t GetMRDomainID(const AgentGroupPerform&) override { return kVoiceMRD; }
};

// The agent logout records and agent event details the MRD entries send.
struct Records : PeripheralAgentRecords {
    std::vector<int32_t> logouts;  // MRD ids
    std::vector<int32_t> events;   // event codes
    void SendAgentLogout(PeripheralBase&, Agent&, const AgentLogout& record) override {
        logouts.push_back(record.mrdID);
    }
    void SendAgentEventDetail(PeripheralBase&, Agent&, int32_t, int32_t event, int32_t, int32_t,
                              uint64_t) override {
        events.push_back(event);
    }
};

struct QTFStatus : AgentQTFStatus {
    std::vector<int32_t> codes;
    void SendAgentStatus(PeripheralBase&, Agent&, int32_t code) override { codes.push_back(code); }
};

struct Buffers : CTIAgentEventBuffer {
    int appended = 0;
    bool AppendAgentEventRecord(int32_t, const std::vector<uint8_t>&) override {
        ++appended;
        return true;
    }
};

constexpr int32_t kBase = 7;
constexpr int32_t kSub1 = 0x01000007;
constexpr int32_t kPlain = 8;

class TdmAgentStatesTest : public agent_test::AgentModelTest {
  protected:
    void SetUp() override {
        AgentModelTest::SetUp();
        agentTables.Install();
        SetAgentGroupStatistics(&stats);
        SetPeripheralAgentRecords(&records);
        SetCTIAgentEventBuffer(&buffers);
        SetCTICtrlBlockList(&blocks);
        SetAgentQTFStatus(&qtf);
        tdm_agent::InstallPriorityGroups();
        tdm_agent::InstallTdmCTIStatusForm();
        block->SetCTIAgentEventFlushTimeout(500);
        peripheral = block->AddPeripheral(5, "PR5", 51);
        for (auto [number, stid] :
             {std::pair{kBase, 9007}, std::pair{kSub1, 9107}, std::pair{kPlain, 9008}}) {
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
        agent->SetConfigured(true);
        agent->GetOrAddMRDListEntry(kVoiceMRD);
        voice = agent->GetMRDListEntry(kVoiceMRD);
        voice->SetMode(1);
    }
    void TearDown() override {
        if (agent != nullptr) DestroyObject(agent);
        SetAgentPriorityGroups(nullptr);
        SetAgentCTIStatusForm(nullptr);
        SetAgentQTFStatus(nullptr);
        SetCTICtrlBlockList(nullptr);
        SetCTIAgentEventBuffer(nullptr);
        SetPeripheralAgentRecords(nullptr);
        LnqSetTraceMask(0);
        AgentModelTest::TearDown();
    }
    void Set(int32_t state, int32_t number) {
        agent_states::SetAgentState(*agent, state, 0, number, -1, 0, kVoiceMRD, true);
    }

    Tables agentTables;
    Statistics stats;
    Records records;
    Buffers buffers;
    QTFStatus qtf;
    CTICtrlBlockListRecord blocks;
    std::vector<std::unique_ptr<AgentGroupPerform>> groups;
    PeripheralBase* peripheral = nullptr;
    Agent* agent = nullptr;
    MRDListEntry* voice = nullptr;
};

// A membership that leaves without a state request (its skill group was deleted) logs the agent out of the
// MRD when no membership is left active; a request that logs the last membership out sends one logout
// record, not two.
TEST_F(TdmAgentStatesTest, TheLastMembershipToLeaveLogsTheAgentOutOfTheMRD) {
    Set(as::READY, kPlain);
    ASSERT_EQ(voice->GetState(), as::READY);
    agent_states::DeactivateSkillGroup(*agent, kPlain, -1, voice);
    EXPECT_EQ(voice->GetState(), as::LOGOUT);
    EXPECT_EQ(records.logouts, std::vector<int32_t>{kVoiceMRD});
    EXPECT_EQ(records.events.back(), 2);

    records.logouts.clear();
    Set(as::READY, kSub1);
    ASSERT_EQ(voice->GetState(), as::READY);
    EXPECT_EQ(agent_states::SetAgentState(*agent, as::LOGOUT, 0, kSub1, -1, 0, kVoiceMRD, true), 1);
    EXPECT_EQ(voice->GetState(), as::LOGOUT);
    EXPECT_EQ(records.logouts, std::vector<int32_t>{kVoiceMRD});
    agent_states::LogoutIfNoAgentSkillGroupsActive(*agent, voice, 0);  // logged out already
    EXPECT_EQ(records.logouts.size(), 1u);

    // A QTF batch row: the recomputation after the batch finds the change (the peripheral reports it).
    records.logouts.clear();
    Set(as::READY, kSub1);
    agent_states::SetAgentSkillGroupState(*agent, as::LOGOUT, 0, kSub1, -1, 0, kVoiceMRD);
    EXPECT_EQ(agent_states::ComputeNewVoiceOverallAgentState(*agent), 1);
    EXPECT_EQ(voice->GetState(), as::LOGOUT);
    EXPECT_EQ(records.logouts, std::vector<int32_t>{kVoiceMRD});
}

// Reassigned to a priority sub-group, the old membership logs out before the new one takes the state (the
// new one is active in LOGIN meanwhile); the agent ends READY in the sub-group and the traces print the
// numbers with their priorities.
TEST_F(TdmAgentStatesTest, AReassignmentToAPrioritySubGroupLogsTheOldMembershipOutFirst) {
    agent->SetTracing(true);
    Set(as::READY, kPlain);
    outputs.displayed.clear();
    EXPECT_TRUE(agent_states::ReassignAgentSkillGroup(*agent, kPlain, kSub1));
    EXPECT_EQ(voice->GetState(), as::READY);
    EXPECT_EQ(agent->FindSkillGroupByPeripheralNumberInMRD(kSub1, voice)->GetState(), as::READY);
    EXPECT_FALSE(agent->FindSkillGroupByPeripheralNumberInMRD(kPlain, voice)->IsActive());
    size_t oldOut = std::string::npos;
    size_t newIn = std::string::npos;
    for (size_t i = 0; i < outputs.displayed.size(); ++i) {
        const std::string line = LnqPlainEventText(outputs.displayed[i].data());
        if (line.find("SG#=8(0x8)") != std::string::npos &&
            line.find("NewState=AS_LOG_OUT") != std::string::npos)
            oldOut = i;
        if (line.find("SG#=7(0x1000007)") != std::string::npos &&
            line.find("NewState=AS_AVAILABLE") != std::string::npos)
            newIn = i;
    }
    ASSERT_NE(oldOut, std::string::npos);
    ASSERT_NE(newIn, std::string::npos);
    EXPECT_LT(oldOut, newIn);
    EXPECT_TRUE(Traced("ActivateSkillGroup: SGSTID=9107 SG#=7(0x1000007) Priority=1 AgentObj=0x"));
    EXPECT_TRUE(Traced("DeactivateSkillGroup - SGSTID=9008 MRDomainID=1 SG#=8 (0x8) priority=0 Reason=0"));
}

// A skill group the agent has no membership of is traced with its number and priority.
TEST_F(TdmAgentStatesTest, AnUnknownSkillGroupIsTracedWithItsPriority) {
    agent_states::DeactivateSkillGroup(*agent, 0x02000009, 0, voice);
    EXPECT_TRUE(
        Traced("Agent::DeactivateSkillGroup -  Agent Skillgroup not found! skillGroupNum=9 (0x2000009) "
               "Agent=4711"));
}

// The session times of a membership found by its full number: 2.5 s closed not-ready time and 4.0005 s in
// the open READY state. Seconds and milliseconds round to the nearest unit; the open state's time goes to
// its own slot; an unknown number is traced with its priority and gives zeros.
TEST_F(TdmAgentStatesTest, SessionTimesAreFoundByTheFullNumberAndRounded) {
    using T = AgentStateTimes;
    constexpr uint64_t kStart = 1'000'000'000'000ULL;
    info->SetCurrentTime(kStart, 0);
    Set(as::READY, kSub1);
    AgentSkillGroup* sub = agent->FindSkillGroupByPeripheralNumberInMRD(kSub1, voice);
    ASSERT_NE(sub, nullptr);
    sub->SetSessionTime(IntervalStateTimes::kNotReady, 25'000'000);
    info->SetCurrentTime(kStart + 40'005'000, 0);
    struct Case {
        bool milliseconds;
        int32_t notReady, available, sinceLogin;
    };
    for (const Case& c : {Case{false, 3, 4, 4}, Case{true, 2500, 4001, 4001}}) {
        int32_t times[T::kSlotCount];
        EXPECT_EQ(c.milliseconds ? tdm_agent::GetSessionMilliseconds(*agent, kSub1, times)
                                 : tdm_agent::GetSessionTimes(*agent, kSub1, times),
                  sub);
        EXPECT_EQ(times[T::kNotReady], c.notReady) << c.milliseconds;
        EXPECT_EQ(times[T::kAvailable], c.available) << c.milliseconds;
        EXPECT_EQ(times[T::kLoggedOn], c.sinceLogin) << c.milliseconds;
        EXPECT_EQ(times[T::kTalkIn], 0) << c.milliseconds;
    }
    int32_t unknown[T::kSlotCount];
    unknown[T::kHold] = 9;
    EXPECT_EQ(tdm_agent::GetSessionTimes(*agent, 0x02000009, unknown), nullptr);
    EXPECT_EQ(unknown[T::kHold], 0);
    EXPECT_TRUE(Traced(
        "Agent::GetSessionTimes - SkillGroup 33554441 (0x2000009) priority=2 unknown for agent 4711 on "
        "Peripheral 5."));
    EXPECT_EQ(tdm_agent::GetSessionMilliseconds(*agent, 0x02000009, unknown), nullptr);
    EXPECT_TRUE(Traced("Agent::GetSessionMilliseconds - SkillGroup 33554441 (0x2000009) priority=2 unknown"));
}

// Installed, the look-up by number gives the memberships their half-hour session fields and dump columns:
// a membership of the agent gets its own times; one its agent does not list (a number the agent has no
// membership of) is traced and gets zeros.
TEST_F(TdmAgentStatesTest, TheHalfHourRecordTakesTheSessionTimesByNumber) {
    tdm_agent::InstallTdmSessionTimes();
    constexpr uint64_t kStart = 1'000'000'000'000ULL;
    info->SetCurrentTime(kStart, 0);
    Set(as::READY, kSub1);
    AgentSkillGroup* sub = agent->FindSkillGroupByPeripheralNumberInMRD(kSub1, voice);
    ASSERT_NE(sub, nullptr);
    info->SetCurrentTime(kStart + 40'005'000, 0);
    sub->UpdateIntervalBase();
    EXPECT_EQ(sub->GetCurrentWZUHHData()->m_AvailTimeSession, 4);
    EXPECT_EQ(sub->GetCurrentWZUHHData()->m_AvailMSTimeSession, 4001);

    AgentSkillGroup detached(agent, 9999, kVoiceMRD, 0x02000009);
    int32_t times[AgentStateTimes::kSlotCount];
    times[AgentStateTimes::kLoggedOn] = 9;
    GetMembershipSessionTimes().GetSessionTimes(detached, AgentStateTimes::kSeconds, kStart, times);
    EXPECT_EQ(times[AgentStateTimes::kLoggedOn], 0);
    EXPECT_TRUE(Traced("Agent::GetSessionTimes - SkillGroup 33554441 (0x2000009) priority=2 unknown"));
    SetMembershipSessionTimes(nullptr);
}

// The CTI client status in the TDM form: a status of 0 for an agent logged in to voice is told to the QTF
// (code 21) when asked; a status of 1 is not; an unchanged status and signature send nothing.
TEST_F(TdmAgentStatesTest, CTIStatusZeroIsToldToTheQTFWhenAsked) {
    blocks.blocks = {{true, 3, 9}};
    Set(as::READY, kPlain);
    buffers.appended = 0;
    EXPECT_TRUE(agent_cti::SetCTIClientStatus(*agent, 1, "desk-a", "inst-1", kVoiceMRD, true));
    EXPECT_EQ(buffers.appended, 1);
    EXPECT_TRUE(qtf.codes.empty());
    EXPECT_EQ(agent->GetCTIUniqueInstanceID(), "");  // the TDM form keeps no instance id
    EXPECT_FALSE(agent_cti::SetCTIClientStatus(*agent, 1, "desk-a", "inst-2", kVoiceMRD, true));
    EXPECT_EQ(buffers.appended, 1);

    EXPECT_TRUE(agent_cti::SetCTIClientStatus(*agent, 0, "desk-a", nullptr, kVoiceMRD, false));
    EXPECT_TRUE(qtf.codes.empty());  // not asked
    agent->SetCTIClientStatus(1);
    EXPECT_TRUE(agent_cti::SetCTIClientStatus(*agent, 0, "desk-a", nullptr, kVoiceMRD, true));
    EXPECT_EQ(qtf.codes, std::vector<int32_t>{21});
    EXPECT_EQ(buffers.appended, 3);
}

// The agent dump of qvo-tdm: each row names the full skill-group number with its priority; the detail
// names the interrupt invoke counter and leaves out what the TDM agent does not keep (single sign-on,
// terminal, CTI instance, services, non-ACD calls, pick and pull requests, limits beyond the task limit).
class TdmAgentDumpTest : public TdmAgentStatesTest {
  protected:
    void SetUp() override {
        Agent::SetTDMMembers(true);
        TdmAgentStatesTest::SetUp();
    }
    void TearDown() override {
        TdmAgentStatesTest::TearDown();
        Agent::SetTDMMembers(false);
    }
};

TEST_F(TdmAgentDumpTest, TheDumpNamesTheFullSkillGroupNumberAndOnlyWhatTheTdmAgentKeeps) {
    Set(as::READY, kSub1);
    std::string text;
    agent_dump::AppendAgentDump(*agent, text);
    EXPECT_NE(text.find("4711            5000      1   1000007x   9107"), std::string::npos) << text;
    EXPECT_NE(text.find("NextAgentInterruptInvokeID="), std::string::npos) << text;
    EXPECT_NE(text.find("\n   NumTasksInProgress="), std::string::npos) << text;
    EXPECT_NE(text.find("\n   OldNumTasksInProgress="), std::string::npos) << text;
    for (const char* absent : {"SSOEnabled", "TerminalName", "CTIUniqueInstanceID", "Number of Services",
                               "NonAcdInCalls", "PickRequests", "BeyondTaskLimit", "NextAgentInvokeID"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
}

}  // namespace tdm_agent_states_test_local
