#include "statistics/kq_statistics/router_call_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "controller/global_information.h"
#include "controller/model_test_support.h"
#include "controller/qvo_ctrl_block.h"
#include "messages/peripheral/texts/date_time_text.h"
#include "statistics/kq_statistics/kq_test_support.h"

namespace router_call_keys_test {

namespace {

namespace keys = router_call_keys;

using kq_test::kSecond;

constexpr uint64_t kStart = 1000 * kSecond;
constexpr int32_t kDay = 150;
constexpr int32_t kClientType = 13;

class RouterCallKeysTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        CreateModel();
        block = GetGlobalInformation()->GetQVOCtrlBlock();
    }
    QVOCtrlBlock* block = nullptr;
};

// Each use of a key takes the next sequence number; releasing the last reference deletes the key, and the
// next use of the same key starts again at 1. Releasing an unknown key changes nothing.
TEST_F(RouterCallKeysTest, SequenceNumbersAndReferences) {
    EXPECT_EQ(keys::GetNextSequence(*block, kDay, 600, kClientType, kStart), 1);
    EXPECT_EQ(keys::GetNextSequence(*block, kDay, 600, kClientType, kStart), 2);
    EXPECT_EQ(keys::GetNextSequence(*block, kDay + 1, 600, kClientType, kStart),
              1);  // same bucket, other day
    EXPECT_EQ(block->NumRouterCallKeys(), 2);
    EXPECT_EQ(keys::Release(*block, kDay, 600), 1);
    EXPECT_EQ(keys::Release(*block, kDay, 600), 0);
    EXPECT_EQ(keys::Find(*block, kDay, 600), nullptr);
    EXPECT_EQ(keys::Release(*block, kDay, 600), 0);
    EXPECT_EQ(block->NumRouterCallKeys(), 1);
    EXPECT_EQ(keys::GetNextSequence(*block, kDay, 600, kClientType, kStart), 1);
}

// The admin list's line of a key: day, router call id, sequence number, references, then the referenced and
// created times with the seconds since each, in their columns under the list's header.
TEST_F(RouterCallKeysTest, TheAdminListShowsEachKeyWithItsTimesAndAges) {
    keys::GetNextSequence(*block, kDay, 600, kClientType, kStart);
    keys::GetNextSequence(*block, kDay, 600, kClientType, kStart + 30 * kSecond);
    GetGlobalInformation()->SetCurrentTime(kStart + 90 * kSecond, 0);
    std::string text;
    RouterCallKeyObj::DumpHeader(text);
    keys::Find(*block, kDay, 600)->Dump(text);
    char referenced[kFileTimeTextSize];
    char created[kFileTimeTextSize];
    FormatFileTime(kStart + 30 * kSecond, referenced, 0);
    FormatFileTime(kStart, created, 0);
    EXPECT_EQ(
        text,
        std::string("  Date   RtrCallID  Seq#  References  Referenced(duration)     Created(duration)\n") +
            "     150       600     2       2      " + referenced + "(      60) " + created + "(      90)\n");
    EXPECT_EQ(std::string(created).size(), 14u);  // "MM/DD hh:mm:ss" fills its column
}

// Adding an existing key raises its sequence to a larger one, keeps it for a smaller one, and leaves the
// references alone.
TEST_F(RouterCallKeysTest, AddingAnExistingKeyKeepsTheLargerSequence) {
    keys::GetNextSequence(*block, kDay, 7, kClientType, kStart);
    RouterCallKeyObj* key = keys::Add(*block, kDay, 7, 5, kClientType, kStart);
    EXPECT_EQ(key->m_SequenceNumber, 5);
    EXPECT_EQ(keys::Add(*block, kDay, 7, 3, kClientType, kStart)->m_SequenceNumber, 5);
    EXPECT_EQ(key->m_ObjReferences, 1);
    EXPECT_EQ(block->NumRouterCallKeys(), 1);
    EXPECT_EQ(keys::GetNextSequence(*block, kDay, 7, kClientType, kStart), 6);
}

// Ageing: 16 buckets a run, the whole table in 17 runs; a key of exactly the maximum age goes, referenced or
// not (a reference a call never released must not keep its key for ever), a younger one stays, and a
// maximum of 0 ages nothing.
TEST_F(RouterCallKeysTest, MonitorAgesKeysSixteenBucketsARun) {
    keys::Add(*block, kDay, 0, 0, kClientType, kStart);                  // bucket 0
    keys::Add(*block, kDay, 20, 0, kClientType, kStart + 10 * kSecond);  // bucket 20, younger
    keys::Add(*block, kDay, 256, 0, kClientType, kStart);                // bucket 256
    keys::GetNextSequence(*block, kDay, 257, kClientType, kStart);       // bucket 0, referenced
    const uint64_t now = kStart + 60 * kSecond;

    EXPECT_EQ(keys::Monitor(*block, 0, now), 0);
    EXPECT_EQ(block->NextMonitorRouterCallKeyObjHashIndex(), 16);
    block->NextMonitorRouterCallKeyObjHashIndex() = 0;

    EXPECT_EQ(keys::Monitor(*block, 60, now), 2);  // buckets 0..15: key 0 goes, and key 257 though referenced
    EXPECT_EQ(keys::Find(*block, kDay, 0), nullptr);
    EXPECT_EQ(keys::Find(*block, kDay, 257), nullptr);
    EXPECT_EQ(keys::Release(*block, kDay, 257), 0);  // its late release changes nothing
    EXPECT_EQ(keys::Monitor(*block, 60, now), 0);    // buckets 16..31: key 20 is 50 s old
    int32_t runs = 2;
    int32_t deleted = 0;
    while (block->NextMonitorRouterCallKeyObjHashIndex() < QVOCtrlBlock::kRouterCallKeyTableSize) {
        deleted += keys::Monitor(*block, 60, now);
        ++runs;
    }
    EXPECT_EQ(runs, 17);
    EXPECT_EQ(deleted, 1);  // key 256
    EXPECT_EQ(block->NumRouterCallKeys(), 1);
    EXPECT_EQ(keys::Monitor(*block, 60, now), 0);  // starts again at bucket 0
    EXPECT_EQ(block->NextMonitorRouterCallKeyObjHashIndex(), 16);
    EXPECT_EQ(keys::RemoveAll(*block), 1);
    EXPECT_EQ(block->NumRouterCallKeys(), 0);
}

}  // namespace

}  // namespace router_call_keys_test
