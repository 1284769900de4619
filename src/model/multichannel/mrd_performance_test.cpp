/*
 * Tests how the MRD performance manager files its statistics objects by MRD id, ages pre-routed
 * calls and resolves service levels. Objects and Lists stand in for the two providers the manager
 * calls, and record what it asks of them. The fixture installs both on top of the multichannel
 * fixture and takes them away again in TearDown, so a manager has to be gone before its test body
 * ends. Service levels are tested without a manager, from configuration rows applied to a
 * PeripheralTables.
 */
#include "model/multichannel/mrd_performance.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/decoders/config_rows_test_support.h"
#include "config/rows/central_rows.h"
#include "model/multichannel/multichannel_test_support.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral/tables/service_perform.h"

// The statistics object as these tests see it: its MRD and the pre-routed calls it was handed.
class PeripheralPerform {
  public:
    int32_t mrdID = -1;
    // Not owned: the tests compare these addresses and never look inside a call.
    std::vector<QVOPreRoutedCall*> calls;
    // One entry for each MonitorPreRoutedCalls that reached this object, holding the time-out it
    // was given; an empty list means the MRD was passed over.
    std::vector<int32_t> monitored;
};

namespace mrd_performance_test_local {

struct Objects : PeripheralPerformObjects {
    // Owns the objects for the whole test. Destroy only notes the id, so a pointer stays valid
    // after the manager has given its object up.
    std::vector<std::unique_ptr<PeripheralPerform>> made;
    std::vector<int32_t> destroyed;
    std::vector<std::string> log;
    PeripheralPerform* Create(Peripheral&, int32_t buckets, int32_t mrdID) override {
        // Checked on each creation, for the peripheral-wide object as well as for those of single
        // MRDs.
        EXPECT_EQ(buckets, 5);
        made.push_back(std::make_unique<PeripheralPerform>());
        made.back()->mrdID = mrdID;
        return made.back().get();
    }
    void Destroy(PeripheralPerform& p) override { destroyed.push_back(p.mrdID); }
    int32_t GetMRDomainID(const PeripheralPerform& p) override { return p.mrdID; }
};

struct Lists : PreRoutedCallLists {
    std::vector<std::string> log;
    bool HasPreRoutedCalls(const PeripheralPerform& p) override { return !p.calls.empty(); }
    void AddPreRoutedCall(PeripheralPerform& p, QVOPreRoutedCall& call) override { p.calls.push_back(&call); }
    // Ignores target and key and hands out the first call, so a result shows which object was
    // asked, not that the key matched.
    QVOPreRoutedCall* FindPreRoutedCallByTarget(PeripheralPerform& p, int32_t,
                                                const RouterCallKey&) override {
        return p.calls.empty() ? nullptr : p.calls.front();
    }
    // The logged line names the MRD whose object was asked, which is how a test sees where the
    // manager sent the question.
    bool HasDelayedPreCallForAgent(PeripheralPerform& p, int32_t agent) override {
        log.push_back("delayed " + std::to_string(p.mrdID) + " " + std::to_string(agent));
        return true;
    }
    void MonitorPreRoutedCalls(PeripheralPerform& p, int32_t timeout) override {
        p.monitored.push_back(timeout);
    }
};

class MRDPerformanceTest : public multichannel_test::MultichannelTest {
  protected:
    void SetUp() override {
        MultichannelTest::SetUp();
        SetPeripheralPerformObjects(&objects);
        SetPreRoutedCallLists(&lists);
    }
    void TearDown() override {
        // The providers are members of this fixture, so the installed pointers must be cleared
        // before it is destroyed.
        SetPreRoutedCallLists(nullptr);
        SetPeripheralPerformObjects(nullptr);
        MultichannelTest::TearDown();
    }
    Objects objects;
    Lists lists;
};

TEST_F(MRDPerformanceTest, TheManagerKeepsOneObjectPerMRDAndCreatesOnlyWhereTheOperationSays) {
    auto manager = std::make_unique<MRDPerformanceManager>(peripheral);
    ASSERT_NE(manager->GetGlobalPeripheralPerformData(), nullptr);
    EXPECT_EQ(manager->GetGlobalPeripheralPerformData()->mrdID, -1);
    EXPECT_EQ(manager->GetCount(), 1);  // the voice MRD's
    // MRDs 1 and 38 share bucket 1 and are told apart by their id.
    PeripheralPerform* mrd38 = manager->GetPeripheralPerform(38, true);
    // ASSERT rather than EXPECT, because the checks below compare against this pointer.
    ASSERT_NE(mrd38, nullptr);
    EXPECT_EQ(manager->GetPerformTable()[1].size(), 2u);
    EXPECT_EQ(manager->GetPeripheralPerform(1, false)->mrdID, 1);
    EXPECT_EQ(manager->GetPeripheralPerform(38, false), mrd38);
    // A lookup by target and router call key makes no object; the others do.
    EXPECT_EQ(manager->FindPreRoutedCallByTarget(10, RouterCallKey{1, 20}, 5), nullptr);
    // Still absent after the lookup by target on the line above, while the lookup by agent that
    // follows creates MRD 5 even though it finds no call.
    EXPECT_EQ(manager->GetPeripheralPerform(5, false), nullptr);
    EXPECT_EQ(manager->FindPreRoutedCallByAgent(5001, RouterCallKey{1, 20}, 5), nullptr);
    EXPECT_NE(manager->GetPeripheralPerform(5, false), nullptr);
    // MRDs 1, 38 and 5; the peripheral-wide object with id -1 is not counted.
    EXPECT_EQ(manager->GetCount(), 3);
    // The delayed pre-calls are the voice MRD's.
    EXPECT_TRUE(manager->HasDelayedPreCallForAgent(5001));
    EXPECT_EQ(lists.log, (std::vector<std::string>{"delayed 1 5001"}));
    manager->RemovePeripheralPerform(38);
    // The second removal finds nothing: the count drops once, from 3 to 2, and 38 is recorded as
    // destroyed once.
    manager->RemovePeripheralPerform(38);
    EXPECT_EQ(manager->GetCount(), 2);
    EXPECT_EQ(objects.destroyed, (std::vector<int32_t>{38}));
    // Destroyed by hand so that the order can be checked: 38 went earlier, now MRDs 1 and 5 and
    // finally -1, which makes four.
    manager.reset();
    EXPECT_EQ(objects.destroyed.back(), -1);  // the peripheral-wide object last
    EXPECT_EQ(objects.destroyed.size(), 4u);
}

TEST_F(MRDPerformanceTest, PendingPreRoutedCallsAgeWithTheTaskStartTimeoutOrTheTranslationRouteTimeout) {
    MRDPerformanceManager manager(peripheral);
    QVOPreRoutedCall* call = reinterpret_cast<QVOPreRoutedCall*>(&objects);  // only its address is kept
    // The last argument is the task start time-out: 40 for MRD 5, while 0 for MRD 6 makes it fall
    // back to the time-out passed to MonitorPreRoutedCalls. MRD 7 stays unconfigured.
    domains.Configure(5, 1, 0, 40);
    domains.Configure(6, 1, 0, 0);
    for (int32_t mrd : {5, 6, 7}) manager.AddPreRoutedCall(*call, mrd);
    manager.MonitorPreRoutedCalls(12);
    EXPECT_EQ(manager.GetPeripheralPerform(5, false)->monitored, (std::vector<int32_t>{40}));
    EXPECT_EQ(manager.GetPeripheralPerform(6, false)->monitored, (std::vector<int32_t>{12}));
    EXPECT_TRUE(manager.GetPeripheralPerform(7, false)->monitored.empty());  // not configured
    // Both time-outs 0: never aged.
    manager.MonitorPreRoutedCalls(0);
    // Still the single 12 from the first round; a call with 0 would have made the size 2.
    EXPECT_EQ(manager.GetPeripheralPerform(6, false)->monitored.size(), 1u);
    EXPECT_EQ(manager.FindPreRoutedCallByTarget(1, RouterCallKey{1, 2}, 5), call);
}

TEST_F(MRDPerformanceTest, ServiceLevelsFallBackToTheMRDForAThresholdOfMinusOneOrATypeOf0) {
    PeripheralTables tables;
    // Written straight into the map because Configure has no parameters for the service level
    // fields.
    domains.configured[5].serviceLevelThreshold = 30;
    domains.configured[5].serviceLevelType = 2;
    // Packs a row in the field order the record reads, then applies it. A failed ASSERT_TRUE
    // leaves the lambda at once, so a record that could not be read is not applied; this form of
    // ASSERT needs the lambda to return void.
    auto row = [&](int32_t operation, int32_t mrd, int32_t threshold, int32_t type) {
        config_rows_test::Row bytes;
        bytes.I32(5000).I32(mrd).I32(threshold).U16(static_cast<uint16_t>(type)).U16(0);
        const uint8_t* cursor = bytes.bytes.data();
        config_rows::ServiceLevelThresholdConfigRecord record;
        ASSERT_TRUE(config_rows::ServiceLevelThresholdConfigRecord::Read(
            operation, cursor, bytes.bytes.data() + bytes.bytes.size(), record,
            config_rows::DefaultRowReporter()));
        ApplyServiceLevelRow(tables, *peripheral, 5000, record);
    };
    // No object: the MRD's values; an unknown MRD: 0.
    EXPECT_EQ(GetMRDServiceLevelThreshold(tables, 5), 30);
    EXPECT_EQ(GetMRDServiceLevelType(tables, 5), 2);
    EXPECT_EQ(GetMRDServiceLevelThreshold(tables, 9), 0);
    // The row now gives MRD 5 an object of its own, but -1 and 0 both mean "use the MRD's", so 30
    // and 2 are still the answers.
    row(1, 5, -1, 0);
    EXPECT_EQ(GetMRDServiceLevelThreshold(tables, 5), 30);
    EXPECT_EQ(GetMRDServiceLevelType(tables, 5), 2);
    // A threshold of 0 is a real value and replaces the 30; only -1 falls back. For the type it is
    // 0 that falls back, so 1 replaces the 2.
    row(3, 5, 0, 1);
    EXPECT_EQ(GetMRDServiceLevelThreshold(tables, 5), 0);
    EXPECT_EQ(GetMRDServiceLevelType(tables, 5), 1);
    tables.RemoveAll();
}

}  // namespace mrd_performance_test_local
