/*
 * Checks the message builder QVOOutput, and at the end CopyPaddedString, by building messages and
 * comparing the bytes that arrive at a recording sink or on a socket pair. The sink and the
 * process identity are process-wide pointers, which the fixture installs before each of its tests
 * and withdraws afterwards. A builder reserves a header, then records, and sends on Flush, or
 * earlier when a record no longer fits. The expected sizes follow from a body of 4012 bytes, less
 * 8 where the message class brings a sub-header.
 */
#include "transport/qvo_output.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"
#include "platform/byte_order.h"
#include "transport/pipe_test_support.h"
#include "transport/xrb/xrb_pipe.h"

namespace qvo_output_test_local {

using transport_test::RecordingSink;

// The identity and the sink are members handed out by address, so TearDown resets both global
// pointers before these members are destroyed.
class QVOOutputTest : public lnq_test::LnqTest {
  protected:
    void SetUp() override {
        LnqTest::SetUp();
        // This 5 comes back in the expected bytes: first in the sub-header, and as the fifth byte
        // of the frame header in the pipe test.
        identity.vktSystemID = 5;
        identity.sideA = 1;
        SetProcessIdentity(&identity);
        SetXRBSendSink(&sink);
    }
    void TearDown() override {
        SetXRBSendSink(nullptr);
        SetProcessIdentity(nullptr);
        LnqTest::TearDown();
    }
    // Fills records of `size` bytes with their index (1, 2, ...) as a 16-bit number followed by 'r'.
    static void FillRecord(uint8_t* record, int size, int index) {
        platform::StoreU16(record, static_cast<uint16_t>(index));
        for (int i = 2; i < size; ++i) record[i] = 'r';
    }

    ProcessIdentityRecord identity;
    RecordingSink sink;
};

TEST_F(QVOOutputTest, SubHeaderFromClass128AndRoomOfTheBody) {
    struct Case {
        uint8_t messageClass;
        // The sub-header takes 8 of the 4012 bytes, which leaves 4004; class 127 is the last
        // without it, 128 the first with it.
        int32_t room;
        bool subHeader;
    } cases[] = {{130, 4004, true}, {128, 4004, true}, {10, 4012, false}, {127, 4012, false}};
    for (const Case& c : cases) {
        // A sink for each case keeps SentCount at 1 and Sent()[0] on the message of this case.
        RecordingSink sink;
        SetXRBSendSink(&sink);
        QVOOutput out(kDestinationCentralController, 9, 7, c.messageClass, 4, 3);
        EXPECT_EQ(out.GetBytesLeft(), c.room) << int(c.messageClass);
        uint8_t* header = out.ReserveHeader(4);
        ASSERT_NE(header, nullptr);
        platform::StoreU32(header, 0x11223344);
        out.Flush();
        ASSERT_EQ(sink.SentCount(), 1u);
        transport_test::SentMessage sent = sink.Sent()[0];
        EXPECT_EQ(sent.call, "output");
        EXPECT_EQ(sent.destination, 9);
        EXPECT_EQ(sent.messageClass, c.messageClass);
        EXPECT_EQ(sent.messageType, 4);
        // Numbers are stored low byte first, so 0x11223344 becomes 44 33 22 11.
        std::vector<uint8_t> expected = {0x44, 0x33, 0x22, 0x11};
        // The sub-header bytes 7 and 3 are the third and the last constructor argument; the
        // remaining five bytes stay zero.
        if (c.subHeader) expected.insert(expected.begin(), {5, 7, 3, 0, 0, 0, 0, 0});
        EXPECT_EQ(sent.body, expected) << int(c.messageClass);
        // The local sink dies at the end of this pass, so the global pointer must go back to the
        // fixture's sink first.
        SetXRBSendSink(&this->sink);
    }
}

// A 20-byte header with a 16-bit count at offset 4 and 100-byte records: 39 records fit in one message;
// the 40th starts a second message that repeats the header with the count restarted.
TEST_F(QVOOutputTest, ContinuationRepeatsTheHeaderWithTheCountRestarted) {
    // Both count widths run through the same steps, as the place of the count is the only
    // difference.
    for (int width : {2, 4}) {
        RecordingSink sink;
        SetXRBSendSink(&sink);
        QVOOutput out(kDestinationOwnInput, 6, 9);
        uint8_t* header = out.ReserveHeader(20);
        ASSERT_NE(header, nullptr);
        // A different value in each byte shows a shifted or partly copied header in the second
        // message.
        for (int i = 0; i < 20; ++i) header[i] = static_cast<uint8_t>(0xC0 + i);
        if (width == 2) {
            out.SetCountLocation(header + 4);
        } else {
            out.SetLongCountLocation(header + 4);
        }
        for (int index = 1; index <= 40; ++index) {
            uint8_t* record = out.ReserveRecord(100);
            ASSERT_NE(record, nullptr);
            FillRecord(record, 100, index);
            // After 39 records the body holds 20 + 3900 = 3920 bytes; the 40th would need 4020 and
            // so sends the first message before it gets its space.
            EXPECT_EQ(sink.SentCount(), index <= 39 ? 0u : 1u) << index;
        }
        out.Flush();
        std::vector<transport_test::SentMessage> sent = sink.Sent();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].call, "checkpoint");
        ASSERT_EQ(sent[0].body.size(), 20u + 39 * 100);
        ASSERT_EQ(sent[1].body.size(), 20u + 100);
        for (const transport_test::SentMessage& message : sent) {
            const uint8_t* body = message.body.data();
            for (int i = 0; i < 20; ++i) {
                // The count overwrites the pattern in these bytes, so they are checked separately
                // as a number below.
                if (i >= 4 && i < 4 + width) continue;
                EXPECT_EQ(body[i], 0xC0 + i) << i;
            }
            // With width 2 this looks at bytes 6 and 7, which a 32-bit count would have
            // overwritten; with width 4 the loop has no pass.
            for (int i = 4 + width; i < 8; ++i) EXPECT_EQ(body[i], 0xC0 + i);
        }
        EXPECT_EQ(width == 2 ? platform::LoadU16(sent[0].body.data() + 4)
                             : platform::LoadU32(sent[0].body.data() + 4),
                  39u);
        EXPECT_EQ(width == 2 ? platform::LoadU16(sent[1].body.data() + 4)
                             : platform::LoadU32(sent[1].body.data() + 4),
                  1u);
        // Record 39 starts at 20 + 38 * 100 = 3820 in the first message, and record 40 directly
        // behind the repeated header in the second, so none is lost or doubled at the break.
        EXPECT_EQ(platform::LoadU16(sent[0].body.data() + 20 + 38 * 100), 39);
        EXPECT_EQ(platform::LoadU16(sent[1].body.data() + 20), 40);
        SetXRBSendSink(&this->sink);
    }
}

// The second argument of ReserveSpace only counts for the fit: 100 + 50 exceeds the 120 bytes
// left, so a new message starts although 100 alone would fit. Only the 100 are then taken, which
// leaves 3912.
TEST_F(QVOOutputTest, AFurtherSizeThatDoesNotFitContinuesEarly) {
    QVOOutput out(kDestinationOwnInput, 6, 9);
    // A header of size 0 still returns a position, and it has to be reserved before the first
    // record.
    ASSERT_NE(out.ReserveHeader(0), nullptr);
    ASSERT_NE(out.ReserveRecord(4012 - 120), nullptr);
    ASSERT_EQ(out.GetBytesLeft(), 120);
    EXPECT_NE(out.ReserveSpace(100, 50), nullptr);
    EXPECT_EQ(sink.SentCount(), 1u);
    EXPECT_EQ(out.GetBytesLeft(), 4012 - 100);
}

TEST_F(QVOOutputTest, ASecondCountLocationIsRefusedAndTheFirstStays) {
    QVOOutput out(kDestinationOwnInput, 6, 9);
    uint8_t* header = out.ReserveHeader(8);
    out.SetCountLocation(header);
    out.SetCountLocation(header + 2);
    out.SetLongCountLocation(header + 4);
    // The 16-bit and the 32-bit setter share one check and one trace text, so the two refused
    // calls count together.
    EXPECT_EQ(TraceCount("QVOOutput::SetCountLocation - TwoByteCountAddress not NULL!"), 2);
    out.ReserveRecord(4);
    out.Flush();
    ASSERT_EQ(sink.SentCount(), 1u);
    EXPECT_EQ(platform::LoadU16(sink.Sent()[0].body.data()), 1);
    // Bytes 4 to 7 stay zero because the refused long location never receives a count.
    EXPECT_EQ(platform::LoadU32(sink.Sent()[0].body.data() + 4), 0u);
}

TEST_F(QVOOutputTest, ADestroyedUnflushedBuilderSendsNothing) {
    {
        QVOOutput out(kDestinationCentralController, 10, 1);
        out.ReserveHeader(10);
        out.ReserveRecord(100);
    }
    EXPECT_EQ(sink.SentCount(), 0u);
    {
        // After a continuation only the full message went; the one being built goes with the builder.
        QVOOutput out(kDestinationCTI, 17, 1);
        out.ReserveHeader(0);
        out.ReserveRecord(4000);
        // 4000 + 100 is more than a body holds, so this call sends the first message and leaves
        // the second one unfinished.
        out.ReserveRecord(100);
    }
    EXPECT_EQ(sink.SentCount(), 1u);
    // One buffer was sent and one was dropped in the block above; equal counts show that the
    // destructor gave back the unsent one.
    EXPECT_EQ(sink.allocated, sink.freed);
}

// The sink hands out buffers full of 0xAB: nothing of that may reach a peer.
TEST_F(QVOOutputTest, SpaceIsZeroedAndOversizeRecordsAreRefused) {
    // Class 129 brings the sub-header, so the room is 4004, and 3998 after the 6-byte header.
    QVOOutput out(kDestinationCentralController, 3, 3, 129, 2, 1);
    uint8_t* header = out.ReserveHeader(6);
    header[0] = 1;
    EXPECT_EQ(out.ReserveRecord(3999), nullptr);  // 6 + 3999 > 4004: refused, nothing sent
    EXPECT_EQ(TraceCount("greater than room 3998"), 1);
    // The further size counts here too: 3000 + 999 = 3999 is one byte over what even an empty
    // message with this header could take.
    EXPECT_EQ(out.ReserveSpace(3000, 999), nullptr);
    EXPECT_EQ(out.ReserveRecord(-1), nullptr);
    uint8_t* record = out.ReserveRecord(3998);  // exactly fills the body
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(out.GetBytesLeft(), 0);
    out.Flush();
    ASSERT_EQ(sink.SentCount(), 1u);
    std::vector<uint8_t> body = sink.Sent()[0].body;
    // 8 bytes of sub-header, 6 of header and 3998 of record make exactly 4012.
    ASSERT_EQ(body.size(), 4012u);
    // Index 8 is the first header byte behind the sub-header; from 9 on nothing was written by the
    // test, so zeroes there come from the builder.
    EXPECT_EQ(body[8], 1);
    for (size_t i = 9; i < body.size(); ++i) ASSERT_EQ(body[i], 0) << i;
}

TEST_F(QVOOutputTest, BuilderMisuseIsTracedAndStaysInsideTheBody) {
    QVOOutput out(kDestinationOwnInput, 6, 9);
    // A record before any header: traced, and it goes behind an empty header.
    uint8_t* record = out.ReserveRecord(4);
    ASSERT_NE(record, nullptr);
    // The missing header counts as one of size 0, so the record lies at the very start of the
    // body.
    EXPECT_EQ(record, out.GetBuffer());
    EXPECT_EQ(TraceCount("QVOOutput::ReserveSpace - NextByte NULL!"), 1);
    // A second header drops the message and starts again.
    EXPECT_NE(out.ReserveHeader(2), nullptr);
    EXPECT_EQ(TraceCount("QVOOutput::ReserveHeader - NextByte not NULL!"), 1);
    EXPECT_EQ(TraceCount("Trying to allocate NewMessage while m_Buffer allocated!"), 1);
    // A fresh message makes the next call fail on its size alone, measured against the whole 4012
    // bytes.
    out.NewMessage();
    EXPECT_EQ(out.ReserveHeader(4013), nullptr);
    EXPECT_EQ(TraceCount("QVOOutput::ReserveHeader - headerSize 4013 greater than BytesLeft 4012!"), 1);
    // Destination 7 is accepted while building; it is Flush that traces it and sends nothing.
    QVOOutput bad(7, 6, 9);
    bad.ReserveHeader(1);
    bad.Flush();
    EXPECT_EQ(TraceCount("QVOOutput::Flush - Destination 7 invalid!"), 1);
    EXPECT_EQ(sink.SentCount(), 0u);
}

TEST_F(QVOOutputTest, SendErrorsAreTracedAndTheMessageIsLost) {
    sink.failSends = true;
    struct Case {
        int32_t kind;
        const char* text;
    } cases[] = {
        {kDestinationOwnInput, "Error from XRBSendInput trying to send message."},
        {kDestinationCentralController, "Error from XRBSendOutput sending CC output to XRB 4 VKT 2."},
        {kDestinationQTF, "Error from XRBSendOutput sending QTF output to XRB 4 VKT 2."},
        {kDestinationCTI, "Error from XRBSendOutput sending CTI output to XRB 4 VKT 2."}};
    for (const Case& c : cases) {
        // The 4 and the 2 given here are the XRB and VKT numbers in the expected texts.
        QVOOutput out(c.kind, 4, 2, 10, 1, 1);
        out.ReserveHeader(1);
        out.Flush();
        EXPECT_EQ(TraceCount(c.text), 1) << c.text;
    }
    // The sink did not take the buffers of the failed sends, so the builders had to free them.
    EXPECT_EQ(sink.allocated, sink.freed);
    sink.refuse = true;
    // The buffer is requested in the constructor, as the trace is there before any other call. The
    // calls that follow must cope with having none.
    QVOOutput none(kDestinationOwnInput, 6, 9);
    EXPECT_EQ(TraceCount("Unable to allocate XRB buffer."), 1);
    EXPECT_EQ(none.ReserveHeader(4), nullptr);
    EXPECT_EQ(none.ReserveRecord(4), nullptr);
    none.Flush();
}

// Without XRB input a message to the own input goes to the input pipe as frame header and body.
TEST_F(QVOOutputTest, OwnInputWithoutXrbGoesToTheInputPipeFramed) {
    identity.xrbIn = 0;
    int fds[2];
    // SOCK_SEQPACKET keeps message boundaries, so one Read returns exactly one frame.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
    XRBPipe input("QVOInput", ".");
    input.Adopt(fds[0]);
    XRBPipeConnection reader(fds[1]);
    identity.inputPipe = &input;
    QVOOutput out(kDestinationOwnInput, 6, 7);
    uint8_t* header = out.ReserveHeader(3);
    header[0] = 'a';
    out.Flush();
    uint8_t buffer[64];
    size_t got = 0;
    ASSERT_EQ(reader.Read(buffer, sizeof(buffer), &got), 1);
    // 16 bytes of frame header and 3 of body: the body size 3 stands low byte first at offset 2,
    // and the constructor's 6 and 7 are the last two header bytes.
    const std::vector<uint8_t> expected = {0, 16, 3, 0, 5, 0, 2, 0, 0, 0, 0, 0, 0, 0, 6, 7, 'a', 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + got), expected);
    // In playback nothing is written.
    identity.playback = 1;
    QVOOutput playback(kDestinationOwnInput, 6, 7);
    playback.ReserveHeader(3);
    playback.Flush();
    input.Close();
    // Data still queued would be read before the end of the stream, so 0 right after Close shows
    // that the playback message was not written.
    EXPECT_EQ(reader.Read(buffer, sizeof(buffer), &got), 0);
    EXPECT_EQ(sink.SentCount(), 0u);
}

// The size n includes the terminator: "abcdef" into 4 bytes keeps "abc" and a zero. The expected
// strings carry an explicit length because a plain literal would end at its first zero.
TEST(CopyPaddedStringTest, CopiesAtMostNMinusOneAndZeroFills) {
    struct Case {
        const char* text;
        size_t n;
        std::string expected;
    } cases[] = {{"abc", 6, std::string("abc\0\0\0", 6)},
                 {"abcdef", 4, std::string("abc\0", 4)},
                 {nullptr, 3, std::string(3, '\0')},
                 {"", 1, std::string(1, '\0')}};
    for (const Case& c : cases) {
        // Filling with 'x' first makes each byte visible that the copy fails to overwrite.
        std::string field(c.n, 'x');
        CopyPaddedString(field.data(), c.n, c.text);
        EXPECT_EQ(field, c.expected);
    }
}

}  // namespace qvo_output_test_local
