/*
 * Drives a queue manager through its public calls while no client connects: GetNextMessage stands
 * in for the sender and AcknowledgeUpTo for the client. The tests set the message sequence and the
 * memory figure directly, then read back the held numbers, the deletion counters, the raised limit
 * events and the traces. Configuration has to be set before the manager is built, because its
 * limits are fixed in the constructor. The sequence and the memory figure outlive a manager, so
 * tests that build several in a loop must allow for values left by the previous case.
 */
#include "zelvo/qex/server/qex_manager.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"
#include "zelvo/qex/server/qex_server_test_support.h"

namespace qex_manager_test_local {

using qex_test::SmallEvent;
using qex_test::TestConfiguration;
using qex_test::TestSequence;

// The fixture and the manager share this object, so a test can change the figure between two Queue
// calls on a running manager.
class FakeMemory : public QEX::ProcessMemorySource {
  public:
    uint64_t bytes = 0;
    uint64_t PrivateBytes() override { return bytes; }
};

// Decimal megabytes: the threshold tables hit their limits exactly, for example 1000 MB as
// 1000000000 bytes.
constexpr uint64_t kMB = 1000000;

// A started manager on a loopback port of its own, with fake memory figures; nothing connects.
class QexManagerTest : public lnq_test::LnqTest {
  protected:
    // Configuration changes made after this call come too late for the limits. The new manager is
    // built before the assignment destroys an old one, so loops reset the old one first.
    void Make() {
        manager = std::make_unique<QEX::QexManager>(config, &sequence, memory);
        ASSERT_TRUE(manager->Start("KQ", 5000, 3, 5001));
    }
    // The manager goes before the base fixture is torn down, so its destructor still runs inside a
    // working LNQ test environment.
    void TearDown() override {
        manager.reset();
        LnqTest::TearDown();
    }
    // Event numbers come from the sequence, not from the loop index: with the sequence at 7, the
    // next event queued is number 8.
    void QueueEvents(int count) {
        for (int i = 0; i < count; ++i) ASSERT_TRUE(manager->Queue(std::make_shared<SmallEvent>(i)));
    }
    // Queues `first`..`last` and sends those up to `sentUpTo` (they move to the retransmit queue).
    void Hold(uint64_t first, uint64_t last, uint64_t sentUpTo) {
        // Hold(5, 12, 9) sets the sequence to 4, queues eight events as 5 to 12, then takes five,
        // leaving 5 to 9 for retransmission and 10 to 12 in the output queue. The start number 0
        // discards nothing.
        sequence.number = first - 1;
        QueueEvents(static_cast<int>(last - first + 1));
        for (uint64_t n = first; n <= sentUpTo; ++n) ASSERT_TRUE(manager->GetNextMessage(0));
    }
    int EventCount(uint32_t id) {
        int count = 0;
        for (uint32_t reported : ReportedIds()) count += reported == id;
        return count;
    }

    TestConfiguration config;
    TestSequence sequence;
    std::shared_ptr<FakeMemory> memory = std::make_shared<FakeMemory>();
    // Declared last, so destroyed first: the manager keeps a plain pointer to the sequence above.
    std::unique_ptr<QEX::QexManager> manager;
};

using Numbers = std::deque<uint64_t>;

// Held events before, the acknowledgement, and what is held after.
TEST_F(QexManagerTest, AcknowledgementTable) {
    struct Case {
        uint64_t first, last, sentUpTo;
        uint64_t number;
        bool refetch;
        Numbers rexmit, xmit;
        uint64_t lastAck;
        bool ready;
    };
    // Number 0 empties both queues with refetch but changes nothing without it. Number 7 with
    // refetch deletes 5 to 7 and puts 8 and 9 back ahead of 10. A number beyond those sent, such
    // as 12 after sending up to 9, also trims the output queue, and 20 is recorded as acknowledged
    // although nothing that high was held.
    const Case cases[] = {
        {5, 12, 9, 0, true, {}, {}, 0, false},
        {5, 12, 9, 7, true, {}, {8, 9, 10, 11, 12}, 7, true},
        {5, 15, 9, 12, false, {}, {13, 14, 15}, 12, true},
        {5, 15, 9, 7, false, {8, 9}, {10, 11, 12, 13, 14, 15}, 7, true},
        {5, 9, 9, 9, false, {}, {}, 9, false},
        {5, 12, 9, 0, false, {5, 6, 7, 8, 9}, {10, 11, 12}, 0, true},
        {5, 12, 12, 20, false, {}, {}, 20, false},
    };
    for (const Case& c : cases) {
        Make();
        Hold(c.first, c.last, c.sentUpTo);
        manager->AcknowledgeUpTo(c.number, c.refetch);
        EXPECT_EQ(manager->RetransmitNumbers(), c.rexmit) << c.number;
        EXPECT_EQ(manager->OutputNumbers(), c.xmit) << c.number;
        EXPECT_EQ(manager->GetLastAckSeqNumber(), c.lastAck) << c.number;
        // The data-ready event follows the output queue alone: it is set exactly in the rows that
        // leave something there, whatever waits for retransmission.
        EXPECT_EQ(manager->GetDataReadyEvent()->IsSet(), c.ready) << c.number;
        manager.reset();
    }
}

TEST_F(QexManagerTest, NextMessageDiscardsBelowTheStartAndRequeueTakesTheLastBack) {
    Make();
    sequence.number = 7;
    QueueEvents(1);  // 8
    sequence.number = 10;
    QueueEvents(1);  // 11
    // The call that discards 8 returns null even though 11 is waiting; it takes a second call to
    // get 11.
    EXPECT_FALSE(manager->GetNextMessage(10));
    EXPECT_TRUE(Traced("QEX discard output queue message with seq# 8 because startSeqNum is 10"));
    auto event = manager->GetNextMessage(10);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->GetAppMsgSequenceNum(), 11u);
    EXPECT_EQ(manager->RetransmitNumbers(), Numbers{11});
    EXPECT_FALSE(manager->GetDataReadyEvent()->IsSet());
    manager->RequeueLastMessage();
    EXPECT_EQ(manager->OutputNumbers(), Numbers{11});
    EXPECT_TRUE(manager->RetransmitNumbers().empty());
    manager->RequeueLastMessage();
    EXPECT_TRUE(Traced("QEX RequeueLastMessage()no message in Rexmit queue, FAIL"));
}

TEST_F(QexManagerTest, OldestNumber) {
    Make();
    sequence.number = 40;
    // With both queues empty the answer is the last acknowledged number plus one, here 0 + 1, even
    // though the sequence stands at 40.
    EXPECT_EQ(manager->GetOldestSequenceNumber(), 1u);  // nothing held, nothing acknowledged
    manager->AcknowledgeUpTo(40, false);
    EXPECT_EQ(manager->GetOldestSequenceNumber(), 41u);
    Hold(41, 50, 43);
    EXPECT_EQ(manager->GetOldestSequenceNumber(), 41u);
}

TEST_F(QexManagerTest, DefaultsRaiseNormalOnceThenTheCountLimitDeletesTheOldest) {
    config.outputQueueLimit = 1000;
    config.minQueueSize = 600;
    Make();
    QueueEvents(1000);
    EXPECT_EQ(EventCount(QEX::kEventQueueNormal), 1);
    EXPECT_EQ(EventCount(QEX::kEventQueueLimit), 0);
    // Events 1001 and 1002 each push out the oldest, so 1 and 2 are gone and 3 is at the front.
    // Two deletions raise the limit event once, since the state changed once.
    QueueEvents(2);
    EXPECT_EQ(EventCount(QEX::kEventQueueLimit), 1);
    EXPECT_EQ(manager->GetOutputQueueSize(), 1000u);
    EXPECT_EQ(manager->OutputNumbers().front(), 3u);
    EXPECT_EQ(manager->GetDeletedMessages(false), 2);
    // Reading with reset returns the old count and then zeroes it.
    EXPECT_EQ(manager->GetDeletedMessages(true), 2);
    EXPECT_EQ(manager->GetDeletedMessages(false), 0);
}

TEST_F(QexManagerTest, ConfiguredFloorsAndThresholds) {
    struct Case {
        uint32_t limit, minimum, criticalMB, criticalAbate, warningMB, warningAbate;
        uint32_t maxAfter, minAfter;
        const char* trace;
    };
    // In the first row the limit 10 becomes 1000, and the minimum 2000, now above it, becomes 999,
    // one below the limit. In the last row the warning threshold is dropped because it lies above
    // the critical one; both queue sizes stay as configured.
    const Case cases[] = {
        {10, 2000, 1900, 50, 0, 0, 1000, 999, "QEX MaxQueueSize(10) is less than minimum allowed value"},
        {5000, 6000, 1900, 50, 0, 0, 5000, 4999, "QEX MinQueueSize(6000) is greater than MaxQueueSize(5000)"},
        {5000, 100, 1000, 50, 1500, 10, 5000, 100, "QEX Disabling WarningMemoryThreshold(1500 MB)"},
    };
    for (const Case& c : cases) {
        config.outputQueueLimit = c.limit;
        config.minQueueSize = c.minimum;
        config.criticalMB = c.criticalMB;
        config.criticalAbateMB = c.criticalAbate;
        config.warningMB = c.warningMB;
        config.warningAbateMB = c.warningAbate;
        QEX::QexManager m(config, &sequence, memory);
        EXPECT_EQ(m.GetMaxQueueSize(), c.maxAfter);
        EXPECT_EQ(m.GetMinQueueSize(), c.minAfter);
        EXPECT_TRUE(Traced(c.trace)) << c.trace;
    }
}

// Memory figures against the thresholds (warning 1000 MB abating at 900, critical 1900 MB abating at 1850,
// minimum 100, delete count 5): `held` events are queued at 0 MB, then one event per figure; the last one
// raises `event`, and `heldAfter` events remain.
TEST_F(QexManagerTest, MemoryThresholdTable) {
    // Far above the number of events queued here, so the count limit never interferes with the
    // memory thresholds.
    config.outputQueueLimit = 100000;
    config.minQueueSize = 100;
    config.deleteCount = 5;
    config.criticalMB = 1900;
    config.criticalAbateMB = 50;
    config.warningMB = 1000;
    config.warningAbateMB = 100;
    struct Case {
        std::vector<uint64_t> figuresMB;
        int held;
        uint32_t event;
        int heldAfter;
        int raised;  // how often the event was raised: once per change of the limit state
    };
    // A warning deletes one event per event queued: 201 goes back to 200. A critical state deletes
    // up to five but stops at the minimum: 111 falls to 106, while 102 falls just to 100 and
    // counts as held. Thresholds are reached at the exact figure; 950 keeps the warning raised,
    // 900 ends it. At 1849 the critical state ends but the warning still applies, so 107 drops to
    // 106.
    const Case cases[] = {
        {{500}, 200, QEX::kEventQueueNormal, 201, 1},
        {{1000}, 200, QEX::kEventWarningOverflow, 200, 1},
        {{1000, 950}, 200, QEX::kEventWarningOverflow, 200, 1},
        {{1000, 900}, 200, QEX::kEventQueueNormal, 201, 2},
        {{1000}, 50, QEX::kEventWarningHeld, 51, 1},
        {{1900}, 110, QEX::kEventCriticalOverflow, 106, 1},
        {{1900}, 101, QEX::kEventCriticalHeld, 100, 1},
        {{1900}, 50, QEX::kEventCriticalHeld, 51, 1},
        {{1900, 1849}, 110, QEX::kEventWarningOverflow, 106, 1},
    };
    for (const Case& c : cases) {
        // Without this, events raised in earlier cases would add to the count expected of this
        // one.
        outputs.displayed.clear();
        Make();
        // The previous case leaves its figure behind; filling under it would already delete
        // events.
        memory->bytes = 0;
        QueueEvents(c.held);
        for (uint64_t mb : c.figuresMB) {
            memory->bytes = mb * kMB;
            QueueEvents(1);
        }
        EXPECT_EQ(manager->GetLastLimitEvent(), c.event) << c.figuresMB.back() << " MB, " << c.held;
        EXPECT_EQ(static_cast<int>(manager->GetOutputQueueSize()), c.heldAfter)
            << c.figuresMB.back() << " MB";
        EXPECT_EQ(EventCount(c.event), c.raised) << c.figuresMB.back() << " MB";
        EXPECT_EQ(manager->GetDeletedMessages(false),
                  c.held + static_cast<int>(c.figuresMB.size()) - c.heldAfter);
        manager.reset();
    }
}

TEST_F(QexManagerTest, CriticalThresholdOnTheSpecifiedFigures) {
    config.minQueueSize = 60000;
    config.deleteCount = 5;
    struct Case {
        int held;
        uint32_t event;
        int deleted;
    };
    // 60003 events can lose just 3 before reaching the minimum of 60000, so the state is held;
    // 70001 can lose all 5, which makes it an overflow.
    for (const Case c :
         {Case{60002, QEX::kEventCriticalHeld, 3}, Case{70000, QEX::kEventCriticalOverflow, 5}}) {
        Make();
        QueueEvents(c.held);
        memory->bytes = 1900 * kMB;
        QueueEvents(1);
        EXPECT_EQ(manager->GetLastLimitEvent(), c.event);
        EXPECT_EQ(manager->GetDeletedMessages(false), c.deleted);
        EXPECT_EQ(static_cast<int>(manager->GetOutputQueueSize()), c.held + 1 - c.deleted);
        memory->bytes = 0;
        manager.reset();
    }
}

// An abate offset above the threshold abates at no usage: the raised threshold holds the queues at the
// minimum and its event is raised once, not flipped with the normal one at every event.
TEST_F(QexManagerTest, AnAbateOffsetAboveTheThresholdKeepsItRaised) {
    config.minQueueSize = 10;
    config.deleteCount = 5;
    // One threshold is configured at a time, so the other cannot mask the result.
    for (bool critical : {true, false}) {
        outputs.displayed.clear();
        config.criticalMB = critical ? 100 : 0;
        config.criticalAbateMB = critical ? 200 : 0;
        config.warningMB = critical ? 0 : 100;
        config.warningAbateMB = critical ? 0 : 200;
        Make();
        // 150 MB lies above the threshold of 100. The abate point is unsigned, so a plain 100 -
        // 200 would wrap to a huge value and the threshold would abate at once.
        memory->bytes = 150 * kMB;
        QueueEvents(20);
        const uint32_t held = critical ? QEX::kEventCriticalHeld : QEX::kEventWarningOverflow;
        EXPECT_EQ(manager->GetLastLimitEvent(), held);
        EXPECT_EQ(EventCount(held), 1);
        EXPECT_EQ(EventCount(QEX::kEventQueueNormal), 0);
        EXPECT_LE(manager->GetOutputQueueSize(), 11u);
        manager.reset();
    }
}

// A zero offset switches the critical threshold off: at 5000 MB all 50 events stay, well over the
// minimum of 10.
TEST_F(QexManagerTest, NoCriticalThresholdWithoutAnAbateOffset) {
    config.criticalAbateMB = 0;
    config.minQueueSize = 10;
    Make();
    memory->bytes = 5000 * kMB;
    QueueEvents(50);
    EXPECT_EQ(manager->GetOutputQueueSize(), 50u);
    EXPECT_EQ(manager->GetLastLimitEvent(), QEX::kEventQueueNormal);
}

TEST_F(QexManagerTest, QueueBeforeStartAndAfterStopIsRefused) {
    // Built directly because Make would also start it.
    QEX::QexManager m(config, &sequence, memory);
    EXPECT_FALSE(m.Queue(std::make_shared<SmallEvent>()));
    EXPECT_TRUE(Traced("QexManager:Queue:service not started:message discarded"));
    // A refused event uses up no number, so clients see no gap from it.
    EXPECT_EQ(sequence.number, 0u);
    EXPECT_FALSE(m.Queue(nullptr));
    ASSERT_TRUE(m.Start("KQ", 0, 0, 0));
    EXPECT_TRUE(m.Queue(std::make_shared<SmallEvent>()));
    EXPECT_EQ(sequence.number, 1u);
    EXPECT_TRUE(m.Stop());
    EXPECT_EQ(m.GetOutputQueueSize(), 0u);  // Stop drops every held event
    EXPECT_FALSE(m.Queue(std::make_shared<SmallEvent>()));
    EXPECT_EQ(m.GetLastAssignedSeqNumber(), 1u);  // numbers survive Stop
}

TEST_F(QexManagerTest, APeerSequenceOfAnotherGroupChangesNothing) {
    Make();
    Hold(1, 5, 5);
    TestSequence other;
    // Sequences are matched by uuid before their numbers count. Number 4 would delete 1 to 4, yet
    // under another uuid all five stay; with the uuid equal, 5 alone remains.
    other.uuid = "another";
    other.number = 4;
    manager->AcknowledgeSequenceFromPeer(other);
    EXPECT_EQ(manager->RetransmitNumbers().size(), 5u);
    other.uuid = sequence.uuid;
    manager->AcknowledgeSequenceFromPeer(other);
    EXPECT_EQ(manager->RetransmitNumbers(), Numbers{5});
}

TEST(QexNullService, KeepsNothing) {
    QEX::NullService null;
    // Reports success while dropping the event, unlike an unstarted manager, which returns false.
    EXPECT_TRUE(null.Queue(std::make_shared<SmallEvent>()));
    EXPECT_EQ(null.GetOutputQueueSize(), 0u);
    EXPECT_EQ(null.GetLastAssignedSeqNumber(), 0u);
    EXPECT_FALSE(null.IsEnabled());
    EXPECT_TRUE(null.Start("KQ", 1, 2, 3));
    TestConfiguration config;
    config.SetEnabled(false);
    TestSequence sequence;
    // The factory chooses by the configuration's enabled flag, and IsEnabled tells the two
    // services apart because the manager's version always returns true.
    EXPECT_FALSE(QEX::CreateQexService(config, &sequence)->IsEnabled());
    config.SetEnabled(true);
    EXPECT_TRUE(QEX::CreateQexService(config, &sequence)->IsEnabled());
}

}  // namespace qex_manager_test_local
