// Reading a packet from the XRB process: a peer whose packets keep answering "buffer too small" (its
// length fields disagree) is given up after the second answer, with the documented failure.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "foundation/lnq/lnq_test_support.h"
#include "platform/byte_order.h"
#include "transport/fwz/fwz.h"
#include "transport/xrb/xrb_client_private.h"
#include "transport/xrb/xrb_message.h"

namespace xrb_client_read_test_local {

std::atomic<int> g_receiveCalls{0};

// Always too small: the packet header announces 300 bytes more than any buffer given.
uint32_t AlwaysTooSmall(uint32_t, void* buffer, uint32_t size) {
    if (++g_receiveCalls == 3) {
        std::fprintf(stderr, "third receive\n");
        std::_Exit(7);
    }
    EncodeXrbPacketHeader(static_cast<uint16_t>(size + 300 > 0xFFFF ? 0xFFFF : size + 300), kXrbData,
                          static_cast<uint8_t*>(buffer));
    return FWZ_E_BUFFER_TOO_SMALL;
}

TEST(XrbReadPacketTest, GivesUpAfterTheSecondTooSmallAnswer) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static lnq_test::StderrOutputs out;
            LNQSetOutputs(&out);
            LNQInitialize("HZX\\kq1", "/tmp", "qvo", 3, 'A', 0, nullptr);
            XrbClientBlock block;
            block.pool = std::make_unique<BufferPool>(64u);
            XrbSetReceiveFunction(&AlwaysTooSmall);
            XrbReadPacket(&block, 1, false);
            std::fprintf(stderr, "returned\n");
            std::_Exit(8);
        },
        testing::ExitedWithCode(100002 & 0xFF), "Unable to allocate correct size buffer.");
}

}  // namespace xrb_client_read_test_local
