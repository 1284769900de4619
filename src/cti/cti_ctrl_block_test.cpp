#include "cti/cti_ctrl_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cti/cti_channel.h"
#include "cti/cti_configuration_download.h"
#include "cti/cti_peripheral_services.h"
#include "cti/cti_test_fixture.h"
#include "transport/process_identity.h"
#include "transport/qvo_output.h"

namespace cti_ctrl_block_test_local {

using cti_test::CtiTest;
using cti_test::kCtiHandle;
using cti_test::kSecond;

class CTICtrlBlockTest : public CtiTest {
  protected:
    void Check() { CTICtrlBlock::CheckIdleTimeout(10, 20, 20); }
    const cti_test::Sent* Last(uint8_t type) const {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->type == type) return &*it;
        return nullptr;
    }
    // A synchronised, configured controller and block 1 with side B of its CTI server present and active.
    CTICtrlBlock* ActiveOnB() {
        block->SetSynchronized(1);
        block->SetConfigured(1);
        CTICtrlBlock* cti = MakeBlock();
        cti->SetCTIPresentState(false, 1);
        cti_channel::ProcessCTIOkAck(*cti, 0, cti_channel::kSetIdleReq, cti->GetIdleTransactionID());
        cti_channel::ProcessCTIOkAck(*cti, 0, cti_channel::kSetActiveReq, 0);
        return cti;
    }
};

TEST_F(CTICtrlBlockTest, InvalidTransitionsAreRefusedAndTheOldStateKept) {
    CTICtrlBlock* cti = MakeBlock();
    cti->SetState(CTI_ACTIVE);
    EXPECT_EQ(cti->GetState(), CTI_NULL);
    EXPECT_TRUE(Traced("CTICtrlBlock::SetState - Invalid state transition!"));
    cti->SetState(7);
    EXPECT_EQ(cti->GetState(), CTI_NULL);
    ASSERT_EQ(CountEvents(kEventCtiBadSetState), 1);
    EXPECT_EQ(events[0].numbers, std::vector<int32_t>{7});

    CTICtrlBlock* active = BlockIn(CTI_ACTIVE);
    const uint64_t since = active->GetStateInitTime();
    Advance(3);
    traces.clear();
    active->SetState(CTI_IDLE);
    EXPECT_EQ(active->GetState(), CTI_ACTIVE);
    EXPECT_EQ(active->GetStateInitTime(), since);
    EXPECT_TRUE(Traced("Invalid state transition"));
    EXPECT_EQ(CountEvents(kEventCtiOutOfService), 0);
}

TEST_F(CTICtrlBlockTest, TheSideIsChosenByPresenceSynchronisationAndTheSideUsedBefore) {
    struct Case {
        bool synchronized;
        bool ownSideA;
        int32_t previous;
        bool a, b;
        int32_t chosen;
    };
    const Case cases[] = {
        {true, true, kCtiSideNone, true, true, kCtiSideA},
        {true, true, kCtiSideB, true, true, kCtiSideA},
        {true, true, kCtiSideA, true, true, kCtiSideB},
        {true, true, kCtiSideA, true, false, kCtiSideA},
        {true, true, kCtiSideNone, false, true, kCtiSideB},
        {true, true, kCtiSideB, false, false, kCtiSideNone},
        {false, true, kCtiSideNone, false, true, kCtiSideNone},
        {false, true, kCtiSideB, true, true, kCtiSideA},
        {false, false, kCtiSideA, true, true, kCtiSideB},
        {false, false, kCtiSideNone, true, false, kCtiSideNone},
        {true, true, 9, true, true, kCtiSideNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(&c - cases));
        block->SetSynchronized(c.synchronized ? 1 : 0);
        info->SetSideA(c.ownSideA ? 1 : 0);
        CTICtrlBlock cti(1, kCtiHandle, "tlqsrv");
        cti.SetActiveSide(kCtiSideNone);
        // Presence without its transitions: with no side in use, the first report restarts the block; its
        // choice is overwritten below.
        cti.SetCTIPresentState(true, c.a ? 1 : 0);
        cti.SetCTIPresentState(false, c.b ? 1 : 0);
        cti.SetActiveSide(c.previous);
        EXPECT_EQ(cti.IdleCTI(), c.previous);
        EXPECT_EQ(cti.GetActiveSide(), c.chosen);
    }
}

TEST_F(CTICtrlBlockTest, ElapsedTimeIsSignedRoundedAndClampedAtZero) {
    const uint64_t t = 1000 * kSecond;
    EXPECT_EQ(CtiElapsedSeconds(t + kSecond, t), 0);  // in the future: not passed yet
    EXPECT_EQ(CtiElapsedSeconds(t, t), 0);
    EXPECT_EQ(CtiElapsedSeconds(t, t + kSecond * 3 / 2), 2);
    EXPECT_EQ(CtiElapsedSeconds(t, t + kSecond * 4 / 10), 0);
    EXPECT_EQ(CtiElapsedSeconds(t, t + 21 * kSecond), 21);
}

// NULL -> IDLE -> ACTIVE with the acknowledgements of the chosen side, a stale idle transaction and a
// second active acknowledgement changing nothing.
TEST_F(CTICtrlBlockTest, TheBlockWalksToActiveOnTheAcknowledgementsOfItsSide) {
    block->SetSynchronized(1);
    CTICtrlBlock* cti = MakeBlock();
    cti->SetCTIPresentState(false, 1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, cti_channel::kSetIdleReq);
    EXPECT_EQ(sent[0].handle, kCtiHandle);
    EXPECT_EQ(sent[0].words[1], 0);  // side B
    EXPECT_EQ(sent[0].words[2], 1);  // the first idle transaction
    cti_channel::ProcessCTIOkAck(*cti, 0, cti_channel::kSetIdleReq, 5);
    EXPECT_EQ(cti->GetState(), CTI_NULL);
    cti_channel::ProcessCTIOkAck(*cti, 1, cti_channel::kSetIdleReq, 1);  // from side A, not in use
    EXPECT_EQ(cti->GetState(), CTI_NULL);
    cti_channel::ProcessCTIOkAck(*cti, 0, cti_channel::kSetIdleReq, 1);
    EXPECT_EQ(cti->GetState(), CTI_IDLE);
    EXPECT_EQ(CountSent(cti_channel::kSetActiveReq), 0);  // not configured yet
    // Before the configuration the idle time-out does not run, however long.
    Advance(100);
    Check();
    EXPECT_EQ(cti->GetState(), CTI_IDLE);
    block->SetConfigured(1);
    CTICtrlBlock::CheckIdleTimeout(0, 0, 20);
    ASSERT_EQ(CountSent(cti_channel::kSetActiveReq), 1);
    EXPECT_EQ(Last(cti_channel::kSetActiveReq)->words[2], -1);  // no QTF heartbeat
    cti_channel::ProcessCTIOkAck(*cti, 0, cti_channel::kSetActiveReq, 0);
    EXPECT_EQ(cti->GetState(), CTI_ACTIVE);
    ASSERT_EQ(CountEvents(kEventCtiActive), 1);
    EXPECT_EQ(events.back().text, "SideB");
    EXPECT_EQ(block->GetNumActiveCTIServers(), 1);
    EXPECT_EQ(block->GetNumCTIServers(), 1);
    cti_channel::ProcessCTIOkAck(*cti, 0, cti_channel::kSetActiveReq, 0);
    EXPECT_EQ(cti->GetState(), CTI_ACTIVE);
    EXPECT_EQ(CountEvents(kEventCtiActive), 1);
}

// The active time-out: a message keeps the block alive; more than 20 seconds without one restarts it
// straight into CTI_IDLE (a side was in use), reporting the outage.
TEST_F(CTICtrlBlockTest, TheActiveTimeOutRestartsTheBlock) {
    CTICtrlBlock* cti = ActiveOnB();
    Clear();
    Advance(15);
    cti->SetLastCTINotification();
    Advance(20);
    Check();
    EXPECT_EQ(cti->GetState(), CTI_ACTIVE);
    Advance(1);
    Check();
    ASSERT_EQ(CountEvents(kEventCtiActiveTimeout), 1);
    EXPECT_EQ(CountEvents(kEventCtiOutOfService), 1);
    EXPECT_EQ(cti->GetState(), CTI_IDLE);
    EXPECT_EQ(cti->GetStartupRetries(), 1);
    EXPECT_EQ(cti->GetActiveCTIServerTimeHalf(), 36);
    EXPECT_EQ(block->GetNumActiveCTIServers(), 0);
    EXPECT_EQ(block->GetNumCTIServers(), 1);
    // The CTI server went idle on side B (no idle transaction), and is asked to become active again.
    ASSERT_EQ(CountSent(cti_channel::kSetIdleReq), 1);
    EXPECT_EQ(Last(cti_channel::kSetIdleReq)->words[2], -1);
    EXPECT_EQ(CountSent(cti_channel::kSetActiveReq), 1);
}

// An error answer of the active side holds the outage report back: a restart that reaches CTI_ACTIVE
// reports neither the outage nor the return; when the retries run out first, the outage is reported once,
// and no attempt is made until the retry delay has passed.
TEST_F(CTICtrlBlockTest, RetriesRunOutIntoTheDelayAndTheHoldOffReportsOnce) {
    CTICtrlBlock* cti = ActiveOnB();
    Clear();
    cti_channel::ProcessCTIErrorAck(*cti, 0, cti_channel::kSetActiveReq, 5);
    ASSERT_EQ(CountEvents(kEventCtiErrorAck), 1);
    EXPECT_EQ(events[0].numbers, (std::vector<int32_t>{1, 1, CTI_ACTIVE}));
    EXPECT_EQ(cti->GetState(), CTI_IDLE);
    cti_channel::ProcessCTIOkAck(*cti, 0, cti_channel::kSetActiveReq, 0);
    EXPECT_EQ(cti->GetState(), CTI_ACTIVE);
    EXPECT_EQ(CountEvents(kEventCtiOutOfService), 0);
    EXPECT_EQ(CountEvents(kEventCtiActive), 0);
    EXPECT_FALSE(cti->GetCTIStateUpdateHoldOff());

    // Again, and now the CTI server does not answer: two idle time-outs use the two attempts up.
    cti_channel::ProcessCTIErrorAck(*cti, 0, cti_channel::kSetActiveReq, 5);
    EXPECT_EQ(cti->GetStartupRetries(), 1);
    Advance(21);
    Check();
    EXPECT_EQ(cti->GetState(), CTI_IDLE);
    EXPECT_EQ(cti->GetStartupRetries(), 2);
    Advance(21);
    Clear();
    Check();
    EXPECT_EQ(cti->GetState(), CTI_NULL);
    EXPECT_EQ(cti->GetActiveSide(), kCtiSideNone);
    EXPECT_EQ(CountEvents(kEventCtiOutOfService), 1);
    ASSERT_EQ(CountEvents(kEventCtiRetriesUsedUp), 1);
    EXPECT_EQ(events.back().numbers, (std::vector<int32_t>{1, 2, 10}));
    EXPECT_EQ(cti->GetStartupRetries(), 0);
    // The last request to the side carries a new idle transaction.
    EXPECT_EQ(Last(cti_channel::kSetIdleReq)->words[2], cti->GetIdleTransactionID());

    // Nothing within the 10 seconds of the delay; the next attempt after it.
    Clear();
    for (int i = 0; i < 10; ++i) {
        Advance(1);
        Check();
    }
    EXPECT_TRUE(sent.empty());
    Advance(1);
    Check();
    ASSERT_EQ(CountSent(cti_channel::kSetIdleReq), 1);
    EXPECT_EQ(sent[0].words[2], cti->GetIdleTransactionID());
    EXPECT_EQ(cti->GetActiveSide(), kCtiSideB);
    EXPECT_EQ(cti->GetStartupRetries(), 1);
    EXPECT_EQ(CountEvents(kEventCtiOutOfService), 0);
}

// With every time-out 0 and a retry count of 0 (an installed registry without the values), each round
// still makes one attempt: a counted idle request to the present side, never a round used up before its
// first attempt. A check sends at most two requests and raises at most one event, and a CTI server that
// answers brings the block up.
TEST_F(CTICtrlBlockTest, ZeroTimeOutsAndRetryCountMakeOneAttemptPerRound) {
    block->SetConfigured(1);
    block->SetQTFNullTimeout(0);
    block->SetQTFIdleTimeout(0);
    block->SetQTFActiveTimeout(0);
    block->SetQTFIdleRetryCount(0);
    block->SetQTFIdleRetryDelayTime(0);
    CTICtrlBlock* cti = MakeBlock();
    cti->SetCTIPresentState(true, 1);
    int attempts = 0;
    auto countAttempts = [&] {
        for (const cti_test::Sent& s : sent) {
            if (s.type != cti_channel::kSetIdleReq) continue;
            EXPECT_EQ(s.words[1], 1);  // side A, the present one
            attempts += s.words[2] != -1 ? 1 : 0;
        }
    };
    countAttempts();
    EXPECT_EQ(attempts, 1);
    for (int i = 0; i < 10; ++i) {
        Clear();
        Advance(1);
        CTICtrlBlock::CheckIdleTimeout(0, 0, 0);
        EXPECT_LE(sent.size(), 2u);
        EXPECT_LE(events.size(), 1u);
        for (const cti_test::Event& e : events) {
            EXPECT_EQ(e.id, kEventCtiRetriesUsedUp);
            EXPECT_EQ(e.numbers, (std::vector<int32_t>{1, 1, 0}));
        }
        countAttempts();
    }
    EXPECT_GE(attempts, 6);
    if (cti->GetActiveSide() == kCtiSideNone) {
        Advance(1);
        CTICtrlBlock::CheckIdleTimeout(0, 0, 0);
    }
    ASSERT_EQ(cti->GetActiveSide(), kCtiSideA);
    cti_channel::ProcessCTIOkAck(*cti, 1, cti_channel::kSetIdleReq, cti->GetIdleTransactionID());
    EXPECT_EQ(cti->GetState(), CTI_IDLE);
    cti_channel::ProcessCTIOkAck(*cti, 1, cti_channel::kSetActiveReq, 0);
    EXPECT_EQ(cti->GetState(), CTI_ACTIVE);
}

// The standby side of an active block answers its idle request: it gets the configuration, then
// CTI_SET_ACTIVE_REQ for the active side, then the calls and agents; before the KQ is configured only
// what configuration there is.
TEST_F(CTICtrlBlockTest, TheStandbySideGoingIdleIsBroughtUpToDate) {
    struct Log : CtiConfigurationDownload, CtiPeripheralServices {
        void SendConfigurationData(CTICtrlBlock&) override { steps->push_back("configuration"); }
        void ReloadCTIState(CTICtrlBlock&) override { steps->push_back("reload"); }
        std::vector<std::string>* steps = nullptr;
    } log;
    std::vector<std::string> steps;
    log.steps = &steps;
    SetCtiConfigurationDownload(&log);
    SetCtiPeripheralServices(&log);
    struct Restore {
        ~Restore() {
            SetCtiConfigurationDownload(nullptr);
            SetCtiPeripheralServices(nullptr);
        }
    } restore;
    CTICtrlBlock* cti = ActiveOnB();
    const CtiSendFn record = CtiSendSink();
    CtiSendSink() = [&](uint8_t handle, uint8_t type, const uint8_t* body, size_t length) {
        steps.push_back("type " + std::to_string(type));
        record(handle, type, body, length);
    };
    steps.clear();
    Clear();
    cti_channel::ProcessCTIOkAck(*cti, 1, cti_channel::kSetIdleReq, -1);
    EXPECT_EQ(steps, (std::vector<std::string>{"configuration", "type 1", "reload"}));
    EXPECT_EQ(Last(cti_channel::kSetActiveReq)->words[1], 0);  // for side B, the active one
    EXPECT_EQ(cti->GetState(), CTI_ACTIVE);

    block->SetConfigured(0);
    steps.clear();
    cti_channel::ProcessCTIOkAck(*cti, 1, cti_channel::kSetIdleReq, -1);
    EXPECT_EQ(steps, std::vector<std::string>{"configuration"});
    EXPECT_TRUE(Traced("KQ is not fully configured"));
}

// A late answer to the idle request of a restart (no transaction id) leaves an active block active; the
// answer to its latest idle request with a transaction id restarts it.
TEST_F(CTICtrlBlockTest, OnlyTheLatestIdleAnswerRestartsAnActiveBlock) {
    CTICtrlBlock* cti = ActiveOnB();
    Clear();
    cti_channel::ProcessCTIOkAck(*cti, 0, cti_channel::kSetIdleReq, -1);
    cti_channel::ProcessCTIOkAck(*cti, 0, cti_channel::kSetIdleReq, cti->GetIdleTransactionID() - 1);
    EXPECT_EQ(cti->GetState(), CTI_ACTIVE);
    EXPECT_TRUE(events.empty());
    cti_channel::ProcessCTIOkAck(*cti, 0, cti_channel::kSetIdleReq, cti->GetIdleTransactionID());
    EXPECT_NE(cti->GetState(), CTI_ACTIVE);
    EXPECT_EQ(CountEvents(kEventCtiOutOfService), 1);
}

TEST_F(CTICtrlBlockTest, ErrorAnswersOfTheStandbySideAndOfAnAbsentPartner) {
    CTICtrlBlock* cti = ActiveOnB();
    Clear();
    // The active side's partner is absent: its "partner absent" error changes nothing.
    cti_channel::ProcessCTIErrorAck(*cti, 0, cti_channel::kSetActiveReq, cti_channel::kErrorPartnerAbsent);
    EXPECT_EQ(cti->GetState(), CTI_ACTIVE);
    EXPECT_TRUE(events.empty());
    // The standby side's error: it is made idle again, the active side stays.
    cti_channel::ProcessCTIErrorAck(*cti, 1, cti_channel::kSetIdleReq, 5);
    EXPECT_EQ(cti->GetState(), CTI_ACTIVE);
    ASSERT_EQ(CountSent(cti_channel::kSetIdleReq), 1);
    EXPECT_EQ(sent[0].words[1], 1);
    EXPECT_EQ(sent[0].words[2], -1);
    // With the partner present, the same error restarts the block.
    cti->SetCTIPresentState(true, 1);
    cti_channel::ProcessCTIErrorAck(*cti, 0, cti_channel::kSetActiveReq, cti_channel::kErrorPartnerAbsent);
    EXPECT_EQ(CountEvents(kEventCtiErrorAck), 1);
    EXPECT_NE(cti->GetState(), CTI_ACTIVE);
}

TEST_F(CTICtrlBlockTest, ActiveTimeIsCappedPerBlockAndReset) {
    CTICtrlBlock* cti = ActiveOnB();
    const uint64_t start = now;
    Advance(40 * 60);
    EXPECT_EQ(CTICtrlBlock::GetActiveTimeInHalfHour(start, false, 0), 30 * 60);
    EXPECT_EQ(CTICtrlBlock::GetActiveTimeInInterval(start + 35 * 60 * kSecond, 15, false), 5 * 60);
    cti_channel::ProcessCTIErrorAck(*cti, 0, cti_channel::kSetActiveReq, 5);  // leaves CTI_ACTIVE
    EXPECT_EQ(cti->GetActiveCTIServerTimeHalf(), 40 * 60);
    EXPECT_EQ(CTICtrlBlock::GetActiveTimeInInterval(now, 60, true), 40 * 60);
    EXPECT_EQ(cti->GetActiveCTIServerTimeHalf(), 0);
}

}  // namespace cti_ctrl_block_test_local

namespace cti_ctrl_block_test_local {

// A received block takes the place of the side's own block of the same number (outside a receive that
// completes, the older one goes at once); a block of another number joins the list.
TEST_F(CTICtrlBlockTest, AReceivedBlockTakesThePlaceOfTheOwnBlockOfItsNumber) {
    MakeBlock();
    auto* received = new CTICtrlBlock(1, 41, "tlqsrv");
    received->Register();
    received->TransferComplete(1);
    ASSERT_EQ(CTICtrlBlock::GetCTICtrlBlockList().size(), 1u);
    EXPECT_EQ(CTICtrlBlock::FindByCTINumber(1), received);
    EXPECT_EQ(CTICtrlBlock::FindByXRBHandle(41), received);
    auto* second = new CTICtrlBlock(2, 42, "tlqsrv");
    second->Register();
    second->TransferComplete(1);
    EXPECT_EQ(CTICtrlBlock::GetCTICtrlBlockList(), (std::vector<CTICtrlBlock*>{received, second}));
}

}  // namespace cti_ctrl_block_test_local

namespace cti_ctrl_block_test_local {

// Without XRB (pipe input) block 1 has handle 1 and its CTI server counts as present on the own side; a
// second Init makes nothing. Before Init the lookups find nothing and say so.
TEST_F(CTICtrlBlockTest, InitWithoutXRBMakesBlockOnePresentOnTheOwnSide) {
    EXPECT_EQ(CTICtrlBlock::FindByCTINumber(1), nullptr);
    EXPECT_TRUE(Traced("CTICtrlBlock::FindByCTINumber - CTICtrlBlock is uninitialized!"));
    info->SetXRBOut(0);
    info->SetSideA(0);
    CTICtrlBlock::Init(nullptr);
    CTICtrlBlock* cti = CTICtrlBlock::FindByXRBHandle(0x101);  // the low byte counts
    ASSERT_NE(cti, nullptr);
    EXPECT_EQ(cti->GetCTINumber(), 1);
    EXPECT_TRUE(cti->IsCTISideBPresent());
    EXPECT_FALSE(cti->IsCTISideAPresent());
    EXPECT_EQ(cti->GetActiveSide(), kCtiSideB);  // not synchronised: the own letter, B
    CTICtrlBlock::Init(nullptr);
    EXPECT_EQ(CTICtrlBlock::GetCTICtrlBlockList().size(), 1u);
    EXPECT_TRUE(Traced("CTICtrlBlock::Init - Existing CTICtrlBlocks 1!"));
}

}  // namespace cti_ctrl_block_test_local

namespace cti_ctrl_block_test_local {

// CTI_CONFIGURE_REQ's header: CTI number, update kind (an unknown one sent as 1), table, record count
// (counted by the output), incremental flag.
TEST_F(CTICtrlBlockTest, TheConfigurationUpdateHeaderCountsItsRecords) {
    CTICtrlBlock* cti = MakeBlock();
    ProcessIdentityRecord identity;  // no XRB: the output's body is a heap block
    identity.xrbIn = 0;
    identity.xrbOut = 0;
    SetProcessIdentity(&identity);
    struct Restore {
        ~Restore() { SetProcessIdentity(nullptr); }
    } restore;
    QVOOutput output(kDestinationCTI, kCtiHandle, QVOOutput::kNoHandle, 17, 5, 2);
    uint8_t* fields = cti->ReserveConfigUpdateHeader(output, 7, 11, 1);
    ASSERT_NE(fields, nullptr);
    ASSERT_NE(output.ReserveRecord(8), nullptr);
    ASSERT_NE(output.ReserveRecord(8), nullptr);
    const uint8_t* body = output.GetBuffer();
    const uint8_t expected[20] = {1, 0, 0, 0, 1, 0, 0, 0, 11, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(body, body + 20), std::vector<uint8_t>(expected, expected + 20));
    EXPECT_EQ(fields, body + 4);
}

}  // namespace cti_ctrl_block_test_local
