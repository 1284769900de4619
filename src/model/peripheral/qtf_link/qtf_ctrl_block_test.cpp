/*
 * Exercises a set of QTF control blocks through its client type, side presence, claiming,
 * building, transfer and generic data updates. The fixture replaces two shared hooks, the link
 * state machine and the trace sink, with recorders, so a test drives the blocks and then checks
 * which transitions and trace texts came out. Both hooks reach into the fixture, so TearDown must
 * detach them before it is destroyed.
 */
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "controller/peripheral_base/peripheral_base.h"
#include "controller/test_peripheral_test_support.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/lnq/lnq_test_support.h"
#include "foundation/registry/registry_key.h"
#include "model/peripheral/qtf_link/qtf_recorded_handles.h"
#include "platform/machine/temp_dir.h"
#include "platform/registry_store/registry_store.h"

namespace qtf_ctrl_block_test_local {

// The peripheral's QTF state machine as a record of the transitions asked for.
struct RecordingStates : QtfLinkStates {
    std::vector<std::pair<PeripheralBase*, int32_t>> transitions;
    std::vector<PeripheralBase*> disabled;
    void SetState(PeripheralBase& peripheral, int32_t state) override {
        transitions.push_back({&peripheral, state});
    }
    void DisablePeripheral(PeripheralBase& peripheral) override { disabled.push_back(&peripheral); }
};

class QTFCtrlBlockTest : public lnq_test::LnqTest {
  protected:
    void SetUp() override {
        LnqTest::SetUp();
        // The link states are set through a shared pointer to a member of this fixture, so
        // TearDown has to reset it before that member goes.
        SetQtfLinkStates(&states);
        savedSink = QtfTraceSink();
        QtfTraceSink() = [this](uint32_t level, const std::string& text) { traces.push_back({level, text}); };
    }
    void TearDown() override {
        SetQtfLinkStates(nullptr);
        // The installed lambda writes to traces, which is declared after blocks and so destroyed
        // before it. Putting the old sink back here keeps a trace from a block's destruction out
        // of a dead vector.
        QtfTraceSink() = savedSink;
        LnqSetTraceMask(0);
        LnqTest::TearDown();
    }
    // Blocks 1..n with the given client types, handle 10 + N.
    void MakeBlocks(const std::vector<int32_t>& types) {
        // For {10, 20} this gives number 1 with handle 11 and peripheral ID 5001, then number 2
        // with handle 12 and ID 5002. At() counts from 0, so number 1 is At(0).
        int32_t number = 1;
        for (int32_t type : types) {
            auto block = std::make_unique<QTFCtrlBlock>(number, static_cast<uint8_t>(10 + number),
                                                        "qtf" + std::to_string(number));
            block->SetClientType(type);
            block->SetPeripheralIDValue(5000 + number);
            blocks.Add(std::move(block));
            ++number;
        }
    }
    // Looks for part of a text in what was traced since the test began or traces was last cleared,
    // so a match may come from an earlier step.
    bool Traced(const std::string& text) const {
        for (const auto& trace : traces)
            if (trace.second.find(text) != std::string::npos) return true;
        return false;
    }

    RecordingStates states;
    QtfTraceSinkFn savedSink;
    QTFCtrlBlocks blocks;
    std::vector<std::pair<uint32_t, std::string>> traces;
};

TEST_F(QTFCtrlBlockTest, KQClientTypeFollowsTheBlocksTypes) {
    struct Case {
        std::vector<int32_t> types;
        int32_t expected;
        bool wbxr;
    };
    // An empty set gives -1 and a uniform set its own type. Mixed types give 42 unless 51 or 52
    // comes first or in the last differing block: {10, 20, 51} gives 51, {10, 51, 20} gives 42.
    // The hook does not follow from the result: it is expected wherever 30, 51 or 52 occurs, so
    // {10, 51, 20} raises it and {13, 15}, also 42, does not.
    const Case cases[] = {
        {{}, -1, false},
        {{10}, 10, false},
        {{30}, 30, true},
        {{51}, 51, true},
        {{52}, 52, true},
        {{10, 10}, 10, false},
        {{10, 51, 20}, 42, true},  // the last differing
                                   // block decides
        {{10, 20, 51}, 51, true},
        {{51, 10}, 51, true},
        {{52, 30}, 52, true},
        {{30, 30}, 30, true},
        {{30, 13}, 42, true},
        {{13, 30}, 42, true},
        {{13, 52}, 52, true},
        {{13, 15}, 42, false},
    };
    for (const Case& c : cases) {
        // The computed type is cached, so each case needs a container of its own.
        QTFCtrlBlocks local;
        int32_t number = 1;
        for (int32_t type : c.types) {
            auto block = std::make_unique<QTFCtrlBlock>(number, static_cast<uint8_t>(number), "qtf");
            block->SetClientType(type);
            local.Add(std::move(block));
            ++number;
        }
        bool wbxr = false;
        local.SetWBXRHook([&] { wbxr = true; });
        EXPECT_EQ(local.GetKQClientType(), c.expected) << ::testing::PrintToString(c.types);
        EXPECT_EQ(wbxr, c.wbxr) << ::testing::PrintToString(c.types);
    }
}

TEST_F(QTFCtrlBlockTest, TheKQClientTypeIsCachedOnceComputed) {
    MakeBlocks({10, 20});
    EXPECT_EQ(blocks.GetKQClientType(), 42);
    // Both blocks now have type 10, which would give 10 if computed afresh, yet the cached 42
    // stays.
    blocks.At(1)->SetClientType(10);
    EXPECT_EQ(blocks.GetKQClientType(), 42);
    EXPECT_EQ(blocks.GetOtherClientType(10), 10);
    EXPECT_EQ(blocks.GetOtherClientType(20), 10);
}

// With no active side, a report asks for QTF_NULL if some side is present after it; with an active
// side, only the loss of that side does. So B going restarts the link when none is active and A
// remains, but not when A is active.
TEST_F(QTFCtrlBlockTest, SidePresentTransitionsRestartTheLinkWhereDue) {
    struct Case {
        const char* name;
        int32_t activeSide;
        int32_t presentA, presentB;  // before the report
        int32_t sideIsA, present;    // the report
        bool restarts;
    };
    const Case cases[] = {
        {"none active, side A comes", kQtfSideNone, 0, 0, 1, 1, true},
        {"none active, side B comes", kQtfSideNone, 0, 0, 0, 1, true},
        {"none active, B goes while A present", kQtfSideNone, 1, 1, 0, 0, true},
        {"none active, last side goes", kQtfSideNone, 1, 0, 1, 0, false},
        {"A active, A goes", kQtfSideA, 1, 1, 1, 0, true},
        {"A active, B goes", kQtfSideA, 1, 1, 0, 0, false},
        {"A active and present, B comes", kQtfSideA, 1, 0, 0, 1, false},
        {"B active, B goes", kQtfSideB, 1, 1, 0, 0, true},
        {"B active, A goes", kQtfSideB, 1, 1, 1, 0, false},
        {"B active, A comes", kQtfSideB, 0, 1, 1, 1, false},
    };
    TestPeripheral peripheral(5001, "P", 10);
    for (const Case& c : cases) {
        QTFCtrlBlock block(1, 11, "qtf1");
        block.SetPeripheral(&peripheral);
        block.SetActiveSide(c.activeSide);
        block.SetQTFPresentState(1, c.presentA);
        block.SetQTFPresentState(0, c.presentB);
        // The setup calls above follow the same rules and may ask for transitions themselves, as
        // presentA = 1 does with no active side, so the record is cleared just before the report.
        states.transitions.clear();
        block.SetQTFPresentState(c.sideIsA, c.present);
        EXPECT_EQ(block.GetQTFSideAPresent(), c.sideIsA ? c.present : c.presentA) << c.name;
        EXPECT_EQ(block.GetQTFSideBPresent(), c.sideIsA ? c.presentB : c.present) << c.name;
        EXPECT_EQ(states.transitions.size(), c.restarts ? 1u : 0u) << c.name;
        // EXPECT_EQ does not stop the test on a mismatch, so the record is checked again before
        // its first entry is read.
        if (c.restarts && !states.transitions.empty()) {
            EXPECT_EQ(states.transitions[0].second, QTF_NULL) << c.name;
        }
    }
    // Without a peripheral only the flag moves; an unknown active side is traced.
    QTFCtrlBlock alone(2, 12, "qtf2");
    states.transitions.clear();
    // The same report restarts the link in the first case above; here there is no peripheral to
    // restart.
    alone.SetQTFPresentState(1, 1);
    EXPECT_TRUE(states.transitions.empty());
    alone.SetActiveSide(7);
    alone.SetQTFPresentState(1, 0);
    EXPECT_TRUE(Traced("QTFCtrlBlock::SetQTFPresentState unknown state 7."));
}

TEST_F(QTFCtrlBlockTest, ClientStatusAndClearSidePresentReachOnlyTheirBlocks) {
    MakeBlocks({10, 10});
    TestPeripheral p1(5001, "P1", 10);
    TestPeripheral p2(5002, "P2", 10);
    blocks.At(0)->SetPeripheral(&p1);
    blocks.At(1)->SetPeripheral(&p2);
    blocks.At(0)->SetActiveSide(kQtfSideA);
    blocks.At(1)->SetActiveSide(kQtfSideB);
    // The first argument picks side A (true) or side B (false) and the handle picks the block, 11
    // being number 1 and 12 number 2. A handle that no block has yields false, as does
    // kQtfNoHandle.
    EXPECT_TRUE(blocks.ClientStatus(true, 11, 1));
    EXPECT_TRUE(blocks.ClientStatus(false, 12, 1));
    EXPECT_FALSE(blocks.ClientStatus(true, 99, 1));
    EXPECT_FALSE(blocks.ClientStatus(true, kQtfNoHandle, 1));
    EXPECT_EQ(blocks.At(0)->GetQTFSideAPresent(), 1);
    EXPECT_EQ(blocks.At(1)->GetQTFSideBPresent(), 1);
    states.transitions.clear();
    // Side A is cleared across the blocks, but only the first is active on it, so p1 alone gets a
    // transition.
    blocks.ClearSidePresent(1);
    EXPECT_EQ(blocks.At(0)->GetQTFSideAPresent(), 0);
    ASSERT_EQ(states.transitions.size(), 1u);
    EXPECT_EQ(states.transitions[0].first, &p1);

    std::vector<std::pair<int32_t, int32_t>> reports;
    blocks.SetProcessStatusHook([&](int32_t side, uint8_t handle, int32_t state) {
        reports.push_back({side, handle});
        EXPECT_EQ(state, 2);
    });
    states.transitions.clear();
    blocks.ResetAllClientStatus(0);
    EXPECT_EQ(reports, (std::vector<std::pair<int32_t, int32_t>>{{0, 11}, {0, 12}}));
    EXPECT_EQ(blocks.At(1)->GetQTFSideBPresent(), 0);
    ASSERT_EQ(states.transitions.size(), 1u);  // p2 was active on side B
    EXPECT_EQ(states.transitions[0].first, &p2);
}

TEST_F(QTFCtrlBlockTest, AllocateClaimsTheFirstFreeBlockOfThePeripheral) {
    MakeBlocks({10, 10});
    blocks.At(1)->SetPeripheralIDValue(5001);  // two blocks for peripheral 5001
    blocks.At(0)->SetActiveSide(kQtfSideB);
    QTFCtrlBlock* first = blocks.Allocate(5001);
    EXPECT_EQ(first, blocks.At(0));
    EXPECT_EQ(first->GetActiveSide(), kQtfSideNone);
    // The first block is claimed by now, so the search moves on to the next one with this
    // peripheral ID; a third call finds none free.
    EXPECT_EQ(blocks.Allocate(5001), blocks.At(1));
    EXPECT_EQ(blocks.Allocate(5001), nullptr);
    EXPECT_TRUE(Traced("QTFCtrlBlock::Allocate - Failed to find a QTF configured for Peripheral 5001"));
    blocks.Release(first);
    EXPECT_EQ(first->GetQTFIdentifierAllocated(), 0);
    blocks.Release(first);
    EXPECT_TRUE(Traced("QTFCtrlBlock::Release - QTFIdentifier not allocated!"));
    // It has the number, handle and name of the first block and is still refused: a block belongs
    // to the container by its address, not its contents.
    QTFCtrlBlock stranger(1, 11, "qtf1");
    blocks.Release(&stranger);
    EXPECT_TRUE(Traced("QTFCtrlBlock::Release - mismatching controllers!"));
    blocks.Release(nullptr);

    QTFCtrlBlocks none;
    EXPECT_EQ(none.Allocate(1), nullptr);
    EXPECT_EQ(none.FindByXRBHandle(1), nullptr);
    EXPECT_TRUE(Traced("QTFCtrlBlock::Allocate - QTFCtrlBlocks not initialized!"));
    EXPECT_TRUE(Traced("QTFCtrlBlock::FindByXRBHandle - QTFCtrlBlocks not initialized!"));
}

TEST_F(QTFCtrlBlockTest, InitTakesTheQTFsThatHaveAHandle) {
    // Names answered with kQtfNoHandle get no block. The rest keep the number from their name, so
    // qtf2 and qtf32 stand at positions 0 and 1 but have numbers 2 and 32.
    blocks.Init([](const std::string& name) -> uint8_t {
        if (name == "qtf2") return 40;
        if (name == "qtf32") return 41;
        return kQtfNoHandle;
    });
    ASSERT_EQ(blocks.Count(), 2u);
    EXPECT_EQ(blocks.At(0)->GetQTFNumber(), 2);
    EXPECT_EQ(blocks.At(0)->GetXRBClientName(), "qtf2");
    EXPECT_EQ(blocks.FindByXRBHandle(41)->GetQTFNumber(), 32);
    blocks.Init([](const std::string&) -> uint8_t { return 1; });
    EXPECT_EQ(blocks.Count(), 2u);
    EXPECT_TRUE(Traced("QTFCtrlBlock::Init - QTFCtrlBlocks size 2 violation!"));

    // Cleared, the blocks are uninitialised and built anew by the next start, with their type computed again.
    const int32_t typeBefore = blocks.GetKQClientType();
    // The call above has filled the type cache, which Clear has to drop along with the blocks.
    blocks.Clear();
    EXPECT_FALSE(blocks.IsInitialized());
    EXPECT_EQ(blocks.Count(), 0u);
    EXPECT_FALSE(blocks.ClientStatus(true, 40, 1));
    blocks.Init([](const std::string& name) -> uint8_t { return name == "qtf7" ? 47 : kQtfNoHandle; });
    ASSERT_EQ(blocks.Count(), 1u);
    EXPECT_EQ(blocks.At(0)->GetQTFNumber(), 7);
    // This type differs from the old cached value, so the check fails if the cache outlives Clear.
    blocks.At(0)->SetClientType(typeBefore + 1);
    EXPECT_EQ(blocks.GetKQClientType(), typeBefore + 1);

    QTFCtrlBlocks test;
    test.InitTestBlocks(0);
    ASSERT_EQ(test.Count(), 5u);
    EXPECT_EQ(test.At(4)->GetXRBHandle(), 5);
    EXPECT_EQ(test.At(4)->GetQTFSideBPresent(), 1);
    EXPECT_EQ(test.At(3)->GetQTFSideBPresent(), 0);
}

// Playback builds a block for each of 33 numbers from the recorded node's registry; a number whose key or
// value is missing gets no handle (255), never the handle read for the number before it.
TEST_F(QTFCtrlBlockTest, PlaybackTakesTheRecordedHandlesAndNoneForAMissingOne) {
    platform::TempDir dir("qvo_qtf_playback");
    platform::RegistryStore store(dir.File("registry.reg"));
    const std::string clients = "SOFTWARE\\Velmora Systems, Inc.\\HZX\\kq1\\XRB\\CurrentVersion\\Clients\\";
    {
        RegistryKey key;
        ASSERT_EQ(key.Create((clients + "qtf1").c_str(), platform::kKeyAllAccess, store.Root()), 1);
        ASSERT_EQ(key.SetDWORD("Handle", 40), 1);
        RegistryKey third;
        ASSERT_EQ(third.Create((clients + "qtf3").c_str(), platform::kKeyAllAccess, store.Root()), 1);
        ASSERT_EQ(third.SetDWORD("Handle", 42), 1);
        // A key without a Handle value is one way for a handle to be missing; qtf2, with no key at
        // all, is the other.
        RegistryKey noValue;
        ASSERT_EQ(noValue.Create((clients + "qtf4").c_str(), platform::kKeyAllAccess, store.Root()), 1);
    }
    blocks.InitPlayback(
        [&](const std::string& name) { return RecordedQtfHandle("HZX\\kq1", name, store.Root()); });
    // Playback keeps a block without a handle, so At(i) is number i + 1 throughout, whereas Init
    // leaves such numbers out.
    ASSERT_EQ(blocks.Count(), 33u);
    // qtf2 follows the 40 of qtf1, and qtf4 the 42 of qtf3, so a handle carried over from the
    // number before would show in either place.
    const std::vector<uint8_t> expected = {40, kQtfNoHandle, 42, kQtfNoHandle, kQtfNoHandle};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(blocks.At(i)->GetQTFNumber(), static_cast<int32_t>(i + 1));
        EXPECT_EQ(blocks.At(i)->GetXRBHandle(), expected[i]) << "qtf" << i + 1;
    }
    EXPECT_EQ(blocks.At(32)->GetXRBClientName(), "qtf33");
    EXPECT_EQ(blocks.At(32)->GetXRBHandle(), kQtfNoHandle);
    EXPECT_EQ(blocks.FindByXRBHandle(42)->GetQTFNumber(), 3);
}

// Received blocks take the place of this side's own in TransferComplete and link their peripheral again;
// the own blocks go when the receive is accepted and come back when it is refused.
TEST_F(QTFCtrlBlockTest, ReceivedBlocksReplaceTheOwnOnesAndLinkTheirPeripheral) {
    TestPeripheral peripheral(5, "P5", 47);
    QTFCtrlBlocks process;
    process.SetAsProcessBlocks();
    process.SetPeripheralFinder([&peripheral](int32_t id) { return id == 5 ? &peripheral : nullptr; });
    process.Init([](const std::string& name) -> uint8_t { return name == "qtf1" ? 40 : kQtfNoHandle; });
    ASSERT_EQ(process.Count(), 1u);
    QTFCtrlBlock* own = process.At(0);
    EXPECT_NE(own->flags & kObjectRegistered, 0u);  // built blocks travel with the state
    own->SetPeripheralIDValue(5);
    ASSERT_EQ(process.Allocate(5), own);
    own->TransferSetup(1);  // before a send the claimed block takes its peripheral
    EXPECT_EQ(own->GetPeripheral(), &peripheral);

    // The refused round comes first because it gives the own block back. The accepted round
    // destroys it, so the second round could not be run in the reverse order.
    for (int accepted : {0, 1}) {
        SCOPED_TRACE(accepted);
        BeginTransferCompletion();
        // Number and handle match the own block, so only the pointer comparisons below tell the
        // two apart.
        auto* first = new QTFCtrlBlock(1, 40, "qtf1");
        first->Register();
        first->SetPeripheral(&peripheral);
        auto* second = new QTFCtrlBlock(2, 41, "qtf2");
        second->Register();
        first->TransferComplete(1);
        second->TransferComplete(1);
        ASSERT_EQ(process.Count(), 2u);
        EXPECT_EQ(process.At(0), first);
        EXPECT_EQ(process.At(1), second);
        EXPECT_EQ(peripheral.GetQTFCtrlBlock(), first);
        EXPECT_EQ(own->flags & kObjectRegistered, 0u);  // out of the state while the receive is judged
        EndTransferCompletion(accepted);
        if (!accepted) {
            // The receiver destroys what it received; the own block is back, registered.
            DestroyObject(second);
            DestroyObject(first);
            ASSERT_EQ(process.Count(), 1u);
            EXPECT_EQ(process.At(0), own);
            EXPECT_NE(own->flags & kObjectRegistered, 0u);
            // The peripheral's link went to the received block in this round, so it is set back to
            // the own block before the next.
            peripheral.SetQTFCtrlBlock(own);
        } else {
            ASSERT_EQ(process.Count(), 2u);  // the own block destroyed
            EXPECT_EQ(process.FindByQTFNumber(1), first);
            EXPECT_EQ(process.FindByXRBHandle(41), second);
            // The replaced control block gives back its peripherals' blocks as it goes: the destroyed own
            // block is compared, not read.
            traces.clear();
            process.Release(own);
            EXPECT_TRUE(Traced("QTFCtrlBlock::Release - mismatching controllers!"));
        }
    }
}

TEST_F(QTFCtrlBlockTest, GenericDataLinksAndEnablesThePeripheral) {
    MakeBlocks({10});
    TestPeripheral p(5009, "P", 10);
    // The finder knows only 5009 while MakeBlocks gave the block ID 5001, so the block starts
    // without a peripheral.
    blocks.SetPeripheralFinder([&](int32_t id) { return id == 5009 ? &p : nullptr; });
    QTFCtrlBlock* block = blocks.At(0);

    blocks.GenericDataChanged(1, "PeripheralEnabled", 0);  // no peripheral: event, value stored
    EXPECT_EQ(block->GetPeripheralEnabled(), 0);
    blocks.GenericDataChanged(1, "PeripheralID", 5009);
    EXPECT_EQ(block->GetPeripheral(), &p);
    EXPECT_EQ(p.GetQTFCtrlBlock(), block);
    blocks.GenericDataChanged(1, "PeripheralID", 5009);  // same ID: looked up and linked again
    EXPECT_EQ(block->GetPeripheral(), &p);

    blocks.GenericDataChanged(1, "PeripheralEnabled", 1);
    EXPECT_TRUE(states.disabled.empty());
    // Only this call adds an entry: the earlier 0 had no peripheral to disable, and the 1 just
    // before disables nothing.
    blocks.GenericDataChanged(1, "PeripheralEnabled", 0);
    EXPECT_EQ(states.disabled, std::vector<PeripheralBase*>{&p});

    // The finder returns null for 7, so both ends of the link are cleared, yet the new ID is
    // stored.
    blocks.GenericDataChanged(1, "PeripheralID", 7);  // another ID: unlinked
    EXPECT_EQ(block->GetPeripheral(), nullptr);
    EXPECT_EQ(p.GetQTFCtrlBlock(), nullptr);
    EXPECT_EQ(block->GetPeripheralID(), 7);

    blocks.GenericDataChanged(1, "ClientType", 51);
    blocks.GenericDataChanged(1, "ParentPeripheralID", 77);
    EXPECT_EQ(block->GetClientType(), 51);
    EXPECT_EQ(block->GetParentPeripheralID(), 77);
    blocks.GenericDataChanged(9, "ClientType", 30);  // no block 9: nothing changes
    EXPECT_EQ(block->GetClientType(), 51);
}

TEST_F(QTFCtrlBlockTest, SettersWithRules) {
    QTFCtrlBlock block(1, 11, "qtf1");
    EXPECT_EQ(block.GetMaxRouterCallKeyObjDuration(), 21600);
    EXPECT_EQ(block.GetMapPeripheralTargetsWithoutTrunkGroup(), 1);
    // The connected time is the lower limit for the duration: 599 is refused with 0 and 21600
    // stays, while 600 is just allowed.
    block.SetMaxConnectedTimeAllowedForCall(600);
    EXPECT_EQ(block.SetMaxRouterCallKeyObjDuration(599), 0);
    EXPECT_EQ(block.GetMaxRouterCallKeyObjDuration(), 21600);
    EXPECT_EQ(block.SetMaxRouterCallKeyObjDuration(600), 1);
    EXPECT_EQ(block.GetMaxRouterCallKeyObjDuration(), 600);

    std::vector<int32_t> periods;
    // The timer hook is shared by the class and refers to a local vector, so it is set back to
    // null before the test returns.
    QTFCtrlBlock::AgentDataSyncTimer() = [&](int32_t period) { periods.push_back(period); };
    block.SetAgentDataSyncTime(30);
    block.SetAgentDataSyncTime(-5);
    // With client type 15 the call for 60 has no effect: no third period is recorded, and the time
    // stays at the 0 that -5 was raised to.
    block.SetClientType(15);
    block.SetAgentDataSyncTime(60);
    QTFCtrlBlock::AgentDataSyncTimer() = nullptr;
    EXPECT_EQ(periods, (std::vector<int32_t>{30, 0}));
    EXPECT_EQ(block.GetAgentDataSyncTime(), 0);

    // Sides are numbered 1 and 2 here, unlike in the presence calls, where 1 means side A and 0
    // side B.
    EXPECT_STREQ(QTFCtrlBlock::SideName(1), "SideA");
    EXPECT_STREQ(QTFCtrlBlock::SideName(2), "SideB");
    EXPECT_STREQ(QTFCtrlBlock::SideName(0), "Side-Unknown");
    EXPECT_STREQ(QTFCtrlBlock::SideName(3), "Side-Unknown");
}

}  // namespace qtf_ctrl_block_test_local
