// The XRB client's send path on a real FWZ connection (a pair within this process, over GJV and over TCP):
// a send call sends on its own thread while it has the turn and the connection takes the packet at once,
// and queues for the output thread otherwise. Whatever way each message takes, the peer gets them whole, in
// the order of their sequence numbers, and a send call never waits for a peer that does not read.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/sync/thread_start.h"
#include "platform/byte_order.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/temp_dir.h"
#include "platform/thread.h"
#include "transport/fwz/fwz.h"
#include "transport/fwz/fwz_private.h"
#include "transport/fwz/gjv_connection.h"
#include "transport/xrb/xrb_client_private.h"
#include "transport/xrb/xrb_message.h"

namespace xrb_client_send_test_local {

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

class XrbClientSendTest : public testing::TestWithParam<bool> {  // true: GJV, false: TCP
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.Path().empty());
        platform::SetRuntimeDir(dir_.Path());
        GjvSetLocalTransport(GetParam());
        ASSERT_EQ(FWZInit(nullptr, 0, 0, 0), 0u);
        ASSERT_TRUE(Pair());
        block_.handle = 20;
        block_.pool = std::make_unique<BufferPool>(BufferPool::kUnlimitedPages);
        block_.wakeMarker = block_.pool->Allocate(0, 1);
        block_.connection.store(client_);
        block_.connected.store(1);
        block_.inService.store(1);
        block_.vtime = 7;
        ASSERT_TRUE(StartThread(XrbOutputThread, 0, &block_, &block_.outputDone));
    }
    void TearDown() override {
        block_.stopping.store(1);  // the disconnect reports nothing
        XrbDisconnect(&block_);
        if (block_.outputDone) block_.outputDone->Wait(platform::kWaitForever);
        while (PoolBuffer* buffer = block_.output.GetHead()) XrbFree(&block_, buffer);
        FWZDisconnect(server_);
        FWZCleanup();
        GjvSetLocalTransport(false);
        platform::SetRuntimeDir("");
    }
    bool Pair() {
        sockaddr_in local = Loopback(0);
        if (FWZListen(&local, &listener_, 0, nullptr) != 0) return false;
        FwzControlBlock* cb = FwzFindBlock(listener_);
        if (cb == nullptr) return false;
        const uint16_t port = ntohs(cb->m_local.sin_port);
        FwzUnlockBlock(cb);
        std::thread accepting;
        if (!platform::LaunchThread(&accepting, [&] { FWZAccept(listener_, nullptr, nullptr, &server_); }))
            return false;
        sockaddr_in remote = Loopback(port);
        const uint32_t error =
            FWZConnectTimeout(nullptr, &remote, FWZ_NO_HEARTBEATS, nullptr, 20000, &client_, 0, nullptr);
        // A failed connect leaves the accept waiting: ending the listener ends it. A connect that
        // succeeded is queued for the accept, which must take it before the listener goes.
        if (error != 0) FWZDisconnect(listener_);
        accepting.join();
        if (error == 0) FWZDisconnect(listener_);
        if (error != 0 || server_ == FWZ_INVALID_ID) return false;
        cb = FwzFindBlock(client_);
        if (cb == nullptr) return false;
        const bool gjv = cb->m_transport == FWZ_TRANSPORT_GJV;
        FwzUnlockBlock(cb);
        return gjv == GetParam();
    }
    // An output message to handle 30 whose body starts with its number.
    void SendNumbered(uint32_t number, uint32_t bodyLength) {
        PoolBuffer* buffer = block_.pool->Allocate(bodyLength + kXrbMessageHeaderRoom, 1);
        uint8_t* body = buffer->Data() + kXrbMessageHeaderRoom;
        std::memset(body, static_cast<int>(number & 0xFF), bodyLength);
        platform::StoreU32(body, number);
        XrbEnqueueMessage(&block_, buffer, 30, 17, 5, 0, kXrbOutputPriority, bodyLength);
    }
    // Receives `count` messages on the server end → true when they carry the numbers from `first` on and
    // consecutive sequence numbers from `firstSequence` on, each whole.
    void ExpectInOrder(uint32_t first, uint32_t count, uint32_t bodyLength, uint16_t firstSequence) {
        std::vector<uint8_t> packet(65539);
        for (uint32_t i = 0; i < count; ++i) {
            ASSERT_EQ(FWZReceive(server_, packet.data(), static_cast<uint32_t>(packet.size())), 0u) << i;
            ASSERT_EQ(platform::LoadU16(packet.data()), bodyLength + kXrbHeaderSize) << i;
            const XrbHeader header = DecodeXrbHeader(packet.data() + kXrbPacketHeaderSize);
            ASSERT_EQ(header.sequence, static_cast<uint16_t>(firstSequence + i)) << i;
            EXPECT_EQ(header.source, 20);
            EXPECT_EQ(header.destination, 30);
            EXPECT_EQ(header.vtime, 7);
            const uint8_t* body = packet.data() + kXrbMessageHeaderRoom;
            ASSERT_EQ(platform::LoadU32(body), first + i) << i;
            ASSERT_EQ(body[bodyLength - 1], static_cast<uint8_t>((first + i) & 0xFF)) << i;
        }
    }

    platform::TempDir dir_{"xrb_send"};
    uint32_t listener_ = FWZ_INVALID_ID;
    uint32_t client_ = FWZ_INVALID_ID;
    uint32_t server_ = FWZ_INVALID_ID;
    XrbClientBlock block_;
};

TEST_P(XrbClientSendTest, APeerThatDoesNotReadNeverHoldsASendCallAndOrderIsKept) {
    // Far more than the transport holds (a GJV ring of 128 KiB, or the socket buffers): the rest waits in
    // the output queue, and every send call returns at once meanwhile.
    constexpr uint32_t kBody = 4012;
    constexpr uint32_t kCount = 3000;
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < kCount; ++i) SendNumbered(i, kBody);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_GT(block_.output.GetCount(), 0u) << "the messages the transport could not take are queued";
    EXPECT_LT(block_.messagesSent.load(), kCount);
    // Sent while the queue drains: they go after everything before them.
    std::thread more;
    ASSERT_TRUE(platform::LaunchThread(&more, [&] {
        for (uint32_t i = kCount; i < kCount + 200; ++i) SendNumbered(i, 64 + i % 2);
    }));
    ExpectInOrder(0, kCount, kBody, 0);
    more.join();
    std::vector<uint8_t> packet(65539);
    for (uint32_t i = kCount; i < kCount + 200; ++i) {
        ASSERT_EQ(FWZReceive(server_, packet.data(), static_cast<uint32_t>(packet.size())), 0u) << i;
        const XrbHeader header = DecodeXrbHeader(packet.data() + kXrbPacketHeaderSize);
        ASSERT_EQ(header.sequence, static_cast<uint16_t>(i)) << i;
        ASSERT_EQ(platform::LoadU32(packet.data() + kXrbMessageHeaderRoom), i) << i;
        ASSERT_EQ(header.bodyLength, 64 + i % 2) << i;
    }
    // Drained: the output thread has given the turn back and a send goes again.
    for (int i = 0; i < 2000 && block_.messagesSent.load() < kCount + 200; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(block_.messagesSent.load(), kCount + 200);
    SendNumbered(kCount + 200, 64);
    ExpectInOrder(kCount + 200, 1, 64, static_cast<uint16_t>(kCount + 200));
    EXPECT_EQ(block_.output.GetCount(), 0u);
    for (int i = 0; i < 2000 && block_.pool->OutstandingBuffers() > 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(block_.pool->OutstandingBuffers(), 1u) << "every sent buffer is freed (the wake marker stays)";
}

TEST_P(XrbClientSendTest, SendersOnSeveralThreadsGetConsecutiveSequenceNumbersOnTheWire) {
    constexpr int kThreads = 4;
    constexpr uint32_t kEach = 500;
    std::vector<std::thread> senders(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_TRUE(platform::LaunchThread(&senders[t], [this, t] {
            for (uint32_t i = 0; i < kEach; ++i)
                SendNumbered(static_cast<uint32_t>(t) << 16 | i, 100 + 1000 * (i % 3));
        }));
    }
    std::vector<uint32_t> next(kThreads, 0);
    std::vector<uint8_t> packet(65539);
    for (uint32_t n = 0; n < kThreads * kEach; ++n) {
        ASSERT_EQ(FWZReceive(server_, packet.data(), static_cast<uint32_t>(packet.size())), 0u) << n;
        const XrbHeader header = DecodeXrbHeader(packet.data() + kXrbPacketHeaderSize);
        ASSERT_EQ(header.sequence, static_cast<uint16_t>(n)) << "the wire follows the stamping order";
        const uint32_t number = platform::LoadU32(packet.data() + kXrbMessageHeaderRoom);
        const uint32_t thread = number >> 16;
        ASSERT_LT(thread, static_cast<uint32_t>(kThreads));
        ASSERT_EQ(number & 0xFFFF, next[thread]++) << "each thread's messages in its order";
    }
    for (auto& sender : senders) sender.join();
}

INSTANTIATE_TEST_SUITE_P(Transports, XrbClientSendTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Gjv" : "Tcp"; });

}  // namespace xrb_client_send_test_local
