#include "controller/controller_timer_services.h"

#include "controller/controller_timer.h"
#include "controller/installed.h"

ControllerTimer* ControllerTimerServices::Create(int32_t kind) {
    return new ControllerTimer(kind);
}

namespace {
Installed<ControllerTimerServices> g_TimerServices;
}  // namespace

ControllerTimerServices& GetControllerTimerServices() {
    return g_TimerServices.Get();
}
void SetControllerTimerServices(ControllerTimerServices* services) {
    g_TimerServices.Set(services);
}
