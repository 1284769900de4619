// The terminal configuration broadcast as the peripheral's terminal records reach the CTI clients: one
// terminal address sent to every CTI client with its update kind. Provided by the CTI side's agent
// configuration broadcast, still to come: until then the default sends nothing (tests install a double).
// Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class Peripheral;
class TerminalAddress;

class TerminalConfigBroadcast {
  public:
    // Update kinds of a terminal address.
    static constexpr int32_t kAdd = 1;
    static constexpr int32_t kRemove = 2;
    static constexpr int32_t kChange = 3;
    virtual ~TerminalConfigBroadcast() = default;
    virtual void SendTerminalConfig(Peripheral& /*peripheral*/, const TerminalAddress& /*address*/,
                                    int32_t /*kind*/) {}
};

// The programs install no provider of this seam yet: its default serves until its subsystem registers one
// (tests install doubles).
QVO_SEAM(TerminalConfigBroadcast)
