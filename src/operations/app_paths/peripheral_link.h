// PeripheralLink: the peripheral-data (PD) service of a peripheral, as the application paths, the KQ agent
// link and maintenance mode switch it per MRD. The peripheral reporting subsystem implements it and
// installs it at start-up; until then each operation does nothing and answers "not active". Main thread
// only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class PeripheralBase;

class PeripheralLink {
  public:
    virtual ~PeripheralLink() = default;
    virtual bool IsPDServiceActive(PeripheralBase& /*peripheral*/) { return false; }
    virtual void ActivatePDService(PeripheralBase& /*peripheral*/, int32_t /*mrdID*/) {}
    // mrdID -1: every MRD.
    virtual void DeactivatePDService(PeripheralBase& /*peripheral*/, int32_t /*mrdID*/, int32_t /*flag*/) {}
};
QVO_SEAM(PeripheralLink)
