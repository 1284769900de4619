// ConnectionID as carried in TPCSTA images: int32 call id (-1 none) at 0, device id text[64] at 4 (a
// 64-character id fills it without a NUL), int32 device id type (0 static, 1 dynamic) at 68; 72 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr size_t kConnectionIDSize = 72;
inline constexpr size_t kConnectionIDDeviceSize = 64;

namespace TCPCSTAMSG {

// Stores the call id; copies at most 64 characters of the device id (a longer one is traced and cut; null
// empties it); stores a type of 0 or 1 and traces any other, leaving the stored type as it was.
void SetConnectionID(uint8_t* connection, int32_t callId, const char* deviceId, int32_t deviceIdType);

}  // namespace TCPCSTAMSG

// The default: call id -1, empty device id, type 0.
void ResetConnectionID(uint8_t* connection);
int32_t ConnectionCallID(const uint8_t* connection);
std::string ConnectionDeviceID(const uint8_t* connection);  // at most 64 characters
int32_t ConnectionDeviceIDType(const uint8_t* connection);
