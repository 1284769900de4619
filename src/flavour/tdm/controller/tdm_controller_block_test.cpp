/*
 * Tests the auto configuration decision, the bytes of the machine details requests, and the path
 * of a table 40 row from the dispatch to the block. The decision runs over a table of plain inputs
 * and needs no model; the request form and the row handler read or change the block, so their
 * fixtures create one first. Records are compared as hex text, which pins each offset and padding
 * byte.
 */
#include "flavour/tdm/controller/tdm_controller_block.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/config_table_objects.h"
#include "config/config_tables.h"
#include "config/kq_config_tables.h"
#include "config/table_catalogue.h"
#include "controller/model_test_support.h"
#include "controller/qvo_ctrl_block.h"
#include "platform/byte_order.h"

namespace tdm_controller_block_test_local {

// Two lower-case digits per byte, so byte n starts at character 2n. The buffer's third character
// holds the NUL that snprintf writes.
std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(TdmCongestionControl, TheDecisionFollowsClientTypesDeploymentAndQexSwitch) {
    const std::string kDisabled = "\t\t\t\tDisableQEXServiceforTDM is set to 1\n";
    const std::string kNotPeripheral = "\t\t\t\tPeripheral is not a Auto Config/Zelvo supported peripheral\n";
    // The fields up to typeBefore are the inputs; type, zelvo, autoConfig and reasons are what is
    // expected. The reasons are listed in the order in which the decision appends them.
    struct Case {
        const char* name;
        std::vector<int32_t> clientTypes;
        int32_t deployment;
        uint8_t qexEnabled;
        int32_t typeBefore;
        int32_t type;
        int32_t zelvo;
        bool autoConfig;
        std::vector<std::string> reasons;
    };
    // The cases cover each way to fail as well as success. The list {47, 12} on deployment 17
    // shows the order rule: 47 decides first and fails, although 12 would have passed there. The
    // last two differ only in the earlier type, 0 or 2, and only with 0 is the unsupported
    // peripheral given as a reason.
    const std::vector<Case> cases = {
        {"QEX peripheral, supported deployment", {13, 12}, 5, 1, 0, 1, 1, true, {}},
        {"Zelvo peripheral, Zelvo-only deployment",
         {50},
         7,
         1,
         0,
         1,
         1,
         false,
         {"\t\t\t Deployment Type 7 is not supported\n"}},
        {"QEX switched off",
         {50},
         5,
         0,
         0,
         1,
         0,
         false,
         {kDisabled, "\t\t\t Deployment Type 5 is not supported\n"}},
        {"MR peripheral, supported deployment", {47}, 20, 1, 0, 2, 0, true, {}},
        {"MR peripheral, QEX off does not matter", {47}, 6, 0, 0, 2, 0, true, {}},
        {"MR peripheral, deployment 7",
         {47},
         7,
         1,
         0,
         2,
         0,
         false,
         {"\t\t\t Deployment Type 7 is not supported\n"}},
        {"MR peripheral, deployment 17 only for QEX",
         {47},
         17,
         1,
         1,
         2,
         0,
         false,
         {"\t\t\t Deployment Type 17 is not supported\n"}},
        {"first deciding peripheral wins",
         {47, 12},
         17,
         1,
         0,
         2,
         0,
         false,
         {"\t\t\t Deployment Type 17 is not supported\n"}},
        {"no such peripheral",
         {13},
         5,
         1,
         0,
         0,
         0,
         false,
         {"\t\t\t Deployment Type 5 is not supported\n", kNotPeripheral}},
        {"no such peripheral keeps the earlier type",
         {13},
         5,
         1,
         2,
         2,
         0,
         false,
         {"\t\t\t Deployment Type 5 is not supported\n"}},
    };
    for (const Case& c : cases) {
        const TdmCongestionOutcome out =
            DecideKQServiceAutoConfiguration(c.clientTypes, c.deployment, c.qexEnabled, c.typeBefore);
        EXPECT_EQ(out.kqServiceRequestType, c.type) << c.name;
        EXPECT_EQ(out.zelvoEnable, c.zelvo) << c.name;
        EXPECT_EQ(out.autoConfig, c.autoConfig) << c.name;
        // When auto configuration starts, the reasons must stay empty, so there is no text to
        // compare.
        if (c.autoConfig) {
            EXPECT_EQ(out.notKickedOff, "") << c.name;
            continue;
        }
        std::string expected = "KQ Service Auto Configuration will not be kicked-off due to below reasons \n";
        for (const std::string& reason : c.reasons) expected += reason;
        EXPECT_EQ(out.notKickedOff, expected) << c.name;
        // The switch line must appear exactly when the switch is 0, whatever the other reasons
        // are.
        EXPECT_EQ(Has(out.notKickedOff, "DisableQEXServiceforTDM"), c.qexEnabled == 0) << c.name;
    }
}

// The ports have two different bytes each, so a wrong byte order would show: 8080 is 0x1f90 and is
// expected as 90 1f.
void Fill(MachineDetails& details) {
    details.m_Side = 1;
    details.m_QexPort = 8080;
    details.m_WujPort = 8081;
    details.m_Address = "10.0.0.1";
    details.m_Hostname = "hostA";
}

// The KQ service request (type 44) carries the request type at offset 8; the QEX service registration
// (type 43) has none and starts its strings at offset 8.
class TdmMachineDetailsRequestTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        CreateModel();
    }
};

TEST_F(TdmMachineDetailsRequestTest, TheBlocksRequestTypeChoosesMessageAndLayout) {
    MachineDetails details;
    Fill(details);
    // Each string is a 16-bit length, the characters, then zeros up to a multiple of 4: 2 + 8 + 2
    // = 12 bytes for the address and 2 + 5 + 1 = 8 for the host name.
    const std::string strings =
        "0800"
        "31302e302e302e31"
        "0000"
        "0500"
        "686f737441"
        "00";
    // Set by hand in place of a congestion-control row; the request form takes the type from the
    // block and not from the details.
    block->Flags().m_KQServiceRequestType = 2;
    qex_registration::RegistrationRequest kq = TdmRegistrationRequest(5000, details);
    EXPECT_EQ(kq.type, 44);
    EXPECT_EQ(Hex(kq.record),
              "8813"
              "01"
              "901f"
              "911f"
              "00"
              "0200"
              "0000" +
                  strings);
    block->Flags().m_KQServiceRequestType = 0;
    EXPECT_EQ(TdmRegistrationRequest(5000, details).type, 44);
    // Characters 16 to 19 are bytes 8 and 9, the place of the request type.
    EXPECT_EQ(Hex(TdmRegistrationRequest(5000, details).record).substr(16, 4), "0000");
    block->Flags().m_KQServiceRequestType = 1;
    qex_registration::RegistrationRequest qex = TdmRegistrationRequest(5000, details);
    EXPECT_EQ(qex.type, 43);
    // The same start as above, but the strings follow directly after byte 7, so this record is 4
    // bytes shorter.
    EXPECT_EQ(Hex(qex.record),
              "8813"
              "01"
              "901f"
              "911f"
              "00" +
                  strings);
    block->Flags().m_KQServiceRequestType = 0;
}

// Empty address and host name go as empty floating strings (length 0, the NUL, padding).
TEST(TdmMachineDetailsRequest, AbsentStringsAreEmptyFloatingStrings) {
    MachineDetails details;
    Fill(details);
    details.m_Address.clear();
    details.m_Hostname.clear();
    // Calls the builder directly with the type as an argument, so no model is needed. Each empty
    // string still takes 4 bytes.
    EXPECT_EQ(Hex(BuildKQServiceRequest(1, details, 2)),
              "0100"
              "01"
              "901f"
              "911f"
              "00"
              "0200"
              "0000"
              "00000000"
              "00000000");
}

// Table 40 reaches the TDM handler through the catalogue: the row's label and treatment mode are stored, and
// operation 1 decides on the KQ service for the MR peripheral while operation 2 decides nothing.
class TdmCongestionTableTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        CreateModel();
        config_tables::ReplaceTableHandler(40, &ConfigureTdmCongestionControl);
    }
    // The handler belongs to the catalogue and outlives the model, so the common one is put back
    // for later tests.
    void TearDown() override {
        config_tables::ReplaceTableHandler(
            40, [](QVOCtrlBlock& b, int32_t op, uint16_t n, const uint8_t* rows, const uint8_t* end) {
                KQConfigTables(b).ConfigureCongestionControl(op, n, rows, end);
            });
        ModelTest::TearDown();
    }
    // Builds one 12-byte row: the mode at 0, the deployment at 4, and the label at 8 as length 1,
    // the letter and a NUL from the zeroed array. The array ends exactly where the row does, so
    // the section has no spare bytes.
    void Row(uint8_t operation, int32_t mode, int32_t deployment) {
        uint8_t row[12] = {};
        platform::StoreU32(row, static_cast<uint32_t>(mode));
        platform::StoreU32(row + 4, static_cast<uint32_t>(deployment));
        platform::StoreU16(row + 8, 1);
        row[10] = 'L';
        config_tables::DispatchTableRows(*block, 40, operation, 1, row, row + sizeof row);
    }
};

TEST_F(TdmCongestionTableTest, TheCatalogueTakesTheRowToTheTdmHandler) {
    block->AddPeripheral(6001, "mr", 47);
    // Operation 2 on a deployment that would pass: the label and mode change, while the request
    // type and the auto configuration flag stay 0.
    Row(2, 1, 5);
    EXPECT_EQ(block->GetLabelString(), std::string("L"));
    EXPECT_EQ(block->GetCongestionTreatmentMode(), 1);
    EXPECT_EQ(block->Flags().m_KQServiceRequestType, 0);
    EXPECT_EQ(block->GetQEXAutoConfigEnabled(), 0);
    Row(1, 2, 5);
    EXPECT_EQ(block->GetCongestionTreatmentMode(), 2);
    EXPECT_EQ(block->Flags().m_KQServiceRequestType, 2);
    EXPECT_EQ(block->GetQEXAutoConfigEnabled(), 1);
    // Zelvo needs request type 1, and client type 47 gives 2, so the QEX flag stays 0 even though
    // auto configuration is on.
    EXPECT_EQ(block->GetQEXEnabled(), 0);
    // A deployment the MR peripherals do not support turns auto configuration off again.
    Row(3, 2, 7);
    EXPECT_EQ(block->GetQEXAutoConfigEnabled(), 0);
    // The peripheral still decides the type when its deployment fails, so 2 is kept.
    EXPECT_EQ(block->Flags().m_KQServiceRequestType, 2);
}

}  // namespace tdm_controller_block_test_local
