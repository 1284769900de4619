// Test fixture of the skill-group statistics (tests only): a fresh controller model with one test
// peripheral of a chosen client type and the model's clock running, and a checker of the ring invariants of
// an AgentGroupPerform.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "controller/global_object.h"
#include "controller/model_test_support.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/object/object_list.h"
#include "model/agent/agent.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"
#include "model/call/call.h"
#include "model/call/call_pool.h"
#include "model/call/queues/call_queue.h"
#include "model/peripheral/peripheral.h"
#include "platform/clock.h"
#include "statistics/perf/daily_data_calendar.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "statistics/skill_group/data/agent_group.h"
#include "statistics/skill_group/skill_group_members.h"
#include "statistics/skill_group/skill_group_peripheral.h"

namespace skill_group_test {

// One second in the controller's time units (100 ns), a minute and a day.
inline constexpr uint64_t kSecond = 10'000'000ull;
inline constexpr uint64_t kMinute = 60 * kSecond;
inline constexpr uint64_t kDay = 1440 * kMinute;

// The router's calendar of a test: its midnight (kNone: not known) and the interval that begins at it.
struct TestCalendar : DailyDataCalendar {
    uint32_t midnight = kNone;
    uint32_t RouterMidnightDateTime() override { return midnight; }
    bool IsRouterMidnightInterval(uint32_t dateTime) override {
        return midnight != kNone && (dateTime & 0xFFE0u) == (midnight & 0xFFE0u);
    }
};

// Real agents of the agent model, each with one voice membership logged on to a skill group: the skill
// group reads the memberships' own login, session and interval data. The memberships leave their skill
// groups' lists and the agents go with the helper.
class TestMembers {
  public:
    TestMembers() = default;
    ~TestMembers() {
        for (const Member& m : m_Members) {
            // A membership still listed leaves its skill group's list (one whose skill group went away
            // is no longer listed).
            if (m.membership->m_ActiveSkillGroupList.IsLinked()) {
                m.group->GetActiveAgentList()->Unlink(m.membership);
                m.group->SetNumActiveAgents(m.group->GetNumActiveAgents() - 1);
            }
            DestroyObject(m.agent);
        }
    }
    TestMembers(const TestMembers&) = delete;
    TestMembers& operator=(const TestMembers&) = delete;

    // A new agent of the group's peripheral whose membership of the group is logged on since `login` and
    // available since then, counted in the group and on its active list; its day and its interval begin
    // at the model's current time.
    AgentSkillGroup* LoggedOn(AgentGroupPerform& group, uint64_t login) {
        auto* agent = new Agent(std::to_string(1000 + m_Members.size()).c_str(), group.GetPeripheral());
        agent->Register();
        agent->SetSkillTargetID(9000 + static_cast<int32_t>(m_Members.size()));
        AgentSkillGroup* membership =
            agent->AddSkillGroup(group.GetSkillTargetID(), kVoice, group.GetPeripheralNumber(), true);
        m_Members.push_back({agent, membership, &group});
        membership->SetState(agent_state::READY);
        membership->SetLoginTime(login);
        membership->SetStateInitTime(login);
        membership->BeginNewDay();
        membership->UpdateIntervalBase();
        membership->SetActiveSkillGroup(&group);
        EXPECT_TRUE(group.AddActiveAgent(membership));
        return membership;
    }
    // The membership's closed session time in that state (IntervalStateTimes index), in seconds, closed
    // before its interval began (at the model's current time).
    static void SetSessionSeconds(AgentSkillGroup& membership, int state, uint64_t seconds) {
        membership.SetSessionTime(state, seconds * kSecond);
        membership.UpdateIntervalBase();
    }
    // The membership spent these milliseconds of its interval in these states (IntervalStateTimes index),
    // closed into its interval data; its current state starts now.
    static void BookInterval(AgentSkillGroup& membership,
                             std::initializer_list<std::pair<int, int32_t>> spent, uint64_t now) {
        using D = AgentSkillGroupWZUHHData;
        static constexpr int32_t D::*kToday[IntervalStateTimes::kCount] = {
            &D::m_NotReadyMSTimeToday,    &D::m_WorkReadyMSTimeToday,   &D::m_WorkNotReadyMSTimeToday,
            &D::m_AvailMSTimeToday,       &D::m_TalkInMSTimeToday,      &D::m_TalkOutMSTimeToday,
            &D::m_TalkOtherMSTimeToday,   &D::m_BusyOtherMSTimeToday,   &D::m_ReservedStateMSTimeToday,
            &D::m_HoldMSTimeToday,        &D::m_TalkAutoOutMSTimeToday, &D::m_TalkPreviewMSTimeToday,
            &D::m_TalkReserveMSTimeToday, &D::m_InterruptedMSTimeToday};
        D& data = *membership.GetCurrentWZUHHData();
        for (const auto& [state, ms] : spent) data.*kToday[state] += ms;
        membership.SetStateInitTime(now);
    }

  private:
    static constexpr int32_t kVoice = 1;
    struct Member {
        Agent* agent;
        AgentSkillGroup* membership;
        AgentGroupPerform* group;
    };
    std::vector<Member> m_Members;
};

// Real calls of a peripheral of their own (its call pool), to queue in the skill groups' real call queues.
// Its calls leave the skill groups' queues before it goes.
class TestCalls {
  public:
    TestCalls() : m_Peripheral(new ::Peripheral(900, "PRCALLS", 30)) { m_Peripheral->Register(); }
    ~TestCalls() {
        m_Peripheral->RemoveAllObjects();
        DestroyObject(m_Peripheral);
    }
    TestCalls(const TestCalls&) = delete;
    TestCalls& operator=(const TestCalls&) = delete;
    // A new call in the queued state since the model's current time.
    Call* Queued(int32_t callID) {
        Call* call = CallPool::FindOrCreate(*m_Peripheral)->Allocate(callID);
        call->SetState(CS_QUEUED);
        return call;
    }

  private:
    ::Peripheral* m_Peripheral;
};

class SkillGroupTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        CreateModel();
        // The model's clock runs (kStart, 04:26 of its day with no zone delta), in a half hour of the day
        // other than the first.
        info->SetCurrentTime(kStart, 0);
    }
    void TearDown() override {
        for (AgentGroupPerform* group : groups) DestroyObject(group);
        groups.clear();
        CallQueue::DestroyRemovedMarker();  // made with the first call queue of a skill group
        LnqSetTraceMask(0);
        ModelTest::TearDown();
    }
    PeripheralBase* Peripheral(int32_t clientType, int32_t id = 5) {
        return block->AddPeripheral(id, ("PR" + std::to_string(id)).c_str(), clientType);
    }
    // A registered skill group of the peripheral (destroyed by the tear-down).
    AgentGroupPerform* Group(PeripheralBase* peripheral, int32_t mrd = 1, int32_t number = 5012,
                             int16_t priority = 0, int32_t buckets = AgentGroupPerform::kDefaultBuckets) {
        auto* group = new AgentGroupPerform(buckets, number, priority, 7000 + number, 40, peripheral, mrd);
        group->Register();
        groups.push_back(group);
        return group;
    }

    // Moves the model's local time into that half hour of the day, ten minutes in, by the zone delta (the
    // current time stays): with the router's midnight unknown or at 00:00, it is the peripherals' half hour
    // of the day.
    void SetPeriphHalfHour(int32_t halfHour) {
        const uint64_t local = info->PeekGlobalObject()->GetLocalTime();
        SetLocalTime(local - local % kDay + static_cast<uint64_t>(halfHour * 30 + 10) * kMinute);
    }
    // Moves the model's local time to that of the packed date-time plus `minutes`, by the zone delta.
    void SetLocalTime(int32_t dosDateTime, int32_t minutes) {
        uint64_t local = 0;
        ASSERT_TRUE(platform::CalendarToFileTime(
            platform::UnpackDosDateTime(static_cast<uint32_t>(dosDateTime)), &local));
        SetLocalTime(local + static_cast<uint64_t>(minutes) * kMinute);
    }
    void SetLocalTime(uint64_t local) {
        const auto now = static_cast<int64_t>(info->PeekGlobalObject()->GetCurrentTime());
        info->SetCurrentTime(static_cast<uint64_t>(now),
                             static_cast<int32_t>((now - static_cast<int64_t>(local)) / int64_t{kMinute}));
    }

    std::vector<AgentGroupPerform*> groups;
};

// Every ring invariant of the group; "" when they all hold, else the first that does not.
inline std::string RingViolation(AgentGroupPerform& group) {
    StdArray<AgentGroup>& ring = group.GetRing();
    if (ring.GetSize() != group.GetNumPerfBuckets()) return "ring size differs from the slot count";
    std::map<AgentGroup*, int32_t> held;
    for (int32_t slot = 0; slot < ring.GetSize(); ++slot) {
        AgentGroup* bucket = ring.GetAt(slot);
        if (bucket == nullptr) return "empty slot " + std::to_string(slot);
        ++held[bucket];
        if (bucket->GetPeripheralNumber() != group.GetPeripheralNumber())
            return "slot " + std::to_string(slot) + " of another skill group";
        if ((bucket->GetStatus() & AgentGroup::kChanged) != 0 && slot != group.GetCurrentPerfBucket())
            return "changed bucket outside the current slot " + std::to_string(slot);
    }
    for (const auto& [bucket, count] : held) {
        if (bucket->GetNumReferenced() != count)
            return "reference count " + std::to_string(bucket->GetNumReferenced()) + " for " +
                   std::to_string(count) + " slots";
        if ((bucket->GetStatus() & AgentGroup::kChanged) != 0 && count != 1) return "changed bucket shared";
    }
    StdArray<AgentGroup>& pool = group.GetUnusedPerfObjects();
    for (int32_t i = 0; i < pool.GetSize(); ++i)
        if (held.count(pool.GetAt(i)) != 0) return "pooled bucket still in the ring";
    return "";
}

inline int CountObjects(const char* className) {
    int count = 0;
    ObjectList* all = GetObjectList();
    for (StdObjectBase* object = all->first; object != nullptr; object = all->Next(object))
        if (std::string(object->GetClassName()) == className) ++count;
    return count;
}

}  // namespace skill_group_test
