/*
 * Checks the functions that turn a service's statistics into service levels, ratios, fixed-layout
 * interval records and real-time update messages. Most cases fill a ServiceWZUData through its
 * members, call one function and compare the result with numbers worked out in a table. The record
 * tests read words back at byte offsets, while the element test writes a message and parses it
 * again, so it covers the order of elements as well as their selection. The value -1 stands for
 * unset and -2 for a level that is not to be computed, and several cases turn on that difference.
 */
#include "statistics/perf/service_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "messages/central/wzu/wzu_catalogue.h"
#include "messages/central/wzu/wzu_hh_records.h"
#include "messages/central/wzu/wzu_msg.h"
#include "platform/byte_order.h"
#include "statistics/perf/perf_test_support.h"

namespace service_records_test_local {

using perf_test::PerfTest;
using namespace service_records;
using W = ServiceWZUData;

class ServiceRecordsTest : public PerfTest {
  protected:
    // Reads the word as signed, so an unset field compares equal to -1 and not to 4294967295.
    static int32_t Word(const uint8_t* record, size_t offset) {
        return static_cast<int32_t>(platform::LoadU32(record + offset));
    }
};

// Levels are in thousandths. With 10 offered, 2 abandoned and 4 within, type 1 leaves the
// abandoned out of the divisor (4 / 8 = 500), type 2 ignores them (4 / 10 = 400) and type 3 counts
// them as within ((4 + 2) / 10 = 600). A zero divisor gives 0, a level above 1000 is held at 1000,
// a negative one is kept, and 1 / 3 is cut to 333.
TEST_F(ServiceRecordsTest, ServiceLevelsByType) {
    const struct {
        int32_t offered, abandoned, within, type, level;
    } cases[] = {
        {10, 2, 4, 1, 500},   {10, 2, 4, 2, 400},   {10, 2, 4, 3, 600}, {5, 5, 3, 1, 0},  {0, 0, 0, 2, 0},
        {10, 0, 20, 2, 1000}, {10, 0, -5, 2, -500}, {3, 0, 1, 2, 333},  {10, 2, 4, 4, 0}, {10, 2, 4, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ComputeServiceLevel(c.offered, c.abandoned, c.within, c.type, 7), c.level)
            << c.offered << "/" << c.abandoned << "/" << c.within << " type " << c.type;
    }
    // The row of type 4 leaves this trace; the 7 in it is the last argument of the call, and the
    // level returned is still 0.
    EXPECT_TRUE(
        Traced("ServicePerform::ComputeServiceLevel - Invalid serviceLevelType 4 specified for Service 7."));
}

// Counts of any value: their difference and sum wrap as the 32-bit counters do, and a level below the
// 32-bit range gives its smallest value.
TEST_F(ServiceRecordsTest, ServiceLevelsOfCountsAtTheEndsOfTheRange) {
    // First row: INT32_MIN - 1 wraps to INT32_MAX, and INT32_MAX over itself is 1000. Second row:
    // INT32_MAX + 1 wraps to INT32_MIN, which times 1000 is far below the range. Third row:
    // -2000000000 times 1000 is below it without any wrap.
    const struct {
        int32_t offered, abandoned, within, type, level;
    } cases[] = {
        {INT32_MIN, 1, INT32_MAX, 1, 1000},
        {1, 1, INT32_MAX, 3, INT32_MIN},
        {1, 0, -2000000000, 2, INT32_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComputeServiceLevel(c.offered, c.abandoned, c.within, c.type, 7), c.level)
            << c.offered << "/" << c.abandoned << "/" << c.within << " type " << c.type;
}

// Unlike a service level, a ratio with nothing offered is a full 1000, and a negative count within
// gives 0. A -1 on either side makes the result -1, so an unset count is not mistaken for a poor
// ratio. 8 of 4 is held at 1000 and 2 of 3 is cut to 666.
TEST_F(ServiceRecordsTest, Ratios) {
    const struct {
        int32_t offered, within, ratio;
    } cases[] = {
        {0, 0, 1000}, {0, 5, 1000}, {4, 8, 1000}, {-1, 3, -1},
        {3, -1, -1},  {4, 1, 250},  {3, 2, 666},  {4, -3, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComputeRatio(c.offered, c.within), c.ratio) << c.offered << "/" << c.within;
}

// Every field of the 268-byte record at its offset, from data whose members hold distinct values.
TEST_F(ServiceRecordsTest, GoldenIntervalRecord) {
    W current(1);
    // One object serves as both the current data and the source of the values, as in WriteTempData
    // when there is nothing to merge.
    W& data = current;
    // {offset, member, value}; the record writes each at its offset.
    const struct {
        size_t offset;
        LongVariable W::*member;
        int32_t value;
    } halves[] = {
        {24, &W::m_CallsOfferedHalf, 40},
        {28, &W::m_CallsIncomingHalf, 41},
        {32, &W::m_CallsHandledHalf, 20},
        {36, &W::m_CallsAbandQHalf, 4},
        {40, &W::m_DelayQTimeHalf, 300},
        {44, &W::m_DelayQAbandTimeHalf, 90},
        {48, &W::m_AnswerWaitTimeHalf, 250},
        {52, &W::m_CallsTalkTimeHalf, 2000},
        {56, &W::m_CallsHandleTimeHalf, 2500},
        {60, &W::m_CallsAnsweredHalf, 25},
        {64, &W::m_CallsQHalf, 30},
        {68, &W::m_ServiceLevelCallsOfferedHalf, 10},
        {72, &W::m_ServiceLevelCallsHalf, 4},
        {76, &W::m_ServiceLevelAbandsHalf, 2},
        {80, &W::m_PeripheralServiceLevelCallsHalf, 3},
        {128, &W::m_ShortCallsHalf, 5},
        {132, &W::m_ShortCallsTimeHalf, 6},
        {136, &W::m_ForcedClosedCallsHalf, 7},
        {140, &W::m_OverflowInHalf, 8},
        {144, &W::m_OverflowOutHalf, 9},
        {148, &W::m_PeripheralServiceLevelCallsOfferedHalf, 12},
        {152, &W::m_CallsOutHalf, 13},
        {156, &W::m_CallsTerminatedOtherHalf, 14},
        {160, &W::m_TransferInCallsHalf, 15},
        {164, &W::m_TransferOutCallsHalf, 16},
        {168, &W::m_AutoOutCallsHalf, 17},
        {172, &W::m_AutoOutCallsTimeHalf, 18},
        {176, &W::m_AutoOutCallsTalkTimeHalf, 19},
        {180, &W::m_AutoOutCallsOnHoldHalf, 21},
        {184, &W::m_AutoOutCallsOnHoldTimeHalf, 22},
        {188, &W::m_PreviewCallsHalf, 23},
        {192, &W::m_PreviewCallsTimeHalf, 24},
        {196, &W::m_PreviewCallsTalkTimeHalf, 26},
        {200, &W::m_PreviewCallsOnHoldHalf, 27},
        {204, &W::m_PreviewCallsOnHoldTimeHalf, 28},
        {208, &W::m_ReserveCallsHalf, 29},
        {212, &W::m_ReserveCallsTimeHalf, 31},
        {216, &W::m_ReserveCallsTalkTimeHalf, 32},
        {220, &W::m_ReserveCallsOnHoldHalf, 33},
        {224, &W::m_ReserveCallsOnHoldTimeHalf, 34},
        {228, &W::m_HoldTimeHalf, 35},
        {232, &W::m_BlindTransfersOutHalf, 36},
        {236, &W::m_NumMissingTasksHalf, 37},
        {240, &W::m_RedirectNoAnsCallsHalf, 38},
    };
    for (const auto& h : halves) (data.*h.member).SetValue(h.value);
    data.m_LongestCallAbandTime = 61;
    data.m_LongestCallDelayQTime = 62;
    ServiceReportContext context;
    context.skillTargetID = 5100;
    context.peripheralNumber = 3;
    context.serviceLevelType = 1;

    uint8_t record[kIntervalRecordSize];
    // A non-zero fill shows up any byte that the call leaves unwritten, since the comparison below
    // covers the whole record.
    std::memset(record, 0xCC, sizeof record);
    // The 30 must arrive at offset 20 and the 21 at offset 16; 8 and 6 are the offered and
    // answered-in-time counts behind the ratio at offset 120.
    ConstructWZUIntervalRecord(current, data, record, 30, 21, true, 8, 6, context);

    // Starts as zeros, so words without a put below, such as offsets 0 to 8 and 112, are expected
    // to be zero.
    std::vector<uint8_t> golden(kIntervalRecordSize, 0);
    auto put = [&golden](size_t at, int32_t v) {
        platform::StoreU32(golden.data() + at, static_cast<uint32_t>(v));
    };
    put(12, 5100);
    put(16, 21);
    put(20, 30);
    for (const auto& h : halves) put(h.offset, h.value);
    put(84, 61);
    put(88, 62);
    put(92, 300 / 30);    // delay in queue: 40 / 64
    put(96, 90 / 4);      // abandon delay: 44 / 36
    put(100, 250 / 25);   // speed of answer: 48 / 60
    put(104, 2500 / 20);  // handle time: 56 / 32
    put(108, 2000 / 20);  // talk time: 52 / 32
    put(116, 500);        // type 1: 4 / (10 - 2)
    put(120, 750);        // today ratio of the previous half-hour object: 6 / 8
    put(124, 250);        // interval ratio: 3 / 12
    put(244, 1);
    // The five words from 248 to 264 are expected as unset, not as zero.
    for (size_t at = 248; at < kIntervalRecordSize; at += 4) put(at, -1);
    EXPECT_EQ(std::vector<uint8_t>(record, record + kIntervalRecordSize), golden);
    EXPECT_EQ(data.m_LongestCallAbandTime, 0) << "reset on a voice service";
    EXPECT_EQ(data.m_LongestCallDelayQTime, 0);

    // Calls offered as the sum of the positive completed counts (32, 36, 128, 144, 156, 164).
    context.callsOfferedSumOfCompleted = true;
    // Being negative, this count drops out of the sum, which is then 20 + 5 + 9 + 14 + 16 = 64 in
    // place of the 40 set as offered. The same -1 makes the abandon delay unset.
    data.m_CallsAbandQHalf.SetValue(-1);
    ConstructWZUIntervalRecord(current, data, record, 30, 21, false, 8, 6, context);
    EXPECT_EQ(Word(record, 24), 20 + 5 + 9 + 14 + 16);
    EXPECT_EQ(Word(record, 96), -1) << "abandon delay with an unset count";
}

// A peer's completed counts whose sum passes the 32-bit range: the sum wraps as the counters do, and a
// sum that comes out negative is written as -1.
TEST_F(ServiceRecordsTest, IntervalRecordSumOfCompletedPastTheRange) {
    // The sign is judged on the finished sum. INT32_MAX + 1 ends at INT32_MIN and is written as
    // -1; twice INT32_MAX is -2, but adding 2 more brings it to 0, which is kept. In the last row
    // the -1 is skipped, so INT32_MAX - 6 + 1 + 2 + 3 reaches INT32_MAX exactly.
    const struct {
        int32_t handled, abandoned, shortCalls, overflowOut, terminatedOther, transferOut, offered;
    } cases[] = {
        {INT32_MAX, 1, 0, 0, 0, 0, -1},
        {INT32_MAX, INT32_MAX, 0, 0, 0, 0, -1},
        {INT32_MAX, INT32_MAX, 2, 0, 0, 0, 0},
        {INT32_MAX, INT32_MAX, INT32_MAX, 2, 0, 0, INT32_MAX},
        {INT32_MAX - 6, 1, 2, 3, -1, 0, INT32_MAX},
    };
    for (const auto& c : cases) {
        W data(1);
        data.m_CallsHandledHalf.SetValue(c.handled);
        data.m_CallsAbandQHalf.SetValue(c.abandoned);
        data.m_ShortCallsHalf.SetValue(c.shortCalls);
        data.m_OverflowOutHalf.SetValue(c.overflowOut);
        data.m_CallsTerminatedOtherHalf.SetValue(c.terminatedOther);
        data.m_TransferOutCallsHalf.SetValue(c.transferOut);
        ServiceReportContext context;
        context.callsOfferedSumOfCompleted = true;
        uint8_t record[kIntervalRecordSize];
        ConstructWZUIntervalRecord(data, data, record, 30, 0, false, -1, -1, context);
        EXPECT_EQ(Word(record, 24), c.offered) << c.handled << "+" << c.abandoned << "+" << c.shortCalls;
    }
}

// Averages: -1 with an unset field, 0 with a zero one, and a quotient above 32767 kept at 32767.
TEST_F(ServiceRecordsTest, IntervalRecordAverages) {
    // 100000 / 2 is 50000 and 65536 / 1 does not fit 16 bits either; both must stop at 32767,
    // where a plain cut to 16 bits would give -15536 and 0. 99 / 10 is cut to 9.
    const struct {
        int32_t time, count, average;
    } cases[] = {{-1, 5, -1},        {100, -1, -1},     {0, 5, 0},  {100, 0, 0},
                 {100000, 2, 32767}, {65536, 1, 32767}, {99, 10, 9}};
    for (const auto& c : cases) {
        W data(1);
        data.m_DelayQTimeHalf.SetValue(c.time);
        data.m_CallsQHalf.SetValue(c.count);
        uint8_t record[kIntervalRecordSize];
        ServiceReportContext context;
        ConstructWZUIntervalRecord(data, data, record, 30, 0, false, -1, -1, context);
        EXPECT_EQ(Word(record, 92), c.average) << c.time << "/" << c.count;
        EXPECT_EQ(Word(record, 0), 0) << "the leading bytes are zero-filled";
        EXPECT_EQ(Word(record, 112), 0);
    }
    // A data object whose counts are all unset gives -1 averages; a non-voice reset keeps the maxima.
    W chat(5);
    // Set to a value other than 0 so that the reset requested below would be seen if it took place
    // with voice off.
    chat.m_LongestCallAbandTime = 9;
    uint8_t record[kIntervalRecordSize];
    ServiceReportContext context;
    context.voice = false;
    ConstructWZUIntervalRecord(chat, chat, record, 30, 0, true, -1, -1, context);
    for (size_t at : {92, 96, 100, 104, 108}) EXPECT_EQ(Word(record, at), -1) << at;
    EXPECT_EQ(chat.m_LongestCallAbandTime, 9);
}

// The element order and the send rule: a full table writes everything; a delta only changed elements, the
// elements of divisor 5 (21, 27, 28, 29, 53, 99) only at ring positions that are multiples of 5.
TEST_F(ServiceRecordsTest, RealTimeDeltaElementSelection) {
    // The order is almost that of the ids from 2 to 99, with two exceptions: 53 stands between 27
    // and 28, and 31 stands between 52 and 54. A receiver that relies on positions depends on
    // this, so the expected values are spelled out.
    int32_t count = 0;
    const int32_t* order = ServiceRTElementOrder(&count);
    ASSERT_EQ(count, 98);
    EXPECT_EQ(std::vector<int32_t>(order + 24, order + 32),
              (std::vector<int32_t>{26, 27, 53, 28, 29, 30, 32, 33}));
    EXPECT_EQ(order[50], 52);
    EXPECT_EQ(order[51], 31);
    EXPECT_EQ(order[52], 54);
    EXPECT_EQ(order[97], 99);
    // A full table sends an element even when it is unchanged and the position is 3. A delta needs
    // a change first, and then a position that suits the divisor: 10 suits both 1 and 5, while 7
    // suits 1 alone.
    for (int32_t e = 2; e <= 99; ++e) {
        const bool slow = e == 21 || e == 27 || e == 28 || e == 29 || e == 53 || e == 99;
        EXPECT_EQ(GetWZUSendDivisor(wzu::SERVICE_TABLE, e), slow ? 5 : 1) << e;
        EXPECT_TRUE(ServiceRTElementDue(e, kFullTableMessage, 3, false)) << e;
        EXPECT_FALSE(ServiceRTElementDue(e, kDeltaMessage, 10, false)) << e;
        EXPECT_TRUE(ServiceRTElementDue(e, kDeltaMessage, 10, true)) << e;
        EXPECT_EQ(ServiceRTElementDue(e, kDeltaMessage, 7, true), !slow) << e;
    }
    for (int32_t e : {21, 22, 28, 29, 30})
        EXPECT_EQ(LookupWZUVariableType(wzu::SERVICE_TABLE, e), wzu::WZU_SCALED_PERCENTAGE) << e;

    // Writes one message into a local buffer, then opens the same bytes with a reader and returns
    // the id and value pairs in the order they were sent. The end of the table has to be added
    // before the message length is taken for the reader.
    auto send = [](W& data, int32_t type, int32_t position, int32_t* written) {
        uint8_t buffer[kWZUMsgBufferLength] = {};
        WZUMsg message;
        EXPECT_EQ(message.InitTableUpdateMsg(kWZUPDRevision, type, 7, 1, 5, wzu::SERVICE_TABLE, buffer,
                                             kWZUMsgBufferLength),
                  1);
        ServiceReportContext context;
        context.skillTargetID = 5100;
        *written = ConstructWZURTDelta(data, message, type, position, context);
        message.QuickAddEndOfTable(wzu::SERVICE_TABLE);
        std::vector<std::pair<int, int32_t>> sent;
        WZUMsg reader;
        if (reader.Open(kWZUPDRevision, buffer, message.GetMsgLength(), type) == type) {
            int table = 0;
            int32_t record = 0;
            WZUElement element;
            while (reader.ReadNextUpdateElement(&table, &record, &element) == 1) {
                // Ids outside 2 to 99 are not in the element order under test, so they are passed
                // over before the record number is checked.
                if (element.id < 2 || element.id > 99) continue;
                EXPECT_EQ(record, 5100);
                sent.emplace_back(element.id, element.value);
            }
        }
        return sent;
    };
    W data(1);
    int32_t written = 0;
    // Position 3 is no multiple of 5, so finding all 98 elements shows that a full table ignores
    // the divisor.
    auto sent = send(data, kFullTableMessage, 3, &written);
    EXPECT_EQ(written, 98);
    ASSERT_EQ(sent.size(), 98u);
    for (int32_t i = 0; i < 98; ++i) EXPECT_EQ(sent[i].first, order[i]) << i;
    // Position 5 lets the elements of divisor 5 through, so an empty result means that the full
    // table left nothing marked as changed.
    EXPECT_TRUE(send(data, kDeltaMessage, 5, &written).empty()) << "nothing changed since";
    data.m_ServiceLevelHalf.SetValue(800);
    data.m_CallsQNow.SetValue(4);
    sent = send(data, kDeltaMessage, 7, &written);
    EXPECT_EQ(sent, (std::vector<std::pair<int, int32_t>>{{20, 4}})) << "21 waits for a multiple of 5";
    // The change to 21 was held back at position 7 and not lost. Element 20 went out then and is
    // not repeated.
    sent = send(data, kDeltaMessage, 10, &written);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 21);
}

// The real-time levels: service levels by type (not while -2), the peripheral's ratios unless supplied.
TEST_F(ServiceRecordsTest, RealTimeServiceLevels) {
    // Type 3 gives (4 + 2) / 10 = 600 for To5. The peripheral's To5 ratio is 1 / 4 = 250, and its
    // Half ratio would be 2 / 8 = 250 too if element 28 were not supplied.
    W data(1);
    data.m_ServiceLevelCallsOfferedTo5.SetValue(10);
    data.m_ServiceLevelAbandTo5.SetValue(2);
    data.m_ServiceLevelCallsTo5.SetValue(4);
    data.m_ServiceLevelHalf.SetValue(-2);
    data.m_PeripheralServiceLevelCallsOfferedTo5.SetValue(4);
    data.m_PeripheralServiceLevelCallsTo5.SetValue(1);
    data.m_PeripheralServiceLevelCallsOfferedHalf.SetValue(8);
    data.m_PeripheralServiceLevelCallsHalf.SetValue(2);
    data.m_RouteAgentsTalking = 3;
    data.m_PeripheralAgentsTalking = 5;
    ServiceReportContext context;
    context.serviceLevelType = 3;
    context.suppliesElement28 = true;
    // The -1 offered count makes today's ratio -1, which must leave the member as it was.
    ComputeServiceLevels(data, -1, 2, context);
    EXPECT_EQ(data.m_ServiceLevelTo5.GetLong(), 600);
    EXPECT_EQ(data.m_ServiceLevelHalf.GetLong(), -2);
    EXPECT_EQ(data.m_PeripheralServiceLevelTo5.GetLong(), 250);
    EXPECT_EQ(data.m_PeripheralServiceLevelHalf.GetLong(), -1) << "supplied by the peripheral";
    EXPECT_EQ(data.m_PeripheralServiceLevelToday.GetLong(), -1) << "a ratio of -1 is not set";
    // The result is the peripheral's 5, neither the route's 3 nor the sum of 8.
    EXPECT_EQ(data.m_AgentsTalking.GetLong(), 5);
}

}  // namespace service_records_test_local
