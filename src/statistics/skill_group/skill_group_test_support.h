// Test fixture of the skill-group statistics (tests only): a fresh controller model with one test
// peripheral of a chosen client type and the model's clock running, and a checker of the ring invariants of
// an AgentGroupPerform.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "controller/global_object.h"
#include "controller/model_test_support.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/object/object_list.h"
#include "model/call/call.h"
#include "model/call/call_pool.h"
#include "model/call/queues/call_queue.h"
#include "model/peripheral/peripheral.h"
#include "platform/clock.h"
#include "statistics/perf/daily_data_calendar.h"
#include "statistics/skill_group/agent_group.h"
#include "statistics/skill_group/agent_group_perform.h"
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

// A membership of the agent model as the skill group sees it: its link, login time and times.
class FakeMembership : public StdObject {
  public:
    ObjectLink link;
    uint64_t login = 0;
    MemberStateTimes seconds;
    MemberStateTimes intervalMs;
    bool hasAgent = true;
    int32_t skillTargetID = -1;
};

struct FakeMembers : SkillGroupMembers {
    int32_t ActiveLinkOffset() override { return MemberOffsetOf(&FakeMembership::link); }
    uint64_t LoginTime(StdObjectBase& m) override { return static_cast<FakeMembership&>(m).login; }
    void StateTimes(StdObjectBase& m, uint64_t, MemberStateTimes& out) override {
        out = static_cast<FakeMembership&>(m).seconds;
    }
    void IntervalTimes(StdObjectBase& m, int32_t, int32_t, MemberStateTimes& out) override {
        out = static_cast<FakeMembership&>(m).intervalMs;
    }
    bool HasAgent(StdObjectBase& m) override { return static_cast<FakeMembership&>(m).hasAgent; }
    int32_t SkillTargetID(StdObjectBase& m) override { return static_cast<FakeMembership&>(m).skillTargetID; }
    // The memberships told to leave, in order; with `leaveList` each leaves the active list as it goes.
    void LeaveClearedSkillGroup(StdObjectBase& m, AgentGroupPerform& group) override {
        left.push_back(static_cast<FakeMembership*>(&m));
        if (leaveList) group.RemoveActiveAgent(&m, 0, MemberStateTimes{});
    }
    std::vector<FakeMembership*> left;
    bool leaveList = false;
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
