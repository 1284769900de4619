#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "controller/global_object.h"
#include "messages/central/ecc/ecc_config_management.h"
#include "messages/central/ecc/expanded_call_context.h"
#include "model/call/call.h"
#include "model/call/call_test_support.h"
#include "model/call/conference_party.h"
#include "model/call/seams/call_services.h"
#include "model/peripheral/calls/call_list_services.h"
#include "model/peripheral/routing/new_call_request.h"

namespace call_party_data_test_local {

using call_test::CallModelTest;

// The CTI data updates the calls ask for (call id and reason).
struct UpdateNotices : CallCtiNotices {
    std::vector<std::pair<int32_t, int32_t>> updates;
    void SendCallDataUpdate(Call& call, int32_t reason, int32_t) override {
        updates.emplace_back(call.GetCallID(), reason);
    }
};

class CallPartyDataTest : public CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        SetCallCtiNotices(&notices);
        block->SetNumCTIServers(1);
    }
    void TearDown() override {
        SetCallCtiNotices(nullptr);
        SetCallListServices(nullptr);
        CallModelTest::TearDown();
    }
    // A party call that carries its party connection's call id, on the controller's list at `device`.
    Call* AddParty(Call* controller, int32_t callID, const char* device) {
        Call* party = NewActiveCall(callID);
        EXPECT_NE(controller->AddConferenceParty(Connection(callID, device), party, 0), nullptr);
        return party;
    }
    UpdateNotices notices;
};

// A party call's variables and wrap-up data reach every valid call of its controller's conference; a
// party whose call carries another call id is skipped; a call without a controller changes nothing.
TEST_F(CallPartyDataTest, ConferenceWideUpdatesReachEveryValidPartyCall) {
    Call* controller = NewActiveCall(900);
    controller->SetConferenceControllerCall();
    Call* a = AddParty(controller, 901, "6001");
    Call* b = AddParty(controller, 902, "6002");
    Call* stray = NewActiveCall(903);
    ASSERT_NE(controller->AddConferenceParty(Connection(904, "6004"), stray, 0), nullptr);

    Call::PeripheralVariables vars{};
    std::snprintf(vars[0], sizeof vars[0], "%s", "acct-7");
    a->UpdateAllCallVariables(&vars, 1, 0, nullptr);
    EXPECT_STREQ(a->GetPeripheralVariable(0), "acct-7");
    EXPECT_STREQ(b->GetPeripheralVariable(0), "acct-7");
    EXPECT_EQ(stray->GetPeripheralVariable(0), nullptr);

    b->UpdateCallData("wrap-9");
    EXPECT_STREQ(a->GetWrapupData(), "wrap-9");
    EXPECT_STREQ(b->GetWrapupData(), "wrap-9");
    EXPECT_EQ(stray->GetWrapupData(), nullptr);

    Call* single = NewActiveCall(950);
    single->UpdateAllCallVariables(&vars, 1, 0, nullptr);
    single->UpdateCallData("x");
    EXPECT_EQ(single->GetPeripheralVariable(0), nullptr);
    EXPECT_EQ(single->GetWrapupData(), nullptr);
}

// A CTI client's call data: the unchanged marker keeps a value, the dialer data set their context bits and
// tell the agents, and with propagation every valid party call takes the update without the call type while
// a party whose call carries another id leaves the list. An ECC image that does not merge refuses the whole
// update.
TEST_F(CallPartyDataTest, CTICallDataReachesTheConferenceParties) {
    Call* controller = NewActiveCall(900);
    controller->SetConferenceControllerCall();
    Call* a = AddParty(controller, 901, "6001");
    Call* b = AddParty(controller, 902, "6002");
    ASSERT_NE(controller->AddConferenceParty(Connection(904, "6004"), NewActiveCall(903), 0), nullptr);
    a->SetANI("5550001");
    b->SetANI("5550002");
    b->SetPeripheralCallType(1);
    a->ResetCallContextFlags();

    const char marker[] = {static_cast<char>(0xFF), 0};
    Call::PeripheralVariables vars{};
    std::snprintf(vars[1], sizeof vars[1], "%s", "order-42");
    std::snprintf(vars[2], sizeof vars[2], "%s", marker);
    Call::CallDataUpdate update;
    update.callType = 8;
    update.calledPartyDisposition = 13;
    update.ani = marker;
    update.wrapupData = "sold";
    update.variables = &vars;
    update.campaignID = 77;
    update.queryRuleID = 5;
    update.customerPhoneNumber = "5551234";
    Call::CallDataResult result;
    notices.updates.clear();
    EXPECT_EQ(a->UpdateCallData(update, 1, &result), 0);
    EXPECT_EQ(result.protectedMask, 0);
    for (Call* call : {a, b}) {
        EXPECT_STREQ(call->GetPeripheralVariable(1), "order-42");
        EXPECT_EQ(call->GetPeripheralVariable(2), nullptr);
        EXPECT_STREQ(call->GetWrapupData(), "sold");
        EXPECT_EQ(call->GetAgentRTCampaignID(), 77);
        EXPECT_EQ(call->GetAgentRTQueryRuleID(), 5);
        EXPECT_STREQ(call->GetAgentRTCustomerPhoneNumber(), "5551234");
        EXPECT_EQ(call->GetCalledPartyDisposition(), 13);
    }
    EXPECT_STREQ(a->GetANI(), "5550001");
    EXPECT_STREQ(b->GetANI(), "5550002");
    EXPECT_EQ(a->GetPeripheralCallType(), 8);
    EXPECT_EQ(b->GetPeripheralCallType(), 1);  // the parties keep their call type
    EXPECT_EQ(a->GetCallContextFlags() & 0x3002000, 0x3002000);
    EXPECT_EQ(notices.updates, (std::vector<std::pair<int32_t, int32_t>>{{901, 0}, {902, 0}}));
    EXPECT_EQ(agents.log, (std::vector<std::string>{"dialer 901", "dialer 902"}));
    EXPECT_EQ(controller->GetConferenceListCount(), 2);

    // The same dialer data again changes nothing the agents hear of.
    agents.log.clear();
    EXPECT_EQ(a->UpdateCallData(update, 0, nullptr), 0);
    EXPECT_TRUE(agents.log.empty());

    const uint8_t broken[] = {1, 2, 3};
    update.eccSize = sizeof broken;
    update.ecc = broken;
    update.wrapupData = "refused";
    EXPECT_EQ(a->UpdateCallData(update, 1, &result), Call::kECCTooMuchData);
    EXPECT_EQ(result.error, Call::kECCTooMuchData);
    EXPECT_STREQ(a->GetWrapupData(), "sold");
}

// A call with parties of its own (not a party call): the first valid party whose own list names the old
// call id takes the new connection there and tells the CTI clients (reason 4); a party whose call has
// another call id leaves the list.
TEST_F(CallPartyDataTest, ConnectionUpdateWalksTheListOfANonPartyCall) {
    Call* owner = NewActiveCall(800);
    Call* good = NewActiveCall(801);
    Call* other = NewActiveCall(802);
    Call* inner = NewActiveCall(810);
    ASSERT_NE(owner->AddConferenceParty(Connection(802, "7002"), other, 0), nullptr);
    ASSERT_NE(owner->AddConferenceParty(Connection(805, "7005"), inner, 0), nullptr);  // another call id
    ASSERT_NE(owner->AddConferenceParty(Connection(801, "7001"), good, 0), nullptr);
    // The party call's own list has an entry of the old call id 820.
    ConferenceParty* entry = good->AddConferenceParty(Connection(820, "7020"), NewActiveCall(820), 0);
    ASSERT_NE(entry, nullptr);

    owner->UpdateConferencePartyConnection(Connection(820, "7020"), Connection(821, "7021"));
    EXPECT_EQ(entry->GetCallID(), 821);
    EXPECT_STREQ(entry->GetDeviceID(), "7021");
    EXPECT_EQ(notices.updates, (std::vector<std::pair<int32_t, int32_t>>{{801, 4}}));
    EXPECT_EQ(owner->FindConferencePartyByCall(inner), nullptr);
    EXPECT_NE(owner->FindConferencePartyByCall(other), nullptr);
    EXPECT_EQ(owner->GetConferenceListCount(), 2);
}

// The party lists: every party in order, the parties conferenced with an IVR, and a party taken off by its
// call.
TEST_F(CallPartyDataTest, PartyListsByCall) {
    Call* controller = NewActiveCall(900);
    controller->SetConferenceControllerCall();
    Call* a = AddParty(controller, 901, "6001");
    Call* b = AddParty(controller, 902, "6002");
    b->SetConferencedWithIVR();
    std::vector<ConferenceParty*> parties;
    controller->AddConferencePartiesToArray(parties);
    ASSERT_EQ(parties.size(), 2u);
    EXPECT_EQ(parties[0]->GetCall(), a);
    EXPECT_EQ(parties[1]->GetCall(), b);
    std::vector<Call*> ivr{a, a, a};
    EXPECT_EQ(controller->CollectConferencedIVRCalls(ivr), 1);
    EXPECT_EQ(ivr, std::vector<Call*>{b});
    EXPECT_TRUE(controller->RemoveConferencePartyOfCall(a));
    EXPECT_FALSE(controller->RemoveConferencePartyOfCall(a));
    EXPECT_FALSE(controller->RemoveConferencePartyOfCall(nullptr));
    EXPECT_EQ(controller->GetConferenceListCount(), 1);
}

// The agentless test: any conference link, or an agent the peripheral knows on a connection, or a call id
// past 0x7EFFFFFF makes a call not agentless.
TEST_F(CallPartyDataTest, AgentlessCalls) {
    struct Agents : CallListServices {
        bool FindAgentSkillTargetID(PeripheralBase&, const std::string& number, int32_t* id) override {
            *id = 5000;
            return number == "a1";
        }
    } known;
    SetCallListServices(&known);
    agents.agents["2001"] = CallAgentRef{"a1", ""};
    agents.agents["2002"] = CallAgentRef{"a2", ""};
    Call* plain = NewActiveCall(700);
    EXPECT_TRUE(plain->IsAgentlessCall());
    const CSTAConnectionRecord unknownAgent = Connection(700, "2002");
    plain->SetDestinationConnection(&unknownAgent, "2002", -1, -1, LT_UNKNOWN, 0, CS_CONNECT);
    EXPECT_TRUE(plain->IsAgentlessCall());
    Call* agent = NewActiveCall(701);
    const CSTAConnectionRecord knownAgent = Connection(701, "2001");
    agent->SetDestinationConnection(&knownAgent, "2001", -1, -1, LT_UNKNOWN, 0, CS_CONNECT);
    EXPECT_FALSE(agent->IsAgentlessCall());
    Call* initiator = NewActiveCall(702);
    initiator->SetConferenceInitiator();
    EXPECT_FALSE(initiator->IsAgentlessCall());
    EXPECT_TRUE(NewActiveCall(0x7EFFFFFF)->IsAgentlessCall());
    EXPECT_FALSE(NewActiveCall(0x7F000000)->IsAgentlessCall());
}

// The network call ids: copied from another call, and the record of a dialogue request about the call.
TEST_F(CallPartyDataTest, NetworkCallIdentifiers) {
    Call* from = NewActiveCall(700);
    Call* to = NewActiveCall(701);
    from->SetNetworkRCID(33);
    from->CopyJVNCallID(nullptr);
    to->CopyJVNCallID(from);
    EXPECT_EQ(to->GetNetworkRCID(), 33);
    EXPECT_EQ(to->GetNetworkCallData().routingClientID, 33);

    CallIdSet record;
    record.remote[0] = 9;
    to->FillVXRTDialogData(&record, 4, 5, 6, 7, 8, from);
    EXPECT_EQ(record.pcid, 4);
    EXPECT_EQ(record.rcid, 5);
    EXPECT_EQ(record.remote[0], 0);
    EXPECT_EQ(record.did, 701);
    EXPECT_EQ(record.remDid, 700);
    EXPECT_EQ(record.grp, 6);
    EXPECT_EQ(record.data, 7);
    EXPECT_EQ(record.rtrData, 8);
    to->FillVXRTDialogData(&record, 4, 5, 6, 7, 8, nullptr);
    EXPECT_EQ(record.remDid, 0);
}

// The router's ring-no-answer abort keeps its reason for the relay of the call's events.
TEST_F(CallPartyDataTest, RingNoAnswerAbortKeepsItsReason) {
    Call* call = NewActiveCall(700);
    EXPECT_FALSE(call->IsRNAAbortReceived());
    call->SetRNAAbortReceived(8);
    EXPECT_TRUE(call->IsRNAAbortReceived());
    EXPECT_EQ(call->GetRNAReasonCodeReceived(), 8);
}

// The whisper announcement of the call's ECC is emptied; the other variables stay, and a call without the
// whisper (or without ECC) keeps its image.
TEST_F(CallPartyDataTest, WhisperOfTheECCIsEmptied) {
    ASSERT_EQ(ecc::ECCConfigManagement::AddVariable(5, "user.whisper", 40, 0, 0), 0);
    ASSERT_EQ(ecc::ECCConfigManagement::AddVariable(6, "user.account", 40, 0, 0), 0);
    auto image = [](const char* whisper) {
        ecc::ExpandedCallContext context;
        if (whisper != nullptr) {
            EXPECT_EQ(context.SetScalarValue(5, whisper), 0);
        }
        EXPECT_EQ(context.SetScalarValue(6, "acct-1"), 0);
        int32_t size = 0;
        const uint8_t* bytes = nullptr;
        EXPECT_EQ(context.GetECCBindata(size, bytes), 0);
        return std::vector<uint8_t>(bytes, bytes + size);
    };
    auto value = [](const Call& call, int32_t id) {
        ecc::ExpandedCallContext context;
        EXPECT_EQ(context.SetECCBindata(call.GetECCDataSize(), call.GetECCData()), 0);
        std::string text;
        return context.GetScalarValue(id, text) == 0 ? text : std::string("<none>");
    };
    Call* call = NewActiveCall(700);
    call->clearWhisperECCdata();
    EXPECT_EQ(call->GetECCData(), nullptr);
    const std::vector<uint8_t> withWhisper = image("please hold");
    ASSERT_EQ(call->SetECCBindata(static_cast<int32_t>(withWhisper.size()), withWhisper.data()), 0);
    call->clearWhisperECCdata();
    EXPECT_EQ(value(*call, 5), "");
    EXPECT_EQ(value(*call, 6), "acct-1");
    Call* plain = NewActiveCall(701);
    const std::vector<uint8_t> without = image(nullptr);
    ASSERT_EQ(plain->SetECCBindata(static_cast<int32_t>(without.size()), without.data()), 0);
    plain->clearWhisperECCdata();
    EXPECT_EQ(std::vector<uint8_t>(plain->GetECCData(), plain->GetECCData() + plain->GetECCDataSize()),
              without);
    ecc::ECCConfigManagement::DeleteAllVariables();
}

}  // namespace call_party_data_test_local
