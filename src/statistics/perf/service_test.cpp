/*
 * Checks how a Service bucket treats its today counters: which ones start at 0 for a client type,
 * how adds and setters change them, and what a clear, a copy and a binary record do to them. Two
 * values run through the checks: -1 is a counter that has no count yet, and m_Status goes from 0
 * to 3 when a call changes the bucket. The tests build their own buckets, and several set m_Status
 * back to 0 midway so that the next check sees only the later calls. The last test fixes the order
 * and type of the described members.
 */
#include "statistics/perf/service.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "statistics/perf/perf_test_support.h"

namespace service_test_local {

using perf_test::PerfTest;
using Names = std::set<std::string>;

// Adds nothing to the shared fixture; the type exists so that these tests form a suite under their
// own name.
class ServiceTest : public PerfTest {};

// The counters Initialize sets to 0, by name.
Names ZeroCounters(const Service& bucket) {
    Names zero;
    for (int32_t i = 0; i < kServiceCounterCount; ++i) {
        const int32_t value = bucket.Counter(static_cast<ServiceCounter>(i));
        // Any start value other than 0 or -1 fails here with the counter's name. The check is
        // non-fatal, so the loop goes on and reports every bad counter in one run.
        EXPECT_TRUE(value == 0 || value == -1) << Service::Counters()[i].name << " = " << value;
        if (value == 0) zero.insert(Service::Counters()[i].name);
    }
    return zero;
}

// Builds the union of the groups. A name that occurs in two groups is kept once, so overlapping
// groups can be joined freely.
Names Join(std::initializer_list<Names> groups) {
    Names all;
    for (const Names& group : groups) all.insert(group.begin(), group.end());
    return all;
}

// The counter groups as the client-type rules name them.
const Names kBasic = {"m_CallsOfferedToday",  "m_CallsIncomingToday",   "m_CallsHandledToday",
                      "m_CallsTalkTimeToday", "m_CallsHandleTimeToday", "m_ForcedClosedCallsToday",
                      "m_OverflowInToday",    "m_OverflowOutToday"};
const Names kAnswer = {"m_AnswerWaitTimeToday", "m_CallsAnsweredToday", "m_ServiceLevelCallsOfferedToday",
                       "m_ServiceLevelCallsToday", "m_ServiceLevelAbandToday"};
const Names kOutbound = {"m_AutoOutCallsToday",           "m_AutoOutCallsTimeToday",
                         "m_AutoOutCallsTalkTimeToday",   "m_AutoOutCallsOnHoldToday",
                         "m_AutoOutCallsOnHoldTimeToday", "m_PreviewCallsToday",
                         "m_PreviewCallsTimeToday",       "m_PreviewCallsTalkTimeToday",
                         "m_PreviewCallsOnHoldToday",     "m_PreviewCallsOnHoldTimeToday",
                         "m_ReserveCallsToday",           "m_ReserveCallsTimeToday",
                         "m_ReserveCallsTalkTimeToday",   "m_ReserveCallsOnHoldToday",
                         "m_ReserveCallsOnHoldTimeToday", "m_HoldTimeToday",
                         "m_BlindTransfersOutToday"};
// These four names also occur in kVoiceWithoutCallsOut. They stand alone here for the case that
// expects the queue counters without the rest of the voice group.
const Names kQueue = {"m_DelayQTimeToday", "m_CallsQToday", "m_DelayQAbandTimeToday", "m_CallsLeftQToday"};
const Names kVoiceWithoutCallsOut = {
    "m_CallsAbandQToday",        "m_ShortCallsToday",       "m_ShortCallsTimeToday",
    "m_TransferInCallsToday",    "m_TransferOutCallsToday", "m_CallsTerminatedOtherToday",
    "m_RedirectNoAnsCallsToday", "m_DelayQTimeToday",       "m_CallsQToday",
    "m_DelayQAbandTimeToday",    "m_CallsLeftQToday"};
// Split from the voice group because client type 5 expects the voice counters without this one,
// while types 13 and 55 expect both.
const Names kCallsOut = {"m_CallsOutToday"};
const Names kMissing = {"m_NumMissingTasksToday"};
const Names kRedirect = {"m_RedirectNoAnsCallsToday"};

TEST_F(ServiceTest, InitializeKeepsTheCountersOfTheClientTypeAndMRD) {
    struct Case {
        int32_t clientType;
        int32_t aspServ;
        int32_t mrd;
        Names zero;
    };
    // The sets are compared whole, so a counter that wrongly starts at 0 fails as surely as one
    // that wrongly stays at -1. Type 13 with MRD 1 expects 8 + 5 + 17 + 11 + 1 = 42 names; with
    // MRD 2 the 12 voice and calls-out names give way to the single missing-tasks name, which
    // makes 31. Type 4 also depends on aspServ: with MRD 1, a value of 1 leaves out the basic
    // group and most voice counters.
    const std::vector<Case> cases = {
        {13, 0, 1, Join({kBasic, kAnswer, kOutbound, kVoiceWithoutCallsOut, kCallsOut})},
        {55, 0, 1, Join({kBasic, kAnswer, kOutbound, kVoiceWithoutCallsOut, kCallsOut})},
        {5, 0, 1, Join({kBasic, kAnswer, kOutbound, kVoiceWithoutCallsOut})},
        {13, 0, 2, Join({kBasic, kAnswer, kOutbound, kMissing})},
        {4, 1, 1, Join({kAnswer, kOutbound, kQueue, kRedirect})},
        {4, 1, 2, Join({kAnswer, kOutbound, kBasic, kMissing})},
        {4, 0, 1, Join({kAnswer, kOutbound, kBasic, kVoiceWithoutCallsOut, kCallsOut})},
        {4, 0, 2, Join({kAnswer, kOutbound, kBasic, kMissing})},
        {6, 0, 1, kOutbound},
        {48, 0, 2, Join({kOutbound, kAnswer, kBasic, kMissing})},
        {15, 0, 1, {}},
        {15, 0, 2, {}},
    };
    for (const Case& c : cases) {
        // The setting lives in the shared info object and not in the bucket, so it has to be in
        // place before Initialize reads it. Each pass sets it again, which keeps one case from
        // leaking into the next.
        info->SetAspServ(c.aspServ);
        Service bucket(7);
        bucket.Initialize(c.clientType, c.mrd);
        EXPECT_EQ(ZeroCounters(bucket), c.zero)
            << "client type " << c.clientType << " aspserv " << c.aspServ << " MRD " << c.mrd;
        // Choosing the start values does not count as a change, so the bucket stays unmarked.
        EXPECT_EQ(bucket.m_Status, 0);
    }
    // An unknown client type leaves every counter at -1 and is reported in the trace with its
    // number.
    Service unknown(7);
    unknown.Initialize(99, 1);
    EXPECT_TRUE(ZeroCounters(unknown).empty());
    EXPECT_TRUE(Traced("Service::Initialize - Invalid client type specified 99."));
}

TEST_F(ServiceTest, ConfiguredOnlyForARealPeripheralNumber) {
    EXPECT_EQ(Service().m_Configured, 0);
    EXPECT_EQ(Service(-1).m_Configured, 0);
    // Peripheral number 0 is a real one; only -1, which is also what the default constructor
    // amounts to here, leaves the bucket unconfigured.
    EXPECT_EQ(Service(0).m_Configured, 1);
    Service bucket(12);
    EXPECT_EQ(bucket.GetPeripheralNumber(), 12);
    EXPECT_EQ(bucket.GetAbsoluteHalfHour(), -1);
    EXPECT_EQ(bucket.GetCallsOfferedToday(), -1);
    EXPECT_EQ(bucket.GetRedirectNoAnsCallsToday(), -1);
}

// An add to a counter at -1 counts from 0 (the peripheral type did not keep it, the first add starts it).
TEST_F(ServiceTest, AddsMarkTheBucketAndCountFromZeroAtMinusOne) {
    struct Case {
        int32_t start;
        int32_t delta;
        int32_t value;
        int32_t status;
    };
    // Traced by row: -1 plus 5 counts from 0 and gives 5, not 4. A delta of 0 changes nothing, so
    // -1 stays -1 and the status stays 0. In the last row 0 + (-1) gives -1 again, yet the status
    // is 3, because the mark follows from the nonzero delta and not from a difference in the
    // stored value.
    const Case cases[] = {
        {-1, 1, 1, 3}, {-1, 5, 5, 3}, {-1, 0, -1, 0},  {4, 0, 4, 0},
        {4, -1, 3, 3}, {4, 6, 10, 3}, {-1, -1, -1, 3},
    };
    for (const Case& c : cases) {
        Service bucket(7);
        // Counter hands out a writable reference, so this sets the start value without marking the
        // bucket; the status checked below comes from the add alone.
        bucket.Counter(kCallsOfferedToday) = c.start;
        // The add returns the delta it was given, not the new total.
        EXPECT_EQ(bucket.AddToCallsOfferedToday(c.delta), c.delta);
        EXPECT_EQ(bucket.GetCallsOfferedToday(), c.value) << c.start << " + " << c.delta;
        EXPECT_EQ(bucket.m_Status, c.status) << c.start << " + " << c.delta;
    }
}

TEST_F(ServiceTest, SettersIgnoreMinusOneAndUnchangedValues) {
    Service bucket(7);
    // -1 means "no value" to a setter, so it neither overwrites the counter nor marks the bucket.
    bucket.SetCallsHandledToday(-1);
    bucket.SetHoldTimeToday(-1);
    EXPECT_EQ(bucket.m_Status, 0);
    bucket.SetCallsHandledToday(8);
    EXPECT_EQ(bucket.GetCallsHandledToday(), 8);
    EXPECT_EQ(bucket.m_Status, 3);
    // Without this reset the status would still be 3 from the first set, and the repeated value 8
    // could not be shown to leave the bucket unmarked.
    bucket.m_Status = 0;
    bucket.SetCallsHandledToday(8);
    EXPECT_EQ(bucket.m_Status, 0);
    bucket.SetCallsHandledToday(2);  // a plain setter takes a lower value
    EXPECT_EQ(bucket.GetCallsHandledToday(), 2);
    EXPECT_EQ(bucket.m_Status, 3);
}

TEST_F(ServiceTest, MonotonicSettersRefuseALowerValueWithTheirOwnName) {
    Service bucket(7);
    bucket.SetAgentOutCallsToday(10);
    bucket.SetPeripheralServiceLevelCallsOfferedToday(20);
    // Clears the marks of the two accepted sets, so that a status of 0 further down proves that
    // the refused ones left the bucket alone.
    bucket.m_Status = 0;
    bucket.SetAgentOutCallsToday(9);
    bucket.SetPeripheralServiceLevelCallsOfferedToday(3);
    EXPECT_EQ(bucket.GetAgentOutCallsToday(), 10);
    EXPECT_EQ(bucket.GetPeripheralServiceLevelCallsOfferedToday(), 20);
    EXPECT_EQ(bucket.m_Status, 0);
    EXPECT_TRUE(Traced(
        "Service::SetAgentOutCallsToday - Value requested is less than todays value (Today=10 Req=9)"));
    EXPECT_TRUE(
        Traced("Service::SetPeripheralServiceLevelCallsOfferedToday - Value requested is less than todays "
               "value (Today=20 Req=3)"));
    // A refusal has no lasting effect: the next higher value, 11 after 10, is taken and marks the
    // bucket.
    bucket.SetAgentOutCallsToday(11);
    EXPECT_EQ(bucket.GetAgentOutCallsToday(), 11);
    EXPECT_EQ(bucket.m_Status, 3);
}

TEST_F(ServiceTest, ClearingTheDayKeepsUnkeptCountersAndTheIdentity) {
    Service bucket(7);
    bucket.SetAbsoluteHalfHour(40);
    bucket.SetCallsOfferedToday(12);
    bucket.SetHoldTimeToday(300);
    bucket.m_Status = 0;
    // Only counters that hold a count go to 0. One at -1, such as calls handled here, stays there,
    // so an unkept counter does not turn into a kept one with a count of zero.
    bucket.ClearTodayCounters();
    EXPECT_EQ(bucket.GetCallsOfferedToday(), 0);
    EXPECT_EQ(bucket.GetHoldTimeToday(), 0);
    EXPECT_EQ(bucket.GetCallsHandledToday(), -1);
    EXPECT_EQ(bucket.GetPeripheralNumber(), 7);
    EXPECT_EQ(bucket.GetAbsoluteHalfHour(), 40);
    EXPECT_EQ(bucket.m_Status, 3);
}

TEST_F(ServiceTest, CopyTakesEveryCounterAndTheIdentityButNotTheBaseParts) {
    Service source(7);
    source.SetAbsoluteHalfHour(12);
    // Each counter gets its own value, 100 plus its index, so a copy that skips or swaps two
    // counters shows up by name.
    for (int32_t i = 0; i < kServiceCounterCount; ++i)
        source.Counter(static_cast<ServiceCounter>(i)) = 100 + i;
    // Nonzero base values in the source are what make the zeros checked at the end meaningful: the
    // copy must keep its own reference count and status.
    source.m_NumReferenced = 5;
    source.m_Status = 3;
    Service copy(9);
    copy.CopyCounters(source);
    EXPECT_EQ(copy.GetPeripheralNumber(), 7);
    EXPECT_EQ(copy.GetAbsoluteHalfHour(), 12);
    for (int32_t i = 0; i < kServiceCounterCount; ++i)
        EXPECT_EQ(copy.Counter(static_cast<ServiceCounter>(i)), 100 + i) << Service::Counters()[i].name;
    EXPECT_EQ(copy.m_NumReferenced, 0);
    EXPECT_EQ(copy.m_Status, 0);
}

// A QTF service record with every today count at its offset; the other counters are not in the record.
TEST_F(ServiceTest, ServiceRecordSetsTheTodayCountsAtTheirOffsets) {
    struct Field {
        size_t offset;
        int32_t (Service::*get)() const;
    };
    // Offsets are in bytes from the start of the record. Fields between the listed runs, for
    // example from 136 to 140, keep the -1 fill.
    const Field fields[] = {
        {64, &Service::GetCallsOfferedToday},
        {68, &Service::GetCallsIncomingToday},
        {72, &Service::GetCallsHandledToday},
        {76, &Service::GetCallsAbandQToday},
        {80, &Service::GetDelayQTimeToday},
        {84, &Service::GetCallsQToday},
        {88, &Service::GetDelayQAbandTimeToday},
        {92, &Service::GetAnswerWaitTimeToday},
        {96, &Service::GetCallsAnsweredToday},
        {100, &Service::GetCallsTalkTimeToday},
        {104, &Service::GetCallsHandleTimeToday},
        {108, &Service::GetCallsLeftQToday},
        {112, &Service::GetOverflowInToday},
        {116, &Service::GetOverflowOutToday},
        {120, &Service::GetAgentOutCallsToday},
        {124, &Service::GetShortCallsToday},
        {128, &Service::GetShortCallsTimeToday},
        {132, &Service::GetForcedClosedCallsToday},
        {144, &Service::GetServiceLevelCallsOfferedToday},
        {148, &Service::GetServiceLevelCallsToday},
        {152, &Service::GetServiceLevelAbandToday},
        {276, &Service::GetPeripheralServiceLevelCallsToday},
        {280, &Service::GetPeripheralServiceLevelCallsOfferedToday},
        {308, &Service::GetCallsOutToday},
        {312, &Service::GetTransferInCallsToday},
        {316, &Service::GetTransferOutCallsToday},
        {320, &Service::GetCallsTerminatedOtherToday},
    };
    uint8_t record[Service::kServiceRecordSize];
    // Fills the record with -1 in every 4-byte field, the value that leaves a counter alone. The
    // step assumes a record size that is a multiple of 4; otherwise the last store would run past
    // the buffer.
    for (size_t at = 0; at < sizeof record; at += 4) platform::StoreU32(record + at, 0xFFFFFFFFu);
    // Makes each value depend on its position: offset 64 holds 1064 and offset 320 holds 1320, so
    // a counter read from the wrong place gets a visibly wrong number.
    for (const Field& field : fields) platform::StoreU32(record + field.offset, 1000 + field.offset);
    Service bucket(7);
    bucket.SetHoldTimeToday(5);
    ASSERT_EQ(bucket.SetFromTable(record, sizeof record), 1);
    for (const Field& field : fields)
        EXPECT_EQ((bucket.*field.get)(), 1000 + static_cast<int32_t>(field.offset));
    // Counters outside the record keep what they had: 5 for the one set beforehand, -1 for the one
    // never set.
    EXPECT_EQ(bucket.GetHoldTimeToday(), 5);
    EXPECT_EQ(bucket.GetAutoOutCallsToday(), -1);

    // A second record: -1 fields leave their counter; a lower monotonic count is refused.
    platform::StoreU32(record + 64, 0xFFFFFFFFu);
    // 3 is below the 1120 already stored, so this monotonic counter keeps 1120 and the refusal is
    // traced.
    platform::StoreU32(record + 120, 3);
    bucket.SetFromTable(record, sizeof record);
    EXPECT_EQ(bucket.GetCallsOfferedToday(), 1064);
    EXPECT_EQ(bucket.GetAgentOutCallsToday(), 1120);
    EXPECT_TRUE(Traced("Service::SetAgentOutCallsToday - Value requested is less than todays value"));

    // A record one byte too short is rejected as a whole: the call returns 0 and no field is
    // applied, not even those that lie fully inside the buffer.
    Service untouched(7);
    EXPECT_EQ(untouched.SetFromTable(record, sizeof record - 1), 0);
    EXPECT_EQ(untouched.GetCallsIncomingToday(), -1);
    EXPECT_EQ(untouched.m_Status, 0);
}

// The member description: identity, the call counters (the peripheral service level's offered count
// before its answered count), the base words, then the outbound and later counters, all 4-byte longs.
TEST_F(ServiceTest, MemberDescriptionOrder) {
    Service bucket(7);
    bucket.MakeFieldTable(1);
    std::vector<std::string> names;
    for (const MemberDescription& entry : bucket.GetClassInfo()->members.entries) {
        if (entry.name == "objectID") continue;  // the base's
        names.push_back(entry.name);
        EXPECT_EQ(entry.typeCode, FT_LONG) << entry.name;
        EXPECT_EQ(entry.byteCount, 4) << entry.name;
    }
    // Two identity members, 46 counters and four base words. The check is fatal because the fixed
    // indexes and iterator ranges below would run outside a shorter list.
    ASSERT_EQ(names.size(), 2u + 46u + 4u);
    EXPECT_EQ(names[0], "m_PeripheralNumber");
    EXPECT_EQ(names[1], "m_AbsoluteHalfHour");
    EXPECT_EQ(names[2], "m_CallsOfferedToday");
    EXPECT_EQ(names[14], "m_AgentOutCallsToday");
    EXPECT_EQ(names[15], "m_PeripheralServiceLevelCallsOfferedToday");
    EXPECT_EQ(names[16], "m_PeripheralServiceLevelCallsToday");
    EXPECT_EQ(names[28], "m_CallsTerminatedOtherToday");
    // The extra parentheses around the braced list are needed: the preprocessor would otherwise
    // split the macro arguments at its commas.
    EXPECT_EQ(
        std::vector<std::string>(names.begin() + 29, names.begin() + 33),
        (std::vector<std::string>{"m_Configured", "m_Status", "m_NumReferenced", "m_LastMissingReportTime"}));
    // The 27 call counters fill indexes 2 to 28 and the base words 29 to 32, so the remaining 19
    // counters start at 33 and end at 51.
    EXPECT_EQ(names[33], "m_AutoOutCallsToday");
    EXPECT_EQ(names.back(), "m_RedirectNoAnsCallsToday");
}

}  // namespace service_test_local
