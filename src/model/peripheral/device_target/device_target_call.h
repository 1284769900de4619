// A call that the QTF reports at a device target takes over the router's data of the pre-call that the
// router announced for it (Peripheral::UpdateCallAtDeviceTarget). Main thread only.
//
// Order of work:
//   1. a positive network target ID names the device target (DeviceTargetPreCalls::DeviceTargetOf);
//   2. a sequence number below 1: traced ("...UpdateCallAtDeviceTarget.1 - No Pre_Call_Ind ..."), nothing
//      more;
//   3. the pre-call of the router call key in media routing domain 1; when there is none or it names
//      another network target: with a device target, the pre-call of the network target; without one and
//      with an agent (1 or more), the pre-call of the agent and router call key. None: traced, stop;
//   4. the extension to match: with a device target, its agent's extension (no agent: nothing matches;
//      an agent not logged into a valid extension: traced, stop); without one, the instrument of the agent
//      of the skill target ID (none: traced, stop);
//   5. the first of the peripheral's calls with the call ID whose destination agent extension is exactly
//      that extension; none: traced, stop;
//   6. the matched call: the router call key is registered with the pre-call's sequence number; a
//      peripheral other than a call manager (51, 52, 54) sets the call's peripheral call type to 2 unless
//      it is 7, 12, 17, 18 or 27 to 37; the call takes the router data (PeripheralCall::TakeRouterData);
//      with a network queue time Q above 0 its start time moves back by Q; it assigns its target after
//      connection with the route, the peripheral number of the pre-call's service (-1 none) and Q; with Q
//      above 0 a call manager adds Q to the call's queue time, another peripheral sets the call's network
//      queue time to Q, and the service of the route (when it has one) counts element 16 once; the call
//      takes the network target, call type and invoke IDs; the pre-call leaves domain 1 and goes back to
//      the pool;
//   7. the arrival is traced.
// Every trace of this operation appears only with the display-route-message (or default) trace flag; the
// peripheral variables are traced with the peripheral-variable flag.
#pragma once

#include <cstdint>

class Peripheral;

inline constexpr int32_t kServiceElementNetworkQueued = 16;

void UpdateCallAtDeviceTarget(Peripheral& peripheral, int32_t networkTargetID, int32_t callID,
                              int32_t agentSkillTargetID, int32_t day, int32_t sequenceNumber);
