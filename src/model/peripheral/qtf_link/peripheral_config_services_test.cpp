/*
 * Feeds encoded configuration rows through the table dispatch of a control block and checks the
 * exact bytes that come out at the QTF side. The fixture installs an ActiveQtfServices as the
 * peripheral configuration target with a RecordingSink behind it, so a dispatched row passes the
 * control block, then the services, then the sink. The set of active peripherals in the services
 * decides which of 5000 and 5001 get a message. The last test calls the services directly, with
 * the default sink in place of the recording one.
 */
#include "model/peripheral/qtf_link/peripheral_config_services.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "config/config_tables.h"
#include "config/decoders/config_rows.h"
#include "config/model_objects/peripheral_config_target.h"
#include "controller/global_information.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/test_peripheral_test_support.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq_dispatch.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/lnq/lnq_test_support.h"
#include "foundation/object/timer_master.h"
#include "model/peripheral/qtf_link/qtf_config_message.h"

namespace peripheral_config_services_test_local {

// Rows as the central controller writes them: little-endian, floating strings padded to 4 bytes.
class Row {
  public:
    Row& I32(int32_t v) { return Put(static_cast<uint32_t>(v), 4); }
    Row& I16(int32_t v) { return Put(static_cast<uint32_t>(v), 2); }
    Row& U8(int32_t v) { return Put(static_cast<uint32_t>(v), 1); }
    // A 16-bit length, the text, then zeros: the total is the text length + 3 rounded up to a
    // multiple of 4, so at least one zero follows the text. "addr" takes 8 bytes (2 + 4 + 2) and
    // "user.a" takes 12 (2 + 6 + 4), although its first 8 bytes already end on a boundary.
    Row& Str(const std::string& text) {
        const size_t start = bytes.size();
        I16(static_cast<int32_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        while (bytes.size() - start < ((text.size() + 6) & ~size_t{3})) bytes.push_back(0);
        return *this;
    }
    std::vector<uint8_t> bytes;

  private:
    // Shifting the unsigned value puts the low byte first and drops what lies above `width`: -1
    // through I16 becomes FF FF.
    Row& Put(uint32_t v, int width) {
        for (int i = 0; i < width; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
};

struct SentMessage {
    int32_t peripheralID;
    uint8_t messageType;
    std::vector<uint8_t> body;
};

// Copies the body out, so a test can compare it after the sender's buffer is gone.
class RecordingSink : public QtfMessageSink {
  public:
    void SendToQTF(PeripheralBase& peripheral, uint8_t messageType, const uint8_t* body,
                   size_t length) override {
        sent.push_back(
            {peripheral.GetPeripheralID(), messageType, std::vector<uint8_t>(body, body + length)});
    }
    std::vector<SentMessage> sent;
};

// The peripheral model's QTF state: the peripherals named here are past QTF_NULL.
class ActiveQtfServices : public PeripheralConfigServices {
  public:
    using PeripheralConfigServices::PeripheralConfigServices;
    bool IsQTFNull(PeripheralBase& peripheral) override {
        return active.count(peripheral.GetPeripheralID()) == 0;
    }
    // Starts empty, so every peripheral counts as QTF_NULL until a test names it.
    std::set<int32_t> active;
};

class PeripheralConfigServicesTest : public lnq_test::LnqTest {
  protected:
    // The control block must exist before peripherals can be added to it. The services go in last,
    // so nothing from the set-up itself reaches the sink.
    void SetUp() override {
        LnqTest::SetUp();
        info = GetGlobalInformation();
        info->SetVKTSystemID(-1);
        info->SetLogicalControllerID(-1);
        info->SetQTFHeartBeat(-1);
        info->SetProfileTimeout(0);
        info->SetZEPT(0);
        info->SetClientType(GlobalInformation::kDefaultClientType);
        InitTimers(0, 0, kStart, kStart);
        controller_test::UseTestPeripherals();
        info->CreateGlobalObject();
        info->CreateQVOCtrlBlock();
        block = info->GetQVOCB();
        ASSERT_NE(block->AddPeripheral(5000, "PR1", 30), nullptr);
        ASSERT_NE(block->AddPeripheral(5001, "PR2", 30), nullptr);
        services.active = {5000};
        SetPeripheralConfigTarget(&services);
    }
    // The target is taken out first, because `services` is a member of this fixture and must not
    // stay installed once the fixture is gone. The control block goes before the global object,
    // the reverse of their creation.
    void TearDown() override {
        SetPeripheralConfigTarget(nullptr);
        info->DestroyQVOCtrlBlock();
        info->DestroyGlobalObject();
        DeleteTimers();
        RemovePeripheralMaker();
        LnqSetTraceMask(0);
        LNQ::DeleteTable(1);
        LNQ::ResetSettings();
        LnqTest::TearDown();
    }
    void Apply(uint16_t table, uint8_t operation, const Row& row) {
        config_tables::DispatchTableRows(*block, table, operation, 1, row.bytes.data(),
                                         row.bytes.data() + row.bytes.size());
    }
    bool Traced(const std::string& text) const {
        for (const auto& record : outputs.displayed) {
            if (LnqPlainEventText(record.data()).find(text) != std::string::npos) return true;
        }
        return false;
    }

    static constexpr uint64_t kStart = 133000000000000000ull;
    GlobalInformation* info = nullptr;
    QVOCtrlBlock* block = nullptr;
    // Declared ahead of `services`, which takes its address: members are built in this order and
    // destroyed in reverse.
    RecordingSink sink;
    ActiveQtfServices services{&sink};
};

// Both peripherals exist but 5000 alone is active, so one message is expected. Its 48 bytes are a
// 16-byte header, three 32-bit numbers (12), "addr" (8) and "/DN 1234" (12); 5000 is 0x1388, hence
// 88 13.
TEST_F(PeripheralConfigServicesTest, ADeviceTargetRowReachesOnlyThePeripheralsPastQtfNull) {
    Row row;
    row.I32(7).I32(1).I32(2).Str("addr").Str("/DN 1234");
    Apply(config_rows::kTableDeviceTargets, 1, row);
    // clang-format off
    const std::vector<uint8_t> golden = {
        0x88, 0x13, 0, 0,  0x01, 0, 0, 0,  0x10, 0, 0, 0,  0x01, 0, 0, 0,     // PID 5000, action 1, kind 16, 1 entry
        0x07, 0, 0, 0,  0x01, 0, 0, 0,  0x02, 0, 0, 0,                        // target 7, type 1, address type 2
        0x04, 0, 'a', 'd', 'd', 'r', 0, 0,                                     // global address
        0x08, 0, '/', 'D', 'N', ' ', '1', '2', '3', '4', 0, 0,                 // configuration parameter
    };
    // clang-format on
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(sink.sent[0].peripheralID, 5000);
    EXPECT_EQ(sink.sent[0].messageType, qtf_config::QTF_CONFIGURE_REQ);
    EXPECT_EQ(sink.sent[0].body, golden);

    // The delete of the same row goes out as a removal; a row of an unknown operation as action 1, as the
    // row is passed on whatever the control block did with it.
    const struct {
        uint8_t operation;
        uint8_t action;
    } cases[] = {{2, 2}, {2, 2}, {3, 1}, {9, 1}};
    // Operation 2 is listed twice, which shows that a repeated delete goes out too. Clearing the
    // sink keeps the expected count at 1 for each case.
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.operation));
        sink.sent.clear();
        Apply(config_rows::kTableDeviceTargets, c.operation, row);
        ASSERT_EQ(sink.sent.size(), 1u);
        std::vector<uint8_t> expected = golden;
        // The action is the one field that follows the operation, and its value fits the low byte
        // of the little-endian field, so one changed byte is enough.
        expected[qtf_config::kHeaderAction] = c.action;
        EXPECT_EQ(sink.sent[0].body, expected);
    }
}

TEST_F(PeripheralConfigServicesTest, AnExpandedCallVariableRowGoesOutAsItsEntry) {
    services.active = {5000, 5001};
    Row row;
    // The entry holds these numbers as 32-bit values: 40 becomes 28 00 00 00 and the 16-bit -1 is
    // sign-extended to FF FF FF FF. The fourth byte, 0xEE, must not turn up in the entry.
    row.I32(12).I16(40).I16(-1).U8(1).U8(1).U8(0).U8(0xEE).Str("user.a");
    Apply(config_rows::kTableExpandedCallVariables, 1, row);
    // clang-format off
    std::vector<uint8_t> golden = {
        0x88, 0x13, 0, 0,  0x01, 0, 0, 0,  0x11, 0, 0, 0,  0x01, 0, 0, 0,  // PID 5000, action 1, kind 17
        0x0C, 0, 0, 0,  0x28, 0, 0, 0,  0xFF, 0xFF, 0xFF, 0xFF,            // id 12, max length 40, size -1
        0x01, 0, 0, 0,  0x01, 0, 0, 0,  0, 0, 0, 0,                        // array, enabled, Kestrow
        0x06, 0, 'u', 's', 'e', 'r', '.', 'a', 0, 0, 0, 0,                 // enterprise name
    };
    // clang-format on
    ASSERT_EQ(sink.sent.size(), 2u);  // in peripheral table order
    EXPECT_EQ(sink.sent[0].peripheralID, 5000);
    EXPECT_EQ(sink.sent[0].body, golden);
    // 5001 is 0x1389, so the second message differs from the first in its lowest byte alone.
    golden[0] = 0x89;
    EXPECT_EQ(sink.sent[1].peripheralID, 5001);
    EXPECT_EQ(sink.sent[1].body, golden);
}

// A row whose entry cannot be carried in one body fails the entry check: the kind's own text is traced and
// nothing reaches the QTF; the next good row goes out again.
TEST_F(PeripheralConfigServicesTest, AnEntryThatFailsTheCheckIsTracedAndDropped) {
    // Two padded strings of 2004 bytes and 12 bytes of numbers make an entry of 4020 bytes, more
    // than one body can carry.
    Row target;
    target.I32(8).I32(1).I32(2).Str(std::string(2000, 'a')).Str(std::string(2000, 'c'));
    Apply(config_rows::kTableDeviceTargets, 1, target);
    EXPECT_TRUE(Traced(
        "Peripheral::ConfigureDeviceTarget - DeviceTargetConfigEntry VString encoding failed on PID:5000!"));

    // Here a single name is enough: 3996 bytes with its padding, plus six 32-bit numbers (24),
    // again 4020.
    Row variable;
    variable.I32(13).I16(40).I16(0).U8(0).U8(1).U8(0).U8(0).Str(std::string(3990, 'n'));
    Apply(config_rows::kTableExpandedCallVariables, 1, variable);
    EXPECT_TRUE(
        Traced("Peripheral::ConfigureExpandedCallVariable - ExpandedCallVariableConfigEntry VString encoding "
               "failed!"));
    EXPECT_TRUE(sink.sent.empty());

    // An empty string still takes 4 bytes, its length and two zeros, so the expected size is 16 +
    // 12 + 4 + 4 = 36.
    Row small;
    small.I32(9).I32(1).I32(2).Str("").Str("");
    Apply(config_rows::kTableDeviceTargets, 1, small);
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(sink.sent[0].body.size(), qtf_config::kHeaderSize + 12 + 4 + 4);
}

// `defaults` is not installed as the target, so the row is decoded here and the method called
// directly. It sends even though its IsQTFNull reports peripherals as QTF_NULL: leaving those out
// is up to the caller.
TEST_F(PeripheralConfigServicesTest, TheDefaultSinkTracesAndDrops) {
    PeripheralConfigServices defaults;
    Row row;
    row.I32(7).I32(1).I32(2).Str("addr").Str("");
    const uint8_t* cursor = row.bytes.data();
    config_rows::DeviceTargetConfigRecord record;
    ASSERT_TRUE(config_rows::DeviceTargetConfigRecord::Read(1, cursor, row.bytes.data() + row.bytes.size(),
                                                            record, config_rows::DefaultRowReporter()));
    // The 40 bytes in the trace are the header (16), the numbers (12), "addr" (8) and the empty
    // string (4).
    defaults.ConfigureDeviceTarget(*block->FindPeripheral(5001), record);
    EXPECT_TRUE(
        Traced("Peripheral::SendToQTF - PID:5001 has no QTF link; QTF message type 8 (40 bytes) dropped."));
    // Until the peripheral model knows the QTF state, every peripheral counts as QTF_NULL.
    EXPECT_TRUE(defaults.IsQTFNull(*block->FindPeripheral(5000)));
}

}  // namespace peripheral_config_services_test_local
