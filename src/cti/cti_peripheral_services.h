// What the CTI control blocks need of the peripheral model, which is not built yet: every operation defaults
// to doing nothing (or to "not blocked"); the provider implements the interface and installs it at start-up.
// Main thread only.
#pragma once

#include <cstdint>

#include "controller/installed.h"

class CTICtrlBlock;

// The peripheral model: the agents' status towards the QTFs and the peripherals' on-line mode.
class CtiPeripheralServices {
  public:
    virtual ~CtiPeripheralServices() = default;
    // Every peripheral re-sends its agents' status to its QTF.
    virtual void NotifyQTFAboutAllAgentStatus() {}
    // The peripheral mode of a peripheral's overall statistics (0: processor off line).
    virtual int32_t PeripheralMode(int32_t /*peripheralID*/) { return 0; }
    // The standby CTI server side gets the agents' states and the calls of every peripheral of client
    // type 30 again.
    virtual void ReloadCTIState(CTICtrlBlock& /*block*/) {}
};
QVO_SEAM(CtiPeripheralServices)
