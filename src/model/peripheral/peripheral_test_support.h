// Test doubles of the peripheral's seams (tests only): the controller environment with a settable clock
// and settings, one recorder of every later subsystem's calls in order, and a QTF sink that keeps the
// messages sent. PeripheralFixture installs them and the timer service for one test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"
#include "foundation/object/timer_master.h"
#include "foundation/object/timer_test_support.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_config_services.h"
#include "model/peripheral/peripheral_services.h"
#include "model/peripheral/qtf_ctrl_block.h"
#include "model/peripheral/qtf_link_environment.h"
#include "platform/byte_order.h"

namespace peripheral_test {

inline constexpr uint64_t kSecond = 10'000'000ull;

struct TestEnvironment : QtfLinkEnvironment {
    uint64_t now = 0;
    QtfLinkSettings settings;
    int weights = 0;
    uint64_t Now() override { return now; }
    QtfLinkSettings Settings() override { return settings; }
    void CalculateWeightOnBothSides() override { ++weights; }
};

// Every call of the later subsystems, as "name" or "name(argument)", in order.
struct RecordingServices : PeripheralAgentServices,
                           PeripheralCallServices,
                           PeripheralTrunkServices,
                           PeripheralReportingServices,
                           PeripheralRoutingServices,
                           PeripheralCtiServices,
                           PeripheralMaintenanceServices {
    std::vector<std::string> log;
    bool moreSnapshot = false;
    void Add(const std::string& s) { log.push_back(s); }
    void LogoutAllAgents(Peripheral&, int32_t reason) override {
        Add("LogoutAllAgents(" + std::to_string(reason) + ")");
    }
    void SyncAgentStateTable(Peripheral&, int32_t) override { Add("SyncAgentStateTable"); }
    void MonitorDeadTasks(Peripheral&) override { Add("MonitorDeadTasks"); }
    void FlushAgentStates(Peripheral&) override { Add("FlushAgentStates"); }
    void ProcessQueuedAgentAttributeSGAssignment(Peripheral&) override {
        Add("ProcessQueuedAgentAttributeSGAssignment");
    }
    bool ProcessQexSnapshot(Peripheral&) override {
        Add("ProcessQexSnapshot");
        return moreSnapshot;
    }
    void MonitorMediaLoginRequests(Peripheral&) override { Add("MonitorMediaLoginRequests"); }
    void RequestTempIDRange(Peripheral&) override { Add("RequestTempIDRange"); }
    void TerminateAllCalls(Peripheral&, int32_t flag) override {
        Add("TerminateAllCalls(" + std::to_string(flag) + ")");
    }
    void EmptyPendingPreRoutedCalls(Peripheral&) override { Add("EmptyPendingPreRoutedCalls"); }
    void MonitorPendingPreRoutedCalls(Peripheral&) override { Add("MonitorPendingPreRoutedCalls"); }
    void MonitorDeadCalls(Peripheral&) override { Add("MonitorDeadCalls"); }
    void ExpireLegacyPreCallMessages(Peripheral&) override { Add("ExpireLegacyPreCallMessages"); }
    void SetTrunkStatesUnknown(Peripheral&) override { Add("SetTrunkStatesUnknown"); }
    void UpdateTrunkGroupStates(Peripheral&) override { Add("UpdateTrunkGroupStates"); }
    void SimplifiedPeripheralOutOfService(Peripheral&) override { Add("SimplifiedPeripheralOutOfService"); }
    void SetPeripheralMode(Peripheral&, int32_t mode) override {
        Add("SetPeripheralMode(" + std::to_string(mode) + ")");
    }
    void SendPeripheralRTDeltas(Peripheral&) override { Add("SendPeripheralRTDeltas"); }
    void SendSkillGroupRTDeltas(Peripheral&) override { Add("SendSkillGroupRTDeltas"); }
    void SendTrunkGroupRTDeltas(Peripheral&) override { Add("SendTrunkGroupRTDeltas"); }
    void SendServiceRTDeltas(Peripheral&) override { Add("SendServiceRTDeltas"); }
    void SendRouteRTDeltas(Peripheral&) override { Add("SendRouteRTDeltas"); }
    void SendPeripheralRTTables(Peripheral&) override { Add("SendPeripheralRTTables"); }
    void InactiveTimeout(Peripheral&) override { Add("InactiveTimeout"); }
    void FlushTerminationCallDetail(Peripheral&) override { Add("FlushTerminationCallDetail"); }
    void FlushAgentLogoutRecords(Peripheral&) override { Add("FlushAgentLogoutRecords"); }
    void FlushAgentSkillGroupLogoutRecords(Peripheral&) override { Add("FlushAgentSkillGroupLogoutRecords"); }
    void FlushAgentStateTraceRecords(Peripheral&) override { Add("FlushAgentStateTraceRecords"); }
    void FlushAgentEventDetailRecords(Peripheral&) override { Add("FlushAgentEventDetailRecords"); }
    void DelayedHalfHour(Peripheral&) override { Add("DelayedHalfHour"); }
    void ActivatePDService(Peripheral&, int32_t flag) override {
        Add("ActivatePDService(" + std::to_string(flag) + ")");
    }
    void StartPDRequestTimer(Peripheral&, int32_t flag) override {
        Add("StartPDRequestTimer(" + std::to_string(flag) + ")");
    }
    void DeactivatePDService(Peripheral&) override { Add("DeactivatePDService"); }
    void SendPeripheralStatusReport(Peripheral&, int32_t, int32_t) override {
        Add("SendPeripheralStatusReport");
    }
    void StartRCRequestTimer(Peripheral&) override { Add("StartRCRequestTimer"); }
    void DeactivateRCService(Peripheral&) override { Add("DeactivateRCService"); }
    void MonitorRoutedCalls(Peripheral&) override { Add("MonitorRoutedCalls"); }
    void FailPendingRequests(Peripheral&) override { Add("FailPendingRequests"); }
    void HandleErrorsDuringMM(const std::string& text, bool, int32_t) override {
        Add("HandleErrorsDuringMM:" + text);
    }
};

struct SentMessage {
    uint8_t type;
    std::vector<uint8_t> body;
    int32_t Word(size_t offset) const {
        return static_cast<int32_t>(platform::LoadU32(body.data() + offset));
    }
};

struct RecordingSink : QtfMessageSink {
    std::vector<SentMessage> sent;
    void SendToQTF(PeripheralBase&, uint8_t type, const uint8_t* body, size_t length) override {
        sent.push_back({type, std::vector<uint8_t>(body, body + length)});
    }
};

class PeripheralFixture : public lnq_test::LnqTest {
  protected:
    void SetUp() override {
        LnqTest::SetUp();
        env.now = timer_test::At(10, 0, 0);
        InitTimers(0, 0, env.now, env.now);
        SetQtfLinkEnvironment(&env);
        SetPeripheralAgentServices(&services);
        SetPeripheralCallServices(&services);
        SetPeripheralTrunkServices(&services);
        SetPeripheralReportingServices(&services);
        SetPeripheralRoutingServices(&services);
        SetPeripheralCtiServices(&services);
        SetPeripheralMaintenanceServices(&services);
        Peripheral::SetQtfSink(&sink);
        Peripheral::EventObserver() = [this](uint32_t id) { events.push_back(id); };
        savedTrace = QtfTraceSink();
        QtfTraceSink() = [this](uint32_t, const std::string& text) { traces.push_back(text); };
    }
    void TearDown() override {
        QtfTraceSink() = savedTrace;
        Peripheral::EventObserver() = nullptr;
        Peripheral::SetQtfSink(nullptr);
        SetQtfLinkEnvironment(nullptr);
        SetPeripheralAgentServices(nullptr);
        SetPeripheralCallServices(nullptr);
        SetPeripheralTrunkServices(nullptr);
        SetPeripheralReportingServices(nullptr);
        SetPeripheralRoutingServices(nullptr);
        SetPeripheralCtiServices(nullptr);
        SetPeripheralMaintenanceServices(nullptr);
        DeleteTimers();
        LnqTest::TearDown();
    }
    void Tick(uint64_t time) {
        env.now = time;
        ProcessTimerTick(time, time);
    }

    TestEnvironment env;
    RecordingServices services;
    RecordingSink sink;
    std::vector<uint32_t> events;
    std::vector<std::string> traces;
    QtfTraceSinkFn savedTrace;
};

}  // namespace peripheral_test
