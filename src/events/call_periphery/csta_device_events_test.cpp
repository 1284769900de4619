// The recording events keep the call's recording connection and recorder details and reach the CTI clients
// with their private data (a target information that only names the recorded connection does not); the
// all-calls-cleared event clears every call of its peripheral; the agent greeting is relayed as it stands.
#include "events/call_periphery/csta_device_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "events/call_road/csta_test_support.h"
#include "events/dispatch/csta_event_body.h"
#include "messages/peripheral/csta/csta_private_data.h"
#include "messages/peripheral/csta/private_data.h"
#include "model/call/call.h"
#include "model/call/call_test_support.h"
#include "model/call/seams/call_services.h"
#include "platform/byte_order.h"

namespace csta_device_events_test_local {

using call_test::CallModelTest;

// The call ends nowhere: each step is only logged, so the test sees what happened to the call itself.
struct LoggingEnding : CallEnding {
    std::vector<std::string> log;
    void EndCall(Call& call, int32_t, int32_t) override { log.push_back("end " + Id(call)); }
    void Cleared(Call& call, int32_t) override {
        log.push_back("cleared " + Id(call) + " cause=" + std::to_string(call.GetEventCause()));
    }
    static std::string Id(const Call& call) { return std::to_string(call.GetCallID()); }
};

class CallDeviceEventsTest : public csta_test::TwoAgentCallHandlersTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        SetUpHandlers(targets);
        SetCallEnding(&ending);
    }
    void TearDown() override {
        SetCallEnding(nullptr);
        TwoAgentCallHandlersTest::TearDown();
    }
    Call* RecordedCall(int32_t callID, const char* device) {
        Call* call = NewActiveCall(callID);
        const CSTAConnectionRecord source = Connection(callID, device);
        call->SetSourceConnection(&source, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
        call->SetFlag(CallFlag::CTICall);
        return call;
    }
    // A recording event of the connection (call id, device) with its cause and private data (none: empty).
    CstaEventContext Recording(uint16_t type, int32_t callID, const char* device, int32_t cause,
                               CSTABase_PD* data = nullptr) {
        std::memset(image.bytes, 0, sizeof image.bytes);
        image.SetHeader(5, 4, type);
        InitPrivateData(image.Area1());
        InitPrivateData(image.Area2());
        WriteBodyConnection(image, kRecordingConnection, Connection(callID, device));
        WriteBodyDevice(image, kRecordingDevice, csta_test::Device("recorder-1"));
        WriteBodyInt32(image, kRecordingCause, cause);
        if (data != nullptr) std::memcpy(image.Area2(), data->Build(), kPrivateArea2Size);
        CstaEventContext event;
        event.image = &image;
        event.area2 = image.Area2();
        event.row = FindCstaHandlerRow(4, type);
        event.handler = event.row->handler;
        event.peripheral = peripheral;
        return event;
    }
    // The second private-data length of the last relay (record 1 offset 216).
    int32_t LastSecondAreaLength() const {
        return static_cast<int32_t>(platform::LoadU32(output.messages.back().data() + 216));
    }
    TerminationTargets targets;
    LoggingEnding ending;
    CSTAImage image{};
};

TEST_F(CallDeviceEventsTest, RecordingEventsKeepTheRecordingOfTheCallAndReachTheCTIClients) {
    Call* call = RecordedCall(301, "4001");
    CSTAConnectionRecord recorded;

    // Started: the event's connection is the recording connection; the CTI clients get the event with its
    // private data.
    CSTARecordingEvent_PD started;
    started.SetInt(CSTARecordingEvent_PD::kLine, 2);
    started.SetText(CSTARecordingEvent_PD::kCorrData, "corr-1");
    CstaEventContext event = Recording(kCSTARecordingStarted, 301, "4001", -1, &started);
    CSTARecordingEvent(event);
    call->GetCallRecorderInfo().GetRecordingConnection(&recorded);
    EXPECT_EQ(recorded.callID, 301);
    EXPECT_STREQ(recorded.deviceID, "4001");
    ASSERT_EQ(output.messages.size(), 1u);
    EXPECT_EQ(LastSecondAreaLength(), static_cast<int32_t>(PrivateDataLength(image.Area2())));
    EXPECT_GT(LastSecondAreaLength(), 0);

    // Target information with cause 61: the recorder details and the recording connection, not relayed.
    call->GetCallRecorderInfo().Clear();
    CSTARecordingTargetInfoEvent_PD target;
    target.SetInt(CSTARecordingTargetInfoEvent_PD::kRecordingType, 2);
    target.SetInt(CSTARecordingTargetInfoEvent_PD::kRecorderType, 4);
    target.SetInt(CSTARecordingTargetInfoEvent_PD::kRecorderStatus, 1);
    target.SetText(CSTARecordingTargetInfoEvent_PD::kRecorderAddress, "10.0.0.5");
    target.SetText(CSTARecordingTargetInfoEvent_PD::kRecorderURI, "sip:rec@10.0.0.5");
    event = Recording(kCSTARecordingTargetInfo, 301, "4001", kRecordingTargetConnectionCause, &target);
    CSTARecordingEvent(event);
    const CallRecorderInfo& info = call->GetCallRecorderInfo();
    EXPECT_EQ(info.GetRecordingCallID(), 301);
    EXPECT_EQ(info.GetRecordingType(), 2);
    EXPECT_EQ(info.GetRecorderType(), 4);
    EXPECT_EQ(info.GetRecorderStatus(), 1);
    EXPECT_STREQ(info.GetText(0), "10.0.0.5");
    EXPECT_STREQ(info.GetText(5), "sip:rec@10.0.0.5");
    EXPECT_EQ(output.messages.size(), 1u);

    // Target information with another cause: new details, the recording connection as it was, relayed.
    call->GetCallRecorderInfo().SetRecordingConnection(nullptr);
    CSTAConnectionRecord other = Connection(301, "4002");
    call->GetCallRecorderInfo().SetRecordingConnection(&other);
    target.SetInt(CSTARecordingTargetInfoEvent_PD::kRecorderStatus, 7);
    event = Recording(kCSTARecordingTargetInfo, 301, "4001", 0, &target);
    CSTARecordingEvent(event);
    call->GetCallRecorderInfo().GetRecordingConnection(&recorded);
    EXPECT_STREQ(recorded.deviceID, "4002");
    EXPECT_EQ(info.GetRecorderStatus(), 7);
    EXPECT_EQ(output.messages.size(), 2u);

    // Ended, for a party the call no longer shows: found by its call id; recording and details cleared.
    event = Recording(kCSTARecordingEnded, 301, "9999", -1);
    CSTARecordingEvent(event);
    EXPECT_FALSE(call->IsRecorded());
    EXPECT_EQ(info.GetRecorderStatus(), kRecorderValueNotSet);
    EXPECT_EQ(info.GetText(0), nullptr);
    EXPECT_EQ(output.messages.size(), 3u);
}

// Only a recording of a known call with a valid call id changes anything; a call that is no CTI call is
// kept up to date but not relayed; a started recording names its call by its connection only.
TEST_F(CallDeviceEventsTest, RecordingEventsOfUnknownOrNonCTICallsRelayNothing) {
    Call* plain = RecordedCall(302, "4002");
    plain->ClearFlag(CallFlag::CTICall);
    const struct {
        uint16_t type;
        int32_t callID;
        const char* device;
        bool recorded;  // the plain call is recorded afterwards
    } cases[] = {
        {kCSTARecordingStarted, -1, "4002", false},   // invalid call id
        {kCSTARecordingStarted, 302, "7777", false},  // no call of that connection
        {kCSTARecordingStarted, 999, "4002", false},  // unknown call
        {kCSTARecordingStarted, 302, "4002", true},   // the call, not relayed (no CTI call)
        {kCSTARecordingFailed, 302, "7777", false},   // failed: by its call id, cleared
    };
    for (const auto& c : cases) {
        CstaEventContext event = Recording(c.type, c.callID, c.device, -1);
        CSTARecordingEvent(event);
        EXPECT_EQ(plain->IsRecorded(), c.recorded) << c.type << " " << c.callID << " " << c.device;
    }
    EXPECT_TRUE(output.messages.empty());
}

TEST_F(CallDeviceEventsTest, AllCallsClearedClearsEveryCallOfThePeripheralWithTheCause) {
    RecordedCall(311, "4001");
    RecordedCall(312, "4002");
    RecordedCall(313, "4003");
    std::memset(image.bytes, 0, sizeof image.bytes);
    image.SetHeader(5, 4, kCSTAAllCallsCleared);
    WriteBodyInt32(image, kAllCallsClearedCause, 26);
    CstaEventContext event;
    event.image = &image;
    event.row = FindCstaHandlerRow(4, kCSTAAllCallsCleared);
    event.peripheral = peripheral;
    CSTAAllCallsClearedEvent(event);
    std::vector<std::string> log = ending.log;
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (std::vector<std::string>{"cleared 311 cause=26", "cleared 312 cause=26",
                                             "cleared 313 cause=26"}));
}

TEST_F(CallDeviceEventsTest, AgentGreetingIsRelayedWithItsPrivateData) {
    std::memset(image.bytes, 0, sizeof image.bytes);
    image.SetHeader(5, 4, kCSTACallAgentGreeting);
    InitPrivateData(image.Area1());
    InitPrivateData(image.Area2());
    const uint8_t greeting[] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_GE(AppendPrivateData(image.Area2(), greeting, sizeof greeting, kPrivateArea2Size), 0);
    WriteBodyConnection(image, 0, Connection(320, "4001"));
    CstaEventContext event;
    event.image = &image;
    event.area2 = image.Area2();
    event.row = FindCstaHandlerRow(4, kCSTACallAgentGreeting);
    CSTACallAgentGreetingEvent(event);
    ASSERT_EQ(output.messages.size(), 1u);
    const std::vector<uint8_t>& message = output.messages.back();
    EXPECT_EQ(LastSecondAreaLength(), 8);
    // No connection of its own: call id -1; the private data close the message.
    EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(message.data() + 8)), -1);
    EXPECT_EQ(std::vector<uint8_t>(message.end() - 8, message.end()),
              std::vector<uint8_t>(greeting, greeting + 8));
}

}  // namespace csta_device_events_test_local
