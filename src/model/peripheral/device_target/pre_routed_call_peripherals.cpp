/*
 * Carries requests made with a base peripheral and a pre-routed call over to the peripheral's own
 * call lists and dummy termination records. Every override first narrows the base reference with a
 * pointer cast, so a base that is not a Peripheral makes the request do nothing, or find nothing,
 * instead of throwing. The ring-no-answer and ACD requests pass the call's PreCallAdapter, while
 * the legacy path hands over the call itself.
 */
#include "model/peripheral/device_target/pre_routed_call_peripherals.h"

#include <cstring>

#include "foundation/object/std_object.h"
#include "model/peripheral/device_target/dummy_termination_records.h"
#include "model/peripheral/device_target/pre_call_adapter.h"
#include "model/peripheral/peripheral.h"

QVO_SEAM_DEFINE(DummyTerminationRecords)

void PreRoutedCallPeripheralLists::SendDummyTerminationCallDetail(PeripheralBase& base,
                                                                  QVOPreRoutedCall& call,
                                                                  int32_t networkTargetID, int32_t value) {
    if (auto* peripheral = dynamic_cast<Peripheral*>(&base))
        GetDummyTerminationRecords().SendDummyTerminationCallDetail(*peripheral, call, networkTargetID,
                                                                    value);
}

void PreRoutedCallPeripheralLists::RefilePendingRNAAbortCall(PeripheralBase& base, QVOPreRoutedCall& call) {
    auto* peripheral = dynamic_cast<Peripheral*>(&base);
    if (peripheral == nullptr) return;
    PreCallAdapter& adapter = PreCallAdapter::Of(call);
    // Read before the filing and put back after it, so that whatever the filing does to the time,
    // the call keeps the one it came with.
    const uint64_t queueInitTime = call.GetQueueInitTime();
    peripheral->Calls().AddPendingRNAAbortPreRoutedCall(adapter);
    adapter.SetQueueInitTime(queueInitTime);
}

void PreRoutedCallPeripheralLists::RefilePendingACDRequest(PeripheralBase& base, QVOPreRoutedCall& call) {
    if (auto* peripheral = dynamic_cast<Peripheral*>(&base))
        peripheral->Calls().RefilePendingPreRoutedCall(PreCallAdapter::Of(call));
}

void PreRoutedCallPeripheralLists::RefileLegacyPreCall(PeripheralBase& base, QVOPreRoutedCall& call) {
    if (auto* peripheral = dynamic_cast<Peripheral*>(&base)) peripheral->AddLegacyPreCallMsg(call);
}

StdObjectBase* PreRoutedCallPeripheralLists::FindCall(PeripheralBase& base, const ConnectionID& connection) {
    auto* peripheral = dynamic_cast<Peripheral*>(&base);
    if (peripheral == nullptr) return nullptr;
    ConnectionKey key;
    key.callID = connection.callID;
    // The length is bounded by the array, so an id that fills it without a terminating zero is
    // taken whole and nothing behind it is read.
    key.deviceID.assign(connection.deviceID, strnlen(connection.deviceID, sizeof connection.deviceID));
    key.deviceIDType = connection.deviceIDType;
    return dynamic_cast<StdObjectBase*>(peripheral->Calls().FindCallByConnectionID(key));
}

void InstallPreRoutedCallPeripherals() {
    // The static object lives until the program ends, so the installed pointer stays valid and a
    // repeated call installs the same object again.
    static PreRoutedCallPeripheralLists lists;
    SetPreRoutedCallPeripherals(&lists);
}
