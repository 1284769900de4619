/*
 * Exercises playback against a registry file and a state file in a temporary directory. The
 * fixture gives PipeMode a target that records start results and dispatched classes, and the tests
 * compare those lists with what was started or queued. One test calls Begin and Deliver directly;
 * the other goes through Start and RunRound with a capture reader double and does not need the
 * registry handles.
 */
#include "controller/pipe_input/pipe_mode.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/model_test_support.h"
#include "controller/pipe_input/capture_reader_seam.h"
#include "foundation/transfer/transfer_builder.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/temp_dir.h"

namespace pipe_input {
namespace {

// Playback's start in the process: the registry handles, then a fresh model or the state of a file.
class PipeModeTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        platform::SetRuntimeDir(dir.Path());
        std::ofstream out(dir.Path() + "/registry.reg");
        const std::string clients =
            "[SOFTWARE\\Velmora Systems, Inc.\\HZX\\kq1\\XRB\\CurrentVersion\\Clients";
        // The handles are hexadecimal: 0x14 is the 20 and 0x1E the 30 that the first test expects
        // from info.
        out << clients << "]\n"
            << clients << "\\qvo]\n\"Handle\"=dword:00000014\n"
            << clients << "\\kqag]\n\"Handle\"=dword:0000001E\n";
        // Closing writes out the buffered text, so the registry code finds the whole file.
        out.close();
        // Must equal the part of the key path between the company key and XRB above, or the
        // handles are not found.
        info->SetRegBase("HZX\\kq1");
        info->SetPlaybackMode(1);
        info->SetVKTSystemID(3);
        info->SetLogicalControllerID(2);
        target.dispatch = [this](const XrbHeader& header, const uint8_t*) {
            dispatched.push_back(header.messageClass);
        };
        target.initComplete = [this](int result, uint64_t, int32_t) { results.push_back(result); };
        target.processXRBMsgs = [](const XrbHeader&, const uint8_t*) {};
    }
    void TearDown() override {
        info->SetPlaybackMode(0);
        info->SetStateTransferFile("");
        ModelTest::TearDown();
    }
    platform::TempDir dir{"qvo-playback"};
    PipeModeTarget target;
    std::vector<int> results;
    std::vector<int> dispatched;
};

// One test: the machine's registry store is read once per process.
TEST_F(PipeModeTest, PlaybackStartsFreshOrFromTheStateOfAFileAndAMissingFileStopsTheStart) {
    {
        PipeMode mode(*info, target);
        ASSERT_TRUE(mode.Begin());
        EXPECT_EQ(results, (std::vector<int>{1}));
        EXPECT_NE(info->PeekGlobalObject(), nullptr);
        // The load fails before initComplete is reached, so results still holds the single entry
        // of the first start.
        info->SetStateTransferFile(dir.Path() + "/none.sod");
        EXPECT_FALSE(mode.Begin());
        EXPECT_EQ(results.size(), 1u);
        results.clear();
        // Begin made this model itself; it has to go before CreateModel makes the next one.
        controller_test::DestroyModel(info);
        InitTimers(0, 0, kStart, kStart);
    }
    CreateModel();
    info->GetGlobalObject()->SetVKTSystemID(3);
    info->GetGlobalObject()->SetLogicalControllerID(2);
    // A marker value: finding 42 again after the restart shows that the model came from the file.
    info->GetGlobalObject()->SetClientType(42);
    const std::string file = dir.Path() + "/start.sod";
    {
        TransferBuilder builder;
        ASSERT_EQ(builder.SetStateFile(file.c_str()), 1);
        // The version is the one Begin passes to BuildObjects when it loads the file.
        ASSERT_EQ(builder.BuildState(1), 1);
    }
    // With the saved model gone, the objects checked below can only be those Begin builds.
    controller_test::DestroyModel(info);
    InitTimers(0, 0, kStart, kStart);
    info->SetStateTransferFile(file);
    PipeMode mode(*info, target);
    ASSERT_TRUE(mode.Begin());
    EXPECT_EQ(results, (std::vector<int>{2}));
    ASSERT_NE(info->PeekGlobalObject(), nullptr);
    EXPECT_EQ(info->PeekGlobalObject()->GetClientType(), 42);
    EXPECT_EQ(info->GetXRBHandle(), 20);
    EXPECT_EQ(info->GetKQAgentXRBHandle(), 30);

    // In playback every message goes to the intake's dispatch; classes beyond the controller's are refused.
    XrbHeader header;
    header.messageClass = 10;
    mode.Deliver(header, nullptr);
    // 137 is not among the dispatched classes and no capture was started, so it adds nothing to
    // the list.
    header.messageClass = 137;
    mode.Deliver(header, nullptr);
    EXPECT_EQ(dispatched, (std::vector<int>{10}));
}

// A capture reader double: two captured messages, then the end of the capture.
class TwoMessageCapture : public CaptureReader {
  public:
    bool HasCapture() override { return true; }
    // Calls both callbacks before returning, so the two messages and the end of the capture are
    // already waiting when the first round runs.
    bool Start(std::function<bool(const uint8_t*, size_t)> queue, std::function<void()> ended) override {
        for (uint8_t messageClass : {uint8_t{0}, uint8_t{129}}) {
            XrbHeader header;
            header.messageClass = messageClass;
            uint8_t bytes[kXrbHeaderSize];
            EncodeXrbHeader(header, bytes);
            queue(bytes, sizeof bytes);
        }
        ended();
        return true;
    }
    void Stop() override { ++stops; }
    int stops = 0;
};

TEST_F(PipeModeTest, PlaybackReadsAnInstalledCaptureReaderInsteadOfThePipe) {
    TwoMessageCapture capture;
    SetCaptureReader(&capture);
    bool closed = false;
    // Set before PipeMode is made, because the constructor takes the target by value and would
    // miss a later change.
    target.inputClosed = [&] { closed = true; };
    {
        PipeMode mode(*info, target);
        ASSERT_TRUE(mode.Start());
        // The input closes only after every captured message was dispatched.
        EXPECT_FALSE(closed);
        // One round delivers both messages, finds the queue empty with the end flagged, and closes
        // the input.
        EXPECT_EQ(mode.RunRound(0), 2u);
        EXPECT_EQ(dispatched, (std::vector<int>{0, 129}));
        EXPECT_TRUE(closed);
    }
    // The stop comes from PipeMode's destructor, so it is counted after the scope has ended.
    EXPECT_EQ(capture.stops, 1);
    // The double is a local object and must not stay installed after the test.
    SetCaptureReader(nullptr);
}

}  // namespace
}  // namespace pipe_input
