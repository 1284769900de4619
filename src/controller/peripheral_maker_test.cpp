#include "controller/peripheral_base/peripheral_maker.h"

#include <gtest/gtest.h>

#include "controller/model_test_support.h"
#include "controller/test_peripheral_test_support.h"

namespace peripheral_maker_test_local {

class PeripheralMakerTest : public controller_test::ModelTest {};

// Without a registered maker the control block makes no peripheral; a second maker is refused while one
// is registered, and the registered one makes every peripheral.
TEST_F(PeripheralMakerTest, OnlyTheRegisteredMakerMakesPeripherals) {
    CreateModel();
    RemovePeripheralMaker();
    EXPECT_EQ(block->AddPeripheral(5000, "PR1", 47), nullptr);
    EXPECT_EQ(block->GetNumPeripherals(), 0);

    int made = 0;
    ASSERT_TRUE(RegisterPeripheralMaker([&made](int32_t id, const char* name, int32_t clientType) {
        ++made;
        return new TestPeripheral(id, name, clientType);
    }));
    EXPECT_FALSE(
        RegisterPeripheralMaker([](int32_t, const char*, int32_t) -> PeripheralBase* { return nullptr; }));
    EXPECT_FALSE(RegisterPeripheralMaker(nullptr));
    PeripheralBase* peripheral = block->AddPeripheral(5000, "PR1", 47);
    ASSERT_NE(peripheral, nullptr);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(block->FindPeripheral(5000), peripheral);
    EXPECT_EQ(peripheral->GetName(), "PR1");
}

}  // namespace peripheral_maker_test_local
