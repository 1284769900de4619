#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "config/config_tables.h"
#include "config/model_objects/config_objects_test_support.h"
#include "config/model_objects/expanded_call_variable.h"

namespace config_tables_wipe_test_local {

using namespace config_objects_test;

class WipeTablesTest : public ConfigObjectsTest {
  protected:
    uint16_t AddVariable(int32_t id, const std::string& name) {
        RowBuilder row;
        row.Variable(id, 40, 5, 1, 1, 0, name);
        return ConfigureExpandedCallVariables(*block, 1, 1, row.begin(), row.end());
    }
};

// Wiping the configuration before a new download also empties the definition list of the expanded call
// context, so the next download's variables are added afresh there too.
TEST_F(WipeTablesTest, AWipeDeletesEveryExpandedCallVariableDefinition) {
    EXPECT_EQ(AddVariable(3, "v"), 1);
    EXPECT_EQ(AddVariable(40, "w"), 1);
    ASSERT_EQ(ExpandedCallVariableDefinitions().size(), 2u);
    config_tables::WipeTables(*block);
    EXPECT_TRUE(ExpandedCallVariableDefinitions().empty());
    EXPECT_EQ(CountExpandedCallVariables(*block), 0);
    EXPECT_EQ(block->NumExpandedCallVariables(), 0);
}

}  // namespace config_tables_wipe_test_local
