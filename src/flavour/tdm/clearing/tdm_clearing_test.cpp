// qvo-tdm's end of a call: the termination call detail record in its TDM form (golden bytes of the fixed
// and the variable part, its bounds, and the Zelvo copy with the base skill group), the two-party collapse
// of a conference by the TDM table of cases, the end of a call that is kept, the conference helpers of the
// transfer, and the cause rules of the cleared events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "config/decoders/config_rows_test_support.h"
#include "controller/global_object.h"
#include "events/call_road/csta_call_handlers_seams.h"
#include "events/dispatch/csta_event_body.h"
#include "flavour/tdm/clearing/tdm_call_clearing.h"
#include "flavour/tdm/clearing/tdm_cleared_events.h"
#include "flavour/tdm/clearing/tdm_clearing_form.h"
#include "flavour/tdm/clearing/tdm_tcd_record.h"
#include "foundation/lnq/lnq_state.h"
#include "model/call/call_test_support.h"
#include "model/call/conference_party.h"
#include "model/call/seams/call_statistics.h"
#include "model/call/termination/call_termination.h"
#include "model/call/termination/tcd_data_package.h"
#include "model/call/termination/tcd_record.h"
#include "model/call/termination/termination_services.h"
#include "model/trunk/trunk.h"

namespace tdm_clearing_test_local {

using call_test::CallModelTest;
constexpr uint64_t kSecond = 10'000'000ull;

template <class T>
void SetMember(StdObjectBase& object, const char* name, T value) {
    object.MakeFieldTable(1);
    for (const MemberDescription& entry : object.GetClassInfo()->members.entries) {
        if (entry.name != name) continue;
        ASSERT_EQ(entry.size, static_cast<int32_t>(sizeof(T))) << name;
        std::memcpy(reinterpret_cast<char*>(&object) + entry.offset, &value, sizeof value);
        return;
    }
    FAIL() << "no member " << name;
}

void SetTextMember(Call& call, const char* name, const char* text) {
    call.MakeFieldTable(1);
    for (const MemberDescription& entry : call.GetClassInfo()->members.entries) {
        if (entry.name != name) continue;
        AssignFieldString(*reinterpret_cast<char**>(
                              reinterpret_cast<char*>(static_cast<StdObjectBase*>(&call)) + entry.offset),
                          text);
        return;
    }
    FAIL() << "no member " << name;
}

// The agents, skill groups and services the record reads.
struct RecordTargets : TdmRecordTargets {
    std::map<std::string, TerminationAgent> agents;
    std::map<int32_t, TdmRecordSkillGroup> groups;       // by full number
    std::map<std::string, TdmRecordSkillGroup> members;  // "agent/number"
    bool FindAgent(Peripheral&, const char* agentID, TerminationAgent* agent) override {
        auto found = agents.find(agentID);
        if (found == agents.end()) return false;
        *agent = found->second;
        return true;
    }
    bool FindSkillGroup(Peripheral&, int32_t number, TdmRecordSkillGroup* group) override {
        auto found = groups.find(number);
        if (found == groups.end()) return false;
        *group = found->second;
        return true;
    }
    bool FindMembership(Peripheral&, const char* agentID, int32_t number,
                        TdmRecordSkillGroup* group) override {
        auto found = members.find(std::string(agentID) + "/" + std::to_string(number));
        if (found == members.end()) return false;
        *group = found->second;
        return true;
    }
    int32_t ServiceSkillTargetID(Peripheral&, int32_t number) override { return 8000 + number; }
};

struct Publisher : TCDPublisher {
    std::vector<int32_t> skillGroups;
    std::vector<int32_t> agents;
    void PublishTCD(const QEX::TCDData& p) override {
        skillGroups.push_back(p.GetSkillGroupSkillTargetID());
        agents.push_back(p.GetAgentSkillTargetID());
    }
};

struct LineAgents : TerminationAgents {
    bool holds = false;
    bool FindAgent(Peripheral&, const char* agentID, TerminationAgent*) override {
        return std::strcmp(agentID, "A77") == 0;
    }
    bool LineHoldsConnection(Peripheral&, const char*, const ConnectionIDObj&, int32_t) override {
        return holds;
    }
};

std::string Hex(const std::vector<uint8_t>& bytes, size_t from = 0, size_t to = std::string::npos) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = from; i < bytes.size() && i < to; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0xF];
    }
    return text;
}

std::string LE(uint32_t value) {
    return Hex({static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)});
}

int32_t Word(const std::vector<uint8_t>& record, size_t offset) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(record[offset + i]) << (8 * i);
    return static_cast<int32_t>(value);
}

config_rows::TrunkConfigRecord TrunkRow(int32_t id, int32_t number) {
    const config_rows_test::Row row = config_rows_test::Row().I32(id).U16(6).U16(0).I32(number).I32(-1);
    const uint8_t* cursor = row.bytes.data();
    config_rows::TrunkConfigRecord record;
    EXPECT_TRUE(config_rows::TrunkConfigRecord::Read(1, cursor, row.bytes.data() + row.bytes.size(), record,
                                                     config_rows::DefaultRowReporter()));
    return record;
}

// A TDM event over its image, as the dispatch hands it to the clearing handlers.
struct ClearingEvent {
    ClearingEvent(CSTAImage& image, Peripheral* peripheral, const CSTAConnectionRecord& connection,
                  Call* call, AcdEventKind kind, int32_t clientType) {
        context.image = &image;
        context.peripheral = peripheral;
        context.connection = connection;
        context.call = call;
        tdm.context = &context;
        tdm.kind = kind;
        tdm.clientType = clientType;
    }
    ClearingEvent(const ClearingEvent&) = delete;
    ClearingEvent& operator=(const ClearingEvent&) = delete;
    CstaEventContext context;
    TdmCstaEvent tdm;
};

class TdmClearingTest : public CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        Call::SetTVLForm(false);
        SetCallEnding(&termination);
        SetClosedCallRecordLayout(&layout);
        SetTdmRecordTargets(&targets);
        SetTCDPublisher(&publisher);
        att = AddPeripheral(6, 12);
        LnqSetTraceMask(0x40);
        info->GetGlobalObject()->SetCurrentTime(kStart, 0);
        agents.agents["4001"] = CallAgentRef{"A77", ""};
        agents.agents["4002"] = CallAgentRef{"B88", ""};
        targets.agents["A77"] = TerminationAgent{5001, 6001, "A77", "4001", "S-1"};
        targets.agents["B88"] = TerminationAgent{5002, 6002, "B88", "0x4002", "S-2"};
    }
    void TearDown() override {
        SetCallEnding(nullptr);
        SetClosedCallRecordLayout(nullptr);
        SetTdmRecordTargets(nullptr);
        SetTCDPublisher(nullptr);
        SetTerminationAgents(nullptr);
        Call::SetTVLForm(true);
        LnqSetTraceMask(0);
        CallModelTest::TearDown();
    }
    static CSTAConnectionRecord Record(int32_t callID, const char* device) {
        return Connection(callID, device);
    }
    struct Object : ConnectionIDObj {
        Object(int32_t callID, const char* device) {
            const CSTAConnectionRecord record = Record(callID, device);
            SetConnectionID(&record);
        }
    };
    static void SetSource(Call& call, const char* device) {
        const CSTAConnectionRecord record = Record(call.GetCallID(), device);
        call.SetSourceConnection(&record, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
    }
    static void SetDestination(Call& call, const char* device) {
        const CSTAConnectionRecord record = Record(call.GetCallID(), device);
        call.SetDestinationConnection(&record, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT);
    }
    // The record of the call as the installed layout reserves and builds it.
    std::vector<uint8_t> Build(Call& call, int32_t disposition) {
        std::vector<uint8_t> record(static_cast<size_t>(GetClosedCallRecordSize(call)), 0xEE);
        const int32_t written =
            BuildClosedCallRecord(call, record.data(), static_cast<int32_t>(record.size()), disposition);
        EXPECT_EQ(written, static_cast<int32_t>(record.size()));
        return record;
    }

    TdmCallTermination termination;
    TdmClosedCallRecordLayout layout;
    RecordTargets targets;
    Publisher publisher;
    Peripheral* att = nullptr;
};

// A call answered by agent A77 in priority sub-group 2 of skill group 101 on an ATT peripheral: the record
// in the TDM layout, byte for byte; the Zelvo copy names the base skill group.
TEST_F(TdmClearingTest, GoldenRecordFixedAndVariablePart) {
    constexpr int32_t kSubGroup = 0x02000065;
    targets.groups[kSubGroup] = TdmRecordSkillGroup{7012, 7001};
    Call* call = NewActiveCall(101, att);
    const CSTAConnectionRecord source = Record(101, "5551234");
    call->SetSourceConnection(&source, "4002", 11, 1, 0, 0, CS_CONNECT, 0);
    const CSTAConnectionRecord destination = Record(101, "4001");
    call->SetConnected(&destination, "4001", kSubGroup, 2, 0, 0);
    call->SetPeripheralCallType(4);
    call->SetEventCause(1002);  // abandoned: disposition 2
    call->SetRouterCallKey(RouterCallKey{150001, 150002}, 37);
    call->SetInvokeID(39);
    call->SetServicePeripheralNumber(44);
    call->SetWrapupTime(4 * kSecond);
    SetMember<int32_t>(*call, "m_NewTransaction", 1);
    SetMember<uint8_t>(*call, "m_AnsweredWithinServiceLevel", 'N');
    SetMember<int32_t>(*call, "m_NetworkTime", 21);
    SetMember<int32_t>(*call, "m_DurationTime", 23);
    SetMember<uint64_t>(*call, "m_RingTime", 3 * kSecond);
    SetMember<uint64_t>(*call, "m_QueueTime", 6 * kSecond);
    SetMember<uint64_t>(*call, "m_ConferenceTime", 9 * kSecond);
    SetMember<int32_t>(*call, "m_RouteID", 31);
    SetMember<int32_t>(*call, "m_RouteIDForRedirect", 30);
    SetMember<int32_t>(*call, "m_NetworkTargetID", 32);
    SetMember<int32_t>(*call, "m_InstrumentPortNumber", 33);
    SetMember<int32_t>(*call, "m_KWVCallKey", 1000);
    SetMember<int32_t>(*call, "m_LinkKWVCallKeyParent", 34);
    SetMember<int32_t>(*call, "m_LinkKWVCallKeyChild", 35);
    SetMember<int32_t>(*call, "m_Priority", 36);
    SetMember<int32_t>(*call, "m_CallTypeID", 38);
    SetMember<int32_t>(*call, "m_MRDomainID", 41);
    SetMember<int32_t>(*call, "m_NetworkQTime", 42);
    SetMember<int32_t>(*call, "m_RoutedSkillGroupSkillTargetID", 45);
    SetMember<int32_t>(*call, "m_RoutedServiceSkillTargetID", 46);
    SetMember<int32_t>(*call, "m_RoutedAgentSkillTargetID", 47);
    SetMember<int32_t>(*call, "m_SkillGroupDelayQTime", 48);
    SetMember<uint32_t>(*call, "m_SCT_PstnTrunkGroupChannelNumber", 49);
    SetMember<int32_t>(*call, "m_EnterpriseQTime", 50);
    SetMember<uint8_t>(*call, "m_CallQueuedByRouter", 'Q');
    SetMember<uint8_t>(*call, "m_SCT_CallOriginated", 'O');
    call->SetBadCallTag();
    call->SetDigitsDialed("8000", 0);
    Call::PeripheralVariables vars = {};
    for (int i = 0; i < 10; ++i) std::snprintf(vars[i], sizeof vars[i], "v%d", i + 1);
    call->SetPeripheralVariables(&vars, 1, 0);
    call->SetDNIS("8001");
    call->SetUserToUser("uu");
    call->SetANI("5551234");
    call->SetWrapupData("wrap");
    call->SetCallerEnteredDigits("123");
    SetTextMember(*call, "m_SCT_CallReferenceID", "ref");
    call->SetSCTCallGUID("guid");
    SetTextMember(*call, "m_SCT_LocationParamPKID", "pk");
    SetTextMember(*call, "m_SCT_LocationParamName", "loc");
    SetTextMember(*call, "m_SCT_PstnTrunkGroupID", "ptg");
    const uint8_t ecc[] = {7, 0, 0, 0, 'a', 'b', 0};
    ASSERT_EQ(call->SetECCBindata(sizeof ecc, ecc), 0);
    call->SetECCPayloadID(51);

    const std::vector<uint8_t> record = Build(*call, 13);
    const std::string golden = std::string() +
                               "f1490200"
                               "f2490200"  // router call key 150001, 150002
                               "65000000"  // call id 101
                               "04"
                               "02"
                               "4e"
                               "4e"  // type 4, disposition 2 (abandoned), new transaction 'N', answered 'N'
                               "15000000"  // network time 21
                               "17000000"  // duration 23
                               "03000000"  // ring 3
                               "00000000"  // delay
                               "09000000"  // time to abandon: ring 3 + delay 0 + local queue 6
                               "00000000"
                               "00000000"  // hold, talk
                               "04000000"  // work 4
                               "06000000"  // local queue 6
                               "ffffffff"
                               "ffffffff"  // bill rate, segment time
                               "1e000000"  // route for redirect 30
                               "20000000"  // network target 32
                               "ffffffff"  // no trunk group
                               "21000000"  // instrument port 33
                               "e8030000"
                               "22000000"
                               "23000000"  // call key 1000, parent 34, child 35
                               "89130000"  // agent 5001
                               "641b0000"  // skill group: the sub-group's own object 7012
                               "6c1f0000"  // service 44: 8044
                               "09000000"  // conference time 9
                               "24000000"  // priority 36
                               "ffffffff"  // no trunk
                               "8a130000"  // source agent 5002
                               "02000000"  // flag of an abandoned call
                               "25000000"  // sequence number 37
                               + LE(static_cast<uint32_t>(kStart >> 32)) + LE(static_cast<uint32_t>(kStart)) +
                               "26000000"
                               "27000000"  // call type id 38, invoke id 39
                               "59"
                               "51"
                               "4f"
                               "4e"  // bad call 'Y', queued by router 'Q', originated 'O', agent answers 'N'
                               "71170000"  // team 6001
                               "29000000"  // MRD 41
                               "00000000"
                               "ffffffff"  // application task disposition, reserved
                               "2a000000"  // network queue time 42
                               "2d000000"
                               "2e000000"
                               "2f000000"  // routed skill group, service, agent
                               "30000000"
                               "31000000"
                               "32000000"                 // skill group delay, PSTN channel, enterprise queue
                               "00000000"                 // protocol id 0 (ATT)
                               "33000000"                 // ECC payload 51
                               + std::string(128, '0') +  // no event times
                               "ffffffffffffffffffffffffffffffffffffffff"
                               // variable part
                               "0400383030300000"
                               "0200763100000000"
                               "0200763200000000"
                               "0200763300000000"
                               "0200763400000000"
                               "0200763500000000"
                               "0200763600000000"
                               "0200763700000000"
                               "0200763800000000"
                               "0200763900000000"
                               "0300763130000000"
                               "0400383030310000"          // DNIS
                               "0200757500000000"          // user-to-user data
                               "070035353531323334000000"  // ANI
                               "0400777261700000"          // wrap-up data
                               "0300313233000000"          // caller-entered digits
                               "00000000"                  // application data
                               "0300413737000000"          // agent A77
                               "0300423838000000"          // source agent B88
                               "0300726566000000"          // call reference id
                               "0400677569640000"          // call GUID
                               "0200706b00000000"          // location key
                               "03006c6f63000000"          // location name
                               "0300707467000000"          // PSTN trunk group id
                               "070000000700000061620000"  // ECC: 7 bytes, padded to 12
                               "00000000"
                               "00000000"
                               "00000000";  // no agent session id, two reserved texts
    EXPECT_EQ(Hex(record), golden);
    ASSERT_EQ(publisher.skillGroups.size(), 1u);
    EXPECT_EQ(publisher.skillGroups[0], 7001);  // the Zelvo copy: the base skill group
    EXPECT_EQ(publisher.agents[0], 5001);
    // The call keeps its route and service.
    EXPECT_EQ(call->GetRouteID(), 31);
    EXPECT_EQ(call->PeekServicePeripheralNumber(), 44);
}

// The rules that pick the record's agent, skill group, port, service and disposition.
TEST_F(TdmClearingTest, RecordRulesByTheirInputs) {
    const struct Case {
        const char* name;
        int32_t client;
        int32_t callType;
        int32_t destinationLineType;
        const char* destinationAgent;  // extension of the destination, "" for none
        bool membership;               // the agent has a voice membership of the base number
        bool ownGroup;                 // the full number has its own statistics object
        int32_t requested;
        int32_t eventCause;
        // expected
        int32_t agent, skillGroup, zelvoSkillGroup, port, disposition, protocol;
    } cases[] = {
        {"own group", 12, 0, 0, "4001", false, true, 13, 1013, 5001, 7012, 7001, 33, 13, 0},
        {"base membership", 12, 0, 0, "4001", true, false, 13, 1013, 5001, 6101, 6100, 33, 13, 0},
        {"no membership: -1", 12, 0, 0, "4001", false, false, 13, 1013, 5001, -1, -1, 33, 13, 0},
        {"no agent", 12, 0, 0, "", false, false, 13, 1013, -1, -1, -1, 33, 13, 0},
        {"silent monitor: source extension", 12, 0, 9, "4001", false, true, 13, 1013, 5002, -1, -1, 0x4002,
         13, 0},
        {"type 9: source extension", 12, 9, 0, "4001", false, true, 13, 1013, 5001, 7012, 7001, 0x4002, 13,
         0},
        {"type 9 without a source agent: -1", 12, 9, 0, "4001", false, true, 13, 1013, 5001, 7012, 7001, -1,
         13, 0},
        {"type 41 keeps the port", 12, 41, 0, "4001", false, true, 13, 1013, 5001, 7012, 7001, 33, 13, 0},
        {"dialer: requested", 12, 27, 0, "4001", false, true, 28, 1013, 5001, 7012, 7001, 33, 28, 0},
        {"no own disposition", 12, 0, 0, "4001", false, true, 16, 22, 5001, 7012, 7001, 33, 16, 0},
        {"media routing task agent", 47, 44, 0, "", false, false, 13, 1013, 9047, -1, -1, 33, 13, 10},
        {"client 50", 50, 0, 0, "4001", false, true, 13, 1013, 5001, 7012, 7001, 33, 13, 6},
        {"client 30", 30, 0, 0, "4001", false, true, 13, 1013, 5001, 7012, 7001, 33, 13, 12},
    };
    constexpr int32_t kSubGroup = 0x02000065;
    int32_t id = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        targets.groups.clear();
        targets.members.clear();
        if (c.ownGroup) targets.groups[kSubGroup] = TdmRecordSkillGroup{7012, 7001};
        if (c.membership) targets.members["A77/101"] = TdmRecordSkillGroup{6101, 6100};
        Peripheral* owner = c.client == 12 ? att : AddPeripheral(10 + c.client, c.client);
        Call* call = NewActiveCall(++id, owner);
        // The source's agent is unknown where the case says so.
        const char* sourceExtension =
            std::strstr(c.name, "without a source agent") != nullptr ? "4999" : "4002";
        const CSTAConnectionRecord source = Record(id, sourceExtension);
        call->SetSourceConnection(&source, sourceExtension, 11, 1, 0, 0, CS_CONNECT, 0);
        const CSTAConnectionRecord destination = Record(id, "4001");
        call->SetConnected(&destination, c.destinationAgent[0] != '\0' ? "4001" : nullptr, kSubGroup, 2,
                           c.destinationLineType, 0);
        call->SetPeripheralCallType(c.callType);
        call->SetEventCause(c.eventCause);
        call->SetTaskAgentSkillTargetID(9047);
        SetMember<int32_t>(*call, "m_InstrumentPortNumber", 33);
        publisher.skillGroups.clear();
        const std::vector<uint8_t> record = Build(*call, c.requested);
        ASSERT_GE(record.size(), 280u);
        EXPECT_EQ(Word(record, 88), c.agent);
        EXPECT_EQ(Word(record, 92), c.skillGroup);
        EXPECT_EQ(Word(record, 72), c.port);
        EXPECT_EQ(record[13], c.disposition);
        EXPECT_EQ(Word(record, 188), c.protocol);
        ASSERT_EQ(publisher.skillGroups.size(), 1u);
        EXPECT_EQ(publisher.skillGroups[0], c.zelvoSkillGroup);
        EXPECT_EQ(Hex(record, 196, 260), std::string(128, '0'));
    }
}

// Texts past their limits and an expanded call context past what a record takes: the size reserved is the
// size written, the texts are cut, the context is left out; a buffer one byte short gets nothing.
TEST_F(TdmClearingTest, SizeIsExactAndTextsAndContextAreBounded) {
    Call* call = NewActiveCall(301, att);
    SetSource(*call, "5551234");
    SetDestination(*call, "4001");
    const std::string longText(300, 'x');
    SetTextMember(*call, "m_UserToUser", longText.c_str());
    SetTextMember(*call, "m_SCT_LocationParamPKID", longText.c_str());
    const std::vector<uint8_t> big(3000, 0x41);
    SetMember<int32_t>(*call, "m_ExpandedCallContextDataSize", 3000);
    SetMember<const uint8_t*>(*call, "m_ExpandedCallContextData", big.data());
    const int32_t size = GetClosedCallRecordSize(*call);
    // 280 + 24 floating strings (131-character UUI: 136, 128-character key: 132, 22 empty: 4) + empty
    // context block (4) + 3 empty strings.
    EXPECT_EQ(size, 280 + 136 + 132 + 22 * 4 + 4 + 3 * 4);
    std::vector<uint8_t> record(static_cast<size_t>(size) + 8, 0xEE);
    EXPECT_EQ(BuildClosedCallRecord(*call, record.data(), size - 1, 13), 0);
    EXPECT_EQ(record[0], 0xEE);
    EXPECT_EQ(BuildClosedCallRecord(*call, record.data(), size, 13), size);
    EXPECT_EQ(record[static_cast<size_t>(size)], 0xEE);  // nothing past the reserved size
    SetMember<int32_t>(*call, "m_ExpandedCallContextDataSize", 0);
    SetMember<const uint8_t*>(*call, "m_ExpandedCallContextData", nullptr);
}

// Sized and built in one step, the record is the one Size and Build make: the place is asked for exactly
// the size, once; a place with no room gets nothing built and nothing published.
TEST_F(TdmClearingTest, OneStepRecordIsTheSizedAndBuiltOne) {
    struct Place final : ClosedCallRecordPlace {
        bool room = true;
        std::vector<int32_t> asked;
        std::vector<uint8_t> record;
        uint8_t* Reserve(int32_t size) override {
            asked.push_back(size);
            if (!room) return nullptr;
            record.assign(static_cast<size_t>(size), 0xEE);
            return record.data();
        }
    };
    Call* call = NewActiveCall(302, att);
    SetSource(*call, "5551234");
    SetDestination(*call, "4001");
    SetTextMember(*call, "m_UserToUser", "uui text");
    const std::vector<uint8_t> context(10, 0x41);
    SetMember<int32_t>(*call, "m_ExpandedCallContextDataSize", 10);
    SetMember<const uint8_t*>(*call, "m_ExpandedCallContextData", context.data());
    for (const int32_t disposition : {13, 19}) {
        SCOPED_TRACE(disposition);
        const std::vector<uint8_t> expected = Build(*call, disposition);
        Place place;
        EXPECT_EQ(SizeAndBuildClosedCallRecord(*call, place, disposition),
                  static_cast<int32_t>(expected.size()));
        EXPECT_EQ(place.asked, std::vector<int32_t>{static_cast<int32_t>(expected.size())});
        EXPECT_EQ(place.record, expected);
    }
    const size_t published = publisher.agents.size();
    Place full;
    full.room = false;
    EXPECT_EQ(SizeAndBuildClosedCallRecord(*call, full, 13), 0);
    EXPECT_EQ(full.asked.size(), 1u);
    EXPECT_EQ(publisher.agents.size(), published);
    SetMember<int32_t>(*call, "m_ExpandedCallContextDataSize", 0);
    SetMember<const uint8_t*>(*call, "m_ExpandedCallContextData", nullptr);
}

// A requested disposition 19 reports the ring-no-answer ring time and sequence number (reset after), and
// for a client-type-50 peripheral the redirect service; shadow call data would win over it.
TEST_F(TdmClearingTest, RingNoAnswerRecordTakesItsOwnValues) {
    Peripheral* generic = AddPeripheral(50, 50);
    Call* call = NewActiveCall(401, generic);
    SetDestination(*call, "4001");
    call->SetServicePeripheralNumber(44);
    call->SetServiceForRedirect(55);
    SetMember<uint64_t>(*call, "m_RingTime", 3 * kSecond);
    SetMember<uint64_t>(*call, "m_RONARingTime", 8 * kSecond);
    call->SetRONARouterCallKeySequenceNumber(12);
    const std::vector<uint8_t> record = Build(*call, 19);
    EXPECT_EQ(Word(record, 24), 8);
    EXPECT_EQ(Word(record, 120), 12);
    EXPECT_EQ(call->GetRONARouterCallKeySequenceNumber(), 0);
    EXPECT_EQ(Word(record, 96), 8055);
    const std::vector<uint8_t> plain = Build(*call, 13);
    EXPECT_EQ(Word(plain, 96), 8044);
    EXPECT_EQ(Word(plain, 24), 3);
}

// The TDM table of two-party cases: a conference of three loses the party of device "7000"; the parties
// left (A older, B younger unless said) collapse by the first case that applies.
TEST_F(TdmClearingTest, TwoPartyCases) {
    const char* kDropped = "DROPPED_CONNECTION";
    struct Case {
        const char* label;
        int32_t client;
        const char *aSource, *aDestination, *bSource, *bDestination;
        bool aDummy, bDummy, aMissing, bMissing, sameAge;
        char survivor;
        const char *survivorSource, *survivorDestination;
        const char* cleared;
    } cases[] = {
        {"2.dummy.1", 12, "a1", "a2", "7000", "b2", true, false, false, false, false, 'B', "a2", "b2",
         "7000"},
        {"2.dummy.2", 12, "a1", "7000", "b1", "b2", false, true, false, false, false, 'A', "a1", "b2",
         "7000"},
        {"2.dummy.1", 18, "a1", "a2", "1234.7", "b2", true, false, false, false, false, 'B', "a2", "b2",
         "1234.5"},
        {"2.dummy.2", 18, "1234.7", "a2", "b1", "b2", false, true, false, false, false, 'A', "b2", "a2",
         "1234.5"},
        {"2.dummy.1", 12, "a1", "a2", "1234.7", "b2", true, false, false, false, false, 'B', "1234.7", "b2",
         "1234.5"},
        {"2.12", 12, "a1", "a2", "b1", "b2", false, false, false, true, false, 'A', "p1", "a2", "7000"},
        {"2.13", 12, "a1", "a2", "b1", "b2", false, false, true, false, false, 'B', "p1", "b2", "7000"},
        {"2.1", 12, "a1", "7000", "b1", "7000", false, false, false, false, false, 'B', "b1", "a1", "7000"},
        {"2.1", 12, "a1", "7000", "b1", "7000", false, false, false, false, true, 'B', "b1", "a1", "7000"},
        {"2.2", 12, "a1", "7000", "7000", "b2", false, false, false, false, false, 'B', "a1", "b2", "7000"},
        {"2.3", 12, "7000", "a2", "7000", "b2", false, false, false, false, false, 'B', "a2", "b2", "7000"},
        {"2.4", 12, "7000", "a2", "b1", "7000", false, false, false, false, false, 'A', "b1", "a2", "7000"},
        {"2.5", 12, "7000", "a2", kDropped, "b2", false, false, false, false, false, 'B', "a2", "b2", "7000"},
        {"2.5", 12, "7000", "a2", "b1", "b2", false, false, false, false, false, 'B', "b1", "b2", "7000"},
        {"2.6", 12, "a1", "7000", kDropped, "b2", false, false, false, false, false, 'B', "a1", "b2", "7000"},
        {"2.7", 12, kDropped, "a2", "7000", "b2", false, false, false, false, false, 'A', "b2", "a2", "7000"},
        {"2.8", 12, kDropped, "a2", "b1", "7000", false, false, false, false, false, 'A', "b1", "a2", "7000"},
        {"2.9", 12, kDropped, "a2", kDropped, "b2", false, false, false, false, false, 'B', "a2", "b2",
         "7000"},
        {"2.10", 12, "a1", "a2", kDropped, "b2", false, false, false, false, false, 'A', "a1", "a2", "7000"},
        {"2.11", 12, "a1", "a2", "b1", "b2", false, false, false, false, false, 'A', "a1", "a2", "7000"},
    };
    int32_t base = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " on client type " + std::to_string(c.client) + " " + c.aSource +
                     "/" + c.bSource);
        base += 10;
        Peripheral* owner = c.client == 12 ? att : AddPeripheral(base, c.client);
        Call* controller = NewActiveCall(base, owner);
        controller->SetConferenceControllerCall();
        Call* p = NewActiveCall(base + 1, owner);
        SetSource(*p, "p1");
        SetDestination(*p, c.cleared);
        ASSERT_NE(controller->AddConferenceParty(Record(base, c.cleared), p, 0), nullptr);
        info->GetGlobalObject()->SetCurrentTime(kStart + kSecond, 0);
        Call* a = c.aMissing ? nullptr : NewActiveCall(base + 2, owner);
        info->GetGlobalObject()->SetCurrentTime(kStart + (c.sameAge ? 1 : 2) * kSecond, 0);
        Call* b = c.bMissing ? nullptr : NewActiveCall(base + 3, owner);
        info->GetGlobalObject()->SetCurrentTime(kStart + 5 * kSecond, 0);
        for (auto [call, source, destination] :
             {std::tuple{a, c.aSource, c.aDestination}, std::tuple{b, c.bSource, c.bDestination}}) {
            if (call == nullptr) continue;
            SetSource(*call, source);
            SetDestination(*call, destination);
        }
        if (c.aDummy) a->SetDummyConferencePartyCall();
        if (c.bDummy) b->SetDummyConferencePartyCall();
        ASSERT_NE(controller->AddConferenceParty(Record(base, "a-dev"), a, 0), nullptr);
        ASSERT_NE(controller->AddConferenceParty(Record(base, "b-dev"), b, 0), nullptr);

        EXPECT_EQ(TdmConnectionCleared(*controller, Object(base, c.cleared), p), 1);

        EXPECT_TRUE(Traced("Call::ConnectionCleared-" + std::string(c.label) +
                           " (PID=" + std::to_string(owner->GetPeripheralID()) + ") - Conference call (0x"));
        Call* survivor = c.survivor == 'A' ? a : b;
        Call* other = c.survivor == 'A' ? b : a;
        ASSERT_NE(survivor, nullptr);
        EXPECT_EQ(survivor->GetCallID(), c.survivor == 'A' ? base + 2 : base + 3);
        EXPECT_TRUE(survivor->IsPeripheralActiveCall());
        EXPECT_FALSE(survivor->HasConferenceControllerCall());
        EXPECT_EQ(survivor->GetConferenceEndTime(), 0u);  // no conference end time in this form
        EXPECT_STREQ(survivor->GetSourceConnection().GetDeviceID(), c.survivorSource);
        EXPECT_STREQ(survivor->GetDestinationConnection().GetDeviceID(), c.survivorDestination);
        if (other != nullptr) {
            EXPECT_EQ(other->GetCallID(), -1);
        }
        EXPECT_EQ(controller->GetCallID(), -1);
        EXPECT_EQ(p->GetCallID(), base + 1);
    }
}

// Three parties left: the party whose source was the cleared device shows the dropped record, the
// conference goes on.
TEST_F(TdmClearingTest, ALargerConferenceGoesOn) {
    Call* controller = NewActiveCall(600, att);
    controller->SetConferenceControllerCall();
    std::vector<Call*> parties;
    for (int i = 0; i < 4; ++i) {
        Call* party = NewActiveCall(601 + i, att);
        SetSource(*party, i == 1 ? "7000" : "x");
        SetDestination(*party, i == 0 ? "7000" : "y");
        ASSERT_NE(controller->AddConferenceParty(
                      Record(600, i == 0 ? "7000" : ("d" + std::to_string(i)).c_str()), party, 0),
                  nullptr);
        parties.push_back(party);
    }
    EXPECT_EQ(TdmConnectionCleared(*controller, Object(600, "7000"), parties[0]), 0);
    EXPECT_EQ(controller->GetConferenceListCount(), 3);
    EXPECT_STREQ(parties[1]->GetSourceConnection().GetDeviceID(), "DROPPED_CONNECTION");
    EXPECT_STREQ(parties[2]->GetSourceConnection().GetDeviceID(), "x");
    EXPECT_TRUE(Traced("Call::ConnectionCleared- (PID=6): 3 parties remain in the conference."));
}

// EndCall with finish 0 on a call whose clearing waits for an agent's line: the call stays, its trunk
// goes and its number is kept, and the trace says so; with finish set the kept call is terminated.
TEST_F(TdmClearingTest, EndCallWithoutFinishKeepsTheCallAndReleasesItsTrunk) {
    LineAgents lines;
    lines.holds = true;
    SetTerminationAgents(&lines);
    auto* trunk = new Trunk(TrunkRow(60, 53), nullptr);
    ASSERT_TRUE(att->GetTables().HashInTrunk(trunk));
    Call* call = NewActiveCall(701, att);
    call->SetTrunk(trunk);
    SetSource(*call, "5551234");
    const CSTAConnectionRecord destination = Record(701, "4001");
    call->SetConnected(&destination, "4001", 101, 2, 0, 0);
    TdmEndCall(*call, 0, 1, 0, 1);
    EXPECT_EQ(call->GetCallID(), 701);
    EXPECT_EQ(call->GetTrunk(), nullptr);
    EXPECT_EQ(call->GetKeptTrunkNumber(), 53);
    EXPECT_TRUE(Traced("Call:END - clear the Trunk, CallID = 701"));
    EXPECT_EQ(call->GetCTITerminationHint(), 0);
}

// The conference helpers: a party by device, and a transfer whose transferring device leaves the
// conference while the conference call keeps its call id.
TEST_F(TdmClearingTest, ConferenceHelpersOfTheTransfer) {
    EXPECT_EQ(CheckForDeviceInConference(nullptr, ConferenceSide::kSource, nullptr, ConferenceSide::kSource),
              nullptr);
    EXPECT_TRUE(Traced("CheckForDeviceInConference - !!ERROR!! No Primary or ConferenceControllerCall"));
    Call* controller = NewActiveCall(800, att);
    controller->SetConferenceControllerCall();
    Call* a = NewActiveCall(801, att);
    SetSource(*a, "5551234");
    SetDestination(*a, "4001");
    Call* b = NewActiveCall(802, att);
    SetSource(*b, "4001");
    SetDestination(*b, "4003");
    Call* c = NewActiveCall(803, att);
    SetSource(*c, "4001");
    SetDestination(*c, "4004");
    ASSERT_NE(controller->AddConferenceParty(Record(800, "5551234"), a, 0), nullptr);
    ASSERT_NE(controller->AddConferenceParty(Record(800, "4003"), b, 0), nullptr);
    ASSERT_NE(controller->AddConferenceParty(Record(800, "4004"), c, 0), nullptr);
    ASSERT_NE(controller->AddConferenceParty(Record(800, "4001"), a, 0), nullptr);
    Call* primary = NewActiveCall(804, att);
    SetSource(*primary, "4001");
    SetDestination(*primary, "4003");
    EXPECT_EQ(CheckForDeviceInConference(primary, ConferenceSide::kDestination, controller,
                                         ConferenceSide::kDestination),
              b);
    EXPECT_TRUE(Traced("CheckForDeviceInConference - Destination Call found 802(0x322)"));
    EXPECT_EQ(
        CheckForDeviceInConference(primary, ConferenceSide::kSource, controller, ConferenceSide::kSource), b);

    // Only a peripheral that keeps one call id per conference moves parties.
    SetMember<int32_t>(*att, "m_RulesForConferencedCallIDs", 2);
    const CSTAConnectionRecord listed[] = {Record(900, "4005")};
    CSTATransferConferencedParties(*att, a, c, listed, 1, "4001");
    EXPECT_EQ(controller->GetCallID(), 800);
    EXPECT_NE(controller->FindConferenceParty(Record(800, "4005")), nullptr);
    EXPECT_EQ(controller->FindConferenceParty(Record(800, "4001")), nullptr);
}

// New line data: handles 0 to 10 and the line types other than 3 change the connection; the others only
// trace.
TEST_F(TdmClearingTest, ReclassifyLineInfoTakesOnlyValidLineData) {
    Call* call = NewActiveCall(950, att);
    SetSource(*call, "4001");
    SetDestination(*call, "4002");
    const struct {
        int32_t handle, type, source;
        int32_t sourceHandle, sourceType, destinationHandle, destinationType;
    } cases[] = {
        {2, 1, 1, 2, 1, -1, 3},  {10, 9, 0, 2, 1, 10, 9}, {4, 3, 1, 2, 1, 10, 9},
        {-1, 1, 1, 2, 1, 10, 9}, {11, 1, 0, 2, 1, 10, 9}, {0, 0, 0, 2, 1, 0, 0},
    };
    for (const auto& c : cases) {
        ReclassifyLineInfo(*call, c.handle, c.type, c.source);
        EXPECT_EQ(call->GetSourceConnection().GetLineHandle(), c.sourceHandle) << c.handle << "/" << c.type;
        EXPECT_EQ(call->GetSourceConnection().GetLineType(), c.sourceType) << c.handle << "/" << c.type;
        EXPECT_EQ(call->GetDestinationConnection().GetLineHandle(), c.destinationHandle) << c.handle;
        EXPECT_EQ(call->GetDestinationConnection().GetLineType(), c.destinationType) << c.handle;
    }
    EXPECT_TRUE(Traced("Call::ReclassifyLineInfo (PID=6) LineHandle=11 LineType="));
}

// The common handlers that reach the call's own step (the network-reached event's agent line) get the TDM
// form too: a line handle of -1 leaves the connection's line, and the trace is the TDM one.
TEST_F(TdmClearingTest, TheCallsOwnLineStepTakesTheTdmForm) {
    Call* call = NewActiveCall(951, att);
    SetSource(*call, "4001");
    call->ReclassifyLineInfo(2, 1, 1);
    call->ReclassifyLineInfo(-1, 4, 1);
    EXPECT_EQ(call->GetSourceConnection().GetLineHandle(), 2);
    EXPECT_EQ(call->GetSourceConnection().GetLineType(), 1);
    EXPECT_TRUE(Traced("Call::ReclassifyLineInfo (PID=6) LineHandle=-1 LineType="));
    EXPECT_FALSE(Traced("ReclassifyLineInfo: (PID=6)"));
}

// The cause rules of the cleared events.
TEST_F(TdmClearingTest, ClearingCausesAndTheCTIRemap) {
    Call* call = NewActiveCall(901, att);
    const struct {
        int32_t before, cause, stored;
        uint8_t badCall;
    } cases[] = {
        {0, 22, 22, 0}, {0, 1067, -1, 0}, {0, 5, 1026, 'Y'}, {1034, 22, 1034, 0}, {1034, 5, 1034, 0}};
    for (const auto& c : cases) {
        call->SetEventCause(c.before);
        SetMember<uint8_t>(*call, "m_BadCallTag", 0);
        TdmStoreClearingCause(*call, c.cause);
        EXPECT_EQ(call->GetEventCause(), c.stored) << c.before << " " << c.cause;
        EXPECT_EQ(call->GetBadCallTag(), c.badCall) << c.before << " " << c.cause;
    }
    const struct {
        int32_t stored, state, cause, sent;
    } remap[] = {{1058, CS_CONNECT, 22, 54},  {1059, CS_CONNECT, 22, 55}, {1060, CS_CONNECT, 22, 54},
                 {1060, CS_ALERTING, 22, 56}, {1061, CS_CONNECT, 22, 57}, {1062, CS_CONNECT, 22, 58},
                 {22, CS_CONNECT, 31, 31}};
    for (const auto& r : remap) {
        call->SetEventCause(r.stored);
        call->SetCallStateNow(r.state);
        EXPECT_EQ(TdmCTICause(r.cause, call), r.sent) << r.stored;
    }
    EXPECT_EQ(TdmCTICause(31, nullptr), 31);
    for (int32_t sent = 54; sent <= 58; ++sent) EXPECT_EQ(TdmReverseCTICause(sent), sent - 54 + 1058);
    EXPECT_EQ(TdmReverseCTICause(22), 22);
}

// Route, service and agent skill-group elements as text ("r30 +1", "s62 +1", "A77 sg101 e39 +30"), and
// one route (id 8) and one service (number 55) the call had before it was redirected.
struct ElementLog : CallStatistics {
    std::vector<std::string> log;
    StdObject redirectRoute, redirectService;
    void AddToRouteElement(StdObjectBase& route, int32_t element, int32_t delta) override {
        log.push_back(std::string(&route == &redirectRoute ? "old " : "") + "r" + std::to_string(element) +
                      " +" + std::to_string(delta));
    }
    void AddToServiceElement(StdObjectBase& service, int32_t element, int32_t delta) override {
        log.push_back(std::string(&service == &redirectService ? "old " : "") + "s" +
                      std::to_string(element) + " +" + std::to_string(delta));
    }
    void AddToAgentSkillGroupElement(Peripheral&, const char* agentID, int32_t skillGroup, int32_t element,
                                     int32_t delta) override {
        log.push_back(std::string(agentID) + " sg" + std::to_string(skillGroup) + " e" +
                      std::to_string(element) + " +" + std::to_string(delta));
    }
    bool QueueCallToSkillGroup(Peripheral&, int32_t, Call&) override { return true; }
    StdObjectBase* FindRoute(Peripheral&, int32_t routeID) override {
        return routeID == 8 ? &redirectRoute : nullptr;
    }
    StdObjectBase* FindServiceByPeripheralNumber(Peripheral&, int32_t number) override {
        return number == 55 ? &redirectService : nullptr;
    }
};

struct RecordCount : TCDStream {
    std::vector<int32_t> dispositions;
    void SendTerminationCallDetail(Peripheral&, Call&, int32_t disposition) override {
        dispositions.push_back(disposition);
    }
};

class TdmClearingFormTest : public TdmClearingTest {
  protected:
    void SetUp() override {
        TdmClearingTest::SetUp();
        SetCallStatistics(&statistics);
        SetTCDStream(&stream);
        SetCallClearingForm(&form);
    }
    void TearDown() override {
        SetCallClearingForm(nullptr);
        SetTCDStream(nullptr);
        SetCallStatistics(nullptr);
        TdmClearingTest::TearDown();
    }
    ElementLog statistics;
    RecordCount stream;
    TdmCallClearingForm form;
};

// The ring-no-answer record of a leg that rang at an agent, on a connected call (the TVL form counts only
// an alerting one) that was redirected from route 8 and service 55: those count the redirection; the ATT
// peripheral of client type 12 sends the record with disposition 19 and forgets the redirection, client
// type 1 sends nothing and leaves the call's cleared state at its state.
TEST_F(TdmClearingFormTest, RingNoAnswerRecordCountsTheRedirectedTargetsAndSendsByClientType) {
    for (int32_t client : {12, 1}) {
        SCOPED_TRACE(client);
        Peripheral* owner = client == 12 ? att : AddPeripheral(21, 1);
        Call* call = NewActiveCall(client == 12 ? 1100 : 1101, owner);
        SetSource(*call, "5551234");
        const CSTAConnectionRecord destination = Record(call->GetCallID(), "4001");
        call->SetConnected(&destination, "4001", 101, 2, 0, 0);
        call->SetRouteIDForRedirect(8);
        call->SetServiceForRedirect(55);
        SetMember<uint64_t>(*call, "m_RingTime", 4 * kSecond);
        call->SetClearedState(CS_NULL);
        statistics.log.clear();
        stream.dispositions.clear();

        call->ReportRONATCDCut();

        EXPECT_EQ(statistics.log, (std::vector<std::string>{"old r30 +1", "old s62 +1"}));
        if (client == 1) {
            EXPECT_TRUE(stream.dispositions.empty());
            EXPECT_EQ(call->GetClearedState(), CS_CONNECT);
            EXPECT_EQ(call->GetServiceForRedirect(), 55);
            EXPECT_FALSE(call->IsRONATCDCut());
            continue;
        }
        EXPECT_EQ(stream.dispositions, std::vector<int32_t>{19});
        EXPECT_EQ(call->GetClearedState(), CS_NULL);
        EXPECT_EQ(call->GetServiceForRedirect(), -1);
        EXPECT_EQ(call->GetRouteIDForRedirect(), -1);
        EXPECT_EQ(call->GetRingTime(), 0u);
        EXPECT_TRUE(call->IsRONATCDCut());
    }
}

// A call cleared while queued after 3 seconds, below the abandoned-call wait of 5: a media-routing call
// (client type 47) keeps the disposition 66 it was given, an ATT call gets the short-call disposition 7.
TEST_F(TdmClearingFormTest, AShortMediaRoutingCallKeepsItsGivenDisposition) {
    for (int32_t client : {47, 12}) {
        SCOPED_TRACE(client);
        Peripheral* owner = client == 12 ? att : AddPeripheral(47, 47);
        SetMember<int32_t>(*owner, "m_AbandonedCallWaitTime", 5);
        Call* call = NewActiveCall(client == 12 ? 1200 : 1201, owner);
        SetMember<uint64_t>(*call, "m_QueueTime", 3 * kSecond);
        call->SetClearedState(CS_QUEUED);
        call->SetCalledPartyDisposition(66);
        CallTermination::FinalizeCallStatistics(*call);
        EXPECT_EQ(call->GetCalledPartyDisposition(), client == 47 ? 66 : 7);
    }
}

// The TDM clear stamps no end times and traces the call's address as a number; a supervisor call's time
// counted in a priority sub-group counts in its base group as well.
TEST_F(TdmClearingFormTest, TheClearStampsNoEndTimesAndCountsSupervisorTimeInTheBaseGroup) {
    Call* call = NewActiveCall(1300, att);
    SetSource(*call, "5551234");
    EXPECT_EQ(CallTermination::ClearCall(*call, 1), 0);
    EXPECT_EQ(call->GetCallTerminatedTime(), 0u);
    EXPECT_TRUE(Traced("Cleared(PID=6): CallObj=(0x"));
    EXPECT_FALSE(Traced("CallObj=(0x0x"));

    statistics.log.clear();
    Call* supervisor = NewActiveCall(1301, att);
    form.SupervisorTimeCounted(*supervisor, "A77", 0x02000065, 30);
    form.SupervisorTimeCounted(*supervisor, "A77", 101, 30);
    EXPECT_EQ(statistics.log, std::vector<std::string>{"A77 sg101 e39 +30"});
}

// A media-routing task's code gives the call its pick (44) or pull (45) type whatever type it had, marking
// the call's context; other codes leave the call.
TEST_F(TdmClearingTest, TaskCodesGiveThePickAndPullTypes) {
    const struct {
        int32_t code, type;
        bool changed;
    } cases[] = {{4, 44, true}, {6, 44, true}, {8, 44, true}, {5, 45, true}, {9, 45, true}, {7, 7, false}};
    int32_t id = 1500;
    for (const auto& c : cases) {
        Call* call = NewActiveCall(++id, att);
        call->SetPeripheralCallType(7);
        call->ResetCallContextFlags();
        EXPECT_EQ(SetPeripheralCallTypeForTask(*call, c.code), c.changed) << c.code;
        EXPECT_EQ(call->GetPeripheralCallType(), c.type) << c.code;
        EXPECT_EQ(call->GetCallContextFlags() & 0x40, c.changed ? 0x40 : 0) << c.code;
    }
}

// New line data of a call's source: nothing without a peripheral or call (traced), nor for a source
// without a line or already on that line; otherwise the source takes the new line.
TEST_F(TdmClearingTest, ReworkLineHandleMovesOnlyASourceOnAnotherLine) {
    EXPECT_FALSE(CSTAReworkLineHandle(nullptr, nullptr, 1, 0, -1, -1));
    EXPECT_TRUE(Traced("CSTAReworkLineHandle - Invalid Peripheral=0x0 Call=0x0"));
    Call* call = NewActiveCall(1600, att);
    SetSource(*call, "4002");
    EXPECT_FALSE(CSTAReworkLineHandle(att, call, 3, 2, -1, -1));  // no line
    const CSTAConnectionRecord source = Record(1600, "4002");
    call->SetSourceConnection(&source, "4002", 101, 2, 1, 0, CS_CONNECT, 0);
    EXPECT_FALSE(CSTAReworkLineHandle(att, call, 2, 1, -1, -1));  // the same line
    EXPECT_TRUE(CSTAReworkLineHandle(att, call, 3, 2, -1, -1));
    EXPECT_EQ(call->GetSourceConnection().GetLineHandle(), 3);
    EXPECT_EQ(call->GetSourceConnection().GetLineType(), 2);
}

// A call that a local connection state of 5 queues: on a peripheral of client type 29 in the skill group
// it rang in, elsewhere in none.
TEST_F(TdmClearingFormTest, AQueuedCallOfClientType29QueuesInItsAlertingSkillGroup) {
    for (int32_t client : {29, 12}) {
        SCOPED_TRACE(client);
        Peripheral* owner = client == 12 ? att : AddPeripheral(29, 29);
        Call* call = NewActiveCall(client == 12 ? 1700 : 1701, owner);
        SetSource(*call, "5551234");
        const Object agent(call->GetCallID(), "4001");
        call->SetAlerting(&agent, "4001", 2, 0, 12, 0);
        ASSERT_EQ(call->GetAlertingConnection().GetSkillGroupPeripheralNumber(), 12);
        TdmSetCallStateFromConnectionState(Record(call->GetCallID(), "5551234"), *call, 5);
        EXPECT_EQ(call->GetState(), CS_QUEUED);
        EXPECT_EQ(call->IsQueuedToSkillGroup(12), client == 29);
    }
}

// The TCD stream as the programs' stand-in keeps it, counting the records.
struct KeptRecords : TCDStream {
    int sent = 0;
    void SendTerminationCallDetail(Peripheral& peripheral, Call& call, int32_t disposition) override {
        ++sent;
        TCDStream::SendTerminationCallDetail(peripheral, call, disposition);
    }
};

// A VRU's call-cleared event (client type 13) with its fixed TDM record: the call takes the record's router
// call key, sequence number, call type, called number (as the digits dialed) and peripheral call type, and
// stores the cause by the TDM rule (a cancelled call, cause 5, is a bad call; causes past the table are
// none); its termination record shows them. Local connection information 6 ends the call as failed
// without storing the cause.
TEST_F(TdmClearingTest, AVRUCallClearedTakesItsFinalDataAndTheTdmCause) {
    Peripheral* vru = AddPeripheral(13, 13);
    KeptRecords stream;
    SetTCDStream(&stream);
    const struct {
        int32_t lci, cause;
        const char* badCall;  // the record's byte 140 ('Y' or 'N')
    } cases[] = {{-1, 5, "59"}, {-1, 22, "4e"}, {-1, 1070, "4e"}, {6, 5, "4e"}};
    int32_t id = 1800;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lci) + " " + std::to_string(c.cause));
        Call* call = NewActiveCall(++id, vru);
        SetSource(*call, "5551234");
        call->SetTerminationCall(1);
        CSTAImage image{};
        const CSTAEventBodyLayout& body = *FindBodyLayout(54);
        WriteBodyInt32(image, LocalConnectionInfoOffset(body), c.lci);
        WriteBodyInt32(image, CauseOffset(body), c.cause);
        ClearingEvent event(image, vru, Record(id, "5551234"), call, AcdEventKind::kCallCleared, 13);
        TdmCstaEvent& tdm = event.tdm;
        tdm.privateDataRead = true;
        tdm.values.plqCallIDDate = 150001;
        tdm.values.plqCallIDID = 88;
        tdm.values.plqCallIDSeq = 4;
        tdm.values.callTypeID = 6001;
        tdm.values.jvnCalledPartyNumber = "8005551000";
        tdm.values.peripheralCallType = 10;
        const int sent = stream.sent;

        EXPECT_EQ(ProcessTdmCallClearedEvent(*call, tdm), 1);

        ASSERT_EQ(stream.sent, sent + 1);
        const std::string& record = stream.LastRecordHex();
        EXPECT_EQ(record.substr(0, 16), LE(150001) + LE(88));
        EXPECT_EQ(record.substr(2 * 8, 8), LE(static_cast<uint32_t>(id)));
        EXPECT_EQ(record.substr(2 * 12, 2), "0a");  // PeriphCallType
        EXPECT_EQ(record.substr(2 * 120, 8), LE(4));
        EXPECT_EQ(record.substr(2 * 132, 8), LE(6001));
        EXPECT_EQ(record.substr(2 * 140, 2), c.badCall);
        EXPECT_EQ(record.substr(2 * 280, 4 + 20),
                  "0a00" + Hex({'8', '0', '0', '5', '5', '5', '1', '0', '0', '0'}));
    }
    SetTCDStream(nullptr);
}

// The common handlers the TDM handlers fall back to, counted.
struct CommonHandlers : CstaEventHandlers {
    int handled = 0;
    void Handle(CstaEventContext&) override { ++handled; }
};

// The CTI ports of a call manager that heard their connection cleared.
struct ClearedPorts : IVRCallPorts {
    std::vector<std::string> ports;
    void ConnectionClearedAtCTIPort(Peripheral&, const std::string& port) override { ports.push_back(port); }
};

// A connection-cleared event of a call answered at 4001 by client type: the CTI port that a call manager's
// node (KQ client type 51) sees released hears of it first; an unserved client type (13) is traced and
// leaves the call; local connection information 6 ends the call; cause 28 lets only the cleared party go;
// otherwise the connection clears and with it the simple call.
TEST_F(TdmClearingTest, ConnectionClearedByClientType) {
    ClearedPorts ports;
    SetIVRCallPorts(&ports);
    const int32_t kq = info->GetClientType();
    const struct {
        int32_t client, kq, lci, cause;
        const char* releasing;
        int32_t releasingType;
        bool callEnds;
        const char* port;   // the CTI port told, or none
        const char* trace;  // a line traced, or none
    } cases[] = {
        {13, 0, 3, 22, "4001", 0, false, nullptr,
         "CSTAConnectionClearedEvent - Invalid ClientType 13 specified"},
        {5, 0, 6, 22, "4001", 0, true, nullptr, nullptr},
        {12, 0, 0, 28, "4001", 0, false, nullptr, nullptr},
        {12, 0, 0, 22, "4001", 0, true, nullptr, nullptr},
        {12, 51, 0, 22, "7001", 73, true, "7001", nullptr},
        {12, 0, 0, 22, "7001", 73, true, nullptr, nullptr},
    };
    int32_t id = 1900;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.client) + " kq " + std::to_string(c.kq) + " lci " +
                     std::to_string(c.lci) + " cause " + std::to_string(c.cause) + " " + c.releasing);
        info->SetClientType(c.kq);
        ports.ports.clear();
        Peripheral* owner = c.client == 12 ? att : AddPeripheral(100 + c.client, c.client);
        Call* call = NewActiveCall(++id, owner);
        SetSource(*call, "5551234");
        const CSTAConnectionRecord answered = Record(id, "4001");
        call->SetConnected(&answered, "4001", 101, 2, 0, 0);
        CSTAImage image{};
        const CSTAEventBodyLayout& body = *FindBodyLayout(56);
        WriteBodyConnection(image, PartOffset(body, 0), answered);
        CSTAExtendedDevice releasing;
        std::snprintf(releasing.deviceID, sizeof releasing.deviceID, "%s", c.releasing);
        releasing.deviceIDType = c.releasingType;
        WriteBodyDevice(image, PartOffset(body, 1), releasing);
        WriteBodyInt32(image, LocalConnectionInfoOffset(body), c.lci);
        WriteBodyInt32(image, CauseOffset(body), c.cause);
        ClearingEvent event(image, owner, answered, call, AcdEventKind::kConnectionCleared, c.client);
        TdmCstaEvent& tdm = event.tdm;
        CommonHandlers common;

        TdmConnectionClearedEvent(tdm, common);

        EXPECT_EQ(common.handled, 0);
        EXPECT_EQ(call->GetCallID() == -1, c.callEnds);
        EXPECT_EQ(ports.ports,
                  c.port != nullptr ? std::vector<std::string>{c.port} : std::vector<std::string>{});
        if (c.trace != nullptr) {
            EXPECT_TRUE(Traced(c.trace));
        }
        if (c.cause == 28) {
            EXPECT_FALSE(call->GetDestinationConnection().HasDeviceID());
            EXPECT_EQ(call->GetSourceConnection().GetDeviceID(), std::string("5551234"));
            EXPECT_TRUE(call->IsActiveCTICall());
        }
    }
    info->SetClientType(kq);
    SetIVRCallPorts(nullptr);
}

// The call-cleared causes by client type, on a call answered by A77 whose line keeps it: NT (5) and client
// type 29 take a call the switch took from its agent (1009, 1010, 1022) out of its service as terminated
// otherwise, and a redirected call (1015) out of its service; DMS100 (18) does both for 15 and 1015 and
// stores 1015; the generic types do the first for 1031 and 1032; Spectrum (11) and ATT (12) only store
// the cause.
TEST_F(TdmClearingFormTest, CallClearedCausesByClientType) {
    LineAgents lines;
    lines.holds = true;
    SetTerminationAgents(&lines);
    const struct {
        int32_t client, cause;
        int terminatedOther;  // service element 40 counted
        bool serviceKept;
        int32_t stored;
        bool destinationBecomesSource;
    } cases[] = {
        {5, 1009, 1, false, 1009, false},  {5, 1015, 0, false, 1015, true},
        {5, 22, 0, true, 22, false},       {29, 1022, 1, false, 1022, false},
        {29, 1015, 0, false, 1015, true},  {18, 15, 0, false, 1015, false},
        {18, 1015, 0, false, 1015, false}, {19, 1031, 1, false, 1031, false},
        {50, 1032, 1, false, 1032, false}, {11, 1009, 0, true, 1009, false},
        {12, 1031, 0, true, 1031, false},
    };
    StdObject service;
    int32_t id = 2000;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.client) + " cause " + std::to_string(c.cause));
        Peripheral* owner = c.client == 12 ? att : AddPeripheral(200 + c.client, c.client);
        Call* call = NewActiveCall(++id, owner);
        SetSource(*call, "5551234");
        const CSTAConnectionRecord answered = Record(id, "4001");
        call->SetConnected(&answered, "4001", 101, 2, 0, 0);
        call->LinkService(&service);
        statistics.log.clear();
        CSTAImage image{};
        const CSTAEventBodyLayout& body = *FindBodyLayout(54);
        WriteBodyInt32(image, LocalConnectionInfoOffset(body), -1);
        WriteBodyInt32(image, CauseOffset(body), c.cause);
        ClearingEvent event(image, owner, answered, call, AcdEventKind::kCallCleared, c.client);
        TdmCstaEvent& tdm = event.tdm;

        EXPECT_EQ(ProcessTdmCallClearedEvent(*call, tdm), 1);

        ASSERT_EQ(call->GetCallID(), id);  // kept for its agent's line
        EXPECT_EQ(std::count(statistics.log.begin(), statistics.log.end(), "s40 +1"), c.terminatedOther);
        EXPECT_EQ(call->GetService() != nullptr, c.serviceKept);
        EXPECT_EQ(call->GetEventCause(), c.stored);
        const char* source = call->GetSourceAgentExtension();
        const char* destination = call->GetDestinationAgentExtension();
        if (c.destinationBecomesSource) {
            EXPECT_STREQ(source != nullptr ? source : "", "4001");
            EXPECT_EQ(call->GetSourceConnection().GetLineHandle(), 2);
            EXPECT_EQ(destination, nullptr);
            EXPECT_EQ(call->GetDestinationCallID(), -1);
        } else if (c.client == 5 || c.client == 29) {
            EXPECT_STRNE(source != nullptr ? source : "", "4001");
        }
        call->ClearTarget();  // the service object goes with the test
    }
    SetTerminationAgents(nullptr);
}

// A call-cleared event whose local connection information is neither -1 nor 6 is refused (traced) and
// leaves the call; -1 clears it.
TEST_F(TdmClearingTest, CallClearedRefusesALocalStateOtherThanNoneOrFailed) {
    for (const int32_t lci : {3, -1}) {
        SCOPED_TRACE(lci);
        const int32_t id = lci == 3 ? 2101 : 2102;
        Call* call = NewActiveCall(id, att);
        SetSource(*call, "5551234");
        CSTAImage image{};
        const CSTAEventBodyLayout& body = *FindBodyLayout(54);
        const CSTAConnectionRecord connection = Record(id, "5551234");
        WriteBodyConnection(image, PartOffset(body, 0), connection);
        WriteBodyInt32(image, LocalConnectionInfoOffset(body), lci);
        WriteBodyInt32(image, CauseOffset(body), 22);
        ClearingEvent event(image, att, connection, call, AcdEventKind::kCallCleared, 12);
        TdmCstaEvent& tdm = event.tdm;
        CommonHandlers common;

        TdmCallClearedEvent(tdm, common);

        EXPECT_EQ(common.handled, 0);
        EXPECT_EQ(call->GetCallID() == id, lci == 3);
        EXPECT_EQ(Traced("CSTACallClearedEvent - Invalid localConnectionInfo 3 specified."), true);
    }
}

}  // namespace tdm_clearing_test_local
