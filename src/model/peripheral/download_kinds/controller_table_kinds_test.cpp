#include "model/peripheral/download_kinds/controller_table_kinds.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/config_table_objects.h"
#include "config/kq_config_tables.h"
#include "config/model_objects/config_objects_test_support.h"
#include "config/model_objects/device_target.h"
#include "config/model_objects/expanded_call_variable.h"
#include "controller/model_test_support.h"
#include "controller/peripheral_base/peripheral_config_record.h"
#include "model/peripheral/download_kinds/network_trunk_group_lookup.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_config_download.h"
#include "model/peripheral/peripheral_test_support.h"

namespace controller_table_kinds_test_local {

using config_objects_test::RowBuilder;
using Bytes = std::vector<uint8_t>;

Bytes W(std::initializer_list<int32_t> words) {
    Bytes out;
    for (int32_t w : words) {
        const auto u = static_cast<uint32_t>(w);
        out.insert(out.end(), {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8),
                               static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 24)});
    }
    return out;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Network trunk groups by ID: the peripheral numbers of the trunk groups each holds, by peripheral ID.
struct TestNetworkTrunkGroups : NetworkTrunkGroupLookup {
    std::map<int32_t, std::map<int32_t, std::vector<int32_t>>> groups;
    std::vector<std::pair<int32_t, int32_t>> asked;  // {network trunk group, wanted number}
    int32_t FindPeripheralTrunkGroup(int32_t networkTrunkGroupID, int32_t wanted,
                                     PeripheralBase& peripheral) override {
        asked.emplace_back(networkTrunkGroupID, wanted);
        auto group = groups.find(networkTrunkGroupID);
        if (group == groups.end()) return -1;
        auto members = group->second.find(peripheral.GetPeripheralID());
        if (members == group->second.end()) return -1;
        int32_t lowest = -1;
        for (int32_t number : members->second) {
            if ((wanted == -1 || number == wanted) && (lowest == -1 || number < lowest)) lowest = number;
        }
        return lowest;
    }
};

// Peripheral 5000 (no routing client) with the controller's model, the controller-table kinds installed
// and a network trunk group double.
class ControllerTableKindsTest : public peripheral_test::PeripheralFixture {
  protected:
    void SetUp() override {
        PeripheralFixture::SetUp();
        info = GetGlobalInformation();
        controller_test::SetFreshModelDefaults(info);
        info->CreateGlobalObject();
        info->CreateQVOCtrlBlock();
        block = info->GetQVOCB();
        SetConfigTableLinkOffsets(*block);
        SetNetworkTrunkGroupLookup(&trunkGroups);
        download_kinds::InstallControllerTableKinds();
        peripheral = std::make_unique<Peripheral>(5000, "PR1", 30);
    }
    void TearDown() override {
        for (int32_t kind : {qtf_config::kEntryDeviceTarget, qtf_config::kEntryExpandedCallVariable,
                             qtf_config::kEntryPeripheralTarget}) {
            RegisterConfigKindSource(kind, nullptr);
        }
        SetNetworkTrunkGroupLookup(nullptr);
        peripheral.reset();
        info->DestroyQVOCtrlBlock();
        info->DestroyGlobalObject();
        controller_test::ResetModelLnq();
        PeripheralFixture::TearDown();
    }
    void AddDeviceTargets(const RowBuilder& rows, uint16_t count) {
        ASSERT_EQ(ConfigureDeviceTargets(*block, 1, count, rows.begin(), rows.end()), count);
    }
    void AddVariables(const RowBuilder& rows, uint16_t count) {
        ASSERT_EQ(ConfigureExpandedCallVariables(*block, 1, count, rows.begin(), rows.end()), count);
    }
    PeripheralTarget* AddTarget(int32_t id, int32_t networkTrunkGroupID, const std::string& dnis) {
        config_rows_kq::PeripheralTargetConfigRecord record;
        record.Operation = 1;
        record.PeripheralTargetID = id;
        record.RouteID = 100 + id;
        record.DelayBeforeQueue = 2;
        record.NetworkTrunkGroupID = networkTrunkGroupID;
        record.DNIS = dnis;
        PeripheralTarget* target = KQConfigTables(*block).AddPeripheralTarget(record);
        if (target != nullptr) {
            target->m_ServicePeripheralNumber = 7;
            target->m_SkillTargetType = 2;
        }
        return target;
    }
    bool Run() { return ConfigDownload(*peripheral, &sink).Run(); }
    // The configuration messages sent, as {kind, count}.
    std::vector<std::pair<int32_t, int32_t>> KindsAndCounts() const {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const peripheral_test::SentMessage& m : sink.sent) {
            if (m.type == qtf_config::QTF_CONFIGURE_REQ) out.emplace_back(m.Word(8), m.Word(12));
        }
        return out;
    }
    std::vector<const peripheral_test::SentMessage*> MessagesOfKind(int32_t kind) const {
        std::vector<const peripheral_test::SentMessage*> out;
        for (const peripheral_test::SentMessage& m : sink.sent) {
            if (m.type == qtf_config::QTF_CONFIGURE_REQ && m.Word(8) == kind) out.push_back(&m);
        }
        return out;
    }

    GlobalInformation* info = nullptr;
    QVOCtrlBlock* block = nullptr;
    TestNetworkTrunkGroups trunkGroups;
    std::unique_ptr<Peripheral> peripheral;
};

// Each table goes bucket 0 upwards and each bucket from its head: device targets 1036 and 5 share bucket
// 5 (1036 filed first), 2 is in bucket 2; the absent address goes as a 4-byte empty string.
TEST_F(ControllerTableKindsTest, DeviceTargetsAndVariablesInWalkOrderWithTheirGoldenEntries) {
    RowBuilder targets;
    targets.DeviceTarget(1036, 1, 2, "a1036", "")
        .DeviceTarget(5, 3, 4, "", "/DN 55")
        .DeviceTarget(2, 1, 1, "a2", "");
    AddDeviceTargets(targets, 3);
    RowBuilder variables;
    variables.Variable(38, 40, 0, 0, 1, 0, "user.b").Variable(1, 10, 5, 1, 1, 1, "user.a");
    AddVariables(variables, 2);

    ASSERT_TRUE(Run());
    const auto devices = MessagesOfKind(qtf_config::kEntryDeviceTarget);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0]->body, Cat({W({5000, 1, 16, 3}),  // header
                                     W({2, 1, 1}),
                                     {2, 0, 'a', '2', 0, 0, 0, 0},
                                     {0, 0, 0, 0},  // bucket 2
                                     W({1036, 1, 2}),
                                     {5, 0, 'a', '1', '0', '3', '6', 0},
                                     {0, 0, 0, 0},  // bucket 5, head
                                     W({5, 3, 4}),
                                     {0, 0, 0, 0},
                                     {6, 0, '/', 'D', 'N', ' ', '5', '5', 0, 0, 0, 0}}));
    // Variables 38 and 1 both live in bucket 1 (38 mod 37), 38 filed first.
    const auto ecvs = MessagesOfKind(qtf_config::kEntryExpandedCallVariable);
    ASSERT_EQ(ecvs.size(), 1u);
    EXPECT_EQ(ecvs[0]->body, Cat({W({5000, 1, 17, 2}),  //
                                  W({38, 40, 0, 0, 1, 0}),
                                  {6, 0, 'u', 's', 'e', 'r', '.', 'b', 0, 0, 0, 0},  //
                                  W({1, 10, 5, 1, 1, 1}),
                                  {6, 0, 'u', 's', 'e', 'r', '.', 'a', 0, 0, 0, 0}}));
}

// A peripheral target goes only when this peripheral has a trunk group in the target's network trunk
// group; the lowest such peripheral number travels at offset 12.
TEST_F(ControllerTableKindsTest, PeripheralTargetsCarryTheLowestTrunkGroupOfThisPeripheral) {
    trunkGroups.groups[16] = {{5000, {7, 3}}, {6000, {1}}};
    trunkGroups.groups[17] = {{6000, {2}}};  // another peripheral's trunk groups only
    ASSERT_NE(AddTarget(15, 16, "5551234"), nullptr);
    ASSERT_NE(AddTarget(1036, 16, "77"), nullptr);  // 1036 mod 1021 = bucket 15, after 15
    ASSERT_NE(AddTarget(3, -1, "88"), nullptr);     // no network trunk group: not sent, not asked
    ASSERT_NE(AddTarget(4, 17, "99"), nullptr);     // none of this peripheral's: not sent

    ASSERT_TRUE(Run());
    EXPECT_EQ(trunkGroups.asked, (std::vector<std::pair<int32_t, int32_t>>{{17, -1}, {16, -1}, {16, -1}}));
    const auto targets = MessagesOfKind(qtf_config::kEntryPeripheralTarget);
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0]->body, Cat({W({5000, 1, 8, 2}),  //
                                     W({115, 7, 2, 3, 2, 15, 16}),
                                     {7, 0, '5', '5', '5', '1', '2', '3', '4', 0, 0, 0},  //
                                     W({1136, 7, 2, 3, 2, 1036, 16}),
                                     {2, 0, '7', '7', 0, 0, 0, 0}}));

    // Without a network trunk group provider no target is sent (the kind still goes, empty).
    SetNetworkTrunkGroupLookup(nullptr);
    sink.sent.clear();
    ASSERT_TRUE(Run());
    const auto empty = MessagesOfKind(qtf_config::kEntryPeripheralTarget);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0]->body, W({5000, 1, 8, 0}));
}

// The whole download: the kinds in their order, the controller kinds with their counts, a kind that
// outgrows one body continued in messages that repeat the header with their own counts.
TEST_F(ControllerTableKindsTest, AFullDownloadContinuesALargeKindAcrossMessages) {
    // 200 device targets of 12 + 8 + 4 = 24 bytes: (4012 - 16) / 24 = 166 fit in one body.
    RowBuilder targets;
    for (int32_t id = 0; id < 200; ++id) targets.DeviceTarget(id, 1, 2, "addr", "");
    AddDeviceTargets(targets, 200);
    RowBuilder variables;
    variables.Variable(1, 10, 0, 0, 1, 0, "v1");
    AddVariables(variables, 1);
    trunkGroups.groups[16] = {{5000, {4}}};
    ASSERT_NE(AddTarget(15, 16, "5551234"), nullptr);

    ASSERT_TRUE(Run());
    EXPECT_EQ(KindsAndCounts(), (std::vector<std::pair<int32_t, int32_t>>{
                                    {1, 1}, {2, 1},  {13, 0}, {16, 166}, {16, 34}, {17, 1}, {5, 0},
                                    {3, 0}, {14, 0}, {15, 0}, {21, 0},   {6, 0},   {9, 0},  {4, 0},
                                    {8, 1}, {11, 0}, {22, 0}, {23, 0},   {24, 0},  {25, 0}, {0, 0}}));
    const auto devices = MessagesOfKind(qtf_config::kEntryDeviceTarget);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0]->body.size(), 16u + 166 * 24);
    EXPECT_EQ(devices[1]->body.size(), 16u + 34 * 24);
    for (const auto* m : devices) EXPECT_EQ(Bytes(m->body.begin(), m->body.begin() + 12), W({5000, 1, 16}));
    // The continuation starts where the first message ended: target 166 first.
    EXPECT_EQ(devices[1]->Word(16), 166);
}

// An entry that fails its check ends the download: what the kind already sent by continuation stays
// sent, the message in progress is dropped, no later kind and no end message follow.
TEST_F(ControllerTableKindsTest, AFailedEntryCheckEndsTheDownloadWithoutTheEndMessage) {
    RowBuilder targets;
    for (int32_t id = 0; id < 170; ++id) targets.DeviceTarget(id, 1, 2, "addr", "");
    targets.DeviceTarget(1030, 1, 2, std::string(5000, 'x'), "");  // last bucket; larger than a body
    AddDeviceTargets(targets, 171);

    EXPECT_FALSE(Run());
    const auto sent = KindsAndCounts();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().first, qtf_config::kEntryDeviceTarget);
    EXPECT_EQ(sent, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {2, 1}, {13, 0}, {16, 166}, {16, 4}}));
    EXPECT_TRUE(Traced("Peripheral::ConfigureQTF - DeviceTargetConfigEntry VString encoding failed!"));
}

// The text of a failed entry check names the failing kind's entry.
TEST_F(ControllerTableKindsTest, TheFailureTextOfEachKind) {
    config_rows_kq::PeripheralConfigRecord row;
    row.Operation = 1;
    row.RoutingClientID = 44;  // with a routing client kinds 7, 10 and 12 are sent too
    peripheral->ConfigureRCService(row);
    const struct {
        int32_t kind;
        const char* entry;
    } cases[] = {
        {13, "AgentDeskSettingsConfigEntry"},
        {16, "DeviceTargetConfigEntry"},
        {17, "ExpandedCallVariableConfigEntry"},
        {5, "SkillGroupConfigEntry"},
        {3, "AgentSkillGroupMemberEntry"},
        {6, "ServiceMemberEntry"},
        {9, "TrunkGroupConfigEntry"},
        {7, "RoutingClientConfig"},
        {10, "DialedNumberConfigEntry"},
        {12, "DialedNumberPlanConfigEntry"},
        {8, "PeripheralTargetConfigEntry"},
        {11, "PeripheralMonitorConfigEntry"},
        {25, "AgentTargetRuleRange"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        RegisterConfigKindSource(c.kind, [](Peripheral&, ConfigKindWriter&) { return false; });
        sink.sent.clear();
        outputs.displayed.clear();
        EXPECT_FALSE(Run());
        EXPECT_TRUE(
            Traced(std::string("Peripheral::ConfigureQTF - ") + c.entry + " VString encoding failed!"));
        const auto sent = KindsAndCounts();
        ASSERT_FALSE(sent.empty());
        EXPECT_NE(sent.back().first, c.kind);  // the failed kind's message is dropped
        EXPECT_NE(sent.back().first, qtf_config::kEntryEnd);
        RegisterConfigKindSource(c.kind, nullptr);
    }
}

}  // namespace controller_table_kinds_test_local
