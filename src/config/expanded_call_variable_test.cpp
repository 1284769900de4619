/*
 * Feeds configuration rows for expanded call variables into a test block and checks that the
 * effects of a row agree: the object table in the block, the calls recorded in ecc.log, the
 * reported events or trace lines, and what is passed on to peripherals and CTI servers. Apply
 * sends a single row through ConfigureExpandedCallVariables; the tests then read the lookups,
 * counters and logs. The logs accumulate, so a test clears them just before the part it wants to
 * judge.
 */
#include "config/expanded_call_variable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config_objects_test_support.h"
#include "config/config_rows_test_support.h"
#include "config/config_tables.h"
#include "foundation/lnq/lnq.h"
#include "foundation/transfer/state_records_test_support.h"
#include "foundation/transfer/transfer_builder.h"

namespace {

using namespace config_objects_test;
using config_rows_test::Hex;

class ExpandedCallVariableTest : public ConfigObjectsTest {
  protected:
    // Fixes the values 40, 5 and 1, which is why the expected definitions end in "40 5 1". The
    // result counts the rows worked through, so a refused row still gives 1 and the outcome has to
    // be read from the events or logs.
    uint16_t Apply(int32_t operation, int32_t id, const std::string& name = "v", int32_t enabled = 1,
                   int32_t kestrowProvided = 0) {
        RowBuilder row;
        row.Variable(id, 40, 5, 1, enabled, kestrowProvided, name);
        return ConfigureExpandedCallVariables(*block, operation, 1, row.begin(), row.end());
    }
};

// The steps share one block and depend on their order: the duplicate add needs the first add of 3,
// and the second delete of 40 is refused because the first succeeded. A refused row must leave the
// definition log empty.
TEST_F(ExpandedCallVariableTest, RowsKeepTheTableAndTheDefinitionListInStep) {
    struct Step {
        int32_t operation;
        int32_t id;
        int32_t enabled;
        std::vector<uint32_t> events;
        std::vector<std::string> definitions;
    } steps[] = {
        {1, 3, 1, {}, {"add 3 v 40 5 1"}},
        {1, 40, 1, {}, {"add 40 v 40 5 1"}},  // 3 and 40 share bucket 3
        {1, 3, 1, {config_events::kEventDuplicateAdd}, {}},
        // Only Enabled changes: the definition is still updated with the unchanged values.
        {3, 3, 0, {}, {"update 3 v 40 5 1"}},
        {3, 4, 1, {config_events::kEventUpdateMissing}, {}},
        {2, 40, 1, {}, {"delete 40"}},
        {2, 40, 1, {config_events::kEventDeleteMissing}, {}},
        {0, 3, 1, {config_events::kEventBadOperation}, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.operation) + " " + std::to_string(step.id));
        ClearReports();
        ecc.log.clear();
        EXPECT_EQ(Apply(step.operation, step.id, "v", step.enabled), 1);
        EXPECT_EQ(EventIds(), step.events);
        EXPECT_EQ(ecc.log, step.definitions);
        if (step.id == 40 && step.operation == 1) {
            // Both ids are in the bucket only at this step; the later delete of 40 must take out
            // that entry and leave 3 findable.
            EXPECT_EQ(block->GetExpandedCallVariableTable().GetBucket(3).count, 2);
        }
    }
    // Id 3 outlived the refused rows with the Enabled value 0 from its update, and the counter in
    // the block must agree with the number of table entries.
    ASSERT_NE(FindExpandedCallVariable(*block, 3), nullptr);
    EXPECT_EQ(FindExpandedCallVariable(*block, 3)->GetEnabled(), 0);
    EXPECT_EQ(FindExpandedCallVariable(*block, 40), nullptr);
    EXPECT_EQ(CountExpandedCallVariables(*block), 1);
    EXPECT_EQ(block->NumExpandedCallVariables(), 1);
    std::string dump;
    FindExpandedCallVariable(*block, 3)->Dump(dump);
    EXPECT_EQ(dump, "         3        40          5        Y      N        N    v\n");
}

// Wiping the configuration before a new download also empties the definition list of the expanded call
// context, so the next download's variables are added afresh there too.
TEST_F(ExpandedCallVariableTest, AWipeDeletesEveryDefinition) {
    EXPECT_EQ(Apply(1, 3, "v", 1), 1);
    EXPECT_EQ(Apply(1, 40, "w", 1), 1);
    ecc.log.clear();
    config_tables::WipeTables(*block);
    EXPECT_EQ(ecc.log, (std::vector<std::string>{"delete 3", "delete 40"}));
    EXPECT_EQ(CountExpandedCallVariables(*block), 0);
    EXPECT_EQ(block->NumExpandedCallVariables(), 0);
}

// A result stays set once assigned, so the later calls run with add still giving -2 and delete
// giving -3. The value 9 shows that a positive result counts as an error too.
TEST_F(ExpandedCallVariableTest, DefinitionListErrorsAreTracedAndChangeNothingElse) {
    ecc.addResult = -2;
    Apply(1, 3, "name");
    EXPECT_TRUE(
        Traced("QVOCtrlBlock::AddExpandedCallVariable - Error -2 from ECCConfigManagement::AddVariable ID=3 "
               "Name=name"));
    EXPECT_NE(FindExpandedCallVariable(*block, 3), nullptr);  // the object stays in the table
    ecc.updateResult = 9;
    Apply(3, 3, "name");
    EXPECT_TRUE(
        Traced("QVOCtrlBlock::ConfigureExpandedCallVariable - Error 9 from "
               "ECCConfigManagement::UpdateVariable ID=3 Name=name"));
    // A definition without a table entry is still deleted; its error is traced.
    ecc.deleteResult = -3;
    ecc.log.clear();
    RemoveExpandedCallVariable(*block, 77);
    EXPECT_EQ(ecc.log, std::vector<std::string>{"delete 77"});
    EXPECT_TRUE(
        Traced("QVOCtrlBlock::RemoveExpandedCallVariable - Error -3 from "
               "ECCConfigManagement::DeleteVariable ID=77"));
    ecc.log.clear();
    // Id 40 enters the table although its add fails, and the removal goes on to 40 after the
    // failing delete of 3.
    Apply(1, 40);
    RemoveAllExpandedCallVariables(*block);
    EXPECT_EQ(ecc.log, (std::vector<std::string>{"add 40 v 40 5 1", "delete 3", "delete 40"}));
    EXPECT_EQ(CountObjectsOf("ExpandedCallVariable"), 0);
    EXPECT_EQ(block->NumExpandedCallVariables(), 0);
}

TEST_F(ExpandedCallVariableTest, EveryRowGoesOnToActiveQTFsAndEveryCTIServer) {
    PeripheralBase* active = block->AddPeripheral(9, "active", 47);
    block->AddPeripheral(7, "idle", 47);
    services.qtfActive.insert(active);
    cti.blocks = {CtiBlockRef{4, 10}};
    // MaximumLength 65535 in the row is -1; a two-character name gives a 32-byte entry.
    RowBuilder row;
    row.Variable(40, 0xFFFF, 5, 1, 0, 1, "ab").Variable(41, 10, 0, 0, 1, 0, "");
    EXPECT_EQ(ConfigureExpandedCallVariables(*block, 1, 2, row.begin(), row.end()), 2);
    Apply(2, 99);  // refused, still passed on
    EXPECT_EQ(services.log, (std::vector<std::string>{"qtf 9 variable 40 op 1", "qtf 9 variable 41 op 1",
                                                      "qtf 9 variable 99 op 2"}));
    ASSERT_EQ(cti.sent.size(), 3u);
    // Words six to eleven are the row: 0x28 is 40, then -1, 5, 1, 0, 1. With those 24 bytes, the
    // 2-byte length, "ab" and four zeros, the entry comes to 32 bytes.
    EXPECT_EQ(cti.sent[0].second,
              Hex("04 00 00 00  01 00 00 00  03 00 00 00  01 00 00 00  01 00 00 00"
                  "28 00 00 00  FF FF FF FF  05 00 00 00  01 00 00 00  00 00 00 00  01 00 00 00"
                  "02 00 61 62 00 00 00 00"));
    // An empty name gives a 28-byte entry.
    EXPECT_EQ(cti.sent[1].second,
              Hex("04 00 00 00  01 00 00 00  03 00 00 00  01 00 00 00  01 00 00 00"
                  "29 00 00 00  0A 00 00 00  00 00 00 00  00 00 00 00  01 00 00 00  00 00 00 00"
                  "00 00 00 00"));
    EXPECT_EQ(platform::LoadU32(cti.sent[2].second.data() + 4), 2u);
}

TEST_F(ExpandedCallVariableTest, AStandbySideFilesTheReceivedVariablesAndAddsTheirDefinitions) {
    Apply(1, 3, "first");
    Apply(1, 40, "second");
    transfer_test::StateRecords records;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records), 1);
    // The records must be built before the model goes. The old block pointer is unusable
    // afterwards and is fetched again below; clearing the log here leaves only the definitions
    // added on receipt.
    controller_test::DestroyModel(info);
    ecc.log.clear();

    ASSERT_EQ(transfer_test::ReceiveStateRecords(records), 1);
    block = info->PeekQVOCtrlBlock();
    ASSERT_NE(block, nullptr);
    ASSERT_NE(FindExpandedCallVariable(*block, 40), nullptr);
    EXPECT_EQ(FindExpandedCallVariable(*block, 40)->GetEnterpriseName(), "second");
    EXPECT_EQ(CountExpandedCallVariables(*block), 2);
    EXPECT_EQ(block->NumExpandedCallVariables(), 2);
    EXPECT_EQ(ecc.log, (std::vector<std::string>{"add 3 first 40 5 1", "add 40 second 40 5 1"}));
}

}  // namespace
