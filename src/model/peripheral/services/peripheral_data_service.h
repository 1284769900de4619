// The peripheral-data service of a peripheral (the statistics the central controller asks of it), as the
// peripheral reaches it: its state when the QTF becomes active, a configuration update that removes it,
// the QTF going out of service and the peripheral's two timers of the service. The default does nothing;
// the providing subsystem installs its own at start-up (QVO_SEAM). Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class Peripheral;

class PeripheralDataService {
  public:
    virtual ~PeripheralDataService() = default;
    virtual bool IsPDServiceActive(Peripheral& /*peripheral*/) { return false; }
    virtual void ActivatePDService(Peripheral& /*peripheral*/, int32_t /*flag*/) {}
    virtual void StartPDRequestTimer(Peripheral& /*peripheral*/, int32_t /*flag*/) {}
    virtual void DeactivatePDService(Peripheral& /*peripheral*/) {}
    // The service of one MRD (-1: every MRD) goes down; by default the whole service.
    virtual void DeactivatePDServiceOf(Peripheral& peripheral, int32_t /*mrdID*/) {
        DeactivatePDService(peripheral);
    }
    // The process has at least one active application path.
    virtual bool HasActiveApplicationPath() { return false; }
};
QVO_SEAM(PeripheralDataService)
