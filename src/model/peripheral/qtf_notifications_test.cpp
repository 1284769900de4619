/*
 * Drives Peripheral objects and compares what comes out: messages in sink.sent, event codes in
 * events, lines in traces and service calls in halfHour.log. SetUp links a peripheral to a QTF
 * control block; a test then sets the state value where it matters, calls a sender and reads the
 * frame back by byte offset. The collections grow from call to call, so they are cleared before a
 * step whose output is counted. Later tests turn to configuration rows and to terminal addresses
 * as they are filed, deleted and carried through a state transfer.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/qtf_config/qtf_config_entries.h"
#include "controller/peripheral_base/peripheral_config_record.h"
#include "foundation/transfer/state_records_test_support.h"
#include "messages/peripheral/csta/csta_event_template.h"
#include "messages/peripheral/qtf_notify/qtf_notification.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_test_support.h"
#include "model/peripheral/services/peripheral_reporting_listeners.h"
#include "model/peripheral/terminal_address.h"

namespace qtf_notifications_test_local {

using namespace peripheral_test;

// The routing client's half-hour part, and the statistics' share of a peripheral row.
struct HalfHourServices : RecordingServices {
    bool rcActive = false;
    bool IsRCServiceActive(Peripheral&) override { return rcActive; }
    void ReportCongestionDuration(Peripheral&) override { Add("ReportCongestionDuration"); }
    void ResetMeters(Peripheral&) override { Add("ResetMeters"); }
};

// Peripheral 5000 linked to QTF 1 (handle 11).
class QtfNotificationsTest : public PeripheralFixture {
  protected:
    void SetUp() override {
        PeripheralFixture::SetUp();
        SetPeripheralRoutingServices(&halfHour);
        // The listener writes into the same log as the services, so a test can check its place in
        // the order of calls. The returned key is kept because TearDown needs it for the removal.
        configured = GetPeripheralReportingListeners().configured.Add(
            [this](Peripheral& p, const config_rows_kq::PeripheralConfigRecord& r) {
                halfHour.Add("ConfigureMRDStatistics(" + std::to_string(p.GetPeripheralID()) + "," +
                             std::to_string(r.Operation) + ")");
            });
        block = std::make_unique<QTFCtrlBlock>(1, 11, "qtf1");
        block->SetPeripheralEnabledValue(1);
        block->SetClientType(30);
        block->SetPeripheralIDValue(5000);
        peripheral = std::make_unique<Peripheral>(5000, "PR1", 30);
        ASSERT_TRUE(peripheral->SetQTFCtrlBlock(block.get()));
        sink.sent.clear();
        events.clear();
    }
    // The listener captures this fixture and has to leave the global list before the fixture dies.
    // The peripheral was given a bare pointer to the block, so it is destroyed before the block.
    void TearDown() override {
        GetPeripheralReportingListeners().configured.Remove(configured);
        peripheral.reset();
        block.reset();
        PeripheralFixture::TearDown();
    }
    // The notification code of a CSTA_EVENT frame: area-2 data follows 4 + 18 + 140 bytes.
    static int32_t Code(const SentMessage& m) { return m.Word(162); }

    HalfHourServices halfHour;
    int configured = 0;
    std::unique_ptr<QTFCtrlBlock> block;
    std::unique_ptr<Peripheral> peripheral;
};

// Every sender runs twice, first in QTF_CONFIGURED and then in QTF_ACTIVE, with the sink left
// uncleared in between. A sender that needs the active state therefore gives counts of 0 and then
// 1, the others 1 and then 2.
TEST_F(QtfNotificationsTest, EachSenderFramesItsCodeUnderItsConditions) {
    const std::array<uint8_t, 2644> preRoute{};
    const std::array<uint8_t, 2720> preCall{};
    const std::array<uint8_t, 180> legacy{};
    qtf_notify::RequeryResult requery;
    requery.targetID = 5001;
    struct Case {
        const char* name;
        int32_t code;
        bool needsActive;
        std::function<void(Peripheral&)> send;
    };
    const std::vector<Case> cases = {
        {"half hour", 3, false, [](Peripheral& p) { p.SendQTFHalfHourInd(); }},
        {"time request", 5, false, [](Peripheral& p) { p.GetPeripheralTimeReq(42); }},
        {"pre-route", 10, false, [&](Peripheral& p) { p.SendCallPreRouteIndToQTF(preRoute); }},
        {"pre-call", 19, false, [&](Peripheral& p) { p.SendPreCallToQTF(preCall); }},
        {"agent status", 21, true, [](Peripheral& p) { p.NotifyQTFAboutAgentStatus(42); }},
        {"legacy pre-call", 25, false, [&](Peripheral& p) { p.SendLegacyPreCallIndToQTF(legacy); }},
        {"requery", 26, true, [&](Peripheral& p) { p.SendDeviceTargetRequeryResultInd(requery); }},
        {"attribute login", 28, false, [](Peripheral& p) { p.ProcessVoiceAgentAttributeLoginResp(7, 42); }},
        {"agent status ex", 29, true, [](Peripheral& p) { p.NotifyQTFAboutAgentStatusEx(42); }},
    };
    // Code 26 is sent only while this is set; without it the requery case would give no frame even
    // in QTF_ACTIVE.
    peripheral->SetNotifyDeviceTargetPreCall(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink.sent.clear();
        peripheral->SetStateValue(QTF_CONFIGURED);
        c.send(*peripheral);
        ASSERT_EQ(sink.sent.size(), c.needsActive ? 0u : 1u);
        peripheral->SetStateValue(QTF_ACTIVE);
        c.send(*peripheral);
        ASSERT_EQ(sink.sent.size(), c.needsActive ? 1u : 2u);
        const SentMessage& m = sink.sent.back();
        EXPECT_EQ(m.type, 7);
        // 3034 bytes: 22 in front, 140 of CSTA image, and an area-2 block that has its full 2872
        // bytes whichever notification it carries. The words at 4 and 12 repeat the two lengths.
        ASSERT_EQ(m.body.size(), 4u + 18 + 140 + 2872);
        EXPECT_EQ(m.Word(0), 5000);
        EXPECT_EQ(m.Word(4), 140);
        EXPECT_EQ(m.Word(12), 2872);
        EXPECT_EQ(platform::LoadU16(m.body.data() + 18), 6);
        EXPECT_EQ(platform::LoadU16(m.body.data() + 20), 93);
        EXPECT_EQ(Code(m), c.code);
    }
    // The requery result also needs the peripheral's wish to hear of device-target pre-calls.
    sink.sent.clear();
    // The state is still QTF_ACTIVE from the loop, so the cleared flag alone accounts for the
    // missing frame.
    peripheral->SetNotifyDeviceTargetPreCall(0);
    peripheral->SendDeviceTargetRequeryResultInd(requery);
    EXPECT_TRUE(sink.sent.empty());
    // Attribute logins exist in qvo-tvl only.
    env.settings.TVLFlavour = false;
    peripheral->ProcessVoiceAgentAttributeLoginResp(7, 42);
    EXPECT_TRUE(sink.sent.empty());
}

TEST_F(QtfNotificationsTest, NoFrameWithoutAQtfHandleOrForAClassThatIsNotFramed) {
    Peripheral alone(6000, "PR2", 30);
    alone.SetStateValue(QTF_ACTIVE);
    // One of these two senders needs the active state and the other does not; with the state
    // already active, the missing control block is what stops both.
    alone.NotifyQTFAboutAgentStatus(1);
    alone.SendQTFHalfHourInd();
    EXPECT_TRUE(sink.sent.empty());

    CSTAImage* image = peripheral->PrepareCSTAEventImage(CSTA_CALL_CLEARED);
    ASSERT_NE(image, nullptr);
    peripheral->SendCSTAToQTF(*image, nullptr);  // class 4: not framed
    EXPECT_TRUE(sink.sent.empty());
    EXPECT_EQ(events, std::vector<uint32_t>{kEventCSTAClassNotFramed});
    EXPECT_EQ(peripheral->PrepareCSTAEventImage(55), nullptr);

    // A route answer (class 7) goes with L = 88 and no area 2.
    image->SetHeader(5000, kCSTAClassRouteAnswer, 88);
    peripheral->SendCSTAToQTF(*image, nullptr);
    ASSERT_EQ(sink.sent.size(), 1u);
    // 110 bytes: the frame follows the length in the image's header, not the 140 of an event, and
    // the null second argument gives an area-2 length of 0.
    EXPECT_EQ(sink.sent[0].body.size(), 4u + 18 + 88);
    EXPECT_EQ(sink.sent[0].Word(4), 88);
    EXPECT_EQ(sink.sent[0].Word(12), 0);
}

// A notification can go out while a CSTA event is still being worked on in the process-wide image.
// If the sender built its own event there, the type and private data of the first would be lost;
// the test marks the image and looks for the marks afterwards.
TEST_F(QtfNotificationsTest, ANotificationLeavesTheEventBeingHandledAlone) {
    CSTAImage* event = peripheral->PrepareCSTAEventImage(CSTA_QUEUED);
    ASSERT_EQ(event, &ProcessCSTAEventImage());
    const uint8_t data[4] = {1, 2, 3, 4};
    AppendPrivateData(event->Area2(), data, sizeof data, kPrivateArea2Size);
    peripheral->SetStateValue(QTF_ACTIVE);
    peripheral->NotifyQTFAboutAgentStatus(9);
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_TRUE(CheckCSTAEventType(*event, kCSTAClassUnsolicited, CSTA_QUEUED));
    EXPECT_EQ(PrivateDataLength(event->Area2()), 4);
}

// Three outcomes are told apart. The routing path reports congestion and sends a frame, or resets
// the meters, depending on rcActive. Client type 13 takes that path when the KQ client type is 30
// or 54 and does nothing when it is 51 or 52. Client types 15 and 5 only leave a trace.
TEST_F(QtfNotificationsTest, TimerNotificationByClientType) {
    struct Case {
        int32_t clientType;
        int32_t kqClientType;
        bool rcActive;
        std::vector<std::string> log;
        int frames;
        bool traced;
    };
    const Case cases[] = {
        {30, 30, true, {"ReportCongestionDuration"}, 1, false},
        {30, 30, false, {"ResetMeters"}, 0, false},
        {51, 51, true, {"ReportCongestionDuration"}, 1, false},
        {52, 30, false, {"ResetMeters"}, 0, false},
        {54, 54, true, {"ReportCongestionDuration"}, 1, false},
        {13, 30, true, {"ReportCongestionDuration"}, 1, false},
        {13, 54, false, {"ResetMeters"}, 0, false},
        {13, 51, true, {}, 0, false},  // an IVR of a simplified deployment is skipped
        {13, 52, true, {}, 0, false},
        {15, 30, true, {}, 0, true},
        {5, 30, true, {}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.clientType) + " on KQ " + std::to_string(c.kqClientType));
        // The client type is a constructor argument, so each case needs its own peripheral. It
        // borrows the fixture's control block and lets go of it at the end of the round, before
        // the next case links it again.
        Peripheral p(5000, "PR1", c.clientType);
        p.SetQTFCtrlBlock(block.get());
        env.settings.KQClientType = c.kqClientType;
        halfHour.rcActive = c.rcActive;
        halfHour.log.clear();
        sink.sent.clear();
        traces.clear();
        p.TimerNotification(0x5A8E6000);
        EXPECT_EQ(halfHour.log, c.log);
        ASSERT_EQ(static_cast<int>(sink.sent.size()), c.frames);
        if (c.frames == 1) {
            EXPECT_EQ(Code(sink.sent[0]), 3);
        }
        const std::string trace =
            "Peripheral::TimerNotification - For Peripheral 5000. Is the QTF providing the Half-Hour!!!!!";
        EXPECT_EQ(traces == std::vector<std::string>{trace}, c.traced);
        p.SetQTFCtrlBlock(nullptr);
    }
}

// In the state SetUp leaves, the update is refused: the call returns false, sends nothing and
// keeps the extended-agent flag. In QTF_IDLE it is sent, and the flag is back at 0 afterwards.
TEST_F(QtfNotificationsTest, MediaRoutingDomainUpdateGoldenAndOnlyPastQtfNull) {
    block->SetExtendedAgentPeripheral(1);
    EXPECT_FALSE(peripheral->SendQTFMediaRoutingDomainUpdate(1, 3, 2));
    EXPECT_TRUE(sink.sent.empty());
    EXPECT_EQ(block->GetExtendedAgentPeripheral(), 1);
    peripheral->SetStateValue(QTF_IDLE);
    // Pairs of row operation and the action word in the frame: 1 and 3 both go out as 1, and 2
    // stays 2.
    for (auto [operation, action] : {std::pair{1, 1}, std::pair{3, 1}, std::pair{2, 2}}) {
        sink.sent.clear();
        ASSERT_TRUE(peripheral->SendQTFMediaRoutingDomainUpdate(operation, 3, 0x102));
        ASSERT_EQ(sink.sent.size(), 1u);
        EXPECT_EQ(sink.sent[0].type, 8);
        // clang-format off
        const std::vector<uint8_t> golden = {
            0x88, 0x13, 0, 0,  static_cast<uint8_t>(action), 0, 0, 0,  22, 0, 0, 0,  1, 0, 0, 0,
            3, 0, 0, 0,  0x02, 0x01, 0, 0,   // domain 3, media class 0x102
        };
        // clang-format on
        EXPECT_EQ(sink.sent[0].body, golden);
    }
    EXPECT_EQ(block->GetExtendedAgentPeripheral(), 0);
}

// Configuring the manager reaches a second peripheral: the linked IVR changes from client type 15
// to 13, takes over the service strings, and sends its own QTF a kind-2 message for operation 3
// but not for operation 1.
TEST_F(QtfNotificationsTest, SetConfigurationHandsTheRowToStatisticsAndToLinkedIVRs) {
    Peripheral manager(7000, "CM", 51);
    Peripheral ivr(7001, "IVR", 15);
    ivr.SetQTFCtrlBlock(block.get());
    ivr.SetStateValue(QTF_ACTIVE);
    manager.AddIVRPeripheral(&ivr);
    config_rows_kq::PeripheralConfigRecord row;
    row.Operation = 3;
    row.ClientType = 51;
    row.PDServicePeripheralID = 7002;
    row.AbandonedCallWaitTime = 11;
    row.AnsweredShortCallsThreshold = 12;
    row.PDServiceVariableConfig = "v /CTI=YY";
    row.PDServiceCFGString = "cfg";
    manager.SetConfiguration(row);
    EXPECT_EQ(halfHour.log.front(), "ConfigureMRDStatistics(7000,3)");
    EXPECT_EQ(ivr.GetClientType(), 13);
    EXPECT_EQ(ivr.GetPDServiceCFGString(), "cfg");
    // The /CTI= part is cut out of the string and turned into bits: the two Y become bits 12 and
    // 13, a map of 0x3000.
    EXPECT_EQ(ivr.GetPDServiceVariableConfig(), "v ");
    EXPECT_EQ(ivr.GetCTIVariableMap(), (1 << 12) | (1 << 13));
    // The IVR's QTF hears of the update with the call manager's strings.
    ASSERT_EQ(sink.sent.size(), 1u);
    const SentMessage& kind2 = sink.sent[0];
    EXPECT_EQ(kind2.Word(0), 7001);
    EXPECT_EQ(kind2.Word(8), 2);
    // The entry starts behind 16 header bytes and has this value at its offset 12, so the row's 11
    // is read at body offset 28.
    EXPECT_EQ(kind2.Word(16 + 12), 11);  // abandoned call wait time
    const std::string body(kind2.body.begin(), kind2.body.end());
    // Looks for a 16-bit length of 3 followed by the text. The literal is split because the hex
    // escape would otherwise swallow the c and f of cfg, and the explicit 5 keeps the string from
    // ending at the zero byte.
    EXPECT_NE(body.find(std::string("\x03\x00"
                                    "cfg",
                                    5)),
              std::string::npos);
    // An addition does not resend.
    sink.sent.clear();
    row.Operation = 1;
    manager.SetConfiguration(row);
    EXPECT_TRUE(sink.sent.empty());
    // Both peripherals are locals, and ivr, declared after manager, is destroyed first; the
    // manager has to forget it while it still exists.
    manager.RemoveAllIVRPeripherals(0);
    ivr.SetQTFCtrlBlock(nullptr);
}

TEST_F(QtfNotificationsTest, TerminalAddressesAreFiledDumpedAndDeletedWithThePeripheral) {
    auto* desk = new TerminalAddress(peripheral.get(), "SEP001", "Phone", 7);
    desk->AddAddress("1001");
    desk->AddAddress("1002");
    auto* soft = new TerminalAddress(peripheral.get(), "CSF002", "Soft", 8);
    peripheral->AddTerminalAddress(desk);
    peripheral->AddTerminalAddress(soft);
    EXPECT_EQ(peripheral->FindTerminalAddress("SEP001"), desk);
    EXPECT_EQ(peripheral->FindTerminalAddress("none"), nullptr);
    std::string text;
    peripheral->DumpTerminalAddresses(text);
    // The dump runs by terminal name, not in filing order. A terminal without addresses ends right
    // after its label with no line break, so the next one continues on that line.
    EXPECT_EQ(text,
              "TermName: CSF002\nTermTypeName: Soft,TermType: 8\nAddresses :"
              "TermName: SEP001\nTermTypeName: Phone,TermType: 7\nAddresses :1001\n1002\n");
    peripheral->RemoveTerminalAddress("CSF002");
    EXPECT_EQ(peripheral->FindTerminalAddress("CSF002"), nullptr);
    // An address destroyed elsewhere leaves no entry behind.
    DestroyObject(desk);
    EXPECT_EQ(peripheral->FindTerminalAddress("SEP001"), nullptr);
    peripheral->AddTerminalAddress(new TerminalAddress(peripheral.get(), "X", "T", 1));
    peripheral->RemoveAllObjects();
    EXPECT_EQ(peripheral->FindTerminalAddress("X"), nullptr);
}

TEST_F(QtfNotificationsTest, TerminalAddressesFileThemselvesAgainAfterAStateTransfer) {
    peripheral.reset();  // only registered objects go into the state
    RegisterTimers();
    auto* owner = new Peripheral(5100, "PR3", 30);
    owner->Register();
    auto* address = new TerminalAddress(owner, "SEP003", "Phone", 7);
    address->AddAddress("2001");
    address->Register();
    owner->AddTerminalAddress(address);
    transfer_test::StateRecords records;
    uint32_t checksum = 0;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records, &checksum), 1);
    // The sending side is cleared away before anything is received, so the peripheral found later
    // can only come from the records.
    owner->RemoveAllObjects();
    DestroyObject(owner);
    DeleteTimers();

    const int result = transfer_test::ReceiveStateRecords(records);
    // Prints the events displayed so far, since the assertion below would end the test with the
    // bare result code.
    if (result != 1) {
        for (const auto& record : outputs.displayed)
            std::fprintf(stderr, "%s\n", LnqPlainEventText(record.data()).c_str());
    }
    ASSERT_EQ(result, 1);
    Peripheral* standby = nullptr;
    ObjectList* all = GetObjectList();
    // The receiver creates its own objects, so the new peripheral is looked up by class name in
    // the global list. The cast relies on that comparison, and with several matches the last would
    // win.
    for (StdObjectBase* object = all->first; object != nullptr; object = all->Next(object)) {
        if (std::string(object->GetClassName()) == "Peripheral") standby = static_cast<Peripheral*>(object);
    }
    ASSERT_NE(standby, nullptr);
    TerminalAddress* received = standby->FindTerminalAddress("SEP003");
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(received->GetPeripheral(), standby);
    EXPECT_EQ(received->GetAddresses(), std::vector<std::string>{"2001"});
    EXPECT_EQ(received->GetTerminalType(), 7);
    standby->RemoveAllObjects();
    DestroyObject(standby);
}

}  // namespace qtf_notifications_test_local
