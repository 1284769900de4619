/*
 * Drives the device target table through encoded rows, as a configuration section would, and
 * checks the table, the events, the traces and what is sent on. The fixture's fakes stand in for
 * the agent model, the peripherals and the CTI servers, and record the calls they get. Further
 * tests cover removal with an agent on the target, the DN parsing, and a state transfer to an
 * emptied model. Many steps build on the table left by the step before, so their order matters.
 */
#include "config/model_objects/device_target.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/decoders/config_rows_test_support.h"
#include "config/model_objects/config_objects_test_support.h"
#include "foundation/lnq/lnq.h"
#include "foundation/transfer/state_records_test_support.h"
#include "foundation/transfer/transfer_builder.h"

namespace device_target_test_local {

using namespace config_objects_test;
using config_rows_test::Hex;

// Adds two ways to feed rows to the handler: ready-made rows with their count, or a single row
// built from an id with address type 2 and address "addr". Both return the number of rows the
// handler took.
class DeviceTargetTest : public ConfigObjectsTest {
  protected:
    uint16_t Apply(int32_t operation, const RowBuilder& rows, uint16_t count = 1) {
        return ConfigureDeviceTargets(*block, operation, count, rows.begin(), rows.end());
    }
    uint16_t Apply(int32_t operation, int32_t id, const std::string& configParam = "", int32_t type = 1) {
        RowBuilder row;
        row.DeviceTarget(id, type, 2, "addr", configParam);
        return Apply(operation, row);
    }
};

TEST_F(DeviceTargetTest, RowsAddUpdateAndDeleteWithAnEventForEachRefusedRow) {
    RowBuilder adds;
    adds.DeviceTarget(5, 1, 2, "a5", "").DeviceTarget(1036, 1, 2, "a1036", "").DeviceTarget(-1, 1, 2, "", "");
    EXPECT_EQ(Apply(1, adds, 3), 3);
    // 5 and 1036 share bucket 5; -1 is taken as unsigned: 4294967295 mod 1031 = 689.
    ASSERT_NE(FindDeviceTarget(*block, 5), nullptr);
    ASSERT_NE(FindDeviceTarget(*block, 1036), nullptr);
    EXPECT_EQ(FindDeviceTarget(*block, 1036)->GetBucket(), 5);
    EXPECT_EQ(block->GetDeviceTargetTable().GetBucket(5).count, 2);
    EXPECT_EQ(FindDeviceTarget(*block, -1)->GetBucket(), 689);
    EXPECT_EQ(block->GetDeviceTargetTable().GetBucket(689).count, 1);
    EXPECT_EQ(CountObjectsOf("DeviceTarget"), 3);

    // The steps run in order on one table. The duplicate add of 5 changes nothing and the update
    // gives it type 4; the first delete of 1036 succeeds, so the second finds nothing. Operation 9
    // is unknown and raises its event although target 5 exists.
    struct Step {
        int32_t operation;
        int32_t id;
        std::vector<uint32_t> events;
    } steps[] = {
        {1, 5, {config_events::kEventDuplicateAdd}},     {3, 5, {}},
        {3, 7, {config_events::kEventUpdateMissing}},    {2, 1036, {}},
        {2, 1036, {config_events::kEventDeleteMissing}}, {9, 5, {config_events::kEventBadOperation}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.operation) + " " + std::to_string(step.id));
        ClearReports();
        // The result is 1 for the refused steps too, because the row itself could be read.
        EXPECT_EQ(Apply(step.operation, step.id, "", 4), 1);
        EXPECT_EQ(EventIds(), step.events);
    }
    EXPECT_EQ(FindDeviceTarget(*block, 5)->GetDeviceTargetType(), 4);
    EXPECT_STREQ(FindDeviceTarget(*block, 5)->GetGlobalAddress(), "addr");
    EXPECT_EQ(FindDeviceTarget(*block, 1036), nullptr);
    EXPECT_NE(FindDeviceTarget(*block, 5), nullptr);  // removing 1036 left its bucket neighbour
    // Three targets were added and 1036 removed, which leaves 5 and -1. The table count, the
    // block's counter and the number of live objects are kept separately, so all three are
    // checked.
    EXPECT_EQ(CountDeviceTargets(*block), 2);
    EXPECT_EQ(block->NumDeviceTargets(), 2);
    EXPECT_EQ(CountObjectsOf("DeviceTarget"), 2);
}

TEST_F(DeviceTargetTest, ACutRowRaisesTheRefusedRowEventAndEndsTheSection) {
    RowBuilder rows;
    rows.DeviceTarget(5, 1, 2, "a", "").DeviceTarget(6, 1, 2, "b", "").DeviceTarget(7, 1, 2, "c", "");
    // Three rows make 60 bytes; taking off 21 leaves 39, which is one whole row and 19 bytes of
    // the second. The section must stop there with one row applied.
    rows.bytes.resize(rows.bytes.size() - 20 - 1);  // rows of 20 bytes: the second loses its last byte
    EXPECT_EQ(ConfigureDeviceTargets(*block, 1, 3, rows.begin(), rows.end()), 1);
    EXPECT_EQ(EventIds(), std::vector<uint32_t>{config_events::kEventShortMessage});
    EXPECT_TRUE(Traced("string past the end of the section"));
    EXPECT_EQ(CountDeviceTargets(*block), 1);
}

TEST_F(DeviceTargetTest, ConfigurationTracesWithTraceBitAndMismatchedUpdateChangesNothing) {
    // Switches on the configuration traces that ConfigureDeviceTarget writes only when its mask
    // bit is set.
    LnqSetTraceMask(0x80);
    Apply(1, 5);
    EXPECT_TRUE(Traced("DeviceTarget ID 5 ADDED to KQ configuration."));
    Apply(1, 5);  // a refused duplicate traces too
    EXPECT_EQ(EventIds(), std::vector<uint32_t>{config_events::kEventDuplicateAdd});
    Apply(3, 5);
    EXPECT_TRUE(Traced("DeviceTarget ID 5 Updated in KQ configuration."));
    Apply(2, 5);
    EXPECT_TRUE(Traced("DeviceTarget ID 5 REMOVED from KQ configuration."));

    Apply(1, 6, "", 1);
    // The mismatch cannot be produced through Apply, because the handler looks the target up by
    // the row's own id. A record for id 7 is therefore read by hand and given to target 6
    // directly.
    RowBuilder other;
    other.DeviceTarget(7, 9, 9, "x", "y");
    const uint8_t* cursor = other.begin();
    config_rows::DeviceTargetConfigRecord record;
    ASSERT_TRUE(config_rows::DeviceTargetConfigRecord::Read(3, cursor, other.end(), record,
                                                            config_rows::DefaultRowReporter()));
    FindDeviceTarget(*block, 6)->SetConfiguration(record);
    EXPECT_TRUE(Traced("DeviceTarget::SetConfiguration - NetworkTargetID 6 does not match 7!"));
    EXPECT_EQ(FindDeviceTarget(*block, 6)->GetDeviceTargetType(), 1);
}

TEST_F(DeviceTargetTest, ADeviceTargetHeldByAnAgentGoesWhenTheAgentLeavesIt) {
    TestAgent agent;
    services.agentIDs[&agent] = 5001;
    Apply(1, 5);
    FindDeviceTarget(*block, 5)->SetAgent(&agent);
    services.agentTargets[&agent] = 5;
    // With an agent on the target the delete only marks it, so it must still be found afterwards.
    Apply(2, 5);
    ASSERT_NE(FindDeviceTarget(*block, 5), nullptr);
    EXPECT_TRUE(FindDeviceTarget(*block, 5)->IsDeleted());
    Apply(2, 5);  // found again and marked again, no event
    EXPECT_TRUE(EventIds().empty());
    std::string dump;
    FindDeviceTarget(*block, 5)->Dump(dump);
    // The numbers are right-aligned in 8 columns: id 5, agent 5001, type 1, address type 2. "addr"
    // is padded to 16 characters, and the empty configuration text leaves just the two separating
    // spaces.
    EXPECT_EQ(dump, "          5          5001         1            2   addr              \n");
    // Called directly here, in place of the agent model's answer. The target was marked deleted,
    // so clearing its agent removes it at once.
    DeviceTargetLeftByAgent(*block, FindDeviceTarget(*block, 5));
    EXPECT_EQ(FindDeviceTarget(*block, 5), nullptr);
    EXPECT_EQ(CountObjectsOf("DeviceTarget"), 0);
}

TEST_F(DeviceTargetTest, RemoveAllEmptiesTheTableWhetherOrNotTheAgentModelAnswers) {
    // Both rounds must end with an empty table, since RemoveAllDeviceTargets clears the agent
    // itself if the agent model does not.
    for (bool answer : {true, false}) {
        SCOPED_TRACE(answer ? "answering agent model" : "silent agent model");
        services.answer = answer;
        services.log.clear();
        TestAgent agent;
        services.agentIDs[&agent] = 77;
        Apply(1, 5);
        Apply(1, 1036);
        FindDeviceTarget(*block, 1036)->SetAgent(&agent);
        services.agentTargets[&agent] = 1036;
        RemoveAllDeviceTargets(*block);
        EXPECT_EQ(CountDeviceTargets(*block), 0);
        EXPECT_EQ(block->NumDeviceTargets(), 0);
        EXPECT_EQ(CountObjectsOf("DeviceTarget"), 0);
        // One entry per round shows that the agent was cleared before the target was destroyed;
        // otherwise the destructor would tell the agent model a second time.
        EXPECT_EQ(services.log, std::vector<std::string>{"agent 77 leaves"});
    }
}

TEST_F(DeviceTargetTest, EveryRowGoesOnToActiveQTFsAndEveryCTIServerWithItsDN) {
    PeripheralBase* idle = block->AddPeripheral(7, "idle", 47);
    PeripheralBase* active = block->AddPeripheral(9, "active", 47);
    ASSERT_NE(idle, nullptr);
    ASSERT_NE(active, nullptr);
    // Only peripheral 9 counts as having an active QTF, so peripheral 7 must not show up in the
    // log.
    services.qtfActive.insert(active);
    cti.blocks = {CtiBlockRef{2, 10}, CtiBlockRef{3, 11}};
    Apply(1, 12, "/x 1 -dn 4711 /DN 99");
    Apply(2, 13);  // unknown: refused, still passed on
    EXPECT_EQ(services.log,
              (std::vector<std::string>{"qtf 9 device target 12 op 1", "qtf 9 device target 13 op 2"}));
    // Two rows to two CTI servers make four updates, in row order and then block order: entries 0
    // and 1 carry target 12, entries 2 and 3 target 13.
    ASSERT_EQ(cti.sent.size(), 4u);
    EXPECT_EQ(cti.sent[0].first, 2);
    EXPECT_EQ(cti.sent[1].first, 3);
    // Header {CTI number 2, kind 1, item 8, 1 entry, value 1}, then the 36-byte entry with DN "4711".
    EXPECT_EQ(cti.sent[0].second,
              Hex("02 00 00 00  01 00 00 00  08 00 00 00  01 00 00 00  01 00 00 00"
                  "0C 00 00 00  04 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00"
                  "04 00 34 37 31 31 00 00  00 00 00 00"));
    // The refused delete of 13 as CTI server 3 gets it: kind 2, and an entry of 32 bytes because
    // the empty DN takes 4 bytes where "4711" took 8.
    EXPECT_EQ(cti.sent[3].second,
              Hex("03 00 00 00  02 00 00 00  08 00 00 00  01 00 00 00  01 00 00 00"
                  "0D 00 00 00  04 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00"
                  "00 00 00 00  00 00 00 00"));
    // An unknown operation goes out as kind 1.
    Apply(7, 12);
    EXPECT_EQ(platform::LoadU32(cti.sent[4].second.data() + 4), 1u);
}

TEST(DeviceTargetDNTest, TheTokenAfterTheFirstDNOption) {
    // The option must match a whole token, so "/DNX" is none, and neither is "/DN\t5", which is
    // one token because a tab does not split. An option at the end of the text has nothing after
    // it and gives an empty DN.
    struct Case {
        const char* configParam;
        const char* dn;
    } cases[] = {
        {"/x 1 -dn 4711 /DN 99", "4711"},
        {"/DN", ""},
        {"/DN  7", "7"},
        {"  /dn 8 ", "8"},
        {"-Dn 1 -DN 2", "1"},
        {"/DNX 3", ""},
        {"", ""},
        {"/DN\t5", ""},  // only spaces separate
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeviceTargetDN(c.configParam), c.dn) << "\"" << c.configParam << "\"";
}

TEST_F(DeviceTargetTest, AStandbySideFilesTheReceivedDeviceTargets) {
    Apply(1, 5, "/DN 1");
    Apply(1, 1036);
    Apply(1, -1);
    transfer_test::StateRecords records;
    // The records must be taken while the model still exists; it is destroyed next, so that
    // whatever is found later can only have come from the records.
    ASSERT_EQ(transfer_test::BuildStateRecords(&records), 1);
    controller_test::DestroyModel(info);
    ASSERT_EQ(CountObjectsOf("DeviceTarget"), 0);

    ASSERT_EQ(transfer_test::ReceiveStateRecords(records), 1);
    // The old control block went with the model, so the fixture's pointer has to be fetched again
    // before any lookup.
    block = info->PeekQVOCtrlBlock();
    ASSERT_NE(block, nullptr);
    ASSERT_NE(FindDeviceTarget(*block, 5), nullptr);
    EXPECT_STREQ(FindDeviceTarget(*block, 5)->GetConfigParam(), "/DN 1");
    EXPECT_NE(FindDeviceTarget(*block, 1036), nullptr);
    // The bucket is not part of the transferred fields, so 689 shows that TransferComplete worked
    // it out again from the id.
    EXPECT_EQ(FindDeviceTarget(*block, -1)->GetBucket(), 689);
    EXPECT_EQ(CountDeviceTargets(*block), 3);
    EXPECT_EQ(block->NumDeviceTargets(), 3);
}

}  // namespace device_target_test_local
