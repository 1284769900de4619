#include "cti/download/cti_config_download.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/objects/call_type.h"
#include "config/rows/central_rows.h"
#include "cti/cti_configuration_download.h"
#include "cti/cti_test_fixture.h"
#include "cti/download/cti_config_records.h"
#include "model/agent/agent.h"
#include "model/agent/seams/agent_cti_configuration.h"
#include "model/multichannel/media_domains.h"
#include "model/multichannel/mrd_configuration.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral/tables/service_perform.h"
#include "model/peripheral/terminal_address.h"
#include "model/peripheral_agents/peripheral_agent_providers.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"
#include "transport/pipe_test_support.h"
#include "transport/process_identity.h"
#include "transport/xrb/xrb_send_sink.h"

namespace cti_config_download_test_local {

using cti_test::CtiTest;
using cti_test::kCtiHandle;
namespace rec = cti_config_records;

// Little-endian bytes of the words, then of the halves, as a golden record is written.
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
    // A floating string: u16 length, the text, NUL, zeros to (length + 6) & ~3.
    Bytes& S(const std::string& t) {
        H(static_cast<int32_t>(t.size()));
        b.insert(b.end(), t.begin(), t.end());
        b.resize(b.size() + ((t.size() + 6) & ~size_t{3}) - 2 - t.size(), 0);
        return *this;
    }
    std::vector<uint8_t> b;
};

class CtiConfigDownloadTest : public CtiTest {
  protected:
    void SetUp() override {
        CtiTest::SetUp();
        SetProcessIdentity(&identity);
        SetXRBSendSink(&sink);
        cti = MakeBlock();
        InstallCtiConfigurationDownload();
    }
    void TearDown() override {
        SetCtiConfigurationDownload(nullptr);
        SetAgentCtiConfiguration(nullptr);
        SetXRBSendSink(nullptr);
        SetProcessIdentity(nullptr);
        CtiTest::TearDown();
    }
    ProcessIdentityRecord identity;
    transport_test::RecordingSink sink;
    CTICtrlBlock* cti = nullptr;
};

// A model without peripherals still gets every section with its header, in the download's order, the
// configuration keys record and the end marker; each message goes to the block's CTI server as type 5.
TEST_F(CtiConfigDownloadTest, EverySectionInOrderWithTheEndMarker) {
    GetCtiConfigurationDownload().SendConfigurationData(*cti);
    const auto sent = sink.Sent();
    std::vector<int32_t> tables;
    for (const auto& m : sent) {
        EXPECT_EQ(m.destination, kCtiHandle);
        EXPECT_EQ(m.messageClass, 17);
        EXPECT_EQ(m.messageType, 5);
        ASSERT_GE(m.body.size(), 20u);
        EXPECT_EQ(platform::LoadU32(m.body.data()), 1u);       // CTI number
        EXPECT_EQ(platform::LoadU32(m.body.data() + 4), 1u);   // update kind
        EXPECT_EQ(platform::LoadU32(m.body.data() + 16), 0u);  // not incremental
        tables.push_back(static_cast<int32_t>(platform::LoadU32(m.body.data() + 8)));
        const uint32_t count = platform::LoadU32(m.body.data() + 12);
        EXPECT_EQ(count, tables.back() == rec::kTableConfigKeys ? 1u : 0u) << tables.back();
        EXPECT_EQ(m.body.size(), tables.back() == rec::kTableConfigKeys ? 84u : 20u);
    }
    EXPECT_EQ(tables, (std::vector<int32_t>{11, 1, 2, 4, 3, 5, 6, 7, 8, 9, 12, 13, 14, 10, 0}));
}

// An agent whose MRD memberships changed goes again to the CTI server through the agent model's seam: a
// message of its own with update kind 3, table 5 and the incremental flag; an agent that is not configured
// gives a message without records.
TEST_F(CtiConfigDownloadTest, AnAgentIsSentAgainAsAnUpdate) {
    peripheral_agents::InstallPeripheralAgents();
    auto* peripheral = new Peripheral(5000, "PR1", 30);
    peripheral->Register();
    Agent* configured = PeripheralAgents::Of(*peripheral).AddAgent("1001", 4001, true);
    Agent* unconfigured = PeripheralAgents::Of(*peripheral).AddAgent("1002", 4002, false);
    GetAgentCtiConfiguration().SendAgentToAllCtiServers(*configured);
    GetAgentCtiConfiguration().SendAgentToAllCtiServers(*unconfigured);
    const auto sent = sink.Sent();
    ASSERT_EQ(sent.size(), 2u);
    for (size_t i = 0; i < sent.size(); ++i) {
        const auto& m = sent[i];
        EXPECT_EQ(m.destination, kCtiHandle);
        EXPECT_EQ(m.messageType, 5);
        ASSERT_GE(m.body.size(), 20u);
        // CTI number, update kind, table, record count, incremental.
        EXPECT_EQ(platform::LoadU32(m.body.data()), 1u);
        EXPECT_EQ(platform::LoadU32(m.body.data() + 4), 3u);
        EXPECT_EQ(platform::LoadU32(m.body.data() + 8), 5u);
        EXPECT_EQ(platform::LoadU32(m.body.data() + 12), i == 0 ? 1u : 0u);
        EXPECT_EQ(platform::LoadU32(m.body.data() + 16), 1u);
    }
    ASSERT_GE(sent[0].body.size(), 24u);
    EXPECT_EQ(platform::LoadU32(sent[0].body.data() + 20), 4001u);
    EXPECT_EQ(sent[1].body.size(), 20u);
    peripheral->RemoveAllObjects();
    DestroyObject(peripheral);
    peripheral_agents::UninstallPeripheralAgents();
}

// Golden records of the tables whose objects stand alone.
TEST_F(CtiConfigDownloadTest, GoldenRecords) {
    MediaRoutingDomain domain;
    domain.m_MRDomainID = 5;
    domain.m_MediaClassID = 77;  // no such class: a duration of -1 is sent as 0
    domain.m_Interruptible = 1;
    domain.m_EnterpriseName = "Chat";
    domain.m_Description = "web chat";
    EXPECT_EQ(rec::MRDRecord(domain), Bytes().W(5).W(0).W(1).S("Chat").S("web chat").b);

    CallType callType;
    callType.m_CallTypeID = 12;
    callType.m_ServiceLevelThreshold = 30;
    callType.m_ServiceLevelType = 2;
    callType.m_PeripheralName = "CT12";
    EXPECT_EQ(rec::CallTypeRecord(callType), Bytes().W(12).W(30).W(2).S("CT12").S("").b);

    TerminalAddress terminal(nullptr, "term1", "phone", 3);
    terminal.AddAddress("7001");
    terminal.AddAddress("7002");
    EXPECT_EQ(rec::TerminalRecord(5000, terminal),
              Bytes().W(5000).W(0).W(3).W(2).S("term1").S("phone").S("7001").S("7002").b);

    std::vector<uint8_t> keys = rec::ConfigKeysRecord(42.0);
    ASSERT_EQ(keys.size(), 64u);
    for (size_t i = 0; i < 8; ++i) {
        double value = 0;
        std::memcpy(&value, keys.data() + 8 * i, sizeof value);
        EXPECT_EQ(value, 42.0);
    }
}

// A service record gives the service level threshold and type in force: the service's own, or, unset (-1,
// 0), the peripheral's for the service's media routing domain: its service level object of the domain
// unless that is missing or unset too, then the domain's own values.
TEST_F(CtiConfigDownloadTest, AServiceRecordTakesItsUnsetServiceLevelFromThePeripheralsForItsDomain) {
    struct Domains : MediaRoutingDomains {
        bool FindMediaRoutingDomain(int32_t mrdID, MediaRoutingDomainSettings* settings) override {
            if (mrdID != 5 && mrdID != 6) return false;
            settings->serviceLevelThreshold = 20;
            settings->serviceLevelType = 3;
            return true;
        }
    } domains;
    SetMediaRoutingDomains(&domains);
    Peripheral peripheral(5000, "PR1", 30);
    config_rows::ServiceLevelThresholdConfigRecord level;
    level.SetOperation(1);
    level.SetPeripheralID(5000);
    level.SetMRDomainID(6);
    level.SetServiceLevelThreshold(45);
    level.SetServiceLevelType(0);
    ApplyServiceLevelRow(peripheral.GetTables(), peripheral, 5000, level);
    struct Case {
        int32_t mrd, threshold, type;
        int32_t sentThreshold, sentType;
    } cases[] = {
        {5, 12, 2, 12, 2},  // its own
        {5, -1, 0, 20, 3},  // no service level object: the domain's
        {6, -1, 0, 45, 3},  // the object's threshold; its type is unset: the domain's
        {7, -1, 0, 0, 0},   // an unknown domain
    };
    for (const Case& c : cases) {
        config_rows::ServiceConfigRecord row;
        row.SetSkillTargetID(300);
        row.SetPeripheralNumber(1);
        row.SetMRDomainID(c.mrd);
        row.SetServiceLevelThreshold(c.threshold);
        row.SetServiceLevelType(c.type);
        row.SetPeripheralServiceLevelType(1);
        row.SetUserDeletable(0);
        ServicePerform service(row, &peripheral);
        const std::vector<uint8_t> expected = Bytes()
                                                  .W(300)
                                                  .W(1)
                                                  .W(c.sentThreshold)
                                                  .W(c.sentType)
                                                  .W(1)
                                                  .W(0)
                                                  .W(c.mrd)
                                                  .W(0)
                                                  .W(5000)
                                                  .S("")
                                                  .S("")
                                                  .S("")
                                                  .S("")
                                                  .S("")
                                                  .b;
        EXPECT_EQ(rec::ServiceRecord(peripheral, service), expected) << c.mrd << " " << c.threshold;
    }
    peripheral.GetTables().RemoveAll();
    SetMediaRoutingDomains(nullptr);
}

// The agent record's text form shows everything but the password; a record that does not read whole
// is named unreadable with the reason.
TEST_F(CtiConfigDownloadTest, AgentRecordTextMasksThePassword) {
    Bytes record;
    record.W(4001).W(3).W(1).W(1).W(0).W(0).W(0).W(1).W(5000).W(9).H(0).H(0).H(1).H(0);
    record.S("").S("s3cret").S("1001").S("Ann.Lee").S("Ann").S("Lee").S("alee").S("").S("");
    record.W(6001).W(5).H(3).H(0).H(7).H(0);
    const std::string text = rec::DescribeAgentRecord(record.b.data(), record.b.data() + record.b.size());
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    EXPECT_NE(text.find("Password=\"********\""), std::string::npos) << text;
    EXPECT_NE(text.find("SkillGroups=6001 MRDs=5:3 AgentServices=7"), std::string::npos) << text;

    struct Case {
        size_t keep;
        int32_t groups;
        const char* reason;
    };
    const Case cases[] = {
        {20, 1, "truncated"},
        {56, 1, "text past the end"},
        {record.b.size() - 1, 1, "lists past the end"},
        {record.b.size(), 1000000, "lists past the end"},
        {record.b.size(), -1, "lists past the end"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = record.b;
        platform::StoreU32(bytes.data() + 8, static_cast<uint32_t>(c.groups));
        bytes.resize(c.keep);
        const std::string refused = rec::DescribeAgentRecord(bytes.data(), bytes.data() + bytes.size());
        EXPECT_EQ(refused, std::string("AgentMRDInfo_t: unreadable record (") + c.reason + ")") << c.keep;
    }
}

}  // namespace cti_config_download_test_local
