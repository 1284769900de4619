// The KQ-wide list of pending pre-routed calls: translation-route calls the router announced that no
// peripheral call has claimed yet, in arrival order (the control block's list, linked through each call's
// m_ThreadedList). Calls that wait too long are dropped: the routing client counts a translation route
// time-out, the peripheral writes a dummy termination record, and the translation route is released as
// if the router had asked for it. Times are controller time (100 ns units). Main thread only.
#pragma once

#include <cstdint>

#include "controller/pre_routed/pre_routed_call.h"
#include "controller/seams/installed.h"

class PeripheralBase;
class QVOCtrlBlock;

// What a time-out asks of the routing client (one provider: the routing subsystem). The default knows no
// routing client and releases nothing.
class PreRoutedCallTimeouts {
  public:
    virtual ~PreRoutedCallTimeouts() = default;
    // The peripheral whose routing client has that id; none when unknown.
    virtual PeripheralBase* PeripheralOfRoutingClient(int32_t /*routingClientID*/) { return nullptr; }
    virtual void CountTranslationRouteTimeout(PeripheralBase& /*peripheral*/) {}
    // The release of the translation route (release code 1: timed out).
    virtual void ReleaseTranslationRoute(int32_t /*peripheralTargetID*/, int32_t /*releaseCode*/,
                                         const RouterCallKey& /*key*/) {}
};
// The programs install the routing client's translation routes (InstallTranslationRoutes); without it a
// time-out counts and releases nothing (tests install doubles).
QVO_SEAM(PreRoutedCallTimeouts)

namespace kq_pre_routed {

void Add(QVOCtrlBlock& block, QVOPreRoutedCall* call);
// The first call from the head with both values; none otherwise.
QVOPreRoutedCall* Find(QVOCtrlBlock& block, int32_t peripheralTargetID, int32_t preRouteType);
// Unlinks the call when it is listed (the caller returns it to the pool); false when it is not.
bool Remove(QVOCtrlBlock& block, QVOPreRoutedCall* call);
// Drops every call that waited timeoutSeconds or more (whole seconds, rounded), oldest first, stopping at
// the first younger one. Returns the number dropped.
int32_t Monitor(QVOCtrlBlock& block, int32_t timeoutSeconds, uint64_t now);

}  // namespace kq_pre_routed
