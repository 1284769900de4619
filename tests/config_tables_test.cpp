// Configuration tables end to end: xrb-sim, central-sim and qvo-tvl as processes. central-sim is scripted
// with table sections (KQ globals, device targets, expanded call variables, physical controller,
// peripherals, dialed numbers, routes, peripheral targets, port maps, precision queues, congestion
// control) that the controller downloads, then sends unsolicited changes; the controller's traces and
// events (trace mask 0x80 on) show what each row did to the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "central_rows.h"
#include "config/decoders/config_rows_test_support.h"
#include "node_clock.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/machine/temp_dir.h"
#include "xrb-sim/xrb_sim_fixture.h"

namespace config_tables_test_local {

using xrbsim::ChildProcess;
using xrbsim::XrbSimProcess;

constexpr const char* kBase = "HZX\\kq1";
constexpr int kHandle = 20;
constexpr int kAgentHandle = 30;
constexpr uint16_t kPhysicalID = 7;
constexpr uint64_t kSecond = 10000000ull;
// The clock ticks the controller is given to build its model (one a second of wall time at most).
constexpr int kStartTicks = 30;

// Row::Hex() is the text of a central-sim "section" line.
using config_rows_test::Row;

using central_rows::PeripheralRow;
Row TargetRow(int32_t id, int32_t route, int32_t ntg, const std::string& dnis) {
    return Row().I32(id).I32(route).I32(5).I32(ntg).Str(dnis);
}
Row QueueRow(int32_t id, const std::string& name) {
    return Row().I32(id).I32(2).Str(name).Str("");
}
Row PortMapRow(int32_t vruTrunk) {
    return Row().I32(vruTrunk).U16(0).U16(0).I32(33).I32(-1).Str("");
}

std::string SectionLine(const char* verb, int table, int operation, int count, const Row& rows) {
    return std::string(verb) + " " + std::to_string(table) + " " + std::to_string(operation) + " " +
           std::to_string(count) + " " + rows.Hex();
}

class ConfigTablesEndToEnd : public testing::Test {
  protected:
    void SetUp() override {
        sim_ = std::make_unique<XrbSimProcess>(XRB_SIM_PROGRAM, node_.Path(),
                                               std::vector<std::string>{"--tick-ms", "0", "--log-messages"});
        ASSERT_TRUE(sim_->Started()) << sim_->Output();
        ASSERT_TRUE(xrbsim::WriteXrbNodeRegistry(node_.Path(), kBase, sim_->Port(), sim_->StatePort(),
                                                 {{"kqag", kAgentHandle}}));
        central_ = std::make_unique<ChildProcess>(
            CENTRAL_SIM_PROGRAM, std::vector<std::string>{"--runtime-dir", node_.Path(), "--base", kBase,
                                                          "--pcid", std::to_string(kPhysicalID)});
        ASSERT_EQ(central_->WaitFor("@ registered "), "@ registered 0x00000000 30") << central_->Output();
        ASSERT_NE(central_->WaitFor("@ recv 0 0 "), "") << central_->Output();
        // The node reports the KQ agent process on side A; asked to become active there, central-sim
        // answers with its VKT status (in service, both links).
        sim_->Send("client-side " + std::to_string(kAgentHandle) + " A");
        ASSERT_NE(sim_->WaitFor("client-side "), "") << sim_->Output();
    }
    // qvo-tvl on its own machine, with the configuration outcome traces (LNQ trace mask 0x80) on.
    void StartController(const char* program = QVO_TVL_PROGRAM) {
        ASSERT_TRUE(xrbsim::WriteXrbNodeRegistry(machine_.Path(), kBase, sim_->Port(), sim_->StatePort(),
                                                 {{"qvo", kHandle}, {"kqag", kAgentHandle}}));
        {
            std::ofstream out(machine_.Path() + "/registry.reg", std::ios::app);
            out << "[SOFTWARE\\Velmora Systems, Inc.\\" << kBase
                << "\\KQ\\CurrentVersion\\Configuration\\StateTransfer]\n";
            char line[64];
            std::snprintf(line, sizeof line, "\"PairClientHandle\"=dword:%08X\n", kHandle);
            out << line;
            out << "[SOFTWARE\\Velmora Systems, Inc.\\" << kBase
                << "\\LNQ\\CurrentVersion\\Library\\Processes\\qvo]\n";
            out << "\"LNQTraceMask\"=dword:00000080\n";
            ASSERT_TRUE(static_cast<bool>(out));
        }
        qvo_ = std::make_unique<ChildProcess>(
            program, std::vector<std::string>{"qvo", "CLEAN", "SIMPLEX", "A", machine_.Path(), "3", kBase,
                                              "/host", "kqhost", "/icid", "2"});
        ASSERT_NE(sim_->WaitFor("started " + std::to_string(kHandle)), "") << sim_->Output();
        // Clock ticks of the test's own time until the model is built (get-in-sync runs on them). Each tick
        // waits up to a second for the model: ticks sent faster would run the controller's clock ahead of
        // the answers of central-sim, which come in the same ordered input behind them, and its
        // configuration request, given 10 seconds of that clock, would time out and be made again.
        const std::string initialised = "QVOInput: initialised with a fresh model";
        uint64_t now = platform::FileTimeNow();
        for (int tick = 0; tick < kStartTicks && !Shows(initialised); ++tick) {
            uint8_t body[12] = {};
            platform::StoreU64(body, now += kSecond);
            const size_t from = sim_->LineCount();
            sim_->Send("send " + std::to_string(kHandle) + " 0 2 " + HexOf(body, sizeof body));
            ASSERT_NE(sim_->WaitUntil(node_clock::IsOrderedTick, nullptr, from), "") << sim_->Output();
            qvo_->WaitUntil(
                [&](const std::string& line) { return line.find(initialised) != std::string::npos; }, nullptr,
                0, std::chrono::seconds(1));
        }
        ASSERT_TRUE(Shows(initialised)) << qvo_->Output();
    }
    static std::string HexOf(const uint8_t* bytes, size_t size) {
        Row row;
        row.bytes.assign(bytes, bytes + size);
        return row.Hex();
    }
    bool Shows(const std::string& text) {
        for (const auto& line : qvo_->Lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    // Waits for a line of the controller that holds `text`.
    std::string Line(const std::string& text) {
        return qvo_->WaitUntil([&](const std::string& line) { return line.find(text) != std::string::npos; });
    }
    void Script(const std::string& line) {
        const size_t from = central_->LineCount();
        central_->Send(line);
        ASSERT_NE(central_->WaitFor("@ ok section", nullptr, from), "") << central_->Output();
    }
    // An unsolicited section; returns once central-sim has sent it.
    void Change(int table, int operation, int count, const Row& rows) {
        const size_t from = central_->LineCount();
        central_->Send(SectionLine("unsolicited", table, operation, count, rows));
        ASSERT_EQ(central_->WaitFor("@ sent 16 ", nullptr, from), "@ sent 16 20 1") << central_->Output();
    }

    platform::TempDir node_{"qvo-node"};
    platform::TempDir machine_{"qvo-side-a"};
    std::unique_ptr<XrbSimProcess> sim_;
    std::unique_ptr<ChildProcess> central_;
    std::unique_ptr<ChildProcess> qvo_;
};

TEST_F(ConfigTablesEndToEnd, DownloadedAndChangedSectionsChangeTheModel) {
    ASSERT_NO_FATAL_FAILURE(Script(SectionLine("section", 44, 1, 1, Row().U8(1).U8(0).U16(0))));
    ASSERT_NO_FATAL_FAILURE(
        Script(SectionLine("section", 20, 1, 1, Row().I32(70).I32(1).I32(2).Str("1000").Str("/DN 1000"))));
    ASSERT_NO_FATAL_FAILURE(Script(SectionLine(
        "section", 21, 1, 1, Row().I32(80).U16(40).U16(1).U8(0).U8(1).U8(0).U8(0).Str("user.var"))));
    ASSERT_NO_FATAL_FAILURE(
        Script(SectionLine("section", 14, 1, 1, Row().I32(0).I32(0).U16(15).U8(1).U8(0))));
    ASSERT_NO_FATAL_FAILURE(
        Script(SectionLine("section", 10, 1, 2,
                           Row(PeripheralRow(5, 47, "PR5", 12)).Then(PeripheralRow(6, 30, "PR6", 0xFFFF)))));
    ASSERT_NO_FATAL_FAILURE(Script(SectionLine(
        "section", 12, 1, 1, Row().I32(400).U16(12).U8(0).U8(0).I32(1).I32(0).Str("5551000").Str("label"))));
    ASSERT_NO_FATAL_FAILURE(
        Script(SectionLine("section", 3, 1, 1, Row().I32(7).I32(555).I32(0).I32(200).I32(2))));
    ASSERT_NO_FATAL_FAILURE(Script(
        SectionLine("section", 7, 1, 2, Row(TargetRow(11, 7, 3, "0x1F")).Then(TargetRow(12, 7, 4, "-5")))));
    ASSERT_NO_FATAL_FAILURE(Script(SectionLine("section", 23, 1, 1, PortMapRow(900))));
    ASSERT_NO_FATAL_FAILURE(Script(SectionLine("section", 37, 1, 1, QueueRow(8, "pq8"))));
    ASSERT_NO_FATAL_FAILURE(Script(SectionLine("section", 40, 1, 1, Row().I32(2).I32(7).Str("label"))));

    ASSERT_NO_FATAL_FAILURE(StartController());
    ASSERT_NE(Line("QVOInput: configuration complete"), "") << qvo_->Output();

    // What the download did, table by table.
    EXPECT_TRUE(Shows("KwvGlobals: global secure flag 1."));
    EXPECT_TRUE(Shows("Peripheral 5 (PR5, client type 47) ADDED in KQ configuration."));
    EXPECT_TRUE(Shows("Peripheral 6 (PR6, client type 30) ADDED in KQ configuration."));
    EXPECT_TRUE(
        Shows("Route ID 7 ADDED in KQ configuration (service 555, target 200 type 2, service array 0)."));
    EXPECT_TRUE(Shows("DeviceTarget ID 70 ADDED to KQ configuration.")) << qvo_->Output();
    EXPECT_TRUE(Shows("changing current interval time from 0 to 15 minutes"));
    EXPECT_TRUE(Shows("changing time source to Use ACD Time"));
    EXPECT_TRUE(Shows("names unknown peripheral"));  // the route's service belongs to no peripheral
    EXPECT_TRUE(Shows("PeripheralTarget ID 11 ADDED to Physical Controller"));
    EXPECT_TRUE(Shows("Peripheral Target ID 12 (NTG ID 4, DNIS -5) not referenced by any Peripherals."));
    EXPECT_TRUE(Shows("Precision Queue ID 8 ADDED  configuration."));
    EXPECT_TRUE(Shows("Congestion Control: Label=[label]  TreatmentMode=2 DeploymentType=7"));
    EXPECT_TRUE(Shows("Deployment Type = 7 is Valid for Zelvo"));
    EXPECT_TRUE(Shows("Peripheral Client Type = 47"));   // the WLK check walks the downloaded peripherals
    EXPECT_FALSE(Shows("Refused: ")) << qvo_->Output();  // no row refused

    // Unsolicited changes find what the download made.
    ASSERT_NO_FATAL_FAILURE(
        Change(12, 1, 1, Row().I32(400).U16(12).U8(0).U8(0).I32(1).I32(0).Str("5551000").Str("label")));
    EXPECT_NE(Line("Dialed number 400 of routing client 12 added twice: applied as an update."), "")
        << qvo_->Output();  // the dialed number of routing client 12
    ASSERT_NO_FATAL_FAILURE(Change(10, 1, 1, PeripheralRow(5, 47, "PR5", 12)));
    EXPECT_NE(Line("Peripheral 5 added twice: applied as an update."), "") << qvo_->Output();
    ASSERT_NO_FATAL_FAILURE(Change(37, 3, 1, QueueRow(8, "renamed")));
    EXPECT_NE(Line("Precision Queue ID 8 configuration UPDATED"), "") << qvo_->Output();
    ASSERT_NO_FATAL_FAILURE(Change(7, 3, 1, TargetRow(11, 8, 3, "77")));
    EXPECT_NE(Line("PeripheralTarget ID 11 configuration UPDATED on Physical Controller"), "")
        << qvo_->Output();
    // The downloaded port map goes with the first delete; only the second finds none.
    ASSERT_NO_FATAL_FAILURE(Change(23, 2, 1, PortMapRow(900)));
    ASSERT_NO_FATAL_FAILURE(Change(23, 2, 1, PortMapRow(900)));
    EXPECT_NE(Line("Delete of unknown inter-peripheral port map 900"), "") << qvo_->Output();
    const std::vector<std::string> lines = qvo_->Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("Delete of unknown inter-peripheral port map") !=
                                       std::string::npos;
                            }),
              1)
        << qvo_->Output();
    ASSERT_NO_FATAL_FAILURE(Change(10, 2, 1, PeripheralRow(5, 0, "", 0)));
    EXPECT_NE(Line("Peripheral PID=5 is now PROCESSOR_OFFLINE"), "") << qvo_->Output();
    EXPECT_NE(Line("Peripheral 5 (PR5, client type 47) REMOVED in KQ configuration."), "") << qvo_->Output();
    ASSERT_NO_FATAL_FAILURE(
        Change(12, 3, 1, Row().I32(400).U16(12).U8(0).U8(0).I32(1).I32(0).Str("5").Str("")));
    EXPECT_NE(Line("Unknown routing client"), "")
        << qvo_->Output();  // its routing client went with peripheral 5
    // A row cut short is refused; the process goes on.
    Row cut = QueueRow(9, "pq9");
    cut.bytes.resize(cut.bytes.size() - 2);
    ASSERT_NO_FATAL_FAILURE(Change(37, 1, 1, cut));
    EXPECT_NE(Line("Refused: "), "") << qvo_->Output();
    ASSERT_NO_FATAL_FAILURE(Change(37, 1, 1, QueueRow(8, "again")));
    EXPECT_NE(Line("PrecisionQueue 8 added twice."), "") << qvo_->Output();

    sim_->Send("out-of-service " + std::to_string(kHandle));
    EXPECT_EQ(qvo_->WaitExit(), 100003 & 0xFF) << qvo_->Output();
    central_->Send("exit");
    EXPECT_EQ(central_->WaitExit(), 0);
}

// Both programs take a section of the agent attribute table (39): qvo-tvl applies its rows, qvo-tdm only
// checks their peripherals; in both a row naming an unknown peripheral is reported, and neither calls the
// table unknown.
TEST_F(ConfigTablesEndToEnd, AgentAttributeRowsNamingAnUnknownPeripheralAreReportedByBothPrograms) {
    for (const char* program : {QVO_TDM_PROGRAM, QVO_TVL_PROGRAM}) {
        SCOPED_TRACE(program);
        ASSERT_NO_FATAL_FAILURE(StartController(program));
        ASSERT_NE(Line("QVOInput: configuration complete"), "") << qvo_->Output();
        ASSERT_NO_FATAL_FAILURE(Change(39, 1, 1, Row().I32(1).I32(2).I32(3)));
        EXPECT_NE(Line("Agent Attribute Table 1 names unknown peripheral 2."), "") << qvo_->Output();
        EXPECT_FALSE(Shows("Unknown configuration table"));
        sim_->Send("out-of-service " + std::to_string(kHandle));
        EXPECT_EQ(qvo_->WaitExit(), 100003 & 0xFF) << qvo_->Output();
        qvo_.reset();
    }
}

}  // namespace config_tables_test_local
