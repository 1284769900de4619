// The pre-route and pre-call messages of the central controller byte by byte: the fixed parts at their
// offsets, the floating strings and the ECC block after them, and each refusal of a reader.
#include "routing/pre_calls/pre_call_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "routing/call_source/call_source_matching.h"

namespace pre_call_messages_test_local {

namespace pcm = pre_call_messages;

// Keeps each refusal's reason in order, so a test can check that a reader reported a refusal, how
// many times it did so and with which words.
struct Recording : pcm::Reporter {
    std::vector<std::string> reasons;
    void Refused(const std::string& reason) override { reasons.push_back(reason); }
};

// Reads a signed 32-bit field at a byte offset of a written message; the caller must keep the four
// bytes inside the vector, since nothing is checked here.
int32_t I32(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<int32_t>(platform::LoadU32(bytes.data() + at));
}

// Builds a message whose main fields differ from their defaults, so that a swapped offset or a
// dropped field shows up. The unset fields matter too: the eight empty variables and the empty
// strings still take 4 bytes each in the body.
pcm::DeviceTargetPreCall SamplePreCall() {
    pcm::DeviceTargetPreCall m;
    m.peripheralID = 5000;
    m.routeID = 6001;
    m.routeCrossRefID = 901;
    m.key = {150001, 77};
    m.networkTargetID = 7100;
    m.sequenceNumber = 2;
    m.delayQTime = 10;
    m.skillGroupSkillTargetID = 3001;
    m.agentSkillTargetID = 4001;
    m.callTypeID = 12;
    m.invokeID = 99;
    m.mrDomainID = 1;
    m.delayRouterTime = 14;
    m.skillGroupDelayQTime = 3;
    m.callQueuedByRouter = 1;
    m.network.dialogID = 0x1234;
    m.network.ccid = {1, 2, 3, 4, 5, 6, 7, 8};
    m.networkCallFlags = 3;
    m.eccPayloadID = 0x01020304;
    m.origOperationType = 5;
    m.dialedNumber = "8005550100";
    m.ani = "4085550111";
    m.ced = "42";
    m.variables[0] = "pv-one";
    m.variables[9] = "pv-ten";
    m.ecc = {0xA1, 0xA2, 0xA3};
    m.callGUID = "guid";
    m.ccaiConfigId = "ccai";
    m.enabledServices = {7, 9};
    return m;
}

// Checks absolute offsets first and the round trip after them. A round trip alone would pass if
// writer and reader shared the same wrong offset.
TEST(PreCallMessagesTest, TheDeviceTargetPreCallKeepsItsFixedOffsetsAndFloatingParts) {
    const std::vector<uint8_t> bytes = pcm::Write(SamplePreCall());
    EXPECT_EQ(platform::LoadU16(bytes.data()), 5000);
    EXPECT_EQ(I32(bytes, 4), 6001);
    EXPECT_EQ(I32(bytes, 8), 901);
    EXPECT_EQ(I32(bytes, 12), 150001);
    EXPECT_EQ(I32(bytes, 16), 77);
    EXPECT_EQ(I32(bytes, 20), 7100);
    EXPECT_EQ(I32(bytes, 52), 14);
    EXPECT_EQ(platform::LoadU16(bytes.data() + 56), 3);
    EXPECT_EQ(bytes[58], 1);
    EXPECT_EQ(I32(bytes, 68), 0x1234);
    EXPECT_EQ(bytes[88], 1);
    EXPECT_EQ(I32(bytes, 96), 3);
    // The payload id lies unaligned at 110; the service count at 114.
    EXPECT_EQ(platform::LoadU32(bytes.data() + 110), 0x01020304u);
    EXPECT_EQ(platform::LoadU16(bytes.data() + 114), 2);
    EXPECT_EQ(platform::LoadU16(bytes.data() + 124), 5);
    // The dialed number at 128: length 10, the characters, a NUL and padding to 16 bytes.
    EXPECT_EQ(platform::LoadU16(bytes.data() + 128), 10);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 130), 10), "8005550100");
    EXPECT_EQ(bytes[140], 0);
    EXPECT_EQ(platform::LoadU16(bytes.data() + 144), 10);  // the ANI follows at (10 + 6) & ~3
    // Ends in the two services.
    EXPECT_EQ(platform::LoadU16(bytes.data() + bytes.size() - 4), 7);
    // The list of services closes the message without padding, 2 bytes for each service, so the
    // last two values can be checked from the end whatever the strings before them take.
    EXPECT_EQ(platform::LoadU16(bytes.data() + bytes.size() - 2), 9);

    Recording reporter;
    pcm::DeviceTargetPreCall read;
    ASSERT_TRUE(pcm::Read(bytes.data(), bytes.size(), read, reporter));
    EXPECT_EQ(read.variables[9], "pv-ten");
    EXPECT_EQ(read.ecc, (std::vector<uint8_t>{0xA1, 0xA2, 0xA3}));
    EXPECT_EQ(read.ccaiConfigId, "ccai");
    EXPECT_EQ(read.enabledServices, (std::vector<uint16_t>{7, 9}));
    EXPECT_EQ(read.network.ccid[7], 8);
    // Writing the message again and comparing all bytes also covers sample fields without an
    // expectation of their own, such as the GUID or the invoke id.
    EXPECT_EQ(pcm::Write(read), bytes);
}

// Each case spoils one rule of an otherwise good record, so the expected reason can only come from
// that rule.
TEST(PreCallMessagesTest, AReaderRefusesShortRecordsLengthsPastTheEndAndECCAbove2000) {
    const std::vector<uint8_t> good = pcm::Write(SamplePreCall());
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    std::vector<uint8_t> longText = good;
    // The dialed number's length lies at 128, the first byte after the fixed part; 0xFFF0
    // characters reach far beyond the record's end.
    platform::StoreU16(longText.data() + 128, 0xFFF0);
    std::vector<uint8_t> cut(good.begin(), good.end() - 2);  // the last service is missing
    pcm::DeviceTargetPreCall big = SamplePreCall();
    // One byte above kMaxECCLength, the smallest length that must be refused.
    big.ecc.assign(2001, 0x55);
    std::vector<uint8_t> negative = pcm::Write(SamplePreCall());
    // The ECC block follows the 4 strings and 10 variables.
    size_t at = 128;
    // Steps over one floating string at a time by its padded size: the dialed number of 10
    // characters takes (10 + 6) & ~3 = 16 bytes, an empty string (0 + 6) & ~3 = 4. After 14
    // strings, `at` is at the ECC length.
    for (int i = 0; i < 14; ++i) at += (platform::LoadU16(negative.data() + at) + 6u) & ~3u;
    // All bits set reads as -1 in the signed ECC length.
    platform::StoreU32(negative.data() + at, 0xFFFFFFFF);
    const std::vector<Case> cases = {
        {"fixed part", std::vector<uint8_t>(good.begin(), good.begin() + 127), "shorter than its 128-byte"},
        {"string length", longText, "run past the end"},
        {"service list", cut, "service list"},
        {"ECC above 2000", pcm::Write(big), "outside 0 to 2000"},
        {"negative ECC", negative, "outside 0 to 2000"},
    };
    for (const Case& c : cases) {
        Recording reporter;
        pcm::DeviceTargetPreCall read;
        EXPECT_FALSE(pcm::Read(c.bytes.data(), c.bytes.size(), read, reporter)) << c.name;
        // A refusal is reported exactly once, even though more strings and blocks would follow the
        // spoiled one.
        ASSERT_EQ(reporter.reasons.size(), 1u) << c.name;
        EXPECT_NE(reporter.reasons[0].find(c.reason), std::string::npos)
            << c.name << ": " << reporter.reasons[0];
    }
}

TEST(PreCallMessagesTest, ThePreRouteCarriesItsMembersAfterTheFloatingParts) {
    pcm::CallPreRoute m;
    m.routeID = 6001;
    m.routeCrossRefID = 902;
    m.key = {150001, 78};
    m.peripheralTargetID = 8100;
    m.directAgent = 1;
    m.agentSkillTargetID = 4001;
    m.eccPayloadID = 6;
    m.dialedNumber = "8005550100";
    m.variables[1] = "two";
    m.members = {{44, "LBL-A"}, {45, "LBL-B"}};
    const std::vector<uint8_t> bytes = pcm::Write(m);
    // The member count lies at offset 2 of the fixed part, ahead of the members themselves, which
    // come last in the body.
    EXPECT_EQ(platform::LoadU16(bytes.data() + 2), 2);
    EXPECT_EQ(I32(bytes, 20), 8100);
    EXPECT_EQ(bytes[85], 1);
    EXPECT_EQ(I32(bytes, 88), 4001);
    EXPECT_EQ(I32(bytes, 104), 6);
    Recording reporter;
    pcm::CallPreRoute read;
    ASSERT_TRUE(pcm::Read(bytes.data(), bytes.size(), read, reporter));
    ASSERT_EQ(read.members.size(), 2u);
    EXPECT_EQ(read.members[1].routingClientID, 45);
    EXPECT_EQ(read.members[1].label, "LBL-B");
    EXPECT_EQ(read.variables[1], "two");
    // A member count beyond what the body holds is refused.
    std::vector<uint8_t> more = bytes;
    // The count now promises a third member while the body still ends after the second, so the
    // reader runs out of bytes.
    platform::StoreU16(more.data() + 2, 3);
    EXPECT_FALSE(pcm::Read(more.data(), more.size(), read, reporter));
}

TEST(PreCallMessagesTest, TheLegacyPreCallAndTheCallInformationReadBack) {
    pcm::LegacyPreCall legacy;
    legacy.peripheralID = 5000;
    legacy.passedShorts = {1, 2, 3, 4, 5};
    legacy.passedLongs = {6, 7, 8, 9, 10};
    legacy.key = {150001, 79};
    legacy.thresholdTime = 30;
    legacy.notify = 1;
    legacy.routeSelected = "LBL";
    const std::vector<uint8_t> bytes = pcm::Write(legacy);
    // The key follows the 2-byte peripheral id, five shorts (to 12), five longs (to 32), the route
    // id and the cross-reference id, which gives 40.
    EXPECT_EQ(I32(bytes, 40), 150001);
    EXPECT_EQ(platform::LoadU16(bytes.data() + 78), 1);
    Recording reporter;
    pcm::LegacyPreCall read;
    ASSERT_TRUE(pcm::Read(bytes.data(), bytes.size(), read, reporter));
    EXPECT_EQ(read.routeSelected, "LBL");
    EXPECT_EQ(read.passedLongs[4], 10);

    pcm::CallInformation info;
    info.key = {150001, 80};
    info.peripheralID = 5000;
    info.abortType = 1;
    info.infoCode = 11;
    const std::vector<uint8_t> infoBytes = pcm::Write(info);
    // This message has no floating part, so its whole size is fixed.
    ASSERT_EQ(infoBytes.size(), 32u);
    EXPECT_EQ(platform::LoadU16(infoBytes.data() + 18), 5000);
    EXPECT_EQ(platform::LoadU16(infoBytes.data() + 26), 1);
    EXPECT_EQ(I32(infoBytes, 28), 11);
    // Code 11 is the one the abort handling treats as an answered requery; a code without a name
    // must still give printable text for the trace.
    EXPECT_STREQ(GetCallInformationCodeName(11), "CI_CODE_REQUERY_ANSWERED");
    EXPECT_STREQ(GetCallInformationCodeName(12), "Unknown");
}

}  // namespace pre_call_messages_test_local
