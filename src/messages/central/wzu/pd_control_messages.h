// The peripheral-data (PD) control messages of the peripheral-data service and of maintenance mode that are
// not table updates: START_PD_RESP (received), MAINT_MODE_PERIPHERAL_CLOSED_REQ (sent) and
// MAINT_MODE_PERIPHERAL_CLOSED_RESP (received). Each is the record behind the 8-byte sub-header of a
// class-130 message; fields little-endian at the offsets given. A reader refuses a record shorter than its
// size.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pd_control {

inline constexpr uint8_t START_PD_RESP = 5;
inline constexpr uint8_t MAINT_MODE_PERIPHERAL_CLOSED_REQ = 54;
inline constexpr uint8_t MAINT_MODE_PERIPHERAL_CLOSED_RESP = 55;

// START_PD_RESP, 3 bytes: @0 u16 peripheral id, @2 u8 status (1: the service is granted).
struct StartPDResp {
    static constexpr size_t kPeripheralID = 0;
    static constexpr size_t kStatus = 2;
    static constexpr size_t kSize = 3;
    uint16_t peripheralID = 0;
    uint8_t status = 0;
};

// MAINT_MODE_PERIPHERAL_CLOSED_REQ, 12 bytes: @0 u16 peripheral id, @2 u16 closed (0 or 1), @4 i32 MRD id,
// @8 u32 0.
struct MaintModePeripheralClosedReq {
    static constexpr size_t kPeripheralID = 0;
    static constexpr size_t kClosed = 2;
    static constexpr size_t kMRDID = 4;
    static constexpr size_t kReserved = 8;
    static constexpr size_t kSize = 12;
    uint16_t peripheralID = 0;
    uint16_t closed = 0;
    int32_t mrdID = 0;
};

// MAINT_MODE_PERIPHERAL_CLOSED_RESP, 8 bytes: @0 u16 peripheral id, @2 u16 closed, @4 i32 MRD id.
struct MaintModePeripheralClosedResp {
    static constexpr size_t kPeripheralID = 0;
    static constexpr size_t kClosed = 2;
    static constexpr size_t kMRDID = 4;
    static constexpr size_t kSize = 8;
    uint16_t peripheralID = 0;
    uint16_t closed = 0;
    int32_t mrdID = 0;
};

// Writers fill exactly kSize bytes (reserved bytes zero).
void Encode(const StartPDResp& m, uint8_t* out);
void Encode(const MaintModePeripheralClosedReq& m, uint8_t* out);
void Encode(const MaintModePeripheralClosedResp& m, uint8_t* out);
// Readers of the record at p (end: one past its last byte) → false when it is shorter than kSize.
bool Decode(const uint8_t* p, const uint8_t* end, StartPDResp* m);
bool Decode(const uint8_t* p, const uint8_t* end, MaintModePeripheralClosedReq* m);
bool Decode(const uint8_t* p, const uint8_t* end, MaintModePeripheralClosedResp* m);

}  // namespace pd_control
