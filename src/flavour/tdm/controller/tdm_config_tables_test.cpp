/*
 * Checks the installed table forms by sending hand-built rows through the real dispatch and then
 * looking at the model and the reported events. The fixture creates the model first, installs the
 * forms, and puts the catalogue back afterwards, because the handlers and flags live outside the
 * model and would otherwise carry over into other tests.
 */
#include "flavour/tdm/controller/tdm_config_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "config/config_tables.h"
#include "config/decoders/config_rows_test_support.h"
#include "config/kq_config_tables.h"
#include "config/table_catalogue.h"
#include "controller/model_test_support.h"
#include "controller/qvo_ctrl_block.h"

namespace tdm_config_tables_test_local {

constexpr uint32_t kEventOwnerMissing = 0xA108805D;
constexpr uint32_t kEventUnknownTable = 0xA108805E;

class TdmConfigTablesTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        CreateModel();
        tdm_config_tables::InstallTdmConfigTables();
    }
    // Undoes each setting of the installer: the taken flags, the handlers, and the switch for
    // telling peripheral rows. Table 37 gets a working handler back instead of having its handler
    // removed, and table 38 needs only its flag cleared.
    void TearDown() override {
        for (uint16_t table : {38, 39, 41, 42}) config_tables::SetTableTakenInThisBuild(table, false);
        for (uint16_t table : {39, 41, 42}) config_tables::RemoveTableHandler(table);
        config_tables::ReplaceTableHandler(
            37, [](QVOCtrlBlock& b, int32_t op, uint16_t n, const uint8_t* rows, const uint8_t* end) {
                KQConfigTables(b).ConfigurePrecisionQueues(op, n, rows, end);
            });
        config_tables::SetPeripheralRowsToldToCtiServers(true);
        ModelTest::TearDown();
    }
    // Sends the rows as operation 1. The count is passed apart from the bytes, so it must match
    // the rows built by the caller.
    void Rows(uint16_t table, uint16_t count, const config_rows_test::Row& rows) {
        config_tables::DispatchTableRows(*block, table, 1, count, rows.bytes.data(),
                                         rows.bytes.data() + rows.bytes.size());
    }
    int Reported(uint32_t id) const {
        const std::vector<uint32_t> ids = ReportedIds();
        return static_cast<int>(std::count(ids.begin(), ids.end(), id));
    }
};

// The agent attribute rows change nothing and report only the peripheral that is not configured; the
// precision queue rows are read and dropped; the agent target rule tables are taken and ignored (none of
// them is an unknown table).
TEST_F(TdmConfigTablesTest, TheTablesTheTdmFormTakesWithoutChangingTheModel) {
    block->AddPeripheral(6001, "acd", 12);
    config_rows_test::Row attributes;
    // Two rows of three integers, with the peripheral id second. 6001 was added above and 7000 was
    // not, so exactly one event is expected.
    attributes.I32(5001).I32(6001).I32(1).I32(5002).I32(7000).I32(1);
    Rows(39, 2, attributes);
    EXPECT_EQ(Reported(kEventOwnerMissing), 1);
    EXPECT_TRUE(Traced("7000")) << "the event names the peripheral";

    config_rows_test::Row queue;
    queue.I32(3001).I32(2).Str("PQ1").Str("queue");
    Rows(37, 1, queue);
    EXPECT_EQ(block->GetNumPrecisionQueues(), 0);

    config_rows_test::Row rule;
    // One row serves both tables, since their handler does not look at the bytes.
    rule.I32(1).I32(2).I32(3).I32(4);
    Rows(41, 1, rule);
    Rows(42, 1, rule);
    EXPECT_EQ(Reported(kEventUnknownTable), 0);
    // The installer sets no handler for table 38, so this shows that its usual one is still in
    // place.
    EXPECT_TRUE(config_tables::FindTable(38)->handler != nullptr);
    EXPECT_FALSE(config_tables::PeripheralRowsToldToCtiServers());
}

}  // namespace tdm_config_tables_test_local
