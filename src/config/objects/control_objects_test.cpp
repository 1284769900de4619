#include "config/objects/control_objects.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "config/config_table_objects.h"
#include "config/config_tables.h"
#include "config/decoders/config_rows_test_support.h"
#include "config/kq_config_tables.h"
#include "config/model_objects/config_objects_test_support.h"
#include "config/objects/call_type.h"
#include "config/objects/central_table_handlers.h"
#include "config/objects/object_events.h"
#include "config/objects/peripheral_table_rows.h"
#include "config/objects/service_array.h"
#include "config/rows/pending_routing_clients.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/transfer/state_records_test_support.h"
#include "foundation/transfer/transfer_builder.h"

namespace control_objects_test_local {

using config_objects_test::RowBuilder;
using config_rows_test::Hex;

// The model with two peripherals; skill targets 5000 (service) on 5 and 5001 on 6.
class ControlObjectsTest : public config_objects_test::ConfigObjectsTest {
  protected:
    // The listeners and table handlers are installed before the base SetUp, because they have to
    // be registered before the control block is built. The peripherals and skill targets come
    // after it, as they need the block.
    void SetUp() override {
        config_tables::InstallListeners();
        config_objects::InstallCentralTableHandlers();
        ConfigObjectsTest::SetUp();
        LnqSetTraceMask(0x81);
        p5 = block->AddPeripheral(5, "PR5", 47);
        p6 = block->AddPeripheral(6, "PR6", 47);
        KQConfigTables(*block).AddSkillTarget(5000, p5);
        KQConfigTables(*block).AddSkillTarget(5001, p6);
        // With two CTI blocks, each update appears twice in cti.sent, first for CTI number 4 and
        // then for 5. The size checks below count on that.
        cti.blocks = {{4, 31}, {5, 32}};
    }
    void TearDown() override {
        // The pending rows are kept outside the control block, so a row left by one test would
        // still be there for the next.
        config_rows::ClearPendingRoutingClientConfigs();
        LnqSetTraceMask(0);
        ConfigObjectsTest::TearDown();
    }
    // The row count is given apart from the bytes, so a test can announce more rows than the bytes
    // hold.
    void Apply(uint16_t table, uint8_t operation, uint16_t rowCount, const RowBuilder& rows) {
        config_tables::DispatchTableRows(*block, table, operation, rowCount, rows.begin(), rows.end());
    }
    // Lays out the ID, a zero 16-bit field, the 16-bit member count and then the members. The
    // count is taken from the vector, so it always agrees with the IDs that follow.
    static RowBuilder ArrayRow(int32_t id, std::vector<int32_t> members) {
        RowBuilder row;
        row.I32(id).I16(0).I16(static_cast<int32_t>(members.size()));
        for (int32_t member : members) row.I32(member);
        return row;
    }
    static RowBuilder CallTypeRow(int32_t id, int32_t threshold, int32_t type, const std::string& name) {
        return RowBuilder().I32(id).I32(threshold).I32(type).Text(name);
    }
    // A missing array and an array without members both give an empty vector; a test that has to
    // tell them apart also calls FindServiceArray.
    std::vector<int32_t> MembersOf(int32_t id) {
        std::vector<int32_t> members;
        ServiceArray* array = config_objects::FindServiceArray(*block, id);
        for (int32_t i = 0; array != nullptr && i < array->GetNumServiceMembers(); ++i)
            members.push_back(array->GetMember(i)->m_SkillTargetID);
        return members;
    }

    // Both come from the block built in SetUp, so a test that destroys the model must not use them
    // afterwards.
    PeripheralBase* p5 = nullptr;
    PeripheralBase* p6 = nullptr;
};

TEST_F(ControlObjectsTest, ServiceArraysFollowAddedRemovedUpdatedAndInvalidOperations) {
    // Skill target 7000 was never filed, so it has no peripheral and is dropped with a trace. The
    // other two keep their row order: 5001 on peripheral 6, then 5000 on peripheral 5.
    Apply(11, 1, 1, ArrayRow(9000, {5001, 7000, 5000}));
    EXPECT_EQ(MembersOf(9000), (std::vector<int32_t>{5001, 5000}));
    EXPECT_EQ(
        TraceCount("ServiceArray::SetConfiguration - No peripheral for Service Array 9000 member 7000."), 1);
    EXPECT_TRUE(Traced("ServiceArray ID 9000 ADDED to KQ configuration."));
    ServiceArray* array = config_objects::FindServiceArray(*block, 9000);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->GetMemberPeripherals(), (std::vector<PeripheralBase*>{p6, p5}));
    EXPECT_EQ(array->GetMemberSkillTargetID(p5), 5000);
    PeripheralBase* p7 = block->AddPeripheral(7, "PR7", 47);
    // A peripheral on which the array has no member gives -1, not null or zero.
    EXPECT_EQ(array->GetMemberSkillTargetID(p7), -1);
    EXPECT_EQ(block->GetNumServiceArrays(), 1);

    // EventIds is compared as a whole list, so events of earlier steps have to be cleared before
    // each group of checks.
    ClearReports();
    Apply(11, 1, 1, ArrayRow(9000, {5000}));  // present: event, unchanged, the outcome still traced
    EXPECT_EQ(EventIds(), (std::vector<uint32_t>{config_objects::kEventServiceArrayExists}));
    EXPECT_EQ(MembersOf(9000), (std::vector<int32_t>{5001, 5000}));
    EXPECT_TRUE(Traced("ServiceArray ID 9000 ADDED to KQ configuration."));

    Apply(11, 3, 1, ArrayRow(9000, {5000, 5001}));  // every member replaced, in row order
    EXPECT_EQ(MembersOf(9000), (std::vector<int32_t>{5000, 5001}));
    EXPECT_TRUE(Traced("ServiceArray ID 9000 Updated in KQ configuration."));

    ClearReports();
    // No array 9001 exists: the update and the delete each raise an event of their own, in the
    // order of the rows.
    Apply(11, 3, 1, ArrayRow(9001, {5000}));
    Apply(11, 2, 1, ArrayRow(9001, {}));
    EXPECT_EQ(EventIds(), (std::vector<uint32_t>{config_objects::kEventServiceArrayUpdateMissing,
                                                 config_objects::kEventServiceArrayDeleteMissing}));
    // The row names the existing array with an empty member list. If operation 7 were taken for an
    // update, the two members would be gone.
    Apply(11, 7, 1, ArrayRow(9000, {}));
    EXPECT_TRUE(Traced("ConfigureServiceArray: Invalid CFG OP 7 specified on KQ."));
    EXPECT_EQ(MembersOf(9000).size(), 2u);

    // A route to the service array is applied per member peripheral, taking the first member's service.
    Apply(3, 1, 1, RowBuilder().I32(7).I32(9000).I32(0).I32(9000).I32(5));
    RoutePerformBase* route = KQConfigTables(*block).FindRoute(7);
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->m_ServiceArrayRoute, 1);
    EXPECT_EQ(route->m_ServicePeripheral, p5);
    EXPECT_EQ(route->m_ServicePeripheralSkillTargetID, 5000);

    // Calls SetConfiguration directly, because a row cannot reach this mismatch:
    // ConfigureServiceArray finds the array by the record's own ID.
    config_rows::ServiceArrayConfigRecord other;
    other.SetSkillTargetID(9100);
    array->SetConfiguration(other, *block);
    EXPECT_TRUE(Traced("ServiceArray::SetConfiguration - serviceArray 9000 mismatch 9100!"));
    EXPECT_EQ(MembersOf(9000).size(), 2u);

    // A delete needs only the ID, so the row has no members. The array's member objects must go
    // with it, hence the count of ServiceArrayMember objects below.
    Apply(11, 2, 1, ArrayRow(9000, {}));
    EXPECT_EQ(config_objects::FindServiceArray(*block, 9000), nullptr);
    EXPECT_EQ(block->GetNumServiceArrays(), 0);
    EXPECT_EQ(config_objects_test::CountObjectsOf("ServiceArrayMember"), 0);
    EXPECT_TRUE(Traced("ServiceArray ID 9000 REMOVED from KQ configuration."));
}

// The route rows reach a service array's members peripheral by peripheral, in member order, each with the
// array's service on that peripheral: its first member there, also at the position of a later member on the
// same peripheral. A skill target that is no service array has no members.
TEST_F(ControlObjectsTest, ARouteRowTakesEachMemberPeripheralsFirstService) {
    // Puts a second service on peripheral 5, next to 5000 from SetUp, so that the array has two
    // members on one peripheral.
    KQConfigTables(*block).AddSkillTarget(5002, p5);
    Apply(11, 1, 1, ArrayRow(9002, {5000, 5001, 5002}));
    std::vector<ServiceArrayMemberRef> members;
    ASSERT_TRUE(GetStatisticsTables().ServiceArrayMembers(9002, &members));
    std::vector<std::pair<PeripheralBase*, int32_t>> taken;
    for (const ServiceArrayMemberRef& member : members)
        taken.emplace_back(member.peripheral, member.serviceSkillTargetID);
    // The third member is 5002, but its position names 5000, the first service on peripheral 5.
    // The list is therefore neither shortened to one entry per peripheral nor a plain copy of the
    // members.
    EXPECT_EQ(taken, (std::vector<std::pair<PeripheralBase*, int32_t>>{{p5, 5000}, {p6, 5001}, {p5, 5000}}));
    EXPECT_FALSE(GetStatisticsTables().ServiceArrayMembers(5000, &members));
}

// A peripheral row that deletes a member's peripheral takes that member out of every service array (as a
// member without a peripheral never comes in): a later route to the array reaches the peripherals that are
// left, and nothing names the deleted one. The wipe before a new download does the same on its way.
TEST_F(ControlObjectsTest, ADeletedPeripheralLeavesTheServiceArrays) {
    // 5001 is listed twice, so both entries on peripheral 6 have to go; removing only the first
    // match would leave two members instead of one.
    Apply(11, 1, 1, ArrayRow(9000, {5001, 5000, 5001}));
    RowBuilder deleteRow;
    deleteRow.I16(6);
    // Fills the fixed part up to 44 bytes, counting the two of the peripheral ID, with zeros.
    // Three empty strings follow it.
    deleteRow.bytes.resize(44, 0);
    deleteRow.Text("").Text("").Text("");
    Apply(10, 2, 1, deleteRow);
    ASSERT_EQ(block->FindPeripheral(6), nullptr);
    EXPECT_EQ(MembersOf(9000), (std::vector<int32_t>{5000}));
    // The array itself has to outlive the loss of its members; only the entries on the deleted
    // peripheral leave.
    ServiceArray* array = config_objects::FindServiceArray(*block, 9000);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->GetMemberPeripherals(), (std::vector<PeripheralBase*>{p5}));
    EXPECT_EQ(config_objects_test::CountObjectsOf("ServiceArrayMember"), 1);
    // The route is added after the deletion, so it can only be resolved from the one member left,
    // on peripheral 5.
    Apply(3, 1, 1, RowBuilder().I32(7).I32(9000).I32(0).I32(9000).I32(5));
    RoutePerformBase* route = KQConfigTables(*block).FindRoute(7);
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->m_ServicePeripheral, p5);

    config_tables::WipeTables(*block);
    EXPECT_EQ(config_objects_test::CountObjectsOf("ServiceArrayMember"), 0);
}

// Goes through add, duplicate add, update, invalid operation, missing ID and delete, and checks
// after the first few that each row caused one update per CTI block. The later steps cover shared
// buckets, clearing the whole table and the dump.
TEST_F(ControlObjectsTest, CallTypesFollowTheirOperationsAndEveryRowReachesTheCtiServers) {
    Apply(36, 1, 1, CallTypeRow(44, 30, 2, "PR5"));
    CallType* callType = config_objects::FindCallType(*block, 44);
    ASSERT_NE(callType, nullptr);
    EXPECT_EQ(callType->GetServiceLevelThreshold(), 30);
    EXPECT_TRUE(Traced("Call Type ID 44 ADDED to KQ configuration."));
    // The update to each CTI block: the 20-byte header {CTI number, kind 1, item 9, one record, value 1},
    // then the record {44, 30, 2, "PR5", ""}.
    ASSERT_EQ(cti.sent.size(), 2u);
    // The numbers are little-endian: 2c000000 is call type 44 and 1e000000 is threshold 30. The
    // name is a 16-bit length 3, the bytes 50 52 35 and three zero bytes; the empty string takes
    // four zero bytes.
    EXPECT_EQ(cti.sent[0].second, Hex("04000000 01000000 09000000 01000000 01000000"
                                      "2c000000 1e000000 02000000 0300505235000000 00000000"));
    EXPECT_EQ(cti.sent[1].first, 5);

    ClearReports();
    cti.sent.clear();
    // The threshold 99 is refused and the object keeps 30, yet both CTI blocks still get an update
    // for the row.
    Apply(36, 1, 1, CallTypeRow(44, 99, 1, "other"));  // present: unchanged, traced, still sent
    EXPECT_EQ(EventIds(), (std::vector<uint32_t>{config_events::kEventDuplicateAdd}));
    EXPECT_EQ(callType->GetServiceLevelThreshold(), 30);
    EXPECT_TRUE(Traced("Call Type ID 44 ADDED to KQ configuration."));
    EXPECT_EQ(cti.sent.size(), 2u);

    Apply(36, 3, 1, CallTypeRow(44, 15, 1, "PR6"));
    EXPECT_EQ(callType->GetServiceLevelThreshold(), 15);
    EXPECT_EQ(callType->GetPeripheralName(), "PR6");
    EXPECT_TRUE(Traced("Call Type ID 44 Updated in KQ configuration."));

    ClearReports();
    cti.sent.clear();
    Apply(36, 7, 1, CallTypeRow(45, 1, 1, ""));  // invalid: reported and sent as kind 1
    Apply(36, 3, 1, CallTypeRow(46, 1, 1, ""));
    Apply(36, 2, 1, CallTypeRow(46, 1, 1, ""));
    EXPECT_EQ(EventIds(),
              (std::vector<uint32_t>{config_events::kEventBadOperation, config_events::kEventUpdateMissing,
                                     config_events::kEventDeleteMissing}));
    // Three rows times two CTI blocks make six messages, so the even indexes 0, 2 and 4 are the
    // first block's copies for operations 7, 3 and 2.
    ASSERT_EQ(cti.sent.size(), 6u);
    // Byte 4 is the low byte of the header's second field, the kind. Operations 3 and 2 go out as
    // 3 and 2, while the invalid 7 goes out as 1.
    EXPECT_EQ(cti.sent[0].second[4], 1);
    EXPECT_EQ(cti.sent[2].second[4], 3);
    EXPECT_EQ(cti.sent[4].second[4], 2);

    Apply(36, 2, 1, CallTypeRow(44, 0, 0, ""));
    EXPECT_EQ(config_objects::FindCallType(*block, 44), nullptr);
    EXPECT_TRUE(Traced("Call Type ID 44 REMOVED from KQ configuration."));
    // Both rows go in one section with a row count of 2, so the second is read from where the
    // first one ends. Their shared bucket makes RemoveAllCallTypes walk a chain and not just
    // single elements.
    RowBuilder two = CallTypeRow(1, 0, 0, "a");
    const RowBuilder second = CallTypeRow(38, 0, 0, "b");  // 1 and 38 share bucket 1
    two.bytes.insert(two.bytes.end(), second.bytes.begin(), second.bytes.end());
    Apply(36, 1, 2, two);
    EXPECT_EQ(block->GetNumCallTypes(), 2);
    EXPECT_EQ(block->GetCallTypeTable().BucketOf(38), 1);
    config_objects::RemoveAllCallTypes(*block);
    EXPECT_EQ(block->GetNumCallTypes(), 0);
    EXPECT_EQ(config_objects_test::CountObjectsOf("CallType"), 0);
    std::string dump;
    CallType::DumpHeader(dump);
    // Built from a default record and never filed, so it appears in no table or count. Its values
    // print as -1.
    CallType(config_rows::CallTypeConfigRecord()).DumpLine(dump);
    EXPECT_EQ(dump, "CallTypeID\n       -1             -1                  -1                    \n");
}

// The peripheral model's interface, recording.
class RecordingRows : public PeripheralTableRows {
  public:
    // Forwards to the base after recording, because the base files the skill target under its
    // peripheral, which the test below looks up. The other overrides only record, so their rows
    // leave the model unchanged.
    void ConfigureServiceTable(QVOCtrlBlock& block, PeripheralBase& peripheral,
                               const config_rows::ServiceConfigRecord& record) override {
        log.push_back("service " + std::to_string(record.GetSkillTargetID()) + " on " +
                      std::to_string(peripheral.GetPeripheralID()));
        PeripheralTableRows::ConfigureServiceTable(block, peripheral, record);
    }
    void ConfigureGroupTable(QVOCtrlBlock&, PeripheralBase& peripheral,
                             const config_rows::SkillGroupConfigRecord& record) override {
        log.push_back("group " + std::to_string(record.GetSkillTargetID()) + " on " +
                      std::to_string(peripheral.GetPeripheralID()));
    }
    void ConfigureTrunkTable(PeripheralBase& peripheral,
                             const config_rows::TrunkConfigRecord& record) override {
        log.push_back("trunk " + std::to_string(record.GetTrunkID()) + " on " +
                      std::to_string(peripheral.GetPeripheralID()));
    }
    void ConfigureRoutingClient(PeripheralBase& peripheral,
                                const config_rows::RoutingClientConfigRecord& record) override {
        log.push_back("routing client " + std::to_string(record.GetRoutingClientID()) + " on " +
                      std::to_string(peripheral.GetPeripheralID()));
    }
    // Entries are in call order, and a row that is refused before it reaches the peripheral model
    // leaves none.
    std::vector<std::string> log;
};

// Only the ID and the owning peripheral vary. The fixed fields take 28 bytes, and five strings
// follow.
RowBuilder ServiceRow(int32_t id, int32_t peripheralID) {
    return RowBuilder()
        .I32(id)
        .I32(1)
        .I32(0)
        .I32(20)
        .U8(1)
        .U8(0)
        .I16(peripheralID)
        .I16(0)
        .I32(1)
        .U8(0)
        .U8(0)
        .Text("")
        .Text("")
        .Text("svc")
        .Text("")
        .Text("");
}
// A priority of 0 makes the row a skill group of its own; any other value is used here for a
// sub-group.
RowBuilder GroupRow(int32_t id, int32_t priority, int32_t peripheralID) {
    RowBuilder row;
    row.I32(id).I32(1).I32(0).I32(0).I32(id).I16(priority).I16(peripheralID).I32(1).U8(0).U8(0).U8(0).U8(0);
    return row.I32(-1).I32(0).Text("").Text("").Text("sg").Text("").Text("");
}
// The row has no peripheral ID. Its peripheral is found by the routing client ID, so the row has
// to wait while no peripheral carries that ID.
RowBuilder RoutingClientRow(int32_t id, const std::string& name) {
    return RowBuilder().I16(id).I16(0).I32(1).I32(2).I32(3).I32(0).I32(1).I32(0).Text(name).Text("").Text("");
}

TEST_F(ControlObjectsTest, PeripheralRowsReachTheirPeripheralOrAreReported) {
    RecordingRows rows;
    // The handlers now hold a pointer to a local object, so it has to be reset before the test
    // returns. The checks up to the reset are EXPECTs, which do not leave the function; an ASSERT
    // failing among them would skip it.
    SetPeripheralTableRows(&rows);
    RowBuilder services = ServiceRow(6000, 5);
    const RowBuilder unknownOwner = ServiceRow(6001, 9);
    services.bytes.insert(services.bytes.end(), unknownOwner.bytes.begin(), unknownOwner.bytes.end());
    Apply(2, 1, 2, services);
    // The row for peripheral 9 raises the event and is dropped, while the row before it in the
    // same section is still applied.
    EXPECT_EQ(EventIds(), (std::vector<uint32_t>{config_events::kEventOwnerMissing}));
    EXPECT_EQ(KQConfigTables(*block).FindPeripheralBySkillTargetID(6000), p5);  // the default files it
    RowBuilder groups = GroupRow(7000, 0, 6);
    const RowBuilder sub = GroupRow(7001, 2, 6);  // a sub-group: ignored
    groups.bytes.insert(groups.bytes.end(), sub.bytes.begin(), sub.bytes.end());
    Apply(5, 1, 2, groups);
    Apply(4, 1, 1, RowBuilder().I32(77).I16(6).I16(0).I32(1).I32(300));
    ClearReports();
    // Routing clients: peripheral 5 has none (routing client ID 0xFFFF by default): filed pending; an
    // update of an unknown one is reported.
    Apply(13, 1, 1, RoutingClientRow(12, "rc"));
    EXPECT_NE(config_rows::FindPendingRoutingClientConfig(12), nullptr);
    Apply(13, 1, 1, RoutingClientRow(12, "again"));  // a duplicate: refused
    // The second row for routing client 12 neither replaces the first nor adds to it. It raises no
    // event either: the list checked below holds only the one for the update of 13.
    EXPECT_EQ(config_rows::CountPendingRoutingClientConfigs(), 1);
    Apply(13, 3, 1, RoutingClientRow(13, "rc"));
    EXPECT_EQ(EventIds(), (std::vector<uint32_t>{config_events::kEventRoutingClientMissing}));
    // Compared as a whole, the log also proves what did not arrive: service 6001, sub-group 7001
    // and the routing client rows.
    EXPECT_EQ(rows.log, (std::vector<std::string>{"service 6000 on 5", "group 7000 on 6", "trunk 77 on 6"}));
    // A cut-short section: the first row applied, the rest skipped and reported.
    ClearReports();
    RowBuilder cut = ServiceRow(6002, 5);
    // Appends only the first 30 bytes of a service row, its 28 fixed bytes and two bytes of its
    // strings, while the section announces two rows. The second row therefore ends inside its
    // strings.
    cut.bytes.insert(cut.bytes.end(), services.bytes.begin(), services.bytes.begin() + 30);
    Apply(2, 1, 2, cut);
    EXPECT_EQ(rows.log.back(), "service 6002 on 5");
    EXPECT_EQ(EventIds(), (std::vector<uint32_t>{config_events::kEventShortMessage}));
    // Back to the default before the recorder goes out of scope.
    SetPeripheralTableRows(nullptr);
}

// A new download wipes the model: a routing-client row still pending from the old configuration neither
// blocks the new download's row for that routing client nor stands in for it.
TEST_F(ControlObjectsTest, AWipeForgetsThePendingRoutingClientRowsOfTheOldConfiguration) {
    LnqSetTraceMask(0x80);
    Apply(13, 1, 1, RoutingClientRow(12, "old"));
    // Makes sure there is a pending row for the wipe to forget; otherwise the count of zero below
    // would prove nothing.
    ASSERT_NE(config_rows::FindPendingRoutingClientConfig(12), nullptr);
    config_tables::WipeTables(*block);
    EXPECT_EQ(config_rows::CountPendingRoutingClientConfigs(), 0);
    ClearReports();
    Apply(13, 1, 1, RoutingClientRow(12, "new"));
    const config_rows::RoutingClientConfigRecord* pending = config_rows::FindPendingRoutingClientConfig(12);
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->GetName(), "new");
    // Had the old row survived the wipe, the new one would have been refused as a duplicate and
    // the name would still be "old".
    EXPECT_FALSE(Traced("already filed"));
    EXPECT_TRUE(Traced("RoutingClient 12 (new) ADDED: pending until its peripheral is configured."));
}

TEST_F(ControlObjectsTest, ServiceArraysAndCallTypesTravelWithTheStateAndFileThemselvesAgain) {
    Apply(11, 1, 1, ArrayRow(9000, {5000, 5001}));
    Apply(36, 1, 1, CallTypeRow(44, 30, 2, "PR5"));
    Apply(36, 1, 1, CallTypeRow(81, 10, 1, "a peripheral name of some length"));  // bucket 7 as 44
    transfer_test::StateRecords records;
    uint32_t sent = 0;
    // Takes the state records while the model is complete; the checksum in sent is what the
    // received model is measured against later.
    ASSERT_EQ(transfer_test::BuildStateRecords(&records, &sent), 1);
    controller_test::DestroyModel(info);
    // With the old objects gone, whatever is found after the receive can only come from the
    // records.
    ASSERT_EQ(config_objects_test::CountObjectsOf("ServiceArray"), 0);
    ASSERT_EQ(transfer_test::ReceiveStateRecords(records), 1);
    // Receiving builds a new control block, so the fixture's pointer has to be fetched again
    // before MembersOf or any lookup uses it.
    block = info->PeekQVOCtrlBlock();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(MembersOf(9000), (std::vector<int32_t>{5000, 5001}));
    ASSERT_NE(config_objects::FindCallType(*block, 44), nullptr);
    EXPECT_EQ(config_objects::FindCallType(*block, 44)->GetPeripheralName(), "PR5");
    // The counts are kept apart from the tables, so they are checked as well as the lookups: a
    // filed object alone does not show that its count is right.
    EXPECT_EQ(block->GetNumServiceArrays(), 1);
    EXPECT_EQ(block->GetNumCallTypes(), 2);
    // The received model is the model that was sent: built again, it gives the sender's checksum.
    EXPECT_FALSE(Traced("(FAILED)"));
    TransferBuilder again;
    // A checksum over the rebuilt state also covers values that the checks above do not read one
    // by one.
    EXPECT_EQ(again.ComputeChecksum(1), sent);
    // And the received model travels on as it came.
    uint32_t resent = 0;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records, &resent), 1);
    controller_test::DestroyModel(info);
    ASSERT_EQ(transfer_test::ReceiveStateRecords(records), 1);
    EXPECT_FALSE(Traced("(FAILED)"));
    EXPECT_EQ(TransferBuilder().ComputeChecksum(1), resent);
    block = info->PeekQVOCtrlBlock();
    ASSERT_NE(block, nullptr);
    // Call type 81 shares its bucket with 44, so finding it after the second trip shows that the
    // chain was linked again and not only its first element.
    ASSERT_NE(config_objects::FindCallType(*block, 81), nullptr);
    EXPECT_EQ(block->GetNumCallTypes(), 2);
}

}  // namespace control_objects_test_local
