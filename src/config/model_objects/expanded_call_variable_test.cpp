#include "config/model_objects/expanded_call_variable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/decoders/config_rows_test_support.h"
#include "config/model_objects/config_objects_test_support.h"
#include "foundation/lnq/lnq.h"
#include "foundation/transfer/state_records_test_support.h"
#include "foundation/transfer/transfer_builder.h"
#include "messages/central/ecc/ecc_config_management.h"

namespace expanded_call_variable_test_local {

using namespace config_objects_test;
using config_rows_test::Hex;

// The definition strings compared below read id, name, maximum length, maximum array size, array
// flag, as in "3 v 40 5 1".
class ExpandedCallVariableTest : public ConfigObjectsTest {
  protected:
    // Builds a single row with fixed sizes (length 40, array size 5, array flag 1), so the tests
    // vary just the operation, the id, the name and two flags. Returns the number of rows applied.
    uint16_t Apply(int32_t operation, int32_t id, const std::string& name = "v", int32_t enabled = 1,
                   int32_t kestrowProvided = 0) {
        RowBuilder row;
        row.Variable(id, 40, 5, 1, enabled, kestrowProvided, name);
        return ConfigureExpandedCallVariables(*block, operation, 1, row.begin(), row.end());
    }
    static std::vector<std::string> Definitions() { return ExpandedCallVariableDefinitions(); }
};

// The steps build on each other: each one starts from the table and list the previous one left, so
// their order matters.
TEST_F(ExpandedCallVariableTest, RowsKeepTheTableAndTheDefinitionListInStep) {
    struct Step {
        int32_t operation;
        int32_t id;
        const char* name;
        int32_t enabled;
        std::vector<uint32_t> events;
        std::vector<std::string> definitions;  // the whole list after the row
    } steps[] = {
        {1, 3, "v", 1, {}, {"3 v 40 5 1"}},
        {1, 40, "v", 1, {}, {"3 v 40 5 1", "40 v 40 5 1"}},  // 3 and 40 share bucket 3
        {1, 3, "x", 1, {config_events::kEventDuplicateAdd}, {"3 v 40 5 1", "40 v 40 5 1"}},
        {3, 3, "u", 0, {}, {"3 u 40 5 1", "40 v 40 5 1"}},
        {3, 4, "v", 1, {config_events::kEventUpdateMissing}, {"3 u 40 5 1", "40 v 40 5 1"}},
        {2, 40, "v", 1, {}, {"3 u 40 5 1"}},
        {2, 40, "v", 1, {config_events::kEventDeleteMissing}, {"3 u 40 5 1"}},
        {0, 3, "v", 1, {config_events::kEventBadOperation}, {"3 u 40 5 1"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.operation) + " " + std::to_string(step.id));
        ClearReports();
        // The result is 1 even for the steps that report an event, because a refused operation
        // does not end the section.
        EXPECT_EQ(Apply(step.operation, step.id, step.name, step.enabled), 1);
        EXPECT_EQ(EventIds(), step.events);
        EXPECT_EQ(Definitions(), step.definitions);
        // 40 % 37 is 3, so after this step the bucket holds both ids and the later lookups have to
        // tell them apart.
        if (step.id == 40 && step.operation == 1) {
            EXPECT_EQ(block->GetExpandedCallVariableTable().GetBucket(3).count, 2);
        }
    }
    ASSERT_NE(FindExpandedCallVariable(*block, 3), nullptr);
    // The update step sent the enabled flag as 0; the duplicate add with the name "x" must have
    // left no mark.
    EXPECT_EQ(FindExpandedCallVariable(*block, 3)->GetEnabled(), 0);
    EXPECT_EQ(FindExpandedCallVariable(*block, 40), nullptr);
    EXPECT_EQ(CountExpandedCallVariables(*block), 1);
    EXPECT_EQ(block->NumExpandedCallVariables(), 1);
    std::string dump;
    FindExpandedCallVariable(*block, 3)->Dump(dump);
    EXPECT_EQ(dump, "         3        40          5        Y      N        N    u\n");
}

// Puts the definition list out of step with the table by calling it directly, then checks that
// each refusal is traced while the table change stands.
TEST_F(ExpandedCallVariableTest, DefinitionListErrorsAreTracedAndChangeNothingElse) {
    // The id is defined already: -2, the object still goes into the table, the definition stays.
    ASSERT_EQ(ecc::ECCConfigManagement::AddVariable(3, "other", 1, 0, 0), 0);
    Apply(1, 3, "name");
    EXPECT_TRUE(
        Traced("QVOCtrlBlock::AddExpandedCallVariable - Error -2 from ECCConfigManagement::AddVariable ID=3 "
               "Name=name"));
    EXPECT_NE(FindExpandedCallVariable(*block, 3), nullptr);
    // The older definition wins: the name and sizes of the row did not replace "other 1 0 0".
    EXPECT_EQ(Definitions(), std::vector<std::string>{"3 other 1 0 0"});
    // The definition is gone from the list: the update is refused with -3; the object is still updated.
    ASSERT_EQ(ecc::ECCConfigManagement::DeleteVariable(3), 0);
    Apply(3, 3, "renamed");
    EXPECT_TRUE(
        Traced("QVOCtrlBlock::ConfigureExpandedCallVariable - Error -3 from "
               "ECCConfigManagement::UpdateVariable ID=3 Name=renamed"));
    EXPECT_EQ(FindExpandedCallVariable(*block, 3)->GetEnterpriseName(), "renamed");
    // A failed update does not create the missing definition.
    EXPECT_TRUE(Definitions().empty());
    // A definition without a table entry is still deleted; an unknown one is traced.
    ASSERT_EQ(ecc::ECCConfigManagement::AddVariable(77, "loose", 1, 0, 0), 0);
    RemoveExpandedCallVariable(*block, 77);
    EXPECT_TRUE(Definitions().empty());
    RemoveExpandedCallVariable(*block, 77);
    EXPECT_TRUE(
        Traced("QVOCtrlBlock::RemoveExpandedCallVariable - Error -3 from "
               "ECCConfigManagement::DeleteVariable ID=77"));
    // Variable 3 is still in the table without a definition, so the removal of all variables meets
    // one id known to the list and one that is not.
    Apply(1, 40);
    EXPECT_EQ(Definitions(), std::vector<std::string>{"40 v 40 5 1"});
    RemoveAllExpandedCallVariables(*block);
    EXPECT_TRUE(Definitions().empty());
    EXPECT_EQ(CountObjectsOf("ExpandedCallVariable"), 0);
    EXPECT_EQ(block->NumExpandedCallVariables(), 0);
}

TEST_F(ExpandedCallVariableTest, EveryRowGoesOnToActiveQTFsAndEveryCTIServer) {
    PeripheralBase* active = block->AddPeripheral(9, "active", 47);
    block->AddPeripheral(7, "idle", 47);
    // Only peripheral 9 counts as having a QTF; peripheral 7 has to be skipped, so the log names 9
    // alone.
    services.qtfActive.insert(active);
    // With a single CTI server each row gives one message, hence three for the three rows.
    cti.blocks = {CtiBlockRef{4, 10}};
    // MaximumLength 65535 in the row is -1; a two-character name gives a 32-byte entry.
    RowBuilder row;
    row.Variable(40, 0xFFFF, 5, 1, 0, 1, "ab").Variable(41, 10, 0, 0, 1, 0, "");
    EXPECT_EQ(ConfigureExpandedCallVariables(*block, 1, 2, row.begin(), row.end()), 2);
    Apply(2, 99);  // refused, still passed on
    EXPECT_EQ(services.log, (std::vector<std::string>{"qtf 9 variable 40 op 1", "qtf 9 variable 41 op 1",
                                                      "qtf 9 variable 99 op 2"}));
    ASSERT_EQ(cti.sent.size(), 3u);
    // The first 20 bytes stand in front of the entry, which begins with 28 00 00 00, the id 40.
    // The name follows its six words as the 16-bit length 2, the characters 61 62 and four zero
    // bytes.
    EXPECT_EQ(cti.sent[0].second,
              Hex("04 00 00 00  01 00 00 00  03 00 00 00  01 00 00 00  01 00 00 00"
                  "28 00 00 00  FF FF FF FF  05 00 00 00  01 00 00 00  00 00 00 00  01 00 00 00"
                  "02 00 61 62 00 00 00 00"));
    // An empty name gives a 28-byte entry.
    EXPECT_EQ(cti.sent[1].second,
              Hex("04 00 00 00  01 00 00 00  03 00 00 00  01 00 00 00  01 00 00 00"
                  "29 00 00 00  0A 00 00 00  00 00 00 00  00 00 00 00  01 00 00 00  00 00 00 00"
                  "00 00 00 00"));
    // The second word of the message is the operation: 1 in the two adds above, 2 for the refused
    // delete.
    EXPECT_EQ(platform::LoadU32(cti.sent[2].second.data() + 4), 2u);
}

TEST_F(ExpandedCallVariableTest, AStandbySideFilesTheReceivedVariablesAndAddsTheirDefinitions) {
    Apply(1, 3, "first");
    Apply(1, 40, "second");
    transfer_test::StateRecords records;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records), 1);
    // The records are built first, since this destroys the model they are taken from.
    controller_test::DestroyModel(info);
    // Ids left in the list would make AddVariable refuse the received variables with -2.
    ecc::ECCConfigManagement::DeleteAllVariables();  // the standby side starts with an empty list

    ASSERT_EQ(transfer_test::ReceiveStateRecords(records), 1);
    // The earlier block was destroyed with the model, so the pointer has to be fetched again.
    block = info->PeekQVOCtrlBlock();
    ASSERT_NE(block, nullptr);
    ASSERT_NE(FindExpandedCallVariable(*block, 40), nullptr);
    EXPECT_EQ(FindExpandedCallVariable(*block, 40)->GetEnterpriseName(), "second");
    EXPECT_EQ(CountExpandedCallVariables(*block), 2);
    // TransferComplete does not raise this counter itself; the check shows that it still agrees
    // with the table.
    EXPECT_EQ(block->NumExpandedCallVariables(), 2);
    EXPECT_EQ(Definitions(), (std::vector<std::string>{"3 first 40 5 1", "40 second 40 5 1"}));
}

}  // namespace expanded_call_variable_test_local
