/*
 * Checks which figures Fill puts into the payload and the exact JSON that results, at a fixed time
 * so that the expected start times are constants. Element prepares a value and may mark it as
 * sent, Fill runs on two such elements, and Json renders the event for comparison.
 */
#include "flavour/tdm/small_forms/skill_group_data_pub.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "controller/variables/variable.h"
#include "zelvo/payload/json_payload.h"

namespace skill_group_data_pub_test_local {

constexpr int64_t kNowMs = 1700000000000;

std::string Json(const QEX::PayloadInterface& payload) {
    QEX::RapidJsonPayloadWriter writer;
    writer.WritePayload(payload);
    return std::string(writer.GetText());
}

// A WZU element holding `value`, and, when `sent`, last sent with that value.
void Element(LongVariable& element, int32_t value, bool sent) {
    element.SetValue(value);
    element.SetValid();
    // The compare value is taken after SetValue and so equals `value`. Without this step it stays
    // as in a new element, which the unsent cases rely on being different from their values.
    if (sent) element.UpdateCompareValue();
}

TEST(SkillGroupDataPubTest, TheForcedPayloadIsTheGoldenJson) {
    LongVariable queued, longest;
    Element(queued, 3, true);
    Element(longest, 42, true);
    QEX::SkillGroupDataPub event;
    // Both elements count as sent, so only `force` brings them into the payload. The longest call
    // started at 1700000000000 - 42 * 1000 = 1699999958000.
    ASSERT_TRUE(event.Fill(5001, 5001, queued, longest, true, kNowMs));
    EXPECT_EQ(Json(event),
              "{\"dateTime\":1700000000000,\"skillGroupSkillTargetID\":5001,\"localTasksQueueNow\":3,"
              "\"localLongestTaskQ\":1699999958000}");
    EXPECT_EQ(event.GetFieldList().GetName(), "SkillGroupData");
}

struct Case {
    const char* name;
    int32_t id, base;
    int32_t queued;
    bool queuedSent;
    int32_t longest;
    bool longestSent;
    bool force;
    bool published;
    const char* json;  // when published
};

TEST(SkillGroupDataPubTest, WhatARealTimeSendOrASnapshotPublishes) {
    const Case cases[] = {
        {"no queued call, forced", 7, -1, 0, true, 0, true, true, true,
         "{\"dateTime\":1700000000000,\"skillGroupSkillTargetID\":7,\"localTasksQueueNow\":0,"
         "\"localLongestTaskQ\":0}"},
        {"nothing changed since the last send", 7, 7, 2, true, 10, true, false, false, nullptr},
        {"only the queue changed", 7, 7, 4, false, 10, true, false, true,
         "{\"dateTime\":1700000000000,\"skillGroupSkillTargetID\":7,\"localTasksQueueNow\":4}"},
        {"only the longest call changed", 7, 7, 2, true, 10, false, false, true,
         "{\"dateTime\":1700000000000,\"skillGroupSkillTargetID\":7,\"localLongestTaskQ\":1699999990000}"},
        {"a priority sub-group, even forced", 23, 17, 5, false, 9, false, true, false, nullptr},
        {"skill target id -1 is written as 0", -1, -1, 1, false, 0, true, false, true,
         "{\"dateTime\":1700000000000,\"skillGroupSkillTargetID\":0,\"localTasksQueueNow\":1}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New elements and a new event for each case keep a figure set by one case from showing up
        // in the JSON of the next.
        LongVariable queued, longest;
        Element(queued, c.queued, c.queuedSent);
        Element(longest, c.longest, c.longestSent);
        QEX::SkillGroupDataPub event;
        EXPECT_EQ(event.Fill(c.id, c.base, queued, longest, c.force, kNowMs), c.published);
        // `json` is null in the cases that publish nothing, so it is read only here.
        if (c.published) {
            EXPECT_EQ(Json(event), c.json);
        }
    }
}

TEST(SkillGroupDataPubTest, ANegativeQueueIsWrittenAsZero) {
    QEX::SkillGroupDataPub event;
    // Calls the setter directly because the lower bound of 0 is kept there, not in Fill.
    event.SetLocalTasksQueueNow(-4);
    EXPECT_EQ(event.GetLocalTasksQueueNow().Get(), 0);
}

}  // namespace skill_group_data_pub_test_local
