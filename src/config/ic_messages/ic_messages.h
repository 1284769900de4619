// Byte layouts of the infrastructure messages the controller receives and sends: the central
// controller's interface-controller set (class 129), the XRB service messages (class 0), the VKT status
// (class 3), the process's own synchronised messages (class 6) and the Zelvo requests (class 78).
//
// All integers are little-endian and written or read field by field at the named offsets. Every Decode
// takes a cursor and an end: it checks offset + size of every field it reads against the received length
// and returns false (reading nothing) when the record is short; the caller reports and drops the message.
// Encode writes exactly kSize bytes and zero-fills what the layout leaves open.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace ic {

inline constexpr uint8_t kClassXRB = 0;
inline constexpr uint8_t kClassVKT = 3;
inline constexpr uint8_t kClassQVO = 6;
inline constexpr uint8_t kClassQTF = 10;
inline constexpr uint8_t kClassCTI = 17;
inline constexpr uint8_t kClassQEX = 78;
inline constexpr uint8_t kClassLNQ = 128;
inline constexpr uint8_t kClassIC = 129;
inline constexpr uint8_t kClassPD = 130;
inline constexpr uint8_t kClassQVOAdmin = 133;
inline constexpr uint8_t kClassVXRT = 136;

// Interface-controller message types (class 129).
enum ICType : uint8_t {
    kConfigureKQReq = 1,
    kConfigureKQResp = 2,
    kTimerNotificationInd = 7,
    kICMessageErrorInd = 8,
    kICRestartInd = 9,
    kGetSystemTimeReq = 10,
    kGetSystemTimeResp = 11,
    kConfigurationUpdateCompleteInd = 12,
    kHeartBeatInd = 13,
    kAdjustSystemTimeInd = 14,
    kGetConfigInd = 15,
    kGetConfigResp = 16,
    kCallPreRouteInd = 17,
    kReleaseAbortedTranslationRouteInd = 19,
    kReleaseAbortedTranslationRouteAnswer = 20,
    kGetMissingDataInd = 22,
    kGetRouterMidnightReq = 23,
    kGetRouterMidnightResp = 24,
    kCapabilityResp = 26,
    kRouterCallKeyResp = 28,
    kCancelRouterCallKeyInd = 29,
    kRouterTimeChangeInd = 36,
    kCongestionTrigger = 38,
    kCongestionAnswer = 39,
    kXRBTimeReq = 41,
    kXRBTimeResp = 42,
    kKwvGlobalsInd = 45,
};

// Class-0 types.
enum XRBType : uint8_t {
    kXRBInService = 0,
    kXRBOutOfService = 1,
    kXRBClockTick = 2,
    kXRBClientStatusReq = 9,
    kXRBClientStatus = 10,
    kXRBSetSystemTime = 11,
    kXRBOtherSideStatusReq = 12,
    kXRBOtherSideStatus = 13,
};

// True when [p + offset, p + offset + size) lies inside [p, end).
inline bool Fits(const uint8_t* p, const uint8_t* end, size_t offset, size_t size) {
    return p != nullptr && end >= p && static_cast<size_t>(end - p) >= offset &&
           static_cast<size_t>(end - p) - offset >= size;
}

// The 8-byte sub-header in front of every body of class 128 and above: u8 own VKT id, u8 destination
// system id, u8 sub-header type, u8 0, u32 0.
namespace sub_header {
inline constexpr size_t kOwnSystemID = 0;
inline constexpr size_t kDestinationSystemID = 1;
inline constexpr size_t kType = 2;
inline constexpr size_t kSize = 8;
}  // namespace sub_header

// The record after the sub-header, or null when the body is shorter than the sub-header.
const uint8_t* SkipSubHeader(const uint8_t* body, const uint8_t* end);

// ---- sent: CONFIGURE_KQ_REQ (204-byte header) ----
struct ConfigureKQReq {
    static constexpr size_t kLogicalControllerID = 0;
    static constexpr size_t kTransactionID = 2;
    static constexpr size_t kClientType = 4;
    static constexpr size_t kICRevision = 6;
    static constexpr size_t kPDRevision = 8;
    static constexpr size_t kRCRevision = 10;
    static constexpr size_t kDosDateTime = 12;
    static constexpr size_t kCurrentSeq = 16;
    static constexpr size_t kLastGoodSeq = 24;
    static constexpr size_t kControllerSeq = 32;
    static constexpr size_t kReserved = 40;
    static constexpr size_t kOfflineList = 44;
    static constexpr size_t kMaintList = 124;
    static constexpr size_t kListEntries = 20;
    static constexpr size_t kSize = 204;

    uint16_t logicalControllerID = 0;
    uint16_t transactionID = 0;
    uint16_t clientType = 0;
    uint16_t icRevision = 0;
    uint16_t pdRevision = 0;
    uint16_t rcRevision = 0;
    uint32_t dosDateTime = 0;
    double currentSeq = -1.0;
    double lastGoodSeq = -1.0;
    double controllerSeq = -1.0;
    std::array<int32_t, kListEntries> offline{};  // peripherals down during the VKT failure, rest 0
    std::array<int32_t, kListEntries> maint{};    // maintenance-mode peripherals by table position
};
static_assert(ConfigureKQReq::kMaintList + ConfigureKQReq::kListEntries * 4 == ConfigureKQReq::kSize);
void Encode(const ConfigureKQReq& m, uint8_t* out);
bool Decode(const uint8_t* p, const uint8_t* end, ConfigureKQReq* m);

// ---- received: CONFIGURE_KQ_RESP ----
struct ConfigureKQResp {
    static constexpr size_t kLogicalControllerID = 0;
    static constexpr size_t kPhysicalControllerID = 2;
    static constexpr size_t kTransactionID = 4;
    static constexpr size_t kStatus = 6;
    static constexpr size_t kHeartbeatInterval = 8;
    static constexpr size_t kLastIntervalUpdate = 12;
    static constexpr size_t kCurrentSeq = 16;
    static constexpr size_t kLastGoodSeq = 24;
    static constexpr size_t kControllerSeq = 32;
    static constexpr size_t kCongestionLevel = 40;
    static constexpr size_t kCongestionReduction = 42;
    static constexpr size_t kSize = 44;

    uint16_t logicalControllerID = 0;
    uint16_t physicalControllerID = 0;
    uint16_t transactionID = 0;
    int16_t status = 0;
    int16_t heartbeatInterval = 0;
    uint32_t lastIntervalUpdate = 0;
    double currentSeq = -1.0;
    double lastGoodSeq = -1.0;
    double controllerSeq = -1.0;
    uint16_t congestionLevel = 0;
    uint16_t congestionReduction = 0;
};
void Encode(const ConfigureKQResp& m, uint8_t* out);
bool Decode(const uint8_t* p, const uint8_t* end, ConfigureKQResp* m);

// ---- sent: GET_CONFIG_IND (12-byte header) ----
struct GetConfigInd {
    static constexpr size_t kPhysicalControllerID = 0;
    static constexpr size_t kTable = 2;
    static constexpr size_t kTransactionID = 4;
    static constexpr size_t kSendFlag = 8;
    static constexpr size_t kSize = 12;

    uint16_t physicalControllerID = 0;
    uint16_t table = 0;
    uint32_t transactionID = 0;
    uint8_t sendFlag = 1;
};
void Encode(const GetConfigInd& m, uint8_t* out);
bool Decode(const uint8_t* p, const uint8_t* end, GetConfigInd* m);

// ---- received: GET_CONFIG_RESP section header; the rows follow at kSize ----
struct GetConfigResp {
    static constexpr size_t kPhysicalControllerID = 0;
    static constexpr size_t kTable = 2;
    static constexpr size_t kTransactionID = 4;
    static constexpr size_t kOperation = 8;
    static constexpr size_t kErrorCode = 9;
    static constexpr size_t kRowCount = 10;
    static constexpr size_t kSize = 12;

    uint16_t physicalControllerID = 0;
    uint16_t table = 0;
    uint32_t transactionID = 0;  // 0: unsolicited
    uint8_t operation = 0;
    uint8_t errorCode = 0;
    uint16_t rowCount = 0;  // 0: end of the table
};
void Encode(const GetConfigResp& m, uint8_t* out);
bool Decode(const uint8_t* p, const uint8_t* end, GetConfigResp* m);

// ---- received: GET_ROUTER_MIDNIGHT_RESP ----
struct RouterMidnightResp {
    static constexpr size_t kPhysicalControllerID = 0;
    static constexpr size_t kMidnight = 2;
    static constexpr size_t kDailyData = 6;
    static constexpr size_t kSize = 7;

    uint16_t physicalControllerID = 0;
    uint32_t midnight = 0;  // DOS date-time
    uint8_t dailyData = 0;
};
void Encode(const RouterMidnightResp& m, uint8_t* out);
bool Decode(const uint8_t* p, const uint8_t* end, RouterMidnightResp* m);

// ---- received: TIMER_NOTIFICATION_IND ----
struct TimerNotification {
    static constexpr size_t kDosDateTime = 0;
    static constexpr size_t kSize = 4;
    uint32_t dosDateTime = 0;
};
void Encode(const TimerNotification& m, uint8_t* out);
bool Decode(const uint8_t* p, const uint8_t* end, TimerNotification* m);

// ---- received: IC_RESTART_IND ----
struct ICRestart {
    static constexpr size_t kPhysicalControllerID = 0;
    static constexpr size_t kSize = 2;
    uint16_t physicalControllerID = 0;
};
void Encode(const ICRestart& m, uint8_t* out);
bool Decode(const uint8_t* p, const uint8_t* end, ICRestart* m);

// ---- received: ADJUST_SYSTEM_TIME_IND ----
struct AdjustSystemTime {
    static constexpr size_t kPhysicalControllerID = 0;
    static constexpr size_t kAdjustment = 4;
    static constexpr size_t kSize = 8;
    uint16_t physicalControllerID = 0;
    int32_t adjustmentSeconds = 0;
};
void Encode(const AdjustSystemTime& m, uint8_t* out);
bool Decode(const uint8_t* p, const uint8_t* end, AdjustSystemTime* m);

// ---- sent: IC_MESSAGE_ERROR_IND ----
struct ICMessageError {
    static constexpr size_t kPhysicalControllerID = 0;
    static constexpr size_t kRejectedType = 2;
    static constexpr size_t kSize = 4;
    uint16_t physicalControllerID = 0;
    uint16_t rejectedType = 0;
};
void Encode(const ICMessageError& m, uint8_t* out);
bool Decode(const uint8_t* p, const uint8_t* end, ICMessageError* m);

// ---- received: XRB_TIME_RESP (times in 100 ns units) ----
struct XRBTimeResp {
    static constexpr size_t kRequestTime = 0;
    static constexpr size_t kCentralTime = 8;
    static constexpr size_t kSize = 16;
    uint64_t requestTime = 0;
    uint64_t centralTime = 0;
};
void Encode(const XRBTimeResp& m, uint8_t* out);
bool Decode(const uint8_t* p, const uint8_t* end, XRBTimeResp* m);

// The central controller's time now: its time in the answer plus half the round trip (the current time
// minus the request time, 0 when the current time is not later). False when either time of the answer
// is 0 (no usable answer). *offset = central time now - current time.
bool CentralControllerTime(const XRBTimeResp& m, uint64_t currentTime, uint64_t* centralNow, int64_t* offset);

// ---- class 0 bodies ----
struct ClockTick {
    static constexpr size_t kTime = 0;
    static constexpr size_t kZoneDelta = 8;
    static constexpr size_t kSize = 12;
    uint64_t time = 0;      // 100 ns units since 1601-01-01 UTC
    int32_t zoneDelta = 0;  // minutes, UTC minus local time
};
void Encode(const ClockTick& m, uint8_t* out);
bool Decode(const uint8_t* p, const uint8_t* end, ClockTick* m);

struct XRBClientStatus {
    static constexpr size_t kHandle = 0;
    static constexpr size_t kStatus = 2;
    static constexpr size_t kSize = 4;
    uint8_t handle = 0;
    uint16_t status = 0;  // 0: out of service
};
void Encode(const XRBClientStatus& m, uint8_t* out);
bool Decode(const uint8_t* p, const uint8_t* end, XRBClientStatus* m);

struct OtherSideStatus {
    static constexpr size_t kUp = 0;
    static constexpr size_t kSize = 4;
    uint32_t up = 0;  // 0: the partner side is down
};
bool Decode(const uint8_t* p, const uint8_t* end, OtherSideStatus* m);

// ---- class 3: VKT status ----
struct VKTStatus {
    static constexpr size_t kInService = 0;
    static constexpr size_t kLink1 = 4;
    static constexpr size_t kLink2 = 8;
    static constexpr size_t kSize = 12;
    uint32_t inService = 0;
    uint32_t link1 = 0;
    uint32_t link2 = 0;
};
bool Decode(const uint8_t* p, const uint8_t* end, VKTStatus* m);

// ---- class 6 bodies ----
// Type 6: XRB client status of a process, sent to the own synchronised input (12-byte header).
struct QVOClientStatus {
    static constexpr size_t kSideA = 0;
    static constexpr size_t kHandle = 4;
    static constexpr size_t kStatus = 8;
    static constexpr size_t kSize = 12;
    static constexpr uint32_t kInService = 1;
    static constexpr uint32_t kOutOfService = 2;
    uint32_t sideA = 0;
    uint8_t handle = 0;  // in a 32-bit word
    uint32_t status = 0;
};
void Encode(const QVOClientStatus& m, uint8_t* out);
bool Decode(const uint8_t* p, const uint8_t* end, QVOClientStatus* m);

// Type 2: checksum comparison step; sequence number at offset 4.
struct ChecksumCompare {
    static constexpr size_t kSequence = 4;
    static constexpr size_t kSize = 8;
    uint32_t sequence = 0;
};
bool Decode(const uint8_t* p, const uint8_t* end, ChecksumCompare* m);

// Type 5: restored interval record; flags byte at 1, peripheral id at 4 (-1: KQ-wide).
struct MissingHHRecords {
    static constexpr size_t kFlags = 1;
    static constexpr size_t kPeripheralID = 4;
    static constexpr size_t kSize = 6;
    static constexpr uint8_t kForwardMask = 0x6;
    uint8_t flags = 0;
    int16_t peripheralID = 0;
};
bool Decode(const uint8_t* p, const uint8_t* end, MissingHHRecords* m);

// Type 9: end of a missing-data thread. The KQ-wide thread appends the number of the run it served
// (a body of 16 bytes), so that the end of a run that was cleared meanwhile cannot end a newer one; a
// peripheral's thread sends 12 bytes (run 0: not marked).
struct MissingHHThreadCompleted {
    static constexpr size_t kPeripheralID = 0;
    static constexpr size_t kSideA = 4;
    static constexpr size_t kResult = 8;
    static constexpr size_t kRun = 12;
    static constexpr size_t kSize = 12;
    static constexpr size_t kSizeWithRun = 16;
    uint32_t peripheralID = 0;
    uint32_t sideA = 0;
    uint32_t result = 0;
    uint32_t run = 0;
};
bool Decode(const uint8_t* p, const uint8_t* end, MissingHHThreadCompleted* m);

// Type 16: a peripheral sends its buffered interval records.
struct SendHHBuffer {
    static constexpr size_t kPeripheralID = 0;
    static constexpr size_t kSize = 2;
    int16_t peripheralID = 0;
};
bool Decode(const uint8_t* p, const uint8_t* end, SendHHBuffer* m);

// Type 17: disk-queue snapshot time, two 32-bit words.
struct DiskQueueSnapshotTime {
    static constexpr size_t kLow = 0;
    static constexpr size_t kHigh = 4;
    static constexpr size_t kSize = 8;
    uint32_t low = 0;
    uint32_t high = 0;
};
bool Decode(const uint8_t* p, const uint8_t* end, DiskQueueSnapshotTime* m);

// Type 19: maintenance-mode request of a side.
struct MaintenanceModeInit {
    static constexpr size_t kSideA = 0;
    static constexpr size_t kSize = 4;
    uint32_t sideA = 0;
};
bool Decode(const uint8_t* p, const uint8_t* end, MaintenanceModeInit* m);

// ---- class 78 type 0: snapshot request; a NUL-terminated request id from offset 3 ----
inline constexpr size_t kSnapshotRequestIDOffset = 3;
// The request id; false when the body is shorter than the offset or the id has no NUL inside the body.
bool DecodeSnapshotRequestID(const uint8_t* p, const uint8_t* end, std::string* requestID);

}  // namespace ic
