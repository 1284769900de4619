/*
 * Supplies the default factory, which allocates a PeripheralBase and returns it as a raw pointer.
 */
#include "controller/peripheral_factory.h"

#include "controller/peripheral_base.h"

PeripheralBase* PeripheralFactory::Create(int32_t peripheralID, const char* name, int32_t clientType) {
    return new PeripheralBase(peripheralID, name, clientType);
}

QVO_SEAM_DEFINE(PeripheralFactory)
