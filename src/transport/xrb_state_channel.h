// The XRB state-transfer channel: moves the records of a TransferBuilder between the running side and a
// starting side over the XRB process's state-transfer service. The XRB client is not built yet: every call
// fails as "no client registered" until it is.
#pragma once

#include <cstdint>

class TransferBuilder;

// Last error of every call while no XRB client is registered.
constexpr uint32_t kXRBErrorNotRegistered = 0xE1043F00;

// Each returns 1 on success, 0 on failure with the error as the thread's last error.
int XRBSendSynchronousState(TransferBuilder* builder);
int XRBReceiveSynchronousState(TransferBuilder* builder);
int XRBSendSynchronousStateAlt(TransferBuilder* builder);
int XRBReceiveSynchronousStateAlt(TransferBuilder* builder);
