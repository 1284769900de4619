#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/config_table_objects.h"
#include "config/decoders/config_rows_test_support.h"
#include "config/decoders/config_table_rows.h"
#include "config/kq_config_tables.h"
#include "config/model_objects/cti_config_targets.h"
#include "config/model_objects/dialed_number.h"
#include "config/rows/central_rows.h"
#include "controller/global_information.h"
#include "controller/perf_counters/kwv_performance.h"
#include "controller/perf_counters/published_counters_test_support.h"
#include "controller/perf_counters/qvo_perf_counters.h"
#include "controller/peripheral_base/peripheral_config_record.h"
#include "controller/peripheral_base/peripheral_maker.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/transfer/state_records_test_support.h"
#include "foundation/transfer/transfer_builder.h"
#include "model/peripheral/download_kinds/network_trunk_group_lookup.h"
#include "model/peripheral/peripheral_config_download.h"
#include "model/peripheral/peripheral_model.h"
#include "model/peripheral/peripheral_test_support.h"
#include "model/peripheral/qtf_link/qtf_config_message.h"
#include "model/peripheral/table_config/domain_service_levels.h"
#include "model/peripheral/table_config/qtf_table_data.h"
#include "model/peripheral/table_config/table_kind_writers.h"
#include "model/peripheral/table_config/table_rows.h"
#include "model/peripheral/table_config/trunk_lookup.h"
#include "model/peripheral/tables/dialer_port_map.h"
#include "model/peripheral/tables/peripheral_monitor.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral/tables/peripheral_tables_owner.h"
#include "model/peripheral/tables/route_counters.h"
#include "model/peripheral/tables/route_periph.h"
#include "model/peripheral/tables/service_perform.h"
#include "model/trunk/peripheral_trunks.h"
#include "model/trunk/trunk.h"
#include "model/trunk/trunk_group.h"
#include "model/trunk/trunk_group_statistics_hooks.h"
#include "zelvo/qex/server/qex_perf_monitor.h"

namespace table_config_test_local {

using config_rows_test::Row;
using namespace peripheral_test;

template <class Entry>
std::vector<uint8_t> EntryBytes(const Entry& entry) {
    qtf_config::ConfigMessage message(5000, 1, Entry::kKind);
    EXPECT_TRUE(qtf_config::AppendEntry(message, entry));
    return std::vector<uint8_t>(message.Data() + qtf_config::kHeaderSize, message.Data() + message.Size());
}

// Entry layouts, byte for byte: 32-bit little-endian fields, then each VString as a 16-bit length, the
// characters and zero bytes up to (length + 6) & ~3 bytes.
TEST(OwnTableEntries, GoldenLayouts) {
    EXPECT_EQ(EntryBytes(TrunkEntry{77, 65541, -1}),
              (std::vector<uint8_t>{77, 0, 0, 0, 0x05, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));

    TrunkGroupConfigEntry group;
    group.m_TrunkGroupID = 300;
    group.m_PeripheralNumber = 2;
    group.m_NumTrunksConfigured = 24;
    group.m_NetworkTrunkGroupID = 40;
    group.m_Extension = "7000";
    EXPECT_EQ(EntryBytes(group),
              (std::vector<uint8_t>{0x2C, 0x01, 0, 0, 2,   0,   0,   0,   24, 0, 0, 0, 40, 0,
                                    0,    0,    4, 0, '7', '0', '0', '0', 0,  0, 0, 0, 0,  0}));

    DialedNumberConfigEntry number;
    number.m_DialedNumberID = 400;
    number.m_MRDomainID = 1;
    number.m_ReservedByIVR = 0;
    number.m_PermitApplicationRouting = 1;
    number.m_DialedNumberString = "55510";
    EXPECT_EQ(EntryBytes(number), (std::vector<uint8_t>{0x90, 0x01, 0, 0, 1, 0, 0,   0,   0,   0,   0,   0,
                                                        1,    0,    0, 0, 5, 0, '5', '5', '5', '1', '0', 0}));

    PeripheralMonitorConfigEntry monitor;
    monitor.m_PeripheralMonitorID = 9;
    monitor.m_PeripheralMonitorType = 5;
    monitor.m_Extension = "abc";
    monitor.m_ParamString = "";
    EXPECT_EQ(EntryBytes(monitor),
              (std::vector<uint8_t>{9, 0, 0, 0, 5, 0, 0, 0, 3, 0, 'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0}));

    DialedNumberPlanConfigEntry plan;
    plan.m_DialedNumberPlanID = 60;
    plan.m_DialedNumberPlanType = 5;
    plan.m_DialedNumberID = 400;
    plan.m_WildcardPattern = "555*";
    plan.m_DialString = "9";
    EXPECT_EQ(EntryBytes(plan), (std::vector<uint8_t>{60, 0, 0,   0,   5,   0,   0, 0, 0x90, 0x01, 0,   0,
                                                      4,  0, '5', '5', '5', '*', 0, 0, 1,    0,    '9', 0}));
}

template <class Record>
Record Decode(const Row& row, int32_t operation) {
    const uint8_t* cursor = row.bytes.data();
    Record record;
    EXPECT_TRUE(Record::Read(operation, cursor, row.bytes.data() + row.bytes.size(), record,
                             config_rows::DefaultRowReporter()));
    return record;
}

// A Peripheral of the model with its own tables, the rows of its tables and the QTF messages it sends.
class PeripheralTableConfigTest : public PeripheralFixture {
  protected:
    void SetUp() override {
        // The duplicate suppression of earlier tests' events is not this model's.
        LNQ::DeleteTable(1);
        // Class-wide objects (the QTF storages' array) are listed before any model and outlive it.
        for (StdObjectBase* object = GetObjectList()->first; object != nullptr;
             object = GetObjectList()->Next(object))
            classWide.push_back(object);
        PeripheralFixture::SetUp();
        RemovePeripheralMaker();
        InstallPeripheralModel();
        InstallPeripheralTableConfig(&sink);
        LnqSetTraceMask(0x80);
    }
    void TearDown() override {
        for (Peripheral* p : peripherals) Remove(p);
        if (block) {
            KQConfigTables tables(*block);
            tables.RemoveAllPeripheralTargets();
            for (int32_t id : skillTargets) {
                while (tables.FindSkillTarget(id) != nullptr) tables.RemoveSkillTarget(id);
            }
            block.reset();
        }
        RemovePeripheralMaker();
        SetQtfLinkStates(nullptr);
        SetPeripheralTablesOwner(nullptr);
        SetPeripheralTrunkTables(nullptr);
        SetDialedNumberTablesLookup(nullptr);
        SetPeripheralTableRows(nullptr);
        SetDialedNumberChanges(nullptr);
        SetPeripheralTargetAnnouncer(nullptr);
        SetDomainServiceLevels(nullptr);
        for (int32_t kind : {4, 6, 9, 10, 11, 12}) RegisterConfigKindSource(kind, nullptr);
        LnqSetTraceMask(0);
        PeripheralFixture::TearDown();
    }
    std::vector<const StdObjectBase*> classWide;

    Peripheral* Make(int32_t id, int32_t clientType, int32_t routingClient = 0xFFFF) {
        auto* peripheral = new Peripheral(id, "PR", clientType);
        peripheral->Register();
        if (routingClient != 0xFFFF) {
            config_rows_kq::PeripheralConfigRecord row;
            row.Operation = 1;
            row.RoutingClientID = routingClient;
            peripheral->ConfigureRCService(row);
        }
        peripherals.push_back(peripheral);
        return peripheral;
    }
    static void Remove(Peripheral* peripheral) {
        peripheral->RemoveAllObjects();
        DestroyObject(peripheral);
    }
    void TrunkGroup(Peripheral& p, int32_t operation, int32_t id, int32_t number,
                    const std::string& ext = "7000") {
        GetPeripheralTableRows().ConfigureTrunkGroupTable(
            p,
            Decode<config_rows::TrunkGroupConfigRecord>(Row()
                                                            .I32(id)
                                                            .I32(40)
                                                            .U16(static_cast<uint16_t>(p.GetPeripheralID()))
                                                            .U16(0)
                                                            .I32(number)
                                                            .I32(0)
                                                            .I32(24)
                                                            .Str(ext)
                                                            .Str("cfg"),
                                                        operation));
    }
    void Trunk(Peripheral& p, int32_t operation, int32_t id, int32_t number, int32_t groupID) {
        GetPeripheralTableRows().ConfigureTrunkTable(
            p,
            Decode<config_rows::TrunkConfigRecord>(
                Row().I32(id).U16(static_cast<uint16_t>(p.GetPeripheralID())).U16(0).I32(number).I32(groupID),
                operation));
    }
    void Number(Peripheral& p, int32_t operation, int32_t id, const std::string& text) {
        ConfigureDialedNumber(
            p, Decode<config_rows::DialedNumberConfigRecord>(
                   Row().I32(id).U16(12).U8(0).U8(1).I32(1).I32(0).Str(text).Str("label"), operation));
    }
    void Plan(Peripheral& p, int32_t operation, int32_t id, const std::string& pattern) {
        ConfigureDialedNumberPlan(
            p, Decode<config_rows::DialedNumberPlanConfigRecord>(
                   Row().I32(id).I32(5).I32(400).U16(12).U16(0).Str(pattern).Str("9"), operation));
    }
    void Monitor(Peripheral& p, int32_t operation, int32_t id, int32_t type, const std::string& ext) {
        ConfigurePeripheralMonitorTable(p, Decode<config_rows::PeripheralMonitorConfigRecord>(
                                               Row()
                                                   .I32(id)
                                                   .I32(type)
                                                   .U16(static_cast<uint16_t>(p.GetPeripheralID()))
                                                   .U16(0)
                                                   .Str(ext)
                                                   .Str("/p"),
                                               operation));
    }
    void Route(Peripheral& p, int32_t operation, int32_t routeID, int32_t targetType, int32_t service = 900) {
        config_rows_kq::RouteConfigRecord row;
        row.Operation = operation;
        row.RouteID = routeID;
        row.ServiceSkillTargetID = service;
        row.SkillTargetID = 800;
        row.SkillTargetType = targetType;
        p.ConfigureRouteTable(row, nullptr);
    }
    void DefaultRoute(Peripheral& p, int32_t operation, int32_t routeID) {
        p.ConfigureDefaultRoute(Decode<config_rows::DefaultRouteConfigRecord>(
            Row().I32(p.GetPeripheralID()).I32(routeID).I32(0), operation));
    }
    // A service row of the peripheral: skill target ID, peripheral number, media routing domain and members
    // {skill group skill target ID, priority}.
    static config_rows::ServiceConfigRecord ServiceRow(
        Peripheral& p, int32_t operation, int32_t skillTargetID, int32_t number, int32_t mrd = 1,
        const std::vector<std::pair<int32_t, int32_t>>& members = {{600, 1}},
        const std::string& ext = "3000") {
        Row row;
        row.I32(skillTargetID).I32(number).I32(0).I32(-1).U8(0).U8(2);
        row.U16(static_cast<uint16_t>(p.GetPeripheralID())).U16(static_cast<uint16_t>(members.size()));
        row.I32(mrd).U8(1).U8(0).Str(ext).Str("cp").Str("svc").Str("desc").Str("PR1");
        for (const auto& [member, priority] : members) row.I32(member).I32(priority);
        return Decode<config_rows::ServiceConfigRecord>(row, operation);
    }
    // The same row through the installed table rows, with the fixture's control block for the skill
    // targets.
    void Service(Peripheral& p, int32_t operation, int32_t skillTargetID, int32_t number, int32_t mrd = 1,
                 const std::vector<std::pair<int32_t, int32_t>>& members = {{600, 1}},
                 const std::string& ext = "3000") {
        if (!block) {
            block = std::make_unique<QVOCtrlBlock>();
            SetConfigTableLinkOffsets(*block);
        }
        skillTargets.push_back(skillTargetID);
        GetPeripheralTableRows().ConfigureServiceTable(
            *block, p, ServiceRow(p, operation, skillTargetID, number, mrd, members, ext));
    }
    void ServiceLevel(Peripheral& p, int32_t operation, int32_t mrd, int32_t threshold, int32_t type) {
        GetPeripheralTableRows().ConfigureMRDServiceLevelTable(
            p, Decode<config_rows::ServiceLevelThresholdConfigRecord>(Row()
                                                                          .I32(p.GetPeripheralID())
                                                                          .I32(mrd)
                                                                          .I32(threshold)
                                                                          .U16(static_cast<uint16_t>(type))
                                                                          .U16(0),
                                                                      operation));
    }
    void PortMap(Peripheral& p, int32_t operation, int32_t dialer, int32_t port, const std::string& station) {
        p.ConfigureDialerPortMapTable(Decode<config_rows::DialerPortMapConfigRecord>(
            Row().I32(dialer).I32(port).U16(static_cast<uint16_t>(p.GetPeripheralID())).U16(0).Str(station),
            operation));
    }
    // The events reported so far (traces left out), in order.
    std::vector<uint32_t> Events() const {
        std::vector<uint32_t> out;
        for (uint32_t id : ReportedIds())
            if ((id & 0x0FFF0000u) == 0x01080000u) out.push_back(id);
        return out;
    }
    uint32_t LastEvent() const {
        const std::vector<uint32_t> events = Events();
        return events.empty() ? 0 : events.back();
    }
    // The messages of one entry kind sent so far.
    std::vector<SentMessage> Kind(int32_t kind) const {
        std::vector<SentMessage> out;
        for (const SentMessage& m : sink.sent)
            if (m.type == qtf_config::QTF_CONFIGURE_REQ && m.Word(8) == kind) out.push_back(m);
        return out;
    }
    std::vector<int32_t> Kinds() const {
        std::vector<int32_t> out;
        for (const SentMessage& m : sink.sent)
            if (m.type == qtf_config::QTF_CONFIGURE_REQ) out.push_back(m.Word(8));
        return out;
    }

    std::vector<Peripheral*> peripherals;
    std::unique_ptr<QVOCtrlBlock> block;
    std::vector<int32_t> skillTargets;  // filed in the block by the service rows
};

// Kinds 7, 10 and 12 only with a routing client; kind 10 is still sent with count 0 when it has no dialed
// numbers; every other kind of the tables is sent even when empty.
TEST_F(PeripheralTableConfigTest, TheDownloadSendsTheRoutingClientKindsOnlyWithARoutingClient) {
    Peripheral* plain = Make(5000, 47);
    plain->ConfigureQTF();
    const std::vector<int32_t> kinds = Kinds();
    for (int32_t kind : {7, 10, 12}) EXPECT_EQ(std::count(kinds.begin(), kinds.end(), kind), 0) << kind;
    for (int32_t kind : {4, 9, 11}) {
        ASSERT_EQ(Kind(kind).size(), 1u) << kind;
        EXPECT_EQ(Kind(kind)[0].Word(12), 0) << kind;
        EXPECT_EQ(Kind(kind)[0].body.size(), qtf_config::kHeaderSize);
    }

    sink.sent.clear();
    Peripheral* client = Make(5001, 47, 12);
    client->ConfigureQTF();
    ASSERT_EQ(Kind(10).size(), 1u);
    EXPECT_EQ(Kind(10)[0].Word(0), 5001);
    EXPECT_EQ(Kind(10)[0].Word(4), 1);
    EXPECT_EQ(Kind(10)[0].Word(12), 0);
    ASSERT_EQ(Kind(12).size(), 1u);
    EXPECT_EQ(Kind(12)[0].Word(12), 0);
    EXPECT_EQ(Kind(7).size(), 1u);
}

// Each table kind walks its table bucket 0 upwards, each chain from its head (trunk groups and trunks by
// peripheral number, dialed numbers by ID); a trunk whose row was deleted stays, detached, and carries -1.
TEST_F(PeripheralTableConfigTest, TheDownloadWalksTheTablesInBucketOrder) {
    Peripheral* p = Make(5000, 47, 12);
    TrunkGroup(*p, 1, 300, 38);
    TrunkGroup(*p, 1, 301, 1);
    Trunk(*p, 1, 77, 12, 300);
    Trunk(*p, 1, 78, 49, 301);  // 49 mod 37 = 12: after 12
    Trunk(*p, 1, 79, 3, 301);
    Trunk(*p, 2, 79, 3, 301);    // detached
    Number(*p, 1, 401, "5559");  // '9' = 57, bucket 20 by string; 401 mod 37 = 31
    Number(*p, 1, 400, "5550");  // 400 mod 37 = 30
    Plan(*p, 1, 60, "555*");
    Monitor(*p, 1, 40, 5, "4000");
    Monitor(*p, 1, 3, 1, "rcg");
    p->ConfigureQTF();

    ASSERT_EQ(Kind(9).size(), 1u);
    const SentMessage groups = Kind(9)[0];
    EXPECT_EQ(groups.Word(12), 2);
    EXPECT_EQ(groups.Word(16), 300);  // numbers 38 and 1 share bucket 1: filing order
    ASSERT_EQ(Kind(4).size(), 1u);
    const SentMessage trunks = Kind(4)[0];
    ASSERT_EQ(trunks.Word(12), 3);
    std::vector<std::vector<int32_t>> entries;
    for (size_t at = 16; at < trunks.body.size(); at += 12)
        entries.push_back({trunks.Word(at), trunks.Word(at + 4), trunks.Word(at + 8)});
    EXPECT_EQ(entries, (std::vector<std::vector<int32_t>>{{79, 3, -1}, {77, 12, 38}, {78, 49, 1}}));
    ASSERT_EQ(Kind(10).size(), 1u);
    EXPECT_EQ(Kind(10)[0].Word(12), 2);
    EXPECT_EQ(Kind(10)[0].Word(16), 400);
    EXPECT_EQ(Kind(12)[0].Word(12), 1);
    EXPECT_EQ(Kind(12)[0].Word(16), 60);
    ASSERT_EQ(Kind(11).size(), 1u);
    EXPECT_EQ(Kind(11)[0].Word(12), 2);
    EXPECT_EQ(Kind(11)[0].Word(16), 40);  // 40 and 3 share bucket 3: filing order
    // The order of the series: ..., 6, 9, 4, 7, 10, 12, 8, 11, ...
    std::vector<int32_t> order;
    for (int32_t kind : Kinds())
        if (kind == 9 || kind == 4 || kind == 7 || kind == 10 || kind == 12 || kind == 11)
            order.push_back(kind);
    EXPECT_EQ(order, (std::vector<int32_t>{9, 4, 7, 10, 12, 11}));
}

// Trunk group rows: a second add of an ID changes nothing but is still traced; an add of a taken
// peripheral number is refused; update re-files the group under its new number; delete detaches its trunks.
TEST_F(PeripheralTableConfigTest, TrunkGroupRows) {
    Peripheral* p = Make(5000, 47);
    TrunkGroup(*p, 1, 300, 2);
    TrunkGroup(*p, 1, 300, 9, "other");
    EXPECT_EQ(LastEvent(), 0xA1088047u);
    EXPECT_EQ(TraceCount("TrunkGroup 9 ID 300 ADDED to Peripheral 5000 configuration."), 1);
    ASSERT_NE(p->FindTrunkGroup(300), nullptr);
    EXPECT_EQ(p->FindTrunkGroup(300)->GetExtension(), "7000");
    TrunkGroup(*p, 1, 301, 2);  // number 2 is taken
    EXPECT_TRUE(Traced("Peripheral::AddTrunkGroupPerform - TrunkGroup 2 already added on PID:5000!"));
    EXPECT_EQ(p->FindTrunkGroup(301), nullptr);
    EXPECT_EQ(p->GetNumTrunkGroups(), 1);

    TrunkGroup(*p, 3, 300, 5, "7005");
    EXPECT_EQ(p->FindTrunkGroupByPeripheralNumber(2), nullptr);
    ASSERT_EQ(p->FindTrunkGroupByPeripheralNumber(5), p->FindTrunkGroup(300));
    EXPECT_EQ(p->FindTrunkGroup(300)->GetExtension(), "7005");
    TrunkGroup(*p, 3, 302, 6);
    EXPECT_EQ(LastEvent(), 0xA1088049u);

    Trunk(*p, 1, 77, 12, 300);
    ASSERT_NE(p->FindTrunk(77), nullptr);
    EXPECT_EQ(p->FindTrunk(77)->GetTrunkGroupPeripheralNumber(), 5);
    EXPECT_EQ(p->FindTrunk(77)->GetTrunkGroupPerform(), p->FindTrunkGroup(300));
    TrunkGroup(*p, 2, 300, 5);
    EXPECT_EQ(p->FindTrunkGroup(300), nullptr);
    EXPECT_EQ(p->FindTrunk(77)->GetTrunkGroupPerform(), nullptr);
    EXPECT_EQ(p->FindTrunk(77)->GetTrunkGroupPeripheralNumber(), -1);
    TrunkGroup(*p, 2, 300, 5);
    EXPECT_EQ(LastEvent(), 0xA1088048u);
    TrunkGroup(*p, 7, 300, 5);
    EXPECT_TRUE(Traced("ConfigureTrunkGroupTable: Invalid CFG OP specified 7 on Peripheral 5000."));
}

// The download's network trunk group lookup answers from the peripheral's own trunk groups: the lowest
// number in the network trunk group, the wanted one only when asked for, -1 for another group.
TEST_F(PeripheralTableConfigTest, TheNetworkTrunkGroupLookupTakesTheLowestOwnTrunkGroup) {
    Peripheral* p = Make(5000, 47);
    TrunkGroup(*p, 1, 300, 7);
    TrunkGroup(*p, 1, 301, 3);
    InstallNetworkTrunkGroupLookup();
    EXPECT_EQ(GetNetworkTrunkGroupLookup().FindPeripheralTrunkGroup(40, -1, *p), 3);
    EXPECT_EQ(GetNetworkTrunkGroupLookup().FindPeripheralTrunkGroup(40, 7, *p), 7);
    EXPECT_EQ(GetNetworkTrunkGroupLookup().FindPeripheralTrunkGroup(40, 9, *p), -1);
    EXPECT_EQ(GetNetworkTrunkGroupLookup().FindPeripheralTrunkGroup(41, -1, *p), -1);
    SetNetworkTrunkGroupLookup(nullptr);
}

// Trunk rows: an unknown trunk group gives number -1; an IVR peripheral numbers its trunks from their
// group; a second add updates; delete detaches and keeps the trunk.
TEST_F(PeripheralTableConfigTest, TrunkRows) {
    Peripheral* p = Make(5000, 47);
    Trunk(*p, 1, 77, 12, 999);
    EXPECT_EQ(LastEvent(), 0xA108805Fu);
    ASSERT_NE(p->FindTrunk(77), nullptr);
    EXPECT_EQ(p->FindTrunk(77)->GetTrunkGroupPeripheralNumber(), -1);
    TrunkGroup(*p, 1, 300, 2);
    Trunk(*p, 1, 77, 13, 300);  // present: updated, re-filed under 13
    EXPECT_EQ(LastEvent(), 0xA108804Fu);
    EXPECT_EQ(TraceCount("Trunk 13 ADDED to TrunkGroup 2 on Peripheral 5000 configuration."), 1);
    EXPECT_EQ(p->FindTrunkByPeripheralNumber(12), nullptr);
    EXPECT_EQ(p->FindTrunkByPeripheralNumber(13), p->FindTrunk(77));
    EXPECT_EQ(p->FindTrunk(77)->GetTrunkGroupPeripheralNumber(), 2);
    Trunk(*p, 3, 78, 13, 300);
    EXPECT_EQ(LastEvent(), 0xA1088051u);
    Trunk(*p, 2, 77, 13, 300);
    EXPECT_EQ(p->FindTrunk(77)->GetTrunkGroupPeripheralNumber(), -1);
    EXPECT_EQ(p->GetNumTrunks(), 1);
    Trunk(*p, 2, 78, 13, 300);
    EXPECT_EQ(LastEvent(), 0xA1088050u);

    // Client type 13: trunk 5 of the group numbered 2 is trunk (2 << 15) | 5, on add and on update.
    Peripheral* ivr = Make(5001, 13);
    TrunkGroup(*ivr, 1, 310, 2);
    Trunk(*ivr, 1, 90, 5, 310);
    ASSERT_NE(ivr->FindTrunkByPeripheralNumber(65541), nullptr);
    Trunk(*ivr, 3, 90, 5, 310);
    EXPECT_EQ(ivr->FindTrunkByPeripheralNumber(65541), ivr->FindTrunk(90));
    EXPECT_EQ(ivr->FindTrunk(90)->GetPeripheralNumber(), 65541);
}

TEST_F(PeripheralTableConfigTest, MonitorRows) {
    Peripheral* p = Make(5000, 47);
    Monitor(*p, 1, 9, 5, "4000");
    Monitor(*p, 1, 9, 1, "rcg");
    EXPECT_EQ(LastEvent(), 0xA1080080u);
    ASSERT_NE(p->FindPeripheralMonitor(9), nullptr);
    EXPECT_EQ(p->FindPeripheralMonitor(9)->GetExtension(), "4000");
    Monitor(*p, 3, 9, 6, "4001");
    EXPECT_EQ(p->FindPeripheralMonitor(9)->GetPeripheralMonitorType(), 6);
    EXPECT_TRUE(Traced("Peripheral Monitor ID 9 configuration UPDATED on Peripheral 5000."));
    Monitor(*p, 3, 10, 6, "x");
    EXPECT_EQ(LastEvent(), 0xA1080082u);
    Monitor(*p, 2, 9, 6, "x");
    EXPECT_EQ(p->FindPeripheralMonitor(9), nullptr);
    EXPECT_EQ(p->GetPeripheralMonitorEntries(), 0);
    Monitor(*p, 2, 9, 6, "x");
    EXPECT_EQ(LastEvent(), 0xA1080081u);
    Monitor(*p, 4, 9, 6, "x");
    EXPECT_EQ(LastEvent(), 0xE1080083u);
}

// Route rows, step by step: the event of each row (0: none), the routes filed and configured after it, and
// whether the row is traced as added. A delete keeps the route unconfigured; only the unconfigured <->
// configured transitions change the configured count, so an add of a configured route does not count twice.
TEST_F(PeripheralTableConfigTest, RouteRows) {
    LNQ::DeleteTable(1);  // the duplicate suppression of earlier tests' events is not this model's
    Peripheral* p = Make(5000, 47);
    Service(*p, 1, 900, 8);  // the routes' service
    struct Step {
        int32_t operation, routeID, targetType;
        uint32_t event;
        int32_t routes, configured;
        bool tracedAdded;
    };
    const Step steps[] = {
        {1, 70, 2, 0, 1, 1, true},             // new route
        {1, 70, 2, 0xA1088044u, 1, 1, true},   // add while configured: reported, applied, counted once
        {3, 70, 1, 0, 1, 1, false},            // update of a present route
        {3, 71, 1, 0xA1088046u, 1, 1, false},  // update of a missing one
        {2, 70, 1, 0, 1, 0, false},            // delete: kept, unconfigured
        {2, 70, 1, 0, 1, 0, false},            // delete of an unconfigured one: traced only
        {1, 70, 3, 0, 1, 1, true},             // add configures it again, no "present" event
        {2, 72, 1, 0xA1088045u, 1, 1, false},  // delete of a missing one
        {1, 73, 5, 0xA108C00Eu, 2, 2, false},  // unknown target type: created, not traced as added
        {7, 70, 1, 0xE108C00Fu, 2, 2, false},  // invalid operation
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "op " << step.operation << " route " << step.routeID);
        const size_t before = Events().size();
        const std::string added =
            "Route ID " + std::to_string(step.routeID) + " ADDED to Peripheral 5000 configuration.";
        const int addedBefore = TraceCount(added);
        Route(*p, step.operation, step.routeID, step.targetType);
        const std::vector<uint32_t> events = Events();
        if (step.event == 0) {
            EXPECT_EQ(events.size(), before);
        } else {
            ASSERT_EQ(events.size(), before + 1);
            EXPECT_EQ(events.back(), step.event);
        }
        EXPECT_EQ(p->GetTables().GetNumRoutes(), step.routes);
        EXPECT_EQ(p->GetTables().GetNumConfiguredRoutes(), step.configured);
        EXPECT_EQ(TraceCount(added) - addedBefore, step.tracedAdded ? 1 : 0);
    }
    ASSERT_NE(p->GetTables().FindRoute(70), nullptr);
    EXPECT_EQ(p->GetTables().FindRoute(70)->GetSkillTargetType(), 3);
    EXPECT_TRUE(p->HasRoute(73));
    EXPECT_FALSE(p->HasRoute(72));
}

// The default route is the route named by the last add or update, none for an unknown route or after a
// delete; each row reports its event (route ID, peripheral ID).
TEST_F(PeripheralTableConfigTest, DefaultRouteRows) {
    LNQ::DeleteTable(1);
    Peripheral* p = Make(5000, 47);
    Route(*p, 1, 70, 2);
    Route(*p, 1, 71, 2);
    struct Step {
        int32_t operation, routeID;
        uint32_t event;
        int32_t defaultRoute;  // -1: none
    };
    const Step steps[] = {
        {1, 70, 0x61080031u, 70}, {3, 71, 0x61080033u, 71}, {3, 99, 0x61080033u, -1},
        {1, 99, 0x61080030u, -1}, {1, 71, 0x61080031u, 71}, {4, 71, 0xE108C00Fu, 71},
        {2, 71, 0x61080032u, -1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "op " << step.operation << " route " << step.routeID);
        DefaultRoute(*p, step.operation, step.routeID);
        EXPECT_EQ(LastEvent(), step.event);
        RoutePeriph* found = p->GetTables().FindDefaultRoute();
        EXPECT_EQ(found != nullptr ? found->GetRouteID() : -1, step.defaultRoute);
        // The QTF's DeviceConfigData carries the default route's ID at entry offset 28, -1 without one.
        sink.sent.clear();
        ASSERT_TRUE(p->SendDeviceConfiguration());
        ASSERT_EQ(sink.sent.size(), 1u);
        EXPECT_EQ(sink.sent[0].Word(8), qtf_config::kEntryDeviceConfigData);
        EXPECT_EQ(sink.sent[0].Word(16 + 28), step.defaultRoute);
    }
}

// A peripheral past QTF_NULL hears each trunk, trunk group and monitor row as one entry with the row's
// operation as action; a call manager passes trunks and trunk groups on to its IVR peripherals past
// QTF_NULL too.
TEST_F(PeripheralTableConfigTest, RowChangesGoToTheQTFsPastNull) {
    Peripheral* manager = Make(5000, 51);
    Peripheral* ivr = Make(5001, 13);
    Peripheral* idleIvr = Make(5002, 13);
    manager->AddIVRPeripheral(ivr);
    manager->AddIVRPeripheral(idleIvr);
    TrunkGroup(*manager, 1, 300, 2);
    EXPECT_TRUE(sink.sent.empty());  // QTF_NULL: nothing to tell
    manager->SetStateValue(QTF_ACTIVE);
    ivr->SetStateValue(QTF_IDLE);
    Trunk(*manager, 1, 77, 12, 300);
    Trunk(*manager, 2, 77, 12, 300);
    TrunkGroup(*manager, 3, 300, 4, "7004");
    struct Sent {
        int32_t peripheral, action, kind, count, first, second, third;
        bool operator==(const Sent&) const = default;
    };
    std::vector<Sent> sent;
    for (const SentMessage& m : sink.sent) {
        ASSERT_EQ(m.type, qtf_config::QTF_CONFIGURE_REQ);
        sent.push_back({m.Word(0), m.Word(4), m.Word(8), m.Word(12), m.Word(16), m.Word(20), m.Word(24)});
    }
    const std::vector<Sent> expected = {
        {5000, 1, 4, 1, 77, 12, 2},  {5001, 1, 4, 1, 77, 12, 2},    // trunk added
        {5000, 2, 4, 1, 77, 12, 2},  {5001, 2, 4, 1, 77, 12, 2},    // trunk removed (from the row)
        {5000, 1, 9, 1, 300, 4, 24}, {5001, 1, 9, 1, 300, 4, 24}};  // trunk group updated
    EXPECT_EQ(sent, expected);
    // Dialed numbers go to the manager and its IVR peripherals past QTF_NULL, plan items to the manager.
    sink.sent.clear();
    Number(*manager, 1, 400, "5550");
    Plan(*manager, 3, 60, "555*");
    ASSERT_EQ(sink.sent.size(), 3u);
    EXPECT_EQ(sink.sent[0].Word(0), 5000);
    EXPECT_EQ(sink.sent[0].Word(8), 10);
    EXPECT_EQ(sink.sent[0].Word(16), 400);
    EXPECT_EQ(sink.sent[1].Word(0), 5001);
    EXPECT_EQ(sink.sent[1].Word(8), 10);
    EXPECT_EQ(sink.sent[2].Word(8), 12);
    EXPECT_EQ(sink.sent[2].Word(4), 1);  // update: action 1
    EXPECT_EQ(sink.sent[2].Word(16), 60);
}

TEST_F(PeripheralTableConfigTest, MonitorChangesGoToTheQTFsPastNull) {
    Peripheral* manager = Make(5000, 51);
    Peripheral* ivr = Make(5001, 13);
    manager->AddIVRPeripheral(ivr);
    manager->SetStateValue(QTF_ACTIVE);
    ivr->SetStateValue(QTF_IDLE);
    Monitor(*manager, 1, 9, 5, "4000");
    ASSERT_EQ(sink.sent.size(), 2u);
    for (size_t i : {size_t{0}, size_t{1}}) {
        EXPECT_EQ(sink.sent[i].Word(0), i == 0 ? 5000 : 5001);
        EXPECT_EQ(sink.sent[i].Word(8), 11);
        EXPECT_EQ(sink.sent[i].Word(16), 9);
        EXPECT_EQ(sink.sent[i].Word(20), 5);
        EXPECT_EQ(sink.sent[i].body.size(), 16u + 8 + 8 + 8);  // "4000" and "/p" as VStrings
    }
}

// A trunk number the QTF reports: found, or added on first sight when its trunk group is configured and the
// client type numbers trunks from their group.
TEST_F(PeripheralTableConfigTest, TrunksOfAReportedNumber) {
    struct Case {
        int32_t clientType, groupNumber, trunkNumber;
        bool created;
    };
    int32_t id = 6000;
    for (const Case& c : {Case{1, 3, 98305, true}, Case{54, 3, 98305, true}, Case{5, 3, 3005, true},
                          Case{29, 0xFFFF, 0xFFFF, true}, Case{47, 3, 98305, false}, Case{30, 0, 5, false},
                          Case{2, 3, 98305, false}}) {
        Peripheral* p = Make(id++, c.clientType);
        TrunkGroup(*p, 1, 300, c.groupNumber);
        ::Trunk* trunk = GetPeripheralTrunk(*p, c.trunkNumber);
        ASSERT_EQ(trunk != nullptr, c.created) << c.clientType;
        if (trunk == nullptr) continue;
        EXPECT_EQ(trunk->GetPeripheralNumber(), c.trunkNumber);
        EXPECT_EQ(trunk->GetTrunkGroupPerform(), p->FindTrunkGroup(300));
        EXPECT_EQ(GetPeripheralTrunk(*p, c.trunkNumber), trunk);  // found the second time
        EXPECT_EQ(GetTrunkGroupNumberOfTrunk(*p, c.trunkNumber), c.groupNumber);
    }
    Peripheral* p = Make(7000, 1);
    EXPECT_EQ(GetPeripheralTrunk(*p, 98305), nullptr);
    EXPECT_TRUE(
        Traced("Dynamic add of trunk: 98305, for peripheral: 7000, failed because the trunk is "
               "associated with a non-configured trunk group: 3."));
    Trunk(*p, 1, 77, 12, 999);
    EXPECT_EQ(GetPeripheralTrunk(*p, 12), p->FindTrunk(77));  // a configured trunk, whatever its group
    EXPECT_EQ(GetTrunkGroupNumberOfTrunk(*p, 12), -1);
    EXPECT_EQ(GetTrunkGroupNumberOfTrunk(*p, 13), -1);
    EXPECT_EQ(HasNetworkTrunkGroup(*p, 40), 0);
    TrunkGroup(*p, 1, 300, 3);  // network trunk group 40
    EXPECT_EQ(HasNetworkTrunkGroup(*p, 40), 1);
    EXPECT_EQ(HasNetworkTrunkGroup(*p, 41), 0);
}

// Dialer port map rows, keyed by dialer and port: the event of each row (0: none), the maps filed after it
// and the station that finds dialer 3's port 1 afterwards ("" none). An update re-files the map under its
// new station; an add of a present map changes nothing.
TEST_F(PeripheralTableConfigTest, DialerPortMapRows) {
    LNQ::DeleteTable(1);
    Peripheral* p = Make(5000, 47);
    struct Step {
        int32_t operation, dialer, port;
        const char* station;
        uint32_t event;
        int32_t maps;
        const char* found;
    };
    const Step steps[] = {
        {1, 3, 1, "4001", 0, 1, "4001"},
        {1, 3, 2, "4002", 0, 2, "4001"},            // same dialer, another port
        {1, 3, 1, "4009", 0xA108806Du, 2, "4001"},  // present: unchanged
        {3, 3, 1, "5001", 0, 2, "5001"},            // re-filed under the new station
        {3, 4, 1, "x", 0xA108806Fu, 2, "5001"},     // update of a missing map
        {2, 3, 1, "", 0, 1, ""},                    // deleted
        {2, 3, 1, "", 0xA108806Eu, 1, ""},          // delete of a missing map
        {9, 3, 1, "", 0xE1088070u, 1, ""},          // invalid operation
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "op " << step.operation << " " << step.dialer << "/" << step.port);
        const size_t before = Events().size();
        PortMap(*p, step.operation, step.dialer, step.port, step.station);
        const std::vector<uint32_t> events = Events();
        ASSERT_EQ(events.size(), before + (step.event != 0 ? 1 : 0));
        if (step.event != 0) {
            EXPECT_EQ(events.back(), step.event);
        }
        EXPECT_EQ(p->GetTables().GetNumDialerPortMaps(), step.maps);
        DialerPortMap* map = p->GetTables().FindDialerPortMap(3, 1);
        EXPECT_EQ(map != nullptr ? map->GetStation() : "", step.found);
        if (map != nullptr) {
            EXPECT_EQ(p->GetTables().FindDialerPortMapByStation(step.found), map);
        }
    }
    EXPECT_EQ(p->GetTables().FindDialerPortMapByStation("4001"), nullptr);  // the old station is gone
    EXPECT_EQ(p->GetTables().FindDialerPortMapByStation(""), nullptr);
    ASSERT_NE(p->GetTables().FindDialerPortMapByStation("4002"), nullptr);
    EXPECT_EQ(p->GetTables().FindDialerPortMapByStation("4002")->GetPortNumber(), 2);
    EXPECT_EQ(DialerPortMap::StationKey("4002"), (20 + 16 + 16 + 18) % 37);
}

// A peripheral target row is told past QTF_NULL as one kind-8 entry with the row's operation; the target's
// service number and skill target type and the peripheral's lowest trunk group number in the target's
// network trunk group travel with it, -1 each when there is no target. A call manager (51) tells its IVR
// peripherals past QTF_NULL too.
TEST_F(PeripheralTableConfigTest, PeripheralTargetChangesGoToTheQTFsPastNull) {
    Peripheral* manager = Make(5000, 51);
    Peripheral* ivr = Make(5001, 13);
    manager->AddIVRPeripheral(ivr);
    TrunkGroup(*manager, 1, 300, 7);  // network trunk group 40
    TrunkGroup(*manager, 1, 301, 2);
    config_rows_kq::PeripheralTargetConfigRecord row;
    row.Operation = 3;
    row.PeripheralTargetID = 900;
    row.RouteID = 70;
    row.DelayBeforeQueue = 12;
    row.NetworkTrunkGroupID = 40;
    row.DNIS = "0x1F";
    PeripheralTarget target;
    target.m_ServicePeripheralNumber = 33;
    target.m_SkillTargetType = 2;
    target.m_NetworkTrunkGroupID = 40;
    sink.sent.clear();
    manager->UpdatePeripheralTargetToActiveQTFs(row, &target);
    EXPECT_TRUE(sink.sent.empty());  // QTF_NULL
    manager->SetStateValue(QTF_CONFIGURED);
    ivr->SetStateValue(QTF_IDLE);
    manager->UpdatePeripheralTargetToActiveQTFs(row, &target);
    row.Operation = 2;
    manager->UpdatePeripheralTargetToActiveQTFs(row, nullptr);
    const auto sent = Kind(8);
    ASSERT_EQ(sent.size(), 4u);
    // header: peripheral, action, kind, count; entry @16: route, service number, skill target type, trunk
    // group number, delay, target ID, network trunk group, then the DNIS.
    struct Expected {
        int32_t peripheral, action, service, type, group;
    };
    const Expected expected[] = {
        {5000, 1, 33, 2, 2}, {5001, 1, 33, 2, 2}, {5000, 2, -1, -1, -1}, {5001, 2, -1, -1, -1}};
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i].Word(0), expected[i].peripheral);
        EXPECT_EQ(sent[i].Word(4), expected[i].action);
        EXPECT_EQ(sent[i].Word(12), 1);
        EXPECT_EQ(sent[i].Word(16), 70);
        EXPECT_EQ(sent[i].Word(20), expected[i].service);
        EXPECT_EQ(sent[i].Word(24), expected[i].type);
        EXPECT_EQ(sent[i].Word(28), expected[i].group);
        EXPECT_EQ(sent[i].Word(32), 12);
        EXPECT_EQ(sent[i].Word(36), 900);
        EXPECT_EQ(sent[i].Word(40), 40);
        EXPECT_EQ(std::string(sent[i].body.begin() + 46, sent[i].body.begin() + 50), "0x1F");
    }
}

// An updated route is told to the QTFs in QTF_ACTIVE with every peripheral target of that route whose
// network trunk group has a trunk group here, each target first taking the route's skill target type and
// its service's peripheral number; a call manager tells its IVR peripherals in QTF_ACTIVE too.
TEST_F(PeripheralTableConfigTest, AnUpdatedRouteTellsItsPeripheralTargetsToActiveQTFs) {
    Peripheral* manager = Make(5000, 51);
    Peripheral* ivr = Make(5001, 13);
    Peripheral* configuredIvr = Make(5002, 13);
    manager->AddIVRPeripheral(ivr);
    manager->AddIVRPeripheral(configuredIvr);
    TrunkGroup(*manager, 1, 300, 7);  // network trunk group 40
    TrunkGroup(*manager, 1, 301, 2);
    Service(*manager, 1, 900, 8);
    ASSERT_EQ(GetGlobalInformation()->PeekQVOCtrlBlock(), block.get());
    auto addTarget = [&](int32_t id, int32_t route, int32_t networkTrunkGroup) {
        auto* target = new PeripheralTarget(id);
        target->m_RouteID = route;
        target->m_NetworkTrunkGroupID = networkTrunkGroup;
        target->m_DNIS = "5550";
        target->Register();
        KQConfigTables(*block).HashInPeripheralTarget(target);
        return target;
    };
    PeripheralTarget* ours = addTarget(11, 70, 40);
    PeripheralTarget* elsewhere = addTarget(12, 70, 41);  // no trunk group of this peripheral
    PeripheralTarget* otherRoute = addTarget(13, 71, 40);
    Route(*manager, 1, 70, 2);
    sink.sent.clear();

    manager->SetStateValue(QTF_CONFIGURED);
    Route(*manager, 3, 70, 3);
    EXPECT_TRUE(sink.sent.empty());  // only while QTF_ACTIVE
    EXPECT_EQ(ours->m_SkillTargetType, -1);

    manager->SetStateValue(QTF_ACTIVE);
    ivr->SetStateValue(QTF_ACTIVE);
    configuredIvr->SetStateValue(QTF_CONFIGURED);
    Route(*manager, 3, 70, 3);
    Route(*manager, 3, 72, 3);  // not a route of this peripheral: nothing to tell
    ASSERT_EQ(sink.sent.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const SentMessage& m = sink.sent[i];
        EXPECT_EQ(m.Word(0), i == 0 ? 5000 : 5001);
        EXPECT_EQ(m.Word(4), 1);
        EXPECT_EQ(m.Word(8), 8);
        EXPECT_EQ(m.Word(12), 1);
        // route, service number, skill target type, trunk group number, delay, target ID, network trunk group
        EXPECT_EQ(m.Word(16), 70);
        EXPECT_EQ(m.Word(20), 8);
        EXPECT_EQ(m.Word(24), 3);
        EXPECT_EQ(m.Word(28), 2);
        EXPECT_EQ(m.Word(36), 11);
        EXPECT_EQ(m.Word(40), 40);
    }
    EXPECT_EQ(manager->GetRouteServiceSkillTargetID(70), 900);
    EXPECT_EQ(manager->GetRouteServiceSkillTargetID(72), -1);
    EXPECT_EQ(manager->GetServicePeripheralNumber(900), 8);
    EXPECT_EQ(manager->GetServicePeripheralNumber(901), -1);
    EXPECT_EQ(ours->m_SkillTargetType, 3);
    EXPECT_EQ(ours->m_ServicePeripheralNumber, 8);
    EXPECT_EQ(elsewhere->m_SkillTargetType, -1);
    EXPECT_EQ(otherRoute->m_SkillTargetType, -1);
}

// A route with more peripheral targets than one 4012-byte body holds tells all of them: the entries
// continue in a second message with the same header and its own count.
TEST_F(PeripheralTableConfigTest, AnUpdatedRouteWithManyTargetsContinuesInFurtherMessages) {
    Peripheral* p = Make(5000, 1);
    TrunkGroup(*p, 1, 300, 7);  // network trunk group 40
    Service(*p, 1, 900, 8);
    constexpr int32_t kTargets = 150;  // 36-byte entries: 111 fill the first body
    for (int32_t id = 1; id <= kTargets; ++id) {
        auto* target = new PeripheralTarget(id);
        target->m_RouteID = 70;
        target->m_NetworkTrunkGroupID = 40;
        target->m_DNIS = "5550";
        target->Register();
        KQConfigTables(*block).HashInPeripheralTarget(target);
    }
    Route(*p, 1, 70, 2);
    p->SetStateValue(QTF_ACTIVE);
    sink.sent.clear();

    Route(*p, 3, 70, 3);
    ASSERT_EQ(sink.sent.size(), 2u);
    std::set<int32_t> told;
    for (const SentMessage& m : sink.sent) {
        EXPECT_EQ(m.type, qtf_config::QTF_CONFIGURE_REQ);
        EXPECT_EQ(m.Word(0), 5000);
        EXPECT_EQ(m.Word(4), 1);
        EXPECT_EQ(m.Word(8), 8);
        const int32_t count = m.Word(12);
        ASSERT_EQ(m.body.size(), 16u + 36u * static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) told.insert(m.Word(16 + 36 * static_cast<size_t>(i) + 20));
    }
    EXPECT_EQ(sink.sent[0].Word(12), 111);
    EXPECT_EQ(sink.sent[1].Word(12), kTargets - 111);
    EXPECT_EQ(told.size(), static_cast<size_t>(kTargets));
}

// What the QTF's real-time data hands on to the statistics, as "kind:peripheral number or ID" (routes take
// theirs themselves).
struct RecordingRealTimeData : PeripheralRealTimeData {
    void ServiceData(Peripheral&, ServicePerform& service, const uint8_t* record) override {
        calls.push_back("service:" + std::to_string(service.GetPeripheralNumber()) + "/" +
                        std::to_string(record[335]));
    }
    void ResetService(Peripheral&, ServicePerform& service) override {
        calls.push_back("reset service:" + std::to_string(service.GetPeripheralNumber()));
    }
    std::vector<std::string> calls;
};

// The trunk groups' statistics halves: each group gets one, its QTF records and resets reach it (recorded
// with the real-time data above).
struct RecordingTrunkGroupStatistics : TrunkGroupStatisticsHooks {
    explicit RecordingTrunkGroupStatistics(std::vector<std::string>& log) : calls(log) {}
    StdObjectBase* Create(TrunkGroupPerform&) override {
        auto* half = new StdObject();
        half->Register();
        return half;
    }
    void ApplyTrunkGroupRecord(TrunkGroupPerform& group, const uint8_t* record) override {
        calls.push_back("group:" + std::to_string(group.GetPeripheralNumber()) + "/" +
                        std::to_string(record[123]));
    }
    void Reset(TrunkGroupPerform& group) override {
        calls.push_back("reset group:" + std::to_string(group.GetPeripheralNumber()));
    }
    std::vector<std::string>& calls;
};

// Records of `size` bytes with the given words at the given offsets; past the named fields (records of
// more than 36 bytes) the last byte of each record is its index + 1, to show that the whole record is
// handed on.
std::vector<uint8_t> Records(size_t size, const std::vector<std::vector<std::pair<size_t, int32_t>>>& words) {
    std::vector<uint8_t> bytes(size * words.size(), 0);
    for (size_t r = 0; r < words.size(); ++r) {
        for (const auto& [offset, value] : words[r])
            for (size_t b = 0; b < 4; ++b)
                bytes[r * size + offset + b] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * b));
        if (size > 36) bytes[r * size + size - 1] = static_cast<uint8_t>(r + 1);
    }
    return bytes;
}

// Route, trunk group, trunk and reset data of the QTF reach the elements of the peripheral's tables; data
// of an unknown element is reported once per record (trunks: once per message, with their count).
TEST_F(PeripheralTableConfigTest, QtfRealTimeDataReachesTheTableElements) {
    LNQ::DeleteTable(1);
    RecordingRealTimeData data;
    SetPeripheralRealTimeData(&data);
    RecordingTrunkGroupStatistics statistics(data.calls);
    SetTrunkGroupStatisticsHooks(&statistics);
    GetGlobalInformation()->CreateGlobalObject();  // the trunk state changes read the KQ's flags
    Peripheral* p = Make(5000, 1);
    Route(*p, 1, 70, 2);
    TrunkGroup(*p, 1, 300, 3);
    Trunk(*p, 1, 77, 12, 300);
    Service(*p, 1, 900, 8);

    auto services = Records(qtf_table_data::kServiceRecordSize, {{{24, 8}}, {{24, 9}}});
    qtf_table_data::UpdateServiceTable(*p, services.data(), 2);
    EXPECT_EQ(LastEvent(), qtf_table_data::kEventUnknownService);

    auto routes = Records(qtf_table_data::kRouteRecordSize, {{{24, 70}}, {{24, 71}}});
    qtf_table_data::UpdateRouteTable(*p, routes.data(), 2);
    EXPECT_EQ(LastEvent(), qtf_table_data::kEventUnknownRoute);
    const RoutePeriph* route = p->GetTables().FindRoute(70);
    EXPECT_EQ(route->GetRoute()->GetAbsoluteHalfHour(), 0);  // the record's half hour reached the route

    auto groups = Records(qtf_table_data::kTrunkGroupRecordSize, {{{24, 4}}, {{24, 3}}});
    qtf_table_data::UpdateTrunkGroupTable(*p, groups.data(), 2);
    EXPECT_EQ(LastEvent(), qtf_table_data::kEventUnknownTrunkGroup);

    // trunk 12 idle -> busy inbound; trunk 98305 (group 3, trunk 1) added on first sight; trunk 12 reported
    // in group 4: mismatch, left; trunk 65537 names group 2, which is not configured.
    auto trunks = Records(qtf_table_data::kTrunkRecordSize, {{{24, 12}, {28, 3}, {32, 1}},
                                                             {{24, 98305}, {28, 3}, {32, 2}},
                                                             {{24, 12}, {28, 4}, {32, 3}},
                                                             {{24, 65537}, {28, 2}, {32, 0}}});
    qtf_table_data::UpdateTrunkTable(*p, trunks.data(), 4);
    EXPECT_EQ(p->FindTrunk(77)->GetState(), 1);
    ASSERT_NE(p->FindTrunkByPeripheralNumber(98305), nullptr);
    EXPECT_EQ(p->FindTrunkByPeripheralNumber(98305)->GetState(), 2);
    EXPECT_TRUE(Traced("Peripheral::UpdateTrunkTable - TrunkGroupPeripheralNumber 3 mismatch 4!"));
    EXPECT_TRUE(Traced("Unknown trunk group 3 for trunk 65537 on peripheral 5000"));
    EXPECT_EQ(LastEvent(), qtf_table_data::kEventUnknownTrunks);

    auto resets = Records(qtf_table_data::kResetRecordSize, {{{0, 3}, {4, 70}},
                                                             {{0, 3}, {4, 71}},
                                                             {{0, 1}, {4, 3}},
                                                             {{0, 2}, {4, 8}},
                                                             {{0, 2}, {4, 9}},
                                                             {{0, 0}, {4, 5}},
                                                             {{0, 7}, {4, 1}}});
    qtf_table_data::ProcessResetQVODataTable(*p, resets.data(), 7);
    EXPECT_EQ(route->GetRoute()->GetAbsoluteHalfHour(), -1);  // a fresh image
    EXPECT_TRUE(Traced("ProcessResetQVODataTable: Unknown Route 71 from Peripheral 5000."));
    EXPECT_TRUE(Traced("ProcessResetQVODataTable: Unknown Service 9 from Peripheral 5000."));
    EXPECT_FALSE(Traced("ProcessResetQVODataTable: Unknown Service 8 "));
    EXPECT_TRUE(Traced("ProcessResetQVODataTable: Unknown AgentGroup 5 from Peripheral 5000."));
    EXPECT_TRUE(Traced("ProcessResetQVODataTable: Unknown Table 7 with record 1 from Peripheral 5000."));
    // qvo-tdm names the skill group's priority as well.
    qtf_table_data::SetTVLResetTrace(false);
    auto priority = Records(qtf_table_data::kResetRecordSize, {{{0, 0}, {4, 0x02000005}}});
    qtf_table_data::ProcessResetQVODataTable(*p, priority.data(), 1);
    qtf_table_data::SetTVLResetTrace(true);
    EXPECT_TRUE(
        Traced("ProcessResetQVODataTable: Unknown AgentGroup 33554437 Priority 2 from Peripheral 5000."));

    EXPECT_EQ(data.calls,
              (std::vector<std::string>{"service:8/1", "group:3/2", "reset group:3", "reset service:8"}));
    for (Peripheral* made : peripherals) Remove(made);
    peripherals.clear();
    GetGlobalInformation()->DestroyGlobalObject();
    SetPeripheralRealTimeData(nullptr);
    SetTrunkGroupStatisticsHooks(nullptr);
}

// Route data of an IVR peripheral on a KQ of client type 51 or 54 belongs to its call manager: dropped.
// Service data likewise.
TEST_F(PeripheralTableConfigTest, RouteDataOfAnIVRPeripheralOnACallManagerKQIsDropped) {
    LNQ::DeleteTable(1);
    RecordingRealTimeData data;
    SetPeripheralRealTimeData(&data);
    const int32_t kq = GetGlobalInformation()->GetClientType();
    auto routes = Records(qtf_table_data::kRouteRecordSize, {{{24, 70}}});
    auto services = Records(qtf_table_data::kServiceRecordSize, {{{24, 8}}});
    int32_t id = 5000;
    for (const auto& [kqType, applied] : {std::pair{54, false}, std::pair{51, false}, std::pair{52, true}}) {
        GetGlobalInformation()->SetClientType(kqType);
        Peripheral* ivr = Make(id++, 13);
        Route(*ivr, 1, 70, 2);
        Service(*ivr, 1, 900, 8);
        data.calls.clear();
        qtf_table_data::UpdateRouteTable(*ivr, routes.data(), 1);
        qtf_table_data::UpdateServiceTable(*ivr, services.data(), 1);
        EXPECT_EQ(data.calls.size(), applied ? 1u : 0u) << kqType;
        EXPECT_EQ(ivr->GetTables().FindRoute(70)->GetRoute()->GetAbsoluteHalfHour(), applied ? 0 : -1)
            << kqType;
    }
    GetGlobalInformation()->SetClientType(kq);
    SetPeripheralRealTimeData(nullptr);
}

// A peripheral's whole model crosses a state transfer: the receiver's checksum equals the sender's and its
// tables, rebuilt from the objects, answer every finder.
TEST_F(PeripheralTableConfigTest, TheTablesAreRefiledAfterAStateTransfer) {
    RegisterTimers();
    Peripheral* p = Make(5000, 47, 12);
    TrunkGroup(*p, 1, 300, 2);
    Trunk(*p, 1, 77, 12, 300);
    Trunk(*p, 1, 78, 49, 300);
    Number(*p, 1, 400, "5550");
    Number(*p, 1, 401, "5551");
    Plan(*p, 1, 60, "555*");
    Monitor(*p, 1, 9, 5, "4000");
    Route(*p, 1, 70, 2);
    Route(*p, 1, 71, 3);
    Route(*p, 2, 71, 3);
    DefaultRoute(*p, 1, 70);
    PortMap(*p, 1, 3, 1, "4001");
    for (const auto& row : {ServiceRow(*p, 1, 900, 8, 1, {{600, 1}, {601, 2}}), ServiceRow(*p, 1, 901, 9),
                            ServiceRow(*p, 2, 901, 9)})
        ApplyServiceRow(p->GetTables(), nullptr, *p, 5000, row);
    ServiceLevel(*p, 1, 1, 20, 2);
    transfer_test::StateRecords records;
    uint32_t checksum = 0;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records, &checksum), 1);
    peripherals.clear();
    Remove(p);
    DeleteTimers();
    LNQ::DeleteTable(1);  // the default route row's event entry, transferred with the model
    std::vector<const StdObjectBase*> left;
    for (StdObjectBase* object = GetObjectList()->first; object != nullptr;
         object = GetObjectList()->Next(object))
        left.push_back(object);
    ASSERT_EQ(left, classWide);

    ASSERT_EQ(transfer_test::ReceiveStateRecords(records), 1);
    Peripheral* standby = nullptr;
    ObjectList* all = GetObjectList();
    for (StdObjectBase* object = all->first; object != nullptr; object = all->Next(object))
        if (std::string(object->GetClassName()) == "Peripheral") standby = static_cast<Peripheral*>(object);
    ASSERT_NE(standby, nullptr);
    peripherals.push_back(standby);
    TransferBuilder again;
    EXPECT_EQ(again.ComputeChecksum(1), checksum);

    ASSERT_NE(standby->FindDialedNumber("5551"), nullptr);
    EXPECT_EQ(standby->FindDialedNumber("5551")->GetDialedNumberID(), 401);
    EXPECT_EQ(standby->FindDialedNumberByID(400)->GetPeripheral(), standby);
    ASSERT_NE(standby->FindDialedNumberPlan(60), nullptr);
    ASSERT_NE(standby->FindTrunkGroup(300), nullptr);
    EXPECT_EQ(standby->FindTrunkGroupByPeripheralNumber(2), standby->FindTrunkGroup(300));
    ASSERT_NE(standby->FindTrunkByPeripheralNumber(49), nullptr);
    EXPECT_EQ(standby->FindTrunkByPeripheralNumber(49)->GetTrunkGroupPerform(), standby->FindTrunkGroup(300));
    EXPECT_EQ(standby->FindTrunk(77), standby->FindTrunkByPeripheralNumber(12));
    ASSERT_NE(standby->FindPeripheralMonitor(9), nullptr);
    EXPECT_EQ(standby->FindPeripheralMonitor(9)->GetExtension(), "4000");
    EXPECT_EQ(standby->GetNumDialedNumbers(), 2);
    EXPECT_EQ(standby->GetNumTrunks(), 2);
    EXPECT_EQ(standby->GetTables().GetNumRoutes(), 2);
    EXPECT_EQ(standby->GetTables().GetNumConfiguredRoutes(), 1);
    ASSERT_NE(standby->GetTables().FindDefaultRoute(), nullptr);
    EXPECT_EQ(standby->GetTables().FindDefaultRoute()->GetRouteID(), 70);
    EXPECT_EQ(standby->GetTables().FindRoute(71)->GetPeripheral(), standby);
    ASSERT_NE(standby->GetTables().FindDialerPortMapByStation("4001"), nullptr);
    EXPECT_EQ(standby->GetTables().FindDialerPortMapByStation("4001"),
              standby->GetTables().FindDialerPortMap(3, 1));
    ASSERT_NE(standby->GetTables().FindService(900), nullptr);
    EXPECT_EQ(standby->GetTables().FindServiceByPeripheralNumber(8), standby->GetTables().FindService(900));
    EXPECT_EQ(standby->GetTables().FindService(900)->CopyServiceMembers(),
              (std::vector<ServiceMember>{{600, -1, 1}, {601, -1, 2}}));
    EXPECT_EQ(standby->GetTables().GetNumServices(), 2);
    EXPECT_EQ(standby->GetTables().GetNumConfiguredServices(), 1);
    ASSERT_NE(standby->GetTables().FindMRDServiceLevelObject(1), nullptr);
    EXPECT_EQ(standby->GetTables().FindMRDServiceLevelObject(1)->GetServiceLevelThreshold(), 20);

    // The rebuilt tables work on: rows change the received objects, and the download walks them.
    Number(*standby, 2, 401, "5551");
    EXPECT_EQ(standby->FindDialedNumber("5551"), nullptr);
    Trunk(*standby, 2, 78, 49, 300);
    standby->ConfigureQTF();
    ASSERT_EQ(Kind(4).size(), 1u);
    EXPECT_EQ(Kind(4)[0].Word(12), 2);
    EXPECT_EQ(Kind(10)[0].Word(12), 1);
    EXPECT_EQ(Kind(11)[0].Word(12), 1);
}

// Records the CTI clients' configuration updates as (item, update kind) of one CTI server.
struct RecordingCtiTargets : CtiConfigTargets {
    std::vector<CtiBlockRef> CtiBlocks() override { return {CtiBlockRef{4, 9}}; }
    void SendCtiConfigUpdate(const CtiBlockRef&, const uint8_t* body, size_t length) override {
        sent.emplace_back(body, body + length);
    }
    std::vector<std::vector<uint8_t>> sent;
};

// Every table of the peripheral, row by row through add, add of a present element, update, delete, delete
// and update of a missing element and an invalid operation: the events of the row, the QTF messages
// (kind/action, each of one entry) and CTI updates (item/kind) it sends, and the state of all the tables
// afterwards. The peripheral's QTF is active and it has a routing client.
TEST_F(PeripheralTableConfigTest, EveryTableThroughAddDeleteUpdateAndInvalidRows) {
    LNQ::DeleteTable(1);
    RecordingCtiTargets cti;
    SetCtiConfigTargets(&cti);
    Peripheral* p = Make(5000, 47, 12);
    p->SetStateValue(QTF_ACTIVE);
    auto state = [p] {
        PeripheralTables& t = p->GetTables();
        const ServicePerform* s900 = t.FindService(900);
        const RoutePeriph* defaultRoute = t.FindDefaultRoute();
        char text[256];
        std::snprintf(text, sizeof text,
                      "tg%d tr%d(%d) mon%d rt%d/%d def%d dpm%d svc%d/%d(%d) sl%d dn%d plan%d",
                      t.GetNumTrunkGroups(), t.GetNumTrunks(),
                      t.FindTrunk(77) != nullptr ? t.FindTrunk(77)->GetTrunkGroupPeripheralNumber() : -9,
                      t.GetNumMonitors(), t.GetNumRoutes(), t.GetNumConfiguredRoutes(),
                      defaultRoute != nullptr ? defaultRoute->GetRouteID() : -1, t.GetNumDialerPortMaps(),
                      t.GetNumServices(), t.GetNumConfiguredServices(),
                      s900 != nullptr ? s900->GetPeripheralNumber() : -1, t.GetNumServiceLevels(),
                      t.GetNumDialedNumbers(), t.GetNumDialedNumberPlanItems());
        return std::string(text);
    };
    struct Step {
        const char* name;
        std::function<void()> row;
        std::vector<uint32_t> events;
        std::vector<std::string> qtf;  // "kind/action"
        std::vector<std::string> cti;  // "item/kind"
        const char* state;
    };
    const std::vector<Step> steps = {
        // trunk groups: present add changes nothing; the entry goes after every row
        {"trunk group add",
         [&] { TrunkGroup(*p, 1, 300, 2); },
         {},
         {"9/1"},
         {},
         "tg1 tr0(-9) mon0 rt0/0 def-1 dpm0 svc0/0(-1) sl0 dn0 plan0"},
        {"trunk group add present",
         [&] { TrunkGroup(*p, 1, 300, 3); },
         {0xA1088047},
         {"9/1"},
         {},
         "tg1 tr0(-9) mon0 rt0/0 def-1 dpm0 svc0/0(-1) sl0 dn0 plan0"},
        {"trunk group update missing",
         [&] { TrunkGroup(*p, 3, 301, 4); },
         {0xA1088049},
         {"9/1"},
         {},
         "tg1 tr0(-9) mon0 rt0/0 def-1 dpm0 svc0/0(-1) sl0 dn0 plan0"},
        {"trunk group delete missing",
         [&] { TrunkGroup(*p, 2, 301, 4); },
         {0xA1088048},
         {"9/2"},
         {},
         "tg1 tr0(-9) mon0 rt0/0 def-1 dpm0 svc0/0(-1) sl0 dn0 plan0"},
        {"trunk group invalid",
         [&] { TrunkGroup(*p, 7, 300, 2); },
         {},
         {"9/1"},
         {},
         "tg1 tr0(-9) mon0 rt0/0 def-1 dpm0 svc0/0(-1) sl0 dn0 plan0"},
        // trunks: a present add updates; delete detaches and keeps the trunk
        {"trunk add",
         [&] { Trunk(*p, 1, 77, 12, 300); },
         {},
         {"4/1"},
         {},
         "tg1 tr1(2) mon0 rt0/0 def-1 dpm0 svc0/0(-1) sl0 dn0 plan0"},
        {"trunk add present",
         [&] { Trunk(*p, 1, 77, 13, 300); },
         {0xA108804F},
         {"4/1"},
         {},
         "tg1 tr1(2) mon0 rt0/0 def-1 dpm0 svc0/0(-1) sl0 dn0 plan0"},
        {"trunk update missing",
         [&] { Trunk(*p, 3, 78, 14, 300); },
         {0xA1088051},
         {"4/1"},
         {},
         "tg1 tr1(2) mon0 rt0/0 def-1 dpm0 svc0/0(-1) sl0 dn0 plan0"},
        {"trunk delete",
         [&] { Trunk(*p, 2, 77, 13, 300); },
         {},
         {"4/2"},
         {},
         "tg1 tr1(-1) mon0 rt0/0 def-1 dpm0 svc0/0(-1) sl0 dn0 plan0"},
        {"trunk delete missing",
         [&] { Trunk(*p, 2, 78, 14, 300); },
         {0xA1088050},
         {"4/2"},
         {},
         "tg1 tr1(-1) mon0 rt0/0 def-1 dpm0 svc0/0(-1) sl0 dn0 plan0"},
        {"trunk invalid",
         [&] { Trunk(*p, 9, 77, 13, 300); },
         {},
         {"4/1"},
         {},
         "tg1 tr1(-1) mon0 rt0/0 def-1 dpm0 svc0/0(-1) sl0 dn0 plan0"},
        // monitors
        {"monitor add",
         [&] { Monitor(*p, 1, 9, 5, "4000"); },
         {},
         {"11/1"},
         {},
         "tg1 tr1(-1) mon1 rt0/0 def-1 dpm0 svc0/0(-1) sl0 dn0 plan0"},
        {"monitor add present",
         [&] { Monitor(*p, 1, 9, 5, "4000"); },
         {0xA1080080},
         {"11/1"},
         {},
         "tg1 tr1(-1) mon1 rt0/0 def-1 dpm0 svc0/0(-1) sl0 dn0 plan0"},
        {"monitor update missing",
         [&] { Monitor(*p, 3, 10, 5, "4000"); },
         {0xA1080082},
         {"11/1"},
         {},
         "tg1 tr1(-1) mon1 rt0/0 def-1 dpm0 svc0/0(-1) sl0 dn0 plan0"},
        {"monitor delete",
         [&] { Monitor(*p, 2, 9, 5, "4000"); },
         {},
         {"11/2"},
         {},
         "tg1 tr1(-1) mon0 rt0/0 def-1 dpm0 svc0/0(-1) sl0 dn0 plan0"},
        {"monitor delete missing",
         [&] { Monitor(*p, 2, 9, 5, "4000"); },
         {0xA1080081},
         {"11/2"},
         {},
         "tg1 tr1(-1) mon0 rt0/0 def-1 dpm0 svc0/0(-1) sl0 dn0 plan0"},
        {"monitor invalid",
         [&] { Monitor(*p, 0, 9, 5, "4000"); },
         {0xE1080083},
         {"11/1"},
         {},
         "tg1 tr1(-1) mon0 rt0/0 def-1 dpm0 svc0/0(-1) sl0 dn0 plan0"},
        // routes: kept unconfigured on delete; nothing to the QTF without peripheral targets
        {"route add",  // its service is not one of the peripheral's
         [&] { Route(*p, 1, 70, 2); },
         {RoutePeriph::kEventRouteServiceMissing},
         {},
         {},
         "tg1 tr1(-1) mon0 rt1/1 def-1 dpm0 svc0/0(-1) sl0 dn0 plan0"},
        {"route add present",
         [&] { Route(*p, 1, 70, 2); },
         {0xA1088044, RoutePeriph::kEventRouteServiceMissing},
         {},
         {},
         "tg1 tr1(-1) mon0 rt1/1 def-1 dpm0 svc0/0(-1) sl0 dn0 plan0"},
        {"route update missing",
         [&] { Route(*p, 3, 71, 2); },
         {0xA1088046},
         {},
         {},
         "tg1 tr1(-1) mon0 rt1/1 def-1 dpm0 svc0/0(-1) sl0 dn0 plan0"},
        {"route delete missing",
         [&] { Route(*p, 2, 71, 2); },
         {0xA1088045},
         {},
         {},
         "tg1 tr1(-1) mon0 rt1/1 def-1 dpm0 svc0/0(-1) sl0 dn0 plan0"},
        {"route invalid",
         [&] { Route(*p, 4, 70, 2); },
         {0xE108C00F},
         {},
         {},
         "tg1 tr1(-1) mon0 rt1/1 def-1 dpm0 svc0/0(-1) sl0 dn0 plan0"},
        {"default route add",
         [&] { DefaultRoute(*p, 1, 70); },
         {0x61080031},
         {},
         {},
         "tg1 tr1(-1) mon0 rt1/1 def70 dpm0 svc0/0(-1) sl0 dn0 plan0"},
        {"default route update unknown",
         [&] { DefaultRoute(*p, 3, 71); },
         {0x61080033},
         {},
         {},
         "tg1 tr1(-1) mon0 rt1/1 def-1 dpm0 svc0/0(-1) sl0 dn0 plan0"},
        {"default route invalid",
         [&] { DefaultRoute(*p, 5, 70); },
         {0xE108C00F},
         {},
         {},
         "tg1 tr1(-1) mon0 rt1/1 def-1 dpm0 svc0/0(-1) sl0 dn0 plan0"},
        {"route delete",
         [&] { Route(*p, 2, 70, 2); },
         {},
         {},
         {},
         "tg1 tr1(-1) mon0 rt1/0 def-1 dpm0 svc0/0(-1) sl0 dn0 plan0"},
        // dialer port maps
        {"port map add",
         [&] { PortMap(*p, 1, 3, 1, "4001"); },
         {},
         {},
         {},
         "tg1 tr1(-1) mon0 rt1/0 def-1 dpm1 svc0/0(-1) sl0 dn0 plan0"},
        {"port map add present",
         [&] { PortMap(*p, 1, 3, 1, "4002"); },
         {0xA108806D},
         {},
         {},
         "tg1 tr1(-1) mon0 rt1/0 def-1 dpm1 svc0/0(-1) sl0 dn0 plan0"},
        {"port map update missing",
         [&] { PortMap(*p, 3, 3, 2, "4002"); },
         {0xA108806F},
         {},
         {},
         "tg1 tr1(-1) mon0 rt1/0 def-1 dpm1 svc0/0(-1) sl0 dn0 plan0"},
        {"port map invalid",
         [&] { PortMap(*p, 6, 3, 1, "4001"); },
         {0xE1088070},
         {},
         {},
         "tg1 tr1(-1) mon0 rt1/0 def-1 dpm1 svc0/0(-1) sl0 dn0 plan0"},
        {"port map delete",
         [&] { PortMap(*p, 2, 3, 1, "4001"); },
         {},
         {},
         {},
         "tg1 tr1(-1) mon0 rt1/0 def-1 dpm0 svc0/0(-1) sl0 dn0 plan0"},
        {"port map delete missing",
         [&] { PortMap(*p, 2, 3, 1, "4001"); },
         {0xA108806E},
         {},
         {},
         "tg1 tr1(-1) mon0 rt1/0 def-1 dpm0 svc0/0(-1) sl0 dn0 plan0"},
        // services: every row goes to the CTI clients; media routing domain 1 to the QTF; a delete keeps
        // the service unconfigured and a later add configures it again (counted once)
        {"service add",
         [&] { Service(*p, 1, 900, 8); },
         {},
         {"6/1"},
         {"7/1"},
         "tg1 tr1(-1) mon0 rt1/0 def-1 dpm0 svc1/1(8) sl0 dn0 plan0"},
        {"service add present",
         [&] { Service(*p, 1, 900, 8); },
         {0xA1088041},
         {"6/1"},
         {"7/1"},
         "tg1 tr1(-1) mon0 rt1/0 def-1 dpm0 svc1/1(8) sl0 dn0 plan0"},
        {"service update renumbers",
         [&] { Service(*p, 3, 900, 18); },
         {},
         {"6/1"},
         {"7/3"},
         "tg1 tr1(-1) mon0 rt1/0 def-1 dpm0 svc1/1(18) sl0 dn0 plan0"},
        {"service update missing",
         [&] { Service(*p, 3, 901, 9); },
         {0xA1088043},
         {"6/1"},
         {"7/3"},
         "tg1 tr1(-1) mon0 rt1/0 def-1 dpm0 svc1/1(18) sl0 dn0 plan0"},
        {"service of domain 2",
         [&] { Service(*p, 1, 902, 10, 2); },
         {},
         {},
         {"7/1"},
         "tg1 tr1(-1) mon0 rt1/0 def-1 dpm0 svc2/2(18) sl0 dn0 plan0"},
        {"service delete",
         [&] { Service(*p, 2, 900, 18); },
         {},
         {"6/2"},
         {"7/2"},
         "tg1 tr1(-1) mon0 rt1/0 def-1 dpm0 svc2/1(18) sl0 dn0 plan0"},
        {"service delete unconfigured",
         [&] { Service(*p, 2, 900, 18); },
         {},
         {"6/2"},
         {"7/2"},
         "tg1 tr1(-1) mon0 rt1/0 def-1 dpm0 svc2/1(18) sl0 dn0 plan0"},
        {"service delete missing",
         [&] { Service(*p, 2, 903, 11); },
         {0xA1088042},
         {"6/2"},
         {"7/2"},
         "tg1 tr1(-1) mon0 rt1/0 def-1 dpm0 svc2/1(18) sl0 dn0 plan0"},
        {"service add again",
         [&] { Service(*p, 1, 900, 18); },
         {},
         {"6/1"},
         {"7/1"},
         "tg1 tr1(-1) mon0 rt1/0 def-1 dpm0 svc2/2(18) sl0 dn0 plan0"},
        {"service invalid",
         [&] { Service(*p, 8, 900, 18); },
         {0xE108C00D},
         {"6/1"},
         {"7/1"},
         "tg1 tr1(-1) mon0 rt1/0 def-1 dpm0 svc2/2(18) sl0 dn0 plan0"},
        // service levels: nothing to the QTF
        {"service level add",
         [&] { ServiceLevel(*p, 1, 1, 20, 2); },
         {},
         {},
         {},
         "tg1 tr1(-1) mon0 rt1/0 def-1 dpm0 svc2/2(18) sl1 dn0 plan0"},
        {"service level add present",
         [&] { ServiceLevel(*p, 1, 1, 30, 2); },
         {0xA108806D},
         {},
         {},
         "tg1 tr1(-1) mon0 rt1/0 def-1 dpm0 svc2/2(18) sl1 dn0 plan0"},
        {"service level update missing",
         [&] { ServiceLevel(*p, 3, 2, 30, 2); },
         {0xA108806F},
         {},
         {},
         "tg1 tr1(-1) mon0 rt1/0 def-1 dpm0 svc2/2(18) sl1 dn0 plan0"},
        {"service level invalid",
         [&] { ServiceLevel(*p, 0, 1, 30, 2); },
         {0xE1088070},
         {},
         {},
         "tg1 tr1(-1) mon0 rt1/0 def-1 dpm0 svc2/2(18) sl1 dn0 plan0"},
        {"service level delete",
         [&] { ServiceLevel(*p, 2, 1, 30, 2); },
         {},
         {},
         {},
         "tg1 tr1(-1) mon0 rt1/0 def-1 dpm0 svc2/2(18) sl0 dn0 plan0"},
        {"service level delete missing",
         [&] { ServiceLevel(*p, 2, 1, 30, 2); },
         {0xA108806E},
         {},
         {},
         "tg1 tr1(-1) mon0 rt1/0 def-1 dpm0 svc2/2(18) sl0 dn0 plan0"},
        // dialed numbers (this row permits application routing: the CTI clients hear it) and plan items
        {"dialed number add",
         [&] { Number(*p, 1, 400, "5550"); },
         {},
         {"10/1"},
         {"8/1"},
         "tg1 tr1(-1) mon0 rt1/0 def-1 dpm0 svc2/2(18) sl0 dn1 plan0"},
        {"dialed number add present",
         [&] { Number(*p, 1, 400, "5551"); },
         {0xA108805A},
         {"10/1"},
         {"8/1"},
         "tg1 tr1(-1) mon0 rt1/0 def-1 dpm0 svc2/2(18) sl0 dn1 plan0"},
        {"dialed number update missing",
         [&] { Number(*p, 3, 401, "5552"); },
         {0xA108805C},
         {"10/1"},
         {"8/3"},
         "tg1 tr1(-1) mon0 rt1/0 def-1 dpm0 svc2/2(18) sl0 dn1 plan0"},
        {"dialed number delete",
         [&] { Number(*p, 2, 400, "5551"); },
         {},
         {"10/2"},
         {"8/2"},
         "tg1 tr1(-1) mon0 rt1/0 def-1 dpm0 svc2/2(18) sl0 dn0 plan0"},
        {"dialed number delete missing",
         [&] { Number(*p, 2, 400, "5551"); },
         {0xA108805B},
         {"10/2"},
         {"8/2"},
         "tg1 tr1(-1) mon0 rt1/0 def-1 dpm0 svc2/2(18) sl0 dn0 plan0"},
        {"plan add",
         [&] { Plan(*p, 1, 60, "555*"); },
         {},
         {"12/1"},
         {},
         "tg1 tr1(-1) mon0 rt1/0 def-1 dpm0 svc2/2(18) sl0 dn0 plan1"},
        {"plan add present",
         [&] { Plan(*p, 1, 60, "556*"); },
         {0xA108806A},
         {"12/1"},
         {},
         "tg1 tr1(-1) mon0 rt1/0 def-1 dpm0 svc2/2(18) sl0 dn0 plan1"},
        {"plan update missing",
         [&] { Plan(*p, 3, 61, "556*"); },
         {0xA108806C},
         {"12/1"},
         {},
         "tg1 tr1(-1) mon0 rt1/0 def-1 dpm0 svc2/2(18) sl0 dn0 plan1"},
        {"plan delete",
         [&] { Plan(*p, 2, 60, "556*"); },
         {},
         {"12/2"},
         {},
         "tg1 tr1(-1) mon0 rt1/0 def-1 dpm0 svc2/2(18) sl0 dn0 plan0"},
        {"plan delete missing",
         [&] { Plan(*p, 2, 60, "556*"); },
         {0xA108806B},
         {"12/2"},
         {},
         "tg1 tr1(-1) mon0 rt1/0 def-1 dpm0 svc2/2(18) sl0 dn0 plan0"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        LNQ::DeleteTable(1);  // each row's events, not suppressed as repeats of an earlier row's
        const size_t before = Events().size();
        sink.sent.clear();
        cti.sent.clear();
        step.row();
        const std::vector<uint32_t> all = Events();
        EXPECT_EQ(std::vector<uint32_t>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
                  step.events);
        std::vector<std::string> qtf;
        for (const SentMessage& m : sink.sent) {
            ASSERT_EQ(m.type, qtf_config::QTF_CONFIGURE_REQ);
            EXPECT_EQ(m.Word(0), 5000);
            EXPECT_EQ(m.Word(12), 1);  // one entry
            qtf.push_back(std::to_string(m.Word(8)) + "/" + std::to_string(m.Word(4)));
        }
        EXPECT_EQ(qtf, step.qtf);
        std::vector<std::string> updates;
        for (const auto& body : cti.sent) {
            ASSERT_GE(body.size(), 20u);
            EXPECT_EQ(platform::LoadU32(body.data()), 4u);       // the CTI number
            EXPECT_EQ(platform::LoadU32(body.data() + 12), 1u);  // one record
            updates.push_back(std::to_string(platform::LoadU32(body.data() + 8)) + "/" +
                              std::to_string(platform::LoadU32(body.data() + 4)));
        }
        EXPECT_EQ(updates, step.cti);
        EXPECT_EQ(state(), step.state);
    }
    SetCtiConfigTargets(nullptr);
}

// A service row's CTI record and QTF entry, byte for byte: the row's raw values (threshold -1 and type 0
// as sent), its five texts and its members; a call manager's IVR peripheral past QTF_NULL gets the entry
// without members. The service's skill target is filed for the peripheral while the service is
// configured. The download's kind 6 carries the threshold and type in force, read through the service
// level of the service's media routing domain.
// A dialed number row that permits application routing reaches the CTI clients byte for byte too.
TEST_F(PeripheralTableConfigTest, ServiceRowsReachTheCTIClientsAndTheQTFsByteForByte) {
    RecordingCtiTargets cti;
    SetCtiConfigTargets(&cti);
    Peripheral* manager = Make(5000, 51);
    Peripheral* ivr = Make(5001, 13);
    Peripheral* idle = Make(5002, 13);
    manager->AddIVRPeripheral(ivr);
    manager->AddIVRPeripheral(idle);
    manager->SetStateValue(QTF_ACTIVE);
    ivr->SetStateValue(QTF_CONFIGURED);
    Service(*manager, 1, 900, 8, 1, {{600, 1}});

    const std::vector<uint8_t> strings = {4, 0, '3', '0', '0', '0', 0, 0,   // "3000"
                                          2, 0, 'c', 'p', 0,   0,   0, 0,   // "cp"
                                          3, 0, 's', 'v', 'c', 0,   0, 0,   // "svc"
                                          4, 0, 'd', 'e', 's', 'c', 0, 0,   // "desc"
                                          3, 0, 'P', 'R', '1', 0,   0, 0};  // "PR1"
    auto words = [](std::initializer_list<int32_t> values) {
        std::vector<uint8_t> out;
        for (int32_t v : values)
            for (int b = 0; b < 4; ++b)
                out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * b)));
        return out;
    };
    auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    // CTI: header {CTI number 4, kind 1 (add), item 7, one record, value 1}, then the record.
    ASSERT_EQ(cti.sent.size(), 1u);
    EXPECT_EQ(cti.sent[0], join({words({4, 1, 7, 1, 1}), words({900, 8, -1, 0, 2, 1, 1, 1, 5000}), strings,
                                 words({600, 1})}));
    // QTF: the manager's entry with its member, the IVR peripheral's without; the idle one hears nothing.
    ASSERT_EQ(sink.sent.size(), 2u);
    const std::vector<uint8_t> managerEntry =
        join({words({900, 8, -1, 0, 2, 1, 1, 1}), strings, words({600, 1})});
    const std::vector<uint8_t> ivrEntry = join({words({900, 8, -1, 0, 2, 0, 1, 1}), strings});
    EXPECT_EQ(sink.sent[0].body, join({words({5000, 1, 6, 1}), managerEntry}));
    EXPECT_EQ(sink.sent[1].body, join({words({5001, 1, 6, 1}), ivrEntry}));
    EXPECT_EQ(KQConfigTables(*block).FindPeripheralBySkillTargetID(900), manager);

    // A delete: action 2, and the members of the service still kept (unconfigured) travel with it.
    sink.sent.clear();
    Service(*manager, 2, 900, 8, 1, {});
    ASSERT_EQ(sink.sent.size(), 2u);
    EXPECT_EQ(sink.sent[0].Word(4), 2);
    EXPECT_EQ(sink.sent[0].Word(16 + 20), 1);
    EXPECT_EQ(KQConfigTables(*block).FindPeripheralBySkillTargetID(900), nullptr);

    // The full download: the threshold and type in force come from the domain's service level.
    Service(*manager, 1, 900, 8, 1, {{600, 1}, {601, 3}});
    ServiceLevel(*manager, 1, 1, 20, 2);
    sink.sent.clear();
    manager->ConfigureQTF();
    const std::vector<SentMessage> kind6 = Kind(6);
    ASSERT_EQ(kind6.size(), 1u);
    EXPECT_EQ(kind6[0].body, join({words({5000, 1, 6, 1}), words({900, 8, 20, 2, 2, 2, 1, 1}), strings,
                                   words({600, 1, 601, 3})}));

    // A dialed number row that permits application routing: item 8, {ID, 5 (16 bits), peripheral ID, ID},
    // the string twice and two empty strings.
    Peripheral* client = Make(5003, 47, 12);
    cti.sent.clear();
    Number(*client, 1, 400, "5550");
    ASSERT_EQ(cti.sent.size(), 1u);
    const std::vector<uint8_t> number = {4, 0, '5', '5', '5', '0', 0, 0};
    EXPECT_EQ(cti.sent[0], join({words({4, 1, 8, 1, 1}), words({400, 5, 5003, 400}), number, number,
                                 std::vector<uint8_t>(8, 0)}));
    SetCtiConfigTargets(nullptr);
}

// The service level defaults of the media routing domains: the domain of each ID known.
struct KnownDomainServiceLevels : DomainServiceLevels {
    bool FindDomainServiceLevel(int32_t mrdID, int32_t* threshold, int32_t* type) override {
        const auto it = levels.find(mrdID);
        if (it == levels.end()) return false;
        *threshold = it->second.first;
        *type = it->second.second;
        return true;
    }
    std::map<int32_t, std::pair<int32_t, int32_t>> levels;  // ID -> {threshold, type}
};

// The service entry's threshold (unset: -1) and type (unset: 0) in force: the service's own value, then the
// peripheral's service level object for the service's domain unless it is missing or unset, then the
// domain's own value, 0 for an unknown domain. Each field falls back on its own. Bytes 8 to 15 of the entry.
TEST_F(PeripheralTableConfigTest, TheServiceEntryTakesTheServiceLevelInForce) {
    constexpr int32_t kMissing = -2;  // no service level object for the domain
    struct Case {
        const char* name;
        int32_t serviceThreshold, serviceType;
        int32_t objectThreshold, objectType;  // kMissing: no object
        bool domainKnown;
        int32_t threshold, type;  // in force
    };
    const Case cases[] = {
        {"the service's own values", 30, 3, 20, 2, true, 30, 3},
        {"the service's own values, no object, unknown domain", 30, 3, kMissing, 0, false, 30, 3},
        {"unset: the object's values", -1, 0, 20, 2, true, 20, 2},
        {"unset, the object unset: the domain's values", -1, 0, -1, 0, true, 10, 1},
        {"unset, no object: the domain's values", -1, 0, kMissing, 0, true, 10, 1},
        {"unset, no object, unknown domain", -1, 0, kMissing, 0, false, 0, 0},
        {"unset, the object unset, unknown domain", -1, 0, -1, 0, false, 0, 0},
        {"threshold set, type unset, the object's type unset", 30, 0, 20, 0, true, 30, 1},
        {"threshold unset, type set, the object's threshold unset", -1, 3, -1, 2, true, 10, 3},
        {"threshold from the object, type from the domain", -1, 0, 20, 0, true, 20, 1},
    };
    KnownDomainServiceLevels domains;
    SetDomainServiceLevels(&domains);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peripheral* p = Make(5000, 47);
        Row row;
        row.I32(900).I32(8).I32(0).I32(c.serviceThreshold).U8(static_cast<uint8_t>(c.serviceType)).U8(2);
        row.U16(static_cast<uint16_t>(p->GetPeripheralID())).U16(0).I32(4).U8(1).U8(0);
        row.Str("3000").Str("cp").Str("svc").Str("desc").Str("PR1");
        ApplyServiceRow(p->GetTables(), nullptr, *p, 5000, Decode<config_rows::ServiceConfigRecord>(row, 1));
        if (c.objectThreshold != kMissing) ServiceLevel(*p, 1, 4, c.objectThreshold, c.objectType);
        domains.levels.clear();
        if (c.domainKnown) domains.levels[4] = {10, 1};
        domains.levels[1] = {50, 5};  // another domain is never read
        ServicePerform* service = p->GetTables().FindService(900);
        ASSERT_NE(service, nullptr);
        const std::vector<uint8_t> bytes = EntryBytes(ServiceEntryOf(p->GetTables(), *service));
        ASSERT_GE(bytes.size(), 16u);
        std::vector<uint8_t> expected;
        for (int32_t v : {c.threshold, c.type})
            for (int b = 0; b < 4; ++b)
                expected.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * b)));
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 8, bytes.begin() + 16), expected);
        Remove(p);
        peripherals.pop_back();
    }
}

using CounterValues = perf_counters_test::PublishedCounters;

// With the optional counters on, the count of configured services (kind 7, published as counter 16) moves
// only when a service goes from unconfigured or absent to configured or back: a second add, a second
// delete and an update leave it; removing the peripheral's objects takes its configured services away.
TEST_F(PeripheralTableConfigTest, TheConfiguredServiceCounterMovesOnlyOnTransitions) {
    CounterValues facility;
    KwvPerformance library(&facility);
    QVOPerfCounters::SetLibrary(&library);
    QVOPerfCounters& counters = GetGlobalInformation()->GetPerfCounters();
    ASSERT_TRUE(counters.Initialize("kq1 test"));
    Peripheral* p = Make(5000, 47);
    Service(*p, 3, 999, 99);  // creates the fixture's block
    ASSERT_EQ(GetGlobalInformation()->PeekQVOCtrlBlock(), block.get());
    block->SetQVOOptionalCounters(1);
    const int32_t counter = QVOPerfCounters::CounterOfKind(ServicePerform::kConfiguredServicesCounter);
    ASSERT_EQ(counter, 16);
    struct Step {
        int32_t operation, skillTargetID, number, count;
    };
    const Step steps[] = {
        {1, 900, 8, 1}, {1, 900, 8, 1}, {3, 900, 9, 1}, {2, 900, 9, 0}, {2, 900, 9, 0},
        {3, 900, 8, 0}, {1, 900, 8, 1}, {1, 901, 7, 2}, {7, 901, 7, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.operation) + " " + std::to_string(step.skillTargetID));
        Service(*p, step.operation, step.skillTargetID, step.number);
        EXPECT_EQ(facility.values[counter], step.count);
        EXPECT_EQ(p->GetTables().GetNumConfiguredServices(), step.count);
    }
    p->RemoveAllObjects();
    EXPECT_EQ(facility.values[counter], 0);
    counters.Reset();
    QVOPerfCounters::SetLibrary(nullptr);
}

}  // namespace table_config_test_local
