#include "model/call/call.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_config_record.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/transfer/state_records_test_support.h"
#include "foundation/transfer/transfer_builder.h"
#include "messages/central/ecc/bindata.h"
#include "messages/central/ecc/ecc_errors.h"
#include "model/call/call_pool.h"
#include "model/call/call_test_support.h"
#include "model/call/conference_party.h"
#include "model/call/seams/call_router_call_keys.h"
#include "model/call/seams/call_statistics.h"
#include "model/peripheral/peripheral_timer.h"

namespace call_test_local {

using call_test::CallModelTest;

class CallTest : public CallModelTest {
  protected:
    Call* NewCall(int32_t callID) { return CallPool::FindOrCreate(*peripheral)->Allocate(callID); }
};

TEST_F(CallTest, InitializeGivesTheDocumentedValues) {
    info->GetGlobalObject()->SetCurrentTime(kStart + 123, 0);
    struct Case {
        int32_t callID;
        int32_t hash;
        int32_t key;
        uint64_t initTime;
    } cases[] = {
        {-1, -1, -1, 0},
        {514, 0, 1000, kStart + 123},
        {258, 1, 1001, kStart + 123},
        {-2, static_cast<int32_t>(0xFFFFFFFEu % 257u), 1002, kStart + 123},
    };
    for (const Case& c : cases) {
        Call* call = NewCall(c.callID);
        EXPECT_EQ(call->GetHashIndex(), c.hash) << c.callID;
        EXPECT_EQ(call->GetKWVCallKey(), c.key) << c.callID;
        EXPECT_EQ(call->GetCallInitTime(), c.initTime) << c.callID;
        EXPECT_EQ(call->GetCurrentStateInitTime(), c.initTime) << c.callID;
        EXPECT_EQ(call->GetStatus(), 0xC40000) << c.callID;
        EXPECT_EQ(call->GetStatus2(), 0);
        EXPECT_TRUE(call->IsCTICall());
        EXPECT_TRUE(call->IsActiveCTICall());
        EXPECT_TRUE(call->IsTerminationCall());
        EXPECT_EQ(call->GetState(), CS_NONE);
        EXPECT_EQ(call->GetClearedState(), CS_NONE);
        EXPECT_EQ(call->GetEventCause(), -1);
        EXPECT_EQ(call->GetPeripheralCallType(), 6);
        EXPECT_EQ(call->GetMRDomainID(), 1);
        EXPECT_EQ(call->GetReferenceCount(), 1);
        EXPECT_EQ(call->GetReferenceHolders(), 0u);
        EXPECT_EQ(call->GetPeripheral(), peripheral);
        EXPECT_EQ(call->GetSourceConnection().GetLineType(), LT_UNKNOWN);
        EXPECT_EQ(call->GetDestinationConnection().GetCallID(), -1);
    }
}

// The calls in use keep the order they were taken in (it is transferred), whichever of them is freed; a
// call freed twice is refused the second time.
TEST_F(CallTest, TheCallsInUseKeepTheirOrderWhicheverIsFreed) {
    CallPool* pool = CallPool::FindOrCreate(*peripheral);
    const auto inUse = [pool] {
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < pool->GetNumCallsInUse(); ++i)
            ids.push_back(pool->GetCallInUse(i)->GetCallID());
        return ids;
    };
    std::vector<Call*> calls;
    for (int32_t id = 1; id <= 40; ++id) calls.push_back(NewCall(id));  // past the first growth step
    ASSERT_EQ(pool->GetNumCallsInUse(), 40);
    ASSERT_TRUE(pool->Free(calls[1]));   // from the middle
    ASSERT_TRUE(pool->Free(calls[39]));  // the last one taken
    ASSERT_TRUE(pool->Free(calls[0]));   // the first
    std::vector<int32_t> expected;
    for (int32_t id = 3; id <= 39; ++id) expected.push_back(id);
    EXPECT_EQ(inUse(), expected);
    EXPECT_FALSE(pool->Free(calls[0]));
    EXPECT_TRUE(Traced("is not a call in use of this pool"));
    Call* next = NewCall(41);
    ASSERT_NE(next, nullptr);
    expected.push_back(41);
    EXPECT_EQ(inUse(), expected);
    for (int32_t i = pool->GetNumCallsInUse() - 1; i >= 0; --i)
        ASSERT_TRUE(pool->Free(pool->GetCallInUse(i)));
    EXPECT_EQ(pool->GetNumCallsInUse(), 0);
    EXPECT_EQ(pool->GetCallInUse(0), nullptr);
}

TEST_F(CallTest, AFreedCallStartsFromItsResetAndATouchedOneIsResetAgain) {
    info->GetGlobalObject()->SetCurrentTime(kStart + 7, 0);
    CallPool* pool = CallPool::FindOrCreate(*peripheral);
    CSTAConnectionRecord source;
    MakeConnectionIDRecord(&source, 40, "5551234");
    for (const bool touched : {false, true}) {
        Call* call = NewCall(40);
        call->SetANI("5551234");
        call->SetSourceConnection(&source, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
        call->SetInboundCall();
        ASSERT_TRUE(pool->Free(call));
        // A call on the free list changed after its reset (a stale holder setting its status) is reset
        // in full again.
        if (touched) {
            call->SetANI("5550000");
            call->SetInboundCall();
        }
        const int32_t key = call->GetKWVCallKey();
        call->InitializeFromReset(41);
        EXPECT_EQ(key, -1) << touched;
        EXPECT_EQ(call->GetCallID(), 41) << touched;
        EXPECT_EQ(call->GetHashIndex(), 41) << touched;
        EXPECT_NE(call->GetKWVCallKey(), -1) << touched;
        EXPECT_EQ(call->GetCallInitTime(), kStart + 7) << touched;
        EXPECT_EQ(call->GetCurrentStateInitTime(), kStart + 7) << touched;
        EXPECT_EQ(call->GetANI(), nullptr) << touched;
        EXPECT_FALSE(call->GetSourceConnection().HasDeviceID()) << touched;
        EXPECT_FALSE(call->IsFlag(CallFlag::InboundCall)) << touched;
        EXPECT_EQ(call->GetStatus(), 0xC40000) << touched;
        EXPECT_EQ(call->GetState(), CS_NONE) << touched;
        EXPECT_EQ(call->GetReferenceCount(), 1) << touched;
        call->Initialize(-1, 0);  // back to the state of a free call
    }
}

// A call that is reset lets go of its reference on its router call key, once: a key with a word of 0 or -1
// is no key, and the reset call holds none any more (a second reset, or the reuse from the pool's free
// list, releases nothing).
TEST_F(CallTest, InitializeReleasesTheCallsRouterCallKeyOnce) {
    struct Keys : CallRouterCallKeys {
        void Release(int32_t dateOfCall, int32_t routerCallID) override {
            released.push_back({dateOfCall, routerCallID});
        }
        std::vector<std::pair<int32_t, int32_t>> released;
    } keys;
    SetCallRouterCallKeys(&keys);
    const struct {
        RouterCallKey key;
        bool released;
    } cases[] = {
        {{150001, 77}, true}, {{0, 77}, false},      {{150001, 0}, false},
        {{-1, 77}, false},    {{150001, -1}, false},
    };
    CallPool* pool = CallPool::FindOrCreate(*peripheral);
    for (const auto& c : cases) {
        keys.released.clear();
        Call* call = NewCall(60);
        call->SetRouterCallKey(c.key, 2);
        ASSERT_TRUE(pool->Free(call));
        call->InitializeFromReset(61);
        call->Initialize(-1, 0);
        const std::vector<std::pair<int32_t, int32_t>> expected =
            c.released ? std::vector<std::pair<int32_t, int32_t>>{{c.key.dateOfCall, c.key.callID}}
                       : std::vector<std::pair<int32_t, int32_t>>{};
        EXPECT_EQ(keys.released, expected) << c.key.dateOfCall << "." << c.key.callID;
        EXPECT_FALSE(IsValidRouterCallKey(call->GetRouterCallKey()));
    }
    SetCallRouterCallKeys(nullptr);
}

TEST_F(CallTest, InitializeKeepsTheOutboundAndCallManagerDataOnlyWhenTold) {
    for (int32_t keep : {0, 1}) {
        Call* call = NewCall(40 + keep);
        call->SetAgentRTCustomerPhoneNumber("5551234");
        call->SetAgentRTCustomerAccountNumber("ACC9");
        call->SetOriginalANI("5550000");
        call->SetSCTCallGUID("guid-1");
        call->SetANI("111");
        call->Initialize(50, keep);
        const bool kept = keep == 1;
        EXPECT_EQ(call->GetAgentRTCustomerPhoneNumber() != nullptr, kept) << keep;
        EXPECT_EQ(call->GetAgentRTCustomerAccountNumber() != nullptr, kept) << keep;
        EXPECT_EQ(call->GetOriginalANI() != nullptr, kept) << keep;
        EXPECT_EQ(call->GetSCTCallGUID() != nullptr, kept) << keep;
        EXPECT_EQ(call->GetANI(), nullptr) << keep;
    }
}

// Every flag: its word and bit, Set/Clear/Is, and the counts kept beside three of them.
// The members a call transfers, checksums and dumps follow the call record's table: a run of the table
// from the overflow targets on, with the members it lists that a call keeps for its VRU ports, third-party
// retries, routed call and original operation.
TEST_F(CallTest, MembersFollowTheRecordTable) {
    Call* call = CallPool::FindOrCreate(*peripheral)->Allocate(11);
    ASSERT_NE(call, nullptr);
    call->MakeFieldTable(1);
    std::vector<std::string> names;
    for (const MemberDescription& entry : call->GetClassInfo()->members.entries) names.push_back(entry.name);
    const std::vector<std::string> run = {"m_OutboundTrunk",
                                          "m_OverflowOutSvc",
                                          "m_OverflowOutRte",
                                          "m_PeripheralVar[0]",
                                          "m_CallerEnteredDigits",
                                          "m_ExpandedCallContextData",
                                          "m_NumCTIClients",
                                          "m_ServiceLevelTimer",
                                          "m_ConferenceControllerCall",
                                          "m_ConferenceList",
                                          "m_QueuedSkillGroups",
                                          "m_ShadowCallData",
                                          "m_JVN_PhysCtrlrID",
                                          "m_JVN_RCID",
                                          "m_JVN_CalledPartyNumber",
                                          "m_ServicePeripheralNumber",
                                          "m_BadCallTag",
                                          "m_AgentAnswersEnabled",
                                          "m_RealTimeDataUpdateDone",
                                          "m_SkillGroupDelayQTime",
                                          "m_DelayTime",
                                          "m_VXRTServiceType",
                                          "m_VRURouterDID",
                                          "m_VRURouterDIDFromUUI",
                                          "m_VRUComponent",
                                          "m_OriginalANI",
                                          "m_OriginalTPRequestType",
                                          "m_OriginalTPRequestTime",
                                          "m_CallTypeIDForRedirect",
                                          "m_COCCleared",
                                          "m_SCT_CallOriginated",
                                          "m_PreCallInvokeId",
                                          "m_NBTPrimaryLegCleared",
                                          "m_kqActiveCallAdditionalData",
                                          "m_PendingRNACallReceived",
                                          "m_PreRouteSequenceNumber",
                                          "m_routedCallObjXRefID",
                                          "m_RejectedForCongestion",
                                          "m_VoiceCallHandledForZelvo",
                                          "m_bVRUPortInUse",
                                          "m_ECCPayloadID",
                                          "m_answeredTimeUTC",
                                          "m_callTerminatedDateTimeUTC",
                                          "m_CcaiConfigId",
                                          "m_OrigRCCallID",
                                          "m_OrigOperationType"};
    size_t from = 0;
    for (const std::string& name : run) {
        auto at = std::find(names.begin() + static_cast<std::ptrdiff_t>(from), names.end(), name);
        ASSERT_NE(at, names.end()) << name << " missing or out of order";
        from = static_cast<size_t>(at - names.begin()) + 1;
    }
    // Behind the table's members, the place the peripheral filed the call in.
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[names.size() - 2], "m_OrigOperationType");
    EXPECT_EQ(names.back(), "m_FilingSequence");
    EXPECT_FALSE(call->IsVRUPortInUse());
    EXPECT_EQ(call->GetRoutedCallObjXRefID(), -1);
    CallPool::Find(*peripheral)->Free(call);
}

// The peripheral target data: a call manager's call (client types 51, 52, 54) keeps a trunk group it has;
// any other call takes the new one. The instrument port keeps to -2147483647 .. 2147483646.
TEST_F(CallTest, PeripheralTargetAndInstrumentPort) {
    const struct {
        int32_t clientType;
        int32_t kept;
    } cases[] = {{30, 8}, {51, 3}, {52, 3}, {54, 3}, {5, 8}};
    int32_t id = 20;
    for (const auto& c : cases) {
        Peripheral* owner = AddPeripheral(id, c.clientType);
        ASSERT_NE(owner, nullptr);
        Call* from = NewActiveCall(100, owner);
        Call* to = NewActiveCall(101, owner);
        to->SetTrunkGroupID(3);
        from->SetPeripheralTarget(8, "8005", 77);
        to->CopyPeripheralTarget(from);
        EXPECT_EQ(to->GetTrunkGroupID(), c.kept) << c.clientType;
        EXPECT_STREQ(to->GetDNIS(), "8005") << c.clientType;
        EXPECT_EQ(to->GetNetworkTargetID(), 77) << c.clientType;
        ++id;
    }
    Call* call = NewCall(30);
    const struct {
        int64_t given;
        int32_t stored;
    } ports[] = {{4001, 4001},        {2147483646LL, 2147483646},
                 {2147483647LL, -1},  {-2147483647LL, -2147483647},
                 {-2147483648LL, -1}, {1LL << 40, -1}};
    for (const auto& p : ports) {
        call->SetInstrumentPortNumber(p.given);
        EXPECT_EQ(call->GetInstrumentPortNumber(), p.stored) << p.given;
    }
}

TEST_F(CallTest, StatusFlagsAsOneTable) {
    Call* call = NewCall(7);
    for (int i = 0; i < kCallFlagCount; ++i) {
        const CallFlag flag = static_cast<CallFlag>(i);
        const CallFlagInfo& row = CallFlagRow(flag);
        call->Initialize(7, 0);
        const int32_t before1 = call->GetStatus();
        const int32_t before2 = call->GetStatus2();
        call->ClearFlag(flag);
        call->SetFlag(flag);
        EXPECT_TRUE(call->IsFlag(flag)) << row.name;
        const uint32_t word = static_cast<uint32_t>(row.word == 1 ? call->GetStatus() : call->GetStatus2());
        EXPECT_NE(word & row.bit, 0u) << row.name;
        // Only that bit moved.
        const uint32_t other = static_cast<uint32_t>(row.word == 1 ? call->GetStatus2() : call->GetStatus());
        EXPECT_EQ(other, static_cast<uint32_t>(row.word == 1 ? before2 : before1)) << row.name;
        call->ClearFlag(flag);
        EXPECT_FALSE(call->IsFlag(flag)) << row.name;
    }
    call->Initialize(7, 0);
    const struct {
        CallFlag flag;
        int32_t (Call::*count)() const;
    } counted[] = {{CallFlag::PeripheralActiveCall, &Call::GetActiveCallRefCount},
                   {CallFlag::PendingClearedCall, &Call::GetClearedCallRefCount},
                   {CallFlag::PendingWrapupDataCall, &Call::GetWrapupCallRefCount}};
    for (const auto& c : counted) {
        call->SetFlag(c.flag);
        call->SetFlag(c.flag);
        EXPECT_EQ((call->*c.count)(), 2);
        call->ClearFlag(c.flag);
        EXPECT_EQ((call->*c.count)(), 1);
    }
    call->SetCTICall(0);
    EXPECT_FALSE(call->IsCTICall());
    call->SetCTICall(5);
    EXPECT_TRUE(call->IsCTICall());
    // The named operations reach their flag's bit (a sample of each kind: plain, value, dummy-event).
    call->Initialize(7, 0);
    call->SetRoutePending();
    EXPECT_EQ(call->GetStatus() & 0x1, 0x1);
    EXPECT_TRUE(call->IsRoutePending());
    call->ClearRoutePending();
    EXPECT_FALSE(call->IsFlag(CallFlag::RoutePending));
    call->SetCallCleared();
    EXPECT_EQ(call->GetStatus() & 0x4, 0x4);
    call->SetNetworkOpInProgress(1);
    EXPECT_NE(call->GetStatus() & 0x40000000, 0);
    call->SetServiceInitated();
    EXPECT_EQ(call->GetStatus2() & 0x1, 0x1);
    call->MarkDummyCallClearedFired();
    EXPECT_EQ(call->GetStatus2() & 0x10000000, 0x10000000);
    EXPECT_TRUE(call->IsDummyCallClearedFired());
    call->ResetDummyCallClearedFired();
    EXPECT_FALSE(call->IsDummyCallClearedFired());
}

TEST_F(CallTest, FlagTracesFollowTheCallStatusSwitch) {
    Call* call = NewCall(31);
    call->SetRoutePending();
    EXPECT_FALSE(Traced("Call status SetRoutePending"));
    info->GetGlobalObject()->SetTraceCallStatus(1);
    call->SetRoutePending();
    call->ClearRoutePending();
    call->SetCTICall(3);
    call->SetFlag(CallFlag::PeripheralActiveCall);
    call->SetNetworkConsult();
    EXPECT_TRUE(Traced("Call status SetRoutePending, Callid 31."));
    EXPECT_TRUE(Traced("Call status ClearRoutePending, Callid 31."));
    EXPECT_TRUE(Traced("Call status SetCTICall, Callid 31, value= 3."));
    EXPECT_TRUE(Traced("Call status SetPeripheralActiveCall, Callid 31, ActiveCallRefCount=  1."));
    EXPECT_FALSE(Traced("NetworkConsult"));
}

TEST_F(CallTest, DumpStatusNamesTheSetFlagsInTableOrder) {
    Call* call = NewCall(9);
    call->SetRoutePending();
    call->SetHeldBySourceConnection();
    call->SetTrunkAssigned();
    call->SetWLKCallIdentified();  // not printed
    std::string text;
    call->DumpStatus(text);
    EXPECT_EQ(text,
              "     STATUS (0xc40001),(0x80030): RouteP,ActCTI,CTICall,TermCall,TrunkAsgned,HeldBySrcConn\n");
}

TEST_F(CallTest, HolderReferences) {
    Call* controller = NewCall(1);
    Call* party = NewCall(2);
    controller->AddReference(kHolderTrunk);
    EXPECT_EQ(controller->GetReferenceCount(), 2);
    EXPECT_TRUE(controller->IsHeldByMatrixTrunkOrConference());
    controller->RemoveReference(kHolderTrunk);
    EXPECT_FALSE(controller->IsHeldByMatrixTrunkOrConference());
    party->LinkConferenceControllerCall(controller);
    EXPECT_EQ(controller->GetReferenceHolders(), kHolderConferenceController);
    EXPECT_EQ(controller->GetReferenceCount(), 2);
    // A controller whose conference list still has parties keeps bit 0x80 and lowers the count.
    controller->SetConferencePartyCount(1);
    controller->AddReference(kHolderConferenceController);
    controller->RemoveReference(kHolderConferenceController);
    EXPECT_EQ(controller->GetReferenceHolders(), kHolderConferenceController);
    EXPECT_EQ(controller->GetReferenceCount(), 2);
    controller->SetConferencePartyCount(0);
    party->LinkConferenceControllerCall(nullptr);
    EXPECT_EQ(controller->GetReferenceHolders(), 0u);
    EXPECT_EQ(controller->GetReferenceCount(), 1);
    // The pool frees no call that a holder still refers to.
    CallPool* pool = CallPool::Find(*peripheral);
    controller->AddReference(kHolderCallMatrix);
    EXPECT_FALSE(pool->Free(controller));
    EXPECT_TRUE(
        Traced("CallPool::Free(): This call object SHOULD NOT BE FREED: still owned by other lists: "
               "therefore RETURNING HERE : CALL-ID: 1"));
    EXPECT_TRUE(Traced("ref-count: 2, ownerMask: 4"));
    EXPECT_EQ(controller->GetCallID(), 1);
    controller->RemoveReference(kHolderCallMatrix);
    EXPECT_TRUE(pool->Free(controller));
    EXPECT_EQ(pool->GetNumFreeCalls(), 31);
    EXPECT_EQ(controller->GetCallID(), -1);
}

struct StringCase {
    const char* name;
    void (Call::*set)(const char*);
    const char* (Call::*get)() const;
    size_t limit;
    int32_t flag;
    const char* warning;
};

TEST_F(CallTest, StringSettersCutAtTheirLimitAndRaiseTheirContextFlag) {
    LnqSetTraceMask(0x80);
    const StringCase cases[] = {
        {"ANI", &Call::SetANI, &Call::GetANI, 40, kContextANI, "Call::SetANI - !WARNING! Truncating ANI"},
        {"DNIS", &Call::SetDNIS, &Call::GetDNIS, 32, kContextDNIS,
         "Call::SetDNIS - !WARNING! Truncating DNIS"},
        {"CED", &Call::SetCallerEnteredDigits, &Call::GetCallerEnteredDigits, 40, kContextCallerEnteredDigits,
         "Call::SetCallerEnteredDigits - !WARNING! Truncating CED"},
        {"UUI", &Call::SetUserToUser, &Call::GetUserToUser, 131, kContextUserToUser,
         "Call::SetUserToUser - !WARNING! Truncating UserToUser"},
        {"Wrapup", &Call::SetWrapupData, &Call::GetWrapupData, 40, kContextWrapupData,
         "Call::SetUserToUser - !WARNING! Truncating WrapupData"},
    };
    for (const StringCase& c : cases) {
        Call* call = NewCall(60);
        const std::string atLimit(c.limit, '7');
        (call->*c.set)(atLimit.c_str());
        EXPECT_EQ(std::string((call->*c.get)()), atLimit) << c.name;
        EXPECT_FALSE(Traced(c.warning)) << c.name;
        EXPECT_EQ(call->GetCallContextFlags(), c.flag) << c.name;
        call->ResetCallContextFlags();
        (call->*c.set)(atLimit.c_str());  // the same text again: no change
        EXPECT_EQ(call->GetCallContextFlags(), 0) << c.name;
        const std::string over = atLimit + "8";
        (call->*c.set)(over.c_str());
        EXPECT_EQ(std::string((call->*c.get)()), atLimit) << c.name;
        EXPECT_TRUE(Traced(c.warning)) << c.name;
        EXPECT_EQ(call->GetCallContextFlags(), c.flag) << c.name;
        (call->*c.set)(nullptr);
        EXPECT_EQ((call->*c.get)(), nullptr) << c.name;
        CallPool::Find(*peripheral)->Free(call);
    }
}

TEST_F(CallTest, DigitsDialedIgnoresEmptyTextsAndFreesOnlyWhenAsked) {
    Call* call = NewCall(61);
    call->SetDigitsDialed("12345", 0);
    call->SetDigitsDialed("", 1);
    EXPECT_STREQ(call->GetDigitsDialed(), "12345");
    call->SetDigitsDialed(nullptr, 0);
    EXPECT_STREQ(call->GetDigitsDialed(), "12345");
    EXPECT_EQ(call->GetCallContextFlags(), 0);
    call->SetDigitsDialed(nullptr, 1);
    EXPECT_EQ(call->GetDigitsDialed(), nullptr);
}

TEST_F(CallTest, IPPeripheralsTakeTheNumberOutOfTheDeviceIDForm) {
    Peripheral* ip = AddPeripheral(6, 51);
    Call* call = CallPool::FindOrCreate(*ip)->Allocate(3);
    call->SetANI("SEP0011.4001.1");
    EXPECT_STREQ(call->GetANI(), "4001");
    // An id without parts is the number; one whose parts cannot be taken apart (an extension past 15
    // characters, an id past 63) is kept as given, cut at the ANI's 40.
    const std::string longID(64, '7');
    const struct {
        std::string text;
        std::string ani;
    } kCases[] = {
        {"SEP0011.4002", "4002"},
        {"5551234", "5551234"},
        {std::string(63, '6'), std::string(40, '6')},
        {longID, longID.substr(0, 40)},
        {"SEP0011.1234567890123456", "SEP0011.1234567890123456"},
        {".4003", "4003"},
    };
    for (const auto& c : kCases) {
        call->SetANI(c.text.c_str());
        EXPECT_EQ(std::string(call->GetANI()), c.ani) << c.text;
    }
    Call* plain = NewCall(3);
    plain->SetANI("SEP0011.4001.1");
    EXPECT_STREQ(plain->GetANI(), "SEP0011.4001.1");
}

TEST_F(CallTest, EventCauseAndServicePeripheralNumberRules) {
    Call* call = NewCall(62);
    const struct {
        int32_t cause, stored, derived;
    } cases[] = {{1066, 1066, 66}, {1067, -1, -1}, {1000, 1000, -1}, {22, 22, -1}};
    for (const auto& c : cases) {
        call->SetEventCause(c.cause);
        EXPECT_EQ(call->GetEventCause(), c.stored) << c.cause;
        EXPECT_EQ(call->GetDerivedEventCause(), c.derived) << c.cause;
    }
    // A dump's plain read leaves the number; the termination record's read takes it once.
    call->SetServicePeripheralNumber(4711);
    std::string dumped;
    SetStdObjectDumpOutput([&dumped](const char* text) { dumped += text; });
    call->Dump();
    call->Dump();
    SetStdObjectDumpOutput(nullptr);
    EXPECT_NE(dumped.find("CallID=62 "), std::string::npos);
    // Both dumps read the same number.
    const size_t first = dumped.find("Service=4711");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(dumped.find("Service=4711", first + 1), std::string::npos);
    EXPECT_EQ(call->PeekServicePeripheralNumber(), 4711);
    EXPECT_EQ(call->GetServicePeripheralNumber(), 4711);
    EXPECT_EQ(call->GetServicePeripheralNumber(), -1);
}

TEST_F(CallTest, CTIClientHistoryIsOrderedByTimeStampWithoutDuplicates) {
    Call* call = NewCall(63);
    EXPECT_EQ(call->AddCTIClientToHistory("clientB", 20), 1);
    EXPECT_EQ(call->AddCTIClientToHistory("clientA", 10), 1);
    EXPECT_EQ(call->AddCTIClientToHistory("clientC", 20), 1);
    EXPECT_EQ(call->AddCTIClientToHistory("clientA", 5), 0);
    EXPECT_EQ(call->AddCTIClientToHistory("", 5), 0);
    EXPECT_EQ(call->AddCTIClientToHistory(nullptr, 5), 0);
    ASSERT_EQ(call->GetNumCTIClients(), 3);
    EXPECT_EQ(call->GetCTIClient(0)->m_ClientSignature, "clientA");
    EXPECT_EQ(call->GetCTIClient(1)->m_ClientSignature, "clientB");
    EXPECT_EQ(call->GetCTIClient(2)->m_ClientSignature, "clientC");
    EXPECT_EQ(call->GetCallContextFlags(), kContextCTIClient);
}

// A client acting on the call now (stamp 0) is stamped with the controller's local time, and takes its place
// in the history by that stamp; a given stamp is kept.
TEST_F(CallTest, ACTIClientActingNowIsStampedWithTheLocalTime) {
    constexpr uint64_t kNoonUTC = 134176176000000000ull;  // 2026-03-10 12:00:00
    constexpr int64_t kNoonSeconds = 1773144000;
    info->GetGlobalObject()->SetCurrentTime(kNoonUTC, 0);
    Call* call = NewCall(64);
    EXPECT_EQ(call->AddCTIClientToHistory("early", 10), 1);
    EXPECT_EQ(call->AddCTIClientToHistory("now", 0), 1);
    ASSERT_EQ(call->GetNumCTIClients(), 2);
    EXPECT_EQ(call->GetCTIClient(0)->m_ClientSignature, "early");
    EXPECT_EQ(call->GetCTIClient(0)->m_TimeStamp, 10u);
    ASSERT_EQ(call->GetCTIClient(1)->m_ClientSignature, "now");
    // The machine's own zone turns the local fields into seconds: within a day of noon UTC.
    const int64_t stamp = call->GetCTIClient(1)->m_TimeStamp;
    EXPECT_LE(std::llabs(stamp - kNoonSeconds), 14 * 3600) << stamp;
}

TEST_F(CallTest, SourceConnectionOfAnotherCallIDChangesNothing) {
    Call* call = NewActiveCall(100);
    const CSTAConnectionRecord other = Connection(101, "5001");
    EXPECT_FALSE(call->SetSourceConnection(&other, "5001", 3, 1, 0, 0, CS_CONNECT, 1));
    EXPECT_TRUE(Traced("Call::SetSourceConnection - CallID mis-match Connection=(CallID=101 Dev=5001"));
    EXPECT_EQ(call->GetSourceConnection().GetCallID(), -1);
    EXPECT_FALSE(call->SetSourceConnection(nullptr, "5001", 3, 1, 0, 0, CS_CONNECT, 1));
    // A call that is not active is refused the same way.
    Call* idle = NewCall(102);
    const CSTAConnectionRecord own = Connection(102, "5001");
    EXPECT_FALSE(idle->SetSourceConnection(&own, nullptr, -1, -1, 3, 0, CS_NULL, 0));
    EXPECT_EQ(idle->GetSourceConnection().GetCallID(), -1);
}

TEST_F(CallTest, ConnectionsBindTheAgentOnItsLine) {
    agents.agents["5001"] = CallAgentRef{"agent1", "sig1"};
    agents.agents["5002"] = CallAgentRef{"agent2", "sig2"};
    Call* call = NewActiveCall(200);
    call->SetInvokeID(77);
    const CSTAConnectionRecord source = Connection(200, "5001.d");
    CallAgentRef found;
    EXPECT_TRUE(call->SetSourceConnection(&source, "5001", 12, 1, 0, 9, CS_CONNECT, 1, &found));
    EXPECT_EQ(found.agentID, "agent1");
    EXPECT_STREQ(call->GetSourceAgentID(), "agent1");
    EXPECT_EQ(call->GetSourceConnection().GetState(), CS_CONNECT);
    // The silent monitor line binds the agent but stores no agent id.
    const CSTAConnectionRecord destination = Connection(200, "5002.d");
    EXPECT_TRUE(
        call->SetDestinationConnection(&destination, "5002", 14, 2, LT_SILENT_MONITOR, 0, CS_ALERTING));
    EXPECT_EQ(call->GetDestinationAgentID(), nullptr);
    EXPECT_STREQ(call->GetDestinationAgentExtension(), "5002");
    // Another agent on the destination: the old one is released and the invoke id goes to the new one.
    call->SetPeripheralCallType(7);
    EXPECT_TRUE(call->SetDestinationConnection(&destination, "5001", 14, 3, 0, 0, CS_CONNECT));
    EXPECT_EQ(agents.log, (std::vector<std::string>{"bind 0 agent1 1/0 sg12 ct-1 cti",
                                                    "bind 1 agent2 2/9 sg14 ct-1 shadow cti",
                                                    "invoke agent1 77", "bind 1 agent1 3/0 sg14 ct7 cti"}));
    EXPECT_EQ(call->GetNumCTIClients(), 2);
    // An agent with an invalid line is only traced.
    EXPECT_TRUE(call->SetSourceConnection(&source, "5001", 12, 11, 0, 0, CS_CONNECT, 1));
    EXPECT_TRUE(
        Traced("Call::SetSourceConnection (PID=5) - Invalid agent data (Extension=5001 SkillGroup=12 "
               "Line=11 Linetype=0)"));
}

TEST_F(CallTest, ReclassifyLineInfoStoresOnlyValidLines) {
    Call* call = NewActiveCall(300);
    LnqSetTraceMask(0x40);
    const struct {
        int32_t handle, type, source, srcHandle, srcType, dstHandle, dstType;
    } cases[] = {
        {11, 0, 1, -1, 3, -1, 3},  // handle above 10: only traced
        {2, 3, 1, -1, 3, -1, 3},   // LT_UNKNOWN is no line
        {2, 10, 0, -1, 3, -1, 3},  // nor LT_NON_ACD_IN
        {2, 1, 1, 2, 1, -1, 3},   {4, 9, 0, 2, 1, 4, 9},
    };
    for (const auto& c : cases) {
        call->ReclassifyLineInfo(c.handle, c.type, c.source);
        EXPECT_EQ(call->GetSourceConnection().GetLineHandle(), c.srcHandle) << c.handle << "/" << c.type;
        EXPECT_EQ(call->GetSourceConnection().GetLineType(), c.srcType);
        EXPECT_EQ(call->GetDestinationConnection().GetLineHandle(), c.dstHandle);
        EXPECT_EQ(call->GetDestinationConnection().GetLineType(), c.dstType);
    }
    EXPECT_TRUE(Traced("ReclassifyLineInfo: (PID=5) LineHandle=11 LineType=LT_INBOUND_ACD(SRC)"));
}

TEST_F(CallTest, CopyConnectionsTakeTheOtherCallsEndAsConnected) {
    agents.agents["5001"] = CallAgentRef{"agent1", ""};
    Call* a = NewActiveCall(400);
    Call* b = NewActiveCall(401);
    const CSTAConnectionRecord destination = Connection(400, "5001");
    a->SetDestinationConnection(&destination, "5001", 3, 1, 0, 0, CS_ALERTING);
    b->CopyDestinationConnectionOf(&b->GetSourceConnection(), a);
    EXPECT_EQ(b->GetSourceConnection().CompareConnection(a->GetDestinationConnection()), 0);
    EXPECT_EQ(b->GetSourceConnection().GetState(), CS_CONNECT);
    EXPECT_STREQ(b->GetSourceAgentID(), "agent1");
    EXPECT_EQ(b->GetSourceConnection().GetLineHandle(), 1);
    EXPECT_STREQ(b->GetAgentIDForConnection(&destination), "agent1");
    const CSTAConnectionRecord elsewhere = Connection(400, "9999");
    EXPECT_EQ(a->GetAgentIDForConnection(&elsewhere), nullptr);
}

// Calls travel with the state: the receiving side rebuilds them (same checksum) in their pool.
TEST_F(CallTest, CallsSurviveAStateTransfer) {
    // The peripheral's timers stay out of this state (the timer service is not part of it).
    for (int32_t kind = 1; kind <= 21; ++kind) {
        if (PeripheralTimer* timer = peripheral->GetTimer(kind)) timer->Cancel();
    }
    Call* call = NewActiveCall(500);
    const CSTAConnectionRecord source = Connection(500, "7001", 1);
    call->SetSourceConnection(&source, nullptr, -1, -1, 3, 0, CS_ALERTING, 0);
    call->SetANI("5551212");
    call->SetInboundCall();
    call->AddCTIClientToHistory("sigA", 4);
    // A VRU peripheral of type 10 finds its call control call by the correlation ids it was filed under
    // (the router's, whatever the call's own) on the receiving side too.
    peripheral->SetVRUType(10);
    call->SetCorrelationID("corr-500");
    peripheral->SetCorrelatedCall(call, "router-500");
    Call* freed = NewActiveCall(501);
    peripheral->Calls().RemoveActiveCall(freed);
    ASSERT_TRUE(CallPool::Find(*peripheral)->Free(freed));
    // A call waiting in the pending cleared table comes back there, holder bit and all.
    Call* cleared = NewCall(502);
    const CSTAConnectionRecord clearedEnd = Connection(502, "7002");
    cleared->SetDestinationConnection(&clearedEnd, nullptr, -1, -1, 3, 0, CS_CONNECT);
    ASSERT_EQ(peripheral->Calls().AddPendingClearedCall(
                  cleared, Call::KeyOf(cleared->GetDestinationConnection()), nullptr),
              0);
    ASSERT_TRUE(cleared->IsPendingClearedCall());
    transfer_test::StateRecords records;
    uint32_t sent = 0;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records, &sent), 1);
    controller_test::DestroyModel(info);
    const int receiveResult = transfer_test::ReceiveStateRecords(records);
    for (const auto& record : outputs.displayed) {
        if (receiveResult != 1) std::printf("%s\n", LnqPlainEventText(record.data()).c_str());
    }
    ASSERT_EQ(receiveResult, 1);
    EXPECT_FALSE(Traced("(FAILED)"));
    EXPECT_EQ(TransferBuilder().ComputeChecksum(1), sent);
    QVOCtrlBlock* received = info->PeekQVOCtrlBlock();
    ASSERT_NE(received, nullptr);
    auto* owner = dynamic_cast<Peripheral*>(received->FindPeripheral(5));
    ASSERT_NE(owner, nullptr);
    CallPool* pool = CallPool::Find(*owner);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->GetNumCallsInUse(), 2);
    EXPECT_EQ(pool->GetNumFreeCalls(), 30);
    EXPECT_EQ(pool->GetNumAllocated(), 32);
    // The received call files itself again in its peripheral's active call table.
    EXPECT_EQ(owner->Calls().GetNumCalls(), 1);
    auto* back = static_cast<Call*>(owner->Calls().FindCall(500));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetReferenceHolders() & kHolderActiveCalls, kHolderActiveCalls);
    EXPECT_EQ(back->GetCallID(), 500);
    EXPECT_EQ(back->GetHashIndex(), 500 % 257);
    EXPECT_EQ(back->GetPeripheral(), owner);
    EXPECT_STREQ(back->GetANI(), "5551212");
    EXPECT_EQ(owner->GetCorrelatedCall("router-500"), back);
    EXPECT_EQ(owner->GetCorrelatedCall("corr-500"), nullptr);
    EXPECT_EQ(owner->GetNumCorrelatedCalls(), 1);
    EXPECT_TRUE(back->IsInboundCall());
    EXPECT_TRUE(back->IsInActiveCallHash());
    EXPECT_EQ(back->GetActiveCallRefCount(), 1);
    EXPECT_STREQ(back->GetSourceConnection().GetDeviceID(), "7001");
    EXPECT_EQ(back->GetSourceConnection().GetDeviceIDType(), 1);
    EXPECT_EQ(back->GetSourceConnection().GetState(), CS_ALERTING);
    ASSERT_EQ(back->GetNumCTIClients(), 1);
    EXPECT_EQ(back->GetCTIClient(0)->m_ClientSignature, "sigA");
    auto* clearedBack = static_cast<Call*>(owner->Calls().FindClearedCall(502));
    ASSERT_NE(clearedBack, nullptr);
    EXPECT_EQ(clearedBack->GetReferenceHolders(), kHolderPendingCleared);
    EXPECT_EQ(clearedBack->GetReferenceCount(), 2);
    EXPECT_EQ(owner->Calls().GetNumClearedCalls(), 1);
}

// The peripheral's tables hold the calls of the call model: the bulk end of the peripheral ends them and
// gives them back to the pool; a call the pool frees while still marked as filed leaves the tables.
TEST_F(CallTest, ThePeripheralsTablesHoldAndEndRealCalls) {
    CallPool* pool = CallPool::FindOrCreate(*peripheral);
    PeripheralCallLists& lists = peripheral->Calls();
    // A new call starts as a CTI call; the plain one is not.
    Call* plain = NewActiveCall(600);
    plain->SetCTICall(0);
    Call* cti = NewActiveCall(601);
    cti->SetState(CS_CONNECT);
    Call* cleared = NewCall(602);
    const CSTAConnectionRecord end = Connection(602, "8002");
    cleared->SetDestinationConnection(&end, nullptr, -1, -1, 3, 0, CS_CONNECT);
    ASSERT_EQ(lists.AddPendingClearedCall(cleared, Call::KeyOf(cleared->GetDestinationConnection()), nullptr),
              0);
    EXPECT_EQ(lists.FindCall(600), plain);
    EXPECT_EQ(plain->GetReferenceCount(), 2);  // its own and the active table's
    EXPECT_EQ(lists.GetNumCalls(), 2);
    EXPECT_EQ(lists.GetNumClearedCalls(), 1);
    EXPECT_EQ(pool->GetNumCallsInUse(), 3);

    // Without a QTF link the calls are not forced: the plain call and the cleared one end; the CTI call
    // stays, awaiting its party update, until the calls awaiting one are ended.
    lists.TerminateAllCalls(0);
    EXPECT_EQ(lists.FindCall(600), nullptr);
    EXPECT_EQ(lists.FindClearedCall(602), nullptr);
    EXPECT_EQ(lists.GetNumClearedCalls(), 0);
    ASSERT_EQ(lists.FindCall(601), cti);
    EXPECT_TRUE(cti->IsCallPartyUpdatePending());
    EXPECT_EQ(pool->GetNumCallsInUse(), 1);
    lists.EndCallsAwaitingPartyUpdate();
    EXPECT_EQ(lists.FindCall(601), nullptr);
    EXPECT_EQ(lists.GetNumCalls(), 0);
    EXPECT_EQ(pool->GetNumCallsInUse(), 0);

    // A call whose holder reference was dropped behind the table's back: the pool takes it out of the
    // table before reusing it.
    Call* dead = NewActiveCall(700);
    dead->RemoveReference(kHolderActiveCalls);
    ASSERT_TRUE(pool->Free(dead));
    EXPECT_TRUE(Traced("Peripheral::RemoveReferenceToDeadCall"));
    EXPECT_EQ(lists.FindCall(700), nullptr);
    // A new call ID moves the call's bucket with it.
    Call* moved = NewCall(5);
    moved->SetCallID(5 + 257 * 3);
    EXPECT_EQ(moved->GetHashIndex(), static_cast<const PeripheralCall*>(moved)->GetHashIndex());
}

}  // namespace call_test_local

namespace call_test_local {

// Ten exchange entries, all empty, with variable `index` (1-based) set to `text`.
void Vars(Call::PeripheralVariables* vars, int32_t index, const char* text) {
    std::memset(vars, 0, sizeof *vars);
    std::snprintf((*vars)[index - 1], sizeof(*vars)[index - 1], "%s", text);
}

class CallVariablesTest : public CallModelTest {
  protected:
    Call* NewCall(int32_t callID) { return CallPool::FindOrCreate(*peripheral)->Allocate(callID); }
    // The peripheral's CTI variable map from its configuration text ("/CTI=NNY": variable 3 is CTI's).
    void ConfigureMap(const char* text) {
        config_rows_kq::PeripheralConfigRecord row;
        row.Operation = 1;
        row.PDServicePeripheralID = 12;
        row.ClientType = peripheral->GetClientType();
        row.PDServiceVariableConfig = text;
        peripheral->SetConfiguration(row);
    }
};

// Who may write variable 3: the peripheral and CTI contest it through the map; the router always
// writes; only CTI empties a value; the unchanged marker and an equal value change nothing.
TEST_F(CallVariablesTest, PrecedenceOfTheWritersAsOneTable) {
    constexpr int32_t P = 1, R = 2, C = 3;
    const struct {
        const char* name;
        bool ctiOwnsVar3;
        int32_t firstSource;
        int32_t source;
        const char* entry;
        int32_t ignoreEmpty;
        const char* expected;
        int32_t protectedMask;
        bool contextBit;
    } cases[] = {
        {"peripheral over CTI, map clear", false, C, P, "new", 0, "new", 0, true},
        {"peripheral over CTI, map set", true, C, P, "new", 0, "old", 0x4000, false},
        {"CTI over peripheral, map set", true, P, C, "new", 0, "new", 0, true},
        {"CTI over peripheral, map clear", false, P, C, "new", 0, "old", 0x4000, false},
        {"router always writes", true, C, R, "new", 0, "new", 0, true},
        {"CTI empties", false, C, C, "", 0, "", 0, true},
        {"CTI empty ignored when told", false, C, C, "", 1, "old", 0, false},
        {"peripheral never empties", false, P, P, "", 0, "old", 0, false},
        {"unchanged marker", false, P, C, "\xFF", 0, "old", 0, false},
        {"equal value", false, P, P, "old", 0, "old", 0, false},
    };
    for (const auto& c : cases) {
        ConfigureMap(c.ctiOwnsVar3 ? "/CTI=NNY" : "");
        Call* call = NewCall(70);
        Call::PeripheralVariables vars;
        Vars(&vars, 3, "old");
        call->SetPeripheralVariables(&vars, c.firstSource, 0);
        call->ResetCallContextFlags();
        Vars(&vars, 3, c.entry);
        EXPECT_EQ(call->SetPeripheralVariables(&vars, c.source, c.ignoreEmpty), c.protectedMask) << c.name;
        ASSERT_NE(call->GetPeripheralVariable(2), nullptr) << c.name;
        EXPECT_STREQ(call->GetPeripheralVariable(2), c.expected) << c.name;
        EXPECT_EQ((call->GetCallContextFlags() & 0x4000) != 0, c.contextBit) << c.name;
        EXPECT_EQ(call->GetPeripheralVariable(0), nullptr) << c.name;  // empty entries set nothing
        ASSERT_TRUE(CallPool::Find(*peripheral)->Free(call)) << c.name;
    }
}

TEST_F(CallVariablesTest, ExchangeFormIsCutAtFortyAndMergedForAPeer) {
    ConfigureMap("/CTI=NY");
    Call* call = NewCall(71);
    Call::PeripheralVariables vars;
    Vars(&vars, 1, std::string(40, 'a').c_str());
    std::memset(vars[0] + 40, 'b', 1);  // a 41st character without NUL is not read
    std::snprintf(vars[1], sizeof vars[1], "cti");
    call->SetPeripheralVariables(&vars, 3, 0);
    EXPECT_EQ(std::string(call->GetPeripheralVariable(0)), std::string(40, 'a'));
    Call::PeripheralVariables out;
    call->GetPeripheralVariables(&out);
    EXPECT_EQ(out[0][40], '\0');
    EXPECT_STREQ(out[2], "");
    // A peer's entry keeps its value unless it is empty or the variable is CTI's under the map.
    Vars(&out, 1, "peer");
    std::snprintf(out[1], sizeof out[1], "peer2");
    call->MergePeripheralVariables(&out);
    EXPECT_STREQ(out[0], "peer");
    EXPECT_STREQ(out[1], "cti");
    // From another call: its values come over except where this call's CTI value is protected.
    Call* other = NewCall(72);
    Vars(&vars, 2, "periph");
    std::snprintf(vars[3], sizeof vars[3], "four");
    other->SetPeripheralVariables(&vars, 1, 0);
    call->ResetCallContextFlags();
    call->MergePeripheralVariablesFromCall(*other);
    EXPECT_STREQ(call->GetPeripheralVariable(1), "cti");
    EXPECT_STREQ(call->GetPeripheralVariable(3), "four");
    EXPECT_EQ(call->GetPeripheralVariableSource(3), 1);
    EXPECT_EQ(call->GetCallContextFlags(), 0x1000 << 3);
    // No array frees every variable.
    call->SetPeripheralVariables(nullptr, 2, 0);
    EXPECT_EQ(call->GetPeripheralVariable(0), nullptr);
    EXPECT_EQ(call->GetPeripheralVariableSource(0), 2);
}

// ECC enters a call only as a well-formed image of at most 2000 bytes; a refused image leaves the call's
// ECC as it was; the same bytes again raise no context flag; size 0 removes it.
TEST_F(CallVariablesTest, ECCIsStoredOnlyAsAWellFormedImage) {
    Call* call = NewCall(73);
    const uint8_t image[] = {1,    0,    0,    0,    'a', 'b', 0,
                             0xFE, 0xFF, 0xFF, 0xFF, 1,   'x', 0};  // scalar 1, array 2
    ASSERT_EQ(call->SetECCBindata(sizeof image, image), 0);
    EXPECT_EQ(call->GetCallContextFlags() & 0x200, 0x200);
    std::vector<uint8_t> big(2001, 0);
    const std::vector<uint8_t> cut = {1, 0, 0};
    const std::vector<uint8_t> unterminated = {1, 0, 0, 0, 'a'};
    const struct {
        const char* name;
        int32_t size;
        const uint8_t* data;
        int32_t result;
    } refused[] = {
        {"2001 bytes", 2001, big.data(), Call::kECCTooMuchData},
        {"negative size", -1, image, Call::kECCTooMuchData},
        {"cut id", 3, cut.data(), ecc::ECC_ERROR_BINDATA_FORMAT},
        {"value without NUL", 5, unterminated.data(), ecc::ECC_ERROR_BINDATA_FORMAT},
        {"size without data", 4, nullptr, ecc::ECC_ERROR_BINDATA_FORMAT},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(call->SetECCBindata(c.size, c.data), c.result) << c.name;
        ASSERT_EQ(call->GetECCDataSize(), static_cast<int32_t>(sizeof image)) << c.name;
        EXPECT_EQ(std::memcmp(call->GetECCData(), image, sizeof image), 0) << c.name;
    }
    call->ResetCallContextFlags();
    EXPECT_EQ(call->SetECCBindata(sizeof image, image), 0);
    EXPECT_EQ(call->GetCallContextFlags(), 0);
    // Exactly 2000 bytes of well-formed entries are taken: 285 scalars of 7 bytes and one deleted one of 5.
    std::vector<uint8_t> full;
    for (int i = 0; i < 285; ++i) full.insert(full.end(), {1, 0, 0, 0, 'a', 'b', 0});
    full.insert(full.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0});
    ASSERT_EQ(full.size(), 2000u);
    EXPECT_EQ(call->SetECCBindata(2000, full.data()), 0);
    EXPECT_EQ(call->GetECCDataSize(), 2000);
    EXPECT_EQ(call->SetECCBindata(0, nullptr), 0);
    EXPECT_EQ(call->GetECCDataSize(), 0);
    EXPECT_EQ(call->GetECCData(), nullptr);
}

class ConferenceTest : public CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        Advance(0);
    }
    // Moves the model's clock on (100 ns units).
    void Advance(uint64_t ticks) {
        now += ticks;
        info->GetGlobalObject()->SetCurrentTime(now, 0);
    }
    Call* NewCall(int32_t callID) { return CallPool::FindOrCreate(*peripheral)->Allocate(callID); }
    uint64_t now = 0x01DC000000000000ULL;
    // A controller with `count` parties, each with its own active call (ids 901 up, devices "60nn").
    Call* Conference(int32_t count, std::vector<Call*>* parties) {
        Call* controller = NewActiveCall(900);
        controller->SetConferenceControllerCall();
        for (int32_t i = 0; i < count; ++i) {
            Call* party = NewActiveCall(901 + i);
            char device[16];
            std::snprintf(device, sizeof device, "60%02d", i);
            EXPECT_NE(controller->AddConferenceParty(Connection(900, device), party, 0), nullptr);
            parties->push_back(party);
        }
        return controller;
    }
    static CSTAConnectionRecord DeviceRecord(int32_t i) {
        char device[16];
        std::snprintf(device, sizeof device, "60%02d", i);
        return Connection(900, device);
    }
    // Removes the party of device "60nn" from the controller.
    static void RemoveDevice(Call* controller, int32_t i) {
        const CSTAConnectionRecord record = DeviceRecord(i);
        ConnectionIDObj object;
        object.SetConnectionID(&record);
        controller->RemoveConferencedCall(object);
    }
};

// A party call answered at a new device: its entry on the controller's list takes the new connection
// (found by the call when neither device is on the list), and a party with a source agent takes the call's
// destination agent and skill group unless it already has one the call does not replace.
TEST_F(ConferenceTest, PartyEntryFollowsItsCallsNewConnection) {
    std::vector<Call*> parties;
    Call* controller = Conference(2, &parties);
    ConferenceParty* entry = controller->FindConferencePartyByCall(parties[0]);
    ASSERT_NE(entry, nullptr);
    entry->SetSrcAgentID("s1");
    agents.agents["7001"] = CallAgentRef{"a7", ""};
    const CSTAConnectionRecord answered = Connection(901, "7001");
    parties[0]->SetDestinationConnection(&answered, "7001", 12, 1, 0, 0, CS_CONNECT);
    CSTAConnectionRecord none;
    MakeConnectionIDRecord(&none, -1, "");
    parties[0]->UpdateConferencePartyConnection(none, answered);
    EXPECT_EQ(entry->GetCallID(), 901);
    EXPECT_STREQ(entry->GetDeviceID(), "7001");
    EXPECT_STREQ(entry->GetDstAgentID(), "a7");
    EXPECT_EQ(entry->GetDstAgentSkillGrpNumber(), 12);
    // A call that is no party changes no list; its party count is taken from its (empty) list again.
    Call* single = NewActiveCall(950);
    single->SetConferencePartyCount(2);
    single->UpdateConferencePartyConnection(none, Connection(950, "7002"));
    EXPECT_EQ(controller->FindConferenceParty(Connection(950, "7002")), nullptr);
    EXPECT_EQ(single->GetNumConferenceParties(), 0);
}

// A party leaving a conference has its agents count it: the destination agent a conferenced-in call, the
// source agent a conferenced-out call (network elements for a network consult call), each with the seconds
// in conference; a remaining party whose source was the removed device has its source agent count it too
// (network elements when the controller is a network consult) and forgets that source.
TEST_F(ConferenceTest, ALeavingPartyCountsItsAgentsConference) {
    struct Statistics : CallStatistics {
        std::vector<std::string> log;
        void AddToAgentSkillGroupElement(Peripheral&, const char* agentID, int32_t skillGroup,
                                         int32_t element, int32_t delta) override {
            log.push_back(std::string(agentID) + " sg" + std::to_string(skillGroup) + " e" +
                          std::to_string(element) + " " + std::to_string(delta));
        }
    } statistics;
    SetCallStatistics(&statistics);
    const struct {
        const char* name;
        bool partyNetwork, controllerNetwork;
        std::vector<std::string> expected;
    } cases[] = {
        {"plain",
         false,
         false,
         {"d1 sg12 e18 1", "d1 sg12 e19 30", "s1 sg13 e20 1", "s1 sg13 e21 30", "s2 sg14 e20 1",
          "s2 sg14 e21 20"}},
        {"network consult party and controller",
         true,
         true,
         {"d1 sg12 e18 1", "d1 sg12 e19 30", "s1 sg13 e75 1", "s1 sg13 e76 30", "s2 sg14 e75 1",
          "s2 sg14 e76 20"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Call*> parties;
        Call* controller = Conference(1, &parties);
        if (c.partyNetwork) parties[0]->SetNetworkConsult();
        if (c.controllerNetwork) controller->SetNetworkConsult();
        ConferenceParty* leaving = controller->FindConferencePartyByCall(parties[0]);
        ASSERT_NE(leaving, nullptr);
        leaving->SetDstAgentID("d1");
        leaving->SetDstAgentSkillGrpNumber(12);
        leaving->SetSrcAgentID("s1");
        leaving->SetSrcAgentSkillGrpNumber(13);
        Advance(10 * 10000000ULL);
        // A later party made from the leaving device.
        Call* later = NewActiveCall(950);
        ConferenceParty* staying = controller->AddConferenceParty(DeviceRecord(50), later, 0);
        ASSERT_NE(staying, nullptr);
        staying->SetSrcConnectionID(DeviceRecord(0));
        staying->SetSrcAgentID("s2");
        staying->SetSrcAgentSkillGrpNumber(14);
        Advance(20 * 10000000ULL);
        statistics.log.clear();
        RemoveDevice(controller, 0);
        EXPECT_EQ(statistics.log, c.expected);
        EXPECT_EQ(staying->GetSrcAgentID(), nullptr);
        EXPECT_EQ(staying->GetSrcDeviceID(), nullptr);
        // The staying party's source is gone: its own leaving counts no conferenced-out call.
        statistics.log.clear();
        RemoveDevice(controller, 50);
        EXPECT_TRUE(statistics.log.empty());
        CallPool* pool = CallPool::Find(*peripheral);
        pool->Free(parties[0]);
        pool->Free(later);
        peripheral->Calls().RemoveActiveCall(controller);
        pool->Free(controller);
    }
    SetCallStatistics(nullptr);
}

// A conference that collapses to two parties stamps the removed party call's end time; a larger one, a
// dummy party call and a party without a call are not stamped.
TEST_F(ConferenceTest, CollapseToTwoPartiesAsOneTable) {
    const struct {
        const char* name;
        int32_t parties;
        bool dummy;
        int32_t remaining;
        bool stamped;
    } cases[] = {
        {"three to two", 3, false, 2, true},
        {"two to one", 2, false, 1, true},
        {"four to three", 4, false, 3, false},
        {"dummy party call", 3, true, 2, false},
    };
    for (const auto& c : cases) {
        std::vector<Call*> parties;
        Call* controller = Conference(c.parties, &parties);
        ASSERT_EQ(controller->GetConferenceListCount(), c.parties) << c.name;
        Call* removed = parties[0];
        if (c.dummy) removed->SetDummyConferencePartyCall();
        Advance(30 * 10000000ULL);  // thirty seconds in conference
        RemoveDevice(controller, 0);
        EXPECT_EQ(controller->GetConferenceListCount(), c.remaining) << c.name;
        EXPECT_EQ(removed->GetConferenceEndTime() != 0, c.stamped) << c.name;
        EXPECT_EQ(removed->GetConferenceTime(), 30 * 10000000ULL) << c.name;
        EXPECT_EQ(controller->GetConferenceTime(), 30 * 10000000ULL) << c.name;
        EXPECT_EQ(removed->GetConferenceControllerCall(), nullptr) << c.name;
        EXPECT_EQ(removed->GetReferenceCount(), 1) << c.name;  // neither party nor controller holds it
        // The remaining parties still hold the controller.
        EXPECT_EQ(controller->GetReferenceHolders() & kHolderConferenceController,
                  kHolderConferenceController)
            << c.name;
        for (size_t i = 1; i < parties.size(); ++i) RemoveDevice(controller, static_cast<int32_t>(i));
        EXPECT_EQ(controller->GetReferenceHolders() & kHolderConferenceController, 0u) << c.name;
        CallPool* pool = CallPool::Find(*peripheral);
        for (Call* party : parties) EXPECT_TRUE(pool->Free(party)) << c.name;
        peripheral->Calls().RemoveActiveCall(controller);
        EXPECT_TRUE(pool->Free(controller)) << c.name;
    }
}

TEST_F(ConferenceTest, AddingPartiesRefusesInvalidAndDuplicateConnections) {
    std::vector<Call*> parties;
    Call* controller = Conference(1, &parties);
    // The controller takes its party out of the active call table and holds it.
    EXPECT_FALSE(parties[0]->IsPeripheralActiveCall());
    EXPECT_EQ(parties[0]->GetConferenceControllerCall(), controller);
    EXPECT_EQ(parties[0]->GetReferenceHolders(), kHolderConferenceParty);
    EXPECT_EQ(peripheral->Calls().FindCallByConnectionID({900, "6000", 0}), parties[0]);
    EXPECT_EQ(controller->AddConferenceParty(Connection(900, "6000"), parties[0], 0), nullptr);
    EXPECT_TRUE(
        Traced("AddConferencedCall - Requested connection (CallID=900 DeviceID=6000 DevTyp=Static) "
               "already conferenced with call."));
    EXPECT_EQ(controller->AddConferenceParty(Connection(-1, "6009"), nullptr, 0), nullptr);
    EXPECT_TRUE(Traced("invalid CallID."));
    // Call id -1 with a party call: a blind connection of that call's id.
    Call* blind = NewActiveCall(950);
    ConferenceParty* party = controller->AddConferenceParty(Connection(-1, "6009"), blind, 0);
    ASSERT_NE(party, nullptr);
    EXPECT_EQ(party->GetCallID(), 950);
    EXPECT_STREQ(party->GetDeviceID(), "BLIND_CONNECTION");
    EXPECT_EQ(controller->GetCallContextFlags() & 0x80, 0x80);
    // A call that is not a controller: the last removal books the time to the call itself.
    Call* plain = NewCall(960);
    Call* other = NewCall(961);
    ASSERT_NE(plain->AddConferenceParty(Connection(961, "7000"), other, 0), nullptr);
    Advance(5 * 10000000ULL);
    const CSTAConnectionRecord record = Connection(961, "7000");
    ConnectionIDObj byCallID;
    byCallID.SetConnectionID(&record);
    plain->RemoveConferencedCall(byCallID);
    EXPECT_EQ(plain->GetConferenceListCount(), 0);
    EXPECT_EQ(plain->GetConferenceTime(), 5 * 10000000ULL);
}

// A conference travels with the state: the parties come back on the controller's list, each holding its
// call again, and the tables find the party call through the controller.
TEST_F(ConferenceTest, AConferenceSurvivesAStateTransfer) {
    for (int32_t kind = 1; kind <= 21; ++kind) {
        if (PeripheralTimer* timer = peripheral->GetTimer(kind)) timer->Cancel();
    }
    std::vector<Call*> parties;
    Conference(2, &parties);
    transfer_test::StateRecords records;
    uint32_t sent = 0;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records, &sent), 1);
    controller_test::DestroyModel(info);
    const int receiveResult = transfer_test::ReceiveStateRecords(records);
    for (const auto& record : outputs.displayed) {
        if (receiveResult != 1) std::printf("%s\n", LnqPlainEventText(record.data()).c_str());
    }
    ASSERT_EQ(receiveResult, 1);
    EXPECT_FALSE(Traced("(FAILED)"));
    EXPECT_EQ(TransferBuilder().ComputeChecksum(1), sent);
    auto* owner = dynamic_cast<Peripheral*>(info->PeekQVOCtrlBlock()->FindPeripheral(5));
    ASSERT_NE(owner, nullptr);
    auto* controller = static_cast<Call*>(owner->Calls().FindCall(900));
    ASSERT_NE(controller, nullptr);
    ASSERT_EQ(controller->GetConferenceListCount(), 2);
    EXPECT_EQ(controller->GetNumConferenceParties(), 2);
    auto* party = static_cast<Call*>(owner->Calls().FindCallByConnectionID({900, "6001", 0}));
    ASSERT_NE(party, nullptr);
    EXPECT_EQ(party->GetCallID(), 902);
    EXPECT_EQ(party->GetConferenceControllerCall(), controller);
    EXPECT_EQ(party->GetReferenceHolders(), kHolderConferenceParty);
    EXPECT_EQ(controller->GetReferenceHolders(), kHolderActiveCalls | kHolderConferenceController);
}

// Moving a list keeps the order, skips a device the new controller already has and drops the excluded
// call's party; every moved party call follows its new controller, and the old one is held by nobody.
TEST_F(ConferenceTest, MovingAListDropsDuplicatesAndTheExcludedCall) {
    std::vector<Call*> parties;
    Call* from = Conference(3, &parties);  // devices 6000, 6001, 6002
    Call* to = NewActiveCall(990);
    to->SetConferenceControllerCall();
    Call* own = NewActiveCall(991);
    ASSERT_NE(to->AddConferenceParty(Connection(990, "6001"), own, 0), nullptr);
    to->MoveConferenceList(from, parties[2]);
    EXPECT_EQ(from->GetConferenceListCount(), 0);
    EXPECT_EQ(from->GetReferenceHolders() & kHolderConferenceController, 0u);
    ASSERT_EQ(to->GetConferenceListCount(), 2);
    EXPECT_EQ(to->FirstConferenceParty()->GetCall(), own);
    EXPECT_EQ(to->NextConferenceParty(to->FirstConferenceParty())->GetCall(), parties[0]);
    EXPECT_EQ(parties[0]->GetConferenceControllerCall(), to);
    for (Call* dropped : {parties[1], parties[2]}) {
        EXPECT_EQ(dropped->GetConferenceControllerCall(), nullptr);
        EXPECT_EQ(dropped->GetReferenceCount(), 1);
    }
    // A call that is not a controller takes nothing.
    Call* plain = NewCall(995);
    plain->MoveConferenceList(to, nullptr);
    EXPECT_EQ(to->GetConferenceListCount(), 2);
}

}  // namespace call_test_local
