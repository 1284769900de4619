// Buffer pools over a quota double (limit, first-failure raise, must-succeed, shrink) and message queues
// (links, event, statistics).
#include "transport/common/buffer_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "foundation/lnq/lnq_trace.h"
#include "transport/common/message_queue.h"

namespace buffer_pool_test_local {

// Grants whole increments up to a budget; records what the pool asked.
class QuotaDouble : public BufferQuota {
  public:
    // The state lives outside the double because the pool takes ownership of the quota object; the
    // test keeps reading the grants and requests here while the pool is in use.
    struct State {
        uint32_t initial = 4096;
        uint32_t increment = 4096;
        uint32_t threshold = 50;
        uint32_t budget = 0;  // bytes still grantable
        uint32_t granted = 0;
        std::vector<uint32_t> raises;
        std::vector<uint32_t> shrinkRequests;
    };
    // The pointer is borrowed, so the state has to outlive the pool; the test declares it first
    // for that reason.
    explicit QuotaDouble(State* state) : s_(state) {}
    uint32_t InitialLimit() override { return s_->initial; }
    uint32_t Increment() override { return s_->increment; }
    uint32_t ShrinkThresholdPercent() override { return s_->threshold; }
    uint32_t Expand(uint32_t bytes) override {
        // Rounds up to whole increments: 25 bytes with an increment of 4096 become 4096. A request
        // the budget cannot cover completely gets nothing, never a part.
        uint32_t n = (bytes + s_->increment - 1) / s_->increment * s_->increment;
        if (n > s_->budget) return 0;
        s_->budget -= n;
        s_->granted += n;
        return n;
    }
    uint32_t Shrink(uint32_t bytes) override {
        s_->shrinkRequests.push_back(bytes);
        // Rounds down, unlike Expand: an offer of 5462 bytes returns 4096. The cap at the granted
        // total keeps the initial limit out of reach, since that was never granted through Expand.
        uint32_t n = bytes / s_->increment * s_->increment;
        if (n > s_->granted) n = s_->granted;
        s_->granted -= n;
        s_->budget += n;
        return n;
    }
    void RaiseMaximum(uint32_t bytes) override { s_->raises.push_back(bytes); }

  private:
    State* s_;
};

// A global, because the callback is a plain function pointer that receives only the pool. A test
// that counts runs has to set it back to 0 first.
int callbackRuns = 0;
void CountCallback(BufferPool*) {
    ++callbackRuns;
}

TEST(BufferPoolTest, FixedLimitsAndCounting) {
    // One page under kUnlimitedPages is still a real limit, 0x7FFFF000 bytes. From 0x80000 pages
    // on the limit is the kUnlimited value, even for a page count whose product with 4096 would
    // not fit in 32 bits.
    EXPECT_EQ(BufferPool(0x7FFFF).CurrentLimit(), 0x7FFFFu * 4096u);
    EXPECT_EQ(BufferPool(0x80000).CurrentLimit(), 0xFFFFFFFFu);
    EXPECT_EQ(BufferPool(0xFFFFFFFF).CurrentLimit(), 0xFFFFFFFFu);

    BufferPool pool(1);  // 4096 bytes
    // Size 0 is raised to a capacity of 1, so the buffer counts 1 + 24 = 25 bytes against the
    // limit.
    PoolBuffer* empty = pool.Allocate(0, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->Capacity(), 1u);
    EXPECT_EQ(empty->Offset(), 0u);
    EXPECT_EQ(empty->MessageLength(), 0u);
    EXPECT_EQ(pool.BytesInUse(), 25u);
    EXPECT_EQ(PoolBuffer::FromData(empty->Data()), empty);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(empty->Data()) % 16, 0u);

    // Fills the pool exactly: 4047 bytes of capacity plus 24 counted header bytes are 4071, and 25
    // + 4071 = 4096. Reaching the limit is allowed; only going over it fails.
    PoolBuffer* rest = pool.Allocate(4096 - 25 - 24, 0);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(pool.BytesInUse(), 4096u);
    EXPECT_EQ(pool.Allocate(1, 0), nullptr);  // a pool without quota refuses at its limit
    // A refused request must leave the count as it was, or later allocations would find less room
    // than there is.
    EXPECT_EQ(pool.BytesInUse(), 4096u);

    rest->SetOffset(10);
    rest->SetMessageLength(100);
    // Fills the whole capacity, not just the 100 message bytes at offset 10, because the
    // comparison below covers the whole data area.
    std::memset(rest->Data(), 0x5A, rest->Capacity());
    pool.Free(empty);
    // The copy needs a second pool: it counts another 4071 bytes, which the one-page pool cannot
    // hold beside the source, and Duplicate ends the process when there is no room.
    BufferPool big(16);
    PoolBuffer* copy = big.Duplicate(rest);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Capacity(), rest->Capacity());
    EXPECT_EQ(copy->Offset(), 10u);
    EXPECT_EQ(copy->MessageLength(), 100u);
    EXPECT_EQ(std::memcmp(copy->Data(), rest->Data(), rest->Capacity()), 0);
    big.Free(copy);
    pool.Free(rest);

    BufferPoolStats stats;
    // The reset happens after the record is filled, so this call still returns the old counts and
    // the next one shows zeros. The refused allocation appears neither in the allocations nor in
    // the peak.
    ASSERT_EQ(pool.GetBufferStats(&stats, 1), 1);
    EXPECT_EQ(stats.initialLimit, 4096u);
    EXPECT_EQ(stats.bytesInUse, 0u);
    EXPECT_EQ(stats.outstandingBuffers, 0u);
    EXPECT_EQ(stats.allocations, 2u);
    EXPECT_EQ(stats.frees, 2u);
    EXPECT_EQ(stats.peakBytesInUse, 4096u);
    EXPECT_EQ(stats.sizeHistogram[0], 2u);
    ASSERT_EQ(pool.GetBufferStats(&stats, 0), 1);
    EXPECT_EQ(stats.allocations, 0u);
    EXPECT_EQ(stats.peakBytesInUse, 0u);
    BufferPoolStats wrong;
    wrong.version = 1;
    EXPECT_EQ(pool.GetBufferStats(&wrong, 0), 0);
}

TEST(BufferPoolTest, HistogramBucketsByCountedKilobytes) {
    BufferPool pool(0x80000);
    // With the 24 header bytes added, the sizes come to 1048575, 1048576, 3 MB + 24 and 4 MB + 24
    // bytes, that is 1023, 1024, 3072 and 4096 whole KB. The first two sit on either side of a
    // bucket edge, and the 2048 to 3071 KB bucket stays empty.
    const uint32_t sizes[] = {1024 * 1024 - 25, 1024 * 1024 - 24, 3 * 1024 * 1024, 4 * 1024 * 1024};
    for (uint32_t size : sizes) pool.Free(pool.Allocate(size, 1));
    BufferPoolStats stats;
    ASSERT_EQ(pool.GetBufferStats(&stats, 0), 1);
    EXPECT_EQ(stats.sizeHistogram[0], 1u);
    EXPECT_EQ(stats.sizeHistogram[1], 1u);
    EXPECT_EQ(stats.sizeHistogram[2], 0u);
    EXPECT_EQ(stats.sizeHistogram[3], 1u);
    EXPECT_EQ(stats.sizeHistogram[4], 1u);
}

TEST(BufferPoolTest, QuotaGrowsTheLimitRaisesTheMaximumOnceAndShrinksBack) {
    QuotaDouble::State quota;
    // The budget allows two expansions of one increment on top of the initial 4096 bytes, so the
    // limit can reach 12288.
    quota.budget = 2 * 4096;
    quota.threshold = 60;
    callbackRuns = 0;
    BufferPool pool(std::make_unique<QuotaDouble>(&quota), CountCallback);
    EXPECT_EQ(pool.CurrentLimit(), 4096u);

    std::vector<PoolBuffer*> held;
    for (int i = 0; i < 3; ++i) {
        // Each buffer counts exactly 4096 bytes: the first fits the initial limit, the second and
        // third each need one expansion.
        held.push_back(pool.Allocate(4096 - 24, 0));
        ASSERT_NE(held.back(), nullptr) << i;
    }
    EXPECT_EQ(pool.CurrentLimit(), 3u * 4096u);
    EXPECT_EQ(quota.granted, 2u * 4096u);

    // The budget is used up, so Expand returns 0 and the request fails. The callback runs on each
    // such failure, while the maximum is raised on the first one only.
    EXPECT_EQ(pool.Allocate(1, 0), nullptr);
    EXPECT_EQ(callbackRuns, 1);
    ASSERT_EQ(quota.raises.size(), 1u);
    EXPECT_EQ(quota.raises[0], 128u * 1024u);  // the larger of the increment and 128 KB
    EXPECT_TRUE(pool.LimitReported());
    EXPECT_EQ(pool.Allocate(1, 0), nullptr);
    EXPECT_EQ(quota.raises.size(), 1u);  // only the first failure raises
    EXPECT_EQ(callbackRuns, 2);
    EXPECT_EQ(pool.BytesInUse(), 3u * 4096u);

    // Shrink after a free, threshold 60 %: (12288 - 4096) x 60 > 8192 x 100 is false, nothing given back.
    pool.Free(held.back());
    held.pop_back();
    EXPECT_TRUE(quota.shrinkRequests.empty());
    EXPECT_EQ(pool.CurrentLimit(), 3u * 4096u);
    // Down to one buffer (4096 in use): (12288 - 4096) x 60 > 4096 x 100; keep 4096 x 100 / 60 = 6826, so
    // 5462 bytes are offered and the quota takes one whole increment back.
    pool.Free(held.back());
    held.pop_back();
    ASSERT_EQ(quota.shrinkRequests.size(), 1u);
    EXPECT_EQ(quota.shrinkRequests[0], 5462u);
    EXPECT_EQ(pool.CurrentLimit(), 2u * 4096u);
    // With nothing in use the pool offers bytes again, but the double has just 4096 granted bytes
    // left to take back, which brings the limit to its starting value.
    pool.Free(held.back());
    EXPECT_EQ(pool.CurrentLimit(), 4096u);  // never below the initial limit
}

TEST(BufferPoolDeathTest, MustSucceedAtTheLimitEndsTheProcess) {
    // The request counts 4096 + 24 = 4120 bytes against a limit of 4096. The expected code is
    // masked because a process exit status carries only its low 8 bits.
    EXPECT_EXIT(
        {
            BufferPool pool(1);
            pool.Allocate(4096, 1);
        },
        testing::ExitedWithCode(static_cast<int>(kLnqFailExitCode & 0xFF)), "");
}

TEST(MessageQueueTest, OrderLinksEventAndHighWater) {
    BufferPool pool(0x80000);
    MessageQueue queue(2);
    PoolBuffer* b[4];
    for (int i = 0; i < 4; ++i) {
        b[i] = pool.Allocate(16, 1);
        // Lengths 10, 20, 30 and 40 add up to 100, so the byte totals below show which buffers
        // were counted.
        b[i]->SetMessageLength(10u * (i + 1));
    }
    EXPECT_FALSE(queue.NotEmptyEvent().IsSignalled());
    EXPECT_EQ(queue.PutTail(b[1]), 0);
    EXPECT_TRUE(queue.NotEmptyEvent().IsSignalled());
    EXPECT_EQ(queue.PutHead(b[0]), 0);
    EXPECT_EQ(queue.PutTail(b[3]), 1);  // 3 queued, high-water 2
    EXPECT_EQ(queue.IsAboveHighWater(), 1);
    EXPECT_EQ(queue.PutTail(b[3]), -1);  // already queued
    PoolBuffer* outsider = pool.Allocate(4, 1);
    // The first argument is the anchor. It is not in this queue, so the insert is refused and b[2]
    // stays unqueued, which the next insert depends on.
    EXPECT_NE(queue.InsertAfter(outsider, b[2]), 0);
    EXPECT_EQ(queue.InsertBefore(b[3], b[2]), 0);
    EXPECT_EQ(queue.PeekHead(), b[0]);
    EXPECT_EQ(queue.PeekNext(b[1]), b[2]);
    EXPECT_EQ(queue.PeekPrev(b[0]), nullptr);
    EXPECT_EQ(queue.PeekNext(b[3]), nullptr);
    EXPECT_EQ(queue.PeekNext(outsider), nullptr);
    EXPECT_EQ(queue.GetBytesQueued(), 100u);

    EXPECT_EQ(queue.GetTail(), b[3]);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(queue.GetHead(), b[i]);
    EXPECT_EQ(queue.IsEmpty(), 1);
    EXPECT_FALSE(queue.NotEmptyEvent().IsSignalled());
    EXPECT_EQ(queue.GetHead(), nullptr);
    EXPECT_EQ(queue.PutTail(b[3]), 0);  // a removed buffer can be queued again

    MessageQueueStats stats;
    ASSERT_EQ(queue.GetStats(&stats, 1), 1);
    EXPECT_EQ(stats.count, 1u);
    EXPECT_EQ(stats.peakCount, 4u);
    EXPECT_EQ(stats.bytesQueued, 40u);
    EXPECT_EQ(stats.peakBytesQueued, 100u);
    // Five puts: b[1], b[0], b[3], the inserted b[2], and b[3] again, hence 100 + 40 = 140 bytes.
    // The refused put and insert do not count, nor does the GetHead on the empty queue.
    EXPECT_EQ(stats.puts, 5u);
    EXPECT_EQ(stats.gets, 4u);
    EXPECT_EQ(stats.bytesPut, 140u);
    EXPECT_EQ(stats.bytesGot, 100u);
    MessageQueueStats after;
    ASSERT_EQ(queue.GetStats(&after, 0), 1);
    EXPECT_EQ(after.puts, 0u);
    EXPECT_EQ(after.bytesGot, 0u);
    EXPECT_EQ(after.peakCount, 4u);  // count and peaks are not reset
    MessageQueueStats wrong;
    wrong.version = 2;
    EXPECT_EQ(queue.GetStats(&wrong), 0);

    // Takes b[3] out again, so no buffer is freed while the queue still links to it.
    queue.GetHead();
    for (PoolBuffer* buffer : b) pool.Free(buffer);
    pool.Free(outsider);
}

}  // namespace buffer_pool_test_local
