// QTF messages end to end: xrb-sim, central-sim, two qtf-sim processes ("qtf1", the QTF of peripheral 5,
// and "qtf2", another QTF of the node) and qvo-tvl. The controller's registry ties qtf1 to peripheral 5
// (QTFS\qtf1\GenericData "PeripheralID"), central-sim configures peripheral 5, and the QTFs send class-10
// messages: those of qtf1 are admitted by the link's state and its acknowledgements handled, those qtf2
// sends for peripheral 5 are dropped, and malformed bodies are dropped while the controller goes on. The
// controller's traces (LNQ trace mask 0x84) show what each message did.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "central_rows.h"
#include "node_clock.h"
#include "platform/clock.h"
#include "platform/machine/temp_dir.h"
#include "xrb-sim/xrb_sim_fixture.h"

namespace qtf_node_test_local {

using xrbsim::ChildProcess;
using xrbsim::XrbSimProcess;

constexpr const char* kBase = "HZX\\kq1";
constexpr int kHandle = 20;
constexpr int kAgentHandle = 30;
constexpr int kQtf1Handle = 40;
constexpr int kQtf2Handle = 41;
constexpr uint16_t kPhysicalID = 7;

using central_rows::PeripheralRow;

class QtfNodeTest : public testing::Test {
  protected:
    void StartNode(std::vector<std::string> simOptions) {
        simOptions.insert(simOptions.end(), {"--tick-ms", "0", "--log-messages"});
        sim_ = std::make_unique<XrbSimProcess>(XRB_SIM_PROGRAM, node_.Path(), simOptions);
        ASSERT_TRUE(sim_->Started()) << sim_->Output();
        ASSERT_TRUE(xrbsim::WriteXrbNodeRegistry(
            node_.Path(), kBase, sim_->Port(), sim_->StatePort(),
            {{"kqag", kAgentHandle}, {"qtf1", kQtf1Handle}, {"qtf2", kQtf2Handle}}));
        central_ = std::make_unique<ChildProcess>(
            CENTRAL_SIM_PROGRAM, std::vector<std::string>{"--runtime-dir", node_.Path(), "--base", kBase,
                                                          "--pcid", std::to_string(kPhysicalID)});
        ASSERT_EQ(central_->WaitFor("@ registered "), "@ registered 0x00000000 30") << central_->Output();
        ASSERT_NE(central_->WaitFor("@ recv 0 0 "), "") << central_->Output();
        qtf1_ = StartQtf("qtf1", kQtf1Handle);
        ASSERT_NE(qtf1_, nullptr);
        qtf2_ = StartQtf("qtf2", kQtf2Handle);
        ASSERT_NE(qtf2_, nullptr);
    }
    void TearDown() override {
        for (ChildProcess* qtf : {qtf1_.get(), qtf2_.get()}) {
            if (qtf == nullptr) continue;
            qtf->Send("exit");
            qtf->WaitExit();
        }
        if (central_ != nullptr) {
            central_->Send("exit");
            central_->WaitExit();
        }
    }
    std::unique_ptr<ChildProcess> StartQtf(const char* name, int handle) {
        auto qtf = std::make_unique<ChildProcess>(
            QTF_SIM_PROGRAM,
            std::vector<std::string>{"--runtime-dir", node_.Path(), "--base", kBase, "--name", name, "--side",
                                     "A", "--peer", std::to_string(kHandle)});
        if (qtf->WaitFor("@ registered ") != "@ registered 0x00000000 " + std::to_string(handle)) {
            ADD_FAILURE() << qtf->Output();
            return nullptr;
        }
        return qtf;
    }
    // qvo-tvl on its own machine: the QTF clients of the node, qtf1 tied to peripheral 5, and the traces of
    // the QTF messages (0x80) and of the QTFs' client status (0x4) on.
    std::unique_ptr<ChildProcess> Launch(const platform::TempDir& machine, int handle, const char* mode,
                                         const char* side) {
        if (!xrbsim::WriteXrbNodeRegistry(
                machine.Path(), kBase, sim_->Port(), sim_->StatePort(),
                {{"qvo", handle}, {"kqag", kAgentHandle}, {"qtf1", kQtf1Handle}, {"qtf2", kQtf2Handle}}))
            return nullptr;
        {
            const std::string root = std::string("SOFTWARE\\Velmora Systems, Inc.\\") + kBase;
            std::ofstream out(machine.Path() + "/registry.reg", std::ios::app);
            out << "[" << root << "\\KQ\\CurrentVersion\\Configuration\\StateTransfer]\n";
            out << "\"PairClientHandle\"=dword:00000014\n";
            out << "[" << root << "\\KQ\\CurrentVersion\\QTFS\\qtf1\\GenericData]\n";
            out << "\"PeripheralID\"=dword:00000005\n";
            out << "\"PeripheralEnabled\"=dword:00000001\n";
            out << "\"ClientType\"=dword:0000002f\n";
            out << "[" << root << "\\LNQ\\CurrentVersion\\Library\\Processes\\qvo]\n";
            out << "\"LNQTraceMask\"=dword:00000084\n";
            if (!out) return nullptr;
        }
        auto qvo = std::make_unique<ChildProcess>(
            QVO_TVL_PROGRAM, std::vector<std::string>{"qvo", "CLEAN", mode, side, machine.Path(), "3", kBase,
                                                      "/host", "kqhost", "/icid", "2"});
        if (sim_->WaitFor("started " + std::to_string(handle)).empty()) return nullptr;
        return qvo;
    }
    static bool Shows(ChildProcess& p, const std::string& text) {
        for (const auto& line : p.Lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    // Clock ticks of the test's own time into the input of the controller's group, one second of it at a
    // time with up to 100 ms of wall time after each (as a node's clock would come), until every process
    // shows `text`.
    void TickUntil(const std::vector<ChildProcess*>& processes, const std::string& text) {
        ASSERT_GT(node_clock::TickUntil(*sim_, kHandle, &now_, processes, text, 1, 100), 0) << text;
    }
    // qvo-tvl on its own machine: the QTF clients of the node, qtf1 tied to peripheral 5, and the traces of
    // the QTF messages (0x80) and of the QTFs' client status (0x4) on. Returns once the model is built.
    void StartController() {
        qvo_ = Launch(machine_, kHandle, "SIMPLEX", "A");
        ASSERT_NE(qvo_, nullptr) << sim_->Output();
        ASSERT_NO_FATAL_FAILURE(TickUntil({qvo_.get()}, "QVOInput: initialised with a fresh model"))
            << qvo_->Output();
    }
    // Peripheral 5 in the configuration central-sim downloads.
    void ConfigurePeripheral() {
        central_->Send("section 10 1 1 " + PeripheralRow(5, 47, "PR5", 12).Hex());
        ASSERT_NE(central_->WaitFor("@ ok section"), "") << central_->Output();
    }
    void ConfigurationAccepted() {
        central_->Send("status 0");
        ASSERT_NE(central_->WaitFor("@ ok status 0"), "");
        sim_->Send("send " + std::to_string(kHandle) + " 3 132 010000000100000001000000");  // VKT in service
    }
    int Count(const std::string& text) {
        const auto lines = qvo_->Lines();
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        }));
    }
    bool Shows(const std::string& text) { return Count(text) > 0; }
    std::string Line(const std::string& text) {
        return qvo_->WaitUntil([&](const std::string& line) { return line.find(text) != std::string::npos; });
    }
    // Sends a scripted line of a QTF (once qtf-sim reports it sent) → the controller's first later line
    // that holds `text` (empty: none within the wait limit).
    std::string After(ChildProcess& qtf, const std::string& line, const std::string& text) {
        const size_t from = qvo_->LineCount();
        if (qtf.Ask(line, "@ sent ").empty()) return "";
        return qvo_->WaitUntil([&](const std::string& l) { return l.find(text) != std::string::npos; },
                               nullptr, from);
    }

    platform::TempDir node_{"qvo-qtfnode"};
    platform::TempDir machine_{"qvo-qtf-a"};
    std::unique_ptr<XrbSimProcess> sim_;
    std::unique_ptr<ChildProcess> central_;
    std::unique_ptr<ChildProcess> qtf1_;
    std::unique_ptr<ChildProcess> qtf2_;
    std::unique_ptr<ChildProcess> qvo_;
    uint64_t now_ = platform::FileTimeNow();
};

TEST_F(QtfNodeTest, MessagesOfAPeripheralsOwnQtfAreAdmittedAndOthersDropped) {
    ASSERT_NO_FATAL_FAILURE(StartNode({}));
    ASSERT_NO_FATAL_FAILURE(ConfigurePeripheral());
    ASSERT_NO_FATAL_FAILURE(StartController());

    // The controller registers for the client status of each QTF of the node, and the node's answers (in
    // service) mark a side of each QTF block present (xrb-sim's answers name no side of the reported
    // client: the flag of the answer says which).
    ASSERT_NE(sim_->WaitFor("service-request 20 9"), "") << sim_->Output();
    for (const char* handle : {"40", "41"}) {
        const std::string status =
            Line(std::string("SetQTFClientStatus hdl=") + handle + " actSide=0 present");
        EXPECT_NE(status, "") << qvo_->Output();
        EXPECT_EQ(status.find("presentA=0 presentB=0"), std::string::npos) << status;
    }

    ASSERT_NO_FATAL_FAILURE(ConfigurationAccepted());
    ASSERT_NE(Line("QVOInput: configuration complete"), "") << qvo_->Output();
    ASSERT_TRUE(Shows("Peripheral 5 (PR5, client type 47) ADDED in KQ configuration.")) << qvo_->Output();
    EXPECT_FALSE(Shows("Failed to find a QTF configured for Peripheral 5")) << qvo_->Output();

    // qtf1 is peripheral 5's own QTF: its acknowledgement of the maintenance-mode request is handled, and
    // so is its rejection.
    EXPECT_NE(After(*qtf1_, "send 11 5 1 34 0",
                    "Peripheral 5 side A acknowledged maintenance mode request, proceeding"),
              "")
        << qvo_->Output();
    EXPECT_NE(
        After(*qtf1_, "send 12 5 1 34", "Peripheral 5 side A rejected maintenance mode request, aborting"),
        "")
        << qvo_->Output();
    // A table update before the link is active is refused by the admission (the link has no active side
    // yet, so nothing restarts).
    EXPECT_NE(
        After(*qtf1_, "send 1 5 0",
              "ProcessQTFMsgs: UPDATE_AGENT_GROUP_TABLE request made from INACTIVE Peripheral 5 on Side "
              "SideA."),
        "")
        << qvo_->Output();

    // qtf2 speaks for peripheral 5: dropped before anything happens.
    EXPECT_NE(After(*qtf2_, "send 11 5 1 34 0",
                    "for Peripheral 5 from XRB handle 41, not its QTF (handle 40): dropped"),
              "")
        << qvo_->Output();

    // A peripheral that is not configured, and malformed bodies: each dropped, the controller goes on.
    EXPECT_NE(
        After(*qtf1_, "send 13 99",
              "ProcessQTFMsgs: QTF_ACTIVE_HEART_BEAT_EVENT request made from non-configured Peripheral 99 "
              "on SideA."),
        "")
        << qvo_->Output();
    EXPECT_NE(After(*qtf1_, "raw 11 0500", "without a peripheral ID from XRB handle 40: dropped"), "")
        << qvo_->Output();
    EXPECT_NE(After(*qtf1_, "send 11 5 1",
                    "ProcessQTFMsgs: QTF_OK_ACK from Peripheral 5 is too short (8 bytes): dropped"),
              "")
        << qvo_->Output();
    // A CSTA frame whose lengths claim more than the body: not taken while the link is down.
    EXPECT_NE(After(*qtf1_, "raw 7 05000000ffff0000ffffffff0102",
                    "ProcessQTFMsgs: CSTA_EVENT request made from INACTIVE Peripheral 5"),
              "")
        << qvo_->Output();
    // The QTF's next acknowledgement is handled as the first was; the foreign one was not.
    EXPECT_NE(After(*qtf1_, "send 11 5 1 34 0", "acknowledged maintenance mode request, proceeding"), "")
        << qvo_->Output();
    EXPECT_EQ(Count("acknowledged maintenance mode request, proceeding"), 2) << qvo_->Output();

    sim_->Send("out-of-service " + std::to_string(kHandle));
    EXPECT_EQ(qvo_->WaitExit(), 100003 & 0xFF) << qvo_->Output();
}

// A duplex pair: the side that receives the model takes the QTF blocks of the side that built it in place of
// its own, both sides end with the same model (checksums equal), and a message of qtf1 is taken by both.
TEST_F(QtfNodeTest, BothSidesOfAPairKeepTheSameQtfBlocks) {
    ASSERT_NO_FATAL_FAILURE(StartNode({"--pair", "20,21"}));
    ASSERT_NO_FATAL_FAILURE(ConfigurePeripheral());
    platform::TempDir machineB("qvo-qtf-b");
    auto a = Launch(machine_, kHandle, "DUPLEX", "A");
    ASSERT_NE(a, nullptr) << sim_->Output();
    auto b = Launch(machineB, kHandle + 1, "DUPLEX", "B");
    ASSERT_NE(b, nullptr) << sim_->Output();
    ASSERT_NO_FATAL_FAILURE(TickUntil({a.get(), b.get()}, "QVOInput: initialised with a"))
        << a->Output() << "----\n"
        << b->Output();
    EXPECT_TRUE(Shows(*a, "initialised with a received model") ||
                Shows(*b, "initialised with a received model"));

    ASSERT_NO_FATAL_FAILURE(ConfigurationAccepted());
    const auto complete = [](ChildProcess& p) {
        return p.WaitUntil([](const std::string& line) {
            return line.find("QVOInput: configuration complete") != std::string::npos;
        });
    };
    const std::string doneA = complete(*a);
    const std::string doneB = complete(*b);
    ASSERT_NE(doneA.find("checksum"), std::string::npos) << a->Output();
    ASSERT_NE(doneB.find("checksum"), std::string::npos) << b->Output();
    EXPECT_EQ(doneA.substr(doneA.find("checksum")), doneB.substr(doneB.find("checksum")));

    ASSERT_NE(qtf1_->Ask("send 11 5 1 34 0", "@ sent "), "") << qtf1_->Output();
    for (ChildProcess* side : {a.get(), b.get()}) {
        EXPECT_NE(side->WaitUntil([](const std::string& line) {
            return line.find("Peripheral 5 side A acknowledged maintenance mode request, proceeding") !=
                   std::string::npos;
        }),
                  "")
            << side->Output();
        EXPECT_FALSE(Shows(*side, "not its QTF")) << side->Output();
    }

    sim_->Send("out-of-service " + std::to_string(kHandle));
    sim_->Send("out-of-service " + std::to_string(kHandle + 1));
    a->WaitExit();
    b->WaitExit();
}

}  // namespace qtf_node_test_local
