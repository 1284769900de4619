// The Zelvo controller over a real model: agent state events and snapshots as the client reads them
// (golden texts), the per-message batch, the snapshot request's class-78 body and its bound, and the
// replacement of the service when publishing is switched.
#include "kqwide/qex_controller/qex_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/model_test_support.h"
#include "controller/peripheral_base/peripheral_maker.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq_test_support.h"
#include "kqwide/qex_controller/agent_payloads.h"
#include "kqwide/qex_controller/agent_snapshot_request.h"
#include "kqwide/qex_controller/agent_state_event.h"
#include "kqwide/qex_registration/qex_registration.h"
#include "model/agent/agent.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/state/agent_state_common.h"
#include "model/agent/state/agent_zelvo.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_test_support.h"
#include "model/peripheral_agents/peripheral_agent_providers.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/host.h"
#include "transport/pipe_test_support.h"
#include "zelvo/payload/json_payload.h"
#include "zelvo/qex/qex_time.h"
#include "zelvo/qex/server/qex_message_sequence.h"
#include "zelvo/qex/server/qex_server_test_support.h"

namespace qex_controller_test_local {

namespace as = agent_state;

std::string Json(const QEX::PayloadInterface& payload) {
    QEX::RapidJsonPayloadWriter writer;
    writer.WritePayload(payload);
    return std::string(writer.GetText());
}

// A service that keeps what it is given.
struct RecordingService : QEX::NullService {
    std::vector<std::shared_ptr<const QEX::EventInterface>> queued;
    int stops = 0;
    bool running = true;
    bool Queue(std::shared_ptr<const QEX::EventInterface> payload) override {
        queued.push_back(std::move(payload));
        return true;
    }
    bool Stop() override {
        ++stops;
        return true;
    }
    bool IsEnabled() override { return running; }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& payload : queued)
            texts.push_back(payload->GetFieldList().GetName() + " " + Json(*payload));
        return texts;
    }
};

// The agent model's way to the controller, as the programs install it.
struct ToController : AgentQexPublisher {
    void PublishAgentStateEvent(Agent& agent) override {
        QEXController::Instance().PublishAgentStateEvent(agent);
    }
    void PublishAgentSnapshotEvent(Agent& agent) override {
        QEXController::Instance().PublishAgentSnapshotEvent(agent);
    }
};

class QexControllerTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        env.now = kStart;
        SetQtfLinkEnvironment(&env);
        RemovePeripheralMaker();
        RegisterPeripheralMaker([](int32_t id, const char* name, int32_t clientType) -> PeripheralBase* {
            return new Peripheral(id, name, clientType);
        });
        CreateModel();
        peripheral = dynamic_cast<Peripheral*>(block->AddPeripheral(5000, "PR1", 30));
        peripheral_agents::InstallPeripheralAgents();
        table = &PeripheralAgents::Of(*peripheral);
        controller.ResetForTest();
        controller.SetCtrlBlockForTest(block);
        controller.SetServiceForTest(service, true);
        SetAgentQexPublisher(&publisher);
    }
    void TearDown() override {
        controller.ResetForTest();
        SetAgentQexPublisher(nullptr);
        table->DeleteAllAgents();
        peripheral_agents::UninstallPeripheralAgents();
        ModelTest::TearDown();
        SetQtfLinkEnvironment(nullptr);
    }
    // Agent 1001 (skill target id 6001) at extension 4001, READY in skill group 7001 of the voice domain and
    // READY in multichannel MRD 5, with nothing left to publish.
    Agent* QuietAgent() {
        Agent* agent = table->AddAgent("1001", 6001, true);
        agent->SetExtensionNumber("4001", "SEP4001");
        MRDListEntry* voice = agent->GetOrAddMRDListEntry(kVoiceMRD);
        voice->SetStateAndInitTime(as::READY);
        AgentSkillGroup* membership = agent->AddSkillGroup(7001, kVoiceMRD, 12, true);
        membership->SetState(as::READY);
        agent->GetOrAddMRDListEntry(5)->SetStateAndInitTime(as::READY);
        controller.PublishAgentSnapshotEvent(*agent);
        service->queued.clear();
        return agent;
    }
    std::string Stamp() const { return std::to_string(QEX::FileTimeToMs(agent_state_common::Now())); }

    peripheral_test::TestEnvironment env;
    Peripheral* peripheral = nullptr;
    PeripheralAgents* table = nullptr;
    QEXController& controller = QEXController::Instance();
    std::shared_ptr<RecordingService> service = std::make_shared<RecordingService>();
    ToController publisher;
};

TEST_F(QexControllerTest, AStateEventCarriesTheChangedMRDAndMemberships) {
    Agent* agent = QuietAgent();
    // Nothing changed since the snapshot: nothing is published.
    controller.PublishAgentStateEvent(*agent);
    EXPECT_TRUE(service->queued.empty());

    // Only the membership's reason code changed: the MRD element holds its id alone, the membership its
    // identity and the reason code.
    agent->GetMRDListEntry(kVoiceMRD)->GetSkillGroup(0)->SetReasonCode(12);
    controller.PublishAgentStateEvent(*agent);
    ASSERT_EQ(service->queued.size(), 1u);
    EXPECT_EQ(service->Texts()[0],
              R"(AgentStateEvent {"skillTargetID":6001,"peripheralID":5000,"agentID":"1001","dateTime":)" +
                  Stamp() +
                  R"(,"agentSkillGroup":[{"MRDDomainID":1,"reasonCode":12,"skillGroupSkillTargetID":7001}],)"
                  R"("agentMRD":[{"MRDDomainID":1}]})");

    // The customer account number of the voice MRD changes alone: an event, and again when it is set back.
    service->queued.clear();
    MRDListEntry* voice = agent->GetMRDListEntry(kVoiceMRD);
    voice->SetActiveCustomerAccountNumber("acct-9");
    controller.PublishAgentStateEvent(*agent);
    voice->SetActiveCustomerAccountNumber("");
    controller.PublishAgentStateEvent(*agent);
    ASSERT_EQ(service->queued.size(), 2u);
    EXPECT_NE(service->Texts()[0].find(R"("agentMRD":[{"MRDDomainID":1,"customerAccountNumber":"acct-9"}])"),
              std::string::npos)
        << service->Texts()[0];
    EXPECT_NE(service->Texts()[1].find(R"("agentMRD":[{"MRDDomainID":1,"customerAccountNumber":""}])"),
              std::string::npos)
        << service->Texts()[1];
}

// What one change of a quiet agent (voice MRD READY with one membership, and multichannel MRD 5 READY)
// publishes: nothing (empty), or the event's "agentSkillGroup" and "agentMRD" arrays as the client reads
// them.
TEST_F(QexControllerTest, WhatEachChangeOfAQuietAgentPublishes) {
    struct Case {
        const char* what;
        void (*change)(Agent& agent);
        const char* arrays;  // "" for no event
    };
    static const Case kCases[] = {
        {"the on-hold status of a multichannel MRD alone",
         [](Agent& a) { a.GetMRDListEntry(5)->MarkQexChanged(MRDListEntry::kBitOnHold); }, ""},
        {"a today counter alone", [](Agent& a) { a.GetMRDListEntry(5)->MarkQexChanged(20); }, ""},
        {"the voice members' bits of a multichannel MRD with its reason code: no voice member",
         [](Agent& a) {
             MRDListEntry* e = a.GetMRDListEntry(5);
             for (int bit : {2, 4, 6, 8, 11, 13}) e->MarkQexChanged(bit);
             e->SetReasonCode(33);
         },
         R"("agentSkillGroup":[],"agentMRD":[{"MRDDomainID":5,"reasonCode":33}])"},
        {"a reason code of -1 stays -1, a campaign of -1 is 0",
         [](Agent& a) {
             MRDListEntry* e = a.GetMRDListEntry(kVoiceMRD);
             e->SetReasonCode(-1);
             e->SetActiveCampaignIDForQex(7);
             e->SetActiveCampaignIDForQex(-1);
         },
         R"("agentSkillGroup":[],"agentMRD":[{"MRDDomainID":1,"reasonCode":-1,"campaignID":0}])"},
        {"a membership's login and state-change time bits: the MRD element alone",
         [](Agent& a) {
             AgentSkillGroup* m = a.GetMRDListEntry(kVoiceMRD)->GetSkillGroup(0);
             m->MarkQexRTChanged(AgentSkillGroup::kBitStateInitTime);
             m->MarkQexRTChanged(AgentSkillGroup::kBitLoginTime);
         },
         R"("agentSkillGroup":[],"agentMRD":[{"MRDDomainID":1}])"},
        {"a membership's precision queue of -1 is 0, without attribute ids",
         [](Agent& a) {
             AgentSkillGroup* m = a.GetMRDListEntry(kVoiceMRD)->GetSkillGroup(0);
             m->SetPQSkillGroup(-1);
             m->MarkPQSkillGroupChanged();
             m->MarkAttributesChanged();
         },
         R"("agentSkillGroup":[{"MRDDomainID":1,"skillGroupSkillTargetID":7001,"precisionQueueID":0}],)"
         R"("agentMRD":[{"MRDDomainID":1}])"},
        {"a positive precision queue with no attribute ids gives an empty list",
         [](Agent& a) {
             AgentSkillGroup* m = a.GetMRDListEntry(kVoiceMRD)->GetSkillGroup(0);
             m->SetPQSkillGroup(31);
             m->MarkQexRTChanged(AgentSkillGroup::kBitAttributes);
         },
         R"("agentSkillGroup":[{"MRDDomainID":1,"skillGroupSkillTargetID":7001,"precisionQueueID":31,)"
         R"("attributeIds":[]}],"agentMRD":[{"MRDDomainID":1}])"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Agent* agent = QuietAgent();
        c.change(*agent);
        controller.PublishAgentStateEvent(*agent);
        if (*c.arrays == '\0') {
            EXPECT_TRUE(service->queued.empty());
        } else {
            ASSERT_EQ(service->queued.size(), 1u);
            const std::string text = service->Texts()[0];
            EXPECT_NE(text.find(c.arrays), std::string::npos) << text;
        }
        // Whatever was published, the memberships' changes are consumed.
        for (MRDListEntry* entry : QEX::AgentMRDEntries(*agent)) {
            for (int32_t i = 0; i < entry->GetNumSkillGroups(); ++i) {
                AgentSkillGroup* m = entry->GetSkillGroup(i);
                if (m != nullptr) {
                    EXPECT_EQ(m->GetQexRTChanges(), 0u);
                }
            }
        }
        service->queued.clear();
        table->DeleteAllAgents();
    }
}

// A snapshot does not record the outbound values of the voice MRD as published: a campaign set before it
// still starts the next state event, whose element then carries only what changed after the snapshot.
TEST_F(QexControllerTest, AnOutboundChangeBeforeASnapshotStillStartsTheNextStateEvent) {
    Agent* agent = QuietAgent();
    agent->GetMRDListEntry(kVoiceMRD)->SetActiveCampaignIDForQex(44);
    controller.PublishAgentSnapshotEvent(*agent);
    service->queued.clear();
    controller.PublishAgentStateEvent(*agent);
    ASSERT_EQ(service->queued.size(), 1u);
    EXPECT_NE(service->Texts()[0].find(R"("agentSkillGroup":[],"agentMRD":[{"MRDDomainID":1}])"),
              std::string::npos)
        << service->Texts()[0];
    service->queued.clear();
    controller.PublishAgentStateEvent(*agent);
    EXPECT_TRUE(service->queued.empty());
}

// A traced agent's checks say what started its event, each line led by its peripheral number and skill
// target id; an agent not traced writes none of them but records the published values all the same.
TEST_F(QexControllerTest, TheChecksTraceForATracedAgentOnly) {
    Agent* agent = QuietAgent();
    MRDListEntry* voice = agent->GetMRDListEntry(kVoiceMRD);
    voice->SetActiveCampaignIDForQex(44);
    voice->SetReasonCode(3);
    voice->SetStateAndInitTime(as::NOT_READY);
    controller.PublishAgentStateEvent(*agent);
    ASSERT_EQ(service->queued.size(), 1u);
    EXPECT_FALSE(Traced("AgentStateEvent::Build("));
    service->queued.clear();
    controller.PublishAgentStateEvent(*agent);  // every change was recorded as published
    EXPECT_TRUE(service->queued.empty());

    agent->SetTracing(true);
    voice->SetActiveCampaignIDForQex(45);
    voice->SetReasonCode(4);
    voice->SetStateAndInitTime(as::READY);
    voice->GetSkillGroup(0)->SetState(as::NOT_READY);
    controller.PublishAgentStateEvent(*agent);
    ASSERT_EQ(service->queued.size(), 1u);
    for (const char* line :
         {"AgentStateEvent::Build(  1001   6001) MrdID=1 OldState=2(AS_NOT_READY) NewState=3(AS_AVAILABLE)",
          "AgentStateEvent::Build(  1001   6001) Agent outbound Campaign ID changed",
          "AgentStateEvent::Build(1001 6001) Agent inbound reason code changed"}) {
        EXPECT_EQ(TraceCount(line), 1) << line;
    }
    EXPECT_FALSE(Traced("Agent inbound availability status changed"));
    agent->SetTracing(false);
}

TEST_F(QexControllerTest, TodayCountersAloneStartNoEventButRideWithTheNext) {
    Agent* agent = QuietAgent();
    MRDListEntry* voice = agent->GetMRDListEntry(kVoiceMRD);
    voice->MarkQexChanged(QEX::kAgentMRDCounterTable[0].bit);  // agentOutCallsToday
    controller.PublishAgentStateEvent(*agent);
    EXPECT_TRUE(service->queued.empty());
    voice->SetMaxTaskLimit(voice->GetMaxTaskLimit() + 1);
    controller.PublishAgentStateEvent(*agent);
    ASSERT_EQ(service->queued.size(), 1u);
    const std::string text = service->Texts()[0];
    EXPECT_NE(text.find(R"("maxTask":)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("agentOutCallsToday":)"), std::string::npos) << text;
}

TEST_F(QexControllerTest, ASnapshotCarriesEveryMemberAndRecordsThemAsPublished) {
    Agent* agent = table->AddAgent("1001", 6001, true);
    agent->SetExtensionNumber("4001", "SEP4001");
    agent->GetOrAddMRDListEntry(kVoiceMRD)->SetStateAndInitTime(as::READY);
    agent->AddSkillGroup(7001, kVoiceMRD, 12, true)->SetState(as::READY);
    agent->GetOrAddMRDListEntry(5)->SetStateAndInitTime(as::NOT_READY);
    controller.PublishAgentSnapshotEvent(*agent);
    ASSERT_EQ(service->queued.size(), 1u);
    const std::string text = service->Texts()[0];
    EXPECT_EQ(text.rfind("AgentStateSnapshotEvent {", 0), 0u) << text;
    // The voice element: all 64 members; the other MRD's element: the 58 that are not voice members.
    auto snapshot = std::static_pointer_cast<const QEX::AgentSnapshotEvent>(service->queued[0]);
    ASSERT_EQ(snapshot->GetAgentMRD().size(), 2u);
    auto count = [](const QEX::PayloadInterface& element) {
        const std::string json = Json(element);
        size_t keys = 0;
        for (size_t at = json.find("\":"); at != std::string::npos; at = json.find("\":", at + 1)) ++keys;
        return keys;
    };
    EXPECT_EQ(count(*snapshot->GetAgentMRD()[0]), 64u) << Json(*snapshot->GetAgentMRD()[0]);
    EXPECT_EQ(count(*snapshot->GetAgentMRD()[1]), 58u) << Json(*snapshot->GetAgentMRD()[1]);
    const std::string voice = Json(*snapshot->GetAgentMRD()[0]);
    EXPECT_EQ(voice.rfind(R"({"MRDDomainID":1,"state":"READY","availableInMRD":)", 0), 0u) << voice;
    EXPECT_NE(voice.find(R"("address":"4001")"), std::string::npos) << voice;
    ASSERT_EQ(snapshot->GetAgentSkillGroup().size(), 1u);
    const std::string group = Json(*snapshot->GetAgentSkillGroup()[0]);
    EXPECT_EQ(group.rfind(R"({"MRDDomainID":1,"state":"READY","dateTimeLastStateChange":)", 0), 0u) << group;
    EXPECT_NE(group.find(R"("skillGroupSkillTargetID":7001,"precisionQueueID":0})"), std::string::npos)
        << group;
    // Everything was recorded as published: the next state event finds nothing.
    service->queued.clear();
    controller.PublishAgentStateEvent(*agent);
    EXPECT_TRUE(service->queued.empty());
}

// The snapshot of an agent logged in to one multichannel MRD only, without memberships: the voice element
// holds all 64 members, the other every member but the voice ones, then the four date-times.
TEST_F(QexControllerTest, ASnapshotGolden) {
    Agent* agent = table->AddAgent("1002", 6002, true);
    agent->GetOrAddMRDListEntry(5)->SetStateAndInitTime(as::NOT_READY);
    controller.PublishAgentSnapshotEvent(*agent);
    ASSERT_EQ(service->queued.size(), 1u);
    // The model clock of the tests lies before 1970: every date is 0. The agent's voice entry exists
    // from its creation (LOGOUT).
    EXPECT_EQ(
        service->Texts()[0],
        R"(AgentStateSnapshotEvent {"skillTargetID":6002,"peripheralID":5000,"agentID":"1002","dateTime":0,)"
        R"("agentSkillGroup":[],"agentMRD":[{"MRDDomainID":1,"state":"LOGOUT","availableInMRD":0,"address":"",)"
        R"("maxTask":0,"networkTargetID":0,"onHold":false,"deviceType":0,"reasonCode":0,"remoteAddress":"",)"
        R"("routable":false,"callsInProgress":0,"destination":0,"direction":0,"requestedSupervisorAssist":0,)"
        R"("skillGroupSkillTargetID":0,"precisionQueueID":0,"campaignID":0,"queryRuleID":0,)"
        R"("customerPhoneNumber":"","customerAccountNumber":"","agentOutCallsToday":0,)"
        R"("agentOutCallsTalkTimeToday":0,"agentOutCallsTimeToday":0,"agentOutCallsHeldToday":0,)"
        R"("agentOutCallsHeldTimeToday":0,"handledCallsToday":0,"handledCallsTalkTimeToday":0,)"
        R"("handledCallsAfterCallTimeToday":0,"handledCallsTimeToday":0,"incomingCallsHeldToday":0,)"
        R"("incomingCallsHeldTimeToday":0,"internalCallsToday":0,"internalCallsTimeToday":0,)"
        R"("internalCallsRcvdToday":0,"internalCallsRcvdTimeToday":0,"internalCallsHeldToday":0,)"
        R"("internalCallsHeldTimeToday":0,"autoOutCallsToday":0,"autoOutCallsTalkTimeToday":0,)"
        R"("autoOutCallsTimeToday":0,"autoOutCallsHeldToday":0,"autoOutCallsHeldTimeToday":0,)"
        R"("previewCallsToday":0,"previewCallsTalkTimeToday":0,"previewCallsTimeToday":0,)"
        R"("previewCallsHeldToday":0,"previewCallsHeldTimeToday":0,"reserveCallsToday":0,)"
        R"("reserveCallsTalkTimeToday":0,"reserveCallsTimeToday":0,"reserveCallsHeldToday":0,)"
        R"("reserveCallsHeldTimeToday":0,"nonAcdCallInTimeToday":0,"nonAcdCallOutTimeToday":0,)"
        R"("nonAcdCallInCountToday":0,"nonAcdCallOutCountToday":0,"availTimeToday":0,"loggedOnTimeToday":0,)"
        R"("notReadyTimeToday":0,"dateTimeLastStateChange":0,"dateTimeLastModeChange":0,"dateTimeLogin":0,)"
        R"("dateTimeLastLevelChange":0},{"MRDDomainID":5,"state":"NOT_READY","availableInMRD":0,"maxTask":0,)"
        R"("onHold":false,"reasonCode":0,"routable":false,"callsInProgress":0,"direction":0,)"
        R"("skillGroupSkillTargetID":0,"precisionQueueID":0,"campaignID":0,"queryRuleID":0,)"
        R"("customerPhoneNumber":"","customerAccountNumber":"","agentOutCallsToday":0,)"
        R"("agentOutCallsTalkTimeToday":0,"agentOutCallsTimeToday":0,"agentOutCallsHeldToday":0,)"
        R"("agentOutCallsHeldTimeToday":0,"handledCallsToday":0,"handledCallsTalkTimeToday":0,)"
        R"("handledCallsAfterCallTimeToday":0,"handledCallsTimeToday":0,"incomingCallsHeldToday":0,)"
        R"("incomingCallsHeldTimeToday":0,"internalCallsToday":0,"internalCallsTimeToday":0,)"
        R"("internalCallsRcvdToday":0,"internalCallsRcvdTimeToday":0,"internalCallsHeldToday":0,)"
        R"("internalCallsHeldTimeToday":0,"autoOutCallsToday":0,"autoOutCallsTalkTimeToday":0,)"
        R"("autoOutCallsTimeToday":0,"autoOutCallsHeldToday":0,"autoOutCallsHeldTimeToday":0,)"
        R"("previewCallsToday":0,"previewCallsTalkTimeToday":0,"previewCallsTimeToday":0,)"
        R"("previewCallsHeldToday":0,"previewCallsHeldTimeToday":0,"reserveCallsToday":0,)"
        R"("reserveCallsTalkTimeToday":0,"reserveCallsTimeToday":0,"reserveCallsHeldToday":0,)"
        R"("reserveCallsHeldTimeToday":0,"nonAcdCallInTimeToday":0,"nonAcdCallOutTimeToday":0,)"
        R"("nonAcdCallInCountToday":0,"nonAcdCallOutCountToday":0,"availTimeToday":0,"loggedOnTimeToday":0,)"
        R"("notReadyTimeToday":0,"dateTimeLastStateChange":0,"dateTimeLastModeChange":0,"dateTimeLogin":0,)"
        R"("dateTimeLastLevelChange":0}]})");
}

TEST_F(QexControllerTest, AnAgentQueuedThriceInOneMessageIsPublishedOnce) {
    Agent* agent = QuietAgent();
    controller.ClearQueuedAgentUpdates();
    for (int i = 0; i < 3; ++i) {
        agent->GetMRDListEntry(kVoiceMRD)->SetReasonCode(20 + i);
        controller.QueueAgentForZelvoUpdate(5000, 6001);
    }
    controller.QueueAgentForZelvoUpdate(5000, 9999);  // an agent the peripheral does not know
    controller.QueueAgentForZelvoUpdate(77, 6001);    // a peripheral the KQ does not know
    EXPECT_EQ(controller.QueuedAgentCount(), 3u);
    controller.PublishQueuedAgentUpdates();
    ASSERT_EQ(service->queued.size(), 1u);
    EXPECT_NE(service->Texts()[0].find(R"("reasonCode":22)"), std::string::npos) << service->Texts()[0];
    EXPECT_TRUE(Traced("Unable to find agent for QEX"));
    EXPECT_TRUE(Traced("Unable to find peripheral"));
}

TEST_F(QexControllerTest, SwitchingPublishingReplacesTheServiceAfterStoppingTheOld) {
    controller.SetEnabled(true);  // the running service already matches
    EXPECT_EQ(controller.GetService(false), service);
    controller.SetEnabled(false);
    EXPECT_EQ(service->stops, 1);
    auto replaced = controller.GetService(false);
    ASSERT_NE(replaced, nullptr);
    EXPECT_NE(replaced, service);
    EXPECT_FALSE(replaced->IsEnabled());
    EXPECT_TRUE(Traced("QEXController::InitService: QEX service is disabled"));

    // With the switch "Disable" set, enabling still gives a service that drops everything.
    controller.SetDisabled(1);
    EXPECT_TRUE(Traced("KQ: configured to disable QEX."));
    controller.SetEnabled(true);
    EXPECT_FALSE(controller.GetService(false)->IsEnabled());
}

// A service that numbers what it queues, as a started server does.
struct NumberingService : QEX::NullService {
    explicit NumberingService(QEX::MessageSequenceInterface& sequence) : sequence(sequence) {}
    bool Queue(std::shared_ptr<const QEX::EventInterface>) override {
        sequence.Increment();
        return true;
    }
    bool IsEnabled() override { return true; }
    QEX::MessageSequenceInterface& sequence;
};

// The last number is model state that both sides of a pair compare: every published payload moves it by one
// whatever the side's service, one that numbers (a started server) or one that drops (publishing disabled
// on this side, a listener that did not bind).
TEST_F(QexControllerTest, EveryPublishedPayloadTakesOneNumberWhateverTheService) {
    QEXMessageSequence* sequence = block->GetQEXMessageSequence();
    ASSERT_NE(sequence, nullptr);
    const uint64_t start = sequence->GetNumber();
    controller.PublishTimeReportEvent(1, 0);  // the recording service numbers nothing
    EXPECT_EQ(sequence->GetNumber(), start + 1);
    controller.SetServiceForTest(std::make_shared<QEX::NullService>(), false);
    controller.PublishTimeReportEvent(2, 0);
    controller.PublishTimeReportEvent(3, 0);
    EXPECT_EQ(sequence->GetNumber(), start + 3);
    controller.SetServiceForTest(std::make_shared<NumberingService>(*sequence), true);
    controller.PublishTimeReportEvent(4, 0);
    EXPECT_EQ(sequence->GetNumber(), start + 4);
}

// At the end of a configuration download this side's end point goes to both sides' input (class 6, type
// 18) when end-point auto-configuration applies to the KQ, and only once; without it nothing is sent.
TEST_F(QexControllerTest, ConfigurationCompleteExchangesTheEndPointWhenAutoConfigurationApplies) {
    transport_test::RecordingSink sink;
    SetXRBSendSink(&sink);
    auto exchanges = [&] {
        int count = 0;
        for (const auto& sent : sink.Sent()) count += sent.messageClass == 6 && sent.messageType == 18;
        return count;
    };
    block->SetopControllerQEXAutoConfigEnabled(0);
    controller.ConfigurationComplete(*block);
    EXPECT_EQ(controller.IsConfigured(), 1);
    EXPECT_EQ(exchanges(), 0);
    EXPECT_FALSE(controller.IsConfigurationExchanged());

    block->SetopControllerQEXAutoConfigEnabled(1);
    platform::SetHostNameOverride("kqa.example.test");
    controller.ConfigurationComplete(*block);
    platform::SetHostNameOverride("");
    ASSERT_EQ(exchanges(), 1);
    EXPECT_TRUE(controller.IsConfigurationExchanged());
    for (const auto& sent : sink.Sent()) {
        if (sent.messageClass != 6 || sent.messageType != 18) continue;
        qex_registration::ExchangedDetails details;
        std::string reason;
        ASSERT_TRUE(qex_registration::DecodeExchange(sent.body.data(), sent.body.size(), &details, &reason))
            << reason;
        EXPECT_EQ(details.addressType, 1);
        // The machine's fully qualified name, not its short host name.
        EXPECT_EQ(details.hostname, "kqa.example.test");
    }
    controller.ConfigurationComplete(*block);  // exchanged already
    EXPECT_EQ(exchanges(), 1);
    SetXRBSendSink(nullptr);
}

// At the end of a configuration update the end point is exchanged once when auto-configuration applies
// (after a download has configured the controller), and a time report with the controller time and the
// central controller time is published each time.
TEST_F(QexControllerTest, AConfigurationUpdateExchangesTheEndPointAndPublishesATimeReport) {
    transport_test::RecordingSink sink;
    SetXRBSendSink(&sink);
    auto exchanges = [&] {
        int count = 0;
        for (const auto& sent : sink.Sent()) count += sent.messageClass == 6 && sent.messageType == 18;
        return count;
    };
    GlobalObject* global = GetGlobalInformation()->GetGlobalObject();
    global->SetCentralControllerOffset(20000);  // 2 ms ahead
    const std::string kqTime = std::to_string(QEX::FileTimeToMs(global->GetCurrentTime()));
    const std::string reference = std::to_string(QEX::FileTimeToMs(global->GetCurrentTime() + 20000));
    controller.SetConfigured(1);
    block->SetopControllerQEXAutoConfigEnabled(0);
    controller.ConfigurationUpdated(block);
    EXPECT_EQ(exchanges(), 0);
    block->SetopControllerQEXAutoConfigEnabled(1);
    controller.ConfigurationUpdated(block);
    controller.ConfigurationUpdated(block);
    EXPECT_EQ(exchanges(), 1);
    const std::vector<std::string> texts = service->Texts();
    ASSERT_EQ(texts.size(), 3u);
    for (const std::string& text : texts) {
        EXPECT_EQ(text.rfind("TimeReportEvent ", 0), 0u) << text;
        EXPECT_NE(text.find("\"kqTime\":" + kqTime), std::string::npos) << text;
        EXPECT_NE(text.find("\"referenceTime\":" + reference), std::string::npos) << text;
    }
    SetXRBSendSink(nullptr);
}

// A started server keeps numbering with the sequence of the control block in use: a received control block
// takes over from the one this side ran, and the older one is destroyed with its sequence.
class QexControllerBlockTest : public controller_test::ModelTest {
  protected:
    void TearDown() override {
        QEXController::Instance().ResetForTest();
        ModelTest::TearDown();
    }
};

TEST_F(QexControllerBlockTest, TheServiceNumbersWithTheSequenceOfTheControlBlockInUse) {
    CreateModel();
    QEXController& controller = QEXController::Instance();
    controller.ResetForTest();
    controller.SetConfigurationForTest(
        std::make_shared<qex_test::TestConfiguration>());  // loopback, any port
    controller.SetEnabled(true);
    std::shared_ptr<QEX::ServiceInterface> service = controller.GetService(false);
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(service->IsEnabled());
    controller.PublishTimeReportEvent(1, 0);
    EXPECT_EQ(service->GetLastAssignedSeqNumber(), block->GetQEXMessageSequence()->GetNumber());

    QEXMessageSequence* ran = block->GetQEXMessageSequence();
    auto* taking = new QVOCtrlBlock(-1, -1);
    taking->Register();
    info->InstallReceivedQVOCB(taking);  // outside a receive the older block is destroyed at once
    block = info->GetQVOCB();
    ASSERT_EQ(block, taking);
    QEXMessageSequence* received = block->GetQEXMessageSequence();
    ASSERT_NE(received, ran);
    ASSERT_NE(received, nullptr);
    received->Increment().Increment();
    controller.PublishTimeReportEvent(2, 0);
    EXPECT_EQ(received->GetNumber(), 4u);
    EXPECT_EQ(service->GetLastAssignedSeqNumber(), 4u);
    EXPECT_EQ(service->GetOutputQueueSize(), 2u);
    EXPECT_EQ(controller.GetServiceSequence().GetUuid(), received->GetUuid());
}

TEST(QexSnapshotRequest, TheClass78BodyHoldsTheIdAsAFloatingString) {
    EXPECT_EQ(QEX::EncodeSnapshotRequest(""), (std::vector<uint8_t>{0, 0, 0, 0, 0}));
    EXPECT_EQ(QEX::EncodeSnapshotRequest("req-5"),
              (std::vector<uint8_t>{0, 5, 0, 'r', 'e', 'q', '-', '5', 0}));
    EXPECT_EQ(QEX::EncodeSnapshotRequest(std::string(255, 'x')).size(), 1u + 260u);
    // The length counts up to the first NUL, as the receiver reads the id.
    EXPECT_EQ(QEX::EncodeSnapshotRequest(std::string("ab\0cdefg", 8)),
              (std::vector<uint8_t>{0, 2, 0, 'a', 'b', 0, 0, 0, 0}));
}

// The id as the handler reads it from a received line: the member, an empty id when it is missing or not
// a string, a refusal above 255 characters.
class QexSnapshotRequestTest : public lnq_test::LnqTest {};

TEST_F(QexSnapshotRequestTest, TheIdIsReadAndBounded) {
    struct Case {
        std::string data;
        bool taken;
        std::string id;
    };
    const std::vector<Case> cases = {
        {R"({"requestId":"r1"})", true, "r1"},
        {R"({})", true, ""},
        {R"({"requestId":7})", true, ""},
        {R"({"requestId":"ab\u0000cd"})", true, "ab"},
        {R"({"requestId":")" + std::string(255, 'a') + "\"}", true, std::string(255, 'a')},
        {R"({"requestId":")" + std::string(256, 'a') + "\"}", false, ""},
    };
    for (const Case& c : cases) {
        auto document = std::make_shared<rapidjson::Document>();
        const std::string line = R"({"applicationData":)" + c.data + "}";
        document->Parse(line.c_str());
        QEX::ApplicationMessage message("SnapshotRequest", std::make_shared<QEX::QexOpaquePayload>(document));
        std::string id = "unchanged";
        EXPECT_EQ(QEX::AgentSnapshotRequestHandler::ReadRequestId(message, &id), c.taken) << c.data;
        if (c.taken) {
            EXPECT_EQ(id, c.id) << c.data;
        }
    }
    EXPECT_TRUE(Traced("snapshot request id of 256 characters refused"));
}

}  // namespace qex_controller_test_local
