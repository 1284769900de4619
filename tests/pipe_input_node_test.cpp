// Pipe input end to end: the test is the driver of qvo-tvl's pipes. It serves the input pipe
// "<base>\QVOOutput" (what the controller reads) and the pipe of the controller's own synchronised input,
// writes clock ticks and captured messages, and passes what a controller sends to its own input on to every
// controller, in order. Playback starts from a fresh model or from a state file; two test-mode controllers
// exchange their state over a state pipe, their first requests passed on in either order.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "controller/pipe_input/pipe_startup.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/temp_dir.h"
#include "transport/xrb/xrb_message.h"
#include "transport/xrb/xrb_pipe.h"
#include "xrb-sim/xrb_sim_fixture.h"

namespace pipe_input_node_test_local {

using xrbsim::ChildProcess;

constexpr const char* kBase = "HZX\\kq1";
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
// writes to its own input is passed on to every input connection, in the order it arrived, except the first
// get-in-sync requests of the processes named to OrderFirstRequests, which go on in the order named.
class Driver {
  public:
    Driver(const std::string& ownInputName) {
        m_Input = std::make_unique<XRBPipe>(std::string(kBase) + "\\QVOOutput", ".");
        m_Input->Listen(nullptr, &Driver::InputConnection, XRBPipe::kUnlimitedInstances, this, 4096);
        m_Own = std::make_unique<XRBPipe>(ownInputName, ".");
        m_Own->Listen(nullptr, &Driver::OwnInputConnection, XRBPipe::kUnlimitedInstances, this, 4096);
    }
    // A connection accepted counts from its accept until its function has deleted it, so that no
    // connection thread, also one that has not started yet, goes on with a driver that is gone.
    ~Driver() {
        CloseInputs();
        m_Input->Close();
        m_Own->Close();
        std::unique_lock<std::mutex> lock(m_Lock);
        for (int i = 0; i < 500; ++i) {
            if (m_Threads == 0 && m_Input->GetOpenConnections() == 0 && m_Own->GetOpenConnections() == 0)
                break;
            m_Cond.wait_for(lock, std::chrono::milliseconds(10));
        }
    }
    bool WaitInputs(size_t n) {
        std::unique_lock<std::mutex> lock(m_Lock);
        return m_Cond.wait_for(lock, std::chrono::seconds(10), [&] { return m_Connections.size() >= n; });
    }
    void Write(const std::vector<uint8_t>& message) {
        std::lock_guard<std::mutex> guard(m_Lock);
        WriteLocked(message);
    }
    // A clock tick to every controller; none while the clock is held, nor while a first request is held
    // (the wait of the controller that asked is not to run out while the other catches up).
    void Tick() {
        std::lock_guard<std::mutex> guard(m_Lock);
        if (m_TicksHeld || !m_Held.empty()) return;
        m_Now += kSecond;
        std::vector<uint8_t> body(12, 0);
        platform::StoreU64(body.data(), m_Now);
        WriteLocked(Message(0, 2, body));
    }
    // The first get-in-sync requests of these processes are held until all have come, then passed on in
    // this order; from then on the clock is held until ResumeTicks. Every controller asks at a tick it has
    // read, so each has the tick it asks at before the clock stops.
    void OrderFirstRequests(std::vector<uint32_t> processIds) {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Order = std::move(processIds);
    }
    bool WaitFirstRequests(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(m_Lock);
        return m_Cond.wait_for(lock, limit, [&] { return m_FirstRequestsPassedOn; });
    }
    void ResumeTicks() {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_TicksHeld = false;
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
            self->PassOn(std::vector<uint8_t>(buffer.begin(), buffer.begin() + static_cast<long>(got)));
        delete connection;
        std::lock_guard<std::mutex> guard(self->m_Lock);
        --self->m_Threads;
        self->m_Cond.notify_all();
    }

    void WriteLocked(const std::vector<uint8_t>& message) {
        for (XRBPipeConnection* c : m_Connections) {
            // An empty message goes as a peer's socket sends it (the pipe's own Write refuses one).
            if (message.empty())
                ::send(c->Descriptor(), "", 0, MSG_NOSIGNAL);
            else
                c->Write(message.data(), message.size());
        }
    }
    // A message of a controller to its own input.
    void PassOn(std::vector<uint8_t> message) {
        std::lock_guard<std::mutex> guard(m_Lock);
        const XrbHeader header = DecodeXrbHeader(message.data());
        pipe_input::GetInSyncRequest request;
        if (m_Order.empty() || header.messageClass != 6 || header.messageType != 1 ||
            !pipe_input::DecodeRequest(message.data() + kXrbHeaderSize, header.bodyLength, &request) ||
            std::find(m_Order.begin(), m_Order.end(), request.processId) == m_Order.end()) {
            WriteLocked(message);
            return;
        }
        m_Held[request.processId] = std::move(message);
        if (m_Held.size() < m_Order.size()) return;
        for (uint32_t processId : m_Order) WriteLocked(m_Held[processId]);
        m_Order.clear();
        m_Held.clear();
        m_FirstRequestsPassedOn = true;
        m_TicksHeld = true;
        m_Cond.notify_all();
    }

    std::unique_ptr<XRBPipe> m_Input;
    std::unique_ptr<XRBPipe> m_Own;
    std::mutex m_Lock;
    std::condition_variable m_Cond;
    std::vector<XRBPipeConnection*> m_Connections;
    int m_Threads = 0;
    bool m_Closing = false;
    std::vector<uint32_t> m_Order;
    std::map<uint32_t, std::vector<uint8_t>> m_Held;
    bool m_FirstRequestsPassedOn = false;
    bool m_TicksHeld = false;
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
            // The wait for the partner's connection keeps its full length: on a loaded machine the partner
            // takes seconds to start with a fresh model and connect.
            << "\"PipeConnectWaitMs\"=dword:00002710\n"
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
    // Waits (up to `limits` times the fixture's wait limit) for a line with the text.
    static bool Shows(ChildProcess& p, const std::string& text, int limits = 1) {
        for (int i = 0; i < limits; ++i)
            if (!p.WaitUntil([&](const std::string& line) {
                      return line.find(text) != std::string::npos;
                  }).empty())
                return true;
        return false;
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
    driver.Write({});  // an empty message: a decoding error, not the end of the pipe
    ASSERT_TRUE(Shows(*qvo, "Message of unknown class 137 (type 1) dropped.")) << qvo->Output();
    ASSERT_TRUE(Shows(*qvo, "QVOInput::ProcessInputPipe.2 - decoding error.")) << qvo->Output();
    ASSERT_TRUE(Shows(*qvo, "QVOInput::ProcessInputPipe.1 - decoding error.")) << qvo->Output();
    driver.Write(Message(137, 2, {4}));
    ASSERT_TRUE(Shows(*qvo, "Message of unknown class 137 (type 2) dropped.")) << qvo->Output();
    driver.CloseInputs();
    EXPECT_EQ(qvo->WaitExit(), 0) << qvo->Output();
    EXPECT_TRUE(Shows(*qvo, "Unable to read from QVOOutput pipe. Exiting QVO process."));
}

// A state file that cannot be read, or holds no record, stops the start (the start from a state file itself
// is tested in the process: a state file is read by the program build that wrote it).
TEST_F(PipeInputNodeTest, PlaybackWithAMissingOrEmptyStateFileDoesNotStart) {
    const std::string empty = machine_.Path() + "/empty.sod";
    std::ofstream(empty).close();
    for (const std::string& file : {machine_.Path() + "/none.sod", empty}) {
        SCOPED_TRACE(file);
        Driver driver(std::string(kBase) + "\\QVOInput");
        auto qvo = Start(machine_.Path(), {"/playback", "/statexfer", file});
        ASSERT_TRUE(Shows(*qvo, "Unable to open the State Transfer File")) << qvo->Output();
        qvo->Send("quit");
        EXPECT_EQ(qvo->WaitExit(), 0) << qvo->Output();
        EXPECT_EQ(qvo->Output().find("QVOInput: initialised with a"), std::string::npos) << qvo->Output();
    }
}

// Two controllers of one machine: one starts with a fresh model, the other receives its state through its
// state pipe. Both run on this machine, so their process ids are the keys that decide between them; the
// driver passes their first requests on in the order of the case.
struct ExchangeCase {
    const char* name;
    bool smallerKeyAsksFirst;
};

void PrintTo(const ExchangeCase& exchange, std::ostream* out) {
    *out << exchange.name;
}

class PipeInputExchangeTest : public PipeInputNodeTest, public testing::WithParamInterface<ExchangeCase> {};

TEST_P(PipeInputExchangeTest, TwoTestControllersExchangeTheirStateOverPipes) {
    ::setenv("QVO_RUNTIME_DIR", machine_.Path().c_str(), 1);
    platform::TempDir rootA("qvo-root-a"), rootB("qvo-root-b");
    Driver driver("QVOInput");
    auto first = Start(rootA.Path(), {});
    auto second = Start(rootB.Path(), {});
    ASSERT_TRUE(driver.WaitInputs(2)) << first->Output() << "----\n" << second->Output();
    ChildProcess& smaller = first->Pid() < second->Pid() ? *first : *second;
    ChildProcess& larger = &smaller == first.get() ? *second : *first;
    const auto smallerId = static_cast<uint32_t>(smaller.Pid());
    const auto largerId = static_cast<uint32_t>(larger.Pid());
    const auto outputs = [&] {
        return "smaller key:\n" + smaller.Output() + "----\nlarger key:\n" + larger.Output();
    };
    const auto saw = [](ChildProcess& p, const std::string& text) {
        return p.Output().find(text) != std::string::npos;
    };
    const bool smallerFirst = GetParam().smallerKeyAsksFirst;
    driver.OrderFirstRequests(smallerFirst ? std::vector<uint32_t>{smallerId, largerId}
                                           : std::vector<uint32_t>{largerId, smallerId});
    // Each asks at its first tick.
    bool asked = false;
    for (int i = 0; i < 200 && !asked; ++i) {
        driver.Tick();
        asked = driver.WaitFirstRequests(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(asked) << outputs();
    if (smallerFirst) {
        // The smaller key waits for a running partner's state that no one sends, while the larger backs off.
        // The clock stands still until that wait is over and the smaller key has started with a fresh model
        // (at the next tick): the larger asks again only of a running partner.
        ASSERT_TRUE(Shows(smaller, "Received my get in sync back.")) << outputs();
        ASSERT_TRUE(Shows(larger, "Starting 30 second backoff.")) << outputs();
        ASSERT_TRUE(Shows(smaller, "Timeout waiting for other QVO to connect.", 3)) << outputs();
        driver.ResumeTicks();
        driver.Tick();
        ASSERT_TRUE(Shows(smaller, "Received final time message.")) << outputs();
        ASSERT_TRUE(Shows(smaller, "QVOInput: initialised with a fresh model")) << outputs();
    } else {
        // The smaller key starts at once and answers the larger key's request.
        driver.ResumeTicks();
    }
    for (int i = 0; i < 200 && !saw(larger, "QVOInput: initialised with a received model"); ++i) {
        driver.Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(saw(larger, "QVOInput: initialised with a received model")) << outputs();
    EXPECT_TRUE(saw(larger, "Received my get in sync back.")) << outputs();
    if (smallerFirst) {
        EXPECT_TRUE(saw(larger, "30 second backoff complete.")) << outputs();
    } else {
        const std::vector<std::string> lines = smaller.Lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find("Answering the get in sync of ") != std::string::npos &&
                   line.find("/" + std::to_string(largerId) + " with a fresh model.") != std::string::npos;
        })) << outputs();
        EXPECT_FALSE(saw(larger, "Starting 30 second backoff.")) << outputs();
    }
    EXPECT_FALSE(saw(smaller, "initialised with a received model")) << outputs();
    EXPECT_FALSE(saw(larger, "initialised with a fresh model")) << outputs();
    driver.CloseInputs();
    EXPECT_EQ(first->WaitExit(), 0);
    EXPECT_EQ(second->WaitExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Orders, PipeInputExchangeTest,
                         testing::Values(ExchangeCase{"SmallerKeyAsksFirst", true},
                                         ExchangeCase{"LargerKeyAsksFirst", false}),
                         [](const testing::TestParamInfo<ExchangeCase>& info) { return info.param.name; });

}  // namespace pipe_input_node_test_local
