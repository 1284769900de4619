// The program's own form of a few steps of the QTF link: which client types may ask their QTF to become
// active, whether a VXRT message for the QTF is held back instead of sent, how the QTF's peripheral record
// moves the peripheral's intervals, the device configuration's flavour fields, and what goes with the
// peripheral when it is destroyed. The defaults are qvo-tvl's behaviour (its client-type check stays in
// SendQTFSetActiveReq, nothing is held back); qvo-tdm installs its form (InstallTdmQtfForms). Main thread
// only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "controller/seams/installed.h"

class Peripheral;

class PeripheralQtfForm {
  public:
    virtual ~PeripheralQtfForm() = default;
    // Before the set-active request: false when the peripheral's client type is not one this program
    // serves (the form reports it; no request leaves).
    virtual bool CheckSetActiveClientType(Peripheral& /*peripheral*/) { return true; }
    // A VXRT message for the QTF as it would be sent (`frame`: the QTF message's body, peripheral ID
    // first): true when the form keeps it back, so that it is not sent now.
    virtual bool HoldBackVXRTMessage(Peripheral& /*peripheral*/, int32_t /*vxrtType*/,
                                     const uint8_t* /*frame*/, size_t /*length*/) {
        return false;
    }
    // The QTF's peripheral real-time record (QTF message type 5, at least 180 bytes): true when the form
    // applied it (the common steps are skipped).
    virtual bool UpdatePeripheralPerform(Peripheral& /*peripheral*/, const uint8_t* /*record*/,
                                         size_t /*length*/) {
        return false;
    }
    // The device configuration for the QTF is being built: the form may replace the two fields of the
    // other program's features (single sign-on, deployment type) and sets the QTF block's extended-agent
    // switch from the configuration string (the default leaves the settings and the switch cleared).
    virtual void DeviceConfiguration(Peripheral& /*peripheral*/, int16_t& /*ssoEnabled*/,
                                     int32_t& /*deploymentType*/) {}
    // A state change the link accepted (after the common preconditions).
    virtual void StateChanged(Peripheral& /*peripheral*/, int32_t /*oldState*/, int32_t /*newState*/) {}
    // The QTF became active: true when the peripheral-data and routing-client services are held back (not
    // requested) for now.
    virtual bool HoldsServicesBackOnActivation(Peripheral& /*peripheral*/) { return false; }
    // The router restarted (RestartServices) while the QTF is active: true when the services are held
    // back, as on an inactive QTF.
    virtual bool HoldsServicesBackOnRestart(Peripheral& /*peripheral*/) { return false; }
    // The active QTF went out of service: whether maintenance mode's error handling hears of it, and
    // whether the peripheral's data is closed at once (no inactive timer).
    virtual bool ReportsOutOfServiceToMaintenance(Peripheral& /*peripheral*/) { return true; }
    virtual bool InactiveAtOnce(Peripheral& /*peripheral*/) { return false; }
    // The MRD whose peripheral-data service the out-of-service QTF takes down (-1: every MRD).
    virtual int32_t OutOfServicePDDomain(Peripheral& /*peripheral*/) { return -1; }
    // The peripheral is being destroyed: what the form keeps for it goes.
    virtual void PeripheralDestroyed(Peripheral& /*peripheral*/) {}
};
QVO_SEAM(PeripheralQtfForm)
