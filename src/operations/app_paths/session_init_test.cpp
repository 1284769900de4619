#include "operations/app_paths/session_init.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "config/decoders/config_rows.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/model_test_support.h"
#include "messages/peripheral/kvq/kvq_msg.h"
#include "messages/peripheral/kvq/kvq_send.h"
#include "messages/peripheral/kvq/kvq_task_init.h"
#include "operations/app_paths/agent_model.h"
#include "operations/app_paths/app_path_test_support.h"
#include "operations/app_paths/app_paths.h"
#include "platform/byte_order.h"
#include "transport/pipe_test_support.h"
#include "transport/process_identity.h"

namespace session_init_test_local {

// Task initialisations in this test carry their fields in the first words of the fixed part: MRD, agent,
// skill group, then the five durations (the agent model's reader is the test's).
KVQTaskInitMsg* TaskInit(int32_t mrd, int32_t agent, int32_t skillGroup, std::vector<int32_t> durations) {
    std::vector<uint8_t> fixed(kKVQTaskInitFixedSize, 0);
    const int32_t words[] = {mrd, agent, skillGroup};
    for (int i = 0; i < 3; ++i) platform::StoreU32(fixed.data() + 4 * i, static_cast<uint32_t>(words[i]));
    for (size_t i = 0; i < durations.size(); ++i)
        platform::StoreU32(fixed.data() + 12 + 4 * i, static_cast<uint32_t>(durations[i]));
    return new KVQTaskInitMsg(fixed.data(), nullptr, 0);
}

class RecordingAgents : public AgentModel {
  public:
    bool AgentExists(int32_t agent) override { return agents.count(agent) > 0; }
    void AccountClosedAgent(int32_t agent, int32_t path) override {
        calls.push_back("account " + std::to_string(agent) + " " + std::to_string(path));
    }
    bool RestoreInitDurations(int32_t agent, int32_t mrd, const AgentInitDurations& d,
                              bool initialized) override {
        calls.push_back("restore " + std::to_string(agent) + " " + std::to_string(mrd) + " " +
                        std::to_string(d.logon) + (initialized ? " initialized" : ""));
        return agents.count(agent) > 0;
    }
    MRDEntryState GetMRDEntryState(int32_t agent, int32_t) override {
        return agents.count(agent) ? MRDEntryState::kReady : MRDEntryState::kNone;
    }
    bool HasSkillGroupInMRD(int32_t agent, int32_t, int32_t) override { return agents.count(agent) > 0; }
    std::vector<int32_t> IdleSkillGroups(int32_t, int32_t) override { return {}; }
    void BookState(int32_t, int32_t, int32_t skillGroup, int32_t state, int32_t seconds) override {
        booked.push_back(std::to_string(skillGroup) + ":" + std::to_string(state) + "=" +
                         std::to_string(seconds));
    }
    void RefreshState(int32_t, int32_t, int32_t) override {}
    bool ReadTaskInit(const KVQTaskInitMsg& message, TaskInitFields* f) override {
        const uint8_t* d = message.GetData();
        f->mrdID = static_cast<int32_t>(platform::LoadU32(d));
        f->agentID = static_cast<int32_t>(platform::LoadU32(d + 4));
        f->skillGroupID = static_cast<int32_t>(platform::LoadU32(d + 8));
        int32_t* durations[] = {&f->offerDuration, &f->beginDuration, &f->interruptDuration,
                                &f->pauseDuration, &f->wrapupDuration};
        for (int i = 0; i < 5; ++i) *durations[i] = static_cast<int32_t>(platform::LoadU32(d + 12 + 4 * i));
        return true;
    }
    void ProcessTaskInit(const KVQTaskInitMsg&, int32_t downCause) override {
        calls.push_back("task init, down cause " + std::to_string(downCause));
    }
    std::map<int32_t, bool> agents;
    std::vector<std::string> calls;
    std::vector<std::string> booked;
};

class SessionInitTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        InstallAppPaths();
        CreateModel();
        SetProcessIdentity(&identity);
        SetXRBSendSink(&sink);
        SetCTICtrlBlockList(&ctiBlocks);
        ctiBlocks.blocks = {{true, 11, 3}};
        SetAgentModel(&agents);
        app_path_test::InstallPeripheralLinks(&peripherals);
        SetAppPathRecordSender(&records);
        agents.agents[500] = true;
        agents.agents[501] = true;
    }
    void TearDown() override {
        SetAgentModel(nullptr);
        app_path_test::InstallPeripheralLinks(nullptr);
        SetAppPathRecordSender(nullptr);
        SetCTICtrlBlockList(nullptr);
        SetXRBSendSink(nullptr);
        SetProcessIdentity(nullptr);
        ModelTest::TearDown();
    }
    void Path(int32_t pathID) {
        uint8_t row[8];
        platform::StoreU32(row, static_cast<uint32_t>(pathID));
        platform::StoreU32(row + 4, 3);
        const uint8_t* cursor = row;
        config_rows::ApplicationPathConfigRecord record;
        ASSERT_TRUE(config_rows::ApplicationPathConfigRecord::Read(1, cursor, row + 8, record, reporter));
        AppPaths(*block).ConfigureApplicationPath(record);
    }
    static KVQMsg AgentInit(int32_t agent, int32_t tasks, int32_t invokeID) {
        KVQMsg request(80);
        request.SetInt(KVQField::AgentID, agent);
        request.SetInt(KVQField::NumTasks, tasks);
        request.SetInt(KVQField::InvokeID, invokeID);
        request.SetInt(KVQField::ClientInvokeID, invokeID + 1000);
        request.SetInt(KVQField::MRDID, 1);
        request.SetInt(KVQField::LogonDuration, 60);
        return request;
    }
    // The statuses of the agent responses (KVQ type 81) sent, and the ready events (type 84) as the count
    // of initialisation messages they followed.
    std::vector<int32_t> Statuses() {
        std::vector<int32_t> statuses;
        for (const auto& m : sink.Sent())
            if (m.messageType == 81)
                statuses.push_back(static_cast<int32_t>(platform::LoadU32(m.body.data() + 4 + 4)));
        return statuses;
    }
    size_t ReadyEvents() {
        size_t count = 0;
        for (const auto& m : sink.Sent()) count += m.messageType == 84 ? 1 : 0;
        return count;
    }

    struct NullReporter : config_rows::RowReporter {
        void RowRefused(uint16_t, const char*) override {}
    } reporter;
    ProcessIdentityRecord identity;
    transport_test::RecordingSink sink;
    CTICtrlBlockListRecord ctiBlocks;
    RecordingAgents agents;
    app_path_test::RecordingPeripheralLink peripherals;
    app_path_test::RecordingPathRecords records;
};

// With the default threshold 10, a session of 25 initialisation messages gets ready events after the begin
// indication and after messages 9 and 19 (the begin indication counts as one).
TEST_F(SessionInitTest, ReadyEventsPaceTheClient) {
    Path(7);
    SessionInit init(*block);
    GetGlobalInformation()->PeekGlobalObject()->SetDisplayAgentChanges(1);
    init.BeginSessionInit(42, 7);
    GetGlobalInformation()->PeekGlobalObject()->SetDisplayAgentChanges(0);
    EXPECT_EQ(ReadyEvents(), 1u);
    // The begin's ready event is traced with the agent changes.
    EXPECT_TRUE(Traced("AgentInitReady - "));
    std::vector<size_t> after;
    for (int32_t i = 1; i <= 25; ++i) {
        init.ActiveSessionInitMessage(42, 900 + i, AgentInit(900 + i, 0, i));
        if (ReadyEvents() > after.size() + 1) after.push_back(static_cast<size_t>(i));
    }
    EXPECT_EQ(after, (std::vector<size_t>{9, 19}));
    // An unknown session is ignored.
    init.ActiveSessionInitMessage(43, 1, AgentInit(1, 0, 1));
    EXPECT_EQ(ReadyEvents(), 3u);
}

// An agent announcing 3 tasks of which 2 arrive is answered with 26 at the next agent initialisation; one
// announcing 0 is answered with 0 at the end indication. A complete agent's tasks are processed with the
// path's down cause and replayed, the longer task of an MRD first.
TEST_F(SessionInitTest, AgentsAreAnsweredAndTheirTasksReplayedLongestFirst) {
    Path(7);
    SessionInit init(*block);
    init.BeginSessionInit(42, 7);
    init.ActiveSessionInitMessage(42, 500, AgentInit(500, 3, 1));
    init.ActiveSessionInitMessageByPath(42, 500, TaskInit(1, 500, 20, {10, 40, 0, 0, 50}));
    init.ActiveSessionInitMessageByPath(42, 500, TaskInit(1, 500, 20, {20, 100, 0, 0, 180}));
    ASSERT_NE(init.FindMember(42), nullptr);
    EXPECT_EQ(init.FindMember(42)->CountTaskInitMessages(), 2);
    init.ActiveSessionInitMessage(42, 501, AgentInit(501, 2, 2));
    EXPECT_EQ(Statuses(), std::vector<int32_t>{26});

    init.ActiveSessionInitMessageByPath(42, 501, TaskInit(1, 501, 30, {0, 60, 0, 0, 40}));
    init.ActiveSessionInitMessageByPath(42, 501, TaskInit(1, 501, 31, {0, 200, 0, 0, 100}));
    EXPECT_EQ(Statuses(), (std::vector<int32_t>{26, 0}));
    // Replayed skill group by skill group from the head of the buffer, which keeps the tasks of one MRD by
    // falling total: the task of 300 seconds (offer 20) that arrived second goes first.
    ASSERT_FALSE(agents.booked.empty());
    EXPECT_EQ(agents.booked[0], "20:8=20");
    EXPECT_EQ(agents.calls.back(), "task init, down cause -1");

    init.LastSessionInitMessage(42);
    EXPECT_EQ(Statuses(), (std::vector<int32_t>{26, 0, 0}));
    EXPECT_EQ(init.FindMember(42), nullptr);
}

TEST_F(SessionInitTest, AMissingPathRefusesTheAgentWith25) {
    SessionInit init(*block);
    init.BeginSessionInit(42, 9);
    init.ActiveSessionInitMessage(42, 500, AgentInit(500, 1, 1));
    init.ActiveSessionInitMessageByPath(42, 500, TaskInit(1, 500, 20, {1, 1, 1, 1, 1}));
    EXPECT_EQ(Statuses(), std::vector<int32_t>{25});
    // A new begin indication for the session discards the old member.
    init.BeginSessionInit(42, 9);
    EXPECT_EQ(init.FindMember(42)->CountTaskInitMessages(), 0);
}

}  // namespace session_init_test_local
