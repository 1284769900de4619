/*
 * Hands a call answered before it was routed to the call's own target assignment, through one
 * stateless provider in static storage, so the pointer given to the seam stays valid after the
 * install returns.
 */
#include "model/call/targets/after_connection_targets.h"

#include "model/call/call.h"
#include "model/call/seams/call_after_connection.h"

namespace {

class AfterConnectionTargets final : public CallAfterConnectionTargets {
  public:
    void AssignTargetAfterCallConnected(Call& call, StdObjectBase* route, int32_t servicePeripheralNumber,
                                        int32_t queueSeconds) override {
        call.AssignTargetAfterCallConnected(route, servicePeripheralNumber, queueSeconds);
    }
};

}  // namespace

void InstallCallAfterConnectionTargets() {
    static AfterConnectionTargets targets;
    SetCallAfterConnectionTargets(&targets);
}
