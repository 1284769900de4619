/*
 * Checks that attributes filed in a control block's table survive a state transfer, and that the
 * table refuses them while the agent attribute tables are off. The fixture installs the listeners
 * and the table set-up and turns the tables on before it creates the model. The transfer test
 * files, records, destroys and receives, then looks the attributes up again by id.
 */
#include "config/attributes/attribute.h"

#include <gtest/gtest.h>

#include "config/config_tables.h"
#include "config/table_catalogue.h"
#include "controller/global_information.h"
#include "controller/model_test_support.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/transfer/state_records_test_support.h"

namespace attribute_test_local {

class AttributeTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        config_tables::InstallListeners();
        // The set-up gives the table its link offset, so it has to run before CreateModel makes
        // the control block.
        attributes::InstallTableSetUp();
        config_tables::SetAgentAttributeTablesEnabled(true);
        CreateModel();
    }
    void TearDown() override {
        // The switch is not part of the model, so destroying the model would leave it on for the
        // tests that follow.
        config_tables::SetAgentAttributeTablesEnabled(false);
        ModelTest::TearDown();
    }
    Attribute* Make(int32_t id, const char* name) {
        auto* attribute = new Attribute();
        attribute->m_AttributeID = id;
        attribute->m_AttributeDataType = 2;
        attribute->m_EnterpriseName = name;
        attribute->m_Description = std::string("about ") + name;
        attribute->m_DepartmentID = 7;
        attribute->Register();
        return attribute;
    }
};

TEST_F(AttributeTest, TravelsWithTheStateAndIsFiledByIdOnTheReceivingSide) {
    ASSERT_TRUE(attributes::HashInAttribute(*block, Make(12, "spanish")));
    ASSERT_TRUE(attributes::HashInAttribute(*block, Make(12 + 256, "french")));  // same bucket
    Attribute* duplicate = Make(12, "again");
    EXPECT_FALSE(attributes::HashInAttribute(*block, duplicate));
    // A refused attribute is not held by the table, so the test destroys it itself, before the
    // state is recorded.
    DestroyObject(duplicate);

    transfer_test::StateRecords records;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records), 1);
    // With the old model gone, whatever is found below can only come from the records. The
    // fixture's block pointer is stale from here until it is read again.
    controller_test::DestroyModel(info);
    ASSERT_EQ(transfer_test::ReceiveStateRecords(records), 1);
    block = info->PeekQVOCtrlBlock();
    ASSERT_NE(block, nullptr);
    Attribute* spanish = attributes::FindAttribute(*block, 12);
    // 268 is 12 + 256, so this lookup has to tell apart two ids that share a bucket.
    Attribute* french = attributes::FindAttribute(*block, 268);
    ASSERT_NE(spanish, nullptr);
    ASSERT_NE(french, nullptr);
    EXPECT_EQ(spanish->m_EnterpriseName, "spanish");
    EXPECT_EQ(spanish->m_Description, "about spanish");
    EXPECT_EQ(spanish->m_AttributeDataType, 2);
    EXPECT_EQ(spanish->m_DepartmentID, 7);
    EXPECT_EQ(french->m_EnterpriseName, "french");
    EXPECT_EQ(block->GetAttributeTable().GetCount(), 2);
    EXPECT_EQ(attributes::FindAttribute(*block, 13), nullptr);
}

TEST_F(AttributeTest, TheTdmFormFilesNoAttributeAndCallsItsTableUnknown) {
    // SetUp turned the tables on, and the model exists already: the switch counts when an
    // attribute is filed.
    config_tables::SetAgentAttributeTablesEnabled(false);
    Attribute* attribute = Make(3, "x");
    EXPECT_FALSE(attributes::HashInAttribute(*block, attribute));
    EXPECT_EQ(block->GetAttributeTable().GetCount(), 0);
    DestroyObject(attribute);
    const auto* row = config_tables::FindTable(38);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->flavour, config_tables::TableFlavour::kTvlOnly);
}

}  // namespace attribute_test_local
