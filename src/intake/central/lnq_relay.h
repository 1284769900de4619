// Relay of the process's LNQ events to the KQ agent process: LNQ forwards events as checkpoints of class
// 128, type 1; they come back through the process's own input, where the class-128 handler checks each
// one and sends it on unchanged as XRB output to the handle of "kqag".
//
// Body of a relayed message: 8-byte sub-header {source system id, destination system id, priority byte,
// 0, u32 0}, then the event record from its version byte (32-byte fixed part, then the data area). The
// version byte is at body offset 8, the 16-bit data length at body offset 32; the body is data length
// + 40 bytes. Only this process's own checkpoints are relayed (checkpoint flag set, source = own handle).
#pragma once

#include <cstdint>
#include <string>

#include "transport/xrb/xrb_message.h"

namespace lnq_relay {

inline constexpr uint8_t kClass = 128;
inline constexpr uint8_t kType = 1;
inline constexpr size_t kVersionOffset = 8;
inline constexpr size_t kDataLengthOffset = 32;
inline constexpr size_t kFixedLength = 40;
inline constexpr uint8_t kRecordVersion = 6;
inline constexpr char kAgentName[] = "kqag";

// Checks a class-128 message and sends a copy of its body to `agentHandle` through the installed XRB send
// sink → true when sent; otherwise false with the error text (the message is dropped).
bool Relay(const XrbHeader& header, const uint8_t* body, uint8_t ownHandle, uint8_t agentHandle,
           std::string* error);

// Whether the message is a checkpoint of the partner side of a duplex pair (class 128, type 1, checkpoint
// flag, another source): each side gets the other's checkpoints too, and the partner relays its own events,
// so such a message is dropped without an error.
bool IsPartnerCheckpoint(const XrbHeader& header, uint8_t ownHandle);

// The priority text of a sub-header's third byte.
const char* PriorityText(uint8_t priority);

// Keeps the process's own XRB handle (returned by its registration), gets the "kqag" handle and registers
// the class-128 handler → 1, or 0 (traced) when the handle is unknown or the registration fails.
int SetXRBQVOLNQHandler(uint8_t ownHandle);
// The class-128 handler: Relay with the process's own handle; an error is traced with the sub-header's
// source, destination and priority.
void XRBQVOLNQHandler(const uint8_t* header, uint8_t* body);

}  // namespace lnq_relay
