// The owner of each peripheral's pending pre-routed calls: every per-MRD statistics object keeps the header
// and count of its list (transferred with the object); this provider works on them through
// PreRoutedCallList for the manager's forwarded operations (PreRoutedCallLists) and for the device-target
// pre-calls of the peripheral (PreCallDomainLists, through each call's PreCallAdapter). Its hooks age the
// calls with the device-target abort or a dummy termination record, give them back to the control block's
// pool, and send the device-target pre-call record to the QTF. Main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "controller/pre_routed/pre_routed_call.h"

class Peripheral;
class PeripheralPerform;

namespace pre_routed_lists {

// Files a pre-routed call with the MRD's statistics object of the peripheral (made when missing).
void Add(Peripheral& peripheral, int32_t mrDomainID, QVOPreRoutedCall& call);
// Unlinks exactly that call from the MRD's list → true when it was there.
bool Remove(Peripheral& peripheral, int32_t mrDomainID, QVOPreRoutedCall& call);
QVOPreRoutedCall* FindByTarget(Peripheral& peripheral, int32_t mrDomainID, int32_t targetID,
                               const RouterCallKey& key);
QVOPreRoutedCall* FindByRouterCallKey(Peripheral& peripheral, int32_t mrDomainID, const RouterCallKey& key,
                                      int32_t sequenceNumber);
// Every pending pre-routed call of the peripheral, MRD by MRD (mrDomainID -1: every MRD).
void ForEachWaiting(Peripheral& peripheral, int32_t mrDomainID,
                    const std::function<void(QVOPreRoutedCall&)>& visit);
// Gives the call back to the control block's pool (through its adapter when it has one).
void Release(QVOPreRoutedCall& call);
// The device-target pre-call record of the call with the route's values to the peripheral's QTF.
void SendPreCallToQTF(Peripheral& peripheral, QVOPreRoutedCall& call, int32_t resendFlag);

}  // namespace pre_routed_lists

void InstallPreRoutedCallLists();
