#include "model/peripheral/device_target/device_target_abort.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controller/pre_routed/pre_routed_services.h"
#include "model/peripheral/calls/test_call.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_test_support.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"

namespace device_target_abort_test_local {

using namespace peripheral_test;

// DeviceTargetAbortInd byte for byte: client number, the record, 4 zero bytes, the VString.
TEST(DeviceTargetAbortInd, GoldenLayout) {
    auto body = device_target_abort_ind::Build(2, 5000, RouterCallKey{150001, 77}, -5, 9001, "4001");
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(*body, (std::vector<uint8_t>{2,    0,    0, 0, 0x88, 0x13, 0,    0,    0xF1, 0x49, 0x02, 0,
                                           77,   0,    0, 0, 0xFB, 0xFF, 0xFF, 0xFF, 0,    0,    0,    0,
                                           0x29, 0x23, 0, 0, 4,    0,    '4',  '0',  '0',  '1',  0,    0}));
    auto empty = device_target_abort_ind::Build(1, 5000, RouterCallKey{1, 2}, 0, 3, "");
    ASSERT_TRUE(empty.has_value());
    ASSERT_EQ(empty->size(), 28u + 4u);  // an empty VString: its length and two NULs
    EXPECT_EQ(std::vector<uint8_t>(empty->begin() + 28, empty->end()), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_FALSE(device_target_abort_ind::Build(1, 5000, RouterCallKey{}, 0, 3, std::string(0x10000, 'x')));
}

// The peripheral's device-target abort notice byte for byte: client number, six words (peripheral, day,
// router call id, sequence number, reason, peripheral target), the device's VString.
TEST(DeviceTargetAbortNotice, GoldenLayout) {
    auto body = device_target_abort_notice::Build(2, 5000, RouterCallKey{150001, 77}, 3, 1, 9001, "SEP2001");
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(*body,
              (std::vector<uint8_t>{2, 0, 0,   0,   0x88, 0x13, 0,   0,   0xF1, 0x49, 0x02, 0,    77, 0,
                                    0, 0, 3,   0,   0,    0,    1,   0,   0,    0,    0x29, 0x23, 0,  0,
                                    7, 0, 'S', 'E', 'P',  '2',  '0', '0', '1',  0,    0,    0}));
    EXPECT_FALSE(
        device_target_abort_notice::Build(1, 5000, RouterCallKey{}, 0, 1, 3, std::string(0x10000, 'x')));
}

// The central controller's notice, the reporting's dummy record and the device target's extension.
struct Recorder : DeviceTargetAbortSender, DeviceTargetPreCalls {
    void Send(const std::array<uint8_t, device_target_abort::kBodySize>& body) override {
        notices.emplace_back(body.begin(), body.end());
    }
    std::string AgentExtensionOfTarget(Peripheral&, int32_t) override { return extension; }
    void SendDummyTerminationCallDetail(Peripheral&, PeripheralPreRoutedCall& call, int32_t target,
                                        int32_t value) override {
        dummies.push_back(std::to_string(call.GetPeripheralTargetID()) + "/" + std::to_string(target) + "/" +
                          std::to_string(value));
    }
    std::vector<std::vector<uint8_t>> notices;
    std::vector<std::string> dummies;
    std::string extension = "4001";
};

// Peripheral 5000 (QTF 1) with one pending pre-routed call for network target 9001 and two CTI clients.
class DeviceTargetAbortTest : public PeripheralFixture {
  protected:
    void SetUp() override {
        PeripheralFixture::SetUp();
        SetDeviceTargetAbortSender(&recorder);
        SetDeviceTargetPreCalls(&recorder);
        block = std::make_unique<QTFCtrlBlock>(1, 11, "qtf1");
        block->SetPeripheralEnabledValue(1);
        block->SetClientType(30);
        block->SetPeripheralIDValue(5000);
        peripheral = std::make_unique<Peripheral>(5000, "PR1", 30);
        ASSERT_TRUE(peripheral->SetQTFCtrlBlock(block.get()));
        services.ctiServers = {{1, 21}, {2, 22}};
        call.targetID = call.networkTargetID = 9001;
        call.key = RouterCallKey{150001, 77};
        call.events = &log;
        peripheral->Calls().AddPendingPreRoutedCall(call);
        sink.sent.clear();
    }
    void TearDown() override {
        peripheral->Calls().RemovePendingRNAAbortPreRoutedCall(call);
        peripheral->Calls().RemovePendingPreRoutedCall(call);
        peripheral.reset();
        block.reset();
        SetDeviceTargetPreCalls(nullptr);
        SetDeviceTargetAbortSender(nullptr);
        PeripheralFixture::TearDown();
    }
    void Abort(int32_t target = 9001, int32_t agent = -1) {
        DeviceTargetAbort(*peripheral, 1, 150001, 77, 31, target, 0, agent);
    }
    std::vector<RecordingOutput::Message> CtiMessages() const {
        std::vector<RecordingOutput::Message> out;
        for (const auto& m : output.sent)
            if (m.type == device_target_abort_ind::kType) out.push_back(m);
        return out;
    }
    // The notification codes of the QTF's CSTA frames (area-2 data after 4 + 18 + 140 bytes).
    std::vector<int32_t> QtfCodes() const {
        std::vector<int32_t> out;
        for (const SentMessage& m : sink.sent) out.push_back(m.Word(162));
        return out;
    }

    Recorder recorder;
    std::unique_ptr<QTFCtrlBlock> block;
    std::unique_ptr<Peripheral> peripheral;
    calls_test::TestPreRoutedCall call;
    std::vector<std::string> log;
};

// An aborted pre-call: one type-33 notice, one dummy record, one type-36 message per CTI client, and the
// call back to the pool; a second abort of the same target finds nothing and sends nothing.
TEST_F(DeviceTargetAbortTest, AnAbortedPreCallIsToldOnceAndReleased) {
    Abort();
    Abort();
    ASSERT_EQ(recorder.notices.size(), 1u);
    const auto notice = device_target_abort::Build(5000, RouterCallKey{150001, 77}, 9001, 1);
    EXPECT_EQ(recorder.notices[0], std::vector<uint8_t>(notice.begin(), notice.end()));
    EXPECT_EQ(recorder.dummies, (std::vector<std::string>{"9001/9001/-1"}));
    const auto cti = CtiMessages();
    ASSERT_EQ(cti.size(), 2u);
    EXPECT_EQ(cti[0].handle, 21);
    EXPECT_EQ(cti[1].handle, 22);
    EXPECT_EQ(cti[1].subHeaderType, 255);
    EXPECT_EQ(cti[1].body,
              *device_target_abort_ind::Build(2, 5000, RouterCallKey{150001, 77}, 31, 9001, "4001"));
    EXPECT_EQ(log, (std::vector<std::string>{"ReleaseToPool(9001)"}));
    EXPECT_EQ(peripheral->Calls().GetNumPendingPreRoutedCalls(), 0);
    EXPECT_TRUE(sink.sent.empty());
}

// An extension that no VString can carry drops the CTI messages only: the notice and the dummy record go
// once, the call is released, and a later abort (the pre-call monitor's timeout) finds nothing to repeat.
TEST_F(DeviceTargetAbortTest, AFailedIndicationStillFinishesTheRemoval) {
    recorder.extension = std::string(0x10000, '7');
    Abort();
    Abort();
    EXPECT_TRUE(CtiMessages().empty());
    EXPECT_EQ(TraceCount("Peripheral::DeviceTargetAbort - DeviceTargetAbortInd VString encoding failed!"), 2);
    EXPECT_EQ(recorder.notices.size(), 1u);
    EXPECT_EQ(recorder.dummies.size(), 1u);
    EXPECT_EQ(log, (std::vector<std::string>{"ReleaseToPool(9001)"}));
}

// A requery call is not reported to the central controller: the QTF hears of it (code 20) only while
// active and asking for device-target pre-calls, and the call waits in the pending ring-no-answer list.
TEST_F(DeviceTargetAbortTest, ARequeryCallWaitsForItsResult) {
    struct Case {
        int32_t state, notify;
        bool told;
    };
    for (const Case& c :
         {Case{QTF_ACTIVE, 1, true}, Case{QTF_CONFIGURED, 1, false}, Case{QTF_ACTIVE, 0, false}}) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " notify " << c.notify);
        peripheral->Calls().RemovePendingRNAAbortPreRoutedCall(call);
        if (peripheral->Calls().FindPendingPreRoutedCall(9001) == nullptr)
            peripheral->Calls().AddPendingPreRoutedCall(call);
        call.requery = true;
        peripheral->SetStateValue(c.state);
        peripheral->SetNotifyDeviceTargetPreCall(c.notify);
        sink.sent.clear();
        output.sent.clear();
        Abort();
        EXPECT_TRUE(recorder.notices.empty());
        EXPECT_TRUE(recorder.dummies.empty());
        EXPECT_EQ(CtiMessages().size(), 2u);
        EXPECT_EQ(QtfCodes(), c.told ? std::vector<int32_t>{20} : std::vector<int32_t>{});
        if (c.told) {
            EXPECT_EQ(sink.sent[0].Word(166), 150001);
            EXPECT_EQ(sink.sent[0].Word(170), 77);
            EXPECT_EQ(sink.sent[0].Word(174), 9001);
            EXPECT_EQ(sink.sent[0].Word(178), 0);
        }
        EXPECT_TRUE(call.pendingRNADT);
        EXPECT_EQ(call.queueInit, env.now);
        EXPECT_EQ(peripheral->Calls().GetNumPendingRNAAbortPreRoutedCalls(), 1);
        EXPECT_EQ(peripheral->Calls().GetNumPendingPreRoutedCalls(), 0);
        EXPECT_TRUE(log.empty());
    }
}

// A peripheral torn down while a requery pre-call still waits out its ring-no-answer hold-off leaves no
// pre-call behind: the sweep of its forced call ending keeps the young one, so the tear-down releases it,
// unanswered (a pre-call kept on stayed in use in the control block's pool pointing at the deleted
// peripheral). One whose hold-off has passed is answered by the sweep as before.
TEST_F(DeviceTargetAbortTest, ATornDownPeripheralReleasesThePreCallsAwaitingTheirRingNoAnswer) {
    struct Case {
        int32_t holdOff;
        std::vector<std::string> events;
    };
    for (const Case& c :
         {Case{30, {"ReleaseToPool(9001)"}}, Case{0, {"RNAAbortCallHandler(9001)", "ReleaseToPool(9001)"}}}) {
        SCOPED_TRACE(testing::Message() << "hold-off " << c.holdOff);
        // A fresh peripheral 5000 on QTF 1 for each case, its pre-call pending as the fixture files it.
        peripheral->Calls().RemovePendingPreRoutedCall(call);
        peripheral.reset();
        peripheral = std::make_unique<Peripheral>(5000, "PR1", 30);
        ASSERT_TRUE(peripheral->SetQTFCtrlBlock(block.get()));
        peripheral->Calls().AddPendingPreRoutedCall(call);
        block->SetRNATCDHoldOffTimeout(c.holdOff);
        call.requery = true;
        Abort();
        ASSERT_EQ(peripheral->Calls().GetNumPendingRNAAbortPreRoutedCalls(), 1);
        log.clear();
        peripheral->RemoveAllObjects();
        EXPECT_EQ(peripheral->Calls().GetNumPendingRNAAbortPreRoutedCalls(), 0);
        EXPECT_FALSE(call.pendingRNADT);
        EXPECT_EQ(log, c.events);
    }
}

// The peripheral's own notice goes to every CTI client and, with the QTF active and taking device-target
// aborts, to the QTF (code 20); a device text no VString can carry sends nothing at all.
TEST_F(DeviceTargetAbortTest, TheNoticeReachesTheCtiClientsAndTheQtfUnlessItsDeviceCannotBeWritten) {
    struct Case {
        const char* name;
        int32_t state, notify;
        std::string device;
        size_t cti;
        std::vector<int32_t> qtf;
    };
    const std::string tooLong(0x10000, '7');
    for (const Case& c : {Case{"active, notified", QTF_ACTIVE, 1, "SEP2001", 2, {20}},
                          Case{"not active", QTF_CONFIGURED, 1, "", 2, {}},
                          Case{"not notified", QTF_ACTIVE, 0, "SEP2001", 2, {}},
                          Case{"device too long", QTF_ACTIVE, 1, tooLong, 0, {}}}) {
        peripheral->SetStateValue(c.state);
        peripheral->SetNotifyDeviceTargetPreCall(c.notify);
        sink.sent.clear();
        output.sent.clear();
        SendNotifyDeviceTargetAbort(*peripheral, 1, 150001, 77, 3, 9001, c.device.c_str());
        const auto cti = CtiMessages();
        ASSERT_EQ(cti.size(), c.cti) << c.name;
        if (c.cti > 0) {
            EXPECT_EQ(cti[1].handle, 22) << c.name;
            EXPECT_EQ(cti[1].body, *device_target_abort_notice::Build(2, 5000, RouterCallKey{150001, 77}, 3,
                                                                      1, 9001, c.device))
                << c.name;
        }
        EXPECT_EQ(QtfCodes(), c.qtf) << c.name;
        if (!c.qtf.empty()) {
            EXPECT_EQ(sink.sent[0].Word(166), 150001);
            EXPECT_EQ(sink.sent[0].Word(170), 77);
            EXPECT_EQ(sink.sent[0].Word(174), 9001);
        }
    }
    EXPECT_EQ(
        TraceCount("Peripheral::SendNotifyDeviceTargetAbort - DeviceTargetAbortInd VString encoding failed!"),
        1);
    EXPECT_TRUE(recorder.notices.empty());
    EXPECT_EQ(peripheral->Calls().GetNumPendingPreRoutedCalls(), 1) << "the pending call stays";
}

// An unknown network target without an agent does nothing at all.
TEST_F(DeviceTargetAbortTest, AnUnknownTargetWithoutAgentDoesNothing) {
    Abort(9002, 0);
    EXPECT_TRUE(recorder.notices.empty());
    EXPECT_TRUE(output.sent.empty());
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(peripheral->Calls().GetNumPendingPreRoutedCalls(), 1);
}

}  // namespace device_target_abort_test_local
