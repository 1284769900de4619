// The XRB state-transfer channel: moves the records of a TransferBuilder between the running side and a
// starting side over a second connection of the XRB client, to the XRB process's state-transfer service,
// which pairs the sending and the receiving client. Each call opens the connection, moves the whole record
// stream (each record as a 32-bit length and its bytes, cut into frames of at most 4028 bytes, a length word
// never split) and closes it on every way out. The calls block their thread throughout.
#pragma once

#include <cstdint>

#include "foundation/lnq/xrb_errors.h"

class TransferBuilder;

// Each returns 1 on success, 0 on failure with the error as the thread's last error (kXrbErrorNotRegistered
// while no client is registered).
int XRBSendSynchronousState(TransferBuilder* builder);
int XRBReceiveSynchronousState(TransferBuilder* builder);
int XRBSendSynchronousStateAlt(TransferBuilder* builder);
int XRBReceiveSynchronousStateAlt(TransferBuilder* builder);

// Ends the wait of a state transfer on its state connection (for the acknowledgement of a sent state, or
// the answer to its request) at once, as if its time had run out: its call fails with kXrbErrorNoResponse.
// → 1 when a transfer was waiting, else 0.
int XRBAbandonStateTransfer();

// The largest record the receiver accepts; a longer length word refuses the stream before any allocation.
inline constexpr uint32_t kXrbMaxStateRecord = 16u * 1024 * 1024;
