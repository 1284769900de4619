// The dialogue relay of a simplified deployment, as the router's message path calls it (one provider: the
// IVR link above). Messages are in their internal layout (8-byte header, then the body). The defaults
// leave every message as it is and with the peripheral its routing client id names, for its routing
// client.
#pragma once

#include <span>

#include "controller/seams/installed.h"

class Peripheral;

class VXRTDialogueRelay {
  public:
    virtual ~VXRTDialogueRelay() = default;
    // A message from the router for `routing`'s routing client: the peripheral that owns its dialogue (its
    // dialog id made that peripheral's own again), or none when the dialogue is unknown.
    virtual Peripheral* Inbound(Peripheral& routing, std::span<uint8_t> /*message*/) { return &routing; }
    // A message of `sender` to the router: its dialog id becomes the one the router knows.
    virtual void Outbound(Peripheral& /*sender*/, std::span<uint8_t> /*message*/) {}
    // The router's message for `owner` (as Inbound gave it): true when the relay delivered it itself (the
    // dialogue of an IVR goes to the IVR's QTF); false leaves it to the owner's routing client.
    virtual bool Deliver(Peripheral& /*owner*/, std::span<uint8_t> /*message*/) { return false; }
};
QVO_SEAM(VXRTDialogueRelay)
