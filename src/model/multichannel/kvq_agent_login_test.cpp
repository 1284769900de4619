#include "model/multichannel/kvq_agent_login.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/agent/agent_config.h"
#include "model/agent/media_login.h"
#include "model/agent/seams/agent_cti_configuration.h"
#include "model/multichannel/mrd_availability.h"
#include "model/multichannel/multichannel_monitors.h"
#include "model/multichannel/multichannel_test_support.h"
#include "model/peripheral/routing/rc_service.h"
#include "model/peripheral/services/peripheral_agent_services.h"
#include "model/peripheral_agents/peripheral_agents.h"

namespace kvq_agent_login_test_local {

namespace as = agent_state;
using Lines = std::vector<std::string>;

struct Sessions : KVQSessionConfiguration {
    bool member = true;
    int32_t count = 1;
    bool IsApplicationPathMember(int32_t pathID, int32_t, int32_t peripheralID) override {
        return member && pathID == 77 && peripheralID == 5000;
    }
    int32_t GetApplicationPathCount(int32_t) override { return count; }
};

class KVQAgentLoginTest : public multichannel_test::MultichannelTest {
  protected:
    void SetUp() override {
        MultichannelTest::SetUp();
        SetKVQSessionConfiguration(&sessions);
        domains.Configure(5, 1);
        Group(21, 7021);
        Group(22, 7022);
        agent = Add("1001", 5001);
        Entry(*agent, 5, as::LOGOUT);
        Member(*agent, 7021, 5, 21, as::LOGOUT, false);
        Member(*agent, 7022, 5, 22, as::LOGOUT, false);
        logins = std::make_unique<KVQAgentLogins>(*agents);
    }
    void TearDown() override {
        for (MediaLoginBase* request : agents->ListPendingMediaLogins()) {
            agents->HashOutPendingMediaLogin(*request);
            DestroyObject(request);
        }
        SetKVQSessionConfiguration(nullptr);
        MultichannelTest::TearDown();
    }
    static KVQMsg Login(int32_t mrdID, int32_t mode = 1, int32_t limit = 2) {
        KVQMsg message(KVQ_MEDIA_LOGIN_REQ);
        message.SetInt(KVQField::InvokeID, 31);
        message.SetInt(KVQField::ClientInvokeID, 32);
        message.SetInt(KVQField::MRDID, mrdID);
        message.SetInt(KVQField::HZXAgentID, 5001);
        message.SetInt(KVQField::AgentMode, mode);
        message.SetInt(KVQField::MaxTaskLimit, limit);
        message.SetInt(KVQField::MaxBeyondTaskLimit, 1);
        message.SetInt(KVQField::ApplicationPathID, 77);
        message.SetInt(KVQField::PeripheralID, 5000);
        message.SetText(KVQField::AgentInfo, "desk");
        message.SetUniqueInstanceID("app-1");
        return message;
    }
    static KVQMsg Init(int32_t logon, int32_t mode = 1) {
        KVQMsg message(KVQ_AGENT_INIT_REQ);
        message.SetInt(KVQField::MRDID, 5);
        message.SetInt(KVQField::AgentID, 5001);
        message.SetInt(KVQField::AgentMode, mode);
        message.SetInt(KVQField::MaxTaskLimit, 3);
        message.SetInt(KVQField::LogonDuration, logon);
        message.SetInt(KVQField::NumTasks, 0);
        return message;
    }
    MRDListEntry* Chat() { return agent->GetMRDListEntry(5); }

    Sessions sessions;
    Agent* agent = nullptr;
    std::unique_ptr<KVQAgentLogins> logins;
};

TEST_F(KVQAgentLoginTest, RefusalsComeInTheirOrderAndChangeNothing) {
    struct Case {
        const char* what;
        KVQMsg message;
        int32_t status;
    };
    KVQMsg notMember = Login(5);
    notMember.SetInt(KVQField::ApplicationPathID, 78);
    std::vector<Case> cases = {{"not a path member", notMember, 27},
                               {"voice", Login(kVoiceMRD), 11},
                               {"MRD not configured", Login(6), 3},
                               {"agent mode", Login(5, 2), 17}};
    for (const Case& c : cases) {
        EXPECT_EQ(logins->ProcessKVQMediaLoginReq(agent, c.message), c.status) << c.what;
        EXPECT_EQ(agent->GetMRDListEntry(kVoiceMRD)->GetState(), as::LOGOUT) << c.what;
    }
    EXPECT_EQ(agent->GetMRDListEntry(6), nullptr);
    EXPECT_EQ(Chat()->GetState(), as::LOGOUT);
    EXPECT_TRUE(Traced("Attempt to log Agent '5001' into the voice MRD."));
    agent->SetLoginDisabled(true);
    EXPECT_EQ(logins->ProcessKVQMediaLoginReq(agent, Login(5)), 31);
    agent->SetLoginDisabled(false);
    EXPECT_EQ(logins->ProcessKVQMediaLoginReq(nullptr, Login(5)), 2);
    EXPECT_TRUE(SentKVQ().empty());
    EXPECT_TRUE(Sent().empty());
}

TEST_F(KVQAgentLoginTest, AMediaLoginLogsTheMembershipsInNotReadyAndALogoutLogsThemOut) {
    ASSERT_EQ(logins->ProcessKVQMediaLoginReq(agent, Login(5)), 0);
    MRDListEntry* chat = Chat();
    EXPECT_EQ(chat->GetState(), as::NOT_READY);
    EXPECT_EQ(chat->GetMode(), 1);
    EXPECT_EQ(chat->GetMaxTaskLimit(), 2);
    EXPECT_EQ(chat->GetMaxTaskBeyondLimit(), 1);
    EXPECT_EQ(chat->m_InterruptState, 1);
    EXPECT_STREQ(chat->GetAgentInfo(), "desk");
    EXPECT_TRUE(agent->FindSkillGroup(7021, 5)->IsActive());
    EXPECT_EQ(agent->FindSkillGroup(7022, 5)->GetState(), as::NOT_READY);
    const Lines sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // Routing attributes, then each membership's login group, then the real-time record and the agent info.
    EXPECT_EQ(sent[0].rfind("5001: 34=5 38=1 42=0 34=5 35=2 48=0 34=5 54=1 34=5 5=7021 9=7021 10=2 11=0 12=0 "
                            "14=0 13=0 34=5 5=7022 9=7022 10=2 11=0 12=0 14=0 13=0 34=5 ",
                            0),
              0u)
        << sent[0];
    EXPECT_NE(sent[0].find(" 43='desk'"), std::string::npos);
    // Logged in already: refused.
    EXPECT_EQ(logins->ProcessKVQMediaLoginReq(agent, Login(5)), 1);

    // The logout sends the agent's configuration to the CTI servers again; a refused one does not.
    struct Resends : AgentCtiConfiguration {
        std::vector<int32_t> agents;
        void SendAgentToAllCtiServers(Agent& a) override { agents.push_back(a.GetSkillTargetID()); }
    } resends;
    SetAgentCtiConfiguration(&resends);
    KVQMsg logout(KVQ_MEDIA_LOGOUT_IND);
    logout.SetInt(KVQField::MRDID, 5);
    logout.SetInt(KVQField::HZXAgentID, 5001);
    logout.SetInt(KVQField::EventReasonCode, 9);
    EXPECT_EQ(logins->ProcessKVQMediaLogoutInd(agent, logout), 0);
    EXPECT_EQ(chat->GetState(), as::LOGOUT);
    EXPECT_EQ(chat->GetMode(), 0);
    EXPECT_FALSE(agent->FindSkillGroup(7021, 5)->IsActive());
    const Lines out = Sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(
        out[0],
        "5001: 9=7021 10=0 11=9 12=0 14=0 34=5 6=7021 9=7022 10=0 11=9 12=0 14=0 34=5 6=7022 34=5 38=0 42=0 "
        "34=5 35=0 48=0 34=5 54=0 34=5 15=0 16=0 32=-1 33=-1 30='' 31='' 17=0 47=0 18=9 20=0 48=0 21=0 24=0 "
        "25=0 28=0 34=5 39=0 46=0");
    EXPECT_EQ(logins->ProcessKVQMediaLogoutInd(agent, logout), 6);
    logout.SetInt(KVQField::MRDID, 9);
    EXPECT_EQ(logins->ProcessKVQMediaLogoutInd(agent, logout), 3);
    EXPECT_EQ(resends.agents, (std::vector<int32_t>{5001}));
    SetAgentCtiConfiguration(nullptr);
    // A login that says the agent is available puts the memberships NOT_ACTIVE.
    KVQMsg available = Login(5);
    available.SetInt(KVQField::IsAvailable, 1);
    EXPECT_EQ(logins->ProcessKVQMediaLoginReq(agent, available), 0);
    EXPECT_EQ(agent->FindSkillGroup(7021, 5)->GetState(), as::NOT_ACTIVE);
    EXPECT_EQ(chat->GetState(), as::NOT_ACTIVE);
}

// A logout out of a non-voice MRD takes the agent's precision-queue memberships of that MRD with it, as a
// voice logout does those of the voice MRD (qvo-tvl; qvo-tdm keeps no precision queues).
TEST_F(KVQAgentLoginTest, AMediaLogoutDropsThePrecisionQueueMembershipsOfTheMRD) {
    for (const bool tvl : {false, true}) {
        SCOPED_TRACE(tvl);
        PeripheralAgents::SetTVLFlavour(tvl);
        ASSERT_EQ(logins->ProcessKVQMediaLoginReq(agent, Login(5)), 0);
        agent->FindSkillGroup(7022, 5)->SetPQSkillGroup(44);
        KVQMsg logout(KVQ_MEDIA_LOGOUT_IND);
        logout.SetInt(KVQField::MRDID, 5);
        logout.SetInt(KVQField::HZXAgentID, 5001);
        EXPECT_EQ(logins->ProcessKVQMediaLogoutInd(agent, logout), 0);
        EXPECT_EQ(Chat()->GetState(), as::LOGOUT);
        EXPECT_NE(agent->FindSkillGroup(7021, 5), nullptr);
        EXPECT_EQ(agent->FindSkillGroup(7022, 5) == nullptr, tvl);
        if (!tvl) agent->FindSkillGroup(7022, 5)->SetPQSkillGroup(0);
        Sent();
    }
    PeripheralAgents::SetTVLFlavour(true);
}

TEST_F(KVQAgentLoginTest, AnAttributeLoginWaitsForTheCentralAnswerOrItsTimeOut) {
    agent->SetHasAttributes(true);
    // Without the routing-client service: refused.
    EXPECT_EQ(logins->ProcessKVQMediaLoginReq(agent, Login(5)), 36);
    peripheral->RCState().m_RCServiceStatus |= kRCActive;
    EXPECT_EQ(logins->ProcessKVQMediaLoginReq(agent, Login(5)), -1);
    const std::vector<multichannel_test::SentPD> pds = SentPDs();
    ASSERT_EQ(pds.size(), 1u);
    EXPECT_EQ(pds[0].type, 51);
    EXPECT_EQ(pds[0].subHeaderType, 2);
    EXPECT_EQ(pds[0].body, (std::vector<uint8_t>{0x88, 0x13, 0, 0, 0x89, 0x13, 0, 0, 5, 0, 0, 0}));
    EXPECT_EQ(logins->ProcessKVQMediaLoginReq(agent, Login(5)), 41);
    EXPECT_EQ(Chat()->GetState(), as::LOGOUT);
    // Granted: the login completes and is answered with 0.
    logins->ProcessPendingMediaLoginReq(5, 5001, true);
    EXPECT_EQ(Chat()->GetState(), as::NOT_READY);
    std::vector<KVQMsg> kvq = SentKVQ();
    ASSERT_EQ(kvq.size(), 1u);
    EXPECT_EQ(kvq[0].GetMsgType(), KVQ_MEDIA_LOGIN_RESP);
    EXPECT_EQ(kvq[0].GetInt(KVQField::Status), 0);
    EXPECT_EQ(kvq[0].GetInt(KVQField::InvokeID), 31);
    EXPECT_EQ(kvq[0].GetInt(KVQField::ClientInvokeID), 32);
    EXPECT_EQ(kvq[0].GetUniqueInstanceID(), "app-1");
    EXPECT_TRUE(agents->ListPendingMediaLogins().empty());
    logins->ProcessPendingMediaLoginReq(5, 5001, true);
    EXPECT_TRUE(Traced("No pending media login request for MRDomainID 5 Agent 5001"));

    // Another agent: refused by the central controller (38); a third: no answer within 5 seconds (37).
    for (const char* number : {"1002", "1003"}) {
        Agent* other = Add(number, number[3] == '2' ? 5002 : 5003);
        other->SetHasAttributes(true);
        Entry(*other, 5, as::LOGOUT);
        Member(*other, 7021, 5, 21, as::LOGOUT, false);
        KVQMsg message = Login(5);
        message.SetInt(KVQField::HZXAgentID, other->GetSkillTargetID());
        EXPECT_EQ(logins->ProcessKVQMediaLoginReq(other, message), -1);
    }
    logins->ProcessPendingMediaLoginReq(5, 5002, false);
    Now(agent_test::At(9, 0, 5));
    logins->CheckMediaLoginRequests();
    EXPECT_EQ(agents->ListPendingMediaLogins().size(), 1u);
    Now(agent_test::At(9, 0, 5, 1));
    logins->CheckMediaLoginRequests();
    EXPECT_TRUE(agents->ListPendingMediaLogins().empty());
    kvq = SentKVQ();
    ASSERT_EQ(kvq.size(), 2u);
    EXPECT_EQ(kvq[0].GetInt(KVQField::Status), 38);
    EXPECT_EQ(kvq[0].GetInt(KVQField::AgentSkillTargetID), 5002);
    EXPECT_EQ(kvq[1].GetInt(KVQField::Status), 37);
    EXPECT_EQ(kvq[1].GetInt(KVQField::AgentSkillTargetID), 5003);
}

// The central controller's answer carries the router's result: its low 16 bits 30, 31 and 32 refuse the
// login (the application hears 38), any other value grants it; qvo-tdm has no attribute logins and leaves
// the answer (the pending login stays for its time-out).
TEST_F(KVQAgentLoginTest, TheRoutersResultToAnAttributeLoginGrantsItUnlessItIsARefusalCode) {
    struct Case {
        int32_t routerResult;
        bool tvl;
        int32_t status;  // -1: no answer
    };
    const Case cases[] = {{1, true, 0},   {0, true, 0},   {33, true, 0},       {30, true, 38},
                          {31, true, 38}, {32, true, 38}, {0x1001E, true, 38}, {1, false, -1}};
    agent->SetHasAttributes(true);
    peripheral->RCState().m_RCServiceStatus |= kRCActive;
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.routerResult) + (c.tvl ? " tvl" : " tdm");
        Chat()->SetStateAndInitTime(as::LOGOUT);
        for (int32_t sg : {7021, 7022}) agent->FindSkillGroup(sg, 5)->SetState(as::LOGOUT);
        SentKVQ();
        ASSERT_EQ(logins->ProcessKVQMediaLoginReq(agent, Login(5)), -1) << what;
        if (!c.tvl) PeripheralAgents::SetTVLFlavour(false);
        logins->ProcessAgentAttributeLoginResp(5, 5001, c.routerResult);
        PeripheralAgents::SetTVLFlavour(true);
        const std::vector<KVQMsg> kvq = SentKVQ();
        if (c.status < 0) {
            EXPECT_TRUE(kvq.empty()) << what;
            EXPECT_EQ(agents->ListPendingMediaLogins().size(), 1u) << what;
            logins->ProcessPendingMediaLoginReq(5, 5001, false);
            SentKVQ();
            continue;
        }
        ASSERT_EQ(kvq.size(), 1u) << what;
        EXPECT_EQ(kvq[0].GetMsgType(), KVQ_MEDIA_LOGIN_RESP) << what;
        EXPECT_EQ(kvq[0].GetInt(KVQField::Status), c.status) << what;
        EXPECT_EQ(Chat()->GetState(), c.status == 0 ? as::NOT_READY : as::LOGOUT) << what;
        EXPECT_TRUE(agents->ListPendingMediaLogins().empty()) << what;
        if (c.status == 0) logins->LogAgentOutOfMRD(*agent, 5, 0, 0, -1);
    }
}

TEST_F(KVQAgentLoginTest, AnEntryWaitingForItsInitialisationIsLoggedOutOnlyAfterEveryCheck) {
    ASSERT_EQ(logins->ProcessKVQMediaLoginReq(agent, Login(5)), 0);
    Chat()->SetMustBeInitialized();
    Sent();
    // A refusal leaves the session as it is.
    EXPECT_EQ(logins->ProcessKVQMediaLoginReq(agent, Login(5, 3)), 17);
    EXPECT_EQ(Chat()->GetState(), as::NOT_READY);
    EXPECT_TRUE(Sent().empty());
    // A sound request logs the old session out and the new one in.
    EXPECT_EQ(logins->ProcessKVQMediaLoginReq(agent, Login(5, 0, 4)), 0);
    EXPECT_FALSE(Chat()->MustBeInitialized());
    EXPECT_TRUE(Chat()->IsInitialized());
    EXPECT_EQ(Chat()->GetMaxTaskLimit(), 4);
    EXPECT_EQ(Chat()->GetState(), as::NOT_READY);
}

TEST_F(KVQAgentLoginTest, AnAgentInitLogsInAgainOnlyWhenTheApplicationsSessionIsOlderByMoreThan30Seconds) {
    ASSERT_EQ(logins->ProcessKVQMediaLoginReq(agent, Login(5)), 0);
    const uint64_t login = agent->FindSkillGroup(7021, 5)->GetLoginTime();
    Now(agent_test::At(9, 1));  // 60 seconds into the session
    Sent();
    traces.records.clear();
    EXPECT_EQ(logins->ProcessKVQAgentInitReq(agent, Init(90), Chat()), 0);  // 30 more: the session goes on
    EXPECT_EQ(agent->FindSkillGroup(7021, 5)->GetLoginTime(), login);
    EXPECT_EQ(Chat()->GetMaxTaskLimit(), 3);
    EXPECT_EQ(Chat()->GetState(), as::NOT_ACTIVE);
    EXPECT_EQ(logins->ProcessKVQAgentInitReq(agent, Init(91), Chat()), 0);  // 31 more: logged out and in
    EXPECT_NE(agent->FindSkillGroup(7021, 5)->GetLoginTime(), login);
    EXPECT_EQ(Chat()->GetState(), as::NOT_ACTIVE);
    bool loggedOff = false;
    for (const std::string& r : traces.records) loggedOff |= r.find("ev=0 st=1") != std::string::npos;
    EXPECT_TRUE(loggedOff);
    // A bad mode is refused before anything changes.
    EXPECT_EQ(logins->ProcessKVQAgentInitReq(agent, Init(500, 4), Chat()), 17);
    EXPECT_EQ(Chat()->GetState(), as::NOT_ACTIVE);
    EXPECT_EQ(logins->ProcessKVQAgentInitReq(agent, Init(0), nullptr), 3);
}

// A not-ready time of the application too long to count in milliseconds is kept as the longest one.
TEST_F(KVQAgentLoginTest, AnAgentInitsNotReadyTimeBeyondTheMillisecondCountIsCapped) {
    KVQMsg init = Init(120);
    init.SetInt(KVQField::IsNotReady, 1);
    init.SetInt(KVQField::NotReadyDuration, 3000000);
    EXPECT_EQ(logins->ProcessKVQAgentInitReq(agent, init, Chat()), 0);
    EXPECT_EQ(Chat()->GetAccumulatedNotReadyTime(), INT32_MAX);
}

// An agent init that logs in afresh with the application's not-ready time: the entry enters NOT_READY
// keeping that duration (as its memberships do); a later init that logs nothing in leaves both alone.
TEST_F(KVQAgentLoginTest, AFreshAgentInitKeepsTheApplicationsNotReadyDurationInTheEntry) {
    KVQMsg init = Init(120);
    init.SetInt(KVQField::IsNotReady, 1);
    init.SetInt(KVQField::NotReadyDuration, 45);
    EXPECT_EQ(logins->ProcessKVQAgentInitReq(agent, init, Chat()), 0);
    EXPECT_EQ(Chat()->GetState(), as::NOT_READY);
    EXPECT_EQ(Chat()->GetDurationState(), 45);
    const uint64_t entered = Chat()->GetStateInitTime();
    EXPECT_NE(entered, 0u);
    EXPECT_EQ(agent->FindSkillGroup(7021, 5)->GetDurationState(), 45);

    // Without a not-ready time the entry's duration is not touched by a later login.
    Now(agent_test::At(9, 3));
    KVQMsg again = Init(0);
    again.SetInt(KVQField::IsNotReady, 1);
    EXPECT_EQ(logins->ProcessKVQAgentInitReq(agent, again, Chat()), 0);
    EXPECT_EQ(Chat()->GetDurationState(), 45);
    EXPECT_EQ(Chat()->GetStateInitTime(), entered);
}

TEST_F(KVQAgentLoginTest, TheAdmittedMediaLoginIsAnsweredThroughTheKVQLayer) {
    kvq_agent_logins::InstallKVQMediaLogins();
    KVQMsg request = Login(5);
    std::vector<uint8_t> image(static_cast<size_t>(request.GetLength()));
    request.Serialize(image.data());
    EXPECT_EQ(agents->ProcessKVQMediaLoginReq(image.data(), image.size()), 0);
    request.SetInt(KVQField::MRDID, kVoiceMRD);
    image.resize(static_cast<size_t>(request.GetLength()));
    request.Serialize(image.data());
    info->PeekGlobalObject()->SetDisplayAgentChanges(1);
    EXPECT_EQ(agents->ProcessKVQMediaLoginReq(image.data(), image.size()), 11);
    info->PeekGlobalObject()->SetDisplayAgentChanges(0);
    // The answer is traced with the agent changes.
    EXPECT_TRUE(Traced("MediaLoginResp - InvokeID = "));
    const std::vector<KVQMsg> kvq = SentKVQ();
    ASSERT_EQ(kvq.size(), 2u);
    EXPECT_EQ(kvq[0].GetInt(KVQField::Status), 0);
    EXPECT_EQ(kvq[0].GetInt(KVQField::AgentSkillTargetID), 5001);
    EXPECT_EQ(kvq[1].GetInt(KVQField::Status), 11);
    SetKVQMediaLogins(nullptr);
}

// A peripheral torn down while an attribute login waits for the central controller answers it at once
// (37, as its time-out would) and leaves no pending request behind.
TEST_F(KVQAgentLoginTest, TheTearDownAnswersAndEndsThePendingLogins) {
    multichannel_monitors::InstallMultichannelMonitors();
    agent->SetHasAttributes(true);
    peripheral->RCState().m_RCServiceStatus |= kRCActive;
    EXPECT_EQ(logins->ProcessKVQMediaLoginReq(agent, Login(5)), -1);
    ASSERT_EQ(agents->ListPendingMediaLogins().size(), 1u);
    SentKVQ();
    GetPeripheralAgentServices().DeleteAllAgents(*peripheral);
    EXPECT_TRUE(agents->ListPendingMediaLogins().empty());
    const std::vector<KVQMsg> kvq = SentKVQ();
    ASSERT_EQ(kvq.size(), 1u);
    EXPECT_EQ(kvq[0].GetMsgType(), KVQ_MEDIA_LOGIN_RESP);
    EXPECT_EQ(kvq[0].GetInt(KVQField::Status), 37);
    EXPECT_EQ(kvq[0].GetInt(KVQField::InvokeID), 31);
    EXPECT_EQ(kvq[0].GetInt(KVQField::AgentSkillTargetID), 5001);
    multichannel_monitors::UninstallMultichannelMonitors();
}

TEST_F(KVQAgentLoginTest, ThePeripheralsMonitorTimesPendingLoginsOutAndScansForDeadTasks) {
    multichannel_monitors::InstallMultichannelMonitors();
    agent->SetHasAttributes(true);
    peripheral->RCState().m_RCServiceStatus |= kRCActive;
    EXPECT_EQ(logins->ProcessKVQMediaLoginReq(agent, Login(5)), -1);
    Now(agent_test::At(9, 0, 6));
    GetPeripheralAgentServices().MonitorMediaLoginRequests(*peripheral);
    const std::vector<KVQMsg> kvq = SentKVQ();
    ASSERT_EQ(kvq.size(), 1u);
    EXPECT_EQ(kvq[0].GetInt(KVQField::Status), 37);
    GetPeripheralAgentServices().MonitorDeadTasks(*peripheral);
    EXPECT_EQ(agents->m_NextMonitorDeadTaskHashIndex, 203);
    // The other services go on to the agent tables.
    std::string number;
    EXPECT_TRUE(GetPeripheralAgentServices().FindAgentInstrument(5001, &number, nullptr, nullptr));
    EXPECT_EQ(number, "1001");
    multichannel_monitors::UninstallMultichannelMonitors();
    EXPECT_TRUE(GetPeripheralAgentServices().FindAgentInstrument(5001, &number, nullptr, nullptr));
}

// The central controller's agent configuration applied to agents of a peripheral whose chat skill groups
// (7021, 7022, 7023) are in MRD 5, with the KVQ skill-group logins of an agent's configuration installed.
class ConfiguredSkillGroupLoginTest : public KVQAgentLoginTest {
  protected:
    struct Statistics : agent_test::RecordingStatistics {
        int32_t GetMRDomainID(const AgentGroupPerform& group) override {
            return group.skillTargetID / 100 == 70 ? 5 : kVoiceMRD;
        }
    };
    void SetUp() override {
        KVQAgentLoginTest::SetUp();
        SetAgentGroupStatistics(&chatStatistics);
        Group(23, 7023);
        kvq_agent_logins::InstallConfiguredSkillGroupLogins();
    }
    // The configuration row of agent `id` (its peripheral number is the id less 4000) with these skill
    // groups.
    static AgentConfig Row(int32_t id, const std::vector<int32_t>& skillGroups) {
        AgentConfig record;
        record.UpdateType = 3;
        record.SkillTargetID = id;
        record.PeripheralNumber = std::to_string(id - 4000);
        record.PeripheralID = 5000;
        for (int32_t group : skillGroups) record.AddSkillGroup(group);
        return record;
    }
    Statistics chatStatistics;
};

// A skill group newly configured for an agent logged in to the chat MRD logs the agent in to it, in the
// MRD's NOT_READY or, when the MRD is available, NOT_ACTIVE: the central controller hears the login of the
// membership (MRD, skill group added, its state, login time 0) in the agent's record.
TEST_F(ConfiguredSkillGroupLoginTest, ANewlyConfiguredSkillGroupOfALoggedInMRDIsLoggedIn) {
    const struct Case {
        int32_t isAvailable;
        int32_t state;
        const char* record;
    } cases[] = {
        {0, as::NOT_READY, ": 34=5 5=7023 9=7023 10=2 11=0 12=0 14=0 13=0 46=0"},
        {1, as::NOT_ACTIVE, ": 34=5 5=7023 9=7023 10=14 11=0 12=0 14=0 13=0 46=0"},
    };
    for (const Case& c : cases) {
        Agent* member = agent;
        if (c.isAvailable != 0) {
            member = Add("1002", 5002);
            Entry(*member, 5, as::LOGOUT);
            Member(*member, 7021, 5, 21, as::LOGOUT, false);
            Member(*member, 7022, 5, 22, as::LOGOUT, false);
        }
        const int32_t id = member->GetSkillTargetID();
        KVQMsg login = Login(5);
        login.SetInt(KVQField::HZXAgentID, id);
        login.SetInt(KVQField::IsAvailable, c.isAvailable);
        ASSERT_EQ(logins->ProcessKVQMediaLoginReq(member, login), 0);
        Sent();
        traces.records.clear();

        agents->ConfigureAgentTable(Row(id, {7021, 7022, 7023}), false);
        AgentSkillGroup* added = member->FindSkillGroup(7023, 5);
        ASSERT_NE(added, nullptr);
        EXPECT_TRUE(added->IsActive()) << c.state;
        EXPECT_EQ(added->GetState(), c.state);
        EXPECT_TRUE(added->IsSkillGroupMemberConfigured());
        EXPECT_EQ(Sent(), Lines{std::to_string(id) + c.record});
        const std::string head = std::to_string(id) + " sg=23 ev=" + std::to_string(wzu::EN_LOGGED_ON);
        EXPECT_EQ(traces.records, (Lines{head + " st=" + std::to_string(as::LOGIN) + " mrd=5",
                                         head + " st=" + std::to_string(c.state) + " mrd=5"}));
        // Configured again, the skill group is not logged in a second time.
        agents->ConfigureAgentTable(Row(id, {7021, 7022, 7023}), false);
        EXPECT_TRUE(Sent().empty());
    }
}

// A skill group dropped from the configuration of an agent logged in to the chat MRD logs the agent out of
// it with reason 0 (the others stay logged in), and it is marked for removal at the day clean-up.
TEST_F(ConfiguredSkillGroupLoginTest, ASkillGroupNoLongerConfiguredInALoggedInMRDIsLoggedOut) {
    ASSERT_EQ(logins->ProcessKVQMediaLoginReq(agent, Login(5)), 0);
    Sent();
    traces.records.clear();

    agents->ConfigureAgentTable(Row(5001, {7021}), false);
    AgentSkillGroup* dropped = agent->FindSkillGroup(7022, 5);
    ASSERT_NE(dropped, nullptr);
    EXPECT_FALSE(dropped->IsActive());
    EXPECT_EQ(dropped->GetState(), as::LOGOUT);
    EXPECT_TRUE(dropped->IsSkillGroupNotRemoved());
    EXPECT_EQ(agent->FindSkillGroup(7021, 5)->GetState(), as::NOT_READY);
    EXPECT_EQ(Chat()->GetState(), as::NOT_READY);
    EXPECT_EQ(Sent(), Lines{"5001: 9=7022 10=0 11=0 12=0 14=0 34=5 6=7022 46=0"});
    EXPECT_EQ(traces.records, Lines{"5001 sg=22 ev=" + std::to_string(wzu::EN_LOGGED_OFF) +
                                    " st=" + std::to_string(as::LOGOUT) + " mrd=5"});
}

}  // namespace kvq_agent_login_test_local
