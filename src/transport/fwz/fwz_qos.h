// QoS parameters of FWZ connections: the per-priority defaults (built in, overridable from the registry at
// start), validation and completion of a caller's FWZ_QOS, and the FwzFlowSpec that each direction of a
// connection carries in the QoS-enabled handshake. Owned by the FWZ global state and the control blocks.
#pragma once

#include <cstdint>
#include <string>

#include "transport/fwz/fwz.h"

constexpr int NUM_PRIORITIES = 3;
constexpr uint8_t FWZ_PRIORITY_LOW = 0;
constexpr uint8_t FWZ_PRIORITY_HIGH = 1;
constexpr uint8_t FWZ_PRIORITY_MEDIUM = 2;

// Generic QoS service type flag meaning "no QoS signalling", and best effort.
constexpr uint32_t FWZ_SERVICE_NO_SIGNALLING = 0x40000000;
constexpr uint32_t FWZ_SERVICE_BEST_EFFORT = 1;

// The values of one priority. Bandwidths in bytes/s (the registry holds bits/s).
struct FwzPriorityDefaults {
    uint32_t heartbeatInterval;
    uint32_t heartbeatCount;
    uint32_t sendBandwidth, sendLatency, sendDscp, send8021pCos, sendThreshold, sendTimeThreshold,
        sendIncrement, sendMaxIncrements;
    uint32_t recvBandwidth, recvLatency, recvDscp, recv8021pCos, recvThreshold, recvTimeThreshold,
        recvIncrement, recvMaxIncrements;
    uint32_t continueOnQosFailure;
    uint32_t pingInterval;     // seconds
    uint32_t ackInterval;      // seconds, not configurable
    uint32_t pingHistorySize;  // samples
    uint32_t serviceType;
    uint32_t flags;  // bit 0 no RSVP signalling, bit 1 bypass the packet scheduler
};

// The RTT ping interval a connection takes (seconds): from a caller's FWZ_QOS or a peer's handshake when in
// this range, else the priority's default.
constexpr uint32_t kFwzPingIntervalMin = 5;
constexpr uint32_t kFwzPingIntervalMax = 3600;
inline uint32_t FwzPingIntervalOr(uint32_t seconds, uint32_t fallback) {
    return seconds >= kFwzPingIntervalMin && seconds <= kFwzPingIntervalMax ? seconds : fallback;
}

// The built-in values of a priority (0 Low, 1 High, 2 Medium).
FwzPriorityDefaults FwzBuiltInDefaults(uint8_t priority);

// 68-byte flow record of the QoS-enabled handshake (little-endian; layout in EncodeFlowSpec).
struct FwzFlowSpec {
    uint32_t flags = 0;
    uint32_t tokenRate = 0xFFFFFFFF;
    uint32_t tokenBucketSize = 0xFFFFFFFF;
    uint32_t peakBandwidth = 0xFFFFFFFF;
    uint32_t latency = 0xFFFFFFFF;
    uint32_t delayVariation = 0xFFFFFFFF;
    uint32_t serviceType = 0xFFFFFFFF;
    uint32_t maxSduSize = 0xFFFFFFFF;
    uint32_t minimumPolicedSize = 0xFFFFFFFF;
    uint32_t threshold = 0xFFFFFFFF;
    uint32_t timeThreshold = 0xFFFFFFFF;
    uint32_t increment = 0xFFFFFFFF;
    uint32_t maxIncrements = 0xFFFFFFFF;
    uint32_t dscp = 0xFFFFFFFF;
    uint32_t cos = 0xFFFFFFFF;
    uint8_t priority = 0;
    uint8_t reserved = 0;
};
constexpr size_t kFwzFlowSpecSize = 68;
// Offsets: 0 flags, 4 token rate, 8 bucket, 12 peak, 16 latency, 20 delay variation, 24 service type, 28 max
// SDU, 32 min policed, 36 threshold, 40 time threshold, 44 increment, 48 max increments, 52 DSCP, 56 802.1p,
// 60 priority (byte), 61 reserved byte, 62 two zero bytes, 64 zero word.
void EncodeFlowSpec(const FwzFlowSpec& flow, uint8_t* out);
FwzFlowSpec DecodeFlowSpec(const uint8_t* in);

// 1 when the record (or none) is valid; traces the first field out of range.
int FwzValidateQos(const FWZ_QOS* qos);
// The connection's copy: defaults of Low for none, else the caller's record with the signalling bits added.
FWZ_QOS FwzCompleteQos(const FWZ_QOS* qos);
// The flow of one direction built from a completed record.
FwzFlowSpec FwzBuildFlow(const FWZ_QOS& qos, bool send);

// The per-priority defaults of the running library.
FwzPriorityDefaults& FwzDefaults(uint8_t priority);
void FwzLoadBuiltInDefaults();
// Reads the HighPriority, MediumPriority and LowPriority subkeys under <root>\FWZ\CurrentVersion → 0 or the
// first error (2 for a value that cannot be read).
uint32_t FwzReadRegistryDefaults(const std::string& root);

// The registry reads FWZ makes (key paths relative to HKEY_LOCAL_MACHINE): 0 and the value, or an error
// (2: no such key or value). valueName null only tests that the key opens. Replaceable for tests; the
// default reads the machine's registry store.
using FwzRegistryReader = uint32_t (*)(const std::string& keyPath, const char* valueName, uint32_t* value);
void FwzSetRegistryReader(FwzRegistryReader reader);
uint32_t FwzReadRegistry(const std::string& keyPath, const char* valueName, uint32_t* value);
