/*
 * Pins the WZU catalogue to fixed numbers and texts, so that a shifted element, a renumbered
 * message or a changed name shows up as a failed row. The tests are table-driven: each lists
 * expected values and loops over them, calling the lookup functions of the catalogue. They also
 * compare the element enumerations with the counts the lookups report, which shows that both end
 * at the same id. The element test reads the captured trace too, and there the order of the checks
 * matters.
 */
#include "messages/central/wzu/wzu_catalogue.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/lnq/lnq_test_support.h"
#include "messages/central/wzu/wzu_elements.h"

namespace wzu_catalogue_test_local {

class WZUCatalogueTest : public lnq_test::LnqTest {
  protected:
    // GoogleTest builds a new fixture and calls this before each test body. The base class goes
    // first, so that the two steps after it run on what it has set up.
    void SetUp() override {
        LnqTest::SetUp();
        Initialize();
        LnqSetDisplaySwitch(1);
    }
};

// Value type, send divisor and name of elements across the tables; -1, 0 and the unknown texts outside.
TEST_F(WZUCatalogueTest, ElementLookups) {
    // The rows probe the edges of a table: id 0, the last id and the id after it. Service element
    // 99 and route element 43 are inside their tables without a name: they have value type 1 and
    // divisor 5 but give the unknown text, whereas route element 44 is outside and gives -1 and 0.
    // Texts must match to the last character, so the trailing blank that sets element 1 of table 1
    // apart from element 7 counts.
    struct Case {
        int table, id, valueType, divisor;
        const char* name;
    } cases[] = {
        {1, 1, 1, 1, "AS_PERIPHERAL_NUMBER "},
        {1, 7, 1, 1, "AS_PERIPHERAL_NUMBER"},
        {1, 8, 1, -1, "AS_COMMAND"},
        {1, 19, 3, 1, "AS_RT_EXTENSION"},
        {1, 53, 3, 1, "AS_RT_REMOTE_PHONE_NUMBER"},
        {1, 54, 1, 1, "AS_RT_MAX_BEYOND_TASK_LIMIT"},
        {1, 55, -1, 0, "Unknown AgentTable Element Type!!!!!"},
        {1, 0, -1, 0, "Unknown AG Element!"},
        {2, 13, 2, 5, "SG_PERCENT_UTILIZATION_TO5"},
        {2, 18, 1, 5, "SG_LOGGED_ON_TIME_TO5"},
        {2, 37, 1, 2, "SG_TRANSFER_IN_CALLS_TO5"},
        {2, 62, 1, 5, "SG_REDIRECT_NO_ANSWER_CALLS_TO5"},
        {2, 63, -1, 0, "Unknown SkillGroupTable Element Type!!!!!"},
        {4, 22, 2, 1, "SV_SERVICE_LEVEL_TO5"},
        {4, 29, 2, 5, "SV_PERIPHERAL_SERVICE_LEVEL_HALF"},
        {4, 37, 1, 1, "SV_SERVICE_LEVEL_CALLS_OFFERED_TO5 "},
        {4, 98, 1, 1, "SV_HOLD_TIME_HALF"},
        {4, 99, 1, 5, "Unknown ServiceTable Element Type!!!!!"},
        {4, 0, -1, 0, "Unknown SERVICE Element!"},
        {6, 21, 2, 5, "RP_SERVICE_LEVEL_HALF"},
        {6, 43, 1, 5, "Unknown RouteTable Element Type!!!!!"},
        {6, 44, -1, 0, "Unknown RouteTable Element Type!!!!!"},
        {8, 13, 1, 5, "TG_IN_USE_OUTBOUND_TIME_HALF"},
        {8, 14, -1, 0, "Unknown TrunkGroupTable Element Type!!!!!"},
        {13, 7, 1, 5, "NT_CALLS_IN_HALF"},
        {13, 8, 1, 1, "NT_CALLS_OUT_NOW"},
        {13, 14, -1, 0, "Unknown NetworkTrunkGroupTable Element Type!!!!!"},
        {10, 4, 3, 1, "PC_PERIPHERAL_VERSION"},
        {10, 17, 2, 5, "PC_SERVICE_LEVEL_HALF"},
        {10, 33, 1, 1, "PC_PERIPHERAL_DATA_16"},
        {10, 38, 1, 1, "PC_CALLCONTROL_PORTS_IN_USE"},
        {10, 39, -1, 0, "Unknown PeripheralTable Element Type!!!!!"},
        {11, 3, 3, 1, "AR_TEXT"},
        {11, 4, -1, 0, "Unknown RouteTable Element Type!!!!!"},
        {15, 4, 1, 1, "IC_RTR_TIME_CHANGE_CONF"},
        {15, 5, -1, 0, "Unknown ControllerTable Element Type!!!!!"},
        {19, 13, 3, 1, "AP_APPLICATION_TEXT_10"},
        {19, 14, -1, 0, "Unknown ControllerTable Element Type!!!!!"},
        {19, 0, -1, 0, "Unknown Application Path Table Element!"},
    };
    // EXPECT lets the loop go on after a mismatch, and the table/id suffix tells which row failed.
    for (const Case& c : cases) {
        EXPECT_EQ(GetWZUVariableType(c.table, c.id), c.valueType) << c.table << "/" << c.id;
        EXPECT_EQ(GetWZUSendDivisor(c.table, c.id), c.divisor) << c.table << "/" << c.id;
        EXPECT_STREQ(ElementTypeToString(c.table, c.id), c.name) << c.table << "/" << c.id;
    }
    // An id outside a known table must give -1 without a trace. This check has to stay ahead of
    // the lookup in table 3, whose trace starts with the same text.
    EXPECT_FALSE(Traced("GetWZUVariableType"));

    // A table without a catalogue.
    EXPECT_EQ(GetWZUVariableType(3, 1), -1);
    EXPECT_TRUE(Traced("GetWZUVariableType - Invalid table type 3 specified."));
    EXPECT_STREQ(ElementTypeToString(3, 1), "ElementTypeToString:: Unsupported TableType requested.");
    EXPECT_EQ(GetWZUSendDivisor(3, 1), 0);

    // Element counts and the enumerations generated from the same lists.
    struct Count {
        // last is the enumerator of the final element, or one more where that element has no name:
        // SV_HOLD_TIME_HALF is 98, so table 4 ends at 99.
        int table, count, last;
    } counts[] = {{1, 54, wzu::AS_RT_MAX_BEYOND_TASK_LIMIT},
                  {2, 62, wzu::SG_REDIRECT_NO_ANSWER_CALLS_TO5},
                  {4, 99, wzu::SV_HOLD_TIME_HALF + 1},
                  {6, 43, wzu::RP_HOLD_TIME_HALF + 1},
                  {8, 13, wzu::TG_IN_USE_OUTBOUND_TIME_HALF},
                  {10, 38, wzu::PC_CALLCONTROL_PORTS_IN_USE},
                  {11, 3, wzu::AR_TEXT},
                  {13, 13, wzu::NT_IN_USE_OUTBOUND_TIME_HALF},
                  {15, 4, wzu::IC_RTR_TIME_CHANGE_CONF},
                  {19, 13, wzu::AP_APPLICATION_TEXT_10}};
    for (const Count& c : counts) {
        EXPECT_EQ(GetWZUElementCount(c.table), c.count);
        EXPECT_EQ(c.last, c.count);
        EXPECT_TRUE(IsWZURealTimeTable(c.table));
    }
    // The checks above fix only the ends of the enumerations; these two fix ids in the middle,
    // where swapped elements would leave the count as it was.
    EXPECT_EQ(wzu::PC_PERIPHERAL_DATA_1, 18);
    EXPECT_EQ(wzu::AS_RT_EXTENSION, 19);
}

TEST_F(WZUCatalogueTest, MaxRecordLengths) {
    // Pairs of table type and length. Tables 10 and 19 come to 64 per element (38 * 64 = 2432),
    // table 11 has 256 for its three, and the others come to 8 per element (54 * 8 = 432). A new
    // element therefore means looking at this list as well as at the counts.
    const int lengths[][2] = {{1, 432},   {2, 496},  {4, 792},  {6, 344}, {8, 104},
                              {10, 2432}, {11, 256}, {13, 104}, {15, 32}, {19, 832}};
    // Only tables that have a length may be listed, since the header states that this function
    // ends the process for others.
    for (const auto& l : lengths) EXPECT_EQ(GetMAXWZURecordLength(l[0]), l[1]) << l[0];
}

TEST_F(WZUCatalogueTest, Names) {
    // Holding the function pointer in the row lets one loop serve all the name functions. Where a
    // row sits just past the last name, it fixes where the names stop: PD value 41 has an
    // enumerator, yet the unknown text is expected for it.
    struct Case {
        const char* (*name)(int);
        int value;
        const char* text;
    } cases[] = {
        {WZUPDMsgName, 1, "CONFIGURE_PD_REQ"},
        {WZUPDMsgName, 24, "CTRLR_TABLE_UPDATE_IND"},
        {WZUPDMsgName, 40, "ADD_ONE_TASK_LIMIT_OVERRIDE_RESP"},
        {WZUPDMsgName, 41, "Unknown WZU PD Message!"},
        {WZUPDMsgName, 0, "Unknown WZU PD Message!"},
        {WZUICMsgName, 1, "CONFIGURE_KQ_REQ"},
        {WZUICMsgName, 15, "GET_CONFIG_IND "},
        {WZUICMsgName, 37, "REGISTER_KQ_SERVICE_REQ"},
        {WZUICMsgName, 38, "Unknown WZU IC Message!"},
        {WZUICMsgName, 0, "Unknown WZU IC Message!"},
        {WZURCMsgName, 1, "CONFIGURE_RC_REQ"},
        {WZURCMsgName, 16, "RELEASE_TRANSLATION_ROUTE_IND"},
        {WZURCMsgName, 17, "Unknown WZU RC Message!"},
        {WZUTableTypeName, 24, "AGENT_INTERVAL_TABLE"},
        {WZUTableTypeName, 25, "Unknown WZU Table Type!"},
        {WZUErrorName, 0, "E_NO_ERROR"},
        {WZUErrorName, 27, "E_INVALID_RCCALLID"},
        {WZUErrorName, 28, "Unknown WZUError"},
        {WZUErrorName, -1, "Unknown WZUError"},
        {WZUAgentStateName, 14, "NOT_ACTIVE"},
        {WZUAgentStateName, 15, "Unknown WZU Agent State"},
        {WZUAgentStateTraceEventName, 9, "EN_CALL_INITIATED"},
        {WZUAgentStateTraceEventName, 15, "Unknown WZU Agent State Trace Event Name"},
        {WZUAgentEventDetailName, 1, "Login"},
        {WZUAgentEventDetailName, 24, "Interrupt Done"},
        {WZUAgentEventDetailName, 0, "Unknown WZU Agent Event Detail Event"},
        {WZUDirectionName, 7, "OUTBOUNDPREDICTIVE"},
        {WZUDirectionName, 8, "Unknown WZU Direction"},
        {WZUDestinationName, 2, "DIRECT"},
        {WZUDestinationName, 3, "Unknown WZU Direction"},
    };
    for (const Case& c : cases) EXPECT_STREQ(c.name(c.value), c.text) << c.value;
    // Checks the enumerators themselves, without a name function. PD numbers jump from 41 to 51,
    // so 55 holds the end of the second run.
    EXPECT_EQ(wzu::CTRLR_TABLE_UPDATE_DAILY_IND, 36);
    EXPECT_EQ(wzu::MAINT_MODE_PERIPHERAL_CLOSED_RESP, 55);
    EXPECT_EQ(wzu::REGISTER_KQ_SERVICE_REQ, 37);
    EXPECT_EQ(wzu::RELEASE_TRANSLATION_ROUTE_IND, 16);
}

}  // namespace wzu_catalogue_test_local
