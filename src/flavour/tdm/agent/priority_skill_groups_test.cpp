#include "flavour/tdm/agent/priority_skill_groups.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controller/global_object.h"
#include "controller/perf_counters/kwv_performance.h"
#include "controller/perf_counters/published_counters_test_support.h"
#include "controller/perf_counters/qvo_perf_counters.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "flavour/tdm/agent/priority_numbers.h"
#include "flavour/tdm/agent/tdm_agent_skill_group.h"
#include "foundation/lnq/lnq_record.h"
#include "model/agent/agent.h"
#include "model/agent/agent_config.h"
#include "model/agent/agent_line.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/agent_test_support.h"
#include "model/agent/data/agent_skill_group_wzu_hh_data.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_peripheral_settings.h"
#include "model/agent/seams/agent_priority_groups.h"
#include "model/agent/seams/agent_state_changes.h"
#include "model/agent/state/agent_completion.h"
#include "model/agent/state/agent_state_machine.h"
#include "platform/byte_order.h"
#include "zelvo/qex/server/qex_perf_monitor.h"

namespace priority_skill_groups_test_local {

namespace as = agent_state;
using tdm_priority::PriorityBit;

// Skill groups known to the peripheral by full number (priority in the top byte) and by skill target id.
struct Tables : agent_test::TestPeripheralTables {
    std::map<int32_t, AgentGroupPerform*> byNumber;
    AgentGroupPerform* FindAgentGroupPerformByPeripheralNumber(PeripheralBase&, int32_t number) override {
        auto found = byNumber.find(number);
        return found != byNumber.end() ? found->second : nullptr;
    }
};

// The elements each skill group (by skill target id) holds.
struct Statistics : agent_test::RecordingStatistics {
    std::map<int32_t, std::map<int32_t, int32_t>> elements;
    void AddToElement(AgentGroupPerform& group, int32_t element, int32_t delta) override {
        elements[group.skillTargetID][element] += delta;
    }
    int32_t GetMRDomainID(const AgentGroupPerform&) override { return kVoiceMRD; }
    // The base skill group of each skill group (by skill target id); a group not listed is its own base.
    std::map<int32_t, int32_t> baseOf;
    int32_t GetBaseSkillTargetID(const AgentGroupPerform& group) override {
        auto found = baseOf.find(group.skillTargetID);
        return found != baseOf.end() ? found->second : group.skillTargetID;
    }
};

struct SGLogouts : AgentSGLogoutStream {
    int records = 0;
    void SendAgentSGLogout(PeripheralBase&, Agent&, const AgentSkillGroup&,
                           const agent_sg_logout::Record&) override {
        ++records;
    }
};

using CounterFacility = perf_counters_test::PublishedCounters;

constexpr int32_t kBase = 7;
constexpr int32_t kBaseID = 9007;
constexpr int32_t kSub1 = 0x01000007;
constexpr int32_t kSub1ID = 9107;
constexpr int32_t kSub2 = 0x02000007;
constexpr int32_t kSub2ID = 9207;

class PriorityGroupsTest : public agent_test::AgentModelTest {
  protected:
    void SetUp() override {
        AgentModelTest::SetUp();
        agentTables.Install();
        SetAgentGroupStatistics(&stats);
        SetAgentSGLogoutStream(&logouts);
        tdm_agent::InstallPriorityGroups();
        peripheral = block->AddPeripheral(5, "PR5", 13);
        for (auto [number, stid] :
             {std::pair{kBase, kBaseID}, std::pair{kSub1, kSub1ID}, std::pair{kSub2, kSub2ID}})
            AddGroup(number, stid);
        stats.baseOf = {{kSub1ID, kBaseID}, {kSub2ID, kBaseID}};
        agent = new Agent("4711", peripheral);
        agent->Register();
        agent->SetSkillTargetID(5000);
        agent->GetOrAddMRDListEntry(kVoiceMRD);
        voice = agent->GetMRDListEntry(kVoiceMRD);
        voice->SetMode(1);
    }
    void TearDown() override {
        if (agent != nullptr) DestroyObject(agent);
        SetAgentPriorityGroups(nullptr);
        SetAgentSGLogoutStream(nullptr);
        if (library != nullptr) {
            info->GetPerfCounters().Reset();
            QVOPerfCounters::SetLibrary(nullptr);
        }
        AgentModelTest::TearDown();
    }
    void AddGroup(int32_t number, int32_t stid) {
        auto* group = new AgentGroupPerform;
        group->peripheralNumber = number;
        group->skillTargetID = stid;
        groups.emplace_back(group);
        agentTables.groups[stid] = group;
        agentTables.byNumber[number] = group;
    }
    TdmAgentSkillGroup* Base() { return tdm_agent::FindBaseMembership(*agent, kBase, kVoiceMRD); }
    AgentSkillGroup* Member(int32_t number) { return tdm_agent::FindMembership(*agent, number, kVoiceMRD); }
    int32_t Element(int32_t stid, int32_t element) { return stats.elements[stid][element]; }
    // A batch row of the QTF for one skill group: activation when new, then the state.
    void Row(int32_t number, int32_t state) {
        const AgentSkillGroup* m = Member(number);
        if (state != as::LOGOUT && (m == nullptr || !m->IsActive()))
            agent_states::ActivateSkillGroup(*agent, number, as::NOT_READY, kVoiceMRD, 0);
        agent_states::SetAgentSkillGroupState(*agent, state, 0, number, -1, 0, kVoiceMRD);
        agent_states::ComputeNewVoiceOverallAgentState(*agent);
    }

    // The process counters, published through a recording facility.
    void UseCounters() {
        library = std::make_unique<KwvPerformance>(&facility);
        QVOPerfCounters::SetLibrary(library.get());
        ASSERT_TRUE(info->GetPerfCounters().Initialize("kq1 node"));
    }
    int32_t Counter(int32_t kind) { return facility.values[QVOPerfCounters::CounterOfKind(kind)]; }

    CounterFacility facility;
    std::unique_ptr<KwvPerformance> library;
    Tables agentTables;
    Statistics stats;
    SGLogouts logouts;
    std::vector<std::unique_ptr<AgentGroupPerform>> groups;
    PeripheralBase* peripheral = nullptr;
    Agent* agent = nullptr;
    MRDListEntry* voice = nullptr;
};

TEST_F(PriorityGroupsTest, NumbersCarryTheirPriorityInTheTopByte) {
    EXPECT_FALSE(tdm_priority::CarriesPriority(0x00FFFFFF));
    EXPECT_FALSE(tdm_priority::CarriesPriority(-1));
    EXPECT_TRUE(tdm_priority::CarriesPriority(0x01000000));
    EXPECT_EQ(tdm_priority::BaseNumber(0x01000000), 0);
    EXPECT_EQ(tdm_priority::PriorityOf(0x01000000), 1);
    EXPECT_EQ(tdm_priority::PriorityOf(static_cast<int32_t>(0xFF000005u)), 255);
    EXPECT_EQ(tdm_priority::BaseNumber(static_cast<int32_t>(0xFF000005u)), 5);
    const struct {
        int priority;
        uint32_t bit;
    } bits[] = {{0, 0},    {1, 0x1},  {2, 0x4},          {3, 0x8}, {31, 0x80000000u},
                {32, 0x1}, {33, 0x2}, {255, 0x80000000u}};
    for (const auto& b : bits) EXPECT_EQ(PriorityBit(b.priority), b.bit) << "priority " << b.priority;
}

// The mask sequence: sub-groups 2 and 1 of base 7 come and go; the base is active while either is, and
// leaves (without a skill-group logout record of its own) with the last, logging the agent out of the MRD.
TEST_F(PriorityGroupsTest, TheBaseMembershipFollowsTheMaskOfItsSubGroups) {
    tdm_agent::AssignAgentSkillGroup(*agent, kSub2, kVoiceMRD);
    ASSERT_NE(Base(), nullptr);
    EXPECT_TRUE(Base()->IsActive());
    EXPECT_EQ(Base()->GetLoggedInMask(), 0x00004u);
    EXPECT_EQ(Base()->GetSkillTargetID(), kBaseID);

    tdm_agent::AssignAgentSkillGroup(*agent, kSub1, kVoiceMRD);
    EXPECT_EQ(Base()->GetLoggedInMask(), 0x00005u);
    EXPECT_EQ(tdm_agent::IsAgentBaseSkillGroupMaskClear(*agent, kSub1, kVoiceMRD), 0);

    agent_states::DeactivateSkillGroup(*agent, kSub2, 0, voice);
    EXPECT_TRUE(Base()->IsActive());
    EXPECT_EQ(Base()->GetLoggedInMask(), 0x00001u);
    EXPECT_EQ(tdm_agent::IsAgentBaseSkillGroupMaskClear(*agent, kSub1, kVoiceMRD), 1);
    EXPECT_EQ(logouts.records, 1);  // the sub-group's

    agent_states::SetAgentState(*agent, as::LOGOUT, 0, kSub1, -1, 0, kVoiceMRD, false);
    EXPECT_FALSE(Base()->IsActive());
    EXPECT_EQ(Base()->GetLoggedInMask(), 0u);
    EXPECT_EQ(logouts.records, 2);  // the second sub-group's only
    EXPECT_EQ(voice->GetState(), as::LOGOUT);
    EXPECT_EQ(Element(kBaseID, 0), 0);
    EXPECT_EQ(Element(kSub1ID, 0), 0);
}

// Priorities that share a mask bit (2 and 34) are told apart: leaving one keeps the base for the other.
TEST_F(PriorityGroupsTest, PrioritiesSharingAMaskBitAreToldApart) {
    const int32_t sub34 = tdm_priority::MakeNumber(kBase, 34);
    tdm_agent::AssignAgentSkillGroup(*agent, kSub2, kVoiceMRD);
    tdm_agent::AssignAgentSkillGroup(*agent, sub34, kVoiceMRD);
    EXPECT_EQ(Base()->GetLoggedInMask(), 0x00004u);
    agent_states::DeactivateSkillGroup(*agent, sub34, 0, voice);
    EXPECT_TRUE(Base()->IsActive());
    EXPECT_EQ(Base()->GetLoggedInMask(), 0x00004u);
    agent_states::DeactivateSkillGroup(*agent, kSub2, 0, voice);
    EXPECT_FALSE(Base()->IsActive());
}

// A plain base number has priority 0, which has no bit: its mask test answers 1 only for an empty mask.
TEST_F(PriorityGroupsTest, PriorityZeroContributesNoBit) {
    tdm_agent::AssignAgentSkillGroup(*agent, kBase, kVoiceMRD);
    EXPECT_EQ(Base()->GetLoggedInMask(), 0u);
    EXPECT_EQ(tdm_agent::IsAgentBaseSkillGroupMaskClear(*agent, kBase, kVoiceMRD), 1);
    tdm_agent::AssignAgentSkillGroup(*agent, kSub1, kVoiceMRD);
    EXPECT_EQ(tdm_agent::IsAgentBaseSkillGroupMaskClear(*agent, kBase, kVoiceMRD), 0);
}

// No base membership is made for a base skill group that is not configured.
TEST_F(PriorityGroupsTest, AnUnconfiguredBaseGetsNoMembership) {
    const int32_t other = tdm_priority::MakeNumber(44, 3);
    AddGroup(other, 9344);
    tdm_agent::AssignAgentSkillGroup(*agent, other, kVoiceMRD);
    ASSERT_NE(Member(other), nullptr);
    EXPECT_TRUE(Member(other)->IsActive());
    EXPECT_EQ(Member(44), nullptr);
}

// READY <-> NOT_READY: the sub-group and its base each move their elements once, and each process counter
// moves once for the agent.
TEST_F(PriorityGroupsTest, StateChangesCountOnTheSubGroupAndItsBase) {
    ASSERT_NO_FATAL_FAILURE(UseCounters());

    Row(kSub1, as::LOGIN);
    Row(kSub1, as::READY);
    for (int32_t stid : {kSub1ID, kBaseID}) {
        EXPECT_EQ(Element(stid, 0), 1) << stid;
        EXPECT_EQ(Element(stid, 3), 1) << stid;
        EXPECT_EQ(Element(stid, 1), 1) << stid;
        EXPECT_EQ(Element(stid, 85), 1) << stid;
        EXPECT_EQ(Element(stid, 2), 0) << stid;
    }
    EXPECT_EQ(Counter(QVO_READY_AGENTS), 1);
    EXPECT_EQ(Counter(QVO_LOGGED_IN_AGENTS), 1);
    EXPECT_EQ(voice->GetState(), as::READY);
    EXPECT_TRUE(Base()->IsBaseGroupThatHasSubgroups());
    EXPECT_EQ(Base()->GetState(), as::READY);

    Row(kSub1, as::NOT_READY);
    for (int32_t stid : {kSub1ID, kBaseID}) {
        EXPECT_EQ(Element(stid, 3), 0) << stid;
        EXPECT_EQ(Element(stid, 1), 0) << stid;
        EXPECT_EQ(Element(stid, 85), 0) << stid;
        EXPECT_EQ(Element(stid, 2), 1) << stid;
    }
    EXPECT_EQ(Counter(QVO_READY_AGENTS), 0);
    EXPECT_EQ(Base()->GetState(), as::NOT_READY);

    Row(kSub1, as::READY);
    for (int32_t stid : {kSub1ID, kBaseID}) {
        EXPECT_EQ(Element(stid, 1), 1) << stid;
        EXPECT_EQ(Element(stid, 2), 0) << stid;
    }
    EXPECT_EQ(Counter(QVO_READY_AGENTS), 1);

    Row(kSub1, as::LOGOUT);
    for (int32_t stid : {kSub1ID, kBaseID})
        for (int32_t element : {0, 1, 2, 3, 85})
            EXPECT_EQ(Element(stid, element), 0) << stid << "/" << element;
    EXPECT_EQ(Counter(QVO_READY_AGENTS), 0);
    EXPECT_EQ(Counter(QVO_LOGGED_IN_AGENTS), 0);
    EXPECT_EQ(voice->GetState(), as::LOGOUT);
}

// An agent talking, then holding, in two skill groups counts once in the talking and hold counters, and
// leaves them once.
TEST_F(PriorityGroupsTest, TheTalkingAndHoldCountersCountTheAgentOnce) {
    ASSERT_NO_FATAL_FAILURE(UseCounters());
    block->SetQVOOptionalCounters(1);
    AddGroup(8, 9008);
    for (int32_t state : {as::TALKING, as::HOLD, as::NOT_READY}) {
        Row(kSub1, state);
        Row(8, state);
        EXPECT_EQ(Counter(QVO_TALKING_AGENTS), state == as::TALKING ? 1 : 0) << state;
        EXPECT_EQ(Counter(QVO_ON_HOLD_AGENTS), state == as::HOLD ? 1 : 0) << state;
    }
    EXPECT_EQ(Element(kSub1ID, 2), 1);
    EXPECT_EQ(Element(9008, 2), 1);
    block->SetQVOOptionalCounters(0);
}

// One of two sub-groups leaves: the base still counts the agent in the state it is in.
TEST_F(PriorityGroupsTest, TheBaseKeepsCountingWhileAnotherSubGroupStays) {
    Row(kSub1, as::READY);
    Row(kSub2, as::READY);
    EXPECT_EQ(Element(kBaseID, 0), 1);
    EXPECT_EQ(Element(kBaseID, 1), 1);
    Row(kSub2, as::LOGOUT);
    EXPECT_EQ(Element(kSub2ID, 1), 0);
    EXPECT_EQ(Element(kSub1ID, 1), 1);
    EXPECT_EQ(Element(kBaseID, 0), 1);
    EXPECT_EQ(Element(kBaseID, 1), 1);
    EXPECT_EQ(Element(kBaseID, 3), 1);
    EXPECT_EQ(voice->GetState(), as::READY);
}

// A sub-group without a skill group of its own: the base counts the agent and stands for it in the MRD.
TEST_F(PriorityGroupsTest, AnUnconfiguredSubGroupIsCountedByItsBase) {
    const int32_t sub5 = tdm_priority::MakeNumber(kBase, 5);
    Row(sub5, as::READY);
    ASSERT_NE(Member(sub5), nullptr);
    EXPECT_FALSE(Member(sub5)->IsCountedInSkillGroup());
    EXPECT_EQ(Element(kBaseID, 1), 1);
    EXPECT_FALSE(Base()->IsBaseGroupThatHasSubgroups());
    EXPECT_EQ(voice->GetState(), as::READY);
}

// An agent joins a priority sub-group that is not configured: the warning names the base number, the
// priority (0 when the base is not configured either) and the peripheral; a base without configured
// sub-groups, a configured sub-group and a second activation raise nothing.
TEST_F(PriorityGroupsTest, AnUnconfiguredPrioritySubGroupIsReported) {
    constexpr uint32_t kNotConfigured = 0xA1088078;
    AddGroup(8, 9008);
    const struct {
        int32_t number;
        std::vector<std::string> arguments;  // empty: no event
    } cases[] = {
        {tdm_priority::MakeNumber(44, 3), {"44", "0", "5"}},
        {tdm_priority::MakeNumber(kBase, 5), {"7", "5", "5"}},
        {tdm_priority::MakeNumber(kBase, 5), {}},
        {tdm_priority::MakeNumber(8, 2), {}},
        {kSub1, {}},
        {tdm_priority::MakeNumber(45, 0), {}},
    };
    for (const auto& c : cases) {
        const size_t before = outputs.displayed.size();
        tdm_agent::AssignAgentSkillGroup(*agent, c.number, kVoiceMRD);
        ASSERT_NE(Member(c.number), nullptr);
        std::vector<std::vector<std::string>> raised;
        for (size_t i = before; i < outputs.displayed.size(); ++i)
            if (platform::LoadU32(outputs.displayed[i].data() + lnq_record::kMessageId) == kNotConfigured)
                raised.push_back(lnq_test::ArgumentsOf(outputs.displayed[i]));
        if (c.arguments.empty()) {
            EXPECT_TRUE(raised.empty()) << std::hex << c.number;
        } else {
            EXPECT_EQ(raised, std::vector<std::vector<std::string>>{c.arguments}) << std::hex << c.number;
        }
    }
    EXPECT_TRUE(Traced("Skill group 7 with priority 5 is not configured on Peripheral 5."));
}

// The configuration of a priority sub-group makes the agent a configured member of the base skill group,
// which stands for its sub-groups until the base itself is configured for the agent; an unconfigured base
// gets no membership.
TEST_F(PriorityGroupsTest, AConfiguredSubGroupConfiguresItsBase) {
    const int32_t orphan = tdm_priority::MakeNumber(44, 3);
    AddGroup(orphan, 9344);
    AgentConfig record;
    record.SkillTargetID = 5000;
    record.AddSkillGroup(kSub2ID);
    record.AddSkillGroup(9344);
    agent->SetConfiguration(record, true);
    ASSERT_NE(Base(), nullptr);
    EXPECT_EQ(Base()->GetSkillTargetID(), kBaseID);
    EXPECT_TRUE(Base()->IsSkillGroupMemberConfigured());
    EXPECT_TRUE(Base()->IsBaseGroupThatHasSubgroups());
    EXPECT_FALSE(Base()->IsActive());
    EXPECT_TRUE(Member(kSub2)->IsSkillGroupMemberConfigured());
    EXPECT_EQ(Member(44), nullptr);
    EXPECT_TRUE(
        Traced("Agent::SetConfiguration - SkillGroup SkillTargetID 9344 unknown for agent 4711 on "
               "Peripheral 5."));

    // Configured again: the base stays among the configured memberships the interval end keeps.
    agent->SetConfiguration(record, true);
    EXPECT_TRUE(Base()->IsSkillGroupMemberConfigured());
    EXPECT_FALSE(Base()->IsSkillGroupNotRemoved());

    AgentConfig again;
    again.SkillTargetID = 5000;
    again.AddSkillGroup(kSub2ID);
    again.AddSkillGroup(kBaseID);
    agent->SetConfiguration(again, true);
    EXPECT_TRUE(Base()->IsSkillGroupMemberConfigured());
    EXPECT_FALSE(Base()->IsBaseGroupThatHasSubgroups());
}

// With the QTF's IgnoreNotConfigSG set, an unconfigured sub-group is counted neither on itself nor on its
// base; a configured sub-group counts on both as ever.
TEST_F(PriorityGroupsTest, IgnoredUnconfiguredSubGroupsAreNotCountedOnTheirBase) {
    struct Ignoring : AgentPeripheralSettings {
        int32_t GetIgnoreNotConfigSG(PeripheralBase&) override { return 1; }
    } ignoring;
    SetAgentPeripheralSettings(&ignoring);
    const int32_t sub5 = tdm_priority::MakeNumber(kBase, 5);
    Row(sub5, as::READY);
    ASSERT_NE(Member(sub5), nullptr);
    EXPECT_EQ(Element(kBaseID, 1), 0);
    EXPECT_EQ(Element(kBaseID, 3), 0);
    Row(sub5, as::TALKING);
    EXPECT_EQ(Element(kBaseID, 6), 0);
    Row(sub5, as::NOT_READY);
    EXPECT_EQ(Element(kBaseID, 2), 0);
    Row(kSub1, as::READY);
    EXPECT_EQ(Element(kSub1ID, 1), 1);
    EXPECT_EQ(Element(kBaseID, 1), 1);
    EXPECT_EQ(Element(kBaseID, 2), 0);
    SetAgentPeripheralSettings(nullptr);
}

// Completions in qvo-tdm's traces: the direction of a handled call, a held inbound call, and the skill group
// of the ended call with its priority; the line update names the line's type and state.
TEST_F(PriorityGroupsTest, CompletionsAreTracedWithDirectionAndPriority) {
    struct CountingOutbound : AgentPeripheralSettings {
        int32_t GetCountOutboundAgentCallsHandled(PeripheralBase&) override { return 1; }
    } outbound;
    SetAgentPeripheralSettings(&outbound);
    info->PeekGlobalObject()->SetDisplayAgentChanges(1);
    Row(kSub1, as::TALKING);
    AgentSkillGroup* m = Member(kSub1);
    agent_completion::AddCompletionCounters(*agent, m, line_type::LT_INBOUND_ACD, 10, 15, 5, false, -1,
                                            nullptr);
    agent_completion::AddCompletionCounters(*agent, m, line_type::LT_OUTBOUND, 10, 10, 0, false, -1, nullptr);
    const int32_t line[5] = {0, line_type::LT_INBOUND_ACD, 1, 0, kSub1};
    Agent::SetTDMMembers(true);
    agent->GetInstrument()->UpdateInstruments(1, line);
    Agent::SetTDMMembers(false);
    agent_completion::TerminateCall(*agent, *agent->GetInstrument()->GetLine(0, line_type::LT_INBOUND_ACD));
    info->PeekGlobalObject()->SetDisplayAgentChanges(0);
    SetAgentPeripheralSettings(nullptr);
    // The inbound completion, then the ended call on the sub-group and on its base.
    EXPECT_EQ(TraceCount("Agent::SetSkillGroupCompletedCallData - IN - ! CallsHandled ! - SG#=16777223"), 2);
    EXPECT_EQ(TraceCount("Agent::SetSkillGroupCompletedCallData - IN - ! CallsHandled ! - SG#=7"), 1);
    EXPECT_EQ(TraceCount("Agent::SetSkillGroupCompletedCallData - OUT - ! CallsHandled ! - SG#=16777223"), 1);
    EXPECT_EQ(
        TraceCount("Agent::SetSkillGroupCompletedCallData - IN - ! IncommingCallsOnHold ! - SG#=16777223"),
        1);
    EXPECT_EQ(TraceCount("Agent::SetSkillGroupCompletedCallData - ! CallsHandled !"), 0);
    EXPECT_TRUE(
        Traced("TerminateCall: AGSTID=5000 PeriphNo=4711 SG=7(0x1000007) Pri=1 LineType=LT_INBOUND_ACD "));
    EXPECT_TRUE(
        Traced("UpdateInstruments: LineHandle=0 LineType=LT_INBOUND_ACD LineState=LS_TALKING LineDur=0 "
               "SG=0x1000007(16777223) InstObj=0x"));
}

// A call taken off a line in wrap-up (the agent's call references removed) is counted as handled on the
// line's sub-group and on its base.
TEST_F(PriorityGroupsTest, ACallTakenOffAWrapUpLineCountsAsHandledOnTheSubGroupAndItsBase) {
    agent_states::InstallAgentStateMachine();
    Row(kSub1, as::WORK_READY);
    TestCall call;
    call.values.callID = 77;
    calls.active[77] = &call;
    const int32_t line[5] = {0, line_type::LT_INBOUND_ACD, line_state::LS_WRAP, 0, kSub1};
    agent->GetInstrument()->UpdateInstruments(1, line);
    AgentLine* wrap = agent->GetInstrument()->GetLine(0, line_type::LT_INBOUND_ACD);
    ASSERT_NE(wrap, nullptr);
    wrap->SetCallData(AgentConnectionID(77, "4711", 0), kSub1, false, true, true, -1, nullptr);
    auto handled = [](AgentSkillGroup* m) { return m->GetCurrentWZUHHData()->m_HandledCallsSession; };
    const int32_t subBefore = handled(Member(kSub1));
    const int32_t baseBefore = handled(Base());
    agent->GetInstrument()->RemoveCallReferences(false);
    EXPECT_EQ(handled(Member(kSub1)) - subBefore, 1);
    EXPECT_EQ(handled(Base()) - baseBefore, 1);
    EXPECT_EQ(calls.log, std::vector<std::string>({"wrapup time 77 0"}));
    SetAgentStateMachine(nullptr);
}

// A state request idles the lines of its skill group for READY and NOT_READY only: a reserved agent keeps its
// ringing line.
TEST_F(PriorityGroupsTest, OnlyReadyAndNotReadyIdleTheLinesOfTheSkillGroup) {
    for (const int32_t state : {as::RESERVED, as::READY}) {
        const int32_t line[5] = {0, line_type::LT_INBOUND_ACD, line_state::LS_RINGING, 0, kSub1};
        agent->GetInstrument()->UpdateInstruments(1, line);
        agent_states::SetAgentState(*agent, state, 0, kSub1, 0, 0, kVoiceMRD, false);
        EXPECT_EQ(agent->GetInstrument()->GetLine(0, line_type::LT_INBOUND_ACD)->GetLineState(),
                  state == as::RESERVED ? line_state::LS_RINGING : line_state::LS_IDLE)
            << state;
    }
}

// An assignment or a reassignment adds a membership the agent was not configured for without the non-member
// trace that an activation by a QTF record writes.
TEST_F(PriorityGroupsTest, AssignmentsAddMembershipsQuietly) {
    const std::string text = "is not a member of skill group";
    agent->SetTracing(true);
    tdm_agent::AssignAgentSkillGroup(*agent, kSub2, kVoiceMRD);
    agent_states::ReassignAgentSkillGroup(*agent, kSub2, kSub1);
    EXPECT_EQ(TraceCount(text), 0);
    agent_states::ActivateSkillGroup(*agent, tdm_priority::MakeNumber(kBase, 9), as::NOT_READY, kVoiceMRD, 0);
    EXPECT_EQ(TraceCount(text), 1);
    agent->SetTracing(false);
}

// Received state: the base membership's priorities and mask travel with it.
TEST_F(PriorityGroupsTest, TheMembershipDescribesItsPriorityMembers) {
    tdm_agent::AssignAgentSkillGroup(*agent, kSub2, kVoiceMRD);
    TdmAgentSkillGroup* base = Base();
    EXPECT_EQ(*agent_test::LongFieldNamed(*base, "m_LoggegInAgentSkillGroupMask"), 4);
    EXPECT_EQ(*agent_test::LongFieldNamed(*base, "m_IsBaseGroupThatHasSubgroups"), 1);
    int32_t* priorities = agent_test::LongFieldNamed(*base, "m_ActivePriorities");
    EXPECT_EQ(priorities[0], 0x4);
}

}  // namespace priority_skill_groups_test_local
