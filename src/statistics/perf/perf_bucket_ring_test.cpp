#include "statistics/perf/perf_bucket_ring.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/transfer/state_records_test_support.h"
#include "foundation/transfer/transfer_builder.h"
#include "statistics/perf/perf_test_support.h"
#include "statistics/perf/service_values.h"

namespace perf_bucket_ring_test_local {

using perf_test::LiveObjects;
using perf_test::PerfTest;
using perf_test::RingViolation;

constexpr int32_t kKey = 7;

class PerfBucketRingTest : public PerfTest {
  protected:
    std::unique_ptr<PerfRingHolder> Make(int32_t keepUnused = 0, int32_t numBuckets = kServicePerfBuckets,
                                         int32_t hhBucket = -1) {
        return std::make_unique<PerfRingHolder>(numBuckets, hhBucket, kKey, 13, 1, keepUnused);
    }
    static void Write(PerfRingHolder& h, int32_t calls = 1) {
        h.ring.GetCurrentBucket(ServicePerfRing::kWrite)->AddToCallsOfferedToday(calls);
    }
    // What the real-time builder does last: the current bucket's delta is no longer pending.
    static void Delta(PerfRingHolder& h) {
        h.ring.GetCurrentBucket(ServicePerfRing::kRead)->m_Status &= ~Service::kDeltaPending;
    }
    // Runs a sequence of W (write one call), D (delta built), A (advance), checking the invariants after
    // each step; returns the results of the advances ('1' moved, '0' refused).
    static std::string Run(PerfRingHolder& h, const std::string& steps) {
        std::string advances;
        for (char step : steps) {
            if (step == 'W') Write(h);
            if (step == 'D') Delta(h);
            if (step == 'A') advances += h.ring.SelectNextBucket() != 0 ? '1' : '0';
            const std::string violation = RingViolation(h.ring, kKey);
            EXPECT_EQ(violation, "") << "after step " << step << " of " << steps;
        }
        return advances;
    }
    static int32_t DistinctRingBuckets(PerfRingHolder& h) {
        std::map<Service*, int> seen;
        for (int32_t i = 0; i < h.ring.GetNumSlots(); ++i) ++seen[h.ring.GetBucket(i)];
        return static_cast<int32_t>(seen.size());
    }
    static size_t LiveBuckets() { return LiveObjects("Service").size(); }
};

// A new ring: slots 0 and N-1 share an initialised bucket, the slots between share one that keeps -1;
// both half-hour objects are initialised.
TEST_F(PerfBucketRingTest, ANewRingHasTwoSharedBuckets) {
    auto h = Make(0, kServicePerfBuckets, 40);
    ServicePerfRing& ring = h->ring;
    EXPECT_EQ(RingViolation(ring, kKey), "");
    Service* first = ring.GetBucket(0);
    Service* shared = ring.GetBucket(1);
    ASSERT_NE(first, shared);
    EXPECT_EQ(ring.GetBucket(99), first);
    EXPECT_EQ(first->m_NumReferenced, 2);
    EXPECT_EQ(ring.GetBucket(98), shared);
    EXPECT_EQ(shared->m_NumReferenced, 98);
    EXPECT_EQ(first->GetCallsOfferedToday(), 0);
    EXPECT_EQ(first->GetAgentOutCallsToday(), -1);
    for (int32_t i = 0; i < kServiceCounterCount; ++i)
        EXPECT_EQ(shared->Counter(static_cast<ServiceCounter>(i)), -1);
    EXPECT_EQ(first->GetAbsoluteHalfHour(), 40);
    EXPECT_EQ(shared->GetAbsoluteHalfHour(), 40);
    EXPECT_EQ(ring.PeekCurrentHHObject()->GetCallsOfferedToday(), 0);
    EXPECT_EQ(ring.PeekPreviousHHObject()->GetCallsOfferedToday(), 0);
    EXPECT_EQ(ring.GetFirstBucket(), 1);
    EXPECT_EQ(LiveBuckets(), 4u);
}

// Write (W), delta (D) and advance (A) sequences keep the invariants; copies happen once per period.
TEST_F(PerfBucketRingTest, WriteAndAdvanceSequencesKeepTheInvariants) {
    struct Case {
        std::string steps;
        std::string advances;
        int32_t position;
        int32_t distinct;
        int32_t calls;  // the current bucket's calls offered
    };
    const std::vector<Case> cases = {
        {"", "", 0, 2, 0},           {"W", "", 0, 3, 1},
        {"WW", "", 0, 3, 2},  // the second write finds its own copy
        {"A", "1", 1, 2, 0},  // nothing written: the next slot shares the current bucket
        {"WDA", "1", 1, 3, 1},       {"WA", "0", 0, 3, 1},  // a pending delta refuses the advance
        {"WADA", "01", 1, 3, 1},                            // and the next period tries again
        {"WDAWDA", "11", 2, 4, 2},   {"WDAWDAWW", "11", 2, 5, 4},
        {"WDAAAA", "1111", 4, 3, 1},
    };
    for (const Case& c : cases) {
        auto h = Make();
        EXPECT_EQ(Run(*h, c.steps), c.advances) << c.steps;
        EXPECT_EQ(h->ring.GetCurrentPerfBucket(), c.position) << c.steps;
        EXPECT_EQ(DistinctRingBuckets(*h), c.distinct) << c.steps;
        EXPECT_EQ(h->ring.GetCurrentBucket(ServicePerfRing::kRead)->GetCallsOfferedToday(), c.calls)
            << c.steps;
        // Every bucket is in the ring or is a half-hour object (nothing pooled, nothing lost).
        EXPECT_EQ(LiveBuckets(), static_cast<size_t>(c.distinct) + 2) << c.steps;
    }
}

// A ring needs two slots: with one, the slot about to be overwritten would be the current one.
TEST_F(PerfBucketRingTest, ARingHasAtLeastTwoSlots) {
    for (int32_t asked : {1, 0, -5}) {
        auto h = Make(0, asked);
        EXPECT_EQ(h->ring.GetNumSlots(), 2) << asked;
        EXPECT_EQ(Run(*h, "WDAWDAA"), "111") << asked;
        EXPECT_EQ(h->ring.GetCurrentBucket(ServicePerfRing::kRead)->GetCallsOfferedToday(), 2) << asked;
        EXPECT_EQ(LiveBuckets(), 3u) << asked;  // one bucket in both slots, two half-hour objects
    }
}

TEST_F(PerfBucketRingTest, AdvanceIsRefusedWhileADeltaIsPending) {
    auto h = Make();
    Write(*h);
    Service* current = h->ring.GetCurrentBucket(ServicePerfRing::kRead);
    EXPECT_EQ(h->ring.SelectNextBucket(), 0);
    EXPECT_TRUE(Traced("ServicePerform::SelectNextBucket - DeltaDataPending!"));
    EXPECT_EQ(h->ring.GetCurrentPerfBucket(), 0);
    EXPECT_EQ(current->m_NumReferenced, 1);
    EXPECT_EQ(current->m_Status, 3);
    Delta(*h);
    EXPECT_EQ(h->ring.SelectNextBucket(), 1);
    EXPECT_EQ(h->ring.GetBucket(1), current);
    EXPECT_EQ(current->m_NumReferenced, 2);
    EXPECT_EQ(current->m_Status, 0);
}

// A bucket that leaves the ring is freed, or pooled and reused when the manager keeps unused buckets.
TEST_F(PerfBucketRingTest, BucketsLeavingTheRingAreFreedOrPooled) {
    for (int32_t keep : {0, 1}) {
        auto h = Make(keep);
        Service* shared = h->ring.GetBucket(1);
        Run(*h, std::string(98, 'A'));  // the shared middle bucket leaves with the 98th advance
        EXPECT_EQ(DistinctRingBuckets(*h), 1) << keep;
        EXPECT_EQ(h->ring.GetBucket(0)->m_NumReferenced, kServicePerfBuckets) << keep;
        EXPECT_EQ(h->ring.GetNumUnusedPerfObjects(), keep) << keep;
        EXPECT_EQ(LiveBuckets(), keep != 0 ? 4u : 3u) << keep;
        Write(*h);  // the write's copy takes the pooled bucket
        EXPECT_EQ(h->ring.GetNumUnusedPerfObjects(), 0) << keep;
        EXPECT_EQ(LiveBuckets(), 4u) << keep;
        if (keep != 0) {
            EXPECT_EQ(h->ring.GetCurrentBucket(ServicePerfRing::kRead), shared);
        }
        EXPECT_EQ(RingViolation(h->ring, kKey), "");
    }
}

// Building the ring over a non-empty pool is traced and the pooled buckets are freed, not lost; the
// half-hour objects that exist are kept.
TEST_F(PerfBucketRingTest, RebuildingFreesThePoolAndKeepsTheHalfHourObjects) {
    auto h = Make(1);
    Run(*h, "WDA" + std::string(99, 'A'));
    ASSERT_GT(h->ring.GetNumUnusedPerfObjects(), 0);
    Service* hh = h->ring.PeekCurrentHHObject();
    h->ring.CreatePerfBuckets();
    EXPECT_TRUE(Traced("ServicePerform::CreatePerfBuckets - UnusedPerfObjects count"));
    EXPECT_EQ(h->ring.GetNumUnusedPerfObjects(), 0);
    EXPECT_EQ(h->ring.PeekCurrentHHObject(), hh);
    EXPECT_EQ(RingViolation(h->ring, kKey), "");
    EXPECT_EQ(LiveBuckets(), 4u);
    h->ring.CreateHHObjects();
    EXPECT_EQ(h->ring.PeekCurrentHHObject(), hh);
    EXPECT_EQ(LiveBuckets(), 4u);
}

TEST_F(PerfBucketRingTest, ResetReturnsToTheCreatedState) {
    auto h = Make(1, kServicePerfBuckets, 30);
    Run(*h, "WDAWDAWDA");
    h->ring.SetFirstBucket(0);
    h->ring.ResetPerfBuckets();
    EXPECT_EQ(h->ring.GetFirstBucket(), 1);
    EXPECT_EQ(h->ring.GetCurrentPerfBucket(), 0);
    EXPECT_EQ(h->ring.GetCurrentHHBucketIndex(), -1);
    EXPECT_EQ(DistinctRingBuckets(*h), 2);
    EXPECT_EQ(h->ring.GetNumUnusedPerfObjects(), 0);
    EXPECT_EQ(LiveBuckets(), 4u);
    EXPECT_EQ(RingViolation(h->ring, kKey), "");
}

TEST_F(PerfBucketRingTest, ViolationsAreTracedAndTheRingCarriesOn) {
    auto h = Make();
    EXPECT_EQ(h->ring.GetBucket(100), h->ring.GetBucket(0));
    EXPECT_TRUE(Traced("ServicePerform::GetBucket - invalid bucket 100!"));
    EXPECT_EQ(h->ring.GetBucket(-1), h->ring.GetBucket(0));
    Service* current = h->ring.GetCurrentBucket(3);
    EXPECT_TRUE(Traced("ServicePerform::GetCurrentBucket - Invalid access type specified."));
    EXPECT_EQ(current, h->ring.GetBucket(0));
    EXPECT_EQ(current->m_Status, 0);

    h->m_PeripheralNumber = 8;
    h->ring.GetCurrentBucket(ServicePerfRing::kRead);
    EXPECT_TRUE(Traced("ServicePerform::GetCurrentBucket - PeripheralNumber 8 mismatch 7!"));
    h->ring.ApplyKey(8);
    EXPECT_EQ(RingViolation(h->ring, 8), "");

    h->ring.DeletePerfBuckets();
    EXPECT_EQ(LiveBuckets(), 0u);
    ASSERT_NE(h->ring.GetPreviousHHObject(), nullptr);
    EXPECT_TRUE(Traced("ServicePerform::GetPreviousHHObject - PreviousHHObject (NULL) violation!"));
    EXPECT_NE(h->ring.PeekCurrentHHObject(), nullptr);
    EXPECT_EQ(LiveBuckets(), 2u);
}

// The first interval change only records the interval; later ones close the interval: the Half values of
// the closing interval, the half-hour objects at the closing counters.
TEST_F(PerfBucketRingTest, IntervalChangesCloseTheIntervalAfterTheFirst) {
    auto h = Make();
    Write(*h, 4);
    Delta(*h);
    int32_t computed = 0;
    auto count = [&computed](Service&, Service&) { ++computed; };
    EXPECT_EQ(h->ring.SelectNextHHBucket(40, 40, count), ServicePerfRing::kFirstInterval);
    EXPECT_EQ(computed, 0);
    EXPECT_EQ(h->ring.GetCurrentHHBucketIndex(), 40);
    EXPECT_EQ(h->ring.GetCompareBucketTo5()->GetAbsoluteHalfHour(), 40);
    EXPECT_EQ(h->ring.PeekCurrentHHObject()->GetAbsoluteHalfHour(), 40);

    Run(*h, "AWWDA");  // 6 calls so far
    ServiceWZUData& data = *h->interval.GetData();
    EXPECT_EQ(CloseServiceInterval(h->ring, h->interval, 41, 41, perf_test::At(15, 10, 0), 15),
              ServicePerfRing::kClosed);
    EXPECT_EQ(data.m_CallsOfferedHalf.GetLong(), 6);  // the half-hour base of 0 was set at creation
    EXPECT_EQ(data.m_CallsHandledHalf.GetLong(), 0);
    EXPECT_EQ(h->ring.PeekCurrentHHObject()->GetCallsOfferedToday(), 6);
    EXPECT_EQ(h->ring.PeekPreviousHHObject()->GetCallsOfferedToday(), 6);
    EXPECT_EQ(h->ring.GetCurrentBucket(ServicePerfRing::kRead)->GetAbsoluteHalfHour(), 41);
    EXPECT_FALSE(Traced("mismatch"));

    // A current bucket of another interval is traced; the interval is closed as usual.
    h->ring.GetCurrentBucket(ServicePerfRing::kRead)->SetAbsoluteHalfHour(12);
    EXPECT_EQ(CloseServiceInterval(h->ring, h->interval, 42, 42, perf_test::At(15, 10, 15), 15),
              ServicePerfRing::kClosed);
    EXPECT_TRUE(Traced("ServicePerform::SelectNextHHBucket - CurrentHHBucket 41 mismatch 12!"));
    EXPECT_EQ(h->ring.GetCurrentHHBucketIndex(), 42);
}

// At the first interval of a new day the today counters restart at 0 in a private copy of the current
// bucket and in the half-hour object; the previous half-hour object and the older slots keep the day's end.
TEST_F(PerfBucketRingTest, MidnightRestartsTheDayThroughAPrivateCopy) {
    auto h = Make();
    CloseServiceInterval(h->ring, h->interval, 94, 94, perf_test::At(15, 23, 15), 15);
    Write(*h, 8);
    Delta(*h);
    CloseServiceInterval(h->ring, h->interval, 95, 95, perf_test::At(15, 23, 30), 15);
    EXPECT_EQ(h->interval.GetData()->m_CallsOfferedHalf.GetLong(), 8);
    Run(*h, "AWWWDA");  // 11 calls; the current slot shares its bucket with the one before
    Service* endOfDay = h->ring.GetCurrentBucket(ServicePerfRing::kRead);
    const int32_t position = h->ring.GetCurrentPerfBucket();
    ASSERT_EQ(endOfDay->m_NumReferenced, 2);
    CloseServiceInterval(h->ring, h->interval, 0, 0, perf_test::At(15, 23, 45), 15);
    EXPECT_EQ(h->interval.GetData()->m_CallsOfferedHalf.GetLong(), 3);
    Service* current = h->ring.GetCurrentBucket(ServicePerfRing::kRead);
    ASSERT_NE(current, endOfDay);
    EXPECT_EQ(h->ring.GetBucket(position - 1), endOfDay);
    EXPECT_EQ(endOfDay->GetCallsOfferedToday(), 11);
    EXPECT_EQ(current->GetCallsOfferedToday(), 0);
    EXPECT_EQ(current->GetAgentOutCallsToday(), -1);
    EXPECT_EQ(current->GetAbsoluteHalfHour(), 0);
    EXPECT_EQ(current->m_Status, 3);
    EXPECT_EQ(h->ring.PeekCurrentHHObject()->GetCallsOfferedToday(), 0);
    EXPECT_EQ(h->ring.PeekCurrentHHObject()->GetAbsoluteHalfHour(), 0);
    EXPECT_EQ(h->ring.PeekPreviousHHObject()->GetCallsOfferedToday(), 11);
    EXPECT_EQ(RingViolation(h->ring, kKey), "");
}

TEST_F(PerfBucketRingTest, HalfDifferenceAdoptsAMissingBase) {
    struct Case {
        int32_t current;
        int32_t base;
        bool reported;
        int32_t value;
        int32_t baseAfter;
    };
    const Case cases[] = {
        {9, 4, true, 5, 4}, {9, -1, true, 0, 9}, {-1, 4, false, 0, 4}, {-1, -1, false, 0, -1}};
    for (const Case& c : cases) {
        int32_t base = c.base;
        int32_t value = 0;
        EXPECT_EQ(HalfDifference(c.current, base, &value), c.reported) << c.current << " " << c.base;
        if (c.reported) {
            EXPECT_EQ(value, c.value);
        }
        EXPECT_EQ(base, c.baseAfter);
    }
}

// The To5 window: the current value less the oldest slot's; across the day's start (different intervals
// while the peripheral is in its first local interval) the previous day's end counts: (previous - base)
// + current.
TEST_F(PerfBucketRingTest, To5DifferenceAcrossMidnight) {
    struct Case {
        int32_t current, base, previous;
        To5Window window;
        bool reported;
        int32_t value;
        int32_t baseAfter;
    };
    const Case cases[] = {
        {5, 3, 99, {40, 40, 7}, true, 2, 3},   {2, 40, 45, {0, 95, 0}, true, 7, 40},
        {2, 40, 45, {1, 0, 1}, true, -38, 40},  // not the first interval: a plain difference
        {5, 3, 99, {40, 40, 0}, true, 2, 3},    // same interval: a plain difference
        {2, 40, -1, {0, 95, 0}, false, 0, 40}, {-1, 40, 45, {0, 95, 0}, false, 0, 40},
        {6, -1, 45, {0, 95, 0}, false, 0, 6},  // the base adopts the current value, nothing this time
    };
    for (const Case& c : cases) {
        int32_t base = c.base;
        int32_t value = 0;
        EXPECT_EQ(To5Difference(c.current, base, c.previous, c.window, &value), c.reported)
            << c.current << " " << c.base << " " << c.previous;
        if (c.reported) {
            EXPECT_EQ(value, c.value) << c.current << " " << c.base << " " << c.previous;
        }
        EXPECT_EQ(base, c.baseAfter);
    }

    // The same rule over a service's buckets.
    Service cur(kKey), oldest(kKey), previous(kKey);
    cur.SetAbsoluteHalfHour(0);
    oldest.SetAbsoluteHalfHour(95);
    cur.Counter(kCallsOfferedToday) = 2;
    oldest.Counter(kCallsOfferedToday) = 40;
    previous.Counter(kCallsOfferedToday) = 45;
    cur.Counter(kCallsHandledToday) = 1;
    ServiceWZUData data(1);
    ComputeServiceTo5Values(data, cur, oldest, previous, 0);
    EXPECT_EQ(data.m_CallsOfferedTo5.GetLong(), 7);
    EXPECT_EQ(data.m_CallsHandledTo5.GetLong(), -1);
    EXPECT_EQ(oldest.GetCallsHandledToday(), 1);
    EXPECT_EQ(data.m_AvgTalkTimeTo5.GetLong(), -1);
}

// The managers that share the ring differ in their traits: a route's ring initialises its shared bucket,
// keeps its interval on a change to the same interval and names its key RouteID; a trunk group's ring has
// 5 slots and marks only the current bucket at its first interval.
TEST_F(PerfBucketRingTest, TraitsOfTheOtherManagersThatShareTheRing) {
    struct Owner : PerfRingOwner<Service> {
        int32_t key = kKey;
        int32_t PerfBucketKey() override { return key; }
        void InitializePerfBucket(Service& bucket) override { bucket.Initialize(13, 1); }
        int32_t KeepsUnusedPerfObjects() override { return 0; }
    } owner;
    const PerfRingTraits route = {
        "RoutePerform", "m_RoutePerfBucket", "RouteID %d mismatch %d !.", true, true, true, nullptr};
    const PerfRingTraits trunkGroup = {"TrunkGroupPerform",
                                       "m_TGPerfBucket",
                                       "PeripheralNumber %d mismatch %d!",
                                       false,
                                       false,
                                       false,
                                       nullptr};
    int32_t computed = 0;
    auto count = [&computed](Service&, Service&) { ++computed; };

    PerfBucketRing<Service> routeRing(owner, route, kServicePerfBuckets, -1);
    routeRing.CreatePerfBuckets();
    EXPECT_EQ(routeRing.GetBucket(1)->GetCallsOfferedToday(), 0);
    EXPECT_EQ(routeRing.SelectNextHHBucket(20, 20, count), PerfBucketRing<Service>::kFirstInterval);
    EXPECT_EQ(routeRing.GetCompareBucketTo5()->GetAbsoluteHalfHour(), 20);
    EXPECT_EQ(routeRing.SelectNextHHBucket(20, 20, count), PerfBucketRing<Service>::kUnchanged);
    EXPECT_EQ(computed, 0);
    EXPECT_EQ(routeRing.SelectNextHHBucket(21, 21, count), PerfBucketRing<Service>::kClosed);
    EXPECT_EQ(computed, 1);
    owner.key = 8;
    routeRing.GetCurrentBucket(PerfBucketRing<Service>::kRead);
    EXPECT_TRUE(Traced("RoutePerform::GetCurrentBucket - RouteID 8 mismatch 7 !."));
    owner.key = kKey;

    PerfBucketRing<Service> trunkRing(owner, trunkGroup, 5, -1);
    trunkRing.CreatePerfBuckets();
    EXPECT_EQ(trunkRing.GetNumSlots(), 5);
    EXPECT_EQ(trunkRing.GetBucket(1)->GetCallsOfferedToday(), -1);
    EXPECT_EQ(trunkRing.GetBucket(1)->m_NumReferenced, 3);
    EXPECT_EQ(trunkRing.SelectNextHHBucket(20, 20, count), PerfBucketRing<Service>::kFirstInterval);
    EXPECT_EQ(trunkRing.GetCurrentBucket(PerfBucketRing<Service>::kRead)->GetAbsoluteHalfHour(), 20);
    EXPECT_EQ(trunkRing.GetCompareBucketTo5()->GetAbsoluteHalfHour(), -1);
    EXPECT_EQ(trunkRing.SelectNextHHBucket(20, 20, count), PerfBucketRing<Service>::kClosed);
    for (int32_t period = 0; period < 7; ++period) {
        trunkRing.GetCurrentBucket(PerfBucketRing<Service>::kWrite)->AddToCallsOfferedToday(1);
        trunkRing.GetCurrentBucket(PerfBucketRing<Service>::kRead)->m_Status &= ~Service::kDeltaPending;
        EXPECT_EQ(trunkRing.SelectNextBucket(), 1);
        EXPECT_EQ(RingViolation(trunkRing, kKey), "") << period;
    }
    EXPECT_EQ(trunkRing.GetCurrentPerfBucket(), 2);
    // The oldest of the 5 slots is 4 periods old: it holds the count at the end of period 3 (4 calls); the
    // current period (8th) has none yet.
    EXPECT_EQ(trunkRing.GetCurrentBucket(PerfBucketRing<Service>::kRead)->GetCallsOfferedToday() -
                  trunkRing.GetCompareBucketTo5()->GetCallsOfferedToday(),
              3);
}

// The ring and the interval side describe their members where the manager describes them, under the
// service manager's names.
TEST_F(PerfBucketRingTest, TheManagerDescribesTheRingAndTheIntervalSide) {
    auto h = Make();
    h->MakeFieldTable(1);
    std::vector<std::string> names;
    for (const MemberDescription& entry : h->GetClassInfo()->members.entries) {
        if (entry.name.find('.') == std::string::npos && entry.name != "objectID")
            names.push_back(entry.name);
    }
    const std::vector<std::string> expected = {
        "m_PeripheralNumber",
        "m_FirstBucket",
        "m_CurrentPerfBucket",
        "m_NumPerfBuckets",
        "m_CurrentHHBucket",
        "m_ServicePerfBucket",
        "m_UnusedPerfObjects",
        "m_CurrentHHObject",
        "m_PreviousHHObject",
        "m_ClientType",
        "m_MRDomainID",
        "m_KeepUnused",
        "m_SkillTargetID",
        "m_ServiceWZUData",
        "m_DailyServiceWZUData",
        "m_DailyStartTime",
        "m_DailyCurrentTime",
        "m_DailyReportInterval",
        "m_RestoreServiceWZUData",
        "m_SaveHHServiceWZUData",
        "m_RestoreDateTime",
        "m_SaveHHDateTime",
    };
    EXPECT_EQ(names, expected);
}

// A ring travels with the state: the receiving side rebuilds the same slots, sharing, counts, status bits,
// counters, pool and half-hour objects, and the same checksum.
TEST_F(PerfBucketRingTest, ARingSurvivesAStateTransfer) {
    auto* sent = new PerfRingHolder(kServicePerfBuckets, -1, kKey, 13, 1, 1);
    sent->Register();
    CloseServiceInterval(sent->ring, sent->interval, 40, 40, perf_test::At(15, 10, 0), 15);
    Run(*sent, "WDAWWDA" + std::string(97, 'A') + "WDAW");  // 5 calls; two buckets pooled
    ASSERT_GT(sent->ring.GetNumUnusedPerfObjects(), 0);
    CloseServiceInterval(sent->ring, sent->interval, 41, 41, perf_test::At(15, 10, 15), 15);
    sent->interval.SaveHHData(perf_test::At(15, 10, 15));

    struct Slot {
        int32_t firstSharer, count, status, calls, halfHour;
        bool operator==(const Slot&) const = default;
    };
    auto picture = [](PerfRingHolder& h) {
        std::vector<Slot> slots;
        std::map<Service*, int32_t> first;
        for (int32_t i = 0; i < h.ring.GetNumSlots(); ++i) {
            Service* b = h.ring.GetBucket(i);
            first.emplace(b, i);
            slots.push_back({first[b], b->m_NumReferenced, b->m_Status, b->GetCallsOfferedToday(),
                             b->GetAbsoluteHalfHour()});
        }
        return slots;
    };
    const std::vector<Slot> before = picture(*sent);
    const int32_t position = sent->ring.GetCurrentPerfBucket();
    const int32_t pooled = sent->ring.GetNumUnusedPerfObjects();

    transfer_test::StateRecords records;
    uint32_t checksum = 0;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records, &checksum), 1);
    delete sent;
    controller_test::DestroyModel(info);
    ASSERT_EQ(LiveBuckets(), 0u);
    ASSERT_EQ(transfer_test::ReceiveStateRecords(records), 1);
    EXPECT_FALSE(Traced("(FAILED)"));
    EXPECT_EQ(TransferBuilder().ComputeChecksum(1), checksum);

    const std::vector<StdObjectBase*> holders = LiveObjects("PerfRingHolder");
    ASSERT_EQ(holders.size(), 1u);
    auto* received = static_cast<PerfRingHolder*>(holders[0]);
    EXPECT_EQ(RingViolation(received->ring, kKey), "");
    EXPECT_EQ(picture(*received), before);
    EXPECT_EQ(received->ring.GetCurrentPerfBucket(), position);
    EXPECT_EQ(received->ring.GetNumUnusedPerfObjects(), pooled);
    EXPECT_EQ(received->ring.GetCurrentHHBucketIndex(), 41);
    EXPECT_EQ(received->ring.PeekCurrentHHObject()->GetCallsOfferedToday(), 5);
    EXPECT_EQ(received->interval.GetData()->m_CallsOfferedHalf.GetLong(), 5);
    ASSERT_NE(received->interval.GetSaveHHData(), nullptr);
    EXPECT_EQ(received->interval.GetSaveHHData()->m_CallsOfferedHalf.GetLong(), 5);
    EXPECT_EQ(received->interval.GetDailyStartTime(), static_cast<int32_t>(perf_test::At(15, 10, 15)));

    // The received ring goes on: a delta, an advance, a write.
    Run(*received, "DAW");
    EXPECT_EQ(received->ring.GetCurrentBucket(ServicePerfRing::kRead)->GetCallsOfferedToday(), 6);
    DestroyObject(received);
    EXPECT_EQ(LiveBuckets(), 0u);
}

}  // namespace perf_bucket_ring_test_local
