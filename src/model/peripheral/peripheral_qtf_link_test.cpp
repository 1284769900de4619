#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "controller/peripheral_base/peripheral_config_record.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "messages/central/vxrt/vxrt_msg.h"
#include "messages/central/vxrt/vxrt_wrap.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_config_download.h"
#include "model/peripheral/peripheral_test_support.h"
#include "model/peripheral/peripheral_timer.h"
#include "model/peripheral/qtf_link/qtf_requests.h"

namespace peripheral_qtf_link_test_local {

using namespace peripheral_test;
using qtf_requests::QTF_SET_ACTIVE_REQ;
using qtf_requests::QTF_SET_IDLE_REQ;
constexpr uint8_t QTF_CONFIGURE_REQ = qtf_config::QTF_CONFIGURE_REQ;

// A configured peripheral 5000 of client type 30 linked to QTF 1 (handle 11) with both sides present.
class QtfLinkTest : public PeripheralFixture {
  protected:
    void SetUp() override {
        PeripheralFixture::SetUp();
        block = std::make_unique<QTFCtrlBlock>(1, 11, "qtf1");
        block->SetPeripheralEnabledValue(1);
        block->SetClientType(30);
        block->SetPeripheralIDValue(5000);
        block->SetQTFPresentState(1, 1);
        block->SetQTFPresentState(0, 1);
        peripheral = std::make_unique<Peripheral>(5000, "PR1", 30);
        peripheral->GetTimer(PeripheralTimer::kMediaLoginRequest)->Cancel();
        ASSERT_TRUE(peripheral->SetQTFCtrlBlock(block.get()));
        peripheral->ConfigurationComplete();
        services.log.clear();
        events.clear();
    }
    void TearDown() override {
        peripheral.reset();
        block.reset();
        PeripheralFixture::TearDown();
    }
    // Idle requests sent so far as {side flag, transaction ID}.
    std::vector<std::pair<int32_t, int32_t>> IdleRequests() const {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const SentMessage& m : sink.sent) {
            if (m.type == QTF_SET_IDLE_REQ) out.push_back({m.Word(4), m.Word(8)});
        }
        return out;
    }
    // The entry kinds of the configuration messages sent so far.
    std::vector<int32_t> ConfigKinds() const {
        std::vector<int32_t> out;
        for (const SentMessage& m : sink.sent) {
            if (m.type == QTF_CONFIGURE_REQ) out.push_back(m.Word(8));
        }
        return out;
    }
    // Brings the link up on side A.
    void HandshakeToActive() {
        peripheral->SetState(QTF_NULL);
        peripheral->SetState(QTF_IDLE);
        peripheral->SetState(QTF_CONFIGURED);
        peripheral->SetState(QTF_ACTIVE);
        ASSERT_EQ(peripheral->GetState(), QTF_ACTIVE);
        events.clear();
    }

    std::unique_ptr<QTFCtrlBlock> block;
    std::unique_ptr<Peripheral> peripheral;
};

TEST_F(QtfLinkTest, ValidHandshakeSendsIdleConfigurationAndSetActive) {
    env.settings.Synchronized = true;
    peripheral->SetState(QTF_NULL);
    EXPECT_EQ(block->GetActiveSide(), kQtfSideA);
    EXPECT_EQ(IdleRequests(), (std::vector<std::pair<int32_t, int32_t>>{{1, 1}}));
    EXPECT_EQ(peripheral->GetStartupRetries(), 1);
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(sink.sent[0].body, (std::vector<uint8_t>{0x88, 0x13, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));

    sink.sent.clear();
    peripheral->SetState(QTF_IDLE);
    EXPECT_EQ(peripheral->GetState(), QTF_IDLE);
    // Begin, DeviceConfigData, then every kind (empty ones too), no routing client, the TVL kinds, end.
    EXPECT_EQ(ConfigKinds(),
              (std::vector<int32_t>{1, 2, 13, 16, 17, 5, 3, 14, 15, 21, 6, 9, 4, 8, 11, 22, 23, 24, 25, 0}));
    for (const SentMessage& m : sink.sent) {
        if (m.Word(8) <= 2) continue;
        EXPECT_EQ(m.body.size(), 16u);
        EXPECT_EQ(m.Word(12), 0);
    }

    sink.sent.clear();
    env.settings.QTFHeartBeat = 15;
    peripheral->SetState(QTF_CONFIGURED);
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(sink.sent[0].type, QTF_SET_ACTIVE_REQ);
    EXPECT_EQ(sink.sent[0].body, (std::vector<uint8_t>{0x88, 0x13, 0, 0, 1, 0, 0, 0, 15, 0, 0, 0}));

    peripheral->SetState(QTF_ACTIVE);
    EXPECT_TRUE(peripheral->IsQTFActive());
    EXPECT_EQ(events, (std::vector<uint32_t>{Peripheral::kEventQTFActive}));
    EXPECT_EQ(peripheral->GetStartupRetries(), 0);
    EXPECT_EQ(peripheral->GetRouterPingMessageTime(), env.now + 30 * kSecond);
    EXPECT_EQ(services.log, (std::vector<std::string>{"StartPDRequestTimer(0)", "StartRCRequestTimer"}));
    EXPECT_EQ(env.weights, 4);
}

TEST_F(QtfLinkTest, TheRoutingClientKindsGoOnlyWithARoutingClient) {
    config_rows_kq::PeripheralConfigRecord row;
    row.Operation = 1;
    row.RoutingClientID = 44;
    peripheral->ConfigureRCService(row);
    peripheral->ConfigureQTF();
    EXPECT_EQ(ConfigKinds(), (std::vector<int32_t>{1, 2, 13, 16, 17, 5,  3,  14, 15, 21, 6, 9,
                                                   4, 7, 10, 12, 8,  11, 22, 23, 24, 25, 0}));
    for (const SentMessage& m : sink.sent) {
        if (m.Word(8) != 7) continue;
        // One RoutingClientConfig: routing client 44, the other values 0, an empty configuration string.
        EXPECT_EQ(m.body, (std::vector<uint8_t>{0x88, 0x13, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 1, 0, 0, 0,  //
                                                44,   0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                0,    0,    0, 0, 0, 0, 0, 0}));
    }
    // The TDM flavour sends no agent attribute, target rule or range kinds.
    sink.sent.clear();
    env.settings.TVLFlavour = false;
    peripheral->ConfigureQTF();
    EXPECT_EQ(ConfigKinds(),
              (std::vector<int32_t>{1, 2, 13, 16, 17, 5, 3, 14, 15, 21, 6, 9, 4, 7, 10, 12, 8, 11, 22, 0}));
}

struct ManyTrunks {
    static constexpr size_t kFixedSize = 12;
    size_t Size() const { return kFixedSize; }
    void Write(qtf_config::EntryWriter& writer) const {
        writer.PutI32(0, id);
        writer.PutI32(4, id);
        writer.PutI32(8, -1);
    }
    int32_t id;
};

struct TooLong {
    static constexpr size_t kFixedSize = 4;
    size_t Size() const { return kFixedSize; }  // reserves no room for its string
    void Write(qtf_config::EntryWriter& writer) const { writer.PutVString("x"); }
};

TEST_F(QtfLinkTest, AKindContinuesInNewMessagesAndAFailedEntryEndsTheDownload) {
    RegisterConfigKindSource(qtf_config::kEntryTrunk, [](Peripheral&, ConfigKindWriter& writer) {
        for (int32_t i = 0; i < 400; ++i) {
            if (!writer.Append(ManyTrunks{i})) return false;
        }
        return true;
    });
    peripheral->ConfigureQTF();
    std::vector<int32_t> counts;
    for (const SentMessage& m : sink.sent) {
        if (m.Word(8) == qtf_config::kEntryTrunk) counts.push_back(m.Word(12));
    }
    EXPECT_EQ(counts, (std::vector<int32_t>{333, 67}));  // (4012 - 16) / 12 entries fit in one body

    RegisterConfigKindSource(qtf_config::kEntryTrunk,
                             [](Peripheral&, ConfigKindWriter& writer) { return writer.Append(TooLong{}); });
    sink.sent.clear();
    peripheral->ConfigureQTF();
    // Nothing of the failed kind, no later kind and no end message.
    EXPECT_EQ(ConfigKinds(), (std::vector<int32_t>{1, 2, 13, 16, 17, 5, 3, 14, 15, 21, 6, 9}));
    RegisterConfigKindSource(qtf_config::kEntryTrunk, nullptr);
}

TEST_F(QtfLinkTest, OutOfOrderTransitions) {
    struct Case {
        int32_t from;
        int32_t to;
        int32_t after;
        const char* reaction;  // "idle": counted idle request; "config": the configuration again; "": nothing
    };
    const Case cases[] = {
        {QTF_NULL, QTF_CONFIGURED, QTF_CONFIGURED, "idle"},
        {QTF_NULL, QTF_ACTIVE, QTF_ACTIVE, "config"},
        {QTF_IDLE, QTF_ACTIVE, QTF_ACTIVE, "config"},
        {QTF_IDLE, QTF_IDLE, QTF_NULL, ""},
        {QTF_CONFIGURED, QTF_IDLE, QTF_NULL, ""},
        {QTF_ACTIVE, QTF_IDLE, QTF_NULL, ""},
        {QTF_ACTIVE, QTF_CONFIGURED, QTF_CONFIGURED, "idle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(Peripheral::StateName(c.from)) + " -> " + Peripheral::StateName(c.to));
        block->SetActiveSide(kQtfSideA);
        peripheral->SetStateValue(c.from);
        sink.sent.clear();
        traces.clear();
        const int32_t transaction = peripheral->GetIdleTransactionID();
        peripheral->SetState(c.to);
        EXPECT_EQ(peripheral->GetState(), c.after);
        ASSERT_EQ(traces.size(), 1u);
        EXPECT_EQ(traces[0], "Peripheral::SetState - Invalid state transition on PID:5000!");
        const std::string reaction = c.reaction;
        if (reaction == "idle") {
            EXPECT_EQ(IdleRequests(), (std::vector<std::pair<int32_t, int32_t>>{{1, transaction + 1}}));
        } else if (reaction == "config") {
            EXPECT_EQ(ConfigKinds().front(), 1);
            EXPECT_EQ(ConfigKinds().back(), 0);
        } else {
            EXPECT_TRUE(sink.sent.empty());
        }
    }
    // An unknown state is reported and not stored.
    peripheral->SetStateValue(QTF_IDLE);
    peripheral->SetState(7);
    EXPECT_EQ(peripheral->GetState(), QTF_IDLE);
    EXPECT_EQ(events.back(), Peripheral::kEventInvalidState);
    EXPECT_STREQ(Peripheral::StateName(7), "Unknown QTFState");
}

TEST_F(QtfLinkTest, DuplexRestartsAlternateSidesUntilTheRetryLimit) {
    env.settings.Synchronized = true;
    env.settings.QTFIdleRetryCount = 2;
    peripheral->SetState(QTF_NULL);  // A, counted
    peripheral->SetState(QTF_NULL);  // uncounted to A, counted to B
    EXPECT_EQ(IdleRequests(), (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {1, -1}, {0, 2}}));
    sink.sent.clear();
    peripheral->SetState(QTF_NULL);  // the third: the limit
    EXPECT_EQ(events, (std::vector<uint32_t>{Peripheral::kEventIdleRetryLimit}));
    EXPECT_EQ(block->GetActiveSide(), kQtfSideNone);
    // Uncounted to the previous side B, then once more to B, uncounted (B is not the newly chosen A).
    EXPECT_EQ(IdleRequests(), (std::vector<std::pair<int32_t, int32_t>>{{0, -1}, {0, -1}}));
    EXPECT_EQ(peripheral->GetStartupRetries(), 0);
    EXPECT_EQ(peripheral->GetQTFIdleDelayRestartTime(), env.now + 10 * kSecond);
    // Supervision leaves the peripheral alone during the pause, then restarts.
    sink.sent.clear();
    env.now += 5 * kSecond;
    peripheral->Supervise();
    EXPECT_TRUE(sink.sent.empty());
    env.now += 6 * kSecond;
    peripheral->Supervise();
    EXPECT_EQ(IdleRequests(), (std::vector<std::pair<int32_t, int32_t>>{{1, 3}}));
}

TEST_F(QtfLinkTest, SimplexUsesOnlyTheOwnSide) {
    env.settings.OwnSideA = false;
    block->SetQTFPresentState(0, 0);  // QTF side B gone; only side A present
    sink.sent.clear();
    peripheral->SetState(QTF_NULL);
    EXPECT_EQ(block->GetActiveSide(), kQtfSideNone);
    EXPECT_TRUE(sink.sent.empty());
}

TEST_F(QtfLinkTest, QtfSilenceRunsTheCascadeAndRestarts) {
    HandshakeToActive();
    services.log.clear();
    sink.sent.clear();
    // Router ping every 30 s while the QTF keeps talking.
    for (int i = 1; i <= 61; ++i) {
        env.now += kSecond;
        peripheral->SetLastQTFNotification(env.now);
        peripheral->Supervise();
    }
    int pings = 0;
    for (const std::string& call : services.log) pings += call == "SendPeripheralStatusReport";
    EXPECT_EQ(pings, 2);
    services.log.clear();
    env.now += 21 * kSecond;  // silent for more than QTFActiveTimeout
    peripheral->Supervise();
    EXPECT_EQ(peripheral->GetState(), QTF_NULL);
    EXPECT_EQ(events.back(), Peripheral::kEventActiveTimeout);
    const std::vector<std::string> cascade = {"HandleErrorsDuringMM:Active QTF on side A is out of service",
                                              "SetPeripheralMode(0)",
                                              "SendPeripheralRTDeltas",
                                              "FailPendingRequests",
                                              "LogoutAllAgents(50002)",
                                              "RemoveAllRoutedCalls",
                                              "SetTrunkStatesUnknown",
                                              "SyncAgentStateTable",
                                              "DeactivateRCService",
                                              "DeactivatePDService"};
    EXPECT_EQ(services.log, cascade);
    EXPECT_NE(peripheral->GetTimer(PeripheralTimer::kInactive), nullptr);
    EXPECT_EQ(peripheral->GetActivePeripheralTimeHalf(), 82);
    // Restart on the same side (simplex side A) with a counted request.
    EXPECT_EQ(IdleRequests(), (std::vector<std::pair<int32_t, int32_t>>{{1, 2}}));
    // A second drop to QTF_NULL adds no active time.
    peripheral->SetState(QTF_NULL);
    EXPECT_EQ(peripheral->GetActivePeripheralTimeHalf(), 82);
}

TEST_F(QtfLinkTest, DisablingAnActivePeripheralRunsTheCascadeFirst) {
    HandshakeToActive();
    services.log.clear();
    env.settings.DisableForcedLogoutReasonCodeOnQTFOutofService = 1;
    block->SetPeripheralEnabledValue(0);
    peripheral->DisablePeripheral();
    EXPECT_EQ(peripheral->GetState(), QTF_NULL);
    ASSERT_FALSE(services.log.empty());
    EXPECT_EQ(services.log.front(), "HandleErrorsDuringMM:Active QTF on side A is out of service");
    EXPECT_NE(std::find(services.log.begin(), services.log.end(), "LogoutAllAgents(-1)"), services.log.end());
    EXPECT_EQ(services.log.back(), "InactiveTimeout");
    EXPECT_EQ(events.front(), Peripheral::kEventDisabled);
    EXPECT_EQ(events.back(), Peripheral::kEventInactiveTimeout);
    // The inactive time-out work deletes the inactive timer that the cascade started.
    EXPECT_EQ(peripheral->GetTimer(PeripheralTimer::kInactive), nullptr);
    // Disabling a QTF_NULL peripheral raises only the inactive time-out's event but still runs its work.
    services.log.clear();
    events.clear();
    peripheral->DisablePeripheral();
    EXPECT_EQ(events, (std::vector<uint32_t>{Peripheral::kEventInactiveTimeout}));
    EXPECT_EQ(services.log, (std::vector<std::string>{"InactiveTimeout"}));
}

// The inactive timer that the out-of-service cascade started expires after 300 s: the inactive time-out
// runs once, raises its event and deletes the timer from within its own expiry.
TEST_F(QtfLinkTest, TheInactiveTimerRunsTheInactiveTimeOutOnceAndGoes) {
    HandshakeToActive();
    peripheral->ActiveQTFOutOfService();
    ASSERT_NE(peripheral->GetTimer(PeripheralTimer::kInactive), nullptr);
    services.log.clear();
    events.clear();
    auto timeouts = [this] {
        return std::count(services.log.begin(), services.log.end(), "InactiveTimeout");
    };
    Tick(env.now + 299 * kSecond);
    EXPECT_EQ(timeouts(), 0);
    Tick(env.now + kSecond);
    EXPECT_EQ(timeouts(), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), Peripheral::kEventInactiveTimeout), 1);
    EXPECT_EQ(peripheral->GetTimer(PeripheralTimer::kInactive), nullptr);
    Tick(env.now + 600 * kSecond);
    EXPECT_EQ(timeouts(), 1);
}

TEST_F(QtfLinkTest, UnlinkingTheBlockOfAnActivePeripheralTakesItOutOfService) {
    HandshakeToActive();
    services.log.clear();
    EXPECT_FALSE(peripheral->SetQTFCtrlBlock(nullptr));
    EXPECT_EQ(peripheral->GetQTFCtrlBlock(), nullptr);
    EXPECT_EQ(peripheral->GetState(), QTF_NULL);
    EXPECT_EQ(events.front(), Peripheral::kEventBlockUnlinked);
    EXPECT_NE(std::find(services.log.begin(), services.log.end(), "RemoveAllRoutedCalls"),
              services.log.end());
    // Without a block a transition only raises its event, once while the peripheral has none (the
    // supervision asks every second).
    events.clear();
    peripheral->SetState(QTF_IDLE);
    peripheral->SetState(QTF_NULL);
    peripheral->SetState(QTF_NULL);
    EXPECT_EQ(events, (std::vector<uint32_t>{Peripheral::kEventNoQTFBlock}));
    // Linking a second block while one is linked is refused.
    QTFCtrlBlock other(2, 12, "qtf2");
    EXPECT_TRUE(peripheral->SetQTFCtrlBlock(block.get()));
    EXPECT_FALSE(peripheral->SetQTFCtrlBlock(&other));
    EXPECT_EQ(peripheral->GetQTFCtrlBlock(), block.get());
    // Once a block was linked, losing it again is reported again.
    EXPECT_FALSE(peripheral->SetQTFCtrlBlock(nullptr));
    events.clear();
    peripheral->SetState(QTF_NULL);
    peripheral->SetState(QTF_NULL);
    EXPECT_EQ(events, (std::vector<uint32_t>{Peripheral::kEventNoQTFBlock}));
}

TEST_F(QtfLinkTest, SupervisionTimeoutsPerState) {
    struct Case {
        int32_t state;
        int32_t seconds;
        uint32_t event;  // 0: no time-out
    };
    const Case cases[] = {
        {QTF_IDLE, 20, 0},
        {QTF_IDLE, 21, Peripheral::kEventIdleTimeout},
        {QTF_CONFIGURED, 30, 0},
        {QTF_CONFIGURED, 31, Peripheral::kEventConfiguredTimeout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        block->SetActiveSide(kQtfSideA);
        peripheral->SetStateValue(QTF_NULL);
        peripheral->SetState(c.state == QTF_IDLE ? QTF_IDLE : QTF_IDLE);
        if (c.state == QTF_CONFIGURED) peripheral->SetState(QTF_CONFIGURED);
        ASSERT_EQ(peripheral->GetState(), c.state);
        events.clear();
        env.now += static_cast<uint64_t>(c.seconds) * kSecond;
        peripheral->Supervise();
        if (c.event == 0) {
            EXPECT_TRUE(events.empty());
            EXPECT_EQ(peripheral->GetState(), c.state);
        } else {
            EXPECT_EQ(events.front(), c.event);
            EXPECT_EQ(peripheral->GetState(), QTF_NULL);
        }
    }
}

// The idle time-out repeats with every cycle of a QTF that never comes up: with duplicate suppression on,
// a repeat within the window is held back and one after it is reported again.
TEST_F(QtfLinkTest, RepeatedIdleTimeOutsAreReportedOncePerSuppressionWindow) {
    Initialize();
    static uint64_t controllerTime = 0;
    controllerTime = env.now;
    LNQSetControllerClock([] { return controllerTime; });
    LNQ::SetEnabled(1);
    block->SetActiveSide(kQtfSideA);
    const auto idleTimeOut = [&] {
        peripheral->SetStateValue(QTF_NULL);
        peripheral->SetState(QTF_IDLE);
        env.now += 21 * kSecond;
        peripheral->Supervise();
        return std::count_if(outputs.logged.begin(), outputs.logged.end(), [](const std::vector<uint8_t>& r) {
            return platform::LoadU32(r.data() + lnq_record::kMessageId) == Peripheral::kEventIdleTimeout;
        });
    };
    EXPECT_EQ(idleTimeOut(), 1);
    controllerTime += 30 * kSecond;
    EXPECT_EQ(idleTimeOut(), 1);
    controllerTime += 60 * kSecond;
    EXPECT_EQ(idleTimeOut(), 2);
    LNQSetControllerClock(nullptr);
}

TEST_F(QtfLinkTest, AVruOfACallManagerSendsNoPingButMovesItsPingTime) {
    env.settings.KQClientType = 51;
    block->SetClientType(13);
    config_rows_kq::PeripheralConfigRecord row;
    row.Operation = 1;
    row.PDServicePeripheralID = 3;
    row.ClientType = 13;
    peripheral->SetConfiguration(row);
    HandshakeToActive();
    services.log.clear();
    env.now += 30 * kSecond;
    peripheral->SetLastQTFNotification(env.now);
    peripheral->Supervise();
    EXPECT_EQ(std::count(services.log.begin(), services.log.end(), "SendPeripheralStatusReport"), 0);
    EXPECT_EQ(peripheral->GetRouterPingMessageTime(), env.now + 30 * kSecond);
}

// A clock a year ahead and back: the ping time and the QTF's last message, stamped while the clock was ahead,
// do not hold the link for a year. The ping period runs again from the return (a ping 30 s of the returned
// clock later), and the silence counts from the return (the active time-out 21 s of silence later).
TEST_F(QtfLinkTest, AClockThatComesBackRestartsThePingPeriodAndTheSilence) {
    HandshakeToActive();
    const uint64_t back = env.now + kSecond;
    env.now += 365ull * 24 * 3600 * kSecond;
    peripheral->SetLastQTFNotification(env.now);
    peripheral->Supervise();
    env.now = back;
    services.log.clear();
    peripheral->Supervise();
    EXPECT_EQ(peripheral->GetState(), QTF_ACTIVE);
    EXPECT_EQ(peripheral->GetRouterPingMessageTime(), back + 30 * kSecond);
    env.now = back + 19 * kSecond;
    peripheral->SetLastQTFNotification(env.now);
    env.now = back + 30 * kSecond;
    peripheral->Supervise();
    EXPECT_EQ(std::count(services.log.begin(), services.log.end(), "SendPeripheralStatusReport"), 1);
    EXPECT_EQ(peripheral->GetState(), QTF_ACTIVE);
    // A message stamped a year ahead, then the clock back: silent from the return, the link ends by its
    // active time-out.
    peripheral->SetLastQTFNotification(back + 365ull * 24 * 3600 * kSecond);
    env.now = back + 31 * kSecond;
    peripheral->Supervise();
    EXPECT_EQ(peripheral->GetState(), QTF_ACTIVE);
    env.now = back + 52 * kSecond;
    peripheral->Supervise();
    EXPECT_EQ(peripheral->GetState(), QTF_NULL);
}

TEST_F(QtfLinkTest, VXRTFramesNeedAQtfHandle) {
    const uint8_t content[] = {5, 0, 0, 0, 0x61, 0x12, 0, 0, 9, 8, 7, 6};
    peripheral->SendQTFVXRTMessage(5, content, sizeof content);
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(sink.sent[0].type, qtf_requests::QTF_VXRT_MESSAGE);
    EXPECT_EQ(sink.sent[0].body.size(), 4012u);
    // {peripheral id, type, a zero word, the message's body}: the message's own header is not repeated.
    EXPECT_EQ(sink.sent[0].Word(4), 5);
    EXPECT_EQ(sink.sent[0].Word(8), 0);
    EXPECT_EQ(sink.sent[0].Word(12), 0x06070809);
    EXPECT_EQ(sink.sent[0].Word(16), 0);
    QTFCtrlBlock noHandle(3, kQtfNoHandle, "qtf3");
    Peripheral other(6000, "PR2", 30);
    other.SetQTFCtrlBlock(&noHandle);
    sink.sent.clear();
    other.SendQTFVXRTMessage(5, content, sizeof content);
    EXPECT_TRUE(sink.sent.empty());
    // An invalid side sends no idle request.
    peripheral->IdleQTF(0, true);
    EXPECT_TRUE(sink.sent.empty());
    EXPECT_EQ(events.back(), Peripheral::kEventInvalidIdleSide);
}

// With VXRT message tracing on, a VXRT message for the QTF is traced in its text form, labelled with the
// sender, as it goes out; with tracing off, or without a QTF handle, it is not.
TEST_F(QtfLinkTest, VXRTFramesToTheQtfAreTracedUnderTheVXRTTracing) {
    Initialize();
    const std::unique_ptr<vxrt::VXRTBaseMSG> msg = vxrt::NewVXRTMessage(vxrt::DIALOG_FAIL);
    ASSERT_NE(msg, nullptr);
    const size_t length = vxrt::kHeaderSize + static_cast<size_t>(msg->GetFixedLength()) +
                          static_cast<size_t>(msg->GetVariableLength());
    auto send = [&](Peripheral& to) { to.SendQTFVXRTMessage(msg->GetType(), msg->GetBuffer(), length); };
    auto traced = [this] {
        return std::count_if(outputs.logged.begin(), outputs.logged.end(), [](const std::vector<uint8_t>& r) {
            return LnqPlainEventText(r.data()).rfind("SendQTFVXRTMessage: DIALOG_FAIL ", 0) == 0;
        });
    };
    send(*peripheral);
    EXPECT_EQ(traced(), 0);
    env.settings.TraceVXRTMessages = true;
    send(*peripheral);
    EXPECT_EQ(traced(), 1);
    EXPECT_EQ(sink.sent.size(), 2u);
    QTFCtrlBlock noHandle(3, kQtfNoHandle, "qtf3");
    Peripheral other(6000, "PR2", 30);
    other.SetQTFCtrlBlock(&noHandle);
    send(other);
    EXPECT_EQ(traced(), 1);
}

}  // namespace peripheral_qtf_link_test_local
