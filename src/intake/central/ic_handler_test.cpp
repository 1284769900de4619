#include "intake/central/ic_handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <vector>

#include "config/ic_messages/ic_messages.h"
#include "controller/qvo_timer.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/lnq/lnq_trace.h"
#include "platform/byte_order.h"
#include "platform/clock.h"

namespace ic_handler_test_local {

using namespace ic_handler;

struct FakeIC : ICHandlerActions, config_exchange::ConfigExchangeActions {
    std::vector<std::pair<int, std::vector<uint8_t>>> sentIC;
    std::vector<uint8_t> systemTime;
    uint64_t now = 0;
    int64_t offset = -1;
    int removed = 0;
    int requests = 0;
    std::vector<int32_t> midnights;
    std::vector<uint16_t> tables;
    std::vector<uint32_t> events;
    std::vector<std::string> texts;

    void SendIC(uint8_t type, uint8_t, const uint8_t* h, uint32_t n) override {
        sentIC.push_back({type, {h, h + n}});
    }
    void SetSystemTime(const uint8_t* b, uint32_t n) override { systemTime.assign(b, b + n); }
    uint64_t CurrentTime() override { return now; }
    void SetCentralControllerOffset(int64_t o) override { offset = o; }
    void TimerNotification(uint32_t) override {}
    void RemoveAllPeripherals() override { ++removed; }
    void StoreRouterMidnight(uint32_t, uint8_t) override {}
    std::vector<uint32_t> routerTimeChanges;
    std::vector<std::pair<int32_t, uint8_t>> routerTimeAcks;  // ack value, TCD flag
    std::pair<int32_t, int32_t> congestion{-1, -1};
    void RouterTimeChange(const RouterTimeChangeInd& m) override {
        routerTimeChanges.push_back(m.routerTime);
        routerTimeAcks.emplace_back(m.ackValue, m.tcdFlag);
    }
    void SetCongestionValues(int32_t level, int32_t reduction) override { congestion = {level, reduction}; }
    void Event(uint32_t id, const std::string& text) override {
        events.push_back(id);
        texts.push_back(text);
    }
    void Trace(const std::string& text) override { texts.push_back(text); }
    bool traceIC = false;
    bool traceMidnight = false;
    bool TraceICMessages() override { return traceIC; }
    bool TraceRouterMidnight() override { return traceMidnight; }
    std::vector<uint32_t> released;
    std::vector<int32_t> missingData;
    std::vector<std::pair<int32_t, size_t>> configAnswers;  // CNFG type, body length
    void RelayConfigAnswer(int32_t type, const uint8_t*, size_t length) override {
        configAnswers.emplace_back(type, length);
    }
    bool ReleasePreRoutedCall(uint32_t key) override {
        released.push_back(key);
        return key == 0x01020304;
    }
    bool HasPeripheral(int32_t id) override { return id == 5000; }
    bool cdActive = false;
    std::vector<std::string> keys;
    bool CDServiceActive() override { return cdActive; }
    void ProcessICCallPreRouteInd(const uint8_t* r, const uint8_t* e) override {
        keys.push_back("preroute " + std::to_string(e - r));
    }
    void ProcessBlockOfTaskIDs(uint32_t n, uint32_t day, uint32_t first) override {
        keys.push_back("block " + std::to_string(n) + " " + std::to_string(day) + " " +
                       std::to_string(first));
    }
    void CancelRouterCallKeys(uint32_t day) override { keys.push_back("cancel " + std::to_string(day)); }
    void AnswerMissingData(int32_t id, const uint8_t*, const uint8_t*) override { missingData.push_back(id); }
    void SendConfigureKQReq(const ic::ConfigureKQReq&) override { ++requests; }
    void SendGetConfigInd(const ic::GetConfigInd& r) override { tables.push_back(r.table); }
    void RequestRouterMidnight(int32_t kind) override { midnights.push_back(kind); }
    void WipeConfiguration() override {}
    void ApplyRows(uint16_t, uint16_t, uint8_t, const uint8_t*, const uint8_t*) override {}
    bool CurrentDosDateTime(uint32_t* p) override {
        *p = 0;
        return true;
    }
    void StartConfigureTimer(int32_t) override {}
    void CancelConfigureTimer() override {}
    void StartProtocolErrorTimer(int32_t) override {}
    void CancelProtocolErrorTimer() override {}
};

struct ICHandlerTest : ::testing::Test {
    // The small model the exchange works on.
    ConfigDownloadState download;
    ConfigVersions versions;
    CtrlBlockSettings settings;
    FakeIC fake;
    config_exchange::ConfigExchange exchange{fake};
    ICHandler handler{fake, exchange};
    void SetUp() override {
        versions.m_ClientType = 42;
        exchange.Bind({download, versions, settings});
        download.m_PhysicalControllerID = 7;
    }

    template <typename Record>
    void Deliver(uint8_t type, const Record& record, size_t cut = 0) {
        std::vector<uint8_t> body(8 + Record::kSize, 0);
        ic::Encode(record, body.data() + 8);
        body.resize(body.size() - cut);
        XrbHeader h;
        h.messageClass = 129;
        h.messageType = type;
        h.bodyLength = static_cast<uint16_t>(body.size());
        handler.ProcessICMsgs(h, body.data());
    }
};

TEST_F(ICHandlerTest, RestartForAnotherControllerIsAnsweredWithAnError) {
    Deliver(ic::kICRestartInd, ic::ICRestart{8});
    ASSERT_EQ(fake.sentIC.size(), 1u);
    EXPECT_EQ(fake.sentIC[0].first, ic::kICMessageErrorInd);
    EXPECT_EQ(fake.sentIC[0].second, (std::vector<uint8_t>{7, 0, 9, 0}));
    EXPECT_EQ(fake.removed, 0);
    EXPECT_EQ(fake.requests, 0);
    versions.m_ICRevisionNumber = 0x1300;
    Deliver(ic::kICRestartInd, ic::ICRestart{7});
    EXPECT_EQ(fake.removed, 1);
    EXPECT_EQ(fake.requests, 1);
    EXPECT_EQ(exchange.ICRevision(), config_exchange::kBaseRevision);
}

TEST_F(ICHandlerTest, AdjustSystemTimeAnHourBack) {
    // 2024-01-02 03:04:05 UTC in 100 ns units since 1601.
    platform::CalendarTime cal;
    cal.year = 2024, cal.month = 1, cal.day = 2, cal.hour = 3, cal.minute = 4, cal.second = 5;
    ASSERT_TRUE(platform::CalendarToFileTime(cal, &fake.now));
    Deliver(ic::kAdjustSystemTimeInd, ic::AdjustSystemTime{7, -3600});
    ASSERT_EQ(fake.systemTime.size(), 8u);
    uint64_t set = 0;
    for (int i = 7; i >= 0; --i) set = set << 8 | fake.systemTime[i];
    EXPECT_EQ(set, fake.now - 3600ull * 10000000ull);
    EXPECT_EQ(fake.events.back(), kEventSystemTimeAdjusted);
    EXPECT_EQ(fake.texts.back(), "-3600 02:04:05 01/02/24 GMT");
}

TEST_F(ICHandlerTest, TimeAnswerMidnightAndShortRecords) {
    fake.now = 1000;
    Deliver(ic::kXRBTimeResp, ic::XRBTimeResp{2000, 5000});  // request later than now: delay 0
    EXPECT_EQ(fake.offset, 4000);
    // With trace mask bit 0x1 the three times are traced, each as a date and time.
    const uint32_t mask = LNQGetTraceMask();
    LnqSetTraceMask(mask | 0x1);
    fake.texts.clear();
    const uint64_t noon = 133485840000000000ull;  // 2024-01-01 12:00:00 in 100 ns units since 1601
    fake.now = noon + 20000000;
    Deliver(ic::kXRBTimeResp, ic::XRBTimeResp{noon, noon + 10000000});
    ASSERT_EQ(fake.texts.size(), 1u);
    EXPECT_EQ(fake.texts[0],
              "ProcessXRBTimeResp - ccTime=2024-01-01 12:00:01.000 qvoTimeFromMsg=2024-01-01 12:00:00.000 "
              "currentQvoTime=2024-01-01 12:00:02.000");
    EXPECT_EQ(fake.offset, 0);  // the central time plus half the 2 s round trip is now
    // A time that is no calendar time is shown as its number.
    Deliver(ic::kXRBTimeResp, ic::XRBTimeResp{noon + 1230000, ~0ull});
    LnqSetTraceMask(mask);
    ASSERT_EQ(fake.texts.size(), 2u);
    EXPECT_EQ(fake.texts[1],
              "ProcessXRBTimeResp - ccTime=18446744073709551615 qvoTimeFromMsg=2024-01-01 12:00:00.123 "
              "currentQvoTime=2024-01-01 12:00:02.000");
    // A midnight answer of a download request starts the table download.
    download.m_RouterMidnight = config_exchange::kMidnightDownload;
    Deliver(ic::kGetRouterMidnightResp, ic::RouterMidnightResp{7, 0x5A8C0000, 0});
    EXPECT_EQ(fake.tables, std::vector<uint16_t>{44});
    // Records one byte short are refused with an event and change nothing.
    fake.offset = -1;
    Deliver(ic::kXRBTimeResp, ic::XRBTimeResp{1, 2}, 1);
    EXPECT_EQ(fake.offset, -1);
    EXPECT_EQ(fake.events.back(), config_exchange::kEventShortMessage);
    Deliver(ic::kICRestartInd, ic::ICRestart{7}, 1);
    EXPECT_EQ(fake.removed, 0);
}

// Records of the types that carry no codec of their own, built byte by byte.
struct RawRecord {
    uint8_t type;
    std::vector<uint8_t> bytes;
};

void DeliverRaw(ICHandler& handler, const RawRecord& r) {
    std::vector<uint8_t> body(8, 0);
    body.insert(body.end(), r.bytes.begin(), r.bytes.end());
    XrbHeader h;
    h.messageClass = 129;
    h.messageType = r.type;
    h.bodyLength = static_cast<uint16_t>(body.size());
    handler.ProcessICMsgs(h, body.data());
}

TEST_F(ICHandlerTest, SystemTimeCongestionAndRouterTimeChangeAreAnswered) {
    platform::CalendarTime cal;
    cal.year = 2026;
    cal.month = 3;
    cal.day = 14;
    cal.hour = 15;
    cal.minute = 9;
    cal.second = 26;
    ASSERT_TRUE(platform::CalendarToFileTime(cal, &fake.now));
    const uint32_t dos = platform::PackDosDateTime(cal);
    // The request's words come back, followed by the controller time as a DOS date-time.
    DeliverRaw(handler, {kGetSystemTimeReq, {0x34, 0x12, 0, 0, 0x78, 0x56, 0x34, 0x12}});
    ASSERT_EQ(fake.sentIC.size(), 1u);
    EXPECT_EQ(fake.sentIC[0].first, kGetSystemTimeResp);
    EXPECT_EQ(fake.sentIC[0].second,
              (std::vector<uint8_t>{0x34, 0x12, 0, 0, 0x78, 0x56, 0x34, 0x12, uint8_t(dos), uint8_t(dos >> 8),
                                    uint8_t(dos >> 16), uint8_t(dos >> 24)}));
    // The congestion trigger sets the values and is acknowledged with the physical controller id.
    DeliverRaw(handler, {kCongestionTrigger, {3, 0, 25, 0}});
    EXPECT_EQ(fake.congestion, std::make_pair(3, 25));
    ASSERT_EQ(fake.sentIC.size(), 2u);
    EXPECT_EQ(fake.sentIC[1].first, kCongestionAnswer);
    EXPECT_EQ(fake.sentIC[1].second, (std::vector<uint8_t>{0, 0, 7, 0}));
    // A router time change for this controller reaches the control block; for another one it is refused.
    DeliverRaw(handler, {kRouterTimeChangeInd, {0x20, 0x00, 0x8C, 0x5A, 0, 0, 0, 0, 7, 0}});
    DeliverRaw(handler, {kRouterTimeChangeInd, {0x20, 0x00, 0x8C, 0x5A, 0, 0, 0, 0, 8, 0}});
    EXPECT_EQ(fake.routerTimeChanges, (std::vector<uint32_t>{0x5A8C0020}));
    // The acknowledgement value and the TCD flag of an 11-byte record are read; a 10-byte one has no flag.
    DeliverRaw(handler, {kRouterTimeChangeInd, {0x20, 0x00, 0x8C, 0x5A, 9, 0, 0, 0, 7, 0, 1}});
    EXPECT_EQ(fake.routerTimeAcks, (std::vector<std::pair<int32_t, uint8_t>>{{0, 0}, {9, 1}}));
    fake.routerTimeChanges.resize(1);
    ASSERT_EQ(fake.sentIC.size(), 3u);
    EXPECT_EQ(fake.sentIC[2].first, ic::kICMessageErrorInd);
    EXPECT_EQ(fake.sentIC[2].second, (std::vector<uint8_t>{7, 0, kRouterTimeChangeInd, 0}));
    // Records shorter than their layout are refused with the short-record event and answered with nothing.
    fake.events.clear();
    DeliverRaw(handler, {kGetSystemTimeReq, {0, 0, 0, 0, 0, 0, 0}});
    DeliverRaw(handler, {kCongestionTrigger, {3, 0, 25}});
    DeliverRaw(handler, {kRouterTimeChangeInd, {0, 0, 0, 0, 0, 0, 0, 0, 7}});
    DeliverRaw(handler, {kConfigurationUpdateCompleteInd, std::vector<uint8_t>(35, 0)});
    EXPECT_EQ(fake.sentIC.size(), 3u);
    EXPECT_EQ(fake.events, std::vector<uint32_t>(4, config_exchange::kEventShortMessage));
}

// The congestion trigger traces under the interface-controller flag, the router midnight under the
// missing-data or daily-data flag, the router time changes (their own and the one a first configuration
// update makes) under trace mask bit 0x80; each shows its date-time as a date and time.
TEST_F(ICHandlerTest, TracesShowTheirValuesUnderTheirFlags) {
    const uint32_t mask = LNQGetTraceMask();
    LnqSetTraceMask(mask & ~0x80u);
    DeliverRaw(handler, {kCongestionTrigger, {3, 0, 25, 0}});
    Deliver(ic::kGetRouterMidnightResp, ic::RouterMidnightResp{7, 0x5A8C0000, 1});
    DeliverRaw(handler, {kRouterTimeChangeInd, {0x20, 0x00, 0x8C, 0x5A, 0, 0, 0, 0, 7, 0}});
    EXPECT_EQ(fake.texts, std::vector<std::string>{});

    fake.traceIC = true;
    fake.traceMidnight = true;
    LnqSetTraceMask(mask | 0x80u);
    exchange.m_LogicalControllerID = 5000;
    DeliverRaw(handler, {kCongestionTrigger, {3, 0, 25, 0}});
    Deliver(ic::kGetRouterMidnightResp, ic::RouterMidnightResp{7, 0x5A8C0000, 1});
    Deliver(ic::kGetRouterMidnightResp, ic::RouterMidnightResp{7, 0x5A8C0000, 0});
    DeliverRaw(handler, {kRouterTimeChangeInd, {0x20, 0x00, 0x8C, 0x5A, 0, 0, 0, 0, 7, 0}});
    std::vector<uint8_t> update(update_complete::kSize, 0);
    update[update_complete::kPhysicalControllerID] = 7;
    platform::StoreU64(update.data() + update_complete::kCurrentSeq, std::bit_cast<uint64_t>(12.0));
    platform::StoreU32(update.data() + update_complete::kDosDateTime, 0x5A8C0020);
    fake.events.clear();
    DeliverRaw(handler, {kConfigurationUpdateCompleteInd, update});
    LnqSetTraceMask(mask);
    std::vector<std::string> traced;
    for (const std::string& text : fake.texts) {
        if (text.find("ConfigSequenceNu") == std::string::npos) traced.push_back(text);
    }
    EXPECT_EQ(
        traced,
        (std::vector<std::string>{
            "Congestion Trigger received: Congestion level=3  Reduction Per=25",
            "GET_ROUTER_MIDNIGHT_RESP received: 04/12/2025 00:00:00 - Router requires Daily Skill Group "
            "Data",
            "GET_ROUTER_MIDNIGHT_RESP received: 04/12/2025 00:00:00 - Router  does not require Daily "
            "Skill Group Data",
            "ROUTER_TIME_CHANGE_IND received: WZUDateTime  04/12/2025 00:01:00 (0x5a8c0020) on Logical "
            "Controller 7.",
            "ConfigurationUpdateCompleteInd received: WZUDateTime  04/12/2025 00:01:00 (0x5a8c0020) on "
            "Logical Controller 5000.",
            "ROUTER_TIME_CHANGE_IND received: WZUDateTime  04/12/2025 00:01:00 (0x5a8c0020) on Logical "
            "Controller 7."}));
}

TEST_F(ICHandlerTest, AConfigurationUpdateStoresItsSequenceNumbersAndStartsTheRouterClockOnce) {
    // A logical id apart from the physical one: the update's own router time change is still taken.
    exchange.m_LogicalControllerID = 5000;
    auto update = [&](double current, uint32_t dos) {
        std::vector<uint8_t> bytes(update_complete::kSize, 0);
        bytes[update_complete::kPhysicalControllerID] = 7;
        const double seqs[3] = {current, current - 1, current - 2};
        for (int i = 0; i < 3; ++i)
            platform::StoreU64(bytes.data() + update_complete::kCurrentSeq + 8 * i,
                               std::bit_cast<uint64_t>(seqs[i]));
        platform::StoreU32(bytes.data() + update_complete::kDosDateTime, dos);
        DeliverRaw(handler, {kConfigurationUpdateCompleteInd, bytes});
    };
    update(12.0, 0x5A8C0000);
    EXPECT_EQ(versions.m_CurrentConfigSequenceNumber, 12.0);
    EXPECT_EQ(versions.m_LastGoodConfigSequenceNumber, 11.0);
    EXPECT_EQ(versions.m_ControllerConfigSequenceNumber, 10.0);
    EXPECT_EQ(std::count(fake.events.begin(), fake.events.end(), config_exchange::kEventSequenceNumber), 3);
    // Without sequence numbers before, the update's time starts the router clock; afterwards it does not.
    EXPECT_EQ(fake.routerTimeChanges, (std::vector<uint32_t>{0x5A8C0000}));
    EXPECT_EQ(fake.routerTimeAcks, (std::vector<std::pair<int32_t, uint8_t>>{{-1, 0}}));
    update(13.0, 0x5A8D0000);
    EXPECT_EQ(versions.m_CurrentConfigSequenceNumber, 13.0);
    EXPECT_EQ(fake.routerTimeChanges.size(), 1u);
}

// A released translation route is answered whether or not its pre-routed call is known; a missing-data
// request for one peripheral needs a peripheral that exists; a request for another controller is refused.
TEST_F(ICHandlerTest, PreRoutedCallsMissingDataAndCapabilities) {
    const std::vector<uint8_t> release = {7, 0, 0x22, 0x11, 4, 3, 2, 1, 1, 0, 0, 0, 2, 0, 0, 0};
    DeliverRaw(handler, {kReleaseAbortedTranslationRouteInd, release});
    std::vector<uint8_t> unknown = release;
    unknown[4] = 9;
    DeliverRaw(handler, {kReleaseAbortedTranslationRouteInd, unknown});
    EXPECT_EQ(fake.released, (std::vector<uint32_t>{0x01020304, 0x01020309}));
    EXPECT_EQ(std::count(fake.events.begin(), fake.events.end(), kEventPreRoutedCallReleased), 1);
    ASSERT_EQ(fake.sentIC.size(), 2u);
    EXPECT_EQ(fake.sentIC[0].first, kReleaseAbortedTranslationRouteAnswer);
    EXPECT_EQ(fake.sentIC[0].second, release);
    EXPECT_EQ(fake.sentIC[1].second, unknown);

    fake.sentIC.clear();
    struct Case {
        std::vector<uint8_t> record;
        std::vector<int32_t> answeredBy;  // empty: refused with IC_MESSAGE_ERROR_IND
    };
    const Case cases[] = {
        {{1, 0, 2, 0, 7, 0, 0xFF, 0xFF}, {-1}},    // the KQ-wide statistics (router request, count 1)
        {{1, 0, 4, 0, 7, 0, 0, 0}, {-1}},          // the KQ-wide statistics (logger request)
        {{1, 0, 5, 0, 7, 0, 0x88, 0x13}, {5000}},  // peripheral 5000
        {{1, 0, 1, 0, 7, 0, 0xFF, 0xFF}, {}},      // one peripheral, but none named
        {{1, 0, 5, 0, 7, 0, 0x89, 0x13}, {}},      // a peripheral that does not exist
        {{1, 0, 2, 0, 8, 0, 0xFF, 0xFF}, {}},      // another controller
    };
    for (const Case& c : cases) {
        fake.missingData.clear();
        fake.sentIC.clear();
        DeliverRaw(handler, {ic::kGetMissingDataInd, c.record});
        EXPECT_EQ(fake.missingData, c.answeredBy);
        if (c.answeredBy.empty()) {
            ASSERT_EQ(fake.sentIC.size(), 1u);
            EXPECT_EQ(fake.sentIC[0].first, ic::kICMessageErrorInd);
            EXPECT_EQ(fake.sentIC[0].second, (std::vector<uint8_t>{7, 0, ic::kGetMissingDataInd, 0}));
            EXPECT_EQ(fake.events.back(), kEventICErrorSent);
        } else {
            EXPECT_TRUE(fake.sentIC.empty());
        }
    }

    DeliverRaw(handler, {kCapabilityResp, {0, 0, 0, 0, 12, 0, 0, 0, 1, 0, 0, 0}});
    EXPECT_EQ(fake.texts.back(), "CapabilityResp received: Router: supports, transactionID: 12");
    DeliverRaw(handler, {kCapabilityResp, {0, 0, 0, 0, 13, 0, 0, 0, 0, 0, 0, 0}});
    EXPECT_EQ(fake.texts.back(), "CapabilityResp received: Router:  does not support, transactionID: 13");
}

// Pre-routed calls are taken only while the controller data service is active and only for this
// controller; router call key blocks and cancellations are read at their offsets.
TEST_F(ICHandlerTest, PreRoutedCallsAndRouterCallKeys) {
    const std::vector<uint8_t> preRoute = {7, 0, 1, 2, 3, 4};
    DeliverRaw(handler, {kCallPreRouteInd, preRoute});
    EXPECT_EQ(fake.texts.back(),
              "ProcessICCallPreRouteInd:: Ignoring Pre-Route Message because CD Service Not Active");
    fake.cdActive = true;
    DeliverRaw(handler, {kCallPreRouteInd, preRoute});
    DeliverRaw(handler, {kCallPreRouteInd, {8, 0, 1, 2}});
    DeliverRaw(handler,
               {kRouterCallKeyResp, {0, 0, 0, 0, 0, 0, 0, 0, 50, 0, 0, 0, 3, 1, 0, 0, 0xE8, 3, 0, 0}});
    DeliverRaw(handler, {kCancelRouterCallKeyInd, {0, 0, 0, 0, 3, 1, 0, 0}});
    DeliverRaw(handler, {kRouterCallKeyResp, std::vector<uint8_t>(19, 0)});
    DeliverRaw(handler, {kCancelRouterCallKeyInd, std::vector<uint8_t>(7, 0)});
    EXPECT_EQ(fake.keys, (std::vector<std::string>{"preroute 6", "block 50 259 1000", "cancel 259"}));
    ASSERT_EQ(fake.sentIC.size(), 1u);  // the pre-route for controller 8
    EXPECT_EQ(fake.sentIC[0].second, (std::vector<uint8_t>{7, 0, kCallPreRouteInd, 0}));
    EXPECT_EQ(std::count(fake.events.begin(), fake.events.end(), config_exchange::kEventShortMessage), 2);
}

}  // namespace ic_handler_test_local

namespace ic_handler_test_local {

// A type the controller does not handle goes through the failure front end: traced while FAIL_MESSAGE
// is out of the failure mask, the end of the process when it is in.
TEST_F(ICHandlerTest, ConfigurationAnswersGoToTheCnfgRelayWithTheirBodyAfterTheSubHeader) {
    for (uint8_t type : {31, 33, 34}) DeliverRaw(handler, {type, std::vector<uint8_t>(type, 0)});
    // The QTF's own types never come from the central controller.
    DeliverRaw(handler, {30, std::vector<uint8_t>(24, 0)});
    DeliverRaw(handler, {32, std::vector<uint8_t>(16, 0)});
    EXPECT_EQ(fake.configAnswers, (std::vector<std::pair<int32_t, size_t>>{{31, 31}, {33, 33}, {34, 34}}));
    EXPECT_TRUE(fake.sentIC.empty());
}

TEST_F(ICHandlerTest, AnUnhandledTypeEndsTheProcessUnderFailMessage) {
    uint32_t mask = 0;
    QVOSetFailureMaskWord(&mask);
    DeliverRaw(handler, {20, {7, 0, 0, 0}});
    DeliverRaw(handler, {43, {7, 0, 0, 0}});
    EXPECT_TRUE(fake.sentIC.empty());
    mask = FAIL_MESSAGE;
    EXPECT_EXIT(DeliverRaw(handler, {20, {7, 0, 0, 0}}),
                testing::ExitedWithCode(static_cast<int>(kLnqFailExitCode & 0xFF)), "");
    mask = FAIL_CONFIG | FAIL_CONTROLLER;
    DeliverRaw(handler, {43, {7, 0, 0, 0}});
    QVOSetFailureMaskWord(nullptr);
}

// With the TDM timer numbering there is no XRB-time timer: the time answer is an invalid message and changes
// no offset (a failure mask without FAIL_MESSAGE lets the process go on).
TEST_F(ICHandlerTest, WithoutTheTimeTimerTheTimeAnswerIsInvalid) {
    uint32_t mask = 0;
    QVOSetFailureMaskWord(&mask);
    QVOTimer::UseTDMNumbering(true);
    fake.now = 1000;
    fake.offset = -1;
    Deliver(ic::kXRBTimeResp, ic::XRBTimeResp{2000, 5000});
    EXPECT_EQ(fake.offset, -1);
    mask = FAIL_MESSAGE;
    EXPECT_EXIT(Deliver(ic::kXRBTimeResp, ic::XRBTimeResp{2000, 5000}),
                testing::ExitedWithCode(static_cast<int>(kLnqFailExitCode & 0xFF)), "");
    QVOTimer::UseTDMNumbering(false);
    mask = 0;
    Deliver(ic::kXRBTimeResp, ic::XRBTimeResp{2000, 5000});
    EXPECT_EQ(fake.offset, 4000);
    QVOSetFailureMaskWord(nullptr);
}

}  // namespace ic_handler_test_local
