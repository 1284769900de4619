// The central controller's pre-route and pre-call messages, read and written by one coder per message:
//   DEVICE_TARGET_PRE_CALL_IND (peripheral-data class 130, type 32), a fixed part of 128 bytes;
//   IC_CALL_PREROUTE_IND (interface-controller class 129, type 17), a fixed part of 108 bytes;
//   LEGACY_PRE_CALL_IND (class 130, type 41), a fixed part of 80 bytes;
//   the call information indication (class 130, type 50), 32 bytes.
// Each fixed part is followed by floating strings (uint16 length, the characters, a NUL, zero padding to
// (length + 6) rounded down to a multiple of 4 bytes) and an ECC block (int32 length, the bytes, zero
// padding to (length + 7) rounded down to a multiple of 4). A reader takes the record after the sub-header
// and refuses, through the reporter, a record that is shorter than its fixed part, a length that runs past
// the end, a negative ECC length or one above 2000 bytes. Offsets are in the coders (.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "controller/router_call_key.h"

namespace pre_call_messages {

inline constexpr uint8_t kDeviceTargetPreCallInd = 32;
inline constexpr uint8_t kDeviceTargetAbortInd = 33;
inline constexpr uint8_t kLegacyPreCallInd = 41;
inline constexpr uint8_t kCallInformationInd = 50;
inline constexpr uint8_t kICCallPreRouteInd = 17;
inline constexpr uint8_t kICReleaseAbortedTranslationRouteInd = 19;

inline constexpr size_t kDeviceTargetPreCallFixed = 128;
inline constexpr size_t kCallPreRouteFixed = 108;
inline constexpr size_t kLegacyPreCallFixed = 80;
inline constexpr size_t kCallInformationSize = 32;
inline constexpr int32_t kMaxECCLength = 2000;

class Reporter {
  public:
    virtual ~Reporter() = default;
    virtual void Refused(const std::string& reason) = 0;
};
// Traces every refusal.
Reporter& TraceReporter();

// The ten JVN (network interface) fields and the call correlation id.
struct NetworkCallID {
    int16_t physicalControllerID = 0;
    int16_t routingClientID = 0;
    int16_t remotePhysicalControllerID = 0;
    int16_t remoteRoutingClientID = 0;
    int32_t dialogID = 0;
    int32_t remoteDialogID = 0;
    int32_t groupDeliveryKey = 0;
    int32_t data = 0;
    int32_t routerPrivateData = 0;
    std::array<uint8_t, 8> ccid{};
};

using PeripheralVariables = std::array<std::string, 10>;

struct DeviceTargetPreCall {
    uint16_t peripheralID = 0;
    int32_t routeID = -1;
    int32_t routeCrossRefID = -1;
    RouterCallKey key;
    int32_t networkTargetID = -1;
    int32_t sequenceNumber = 0;
    int32_t delayQTime = 0;
    int32_t skillGroupSkillTargetID = -1;
    int32_t agentSkillTargetID = -1;
    int32_t callTypeID = -1;
    int32_t invokeID = -1;
    int32_t mrDomainID = 1;
    int32_t delayRouterTime = 0;
    uint16_t skillGroupDelayQTime = 0;
    uint8_t callQueuedByRouter = 0;
    NetworkCallID network;
    int32_t networkCallFlags = 0;
    int32_t customerDefinitionID = 0;
    int32_t routingType = 0;
    uint16_t serviceRequested = 0;
    int32_t eccPayloadID = 0;
    int16_t origPhysicalControllerID = 0;
    int16_t origRoutingClientID = 0;
    int32_t origDialogID = 0;
    uint16_t origOperationType = 0;
    std::string dialedNumber, ani, ced, dbString;
    PeripheralVariables variables;
    std::vector<uint8_t> ecc;
    std::string calledPartyNumber, callGUID, locationParamPKID, locationParamName, sipHeader, agentGreeting,
        ccaiConfigId;
    std::vector<uint16_t> enabledServices;
};

struct PreRouteMember {
    int32_t routingClientID = -1;
    std::string label;
};

struct CallPreRoute {
    int32_t routeID = -1;
    int32_t routeCrossRefID = -1;
    RouterCallKey key;
    int32_t peripheralTargetID = -1;
    int32_t sequenceNumber = 0;
    int32_t delayQTime = 0;
    int32_t callTypeID = -1;
    int32_t invokeID = -1;
    int32_t delayRouterTime = 0;
    int32_t skillGroupDelayQTime = 0;
    NetworkCallID network;
    uint8_t callQueuedByRouter = 0;
    uint8_t directAgent = 0;
    int32_t agentSkillTargetID = -1;
    int32_t skillGroupSkillTargetID = -1;
    int32_t routedServiceSkillTargetID = -1;
    int32_t networkCallFlags = 0;
    int32_t eccPayloadID = 0;
    std::string dialedNumber, ani, ced, dbString;
    PeripheralVariables variables;
    std::vector<uint8_t> ecc;
    std::string calledPartyNumber, callGUID, locationParamPKID, locationParamName, sipHeader;
    std::vector<PreRouteMember> members;
};

struct LegacyPreCall {
    uint16_t peripheralID = 0;
    std::array<uint16_t, 5> passedShorts{};  // message offsets 2 to 11
    std::array<int32_t, 5> passedLongs{};    // message offsets 12 to 31
    int32_t routeID = -1;
    int32_t routeCrossRefID = -1;
    RouterCallKey key;
    int32_t sequenceNumber = 0;
    int32_t delayQTime = 0;
    int32_t skillGroupSkillTargetID = -1;
    int32_t agentSkillTargetID = -1;
    int32_t callTypeID = -1;
    int32_t invokeID = -1;
    int32_t mrDomainID = 1;
    uint16_t thresholdTime = 0;
    uint16_t notify = 0;
    std::string dialedNumber, ani, ced, fourth;
    PeripheralVariables variables;
    std::vector<uint8_t> ecc;
    std::string skipped1, skipped2, routeSelected;
};

struct CallInformation {
    RouterCallKey key;
    int32_t sequenceNumber = 0;
    int32_t mrDomainID = 1;
    uint16_t physicalControllerID = 0;
    uint16_t peripheralID = 0;
    int32_t peripheralTargetID = -1;
    uint16_t abortType = 0;
    int32_t infoCode = 0;
};

// Readers: false (reason reported) for a record that does not read.
bool Read(const uint8_t* record, size_t length, DeviceTargetPreCall& out, Reporter& reporter);
bool Read(const uint8_t* record, size_t length, CallPreRoute& out, Reporter& reporter);
bool Read(const uint8_t* record, size_t length, LegacyPreCall& out, Reporter& reporter);
bool Read(const uint8_t* record, size_t length, CallInformation& out, Reporter& reporter);
// Writers (the central controller's side, for its simulation and tests).
std::vector<uint8_t> Write(const DeviceTargetPreCall& message);
std::vector<uint8_t> Write(const CallPreRoute& message);
std::vector<uint8_t> Write(const LegacyPreCall& message);
std::vector<uint8_t> Write(const CallInformation& message);

// Floating strings and ECC blocks of the records this node sends (CTI messages).
void AppendString(std::vector<uint8_t>& out, const std::string& text);
void AppendECC(std::vector<uint8_t>& out, const uint8_t* bytes, int32_t length);
void AppendI32(std::vector<uint8_t>& out, int32_t value);
void AppendU16(std::vector<uint8_t>& out, uint16_t value);

}  // namespace pre_call_messages
