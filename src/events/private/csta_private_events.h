// The QTF's private events about calls (CSTA_PRIVATE): a call leaving its queues, a call going on under a
// new call id (new transaction), the call-party updates with which a restarted QTF reports every party of
// every call it knows and their end, a call id reassignment, and two types that only go to the CTI clients.
// A handler in front of the CSTA handlers installed so far takes these types and reports a private type
// that no handler knows; every other event goes on. Main thread only, nothing kept between events.
#pragma once

#include <cstdint>

#include "events/private/csta_private_records.h"

class Call;
class Peripheral;
struct CstaEventContext;

// The private event to the CTI clients (with at least one CTI server configured): the connection (may be
// none), `count` arguments, the event image, the call (may be none) and the event's raw private data.
void CSTARelayPrivateEvent(const CstaEventContext& event, const CSTAConnectionRecord* connection,
                           int32_t count, const int32_t* arguments, const Call* call);

// The call id reassignment of a call: the CTI clients of a CTI call hear it, the call takes the new call id
// and counts as reclassified.
void CSTAReassignCallID(Call& call, int32_t newCallID);

// Installs the handler in front of the CSTA handlers installed so far.
void InstallCallPrivateEvents();
