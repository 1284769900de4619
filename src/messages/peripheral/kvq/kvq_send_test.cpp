/*
 * Exercises SendKVQMsg end to end against a recording sink and a control block list held in the
 * fixture. Each test fills the list, sends, then checks the recorded bodies and the trace text.
 * The flavour is process-wide and is not restored by the fixture, so a test that switches to TDM
 * has to switch back to TVL itself before it ends.
 */
#include "messages/peripheral/kvq/kvq_send.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"
#include "platform/byte_order.h"
#include "transport/pipe_test_support.h"
#include "transport/process_identity.h"

namespace kvq_send_test_local {

using transport_test::RecordingSink;

class SendKVQMsgTest : public lnq_test::LnqTest {
  protected:
    void SetUp() override {
        LnqTest::SetUp();
        SetProcessIdentity(&identity);
        SetXRBSendSink(&sink);
        SetCTICtrlBlockList(&blocks);
    }
    // The installed pointers refer to fixture members, which are destroyed after TearDown, so they
    // are cleared here, in the reverse order of SetUp.
    void TearDown() override {
        SetCTICtrlBlockList(nullptr);
        SetXRBSendSink(nullptr);
        SetProcessIdentity(nullptr);
        LnqTest::TearDown();
    }
    // Only the unique instance id is set of the two client ids, which is already enough for the
    // TDM flavour to reduce this answer.
    static KVQMsg FailureResp() {
        KVQMsg msg(KVQ_FAILURE_RESP);
        msg.SetInt(KVQField::InvokeID, 7);
        msg.SetInt(KVQField::Status, 3);
        msg.SetInt(KVQField::Type, KVQ_MEDIA_LOGOUT_IND);
        msg.SetUniqueInstanceID("desk-1");
        return msg;
    }

    ProcessIdentityRecord identity;
    RecordingSink sink;
    CTICtrlBlockListRecord blocks;
};

TEST_F(SendKVQMsgTest, OneMessagePerPresentBlockWithItsCTINumberInFront) {
    // Entries read present, CTI number, XRB handle. Block 12 is absent and block 13 has no handle
    // (255), which leaves 11 and 14: two messages. The active flag stays false throughout, and the
    // TVL flavour ignores it.
    blocks.blocks = {{true, 11, 3}, {false, 12, 4}, {true, 13, 255}, {true, 14, 6}};
    blocks.trace = true;
    const KVQMsg msg = FailureResp();
    EXPECT_EQ(SendKVQMsg(msg), 2);
    const auto sent = sink.Sent();
    ASSERT_EQ(sent.size(), 2u);
    // Serialized once and compared with both bodies: the image is the same for each connection,
    // only the four bytes in front differ.
    std::vector<uint8_t> image(static_cast<size_t>(msg.GetLength()));
    msg.Serialize(image.data());
    const struct {
        int destination;
        uint32_t ctiNumber;
    } expected[] = {{3, 11}, {6, 14}};
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].call, "output");
        EXPECT_EQ(sent[i].destination, expected[i].destination);
        EXPECT_EQ(sent[i].messageClass, 17);
        EXPECT_EQ(sent[i].messageType, KVQ_FAILURE_RESP);
        ASSERT_EQ(sent[i].body.size(), 4 + image.size());
        EXPECT_EQ(platform::LoadU32(sent[i].body.data()), expected[i].ctiNumber);
        EXPECT_EQ(std::vector<uint8_t>(sent[i].body.begin() + 4, sent[i].body.end()), image);
    }
    // the block without an XRB handle had a buffer built and freed, nothing sent
    EXPECT_EQ(sink.allocated, sink.freed);
    // Two messages went out, yet the trace appears once, because it belongs to the call and not to
    // the block.
    EXPECT_EQ(
        TraceCount("SendKVQMsg: KVQ_FAILURE_RESP-- InvokeID = 7, ClientInvokeID = 0, Status = 3, Type = 51, "
                   "SessionID = 0, UniqueInstanceID = desk-1\n"),
        1);
}

TEST_F(SendKVQMsgTest, NoPresentBlockSendsNothingAndStillTraces) {
    blocks.blocks = {{false, 1, 2}};
    blocks.trace = true;
    EXPECT_EQ(SendKVQMsg(FailureResp()), 0);
    EXPECT_EQ(sink.SentCount(), 0u);
    EXPECT_EQ(TraceCount("SendKVQMsg: KVQ_FAILURE_RESP-- "), 1);

    // With tracing off the message is still sent, and the count stays at the 1 left by the first
    // call.
    blocks.trace = false;
    blocks.blocks = {{true, 1, 2}};
    EXPECT_EQ(SendKVQMsg(FailureResp()), 1);
    EXPECT_EQ(TraceCount("SendKVQMsg: KVQ_FAILURE_RESP-- "), 1);
}

TEST_F(SendKVQMsgTest, TheFlavourChoosesTheTraceForm) {
    // The fourth value marks the block active; without it the TDM send would skip the block and
    // return 0.
    blocks.blocks = {{true, 1, 2, true}};
    blocks.trace = true;
    // Both texts stop after Type, ahead of the unique instance id that TDM removes, so they differ
    // only in how they begin.
    const char* tvl =
        "SendKVQMsg: KVQ_FAILURE_RESP-- InvokeID = 7, ClientInvokeID = 0, Status = 3, Type = 51, ";
    const char* tdm = "SendKVQMsg -- InvokeID = 7, ClientInvokeID = 0, Status = 3, Type = 51, ";
    ASSERT_EQ(GetKVQSendFlavour(), KVQSendFlavour::TVL);
    SetKVQSendFlavour(KVQSendFlavour::TDM);
    EXPECT_EQ(SendKVQMsg(FailureResp()), 1);
    // Only EXPECT checks stand between the switch and this reset, so a failed check cannot leave
    // TDM set for the next test.
    SetKVQSendFlavour(KVQSendFlavour::TVL);
    EXPECT_EQ(TraceCount(tdm), 1);
    EXPECT_EQ(TraceCount(tvl), 0);
    EXPECT_EQ(SendKVQMsg(FailureResp()), 1);
    EXPECT_EQ(TraceCount(tdm), 1);
    EXPECT_EQ(TraceCount(tvl), 1);
}

// The TDM flavour sends to the blocks in CTI_ACTIVE only: a block with only a side of its CTI server present
// gets nothing; the TVL flavour sends to every present block.
TEST_F(SendKVQMsgTest, TheTDMFlavourSendsToActiveBlocksOnly) {
    // Present but not active, present and active, absent. TDM reaches block 12 alone; TVL reaches
    // 11 and 12.
    blocks.blocks = {{true, 11, 3, false}, {true, 12, 4, true}, {false, 13, 5, false}};
    SetKVQSendFlavour(KVQSendFlavour::TDM);
    EXPECT_EQ(SendKVQMsg(FailureResp()), 1);
    SetKVQSendFlavour(KVQSendFlavour::TVL);
    ASSERT_EQ(sink.SentCount(), 1u);
    EXPECT_EQ(platform::LoadU32(sink.Sent()[0].body.data()), 12u);
    EXPECT_EQ(SendKVQMsg(FailureResp()), 2);
}

// In the TDM flavour an answer goes out without the client's invoke id and unique instance id; an event keeps
// what it carries, and the TVL flavour echoes both.
TEST_F(SendKVQMsgTest, TheTDMFlavourAnswersWithoutTheClientsIDs) {
    blocks.blocks = {{true, 1, 2, true}};
    blocks.trace = true;
    KVQMsg answer = FailureResp();
    answer.SetInt(KVQField::ClientInvokeID, 9);
    // This type's name does not end in _RESP, so the TDM flavour leaves the message alone.
    KVQMsg advisory(KVQ_AGENT_INTERRUPT_ADVISORY_EVENT);
    advisory.SetInt(KVQField::InvokeID, 4);
    // Rebuilds a message from a recorded body, skipping the four bytes of CTI number. Indexes
    // follow the order of sending: 0 the TDM answer, 1 the advisory, 2 the TVL answer. at() throws
    // if fewer were sent, so a missing message fails the test before its body is touched.
    const auto read = [&](size_t index) {
        const auto sent = sink.Sent();
        KVQMsg m(sent.at(index).messageType);
        EXPECT_TRUE(
            m.Read(sent[index].body.data() + 4, sent[index].body.data() + sent[index].body.size(), nullptr));
        return m;
    };
    SetKVQSendFlavour(KVQSendFlavour::TDM);
    EXPECT_EQ(SendKVQMsg(answer), 1);
    EXPECT_EQ(SendKVQMsg(advisory), 1);
    SetKVQSendFlavour(KVQSendFlavour::TVL);
    // Sends the same object again: had the TDM send changed it, the ids checked below would be
    // gone.
    EXPECT_EQ(SendKVQMsg(answer), 1);
    const KVQMsg tdm = read(0);
    EXPECT_EQ(tdm.GetInt(KVQField::InvokeID), 7);
    EXPECT_EQ(tdm.GetInt(KVQField::ClientInvokeID), 0);
    EXPECT_EQ(tdm.GetUniqueInstanceID(), "");
    EXPECT_EQ(TraceCount("UniqueInstanceID"), 1);  // the TVL answer's trace only
    EXPECT_EQ(read(1).GetInt(KVQField::InvokeID), 4);
    const KVQMsg tvl = read(2);
    EXPECT_EQ(tvl.GetInt(KVQField::ClientInvokeID), 9);
    EXPECT_EQ(tvl.GetUniqueInstanceID(), "desk-1");
    // The caller's message stays as it was.
    EXPECT_EQ(answer.GetUniqueInstanceID(), "desk-1");
}

TEST_F(SendKVQMsgTest, AnImageThatFitsNoBodyIsRefusedNotCut) {
    blocks.blocks = {{true, 1, 2}};
    KVQMsg resp(KVQ_APP_PATH_UP_RESP);
    // 20 + 4 + 8 x 498 = 4008 bytes: the largest image that fits
    for (int i = 0; i < 498; ++i) resp.Members().AddMember(i, i);
    EXPECT_EQ(resp.GetLength(), 4008);
    EXPECT_EQ(SendKVQMsg(resp), 1);
    ASSERT_EQ(sink.SentCount(), 1u);
    // The 4008-byte image plus the four-byte CTI number.
    EXPECT_EQ(sink.Sent()[0].body.size(), 4012u);
    // One more member adds 8 bytes and makes 4016, past the limit. The sink count staying at 1
    // shows that no shortened image went out.
    resp.Members().AddMember(498, 498);
    EXPECT_EQ(SendKVQMsg(resp), 0);
    EXPECT_EQ(sink.SentCount(), 1u);
    EXPECT_TRUE(Traced("SendKVQMsg: KVQ_APP_PATH_UP_RESP image of 4016 bytes does not fit one message"));
    // a string longer than the body is refused the same way
    KVQMsg login(KVQ_MEDIA_LOGIN_RESP);
    login.SetUniqueInstanceID(std::string(70000, 'x'));
    EXPECT_EQ(SendKVQMsg(login), 0);
    // Type 86 has no KVQ class, so this is refused for its type before its length is considered.
    EXPECT_EQ(SendKVQMsg(KVQMsg(86)), 0);
    EXPECT_EQ(sink.SentCount(), 1u);
    EXPECT_TRUE(Traced("SendKVQMsg: <KVQ Msg Type(86)> is no KVQ message; not sent."));
}

}  // namespace kvq_send_test_local
