// The device, snapshot and agent-state requests of CTI clients: query device info, snapshot call and
// snapshot device are answered from the model when the peripheral's QTF does not offer them (forwarded
// when it does); set agent state is forwarded, after refusing the login of an agent whose login is
// disabled and, on IP peripherals, the concurrent-agent admission, with the agent prepared (phone type,
// remote phone number, failover data). Local answers carry the request's own invoke ids and go to the
// requester; no invocation is filed for them. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "events/third_party/tp_request_dispatcher.h"

class Call;
class Peripheral;
class TPCSTAConfEventMsg;
class TPInvocation;

inline constexpr uint16_t kTPQueryAgentState = 33;
inline constexpr uint16_t kTPSetAgentState = 49;

// Local answers that do not fit are cut: at most six snapshot call parties (private-data area 1 holds
// six 148-byte entries) and ten device lines; the counts say what was written and the cut is traced.
inline constexpr int32_t kSnapshotCallPartiesMax = 6;
inline constexpr int32_t kLocalDeviceInfoLines = 10;
inline constexpr int32_t kSnapshotDeviceEntriesMax = 11;

void ProcessTPQueryDeviceInfo(const TPRequest& request);
void ProcessTPSnapshotCall(const TPRequest& request);
void ProcessTPSnapshotDevice(const TPRequest& request);
void ProcessTPSetAgentState(const TPRequest& request);
// A CTI client's query of an agent's state (the device, and the agent skill target id in its private data)
// goes to the switch only when the peripheral's QTF offers the service; otherwise nothing happens. The
// request is filed (with the agent skill target id when not -1) and sent with the client's private data.
void ProcessTPQueryAgentState(const TPRequest& request);

// The switch confirmed or refused a query of an agent's state: the client is answered from the model (the
// agent of the stored request's device, else of the invocation's agent skill target id; none for an
// invocation of another type). The caller removes the invocation.
void AnswerQueryAgentState(Peripheral& peripheral, const TPInvocation& invocation);
// A set-agent-state invocation ends (confirmed, or `failed`): a login counted as pending on an IP
// peripheral is given back; a failed login also resets the agent's phone type and remote phone number.
void EndSetAgentStateInvocation(Peripheral& peripheral, const TPInvocation& invocation, bool failed);

// The local answers, built into a new confirmation of the matching class: the device's lines and the
// peripheral's feature masks; the parties of the call → the parties written; the calls of the device's
// lines → the entries written (-1 for a device no agent's instrument names).
void BuildLocalDeviceInfo(Peripheral& peripheral, const std::string& device, TPCSTAConfEventMsg& conf);
int32_t BuildLocalSnapshotCall(Call& call, TPCSTAConfEventMsg& conf);
int32_t BuildLocalSnapshotDevice(Peripheral& peripheral, const std::string& device, TPCSTAConfEventMsg& conf);

// Whether the remote agent type (desk settings, 0 to 3) allows a login's work mode (0 to 4); the phone
// type a login stores: the allowed work mode (3 stored as 1, 4 as 2), else the remote agent type itself.
bool IsWorkModeAllowed(int32_t remoteAgentType, int32_t workMode);
int32_t LoginPhoneType(int32_t remoteAgentType, int32_t workMode);

// Registers the four handlers with the dispatcher (types 37, 120, 122, 49).
void InstallDeviceAgentRequests();
