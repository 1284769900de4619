// The CTI task events: golden bodies (reserved bytes zero), and one copy per present CTI server.
#include "cti/cti_task_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cti/cti_task_test_support.h"
#include "platform/hex_text.h"

namespace cti_task_events_test_local {

using namespace task_states;

// Gives the tests one task with known values, so each expected body can be written out as literal
// hex. Numbers stand in it low byte first: service 300 (0x12c) reads 2c010000.
class TaskEventsTest : public cti_task_test::TaskModelTest {
  protected:
    // The argument of FileTask becomes the middle part of the task id, 16 here. The values set
    // after it come back in the bodies below, so a change here needs the expected hex changed too.
    TaskObj* Task() {
        TaskObj* task = FileTask(0x10);
        task->SetSkillGroupSTID(0x20);
        task->SetApplicationDisposition(7);
        task->SetPeripheralCallType(task_routed_by::kRoutedByHZX);
        task->SetState(TS_OFFERED);
        return task;
    }
    static std::string Hex(const std::vector<uint8_t>& body) {
        return platform::HexText(body.data(), body.size());
    }
};

// Task id 9.16.0, agent 77, MRD 5, skill group 0x20, service 300; peripheral 5000 (0x1388), client type 1
// (the created and data update events), service level type 0 (the others).
TEST_F(TaskEventsTest, FixedBodiesHaveTheirLayoutAndZeroReservedBytes) {
    TaskObj* task = Task();
    // The 20 bytes that open the bodies of this test: the peripheral, two 16-bit fields and the
    // three parts of the task id.
    const std::string head =
        "88130000"
        "0000"
        "0000"
        "09000000"
        "10000000"
        "00000000";
    const std::string mrdAgent =
        "05000000"
        "4d000000";
    // These three types share one layout and end after the agent: 20 + 8 = 28 bytes.
    for (uint8_t type : {kCTIPauseTaskEvent, kCTIResumeTaskEvent, kCTIWrapupTaskEvent})
        EXPECT_EQ(Hex(BuildCTITaskEventBody(*task, type)), head + mrdAgent) << int{type};
    // Offer and start add 12 bytes to that layout, 40 in all: skill group, service, a 16-bit 1 and
    // two reserved zero bytes.
    for (uint8_t type : {kCTIOfferTaskEvent, kCTIStartTaskEvent})
        EXPECT_EQ(Hex(BuildCTITaskEventBody(*task, type)), head + mrdAgent +
                                                               "20000000"
                                                               "2c010000"
                                                               "0100"
                                                               "0000")
            << int{type};
}

TEST_F(TaskEventsTest, ACreatedEventOfATaskWithoutContextIsOneHundredAndEightBytes) {
    TaskObj* task = Task();
    const std::vector<uint8_t> body = BuildCTITaskEventBody(*task, kCTITaskCreatedEvent);
    // 13 fixed words (52 bytes), 13 empty strings of 4 bytes each (52) and the 4-byte ECC length
    // make 108. The assertion stops the test on a wrong size before the contents are compared.
    ASSERT_EQ(body.size(), 108u);
    const std::string fixed =
        "88130000"
        "0100"
        "0000"
        "09000000"
        "10000000"
        "00000000"
        "04000000"  // offered
        "05000000"
        "00000000"
        "20000000"
        "2c010000"
        "07000000"  // application disposition
        "19000000"  // routed by the router
        "00000000";
    std::string floating;
    // An empty string still takes 4 bytes: a 16-bit length of 0 and the NUL make 3, padded to 4.
    for (int i = 0; i < 13; ++i) floating += "00000000";  // 13 empty strings
    floating += "00000000";                               // no ECC data
    EXPECT_EQ(Hex(body), fixed + floating);
}

TEST_F(TaskEventsTest, TheDataUpdateEventCarriesTextsVariablesAndContext) {
    TaskObj* task = Task();
    task->SetScriptSelector("ab");
    char values[10][41] = {};
    // Only the last variable gets a text, which shows that the nine empty ones before it still
    // take their places in the body.
    values[9][0] = 'z';
    task->SetPeripheralVariables(values, 1);
    const uint8_t ecc[] = {1, 2, 3, 4, 5};
    task->SetECCData(5, ecc);
    const std::vector<uint8_t> body = BuildCTITaskEventBody(*task, kCTITaskDataUpdateEvent);
    std::string expected =
        "88130000"
        "0100"
        "0000"
        "09000000"
        "10000000"
        "00000000"
        "05000000"
        "4d000000";
    expected += "0200616200000000";  // "ab": 2 + 2 + NUL, padded to 8
    // With "ab" before them and "z" after them, these eleven empty texts make up the same 13
    // strings as in the created event.
    for (int i = 0; i < 11; ++i) expected += "00000000";
    expected += "01007a00";  // variable 10 "z"
    expected +=
        "05000000"
        "0102030405000000";  // ECC length 5, padded to (5 + 7) & ~3 = 12
    EXPECT_EQ(Hex(body), expected);
}

TEST_F(TaskEventsTest, TheEndEventCarriesTheDispositionsAndTwoEmptyTexts) {
    TaskObj* task = Task();
    // The end event carries this disposition (0x0d) as a 16-bit value just before the application
    // disposition 7 that Task() sets.
    task->SetHZXDisposition(13);
    const std::vector<uint8_t> body = BuildCTITaskEventBody(*task, kCTIEndTaskEvent);
    // Eleven fixed words, three of them -1 for this task, make 44 bytes; the two empty texts add 4
    // each.
    ASSERT_EQ(body.size(), 44u + 8u);
    EXPECT_EQ(Hex(body), std::string("88130000"
                                     "0000"
                                     "0000"
                                     "09000000"
                                     "10000000"
                                     "00000000"
                                     "ffffffff"
                                     "ffffffff"
                                     "ffffffff"
                                     "05000000"
                                     "4d000000"
                                     "0d00"
                                     "0700"
                                     "00000000"
                                     "00000000"));
}

TEST_F(TaskEventsTest, EveryPresentServerGetsOneCopyWithItsNumber) {
    TaskObj* task = Task();
    cti_task_events::SendCTIPauseTaskEvent(*task);
    EXPECT_TRUE(sent.empty());  // no CTI server
    BlockIn(CTI_ACTIVE);
    // Registered and added to the list but given neither an active side nor a state, so this
    // server must be passed over.
    auto* second = new CTICtrlBlock(2, 41, "tlqsrv2");
    second->Register();
    CTICtrlBlock::AddBlock(second);  // not present
    auto* third = new CTICtrlBlock(3, 42, "tlqsrv3");
    third->Register();
    CTICtrlBlock::AddBlock(third);
    // The active side and the change to CTI_ACTIVE are what set this server apart from the second
    // one.
    third->SetActiveSide(kCtiSideB);
    third->SetState(CTI_IDLE);
    third->SetState(CTI_ACTIVE);
    cti_task_events::SendCTIPauseTaskEvent(*task);
    // Servers 1 and 3 each get a copy. The assertion must come first, because the lines after it
    // index both entries.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].handle, cti_test::kCtiHandle);
    EXPECT_EQ(sent[0].type, kCTIPauseTaskEvent);
    // The first word of a message is the number of the server it goes to; the event body follows
    // it.
    EXPECT_EQ(sent[0].words[0], 1);
    EXPECT_EQ(sent[1].handle, 42);
    EXPECT_EQ(sent[1].words[0], 3);
    EXPECT_EQ(sent[1].words.size(), 8u);  // CTI number and the 28-byte body
}

}  // namespace cti_task_events_test_local
