/*
 * Pins the record's byte layout and the spacing of event times; the builder and the clock take
 * plain values, so neither test needs a peripheral or a stream.
 */
#include "flavour/tdm/qtf/tdm_agent_event_detail.h"

#include <gtest/gtest.h>

#include "platform/byte_order.h"

namespace tdm_agent_event_detail_test_local {

using namespace tdm_qtf;

TEST(TdmAgentEventDetailTest, TheRecordIsTheShortFixedOne) {
    TdmAgentEventDetail detail;
    detail.agentSkillTargetID = 5007;
    // The bytes of the two times all differ, so swapped halves or mixed-up times would show in the
    // golden words.
    detail.eventTime = 0x0102030405060708ull;
    detail.loginTime = 0x1112131415161718ull;
    detail.eventCode = 3;
    detail.reasonCode = 12;
    detail.mrdID = 1;
    detail.duration = 65;
    const TdmAgentEventDetailRecord r = BuildTdmAgentEventDetail(detail);
    auto word = [&r](size_t offset) { return platform::LoadU32(r.data() + offset); };
    const uint32_t golden[] = {5007, 0x01020304, 0x05060708, 0x11121314, 0x15161718, 3, 12, 1, 65};
    // The nine golden words cover bytes 0 to 35; the checks after this take the rest up to the
    // record's end.
    for (size_t i = 0; i < std::size(golden); ++i) EXPECT_EQ(word(4 * i), golden[i]) << i;
    for (size_t offset = 36; offset < 52; offset += 4) EXPECT_EQ(word(offset), 0xFFFFFFFFu) << offset;
    EXPECT_EQ(word(52), 0u);
    EXPECT_EQ(word(56), 0u);
    for (size_t offset = 60; offset < 100; offset += 4) EXPECT_EQ(word(offset), 0xFFFFFFFFu) << offset;
    // Six empty floating strings: a zero length, a NUL and a padding byte each.
    for (size_t offset = 100; offset < kAgentEventDetailSize; ++offset) EXPECT_EQ(r[offset], 0) << offset;
}

TEST(TdmAgentEventDetailTest, TraceTimesOfOneSecondLieFiveMillisecondsApart) {
    TraceTimeClock clock;
    constexpr uint64_t kSecond = 10'000'000;
    const uint64_t base = 13'000'000 * kSecond;
    EXPECT_EQ(clock.Next(base + 1234), base);
    // Where the time lies within the second has no effect: 0.9 s in, the second call still gives
    // just one step.
    EXPECT_EQ(clock.Next(base + 9'000'000), base + 50'000);
    EXPECT_EQ(clock.Next(base + 9'500'000), base + 100'000);
    // A new second starts again at its whole second.
    EXPECT_EQ(clock.Next(base + kSecond + 7), base + kSecond);
}

}  // namespace tdm_agent_event_detail_test_local
