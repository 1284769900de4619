// The events of the controller core, each code once.
#pragma once

#include <cstdint>

namespace controller_events {

// The GlobalObject: time, start and synchronisation.
inline constexpr uint32_t kEventCurrentTime = 0x61080042;
inline constexpr uint32_t kEventLocalTime = 0x61080043;
inline constexpr uint32_t kEventMidnight = 0x61080044;
inline constexpr uint32_t kEventStartTime = 0x61080045;
inline constexpr uint32_t kEventSyncedFromA = 0x61080040;
inline constexpr uint32_t kEventSyncedFromOther = 0x61080041;
inline constexpr uint32_t kEventIdMismatch = 0xE1080088;

// The node-manager handler.
inline constexpr uint32_t kEventUnknownRequest = 0xE108C004;
inline constexpr uint32_t kEventShutdown = 0x6108000A;

// The control block.
inline constexpr uint32_t kEventTooManyPeripherals = 0xA1088011;

// Start-up.
inline constexpr uint32_t kEventProcessStarted = 0x61080037;

}  // namespace controller_events
