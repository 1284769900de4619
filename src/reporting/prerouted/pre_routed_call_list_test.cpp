#include "reporting/prerouted/pre_routed_call_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "foundation/lnq/lnq_test_support.h"

namespace pre_routed_call_list_test_local {

constexpr uint64_t kSecond = 10'000'000ull;
constexpr uint64_t kStart = 134'249'112'000'000'000ull;

// The surroundings as a log of what the list asked for.
struct Hooks : PreRoutedCallListHooks {
    uint64_t now = kStart;
    std::set<int32_t> deviceTargets;
    std::set<int32_t> agents;
    bool notifies = true;
    int32_t delay = 0;
    std::vector<std::string> log;
    uint64_t Now() override { return now; }
    bool DeviceTargetExists(int32_t id) override { return deviceTargets.count(id) != 0; }
    void DeviceTargetAbort(QVOPreRoutedCall& call) override { Add("abort", call); }
    void SendDummyTerminationCallDetail(QVOPreRoutedCall& call) override { Add("dummy", call); }
    bool ProcessKVQPreCallTimeout(QVOPreRoutedCall& call) override {
        if (agents.count(call.GetAgentSkillTargetID()) == 0) return false;
        Add("kvq", call);
        return true;
    }
    void Release(QVOPreRoutedCall& call) override { Add("release", call); }
    bool NotifiesDeviceTargetPreCalls() override { return notifies; }
    int32_t PreCallDelaySeconds() override { return delay; }
    void SendPreCallToQTF(QVOPreRoutedCall& call, int32_t finalFlag) override {
        Add("send" + std::to_string(finalFlag), call);
    }
    void Add(const std::string& what, const QVOPreRoutedCall& call) {
        log.push_back(what + " " + std::to_string(call.GetPeripheralTargetID()));
    }
};

class PreRoutedCallListTest : public lnq_test::LnqTest {
  protected:
    void SetUp() override {
        LnqTest::SetUp();
        GetGlobalInformation()->CreateGlobalObject();
    }
    void TearDown() override {
        calls.clear();
        GetGlobalInformation()->DestroyGlobalObject();
        LnqTest::TearDown();
    }
    // A call for the target, made `age` seconds before the hooks' now.
    QVOPreRoutedCall& Call(int32_t target, int32_t day, int32_t key, int32_t sequence, int32_t agent = -1,
                           uint64_t age = 0) {
        GetGlobalInformation()->GetGlobalObject()->SetCurrentTime(hooks.now - age * kSecond, 0);
        calls.push_back(std::make_unique<QVOPreRoutedCall>(target));
        QVOPreRoutedCall& call = *calls.back();
        call.SetRouterCallKey(day, key, sequence);
        call.SetAgentSkillTargetID(agent);
        return call;
    }
    std::vector<int32_t> Targets(const PreRoutedCallList& list) const {
        std::vector<int32_t> out;
        for (StdObjectBase* at = list.GetPreRoutedCallList().first; at != nullptr;
             at = list.GetPreRoutedCallList().Next(at))
            out.push_back(static_cast<QVOPreRoutedCall*>(at)->GetPeripheralTargetID());
        return out;
    }

    Hooks hooks;
    std::vector<std::unique_ptr<QVOPreRoutedCall>> calls;
};

// The look-ups, each the first match from the head; a sequence number of -1 matches any.
TEST_F(PreRoutedCallListTest, LookUpsFindTheFirstMatch) {
    PreRoutedCallList list;
    QVOPreRoutedCall& a = Call(100, 150, 7, 2, 5001);
    QVOPreRoutedCall& b = Call(101, 150, 7, 3, 5002);
    a.SetPreRouteType(4);
    list.AddPreRoutedCall(a);
    list.AddPreRoutedCall(b);
    EXPECT_EQ(list.GetNumPreRoutedCalls(), 2);
    EXPECT_EQ(list.FindPreRoutedCall(100, 4), &a);
    EXPECT_EQ(list.FindPreRoutedCall(101, 4), nullptr);
    EXPECT_EQ(list.FindPreRoutedCallByTarget(101, {150, 7}), &b);
    EXPECT_EQ(list.FindPreRoutedCallByAgent(5002, {150, 7}), &b);
    EXPECT_EQ(list.FindPreRoutedCallByAgent(5002, {150, 8}), nullptr);
    EXPECT_EQ(list.FindPreRoutedCallByRouterCallKey({150, 7}, -1), &a);
    EXPECT_EQ(list.FindPreRoutedCallByRouterCallKey({150, 7}, 3), &b);
    EXPECT_EQ(list.FindPreRoutedCallExact({150, 7}, 3), &b);
    EXPECT_EQ(list.FindPreRoutedCallExact({151, 7}, 3), nullptr);
}

// Removal unlinks exactly the object given, and only when it is in the list: a call of another list with
// the same keys leaves this one untouched.
TEST_F(PreRoutedCallListTest, RemovalUnlinksOnlyTheCallItIsGiven) {
    PreRoutedCallList list, other;
    QVOPreRoutedCall& a = Call(100, 150, 7, 1);
    QVOPreRoutedCall& twin = Call(100, 150, 7, 1);
    QVOPreRoutedCall& b = Call(101, 150, 8, 1);
    list.AddPreRoutedCall(a);
    list.AddPreRoutedCall(b);
    other.AddPreRoutedCall(twin);
    EXPECT_EQ(list.RemovePreRoutedCall(twin), nullptr);
    EXPECT_EQ(Targets(list), (std::vector<int32_t>{100, 101}));
    EXPECT_EQ(Targets(other), (std::vector<int32_t>{100}));
    EXPECT_EQ(list.RemovePreRoutedCall(a), &a);
    EXPECT_FALSE(a.m_ThreadedList.IsLinked());
    EXPECT_EQ(Targets(list), (std::vector<int32_t>{101}));
    EXPECT_EQ(list.GetNumPreRoutedCalls(), 1);
    EXPECT_EQ(list.GetPreRoutedCallList().count, 1);
    list.RemoveAllPreRoutedCalls(hooks);
    EXPECT_EQ(hooks.log, (std::vector<std::string>{"release 101"}));
    EXPECT_EQ(list.GetNumPreRoutedCalls(), 0);
    EXPECT_EQ(other.RemovePreRoutedCall(twin), &twin);
}

// The monitor: a call exactly T seconds old times out, one T - 1 old does not. A voice call whose device
// target exists goes to the abort and stays; one whose target is gone gets a dummy TCD and goes back to the
// pool. A task whose agent exists goes to the KVQ time-out and stays; without the agent it is released.
TEST_F(PreRoutedCallListTest, TheMonitorAgesCallsOut) {
    PreRoutedCallList voice(1);
    hooks.deviceTargets = {100};
    voice.AddPreRoutedCall(Call(100, 150, 1, 1, -1, 30));
    voice.AddPreRoutedCall(Call(101, 150, 2, 1, -1, 30));
    voice.AddPreRoutedCall(Call(102, 150, 3, 1, -1, 29));
    voice.MonitorPreRoutedCalls(30, hooks);
    EXPECT_EQ(hooks.log, (std::vector<std::string>{"abort 100", "dummy 101", "release 101"}));
    EXPECT_EQ(Targets(voice), (std::vector<int32_t>{100, 102}));

    hooks.log.clear();
    PreRoutedCallList tasks(5);
    hooks.agents = {5001};
    tasks.AddPreRoutedCall(Call(200, 150, 4, 1, 5001, 60));
    tasks.AddPreRoutedCall(Call(201, 150, 5, 1, 5002, 60));
    tasks.MonitorPreRoutedCalls(30, hooks);
    EXPECT_EQ(hooks.log, (std::vector<std::string>{"kvq 200", "release 201"}));
    EXPECT_EQ(Targets(tasks), (std::vector<int32_t>{200}));

    hooks.log.clear();
    PreRoutedCallList empty;
    empty.MonitorPreRoutedCalls(30, hooks);
    empty.SendDelayedPreCalls(hooks);
    empty.SendDtPreCallsToQTF(hooks);
    EXPECT_TRUE(hooks.log.empty());
}

// A held-back pre-call is sent once its delay has run, exactly once; the re-send skips it while its delay
// runs and sends every other pending call; nothing goes out while the QTF is not told of pre-calls.
TEST_F(PreRoutedCallListTest, DelayedPreCallsAreSentOnceAndResentWhenNotDelayed) {
    PreRoutedCallList list;
    hooks.delay = 5;
    QVOPreRoutedCall& held = Call(100, 150, 1, 1, 5001);
    held.SetPreCallDelayStartTime(hooks.now);
    list.AddPreRoutedCall(held);
    list.AddPreRoutedCall(Call(101, 150, 2, 1, 5002));
    EXPECT_TRUE(list.IsPreCallDelayRunning(5001));
    EXPECT_FALSE(list.IsPreCallDelayRunning(5002));
    list.SendDtPreCallsToQTF(hooks);
    EXPECT_EQ(hooks.log, (std::vector<std::string>{"send1 101"}));
    hooks.now += 4 * kSecond;
    list.SendDelayedPreCalls(hooks);
    EXPECT_EQ(hooks.log.size(), 1u);
    hooks.now += kSecond;
    hooks.notifies = false;
    list.SendDelayedPreCalls(hooks);
    EXPECT_EQ(hooks.log.size(), 1u);
    hooks.notifies = true;
    list.SendDelayedPreCalls(hooks);
    list.SendDelayedPreCalls(hooks);
    EXPECT_EQ(hooks.log, (std::vector<std::string>{"send1 101", "send0 100"}));
    EXPECT_FALSE(list.IsPreCallDelayRunning(5001));
    EXPECT_EQ(Targets(list), (std::vector<int32_t>{100, 101}));
}

}  // namespace pre_routed_call_list_test_local
