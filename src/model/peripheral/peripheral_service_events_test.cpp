// The QTF's service events of a peripheral (devices and the link out of and back into service, the
// peripheral status, the reporting configuration), the resets of its data, the table resynchronisation
// marks and its requests to the central side.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "messages/peripheral/csta/csta_image.h"
#include "model/peripheral/agent_event_detail.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_test_support.h"
#include "model/peripheral/peripheral_timer.h"

namespace peripheral_service_events_test_local {

using namespace peripheral_test;

// The statistics and the peripheral's statistics objects, logged in order into the services' log.
struct ReportingDouble : PeripheralStatisticsServices, PeripheralPerformServices {
    // Both doubles write into the fixture's RecordingServices log, so a test can check the order
    // of calls across the separate interfaces. SetUp must assign the pointer before a peripheral
    // calls in, since Add dereferences it unchecked.
    RecordingServices* log = nullptr;
    // hasVoice is the answer of both ApplyPeripheralRecord and ReinitializeVoice; a test sets it
    // to false to act out a peripheral without a voice performance object.
    bool hasGlobal = true, hasVoice = true;
    // The mode starts nonzero so that its loss shows: ReinitializeGlobal sets it to 0, and only a
    // caller that read it beforehand can write 7 back.
    int32_t mode = 7, status = 0;
    void Add(const std::string& s) { log->Add(s); }
    void ReinitializeSkillGroups(Peripheral&, int32_t mrd) override {
        Add("ReinitializeSkillGroups(" + std::to_string(mrd) + ")");
    }
    void ReinitializeServices(Peripheral&, int32_t mrd) override {
        Add("ReinitializeServices(" + std::to_string(mrd) + ")");
    }
    void ReinitializeTrunkGroups(Peripheral&) override { Add("ReinitializeTrunkGroups"); }
    bool HasGlobalPerform(Peripheral&) override { return hasGlobal; }
    int32_t GetGlobalPeripheralMode(Peripheral&) override { return mode; }
    void SetGlobalPeripheralMode(Peripheral&, int32_t m) override {
        Add("SetGlobalPeripheralMode(" + std::to_string(m) + ")");
        mode = m;
    }
    void ReinitializeGlobal(Peripheral&, int32_t flag) override {
        Add("ReinitializeGlobal(" + std::to_string(flag) + ")");
        mode = 0;
    }
    int32_t GetGlobalPeripheralStatus(Peripheral&) override { return status; }
    // Not logged, unlike the mode setter, so the IVR status test can compare the whole log with
    // the trunk calls alone and read the stored status from the field.
    void SetGlobalPeripheralStatus(Peripheral&, int32_t s) override { status = s; }
    // Only the value argument is logged; the IVR status test puts 99 into the record at byte 36
    // and expects to see it here.
    bool ApplyPeripheralRecord(Peripheral&, const uint8_t*, size_t, int32_t value) override {
        Add("ApplyPeripheralRecord(" + std::to_string(value) + ")");
        return hasVoice;
    }
    bool ReinitializeVoice(Peripheral&, int32_t flag) override {
        Add("ReinitializeVoice(" + std::to_string(flag) + ")");
        return hasVoice;
    }
    void AdvanceInterval(Peripheral&) override { Add("AdvanceInterval"); }
    void InactiveTimeout(Peripheral&) override { Add("InactiveTimeout"); }
    void ActivateRTCallbacks(Peripheral&) override { Add("ActivateRTCallbacks"); }
};

// Logs the trunk calls with the ID of the peripheral they act on first and the IVR's second, so
// "ResetIVRTrunks(5001,6000)" reads as call manager 5001 losing the trunks of IVR 6000.
struct LinkDouble : PeripheralTrunkServices {
    RecordingServices* log = nullptr;
    void SetTrunkStatesUnknown(Peripheral&) override { log->Add("SetTrunkStatesUnknown"); }
    void ReinstateIVRTrunks(Peripheral& cm, int32_t ivr) override {
        log->Add("ReinstateIVRTrunks(" + std::to_string(cm.GetPeripheralID()) + "," + std::to_string(ivr) +
                 ")");
    }
    void ResetIVRTrunks(Peripheral& cm, int32_t ivr) override {
        log->Add("ResetIVRTrunks(" + std::to_string(cm.GetPeripheralID()) + "," + std::to_string(ivr) + ")");
    }
};

// Gives each test peripheral 5000 of client type 30, attached to a control block and already in
// QTF_ACTIVE, with the statistics and trunk interfaces pointed at the doubles.
class ServiceEventsTest : public PeripheralFixture {
  protected:
    // The doubles get their log and are registered before the peripheral is made, so whatever it
    // calls from construction onwards is recorded.
    void SetUp() override {
        PeripheralFixture::SetUp();
        reporting.log = &services;
        links.log = &services;
        SetPeripheralStatisticsServices(&reporting);
        SetPeripheralPerformServices(&reporting);
        SetPeripheralTrunkServices(&links);
        block = std::make_unique<QTFCtrlBlock>(1, 40, "qtf1");
        peripheral = Make(5000, 30);
        EXPECT_TRUE(peripheral->SetQTFCtrlBlock(block.get()));
        peripheral->SetStateValue(QTF_ACTIVE);
        // The trace about dropped IVR updates is held back after its first appearance by state
        // shared between peripherals. Without this reset, a test that counts it would depend on
        // which tests ran before.
        Peripheral::ResetDroppingTraceForTest();
    }
    // The peripherals go first, while the services are still registered and the control block
    // still exists, because their destruction may call into either. The base fixture is taken down
    // last.
    void TearDown() override {
        peripheral.reset();
        others.clear();
        SetPeripheralStatisticsServices(nullptr);
        SetPeripheralPerformServices(nullptr);
        SetPeripheralTrunkServices(nullptr);
        PeripheralFixture::TearDown();
    }
    // Cancels the media login request timer of the new peripheral, so no test starts with that
    // timer pending. The peripheral has no control block yet; a test that needs one attaches it
    // itself.
    std::unique_ptr<Peripheral> Make(int32_t id, int32_t clientType) {
        auto p = std::make_unique<Peripheral>(id, "p", clientType);
        p->GetTimer(PeripheralTimer::kMediaLoginRequest)->Cancel();
        return p;
    }
    // Builds an event for peripheral 5000 with the device text at byte 12 and the cause at byte
    // 76. The text is copied without its terminator and relies on the zeroed image to end it, so
    // it must stay below 64 characters to leave the cause word and a zero byte intact. Type 97 is
    // what SetDeviceOutOfService accepts, 96 what SetDeviceBackInService accepts.
    static CSTAImage ServiceEvent(uint16_t type, const char* device, int32_t cause) {
        CSTAImage image{};
        image.SetHeader(5000, 4, type);
        std::memcpy(image.bytes + 12, device, std::strlen(device));
        platform::StoreU32(image.bytes + 76, static_cast<uint32_t>(cause));
        return image;
    }
    // Looks for a part of a trace in all traces collected so far, not just the latest. A test that
    // wants to prove a trace is absent, or comes from one particular call, has to clear the traces
    // first.
    bool Traced(const std::string& part) const {
        for (const auto& t : traces) {
            if (t.find(part) != std::string::npos) return true;
        }
        return false;
    }
    // Packs bit 0 of the seven tables' flags into one number, the agent table lowest and the
    // peripheral performance table highest. A full reset therefore reads 0x7F, and a mark on the
    // agent table alone reads 0x01.
    int32_t SyncFlags() const {
        const Peripheral& p = *peripheral;
        return (p.GetAgentTableFlags() & 1) | (p.GetAgentGroupTableFlags() & 1) << 1 |
               (p.GetServiceTableFlags() & 1) << 2 | (p.GetRouteTableFlags() & 1) << 3 |
               (p.GetTrunkGroupTableFlags() & 1) << 4 | (p.GetNetworkTrunkGroupTableFlags() & 1) << 5 |
               (p.GetPeripheralPerformFlags() & 1) << 6;
    }

    ReportingDouble reporting;
    LinkDouble links;
    // The peripheral receives this block as a raw pointer, so the block must outlive it. Declaring
    // it first also gives that order when the members are destroyed.
    std::unique_ptr<QTFCtrlBlock> block;
    std::unique_ptr<Peripheral> peripheral;
    std::vector<std::unique_ptr<Peripheral>> others;
};

// CSTA_OUT_OF_SERVICE by cause: a reset of the peripheral's data keeps the link, a device target goes
// to the CTI servers, anything else takes the link down.
TEST_F(ServiceEventsTest, OutOfServiceFollowsItsCause) {
    struct Case {
        const char* device;
        int32_t cause;
        int32_t state;
        // Expected service events in the order they are raised: where the link event and the data
        // reset both occur, the link event comes first.
        std::vector<uint32_t> events;
        int32_t syncFlags;
        bool reset, inactive, ctiSent;
    };
    const uint32_t down = Peripheral::kEventPeripheralOutOfService;
    const uint32_t reset = Peripheral::kEventPeripheralDataReset;
    // Cause 30 appears twice because the device decides there: "1234" is a device target and
    // leaves the link up, while an empty device takes it down. Causes 40 and 38 mark all seven
    // tables and differ only in the extra out-of-service event of 38. Cause 37 also resets the
    // data, but with the link down, so only the agent table is marked.
    const Case cases[] = {
        {"", 40, QTF_ACTIVE, {reset}, 0x7F, true, false, false},
        {"", 38, QTF_ACTIVE, {down, reset}, 0x7F, true, false, false},
        {"1234", 30, QTF_ACTIVE, {Peripheral::kEventDeviceTargetOutOfService}, 0, false, false, true},
        // The link going down takes the active QTF out of service, which marks the agent table.
        {"", 30, QTF_NULL, {down}, 0x1, false, false, false},
        {"", 37, QTF_NULL, {down, reset}, 0x1, true, true, false},
        {"9", 12, QTF_NULL, {down}, 0x1, false, false, false},
    };
    services.ctiServers = {{3, 60}};
    env.settings.NumCTIServers = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        // A fresh peripheral for each case, because the table marks and the state of one case
        // would otherwise carry over into the next.
        peripheral = Make(5000, 30);
        peripheral->SetQTFCtrlBlock(nullptr);
        EXPECT_TRUE(peripheral->SetQTFCtrlBlock(block.get()));
        peripheral->SetStateValue(QTF_ACTIVE);
        // Cleared only after the setup, since attaching the block and setting the state may leave
        // entries of their own.
        events.clear();
        services.log.clear();
        output.sent.clear();
        peripheral->SetDeviceOutOfService(ServiceEvent(97, c.device, c.cause));
        EXPECT_EQ(peripheral->GetState(), c.state);
        // Only the three service events are compared; others that the state change raises are left
        // out, while the order of the remaining ones is kept.
        std::vector<uint32_t> raised;
        for (uint32_t id : events) {
            if (id == down || id == reset || id == Peripheral::kEventDeviceTargetOutOfService)
                raised.push_back(id);
        }
        EXPECT_EQ(raised, c.events);
        EXPECT_EQ(SyncFlags(), c.syncFlags);
        // Matches a whole log entry, so the argument counts too: "ReinitializeVoice(0)" would not
        // satisfy a search for "ReinitializeVoice(1)".
        auto logged = [&](const std::string& what) {
            return std::find(services.log.begin(), services.log.end(), what) != services.log.end();
        };
        EXPECT_EQ(logged("ReinitializeVoice(1)"), c.reset);
        EXPECT_EQ(logged("InactiveTimeout"), c.inactive);
        EXPECT_EQ(!output.sent.empty(), c.ctiSent);
        if (c.reset && c.state == QTF_ACTIVE) {
            // The global statistics object keeps its peripheral mode over its reinitialisation.
            EXPECT_TRUE(logged("ReinitializeGlobal(1)"));
            EXPECT_TRUE(logged("SetGlobalPeripheralMode(7)"));
            EXPECT_EQ(services.log.back(), "AdvanceInterval");
        }
        // A reset may have left the double's mode at 0, and the next case again expects 7 to be
        // written back.
        reporting.mode = 7;
    }
    // Type 96 belongs to the opposite event, so the header is refused with a trace even though
    // cause 40 would otherwise reset the data.
    peripheral->SetDeviceOutOfService(ServiceEvent(96, "", 40));
    EXPECT_TRUE(Traced("Peripheral::SetDeviceOutOfService - Invalid ACSHeader received."));
}

TEST_F(ServiceEventsTest, DeviceTargetMessageGoldenAndItsFailures) {
    services.ctiServers = {{3, 60}, {4, 61}};
    services.agentNumber = "1001";
    services.hasInstrument = true;
    services.instrument = "4711";
    env.settings.NumCTIServers = 2;
    env.settings.TraceCTIMsg = true;
    // With cause 30 the device text is read as an AgentSkillTargetID. The path runs from that ID
    // to the agent, from the agent to the instrument, and then to one message per CTI server.
    peripheral->SetDeviceBackInService(ServiceEvent(96, "5001", 30));
    ASSERT_EQ(output.sent.size(), 2u);
    // Words are little-endian: peripheral 5000 is 0x1388, hence 0x88, 0x13. The string is a
    // two-byte length, the characters and zeros up to the next multiple of four, so "4711" takes 2
    // + 4 + 2 = 8 bytes and the body 24.
    const std::vector<uint8_t> golden = {3,    0,    0,    0,    0x88, 0x13, 0, 0,   // CTI server, peripheral
                                         0xFF, 0xFF, 0xFF, 0xFF, 1,    0,    0, 0,   // -1, in service
                                         4,    0,    '4',  '7',  '1',  '1',  0, 0};  // instrument
    EXPECT_EQ(output.sent[0].handle, 60);
    EXPECT_EQ(output.sent[0].type, Peripheral::kCTIDeviceTargetOTSInd);
    EXPECT_EQ(output.sent[0].body, golden);
    EXPECT_EQ(output.sent[1].handle, 61);
    // Each server gets its own body: the first word is the ID of the receiving server, here 4
    // instead of 3.
    EXPECT_EQ(output.sent[1].body[0], 4);
    EXPECT_EQ(events.back(), Peripheral::kEventDeviceTargetInService);
    EXPECT_TRUE(Traced("CTI_DEVICE_TARGET_OTS_IND\tAgentSkillTargetID=5001 InService=TRUE Instrument=4711"));

    // An unknown agent and an agent without instrument: traced, the servers still told with "".
    output.sent.clear();
    services.agentNumber.clear();
    peripheral->SetDeviceOutOfService(ServiceEvent(97, "5002", 30));
    EXPECT_TRUE(Traced("Peripheral::SetDeviceOutOfService - No agent for AgentSkillTargetID 5002 (5002)"));
    services.agentNumber = "1003";
    services.hasInstrument = false;
    peripheral->SetDeviceOutOfService(ServiceEvent(97, "5003", 30));
    EXPECT_TRUE(Traced("No instrument for AgentID 1003 at AgentSkillTarget 5003 (5003)"));
    // Two events to two servers make four messages. An empty instrument takes four bytes, a zero
    // length and padding, so the body shrinks from 24 to 16 + 4 = 20, and the word at byte 12 is 0
    // for out of service.
    ASSERT_EQ(output.sent.size(), 4u);
    EXPECT_EQ(output.sent[3].body.size(), 20u);
    EXPECT_EQ(output.sent[3].body[12], 0);

    // Without a CTI server nothing is sent or traced, and the event is still raised.
    output.sent.clear();
    traces.clear();
    events.clear();
    env.settings.NumCTIServers = 0;
    peripheral->SetDeviceBackInService(ServiceEvent(96, "5001", 30));
    EXPECT_TRUE(output.sent.empty());
    EXPECT_TRUE(traces.empty());
    EXPECT_EQ(events, std::vector<uint32_t>{Peripheral::kEventDeviceTargetInService});
}

TEST_F(ServiceEventsTest, BackInServiceOfTheLinkOnlyNotesTheTime) {
    // Moves the clock away from the time of SetUp, so the equality below can hold only if the
    // event itself stored the current time.
    env.now += 77 * kSecond;
    services.log.clear();
    events.clear();
    // The cause decides here, not the device: the same "5001" that is announced to the CTI servers
    // under cause 30 is ignored under 31.
    peripheral->SetDeviceBackInService(ServiceEvent(96, "5001", 31));
    EXPECT_EQ(peripheral->GetCallServiceInitTime(), env.now);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(output.sent.empty());
    EXPECT_EQ(peripheral->GetState(), QTF_ACTIVE);
    peripheral->SetDeviceBackInService(ServiceEvent(97, "", 1));
    EXPECT_TRUE(Traced("Peripheral::SetDeviceBackInService - Invalid ACSHeader received."));
}

TEST_F(ServiceEventsTest, ReportingConfiguration) {
    // Lays the words out as consecutive 32-bit values. The first is the configuration type; for
    // type 2 the second is the number of services and the service numbers follow.
    auto body = [](std::vector<int32_t> words) {
        std::vector<uint8_t> bytes(words.size() * 4);
        for (size_t i = 0; i < words.size(); ++i)
            platform::StoreU32(&bytes[4 * i], static_cast<uint32_t>(words[i]));
        return bytes;
    };
    auto send = [&](std::vector<int32_t> words) {
        const auto bytes = body(std::move(words));
        peripheral->ProcessQTFReportingConfigInd(bytes.data(), bytes.size(), true);
    };
    send({1, 2});
    EXPECT_EQ(peripheral->GetRulesForConferencedCallIDs(), 2);
    // An unknown rule does not keep the previous one: the value goes from 2 back to 1.
    send({1, 3});
    EXPECT_EQ(peripheral->GetRulesForConferencedCallIDs(), 1);
    EXPECT_TRUE(Traced("Unknown Conference CallID Rule 3 specified from Peripheral 5000"));

    // 256 services are accepted; service numbers 0 and 256 are traced, not recorded.
    std::vector<int32_t> all = {2, 256};
    // Fills in the numbers 1 to 256, then the line after the loop overwrites the first with 0. The
    // list thus holds 0 and 2 to 256, which is why service 1 is expected to be missing and 255 to
    // be present.
    for (int32_t i = 0; i < 256; ++i) all.push_back(i + 1);
    all[2] = 0;
    send(all);
    EXPECT_FALSE(peripheral->IsThirdPartyServiceSupported(1));
    EXPECT_TRUE(peripheral->IsThirdPartyServiceSupported(255));
    EXPECT_EQ(peripheral->GetState(), QTF_ACTIVE);
    // A count the body does not hold is refused before any number is read; the table stays empty.
    send({2, 3, 13});
    EXPECT_FALSE(peripheral->IsThirdPartyServiceSupported(13));
    EXPECT_TRUE(Traced("BAD message from peripheral 5000: 3 services in 4 bytes"));
    send({2, 1, 13});
    EXPECT_TRUE(peripheral->IsThirdPartyServiceSupported(13));
    EXPECT_TRUE(Traced("Peripheral 5000 supports CSTA_CONSULTATION_CALL TPService"));
    traces.clear();
    // An empty list is valid: it clears the table without a trace.
    send({2, 0});
    EXPECT_FALSE(peripheral->IsThirdPartyServiceSupported(13));
    EXPECT_TRUE(traces.empty());
    // 257 services: the table is cleared and the QTF dropped to QTF_NULL.
    send({2, 1, 13});
    // The body carries no numbers at all, yet the traces are about the count: the limit of 256
    // takes precedence over the check of the body's size.
    send({2, 257});
    EXPECT_FALSE(peripheral->IsThirdPartyServiceSupported(13));
    EXPECT_EQ(peripheral->GetState(), QTF_NULL);
    EXPECT_TRUE(Traced("INVALID NUMBER OF SERVICES "));
    EXPECT_TRUE(Traced("Number of services provided 257"));

    traces.clear();
    send({3, 5});
    EXPECT_TRUE(traces.empty());
    send({4, 1});
    EXPECT_EQ(peripheral->GetZeroTrunksOnOutOfService(), 1);
    const auto unknown = body({9, 0});
    // The last argument selects the side named in the trace; false gives SideB.
    peripheral->ProcessQTFReportingConfigInd(unknown.data(), unknown.size(), false);
    EXPECT_TRUE(Traced(
        "ProcessQTFReportingConfigInd: Unknown ConfigType 9 specified from Peripheral 5000 on Side SideB."));
    // Four bytes hold the type but no value word, so the message is dropped before the type is
    // looked at.
    peripheral->ProcessQTFReportingConfigInd(unknown.data(), 4, false);
    EXPECT_TRUE(Traced("is too short: dropped"));
}

// On a simplified controller an IVR peripheral reports only its status; a change between up and down
// takes its share of the linked call managers out of or back into service.
TEST_F(ServiceEventsTest, SimplifiedIVRStatus) {
    // Client type 51 selects the simplified controller; further down, 3 selects another one, and
    // the same IVR then takes the whole record.
    env.settings.KQClientType = 51;
    env.settings.TraceSimplified = true;
    auto ivr = Make(6000, 13);
    auto cm = Make(5001, 30);
    // The IVR reaches its call managers through this link, which is how a status report for 6000
    // ends in a trunk call for 5001.
    ivr->AddAgentPeripheral(cm.get());
    // The status is the last word, at byte 176, so the record needs all 180 bytes.
    std::vector<uint8_t> record(180, 0);
    // Sends one report and returns a copy of just the calls it caused, as the log is cleared
    // beforehand.
    auto report = [&](Peripheral& p, int32_t status) {
        platform::StoreU32(&record[176], static_cast<uint32_t>(status));
        services.log.clear();
        p.UpdatePeripheralPerform(record.data(), record.size());
        return services.log;
    };
    EXPECT_EQ(report(*ivr, 64), std::vector<std::string>{"ResetIVRTrunks(5001,6000)"});
    EXPECT_EQ(reporting.status, 64);
    // The stored status is already 64, so nothing has changed and no trunk is touched.
    EXPECT_TRUE(report(*ivr, 64).empty());
    // 70 is put in place directly as another status that counts as down. Going from there to 10
    // crosses to up and reinstates the trunks; the later step from 10 to 20 stays within up and
    // calls nothing.
    reporting.status = 70;
    EXPECT_EQ(report(*ivr, 10), std::vector<std::string>{"ReinstateIVRTrunks(5001,6000)"});
    EXPECT_EQ(reporting.status, 10);
    EXPECT_TRUE(report(*ivr, 20).empty());
    int dropping = 0;
    for (const auto& t : traces)
        dropping += t.find("Dropping Peripheral update from IVR PID:6000") != std::string::npos;
    // Four reports were dropped, but the trace appears once.
    EXPECT_EQ(dropping, 1);
    EXPECT_TRUE(Traced("PID:6000 status (64) indicates DOWN."));
    EXPECT_TRUE(Traced("PID:6000 status (10) indicates UP."));

    // A call manager on the simplified controller, and an IVR elsewhere, take the table.
    platform::StoreU32(&record[36], 99);
    // The status is the same 64 that took the IVR's trunks down; for a call manager the record is
    // applied and no trunk call is made.
    EXPECT_EQ(report(*cm, 64), std::vector<std::string>{"ApplyPeripheralRecord(99)"});
    env.settings.KQClientType = 3;
    reporting.hasVoice = true;
    services.log.clear();
    EXPECT_EQ(report(*ivr, 64), std::vector<std::string>{"ApplyPeripheralRecord(99)"});
    EXPECT_TRUE(report(*ivr, 0).size() == 1);
    // A short record is dropped.
    services.log.clear();
    ivr->UpdatePeripheralPerform(record.data(), 100);
    EXPECT_TRUE(services.log.empty());
    // The call manager is declared after the IVR and so destroyed before it; the link has to be
    // removed while both exist.
    ivr->RemoveAgentPeripheral(cm.get());
}

TEST_F(ServiceEventsTest, SyncTableMarksEachTable) {
    // Type 15 is accepted with 0 but marks none of the seven tables, while type 3 is refused with
    // 5. The return value alone therefore does not tell whether a table was marked.
    EXPECT_EQ(peripheral->SyncTable(15, 1), 0);
    EXPECT_EQ(SyncFlags(), 0);
    EXPECT_EQ(peripheral->SyncTable(3, 1), 5);
    EXPECT_EQ(SyncFlags(), 0);
    // Pairs each table type with its bit in SyncFlags; type 4, for instance, marks the service
    // table, bit 2. The marks add up over the loop, so a type that marked a second table or
    // cleared an earlier one would fail at once.
    const std::pair<int32_t, int32_t> tables[] = {{1, 0x01}, {2, 0x02},  {4, 0x04}, {6, 0x08},
                                                  {8, 0x10}, {13, 0x20}, {10, 0x40}};
    int32_t expected = 0;
    for (const auto& [type, bit] : tables) {
        EXPECT_EQ(peripheral->SyncTable(type, 1), 0);
        expected |= bit;
        EXPECT_EQ(SyncFlags(), expected) << type;
    }
}

TEST_F(ServiceEventsTest, ResetPeripheralDataObjectsInOrder) {
    // Client type 30 has trunks to reset, 52 does not. The second pass also runs without a voice
    // performance object, which is traced but does not stop the reset: ResetMeters still follows.
    for (int32_t clientType : {30, 52}) {
        peripheral = Make(5000, clientType);
        services.log.clear();
        events.clear();
        reporting.hasVoice = clientType == 30;
        peripheral->ResetPeripheralDataObjects(1);
        std::vector<std::string> expected = {"RemoveAllRoutedCalls", "ResetVoiceDomains(1)",
                                             "ReinitializeSkillGroups(1)"};
        if (clientType == 30) {
            expected.insert(expected.end(), {"SetTrunkStatesUnknown", "ReinitializeTrunkGroups"});
        }
        expected.insert(expected.end(), {"ReinitializeServices(1)", "ReinitializeVoice(1)", "ResetMeters"});
        // Comparing the whole log also shows that this call leaves the global statistics object
        // alone; that object is reset on the out-of-service path.
        EXPECT_EQ(services.log, expected) << clientType;
        EXPECT_EQ(events, std::vector<uint32_t>{Peripheral::kEventPeripheralDataReset});
    }
    EXPECT_TRUE(
        Traced("Peripheral::ResetPeripheralDataObjects -Voice MRD Peripheral Performance Object not found on "
               "PID:5000!"));
}

TEST_F(ServiceEventsTest, RequestsToTheCentralSideGolden) {
    peripheral->GetPeripheralsTempIDReq();
    // Brings the transaction ID to the top of its signed 16-bit range. The next request wraps it
    // to -32768, which is sign-extended into the 32-bit field as 0x00, 0x80, 0xFF, 0xFF.
    peripheral->SetPDServiceTransactionID(32767);
    peripheral->GetPeripheralsTempIDReq();
    peripheral->GetPeripheralTimeResp(0x01020304, -2);
    ASSERT_EQ(output.sent.size(), 3u);
    EXPECT_EQ(output.sent[0].type, 20);
    EXPECT_EQ(output.sent[0].subHeaderType, 2);
    EXPECT_EQ(output.sent[0].body, (std::vector<uint8_t>{0xFF, 0xFF, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(output.sent[1].body, (std::vector<uint8_t>{0xFF, 0xFF, 0, 0, 0x00, 0x80, 0xFF, 0xFF}));
    EXPECT_EQ(output.sent[2].type, 16);
    EXPECT_EQ(output.sent[2].subHeaderType, 1);
    // The time follows the two-byte -1 directly, without the two zero bytes of the ID request, so
    // the words start at byte 2 and the body is 10 bytes long.
    EXPECT_EQ(output.sent[2].body, (std::vector<uint8_t>{0xFF, 0xFF, 4, 3, 2, 1, 0xFE, 0xFF, 0xFF, 0xFF}));

    // An IVR peripheral of a simplified controller asks for nothing.
    env.settings.KQClientType = 51;
    env.settings.TraceSimplified = true;
    auto ivr = Make(6000, 13);
    output.sent.clear();
    ivr->GetPeripheralsTempIDReq();
    EXPECT_TRUE(output.sent.empty());
    // The request is turned away before the transaction ID is advanced, so the ID stays at 0.
    EXPECT_EQ(ivr->GetPDServiceTransactionID(), 0);
    EXPECT_TRUE(Traced("Ignoring Temp ID Request for IVR PID:6000"));
}

TEST_F(ServiceEventsTest, RestartServicesByStateAndApplicationPaths) {
    peripheral->SetStateValue(QTF_IDLE);
    peripheral->ConfigurationComplete();  // asks for the range once
    output.sent.clear();
    services.log.clear();
    // The range has already been asked for and no application path is active, so there is nothing
    // to restart.
    peripheral->RestartServices(0);
    EXPECT_TRUE(services.log.empty());
    EXPECT_TRUE(output.sent.empty());
    services.activeApplicationPath = true;
    // Marks the range as needed again; without this the restart would start the timer but send no
    // second request.
    peripheral->SetTempIDRangeNeeded();
    peripheral->RestartServices(0);
    EXPECT_EQ(services.log, std::vector<std::string>{"StartPDRequestTimer(1)"});
    EXPECT_EQ(output.sent.size(), 1u);
    // The request for the active domain pairs is traced under the task-event or PD-message tracing,
    // whatever the trace mask.
    const char* kPairsTrace = "Sending START_PD_REQ for active MRD pairs on PeripheralID:5000.";
    EXPECT_FALSE(Traced(kPairsTrace));
    env.settings.TraceTaskOrPDMessages = true;
    peripheral->RestartServices(0);
    EXPECT_TRUE(Traced(kPairsTrace));
    services.log.clear();
    // The state changes what is restarted: in QTF_ACTIVE the PD timer gets 0 instead of 1 and the
    // RC request timer is started as well.
    peripheral->SetStateValue(QTF_ACTIVE);
    peripheral->RestartServices(0);
    EXPECT_EQ(services.log, (std::vector<std::string>{"StartPDRequestTimer(0)", "StartRCRequestTimer"}));
}

TEST_F(ServiceEventsTest, QueryActiveCallsWithoutCallsSendsOnlyTheEnd) {
    // These messages go to the sink rather than to output. The single end message still names the
    // peripheral in its first word, so the receiver can tell whose query is finished.
    sink.sent.clear();
    peripheral->QueryActiveCalls();
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(sink.sent[0].type, 30);
    EXPECT_EQ(sink.sent[0].Word(0), 5000);
}

// The agent event detail record: exactly 25 words and six VStrings, zero-filled.
TEST(AgentEventDetailTest, GoldenRecord) {
    AgentEventDetailInput input;
    input.agentSkillTargetID = 5001;
    input.agentExtension = "12";
    input.mrdID = 1;
    input.domainState = 2;
    input.direction = 1;
    // The two limits are added into one word of the record: 4 + 1 gives the 5 that follows the
    // skill group.
    input.maxTaskLimit = 4;
    input.furtherLimit = 1;
    input.state = {11, 22, 3, 44, 55, 6, "55", "W"};
    input.eventCode = 5;
    input.reasonCode = 7;
    input.duration = 30;
    input.eventTimeHigh = 1;
    input.eventTimeLow = 2;
    input.loginTimeHigh = 3;
    input.loginTimeLow = 4;
    AgentEventDetailClock clock;
    // Times count in units of 100 ns. The 123456 beyond the full second is cut off, so the record
    // holds 133000000000000000, or 0x01D882CB and 0x9B208000, high word first.
    const uint64_t now = 133000000000123456ull;
    const std::vector<uint8_t> record = BuildAgentEventDetail(input, clock, now);
    // The 25 words take 100 bytes. Each string is a two-byte length, its characters and at least
    // one zero, filled up to a multiple of four: "12" takes 8 bytes, "W" and an empty string 4
    // each.
    const std::vector<uint8_t> golden = {
        0x89, 0x13, 0, 0, 0xCB, 0x82, 0xD8, 0x01, 0x00, 0x80, 0x20, 0x9B,  // STID, event
                                                                           // date-time
        3, 0, 0, 0, 4, 0, 0, 0,                                            // login date-time
        5, 0, 0, 0, 7, 0, 0, 0, 1, 0, 0, 0, 30, 0, 0, 0,                   // code, reason, MRD, duration
        11, 0, 0, 0, 22, 0, 0, 0, 3, 0, 0, 0, 44, 0, 0, 0,                 // router call key, seq, PCK
        1, 0, 0, 0, 2, 0, 0, 0,                                            // event time
        6, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,                    // task, state, direction, 0
        55, 0, 0, 0, 5, 0, 0, 0,                                           // skill group, task limits
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0,
        '1', '2', 0, 0, 0, 0,        // extension
        2, 0, '5', '5', 0, 0, 0, 0,  // DN
        0, 0, 0, 0,                  // session ID
        1, 0, 'W', 0,                // wrap-up data
        0, 0, 0, 0, 0, 0, 0, 0,      // two empty strings
    };
    EXPECT_EQ(record, golden);
}

TEST(AgentEventDetailTest, EventsOfOneSecondLieFiveMillisecondsApart) {
    AgentEventDetailInput input;
    input.eventCode = 13;
    input.mrdID = 2;
    input.agentExtension = "12";
    input.state = {11, 22, 3, 44, 55, 6, "55", "W"};
    // The clock remembers the last second and counts the events within it, so the same object must
    // serve the whole sequence.
    AgentEventDetailClock clock;
    const uint64_t second = 133000000000000000ull;
    auto lowWord = [](const std::vector<uint8_t>& r) { return platform::LoadU32(r.data() + 8); };
    const uint64_t times[] = {second + 1, second + 9'999'999, second + 5'000'000, second + 10'000'000};
    // Only the second of the time counts, not its fraction: the third event is earlier than the
    // second one but still gets the next step, 2 * 50,000 = 100,000 units or 10 ms. The fourth
    // falls into a new second and starts again at 0.
    const uint64_t expected[] = {second, second + 50'000, second + 100'000, second + 10'000'000};
    for (size_t i = 0; i < 4; ++i) {
        const auto record = BuildAgentEventDetail(input, clock, times[i]);
        EXPECT_EQ(lowWord(record), static_cast<uint32_t>(expected[i] & 0xFFFFFFFFu)) << i;
        // Event 13 is no task event; a domain other than voice has no extension.
        EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(record.data() + 36)), -1);
        EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(record.data() + 60)), -1);
        EXPECT_EQ(platform::LoadU32(record.data() + 76), 0u);
        // All six strings are empty at 4 bytes each, although the input carries an extension, a DN
        // and wrap-up data.
        EXPECT_EQ(record.size(), 100u + 4 * 6);
    }
    // Event code 1 takes the login date-time as its event date-time.
    input.eventCode = 1;
    input.loginTimeHigh = 0x01D882CB;
    input.loginTimeLow = 0x9B208000 + 77;
    // The time passed in is 0 and plays no part. The 77 units of the login time are cut off just
    // like those of a current time.
    const auto login = BuildAgentEventDetail(input, clock, 0);
    EXPECT_EQ(platform::LoadU32(login.data() + 8), 0x9B208000u);  // a new second: counter 0
}

}  // namespace peripheral_service_events_test_local
