/*
 * Tests the router's time change from record bytes to its effects on peripherals, timers and
 * messages. The fixture installs a recording reporting object and a sender that stores messages,
 * so a test sets clock, zone and peripherals, runs the change and compares what was recorded. A
 * table covers the main decisions, and separate tests cover the record layout, the state dump, the
 * data-ready message, the XRB-time period and the report of an early interval. The peripherals
 * hold plain pointers to QTF blocks owned by the fixture, so the order of the teardown matters.
 */
#include "kqwide/router_time/router_time_change.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controller/global_object.h"
#include "controller/model_test_support.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_timer.h"
#include "controller/time/time_helpers.h"
#include "foundation/lnq/lnq_state.h"
#include "kqwide/router_time/interval_reporting.h"
#include "kqwide/router_time/router_time_test_support.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/machine/temp_dir.h"

namespace router_time_change_test_local {

using router_time_test::Dos;
using router_time_test::Utc;

// Rows fill these fields by position, so {1, 30, 20} is id 1 with 30-minute intervals in bucket
// 20. A new field belongs at the end, or existing rows change their meaning.
struct PeripheralCase {
    int32_t id;
    int32_t intervalLength = 30;
    int32_t bucket = -1;
    bool usesACDTime = false;
    int32_t enableACDTimeInterval = 0;
    int32_t clientType = 5;
    bool hasQTF = true;
};

// The peripheral reporting as a record of what the router time change asked of it.
struct RecordingReporting : IntervalReporting {
    // What the getters answer, by peripheral id; AddPeripherals fills it before the change runs.
    std::map<int32_t, PeripheralCase> peripherals;
    std::vector<int32_t> intervalChanges;
    std::vector<std::pair<int32_t, uint32_t>> flushes;  // peripheral, flush-complete date-time
    std::vector<int32_t> timeChanges;
    int32_t GetCurHistIntervalTime(PeripheralBase& p) override {
        return peripherals[p.GetPeripheralID()].intervalLength;
    }
    int32_t GetCurrentIntervalBucket(PeripheralBase& p) override {
        return peripherals[p.GetPeripheralID()].bucket;
    }
    bool UsesACDTime(PeripheralBase& p) override { return peripherals[p.GetPeripheralID()].usesACDTime; }
    // Notes the call but leaves the bucket as it was. The later flush pass therefore still sees
    // the old interval, which is what the expected flushes in the table rely on.
    void IntervalChange(PeripheralBase& p, uint32_t, int32_t) override {
        intervalChanges.push_back(p.GetPeripheralID());
    }
    void FlushTerminationCallDetail(PeripheralBase& p) override {
        // The 0 holds the place until the flush-complete indication fills in its date-time; a
        // flush without an indication would keep the 0 and fail the comparison.
        flushes.push_back({p.GetPeripheralID(), 0});
    }
    void SendFlushTCDCompleteInd(PeripheralBase& p, uint32_t at) override {
        // back() needs an entry, so an indication without an earlier flush stops here. The id
        // check then catches one sent for a different peripheral.
        ASSERT_FALSE(flushes.empty());
        EXPECT_EQ(flushes.back().first, p.GetPeripheralID())
            << "the indication follows the peripheral's flush";
        flushes.back().second = at;
    }
    void ProcessRouterTimeChangeInd(PeripheralBase& p, const RouterTimeChangeInd&) override {
        timeChanges.push_back(p.GetPeripheralID());
    }
};

constexpr int32_t kPhysicalID = 7;

class RouterTimeChangeTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        CreateModel();
        block->SetPhysicalControllerID(kPhysicalID);
        SetIntervalReporting(&reporting);
        // Copies the header bytes, because the pointer leads to an array local to the sending
        // function. The sender captures this and so must be removed in TearDown.
        SetRouterTimeICSender([this](uint8_t type, uint8_t sub, const uint8_t* header, uint32_t length) {
            sent.push_back({type, sub, std::vector<uint8_t>(header, header + length)});
        });
    }
    void TearDown() override {
        SetIntervalReporting(nullptr);
        SetRouterTimeICSender(nullptr);
        // The peripherals let go of their QTF blocks while the block can still list them. The base
        // teardown follows, and the QTF blocks themselves are freed last.
        for (int32_t i = 0; i < block->GetNumPeripherals(); ++i)
            block->GetPeripheral(i)->SetQTFCtrlBlock(nullptr);
        ModelTest::TearDown();
        qtfs.clear();
    }
    void AddPeripherals(const std::vector<PeripheralCase>& list) {
        for (const PeripheralCase& c : list) {
            // Registered before the peripheral is created, so the reporting knows it from the
            // start. A row without a QTF block is still added to the controller, which lets a test
            // show what such a peripheral is left out of.
            reporting.peripherals[c.id] = c;
            PeripheralBase* peripheral =
                block->AddPeripheral(c.id, ("p" + std::to_string(c.id)).c_str(), c.clientType);
            ASSERT_NE(peripheral, nullptr);
            if (!c.hasQTF) continue;
            // The vector holds owning pointers, so its growth does not move the QTF blocks, and
            // the plain pointers given to the peripherals stay valid.
            qtfs.push_back(std::make_unique<QTFCtrlBlock>(c.id, static_cast<uint8_t>(c.id), "qtf"));
            qtfs.back()->SetEnableACDTimeInterval(c.enableACDTimeInterval);
            peripheral->SetQTFCtrlBlock(qtfs.back().get());
        }
    }

    struct Sent {
        uint8_t type, subHeaderType;
        std::vector<uint8_t> header;
    };
    RecordingReporting reporting;
    std::vector<std::unique_ptr<QTFCtrlBlock>> qtfs;
    std::vector<Sent> sent;
};

// One row per case: the controller's clock (UTC) and zone delta, the router's indication, the peripherals,
// and what the change did: the acknowledgement (its flush flag; none for -1), the interval changes, the
// flushes with their indication's date-time, and the KQ-wide half hour afterwards.
TEST_F(RouterTimeChangeTest, AcknowledgementFlushIndicationsAndHalfHourChange) {
    struct Case {
        const char* name;
        uint64_t clock;
        int32_t zoneDelta;  // minutes, UTC - local
        RouterTimeChangeInd message;
        int32_t kqClientType;
        // The half hour before the change. When it equals the new index the KQ-wide change is
        // skipped, and hhDateTimeAfter stays unknown.
        int32_t initialHH;
        std::vector<PeripheralCase> peripherals;
        int ackFlag;  // -1: no acknowledgement
        std::vector<int32_t> intervalChanges;
        std::vector<std::pair<int32_t, uint32_t>> flushes;
        int32_t hhAfter;
        uint32_t hhDateTimeAfter;
    };
    // The router's time and the controller's clock differ by ten seconds in the same minute, so
    // both give the same intervals.
    const uint32_t r0944 = Dos(2026, 3, 10, 9, 44, 10);
    const uint32_t r0930 = Dos(2026, 3, 10, 9, 30);
    const uint64_t clock = Utc(2026, 3, 10, 9, 44, 20);
    // With 09:44 UTC and delta -30, local time is 10:14 and the index 10 * 2 + 14 / 30 = 20, so
    // bucket 20 is current and 19 is behind. The 15-minute row has delta -36 and 09:50 UTC, local
    // 10:26: index 10 * 4 + 26 / 15 = 41, flushed with 09:45 UTC. In the three-peripheral row, 3
    // changes because 2 did, but its bucket is current and it is not flushed.
    const std::vector<Case> cases = {
        {"09:44 UTC gives R 09:30 and local 10:14 H 20; current interval: flag 0, no flush",
         clock,
         -30,
         {r0944, 5, kPhysicalID, 0},
         0,
         -1,
         {{1, 30, 20}},
         0,
         {},
         {},
         20,
         r0930},
        {"the interval change runs from the first peripheral that needs one on",
         clock,
         -30,
         {r0944, 5, kPhysicalID, 0},
         0,
         -1,
         {{1, 30, 20}, {2, 30, 19}, {3, 30, 20}},
         1,
         {2, 3},
         {{2, r0930}},
         20,
         r0930},
        {"a 15-minute peripheral: index hour x 4 + minute / 15, flushed with the router's quarter hour",
         clock,
         -36,
         {Dos(2026, 3, 10, 9, 50), 5, kPhysicalID, 0},
         0,
         -1,
         {{1, 15, 41}, {2, 15, 40}},
         1,
         {2},
         {{2, Dos(2026, 3, 10, 9, 45)}},
         20,
         r0930},
        {"the TCD flag changes and flushes a current peripheral with no interval date-time",
         clock,
         -30,
         {r0944, 5, kPhysicalID, 1},
         0,
         -1,
         {{1, 30, 20}},
         1,
         {1},
         {{1, kNoDosDateTime}},
         20,
         r0930},
        {"no acknowledgement asked (-1): no acknowledgement and no flush",
         clock,
         -30,
         {r0944, -1, kPhysicalID, 1},
         0,
         -1,
         {{1, 30, 19}},
         -1,
         {1},
         {},
         20,
         r0930},
        {"ACD-timed peripherals keep their own intervals",
         clock,
         -30,
         {r0944, 5, kPhysicalID, 1},
         0,
         -1,
         {{1, 30, 19, true}, {2, 30, 19, false, 1}},
         0,
         {},
         {},
         20,
         r0930},
        {"the IVR peripheral of a WLK KQ changes its interval but keeps its call details",
         clock,
         -30,
         {r0944, 5, kPhysicalID, 0},
         51,
         -1,
         {{1, 30, 19, false, 0, 13}, {2, 30, 19}},
         1,
         {1, 2},
         {{2, r0930}},
         20,
         r0930},
        {"a peripheral without a QTF block takes no part",
         clock,
         -30,
         {r0944, 5, kPhysicalID, 1},
         0,
         -1,
         {{1, 30, 19, false, 0, 5, false}},
         0,
         {},
         {},
         20,
         r0930},
        {"the half hour already current: no KQ-wide change",
         clock,
         -30,
         {r0944, 5, kPhysicalID, 0},
         0,
         20,
         {{1, 30, 20}},
         0,
         {},
         {},
         20,
         kNoDosDateTime},
        {"a router time that is no date falls back to the controller's local time (10:14:20)",
         clock,
         -30,
         {Dos(2026, 0, 0, 9, 44), 5, kPhysicalID, 0},
         0,
         -1,
         {{1, 30, 20}},
         0,
         {},
         {},
         20,
         Dos(2026, 0, 0, 9, 30)},
        {"a router midnight: 00:05 UTC is local 23:35 of the day before, H 47",
         Utc(2026, 3, 11, 0, 5),
         30,
         {Dos(2026, 3, 11, 0, 5), 5, kPhysicalID, 0},
         0,
         46,
         {{1, 30, 46}},
         1,
         {1},
         {{1, Dos(2026, 3, 11, 0, 0)}},
         47,
         Dos(2026, 3, 11, 0, 0)},
        {"the day's last interval of a 15-minute peripheral: 23:59 local is index 95",
         Utc(2026, 3, 10, 23, 59),
         0,
         {Dos(2026, 3, 10, 23, 59), 5, kPhysicalID, 0},
         0,
         47,
         {{1, 15, 94}},
         1,
         {1},
         {{1, Dos(2026, 3, 10, 23, 45)}},
         47,
         kNoDosDateTime},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh model. The framework has already run SetUp once, so the loop
        // starts by tearing that one down.
        TearDown();
        SetUp();
        info->SetCurrentTime(c.clock, c.zoneDelta);
        info->GetGlobalObject()->SetClientType(c.kqClientType);
        // Set before the call, because the change compares it with the new index.
        block->SetCurHHBucket(c.initialHH);
        AddPeripherals(c.peripherals);
        const RouterTimeChangeResult result = ProcessRouterTimeChangeInd(*block, &c.message);
        ASSERT_TRUE(result.processed);
        // With an acknowledgement value of -1 nothing at all may be sent.
        if (c.ackFlag < 0) {
            EXPECT_TRUE(sent.empty());
        } else {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].type, 37);
            EXPECT_EQ(sent[0].subHeaderType, 2);
            // The table's values fit in one byte, so the other three bytes of the little-endian
            // value are 0.
            const uint8_t value = static_cast<uint8_t>(c.message.ackValue);
            EXPECT_EQ(sent[0].header, (std::vector<uint8_t>{value, 0, 0, 0, kPhysicalID, 0,
                                                            static_cast<uint8_t>(c.ackFlag), 0}));
        }
        EXPECT_EQ(reporting.intervalChanges, c.intervalChanges);
        // Compares ids, order and date-times at once; a flush for the TCD flag alone has no
        // date-time.
        EXPECT_EQ(reporting.flushes, c.flushes);
        // Peripherals on ACD time or without a QTF block are counted as well, unlike in the
        // interval changes.
        EXPECT_EQ(reporting.timeChanges.size(), c.peripherals.size()) << "every peripheral hears the change";
        EXPECT_EQ(block->GetCurHHBucket(), c.hhAfter);
        EXPECT_EQ(static_cast<uint32_t>(block->GetHHDateTime()), c.hhDateTimeAfter);
        EXPECT_EQ(result.hhIndex, c.hhAfter);
        // The KQ-wide timers run again, to the next half hour and quarter hour.
        EXPECT_EQ(block->GetTimer(kTimerKQHalfHour)->IsPending(), 1);
        // TearDown clears neither record, so both are emptied here for the next row. Assigning to
        // the member keeps its address, which the next SetUp installs again.
        reporting = RecordingReporting{};
        sent.clear();
    }
}

TEST_F(RouterTimeChangeTest, AMissingMessageIsTracedAndChangesNothing) {
    // With no trace bits set, the checks are about state: the half hour is still the -1 of a new
    // model, and nothing was sent.
    LnqSetTraceMask(0);
    EXPECT_FALSE(ProcessRouterTimeChangeInd(*block, nullptr).processed);
    EXPECT_EQ(block->GetCurHHBucket(), -1);
    EXPECT_TRUE(sent.empty());
}

// The record's layout: an 11-byte record is read whole, a 10-byte one without its TCD flag, a shorter one
// not at all.
TEST_F(RouterTimeChangeTest, TheRecordIsReadFieldByField) {
    // Multi-byte fields have their low byte first: 20 00 8C 5A reads as 0x5A8C0020, and FE FF FF
    // FF as -2.
    const uint8_t bytes[11] = {0x20, 0x00, 0x8C, 0x5A, 0xFE, 0xFF, 0xFF, 0xFF, 7, 0, 1};
    RouterTimeChangeInd m;
    ASSERT_TRUE(ReadRouterTimeChangeInd(bytes, bytes + 11, &m));
    EXPECT_EQ(m.routerTime, 0x5A8C0020u);
    EXPECT_EQ(m.ackValue, -2);
    EXPECT_EQ(m.controllerID, 7);
    EXPECT_EQ(m.tcdFlag, 1);
    // m still holds a flag of 1 from the first read, so the 0 shows that the reader sets the flag
    // even when its byte is absent.
    ASSERT_TRUE(ReadRouterTimeChangeInd(bytes, bytes + 10, &m));
    EXPECT_EQ(m.tcdFlag, 0);
    // Nine bytes cut the controller id in half, so the record is refused.
    EXPECT_FALSE(ReadRouterTimeChangeInd(bytes, bytes + 9, &m));
    uint8_t written[11];
    // Writing the same values must give the same eleven bytes, which ties the writer's offsets to
    // the reader's.
    WriteRouterTimeChangeInd(RouterTimeChangeInd{0x5A8C0020, -2, 7, 1}, written);
    EXPECT_EQ(std::vector<uint8_t>(written, written + 11), std::vector<uint8_t>(bytes, bytes + 11));
}

// A QTF block that asks for the state dump: the model goes to a file named after the process in the log
// directory, readable by its owner only.
TEST_F(RouterTimeChangeTest, TheStateDumpGoesToTheLogDirectoryReadableByItsOwnerOnly) {
    platform::TempDir logs("qvo-router-time");
    // Supplies the log directory and the process name "qvo" from which the dump's file name is
    // built. The setting is outside the fixture, so the last line of the test sets it back.
    LnqSetIdentity("base", logs.Path().c_str(), "qvo", 3, 'A', 0, nullptr);
    info->SetCurrentTime(Utc(2026, 3, 10, 9, 44), 0);
    // At 09:44 with no zone delta the index is 18, so this peripheral is already current; the dump
    // does not depend on an interval change.
    AddPeripherals({{1, 30, 18}});
    qtfs[0]->SetDumpStateXfer(1);
    const RouterTimeChangeInd message{Dos(2026, 3, 10, 9, 44), -1, kPhysicalID, 0};
    EXPECT_TRUE(ProcessRouterTimeChangeInd(*block, &message).dumped);
    // 2026 less 1980 is 46, followed by month 03, day 10, hour 09 and minute 44.
    const std::string name = logs.Path() + "/qvoXfer4603100944.sod";
    EXPECT_EQ(RouterTimeDumpFileName(message.routerTime), name);
    struct stat status {};
    ASSERT_EQ(::stat(name.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // The file is created before the state is written to it, so its mere existence would not prove
    // a written dump.
    EXPECT_GT(status.st_size, 0);
    LnqSetIdentity("", "", "", 0, 'A', 0, nullptr);
}

TEST_F(RouterTimeChangeTest, TheKQDataReadyIndicationAndTheXRBTimeRequestPeriod) {
    IssueKQDataReadyInd(*block, 1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, 21);
    EXPECT_EQ(sent[0].subHeaderType, 2);
    // The id 7 with its low byte first, the ready flag, and a final byte that stays 0.
    EXPECT_EQ(sent[0].header, (std::vector<uint8_t>{kPhysicalID, 0, 1, 0}));
    // A period of 0 or less is ignored; a scheduled XRB-time timer starts again with the new period.
    QVOTimer* timer = block->GetTimer(kTimerGetXRBTime);
    ASSERT_NE(timer, nullptr);
    block->SetGetXRBTimeFromCCFrequency(0);
    block->SetGetXRBTimeFromCCFrequency(-5);
    // Still the period from before the two ignored calls.
    EXPECT_EQ(block->GetGetXRBTimeFromCCFrequency(), 300);
    block->SetGetXRBTimeFromCCFrequency(120);
    EXPECT_EQ(block->GetGetXRBTimeFromCCFrequency(), 120);
    EXPECT_EQ(timer->IsPending(), 0) << "not scheduled: not started";
    // The same setter is now tried with the timer running; the new period must replace the 300
    // seconds it was started with.
    timer->Start(300);
    block->SetGetXRBTimeFromCCFrequency(60);
    EXPECT_EQ(timer->IsPending(), 1);
    // The timer keeps its interval in time units, not in seconds.
    EXPECT_EQ(timer->m_Interval, 60 * kTimeUnitsPerSecond);
}

// A router interval earlier than the last interval update is reported with both date-times; an unknown
// last update (-1) is no later interval.
TEST_F(RouterTimeChangeTest, ARouterIntervalBeforeTheLastUpdateIsReported) {
    info->SetCurrentTime(Utc(2026, 3, 10, 9, 44), 0);
    // 09:44 rounds down to 09:30, the value compared with the last update. The -1 keeps
    // acknowledgements and flushes out of this test.
    const RouterTimeChangeInd message{Dos(2026, 3, 10, 9, 44), -1, kPhysicalID, 0};
    block->SetLastHHUpdateTime(-1);
    ProcessRouterTimeChangeInd(*block, &message);
    EXPECT_FALSE(Traced("0x61080094")) << "an unknown last update";
    // 10:00 is later than 09:30, so the second call must report the event.
    block->SetLastHHUpdateTime(static_cast<int32_t>(Dos(2026, 3, 10, 10, 0)));
    block->SetLastRouterHHRecordSent(static_cast<int32_t>(Dos(2026, 3, 10, 9, 30)));
    ProcessRouterTimeChangeInd(*block, &message);
    // The physical controller, the router's interval and the last half-hour record sent.
    EXPECT_EQ(TraceCount("0x61080094: 7, 03/10/2026 09:30:00, 03/10/2026 09:30:00"), 1);
    // With the last update equal to the router's interval, the strict comparison adds no report,
    // and the count stays at the one from the call before.
    block->SetLastHHUpdateTime(static_cast<int32_t>(Dos(2026, 3, 10, 9, 30)));
    ProcessRouterTimeChangeInd(*block, &message);
    EXPECT_EQ(TraceCount("0x61080094"), 1) << "the same interval is no earlier one";
}

}  // namespace router_time_change_test_local
