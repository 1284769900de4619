/*
 * Checks the bytes that AppendEntry produces for sample entries, the refusal of texts and lists
 * that do not fit, and the choice of a service level. Small factories fill the larger entries, and
 * One wraps an entry in a function that appends it to a message. The golden test runs such
 * functions on fresh messages and compares the whole body, header included, with bytes put
 * together by W, Cat and Header. The factories are shared between tests, so a changed sample value
 * can alter expected bytes in one test and expected sizes in another.
 */
#include "config/qtf_config/qtf_config_entries.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qtf_config_entries_test_local {

using namespace qtf_config;
using Bytes = std::vector<uint8_t>;

// Little-endian words and the header of a message of peripheral 5000 with action 1.
Bytes W(std::initializer_list<int32_t> words) {
    Bytes out;
    for (int32_t w : words) {
        // The unsigned cast makes the shifts plain bit moves for negative words too: -1 becomes FF
        // FF FF FF, and 5000 (0x1388) becomes 88 13 00 00. Spelling the bytes out here keeps the
        // expected side independent of platform::StoreU32, which the message code itself uses.
        const auto u = static_cast<uint32_t>(w);
        out.insert(out.end(), {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8),
                               static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 24)});
    }
    return out;
}
// Joins the parts in order and adds no padding, so a part that ends off a 4-byte boundary must
// bring its own zero bytes.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}
// Gives the 16 header bytes. The count has to match the number of entries the case appends,
// because the message rewrites that word with each reserved entry.
Bytes Header(int32_t kind, int32_t count) {
    return W({5000, 1, kind, count});
}
// The empty or absent string: a zero length and two zero bytes.
const Bytes kEmpty = {0, 0, 0, 0};

// One golden case. The kind goes to the message constructor, build appends the entries, and golden
// is the complete expected body rather than the entry alone.
struct KindCase {
    const char* name;
    int32_t kind;
    std::function<bool(ConfigMessage&)> build;
    Bytes golden;
};

// The lambda holds its own copy of the entry. A reference would dangle, since the parameter is
// gone by the time a test calls the returned function.
template <typename Entry>
std::function<bool(ConfigMessage&)> One(Entry entry) {
    return [entry](ConfigMessage& message) { return AppendEntry(message, entry); };
}

// Sets three of the nine texts and leaves the rest empty, so both padded texts and bare 4-byte
// ones occur. The size sum in the list test counts on exactly this split and on the lengths of the
// three texts.
AgentSkillGroupMemberEntry Agent() {
    AgentSkillGroupMemberEntry e;
    e.m_SkillTargetID = 5001;
    e.m_AgentDeskSettingsID = 7;
    e.m_TempAgent = 1;
    e.m_Supervisor = 0;
    e.m_LoginDisabled = 0;
    e.m_UserDeletable = 1;
    e.m_SSOEnabled = 1;
    e.m_VerificationStatus = -2;
    e.m_DefaultSkillGroupSkillTargetID = 6001;
    e.m_Password = "pw";
    e.m_PeripheralNumber = "1001";
    e.m_FirstName = "Ann";
    // The list shows up twice in the body: its length 2 is the third word of the fixed part, and
    // the two IDs are the last words of the entry.
    e.m_SkillGroupSkillTargetIDs = {6001, 6002};
    return e;
}

SkillGroupConfigEntry SkillGroup() {
    SkillGroupConfigEntry e;
    e.m_SkillTargetID = 6001;
    e.m_PeripheralNumber = 3;
    e.m_AvailableHoldoffDelay = 10;
    // A negative value in a 16-bit field: it must come out as FE FF followed by two zero padding
    // bytes, not as a sign-extended 32-bit word.
    e.m_Priority = -2;
    e.m_MRDomainID = 1;
    e.m_IsIPTA = 1;
    e.m_IsDefaultEntry = 0;
    e.m_UserDeletable = 1;
    e.m_EnterpriseName = "SG1";
    return e;
}

// With its two members this entry takes 72 bytes: 32 fixed, 24 for five texts (four empty ones of
// 4 bytes, "Svc" with 8) and 16 for the members. The short-buffer test relies on these sizes.
ServiceMemberEntry Service() {
    ServiceMemberEntry e;
    e.m_SkillTargetID = 7001;
    e.m_PeripheralNumber = 4;
    e.m_ServiceLevelThreshold = 20;
    e.m_ServiceLevelType = 1;
    e.m_PeripheralServiceLevelType = 2;
    e.m_MRDomainID = 1;
    e.m_UserDeletable = 0;
    e.m_EnterpriseName = "Svc";
    // Each member is written as two words behind the last text, so the pairs end the body as 6001,
    // 1, 6002, 2.
    e.m_Members = {{6001, 1}, {6002, 2}};
    return e;
}

// The seven numbers all differ, so two swapped fields would change the bytes. The 7-character text
// needs 2 + 7 + 1 = 10 bytes and is padded to 12.
PeripheralTargetConfigEntry Target() {
    PeripheralTargetConfigEntry e;
    e.m_RouteID = 11;
    e.m_ServicePeripheralNumber = 12;
    e.m_SkillTargetType = 13;
    e.m_TrunkGroupPeripheralNumber = 3;
    e.m_DelayBeforeQueue = 14;
    e.m_PeripheralTargetID = 15;
    e.m_NetworkTrunkGroupID = 16;
    e.m_DNIS = "5551234";
    return e;
}

// The values count from 1 to 32 in the order of the words in the body. A field written to the
// wrong offset therefore shows in the golden comparison as a number out of sequence, and the
// number tells which field it is.
AgentDeskSettingsConfigEntry Desk() {
    AgentDeskSettingsConfigEntry e;
    e.m_AgentDeskSettingsID = 1;
    e.m_AvailAfterIncoming = 2;
    e.m_AvailAfterOutgoing = 3;
    e.m_WrapupDataIncomingMode = 4;
    e.m_WrapupDataOutgoingMode = 5;
    e.m_AutoAnswerEnabled = 6;
    e.m_IdleReasonRequired = 7;
    e.m_LogoutNonActivityTime = 8;
    e.m_LogoutReasonRequired = 9;
    e.m_SupervisorCallsAllowed = 10;
    e.m_OutboundAccessLocal = 11;
    e.m_OutboundAccessInternational = 12;
    e.m_OutboundAccessNational = 13;
    e.m_OutboundAccessPrivateNet = 14;
    e.m_OutboundAccessOperatorAssisted = 15;
    e.m_OutboundAccessPBX = 16;
    e.m_NonACDCallAllowed = 17;
    e.m_QualityRecordingRate = 18;
    e.m_RingNoAnswerTime = 19;
    e.m_AgentCanSelectGroup = 20;
    e.m_RemoteLoginWithoutDesktop = 21;
    e.m_SilentMonitorWarningMessage = 22;
    e.m_SilentMonitorAudibleIndication = 23;
    e.m_SupervisorAssistCallMethod = 24;
    e.m_EmergencyCallMethod = 25;
    e.m_AutoRecordOnEmergency = 26;
    e.m_RecordingMode = 27;
    e.m_WorkModeTimer = 28;
    e.m_RingNoAnswerDialedNumberID = 29;
    e.m_RemoteAgentType = 30;
    e.m_ACDSharedLineUsage = 31;
    e.m_PlayZipTone = 32;
    e.m_DefaultDevicePortAddress = "10.0.0.1";
    return e;
}

// Every entry kind once (kind 15 twice), each in a message of its own, against bytes laid out by hand.
TEST(QtfConfigEntriesTest, GoldenBodiesOfEveryKind) {
    // A text is laid out as a 16-bit length, the characters, a NUL and zeros up to the next
    // multiple of four. "pw" takes 2 + 2 + 1 = 5 bytes and fills 8, while "x" takes exactly 4 and
    // needs no padding. The length counts neither the NUL nor the padding.
    const KindCase cases[] = {
        {"agent with two skill groups", 3, One(Agent()),
         Cat({Header(3, 1),
              W({5001, 7, 2, 1, 0, 0, 1}),
              {0x01, 0x00, 0xFE, 0xFF},  // SSOEnabled 1, VerificationStatus -2 (16 bits each)
              W({6001}),
              kEmpty,                                  // ConfigParam
              {2, 0, 'p', 'w', 0, 0, 0, 0},            // Password
              {4, 0, '1', '0', '0', '1', 0, 0},        // PeripheralNumber
              kEmpty,                                  // EnterpriseName
              {3, 0, 'A', 'n', 'n', 0, 0, 0},          // FirstName
              kEmpty, kEmpty, kEmpty, kEmpty,          // LastName, LoginName, Description, Enc2Password
              W({6001, 6002})})},                      // the skill group list
        {"trunk", 4, One(TrunkEntry{7, 1001, -1}), Cat({Header(4, 1), W({7, 1001, -1})})},
        {"skill group", 5, One(SkillGroup()),
         Cat({Header(5, 1), W({6001, 3, 10}),
              {0xFE, 0xFF, 0, 0},  // Priority -2 (16 bits), two bytes padding
              W({1, 1, 0, 1}), kEmpty, kEmpty, {3, 0, 'S', 'G', '1', 0, 0, 0}, kEmpty, kEmpty})},
        {"service with two members", 6, One(Service()),
         Cat({Header(6, 1), W({7001, 4, 20, 1, 2, 2, 1, 0}), kEmpty, kEmpty, {3, 0, 'S', 'v', 'c', 0, 0, 0},
              kEmpty, kEmpty, W({6001, 1, 6002, 2})})},
        {"peripheral target", 8, One(Target()),
         Cat({Header(8, 1), W({11, 12, 13, 3, 14, 15, 16}),
              {7, 0, '5', '5', '5', '1', '2', '3', '4', 0, 0, 0}})},
        {"trunk group", 9, One(TrunkGroupConfigEntry{21, 22, 23, 24, "ext", ""}),
         Cat({Header(9, 1), W({21, 22, 23, 24}), {3, 0, 'e', 'x', 't', 0, 0, 0}, kEmpty})},
        {"dialed number", 10, One(DialedNumberConfigEntry{31, 1, 0, 1, "800"}),
         Cat({Header(10, 1), W({31, 1, 0, 1}), {3, 0, '8', '0', '0', 0, 0, 0}})},
        {"peripheral monitor", 11, One(PeripheralMonitorConfigEntry{41, 2, "", "abcd"}),
         Cat({Header(11, 1), W({41, 2}), kEmpty, {4, 0, 'a', 'b', 'c', 'd', 0, 0}})},
        {"dialed number plan", 12, One(DialedNumberPlanConfigEntry{51, 1, 31, "9*", ""}),
         Cat({Header(12, 1), W({51, 1, 31}), {2, 0, '9', '*', 0, 0, 0, 0}, kEmpty})},
        {"agent desk settings", 13, One(Desk()),
         Cat({Header(13, 1), W({1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32}),
              {8, 0, '1', '0', '.', '0', '.', '0', '.', '1', 0, 0}})},
        {"agent team", 14, One(AgentTeamConfigEntry{61, 62, 63}), Cat({Header(14, 1), W({61, 62, 63})})},
        {"two agent team members", 15,
         [](ConfigMessage& m) {
             // Two appends to one message must leave the entries back to back with nothing between
             // them, and the header count at 2.
             return AppendEntry(m, AgentTeamMemberConfigEntry{61, 5001}) &&
                    AppendEntry(m, AgentTeamMemberConfigEntry{61, 5002});
         },
         Cat({Header(15, 2), W({61, 5001, 61, 5002})})},
        {"device target", 16, One(DeviceTargetConfigEntry{81, 1, 2, "", "x"}),
         Cat({Header(16, 1), W({81, 1, 2}), kEmpty, {1, 0, 'x', 0}})},
        {"expanded call variable", 17, One(ExpandedCallVariableConfigEntry{91, 40, 0, 0, 1, 1, "user.var"}),
         Cat({Header(17, 1), W({91, 40, 0, 0, 1, 1}), {8, 0, 'u', 's', 'e', 'r', '.', 'v', 'a', 'r', 0, 0}})},
        {"agent team supervisor", 21, One(AgentTeamSupervisorConfigEntry{61, 5003}),
         Cat({Header(21, 1), W({61, 5003})})},
        {"media routing domain", 22, One(MediaRoutingDomainConfigEntry{1, 4}), Cat({Header(22, 1), W({1, 4})})},
        {"agent attribute flag", 23, One(AgentAttributeFlagConfigEntry{5001, 0xA5}),
         Cat({Header(23, 1), W({5001}), {0xA5, 0, 0, 0}})},  // one byte, three bytes padding
        {"agent target rule", 24, One(AgentTargetRuleConfigEntry{71}), Cat({Header(24, 1), W({71})})},
        {"agent target rule range", 25, One(AgentTargetRuleRange{71, 72, "100", "1999"}),
         Cat({Header(25, 1), W({71, 72}), {3, 0, '1', '0', '0', 0, 0, 0}, {4, 0, '1', '9', '9', '9', 0, 0}})},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh message for each case keeps the count and the used size of one case out of the
        // next. Operation 1 must come out as action 1 in the second header word.
        ConfigMessage message(5000, 1, c.kind);
        // A failed append ends the whole test here, as the comparison below would only report a
        // body that is incomplete. A mismatch of bytes, in contrast, lets the remaining cases run.
        ASSERT_TRUE(c.build(message));
        EXPECT_EQ(Bytes(message.Data(), message.Data() + message.Size()), c.golden);
    }
}

// The kinds' own constants: the kind numbers and fixed sizes of the entry table.
TEST(QtfConfigEntriesTest, KindsAndFixedSizes) {
    // The expected numbers are written out instead of derived, so a changed constant is noticed.
    // Fixed sizes include padding: a skill group has 12 bytes of words, 4 for the 16-bit priority
    // with its padding and 16 more bytes of words, 32 in all. Trailing texts start at this size.
    const struct {
        int32_t kind;
        int32_t expectedKind;
        size_t fixedSize;
        size_t expectedFixedSize;
    } cases[] = {
        {AgentSkillGroupMemberEntry::kKind, 3, AgentSkillGroupMemberEntry::kFixedSize, 36},
        {TrunkEntry::kKind, 4, TrunkEntry::kFixedSize, 12},
        {SkillGroupConfigEntry::kKind, 5, SkillGroupConfigEntry::kFixedSize, 32},
        {ServiceMemberEntry::kKind, 6, ServiceMemberEntry::kFixedSize, 32},
        {PeripheralTargetConfigEntry::kKind, 8, PeripheralTargetConfigEntry::kFixedSize, 28},
        {TrunkGroupConfigEntry::kKind, 9, TrunkGroupConfigEntry::kFixedSize, 16},
        {DialedNumberConfigEntry::kKind, 10, DialedNumberConfigEntry::kFixedSize, 16},
        {PeripheralMonitorConfigEntry::kKind, 11, PeripheralMonitorConfigEntry::kFixedSize, 8},
        {DialedNumberPlanConfigEntry::kKind, 12, DialedNumberPlanConfigEntry::kFixedSize, 12},
        {AgentDeskSettingsConfigEntry::kKind, 13, AgentDeskSettingsConfigEntry::kFixedSize, 128},
        {AgentTeamConfigEntry::kKind, 14, AgentTeamConfigEntry::kFixedSize, 12},
        {AgentTeamMemberConfigEntry::kKind, 15, AgentTeamMemberConfigEntry::kFixedSize, 8},
        {AgentTeamSupervisorConfigEntry::kKind, 21, AgentTeamSupervisorConfigEntry::kFixedSize, 8},
        {MediaRoutingDomainConfigEntry::kKind, 22, MediaRoutingDomainConfigEntry::kFixedSize, 8},
        {AgentAttributeFlagConfigEntry::kKind, 23, AgentAttributeFlagConfigEntry::kFixedSize, 8},
        {AgentTargetRuleConfigEntry::kKind, 24, AgentTargetRuleConfigEntry::kFixedSize, 4},
        {AgentTargetRuleRange::kKind, 25, AgentTargetRuleRange::kFixedSize, 8},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.kind, c.expectedKind);
        EXPECT_EQ(c.fixedSize, c.expectedFixedSize) << "kind " << c.kind;
    }
}

// An agent without skill groups ends at its last string; a text no 16-bit length can describe fails the
// check of every kind with strings, and so does a list word with no room left.
TEST(QtfConfigEntriesTest, ListsAndOverlongTextsAgainstTheCheck) {
    AgentSkillGroupMemberEntry agent = Agent();
    agent.m_SkillGroupSkillTargetIDs.clear();
    ConfigMessage noGroups(5000, 1, agent.kKind);
    ASSERT_TRUE(AppendEntry(noGroups, agent));
    // Header 16, fixed part 36, six empty texts of 4 bytes and three short texts of 8 bytes give
    // 100. An empty list adds no bytes at all.
    EXPECT_EQ(noGroups.Size(), 16u + 36 + 4 * 6 + 8 * 3);

    // A 16-bit length ends at 65535. Cut to 16 bits, 70000 would turn into 4464, so the entry must
    // be refused rather than written with a wrong length.
    const std::string overlong(70000, 'q');
    agent.m_Description = overlong;
    SkillGroupConfigEntry skillGroup = SkillGroup();
    skillGroup.m_PeripheralName = overlong;
    ServiceMemberEntry service = Service();
    service.m_Extension = overlong;
    PeripheralTargetConfigEntry target = Target();
    target.m_DNIS = overlong;
    AgentDeskSettingsConfigEntry desk = Desk();
    desk.m_DefaultDevicePortAddress = overlong;
    // The long text sits in different positions, sometimes first and sometimes last among the
    // texts, so a refusal must also survive shorter texts that are written after it.
    const std::function<bool(ConfigMessage&)> failing[] = {
        One(agent),
        One(skillGroup),
        One(service),
        One(target),
        One(TrunkGroupConfigEntry{1, 1, 1, 1, "", overlong}),
        One(DialedNumberConfigEntry{1, 1, 0, 0, overlong}),
        One(PeripheralMonitorConfigEntry{1, 1, overlong, ""}),
        One(DialedNumberPlanConfigEntry{1, 1, 1, "", overlong}),
        One(desk),
        One(AgentTargetRuleRange{1, 2, overlong, ""}),
    };
    for (size_t i = 0; i < std::size(failing); ++i) {
        // A new message for each case, so that space taken by an earlier failed append cannot be
        // the reason for a later failure.
        ConfigMessage message(5000, 1, 3);
        EXPECT_FALSE(failing[i](message)) << "case " << i;
    }

    // A service whose entry reserves less than its members need: the last member word is not written.
    std::vector<uint8_t> buffer(32 + 20 + 12, 0);
    // Of the 64 bytes, the fixed part takes 32 and the texts 24, which leaves 8 for members that
    // need 16. The first member fits and fills the buffer exactly; the words of the second are
    // refused. The end position alone would look right here, so the check has to remember the
    // refusal.
    EntryWriter writer(buffer.data(), buffer.size(), ServiceMemberEntry::kFixedSize);
    Service().Write(writer);
    EXPECT_FALSE(writer.EndsAtReservedSize());
}

TEST(QtfConfigEntriesTest, ServiceLevelInForce) {
    const int32_t objectThreshold = 30;
    const int32_t objectUnset = -1;
    const int32_t domainThreshold = 45;
    // A null pointer stands for an object or domain that was not found, which is a different case
    // from one found with the unset value.
    const struct {
        const char* name;
        int32_t service;
        const int32_t* object;
        const int32_t* domain;
        int32_t expected;
    } cases[] = {
        {"the service's own", 20, &objectThreshold, &domainThreshold, 20},
        {"the service level object's", -1, &objectThreshold, &domainThreshold, 30},
        {"no object: the domain's", -1, nullptr, &domainThreshold, 45},
        {"object unset: the domain's", -1, &objectUnset, &domainThreshold, 45},
        {"no object, unknown domain", -1, nullptr, nullptr, 0},
    };
    // The second argument is the value that means unset, -1 for thresholds. When nothing supplies
    // a value the result is 0, not that marker.
    for (const auto& c : cases) {
        EXPECT_EQ(ServiceLevelInForce(c.service, -1, c.object, c.domain), c.expected) << c.name;
    }
    // The type: 0 is unset.
    const int32_t objectType = 2;
    const int32_t domainType = 3;
    // Here 0 is the unset marker, so the same calls fall through from the service's 1 to the
    // object's 2 and then the domain's 3.
    EXPECT_EQ(ServiceLevelInForce(1, 0, &objectType, &domainType), 1);
    EXPECT_EQ(ServiceLevelInForce(0, 0, &objectType, &domainType), 2);
    EXPECT_EQ(ServiceLevelInForce(0, 0, nullptr, &domainType), 3);
}

}  // namespace qtf_config_entries_test_local
