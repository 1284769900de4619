#include "cti/cti_dispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/global_object.h"
#include "cti/cti_test_fixture.h"
#include "platform/byte_order.h"

namespace cti_dispatcher_test_local {

using cti_test::CtiTest;
using cti_test::kCtiHandle;
using cti_test::kOwnHandle;

constexpr uint8_t kForeignHandle = 41;

class CTIDispatcherTest : public CtiTest {
  protected:
    void SetUp() override {
        CtiTest::SetUp();
        // Every type of the dispatch table records that it was handled.
        for (int type = 0; type < 256; ++type) {
            dispatcher.Register(static_cast<uint8_t>(type),
                                [this](CTICtrlBlock&, const XrbHeader& header, const uint8_t*, size_t) {
                                    handled.push_back(header.messageType);
                                });
        }
    }
    void Deliver(uint8_t type, uint8_t source, std::vector<int32_t> words = {1}) {
        std::vector<uint8_t> body(words.size() * 4);
        for (size_t i = 0; i < words.size(); ++i) platform::StoreU32(body.data() + 4 * i, words[i]);
        XrbHeader header;
        header.messageClass = 17;
        header.messageType = type;
        header.source = source;
        header.bodyLength = static_cast<uint16_t>(body.size());
        dispatcher.ProcessCTIMsgs(header, body.empty() ? nullptr : body.data());
    }

    CTIDispatcher dispatcher;
    std::vector<uint8_t> handled;
};

// The block configurations of the matrix.
enum class Block { NullAbsent, NullPresentB, IdleAbsent, ActiveAbsent };
// What becomes of a message.
enum class Outcome {
    Handled,      // its handler ran
    NoHandler,    // accepted, and the dispatch raised "type not handled"
    Refused,      // refused while present: "type not handled", nothing else
    Restarted,    // refused while not present: the block restarted (CTI_IDLE -> CTI_NULL)
    ForeignDrop,  // the sender is not the block's: dropped before anything, no liveness stamp
};

TEST_F(CTIDispatcherTest, AcceptRefuseMatrixByTypeStateAndSender) {
    struct Case {
        uint8_t type;
        Block block;
        uint8_t sender;
        Outcome outcome;
    };
    const Case cases[] = {
        // Present blocks take the dispatch table's types (and the desk settings request, which has no
        // handler)
        // from their CTI server and from the process itself.
        {2, Block::NullPresentB, kCtiHandle, Outcome::Handled},
        {28, Block::NullPresentB, kCtiHandle, Outcome::Handled},
        {98, Block::ActiveAbsent, kCtiHandle, Outcome::Handled},
        {121, Block::ActiveAbsent, kOwnHandle, Outcome::Handled},
        {28, Block::ActiveAbsent, kOwnHandle, Outcome::Handled},
        {43, Block::ActiveAbsent, kCtiHandle, Outcome::NoHandler},
        {43, Block::NullPresentB, kCtiHandle, Outcome::NoHandler},
        // ... and refuse every other type.
        {0, Block::ActiveAbsent, kCtiHandle, Outcome::Refused},
        {1, Block::NullPresentB, kCtiHandle, Outcome::Refused},
        {5, Block::ActiveAbsent, kCtiHandle, Outcome::Refused},
        {50, Block::ActiveAbsent, kCtiHandle, Outcome::Refused},
        {122, Block::ActiveAbsent, kCtiHandle, Outcome::Refused},
        {123, Block::ActiveAbsent, kCtiHandle, Outcome::Refused},
        {255, Block::ActiveAbsent, kCtiHandle, Outcome::Refused},
        // Blocks that are not present take the eight tolerated types ...
        {2, Block::IdleAbsent, kCtiHandle, Outcome::Handled},
        {3, Block::NullAbsent, kCtiHandle, Outcome::Handled},
        {4, Block::IdleAbsent, kCtiHandle, Outcome::Handled},
        {8, Block::IdleAbsent, kCtiHandle, Outcome::Handled},
        {9, Block::IdleAbsent, kOwnHandle, Outcome::Handled},
        {10, Block::IdleAbsent, kCtiHandle, Outcome::Handled},
        {16, Block::IdleAbsent, kCtiHandle, Outcome::Handled},
        {20, Block::IdleAbsent, kCtiHandle, Outcome::Handled},
        // ... and restart for any other.
        {28, Block::IdleAbsent, kCtiHandle, Outcome::Restarted},
        {29, Block::IdleAbsent, kCtiHandle, Outcome::Restarted},
        {43, Block::IdleAbsent, kCtiHandle, Outcome::Restarted},
        {98, Block::IdleAbsent, kOwnHandle, Outcome::Restarted},
        {200, Block::IdleAbsent, kCtiHandle, Outcome::Restarted},
        // A foreign sender is dropped whatever the type and state.
        {2, Block::ActiveAbsent, kForeignHandle, Outcome::ForeignDrop},
        {4, Block::ActiveAbsent, kForeignHandle, Outcome::ForeignDrop},
        {28, Block::NullPresentB, kForeignHandle, Outcome::ForeignDrop},
        {29, Block::IdleAbsent, kForeignHandle, Outcome::ForeignDrop},
        {0, Block::NullAbsent, kForeignHandle, Outcome::ForeignDrop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + ", block " +
                     std::to_string(static_cast<int>(c.block)) + ", sender " + std::to_string(c.sender));
        for (CTICtrlBlock* old : CTICtrlBlock::GetCTICtrlBlockList()) delete old;
        CTICtrlBlock* block = nullptr;
        switch (c.block) {
            case Block::NullAbsent:
                block = BlockIn(CTI_NULL);
                break;
            case Block::NullPresentB:
                block = BlockIn(CTI_NULL);
                block->SetCTIPresentState(false, 1);
                break;
            case Block::IdleAbsent:
                block = BlockIn(CTI_IDLE);
                break;
            case Block::ActiveAbsent:
                block = BlockIn(CTI_ACTIVE);
                break;
        }
        const int32_t stateBefore = block->GetState();
        Advance(5);
        Clear();
        handled.clear();
        Deliver(c.type, c.sender);
        const bool notHandledEvent = CountEvents(kEventCtiTypeNotHandled) == 1;
        switch (c.outcome) {
            case Outcome::Handled:
                EXPECT_EQ(handled, std::vector<uint8_t>{c.type});
                EXPECT_TRUE(events.empty());
                EXPECT_EQ(block->GetState(), stateBefore);
                break;
            case Outcome::NoHandler:
            case Outcome::Refused:
                EXPECT_TRUE(handled.empty());
                EXPECT_TRUE(notHandledEvent);
                EXPECT_EQ(events.size(), 1u);
                EXPECT_EQ(block->GetState(), stateBefore);
                break;
            case Outcome::Restarted:
                EXPECT_TRUE(handled.empty());
                EXPECT_EQ(block->GetState(), CTI_NULL);
                break;
            case Outcome::ForeignDrop:
                EXPECT_TRUE(handled.empty());
                EXPECT_TRUE(events.empty());
                EXPECT_EQ(block->GetState(), stateBefore);
                EXPECT_NE(block->GetLastCTINotification(), now);
                EXPECT_TRUE(Traced("which is not its CTI server: dropped"));
                break;
        }
        // Every message that found its block from an admitted sender keeps the block alive.
        if (c.outcome != Outcome::ForeignDrop) {
            EXPECT_EQ(block->GetLastCTINotification(), now);
        }
    }
}

TEST_F(CTIDispatcherTest, MessagesWithoutABlockOrCTINumberAreDropped) {
    CTICtrlBlock* block = BlockIn(CTI_ACTIVE);
    Deliver(4, kCtiHandle, {7});  // no block 7
    Deliver(4, kCtiHandle, {});   // no CTI number
    EXPECT_TRUE(handled.empty());
    EXPECT_TRUE(Traced("without a CTI number"));
    EXPECT_EQ(block->GetLastCTINotification(), 0u);
}

// While the CTI messages are traced, the watchdog watches each message that found its block as one of
// kind 8 until its handling ends; without the trace it does not watch them.
TEST_F(CTIDispatcherTest, TheWatchdogWatchesATracedMessageWhileItIsHandled) {
    CTICtrlBlock* block = BlockIn(CTI_ACTIVE);
    info->m_WatchdogTimeout = 5000;
    struct WatchdogOff {
        GlobalInformation* info;
        ~WatchdogOff() { info->m_WatchdogTimeout = 0; }
    } off{info};
    std::vector<uint32_t> typeInHandler;
    std::vector<bool> watchedInHandler;
    dispatcher.Register(4, [&](CTICtrlBlock&, const XrbHeader&, const uint8_t*, size_t) {
        typeInHandler.push_back(info->m_TraceType);
        watchedInHandler.push_back(info->m_TraceStart != 0);
    });
    for (int32_t traced : {1, 0}) {
        info->GetGlobalObject()->SetTraceCTIMsg(traced);
        const uint32_t countBefore = info->m_TraceCount;
        Deliver(4, kCtiHandle);
        EXPECT_EQ(info->m_TraceStart, 0u) << traced;
        EXPECT_EQ(info->m_TraceType, 0u) << traced;
        EXPECT_EQ(info->m_TraceCount - countBefore, traced ? 1u : 0u);
    }
    ASSERT_EQ(watchedInHandler.size(), 2u);
    EXPECT_TRUE(watchedInHandler[0]);
    EXPECT_EQ(typeInHandler[0], 8u);
    EXPECT_FALSE(watchedInHandler[1]);
    EXPECT_EQ(typeInHandler[1], 0u);
    // A refused message (a type the block may not send) is watched and its record cleared all the same.
    info->GetGlobalObject()->SetTraceCTIMsg(1);
    const uint32_t countBefore = info->m_TraceCount;
    Deliver(5, kCtiHandle);
    EXPECT_EQ(info->m_TraceCount - countBefore, 1u);
    EXPECT_EQ(info->m_TraceStart, 0u);
    EXPECT_EQ(block->GetState(), CTI_ACTIVE);
}

// A CTI_CSTA_MESSAGE the pair sent to its own synchronised input is a console call-control request: from
// then on an alerting call connects the agent's line, on both sides. The CTI server's own requests, and the
// console's other messages, leave the setting alone.
TEST_F(CTIDispatcherTest, AConsoleCallControlRequestLetsAlertingConnectTheAgentLine) {
    BlockIn(CTI_ACTIVE);
    GlobalObject* global = info->GetGlobalObject();
    auto deliver = [this](uint8_t type, uint8_t source, uint8_t destination) {
        uint8_t body[4];
        platform::StoreU32(body, 1);
        XrbHeader header;
        header.messageClass = 17;
        header.messageType = type;
        header.source = source;
        header.destination = destination;
        header.bodyLength = sizeof body;
        dispatcher.ProcessCTIMsgs(header, body);
    };
    const struct {
        uint8_t type;
        uint8_t source;
        uint8_t destination;
        int32_t setting;
    } cases[] = {
        {28, kCtiHandle, kOwnHandle, 0},                 // a CTI client's request through the CTI server
        {29, kOwnHandle, kXrbSynchronisedInput, 0},      // another type on the own input
        {28, kOwnHandle, kXrbSynchronisedInput, 1},      // the console's request
        {28, kForeignHandle, kXrbSynchronisedInput, 1},  // sent by the partner side to the pair's input
    };
    for (const auto& c : cases) {
        global->SetCallAlertingConnectsAgentLine(0);
        deliver(c.type, c.source, c.destination);
        EXPECT_EQ(global->GetCallAlertingConnectsAgentLine(), c.setting)
            << int(c.type) << " from " << int(c.source) << " to " << int(c.destination);
    }
    EXPECT_EQ(handled, (std::vector<uint8_t>{28, 29, 28, 28}));
    global->SetCallAlertingConnectsAgentLine(0);
}

class CTIDispatcherAckTest : public CtiTest {
  protected:
    CTIDispatcher dispatcher;
};

TEST_F(CTIDispatcherAckTest, AcknowledgementsReachTheChannelAndShortOnesAreDropped) {
    CTICtrlBlock* block = BlockIn(CTI_IDLE);
    GetGlobalInformation()->GetQVOCB()->SetConfigured(1);
    auto deliver = [this](uint8_t type, std::vector<int32_t> words) {
        std::vector<uint8_t> body(words.size() * 4);
        for (size_t i = 0; i < words.size(); ++i) platform::StoreU32(body.data() + 4 * i, words[i]);
        XrbHeader header;
        header.messageClass = 17;
        header.messageType = type;
        header.source = kCtiHandle;
        header.bodyLength = static_cast<uint16_t>(body.size());
        dispatcher.ProcessCTIMsgs(header, body.data());
    };
    deliver(2, {1, 0, 1});  // 12 bytes: no value word
    EXPECT_EQ(block->GetState(), CTI_IDLE);
    EXPECT_TRUE(Traced("is shorter than its 16 bytes: dropped"));
    deliver(2, {1, 0, 1, 0});  // CTI_SET_ACTIVE_REQ acknowledged by side B
    EXPECT_EQ(block->GetState(), CTI_ACTIVE);
}

}  // namespace cti_dispatcher_test_local
