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

// The call of a new transaction on `peripheral`: a call that holds the new connection leaves (cleared when
// it carries the old call's id, ended otherwise; `*old` becomes null when it was the old call); the new
// call is made active with the record's service and the old call's route, and takes the old call's type,
// target, data, ANI and keys, while the old call ends (`oldCause`: with cause 1053; `oldMarkFailed`:
// EndCall's markFailed). → the new call, before its state is set from the record; null for a new call
// id of -1 (traced) or when no call can be had.
// `beforeOldEnds` (may be none): a flavour's own step with the new call and the old call, run just
// before the old call ends.
using NewTransactionOldCallStep = void (*)(Call& next, Call& old, const NewTransactionRecord& r);
Call* CSTAStartNewTransactionCall(Peripheral& peripheral, const NewTransactionRecord& r, Call** old,
                                  bool oldCause, int32_t oldMarkFailed,
                                  NewTransactionOldCallStep beforeOldEnds = nullptr);

// Installs the handler in front of the CSTA handlers installed so far.
void InstallCallPrivateEvents();
