// The router's device-target pre-call on a live peripheral: filed in the voice list of the peripheral,
// announced to the CTI servers (CTI type 35) and to the QTF (notification 19 with the 2720-byte record), held
// back by a pre-call delay, replaced by a second one for the same target and key; and the pre-route kept in
// the KQ-wide list with its record to the QTF (notification 10).
#include "routing/pre_calls/pre_call_processing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "config/decoders/config_rows.h"
#include "config/model_objects/dialed_number.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_maker.h"
#include "controller/pre_routed/pre_routed_call_pool.h"
#include "controller/qvo_ctrl_block.h"
#include "cti/requests/cti_call_data_requests.h"
#include "messages/central/ecc/ecc_config_management.h"
#include "messages/central/ecc/ecc_test_support.h"
#include "messages/central/ecc/expanded_call_context.h"
#include "model/agent/agent.h"
#include "model/agent/seams/agent_peripheral_tables.h"
#include "model/call/active/active_calls.h"
#include "model/call/call.h"
#include "model/call/call_pool.h"
#include "model/multichannel/mrd_performance.h"
#include "model/peripheral/device_target/device_target_abort.h"
#include "model/peripheral/device_target/pre_call_adapter.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_test_support.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "platform/byte_order.h"
#include "reporting/prerouted/peripheral_pre_routed_lists.h"
#include "routing/call_source/call_source_calls.h"
#include "routing/call_source/vru_component.h"
#include "routing/call_source/vru_component_tables.h"
#include "routing/requests/route_request_operation.h"
#include "routing/route_answers.h"
#include "routing/routed_call_providers.h"
#include "routing/translation_routes_request.h"
#include "statistics/kq_statistics/pre_routed_calls.h"
#include "statistics/peripheral/peripheral_statistics.h"

namespace pre_call_processing_test_local {

namespace pcm = pre_call_messages;
using peripheral_test::kSecond;

std::vector<uint8_t> Words(std::initializer_list<int32_t> words) {
    std::vector<uint8_t> bytes(words.size() * 4);
    size_t at = 0;
    for (int32_t word : words) {
        platform::StoreU32(bytes.data() + at, static_cast<uint32_t>(word));
        at += 4;
    }
    return bytes;
}

// Where `pattern` starts in `body`; npos when it is not there.
size_t Find(const std::vector<uint8_t>& body, const std::vector<uint8_t>& pattern) {
    auto at = std::search(body.begin(), body.end(), pattern.begin(), pattern.end());
    return at == body.end() ? std::string::npos : static_cast<size_t>(at - body.begin());
}

// Peripheral 5000 (client type 30) with its QTF active and told of device-target pre-calls; CTI server 1 on
// handle 40.
class PreCallProcessingTest : public peripheral_test::PeripheralFixture {
  protected:
    void SetUp() override {
        PeripheralFixture::SetUp();
        InstallPreRoutedCallPool();
        InstallPeripheralStatistics();
        InstallPreRoutedCallLists();
        RemovePeripheralMaker();
        RegisterPeripheralMaker([](int32_t id, const char* name, int32_t clientType) -> PeripheralBase* {
            return new Peripheral(id, name, clientType);
        });
        info = GetGlobalInformation();
        info->CreateGlobalObject();
        info->CreateQVOCtrlBlock();
        block = info->GetQVOCB();
        info->SetCurrentTime(env.now, 0);
        peripheral = dynamic_cast<Peripheral*>(block->AddPeripheral(5000, "PR1", 30));
        ASSERT_NE(peripheral, nullptr);
        qtf = std::make_unique<QTFCtrlBlock>(1, 11, "qtf1");
        ASSERT_TRUE(peripheral->SetQTFCtrlBlock(qtf.get()));
        peripheral->SetStateValue(3);  // QTF active
        peripheral->SetNotifyDeviceTargetPreCall(1);
        block->SetNumCTIServers(1);
        services.ctiServers = {{1, 40}};
    }
    void TearDown() override {
        // What InstallRoutedCallProviders put in place, for the tests that install them.
        SetRoutedCallCalls(nullptr);
        SetPostRouteClearing(nullptr);
        SetPreRoutedCallMembers(nullptr);
        SetPreRoutedCallCalls(nullptr);
        peripheral_statistics::ForgetAll();
        peripheral = nullptr;
        info->DestroyQVOCtrlBlock();
        info->DestroyGlobalObject();
        qtf.reset();
        RemovePeripheralMaker();
        SetPreRoutedCallLists(nullptr);
        SetPreCallDomainLists(nullptr);
        UninstallPeripheralStatistics();
        PeripheralFixture::TearDown();
    }
    // The router's pre-route as the central controller sends it.
    static void SendPreRoute(const pcm::CallPreRoute& m) {
        const std::vector<uint8_t> bytes = pcm::Write(m);
        pre_routing::ProcessICCallPreRouteInd(bytes.data(), bytes.size());
    }
    // The peripheral's request at translation route target 8100 (route register request 3), for `call`.
    TranslationRouteOutcome RequestAt8100(int32_t crossRef, Call* call) {
        RouteRequestEvent event;
        event.routeRegisterReqID = 3;
        event.routingCrossRefID = crossRef;
        return ProcessTranslationRouteRequest(*peripheral, event, call, 8100, RouteRequestRouteData{});
    }
    static pcm::DeviceTargetPreCall PreCall(int32_t target = 7100, int32_t callID = 77) {
        pcm::DeviceTargetPreCall m;
        m.peripheralID = 5000;
        m.routeID = 6001;
        m.routeCrossRefID = 901;
        m.key = {150001, callID};
        m.networkTargetID = target;
        m.sequenceNumber = 2;
        m.delayQTime = 10;
        m.delayRouterTime = 14;
        m.agentSkillTargetID = 4001;
        m.skillGroupSkillTargetID = 3001;
        m.callTypeID = 12;
        m.invokeID = 99;
        m.networkCallFlags = 2;  // whisper
        m.dialedNumber = "8005550100";
        m.ani = "4085550111";
        m.variables[0] = "pv-one";
        m.ecc = {0xA1, 0xA2, 0xA3};
        m.agentGreeting = "hello";
        m.callGUID = "guid-1";
        m.enabledServices = {7};
        return m;
    }
    void Deliver(const pcm::DeviceTargetPreCall& m) {
        const std::vector<uint8_t> bytes = pcm::Write(m);
        pre_routing::ProcessPDDeviceTargetPreCallInd(bytes.data(), bytes.size());
    }
    QVOPreRoutedCall* Pending(int32_t target, int32_t callID = 77) {
        return pre_routed_lists::FindByTarget(*peripheral, 1, target, RouterCallKey{150001, callID});
    }
    int32_t VoiceCount() {
        PeripheralPerform* voice = peripheral_statistics::PerformOf(*peripheral, 1, false);
        return voice != nullptr ? voice->m_NumPreRoutedCalls : -1;
    }
    // The QTF bodies that carry a pre-call record (code 19 followed by route 6001).
    std::vector<size_t> PreCallRecords(std::vector<std::vector<uint8_t>>* bodies = nullptr) {
        std::vector<size_t> at;
        for (const peripheral_test::SentMessage& m : sink.sent) {
            const size_t found = Find(m.body, Words({19, 6001}));
            if (found == std::string::npos) continue;
            at.push_back(found + 4);
            if (bodies != nullptr) bodies->push_back(m.body);
        }
        return at;
    }

    GlobalInformation* info = nullptr;
    QVOCtrlBlock* block = nullptr;
    Peripheral* peripheral = nullptr;
    std::unique_ptr<QTFCtrlBlock> qtf;
};

TEST_F(PreCallProcessingTest, APreCallIsFiledAnnouncedToTheCTIServerAndSentToTheQTF) {
    Deliver(PreCall());
    QVOPreRoutedCall* call = Pending(7100);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(VoiceCount(), 1);
    EXPECT_EQ(call->GetPreRouteType(), 1);
    EXPECT_EQ(call->GetDelayTime(), 4);  // DelayRouterTime - DelayQTime
    EXPECT_STREQ(call->GetPeripheralVariable(0), "pv-one");

    std::vector<std::vector<uint8_t>> bodies;
    const std::vector<size_t> records = PreCallRecords(&bodies);
    ASSERT_EQ(records.size(), 1u);
    const uint8_t* record = bodies[0].data() + records[0];
    auto word = [record](size_t at) { return static_cast<int32_t>(platform::LoadU32(record + at)); };
    EXPECT_EQ(word(8), 150001);
    EXPECT_EQ(word(12), 77);
    EXPECT_EQ(word(16), 7100);
    EXPECT_EQ(word(20), 2);
    EXPECT_EQ(word(24), 10);
    EXPECT_EQ(word(28), -1);  // no route configured: no service
    EXPECT_EQ(word(32), 0);   // requery off
    EXPECT_EQ(word(44), 4001);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + 48)), "8005550100");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + 88)), "4085550111");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + 208)), "pv-one");
    EXPECT_EQ(word(620), 3);
    EXPECT_EQ(record[624], 0xA1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + 2628)), "hello");
    EXPECT_EQ(word(2664), 1);   // whisper
    EXPECT_EQ(word(2668), -1);  // no primary call
    EXPECT_EQ(word(2716), 0);   // not a re-send

    ASSERT_EQ(output.sent.size(), 1u);
    const auto& cti = output.sent[0];
    EXPECT_EQ(cti.handle, 40);
    EXPECT_EQ(cti.type, pre_routing::kCTIDeviceTargetPreCallInd);
    EXPECT_EQ(cti.subHeaderType, 255);
    auto ctiWord = [&cti](size_t i) {
        return static_cast<int32_t>(platform::LoadU32(cti.body.data() + 4 * i));
    };
    EXPECT_EQ(ctiWord(0), 1);     // the CTI number
    EXPECT_EQ(ctiWord(1), 5000);  // peripheral
    EXPECT_EQ(ctiWord(3), -1);    // the pre-call's own cross reference: never filled
    EXPECT_EQ(ctiWord(4), 150001);
    EXPECT_EQ(ctiWord(7), 7100);
    EXPECT_EQ(ctiWord(18), 1);  // one enabled service, last of the 18 fields
    // The last four bytes: service type 7 and 0.
    EXPECT_EQ(platform::LoadU16(cti.body.data() + cti.body.size() - 4), 7);
}

TEST_F(PreCallProcessingTest, ASecondPreCallForTheSameTargetAndKeyReplacesTheFirst) {
    Deliver(PreCall());
    QVOPreRoutedCall* first = Pending(7100);
    ASSERT_NE(first, nullptr);
    Deliver(PreCall());
    EXPECT_EQ(VoiceCount(), 1);
    EXPECT_EQ(PreCallRecords().size(), 2u);
    // Another target keeps its own.
    Deliver(PreCall(7200));
    EXPECT_EQ(VoiceCount(), 2);
}

TEST_F(PreCallProcessingTest, APreCallDelayHoldsTheRecordUntilTheDelayedSend) {
    block->SetPreCallDelay(5);
    Deliver(PreCall());
    EXPECT_TRUE(PreCallRecords().empty());
    QVOPreRoutedCall* call = Pending(7100);
    ASSERT_NE(call, nullptr);
    EXPECT_NE(call->GetPreCallDelayStartTime(), 0u);
    info->SetCurrentTime(env.now + 5 * kSecond, 0);
    peripheral_statistics::ManagerOf(*peripheral).ProcessDelayedPreCalls();
    std::vector<std::vector<uint8_t>> bodies;
    const std::vector<size_t> records = PreCallRecords(&bodies);
    ASSERT_EQ(records.size(), 1u);
    // The held record names no cross reference (the pre-call keeps none) and is not a re-send.
    EXPECT_EQ(platform::LoadU32(bodies[0].data() + records[0] + 4), 0xFFFFFFFFu);
    EXPECT_EQ(platform::LoadU32(bodies[0].data() + records[0] + 12), 77u);
    EXPECT_EQ(platform::LoadU32(bodies[0].data() + records[0] + 2716), 0u);
    EXPECT_EQ(call->GetPreCallDelayStartTime(), 0u);
    peripheral_statistics::ManagerOf(*peripheral).ProcessDelayedPreCalls();
    EXPECT_EQ(PreCallRecords().size(), 1u);  // once only
    // The side that talks to the QTF changes: every pending pre-call goes again, marked as a re-send.
    peripheral_statistics::ManagerOf(*peripheral).SendDtPreCallsToQTF(0);
    bodies.clear();
    const std::vector<size_t> again = PreCallRecords(&bodies);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(platform::LoadU32(bodies[1].data() + again[1] + 2716), 1u);
}

// The TDM form never holds a pre-call back and keeps no enabled services: with a pre-call delay the record
// goes to the QTF at once, and the CTI server's notice names no service.
TEST_F(PreCallProcessingTest, TheTdmFormSendsAPreCallAtOnceWithoutItsServices) {
    env.settings.TVLFlavour = false;
    block->SetPreCallDelay(5);
    Deliver(PreCall());
    QVOPreRoutedCall* call = Pending(7100);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->GetPreCallDelayStartTime(), 0u);
    EXPECT_EQ(call->GetAgentServices().GetSize(), 0);
    EXPECT_EQ(PreCallRecords().size(), 1u);
    ASSERT_EQ(output.sent.size(), 1u);
    EXPECT_EQ(platform::LoadU32(output.sent[0].body.data() + 4 * 18), 0u);  // no enabled service
    env.settings.TVLFlavour = true;
}

TEST_F(PreCallProcessingTest, TheMonitorAgesAPreCallWhoseDeviceTargetIsGone) {
    Deliver(PreCall());
    ASSERT_EQ(VoiceCount(), 1);
    info->SetCurrentTime(env.now + 9 * kSecond, 0);
    peripheral_statistics::ManagerOf(*peripheral).MonitorPreRoutedCalls(10);
    EXPECT_EQ(VoiceCount(), 1);
    info->SetCurrentTime(env.now + 10 * kSecond, 0);
    peripheral_statistics::ManagerOf(*peripheral).MonitorPreRoutedCalls(10);
    EXPECT_EQ(VoiceCount(), 0);
}

TEST_F(PreCallProcessingTest, AnUnknownPeripheralOrAnUnreadableRecordChangesNothing) {
    pcm::DeviceTargetPreCall m = PreCall();
    m.peripheralID = 5999;
    Deliver(m);
    std::vector<uint8_t> bytes = pcm::Write(PreCall());
    bytes.resize(bytes.size() - 1);
    pre_routing::ProcessPDDeviceTargetPreCallInd(bytes.data(), bytes.size());
    EXPECT_EQ(VoiceCount(), 0);
    EXPECT_TRUE(sink.sent.empty());
    EXPECT_TRUE(output.sent.empty());
}

TEST_F(PreCallProcessingTest, APreRouteWithoutAWaitingRequestIsKeptKQWideAndReplacesAnEarlierOne) {
    pcm::CallPreRoute m;
    m.routeID = 6001;
    m.routeCrossRefID = 902;
    m.key = {150001, 78};
    m.peripheralTargetID = 8100;
    m.variables[0] = "pv-one";
    m.members = {{44, "LBL-A"}};
    std::vector<uint8_t> bytes = pcm::Write(m);
    pre_routing::ProcessICCallPreRouteInd(bytes.data(), bytes.size());
    QVOPreRoutedCall* kept = kq_pre_routed::Find(*block, 8100, 0);
    ASSERT_NE(kept, nullptr);
    EXPECT_STREQ(kept->GetPeripheralVariable(0), "pv-one");
    m.key.callID = 79;
    bytes = pcm::Write(m);
    pre_routing::ProcessICCallPreRouteInd(bytes.data(), bytes.size());
    QVOPreRoutedCall* second = kq_pre_routed::Find(*block, 8100, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(static_cast<const PreRoutedCall*>(second)->GetRouterCallKey().callID, 79);
    EXPECT_EQ(block->NumPreRoutedCalls(), 1);
    // The router releases it by its router call id.
    EXPECT_TRUE(pre_routing::ReleasePreRoutedCall(79));
    EXPECT_EQ(kq_pre_routed::Find(*block, 8100, 0), nullptr);
    EXPECT_FALSE(pre_routing::ReleasePreRoutedCall(79));
    // The QTF releases the next one by its peripheral target.
    pre_routing::ProcessICCallPreRouteInd(bytes.data(), bytes.size());
    ASSERT_NE(kq_pre_routed::Find(*block, 8100, 0), nullptr);
    pre_routing::ReleasePreRoutedCallOfTarget(8200, 0);
    EXPECT_EQ(block->NumPreRoutedCalls(), 1);
    pre_routing::ReleasePreRoutedCallOfTarget(8100, 1);
    EXPECT_EQ(block->NumPreRoutedCalls(), 0);
}

TEST_F(PreCallProcessingTest, TheRecordsOfTheQTFAndTheCTIServersKeepTheirLayouts) {
    pcm::CallPreRoute route;
    route.routeCrossRefID = 902;
    route.key = {150001, 78};
    route.routeID = 6001;
    route.peripheralTargetID = 8100;
    route.dbString = "db";
    route.ecc = {1, 2};
    const std::vector<uint8_t> preRoute = pre_routing::BuildPreRouteRecord(route, std::string(60, 'L'));
    ASSERT_EQ(preRoute.size(), 2644u);
    EXPECT_EQ(platform::LoadU32(preRoute.data() + 0), 902u);
    EXPECT_EQ(platform::LoadU32(preRoute.data() + 12), 6001u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(preRoute.data() + 20)), std::string(47, 'L'));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(preRoute.data() + 68)), "db");
    EXPECT_EQ(platform::LoadU32(preRoute.data() + 640), 2u);
    EXPECT_EQ(preRoute[645], 2);

    pcm::LegacyPreCall legacy;
    legacy.peripheralID = 5000;
    legacy.passedShorts = {1, 2, 3, 4, 5};
    legacy.passedLongs = {6, 7, 8, 9, 10};
    legacy.mrDomainID = 1;
    legacy.thresholdTime = 30;
    legacy.notify = 1;
    legacy.ani = std::string(30, 'A');
    const std::vector<uint8_t> record = pre_routing::BuildLegacyRecord(legacy);
    ASSERT_EQ(record.size(), 180u);
    EXPECT_EQ(platform::LoadU16(record.data() + 10), 5);
    EXPECT_EQ(platform::LoadU32(record.data() + 28), 10u);
    EXPECT_EQ(platform::LoadU32(record.data() + 72), 1u);  // the MRD, last of the sixteen
    EXPECT_EQ(platform::LoadU16(record.data() + 76), 30);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data() + 80)), std::string(24, 'A'));

    // A text too long for its floating string is not sent.
    legacy.routeSelected.assign(70000, 'x');
    EXPECT_FALSE(pre_routing::BuildAgentLegacyPreCallEvent(1, legacy).has_value());
    legacy.routeSelected = "LBL";
    const auto event = pre_routing::BuildAgentLegacyPreCallEvent(1, legacy);
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(platform::LoadU16(event->data() + 24), 3);  // the route selected first after five words
}

// A peripheral removed with a pre-call pending gives the call back to the pool: none of the model's
// pre-routed calls names the peripheral that is gone (the next state transfer would carry the stale link).
TEST_F(PreCallProcessingTest, ARemovedPeripheralGivesItsPendingPreCallsBackToThePool) {
    Deliver(PreCall());
    ASSERT_NE(Pending(7100), nullptr);
    // As the configuration deletes a peripheral.
    PeripheralBase* gone = peripheral;
    block->RemovePeripheral(peripheral, 1);
    peripheral->RemoveAllObjects();
    DestroyObject(peripheral);
    peripheral = nullptr;
    int preRoutedCalls = 0;
    for (StdObjectBase* object = GetObjectList()->first; object != nullptr;
         object = GetObjectList()->Next(object)) {
        if (std::string(object->GetClassName()) != "QVOPreRoutedCall") continue;
        ++preRoutedCalls;
        EXPECT_NE(static_cast<QVOPreRoutedCall*>(object)->GetPeripheral(), gone);
    }
    EXPECT_GE(preRoutedCalls, 1);  // kept by the pool for the next pre-call
}

// qvo-tdm answers a translation route of a generic-record peripheral with the pre-route's requery flag at
// 12 and its call type id at 16 of the CSTARouteSelect_PD record. A pre-route without a label for routing
// client 0 on a node with WBXR peripherals names its agent: the agent's extension is the label; no such agent
// leaves the label empty. qvo-tvl writes neither word and keeps the routing client's label.
TEST_F(PreCallProcessingTest, TheTdmRouteSelectCarriesTheRequeryFlagTheCallTypeAndTheAgentsExtension) {
    InstallRoutedCallProviders();
    struct OneAgent : PeripheralAgentTables {
        Agent* agent = nullptr;
        Agent* FindAgent(int32_t id) override { return id == 4001 ? agent : nullptr; }
    } agents;
    Agent agent("1001", peripheral);
    agent.SetSkillTargetID(4001);
    agent.SetExtensionNumber("2001", nullptr);
    agents.agent = &agent;
    SetPeripheralAgentTables(&agents);
    info->SetWBXREnabled(1);
    const int32_t routingClient = peripheral->GetRCServiceRoutingClientID();
    const struct {
        bool tvl;
        int32_t agentSkillTargetID;
        std::string label;
        int32_t requery;
        int32_t callType;
    } cases[] = {{false, 4001, "2001", 1, 23}, {false, 4002, "", 1, 23}, {true, 4001, "LBL-A", 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.tvl) + " " + std::to_string(c.agentSkillTargetID));
        env.settings.TVLFlavour = c.tvl;
        pcm::CallPreRoute m;
        m.key = {150001, 78};
        m.peripheralTargetID = 8100;
        m.sequenceNumber = 1;
        m.networkCallFlags = 1;  // the router may requery
        m.callTypeID = 23;
        m.agentSkillTargetID = c.agentSkillTargetID;
        m.members = {{routingClient, "LBL-A"}};
        SendPreRoute(m);
        ASSERT_EQ(block->NumPreRoutedCalls(), 1);
        sink.sent.clear();
        const TranslationRouteOutcome answered = RequestAt8100(901, nullptr);
        EXPECT_EQ(answered.kind, TranslationRouteOutcome::kAnswered);
        EXPECT_EQ(answered.label, c.label);
        // The route select's record: label type 0, the router call key, the requery flag, the call type.
        const std::vector<uint8_t> record = Words({0, 150001, 78, c.requery, c.callType});
        int selects = 0;
        for (const peripheral_test::SentMessage& sent : sink.sent)
            selects += Find(sent.body, Words({3, 901})) != std::string::npos &&
                       Find(sent.body, record) != std::string::npos;
        EXPECT_EQ(selects, 1);
        EXPECT_EQ(block->NumPreRoutedCalls(), 0);
    }
    env.settings.TVLFlavour = true;
    info->SetWBXREnabled(0);
    SetPeripheralAgentTables(nullptr);
}

}  // namespace pre_call_processing_test_local

namespace pre_call_processing_test_local {

// A route request at a translation route: with the router's pre-route kept, the QTF gets a route select
// with the pre-route's label for the peripheral's routing client, the router's key and variable, and the
// pre-route leaves the KQ-wide list; without one, the request waits in the peripheral, a second request for
// the target replacing the first.
TEST_F(PreCallProcessingTest, ARouteRequestAtATranslationRouteTakesThePreRouteOrWaitsForIt) {
    InstallRoutedCallProviders();  // the members of a pre-route know their routing clients
    const int32_t routingClient = peripheral->GetRCServiceRoutingClientID();
    pcm::CallPreRoute m;
    m.key = {150001, 78};
    m.peripheralTargetID = 8100;
    m.sequenceNumber = 1;
    m.variables[0] = "pv-one";
    m.members = {{routingClient + 1, "LBL-OTHER"}, {routingClient, "LBL-A"}};
    SendPreRoute(m);
    ASSERT_EQ(block->NumPreRoutedCalls(), 1);
    sink.sent.clear();
    const TranslationRouteOutcome answered = RequestAt8100(901, nullptr);
    EXPECT_EQ(answered.kind, TranslationRouteOutcome::kAnswered);
    EXPECT_EQ(answered.label, "LBL-A");
    EXPECT_EQ(block->NumPreRoutedCalls(), 0);
    int selects = 0;
    const std::string label = "LBL-A";
    const std::string variable = "pv-one";
    for (const peripheral_test::SentMessage& sent : sink.sent)
        selects +=
            Find(sent.body, Words({3, 901})) != std::string::npos &&
            Find(sent.body, std::vector<uint8_t>(label.begin(), label.end())) != std::string::npos &&
            Find(sent.body, std::vector<uint8_t>(variable.begin(), variable.end())) != std::string::npos &&
            Find(sent.body, Words({150001, 78})) != std::string::npos;
    EXPECT_EQ(selects, 1);

    // No pre-route: the request waits for it; a second one replaces it.
    const TranslationRouteOutcome pending = RequestAt8100(901, nullptr);
    EXPECT_EQ(pending.kind, TranslationRouteOutcome::kPending);
    EXPECT_EQ(peripheral->Calls().GetNumPendingPreRoutedCalls(), 1);
    RequestAt8100(902, nullptr);
    EXPECT_EQ(peripheral->Calls().GetNumPendingPreRoutedCalls(), 1);
    auto* waiting = dynamic_cast<PreCallAdapter*>(peripheral->Calls().FindPendingPreRoutedCall(8100));
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(waiting->Underlying().GetRoutingCrossRefID(), 902);
    peripheral->Calls().RemoveAllPendingPreRoutedCalls();
}

// A request at a translation route with a call: the call takes from the router's pre-route its GUID,
// location and SIP header, its requery flag and the router's mark that it queued the call; a route the
// router may not requery leaves no ring-no-answer abort of an earlier route marked on the call.
TEST_F(PreCallProcessingTest, ACallAtATranslationRouteTakesThePreRoutesSIPHeaderAndRequeryFlag) {
    InstallRoutedCallProviders();
    const int32_t routingClient = peripheral->GetRCServiceRoutingClientID();
    Call* call = CallPool::FindOrCreate(*peripheral)->Allocate(14);
    GetActiveCallTable().AddActiveCall(*peripheral, *call);
    for (const bool requery : {true, false}) {
        SCOPED_TRACE(requery);
        if (requery) {
            call->ClearRequeryEnabled();
        } else {
            call->SetRequeryEnabled();
            call->SetRNAAbortReceived(8);
            call->SetTCDPendingRNAAbortInd(true);
        }
        pcm::CallPreRoute m;
        m.key = {150001, requery ? 79 : 80};
        m.peripheralTargetID = 8100;
        m.sequenceNumber = 1;
        m.networkCallFlags = requery ? 1 : 0;
        m.callQueuedByRouter = requery ? 1 : 0;
        m.callGUID = "guid-7";
        m.locationParamPKID = "pkid-7";
        m.locationParamName = "site-7";
        m.sipHeader = "sip-7";
        m.members = {{routingClient, "LBL-A"}};
        SendPreRoute(m);
        ASSERT_EQ(block->NumPreRoutedCalls(), 1);
        const TranslationRouteOutcome answered = RequestAt8100(903, call);
        EXPECT_EQ(answered.kind, TranslationRouteOutcome::kAnswered);
        EXPECT_STREQ(call->GetSCTCallGUID(), "guid-7");
        EXPECT_STREQ(call->GetSCTLocationParamPKID(), "pkid-7");
        EXPECT_STREQ(call->GetSCTLocationParamName(), "site-7");
        EXPECT_STREQ(call->GetSCTSIPHeader(), "sip-7");
        EXPECT_EQ(call->IsRequeryEnabled(), requery);
        EXPECT_EQ(call->GetCallQueuedByRouter(), requery ? 1 : 0);
        EXPECT_FALSE(call->IsRNAAbortReceived());
        EXPECT_FALSE(call->IsTCDPendingRNAAbortInd());
    }
}

// Under route-message display, with the variables traced: a request that waits for its pre-route and one
// the pre-route answers are traced in each program's own words, the answer with the location and the SIP
// header of the pre-route, each with a line of the variables.
TEST_F(PreCallProcessingTest, TheTranslationRouteTracesAreEachProgramsOwn) {
    InstallRoutedCallProviders();
    GlobalObject* flags = info->PeekGlobalObject();
    flags->SetDisplayRouteMsg(1);
    flags->SetTracePeriphVars(1);
    const int32_t routingClient = peripheral->GetRCServiceRoutingClientID();
    const std::string rc = std::to_string(routingClient);
    Call* call = CallPool::FindOrCreate(*peripheral)->Allocate(15);
    GetActiveCallTable().AddActiveCall(*peripheral, *call);
    Call::PeripheralVariables variables = {};
    std::snprintf(variables[0], sizeof variables[0], "%s", "cv-one");
    call->SetPeripheralVariables(&variables, 0, 0);
    for (const bool tvl : {true, false}) {
        SCOPED_TRACE(tvl);
        env.settings.TVLFlavour = tvl;
        const std::string xref = tvl ? "905" : "906";
        const int32_t crossRef = tvl ? 905 : 906;
        EXPECT_EQ(RequestAt8100(crossRef, call).kind, TranslationRouteOutcome::kPending);
        const std::string pending = tvl ? "PROCESS_TRANSLATION_ROUTE(PENDING RTR): RCID="
                                        : "PROCESS_TRANSLATION_ROUTE (PENDING RTR): RCID=";
        EXPECT_TRUE(Traced(pending + rc + " CID=15 XrefID=" + xref + " RouteID="));
        EXPECT_TRUE(
            Traced(pending + rc + " CID=15 " + (tvl ? "" : "XrefID=" + xref + " ") + "PV1=cv-one PV2=NULL"));
        peripheral->Calls().RemoveAllPendingPreRoutedCalls();

        pcm::CallPreRoute m;
        m.key = {150001, tvl ? 84 : 85};
        m.peripheralTargetID = 8100;
        m.sequenceNumber = 1;
        m.variables[0] = "pv-9";
        m.locationParamPKID = "pkid-9";
        m.locationParamName = "site-9";
        m.sipHeader = "sip-9";
        m.members = {{routingClient, "LBL-A"}};
        SendPreRoute(m);
        EXPECT_EQ(RequestAt8100(crossRef, nullptr).kind, TranslationRouteOutcome::kAnswered);
        EXPECT_TRUE(Traced("(in Call) CallGUID=NULL LocationParam(PKID=pkid-9,Name=site-9) SIPHeader=sip-9"));
        EXPECT_TRUE(Traced(std::string("TRANSLATION_ROUTE_RESP(ACD RESP): ") +
                           (tvl ? "PID=5000 CID=-1 XRefID=" : "RCID=" + rc + " CID=-1 XrefID=") + xref +
                           " PV1=pv-9 PV2=NULL"));
    }
    env.settings.TVLFlavour = true;
    flags->SetDisplayRouteMsg(0);
    flags->SetTracePeriphVars(0);
}

// On a call-manager KQ (client type 51) a pre-route's label goes back to the peripheral's call-manager path;
// qvo-tvl answers the request instead when the label is a seized dialed number open to application routing,
// qvo-tdm never does.
TEST_F(PreCallProcessingTest, ACallManagerKQHandsTheLabelBackUnlessTvlHasItSeized) {
    InstallRoutedCallProviders();
    const int32_t routingClient = peripheral->GetRCServiceRoutingClientID();
    // Dialed number 400 "LBL-A", open to application routing, seized.
    std::vector<uint8_t> row;
    const auto put = [&row](uint32_t value, size_t size) {
        for (size_t i = 0; i < size; ++i) row.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    const auto text = [&](const std::string& t) {
        const size_t start = row.size();
        put(static_cast<uint32_t>(t.size()), 2);
        row.insert(row.end(), t.begin(), t.end());
        while (row.size() - start < ((t.size() + 6) & ~size_t{3})) row.push_back(0);
    };
    put(400, 4);
    put(static_cast<uint32_t>(routingClient), 2);
    put(0, 1);
    put(1, 1);
    put(3, 4);
    put(0, 4);
    text("LBL-A");
    text("lbl");
    const uint8_t* cursor = row.data();
    config_rows::DialedNumberConfigRecord record;
    ASSERT_TRUE(config_rows::DialedNumberConfigRecord::Read(1, cursor, row.data() + row.size(), record,
                                                            config_rows::DefaultRowReporter()));
    auto* number = new DialedNumber(record, peripheral);
    number->SetSeized(1);
    peripheral->GetTables().DialedNumbers().HashInDialedNumber(number);
    ASSERT_EQ(peripheral->GetTables().FindDialedNumber("LBL-A"), number);
    info->SetClientType(51);
    for (const bool tvl : {true, false}) {
        SCOPED_TRACE(tvl);
        env.settings.TVLFlavour = tvl;
        pcm::CallPreRoute m;
        m.key = {150001, tvl ? 82 : 83};
        m.peripheralTargetID = 8100;
        m.sequenceNumber = 1;
        m.members = {{routingClient, "LBL-A"}};
        SendPreRoute(m);
        ASSERT_EQ(block->NumPreRoutedCalls(), 1);
        const TranslationRouteOutcome outcome = RequestAt8100(904, nullptr);
        EXPECT_EQ(outcome.kind, tvl ? TranslationRouteOutcome::kAnswered : TranslationRouteOutcome::kReroute);
        EXPECT_EQ(outcome.label, "LBL-A");
        EXPECT_EQ(block->NumPreRoutedCalls(), 0);
    }
    env.settings.TVLFlavour = true;
    info->SetClientType(0);
    peripheral->GetTables().DialedNumbers().RemoveAll();
}

}  // namespace pre_call_processing_test_local

namespace pre_call_processing_test_local {

// The agent model of the test: agent 4001 at extension "2001" on every peripheral.
class KnownAgent final : public DeviceTargetPreCalls {
  public:
    PeripheralAgentInstrument AgentOf(Peripheral& /*peripheral*/, int32_t agentSkillTargetID) override {
        PeripheralAgentInstrument answer;
        if (agentSkillTargetID != 4001) return answer;
        answer.found = true;
        answer.instrument = "2001";
        return answer;
    }
};

// A direct-agent pre-route under a KQ with a WBXR-type peripheral makes the agent's voice pre-call, kept
// under the agent's skill target id and sent to the QTF at once naming the router's peripheral target, with
// nothing from 2624 on; the KQ-wide pre-route names the agent. Without WBXR, or for an agent no peripheral
// has, only the KQ-wide pre-route (type 0) is kept.
TEST_F(PreCallProcessingTest, ADirectAgentPreRouteBecomesTheAgentsVoicePreCallUnderWBXR) {
    KnownAgent agents;
    SetDeviceTargetPreCalls(&agents);
    const struct {
        bool wbxr;
        int32_t agent;
        int32_t preRouteType;
        int32_t voice;
    } cases[] = {{true, 4001, 1, 1}, {false, 4001, 0, 0}, {true, 4002, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.wbxr) + " " + std::to_string(c.agent));
        info->SetWBXREnabled(c.wbxr ? 1 : 0);
        sink.sent.clear();
        pcm::CallPreRoute m;
        m.routeID = 6001;
        m.key = {150001, 80};
        m.sequenceNumber = 3;
        m.peripheralTargetID = 8100;
        m.directAgent = 1;
        m.agentSkillTargetID = c.agent;
        m.skillGroupSkillTargetID = 3001;
        m.networkCallFlags = 1;
        m.variables[0] = "pv-one";
        m.members = {{44, "LBL-A"}};
        SendPreRoute(m);
        QVOPreRoutedCall* kept = kq_pre_routed::Find(*block, 8100, c.preRouteType);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(VoiceCount() < 0 ? 0 : VoiceCount(), c.voice);
        std::vector<std::vector<uint8_t>> bodies;
        const std::vector<size_t> records = PreCallRecords(&bodies);
        ASSERT_EQ(records.size(), static_cast<size_t>(c.voice));
        if (c.voice == 1) {
            QVOPreRoutedCall* voice =
                pre_routed_lists::FindByTarget(*peripheral, 1, 4001, RouterCallKey{150001, 80});
            ASSERT_NE(voice, nullptr);
            EXPECT_STREQ(voice->GetInstrument(), "2001");
            EXPECT_STREQ(kept->GetInstrument(), "2001");
            const uint8_t* record = bodies[0].data() + records[0];
            EXPECT_EQ(platform::LoadU32(record + 16), 8100u);        // the router's target
            EXPECT_EQ(platform::LoadU32(record + 32), 0xFFFFFFFFu);  // the route's skill target type (none)
            EXPECT_EQ(platform::LoadU32(record + 44), 4001u);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + 208)), "pv-one");
            ASSERT_GE(bodies[0].size(), records[0] + 2720);
            EXPECT_TRUE(std::all_of(record + 2624, record + 2720, [](uint8_t b) { return b == 0; }));
            peripheral_statistics::ManagerOf(*peripheral).RemoveAllPreRoutedCalls(1);
        }
        kq_pre_routed::Remove(*block, kept);
        PreCallAdapter::Of(*kept).ReleaseToPool();
    }
    info->SetWBXREnabled(0);
    SetDeviceTargetPreCalls(nullptr);
}

// The router's call information indication on calls of the peripheral: a pre-route abort (type 1) marks a
// call the router may requery with the InfoCode as its ring-no-answer reason (not for 2, which clears the
// flag of a call without it); a pre-call abort does the same and answers the QTF with the call.
TEST_F(PreCallProcessingTest, TheRoutersAbortMarksACallItMayRequery) {
    Call* call = CallPool::FindOrCreate(*peripheral)->Allocate(12);
    GetActiveCallTable().AddActiveCall(*peripheral, *call);
    call->SetRouterCallKey(RouterCallKey{150001, 81}, 1);
    const struct {
        uint16_t abortType;
        bool requery;
        int32_t infoCode;
        bool marked;
        bool requeryAfter;
    } cases[] = {
        {1, true, 8, true, true},    {1, true, 2, false, true}, {1, false, 8, false, false},
        {1, false, 2, false, false}, {0, true, 8, true, true},  {0, true, 2, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.abortType) + " " + std::to_string(c.requery) + " " +
                     std::to_string(c.infoCode));
        call->ClearRNAAbortReceived();
        call->SetRNAReasonCodeReceived(-1);
        if (c.requery)
            call->SetRequeryEnabled();
        else
            call->ClearRequeryEnabled();
        sink.sent.clear();
        pcm::CallInformation m;
        m.key = {150001, 81};
        m.sequenceNumber = 1;
        m.peripheralID = 5000;
        m.peripheralTargetID = 7100;
        m.abortType = c.abortType;
        m.infoCode = c.infoCode;
        const std::vector<uint8_t> bytes = pcm::Write(m);
        pre_routing::CallInformationInd(bytes.data(), bytes.size());
        EXPECT_EQ(call->IsRNAAbortReceived(), c.marked);
        EXPECT_EQ(call->GetRNAReasonCodeReceived(), c.marked ? c.infoCode : -1);
        EXPECT_EQ(call->IsRequeryEnabled(), c.requeryAfter);
        // Only the pre-call abort answers the QTF, naming the call.
        int answers = 0;
        for (const peripheral_test::SentMessage& sent : sink.sent)
            answers += Find(sent.body, Words({150001, 81})) != std::string::npos &&
                       Find(sent.body, Words({12})) != std::string::npos;
        EXPECT_EQ(answers, c.abortType == 0 ? 1 : 0);
    }
}

// Under route-message display the indication is traced with its InfoCode and the code's name.
// Under the route messages' trace a device-target pre-call and a kept pre-route show the network call id set,
// the call manager data and the original routing client's call id in full, with their peripheral variables
// behind the message's ids when those are traced.
TEST_F(PreCallProcessingTest, ThePreCallAndPreRouteTracesShowTheWholeMessage) {
    info->PeekGlobalObject()->SetDisplayRouteMsg(1);
    info->PeekGlobalObject()->SetTracePeriphVars(1);
    pcm::DeviceTargetPreCall m = PreCall();
    m.network.physicalControllerID = 3;
    m.network.routingClientID = 4;
    m.network.remotePhysicalControllerID = 5;
    m.network.remoteRoutingClientID = 6;
    m.network.dialogID = 0x1A;
    m.network.remoteDialogID = 0x2B;
    m.network.groupDeliveryKey = 7;
    m.network.data = 8;
    m.network.routerPrivateData = 9;
    m.network.ccid = {1, 0, 0, 0, 2, 0, 0, 0};
    m.calledPartyNumber = "5550000";
    m.locationParamPKID = "pk";
    m.locationParamName = "loc";
    m.sipHeader = "sip";
    m.customerDefinitionID = 21;
    m.serviceRequested = 3;
    m.origPhysicalControllerID = 11;
    m.origRoutingClientID = 12;
    m.origDialogID = 0x3C;
    m.origOperationType = 2;
    Deliver(m);
    EXPECT_TRUE(
        Traced(" CED= JVNCallID={PCID=3 RCID=4 Remote=5,6 DlgID=0x1a RemDlgID=0x2b Grp=7 Data=8 RtrData=9 "
               "CCID=x00000001/x00000002} JVN_CalledPartyNumber=5550000 CallTypeID=12 InvokeID=99 "
               "NetworkCallFlags=0x2 CallGUID=guid-1 LocationParam(PKID=pk,Name=loc) SIPHeader=sip "
               "AgentGreeting=hello CustomerDefinitionID=21 ServiceReq=3 ECCPayloadID=0 "
               "NumEnabledServices=1 EnabledServiceTypes=[7 ] CCAIConfigParam= "
               "OrigRCCallID={PCID=11 RCID=12 DlgID=0x3c} OrigOperationType=2"));
    EXPECT_TRUE(Traced(
        "DEVICE_TARGET_PRE_CALL_IND(DATA PENDING): PID=5000 RouteID=6001 XrefID=901 PV1=pv-one PV2= "));
    pcm::CallPreRoute r;
    r.routeID = 6001;
    r.routeCrossRefID = 902;
    r.key = {150001, 78};
    r.peripheralTargetID = 8100;
    r.network = m.network;
    r.calledPartyNumber = "5550001";
    r.sipHeader = "sip2";
    r.variables[1] = "pv-two";
    r.members = {{44, "LBL-A"}};
    const std::vector<uint8_t> bytes = pcm::Write(r);
    pre_routing::ProcessICCallPreRouteInd(bytes.data(), bytes.size());
    EXPECT_TRUE(
        Traced("DelayRouterTime=0 JVNCallID={PCID=3 RCID=4 Remote=5,6 DID=0x1a RemDID=0x2b Grp=7 Data=8 "
               "RtrData=9 CCID=x00000001/x00000002} JVN_CalledPartyNumber=5550001 InvokeID=-1"));
    EXPECT_TRUE(
        Traced("CallGUID= LocationParam(PKID=,Name=) SIPHeader=sip2  RoutingClientID=44 RouteSelect=LBL-A"));
    EXPECT_TRUE(
        Traced("PRE_ROUTE_IND(PENDING ACD REQ): RouteID=6001 PeripTargetID=8100 PeriphActive=0 PV1= "
               "PV2=pv-two"));
    info->PeekGlobalObject()->SetTracePeriphVars(0);
    info->PeekGlobalObject()->SetDisplayRouteMsg(0);
}

TEST_F(PreCallProcessingTest, TheCallInformationTraceNamesTheInfoCode) {
    info->PeekGlobalObject()->SetDisplayRouteMsg(1);
    const std::pair<int32_t, const char*> cases[] = {
        {3, "InfoCode=3(CI_CODE_REROUTE_NO_ANSWER) AbortType=1"},
        {11, "InfoCode=11(CI_CODE_REQUERY_ANSWERED) AbortType=1"},
        {12, "InfoCode=12(Unknown) AbortType=1"},
        {-1, "InfoCode=-1(Unknown) AbortType=1"}};
    for (const auto& [code, text] : cases) {
        pcm::CallInformation m;
        m.key = {150001, 83};
        m.sequenceNumber = 1;
        m.peripheralID = 5000;
        m.peripheralTargetID = 7100;
        m.abortType = 1;
        m.infoCode = code;
        const std::vector<uint8_t> bytes = pcm::Write(m);
        pre_routing::CallInformationInd(bytes.data(), bytes.size());
        EXPECT_TRUE(Traced(
            std::string("CallInformationInd(PID=5000): ") + "PhysicalControllerID=0 " +
            "PeriphTargetID=7100 MRDomainID=1 RtrCallKey=(150001-83)RouterCallKeySequenceNumber=1 " + text))
            << text;
    }
    info->PeekGlobalObject()->SetDisplayRouteMsg(0);
}

}  // namespace pre_call_processing_test_local

namespace pre_call_processing_test_local {

// A legacy pre-call is kept by its peripheral with its label until it is "LegacyPreCallMonitorTimeout"
// seconds old; one for an unknown peripheral is not kept.
TEST_F(PreCallProcessingTest, ALegacyPreCallIsKeptUntilItAgesOut) {
    block->SetLegacyPreCallMsgTimeout(10);
    pcm::LegacyPreCall m;
    m.peripheralID = 5000;
    m.key = {150001, 82};
    m.sequenceNumber = 1;
    m.agentSkillTargetID = 4001;
    m.ani = "4085550111";
    m.routeSelected = "LBL-L";
    std::vector<uint8_t> bytes = pcm::Write(m);
    pre_routing::SendLegacyPreCallInd(bytes.data(), bytes.size());
    m.peripheralID = 5999;
    bytes = pcm::Write(m);
    pre_routing::SendLegacyPreCallInd(bytes.data(), bytes.size());
    ASSERT_EQ(peripheral->LegacyPreCalls().size(), 1u);
    const QVOPreRoutedCall* kept = peripheral->LegacyPreCalls()[0];
    EXPECT_STREQ(kept->GetRouteSelectedLabel(), "LBL-L");
    EXPECT_STREQ(kept->GetANI(), "4085550111");
    EXPECT_EQ(static_cast<const PreRoutedCall*>(kept)->GetRouterCallKey().callID, 82);
    info->SetCurrentTime(env.now + 9 * kSecond, 0);
    pre_routing::ExpireLegacyPreCalls(*peripheral);
    EXPECT_EQ(peripheral->LegacyPreCalls().size(), 1u);
    info->SetCurrentTime(env.now + 10 * kSecond, 0);
    pre_routing::ExpireLegacyPreCalls(*peripheral);
    EXPECT_TRUE(peripheral->LegacyPreCalls().empty());
}

// A CTI client's get-pre-call request: the waiting pre-calls of every MRD and then the legacy pre-calls are
// announced to the CTI servers again, the legacy one with the invoke id and call type it came with; an MRD
// that is not configured is refused.
TEST_F(PreCallProcessingTest, WaitingPreCallsAreAnnouncedAgainOnRequest) {
    InstallPreCallAnnouncer();
    Deliver(PreCall());
    pcm::LegacyPreCall m;
    m.peripheralID = 5000;
    m.key = {150001, 82};
    m.invokeID = 55;
    m.callTypeID = 12;
    m.routeSelected = "LBL-L";
    const std::vector<uint8_t> bytes = pcm::Write(m);
    pre_routing::SendLegacyPreCallInd(bytes.data(), bytes.size());
    ASSERT_EQ(output.sent.size(), 2u);
    const auto first = output.sent;
    output.sent.clear();

    EXPECT_TRUE(GetCtiPreCallAnnouncer().AnnounceWaitingPreCalls(*peripheral, -1));
    ASSERT_EQ(output.sent.size(), 2u);
    EXPECT_EQ(output.sent[0].type, pre_routing::kCTIDeviceTargetPreCallInd);
    EXPECT_EQ(output.sent[0].body, first[0].body);
    EXPECT_EQ(output.sent[1].type, pre_routing::kCTIAgentLegacyPreCallEvent);
    EXPECT_EQ(output.sent[1].body, first[1].body);
    output.sent.clear();
    EXPECT_FALSE(GetCtiPreCallAnnouncer().AnnounceWaitingPreCalls(*peripheral, 7));
    EXPECT_TRUE(output.sent.empty());

    SetCtiPreCallAnnouncer(nullptr);
    // The legacy pre-call ages out (it is the peripheral's own object, not the pool's).
    block->SetLegacyPreCallMsgTimeout(1);
    info->SetCurrentTime(env.now + kSecond, 0);
    pre_routing::ExpireLegacyPreCalls(*peripheral);
    EXPECT_TRUE(peripheral->LegacyPreCalls().empty());
}

}  // namespace pre_call_processing_test_local

namespace pre_call_processing_test_local {

// The call model's calls as call-source matching sees them.
class ModelCalls final : public CallSourceCalls {
  public:
    int32_t GetCallID(const Call* call) override { return call != nullptr ? call->GetCallID() : -1; }
    void TransferIVRContext(Call* to, Call* from, int32_t flag1, int32_t flag2) override {
        if (to != nullptr) to->TransferIVRContext(from, flag1, flag2);
    }
};

// A call offered to an agent of a call manager (client type 51) that waited 30 s at the IVR first takes
// the IVR call's context: its trunk group and its queue time, so the router's 10 s of queueing count as
// spent at the IVR (no network queue time, the start not moved back). The IVR side is the VRU component of
// the agent and router call (then unfiled), or under call-matrix matching the pre-call's own IVR call.
// Without an IVR side the router's queue time is the call's network queue time. In every case the call
// keeps the router's mark that it queued the call.
TEST_F(PreCallProcessingTest, ACallOfferedOnACallManagerTakesTheContextOfItsIVRSide) {
    ModelCalls calls;
    SetCallSourceCalls(&calls);
    VRUComponent::SetUpTables(*block);
    auto* manager = dynamic_cast<Peripheral*>(block->AddPeripheral(5002, "CM1", 51));
    ASSERT_NE(manager, nullptr);
    enum class Side { kNone, kComponent, kCallMatrix };
    const struct {
        Side side;
        int32_t trunkGroup;
        int32_t networkQueueTime;
        int32_t movedBack;
    } cases[] = {{Side::kNone, -1, 10, 10}, {Side::kComponent, 321, 0, 0}, {Side::kCallMatrix, 321, 0, 0}};
    int32_t id = 400;
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.side));
        info->GetGlobalObject()->SetMethodForMatchingCalls(c.side == Side::kCallMatrix ? 0x2222 : 0x1111);
        Call* ivr = CallPool::FindOrCreate(*peripheral)->Allocate(++id);
        ivr->SetTrunkGroupID(321);
        ivr->SetCallState(CS_QUEUED, env.now - 30 * kSecond, 0);
        pcm::DeviceTargetPreCall m = PreCall(7100, id);
        m.peripheralID = 5002;
        m.callQueuedByRouter = 1;
        Deliver(m);
        QVOPreRoutedCall* pre = pre_routed_lists::FindByTarget(*manager, 1, 7100, RouterCallKey{150001, id});
        ASSERT_NE(pre, nullptr);
        VRUComponent* component = nullptr;
        if (c.side == Side::kComponent) {
            component = new VRUComponent(peripheral, env.now);
            component->Register();
            component->SetAgentSkillTargetID(block, 4001);
            component->SetRouterCallID(block, id);
            component->SetStatusBits(VRUComponent::kWaiting | VRUComponent::kAtIVR);
            component->m_IVRCall = ivr;
            HashInVRUComponent(*block, component, 0);
        }
        if (c.side == Side::kCallMatrix) pre->SetIVRCall(ivr);
        Call* offered = CallPool::FindOrCreate(*manager)->Allocate(++id);
        const uint64_t start = offered->GetCallInitTime();
        pre_routing::ProcessDeviceTargetCallArrival(*manager, *offered, PreCallAdapter::Of(*pre));
        EXPECT_EQ(offered->GetTrunkGroupID(), c.trunkGroup);
        EXPECT_EQ(offered->GetNetworkQTime(), c.networkQueueTime);
        EXPECT_EQ(offered->GetCallQueuedByRouter(), 1);  // the router queued it
        EXPECT_EQ(start - offered->GetCallInitTime(), static_cast<uint64_t>(c.movedBack) * kSecond);
        if (component != nullptr) {
            VRUComponentArray left;
            EXPECT_EQ(FindVRUComponentsByAgent(*block, 4001, left, VRUComponent::kAtIVR), 0);
            DestroyObject(component);
        }
    }
    SetCallSourceCalls(nullptr);
}

}  // namespace pre_call_processing_test_local

namespace pre_call_processing_test_local {

// The arrival that takes a waiting pre-call traces the router's peripheral variables behind its name and the
// call context variables as a table under it, each only with its own trace switch.
TEST_F(PreCallProcessingTest, TheArrivalOfAPreCallTracesItsVariablesAndCallContext) {
    const std::vector<uint8_t> bindata = ecc_test::AccountBindata("A-1");
    ASSERT_FALSE(bindata.empty());
    const std::string table =
        "PROCESS_DEVICE_TARGET_CALL_ARRIVAL:\nName                           Type        Index    Value"
        "\nAccount                        Scalar               A-1";
    GlobalObject* global = info->PeekGlobalObject();
    global->SetDisplayRouteMsg(1);
    const struct {
        int32_t variables;
        int32_t context;
    } cases[] = {{1, 1}, {0, 1}, {1, 0}, {0, 0}};
    int32_t id = 500;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variables * 10 + c.context);
        global->SetTracePeriphVars(c.variables);
        global->SetTraceECCVars(c.context);
        pcm::DeviceTargetPreCall m = PreCall(7100, ++id);
        m.variables[2] = "pv-three";
        m.ecc = bindata;
        Deliver(m);
        QVOPreRoutedCall* pre = Pending(7100, id);
        ASSERT_NE(pre, nullptr);
        Call* call = CallPool::FindOrCreate(*peripheral)->Allocate(id);
        const std::string head = "PROCESS_DEVICE_TARGET_CALL_ARRIVAL(MATCH): RCID=" +
                                 std::to_string(peripheral->GetRCServiceRoutingClientID()) +
                                 " CID=" + std::to_string(id);
        const int lines = TraceCount(head + " PV1=pv-one PV2= PV3=pv-three PV4= ");
        const int tables = TraceCount(table);
        pre_routing::ProcessDeviceTargetCallArrival(*peripheral, *call, PreCallAdapter::Of(*pre));
        EXPECT_TRUE(
            Traced(head + " ANI=4085550111 XrefID=-1 RouteID=6001 NetworkTargetID=7100 PeriphActive=T"));
        EXPECT_EQ(TraceCount(head + " PV1=pv-one PV2= PV3=pv-three PV4= ") - lines, c.variables);
        EXPECT_EQ(TraceCount(table) - tables, c.context);
        EXPECT_EQ(Pending(7100, id), nullptr);
    }
    global->SetTracePeriphVars(0);
    global->SetTraceECCVars(0);
    global->SetDisplayRouteMsg(0);
    ecc::ECCConfigManagement::DeleteAllVariables();
}

}  // namespace pre_call_processing_test_local

namespace pre_call_processing_test_local {

// The arguments of each LNQ event `id` shown, in order.
std::vector<std::vector<std::string>> EventArguments(const lnq_test::RecordingOutputs& outputs, uint32_t id) {
    lnq_test::LnqLockHold hold;
    std::vector<std::vector<std::string>> found;
    for (const auto& record : outputs.displayed)
        if (platform::LoadU32(record.data() + lnq_record::kMessageId) == id)
            found.push_back(lnq_test::ArgumentsOf(record));
    return found;
}

// A call that starts at a device target takes the router's pre-call for that target (not one of another
// target): its caller-entered digits, its variables, and its call context, which replaces the call's own when
// the router's payload differs; the pre-call leaves the voice list and goes back to the pool, traced as a
// match.
TEST_F(PreCallProcessingTest, ACallStartedAtADeviceTargetTakesThePreCallOfThatTarget) {
    ecc::ECCConfigManagement::DeleteAllVariables();
    ASSERT_EQ(ecc::ECCConfigManagement::AddVariable(1, "Account", 300, 0, 0), 0);
    ASSERT_EQ(ecc::ECCConfigManagement::AddVariable(2, "Region", 300, 0, 0), 0);
    const auto image = [](const char* name, const char* value) {
        ecc::ExpandedCallContext context;
        EXPECT_EQ(context.SetScalarValueByName(name, value), 0);
        int32_t size = 0;
        const uint8_t* bytes = nullptr;
        EXPECT_EQ(context.GetECCBindata(size, bytes), 0);
        return std::vector<uint8_t>(bytes, bytes + size);
    };
    GlobalObject* global = info->PeekGlobalObject();
    global->SetDisplayRouteMsg(1);
    global->SetTracePeriphVars(1);
    pcm::DeviceTargetPreCall m = PreCall(7100, 601);
    m.ced = "24680";
    m.variables[2] = "pv-three";
    m.ecc = image("Account", "A-1");
    m.eccPayloadID = 5;
    Deliver(m);
    Deliver(PreCall(7200, 602));
    ASSERT_NE(Pending(7100, 601), nullptr);
    ASSERT_EQ(VoiceCount(), 2);
    QVOPreRoutedCallPool* pool = GetPreRoutedCallPool(*block);
    const int32_t available = pool->GetNumAvailable();

    Call* call = CallPool::FindOrCreate(*peripheral)->Allocate(31);
    const std::vector<uint8_t> own = image("Region", "West");
    ASSERT_EQ(call->SetECCBindata(static_cast<int32_t>(own.size()), own.data()), 0);
    pre_routing::MatchDeviceTargetPreCall(*peripheral, *call, 7100);

    EXPECT_STREQ(call->GetCallerEnteredDigits(), "24680");
    EXPECT_STREQ(call->GetPeripheralVariable(0), "pv-one");
    EXPECT_STREQ(call->GetPeripheralVariable(2), "pv-three");
    EXPECT_EQ(call->GetECCPayloadID(), 5);
    ASSERT_EQ(call->GetECCDataSize(), static_cast<int32_t>(m.ecc.size()));
    EXPECT_TRUE(std::equal(m.ecc.begin(), m.ecc.end(), call->GetECCData()));
    EXPECT_EQ(Pending(7100, 601), nullptr);
    EXPECT_NE(Pending(7200, 602), nullptr);
    EXPECT_EQ(VoiceCount(), 1);
    EXPECT_EQ(pool->GetNumAvailable(), available + 1);
    const std::string head = "PROCESS_DEVICE_TARGET_CALL_ARRIVAL (MATCH) - RCID=" +
                             std::to_string(peripheral->GetRCServiceRoutingClientID()) + " CID=31";
    EXPECT_TRUE(Traced(head + " ANI=4085550111 XrefID=-1 RouteID=6001 NetworkTargetID=7100 PeriphActive=T " +
                       "ECCSize=" + std::to_string(m.ecc.size())));
    EXPECT_TRUE(Traced(head + " PV1=pv-one PV2= PV3=pv-three PV4= "));
    EXPECT_TRUE(EventArguments(outputs, kEventDeviceTargetPreCallMissing).empty());
    global->SetTracePeriphVars(0);
    global->SetDisplayRouteMsg(0);
    ecc::ECCConfigManagement::DeleteAllVariables();
}

// A call that starts at a device target without a pre-call (the target's pre-call is another peripheral's)
// raises the missing pre-call event with the target and its call id and keeps its own data; a translation
// route request of the peripheral still waiting for the target's pre-route raises it again (without a
// call: -1) and is given up.
TEST_F(PreCallProcessingTest, ACallStartedAtADeviceTargetWithoutAPreCallGivesUpTheTargetsWaitingRequest) {
    auto* other = dynamic_cast<Peripheral*>(block->AddPeripheral(5001, "PR2", 30));
    ASSERT_NE(other, nullptr);
    pcm::DeviceTargetPreCall m = PreCall(7300, 611);
    m.peripheralID = 5001;
    Deliver(m);
    ASSERT_NE(pre_routed_lists::FindByTarget(*other, 1, 7300, RouterCallKey{150001, 611}), nullptr);
    QVOPreRoutedCallPool* pool = GetPreRoutedCallPool(*block);
    for (const bool waiting : {false, true}) {
        SCOPED_TRACE(waiting);
        if (waiting) {
            QVOPreRoutedCall* request = pool->GetPreRoutedCall(7300);
            ASSERT_NE(request, nullptr);
            peripheral->Calls().AddPendingPreRoutedCall(PreCallAdapter::Of(*request));
        }
        const int32_t available = pool->GetNumAvailable();
        const size_t before = EventArguments(outputs, kEventDeviceTargetPreCallMissing).size();
        Call* call = CallPool::FindOrCreate(*peripheral)->Allocate(waiting ? 42 : 41);
        call->SetCallerEnteredDigits("111");
        pre_routing::MatchDeviceTargetPreCall(*peripheral, *call, 7300);
        const auto events = EventArguments(outputs, kEventDeviceTargetPreCallMissing);
        ASSERT_EQ(events.size() - before, waiting ? 2u : 1u);
        EXPECT_EQ(events[before], (std::vector<std::string>{"7300", waiting ? "42" : "41"}));
        if (waiting) {
            EXPECT_EQ(events[before + 1], (std::vector<std::string>{"7300", "-1"}));
        }
        EXPECT_EQ(peripheral->Calls().FindPendingPreRoutedCall(7300), nullptr);
        EXPECT_EQ(pool->GetNumAvailable(), available + (waiting ? 1 : 0));
        EXPECT_STREQ(call->GetCallerEnteredDigits(), "111");
    }
    EXPECT_NE(pre_routed_lists::FindByTarget(*other, 1, 7300, RouterCallKey{150001, 611}), nullptr);
}

}  // namespace pre_call_processing_test_local
