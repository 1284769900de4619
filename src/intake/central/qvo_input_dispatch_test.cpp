/*
 * Checks the dispatch tables through their public lookups. The expected handlers, types and most
 * event codes are written out here as plain values instead of being taken from the tables, so a
 * changed row makes a test fail until the expectation is changed too.
 */
#include "intake/central/qvo_input_dispatch.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace qvo_input_dispatch_test_local {

using qvo_input::Classify;

// For each core class: the types answered; every other type of 0..255 is refused with the class's event.
TEST(QVOInputDispatch, CoreClassTypeTables) {
    struct Case {
        uint8_t messageClass;
        const char* handler;
        std::set<int> handled;
        uint32_t refusedEvent;
    };
    const std::vector<Case> cases = {
        {0, "ProcessXRBMsgs", {0, 1, 2, 10, 13}, 0xE1080007},
        {3, "ProcessVKTMsgs", {130, 132}, 0xE1080005},
        {6, "ProcessQVOMsgs", {1, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 18, 19}, 0xE1080024},
        {129,
         "ProcessICMsgs",
         {2, 7, 8, 9, 10, 12, 14, 16, 17, 19, 22, 24, 26, 28, 29, 31, 33, 34, 36, 38, 42, 45},
         qvo_input::kICTypeRefusedByTrace},
        {78, "ProcessQEXMsgs", {0}, 0xE1080024},
    };
    for (const Case& c : cases) {
        // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not
        // end.
        for (int type = 0; type < 256; ++type) {
            const qvo_input::Verdict v = Classify(c.messageClass, static_cast<uint8_t>(type));
            // Checked for refused types too, since Classify names the handler of a known class
            // either way.
            ASSERT_STREQ(v.handler, c.handler) << int(c.messageClass);
            const bool expected = c.handled.count(type) != 0;
            EXPECT_EQ(v.handled, expected) << "class " << int(c.messageClass) << " type " << type;
            if (!expected) {
                EXPECT_EQ(v.event, c.refusedEvent) << "class " << int(c.messageClass) << " type " << type;
            }
        }
    }
}

TEST(QVOInputDispatch, EveryClassHasItsPlaceInRegistrationOrder) {
    std::vector<int> order;
    for (const qvo_input::ClassEntry& c : qvo_input::ClassTable()) order.push_back(c.messageClass);
    // Registration order is not numeric order: 133 stands before 129, and 78 comes last.
    EXPECT_EQ(order, (std::vector<int>{0, 3, 6, 10, 133, 129, 130, 17, 136, 78}));
    // Seams of later subsystems take every type; a class without a handler goes to the default handler.
    EXPECT_TRUE(Classify(130, 99).handled);
    EXPECT_STREQ(Classify(17, 0).handler, "ProcessCTIMsgs");
    // Class 200 has no row, so the handler is null and the event is the one for a missing handler.
    const qvo_input::Verdict none = Classify(200, 1);
    EXPECT_EQ(none.handler, nullptr);
    EXPECT_EQ(none.event, 0xE1080025u);
}

TEST(QVOInputDispatch, TypeNames) {
    EXPECT_EQ(qvo_input::TypeName(0, 2), "XRB_MSG_CLOCK_TICK");
    EXPECT_EQ(qvo_input::TypeName(6, 19), "msgTVXMaintenanceModeInit");
    EXPECT_EQ(qvo_input::TypeName(129, 24), "GET_ROUTER_MIDNIGHT_RESP");
    // Type 20 lies in a gap of the class's list, between 19 and 22, so it gets the fallback text.
    EXPECT_EQ(qvo_input::TypeName(129, 20), "<Unknown Message 20>");
    EXPECT_EQ(qvo_input::TypeName(3, 7), "<Unknown Message 7>");
}

}  // namespace qvo_input_dispatch_test_local
