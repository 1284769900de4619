/*
 * Checks the bytes and the destination of a device-target abort by sending one through the real
 * sender into a recording sink. The fixture supplies what the sender reads from the process: an
 * identity, a sink and the KQ agent's handle.
 */
#include "controller/pre_routed/pre_routed_services.h"

#include <gtest/gtest.h>

#include <vector>

#include "controller/global_information.h"
#include "foundation/lnq/lnq_test_support.h"
#include "transport/pipe_test_support.h"
#include "transport/process_identity.h"

namespace pre_routed_services_test_local {

// Replaces process-wide state for one test and puts the handle back afterwards, so that later
// tests in the same program do not see the values used here.
class PreRoutedServicesTest : public lnq_test::LnqTest {
  protected:
    void SetUp() override {
        LnqTest::SetUp();
        // This value must come back as the first sub-header byte in the test below.
        identity.vktSystemID = 5;
        SetProcessIdentity(&identity);
        SetXRBSendSink(&sink);
        info = GetGlobalInformation();
        savedHandle = info->GetKQAgentXRBHandle();
        info->SetKQAgentXRBHandle(9);
    }
    // Undoes SetUp in reverse. The sink and the identity are members of the fixture, so the
    // process must drop its pointers to them before they are destroyed.
    void TearDown() override {
        info->SetKQAgentXRBHandle(savedHandle);
        SetXRBSendSink(nullptr);
        SetProcessIdentity(nullptr);
        LnqTest::TearDown();
    }

    ProcessIdentityRecord identity;
    transport_test::RecordingSink sink;
    GlobalInformation* info = nullptr;
    uint8_t savedHandle = 0;
};

// The device-target abort goes to the KQ agent as peripheral-data message 33: the 8-byte sub-header
// {own system id, destination system id 0, sub-header type 1, 0, 0}, then the 24-byte body as built.
TEST_F(PreRoutedServicesTest, TheDeviceTargetAbortGoesToTheKQAgentWithSubHeaderType1) {
    const auto body = device_target_abort::Build(5000, RouterCallKey{151, 4711}, 88, 1);
    DeviceTargetAbortSender().Send(body);
    const std::vector<transport_test::SentMessage> sent = sink.Sent();
    ASSERT_EQ(sent.size(), 1u);
    const transport_test::SentMessage& m = sent[0];
    EXPECT_EQ(m.destination, 9);
    EXPECT_EQ(m.messageClass, device_target_abort::kClass);
    EXPECT_EQ(m.messageType, device_target_abort::kType);
    // This must hold before the iterator arithmetic below: 8 sub-header bytes plus 24 body bytes,
    // 32 in all.
    ASSERT_EQ(m.body.size(), 8u + body.size());
    EXPECT_EQ(std::vector<uint8_t>(m.body.begin(), m.body.begin() + 8),
              (std::vector<uint8_t>{5, 0, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(m.body.begin() + 8, m.body.end()),
              std::vector<uint8_t>(body.begin(), body.end()));
}

}  // namespace pre_routed_services_test_local
