// The configuration update the CTI servers receive when a device target or an expanded call variable
// row arrives: a 20-byte update header and the entries, built here byte for byte, and its delivery to
// every CTI control block. Reserved bytes are zero. Main thread only.
//
// Update header, five 32-bit little-endian fields: @0 the block's CTI number, @4 the update kind (2 and 3
// as the operation, any other operation 1), @8 the item (3 expanded call variable, 8 device target),
// @12 the number of entries that follow, @16 the value (1).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cti_config_update {

inline constexpr int32_t kItemExpandedCallVariable = 3;
inline constexpr int32_t kItemDeviceTarget = 8;
inline constexpr size_t kHeaderLength = 20;

// Appends a floating string: 16-bit length L, the characters, a NUL, zeros to (L + 6) & ~3 bytes. A text
// longer than 65535 characters is cut to 65535.
void AppendFloatingString(std::vector<uint8_t>& out, const std::string& text);

// The update header for one block, followed by `entries` (entryCount of them).
std::vector<uint8_t> BuildUpdate(int32_t ctiNumber, int32_t operation, int32_t item, int32_t value,
                                 int32_t entryCount, const std::vector<uint8_t>& entries);

// Sends one update with the entry to every CTI control block, in list order (the configuration table
// services give the blocks and deliver: destination 3, class 17, type 5, sub-header type 2).
void SendToEveryCTIServer(int32_t operation, int32_t item, const std::vector<uint8_t>& entry);

}  // namespace cti_config_update
