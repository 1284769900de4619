/*
 * Tests the relay's checks, its partner test and its priority texts against a sink that records
 * sends in memory. The fixture installs the sink before each test and removes it afterwards. Event
 * and Header build a body and a header that fit together, and the failure cases then change one
 * property at a time, so that the error text shows which check refused the message.
 */
#include "intake/central/lnq_relay.h"

#include <gtest/gtest.h>

#include <vector>

#include "transport/xrb/xrb_send_sink.h"

namespace lnq_relay_test_local {

// Captures what is sent; AllocBuffer hands out heap blocks the sink frees again.
struct CaptureSink : XRBSendSink {
    std::vector<std::vector<uint8_t>> sent;
    std::vector<int> destinations;
    // What SendOutput returns; a test sets it to 0 to make the send fail, and then nothing is
    // recorded.
    int result = 1;
    uint8_t* AllocBuffer(uint32_t length) override { return new uint8_t[length]; }
    void FreeBuffer(uint8_t* body) override { delete[] body; }
    // The relay is expected to use SendOutput alone, so checkpoint and input sends free the body,
    // record nothing and return 0, which is not a success.
    int SendCheckpoint(uint8_t, uint8_t, int, uint8_t* body, uint32_t) override { return Drop(body); }
    int SendInput(uint8_t, uint8_t, int, uint8_t* body, uint32_t) override { return Drop(body); }
    // The body is freed whatever the result, so its bytes are copied into `sent` first.
    int SendOutput(uint8_t destination, uint8_t, uint8_t, uint8_t* body, uint32_t length) override {
        if (result == 1) {
            sent.emplace_back(body, body + length);
            destinations.push_back(destination);
        }
        delete[] body;
        return result;
    }
    int Drop(uint8_t* body) {
        delete[] body;
        return 0;
    }
};

struct LnqRelayTest : ::testing::Test {
    CaptureSink sink;
    void SetUp() override { SetXRBSendSink(&sink); }
    // The sink is a member of the fixture, so the installed pointer has to be cleared before the
    // fixture is destroyed.
    void TearDown() override { SetXRBSendSink(nullptr); }
};

// A relayed event message of `data` data bytes: sub-header {3, 0, 2, 0, 0}, version 6, data length.
std::vector<uint8_t> Event(uint16_t data, uint8_t version = 6) {
    // The filler is nonzero, so data bytes lost or zeroed on the way would show in the comparison.
    // The length goes in low byte first: 17 is stored as 17, 0 in a body of 57 bytes.
    std::vector<uint8_t> body(40 + data, 0x5A);
    body[0] = 3;
    body[1] = 0;
    body[2] = 2;
    body[8] = version;
    body[32] = static_cast<uint8_t>(data);
    body[33] = static_cast<uint8_t>(data >> 8);
    return body;
}

// The defaults pass the header checks of a relay whose own handle is 20; a test overrides only the
// field it wants refused.
XrbHeader Header(size_t length, uint8_t type = 1, uint8_t source = 20, uint8_t flags = kXrbFlagCheckpoint) {
    XrbHeader h;
    h.messageClass = 128;
    h.messageType = type;
    h.bodyLength = static_cast<uint16_t>(length);
    h.source = source;
    h.flags = flags;
    return h;
}

TEST_F(LnqRelayTest, WellFormedOwnCheckpointIsPassedOnByteForByte) {
    const std::vector<uint8_t> body = Event(17);
    std::string error;
    ASSERT_TRUE(lnq_relay::Relay(Header(body.size()), body.data(), 20, 30, &error)) << error;
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(sink.sent[0], body);
    EXPECT_EQ(sink.destinations[0], 30);
}

TEST_F(LnqRelayTest, BadMessagesAreDropped) {
    const std::vector<uint8_t> good = Event(17);
    std::vector<uint8_t> longer = good;
    // Now 58 bytes, while the data length inside still says 17 and so calls for 57.
    longer.push_back(0);
    // One byte below the fixed length of 40, the largest body that is still too short.
    const std::vector<uint8_t> shortBody(39, 0);
    const std::vector<uint8_t> version5 = Event(17, 5);
    struct Case {
        XrbHeader header;
        const std::vector<uint8_t>* body;
        const char* error;
    };
    XrbHeader otherClass = Header(good.size());
    otherClass.messageClass = 6;
    // The rows follow the order of the checks in Relay. Source 21 and a cleared checkpoint flag
    // give the same text, since one condition tests both.
    const Case cases[] = {
        {otherClass, &good, "Bad message class"},
        {Header(good.size(), 2), &good, "Bad message type"},
        {Header(good.size(), 1, 21), &good, "Not a checkpoint of this process"},
        {Header(good.size(), 1, 20, 0), &good, "Not a checkpoint of this process"},
        {Header(shortBody.size()), &shortBody, "Received short message"},
        {Header(version5.size()), &version5, "Received message with bad version"},
        {Header(longer.size()), &longer, "Received bad message"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(lnq_relay::Relay(c.header, c.body->data(), 20, 30, &error));
        EXPECT_EQ(error, c.error);
    }
    // Of those, only the partner's checkpoint (another source, checkpoint flag) is the partner's to relay:
    // the handler drops it without an error; the others are errors.
    EXPECT_TRUE(lnq_relay::IsPartnerCheckpoint(Header(good.size(), 1, 21), 20));
    // Each header misses at least one condition: own source, no flag, no flag with another source,
    // wrong type, wrong class, and no handle as the source.
    for (const XrbHeader& h :
         {Header(good.size()), Header(good.size(), 1, 20, 0), Header(good.size(), 1, 21, 0),
          Header(good.size(), 2, 21), otherClass, Header(good.size(), 1, kXrbNoHandle)})
        EXPECT_FALSE(lnq_relay::IsPartnerCheckpoint(h, 20));
    EXPECT_TRUE(sink.sent.empty());
    // The message is well formed this time, so the failure can come only from the sink.
    sink.result = 0;
    std::string error;
    EXPECT_FALSE(lnq_relay::Relay(Header(good.size()), good.data(), 20, 30, &error));
    EXPECT_EQ(error, "Call to XRBSendOutput failed");
    EXPECT_STREQ(lnq_relay::PriorityText(2), "MEDIUM_PRIORITY");
    EXPECT_STREQ(lnq_relay::PriorityText(0), "LOW_PRIORITY");
    EXPECT_STREQ(lnq_relay::PriorityText(7), "HIGH_PRIORITY");
}

}  // namespace lnq_relay_test_local
