#include "model/agent/agent_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "config/decoders/config_rows.h"
#include "controller/qvo_ctrl_block.h"
#include "model/agent/agent.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/agent_test_support.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_config_peripheral.h"
#include "platform/byte_order.h"

namespace agent_config_test_local {

namespace as = agent_state;

// Accepts refusals of the agent table only; a test that decodes attribute rows would need another
// expected table number. The reasons pile up until a test clears them.
struct Reasons : config_rows::RowReporter {
    std::vector<std::string> reasons;
    void RowRefused(uint16_t table, const char* reason) override {
        EXPECT_EQ(table, 1);
        reasons.emplace_back(reason);
    }
};

// The peripheral side the decoder asks: agents by number, the default skill group of voice, kept groups.
struct ConfigPeripheral : AgentConfigPeripheral {
    std::map<std::string, Agent*> agents;
    int32_t defaultVoiceGroup = -1;
    std::vector<int32_t> kept;
    // Uses find rather than the index operator, so asking for an unknown number does not add a
    // null entry to the map.
    Agent* FindAgentByPeripheralNumber(PeripheralBase&, const char* number) override {
        auto found = agents.find(number);
        return found != agents.end() ? found->second : nullptr;
    }
    // MRD 1 plays the voice domain here. Any other domain gets -1, the value for which the decoder
    // adds no default group.
    int32_t FindDefaultSkillGroupSkillTargetID(PeripheralBase&, int32_t mrdID) override {
        return mrdID == 1 ? defaultVoiceGroup : -1;
    }
    // Mode 1 is what a row decode passes. An attribute assignment passes 0 and would fail this
    // expectation.
    void AddKeptSkillGroupMemberships(PeripheralBase&, AgentConfig& record, int32_t mode, int32_t) override {
        EXPECT_EQ(mode, 1);
        // Goes through the public AddSkillGroup, so the kept groups land in the list at the moment
        // of the call, ahead of the row's own.
        for (int32_t id : kept) record.AddSkillGroup(id);
    }
};

// The fields of an agent row as the central controller sends them.
struct Row {
    int32_t skillTargetID = 5001;
    int32_t deskSettings = 17;
    // Matches the peripheral that the fixture adds in SetUp. With an ID that was not added, the
    // skill-group list would stay empty.
    uint16_t peripheralID = 5;
    int32_t department = 9;
    int16_t traceMode = 2;
    int16_t tempAgent = 0;
    uint8_t supervisor = 1, loginDisabled = 0, userDeletable = 1, verification = 3;
    int32_t defaultGroup = 6100;
    uint8_t sso = 1;
    // Nine texts in row order. The tests overwrite index 0 (ConfigParam) and index 2
    // (PeripheralNumber), so these positions must not shift.
    std::vector<std::string> texts = {"", "pw", "123", "Ann.Lee", "Ann", "Lee", "alee", "desk", "pw2"};
    std::vector<int32_t> groups = {6001, 6002};
    // Three entries, an odd count, so a default row ends with two bytes of padding.
    std::vector<uint16_t> services = {1, 2, 7};

    // Appends in the order the decoder reads: the fixed part, the texts, the groups, the services,
    // then the padding.
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> out(32, 0);
        platform::StoreU32(&out[0], static_cast<uint32_t>(skillTargetID));
        platform::StoreU32(&out[4], static_cast<uint32_t>(deskSettings));
        platform::StoreU16(&out[8], peripheralID);
        platform::StoreU32(&out[10], static_cast<uint32_t>(department));
        // Both counts come from the vectors themselves, so a test that changes a list cannot leave
        // a stale count in the row.
        platform::StoreU16(&out[14], static_cast<uint16_t>(groups.size()));
        platform::StoreU16(&out[16], static_cast<uint16_t>(services.size()));
        platform::StoreU16(&out[18], static_cast<uint16_t>(traceMode));
        platform::StoreU16(&out[20], static_cast<uint16_t>(tempAgent));
        out[22] = supervisor;
        out[23] = loginDisabled;
        out[24] = userDeletable;
        out[25] = verification;
        platform::StoreU32(&out[26], static_cast<uint32_t>(defaultGroup));
        out[30] = sso;
        // A value other than zero would show up in a test if the decoder began to take this byte
        // into a field.
        out[31] = 0xEE;  // not read
        for (const std::string& text : texts) {
            const size_t at = out.size();
            // Room for the two-byte length, the text and at least one zero byte, rounded up to a
            // multiple of four. An empty text takes (0 + 6) & ~3 = 4 bytes, "pw" takes 8 and
            // "Ann.Lee" takes 12.
            out.resize(at + ((text.size() + 6) & ~size_t{3}), 0);
            platform::StoreU16(&out[at], static_cast<uint16_t>(text.size()));
            std::copy(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(at + 2));
        }
        for (int32_t id : groups) {
            const size_t at = out.size();
            out.resize(at + 4);
            platform::StoreU32(&out[at], static_cast<uint32_t>(id));
        }
        for (uint16_t type : services) {
            const size_t at = out.size();
            out.resize(at + 2);
            platform::StoreU16(&out[at], type);
        }
        // Mirrors the decoder's rule for an odd count; without these two bytes the row would be
        // refused.
        if (services.size() % 2 != 0) out.resize(out.size() + 2, 0);
        return out;
    }
};

class AgentConfigTest : public agent_test::AgentModelTest {
  protected:
    // The base class goes first because the control block used below comes from it. Client type 13
    // is not one of the types that get a default skill group, so plain tests see only kept groups
    // and the row's own.
    void SetUp() override {
        AgentModelTest::SetUp();
        SetAgentConfigPeripheral(&side);
        peripheral = block->AddPeripheral(5, "PR5", 13);
    }
    void TearDown() override {
        // The setter was given the address of a fixture member, so it is reset before the fixture
        // goes away.
        SetAgentConfigPeripheral(nullptr);
        AgentModelTest::TearDown();
    }
    // Decodes one row from the start of the bytes with update type 3. The pointer stored in next
    // leads into the caller's vector and means nothing once that vector is gone; after a refusal
    // it still equals the start.
    std::unique_ptr<AgentConfig> Decode(const std::vector<uint8_t>& bytes, const uint8_t** next = nullptr) {
        const uint8_t* cursor = bytes.data();
        auto record = AgentConfig::BuildConfigData(3, cursor, bytes.data() + bytes.size(), reasons);
        if (next != nullptr) *next = cursor;
        return record;
    }
    ConfigPeripheral side;
    Reasons reasons;
    PeripheralBase* peripheral = nullptr;
};

// A golden row of a peripheral's agent: every field at its offset, the lists, and the next row right after
// the padding of the odd service list.
TEST_F(AgentConfigTest, TheGoldenRowDecodesEveryFieldAndEndsAfterItsPadding) {
    Row row;
    std::vector<uint8_t> bytes = row.Bytes();
    // Taken before the second row is appended, since it marks where the cursor has to stop.
    const size_t first = bytes.size();
    // 32 fixed + strings (4 + 8 + 8 + 12 + 8 + 8 + 8 + 8 + 8) + 2 groups + 3 services + 2 padding.
    ASSERT_EQ(first, 32u + 72u + 8u + 6u + 2u);
    Row second;
    second.skillTargetID = 5002;
    second.texts[2] = "124";
    // An even count, so this row has no padding and is 32 + 72 + 8 + 4 = 116 bytes long.
    second.services = {4, 5};
    const std::vector<uint8_t> more = second.Bytes();
    bytes.insert(bytes.end(), more.begin(), more.end());

    const uint8_t* next = nullptr;
    auto record = Decode(bytes, &next);
    ASSERT_NE(record, nullptr);
    // If the padding were left out of the step, the cursor would stop two bytes early and the next
    // row would be read from the wrong offset.
    EXPECT_EQ(next, bytes.data() + first);
    EXPECT_EQ(record->UpdateType, 3);
    EXPECT_EQ(record->SkillTargetID, 5001);
    EXPECT_EQ(record->AgentDeskSettingsID, 17);
    EXPECT_EQ(record->PeripheralID, 5);
    EXPECT_EQ(record->DepartmentID, 9);
    EXPECT_EQ(record->AgentTraceMode, 2);
    EXPECT_EQ(record->TempAgent, 0);
    EXPECT_EQ(record->Supervisor, 1);
    EXPECT_EQ(record->LoginDisabled, 0);
    EXPECT_EQ(record->UserDeletable, 1);
    EXPECT_EQ(record->VerificationStatus, 3);
    EXPECT_EQ(record->DefaultSkillGroupSkillTargetID, 6100);
    EXPECT_EQ(record->SSOEnabled, 1);
    EXPECT_EQ(record->ConfigParam, "");
    EXPECT_EQ(record->Password, "pw");
    EXPECT_EQ(record->PeripheralNumber, "123");
    EXPECT_EQ(record->EnterpriseName, "Ann.Lee");
    EXPECT_EQ(record->FirstName, "Ann");
    EXPECT_EQ(record->LastName, "Lee");
    EXPECT_EQ(record->LoginName, "alee");
    EXPECT_EQ(record->Description, "desk");
    EXPECT_EQ(record->Enc2Password, "pw2");
    ASSERT_EQ(record->GetNumSkillGroups(), 2);
    EXPECT_EQ(record->GetSkillGroup(0).SkillTargetID, 6001);
    EXPECT_EQ(record->GetSkillGroup(1).SkillTargetID, 6002);
    // A row carries no attribute ids, so even the last of the ten slots keeps its zero.
    EXPECT_EQ(record->GetSkillGroup(1).AttributeIDs[9], 0);
    EXPECT_EQ(record->Services, (std::vector<int32_t>{1, 2, 7}));

    // The second row (even service count: no padding) ends exactly at the end of the section.
    auto again =
        Decode(std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(first), bytes.end()), &next);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->PeripheralNumber, "124");
    EXPECT_EQ(again->Services, (std::vector<int32_t>{4, 5}));
    // Covers both decodes, because the reasons are not cleared in between.
    EXPECT_TRUE(reasons.reasons.empty());
}

// The row builder above against the bytes written out by hand: a small row of agent "7".
TEST_F(AgentConfigTest, TheRowBuilderWritesTheGoldenLayout) {
    Row row;
    // Four different bytes make the byte order visible: the row must begin with 04 03 02 01.
    row.skillTargetID = 0x01020304;
    row.texts = {"", "", "7", "", "", "", "", "", ""};
    row.groups = {0x6001};
    row.services = {9};
    // clang-format off
    const std::vector<uint8_t> golden = {
        0x04, 0x03, 0x02, 0x01,  17, 0, 0, 0,  5, 0,  9, 0, 0, 0,  1, 0,  1, 0,  2, 0,  0, 0,
        1, 0, 1, 3,  0xD4, 0x17, 0, 0,  1, 0xEE,
        0, 0, 0, 0,  0, 0, 0, 0,  1, 0, '7', 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,
        0, 0, 0, 0,  0, 0, 0, 0,
        0x01, 0x60, 0, 0,  9, 0,  0, 0};
    // clang-format on
    EXPECT_EQ(row.Bytes(), golden);
    // Decodes the handwritten bytes rather than the builder's, so the decoder is held to the
    // layout directly.
    auto record = Decode(golden);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->SkillTargetID, 0x01020304);
    EXPECT_EQ(record->PeripheralNumber, "7");
    EXPECT_EQ(record->DefaultSkillGroupSkillTargetID, 6100);
    EXPECT_EQ(record->Services, std::vector<int32_t>{9});
}

// Every row cut short is refused with its reason, the cursor left at the row's start.
TEST_F(AgentConfigTest, ARowCutShortAnywhereIsRefusedAndTheCursorStays) {
    // The default row has 120 bytes: texts up to 104, groups up to 112, services up to 118, then
    // the padding. A cut at 35 leaves 3 bytes for the first text, which needs 4. A cut at 106
    // falls inside the first group id, and one at 118 removes just the padding.
    const std::vector<uint8_t> whole = Row().Bytes();
    const std::pair<size_t, const char*> cuts[] = {
        {31, "row shorter than its fixed part"},
        {35, "string past the end of the section"},
        {whole.size() - 14, "list past the end of the section"},  // inside the skill groups
        {whole.size() - 2, "list past the end of the section"},   // the padding is missing
    };
    for (const auto& [length, reason] : cuts) {
        // The fixture's list would otherwise still hold the reason of the cut before, and the
        // count of one below would fail.
        reasons.reasons.clear();
        // Copied at exactly the cut length, so the end passed to the decoder is also the end of
        // the buffer.
        const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        const uint8_t* cursor = bytes.data();
        EXPECT_EQ(AgentConfig::BuildConfigData(1, cursor, bytes.data() + bytes.size(), reasons), nullptr)
            << length;
        EXPECT_EQ(cursor, bytes.data());
        ASSERT_EQ(reasons.reasons.size(), 1u) << length;
        EXPECT_EQ(reasons.reasons[0], reason) << length;
    }
}

// The "/ID" options of ConfigParam: taken, refused or dropped as the table says.
TEST_F(AgentConfigTest, IDOptionsOverrideThePeripheralNumberOrAreRefused) {
    // Only the address matters, since the decoder merely asks whether an agent was found. That is
    // why it needs no peripheral.
    Agent taken("0777", nullptr);
    side.agents["0777"] = &taken;
    struct Case {
        const char* configParam;
        const char* number;
        const char* wantParam;
        const char* wantNumber;
        bool event;
    } cases[] = {
        {"/ID 0123 /x", "123", "/x", "0123", false},
        {"/LOG on /ID", "123", "/LOG on /ID", "123", true},  // nothing after the option
        {"/ID   ", "123", "/ID   ", "123", true},            // only blanks after it
        {"-idabc", "123", "abc", "123", false},              // no digits: the option goes
        {"/ID 77 rest", "123", "rest", "123", false},        // another value: the number stays
        {"/id 0777", "777", "/id 0777", "777", true},        // the number is another agent's
        {"-ID 5 -id 05", "5", "", "05", false},              // every option is taken in turn
    };
    // In the last case "-ID" is found first and sets "5", which equals the old number; what
    // remains is "-id 05", whose value is again 5, so the number ends as "05" and the text is
    // empty. For "/id 0777" the values agree too, but the lookup of the number comes first and
    // refuses it.
    for (const Case& c : cases) {
        Row row;
        row.texts[0] = c.configParam;
        row.texts[2] = c.number;
        // The reported events add up over the cases, so only those after this mark belong to the
        // current one.
        const size_t before = ReportedIds().size();
        auto record = Decode(row.Bytes());
        ASSERT_NE(record, nullptr) << c.configParam;
        EXPECT_EQ(record->ConfigParam, c.wantParam) << c.configParam;
        EXPECT_EQ(record->PeripheralNumber, c.wantNumber) << c.configParam;
        const std::vector<uint32_t> ids = ReportedIds();
        const bool raised = std::count(ids.begin() + static_cast<std::ptrdiff_t>(before), ids.end(),
                                       AgentConfig::kEventBadIDOption) > 0;
        EXPECT_EQ(raised, c.event) << c.configParam;
    }
}

// On a call-manager peripheral the voice MRD's default skill group comes first, then the memberships the
// peripheral keeps, then the row's; an unknown peripheral leaves the list empty.
TEST_F(AgentConfigTest, SkillGroupListPutsTheDefaultGroupFirstOnCallManagers) {
    side.defaultVoiceGroup = 6100;
    side.kept = {6900};
    // Client type 51 is one of the four for which the decoder asks for the default voice group.
    block->AddPeripheral(6, "CM6", 51);
    Row row;
    row.peripheralID = 6;
    auto record = Decode(row.Bytes());
    ASSERT_NE(record, nullptr);
    // One default group, one kept group and the two of the row.
    ASSERT_EQ(record->GetNumSkillGroups(), 4);
    EXPECT_EQ(record->GetSkillGroup(0).SkillTargetID, 6100);
    EXPECT_EQ(record->GetSkillGroup(1).SkillTargetID, 6900);
    EXPECT_EQ(record->GetSkillGroup(2).SkillTargetID, 6001);
    EXPECT_TRUE(record->HasSkillGroup(6002));
    EXPECT_FALSE(record->HasSkillGroup(6100 + 1));
    // Client type 13: no default group.
    row.peripheralID = 5;
    // Without a default group the kept one moves up to index 0.
    EXPECT_EQ(Decode(row.Bytes())->GetSkillGroup(0).SkillTargetID, 6900);
    // No peripheral 99 was added. The row is still accepted, but the rebuild stops before the kept
    // and the configured groups are added.
    row.peripheralID = 99;
    EXPECT_EQ(Decode(row.Bytes())->GetNumSkillGroups(), 0);
}

// Two characters are enough, as "Nv" shows. "N" and the empty text are too short, and "1nv" has
// the letters in the wrong place.
TEST_F(AgentConfigTest, NVPeripheralNumbersAreThoseThatBeginWithNV) {
    for (const auto& [number, nv] : std::vector<std::pair<std::string, bool>>{{"nv1", true},
                                                                              {"Nv", true},
                                                                              {"nV9", true},
                                                                              {"NVx", true},
                                                                              {"1nv", false},
                                                                              {"N", false},
                                                                              {"", false}}) {
        AgentConfig record;
        record.PeripheralNumber = number;
        EXPECT_EQ(record.IsNVPeripheralNumber(), nv) << number;
    }
}

// The agent model's view of skill groups: their media routing domain.
struct DomainStatistics : agent_test::RecordingStatistics {
    std::map<const AgentGroupPerform*, int32_t> domains;
    // The map is keyed by the address of the group, so a group must stay where it is once entered.
    // One that was never entered gets domain 0.
    int32_t GetMRDomainID(const AgentGroupPerform& group) override { return domains[&group]; }
};

// The peripheral side that records the KVQ skill-group logins and logouts the configuration asks for.
struct LoginRecorder : ConfigPeripheral {
    std::vector<std::string> log;
    // Written as "login domain/group state", for example "login 2/7001" and the state number. The
    // logout below uses the same form with the reason as its last number.
    void SkillGroupLogin(PeripheralBase&, Agent&, int32_t mrdID, int32_t id, int32_t state) override {
        log.push_back("login " + std::to_string(mrdID) + "/" + std::to_string(id) + " " +
                      std::to_string(state));
    }
    void SkillGroupLogout(PeripheralBase&, Agent&, int32_t mrdID, int32_t id, int32_t reason) override {
        log.push_back("logout " + std::to_string(mrdID) + "/" + std::to_string(id) + " " +
                      std::to_string(reason));
    }
};

class AgentSetConfigurationTest : public AgentConfigTest {
  protected:
    void SetUp() override {
        AgentConfigTest::SetUp();
        SetAgentGroupStatistics(&domains);
        // Replaces the plain peripheral that the base SetUp has just installed, so it must come
        // after that call.
        SetAgentConfigPeripheral(&recorder);
        // Group 6001 is in domain 1, the voice one; 7001 and 7002 are in domain 2, which the tests
        // use as chat.
        for (auto& [id, mrd] : std::vector<std::pair<int32_t, int32_t>>{{6001, 1}, {7001, 2}, {7002, 2}}) {
            groups[id].skillTargetID = id;
            groups[id].peripheralNumber = id % 1000;
            domains.domains[&groups[id]] = mrd;
            // Pointers into a std::map stay valid when more entries are inserted, so they can be
            // stored inside the loop.
            tables.groups[id] = &groups[id];
        }
        agent = new Agent("1001", peripheral);
        agent->Register();
        // The same id that Record uses by default. Records with another id are ignored by the
        // agent.
        agent->SetSkillTargetID(5001);
    }
    void TearDown() override {
        // The agent goes first, while the recorder is still installed and the base fixture is
        // still up.
        DestroyObject(agent);
        AgentConfigTest::TearDown();
    }
    // Builds a record without a row, so neither ID options nor kept or default groups play a part:
    // its list holds exactly the given groups, in their order.
    static AgentConfig Record(std::vector<int32_t> groups, int32_t id = 5001) {
        AgentConfig record;
        record.UpdateType = 3;
        record.SkillTargetID = id;
        record.PeripheralNumber = "1001";
        record.AgentDeskSettingsID = 17;
        for (int32_t group : groups) record.AddSkillGroup(group);
        return record;
    }
    DomainStatistics domains;
    LoginRecorder recorder;
    std::map<int32_t, AgentGroupPerform> groups;
    Agent* agent = nullptr;
};

// A record of another agent changes nothing at all.
TEST_F(AgentSetConfigurationTest, ARecordOfAnotherSkillTargetIdChangesNothing) {
    agent->SetConfiguration(Record({6001, 7001}, 5009), true);
    EXPECT_EQ(agent->GetSkillTargetID(), 5001);
    // The record carries 17, so a value still at -1 shows that the id is compared before any field
    // is taken over.
    EXPECT_EQ(agent->GetAgentDeskSettingsID(), -1);
    EXPECT_EQ(agent->FindSkillGroup(6001, 1), nullptr);
    EXPECT_EQ(TraceCount("Agent::SetConfiguration - STID:5009 does not match 5001!"), 1);
}

// A newly configured skill group of a logged-in multichannel MRD logs the agent in: NOT_READY in a
// NOT_READY MRD, BUSY_OTHER in a busy one, NOT_ACTIVE otherwise; a skill group the record drops is logged
// out (reason 0) there, while a dropped voice membership is only marked for removal.
TEST_F(AgentSetConfigurationTest, NewSkillGroupsOfALoggedInMRDLogInAndDroppedOnesLogOut) {
    agent->SetConfiguration(Record({6001}), true);
    EXPECT_EQ(agent->GetAgentDeskSettingsID(), 17);
    MRDListEntry* chat = agent->GetOrAddMRDListEntry(2);
    // Each pair holds the state of the chat domain and the state expected in the login.
    const std::pair<int32_t, int32_t> states[] = {{as::NOT_READY, as::NOT_READY},
                                                  {as::TALKING, as::BUSY_OTHER},
                                                  {as::PAUSED, as::BUSY_OTHER},
                                                  {as::READY, as::NOT_ACTIVE}};
    for (const auto& [mrdState, loginState] : states) {
        recorder.log.clear();
        // Set before the records are applied, because the login state is derived from the domain's
        // state at that time.
        chat->SetStateAndInitTime(mrdState);
        agent->SetConfiguration(Record({6001}), true);  // 7001 dropped: logged out where it was
        // Group 7001 has just been dropped, so it counts as new again and triggers a fresh login
        // in each pass.
        agent->SetConfiguration(Record({6001, 7001}), true);
        ASSERT_FALSE(recorder.log.empty()) << mrdState;
        // From the second pass on, the log may begin with the logout of 7001, so only the last
        // entry is compared.
        EXPECT_EQ(recorder.log.back(), "login 2/7001 " + std::to_string(loginState)) << mrdState;
    }
    recorder.log.clear();
    // The loop leaves 7001 configured and the domain READY. The group is therefore not new here
    // and causes no second login.
    agent->SetConfiguration(Record({7001}), true);
    EXPECT_EQ(recorder.log,
              std::vector<std::string>{});  // 7001 stays; the voice membership is not logged out
    // The dropped voice group can still be found, in contrast to a membership that is deleted at
    // once.
    ASSERT_NE(agent->FindSkillGroup(6001, 1), nullptr);
    EXPECT_TRUE(agent->FindSkillGroup(6001, 1)->IsSkillGroupNotRemoved());
    agent->SetConfiguration(Record({}), true);
    EXPECT_EQ(recorder.log, std::vector<std::string>{"logout 2/7001 0"});
    // A logged-out MRD logs nobody in or out.
    recorder.log.clear();
    chat->SetStateAndInitTime(as::LOGOUT);
    // 7002 is new to the agent, so this record adds a group and the next one drops it; both
    // directions are tried in the logged-out state.
    agent->SetConfiguration(Record({7002}), true);
    agent->SetConfiguration(Record({}), true);
    EXPECT_TRUE(recorder.log.empty());
}

}  // namespace agent_config_test_local
