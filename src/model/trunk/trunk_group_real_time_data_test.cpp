/*
 * Checks the trunk group record on its own, with no model or peripheral behind it. The tests drive
 * it through the setters and read back the counters, the changed bits and the exact dump texts.
 * m_Status is set to 0 by hand between steps, because the record only adds bits and a later check
 * would otherwise pass on an old mark.
 */
#include "model/trunk/trunk_group_real_time_data.h"

#include <gtest/gtest.h>

#include <string>

namespace trunk_group_real_time_data_test_local {

TEST(TrunkGroupRealTimeData, ConstructedUnsetAndConfiguredOnlyWithANumber) {
    TrunkGroupRealTimeData none;
    EXPECT_EQ(none.m_Configured, 0);
    EXPECT_EQ(none.GetPeripheralNumber(), -1);
    // -1 has all its bits set, so its low five bits give 31.
    EXPECT_EQ(none.GetHashIndex(), 31);
    EXPECT_EQ(none.GetCallsOutNow(), -1);
    EXPECT_EQ(none.m_MissingReportThrottle.m_ReportingInterval, 3600000);
    TrunkGroupRealTimeData record(70);
    EXPECT_EQ(record.m_Configured, 1);
    // 70 is 2 * 32 + 6, so the index is 6.
    EXPECT_EQ(record.GetHashIndex(), 70 & 0x1F);
    EXPECT_EQ(record.m_Status, 0);
    EXPECT_EQ(record.GetIdentifier(), -1);
}

TEST(TrunkGroupRealTimeData, SettersMarkOnlyChangesAndResetTodayZeroesTheSetTodayCounters) {
    TrunkGroupRealTimeData record(4);
    record.SetAllTrunksBusy(-1);  // unchanged: not marked
    EXPECT_EQ(record.m_Status, 0);
    record.SetAllTrunksBusy(12);
    EXPECT_EQ(record.m_Status, 0x3);
    record.m_Status = 0;
    record.SetCallsInToday(5);
    record.SetInUseOutboundTimeToday(9);
    record.SetCallsInNow(2);
    // Cleared again so that the 0x3 below can come only from ResetToday.
    record.m_Status = 0;
    record.ResetToday();
    EXPECT_EQ(record.m_Status, 0x3);
    EXPECT_EQ(record.GetAllTrunksBusy(), 12);  // not one of the six
    EXPECT_EQ(record.GetCallsInToday(), 0);
    EXPECT_EQ(record.GetInUseOutboundTimeToday(), 0);
    EXPECT_EQ(record.GetCallsOutToday(), -1);  // not set: stays
    EXPECT_EQ(record.GetCallsInNow(), 2);

    // Twenty characters go in and the first 16 come back.
    record.SetExtension("12345678901234567890");
    EXPECT_STREQ(record.GetExtension(), "1234567890123456");
    record.SetIdentifier(8);
    TrunkGroupRealTimeData copy;
    copy.CopyFrom(record);
    EXPECT_EQ(copy.GetPeripheralNumber(), 4);
    EXPECT_EQ(copy.GetHashIndex(), 4);
    EXPECT_STREQ(copy.GetExtension(), "1234567890123456");
    EXPECT_EQ(copy.GetIdentifier(), 8);
    EXPECT_EQ(copy.GetCallsInNow(), 2);
    EXPECT_EQ(copy.m_Status, 0x3);  // through the setters
    // CopyFrom leaves the configured flag alone: the copy was made without a number and stays
    // unconfigured even though it now has number 4.
    EXPECT_EQ(copy.m_Configured, 0);
}

TEST(TrunkGroupRealTimeData, DumpTexts) {
    TrunkGroupRealTimeData record(300);
    record.SetExtension("ext");
    record.SetAllTrunksBusy(1);
    record.SetCallsInToday(2);
    record.SetCallsOutToday(3);
    record.SetCallsAbandonedToday(4);
    record.SetNumTrunksInService(5);
    record.SetNumTrunksIdle(6);
    record.SetNumTrunksInUse(7);
    record.SetCallsInNow(8);
    record.SetCallsOutNow(9);
    // 300 is 9 * 32 + 12, hence HashIndex 12. The counters left alone print as -1.
    EXPECT_EQ(record.Dump(),
              "PeripheralNumber=300 Extension=ext HashIndex=12\n"
              "    AllTrunksBusy=1 CallsInToday=2 CallsOutToday=3 CallsAbandonedToday=4\n"
              "    InServiceTimeToday=-1 InUseInboundTimeToday=-1 InUseOutboundTimeToday=-1\n"
              "    NumTrunksInService=5 NumTrunksIdle=6 NumTrunksInUse=7\n"
              "    AllTrunksBusyNow=-1 CallsInNow=8 CallsOutNow=9\n");
    std::string text;
    TrunkGroupRealTimeData::DumpHeader(text);
    // AllTrunksBusyNow is still -1 for this first line, so the three lines show ?, F and T in turn
    // for -1, 0 and 3.
    record.DumpLine(text);
    record.SetAllTrunksBusyNow(0);
    record.DumpLine(text);
    record.SetAllTrunksBusyNow(3);
    record.DumpLine(text);
    EXPECT_EQ(
        text,
        "   Periph#   ATBTime   InCalls  OutCalls     Aband  #InSvc   #Idle  #InUse ATB  InNow  OutNow  "
        "Ext#\n"
        "       300         1         2         3         4       5       6       7  ?       8       9  ext\n"
        "       300         1         2         3         4       5       6       7  F       8       9  ext\n"
        "       300         1         2         3         4       5       6       7  T       8       9  "
        "ext\n");
}

}  // namespace trunk_group_real_time_data_test_local
