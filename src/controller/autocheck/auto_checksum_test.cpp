/*
 * Drives the checksum comparison without a partner process or a real channel. SideEnvironment
 * stands for one side: it captures the encoded messages and the replies, and the cases decode the
 * messages and hand them back in the order they want to try. Some cases hold AutoChecksum objects
 * on the stack and call them directly, while the timer case goes through StartAutoChecksum and
 * moves the clock with Tick. Stack tests must not meet a tick that makes their timer due, because
 * the timer deletes its test. Environments are declared before the tests that use them, so they
 * are destroyed after them.
 */
#include "controller/autocheck/auto_checksum.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/model_test_support.h"
#include "foundation/object/timer_master.h"
#include "platform/machine/temp_dir.h"

namespace autocheck {
namespace {

// One side as the test sees it: its identity, what it sent and what it replied.
class SideEnvironment : public Environment {
  public:
    SideEnvironment(std::string computer, uint32_t pid, std::string dumps)
        : computer(std::move(computer)), pid(pid), dumps(std::move(dumps)) {}
    bool IsDuplex() override { return duplex; }
    bool IsSynchronized() override { return synchronized; }
    bool MissingDataInProgress() override { return missingData; }
    uint32_t ProcessId() override { return pid; }
    std::string ComputerName() override { return computer; }
    // Does not count up: tests begun one after the other share a number until the case changes it.
    uint32_t NextTestNumber() override { return testNumber; }
    void NewRandomSample() override { ++samples; }
    void Send(const ChecksumMessage& message) override {
        uint8_t body[kMessageSize];
        EncodeMessage(message, body);
        // Stores the 44 encoded bytes and delivers nothing; a case that wants an answer has to
        // pass it in itself.
        sent.emplace_back(body, body + kMessageSize);
    }
    void Reply(uint32_t handle, uint32_t tag, const std::string& text) override {
        // The handle and tag lead the text, as in "5/6:...", so a reply sent to the wrong
        // requester shows up in the comparison.
        replies.push_back(std::to_string(handle) + "/" + std::to_string(tag) + ":" + text);
    }
    std::string DumpDirectory() override { return dumps; }

    std::string computer;
    uint32_t pid;
    std::string dumps;
    // With these defaults a test can run; a case switches off just the condition it is about.
    bool duplex = true;
    bool synchronized = true;
    bool missingData = false;
    uint32_t testNumber = 1;
    int samples = 0;
    std::vector<std::vector<uint8_t>> sent;
    std::vector<std::string> replies;
};

class AutoChecksumTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        CreateModel();
    }
    void TearDown() override {
        CancelCurrentTest();
        ModelTest::TearDown();
    }
    void Tick(uint64_t seconds) {
        // The clock counts 10,000,000 units a second, so Tick(2) adds 20,000,000. The time
        // accumulates over the calls of a case.
        now += seconds * 10000000ull;
        ProcessTimerTick(now, now);
    }
    platform::TempDir dir;
    uint64_t now = kStart;
};

ChecksumMessage Decoded(const std::vector<uint8_t>& body) {
    ChecksumMessage message;
    EXPECT_TRUE(DecodeMessage(body.data(), body.size(), &message));
    return message;
}

TEST(AutoChecksumMessage, GoldenLayout) {
    ChecksumMessage message{0xA1B2C3D4, 7, 0x1234, "NODE1"};
    uint8_t body[kMessageSize];
    EncodeMessage(message, body);
    // 17 bytes are the three 4-byte numbers and the five letters of NODE1. The numbers are
    // little-endian: 0xA1B2C3D4 starts with D4.
    const std::vector<uint8_t> head(body, body + 17);
    EXPECT_EQ(head, (std::vector<uint8_t>{0xD4, 0xC3, 0xB2, 0xA1, 7, 0, 0, 0, 0x34, 0x12, 0, 0, 'N', 'O', 'D',
                                          'E', '1'}));
    EXPECT_EQ(body[kMessageSize - 1], 0);
    ChecksumMessage back;
    // 43 bytes, one short of a message, are refused.
    EXPECT_FALSE(DecodeMessage(body, kMessageSize - 1, &back));
    ASSERT_TRUE(DecodeMessage(body, kMessageSize, &back));
    EXPECT_EQ(back.computer, "NODE1");
    EXPECT_EQ(back.checksum, 0xA1B2C3D4u);
}

// The partner of an equal model answers with the same checksum; the two answers may come in either order.
TEST_F(AutoChecksumTest, EqualChecksumsCompareOKInEitherOrder) {
    for (bool ownFirst : {true, false}) {
        SideEnvironment a("NODEA", 10, dir.Path());
        AutoChecksum side(a);
        side.Begin(1, 2);
        ASSERT_EQ(a.sent.size(), 1u);
        const ChecksumMessage own = Decoded(a.sent[0]);
        EXPECT_EQ(own.checksum, side.GetMyChecksum());
        EXPECT_NE(own.checksum, kNotAvailable);
        EXPECT_EQ(own.computer, "NODEA");
        EXPECT_EQ(own.processId, 10u);
        const ChecksumMessage partner{own.checksum, own.testNumber, 10, "NODEB"};  // same pid, other computer
        // The first answer leaves the test open whichever side it comes from; the second completes
        // it.
        EXPECT_FALSE(side.ReceiveMessage(ownFirst ? own : partner));
        EXPECT_TRUE(side.ReceiveMessage(ownFirst ? partner : own));
        EXPECT_EQ(a.replies,
                  (std::vector<std::string>{"1/2:\nChecksum compared OK between the two QVO.\n\n"}));
        EXPECT_EQ(side.GetTimer(), nullptr);  // the timer went with the completion
    }
}

TEST_F(AutoChecksumTest, ADifferenceFailsAndDumpsTheStateReadableByItsUserOnly) {
    SideEnvironment a("NODEA", 10, dir.Path());
    a.testNumber = 4;
    AutoChecksum side(a);
    side.Begin(1, 1);
    const ChecksumMessage own = Decoded(a.sent[0]);
    // The partner's differing checksum comes first. The failure is noted, but the dump and the
    // reply wait for this side's own answer.
    side.ReceiveMessage(ChecksumMessage{own.checksum + 1, 4, 20, "NODEB"});
    EXPECT_TRUE(side.ReceiveMessage(own));
    EXPECT_TRUE(side.HasFailed());
    const std::string file = dir.Path() + "/chk4.sod";
    EXPECT_EQ(a.replies,
              (std::vector<std::string>{"1/1:\nChecksum compare failed between the two QVO. Dump data in" +
                                        file + ".\n\n"}));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Loading the file into a fresh builder shows that the dump is still a readable state after
    // its secret members were masked.
    TransferBuilder loaded;
    ASSERT_TRUE(loaded.LoadFile(file.c_str()));  // the state as built at Begin
    EXPECT_GT(loaded.GetQueue().Count(), 2u);
}

TEST_F(AutoChecksumTest, MissingDataOnOneSideIsNotAvailableOnBoth) {
    SideEnvironment a("NODEA", 10, dir.Path()), b("NODEB", 20, dir.Path());
    b.missingData = true;
    AutoChecksum sideA(a), sideB(b);
    sideA.Begin(1, 1);
    sideB.Begin(2, 2);
    EXPECT_EQ(Decoded(b.sent[0]).checksum, kNotAvailable);
    EXPECT_EQ(b.samples, 1);
    const std::string text = "Checksum not available while Missing Data in progress - try again later.\n\n";
    // Both sides get B's 0xFFFFFFFF first and A's real checksum second. For A that is partner then
    // own, for B own then partner, and neither order may end as a failed comparison.
    for (auto [side, env] : {std::pair{&sideA, &a}, std::pair{&sideB, &b}}) {
        side->ReceiveMessage(Decoded(b.sent[0]));
        EXPECT_TRUE(side->ReceiveMessage(Decoded(a.sent[0])));
        ASSERT_EQ(env->replies.size(), 1u);
        // The part up to the colon is cut off because the two requests differ, 1/1 and 2/2.
        EXPECT_EQ(env->replies[0].substr(env->replies[0].find(':') + 1), text);
    }
}

TEST_F(AutoChecksumTest, WrongTestNumbersAndRepeatsAreRefused) {
    SideEnvironment a("NODEA", 10, dir.Path());
    AutoChecksum side(a);
    EXPECT_FALSE(side.ReceiveMessage(ChecksumMessage{1, 1, 20, "NODEB"}));  // not begun
    side.Begin(1, 1);
    side.Begin(1, 1);  // already begun: nothing more sent
    EXPECT_EQ(a.sent.size(), 1u);
    ChecksumMessage other{side.GetMyChecksum(), 2, 20, "NODEB"};
    EXPECT_FALSE(side.ReceiveMessage(other));  // test 2, mine is 1
    other.testNumber = 1;
    // This one is accepted, yet the result is false because the own answer is still to come. The
    // repeat below also gives false, so the return value does not tell them apart; the completion
    // by the own answer shows that the first one counted.
    EXPECT_FALSE(side.ReceiveMessage(other));
    EXPECT_FALSE(side.ReceiveMessage(other));  // the partner's twice
    EXPECT_TRUE(side.ReceiveMessage(Decoded(a.sent[0])));
    EXPECT_FALSE(side.HasFailed());
}

// Through the admin request and the timer: the simplex reply at the next tick, the not-duplexed reply,
// an incomplete test after 15 seconds, and a new request that cancels the current one.
TEST_F(AutoChecksumTest, TimerEndsTestsThatCannotRunOrDoNotComplete) {
    SideEnvironment a("NODEA", 10, dir.Path());
    a.duplex = false;
    StartAutoChecksum(5, 6, a);
    // Begin sends nothing and replies nothing here; the reply comes when the tick lets the timer
    // destroy the test.
    EXPECT_TRUE(a.sent.empty());
    Tick(1);
    EXPECT_EQ(CurrentTest(), nullptr);
    EXPECT_EQ(
        a.replies,
        (std::vector<std::string>{"5/6:\nAutoChecksum test cannot be run on Simplex configuration.\n\n"}));

    a.replies.clear();
    a.duplex = true;
    a.synchronized = false;
    StartAutoChecksum(5, 6, a);
    Tick(1);
    EXPECT_EQ(
        a.replies,
        (std::vector<std::string>{"5/6:\nError, KQ is not duplexed, AutoChecksum cannot be executed.\n\n"}));

    a.replies.clear();
    a.synchronized = true;
    a.testNumber = 9;
    StartAutoChecksum(5, 6, a);
    ASSERT_EQ(a.sent.size(), 1u);
    // True means that the current test took the message, not that it is complete.
    ASSERT_TRUE(ReceiveMessageAutoCheck(a.sent[0].data(), a.sent[0].size()));  // own answer only
    // 14 seconds stay below the limit of 15; the next 2 make 16 and pass it.
    Tick(14);
    EXPECT_NE(CurrentTest(), nullptr);
    Tick(2);
    EXPECT_EQ(CurrentTest(), nullptr);
    EXPECT_EQ(a.replies, (std::vector<std::string>{"5/6:\nIncomplete AutoChecksum test 9 deleted.\n\n"}));

    a.replies.clear();
    // The number is still 9, so the reports of both tests name test 9 and differ in the requester,
    // 5/6 and 7/8.
    StartAutoChecksum(5, 6, a);
    StartAutoChecksum(7, 8, a);  // cancels the first, which reports itself
    EXPECT_EQ(a.replies, (std::vector<std::string>{"5/6:\nIncomplete AutoChecksum test 9 deleted.\n\n"}));
    EXPECT_FALSE(ReceiveMessageAutoCheck(a.sent[0].data(), 10));  // too short
    // The test still running reports to its environment as it goes: it goes while that environment lives.
    a.replies.clear();
    CancelCurrentTest();
    EXPECT_EQ(a.replies, (std::vector<std::string>{"7/8:\nIncomplete AutoChecksum test 9 deleted.\n\n"}));
}

}  // namespace
}  // namespace autocheck
