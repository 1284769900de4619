#include "intake/qvo_input_seams.h"

#include <atomic>

namespace {

IntakeServices g_DefaultIntakeServices;
std::atomic<IntakeServices*> g_IntakeServices{nullptr};

}  // namespace

IntakeServices& GetIntakeServices() {
    IntakeServices* services = g_IntakeServices.load();
    return services != nullptr ? *services : g_DefaultIntakeServices;
}

void SetIntakeServices(IntakeServices* services) {
    g_IntakeServices.store(services);
}
