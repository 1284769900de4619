/*
 * Drives ConfigExchange from the outside: a test sends a request, feeds encoded answers and table
 * sections back as bytes, and checks what the exchange asked of a recording fake. The fixture owns
 * the model structs handed over by Bind, so a test can change a field between calls and see the
 * exchange act on it. A download runs from request to answer to midnight arrival, then asks for
 * one table at a time, each released by the empty section that ends the table before. Timers and
 * midnights are only recorded, so the test itself calls the matching expiry or arrival method.
 */
#include "config/config_exchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq_state.h"

namespace config_exchange_test_local {

using namespace config_exchange;

// Records everything the exchange asks of the process.
class FakeActions : public ConfigExchangeActions {
  public:
    std::vector<ic::ConfigureKQReq> requests;
    std::vector<ic::GetConfigInd> tableRequests;
    std::vector<int32_t> midnights;
    int wipes = 0;
    int completions = 0;
    std::vector<uint16_t> applied;  // tables whose rows were applied
    // Tables whose rows went to QueueSection instead of ApplyRows; this list and the one above
    // show which way a section took.
    std::vector<uint16_t> queued;
    std::vector<uint32_t> events;
    std::vector<std::string> eventTexts;
    std::vector<std::string> traces;
    std::vector<int32_t> configureTimer;  // seconds started; -1 for a cancel
    std::vector<int32_t> protocolTimer;
    std::vector<uint16_t> nextClientTypes;
    int32_t maintState = 0;
    std::vector<std::pair<int32_t, int32_t>> maintPeripherals;

    void SendConfigureKQReq(const ic::ConfigureKQReq& r) override { requests.push_back(r); }
    void SendGetConfigInd(const ic::GetConfigInd& r) override { tableRequests.push_back(r); }
    void RequestRouterMidnight(int32_t kind) override { midnights.push_back(kind); }
    void WipeConfiguration() override { ++wipes; }
    void ApplyRows(uint16_t table, uint16_t, uint8_t, const uint8_t*, const uint8_t*) override {
        applied.push_back(table);
    }
    void QueueSection(uint16_t table, uint16_t, uint8_t, const uint8_t*, const uint8_t*) override {
        queued.push_back(table);
    }
    int32_t MaintenanceModeState() override { return maintState; }
    std::vector<std::pair<int32_t, int32_t>> MaintenanceModePeripherals() override {
        return maintPeripherals;
    }
    void DownloadComplete() override { ++completions; }
    // Hands out the scripted types from the front. The list must hold one entry for each call,
    // because front() on an empty vector is undefined.
    uint16_t NextClientType(uint16_t) override {
        const uint16_t t = nextClientTypes.front();
        nextClientTypes.erase(nextClientTypes.begin());
        return t;
    }
    // A fixed clock value makes the request bytes repeatable; the short-form test finds it again
    // as 20648c5a, low byte first.
    bool CurrentDosDateTime(uint32_t* packed) override {
        *packed = 0x5A8C6420;
        return true;
    }
    void StartConfigureTimer(int32_t s) override { configureTimer.push_back(s); }
    void CancelConfigureTimer() override { configureTimer.push_back(-1); }
    void StartProtocolErrorTimer(int32_t s) override { protocolTimer.push_back(s); }
    void CancelProtocolErrorTimer() override { protocolTimer.push_back(-1); }
    void Event(uint32_t id, const std::string& text) override {
        events.push_back(id);
        eventTexts.push_back(text);
    }
    void Trace(const std::string& text) override { traces.push_back(text); }
    std::vector<uint32_t> failureCategories;
    // The text joins the ordinary traces so that a test can search one list, while the category is
    // kept apart to show which kind of failure was raised.
    void TraceFailure(uint32_t category, const std::string& text) override {
        failureCategories.push_back(category);
        traces.push_back(text);
    }

    // Searches every event since the fixture was built, so an earlier event also counts; tests
    // that need the latest one look at events.back().
    bool Raised(uint32_t id) const { return std::find(events.begin(), events.end(), id) != events.end(); }
};

struct ConfigExchangeTest : ::testing::Test {
    // The small model the exchange works on: the download state, the revisions and the settings.
    ConfigDownloadState download;
    ConfigVersions versions;
    CtrlBlockSettings settings;
    FakeActions actions;
    // Declared last: members are destroyed in reverse order, so the actions and the bound model
    // outlive the exchange that works on them.
    ConfigExchange exchange{actions};

    // Later expectations rest on these values: 30 is the number of seconds the configure timer
    // starts with, 42 the client type of the requests, 5000 the logical id that answers must match
    // and 3 the VKT system id in the text of a refusal.
    void SetUp() override {
        download.m_PhysicalControllerID = 0;
        versions.m_ClientType = 42;
        settings.m_ConfigureKQTimeout = 30;
        settings.m_ConfigurePDTimeout = 45;
        exchange.Bind({download, versions, settings});
        exchange.m_LogicalControllerID = 5000;
        exchange.m_VKTSystemID = 3;
    }
    // Goes through the encoder and the byte interface, so decoding is tested too. The answer names
    // logical id 5000 in each case; a test for a foreign answer changes the id of the exchange
    // instead. Physical id 7 is the one that later sections have to carry.
    void Answer(int16_t status, double currentSeq, uint16_t transaction) {
        ic::ConfigureKQResp r;
        r.logicalControllerID = 5000;
        r.physicalControllerID = 7;
        r.transactionID = transaction;
        r.status = status;
        r.currentSeq = currentSeq;
        uint8_t b[ic::ConfigureKQResp::kSize];
        ic::Encode(r, b);
        exchange.ProcessConfigureKQResp(b, b + sizeof b);
    }
    // Answers the outstanding request by reading the transaction id at the time of the call. The
    // default sequence of -1 is the unknown one, which with status 0 leads to a wipe and a full
    // download.
    void Answer(int16_t status, double currentSeq = -1.0) {
        Answer(status, currentSeq, exchange.ConfigTransactionID());
    }
    // Sends one table section. A row count of 0 makes it the end of the table, and transaction 0
    // marks it as unsolicited.
    void Section(uint16_t table, uint32_t transaction, uint16_t rows, uint16_t physical = 7,
                 uint8_t error = 0) {
        ic::GetConfigResp s;
        s.physicalControllerID = physical;
        s.table = table;
        s.transactionID = transaction;
        s.operation = 1;
        s.errorCode = error;
        s.rowCount = rows;
        // Four zero bytes follow the header as row data. The fake ignores row contents, so they
        // need not match the row count.
        uint8_t b[ic::GetConfigResp::kSize + 4] = {};
        ic::Encode(s, b);
        exchange.ProcessGetConfigResp(b, b + sizeof b);
    }
};

TEST_F(ConfigExchangeTest, UnknownSequenceWipesAndDownloadsEveryTableInOrder) {
    exchange.ConfigureKQReq();
    ASSERT_EQ(actions.requests.size(), 1u);
    EXPECT_EQ(actions.requests[0].transactionID, 1);
    EXPECT_EQ(actions.requests[0].logicalControllerID, 5000);
    EXPECT_EQ(actions.configureTimer.back(), 30);

    Answer(0, -1.0);
    EXPECT_EQ(actions.wipes, 1);
    EXPECT_EQ(actions.midnights, std::vector<int32_t>{-2});
    EXPECT_TRUE(actions.Raised(kEventUnknownSequence));
    // Reports the midnight with the same kind that was asked for, -2, which sets off the table
    // requests answered in the loop.
    exchange.RouterMidnightArrived(-2);

    // Every table ends with an empty section; a section with rows comes first for each.
    for (size_t i = 0; i < 100 && actions.tableRequests.size() > i; ++i) {
        // A copy, not a reference: the empty section below makes the exchange append the next
        // request, which can move the vector's storage. The limit of 100 passes ends the loop if
        // the exchange keeps on asking.
        const ic::GetConfigInd req = actions.tableRequests[i];
        EXPECT_EQ(req.physicalControllerID, 7);
        EXPECT_EQ(req.transactionID, exchange.ConfigTransactionID());
        Section(req.table, req.transactionID, 2);
        Section(req.table, req.transactionID, 0);
    }
    std::vector<uint16_t> order;
    for (const auto& r : actions.tableRequests) order.push_back(r.table);
    // Forty tables in the required order, which is not numeric; 26 and 33 to 35 do not occur.
    const std::vector<uint16_t> expected = {44, 17, 20, 22, 21, 14, 10, 13, 12, 16, 9,  27, 28, 5,
                                            1,  18, 19, 2,  6,  4,  11, 3,  7,  8,  15, 23, 24, 25,
                                            29, 30, 31, 32, 36, 37, 38, 39, 40, 41, 42, 43};
    EXPECT_EQ(order, expected);
    // Each table got one section with rows and one without, so equal lists also prove that the
    // empty section never reaches ApplyRows.
    EXPECT_EQ(actions.applied, expected);
    EXPECT_TRUE(exchange.Configured());
    // State 0 and transaction id 0 together mean that no download is under way.
    EXPECT_EQ(exchange.ConfigState(), 0);
    EXPECT_EQ(exchange.ConfigTransactionID(), 0);
    EXPECT_EQ(actions.completions, 1);
    EXPECT_TRUE(actions.Raised(kEventDownloadComplete));
    // Call types are asked for with send flag 0 unless the client type is 51 or 52.
    EXPECT_EQ(actions.tableRequests[32].table, 36);
    // With client type 42, table 36 at index 32 gets flag 0, while table 32 just before it gets
    // the usual 1.
    EXPECT_EQ(actions.tableRequests[32].sendFlag, 0);
    EXPECT_EQ(actions.tableRequests[31].sendFlag, 1);
}

// The download path traces its table requests and its timer expiries only under trace-mask bit 0x80; the
// configure timer is traced without the bit while a download is under way.
TEST_F(ConfigExchangeTest, DownloadTracesFollowTraceMaskBit0x80) {
    // The mask is shared by the whole process, so the saved value is put back at the end for the
    // tests that follow.
    const uint32_t saved = LNQGetTraceMask();
    // Sets the seven bits below 0x80 and leaves the tested bit clear.
    LnqSetTraceMask(0x7F);
    exchange.ConfigureKQReq();
    exchange.ConfigureTimerExpired();  // no download under way
    exchange.ConfigureProtocolErrorTimerExpired();
    Answer(0, -1.0);
    exchange.RouterMidnightArrived(-2);
    ASSERT_EQ(actions.tableRequests.size(), 1u);
    // One trace for each request: the direct call and the request sent again by each of the two
    // expiries.
    EXPECT_EQ(actions.traces.size(), 3u);  // the three ConfigureKQReq traces only
    exchange.ConfigureTimerExpired();      // table 44 is under way: traced whatever the mask
    // Two more traces: the expiry at index 3, then the request it sends again.
    EXPECT_EQ(actions.traces.size(), 5u);
    EXPECT_EQ(actions.traces[3], "ConfigureKQTimer expired");

    LnqSetTraceMask(0x80);
    actions.traces.clear();
    exchange.ConfigureProtocolErrorTimerExpired();
    EXPECT_EQ(actions.traces[0], "ConfigureKQProtocolErrorTimer expired");
    Answer(0, -1.0);
    exchange.RouterMidnightArrived(-2);
    // The restarted download begins with table 44 again. The expected text takes flag and
    // transaction id from this record, as both depend on the requests sent before.
    const ic::GetConfigInd first = actions.tableRequests.back();
    EXPECT_EQ(first.table, 44);
    EXPECT_EQ(actions.traces.back(), "Get_Config_Ind for " + std::string(TableName(44)) +
                                         " Table (44) send=" + std::to_string(first.sendFlag) +
                                         " issued, TransactionID " + std::to_string(first.transactionID) +
                                         ".");
    LnqSetTraceMask(saved);
}

// A known sequence such as 17 keeps the configuration: midnight is asked for with -3 instead of
// -2, and its arrival requests no table.
TEST_F(ConfigExchangeTest, KnownSequenceRestartsReportingWithoutWipe) {
    exchange.ConfigureKQReq();
    Answer(0, 17.0);
    EXPECT_EQ(actions.wipes, 0);
    EXPECT_EQ(actions.midnights, std::vector<int32_t>{-3});
    exchange.RouterMidnightArrived(-3);
    EXPECT_TRUE(actions.tableRequests.empty());
}

TEST_F(ConfigExchangeTest, LateOrForeignAnswersAreIgnored) {
    exchange.ConfigureKQReq();
    // The outstanding request has transaction 1, so 99 belongs to none and the answer is only
    // reported.
    Answer(0, -1.0, 99);
    EXPECT_TRUE(actions.Raised(kEventLateConfigureResp));
    // Now the transaction matches and only the logical id differs, so this check alone can refuse
    // the answer.
    exchange.m_LogicalControllerID = 1;
    Answer(0, -1.0);
    EXPECT_TRUE(actions.Raised(kEventForeignLogicalID));
    // Had either answer been accepted, its sequence of -1 would have caused a wipe and a midnight
    // request.
    EXPECT_TRUE(actions.midnights.empty());
    EXPECT_EQ(actions.wipes, 0);
    // A record shorter than its layout is refused with an event.
    uint8_t shortRecord[ic::ConfigureKQResp::kSize - 1] = {};
    exchange.ProcessConfigureKQResp(shortRecord, shortRecord + sizeof shortRecord);
    EXPECT_TRUE(actions.Raised(kEventShortMessage));
}

TEST_F(ConfigExchangeTest, StatusTwoRotatesClientTypes) {
    // Two scripted types serve three refusals: the first moves from 42 to 13, the second returns
    // to 42 without asking the fake, and the third takes 17.
    actions.nextClientTypes = {13, 17};
    versions.m_ClientType = 42;
    const uint16_t expected[] = {13, 42, 17};
    for (uint16_t type : expected) {
        exchange.ConfigureKQReq();
        Answer(2);
        EXPECT_EQ(exchange.ClientType(), type);
    }
    // The next request carries the new type.
    exchange.ConfigureKQReq();
    EXPECT_EQ(actions.requests.back().clientType, 17);
    // Client type 6: the first refusal keeps it, the next one moves to 42.
    versions.m_ClientType = 6;
    Answer(2);
    EXPECT_EQ(exchange.ClientType(), 6);
    EXPECT_EQ(actions.eventTexts.back(), "5000 6 10");
    Answer(2);
    EXPECT_EQ(exchange.ClientType(), 42);
}

TEST_F(ConfigExchangeTest, RevisionRefusalsResetRevisionsAndRetryInAnHour) {
    const std::pair<int16_t, uint32_t> cases[] = {
        {12, kEventPDRevision}, {13, kEventRCRevision}, {14, kEventICRevision}, {25, kEventSystemIDRejected}};
    for (const auto& [status, event] : cases) {
        // Set anew for each case, because the case before has reset the revisions and a later one
        // would otherwise pass on leftovers.
        versions.m_ICRevisionNumber = versions.m_PDRevisionNumber = versions.m_RCRevisionNumber = 0x1300;
        exchange.ConfigureKQReq();
        // Cleared after the request, so that the comparison below sees only what the answer
        // causes: a single start of 3600 seconds.
        actions.protocolTimer.clear();
        Answer(status);
        EXPECT_EQ(actions.events.back(), event) << status;
        if (status == 25) {
            EXPECT_EQ(actions.eventTexts.back(), "5000 3") << "logical id and VKT system id";
        }
        EXPECT_EQ(actions.protocolTimer, std::vector<int32_t>{3600}) << status;
        // The -1 records a cancel: the wait for an answer is over once the hour before the retry
        // begins.
        EXPECT_EQ(actions.configureTimer.back(), -1) << status;
        if (status != 25) {
            EXPECT_EQ(exchange.ICRevision(), kBaseRevision);
            EXPECT_EQ(exchange.RCRevision(), kBaseRevision);
        }
    }
    // A status without an event of its own falls through to the general refusal.
    Answer(99);
    EXPECT_EQ(actions.events.back(), kEventConfigRefused);
}

// Any other refusal is reported with the logical controller id, the status and the status's WZU error name.
TEST_F(ConfigExchangeTest, OtherRefusalsNameTheWZUError) {
    // Status 27 still has a name, while 28 and -1 lie outside the named values and must give the
    // fallback text.
    const std::pair<int16_t, const char*> cases[] = {{1, "5000 1 E_UNKNOWN_INTERFACE_CTRLR_ID"},
                                                     {5, "5000 5 E_INVALID_TABLE_SPECIFIED"},
                                                     {27, "5000 27 E_INVALID_RCCALLID"},
                                                     {28, "5000 28 Unknown WZUError"},
                                                     {-1, "5000 -1 Unknown WZUError"}};
    for (const auto& [status, text] : cases) {
        exchange.ConfigureKQReq();
        Answer(status);
        EXPECT_EQ(actions.events.back(), kEventConfigRefused) << status;
        EXPECT_EQ(actions.eventTexts.back(), text);
    }
}

// The id skips 0 when it wraps, since 0 marks unsolicited sections and an idle exchange: 65534
// gives 65535, then 1, then 2.
TEST_F(ConfigExchangeTest, TransactionIDsWrapToOne) {
    download.m_ConfigTransactionID = 65534;
    EXPECT_EQ(exchange.GetNextConfigTransactionID(), 65535);
    EXPECT_EQ(exchange.GetNextConfigTransactionID(), 1);
    EXPECT_EQ(exchange.GetNextConfigTransactionID(), 2);
}

TEST_F(ConfigExchangeTest, SectionsOutsideTheDownload) {
    exchange.ConfigureKQReq();
    Answer(0, -1.0);
    exchange.RouterMidnightArrived(-2);
    const uint32_t txn = actions.tableRequests.back().transactionID;
    // Unsolicited rows apply during the download; their end section changes nothing.
    Section(1, 0, 3);
    Section(1, 0, 0);
    EXPECT_EQ(actions.applied, std::vector<uint16_t>{1});
    // The state is the number of the table being awaited. It is still 44, so an end section with
    // transaction 0 does not count as the end of the requested table.
    EXPECT_EQ(exchange.ConfigState(), 44);
    // Stale transaction, error code, other controller, unexpected end, unknown table: nothing applied.
    Section(44, txn + 1, 2);
    EXPECT_TRUE(actions.Raised(kEventStaleTransaction));
    Section(44, txn, 2, 7, 3);
    EXPECT_TRUE(actions.Raised(kEventSectionError));
    Section(44, txn, 2, 8);
    EXPECT_NE(actions.traces.back().find("Invalid physical controllerID 8"), std::string::npos);
    // Traced under FAIL_CONTROLLER: with it in the failure mask a section of another controller is fatal.
    EXPECT_EQ(actions.failureCategories, std::vector<uint32_t>{FAIL_CONTROLLER});
    // The transaction is right but table 44 is awaited, so the end of table 17 must not move the
    // download on.
    Section(17, txn, 0);
    EXPECT_NE(actions.traces.back().find("Unexpected Get_Config_Resp for AgentDeskSettings"),
              std::string::npos);
    Section(26, 0, 2);
    EXPECT_TRUE(actions.Raised(kEventUnknownTable));
    // The one applied entry is still the unsolicited table 1, and no request has followed the one
    // for table 44.
    EXPECT_EQ(actions.applied.size(), 1u);
    EXPECT_EQ(actions.tableRequests.size(), 1u);
    // Maintenance mode queues unsolicited rows and still applies solicited ones.
    actions.maintState = 5;
    Section(2, 0, 1);
    Section(44, txn, 1);
    EXPECT_EQ(actions.queued, std::vector<uint16_t>{2});
    EXPECT_EQ(actions.applied.back(), 44);
    uint8_t shortSection[ic::GetConfigResp::kSize - 1] = {};
    exchange.ProcessGetConfigResp(shortSection, shortSection + sizeof shortSection);
    EXPECT_TRUE(actions.Raised(kEventShortMessage));
}

// The end of a requested table that has no next table is traced under FAIL_CONFIG (fatal with it in the
// failure mask) and ends the download.
TEST_F(ConfigExchangeTest, AnEndedTableWithoutANextTableIsAConfigurationFailure) {
    exchange.ConfigureKQReq();
    Answer(0, -1.0);
    exchange.RouterMidnightArrived(-2);
    // Forces a state that the normal order never reaches. The exchange works on the bound model,
    // so the next section is already judged against 26.
    download.m_ConfigState = 26;
    Section(26, actions.tableRequests.back().transactionID, 0);
    EXPECT_EQ(actions.traces.back(), "TableConfigured:: Unknown table number 26 specified");
    EXPECT_EQ(actions.failureCategories, std::vector<uint32_t>{FAIL_CONFIG});
    EXPECT_EQ(exchange.ConfigState(), 0);
    // Completion is reported even though the download ended through a failure.
    EXPECT_EQ(actions.completions, 1);
}

TEST_F(ConfigExchangeTest, PeripheralListsHoldAtMostTwentyEntries) {
    std::vector<int32_t> offline;
    for (int32_t i = 0; i < 22; ++i) offline.push_back(100 + i);
    actions.maintState = 1;
    // Each pair is a slot index and a peripheral id, so 19 is the last slot that fits and 20 is
    // already outside.
    actions.maintPeripherals = {{0, 900}, {19, 919}, {20, 920}};
    exchange.ConfigureKQReq(&offline);
    const ic::ConfigureKQReq& r = actions.requests.back();
    EXPECT_EQ(r.offline[0], 100);
    EXPECT_EQ(r.offline[19], 119);
    EXPECT_EQ(r.maint[0], 900);
    EXPECT_EQ(r.maint[19], 919);
    int leftOut = 0;
    for (const auto& t : actions.traces) leftOut += t.find("left out") != std::string::npos;
    // Offline entries 120 and 121 and the maintenance entry for slot 20 are each traced as left
    // out. The trace below still counts all 22 offline peripherals.
    EXPECT_EQ(leftOut, 3);
    EXPECT_NE(
        actions.traces.back().find("22 Peripheral(s) down during VKT failure, OfflinePeripherals=100,101,"),
        std::string::npos);
    // Only filled slots are listed, so 900 from slot 0 is followed directly by 919 from slot 19.
    EXPECT_NE(actions.traces.back().find("MaintModePeripherals=900,919"), std::string::npos);
}

}  // namespace config_exchange_test_local

namespace config_exchange_test_local {

// The exchange keeps no copy: what the model holds is what it offers, and what it decides is in the model
// at once. A model that goes leaves the exchange on its own parts, never on the freed ones.
TEST_F(ConfigExchangeTest, TheDownloadStateIsTheModelsAndAModelThatGoesIsLetGo) {
    versions.m_CurrentConfigSequenceNumber = 5.0;
    versions.m_ClientType = 13;
    exchange.ConfigureKQReq();
    EXPECT_EQ(actions.requests.back().currentSeq, 5.0);
    EXPECT_EQ(actions.requests.back().clientType, 13);
    EXPECT_EQ(download.m_ConfigTransactionID, 1);
    Answer(0, -1.0);
    EXPECT_EQ(download.m_PhysicalControllerID, 7);
    EXPECT_EQ(versions.m_CurrentConfigSequenceNumber, -1.0);
    EXPECT_EQ(download.m_RouterMidnight, kMidnightDownload);
    // Taking the pending midnight also clears it, as the next line shows.
    EXPECT_EQ(exchange.TakePendingMidnight(), kMidnightDownload);
    EXPECT_EQ(exchange.PendingMidnight(), 0);

    // Held on the heap so that each part can be destroyed while the exchange is still bound to it.
    auto otherDownload = std::make_unique<ConfigDownloadState>();
    auto otherVersions = std::make_unique<ConfigVersions>();
    exchange.Bind({*otherDownload, *otherVersions, settings});
    EXPECT_TRUE(exchange.Bound());
    otherDownload.reset();
    // Losing one of the bound parts is enough to end the binding, although the versions are still
    // alive here.
    EXPECT_FALSE(exchange.Bound());
    otherVersions.reset();
    exchange.ConfigureKQReq();
    // This 42 comes from the exchange's own versions; the first model holds 13 by now.
    EXPECT_EQ(actions.requests.back().clientType, 42);
    EXPECT_EQ(download.m_ConfigTransactionID, 1) << "the first model is no longer bound";
}

}  // namespace config_exchange_test_local

namespace config_exchange_test_local {

// The short form of the configuration request: 124 bytes, ending after the offline peripherals (no
// maintenance-mode list even while maintenance mode runs), with a transaction id that runs from 65535 on to
// 0, and the trace without lists.
TEST_F(ConfigExchangeTest, TheShortRequestEndsAfterTheOfflinePeripheralsAndWrapsToZero) {
    SetConfigureRequestForm(ConfigureRequestForm::kShort);
    versions.m_ICRevisionNumber = 0x0102;
    versions.m_PDRevisionNumber = 0x0304;
    versions.m_RCRevisionNumber = 0x0506;
    versions.m_CurrentConfigSequenceNumber = 7.0;
    versions.m_LastGoodConfigSequenceNumber = 6.0;
    versions.m_ControllerConfigSequenceNumber = -1.0;
    download.m_ConfigTransactionID = 65535;
    actions.maintState = 1;
    actions.maintPeripherals = {{0, 6000}};
    const std::vector<int32_t> offline = {5000, 5001};
    exchange.ConfigureKQReq(&offline);
    exchange.ConfigureKQReq();
    // Read while the short form is still set, because the length depends on the form.
    const size_t length = ConfigureRequestLength();
    // Put back before the first ASSERT, which would leave the test on failure and pass the short
    // form on to other tests.
    SetConfigureRequestForm(ConfigureRequestForm::kWithMaintenanceList);

    ASSERT_EQ(length, 124u);
    ASSERT_EQ(actions.requests.size(), 2u);
    // The buffer has the full size that Encode writes; only the first 124 bytes are compared.
    uint8_t bytes[ic::ConfigureKQReq::kSize];
    ic::Encode(actions.requests[0], bytes);
    std::string hex;
    char two[3];
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        hex += two;
    }
    // Numbers are stored low byte first: 8813 is 5000 and 2a00 is 42. The length adds up as 12
    // bytes of ids and revisions, 4 of date and time, 24 for three sequence numbers, 4 more, and
    // 80 for twenty peripheral slots, 124 in all.
    EXPECT_EQ(hex,
              "8813"
              "0000"
              "2a00"
              "0201"
              "0403"
              "0605"
              "20648c5a"
              "0000000000001c40"
              "0000000000001840"
              "000000000000f0bf"
              "00000000"
              "88130000"
              "89130000" +
                  std::string(18 * 8, '0'));
    EXPECT_EQ(actions.requests[1].transactionID, 1);
    // A request without a list has zeros in all slots, so nothing is carried over from the request
    // before.
    for (int32_t id : actions.requests[1].offline) EXPECT_EQ(id, 0);
    // Revisions are printed as high byte, dot, low byte, so 0x0102 reads 1.2.
    EXPECT_NE(
        std::find(
            actions.traces.begin(), actions.traces.end(),
            "ConfigureKQReq LCID=5000, IC=1.2 PD=3.4 RC=5.6 ConfigSeqNum=7, 2 Peripheral(s) down during "
            "VKT failure"),
        actions.traces.end());
    EXPECT_NE(
        std::find(
            actions.traces.begin(), actions.traces.end(),
            "ConfigureKQReq LCID=5000, IC=1.2 PD=3.4 RC=5.6 ConfigSeqNum=7, 0 Peripheral(s) down during "
            "VKT failure"),
        actions.traces.end());
    // The common form runs on to 1.
    download.m_ConfigTransactionID = 65535;
    exchange.ConfigureKQReq();
    EXPECT_EQ(actions.requests[2].transactionID, 1);
}

}  // namespace config_exchange_test_local
