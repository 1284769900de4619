/*
 * Sets up one model peripheral and reads its state through both ModelPeripheralLink and
 * PeripheralLinkStates, then checks that a TestPeripheral gets defaults instead.
 */
#include "operations/peripheral_link/model_peripheral_link.h"

#include <gtest/gtest.h>

#include "controller/test_peripheral_test_support.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_model.h"
#include "model/peripheral/peripheral_test_support.h"

namespace {

class ModelPeripheralLinkTest : public peripheral_test::PeripheralFixture {};

TEST_F(ModelPeripheralLinkTest, AnswersForAPeripheralAndDefaultsForAStandIn) {
    ModelPeripheralLink link;
    PeripheralLinkStates states;
    PeripheralBase* made = MakeModelPeripheral(5000, "PG1", 30);
    auto* peripheral = dynamic_cast<Peripheral*>(made);
    // The cast gives null when the made object is of another type; ASSERT ends the test there,
    // before the dereferences below.
    ASSERT_NE(peripheral, nullptr);
    EXPECT_FALSE(link.IsConfigured(*peripheral));
    peripheral->ConfigurationComplete();
    EXPECT_TRUE(link.IsConfigured(*peripheral));
    EXPECT_EQ(link.GetStateInitTime(*peripheral), env.now + 10 * peripheral_test::kSecond);
    // The value is written through one class and read through the other, then the reverse, so both
    // have to work on the same state.
    link.SetStateValue(*peripheral, QTF_IDLE);
    EXPECT_EQ(states.GetState(*peripheral), QTF_IDLE);
    states.SetLastQTFNotification(*peripheral);
    EXPECT_EQ(link.GetLastQTFNotification(*peripheral), env.now);

    TestPeripheral standIn(6000, "other", 30);
    EXPECT_FALSE(link.IsConfigured(standIn));
    EXPECT_EQ(states.GetState(standIn), QTF_NULL);
    states.SetState(standIn, QTF_IDLE);  // nothing happens
    DestroyObject(made);
}

}  // namespace
