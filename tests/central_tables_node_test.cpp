// The central tables of services, skill groups, trunks, trunk groups, service arrays, routing clients,
// translation routes, service level thresholds, call types and attributes end to end: xrb-sim,
// central-sim and a duplex pair of qvo-tvl as processes. central-sim serves the sections in the download,
// then sends unsolicited changes; each side's traces (trace mask 0x80) show what each row did. Both sides
// end the download with the same model checksum, and a side B started again receives the changed model
// with the checksum side A sent.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "central_rows.h"
#include "config/decoders/config_rows_test_support.h"
#include "node_clock.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/machine/temp_dir.h"
#include "xrb-sim/xrb_sim_fixture.h"

namespace central_tables_node_test_local {

using config_rows_test::Row;
using xrbsim::ChildProcess;
using xrbsim::XrbSimProcess;

// The same base goes into the registry keys that StartSide writes and into the command lines of
// central-sim and qvo-tvl; if they differed, a process would look for its values under another
// key.
constexpr const char* kBase = "HZX\\kq1";
// The handles also stand as literals in SetUp: "20,21" in the --pair argument and the 30 that ends
// the expected "@ registered" line. A change here has to be made there too.
constexpr int kHandleA = 20;
constexpr int kHandleB = 21;
constexpr int kAgentHandle = 30;
constexpr uint16_t kPhysicalID = 7;

using central_rows::PeripheralRow;
// Unlike the central_rows row of the same name, this one fixes the peripheral number at 1 and
// lists one member, skill group 6000. The member count (the U16(1) after the peripheral ID) has to
// agree with the entries behind the strings. The traces name both numbers: ID 5000 on peripheral 5
// shows as "Service 1 ID 5000".
Row ServiceRow(int32_t id, uint16_t peripheralID) {
    return Row()
        .I32(id)
        .I32(1)
        .I32(0)
        .I32(20)
        .U8(1)
        .U8(0)
        .U16(peripheralID)
        .U16(1)
        .I32(1)
        .U8(0)
        .U8(0)
        .Str("")
        .Str("")
        .Str("svc")
        .Str("")
        .Str("")
        .I32(6000)
        .I32(1);
}
// The row names its own ID as its base skill group, even with a priority above 0, and its
// peripheral number is 1 whatever the ID.
Row SkillGroupRow(int32_t id, uint16_t priority, uint16_t peripheralID) {
    Row row;
    row.I32(id).I32(1).I32(0).I32(0).I32(id).U16(priority).U16(peripheralID).I32(1).U8(0).U8(0).U8(0).U8(0);
    return row.I32(-1).I32(0).Str("").Str("").Str("sg").Str("").Str("");
}
// The member count is taken from the vector, so it agrees with the IDs that follow: {5000, 5001}
// gives ID, 0, 2, 5000, 5001.
Row ServiceArrayRow(int32_t id, const std::vector<int32_t>& members) {
    Row row;
    row.I32(id).U16(0).U16(static_cast<uint16_t>(members.size()));
    for (int32_t member : members) row.I32(member);
    return row;
}
Row RoutingClientRow(uint16_t id, const std::string& name) {
    return Row().U16(id).U16(0).I32(1).I32(2).I32(3).I32(0).I32(1).I32(0).Str(name).Str("").Str("");
}
Row CallTypeRow(int32_t id, int32_t threshold) {
    return Row().I32(id).I32(threshold).I32(1).Str("PR5");
}
// Builds one central-sim command, for example "section 36 1 1 <hex>" for one added call type.
// Operations are 1 add, 2 delete and 3 update. The count is passed by the caller and not checked
// against the rows, which lets a test announce two rows and send less.
std::string SectionLine(const char* verb, int table, int operation, int count, const Row& rows) {
    return std::string(verb) + " " + std::to_string(table) + " " + std::to_string(operation) + " " +
           std::to_string(count) + " " + rows.Hex();
}

// A test first hands central-sim its download with Script, then starts side A and side B, and
// after the configuration is complete sends changes with Change. Rows scripted after the sides
// have started could miss the download. Outcomes are read from the sides' trace output.
class CentralTablesNodeTest : public testing::Test {
  protected:
    void SetUp() override {
        sim_ = std::make_unique<XrbSimProcess>(
            XRB_SIM_PROGRAM, node_.Path(),
            std::vector<std::string>{"--pair", "20,21", "--tick-ms", "0", "--log-messages"});
        ASSERT_TRUE(sim_->Started()) << sim_->Output();
        // The registry can be written only once the node runs, because it holds the ports the node
        // reports; central-sim reads it and so starts after it.
        ASSERT_TRUE(xrbsim::WriteXrbNodeRegistry(node_.Path(), kBase, sim_->Port(), sim_->StatePort(),
                                                 {{"kqag", kAgentHandle}}));
        central_ = std::make_unique<ChildProcess>(
            CENTRAL_SIM_PROGRAM, std::vector<std::string>{"--runtime-dir", node_.Path(), "--base", kBase,
                                                          "--pcid", std::to_string(kPhysicalID)});
        ASSERT_EQ(central_->WaitFor("@ registered "), "@ registered 0x00000000 30") << central_->Output();
        // The node's in-service message: from here on, messages addressed to handle 30 are
        // delivered, so no request of a starting side is lost.
        ASSERT_NE(central_->WaitFor("@ recv 0 0 "), "") << central_->Output();
    }
    // One qvo-tvl side of the pair with the configuration outcome traces (trace mask 0x80) on.
    std::unique_ptr<ChildProcess> StartSide(const platform::TempDir& machine, int handle, const char* side) {
        // Each side has a runtime directory and registry of its own, in which the client "qvo"
        // carries that side's handle. A null result stands for any failed step; callers assert on
        // it and print the node's output.
        if (!xrbsim::WriteXrbNodeRegistry(machine.Path(), kBase, sim_->Port(), sim_->StatePort(),
                                          {{"qvo", handle}, {"kqag", kAgentHandle}}))
            return nullptr;
        {
            // Appends to the registry just written, so its node and client keys stay. The
            // enclosing block closes the stream, and so flushes it, before the process that reads
            // the file is started.
            std::ofstream out(machine.Path() + "/registry.reg", std::ios::app);
            out << "[SOFTWARE\\Velmora Systems, Inc.\\" << kBase
                << "\\KQ\\CurrentVersion\\Configuration\\StateTransfer]\n";
            char line[64];
            // Registry dwords are written in hexadecimal: handle 20 becomes dword:00000014. Both
            // sides get side A's handle here, whichever side is being started.
            std::snprintf(line, sizeof line, "\"PairClientHandle\"=dword:%08X\n", kHandleA);
            out << line;
            out << "[SOFTWARE\\Velmora Systems, Inc.\\" << kBase
                << "\\LNQ\\CurrentVersion\\Library\\Processes\\qvo]\n";
            out << "\"LNQTraceMask\"=dword:00000080\n";
            if (!out) return nullptr;
        }
        // Taken before the process starts, so that only a new "started" line counts. When side B
        // is started a second time, the "started 21" line of its first run is already in the
        // node's output and would otherwise end the wait at once.
        const size_t from = sim_->LineCount();
        auto qvo = std::make_unique<ChildProcess>(
            QVO_TVL_PROGRAM, std::vector<std::string>{"qvo", "CLEAN", "DUPLEX", side, machine.Path(), "3",
                                                      kBase, "/host", "kqhost", "/icid", "2"});
        if (sim_->WaitFor("started " + std::to_string(handle), nullptr, from).empty()) return nullptr;
        return qvo;
    }
    // Looks at the output so far and does not wait. A check that a line is absent therefore means
    // something only after a wait for output that comes later than the line would have.
    static bool Shows(ChildProcess* p, const std::string& text) {
        for (const auto& line : p->Lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    // Waits for a line holding the text anywhere in it and gives "" if none comes. No start line
    // is passed, so the text has to be one that no earlier step could have printed; the restart
    // test uses its own `after` for that reason.
    static std::string Line(ChildProcess& p, const std::string& text) {
        return p.WaitUntil([&](const std::string& line) { return line.find(text) != std::string::npos; });
    }
    // Ticks one second at a time (into side A's synchronised input, so both sides get them) until every
    // process shows `text`, giving them up to 100 ms after each tick (at most `limit` ticks).
    bool TickUntil(const std::vector<ChildProcess*>& processes, const std::string& text, int limit) {
        return node_clock::TickUntil(*sim_, kHandleA, &now_, processes, text, 1, limit) > 0;
    }
    // Fatal assertions need a void function and leave only that function, so callers wrap the call
    // in ASSERT_NO_FATAL_FAILURE to end the test as well. The line count taken first keeps the
    // acknowledgement of an earlier section from being counted for this one.
    void Script(int table, int operation, int count, const Row& rows) {
        const size_t from = central_->LineCount();
        central_->Send(SectionLine("section", table, operation, count, rows));
        ASSERT_NE(central_->WaitFor("@ ok section", nullptr, from), "") << central_->Output();
    }
    // Returns when central-sim has sent the message (type 16), not when the sides have applied it;
    // a test waits for the effect with BothShow. Changes made one after another go out in that
    // order.
    void Change(int table, int operation, int count, const Row& rows) {
        const size_t from = central_->LineCount();
        central_->Send(SectionLine("unsolicited", table, operation, count, rows));
        ASSERT_NE(central_->WaitFor("@ sent 16 ", nullptr, from), "") << central_->Output();
    }
    // The line of each side that holds `text`.
    void BothShow(const std::string& text) {
        // Expectations rather than assertions, so that a missing line on side A does not hide what
        // side B did.
        EXPECT_NE(Line(*a_, text), "") << "side A\n" << a_->Output();
        EXPECT_NE(Line(*b_, text), "") << "side B\n" << b_->Output();
    }

    // Members are destroyed in reverse order: the sides end first, then central-sim, then the
    // node, and the directories they work in are removed last.
    platform::TempDir node_{"qvo-node"};
    platform::TempDir machineA_{"qvo-side-a"};
    platform::TempDir machineB_{"qvo-side-b"};
    std::unique_ptr<XrbSimProcess> sim_;
    std::unique_ptr<ChildProcess> central_;
    std::unique_ptr<ChildProcess> a_;
    std::unique_ptr<ChildProcess> b_;
    // The simulated time starts at the present and is kept across calls of TickUntil, so a later
    // call in the same test goes on from it instead of starting over.
    uint64_t now_ = platform::FileTimeNow();
};

// A peripheral row that deletes a member's peripheral takes the member out of the service array: a later
// route row to the array reaches the peripheral that is left, and both sides go on with the same model.
TEST_F(CentralTablesNodeTest, ARouteToAServiceArrayAfterAMemberPeripheralIsDeleted) {
    // Peripheral 5 owns service 5000 and peripheral 6 owns service 5001, so the array 9000 has one
    // member on each and keeps 5000 when peripheral 6 goes.
    ASSERT_NO_FATAL_FAILURE(
        Script(10, 1, 2, Row(PeripheralRow(5, 47, "PR5", 12)).Then(PeripheralRow(6, 47, "PR6", 0xFFFF))));
    ASSERT_NO_FATAL_FAILURE(Script(2, 1, 2, Row(ServiceRow(5000, 5)).Then(ServiceRow(5001, 6))));
    ASSERT_NO_FATAL_FAILURE(Script(11, 1, 1, ServiceArrayRow(9000, {5000, 5001})));
    a_ = StartSide(machineA_, kHandleA, "A");
    ASSERT_NE(a_, nullptr) << sim_->Output();
    b_ = StartSide(machineB_, kHandleB, "B");
    ASSERT_NE(b_, nullptr) << sim_->Output();
    // The text is cut short on purpose: it has to match both sides, and a side that took its model
    // from the other reports "initialised with a received model".
    ASSERT_TRUE(TickUntil({a_.get(), b_.get()}, "QVOInput: initialised with a", 100))
        << a_->Output() << "----\n"
        << b_->Output();
    central_->Send("status 0");
    ASSERT_NE(central_->WaitFor("@ ok status 0"), "");
    // Sent to side A's handle alone, but side B is expected to complete its configuration too,
    // since side A's synchronised input reaches both.
    sim_->Send("send " + std::to_string(kHandleA) + " 3 132 010000000100000001000000");  // VKT in service
    ASSERT_NE(Line(*a_, "QVOInput: configuration complete"), "") << a_->Output();
    ASSERT_NE(Line(*b_, "QVOInput: configuration complete"), "") << b_->Output();
    BothShow("ServiceArray ID 9000 ADDED to KQ configuration.");

    ASSERT_NO_FATAL_FAILURE(Change(10, 2, 1, PeripheralRow(6, 47, "PR6", 0xFFFF)));
    BothShow("Peripheral 6 (PR6, client type 47) REMOVED in KQ configuration.");
    // The fields are route ID, service, 0, target and target type. Type 5 makes the target a
    // service array, so handling the row means going through the members of array 9000 after one
    // of them has been removed.
    ASSERT_NO_FATAL_FAILURE(Change(3, 1, 1, Row().I32(7).I32(9000).I32(0).I32(9000).I32(5)));
    BothShow("Route ID 7 ADDED in KQ configuration (service 9000, target 9000 type 5, service array 1).");
    // A row that has nothing to do with the deleted peripheral: its trace shows that both sides
    // still handle sections after the route.
    ASSERT_NO_FATAL_FAILURE(Change(36, 1, 1, CallTypeRow(44, 30)));
    BothShow("Call Type ID 44 ADDED to KQ configuration.");
}

// The central controller's restart with a configuration it knows removes every peripheral and asks for no
// table: a later route row naming the service of a removed peripheral finds no owner on either side.
TEST_F(CentralTablesNodeTest, ARouteToAServiceOfAPeripheralTheRestartRemoved) {
    ASSERT_NO_FATAL_FAILURE(Script(10, 1, 1, PeripheralRow(5, 47, "PR5", 12)));
    ASSERT_NO_FATAL_FAILURE(Script(2, 1, 1, ServiceRow(5000, 5)));
    a_ = StartSide(machineA_, kHandleA, "A");
    ASSERT_NE(a_, nullptr) << sim_->Output();
    b_ = StartSide(machineB_, kHandleB, "B");
    ASSERT_NE(b_, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntil({a_.get(), b_.get()}, "QVOInput: initialised with a", 100))
        << a_->Output() << "----\n"
        << b_->Output();
    central_->Send("status 0");
    ASSERT_NE(central_->WaitFor("@ ok status 0"), "");
    sim_->Send("send " + std::to_string(kHandleA) + " 3 132 010000000100000001000000");  // VKT in service
    ASSERT_NE(Line(*a_, "QVOInput: configuration complete"), "") << a_->Output();
    ASSERT_NE(Line(*b_, "QVOInput: configuration complete"), "") << b_->Output();
    BothShow("Service 1 ID 5000 ADDED to Peripheral 5 configuration.");

    const size_t from = central_->LineCount();
    central_->Send("seq 5");
    // The acknowledgement is awaited so that the sequence is set before the restart is sent.
    ASSERT_NE(central_->WaitFor("@ ok seq ", nullptr, from), "") << central_->Output();
    // Taken before the restart, so that a midnight line from the first start-up cannot pass for
    // the one that follows it.
    const size_t fromA = a_->LineCount(), fromB = b_->LineCount();
    central_->Send("restart");
    const auto after = [](ChildProcess& p, const std::string& text, size_t start) {
        return p.WaitUntil([&](const std::string& line) { return line.find(text) != std::string::npos; },
                           nullptr, start);
    };
    const std::string midnight = "QVOInput: router midnight processed";
    // The route row must not be sent while the restart is still being worked through, or it could
    // still find peripheral 5 and its service configured.
    ASSERT_NE(after(*a_, midnight, fromA), "") << a_->Output();
    ASSERT_NE(after(*b_, midnight, fromB), "") << b_->Output();
    ASSERT_NO_FATAL_FAILURE(Change(3, 1, 1, Row().I32(7).I32(5000).I32(0).I32(5000).I32(2)));
    // "in KQ configuration" is the wording for a route without an owner; a route whose service has
    // one reads "to Peripheral 6 configuration", as route 8 does in the next test.
    const std::string route = "Route ID 7 ADDED in KQ configuration (service 5000, target 5000 type 2";
    EXPECT_NE(after(*a_, route, fromA), "") << a_->Output();
    EXPECT_NE(after(*b_, route, fromB), "") << b_->Output();
}

// Runs the pair through its whole life: a download with rows of many tables, changes by add,
// update and delete, a section cut short, a second start of side B and an orderly end. The steps
// build on each other's rows, so moving one can change what the later ones find.
TEST_F(CentralTablesNodeTest, RowsOfEveryCentralTableChangeBothSidesAlike) {
    ASSERT_NO_FATAL_FAILURE(
        Script(10, 1, 2, Row(PeripheralRow(5, 47, "PR5", 12)).Then(PeripheralRow(6, 47, "PR6", 0xFFFF))));
    // Peripheral 5 names routing client 12. No peripheral names 13, which is why that one is
    // expected to stay pending.
    ASSERT_NO_FATAL_FAILURE(
        Script(13, 1, 2, Row(RoutingClientRow(12, "rc12")).Then(RoutingClientRow(13, "rc13"))));
    ASSERT_NO_FATAL_FAILURE(Script(22, 1, 1, Row().I32(9100).I32(1)));
    // Three cases: 6000 is a base group, 6001 a sub-group (priority 2) whose row is not applied,
    // and 6002 belongs to peripheral 9, which no row configures. None of them may lead to a
    // "Refused: " line.
    ASSERT_NO_FATAL_FAILURE(Script(
        5, 1, 3,
        Row(SkillGroupRow(6000, 0, 6)).Then(SkillGroupRow(6001, 2, 6)).Then(SkillGroupRow(6002, 0, 9))));
    ASSERT_NO_FATAL_FAILURE(Script(2, 1, 2, Row(ServiceRow(5000, 5)).Then(ServiceRow(5001, 6))));
    // Trunk group ID 300 has peripheral number 2, and the traces lead with the number: trunk 12,
    // whose row names group 300, is reported as added to "TrunkGroup 2".
    ASSERT_NO_FATAL_FAILURE(
        Script(6, 1, 1, Row().I32(300).I32(40).U16(5).U16(0).I32(2).I32(0).I32(24).Str("7000").Str("")));
    ASSERT_NO_FATAL_FAILURE(Script(4, 1, 1, Row().I32(77).U16(5).U16(0).I32(12).I32(300)));
    // Service 7000 is configured by no row, so the array is also tried with a member that cannot
    // be found.
    ASSERT_NO_FATAL_FAILURE(Script(11, 1, 1, ServiceArrayRow(9000, {5000, 5001, 7000})));
    ASSERT_NO_FATAL_FAILURE(Script(
        3, 1, 2,
        Row().I32(7).I32(9000).I32(0).I32(9000).I32(5).Then(Row().I32(8).I32(5001).I32(0).I32(5001).I32(2))));
    ASSERT_NO_FATAL_FAILURE(Script(8, 1, 1, Row().I32(6).I32(8).I32(0)));  // peripheral 6's default route
    ASSERT_NO_FATAL_FAILURE(Script(25, 1, 1, Row().I32(3).I32(1).U16(5).U16(0).Str("4001")));
    // The first field is the peripheral (5) and the second the number the trace shows (1), so this
    // row gives "MRDServiceLevelObject 1 ADDED to Peripheral 5".
    ASSERT_NO_FATAL_FAILURE(Script(32, 1, 1, Row().I32(5).I32(1).I32(20).U16(0xFFFF).U16(0)));
    ASSERT_NO_FATAL_FAILURE(Script(36, 1, 1, CallTypeRow(44, 30)));
    ASSERT_NO_FATAL_FAILURE(Script(38, 1, 1, Row().I32(3).I32(2).I32(-1).Str("lang").Str("")));

    a_ = StartSide(machineA_, kHandleA, "A");
    ASSERT_NE(a_, nullptr) << sim_->Output();
    b_ = StartSide(machineB_, kHandleB, "B");
    ASSERT_NE(b_, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntil({a_.get(), b_.get()}, "QVOInput: initialised with a", 100))
        << a_->Output() << "----\n"
        << b_->Output();
    central_->Send("status 0");
    ASSERT_NE(central_->WaitFor("@ ok status 0"), "");
    sim_->Send("send " + std::to_string(kHandleA) + " 3 132 010000000100000001000000");  // VKT in service
    const std::string doneA = Line(*a_, "QVOInput: configuration complete");
    const std::string doneB = Line(*b_, "QVOInput: configuration complete");
    ASSERT_NE(doneA, "") << a_->Output();
    ASSERT_NE(doneB, "") << b_->Output();
    ASSERT_NE(doneA.find("checksum"), std::string::npos) << doneA;
    // Compares from the word "checksum" to the end of the line, leaving out the front of the line,
    // which may differ between two processes.
    EXPECT_EQ(doneA.substr(doneA.find("checksum")), doneB.substr(doneB.find("checksum")));

    // What each row of the download did, on both sides.
    BothShow("RoutingClient 13 (rc13) ADDED: pending until its peripheral is configured.");
    BothShow("TranslationRoute ID 9100 ADDED to KQ configuration.");
    BothShow("AgentGroup 1 ID 6000 Priority 0 ADDED to Peripheral 6 configuration.");
    BothShow("Service 1 ID 5000 ADDED to Peripheral 5 configuration.");
    BothShow("Service 1 ID 5001 ADDED to Peripheral 6 configuration.");
    BothShow("TrunkGroup 2 ID 300 ADDED to Peripheral 5 configuration.");
    BothShow("Trunk 12 ADDED to TrunkGroup 2 on Peripheral 5 configuration.");
    BothShow("ServiceArray ID 9000 ADDED to KQ configuration.");
    BothShow("Route ID 7 ADDED in KQ configuration (service 9000, target 9000 type 5, service array 1).");
    BothShow("Route ID 8 ADDED to Peripheral 6 configuration.");
    BothShow("Dialer Port Map ID 3 ADDED to Peripheral 5 configuration.");
    BothShow("MRDServiceLevelObject 1 ADDED to Peripheral 5 configuration.");
    BothShow("Call Type ID 44 ADDED to KQ configuration.");
    EXPECT_FALSE(Shows(a_.get(), "ID 6001 Priority")) << "a sub-group's row is not applied";
    // Has to stay ahead of the section cut short below, which does produce a "Refused: " line.
    EXPECT_FALSE(Shows(a_.get(), "Refused: ")) << a_->Output();

    // Unsolicited changes reach both sides in one order.
    ASSERT_NO_FATAL_FAILURE(Change(11, 3, 1, ServiceArrayRow(9000, {5001})));
    BothShow("ServiceArray ID 9000 Updated in KQ configuration.");
    ASSERT_NO_FATAL_FAILURE(Change(36, 3, 1, CallTypeRow(44, 15)));
    BothShow("Call Type ID 44 Updated in KQ configuration.");
    ASSERT_NO_FATAL_FAILURE(Change(36, 1, 1, CallTypeRow(45, 15)));
    BothShow("Call Type ID 45 ADDED to KQ configuration.");
    ASSERT_NO_FATAL_FAILURE(Change(3, 3, 1, Row().I32(8).I32(5001).I32(0).I32(5001).I32(3)));
    BothShow("Route ID 8 configuration UPDATED on Peripheral 6.");
    ASSERT_NO_FATAL_FAILURE(Change(25, 3, 1, Row().I32(3).I32(1).U16(5).U16(0).Str("4002")));
    BothShow("Dialer Port Map ID 3 configuration UPDATED on Peripheral 5.");
    // A deleted service stays unconfigured and is configured again by a later add (no "added while
    // configured" event); an update of it is applied either way.
    ASSERT_NO_FATAL_FAILURE(Change(2, 2, 1, ServiceRow(5000, 5)));
    ASSERT_NO_FATAL_FAILURE(Change(2, 3, 1, ServiceRow(5000, 5)));
    BothShow("Service 1 ID 5000 configuration UPDATED on Peripheral 5.");
    ASSERT_NO_FATAL_FAILURE(Change(2, 1, 1, ServiceRow(5000, 5)));
    // The first add configures the deleted service again without an event; this second one finds
    // it configured and causes the event.
    ASSERT_NO_FATAL_FAILURE(Change(2, 1, 1, ServiceRow(5000, 5)));
    BothShow("Service 5000 of peripheral 5 added while configured: applied again.");
    ASSERT_NO_FATAL_FAILURE(Change(32, 3, 1, Row().I32(5).I32(1).I32(30).U16(1).U16(0)));
    BothShow("MRDServiceLevelObject 1 configuration UPDATED on Peripheral 5.");
    ASSERT_NO_FATAL_FAILURE(Change(15, 1, 1, Row().I32(9).I32(5).U16(5).U16(0).Str("4000").Str("")));
    BothShow("Peripheral Monitor ID 9 ADDED to Peripheral 5 configuration.");
    ASSERT_NO_FATAL_FAILURE(Change(4, 2, 1, Row().I32(77).U16(5).U16(0).I32(12).I32(300)));
    BothShow("Trunk 12 REMOVED from TrunkGroup 2 on Peripheral 5 configuration.");
    // The ID stays 300 while the peripheral number goes from 2 to 3; the trace shows the new
    // number.
    ASSERT_NO_FATAL_FAILURE(
        Change(6, 3, 1, Row().I32(300).I32(40).U16(5).U16(0).I32(3).I32(0).I32(24).Str("7001").Str("")));
    BothShow("TrunkGroup 3 ID 300 Updated for Peripheral 5 configuration.");
    // Counts the lines because a search would also pass if both adds had caused the event. The
    // trunk group line awaited above comes from a later change, so both adds have been handled by
    // now.
    for (ChildProcess* side : {a_.get(), b_.get()}) {
        int added = 0;
        for (const auto& line : side->Lines())
            added +=
                line.find("Service 5000 of peripheral 5 added while configured") != std::string::npos ? 1 : 0;
        EXPECT_EQ(added, 1) << "only the second add finds the service configured";
    }
    // A section cut short: its first row applied, the rest refused and skipped.
    Row cut = Row(CallTypeRow(46, 1)).Then(CallTypeRow(47, 1));
    // The three bytes come off the end of the second row, so call type 46 is still whole and 47 is
    // not, while the section goes on announcing two rows.
    cut.bytes.resize(cut.bytes.size() - 3);
    ASSERT_NO_FATAL_FAILURE(Change(36, 1, 2, cut));
    BothShow("Call Type ID 46 ADDED to KQ configuration.");
    BothShow("Refused: ");
    EXPECT_FALSE(Shows(a_.get(), "Call Type ID 47"));

    // Side B started again receives the changed model from side A and checks the checksum A sent.
    b_.reset();
    // The old process has to be gone first: assigning alone would start the new one, with the same
    // handle and directory, before the old one was destroyed.
    b_ = StartSide(machineB_, kHandleB, "B");
    ASSERT_NE(b_, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntil({b_.get()}, "QVOInput: initialised with a received model", 200)) << b_->Output();
    EXPECT_NE(Line(*b_, "TransferBuilder: checksum match: "), "") << b_->Output();

    sim_->Send("out-of-service " + std::to_string(kHandleA));
    sim_->Send("out-of-service " + std::to_string(kHandleB));
    // An exit status keeps the low 8 bits of the code: 100003 is 0x186A3, so 0xA3 = 163 is what
    // the parent sees.
    EXPECT_EQ(a_->WaitExit(), 100003 & 0xFF) << a_->Output();
    EXPECT_EQ(b_->WaitExit(), 100003 & 0xFF) << b_->Output();
    central_->Send("exit");
    EXPECT_EQ(central_->WaitExit(), 0);
}

}  // namespace central_tables_node_test_local
