// Applying QoS to a QoS-enabled FWZ TCP connection once it is up, and the periodic QoS check. Without a
// reservation provider (the usual case on this platform) a connection is marked: its IP type-of-service
// byte (IPv6: traffic class) carries the send DSCP. With an installed provider the flows are reserved
// through it. The QoS check measures the traffic of a period and raises the reservation when it was
// exceeded, up to the flows' maximum number of increments.
#pragma once

#include <cstdint>

#include "transport/fwz/fwz_qos.h"

class FwzControlBlock;

// Reserves bandwidth for the flows of a connection → 0 or an error (an immediate failure).
class FwzQosReserver {
  public:
    virtual ~FwzQosReserver() = default;
    virtual uint32_t Reserve(uint32_t id, const FwzFlowSpec& send, const FwzFlowSpec& recv) = 0;
};
// The installed provider (not owned); null: none, connections are marked instead.
void FwzSetQosReserver(FwzQosReserver* reserver);
FwzQosReserver* FwzGetQosReserver();

// Sets the type-of-service byte of a TCP socket to (dscp AND 63) x 4 → 0 or the socket error.
uint32_t FwzMarkSocket(int fd, uint32_t dscp);

// Applies QoS to an inserted connection: nothing when either flow has the no-QoS bit; marking when no
// provider is installed or either flow asks for manual marking (and allowMarking); else a reservation.
// → 0 or the error (traced).
uint32_t FwzApplyQos(FwzControlBlock* cb, bool allowMarking);

// What one QoS check decides from the flows, the reallocations made so far and one period's traffic.
struct FwzQosCheckDecision {
    enum Action { kNothing = 0, kReallocate = 1, kMaxReached = 2 };
    Action action = kNothing;
    uint32_t sendRate = 0;  // bytes/s of the period
    uint32_t recvRate = 0;
    FwzFlowSpec send;  // the flows with the new rates and peaks (kReallocate)
    FwzFlowSpec recv;
};
FwzQosCheckDecision FwzDecideQosCheck(const FwzFlowSpec& send, const FwzFlowSpec& recv,
                                      uint32_t reallocations, uint64_t seconds, uint64_t periodBytesSent,
                                      uint64_t periodBytesReceived);
