/*
 * Checks the TDM download at three levels: the order of the sections on the wire, the exact bytes
 * of one agent record, and the choice of agents. The fixture puts a recording sink in place of the
 * real transport, and Sections reads the table number and record count back out of each recorded
 * message. The peripheral is made by the first AddAgent, so a test that adds no agent runs on a
 * node without one. The expected record is put together by the chained Bytes writer, independently
 * of the code under test.
 */
#include "flavour/tdm/cti/tdm_cti_config_download.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cti/cti_test_fixture.h"
#include "model/agent/agent.h"
#include "model/agent/agent_config.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/mrd_list_entry.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agent_providers.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"
#include "transport/pipe_test_support.h"
#include "transport/process_identity.h"
#include "transport/xrb/xrb_send_sink.h"

namespace tdm_cti_config_download_test_local {

using cti_test::kCtiHandle;

// Little-endian words and halves, and floating strings, as a golden record is written.
struct Bytes {
    Bytes& W(int32_t v) {
        const size_t at = b.size();
        b.resize(at + 4);
        platform::StoreU32(b.data() + at, static_cast<uint32_t>(v));
        return *this;
    }
    Bytes& H(int32_t v) {
        const size_t at = b.size();
        b.resize(at + 2);
        platform::StoreU16(b.data() + at, static_cast<uint16_t>(v));
        return *this;
    }
    // Writes a 16-bit length, the text, and zeros up to a multiple of four with at least one zero
    // after the text. The whole field takes (n + 6) & ~3 bytes: "/X" takes 8 (2 + 2 + 4 zeros),
    // "1001" takes 8 (2 + 4 + 2), and an empty text takes 4.
    Bytes& S(const std::string& t) {
        H(static_cast<int32_t>(t.size()));
        b.insert(b.end(), t.begin(), t.end());
        b.resize(b.size() + ((t.size() + 6) & ~size_t{3}) - 2 - t.size(), 0);
        return *this;
    }
    std::vector<uint8_t> b;
};

class TdmConfigDownloadTest : public cti_test::CtiTest {
  protected:
    void SetUp() override {
        CtiTest::SetUp();
        SetProcessIdentity(&identity);
        // From here on, messages end up in `sink`, where the tests read them.
        SetXRBSendSink(&sink);
        cti = MakeBlock();
        peripheral_agents::InstallPeripheralAgents();
    }
    void TearDown() override {
        // Null when the test added no agent. The peripheral and its agents go before the agents
        // part is uninstalled below.
        if (peripheral != nullptr) {
            peripheral->RemoveAllObjects();
            DestroyObject(peripheral);
        }
        peripheral_agents::UninstallPeripheralAgents();
        SetXRBSendSink(nullptr);
        SetProcessIdentity(nullptr);
        CtiTest::TearDown();
    }
    Agent* AddAgent(const char* number, int32_t id) {
        if (peripheral == nullptr) {
            peripheral = new Peripheral(5000, "PR1", 12);
            peripheral->Register();
        }
        // The last argument makes the agent configured, without which IsAgentSent would turn it
        // down whatever its number.
        return PeripheralAgents::Of(*peripheral).AddAgent(number, id, true);
    }
    // The tables of the messages sent, in order, and the record counts.
    std::vector<std::pair<int32_t, int32_t>> Sections() {
        std::vector<std::pair<int32_t, int32_t>> list;
        for (const auto& m : sink.Sent()) {
            EXPECT_EQ(m.destination, kCtiHandle);
            EXPECT_EQ(m.messageClass, 17);
            EXPECT_EQ(m.messageType, 5);
            // Offsets 8 and 12 lie inside the 20-byte header. A shorter body is left out, which
            // shows as a missing pair in the comparison.
            if (m.body.size() < 20) continue;
            list.emplace_back(static_cast<int32_t>(platform::LoadU32(m.body.data() + 8)),
                              static_cast<int32_t>(platform::LoadU32(m.body.data() + 12)));
        }
        return list;
    }

    ProcessIdentityRecord identity;
    transport_test::RecordingSink sink;
    CTICtrlBlock* cti = nullptr;
    Peripheral* peripheral = nullptr;
};

// No MRD and no terminal section, the configuration keys before the desk settings, the end marker last;
// a node without agents sends an agent message holding only its header.
TEST_F(TdmConfigDownloadTest, TheTypesGoInTheTdmOrder) {
    tdm_cti::SendTdmConfigurationData(*cti);
    // Pairs of table number and record count. On this empty node only the configuration keys (10)
    // bring a record; every other section is sent with a count of 0.
    const std::vector<std::pair<int32_t, int32_t>> expected = {{11, 0}, {1, 0},  {2, 0}, {4, 0}, {3, 0},
                                                               {5, 0},  {6, 0},  {7, 0}, {8, 0}, {9, 0},
                                                               {10, 1}, {12, 0}, {0, 0}};
    EXPECT_EQ(Sections(), expected);
    const auto sent = sink.Sent();
    ASSERT_EQ(sent.size(), expected.size());
    // Index 5 is the agent section, the sixth in the order.
    EXPECT_EQ(sent[5].body.size(), 20u);
}

TEST_F(TdmConfigDownloadTest, GoldenAgentRecord) {
    Agent* agent = AddAgent("1001", 4001);
    AgentConfig config;
    config.SkillTargetID = 4001;
    config.ConfigParam = "/X";
    config.Password = "s3cret";
    config.AgentDeskSettingsID = 3;
    config.LoginDisabled = 1;
    config.UserDeletable = 1;
    config.DepartmentID = 9;
    config.EnterpriseName = "Ann.Lee";
    config.FirstName = "Ann";
    config.LastName = "Lee";
    config.LoginName = "alee";
    config.Description = "desk";
    config.TerminalName = "term";  // not in the TDM record
    agent->SetConfiguration(config, true);
    // MRD 1 is listed for its membership; MRD 5's membership names no skill group statistics, so MRD 5 is
    // left out but its skill group's id is sent; MRD 7 has no entry on the agent.
    agent->AddSkillGroup(6001, 1, 11, true);
    agent->AddSkillGroup(6005, 5, 15, true);
    // The state differs from the MRD id, so that a record with the two mixed up would not match;
    // it comes back as H(3) below.
    agent->GetMRDListEntry(1)->SetStateAndInitTime(3);
    const std::vector<uint8_t> record = tdm_cti::TdmAgentRecord(*peripheral, *agent, {1, 5, 7});
    Bytes golden;
    // Twelve words: two skill groups but one MRD entry, then the flags, peripheral 5000 and
    // department 9. The supervisor flag is read from the agent because the configuration above
    // does not set it.
    golden.W(4001).W(3).W(2).W(1).W(0).W(agent->GetSupervisor()).W(1).W(1).W(5000).W(9).W(0).W(0);
    golden.S("/X").S("s3cret").S("1001").S("Ann.Lee").S("Ann").S("Lee").S("alee").S("desk").S("");
    // Both skill group ids come first, then the single MRD entry: MRD 1, state 3 and the zero
    // half.
    golden.W(6001).W(6005).W(1).H(3).H(0);
    EXPECT_EQ(record, golden.b);
    EXPECT_TRUE(Traced(
        "CTICtrlBlock::SendConfigurationData -  MRDListEntry not found on agent 1001 for MR Domain = 7 !"));
}

TEST_F(TdmConfigDownloadTest, AgentsWhosePeripheralNumberBeginsWithNVStayOut) {
    struct Case {
        const char* number;
        bool sent;
    };
    // Both letters must match in the first two places, in either case: a lone "N", "NA" and the
    // swapped "VN" are all sent.
    const Case cases[] = {{"NV100", false}, {"nV100", false}, {"nv1", false}, {"Nv", false},
                          {"NA100", true},  {"N", true},      {"VN1", true},  {"1001", true}};
    int32_t id = 4100;
    for (const Case& c : cases) {
        Agent* agent = AddAgent(c.number, ++id);
        EXPECT_EQ(tdm_cti::IsAgentSent(*agent), c.sent) << c.number;
    }
    // This number would pass the test of the letters, so the refusal can come only from the
    // missing configuration.
    Agent* unconfigured = PeripheralAgents::Of(*peripheral).AddAgent("2002", 4200, false);
    EXPECT_FALSE(tdm_cti::IsAgentSent(*unconfigured));
}

}  // namespace tdm_cti_config_download_test_local
