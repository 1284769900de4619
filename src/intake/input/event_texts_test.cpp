#include "intake/input/event_texts.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/message_table.h"

namespace event_texts_test_local {

// One event of each subsystem's table: after the intake's installation each is shown with its text (the
// completeness over every event the sources name is scripts/check-event-texts').
TEST(EventTextsTest, EachSubsystemsEventsHaveTheirTexts) {
    InstallEventTexts();
    InstallEventTexts();  // a second call changes nothing
    const uint32_t ids[] = {
        0x21080061,  // the peripheral's QTF active
        0xA1088047,  // a peripheral's trunk group rows
        0x6108C02A,  // the automatic checksum comparison
        0x61588000,  // the QEX server
        0xE108C00A,  // the CSTA image
        0x6108C020,  // the CTI blocks
        0xA1088063,  // the service arrays
        0xA1088027,  // the QTF message intake
        0xE108C008,  // the KQ link's peripheral monitor
        0x61080010,  // the routing-client service
    };
    for (uint32_t id : ids) EXPECT_NE(platform::BuiltInMessageTable().Find(id), nullptr) << std::hex << id;
}

}  // namespace event_texts_test_local
