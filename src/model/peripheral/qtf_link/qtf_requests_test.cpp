#include "model/peripheral/qtf_link/qtf_requests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace qtf_requests_test_local {

using namespace qtf_requests;

template <size_t N>
std::vector<uint8_t> Bytes(const std::array<uint8_t, N>& body) {
    return std::vector<uint8_t>(body.begin(), body.end());
}

TEST(QtfRequestsTest, SetIdleAndSetActiveGoldenBodies) {
    // Counted idle request to side A, transaction 3; uncounted to side B carries -1.
    EXPECT_EQ(Bytes(BuildSetIdleReq(5000, 1, 3)),
              (std::vector<uint8_t>{0x88, 0x13, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0}));
    EXPECT_EQ(Bytes(BuildSetIdleReq(5000, 2, kUncountedTransactionID)),
              (std::vector<uint8_t>{0x88, 0x13, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    // Set-active to side B with no heartbeat on the command line (-1), and to side A with 15.
    EXPECT_EQ(Bytes(BuildSetActiveReq(5000, 2, -1)),
              (std::vector<uint8_t>{0x88, 0x13, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Bytes(BuildSetActiveReq(7, 1, 15)),
              (std::vector<uint8_t>{7, 0, 0, 0, 1, 0, 0, 0, 15, 0, 0, 0}));
}

TEST(QtfRequestsTest, VXRTMessageIsAlways4012BytesAndZeroBeyondItsContent) {
    std::array<uint8_t, kVXRTMessageSize> body;
    body.fill(0xAA);  // whatever the buffer held before
    // The message in its internal form: header {type, revision, 0}, then its body. The frame carries the
    // type at 4, a zero word at 8 and the body from 12: the header is not repeated.
    const uint8_t content[] = {0x05, 0, 0, 0, 0x61, 0x12, 0, 0, 'x', 'y'};
    ASSERT_TRUE(BuildVXRTMessage(5000, 5, content, sizeof content, body));
    const std::vector<uint8_t> head = {0x88, 0x13, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 'x', 'y'};
    EXPECT_EQ(std::vector<uint8_t>(body.begin(), body.begin() + head.size()), head);
    for (size_t i = head.size(); i < body.size(); ++i) ASSERT_EQ(body[i], 0) << "byte " << i;

    // The largest body (4000 bytes) fills the frame to its last byte; a longer one is refused whole and
    // leaves the frame zero, as does a message shorter than its header.
    std::vector<uint8_t> full(8 + kVXRTContentCapacity, 0x11);
    ASSERT_TRUE(BuildVXRTMessage(1, 2, full.data(), full.size(), body));
    EXPECT_EQ(body[kVXRTMessageSize - 1], 0x11);
    EXPECT_EQ(body[8], 0);
    std::vector<uint8_t> longContent(8 + kVXRTContentCapacity + 1, 0x11);
    EXPECT_FALSE(BuildVXRTMessage(1, 2, longContent.data(), longContent.size(), body));
    EXPECT_TRUE(std::all_of(body.begin(), body.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_FALSE(BuildVXRTMessage(1, 2, content, 4, body));
}

TEST(QtfRequestsTest, BeginAndDeviceConfigDataGoldenMessages) {
    qtf_config::ConfigMessage begin(5000, 1, BeginEntry::kKind);
    ASSERT_TRUE(qtf_config::AppendEntry(begin, BeginEntry{}));
    EXPECT_EQ(std::vector<uint8_t>(begin.Data(), begin.Data() + begin.Size()),
              (std::vector<uint8_t>{0x88, 0x13, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0x01, 0x80, 0, 0}));

    DeviceConfigData entry;
    entry.m_PhysicalControllerID = 2;
    entry.m_PeripheralID = 5000;
    entry.m_ServiceLevelThreshold = 20;
    entry.m_AbandonedCallWaitTime = 10;
    entry.m_PeripheralServiceLevelType = 1;
    entry.m_ServiceLevelType = 2;
    entry.m_AvailableHoldoffDelay = 3;
    entry.m_DefaultRouteID = -1;
    entry.m_AnsweredShortCallsThreshold = 4;
    entry.m_AgentReporting = 1;
    entry.m_AgentDeskSettingsID = 9;
    entry.m_AgentAutoConfig = 1;
    entry.m_PeripheralAutoConfig = 0;
    entry.m_MultilineAgentControl = 1;
    entry.m_MultilineAgentStateBehavior = 0;
    entry.m_VRUType = 10;
    entry.m_SSOEnabled = 1;
    entry.m_DeploymentType = 6;
    entry.m_GlobalSecureFlag = 1;
    entry.m_PDServiceCFGString = "";
    entry.m_PDServiceVariableConfig = "ab";
    entry.m_PeripheralName = "PR1";
    qtf_config::ConfigMessage message(5000, 3, DeviceConfigData::kKind);
    ASSERT_TRUE(qtf_config::AppendEntry(message, entry));
    // clang-format off
    const std::vector<uint8_t> golden = {
        0x88, 0x13, 0, 0,  1, 0, 0, 0,  2, 0, 0, 0,  1, 0, 0, 0,          // PID, action 1 (update), kind 2, 1 entry
        2, 0, 0, 0,  0x88, 0x13, 0, 0,  20, 0, 0, 0,  10, 0, 0, 0,        // controller, PID, threshold, abandon wait
        1, 0, 0, 0,  2, 0, 0, 0,  3, 0, 0, 0,  0xFF, 0xFF, 0xFF, 0xFF,    // SL types, holdoff, no default route
        4, 0, 0, 0,  1, 0, 0, 0,  9, 0, 0, 0,  1, 0, 0, 0,                // short calls, reporting, desk, auto config
        0xFF, 0xFF, 0xFF, 0xFF,  0xFF, 0xFF, 0xFF, 0xFF,                  // the two -1 words
        0, 0, 0, 0,  1, 0, 0, 0,  0, 0, 0, 0,  10, 0, 0, 0,               // periph auto config, multiline, VRU type
        1, 0,  0, 0,  6, 0, 0, 0,  1, 0,  0, 0,                           // SSO (int16 + pad), deployment, secure
        0, 0, 0, 0,                                                       // "" : length 0, NUL, pad
        2, 0, 'a', 'b', 0, 0, 0, 0,                                       // "ab"
        3, 0, 'P', 'R', '1', 0, 0, 0,                                     // "PR1"
    };
    // clang-format on
    EXPECT_EQ(std::vector<uint8_t>(message.Data(), message.Data() + message.Size()), golden);
}

}  // namespace qtf_requests_test_local
