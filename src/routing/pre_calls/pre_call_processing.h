// What the node does with the router's pre-routes and pre-calls: the device-target pre-call (a call the
// router sends to an agent's device target before it arrives) is kept in the voice or multichannel list of
// its peripheral, announced to the CTI servers and the QTF, and merged into the call when it arrives; the
// pre-route of an ACD target answers a waiting route request at once or is kept in the KQ-wide list and
// announced (a direct-agent one also as the agent's voice pre-call); the legacy pre-call is relayed to the
// CTI servers and the QTF and kept by its peripheral until it ages out; the call information
// indication aborts a pre-call or pre-route. Each entry takes the record after the sub-header. Main thread
// only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "controller/pre_routed/pre_routed_call.h"
#include "routing/pre_calls/pre_call_messages.h"
#include "routing/requests/router_queue.h"

class Call;
class Peripheral;
class PeripheralPreRoutedCall;

// A pre-call message names a peripheral that is not configured (the PD messages' own event).
inline constexpr uint32_t kEventPreCallUnknownPeripheral = kEventPDMessageNoPeripheral;
inline constexpr uint32_t kEventPreRouteUnknownRoutingClient = 0xA1088032;
inline constexpr uint32_t kEventPreRouteReplaced = 0xA1088033;
// The pool of pre-routed calls gave no object: the message is dropped.
inline constexpr uint32_t kEventPreRoutePoolEmpty = 0xA108807A;
// A call started at a device target for which the router announced no pre-call.
inline constexpr uint32_t kEventDeviceTargetPreCallMissing = 0xA1088077;

namespace pre_routing {

// CTI messages (class 17, sub-header 255), body = int32 CTI number then the record.
inline constexpr uint8_t kCTICallPreRouteInd = 34;
inline constexpr uint8_t kCTIDeviceTargetPreCallInd = 35;
inline constexpr uint8_t kCTIAgentLegacyPreCallEvent = 88;
inline constexpr uint8_t kCTISubHeader = 255;

// The pre-route record to the QTF (2644 bytes) and the legacy pre-call record (180 bytes).
inline constexpr size_t kPreRouteRecordSize = 2644;
inline constexpr size_t kLegacyRecordSize = 180;

void ProcessPDDeviceTargetPreCallInd(const uint8_t* record, size_t length);
void ProcessICCallPreRouteInd(const uint8_t* record, size_t length);
// The voice pre-call that a direct-agent pre-route makes for its agent (kept under the agent's skill
// target id in the voice list of the agent's peripheral) and announces at once.
void ProcessDeviceTargetPreRoutedInd(const pre_call_messages::CallPreRoute& message);
void SendLegacyPreCallInd(const uint8_t* record, size_t length);
// The peripheral's legacy pre-calls at least "LegacyPreCallMonitorTimeout" seconds old (0 or below: none)
// leave its list and are destroyed.
void ExpireLegacyPreCalls(Peripheral& peripheral);
void CallInformationInd(const uint8_t* record, size_t length);
// The QTF's release of the pre-route of a peripheral target (its private type 11): out of the KQ-wide list,
// back to the pool, and the translation route released with 1 for a result code other than 0, else 0.
void ReleasePreRoutedCallOfTarget(int32_t peripheralTargetID, int32_t resultCode);
// The KQ-wide pre-route of the router call id leaves its list and goes back to the pool → false when none.
bool ReleasePreRoutedCall(uint32_t routerCallKey);

// The arrival of the call that a device-target pre-call announced: the call takes the router's data, the
// pre-call leaves the voice list and goes back to the pool.
void ProcessDeviceTargetCallArrival(Peripheral& peripheral, Call& call, PeripheralPreRoutedCall& pre);
// The short merge of a call that starts at device target `deviceTargetID`: the voice pre-call of the target
// gives the call its caller-entered digits, variables and ECC, then leaves the voice list and goes back to
// the pool. Without one the event kEventDeviceTargetPreCallMissing is raised, and a translation-route
// request of the peripheral still waiting for the target's pre-route raises it again and is given up.
void MatchDeviceTargetPreCall(Peripheral& peripheral, Call& call, int32_t deviceTargetID);

// The skill target id of the agent the call alerts (while alerting) or is connected to, found by its
// peripheral number in the peripheral; -1 when none.
int32_t GetCallAgentSkillTargetID(const Call& call, Peripheral& peripheral);

// The CTI bodies. Each is none when what was written does not add up to the length computed first.
std::optional<std::vector<uint8_t>> BuildDeviceTargetPreCallInd(int32_t ctiNumber, Peripheral& peripheral,
                                                                const QVOPreRoutedCall& call,
                                                                const std::vector<uint16_t>& services);
std::optional<std::vector<uint8_t>> BuildCallPreRouteInd(int32_t ctiNumber,
                                                         const pre_call_messages::CallPreRoute& message,
                                                         const std::string& dnis);
std::optional<std::vector<uint8_t>> BuildAgentLegacyPreCallEvent(
    int32_t ctiNumber, const pre_call_messages::LegacyPreCall& message);
// The pre-route record of a member's label; the legacy pre-call record.
std::vector<uint8_t> BuildPreRouteRecord(const pre_call_messages::CallPreRoute& message,
                                         const std::string& label);
std::vector<uint8_t> BuildLegacyRecord(const pre_call_messages::LegacyPreCall& message);

}  // namespace pre_routing

// Installs the providers of the pre-route and pre-call processing (the arrival of a pre-routed call) and the
// peripherals' pre-routed call lists; the intake hands the messages over (intake/pre_route_intake.h).
void InstallPreRouting();
// The announcement of a peripheral's waiting pre-calls that a CTI client's get-pre-call request asks for
// (part of InstallPreRouting).
void InstallPreCallAnnouncer();
