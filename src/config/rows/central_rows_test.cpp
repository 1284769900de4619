/*
 * Checks the row decoders against hand-written hex rows, and the list of pending routing clients
 * against its ownership rules. The golden table drives the main test: a row is turned into bytes,
 * decoded, compared as text, then decoded again from its shorter prefixes, which must be refused.
 * Smaller tests pin down single rules such as the missing NUL, the mode range and the member
 * bounds. The pending list outlives a test, so the fixture empties it, and trace lines are counted
 * through the fixture's base.
 */
#include "config/rows/central_rows.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config/decoders/config_rows_test_support.h"
#include "config/decoders/config_table_rows.h"
#include "config/rows/central_rows_test_support.h"
#include "config/rows/pending_routing_clients.h"
#include "foundation/lnq/lnq_test_support.h"

namespace central_rows_test_local {

using config_rows_test::Hex;
using config_rows_test::RecordingReporter;

class CentralRowsTest : public lnq_test::LnqTest {
  protected:
    // Without the clearing, a client 12 left pending by one test would make a later test's first
    // add of 12 fail as a duplicate.
    void TearDown() override {
        config_rows::ClearPendingRoutingClientConfigs();
        LnqTest::TearDown();
    }
};

// Golden rows, byte for byte from the row layouts, and the record each decodes to ("operation|fields",
// lists joined by commas).
struct Golden {
    const char* kind;
    uint16_t table;
    const char* hex;
    const char* decoded;
};

// Strings are a 16-bit length, the characters, a NUL and zeros up to a multiple of 4: "abcde"
// takes 2 + 5 + 1 = 8 bytes. The order of entries matters, since a later test takes the service
// array row by its index, 6.
const Golden kGolden[] = {
    {"route", 3, "07000000 ffffffff 78563412 c8000000 02000000", "1|7|-1|305419896|200|2"},
    // Empty first string (4 bytes), a 5-character second (8), a 2-character third (8): each string starts
    // where the one before ends. MRDomainID 0x01020304 lies across the 4-byte boundary at 22.
    {"service without members", 2,
     "88130000 0c000000 00000000 14000000 01 02 0500 0000 04030201 01 00"
     "00000000 0500616263646500 0200616200000000 01007800 0300505235000000",
     "1|5000|12|0|20|1|2|5|0|16909060|1||abcde|ab|x|PR5|"},
    {"service with three members", 2,
     "88130000 0c000000 00000000 14000000 01 02 0500 0300 04030201 01 00"
     "00000000 0500616263646500 0200616200000000 01007800 0300505235000000"
     "89130000 01000000 8a130000 02000000 8b130000 03000000",
     "1|5000|12|0|20|1|2|5|3|16909060|1||abcde|ab|x|PR5|5001:1,5002:2,5003:3"},
    // Priority 2 decodes (the handler ignores it); 16-bit and 8-bit fields widen with zeros.
    {"skill group", 5,
     "70170000 03000000 ffffffff 0a000000 70170000 0200 0180 01000000 01 00 ff 00 ffffffff 09000000"
     "0500657874313200 00000000 0200736700000000 0400646573630000 00000000",
     "1|6000|3|-1|10|6000|2|32769|1|1|0|255|-1|9|ext12||sg|desc|"},
    {"trunk", 4, "4d000000 0500 cdab 01800000 2c010000", "1|77|5|32769|300"},
    {"trunk group", 6,
     "2c010000 28000000 0500 0000 02000000 00000000 18000000 0400373030300000 0300636667000000",
     "1|300|40|5|2|0|24|7000|cfg"},
    {"service array", 11, "28230000 ffff 0300 88130000 89130000 581b0000", "1|9000|3|5000,5001,7000"},
    // CongestionTreatmentMode 6 is out of range: the record keeps 0.
    {"routing client", 13,
     "0c00 0000 05000000 03000000 0a000000 ffffffff 01000000 06000000 0200726300000000 00000000 "
     "03006c626c000000",
     "1|12|5|3|10|1|0|rc||lbl"},
    {"translation route", 22, "8c230000 01000000", "1|9100|1"},
    {"service level threshold", 32, "05000000 01000000 14000000 ffff 0000", "1|5|1|20|-1"},
    {"attribute", 38, "03000000 02000000 ffffffff 04006c616e670000 01006400", "1|3|2|-1|lang|d"},
    {"call type", 36, "2c000000 1e000000 02000000 0300505235000000", "1|44|30|2|PR5"},
};

TEST_F(CentralRowsTest, GoldenRowsOfEveryKindDecodeAndEveryCutShortPrefixIsRefused) {
    for (const Golden& golden : kGolden) {
        SCOPED_TRACE(golden.kind);
        std::vector<uint8_t> row = Hex(golden.hex);
        const size_t length = row.size();
        ASSERT_EQ(length % 4, 0u);
        // The end passed to the decoder lies 4 bytes beyond the row, so the decoder must find the
        // row's end from its contents; reading on would show in the text or the cursor.
        row.insert(row.end(), {0xEE, 0xEE, 0xEE, 0xEE});  // the next row: never read
        RecordingReporter reporter;
        const uint8_t* cursor = row.data();
        std::string decoded;
        ASSERT_TRUE(central_rows_test::DecodeRow(golden.table, 1, cursor, row.data() + row.size(), reporter,
                                                 &decoded));
        EXPECT_EQ(decoded, golden.decoded);
        EXPECT_EQ(cursor, row.data() + length) << "the cursor stops at the next row";
        EXPECT_TRUE(reporter.refusals.empty());
        for (size_t cut = 0; cut < length; ++cut) {
            // Copying the prefix gives it a buffer of its own, so the missing bytes are not
            // sitting just behind the end.
            std::vector<uint8_t> prefix(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(cut));
            const uint8_t* start = prefix.data();
            const uint8_t* at = start;
            RecordingReporter refused;
            EXPECT_FALSE(central_rows_test::DecodeRow(golden.table, 1, at, start + cut, refused, nullptr))
                << "prefix of " << cut;
            EXPECT_EQ(at, start) << "prefix of " << cut;
            // Table 3 is held to the refusal and the unmoved cursor, but not to the number of
            // reports.
            if (golden.table != 3) {
                EXPECT_EQ(refused.refusals.size(), 1u) << "prefix of " << cut;
            }
        }
    }
    // The one trace is from the whole routing client row. Its mode word is complete from byte 28
    // of 48, so tracing before the strings were checked would add one for each of the 20 cuts from
    // 28 to 47.
    EXPECT_EQ(TraceCount("Invalid CongestionTreatmentMode 6"), 1) << "cut rows trace nothing";
}

TEST_F(CentralRowsTest, AStringWithoutItsNulRefusesItsRow) {
    // Translation of the attribute row with "lang" whose NUL is replaced.
    std::vector<uint8_t> row = Hex("03000000 02000000 ffffffff 04006c616e674100 01006400");
    RecordingReporter reporter;
    const uint8_t* cursor = row.data();
    EXPECT_EQ(config_rows::DecodeAttributeRow(1, cursor, row.data() + row.size(), reporter), nullptr);
    ASSERT_EQ(reporter.refusals.size(), 1u);
    EXPECT_EQ(reporter.refusals[0].second, "string without its NUL");
    EXPECT_EQ(cursor, row.data());
}

TEST_F(CentralRowsTest, CongestionTreatmentModeKeepsZeroToFive) {
    for (int32_t mode : {0, 5, 6, -1}) {
        SCOPED_TRACE(mode);
        // A new record for each mode, so a refused one is compared with the initial 0 and not with
        // the 5 set before it.
        config_rows::RoutingClientConfigRecord record;
        record.SetCongestionTreatmentMode(mode);
        EXPECT_EQ(record.GetCongestionTreatmentMode(), mode >= 0 && mode <= 5 ? mode : 0);
    }
    EXPECT_EQ(TraceCount("RoutingClient::SetCongestionTreatmentMode - Invalid CongestionTreatmentMode"), 2);
}

TEST_F(CentralRowsTest, RecordMembersOutsideTheirCountAreRefused) {
    std::vector<uint8_t> row = Hex(kGolden[6].hex);
    const uint8_t* cursor = row.data();
    // The reporter has to be written out: DecodeServiceArrayRow is a function pointer, and default
    // arguments do not apply to calls through one.
    auto array = config_rows::DecodeServiceArrayRow(2, cursor, row.data() + row.size(),
                                                    config_rows::DefaultRowReporter());
    ASSERT_NE(array, nullptr);
    int32_t member = 0;
    EXPECT_TRUE(array->GetMember(2, &member));
    EXPECT_EQ(member, 7000);
    EXPECT_FALSE(array->GetMember(3, &member));
    EXPECT_FALSE(array->GetMember(-1, &member));
    // A record never read has an empty member list, so even index 0 is outside it.
    config_rows::ServiceConfigRecord service;
    config_rows::ServiceMemberEntry entry;
    EXPECT_FALSE(service.GetMember(0, &entry));
}

config_rows::RoutingClientConfigRecord* NewRoutingClient(
    int32_t id, std::unique_ptr<config_rows::RoutingClientConfigRecord>& owner) {
    owner = std::make_unique<config_rows::RoutingClientConfigRecord>();
    owner->SetRoutingClientID(id);
    return owner.get();
}

TEST_F(CentralRowsTest, PendingRoutingClientsAreFoundRefusedTwiceAndDestroyedOnRemoval) {
    EXPECT_EQ(config_rows::FindPendingRoutingClientConfig(12), nullptr);
    EXPECT_EQ(config_rows::RemovePendingRoutingClientConfig(nullptr), 0);
    std::unique_ptr<config_rows::RoutingClientConfigRecord> a, b, c;
    NewRoutingClient(12, a);
    NewRoutingClient(13, b);
    // Taken before the move, which empties a. The record itself stays at the same address, so the
    // later lookup can prove that the first 12 was kept and not the duplicate.
    const auto* first = a.get();
    EXPECT_TRUE(config_rows::AddPendingRoutingClientConfig(std::move(a)));
    EXPECT_TRUE(config_rows::AddPendingRoutingClientConfig(std::move(b)));
    NewRoutingClient(12, c);
    EXPECT_FALSE(config_rows::AddPendingRoutingClientConfig(std::move(c)));  // a duplicate: dropped
    EXPECT_TRUE(Traced("Pending RoutingClient 12 already filed"));
    EXPECT_EQ(config_rows::FindPendingRoutingClientConfig(12), first);
    EXPECT_EQ(config_rows::CountPendingRoutingClientConfigs(), 2);
    // A record the list does not hold removes the pending ones of its ID and stays its owner's.
    std::unique_ptr<config_rows::RoutingClientConfigRecord> outside;
    NewRoutingClient(13, outside);
    // The match is by ID: the pending 13 goes, and reading outside afterwards shows that the
    // argument itself was not destroyed.
    EXPECT_EQ(config_rows::RemovePendingRoutingClientConfig(outside.get()), 1);
    EXPECT_EQ(outside->GetRoutingClientID(), 13);
    // Here the argument is the list's own record, so first must not be dereferenced after this
    // call.
    EXPECT_EQ(config_rows::RemovePendingRoutingClientConfig(config_rows::FindPendingRoutingClientConfig(12)),
              1);
    EXPECT_EQ(config_rows::CountPendingRoutingClientConfigs(), 0);
}

}  // namespace central_rows_test_local
