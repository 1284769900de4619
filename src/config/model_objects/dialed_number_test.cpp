/*
 * Feeds built rows to the dialed number and plan entry handlers and checks the tables, events,
 * traces and dumps that result. The fixture plays the peripheral model's part by installing a
 * lookup that keeps one DialedNumberTables per peripheral in a map. Number and Plan encode a row,
 * decode it with the record's Read and pass it to the handler for peripheral 7. In their operation
 * argument 1 adds, 2 deletes and 3 updates.
 */
#include "config/model_objects/dialed_number.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/model_objects/config_objects_test_support.h"
#include "controller/global_object.h"
#include "foundation/transfer/state_records_test_support.h"
#include "foundation/transfer/transfer_builder.h"

namespace dialed_number_test_local {

using namespace config_objects_test;

class DialedNumberTest : public ConfigObjectsTest {
  protected:
    void SetUp() override {
        ConfigObjectsTest::SetUp();
        // The peripheral model keeps a peripheral's tables in the peripheral; here the test keeps them.
        SetDialedNumberTablesLookup([this](PeripheralBase& peripheral) {
            // The map makes an empty slot on the first request, so tables appear on demand, also
            // for a peripheral that a transfer has just created.
            std::unique_ptr<DialedNumberTables>& tables = tablesOf[&peripheral];
            if (!tables) tables = std::make_unique<DialedNumberTables>();
            return tables.get();
        });
        routingClient = block->AddPeripheral(7, "rc", 47);
        ASSERT_NE(routingClient, nullptr);
    }
    void TearDown() override {
        // Clearing the map destroys the filed objects while the model still exists. The lookup
        // holds a pointer to this fixture, so it must be removed before the fixture ends.
        tablesOf.clear();
        SetDialedNumberTablesLookup(nullptr);
        ConfigObjectsTest::TearDown();
    }
    void Number(int32_t operation, int32_t id, const std::string& text, int32_t permit = 1,
                const std::string& label = "lbl") {
        RowBuilder row;
        row.I32(id).I16(7).U8(0).U8(permit).I32(3).I32(0).Text(text).Text(label);
        const uint8_t* cursor = row.begin();
        config_rows::DialedNumberConfigRecord record;
        // The fields above must stand in the order in which Read takes them. A failed assertion
        // leaves only this helper, so the handler is not called but the test goes on.
        ASSERT_TRUE(config_rows::DialedNumberConfigRecord::Read(operation, cursor, row.end(), record,
                                                                config_rows::DefaultRowReporter()));
        ConfigureDialedNumber(*routingClient, record);
    }
    void Plan(int32_t operation, int32_t id, int32_t type, const std::string& pattern) {
        RowBuilder row;
        // The dialed number id 55 and the dial string 9 are fixed here; the dump and transfer
        // tests expect them.
        row.I32(id).I32(type).I32(55).I16(7).I16(0).Text(pattern).Text("9");
        const uint8_t* cursor = row.begin();
        config_rows::DialedNumberPlanConfigRecord record;
        ASSERT_TRUE(config_rows::DialedNumberPlanConfigRecord::Read(operation, cursor, row.end(), record,
                                                                    config_rows::DefaultRowReporter()));
        ConfigureDialedNumberPlan(*routingClient, record);
    }
    // Looks the tables up on each call, so it follows routingClient when a test points it at
    // another peripheral.
    DialedNumberTables& Tables() { return *DialedNumberTablesOf(*routingClient); }

    PeripheralBase* routingClient = nullptr;
    std::map<const PeripheralBase*, std::unique_ptr<DialedNumberTables>> tablesOf;
};

TEST_F(DialedNumberTest, NumbersAreFiledByIdAndByStringAndFollowTheirRows) {
    Number(1, 1, "1234");
    Number(1, 2, "94");  // '4' = 52, 52 mod 37 = 15: the string bucket of both
    ASSERT_NE(Tables().FindDialedNumber(1), nullptr);
    EXPECT_EQ(Tables().FindDialedNumber(1)->GetStringBucket(), 15);
    EXPECT_EQ(Tables().FindDialedNumber(2)->GetStringBucket(), 15);
    EXPECT_EQ(Tables().FindDialedNumberByString("94")->GetDialedNumberID(), 2);
    EXPECT_EQ(Tables().FindDialedNumberByString("1234")->GetDialedNumberID(), 1);
    EXPECT_EQ(Tables().FindDialedNumber(2)->GetPeripheral(), routingClient);
    EXPECT_STREQ(Tables().FindDialedNumber(2)->GetDefaultLabel(), "lbl");

    // The steps build on one another: each starts from the tables that the one before left.
    struct Step {
        int32_t operation;
        int32_t id;
        const char* text;
        std::vector<uint32_t> events;
    } steps[] = {
        {1, 1, "5", {kEventDialedNumberPresent}},  // applied as an update
        {3, 1, "555", {}},                         // the new string is filed under its own bucket
        {3, 3, "5", {kEventDialedNumberUpdateMissing}},
        {2, 2, "", {}},
        {2, 2, "", {kEventDialedNumberDeleteMissing}},
        {4, 1, "", {}},  // traced only
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.operation) + " " + std::to_string(step.id));
        // Drops the events of earlier steps, so the comparison sees those of this row only.
        ClearReports();
        Number(step.operation, step.id, step.text);
        EXPECT_EQ(EventIds(), step.events);
    }
    // Number 1 went from 1234 through 5 to 555, so an entry left under the first string would show
    // here.
    EXPECT_EQ(Tables().FindDialedNumberByString("1234"), nullptr);
    EXPECT_EQ(Tables().FindDialedNumberByString("555")->GetDialedNumberID(), 1);
    EXPECT_EQ(Tables().FindDialedNumber(2), nullptr);
    EXPECT_EQ(Tables().GetNumDialedNumbers(), 1);
    // Counts live objects, not filed ones: the deleted number must be destroyed, and the update of
    // the missing number 3 must not have created one.
    EXPECT_EQ(CountObjectsOf("DialedNumber"), 1);
}

// Numbers sharing a string: the lookup answers the first of the string's bucket; an update files the number
// again at the tail of its bucket, behind the others.
TEST_F(DialedNumberTest, ALookupByASharedStringAnswersTheFirstInBucketOrder) {
    Number(1, 1, "800");
    Number(1, 2, "800");
    // Also ends in '0' (48 mod 37 is 11), so it shares the bucket of both 800s and must be passed
    // over.
    Number(1, 3, "900");
    EXPECT_EQ(Tables().FindDialedNumberByString("800")->GetDialedNumberID(), 1);
    // The string stays the same, but filing again turns the bucket order 1, 2, 3 into 2, 3, 1.
    Number(3, 1, "800");
    EXPECT_EQ(Tables().FindDialedNumberByString("800")->GetDialedNumberID(), 2);
    // A delete goes by the id alone, so the text of the row does not matter.
    Number(2, 2, "");
    EXPECT_EQ(Tables().FindDialedNumberByString("800")->GetDialedNumberID(), 1);
    Number(3, 1, "700");
    EXPECT_EQ(Tables().FindDialedNumberByString("800"), nullptr);
    EXPECT_EQ(Tables().FindDialedNumberByString("700")->GetDialedNumberID(), 1);
    EXPECT_EQ(Tables().FindDialedNumberByString("900")->GetDialedNumberID(), 3);
}

TEST_F(DialedNumberTest, KeysAreBucketedAsUnsigned) {
    // -5 and 0xFFFFFFFF (-1) are filed under their unsigned value and found again.
    Number(1, -5, "a");
    Number(1, -1, "b");
    Plan(1, -5, 0, "1*");
    // -5 taken as unsigned is 4294967291, which leaves 2 when divided by 37; a signed remainder
    // would be -5 and no valid bucket. For -1 the result is 6.
    EXPECT_EQ(Tables().FindDialedNumber(-5)->GetIDBucket(), static_cast<int32_t>(4294967291u % 37u));
    EXPECT_EQ(Tables().FindDialedNumber(-1)->GetIDBucket(), static_cast<int32_t>(4294967295u % 37u));
    EXPECT_EQ(Tables().FindDialedNumberPlan(-5)->GetBucket(), static_cast<int32_t>(4294967291u % 37u));
    EXPECT_EQ(DialedNumber::StringBucketOf(""), DialedNumber::StringBucketOf(std::string()));
}

TEST_F(DialedNumberTest, PlanEntriesFollowTheirRowsAndNameTheirType) {
    Plan(1, 9, 5, "1*");
    // The second add finds the entry present, so it is reported and applied as an update.
    Plan(1, 9, 5, "1*");
    EXPECT_EQ(EventIds(), std::vector<uint32_t>{kEventDialedNumberPlanPresent});
    Plan(3, 9, 3, "2*");
    ASSERT_NE(Tables().FindDialedNumberPlan(9), nullptr);
    EXPECT_EQ(Tables().FindDialedNumberPlan(9)->GetWildcardPattern(), "2*");
    std::string dump;
    Tables().FindDialedNumberPlan(9)->Dump(dump);
    // The type name is right-aligned in 16 columns and the pattern in 32.
    EXPECT_EQ(dump, "       9  3 -       PrivateNet                                2*        55   9\n");
    Plan(2, 9, 3, "");
    EXPECT_EQ(Tables().FindDialedNumberPlan(9), nullptr);
    EXPECT_EQ(CountObjectsOf("DialedNumberPlan"), 0);

    const char* names[] = {"International", "National", "Local", "PrivateNet", "OperatorAssisted", "PBX"};
    for (int32_t type = 0; type < 6; ++type)
        EXPECT_STREQ(DialedNumberPlan::GetPlanTypeName(type), names[type]);
    // 6 and -1 are the nearest values outside either end of the name table.
    EXPECT_STREQ(DialedNumberPlan::GetPlanTypeName(6), "INVALID PLAN TYPE");
    EXPECT_STREQ(DialedNumberPlan::GetPlanTypeName(-1), "INVALID PLAN TYPE");
}

TEST_F(DialedNumberTest, ASeizedNumberClosedToApplicationsIsTracedOnASimplifiedKQ) {
    // The trace needs the client type, the trace flag, a seized number and a row that denies
    // application routing. The first update below lacks only the last of these.
    info->SetClientType(51);
    info->GetGlobalObject()->SetTraceSimplified(1);
    Number(1, 4, "800");
    Tables().FindDialedNumber(4)->SetSeized(1);
    Number(3, 4, "800", 1);
    EXPECT_FALSE(Traced("is still SEIZED"));
    Number(3, 4, "800", 0);
    EXPECT_TRUE(
        Traced("DialedNumber::SetConfiguration - !INFORM! - DialNum:800(4) on PID:7 is still SEIZED."));
    EXPECT_EQ(Tables().FindDialedNumber(4)->GetSeized(), 1);  // an update keeps the seized flag
    std::string dump;
    Tables().FindDialedNumber(4)->Dump(dump);
    EXPECT_EQ(dump, "       4                     N/N/Y                  800\n");
}

TEST_F(DialedNumberTest, AStandbySideFilesTheReceivedNumbersIntoTheirPeripheral) {
    Number(1, 1, "1234");
    Plan(1, 9, 5, "1*");
    transfer_test::StateRecords records;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records), 1);
    // Numbers and model are destroyed here, so what is found later can only have come from the
    // records.
    tablesOf.clear();
    controller_test::DestroyModel(info);
    ASSERT_EQ(CountObjectsOf("DialedNumber"), 0);

    // Receiving completes each object, which files itself through the fixture's lookup into newly
    // made tables.
    ASSERT_EQ(transfer_test::ReceiveStateRecords(records), 1);
    // The old block and peripheral went with the destroyed model, so both pointers are fetched
    // again.
    block = info->PeekQVOCtrlBlock();
    routingClient = block->FindPeripheral(7);
    ASSERT_NE(routingClient, nullptr);
    ASSERT_NE(Tables().FindDialedNumberByString("1234"), nullptr);
    EXPECT_EQ(Tables().FindDialedNumberByString("1234")->GetPeripheral(), routingClient);
    EXPECT_EQ(Tables().FindDialedNumberPlan(9)->GetDialString(), "9");
}

}  // namespace dialed_number_test_local
