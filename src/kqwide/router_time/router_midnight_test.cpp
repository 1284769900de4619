/*
 * Checks how the router's midnight bounds the daily data, and how a typed date-time becomes
 * requests for missing data. A table of rows drives the midnight, range and text-parsing functions
 * against a controller clock set for each row, under two zone deltas. The later tests replace the
 * request interface with a recorder, which answers whether a request can be taken and keeps a copy
 * of what was queued. The recorder is a local object installed through a free function, so it has
 * to be uninstalled before its test returns.
 */
#include "kqwide/router_time/router_midnight.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controller/model_test_support.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/time/time_helpers.h"
#include "kqwide/registry/historical_recovery.h"
#include "kqwide/registry/missing_data_recovery.h"
#include "kqwide/router_time/missing_data_requests.h"
#include "kqwide/router_time/router_time_test_support.h"
#include "platform/byte_order.h"
#include "platform/clock.h"

namespace router_midnight_test_local {

// Rows without a date-time hold -1, which has all bits set as an unsigned number; the recovery
// rows need this constant to be that same value.
constexpr uint32_t kNone = kNoDosDateTime;

using router_time_test::Dos;
using router_time_test::Utc;

// Packs a time of day with the hour in the high byte: 06:30 is 6 * 256 + 30 = 1566. The latest
// time, 23:59, gives 5947, so negative numbers stay free for states such as unknown (-1) and a
// pending request (-3).
int16_t Midnight(int hour, int minute) {
    return static_cast<int16_t>(hour * 256 + minute);
}

class RouterMidnightTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        CreateModel();
    }
};

// The midnight and daily-data cases, one row each: the router midnight, the controller's local time
// (zone delta 0 and -120: the same local clock either way), the operation with its arguments, and its
// result with the range afterwards.
TEST_F(RouterMidnightTest, MidnightAndDailyDataCases) {
    // kExtend and kMerge change a start and an end in place, so they go on to the range checks
    // after the switch; the other three give a single answer.
    enum Op { kMidnightDateTime, kIsMidnightInterval, kExtend, kMerge, kRecovery };
    struct Case {
        const char* name;
        int16_t midnight;
        uint64_t localNow;
        Op op;
        uint32_t a, b;        // the time tested, or the new range
        uint32_t start, end;  // the range before
        // Signed so that -1 can mean no date-time. A date-time with its top bit set, such as
        // 0xFF9FBBC0, turns negative here and regains its value in the cast back to uint32_t.
        int32_t result;       // the date-time (kMidnightDateTime, kRecovery) or the answer
        // Left at 0 in rows whose operation has no range, where they are not compared.
        uint32_t startAfter = 0, endAfter = 0;
        const char* text = nullptr;
    };
    const uint32_t m10 = Dos(2026, 3, 10, 0, 0);  // the midnight of 10 March (00:00)
    const uint64_t now = Utc(2026, 3, 10, 15, 0);
    // The range rows are built around 08:00 to 12:00. An extension must end before the current
    // start: 01:00 to 07:00 moves the start to 01:00 and keeps the end at 12:00, while 01:00 to
    // 08:00 is refused.
    const uint32_t s = Dos(2026, 3, 10, 8, 0), e = Dos(2026, 3, 10, 12, 0);
    // In the merge rows a new range replaces a known one when it reaches past both ends, as 01:00
    // to 14:00 does for 08:00 to 12:00; 09:00 to 14:00 and 01:00 to 11:00 each miss one end. The
    // recovery rows expect the minute rounded down to the half hour, so 10:45 gives 10:30, packed
    // as 0x526F53C0, and 23:59 gives 23:30.
    const std::vector<Case> cases = {
        {"midnight 00:00 at 23:59 is today 00:00", Midnight(0, 0), Utc(2026, 3, 10, 23, 59),
         kMidnightDateTime, 0, 0, 0, 0, static_cast<int32_t>(m10)},
        {"midnight 06:00 at 05:00 is yesterday 06:00", Midnight(6, 0), Utc(2026, 3, 10, 5, 0),
         kMidnightDateTime, 0, 0, 0, 0, static_cast<int32_t>(Dos(2026, 3, 9, 6, 0))},
        {"midnight 06:00 at 06:00 is today 06:00", Midnight(6, 0), Utc(2026, 3, 10, 6, 0), kMidnightDateTime,
         0, 0, 0, 0, static_cast<int32_t>(Dos(2026, 3, 10, 6, 0))},
        {"midnight 06:30 at 00:10 on the 1st is the last day of the month before", Midnight(6, 30),
         Utc(2026, 3, 1, 0, 10), kMidnightDateTime, 0, 0, 0, 0,
         static_cast<int32_t>(Dos(2026, 2, 28, 6, 30))},
        {"an unknown midnight has no date-time", -1, now, kMidnightDateTime, 0, 0, 0, 0, -1},
        {"a pending request has no date-time", -3, now, kMidnightDateTime, 0, 0, 0, 0, -1},
        {"06:10 is the midnight interval of 06:00", Midnight(6, 0), now, kIsMidnightInterval,
         Dos(2026, 3, 10, 6, 10), 0, 0, 0, 1},
        {"06:15 is not", Midnight(6, 0), now, kIsMidnightInterval, Dos(2026, 3, 10, 6, 15), 0, 0, 0, 0},
        {"07:00 is not", Midnight(6, 0), now, kIsMidnightInterval, Dos(2026, 3, 10, 7, 0), 0, 0, 0, 0},
        {"06:44 is the midnight interval of 06:30", Midnight(6, 30), now, kIsMidnightInterval,
         Dos(2026, 3, 10, 6, 44), 0, 0, 0, 1},
        {"no interval while the midnight is unknown", -1, now, kIsMidnightInterval, Dos(2026, 3, 10, 0, 0), 0,
         0, 0, 0},
        {"merge: the first range is taken", Midnight(0, 0), now, kMerge, s, e, kNone, kNone, 1, s, e},
        {"extend: never the first range", Midnight(0, 0), now, kExtend, s, e, kNone, kNone, 0, kNone, kNone},
        {"extend: an earlier start", Midnight(0, 0), now, kExtend, Dos(2026, 3, 10, 1, 0),
         Dos(2026, 3, 10, 7, 0), s, e, 1, Dos(2026, 3, 10, 1, 0), e},
        {"extend: an end not before the start", Midnight(0, 0), now, kExtend, Dos(2026, 3, 10, 1, 0), s, s, e,
         0, s, e},
        {"extend: the same range", Midnight(0, 0), now, kExtend, s, e, s, e, 0, s, e},
        {"extend: a start before the router midnight", Midnight(6, 0), now, kExtend, Dos(2026, 3, 10, 5, 0),
         Dos(2026, 3, 10, 5, 30), s, e, 0, s, e},
        {"merge: a range that covers the current one", Midnight(0, 0), now, kMerge, Dos(2026, 3, 10, 1, 0),
         Dos(2026, 3, 10, 14, 0), s, e, 1, Dos(2026, 3, 10, 1, 0), Dos(2026, 3, 10, 14, 0)},
        {"merge: a later start", Midnight(0, 0), now, kMerge, Dos(2026, 3, 10, 9, 0), Dos(2026, 3, 10, 14, 0),
         s, e, 0, s, e},
        {"merge: an earlier end", Midnight(0, 0), now, kMerge, Dos(2026, 3, 10, 1, 0),
         Dos(2026, 3, 10, 11, 0), s, e, 0, s, e},
        {"merge: an end before the start", Midnight(0, 0), now, kMerge, e, s, kNone, kNone, 0, kNone, kNone},
        {"merge: no start", Midnight(0, 0), now, kMerge, kNone, e, kNone, kNone, 0, kNone, kNone},
        {"merge: nothing while the midnight is unknown", -1, now, kMerge, s, e, kNone, kNone, 0, kNone,
         kNone},
        {"recovery from 23:45 on 31 December 2024 is asked from 23:30", 0, now, kRecovery, 0, 0, 0, 0,
         static_cast<int32_t>(Dos(2024, 12, 31, 23, 30)), 0, 0, "12/31/2024/23/45"},
        {"recovery text trimmed", 0, now, kRecovery, 0, 0, 0, 0, static_cast<int32_t>(Dos(2025, 1, 2, 0, 0)),
         0, 0, "  01/02/2025/00/29 "},
        {"the placeholder text asks for nothing", 0, now, kRecovery, 0, 0, 0, 0, -1, 0, 0,
         "MM/DD/YYYY/HH/MM"},
        {"a text short of its five fields asks for nothing", 0, now, kRecovery, 0, 0, 0, 0, -1, 0, 0,
         "12/31/2024/23"},
        {"an empty text asks for nothing", 0, now, kRecovery, 0, 0, 0, 0, -1, 0, 0, "   "},
        {"recovery from 10:45 on 15 March 2021 is asked from 10:30", 0, now, kRecovery, 0, 0, 0, 0,
         0x526F53C0, 0, 0, "03/15/2021/10/45"},
        {"the last DOS year", 0, now, kRecovery, 0, 0, 0, 0, static_cast<int32_t>(0xFF9FBBC0u), 0, 0,
         "12/31/2107/23/59"},
        {"month 13 asks for nothing", 0, now, kRecovery, 0, 0, 0, 0, -1, 0, 0, "13/15/2021/10/45"},
        {"month 0 asks for nothing", 0, now, kRecovery, 0, 0, 0, 0, -1, 0, 0, "00/15/2021/10/45"},
        {"day 32 asks for nothing", 0, now, kRecovery, 0, 0, 0, 0, -1, 0, 0, "03/32/2021/10/45"},
        {"a year before 1980 asks for nothing", 0, now, kRecovery, 0, 0, 0, 0, -1, 0, 0, "03/15/1979/10/45"},
        {"a year past 2107 asks for nothing", 0, now, kRecovery, 0, 0, 0, 0, -1, 0, 0, "03/15/2108/10/45"},
        {"hour 24 asks for nothing", 0, now, kRecovery, 0, 0, 0, 0, -1, 0, 0, "03/15/2021/24/45"},
        {"minute 60 asks for nothing", 0, now, kRecovery, 0, 0, 0, 0, -1, 0, 0, "03/15/2021/10/60"},
        // A number past the 32-bit range is out of range, not the number it would wrap to (2^32 + 1 is no
        // January, 2^32 + 30 no half past).
        {"a month past 32 bits asks for nothing", 0, now, kRecovery, 0, 0, 0, 0, -1, 0, 0,
         "4294967297/15/2021/10/45"},
        {"a minute past 32 bits asks for nothing", 0, now, kRecovery, 0, 0, 0, 0, -1, 0, 0,
         "03/15/2021/10/4294967326"},
        {"a year of sixty digits asks for nothing", 0, now, kRecovery, 0, 0, 0, 0, -1, 0, 0,
         "03/15/000000000000000000000000000000000000000000645098425374316953/10/45"},
    };
    // The zone delta is UTC less local time in minutes, so -120 is two hours ahead of UTC. Equal
    // results in both passes show that the local clock decides, not UTC.
    for (int32_t zone : {0, -120}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " (zone " + std::to_string(zone) + ")");
            // Turns the row's local time into UTC; one minute is 600000000 units of 100 ns. For
            // -120 the product is negative, and its unsigned cast makes the addition wrap into a
            // subtraction, so local 15:00 becomes 13:00 UTC.
            info->SetCurrentTime(c.localNow + static_cast<uint64_t>(static_cast<int64_t>(zone) * 600000000),
                                 zone);
            block->SetRouterMidnight(c.midnight);
            // Working copies, because the range functions write through the pointers and the row
            // is used again in the second pass.
            uint32_t start = c.start, end = c.end;
            switch (c.op) {
                case kMidnightDateTime:
                    EXPECT_EQ(GetRouterMidnightDateTime(*block), static_cast<uint32_t>(c.result));
                    // Here continue goes to the next row and skips the range checks, while break
                    // in the last two cases leads to them.
                    continue;
                case kIsMidnightInterval:
                    // The rows put the interval at the first fifteen minutes from the midnight:
                    // for 06:00, 06:10 is inside and 06:15 is not; for 06:30, 06:44 still is.
                    EXPECT_EQ(IsRouterMidnightInterval(*block, c.a), c.result != 0);
                    continue;
                case kRecovery: {
                    // Starts as kNone, so a rejected text must both answer false and leave no
                    // date-time behind.
                    uint32_t at = kNone;
                    EXPECT_EQ(ParseDateTimeForHistoricalDataRecovery(c.text, &at), c.result != -1);
                    EXPECT_EQ(at, static_cast<uint32_t>(c.result));
                    continue;
                }
                case kExtend:
                    EXPECT_EQ(ExtendDailyDataStart(*block, &start, &end, c.a, c.b), c.result);
                    break;
                case kMerge:
                    EXPECT_EQ(MergeDailyDataRange(*block, &start, &end, c.a, c.b), c.result);
                    break;
            }
            // Checked after a refusal too: those rows expect the range they started with, so a
            // write to just one end would show.
            EXPECT_EQ(start, c.startAfter);
            EXPECT_EQ(end, c.endAfter);
        }
    }
}

TEST_F(RouterMidnightTest, TheMidnightResponseKeepsHourAndMinute) {
    // The date-time's date is dropped; the block keeps the time of day in the same form as
    // Midnight().
    SetRouterMidnight(*block, Dos(2026, 3, 10, 6, 30));
    EXPECT_EQ(block->GetRouterMidnight(), 6 * 256 + 30);
}

// Answers from the flag and id lists that a test sets, and appends to queued and records together,
// so both keep the order of the calls. Queuing a request does not alter later answers.
struct RecordingRequests : MissingDataRequests {
    bool loggerQueued = false;
    std::vector<int32_t> active, queuedAlready;
    std::vector<std::pair<int32_t, uint32_t>> queued;  // peripheral (-1: the KQ), from
    // An id missing from the list answers false, so by default a peripheral has neither an active
    // service nor a request waiting.
    static bool In(const std::vector<int32_t>& ids, PeripheralBase& p) {
        return std::find(ids.begin(), ids.end(), p.GetPeripheralID()) != ids.end();
    }
    std::vector<std::vector<uint8_t>> records;
    bool LoggerRequestQueued(QVOCtrlBlock&) override { return loggerQueued; }
    void QueueKQRequest(QVOCtrlBlock&, const uint8_t* record) override {
        queued.push_back({-1, platform::LoadU32(record + recovery_request::kStart)});
        // The whole record is copied, so the checks do not depend on the caller's buffer after the
        // call.
        records.emplace_back(record, record + recovery_request::kSize);
    }
    bool PDServiceActive(PeripheralBase& p) override { return In(active, p); }
    bool RequestQueued(PeripheralBase& p) override { return In(queuedAlready, p); }
    void QueuePeripheralRequest(PeripheralBase& p, const uint8_t* record) override {
        queued.push_back({p.GetPeripheralID(), platform::LoadU32(record + recovery_request::kStart)});
        records.emplace_back(record, record + recovery_request::kSize);
    }
};

// A manual recovery asks the KQ when its data service is active and no logger request waits, and each
// peripheral whose PD service is active and that has no request queued.
TEST_F(RouterMidnightTest, AManualRecoveryAsksTheKQAndThePeripheralsThatCanTakeIt) {
    RecordingRequests requests;
    // This hands out the address of a local object, which is why the test ends by passing nullptr.
    // The checks use EXPECT, so a failed one does not return before that.
    SetMissingDataRequests(&requests);
    block->AddPeripheral(1, "a", 5);
    block->AddPeripheral(2, "b", 5);
    block->AddPeripheral(3, "c", 5);
    // Peripheral 1 can be asked, 2 has no active service, and 3 is active but already has a
    // request queued.
    requests.active = {1, 3};
    requests.queuedAlready = {3};
    block->SetCDServiceStatus(1);
    const uint32_t from = Dos(2024, 12, 31, 23, 30);
    // The result counts the requests made: the KQ and peripheral 1. Both carry 23:30, the half
    // hour that contains 23:45, and the block stores it as well.
    EXPECT_EQ(SetDateTimeForHistoricalDataRecovery(*block, "12/31/2024/23/45"), 2);
    EXPECT_EQ(requests.queued, (std::vector<std::pair<int32_t, uint32_t>>{{-1, from}, {1, from}}));
    EXPECT_EQ(static_cast<uint32_t>(block->GetDateTimeForHistoricalDataRecovery()), from);
    // A logger request already queued, or the data service down: the KQ is not asked.
    requests.queued.clear();
    requests.loggerQueued = true;
    // Peripheral 1 is asked again, since the recorder does not mark it as queued; the drop from 2
    // to 1 is the KQ alone.
    EXPECT_EQ(SetDateTimeForHistoricalDataRecovery(*block, "12/31/2024/23/45"), 1);
    block->SetCDServiceStatus(0);
    // Cleared so that the inactive data service is the sole reason for leaving the KQ out in the
    // next call.
    requests.loggerQueued = false;
    EXPECT_EQ(SetDateTimeForHistoricalDataRecovery(*block, "12/31/2024/23/45"), 1);
    // The placeholder and a malformed text change nothing.
    requests.queued.clear();
    EXPECT_EQ(SetDateTimeForHistoricalDataRecovery(*block, "MM/DD/YYYY/HH/MM"), 0);
    EXPECT_EQ(SetDateTimeForHistoricalDataRecovery(*block, "12/31"), 0);
    EXPECT_TRUE(requests.queued.empty());
    EXPECT_EQ(static_cast<uint32_t>(block->GetDateTimeForHistoricalDataRecovery()), from);
    SetMissingDataRequests(nullptr);
}

// The registry's value reaches the recovery here: the KQ's and the peripherals' requests, byte for byte,
// and the traces of the peripherals that cannot take one (an empty table slot included).
TEST_F(RouterMidnightTest, TheRegistryValueIsRecoveredHere) {
    RecordingRequests requests;
    SetMissingDataRequests(&requests);
    InstallHistoricalDataRecovery();
    block->SetCDServiceStatus(1);
    block->SetPhysicalControllerID(7);
    // 5000 is 0x1388, which needs two bytes, so the peripheral's record shows the byte order of
    // the id as 0x88, 0x13.
    block->AddPeripheral(5000, "a", 0);
    block->AddPeripheral(5001, "b", 0);
    requests.active = {5000};
    historical_recovery::Recover(*block, "03/15/2021/10/45");
    // Both hooks are removed before the checks, which need just the recorder's copies, the block
    // and the traces.
    SetMissingDataRecovery(nullptr);
    SetMissingDataRequests(nullptr);
    // The KQ's record comes first. The start 0x526F53C0 is stored low byte first and so reads C0
    // 53 6F 52.
    const std::vector<std::vector<uint8_t>> expected = {
        {1, 0, 4, 0, 7, 0, 0, 0, 0xC0, 0x53, 0x6F, 0x52, 0xFF, 0xFF, 0xFF, 0xFF},
        {1, 0, 5, 0, 7, 0, 0x88, 0x13, 0xC0, 0x53, 0x6F, 0x52, 0xFF, 0xFF, 0xFF, 0xFF}};
    EXPECT_EQ(requests.records, expected);
    EXPECT_EQ(block->GetDateTimeForHistoricalDataRecovery(), 0x526F53C0);
    // The trace repeats the text as it was given, 10:45, although the requests start at 10:30.
    EXPECT_TRUE(
        Traced("Manual recovery of historical data succeeded for KQ since DateTime:03/15/2021/10/45"));
    EXPECT_TRUE(
        Traced("WARNING!!! Attempt to manually recover historical data failed for PeriphID:5001, "
               "PDService:NO, LoggerReadyToReceive:NO, AlreadyQueuedMissingData:NO"));
}

}  // namespace router_midnight_test_local
