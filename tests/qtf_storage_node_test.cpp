// The QTF's persistent storage end to end on a duplex pair: qtf-sim (the QTF of peripheral 5000, client
// type 30) adds, replaces, removes and gets blocks through xrb-sim, which orders its requests into the input
// of qvo-tvl side A and side B; the pair's answers reach qtf-sim once. The all-blocks get (handle 300)
// comes back in messages of at most 4000 data bytes, a request whose size does not match its data is
// refused by both sides, the two sides keep equal model checksums, and a restarted side B that receives the
// model from side A holds the same blocks with the same counts (a later add keeps the checksums equal).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "qtf_duplex_node_fixture.h"

namespace qtf_storage_node_test_local {

using namespace qtf_duplex_test;

// The block of a seed as qtf-sim makes it: byte i is (seed + 7 * i) mod 256.
std::vector<uint8_t> Block(int size, int seed) {
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(seed + 7 * static_cast<int>(i));
    return bytes;
}

std::string Fnv1a(const std::vector<uint8_t>& bytes) {
    uint32_t hash = 2166136261u;
    for (uint8_t byte : bytes) hash = (hash ^ byte) * 16777619u;
    char text[9];
    std::snprintf(text, sizeof text, "%08x", hash);
    return text;
}

// qtf-sim's report of one answer.
std::string Answer(int handle, const std::vector<uint8_t>& data) {
    return "@ storage 5000 " + std::to_string(handle) + " " + std::to_string(data.size()) + " " + Fnv1a(data);
}

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class QtfStorageNodeTest : public QtfDuplexNodeFixture {
  protected:
    // Sends a storage control line and waits until qtf-sim sent its request.
    void Request(const std::string& line) { ASSERT_NE(qtf_->Ask(line, "@ sent "), "") << qtf_->Output(); }
    // The storage answers qtf-sim reported, in order.
    std::vector<std::string> Answers() {
        std::vector<std::string> out;
        for (const auto& line : qtf_->Lines())
            if (line.rfind("@ storage ", 0) == 0) out.push_back(line);
        return out;
    }
    bool AnswersReach(size_t count) { return Shown(*qtf_, "@ storage ", static_cast<int>(count), kWaitMs); }
};

TEST_F(QtfStorageNodeTest, BlocksAreStoredAnsweredAndCarriedToARestartedSide) {
    std::unique_ptr<ChildProcess> a, b;
    ASSERT_NO_FATAL_FAILURE(StartBothSides(&a, &b));
    sim_->Send("send " + std::to_string(kHandleA) + " 3 132 010000000100000001000000");  // VKT in service
    ASSERT_TRUE(TickUntil({a.get(), b.get()}, "QVOInput: configuration complete", 1, 20))
        << a->Output() << "----\n"
        << b->Output();
    const std::string active = "Peripheral 5000 state set to QTF_ACTIVE on side SideA.";
    ASSERT_TRUE(TickUntil({a.get(), b.get()}, active, 1, 40)) << a->Output() << "----\n" << b->Output();

    // Add four blocks (one a full 4000-byte request), replace one, remove one.
    ASSERT_NO_FATAL_FAILURE(Request("store-add 5000 1 1500 1"));
    ASSERT_NO_FATAL_FAILURE(Request("store-add 5000 2 1500 2"));
    ASSERT_NO_FATAL_FAILURE(Request("store-add 5000 3 4000 3"));
    ASSERT_NO_FATAL_FAILURE(Request("store-add 5000 4 1000 4"));
    ASSERT_NO_FATAL_FAILURE(Request("store-add 5000 5 500 5"));
    ASSERT_NO_FATAL_FAILURE(Request("store-add 5000 1 2500 6"));
    ASSERT_NO_FATAL_FAILURE(Request("store-remove 5000 2"));
    // A size beyond the data carried, and a negative size: refused by both sides, nothing stored.
    ASSERT_NO_FATAL_FAILURE(Request("store-add 5000 9 4005 7 4000"));
    ASSERT_NO_FATAL_FAILURE(Request("store-add 5000 10 -1 7 16"));
    // Ordinary gets: a stored block, a removed one (answered empty), then all blocks in bucket order:
    // 2500 | 4000 | 1000 + 500.
    ASSERT_NO_FATAL_FAILURE(Request("store-get 5000 3"));
    ASSERT_NO_FATAL_FAILURE(Request("store-get 5000 2"));
    ASSERT_NO_FATAL_FAILURE(Request("store-get 5000 300"));
    ASSERT_TRUE(AnswersReach(5)) << qtf_->Output() << a->Output();
    const std::vector<std::string> expected = {Answer(3, Block(4000, 3)), Answer(2, {}),
                                               Answer(300, Block(2500, 6)), Answer(300, Block(4000, 3)),
                                               Answer(300, Join(Block(1000, 4), Block(500, 5)))};
    EXPECT_EQ(Answers(), expected) << qtf_->Output();
    for (ChildProcess* side : {a.get(), b.get()}) {
        EXPECT_TRUE(Shown(*side, "QTF_ADD_PERSISTENT_DATA_IND from Peripheral 5000 refused", 2, kWaitMs))
            << side->Output();
    }

    // Both sides hold the same model.
    const auto sums = MidnightChecksums(*a, *b);
    ASSERT_NE(sums.first, "") << a->Output() << "----\n" << b->Output();
    EXPECT_EQ(sums.first, sums.second);

    // Side B started again receives the blocks with the model from side A.
    b.reset();
    b = StartSide(machineB_, kHandleB, "B");
    ASSERT_NE(b, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntil({b.get()}, "QVOInput: initialised with a received model", 1, 200)) << b->Output();
    EXPECT_NE(b->WaitUntil([](const std::string& line) {
        return line.find("TransferBuilder: checksum match: ") != std::string::npos;
    }),
              "")
        << b->Output();
    // A further add, remove and replace change both sides alike (a block counted twice on side B would show
    // in its checksum), and the all-blocks answer is unchanged but for them.
    ASSERT_NO_FATAL_FAILURE(Request("store-add 5000 6 100 8"));
    ASSERT_NO_FATAL_FAILURE(Request("store-remove 5000 4"));
    ASSERT_NO_FATAL_FAILURE(Request("store-add 5000 3 10 9"));
    ASSERT_NO_FATAL_FAILURE(Request("store-get 5000 300"));
    ASSERT_TRUE(AnswersReach(6)) << qtf_->Output();
    EXPECT_EQ(Answers().back(),
              Answer(300, Join(Join(Block(2500, 6), Block(10, 9)), Join(Block(500, 5), Block(100, 8)))))
        << qtf_->Output();
    const auto after = MidnightChecksums(*a, *b);
    ASSERT_NE(after.first, "") << a->Output() << "----\n" << b->Output();
    EXPECT_EQ(after.first, after.second) << a->Output() << "----\n" << b->Output();

    sim_->Send("out-of-service " + std::to_string(kHandleB));
    sim_->Send("out-of-service " + std::to_string(kHandleA));
    a->WaitExit();
    b->WaitExit();
}

}  // namespace qtf_storage_node_test_local
