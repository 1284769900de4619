#include "operations/app_paths/app_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "config/decoders/config_rows.h"
#include "controller/global_object.h"
#include "controller/model_test_support.h"
#include "model/multichannel/kvq_agent_login.h"
#include "operations/app_paths/app_path_test_support.h"
#include "operations/app_paths/application_path.h"
#include "operations/app_paths/kvq_session_configuration.h"
#include "platform/byte_order.h"

namespace app_paths_test_local {

using app_path_test::MRDAgentModel;
using app_path_test::RecordingPathRecords;
using app_path_test::RecordingPeripheralLink;

constexpr uint64_t kSecond = 10000000;

class NullReporter : public config_rows::RowReporter {
  public:
    void RowRefused(uint16_t, const char*) override { ++refused; }
    int refused = 0;
};

class AppPathsTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        InstallAppPaths();
        CreateModel();
        app_path_test::InstallPeripheralLinks(&link);
        SetAgentModel(&agents);
        SetAppPathRecordSender(&records);
        SetTime(kStart);
        block->AddPeripheral(5000, "mc", 47);
        agents.mrds[1] = {30, -1};
        agents.mrds[2] = {-1, 10};
    }
    void TearDown() override {
        app_path_test::InstallPeripheralLinks(nullptr);
        SetAgentModel(nullptr);
        SetAppPathRecordSender(nullptr);
        ModelTest::TearDown();
    }
    void SetTime(uint64_t time) {
        now = time;
        info->PeekGlobalObject()->SetCurrentTime(time, 0);
    }
    void Path(int32_t operation, int32_t pathID, int32_t instanceID = 3) {
        uint8_t row[8];
        platform::StoreU32(row, static_cast<uint32_t>(pathID));
        platform::StoreU32(row + 4, static_cast<uint32_t>(instanceID));
        const uint8_t* cursor = row;
        config_rows::ApplicationPathConfigRecord record;
        ASSERT_TRUE(
            config_rows::ApplicationPathConfigRecord::Read(operation, cursor, row + 8, record, reporter));
        AppPaths(*block).ConfigureApplicationPath(record);
    }
    void Member(int32_t operation, int32_t pathID, int32_t mrd, int32_t peripheral = 5000) {
        uint8_t row[12];
        platform::StoreU32(row, static_cast<uint32_t>(pathID));
        platform::StoreU32(row + 4, static_cast<uint32_t>(mrd));
        platform::StoreU32(row + 8, static_cast<uint32_t>(peripheral));
        const uint8_t* cursor = row;
        config_rows::ApplicationPathMemberConfigRecord record;
        ASSERT_TRUE(config_rows::ApplicationPathMemberConfigRecord::Read(operation, cursor, row + 12, record,
                                                                         reporter));
        AppPaths(*block).ConfigureApplicationPathMember(record);
    }
    std::vector<std::string> TakeCalls() {
        std::vector<std::string> calls;
        calls.swap(link.calls);
        return calls;
    }

    RecordingPeripheralLink link;
    MRDAgentModel agents;
    RecordingPathRecords records;
    NullReporter reporter;
    uint64_t now = 0;
};

using Calls = std::vector<std::string>;

TEST_F(AppPathsTest, PathComesUpWithPDServiceAndGoesDownThroughThePendingDownMonitor) {
    Path(1, 7);
    Member(1, 7, 1);
    Member(1, 7, 2);
    AppPaths paths(*block);
    // An offline path activates nothing for its members.
    EXPECT_EQ(TakeCalls(), Calls{});

    bool already = true;
    EXPECT_EQ(paths.AddActiveApplicationPath(7, 1, 100, &already), kAppPathAdded);
    EXPECT_FALSE(already);
    paths.BringPathOnline(7);
    EXPECT_EQ(TakeCalls(), (Calls{"ActivatePD 5000 1", "ActivatePD 5000 2"}));
    ApplicationPath* path = paths.FindApplicationPath(7);
    EXPECT_EQ(path->GetStatus(), 1);
    ASSERT_EQ(records.records.size(), 1u);
    // A member added while the path is online gets its PD service at once.
    block->AddPeripheral(5001, "mc2", 47);
    Member(1, 7, 1, 5001);
    EXPECT_EQ(TakeCalls(), Calls{"ActivatePD 5001 1"});
    Member(2, 7, 1, 5001);
    EXPECT_EQ(TakeCalls(), Calls{"LogAgentsOut 5001 1 27"});

    EXPECT_EQ(paths.AddActiveApplicationPath(7, 0, 101, &already), kAppPathAdded);
    EXPECT_TRUE(already);
    EXPECT_EQ(paths.GetNumActiveApplicationPaths(), 1);

    // The first of two sessions goes: the path stays up, its members are stamped pending down.
    paths.SetAppPathOutOfService(7, now, 1, 100);
    EXPECT_EQ(path->GetStatus(), 1);
    EXPECT_EQ(TakeCalls(), Calls{});
    // The last one: offline, down cause 1, members' agents not ready; a new stamp restarts the grace time.
    SetTime(kStart + 5 * kSecond);
    paths.SetAppPathOutOfService(7, now, 0, 101);
    EXPECT_EQ(path->GetStatus(), 0);
    EXPECT_EQ(path->GetDownCause(), 1);
    EXPECT_EQ(paths.GetNumActiveApplicationPaths(), 0);
    EXPECT_EQ(TakeCalls(), (Calls{"WorkNotReady 5000 1", "WorkNotReady 5000 2"}));

    struct Step {
        uint64_t seconds;
        Calls calls;
    } steps[] = {
        // MRD 2 takes its media class's 10 seconds; more than that must have passed.
        {15, {}},  {16, {"MRDOutOfService 5000 2 42 0", "DeactivatePD 5000 2 0"}},
        {35, {}},  {36, {"MRDOutOfService 5000 1 42 0", "DeactivatePD 5000 1 0"}},
        {100, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.seconds);
        SetTime(kStart + step.seconds * kSecond);
        paths.MonitorPendingDownAppPathMembers();
        EXPECT_EQ(TakeCalls(), step.calls);
    }
}

// A member stamped later than the clock now stands (the clock set back) has not waited at all.
TEST_F(AppPathsTest, AStampAheadOfTheClockIsNoGraceTimePassed) {
    Path(1, 7);
    Member(1, 7, 1);
    AppPaths paths(*block);
    bool already = false;
    ASSERT_EQ(paths.AddActiveApplicationPath(7, 1, 100, &already), kAppPathAdded);
    paths.BringPathOnline(7);
    SetTime(kStart + 100 * kSecond);
    paths.SetAppPathOutOfService(7, now, 1, 100);
    TakeCalls();
    SetTime(kStart);
    paths.MonitorPendingDownAppPathMembers();
    EXPECT_EQ(TakeCalls(), Calls{});
    SetTime(kStart + 131 * kSecond);
    paths.MonitorPendingDownAppPathMembers();
    EXPECT_EQ(TakeCalls(), (Calls{"MRDOutOfService 5000 1 42 0", "DeactivatePD 5000 1 0"}));
}

TEST_F(AppPathsTest, FourSessionsAtMostAndSessionMinusOneEmptiesEverySlot) {
    Path(1, 8);
    AppPaths paths(*block);
    for (int32_t session = 1; session <= 4; ++session)
        EXPECT_EQ(paths.AddActiveApplicationPath(8, 1, session, nullptr), kAppPathAdded);
    EXPECT_EQ(paths.AddActiveApplicationPath(8, 1, 5, nullptr), kAppPathMaxClients);
    EXPECT_EQ(paths.FindApplicationPath(8)->CountSessions(), 4);
    // The same session of the same side holds one slot only; the other side's session of that id is
    // another session.
    paths.RemoveActiveApplicationPath(8, 1, 4);
    EXPECT_EQ(paths.AddActiveApplicationPath(8, 1, 3, nullptr), kAppPathMaxClients);
    EXPECT_EQ(paths.AddActiveApplicationPath(8, 0, 3, nullptr), kAppPathAdded);
    EXPECT_EQ(paths.FindApplicationPath(8)->CountSessions(), 4);
    EXPECT_EQ(paths.AddActiveApplicationPath(9, 1, 5, nullptr), kAppPathNotFound);
    // A session of the other side (low 8 bits of the side) is not the same session.
    EXPECT_EQ(paths.RemoveActiveApplicationPath(8, 0x100, 2), 0);
    EXPECT_EQ(paths.FindApplicationPath(8)->CountSessions(), 4);
    EXPECT_EQ(paths.RemoveActiveApplicationPath(8, 0x101, 2), 0);
    EXPECT_EQ(paths.FindApplicationPath(8)->CountSessions(), 3);
    EXPECT_EQ(paths.RemoveActiveApplicationPath(8, 1, -1), 1);
    EXPECT_EQ(paths.FindApplicationPath(8)->CountSessions(), 0);
    EXPECT_EQ(paths.GetNumActiveApplicationPaths(), 0);
}

TEST_F(AppPathsTest, DeletesWhileOnlineOrPendingDownWaitForTheirTurn) {
    Path(1, 7);
    Member(1, 7, 1);
    AppPaths paths(*block);
    paths.AddActiveApplicationPath(7, 1, 100, nullptr);
    paths.BringPathOnline(7);
    Path(2, 7);
    ASSERT_NE(paths.FindApplicationPath(7), nullptr);
    EXPECT_EQ(paths.FindApplicationPath(7)->GetDeletePending(), 1);
    TakeCalls();
    paths.SetAppPathOutOfService(7, now, 1, 100);
    EXPECT_EQ(paths.FindApplicationPath(7), nullptr);
    // A member of a path that is gone cannot be removed (traced; it stays).
    Member(2, 7, 1);
    EXPECT_NE(paths.FindApplicationPathMember(5000, 1), nullptr);

    // A member deleted while its offline path keeps it pending down goes when the monitor takes it.
    Path(1, 8);
    Member(1, 8, 2);
    paths.AddActiveApplicationPath(8, 1, 1, nullptr);
    paths.BringPathOnline(8);
    paths.SetAppPathOutOfService(8, now, 1, 1);
    Member(2, 8, 2);
    EXPECT_EQ(paths.FindApplicationPathMember(5000, 2), nullptr);
    TakeCalls();
    const int before = static_cast<int>(GetObjectList()->count);
    SetTime(kStart + 11 * kSecond);
    paths.MonitorPendingDownAppPathMembers();
    EXPECT_EQ(TakeCalls(), (Calls{"MRDOutOfService 5000 2 42 0", "DeactivatePD 5000 2 0"}));
    EXPECT_EQ(static_cast<int>(GetObjectList()->count), before - 1);

    // An offline path is deleted at once.
    Path(1, 9);
    Path(2, 9);
    EXPECT_EQ(paths.FindApplicationPath(9), nullptr);
}

// A path deleted while online only waits for its last session; when the central controller adds it again
// meanwhile, the add cancels the wait and the path outlives its sessions.
TEST_F(AppPathsTest, APathAddedAgainWhileItsDeleteWaitsStaysConfigured) {
    Path(1, 7, 3);
    AppPaths paths(*block);
    paths.AddActiveApplicationPath(7, 1, 100, nullptr);
    paths.BringPathOnline(7);
    Path(2, 7);
    ASSERT_EQ(paths.FindApplicationPath(7)->GetDeletePending(), 1);
    Path(1, 7, 4);
    ASSERT_NE(paths.FindApplicationPath(7), nullptr);
    EXPECT_EQ(paths.FindApplicationPath(7)->GetDeletePending(), 0);
    EXPECT_EQ(paths.FindApplicationPath(7)->GetApplicationInstanceID(), 4);
    paths.SetAppPathOutOfService(7, now, 1, 100);
    ASSERT_NE(paths.FindApplicationPath(7), nullptr);
    EXPECT_EQ(paths.FindApplicationPath(7)->GetStatus(), 0);
    // An add of a path that is configured and not waiting is still a duplicate: nothing changes.
    Path(1, 7, 5);
    EXPECT_EQ(paths.FindApplicationPath(7)->GetApplicationInstanceID(), 4);
}

TEST_F(AppPathsTest, MembersStillPendingDownGoWithTheControlBlock) {
    auto members = [] {
        int count = 0;
        ObjectList* all = GetObjectList();
        for (StdObjectBase* object = all->first; object != nullptr; object = all->Next(object))
            count += dynamic_cast<ApplicationPathMember*>(object) != nullptr ? 1 : 0;
        return count;
    };
    Path(1, 8);
    Member(1, 8, 1);
    Member(1, 8, 2);
    AppPaths paths(*block);
    paths.AddActiveApplicationPath(8, 1, 1, nullptr);
    paths.BringPathOnline(8);
    paths.SetAppPathOutOfService(8, now, 1, 1);
    // One member deleted while pending down (it waits for the monitor), one still configured and pending.
    Member(2, 8, 2);
    EXPECT_EQ(std::unique_ptr<StdObjectArray>(block->GetPendingDownAppPathMemberArray())->GetSize(), 2);
    EXPECT_EQ(members(), 2);
    info->DestroyQVOCtrlBlock();
    EXPECT_EQ(members(), 0);
}

// A wipe of the configuration leaves the members that are pending down in their list; when they leave it
// (taken out of service by the monitor, or cleaned up when their path comes up again) they are deleted.
TEST_F(AppPathsTest, MembersPendingDownAcrossAWipeAreDeletedWhenTheyLeaveTheList) {
    auto members = [] {
        int count = 0;
        ObjectList* all = GetObjectList();
        for (StdObjectBase* object = all->first; object != nullptr; object = all->Next(object))
            count += dynamic_cast<ApplicationPathMember*>(object) != nullptr ? 1 : 0;
        return count;
    };
    for (const bool byMonitor : {true, false}) {
        SCOPED_TRACE(byMonitor ? "taken out of service" : "path up again");
        SetTime(kStart);
        Path(1, 8);
        Member(1, 8, 1);
        AppPaths paths(*block);
        paths.AddActiveApplicationPath(8, 1, 1, nullptr);
        paths.BringPathOnline(8);
        paths.SetAppPathOutOfService(8, now, 1, 1);
        block->DeleteAllObjects();
        block->AddPeripheral(5000, "mc", 47);
        EXPECT_EQ(members(), 1);
        // The configuration comes again.
        Path(1, 8);
        Member(1, 8, 1);
        EXPECT_EQ(members(), 2);
        if (byMonitor) {
            SetTime(kStart + 31 * kSecond);
            paths.MonitorPendingDownAppPathMembers();
        } else {
            paths.AddActiveApplicationPath(8, 1, 2, nullptr);
            paths.CleanUpPendingDownPathMembers(8);
        }
        EXPECT_EQ(std::unique_ptr<StdObjectArray>(block->GetPendingDownAppPathMemberArray())->GetSize(), 0);
        EXPECT_EQ(members(), 1);
        EXPECT_NE(paths.FindApplicationPathMember(5000, 1), nullptr);
        block->DeleteAllObjects();
        block->AddPeripheral(5000, "mc", 47);
        TakeCalls();
    }
}

TEST_F(AppPathsTest, StatusAndTextsAreSentOnlyWhenTheyChange) {
    Path(1, 7);
    ApplicationPath* path = AppPaths(*block).FindApplicationPath(7);
    path->SetStatus(0);
    EXPECT_TRUE(records.records.empty());
    path->SetStatus(1);
    EXPECT_EQ(records.records.size(), 1u);
    const char* texts[kAppPathTextCount] = {"first", nullptr,
                                            "a text of more than forty characters, cut at forty"};
    path->UpdateTexts(texts);
    ASSERT_EQ(records.records.size(), 2u);
    EXPECT_STREQ(path->GetText(0), "first");
    EXPECT_EQ(std::string(path->GetText(2)).size(), 40u);
    path->UpdateTexts(texts);
    // Nothing changed: no element, no message.
    EXPECT_EQ(records.records.size(), 2u);
    path->SendRealTimeUpdate(1);
    EXPECT_EQ(records.records.size(), 3u);
    EXPECT_GT(records.records[2].size(), records.records[1].size());
}

// With the real-time display on, every record of a path is shown in readable form as it is sent.
TEST_F(AppPathsTest, TheRealTimeDisplayShowsEachRecordOfAPath) {
    Path(1, 7);
    ApplicationPath* path = AppPaths(*block).FindApplicationPath(7);
    info->PeekGlobalObject()->SetDisplayRealTimeMsg(1);
    outputs.displayed.clear();
    path->SetStatus(1);
    ASSERT_EQ(records.records.size(), 1u);
    std::vector<std::string> lines;
    for (const std::vector<uint8_t>& record : outputs.displayed)
        lines.push_back(LnqPlainEventText(record.data()));
    char header[96];
    std::snprintf(header, sizeof header,
                  "WZUMsg CTRLR_TABLE_UPDATE_IND: Rev = 0x1261 mLen = %10d perifID =          0",
                  static_cast<int>(records.records[0].size()));
    const std::vector<std::string> expected = {header,
                                               "     APPLICATION_PATH_TABLE RecordID =          7",
                                               "          AP_APPLICATION_ONLINE ",
                                               "   =          1",
                                               "          AP_DURATION_ONLINE ",
                                               "   =          0",
                                               "----- EOR -----",
                                               "----- EOT -----"};
    EXPECT_EQ(lines, expected);
}

// A full update of an online path carries its status, its seconds online and its ten texts, in this order.
TEST_F(AppPathsTest, AFullUpdateCarriesStatusSecondsOnlineAndEveryText) {
    Path(1, 7);
    ApplicationPath* path = AppPaths(*block).FindApplicationPath(7);
    path->SetStatus(1);
    SetTime(kStart + 3 * kSecond);
    info->PeekGlobalObject()->SetDisplayRealTimeMsg(1);
    outputs.displayed.clear();
    path->SendRealTimeUpdate(1);
    std::vector<std::string> lines;
    for (const std::vector<uint8_t>& record : outputs.displayed)
        lines.push_back(LnqPlainEventText(record.data()));
    ASSERT_EQ(lines.size(), 1u + 1u + 2u * 12u + 2u);
    EXPECT_EQ(lines[2], "          AP_APPLICATION_ONLINE ");
    EXPECT_EQ(lines[3], "   =          1");
    EXPECT_EQ(lines[4], "          AP_DURATION_ONLINE ");
    EXPECT_EQ(lines[5], "   =          3");
    EXPECT_EQ(lines[6].find("          AP_"), 0u) << lines[6];
}

TEST_F(AppPathsTest, DumpsGiveOneLinePerObject) {
    Path(1, 7, 3);
    Member(1, 7, 2);
    AppPaths paths(*block);
    paths.AddActiveApplicationPath(7, 1, 12, nullptr);
    std::string text;
    paths.FindApplicationPath(7)->Dump(text);
    EXPECT_EQ(text, "            7                3     1\t      12,\n");
    text.clear();
    paths.FindApplicationPathMember(5000, 2)->Dump(text);
    EXPECT_EQ(text, "           7              2        5000  \n");
}

// A KVQ media login asks whether its (MRD, peripheral) is a member of the application path it names: the
// configured members answer, for their own path only, until a member is deleted.
TEST_F(AppPathsTest, TheKVQSessionsSeeTheMembersOfEachPath) {
    app_paths::InstallKVQSessionConfiguration();
    Path(1, 7);
    Path(1, 8);
    Member(1, 7, 2);
    KVQSessionConfiguration& configuration = GetKVQSessionConfiguration();
    EXPECT_TRUE(configuration.IsApplicationPathMember(7, 2, 5000));
    EXPECT_FALSE(configuration.IsApplicationPathMember(8, 2, 5000));  // another path
    EXPECT_FALSE(configuration.IsApplicationPathMember(7, 1, 5000));  // another MRD
    EXPECT_FALSE(configuration.IsApplicationPathMember(7, 2, 5001));  // another peripheral
    EXPECT_FALSE(configuration.IsApplicationPathMember(-1, 2, 5000));
    Member(2, 7, 2);
    EXPECT_FALSE(configuration.IsApplicationPathMember(7, 2, 5000));
    SetKVQSessionConfiguration(nullptr);
}

// A re-initialised media login tells a disconnected application (the path keeps two client sessions or
// more) from a path gone down by the count of the path's client sessions.
TEST_F(AppPathsTest, TheKVQSessionsSeeHowManyClientSessionsAPathHolds) {
    app_paths::InstallKVQSessionConfiguration();
    Path(1, 7);
    AppPaths paths(*block);
    KVQSessionConfiguration& configuration = GetKVQSessionConfiguration();
    EXPECT_EQ(configuration.GetApplicationPathCount(7), 0);
    paths.AddActiveApplicationPath(7, 1, 100, nullptr);
    EXPECT_EQ(configuration.GetApplicationPathCount(7), 1);
    paths.AddActiveApplicationPath(7, 0, 101, nullptr);
    EXPECT_EQ(configuration.GetApplicationPathCount(7), 2);
    EXPECT_EQ(configuration.GetApplicationPathCount(8), 0);  // not configured
    paths.RemoveActiveApplicationPath(7, 1, 100);
    EXPECT_EQ(configuration.GetApplicationPathCount(7), 1);
    SetKVQSessionConfiguration(nullptr);
}

}  // namespace app_paths_test_local
