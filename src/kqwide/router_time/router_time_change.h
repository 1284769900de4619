// The router's time change indication (interface-controller type 36), as the control block processes it:
// the router's interval and the local half hour, the peripherals' interval changes, the acknowledgement
// and the termination call detail flushes, the KQ-wide half-hour change and its timers. Main thread only.
//
// The record, little-endian:
//   0  u32  router time, DOS date-time in UTC
//   4  i32  value returned in the acknowledgement; -1: no acknowledgement and no flush
//   8  u16  controller id
//   10 u8   TCD flag: 1 = flush the termination call detail records now (absent in a 10-byte record: 0)
// The acknowledgement (type 37, sub-header type 2), 8 bytes: the value (i32), the physical controller id
// (u16), the flush flag (u8: 1 when a peripheral needed an interval change) and 0 (u8).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class QVOCtrlBlock;

namespace router_time_change_ind {
inline constexpr size_t kRouterTime = 0;
inline constexpr size_t kAckValue = 4;
inline constexpr size_t kControllerID = 8;
inline constexpr size_t kTCDFlag = 10;
inline constexpr size_t kMinimumSize = 10;
inline constexpr size_t kSize = 11;
}  // namespace router_time_change_ind

namespace router_time_change_ack {
inline constexpr uint8_t kType = 37;
inline constexpr uint8_t kSubHeaderType = 2;
inline constexpr size_t kAckValue = 0;
inline constexpr size_t kPhysicalControllerID = 4;
inline constexpr size_t kFlushFlag = 6;
inline constexpr size_t kReserved = 7;
inline constexpr size_t kSize = 8;
static_assert(kReserved + 1 == kSize);
}  // namespace router_time_change_ack

// KQ_DATA_READY_IND (type 21, sub-header type 2), 4 bytes: the physical controller id (u16), the ready
// flag (u8) and 0 (u8).
namespace kq_data_ready_ind {
inline constexpr uint8_t kType = 21;
inline constexpr uint8_t kSubHeaderType = 2;
inline constexpr size_t kPhysicalControllerID = 0;
inline constexpr size_t kReady = 2;
inline constexpr size_t kReserved = 3;
inline constexpr size_t kSize = 4;
static_assert(kReserved + 1 == kSize);
}  // namespace kq_data_ready_ind

struct RouterTimeChangeInd {
    uint32_t routerTime = 0;
    int32_t ackValue = -1;
    uint16_t controllerID = 0;
    uint8_t tcdFlag = 0;
};

// Reads the record from [p, end); false when it is shorter than 10 bytes.
bool ReadRouterTimeChangeInd(const uint8_t* p, const uint8_t* end, RouterTimeChangeInd* out);
void WriteRouterTimeChangeInd(const RouterTimeChangeInd& message, uint8_t out[router_time_change_ind::kSize]);

// Sends an interface-controller message to the central controller; the default builds it with QVOOutput
// (destination 1, the KQ agent's handle). Installed by the intake, replaced in tests.
using RouterTimeICSender =
    std::function<void(uint8_t type, uint8_t subHeaderType, const uint8_t* header, uint32_t length)>;
void SetRouterTimeICSender(RouterTimeICSender sender);

// What one router time change computed (for the caller's traces and the tests).
struct RouterTimeChangeResult {
    bool processed = false;
    uint32_t routerHalfHour = 0;  // R: the router's UTC half hour
    uint32_t localHalfHour = 0;   // L: the local half hour
    int32_t hhIndex = -1;         // H: local hour x 2 + minute / 30
    bool intervalChangeNeeded = false;
    bool dumped = false;
};

// The control block's processing of the indication (null: traced "Invalid Message").
RouterTimeChangeResult ProcessRouterTimeChangeInd(QVOCtrlBlock& block, const RouterTimeChangeInd* message);
void SendRouterTimeChangeAck(QVOCtrlBlock& block, const RouterTimeChangeInd& message, uint8_t flushFlag);
// Tells the router whether the KQ's data are ready (the controller data service's start), traced
// "KQ_DATA_READY_IND issued to router".
void IssueKQDataReadyInd(QVOCtrlBlock& block, uint8_t ready);

// The state dump of a router time change: "<log directory>/<process>Xfer<yy><mm><dd><hh><mi>.sod" from the
// router's UTC fields (year less 1980), created mode 0600.
std::string RouterTimeDumpFileName(uint32_t routerTime);
