#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/decoders/config_rows.h"
#include "config/decoders/config_rows_test_support.h"
#include "cti/cti_call_events.h"
#include "cti/cti_controller_services.h"
#include "cti/cti_ctrl_block.h"
#include "cti/requests/cti_agent_requests.h"
#include "cti/requests/cti_call_data_requests.h"
#include "cti/requests/cti_call_requests.h"
#include "cti/requests/cti_peripheral_reload.h"
#include "cti/requests/cti_request_body.h"
#include "model/agent/agent.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/call/call.h"
#include "model/call/call_test_support.h"
#include "model/call/data/connection_id.h"
#include "model/peripheral/tables/dialer_port_map.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral_agents/peripheral_agent_providers.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"

namespace cti_requests_test_local {

using namespace cti_requests;
namespace as = agent_state;

constexpr int32_t kCTINumber = 1;
constexpr uint8_t kHandle = 40;

// A request body as the CTI server sends it: the CTI number first.
class Body {
  public:
    Body() { I32(kCTINumber); }
    Body& I32(int32_t value) {
        const size_t at = bytes.size();
        bytes.resize(at + 4);
        platform::StoreU32(bytes.data() + at, static_cast<uint32_t>(value));
        return *this;
    }
    Body& Text(const std::string& text) {
        const size_t at = bytes.size();
        bytes.resize(at + ((text.size() + 6) & ~size_t{3}), 0);
        platform::StoreU16(bytes.data() + at, static_cast<uint16_t>(text.size()));
        std::memcpy(bytes.data() + at + 2, text.data(), text.size());
        return *this;
    }
    std::vector<uint8_t> bytes;
};

struct Sent {
    uint8_t handle = 0;
    uint8_t type = 0;
    std::vector<uint8_t> body;
    int32_t Word(size_t at) const { return static_cast<int32_t>(platform::LoadU32(body.data() + at)); }
    int32_t Half(size_t at) const { return platform::LoadU16(body.data() + at); }
};

class CtiRequestsTest : public call_test::CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        peripheral_agents::InstallPeripheralAgents();
        savedSend = CtiSendSink();
        CtiSendSink() = [this](uint8_t handle, uint8_t type, const uint8_t* body, size_t length) {
            sent.push_back({handle, type, std::vector<uint8_t>(body, body + length)});
        };
        ctiBlock = new CTICtrlBlock(kCTINumber, kHandle, "tlqsrv");
        ctiBlock->Register();
        CTICtrlBlock::AddBlock(ctiBlock);
        ctiBlock->SetActiveSide(kCtiSideB);
        ctiBlock->SetState(CTI_IDLE);
        ctiBlock->SetState(CTI_ACTIVE);
        ASSERT_TRUE(ctiBlock->IsPresent());
    }
    void TearDown() override {
        for (CTICtrlBlock* block : CTICtrlBlock::GetCTICtrlBlockList()) delete block;
        CTICtrlBlock::ForgetAll();
        CtiSendSink() = savedSend;
        peripheral_agents::UninstallPeripheralAgents();
        CallModelTest::TearDown();
    }
    const Sent& Only(uint8_t type) {
        EXPECT_EQ(sent.size(), 1u);
        static const Sent none;
        if (sent.empty()) return none;
        EXPECT_EQ(sent[0].type, type);
        EXPECT_EQ(sent[0].handle, kHandle);
        EXPECT_EQ(sent[0].Word(0), kCTINumber);
        return sent[0];
    }
    Agent* ReadyAgent(const char* number, int32_t id) {
        Agent* agent = PeripheralAgents::Of(*peripheral).AddAgent(number, id, true);
        agent->GetOrAddMRDListEntry(kVoiceMRD)->SetStateAndInitTime(as::READY);
        return agent;
    }
    // A call of `callID` with its destination connection at `device` (of `type`), agent 1001's, in the list
    // named.
    Call* CallIn(const char* list, int32_t callID, const char* device, int32_t type = 0) {
        const char* agentID = "1001";
        Call* call = CallPool::FindOrCreate(*peripheral)->Allocate(callID);
        const CSTAConnectionRecord destination = Connection(callID, device, type);
        call->GetDestinationConnection().SetConnectionID(&destination);
        call->GetDestinationConnection().SetAgentData(agentID, device, -1, -1, LT_UNKNOWN, 0);
        const ConnectionKey key{callID, device, type};
        const std::string which = list;
        if (which == "active") peripheral->Calls().AddActiveCall(call);
        if (which == "cleared") {
            EXPECT_EQ(peripheral->Calls().AddPendingClearedCall(call, key, agentID), 0);
        }
        if (which == "wrapup") {
            EXPECT_EQ(peripheral->Calls().AddPendingWrapupDataCall(call, key, agentID), 0);
        }
        return call;
    }
    void Send(void (*handler)(CTICtrlBlock&, const uint8_t*, size_t), const Body& body) {
        handler(*ctiBlock, body.bytes.data(), body.bytes.size());
    }

    CTICtrlBlock* ctiBlock = nullptr;
    std::vector<Sent> sent;
    CtiSendFn savedSend;
};

// Each request's order of searches: a call kept in one list only is found by the orders that search it,
// B before A where two connections are named.
TEST_F(CtiRequestsTest, EachRequestSearchesTheCallListsInItsOwnOrder) {
    using S = CallSearch;
    EXPECT_EQ(ValidateCallSearches(1), (std::vector<S>{S::kActive}));
    EXPECT_EQ(ValidateCallSearches(0), (std::vector<S>{S::kWrapup, S::kCleared}));
    EXPECT_EQ(ReleaseCallSearches(1), (std::vector<S>{S::kActive, S::kWrapup, S::kCleared}));
    EXPECT_EQ(ReleaseCallSearches(-1), (std::vector<S>{S::kWrapup, S::kCleared, S::kActive}));
    EXPECT_EQ(ReleaseCallSearches(0), (std::vector<S>{S::kWrapup, S::kCleared}));
    EXPECT_EQ(BadCallSearches(), (std::vector<S>{S::kActive, S::kWrapup, S::kCleared, S::kCallID}));

    Call* active = CallIn("active", 100, "4002");
    Call* wrapup = CallIn("wrapup", 100, "4001");
    Call* cleared = CallIn("cleared", 100, "4002");
    RequestedCall request;
    request.callID = 100;
    request.deviceA = "4001";
    request.deviceB = "4002";
    request.hasB = true;
    request.agentID = "1001";
    struct Case {
        std::vector<S> order;
        Call* expected;
    };
    const Case cases[] = {
        {{S::kActive}, active},
        {{S::kWrapup, S::kCleared}, wrapup},
        {{S::kCleared, S::kWrapup}, cleared},  // B (4002) first: the cleared call
        {{S::kCallID}, active},
    };
    for (const Case& c : cases) EXPECT_EQ(FindRequestedCall(*peripheral, request, c.order), c.expected);
    request.agentID = "1009";  // another agent's kept calls are not this one's
    EXPECT_EQ(FindRequestedCall(*peripheral, request, {S::kWrapup, S::kCleared}), nullptr);
    request.agentID.clear();  // no agent id: any agent's
    EXPECT_EQ(FindRequestedCall(*peripheral, request, {S::kWrapup}), wrapup);
}

// CTI_VALIDATE_CALL_RESP, byte for byte, for a call found and one that no longer exists.
TEST_F(CtiRequestsTest, AValidateCallAnswerCarriesTheRequestsConnections) {
    CallIn("active", 100, "4002", 2);
    const auto validate = [&](int32_t callID, int32_t searchActive) {
        Send(&ProcessCTIValidateCallReq, Body()
                                             .I32(0x01000011)
                                             .I32(5)
                                             .I32(callID)
                                             .I32(1)
                                             .I32(2)
                                             .I32(searchActive)
                                             .Text("1001")
                                             .Text("4001")
                                             .Text("4002"));
    };
    validate(100, 1);
    const std::vector<uint8_t> golden = {
        1, 0, 0, 0, 0x11, 0, 0, 1, 0, 0, 0,   0,   5,   0,   0, 0, 100, 0, 0,   0,   1,   0,   0, 0,
        2, 0, 0, 0, 1,    0, 0, 0, 4, 0, '4', '0', '0', '1', 0, 0, 4,   0, '4', '0', '0', '2', 0, 0,
    };
    EXPECT_EQ(Only(kValidateCallResp).body, golden);
    sent.clear();
    validate(100, 0);  // not among the kept calls
    EXPECT_EQ(Only(kValidateCallResp).Word(8), kResultCallNotFound);
    EXPECT_EQ(Only(kValidateCallResp).Half(28), 0);
    sent.clear();
    validate(-1, 1);
    EXPECT_EQ(Only(kValidateCallResp).Word(8), kResultCallNotFound);
}

// A bad-call request marks the call; one for a call that no search finds is answered "not found".
TEST_F(CtiRequestsTest, ABadCallRequestMarksTheCallOrAnswersNotFound) {
    Call* call = CallIn("active", 100, "4001");
    const auto bad = [&](int32_t pid, int32_t callID) {
        sent.clear();
        Send(&ProcessCTIBadCallReq,
             Body().I32(0x01000012).I32(pid).I32(callID).I32(0).I32(77).Text("app-1").Text("").Text("4009"));
        return Only(kBadCallResp);
    };
    Sent answer = bad(5, 100);  // by call id alone
    EXPECT_EQ(answer.Word(4), 0x01000012);
    EXPECT_EQ(answer.Word(8), kResultOK);
    EXPECT_EQ(answer.Word(12), 77);
    EXPECT_EQ(answer.Half(16), 5);
    EXPECT_EQ(call->GetBadCallTag(), 'Y');
    EXPECT_EQ(bad(5, 101).Word(8), kResultCallNotFound);
    EXPECT_EQ(bad(5, -1).Word(8), kResultCallNotFound);
    EXPECT_EQ(bad(9, 100).Word(8), kResultInvalidPeripheral);
}

TEST_F(CtiRequestsTest, AReleaseWithoutActiveSearchFindsNoActiveCall) {
    CallIn("active", 100, "4001");
    const auto release = [&](int32_t searchActive) {
        sent.clear();
        Send(&ProcessCTIReleaseCallReq, Body()
                                            .I32(0x01000013)
                                            .I32(5)
                                            .I32(100)
                                            .I32(0)
                                            .I32(0)
                                            .I32(searchActive)
                                            .I32(3)
                                            .Text("app-1")
                                            .Text("1001")
                                            .Text("4001")
                                            .Text("4002"));
        return Only(kReleaseCallResp).Word(8);
    };
    EXPECT_EQ(release(0), kResultCallNotFound);
    EXPECT_EQ(release(1), kResultOK);
}

// With two peripherals, -1 names none: the questions are answered with the unknown values.
TEST_F(CtiRequestsTest, TheOnlyPeripheralRuleAnswersUnknownWithTwoPeripherals) {
    AddPeripheral(6, 5);
    Send(&ProcessCTIGetAgentStatsReq, Body().I32(0x01000014).I32(-1).Text("4001").Text("1001").Text(""));
    const Sent stats = Only(kGetAgentStatsResp);
    EXPECT_EQ(stats.body.size(), 4 + kAgentStatsFixedSize + 4 + 4 + 4);  // three empty strings
    EXPECT_EQ(stats.Word(4), 0x01000014);
    EXPECT_EQ(stats.Word(8), -1);
    EXPECT_EQ(stats.Word(12), -1);
    EXPECT_EQ(stats.Word(16), kResultInvalidPeripheral);
    EXPECT_EQ(stats.Word(20), -1);

    sent.clear();
    Send(&ProcessCTIGetGroupStatsReq, Body().I32(0x01000015).I32(-1).I32(-1).I32(12));
    const Sent group = Only(kGetGroupStatsResp);
    EXPECT_EQ(group.body.size(), 4 + kGroupStatsFixedSize);
    EXPECT_EQ(group.Word(20), kResultInvalidPeripheral);
    EXPECT_EQ(group.Word(16), 12);

    sent.clear();
    Send(&ProcessCTIGetAgentStateReq,
         Body().I32(0x01000016).I32(-1).I32(1).I32(-1).I32(0).Text("app-1").Text("4001").Text("").Text(""));
    const Sent state = Only(kGetAgentStateResp);
    std::vector<uint8_t> fixed(kAgentStateFixedSize, 0);
    const auto put = [&fixed](size_t at, int32_t value) {
        platform::StoreU32(fixed.data() + at, static_cast<uint32_t>(value));
    };
    put(0, 0x01000016);
    put(4, -1);
    platform::StoreU16(fixed.data() + 8, 0xFFFF);
    platform::StoreU16(fixed.data() + 10, as::UNKNOWN);
    put(16, -1);
    put(20, -1);
    put(24, -1);
    put(28, -1);
    platform::StoreU16(fixed.data() + 34, 0xFFFF);
    put(48, 1);
    ASSERT_GE(state.body.size(), 4 + kAgentStateFixedSize);
    EXPECT_EQ(std::vector<uint8_t>(state.body.begin() + 4, state.body.begin() + 4 + kAgentStateFixedSize),
              fixed);
    // Then the five strings: the unique instance id and four empty ones.
    EXPECT_EQ(state.body.size(), 4 + kAgentStateFixedSize + 8 + 4 * 4);
}

// The answer carries the model's values of the agent: its state in the MRD, ids and texts.
TEST_F(CtiRequestsTest, AnAgentStateAnswerCarriesTheModelsValues) {
    Agent* agent = ReadyAgent("1001", 5001);
    Send(&ProcessCTIGetAgentStateReq,
         Body().I32(0x01000017).I32(5).I32(1).I32(-1).I32(0).Text("app-1").Text("").Text("1001").Text(""));
    const Sent state = Only(kGetAgentStateResp);
    EXPECT_EQ(state.Word(4), 0x01000017);
    EXPECT_EQ(state.Word(8), 5);
    EXPECT_EQ(state.Half(14), as::READY);
    EXPECT_EQ(state.Word(20), 5001);
    EXPECT_EQ(state.Word(52), kVoiceMRD);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(state.body.data()) + 4 + kAgentStateFixedSize + 2, 5),
              "app-1");

    // Another MRD the agent has no entry in: UNKNOWN and no tasks.
    sent.clear();
    Send(&ProcessCTIGetAgentStateReq,
         Body().I32(0x01000018).I32(5).I32(7).I32(5001).I32(0).Text("").Text("").Text("").Text(""));
    EXPECT_EQ(Only(kGetAgentStateResp).Half(14), as::UNKNOWN);
    EXPECT_EQ(Only(kGetAgentStateResp).Word(56), 0);

    // Statistics of the agent found by its id: the agent's own ids.
    sent.clear();
    Send(&ProcessCTIGetAgentStatsReq, Body().I32(0x01000019).I32(5).Text("").Text("1001").Text(""));
    const Sent stats = Only(kGetAgentStatsResp);
    EXPECT_EQ(stats.Word(12), 5001);
    EXPECT_EQ(stats.Word(16), kResultOK);
    EXPECT_EQ(agent->GetSkillTargetID(), 5001);
}

// A CTI server that reloads its standby side hears the agents' states and the calls of the IP peripherals;
// another present CTI server hears none of it.
TEST_F(CtiRequestsTest, AReloadGoesToTheReloadingServerAlone) {
    auto* reloading = new CTICtrlBlock(2, kHandle + 1, "tlqsrv2");
    reloading->Register();
    CTICtrlBlock::AddBlock(reloading);
    reloading->SetActiveSide(kCtiSideB);
    reloading->SetState(CTI_IDLE);
    reloading->SetState(CTI_ACTIVE);
    Peripheral* ip = AddPeripheral(30, 30);
    Agent* agent = PeripheralAgents::Of(*ip).AddAgent("2001", 6001, true);
    agent->GetOrAddMRDListEntry(kVoiceMRD)->SetStateAndInitTime(as::READY);
    Call* call = CallPool::FindOrCreate(*ip)->Allocate(700);
    ip->Calls().AddActiveCall(call);
    call->SetFlag(CallFlag::CTICall);
    CtiReloadAgentStates reload;
    SetCtiAgentStateReload(&reload);
    sent.clear();

    PeripheralCtiReload().ReloadCTIState(*reloading);

    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].type, kGetAgentStateResp);
    EXPECT_EQ(sent[0].Word(4), -1);
    EXPECT_EQ(sent[0].Word(20), 6001);
    EXPECT_EQ(sent[1].type, kCTICallDataUpdateEvent);
    for (const Sent& s : sent) {
        EXPECT_EQ(s.handle, kHandle + 1);
        EXPECT_EQ(s.Word(0), 2);
    }
    SetCtiAgentStateReload(nullptr);
}

TEST_F(CtiRequestsTest, ASetClientStatusRequestIsAnsweredToTheAskingBlock) {
    ReadyAgent("1001", 5001);
    const auto status = [&](int32_t pid, const char* agentID, int32_t count) {
        sent.clear();
        Body body;
        body.I32(0x0100001A).I32(pid).I32(1).I32(count).Text(agentID).Text("sig").Text("app-1");
        Send(&ProcessCTISetClientStatusReq, body);
    };
    status(5, "1001", 0);
    const Sent answer = Only(kSetClientStatusResp);
    EXPECT_EQ(answer.body.size(), 12u);
    EXPECT_EQ(answer.Word(4), 0x0100001A);
    EXPECT_EQ(answer.Word(8), kResultOK);
    status(5, "1009", 0);
    EXPECT_EQ(Only(kSetClientStatusResp).Word(8), kResultInvalidAgent);
    status(-1, "1001", 0);  // no only-peripheral rule here
    EXPECT_EQ(Only(kSetClientStatusResp).Word(8), kResultInvalidPeripheral);
    status(5, "1001", 1000);  // more MRD ids than the body holds: dropped
    EXPECT_TRUE(sent.empty());
}

// The dialer station's port map takes the request's values; what is not found is answered at once and
// goes nowhere else (the call type is stored all the same).
TEST_F(CtiRequestsTest, ASetDeviceAttributesRequestSetsThePortMapOrAnswersWhatIsMissing) {
    const config_rows_test::Row row = config_rows_test::Row().I32(3).I32(12).U16(5).U16(0).Str("7001");
    const uint8_t* cursor = row.bytes.data();
    config_rows::DialerPortMapConfigRecord record;
    ASSERT_TRUE(config_rows::DialerPortMapConfigRecord::Read(1, cursor, row.bytes.data() + row.bytes.size(),
                                                             record, config_rows::DefaultRowReporter()));
    auto* map = new DialerPortMap(record, peripheral);
    ASSERT_TRUE(peripheral->GetTables().HashInDialerPortMap(map));
    const auto set = [&](int32_t pid, int32_t skillGroupID, uint16_t callType, const char* station) {
        sent.clear();
        Body body;
        body.I32(0x01000020).I32(pid).I32(-1).I32(-1).I32(-1).I32(skillGroupID).I32(8);
        body.bytes.push_back(static_cast<uint8_t>(callType));
        body.bytes.push_back(0);
        body.bytes.push_back(1);  // device type
        body.bytes.push_back(0);
        body.Text("app-1").Text(station);
        Send(&ProcessCTISetDeviceAttributesReq, body);
        const Sent answer = Only(kSetDeviceAttributesResp);
        EXPECT_EQ(answer.Word(4), 0x01000020);
        EXPECT_EQ(answer.Word(12), 8);  // the echoed value
        return answer.Word(8);
    };
    EXPECT_EQ(set(5, -1, 11, "7001"), kResultOK);  // the QTF does not offer the service: answered here
    EXPECT_EQ(map->GetCallType(), 11);
    EXPECT_EQ(set(5, 999, 12, "7001"), -6);
    EXPECT_EQ(map->GetCallType(), 12);
    EXPECT_EQ(map->GetSkillGroupNumber(), -1);
    EXPECT_EQ(set(5, -1, 13, "7009"), -11);
    EXPECT_EQ(set(9, -1, 13, "7001"), kResultInvalidPeripheral);
    EXPECT_EQ(map->GetCallType(), 12);
    peripheral->GetTables().UnhashDialerPortMap(map);
    delete map;
}

// CTI_SET_CALL_DATA_REQ: the fixed part, the ten strings, the variables and the ECC block (its length word
// may claim more than the block holds).
struct SetCallData {
    int32_t invoke = 0x01000030;
    int32_t pid = 5;
    int32_t callID = 100;
    int32_t searchActive = 1;
    int32_t disposition = 0;
    std::string agent = "1001";
    std::string ani = "5551234";
    std::string wrapup = "sold";
    std::string var1 = "order-42";
    std::vector<uint8_t> ecc;
    int32_t eccLength = -1;  // -1: the block's own size
    char originated = 'N';
    Body Build() const {
        Body body;
        body.I32(invoke).I32(pid).I32(callID).I32(0).I32(0).I32(searchActive);
        body.bytes.push_back(8);  // u16 peripheral call type
        body.bytes.push_back(0);
        body.bytes.push_back(static_cast<uint8_t>(disposition));
        body.bytes.push_back(0);
        body.I32(77).I32(5).I32(0x55);  // campaign, query rule, the echoed value
        body.I32(originated);           // call-originated code and padding
        body.Text("app-1").Text(agent).Text("4001").Text("4002").Text(ani).Text("").Text("").Text(wrapup);
        body.Text("5550000").Text("acct-9").Text(var1);
        for (int i = 1; i < 10; ++i) body.Text("");
        body.I32(eccLength == -1 ? static_cast<int32_t>(ecc.size()) : eccLength);
        body.bytes.insert(body.bytes.end(), ecc.begin(), ecc.end());
        return body;
    }
};

// A peripheral whose switch takes no associate data: the call (found by the destination connection) takes
// the data and the client is answered at once, byte for byte.
TEST_F(CtiRequestsTest, ASetCallDataRequestStoresTheDataAndIsAnsweredWhenNoSwitchConfirms) {
    Call* call = CallIn("active", 100, "4002");
    Send(&ProcessCTISetCallDataReq, SetCallData().Build());
    const std::vector<uint8_t> golden = {1, 0, 0,    0, 0x30, 0, 0, 1, 0,   0,   0,   0,   0,   0,
                                         0, 0, 0x55, 0, 0,    0, 5, 0, 'a', 'p', 'p', '-', '1', 0};
    EXPECT_EQ(Only(kSetCallDataResp).body, golden);
    EXPECT_STREQ(call->GetANI(), "5551234");
    EXPECT_STREQ(call->GetWrapupData(), "sold");
    EXPECT_STREQ(call->GetPeripheralVariable(0), "order-42");
    EXPECT_EQ(call->GetPeripheralVariableSource(0), 3);
    EXPECT_EQ(call->GetAgentRTCampaignID(), 77);
    EXPECT_STREQ(call->GetAgentRTCustomerAccountNumber(), "acct-9");
    EXPECT_EQ(call->GetPeripheralCallType(), 8);
}

// A call the dialer originated ('D') takes the next router call key the controller hands out, sequence 0;
// any other code leaves the key alone, and without a spare key the call keeps its own.
TEST_F(CtiRequestsTest, ADialerOriginatedCallGetsANewRouterCallKey) {
    struct Keys : CtiControllerServices {
        std::vector<RouterCallKey> spare;
        bool GetNewRouterCallKey(RouterCallKey* key) override {
            if (spare.empty()) return false;
            *key = spare.front();
            spare.erase(spare.begin());
            return true;
        }
    } keys;
    keys.spare = {{20261216, 7001}, {20261216, 7002}};
    SetCtiControllerServices(&keys);
    Call* call = CallIn("active", 100, "4002");
    call->SetRouterCallKey({20261215, 42}, 3);

    Send(&ProcessCTISetCallDataReq, SetCallData().Build());
    EXPECT_EQ(call->GetRouterCallKey(), (RouterCallKey{20261215, 42}));
    EXPECT_EQ(call->GetSCTCallOriginated(), 0);

    SetCallData dialer;
    dialer.originated = 'D';
    Send(&ProcessCTISetCallDataReq, dialer.Build());
    EXPECT_EQ(call->GetRouterCallKey(), (RouterCallKey{20261216, 7001}));
    EXPECT_EQ(call->GetRouterCallKeySequenceNumber(), 0);
    EXPECT_EQ(call->GetSCTCallOriginated(), 'D');
    EXPECT_EQ(keys.spare.size(), 1u);

    keys.spare.clear();
    call->SetRouterCallKey({20261215, 42}, 3);
    Send(&ProcessCTISetCallDataReq, dialer.Build());
    EXPECT_EQ(call->GetRouterCallKey(), (RouterCallKey{20261215, 42}));
    EXPECT_EQ(call->GetSCTCallOriginated(), 'D');
    EXPECT_TRUE(Traced("CTI_SET_CALL_DATA_REQ InvokeID=0x1000030 - No new router call key for CallID=100"));
    SetCtiControllerServices(nullptr);
}

// What is answered at once, by its result: a ring-no-answer abort (disposition 19) whether or not a call
// waits, no peripheral, no call id, no call the searches find (cleared calls only with the active search
// off), an ECC image that does not merge.
TEST_F(CtiRequestsTest, SetCallDataAnswersWhatCannotBeDone) {
    CallIn("cleared", 100, "4002");
    struct Case {
        const char* name;
        SetCallData request;
        int32_t result;
    };
    SetCallData rna;
    rna.disposition = 19;
    rna.callID = 555;
    SetCallData noPeripheral;
    noPeripheral.pid = 9;
    SetCallData noCallID;
    noCallID.callID = -1;
    SetCallData unknown;
    unknown.callID = 101;
    SetCallData cleared;
    cleared.searchActive = 0;
    SetCallData otherAgent;
    otherAgent.agent = "1009";
    SetCallData badECC;
    badECC.ecc = {1, 2, 3};
    const Case cases[] = {
        {"rna abort", rna, kResultOK},
        {"no peripheral", noPeripheral, kResultInvalidPeripheral},
        {"call id -1", noCallID, kResultCallNotFound},
        {"unknown call", unknown, kResultCallNotFound},
        {"cleared call", cleared, kResultOK},
        {"another agent's", otherAgent, kResultCallNotFound},
        {"bad ECC", badECC, Call::kECCTooMuchData},
    };
    for (const Case& c : cases) {
        sent.clear();
        Send(&ProcessCTISetCallDataReq, c.request.Build());
        EXPECT_EQ(Only(kSetCallDataResp).Word(8), c.result) << c.name;
    }
}

// Hostile bodies: an ECC length past the bytes received, or past the largest image, and strings that run
// past the end are dropped with a trace; nothing is answered and no call changes.
TEST_F(CtiRequestsTest, SetCallDataBodiesThatClaimMoreThanTheyHoldAreDropped) {
    Call* call = CallIn("active", 100, "4002");
    std::vector<std::string> traces;
    CtiTraceSinkFn saved = CtiTraceSink();
    CtiTraceSink() = [&traces](uint32_t, const std::string& text) { traces.push_back(text); };
    SetCallData pastBody;
    pastBody.ecc = {1, 2, 3, 4};
    pastBody.eccLength = 5;
    SetCallData huge;
    huge.ecc.assign(2004, 0);
    huge.eccLength = 2004;
    SetCallData negative;
    negative.eccLength = -2;
    for (const SetCallData& request : {pastBody, huge, negative})
        Send(&ProcessCTISetCallDataReq, request.Build());
    const Body whole = SetCallData().Build();
    for (size_t cut : {size_t{40}, size_t{60}, whole.bytes.size() - 4}) {
        Body shortBody;
        shortBody.bytes.assign(whole.bytes.begin(), whole.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        Send(&ProcessCTISetCallDataReq, shortBody);
    }
    CtiTraceSink() = saved;
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(call->GetWrapupData(), nullptr);
    ASSERT_EQ(traces.size(), 6u);
    EXPECT_NE(traces[0].find("CTI_SET_CALL_DATA_REQ from CTIServer 1 does not read"), std::string::npos);
}

// CTI_GET_PRE_CALL_REQ is answered with the result of the announcement: 0, no peripheral, no such MRD.
TEST_F(CtiRequestsTest, AGetPreCallRequestAnnouncesTheWaitingPreCalls) {
    struct Announcer : CtiPreCallAnnouncer {
        std::vector<int32_t> asked;
        bool AnnounceWaitingPreCalls(Peripheral&, int32_t mrdID) override {
            asked.push_back(mrdID);
            return mrdID == -1 || mrdID == 1;
        }
    } announcer;
    SetCtiPreCallAnnouncer(&announcer);
    const auto ask = [&](int32_t pid, int32_t mrd) {
        sent.clear();
        Send(&ProcessCTIGetPreCallReq, Body().I32(0x01000040).I32(pid).I32(mrd).I32(6).Text("app-1"));
        return Only(kGetPreCallResp);
    };
    const std::vector<uint8_t> golden = {1, 0, 0, 0, 0x40, 0, 0,   1,   0,   0,   0,   0,
                                         6, 0, 0, 0, 5,    0, 'a', 'p', 'p', '-', '1', 0};
    EXPECT_EQ(ask(5, -1).body, golden);
    EXPECT_EQ(ask(5, 4).Word(8), kResultMRDNotFound);
    EXPECT_EQ(ask(9, 1).Word(8), kResultInvalidPeripheral);
    EXPECT_EQ(announcer.asked, (std::vector<int32_t>{-1, 4}));
    SetCtiPreCallAnnouncer(nullptr);
}

// The reader stops at the body's end: a string whose length runs past it fails the whole request.
TEST(CtiRequestBodyTest, TheReaderNeverReadsPastTheBody) {
    Body body;
    body.I32(7).Text("abc");
    BodyReader whole(body.bytes.data(), body.bytes.size());
    EXPECT_EQ(whole.I32(), kCTINumber);
    EXPECT_EQ(whole.I32(), 7);
    EXPECT_EQ(whole.Text(), "abc");
    EXPECT_TRUE(whole.Ok());
    EXPECT_EQ(whole.Left(), 0u);
    const size_t cuts[] = {2, 6, 10, 13};
    for (size_t cut : cuts) {
        BodyReader reader(body.bytes.data(), cut);
        reader.I32();
        reader.I32();
        reader.Text();
        EXPECT_FALSE(reader.Ok()) << cut;
    }
    // The padding after the NUL may be cut by the end.
    BodyReader padded(body.bytes.data(), 14);
    padded.Skip(8);
    EXPECT_EQ(padded.Text(), "abc");
    EXPECT_TRUE(padded.Ok());
    EXPECT_EQ(BodyReader(nullptr, 0).I32(), 0);
}

}  // namespace cti_requests_test_local
