// The queued event (type 64) of a call the model knows: the call is queued to each skill group its queue
// device names. The queue device id holds the skill group numbers separated by blanks, each decimal or
// hexadecimal with a leading 0x. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "events/dispatch/csta_dispatcher.h"
#include "events/dispatch/csta_event_body.h"

// The most skill group numbers of a queued event that the CTI clients are told of.
inline constexpr size_t kQueuedSkillGroupsReported = 20;

// The skill group numbers of a queue device: its id split at blanks when it is provided, of type 0 or 78
// and not empty; else none.
std::vector<int32_t> CSTAQueuedSkillGroups(const CSTAExtendedDevice& queue);

// The queued event: a localConnectionInfo other than 5 or 1 is traced "CSTAQueuedEvent - Invalid
// localConnectionInfo %d specified." and dropped; a known call is queued to each skill group of the queue
// device (to none when it names none) → true. False for an event of a call the model does not know: it goes
// on to the handlers behind.
bool CSTAQueuedEvent(CstaEventContext& event);
