/*
 * Checks how QoS records are validated, completed, turned into flows and encoded, and how priority
 * defaults are overridden from the registry. The defaults, the trace sink and the registry reader
 * are process-wide, so the fixture sets up a known state before a test and puts it back
 * afterwards. Most registry tests install a reader backed by a map; the last one leaves the reader
 * unset and goes through real registry keys in a temporary directory.
 */
#include "transport/fwz/fwz_qos.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/registry/registry_key.h"
#include "platform/machine/temp_dir.h"
#include "transport/common/fwz_trace.h"

namespace fwz_qos_test_local {

// Global because the sink is a plain function pointer and cannot carry a reference to the fixture.
std::vector<std::string> qosTraces;
void CaptureQosTrace(const char* text) {
    qosTraces.push_back(text);
}

class FwzQosTest : public testing::Test {
  protected:
    // Traces are part of the checked behaviour, so the mask is forced to the detail level whatever
    // the surrounding configuration says. Loading the built-in defaults drops overrides that an
    // earlier registry test may have left.
    void SetUp() override {
        qosTraces.clear();
        FwzSetTraceSink(&CaptureQosTrace);
        FwzSetTraceMaskOverride(true, FWZ_TRACE_DETAIL);
        FwzLoadBuiltInDefaults();
    }
    // A null reader restores the real registry store, which the last test depends on. The defaults
    // are reloaded because a registry read changes them for the whole process.
    void TearDown() override {
        FwzSetTraceSink(nullptr);
        FwzSetTraceMaskOverride(false, 0);
        FwzSetRegistryReader(nullptr);
        FwzLoadBuiltInDefaults();
    }
    // Each field lies within its range and the reserved ones stay zero, so a test that alters one
    // field knows that this field causes a rejection.
    static FWZ_QOS ValidQos() {
        FWZ_QOS qos{};
        qos.dwFlags = 0;
        qos.dwSendBandwidth = qos.dwRecvBandwidth = 4096;
        qos.dwSendLatency = qos.dwRecvLatency = 100;
        qos.dwSendBWThreashold = qos.dwRecvBWThreashold = 25;
        qos.dwSendBWThreasholdExceedTime = qos.dwRecvBWThreasholdExceedTime = 20;
        qos.dwSendBWIncrement = qos.dwRecvBWIncrement = 25;
        qos.dwSendMaxBWIncrement = qos.dwRecvMaxBWIncrement = 4;
        qos.dwSendDSCP = qos.dwRecvDSCP = 26;
        qos.dwSend802_1p_CoS = qos.dwRecv802_1p_CoS = 3;
        qos.dwPingInterval = 10;
        qos.dwPingHistorySize = 90;
        qos.usHeartbeatInterval = 1000;
        qos.ucHeartbeatCount = 5;
        qos.ucPriority = FWZ_PRIORITY_HIGH;
        return qos;
    }
};

// No record at all counts as valid. The table then changes one field at a time, often just past a
// limit: a send bandwidth of 127 is refused and 128 accepted, flags of 15 pass and 16 do not. The
// all-ones value that stands for an unset rate in a flow is refused as a bandwidth here.
TEST_F(FwzQosTest, ValidationChecksEveryRange) {
    EXPECT_EQ(FwzValidateQos(nullptr), 1);
    FWZ_QOS valid = ValidQos();
    EXPECT_EQ(FwzValidateQos(&valid), 1);
    struct Case {
        // Doubles as the end of the expected trace, so it must match the field name that the
        // validation prints.
        const char* name;
        void (*change)(FWZ_QOS&);
        int expect;
    } cases[] = {
        {"dwFlags", [](FWZ_QOS& q) { q.dwFlags = 16; }, 0},
        {"dwFlags", [](FWZ_QOS& q) { q.dwFlags = 15; }, 1},
        {"dwSendBandwidth", [](FWZ_QOS& q) { q.dwSendBandwidth = 127; }, 0},
        {"dwSendBandwidth", [](FWZ_QOS& q) { q.dwSendBandwidth = 128; }, 1},
        {"dwSendBandwidth", [](FWZ_QOS& q) { q.dwSendBandwidth = (1u << 27) + 1; }, 0},
        {"dwRecvBandwidth", [](FWZ_QOS& q) { q.dwRecvBandwidth = 0xFFFFFFFF; }, 0},
        {"dwSendDSCP", [](FWZ_QOS& q) { q.dwSendDSCP = 64; }, 0},
        {"dwRecv802_1p_CoS", [](FWZ_QOS& q) { q.dwRecv802_1p_CoS = 6; }, 0},
        {"dwPingInterval", [](FWZ_QOS& q) { q.dwPingInterval = 4; }, 0},
        {"dwPingHistorySize", [](FWZ_QOS& q) { q.dwPingHistorySize = 3001; }, 0},
        {"usHeartbeatInterval", [](FWZ_QOS& q) { q.usHeartbeatInterval = 0; }, 0},
        {"ucHeartbeatCount", [](FWZ_QOS& q) { q.ucHeartbeatCount = 11; }, 0},
        {"dwReserved1", [](FWZ_QOS& q) { q.dwReserved1 = 256; }, 0},
        {"dwReserved2", [](FWZ_QOS& q) { q.dwReserved2 = 1; }, 0},
        {"dwReserved3", [](FWZ_QOS& q) { q.dwReserved3 = 1; }, 0},
    };
    for (const Case& c : cases) {
        qosTraces.clear();
        FWZ_QOS qos = ValidQos();
        c.change(qos);
        EXPECT_EQ(FwzValidateQos(&qos), c.expect) << c.name;
        if (c.expect == 0) {
            // Exactly one trace is expected per refused record. The assertion also ends the test
            // before an empty list would be indexed.
            ASSERT_EQ(qosTraces.size(), 1u) << c.name;
            EXPECT_EQ(qosTraces[0], std::string("FWZ  : Not in valid range ") + c.name);
        }
    }
}

// Both the priority and the DSCP are bad here. A single trace about the priority shows that
// validation stops there and does not go on to the ranges.
TEST_F(FwzQosTest, PriorityIsCheckedBeforeAnyRange) {
    FWZ_QOS qos = ValidQos();
    qos.ucPriority = 3;
    qos.dwSendDSCP = 64;
    EXPECT_EQ(FwzValidateQos(&qos), 0);
    ASSERT_EQ(qosTraces.size(), 1u);
    EXPECT_EQ(qosTraces[0], "FWZ   : Ivalid priority=3");
}

// A missing record and a given record with the no-QoS bit end with the same flags, 7. Manual
// marking alone does not pull in the no-QoS bit; it adds only the no-signalling bit.
TEST_F(FwzQosTest, NoRecordCompletesToLowWithoutQos) {
    FWZ_QOS qos = FwzCompleteQos(nullptr);
    EXPECT_EQ(qos.dwFlags, 7u);
    EXPECT_EQ(qos.ucPriority, FWZ_PRIORITY_LOW);
    EXPECT_EQ(qos.usHeartbeatInterval, 0xFFFF);
    EXPECT_EQ(qos.ucHeartbeatCount, 5);
    EXPECT_EQ(qos.dwPingInterval, 30u);
    EXPECT_EQ(qos.dwPingHistorySize, 30u);
    EXPECT_EQ(qos.dwSendMaxBWIncrement, 0u);

    FWZ_QOS given = ValidQos();
    given.dwFlags = FWZ_QOS_NO_QOS;
    EXPECT_EQ(FwzCompleteQos(&given).dwFlags, 7u);
    given.dwFlags = FWZ_QOS_MANUAL_MARKING;
    EXPECT_EQ(FwzCompleteQos(&given).dwFlags, FWZ_QOS_MANUAL_MARKING | FWZ_QOS_NO_SIGNALLING);
}

// Pins the encoded form byte for byte, so a moved field or a changed default fails the test.
// Decoding the same bytes then checks the opposite direction for a few fields.
TEST_F(FwzQosTest, FlowOfTheLowDefaultsHasItsGoldenBytes) {
    FwzFlowSpec flow = FwzBuildFlow(FwzCompleteQos(nullptr), true);
    uint8_t bytes[kFwzFlowSpecSize];
    EncodeFlowSpec(flow, bytes);
    const uint8_t expected[kFwzFlowSpecSize] = {
        0x07, 0,    0,    0,    0x00, 0x10, 0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x14, 0,    0,    0xE8,
        0x03, 0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0,    0,    0x40, 0xFF, 0xFF, 0xFF, 0xFF, 0x0A, 0,
        0,    0,    0x19, 0,    0,    0,    0x2D, 0,    0,    0,    0x19, 0,    0,    0,    0,    0,    0,
        0,    0x0A, 0,    0,    0,    0x01, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0};
    EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof expected));
    FwzFlowSpec back = DecodeFlowSpec(bytes);
    EXPECT_EQ(back.peakBandwidth, 5120u);  // 4096 plus 25 %
    EXPECT_EQ(back.serviceType, 0x40000002u);
    EXPECT_EQ(back.minimumPolicedSize, 10u);
}

// A default-constructed flow encodes as unset, not as zero. Offsets 0 to 3 and 57 to 59 are left
// unchecked.
TEST_F(FwzQosTest, AnEmptyFlowHasAllOnesInItsFlowWords) {
    uint8_t bytes[kFwzFlowSpecSize];
    EncodeFlowSpec(FwzFlowSpec{}, bytes);
    for (size_t offset = 4; offset <= 56; ++offset) EXPECT_EQ(bytes[offset], 0xFF) << offset;
    for (size_t offset = 60; offset < kFwzFlowSpecSize; ++offset) EXPECT_EQ(bytes[offset], 0) << offset;
}

// The no-signalling bit wins over the no-QoS bit: with both set the type is 3 plus the
// no-signalling flag, and best effort appears for the no-QoS bit alone. Of dwReserved1 only the
// low byte reaches the flow, so 0x1AB becomes 0xAB.
TEST_F(FwzQosTest, ServiceTypeFollowsTheFlags) {
    FWZ_QOS qos = ValidQos();
    qos.dwFlags = 0;  // as a peer may send it: no completion
    EXPECT_EQ(FwzBuildFlow(qos, true).serviceType, 3u);
    qos.dwFlags = FWZ_QOS_NO_QOS;
    EXPECT_EQ(FwzBuildFlow(qos, true).serviceType, FWZ_SERVICE_BEST_EFFORT);
    qos.dwFlags = FWZ_QOS_NO_SIGNALLING | FWZ_QOS_NO_QOS;
    EXPECT_EQ(FwzBuildFlow(qos, false).serviceType, 3u | FWZ_SERVICE_NO_SIGNALLING);
    qos.dwReserved1 = 0x1AB;
    EXPECT_EQ(FwzBuildFlow(qos, false).reserved, 0xAB);
}

// Keyed by the full path, with the value name as its last part. It outlives a single test, so
// tests that use it clear it first.
std::map<std::string, uint32_t> registryValues;
// Stands in for the registry. A null value name asks whether the key exists, and a key exists here
// when some value is stored below it. The result 2 means not found, and the output is written only
// on success.
uint32_t MapReader(const std::string& keyPath, const char* valueName, uint32_t* value) {
    if (valueName == nullptr) {
        // The added separator keeps a key from matching another one whose name merely begins the
        // same way.
        for (auto& [name, v] : registryValues)
            if (name.rfind(keyPath + "\\", 0) == 0) return 0;
        return 2;
    }
    auto it = registryValues.find(keyPath + "\\" + valueName);
    if (it == registryValues.end()) return 2;
    *value = it->second;
    return 0;
}

// Gives one priority key the full set of values, all with the same number. GQOSAPIServiceType is
// left out because a read succeeds without it.
void FillPriority(const std::string& subkey, uint32_t base) {
    const char* names[] = {"HeartBeatInterval",
                           "HeartBeatCount",
                           "SendBandwidth",
                           "SendLatency",
                           "SendDSCP",
                           "Send8021pCoS",
                           "SendBandwidthExceededThreshold",
                           "SendBandwidthExceededTimeThreshold",
                           "SendBandwidthIncrement",
                           "SendMaxBandwidthIncrements",
                           "RecvBandwidth",
                           "RecvLatency",
                           "RecvDSCP",
                           "Recv8021pCoS",
                           "RecvBandwidthExceededThreshold",
                           "RecvBandwidthExceededTimeThreshold",
                           "RecvBandwidthIncrement",
                           "RecvMaxBandwidthIncrements",
                           "ContinueOnQosFailure",
                           "PingInterval",
                           "PingHistorySize",
                           "DisableRSVPSignaling",
                           "BypassPacketScheduler"};
    for (const char* name : names)
        registryValues["Root\\FWZ\\CurrentVersion\\" + subkey + "\\" + name] = base;
}

// The base value 1 is in range for some values and not for others, so both outcomes appear in one
// read: the heartbeat interval becomes 1 while the heartbeat count keeps 5. Bandwidths are stored
// in bits per second and divided by 8, so 80000 becomes 10000. An out-of-range value leaves its
// default in place and does not fail the read.
TEST_F(FwzQosTest, RegistryOverridesTakeValuesInRange) {
    registryValues.clear();
    FillPriority("HighPriority", 1);
    FillPriority("MediumPriority", 1);
    FillPriority("LowPriority", 1);
    const std::string high = "Root\\FWZ\\CurrentVersion\\HighPriority\\";
    registryValues[high + "SendBandwidth"] = 80000;  // bits/s: 10000 bytes/s
    registryValues[high + "SendDSCP"] = 46;
    registryValues[high + "RecvDSCP"] = 64;  // out of range: the default stays
    registryValues[high + "PingInterval"] = 15;
    registryValues[high + "BypassPacketScheduler"] = 1;
    registryValues[high + "GQOSAPIServiceType"] = 9;
    FwzSetRegistryReader(&MapReader);
    ASSERT_EQ(FwzReadRegistryDefaults("Root"), 0u);
    const FwzPriorityDefaults& d = FwzDefaults(FWZ_PRIORITY_HIGH);
    EXPECT_EQ(d.sendBandwidth, 10000u);
    EXPECT_EQ(d.sendDscp, 46u);
    EXPECT_EQ(d.recvDscp, 26u);
    EXPECT_EQ(d.pingInterval, 15u);
    EXPECT_EQ(d.heartbeatInterval, 1u);
    EXPECT_EQ(d.heartbeatCount, 5u);  // 1 is below the range 5 to 10
    EXPECT_EQ(d.serviceType, 9u);
    EXPECT_EQ(d.flags, 3u);
    EXPECT_EQ(d.ackInterval, 1u);
    EXPECT_EQ(FwzDefaults(FWZ_PRIORITY_LOW).serviceType, 2u);  // absent optional value: default kept
}

// A required value that is absent fails the whole read, unlike one that is out of range. The trace
// names both the value and its priority.
TEST_F(FwzQosTest, AMissingValueEndsTheReadWithFileNotFound) {
    registryValues.clear();
    FillPriority("HighPriority", 1);
    registryValues.erase("Root\\FWZ\\CurrentVersion\\HighPriority\\PingInterval");
    FillPriority("MediumPriority", 1);
    FwzSetRegistryReader(&MapReader);
    EXPECT_EQ(FwzReadRegistryDefaults("Root"), 2u);
    // The read may trace other lines as well, so the list is searched for the expected one.
    bool traced = false;
    for (auto& t : qosTraces)
        traced |= t == "FWZ  : Failed to read value: PingInterval, for priority: HighPriority.";
    EXPECT_TRUE(traced);
}

// The machine registry is opened once per process: one runtime directory for this program, removed at exit.
struct ProcessRuntimeDir {
    // Members are initialized before the constructor body runs, so the directory exists here
    // although it is declared below.
    ProcessRuntimeDir() { setenv("QVO_RUNTIME_DIR", dir.Path().c_str(), 1); }
    platform::TempDir dir{"fwz_qos"};
};

// No reader is installed, so the reads go to the registry store. The static object must be built
// before the first key is used, because it sets the variable naming the directory, and it stays
// until the process ends.
TEST_F(FwzQosTest, RegistryStoreIsReadByDefault) {
    static ProcessRuntimeDir runtime;
    ASSERT_FALSE(runtime.dir.Path().empty());
    RegistryKey key;
    ASSERT_EQ(key.Create("SOFTWARE\\Test\\FWZ\\CurrentVersion\\HighPriority", platform::kKeyAllAccess), 1);
    ASSERT_EQ(key.SetDWORD("SendDSCP", 40), 1);
    // Without a value name or an output the call only asks whether the key exists.
    EXPECT_EQ(FwzReadRegistry("SOFTWARE\\Test\\FWZ\\CurrentVersion\\HighPriority", nullptr, nullptr), 0u);
    uint32_t value = 0;
    EXPECT_EQ(FwzReadRegistry("SOFTWARE\\Test\\FWZ\\CurrentVersion\\HighPriority", "SendDSCP", &value), 0u);
    EXPECT_EQ(value, 40u);
    EXPECT_NE(FwzReadRegistry("SOFTWARE\\Test\\FWZ\\CurrentVersion\\HighPriority", "SendLatency", &value),
              0u);
    EXPECT_NE(FwzReadRegistryDefaults("SOFTWARE\\Test"), 0u);  // HighPriority lacks most values
    key.Close();
}

}  // namespace fwz_qos_test_local
