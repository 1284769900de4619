// Message capture end to end: xrb-sim, central-sim (peripheral 5000 of client type 30), qtf-sim (its QTF,
// which runs a scripted call) and qvo-tvl side A with message capture on. The side captures its input from
// the start, with its state at that point, into "QVOcap/<date>" below its runtime directory; a playback of
// that capture (qvo-tvl "/tsyin /playback" from the captured state, reading the captured input) ends with
// the model checksum the live side had. An agent's password configured during the run is sealed in the
// capture files, and what the side sends is captured in the output stream. A new capture asked for by the
// admin tool (XRB client 40) during the run is answered "Operation Successful." once its state is written; a
// second one at once is refused; the new capture plays back from its own state to the same checksum.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "operations/admin/admin_reply.h"
#include "operations/capture/capture_playback.h"
#include "operations/capture/capture_secrets.h"
#include "operations/capture/playback.h"
#include "platform/hex_text.h"
#include "platform/machine/runtime_dir.h"
#include "qtf_duplex_node_fixture.h"
#include "transport/pipe_test_support.h"
#include "transport/xrb/xrb_pipe.h"

namespace capture_node_test_local {

using namespace qtf_duplex_test;
using central_rows::AgentRow;
using central_rows::SkillGroupRow;

constexpr int kAdminTool = 40;
const std::string kMidnight = "QVOInput: router midnight processed, model checksum";

std::string Words(const std::vector<int32_t>& words) {
    std::vector<uint8_t> body(8, 0);
    for (int32_t word : words)
        for (int i = 0; i < 4; ++i)
            body.push_back(static_cast<uint8_t>(static_cast<uint32_t>(word) >> (8 * i)));
    return platform::HexText(body.data(), body.size());
}

// The playback's own synchronised input, which a playback does not read back: what it writes is read and
// dropped.
class OwnInput {
  public:
    OwnInput() : m_Pipe(std::string(kBase) + "\\QVOInput", ".") {
        m_Pipe.Listen(nullptr, &OwnInput::Connection, XRBPipe::kUnlimitedInstances, this, 4096);
    }
    ~OwnInput() {
        m_Pipe.Close();
        for (int i = 0; i < 500 && (m_Pipe.GetOpenConnections() != 0 || m_Threads.load() != 0); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

  private:
    static void Connection(XRBPipeConnection* connection) {
        auto* self = static_cast<OwnInput*>(connection->GetUserValue());
        ++self->m_Threads;
        std::vector<uint8_t> buffer(8192);
        for (size_t got = 0; connection->Read(buffer.data(), buffer.size(), &got) && got > 0;) {
        }
        delete connection;
        --self->m_Threads;
    }
    XRBPipe m_Pipe;
    std::atomic<int> m_Threads{0};
};

class CaptureNodeTest : public QtfDuplexPairFixture {
  protected:
    CaptureNodeTest() {
        settings_ = {{"AdminToolHandles", kAdminTool}, {"CaptureMessages", 1}, {"CaptureOutput", 1}};
    }
    void SetUp() override {
        QtfDuplexPairFixture::SetUp();
        platform::SetRuntimeDir(machineA_.Path());
        debug_ = std::make_unique<transport_test::PipeCollector>(std::string(kBase) + "\\QVODebugInput");
    }
    void TearDown() override {
        debug_.reset();
        platform::SetRuntimeDir("");
        QtfDuplexPairFixture::TearDown();
    }
    void Ask(int subtype, const std::string& body) {
        sim_->Send("send-from " + std::to_string(kAdminTool) + " " + std::to_string(kHandleA) + " 133 " +
                   std::to_string(subtype) + " " + body);
    }
    // The text of the reply with this handle on side A's debug pipe (empty: none within the wait).
    std::string Reply(uint32_t replyHandle) {
        std::string text;
        const bool done = transport_test::WaitFor([&] {
            text.clear();
            for (const std::vector<uint8_t>& frame : debug_->Messages()) {
                if (frame.size() < 16 + 8 || frame[14] != 133 || frame[15] != 13) continue;
                admin_reply::Chunk chunk;
                if (!admin_reply::ReadChunk(frame.data() + 16 + 8, frame.data() + frame.size(), &chunk) ||
                    chunk.replyHandle != replyHandle)
                    continue;
                text += chunk.text;
                if (chunk.lastChunk) return true;
            }
            return false;
        });
        return done ? text : std::string();
    }
    // A scripted call of qtf-sim, offered, answered and cleared (call id `id`), handled by side A.
    void RunCall(int id) {
        const std::string call = "call=" + std::to_string(id);
        const std::string script =
            Script("call" + std::to_string(id) + ".csta",
                   {"5000 delivered " + call + " dev=4001 state=3 cause=22 d2=5551234 d3=8000",
                    "5000 established " + call + " dev=4001 state=3 cause=22 d1=4001 d2=5551234 d3=8000",
                    "5000 connection-cleared " + call + " dev=4001 state=0 cause=22 d1=4001"});
        const int before = Count(*a_, "CSTAConnectionClearedEvent - handled");
        ASSERT_NE(qtf_->Ask("csta-script " + script, "@ csta-script 3"), "") << qtf_->Output();
        ASSERT_TRUE(Shown(*a_, "CSTAConnectionClearedEvent - handled", before + 1, kWaitMs)) << a_->Output();
    }
    // Sends a router midnight and waits for side A's checksum after it.
    std::string MidnightChecksum() {
        const int before = Count(*a_, kMidnight);
        central_->Send("midnight 5A8C3000");
        if (!Shown(*a_, kMidnight, before + 1, kWaitMs)) return "";
        return LastChecksum(*a_, kMidnight);
    }
    // A configuration change of the central controller, applied by side A.
    void Change(int table, int operation, const Row& row, const std::string& text) {
        const size_t from = central_->LineCount();
        central_->Send("unsolicited " + std::to_string(table) + " " + std::to_string(operation) + " 1 " +
                       row.Hex());
        ASSERT_NE(central_->WaitFor("@ sent 16 ", nullptr, from), "") << central_->Output();
        ASSERT_TRUE(TickUntil({a_.get()}, text, 1, 20)) << a_->Output();
    }
    // Every byte of the files of a capture directory.
    static std::string CaptureBytes(const std::string& directory) {
        std::string all;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
            std::ifstream in(entry.path(), std::ios::binary);
            all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return all;
    }
    // The message classes of the records of the output stream, as read back.
    static std::vector<int> OutputClasses(const std::string& directory) {
        std::vector<std::string> files;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(directory, error))
            if (entry.path().filename().string().rfind("QVOoutput_qvo_", 0) == 0)
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        std::vector<int> classes;
        if (files.empty()) return classes;
        capture::Playback playback(capture::OpenPlaybackFiles(files), "output", {},
                                   [](const std::string&) {});
        std::vector<uint8_t> record(65536);
        size_t length = 0;
        uint32_t delay = 0;
        while (playback.ReadMessage(record.data(), record.size(), &length, &delay) == 1 && length >= 32)
            classes.push_back(record[16 + 14]);
        return classes;
    }
    void StopSideA() {
        sim_->Send("out-of-service " + std::to_string(kHandleA));
        liveExit_ = a_->WaitExit();
    }
    // The capture directories of side A, oldest first.
    std::vector<std::string> CaptureDirectories() const {
        std::vector<std::string> dirs;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(machineA_.Path() + "/QVOcap", error))
            dirs.push_back(entry.path().string());
        std::sort(dirs.begin(), dirs.end());
        return dirs;
    }
    // Plays back a capture directory on side A's machine from the state captured with it → the checksum
    // the playback traced after the captured router midnight (empty: none).
    std::string PlayBack(const std::string& directory, std::string* output) {
        {
            std::ofstream out(machineA_.Path() + "/registry.reg", std::ios::app);
            out << "[SOFTWARE\\Velmora Systems, Inc.\\" << kBase
                << "\\KQ\\CurrentVersion\\Configuration\\Playback]\n"
                << "\"CaptureDirectory\"=sz:\"" << directory << "\"\n";
        }
        OwnInput ownInput;
        ChildProcess playback(QVO_TVL_PROGRAM, {"qvo", "CLEAN", "DUPLEX", "A", machineA_.Path(), "3", kBase,
                                                "/host", "kqhost", "/icid", "2", "/tsyin", "/playback",
                                                "/statexfer", directory + "/QVOXferData.dat"});
        // The playback ends where the capture ends: with the side's own end when that was captured.
        const int exit = playback.WaitExit();
        *output = playback.Output();
        EXPECT_EQ(exit, liveExit_) << *output;
        return LastChecksum(playback, kMidnight);
    }

    std::unique_ptr<transport_test::PipeCollector> debug_;
    int liveExit_ = -1;
};

TEST_F(CaptureNodeTest, ACapturedRunPlaysBackToTheSameModelChecksum) {
    StartSideA();
    if (HasFatalFailure()) return;
    KeepQtfAlive();
    // An agent arrives with its password ("secret") during the capture.
    ASSERT_NO_FATAL_FAILURE(
        Change(5, 1, SkillGroupRow(6001, 101), "AgentGroup 101 ID 6001 Priority 0 ADDED to Peripheral 5000"));
    ASSERT_NO_FATAL_FAILURE(
        Change(1, 1, AgentRow(5001, "1001", 6001), "Agent 1001 ADDED to Peripheral 5000"));
    ASSERT_NO_FATAL_FAILURE(RunCall(101));
    const std::string live = MidnightChecksum();
    ASSERT_NE(live, "") << a_->Output();
    StopSideA();
    const std::vector<std::string> dirs = CaptureDirectories();
    ASSERT_EQ(dirs.size(), 1u) << a_->Output();
    // The state and the capture files are readable by their owner only.
    struct stat st {};
    ASSERT_EQ(::stat((dirs[0] + "/QVOXferData.dat").c_str(), &st), 0) << a_->Output();
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The registry branch of the process is saved with the capture, readable by its owner only.
    ASSERT_EQ(::stat((dirs[0] + "/kqreg.reg").c_str(), &st), 0) << a_->Output();
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(CaptureBytes(dirs[0]).find("\"CaptureMessages\"=dword:00000001"), std::string::npos);
    // The password never lies in the capture files in the clear; the playback reads it back all the same
    // (the agent's password is part of the model the checksum covers).
    const std::string bytes = CaptureBytes(dirs[0]);
    EXPECT_NE(bytes.find("ann.lee"), std::string::npos);
    EXPECT_EQ(bytes.find("secret"), std::string::npos);
    // What the side sent is captured too: the output stream holds the messages to the QTF (class 10).
    const std::vector<int> classes = OutputClasses(dirs[0]);
    EXPECT_NE(std::find(classes.begin(), classes.end(), 10), classes.end()) << classes.size();
    std::string output;
    EXPECT_EQ(PlayBack(dirs[0], &output), live) << output << "----\n" << a_->Output();
    EXPECT_NE(output.find("Playback of the capture " + dirs[0]), std::string::npos) << output;
    EXPECT_EQ(output.find("sealed secrets of record"), std::string::npos) << output;
}

TEST_F(CaptureNodeTest, ANewCaptureDuringARunPlaysBackFromItsOwnState) {
    StartSideA();
    if (HasFatalFailure()) return;
    KeepQtfAlive();
    ASSERT_NO_FATAL_FAILURE(RunCall(101));
    // The agent and its password ("secret") are in the model when the new capture writes its state.
    ASSERT_NO_FATAL_FAILURE(
        Change(5, 1, SkillGroupRow(6001, 101), "AgentGroup 101 ID 6001 Priority 0 ADDED to Peripheral 5000"));
    ASSERT_NO_FATAL_FAILURE(
        Change(1, 1, AgentRow(5001, "1001", 6001), "Agent 1001 ADDED to Peripheral 5000"));
    Ask(72, Words({77, 770}));
    const std::string accepted = Reply(77);
    EXPECT_EQ(accepted.size() >= 22 ? accepted.substr(accepted.size() - 22) : accepted,
              "Operation Successful.\n")
        << accepted << a_->Output();
    Ask(72, Words({78, 780}));
    const std::string refused = Reply(78);
    EXPECT_NE(refused.find("\nnewcap command received within 120 seconds. Wait for "), std::string::npos)
        << refused;
    EXPECT_NE(refused.find(", Operation aborted.\n"), std::string::npos) << refused;
    ASSERT_NO_FATAL_FAILURE(RunCall(102));
    const std::string live = MidnightChecksum();
    ASSERT_NE(live, "") << a_->Output();
    StopSideA();
    const std::vector<std::string> dirs = CaptureDirectories();
    ASSERT_EQ(dirs.size(), 2u) << a_->Output();
    // The state file holds the password sealed, never in the clear; the playback from it reads it back
    // (the checksum covers it).
    const std::string bytes = CaptureBytes(dirs[1]);
    EXPECT_NE(bytes.find("ann.lee"), std::string::npos);
    EXPECT_EQ(bytes.find("secret"), std::string::npos);
    std::string output;
    EXPECT_EQ(PlayBack(dirs[1], &output), live) << output << "----\n" << a_->Output();
    EXPECT_EQ(output.find("sealed under another installation"), std::string::npos) << output;
}

}  // namespace capture_node_test_local
