/*
 * Exercises the desk settings table of the control block from four sides: rows applied by
 * operation, the record built for the CTI clients, the dump texts and a state transfer there and
 * back. The fixture puts the listeners and table handlers in place, then lets the base fixture set
 * up the model, the fake CTI side and the trace capture that the tests read. Rows come from one
 * builder, so a test varies little more than operation, id and remote agent type. Results are read
 * back through the lookup functions, the captured events and traces, and the count of live
 * objects.
 */
#include "config/objects/agent_desk_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config_tables.h"
#include "config/decoders/config_rows_test_support.h"
#include "config/model_objects/config_objects_test_support.h"
#include "config/objects/central_table_handlers.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/transfer/state_records_test_support.h"
#include "foundation/transfer/transfer_builder.h"

namespace agent_desk_settings_test_local {

using config_rows::AgentDeskSettingsConfig;
using config_rows_test::Hex;

class AgentDeskSettingsTest : public config_objects_test::ConfigObjectsTest {
  protected:
    // The installers run before the base set-up, so listeners and handlers are registered by the
    // time it runs. Calling them for each test is fine for the table handlers, which register once
    // per process. The trace mask must be non-zero for the tests that look for trace texts.
    void SetUp() override {
        config_tables::InstallListeners();
        config_objects::InstallCentralTableHandlers();
        ConfigObjectsTest::SetUp();
        LnqSetTraceMask(0x80);
        cti.blocks = {{4, 31}};
    }
    // The mask goes back to 0 so that tracing does not outlast the test.
    void TearDown() override {
        LnqSetTraceMask(0);
        ConfigObjectsTest::TearDown();
    }
    // The operation travels in UpdateType. The remote agent type is the value the tests vary to
    // see whether a row took effect; the other settings give the CTI record recognisable bits and
    // bytes.
    static AgentDeskSettingsConfig Record(int32_t operation, int32_t id, int32_t remoteAgentType = 1) {
        AgentDeskSettingsConfig record;
        record.UpdateType = operation;
        record.AgentDeskSettingsID = id;
        record.RemoteAgentType = remoteAgentType;
        record.AvailAfterIncoming = 1;
        record.OutboundAccessPBX = 1;
        record.WrapupDataIncomingMode = 1;
        record.DefaultDevicePortAddress = "P1";
        return record;
    }
};

TEST_F(AgentDeskSettingsTest, OperationsKeepTheTableAndEveryRowReachesTheCtiServers) {
    config_objects::ConfigureAgentDeskSettings(*block, Record(1, 37));
    AgentDeskSettings* settings = config_objects::FindAgentDeskSettings(*block, 37);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->GetBucket(), 0);  // 37 modulo 37
    EXPECT_EQ(settings->GetRemoteAgentType(), 1);
    EXPECT_EQ(config_objects::GetNumAgentDeskSettings(*block), 1);
    EXPECT_TRUE(Traced("AgentDeskSettings ID 37 ADDED to KQ configuration."));
    // The CTI record: id, the flag bits (AvailAfterIncoming 0x1, OutboundAccessPBX 0x800), the modes...
    ASSERT_EQ(cti.sent.size(), 1u);
    // The entry is built again from an equal record, so the byte checks below cover the builder,
    // while cti.sent is checked by count alone.
    const std::vector<uint8_t> entry = config_objects::AgentDeskSettingsUpdateEntry(Record(1, 37));
    ASSERT_EQ(entry.size(), 72u + 8u);
    // Numbers are little-endian: 0x25 is 37, and 01 08 00 00 is 0x801, the two flags 0x1 and 0x800
    // together.
    EXPECT_EQ(std::vector<uint8_t>(entry.begin(), entry.begin() + 16),
              Hex("25000000 01080000 01000000 ffffffff"));
    // The last 12 bytes of the fixed part come first. The port address follows from byte 72:
    // length 2, the characters 50 31 for "P1", then four zero bytes, 8 in all.
    EXPECT_EQ(std::vector<uint8_t>(entry.begin() + 60, entry.end()),
              Hex("0100 0000 00000000 00000000 0200 5031 0000 0000"));

    // The pointer from the first lookup is used again after the update, so an update has to change
    // the filed object in place and not replace it.
    config_objects::ConfigureAgentDeskSettings(*block, Record(1, 37, 2));  // present: event, unchanged
    EXPECT_EQ(settings->GetRemoteAgentType(), 1);
    config_objects::ConfigureAgentDeskSettings(*block, Record(3, 37, 2));
    EXPECT_EQ(settings->GetRemoteAgentType(), 2);
    config_objects::ConfigureAgentDeskSettings(*block, Record(3, 38));  // missing: event
    config_objects::ConfigureAgentDeskSettings(*block, Record(2, 39));  // missing: event
    config_objects::ConfigureAgentDeskSettings(*block, Record(9, 37));  // unknown operation
    // One event for each refused row, in row order: add of a present id, update of a missing one,
    // delete of a missing one, unknown operation. The accepted add and update raise none.
    EXPECT_EQ(EventIds(), (std::vector<uint32_t>{0xA1088071, 0xA1088073, 0xA1088072, 0xE1088074}));
    // The first add and the five rows after it make six, refused rows included.
    EXPECT_EQ(cti.sent.size(), 6u);
    config_objects::ConfigureAgentDeskSettings(*block, Record(2, 37));
    EXPECT_EQ(config_objects::FindAgentDeskSettings(*block, 37), nullptr);
    EXPECT_EQ(config_objects::GetNumAgentDeskSettings(*block), 0);
    // Zero live objects shows that the delete destroyed the object as well as unfiling it.
    EXPECT_EQ(config_objects_test::CountObjectsOf("AgentDeskSettings"), 0);
}

// These objects are built directly and never filed. The second row carries remote agent type 3, so
// a copy made despite the id mismatch would show at once.
TEST_F(AgentDeskSettingsTest, ARecordOfAnotherIdChangesNothingAndNeverConfiguredKeepsNoBucket) {
    AgentDeskSettings settings(Record(1, 5));
    settings.SetConfiguration(Record(3, 6, 3));
    EXPECT_EQ(settings.GetRemoteAgentType(), 1);
    EXPECT_TRUE(Traced("AgentDeskSettings::SetConfiguration - AgentDeskSettingsID 5 mismatch 6!"));
    EXPECT_EQ(AgentDeskSettings().GetBucket(), -1);
    EXPECT_EQ(AgentDeskSettings(Record(1, -1)).GetBucket(), -1);
}

// Modes 3 and -1 lie on either side of the known range 0 to 2, and both must print as "*?*" beside
// their number.
TEST_F(AgentDeskSettingsTest, DumpRowNamesTheWrapupModes) {
    AgentDeskSettingsConfig record = Record(1, 12);
    record.WrapupDataIncomingMode = 3;
    record.WrapupDataOutgoingMode = -1;
    std::string dump;
    AgentDeskSettings(record).DumpRow(dump);
    EXPECT_NE(dump.find(" 3:*?*-1:*?*"), std::string::npos) << dump;
    EXPECT_EQ(AgentDeskSettings::WrapupDataModeName(0), std::string("REQ"));
    EXPECT_EQ(AgentDeskSettings::WrapupDataModeName(1), std::string("OPT"));
    EXPECT_EQ(AgentDeskSettings::WrapupDataModeName(2), std::string("N/A"));
    std::string header;
    AgentDeskSettings::DumpAgentDeskSettingsHeader(header);
    EXPECT_EQ(header.substr(0, 22), " AgentDesk  AVAILABLE ");
}

// Ids 1 and 38 both fall in bucket 1 (38 modulo 37), so the lookup after the transfer has to tell
// two objects in one bucket apart.
TEST_F(AgentDeskSettingsTest, SettingsTravelWithTheStateAndFileThemselvesAgain) {
    config_objects::ConfigureAgentDeskSettings(*block, Record(1, 1));
    config_objects::ConfigureAgentDeskSettings(*block, Record(1, 38, 3));  // bucket 1 as well
    transfer_test::StateRecords records;
    uint32_t sent = 0;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records, &sent), 1);
    // The model is destroyed before the records are received, so whatever is found afterwards was
    // rebuilt from them. The old block pointer is dead from here on and is fetched again before
    // use.
    controller_test::DestroyModel(info);
    ASSERT_EQ(transfer_test::ReceiveStateRecords(records), 1);
    block = info->PeekQVOCtrlBlock();
    ASSERT_NE(block, nullptr);
    AgentDeskSettings* settings = config_objects::FindAgentDeskSettings(*block, 38);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->GetRemoteAgentType(), 3);
    EXPECT_EQ(settings->GetSettings().DefaultDevicePortAddress, "P1");
    EXPECT_EQ(settings->GetBucket(), 1);
    EXPECT_EQ(config_objects::GetNumAgentDeskSettings(*block), 2);
    EXPECT_FALSE(Traced("(FAILED)"));
    // Building the state again from the received model must give the checksum of the one sent.
    EXPECT_EQ(TransferBuilder().ComputeChecksum(1), sent);
}

}  // namespace agent_desk_settings_test_local
