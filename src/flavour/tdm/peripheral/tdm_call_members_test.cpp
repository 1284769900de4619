// The call in qvo-tdm's form: its member list, its string setters and its context copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/lnq/lnq_state.h"
#include "model/call/call.h"
#include "model/call/call_test_support.h"

namespace tdm_call_members_test_local {

using call_test::CallModelTest;

class TdmCallMembersTest : public CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        Call::SetTVLForm(false);
    }
    void TearDown() override {
        Call::SetTVLForm(true);
        LnqSetTraceMask(0);
        CallModelTest::TearDown();
    }
    // The member names of the call's list in the current form.
    std::vector<std::string> MemberNames(Call& call) {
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
size_t At(const std::vector<std::string>& names, const std::string& name) {
    return static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

TEST_F(TdmCallMembersTest, MemberListHasTheTdmMembersInPlace) {
    Call* call = NewActiveCall(21);
    const std::vector<std::string> tdm = MemberNames(*call);
    for (const char* name : {"m_skillGroupRona", "m_ServiceForRedirect", "m_RouteIDForRedirect",
                             "m_TrunkNumber", "m_TaskAgentSkillTargetID", "m_AgentAnswersFlag"})
        EXPECT_TRUE(Has(tdm, name)) << name;
    for (const char* name : {"m_answeredTimeUTC", "m_callTerminatedDateTimeUTC", "m_CcaiConfigId",
                             "m_OrigRCCallID", "m_OrigOperationType", "m_AgentAnswersEnabled"})
        EXPECT_FALSE(Has(tdm, name)) << name;
    EXPECT_EQ(At(tdm, "m_skillGroupRona"), At(tdm, "m_CTINetworkTransfer") + 1);
    EXPECT_EQ(At(tdm, "m_ServiceForRedirect"), At(tdm, "m_RejectedForCongestion") + 1);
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
    call->SetSkillGroupRona(5);
    call->SetServiceForRedirect(6);
    call->SetKeptTrunkNumber(9);
    call->SetTaskAgentSkillTargetID(5001);
    call->Initialize(23, 0);
    EXPECT_EQ(call->GetSkillGroupRona(), -1);
    EXPECT_EQ(call->GetServiceForRedirect(), -1);
    EXPECT_EQ(call->GetKeptTrunkNumber(), -1);
    EXPECT_EQ(call->GetTaskAgentSkillTargetID(), 5001);  // kept by a reused call
}

TEST_F(TdmCallMembersTest, FirstRedirectionWinsUntilTheRingNoAnswerRecord) {
    Call* call = NewActiveCall(24);
    call->SetServiceForRedirect(300);
    call->SetServiceForRedirect(301);
    call->SetRouteIDForRedirect(40);
    call->SetRouteIDForRedirect(41);
    EXPECT_EQ(call->GetServiceForRedirect(), 300);
    EXPECT_EQ(call->GetRouteIDForRedirect(), 40);
    call->ClearRedirectTargets();
    call->SetServiceForRedirect(302);
    EXPECT_EQ(call->GetServiceForRedirect(), 302);
    EXPECT_EQ(call->GetRouteIDForRedirect(), -1);
}

// The limited setters cut and flag; the same text again changes nothing and sets no flag.
TEST_F(TdmCallMembersTest, LimitedSettersTruncateAndFlag) {
    LnqSetTraceMask(0x80);
    Call* call = NewActiveCall(25);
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
        const std::string longText(s.limit + 1, 'x');
        call->ResetCallContextFlags();
        outputs.displayed.clear();
        (call->*s.set)(longText.c_str());
        EXPECT_EQ(std::string((call->*s.get)()), longText.substr(0, s.limit)) << s.warning;
        EXPECT_EQ(call->GetCallContextFlags() & s.flag, s.flag) << s.warning;
        EXPECT_TRUE(Traced(s.warning)) << s.warning;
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
    Call::PeripheralVariables variables = {};
    std::snprintf(variables[0], sizeof variables[0], "%s", "alpha");
    from->SetPeripheralVariables(&variables, 0, 0);
    from->SetAgentRTCustomerPhoneNumber("5550199");

    to->CopyCallContext(from, 1, 0);
    EXPECT_STREQ(to->GetPeripheralVariable(0), "alpha");
    EXPECT_STREQ(to->GetAgentRTCustomerPhoneNumber(), "5550199");
    EXPECT_EQ(to->GetCallerEnteredDigits(), nullptr);  // the basic data stays
    EXPECT_EQ(to->GetWrapupData(), nullptr);
    EXPECT_STREQ(to->GetOriginalANI(), "5550100");

    Call* whole = NewActiveCall(28);
    whole->CopyCallContext(from, 0, 0);
    EXPECT_STREQ(whole->GetCallerEnteredDigits(), "1234");
    EXPECT_STREQ(whole->GetWrapupData(), "done");
    EXPECT_STREQ(whole->GetPeripheralVariable(0), "alpha");
}

}  // namespace tdm_call_members_test_local
