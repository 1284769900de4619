// The build's walk over the objects: objects created by TransferSetup, and references to objects that are
// not registered.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/lnq/lnq_test_support.h"
#include "foundation/transfer/state_records_test_support.h"
#include "foundation/transfer/transfer_builder.h"
#include "foundation/transfer/transfer_builder_test_model.h"
#include "platform/machine/temp_dir.h"

namespace transfer_sender_test_local {

// Makes a registered partner in its TransferSetup when asked to, and refers to it.
class SetupMaker : public StdObject {
    DECLARE_STD_CLASS(SetupMaker)
  public:
    void DefineFields(int16_t version, int32_t withStatics) override {
        StdObject::DefineFields(version, 0);
        (void)withStatics;
        if (version <= 0) return;
        STD_FIELD(m_Value, FT_LONG);
        STD_FIELD(m_Partner, FT_OBJECT_REF);
    }
    void TransferSetup(int16_t) override {
        if (!s_MakePartner || m_Partner != nullptr) return;
        m_Partner = new SetupMaker();
        m_Partner->Register();
        m_Partner->m_Value = m_Value + 100;
    }

    int32_t m_Value = 0;
    SetupMaker* m_Partner = nullptr;
    static bool s_MakePartner;
};

bool SetupMaker::s_MakePartner = false;

IMPLEMENT_STD_CLASS(SetupMaker, StdObject)

class TransferSenderTest : public lnq_test::LnqTest {
  protected:
    void TearDown() override {
        SetupMaker::s_MakePartner = false;
        DestroyRegisteredObjects();
        LnqTest::TearDown();
    }
    std::vector<SetupMaker*> MakeObjects(int count) {
        std::vector<SetupMaker*> made;
        for (int i = 0; i < count; ++i) {
            made.push_back(new SetupMaker());
            made.back()->Register();
            made.back()->m_Value = i;
        }
        return made;
    }
};

TEST_F(TransferSenderTest, ObjectsMadeByTransferSetupAreWrittenAndNumberedAsAnyOther) {
    std::vector<SetupMaker*> made = MakeObjects(3);
    SetupMaker::s_MakePartner = true;
    TransferBuilder first;
    ASSERT_EQ(first.BuildState(1), 1);
    EXPECT_FALSE(Traced("Bad pointer in StdObject."));
    // Three partners, appended to the list behind the objects that made them (and not set up themselves).
    EXPECT_EQ(first.GetObjectRecordCount(), 6u);
    for (SetupMaker* object : made) {
        ASSERT_NE(object->m_Partner, nullptr);
        EXPECT_EQ(object->m_Partner->m_Partner, nullptr);
        EXPECT_EQ(object->m_Partner->objectID, object->objectID + 1);  // numbered when first referenced
    }
    // A second build of the model as it now stands writes the same records.
    SetupMaker::s_MakePartner = false;
    TransferBuilder second;
    ASSERT_EQ(second.BuildState(1), 1);
    EXPECT_EQ(transfer_test::CopyRecords(second.GetQueue()), transfer_test::CopyRecords(first.GetQueue()));
    EXPECT_EQ(second.GetTotalChecksum(), first.GetTotalChecksum());
}

TEST_F(TransferSenderTest, AReferenceToAnUnregisteredObjectIsTracedOnceVerified) {
    platform::TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    std::vector<SetupMaker*> made = MakeObjects(3);
    SetupMaker unregistered;
    made[0]->m_Partner = &unregistered;
    made[1]->m_Partner = made[2];
    made[2]->m_Partner = made[2];
    TransferBuilder builder;
    builder.SetStateFile((dir.Path() + "/state").c_str());
    ASSERT_EQ(builder.BuildState(1), 1);
    EXPECT_EQ(TraceCount("An unregistered SetupMaker was referenced building the state."), 1);
    EXPECT_TRUE(Traced("TransferBuilder: 2 objects verified."));
    made[0]->m_Partner = nullptr;
    outputs.displayed.clear();
    TransferBuilder again;
    again.SetStateFile((dir.Path() + "/again").c_str());
    ASSERT_EQ(again.BuildState(1), 1);
    EXPECT_FALSE(Traced("An unregistered"));
    EXPECT_TRUE(Traced("TransferBuilder: 1 objects verified."));
}

}  // namespace transfer_sender_test_local
