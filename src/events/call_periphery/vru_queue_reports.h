// The queue and dequeue reports of a call that waits in a queue of the IVR peripheral (the VRU): the VRU
// queues it on behalf of the router, so no CSTA event of the switch tells of it. A report puts the model call
// into (or takes it out of) its skill groups and tells the CTI clients with a CSTA event the process makes
// up: a queued event for a queue report, a private event with a dequeue record for a dequeue report. Called
// by the IVR link when the router's VRU queue event reaches an IVR peripheral. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/call/data/connection_id.h"

class Call;
class Peripheral;

// At most this many skill target ids of a report are used; the rest of a longer list is ignored.
inline constexpr int32_t kVRUQueueReportGroupsMax = 20;
// The notification code of the dequeue record (the private type of the made-up private event).
inline constexpr int32_t kVRUDequeueNotification = 8;
// The device id type of the queue device of the made-up queued event.
inline constexpr int32_t kVRUQueueDeviceType = 73;
// The cause of the made-up clearing of an alerting call-manager leg: the connection is redirected, then the
// call-cleared event of that leg carries the dual-browser redirected cause.
inline constexpr int32_t kVRULegRedirected = 28;
inline constexpr int32_t kVRULegCallCleared = 1015;

// The dequeue record (2872 bytes, the whole private-data area's data; little-endian):
//   @0 int32 notification code 8 | @4 the call's source connection (72: int32 call id, device id text[64],
//   int32 type) | @76 int32 localConnectionInfo -1 | @80 int32 number of skill groups n | @84 n int32 skill
//   target ids (at most 20) | zeros to the end.
inline constexpr size_t kVRUDequeueRecordSize = 2872;
inline constexpr size_t kVRUDequeueConnection = 4;
inline constexpr size_t kVRUDequeueConnectionInfo = 76;
inline constexpr size_t kVRUDequeueNumGroups = 80;
inline constexpr size_t kVRUDequeueGroups = 84;
void BuildVRUDequeueRecord(const CSTAConnectionRecord& source, const int32_t* skillTargetIDs, int32_t count,
                           uint8_t out[kVRUDequeueRecordSize]);

// The skill groups a report uses, in list order: the first agent's id stands for the peripheral's default
// skill group of MRD 1 (later agents' ids add nothing); ids without a skill group on the peripheral are
// skipped.
struct VRUReportedGroups {
    int32_t count = 0;
    int32_t numbers[kVRUQueueReportGroupsMax] = {};         // skill-group peripheral numbers
    int32_t skillTargetIDs[kVRUQueueReportGroupsMax] = {};  // their skill target ids
};
VRUReportedGroups VRUReportedSkillGroups(Peripheral& peripheral, const int32_t* skillTargetIDs,
                                         int32_t count);

// The call is queued to the skill groups of the list; the CTI clients get a queued event (class 4, type 64:
// the call's source connection, the queue text as queue device (type 73) when given, the ANI as calling
// device, the ACD device or else the DNIS as last redirection device, number queued n, localConnectionInfo 5,
// cause -1) with 4 + 2n arguments (service number, service skill target id, the service's calls queued now,
// n, then the pairs). In a process of client type 51 or 52 a call-manager call still alerting at an agent
// first has its VRU leg cleared by a made-up connection-cleared and call-cleared event. No call: nothing
// (traced).
void ReportQueueEvent(const int32_t* skillTargetIDs, int32_t count, Peripheral& peripheral, Call* call,
                      const char* queueText);
// The call leaves the skill groups of the list (and goes to the null state when it is queued on none any
// more); the CTI clients get a private event with the dequeue record and the same arguments.
void ReportDeQueueEvent(const int32_t* skillTargetIDs, int32_t count, Peripheral& peripheral, Call* call);
