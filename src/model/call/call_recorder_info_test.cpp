// The recording information of a call: its values when fresh, after a recording target info and after a
// recording ended, and its flat form (golden layout, texts cut at 63 characters).
#include "model/call/data/call_recorder_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "messages/peripheral/csta/csta_private_data.h"
#include "model/call/call_test_support.h"
#include "platform/byte_order.h"

namespace call_recorder_info_test_local {

using call_test::CallModelTest;
using RecordingTest = CallModelTest;

CSTARecordingTargetInfoEvent_PD TargetInfo(const std::string& uri) {
    using F = CSTARecordingTargetInfoEvent_PD;
    CSTARecordingTargetInfoEvent_PD data;
    data.SetInt(F::kRecordingType, 2);
    data.SetInt(F::kMediaForkingDeviceType, 3);
    data.SetInt(F::kRecorderType, 4);
    data.SetInt(F::kRecorderStatus, 5);
    data.SetText(F::kRecorderAddress, "10.0.0.9");
    data.SetText(F::kTerminalName, "term");
    data.SetText(F::kMediaForkingDeviceName, "fork");
    data.SetText(F::kProtocolReferenceGUID, "guid");
    data.SetText(F::kMediaForkingClusterID, "cluster");
    data.SetText(F::kRecorderURI, uri.c_str());
    return data;  // no error message: stored empty
}

TEST_F(RecordingTest, FreshTargetInfoAndEnded) {
    Call* call = NewActiveCall(100);
    const CallRecorderInfo& info = call->GetCallRecorderInfo();
    EXPECT_EQ(info.GetRecordingType(), 0x7FFFFFFF);
    EXPECT_EQ(info.GetRecorderType(), 0x7FFFFFFF);
    EXPECT_EQ(info.GetRecorderStatus(), 0x7FFFFFFF);
    EXPECT_FALSE(call->IsRecorded());

    const CSTAConnectionRecord recorded = Connection(100, "4001");
    call->GetCallRecorderInfo().SetRecordingConnection(&recorded);
    call->GetCallRecorderInfo().SetFromRecordingTargetInfo(TargetInfo("sip:rec@host"));
    EXPECT_TRUE(call->IsRecorded());
    EXPECT_EQ(info.GetRecordingType(), 2);
    EXPECT_EQ(info.GetMediaForkingDeviceType(), 3);
    EXPECT_STREQ(info.GetText(5), "sip:rec@host");
    EXPECT_STREQ(info.GetText(6), "");

    // Recording ended: not recorded, every text empty in the flat form.
    call->GetCallRecorderInfo().Clear();
    EXPECT_FALSE(call->IsRecorded());
    std::vector<uint8_t> flat(kRecorderFlatFormSize, 0xEE);
    info.GetRecorderInfo(flat.data());
    EXPECT_EQ(platform::LoadU32(flat.data()), 0x7FFFFFFFu);
    EXPECT_EQ(platform::LoadU32(flat.data() + 4), 0u);
    for (size_t i = 16; i < flat.size(); ++i) EXPECT_EQ(flat[i], 0) << i;

    // A call reused from its pool starts without recording information.
    call->GetCallRecorderInfo().SetFromRecordingTargetInfo(TargetInfo("x"));
    call->Initialize(101, 0);
    EXPECT_EQ(info.GetRecordingType(), 0x7FFFFFFF);
    EXPECT_EQ(info.GetText(0), nullptr);
}

// A reset clears what a recording left, whichever part it left: the recorded connection alone, the values
// alone, or one text alone.
TEST_F(RecordingTest, ReusedCallLosesEveryPartOfItsRecording) {
    struct Case {
        const char* name;
        void (*leave)(CallRecorderInfo&);
    };
    const Case cases[] = {
        {"recorded connection",
         [](CallRecorderInfo& info) {
             const CSTAConnectionRecord recorded = Connection(100, "4001");
             info.SetRecordingConnection(&recorded);
         }},
        {"values",
         [](CallRecorderInfo& info) {
             CSTARecordingTargetInfoEvent_PD data;
             data.SetInt(CSTARecordingTargetInfoEvent_PD::kMediaForkingDeviceType, 3);
             info.SetFromRecordingTargetInfo(data);
         }},
        {"error text",
         [](CallRecorderInfo& info) {
             CSTARecordingTargetInfoEvent_PD data;
             data.SetText(CSTARecordingTargetInfoEvent_PD::kRecorderErrorMsg, "no recorder");
             info.SetFromRecordingTargetInfo(data);
         }},
    };
    int32_t callID = 200;
    for (const Case& c : cases) {
        Call* call = NewActiveCall(callID);
        c.leave(call->GetCallRecorderInfo());
        call->Initialize(callID + 1, 0);
        callID += 2;
        const CallRecorderInfo& info = call->GetCallRecorderInfo();
        EXPECT_TRUE(info.IsCleared()) << c.name;
        EXPECT_EQ(info.GetRecordingCallID(), -1) << c.name;
        EXPECT_EQ(info.GetMediaForkingDeviceType(), 0) << c.name;
        for (size_t i = 0; i < kRecorderTextCount; ++i) EXPECT_EQ(info.GetText(i), nullptr) << c.name << i;
    }
}

// The flat form: four words, then seven 64-byte fields; a 100-character URI keeps its first 63.
TEST_F(RecordingTest, FlatFormGoldenLayout) {
    CallRecorderInfo info;
    const std::string uri(100, 'u');
    info.SetFromRecordingTargetInfo(TargetInfo(uri));
    std::vector<uint8_t> flat(kRecorderFlatFormSize, 0xEE);
    info.GetRecorderInfo(flat.data());
    std::vector<uint8_t> expected(kRecorderFlatFormSize, 0);
    for (uint32_t i = 0; i < 4; ++i) platform::StoreU32(expected.data() + 4 * i, i + 2);
    const char* texts[] = {"10.0.0.9", "term", "fork", "guid", "cluster"};
    for (size_t i = 0; i < 5; ++i)
        std::memcpy(expected.data() + 16 + 64 * i, texts[i], std::strlen(texts[i]));
    std::memset(expected.data() + 16 + 64 * 5, 'u', 63);
    EXPECT_EQ(flat, expected);

    // The flat load reads each field to its NUL within 63 characters.
    CallRecorderInfo loaded;
    expected[16 + 64 * 6 + 63] = 'z';  // no NUL in the error message's 64 bytes
    std::memset(expected.data() + 16 + 64 * 6, 'e', 63);
    loaded.SetFromFlatForm(expected.data());
    EXPECT_EQ(loaded.GetRecorderStatus(), 5);
    EXPECT_EQ(std::string(loaded.GetText(5)), std::string(63, 'u'));
    EXPECT_EQ(std::string(loaded.GetText(6)), std::string(63, 'e'));
}

}  // namespace call_recorder_info_test_local
