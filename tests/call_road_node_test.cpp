// A call's main road end to end: xrb-sim, central-sim (KQ agent and central controller, peripheral 5000 of
// client type 30), qtf-sim (the QTF "qtf1" of peripheral 5000), cti-sim (the CTI server "tlqsrv") and
// qvo-tvl. qtf-sim sends a scripted call (delivered, established, held, retrieved, connection cleared);
// the CTI server receives, in order, the call-created event, the relay of each CSTA event (with the
// established event's data update) and the call-terminated event; the call's termination record carries
// its answer. A cancelled call is a bad call, and every call, whichever way it ends, is reported terminated
// once. On a call manager (client type 51) an answer at the IVR's conference reaches the call at the IVR's
// CTI port.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "central_rows.h"
#include "node_clock.h"
#include "node_registry.h"
#include "platform/clock.h"
#include "platform/hex_text.h"
#include "platform/machine/temp_dir.h"
#include "qtf_node_peers.h"
#include "xrb-sim/xrb_sim_fixture.h"

namespace call_road_node_test_local {

using xrbsim::ChildProcess;
using xrbsim::XrbSimProcess;

constexpr const char* kBase = "HZX\\kq1";
constexpr int kHandleA = qtf_node_peers::kControllerHandle;

struct Received {
    int messageClass = 0, type = 0;
    std::string body;  // hex
};

std::vector<Received> ReadRecord(const std::string& path) {
    std::vector<Received> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        Received r;
        int source = 0, length = 0;
        char flags[16] = {};
        static char body[20000];
        body[0] = 0;
        if (std::sscanf(line.c_str(), "recv %d %d %d %15s %d %19999s", &r.messageClass, &r.type, &source,
                        flags, &length, body) < 5)
            continue;
        r.body = body;
        out.push_back(r);
    }
    return out;
}

// A little-endian int32 of a hex body at a byte offset.
int32_t Word(const std::string& hex, size_t offset) {
    if (hex.size() < 2 * (offset + 4)) return 0x7fffffff;
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(std::stoul(hex.substr(2 * (offset + i), 2), nullptr, 16)) << (8 * i);
    return static_cast<int32_t>(value);
}

// The hex of the termination record the node traced for the call (its PD service is not granted here);
// the trace can follow the CTI server's terminated event, so it is waited for (2 s at most); empty when none
// was traced.
std::string TracedRecord(ChildProcess& qvo, int32_t callID) {
    const std::string head =
        "Peripheral::SendTerminationCallDetail(PID=5000 CID=" + std::to_string(callID) + ")";
    std::string record = qtf_node_peers::FirstRecord(qvo, head);
    for (int i = 0; i < 80 && record.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        record = qtf_node_peers::FirstRecord(qvo, head);
    }
    return record;
}

class CallRoadNodeTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(qtf_node_peers::Start(
            node_.Path(), kBase, std::vector<std::string>{"--tick-ms", "0", "--log-messages"}, clientType_,
            &sim_, &central_, &qtf_, 0xFFFF, {&cti_, CtiRecord()}));
    }
    void TearDown() override {
        if (qtf_) qtf_->Send("exit");
        if (cti_) cti_->Send("exit");
        if (central_) central_->Send("exit");
    }
    // The controller up with its CTI server and its QTF active.
    void StartActiveController(std::unique_ptr<ChildProcess>* out) {
        auto& qvo = *out;
        qvo = StartController();
        ASSERT_NE(qvo, nullptr) << sim_->Output();
        ASSERT_GT(TickUntil(*qvo, "QVOInput: initialised with a fresh model", 100), 0) << qvo->Output();
        ASSERT_GT(TickUntil(*cti_, "@ sent 2 ", 30), 0) << qvo->Output() << "----\n" << cti_->Output();
        sim_->Send("send " + std::to_string(kHandleA) + " 3 132 010000000100000001000000");  // VKT in service
        ASSERT_GT(TickUntil(*qvo, "CTI server 1 active", 40), 0) << qvo->Output();
        ASSERT_GT(TickUntil(*qvo, "Peripheral 5000: QTF qtf1 is active (SideA).", 40), 0) << qvo->Output();
    }
    std::unique_ptr<ChildProcess> StartController() {
        node_registry::ControllerRegistry registry;
        registry.pairClientHandle = true;
        registry.qtfClientType = clientType_;
        registry.traceMask = 0;
        registry.settings = settings_;
        return qtf_node_peers::StartController(machine_.Path(), kBase, *sim_, true, registry);
    }
    int TickUntil(ChildProcess& p, const std::string& text, int limit) {
        return node_clock::TickUntil(*sim_, kHandleA, &now_, {&p}, text, 1, limit);
    }
    std::string CtiRecord() const { return node_.Path() + "/cti.rec"; }
    // The call events and relays the CTI server got (class 17, types 22 to 28), in order.
    std::vector<Received> CallMessages() const {
        std::vector<Received> out;
        for (const Received& r : ReadRecord(CtiRecord()))
            if (r.messageClass == 17 && r.type >= 22 && r.type <= 28) out.push_back(r);
        return out;
    }

    // The peripheral's (and the KQ's) client type and further controller settings.
    int clientType_ = 30;
    std::vector<std::pair<std::string, uint32_t>> settings_;
    platform::TempDir node_{"qvo-call-road"};
    platform::TempDir machine_{"qvo-call-road-a"};
    std::unique_ptr<XrbSimProcess> sim_;
    std::unique_ptr<ChildProcess> central_;
    std::unique_ptr<ChildProcess> qtf_;
    std::unique_ptr<ChildProcess> cti_;
    uint64_t now_ = platform::FileTimeNow();
};

TEST_F(CallRoadNodeTest, ScriptedCallReachesTheCTIServerInOrder) {
    std::unique_ptr<ChildProcess> qvo;
    ASSERT_NO_FATAL_FAILURE(StartActiveController(&qvo));

    const std::string script = node_.Path() + "/call.csta";
    {
        std::ofstream out(script);
        out << "5000 delivered call=101 dev=5551234 state=2 cause=22 d1=4001 d2=5551234 d3=8000\n"
            << "5000 established call=101 dev=4001 state=3 cause=22 d1=4001 d2=5551234 d3=8000\n"
            << "5000 held call=101 dev=4001 state=4 cause=22 d1=4001\n"
            << "5000 retrieved call=101 dev=4001 state=3 cause=22 d1=4001\n"
            << "5000 connection-cleared call=101 dev=4001 state=0 cause=22 d1=4001\n";
    }
    ASSERT_NE(qtf_->Ask("csta-script " + script, "@ csta-script 5"), "") << qtf_->Output();
    ASSERT_NE(qvo->WaitUntil([](const std::string& line) {
        return line.find("CSTAConnectionClearedEvent - handled (PID=5000 Class=4 Type=56 CallID=101") !=
               std::string::npos;
    }),
              "")
        << qvo->Output();
    // Created, the relay of each event (the established event changed no call data: no data update),
    // terminated; every message begins with CTI number 1, then peripheral 5000.
    const struct {
        int type;
        int event;           // the relayed event type (record 2)
        const char* device;  // the relayed connection's device id
    } want[] = {{22, 0, ""},      {28, 57, "5551234"}, {28, 59, "4001"}, {28, 61, "4001"},
                {28, 65, "4001"}, {28, 56, "4001"},    {23, 0, ""}};
    std::vector<Received> got;
    for (int i = 0; i < 200 && got.size() < std::size(want); ++i) {
        got = CallMessages();
        if (got.size() < std::size(want)) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_EQ(got.size(), std::size(want)) << cti_->Output() << "----\n" << qvo->Output();
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].type, want[i].type) << i;
        EXPECT_EQ(Word(got[i].body, 0), 1) << i;
        EXPECT_EQ(Word(got[i].body, 4), 5000) << i;
        if (want[i].type != 28) continue;
        EXPECT_EQ(Word(got[i].body, 4 + 8), 101) << i;    // call id of the connection
        EXPECT_EQ(Word(got[i].body, 4 + 208), 376) << i;  // the class 4 body
        // Record 2 follows the empty text, the device id and fifteen empty fields: peripheral id, class 4,
        // the event type.
        const size_t record2 = 4 + 248 + 4 + ((std::strlen(want[i].device) + 6) & ~size_t{3}) + 15 * 4;
        EXPECT_EQ(got[i].body.substr(2 * record2, 12),
                  "88130400" + std::string(want[i].event == 57   ? "3900"
                                           : want[i].event == 59 ? "3b00"
                                           : want[i].event == 61 ? "3d00"
                                           : want[i].event == 65 ? "4100"
                                                                 : "3800"))
            << i;
    }
    // The terminated event whole: CTI number 1; peripheral 5000, client type 30, 0, call id 101, source
    // device id type 0, reason 0, the source device id "5551234" as a floating string.
    EXPECT_EQ(got.back().body,
              "01000000"
              "88130000"
              "1e000000"
              "65000000"
              "00000000"
              "00000000"
              "0700353535313233340000"
              "00");
    // The record of the call (as traced while it has no stream): answered at the instrument port 4001, not
    // a bad call.
    const std::string record = TracedRecord(*qvo, 101);
    ASSERT_FALSE(record.empty()) << qvo->Output();
    EXPECT_EQ(Word(record, 72), 4001);
    EXPECT_NE(Word(record, 196) | Word(record, 200), 0);
    EXPECT_EQ(record.substr(2 * 140, 2), "4e");  // 'N'

    // A cancelled call (cause 5) is a bad call; a call cleared as a whole (call cleared event) tells the CTI
    // server once that it terminated, as the party's connection cleared did.
    {
        std::ofstream out(script);
        out << "5000 delivered call=102 dev=5551235 state=2 cause=22 d1=4002 d2=5551235 d3=8000\n"
            << "5000 established call=102 dev=4002 state=3 cause=22 d1=4002 d2=5551235 d3=8000\n"
            << "5000 connection-cleared call=102 dev=4002 state=0 cause=5 d1=4002\n"
            << "5000 delivered call=103 dev=5551236 state=2 cause=22 d1=4003 d2=5551236 d3=8000\n"
            << "5000 established call=103 dev=4003 state=3 cause=22 d1=4003 d2=5551236 d3=8000\n"
            << "5000 call-cleared call=103 dev=4003 state=-1 cause=22\n"
            << "5000 delivered call=104 dev=5551237 state=2 cause=22 d1=4004 d2=5551237 d3=8000\n";
    }
    ASSERT_NE(qtf_->Ask("csta-script " + script, "@ csta-script 7"), "") << qtf_->Output();
    // Call 104's created event comes after everything the node sent for the calls before it.
    const auto created104 = [](const std::vector<Received>& messages) {
        for (const Received& r : messages)
            if (r.type == 22 && Word(r.body, 4 + 24) == 104) return true;
        return false;
    };
    std::vector<Received> all;
    for (int i = 0; i < 400 && !created104(all); ++i) {
        all = CallMessages();
        if (!created104(all)) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(created104(all)) << cti_->Output() << "----\n" << qvo->Output();
    for (int32_t id : {101, 102, 103}) {
        int terminated = 0;
        for (const Received& r : all)
            if (r.type == 23 && Word(r.body, 4 + 8) == id) ++terminated;
        EXPECT_EQ(terminated, 1) << "call " << id << "\n" << qvo->Output();
    }
    const std::string cancelled = TracedRecord(*qvo, 102);
    ASSERT_FALSE(cancelled.empty()) << qvo->Output();
    EXPECT_EQ(cancelled.substr(2 * 140, 2), "59");  // 'Y'
    EXPECT_EQ(Word(cancelled, 72), 4002);
    sim_->Send("out-of-service " + std::to_string(kHandleA));
    qvo->WaitExit();
}

// Hex of a little-endian int32, and of a device id field of `size` bytes.
std::string HexWord(int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                              static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    return platform::HexText(bytes, sizeof bytes);
}
std::string HexDevice(const std::string& device, size_t size = 64) {
    std::vector<uint8_t> bytes(size, 0);
    std::copy_n(device.begin(), std::min(device.size(), size), bytes.begin());
    return platform::HexText(bytes);
}

// The private data of an established event (area 2) naming the consultation's original connection: skill
// group, line, line type, service -1, the COC {call id, 64-byte device id, type 0}, RemoveQueuedConnections
// 0 and three empty strings.
std::string EstablishedWithCOC(int32_t cocCallID, const std::string& cocDevice) {
    std::string hex = HexWord(-1) + HexWord(0) + HexWord(0) + HexWord(-1);
    hex += HexWord(cocCallID) + HexDevice(cocDevice) + HexWord(0);
    hex += HexWord(0);
    for (int i = 0; i < 3; ++i) hex += HexWord(0);
    return hex;
}

// The private data of a service initiated event naming the consultation's original connection: skill
// group -1, line, line type, device number -1, the COC, an empty agent extension (16 bytes), agent -1, the
// router call key 0-0 and an empty CorrData.
std::string InitiatedWithCOC(int32_t cocCallID, const std::string& cocDevice) {
    std::string hex = HexWord(-1) + HexWord(0) + HexWord(0) + HexWord(-1);
    hex += HexWord(cocCallID) + HexDevice(cocDevice) + HexWord(0);
    hex += HexDevice("", 16) + HexWord(-1) + HexWord(0) + HexWord(0) + HexWord(0);
    return hex;
}

// The private data of a call information event: the lead byte, the ten call variables (the first one
// given, the others empty), an empty CorrData and no ECC.
std::string InformationWithFirstVariable(const std::string& value) {
    std::string hex = "00";
    hex += HexWord(static_cast<int32_t>(value.size())).substr(0, 4);
    hex += HexDevice(value, ((value.size() + 6) & ~size_t{3}) - 2);
    for (int i = 0; i < 9 + 1 + 1; ++i) hex += HexWord(0);
    return hex;
}

// The `index`th floating string of a traced record's variable part (after its 280 fixed bytes).
std::string RecordText(const std::string& hex, int index) {
    size_t at = 280;
    for (int i = 0;; ++i) {
        if (hex.size() < 2 * (at + 2)) return "<short>";
        const size_t length = std::stoul(hex.substr(2 * at, 2), nullptr, 16) |
                              (std::stoul(hex.substr(2 * at + 2, 2), nullptr, 16) << 8);
        if (i == index) {
            std::string text;
            for (size_t c = 0; c < length && hex.size() >= 2 * (at + 3 + c); ++c)
                text += static_cast<char>(std::stoul(hex.substr(2 * (at + 2 + c), 2), nullptr, 16));
            return text;
        }
        at += (length + 6) & ~size_t{3};
    }
}

// An agent consults another: the consultation call answered at 4005 names the original call's connection;
// it becomes a consult call (peripheral call type 12) whose record carries the original's call key as its
// parent. A second consultation, initiated at the agent's device with the original's connection, starts its
// consultation time there: its record carries the consult start and end. A call the node first hears of
// when it is answered takes the called device as its dialed number; the switch's call information gives
// the original call its variable.
TEST_F(CallRoadNodeTest, AConsultationCallIsLinkedToItsOriginal) {
    auto qvo = StartController();
    ASSERT_NE(qvo, nullptr) << sim_->Output();
    ASSERT_GT(TickUntil(*qvo, "QVOInput: initialised with a fresh model", 100), 0) << qvo->Output();
    ASSERT_GT(TickUntil(*cti_, "@ sent 2 ", 30), 0) << qvo->Output() << "----\n" << cti_->Output();
    sim_->Send("send " + std::to_string(kHandleA) + " 3 132 010000000100000001000000");  // VKT in service
    ASSERT_GT(TickUntil(*qvo, "Peripheral 5000: QTF qtf1 is active (SideA).", 40), 0) << qvo->Output();
    const std::string script = node_.Path() + "/consult.csta";
    {
        std::ofstream out(script);
        out << "5000 delivered call=301 dev=5551234 state=2 cause=22 d1=4001 d2=5551234 d3=8000\n"
            << "5000 established call=301 dev=4001 state=3 cause=22 d1=4001 d2=5551234 d3=8000\n"
            << "5000 established call=302 dev=4005 state=3 cause=22 d1=4005 d2=4001 d3=4005 pd="
            << EstablishedWithCOC(301, "4001") << "\n"
            << "5000 connection-cleared call=302 dev=4005 state=0 cause=22 d1=4005\n"
            << "5000 service-initiated call=303 dev=4001 state=1 cause=-1 pd="
            << InitiatedWithCOC(301, "4001") << "\n"
            << "5000 established call=303 dev=4006 state=3 cause=22 d1=4006 d2=4001 d3=4006\n"
            << "5000 connection-cleared call=303 dev=4006 state=0 cause=22 d1=4006\n"
            << "5000 call-information call=301 dev=4001 d1=4001 pd=" << InformationWithFirstVariable("acct-7")
            << "\n"
            << "5000 connection-cleared call=301 dev=4001 state=0 cause=22 d1=4001\n";
    }
    ASSERT_NE(qtf_->Ask("csta-script " + script, "@ csta-script 9"), "") << qtf_->Output();
    ASSERT_NE(qvo->WaitUntil([](const std::string& line) {
        return line.find("Peripheral::SendTerminationCallDetail(PID=5000 CID=301)") != std::string::npos;
    }),
              "")
        << qvo->Output();
    const std::string original = TracedRecord(*qvo, 301);
    const std::string consult = TracedRecord(*qvo, 302);
    ASSERT_FALSE(original.empty()) << qvo->Output();
    ASSERT_FALSE(consult.empty()) << qvo->Output();
    EXPECT_EQ(consult.substr(2 * 12, 2), "0c");  // peripheral call type 12
    EXPECT_NE(Word(original, 76), -1);
    EXPECT_EQ(Word(consult, 80), Word(original, 76));  // the parent call key
    EXPECT_NE(original.substr(2 * 12, 2), "0c");
    // The dialed number (the record's twelfth text): the answered consultation's called device; the
    // original call was offered alerting, which assigns no target.
    EXPECT_EQ(RecordText(consult, 11), "4005");
    EXPECT_EQ(RecordText(original, 11), "");
    // The call information event gave the original call its first variable (the record's second text).
    EXPECT_EQ(RecordText(original, 1), "acct-7");
    EXPECT_EQ(RecordText(consult, 1), "");
    // Consult start (offset 212) and end (220): only the initiated consultation has them.
    EXPECT_EQ(Word(consult, 212) | Word(consult, 216), 0);
    const std::string initiated = TracedRecord(*qvo, 303);
    ASSERT_FALSE(initiated.empty()) << qvo->Output();
    EXPECT_EQ(initiated.substr(2 * 12, 2), "0c");
    EXPECT_EQ(Word(initiated, 80), Word(original, 76));
    EXPECT_NE(Word(initiated, 212) | Word(initiated, 216), 0);
    EXPECT_NE(Word(initiated, 220) | Word(initiated, 224), 0);
    sim_->Send("out-of-service " + std::to_string(kHandleA));
    qvo->WaitExit();
}

// The private data of a service initiated event at an agent's outbound line: skill group 12, line 1,
// line type 1, the device number, no COC, the agent's extension, agent -1, router call key 0-0, no CorrData.
std::string InitiatedAtAgent(const std::string& extension, int32_t device) {
    std::string hex = HexWord(12) + HexWord(1) + HexWord(1) + HexWord(device);
    hex += HexWord(-1) + HexDevice("") + HexWord(0);
    hex += HexDevice(extension, 16) + HexWord(-1) + HexWord(0) + HexWord(0) + HexWord(0);
    return hex;
}

// A floating string of the private data: its length, the text, a NUL and zeros to a multiple of four.
std::string HexString(const std::string& text) {
    std::string hex = HexWord(static_cast<int32_t>(text.size())).substr(0, 4);
    return hex + HexDevice(text, ((text.size() + 6) & ~size_t{3}) - 2);
}

// The private data of an originated event: service -1, line 1, line type 1, 40 reserved bytes, CorrData,
// UniqueID and the dialed digits.
std::string OriginatedDialing(const std::string& digits, const std::string& uniqueID) {
    return HexWord(-1) + HexWord(1) + HexWord(1) + HexDevice("", 40) + HexString("") + HexString(uniqueID) +
           HexString(digits);
}

// An agent's outbound call: its device goes off hook (service initiated), dials (originated) and the call
// leaves on trunk 101 of trunk group 3 (network reached), then the agent hangs up. The CTI server hears the
// call created once, each event's relay with its arguments (the initiated relay carries the agent's line,
// skill group and extension, the network reached relay the trunk), and the call terminated once; the call's
// record is an outbound call (peripheral call type 9) with its dialed digits and call reference.
TEST_F(CallRoadNodeTest, AnAgentsOutboundCallReachesTheCTIServer) {
    std::unique_ptr<ChildProcess> qvo;
    ASSERT_NO_FATAL_FAILURE(StartActiveController(&qvo));

    const std::string script = node_.Path() + "/outbound.csta";
    {
        std::ofstream out(script);
        out << "5000 service-initiated call=201 dev=4001 state=1 cause=-1 pd="
            << InitiatedAtAgent("4001", 4001) << "\n"
            << "5000 originated call=201 dev=4001 state=3 cause=22 d1=4001 d2=5551000 pd="
            << OriginatedDialing("5551000", "uid-201") << "\n"
            << "5000 network-reached call=201 dev=4001 state=3 cause=22 d1=0x18065:70 d2=5551000\n"
            << "5000 connection-cleared call=201 dev=4001 state=0 cause=22 d1=4001\n";
    }
    ASSERT_NE(qtf_->Ask("csta-script " + script, "@ csta-script 4"), "") << qtf_->Output();
    ASSERT_NE(qvo->WaitUntil([](const std::string& line) {
        return line.find("Peripheral::SendTerminationCallDetail(PID=5000 CID=201)") != std::string::npos;
    }),
              "")
        << qvo->Output();
    const auto relayOf = [](const Received& r) {
        const size_t record2 = 4 + 248 + 4 + ((std::strlen("4001") + 6) & ~size_t{3}) + 15 * 4;
        return Word(r.body, 4 + 8) == 201 ? r.body.substr(2 * record2 + 8, 4) : std::string();
    };
    std::vector<Received> got;
    const auto terminated = [](const std::vector<Received>& messages) {
        return std::count_if(messages.begin(), messages.end(),
                             [](const Received& r) { return r.type == 23 && Word(r.body, 4 + 8) == 201; });
    };
    for (int i = 0; i < 200 && terminated(got) == 0; ++i) {
        got = CallMessages();
        if (terminated(got) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_EQ(terminated(got), 1) << cti_->Output() << "----\n" << qvo->Output();
    std::vector<std::string> relays;
    const Received* initiated = nullptr;
    const Received* reached = nullptr;
    int created = 0;
    for (const Received& r : got) {
        if (r.type == 22 && Word(r.body, 4 + 24) == 201) ++created;
        if (r.type != 28 || relayOf(r).empty()) continue;
        relays.push_back(relayOf(r));
        if (relays.back() == "4200") initiated = &r;
        if (relays.back() == "3e00") reached = &r;
    }
    EXPECT_EQ(created, 1);
    // Service initiated (66), originated (63), network reached (62), connection cleared (56).
    EXPECT_EQ(relays, (std::vector<std::string>{"4200", "3f00", "3e00", "3800"})) << cti_->Output();
    ASSERT_NE(initiated, nullptr);
    ASSERT_NE(reached, nullptr);
    // Arguments from record offset 32: line 1, line type 1, -1, -1, skill group 12, its skill target (none
    // configured), the extension's 16 bytes.
    const int32_t wantInitiated[] = {1, 1, -1, -1, 12, -1};
    for (size_t i = 0; i < std::size(wantInitiated); ++i)
        EXPECT_EQ(Word(initiated->body, 4 + 32 + 4 * i), wantInitiated[i]) << i;
    EXPECT_EQ(initiated->body.substr(2 * (4 + 32 + 24), 32), HexDevice("4001", 16));
    // Line and line type unknown (no private data), trunk 101 of group 3.
    const int32_t wantReached[] = {-1, 3, 101, 3, -1};
    for (size_t i = 0; i < std::size(wantReached); ++i)
        EXPECT_EQ(Word(reached->body, 4 + 32 + 4 * i), wantReached[i]) << i;
    const std::string record = TracedRecord(*qvo, 201);
    ASSERT_FALSE(record.empty()) << qvo->Output();
    EXPECT_EQ(record.substr(2 * 12, 2), "09");     // DBCD_OUT
    EXPECT_EQ(RecordText(record, 0), "5551000");   // dialed digits
    EXPECT_EQ(RecordText(record, 19), "uid-201");  // the call manager's call reference
    sim_->Send("out-of-service " + std::to_string(kHandleA));
    qvo->WaitExit();
}

// An agent transfers a held call to the colleague it consulted: the CTI server receives the transferred
// event's relay (event type 67) for the resulting call 303 at the first transferred connection, with the
// transfer's four arguments (line 1, line type 3 and no skill group on this peripheral).
TEST_F(CallRoadNodeTest, ATransferReachesTheCTIServer) {
    std::unique_ptr<ChildProcess> qvo;
    ASSERT_NO_FATAL_FAILURE(StartActiveController(&qvo));

    const std::string script = node_.Path() + "/transfer.csta";
    {
        std::ofstream out(script);
        out << "5000 delivered call=301 dev=4001 state=3 cause=22 d2=5551234 d3=8000\n"
            << "5000 established call=301 dev=4001 state=3 cause=22 d1=4001 d2=5551234 d3=8000\n"
            << "5000 held call=301 dev=4001 state=4 d1=4001\n"
            << "5000 originated call=302 dev=4001 state=1 d1=4001 d2=4002\n"
            << "5000 established call=302 dev=4002 state=3 d1=4002 d2=4001 d3=4002\n"
            << "5000 transferred call=301 dev=4001 call2=302 dev2=4001 d1=4001 d2=4002 "
               "list=303:4002,303:5551234 state=3 cause=22 line=1 linetype=0\n";
    }
    ASSERT_NE(qtf_->Ask("csta-script " + script, "@ csta-script 6"), "") << qtf_->Output();
    const std::string transferred = "88130400" + std::string("4300");  // peripheral 5000, class 4, type 67
    bool found = false;
    Received relay;
    for (int i = 0; i < 200 && !found; ++i) {
        for (const Received& r : CallMessages()) {
            if (r.type != 28 || Word(r.body, 4 + 8) != 303) continue;
            const size_t record2 = 4 + 248 + 4 + ((std::strlen("4002") + 6) & ~size_t{3}) + 15 * 4;
            if (r.body.substr(2 * record2, 12) == transferred) {
                found = true;
                relay = r;
            }
        }
        if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(found) << cti_->Output() << "----\n" << qvo->Output();
    EXPECT_EQ(Word(relay.body, 0), 1);
    EXPECT_EQ(Word(relay.body, 4), 5000);
}

// A consultation followed by the transfer: the consultation call, initiated at the agent's device with the
// original call's connection, is linked to its original call; the transfer makes it the resulting call 303,
// whose record, when it ends, carries the original's call key as its parent and the consult start.
TEST_F(CallRoadNodeTest, ATransferredConsultationKeepsItsLinkAndConsultStart) {
    std::unique_ptr<ChildProcess> qvo;
    ASSERT_NO_FATAL_FAILURE(StartActiveController(&qvo));
    const std::string script = node_.Path() + "/consult-transfer.csta";
    {
        std::ofstream out(script);
        out << "5000 delivered call=301 dev=4001 state=3 cause=22 d2=5551234 d3=8000\n"
            << "5000 established call=301 dev=4001 state=3 cause=22 d1=4001 d2=5551234 d3=8000\n"
            << "5000 held call=301 dev=4001 state=4 d1=4001\n"
            << "5000 service-initiated call=302 dev=4001 state=1 cause=-1 pd="
            << InitiatedWithCOC(301, "4001") << "\n"
            << "5000 originated call=302 dev=4001 state=1 d1=4001 d2=4002\n"
            << "5000 established call=302 dev=4002 state=3 d1=4002 d2=4001 d3=4002\n"
            << "5000 transferred call=301 dev=4001 call2=302 dev2=4001 d1=4001 d2=4002 "
               "list=303:4002,303:5551234 state=3 cause=22 line=1 linetype=0\n"
            << "5000 call-cleared call=303 dev=4002 state=-1 cause=22\n";
    }
    ASSERT_NE(qtf_->Ask("csta-script " + script, "@ csta-script 8"), "") << qtf_->Output();
    const std::string resulting = TracedRecord(*qvo, 303);
    ASSERT_FALSE(resulting.empty()) << qvo->Output();
    const std::string original = TracedRecord(*qvo, 301);
    ASSERT_FALSE(original.empty()) << qvo->Output();
    EXPECT_NE(Word(original, 76), -1);
    EXPECT_EQ(Word(resulting, 80), Word(original, 76));         // the parent call key
    EXPECT_NE(Word(resulting, 212) | Word(resulting, 216), 0);  // the consult start
    sim_->Send("out-of-service " + std::to_string(kHandleA));
    qvo->WaitExit();
}

// A call diverted from the station it rang at to service 301: the CTI server gets the relay of the diverted
// event (type 58) with its two arguments, the service's peripheral number and skill target id. A diverted
// event of a call the node never heard of makes the call (call-created first) and relays the service number
// of the private data with no skill target: the node has no service 302.
TEST_F(CallRoadNodeTest, ADivertedCallReachesTheCTIServerWithItsService) {
    std::unique_ptr<ChildProcess> qvo;
    ASSERT_NO_FATAL_FAILURE(StartActiveController(&qvo));
    const size_t from = central_->LineCount();
    central_->Send("unsolicited 2 1 1 " + central_rows::ServiceRow(7001, 301).Hex());
    ASSERT_NE(central_->WaitFor("@ sent 16 ", nullptr, from), "") << central_->Output();
    ASSERT_GT(TickUntil(*qvo, "Configuration section applied: 1 ADDED Services", 20), 0) << qvo->Output();

    // The diverted event's private data: the service and an empty CorrData.
    const std::string script = node_.Path() + "/diverted.csta";
    {
        std::ofstream out(script);
        out << "5000 delivered call=111 dev=5551234 state=2 cause=22 d1=4001 d2=5551234 d3=8000\n"
            << "5000 diverted call=111 dev=4001 state=5 cause=28 d1=4001 d2=8100 pd=" << HexWord(301)
            << HexWord(0) << "\n"
            << "5000 diverted call=112 dev=4002 state=5 cause=28 d1=4002 d2=8100 pd=" << HexWord(302)
            << HexWord(0) << "\n";
    }
    ASSERT_NE(qtf_->Ask("csta-script " + script, "@ csta-script 3"), "") << qtf_->Output();
    ASSERT_NE(qvo->WaitUntil([](const std::string& line) {
        return line.find("CSTADivertedEvent - handled (PID=5000 Class=4 Type=58 CallID=112 Call=found)") !=
               std::string::npos;
    }),
              "")
        << qvo->Output();
    // Record 2 of a relay (peripheral id, class, event type) follows the empty text, the connection's device
    // id (its length at 248) and fifteen empty fields.
    // A body cut short (a line read while cti-sim still writes it) has none.
    const auto record2 = [](const Received& r) {
        const size_t length = static_cast<size_t>(Word(r.body, 4 + 248)) & 0xFFFF;
        const size_t at = 2 * (4 + 248 + 4 + ((length + 6) & ~size_t{3}) + 15 * 4);
        return at + 12 <= r.body.size() ? r.body.substr(at, 12) : std::string();
    };
    // Each call's call-created events and relays (by their record 2), in order.
    const auto calls = [&](const std::vector<Received>& messages, int32_t callID) {
        std::vector<std::string> seen;
        for (const Received& r : messages) {
            if (r.type == 28 && Word(r.body, 4 + 8) == callID)
                seen.push_back("relay " + record2(r));
            else if (r.type == 22 && Word(r.body, 4 + 24) == callID)
                seen.push_back("created");
        }
        return seen;
    };
    const std::string diverted = "88130400" + std::string("3a00");  // peripheral 5000, class 4, type 58
    const std::vector<std::string> want111 = {"created", "relay 881304003900", "relay " + diverted};
    const std::vector<std::string> want112 = {"created", "relay " + diverted};
    std::vector<Received> got;
    for (const auto until = std::chrono::steady_clock::now() + xrbsim::kWaitLimit;;) {
        got = CallMessages();
        if (calls(got, 111) == want111 && calls(got, 112) == want112) break;
        if (std::chrono::steady_clock::now() > until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_EQ(calls(got, 111), want111) << cti_->Output() << "----\n" << qvo->Output();
    ASSERT_EQ(calls(got, 112), want112) << cti_->Output() << "----\n" << qvo->Output();
    // The two arguments (the rest unused), behind the CTI number.
    const struct {
        int32_t callID;
        int32_t service, skillTarget;
    } relays[] = {{111, 301, 7001}, {112, 302, -1}};
    for (const auto& want : relays) {
        const auto relay = std::find_if(got.begin(), got.end(), [&](const Received& r) {
            return r.type == 28 && Word(r.body, 4 + 8) == want.callID && record2(r) == diverted;
        });
        ASSERT_NE(relay, got.end()) << want.callID;
        EXPECT_EQ(Word(relay->body, 4), 5000) << want.callID;
        EXPECT_EQ(Word(relay->body, 4 + 32), want.service) << want.callID;
        EXPECT_EQ(Word(relay->body, 4 + 36), want.skillTarget) << want.callID;
        EXPECT_EQ(Word(relay->body, 4 + 40), -1) << want.callID;
    }
    sim_->Send("out-of-service " + std::to_string(kHandleA));
    qvo->WaitExit();
}

// A CTI client's third-party request (CTI_CSTA_MESSAGE of event class 8) that the node cannot serve is
// answered at once with a universal failure under the client's invoke ids: 1004 for a peripheral no one
// has, 71 for a request type the peripheral is not asked for (call completion, type 5).
TEST_F(CallRoadNodeTest, ACTIRequestTheNodeCannotServeIsAnsweredWithItsFailure) {
    std::unique_ptr<ChildProcess> qvo;
    ASSERT_NO_FATAL_FAILURE(StartActiveController(&qvo));
    // The message: CTI number 1, the peripheral id, the header block to byte 212, the CSTA body length (the
    // two invoke ids), no private data, the unique instance id "cli-1" and an empty second text, then the
    // request's peripheral word, class 8, its type and the invoke ids 0x01000005 and 0x77.
    const auto request = [](int32_t peripheralID, uint16_t type) {
        std::string hex = HexWord(1) + HexWord(peripheralID) + std::string(2 * 204, '0');
        hex += HexWord(8) + HexWord(0) + HexWord(0) + std::string(2 * 24, '0');
        hex += "0500" + platform::HexText(reinterpret_cast<const uint8_t*>("cli-1"), 5) + "00";
        hex += "00000000";
        hex += HexWord(peripheralID).substr(0, 4) + "0800" + HexWord(type).substr(0, 4);
        hex += HexWord(0x01000005) + HexWord(0x77);
        return hex;
    };
    const struct {
        int32_t peripheralID;
        uint16_t type;
        int32_t error;
    } cases[] = {{7777, 21, 1004}, {5000, 5, 71}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peripheralID);
        cti_->Send("raw 28 " + request(c.peripheralID, c.type));
        // The answer's second record: the peripheral word, class 5, type 53, the invoke ids and the error.
        const std::string answer = HexWord(c.peripheralID).substr(0, 4) + "0500" + "3500" +
                                   HexWord(0x01000005) + HexWord(0x77) + HexWord(c.error);
        bool found = false;
        for (int i = 0; i < 200 && !found; ++i) {
            for (const Received& r : ReadRecord(CtiRecord()))
                if (r.messageClass == 17 && r.type == 28 && r.body.find(answer) != std::string::npos)
                    found = true;
            if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        EXPECT_TRUE(found) << cti_->Output() << "----\n" << qvo->Output();
    }
    sim_->Send("out-of-service " + std::to_string(kHandleA));
    qvo->WaitExit();
}

// A call manager (client type 51) whose calls are matched by call matrices: an agent's call is conferenced
// with the IVR's CTI port CTIP1, and the conference's call id is answered at another agent after being
// redirected from that port. The event goes to the call-manager call at the port, the CTI call the CTI
// server hears of, and not to the conference controller, which is no CTI call.
class CallManagerConferenceNodeTest : public CallRoadNodeTest {
  protected:
    CallManagerConferenceNodeTest() {
        clientType_ = 51;
        settings_ = {{"MethodForMatchingCalls", 0x2222}};
    }
};

TEST_F(CallManagerConferenceNodeTest, AnAnswerAtTheIVRsConferenceReachesTheCallManagersCall) {
    std::unique_ptr<ChildProcess> qvo;
    ASSERT_NO_FATAL_FAILURE(StartActiveController(&qvo));
    const std::string script = node_.Path() + "/conference.csta";
    {
        std::ofstream out(script);
        out << "5000 delivered call=301 dev=4001 state=2 cause=22 d1=4001 d2=5551234 d3=8000\n"
            << "5000 established call=301 dev=4001 state=3 cause=22 d1=4001 d2=5551234 d3=8000\n"
            << "5000 held call=301 dev=4001 state=4 cause=22 d1=4001\n"
            << "5000 originated call=302 dev=4001 state=1 d1=4001 d2=CTIP1\n"
            << "5000 established call=302 dev=CTIP1 state=3 cause=22 d1=CTIP1:73 d2=4001 d3=CTIP1\n"
            << "5000 conferenced call=301 dev=4001 call2=302 dev2=4001 d1=4001 d2=CTIP1 "
               "list=301:CTIP1,301:5551234,301:4001 state=3 cause=22 sg=12 line=1 linetype=0\n";
    }
    ASSERT_NE(qtf_->Ask("csta-script " + script, "@ csta-script 6"), "") << qtf_->Output();
    ASSERT_NE(qvo->WaitUntil([](const std::string& line) {
        return line.find("CSTAConferencedEvent - handled (PID=5000") != std::string::npos;
    }),
              "")
        << qvo->Output();
    ASSERT_NE(qtf_->Ask("csta 5000 established call=301 dev=4003 state=3 cause=22 d1=4003 d2=5551234 "
                        "d3=CTIP1 d4=CTIP1:73",
                        "@ sent 7 "),
              "")
        << qtf_->Output();
    ASSERT_NE(qvo->WaitUntil([](const std::string& line) {
        return line.find("CSTAEstablishedEvent - handled (PID=5000 Class=4 Type=59 CallID=301") !=
               std::string::npos;
    }),
              "")
        << qvo->Output();
    // The answer is relayed for the call at the port: the relay of event 59 of call id 301 at the
    // answering agent 4003 (the device id "4003" follows record 1; record 2 follows it, an empty text and
    // fifteen empty fields).
    const size_t device = 4 + 248;
    const size_t record2 = device + 4 + ((std::strlen("4003") + 6) & ~size_t{3}) + 15 * 4;
    auto answers = [&] {
        int n = 0;
        for (const Received& r : CallMessages()) {
            n += r.type == 28 && Word(r.body, 4) == 5000 && Word(r.body, 4 + 8) == 301 &&
                 r.body.compare(2 * device, 12, "040034303033") == 0 &&
                 r.body.compare(2 * record2, 12, "881304003b00") == 0;
        }
        return n;
    };
    for (int i = 0; i < 120 && answers() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(answers(), 1) << cti_->Output() << "----\n" << qvo->Output();
}

}  // namespace call_road_node_test_local
