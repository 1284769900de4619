// The invocation map as it stands before the CTI clients' services provide it: it files and finds nothing,
// but the process's own requests still get well-formed invoke ids.
#include "events/third_party/tp_invocations.h"

#include <gtest/gtest.h>

namespace tp_invocations_test_local {

TEST(TPInvocationMapDefault, TheProcessOwnIdsCarryTheTopNibbleAndWrapTheirCounter) {
    TPInvocationMap map;
    EXPECT_EQ(static_cast<uint32_t>(map.NextQVOInvokeID()), 0xF0000001u);
    EXPECT_EQ(static_cast<uint32_t>(map.NextQVOInvokeID()), 0xF0000002u);
    for (uint32_t i = 3; i < 0x0FFFFFFFu; ++i) map.NextQVOInvokeID();
    EXPECT_EQ(static_cast<uint32_t>(map.NextQVOInvokeID()), 0xFFFFFFFFu);
    EXPECT_EQ(static_cast<uint32_t>(map.NextQVOInvokeID()), 0xF0000000u) << "the counter wraps to 0";
    EXPECT_EQ(map.FindInvocationByQVOInvokeID(static_cast<int32_t>(0xF0000001u)), nullptr);
}

}  // namespace tp_invocations_test_local
