// The XRB client services the LNQ library calls: the virtual time and synchronised setting written
// into event records, the class-128 checkpoint that forwards an event, and the client stop of the
// exit path. The XRB client installs its implementation when it exists; until then the default
// answers as an unregistered client does (vtime -1, buffers refused with 0xE1043F00, stop does nothing).
#pragma once

#include <cstdint>

#include "foundation/lnq/xrb_errors.h"

class XrbClientForLnq {
  public:
    virtual ~XrbClientForLnq() = default;
    // The current vtime; -1 when not registered.
    virtual int32_t GetPeerState();
    // The client's Synchronized setting (non-zero when on).
    virtual int IsSynchronized();
    // Body of a new message buffer of bodyLength bytes, or null with the thread's last error set.
    virtual uint8_t* AllocBuffer(uint32_t bodyLength);
    // Sends the buffer as a checkpoint → 1 when taken (the client then owns the buffer), else 0.
    virtual int SendCheckpoint(uint8_t messageClass, uint8_t messageType, int priorityFlag, uint8_t* body,
                               uint32_t bodyLength);
    virtual void FreeBuffer(uint8_t* body);
    // Stops the client (stop type 0, 1 or 2) → 1.
    virtual int StopClient(int32_t stopType);
};

// The installed client (not owned); null restores the default.
void SetXrbClientForLnq(XrbClientForLnq* client);
XrbClientForLnq& GetXrbClientForLnq();
