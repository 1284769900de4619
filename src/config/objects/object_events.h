// The events of the service arrays (the call types raise those of config_events.h).
#pragma once

#include <cstdint>

namespace config_objects {

inline constexpr uint32_t kEventServiceArrayExists = 0xA1088063;         // ID (add of a present array)
inline constexpr uint32_t kEventServiceArrayDeleteMissing = 0xA1088064;  // ID
inline constexpr uint32_t kEventServiceArrayUpdateMissing = 0xA1088065;  // ID

// Adds the texts of these events to the built-in message table (once).
void AddObjectEventTexts();

}  // namespace config_objects
