// The registry switch of qvo-tdm's QEX (Zelvo) service: "DisableQEXServiceForTDM", a DWORD of the subkey
// "QEX" of the process's base key, read once at start-up (a change takes effect at the next start). Main
// thread.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/registry/registry_key.h"

namespace tdm_small_forms {

// Reads the switch below `baseKey`: present, it sets the controller's QEX service enabled when it is 0 and
// disabled otherwise (the setting a control block takes, CentralFlags::QEXEnabledSetting), and raises the
// value's event with its full name; a missing key or value leaves the setting as it is. → the setting
// afterwards (1 enabled, 0 disabled).
uint8_t ReadQexServiceSwitch(RegHandle root, const std::string& baseKey);

}  // namespace tdm_small_forms
