#include "controller/config_tables.h"

namespace config_tables {

void DispatchTableRows(QVOCtrlBlock& /*block*/, uint16_t /*table*/, uint8_t /*operation*/,
                       uint16_t /*rowCount*/, const uint8_t* /*rows*/, const uint8_t* /*end*/) {}

}  // namespace config_tables
