// Test doubles of the peripheral's seams (tests only): the controller environment with a settable clock
// and settings, one recorder of every later subsystem's calls in order, and a QTF sink that keeps the
// messages sent. PeripheralFixture installs them and the timer service for one test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq_test_support.h"
#include "foundation/object/timer_master.h"
#include "foundation/object/timer_test_support.h"
#include "model/peripheral/calls/call_list_services.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_output.h"
#include "model/peripheral/peripheral_services.h"
#include "model/peripheral/peripheral_timer.h"
#include "model/peripheral/qtf_link/peripheral_config_services.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "platform/byte_order.h"

namespace peripheral_test {

// Clock units in one second, so one unit is 100 nanoseconds. A test moves time by multiples of it:
// env.now + 5 * kSecond is 50,000,000 units, or five seconds, later.
inline constexpr uint64_t kSecond = 10'000'000ull;

// Code under test reads the time and settings through this object at each call, so a test can
// change the fields halfway and the next call sees the new values. Settings() returns a copy,
// which does not follow later changes.
struct TestEnvironment : QtfLinkEnvironment {
    uint64_t now = 0;
    QtfLinkSettings settings;
    int weights = 0;
    uint64_t Now() override { return now; }
    QtfLinkSettings Settings() override { return settings; }
    // Computes nothing and only counts the calls, so a test can check how often the calculation
    // was asked for.
    void CalculateWeightOnBothSides() override { ++weights; }
};

// Every call of the later subsystems, as "name" or "name(argument)", in order.
struct RecordingServices : PeripheralAgentServices,
                           PeripheralCallServices,
                           PeripheralTrunkServices,
                           PeripheralDataService,
                           PeripheralRoutingServices,
                           PeripheralCtiServices,
                           PeripheralMaintenanceServices,
                           PeripheralPerformServices,
                           CallListServices {
    // One list serves all the interfaces above, which is what lets a test check the order of calls
    // between different subsystems. Arguments appear in an entry only where the method formats
    // them in.
    std::vector<std::string> log;
    // Answer of ProcessQexSnapshot. The call does not reset it, so it stays true until the test
    // clears it.
    bool moreSnapshot = false;
    void Add(const std::string& s) { log.push_back(s); }
    void LogoutAllAgents(Peripheral&, int32_t reason) override {
        Add("LogoutAllAgents(" + std::to_string(reason) + ")");
    }
    // The agent model sends the table only when its resynchronisation mark is set.
    void SyncAgentStateTable(Peripheral& peripheral, int32_t) override {
        // Bit 0 of the flags is the mark: flags 3 log the plain name, flags 2 log the "(unmarked)"
        // form. The call is logged either way, so a test can tell a call without the mark from no
        // call at all. The flags are left unchanged.
        Add((peripheral.GetAgentTableFlags() & 1) != 0 ? "SyncAgentStateTable"
                                                       : "SyncAgentStateTable(unmarked)");
    }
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
    void ExpireLegacyPreCallMessages(Peripheral&) override { Add("ExpireLegacyPreCallMessages"); }
    void SetTrunkStatesUnknown(Peripheral&) override { Add("SetTrunkStatesUnknown"); }
    void UpdateTrunkGroupStates(Peripheral&) override { Add("UpdateTrunkGroupStates"); }
    void SimplifiedPeripheralOutOfService(Peripheral&) override { Add("SimplifiedPeripheralOutOfService"); }
    void ActivatePDService(Peripheral&, int32_t flag) override {
        Add("ActivatePDService(" + std::to_string(flag) + ")");
    }
    void StartPDRequestTimer(Peripheral&, int32_t flag) override {
        Add("StartPDRequestTimer(" + std::to_string(flag) + ")");
    }
    void DeactivatePDService(Peripheral&) override { Add("DeactivatePDService"); }
    void DeactivatePDServiceOf(Peripheral& peripheral, int32_t mrdID) override {
        // The value -1 is passed on to the overload without an ID and logs plain
        // "DeactivatePDService", while mrdID 5 logs "DeactivatePDService(5)". Either way one entry
        // is added.
        if (mrdID == -1) return DeactivatePDService(peripheral);
        Add("DeactivatePDService(" + std::to_string(mrdID) + ")");
    }
    void StartRCRequestTimer(Peripheral&) override { Add("StartRCRequestTimer"); }
    void DeactivateRCService(Peripheral&) override { Add("DeactivateRCService"); }
    void MonitorRoutedCalls(Peripheral&) override { Add("MonitorRoutedCalls"); }
    void FailPendingRequests(Peripheral&) override { Add("FailPendingRequests"); }
    std::vector<PresentCTIServer> ctiServers;
    std::vector<PresentCTIServer> PresentCTIServers() override { return ctiServers; }
    // The agent FindAgentInstrument answers with (none when agentNumber is empty).
    std::string agentNumber, instrument;
    bool hasInstrument = false;
    // Ignores the ID asked for and leaves no entry in the log. When it returns false the outputs
    // are untouched; when it returns true all three are written without a null check, so the
    // caller must pass valid pointers. The instrument text is written even if hasInstrument is
    // false.
    bool FindAgentInstrument(int32_t, std::string* number, bool* has, std::string* text) override {
        if (agentNumber.empty()) return false;
        *number = agentNumber;
        *has = hasInstrument;
        *text = instrument;
        return true;
    }
    void ResetVoiceDomains(Peripheral&, int32_t flag) override {
        Add("ResetVoiceDomains(" + std::to_string(flag) + ")");
    }
    void ResetMeters(Peripheral&) override { Add("ResetMeters"); }
    void InactiveTimeout(Peripheral&) override { Add("InactiveTimeout"); }
    bool activeApplicationPath = false;
    bool HasActiveApplicationPath() override { return activeApplicationPath; }
    void RemoveAllRoutedCalls(PeripheralBase&) override { Add("RemoveAllRoutedCalls"); }
    void SendCTITerminateAllCalls(PeripheralBase&) override { Add("SendCTITerminateAllCalls"); }
    // Only the text is logged; the two other arguments are dropped, so a test cannot check them
    // here.
    void HandleErrorsDuringMM(const std::string& text, bool, int32_t) override {
        Add("HandleErrorsDuringMM:" + text);
    }

    // The statistics and reporting as registrations: the handlers of their timer kinds and the listeners
    // of the QTF link, each logging the reporting's operation.
    void RegisterReporting() {
        // Each timer kind is paired with the log entry its expiry should leave. The handlers and
        // listeners registered below capture this object by pointer, so UnregisterReporting must
        // run before it is destroyed. Register only once before unregistering, because a second
        // call would overwrite the listener keys needed to remove the first set.
        const std::pair<int32_t, const char*> kinds[] = {
            {PeripheralTimer::kAgentGroupRT, "SendSkillGroupRTDeltas"},
            {PeripheralTimer::kTrunkGroupRT, "SendTrunkGroupRTDeltas"},
            {PeripheralTimer::kServiceRT, "SendServiceRTDeltas"},
            {PeripheralTimer::kRouteRT, "SendRouteRTDeltas"},
            {PeripheralTimer::kFlushTerminationCallDetail, "FlushTerminationCallDetail"},
            {PeripheralTimer::kPeripheralRT, "SendPeripheralRTTables"},
            {PeripheralTimer::kFlushAgentLogout, "FlushAgentLogoutRecords"},
            {PeripheralTimer::kFlushAgentSGLogout, "FlushAgentSkillGroupLogoutRecords"},
            {PeripheralTimer::kFlushAgentStateTrace, "FlushAgentStateTraceRecords"},
            {PeripheralTimer::kFlushAgentEventDetail, "FlushAgentEventDetailRecords"},
            {PeripheralTimer::kQTFDLYHalfHour, "DelayedHalfHour"},
        };
        for (const auto& [kind, name] : kinds) {
            // The handler owns its copy of the name and ignores the peripheral, so expiries of the
            // same kind on two peripherals log identical entries.
            GetPeripheralTimerHandlers().Register(
                kind, [this, name = std::string(name)](Peripheral&) { Add(name); });
            registeredKinds.push_back(kind);
        }
        PeripheralReportingListeners& listeners = GetPeripheralReportingListeners();
        // The braced list is evaluated from left to right, so the keys land in the order in which
        // UnregisterReporting reads them by index: 0 out of service, 1 trunks zeroed, 2 router
        // ping. Going out of service logs two entries, the mode change before the deltas.
        listenerKeys = {listeners.qtfOutOfService.Add([this](Peripheral&) {
                            Add("SetPeripheralMode(0)");
                            Add("SendPeripheralRTDeltas");
                        }),
                        listeners.trunksZeroed.Add([this](Peripheral&) { Add("SendTrunkGroupRTDeltas"); }),
                        listeners.routerPing.Add([this](Peripheral&) { Add("SendPeripheralStatusReport"); })};
    }
    void UnregisterReporting() {
        for (int32_t kind : registeredKinds) GetPeripheralTimerHandlers().Remove(kind);
        registeredKinds.clear();
        PeripheralReportingListeners& listeners = GetPeripheralReportingListeners();
        // The size is 3 only after a registration, so without one no key is read. Both lists are
        // emptied here, which makes a second call do nothing.
        if (listenerKeys.size() == 3) {
            listeners.qtfOutOfService.Remove(listenerKeys[0]);
            listeners.trunksZeroed.Remove(listenerKeys[1]);
            listeners.routerPing.Remove(listenerKeys[2]);
        }
        listenerKeys.clear();
    }
    std::vector<int32_t> registeredKinds;
    std::vector<int> listenerKeys;
};

struct SentMessage {
    uint8_t type;
    std::vector<uint8_t> body;
    // Reads four bytes starting at a byte offset, not a word index: the second 32-bit field is
    // Word(4). There is no bounds check, so the body must hold at least offset + 4 bytes. The
    // result is signed, so a field with all bits set reads as -1.
    int32_t Word(size_t offset) const {
        return static_cast<int32_t>(platform::LoadU32(body.data() + offset));
    }
};

// Messages to the KQ agent and the CTI servers: (destination handle or 0 for the KQ agent, type, body).
struct RecordingOutput : PeripheralOutput {
    struct Message {
        uint8_t handle;
        uint8_t type;
        uint8_t subHeaderType;
        std::vector<uint8_t> body;
    };
    std::vector<Message> sent;
    // The span only refers to the caller's bytes, so they are copied to remain readable after the
    // call. Both send methods append to the same list, which keeps the order between the two
    // destinations.
    void SendToKQAgent(uint8_t type, uint8_t subHeaderType, std::span<const uint8_t> body) override {
        sent.push_back({0, type, subHeaderType, std::vector<uint8_t>(body.begin(), body.end())});
    }
    void SendToCTIServer(uint8_t handle, uint8_t type, uint8_t subHeaderType,
                         const std::vector<uint8_t>& body) override {
        sent.push_back({handle, type, subHeaderType, body});
    }
};

struct RecordingSink : QtfMessageSink {
    std::vector<SentMessage> sent;
    // Copies length bytes, since the buffer belongs to the caller. The peripheral is not recorded,
    // so a test with several peripherals cannot tell their messages apart by the entry alone.
    void SendToQTF(PeripheralBase&, uint8_t type, const uint8_t* body, size_t length) override {
        sent.push_back({type, std::vector<uint8_t>(body, body + length)});
    }
};

// The members below are installed as process-wide services by pointer. They outlive TearDown,
// which takes each of them out again, so no global is left pointing into a destroyed fixture. A
// service added to SetUp needs its counterpart in TearDown.
class PeripheralFixture : public lnq_test::LnqTest {
  protected:
    void SetUp() override {
        LnqTest::SetUp();
        // The clock is set before InitTimers because the timer service starts from the same value.
        // Tests therefore begin at 10:00:00, and code reading env agrees with the timers.
        env.now = timer_test::At(10, 0, 0);
        InitTimers(0, 0, env.now, env.now);
        SetQtfLinkEnvironment(&env);
        SetPeripheralAgentServices(&services);
        SetPeripheralCallServices(&services);
        SetPeripheralTrunkServices(&services);
        SetPeripheralDataService(&services);
        services.RegisterReporting();
        SetPeripheralRoutingServices(&services);
        SetPeripheralCtiServices(&services);
        SetPeripheralMaintenanceServices(&services);
        SetPeripheralPerformServices(&services);
        SetCallListServices(&services);
        SetPeripheralOutput(&output);
        Peripheral::SetQtfSink(&sink);
        Peripheral::EventObserver() = [this](uint32_t id) { events.push_back(id); };
        // The sink in place is saved before it is replaced, so that TearDown can put it back. The
        // other hooks are set to null at the end instead of being restored.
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
        SetPeripheralDataService(nullptr);
        // Removes the handlers and listeners that capture services while that member still exists.
        services.UnregisterReporting();
        SetPeripheralRoutingServices(nullptr);
        SetPeripheralCtiServices(nullptr);
        SetPeripheralMaintenanceServices(nullptr);
        SetPeripheralPerformServices(nullptr);
        SetCallListServices(nullptr);
        SetPeripheralOutput(nullptr);
        DeleteTimers();
        // The duplicate-suppression entries of the events the test raised go with it.
        LNQ::DeleteTable(1);
        LNQ::ResetSettings();
        LnqTest::TearDown();
    }
    // Moves the clock first, then processes the timers, so code run by an expiry reads the tick's
    // time from the environment and not the previous one. Tick(env.now + kSecond) advances both by
    // one second.
    void Tick(uint64_t time) {
        env.now = time;
        ProcessTimerTick(time, time);
    }

    TestEnvironment env;
    RecordingServices services;
    RecordingSink sink;
    RecordingOutput output;
    // IDs of the raised events in order; their other data is not kept.
    std::vector<uint32_t> events;
    // Texts of the QTF traces; the number passed with each one is dropped.
    std::vector<std::string> traces;
    QtfTraceSinkFn savedTrace;
};

}  // namespace peripheral_test
