// The VRU queue and dequeue reports: which skill groups a list of skill target ids stands for (at most 20,
// the first agent for the default skill group), the made-up queued event and its arguments, the dequeue
// record byte by byte, the null state after the last skill group, and the VRU leg of an alerting
// call-manager call cleared before it is queued.
#include "events/call_periphery/vru_queue_reports.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "events/call_road/csta_test_support.h"
#include "messages/peripheral/csta/private_data.h"
#include "model/agent/seams/agent_config_peripheral.h"
#include "model/call/call.h"
#include "model/call/call_test_support.h"
#include "model/call/seams/call_services.h"
#include "model/call/seams/call_statistics.h"
#include "model/call/termination/termination_services.h"
#include "model/peripheral/tables/service_statistics_hooks.h"
#include "platform/byte_order.h"

namespace vru_queue_reports_test_local {

using call_test::CallModelTest;

// Skill groups 5100 to 5199 are numbers 100 to 199; the default skill group of the voice domain is 5150.
struct Groups : ServiceStatisticsHooks {
    bool FindSkillGroup(PeripheralBase&, int32_t id, int32_t* number) override {
        if (id < 5100 || id > 5199) return false;
        *number = id - 5000;
        return true;
    }
};
struct Defaults : AgentConfigPeripheral {
    int32_t FindDefaultSkillGroupSkillTargetID(PeripheralBase&, int32_t mrdID) override {
        return mrdID == 1 ? 5150 : -1;
    }
};
// Agents are skill target ids 7000 to 7099.
struct Agents : TerminationAgents {
    bool FindAgentBySkillTargetID(Peripheral&, int32_t id, TerminationAgent* agent) override {
        if (id < 7000 || id > 7099) return false;
        agent->skillTargetID = id;
        return true;
    }
};
struct Queues : CallStatistics {
    bool QueueCallToSkillGroup(Peripheral&, int32_t, Call&) override { return true; }
};
// The call is kept whatever ends it; the steps are logged.
struct KeepingEnding : CallEnding {
    std::vector<std::string> log;
    void EndCall(Call& call, int32_t, int32_t) override {
        log.push_back("end " + std::to_string(call.GetCallID()));
    }
    void Cleared(Call& call, int32_t) override {
        log.push_back("cleared " + std::to_string(call.GetCallID()) +
                      " cause=" + std::to_string(call.GetEventCause()));
    }
    void ClearConnection(Call& call, const ConnectionIDObj& cleared, Call*) override {
        log.push_back("connection cleared " + std::to_string(call.GetCallID()) + " " + cleared.GetDeviceID());
    }
};

int32_t I32(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<int32_t>(platform::LoadU32(bytes.data() + at));
}

// Where record 3 (the body from image byte 8) of a relay starts: record 1 has 17 floating fields from 244
// and a closing word, record 2 six bytes.
size_t Record3(const std::vector<uint8_t>& message) {
    size_t at = 244;
    for (int i = 0; i < 17; ++i) at += (platform::LoadU16(message.data() + at) + 6u) & ~3u;
    return at + 4 + 6;
}

class VRUQueueReportsTest : public csta_test::TwoAgentCallHandlersTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        SetUpHandlers(targets);
        SetServiceStatisticsHooks(&groups);
        SetAgentConfigPeripheral(&defaults);
        SetTerminationAgents(&agentList);
        SetCallStatistics(&queues);
        SetCallEnding(&ending);
    }
    void TearDown() override {
        SetServiceStatisticsHooks(nullptr);
        SetAgentConfigPeripheral(nullptr);
        SetTerminationAgents(nullptr);
        SetCallStatistics(nullptr);
        SetCallEnding(nullptr);
        info->SetClientType(0);
        TwoAgentCallHandlersTest::TearDown();
    }
    Call* QueuedCall(int32_t callID) {
        Call* call = NewActiveCall(callID);
        const CSTAConnectionRecord source = Connection(callID, "trunk-7");
        call->SetSourceConnection(&source, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
        call->SetFlag(CallFlag::CTICall);
        return call;
    }
    std::vector<int32_t> Arguments(const std::vector<uint8_t>& message) const {
        std::vector<int32_t> arguments;
        const int32_t count = 4 + 2 * I32(message, 32 + 12);
        for (int32_t i = 0; i < count; ++i)
            arguments.push_back(I32(message, 32 + 4 * static_cast<size_t>(i)));
        return arguments;
    }
    TerminationTargets targets;
    Groups groups;
    Defaults defaults;
    Agents agentList;
    Queues queues;
    KeepingEnding ending;
};

// A list of 25 uses its first 20; the first agent stands for the default skill group, a second agent and an
// id of no skill group add nothing.
TEST_F(VRUQueueReportsTest, AListStandsForAtMostTwentySkillGroupsAndTheDefaultGroupOnce) {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < 25; ++i) ids.push_back(5101 + i);
    VRUReportedGroups used = VRUReportedSkillGroups(*peripheral, ids.data(), 25);
    ASSERT_EQ(used.count, 20);
    EXPECT_EQ(used.numbers[19], 120);
    EXPECT_EQ(used.skillTargetIDs[0], 5101);

    const int32_t mixed[] = {7001, 5102, 7002, 9999, 5103};
    used = VRUReportedSkillGroups(*peripheral, mixed, 5);
    EXPECT_EQ(std::vector<int32_t>(used.numbers, used.numbers + used.count),
              (std::vector<int32_t>{150, 102, 103}));
    EXPECT_EQ(std::vector<int32_t>(used.skillTargetIDs, used.skillTargetIDs + used.count),
              (std::vector<int32_t>{5150, 5102, 5103}));
}

TEST_F(VRUQueueReportsTest, AQueueReportQueuesTheCallAndTellsTheCTIClientsWithAMadeUpQueuedEvent) {
    Call* call = QueuedCall(401);
    call->SetANI("4085550100");
    call->SetDNIS("8005551212");
    const int32_t ids[] = {5101, 7001, 5102};
    ReportQueueEvent(ids, 3, *peripheral, call, "port-12");
    EXPECT_EQ(call->GetState(), CS_QUEUED);
    EXPECT_TRUE(call->IsQueuedToSkillGroup(101));
    EXPECT_TRUE(call->IsQueuedToSkillGroup(150));
    EXPECT_TRUE(call->IsQueuedToSkillGroup(102));
    ASSERT_EQ(output.messages.size(), 1u);
    const std::vector<uint8_t>& message = output.messages.back();
    // No service: three -1, then the three (number, skill target id) pairs.
    EXPECT_EQ(Arguments(message), (std::vector<int32_t>{-1, -1, -1, 3, 101, 5101, 150, 5150, 102, 5102}));
    // The queued body: source connection, queue device (type 73), ANI, the DNIS as last redirection device,
    // number queued 3, CS_QUEUED, cause -1.
    const size_t body = Record3(message) + 8;
    EXPECT_EQ(I32(message, body), 401);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(message.data() + body + 4)), "trunk-7");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(message.data() + body + 72)), "port-12");
    EXPECT_EQ(I32(message, body + 72 + 64), kVRUQueueDeviceType);
    EXPECT_EQ(I32(message, body + 72 + 68), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(message.data() + body + 144)), "4085550100");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(message.data() + body + 288)), "8005551212");
    EXPECT_EQ(platform::LoadU16(message.data() + body + 360), 3);
    // CS_QUEUED; the relay's 376 bytes of body end before the cause.
    EXPECT_EQ(I32(message, body + 364), 5);

    // No call: nothing.
    ReportQueueEvent(ids, 3, *peripheral, nullptr, nullptr);
    EXPECT_EQ(output.messages.size(), 1u);
}

// The dequeue record, byte by byte: notification 8, the source connection, -1, the count and the ids.
TEST_F(VRUQueueReportsTest, DequeueRecordMatchesItsGoldenLayout) {
    const int32_t ids[] = {5101, 5150};
    uint8_t record[kVRUDequeueRecordSize];
    BuildVRUDequeueRecord(Connection(401, "trunk-7"), ids, 2, record);
    std::vector<uint8_t> golden(kVRUDequeueRecordSize, 0);
    const uint8_t head[] = {8, 0, 0, 0, 0x91, 0x01, 0, 0, 't', 'r', 'u', 'n', 'k', '-', '7'};
    std::memcpy(golden.data(), head, sizeof head);
    // device id type 0 @72, localConnectionInfo -1 @76, count 2 @80, ids @84.
    const uint8_t tail[] = {0, 0, 0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 2, 0,
                            0, 0, 0xED, 0x13, 0,    0,    0x1E, 0x14, 0, 0};
    std::memcpy(golden.data() + 72, tail, sizeof tail);
    EXPECT_EQ(std::vector<uint8_t>(record, record + sizeof record), golden);
}

TEST_F(VRUQueueReportsTest, ADequeueFromTheLastSkillGroupPutsTheCallIntoTheNullState) {
    Call* call = QueuedCall(402);
    const int32_t both[] = {5101, 5102};
    ReportQueueEvent(both, 2, *peripheral, call, nullptr);
    output.messages.clear();
    const int32_t first[] = {5101};
    ReportDeQueueEvent(first, 1, *peripheral, call);
    EXPECT_EQ(call->GetState(), CS_QUEUED);
    EXPECT_FALSE(call->IsQueuedToSkillGroup(101));
    EXPECT_TRUE(call->IsQueuedToSkillGroup(102));
    const int32_t second[] = {5102};
    ReportDeQueueEvent(second, 1, *peripheral, call);
    EXPECT_EQ(call->GetNumQueuedSkillGroups(), 0);
    EXPECT_EQ(call->GetState(), CS_NULL);
    ASSERT_EQ(output.messages.size(), 2u);
    const std::vector<uint8_t>& message = output.messages.back();
    EXPECT_EQ(Arguments(message), (std::vector<int32_t>{-1, -1, -1, 1, 102, 5102}));
    // The private event carries the dequeue record whole as its second private data.
    EXPECT_EQ(I32(message, 216), static_cast<int32_t>(kVRUDequeueRecordSize));
    uint8_t record[kVRUDequeueRecordSize];
    BuildVRUDequeueRecord(Connection(402, "trunk-7"), second, 1, record);
    EXPECT_EQ(std::vector<uint8_t>(message.end() - kVRUDequeueRecordSize, message.end()),
              std::vector<uint8_t>(record, record + sizeof record));
}

// In a process of client type 51 an alerting call-manager call has its VRU leg cleared first (the connection
// redirected, the leg's call cleared with 1015), then it is queued; the real call-cleared event of the leg
// that follows changes nothing.
TEST_F(VRUQueueReportsTest, AnAlertingCallManagerCallHasItsVRULegClearedBeforeItIsQueued) {
    info->SetClientType(51);
    Call* call = QueuedCall(403);
    const CSTAConnectionRecord alerting = Connection(403, "4001");
    call->SetAlerting(&alerting, "4001", -1, LT_UNKNOWN, -1, 0);
    ASSERT_EQ(call->GetState(), CS_ALERTING);
    const int32_t ids[] = {5101};
    ReportQueueEvent(ids, 1, *peripheral, call, nullptr);
    EXPECT_TRUE(call->IsDummyConnectionClearedFired());
    EXPECT_TRUE(call->IsDummyCallClearedFired());
    EXPECT_TRUE(call->IsQueuedToSkillGroup(101));
    const std::vector<std::string> cleared = ending.log;

    // The QTF's own call-cleared event of the leg ends nothing.
    CSTAImage image{};
    std::memset(image.bytes, 0, sizeof image.bytes);
    image.SetHeader(5, 4, 54);
    InitPrivateData(image.Area1());
    InitPrivateData(image.Area2());
    WriteBodyConnection(image, 0, Connection(403, "trunk-7"));
    WriteBodyInt32(image, 72, -1);
    WriteBodyInt32(image, 76, 22);
    CSTAEvent(image, image.Area2());
    EXPECT_EQ(ending.log, cleared);
    EXPECT_TRUE(call->IsQueuedToSkillGroup(101));
}

}  // namespace vru_queue_reports_test_local
