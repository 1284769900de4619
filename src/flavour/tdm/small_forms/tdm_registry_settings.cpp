/*
 * Turns a "disable" value in the registry into the controller's "enabled" setting and hands it to
 * a control block that already exists.
 */
#include "flavour/tdm/small_forms/tdm_registry_settings.h"

#include "controller/global_information.h"
#include "controller/model_parts/central_flags.h"
#include "controller/qvo_ctrl_block.h"
#include "kqwide/registry/qvo_registry.h"
#include "kqwide/registry/registry_values.h"

namespace tdm_small_forms {

uint8_t ReadQexServiceSwitch(RegHandle root, const std::string& baseKey) {
    // A reference to the shared setting, so the assignment below changes it for every reader, and
    // the early returns give back its current value.
    uint8_t& setting = CentralFlags::QEXEnabledSetting();
    const std::string path = baseKey + "\\QEX";
    RegistryKey key;
    if (key.Open(path.c_str(), platform::kKeyRead, root) == 0) return setting;
    uint32_t value = 0;
    if (!RegReadDWORD(key.GetHandle(), "DisableQEXServiceForTDM", &value)) return setting;
    setting = value == 0 ? 1 : 0;
    // A control block made before the read takes it too.
    if (QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock())
        block->Flags().m_QEXEnabled = setting;
    // The event carries the raw value, not the setting: 7 is reported as 7 while the setting
    // becomes 0.
    registry_values::RaiseValueEvent(QVORegistry::kEventValueApplied, static_cast<int32_t>(value),
                                     path + "\\DisableQEXServiceForTDM");
    return setting;
}

}  // namespace tdm_small_forms
