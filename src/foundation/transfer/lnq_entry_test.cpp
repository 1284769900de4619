/*
 * Checks how repeated events are held back within a time window, and when they are reported
 * anyway. Each test runs on a fake controller clock that it moves by hand, raises events through
 * the LNQ reporting calls, then compares the number of displayed outputs with the entry that the
 * shared table keeps for the event's key. Table, settings and clock hook are static state, so the
 * fixture sets the clock and settings before each test and clears the table and hook after it.
 * Suppression has to be enabled by the test itself.
 */
#include "foundation/ctrl_trace/lnq_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "foundation/lnq/lnq_test_support.h"
#include "foundation/transfer/state_records_test_support.h"
#include "foundation/transfer/transfer_builder.h"
#include "foundation/transfer/transfer_builder_test_model.h"

namespace lnq_entry_test_local {

// The controller clock counts units of 100 ns; a minute is therefore 600000000 ticks, the factor
// the interval checks below use.
constexpr uint64_t kControllerSecond = 10000000ull;
uint64_t g_now = 0;
uint64_t FakeClock() {
    return g_now;
}

class LnqEntryTest : public lnq_test::LnqTest {
  protected:
    void SetUp() override {
        LnqTest::SetUp();
        // Starts well above zero, because a controller time of 0 is a case of its own, tested
        // separately below.
        g_now = 1000 * kControllerSecond;
        LNQSetControllerClock(&FakeClock);
        LNQ::ResetSettings();
    }
    void TearDown() override {
        LNQ::DeleteTable(1);
        DestroyRegisteredObjects();
        // The hook is static and would otherwise stay installed after this fixture is gone.
        LNQSetControllerClock(nullptr);
        LnqTest::TearDown();
    }
    size_t Reports() const { return outputs.displayed.size(); }
    // The one configuration-table event of the control block (shape I2S1).
    const char* ConfigEvent(int32_t kind = 0, uint32_t code = 0) {
        return LNQ::ReportEventI2S1(0xA108805D, kind, code, 12, 3, "Service");
    }
    // Null unless the table holds exactly one entry, so a non-null result also proves that no
    // second key was made.
    LNQEntry* OnlyEntry() {
        auto all = LNQ::GetTable()->GetAll();
        return all.size() == 1 ? static_cast<LNQEntry*>(all[0]) : nullptr;
    }
};

TEST_F(LnqEntryTest, WithoutSuppressionEveryCallReportsAndTheLastTimeFollows) {
    ConfigEvent();
    g_now += 5 * kControllerSecond;
    ConfigEvent();
    EXPECT_EQ(Reports(), 2u);
    ASSERT_NE(OnlyEntry(), nullptr);
    EXPECT_EQ(OnlyEntry()->m_LastTime, g_now);
    EXPECT_EQ(OnlyEntry()->m_Suppressed, 0);
}

TEST_F(LnqEntryTest, ARepeatWithinTheIntervalIsSuppressedAndReportedAfterIt) {
    LNQ::SetEnabled(1);
    const std::string first = ConfigEvent();
    EXPECT_NE(first.find("Service"), std::string::npos);
    g_now += 30 * kControllerSecond;
    // A suppressed call still returns the text of the event, although nothing new is displayed.
    EXPECT_EQ(ConfigEvent(), first);
    EXPECT_EQ(Reports(), 1u);
    EXPECT_EQ(OnlyEntry()->m_Suppressed, 1);
    // The end of the window is exclusive: at 30 s the repeat is held back, at exactly 60 s it is
    // reported.
    g_now += 30 * kControllerSecond;  // 60 s after the first report
    ConfigEvent();
    EXPECT_EQ(Reports(), 2u);
}

// Before the first clock tick the controller time is 0: an event never reported is still reported (and
// returns its text) rather than being held back as a repeat of itself.
TEST_F(LnqEntryTest, AnEventNeverReportedIsReportedBeforeTheControllerClockRuns) {
    LNQ::SetEnabled(1);
    g_now = 0;
    const std::string first = ConfigEvent();
    EXPECT_EQ(Reports(), 1u);
    EXPECT_NE(first.find("Service"), std::string::npos);
    g_now = 1000 * kControllerSecond;
    ConfigEvent();
    EXPECT_EQ(Reports(), 2u);
    // The window now counts from the report at 1000 s, so this repeat, 30 s later, is held back.
    g_now += 30 * kControllerSecond;
    ConfigEvent();
    EXPECT_EQ(Reports(), 2u);
    EXPECT_EQ(OnlyEntry()->m_Suppressed, 1);
}

TEST_F(LnqEntryTest, KeysIgnoreErrorAndUserDataButNotTheShape) {
    LNQ::SetEnabled(1);
    ConfigEvent(1, 5);
    ConfigEvent(2, 7);
    EXPECT_EQ(LNQ::GetTable()->GetCount(), 1);
    const uint8_t a[] = {1}, b[] = {2};
    LNQ::ReportEventDataI2S1(0xA108805D, 0, 0, 1, a, 12, 3, "Service");
    LNQ::ReportEventDataI2S1(0xA108805D, 0, 0, 1, b, 12, 3, "Service");
    EXPECT_EQ(LNQ::GetTable()->GetCount(), 2);
    LNQ::ReportEventI2(0xA108805D, 0, 0, 12, 3);  // same id and leading integers, other shape
    EXPECT_EQ(LNQ::GetTable()->GetCount(), 3);
    EXPECT_EQ(Reports(), 3u);
    int masks = 0;
    // Combining the masks with OR makes the check independent of the order in which GetAll returns
    // the entries.
    for (StdObjectBase* e : LNQ::GetTable()->GetAll()) masks |= static_cast<LNQEntry*>(e)->m_ArgsUsed;
    EXPECT_EQ(masks, 0x310 | 0x710 | 0x300);
}

TEST_F(LnqEntryTest, AZeroMinuteWindowReportsEveryCall) {
    LNQ::SetEnabled(1);
    // With a window of zero, even a second call on the same clock tick counts as outside it.
    LNQ::SetInterval(0);
    ConfigEvent();
    ConfigEvent();
    EXPECT_EQ(Reports(), 2u);
    LNQ::SetInterval(2);
    EXPECT_EQ(LNQEntry::m_Interval, 2 * 600000000ull);
}

TEST_F(LnqEntryTest, ForcePrintAndFlushTimeReportEvenInsideTheWindow) {
    LNQ::SetEnabled(1);
    ConfigEvent();
    LNQEntry::SetForcePrint();
    ConfigEvent();
    LNQEntry::ClearForcePrint();
    EXPECT_EQ(Reports(), 2u);
    g_now += kControllerSecond;
    // The flush time is now later than the entry's last report, which is enough to report the next
    // event only 2 s after that report.
    LNQ::SetLastFlushTime();
    g_now += kControllerSecond;
    ConfigEvent();
    EXPECT_EQ(Reports(), 3u);
    outputs.displayed.clear();
    // Set and clear work as a counter: the pair above brought it back to 0, so this unmatched
    // clear takes it to -1 and displays the message.
    LNQEntry::ClearForcePrint();
    EXPECT_NE(LnqPlainEventText(outputs.displayed.back().data()).find("Invalid ForcePrintCount -1!"),
              std::string::npos);
}

TEST_F(LnqEntryTest, TheReceivingSideSuppressesTheSameRepeats) {
    LNQ::SetEnabled(1);
    LNQ::SetInterval(2);
    const std::string text = ConfigEvent();
    g_now += 10 * kControllerSecond;
    ConfigEvent();
    transfer_test::StateRecords records;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records), 1);
    // Wipes the table and settings that the records were built from, so whatever the checks below
    // find must have come from the received records.
    LNQ::DeleteTable(1);
    LNQ::ResetSettings();

    ASSERT_EQ(transfer_test::ReceiveStateRecords(records), 1);
    EXPECT_EQ(LNQEntry::m_Enabled, 1);
    EXPECT_EQ(LNQEntry::m_Interval, 2 * 600000000ull);
    ASSERT_NE(OnlyEntry(), nullptr);
    EXPECT_EQ(OnlyEntry()->m_Suppressed, 1);

    outputs.displayed.clear();
    g_now += 60 * kControllerSecond;  // inside the two-minute window of the first report
    EXPECT_EQ(ConfigEvent(), text);
    EXPECT_EQ(Reports(), 0u);
    EXPECT_EQ(OnlyEntry()->m_Suppressed, 2);
    // Now 10 + 60 + 60 = 130 s after the first report, past the 120 s window that was carried over
    // in the records.
    g_now += 60 * kControllerSecond;
    ConfigEvent();
    EXPECT_EQ(Reports(), 1u);
}

TEST_F(LnqEntryTest, AFullTableDropsOnlyEntriesWhoseWindowRanOut) {
    LNQ::SetEnabled(1);
    LnqSetDisplaySwitch(0);
    LNQSetDisplayToScreen(0);
    for (int32_t i = 0; i < LNQ::kMaxEntries; ++i) LNQ::ReportEventI1(0xA1088029, 0, 0, i);
    ASSERT_EQ(LNQ::GetTable()->GetCount(), LNQ::kMaxEntries);
    // All entries are only 30 s old, so none can be dropped to make room for the new key -1.
    g_now += 30 * kControllerSecond;
    EXPECT_STREQ(LNQ::ReportEventI1(0xA1088029, 0, 0, -1), "Unknown");  // reported, not remembered
    EXPECT_EQ(LNQ::GetTable()->GetCount(), LNQ::kMaxEntries);
    LNQ::ReportEventI1(0xA1088029, 0, 0, 5);  // an old key inside its window stays suppressed
    EXPECT_EQ(static_cast<LNQEntry*>(LNQ::GetTable()->FindKey([] {
                  LNQEventKey key;
                  key.id = 0xA1088029;
                  key.argsUsed = kLnqArgInt1;
                  key.d[0] = 5;
                  return key;
              }()))
                  ->m_Suppressed,
              1);
    // At 61 s every window has run out, including that of key 5, since its suppressed repeat at 30
    // s did not restart it. The full table is emptied and only the new key remains.
    g_now += 31 * kControllerSecond;
    LNQ::ReportEventI1(0xA1088029, 0, 0, -2);
    EXPECT_EQ(LNQ::GetTable()->GetCount(), 1);
}

TEST_F(LnqEntryTest, TheTableRefusesObjectsThatAreNotEntries) {
    LNQEntryHashTable table;
    TransferTestNode node;
    EXPECT_FALSE(table.FindCompare(&node));
    EXPECT_EQ(table.HashValue(&node), 0);
    EXPECT_NE(LnqPlainEventText(outputs.displayed.back().data())
                  .find("LNQEntryHashTable::HashValue - Invalid object inheritance!"),
              std::string::npos);
}

// A thread beside the model (a file replay, a history writer) neither reads nor makes entries: each of its
// events is reported, and the model's entry and its window stay as they were.
TEST_F(LnqEntryTest, AThreadBesideTheModelReportsEveryEventWithoutAnEntry) {
    LNQ::SetEnabled(1);
    ConfigEvent();
    std::string besideText;
    std::thread beside([&] {
        // Marks only the calling thread, so it must run inside the new thread; the model's thread
        // goes on suppressing, as the last event shows.
        LNQ::SetOffModelThread();
        ConfigEvent();
        besideText = ConfigEvent();
    });
    // Joining first makes it safe to read besideText and the outputs the other thread wrote.
    beside.join();
    EXPECT_EQ(besideText, "Unknown");
    // One report from the model's thread and two from the other, whose second event was not
    // treated as a repeat.
    EXPECT_EQ(Reports(), 3u);
    ASSERT_NE(OnlyEntry(), nullptr);
    EXPECT_EQ(OnlyEntry()->m_Suppressed, 0);
    ConfigEvent();
    EXPECT_EQ(Reports(), 3u);
    EXPECT_EQ(OnlyEntry()->m_Suppressed, 1);
}

}  // namespace lnq_entry_test_local
