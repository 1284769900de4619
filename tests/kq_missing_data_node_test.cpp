// The KQ-wide missing half-hour records end to end: xrb-sim, central-sim as the central controller and
// qvo-tvl as a simplex controller whose "hist" folder holds physical controller history files written as
// earlier half hours left them. After the configuration (which starts the controller's data service and
// its restore from the temp files), central-sim asks for the logger's missing records; the controller's
// missing-data thread reads the files, hands the records back through its own synchronized input, and the
// controller passes them on to central-sim, one CTRLR_TABLE_UPDATE_HH_IND per half hour. The router's
// request for network trunk group records gets those of the groups central-sim configured.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "central_rows.h"
#include "kq_controller_node_fixture.h"
#include "node_clock.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/hex_text.h"

namespace kq_missing_data_node_test_local {

using kq_controller_node::kBase;
using kq_controller_node::kPhysicalID;

constexpr uint64_t kMinute = 60 * node_clock::kSecond;

uint32_t Dos(uint64_t fileTime) {
    platform::CalendarTime cal;
    if (!platform::FileTimeToCalendar(fileTime, &cal)) return 0;
    return platform::PackDosDateTime(cal);
}

using platform::HexText;

std::string HexWord(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// A network trunk group half-hour record (40 bytes): the group id, then nine values.
std::vector<uint8_t> GroupRecord(uint32_t id, uint32_t calls) {
    std::vector<uint8_t> record(40);
    platform::StoreU32(record.data(), id);
    for (int i = 1; i < 10; ++i) platform::StoreU32(record.data() + 4 * i, calls + static_cast<uint32_t>(i));
    return record;
}

// A physical controller half-hour record: id, side A, side B and VKT in-service seconds.
std::vector<uint8_t> ControllerRecord(uint32_t a, uint32_t b, uint32_t vkt) {
    std::vector<uint8_t> record(16);
    platform::StoreU32(record.data(), kPhysicalID);
    platform::StoreU32(record.data() + 4, a);
    platform::StoreU32(record.data() + 8, b);
    platform::StoreU32(record.data() + 12, vkt);
    return record;
}

class KQMissingDataNodeTest : public kq_controller_node::KQControllerNodeTest {
  protected:
    // Appends a record to the physical controller history file of its day in the controller's "hist" folder,
    // in the files' layout: u16 version 0x0801, u16 0, u32 the creating capture's date-time, then per record
    // u32 key (its half hour) and the 16 record bytes.
    void Plant(uint32_t halfHour, const std::vector<uint8_t>& record) {
        char name[64];
        std::snprintf(name, sizeof name, "/hist/%s00000007%02u%02u.hst",
                      record.size() == 16 ? "PHYCTRL" : "NTHH", (halfHour >> 21) & 0xF,
                      (halfHour >> 16) & 0x1F);
        PlantIn(name, halfHour, record);
    }
    // The same into the named file (a temp snapshot is named by its tag's month 13 and day 14 or 15).
    void PlantIn(const std::string& name, uint32_t halfHour, const std::vector<uint8_t>& record) {
        std::vector<uint8_t>& file = files_[name];
        if (file.empty()) {
            file.resize(8);
            platform::StoreU16(file.data(), 0x0801);
            platform::StoreU32(file.data() + 4, halfHour);
        }
        uint8_t key[4];
        platform::StoreU32(key, halfHour);
        file.insert(file.end(), key, key + 4);
        file.insert(file.end(), record.begin(), record.end());
    }
    bool WriteFiles() {
        if (::mkdir((machine_.Path() + "/hist").c_str(), 0700) != 0) return false;
        for (const auto& [name, bytes] : files_) {
            std::ofstream out(machine_.Path() + name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
            if (!out) return false;
        }
        return true;
    }
    // The missing-data traces are written (debug-control word 2 with "/missingdata").
    std::string RegistryExtras() const override {
        return std::string("[SOFTWARE\\Velmora Systems, Inc.\\") + kBase +
               "\\LNQ\\CurrentVersion\\Library\\Processes\\qvo]\n" + "\"LNQTraceMask\"=dword:00000080\n" +
               "[SOFTWARE\\Velmora Systems, Inc.\\" + kBase + "\\KQ\\CurrentVersion\\QVO]\n" +
               "\"DebugControlFlags2\"=dword:00200000\n";
    }
    // Network trunk groups 10 and 12 in central-sim's configuration (table 9), as of `since`.
    void ConfigureGroups(uint32_t since) {
        std::vector<uint8_t> rows(24);
        for (int i = 0; i < 2; ++i) {
            platform::StoreU32(rows.data() + 12 * i, i == 0 ? 10 : 12);
            platform::StoreU32(rows.data() + 12 * i + 4, 0xFFFF);
            platform::StoreU32(rows.data() + 12 * i + 8, since);
        }
        central_->Send("section 9 1 2 " + HexText(rows));
        ASSERT_NE(central_->WaitFor("@ ok section"), "") << central_->Output();
    }

    std::map<std::string, std::vector<uint8_t>> files_;
};

TEST_F(KQMissingDataNodeTest, CentralControllerReceivesTheMissingHalfHoursOfTheHistoryFiles) {
    // Half hours (UTC, the process's time base): H0 began an hour before the current one. The request asks
    // for the half hours after H0 - 30, so H0 - 30 is not sent; H0 and H0 + 30 are, each in a message of its
    // own, the records of one half hour together.
    const uint64_t halfHour = 30 * kMinute;
    const uint64_t current = now_ - now_ % halfHour;
    const uint32_t before = Dos(current - 90 * kMinute);
    const uint32_t h0 = Dos(current - 60 * kMinute);
    const uint32_t h1 = Dos(current - 30 * kMinute);
    const std::vector<uint8_t> old = ControllerRecord(1, 2, 3);
    const std::vector<uint8_t> first = ControllerRecord(1800, 600, 0);
    const std::vector<uint8_t> second = ControllerRecord(1800, 1800, 1200);
    const std::vector<uint8_t> third = ControllerRecord(5, 6, 7);
    Plant(before, old);
    Plant(h0, first);
    Plant(h0, third);
    Plant(h1, second);
    // Network trunk groups 10 and 12 are in the configuration, group 11 is not any more.
    // (Records lie in the order the half hours wrote them.)
    for (uint32_t id : {10u, 11u, 12u}) Plant(h0, GroupRecord(id, 100 + id));
    for (uint32_t id : {10u, 11u, 12u}) Plant(h1, GroupRecord(id, 200 + id));
    ASSERT_TRUE(WriteFiles());
    ASSERT_NO_FATAL_FAILURE(ConfigureGroups(before));

    ASSERT_NO_FATAL_FAILURE(StartDataService());

    // The KQ-wide real-time cycles run on the controller's clock: the first update of each table is a full
    // one, so central-sim receives the controller table (PD 24) and the completions of the full network
    // trunk group and route updates (PD 26: physical controller id, table 13 or 6).
    std::vector<std::string> completions;
    ASSERT_NO_FATAL_FAILURE(TwoCompletions(&completions));
    bool controllerTable = false;
    for (const std::string& line : central_->Lines())
        if (line.rfind("@ recv 130 24 ", 0) == 0) controllerTable = true;
    EXPECT_EQ(completions, (std::vector<std::string>{"07000d00", "07000600"})) << central_->Output();
    EXPECT_TRUE(controllerTable) << central_->Output();
    EXPECT_NE(Line(*central_, "@ table-update 24 15"), "") << central_->Output();

    const size_t from = central_->LineCount();
    central_->Send("missing 4 " + HexWord(before) + " FFFFFFFF");
    ASSERT_NE(Line(*central_, "@ hh 4 18 " + HexWord(h1), from), "") << central_->Output();
    EXPECT_NE(Line(*qvo_, "GetMissingDataInd received: Logger data requested from"), "") << qvo_->Output();
    EXPECT_NE(Line(*qvo_, "QVOCB::SendMissingHHRecords - Terminating Thread for KQ"), "") << qvo_->Output();
    std::vector<std::string> hh;
    const auto lines = central_->Lines();
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i].rfind("@ hh ", 0) == 0) hh.push_back(lines[i]);
    // Each half hour: the configured network trunk groups, then the physical controller records.
    const std::string groups0 = HexText(GroupRecord(10, 110)) + "," + HexText(GroupRecord(12, 112));
    const std::string groups1 = HexText(GroupRecord(10, 210)) + "," + HexText(GroupRecord(12, 212));
    const std::vector<std::string> expected = {
        "@ hh 4 14 " + HexWord(h0) + " 2 " + groups0,
        "@ hh 4 18 " + HexWord(h0) + " 2 " + HexText(first) + "," + HexText(third),
        "@ hh 4 14 " + HexWord(h1) + " 2 " + groups1,
        "@ hh 4 18 " + HexWord(h1) + " 1 " + HexText(second),
    };
    EXPECT_EQ(hh, expected) << central_->Output();

    // Once that thread has ended, a later request starts the next one: from H0 on only H0 + 30 is sent.
    const size_t later = central_->LineCount();
    central_->Send("missing 4 " + HexWord(h0) + " FFFFFFFF");
    ASSERT_NE(Line(*central_, "@ hh 4 18 " + HexWord(h1), later), "") << central_->Output();
    const auto again = central_->Lines();
    for (size_t i = later; i < again.size(); ++i) {
        if (again[i].rfind("@ hh ", 0) != 0) continue;
        EXPECT_EQ(again[i].find(HexWord(h0)), std::string::npos) << again[i];
    }

    // The router's request for the network trunk groups: the configured groups' records of each half hour.
    const size_t router = central_->LineCount();
    central_->Send("missing 2 " + HexWord(before) + " 10");
    ASSERT_NE(Line(*central_, "@ hh 2 14 " + HexWord(h1), router), "") << central_->Output();
    std::vector<std::string> groups;
    const auto all = central_->Lines();
    for (size_t i = router; i < all.size(); ++i)
        if (all[i].rfind("@ hh ", 0) == 0) groups.push_back(all[i]);
    const std::vector<std::string> expectedGroups = {"@ hh 2 14 " + HexWord(h0) + " 2 " + groups0,
                                                     "@ hh 2 14 " + HexWord(h1) + " 2 " + groups1};
    EXPECT_EQ(groups, expectedGroups) << central_->Output();

    Stop();
}

// A controller started from scratch restores its network trunk groups from the newest temp snapshot: the
// snapshot's pairs (each group's interval values, then its daily values) are read back by the restore that
// the start of the controller's data service queues, come back through the synchronized input and become
// the configured groups' restore data for the snapshot's half hour; a group no longer configured restores
// nothing.
TEST_F(KQMissingDataNodeTest, AFreshControllerRestoresItsNetworkTrunkGroupsFromTheTempSnapshot) {
    const uint64_t halfHour = 30 * kMinute;
    const uint64_t current = now_ - now_ % halfHour;
    const uint32_t before = Dos(current - 90 * kMinute);
    const uint32_t h1 = Dos(current - 30 * kMinute);
    for (uint32_t id : {10u, 11u, 12u}) {
        PlantIn("/hist/NTHH000000071315.hst", h1, GroupRecord(id, 300 + id));
        PlantIn("/hist/NTHH000000071315.hst", h1, GroupRecord(id, 400 + id));
    }
    ASSERT_TRUE(WriteFiles());
    ASSERT_NO_FATAL_FAILURE(ConfigureGroups(before));

    ASSERT_NO_FATAL_FAILURE(StartDataService());
    ASSERT_NE(Line(*qvo_, "QVOCB::SendMissingHHRecords - Terminating Thread for KQ"), "") << qvo_->Output();
    ASSERT_NE(Line(*qvo_, "Network Trunk Group Temp Data Restored (NtgID 12  )"), "") << qvo_->Output();
    EXPECT_NE(Line(*qvo_, "Network Trunk Group Temp Data Restored (NtgID 10  )"), "") << qvo_->Output();
    const std::string output = qvo_->Output();
    EXPECT_EQ(output.find("Network Trunk Group Temp Data Restored (NtgID 11"), std::string::npos) << output;

    Stop();
}

}  // namespace kq_missing_data_node_test_local
