/*
 * Drives the relay in both directions with recording outputs in place of the process's own. The
 * fixture's finder knows two peripherals, of which one has a QTF block, and the output lambdas
 * collect what would be sent or traced. Each test first passes one good message and checks its
 * bytes, then runs a table of refused ones, for which the count of sent messages must stay at one
 * and the trace must give the reason.
 */
#include "intake/central/cnfg_relay_intake.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "controller/test_peripheral_test_support.h"
#include "foundation/lnq/lnq_test_support.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "platform/byte_order.h"

namespace cnfg_relay_intake_test_local {

using Bytes = std::vector<uint8_t>;

// 5001 is 0x1389, seen as the bytes 0x89, 0x13 in the expected frame of the answer test.
constexpr int32_t kOwnPeripheral = 5001;
constexpr int32_t kPeripheralWithoutQtf = 5002;
constexpr uint8_t kQtfHandle = 11;

struct Sent {
    int32_t typeOrHandle;
    Bytes bytes;
};

class CnfgRelayIntakeTest : public lnq_test::LnqTest {
  protected:
    void SetUp() override {
        LnqTest::SetUp();
        // Only this peripheral gets a QTF block; the other keeps none, for the case of an answer
        // that cannot be delivered.
        own.SetQTFCtrlBlock(&qtf);
    }
    void TearDown() override {
        // Members are destroyed in reverse order, qtf before own, so the pointer is taken back
        // first; otherwise own would outlive the block it points to.
        own.SetQTFCtrlBlock(nullptr);
        LnqTest::TearDown();
    }
    // A CNFG body of `length` bytes naming the peripheral (PhysCtrlId 7).
    static Bytes Body(size_t length, int32_t peripheralID) {
        // Zero-filled, so fields a test does not set are 0 in the comparisons.
        Bytes body(length, 0);
        platform::StoreU16(body.data(), 7);
        platform::StoreU16(body.data() + 2, static_cast<uint16_t>(peripheralID));
        return body;
    }
    // The QTF's message after its peripheral id: the CNFG type, then the body.
    static Bytes Message(int32_t type, const Bytes& body) {
        Bytes message(4);
        platform::StoreU32(message.data(), static_cast<uint32_t>(type));
        message.insert(message.end(), body.begin(), body.end());
        return message;
    }
    void FromQtf(int32_t sender, const Bytes& message) {
        // The type argument is read back from the message's first word, so the two agree. The
        // length leaves that word out: a 16-byte body makes a message of 20 bytes and a length of
        // 16.
        relay.RelayConfigMessage(sender, static_cast<int32_t>(platform::LoadU32(message.data())),
                                 message.data(), message.size(), static_cast<int32_t>(message.size()) - 4);
    }
    bool Traced(const std::string& text) const {
        // A substring is enough, so the tables need to give only the telling part of a line.
        for (const std::string& line : traces)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    TestPeripheral own{kOwnPeripheral, "PR1", 30};
    TestPeripheral withoutQtf{kPeripheralWithoutQtf, "PR2", 30};
    QTFCtrlBlock qtf{1, kQtfHandle, "qtf1"};
    std::vector<Sent> central;
    std::vector<Sent> toQtf;
    std::vector<std::string> traces;
    // Declared after the peripherals and vectors its lambdas use, so it is built after them and
    // destroyed before them. Any id but the two known ones, such as 5009, finds nothing.
    CnfgRelayIntake relay{[this](int32_t id) -> PeripheralBase* {
                              if (id == kOwnPeripheral) return &own;
                              if (id == kPeripheralWithoutQtf) return &withoutQtf;
                              return nullptr;
                          },
                          CnfgRelayIntake::Outputs{[this](int32_t type, const uint8_t* b, size_t n) {
                                                       // The bytes are copied so that they can be compared
                                                       // after the call has returned.
                                                       central.push_back({type, Bytes(b, b + n)});
                                                   },
                                                   [this](uint8_t handle, const uint8_t* b, size_t n) {
                                                       toQtf.push_back({handle, Bytes(b, b + n)});
                                                   },
                                                   [this](const char* line) { traces.emplace_back(line); }},
                          [] {
                              // A fixed settings source, so the tests need no GlobalObject.
                              cnfg::CnfgRelaySettings settings;
                              settings.lastGoodSequenceNumber = 42.0;
                              return settings;
                          }};
};

TEST_F(CnfgRelayIntakeTest, QtfMessagesOfTheSendersOwnPeripheralGoOnAndOthersAreDropped) {
    Bytes abort = Body(16, kOwnPeripheral);  // ErrorText absent: length 0, NUL, padding
    // A non-zero byte in the body, so that the comparison below would notice if it were moved or
    // cleared.
    abort[8] = 0x21;
    FromQtf(kOwnPeripheral, Message(34, abort));
    ASSERT_EQ(central.size(), 1u);
    EXPECT_EQ(central[0].typeOrHandle, 34);
    // The body arrives without its leading type word, which has become the message type.
    EXPECT_EQ(central[0].bytes, abort);

    struct Case {
        const char* what;
        int32_t type;
        Bytes body;
        const char* trace;
    };
    // Each case breaks one rule: peripheral 5002 is known but is not the sender's, 4001 is one
    // byte over the limit, and 35 is one above the highest CNFG type.
    const Case cases[] = {
        {"another peripheral's PeripheralID", 34, Body(16, kPeripheralWithoutQtf),
         "for PeripheralID 5002 from the QTF of peripheral 5001: dropped"},
        {"a body above 4000 bytes", 32, Body(4001, kOwnPeripheral),
         "from peripheral 5001 (4001 bytes): dropped"},
        {"an unknown type", 35, Body(16, kOwnPeripheral), "Invalid message type = 35"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared so that a line left by the case before cannot satisfy this one's search.
        traces.clear();
        FromQtf(kOwnPeripheral, Message(c.type, c.body));
        // Still the one message from the good case: nothing was added.
        EXPECT_EQ(central.size(), 1u);
        EXPECT_TRUE(Traced(c.trace)) << (traces.empty() ? "" : traces[0]);
    }
}

TEST_F(CnfgRelayIntakeTest, AnswersGoToTheNamedPeripheralsQtfFramedWithPeripheralAndType) {
    // UPDATE_CONFIG_ABORT with ErrorText "abc": 12 fixed bytes, then length 3, the text, NUL, padding.
    Bytes answer = Body(12, kOwnPeripheral);
    platform::StoreU16(answer.data() + 4, 2);       // Status
    platform::StoreU32(answer.data() + 8, 0x4433);  // TransactionID
    // Two length bytes, three letters, the NUL and two bytes of padding make 8, which brings the
    // body to 20 bytes.
    const uint8_t text[] = {3, 0, 'a', 'b', 'c', 0, 0, 0};
    answer.insert(answer.end(), text, text + sizeof text);
    relay.RelayConfigAnswer(34, answer.data(), answer.size());
    ASSERT_EQ(toQtf.size(), 1u);
    EXPECT_EQ(toQtf[0].typeOrHandle, kQtfHandle);
    // The frame is 28 bytes: the peripheral id 5001 as a 32-bit word, the type 34 as another, then
    // the 20 body bytes unchanged, in which 5001 appears again as a 16-bit field.
    const Bytes expected = {0x89, 0x13, 0,    0,    34, 0, 0, 0, 7,   0,   0x89, 0x13, 2, 0,
                            0,    0,    0x33, 0x44, 0,  0, 3, 0, 'a', 'b', 'c',  0,    0, 0};
    EXPECT_EQ(toQtf[0].bytes, expected);

    struct Case {
        const char* what;
        int32_t type;
        Bytes body;
        const char* trace;
    };
    // The first two differ in type to check that the trace names the message. The third peripheral
    // is found but has no QTF, so it fails later, at the send.
    const Case cases[] = {
        {"an unknown peripheral", 34, Body(16, 5009),
         "ProcessICMsgs - UpdateConfigAbort - Invalid peripheralID 5009 specified"},
        {"an unknown peripheral, permission", 31, Body(20, 5009),
         "ProcessICMsgs - GetConfigPermissionResp - Invalid peripheralID 5009 specified"},
        {"a peripheral without its QTF", 33, Body(60, kPeripheralWithoutQtf),
         "peripheral 5002 without a QTF: dropped"},
        {"a body above 4000 bytes", 33, Body(4001, kOwnPeripheral), "(4001 bytes): dropped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        traces.clear();
        relay.RelayConfigAnswer(c.type, c.body.data(), c.body.size());
        EXPECT_EQ(toQtf.size(), 1u);
        EXPECT_TRUE(Traced(c.trace)) << (traces.empty() ? "" : traces[0]);
    }
    // Neither the good answer nor a refused one sends anything back to the central controller.
    EXPECT_TRUE(central.empty());
}

}  // namespace cnfg_relay_intake_test_local
