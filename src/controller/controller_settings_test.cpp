/*
 * Checks what the control block makes of its settings, given by name, by direct setter call or
 * from a registry store in a temporary directory. The fixture builds a model with a control block
 * and puts recording objects in place of the operations and metering services, so a test can
 * compare what the block holds, what it sent out and what it traced. Within a test the block keeps
 * its state, and several expectations rest on the values set just before.
 */
#include "controller/controller_settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/model_test_support.h"
#include "controller/operations_services.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/qvo_timer.h"
#include "controller/seams/message_metering_seam.h"
#include "foundation/lnq/lnq_test_support.h"
#include "foundation/object/timer_master.h"
#include "platform/machine/temp_dir.h"
#include "platform/registry_store/registry_store.h"

namespace controller_settings_test_local {

// Keeps each debug request instead of applying it, so a test can compare the exact words and see
// that an unchanged word sends none.
class RecordingServices : public OperationsServices {
  public:
    void ApplyDebugFlags(uint32_t request1, uint32_t request2) override {
        requests.push_back({request1, request2});
    }
    std::vector<std::pair<uint32_t, uint32_t>> requests;
};

class RecordingMetering : public MessageMeteringService {
  public:
    void EnableClass(int32_t messageClass) override { meteredClasses.push_back(messageClass); }
    void Start() override { ++starts; }
    void Stop() override { ++stops; }
    std::vector<int32_t> meteredClasses;
    int starts = 0;
    int stops = 0;
};

class ControllerSettingsTest : public lnq_test::LnqTest {
  protected:
    void SetUp() override {
        LnqTest::SetUp();
        info = GetGlobalInformation();
        info->SetQTFHeartBeat(-1);
        info->SetProfileTimeout(0);
        info->SetZEPT(0);
        info->SetVKTSystemID(200);
        SetOperationsServices(&services);
        SetMessageMeteringService(&metering);
        InitTimers(0, 0, controller_test::kModelStart, controller_test::kModelStart);
        // The recorders and the timers are in place before the control block is made, so its calls
        // go to the recorders from the start.
        info->CreateQVOCtrlBlock();
        block = info->GetQVOCB();
    }
    void TearDown() override {
        // The model goes first, while the recorders are still installed. They are members of the
        // fixture and die with it, so the seams must let go of them before the next test.
        controller_test::DestroyModel(info);
        SetOperationsServices(nullptr);
        SetMessageMeteringService(nullptr);
        LnqTest::TearDown();
    }
    std::string LastTrace() const {
        return outputs.displayed.empty() ? "" : LnqPlainEventText(outputs.displayed.back().data());
    }

    RecordingServices services;
    RecordingMetering metering;
    GlobalInformation* info = nullptr;
    QVOCtrlBlock* block = nullptr;
};

// Every clamp of the settings: the value given through the settings table, what the member holds after,
// and the trace it leaves ("" for none).
TEST_F(ControllerSettingsTest, ClampTable) {
    struct Case {
        const char* subKey;
        const char* name;
        int32_t given;
        // A plain function pointer, so the readers below are lambdas without captures. A reader
        // per row also lets one setting be checked in two members, as traces and details are.
        int32_t (*read)(QVOCtrlBlock&);
        int32_t expected;
        const char* trace;
    };
    auto tcd = [](QVOCtrlBlock& b) { return b.GetMaxNumTCDBuffered(); };
    auto logout = [](QVOCtrlBlock& b) { return b.GetMaxNumAgentLogoutBuffered(); };
    auto sgLogout = [](QVOCtrlBlock& b) { return b.GetMaxNumAgentSkillGroupLogoutBuffered(); };
    auto traces = [](QVOCtrlBlock& b) { return b.GetMaxNumAgentStateTracesBuffered(); };
    auto details = [](QVOCtrlBlock& b) { return b.GetMaxNumAgentEventDetailsBuffered(); };
    auto traceFlush = [](QVOCtrlBlock& b) { return b.GetAgentStateTraceFlushTimeout(); };
    auto detailFlush = [](QVOCtrlBlock& b) { return b.GetAgentEventDetailFlushTimeout(); };
    auto sga = [](QVOCtrlBlock& b) { return b.GetAgentAttributeSGATimeout(); };
    auto rtFlush = [](QVOCtrlBlock& b) { return b.GetRTAgentDataFlushTimeout(); };
    auto hhDelay = [](QVOCtrlBlock& b) { return b.GetKQHHDelay(); };
    auto flow = [](QVOCtrlBlock& b) { return b.GetInitializationFlowControlThreshold(); };
    auto tcdFlush = [](QVOCtrlBlock& b) { return b.GetTCDFlushTimeout(); };
    const char* wzu = "QVO\\WZUData";
    // The rows run in order on one block, so a value that is ignored leaves the result of an
    // earlier row: -4 keeps the 3 set just before, and 7 is then cut to 5. KQHHDelay is multiplied
    // by 200 before its limit of 1200 applies: 5 gives 1000, while 10 gives 2000 and is cut.
    // 0x7FFFFFFF gives 429496729400, which does not fit in 32 bits, so the product and its trace
    // need a wider type.
    const Case cases[] = {
        {wzu, "MaxNumTCDBuffered", 0, tcd, 5, ""},  // 0 or less keeps the value
        {wzu, "MaxNumTCDBuffered", 3, tcd, 3, ""},
        {wzu, "MaxNumTCDBuffered", -4, tcd, 3, ""},
        {wzu, "MaxNumTCDBuffered", 7, tcd, 5, ""},
        {wzu, "MaxNumAgentLogoutBuffered", 500, logout, 128, ""},
        {wzu, "MaxNumAgentSkillGroupLogoutBuffered", 129, sgLogout, 128, ""},
        {wzu, "MaxNumAgentStateTracesBuffered", 150, traces, 100, ""},
        {wzu, "MaxNumAgentStateTracesBuffered", 150, details, 100, ""},
        {wzu, "MaxNumAgentStateTracesBuffered", 0, traces, 100, ""},
        {wzu, "AgentStateTraceFlushTimeout", 40, traceFlush, 40, ""},
        {wzu, "AgentStateTraceFlushTimeout", 101, detailFlush, 100, ""},
        {wzu, "AgentAttributeSGATimeout", 0, sga, 1,
         "QVOCtrlBlock::SetAgentAttributeSGATimeout - Over-riding specified value 0 with 1."},
        {wzu, "AgentAttributeSGATimeout", 12, sga, 9,
         "QVOCtrlBlock::SetAgentAttributeSGATimeout - Over-riding specified value 12 with 9."},
        {wzu, "AgentAttributeSGATimeout", 5, sga, 5, ""},
        {wzu, "RTAgentDataFlushTimeout", -3, rtFlush, 1,
         "QVOCtrlBlock::SetRTAgentDataFlushTimeout - Over-riding specified value -3 with 1."},
        {wzu, "RTAgentDataFlushTimeout", 10, rtFlush, 9,
         "QVOCtrlBlock::SetRTAgentDataFlushTimeout - Over-riding specified value 10 with 9."},
        {wzu, "KQHHDelay", 10, hhDelay, 1200,
         "QVOCtrlBlock::SetKQHHDelay - Over-riding specified delay value 2000 with 1200."},
        {wzu, "KQHHDelay", 5, hhDelay, 1000, ""},
        {wzu, "KQHHDelay", 0x7FFFFFFF, hhDelay, 1200,
         "QVOCtrlBlock::SetKQHHDelay - Over-riding specified delay value 429496729400 with 1200."},
        {"QVO", "InitializationFlowControlThreshold", 0, flow, 1, ""},
        {"QVO", "InitializationFlowControlThreshold", -5, flow, 1, ""},
        {"QVO", "InitializationFlowControlThreshold", 7, flow, 7, ""},
        {wzu, "TCDFlushTimeout", 0, tcdFlush, 0, ""},
    };
    for (const Case& c : cases) {
        // Cleared for each row, so an empty trace shows that this very row was silent.
        outputs.displayed.clear();
        ASSERT_TRUE(ApplyControllerSetting(*block, c.subKey, c.name, c.given, nullptr)) << c.name;
        EXPECT_EQ(c.read(*block), c.expected) << c.name << " " << c.given;
        EXPECT_EQ(LastTrace(), c.trace) << c.name << " " << c.given;
    }
    // The name exists, but under the other key, so the lookup must fail.
    EXPECT_FALSE(ApplyControllerSetting(*block, "QVO", "KQHHDelay", 1, nullptr));
}

TEST_F(ControllerSettingsTest, GenerationCounterIsTakenOnce) {
    // Generations run from 0 to 7: 13 is taken as 13 mod 8 = 5, and 6 is returned as the next. The
    // generation sits in the call counter from bit 28 up, so even 7 stays clear of the sign bit.
    // The second call returns -1 and changes nothing.
    EXPECT_EQ(block->SetGenerationCounter(13), 6);
    EXPECT_EQ(block->GetGenerationCounter(), 5);
    EXPECT_EQ(block->GetCallCounter(), 5 << 28);
    EXPECT_EQ(block->SetGenerationCounter(2), -1);
    EXPECT_EQ(block->GetGenerationCounter(), 5);
}

TEST_F(ControllerSettingsTest, DebugControlWordsReachTheHandlerOnlyWhenTheyChange) {
    block->SetDebugControlFlag(0x00050000, 1);
    block->SetDebugControlFlag(0x00050000, 1);
    // Flag bit 9 of word 2 (bit 25) is stored but left out of the request.
    block->SetDebugControlFlag(0x02001000, 2);
    block->SetDebugControlFlag(1, 3);
    ASSERT_EQ(services.requests.size(), 2u);
    // The high half carries the flag values and the low half says which flags the request sets.
    // 0x00050000 therefore becomes 0x0005FFFF, and the 0 for the other word leaves that word's
    // flags alone. The repeated call added no request.
    EXPECT_EQ(services.requests[0], std::make_pair(0x0005FFFFu, 0u));
    // The low half of the given word is dropped, so 0x02001000 is stored as 0x02000000. The mask
    // 0xFDFF is 0xFFFF without bit 9 (0x0200), while the high half still carries that flag's
    // value.
    EXPECT_EQ(services.requests[1], std::make_pair(0u, 0x0200FDFFu));
    EXPECT_EQ(block->GetDebugControlFlags2(), 0x02000000);
    EXPECT_EQ(LastTrace(), "QVOCtrlBlock::SetDebugControlFlag - Invalid flag 3 specified with value 1");
    char text[256];
    block->FormatDebugControlFlags1(text, sizeof(text));
    // Flag names follow bit 16 upwards: 0x50000 has bits 16 and 18 set, which print as /realtime
    // and /agent.
    EXPECT_STREQ(text, "DebugControlFlag1 (0x50000): /realtime /agent ");
    block->SetDebugControlFlag(static_cast<int32_t>(0xFFFF0000u), 2);
    block->FormatDebugControlFlags2(text, sizeof(text));
    EXPECT_NE(std::string(text).find("/diskio /simplified /NCT /autoconfig "), std::string::npos) << text;
    // No result to compare: the call has to return without writing through the null buffer.
    block->FormatDebugControlFlags2(nullptr, 0);
}

// The registry's debug-control words reach the process's switches through the default handler: each word
// sets the switches of its flags (bit 16 + n on, off when clear), the other word's switches stay.
TEST_F(ControllerSettingsTest, DebugControlWordsFromTheRegistrySetTheTraceSwitches) {
    SetOperationsServices(nullptr);
    // SetUp makes only the control block; the switches read below live in the GlobalObject, so it
    // has to exist before the first word is applied.
    info->CreateGlobalObject();
    GlobalObject* global = info->PeekGlobalObject();
    ASSERT_NE(global, nullptr);
    struct Case {
        const char* name;
        uint32_t value;
        int32_t missingData, dailyData, diskIO, halfHour, realTime;
    };
    // The rows build on each other. The third sets bits 20 and 23 of word 2 and clears bit 21, so
    // missing data goes off while the two switches of word 1 stay on. The last clears word 1 and
    // leaves daily data and disk on.
    const Case cases[] = {
        {"DebugControlFlags2", 0x00200000u, 1, 0, 0, 0, 0},  // "/missingdata"
        {"DebugControlFlags1", 0x00030000u, 1, 0, 0, 1, 1},  // "/realtime /halfhour"
        {"DebugControlFlags2", 0x00900000u, 0, 1, 1, 1, 1},  // "/dailydata /diskio"
        {"DebugControlFlags1", 0x00000000u, 0, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ApplyControllerSetting(*block, "QVO", c.name, static_cast<int32_t>(c.value), nullptr));
        EXPECT_EQ(global->GetTraceMissingData(), c.missingData) << c.name << " " << c.value;
        EXPECT_EQ(global->GetTraceDailyData(), c.dailyData) << c.value;
        EXPECT_EQ(global->GetTraceDiskIO(), c.diskIO) << c.value;
        EXPECT_EQ(global->GetDisplayHalfHourMsg(), c.halfHour) << c.value;
        EXPECT_EQ(global->GetDisplayRealTimeMsg(), c.realTime) << c.value;
    }
}

TEST_F(ControllerSettingsTest, CongestionAndTreatmentModeRefuseValuesOutOfRange) {
    block->SetCongestionValues(2, 40);
    EXPECT_EQ(block->GetCongestionLevel(), 2);
    EXPECT_EQ(block->GetReductionPercent(), 40);
    // One value out of range resets the pair: level 4 is refused, and the percentage drops to 0
    // although 40 was accepted a moment before.
    block->SetCongestionValues(4, 40);
    EXPECT_EQ(block->GetCongestionLevel(), 0);
    EXPECT_EQ(block->GetReductionPercent(), 0);
    block->SetCongestionTreatmentMode(3);
    EXPECT_EQ(block->GetCongestionTreatmentMode(), 3);
    // An out-of-range mode gives 4; it does not keep the 3 set before.
    block->SetCongestionTreatmentMode(9);
    EXPECT_EQ(block->GetCongestionTreatmentMode(), 4);
}

TEST_F(ControllerSettingsTest, TimedSettingsStartAndCancelTheirTimers) {
    // The value name maps to timer kind 19, the number the settings table passes for the same
    // name, so the time and its timer are both found under 19.
    block->SetDataSyncTime(DataSyncTimerKind("RouteDataSyncTime"), 30);
    EXPECT_EQ(block->GetDataSyncTime(19), 30);
    EXPECT_TRUE(block->GetTimer(19)->IsScheduled());
    // A negative time is stored as 0 and cancels the running timer.
    block->SetDataSyncTime(19, -1);
    EXPECT_EQ(block->GetDataSyncTime(19), 0);
    EXPECT_FALSE(block->GetTimer(19)->IsScheduled());
    block->SetPreCallDelay(4);
    EXPECT_TRUE(block->GetTimer(31)->IsScheduled());
    EXPECT_EQ(LastTrace(), "PreCallDelay set to 4 seconds");
    block->SetPreCallDelay(0);
    EXPECT_FALSE(block->GetTimer(31)->IsScheduled());
    EXPECT_EQ(LastTrace(), "PreCallDelay cancelled");
}

TEST_F(ControllerSettingsTest, MeteringSwitchesOnOnceAndOff) {
    block->SetXRBMessageClassMetering(1);
    block->SetXRBMessageClassMetering(1);
    // The comparison covers order and count, so a second switch-on that enabled the classes again
    // would double the list and fail here.
    EXPECT_EQ(metering.meteredClasses, (std::vector<int32_t>{0, 3, 6, 10, 133, 129, 130, 17, 136}));
    EXPECT_EQ(metering.starts, 1);
    block->SetXRBMessageClassMetering(0);
    EXPECT_EQ(metering.stops, 1);
}

TEST_F(ControllerSettingsTest, StartUpReadsTheValuesPresentAndKeepsTheDefaultsOfTheOthers) {
    platform::TempDir dir("qvo-settings");
    platform::RegistryStore store(dir.File("registry.reg"));
    const std::string root = ControllerSettingsRoot("HZX\\kq1");
    {
        RegistryKey qvo;
        ASSERT_TRUE(qvo.Create((root + "\\QVO").c_str(), platform::kKeyAllAccess, store.Root()));
        qvo.SetDWORD("QTFIdleTimeout", 45);
        qvo.SetDWORD("TolvanePingTimeChecks", 3);
        qvo.SetDWORD("GenerationCounter", 7);
        qvo.SetDWORD("FailureMask", 0x8);
        const char zip[] = "zip -q %s";
        // The size includes the terminating null: nine characters make ten bytes.
        qvo.SetValue("CaptureZipFormat", REG_SZ, sizeof(zip), zip);
        RegistryKey wzu;
        ASSERT_TRUE(wzu.Create((root + "\\QVO\\WZUData").c_str(), platform::kKeyAllAccess, store.Root()));
        wzu.SetDWORD("MaxNumTCDBuffered", 9);
    }
    // Five values under QVO and one under WZUData. MaxNumTCDBuffered counts although its 9 is cut
    // to 5, and QTFNullTimeout was not written, so its 10 is the default.
    EXPECT_EQ(ApplyControllerSettingsFromRegistry(*block, "HZX\\kq1", store.Root()), 6);
    EXPECT_EQ(block->GetQTFIdleTimeout(), 45);
    EXPECT_EQ(block->GetQTFNullTimeout(), 10);
    EXPECT_EQ(block->GetMaxNumTCDBuffered(), 5);
    EXPECT_EQ(block->GetFailureMask(), 0x8u);
    EXPECT_STREQ(block->GetCaptureCompressionCmd(), "zip -q %s");
    EXPECT_EQ(info->GetPublishedPingTimeChecks(), 3);
    EXPECT_EQ(block->GetGenerationCounter(), 7);
    RegistryKey qvo;
    ASSERT_TRUE(qvo.Open((root + "\\QVO").c_str(), platform::kKeyRead, store.Root()));
    uint32_t next = 99;
    ASSERT_TRUE(RegReadDWORD(qvo.GetHandle(), "GenerationCounter", &next));
    // Generation 7 was taken, so the wrapped successor 0 must now be in the store for the next
    // start.
    EXPECT_EQ(next, 0u);
}

}  // namespace controller_settings_test_local
