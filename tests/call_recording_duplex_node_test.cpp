// A call's recording end to end on a duplex pair: xrb-sim orders the input of qvo-tvl sides A and B, qtf-sim
// is the QTF of peripheral 5000 (client type 30) and sends a call's recording events, cti-sim is the CTI
// server. The started, ended and failed events and a target information with a recorder's details reach the
// CTI server once from the pair with their private data; a target information that only names the recorded
// party (cause 61) is kept by the call and not passed on; both sides end with the same model.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "messages/peripheral/csta/csta_private_data.h"
#include "messages/peripheral/csta/private_data.h"
#include "platform/byte_order.h"
#include "platform/hex_text.h"
#include "qtf_duplex_node_fixture.h"

namespace call_recording_duplex_node_test_local {

using namespace qtf_duplex_test;

std::string Hex(const std::vector<uint8_t>& bytes) {
    return platform::HexText(bytes.data(), bytes.size());
}

// A recording event's body after the two leading words: the recorded connection {call id, device, type},
// the recording device {id, type 0, provided} and the cause.
std::string RecordingBody(int32_t callID, const char* device, int32_t deviceType, int32_t cause) {
    std::vector<uint8_t> body(148, 0);
    platform::StoreU32(body.data(), static_cast<uint32_t>(callID));
    std::memcpy(body.data() + 4, device, std::strlen(device));
    platform::StoreU32(body.data() + 68, static_cast<uint32_t>(deviceType));
    std::memcpy(body.data() + 72, "recorder-1", 10);
    platform::StoreU32(body.data() + 144, static_cast<uint32_t>(cause));
    return Hex(body);
}

// The data of a private-data record as the QTF sends it in area 2.
std::string PrivateDataHex(CSTABase_PD& data) {
    const uint8_t* area = data.Build();
    const uint8_t* at = PrivateDataAt(area, 0);
    return Hex(std::vector<uint8_t>(at, at + PrivateDataLength(area)));
}

class CallRecordingDuplexNodeTest : public QtfDuplexPairFixture {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartPeersWithCti(30)); }
    // The CTI_CSTA_MESSAGEs cti-sim received of the CSTA event type (record 2: {5000, class 4, type}).
    int Relayed(uint16_t type) const {
        uint8_t record2[6];
        platform::StoreU16(record2, 5000);
        platform::StoreU16(record2 + 2, 4);
        platform::StoreU16(record2 + 4, type);
        const std::string key = platform::HexText(record2, 6);
        int n = 0;
        for (const std::string& line : cti_->Lines())
            n += line.rfind("@ recv 17 28 ", 0) == 0 && line.find(key) != std::string::npos;
        return n;
    }
    // Waits (wall time, bounded) until cti-sim received `times` relays of the type.
    bool RelayedWithin(uint16_t type, int times) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (Relayed(type) < times) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
};

TEST_F(CallRecordingDuplexNodeTest, RecordingEventsReachTheCTIServerOnceAndBothSidesAgree) {
    ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
    ASSERT_NO_FATAL_FAILURE(KeepQtfAndCtiAlive());
    CSTARecordingEvent_PD started;
    started.SetText(CSTARecordingEvent_PD::kCorrData, "corr-701");
    CSTARecordingTargetInfoEvent_PD target;
    target.SetInt(CSTARecordingTargetInfoEvent_PD::kRecordingType, 2);
    target.SetInt(CSTARecordingTargetInfoEvent_PD::kRecorderType, 4);
    target.SetText(CSTARecordingTargetInfoEvent_PD::kRecorderAddress, "10.0.0.5");
    const std::string script =
        Script("recording.csta", {"5000 delivered call=701 dev=4001 devtype=1 state=3 cause=22",
                                  "5000 established call=701 dev=4001 devtype=1 state=3 d1=8000",
                                  "5000 raw class=4 type=205 hex=" + RecordingBody(701, "4001", 1, -1) +
                                      " pd=" + PrivateDataHex(started),
                                  // The recorded party only: kept, not passed on.
                                  "5000 raw class=4 type=208 hex=" + RecordingBody(701, "4001", 1, 61) +
                                      " pd=" + PrivateDataHex(target),
                                  "5000 raw class=4 type=208 hex=" + RecordingBody(701, "4001", 1, 0) +
                                      " pd=" + PrivateDataHex(target),
                                  // An unknown call's recording is dropped.
                                  "5000 raw class=4 type=206 hex=" + RecordingBody(799, "4009", 1, -1),
                                  "5000 raw class=4 type=206 hex=" + RecordingBody(701, "4001", 1, -1),
                                  "5000 raw class=4 type=207 hex=" + RecordingBody(701, "4001", 1, 5)});
    ASSERT_NE(qtf_->Ask("csta-script " + script, "@ csta-script 8"), "") << qtf_->Output();
    const std::string unknown =
        "CSTARecordingEvent - Unable to find Call (CallID=799 DeviceID=4009 DevType=Dynamic) for "
        "peripheralID 5000";
    ASSERT_TRUE(Shown(*a_, unknown, 1, kWaitMs)) << a_->Output();
    ASSERT_TRUE(Shown(*b_, unknown, 1, kWaitMs)) << b_->Output();
    ASSERT_TRUE(RelayedWithin(207, 1)) << cti_->Output() << a_->Output();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Tick());
    EXPECT_EQ(Relayed(205), 1) << cti_->Output();
    EXPECT_EQ(Relayed(208), 1) << cti_->Output();
    EXPECT_EQ(Relayed(206), 1) << cti_->Output();
    EXPECT_EQ(Relayed(207), 1) << cti_->Output();
    // The started event carries its private data (the correlation text) to the CTI server.
    bool corr = false;
    for (const std::string& line : cti_->Lines())
        corr = corr || (line.rfind("@ recv 17 28 ", 0) == 0 &&
                        line.find(platform::HexText(reinterpret_cast<const uint8_t*>("corr-701"), 8)) !=
                            std::string::npos);
    EXPECT_TRUE(corr) << cti_->Output();

    const auto checksums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(checksums.first, "") << a_->Output();
    EXPECT_EQ(checksums.first, checksums.second);
    StopPair();
}

}  // namespace call_recording_duplex_node_test_local
