/*
 * Checks the agent row decoders against rows written out in hex. The golden tests decode complete
 * rows, compare the fields with the values in the bytes, and check where the cursor stops, since
 * the next row is read from there. The last test feeds shortened rows through one common function
 * signature and expects a refusal, an unmoved cursor and exactly one report for each.
 */
#include "config/rows/agent_rows.h"

#include <gtest/gtest.h>

#include <vector>

#include "config/decoders/config_rows_test_support.h"

namespace agent_rows_test_local {

using config_rows::AgentDeskSettingsConfig;
using config_rows::AgentTargetRuleCFGData;
using config_rows::AgentTargetRuleRangeCFGData;
using config_rows::AgentTeamConfig;
using config_rows::AgentTeamMemberConfig;
using config_rows::AgentTeamSupervisorConfig;
using config_rows_test::Hex;
using config_rows_test::RecordingReporter;

// A desk settings row byte for byte: the six longs, the sixteen flag bytes (each its own value so that a
// shifted offset shows), the eight longs, the two 16-bit values and the port address.
const char kDeskRow[] =
    "25000000 2c010000 0a000000 14000000 00000000 02000000"  // id 37, 300, 10, 20, modes 0 and 2
    "01 00 01 01 00 01 01 00 01 00 01 00 01 01 00 ff"        // flags @24..39 (ACDSharedLineUsage 255)
    "03000000 04000000 05000000 06000000 07000000 08000000 3c000000 e8030000"
    "0200 feff"            // RemoteAgentType 2, PlayZipTone -2
    "0400 50323030 0000";  // "P200"

TEST(AgentRows, DeskSettingsGolden) {
    // The four extra bytes keep the end of the row apart from the end of the buffer, so a decoder
    // that simply ran to the end would be noticed.
    const std::vector<uint8_t> bytes = Hex(std::string(kDeskRow) + "ffffffff");  // the next row follows
    const uint8_t* cursor = bytes.data();
    RecordingReporter reporter;
    AgentDeskSettingsConfig r;
    ASSERT_TRUE(AgentDeskSettingsConfig::Read(3, cursor, bytes.data() + bytes.size(), r, reporter));
    // The row takes 84 of the 88 bytes: 76 fixed, then a two-byte length, the four characters of
    // P200 and two zero bytes.
    EXPECT_EQ(cursor, bytes.data() + bytes.size() - 4);  // past the 8-byte floating string
    EXPECT_EQ(r.UpdateType, 3);
    EXPECT_EQ(r.AgentDeskSettingsID, 37);
    EXPECT_EQ(r.LogoutNonActivityTime, 300);
    EXPECT_EQ(r.QualityRecordingRate, 10);
    EXPECT_EQ(r.RingNoAnswerTime, 20);
    EXPECT_EQ(r.WrapupDataIncomingMode, 0);
    EXPECT_EQ(r.WrapupDataOutgoingMode, 2);
    // Listed in the order of the bytes in the row, so that index i stands for offset 24 + i, which
    // is also what a failure prints.
    const int32_t flags[] = {r.AvailAfterIncoming,
                             r.AvailAfterOutgoing,
                             r.AutoAnswerEnabled,
                             r.IdleReasonRequired,
                             r.LogoutReasonRequired,
                             r.SupervisorCallsAllowed,
                             r.OutboundAccessLocal,
                             r.OutboundAccessInternational,
                             r.OutboundAccessNational,
                             r.OutboundAccessPrivateNet,
                             r.OutboundAccessOperatorAssisted,
                             r.OutboundAccessPBX,
                             r.NonACDCallAllowed,
                             r.AgentCanSelectGroup,
                             r.RemoteLoginWithoutDesktop,
                             r.ACDSharedLineUsage};
    // The final 255 shows that flags are read unsigned and kept as they are: a signed read would
    // give -1, and a conversion to a truth value would give 1.
    const int32_t expected[] = {1, 0, 1, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1, 1, 0, 255};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(flags[i], expected[i]) << "flag at " << 24 + i;
    EXPECT_EQ(r.SilentMonitorWarningMessage, 3);
    EXPECT_EQ(r.SilentMonitorAudibleIndication, 4);
    EXPECT_EQ(r.SupervisorAssistCallMethod, 5);
    EXPECT_EQ(r.EmergencyCallMethod, 6);
    EXPECT_EQ(r.AutoRecordOnEmergency, 7);
    EXPECT_EQ(r.RecordingMode, 8);
    EXPECT_EQ(r.WorkModeTimer, 60);
    EXPECT_EQ(r.RingNoAnswerDialedNumberID, 1000);
    EXPECT_EQ(r.RemoteAgentType, 2);
    // The bytes fe ff must be sign-extended; read unsigned they would give 65534.
    EXPECT_EQ(r.PlayZipTone, -2);
    EXPECT_EQ(r.DefaultDevicePortAddress, "P200");
    r.ClearDefaultDevicePortAddress();
    EXPECT_EQ(r.DefaultDevicePortAddress, "");
    EXPECT_TRUE(reporter.refusals.empty());
}

TEST(AgentRows, TeamRowsGolden) {
    // Team 7, primary supervisor 5001, dialed number 900, peripheral 0x8001 (unsigned), department 12, two
    // bytes never read, the name "Blue".
    const std::vector<uint8_t> team = Hex("07000000 89130000 84030000 0180 0c000000 abcd 0400 426c7565 0000");
    const uint8_t* cursor = team.data();
    RecordingReporter reporter;
    AgentTeamConfig t;
    ASSERT_TRUE(AgentTeamConfig::Read(1, cursor, team.data() + team.size(), t, reporter));
    // 20 fixed bytes and 8 for the name make 28, the whole buffer. The name comes out right only
    // if the unread bytes ab cd are skipped.
    EXPECT_EQ(cursor, team.data() + team.size());
    EXPECT_EQ(t.UpdateType, 1);
    EXPECT_EQ(t.AgentTeamID, 7);
    EXPECT_EQ(t.PriSupervisorID, 5001);
    EXPECT_EQ(t.DialedNumberID, 900);
    // The high bit is set on purpose: a signed 16-bit read would give -32767 here.
    EXPECT_EQ(t.PeripheralID, 0x8001);
    EXPECT_EQ(t.DepartmentID, 12);
    EXPECT_EQ(t.AgentTeamName, "Blue");
    t.ClearAgentTeamName();
    EXPECT_EQ(t.AgentTeamName, "");

    // Two 8-byte rows lie back to back. The member read leaves the cursor on the second one, which
    // the supervisor read then takes, so this also checks that one decoder can continue where
    // another stopped.
    const std::vector<uint8_t> pairs = Hex("07000000 8a130000 09000000 8b130000");
    cursor = pairs.data();
    AgentTeamMemberConfig member;
    AgentTeamSupervisorConfig supervisor;
    ASSERT_TRUE(AgentTeamMemberConfig::Read(2, cursor, pairs.data() + pairs.size(), member, reporter));
    ASSERT_TRUE(
        AgentTeamSupervisorConfig::Read(3, cursor, pairs.data() + pairs.size(), supervisor, reporter));
    EXPECT_EQ(cursor, pairs.data() + pairs.size());
    // The operation passed in is stored unchanged, and the two reads use different ones so that a
    // fixed value would show.
    EXPECT_EQ(member.UpdateType, 2);
    EXPECT_EQ(member.AgentTeamID, 7);
    EXPECT_EQ(member.SkillTargetID, 5002);
    EXPECT_EQ(supervisor.UpdateType, 3);
    EXPECT_EQ(supervisor.AgentTeamID, 9);
    EXPECT_EQ(supervisor.SkillTargetID, 5003);
}

TEST(AgentRows, TargetRuleRowsGolden) {
    const std::vector<uint8_t> rule = Hex("0b000000 05000000");
    const uint8_t* cursor = rule.data();
    RecordingReporter reporter;
    AgentTargetRuleCFGData r;
    ASSERT_TRUE(AgentTargetRuleCFGData::Read(1, cursor, rule.data() + rule.size(), r, reporter));
    EXPECT_EQ(cursor, rule.data() + 8);
    EXPECT_EQ(r.AgentTargetRuleID, 11);
    EXPECT_EQ(r.PeripheralID, 5);

    // Range 57 of rule 11 on peripheral 5: "1000" to "1999"; then a range whose two empty extensions
    // occupy four bytes each.
    const std::vector<uint8_t> ranges =
        Hex("39000000 0b000000 05000000 0400 31303030 0000 0400 31393939 0000"
            "07000000 0b000000 05000000 0000 0000 0000 0000");
    cursor = ranges.data();
    AgentTargetRuleRangeCFGData first;
    AgentTargetRuleRangeCFGData second;
    const uint8_t* end = ranges.data() + ranges.size();
    ASSERT_TRUE(AgentTargetRuleRangeCFGData::Read(1, cursor, end, first, reporter));
    // 12 fixed bytes and two strings of 8 bytes each put the second range at offset 28.
    EXPECT_EQ(cursor, ranges.data() + 28);
    ASSERT_TRUE(AgentTargetRuleRangeCFGData::Read(1, cursor, end, second, reporter));
    // The second range takes 12 + 4 + 4 = 20 bytes, which ends the 48-byte buffer. An empty string
    // still has its zero length and two zero bytes, and skipping less would leave the cursor
    // short.
    EXPECT_EQ(cursor, end);
    EXPECT_EQ(first.AgentTargetRuleRangeID, 57);
    EXPECT_EQ(first.AgentTargetRuleID, 11);
    EXPECT_EQ(first.PeripheralID, 5);
    EXPECT_EQ(first.LowExtension, "1000");
    EXPECT_EQ(first.HighExtension, "1999");
    EXPECT_EQ(second.AgentTargetRuleRangeID, 7);
    EXPECT_EQ(second.LowExtension, "");
    EXPECT_EQ(second.HighExtension, "");
    // One reporter served all three reads, so this covers the rule and both ranges.
    EXPECT_TRUE(reporter.refusals.empty());
}

// Rows cut short anywhere are refused with the cursor left at the row's start.
TEST(AgentRows, TruncatedRowsAreRefused) {
    // The decoders take different record types, so each one is wrapped in a lambda that keeps the
    // record to itself. The lambdas capture nothing, which is what lets them convert to the plain
    // function pointer in read.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool (*read)(const uint8_t*&, const uint8_t*, RecordingReporter&);
    };
    const auto desk = [](const uint8_t*& c, const uint8_t* e, RecordingReporter& rep) {
        AgentDeskSettingsConfig r;
        return AgentDeskSettingsConfig::Read(1, c, e, r, rep);
    };
    const auto team = [](const uint8_t*& c, const uint8_t* e, RecordingReporter& rep) {
        AgentTeamConfig r;
        return AgentTeamConfig::Read(1, c, e, r, rep);
    };
    const auto member = [](const uint8_t*& c, const uint8_t* e, RecordingReporter& rep) {
        AgentTeamMemberConfig r;
        return AgentTeamMemberConfig::Read(1, c, e, r, rep);
    };
    const auto range = [](const uint8_t*& c, const uint8_t* e, RecordingReporter& rep) {
        AgentTargetRuleRangeCFGData r;
        return AgentTargetRuleRangeCFGData::Read(1, c, e, r, rep);
    };
    std::vector<uint8_t> deskRow = Hex(kDeskRow);
    // The cases stop at different stages. The team row has 14 of its 20 fixed bytes and the member
    // row 7 of 8, so the fixed part fails. The first desk row has all 76 fixed bytes but no
    // string. The second has all of P200 but lacks the two closing zero bytes, which count as part
    // of the string. The range decodes its empty low extension and fails on the high one.
    const Case cases[] = {
        {"desk settings without its string", std::vector<uint8_t>(deskRow.begin(), deskRow.begin() + 76),
         desk},
        {"desk settings string cut", std::vector<uint8_t>(deskRow.begin(), deskRow.end() - 2), desk},
        {"team fixed part cut", Hex("07000000 89130000 84030000 0180"), team},
        {"member of 7 bytes", Hex("07000000 8a1300"), member},
        {"range without its high extension", Hex("39000000 0b000000 05000000 0000 0000"), range},
    };
    for (const Case& c : cases) {
        // A new reporter for each case keeps the count below to a single row.
        RecordingReporter reporter;
        const uint8_t* cursor = c.bytes.data();
        EXPECT_FALSE(c.read(cursor, c.bytes.data() + c.bytes.size(), reporter)) << c.what;
        // This matters most for rows that fail at a string: by then the fixed part has been read,
        // yet the caller's cursor must not show it.
        EXPECT_EQ(cursor, c.bytes.data()) << c.what;
        // One refusal, not merely some: a decoder that reported again after its row cursor had
        // done so would fail here.
        EXPECT_EQ(reporter.refusals.size(), 1u) << c.what;
    }
}

}  // namespace agent_rows_test_local
