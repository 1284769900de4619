#include "statistics/skill_group/tables/peripheral_skill_group_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/model_test_support.h"
#include "foundation/lnq/lnq_test_support.h"
#include "foundation/object/timer_master.h"
#include "foundation/transfer/state_records_test_support.h"
#include "foundation/transfer/transfer_builder.h"
#include "messages/central/wzu/wzu_elements.h"
#include "messages/central/wzu/wzu_msg.h"
#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_group_statistics.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_output.h"
#include "model/peripheral/table_config/qtf_table_data.h"
#include "model/peripheral_agents/peripheral_agent_providers.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "statistics/perf/daily_data_calendar.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "statistics/skill_group/members/agent_membership_statistics.h"
#include "statistics/skill_group/skill_group_members.h"
#include "statistics/skill_group/skill_group_peripheral.h"
#include "statistics/skill_group/skill_group_test_support.h"

namespace peripheral_skill_group_tables_test_local {

// A time of the test day (hours and minutes after midnight).
uint64_t TestDayTime(int h, int m) {
    constexpr uint64_t kDay = 133500000000000000ull / 864000000000ull * 864000000000ull;
    return kDay + (uint64_t(h) * 3600 + uint64_t(m) * 60) * 10000000ull;
}

struct SentMessage {
    uint8_t type;
    std::vector<uint8_t> body;
};

struct RecordingOutput : PeripheralOutput {
    std::vector<SentMessage> sent;
    void SendToKQAgent(uint8_t type, uint8_t, std::span<const uint8_t> body) override {
        sent.push_back({type, std::vector<uint8_t>(body.begin(), body.end())});
    }
};

// The agent records of a table-update body: record id, then its numeric elements as "id=value".
std::vector<std::pair<int32_t, std::vector<std::string>>> Records(const SentMessage& message) {
    std::vector<std::pair<int32_t, std::vector<std::string>>> records;
    WZUMsg reader;
    EXPECT_EQ(reader.Open(kWZUPDRevision, message.body.data(), static_cast<uint32_t>(message.body.size()),
                          message.type),
              message.type);
    int table = 0;
    int32_t recordID = 0;
    WZUElement element;
    bool open = false;
    while (reader.ReadNextUpdateElement(&table, &recordID, &element) == 1) {
        if (element.id == kWZUEndOfTable) break;
        if (element.id == kWZUEndOfRecord) {
            EXPECT_TRUE(open);
            open = false;
            continue;
        }
        if (!open) records.push_back({recordID, {}});
        open = true;
        records.back().second.push_back(std::to_string(element.id) + "=" + std::to_string(element.value));
    }
    EXPECT_FALSE(open) << "a record runs into the end of the message";
    return records;
}

// The value of a 32-bit member of an object by its registered name.
int32_t LongNamed(StdObjectBase& object, const std::string& name) {
    object.MakeFieldTable(1);
    for (const MemberDescription& entry : object.GetClassInfo()->members.entries)
        if (entry.name == name && entry.offset >= 0)
            return *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(&object) + entry.offset);
    ADD_FAILURE() << "no member " << name;
    return 0;
}

// The peripheral's agent tables, the real memberships and the real skill-group statistics together.
class PeripheralSkillGroupTablesTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        CreateModel();
        info->SetCurrentTime(TestDayTime(9, 0), 0);
        peripheral_agents::InstallPeripheralAgents();
        InstallAgentMembershipStatistics();
        InstallPeripheralSkillGroupTables();
        SetPeripheralOutput(&output);
        block->SetPhysicalControllerID(7);
        // The timer service travels with the model: registered before the peripheral makes its timers.
        DeleteTimers();
        InitTimers(0, 0, TestDayTime(9, 0), TestDayTime(9, 0));
        RegisterTimers();
        peripheral = new Peripheral(5000, "PR1", 1);
        peripheral->Register();
    }
    void TearDown() override {
        for (AgentGroupPerform* group : groups) DestroyObject(group);
        if (peripheral != nullptr) {
            peripheral->RemoveAllObjects();
            DestroyObject(peripheral);
        }
        SetPeripheralOutput(nullptr);
        SetPeripheralRealTimeData(nullptr);
        SetAgentGroupStatistics(nullptr);
        peripheral_agents::UninstallPeripheralAgents();
        ModelTest::TearDown();
    }
    AgentGroupPerform* Group(int32_t number, int32_t skillTargetID, int32_t mrd) {
        auto* group = new AgentGroupPerform(AgentGroupPerform::kDefaultBuckets, number, 0, skillTargetID, 40,
                                            peripheral, mrd);
        group->Register();
        groups.push_back(group);
        return group;
    }

    RecordingOutput output;
    Peripheral* peripheral = nullptr;
    std::vector<AgentGroupPerform*> groups;
};

uint32_t PackedAt(int h, int m) {
    platform::CalendarTime cal{};
    EXPECT_TRUE(platform::FileTimeToCalendar(TestDayTime(h, m), &cal));
    return platform::PackDosDateTime(cal);
}

// The skill groups' half hour of the day, interval and router midnight follow the model's clock, the KQ's
// reporting interval and the router's midnight: the day's first half hour (0) is the one after the
// router's midnight, not every half hour.
TEST_F(PeripheralSkillGroupTablesTest, TheHalfHourIntervalAndMidnightFollowTheClockAndTheRouter) {
    skill_group_test::TestCalendar calendar;
    SetDailyDataCalendar(&calendar);
    SkillGroupPeripheral& answers = GetSkillGroupPeripheral();
    struct Case {
        const char* name;
        int hour, minute;
        int32_t routerMidnightHour;  // -1: not known
        int32_t reportingInterval;
        int32_t halfHour;
        int intervalMinute;
    };
    const Case cases[] = {
        {"09:00, no router midnight", 9, 0, -1, 30, 18, 0},
        {"09:44, router midnight 08:00", 9, 44, 8, 30, 3, 30},
        {"08:10, router midnight 08:00", 8, 10, 8, 15, 0, 0},
        {"07:50, router midnight 08:00", 7, 50, 8, 15, 47, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        info->SetCurrentTime(TestDayTime(c.hour, c.minute), 0);
        calendar.midnight =
            c.routerMidnightHour < 0 ? DailyDataCalendar::kNone : PackedAt(c.routerMidnightHour, 0);
        block->SetHistoricalReportingInterval(c.reportingInterval);
        EXPECT_EQ(answers.GetPeriphHalfHour(*peripheral), c.halfHour);
        EXPECT_EQ(answers.GetCurHistIntervalTime(*peripheral), c.reportingInterval);
        EXPECT_EQ(answers.GetIntervalDateTime(*peripheral),
                  static_cast<int32_t>(PackedAt(c.hour, c.intervalMinute)));
        EXPECT_EQ(answers.GetRouterMidnightDateTime(*peripheral),
                  c.routerMidnightHour < 0 ? -1 : static_cast<int32_t>(calendar.midnight));
        EXPECT_EQ(answers.IsRouterMidnightInterval(*peripheral, static_cast<int32_t>(PackedAt(8, 0))),
                  c.routerMidnightHour == 8);
    }
    SetDailyDataCalendar(nullptr);
}

// A skill group that goes away with a membership logged on to it: room for the agent's record is made
// first and the record is closed, so the central controller gets one whole record of the agent in a table
// update, in the voice domain and in another.
TEST_F(PeripheralSkillGroupTablesTest, ASkillGroupThatGoesAwaySendsItsAgentsStateRecords) {
    peripheral->SetPDServiceStatus(1);
    PeripheralAgents& agents = PeripheralAgents::Of(*peripheral);
    for (const int32_t mrd : {1, 2}) {
        SCOPED_TRACE(mrd);
        output.sent.clear();
        AgentGroupPerform* group = Group(12, 7012, mrd);
        Agent* agent = agents.AddAgent(mrd == 1 ? "1001" : "1002", mrd == 1 ? 9001 : 9002, true);
        ASSERT_NE(agent, nullptr);
        agent->GetOrAddMRDListEntry(mrd);
        AgentSkillGroup* membership = agent->AddSkillGroup(7012, mrd, 12, true);
        ASSERT_NE(membership, nullptr);
        membership->SetLoginTime(TestDayTime(9, 0));
        membership->SetActiveSkillGroup(group);
        GetAgentGroupStatistics().AppendActiveMember(*group, *membership);
        agents.FlushAgentStates();
        output.sent.clear();

        groups.pop_back();
        DestroyObject(group);
        EXPECT_TRUE(membership->HasBeenDeleted());
        EXPECT_EQ(membership->GetActiveSkillGroup(), nullptr);
        ASSERT_TRUE(agents.HasPendingMessage());
        EXPECT_EQ(agents.GetPendingMessageType(), PeripheralAgents::kTableUpdate);
        agents.FlushAgentStates();
        ASSERT_EQ(output.sent.size(), 1u);
        EXPECT_EQ(output.sent[0].type, PeripheralAgents::kTableUpdate);
        const auto records = Records(output.sent[0]);
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back().first, agent->GetSkillTargetID());
        EXPECT_EQ(records.back().second.back(), "46=0");
    }
}

// Skill groups received by state transfer file themselves again in their peripheral's tables, by key and
// by skill target id; the received model has the sent checksum.
// The QTF's reset of a skill group's data by its peripheral number: the group's calls answered today are
// those of a group whose buckets were reset (as a third group shows); another skill group keeps its count,
// and an unknown number changes nothing.
TEST_F(PeripheralSkillGroupTablesTest, TheQtfsResetOfASkillGroupStartsItsDataAgain) {
    AgentGroupPerform* reset = Group(21, 7021, 1);
    AgentGroupPerform* kept = Group(22, 7022, 1);
    AgentGroupPerform* model = Group(23, 7023, 1);
    for (AgentGroupPerform* group : {reset, kept, model}) {
        PeripheralAgents::Of(*peripheral).HashInAgentGroupPerform(*group);
        group->AddToElement(14, 3);
        ASSERT_EQ(group->GetElement(14), 3);
    }
    // Two records of the QTF's reset table: skill group 99 (unknown), then skill group 21.
    uint8_t records[2 * qtf_table_data::kResetRecordSize] = {};
    platform::StoreU32(records + 4, 99);
    platform::StoreU32(records + 12, 21);
    qtf_table_data::ProcessResetQVODataTable(*peripheral, records, 2);
    model->ResetPerfBuckets();
    EXPECT_NE(model->GetElement(14), 3);
    EXPECT_EQ(reset->GetElement(14), model->GetElement(14));
    EXPECT_EQ(kept->GetElement(14), 3);
}

TEST_F(PeripheralSkillGroupTablesTest, ReceivedSkillGroupsAreFoundInThePeripheralsTables) {
    PeripheralAgents& sending = PeripheralAgents::Of(*peripheral);
    for (AgentGroupPerform* group : {Group(12, 7012, 1), Group(13, 7013, 2)})
        sending.HashInAgentGroupPerform(*group);
    transfer_test::StateRecords records;
    uint32_t sent = 0;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records, &sent), 1);
    for (AgentGroupPerform* group : groups) DestroyObject(group);
    groups.clear();
    peripheral->RemoveAllObjects();
    DestroyObject(peripheral);
    peripheral = nullptr;
    controller_test::DestroyModel(info);
    block = nullptr;

    const int received = transfer_test::ReceiveStateRecords(records);
    if (received != 1) {
        for (const auto& record : outputs.displayed)
            std::fprintf(stderr, "%s\n", LnqPlainEventText(record.data()).c_str());
    }
    ASSERT_EQ(received, 1);
    EXPECT_EQ(TransferBuilder().ComputeChecksum(1), sent);
    ObjectList* all = GetObjectList();
    for (StdObjectBase* o = all->first; o != nullptr; o = all->Next(o)) {
        const std::string name = o->GetClassName();
        if (name == "Peripheral") peripheral = static_cast<Peripheral*>(o);
        if (name == "AgentGroupPerform") groups.push_back(static_cast<AgentGroupPerform*>(o));
    }
    ASSERT_NE(peripheral, nullptr);
    ASSERT_EQ(groups.size(), 2u);
    int parts = 0;
    for (StdObjectBase* o = all->first; o != nullptr; o = all->Next(o))
        parts += std::string(o->GetClassName()) == "PeripheralAgents" ? 1 : 0;
    EXPECT_EQ(parts, 1);  // the received part holds the tables; filing made no second one
    PeripheralAgents& tables = PeripheralAgents::Of(*peripheral);
    for (const auto& [number, skillTargetID] : {std::pair{12, 7012}, std::pair{13, 7013}}) {
        AgentGroupPerform* byKey = tables.FindAgentGroupPerformByPeripheralNumber(number);
        ASSERT_NE(byKey, nullptr) << number;
        EXPECT_EQ(byKey->GetSkillTargetID(), skillTargetID);
        EXPECT_EQ(byKey->GetPeripheral(), peripheral);
        EXPECT_EQ(tables.FindAgentGroupPerformBySkillTargetID(skillTargetID), byKey);
    }
    EXPECT_EQ(tables.FindAgentGroupPerformByPeripheralNumber(14), nullptr);
}

// A talking voice agent's real-time record names the skill group of its current line; the entry's Zelvo
// precision queue is that skill group's, and only a skill group outside a precision queue becomes the
// entry's Zelvo active skill group.
TEST_F(PeripheralSkillGroupTablesTest, TheLinesSkillGroupGivesTheEntryItsPrecisionQueue) {
    PeripheralAgents& agents = PeripheralAgents::Of(*peripheral);
    const struct {
        int32_t number;
        int32_t skillTargetID;
        int32_t pq;
        int32_t activeSkillGroup;  // -1: left as it was
    } cases[] = {{13, 7113, 9, -1}, {14, 7014, 0, 7014}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pq);
        ++n;
        AgentGroupPerform* group = Group(c.number, c.skillTargetID, 1);
        group->SetPQID(c.pq);
        agents.HashInAgentGroupPerform(*group);
        const std::string number = "200" + std::to_string(n);
        Agent* agent = agents.AddAgent(number.c_str(), 9100 + n, true);
        ASSERT_NE(agent, nullptr);
        MRDListEntry* entry = agent->GetOrAddMRDListEntry(1);
        entry->SetStateAndInitTime(agent_state::TALKING);
        agent->GetInstrument()->SetCallData(AgentConnectionID(70 + n, "4711", 0), 0, 0, c.number, false,
                                            false, true, 24, nullptr, -1);
        agents.ReserveAgentStateRecords(*agent);
        agents.SendAgentRealTime(*agent, 0, false, 0, -1, false, 1, true);
        agents.DiscardAgentStates();
        EXPECT_EQ(LongNamed(*entry, "m_ActivePQIDForQex"), c.pq);
        EXPECT_EQ(LongNamed(*entry, "m_ActiveSkillGroupSTIDForQex"), c.activeSkillGroup);
    }
}

}  // namespace peripheral_skill_group_tables_test_local
