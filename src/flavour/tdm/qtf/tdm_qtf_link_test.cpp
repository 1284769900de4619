/*
 * Drives a peripheral with the TDM link form through its states and checks what reaches the QTF
 * and which services are started or stopped. TestLink replaces the two maintenance-mode queries
 * with plain fields, so a test switches the mode by assignment. The fixture installs that form,
 * and Make then builds the peripheral; messages are read from the sink, service calls from a log
 * of text entries and traces by counting. Most tests follow the same course: Make, ToConfigured,
 * SetState(QTF_ACTIVE), then a look at the log after clearing it.
 */
#include "flavour/tdm/qtf/tdm_qtf_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_test_support.h"
#include "model/peripheral/peripheral_timer.h"
#include "model/peripheral/qtf_link/qtf_requests.h"

namespace tdm_qtf_link_test_local {

using namespace peripheral_test;

// The link form with the process's maintenance-mode state in the test's hands.
struct TestLink : tdm_qtf::TdmQtfLink {
    // The defaults mean normal running: no maintenance mode and no switched-over agent, so a test
    // sets just the one it is about.
    int32_t maintenance = 0;
    bool switchedOver = false;
    int32_t MaintenanceModeState() const override { return maintenance; }
    bool KQAgentSwitchedOver() const override { return switchedOver; }
};

// A configured peripheral 5000 of client type `clientType` (an ACD of qvo-tdm unless a test says) linked
// to QTF 1 (handle 11), with qvo-tdm's timer kinds and QTF link form.
class TdmQtfLinkTest : public PeripheralFixture {
  protected:
    void SetUp() override {
        PeripheralFixture::SetUp();
        // This switch, the flavour setting and the form are process-wide, so they are in place
        // before Make creates a peripheral and are put back in TearDown.
        PeripheralTimer::SetTVLKinds(false);
        env.settings.TVLFlavour = false;
        SetPeripheralQtfForm(&link);
        block = std::make_unique<QTFCtrlBlock>(1, 11, "qtf1");
        block->SetPeripheralEnabledValue(1);
        block->SetPeripheralIDValue(5000);
        block->SetQTFPresentState(1, 1);
        block->SetQTFPresentState(0, 1);
    }
    void TearDown() override {
        // The peripheral holds a plain pointer to the block and may still need the form while it
        // is destroyed, so it goes before both.
        peripheral.reset();
        block.reset();
        SetPeripheralQtfForm(nullptr);
        PeripheralTimer::SetTVLKinds(true);
        PeripheralFixture::TearDown();
    }
    void Make(int32_t clientType) {
        block->SetClientType(clientType);
        peripheral = std::make_unique<Peripheral>(5000, "PR1", clientType);
        // A failed assertion here leaves just Make, not the calling test, which then runs on with
        // a half-prepared peripheral.
        ASSERT_TRUE(peripheral->SetQTFCtrlBlock(block.get()));
        peripheral->ConfigurationComplete();
        // Whatever configuration sent is cleared away, so the tests see messages from their own
        // steps alone.
        sink.sent.clear();
    }
    void ToConfigured() {
        // The states are taken one after the other. The client-type check happens along this path,
        // which is why the death test wraps this helper.
        peripheral->SetState(QTF_NULL);
        peripheral->SetState(QTF_IDLE);
        peripheral->SetState(QTF_CONFIGURED);
    }
    // A VXRT message of that type in its internal form: the 8-byte header, then a 4-byte body.
    void SendVXRT(int32_t type) {
        // The body word is derived from the type, so a message can be recognised after a round
        // trip through the saved list: type 7 carries 0x1007.
        uint8_t content[12] = {};
        platform::StoreU32(content, static_cast<uint32_t>(type));
        platform::StoreU32(content + 8, static_cast<uint32_t>(0x1000 + type));
        peripheral->SendQTFVXRTMessage(type, content, sizeof content);
    }
    // The VXRT messages sent to the QTF: {type, first body word}.
    std::vector<std::pair<int32_t, int32_t>> SentVXRT() const {
        // The frame starts with the 4-byte peripheral ID, so the record's type at 0 is read at 4
        // and its body at 8 is read at 12.
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const SentMessage& m : sink.sent)
            if (m.type == qtf_requests::QTF_VXRT_MESSAGE) out.push_back({m.Word(4), m.Word(12)});
        return out;
    }

    TestLink link;
    std::unique_ptr<QTFCtrlBlock> block;
    std::unique_ptr<Peripheral> peripheral;
};

TEST_F(TdmQtfLinkTest, TimerKindsAreNumberedAsInTheTdmProgram) {
    Make(1);
    // The list takes in the kinds beside the named ones too, so a numbering shifted by one would
    // show up as a wrong name or a missing "Unknown".
    const std::pair<int32_t, const char*> names[] = {
        {1, "StartPDTimer"},    {7, "InactiveTimer"},     {8, "FlushTerminationCallDetail"},
        {9, "Unknown"},         {15, "Unknown"},          {16, "Unknown"},
        {17, "QTFDLYHalfHour"}, {18, "QTFIntervalTimer"}, {19, "QexSnapshotTimer"},
        {20, "Unknown"},        {21, "Unknown"},
    };
    for (const auto& [kind, name] : names) EXPECT_STREQ(PeripheralTimer::KindName(kind), name) << kind;
    // The snapshot timer is kind 19; there are no kinds 20 and 21.
    PeripheralTimer* snapshot = peripheral->GetTimer(19);
    ASSERT_NE(snapshot, nullptr);
    char name[80];
    snapshot->WriteName(name, sizeof name);
    EXPECT_STREQ(name, "PeripheralTimer(5000) - QexSnapshotTimer");
    EXPECT_EQ(peripheral->GetTimer(20), nullptr);
    EXPECT_EQ(peripheral->GetTimer(21), nullptr);
    peripheral->TriggerQexSnapshot("req-1");
    EXPECT_EQ(snapshot->IsPending(), 1);
    // Its expiry runs the snapshot step.
    services.log.clear();
    // The clock moves two seconds on, which is enough for the pending snapshot timer to expire.
    // The log was cleared before, so the entry can come from the expiry alone.
    Tick(env.now + 2 * kSecond);
    EXPECT_NE(std::find(services.log.begin(), services.log.end(), "ProcessQexSnapshot"), services.log.end());
}

TEST_F(TdmQtfLinkTest, AnAcdOfTheTdmProgramAsksToBecomeActive) {
    for (int32_t clientType : {1, 13, 15}) {
        Make(clientType);
        ToConfigured();
        EXPECT_EQ(peripheral->GetState(), QTF_CONFIGURED) << clientType;
        bool asked = false;
        for (const SentMessage& m : sink.sent) asked = asked || m.type == qtf_requests::QTF_SET_ACTIVE_REQ;
        EXPECT_TRUE(asked) << clientType;
        // Make builds the new peripheral before its assignment destroys the old one. The reset
        // avoids two peripherals with ID 5000 sharing the block.
        peripheral.reset();
    }
}

using TdmQtfLinkDeathTest = TdmQtfLinkTest;

TEST_F(TdmQtfLinkDeathTest, APeripheralOfTheOtherProgramEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int32_t clientType : {30, 51, 52, 54}) {
        Make(clientType);
        // The transitions run in a child process, so the exit does not end the test run. The empty
        // pattern matches any error output, which leaves the exit code as the thing checked.
        EXPECT_EXIT(ToConfigured(), lnq_test::ExitedWithFailCode, "") << clientType;
        peripheral.reset();
    }
}

TEST_F(TdmQtfLinkTest, MaintenanceModeKeepsVXRTMessagesBackUntilThePDServiceComesUp) {
    Make(1);
    link.maintenance = 1;
    SendVXRT(7);
    SendVXRT(28);
    SendVXRT(8);
    // Type 28 leaves at once; 7 and 8 wait.
    EXPECT_EQ(SentVXRT(), (std::vector<std::pair<int32_t, int32_t>>{{28, 0x1000 + 28}}));
    EXPECT_EQ(link.GetSavedVXRTMsgCount(*peripheral), 2);
    sink.sent.clear();
    // Called directly in place of the service's activation. Maintenance mode is still on here,
    // which shows that delivery does not depend on its end.
    link.DeliverSaved(*peripheral);
    EXPECT_EQ(SentVXRT(), (std::vector<std::pair<int32_t, int32_t>>{{7, 0x1000 + 7}, {8, 0x1000 + 8}}));
    ASSERT_EQ(sink.sent.size(), 2u);
    // The saved record holds no peripheral ID; 5000 is put back in front when the frame is
    // rebuilt, and the full message size returns with it.
    EXPECT_EQ(sink.sent[0].Word(0), 5000);
    EXPECT_EQ(sink.sent[0].body.size(), qtf_requests::kVXRTMessageSize);
    EXPECT_EQ(link.GetSavedVXRTMsgCount(*peripheral), 0);
}

TEST_F(TdmQtfLinkTest, MessagesKeptPastTheEndOfMaintenanceModeGoFirstOrAreDropped) {
    // Make alone leaves the peripheral short of the active state, which selects the discarding
    // branch in the first half.
    Make(1);
    link.maintenance = 1;
    SendVXRT(7);
    link.maintenance = 0;
    // The QTF is not active: the kept message is dropped with a trace, the new one goes.
    SendVXRT(9);
    EXPECT_EQ(SentVXRT(), (std::vector<std::pair<int32_t, int32_t>>{{9, 0x1000 + 9}}));
    EXPECT_EQ(link.GetSavedVXRTMsgCount(*peripheral), 0);
    EXPECT_EQ(TraceCount("saved VXRT messages discarded"), 1);

    // With the QTF active, the kept one goes before the new one.
    ToConfigured();
    // The same steps are repeated in the active state, so the two halves differ in what happens to
    // the kept message.
    peripheral->SetState(QTF_ACTIVE);
    ASSERT_TRUE(peripheral->IsQTFActive());
    link.maintenance = 1;
    SendVXRT(7);
    link.maintenance = 0;
    sink.sent.clear();
    SendVXRT(9);
    EXPECT_EQ(SentVXRT(), (std::vector<std::pair<int32_t, int32_t>>{{7, 0x1000 + 7}, {9, 0x1000 + 9}}));
}

TEST_F(TdmQtfLinkTest, SavedMessagesForAQtfWithoutHandleAreDroppedWithATrace) {
    // Declared before the peripheral that points to it, so it is destroyed after that peripheral.
    QTFCtrlBlock noHandle(3, kQtfNoHandle, "qtf3");
    Peripheral other(6000, "PR2", 1);
    other.SetQTFCtrlBlock(&noHandle);
    link.maintenance = 1;
    uint8_t content[12] = {7};
    other.SendQTFVXRTMessage(7, content, sizeof content);
    // Saving does not ask for a handle; its absence counts at delivery, where the record is
    // dropped and the list emptied all the same.
    EXPECT_EQ(link.GetSavedVXRTMsgCount(other), 1);
    link.DeliverSaved(other);
    EXPECT_TRUE(sink.sent.empty());
    EXPECT_EQ(link.GetSavedVXRTMsgCount(other), 0);
    EXPECT_EQ(TraceCount("has no QTF handle: saved VXRT message type 7 dropped"), 1);
    // A peripheral that goes takes its list with it.
    other.SendQTFVXRTMessage(7, content, sizeof content);
}

bool Logged(const std::vector<std::string>& log, const std::string& entry) {
    // The whole entry must be equal, so "DeactivatePDService" is not found in
    // "DeactivatePDService(1)". The data service test depends on that.
    return std::find(log.begin(), log.end(), entry) != log.end();
}

TEST_F(TdmQtfLinkTest, TheKQAgentSwitchOverHoldsTheServicesBackOnActivation) {
    Make(1);
    // One peripheral goes through both rounds. Activation follows switchedOver and the restart
    // follows maintenance, so the fields are set apart from each other.
    for (bool switchedOver : {false, true}) {
        link.switchedOver = switchedOver;
        ToConfigured();
        services.log.clear();
        peripheral->SetState(QTF_ACTIVE);
        ASSERT_TRUE(peripheral->IsQTFActive());
        EXPECT_EQ(Logged(services.log, "StartPDRequestTimer(0)"), !switchedOver);
        EXPECT_EQ(Logged(services.log, "StartRCRequestTimer"), !switchedOver);
        // Every accepted change is traced.
        EXPECT_GE(TraceCount("Peripheral::SetState - 5000, oldState 2 newState 3"), 1);
        // A router restart during maintenance mode starts neither request timer on the active peripheral.
        link.maintenance = 1;
        services.log.clear();
        peripheral->RestartServices(0);
        EXPECT_FALSE(Logged(services.log, "StartPDRequestTimer(0)"));
        EXPECT_FALSE(Logged(services.log, "StartRCRequestTimer"));
        link.maintenance = 0;
        // In the second round the agent is still switched over, yet the restart starts its request
        // timer: a restart looks at the maintenance state alone.
        peripheral->RestartServices(0);
        EXPECT_TRUE(Logged(services.log, "StartRCRequestTimer"));
        // Going back to the null state lets the next round activate the peripheral afresh.
        peripheral->SetState(QTF_NULL);
    }
}

TEST_F(TdmQtfLinkTest, OutOfServiceGoesNotToMaintenanceModeAndClientType6ClosesAtOnce) {
    for (int32_t clientType : {1, 6}) {
        Make(clientType);
        ToConfigured();
        peripheral->SetState(QTF_ACTIVE);
        services.log.clear();
        peripheral->SetState(QTF_NULL);
        EXPECT_TRUE(std::none_of(services.log.begin(), services.log.end(), [](const std::string& entry) {
            return entry.rfind("HandleErrorsDuringMM", 0) == 0;
        })) << clientType;
        // Client type 6 runs the timeout step straight away and gets no timer; type 1 has the
        // timer instead. Both sides are checked, so neither can happen in addition to the other.
        EXPECT_EQ(Logged(services.log, "InactiveTimeout"), clientType == 6);
        EXPECT_EQ(peripheral->GetTimer(PeripheralTimer::kInactive) != nullptr, clientType != 6);
        peripheral.reset();
    }
}

// The QTF going out of service takes every MRD's data service down on a media-routing peripheral (client
// type 47), only the voice MRD's on the others.
TEST_F(TdmQtfLinkTest, OutOfServiceTakesTheVoiceOrEveryDataServiceDownByClientType) {
    for (int32_t clientType : {12, 47}) {
        Make(clientType);
        ToConfigured();
        peripheral->SetState(QTF_ACTIVE);
        services.log.clear();
        peripheral->SetState(QTF_NULL);
        // The entry without a number is the call for every MRD, the one with (1) is for voice.
        // Presence of one and absence of the other are both checked.
        EXPECT_TRUE(Logged(services.log, clientType == 47 ? "DeactivatePDService" : "DeactivatePDService(1)"))
            << clientType;
        EXPECT_FALSE(
            Logged(services.log, clientType == 47 ? "DeactivatePDService(1)" : "DeactivatePDService"))
            << clientType;
        peripheral.reset();
    }
}

TEST_F(TdmQtfLinkTest, TheExtendedAgentSwitchFollowsTheConfigurationString) {
    Make(1);
    // All three values start different from the expected 0, so the test fails if one of them is
    // left alone. The configuration string of Make has no switch, hence the cleared flag.
    int16_t sso = 1;
    int32_t deployment = 7;
    block->SetExtendedAgentPeripheral(1);
    link.DeviceConfiguration(*peripheral, sso, deployment);
    EXPECT_EQ(sso, 0);
    EXPECT_EQ(deployment, 0);
    EXPECT_EQ(block->GetExtendedAgentPeripheral(), 0);
}

}  // namespace tdm_qtf_link_test_local
