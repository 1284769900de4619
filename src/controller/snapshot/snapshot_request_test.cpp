/*
 * Checks the order and text of what a snapshot request publishes. One Recorder stands in for both
 * the publisher and the peripheral snapshot provider, so the response and the peripheral snapshots
 * land in a single list whose order can be compared. The fixture installs it around each test, and
 * the tests drive ProcessSnapshotRequest on a model's control block.
 */
#include "controller/snapshot/snapshot_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/model_test_support.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/snapshot/peripheral_snapshot.h"
#include "controller/snapshot/snapshot_response.h"
#include "controller/snapshot/zelvo_publisher.h"
#include "zelvo/payload/json_payload.h"

namespace snapshot_request_test_local {

// Keeps what was published, in order: the response as its event name and JSON, each peripheral's snapshot.
class Recorder : public ZelvoPublisher, public PeripheralSnapshot {
  public:
    // Writes the payload to JSON at once, so the list holds plain text and the shared payload need
    // not be kept.
    void Publish(std::shared_ptr<const QEX::EventInterface> payload) override {
        QEX::RapidJsonPayloadWriter writer;
        writer.WritePayload(*payload);
        published.push_back(payload->GetFieldList().GetName() + " " + std::string(writer.GetText()));
    }
    void PublishSnapshot(PeripheralBase& peripheral, const std::string& requestId) override {
        published.push_back("peripheral " + std::to_string(peripheral.GetPeripheralID()) + " " + requestId);
    }
    std::vector<std::string> published;
};

class SnapshotRequestTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        SetZelvoPublisher(&recorder);
        SetPeripheralSnapshot(&recorder);
    }
    void TearDown() override {
        // The seams hold a plain pointer to the fixture's recorder, so both are reset before the
        // fixture and its recorder are destroyed.
        SetZelvoPublisher(nullptr);
        SetPeripheralSnapshot(nullptr);
        ModelTest::TearDown();
    }
    Recorder recorder;
};

TEST_F(SnapshotRequestTest, TheResponseListsItsFieldsInOrderAndPrecedesEveryPeripheralSnapshot) {
    CreateModel();
    ASSERT_NE(block->AddPeripheral(5000, "p0", 0), nullptr);
    ASSERT_NE(block->AddPeripheral(5001, "p1", 0), nullptr);
    ProcessSnapshotRequest(*block, "req-7");
    const std::vector<std::string> expected = {
        R"(SnapshotResponse {"requestId":"req-7","returnCode":"SUCCESS"})",
        "peripheral 5000 req-7",
        "peripheral 5001 req-7",
    };
    // Comparing the whole vector checks the order, the count and the request identifier of each
    // entry together.
    EXPECT_EQ(recorder.published, expected);
}

TEST_F(SnapshotRequestTest, AnEmptyIdentifierIsPublishedAsAnEmptyText) {
    CreateModel();
    ProcessSnapshotRequest(*block, "");
    // No peripheral was added, so the response is the only entry; the size is asserted first
    // because the next line reads element 0.
    ASSERT_EQ(recorder.published.size(), 1u);
    EXPECT_EQ(recorder.published[0], R"(SnapshotResponse {"requestId":"","returnCode":"SUCCESS"})");
    // Text that needs escaping stays one JSON text.
    SnapshotResponse response("a\"b", "SUCCESS");
    QEX::RapidJsonPayloadWriter writer;
    writer.WritePayload(response);
    EXPECT_EQ(writer.GetText(), R"({"requestId":"a\"b","returnCode":"SUCCESS"})");
}

}  // namespace snapshot_request_test_local
