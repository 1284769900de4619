/*
 * Exercises GlobalInformation's flag groups, text helpers, clock and capture trace against literal
 * expected values. The fixture resets a few settings and creates the global object and control
 * block before each test, then destroys them in reverse order, so tests reach everything through
 * `info`.
 */
#include "controller/global_information.h"

#include <gtest/gtest.h>

#include <string>

#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq_test_support.h"
#include "foundation/object/object_list.h"

namespace global_information_test_local {

class GlobalInformationTest : public lnq_test::LnqTest {
  protected:
    void SetUp() override {
        LnqTest::SetUp();
        info = GetGlobalInformation();
        // These settings live in an object the fixture does not create, so a value left by one
        // test could otherwise reach the next.
        info->SetQTFHeartBeat(-1);
        info->SetProfileTimeout(0);
        info->SetZEPT(0);
        info->SetCaptureEnabledText("");
        info->SetOutputCaptureEnabledText("");
        info->CreateGlobalObject();
        info->CreateQVOCtrlBlock();
    }
    void TearDown() override {
        info->DestroyQVOCtrlBlock();
        info->DestroyGlobalObject();
        LnqTest::TearDown();
    }
    GlobalInformation* info = nullptr;
};

TEST_F(GlobalInformationTest, ClearingTheFlagGroupsReturnsTheDebugWords) {
    GlobalObject* object = info->GetGlobalObject();
    object->SetTraceQTFMsg(1);
    object->SetDisplayRouteMsg(1);
    object->SetTraceCTIMsg(1);
    object->SetTracePeriphVars(1);
    // With this flag on, GetDisplayRouteMsg answers 1 whatever its own flag holds, so its getter
    // could not show the clearing below.
    object->SetTraceDefault(1);
    info->GetQVOCB()->SetDebugControlFlag(static_cast<int32_t>(0xFFFF0000u), 2);
    EXPECT_EQ(info->ClearFirstFlagGroup(), 0);
    EXPECT_EQ(object->GetTraceQTFMsg(), 0);
    EXPECT_EQ(object->GetTraceCTIMsg(), 1);  // second group
    EXPECT_EQ(static_cast<uint32_t>(info->ClearSecondFlagGroup()), 0x12000000u);
    EXPECT_EQ(object->GetTraceCTIMsg(), 0);
    EXPECT_EQ(object->GetTracePeriphVars(), 0);
    EXPECT_EQ(object->GetTraceDefault(), 1);  // in neither group
}

TEST_F(GlobalInformationTest, DumpHelpers) {
    char text[8];
    // The minimum is written as a subtraction because 2147483648 does not fit an int. Seven
    // characters and the terminator fill the 8 bytes.
    GlobalInformation::NumberToText(-2147483647 - 1, text, sizeof(text));
    EXPECT_STREQ(text, "-214748");  // cut to the buffer
    ObjectList buckets[3];
    buckets[0].count = 2;
    // Bucket 1 stays empty: 2 + 0 + 5 gives the total of 7 over 3 buckets, and 5 is the largest
    // count.
    buckets[2].count = 5;
    std::string summary;
    GlobalInformation::AppendTableSummary(&summary, "Peripheral targets", buckets, 3);
    EXPECT_EQ(summary, "Peripheral targets                7       3      2      5\n");
    char name[GlobalInformation::kComputerNameSize];
    info->SetComputerName("A-VERY-LONG-COMPUTER-NAME");
    info->CopyComputerName(name, sizeof(name));
    EXPECT_STREQ(name, "A-VERY-LONG-COM");
}

// The current time as text: month/day and the time of day, without an age.
TEST_F(GlobalInformationTest, TheCurrentTimeAsText) {
    info->SetCurrentTime(133000000000000000ull, 0);  // 2022-06-18 04:26:40 UTC
    EXPECT_EQ(CurrentTimeAsText(*info), "06/18 04:26:40");
}

TEST_F(GlobalInformationTest, DosDateTimesShiftByTheZoneDelta) {
    info->SetCurrentTime(133000000000000000ull, 60);  // local time one hour behind
    platform::CalendarTime local;
    // 23:30 on 31 December plus 60 minutes is 00:30 on 1 January, so the shift must carry into the
    // next year.
    local.year = 2024;
    local.month = 12;
    local.day = 31;
    local.hour = 23;
    local.minute = 30;
    platform::CalendarTime shifted =
        platform::UnpackDosDateTime(info->ShiftDosDateTimeByZoneDelta(platform::PackDosDateTime(local)));
    EXPECT_EQ(shifted.year, 2025);
    EXPECT_EQ(shifted.day, 1);
    EXPECT_EQ(shifted.hour, 0);
    EXPECT_EQ(shifted.minute, 30);
    // All bits set would mean month 15 in the DOS layout, which is no date; it comes back
    // unchanged.
    EXPECT_EQ(info->ShiftDosDateTimeByZoneDelta(0xFFFFFFFFu), 0xFFFFFFFFu);
}

TEST_F(GlobalInformationTest, CaptureStateIsTracedByItsSettings) {
    QVOCtrlBlock* block = info->GetQVOCB();
    block->LogCaptureState();
    // Must stop the test on failure: with fewer than two entries, size() - 2 below would wrap
    // around.
    ASSERT_GE(outputs.displayed.size(), 2u);
    EXPECT_EQ(LnqPlainEventText(outputs.displayed[outputs.displayed.size() - 2].data()),
              "Capture was enabled at startup");
    info->SetCaptureEnabledText("06/01/2024 10:00:00");
    block->SetCaptureEnabledAfterQVOStartup(1);
    block->LogCaptureState();
    EXPECT_EQ(LnqPlainEventText(outputs.displayed.back().data()),
              "Capture was enabled at 06/01/2024 10:00:00 but waiting for QVO restart to take effect");
}

}  // namespace global_information_test_local
