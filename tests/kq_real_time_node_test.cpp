// The KQ-wide real-time cycle of the routes end to end: xrb-sim, central-sim as the central controller and
// qvo-tvl as a simplex controller. Route 7 reaches its service through a service array whose services lie
// on two peripherals, so the route is shared and the controller reports it itself: once the controller's
// data service is active, central-sim receives the route's record in the KQ-wide ROUTE_TABLE update under
// the physical controller and peripheral -1. Route 8, on one peripheral only, is its peripheral's to report.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "config/decoders/config_rows_test_support.h"
#include "kq_controller_node_fixture.h"
#include "node_clock.h"
#include "platform/byte_order.h"
#include "platform/clock.h"

namespace kq_real_time_node_test_local {

using config_rows_test::Row;

// A peripheral (table 10) of client type 47 without routing client.
Row PeripheralRow(uint16_t id, const std::string& name) {
    Row row;
    row.U16(id).U16(0xFFFF).U16(30).U16(1).U16(5).U16(47);
    row.I32(7).U16(10).U16(1).I32(3).U16(1).U8(1).U8(0).U8(1).U8(0).U8(0).U8(0);
    row.I32(4).I32(50).I32(0);
    return row.Str(name).Str("").Str("");
}

// A voice service of a peripheral (table 2) with no member skill group.
Row ServiceRow(int32_t id, int32_t number, uint16_t peripheralID) {
    Row row;
    row.I32(id).I32(number).I32(0).I32(20).U8(1).U8(0).U16(peripheralID).U16(0).I32(1);
    return row.U8(0).U8(0).Str("").Str("").Str("svc").Str("").Str("");
}

// A service array (table 11) of the given services.
Row ServiceArrayRow(int32_t id, const std::vector<int32_t>& members) {
    Row row;
    row.I32(id).U16(0).U16(static_cast<uint16_t>(members.size()));
    for (int32_t member : members) row.I32(member);
    return row;
}

// Route 7 shared through service array 9000 on peripherals 5 and 6; route 8 on peripheral 6 only.
class KQRealTimeNodeTest : public kq_controller_node::KQControllerNodeTest {
  protected:
    void Script(int table, int operation, int count, const Row& rows) {
        const size_t from = central_->LineCount();
        central_->Send("section " + std::to_string(table) + " " + std::to_string(operation) + " " +
                       std::to_string(count) + " " + rows.Hex());
        ASSERT_NE(central_->WaitFor("@ ok section", nullptr, from), "") << central_->Output();
    }
    void ScriptRoutes() {
        ASSERT_NO_FATAL_FAILURE(Script(10, 1, 2, Row(PeripheralRow(5, "PR5")).Then(PeripheralRow(6, "PR6"))));
        ASSERT_NO_FATAL_FAILURE(Script(2, 1, 2, Row(ServiceRow(5000, 1, 5)).Then(ServiceRow(5001, 1, 6))));
        ASSERT_NO_FATAL_FAILURE(Script(11, 1, 1, ServiceArrayRow(9000, {5000, 5001})));
        ASSERT_NO_FATAL_FAILURE(Script(3, 1, 2,
                                       Row().I32(7).I32(9000).I32(0).I32(9000).I32(5).Then(
                                           Row().I32(8).I32(5001).I32(0).I32(5001).I32(2))));
    }
};

TEST_F(KQRealTimeNodeTest, CentralControllerReceivesASharedRoutesRealTimeRecord) {
    ASSERT_NO_FATAL_FAILURE(ScriptRoutes());

    ASSERT_NO_FATAL_FAILURE(StartDataService());

    // The first route update is a full one (PD 25): the shared route's record under peripheral -1, then
    // the completion of the route table (PD 26: physical controller id, table 6).
    // (The network trunk group table completes too.)
    std::vector<std::string> completions;
    ASSERT_NO_FATAL_FAILURE(TwoCompletions(&completions));
    EXPECT_EQ(completions, (std::vector<std::string>{"07000d00", "07000600"})) << central_->Output();
    std::vector<std::string> routeRecords;
    for (const std::string& line : central_->Lines())
        if (line.rfind("@ table-record 25 65535 6 ", 0) == 0) routeRecords.push_back(line);
    ASSERT_EQ(routeRecords.size(), 1u) << central_->Output();
    EXPECT_EQ(routeRecords[0].rfind("@ table-record 25 65535 6 7 ", 0), 0u) << routeRecords[0];
    EXPECT_NE(Line(*central_, "@ table-update 25 6"), "") << central_->Output();

    Stop();
}

// A controller started from scratch finds its shared route's values of the newest temp snapshot back: the
// restore that the start of its data service queues reads the route pairs (interval values, then daily
// values) of the snapshot in its "hist" folder; route 7's interval values become its restore data, and the
// end of the restore sends them to central-sim as the half hour held back (flags 7, ROUTE_HALF_HOUR_TABLE).
// Route 9 is not configured and restores nothing.
TEST_F(KQRealTimeNodeTest, ARestartedControllerSendsTheSharedRoutesSnapshotHalfHour) {
    ASSERT_NO_FATAL_FAILURE(ScriptRoutes());

    // The snapshot: the route temp file of tag day 15, u16 version 0x0801, u16 0, u32 capture time, then
    // per record its u32 key and 118 bytes. Each route: its half hour's record, then its daily record.
    const uint64_t halfHour = 30 * 60 * node_clock::kSecond;
    platform::CalendarTime cal;
    ASSERT_TRUE(platform::FileTimeToCalendar(now_ - now_ % halfHour - halfHour, &cal));
    const uint32_t h1 = platform::PackDosDateTime(cal);
    std::vector<uint8_t> file(8);
    platform::StoreU16(file.data(), 0x0801);
    platform::StoreU32(file.data() + 4, h1);
    std::string interval7;
    for (uint32_t id : {7u, 9u}) {
        for (uint32_t calls : {6u, 60u}) {
            std::vector<uint8_t> record(118);
            platform::StoreU32(record.data(), id);
            for (size_t at = 4; at + 4 <= 64; at += 4) platform::StoreU32(record.data() + at, calls);
            uint8_t key[4];
            platform::StoreU32(key, h1);
            file.insert(file.end(), key, key + 4);
            file.insert(file.end(), record.begin(), record.end());
        }
    }
    ASSERT_EQ(::mkdir((machine_.Path() + "/hist").c_str(), 0700), 0);
    {
        std::ofstream out(machine_.Path() + "/hist/RTHH000000071315.hst", std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        ASSERT_TRUE(out.good());
    }
    char date[16];
    std::snprintf(date, sizeof date, "%08X", h1);

    ASSERT_NO_FATAL_FAILURE(StartDataService());

    const std::string late = Line(*central_, std::string("@ hh 7 7 ") + date);
    ASSERT_NE(late, "") << central_->Output();
    EXPECT_NE(late.find(std::string(date) + " 1 07000000" + "06000000"), std::string::npos) << late;
    for (const std::string& line : central_->Lines())
        EXPECT_EQ(line.find(" 09000000"), std::string::npos) << line;

    Stop();
}

}  // namespace kq_real_time_node_test_local
