#include "messages/central/ecc/private_data_ecc_tracer.h"

#include <gtest/gtest.h>

#include "foundation/lnq/lnq_test_support.h"
#include "messages/central/ecc/ecc_config_management.h"
#include "messages/central/ecc/ecc_test_support.h"

namespace private_data_ecc_tracer_test_local {

using ecc::ECCConfigManagement;
using ecc_test::Image;

class PrivateDataECCTracerTest : public lnq_test::LnqTest {
  protected:
    void SetUp() override {
        LnqTest::SetUp();
        ECCConfigManagement::DeleteAllVariables();
        ASSERT_EQ(ECCConfigManagement::AddVariable(1, "Account", 300, 0, 0), 0);
        InstallPrivateDataECCTracer();
    }
    void TearDown() override {
        SetExpandedCallContextTracer(nullptr);
        ECCConfigManagement::DeleteAllVariables();
        LnqTest::TearDown();
    }
};

// The installed tracer loads the private data's ECC bindata and traces its variables; bindata the
// context refuses is reported by the private data and traced no further.
TEST_F(PrivateDataECCTracerTest, ThePrivateDataTracesItsECCVariables) {
    EXPECT_TRUE(HasExpandedCallContextTracer());
    const Image image = Image().Scalar(1, "A-77");
    CSTACallInformationEvent_PD info;
    info.SetECC(image.size(), image.data());
    info.Print(0, 1);
    EXPECT_TRUE(Traced("Account"));
    EXPECT_TRUE(Traced("A-77"));

    PrivateDataECCTracer tracer;
    const uint8_t broken[3] = {1, 0, 0};  // an entry id cut short
    EXPECT_NE(tracer.TraceECCBindata(sizeof broken, broken), 0);
}

}  // namespace private_data_ecc_tracer_test_local
