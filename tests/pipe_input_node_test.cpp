// Pipe input end to end: the test is the driver of qvo-tvl's pipes. It serves the input pipe
// "<base>\QVOOutput" (what the controller reads) and the pipe of the controller's own synchronised input,
// writes clock ticks and captured messages, and passes what a controller sends to its own input on to every
// controller, in order. Playback starts from a fresh model or from a state file; two test-mode controllers
// exchange their state over a state pipe.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/temp_dir.h"
#include "transport/xrb/xrb_message.h"
#include "transport/xrb/xrb_pipe.h"
#include "xrb-sim/xrb_sim_fixture.h"

namespace {

using xrbsim::ChildProcess;

constexpr const char* kBase = "ICM\\kq1";
constexpr uint64_t kSecond = 10000000ull;

std::vector<uint8_t> Message(uint8_t messageClass, uint8_t messageType, const std::vector<uint8_t>& body) {
    XrbHeader header;
    header.bodyLength = static_cast<uint16_t>(body.size());
    header.messageClass = messageClass;
    header.messageType = messageType;
    std::vector<uint8_t> bytes(kXrbHeaderSize);
    EncodeXrbHeader(header, bytes.data());
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// The driver's two pipes. Connections of the input pipe stay open until Close; every message a controller
// writes to its own input is passed on to every input connection, in the order it arrived.
class Driver {
  public:
    Driver(const std::string& ownInputName) {
        m_Input = std::make_unique<XRBPipe>(std::string(kBase) + "\\QVOOutput", ".");
        m_Input->Listen(nullptr, &Driver::InputConnection, XRBPipe::kUnlimitedInstances, this, 4096);
        m_Own = std::make_unique<XRBPipe>(ownInputName, ".");
        m_Own->Listen(nullptr, &Driver::OwnInputConnection, XRBPipe::kUnlimitedInstances, this, 4096);
    }
    ~Driver() {
        CloseInputs();
        m_Input->Close();
        m_Own->Close();
        std::unique_lock<std::mutex> lock(m_Lock);
        m_Cond.wait_for(lock, std::chrono::seconds(5), [&] { return m_Threads == 0; });
    }
    bool WaitInputs(size_t n) {
        std::unique_lock<std::mutex> lock(m_Lock);
        return m_Cond.wait_for(lock, std::chrono::seconds(10), [&] { return m_Connections.size() >= n; });
    }
    void Write(const std::vector<uint8_t>& message) {
        std::lock_guard<std::mutex> guard(m_Lock);
        for (XRBPipeConnection* c : m_Connections) c->Write(message.data(), message.size());
    }
    void Tick() {
        m_Now += kSecond;
        std::vector<uint8_t> body(12, 0);
        platform::StoreU64(body.data(), m_Now);
        Write(Message(0, 2, body));
    }
    // Ends the input of every controller: each reads the end of its pipe.
    void CloseInputs() {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Closing = true;
        for (XRBPipeConnection* c : m_Connections) ::shutdown(c->Descriptor(), SHUT_RDWR);
        m_Cond.notify_all();
    }

  private:
    static void InputConnection(XRBPipeConnection* connection) {
        auto* self = static_cast<Driver*>(connection->GetUserValue());
        std::unique_lock<std::mutex> lock(self->m_Lock);
        ++self->m_Threads;
        self->m_Connections.push_back(connection);
        self->m_Cond.notify_all();
        self->m_Cond.wait(lock, [&] { return self->m_Closing; });
        std::erase(self->m_Connections, connection);
        --self->m_Threads;
        self->m_Cond.notify_all();
        lock.unlock();
        delete connection;
    }
    static void OwnInputConnection(XRBPipeConnection* connection) {
        auto* self = static_cast<Driver*>(connection->GetUserValue());
        {
            std::lock_guard<std::mutex> guard(self->m_Lock);
            ++self->m_Threads;
        }
        std::vector<uint8_t> buffer(8192);
        for (size_t got = 0; connection->Read(buffer.data(), buffer.size(), &got) && got > 0;)
            self->Write(std::vector<uint8_t>(buffer.begin(), buffer.begin() + static_cast<long>(got)));
        delete connection;
        std::lock_guard<std::mutex> guard(self->m_Lock);
        --self->m_Threads;
        self->m_Cond.notify_all();
    }

    std::unique_ptr<XRBPipe> m_Input;
    std::unique_ptr<XRBPipe> m_Own;
    std::mutex m_Lock;
    std::condition_variable m_Cond;
    std::vector<XRBPipeConnection*> m_Connections;
    int m_Threads = 0;
    bool m_Closing = false;
    uint64_t m_Now = platform::FileTimeNow();
};

class PipeInputNodeTest : public testing::Test {
  protected:
    void SetUp() override {
        platform::SetRuntimeDir(machine_.Path());
        ASSERT_TRUE(xrbsim::WriteXrbNodeRegistry(machine_.Path(), kBase, 1, 2, {{"qvo", 20}, {"kqag", 30}}));
        std::ofstream out(machine_.Path() + "/registry.reg", std::ios::app);
        out << "[SOFTWARE\\Velmora Systems, Inc.\\" << kBase
            << "\\KQ\\CurrentVersion\\Configuration\\StateTransfer]\n"
            << "\"PipeBackOffSeconds\"=dword:00000002\n"
            << "\"PipeListenerReadyMs\"=dword:00000064\n"
            << "\"PipeConnectWaitMs\"=dword:000007D0\n"
            // The start-up's traces (trace mask bit 0x1).
            << "[SOFTWARE\\Velmora Systems, Inc.\\" << kBase
            << "\\LNQ\\CurrentVersion\\Library\\Processes\\qvo]\n"
            << "\"LNQTraceMask\"=dword:00000001\n";
    }
    void TearDown() override { ::unsetenv("QVO_RUNTIME_DIR"); }
    std::unique_ptr<ChildProcess> Start(const std::string& root, std::vector<std::string> switches) {
        std::vector<std::string> args{"qvo", "CLEAN", "SIMPLEX", "A",     root, "3",
                                      kBase, "/host", "h",       "/icid", "2",  "/tsyin"};
        args.insert(args.end(), switches.begin(), switches.end());
        return std::make_unique<ChildProcess>(QVO_TVL_PROGRAM, args);
    }
    static bool Shows(ChildProcess& p, const std::string& text) {
        return !p.WaitUntil([&](const std::string& line) {
                     return line.find(text) != std::string::npos;
                 }).empty();
    }
    platform::TempDir machine_{"qvo-pipe"};
};

TEST_F(PipeInputNodeTest, PlaybackFromAFreshModelDispatchesDropsAndEndsWithItsPipe) {
    Driver driver(std::string(kBase) + "\\QVOInput");
    auto qvo = Start(machine_.Path(), {"/playback"});
    ASSERT_TRUE(driver.WaitInputs(1)) << qvo->Output();
    ASSERT_TRUE(Shows(*qvo, "QVOInput: initialised with a fresh model")) << qvo->Output();
    driver.Tick();
    driver.Write(Message(137, 1, {1, 2, 3}));  // no class of the controller
    std::vector<uint8_t> bad = Message(10, 7, std::vector<uint8_t>(8, 0));
    bad[1] = 15;  // header length 15
    driver.Write(bad);
    ASSERT_TRUE(Shows(*qvo, "Message of unknown class 137 (type 1) dropped.")) << qvo->Output();
    ASSERT_TRUE(Shows(*qvo, "QVOInput::ProcessInputPipe.2 - decoding error.")) << qvo->Output();
    driver.CloseInputs();
    EXPECT_EQ(qvo->WaitExit(), 0) << qvo->Output();
    EXPECT_TRUE(Shows(*qvo, "Unable to read from QVOOutput pipe. Exiting QVO process."));
}

// A state file that cannot be read stops the start (the start from a state file itself is tested in the
// process: a state file is read by the program build that wrote it).
TEST_F(PipeInputNodeTest, PlaybackWithAMissingStateFileDoesNotStart) {
    Driver driver(std::string(kBase) + "\\QVOInput");
    auto qvo = Start(machine_.Path(), {"/playback", "/statexfer", machine_.Path() + "/none.sod"});
    ASSERT_TRUE(Shows(*qvo, "Unable to open the State Transfer File")) << qvo->Output();
    qvo->Send("quit");
    EXPECT_EQ(qvo->WaitExit(), 0) << qvo->Output();
    EXPECT_EQ(qvo->Output().find("QVOInput: initialised with a"), std::string::npos) << qvo->Output();
}

// Two controllers of one machine: one starts with a fresh model, the other receives its state through its
// state pipe (after a back-off when the smaller key's request came first).
TEST_F(PipeInputNodeTest, TwoTestControllersExchangeTheirStateOverPipes) {
    ::setenv("QVO_RUNTIME_DIR", machine_.Path().c_str(), 1);
    platform::TempDir rootA("qvo-root-a"), rootB("qvo-root-b");
    Driver driver("QVOInput");
    auto first = Start(rootA.Path(), {});
    auto second = Start(rootB.Path(), {});
    ASSERT_TRUE(driver.WaitInputs(2)) << first->Output() << "----\n" << second->Output();
    auto initialised = [](ChildProcess& p, const char* kind) {
        for (const auto& line : p.Lines())
            if (line.find(std::string("QVOInput: initialised with a ") + kind) != std::string::npos)
                return true;
        return false;
    };
    bool done = false;
    for (int i = 0; i < 200 && !done; ++i) {
        driver.Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        done = (initialised(*first, "fresh") && initialised(*second, "received")) ||
               (initialised(*second, "fresh") && initialised(*first, "received"));
    }
    ASSERT_TRUE(done) << first->Output() << "----\n" << second->Output();
    ChildProcess& running = initialised(*first, "fresh") ? *first : *second;
    ChildProcess& receiving = &running == first.get() ? *second : *first;
    EXPECT_TRUE(Shows(receiving, "Received my get in sync back.")) << receiving.Output();
    // Whichever request came first: the larger key backed off and asked again, or the smaller key started
    // at once and answered the larger one's request.
    const auto saw = [](ChildProcess& p, const std::string& text) {
        return p.Output().find(text) != std::string::npos;
    };
    EXPECT_TRUE(
        (saw(receiving, "Starting 30 second backoff.") && saw(receiving, "30 second backoff complete.")) ||
        saw(running, "Answering the get in sync of "))
        << running.Output() << "----\n"
        << receiving.Output();
    EXPECT_FALSE(saw(running, "initialised with a received model"));
    driver.CloseInputs();
    EXPECT_EQ(first->WaitExit(), 0);
    EXPECT_EQ(second->WaitExit(), 0);
}

}  // namespace
