// The peripheral's call bookkeeping as the controller's pre-routed calls reach it: a received call with a
// pending ring-no-answer abort filed again in its peripheral's pending list, and the peripheral's call of a
// pre-routed call's source connection, and the dummy termination record of a pre-routed call handed to the
// peripheral's record streams (dummy_termination_records.h). Installed by the programs at start-up. Main
// thread only.
#pragma once

#include "controller/pre_routed/pre_routed_services.h"

class PreRoutedCallPeripheralLists final : public PreRoutedCallPeripherals {
  public:
    // The call joins the peripheral's pending ring-no-answer abort list (through its adapter) with the
    // queue time it was received with, so both sides of a pair keep the same time.
    void RefilePendingRNAAbortCall(PeripheralBase& peripheral, QVOPreRoutedCall& call) override;
    void RefilePendingACDRequest(PeripheralBase& peripheral, QVOPreRoutedCall& call) override;
    void RefileLegacyPreCall(PeripheralBase& peripheral, QVOPreRoutedCall& call) override;
    // The peripheral's active call of the connection (call id, device id and its type), or none.
    StdObjectBase* FindCall(PeripheralBase& peripheral, const ConnectionID& connection) override;
    void SendDummyTerminationCallDetail(PeripheralBase& peripheral, QVOPreRoutedCall& call,
                                        int32_t networkTargetID, int32_t value) override;
};

void InstallPreRoutedCallPeripherals();
