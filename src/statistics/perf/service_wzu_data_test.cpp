/*
 * Tests ServiceWZUData through its public members: the starting values, the merge rules of Add,
 * the restore from an interval record and the order of the member description. Each test builds
 * its own objects, so they share no state beyond the PerfTest fixture. The restore test walks
 * Members() and checks the summed rows against a record whose words encode their own offsets.
 */
#include "statistics/perf/service_wzu_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "statistics/perf/perf_test_support.h"

namespace service_wzu_data_test_local {

using perf_test::PerfTest;

class ServiceWZUDataTest : public PerfTest {};

// Compares the default constructor, domain 1 and another domain side by side. The agents-talking
// longs stay 0 for domain 5 as well, so the constructor's -1 is shown to reach the two
// longest-call times and not the other plain members.
TEST_F(ServiceWZUDataTest, LongestCallTimesStartAtZeroForVoiceOnly) {
    ServiceWZUData plain;
    ServiceWZUData voice(1);
    ServiceWZUData chat(5);
    EXPECT_EQ(plain.m_LongestCallAbandTime, 0);
    EXPECT_EQ(voice.m_LongestCallDelayQTime, 0);
    EXPECT_EQ(chat.m_LongestCallAbandTime, -1);
    EXPECT_EQ(chat.m_LongestCallDelayQTime, -1);
    EXPECT_EQ(chat.m_RouteAgentsTalking, 0);
    EXPECT_EQ(chat.m_PeripheralAgentsTalking, 0);
    EXPECT_EQ(chat.m_CallsOfferedHalf.GetLong(), -1);
    EXPECT_EQ(chat.m_CallsOfferedHalf.GetCompare(), -1);
    // The maximum with an object at 0 makes them 0.
    chat.Add(voice, 0);
    // max(-1, 0) is 0. The snapshot flag was 0 in the call, so this also shows that maximum
    // members merge without it.
    EXPECT_EQ(chat.m_LongestCallAbandTime, 0);
    EXPECT_EQ(chat.m_LongestCallDelayQTime, 0);
}

// Summed members treat -1 as unset: a negative target takes a source of 0 or more, a set target adds a
// source above 0.
TEST_F(ServiceWZUDataTest, AddSumsIntervalCountersWithMinusOneAsUnset) {
    struct Case {
        int32_t mine;
        int32_t theirs;
        int32_t result;
    };
    // Each row is target, source and expected target. {-2, 6, 6} and {-2, -1, -2} show that a
    // target of -2 is replaced by a usable source in the same way as -1, and is otherwise left as
    // it was.
    const Case cases[] = {
        {-1, -1, -1}, {-1, 5, 5}, {-1, 0, 0}, {3, -1, 3},   {3, 0, 3},
        {3, 4, 7},    {0, 2, 2},  {-2, 6, 6}, {-2, -1, -2},
    };
    for (const Case& c : cases) {
        ServiceWZUData mine;
        ServiceWZUData theirs;
        // An operand of -1 is produced by not setting the member at all, so the case runs on the
        // variable's real initial state and not on a stored -1.
        if (c.mine != -1) mine.m_CallsOfferedHalf.SetValue(c.mine);
        if (c.theirs != -1) theirs.m_CallsOfferedHalf.SetValue(c.theirs);
        // The same case runs on the first and on the last summed row of the table, so a merge loop
        // that ended early would show up here.
        if (c.mine != -1) mine.m_RedirectNoAnsCallsHalf.SetValue(c.mine);
        if (c.theirs != -1) theirs.m_RedirectNoAnsCallsHalf.SetValue(c.theirs);
        mine.Add(theirs, 1);
        EXPECT_EQ(mine.m_CallsOfferedHalf.GetLong(), c.result) << c.mine << " + " << c.theirs;
        EXPECT_EQ(mine.m_RedirectNoAnsCallsHalf.GetLong(), c.result) << c.mine << " + " << c.theirs;
    }
}

TEST_F(ServiceWZUDataTest, SnapshotValuesMoveOnlyWithTheSnapshotFlag) {
    // One source serves both targets below. It holds a value for each kind of rule: snapshot,
    // copy, maximum and not merged, with negative ones for a snapshot and a copy member, where the
    // two rules differ.
    ServiceWZUData theirs(1);
    theirs.m_CallsQNow.SetValue(4);
    theirs.m_ServiceModeIndicator.SetValue(1);
    theirs.m_RouteAgentsTalking = 6;
    theirs.m_PeripheralAgentsTalking = -1;
    theirs.m_ExpectedDelay.SetValue(-2);
    theirs.m_CallsOfferedTo5.SetValue(9);
    theirs.m_ServiceLevelHalf.SetValue(800);
    theirs.m_AvgDelayQNow.SetValue(30);
    theirs.m_LongestCallAbandTime = 12;

    ServiceWZUData without(1);
    without.m_CallsQNow.SetValue(2);
    without.m_PeripheralAgentsTalking = 3;
    without.Add(theirs, 0);
    EXPECT_EQ(without.m_CallsQNow.GetLong(), 2);
    EXPECT_EQ(without.m_ServiceModeIndicator.GetLong(), -1);
    EXPECT_EQ(without.m_RouteAgentsTalking, 0);
    EXPECT_EQ(without.m_PeripheralAgentsTalking, 3);
    // The target started at 0 for domain 1 and takes 12 although the flag is 0, because the
    // maximum rule ignores the flag.
    EXPECT_EQ(without.m_LongestCallAbandTime, 12);

    ServiceWZUData with(1);
    with.m_ExpectedDelay.SetValue(7);
    with.m_PeripheralAgentsTalking = 3;
    with.Add(theirs, 1);
    EXPECT_EQ(with.m_CallsQNow.GetLong(), 4);
    EXPECT_EQ(with.m_ServiceModeIndicator.GetLong(), 1);
    EXPECT_EQ(with.m_AvgDelayQNow.GetLong(), 30);
    EXPECT_EQ(with.m_ExpectedDelay.GetLong(), 7);  // a negative snapshot is not taken
    EXPECT_EQ(with.m_RouteAgentsTalking, 6);
    EXPECT_EQ(with.m_PeripheralAgentsTalking, -1);  // copied whatever it holds
    // To5 values, averages and service levels are never merged.
    EXPECT_EQ(with.m_CallsOfferedTo5.GetLong(), -1);
    EXPECT_EQ(with.m_ServiceLevelHalf.GetLong(), -1);
}

// The interval record's summed fields at their offsets: -1 leaves the member, a negative value counts 0,
// the longest-call times keep the larger value; fields of other members are not read.
TEST_F(ServiceWZUDataTest, RestoreFromTheIntervalRecordReadsEverySummedField) {
    uint8_t record[ServiceWZUData::kIntervalRecordSize];
    // Each word is filled with 0x7000 plus its own offset, so a member read from the wrong place
    // holds a number that names that place: offset 24 must give 0x7018.
    for (size_t at = 0; at < sizeof record; at += 4) platform::StoreU32(record + at, 0x7000 + at);
    platform::StoreU32(record + 28, 0xFFFFFFFFu);  // calls incoming: -1
    platform::StoreU32(record + 32, 0xFFFFFFFEu);  // calls handled: -2 counts as 0
    platform::StoreU32(record + 84, 3);            // longest abandoned wait below the member's
    ServiceWZUData data(1);
    data.m_CallsIncomingHalf.SetValue(5);
    // Larger than the 3 stored at offset 84, so the member must survive the restore; the other
    // longest-call time starts at 0 and must take the record's value.
    data.m_LongestCallAbandTime = 10;
    ASSERT_EQ(data.RestoreFromIntervalRecord(record, sizeof record), 1);
    int32_t summed = 0;
    for (int32_t i = 0; i < ServiceWZUData::kMemberCount; ++i) {
        const ServiceWZUData::MemberInfo& member = ServiceWZUData::Members()[i];
        // The loop relies on summed rows having a LongVariable, since member.variable is
        // dereferenced below without a null test.
        if (member.merge != ServiceWZUData::kSum) continue;
        ++summed;
        const int32_t value = (data.*member.variable).GetLong();
        if (member.recordOffset == 28) {
            EXPECT_EQ(value, 5);
        } else if (member.recordOffset == 32) {
            EXPECT_EQ(value, 0);
        } else {
            EXPECT_EQ(value, 0x7000 + member.recordOffset) << member.name;
        }
    }
    // Guards the loop itself: a row that lost its kSum rule would be skipped above without
    // failing, and shows up here as a wrong count.
    EXPECT_EQ(summed, 44);
    EXPECT_EQ(data.m_CallsOfferedHalf.GetLong(), 0x7000 + 24);
    EXPECT_EQ(data.m_RedirectNoAnsCallsHalf.GetLong(), 0x7000 + 240);
    EXPECT_EQ(data.m_LongestCallAbandTime, 10);
    EXPECT_EQ(data.m_LongestCallDelayQTime, 0x7000 + 88);
    // The record does hold a value at offset 120, but the row is not a summed one, so the member
    // stays unset.
    EXPECT_EQ(data.m_PeripheralServiceLevelToday.GetLong(), -1);
    EXPECT_EQ(data.m_CallsQNow.GetLong(), -1);

    ServiceWZUData shortRecord(1);
    // Four bytes short, 268 - 4 = 264, is refused as a whole: the first summed member stays -1
    // although its own bytes lie within the shorter length.
    EXPECT_EQ(shortRecord.RestoreFromIntervalRecord(record, sizeof record - 4), 0);
    EXPECT_EQ(shortRecord.m_CallsOfferedHalf.GetLong(), -1);
    EXPECT_TRUE(Traced("ServiceWZUData::RestoreFromIntervalRecord - interval record of 264 bytes refused"));
}

// The member description: the statistic variables embedded (with their own members flattened after them),
// the four longs as 4-byte longs, in the order of the members.
TEST_F(ServiceWZUDataTest, MemberDescriptionOrder) {
    ServiceWZUData data;
    data.MakeFieldTable(1);
    std::vector<std::string> top;
    for (const MemberDescription& entry : data.GetClassInfo()->members.entries) {
        // Names with a dot are the flattened members of an embedded variable, and objectID does
        // not come from the table. Without them the list should match kMembers one for one.
        if (entry.name.find('.') != std::string::npos || entry.name == "objectID") continue;
        top.push_back(entry.name);
        if (entry.name == "m_LongestCallAbandTime" || entry.name == "m_RouteAgentsTalking") {
            EXPECT_EQ(entry.typeCode, FT_LONG);
        }
        if (entry.name == "m_CallsOfferedHalf") {
            EXPECT_EQ(entry.typeCode, FT_EMBEDDED);
        }
    }
    ASSERT_EQ(top.size(), static_cast<size_t>(ServiceWZUData::kMemberCount));
    EXPECT_EQ(top[0], "m_CallsOfferedHalf");
    // The 21 summed rows at the head of the table fill positions 0 to 20, so the first plain long
    // must follow at 21. Checking both sides of each change of type catches a row that moved
    // across it.
    EXPECT_EQ(top[20], "m_OverflowOutHalf");
    EXPECT_EQ(top[21], "m_LongestCallAbandTime");
    EXPECT_EQ(top[22], "m_LongestCallDelayQTime");
    EXPECT_EQ(top[36], "m_AgentsTalking");
    EXPECT_EQ(top[37], "m_RouteAgentsTalking");
    EXPECT_EQ(top[38], "m_PeripheralAgentsTalking");
    EXPECT_EQ(top[39], "m_ExpectedDelay");
    EXPECT_EQ(top.back(), "m_RedirectNoAnsCallsTo5");
}

}  // namespace service_wzu_data_test_local
