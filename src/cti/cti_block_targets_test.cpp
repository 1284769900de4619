#include "cti/cti_block_targets.h"

#include <gtest/gtest.h>

#include <vector>

#include "cti/cti_channel.h"
#include "cti/cti_test_fixture.h"

namespace cti_block_targets_test_local {

using cti_test::CtiTest;
using cti_test::kCtiHandle;

// A configuration update goes to every block, present or not (a block that is not present gets the
// whole configuration again when it starts); the KVQ sender sees each block's presence and sends only to
// the present ones, and the peripherals' indications go to the present ones.
TEST_F(CtiTest, ConfigurationUpdatesReachEveryBlockAndKVQSeesPresence) {
    CTICtrlBlock* absent = MakeBlock();
    auto* present = new CTICtrlBlock(2, kCtiHandle + 1, "tlqsrv");
    present->Register();
    CTICtrlBlock::AddBlock(present);
    present->SetCTIPresentState(true, 1);
    ASSERT_FALSE(absent->IsPresent());
    ASSERT_TRUE(present->IsPresent());

    CtiBlockTargets targets;
    const std::vector<CtiBlockRef> blocks = targets.CtiBlocks();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].ctiNumber, 1);
    EXPECT_EQ(blocks[0].xrbHandle, kCtiHandle);
    EXPECT_EQ(blocks[1].ctiNumber, 2);
    Clear();
    const uint8_t body[4] = {1, 0, 0, 0};
    for (const CtiBlockRef& ref : blocks) targets.SendCtiConfigUpdate(ref, body, sizeof body);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].handle, kCtiHandle);
    EXPECT_EQ(sent[0].type, cti_channel::kConfigureReq);
    EXPECT_EQ(sent[1].handle, kCtiHandle + 1);

    std::vector<CTICtrlBlockEntry> entries;
    targets.GetCTICtrlBlockList(entries);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_FALSE(entries[0].present);
    EXPECT_TRUE(entries[1].present);
    EXPECT_EQ(entries[1].ctiNumber, 2);

    // The peripherals' CTI servers are the present blocks only, with their numbers and handles.
    const std::vector<PresentCTIServer> servers = targets.PresentCTIServers();
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].number, 2);
    EXPECT_EQ(servers[0].xrbHandle, kCtiHandle + 1);
}

}  // namespace cti_block_targets_test_local
