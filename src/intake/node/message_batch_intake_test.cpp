// The admin tool's and the router's VXRT messages run inside one Zelvo batch each, as every other input
// message does: the agents a message changes are published when it ends, not emptied from the set by the
// next message's batch.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/ic_messages/ic_messages.h"
#include "controller/global_information.h"
#include "foundation/lnq/lnq_test_support.h"
#include "intake/input/qvo_input.h"
#include "intake/node/admin_message_intake.h"
#include "intake/node/vxrt_message_intake.h"
#include "intake/services/zelvo_intake.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/temp_dir.h"

namespace message_batch_intake_test_local {

constexpr uint8_t kClassVXRT = 136;
constexpr uint8_t kAdminIgnored = 2;  // accepted and ignored: no action, no reply

class RecordingBatches : public ZelvoIntake {
  public:
    void PublishTimeIntervalReport(uint64_t, uint64_t) override {}
    void BeginMessageBatch() override { batches.push_back("begin"); }
    void EndMessageBatch() override { batches.push_back("end"); }
    std::vector<std::string> batches;
};

class MessageBatchIntakeTest : public lnq_test::LnqTest {
  protected:
    void SetUp() override {
        LnqTest::SetUp();
        platform::SetRuntimeDir(dir.Path());
        GlobalInformation* info = GetGlobalInformation();
        info->SetXRBIn(0);
        input = std::make_unique<QVOInput>(*info);
        SetZelvoIntake(&batches);
    }
    void TearDown() override {
        SetZelvoIntake(nullptr);
        input.reset();
        platform::SetRuntimeDir("");
        LnqTest::TearDown();
    }
    static XrbHeader HeaderOf(uint8_t messageClass, uint8_t type, uint16_t length) {
        XrbHeader header;
        header.messageClass = messageClass;
        header.messageType = type;
        header.bodyLength = length;
        return header;
    }

    platform::TempDir dir;
    RecordingBatches batches;
    std::unique_ptr<QVOInput> input;
};

TEST_F(MessageBatchIntakeTest, AdminAndVXRTMessagesRunInsideOneZelvoBatchEach) {
    ASSERT_TRUE(RegisterAdminMessageIntake(*input));
    ASSERT_TRUE(RegisterVxrtMessageIntake(*input));
    uint8_t body[16] = {};
    input->Dispatch(HeaderOf(ic::kClassQVOAdmin, kAdminIgnored, sizeof body), body);
    EXPECT_EQ(batches.batches, (std::vector<std::string>{"begin", "end"}));
    batches.batches.clear();
    input->Dispatch(HeaderOf(kClassVXRT, 0, sizeof body), body);
    EXPECT_EQ(batches.batches, (std::vector<std::string>{"begin", "end"}));
}

}  // namespace message_batch_intake_test_local
