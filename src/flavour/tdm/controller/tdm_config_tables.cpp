/*
 * Swaps in the handlers that take tables 37, 39, 41 and 42 without storing a row in the model.
 * InstallTdmConfigTables puts them into the table catalogue, and the dispatch then calls them with
 * a row count and the byte range of the section. The two handlers that read rows stop at the first
 * one they cannot read, so the rest of that section goes unseen.
 */
#include "flavour/tdm/controller/tdm_config_tables.h"

#include <memory>

#include "config/config_tables.h"
#include "config/decoders/config_events.h"
#include "config/decoders/config_rows.h"
#include "config/decoders/config_table_rows.h"
#include "config/table_catalogue.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "model/agent/agent_config.h"

namespace tdm_config_tables {

namespace {

constexpr uint16_t kTablePrecisionQueue = 37;
constexpr uint16_t kTableAttribute = 38;
constexpr uint16_t kTableAgentTargetRule = 41;
constexpr uint16_t kTableAgentTargetRuleRange = 42;

// Leaves the bytes unread, so a count that does not match them goes unnoticed here.
void IgnoreRows(QVOCtrlBlock&, int32_t, uint16_t, const uint8_t*, const uint8_t*) {}

}  // namespace

void DropPrecisionQueueRows(QVOCtrlBlock&, int32_t operation, uint16_t rowCount, const uint8_t* rows,
                            const uint8_t* end) {
    for (uint16_t i = 0; i < rowCount; ++i) {
        config_rows_kq::PrecisionQueueConfigRecord record;
        // Read takes the address of rows and moves it past the record, which is how the next pass
        // finds the next row.
        if (!config_rows_kq::PrecisionQueueConfigRecord::Read(operation, &rows, end, &record)) {
            config_tables::RefuseRow(kTablePrecisionQueue, i, rowCount);
            return;
        }
    }
}

void CheckAgentAttributeRows(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount, const uint8_t* rows,
                             const uint8_t* end) {
    config_rows::RowReporter& reporter = config_rows::DefaultRowReporter();
    for (uint16_t i = 0; i < rowCount; ++i) {
        // A count of 3 with bytes for only 2 rows stops here at i = 2, before the builder is
        // called with nothing to read.
        if (rows >= end) {
            config_rows::ReportShortSection(reporter, kTableAgentAttributes, rowCount, i);
            return;
        }
        std::unique_ptr<AgentAttributeConfig> record =
            AgentAttributeConfig::BuildAgentAttributeConfig(operation, rows, end, reporter);
        if (record == nullptr) return;
        // The record serves this lookup and the event only, and is freed at the end of the pass.
        if (block.FindPeripheral(record->PeripheralID) == nullptr)
            LNQ::ReportEventI2S1(config_events::kEventOwnerMissing, 0, 0, record->PeripheralID,
                                 record->SkillTargetID, "Agent Attribute Table");
    }
}

void InstallTdmConfigTables() {
    // Table 38 is marked as taken but gets no handler below, so it keeps the one it has.
    for (uint16_t table :
         {kTableAttribute, kTableAgentAttributes, kTableAgentTargetRule, kTableAgentTargetRuleRange})
        config_tables::SetTableTakenInThisBuild(table, true);
    config_tables::ReplaceTableHandler(kTablePrecisionQueue, &DropPrecisionQueueRows);
    config_tables::ReplaceTableHandler(kTableAgentAttributes, &CheckAgentAttributeRows);
    config_tables::ReplaceTableHandler(kTableAgentTargetRule, &IgnoreRows);
    config_tables::ReplaceTableHandler(kTableAgentTargetRuleRange, &IgnoreRows);
    config_tables::SetPeripheralRowsToldToCtiServers(false);
}

}  // namespace tdm_config_tables
