/*
 * Checks the tables that file a peripheral's trunk groups, trunks and monitors, together with the
 * row decoders that feed them. Row builders write a row as bytes, run it through the record reader
 * and hand the record to an object's constructor; the fixture files that object in its tables, and
 * the tests compare walks, finders and counts with worked numbers. Taking an object out of the
 * tables does not destroy it, so a test that unhashes one must file it again or destroy it.
 * Decoding, dumps and reconfiguration are tested on objects that are never filed.
 */
#include "model/peripheral/tables/peripheral_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/decoders/config_rows.h"
#include "config/decoders/config_rows_test_support.h"
#include "foundation/lnq/lnq_test_support.h"
#include "model/peripheral/tables/dialer_port_map.h"
#include "model/peripheral/tables/peripheral_monitor.h"
#include "model/trunk/trunk.h"
#include "model/trunk/trunk_group.h"

namespace peripheral_tables_test_local {

using config_rows_test::Row;

// The operation is no part of the row's bytes and goes to the reader separately. EXPECT_TRUE does
// not stop the test, so after a refused row the record is still returned and the caller's own
// checks fail as well.
template <class Record>
Record Decode(const Row& row, int32_t operation = 1) {
    const uint8_t* cursor = row.bytes.data();
    Record record;
    EXPECT_TRUE(Record::Read(operation, cursor, row.bytes.data() + row.bytes.size(), record,
                             config_rows::DefaultRowReporter()));
    return record;
}

// Fields must be written in the order and width the record reads them, as the row carries no tags.
// Only the ID and the peripheral number vary, the two keys a group is found by.
config_rows::TrunkGroupConfigRecord GroupRow(int32_t id, int32_t number) {
    return Decode<config_rows::TrunkGroupConfigRecord>(
        Row().I32(id).I32(-1).U16(5).U16(0).I32(number).I32(0).I32(4).Str("ext").Str(""));
}
config_rows::TrunkConfigRecord TrunkRow(int32_t id, int32_t number) {
    return Decode<config_rows::TrunkConfigRecord>(Row().I32(id).U16(5).U16(0).I32(number).I32(-1));
}
// An operation other than 1 is needed only where a test checks a later row for the same monitor.
config_rows::PeripheralMonitorConfigRecord MonitorRow(int32_t id, int32_t type, const std::string& extension,
                                                      int32_t operation = 1) {
    return Decode<config_rows::PeripheralMonitorConfigRecord>(
        Row().I32(id).I32(type).U16(5).U16(0).Str(extension).Str("/p"), operation);
}

class PeripheralTablesTest : public lnq_test::LnqTest {
  protected:
    // The tables are emptied while what the base fixture set up still stands; the tables member
    // itself is destroyed only after the whole TearDown.
    void TearDown() override {
        tables.RemoveAll();
        LnqTest::TearDown();
    }
    // The group is left to the tables, which RemoveAll empties; the caller gets the pointer only
    // to compare or refile it.
    TrunkGroupPerform* Group(int32_t id, int32_t number) {
        auto* group = new TrunkGroupPerform(GroupRow(id, number), nullptr);
        EXPECT_TRUE(tables.HashInTrunkGroup(group));
        return group;
    }
    // A member function named Trunk would hide the class Trunk inside the fixture, hence the
    // longer name.
    Trunk* NewTrunk(int32_t id, int32_t number) {
        auto* trunk = new Trunk(TrunkRow(id, number), nullptr);
        EXPECT_TRUE(tables.HashInTrunk(trunk));
        return trunk;
    }
    PeripheralMonitor* Monitor(int32_t id) {
        auto* monitor = new PeripheralMonitor(MonitorRow(id, 5, "4000"), nullptr);
        EXPECT_TRUE(tables.HashInMonitor(monitor));
        return monitor;
    }

    PeripheralTables tables;
};

// Keys are taken unsigned mod 37; a bucket keeps its elements in the order they were filed, and a walk goes
// bucket 0 upwards, each chain from its head.
TEST_F(PeripheralTablesTest, WalksGoBucketByBucketInFilingOrder) {
    Group(1, 38);  // number bucket 1
    Group(2, 1);   // bucket 1, after 38
    Group(3, 37);  // bucket 0
    Group(4, -1);  // bucket 4294967295 mod 37 = 6
    std::vector<int32_t> numbers;
    tables.ForEachTrunkGroup([&](TrunkGroupPerform& group) {
        numbers.push_back(group.GetPeripheralNumber());
        return true;
    });
    // The walk follows the number table: 37 comes first though filed third, 38 and 1 share bucket
    // 1 in filing order, and -1 comes last from bucket 6.
    EXPECT_EQ(numbers, (std::vector<int32_t>{37, 38, 1, -1}));
    EXPECT_EQ(tables.TrunkGroupsByNumber().GetBucket(6).count, 1);

    NewTrunk(74, 5);
    NewTrunk(0, 79);  // 79 mod 37 = 5: after 5 in bucket 5
    NewTrunk(-5, 0);  // ID bucket 2 (4294967291 mod 37)
    std::vector<int32_t> trunks;
    tables.ForEachTrunk([&](Trunk& trunk) {
        trunks.push_back(trunk.GetTrunkID());
        return true;
    });
    // Trunks are walked by number too, not by ID: trunk -5 leads because its number 0 is in bucket
    // 0. A walk by ID would give 74, 0, -5.
    EXPECT_EQ(trunks, (std::vector<int32_t>{-5, 74, 0}));
    EXPECT_EQ(tables.TrunksByID().GetBucket(2).count, 1);
    EXPECT_EQ(tables.TrunksByID().GetBucket(0).count, 2);  // IDs 74 and 0

    // 40 mod 37 = 3, so both monitors share bucket 3 with 40 at the head. If the callback's false
    // were ignored, 3 would follow in the list.
    Monitor(40);
    Monitor(3);
    std::vector<int32_t> monitors;
    tables.ForEachMonitor([&](PeripheralMonitor& monitor) {
        monitors.push_back(monitor.GetPeripheralMonitorID());
        return monitors.size() < 1;  // a walk stops when told
    });
    EXPECT_EQ(monitors, (std::vector<int32_t>{40}));
}

TEST_F(PeripheralTablesTest, FindersAnswerByKeyAndFollowARefiling) {
    TrunkGroupPerform* group = Group(300, 2);
    Group(301, -1);
    EXPECT_EQ(tables.FindTrunkGroup(300), group);
    EXPECT_EQ(tables.FindTrunkGroupByPeripheralNumber(2), group);
    EXPECT_EQ(tables.FindTrunkGroupByPeripheralNumber(-1), nullptr);  // -1 is never found
    // Group 301 has number -1, so it can be found by its ID alone, yet it counts as filed.
    EXPECT_NE(tables.FindTrunkGroup(301), nullptr);
    EXPECT_FALSE(tables.HashInTrunkGroup(group));  // filed once only
    EXPECT_EQ(tables.GetNumTrunkGroups(), 2);

    Trunk* trunk = NewTrunk(77, 12);
    EXPECT_EQ(tables.FindTrunk(77), trunk);
    EXPECT_EQ(tables.FindTrunkByPeripheralNumber(12), trunk);
    // The number is a table key, so the trunk is taken out before it changes and filed again
    // afterwards. 12 and 49 both fall in bucket 12, so the finder has to compare the number
    // itself, and the count of 1 shows that no second entry was left behind.
    tables.UnhashTrunk(trunk);
    trunk->SetPeripheralNumber(49);
    tables.HashInTrunk(trunk);
    EXPECT_EQ(tables.FindTrunkByPeripheralNumber(12), nullptr);
    EXPECT_EQ(tables.FindTrunkByPeripheralNumber(49), trunk);
    EXPECT_EQ(tables.TrunksByNumber().GetBucket(12).count, 1);  // 49 mod 37
    EXPECT_EQ(tables.GetNumTrunks(), 1);

    PeripheralMonitor* monitor = Monitor(9);
    EXPECT_EQ(tables.FindMonitor(9), monitor);
    tables.UnhashMonitor(monitor);
    EXPECT_EQ(tables.FindMonitor(9), nullptr);
    // Once unhashed, the monitor is out of reach of RemoveAll in TearDown, so the test destroys it
    // here.
    DestroyObject(monitor);
    EXPECT_EQ(tables.GetNumMonitors(), 0);
}

// RemoveAll detaches the trunks from their groups before the groups go, and empties every table.
TEST_F(PeripheralTablesTest, RemoveAllEmptiesEveryTable) {
    Group(300, 2);
    NewTrunk(77, 12);
    Monitor(9);
    // TearDown calls RemoveAll again on the emptied tables, so it has to be repeatable.
    tables.RemoveAll();
    EXPECT_EQ(tables.GetNumTrunkGroups(), 0);
    EXPECT_EQ(tables.GetNumTrunks(), 0);
    EXPECT_EQ(tables.GetNumMonitors(), 0);
    EXPECT_EQ(tables.FindTrunk(77), nullptr);
    EXPECT_EQ(tables.FindTrunkGroup(300), nullptr);
}

// Row of table 15: @0 ID, @4 type, @8 u16 peripheral ID, 2 bytes, extension, parameter string.
TEST(PeripheralMonitorRow, DecodesItsFieldsAndRefusesACutRow) {
    // Numbers are little-endian: 0x88, 0x13 is 0x1388 = 5000. The 0xEE bytes would spoil the
    // peripheral ID if it were read as four bytes. The fixed part takes 12 bytes and each string
    // field 8, 28 in all.
    const std::vector<uint8_t> golden = {
        0x2A, 0,    0,    0,                     // ID 42
        6,    0,    0,    0,                     // type 6
        0x88, 0x13, 0xEE, 0xEE,                  // peripheral 5000, two bytes not read
        4,    0,    '4',  '0',  '0', '0', 0, 0,  // "4000"
        2,    0,    '/',  'p',  0,   0,   0, 0,  // "/p"
    };
    const uint8_t* cursor = golden.data();
    config_rows::PeripheralMonitorConfigRecord record;
    ASSERT_TRUE(config_rows::PeripheralMonitorConfigRecord::Read(3, cursor, golden.data() + golden.size(),
                                                                 record, config_rows::DefaultRowReporter()));
    // A good read moves the cursor past the whole row, padding included.
    EXPECT_EQ(cursor, golden.data() + golden.size());
    EXPECT_EQ(record.GetOperation(), 3);
    EXPECT_EQ(record.GetPeripheralMonitorID(), 42);
    EXPECT_EQ(record.GetPeripheralMonitorType(), 6);
    EXPECT_EQ(record.GetPeripheralID(), 5000);
    EXPECT_EQ(record.GetExtension(), "4000");
    EXPECT_EQ(record.GetParamString(), "/p");

    struct Refusals : config_rows::RowReporter {
        std::vector<uint16_t> tables;
        void RowRefused(uint16_t table, const char*) override { tables.push_back(table); }
    } refusals;
    // Each length is one byte short of a field's end: 11 cuts the fixed part, 19 the extension and
    // 27 the parameter string.
    for (size_t length : {size_t{11}, size_t{19}, golden.size() - 1}) {
        cursor = golden.data();
        EXPECT_FALSE(config_rows::PeripheralMonitorConfigRecord::Read(1, cursor, golden.data() + length,
                                                                      record, refusals))
            << length;
        // A refused row leaves the cursor at the row's start; no partial advance is allowed.
        EXPECT_EQ(cursor, golden.data());
    }
    EXPECT_EQ(refusals.tables, (std::vector<uint16_t>{15, 15, 15}));
}

TEST(PeripheralMonitorObject, TypeNamesDumpAndARowOfAnotherID) {
    // Types 1 to 7 have names; 0, 8 and -1 test the values just outside and a negative one.
    const std::pair<int32_t, const char*> names[] = {
        {0, "Unknown"},           {1, "RCG"},     {2, "VVDN"},           {3, "ACD_DN"},
        {4, "MERIDIAN_POSITION"}, {5, "STATION"}, {6, "ROUTING_DEVICE"}, {7, "VIRTUAL_ROUTING_DEVICE"},
        {8, "Unknown"},           {-1, "Unknown"}};
    for (const auto& [type, name] : names) EXPECT_STREQ(PeripheralMonitor::TypeName(type), name) << type;

    PeripheralMonitor monitor(MonitorRow(42, 5, "4000"), nullptr);
    std::string dump;
    monitor.Dump(dump);
    EXPECT_EQ(dump, "         42      STATION               (       5)   4000              /p\n");
    // A row for another ID is refused as a whole, so the extension stays "4000"; the row with ID
    // 42 then replaces both type and extension.
    EXPECT_FALSE(monitor.SetConfiguration(MonitorRow(43, 1, "9")));
    EXPECT_EQ(monitor.GetExtension(), "4000");
    EXPECT_TRUE(monitor.SetConfiguration(MonitorRow(42, 1, "9", 3)));
    EXPECT_EQ(monitor.GetPeripheralMonitorType(), 1);
    EXPECT_EQ(monitor.GetExtension(), "9");
}

// The dump of a dialer port map: its header and one line per map (the CTI client's numbers -1 until set).
TEST(DialerPortMapObject, Dump) {
    // The peripheral value 5000 from the row does not appear in the dump.
    DialerPortMap map(
        Decode<config_rows::DialerPortMapConfigRecord>(Row().I32(3).I32(12).U16(5000).U16(0).Str("4001")),
        nullptr);
    std::string dump;
    DialerPortMap::DumpHeader(dump);
    map.Dump(dump);
    EXPECT_EQ(dump,
              "DialerID PortNumber Station ServiceNumber SkillGroupNumber CallType\n"
              "      3         12     4001          -1             -1           -1\n");
}

}  // namespace peripheral_tables_test_local
