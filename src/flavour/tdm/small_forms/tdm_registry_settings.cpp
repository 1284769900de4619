#include "flavour/tdm/small_forms/tdm_registry_settings.h"

#include "flavour/tdm/controller/tdm_controller_block.h"
#include "kqwide/registry/qvo_registry.h"
#include "kqwide/registry/registry_values.h"

namespace tdm_small_forms {

uint8_t ReadQexServiceSwitch(RegHandle root, const std::string& baseKey) {
    TdmControllerMembers& members = TdmController();
    const std::string path = baseKey + "\\QEX";
    RegistryKey key;
    if (key.Open(path.c_str(), platform::kKeyRead, root) == 0) return members.m_QEXEnabled;
    uint32_t value = 0;
    if (!RegReadDWORD(key.GetHandle(), "DisableQEXServiceForTDM", &value)) return members.m_QEXEnabled;
    members.m_QEXEnabled = value == 0 ? 1 : 0;
    registry_values::RaiseValueEvent(QVORegistry::kEventValueApplied, static_cast<int32_t>(value),
                                     path + "\\DisableQEXServiceForTDM");
    return members.m_QEXEnabled;
}

}  // namespace tdm_small_forms
