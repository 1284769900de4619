// A multichannel task's termination call detail record in the TDM form: the fields a task fills at their
// offsets, and the TVL edition's routed targets, payload id and event times left 0 even when the task holds
// values for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/model_test_support.h"
#include "model/call/seams/call_services.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "model/tasks/task_obj.h"
#include "operations/app_paths/session_init.h"
#include "platform/byte_order.h"

namespace tdm_task_record_test_local {

// Each test runs with the model created, the clock set to kStart and the TVL flavour off. The
// member-list switches of TaskObj and AppInitMember are separate from that flavour, so the tests
// that need them turn them on themselves.
class TdmTaskRecordTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        CreateModel();
        // A fixed clock lets a test compare the times in a record or a task with GetCurrentTime()
        // exactly.
        info->SetCurrentTime(kStart, 0);
        // The flavour is a static setting that outlasts the test, so TearDown has to set it back
        // to true for the tests that run afterwards.
        PeripheralAgents::SetTVLFlavour(false);
    }
    void TearDown() override {
        PeripheralAgents::SetTVLFlavour(true);
        ModelTest::TearDown();
    }
    // Reads one 32-bit field of the record. The cast to a signed value lets a field holding
    // 0xFFFFFFFF compare equal to the -1 in the table of expected words.
    static int32_t Int(const std::vector<uint8_t>& record, size_t offset) {
        return static_cast<int32_t>(platform::LoadU32(record.data() + offset));
    }
};

// Fills a task with a different value for nearly every field, builds its record and compares it
// offset by offset. Fields the test leaves alone are compared as well, since their defaults are
// part of the layout: some are -1 (offset 8), others 0 (offset 16).
TEST_F(TdmTaskRecordTest, TheFixedPartHoldsTheTasksFieldsAndNoTVLFields) {
    TaskObj task;
    // The three parts of the id are not adjacent in the record: 150001 is expected at offset 0 and
    // 2 at offset 120. The value 5 is expected at both 4 and 148, because the middle part and the
    // MR domain id are both 5.
    task.SetTaskID({150001, 5, 2});
    task.SetMRDomainID(5);
    task.SetAgentSkillTargetID(4001);
    task.SetSkillGroupSTID(6001);
    task.SetServiceSTID(300);
    task.SetRouteID(77);
    task.SetCallTypeID(12);
    task.SetInvokeID(701);
    task.SetHZXDisposition(13);
    task.SetApplicationDisposition(3);
    task.SetPeripheralCallType(25);
    task.SetNetworkQTime(4);
    task.SetWrapupData("done");
    // What only the TVL edition's record carries.
    task.SetRoutedSkillGroupSTID(9001);
    task.SetRoutedServiceSTID(9002);
    task.SetRoutedAgentSTID(9003);
    // No byte of either time is zero, so if any part of them reached the record, the check for
    // zeros from offset 164 to 259 would fail.
    task.SetTransferredDateTimeUTC(0x0102030405060708ull);
    task.SetTaskTerminatedDateTimeUTC(0x1112131415161718ull);

    // The buffer starts as 0xEE, not 0, so that a field expected to be 0 passes only if the build
    // really wrote it. A byte the build skipped would still read 0xEE.
    std::vector<uint8_t> record(static_cast<size_t>(task.GetTerminationRecordLength()), 0xEE);
    // The last argument, 13, is the disposition expected at offset 13. It equals the value given
    // to SetHZXDisposition above.
    const int32_t written =
        task.BuildTerminationRecordMsg(record.data(), static_cast<int32_t>(record.size()), 13);
    // Stops the test if the build did not fill the whole length the task announced, since the
    // checks below read at fixed offsets up to the wrap-up text.
    ASSERT_EQ(written, static_cast<int32_t>(record.size()));
    // The clock does not move between the build and this read, so the record must hold this very
    // time. It is split into two words, the high half at offset 124 and the low half at 128.
    const uint64_t now = GetGlobalInformation()->GetCurrentTime();
    // The 32-bit fields by offset. The gaps are deliberate: offsets 12 to 15, 140 and 142 are
    // single bytes and are checked after the loop, as is the zero range that starts at 164.
    const struct {
        size_t offset;
        int32_t value;
    } words[] = {
        {0, 150001},
        {4, 5},
        {8, -1},
        {16, 0},
        {20, 0},
        {24, 0},
        {28, 0},
        {32, 0},
        {36, 0},
        {40, 0},
        {44, 0},
        {48, 0},
        {52, -1},
        {56, -1},
        {60, 77},
        {64, -1},
        {68, -1},
        {72, -1},
        {76, task.GetKWVCallKey()},
        {88, 4001},
        {92, 6001},
        {96, 300},
        {100, -1},
        {104, 0},
        {108, -1},
        {112, -1},
        {116, 1},
        {120, 2},
        {124, static_cast<int32_t>(now >> 32)},
        {128, static_cast<int32_t>(now & 0xFFFFFFFFu)},
        {132, 12},
        {136, 701},
        {148, 5},
        {152, 3},
        {160, 4},
        {260, -1},
        {264, -1},
        {268, -1},
        {272, -1},
        {276, -1},
    };
    for (const auto& w : words) EXPECT_EQ(Int(record, w.offset), w.value) << "offset " << w.offset;
    // 25 is the peripheral call type set above, stored here in one byte.
    EXPECT_EQ(record[12], 25);   // routed by the router
    EXPECT_EQ(record[13], 13);   // the disposition
    EXPECT_EQ(record[14], 0);    // no new transaction
    EXPECT_EQ(record[15], 'N');  // not answered within the service level
    EXPECT_EQ(record[140], 0);   // no bad call tag
    EXPECT_EQ(record[142], 0);   // not originated
    // The routed targets, the payload id and the event times stay 0.
    for (size_t offset = 164; offset < 260; ++offset) EXPECT_EQ(record[offset], 0) << "offset " << offset;
    // The wrap-up data is the fifteenth text, after fourteen empty ones.
    const size_t wrapup = 280 + 14 * 4;
    // An empty text takes 4 bytes, so the fifteenth starts at 280 + 56 = 336. Its first byte is
    // the length, 4 for "done" with no terminator counted, and the characters begin two bytes
    // further on, at 338.
    EXPECT_EQ(record[wrapup], 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data() + wrapup + 2), 4), "done");
}

// The task's dump names who routed it and its application strings, and has no payload id.
TEST_F(TdmTaskRecordTest, TheDumpNamesWhoRoutedTheTask) {
    TaskObj task;
    task.SetApplicationString1("ann");
    task.SetApplicationString2("lee");
    // One dump per call type. 25 and 26 have names, while 44 has none and is shown as UNKNOWN with
    // its number. The trailing blanks belong to the expected text.
    for (const auto& [type, words] :
         {std::pair{25, "Task Routed by HZX     "}, std::pair{26, "Task Routed by Application     "},
          std::pair{44, "Task Routed by UNKNOWN(44)     "}}) {
        task.SetPeripheralCallType(type);
        // A new string for each type, so that the words of an earlier dump cannot satisfy the
        // search for this one.
        std::string text;
        task.Dump(text, true);
        EXPECT_NE(text.find(words), std::string::npos) << text;
        // The line breaks at both ends pin the whole line: another field before or after the two
        // strings would make the search fail.
        EXPECT_NE(text.find("\n     AppStr1 'ann'  AppStr2 'lee'\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("ECCPayloadID"), std::string::npos) << text;
    }
}

// The member names a class registers for state transfer, in order.
template <typename T>
std::vector<std::string> MemberNames(T& object) {
    // The registration has to run first, because the loop below reads the entries it leaves in the
    // class information. The list therefore reflects whichever member flavour is switched on at
    // this moment.
    object.MakeFieldTable(1);
    std::vector<std::string> names;
    for (const MemberDescription& member : object.GetClassInfo()->members.entries)
        names.push_back(member.name);
    return names;
}

// qvo-tdm's task registers its own member list: none of the TVL edition's members, status before priority,
// the texts under their TDM names. A task back in the pool holds no times and no call key.
TEST_F(TdmTaskRecordTest, TheTaskHasItsOwnMemberListAndAFreeTaskHoldsNoTimes) {
    // Turns the TDM list on for the length of the test. The destructor turns it off even when a
    // failed ASSERT leaves the function early. Declared before the task, the guard is destroyed
    // after it, so the task lives entirely under the TDM list.
    struct Flavour {
        Flavour() { TaskObj::SetTDMMembers(true); }
        ~Flavour() { TaskObj::SetTDMMembers(false); }
    } tdm;
    TaskObj task;
    // The order matters as much as the names, since the two lists are compared element by element.
    // A member added to the TDM task has to be entered here at the place where it is registered.
    const std::vector<std::string> expected = {"m_FreeList",
                                               "m_MRDTaskList",
                                               "m_TasksWithNoIDThread",
                                               "m_TaskDay",
                                               "m_TaskRouterCallKey",
                                               "m_TaskRouterCallKeySequenceNum",
                                               "m_State",
                                               "m_StateWhenTaskWasTerminated",
                                               "m_StateWhenTaskWasPaused",
                                               "m_Status",
                                               "m_Priority",
                                               "m_Peripheral_p",
                                               "m_ServicePerfObj_p",
                                               "m_OldServicePerfObj_p",
                                               "m_MRDomainID",
                                               "m_AgentSTID",
                                               "m_SkillGroupSTID",
                                               "m_ServiceSTID",
                                               "m_RouteID",
                                               "m_ReceivedPreCall",
                                               "m_HZXDisposition",
                                               "m_ApplicationDisposition",
                                               "m_CallTypeID",
                                               "m_InvokeID",
                                               "m_HaveDecrementedAgentsTalkingNow",
                                               "m_ServiceLevelTimerForService_p",
                                               "m_AnsweredWithinServiceLevel",
                                               "m_InvokeIDForReturningTaskID",
                                               "m_TypeOfRequestNeedingTaskID",
                                               "m_LastTaskControlMsg",
                                               "m_PeripheralCallType",
                                               "m_PeripheralVar[0]",
                                               "m_PeripheralVar[1]",
                                               "m_PeripheralVar[2]",
                                               "m_PeripheralVar[3]",
                                               "m_PeripheralVar[4]",
                                               "m_PeripheralVar[5]",
                                               "m_PeripheralVar[6]",
                                               "m_PeripheralVar[7]",
                                               "m_PeripheralVar[8]",
                                               "m_PeripheralVar[9]",
                                               "m_PeripheralVarSource",
                                               "m_ExpandedCallContextDataSize",
                                               "m_ExpandedCallContextData_p",
                                               "m_ApplicationString1_p",
                                               "m_ApplicationString2_p",
                                               "m_WrapupData_p",
                                               "m_ApplicationData_p",
                                               "m_TaskInitTime",
                                               "m_CurrentStateInitTime",
                                               "m_DelayTime",
                                               "m_NetworkQTime",
                                               "m_CallQueuedByRouter",
                                               "m_NetworkTime",
                                               "m_OfferTime",
                                               "m_ActiveTime",
                                               "m_WrapupTime",
                                               "m_PausedTime",
                                               "m_InterruptedTime",
                                               "m_DurationTime",
                                               "m_KWVCallKey",
                                               "m_LinkKWVCallKeyParent",
                                               "m_LinkKWVCallKeyChild",
                                               "m_StateWhenInterrupted",
                                               "m_ServiceRequested"};
    std::vector<std::string> names = MemberNames(task);
    // The object base's own members come first.
    ASSERT_GE(names.size(), expected.size());
    // Drops everything in front of the last expected.size() names, which leaves the task's own
    // members. The size check above must come first, or the iterator would point before the
    // beginning of the list.
    names.erase(names.begin(), names.end() - static_cast<std::ptrdiff_t>(expected.size()));
    EXPECT_EQ(names, expected);

    // A source that always answers 41 makes the call key of a reset task predictable.
    struct Keys : CallKeySource {
        int32_t NextCallCounter() override { return 41; }
    } keys;
    // Installed only after the last ASSERT, so no early return can leave the pointer to this local
    // object behind.
    SetCallKeySource(&keys);
    // Reset draws a call key from the source. Clear then takes it away again: the key becomes -1
    // and both times become all ones, the mark for no time.
    task.Reset(false);
    EXPECT_EQ(task.GetKWVCallKey(), 41);
    task.Clear();
    EXPECT_EQ(task.GetKWVCallKey(), -1);
    EXPECT_EQ(task.GetTaskInitTime(), ~uint64_t{0});
    EXPECT_EQ(task.GetCurrentStateInitTime(), ~uint64_t{0});
    // A second Reset shows that a cleared task can be used again: it takes the current time and a
    // key once more.
    task.Reset(false);
    // The source is a local object and must be removed before the test returns. The key checked
    // below is already stored in the task, so it no longer needs the source.
    SetCallKeySource(nullptr);
    EXPECT_EQ(task.GetTaskInitTime(), GetGlobalInformation()->GetCurrentTime());
    EXPECT_EQ(task.GetKWVCallKey(), 41);
}

// qvo-tdm's agent-init session record has no client invoke id and no unique instance id.
TEST_F(TdmTaskRecordTest, TheSessionRecordHasNoClientIDs) {
    // The same kind of guard as for the task, on the separate switch that AppInitMember has.
    struct Flavour {
        Flavour() { AppInitMember::SetTDMMembers(true); }
        ~Flavour() { AppInitMember::SetTDMMembers(false); }
    } tdm;
    AppInitMember member(31, 80);
    const std::vector<std::string> expected = {"m_SessionID",
                                               "m_Count",
                                               "m_AgentID",
                                               "m_SpecifiedTaskCount",
                                               "m_ReceivedTaskInitCount",
                                               "m_InvokeID",
                                               "m_AppPathID",
                                               "m_MRDomainID",
                                               "m_LogonDuration",
                                               "m_RoutableDuration",
                                               "m_AvailableDuration",
                                               "m_NotReadyDuration"};
    std::vector<std::string> names = MemberNames(member);
    // These two names are looked for in the whole list, so they may not turn up before or after
    // the compared run either.
    for (const char* absent : {"m_ClientInvokeID", "m_UniqueInstanceID"})
        EXPECT_EQ(std::find(names.begin(), names.end(), absent), names.end()) << absent;
    // The run is found by its first name instead of being counted from the end as for the task.
    // Names registered after m_NotReadyDuration would therefore not fail this test.
    const auto first = std::find(names.begin(), names.end(), "m_SessionID");
    ASSERT_NE(first, names.end());
    // Makes sure that enough names follow m_SessionID before the range is copied, since copying
    // past the end is undefined.
    ASSERT_GE(names.end() - first, static_cast<std::ptrdiff_t>(expected.size()));
    EXPECT_EQ(std::vector<std::string>(first, first + static_cast<std::ptrdiff_t>(expected.size())),
              expected);
}

// The record's trace in the TDM form: the date, the skill group's and service's numbers, the TDM line of the
// network fields and texts (no agent session id), and no payload id.
TEST_F(TdmTaskRecordTest, TheRecordIsTracedInTheTDMForm) {
    // The indicator is on only around the build, whose trace lines the checks below search for.
    GetGlobalInformation()->PeekGlobalObject()->SetDisplayClosedCallInd(1);
    TaskObj task;
    task.SetTaskID({150001, 5, 2});
    task.SetMRDomainID(5);
    task.SetAgentSkillTargetID(4001);
    task.SetApplicationString1("ann");
    task.SetWrapupData("done");
    // Zeros will do as the fill here, because only the trace is checked and not the bytes.
    std::vector<uint8_t> record(static_cast<size_t>(task.GetTerminationRecordLength()), 0);
    ASSERT_GT(task.BuildTerminationRecordMsg(record.data(), static_cast<int32_t>(record.size()), 13), 0);
    GetGlobalInformation()->PeekGlobalObject()->SetDisplayClosedCallInd(0);
    // The search stops at the opening quote, so the test does not depend on how the date is
    // written.
    EXPECT_TRUE(Traced("TaskObj::BuildTerminationRecordMsg - DateTime='"));
    EXPECT_TRUE(Traced("MRDomainID=5 TaskID=150001.5.2 PeriphCallKey=-1"));
    // Each id is followed by its number in brackets. Neither the skill group nor the service was
    // set, so both parts show -1.
    EXPECT_TRUE(Traced("SkillGroupSkillTargetID=-1(-1) ServiceSkillTargetID=-1(-1)"));
    // None of these fields was set, so the line shows the defaults: -1 for the ids, empty texts,
    // and N for the service level, the same letter the record test finds at offset 15.
    EXPECT_TRUE(
        Traced("    NetworkTargetID=-1 TrunkGroupID=-1 InstrumentPortNumber=-1 DNIS='' UserToUser=''    "
               "AnsweredWithinServiceLevel=N ConferenceTime=-1 Priority=0 Trunk=-1    BadCallTag=0 "));
    EXPECT_TRUE(Traced("    ApplicationStr1='ann' WrapupData='done' ExpandedCallContextSize=0"));
    EXPECT_FALSE(Traced("ECCPayloadID"));
    EXPECT_FALSE(Traced("AgentSessionID"));
}

}  // namespace tdm_task_record_test_local
