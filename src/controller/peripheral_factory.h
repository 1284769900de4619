// How the control block makes its peripherals; the peripheral model installs its factory at start-up
// (not owned; null restores the default).
#pragma once

#include <cstdint>

#include "controller/installed.h"

class PeripheralBase;

// Creates the peripheral objects of the control block's peripheral table.
class PeripheralFactory {
  public:
    virtual ~PeripheralFactory() = default;
    // A new, unregistered peripheral; the default makes a PeripheralBase.
    virtual PeripheralBase* Create(int32_t peripheralID, const char* name, int32_t clientType);
};

QVO_SEAM(PeripheralFactory)
