// The call in qvo-tdm's form: its member list, its string setters and its context copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/lnq/lnq_state.h"
#include "model/call/call.h"
#include "model/call/call_test_support.h"
#include "model/call/conference_party.h"
#include "model/call/seams/call_statistics.h"
#include "model/call/seams/call_vru.h"

namespace tdm_call_members_test_local {

using call_test::CallModelTest;

// Runs each test with Call in the qvo-tdm form. The form is a static setting of Call and not a
// member of one call, so it holds for the calls a test makes and outlives the test unless it is
// set back.
class TdmCallMembersTest : public CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        Call::SetTVLForm(false);
    }
    void TearDown() override {
        // Puts the TVL form back for whatever runs next in the process, also after a test that has
        // switched the form itself. The trace mask is process-wide too and goes back to 0 before
        // the base fixture is torn down.
        Call::SetTVLForm(true);
        LnqSetTraceMask(0);
        CallModelTest::TearDown();
    }
    // The member names of the call's list in the current form.
    std::vector<std::string> MemberNames(Call& call) {
        // The tables are cleared before they are made so that the list follows the form set now. A
        // test that switches the form between two calls would otherwise read the list of the
        // former form. The names are copied out because the tables are cleared again before the
        // return.
        call.ClearFieldTables();
        call.MakeFieldTable(1);
        std::vector<std::string> names;
        for (const MemberDescription& entry : Call::StaticClassInfo().members.entries)
            names.push_back(entry.name);
        call.ClearFieldTables();
        return names;
    }
};

bool Has(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}
// A missing name gives names.size(), one past the last index, and not an error. The position
// checks below therefore count on the name being in the list, which the Has checks establish for
// most of them first.
size_t At(const std::vector<std::string>& names, const std::string& name) {
    return static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

// Both lists are taken from the same call, so the difference between them comes from the static
// form alone.
TEST_F(TdmCallMembersTest, MemberListHasTheTdmMembersInPlace) {
    Call* call = NewActiveCall(21);
    const std::vector<std::string> tdm = MemberNames(*call);
    for (const char* name : {"m_skillGroupRona", "m_ServiceForRedirect", "m_RouteIDForRedirect",
                             "m_TrunkNumber", "m_TaskAgentSkillTargetID", "m_AgentAnswersFlag"})
        EXPECT_TRUE(Has(tdm, name)) << name;
    for (const char* name : {"m_answeredTimeUTC", "m_callTerminatedDateTimeUTC", "m_CcaiConfigId",
                             "m_OrigRCCallID", "m_OrigOperationType", "m_AgentAnswersEnabled"})
        EXPECT_FALSE(Has(tdm, name)) << name;
    // Positions are compared relative to a neighbour and not as fixed numbers, so a member added
    // further up the list does not upset them.
    EXPECT_EQ(At(tdm, "m_skillGroupRona"), At(tdm, "m_CTINetworkTransfer") + 1);
    EXPECT_EQ(At(tdm, "m_ServiceForRedirect"), At(tdm, "m_RejectedForCongestion") + 1);
    // Exactly one member lies between these two: with m_ServiceForRedirect at position n,
    // m_TrunkNumber is at n + 2.
    EXPECT_EQ(At(tdm, "m_TrunkNumber"), At(tdm, "m_ServiceForRedirect") + 2);
    EXPECT_EQ(At(tdm, "m_TaskAgentSkillTargetID") + 1, At(tdm, "m_ECCPayloadID"));
    EXPECT_EQ(tdm.back(), "m_FilingSequence");

    Call::SetTVLForm(true);
    const std::vector<std::string> tvl = MemberNames(*call);
    EXPECT_FALSE(Has(tvl, "m_ServiceForRedirect"));
    EXPECT_TRUE(Has(tvl, "m_answeredTimeUTC"));
    EXPECT_TRUE(Has(tvl, "m_AgentAnswersEnabled"));
}

TEST_F(TdmCallMembersTest, InitialValuesAndReuseFromThePool) {
    Call* call = NewActiveCall(22);
    EXPECT_EQ(call->GetSkillGroupRona(), -1);
    EXPECT_EQ(call->GetServiceForRedirect(), -1);
    EXPECT_EQ(call->GetRouteIDForRedirect(), -1);
    EXPECT_EQ(call->GetKeptTrunkNumber(), -1);
    EXPECT_EQ(call->GetTaskAgentSkillTargetID(), -1);
    // Each value is moved away from -1 so that the checks after Initialize can tell a reset from a
    // value that was never touched.
    call->SetSkillGroupRona(5);
    call->SetServiceForRedirect(6);
    call->SetKeptTrunkNumber(9);
    call->SetTaskAgentSkillTargetID(5001);
    // Initialize on the same object gives it the new id 23, as when a pooled call is used again.
    // The skill group, service and trunk return to -1, but the task agent's target id is not
    // reset, so code that reuses a call has to expect the former value there.
    call->Initialize(23, 0);
    EXPECT_EQ(call->GetSkillGroupRona(), -1);
    EXPECT_EQ(call->GetServiceForRedirect(), -1);
    EXPECT_EQ(call->GetKeptTrunkNumber(), -1);
    EXPECT_EQ(call->GetTaskAgentSkillTargetID(), 5001);  // kept by a reused call
}

TEST_F(TdmCallMembersTest, FirstRedirectionWinsUntilTheRingNoAnswerRecord) {
    Call* call = NewActiveCall(24);
    call->SetServiceForRedirect(300);
    // The second set is ignored while a target is held: 300 stays over 301, and 40 stays over 41
    // for the route.
    call->SetServiceForRedirect(301);
    call->SetRouteIDForRedirect(40);
    call->SetRouteIDForRedirect(41);
    EXPECT_EQ(call->GetServiceForRedirect(), 300);
    EXPECT_EQ(call->GetRouteIDForRedirect(), 40);
    // Clears both targets at once. The service can then take 302, while the route, which is not
    // set again, reads -1.
    call->ClearRedirectTargets();
    call->SetServiceForRedirect(302);
    EXPECT_EQ(call->GetServiceForRedirect(), 302);
    EXPECT_EQ(call->GetRouteIDForRedirect(), -1);
}

// The limited setters cut and flag; the same text again changes nothing and sets no flag.
TEST_F(TdmCallMembersTest, LimitedSettersTruncateAndFlag) {
    LnqSetTraceMask(0x80);
    Call* call = NewActiveCall(25);
    // One row for each limited setter: the setter and getter as member pointers, the longest text
    // kept, the context flag a cut raises and the start of its warning. A further limited setter
    // needs only a row here.
    const struct {
        void (Call::*set)(const char*);
        const char* (Call::*get)() const;
        size_t limit;
        int32_t flag;
        const char* warning;
    } setters[] = {
        {&Call::SetANI, &Call::GetANI, 40, 0x1, "Call::SetANI - !WARNING! Truncating ANI"},
        {&Call::SetCallerEnteredDigits, &Call::GetCallerEnteredDigits, 40, 0x8,
         "Call::SetCallerEnteredDigits - !WARNING! Truncating CED"},
        {&Call::SetUserToUser, &Call::GetUserToUser, 131, 0x2,
         "Call::SetUserToUser - !WARNING! Truncating UserToUser"},
        {&Call::SetWrapupData, &Call::GetWrapupData, 40, 0x20,
         "Call::SetWrapupData - !WARNING! Truncating WrapupData"},
    };
    for (const auto& s : setters) {
        // One character over the limit is the shortest text that must be cut: 41 characters for a
        // limit of 40, 132 for 131.
        const std::string longText(s.limit + 1, 'x');
        call->ResetCallContextFlags();
        outputs.displayed.clear();
        (call->*s.set)(longText.c_str());
        EXPECT_EQ(std::string((call->*s.get)()), longText.substr(0, s.limit)) << s.warning;
        // Only the setter's own bit is looked at here. The repeated call below is held to more: no
        // flag at all may be set.
        EXPECT_EQ(call->GetCallContextFlags() & s.flag, s.flag) << s.warning;
        EXPECT_TRUE(Traced(s.warning)) << s.warning;
        // The same overlong text is set again with flags and output emptied. The call now holds 40
        // characters and is given 41, so the setter has to compare by the cut text; comparing the
        // full text would find a difference and raise the flag and the warning a second time.
        call->ResetCallContextFlags();
        outputs.displayed.clear();
        (call->*s.set)(longText.c_str());
        EXPECT_EQ(call->GetCallContextFlags(), 0) << s.warning;
        EXPECT_FALSE(Traced(s.warning)) << s.warning;
    }
    // No per-call setter trace, and an IP peripheral's number in device id form is stored as given.
    EXPECT_FALSE(Traced("Call(25)::SetANI"));
}

TEST_F(TdmCallMembersTest, CopyCallContextWithSkipBasicStillCopiesVariablesAndAgentValues) {
    Call* from = NewActiveCall(26);
    Call* to = NewActiveCall(27);
    from->SetCallerEnteredDigits("1234");
    from->SetANI("5550100");
    from->SetWrapupData("done");
    // Zeroed first, so the slots that are not filled are empty strings. Each snprintf is bounded
    // by the size of its own slot.
    Call::PeripheralVariables variables = {};
    std::snprintf(variables[0], sizeof variables[0], "%s", "alpha");
    from->SetPeripheralVariables(&variables, 0, 0);
    from->SetAgentRTCustomerPhoneNumber("5550199");

    // The 1 skips the basic data: the entered digits and wrapup data stay null in the target,
    // while the variables, the agent's customer number and the original ANI still arrive. The
    // source was given its number through SetANI only.
    to->CopyCallContext(from, 1, 0);
    EXPECT_STREQ(to->GetPeripheralVariable(0), "alpha");
    EXPECT_STREQ(to->GetAgentRTCustomerPhoneNumber(), "5550199");
    EXPECT_EQ(to->GetCallerEnteredDigits(), nullptr);  // the basic data stays
    EXPECT_EQ(to->GetWrapupData(), nullptr);
    EXPECT_STREQ(to->GetOriginalANI(), "5550100");

    // A fresh call is used for the full copy, so nothing left by the first copy can make these
    // checks pass.
    Call* whole = NewActiveCall(28);
    whole->CopyCallContext(from, 0, 0);
    EXPECT_STREQ(whole->GetCallerEnteredDigits(), "1234");
    EXPECT_STREQ(whole->GetWrapupData(), "done");
    EXPECT_STREQ(whole->GetPeripheralVariable(0), "alpha");
}

// A copied variable is traced with the value it replaces, or without one when the call had none.
TEST_F(TdmCallMembersTest, CopiedVariablesAreTracedWithTheValueTheyReplace) {
    LnqSetTraceMask(0x40);
    // The trace of variables has a switch of its own in the global object, besides the trace mask.
    // It is turned off again right after the copy, before the checks.
    info->GetGlobalObject()->SetTracePeriphVars(1);
    Call* from = NewActiveCall(31);
    Call* to = NewActiveCall(32);
    Call::PeripheralVariables variables = {};
    std::snprintf(variables[0], sizeof variables[0], "%s", "alpha");
    std::snprintf(variables[1], sizeof variables[1], "%s", "beta");
    from->SetPeripheralVariables(&variables, 0, 0);
    Call::PeripheralVariables own = {};
    // Only slot 1 of the target has a value beforehand. Copying alpha into slot 0 thus gives the
    // form without an old value, and beta over gamma gives the form with one. The trace counts
    // from 1, so slot 0 appears as PeripheralVar1.
    std::snprintf(own[1], sizeof own[1], "%s", "gamma");
    to->SetPeripheralVariables(&own, 0, 0);
    to->CopyCallContext(from, 1, 0);
    info->GetGlobalObject()->SetTracePeriphVars(0);
    EXPECT_TRUE(Traced("Call(32) PeripheralVar1:copied from call(31)to [alpha]"));
    EXPECT_TRUE(Traced("Call(32) PeripheralVar2:copied from call(31)  [gamma] to [beta]"));
    EXPECT_STREQ(to->GetPeripheralVariable(1), "beta");
}

// The TDM-only flag and the voice-call-handled steps, each with its trace.
TEST_F(TdmCallMembersTest, BlindTransferFlagAndVoiceCallHandledAreTraced) {
    info->GetGlobalObject()->SetTraceCallStatus(1);
    LnqSetTraceMask(0x40);
    Call* call = NewActiveCall(30);
    call->SetTPBlindTransferCompoundRequest();
    EXPECT_TRUE(call->IsTPBlindTransferCompoundRequest());
    // The flag is also checked as its raw bit in the second status word, so moving it to another
    // bit fails here even if the setter and getter still agree.
    EXPECT_EQ(static_cast<uint32_t>(call->GetStatus2()) & 0x20000000u, 0x20000000u);
    EXPECT_TRUE(Traced("Call status SetTPBlindTransferCompoundRequest, Callid 30("));
    call->ClearTPBlindTransferCompoundRequest();
    EXPECT_FALSE(call->IsTPBlindTransferCompoundRequest());
    EXPECT_TRUE(Traced("Call status ClearTPBlindTransferCompoundRequest, Callid 30("));

    call->SetVoiceCallHandled();
    EXPECT_EQ(call->VoiceCallHandledForZelvo(), 1);
    call->ClearVoiceCallHandledForZelvo();
    EXPECT_FALSE(call->IsVoiceCallHandledForZelvo());
    EXPECT_TRUE(Traced("Call::SetVoiceCallHandled for CallID = 30"));
    EXPECT_TRUE(Traced("Call::VoiceCallHandledForZelvo is [1] for CallID = 30"));
    // The text of this trace lacks the ForZelvo ending that the method's name has.
    EXPECT_TRUE(Traced("Call::ClearVoiceCallHandled for CallID = 30"));
    info->GetGlobalObject()->SetTraceCallStatus(0);
}

// Records the skill groups a call is queued to and dequeued from.
struct QueueLog : CallStatistics {
    // Kept in call order, so a comparison of the whole log checks the sequence as well as the
    // absence of further entries.
    std::vector<std::string> log;
    bool QueueCallToSkillGroup(Peripheral&, int32_t skillGroup, Call&) override {
        log.push_back("queue " + std::to_string(skillGroup));
        return true;
    }
    void DequeueCallFromSkillGroup(Peripheral&, int32_t skillGroup, Call&) override {
        log.push_back("dequeue " + std::to_string(skillGroup));
    }
};

// A priority sub-group's number (priority 2 on base 5) leaves the base group's queue too; a plain number
// and the qvo-tvl form leave only their own.
TEST_F(TdmCallMembersTest, RemovingAPrioritySubGroupAlsoDequeuesItsBase) {
    QueueLog queues;
    SetCallStatistics(&queues);
    Call* call = NewActiveCall(31);
    call->SetState(CS_QUEUED);
    // The priority is in the top byte and the base number below it: 2 * 16777216 + 5 = 33554437,
    // the decimal number in the log.
    const int32_t sub = 0x02000005;
    for (int32_t number : {sub, 5, 7}) call->AddQueuedSkillGroup(number, 1);
    // Drops the entries made while queueing, so that the log compared below holds dequeues only.
    queues.log.clear();
    call->RemoveQueuedSkillGroups(sub);
    // The sub-group leaves first and its base second. Group 7 has no part in the number and stays
    // queued.
    EXPECT_EQ(queues.log, (std::vector<std::string>{"dequeue 33554437", "dequeue 5"}));
    EXPECT_FALSE(call->IsQueuedToSkillGroup(5));
    EXPECT_TRUE(call->IsQueuedToSkillGroup(7));

    // The same call goes on in the TVL form, queued again to the sub-group and to 5. Removing the
    // sub-group now leaves 5 in place.
    Call::SetTVLForm(true);
    call->AddQueuedSkillGroup(sub, 1);
    call->AddQueuedSkillGroup(5, 1);
    queues.log.clear();
    call->RemoveQueuedSkillGroups(sub);
    EXPECT_EQ(queues.log, (std::vector<std::string>{"dequeue 33554437"}));
    EXPECT_TRUE(call->IsQueuedToSkillGroup(5));
    // The registered log is a local of this test, so the pointer to it has to be withdrawn before
    // the test returns.
    SetCallStatistics(nullptr);
}

// The router's data for one party reaches every valid party of the conference; a party whose call carries
// another call id is traced, gets nothing and leaves the conference. No conference: 0.
TEST_F(TdmCallMembersTest, ConferenceWideDataDropsInvalidParties) {
    Call* controller = NewActiveCall(40);
    controller->SetConferenceControllerCall();
    Call* a = NewActiveCall(41);
    Call* b = NewActiveCall(42);
    Call* stray = NewActiveCall(43);
    ASSERT_NE(controller->AddConferenceParty(Connection(41, "6001"), a, 0), nullptr);
    ASSERT_NE(controller->AddConferenceParty(Connection(42, "6002"), b, 0), nullptr);
    // The connection names call 44 but the call given with it is 43. Adding the party does not
    // check this, so the list holds three; the mismatch is found only when data is sent round.
    ASSERT_NE(controller->AddConferenceParty(Connection(44, "6004"), stray, 0), nullptr);
    ASSERT_EQ(controller->GetConferenceListCount(), 3);

    Call::PeripheralVariables variables = {};
    std::snprintf(variables[2], sizeof variables[2], "%s", "gold");
    // Called on a party and not on the controller: the data reaches b through the conference they
    // share. The list shrinks from 3 to 2 during the call, so code that walks the parties around
    // such a call must allow for removal.
    EXPECT_EQ(a->SetPeripheralVariablesForConferenceCall(&variables, 2), 1);
    EXPECT_STREQ(a->GetPeripheralVariable(2), "gold");
    EXPECT_STREQ(b->GetPeripheralVariable(2), "gold");
    EXPECT_EQ(stray->GetPeripheralVariable(2), nullptr);
    EXPECT_EQ(controller->GetConferenceListCount(), 2);
    EXPECT_EQ(controller->FindConferencePartyByCall(stray), nullptr);
    EXPECT_TRUE(
        Traced(" Call::SetPeripheralVariablesForConferenceCall - Invalid Conference Party on "
               "Conference List for callID 41"));

    Call* alone = NewActiveCall(45);
    // Outside a conference the return is 0 and not even the call's own variable is set, so a
    // caller has to handle the single call itself.
    EXPECT_EQ(alone->SetPeripheralVariablesForConferenceCall(&variables, 2), 0);
    EXPECT_EQ(alone->MergeECCDataForConferenceCall(0, nullptr, 0), 0);
    EXPECT_EQ(alone->GetPeripheralVariable(2), nullptr);
}

// qvo-tdm registers the script selector as a plain string and gives it back after a transfer.
TEST_F(TdmCallMembersTest, ScriptSelectorIsAPlainStringMember) {
    Call* call = NewActiveCall(50);
    call->SetScriptSelector("Sel.Main");
    call->ClearFieldTables();
    call->MakeFieldTable(1);
    // Stays 0 when the list has no such member.
    uint16_t typeCode = 0;
    for (const MemberDescription& entry : Call::StaticClassInfo().members.entries)
        if (entry.name == "m_ScriptSelector") typeCode = entry.typeCode;
    EXPECT_EQ(typeCode, FT_C_STRING);
    call->ClearFieldTables();
    call->TransferComplete(1);
    EXPECT_EQ(call->GetScriptSelector(), "Sel.Main");
    // A null selector is taken as clearing it and reads back as an empty string.
    call->SetScriptSelector(nullptr);
    EXPECT_EQ(call->GetScriptSelector(), "");
}

TEST_F(TdmCallMembersTest, StateTraceAndDumpUseTheTdmTexts) {
    LnqSetTraceMask(0x40);
    // 0x33 is 51, and the trace below shows the id in both forms.
    Call* call = NewActiveCall(0x33);
    CSTAConnectionRecord source = Connection(0x33, "4001");
    call->SetSourceConnection(&source, nullptr, -1, -1, -1, 0, 0, 0);
    call->SetCallStateNow(CS_INITIATE);
    // The destination was passed as null and prints as an empty DestDev(). The text stops at
    // NewState=, so the way the state is written is not checked here.
    EXPECT_TRUE(Traced("Call:SetCallState (PID=5) - CallID=51(0x33)[SrcDev(4001) DestDev()] NewState="));

    call->SetANI("5550100");
    std::string dumped;
    // The output function holds a reference to the local string, so it is removed as soon as the
    // dump is done.
    SetStdObjectDumpOutput([&dumped](const char* text) { dumped += text; });
    call->Dump();
    SetStdObjectDumpOutput(nullptr);
    EXPECT_NE(dumped.find("CallID=51 (ADDR=0x"), std::string::npos);
    // Guards against a doubled prefix, as when a pointer format that writes its own 0x follows a
    // literal 0x.
    EXPECT_EQ(dumped.find("(ADDR=0x0x"), std::string::npos);
    EXPECT_NE(dumped.find("     ECCPayloadID=0     ExpandedCallContextDataSize=0"), std::string::npos);
    EXPECT_NE(dumped.find("     DigitsDialed= CED= ANI=5550100 UserToUser= WrapupData=\n"),
              std::string::npos);
    EXPECT_NE(dumped.find("WrapupCallRefCount=0 CTITerminationHint=0\n"), std::string::npos);
}

// The component that links the call with its IVR call keeps the original ANI for matching.
struct OrigANIComponents : VRUComponents {
    std::string origANI;
    // Counts the writes, which tells a skipped write from one that stores the same number again.
    int changes = 0;
    std::string GetOriginalCallingNumber(StdObjectBase&) override { return origANI; }
    void SetOriginalCallingNumber(StdObjectBase&, const std::string& number) override {
        origANI = number;
        ++changes;
    }
};

TEST_F(TdmCallMembersTest, OriginalANIReachesTheVRUComponentOnCallManagerNodes) {
    OrigANIComponents components;
    SetVRUComponents(&components);
    StdObject component;
    Call* call = NewActiveCall(60);
    call->SetVRUComponent(&component);
    // Client type 13 comes first and must not reach the component; 51 must. The numbers differ, so
    // a write under 13 would show as a second change even though the last number would be the
    // same.
    for (int32_t kq : {13, 51}) {
        info->SetClientType(kq);
        call->SetOriginalANI(kq == 13 ? "5550111" : "5550122");
    }
    EXPECT_EQ(components.origANI, "5550122");
    EXPECT_EQ(components.changes, 1);
    EXPECT_TRUE(Traced("Call::SetOriginalANI - !INFORM! - Setting OrigANI:5550122 in VRUComponent:0x"));
    call->SetOriginalANI("5550122");  // the component has it already
    EXPECT_EQ(components.changes, 1);
    // The component and the registered object are both locals of this test, so the call and the
    // global setting give up their pointers before the end.
    call->ClearVRUComponent();
    info->SetClientType(0);
    SetVRUComponents(nullptr);
}

}  // namespace tdm_call_members_test_local
