/*
 * Sends messages through QVOOutput and compares what an observer saw with what a recording sink
 * received. The fixture installs the identity and the sink, SendAll produces three messages, and
 * each test decides whether an observer is watching. Both sides must agree in number, order and
 * content.
 */
#include "transport/output_test_hook.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/lnq/lnq_test_support.h"
#include "platform/byte_order.h"
#include "transport/pipe_test_support.h"
#include "transport/qvo_output.h"

namespace output_test_hook_test_local {

class SeenMessages : public OutputTestObserver {
  public:
    struct Seen {
        int32_t destinationKind;
        int messageClass;
        int messageType;
        std::vector<uint8_t> body;
    };
    void RecordMessage(const OutputTestMessage& m) override {
        // The body is copied because the pointer is valid only during this call, while the tests
        // compare after all sends.
        seen.push_back(Seen{m.destinationKind, m.messageClass, m.messageType,
                            std::vector<uint8_t>(m.body, m.body + m.bodySize)});
    }
    std::vector<Seen> seen;
};

class OutputTestHookTest : public lnq_test::LnqTest {
  protected:
    void SetUp() override {
        LnqTest::SetUp();
        identity.vktSystemID = 5;
        SetProcessIdentity(&identity);
        SetXRBSendSink(&sink);
    }
    void TearDown() override {
        // The sink and the identity are fixture members, so the global pointers to them are
        // cleared before the fixture is destroyed.
        SetOutputTestObserver(nullptr);
        SetXRBSendSink(nullptr);
        SetProcessIdentity(nullptr);
        LnqTest::TearDown();
    }
    void SendAll() {
        QVOOutput own(kDestinationOwnInput, 6, 18);
        platform::StoreU32(own.ReserveHeader(4), 0xA1B2C3D4);
        own.Flush();
        // 100-byte records after a 4-byte header: the 41st record continues in a second message.
        QVOOutput central(kDestinationCentralController, 3, 7, 10, 2, 1);
        central.ReserveHeader(4);
        // Forty records and the header take 4 + 40 * 100 = 4004 bytes; the 41st would bring that
        // to 4104.
        for (int i = 0; i < 41; ++i) central.ReserveRecord(100)[0] = static_cast<uint8_t>(i);
        central.Flush();
        // Nothing is left to send by now, so this second flush must not add a fourth message.
        central.Flush();
    }

    ProcessIdentityRecord identity;
    transport_test::RecordingSink sink;
};

TEST_F(OutputTestHookTest, EveryMessageIsSeenOnceAndStillReachesItsDestination) {
    SeenMessages observer;
    SetOutputTestObserver(&observer);
    SendAll();
    ASSERT_EQ(sink.SentCount(), 3u);
    ASSERT_EQ(observer.seen.size(), 3u);
    const int32_t kinds[] = {kDestinationOwnInput, kDestinationCentralController,
                             kDestinationCentralController};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const transport_test::SentMessage sent = sink.Sent()[i];
        EXPECT_EQ(observer.seen[i].destinationKind, kinds[i]);
        EXPECT_EQ(observer.seen[i].messageClass, sent.messageClass);
        EXPECT_EQ(observer.seen[i].messageType, sent.messageType);
        EXPECT_EQ(observer.seen[i].body, sent.body);
    }
    EXPECT_EQ(sink.Sent()[0].call, "checkpoint");
    EXPECT_EQ(sink.Sent()[1].call, "output");
}

TEST_F(OutputTestHookTest, WithoutObserverTheSameMessagesGoOut) {
    SendAll();
    EXPECT_EQ(sink.SentCount(), 3u);
}

}  // namespace output_test_hook_test_local
