// The peripheral as the control block sees it: the maker registered by the peripheral model, the QTF-link
// operations of the lower interface, and the supervision the control block's peripheral monitor runs over
// every peripheral of its table.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "controller/peripheral_base/peripheral_base.h"
#include "controller/test_peripheral_test_support.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_model.h"
#include "model/peripheral/peripheral_test_support.h"
#include "model/peripheral/peripheral_timer.h"
#include "model/peripheral/qtf_link/qtf_requests.h"

namespace peripheral_supervision_test_local {

using namespace peripheral_test;

class PeripheralSupervisionTest : public PeripheralFixture {
  protected:
    // A configured peripheral of client type 30 linked to its own QTF block (both sides present, side A
    // active).
    Peripheral* Add(int32_t id) {
        auto qtf = std::make_unique<QTFCtrlBlock>(static_cast<int32_t>(blocks.size() + 1),
                                                  static_cast<uint8_t>(40 + blocks.size()), "qtf");
        qtf->SetPeripheralEnabledValue(1);
        qtf->SetClientType(30);
        qtf->SetPeripheralIDValue(id);
        qtf->SetQTFPresentState(1, 1);
        qtf->SetQTFPresentState(0, 1);
        qtf->SetActiveSide(1);
        auto peripheral = std::make_unique<Peripheral>(id, "p", 30);
        peripheral->GetTimer(PeripheralTimer::kMediaLoginRequest)->Cancel();
        EXPECT_TRUE(peripheral->SetQTFCtrlBlock(qtf.get()));
        peripheral->ConfigurationComplete();
        blocks.push_back(std::move(qtf));
        peripherals.push_back(std::move(peripheral));
        return peripherals.back().get();
    }
    // One pass of the control block's peripheral monitor: every peripheral in table order.
    void MonitorPass() {
        for (auto& peripheral : peripherals) static_cast<PeripheralBase&>(*peripheral).Supervise();
    }
    int IdleRequestsSent() const {
        return static_cast<int>(std::count_if(sink.sent.begin(), sink.sent.end(), [](const SentMessage& m) {
            return m.type == qtf_requests::QTF_SET_IDLE_REQ;
        }));
    }
    void TearDown() override {
        peripherals.clear();
        blocks.clear();
        PeripheralFixture::TearDown();
    }

    std::vector<std::unique_ptr<QTFCtrlBlock>> blocks;
    std::vector<std::unique_ptr<Peripheral>> peripherals;
};

TEST_F(PeripheralSupervisionTest, TheModelRegistersTheMakerOfItsPeripherals) {
    RemovePeripheralMaker();
    InstallPeripheralModel();
    PeripheralBase* made = MakePeripheral(5000, "PR1", 30);
    ASSERT_NE(dynamic_cast<Peripheral*>(made), nullptr);
    EXPECT_EQ(made->GetPeripheralID(), 5000);
    EXPECT_EQ(made->GetName(), "PR1");
    EXPECT_EQ(made->GetClientType(), 30);
    DestroyObject(made);
    RemovePeripheralMaker();
}

// What maintenance mode and the KQ link reach through the lower interface is the peripheral's own state.
TEST_F(PeripheralSupervisionTest, TheLowerInterfaceAnswersWithThePeripheralsOwnState) {
    Peripheral* peripheral = Add(5000);
    PeripheralBase& base = *peripheral;
    EXPECT_EQ(base.GetStateInitTime(), env.now + 10 * kSecond);
    base.SetStateValue(QTF_IDLE);
    EXPECT_EQ(peripheral->GetState(), QTF_IDLE);
    EXPECT_TRUE(sink.sent.empty());  // no transition
    base.ConfigureQTF();
    EXPECT_FALSE(sink.sent.empty());
}

// Suspending the logger data updates: the service request timers stop and the next end of configuration
// asks for a temporary agent ID range again.
TEST_F(PeripheralSupervisionTest, TheServiceRequestTimersStopAndATempIDRangeIsNeededAgain) {
    Peripheral* peripheral = Add(5000);
    PeripheralBase& base = *peripheral;
    for (int32_t kind : {PeripheralTimer::kStartPD, PeripheralTimer::kStartRC}) {
        peripheral->GetTimer(kind)->StartSeconds(30);
    }
    PeripheralTimer* other = peripheral->GetTimer(PeripheralTimer::kAgentGroupRT);
    other->StartSeconds(30);
    base.StopServiceRequestTimers();
    EXPECT_FALSE(peripheral->GetTimer(PeripheralTimer::kStartPD)->IsPending());
    EXPECT_FALSE(peripheral->GetTimer(PeripheralTimer::kStartRC)->IsPending());
    EXPECT_TRUE(other->IsPending());
    other->Cancel();

    output.sent.clear();
    peripheral->ConfigurationComplete();
    EXPECT_TRUE(output.sent.empty());  // the range was asked for when the peripheral was configured
    base.SetTempIDRangeNeeded();
    peripheral->ConfigurationComplete();
    ASSERT_EQ(output.sent.size(), 1u);
    EXPECT_EQ(output.sent[0].type, 20);  // GET_PERIPHERAL_TEMP_ID_REQ
}

// QTF states past their time-outs go back to the null state; an active peripheral heard from recently is
// monitored; a peripheral in its idle restart delay is left alone.
TEST_F(PeripheralSupervisionTest, TheMonitorPassTimesOutQTFStates) {
    env.settings.QTFIdleRetryDelayTime = 100;
    Peripheral* p1 = Add(1);
    Peripheral* p2 = Add(2);
    Peripheral* p3 = Add(3);
    Peripheral* p4 = Add(4);
    // Peripheral 4 reaches the idle retry limit: its restarts pause for 100 s.
    for (int i = 0; i < 3; ++i) p4->SetState(QTF_NULL);
    ASSERT_GT(p4->GetQTFIdleDelayRestartTime(), env.now);
    p4->SetStateValue(QTF_IDLE);
    p1->SetState(QTF_NULL);
    p1->SetState(QTF_IDLE);
    for (Peripheral* active : {p2, p3}) {
        active->SetState(QTF_NULL);
        active->SetState(QTF_IDLE);
        active->SetState(QTF_CONFIGURED);
        active->SetState(QTF_ACTIVE);
        ASSERT_EQ(active->GetState(), QTF_ACTIVE);
    }
    const uint64_t start = env.now;
    p2->SetLastQTFNotification(start);
    p3->SetLastQTFNotification(start + kSecond);
    env.now = start + 21 * kSecond;
    events.clear();
    services.log.clear();
    MonitorPass();
    EXPECT_EQ(p1->GetState(), QTF_NULL);
    EXPECT_EQ(p2->GetState(), QTF_NULL);
    EXPECT_EQ(p3->GetState(), QTF_ACTIVE);
    EXPECT_EQ(p4->GetState(), QTF_IDLE);
    EXPECT_EQ(events.front(), Peripheral::kEventIdleTimeout);
    EXPECT_NE(std::find(events.begin(), events.end(), Peripheral::kEventActiveTimeout), events.end());
    EXPECT_NE(std::find(services.log.begin(), services.log.end(), "MonitorRoutedCalls"), services.log.end());
}

// A new peripheral's state time lies ahead of the clock: the monitor does not restart it before the null
// time-out has passed from that time (the elapsed time is signed, not wrapped).
TEST_F(PeripheralSupervisionTest, ANewPeripheralIsNotRestartedBeforeItsStateTime) {
    const uint64_t created = env.now;
    Add(5000);
    for (uint64_t seconds : {1, 9, 19, 20}) {
        env.now = created + seconds * kSecond;
        MonitorPass();
        EXPECT_EQ(IdleRequestsSent(), 0) << seconds;
    }
    env.now = created + 21 * kSecond;  // 11 s past its state time
    MonitorPass();
    EXPECT_EQ(IdleRequestsSent(), 1);
}

}  // namespace peripheral_supervision_test_local
