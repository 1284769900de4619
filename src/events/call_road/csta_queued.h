// The queued event (type 64): the call (new when the model does not know it) is queued to each skill group
// its queue device names, and the CTI clients are told. The queue device id holds the skill group numbers
// separated by blanks, each decimal or hexadecimal with a leading 0x. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "events/dispatch/csta_dispatcher.h"
#include "events/dispatch/csta_event_body.h"

class Call;

// The most skill group numbers of a queued event that the CTI clients are told of.
inline constexpr size_t kQueuedSkillGroupsReported = 20;
// LNQ event of a queued call the model did not know (with ReportUnknownQueuedCalls on).
inline constexpr uint32_t kEventUnknownQueuedCall = 0x6108001A;

// The skill group numbers of a queue device: its id split at blanks when it is provided, of type 0 or 78
// and not empty; else none.
std::vector<int32_t> CSTAQueuedSkillGroups(const CSTAExtendedDevice& queue);

// The queued event: a localConnectionInfo other than 5 or 1 is traced "CSTAQueuedEvent - Invalid
// localConnectionInfo %d specified." and dropped. The call of the connection (else of its call id, with the
// consult rule and the stale-trunk rule of the calling trunk) is queued to each skill group of the queue
// device (to none when it names none); a new call (reported as unknown unless the state is 1) starts as an
// ACD call with its trunk, internal status and target; a known one takes the service target when the QTF
// asks for it. The CTI clients get the call event and the relay (4 + 2n arguments, at most 20 groups) →
// true; false without a peripheral (the handlers behind trace it).
bool CSTAQueuedEvent(CstaEventContext& event);

// What the CTI clients hear of the call's service queue: the calls its service has queued now (-1 when
// the service keeps no statistics), 0 when the call has no service.
int32_t CSTAQueuedNowElement(const Call& call);
