#include "controller/peripheral_factory.h"

#include "controller/installed.h"
#include "controller/peripheral_base.h"

PeripheralBase* PeripheralFactory::Create(int32_t peripheralID, const char* name, int32_t clientType) {
    return new PeripheralBase(peripheralID, name, clientType);
}

namespace {
Installed<PeripheralFactory> g_PeripheralFactory;
}  // namespace

PeripheralFactory& GetPeripheralFactory() {
    return g_PeripheralFactory.Get();
}
void SetPeripheralFactory(PeripheralFactory* factory) {
    g_PeripheralFactory.Set(factory);
}
