/*
 * Drives the interval side of a service manager through real ring closings and hand-built byte
 * records, then checks the resulting counts, date-times, object lifetimes and trace texts. The
 * fixture supplies a holder that joins a ring with its interval data, under a calendar whose
 * router midnight is fixed. Tests either add calls and close intervals, or set the data and the
 * daily range directly and feed records in. The table-driven tests build a new holder for each
 * case, because the daily data and range would otherwise carry over. A count of -1 means no value,
 * so adding 5 to it gives 5 and not 4.
 */
#include "statistics/perf/perf_interval_data.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "statistics/perf/perf_test_support.h"
#include "statistics/perf/service_values.h"

namespace perf_interval_data_test_local {

using perf_test::At;
using perf_test::LiveObjects;
using perf_test::PerfTest;

constexpr uint32_t kNone = DailyDataCalendar::kNone;

// A 268-byte interval record: every field -1 but calls offered (offset 24), calls handled (32) and the
// header's hours (16) and minutes (20).
std::vector<uint8_t> Record(int32_t offered, int32_t handled, int32_t hours = 0, int32_t minutes = 15) {
    // All words start as -1, so a field that a test does not set brings no value into the data it
    // joins. Hours and minutes go to offsets 16 and 20, where RestoreDailyData reads the length of
    // the range; temporary records get their time from the caller instead.
    std::vector<uint8_t> record(ServiceWZUData::kIntervalRecordSize);
    for (size_t at = 0; at < record.size(); at += 4) platform::StoreU32(record.data() + at, 0xFFFFFFFFu);
    platform::StoreU32(record.data() + 16, static_cast<uint32_t>(hours));
    platform::StoreU32(record.data() + 20, static_cast<uint32_t>(minutes));
    platform::StoreU32(record.data() + 24, static_cast<uint32_t>(offered));
    platform::StoreU32(record.data() + 32, static_cast<uint32_t>(handled));
    return record;
}

class PerfIntervalDataTest : public PerfTest {
  protected:
    // With the router midnight at day 15 00:00, times on day 14 belong to yesterday: they may be
    // handed back as past records but must not enter the daily data.
    void SetUp() override {
        PerfTest::SetUp();
        calendar.midnight = At(15, 0, 0);
        holder = std::make_unique<PerfRingHolder>(kServicePerfBuckets, -1, 7, 13, 1, 0);
    }
    // The holder goes first, so that its data objects are destroyed while the base fixture is
    // still set up.
    void TearDown() override {
        holder.reset();
        PerfTest::TearDown();
    }
    ServiceIntervalData& Interval() { return holder->interval; }
    // The calls offered of the current interval: `calls` calls, then the interval at `closing` closes.
    void Interval(int32_t calls, int32_t hhBucket, uint32_t closing) {
        // Zero calls leave the ring as it is, which suits a first call that only makes the
        // interval known.
        if (calls != 0) {
            holder->ring.GetCurrentBucket(ServicePerfRing::kWrite)->AddToCallsOfferedToday(calls);
            holder->ring.GetCurrentBucket(ServicePerfRing::kRead)->m_Status &= ~Service::kDeltaPending;
        }
        // The bucket is the quarter hour of the day that opens, one after the closing one: bucket
        // 39 is 09:45 when 09:30 closes. The 15 is the interval length in minutes that later shows
        // as the daily report interval.
        CloseServiceInterval(holder->ring, holder->interval, hhBucket, hhBucket, closing, 15);
    }
    std::unique_ptr<PerfRingHolder> holder;
};

// Restored temporary data joins the current data only at the boundary that closes exactly its interval.
TEST_F(PerfIntervalDataTest, RestoredDataJoinsOnlyItsOwnInterval) {
    GetGlobalInformation()->GetGlobalObject()->SetTraceMissingData(1);
    const std::vector<uint8_t> record = Record(7, -1);
    Interval(0, 39, At(15, 9, 30));  // the first change only learns the interval
    ASSERT_EQ(Interval().RestoreTmpData(At(15, 10, 0), record.data(), record.size()), 1);
    EXPECT_TRUE(Traced("Service Temp Data Restored (Service STID 5000) -> RestoreDateTime 12/15 10:00"));
    // Closing 09:45 does not match the restore time 10:00, so the count is the interval's own 2
    // and the restored data waits.
    Interval(2, 40, At(15, 9, 45));
    EXPECT_EQ(Interval().GetData()->m_CallsOfferedHalf.GetLong(), 2);
    ASSERT_NE(Interval().GetRestoreData(), nullptr);
    // Now the times are equal: 3 calls of this interval plus 7 restored give 10. The 2 calls of
    // 09:45 are not in it, since the current data holds one interval at a time. The restored
    // object is then destroyed and its time set back to none, so it cannot join twice.
    Interval(3, 41, At(15, 10, 0));
    EXPECT_EQ(Interval().GetData()->m_CallsOfferedHalf.GetLong(), 10);
    EXPECT_EQ(Interval().GetRestoreData(), nullptr);
    EXPECT_EQ(Interval().GetRestoreDateTime(), -1);
    // The number in parentheses is calls answered, not calls offered, hence 0 although 10 were
    // offered.
    EXPECT_TRUE(Traced("Restore Data added to HH Data: Service STID 5000 HH 12/15 10:00 (0)"));

    // Neither call may leave a restored object behind: a time of none returns before the record is
    // read, and a record one byte short already fails on the probe object.
    EXPECT_EQ(Interval().RestoreTmpData(kNone, record.data(), record.size()), 0);
    EXPECT_EQ(Interval().RestoreTmpData(At(15, 11, 0), record.data(), record.size() - 1), 0);
    EXPECT_EQ(Interval().GetRestoreData(), nullptr);
}

// Each closed interval joins the daily data; the router midnight interval starts new daily data.
TEST_F(PerfIntervalDataTest, ClosedIntervalsAccumulateIntoTheDailyDataUntilTheRouterMidnight) {
    GetGlobalInformation()->GetGlobalObject()->SetTraceDailyData(1);
    // This first closing adds nothing to the daily data, so the daily range begins at 23:15 and
    // the total is 4 + 5 = 9.
    Interval(0, 93, At(14, 23, 0));
    Interval(4, 94, At(14, 23, 15));
    Interval(5, 95, At(14, 23, 30));
    EXPECT_EQ(Interval().GetDailyData()->m_CallsOfferedHalf.GetLong(), 9);
    EXPECT_EQ(Interval().GetDailyStartTime(), static_cast<int32_t>(At(14, 23, 15)));
    EXPECT_EQ(Interval().GetDailyCurrentTime(), static_cast<int32_t>(At(14, 23, 30)));
    EXPECT_EQ(Interval().GetDailyReportInterval(), 15);
    EXPECT_TRUE(
        Traced("HH Daily Data: Service STID 5000 Start 12/14 23:15 Current 12/14 23:30 HH 12/14 23:30 (0)"));
    // The closing time decides the restart: the old daily object with its 9 calls is destroyed
    // before the interval joins, leaving 6. The two live objects are the current and the daily
    // data.
    Interval(6, 0, At(15, 0, 0));  // closes the router midnight interval
    EXPECT_EQ(Interval().GetDailyData()->m_CallsOfferedHalf.GetLong(), 6);
    EXPECT_EQ(Interval().GetDailyStartTime(), static_cast<int32_t>(At(15, 0, 0)));
    EXPECT_EQ(LiveObjects("ServiceWZUData").size(), 2u);  // the day's data replaced, not kept
}

// Past records: the older of the saved and the restored data, by the calendar's comparison. Restored data
// of the router's day also joins the daily data; saved and restored data of one interval merge.
TEST_F(PerfIntervalDataTest, PastRecordsComeOldestFirst) {
    enum Which { kNoData, kSavedData, kRestoredData };
    struct Case {
        const char* name;
        uint32_t saved;     // kNone: no saved data
        uint32_t restored;  // kNone: no restored data
        uint32_t time;      // GetPastRecordTime
        Which data;         // GetPastRecordData
        int32_t offered;    // calls offered of the data returned
        int32_t dailyOffered;
        bool savedLeft, restoredLeft;  // after DiscardPastRecord
    };
    const uint32_t t9 = At(15, 9, 0), t10 = At(15, 10, 0), before = At(14, 22, 0);
    // Saved data counts 2 and restored data 5. A daily count of -1 means nothing joined: saved
    // data does not join the daily data here, nor does restored data of yesterday or restored data
    // that is not yet the older record. For one and the same interval the saved data becomes 2 + 5
    // = 7 while the daily data gets only the restored 5.
    const std::vector<Case> cases = {
        {"none", kNone, kNone, kNone, kNoData, 0, -1, false, false},
        {"saved only", t9, kNone, t9, kSavedData, 2, -1, false, false},
        {"restored only", kNone, t9, t9, kRestoredData, 5, 5, false, false},
        {"restored older", t10, t9, t9, kRestoredData, 5, 5, true, false},
        {"saved older", t9, t10, t9, kSavedData, 2, -1, false, true},
        {"restored of yesterday", kNone, before, before, kRestoredData, 5, -1, false, false},
        {"same interval", t9, t9, t9, kSavedData, 7, 5, false, false},
    };
    for (const Case& c : cases) {
        holder = std::make_unique<PerfRingHolder>(kServicePerfBuckets, -1, 7, 13, 1, 0);
        if (c.saved != kNone) {
            Interval().GetData()->m_CallsOfferedHalf.SetValue(2);
            Interval().SaveHHData(c.saved);
            // The saved copy is already made, so clearing the current count must not change the 2
            // expected from it.
            Interval().GetData()->m_CallsOfferedHalf.SetValue(-1);
        }
        const std::vector<uint8_t> record = Record(5, -1);
        if (c.restored != kNone) Interval().RestoreTmpData(c.restored, record.data(), record.size());

        EXPECT_EQ(Interval().GetPastRecordTime(), c.time) << c.name;
        // Called once per case: restored data of today joins the daily data on each call until it
        // is discarded, so a second call would count it twice.
        ServiceWZUData* data = Interval().GetPastRecordData();
        if (c.data == kNoData) {
            EXPECT_EQ(data, nullptr) << c.name;
        } else {
            ASSERT_NE(data, nullptr) << c.name;
            // Identity matters, not just the count: the caller gets the object held by the
            // interval data, not a copy, and it stays valid only until it is discarded.
            EXPECT_EQ(data, c.data == kSavedData ? Interval().GetSaveHHData() : Interval().GetRestoreData())
                << c.name;
            EXPECT_EQ(data->m_CallsOfferedHalf.GetLong(), c.offered) << c.name;
        }
        EXPECT_EQ(Interval().GetDailyData()->m_CallsOfferedHalf.GetLong(), c.dailyOffered) << c.name;
        // Only the record just handed back goes. After a merge the restored data is already gone,
        // so the comparison finds saved data alone and this removes it.
        Interval().DiscardPastRecord();
        EXPECT_EQ(Interval().GetSaveHHData() != nullptr, c.savedLeft) << c.name;
        EXPECT_EQ(Interval().GetRestoreData() != nullptr, c.restoredLeft) << c.name;
    }
}

// Restored data handed back as a past record may move either end of the daily range outwards,
// never inwards. From [09:00, 09:30], 08:00 moves only the start; from [08:00, 09:30], 11:00 then
// moves only the end.
TEST_F(PerfIntervalDataTest, RestoredDataOfTheDayWidensTheDailyRange) {
    Interval().SetDailyStartTime(static_cast<int32_t>(At(15, 9, 0)));
    Interval().SetDailyCurrentTime(static_cast<int32_t>(At(15, 9, 30)));
    const std::vector<uint8_t> record = Record(5, -1);
    Interval().RestoreTmpData(At(15, 8, 0), record.data(), record.size());
    Interval().GetPastRecordData();
    EXPECT_EQ(Interval().GetDailyStartTime(), static_cast<int32_t>(At(15, 8, 0)));
    EXPECT_EQ(Interval().GetDailyCurrentTime(), static_cast<int32_t>(At(15, 9, 30)));
    // The first record must go before the next is restored, as there is a single restored object
    // and a single restore time.
    Interval().DiscardPastRecord();
    Interval().RestoreTmpData(At(15, 11, 0), record.data(), record.size());
    Interval().GetPastRecordData();
    EXPECT_EQ(Interval().GetDailyStartTime(), static_cast<int32_t>(At(15, 8, 0)));
    EXPECT_EQ(Interval().GetDailyCurrentTime(), static_cast<int32_t>(At(15, 11, 0)));
}

// A daily record's range against the current daily range [09:00, 12:00] (the router midnight at 00:00).
TEST_F(PerfIntervalDataTest, DailyRecordsReplaceExtendOrLeaveTheDailyData) {
    using Outcome = ServiceIntervalData::DailyRestore;
    struct Case {
        const char* name;
        uint32_t start;
        int32_t hours, minutes;
        bool current;  // whether the daily data has its range before
        Outcome outcome;
        uint32_t dailyStart, dailyCurrent;
        int32_t offered;  // the daily data's calls offered after (it held 4)
        const char* trace;
    };
    // The range end is start plus hours and minutes: 08:00 + 4:15 = 12:15 covers [09:00, 12:00],
    // so 30 replaces 4. 06:00 + 1:30 = 07:30 ends before 09:00, so 30 + 4 = 34 and only the start
    // moves; the gap up to 09:00 is accepted. 08:00 to 10:00 would count 09:00 to 10:00 twice and
    // changes nothing. A start before the router midnight is turned down even when the range
    // covers the day. 600 hours are 36000 minutes, above the limit of 32767, so the end becomes
    // none.
    const std::vector<Case> cases = {
        {"identical", At(15, 9, 0), 3, 0, true, Outcome::kDailyNotRestored, At(15, 9, 0), At(15, 12, 0), 4,
         "Service Daily Data Not Restored"},
        {"covers", At(15, 8, 0), 4, 15, true, Outcome::kDailyRestored, At(15, 8, 0), At(15, 12, 15), 30,
         "Service Daily Data Restored"},
        {"covers, starts at midnight", At(15, 0, 0), 12, 0, true, Outcome::kDailyRestored, At(15, 0, 0),
         At(15, 12, 0), 30, "Service Daily Data Restored"},
        {"the first", At(15, 1, 0), 2, 30, false, Outcome::kDailyRestored, At(15, 1, 0), At(15, 3, 30), 30,
         "Service Daily Data Restored"},
        {"ends before", At(15, 6, 0), 1, 30, true, Outcome::kDailyAdded, At(15, 6, 0), At(15, 12, 0), 34,
         "Service Daily Data Added"},
        {"overlaps the start", At(15, 8, 0), 2, 0, true, Outcome::kDailyNotRestored, At(15, 9, 0),
         At(15, 12, 0), 4, "Service Daily Data Not Restored"},
        {"before midnight", At(14, 23, 0), 14, 0, true, Outcome::kDailyNotRestored, At(15, 9, 0),
         At(15, 12, 0), 4, "Service Daily Data Not Restored"},
        {"longer than the minutes a packed time can move", At(15, 1, 0), 600, 0, true,
         Outcome::kDailyNotRestored, At(15, 9, 0), At(15, 12, 0), 4, "Service Daily Data Not Restored"},
        {"inside", At(15, 10, 0), 1, 0, true, Outcome::kDailyNotRestored, At(15, 9, 0), At(15, 12, 0), 4,
         "Service Daily Data Not Restored"},
    };
    GetGlobalInformation()->GetGlobalObject()->SetTraceDailyData(1);
    for (const Case& c : cases) {
        holder = std::make_unique<PerfRingHolder>(kServicePerfBuckets, -1, 7, 13, 1, 0);
        // The 4 is set even when there is no daily range, which shows that a first record replaces
        // the values (30) and does not add to them (34).
        Interval().GetDailyData()->m_CallsOfferedHalf.SetValue(4);
        if (c.current) {
            Interval().SetDailyStartTime(static_cast<int32_t>(At(15, 9, 0)));
            Interval().SetDailyCurrentTime(static_cast<int32_t>(At(15, 12, 0)));
        }
        const std::vector<uint8_t> record = Record(30, -1, c.hours, c.minutes);
        EXPECT_EQ(Interval().RestoreDailyData(c.start, record.data(), record.size()), c.outcome) << c.name;
        EXPECT_EQ(static_cast<uint32_t>(Interval().GetDailyStartTime()),
                  c.current || c.outcome != Outcome::kDailyNotRestored ? c.dailyStart : kNone)
            << c.name;
        EXPECT_EQ(static_cast<uint32_t>(Interval().GetDailyCurrentTime()),
                  c.current || c.outcome != Outcome::kDailyNotRestored ? c.dailyCurrent : kNone)
            << c.name;
        EXPECT_EQ(Interval().GetDailyData()->m_CallsOfferedHalf.GetLong(), c.offered) << c.name;
        EXPECT_TRUE(Traced(std::string(c.trace) + " (Service STID 5000) -> Restored Date Time")) << c.name;
    }
    // The original times in the trace are those from before the merge: it shows 09:00 although the
    // daily start has already moved to 06:00.
    EXPECT_TRUE(
        Traced("Service Daily Data Added (Service STID 5000) -> Restored Date Time 12/15 06:00 12/15 07:30, "
               "Original Date Time 12/15 09:00 12/15 12:00, Router Midnight 12/15 00:00"));
    // With 100 bytes instead of the full record the probe read fails before the hours and minutes
    // are used. The result is refused, which callers can tell from a readable record whose range
    // did not fit.
    const std::vector<uint8_t> record = Record(30, -1, 1, 0);
    EXPECT_EQ(Interval().RestoreDailyData(At(15, 1, 0), record.data(), 100), Outcome::kDailyRefused);
}

// Saving adds the current data to a new object with the snapshot flag set, so momentary values
// such as calls in queue and talking agents are carried over along with the interval's counts.
TEST_F(PerfIntervalDataTest, SavedDataIsACopyWithItsSnapshotValues) {
    ServiceWZUData& current = *Interval().GetData();
    current.m_CallsOfferedHalf.SetValue(3);
    current.m_CallsQNow.SetValue(2);
    current.m_RouteAgentsTalking = 4;
    Interval().SaveHHData(At(15, 9, 0));
    ServiceWZUData* saved = Interval().GetSaveHHData();
    ASSERT_NE(saved, nullptr);
    EXPECT_NE(saved, &current);
    EXPECT_EQ(saved->m_CallsOfferedHalf.GetLong(), 3);
    EXPECT_EQ(saved->m_CallsQNow.GetLong(), 2);
    EXPECT_EQ(saved->m_RouteAgentsTalking, 4);
    EXPECT_EQ(Interval().GetSaveHHDateTime(), static_cast<int32_t>(At(15, 9, 0)));
    // The second save destroys the first saved object, so the pointer taken above must not be used
    // from here on. Three objects remain: current, daily and the new saved data; a fourth would be
    // a leaked copy.
    Interval().SaveHHData(At(15, 9, 15));  // one suspended interval at most
    EXPECT_EQ(LiveObjects("ServiceWZUData").size(), 3u);
}

}  // namespace perf_interval_data_test_local
