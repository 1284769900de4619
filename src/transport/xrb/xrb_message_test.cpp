// XRB header and packet codecs, and the framing of the state-transfer record stream.
#include "transport/xrb/xrb_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xrb_message_test_local {

// Keeps each reason in order of arrival, so a test can count refusals as well as see that one
// came.
class RecordingReporter : public XrbReporter {
  public:
    void Refused(const char* reason) override { reasons.push_back(reason); }
    std::vector<std::string> reasons;
};

// Compares the encoders with fixed bytes and not just with the decoder, because a byte-order
// mistake made alike in both directions would survive a round trip.
TEST(XrbMessageTest, HeaderHasItsGoldenBytes) {
    XrbHeader header;
    header.bodyLength = 0x0FAC;  // 4012
    header.source = 20;
    header.destination = 1;
    header.flags = kXrbFlagSideA | kXrbFlagCheckpoint;
    header.priority = 2;
    header.vtime = -2;
    header.sequence = kXrbCheckpointSequence;
    header.messageClass = 128;
    header.messageType = 1;
    uint8_t bytes[kXrbHeaderSize];
    EncodeXrbHeader(header, bytes);
    const uint8_t golden[kXrbHeaderSize] = {0x00, 0x10, 0xAC, 0x0F, 0x14, 0x01, 0x06, 0x02,
                                            0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x01};
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 16), std::vector<uint8_t>(golden, golden + 16));
    const XrbHeader back = DecodeXrbHeader(bytes);
    EXPECT_EQ(back.vtime, -2);
    EXPECT_EQ(back.sequence, 0xFFFF);
    EXPECT_EQ(back.bodyLength, 4012);
    EXPECT_EQ(back.messageClass, 128);

    // A send counter (and a vtime) whose two bytes differ: a swapped or misplaced field shows.
    header.flags = kXrbFlagSideA;
    header.vtime = 0x12345678;
    header.sequence = 0x1234;
    EncodeXrbHeader(header, bytes);
    // The vtime 0x12345678 lies low byte first as 78 56 34 12 at offset 8, followed by the
    // sequence 0x1234 as 34 12 at offset 12.
    const uint8_t counted[kXrbHeaderSize] = {0x00, 0x10, 0xAC, 0x0F, 0x14, 0x01, 0x02, 0x02,
                                             0x78, 0x56, 0x34, 0x12, 0x34, 0x12, 0x80, 0x01};
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 16), std::vector<uint8_t>(counted, counted + 16));
    EXPECT_EQ(DecodeXrbHeader(counted).sequence, 0x1234);
    EXPECT_EQ(DecodeXrbHeader(counted).vtime, 0x12345678);

    // A whole packet: body length 8, class 2 and subtype 12 (0x0C), then handle 20, mode 2, two
    // zeros and the value. The array starts uninitialised, so the encoder itself has to write the
    // two unused bytes.
    uint8_t request[12];
    EncodeXrbStateRequest(20, kXrbReceiveState, 0x01020304, request);
    const uint8_t requestGolden[12] = {0x08, 0x00, 0x02, 0x0C, 0x14, 0x02,
                                       0x00, 0x00, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(std::vector<uint8_t>(request, request + 12),
              std::vector<uint8_t>(requestGolden, requestGolden + 12));
}

// A data packet of `body` message bytes whose fields may be falsified.
std::vector<uint8_t> DataPacket(uint16_t body, uint16_t claimedBody, uint8_t headerLength = 16) {
    // The packet header tells the true size, so ReadXrbPacket passes and a refusal has to come
    // from ReadXrbDataMessage. DataPacket(4, 100) is 24 bytes long: the packet header says 16 + 4
    // = 20, while the XRB header claims 100 message bytes.
    std::vector<uint8_t> packet(kXrbMessageHeaderRoom + body, 0);
    EncodeXrbPacketHeader(static_cast<uint16_t>(kXrbHeaderSize + body), kXrbData, packet.data());
    XrbHeader header;
    header.headerLength = headerLength;
    header.bodyLength = claimedBody;
    EncodeXrbHeader(header, packet.data() + kXrbPacketHeaderSize);
    return packet;
}

// ReadXrbPacket has to run first, since it fills the view that ReadXrbDataMessage checks. The
// accepted cases sit at both ends of the body range, 0 and 4012.
TEST(XrbMessageTest, ReceivedLengthsAreCheckedBeforeUse) {
    struct Case {
        const char* name;
        std::vector<uint8_t> packet;
        bool accepted;
    };
    std::vector<uint8_t> truncated = DataPacket(8, 8);
    truncated.resize(truncated.size() - 1);  // the packet header claims one byte more than arrived
    std::vector<uint8_t> wrongClass = DataPacket(4, 4);
    wrongClass[2] = 3;
    // The packet header matches these 10 body bytes, so it is left to ReadXrbDataMessage to refuse
    // them as too few for a 16-byte header.
    std::vector<uint8_t> shortData(kXrbPacketHeaderSize + 10, 0);
    EncodeXrbPacketHeader(10, kXrbData, shortData.data());
    const Case cases[] = {
        {"largest body", DataPacket(4012, 4012), true},
        {"empty body", DataPacket(0, 0), true},
        {"body over 4012", DataPacket(4013, 4013), false},
        {"XRB length beyond the packet", DataPacket(4, 100), false},
        {"XRB length short of the packet", DataPacket(8, 4), false},
        {"header length not 16", DataPacket(4, 4, 20), false},
        {"packet shorter than its length", truncated, false},
        {"packet class not 2", wrongClass, false},
        {"data packet without a whole XRB header", shortData, false},
    };
    for (const Case& c : cases) {
        RecordingReporter reporter;
        XrbPacketView packet;
        XrbHeader header;
        const bool accepted =
            ReadXrbPacket(c.packet.data(), c.packet.data() + c.packet.size(), &packet, &reporter) &&
            ReadXrbDataMessage(packet, &header, &reporter);
        EXPECT_EQ(accepted, c.accepted) << c.name;
        // The && stops at the first refusal, so a refused packet leaves one reason and an accepted
        // one none.
        EXPECT_EQ(reporter.reasons.size(), c.accepted ? 0u : 1u) << c.name;
    }
    RecordingReporter reporter;
    XrbPacketView packet;
    const uint8_t three[3] = {0, 0, 2};
    EXPECT_FALSE(ReadXrbPacket(three, three + 3, &packet, &reporter));
}

// Frames written for a list of record lengths: each frame's length.
std::vector<uint32_t> FrameLengths(const std::vector<uint32_t>& records,
                                   std::vector<std::vector<uint8_t>>* out) {
    std::vector<uint32_t> lengths;
    XrbFrameWriter writer([&](const uint8_t* frame, uint32_t length) {
        lengths.push_back(length);
        out->emplace_back(frame, frame + length);
        return true;
    });
    for (size_t i = 0; i < records.size(); ++i) {
        // Record i is filled with the byte i + 1, which lets the assembler test tell records apart
        // by content as well as length.
        std::vector<uint8_t> record(records[i], static_cast<uint8_t>(i + 1));
        EXPECT_TRUE(writer.PutRecord(record.data(), records[i]));
    }
    EXPECT_TRUE(writer.Flush());
    return lengths;
}

TEST(XrbMessageTest, FramesFillTo4028AndNeverSplitALengthWord) {
    struct Case {
        const char* name;
        std::vector<uint32_t> records;
        std::vector<uint32_t> frames;
    };
    // Each record costs its bytes plus a 4-byte length word. With {4021, 10} the first takes 4025
    // and leaves 3 bytes, so that frame goes short and the next holds 4 + 10 = 14. With {4020, 10}
    // the 4 free bytes take the length word and the 10 bytes follow alone. Flush must not add an
    // empty frame after an exact fill.
    const Case cases[] = {
        {"4024-byte record fills a frame exactly", {4024}, {4028}},
        {"4025-byte record leaves its last byte for the next frame", {4025}, {4028, 1}},
        {"3 bytes free: the frame goes before the next length word", {4021, 10}, {4025, 14}},
        {"4 bytes free: the length word fits, the record runs on", {4020, 10}, {4028, 10}},
        {"empty record is a bare length word", {0}, {4}},
        {"record over several frames", {10000}, {4028, 4028, 1948}},
        {"no records, no frame", {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<uint8_t>> frames;
        EXPECT_EQ(FrameLengths(c.records, &frames), c.frames) << c.name;
    }
}

TEST(XrbMessageTest, AssemblerRebuildsEveryRecordAcrossFrames) {
    // The third record starts at byte 9 of the first frame: its length word ends at 13, 4015 bytes
    // fit and 6 spill into the next frame. The two zero lengths must each reach the callback as a
    // record of their own.
    const std::vector<uint32_t> lengths = {0, 1, 4021, 4024, 10, 4025, 9000, 3, 0, 70000};
    std::vector<std::vector<uint8_t>> frames;
    FrameLengths(lengths, &frames);
    RecordingReporter reporter;
    std::vector<std::vector<uint8_t>> records;
    XrbRecordAssembler assembler(
        [&](const uint8_t* record, uint32_t length) {
            records.emplace_back(record, record + length);
            return true;
        },
        1 << 20, &reporter);
    for (const auto& frame : frames)
        ASSERT_TRUE(assembler.PutFrame(frame.data(), static_cast<uint32_t>(frame.size())));
    EXPECT_TRUE(assembler.End());
    ASSERT_EQ(records.size(), lengths.size());
    for (size_t i = 0; i < lengths.size(); ++i)
        EXPECT_EQ(records[i], std::vector<uint8_t>(lengths[i], static_cast<uint8_t>(i + 1))) << i;
    EXPECT_TRUE(reporter.reasons.empty());
}

TEST(XrbMessageTest, AssemblerRefusesBadFramesAndStreams) {
    auto accept = [](const uint8_t*, uint32_t) { return true; };
    std::vector<uint8_t> big(kXrbStateFrameCapacity + 1, 0);
    const uint8_t huge[4] = {0xFF, 0xFF, 0xFF, 0x7F};  // a record of 2 GiB
    const uint8_t cut[6] = {10, 0, 0, 0, 1, 2};        // 10 bytes announced, 2 sent
    struct Case {
        const char* name;
        std::vector<uint8_t> frame;
        bool frameTaken;
        bool endAccepted;
    };
    const Case cases[] = {
        {"empty frame", {}, false, false},
        {"frame over 4028 bytes", big, false, false},
        {"record longer than the receiver accepts", {huge, huge + 4}, false, false},
        {"stream ends inside a record", {cut, cut + 6}, true, false},
        {"stream ends inside a length word", {1, 0}, true, false},
    };
    for (const Case& c : cases) {
        RecordingReporter reporter;
        // The limit is 1048576 bytes, so the announced 2147483647 is refused on its length word
        // alone.
        XrbRecordAssembler assembler(accept, 1 << 20, &reporter);
        EXPECT_EQ(assembler.PutFrame(c.frame.data(), static_cast<uint32_t>(c.frame.size())), c.frameTaken)
            << c.name;
        // After a refused frame End must fail too, without a second report; the two cut streams
        // are first refused here. Either way one reason is recorded.
        EXPECT_EQ(assembler.End(), c.endAccepted) << c.name;
        EXPECT_EQ(reporter.reasons.size(), 1u) << c.name;
    }
    // A record the builder refuses stops the stream.
    RecordingReporter reporter;
    // The frame is well formed and its record within the limit of 100, so the callback's false
    // alone fails PutFrame. End then fails although no record is half-received: the failure lasts.
    XrbRecordAssembler refusing([](const uint8_t*, uint32_t) { return false; }, 100, &reporter);
    const uint8_t one[5] = {1, 0, 0, 0, 9};
    EXPECT_FALSE(refusing.PutFrame(one, 5));
    EXPECT_FALSE(refusing.End());
}

}  // namespace xrb_message_test_local
