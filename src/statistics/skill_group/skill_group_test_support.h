// Test fixture of the skill-group statistics (tests only): a fresh controller model with one test
// peripheral of a chosen client type, a recording provider of the skill-group peripheral seam, and a
// checker of the ring invariants of an AgentGroupPerform.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "controller/model_test_support.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/object/object_list.h"
#include "statistics/skill_group/agent_group.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "statistics/skill_group/skill_group_members.h"
#include "statistics/skill_group/skill_group_peripheral.h"

namespace skill_group_test {

// One second in the controller's time units (100 ns).
inline constexpr uint64_t kSecond = 10'000'000ull;

struct RecordingPeripheral : SkillGroupPeripheral {
    int32_t saveUnused = 1;
    int32_t periphHalfHour = 5;
    std::vector<std::string> hashed;
    int32_t GetSaveUnusedPerfObjects(PeripheralBase&, int32_t) override { return saveUnused; }
    int32_t GetPeriphHalfHour(PeripheralBase&) override { return periphHalfHour; }
    void HashInAgentGroupPerform(PeripheralBase& peripheral, AgentGroupPerform& group) override {
        hashed.push_back(std::to_string(group.GetPeripheralNumber()) + "/" +
                         std::to_string(group.GetPriority()) + " on " +
                         std::to_string(peripheral.GetPeripheralID()));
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

class SkillGroupTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        CreateModel();
        SetSkillGroupPeripheral(&facts);
    }
    void TearDown() override {
        for (AgentGroupPerform* group : groups) DestroyObject(group);
        groups.clear();
        SetSkillGroupPeripheral(nullptr);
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

    RecordingPeripheral facts;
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
