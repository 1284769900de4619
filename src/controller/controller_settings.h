// Controller settings: the registry values of the process's settings keys QVO and QVO\WZUData (below
// "SOFTWARE\Velmora Systems, Inc.\<registry base>\KQ\CurrentVersion") and the control-block setter each
// one feeds, in one table. Start-up reads every value present once and applies it; a value that is
// absent keeps the control block's default. The registry synchronisation of a later subsystem uses the
// same table to apply changes (ApplyControllerSetting).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/registry/registry_key.h"

class QVOCtrlBlock;

struct ControllerSetting {
    const char* subKey;     // "QVO" or "QVO\WZUData"
    const char* valueName;  // registry value name
    bool isText;            // a text value (REG_SZ) instead of a DWORD
    void (*applyNumber)(QVOCtrlBlock& block, int32_t value);
    void (*applyText)(QVOCtrlBlock& block, const char* text);
};

// Every controller setting, in reading order (QVO first, then QVO\WZUData).
const std::vector<ControllerSetting>& ControllerSettings();
// The root of the settings for a registry base.
std::string ControllerSettingsRoot(const std::string& regBase);
// Applies one value by name to the control block; false for a name that is no controller setting.
bool ApplyControllerSetting(QVOCtrlBlock& block, const char* subKey, const char* valueName, int32_t number,
                            const char* text);
// Reads every setting present under the root and applies it. The GenerationCounter value is written
// back with the next generation when it was taken. Returns the number of values applied.
// root: the machine's registry unless a test gives its own store's root.
int ApplyControllerSettingsFromRegistry(QVOCtrlBlock& block, const std::string& regBase,
                                        RegHandle root = HKEY_LOCAL_MACHINE);
