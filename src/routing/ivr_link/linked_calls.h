// The call model as the IVR link reads and changes it: the calls of a peripheral by VRU router dialog id,
// by pending route request and by trunk, the VRU component a call holds, the queue reports of a call and
// the search for the call-manager call of a call matrix. Plain functions over the real calls of the
// peripherals' pools; main thread only.
#pragma once

#include <cstdint>
#include <vector>

class Call;
class CallMatrix;
class CallMatrices;
class PeripheralBase;
class VRUComponent;

namespace ivr_link {

// The call of `peripheral` whose VRU router dialog id is `dialogID` (none).
Call* FindCallByVRURouterDialogID(PeripheralBase& peripheral, int32_t dialogID);
// The call of the route request pending in the peripheral's routing client under `crossReferenceID`.
Call* FindPendingRouteCall(PeripheralBase& peripheral, int32_t crossReferenceID);
// The call on the trunk of that number of `peripheral` (none); for an IVR also its call on that trunk of a
// call manager's CTI port group.
Call* FindCallOnTrunk(PeripheralBase& peripheral, int32_t trunkNumber);

int32_t CallIDOf(const Call* call);
// The call's VRU component (none); setting none forgets it.
VRUComponent* VRUComponentOf(const Call* call);
void SetVRUComponent(Call* call, VRUComponent* component);

// The VRU's queue report of the call (the queue points are skill target ids): queued (true) or dequeued
// (false) through the VRU queue and dequeue reports, which tell the CTI clients; `queueText` (none) names the
// queue device of a queue report. A dequeue without points (the queue ended) leaves every skill group the
// call is queued on, without a report.
void ReportQueueEvent(Call& call, const std::vector<int32_t>& points, bool queued,
                      const char* queueText = nullptr);
// `to` (the call-manager call) takes the IVR context of `from` (the IVR call).
void TransferIVRContext(Call& to, Call& from);

// The call-manager call of the IVR call on the matrix's trunk: the one call of the matrix's peripheral
// with the IVR call's ANI (case-insensitive) whose destination is still free (no call id, or a blind
// connection). Found, the matrix holds it and takes bit 0x2. None: the matrix stays without call.
Call* FindWLKCallAppearance(CallMatrices& matrices, CallMatrix& matrix, PeripheralBase* ivr);

}  // namespace ivr_link
