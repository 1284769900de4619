/*
 * Checks how two objects combine under each merge rule, that unset sources leave the target alone,
 * and which elements the field table lists and in what order. The merge tests build their objects
 * locally, write through operator[] and read back with Value, so expected results are plain
 * numbers per element.
 */
#include "statistics/skill_group/data/skill_group_wzu_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"

namespace skill_group_wzu_data_test_local {

using W = SkillGroupWZUData;

class SkillGroupWZUDataTest : public lnq_test::LnqTest {};

TEST_F(SkillGroupWZUDataTest, MergeAddsIntervalValuesAndCopiesTheValuesOfTheMomentOnlyWhenAsked) {
    struct Case {
        W::Element element;
        int32_t target, source, copy, expected;
    };
    // The rows go by rule. Sum elements ignore the copy flag: 3 and 4 give 7, and 5 and 5 with the
    // flag give 10. Copy elements need the flag and a set source, and 0 is such a source, so 1
    // becomes 0. The last three rows have elements without a rule, which keep the target's value
    // even with the flag.
    const Case cases[] = {
        {W::kCallsHandledHalf, 3, 4, 0, 7},
        {W::kCallsHandledHalf, 3, 0, 0, 3},
        {W::kCallsHandledHalf, 3, -1, 0, 3},
        {W::kCallsHandledHalf, -1, 0, 0, 0},
        {W::kCallsHandledHalf, -1, -1, 0, -1},
        {W::kInterruptedTimeHalf, 5, 5, 1, 10},
        {W::kNetConferencedOutCallsTimeHalf, -1, 9, 0, 9},
        {W::kAgentsLoggedOn, 2, 5, 0, 2},
        {W::kAgentsLoggedOn, 2, 5, 1, 5},
        {W::kAgentsLoggedOn, 2, -1, 1, 2},
        {W::kNumApplicationAvailable, 1, 0, 1, 0},
        {W::kCallsHandledTo5, 2, 5, 1, 2},
        {W::kLongestCallQ, 2, 5, 1, 2},
        {W::kIntervalLoggedOnTime, 60, 30, 1, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(W::ElementName(c.element)) + " copy " + std::to_string(c.copy));
        W target, source;
        // A -1 in the table leaves the element as it was made, so these rows test a new element
        // and not one that had -1 stored.
        if (c.target != -1) target[c.element].SetValue(c.target);
        if (c.source != -1) source[c.element].SetValue(c.source);
        target.Merge(source, c.copy);
        EXPECT_EQ(target.Value(c.element), c.expected);
    }
}

// A new object is unset in every element; merging one whose elements are all unset changes nothing, and
// the 16 interval state times keep their values through a merge with the copy flag.
TEST_F(SkillGroupWZUDataTest, UnsetSourcesChangeNothing) {
    W fresh;
    for (int32_t k = 0; k < W::kElementCount; ++k)
        EXPECT_EQ(fresh.Value(static_cast<W::Element>(k)), -1) << k;
    W target;
    // Each element gets its own index as value, so a value that lands in the wrong element shows
    // up.
    for (int32_t k = 0; k < W::kElementCount; ++k) target[static_cast<W::Element>(k)].SetValue(k);
    target.Merge(fresh, 1);
    for (int32_t k = 0; k < W::kElementCount; ++k)
        EXPECT_EQ(target.Value(static_cast<W::Element>(k)), k) << k;
    W times;
    // Relies on the interval state times standing next to each other in Element, from the first to
    // the last named here.
    for (int32_t k = W::kIntervalLoggedOnTime; k <= W::kIntervalBusyOtherTime; ++k)
        times[static_cast<W::Element>(k)].SetValue(1000);
    target.Merge(times, 1);
    // The enumerator is also the expected value, since the target still holds each element's
    // index; 1000 would mean the merge had copied it.
    EXPECT_EQ(target.Value(W::kIntervalLoggedOnTime), W::kIntervalLoggedOnTime);
    EXPECT_EQ(target.Value(W::kIntervalBusyOtherTime), W::kIntervalBusyOtherTime);
}

// Elements 1 to 143 are described in the order 1-41, 69-90, 42-68, 91-132, 134, 133, 135-143; the 16
// interval state times are not (no dump, checksum or state transfer).
TEST_F(SkillGroupWZUDataTest, TheMemberDescriptionSkipsTheIntervalStateTimes) {
    W data;
    data.ClearFieldTables();
    data.MakeFieldTable(1);
    std::vector<std::string> names;
    // Filtering on the type code keeps entries of other kinds out of the positions checked below.
    for (const MemberDescription& entry : data.GetClassInfo()->members.entries)
        if (entry.typeCode == FT_EMBEDDED) names.push_back(entry.name);
    data.ClearFieldTables();
    // Stops the test here on a wrong count, because the checks below index into the vector.
    ASSERT_EQ(names.size(), 143u);
    EXPECT_EQ(names[0], "m_AgentsLoggedOn");
    EXPECT_EQ(names[40], "m_SupervisorAssistCallsTimeHalf");
    // Positions count from 0, so the first run of 41 fills 0 to 40 and element 69 comes at 41. The
    // next run has 22 elements, which puts element 42 at 41 + 22 = 63.
    EXPECT_EQ(names[41], "m_AbandonRingCallsHalf");        // element 69
    EXPECT_EQ(names[63], "m_AvgHandledCallsTalkTimeTo5");  // element 42
    EXPECT_EQ(names[132], "m_InterruptedTimeTo5");         // element 134
    EXPECT_EQ(names[133], "m_InterruptedTimeHalf");        // element 133
    EXPECT_EQ(names[142], "m_NetConferencedOutCallsTimeHalf");
    EXPECT_EQ(W().Value(W::kIntervalBusyOtherTime), -1);
}

}  // namespace skill_group_wzu_data_test_local
