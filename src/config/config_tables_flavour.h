// The configuration tables that exist in one flavour only. The program entry, the one translation unit
// compiled with the flavour switch (QVO_FLAVOUR_TVL or QVO_FLAVOUR_TDM), calls EnableFlavourTables before
// the process starts: qvo-tvl applies the agent attribute and agent target rule tables (38, 39, 41, 42),
// qvo-tdm reports their sections as unknown tables.
#pragma once

#include "config/config_tables.h"

namespace config_tables {

inline void EnableFlavourTables() {
#ifdef QVO_FLAVOUR_TVL
    SetAgentAttributeTablesEnabled(true);
#endif
}

}  // namespace config_tables
