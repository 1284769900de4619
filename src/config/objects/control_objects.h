// The control block's service arrays and call types: find, add, remove, and the configuration of each
// from its table row (ADDED, REMOVED, UPDATED; any other operation is reported). Every call type row, also
// a refused one, is passed on to every CTI server as a call type update. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "config/rows/central_rows.h"

class CallType;
class PeripheralBase;
class QVOCtrlBlock;
class ServiceArray;

namespace config_objects {

ServiceArray* FindServiceArray(QVOCtrlBlock& block, int32_t skillTargetID);
// A present ID is traced and nothing is added.
ServiceArray* AddServiceArray(QVOCtrlBlock& block, const config_rows::ServiceArrayConfigRecord& record);
void RemoveServiceArray(QVOCtrlBlock& block, int32_t skillTargetID);
void FileServiceArray(QVOCtrlBlock& block, ServiceArray* array);
// Every service array lets go of its members on a peripheral that leaves the configuration.
void RemovePeripheralFromServiceArrays(QVOCtrlBlock& block, const PeripheralBase* peripheral);
void ConfigureServiceArray(QVOCtrlBlock& block, const config_rows::ServiceArrayConfigRecord& record);

CallType* FindCallType(QVOCtrlBlock& block, int32_t callTypeID);
// A present ID is traced and nothing is added.
CallType* AddCallType(QVOCtrlBlock& block, const config_rows::CallTypeConfigRecord& record);
void RemoveCallType(QVOCtrlBlock& block, int32_t callTypeID);
void RemoveAllCallTypes(QVOCtrlBlock& block);
void FileCallType(QVOCtrlBlock& block, CallType* callType);
void ConfigureCallType(QVOCtrlBlock& block, const config_rows::CallTypeConfigRecord& record);

// The call type record of the update to the CTI servers (item 9, value 1): {CallTypeID,
// ServiceLevelThreshold, ServiceLevelType} 32-bit each, the peripheral name as a floating string, then an
// empty floating string (4 bytes).
inline constexpr int32_t kItemCallType = 9;
std::vector<uint8_t> CallTypeUpdateEntry(const config_rows::CallTypeConfigRecord& record);

// Sets the link offsets of the service array and call type tables (the tables must be empty).
void SetObjectTableLinkOffsets(QVOCtrlBlock& block);

}  // namespace config_objects
