/*
 * Checks the pending request list from two sides: the exact bytes of its block, and the results of
 * its add, find, update and remove calls. The byte checks turn the block into hex text through Hex
 * and compare it with literals split at the field borders. A failure there means that the record
 * format has changed, which matters because the block is read on the partner side too.
 */
#include "model/peripheral/routing/pending_routes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace pending_routes_test_local {

std::string Hex(const PendingRouteList& list) {
    std::string hex;
    const auto* bytes = static_cast<const uint8_t*>(list.m_Block);
    // Two hex digits and the terminating null that snprintf adds.
    char two[3];
    for (int32_t i = 0; i < list.m_Size; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        hex += two;
    }
    return hex;
}

// The records are what travels to the partner side: their layout is fixed, oldest request first.
TEST(PendingRouteListTest, RecordsKeepTheirLayoutAndOrder) {
    PendingRouteList list;
    EXPECT_EQ(list.m_Block, nullptr);
    // The initializers follow the order of the struct, where the time comes before the mark, while
    // the record stores the mark first. The values make the byte order visible: 901 is 0x385 and
    // appears as 85030000.
    ASSERT_TRUE(list.Add({901, 0x0102, 5000, 0x0000000A0B0C0D0E}));
    // An id with the top bit set and a call id of -1 show that negative int32 values survive the
    // unsigned store and load.
    ASSERT_TRUE(list.Add({static_cast<int32_t>(0xC1000001u), -1, 0, 7}));
    EXPECT_EQ(list.m_Size, 48);
    EXPECT_EQ(Hex(list),
              "85030000"
              "02010000"
              "88130000"
              "00000000"
              "0e0d0c0b0a000000"
              "010000c1"
              "ffffffff"
              "00000000"
              "00000000"
              "0700000000000000");
    const std::vector<PendingRoute> all = list.All();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].crossReferenceID, 901);
    EXPECT_EQ(all[0].requestTimeMs, 0x0000000A0B0C0D0E);
    EXPECT_EQ(all[1].callID, -1);
}

// A request offered to CTI applications carries the mark 1 in the record's fourth word, and keeps it
// across an update.
TEST(PendingRouteListTest, ApplicationMarkTravelsInTheFourthWord) {
    PendingRouteList list;
    ASSERT_TRUE(list.Add({77, 9, 0, 7, true}));
    EXPECT_EQ(Hex(list),
              "4d000000"
              "09000000"
              "00000000"
              "01000000"
              "0700000000000000");
    PendingRoute route = *list.Find(77);
    EXPECT_TRUE(route.offeredToApplication);
    route.routeRegisterReqID = 3;
    ASSERT_TRUE(list.Update(route));
    EXPECT_TRUE(list.Find(77)->offeredToApplication);
    // The mark can also be taken back, since Update replaces the whole request.
    route.offeredToApplication = false;
    ASSERT_TRUE(list.Update(route));
    EXPECT_FALSE(list.Find(77)->offeredToApplication);
}

TEST(PendingRouteListTest, AddFindUpdateRemove) {
    PendingRouteList list;
    ASSERT_TRUE(list.Add({901, 11, 0, 100}));
    ASSERT_TRUE(list.Add({902, 12, 0, 200}));
    ASSERT_TRUE(list.Add({903, 13, 0, 300}));
    // An id already held is refused and leaves the held request as it was.
    EXPECT_FALSE(list.Add({902, 99, 0, 999}));
    EXPECT_EQ(list.Find(902)->callID, 12);
    EXPECT_FALSE(list.Find(904).has_value());

    EXPECT_TRUE(list.Update({902, 12, 5000, 200}));
    EXPECT_EQ(list.Find(902)->routeRegisterReqID, 5000);
    // Update does not add a request whose id is unknown.
    EXPECT_FALSE(list.Update({904, 0, 0, 0}));

    EXPECT_TRUE(list.Remove(902));
    EXPECT_FALSE(list.Remove(902));
    const std::vector<PendingRoute> left = list.All();
    // Removing the middle request must leave its neighbours in their order.
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].crossReferenceID, 901);
    EXPECT_EQ(left[1].crossReferenceID, 903);

    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.m_Block, nullptr);
    EXPECT_TRUE(list.All().empty());
}

}  // namespace pending_routes_test_local
