/*
 * Exercises the GlobalObject's clock arithmetic, event reporting, random samples and state
 * transfer, together with the GlobalInformation that owns it. The transfer tests play both
 * partners in one process: they build records or a state file, destroy the sending objects, then
 * receive and compare a recomputed checksum. The fixture resets the shared IDs before a test and
 * destroys the objects after it, because GlobalInformation outlives both. Fatal paths run as death
 * tests in a child process, so the parent's objects stay usable after them.
 */
#include "controller/global_object.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/model_test_support.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq_test_support.h"
#include "foundation/transfer/state_records_test_support.h"
#include "foundation/transfer/transfer_builder.h"
#include "platform/machine/temp_dir.h"

namespace global_object_test_local {

// File times count 100 ns ticks, so one second is 10,000,000 of them.
constexpr uint64_t kSecond = 10000000ull;
constexpr uint64_t kHour = 3600 * kSecond;

// A date that cannot be converted marks the calling test as failed but does not stop it, because
// the check is an EXPECT.
uint64_t FileTimeOf(int year, int month, int day, int hour, int minute, int second) {
    platform::CalendarTime c;
    c.year = year;
    c.month = month;
    c.day = day;
    c.hour = hour;
    c.minute = minute;
    c.second = second;
    uint64_t time = 0;
    EXPECT_EQ(platform::CalendarToFileTime(c, &time), 1);
    return time;
}

// Call it first inside an EXPECT_EXIT body: the death test matches its pattern against the child's
// stderr, so the events have to be written there. The outputs object is static because its address
// is still in use after this function returns.
void ReportToStderr() {
    static lnq_test::StderrOutputs out;
    LNQSetOutputs(&out);
    LNQInitialize("HZX\\kq1", "/tmp", "qvo", 3, 'A', 0, nullptr);
}

class GlobalObjectTest : public lnq_test::LnqTest {
  protected:
    void SetUp() override {
        LnqTest::SetUp();
        // The threadsafe style starts the test program again and runs the test from its beginning
        // up to the death statement, so everything before an EXPECT_EXIT must be repeatable.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        info = GetGlobalInformation();
        // These IDs live in the process-wide object and would carry over from an earlier test; a
        // received state with a different ID ends the process.
        info->SetVKTSystemID(-1);
        info->SetLogicalControllerID(-1);
    }
    void TearDown() override {
        DestroyObjects();
        LnqTest::TearDown();
    }
    // The GlobalObject and the control block go (in that order) with the LNQ table and settings.
    void DestroyObjects() {
        info->DestroyGlobalObject();
        info->DestroyQVOCtrlBlock();
        controller_test::ResetModelLnq();
    }
    // Builds the process's registered objects into records and destroys them, as a partner would send them.
    transfer_test::StateRecords SendAndForget(uint32_t* checksum) {
        transfer_test::StateRecords records;
        EXPECT_EQ(transfer_test::BuildStateRecords(&records, checksum), 1);
        // Destroying comes after building, as the records are made from the live objects. From
        // here on, an object found after Receive can only have come from the records or from a
        // later Create call.
        DestroyObjects();
        return records;
    }
    // Gives 1 when the state is taken over and 0 when it is refused.
    int Receive(const transfer_test::StateRecords& records) {
        return transfer_test::ReceiveStateRecords(records);
    }
    GlobalInformation* info = nullptr;
};

TEST(CalendarTest, ConversionsRoundTripAndKnowTheWeekDay) {
    platform::CalendarTime c;
    ASSERT_EQ(platform::FileTimeToCalendar(FileTimeOf(2024, 2, 29, 13, 14, 59), &c), 1);
    EXPECT_EQ(c.year, 2024);
    EXPECT_EQ(c.month, 2);
    EXPECT_EQ(c.day, 29);
    // Week days count from 0 for Sunday.
    EXPECT_EQ(c.dayOfWeek, 4);  // Thursday
    EXPECT_EQ(c.second, 59);
    // A file time with the top bit set is outside the convertible range.
    EXPECT_EQ(platform::FileTimeToCalendar(0x8000000000000000ull, &c), 0);
    // February has no day 30 even in a leap year, so converting back has to fail.
    c.day = 30;
    uint64_t time = 0;
    EXPECT_EQ(platform::CalendarToFileTime(c, &time), 0);
    // From 1601 to 1970 there are 11,644,473,600 seconds; times 10,000,000 ticks this gives the
    // expected number.
    EXPECT_EQ(FileTimeOf(1970, 1, 1, 0, 0, 0), 116444736000000000ull);
}

TEST_F(GlobalObjectTest, ZoneDeltaAndDosGetters) {
    GlobalObject object;
    // The zone delta is in minutes and is subtracted to get local time: 12:00:59 with a delta of
    // 60 becomes 11:00:59.
    object.SetCurrentTime(FileTimeOf(2024, 6, 1, 12, 0, 59), 60);
    EXPECT_EQ(object.GetZoneDeltaLong(), 36000000000ull);
    EXPECT_EQ(object.GetLocalTime(), object.GetCurrentTime() - kHour);
    EXPECT_EQ(object.GetHour(), 11);
    // DOS years count from 1980, so 2024 gives 44, and DOS seconds have a two-second step, so 59 /
    // 2 gives 29.
    EXPECT_EQ(object.GetDosYear(), 44);
    EXPECT_EQ(object.GetDosSecond(), 29);
    EXPECT_EQ(object.GetCurrentTimePlusSeconds(30), object.GetCurrentTime() + 300000000ull);
    // Midnight is that of the local day but is returned as an unshifted time: 00:00 local is 01:00
    // here.
    EXPECT_EQ(object.GetMidnight(), FileTimeOf(2024, 6, 1, 0, 0, 0) + kHour);
    // 00:30 on June 2 is still 23:30 on June 1 in local time, so the midnight belonging to it is
    // that of June 1.
    EXPECT_EQ(object.GetMidnightOf(FileTimeOf(2024, 6, 2, 0, 30, 0)),
              FileTimeOf(2024, 6, 1, 0, 0, 0) + kHour);
    EXPECT_EQ(object.GetQVOStartTime(), object.GetCurrentTime());
}

TEST_F(GlobalObjectTest, TimeEventsOnlyWhenTheLocalDateChanges) {
    GlobalObject object;
    // The first time set on a fresh object counts as a date change and reports three events; the
    // step of 30 seconds below stays on the same date and reports none.
    object.SetCurrentTime(FileTimeOf(2024, 6, 1, 23, 59, 0), 0);
    EXPECT_EQ(ReportedIds(), (std::vector<uint32_t>{0x61080042, 0x61080043, 0x61080044}));
    EXPECT_NE(LnqPlainEventText(outputs.displayed[0].data()).find("06/01/2024 23:59:00.000"),
              std::string::npos);
    outputs.displayed.clear();
    object.SetCurrentTime(FileTimeOf(2024, 6, 1, 23, 59, 30), 0);
    EXPECT_TRUE(outputs.displayed.empty());
    object.MarkSynchronized('A');
    // Crossing midnight after MarkSynchronized reports the same three events and two more. The
    // list was emptied before, so it holds just this call's events.
    object.SetCurrentTime(FileTimeOf(2024, 6, 2, 0, 0, 1), 0);
    EXPECT_EQ(ReportedIds(),
              (std::vector<uint32_t>{0x61080042, 0x61080043, 0x61080044, 0x61080045, 0x61080040}));
    EXPECT_EQ(object.GetDay(), 2);
    EXPECT_EQ(object.GetWeekDay(), 0);
    EXPECT_EQ(object.GetMidnight(), FileTimeOf(2024, 6, 2, 0, 0, 0));
}

TEST_F(GlobalObjectTest, MaintenanceModeTracesOnlyChangesAndSequencesCountUp) {
    GlobalObject object;
    // A new object is already in MM_NONE, so setting it again is no change and leaves no trace.
    object.SetMaintenanceModeState(GlobalObject::MM_NONE);
    EXPECT_TRUE(outputs.displayed.empty());
    object.SetMaintenanceModeState(GlobalObject::MM_CTI_CHECK);
    EXPECT_TRUE(Traced("QVO Maintenance Mode state set to MM_CTI_CHECK"));
    // A state without a name is still traced as a change, with nothing after the final space.
    object.SetMaintenanceModeState(9);
    EXPECT_EQ(LnqPlainEventText(outputs.displayed.back().data()), "QVO Maintenance Mode state set to ");
    EXPECT_EQ(object.GetNextQVOCCASeq(), 1);
    EXPECT_EQ(object.GetNextQVOCCASeq(), 2);
    char text[16];
    GlobalObject::FormatRevision(object.GetICRevisionNumber(), text, sizeof(text));
    EXPECT_STREQ(text, "18.97");
    object.SetTraceDefault(1);
    EXPECT_EQ(object.GetTraceRCMessages(), 1);
    EXPECT_EQ(object.GetTraceQTFMsg(), 0);
}

TEST_F(GlobalObjectTest, BothSidesDrawTheSameSamplesAfterATransfer) {
    info->CreateGlobalObject();
    GlobalObject* sender = info->GetGlobalObject();
    sender->SetCurrentTime(FileTimeOf(2024, 6, 1, 8, 0, 0), 0);
    sender->SeedRandomFromTime();
    // The two draws move the sender's state away from its time seed, so the transfer starts in the
    // middle of a sequence.
    sender->Random();
    sender->Random();
    uint32_t checksum = 0;
    auto records = SendAndForget(&checksum);  // TransferSetup draws the sample on the sending side
    ASSERT_EQ(Receive(records), 1);
    GlobalObject* receiver = info->GetGlobalObject();
    EXPECT_FALSE(Traced("does not match"));
    EXPECT_EQ(receiver->GetCurrentTime(), FileTimeOf(2024, 6, 1, 8, 0, 0));
    // Replays one step by hand: starting from the received seed, the generator must yield the
    // received sample and end in the live state. Later draws then continue the same sequence on
    // both sides.
    uint32_t state = static_cast<uint32_t>(receiver->GetRandomSeed());
    EXPECT_EQ(ModelRandom::Next(&state), receiver->GetRandomSample());
    EXPECT_EQ(state, receiver->GetRandomState());  // the live state went on from the sample
    // Computing the checksum over the received model must give the sender's value again.
    TransferBuilder again;
    EXPECT_EQ(again.ComputeChecksum(1), checksum);
}

// qvo-tdm's global object keeps no offset to the central controller's time and prints its seed alone;
// it travels with the same checksum and the receiving side draws the sender's samples.
TEST_F(GlobalObjectTest, TheTdmFormHasNoCentralControllerOffsetAndPrintsTheSeedAlone) {
    // The form is a static setting shared by the whole process. The destructor restores it even
    // when a failed ASSERT leaves the test early, so later tests get the usual form.
    struct TdmForm {
        TdmForm() { GlobalObject::SetTVLForm(false); }
        ~TdmForm() { GlobalObject::SetTVLForm(true); }
    } tdm;
    info->CreateGlobalObject();
    GlobalObject* sender = info->GetGlobalObject();
    sender->MakeFieldTable(1);
    for (const MemberDescription& member : sender->GetClassInfo()->members.entries)
        EXPECT_NE(std::string(member.name), "m_CentralControllerOffset");
    // In this form the setter has no effect and the getter keeps giving 0.
    sender->SetCentralControllerOffset(5 * kSecond);
    EXPECT_EQ(sender->GetCentralControllerOffset(), 0u);
    const uint64_t now = FileTimeOf(2024, 6, 1, 8, 0, 0);
    sender->SetCurrentTime(now, 0);
    const int32_t sampleBefore = sender->GetRandomSample();
    testing::internal::CaptureStdout();
    sender->SeedRandomFromTime();
    const std::string printed = testing::internal::GetCapturedStdout();
    // The seed is the low 32 bits of the file time read as a signed number, so it can print as
    // negative; the state below holds the same bits unsigned.
    const int32_t seed = static_cast<int32_t>(static_cast<uint32_t>(now));
    EXPECT_EQ(sender->GetRandomSeed(), seed);
    EXPECT_EQ(printed, "Seed = " + std::to_string(seed) + "\n");
    // Seeding sets the state but draws nothing, so the previous sample must survive.
    EXPECT_EQ(sender->GetRandomSample(), sampleBefore);
    EXPECT_EQ(sender->GetRandomState(), static_cast<uint32_t>(seed));
    sender->Random();
    uint32_t checksum = 0;
    auto records = SendAndForget(&checksum);
    ASSERT_EQ(Receive(records), 1);
    GlobalObject* receiver = info->GetGlobalObject();
    EXPECT_FALSE(Traced("does not match"));
    EXPECT_EQ(receiver->GetCurrentTime(), now);
    TransferBuilder again;
    EXPECT_EQ(again.ComputeChecksum(1), checksum);
}

TEST_F(GlobalObjectTest, ModelWithGlobalObjectEntriesAndControlBlockRoundTripsThroughAStateFile) {
    platform::TempDir dir("qvo-global");
    ASSERT_FALSE(dir.Path().empty());
    const std::string path = dir.File("state.trb");
    info->SetVKTSystemID(7);
    info->SetLogicalControllerID(2);
    info->CreateGlobalObject();
    info->CreateQVOCtrlBlock();
    GlobalObject* object = info->GetGlobalObject();
    // The object carries the same IDs as GlobalInformation, since loading a state with different
    // ones would end the process.
    object->SetVKTSystemID(7);
    object->SetLogicalControllerID(2);
    object->SetClientType(19);
    object->SetCurrentTime(FileTimeOf(2024, 6, 1, 8, 0, 0), -120);
    info->GetQVOCB()->SetFailureMask(FAIL_CONFIG);
    LNQ::SetEnabled(1);
    LNQ::ReportEventI2S1(0xA108805D, 0, 0, 1, 2, "Route");
    uint32_t checksum = 0;
    {
        // The builder's scope ends before the model is torn down and the file is loaded, so the
        // checksum is copied out first.
        TransferBuilder sender;
        ASSERT_EQ(sender.SetStateFile(path.c_str()), 1);
        ASSERT_EQ(sender.BuildState(1), 1);
        checksum = sender.GetTotalChecksum();
    }
    info->DestroyGlobalObject();
    info->DestroyQVOCtrlBlock();
    LNQ::DeleteTable(1);
    // Clears the enabled flag too, so that the value 1 checked after loading must come from the
    // file.
    LNQ::ResetSettings();
    // Without a control block the mask reads as 0, which shows that FAIL_CONFIG below comes from
    // the loaded block.
    EXPECT_EQ(QVOGetFailureMask(), 0u);

    TransferBuilder loader;
    ASSERT_EQ(loader.LoadFile(path.c_str()), 1);
    ASSERT_EQ(loader.BuildObjects(1), 1);
    // The Peek call gives null when there is no object, whereas GetGlobalObject would end the
    // process.
    ASSERT_NE(info->PeekGlobalObject(), nullptr);
    EXPECT_EQ(info->GetClientType(), 19);
    EXPECT_EQ(info->GetZoneDelta(), -120);
    EXPECT_EQ(QVOGetFailureMask(), FAIL_CONFIG);
    EXPECT_EQ(LNQ::GetTable()->GetCount(), 1);
    EXPECT_EQ(LNQEntry::m_Enabled, 1);
    TransferBuilder again;
    EXPECT_EQ(again.ComputeChecksum(1), checksum);
}

// A received state takes over from the GlobalObject this side ran; a state whose model does not match after
// TransferComplete is refused and gives the older GlobalObject its role back.
TEST_F(GlobalObjectTest, AReceivedStateTakesOverOrLeavesTheRunningModelAsItWas) {
    info->CreateGlobalObject();
    info->CreateQVOCtrlBlock();
    info->GetGlobalObject()->SetClientType(19);
    info->GetQVOCB()->SetFailureMask(FAIL_CONFIG);
    LNQ::SetEnabled(1);
    LNQ::ReportEventI1(0x6108008F, 0, 0, 9);
    uint32_t checksum = 0;
    auto records = SendAndForget(&checksum);
    info->CreateGlobalObject();
    GlobalObject* local = info->GetGlobalObject();
    // The local client type 42 differs from the 19 in the records, so the value read later tells
    // which object is in charge.
    info->SetClientType(42);

    // Altering a copy keeps the good records for the second half of the test.
    auto refused = records;
    platform::StoreU32(refused.back().data() + 8, checksum + 1);  // the final checksum no longer matches
    EXPECT_EQ(Receive(refused), 0);
    EXPECT_EQ(info->PeekGlobalObject(), local);
    // This side had no control block of its own, so the one built from the refused state must be
    // gone again, along with its mask and table entries.
    EXPECT_EQ(info->PeekQVOCtrlBlock(), nullptr);
    EXPECT_EQ(QVOGetFailureMask(), 0u);
    EXPECT_EQ(info->GetClientType(), 42);
    EXPECT_TRUE(LNQ::GetTable() == nullptr || LNQ::GetTable()->GetCount() == 0);
    EXPECT_EQ(LNQEntry::m_Enabled, 0);

    EXPECT_EQ(Receive(records), 1);
    ASSERT_NE(info->PeekGlobalObject(), nullptr);
    // The pointer is compared by address alone; after the takeover it must not be dereferenced.
    EXPECT_NE(info->PeekGlobalObject(), local);
    EXPECT_EQ(info->GetClientType(), 19);
    EXPECT_EQ(QVOGetFailureMask(), FAIL_CONFIG);
}

TEST_F(GlobalObjectTest, ObjectsHookedIntoTheProcessUnhookWhenDestroyed) {
    info->CreateGlobalObject();
    info->CreateQVOCtrlBlock();
    info->GetQVOCB()->SetFailureMask(FAIL_CONFIG);
    LNQ::ReportEventI1(0x6108008F, 0, 0, 9);
    uint32_t checksum = 0;
    auto records = SendAndForget(&checksum);
    ASSERT_EQ(Receive(records), 1);
    ASSERT_NE(info->PeekGlobalObject(), nullptr);
    ASSERT_NE(info->PeekQVOCtrlBlock(), nullptr);
    ASSERT_EQ(LNQ::GetTable()->GetCount(), 1);
    // What a receive refused after TransferComplete relies on: no pointer to a destroyed object stays.
    DestroyObject(info->PeekGlobalObject());
    DestroyObject(info->PeekQVOCtrlBlock());
    // The sole entry, as the count above was asserted to be 1; destroying it has to take it out of
    // the table as well.
    DestroyObject(LNQ::GetTable()->GetAll().front());
    EXPECT_EQ(info->PeekGlobalObject(), nullptr);
    EXPECT_EQ(info->PeekQVOCtrlBlock(), nullptr);
    EXPECT_EQ(QVOGetFailureMask(), 0u);
    EXPECT_EQ(LNQ::GetTable()->GetCount(), 0);
}

TEST_F(GlobalObjectTest, AStateFromAnotherVktSystemEndsTheProcessWith765) {
    info->CreateGlobalObject();
    info->GetGlobalObject()->SetVKTSystemID(5);
    info->GetGlobalObject()->SetLogicalControllerID(-1);
    uint32_t checksum = 0;
    auto records = SendAndForget(&checksum);
    info->SetVKTSystemID(6);
    // An exit status keeps only the low 8 bits, so 765 arrives as 253. The receive happens in the
    // child, which leaves the parent's state and the records fit for the second case.
    EXPECT_EXIT(
        {
            ReportToStderr();
            Receive(records);
        },
        testing::ExitedWithCode(765 & 0xFF), "EVENT 0xE1080088 .*VKTSystemID");
    // With the system ID matching again, only the controller ID differs (3 here, -1 in the state),
    // so the other exit, 654 or 142 after masking, is reached.
    info->SetVKTSystemID(5);
    info->SetLogicalControllerID(3);
    EXPECT_EXIT(
        {
            ReportToStderr();
            Receive(records);
        },
        testing::ExitedWithCode(654 & 0xFF), "LogicalControllerID");
}

TEST_F(GlobalObjectTest, GlobalInformationOwnsTheGlobalObjects) {
    // No object has been created yet, so the getter ends the process instead of returning null;
    // 100002 arrives as 162.
    EXPECT_EXIT(
        {
            ReportToStderr();
            info->GetGlobalObject();
        },
        testing::ExitedWithCode(100002 & 0xFF),
        "Catastrophic failure -- Invalid GlobalObject Pointer @ globalinfo");
    EXPECT_EXIT(
        {
            ReportToStderr();
            info->GetQVOCB();
        },
        testing::ExitedWithCode(100002 & 0xFF),
        "Catastrophic failure -- Invalid QVOCtrlBlock Pointer @ globalinfo");
    // Unlike the getter above, the locked read tolerates a missing object and gives 0.
    EXPECT_EQ(info->GetCurrentTimeLocked(), 0u);
    info->CreateGlobalObject();
    GlobalObject* first = info->GetGlobalObject();
    // A second create keeps the existing object, so pointers already handed out stay valid.
    info->CreateGlobalObject();
    EXPECT_EQ(info->GetGlobalObject(), first);
    EXPECT_EQ(info->GetCentralControllerTimeOf(0), 0u);
    info->SetCurrentTime(5 * kSecond, 0);
    // Setting the central time to 7 s leaves this side's own time at 5 s.
    info->SetCentralControllerTime(7 * kSecond);
    EXPECT_EQ(info->GetCentralControllerTime(), 7 * kSecond);
    EXPECT_EQ(info->GetCurrentTimeLocked(), 5 * kSecond);

    info->CreateQVOCtrlBlock();
    info->SetCTIXRefID(0);
    EXPECT_EQ(info->GetNextCTIXRefID(), 1);
    // A message of a kind set in the failure mask ends the process after it is formatted and
    // reported.
    info->GetQVOCB()->SetFailureMask(FAIL_CALL);
    EXPECT_EXIT(
        {
            ReportToStderr();
            QVOTraceMessage(FAIL_CALL, "Call::Find - call %d not found", 4);
        },
        testing::ExitedWithCode(100002 & 0xFF), "Call::Find - call 4 not found");
    // Installing a second control block while one is present trips the assertion. The new block
    // needs no delete because the child exits.
    EXPECT_EXIT(
        {
            ReportToStderr();
            info->SetQVOCB(new QVOCtrlBlock());
        },
        testing::ExitedWithCode(100002 & 0xFF), "Assertion failed: NULL == m_QVOCB");
}

}  // namespace global_object_test_local
