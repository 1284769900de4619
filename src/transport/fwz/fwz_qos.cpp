/*
 * Supplies the QoS settings of connections in three steps: per-priority defaults, a completed
 * FWZ_QOS, and one flow record per direction. The defaults start from a built-in table and can be
 * overwritten from the registry through a replaceable reader function. A caller's record goes
 * through FwzValidateQos first and then FwzCompleteQos, which copies it or, when there is none,
 * fills one from the current Low defaults. FwzBuildFlow turns the completed record into a send or
 * receive FwzFlowSpec, taking only the service type from the priority's defaults. EncodeFlowSpec
 * and DecodeFlowSpec convert that record to and from its 68-byte form.
 */
#include "transport/fwz/fwz_qos.h"

#include <atomic>
#include <cstring>

#include "foundation/registry/registry_key.h"
#include "platform/byte_order.h"
#include "transport/common/fwz_trace.h"

namespace {

constexpr uint32_t kNotFound = 2;

// The live defaults, indexed by priority number (0 Low, 1 High, 2 Medium). FwzDefaults hands out
// references into this array and no lock guards it, so loading has to be finished before other
// threads read it.
FwzPriorityDefaults priorityDefaults[NUM_PRIORITIES] = {FwzBuiltInDefaults(0), FwzBuiltInDefaults(1),
                                                        FwzBuiltInDefaults(2)};

// Reads from the machine's registry store: the key path is relative to HKEY_LOCAL_MACHINE.
uint32_t StoreRegistry(const std::string& keyPath, const char* valueName, uint32_t* value) {
    RegistryKey key;
    // An open failure whose last result is 0 is turned into 2, since returning 0 would tell the
    // caller that the key exists.
    if (!key.Open(keyPath.c_str(), platform::kKeyRead))
        return key.GetLastResult() ? key.GetLastResult() : kNotFound;
    if (valueName == nullptr) return 0;
    // Whatever the cause, a value that cannot be read is reported as 2.
    if (!key.GetDWORD(valueName, value)) return kNotFound;
    return 0;
}
// Never null: it starts at StoreRegistry, and FwzSetRegistryReader puts StoreRegistry back when
// given null, so FwzReadRegistry can call it without a check.
std::atomic<FwzRegistryReader> registryReader{&StoreRegistry};

// Both ends are inclusive. The 64-bit type lets callers pass a bandwidth already multiplied by 8
// without wrapping.
bool InRange(uint64_t value, uint64_t low, uint64_t high) {
    return value >= low && value <= high;
}

// Bandwidth plus increment percent, rounded down: 4096 with 25 gives 4096 + 1024 = 5120. The
// product is formed in 64 bits because 134217728 * 100 already exceeds 32 bits, and a sum above
// 0xFFFFFFFF is capped there instead of wrapping to a small peak.
uint32_t PeakOf(uint32_t bandwidth, uint32_t increment) {
    uint64_t peak = bandwidth + static_cast<uint64_t>(bandwidth) * increment / 100;
    return peak > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(peak);
}

// One registry value of a priority subkey: its name, where it goes and the range it must meet.
struct RegistryField {
    const char* name;
    // A pointer to member, so that one loop can fill every listed field of whichever record it is
    // given.
    uint32_t FwzPriorityDefaults::*field;
    uint64_t low;
    uint64_t high;
    bool bitsPerSecond;  // the registry value is in bits/s; stored divided by 8
    uint32_t flagBit;    // nonzero: the value sets or clears this bit of the flags word instead
};

// The ranges apply to the raw registry number, before any division: a bandwidth of 1024 to 2^30
// bits/s is stored as 128 to 134217728 bytes/s. The two last rows share the flags word and differ
// in their bit. A row added here becomes a required value, because ReadPriority fails on the first
// one it cannot read.
const RegistryField kRegistryFields[] = {
    {"HeartBeatInterval", &FwzPriorityDefaults::heartbeatInterval, 1, 65535, false, 0},
    {"HeartBeatCount", &FwzPriorityDefaults::heartbeatCount, 5, 10, false, 0},
    {"SendBandwidth", &FwzPriorityDefaults::sendBandwidth, 1024, 1ull << 30, true, 0},
    {"SendLatency", &FwzPriorityDefaults::sendLatency, 10, 30000, false, 0},
    {"SendDSCP", &FwzPriorityDefaults::sendDscp, 0, 63, false, 0},
    {"Send8021pCoS", &FwzPriorityDefaults::send8021pCos, 0, 5, false, 0},
    {"SendBandwidthExceededThreshold", &FwzPriorityDefaults::sendThreshold, 1, 1000, false, 0},
    {"SendBandwidthExceededTimeThreshold", &FwzPriorityDefaults::sendTimeThreshold, 1, 3600, false, 0},
    {"SendBandwidthIncrement", &FwzPriorityDefaults::sendIncrement, 1, 100, false, 0},
    {"SendMaxBandwidthIncrements", &FwzPriorityDefaults::sendMaxIncrements, 1, 64, false, 0},
    {"RecvBandwidth", &FwzPriorityDefaults::recvBandwidth, 1024, 1ull << 30, true, 0},
    {"RecvLatency", &FwzPriorityDefaults::recvLatency, 10, 30000, false, 0},
    {"RecvDSCP", &FwzPriorityDefaults::recvDscp, 0, 63, false, 0},
    {"Recv8021pCoS", &FwzPriorityDefaults::recv8021pCos, 0, 5, false, 0},
    {"RecvBandwidthExceededThreshold", &FwzPriorityDefaults::recvThreshold, 1, 1000, false, 0},
    {"RecvBandwidthExceededTimeThreshold", &FwzPriorityDefaults::recvTimeThreshold, 1, 3600, false, 0},
    {"RecvBandwidthIncrement", &FwzPriorityDefaults::recvIncrement, 1, 100, false, 0},
    {"RecvMaxBandwidthIncrements", &FwzPriorityDefaults::recvMaxIncrements, 1, 64, false, 0},
    {"ContinueOnQosFailure", &FwzPriorityDefaults::continueOnQosFailure, 0, 1, false, 0},
    {"PingInterval", &FwzPriorityDefaults::pingInterval, 5, 3600, false, 0},
    {"PingHistorySize", &FwzPriorityDefaults::pingHistorySize, 10, 3000, false, 0},
    {"DisableRSVPSignaling", &FwzPriorityDefaults::flags, 0, 1, false, 0x1},
    {"BypassPacketScheduler", &FwzPriorityDefaults::flags, 0, 1, false, 0x2},
};

// Overlays one subkey on a record that must already hold usable values. Fields are written as they
// are read, so an error return leaves the earlier ones changed.
uint32_t ReadPriority(const std::string& base, const char* subkey, FwzPriorityDefaults& record) {
    std::string path = base + "\\" + subkey;
    // Opening the key on its own first lets a missing subkey return the reader's own error code,
    // while a missing value below returns 2.
    uint32_t error = FwzReadRegistry(path, nullptr, nullptr);
    if (error != 0) {
        FWZ_TRACE_D_CODE(error, "FWZ  : Failed to open root key for priority: %s.", subkey);
        return error;
    }
    for (const RegistryField& field : kRegistryFields) {
        uint32_t value = 0;
        // An unreadable value ends the whole load, unlike a readable one out of range, which is
        // only skipped.
        if (FwzReadRegistry(path, field.name, &value) != 0) {
            FWZ_TRACE_D("FWZ  : Failed to read value: %s, for priority: %s.", field.name, subkey);
            return kNotFound;
        }
        FWZ_TRACE_C("FWZ  : Read from registry: %s\\%s = %u", subkey, field.name, value);
        // The record keeps what it had: a PingInterval of 3 for High is below 5, so the built-in
        // 10 stays.
        if (!InRange(value, field.low, field.high)) continue;
        if (field.flagBit != 0) {
            // Changes a single bit and leaves the other alone: flags 1 with BypassPacketScheduler
            // = 1 becomes 3, and DisableRSVPSignaling = 0 would then make it 2.
            record.flags = value ? (record.flags | field.flagBit) : (record.flags & ~field.flagBit);
        } else {
            record.*field.field = field.bitsPerSecond ? value / 8 : value;
        }
    }
    uint32_t serviceType = 0;
    // Optional and without a range check: when it cannot be read, the record keeps its service
    // type and the load still succeeds.
    if (FwzReadRegistry(path, "GQOSAPIServiceType", &serviceType) == 0) {
        FWZ_TRACE_C("FWZ  : Read from registry: %s\\%s = %u", subkey, "GQOSAPIServiceType", serviceType);
        record.serviceType = serviceType;
    }
    return 0;
}

}  // namespace

// Returns a copy, so changing the result does not touch the table. Rows are in priority-number
// order and columns follow the declaration order of FwzPriorityDefaults; reordering that struct's
// fields would silently shift the values. Bandwidths are already bytes/s (4096 is 32768 bits/s). A
// priority out of range gets the Low row.
FwzPriorityDefaults FwzBuiltInDefaults(uint8_t priority) {
    //                           Low      High     Medium
    static const FwzPriorityDefaults table[NUM_PRIORITIES] = {
        {0xFFFF, 5, 4096, 1000, 10, 1, 25, 45, 25, 0, 4096, 1000, 10, 1, 25, 45, 25, 0, 0, 30, 1, 30, 2, 1},
        {1, 5, 4096, 100, 26, 3, 25, 20, 25, 4, 4096, 100, 26, 3, 25, 20, 25, 4, 0, 10, 1, 90, 3, 1},
        {0xFFFF, 5, 32768, 25, 18, 2, 25, 30, 25, 6, 4096, 200, 18, 2, 25, 30, 25, 6, 0, 20, 1, 60, 3, 1},
    };
    return table[priority < NUM_PRIORITIES ? priority : 0];
}

// The out buffer must hold 68 bytes. The order of the words array is the layout: entry i lands at
// offset i * 4, so threshold, entry 9, is at 36. DecodeFlowSpec lists the same order and has to
// change with it.
void EncodeFlowSpec(const FwzFlowSpec& flow, uint8_t* out) {
    // Clears the whole record so that bytes 62 to 67, which nothing below writes, go out as zero.
    std::memset(out, 0, kFwzFlowSpecSize);
    const uint32_t words[] = {flow.flags,         flow.tokenRate,     flow.tokenBucketSize,
                              flow.peakBandwidth, flow.latency,       flow.delayVariation,
                              flow.serviceType,   flow.maxSduSize,    flow.minimumPolicedSize,
                              flow.threshold,     flow.timeThreshold, flow.increment,
                              flow.maxIncrements, flow.dscp,          flow.cos};
    for (size_t i = 0; i < sizeof words / sizeof words[0]; ++i) platform::StoreU32(out + i * 4, words[i]);
    out[60] = flow.priority;
    out[61] = flow.reserved;
}

// Takes no length, so the caller must have the whole record in hand. Bytes 62 to 67 are ignored,
// and the values are copied without range checks.
FwzFlowSpec DecodeFlowSpec(const uint8_t* in) {
    FwzFlowSpec flow;
    uint32_t* fields[] = {&flow.flags,         &flow.tokenRate,     &flow.tokenBucketSize,
                          &flow.peakBandwidth, &flow.latency,       &flow.delayVariation,
                          &flow.serviceType,   &flow.maxSduSize,    &flow.minimumPolicedSize,
                          &flow.threshold,     &flow.timeThreshold, &flow.increment,
                          &flow.maxIncrements, &flow.dscp,          &flow.cos};
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) *fields[i] = platform::LoadU32(in + i * 4);
    flow.priority = in[60];
    flow.reserved = in[61];
    return flow;
}

int FwzValidateQos(const FWZ_QOS* qos) {
    // No record is acceptable because FwzCompleteQos supplies the Low defaults for it.
    if (qos == nullptr) return 1;
    // Has to be rejected here, since FwzDefaults would quietly treat an unknown priority as Low.
    if (qos->ucPriority >= NUM_PRIORITIES) {
        FWZ_TRACE_D("FWZ   : Ivalid priority=%d", qos->ucPriority);
        return 0;
    }
    struct Check {
        const char* name;
        uint64_t value;
        uint64_t low;
        uint64_t high;
    };
    // Bandwidths are in bytes/s and are multiplied by 8 to meet the registry's limits: 128 passes
    // as 1024, 127 fails as 1016. Widening comes before the multiplication, otherwise 536871040 *
    // 8 would wrap to 1024 and pass. dwReserved1 is limited to 255 because FwzBuildFlow stores it
    // in one byte.
    const Check checks[] = {
        {"dwFlags", qos->dwFlags, 0, 15},
        {"dwSendBandwidth", static_cast<uint64_t>(qos->dwSendBandwidth) * 8, 1024, 1ull << 30},
        {"dwSendLatency", qos->dwSendLatency, 10, 30000},
        {"dwSendBWThreashold", qos->dwSendBWThreashold, 1, 1000},
        {"dwSendBWThreasholdExceedTime", qos->dwSendBWThreasholdExceedTime, 1, 3600},
        {"dwSendBWIncrement", qos->dwSendBWIncrement, 1, 100},
        {"dwSendMaxBWIncrement", qos->dwSendMaxBWIncrement, 1, 64},
        {"dwSendDSCP", qos->dwSendDSCP, 0, 63},
        {"dwSend802_1p_CoS", qos->dwSend802_1p_CoS, 0, 5},
        {"dwRecvBandwidth", static_cast<uint64_t>(qos->dwRecvBandwidth) * 8, 1024, 1ull << 30},
        {"dwRecvLatency", qos->dwRecvLatency, 10, 30000},
        {"dwRecvBWThreashold", qos->dwRecvBWThreashold, 1, 1000},
        {"dwRecvBWThreasholdExceedTime", qos->dwRecvBWThreasholdExceedTime, 1, 3600},
        {"dwRecvBWIncrement", qos->dwRecvBWIncrement, 1, 100},
        {"dwRecvMaxBWIncrement", qos->dwRecvMaxBWIncrement, 1, 64},
        {"dwRecvDSCP", qos->dwRecvDSCP, 0, 63},
        {"dwRecv802_1p_CoS", qos->dwRecv802_1p_CoS, 0, 5},
        {"dwPingInterval", qos->dwPingInterval, 5, 3600},
        {"dwPingHistorySize", qos->dwPingHistorySize, 10, 3000},
        {"usHeartbeatInterval", qos->usHeartbeatInterval, 1, 65535},
        {"ucHeartbeatCount", qos->ucHeartbeatCount, 5, 10},
        {"dwReserved1", qos->dwReserved1, 0, 255},
        {"dwReserved2", qos->dwReserved2, 0, 0},
        {"dwReserved3", qos->dwReserved3, 0, 0},
    };
    for (const Check& check : checks) {
        if (!InRange(check.value, check.low, check.high)) {
            FWZ_TRACE_D("FWZ  : Not in valid range %s", check.name);
            return 0;
        }
    }
    return 1;
}

// Does no range checks of its own, so a caller's record should have passed FwzValidateQos before
// this.
FWZ_QOS FwzCompleteQos(const FWZ_QOS* qos) {
    // Zeroing matters when there is no caller record: fields not assigned below, such as the
    // reserved ones, stay 0.
    FWZ_QOS completed{};
    if (qos != nullptr) {
        completed = *qos;
        completed.dwFlags |= FWZ_QOS_NO_SIGNALLING;
        // A connection without QoS must also carry on when QoS fails, so that flag is implied even
        // if the caller left it out.
        if (completed.dwFlags & FWZ_QOS_NO_QOS)
            completed.dwFlags |= FWZ_QOS_CONTINUE_ON_FAILURE | FWZ_QOS_NO_SIGNALLING;
        return completed;
    }
    // Reads the live defaults, not the built-in table, so registry overrides of Low reach
    // connections opened without a record.
    const FwzPriorityDefaults& low = FwzDefaults(FWZ_PRIORITY_LOW);
    completed.dwFlags = FWZ_QOS_CONTINUE_ON_FAILURE | FWZ_QOS_NO_SIGNALLING | FWZ_QOS_NO_QOS;
    completed.dwSendBandwidth = low.sendBandwidth;
    completed.dwSendLatency = low.sendLatency;
    completed.dwSendBWThreashold = low.sendThreshold;
    completed.dwSendBWThreasholdExceedTime = low.sendTimeThreshold;
    completed.dwSendBWIncrement = low.sendIncrement;
    completed.dwSendMaxBWIncrement = low.sendMaxIncrements;
    completed.dwSendDSCP = low.sendDscp;
    completed.dwSend802_1p_CoS = low.send8021pCos;
    completed.dwRecvBandwidth = low.recvBandwidth;
    completed.dwRecvLatency = low.recvLatency;
    completed.dwRecvBWThreashold = low.recvThreshold;
    completed.dwRecvBWThreasholdExceedTime = low.recvTimeThreshold;
    completed.dwRecvBWIncrement = low.recvIncrement;
    completed.dwRecvMaxBWIncrement = low.recvMaxIncrements;
    completed.dwRecvDSCP = low.recvDscp;
    completed.dwRecv802_1p_CoS = low.recv8021pCos;
    completed.dwPingInterval = low.pingInterval;
    completed.dwPingHistorySize = low.pingHistorySize;
    // The narrowing loses nothing for built-in or registry values: the interval is at most 65535
    // and the count on the next line at most 10.
    completed.usHeartbeatInterval = static_cast<uint16_t>(low.heartbeatInterval);
    completed.ucHeartbeatCount = static_cast<uint8_t>(low.heartbeatCount);
    completed.ucPriority = FWZ_PRIORITY_LOW;
    return completed;
}

// Expects a record from FwzCompleteQos. Called once with send true and once with false to get both
// directions; flags, service type, priority and the reserved byte come out the same in each.
FwzFlowSpec FwzBuildFlow(const FWZ_QOS& qos, bool send) {
    const FwzPriorityDefaults& defaults = FwzDefaults(qos.ucPriority);
    FwzFlowSpec flow;
    uint32_t bandwidth = send ? qos.dwSendBandwidth : qos.dwRecvBandwidth;
    uint32_t increment = send ? qos.dwSendBWIncrement : qos.dwRecvBWIncrement;
    flow.flags = qos.dwFlags;
    flow.tokenRate = bandwidth;
    // The same value an untouched FwzFlowSpec field has; the bucket size, delay variation and
    // maximum SDU take nothing from the record.
    flow.tokenBucketSize = 0xFFFFFFFF;
    flow.peakBandwidth = PeakOf(bandwidth, increment);
    flow.latency = send ? qos.dwSendLatency : qos.dwRecvLatency;
    flow.delayVariation = 0xFFFFFFFF;
    // Tested first, so it wins over FWZ_QOS_NO_QOS. FwzCompleteQos sets this bit in every record
    // it returns, and those therefore take this branch: a service type of 2 becomes 0x40000002.
    if (qos.dwFlags & FWZ_QOS_NO_SIGNALLING)
        flow.serviceType = defaults.serviceType | FWZ_SERVICE_NO_SIGNALLING;
    else if (qos.dwFlags & FWZ_QOS_NO_QOS)
        flow.serviceType = FWZ_SERVICE_BEST_EFFORT;
    else
        flow.serviceType = defaults.serviceType;
    flow.maxSduSize = 0xFFFFFFFF;
    flow.minimumPolicedSize = 10;
    flow.threshold = send ? qos.dwSendBWThreashold : qos.dwRecvBWThreashold;
    flow.timeThreshold = send ? qos.dwSendBWThreasholdExceedTime : qos.dwRecvBWThreasholdExceedTime;
    flow.increment = increment;
    flow.maxIncrements = send ? qos.dwSendMaxBWIncrement : qos.dwRecvMaxBWIncrement;
    flow.dscp = send ? qos.dwSendDSCP : qos.dwRecvDSCP;
    flow.cos = send ? qos.dwSend802_1p_CoS : qos.dwRecv802_1p_CoS;
    flow.priority = qos.ucPriority;
    flow.reserved = static_cast<uint8_t>(qos.dwReserved1);
    return flow;
}

// The reference is to the shared record, so a write through it changes the defaults for the whole
// process. A priority out of range yields the Low record itself, not a copy.
FwzPriorityDefaults& FwzDefaults(uint8_t priority) {
    return priorityDefaults[priority < NUM_PRIORITIES ? priority : FWZ_PRIORITY_LOW];
}

// Drops earlier registry overrides. It belongs before FwzReadRegistryDefaults, which keeps the
// present value wherever the registry's is out of range; called afterwards, it would undo that
// load.
void FwzLoadBuiltInDefaults() {
    for (uint8_t p = 0; p < NUM_PRIORITIES; ++p) priorityDefaults[p] = FwzBuiltInDefaults(p);
}

// Stops at the first failing subkey. Priorities handled before it keep their new values, so an
// error does not mean that the defaults are unchanged.
uint32_t FwzReadRegistryDefaults(const std::string& root) {
    std::string base = root + "\\FWZ\\CurrentVersion";
    struct Subkey {
        const char* name;
        uint8_t priority;
    };
    // Each name is paired with its number explicitly because the numbers do not follow rank: High
    // is 1 and Medium is 2.
    const Subkey subkeys[] = {{"HighPriority", FWZ_PRIORITY_HIGH},
                              {"MediumPriority", FWZ_PRIORITY_MEDIUM},
                              {"LowPriority", FWZ_PRIORITY_LOW}};
    for (const Subkey& subkey : subkeys) {
        uint32_t error = ReadPriority(base, subkey.name, FwzDefaults(subkey.priority));
        if (error != 0) return error;
    }
    return 0;
}

void FwzSetRegistryReader(FwzRegistryReader reader) {
    registryReader.store(reader ? reader : &StoreRegistry);
}

// Fetches the reader anew on each call, so a replacement takes effect from the next read, even in
// the middle of loading a subkey. The value pointer may be null only if the reader in use allows
// it, as StoreRegistry does when valueName is null.
uint32_t FwzReadRegistry(const std::string& keyPath, const char* valueName, uint32_t* value) {
    return registryReader.load()(keyPath, valueName, value);
}
