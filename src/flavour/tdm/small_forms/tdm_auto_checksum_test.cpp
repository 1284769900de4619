/*
 * Runs one automatic checksum against a side that reports missing-data recovery in progress, and
 * compares the trace text and the encoded message byte for byte. The fake side supplies fixed
 * identity values and captures the message in Send, so the expected bytes can be written out by
 * hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/autocheck/auto_checksum.h"
#include "controller/model_test_support.h"
#include "flavour/tdm/small_forms/tdm_small_forms_install.h"

namespace tdm_auto_checksum_test_local {

using namespace autocheck;

// One side whose missing-data recovery is still running.
class MissingDataSide : public Environment {
  public:
    bool IsDuplex() override { return true; }
    bool IsSynchronized() override { return true; }
    bool MissingDataInProgress() override { return true; }
    uint32_t ProcessId() override { return 0x4321; }
    std::string ComputerName() override { return std::string(40, 'N'); }
    uint32_t NextTestNumber() override { return 3; }
    void NewRandomSample() override {}
    void Send(const ChecksumMessage& message) override {
        // The 0xEE filling makes any byte that EncodeMessage leaves unwritten show up as a
        // mismatch.
        sent.assign(kMessageSize, 0xEE);
        EncodeMessage(message, sent.data());
    }
    void Reply(uint32_t, uint32_t, const std::string&) override {}
    std::string DumpDirectory() override { return ""; }
    std::vector<uint8_t> sent;
};

class TdmAutoChecksumTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        CreateModel();
        SetMissingDataTraceText(kTdmAutoChecksumMissingDataTrace);
    }
    void TearDown() override {
        CancelCurrentTest();
        // The trace text is process-wide, so it is put back for later tests.
        SetMissingDataTraceText(nullptr);
        ModelTest::TearDown();
    }
};

TEST_F(TdmAutoChecksumTest, BegunDuringMissingDataItSendsNotAvailableWithTheNameCutTo31Characters) {
    MissingDataSide side;
    {
        AutoChecksum test(side);
        test.Begin(1, 2);
    }
    EXPECT_STREQ(MissingDataTraceText(), "AutoChecksum: not available while Missing Data is progress");
    // Four 0xFF bytes, then test number 3 and process id 0x4321, both low byte first. With 31 name
    // characters and the terminator that makes 44 bytes.
    std::vector<uint8_t> golden = {0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 0x21, 0x43, 0, 0};
    golden.insert(golden.end(), 31, 'N');
    golden.push_back(0);
    EXPECT_EQ(side.sent, golden);
}

}  // namespace tdm_auto_checksum_test_local
