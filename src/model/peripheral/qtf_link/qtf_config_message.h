// The QTF configuration message and its entry layouts, as the peripheral model uses them; the layouts
// live with the other peripheral message formats.
#pragma once

#include "config/qtf_config/qtf_config_entries.h"
#include "config/qtf_config/qtf_config_message.h"

// The entries that the peripheral's own tables write, by their plain names.
using qtf_config::DialedNumberConfigEntry;
using qtf_config::DialedNumberPlanConfigEntry;
using qtf_config::PeripheralMonitorConfigEntry;
using qtf_config::TrunkEntry;
using qtf_config::TrunkGroupConfigEntry;
