// What the intake hands to the QTF control blocks of the peripheral model. Every operation defaults to
// doing nothing; the program entry installs QtfBlocksIntake (intake/qtf_message_intake.h) at start-up
// (controller/seams/installed.h) before the intake starts. Main dispatch thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

// The QTF control blocks of the peripheral subsystem (one per configured QTF process).
class QtfIntake {
  public:
    virtual ~QtfIntake() = default;
    // Registers the XRB client status of the QTF and CTI processes, so that their changes are reported.
    virtual void RegisterClientStatus() {}
    // Client status of a process (1 in, 2 out of service) → true when the handle is a QTF's or a CTI
    // server's (its block took the status for the side).
    virtual bool ClientStatus(bool /*sideA*/, uint8_t /*handle*/, uint32_t /*status*/) { return false; }
    // The KQ client type the QTF blocks give for a fresh model (the process's own by default).
    virtual int32_t ClientType(int32_t own) { return own; }
    // The next client type after the central controller refused `current` (status 2).
    virtual uint16_t NextClientType(uint16_t current) { return current; }
};
QVO_SEAM(QtfIntake)
