#include "intake/input/qtf_message_intake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/test_peripheral_test_support.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/lnq/lnq_test_support.h"
#include "intake/central/cnfg_relay_intake.h"
#include "intake/services/operations_intake.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_test_support.h"
#include "platform/byte_order.h"

namespace qtf_message_intake_test_local {

constexpr int32_t kPeripheralID = 5001;
constexpr uint8_t kOwnQtfHandle = 11;
constexpr uint8_t kFlagSideA = 0x2;

// The peripheral's QTF state machine: keeps the state, applies transitions and records them.
struct StateMachine : QtfLinkStates {
    int32_t state = QTF_NULL;
    int32_t idleTransactionID = 0;
    int notifications = 0;
    std::vector<int32_t> transitions;
    int32_t GetState(PeripheralBase&) override { return state; }
    void SetState(PeripheralBase&, int32_t next) override {
        transitions.push_back(next);
        state = next;
    }
    int32_t GetIdleTransactionID(PeripheralBase&) override { return idleTransactionID; }
    void SetLastQTFNotification(PeripheralBase&) override { ++notifications; }
};

struct Operations : OperationsIntake {
    bool capturing = false;
    std::vector<std::string> captured;  // "type:essential"
    bool Capturing() override { return capturing; }
    void CaptureMessage(const XrbHeader& header, const uint8_t*, bool essential) override {
        captured.push_back(std::to_string(header.messageType) + ":" + (essential ? "1" : "0"));
    }
};

// What the intake's CNFG relay sends to the central controller: the CNFG type and the body.
struct ToCentral {
    int32_t type;
    std::vector<uint8_t> body;
    bool operator==(const ToCentral&) const = default;
};

class Body {
  public:
    Body& I32(int32_t v) {
        uint8_t b[4];
        platform::StoreU32(b, static_cast<uint32_t>(v));
        bytes.insert(bytes.end(), b, b + 4);
        return *this;
    }
    Body& I16(int32_t v) {
        uint8_t b[2];
        platform::StoreU16(b, static_cast<uint16_t>(v));
        bytes.insert(bytes.end(), b, b + 2);
        return *this;
    }
    Body& Fill(size_t n) {
        bytes.insert(bytes.end(), n, 0);
        return *this;
    }
    std::vector<uint8_t> bytes;
};

class QtfMessageIntakeTest : public lnq_test::LnqTest {
  protected:
    void SetUp() override {
        LnqTest::SetUp();
        SetQtfLinkStates(&states);
        SetOperationsIntake(&operations);
        savedSink = QtfTraceSink();
        QtfTraceSink() = [this](uint32_t, const std::string& text) { traces.push_back(text); };
        auto block = std::make_unique<QTFCtrlBlock>(1, kOwnQtfHandle, "qtf1");
        block->SetPeripheralIDValue(kPeripheralID);
        blocks.Add(std::move(block));
        blocks.Allocate(kPeripheralID);
        peripheral.SetQTFCtrlBlock(blocks.At(0));
        blocks.At(0)->SetPeripheral(&peripheral);
        blocks.At(0)->SetActiveSide(kQtfSideA);
        intake.SetEventHook([this](uint32_t id, const std::string& inserts) {
            events.push_back(std::to_string(id) + ":" + inserts);
        });
    }
    void TearDown() override {
        SetQtfLinkStates(nullptr);
        SetOperationsIntake(nullptr);
        QtfTraceSink() = savedSink;
        LnqSetTraceMask(0);
        LnqTest::TearDown();
    }
    static XrbHeader Header(uint8_t type, size_t length, uint8_t flags = kFlagSideA,
                            uint8_t source = kOwnQtfHandle) {
        XrbHeader header;
        header.messageClass = 10;
        header.messageType = type;
        header.bodyLength = static_cast<uint16_t>(length);
        header.flags = flags;
        header.source = source;
        return header;
    }
    void Send(uint8_t type, const Body& body, uint8_t flags = kFlagSideA, uint8_t source = kOwnQtfHandle) {
        intake.ProcessQTFMsgs(Header(type, body.bytes.size(), flags, source), body.bytes.data());
    }
    bool Traced(const std::string& text) const {
        for (const auto& trace : traces)
            if (trace.find(text) != std::string::npos) return true;
        return false;
    }
    // The CSTA events that reached the CSTA event dispatcher: it traces each event of these tests, whose
    // class or type it has no handler for ("... Invalid ... specified N.").
    int CstaEventsDispatched() const { return TraceCount(" specified "); }

    StateMachine states;
    Operations operations;
    QtfTraceSinkFn savedSink;
    QTFCtrlBlocks blocks;
    TestPeripheral peripheral{kPeripheralID, "P", 10};
    std::vector<ToCentral> toCentral;
    std::vector<std::string> traces;
    CnfgRelayIntake relay{
        [this](int32_t id) -> PeripheralBase* { return id == kPeripheralID ? &peripheral : nullptr; },
        CnfgRelayIntake::Outputs{[this](int32_t type, const uint8_t* b, size_t n) {
                                     toCentral.push_back({type, std::vector<uint8_t>(b, b + n)});
                                 },
                                 {},
                                 [this](const char* line) { traces.emplace_back(line); }},
        [] { return cnfg::CnfgRelaySettings{}; }};
    QtfMessageIntake intake{
        blocks, [this](int32_t id) { return id == kPeripheralID ? &peripheral : nullptr; }, relay};
    std::vector<std::string> events;
};

// Admission by link state, message type and sending side (side A is the active side).
TEST_F(QtfMessageIntakeTest, AdmissionTable) {
    const std::set<int> activeYes = {1,  2,  3,  4,  5,  6,  7,  11, 12, 13, 15, 16,
                                     17, 19, 20, 21, 23, 24, 25, 28, 31, 32, 33};
    const std::set<int> otherwiseYes = {5, 11, 12, 13, 15, 16, 17, 20, 22, 23, 32};
    for (bool tvl : {true, false}) {
        intake.SetTVLFlavour(tvl);
        for (int32_t state : {QTF_NULL, QTF_IDLE, QTF_CONFIGURED, QTF_ACTIVE}) {
            for (int type = 0; type <= 40; ++type) {
                for (uint8_t flags : {kFlagSideA, uint8_t{0}}) {
                    states.state = state;
                    states.transitions.clear();
                    events.clear();
                    const bool admitted =
                        intake.AcceptQTFMessage(peripheral, Header(static_cast<uint8_t>(type), 4, flags));
                    bool expected =
                        state == QTF_ACTIVE ? activeYes.count(type) != 0 : otherwiseYes.count(type) != 0;
                    if (state == QTF_ACTIVE && type == 32 && !tvl) expected = false;
                    const std::string where = "tvl " + std::to_string(tvl) + " state " +
                                              std::to_string(state) + " type " + std::to_string(type) +
                                              " flags " + std::to_string(flags);
                    EXPECT_EQ(admitted, expected) << where;
                    // Refused while active: event, no change. Refused otherwise: the active side restarts.
                    EXPECT_EQ(events.size(), !admitted && state == QTF_ACTIVE ? 1u : 0u) << where;
                    const bool restarts = !admitted && state != QTF_ACTIVE && flags == kFlagSideA;
                    EXPECT_EQ(states.transitions,
                              restarts ? std::vector<int32_t>{QTF_NULL} : std::vector<int32_t>{})
                        << where;
                }
            }
        }
    }
    // The event carries the class and the type's name.
    states.state = QTF_ACTIVE;
    events.clear();
    intake.AcceptQTFMessage(peripheral, Header(22, 4));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], std::to_string(kEventQtfRequestRefused) + ":10,QTF_REPORTING_CONFIG_IND");
}

TEST_F(QtfMessageIntakeTest, CSTAEventWhileConfiguredRestartsOnlyFromTheActiveSide) {
    states.state = QTF_CONFIGURED;
    Send(7, Body().I32(kPeripheralID).Fill(18), kFlagSideA);
    EXPECT_EQ(states.transitions, std::vector<int32_t>{QTF_NULL});
    EXPECT_TRUE(Traced("CSTA_EVENT request made from INACTIVE Peripheral 5001 on Side SideA."));
    states.state = QTF_CONFIGURED;
    states.transitions.clear();
    traces.clear();
    Send(7, Body().I32(kPeripheralID).Fill(18), 0);
    EXPECT_TRUE(states.transitions.empty());
    EXPECT_TRUE(Traced("Peripheral's ActiveSide = SideA"));
    EXPECT_EQ(CstaEventsDispatched(), 0);
}

TEST_F(QtfMessageIntakeTest, OkAcknowledgementTransitions) {
    struct Case {
        int32_t state;
        int32_t side;  // field: nonzero side A
        int32_t type;
        int32_t transactionID;
        std::vector<int32_t> transitions;
    };
    states.idleTransactionID = 40;
    const Case cases[] = {
        {QTF_IDLE, 1, 8, 0, {QTF_CONFIGURED}},
        {QTF_NULL, 1, 8, 0, {QTF_NULL}},
        {QTF_CONFIGURED, 1, 9, 0, {QTF_ACTIVE}},
        {QTF_IDLE, 1, 9, 0, {QTF_NULL}},
        {QTF_NULL, 1, 10, 40, {QTF_IDLE}},
        {QTF_NULL, 1, 10, 39, {}},          // stale idle id: dropped
        {QTF_IDLE, 1, 10, 40, {QTF_NULL}},  // not QTF_IDLE again
        {QTF_ACTIVE, 1, 10, 40, {QTF_NULL}},
        {QTF_IDLE, 0, 8, 0, {}},  // the inactive side is ignored
        {QTF_NULL, 0, 10, 40, {}},
        {QTF_IDLE, 1, 13, 0, {}},  // invalid acknowledged type
    };
    for (const Case& c : cases) {
        states.state = c.state;
        states.transitions.clear();
        Send(11, Body().I32(kPeripheralID).I32(c.side).I32(c.type).I32(c.transactionID));
        EXPECT_EQ(states.transitions, c.transitions)
            << "state " << c.state << " side " << c.side << " type " << c.type << " id " << c.transactionID;
    }
    LnqSetTraceMask(0x80);
    states.state = QTF_NULL;
    Send(11, Body().I32(kPeripheralID).I32(1).I32(10).I32(7));
    EXPECT_TRUE(
        Traced("ProcessQTFOkAck - Received stale IDLE Transaction ID 7 for Peripheral 5001, expecting 40 "
               "from side 1"));
    EXPECT_TRUE(Traced("ProcessQTFOkAck - Invalid ActType 13 specified from peripheral 5001 side 1 qtf"));

    // Maintenance mode: from either side, before the side check.
    Send(11, Body().I32(kPeripheralID).I32(0).I32(34).I32(0));
    EXPECT_TRUE(Traced("Peripheral 5001 side B acknowledged maintenance mode request, proceeding"));
    // Too short: dropped.
    states.transitions.clear();
    Send(11, Body().I32(kPeripheralID).I32(1).I32(8));
    EXPECT_TRUE(states.transitions.empty());
}

TEST_F(QtfMessageIntakeTest, ErrorAcknowledgements) {
    states.state = QTF_CONFIGURED;
    Send(12, Body().I32(kPeripheralID).I32(1).I32(9));
    EXPECT_EQ(states.transitions, std::vector<int32_t>{QTF_NULL});
    EXPECT_EQ(events, std::vector<std::string>{std::to_string(kEventQtfErrorAck) + ":5001,9,2"});
    states.transitions.clear();
    Send(12, Body().I32(kPeripheralID).I32(0).I32(9));
    EXPECT_TRUE(states.transitions.empty());
    Send(12, Body().I32(kPeripheralID).I32(1).I32(34));
    EXPECT_TRUE(Traced("Peripheral 5001 side A rejected maintenance mode request, aborting"));
}

TEST_F(QtfMessageIntakeTest, PlaybackSynthesisesTheMissingAcknowledgements) {
    struct Case {
        int32_t state;
        int32_t side;
        int32_t type;
        std::vector<int32_t> transitions;
        int32_t transactionID = 20;
    };
    // The idle transaction ID is T (20 unless given); synthesised steps carry T, T+1, T+2, which wrap past
    // the largest ID as the 32-bit IDs do.
    const Case cases[] = {
        {QTF_NULL, 1, 9, {QTF_IDLE, QTF_CONFIGURED, QTF_ACTIVE}},
        {QTF_NULL, 1, 34, {QTF_IDLE, QTF_CONFIGURED, QTF_ACTIVE}},
        {QTF_NULL, 1, 10, {QTF_IDLE}},
        {QTF_NULL, 0, 10, {QTF_NULL}},  // other side: restarted, its idle ack ignored
        {QTF_IDLE, 1, 8, {QTF_CONFIGURED}},
        {QTF_IDLE, 1, 10, {QTF_NULL}},
        {QTF_IDLE, 1, 9, {QTF_CONFIGURED, QTF_ACTIVE}},
        {QTF_CONFIGURED, 1, 10, {QTF_NULL}},
        {QTF_CONFIGURED, 1, 8, {QTF_ACTIVE}},
        {QTF_ACTIVE, 1, 10, {QTF_NULL}},
        {QTF_ACTIVE, 1, 9, {}},
        {QTF_NULL, 1, 9, {QTF_IDLE, QTF_CONFIGURED, QTF_ACTIVE}, INT32_MAX},
        {QTF_IDLE, 1, 9, {QTF_CONFIGURED, QTF_ACTIVE}, INT32_MAX},
    };
    intake.SetPlaybackMode(true);
    for (const Case& c : cases) {
        states.idleTransactionID = c.transactionID;
        states.state = c.state;
        states.transitions.clear();
        Send(11, Body().I32(kPeripheralID).I32(c.side).I32(c.type).I32(c.transactionID),
             c.side ? kFlagSideA : 0);
        EXPECT_EQ(states.transitions, c.transitions)
            << "state " << c.state << " side " << c.side << " type " << c.type << " id " << c.transactionID;
    }
    EXPECT_TRUE(Traced("PlaybackProcessQTFOkAck - Peripheral 5001, AckType = QTF_SET_ACTIVE_REQ "));
    EXPECT_TRUE(Traced("PlaybackProcessQTFOkAck - Peripheral 5001, Current State = QTF_CONFIGURED "));
    EXPECT_TRUE(Traced("PlaybackProcessQTFOkAck - Peripheral=5001 AckSide=SideB Active=1"));
    EXPECT_TRUE(Traced("PlaybackProcessQTFOkAck - Peripheral 5001, AckType = INVALID "));
}

TEST_F(QtfMessageIntakeTest, OnlyTheBlocksOwnHandleSpeaksForThePeripheral) {
    states.state = QTF_ACTIVE;
    Send(13, Body().I32(kPeripheralID), kFlagSideA, 99);
    EXPECT_EQ(states.notifications, 0);
    EXPECT_TRUE(
        Traced("ProcessQTFMsgs: QTF_ACTIVE_HEART_BEAT_EVENT for Peripheral 5001 from XRB handle 99, not its "
               "QTF (handle 11): dropped"));
    Send(13, Body().I32(kPeripheralID));
    EXPECT_EQ(states.notifications, 1);  // a heartbeat only refreshes the time
    EXPECT_TRUE(states.transitions.empty());
    intake.SetPlaybackMode(true);
    Send(13, Body().I32(kPeripheralID), kFlagSideA, 99);
    EXPECT_EQ(states.notifications, 2);

    // A peripheral that is not configured: no time, no trace without mask bit 0x80.
    traces.clear();
    Send(13, Body().I32(77));
    EXPECT_EQ(states.notifications, 2);
    EXPECT_TRUE(traces.empty());
    LnqSetTraceMask(0x80);
    Send(13, Body().I32(77), 0);
    EXPECT_TRUE(
        Traced("ProcessQTFMsgs: QTF_ACTIVE_HEART_BEAT_EVENT request made from non-configured Peripheral 77 "
               "on SideB."));
    // No peripheral ID at all.
    intake.ProcessQTFMsgs(Header(13, 2), Body().I16(1).bytes.data());
    EXPECT_EQ(states.notifications, 2);
}

// With the QTF messages traced, each message of a configured peripheral has its BEGIN and END lines (type,
// peripheral, sending side, whether the peripheral is QTF_ACTIVE before and after) and the watchdog watches
// it in between; a refused message is closed too, and a peripheral that is not configured gets neither.
TEST_F(QtfMessageIntakeTest, TracedMessagesNameThePeripheralTheSideAndItsLinkState) {
    GlobalInformation* info = GetGlobalInformation();
    info->m_WatchdogTimeout = 1000;
    const uint32_t watchedBefore = info->m_TraceCount;
    intake.SetTraceMessages(true);
    states.state = QTF_CONFIGURED;
    states.idleTransactionID = 4;
    Send(11, Body().I32(kPeripheralID).I32(1).I32(9).I32(4));  // set-active acknowledged by side A
    Send(22, Body().I32(kPeripheralID), 0);                    // refused while active
    Send(13, Body().I32(77));                                  // not configured
    intake.SetPlaybackMode(true);
    XrbHeader header = Header(13, 4, 0);
    header.vtime = 0x00ABCDEF;
    intake.ProcessQTFMsgs(header, Body().I32(kPeripheralID).bytes.data());
    std::vector<std::string> lines;
    for (const auto& trace : traces)
        if (trace.find(" - BEGIN ") != std::string::npos || trace.find(" - END ") != std::string::npos)
            lines.push_back(trace);
    const std::vector<std::string> expected = {
        "ProcessQTFMsgs - BEGIN Msg=QTF_OK_ACK Peripheral=5001 Side=SideA Active=0",
        "ProcessQTFMsgs - END Msg=QTF_OK_ACK Peripheral=5001 Side=SideA Active=1",
        "ProcessQTFMsgs - BEGIN Msg=QTF_REPORTING_CONFIG_IND Peripheral=5001 Side=SideB Active=1",
        "ProcessQTFMsgs - END Msg=QTF_REPORTING_CONFIG_IND Peripheral=5001 Side=SideB Active=1",
        "ProcessQTFMsgs - BEGIN Msg=QTF_ACTIVE_HEART_BEAT_EVENT Peripheral=5001 Side=SideB Active=1,"
        "vtime=00abcdef",
        "ProcessQTFMsgs - END Msg=QTF_ACTIVE_HEART_BEAT_EVENT Peripheral=5001 Side=SideB Active=1",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(info->m_TraceCount - watchedBefore, 3u);  // each traced message watched, and each closed
    EXPECT_EQ(info->m_TraceStart, 0u);
    info->m_WatchdogTimeout = 0;
    info->ResetWatchdogRecord();
    // Without the flag no line is written.
    intake.SetTraceMessages(false);
    traces.clear();
    Send(13, Body().I32(kPeripheralID));
    EXPECT_FALSE(Traced(" - BEGIN "));
    EXPECT_FALSE(Traced(" - END "));
}

// Capture takes the messages of configured peripherals from their own QTF only, refused ones included, and
// keeps the acknowledgements, peripheral status and reporting configuration in every capture mode.
TEST_F(QtfMessageIntakeTest, CaptureSkipsUnconfiguredPeripheralsAndMarksTheEssentialTypes) {
    operations.capturing = true;
    intake.SetCaptureMessages(true);
    for (uint8_t type : {1, 5, 7, 11, 12, 13, 22, 34}) Send(type, Body().I32(kPeripheralID).I32(0).I32(0));
    EXPECT_EQ(operations.captured,
              (std::vector<std::string>{"1:0", "5:1", "7:0", "11:1", "12:1", "13:0", "22:1", "34:0"}));
    operations.captured.clear();
    Send(5, Body().I32(77));                                          // not configured
    Send(5, Body().I32(kPeripheralID), kFlagSideA, 99);               // not its QTF
    intake.ProcessQTFMsgs(Header(5, 2), Body().I16(1).bytes.data());  // no peripheral ID
    intake.SetCaptureMessages(false);
    Send(5, Body().I32(kPeripheralID));  // "CaptureMessages" off
    intake.SetCaptureMessages(true);
    operations.capturing = false;
    Send(5, Body().I32(kPeripheralID));  // capture not running
    EXPECT_TRUE(operations.captured.empty());
}

TEST_F(QtfMessageIntakeTest, CSTAFramesAreBoundedBeforeTheyAreCopied) {
    states.state = QTF_ACTIVE;
    auto frame = [](int32_t l, int32_t a1, int32_t a2, size_t present) {
        Body body;
        body.I32(kPeripheralID)
            .I32(l)
            .I32(a1)
            .I32(a2)
            .I16(kPeripheralID & 0xFFFF)
            .I16(6)
            .I16(57)
            .Fill(present);
        return body;
    };
    Send(7, frame(140, 4, 8, 152));
    EXPECT_EQ(CstaEventsDispatched(), 1);
    EXPECT_EQ(TraceCount("CSTAEventReport: Invalid CSTAEventReport eventType specified 57."), 1);
    const struct {
        int32_t l, a1, a2;
        size_t present;
    } refused[] = {
        {1305, 0, 0, 1305}, {140, 991, 0, 1131}, {140, 0, 2873, 3013},
        {140, 4, 8, 151},   {-1, 0, 0, 0},       {0, -4, 0, 0},
    };
    for (const auto& r : refused) Send(7, frame(r.l, r.a1, r.a2, r.present));
    EXPECT_EQ(CstaEventsDispatched(), 1);
    EXPECT_TRUE(Traced("ProcessQTFCSTAEvent: CSTA frame refused"));
    Send(7, Body().I32(kPeripheralID).I32(0));  // shorter than the record header
    EXPECT_EQ(CstaEventsDispatched(), 1);
    // The largest frame fits.
    Send(7, frame(1304, 990, 2872, 1304 + 990 + 2872));
    EXPECT_EQ(CstaEventsDispatched(), 2);
}

// A short record after a long one: the image holds nothing of the earlier event behind the record's bytes.
TEST_F(QtfMessageIntakeTest, AShortCSTARecordLeavesNothingOfTheEventBefore) {
    states.state = QTF_ACTIVE;
    auto frame = [](int32_t l) {
        Body body;
        body.I32(kPeripheralID).I32(l).I32(0).I32(0).I16(kPeripheralID & 0xFFFF).I16(6).I16(57);
        for (int32_t i = 0; i < l; ++i) body.bytes.push_back(0xAB);
        return body;
    };
    Send(7, frame(1304));
    const CSTAImage& image = QtfMessageIntake::Image();
    EXPECT_EQ(image.bytes[kCSTAImageArea1 - 1], 0xAB);
    Send(7, frame(12));
    ASSERT_EQ(CstaEventsDispatched(), 2);
    EXPECT_EQ(image.bytes[kCSTAImageInvokeID + 11], 0xAB);
    for (size_t at = kCSTAImageInvokeID + 12; at < kCSTAImageArea1; ++at) ASSERT_EQ(image.bytes[at], 0) << at;
}

TEST_F(QtfMessageIntakeTest, RecordCountsAreBoundedAndTypesRegistered) {
    std::vector<int32_t> counts;
    ASSERT_TRUE(
        intake.RegisterType(2, {8, [&](PeripheralBase&, const uint8_t*, size_t length, int32_t count) {
                                    counts.push_back(count);
                                    counts.push_back(static_cast<int32_t>(length));
                                }}));
    EXPECT_FALSE(intake.RegisterType(2, {}));
    EXPECT_FALSE(intake.RegisterType(11, {}));
    states.state = QTF_ACTIVE;
    Send(2, Body().I32(kPeripheralID).I32(2).Fill(16));
    Send(2, Body().I32(kPeripheralID).I32(3).Fill(16));           // 24 > 16: dropped
    Send(2, Body().I32(kPeripheralID).I32(-1).Fill(16));          // negative: dropped
    Send(2, Body().I32(kPeripheralID).I32(0x20000000).Fill(16));  // overflowing product: dropped
    EXPECT_EQ(counts, (std::vector<int32_t>{2, 16}));
    EXPECT_TRUE(
        Traced("ProcessQTFMsgs: UPDATE_SERVICE_TABLE from Peripheral 5001 claims 3 records of 8 bytes in 16 "
               "bytes: dropped"));
    // An admitted type that nothing handles raises the event of a refused type, with class and type name.
    events.clear();
    Send(1, Body().I32(kPeripheralID).I32(0));
    EXPECT_EQ(events, (std::vector<std::string>{std::to_string(kEventQtfRequestRefused) +
                                                ":10,UPDATE_AGENT_GROUP_TABLE"}));
}

// qvo-tdm admits the terminal records (type 32) from a QTF that is not active but has no handler for them:
// the dispatch refuses them with the event of a refused type, and the link state does not change.
TEST_F(QtfMessageIntakeTest, TerminalRecordsInTheTDMFlavourAreRefusedWithTheEvent) {
    intake.SetTVLFlavour(false);
    states.state = QTF_IDLE;
    Send(32, Body().I32(kPeripheralID).Fill(8), kFlagSideA);
    EXPECT_EQ(events, (std::vector<std::string>{std::to_string(kEventQtfRequestRefused) +
                                                ":10,UPDATE_TERMINAL_EXTENSION_ADDRESS"}));
    EXPECT_TRUE(states.transitions.empty());
}

// A configuration message reaches the central controller through the CNFG relay as its CNFG type and body.
TEST_F(QtfMessageIntakeTest, ConfigurationMessagesAreRelayedByCNFGType) {
    states.state = QTF_ACTIVE;
    // UPDATE_CONFIG_ABORT of this peripheral (PhysCtrlId 7; no error text: length 0, NUL, padding).
    Body abort;
    abort.I16(7).I16(kPeripheralID & 0xFFFF).Fill(12);
    abort.bytes[8] = 0x21;
    Body message;
    message.I32(kPeripheralID).I32(34);
    message.bytes.insert(message.bytes.end(), abort.bytes.begin(), abort.bytes.end());
    Send(33, message);
    EXPECT_EQ(toCentral, (std::vector<ToCentral>{{34, abort.bytes}}));
    Send(33, Body().I32(kPeripheralID).I32(35).Fill(16));
    EXPECT_EQ(toCentral.size(), 1u);
    EXPECT_TRUE(Traced("ProcessQTFAutoConfigMessage: Invalid message type = 35"));
    Send(33, Body().I32(kPeripheralID));
    EXPECT_EQ(toCentral.size(), 1u);
}

// The QTFs' client status is registered with XRB only when the process's messages leave through XRB: in
// the test and playback modes no registration is tried, so none is reported failing.
TEST_F(QtfMessageIntakeTest, ClientStatusIsRegisteredOnlyWhenMessagesLeaveThroughXRB) {
    GlobalInformation* info = GetGlobalInformation();
    const int32_t xrbOut = info->IsXRBOut();
    QTFCtrlBlocks own;
    QtfBlocksIntake blocksIntake(own, [](const std::string& name) -> uint8_t {
        return name == "qtf1" || name == "qtf2" ? static_cast<uint8_t>(name.back() - '0' + 20) : kQtfNoHandle;
    });
    info->SetXRBOut(0);
    blocksIntake.RegisterClientStatus();
    EXPECT_EQ(own.Count(), 2u);  // the blocks are built all the same
    EXPECT_FALSE(Traced("RegisterXRBClientStatus"));
    // Through XRB the walk is made; this test process has no XRB client, so its first buffer fails.
    info->SetXRBOut(1);
    blocksIntake.RegisterClientStatus();
    EXPECT_EQ(std::count(traces.begin(), traces.end(),
                         "QTFCtrlBlock::RegisterXRBClientStatus - failed to allocate XRB buffer!"),
              1);
    info->SetXRBOut(xrbOut);
}

// The peripheral's own service events and queries, as the program registers them, on a real peripheral.
class PeripheralServiceEventsIntakeTest : public peripheral_test::PeripheralFixture {
  protected:
    void SetUp() override {
        PeripheralFixture::SetUp();
        auto block = std::make_unique<QTFCtrlBlock>(1, kOwnQtfHandle, "qtf1");
        block->SetPeripheralIDValue(kPeripheralID);
        blocks.Add(std::move(block));
        blocks.Allocate(kPeripheralID);
        peripheral = std::make_unique<Peripheral>(kPeripheralID, "p", 30);
        peripheral->GetTimer(PeripheralTimer::kMediaLoginRequest)->Cancel();
        ASSERT_TRUE(peripheral->SetQTFCtrlBlock(blocks.At(0)));
        blocks.At(0)->SetActiveSide(kQtfSideA);
        peripheral->SetStateValue(QTF_ACTIVE);
        RegisterPeripheralServiceEvents(intake);
    }
    void TearDown() override {
        peripheral.reset();
        PeripheralFixture::TearDown();
    }
    void Send(uint8_t type, const Body& body) {
        XrbHeader header;
        header.messageClass = 10;
        header.messageType = type;
        header.bodyLength = static_cast<uint16_t>(body.bytes.size());
        header.flags = kFlagSideA;
        header.source = kOwnQtfHandle;
        intake.ProcessQTFMsgs(header, body.bytes.data());
    }
    bool Traced(const std::string& text) const {
        for (const auto& trace : traces)
            if (trace.find(text) != std::string::npos) return true;
        return false;
    }

    QTFCtrlBlocks blocks;
    std::unique_ptr<Peripheral> peripheral;
    QtfMessageIntake intake{blocks, [this](int32_t id) -> PeripheralBase* {
                                return id == kPeripheralID ? peripheral.get() : nullptr;
                            }};
};

// The active QTF's query of the active calls is answered (no calls: only the end message with the
// peripheral ID); the type is taken by the registration, so no second handler can claim it.
TEST_F(PeripheralServiceEventsIntakeTest, TheQueryOfActiveCallsIsAnswered) {
    sink.sent.clear();
    Send(Peripheral::kQTFQueryActiveCallsReq, Body().I32(kPeripheralID));
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(sink.sent[0].type, 30);
    EXPECT_EQ(sink.sent[0].body, (std::vector<uint8_t>{0x89, 0x13, 0, 0}));
    EXPECT_TRUE(Traced("QueryActiveCalls - On Peripheral 5001"));
    EXPECT_FALSE(intake.RegisterType(Peripheral::kQTFQueryActiveCallsReq, {}));
    EXPECT_FALSE(intake.RegisterType(Peripheral::kQTFUpdatePeripheralConfigTable, {}));
    EXPECT_FALSE(intake.RegisterType(Peripheral::kQTFReportingConfigInd, {}));
}

// The active QTF's query of the active agents reaches the peripheral's agent tables: with no agent logged
// in only the end message with the peripheral ID goes back; the type is taken by the registration.
TEST_F(PeripheralServiceEventsIntakeTest, TheQueryOfActiveAgentsIsAnswered) {
    sink.sent.clear();
    Send(kQTFQueryActiveAgentsReq, Body().I32(kPeripheralID));
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(sink.sent[0].type, 27);
    EXPECT_EQ(sink.sent[0].body, (std::vector<uint8_t>{0x89, 0x13, 0, 0}));
    EXPECT_FALSE(intake.RegisterType(kQTFQueryActiveAgentsReq, {}));
    // Refused while the QTF is not active: nothing reaches the agent tables.
    sink.sent.clear();
    peripheral->SetStateValue(QTF_IDLE);
    Send(kQTFQueryActiveAgentsReq, Body().I32(kPeripheralID));
    EXPECT_TRUE(sink.sent.empty());
}

}  // namespace qtf_message_intake_test_local
