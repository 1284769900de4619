#include "transport/fwz/runtime/fwz_rtt.h"

#include <gtest/gtest.h>

#include <cstring>

namespace fwz_rtt_test_local {

TEST(FwzRttRecord, EncodesItsTwentyEightBytePacket) {
    FwzRttRecord record;
    record.flags = 7;
    record.probeStamp = 0x11223344;
    record.echoedStamp = 0x55667788;
    record.holdingTime = 1000;
    record.sample = 250;
    record.sampleSequence = 3;
    uint8_t packet[kFwzRttPacketSize];
    EncodeRttPacket(record, packet);
    const uint8_t expected[kFwzRttPacketSize] = {24,   0,    24,   1,    7,    0,    0,    0, 0x44, 0x33,
                                                 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 0xE8, 3, 0,    0,
                                                 250,  0,    0,    0,    3,    0,    0,    0};
    EXPECT_EQ(0, std::memcmp(packet, expected, sizeof expected));
    FwzRttRecord back = DecodeRttRecord(packet + 4);
    EXPECT_EQ(back.probeStamp, record.probeStamp);
    EXPECT_EQ(back.sampleSequence, 3u);
}

TEST(FwzHistoryStats, MeanVarianceAndDeviation) {
    FwzHistoryStats stats = FwzComputeHistoryStats({100, 200, 300});
    EXPECT_EQ(stats.mean, 200u);
    EXPECT_DOUBLE_EQ(stats.variance, 10000.0);
    EXPECT_DOUBLE_EQ(stats.standardDeviation, 100.0);
    EXPECT_DOUBLE_EQ(stats.coefficientOfVariation, 0.5);

    FwzHistoryStats one = FwzComputeHistoryStats({42});
    EXPECT_EQ(one.mean, 42u);
    EXPECT_DOUBLE_EQ(one.variance, 42.0);
    EXPECT_DOUBLE_EQ(one.standardDeviation, 42.0);

    FwzHistoryStats none = FwzComputeHistoryStats({});
    EXPECT_EQ(none.mean, 0u);
    EXPECT_DOUBLE_EQ(none.variance, 0.0);
    EXPECT_DOUBLE_EQ(none.coefficientOfVariation, 0.0);

    // Large samples: the sums of squares must not overflow.
    std::deque<uint32_t> big(3000, 4000000000u);
    big.back() = 3999999000u;
    FwzHistoryStats wide = FwzComputeHistoryStats(big);
    EXPECT_GT(wide.mean, 3999990000u);
    EXPECT_LT(wide.variance, 1e10);  // a wrapped 64-bit sum of squares would give about 1e15
}

// One probe from A, echoed by B after holding it, gives A one sample.
TEST(FwzRttState, ProbeEchoGivesASampleMinusTheHoldingTime) {
    FwzRttState a, b;
    FwzRttRecord record;
    uint64_t t = 5000000;
    ASSERT_EQ(FwzBuildRttRecord(a, true, t, 100000, &record), 1);
    EXPECT_EQ(record.flags, FWZ_RTT_HAS_PROBE);
    FwzProcessRttRecord(b, record, t + 300);  // one-way 300 us
    EXPECT_TRUE(b.EchoPending());
    ASSERT_EQ(FwzBuildRttRecord(b, false, t + 300 + 1000, 100001, &record), 1);  // held 1000 us
    EXPECT_EQ(record.flags, FWZ_RTT_HAS_ECHO);
    EXPECT_EQ(record.holdingTime, 1000u);
    FwzProcessRttRecord(a, record, t + 300 + 1000 + 300);
    ASSERT_EQ(a.localHistory.size(), 1u);
    EXPECT_EQ(a.localHistory.back(), 600u);
    // A reports its new sample with the next record, once, with sequence 1.
    ASSERT_EQ(FwzBuildRttRecord(a, false, t + 5000, 100002, &record), 0);  // nothing due, nothing pending
    ASSERT_EQ(FwzBuildRttRecord(a, true, t + 5000, 200000, &record), 1);
    EXPECT_EQ(record.flags, FWZ_RTT_HAS_PROBE | FWZ_RTT_HAS_SAMPLE);
    EXPECT_EQ(record.sample, 600u);
    EXPECT_EQ(record.sampleSequence, 1u);
    FwzProcessRttRecord(b, record, t + 5300);
    FwzProcessRttRecord(b, record, t + 5301);  // the same sequence again is not a new remote sample
    EXPECT_EQ(b.remoteHistory.size(), 1u);
}

TEST(FwzRttState, EchoAcrossAClockWrapGivesTheTrueRoundTrip) {
    FwzRttState state;
    state.SetCredit(0);
    FwzRttRecord echo;
    echo.flags = FWZ_RTT_HAS_ECHO;
    echo.echoedStamp = 0xFFFFFF00u;  // probe sent just before the 32-bit clock wrapped
    echo.holdingTime = 50;
    uint64_t now = (1ull << 32) + 0x100;  // 0x200 us later
    FwzProcessRttRecord(state, echo, now);
    ASSERT_EQ(state.localHistory.size(), 1u);
    EXPECT_EQ(state.localHistory.back(), 0x200u - 50u);
    EXPECT_EQ(state.Credit(), 3u);  // any RTT packet renews the probe credit
}

TEST(FwzRttState, HistoriesKeepOneLessThanTheirSize) {
    FwzRttState state;
    state.historySize = 30;
    for (uint32_t i = 1; i <= 40; ++i) {
        FwzRttRecord record;
        record.flags = FWZ_RTT_HAS_ECHO | FWZ_RTT_HAS_SAMPLE;
        record.echoedStamp = 0;
        record.sample = i;
        record.sampleSequence = i;
        FwzProcessRttRecord(state, record, i);
    }
    ASSERT_EQ(state.localHistory.size(), 29u);
    ASSERT_EQ(state.remoteHistory.size(), 29u);
    EXPECT_EQ(state.remoteHistory.front(), 12u);  // the 29 most recent samples
    EXPECT_EQ(state.remoteHistory.back(), 40u);
}

TEST(FwzRttState, AHoldingTimeBeyondThirtyTwoBitsSendsNothing) {
    FwzRttState state;
    FwzRttRecord probe;
    probe.flags = FWZ_RTT_HAS_PROBE;
    FwzProcessRttRecord(state, probe, 10);
    FwzRttRecord out;
    EXPECT_EQ(FwzBuildRttRecord(state, false, 10 + (1ull << 32), 0, &out), 0);
    EXPECT_FALSE(state.EchoPending());
}

}  // namespace fwz_rtt_test_local
