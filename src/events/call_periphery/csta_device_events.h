// The recording events of a call (started, ended, failed, target information), the agent greeting event and
// the all-calls-cleared event of a peripheral. The recording events keep the call's recording connection and
// recorder details and go on to the CTI clients with their private data; the agent greeting event is only
// relayed; the all-calls-cleared event clears every call the peripheral knows. Main thread only, nothing kept
// between events.
#pragma once

#include <cstdint>

#include "events/dispatch/csta_dispatcher.h"

// Event types of this family (class 4).
inline constexpr uint16_t kCSTARecordingStarted = 205;
inline constexpr uint16_t kCSTARecordingEnded = 206;
inline constexpr uint16_t kCSTARecordingFailed = 207;
inline constexpr uint16_t kCSTARecordingTargetInfo = 208;
inline constexpr uint16_t kCSTACallAgentGreeting = 158;
inline constexpr uint16_t kCSTAAllCallsCleared = 155;
// The cause of a target information event that only names the recorded connection.
inline constexpr int32_t kRecordingTargetConnectionCause = 61;

// The recording body (fixed-part offsets): recording connection @0 (72), recording device @72 (72), int32
// cause @144.
inline constexpr size_t kRecordingConnection = 0;
inline constexpr size_t kRecordingDevice = 72;
inline constexpr size_t kRecordingCause = 144;
// The all-calls-cleared body: int32 cause @0.
inline constexpr size_t kAllCallsClearedCause = 0;

// The four recording events; the dispatcher has checked the header, traced the event and found the
// peripheral. An invalid call id or an unknown call is traced and the event dropped.
void CSTARecordingEvent(CstaEventContext& event);
// The agent greeting event (traced by the dispatcher): relayed as it stands (no connection, no arguments, no
// call, its private data).
void CSTACallAgentGreetingEvent(CstaEventContext& event);
// The all-calls-cleared event: every call of the peripheral takes the event's cause and is cleared.
void CSTAAllCallsClearedEvent(CstaEventContext& event);

// Takes the events above off the dispatcher's handlers (the agent greeting relay only in the TVL form).
void InstallCallDeviceEvents(bool tvlForm);
