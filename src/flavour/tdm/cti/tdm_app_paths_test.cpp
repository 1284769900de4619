/*
 * Drives the path handlers on a small model: path 7 with members for MRD 1 and MRD 2, both on
 * peripheral 5000. Requests go in through Up and Down, configuration rows through Path and Member,
 * and time moves only through SetTime. Results are read from two recordings, the calls made on the
 * peripheral links (TakeCalls) and the KVQ messages sent (SentKVQ). Both hand out only what is new
 * since the last read, so a test reads and discards whatever it does not want in its next
 * comparison.
 */
#include "flavour/tdm/cti/tdm_app_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/decoders/config_rows.h"
#include "controller/global_object.h"
#include "controller/model_test_support.h"
#include "cti/cti_dispatcher.h"
#include "foundation/object/object_list.h"
#include "messages/peripheral/kvq/kvq_catalogue.h"
#include "messages/peripheral/kvq/kvq_msg.h"
#include "messages/peripheral/kvq/kvq_send.h"
#include "operations/app_paths/app_path_form.h"
#include "operations/app_paths/app_path_test_support.h"
#include "operations/app_paths/app_paths.h"
#include "operations/app_paths/application_path.h"
#include "platform/byte_order.h"
#include "transport/pipe_test_support.h"
#include "transport/process_identity.h"
#include "transport/xrb/xrb_send_sink.h"

namespace tdm_app_paths_test_local {

using Calls = std::vector<std::string>;
// Clock ticks in one second. It has to agree with GlobalObject::kTicksPerSecond, or the steps
// written in seconds below would not match the task lives.
constexpr uint64_t kSecond = 10000000;

// Ignores refused rows, because Path and Member already assert that their row was read.
class NullReporter : public config_rows::RowReporter {
  public:
    void RowRefused(uint16_t, const char*) override {}
};

class TdmAppPathsTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        InstallAppPaths();
        CreateModel();
        tdm_cti::InstallTdmAppPaths(dispatcher);
        // qvo-tdm keeps no path sessions.
        savedSessions = PathSessionsEnabled();
        EnablePathSessions(false);
        app_path_test::InstallPeripheralLinks(&link);
        SetAgentModel(&agents);
        SetAppPathRecordSender(&records);
        SetProcessIdentity(&identity);
        SetXRBSendSink(&sink);
        ctiBlocks.blocks = {{true, 3, 9}};
        SetCTICtrlBlockList(&ctiBlocks);
        SetTime(kStart);
        block->AddPeripheral(5000, "mc", 12);
        // The two MRDs cover both sources of the task life: MRD 1 has its own 30 seconds, MRD 2
        // has none (-1) and falls back to the 10 of its class.
        agents.mrds[1] = {30, -1};
        agents.mrds[2] = {-1, 10};
        Path(1, 7);
        Member(1, 7, 1);
        Member(1, 7, 2);
        // Drops whatever the configuration above recorded, so each test starts with an empty list
        // of calls.
        link.calls.clear();
    }
    // Later tests in the same process must find neither the tdm form nor pointers into this
    // fixture, and the path-session switch goes back to the value it had before SetUp.
    void TearDown() override {
        SetAppPathForm(nullptr);
        EnablePathSessions(savedSessions);
        SetCTICtrlBlockList(nullptr);
        SetXRBSendSink(nullptr);
        SetProcessIdentity(nullptr);
        app_path_test::InstallPeripheralLinks(nullptr);
        SetAgentModel(nullptr);
        SetAppPathRecordSender(nullptr);
        ModelTest::TearDown();
    }
    void SetTime(uint64_t time) {
        now = time;
        info->PeekGlobalObject()->SetCurrentTime(time, 0);
    }
    // Feeds one configuration row through the real row reader. Operation 1 adds the path and 2
    // deletes it; the second value, 3, is the application instance that the dump test expects. A
    // failing ASSERT_TRUE leaves only this helper, and the test goes on.
    void Path(int32_t operation, int32_t pathID) {
        uint8_t row[8];
        platform::StoreU32(row, static_cast<uint32_t>(pathID));
        platform::StoreU32(row + 4, 3);
        const uint8_t* cursor = row;
        config_rows::ApplicationPathConfigRecord record;
        ASSERT_TRUE(
            config_rows::ApplicationPathConfigRecord::Read(operation, cursor, row + 8, record, reporter));
        AppPaths(*block).ConfigureApplicationPath(record);
    }
    // The row holds path, MRD and peripheral in that order, with the peripheral fixed at 5000.
    // Operations are the same as in Path.
    void Member(int32_t operation, int32_t pathID, int32_t mrd) {
        uint8_t row[12];
        platform::StoreU32(row, static_cast<uint32_t>(pathID));
        platform::StoreU32(row + 4, static_cast<uint32_t>(mrd));
        platform::StoreU32(row + 8, 5000);
        const uint8_t* cursor = row;
        config_rows::ApplicationPathMemberConfigRecord record;
        ASSERT_TRUE(config_rows::ApplicationPathMemberConfigRecord::Read(operation, cursor, row + 12, record,
                                                                         reporter));
        AppPaths(*block).ConfigureApplicationPathMember(record);
    }
    Calls TakeCalls() {
        Calls calls;
        calls.swap(link.calls);
        return calls;
    }
    // Calls the handler directly, not through the dispatcher. The values 11 and 4 are there to be
    // found again in the response.
    void Up(int32_t pathID) {
        KVQMsg request(KVQ_APP_PATH_UP_REQ);
        request.SetInt(KVQField::InvokeID, 11);
        request.SetInt(KVQField::ApplicationPathID, pathID);
        request.SetInt(KVQField::SessionID, 4);
        tdm_cti::ProcessApplicationPathUpReq(request);
    }
    void Down(int32_t pathID) {
        KVQMsg indication(KVQ_APP_PATH_DOWN_IND);
        indication.SetInt(KVQField::ApplicationPathID, pathID);
        tdm_cti::ProcessApplicationPathDownInd(indication);
    }
    // Returns the messages sent since the previous call; `seen` remembers how far the sink has
    // been read.
    std::vector<KVQMsg> SentKVQ() {
        std::vector<KVQMsg> messages;
        const auto all = sink.Sent();
        for (size_t i = seen; i < all.size(); ++i) {
            const auto& m = all[i];
            // The fields start after the first four bytes of the body, so a shorter body holds no
            // message to read.
            if (m.messageClass != kKVQMessageClass || m.body.size() < 4) continue;
            KVQMsg message(m.messageType);
            message.Read(m.body.data() + 4, m.body.data() + m.body.size(), nullptr);
            messages.push_back(message);
        }
        seen = all.size();
        return messages;
    }
    int32_t PendingCount() { return AppPaths(*block).PendingDownList().count; }
    // Goes through the common AppPaths method, so the test also shows that the installed form
    // takes the call to the tdm walk.
    void Monitor() { AppPaths(*block).MonitorPendingDownAppPathMembers(); }

    CTIDispatcher dispatcher;
    app_path_test::RecordingPeripheralLink link;
    app_path_test::MRDAgentModel agents;
    app_path_test::RecordingPathRecords records;
    CTICtrlBlockListRecord ctiBlocks;
    ProcessIdentityRecord identity;
    transport_test::RecordingSink sink;
    NullReporter reporter;
    size_t seen = 0;
    uint64_t now = 0;
    bool savedSessions = true;
};

TEST_F(TdmAppPathsTest, UpIsAnsweredWithTheMembersAndASecondUpIsRefused) {
    Up(7);
    std::vector<KVQMsg> sent = SentKVQ();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].GetMsgType(), KVQ_APP_PATH_UP_RESP);
    EXPECT_EQ(sent[0].GetInt(KVQField::Status), 0);
    EXPECT_EQ(sent[0].GetInt(KVQField::InvokeID), 11);
    EXPECT_EQ(sent[0].GetInt(KVQField::SessionID), 4);
    ASSERT_EQ(sent[0].Members().Count(), 2);
    EXPECT_EQ(sent[0].Members().GetMRDID(0), 1);
    EXPECT_EQ(sent[0].Members().GetPeripheralID(1), 5000);
    EXPECT_EQ(TakeCalls(), (Calls{"ActivatePD 5000 1", "ActivatePD 5000 2"}));
    AppPaths paths(*block);
    EXPECT_EQ(paths.FindApplicationPath(7)->GetStatus(), 1);
    EXPECT_EQ(paths.GetNumActiveApplicationPaths(), 1);

    // The path is in use: 24, and nothing changes.
    Up(7);
    sent = SentKVQ();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].GetInt(KVQField::Status), tdm_cti::kAppPathInUse);
    EXPECT_EQ(sent[0].Members().Count(), 0);
    // No activation is recorded, so the refusal came before the pending list and the members were
    // touched.
    EXPECT_EQ(TakeCalls(), Calls{});
    EXPECT_EQ(paths.GetNumActiveApplicationPaths(), 1);
    // A path that is not configured: 25.
    Up(9);
    sent = SentKVQ();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].GetInt(KVQField::Status), tdm_cti::kAppPathMissing);
}

TEST_F(TdmAppPathsTest, DownPutsTheMembersPendingAndTheGraceTimeTakesThemOutOfService) {
    Up(7);
    TakeCalls();
    Down(7);
    AppPaths paths(*block);
    ApplicationPath* path = paths.FindApplicationPath(7);
    EXPECT_EQ(path->GetStatus(), 0);
    EXPECT_EQ(path->GetDownCause(), 1);
    EXPECT_EQ(paths.GetNumActiveApplicationPaths(), 0);
    EXPECT_EQ(TakeCalls(), (Calls{"WorkNotReady 5000 1", "WorkNotReady 5000 2"}));
    ASSERT_EQ(PendingCount(), 2);
    // Each member goes to the head: the last member of the path comes first.
    EXPECT_EQ(static_cast<ApplicationPathMember*>(paths.PendingDownList().first)->m_MRDomainID, 2);

    // A down indication for a path that is not active changes nothing.
    SetTime(kStart + 3 * kSecond);
    // Were the members stamped again here, MRD 2 would go out of service at 14 seconds and not at
    // 11, and the steps below would fail.
    Down(7);
    EXPECT_EQ(TakeCalls(), Calls{});
    EXPECT_EQ(PendingCount(), 2);
    EXPECT_EQ(paths.FindApplicationPathMember(5000, 1)->m_DateTimeAddedToPendingDownList, kStart);

    // The steps build on each other. At 11 seconds MRD 2 has passed its 10 while MRD 1 is still
    // within 30; at 31 only MRD 1 is left to go; at 90 the list is empty and nothing may be
    // reported twice.
    struct Step {
        uint64_t seconds;
        Calls calls;
    } steps[] = {
        // MRD 2 takes its media class's 10 seconds, MRD 1 its own 30; more than that must have passed.
        {10, {}}, {11, {"MRDOutOfService 5000 2 0 0", "DeactivatePD 5000 2 0"}},
        {30, {}}, {31, {"MRDOutOfService 5000 1 0 0", "DeactivatePD 5000 1 0"}},
        {90, {}},
    };
    for (const Step& step : steps) {
        SetTime(kStart + step.seconds * kSecond);
        Monitor();
        EXPECT_EQ(TakeCalls(), step.calls) << step.seconds;
    }
    EXPECT_EQ(PendingCount(), 0);
}

// A member stamped later than the clock now stands (the clock set back) has not waited at all.
TEST_F(TdmAppPathsTest, AStampAheadOfTheClockIsNoGraceTimePassed) {
    Up(7);
    SetTime(kStart + 100 * kSecond);
    Down(7);
    TakeCalls();
    // The clock now stands 100 seconds before the stamp. An unsigned difference would wrap to a
    // huge number and send both members out of service at once.
    SetTime(kStart);
    Monitor();
    EXPECT_EQ(TakeCalls(), Calls{});
    EXPECT_EQ(PendingCount(), 2);
}

TEST_F(TdmAppPathsTest, APathUpAgainWithinTheGraceTimeTakesItsMembersBack) {
    Up(7);
    Down(7);
    TakeCalls();
    SetTime(kStart + 5 * kSecond);
    Up(7);
    // Five seconds is within both task lives, so the members left the list because of the up
    // request and not because their time ran out.
    EXPECT_EQ(PendingCount(), 0);
    EXPECT_EQ(AppPaths(*block).FindApplicationPathMember(5000, 1)->m_IsPendingDown, 0);
    // Discards the activations of the second up, so the last comparison sees only what Monitor
    // does.
    TakeCalls();
    SetTime(kStart + 100 * kSecond);
    Monitor();
    EXPECT_EQ(TakeCalls(), Calls{});
}

TEST_F(TdmAppPathsTest, AMemberDeletedWhilePendingGoesWhenItLeavesTheList) {
    Up(7);
    Down(7);
    Member(2, 7, 2);  // configuration deletes MRD 2's member while it is pending down
    AppPaths paths(*block);
    // Configuration has only marked the member: it stays in the list until an up request or the
    // periodic walk unlinks it.
    EXPECT_EQ(PendingCount(), 2);
    TakeCalls();
    // The path comes up again: the deleted member logs its MRD's agents out (27) and goes.
    Up(7);
    EXPECT_EQ(PendingCount(), 0);
    const Calls calls = TakeCalls();
    ASSERT_FALSE(calls.empty());
    // The logout comes first because the pending list is cleaned up before any service of the path
    // is activated.
    EXPECT_EQ(calls[0], "LogAgentsOut 5000 2 27");
    const std::vector<KVQMsg> sent = SentKVQ();
    ASSERT_FALSE(sent.empty());
    // The messages were not read earlier in this test, so the response to the first up is in here
    // too; the last one belongs to the second up and names only MRD 1.
    EXPECT_EQ(sent.back().Members().Count(), 1);

    // Down again: only the configured member waits; at its grace time's end it goes out of service.
    Down(7);
    EXPECT_EQ(PendingCount(), 1);
}

TEST_F(TdmAppPathsTest, DeletingAnActivePathRemovesItAtOnceAndTellsTheApplications) {
    Up(7);
    // Discards the up response, so that the removal event is the single message counted below.
    SentKVQ();
    // The deletion arrives as a configuration row and reaches the tdm removal through the form.
    // The common code is thereby shown to remove an active path without waiting for it to go down.
    Path(2, 7);
    AppPaths paths(*block);
    EXPECT_EQ(paths.FindApplicationPath(7), nullptr);
    EXPECT_EQ(paths.GetNumActiveApplicationPaths(), 0);
    EXPECT_EQ(paths.FindActiveApplicationPath(7), nullptr);
    const std::vector<KVQMsg> sent = SentKVQ();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].GetMsgType(), KVQ_APP_PATH_REMOVED_EVENT);
    EXPECT_EQ(sent[0].GetInt(KVQField::ApplicationPathID), 7);
    // A down indication for it afterwards finds nothing.
    Down(7);
    EXPECT_EQ(PendingCount(), 0);
}

// The admin dump of paths without path sessions has no client-session column.
TEST_F(TdmAppPathsTest, TheDumpHasNoClientSessionColumn) {
    // The whole text is compared, so an extra column in either the header or the row would fail.
    // The 3 comes from the row that Path wrote.
    std::string text;
    ApplicationPath::DumpHeader(text);
    AppPaths(*block).FindApplicationPath(7)->Dump(text);
    EXPECT_EQ(text, "ApplicationPathID ApplicationInstanceID\n            7                3\n");
}

}  // namespace tdm_app_paths_test_local
