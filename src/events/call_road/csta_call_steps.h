// The steps that the call event handlers share when an event creates or revives a call: a new call of a
// connection from the peripheral's pool, its trunk, its peripheral call type from a dialer port map or a
// line type, the consult rule of a call found by call id, and the CTI side of a handled event (call created
// or data update, the trunk and service arguments of the relay). Main thread only.
#pragma once

#include <cstdint>

#include "events/dispatch/csta_event_body.h"

class Call;
class Peripheral;

// Peripheral call types the handlers set.
inline constexpr int32_t DBCD_ACD_IN = 1;
inline constexpr int32_t DBCD_OVERFLOW_IN = 5;
inline constexpr int32_t DBCD_OTHER_IN = 6;
inline constexpr int32_t DBCD_AGENT_OUT = 8;
inline constexpr int32_t DBCD_OUT = 9;
inline constexpr int32_t DBCD_AGENT_INSIDE = 10;
inline constexpr int32_t DBCD_CONSULT = 12;
inline constexpr int32_t DBCD_CONFERENCE = 15;
inline constexpr int32_t DBCD_SUPERVISOR_MONITOR = 21;
inline constexpr int32_t DBCD_NON_ACD = 38;
inline constexpr int32_t DBCD_RECORD_AGENT_GREETING = 40;
inline constexpr int32_t DBCD_VOICE_CALLBACK = 41;

// The call of the connection, new from the peripheral's pool and among its active calls when the
// connection has none; none when the pool gives none ("Catastrophic failure -- running out of
// memory!!!!!!!!!"). A new call is a CTI call that ends in a termination record (the pre-call flags of a
// peripheral that gives none). `lookUp` false: the caller has just looked the connection up without a trunk
// and found no call, and nothing has changed the tables since. `created` (when given) tells whether the
// call is new.
Call* CSTAAddActiveCall(const char* handler, Peripheral& peripheral, const CSTAConnectionRecord& connection,
                        bool lookUp = true, bool* created = nullptr);

// The trunk of that peripheral number becomes the call's (an IVR port of a simplified deployment: the
// trunk of a call manager's CTI port group); none configured is traced. Nothing for trunk -1.
void CSTAAssignTrunkToCall(Peripheral& peripheral, Call& call, int32_t trunkNumber);

// Line type → peripheral call type; 1 when the type is one of an incoming or inside call (the internal call
// status), 0 for an ACD or outbound line. A greeting-recording call keeps its type (1).
int32_t CSTASetPeripheralCallTypeFromLineType(Call& call, int32_t lineType);

// A station with a dialer port map gives the call the map's call type and service target (when set) and,
// for a skill group of -1, the map's skill group → 1; 0 when the station has no map.
int32_t CSTASetPeripheralCallTypeFromDialerPortMap(Peripheral& peripheral, Call& call, const char* station,
                                                   int32_t* skillGroup);

// An ANI an event gives (none or empty: nothing) becomes the call's ANI, unless the call comes from a dialer
// port's station (its source device has a dialer port map): a dialer's call keeps the ANI it was made with.
void CSTATakeEventANI(Peripheral& peripheral, Call& call, const char* ani);

// The consult rule: a call found by call id whose destination is connected to a real device is, on
// peripherals that do not keep consult call ids apart (client types 18 and 27), ended and not used → the
// call to use, or none.
Call* CSTAApplyConsultRule(Peripheral& peripheral, Call* call);
// The same, with no call at once (inline: a new call's events have none).
[[gnu::always_inline]] inline Call* CSTAApplyConsultRuleToFound(Peripheral& peripheral, Call* call) {
    return call != nullptr ? CSTAApplyConsultRule(peripheral, call) : nullptr;
}

// On a call manager (client type 51, 52 or 54), a conference controller that an event names gives way to
// the call-manager call at the IVR's conference: the call of its party that the IVR link finds for the
// event's call id and `device` (the event's called or last redirection device). Otherwise, and without
// such a party, the controller stays the event's call.
Call* CSTAConferencePartyCallAtIVR(Peripheral& peripheral, Call& controller, int32_t callID,
                                   const CSTAExtendedDevice& device);

// The call (or its conference controller) is one the CTI clients hear of.
bool CSTAIsCTIRelayCall(const Call& call);

// The call-created event of a new call, the data-update event of a known one.
void CSTANotifyCreatedOrUpdate(Call& call, bool newCall);

// Trunk number (low 15 bits) and trunk group (the rest) of a trunk value; -1 both below 1.
void CSTATrunkArguments(int32_t trunkValue, int32_t* number, int32_t* group);

// The service arguments of a relay: the call's service after the event (its peripheral number and skill
// target id), else the private data's service number (-1 none) and skill target id -1.
void CSTAServiceArguments(const Call& call, int32_t privateService, int32_t* number, int32_t* skillTarget);
