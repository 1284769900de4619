/*
 * Refuses every state transfer: each of the four calls ignores its builder, sets the thread's last
 * error to kXRBErrorNotRegistered through one shared helper and returns 0.
 */
#include "transport/xrb_state_channel.h"

#include "platform/host.h"

namespace {

int NotRegistered() {
    platform::SetThreadLastError(kXRBErrorNotRegistered);
    return 0;
}

}  // namespace

int XRBSendSynchronousState(TransferBuilder* /*builder*/) {
    return NotRegistered();
}
int XRBReceiveSynchronousState(TransferBuilder* /*builder*/) {
    return NotRegistered();
}
int XRBSendSynchronousStateAlt(TransferBuilder* /*builder*/) {
    return NotRegistered();
}
int XRBReceiveSynchronousStateAlt(TransferBuilder* /*builder*/) {
    return NotRegistered();
}
