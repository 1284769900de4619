// The router's calls-in-queue indication (peripheral-data message 38) applied to the skill groups of its
// peripheral: each entry's count and the start of its longest router-queued call go to the skill group's
// statistics. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint8_t kSkillGroupCallsQueuedInd = 38;
// A peripheral-data message for a peripheral id that names no peripheral, with the id and the message.
inline constexpr uint32_t kEventPDMessageNoPeripheral = 0xA1088076;

// The record after the sub-header, `length` bytes (int16 peripheral id at 0). False when no peripheral has
// the id (the caller reports it); a message that is short or whose count does not fit is traced and
// dropped by the reader.
bool ProcessSkillGroupCallsQueuedInd(const uint8_t* record, size_t length);
