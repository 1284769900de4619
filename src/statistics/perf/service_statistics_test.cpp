#include "statistics/perf/service_statistics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "messages/central/wzu/wzu_catalogue.h"
#include "messages/central/wzu/wzu_hh_records.h"
#include "messages/central/wzu/wzu_msg.h"
#include "platform/byte_order.h"
#include "statistics/perf/perf_test_support.h"

namespace service_statistics_test_local {

using perf_test::PerfTest;

class ServiceStatisticsTest : public PerfTest {
  protected:
    static ServiceStatistics::Facts Facts(int32_t clientType = 13) {
        ServiceStatistics::Facts facts;
        facts.clientType = clientType;
        facts.report.skillTargetID = 5100;
        facts.serviceLevelThreshold = 20;
        facts.abandonedCallWaitTime = 5;
        facts.intervalDateTime = perf_test::At(15, 10, 0);
        facts.intervalBucket = 20;
        return facts;
    }
    static std::vector<uint8_t> ServiceRecord() {
        std::vector<uint8_t> record(Service::kServiceRecordSize, 0xFF);  // every field -1
        return record;
    }
    static void Put(std::vector<uint8_t>& record, size_t at, int32_t value) {
        platform::StoreU32(record.data() + at, static_cast<uint32_t>(value));
    }
};

// What each element type reaches: counters of the current bucket, interval-data values, read-only values
// and invalid types (traced, -1 on a read).
TEST_F(ServiceStatisticsTest, TheElementInterface) {
    ServiceStatistics stats(Facts(), 3, 1);
    const struct {
        uint32_t type;
        int32_t before;  // the value before the add
        int32_t after;   // after AddToElement(type, 2)
    } cases[] = {
        {1, 0, 2},  {2, 0, 2},  {4, 0, 2},  {12, 0, 2},  {15, 0, 2},   {20, 0, 2},
        {30, 0, 2}, {35, 0, 2}, {37, 0, 2}, {7, -1, -1}, {33, -1, -1}, {34, -1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stats.GetElement(c.type), c.before) << c.type;
        stats.AddToElement(c.type, 2);
        EXPECT_EQ(stats.GetElement(c.type), c.after) << c.type;
    }
    EXPECT_TRUE(Traced("ServicePerform::AddToElement - Invalid elementType specified 7"));
    EXPECT_TRUE(Traced("ServicePerform::AddToElement - Invalid elementType specified 34"));
    for (uint32_t invalid : {0u, 21u, 27u, 28u, 29u, 63u, 1000u}) {
        EXPECT_EQ(stats.GetElement(invalid), -1) << invalid;
        stats.AddToElement(invalid, 1);
        EXPECT_TRUE(
            Traced("ServicePerform::GetElement - Invalid elementType specified " + std::to_string(invalid)));
        EXPECT_TRUE(Traced("ServicePerform::AddToElement - Invalid elementType specified " +
                           std::to_string(invalid)));
    }
    stats.AddToElement(35, -5);
    EXPECT_EQ(stats.GetElement(35), -3) << "a negative Now value stays";
    EXPECT_TRUE(Traced("ServicePerform::AddToCallsInNow - CallsInNow invalid!"));
    stats.AddToElement(15, -9);
    EXPECT_TRUE(Traced("ServicePerform::AddToElement - RouteAgentsTalking invalid!"));
}

// The route's agents talking carried past the 32-bit range by a peer's values wraps as the counters do.
TEST_F(ServiceStatisticsTest, RouteAgentsTalkingPastTheRangeWraps) {
    ServiceStatistics stats(Facts(), 3, 1);
    stats.AddToElement(15, INT32_MAX);
    EXPECT_EQ(stats.GetElement(15), INT32_MAX);
    stats.AddToElement(15, 2);
    EXPECT_EQ(stats.GetElement(15), INT32_MIN + 1);
    EXPECT_TRUE(Traced("ServicePerform::AddToElement - RouteAgentsTalking invalid!"));
}

// An element the peripheral supplies is not counted on the voice MRD; on another MRD nothing is supplied.
TEST_F(ServiceStatisticsTest, PeripheralSuppliedElements) {
    ServiceStatistics::Facts facts = Facts();
    facts.suppliedElements = (1u << 2) | (1u << 1);
    ServiceStatistics voice(facts, 3, 1);
    ServiceStatistics chat(facts, 4, 5);
    for (ServiceStatistics* stats : {&voice, &chat}) {
        stats->AddToElement(2, 1);
        stats->AddToElement(1, 1);
    }
    EXPECT_EQ(voice.GetElement(2), 0);
    EXPECT_EQ(voice.GetElement(1), 0);
    EXPECT_EQ(chat.GetElement(2), 1);
    EXPECT_EQ(chat.GetElement(1), 1);
}

TEST_F(ServiceStatisticsTest, AbandonedWithinTheServiceLevel) {
    ServiceStatistics stats(Facts(), 3, 1);
    EXPECT_EQ(stats.CheckServiceLevelAband(4), 0);
    EXPECT_EQ(stats.CheckServiceLevelAband(5), 1) << "a wait equal to the abandoned-call wait time counts";
    EXPECT_EQ(stats.CheckServiceLevelAband(19), 1);
    EXPECT_EQ(stats.CheckServiceLevelAband(20), 0) << "a wait equal to the threshold does not";
    EXPECT_EQ(stats.GetElement(14), 2);
}

// The first service record sets every bucket of the ring, a second only the current bucket; the record's
// snapshot fields reach the current data.
TEST_F(ServiceStatisticsTest, TheFirstServiceRecordSetsEveryBucket) {
    ServiceStatistics stats(Facts(), 3, 1);
    std::vector<uint8_t> record = ServiceRecord();
    Put(record, 64, 40);   // calls offered today
    Put(record, 172, 3);   // calls queued now
    Put(record, 208, 10);  // average delay in queue: the queued time is 10 x 3
    Put(record, 188, 2);   // service mode, set whatever its value
    stats.SetTable(record.data(), record.size());
    EXPECT_EQ(stats.ring.GetFirstBucket(), 0);
    for (int32_t i = 0; i < stats.ring.GetNumSlots(); ++i)
        EXPECT_EQ(stats.ring.GetBucket(i)->GetCallsOfferedToday(), 40) << i;
    EXPECT_EQ(stats.ring.PeekCurrentHHObject()->GetCallsOfferedToday(), 40);
    EXPECT_EQ(stats.GetElement(12), 3);
    EXPECT_EQ(stats.GetElement(30), 30);
    EXPECT_EQ(stats.interval.GetData()->m_ServiceModeIndicator.GetLong(), 2);
    EXPECT_EQ(perf_test::RingViolation(stats.ring, 3), "");

    Put(record, 64, 45);
    stats.SetTable(record.data(), record.size());
    EXPECT_EQ(stats.ring.GetCurrentBucket(ServicePerfRing::kRead)->GetCallsOfferedToday(), 45);
    EXPECT_EQ(stats.ring.GetCompareBucketTo5()->GetCallsOfferedToday(), 40);
    EXPECT_EQ(stats.ring.PeekCurrentHHObject()->GetCallsOfferedToday(), 40);
}

// Client types mark the current data: -2 not applicable, 0 maintained; an unknown one is traced.
TEST_F(ServiceStatisticsTest, InitializeWZUDataByClientType) {
    ServiceStatistics voice(Facts(13), 3, 1);
    ServiceWZUData& v = *voice.interval.GetData();
    EXPECT_EQ(v.m_CallsInProgress.GetLong(), 0);
    EXPECT_EQ(v.m_ServiceLevelHalf.GetLong(), -2);
    EXPECT_EQ(v.m_ExpectedDelay.GetLong(), -2);
    EXPECT_EQ(v.m_CallsQNow.GetLong(), 0);
    EXPECT_EQ(v.m_ServiceModeIndicator.GetLong(), 1);
    EXPECT_EQ(v.m_NumMissingTasksHalf.GetLong(), -1);
    ServiceStatistics chat(Facts(13), 4, 5);
    ServiceWZUData& c = *chat.interval.GetData();
    EXPECT_EQ(c.m_NumMissingTasksHalf.GetLong(), 0);
    EXPECT_EQ(c.m_CallsQNow.GetLong(), -1);
    ServiceStatistics vru(Facts(48), 5, 1);
    EXPECT_EQ(vru.interval.GetData()->m_CallsInProgress.GetLong(), -1) << "type 48 voice marks nothing";
    ServiceStatistics odd(Facts(77), 6, 1);
    EXPECT_TRUE(Traced("ServicePerform::InitializeWZUData - Invalid client type specified 77."));
}

// The temporary pass writes the current interval's record with the interval date-time, then the daily
// record with the daily start time and the hours and minutes of the daily range.
TEST_F(ServiceStatisticsTest, WriteTempDataWritesTheIntervalAndTheDailyRecord) {
    ServiceStatistics stats(Facts(), 3, 1);
    stats.AddToElement(2, 4);
    stats.ComputeRealTimeValues(0);
    stats.interval.SetDailyStartTime(static_cast<int32_t>(perf_test::At(15, 8, 0)));
    stats.interval.SetDailyCurrentTime(static_cast<int32_t>(perf_test::At(15, 9, 45)));
    struct Written {
        std::vector<uint8_t> record;
        uint32_t dateTime;
    };
    std::vector<Written> written;
    stats.WriteTempData([&written](const uint8_t* record, size_t length, uint32_t dateTime) {
        written.push_back({std::vector<uint8_t>(record, record + length), dateTime});
    });
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].dateTime, perf_test::At(15, 10, 0));
    EXPECT_EQ(platform::LoadU32(written[0].record.data() + 12), 5100u);
    EXPECT_EQ(platform::LoadU32(written[0].record.data() + 16), 20u);
    EXPECT_EQ(platform::LoadU32(written[0].record.data() + 20), 30u);
    EXPECT_EQ(platform::LoadU32(written[0].record.data() + 24), 4u) << "calls offered in the interval";
    EXPECT_EQ(written[1].dateTime, perf_test::At(15, 8, 0));
    EXPECT_EQ(platform::LoadU32(written[1].record.data() + 16), 1u) << "whole hours";
    EXPECT_EQ(platform::LoadU32(written[1].record.data() + 20), 45u) << "remaining minutes";
}

// One real-time period: counts of the period reach the delta (calls offered in the interval and in the
// five minutes) only while the peripheral-data service is active; either way the pending bit is cleared
// and the ring advances without a complaint.
TEST_F(ServiceStatisticsTest, ARealTimePeriodSendsTheChangedElementsAndLetsTheRingAdvance) {
    ServiceStatistics stats(Facts(), 3, 1);
    auto period = [&stats](bool pdActive, int32_t type) {
        uint8_t buffer[kWZUMsgBufferLength] = {};
        WZUMsg message;
        EXPECT_EQ(message.InitTableUpdateMsg(kWZUPDRevision, type, 7, 1, 5, wzu::SERVICE_TABLE, buffer,
                                             kWZUMsgBufferLength),
                  1);
        const int32_t written = stats.ConstructWZURTDelta(message, type, pdActive, 0);
        message.QuickAddEndOfTable(wzu::SERVICE_TABLE);
        std::map<int, int32_t> sent;
        WZUMsg reader;
        if (reader.Open(kWZUPDRevision, buffer, message.GetMsgLength(), type) == type) {
            int table = 0;
            int32_t record = 0;
            WZUElement element;
            while (reader.ReadNextUpdateElement(&table, &record, &element) == 1)
                if (element.id >= 2 && element.id <= 99) sent[element.id] = element.value;
        }
        EXPECT_EQ(static_cast<size_t>(written), sent.size());
        EXPECT_EQ(stats.ring.GetCurrentBucket(ServicePerfRing::kRead)->m_Status & Service::kDeltaPending, 0);
        stats.ring.SelectNextBucket();
        return sent;
    };
    EXPECT_EQ(period(true, 25).size(), 98u) << "a full table";
    stats.AddToElement(2, 3);
    EXPECT_TRUE(period(false, 24).empty()) << "the peripheral-data service is not active";
    stats.AddToElement(2, 1);
    const std::map<int, int32_t> sent = period(true, 24);
    EXPECT_EQ(sent.at(3), 4) << "calls offered in the interval";
    EXPECT_EQ(sent.at(14), 4) << "calls offered in the five minutes";
    EXPECT_FALSE(Traced("ServicePerform::SelectNextBucket - DeltaDataPending!"));
}

// A pass recomputes only what moved since the last one and visits only the elements that may have
// changed; what it sends must be what a pass that computes everything again sends. Two services take the
// same mixed life (calls counted, QTF service records, passes of both message types with and without the
// peripheral-data service, ring advances through the statistics and past them, interval and day changes,
// a new peripheral number); the second is told before every pass that everything changed.
TEST_F(ServiceStatisticsTest, APassOfWhatMovedSendsWhatAWholePassSends) {
    const uint32_t kTypes[] = {1,  2,  3,  4,  5,  6,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                               22, 23, 24, 25, 26, 30, 31, 32, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45,
                               46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62};
    // Odd seeds count seldom, so that periods without a count leave ring slots sharing one bucket.
    for (uint32_t seed : {1u, 2u, 7u, 42u, 2023u, 2024u}) {
        ServiceStatistics quick(Facts(), 3, 1);
        ServiceStatistics whole(Facts(), 3, 1);
        uint32_t state = seed;
        auto next = [&state](uint32_t bound) {
            state = state * 1664525u + 1013904223u;
            return (state >> 8) % bound;
        };
        int32_t interval = 20;
        int32_t passes = 0;
        const uint32_t counting = seed % 2 == 0 ? 55 : 10;
        for (int32_t step = 0; step < 4000; ++step) {
            const uint32_t roll = next(100) < counting ? 0 : 1 + next(99);
            if (roll == 0) {
                const uint32_t type = kTypes[next(sizeof kTypes / sizeof kTypes[0])];
                const auto delta = static_cast<int32_t>(next(7)) - 1;
                quick.AddToElement(type, delta);
                whole.AddToElement(type, delta);
            } else if (roll < 60) {
                const int32_t type = next(20) == 0 ? 25 : 24;
                const bool pdActive = next(10) != 0;
                const auto local = static_cast<int32_t>(next(3));
                uint8_t quickBuffer[kWZUMsgBufferLength] = {};
                uint8_t wholeBuffer[kWZUMsgBufferLength] = {};
                WZUMsg quickMessage;
                WZUMsg wholeMessage;
                quickMessage.InitTableUpdateMsg(kWZUPDRevision, type, 7, 1, 5, wzu::SERVICE_TABLE,
                                                quickBuffer, kWZUMsgBufferLength);
                wholeMessage.InitTableUpdateMsg(kWZUPDRevision, type, 7, 1, 5, wzu::SERVICE_TABLE,
                                                wholeBuffer, kWZUMsgBufferLength);
                whole.MarkAllChanged();
                const int32_t quickWritten = quick.ConstructWZURTDelta(quickMessage, type, pdActive, local);
                const int32_t wholeWritten = whole.ConstructWZURTDelta(wholeMessage, type, pdActive, local);
                auto sent = [type](const uint8_t* buffer, int length) {
                    std::map<int, int32_t> elements;
                    WZUMsg reader;
                    if (reader.Open(kWZUPDRevision, buffer, length, type) != type) return elements;
                    int table = 0;
                    int32_t record = 0;
                    WZUElement element;
                    while (reader.ReadNextUpdateElement(&table, &record, &element) == 1)
                        elements[element.id] = element.value;
                    return elements;
                };
                quickMessage.QuickAddEndOfTable(wzu::SERVICE_TABLE);
                wholeMessage.QuickAddEndOfTable(wzu::SERVICE_TABLE);
                ASSERT_EQ(sent(quickBuffer, quickMessage.GetMsgLength()),
                          sent(wholeBuffer, wholeMessage.GetMsgLength()))
                    << "seed " << seed << " step " << step;
                ASSERT_EQ(quickWritten, wholeWritten) << "seed " << seed << " step " << step;
                ASSERT_EQ(quickMessage.GetMsgLength(), wholeMessage.GetMsgLength()) << "seed " << seed;
                ASSERT_EQ(
                    std::memcmp(quickBuffer, wholeBuffer, static_cast<size_t>(quickMessage.GetMsgLength())),
                    0)
                    << "seed " << seed << " step " << step;
                ++passes;
            } else if (roll < 91) {
                if (next(8) == 0) {
                    quick.ring.SelectNextBucket();
                    whole.ring.SelectNextBucket();
                } else {
                    quick.SelectNextBucket();
                    whole.SelectNextBucket();
                }
            } else if (roll < 96) {
                ++interval;
                for (ServiceStatistics* stats : {&quick, &whole})
                    CloseServiceInterval(stats->ring, stats->interval, interval % 96, interval % 4,
                                         perf_test::At(15, 10, 0), 15);
            } else if (roll < 99) {
                std::vector<uint8_t> record = ServiceRecord();
                for (size_t at = 64; at < 156; at += 4) Put(record, at, static_cast<int32_t>(next(50)));
                quick.SetTable(record.data(), record.size());
                whole.SetTable(record.data(), record.size());
            } else {
                const auto number = static_cast<int32_t>(3 + next(2));
                quick.ApplyPeripheralNumber(number);
                whole.ApplyPeripheralNumber(number);
            }
        }
        EXPECT_GT(passes, 800);
    }
}

// A partner's state is outside bytes: a received ring that is not whole is traced and made afresh, so
// that what follows (which indexes the ring without checks and frees a bucket whose count reaches 0) stays
// inside it; a whole ring is taken as it is.
TEST_F(ServiceStatisticsTest, AReceivedRingThatIsNotWholeIsMadeAfresh) {
    using A = PerfRingTestAccess;
    ServiceWZUData foreign(1);
    struct Case {
        const char* name;
        std::function<void(ServicePerfRing&)> spoil;
    };
    const Case cases[] = {
        {"whole", [](ServicePerfRing&) {}},
        {"current slot past the ring", [](ServicePerfRing& r) { A::Current(r) = 100; }},
        {"negative current slot", [](ServicePerfRing& r) { A::Current(r) = -1; }},
        {"empty slot", [](ServicePerfRing& r) { A::Slots(r).SetAt(7, nullptr); }},
        {"ring shorter than its size", [](ServicePerfRing& r) { A::Slots(r).SetSize(50); }},
        {"no slots and no size",
         [](ServicePerfRing& r) {
             A::Slots(r).RemoveAll();
             A::Size(r) = 0;
         }},
        {"slot of another class", [&foreign](ServicePerfRing& r) { A::Slots(r).SetAt(3, &foreign); }},
        {"count that does not add up", [](ServicePerfRing& r) { r.GetBucket(1)->m_NumReferenced = 1; }},
        {"pooled bucket in a slot", [](ServicePerfRing& r) { A::Pool(r).Add(r.GetBucket(5)); }},
        {"half-hour object in a slot", [](ServicePerfRing& r) { A::PreviousHH(r) = r.GetBucket(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        outputs.displayed.clear();
        auto* stats = new ServiceStatistics(Facts(), 3, 1);
        stats->AddToElement(2, 1);
        std::set<StdObjectBase*> held;  // the spoiled ring's buckets, destroyed by the test
        for (int32_t i = 0; i < stats->ring.GetNumSlots(); ++i) held.insert(stats->ring.GetBucket(i));
        held.insert(stats->ring.PeekCurrentHHObject());
        held.insert(stats->ring.PeekPreviousHHObject());
        const bool whole = std::string(c.name) == "whole";
        c.spoil(stats->ring);
        stats->TransferComplete(1);
        EXPECT_EQ(Traced("ServicePerform::TransferComplete - ring violation"), !whole);
        EXPECT_EQ(perf_test::RingViolation(stats->ring, 3), "");
        EXPECT_EQ(stats->ring.GetNumSlots(), kServicePerfBuckets);
        EXPECT_EQ(stats->ring.GetCurrentPerfBucket(), 0);
        // The ring goes on: a call, a delta, an advance.
        stats->AddToElement(2, 1);
        EXPECT_EQ(stats->GetElement(2), whole ? 2 : 1);
        uint8_t buffer[kWZUMsgBufferLength] = {};
        WZUMsg message;
        message.InitTableUpdateMsg(kWZUPDRevision, 24, 1, 0, 5000, 4, buffer, kWZUMsgBufferLength);
        stats->ConstructWZURTDelta(message, 24, true, 20);
        EXPECT_EQ(stats->SelectNextBucket(), 1);
        EXPECT_EQ(perf_test::RingViolation(stats->ring, 3), "");
        delete stats;
        if (!whole)
            for (StdObjectBase* bucket : held) DestroyObject(bucket);
    }
}

// A ring as the running side leaves it (gone round more than once, buckets pooled, an interval closed) is
// whole: taken as it is.
TEST_F(ServiceStatisticsTest, ARingThatWentRoundIsTakenAsItIs) {
    ServiceStatistics stats(Facts(), 3, 1);
    uint8_t buffer[kWZUMsgBufferLength] = {};
    for (int32_t period = 0; period < 250; ++period) {
        if (period % 3 == 0) stats.AddToElement(2, 1);
        if (period == 120)
            CloseServiceInterval(stats.ring, stats.interval, 21, 21, perf_test::At(15, 10, 0), 30);
        WZUMsg message;
        message.InitTableUpdateMsg(kWZUPDRevision, 24, 1, 0, 5000, 4, buffer, kWZUMsgBufferLength);
        stats.ConstructWZURTDelta(message, 24, true, 21);
        ASSERT_EQ(stats.SelectNextBucket(), 1);
    }
    ASSERT_GT(stats.ring.GetNumUnusedPerfObjects(), 0);
    const int32_t position = stats.ring.GetCurrentPerfBucket();
    const Service* current = stats.ring.GetCurrentBucket(ServicePerfRing::kRead);
    stats.TransferComplete(1);
    EXPECT_FALSE(Traced("ring violation"));
    EXPECT_EQ(stats.ring.GetCurrentPerfBucket(), position);
    EXPECT_EQ(stats.ring.GetCurrentBucket(ServicePerfRing::kRead), current);
    EXPECT_EQ(stats.GetElement(2), 84);
}

}  // namespace service_statistics_test_local
