/*
 * Pins the wire format of the handshake and packet header by comparing encoder output with fixed
 * hex strings, and checks version negotiation and heartbeat unit conversion. The QoS forms are
 * built from a default flow and compared with one shared 68-byte text, so a change in the defaults
 * or in the flow layout fails both the client and the server test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "transport/fwz/fwz_packet.h"

namespace fwz_handshake_test_local {

// Writes the high half of each byte first, so the text reads in wire order.
std::string Hex(const uint8_t* bytes, size_t size) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// The flow of a connection without a caller's FWZ_QOS (Low defaults, flags 7), 68 bytes.
const char kLowFlow[] =
    "07000000"
    "00100000"
    "FFFFFFFF"
    "00140000"
    "E8030000"
    "FFFFFFFF"
    "02000040"
    "FFFFFFFF"
    "0A000000"
    "19000000"
    "2D000000"
    "19000000"
    "00000000"
    "0A000000"
    "01000000"
    "00000000"
    "00000000";

TEST(FwzPacketHeader, IsLittleEndianLengthClassSubtype) {
    uint8_t bytes[4];
    // The length goes out low byte first, 34 12, followed by the class 02 and the subtype 01.
    EncodePacketHeader(FwzPacketHeader{0x1234, 2, 1}, bytes);
    EXPECT_EQ(Hex(bytes, 4), "34120201");
    FwzPacketHeader header = DecodePacketHeader(bytes);
    EXPECT_EQ(header.length, 0x1234);
    EXPECT_EQ(header.packetClass, 2);
    EXPECT_EQ(header.subtype, 1);
}

TEST(FwzHandshake, PreQosFormsMatchTheirGoldenBytes) {
    uint8_t client[kFwzPreQosClientSize];
    // 2500 ms are 25 units of 100 ms, 0x0019, and port 39500 is 0x9A4C. This form writes both high
    // byte first.
    EncodePreQosClientHandshake(FwzHeartbeatUnits(2500), 39500, client);
    EXPECT_EQ(Hex(client, sizeof client), "CD0000199A4C");
    // 0xFFFF is passed through as it is and not divided by 100.
    EncodePreQosClientHandshake(FwzHeartbeatUnits(0xFFFF), 39501, client);
    EXPECT_EQ(Hex(client, sizeof client), "CD00FFFF9A4D");
    uint8_t server[kFwzPreQosServerSize];
    EncodePreQosServerHandshake(39999, server);
    EXPECT_EQ(Hex(server, sizeof server), "CD009C3F");
}

TEST(FwzHandshake, QosEnabledClientFormMatchesItsGoldenBytes) {
    FwzQosClientHandshake handshake;
    handshake.heartbeatUnits = FwzHeartbeatUnits(0xFFFF);
    handshake.heartbeatCount = 5;
    // Here numbers go low byte first: 30 becomes 1E00 and 1 becomes 0100. With 16 bytes ahead of
    // two flows the message has 152 bytes.
    handshake.pingInterval = 30;
    handshake.ackInterval = 1;
    handshake.sendFlow = FwzBuildFlow(FwzCompleteQos(nullptr), true);
    handshake.recvFlow = FwzBuildFlow(FwzCompleteQos(nullptr), false);
    uint8_t bytes[kFwzQosClientSize];
    EncodeQosClientHandshake(handshake, bytes);
    EXPECT_EQ(Hex(bytes, sizeof bytes), std::string("CD010001"
                                                    "FFFF"
                                                    "05"
                                                    "00"
                                                    "1E00"
                                                    "0100"
                                                    "00000000") +
                                            kLowFlow + kLowFlow);
    handshake.heartbeatUnits = FwzHeartbeatUnits(2500);
    EncodeQosClientHandshake(handshake, bytes);
    EXPECT_EQ(bytes[4], 25);
    EXPECT_EQ(bytes[5], 0);
    FwzQosClientHandshake back = DecodeQosClientHandshake(bytes);
    EXPECT_EQ(back.heartbeatUnits, 25);
    // Comes from the fourth flow field, 00140000, which is 0x1400 read low byte first.
    EXPECT_EQ(back.sendFlow.peakBandwidth, 5120u);
}

TEST(FwzHandshake, QosEnabledServerFormMatchesItsGoldenBytes) {
    FwzFlowSpec flow = FwzBuildFlow(FwzCompleteQos(nullptr), true);
    uint8_t bytes[kFwzQosServerSize];
    EncodeQosServerHandshake(1, flow, flow, bytes);
    EXPECT_EQ(Hex(bytes, sizeof bytes), std::string("CD010000") + kLowFlow + kLowFlow);
}

TEST(FwzHandshake, VersionNegotiationFollowsTheTable) {
    struct Case {
        // A range is accepted if it contains version 1: 0-3 and 1-5 agree on 1, while 0-0 and 2-3
        // fail. The reversed ranges 1-0 and 3-2 are refused as well.
        uint8_t lowest, highest;
        int accepted;
        uint8_t agreed;
    } cases[] = {
        {0, 1, 1, 1}, {0, 3, 1, 1}, {1, 1, 1, 1}, {1, 5, 1, 1}, {0, 0, 0, 0},
        {2, 3, 0, 0}, {1, 0, 0, 0}, {3, 2, 0, 0}, {2, 2, 0, 0},
    };
    for (const Case& c : cases) {
        // A filler that matches no expected version, so an accepted case that leaves agreed
        // unwritten fails.
        uint8_t agreed = 0xEE;
        EXPECT_EQ(FwzNegotiateVersion(c.lowest, c.highest, &agreed), c.accepted)
            << int(c.lowest) << "-" << int(c.highest);
        if (c.accepted) {
            EXPECT_EQ(agreed, c.agreed);
        }
    }
}

TEST(FwzHandshake, HeartbeatUnitsStayInSixteenBits) {
    EXPECT_EQ(FwzHeartbeatFromUnits(25), 2500);
    EXPECT_EQ(FwzHeartbeatFromUnits(0xFFFF), 0xFFFF);
    // 700 units would be 70000 ms; the result stops at 65500, the largest multiple of 100 that
    // fits 16 bits.
    EXPECT_EQ(FwzHeartbeatFromUnits(700), 65500);  // would wrap to 4464 ms
    EXPECT_EQ(FwzHeartbeatFromUnits(0), 100);      // never a heartbeat loop without a pause
}

}  // namespace fwz_handshake_test_local
