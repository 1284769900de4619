// The call lookups that every CSTA event handler shares, the stale-trunk rule and the small predicates and
// helpers of the handlers. Each lookup takes the peripheral, the event type, a connection or call id and
// the event's new trunk (-1 for none), and returns the call or none. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "events/dispatch/csta_event_body.h"
#include "model/call/active/active_calls.h"
#include "model/call/data/connection_id.h"

class Call;
class Peripheral;
class QTFCtrlBlock;

// LNQ events of the stale-trunk rule (peripheral id, old trunk, new trunk, call id).
inline constexpr uint32_t kEventStaleTrunkDelivered = 0x6108001D;
inline constexpr uint32_t kEventStaleTrunkRouteRequest = 0x6108001E;
inline constexpr uint32_t kEventStaleTrunkEstablished = 0x6108001F;
inline constexpr uint32_t kEventStaleTrunkQueued = 0x61080020;

Call* CSTAFindCallByConnectionIDObj(Peripheral& peripheral, int32_t eventType,
                                    const ConnectionIDObj& connection, int32_t newTrunk);
Call* CSTAGetCallByCallID(Peripheral& peripheral, int32_t callID);

// The stale-trunk rule: a call that still holds another trunk than the event's new trunk is ended (failed,
// CTI clients notified) and none is returned; the second form compares the outbound trunk. Most lookups
// have no call or no trunk to check: that answer comes inline, without the full check.
Call* CSTACheckTrunkReuse(const char* function, Peripheral& peripheral, int32_t eventType, Call* call,
                          int32_t newTrunk, bool outbound);
inline Call* CSTAFindActiveCall(Peripheral& peripheral, int32_t eventType, Call* call, int32_t newTrunk) {
    if (call == nullptr || newTrunk == -1) return call;
    return CSTACheckTrunkReuse("CSTAFindActiveCall", peripheral, eventType, call, newTrunk, false);
}
inline Call* CSTAValidateOutboundTrunkAssignment(Peripheral& peripheral, int32_t eventType, Call* call,
                                                 int32_t newTrunk) {
    if (call == nullptr || newTrunk == -1) return call;
    return CSTACheckTrunkReuse("CSTAValidateOutboundTrunkAssignment", peripheral, eventType, call, newTrunk,
                               true);
}

// Whether the call is the one its call id names: its destination is none, or the blind connection of the id.
bool CSTACallNamedByCallID(const Call& call, int32_t callID);
// Inline: the events that may make a call look it up by its call id (the calls of the id walked once).
inline Call* CSTAFindCallByCallID(Peripheral& peripheral, int32_t eventType, int32_t callID,
                                  int32_t newTrunk) {
    Call* result = GetActiveCallTable().FindCallNamedByCallID(peripheral, callID, &CSTACallNamedByCallID);
    return CSTAFindActiveCall(peripheral, eventType, result, newTrunk);
}
// Inline: every call event looks its call up by its connection once or twice.
inline Call* CSTAFindCallByConnection(Peripheral& peripheral, int32_t eventType,
                                      const CSTAConnectionRecord& connection, int32_t newTrunk) {
    Call* call = GetActiveCallTable().FindCallByConnectionID(peripheral, eventType, connection);
    return CSTAFindActiveCall(peripheral, eventType, call, newTrunk);
}
// The call of a connection, else the call one of whose ends is the connection whatever its call id. Inline:
// every connection cleared event asks, and most find their call at once; the search of every call is not.
Call* CSTAFindCallBySourceOrDestination(Peripheral& peripheral, int32_t eventType,
                                        const CSTAConnectionRecord& connection, int32_t newTrunk);
inline Call* CSTAFindCallByAnyConnection(Peripheral& peripheral, int32_t eventType,
                                         const CSTAConnectionRecord& connection, int32_t newTrunk) {
    if (Call* call = CSTAFindCallByConnection(peripheral, eventType, connection, newTrunk)) return call;
    return CSTAFindCallBySourceOrDestination(peripheral, eventType, connection, newTrunk);
}

// ---- predicates and helpers ----
bool IsDialerCustomerCallType(int32_t type);
bool IsDialerReservationCallType(int32_t type);
bool IsIPPeripheral(const Peripheral* peripheral);
bool IsVRUPeripheral(const Peripheral* peripheral);
// The devices' kinds (inline: the handlers ask them of every device they read).
inline bool IsDeviceIDProvided(const CSTAExtendedDevice& device) {
    return device.deviceIDStatus == kDeviceIDProvided;
}
inline bool IsStationDeviceType(int32_t deviceIDType) {
    return deviceIDType == 0 || deviceIDType == 78;
}
inline bool IsStationDeviceType(const CSTAExtendedDevice& device) {
    return IsStationDeviceType(device.deviceIDType);
}
inline bool IsStationDevice(const CSTAExtendedDevice& device) {
    return IsDeviceIDProvided(device) && IsStationDeviceType(device);
}
inline bool IsTrunkDeviceType(int32_t deviceIDType) {
    return deviceIDType == 70;
}
inline bool IsTrunkDevice(const CSTAExtendedDevice& device) {
    return IsTrunkDeviceType(device.deviceIDType);
}
inline bool IsTrunkGroupDevice(const CSTAExtendedDevice& device) {
    return device.deviceIDType == 71;
}
inline bool IsCTIPortDevice(const CSTAExtendedDevice& device) {
    return device.deviceIDType == 73;
}
// The trunk number of a provided, non-empty trunk identifier; else -1.
int32_t CSTATrunkNumberFromDevice(const CSTAExtendedDevice& device);

// The same of a device's 72-byte wire record, looked at in place (most devices of an event are asked
// only their kind, and most are no trunk: only a trunk's id is read).
inline bool IsDeviceRecordProvided(const uint8_t* record) {
    return static_cast<int32_t>(platform::LoadU32(record + kDeviceIDFieldSize + 4)) == kDeviceIDProvided;
}
inline int32_t DeviceRecordType(const uint8_t* record) {
    return static_cast<int32_t>(platform::LoadU32(record + kDeviceIDFieldSize));
}
inline bool IsStationRecord(const uint8_t* record) {
    return IsDeviceRecordProvided(record) && IsStationDeviceType(DeviceRecordType(record));
}
inline int32_t CSTATrunkNumberFromRecord(const uint8_t* record) {
    if (!IsTrunkDeviceType(DeviceRecordType(record)) || !IsDeviceRecordProvided(record)) return -1;
    return CSTATrunkNumberFromDevice(ReadExtendedDevice(record));
}
// The instrument part of a station device (empty when 16 characters or longer); else empty.
std::string CSTAExtensionFromDevice(const CSTAExtendedDevice& device);
int32_t CSTANetworkTransferCause(const Call* call);
QTFCtrlBlock* CSTAGetQTFCtrlBlock(const Peripheral* peripheral);
// The service's peripheral number, consumed (the termination record's rule).
int32_t CSTATakeServicePeripheralNumber(Call* call);
bool CSTASameDestinationAgent(const Call* a, const Call* b);
bool CSTANoSourceAgentData(const Call* a, const Call* b);
bool CSTASameSourceAgent(const Call* a, const Call* b);
bool CSTAIsInboundCall(const Call* call);
void CSTAUpdateCOCPointers(const char* label, Call* original, Call* consult);
// User-to-user record: int16 type, int16 length, text. Read bounded by `available` bytes.
bool ValidUserToUserInformation(const uint8_t* record, size_t available);
// The device text, a backslash, the service in decimal and a backslash (cut at 81 characters) with the
// three integers as an LNQ event.
void CSTAReportUnknownCall(uint32_t eventID, int32_t peripheralID, int32_t callID, int32_t trunk,
                           const char* device, int32_t service);
// Empties the target and appends at most 63 characters of the text.
void CopyDeviceText(std::string* target, const char* text);
