// The events of the configuration, each code once: the exchange with the central controller, the row
// decoders and the table handlers. The exchange's and the handlers' namespaces (config_exchange,
// config_tables) name them too.
#pragma once

#include <cstdint>

namespace config_events {

// The exchange.
inline constexpr uint32_t kEventLateConfigureResp = 0x61080006;   // received id, expected id
inline constexpr uint32_t kEventForeignLogicalID = 0xA108800D;    // received logical controller id
inline constexpr uint32_t kEventConfigAccepted = 0x6108002C;      // revisions and last update time
inline constexpr uint32_t kEventSequenceNumber = 0x21080087;      // "(New=%f, Old=%f)"
inline constexpr uint32_t kEventUnknownSequence = 0x6108002D;     // configuration to be downloaded
inline constexpr uint32_t kEventClientTypeRejected = 0xA1088059;  // logical id, old type, new type
inline constexpr uint32_t kEventPDRevision = 0xE108C019;
inline constexpr uint32_t kEventRCRevision = 0xE108C01A;
inline constexpr uint32_t kEventICRevision = 0xE108C018;
inline constexpr uint32_t kEventSystemIDRejected = 0xE1080086;
inline constexpr uint32_t kEventConfigRefused = 0xE1080085;
inline constexpr uint32_t kEventTimeConversion = 0xA1088010;
inline constexpr uint32_t kEventStaleTransaction = 0xA1088017;
inline constexpr uint32_t kEventSectionError = 0xA1088067;
inline constexpr uint32_t kEventUnknownTable = 0xA108805E;
inline constexpr uint32_t kEventDownloadComplete = 0x6108006C;
inline constexpr uint32_t kEventSectionApplied = 0x6108006D;
inline constexpr uint32_t kEventShortMessage = 0xA1088099;  // a received record shorter than its layout

// The table handlers and their objects.
inline constexpr uint32_t kEventPeripheralExists = 0xA1088013;   // peripheral ID (add: applied as update)
inline constexpr uint32_t kEventPeripheralMissing = 0xA1088014;  // peripheral ID (update)
inline constexpr uint32_t kEventPeripheralBadOp = 0xA1088015;    // operation
inline constexpr uint32_t kEventDeleteMissing = 0xA1088072;      // ID, table text (delete of a missing ID)
inline constexpr uint32_t kEventRouteServiceArray = 0xA1088030;  // route ID, type, service ID, target ID
inline constexpr uint32_t kEventOwnerMissing = 0xA108805D;       // peripheral ID, own ID, table text
inline constexpr uint32_t kEventTargetExists = 0xA1088056;       // ID, route ID, PC ID, NTG ID, DNIS
inline constexpr uint32_t kEventTargetDeleteMissing = 0xA1088057;
inline constexpr uint32_t kEventTargetUpdateMissing = 0xA1088058;
inline constexpr uint32_t kEventTargetBadOp = 0xE108C00F;  // operation, PC ID
inline constexpr uint32_t kEventQueueExists = 0xA108806D;  // ID, -1, text
inline constexpr uint32_t kEventQueueDeleteMissing = 0xA108806E;
inline constexpr uint32_t kEventQueueUpdateMissing = 0xA108806F;
inline constexpr uint32_t kEventQueueBadOp = 0xE1088070;            // operation, -1, text
inline constexpr uint32_t kEventRoutingClientMissing = 0xA1088029;  // routing client ID
inline constexpr uint32_t kEventPortMapExists = 0xA1088080;         // VRU trunk ID
inline constexpr uint32_t kEventPortMapDeleteMissing = 0xA1088079;
inline constexpr uint32_t kEventPortMapUpdateMissing = 0xA1088081;
inline constexpr uint32_t kEventBadOperation = 0xE1088074;   // operation, table text
inline constexpr uint32_t kEventDuplicateAdd = 0xA1088071;   // ID, table text (add of a present ID)
inline constexpr uint32_t kEventUpdateMissing = 0xA1088073;  // ID, table text (update of a missing ID)

}  // namespace config_events
