// The transferred event the process makes up for a network blind transfer. The switch never reports a
// transfer that the network completes, so when the consultation original call of a blind consult clears (or
// the network reports the transfer), the CTI clients get a CSTA transferred event of the process's own, and a
// CTI client's transfer request that still waits for its answer gets a made-up transfer confirmation (TVL
// form). The routed calls that kept the network transfer alive leave the routing client. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "messages/peripheral/csta/csta_image.h"
#include "model/call/data/connection_id.h"

class Call;
class Peripheral;

// The transferred event (class 4, type 67) in a zeroed image (fixed-part offsets): primary old call @0 (the
// routed call's connection), secondary old call @72, transferring device @144, transferred device @216
// (empty, type 0, not known), int32 list count 1 @288, int32 list offset @292, localConnectionInfo -1 @296,
// cause 32
// @300. The one 144-byte connection-list entry is appended to area 2: connection {-1, "", 0} and a static
// device {"", 0, not known}. `secondary` none: {-1, "", 0}; `transferring` none or empty: not known.
inline constexpr int32_t kDummyTransferCause = 32;  // EC_TRANSFER
inline constexpr int32_t kDeviceIDNotKnown = 1;
bool BuildDummyTransferredImage(uint16_t peripheralID, const CSTAConnectionRecord& primary,
                                const CSTAConnectionRecord* secondary, const char* transferring,
                                CSTAImage* image);

// The made-up transferred event of the call (the consultation call of a blind consult): relayed to the CTI
// clients (with CTI servers configured), the dummy-transfer-fired flags set on the call and on its target
// call, a waiting transfer invocation of the target call's router call key confirmed (TVL form), and the
// routed calls of the call and of its target call removed. Without a call, its routed call or that routed
// call's connection, nothing is relayed (traced with the network transfer trace).
void SendDummyTransferredEvent(Peripheral& peripheral, Call* call);

// Whether a waiting transfer invocation is answered with a made-up confirmation (the TVL form only).
void SetDummyTransferConfirmsInvocations(bool confirm);
