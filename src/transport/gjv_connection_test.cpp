// FWZ over GJV: a local connect and listen pair within one process and with a child process (this program
// started again), packets of every size both ways, and the break codes when the peer closes or is killed.
#include "transport/gjv_connection.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/byte_order.h"
#include "platform/runtime_dir.h"
#include "platform/shared_memory.h"
#include "platform/temp_dir.h"
#include "platform/thread.h"
#include "transport/fwz.h"
#include "transport/fwz_private.h"
#include "transport/gjv_socket.h"
#include "transport/gjv_test_child.h"

namespace {

// The port is given in host order and converted here. Loopback(0) asks for a free port, which
// Listen then reads back from the control block.
sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Builds a 4-byte header and then the body; bodyLength leaves the header out, so a body of 65535
// needs 65539 bytes. Neighbouring body bytes differ by 3 modulo 256, so shifted or missing data
// shows in a comparison. With fill 252 the first body byte, at i = 4, is 252 + 12 = 264, stored as
// 8.
std::vector<uint8_t> Packet(uint32_t bodyLength, uint8_t packetClass, uint8_t fill) {
    std::vector<uint8_t> packet(bodyLength + 4);
    platform::StoreU16(packet.data(), static_cast<uint16_t>(bodyLength));
    packet[2] = packetClass;
    packet[3] = 1;
    for (size_t i = 4; i < packet.size(); ++i) packet[i] = static_cast<uint8_t>(fill + i * 3);
    return packet;
}

uint32_t TransportOf(uint32_t id) {
    FwzControlBlock* cb = FwzFindBlock(id);
    if (cb == nullptr) return 0;
    // The field is copied while the block is held, since the block is not to be touched after
    // FwzUnlockBlock. An id without a block gives 0.
    uint32_t transport = cb->m_transport;
    FwzUnlockBlock(cb);
    return transport;
}

// FWZ started with GJV for local peers, in a runtime directory of its own.
class GjvConnectionTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.Path().empty());
        // The runtime directory and the local transport are set before FWZInit, so that FWZ starts
        // with both in place.
        platform::SetRuntimeDir(dir_.Path());
        GjvSetLocalTransport(true);
        ASSERT_EQ(FWZInit(nullptr, 0, 0, 0), 0u);
    }
    void TearDown() override {
        // FWZ shuts down before the settings it ran with are taken back; dir_ itself lives until
        // the fixture is destroyed, after TearDown.
        FWZCleanup();
        GjvSetLocalTransport(false);
        platform::SetRuntimeDir("");
    }
    // A listener on a free loopback port → its port.
    uint16_t Listen(uint32_t* listener) {
        // Port 0 lets the listener pick a port. A return of 0 therefore means failure, which the
        // callers assert against.
        sockaddr_in local = Loopback(0);
        if (FWZListen(&local, listener, 0, nullptr) != 0) return 0;
        FwzControlBlock* cb = FwzFindBlock(*listener);
        if (cb == nullptr) return 0;
        uint16_t port = ntohs(cb->m_local.sin_port);
        FwzUnlockBlock(cb);
        return port;
    }
    platform::TempDir dir_{"qvo_gjvconn"};
};

TEST(GjvConnectMessageTest, GoldenBytesAndRefusals) {
    uint8_t bytes[12];
    EncodeGjvConnectMessage({kGjvConnectRequest, 0x1234, 0x00ABCDEF}, bytes);
    // The port 0x1234 lies low byte first as 34 12, and the process id 0x00ABCDEF as EF CD AB 00.
    const uint8_t golden[12] = {8, 0, 15, 1, 1, 0, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x00};
    EXPECT_EQ(std::memcmp(bytes, golden, 12), 0);
    GjvConnectMessage message;
    ASSERT_TRUE(DecodeGjvConnectMessage(bytes, 12, kGjvConnectRequest, &message));
    EXPECT_EQ(message.port, 0x1234);
    EXPECT_EQ(message.processId, 0x00ABCDEFu);
    EXPECT_FALSE(DecodeGjvConnectMessage(bytes, 12, kGjvConnectResponse, &message));  // wrong subtype
    EXPECT_FALSE(DecodeGjvConnectMessage(bytes, 11, kGjvConnectRequest, &message));   // short
    for (int at : {0, 2, 4}) {
        // A fresh copy for each offset keeps the damage to one byte, so a refusal can be put down
        // to that byte alone.
        uint8_t spoiled[12];
        std::memcpy(spoiled, bytes, 12);
        spoiled[at] ^= 0x40;
        EXPECT_FALSE(DecodeGjvConnectMessage(spoiled, 12, kGjvConnectRequest, &message)) << at;
    }
}

TEST_F(GjvConnectionTest, LocalPairCarriesPacketsAndTheCloseReachesThePeer) {
    uint32_t listener = FWZ_INVALID_ID;
    uint16_t port = Listen(&listener);
    ASSERT_NE(port, 0);
    uint32_t server = FWZ_INVALID_ID;
    std::thread accepting;
    // FWZAccept waits for a peer, so it runs on its own thread while this one connects. Its result
    // is dropped; the server id, read after the join, shows whether it worked.
    ASSERT_TRUE(platform::LaunchThread(&accepting, [&] { FWZAccept(listener, nullptr, nullptr, &server); }));
    sockaddr_in remote = Loopback(port);
    uint32_t client = FWZ_INVALID_ID;
    ASSERT_EQ(FWZConnectTimeout(nullptr, &remote, 0xFFFF, nullptr, 20000, &client, 0, nullptr), 0u);
    accepting.join();
    ASSERT_NE(server, FWZ_INVALID_ID);
    EXPECT_EQ(TransportOf(client), FWZ_TRANSPORT_GJV);
    EXPECT_EQ(TransportOf(server), FWZ_TRANSPORT_GJV);

    std::vector<uint8_t> buffer(65539);
    // From a header with no body up to the largest length a 16-bit field holds. The fill is the
    // size modulo 256, so 300 gives 44 and 4012 gives 172, and the content changes from round to
    // round.
    for (uint32_t size : {0u, 252u, 300u, 4012u, 65535u}) {
        std::vector<uint8_t> packet = Packet(size, 7, static_cast<uint8_t>(size));
        ASSERT_EQ(FWZSend(client, packet.data()), 0u);
        ASSERT_EQ(FWZReceive(server, buffer.data(), static_cast<uint32_t>(buffer.size())), 0u);
        EXPECT_EQ(std::memcmp(buffer.data(), packet.data(), packet.size()), 0) << size;
        ASSERT_EQ(FWZSend(server, packet.data()), 0u);
        ASSERT_EQ(FWZReceive(client, buffer.data(), static_cast<uint32_t>(buffer.size())), 0u);
        EXPECT_EQ(std::memcmp(buffer.data(), packet.data(), packet.size()), 0) << size;
    }
    // A buffer too small keeps the packet; fragments go out whole with the last one.
    std::vector<uint8_t> eight = Packet(8, 9, 1);
    // The last two arguments are offset and length: 4 header bytes from offset 0, then 8 body
    // bytes from offset 4, together the 12 bytes of the packet.
    ASSERT_EQ(FWZSendFragment(client, eight.data(), 0, 4), 0u);
    ASSERT_EQ(FWZSendFragment(client, eight.data(), 4, 8), 0u);
    uint8_t small[4];
    EXPECT_EQ(FWZReceive(server, small, sizeof small), FWZ_E_BUFFER_TOO_SMALL);
    // The refused receive must not break the connection: the status stays 0 and the same packet
    // then fits a length of exactly 12.
    EXPECT_EQ(FWZGetStatus(server), 0u);
    ASSERT_EQ(FWZReceive(server, buffer.data(), 12), 0u);
    EXPECT_EQ(std::memcmp(buffer.data(), eight.data(), 12), 0);

    ASSERT_EQ(FWZDisconnect(client), 0u);
    EXPECT_EQ(FWZReceive(server, buffer.data(), static_cast<uint32_t>(buffer.size())), GJV_E_PEER_CLOSED);
    // The break code stays readable as the status after the receive has returned it, and the
    // server's id still needs a disconnect of its own.
    EXPECT_EQ(FWZGetStatus(server), GJV_E_PEER_CLOSED);
    EXPECT_EQ(FWZDisconnect(server), 0u);
    EXPECT_EQ(FWZDisconnect(listener), 0u);
}

TEST_F(GjvConnectionTest, ConnectWithoutListenerTimesOut) {
    uint32_t client = FWZ_INVALID_ID;
    sockaddr_in remote = Loopback(1);  // nobody listens on GJV port 1
    EXPECT_EQ(FWZConnectTimeout(nullptr, &remote, 0xFFFF, nullptr, 1, &client, 0, nullptr), FWZ_WSAETIMEDOUT);
}

// The child: connects to the parent's listener, echoes until a packet of class 0xFF, or (role
// "gjv-connect-wait") connects and waits to be killed.
int ConnectRole(const std::string& args, bool echo) {
    // The return values tell the failing step apart: 2 arguments, 3 start, 4 connect, 5 receive, 6
    // send.
    unsigned port = 0;
    if (std::sscanf(args.c_str(), "%u", &port) != 1) return 2;
    GjvSetLocalTransport(true);
    if (FWZInit(nullptr, 0, 0, 0) != 0) return 3;
    sockaddr_in remote = Loopback(static_cast<uint16_t>(port));
    uint32_t id = FWZ_INVALID_ID;
    if (FWZConnectTimeout(nullptr, &remote, 0xFFFF, nullptr, 20000, &id, 0, nullptr) != 0) return 4;
    if (!echo) {
        // Written once the connect has succeeded; the parent waits for this file before it kills
        // the child.
        gjv_test::TouchFile(platform::RuntimePath("connected"));
        // pause returns after a handled signal, hence the loop around it.
        for (;;) pause();
    }
    std::vector<uint8_t> buffer(65539);
    for (;;) {
        if (FWZReceive(id, buffer.data(), static_cast<uint32_t>(buffer.size())) != 0) return 5;
        // Byte 2 is the packet class. It is tested before the echo, so the closing packet is not
        // sent back and the parent does not wait for it.
        if (buffer[2] == 0xFF) break;
        if (FWZSend(id, buffer.data()) != 0) return 6;
    }
    FWZDisconnect(id);
    FWZCleanup();
    return 0;
}
int EchoConnectRole(const std::string& args) {
    return ConnectRole(args, true);
}
int WaitConnectRole(const std::string& args) {
    return ConnectRole(args, false);
}
// These objects register the roles while the program initialises its globals, so a copy started as
// a child can find its role by name.
gjv_test::RoleRegistrar echoConnect("gjv-connect-echo", EchoConnectRole);
gjv_test::RoleRegistrar waitConnect("gjv-connect-wait", WaitConnectRole);

TEST_F(GjvConnectionTest, TwoProcessesExchangePacketsOverFwz) {
    uint32_t listener = FWZ_INVALID_ID;
    uint16_t port = Listen(&listener);
    ASSERT_NE(port, 0);
    pid_t child = gjv_test::StartChild("gjv-connect-echo", dir_.Path(), std::to_string(port));
    ASSERT_GT(child, 0);
    uint32_t server = FWZ_INVALID_ID;
    ASSERT_EQ(FWZAccept(listener, nullptr, nullptr, &server), 0u);
    EXPECT_EQ(TransportOf(server), FWZ_TRANSPORT_GJV);
    std::vector<uint8_t> buffer(65539);
    // Steps of 97 run from 0 to 679, then steps of 4999 up to 60667; the next would be 65666. The
    // loop thus misses 65535, which is sent separately below.
    for (uint32_t size = 0; size <= 65535; size += size < 600 ? 97 : 4999) {
        std::vector<uint8_t> packet = Packet(size, 7, static_cast<uint8_t>(size));
        ASSERT_EQ(FWZSend(server, packet.data()), 0u);
        ASSERT_EQ(FWZReceive(server, buffer.data(), static_cast<uint32_t>(buffer.size())), 0u) << size;
        ASSERT_EQ(std::memcmp(buffer.data(), packet.data(), packet.size()), 0) << size;
    }
    std::vector<uint8_t> last = Packet(65535, 7, 3);
    ASSERT_EQ(FWZSend(server, last.data()), 0u);
    ASSERT_EQ(FWZReceive(server, buffer.data(), static_cast<uint32_t>(buffer.size())), 0u);
    EXPECT_EQ(std::memcmp(buffer.data(), last.data(), last.size()), 0);
    // The temporary packet lives until the end of the full expression, so its data stays valid
    // during the send.
    ASSERT_EQ(FWZSend(server, Packet(0, 0xFF, 0).data()), 0u);
    // Waiting before the disconnect lets the child end by itself; 0 means that it passed through
    // all its steps.
    EXPECT_EQ(gjv_test::WaitChild(child), 0);
    FWZDisconnect(server);
    FWZDisconnect(listener);
}

TEST_F(GjvConnectionTest, KillingThePeerBreaksTheConnectionWithPeerEnded) {
    uint32_t listener = FWZ_INVALID_ID;
    uint16_t port = Listen(&listener);
    ASSERT_NE(port, 0);
    pid_t child = gjv_test::StartChild("gjv-connect-wait", dir_.Path(), std::to_string(port));
    ASSERT_GT(child, 0);
    uint32_t server = FWZ_INVALID_ID;
    ASSERT_EQ(FWZAccept(listener, nullptr, nullptr, &server), 0u);
    // Accept has returned here and the file shows that the child's connect has too, so the kill
    // hits a connection established on both sides.
    ASSERT_TRUE(gjv_test::WaitForFile(dir_.File("connected")));
    platform::Event broken(true, false);
    {
        FwzControlBlock* cb = FwzFindBlock(server);
        ASSERT_NE(cb, nullptr);
        // The event is a local of this test and the block keeps a plain pointer to it, so it has
        // to outlive the server's disconnect at the end. The pointer is set while the block is
        // held.
        cb->m_userBrokenEvent = &broken;
        FwzUnlockBlock(cb);
    }
    gjv_test::KillChild(child);
    std::vector<uint8_t> buffer(64);
    // A killed peer gives a different code from an orderly disconnect, which gives
    // GJV_E_PEER_CLOSED. The child sends no packets, so a small buffer will do.
    EXPECT_EQ(FWZReceive(server, buffer.data(), static_cast<uint32_t>(buffer.size())), GJV_E_PEER_ENDED);
    EXPECT_EQ(FWZGetStatus(server), GJV_E_PEER_ENDED);
    EXPECT_EQ(broken.Wait(20000), platform::WaitResult::kSignalled);
    // The killed child could not remove its own socket; its name is known from the server's remote port.
    FwzControlBlock* cb = FwzFindBlock(server);
    ASSERT_NE(cb, nullptr);
    // The remote port is read before the disconnect, while the server's block can still be found.
    uint16_t childPort = ntohs(cb->m_remote.sin_port);
    FwzUnlockBlock(cb);
    platform::SharedMemory::Unlink(GJVSocket::BaseName(static_cast<uint32_t>(child), childPort) + ".FileMap");
    FWZDisconnect(server);
    FWZDisconnect(listener);
}

}  // namespace
