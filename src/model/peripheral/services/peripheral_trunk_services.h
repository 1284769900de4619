// The trunks of a peripheral, as the peripheral reaches them. The default does nothing; the
// providing subsystem installs its own at start-up (QVO_SEAM). Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class Peripheral;

// The trunks of a peripheral.
class PeripheralTrunkServices {
  public:
    virtual ~PeripheralTrunkServices() = default;
    // Every trunk of the peripheral to state -1 (not known).
    virtual void SetTrunkStatesUnknown(Peripheral& /*peripheral*/) {}
    virtual void UpdateTrunkGroupStates(Peripheral& /*peripheral*/) {}
    // In a simplified deployment (KQ client type 51 or 52) in place of the trunk states.
    virtual void SimplifiedPeripheralOutOfService(Peripheral& /*peripheral*/) {}
    // The linked call-manager peripheral takes back (reinstates) or gives up (resets) the trunks of the
    // IVR peripheral `ivrPeripheralID`.
    virtual void ReinstateIVRTrunks(Peripheral& /*callManager*/, int32_t /*ivrPeripheralID*/) {}
    virtual void ResetIVRTrunks(Peripheral& /*callManager*/, int32_t /*ivrPeripheralID*/) {}
    // Every entry of both call matrix tables of the peripheral forgets its call.
    virtual void ResetCallMatrices(Peripheral& /*peripheral*/) {}
    // The peripheral's call matrix entries go (its objects are removed, or it is destroyed).
    virtual void RemoveCallMatrices(Peripheral& /*peripheral*/) {}
    // The IVR peripheral's QTF reported its trunk group `trunkGroupNumber` (it owns that group on its
    // call-manager peripherals) or the state of its trunk `trunkNumber`.
    virtual void SetIVRTrunkGroupOwnership(Peripheral& /*ivr*/, int32_t /*trunkGroupNumber*/) {}
    virtual void SetIVRTrunkState(Peripheral& /*ivr*/, int32_t /*trunkNumber*/, int32_t /*state*/) {}
};
// The IVR link (routing/ivr_link) installs the provider; tests install doubles.
QVO_SEAM(PeripheralTrunkServices)
