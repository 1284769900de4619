// The configuration tables in their qvo-tdm forms: the precision queue rows (37) are read and dropped; the
// attribute table (38) is applied by the model as elsewhere; the agent attribute rows (39) change nothing
// and only report a peripheral that is not configured; the agent target rule tables (41, 42) are ignored;
// and a peripheral row is not told to the CTI servers on its own (they hear the peripherals in the whole
// configuration). Main thread only.
#pragma once

#include <cstdint>

class QVOCtrlBlock;

namespace tdm_config_tables {

// Table 37: each row read (a row that does not fit is refused as elsewhere, and ends the section) and
// dropped.
void DropPrecisionQueueRows(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount, const uint8_t* rows,
                            const uint8_t* end);
// Table 39: each row whose peripheral is not configured raises event 0xA108805D {peripheral id, the row's
// skill target id, "Agent Attribute Table"}; no row changes the model.
void CheckAgentAttributeRows(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount, const uint8_t* rows,
                             const uint8_t* end);

void InstallTdmConfigTables();

}  // namespace tdm_config_tables
