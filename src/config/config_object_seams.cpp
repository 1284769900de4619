#include "config/config_object_seams.h"

namespace {

ConfigObjectServices g_DefaultServices;
ConfigObjectServices* g_Services = &g_DefaultServices;
ECCConfigManagement g_DefaultECC;
ECCConfigManagement* g_ECC = &g_DefaultECC;

}  // namespace

ConfigObjectServices& GetConfigObjectServices() {
    return *g_Services;
}

void SetConfigObjectServices(ConfigObjectServices* services) {
    g_Services = services != nullptr ? services : &g_DefaultServices;
}

ECCConfigManagement& GetECCConfigManagement() {
    return *g_ECC;
}

void SetECCConfigManagement(ECCConfigManagement* management) {
    g_ECC = management != nullptr ? management : &g_DefaultECC;
}
