// The agent requests of multichannel applications in the TDM form, through the KVQ input handlers: the
// response codes of each check, the requests that change nothing answered with success, the 16-byte
// agent-unavailable request to the central controller, and answers without the client's own ids.
#include "flavour/tdm/kvq/tdm_kvq_agent_requests.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "config/rows/central_rows.h"
#include "cti/cti_task_test_support.h"
#include "flavour/tdm/agent/priority_skill_groups.h"
#include "flavour/tdm/kvq/tdm_interrupt_restore.h"
#include "flavour/tdm/kvq/tdm_kvq_input.h"
#include "flavour/tdm/kvq/tdm_kvq_input_form.h"
#include "messages/central/wzu/wzu_catalogue.h"
#include "messages/central/wzu/wzu_elements.h"
#include "messages/central/wzu/wzu_msg.h"
#include "messages/peripheral/kvq/kvq_send.h"
#include "model/agent/agent_config.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/seams/agent_group_statistics.h"
#include "model/agent/seams/agent_priority_groups.h"
#include "model/multichannel/kvq_agent_login.h"
#include "model/multichannel/task_table.h"
#include "model/peripheral/peripheral_output.h"
#include "operations/kvq_input/kvq_task_input.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "statistics/skill_group/members/agent_membership_statistics.h"
#include "transport/pipe_test_support.h"

namespace tdm_kvq_agent_requests_test_local {

using cti_task_test::kAgentID;
using cti_task_test::kMRD;
namespace as = agent_state;

struct AllPaths : KVQSessionConfiguration {
    bool IsApplicationPathMember(int32_t, int32_t, int32_t) override { return true; }
};

class TdmKvqAgentRequestsTest : public cti_task_test::TaskModelTest {
  protected:
    void SetUp() override {
        TaskModelTest::SetUp();
        SetXRBSendSink(&sink);
        kvqBlocks.blocks = {{true, 1, 40, true}};
        SetCTICtrlBlockList(&kvqBlocks);
        SetKVQSendFlavour(KVQSendFlavour::TDM);
        SetKVQSessionConfiguration(&paths);
    }
    void TearDown() override {
        SetKVQSessionConfiguration(nullptr);
        SetKVQSendFlavour(KVQSendFlavour::TVL);
        SetCTICtrlBlockList(nullptr);
        SetXRBSendSink(nullptr);
        TaskModelTest::TearDown();
    }
    static KVQMsg Request(int32_t type, int32_t mrdID, int32_t agentID = kAgentID) {
        KVQMsg m(type);
        m.SetInt(KVQField::InvokeID, 500 + type);
        m.SetInt(KVQField::ClientInvokeID, 600 + type);
        m.SetInt(KVQField::MRDID, mrdID);
        m.SetInt(KVQField::HZXAgentID, agentID);
        m.SetInt(KVQField::AgentID, agentID);
        m.SetInt(KVQField::SessionID, 44);
        m.SetUniqueInstanceID("uid-1");
        return m;
    }
    // The KVQ messages sent since the last call.
    std::vector<KVQMsg> Answers() {
        std::vector<KVQMsg> out;
        const auto all = sink.Sent();
        for (size_t i = seen; i < all.size(); ++i) {
            if (all[i].messageClass != kKVQMessageClass) continue;
            KVQMsg m(all[i].messageType);
            m.Read(all[i].body.data() + 4, all[i].body.data() + all[i].body.size(), nullptr);
            out.push_back(m);
        }
        seen = all.size();
        return out;
    }
    // The one answer of `type` (checked to carry no client ids) → its status, -1 for none.
    int32_t Status(int32_t type) {
        const std::vector<KVQMsg> answers = Answers();
        if (answers.size() != 1 || answers[0].GetMsgType() != type) {
            ADD_FAILURE() << answers.size() << " answers";
            return -1;
        }
        EXPECT_EQ(answers[0].GetInt(KVQField::ClientInvokeID), 0);
        EXPECT_EQ(answers[0].GetUniqueInstanceID(), "");
        EXPECT_EQ(answers[0].ToString().find("UniqueInstanceID"), std::string::npos);
        return answers[0].GetInt(KVQField::Status);
    }
    // The bodies sent to the central controller's agent-unavailable service since `from`.
    std::vector<std::vector<uint8_t>> UnavailableRequests(size_t from) {
        std::vector<std::vector<uint8_t>> out;
        const auto all = sink.Sent();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].messageType == tdm_kvq::kAgentUnavailableReq && all[i].body.size() >= 16)
                out.emplace_back(all[i].body.end() - 16, all[i].body.end());
        return out;
    }
    void Send(int32_t type, const KVQMsg& m) {
        if (type == KVQ_MEDIA_LOGIN_REQ)
            tdm_kvq::ProcessKVQMediaLoginReq(m);
        else if (type == KVQ_AGENT_INIT_REQ)
            tdm_kvq::ProcessKVQAgentInitReq(m);
        else
            tdm_kvq::ProcessKVQAgentRequest(m);
    }

    transport_test::RecordingSink sink;
    CTICtrlBlockListRecord kvqBlocks;
    AllPaths paths;
    size_t seen = 0;
};

// Each refusal is answered once, with the request's own response or a failure response, and changes nothing.
TEST_F(TdmKvqAgentRequestsTest, RefusalsAreAnsweredWithTheirCodes) {
    agent->GetOrAddMRDListEntry(7)->SetStateAndInitTime(as::LOGOUT);  // an MRD the agent is logged out of
    struct Case {
        int32_t type;
        int32_t mrdID;
        int32_t agentID;
        int32_t answerType;
        int32_t status;
    };
    const Case cases[] = {
        {KVQ_MAKE_AGENT_NOT_READY_REQ, kMRD, 4999, KVQ_MAKE_AGENT_NOT_READY_RESP, 2},
        {KVQ_MAKE_AGENT_NOT_READY_REQ, 9, kAgentID, KVQ_MAKE_AGENT_NOT_READY_RESP, 3},
        {KVQ_MAKE_AGENT_NOT_READY_REQ, 7, kAgentID, KVQ_MAKE_AGENT_NOT_READY_RESP, 6},
        {KVQ_MAKE_AGENT_NOT_ROUTABLE_REQ, 9, kAgentID, KVQ_MAKE_AGENT_NOT_ROUTABLE_RESP, 3},
        {KVQ_MAKE_AGENT_NOT_ROUTABLE_REQ, 7, kAgentID, KVQ_MAKE_AGENT_NOT_ROUTABLE_RESP, 6},
        {KVQ_MAKE_AGENT_READY_IND, 9, kAgentID, KVQ_FAILURE_RESP, 3},
        {KVQ_MAKE_AGENT_ROUTABLE_IND, 7, kAgentID, KVQ_FAILURE_RESP, 6},
        {KVQ_MEDIA_LOGOUT_IND, 7, kAgentID, KVQ_FAILURE_RESP, 6},
        {KVQ_MEDIA_LOGIN_REQ, kMRD, 4999, KVQ_MEDIA_LOGIN_RESP, 2},
        {KVQ_MEDIA_LOGIN_REQ, 9, kAgentID, KVQ_MEDIA_LOGIN_RESP, 3},
        {KVQ_MEDIA_LOGIN_REQ, kMRD, kAgentID, KVQ_MEDIA_LOGIN_RESP, 1},  // logged in already
        {KVQ_MEDIA_LOGIN_REQ, 7, kAgentID, KVQ_MEDIA_LOGIN_RESP, 4},     // no skill groups
        {KVQ_AGENT_INIT_REQ, kMRD, 4999, KVQ_AGENT_INIT_RESP, 2},
        {KVQ_AGENT_INIT_REQ, kVoiceMRD, kAgentID, KVQ_AGENT_INIT_RESP, 11},
        // A configured MRD the agent has no entry for is refused, never added.
        {KVQ_AGENT_INIT_REQ, 9, kAgentID, KVQ_AGENT_INIT_RESP, 3},
    };
    for (const Case& c : cases) {
        Send(c.type, Request(c.type, c.mrdID, c.agentID));
        EXPECT_EQ(Status(c.answerType), c.status) << "type " << c.type << " MRD " << c.mrdID;
    }
    EXPECT_EQ(agent->GetMRDListEntry(9), nullptr);
    KVQMsg routable = Request(KVQ_MAKE_AGENT_ROUTABLE_IND, kMRD);
    routable.SetInt(KVQField::MaxTasks, -1);
    Send(KVQ_MAKE_AGENT_ROUTABLE_IND, routable);
    EXPECT_EQ(Status(KVQ_FAILURE_RESP), 16);
}

// Requests that would change nothing are answered with success at once (not ready with the same reason,
// not routable when not routable) or silently done (ready when not made not ready, routable when routable).
TEST_F(TdmKvqAgentRequestsTest, RequestsThatChangeNothingSucceed) {
    const size_t from = sink.Sent().size();
    Send(KVQ_MAKE_AGENT_READY_IND, Request(KVQ_MAKE_AGENT_READY_IND, kMRD));
    EXPECT_TRUE(Answers().empty());
    EXPECT_EQ(entry->GetState(), as::READY);

    Send(KVQ_MAKE_AGENT_NOT_ROUTABLE_REQ, Request(KVQ_MAKE_AGENT_NOT_ROUTABLE_REQ, kMRD));
    EXPECT_EQ(Status(KVQ_MAKE_AGENT_NOT_ROUTABLE_RESP), 0);

    entry->SetMode(1);
    KVQMsg routable = Request(KVQ_MAKE_AGENT_ROUTABLE_IND, kMRD);
    routable.SetInt(KVQField::MaxTasks, 3);
    Send(KVQ_MAKE_AGENT_ROUTABLE_IND, routable);
    EXPECT_TRUE(Answers().empty());

    entry->SetStateAndInitTime(as::NOT_READY);
    Send(KVQ_MAKE_AGENT_NOT_READY_REQ, Request(KVQ_MAKE_AGENT_NOT_READY_REQ, kMRD));
    EXPECT_EQ(Status(KVQ_MAKE_AGENT_NOT_READY_RESP), 0);
    EXPECT_TRUE(UnavailableRequests(from).empty());
}

// Not ready and not routable that need the central controller's word send it the 16-byte request and wait;
// a second request of the kind while one waits is refused (9 and 8).
TEST_F(TdmKvqAgentRequestsTest, PendingRequestsGoToTheCentralController) {
    entry->SetMode(1);
    const size_t from = sink.Sent().size();
    KVQMsg notReady = Request(KVQ_MAKE_AGENT_NOT_READY_REQ, kMRD);
    notReady.SetInt(KVQField::Reason, 12);
    Send(KVQ_MAKE_AGENT_NOT_READY_REQ, notReady);
    Send(KVQ_MAKE_AGENT_NOT_ROUTABLE_REQ, Request(KVQ_MAKE_AGENT_NOT_ROUTABLE_REQ, kMRD));
    EXPECT_TRUE(Answers().empty());
    const auto requests = UnavailableRequests(from);
    ASSERT_EQ(requests.size(), 2u);
    const auto notReadyBytes = tdm_kvq::BuildAgentUnavailableRequest(cti_task_test::kPeripheralID, kAgentID,
                                                                     kMRD, tdm_kvq::kKindNotReady);
    const auto notRoutableBytes = tdm_kvq::BuildAgentUnavailableRequest(
        cti_task_test::kPeripheralID, kAgentID, kMRD, tdm_kvq::kKindNotRoutable);
    EXPECT_EQ(requests[0], std::vector<uint8_t>(notReadyBytes.begin(), notReadyBytes.end()));
    EXPECT_EQ(requests[1], std::vector<uint8_t>(notRoutableBytes.begin(), notRoutableBytes.end()));
    EXPECT_EQ(entry->m_not_ready_reason_code, 12);
    EXPECT_EQ(entry->m_pending_make_not_ready_invoke_id, 500 + KVQ_MAKE_AGENT_NOT_READY_REQ);

    Send(KVQ_MAKE_AGENT_NOT_READY_REQ, notReady);
    EXPECT_EQ(Status(KVQ_MAKE_AGENT_NOT_READY_RESP), 9);
    Send(KVQ_MAKE_AGENT_NOT_ROUTABLE_REQ, Request(KVQ_MAKE_AGENT_NOT_ROUTABLE_REQ, kMRD));
    EXPECT_EQ(Status(KVQ_MAKE_AGENT_NOT_ROUTABLE_RESP), 8);
}

// A fresh agent init with the application's not-ready time: the MRD entry, as its membership, enters
// NOT_READY keeping that duration.
TEST_F(TdmKvqAgentRequestsTest, AFreshAgentInitKeepsTheApplicationsNotReadyDurationInTheEntry) {
    entry->SetStateAndInitTime(as::LOGOUT);
    agent->AddSkillGroup(7101, kMRD, 41, true);
    KVQMsg init = Request(KVQ_AGENT_INIT_REQ, kMRD);
    init.SetInt(KVQField::AgentMode, 1);
    init.SetInt(KVQField::IsNotReady, 1);
    init.SetInt(KVQField::NotReadyDuration, 45);
    EXPECT_EQ(tdm_kvq::TdmKVQAgentRequests(*agents).ProcessKVQAgentInitReq(*agent, init, *entry), 0);
    EXPECT_EQ(entry->GetState(), as::NOT_READY);
    EXPECT_EQ(entry->GetDurationState(), 45);
    EXPECT_EQ(agent->FindSkillGroup(7101, kMRD)->GetDurationState(), 45);
}

// A not-ready time of the application too long to count in milliseconds is kept as the longest one.
TEST_F(TdmKvqAgentRequestsTest, AnAgentInitsNotReadyTimeBeyondTheMillisecondCountIsCapped) {
    entry->SetStateAndInitTime(as::LOGOUT);
    agent->AddSkillGroup(7101, kMRD, 41, true);
    KVQMsg init = Request(KVQ_AGENT_INIT_REQ, kMRD);
    init.SetInt(KVQField::AgentMode, 1);
    init.SetInt(KVQField::IsNotReady, 1);
    init.SetInt(KVQField::NotReadyDuration, 3000000);
    EXPECT_EQ(tdm_kvq::TdmKVQAgentRequests(*agents).ProcessKVQAgentInitReq(*agent, init, *entry), 0);
    EXPECT_EQ(entry->GetAccumulatedNotReadyTime(), INT32_MAX);
}

// Expanded call context that does not read as one is dropped with a trace in the TDM form: the update is
// processed and not refused (the common form refuses it with 42), and the task keeps no context.
TEST_F(TdmKvqAgentRequestsTest, UnreadableTaskContextIsDroppedNotRefused) {
    const auto task = [&](int32_t type) {
        KVQMsg m = Request(type, kMRD);
        m.SetTaskID(KVQField::TaskID, KVQTaskID{9, 1, 0});
        m.SetInt(KVQField::SkillGroupID, -1);
        m.SetInt(KVQField::ServiceID, cti_task_test::kServiceID);
        return m;
    };
    const uint8_t garbage[7] = {1, 2, 3, 4, 5, 6, 7};
    KVQMsg update = task(KVQ_UPDATE_TASK_CONTEXT_IND);
    update.SetECC(sizeof garbage, garbage);
    kvq_task_input::ProcessKVQStartTaskInd(task(KVQ_START_TASK_IND));
    const TaskRecord* started = PeripheralTasks(*agents).FindTaskObj(9, 1, 0);
    ASSERT_NE(started, nullptr);
    Answers();

    kvq_task_input::ProcessKVQUpdateTaskContextInd(update);  // the common form
    EXPECT_EQ(Status(KVQ_FAILURE_RESP), 42);

    tdm_kvq::TdmKVQInputForm form;
    SetKVQInputForm(&form);
    kvq_task_input::ProcessKVQUpdateTaskContextInd(update);
    SetKVQInputForm(nullptr);
    EXPECT_TRUE(Answers().empty());
    EXPECT_EQ(started->GetECCDataSize(), 0);
    // The task ends, so that it does not outlive the test's model.
    KVQMsg end = task(KVQ_END_TASK_IND);
    end.SetInt(KVQField::HZXDisposition, 13);
    kvq_task_input::ProcessKVQEndTaskInd(end);
    EXPECT_EQ(PeripheralTasks(*agents).FindTaskObj(9, 1, 0), nullptr);
}

// The agent records sent to the central controller, one line per record: "agent: id=value ...".
struct AgentRecords : PeripheralOutput {
    std::vector<std::string> lines;
    void SendToKQAgent(uint8_t type, uint8_t, std::span<const uint8_t> body) override {
        WZUMsg reader;
        if (reader.Open(kWZUPDRevision, body.data(), static_cast<uint32_t>(body.size()), type) != type)
            return;
        int table = 0;
        int32_t recordID = 0;
        WZUElement element;
        std::string line;
        while (reader.ReadNextUpdateElement(&table, &recordID, &element) == 1) {
            if (element.id == kWZUEndOfTable) break;
            if (table != wzu::AGENT_TABLE) continue;
            if (element.id == kWZUEndOfRecord) {
                lines.push_back(line);
                line.clear();
                continue;
            }
            if (line.empty()) line = std::to_string(recordID) + ":";
            line += " " + std::to_string(element.id) + "=" + std::to_string(element.value);
        }
    }
};

// The central controller's agent configuration of agent 77, logged in to MRD 5 (READY) with skill group 7101,
// with qvo-tdm's skill-group logins of an agent's configuration installed over the agent tables.
class TdmConfiguredSkillGroupLoginTest : public TdmKvqAgentRequestsTest {
  protected:
    void SetUp() override {
        TdmKvqAgentRequestsTest::SetUp();
        InstallAgentMembershipStatistics();
        tdm_kvq::InstallTdmConfiguredSkillGroupLogins();
        SetPeripheralOutput(&records);
        peripheral->SetPDServiceStatus(1);
        Group(41, 7101);
        Group(42, 7102);
        AgentSkillGroup* membership = agent->AddSkillGroup(7101, kMRD, 41, true);
        membership->SetState(as::READY);
        membership->UpdateStatus(1, 1);
    }
    void TearDown() override {
        agents->DiscardAgentStates();
        for (AgentGroupPerform* group : groups) {
            agents->HashOutAgentGroupPerform(*group);
            DestroyObject(group);
        }
        SetPeripheralOutput(nullptr);
        SetAgentGroupStatistics(nullptr);
        SetAgentPriorityGroups(nullptr);
        TdmKvqAgentRequestsTest::TearDown();
    }
    void Group(int32_t number, int32_t id, int16_t priority = 0, int32_t base = -1) {
        auto* group = new AgentGroupPerform(2, number, priority, id, 10, peripheral, kMRD);
        config_rows::SkillGroupConfigRecord row;
        row.SetIsDefaultEntry(0);
        row.SetSkillTargetID(id);
        row.SetPeripheralNumber(number);
        row.SetPriority(priority);
        row.SetBaseSkillTargetID(base != -1 ? base : id);
        row.SetMRDomainID(kMRD);
        row.SetPeripheralID(cti_task_test::kPeripheralID);
        group->SetConfiguration(row);
        group->Register();
        agents->HashInAgentGroupPerform(*group);
        groups.push_back(group);
    }
    // Applies the configuration row of agent 77 with these skill groups → the agent records it sent.
    std::vector<std::string> Configure(const std::vector<int32_t>& skillGroups) {
        AgentConfig record;
        record.UpdateType = 3;
        record.SkillTargetID = kAgentID;
        record.PeripheralNumber = "1001";
        record.PeripheralID = cti_task_test::kPeripheralID;
        for (int32_t id : skillGroups) record.AddSkillGroup(id);
        agents->ConfigureAgentTable(record, false);
        agents->FlushAgentStates();
        std::vector<std::string> sent;
        sent.swap(records.lines);
        return sent;
    }

    AgentRecords records;
    std::vector<AgentGroupPerform*> groups;
};

// A skill group newly configured in the logged-in MRD logs the agent in to it, NOT_ACTIVE as the MRD is
// READY: the record adds the skill group with its state and login time 0 (without the MRD element).
TEST_F(TdmConfiguredSkillGroupLoginTest, ANewlyConfiguredSkillGroupOfALoggedInMRDIsLoggedIn) {
    EXPECT_EQ(Configure({7101, 7102}),
              std::vector<std::string>{"77: 5=7102 9=7102 10=14 11=0 12=0 14=0 13=0 46=0"});
    AgentSkillGroup* added = agent->FindSkillGroup(7102, kMRD);
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(added->IsActive());
    EXPECT_EQ(added->GetState(), as::NOT_ACTIVE);
    EXPECT_EQ(agent->FindSkillGroup(7101, kMRD)->GetState(), as::READY);
    EXPECT_TRUE(Configure({7101, 7102}).empty());
}

// A skill group dropped from the configuration while it has no task logs the agent out of it with reason 0.
TEST_F(TdmConfiguredSkillGroupLoginTest, ASkillGroupNoLongerConfiguredInALoggedInMRDIsLoggedOut) {
    Configure({7101, 7102});
    EXPECT_EQ(Configure({7102}), std::vector<std::string>{"77: 9=7101 10=0 11=0 12=0 14=0 6=7101 46=0"});
    AgentSkillGroup* dropped = agent->FindSkillGroup(7101, kMRD);
    ASSERT_NE(dropped, nullptr);
    EXPECT_FALSE(dropped->IsActive());
    EXPECT_EQ(dropped->GetState(), as::LOGOUT);
    EXPECT_TRUE(dropped->IsSkillGroupNotRemoved());
    EXPECT_EQ(agent->FindSkillGroup(7102, kMRD)->GetState(), as::NOT_ACTIVE);
}

// With skill-group priorities, a skill group logged in or out through the KVQ login steps names its own
// priority in its state record (element 14): here priority 2 of base skill group 41.
TEST_F(TdmConfiguredSkillGroupLoginTest, APrioritySubGroupsStateRecordCarriesItsPriority) {
    tdm_agent::InstallPriorityGroups();
    Group(41, 7103, 2, 7101);
    const std::vector<std::string> login = Configure({7101, 7103});
    ASSERT_EQ(login.size(), 1u);
    EXPECT_NE(login[0].find("5=7103 9=7103 10=14 11=0 12=0 14=2 13=0"), std::string::npos) << login[0];
    const std::vector<std::string> logout = Configure({7101});
    ASSERT_EQ(logout.size(), 1u);
    EXPECT_NE(logout[0].find("9=7103 10=0 11=0 12=0 14=2 6=7103"), std::string::npos) << logout[0];
}

// Restoring an agent's interrupted skill groups returns each to its state before the interruption and
// writes that state (elements 9 and 10) only for a membership with a configured skill group: one without
// (number 99, skill target id -1) is restored but not reported.
TEST_F(TdmConfiguredSkillGroupLoginTest, RestoringInterruptedSkillGroupsReportsOnlyConfiguredOnes) {
    AgentSkillGroup* configured = agent->FindSkillGroup(7101, kMRD);
    AgentSkillGroup* unconfigured = agent->AddSkillGroup(-1, kMRD, 99, false);
    ASSERT_NE(configured, nullptr);
    ASSERT_NE(unconfigured, nullptr);
    unconfigured->UpdateStatus(1, 1);
    configured->SetActiveSkillGroup(groups[0]);
    for (AgentSkillGroup* m : {configured, unconfigured}) {
        m->SetState(as::ACTIVE);
        m->SaveStateWhenInterrupted();
        m->SetState(as::INTERRUPTED);
    }
    MRDListEntry* entry = agent->GetMRDListEntry(kMRD);
    ASSERT_NE(entry, nullptr);
    agents->ReserveAgentStateRecords(*agent);
    tdm_kvq::RestoreInterruptedSkillGroupStates(*agents, *agent, *entry, 24, true);
    agents->FlushAgentStates();
    std::string sent;
    for (const std::string& line : records.lines) sent += line + "\n";
    EXPECT_NE(sent.find(" 9=7101 10="), std::string::npos) << sent;
    EXPECT_EQ(sent.find("9=-1"), std::string::npos) << sent;
    EXPECT_EQ(unconfigured->GetState(), as::ACTIVE);
}

}  // namespace tdm_kvq_agent_requests_test_local
