#include "routing/translation_routes.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "controller/global_information.h"
#include "controller/model_test_support.h"
#include "controller/qvo_ctrl_block.h"
#include "messages/peripheral/csta/csta_image.h"
#include "platform/hex_text.h"
#include "routing/routed_call_answers.h"

namespace translation_routes_test_local {

using platform::HexText;

class TranslationRoutesTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        CreateModel();
    }
};

// Rows: add (an existing id keeps its type), update, remove; unknown ids and actions change nothing. Ids 5
// and 42 share bucket 5; removing one leaves the other.
TEST_F(TranslationRoutesTest, RowsAddUpdateAndRemoveRoutes) {
    ConfigureTranslationRoute(*block, 1, 5, 1);
    ConfigureTranslationRoute(*block, 1, 42, 2);
    ConfigureTranslationRoute(*block, 1, 5, 7);  // already there: type kept
    ASSERT_NE(FindTranslationRoute(*block, 5), nullptr);
    EXPECT_EQ(FindTranslationRoute(*block, 5)->GetType(), 1);
    EXPECT_EQ(FindTranslationRoute(*block, 5)->GetHashIndex(), 5);
    EXPECT_EQ(FindTranslationRoute(*block, 42)->GetHashIndex(), 5);
    EXPECT_EQ(NumTranslationRoutes(*block), 2);
    ConfigureTranslationRoute(*block, 3, 42, 3);
    EXPECT_EQ(FindTranslationRoute(*block, 42)->GetType(), 3);
    ConfigureTranslationRoute(*block, 3, 77, 3);  // unknown: nothing
    ConfigureTranslationRoute(*block, 2, 77, 0);  // unknown: nothing
    ConfigureTranslationRoute(*block, 9, 5, 0);   // unknown action: nothing
    EXPECT_EQ(NumTranslationRoutes(*block), 2);
    ConfigureTranslationRoute(*block, 2, 5, 0);
    EXPECT_EQ(FindTranslationRoute(*block, 5), nullptr);
    ASSERT_NE(FindTranslationRoute(*block, 42), nullptr);
    EXPECT_EQ(NumTranslationRoutes(*block), 1);
    EXPECT_EQ(DumpTranslationRoutes(*block), "SkillTargetID  Type\n        42       3\n");
    // A row for another id changes nothing.
    FindTranslationRoute(*block, 42)->SetConfiguration(43, 9);
    EXPECT_EQ(FindTranslationRoute(*block, 42)->GetType(), 3);
    RemoveAllTranslationRoutes(*block);
    EXPECT_EQ(FindTranslationRoute(*block, 42), nullptr);
    EXPECT_EQ(NumTranslationRoutes(*block), 0);
}

// IC_RELEASE_TRANSLATION_ROUTE_IND: {u16 physical controller 7, u16 code 2, i32 target 6001, key 150001-77}.
TEST(TranslationRouteReleaseTest, RecordMatchesItsGoldenBytes) {
    const auto record =
        BuildReleaseTranslationRoute(7, kReleaseRoutedCallEnded, 6001, RouterCallKey{150001, 77});
    EXPECT_EQ(HexText(record.data(), record.size()),
              "0700"
              "0200"
              "71170000"
              "f1490200"
              "4d000000");
}

// The CSTA route end and route select requests to the QTF, field by field.
TEST(CSTARouteRequestsTest, RouteEndAndRouteSelectMatchTheirGoldenBytes) {
    static CSTAImage image{};
    BuildCSTARouteEndRequest(image, 5000, 3, 901, 1024);
    EXPECT_EQ(HexText(image.bytes, 20),
              "8813"
              "0700"
              "5800"
              "0000"
              "03000000"
              "85030000"
              "00040000");
    const std::array<int32_t, 2> setup{0x11, 0x22};
    BuildCSTARouteSelectRequest(image, 5000, 3, 901, "9000", 2, &setup, 1);
    EXPECT_EQ(HexText(image.bytes, 16),
              "8813070054000000030000008503"
              "0000");
    EXPECT_EQ(HexText(image.bytes + 16, 5), "3930303000");
    EXPECT_EQ(HexText(image.bytes + 80, 13),
              "0200000011000000220000000"
              "1");
    // A route of more than 63 characters is cut to keep its terminator in the 64-byte field.
    BuildCSTARouteSelectRequest(image, 5000, 3, 901, std::string(80, '7').c_str(), 0, nullptr, 0);
    EXPECT_EQ(image.bytes[16 + 62], '7');
    EXPECT_EQ(image.bytes[16 + 63], 0);
    EXPECT_EQ(HexText(image.bytes + 80, 13), std::string(26, '0'));
}

}  // namespace translation_routes_test_local
