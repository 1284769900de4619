/*
 * Passes whenever the test binary compiles, links and starts, because its one assertion is
 * constant.
 */
#include <gtest/gtest.h>
TEST(Skeleton, Builds) { EXPECT_TRUE(true); }
