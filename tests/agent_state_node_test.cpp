// The QTF's agent state batches end to end on a duplex pair: qtf-sim, the QTF of peripheral 5000, reports
// the device data of agent 1001 (unknown to the central side: it becomes a temporary agent of the range
// central-sim handed out), then its login to skill group 12, ready, talking on its first line and its
// logout. central-sim decodes the agent records the pair sends, cti-sim (the CTI server "tlqsrv") receives
// the CTI agent events; both sides keep the same model, also after side B is stopped and joins again with the
// received model.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "csta_private_data.h"
#include "messages/peripheral/kvq/kvq_msg.h"
#include "qtf_duplex_node_fixture.h"

namespace agent_state_node_test_local {

using namespace qtf_duplex_test;

// The ticks a step right after side B joins again may take (each tick leaves 100 ms of wall time).
constexpr int kAfterRejoinTicks = 60;

class AgentStateNodeTest : public QtfDuplexNodeFixture {
  protected:
    // Both sides' checksums at the next midnight are equal; then both go out of service and end.
    void ExpectEqualChecksumsAndStop(ChildProcess& a, ChildProcess& b) {
        const auto sums = MidnightChecksums(a, b);
        EXPECT_NE(sums.first, "") << a.Output() << "----\n" << b.Output();
        EXPECT_EQ(sums.first, sums.second) << a.Output() << "----\n" << b.Output();
        sim_->Send("out-of-service " + std::to_string(kHandleB));
        sim_->Send("out-of-service " + std::to_string(kHandleA));
        a.WaitExit();
        b.WaitExit();
    }
    // The durations (elements 20, 48 and 21: seconds in the state, at the task level, since login) depend
    // on the ticks the pair saw: written as "*".
    static std::string MaskDurations(std::string record) {
        // Every duration element: state, task level, login and mode durations.
        record = " " + record;
        for (const char* key : {" 20=", " 48=", " 21=", " 42="})
            for (size_t at = record.find(key); at != std::string::npos; at = record.find(key, at + 1)) {
                const size_t end = record.find(' ', at + 1);
                record.replace(at + 4, (end == std::string::npos ? record.size() : end) - at - 4, "*");
            }
        return record.substr(1);
    }
    // The agent records central-sim decoded for agent `id`, in order.
    std::vector<std::string> AgentRecords(const std::string& id) {
        std::vector<std::string> out;
        const std::string head = "@ agent-record 24 5000 " + id + " ";
        for (const auto& line : central_->Lines())
            if (line.rfind(head, 0) == 0) out.push_back(MaskDurations(line.substr(head.size())));
        return out;
    }
    // cti-sim as the CTI server "tlqsrv" (handle 40) of the node, answering idle and active requests.
    void StartCtiServer() {
        ASSERT_TRUE(
            xrbsim::WriteXrbNodeRegistry(node_.Path(), kBase, sim_->Port(), sim_->StatePort(),
                                         {{"kqag", kAgentHandle}, {"qtf1", kQtfHandle}, {"tlqsrv", kCti}}));
        cti_ = std::make_unique<ChildProcess>(
            CTI_SIM_PROGRAM, std::vector<std::string>{"--runtime-dir", node_.Path(), "--base", kBase});
        ASSERT_EQ(cti_->WaitFor("@ registered "), "@ registered 0x00000000 40") << cti_->Output();
        ASSERT_NE(cti_->Ask("ack 0 ok", "@ ok ack 0"), "");
        ASSERT_NE(cti_->Ask("ack 1 ok", "@ ok ack 1"), "");
        const size_t from = sim_->LineCount();
        sim_->Send("client-side " + std::to_string(kCti) + " A");
        ASSERT_NE(sim_->WaitFor("client-side ", nullptr, from), "") << sim_->Output();
    }
    // A side that knows the CTI server too.
    std::unique_ptr<ChildProcess> StartCtiSide(const platform::TempDir& machine, int handle,
                                               const char* side) {
        return StartSide(machine, handle, side, kCti);
    }
    // The CTI agent events (class 17, type 14) cti-sim received from line `from` on: the last word of each,
    // once `expected` of them have come (they travel apart from the records the test waits for: each is
    // waited for, bounded).
    std::vector<std::string> CtiAgentEvents(size_t from, size_t expected) {
        for (size_t seen = 0, at = from; seen < expected; ++seen, ++at) {
            if (cti_->WaitFor("@ recv 17 14 ", &at, at).empty()) break;
        }
        std::vector<std::string> events;
        for (size_t i = from; i < cti_->LineCount(); ++i) {
            const std::string line = cti_->Lines()[i];
            if (line.rfind("@ recv 17 14 ", 0) == 0) events.push_back(line.substr(line.rfind(' ') + 1));
        }
        return events;
    }
    static std::string EstablishedPrivateData(int32_t skillGroup, int32_t line, int32_t lineType) {
        return csta_private_data::Established(skillGroup, line, lineType);
    }
    // central-sim hands out the temporary agent ids -1000 to -1999 of peripheral 5000. The central side's
    // messages arrive in order: once a second start of the PD service is taken by both sides, so is the
    // range, before the QTF names an agent they do not know.
    void HandOutTemporaryIDs(ChildProcess& a, ChildProcess& b) {
        central_->Send("temp-ids 5000 -1000 -1999");
        ASSERT_NE(central_->WaitFor("@ sent pd 21 "), "") << central_->Output();
        // (the first start came before the range)
        central_->Send("pd-start 5000 1");
        ASSERT_TRUE(TickUntil({&a, &b}, "ProcessStartPDResp: PD service of Peripheral 5000 active", 2, 40))
            << a.Output() << "----\n"
            << b.Output();
    }
    // Both sides of the pair with the CTI server, the QTF active and agent 1001 known as temporary agent
    // -1000 at extension 2001.
    void StartPairWithAgent(std::unique_ptr<ChildProcess>* a, std::unique_ptr<ChildProcess>* b) {
        ASSERT_NO_FATAL_FAILURE(StartCtiServer());
        *a = StartCtiSide(machineA_, kHandleA, "A");
        ASSERT_NE(*a, nullptr) << sim_->Output();
        *b = StartCtiSide(machineB_, kHandleB, "B");
        ASSERT_NE(*b, nullptr) << sim_->Output();
        ASSERT_TRUE(TickUntil({a->get(), b->get()}, "QVOInput: initialised with a", 1, 100))
            << (*a)->Output() << "----\n"
            << (*b)->Output();
        // The QTF's heartbeat goes with every tick from before the link comes up: a loaded machine may still
        // be taking ticks sent before it did once the test sees it active, and a QTF silent for them would
        // time out.
        KeepQtfAlive();
        sim_->Send("send " + std::to_string(kHandleA) + " 3 132 010000000100000001000000");  // VKT in service
        const std::string active = "Peripheral 5000 state set to QTF_ACTIVE on side SideA.";
        ASSERT_TRUE(TickUntil({a->get(), b->get()}, active, 1, 60)) << (*a)->Output();
        ASSERT_TRUE(TickUntil({a->get()}, "QVOInput: CTI server 1 active", 1, 40)) << (*a)->Output();
        central_->Send("pd-start 5000 1");
        ASSERT_NE(central_->WaitFor("@ sent pd 5 "), "") << central_->Output();
        ASSERT_NO_FATAL_FAILURE(HandOutTemporaryIDs(**a, **b));
        qtf_->Send("agent-device 5000 1001 2001 SEP2001;x T1");
        ASSERT_TRUE(TickUntil({central_.get()}, "@ agent-record 24 5000 -1000 ", 1, 20))
            << qtf_->Output() << central_->Output() << (*a)->Output();
    }
    // The QTF logs agent 1001 in to skill group 12, then makes it ready: each step brings two of the
    // agent's records to the central side (`records` counts them).
    void LogInAndReady(ChildProcess& a, int* records) {
        for (const std::string step : {"agent-state 5000 1001 12 0", "agent-state 5000 1001 12 3"}) {
            qtf_->Send(step);
            *records += 2;
            ASSERT_TRUE(TickUntil({central_.get()}, "@ agent-record 24 5000 -1000 ", *records, 20))
                << step << "\n"
                << central_->Output() << a.Output();
        }
    }
    void TearDown() override {
        if (cti_) cti_->Send("exit");
        QtfDuplexNodeFixture::TearDown();
    }
    static constexpr int kCti = 40;
    platform::TempDir machineC_{"qvo-side-b2"};
    std::unique_ptr<ChildProcess> cti_;
};

TEST_F(AgentStateNodeTest, AnAgentLogsInGoesReadyTalksAndLogsOutOnBothSides) {
    ASSERT_NO_FATAL_FAILURE(StartCtiServer());
    auto a = StartCtiSide(machineA_, kHandleA, "A");
    ASSERT_NE(a, nullptr) << sim_->Output();
    auto b = StartCtiSide(machineB_, kHandleB, "B");
    ASSERT_NE(b, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntil({a.get(), b.get()}, "QVOInput: initialised with a", 1, 100))
        << a->Output() << "----\n"
        << b->Output();
    sim_->Send("send " + std::to_string(kHandleA) + " 3 132 010000000100000001000000");  // VKT in service
    const std::string active = "Peripheral 5000 state set to QTF_ACTIVE on side SideA.";
    ASSERT_TRUE(TickUntil({a.get(), b.get()}, active, 1, 60)) << a->Output() << "----\n" << b->Output();
    KeepQtfAlive();
    ASSERT_TRUE(TickUntil({a.get()}, "QVOInput: CTI server 1 active", 1, 40))
        << a->Output() << cti_->Output();
    central_->Send("pd-start 5000 1");
    ASSERT_NE(central_->WaitFor("@ sent pd 5 "), "") << central_->Output();
    ASSERT_NO_FATAL_FAILURE(HandOutTemporaryIDs(*a, *b));

    // The device data make agent 1001 a temporary agent with extension 2001.
    qtf_->Send("agent-device 5000 1001 2001 SEP2001;x T1");
    ASSERT_TRUE(TickUntil({central_.get()}, "@ agent-record 24 5000 -1000 ", 1, 20))
        << qtf_->Output() << central_->Output() << a->Output();
    // Login, ready, talking on line 0 (an inbound ACD line), the line put on hold while the agent stays
    // talking, logout: one batch each.
    const std::vector<std::string> steps = {"agent-state 5000 1001 12 0", "agent-state 5000 1001 12 3",
                                            "agent-state 5000 1001 12 4 line=0 lines=0:0:1:0:12",
                                            "agent-state 5000 1001 12 4 line=0 lines=0:0:2:0:12",
                                            "agent-state 5000 1001 -1 1 reason=3"};
    int records = 1;
    const size_t ctiFrom = cti_->LineCount();
    for (const std::string& step : steps) {
        qtf_->Send(step);
        records += 2;  // the record of the batch's record and the voice update's real-time record
        ASSERT_TRUE(TickUntil({central_.get()}, "@ agent-record 24 5000 -1000 ", records, 20))
            << step << "\n"
            << central_->Output() << a->Output();
    }
    const std::vector<std::string> got = AgentRecords("-1000");
    // Skill group 12 is not configured: the membership the login adds has no skill target id (-1).
    // The voice MRD's routing attributes and task counts that each state change writes before the
    // real-time record: task counts (37, 36, the membership's calls in progress 9 and 44), then routable
    // mode (38, 42) and task limit (35) the first time, the temporary not-routable flag when ready.
    const std::string voiceLogin = "37=0 36=0 9=-1 44=0 34=1 38=1 42=* 34=1 35=1 48=* ";
    const std::string voiceReady = "37=0 36=0 9=-1 44=0 34=1 39=0 34=1 38=1 42=* 34=1 35=1 ";
    const std::string voiceTalking = "47=0 48=* 37=0 36=1 9=-1 44=1 ";
    const std::string voiceReadyAfterCall = "48=* 47=1 48=* " + voiceReady;
    const std::string idle = "15=0 16=0 32=-1 33=-1 30='' 31='' ";
    const std::vector<std::string> golden = {
        // device data: a new agent names its peripheral number
        "45='1001' 34=1 19='2001' 46=0",
        // login: the membership joins NOT_READY, then the voice MRD's real-time record
        "34=1 5=-1 9=-1 10=2 11=0 12=0 13=0 14=0 46=0",
        "34=1 " + voiceLogin + "34=1 " + idle +
            "17=2 47=0 18=0 20=* 48=* 21=* 24=0 25=0 52=0 53='' 22=0 23=0 28=0 46=0",
        // ready: available and routable
        "34=1 9=-1 10=3 11=0 12=0 14=0 46=0",
        "34=1 " + voiceReady + "34=1 " + idle +
            "17=3 47=1 18=0 20=* 48=* 21=* 24=0 25=0 52=0 53='' 22=0 23=0 28=0 46=0",
        // talking on line 0: one task in progress, inbound; the line has no service (no element 16)
        "34=1 9=-1 10=4 11=0 12=0 14=0 46=0",
        "34=1 " + voiceTalking + "34=1 38=1 42=* 34=1 35=1 " +
            "34=1 15=0 17=4 47=0 18=0 20=* 48=* 21=* 24=1 25=0 52=0 53='' 22=0 23=0 28=0 46=0",
        // the line on hold, the agent still talking: the record of the lines alone, on hold (25=1) and the
        // skill group of the line (12, not configured: 15=0)
        "34=1 9=-1 10=4 11=0 12=0 14=0 46=0", "34=1 38=1 42=* 34=1 35=1 34=1 25=1 15=0 46=0",
        // logout as a whole with reason 3: the membership is removed
        "34=1 9=-1 10=0 11=3 12=0 14=0 6=-1 46=0",
        "34=1 " + idle + "17=0 47=0 18=3 20=* 48=* 21=* 24=0 25=0 52=0 53='' 22=0 23=0 28=0 46=0"};
    EXPECT_EQ(got, golden) << central_->Output();
    EXPECT_EQ(Count(*central_, "@ agent-refused "), 0) << central_->Output();
    // The CTI agent events (class 17, type 14): CTI number 1, one record each; the agent -1000 of peripheral
    // 5000 (client type 30), its peripheral number 1001, instrument SEP2001 and terminal T1.
    const std::vector<std::string> ctiGolden = {
        // login: requested LOGIN (0), MRD NOT_READY (2), skill group 12, extension 2001
        "0100000001000000"
        "881300001e00000002000000000000000000000018fcffffffffffffffffffff0c0000000000ffff00000000010000000000"
        "00000100000000000000010000000000000000000000"
        "0400323030310000040031303031000007005345503230303100000000000000020054310000000000000000",
        // ready (3, 3): available and routable
        "0100000001000000"
        "881300001e00030003000000000000000000000018fcffffffffffffffffffff0c0000000000ffff00000000010000000000"
        "00000100000000000000010000000100000000000000"
        "0400323030310000040031303031000007005345503230303100000000000000020054310000000000000000",
        // talking (4, 4) on line 0: one task, inbound
        "0100000001000000"
        "881300001e00040004000000000000000000000018fcffffffffffffffffffff0c0000000100000000000000010000000100"
        "00000100000000000000010000000000000001000000"
        "0400323030310000040031303031000007005345503230303100000000000000020054310000000000000000",
        // still talking, the line on hold: the seconds in the MRD state (masked) have run on
        "0100000001000000"
        "881300001e0004000400000000000000********18fcffffffffffffffffffff0c0000000100000000000000010000000100"
        "00000100000000000000010000000000000001000000"
        "0400323030310000040031303031000007005345503230303100000000000000020054310000000000000000",
        // logout (1, 1) with reason 3, the extension cleared: once, for the batch's record
        "0100000001000000"
        "881300001e00010001000300000000000000000018fcffffffffffffffffffff0c0000000000ffff00000000010000000100"
        "00000100000000000000010000000000000000000000"
        "0000000004003130303100000000000000000000020054310000000000000000",
    };
    std::vector<std::string> ctiEvents = CtiAgentEvents(ctiFrom, ctiGolden.size());
    // The seconds in the MRD state (record offset 16) of the event of the held line depend on the ticks.
    if (ctiEvents.size() > 3 && ctiEvents[3].size() >= 56) ctiEvents[3].replace(48, 8, "********");
    EXPECT_EQ(ctiEvents, ctiGolden) << cti_->Output();

    // Both sides computed the same model.
    auto sums = MidnightChecksums(*a, *b);
    ASSERT_NE(sums.first, "") << a->Output() << "----\n" << b->Output();
    EXPECT_EQ(sums.first, sums.second) << a->Output() << "----\n" << b->Output();

    // Side B stops and joins again: it takes the model from side A, the agent's session included.
    sim_->Send("out-of-service " + std::to_string(kHandleB));
    b->WaitExit();
    b = StartSide(machineC_, kHandleB, "B");
    ASSERT_NE(b, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntil({b.get()}, "QVOInput: initialised with a received model", 1, 100))
        << b->Output() << "----\n"
        << a->Output();
    qtf_->Send("agent-state 5000 1001 12 0 ext=2002");
    // The first batch after the rejoin may wait for side A to finish the transfer's work on a loaded
    // machine: a wider bound than the other steps.
    ASSERT_TRUE(TickUntil({central_.get()}, "@ agent-record 24 5000 -1000 ", records + 2, kAfterRejoinTicks))
        << central_->Output() << a->Output();
    sums = MidnightChecksums(*a, *b);
    ASSERT_NE(sums.first, "") << a->Output() << "----\n" << b->Output();
    EXPECT_EQ(sums.first, sums.second) << a->Output() << "----\n" << b->Output();

    sim_->Send("out-of-service " + std::to_string(kHandleB));
    sim_->Send("out-of-service " + std::to_string(kHandleA));
    a->WaitExit();
    b->WaitExit();
}

// A real call from the QTF's CSTA events: delivered to the agent's extension, established on its first
// line (an inbound ACD line of skill group 12), then its connection clears. The call binds the agent's line:
// the agent talks (its records and a CTI agent event) without a QTF TALKING record; both sides keep the same
// model, also after side B joins again.
TEST_F(AgentStateNodeTest, ARealCallMakesTheAgentTalkOnBothSides) {
    std::unique_ptr<ChildProcess> a, b;
    ASSERT_NO_FATAL_FAILURE(StartPairWithAgent(&a, &b));
    int records = 1;
    const size_t ctiFrom = cti_->LineCount();
    ASSERT_NO_FATAL_FAILURE(LogInAndReady(*a, &records));
    const std::string script = node_.Path() + "/agent-call.csta";
    {
        std::ofstream out(script);
        out << "5000 delivered call=201 dev=5551234 state=2 cause=22 d1=2001 d2=5551234 d3=8000\n"
            << "5000 established call=201 dev=2001 state=3 cause=22 d1=2001 d2=5551234 d3=8000 pd="
            << EstablishedPrivateData(12, 0, 0) << "\n";
    }
    ASSERT_NE(qtf_->Ask("csta-script " + script, "@ csta-script 2"), "") << qtf_->Output();
    records += 1;  // the agent's record as its line takes the call
    ASSERT_TRUE(TickUntil({central_.get()}, "@ agent-record 24 5000 -1000 ", records, 20))
        << central_->Output() << a->Output();
    // The agent's connection clears; the QTF reports the agent ready again, then logged out as a whole.
    const size_t terminatedFrom = cti_->LineCount();
    qtf_->Send("csta 5000 connection-cleared call=201 dev=2001 state=0 cause=22 d1=2001");
    ASSERT_TRUE(TickUntil({a.get(), b.get()},
                          "CSTAConnectionClearedEvent - handled (PID=5000 Class=4 Type=56 CallID=201", 1, 20))
        << a->Output() << "----\n"
        << b->Output();
    // The call waits on the pending cleared list while the agent's line still shows it. The QTF reports the
    // agent ready: its line lets the call go and the call ends. Its termination record names agent -1000
    // (offset 88), and the CTI server hears of the call's end once (CTI_CALL_TERMINATED_EVENT, class 17 type
    // 23, for call 201 of peripheral 5000). Then the agent logs out as a whole.
    const std::string tcd =
        "Peripheral::SendTerminationCallDetail(PID=5000 CID=201) - TCD of 428 bytes held: ";
    for (ChildProcess* side : {a.get(), b.get()}) EXPECT_FALSE(Shown(*side, tcd, 1, 0)) << side->Output();
    for (const std::string step : {"agent-state 5000 1001 12 3", "agent-state 5000 1001 -1 1 reason=3"}) {
        qtf_->Send(step);
        records += 2;
        ASSERT_TRUE(TickUntil({central_.get()}, "@ agent-record 24 5000 -1000 ", records, 20))
            << step << "\n"
            << central_->Output() << a->Output();
        if (step != "agent-state 5000 1001 12 3") continue;
        for (ChildProcess* side : {a.get(), b.get()}) {
            ASSERT_TRUE(Shown(*side, tcd, 1, kWaitMs)) << side->Output();
            std::string record;
            for (const std::string& line : side->Lines())
                if (line.find(tcd) != std::string::npos) record = line.substr(line.find(tcd) + tcd.size());
            EXPECT_EQ(record.substr(2 * 88, 8), "18fcffff") << record;
        }
        size_t terminatedAt = terminatedFrom;
        ASSERT_NE(cti_->WaitFor("@ recv 17 23 ", &terminatedAt, terminatedFrom), "") << cti_->Output();
    }
    // The voice MRD's routing attributes and task counts that each state change writes before the
    // real-time record: task counts (37, 36, the membership's calls in progress 9 and 44), then routable
    // mode (38, 42) and task limit (35) the first time, the temporary not-routable flag when ready.
    const std::string voiceLogin = "37=0 36=0 9=-1 44=0 34=1 38=1 42=* 34=1 35=1 48=* ";
    const std::string voiceReady = "37=0 36=0 9=-1 44=0 34=1 39=0 34=1 38=1 42=* 34=1 35=1 ";
    const std::string voiceTalking = "47=0 48=* 37=0 36=1 9=-1 44=1 ";
    const std::string voiceReadyAfterCall = "48=* 47=1 48=* " + voiceReady;
    const std::string idle = "15=0 16=0 32=-1 33=-1 30='' 31='' ";
    const std::vector<std::string> golden = {
        "45='1001' 34=1 19='2001' 46=0",
        // login and ready from the QTF
        "34=1 5=-1 9=-1 10=2 11=0 12=0 13=0 14=0 46=0",
        "34=1 " + voiceLogin + "34=1 " + idle +
            "17=2 47=0 18=0 20=* 48=* 21=* 24=0 25=0 52=0 53='' 22=0 23=0 28=0 46=0",
        "34=1 9=-1 10=3 11=0 12=0 14=0 46=0",
        "34=1 " + voiceReady + "34=1 " + idle +
            "17=3 47=1 18=0 20=* 48=* 21=* 24=0 25=0 52=0 53='' 22=0 23=0 28=0 46=0",
        // the established call on line 0: the agent talks with one task in progress; the call found on its
        // line gives its campaign, query rule and customer numbers (none here); no service on the line: 16=0
        "34=1 " + voiceTalking +
            "34=1 15=0 16=0 17=4 47=0 18=0 20=* 48=* 21=* 24=1 25=0 52=0 53='' 22=0 "
            "23=0 32=-1 33=-1 30='' 31='' 28=0",
        // ready again, then the logout as a whole
        "34=1 9=-1 10=3 11=0 12=0 14=0 46=0",
        "34=1 " + voiceReadyAfterCall + "34=1 " + idle +
            "17=3 47=1 18=0 20=* 48=* 21=* 24=0 25=0 52=0 53='' 22=0 23=0 28=0 46=0",
        "34=1 9=-1 10=0 11=3 12=0 14=0 6=-1 46=0",
        "34=1 " + idle + "17=0 47=0 18=3 20=* 48=* 21=* 24=0 25=0 52=0 53='' 22=0 23=0 28=0 46=0"};
    EXPECT_EQ(AgentRecords("-1000"), golden) << central_->Output();
    // The CTI agent events: login, ready, TALKING as the call binds line 0 (one line used, line 0 current;
    // sent as the agent's state changes, before its task counts follow), ready (the line, free of the
    // call, stays made: lines used 1, no current line), logout.
    const std::string head = "0100000001000000881300001e00";
    const std::string tail =
        "0400323030310000040031303031000007005345503230303100000000000000020054310000000000000000";
    const std::vector<std::string> ctiGolden = {
        head + "00000200000000000000000000" +
            "0018fcffffffffffffffffffff0c0000000000ffff00000000010000000000" +
            "00000100000000000000010000000000000000000000" + tail,
        head + "03000300000000000000000000" +
            "0018fcffffffffffffffffffff0c0000000000ffff00000000010000000000" +
            "00000100000000000000010000000100000000000000" + tail,
        head + "04000400000000000000000000" +
            "0018fcffffffffffffffffffff0c0000000100000000000000010000000000" +
            "00000100000000000000010000000100000001000000" + tail,
        head + "03000300000000000000000000" +
            "0018fcffffffffffffffffffff0c0000000100ffff00000000010000000000" +
            "00000100000000000000010000000100000000000000" + tail,
        head + "01000100030000000000000000" +
            "0018fcffffffffffffffffffff0c0000000000ffff00000000010000000000" +
            "00000100000000000000010000000000000000000000" +
            "0000000004003130303100000000000000000000020054310000000000000000",
    };
    EXPECT_EQ(CtiAgentEvents(ctiFrom, ctiGolden.size()), ctiGolden) << cti_->Output();
    int terminated = 0;
    for (size_t i = terminatedFrom; i < cti_->LineCount(); ++i)
        if (cti_->Lines()[i].rfind("@ recv 17 23 ", 0) == 0) ++terminated;
    EXPECT_EQ(terminated, 1) << cti_->Output();

    auto sums = MidnightChecksums(*a, *b);
    ASSERT_NE(sums.first, "") << a->Output() << "----\n" << b->Output();
    EXPECT_EQ(sums.first, sums.second) << a->Output() << "----\n" << b->Output();

    // Side B stops and joins again with side A's model; a second call then binds on both sides alike.
    sim_->Send("out-of-service " + std::to_string(kHandleB));
    b->WaitExit();
    b = StartCtiSide(machineC_, kHandleB, "B");
    ASSERT_NE(b, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntil({b.get()}, "QVOInput: initialised with a received model", 1, 100))
        << b->Output() << "----\n"
        << a->Output();
    for (const std::string step : {"agent-state 5000 1001 12 0 ext=2001", "agent-state 5000 1001 12 3"}) {
        qtf_->Send(step);
        records += 2;
        ASSERT_TRUE(TickUntil({central_.get()}, "@ agent-record 24 5000 -1000 ", records, kAfterRejoinTicks))
            << step << "\n"
            << central_->Output() << a->Output();
    }
    qtf_->Send("csta 5000 established call=202 dev=2001 state=3 cause=22 d1=2001 d2=5551234 d3=8000 pd=" +
               EstablishedPrivateData(12, 0, 0));
    records += 1;
    ASSERT_TRUE(TickUntil({central_.get()}, "@ agent-record 24 5000 -1000 ", records, 20))
        << central_->Output() << a->Output();
    ASSERT_TRUE(TickUntil({a.get(), b.get()},
                          "CSTAEstablishedEvent - handled (PID=5000 Class=4 Type=59 CallID=202", 1, 20))
        << a->Output() << "----\n"
        << b->Output();
    EXPECT_EQ(AgentRecords("-1000").back(),
              "34=1 " + voiceTalking +
                  "34=1 15=0 16=0 17=4 47=0 18=0 20=* 48=* 21=* 24=1 25=0 52=0 53='' 22=0 23=0 32=-1 33=-1 "
                  "30='' 31='' 28=0");
    sums = MidnightChecksums(*a, *b);
    ASSERT_NE(sums.first, "") << a->Output() << "----\n" << b->Output();
    EXPECT_EQ(sums.first, sums.second) << a->Output() << "----\n" << b->Output();

    sim_->Send("out-of-service " + std::to_string(kHandleB));
    sim_->Send("out-of-service " + std::to_string(kHandleA));
    a->WaitExit();
    b->WaitExit();
}

// A call held at the agent's line puts the agent on hold, and its retrieve makes it talk again: the central
// side receives the agent's records in HOLD (10), then TALKING (4), from the controller itself (the QTF
// reports no agent state here); both sides keep the same model.
TEST_F(AgentStateNodeTest, AHeldAndRetrievedCallMovesItsAgentOnBothSides) {
    std::unique_ptr<ChildProcess> a, b;
    ASSERT_NO_FATAL_FAILURE(StartPairWithAgent(&a, &b));
    int records = 1;
    ASSERT_NO_FATAL_FAILURE(LogInAndReady(*a, &records));
    // The held and retrieved events name line 0 of line type 0 (held event's private data: line, line type,
    // no correlation data).
    const std::string line0 =
        csta_private_data::Word(0) + csta_private_data::Word(0) + csta_private_data::Word(0);
    const std::string script = node_.Path() + "/agent-hold.csta";
    {
        std::ofstream out(script);
        out << "5000 delivered call=201 dev=5551234 state=2 cause=22 d1=2001 d2=5551234 d3=8000\n"
            << "5000 established call=201 dev=2001 state=3 cause=22 d1=2001 d2=5551234 d3=8000 pd="
            << EstablishedPrivateData(12, 0, 0) << "\n";
    }
    ASSERT_NE(qtf_->Ask("csta-script " + script, "@ csta-script 2"), "") << qtf_->Output();
    records += 1;  // talking on line 0
    ASSERT_TRUE(TickUntil({central_.get()}, "@ agent-record 24 5000 -1000 ", records, 20))
        << central_->Output() << a->Output();
    const auto state = [this] {
        const std::string last = AgentRecords("-1000").back();
        const size_t at = last.find(" 17=");
        return at == std::string::npos ? std::string() : last.substr(at + 4, last.find(' ', at + 1) - at - 4);
    };
    EXPECT_EQ(state(), "4") << central_->Output();
    qtf_->Send("csta 5000 held call=201 dev=2001 state=4 d1=2001 pd=" + line0);
    records += 1;
    ASSERT_TRUE(TickUntil({central_.get()}, "@ agent-record 24 5000 -1000 ", records, 20))
        << central_->Output() << a->Output();
    EXPECT_EQ(state(), "10") << central_->Output();
    qtf_->Send("csta 5000 retrieved call=201 dev=2001 state=3 d1=2001 pd=" + line0);
    records += 1;
    ASSERT_TRUE(TickUntil({central_.get()}, "@ agent-record 24 5000 -1000 ", records, 20))
        << central_->Output() << a->Output();
    EXPECT_EQ(state(), "4") << central_->Output();
    ASSERT_TRUE(TickUntil({a.get(), b.get()},
                          "CSTARetrieveEvent - handled (PID=5000 Class=4 Type=65 CallID=201", 1, 20))
        << a->Output() << "----\n"
        << b->Output();
    ExpectEqualChecksumsAndStop(*a, *b);
}

// An announced transfer to the agent on a duplex pair: a call answered at device 4001 is held, 4001
// consults agent -1000 at its extension 2001 (answered on line 0 of skill group 12) and transfers. The CTI
// server hears the transferred event (class 4, type 67) relayed for the resulting call 503, the call stays at
// the agent's line until the agent is ready again after it hangs up, and both sides then end it with the
// same record, which names agent -1000; both sides keep the same model.
TEST_F(AgentStateNodeTest, ATransferredCallStaysAtTheTargetAgentsLineOnBothSides) {
    std::unique_ptr<ChildProcess> a, b;
    ASSERT_NO_FATAL_FAILURE(StartPairWithAgent(&a, &b));
    int records = 1;
    ASSERT_NO_FATAL_FAILURE(LogInAndReady(*a, &records));
    const std::string script = node_.Path() + "/agent-transfer.csta";
    {
        std::ofstream out(script);
        out << "5000 delivered call=501 dev=4001 state=3 cause=22 d2=5551234 d3=8000\n"
            << "5000 established call=501 dev=4001 state=3 cause=22 d1=4001 d2=5551234 d3=8000\n"
            << "5000 held call=501 dev=4001 state=4 d1=4001\n"
            << "5000 originated call=502 dev=4001 state=1 d1=4001 d2=2001\n"
            << "5000 established call=502 dev=2001 state=3 cause=22 d1=2001 d2=4001 d3=2001 pd="
            << EstablishedPrivateData(12, 0, 0) << "\n"
            << "5000 transferred call=501 dev=4001 call2=502 dev2=4001 d1=4001 d2=2001 "
               "list=503:2001,503:5551234 state=3 cause=22 line=0 linetype=0\n"
            << "5000 connection-cleared call=503 dev=2001 state=0 cause=22 d1=2001\n";
    }
    ASSERT_NE(qtf_->Ask("csta-script " + script, "@ csta-script 7"), "") << qtf_->Output();
    ASSERT_TRUE(TickUntil({a.get(), b.get()},
                          "CSTAConnectionClearedEvent - handled (PID=5000 Class=4 Type=56 CallID=503", 1, 20))
        << a->Output() << "----\n"
        << b->Output();
    // The relay of the transferred event: peripheral 5000, class 4, type 67.
    size_t at = 0;
    bool relayed = false;
    while (!relayed && !cti_->WaitFor("@ recv 17 28 ", &at, at).empty()) {
        relayed = cti_->Lines()[at].find("881304004300") != std::string::npos;
        ++at;
    }
    EXPECT_TRUE(relayed) << cti_->Output();
    const std::string tcd = "Peripheral::SendTerminationCallDetail(PID=5000 CID=503) - TCD of ";
    for (ChildProcess* side : {a.get(), b.get()}) EXPECT_FALSE(Shown(*side, tcd, 1, 0)) << side->Output();
    qtf_->Send("agent-state 5000 1001 12 3");
    ASSERT_TRUE(TickUntil({a.get(), b.get()}, tcd, 1, 20)) << a->Output() << "----\n" << b->Output();
    const std::string recordA = qtf_node_peers::FirstRecord(*a, tcd);
    EXPECT_EQ(recordA, qtf_node_peers::FirstRecord(*b, tcd));
    ASSERT_GE(recordA.size(), 2u * 92) << a->Output();
    EXPECT_EQ(recordA.substr(2 * 88, 8), "18fcffff") << recordA;  // agent -1000
    ExpectEqualChecksumsAndStop(*a, *b);
}

// A call offered to agent -1000 on qtf-sim rings at its extension 2001 on line 0 (the delivered event's
// private data), is answered there and is then cleared as a whole by the QTF (CSTA_CALL_CLEARED). The
// answered call is the agent's: it talks on line 0 (the CTI agent event names line 0 as its current line).
// The cleared call leaves the line: the agent's next state, ready, names no current line; the call ends as
// the agent lets it go, and the CTI server hears of its end once (one CTI_CALL_TERMINATED_EVENT). Both sides
// keep the same model.
TEST_F(AgentStateNodeTest, ACallClearedOnTheQtfFreesItsAgentsLineAndEndsOnceAtTheCTIServer) {
    std::unique_ptr<ChildProcess> a, b;
    ASSERT_NO_FATAL_FAILURE(StartPairWithAgent(&a, &b));
    int records = 1;
    const size_t stepsFrom = cti_->LineCount();
    ASSERT_NO_FATAL_FAILURE(LogInAndReady(*a, &records));
    // The CTI server has heard the agent ready before the call comes (on a loaded machine it may hear it
    // after the central side).
    size_t readyAt = stepsFrom;
    ASSERT_NE(cti_->WaitFor("@ recv 17 14 20 2 124 0100000001000000881300001e000300", &readyAt, stepsFrom),
              "")
        << cti_->Output();
    const size_t ctiFrom = cti_->LineCount();
    // Delivered: alerting line 0, an inbound ACD line (type 0) of skill group 12, no service.
    const std::string delivered = csta_private_data::Word(0) + csta_private_data::Word(0) +
                                  csta_private_data::Word(12) + csta_private_data::Word(-1);
    const std::string script = node_.Path() + "/offered-call.csta";
    {
        std::ofstream out(script);
        out << "5000 delivered call=211 dev=5551234 state=2 cause=22 d1=2001 d2=5551234 d3=8000 pd="
            << delivered << "\n"
            << "5000 established call=211 dev=2001 state=3 cause=22 d1=2001 d2=5551234 d3=8000 pd="
            << EstablishedPrivateData(12, 0, 0) << "\n";
    }
    ASSERT_NE(qtf_->Ask("csta-script " + script, "@ csta-script 2"), "") << qtf_->Output();
    records += 1;  // the agent's record as its line takes the call
    ASSERT_TRUE(TickUntil({central_.get()}, "@ agent-record 24 5000 -1000 ", records, 20))
        << central_->Output() << a->Output();
    const size_t terminatedFrom = cti_->LineCount();
    qtf_->Send("csta 5000 call-cleared call=211 dev=2001 state=-1 cause=22");
    ASSERT_TRUE(TickUntil({a.get(), b.get()},
                          "CSTACallClearedEvent - handled (PID=5000 Class=4 Type=54 CallID=211", 1, 20))
        << a->Output() << "----\n"
        << b->Output();
    qtf_->Send("agent-state 5000 1001 12 3");
    records += 2;
    ASSERT_TRUE(TickUntil({central_.get()}, "@ agent-record 24 5000 -1000 ", records, 20))
        << central_->Output() << a->Output();
    size_t terminatedAt = terminatedFrom;
    ASSERT_NE(cti_->WaitFor("@ recv 17 23 ", &terminatedAt, terminatedFrom), "") << cti_->Output();
    // TALKING on line 0 (lines used 1, current line 0), then ready with no current line (-1).
    const std::vector<std::string> events = CtiAgentEvents(ctiFrom, 2);
    ASSERT_EQ(events.size(), 2u) << cti_->Output();
    const std::string head = "0100000001000000881300001e00";
    EXPECT_EQ(events[0].substr(0, head.size() + 4), head + "0400") << events[0];
    EXPECT_EQ(events[1].substr(0, head.size() + 4), head + "0300") << events[1];
    EXPECT_NE(events[0].find("0c0000000100000000"), std::string::npos) << events[0];
    EXPECT_NE(events[1].find("0c0000000100ffff00"), std::string::npos) << events[1];
    int terminated = 0;
    for (size_t i = terminatedFrom; i < cti_->LineCount(); ++i)
        if (cti_->Lines()[i].rfind("@ recv 17 23 ", 0) == 0) ++terminated;
    EXPECT_EQ(terminated, 1) << cti_->Output();
    ExpectEqualChecksumsAndStop(*a, *b);
}

// A device target of agent -1000 going out of service and back, reported by the QTF (CSTA_OUT_OF_SERVICE
// and CSTA_BACK_IN_SERVICE with cause 30 and the agent's skill target id as the device): the present CTI
// server gets one CTI_DEVICE_TARGET_OTS_IND (class 17, type 40) for each from the pair: CTI number 1,
// peripheral 5000, -1, in service 0 then 1, and the agent's instrument "SEP2001".
TEST_F(AgentStateNodeTest, ADeviceTargetGoingOutOfServiceAndBackReachesTheCTIServer) {
    std::unique_ptr<ChildProcess> a, b;
    ASSERT_NO_FATAL_FAILURE(StartPairWithAgent(&a, &b));
    const size_t from = cti_->LineCount();
    const std::string instrument = "070053455032303031000000";  // the VString "SEP2001", padded to 4 bytes
    const struct {
        const char* line;
        const char* inService;
    } steps[] = {{"service-event out 5000 30 -1000", "00000000"},
                 {"service-event back 5000 30 -1000", "01000000"}};
    size_t at = from;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.line);
        ASSERT_NE(qtf_->Ask(step.line, "@ sent 7 "), "") << qtf_->Output();
        const std::string got = cti_->WaitFor("@ recv 17 40 ", &at, at);
        ASSERT_NE(got, "") << cti_->Output() << a->Output();
        EXPECT_EQ(got.substr(got.rfind(' ') + 1),
                  "01000000"
                  "88130000"
                  "ffffffff" +
                      std::string(step.inService) + instrument);
        ++at;
    }
    // The pair's output went to the CTI server once for each event.
    int sent = 0;
    for (size_t i = from; i < cti_->LineCount(); ++i)
        if (cti_->Lines()[i].rfind("@ recv 17 40 ", 0) == 0) ++sent;
    EXPECT_EQ(sent, 2) << cti_->Output();
    ExpectEqualChecksumsAndStop(*a, *b);
}

// A reset of the peripheral's data tells the CTI server once that every call of the peripheral ended (the
// terminated event for all calls), and the invoke id that the QTF's agent routing service returned for agent
// -1000 (private event type 24) reaches the central controller in the agent's record (element 41), as does
// the agent's state after the QTF reassigns its skill group (private event type 16).
TEST_F(AgentStateNodeTest,
       APeripheralResetEndsItsCallsAtTheCTIServerAndTheQtfsAgentEventsReachTheCentralSide) {
    std::unique_ptr<ChildProcess> a, b;
    ASSERT_NO_FATAL_FAILURE(StartPairWithAgent(&a, &b));
    const size_t from = cti_->LineCount();
    size_t at = from;
    ASSERT_NE(qtf_->Ask("service-event out 5000 40", "@ sent 7 "), "") << qtf_->Output();
    const std::string got = cti_->WaitFor("@ recv 17 23 ", &at, at);
    ASSERT_NE(got, "") << cti_->Output() << a->Output();
    // CTI number 1, peripheral 5000 of client type 30, call id -1 (all calls), then nothing set.
    EXPECT_EQ(got.substr(got.rfind(' ') + 1),
              "01000000"
              "88130000"
              "1e000000"
              "ffffffff"
              "00000000"
              "00000000"
              "00000000")
        << cti_->Output();

    const int records = Count(*central_, "@ agent-record 24 5000 -1000 ");
    ASSERT_NE(qtf_->Ask("csta 5000 raw class=6 type=93 pd=18000000"
                        "18fcffff"   // agent skill target id -1000
                        "92100000",  // invoke id 4242
                        "@ sent 7 "),
              "")
        << qtf_->Output();
    ASSERT_TRUE(TickUntil({central_.get()}, "@ agent-record 24 5000 -1000 ", records + 1, 20))
        << central_->Output() << a->Output();
    EXPECT_NE(AgentRecords("-1000").back().find("41=4242"), std::string::npos) << central_->Output();

    // The QTF reassigns agent 1001 (peripheral number, extension 2001) from skill group 12, where it has no
    // membership, to skill group 13 (private event type 16): the new membership joins NOT_READY (10=2) and
    // the peripheral sends the agent's whole state again (record 25).
    const std::string sync = "@ agent-record 25 5000 -1000 ";
    const int syncs = Count(*central_, sync);
    ASSERT_NE(qtf_->Ask("csta 5000 raw class=6 type=93 pd=10000000"
                        "0c000000"                          // old skill group 12
                        "0d000000"                          // new skill group 13
                        "00000000"                          // not used
                        "31303031000000000000000000000000"  // peripheral number "1001"
                        "3230303100000000",                 // extension "2001"
                        "@ sent 7 "),
              "")
        << qtf_->Output();
    ASSERT_TRUE(TickUntil({central_.get()}, sync, syncs + 1, 20)) << central_->Output() << a->Output();
    std::string last;
    for (const auto& line : central_->Lines())
        if (line.rfind(sync, 0) == 0) last = line;
    EXPECT_NE(last.find(" 10=2 "), std::string::npos) << central_->Output();

    // The pair's output reached the CTI server once.
    int sent = 0;
    for (size_t i = from; i < cti_->LineCount(); ++i)
        if (cti_->Lines()[i].rfind("@ recv 17 23 ", 0) == 0) ++sent;
    EXPECT_EQ(sent, 1) << cti_->Output();
    ExpectEqualChecksumsAndStop(*a, *b);
}

// The peripheral link goes down (CSTA_OUT_OF_SERVICE with a cause that is not a data reset): the active
// QTF leaves service, its agents are logged out and the agent state table is resent whole to the central
// side (a sync record of agent 1001, record 25), while the peripheral-data service is still up.
TEST_F(AgentStateNodeTest, AQtfLeavingServiceResendsTheAgentStateTableToTheCentralSide) {
    std::unique_ptr<ChildProcess> a, b;
    ASSERT_NO_FATAL_FAILURE(StartPairWithAgent(&a, &b));
    int records = Count(*central_, "@ agent-record 24 5000 -1000 ");
    ASSERT_NO_FATAL_FAILURE(LogInAndReady(*a, &records));
    const std::string sync = "@ agent-record 25 5000 -1000 ";
    const int syncs = Count(*central_, sync);
    ASSERT_NE(qtf_->Ask("ack 10 none", "@ ok ack 10 none"), "") << qtf_->Output();
    ASSERT_NE(qtf_->Ask("service-event out 5000 12", "@ sent 7 "), "") << qtf_->Output();
    ASSERT_TRUE(Shown(*a, "Peripheral 5000 is out of service", 1, kWaitMs)) << a->Output();
    ASSERT_TRUE(TickUntil({central_.get()}, sync, syncs + 1, 20)) << central_->Output() << a->Output();
    ExpectEqualChecksumsAndStop(*a, *b);
}

// After a QTF restart the QTF reports a surviving call's party (private event type 13): call 303 connected
// at agent 1001's extension 2001 on its line 1 of skill group 12. The pair makes the call and the CTI server
// hears of it: the call-created event and the relay of the private event (class 6, type 93) carrying the
// call's peripheral call type and the skill group's skill target id; both sides keep the same model.
TEST_F(AgentStateNodeTest, AQtfsCallPartyUpdateRebuildsTheCallAndReachesTheCTIServer) {
    std::unique_ptr<ChildProcess> a, b;
    ASSERT_NO_FATAL_FAILURE(StartPairWithAgent(&a, &b));
    using csta_private_data::Text;
    using csta_private_data::Word;
    const auto connection = [&](int32_t callID, const std::string& device) {
        return Word(callID) + Text(device, 64) + Word(0);
    };
    const std::string record = Word(13) + connection(303, "2001") + Word(0) /* destination */ +
                               Word(3) /* CS_CONNECT */ + Text("2001", 64) + Word(12) + Word(1) + Word(0) +
                               connection(-1, "");
    const size_t from = cti_->LineCount();
    ASSERT_NE(qtf_->Ask("csta 5000 raw class=6 type=93 pd=" + record, "@ sent 7 "), "") << qtf_->Output();
    size_t at = from;
    const std::string relay = cti_->WaitUntil(
        [](const std::string& line) {
            return line.rfind("@ recv 17 28 ", 0) == 0 && line.find("881306005d00") != std::string::npos;
        },
        &at, from);
    ASSERT_NE(relay, "") << cti_->Output() << a->Output();
    // Peripheral 5000 of client type 30, call 303, no line, three zeros, static device; the first argument is
    // the new call's peripheral call type 1 (DBCD_ACD_IN, from line type 0).
    EXPECT_NE(relay.find("88130000"
                         "1e000000" +
                         Word(303) + Word(-1) + Word(0) + Word(0) + Word(0) + Word(0) + Word(1)),
              std::string::npos)
        << relay;
    int created = 0;
    for (size_t i = from; i < cti_->LineCount(); ++i)
        if (cti_->Lines()[i].rfind("@ recv 17 22 ", 0) == 0) ++created;
    EXPECT_GE(created, 1) << cti_->Output();
    ExpectEqualChecksumsAndStop(*a, *b);
}

// The QTF's agent routing service asks whether voice agent -1000 may be made unavailable (private event
// type 17): the central controller receives the pair's AGENT_UNAVAILABLE_REQ (peripheral data type 34) for
// the agent's voice MRD with the voice request's KQ invoke id -1.
TEST_F(AgentStateNodeTest, TheQtfsVoiceAgentUnavailableRequestReachesTheCentralSide) {
    std::unique_ptr<ChildProcess> a, b;
    ASSERT_NO_FATAL_FAILURE(StartPairWithAgent(&a, &b));
    const int before = Count(*central_, "@ recv 130 34 ");
    ASSERT_NE(qtf_->Ask("csta 5000 raw class=6 type=93 pd=11000000"
                        "18fcffff",  // agent skill target id -1000
                        "@ sent 7 "),
              "")
        << qtf_->Output();
    ASSERT_TRUE(TickUntil({central_.get()}, "@ recv 130 34 ", before + 1, 20))
        << central_->Output() << a->Output();
    std::string last;
    for (const auto& line : central_->Lines())
        if (line.rfind("@ recv 130 34 ", 0) == 0) last = line;
    // int16 peripheral 5000, int16 0, int32 agent -1000, int32 MRD 1, int32 KQ invoke id -1.
    EXPECT_NE(last.find("8813000018fcffff01000000ffffffff"), std::string::npos) << last;
    ExpectEqualChecksumsAndStop(*a, *b);
}

// A KVQ media login from the CTI server (class 17 type 49) reaches the login limits of its agent's
// peripheral on both sides of the pair (no limits here: admitted) and is answered by the media login, also
// when it names a peripheral the node does not have; one for an agent the node does not know is answered
// with status 2.
TEST_F(AgentStateNodeTest, AKVQMediaLoginReachesTheLoginLimitsOfItsPeripheral) {
    std::unique_ptr<ChildProcess> a, b;
    ASSERT_NO_FATAL_FAILURE(StartPairWithAgent(&a, &b));
    auto request = [](int32_t peripheralID, int32_t invokeID = 77, int32_t agentID = -1000) {
        KVQMsg message(49);
        message.SetInt(KVQField::InvokeID, invokeID);
        message.SetInt(KVQField::ClientInvokeID, 5);
        message.SetInt(KVQField::MRDID, 5);
        message.SetInt(KVQField::HZXAgentID, agentID);
        message.SetInt(KVQField::PeripheralID, peripheralID);
        message.SetUniqueInstanceID("desk-1");
        std::vector<uint8_t> image(static_cast<size_t>(message.GetLength()));
        message.Serialize(image.data());
        std::string hex = "01000000";  // CTI number 1
        char byte[3];
        for (uint8_t v : image) {
            std::snprintf(byte, sizeof byte, "%02x", v);
            hex += byte;
        }
        return "raw 49 " + hex;
    };
    const size_t from = cti_->LineCount();
    cti_->Send(request(5000));
    // Admitted by the limits, the login itself is refused: no application path has (MRD 5, peripheral 5000)
    // among its members. The application hears it: KVQ_MEDIA_LOGIN_RESP {77, status 27, -1000, 5} and its id.
    const std::string answer = "@ recv 17 50 ";
    ASSERT_TRUE(TickUntil({a.get(), b.get()}, "is not allowed to login to mrDomain '5'", 1, 20))
        << a->Output();
    size_t at = from;
    const std::string line = cti_->WaitFor(answer, &at, from);
    ASSERT_NE(line, "") << cti_->Output() << a->Output();
    EXPECT_EQ(line.substr(line.rfind(' ') + 1),
              "010000004d0000001b00000018fcffff05000000"
              "06006465736b2d3100000000");
    // The answers the CTI server received since `from`, their bodies.
    const auto answers = [&] {
        std::vector<std::string> bodies;
        const std::vector<std::string> lines = cti_->Lines();
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].rfind(answer, 0) == 0) bodies.push_back(lines[i].substr(lines[i].rfind(' ') + 1));
        return bodies;
    };
    // The peripheral id the request carries does not choose the peripheral: the agent's own takes it.
    cti_->Send(request(4999, 78));
    ASSERT_TRUE(TickUntil([&] { return answers().size() >= 2; }, 20)) << cti_->Output() << a->Output();
    EXPECT_EQ(answers()[1],
              "010000004e0000001b00000018fcffff05000000"
              "06006465736b2d3100000000");
    // An agent the node does not know: status 2, traced on both sides.
    cti_->Send(request(5000, 79, 4321));
    ASSERT_TRUE(TickUntil(
        {a.get(), b.get()},
        "KVQInput::ProcessKVQMediaLoginReq - No agent found with agent skill target id '4321'", 1, 20))
        << a->Output();
    ASSERT_TRUE(TickUntil([&] { return answers().size() >= 3; }, 20)) << cti_->Output() << a->Output();
    EXPECT_EQ(answers()[2],
              "010000004f00000002000000e110000005000000"
              "06006465736b2d3100000000");
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Tick());
    // Each request is answered once from the pair.
    EXPECT_EQ(answers().size(), 3u) << cti_->Output();
}

// The media classes and MRDs the central controller downloads are configured on both sides alike; when it
// deletes the voice MRD, both sides log the agent out of it and central-sim hears the agent's logout.
TEST_F(AgentStateNodeTest, ADeletedMediaRoutingDomainLogsItsAgentsOutOnBothSides) {
    using central_rows::MediaRoutingDomainRow;
    central_->Send("section 27 1 1 " + central_rows::MediaClassRow(1, 3600, 30, -1).Hex());
    central_->Send("section 28 1 2 " +
                   MediaRoutingDomainRow(1, 1, "voice").Then(MediaRoutingDomainRow(5, 1, "chat")).Hex());
    std::unique_ptr<ChildProcess> a, b;
    ASSERT_NO_FATAL_FAILURE(StartPairWithAgent(&a, &b));
    qtf_->Send("agent-state 5000 1001 12 0");
    ASSERT_TRUE(TickUntil({central_.get()}, "@ agent-record 24 5000 -1000 ", 3, 20))
        << central_->Output() << a->Output();
    const size_t before = AgentRecords("-1000").size();
    auto sums = MidnightChecksums(*a, *b);
    ASSERT_NE(sums.first, "") << a->Output() << "----\n" << b->Output();
    EXPECT_EQ(sums.first, sums.second) << a->Output() << "----\n" << b->Output();

    const size_t qtfFrom = QtfReceived(8).size();
    central_->Send("unsolicited 28 2 1 " + MediaRoutingDomainRow(1, 1, "voice").Hex());
    ASSERT_TRUE(TickUntil({central_.get()}, "@ agent-record 24 5000 -1000 ", before + 1, 20))
        << central_->Output() << a->Output();
    // One record: the membership leaves (state 0) and the agent is logged out of the voice MRD (17=0).
    const std::vector<std::string> records = AgentRecords("-1000");
    bool membershipOut = false, agentOut = false;
    for (size_t i = before; i < records.size(); ++i) {
        membershipOut = membershipOut || records[i].find(" 10=0 ") != std::string::npos;
        agentOut = agentOut || records[i].find(" 17=0 ") != std::string::npos;
    }
    EXPECT_TRUE(membershipOut) << central_->Output();
    EXPECT_TRUE(agentOut) << central_->Output();
    // The QTF hears the MRD's removal: configuration entry kind 22 (action 2) for MRD 1.
    bool told = false;
    for (int i = 0; i < 20 && !told; ++i) {
        const std::vector<std::string> received = QtfReceived(8);
        for (size_t j = qtfFrom; j < received.size(); ++j)
            told = told || received[j].find("0200000016000000") != std::string::npos;
        if (!told) Tick();
    }
    EXPECT_TRUE(told) << qtf_->Output();
    sums = MidnightChecksums(*a, *b);
    ASSERT_NE(sums.first, "") << a->Output() << "----\n" << b->Output();
    EXPECT_EQ(sums.first, sums.second) << a->Output() << "----\n" << b->Output();
    sim_->Send("out-of-service " + std::to_string(kHandleB));
    sim_->Send("out-of-service " + std::to_string(kHandleA));
}

// Skill group 12, configured while the QTF is active and agent 1001 is logged on and ready in it: the agent
// takes it over on both sides; central-sim hears the agent's record naming the skill group (its id in
// elements 5 and 9, ready in 10, priority 0), and both sides keep the same model.
TEST_F(AgentStateNodeTest, ASkillGroupConfiguredWhileItsAgentIsLoggedOnIsTakenOver) {
    std::unique_ptr<ChildProcess> a, b;
    ASSERT_NO_FATAL_FAILURE(StartPairWithAgent(&a, &b));
    size_t records = AgentRecords("-1000").size();
    for (const char* step : {"agent-state 5000 1001 12 0", "agent-state 5000 1001 12 3"}) {
        qtf_->Send(step);
        records += 2;
        ASSERT_TRUE(
            TickUntil({central_.get()}, "@ agent-record 24 5000 -1000 ", static_cast<int>(records), 20))
            << step << "\n"
            << central_->Output() << a->Output();
    }
    const size_t before = AgentRecords("-1000").size();
    const size_t from = central_->LineCount();
    central_->Send("unsolicited 5 1 1 " + central_rows::SkillGroupRow(6001, 12).Hex());
    ASSERT_NE(central_->WaitFor("@ sent 16 ", nullptr, from), "") << central_->Output();
    ASSERT_TRUE(
        TickUntil({a.get(), b.get()}, "AgentGroup 12 ID 6001 Priority 0 ADDED to Peripheral 5000", 1, 20))
        << a->Output() << "----\n"
        << b->Output();
    ASSERT_TRUE(
        TickUntil({central_.get()}, "@ agent-record 24 5000 -1000 ", static_cast<int>(before + 1), 20))
        << central_->Output() << a->Output();
    const std::vector<std::string> got = AgentRecords("-1000");
    bool named = false;
    for (size_t i = before; i < got.size(); ++i)
        named = named || ((" " + got[i]).find(" 5=6001 9=6001 10=3 11=0 ") != std::string::npos &&
                          got[i].find(" 14=0 ") != std::string::npos);
    EXPECT_TRUE(named) << central_->Output();
    ExpectEqualChecksumsAndStop(*a, *b);
}

// Agent 1001 logs in on device target 9001 and the QTF then logs it out as a whole: the logout takes its
// membership out first, and the central side hears that the agent left its network target in a record of
// its own {34=1 27=9001}, once; both sides keep the same model.
TEST_F(AgentStateNodeTest, AVoiceLogoutTellsTheCentralSideTheAgentLeftItsNetworkTarget) {
    central_->Send("section 20 1 1 " + central_rows::DeviceTargetRow(9001).Hex());
    ASSERT_NE(central_->WaitFor("@ ok section 20"), "") << central_->Output();
    std::unique_ptr<ChildProcess> a, b;
    ASSERT_NO_FATAL_FAILURE(StartPairWithAgent(&a, &b));
    size_t records = AgentRecords("-1000").size();
    qtf_->Send("agent-state 5000 1001 12 0 ntid=9001");
    records += 2;
    ASSERT_TRUE(TickUntil({central_.get()}, "@ agent-record 24 5000 -1000 ", static_cast<int>(records), 20))
        << central_->Output() << a->Output();
    std::vector<std::string> got = AgentRecords("-1000");
    ASSERT_NE((" " + got[records - 2] + " ").find(" 26=9001 "), std::string::npos) << central_->Output();
    // The logout: the batch's record, the network target's own record and the real-time record.
    qtf_->Send("agent-state 5000 1001 -1 1 reason=3");
    records += 3;
    ASSERT_TRUE(TickUntil({central_.get()}, "@ agent-record 24 5000 -1000 ", static_cast<int>(records), 20))
        << central_->Output() << a->Output();
    got = AgentRecords("-1000");
    int removals = 0;
    for (const std::string& record : got)
        removals += (" " + record + " ").find(" 27=9001 ") != std::string::npos;
    EXPECT_EQ(removals, 1) << central_->Output();
    EXPECT_EQ(got[records - 2], "34=1 27=9001") << central_->Output();
    ExpectEqualChecksumsAndStop(*a, *b);
}

}  // namespace agent_state_node_test_local
