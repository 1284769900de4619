// The configuration-update (CNFG) dialogue end to end on a duplex pair: qtf-sim, the QTF of peripheral 5000,
// sends CNFG messages (QTF type 33) once its link is active. The one for its own peripheral reaches
// central-sim once, as class 129 of the CNFG type with the body unchanged behind the sub-header; one naming
// another peripheral and one whose body is above 4000 bytes are traced by both sides and go nowhere.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qtf_duplex_node_fixture.h"

namespace cnfg_relay_node_test_local {

using namespace qtf_duplex_test;

constexpr uint16_t kPhysicalID = 7;
constexpr int32_t kPeripheral = 5000;

// {peripheral ID; CNFG type 34; UPDATE_CONFIG_ABORT body of `bodyPeripheral`: PhysCtrlId, PeripheralID,
// Status 2, TransactionID, an empty ErrorText} padded with `extra` zero bytes, in hex.
std::string AbortHex(int32_t bodyPeripheral, uint32_t transactionID, size_t extra = 0) {
    Row message;
    message.bytes.assign(8 + 16 + extra, 0);
    platform::StoreU32(message.bytes.data(), static_cast<uint32_t>(kPeripheral));
    platform::StoreU32(message.bytes.data() + 4, 34);
    platform::StoreU16(message.bytes.data() + 8, kPhysicalID);
    platform::StoreU16(message.bytes.data() + 10, static_cast<uint16_t>(bodyPeripheral));
    platform::StoreU16(message.bytes.data() + 12, 2);
    platform::StoreU32(message.bytes.data() + 16, transactionID);
    return message.Hex();
}

class CnfgRelayNodeTest : public QtfDuplexNodeFixture {};

TEST_F(CnfgRelayNodeTest, AQtfsConfigurationUpdateReachesTheCentralControllerOnlyForItsOwnPeripheral) {
    std::unique_ptr<ChildProcess> a, b;
    ASSERT_NO_FATAL_FAILURE(StartBothSides(&a, &b));
    sim_->Send("send " + std::to_string(kHandleA) + " 3 132 010000000100000001000000");  // VKT in service
    ASSERT_TRUE(TickUntil({a.get(), b.get()}, "QVOInput: configuration complete", 1, 20))
        << a->Output() << "----\n"
        << b->Output();
    const std::string active = "Peripheral 5000 state set to QTF_ACTIVE on side SideA.";
    ASSERT_TRUE(TickUntil({a.get(), b.get()}, active, 1, 40)) << a->Output() << "----\n" << b->Output();

    struct Dropped {
        std::string hex;
        const char* trace;
    };
    const Dropped dropped[] = {
        {AbortHex(5001, 0x1111), "for PeripheralID 5001 from the QTF of peripheral 5000: dropped"},
        {AbortHex(kPeripheral, 0x2222, 3985), "from peripheral 5000 (4001 bytes): dropped"},
    };
    for (const Dropped& d : dropped) {
        ASSERT_NE(qtf_->Ask("raw 33 " + d.hex, "@ sent 33 "), "") << qtf_->Output();
        EXPECT_TRUE(Shown(*a, d.trace, 1, kWaitMs)) << a->Output();
        EXPECT_TRUE(Shown(*b, d.trace, 1, kWaitMs)) << b->Output();
    }

    const std::string own = AbortHex(kPeripheral, 0x4433);
    ASSERT_NE(qtf_->Ask("raw 33 " + own, "@ sent 33 "), "") << qtf_->Output();
    const std::string received = central_->WaitFor("@ recv 129 34 ");
    ASSERT_NE(received, "") << central_->Output() << a->Output();
    // Behind the 8-byte sub-header, the CNFG body as the QTF sent it (24 bytes in all).
    const std::string body = own.substr(16);
    EXPECT_EQ(received.substr(received.rfind(' ') + 1 + 16), body) << received;
    EXPECT_NE(received.find(" 24 "), std::string::npos) << received;
    // It is the only CNFG message the central controller received, and it came once.
    int cnfg = 0;
    for (const std::string& line : central_->Lines())
        if (line.rfind("@ recv 129 34 ", 0) == 0) ++cnfg;
    EXPECT_EQ(cnfg, 1) << central_->Output();

    sim_->Send("out-of-service " + std::to_string(kHandleB));
    sim_->Send("out-of-service " + std::to_string(kHandleA));
    a->WaitExit();
    b->WaitExit();
}

}  // namespace cnfg_relay_node_test_local
