/*
 * Checks the functions that turn numeric codes into trace names, mainly at the ends and gaps of
 * their code ranges. Rows built by QVO_CASE run through ExpectCases, which calls the function and
 * compares its text at once. Separate tests cover the way back from an agent state name to its
 * code and the per-thread buffer of formatted texts. The last test lists the known codes of the
 * large tables and compares the listing with a stored one, so a changed, added or dropped name
 * shows up there even if no edge row covers it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>

#include "messages/peripheral/texts/agent_names.h"
#include "messages/peripheral/texts/call_names.h"
#include "messages/peripheral/texts/csta_names.h"
#include "messages/peripheral/texts/message_type_names.h"

namespace names_test_local {

using NameFunction = const char* (*)(int32_t);

// One call and its expected text. The function's name travels along because a function pointer
// cannot tell, in a failure message, which function it was.
struct Case {
    NameFunction function;
    const char* function_name;
    int32_t code;
    const char* text;
};

// `#function` makes the printed name from the same token as the pointer, so the two cannot drift
// apart when a row is edited.
#define QVO_CASE(function, code, text)  \
    Case {                              \
        function, #function, code, text \
    }

// Each text is compared before the next call, so rows that share one formatting buffer, such as
// CTI codes 107 and 108, do not disturb each other. EXPECT rather than ASSERT lets the remaining
// rows run after a mismatch.
void ExpectCases(std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        EXPECT_STREQ(c.function(c.code), c.text) << c.function_name << "(" << c.code << ")";
    }
}

// Pairs the first and last known codes with their unknown neighbours: QTF runs from 1 to 34, so 0
// and 35 must fall through. CTI codes 107 and 108 are a hole inside the range, with 106 and 109
// known on either side. INT32_MIN gives the longest number the formatted text has to hold, 11
// characters with its sign.
TEST(MessageTypeNames, EdgeCodes) {
    ExpectCases({
        QVO_CASE(QTFMsgTypeName, 0, "<UNRECOGNIZED Request Type>"),
        QVO_CASE(QTFMsgTypeName, 1, "UPDATE_AGENT_GROUP_TABLE"),
        QVO_CASE(QTFMsgTypeName, 10, "QTF_SET_IDLE_REQ"),
        QVO_CASE(QTFMsgTypeName, 34, "QTF_SET_MM_REQ"),
        QVO_CASE(QTFMsgTypeName, 35, "<UNRECOGNIZED Request Type>"),
        QVO_CASE(QTFMsgTypeName, -1, "<UNRECOGNIZED Request Type>"),
        QVO_CASE(CTIMsgTypeName, 0, "CTI_SET_IDLE_REQ"),
        QVO_CASE(CTIMsgTypeName, 49, "KVQ_MEDIA_LOGIN_REQ"),
        QVO_CASE(CTIMsgTypeName, 106, "HBFO_ROUTE_REGISTER_EVENT"),
        QVO_CASE(CTIMsgTypeName, 107, "<UNRECOGNIZED Request Type(107)>"),
        QVO_CASE(CTIMsgTypeName, 108, "<UNRECOGNIZED Request Type(108)>"),
        QVO_CASE(CTIMsgTypeName, 109, "HBFO_ROUTE_SELECT_EVENT"),
        QVO_CASE(CTIMsgTypeName, 123, "CTI_MAINTENANCE_MODE_IN_PROGRESS"),
        QVO_CASE(CTIMsgTypeName, 124, "<UNRECOGNIZED Request Type(124)>"),
        QVO_CASE(CTIMsgTypeName, -1, "<UNRECOGNIZED Request Type(-1)>"),
        QVO_CASE(CTIMsgTypeName, INT32_MIN, "<UNRECOGNIZED Request Type(-2147483648)>"),
        QVO_CASE(CNFGMsgTypeName, 29, "UNKNOWN AUTOCONFIG MSG TYPE"),
        QVO_CASE(CNFGMsgTypeName, 30, "GET_CONFIG_PERMISSION_IND"),
        QVO_CASE(CNFGMsgTypeName, 34, "UPDATE_CONFIG_ABORT"),
        QVO_CASE(CNFGMsgTypeName, 35, "UNKNOWN AUTOCONFIG MSG TYPE"),
    });
}

// The message types have holes after 154 and after 160, and each is probed at both ends: 155 and
// 157, then 161 and 200. For event causes -1 is a known code while 0 and -2 are not, so a plain
// test for negative codes would break EC_NONE. GreetingEventCauseName shares the wording of its
// unknown text with CSTAEventCauseName but has names of its own for 0 to 2.
TEST(CstaNames, EdgeCodes) {
    ExpectCases({
        QVO_CASE(CSTAMsgTypeName, 0, "Unknown CSTA Event Type"),
        QVO_CASE(CSTAMsgTypeName, 1, "CSTA_ALTERNATE_CALL"),
        QVO_CASE(CSTAMsgTypeName, 28, "CSTA_QUERY_MWI_CONF"),
        QVO_CASE(CSTAMsgTypeName, 29, "CSTA_QUERY_DND"),
        QVO_CASE(CSTAMsgTypeName, 30, "CSTA_QUERY_DND_CONF"),
        QVO_CASE(CSTAMsgTypeName, 154, "CSTA_MONITOR_AGENT_TEAM_STOP_CONF"),
        QVO_CASE(CSTAMsgTypeName, 155, "Unknown CSTA Event Type"),
        QVO_CASE(CSTAMsgTypeName, 157, "Unknown CSTA Event Type"),
        QVO_CASE(CSTAMsgTypeName, 158, "CSTA_CALL_AGENT_GREETING"),
        QVO_CASE(CSTAMsgTypeName, 160, "CSTA_AGENT_GREETING_CONTROL_REQ"),
        QVO_CASE(CSTAMsgTypeName, 161, "Unknown CSTA Event Type"),
        QVO_CASE(CSTAMsgTypeName, 200, "Unknown CSTA Event Type"),
        QVO_CASE(CSTAMsgTypeName, 201, "CSTA_QVO_COMPOUND_SINGLE_STEP_TRANSFER"),
        QVO_CASE(CSTAMsgTypeName, 212, "CSTA_RECORDING_STOP_REQ_CONF"),
        QVO_CASE(CSTAMsgTypeName, 213, "Unknown CSTA Event Type"),
        QVO_CASE(CSTAEventCauseName, -2, "?CSTAEventCause=-2?"),
        QVO_CASE(CSTAEventCauseName, -1, "EC_NONE"),
        QVO_CASE(CSTAEventCauseName, 0, "?CSTAEventCause=0?"),
        QVO_CASE(CSTAEventCauseName, 50, "EC_CALL_PARTY_UPDATE_IND"),
        QVO_CASE(CSTAEventCauseName, 51, "?CSTAEventCause=51?"),
        QVO_CASE(CSTAEventCauseName, 296, "CALL_ABANDONED_WHILE_ROUTE_PENDING"),
        QVO_CASE(CSTAEventCauseName, 1034, "EC_DBCD_NETWORK_BLIND_TRANSFER"),
        QVO_CASE(CSTAEventCauseName, 1035, "?CSTAEventCause=1035?"),
        QVO_CASE(CSTAEventCauseName, 1052, "EC_DBCD_CALLED_PARTY_DISCONNECTED"),
        QVO_CASE(CSTAEventCauseName, 1053, "?CSTAEventCause=1053?"),
        QVO_CASE(CSTAEventCauseName, 1057, "EC_DBCD_ABAND_NETWORK_CONSULT"),
        QVO_CASE(CSTAErrorName, 19, "SECURITY_VIOLATION"),
        QVO_CASE(CSTAErrorName, 20, "Unknown"),
        QVO_CASE(CSTAErrorName, 30, "Unknown"),
        QVO_CASE(CSTAErrorName, 289, "AGENT_ACCOUNT_LOCKED_OUT"),
        QVO_CASE(CSTAErrorName, 1015, "UF_E_RC_SERVICE_INACTIVATE_QTF"),
        QVO_CASE(CSTAErrorName, 1016, "Unknown"),
        QVO_CASE(CSTAErrorName, -1, "Unknown"),
        QVO_CASE(GreetingEventCauseName, 0, "EC_AGENT_GREETING_STARTED"),
        QVO_CASE(GreetingEventCauseName, 2, "EC_AGENT_GREETING_ERROR"),
        QVO_CASE(GreetingEventCauseName, 3, "?CSTAEventCause=3?"),
        QVO_CASE(GreetingEventCauseName, -1, "?CSTAEventCause=-1?"),
        QVO_CASE(GreetingActionName, 0, "AG_ACTION_STOP"),
        QVO_CASE(GreetingActionName, 2, "AG_ACTION_ENABLED"),
        QVO_CASE(GreetingActionName, 3, "?CSTAGreetingAction=3?"),
        QVO_CASE(CSTAAgentModeName, 5, "WORK_READY"),
        QVO_CASE(CSTAAgentModeName, 6, "Unknown"),
    });
}

// The media class is cut to its low byte and then matched as a whole: 0x180 becomes 0x80 and reads
// VOICE, while 0x90, which is 0x80 and 0x10 together, matches neither VOICE nor OTHER. Both
// connection state functions accept -1 as NONE, but they differ in the text for an unknown code
// and in the name of code 6.
TEST(DeviceAndConnectionNames, EdgeCodes) {
    ExpectCases({
        QVO_CASE(ConnectionStateName, -1, "NONE"),      QVO_CASE(ConnectionStateName, -2, "<UNKNOWN STATE>"),
        QVO_CASE(ConnectionStateName, 6, "FAILED"),     QVO_CASE(ConnectionStateName, 7, "<UNKNOWN STATE>"),
        QVO_CASE(LocalConnectionStateName, -1, "NONE"), QVO_CASE(LocalConnectionStateName, -2, "Unknown"),
        QVO_CASE(LocalConnectionStateName, 6, "FAIL"),  QVO_CASE(MediaClassName, 0x180, "VOICE"),
        QVO_CASE(MediaClassName, 0x10, "OTHER"),        QVO_CASE(MediaClassName, 0x90, "Unknown"),
        QVO_CASE(MediaClassName, 0, "Unknown"),         QVO_CASE(DeviceTypeName, 255, "OTHER"),
        QVO_CASE(DeviceTypeName, 6, "Unknown"),         QVO_CASE(DeviceIDTypeName, 2, "Unknown"),
        QVO_CASE(DeviceIDStatusName, 3, "Unknown"),     QVO_CASE(DeviceIDFormatName, 79, "Unknown"),
        QVO_CASE(ForwardingTypeName, 6, "NO_ANS_EXT"),  QVO_CASE(ForwardingTypeName, 7, "Unknown"),
        QVO_CASE(SMStatusName, 2, "SM_TARGET"),         QVO_CASE(SMStatusName, 3, "<UNKNOWN SM Status>"),
    });
}

// The skill kind counts by its low 16 bits: 0x10001 becomes 1 and reads PRI_SKILL, and -1 becomes
// 65535. A kind without a name is printed as its number plus "_SKILL", cut to 9 characters, so 3
// gives "3_SKILL" in full and 65535 gives "65535_SKI". CTI hint 5 is a hole between the known
// codes 4 and 6.
TEST(AgentNames, EdgeCodes) {
    ExpectCases({
        QVO_CASE(AgentStateName, 0, "AS_LOG_IN"),
        QVO_CASE(AgentStateName, 14, "AS_NOT_ACTIVE"),
        QVO_CASE(AgentStateName, 15, "UNRECOGNIZED-STATE"),
        QVO_CASE(AgentStateName, -1, "UNRECOGNIZED-STATE"),
        QVO_CASE(AgentStateText, 3, "AS_AVAILABLE"),
        QVO_CASE(AgentStateAbbreviation, 5, "WNR"),
        QVO_CASE(AgentStateAbbreviation, 15, "???"),
        QVO_CASE(AgentStateAbbreviationText, 14, "NA"),
        QVO_CASE(SkillKindName, 1, "PRI_SKILL"),
        QVO_CASE(SkillKindName, 0x10001, "PRI_SKILL"),
        QVO_CASE(SkillKindName, 128, "UNK_SKILL"),
        QVO_CASE(SkillKindName, 3, "3_SKILL"),
        QVO_CASE(SkillKindName, -1, "65535_SKI"),
        QVO_CASE(SkillKindName, 0xFFFF, "65535_SKI"),
        QVO_CASE(LineStateName, 5, "LS_UNKNOWN"),
        QVO_CASE(LineStateName, 6, "<UNRECOGNIZED LINE STATE>"),
        QVO_CASE(LineStateAbbreviation, 0, "RNG"),
        QVO_CASE(LineStateAbbreviation, -1, "<UNRECOGNIZED LINE STATE>"),
        QVO_CASE(LineTypeName, 11, "LT_NON_ACD_OUT"),
        QVO_CASE(LineTypeName, 12, "<UNRECOGNIZED LINE TYPE>"),
        QVO_CASE(LineTypeAbbreviation, 9, "SILMON"),
        QVO_CASE(LineTypeAbbreviation, 12, "<UNRECOGNIZED LINE TYPE>"),
        QVO_CASE(TaskStateName, 7, "TS_LOGGED_OUT"),
        QVO_CASE(TaskStateName, 8, "<UNKNOWN STATE>"),
        QVO_CASE(CTIHintName, 4, "PARTY_LIST_HINT"),
        QVO_CASE(CTIHintName, 5, "<UNKNOWN QVOCTIHint>"),
        QVO_CASE(CTIHintName, 6, "DONT_NOTIFY_HINT"),
    });
}

// Names are given without the "AS_" prefix and match in upper, lower or mixed case. The whole text
// has to match: "LOG_IN " with its trailing space fails, and "READY" does not find "work_ready".
// Text without a match, an empty text and a null pointer all give 9.
TEST(AgentNames, StateFromName) {
    struct {
        const char* text;
        int32_t code;
    } cases[] = {{"LOG_IN", 0}, {"available", 3}, {"Not_Active", 14}, {"UNKNOWN", 9},    {"READY", 9},
                 {"", 9},       {"LOG_IN ", 9},   {nullptr, 9},       {"work_ready", 6}, {"HOLD", 10}};
    for (const auto& c : cases) {
        EXPECT_EQ(AgentStateFromName(c.text), c.code) << (c.text ? c.text : "(null)");
    }
}

// Code 0 is unknown for both dispositions, whose names start above it. Call type 39 is a hole: 38
// and 40 are known, and the names end at 45.
TEST(CallNames, EdgeCodes) {
    ExpectCases({
        QVO_CASE(CallDispositionFlagName, 0, "<UNKNOWN DISPOSITION FLAG>"),
        QVO_CASE(CallDispositionFlagName, 8, "DBCDF_HANDLED_OTHER"),
        QVO_CASE(CallDispositionFlagName, 9, "<UNKNOWN DISPOSITION FLAG>"),
        QVO_CASE(CallDispositionName, 0, "<UNKNOWN DISPOSITION>"),
        QVO_CASE(CallDispositionName, 66, "DBCD_PICK_PULL_ERROR"),
        QVO_CASE(CallDispositionName, 67, "<UNKNOWN DISPOSITION>"),
        QVO_CASE(PeripheralCallTypeName, 38, "DBCD_NON_ACD"),
        QVO_CASE(PeripheralCallTypeName, 39, "<UNKNOWN CALL TYPE>"),
        QVO_CASE(PeripheralCallTypeName, 40, "DBCD_RECORD_AGENT_GREETING"),
        QVO_CASE(PeripheralCallTypeName, 45, "DBCD_PULL"),
        QVO_CASE(PeripheralCallTypeName, 46, "<UNKNOWN CALL TYPE>"),
    });
}

// Each thread formats unknown codes into its own buffer: a text one thread holds is not overwritten by
// another.
TEST(FormattedNames, BufferPerThread) {
    // Keeps the pointer, not a copy, since the test is about the memory behind it. This thread
    // must not ask for another unknown CTI type before the comparison, or it would overwrite its
    // own text.
    const char* mine = CTIMsgTypeName(107);
    std::thread other([] {
        for (int32_t code = 200; code < 300; ++code) (void)CTIMsgTypeName(code);
    });
    // Joining first ensures that the other thread's calls are over when `mine` is read; with one
    // buffer for all threads, the text of a later code would stand there instead of 107.
    other.join();
    EXPECT_STREQ(mine, "<UNRECOGNIZED Request Type(107)>");
}

// The included file supplies the initializer itself, so it has to hold a string literal and
// nothing that ends the statement.
const char* const kGolden =
#include "messages/peripheral/texts/names_golden.inc"
    ;

// Lists every code from -3 to 1100 whose text is not the function's text for an unknown code.
TEST(NamesGolden, EveryKnownCodeOfTheLargeTables) {
    // `formatted_unknown` selects how an unknown code is recognised. Left false for a function
    // that formats the code, it would put nearly all unknown codes into the listing, as their
    // texts differ from the probe's.
    struct Table {
        const char* name;
        NameFunction function;
        bool formatted_unknown;  // the unknown text carries the code
    } tables[] = {{"QTFMsgTypeName", QTFMsgTypeName, false},
                  {"CTIMsgTypeName", CTIMsgTypeName, true},
                  {"CSTAMsgTypeName", CSTAMsgTypeName, false},
                  {"CSTAEventCauseName", CSTAEventCauseName, true},
                  {"CSTAErrorName", CSTAErrorName, false},
                  {"CallDispositionName", CallDispositionName, false},
                  {"PeripheralCallTypeName", PeripheralCallTypeName, false},
                  {"DeviceIDFormatName", DeviceIDFormatName, false}};
    // The listing opens with a newline, so the stored text must begin with one too. Tables are
    // appended in the order above and codes in rising order; reordering the tables changes the
    // listing.
    std::string listing = "\n";
    for (const Table& table : tables) {
        // Probes with a code far outside the scanned range. The copy into a std::string is needed
        // because the formatted functions reuse their buffer on the next unknown code.
        const std::string unknown = table.function(-1000000);
        const std::string unknown_digits = "-1000000";
        for (int32_t code = -3; code <= 1100; ++code) {
            std::string text = table.function(code);
            if (table.formatted_unknown) {
                std::string expected = unknown;
                // Builds the unknown text this code would have: "(-1000000)" becomes "(107)" for
                // code 107. The probe text must contain the digits, otherwise find returns npos
                // and replace throws.
                expected.replace(expected.find(unknown_digits), unknown_digits.size(), std::to_string(code));
                if (text == expected) continue;
            } else if (text == unknown) {
                continue;
            }
            // One line per known code, for example "QTFMsgTypeName 1 UPDATE_AGENT_GROUP_TABLE".
            listing += std::string(table.name) + " " + std::to_string(code) + " " + text + "\n";
        }
    }
    EXPECT_EQ(listing, kGolden);
}

}  // namespace names_test_local
