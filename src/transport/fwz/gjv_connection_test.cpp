// FWZ over GJV: a local connect and listen pair within one process and with a child process (this program
// started again), packets of every size both ways, and the break codes when the peer closes or is killed.
#include "transport/fwz/gjv_connection.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/byte_order.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/shared_memory.h"
#include "platform/machine/temp_dir.h"
#include "platform/thread.h"
#include "transport/common/fwz_trace.h"
#include "transport/common/gjv_test_child.h"
#include "transport/fwz/fwz.h"
#include "transport/fwz/fwz_private.h"
#include "transport/fwz/runtime/fwz_thread_cache.h"
#include "transport/gjv/gjv_segment.h"
#include "transport/gjv/gjv_socket.h"

namespace gjv_connection_test {

namespace {

// Takes the port in host order and stores it in network order. Port 0 leaves the choice to
// FWZListen, and Listen reads the chosen port back from the block.
sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Builds a whole packet: the body length in two little-endian bytes, the class, a 1, then a body
// that depends on `fill`. Packet(8, 9, 1) gives 12 bytes, 8 0 9 1 followed by 13, 16, 19 and so
// on, since byte i holds fill + 3i modulo 256. The length field has 16 bits, so `bodyLength` may
// not exceed 65535.
std::vector<uint8_t> Packet(uint32_t bodyLength, uint8_t packetClass, uint8_t fill) {
    std::vector<uint8_t> packet(bodyLength + 4);
    platform::StoreU16(packet.data(), static_cast<uint16_t>(bodyLength));
    packet[2] = packetClass;
    packet[3] = 1;
    for (size_t i = 4; i < packet.size(); ++i) packet[i] = static_cast<uint8_t>(fill + i * 3);
    return packet;
}

// FwzFindBlock hands the block back locked, so the transport is copied out before the unlock. 0
// stands for an identifier that has no block.
uint32_t TransportOf(uint32_t id) {
    FwzControlBlock* cb = FwzFindBlock(id);
    if (cb == nullptr) return 0;
    uint32_t transport = cb->m_transport;
    FwzUnlockBlock(cb);
    return transport;
}

// FWZ started with GJV for local peers, in a runtime directory of its own.
class GjvConnectionTest : public testing::Test {
  protected:
    // The runtime directory and the local transport switch are set before FWZ starts, so every
    // listen and connect of a test sees both.
    void SetUp() override {
        ASSERT_FALSE(dir_.Path().empty());
        platform::SetRuntimeDir(dir_.Path());
        GjvSetLocalTransport(true);
        ASSERT_EQ(FWZInit(nullptr, 0, 0, 0), 0u);
    }
    // FWZ is shut down while the runtime directory is still set. The switch and the directory
    // belong to the whole process, so they are put back for the tests that follow.
    void TearDown() override {
        FWZCleanup();
        GjvSetLocalTransport(false);
        platform::SetRuntimeDir("");
    }
    // A listener on a free loopback port → its port.
    uint16_t Listen(uint32_t* listener) {
        // Returns 0 for any failure, which cannot be mistaken for a result because a bound
        // listener has a nonzero port. The block's address is in network order and is read only
        // while the block is locked.
        sockaddr_in local = Loopback(0);
        if (FWZListen(&local, listener, 0, nullptr) != 0) return 0;
        FwzControlBlock* cb = FwzFindBlock(*listener);
        if (cb == nullptr) return 0;
        uint16_t port = ntohs(cb->m_local.sin_port);
        FwzUnlockBlock(cb);
        return port;
    }
    // Starts a child of `mode` that connects to a new listener, and accepts that connection as `server`.
    void AcceptChild(const char* mode, uint32_t* listener, pid_t* child, uint32_t* server) {
        // The assertions return from this helper only, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well. The port travels to the child as decimal text,
        // which ConnectRole parses.
        uint16_t port = Listen(listener);
        ASSERT_NE(port, 0);
        *child = gjv_test::StartChild(mode, dir_.Path(), std::to_string(port));
        ASSERT_GT(*child, 0);
        ASSERT_EQ(FWZAccept(*listener, nullptr, nullptr, server), 0u);
    }
    // A connected pair within this process → false when it could not be made.
    bool LocalPair(uint32_t* listener, uint32_t* client, uint32_t* server) {
        // The connect needs an answer from the accepting side, so the accept runs on a second
        // thread. That thread writes `*server`, which is read only after the join. The accept's
        // own result is dropped, so the caller must pass `*server` as FWZ_INVALID_ID for the final
        // check to mean anything.
        uint16_t port = Listen(listener);
        if (port == 0) return false;
        std::thread accepting;
        if (!platform::LaunchThread(&accepting, [&] { FWZAccept(*listener, nullptr, nullptr, server); }))
            return false;
        sockaddr_in remote = Loopback(port);
        uint32_t error = FWZConnectTimeout(nullptr, &remote, 0xFFFF, nullptr, 20000, client, 0, nullptr);
        // Without this the accept would go on waiting for a client that never comes, and the join
        // below would not return.
        if (error != 0) FWZDisconnect(*listener);  // ends the accept
        accepting.join();
        return error == 0 && *server != FWZ_INVALID_ID;
    }
    // As a member of the fixture it exists before SetUp runs and is destroyed only after TearDown
    // has shut FWZ down.
    platform::TempDir dir_{"qvo_gjvconn"};
};

// The result of one overlapped call, written by its routine on a completion port worker.
struct Completion {
    // The completion must stay at one address until its routine has run, because Value() passes
    // that address through the call as the routine's value. The error starts at 0xFFFFFFFF so that
    // a routine that has not run cannot look like success, which is 0.
    platform::Event done{true, false};
    std::atomic<uint32_t> error{0xFFFFFFFF};
    std::atomic<uint32_t> bytes{0};
    std::atomic<const void*> packet{nullptr};
    // The limit of 20 seconds turns a routine that never runs into a test failure instead of a
    // hang.
    bool Wait() { return done.Wait(20000) == platform::WaitResult::kSignalled; }
    uintptr_t Value() { return reinterpret_cast<uintptr_t>(this); }
};
// Runs on a worker thread and finds its Completion through `value`. The event is set last, because
// the waiting test reads the error and the byte count as soon as the wait returns.
void Received(uint32_t error, uint32_t bytes, uint32_t, uintptr_t value) {
    auto* completion = reinterpret_cast<Completion*>(value);
    completion->error = error;
    completion->bytes = bytes;
    completion->done.Set();
}
// Also keeps the packet pointer, so a test can check that the routine was given the very buffer
// passed to FWZSendAsync.
void Sent(const void* packet, uint32_t error, uint32_t bytes, uintptr_t value) {
    auto* completion = reinterpret_cast<Completion*>(value);
    completion->packet = packet;
    completion->error = error;
    completion->bytes = bytes;
    completion->done.Set();
}

// Guards `traces`, since the sink may be called on FWZ's threads while the test thread searches
// the list.
std::mutex traceLock;
std::vector<std::string> traces;
void CaptureTrace(const char* text) {
    std::lock_guard<std::mutex> guard(traceLock);
    traces.push_back(text);
}
// Matches any part of a captured line, so text around the wanted message does not matter.
bool Traced(const std::string& part) {
    std::lock_guard<std::mutex> guard(traceLock);
    for (const std::string& text : traces)
        if (text.find(part) != std::string::npos) return true;
    return false;
}

TEST(GjvConnectMessageTest, GoldenBytesAndRefusals) {
    uint8_t bytes[12];
    EncodeGjvConnectMessage({kGjvConnectRequest, 0x1234, 0x00ABCDEF}, bytes);
    // The length 8 is stored as 8 0, then come class 15, subtype 1 and the constant 1 as 1 0. Port
    // 0x1234 becomes 0x34 0x12 and the process identifier 0x00ABCDEF becomes 0xEF 0xCD 0xAB 0x00.
    const uint8_t golden[12] = {8, 0, 15, 1, 1, 0, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x00};
    EXPECT_EQ(std::memcmp(bytes, golden, 12), 0);
    GjvConnectMessage message;
    ASSERT_TRUE(DecodeGjvConnectMessage(bytes, 12, kGjvConnectRequest, &message));
    EXPECT_EQ(message.port, 0x1234);
    EXPECT_EQ(message.processId, 0x00ABCDEFu);
    EXPECT_FALSE(DecodeGjvConnectMessage(bytes, 12, kGjvConnectResponse, &message));  // wrong subtype
    EXPECT_FALSE(DecodeGjvConnectMessage(bytes, 11, kGjvConnectRequest, &message));   // short
    // Spoils one fixed field at a time: the length at 0 (8 becomes 72), the class at 2 (15 becomes
    // 79) and the constant at 4 (1 becomes 65). Each copy starts from the good message, so one
    // wrong field alone must cause the refusal.
    for (int at : {0, 2, 4}) {
        uint8_t spoiled[12];
        std::memcpy(spoiled, bytes, 12);
        spoiled[at] ^= 0x40;
        EXPECT_FALSE(DecodeGjvConnectMessage(spoiled, 12, kGjvConnectRequest, &message)) << at;
    }
}

// The heartbeat and watch threads of a closed connection wait for the next one: a connection opened after
// it starts no thread (every thread start fails meanwhile), and still sees its peer's close.
TEST_F(GjvConnectionTest, AConnectionAfterAClosedOneTakesItsThreadsWithoutAThreadStart) {
    uint32_t listener = FWZ_INVALID_ID, client = FWZ_INVALID_ID, server = FWZ_INVALID_ID;
    ASSERT_TRUE(LocalPair(&listener, &client, &server));
    // Both ends' heartbeat and watch jobs run on threads of their own until the close. A heartbeat starts
    // its watch job after the connect has returned: closed before that, the pair could leave fewer threads
    // (a watch job that ended already hands its thread on to the other end's watch job).
    // Threads that earlier connections of the process left waiting may take these jobs: what counts is how
    // many are busy.
    auto busy = [] { return FwzCachedThreads() - FwzCachedThreadsWaiting(); };
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (busy() < 4 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Two ends with a heartbeat job and a watch job each make 4 busy threads. Closing the pair
    // only now leaves at least that many threads waiting for the second connection.
    ASSERT_EQ(busy(), 4);
    ASSERT_EQ(FWZDisconnect(client), 0u);
    ASSERT_EQ(FWZDisconnect(server), 0u);
    // They wait once their jobs have returned.
    until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (busy() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(busy(), 0);
    ASSERT_GE(FwzCachedThreadsWaiting(), 4);

    platform::FailNextThreadStartsForTest(1000);
    // LocalPair does not hand out the port, so it is read again from the listener's block.
    FwzControlBlock* cb = FwzFindBlock(listener);
    ASSERT_NE(cb, nullptr);
    sockaddr_in remote = Loopback(ntohs(cb->m_local.sin_port));
    FwzUnlockBlock(cb);
    // The identifiers of the closed pair are cleared, so that the check of `server` below cannot
    // pass on an old value.
    client = FWZ_INVALID_ID;
    server = FWZ_INVALID_ID;
    // A plain std::thread, unlike the platform::LaunchThread of the other tests: the accept has to
    // start while the platform's own thread starts are set to fail.
    std::thread accepting([&] { FWZAccept(listener, nullptr, nullptr, &server); });
    const uint32_t connected =
        FWZConnectTimeout(nullptr, &remote, 0xFFFF, nullptr, 20000, &client, 0, nullptr);
    if (connected != 0) FWZDisconnect(listener);
    accepting.join();
    // Thread starts are allowed again before the results are asserted, since a failed assertion
    // leaves the test at once and later tests would inherit the failing starts.
    platform::FailNextThreadStartsForTest(0);
    ASSERT_EQ(connected, 0u);
    ASSERT_NE(server, FWZ_INVALID_ID);
    std::vector<uint8_t> packet = Packet(20, 7, 3);
    std::vector<uint8_t> buffer(64);
    ASSERT_EQ(FWZSend(client, packet.data()), 0u);
    ASSERT_EQ(FWZReceive(server, buffer.data(), static_cast<uint32_t>(buffer.size())), 0u);
    ASSERT_EQ(FWZDisconnect(client), 0u);
    EXPECT_EQ(FWZReceive(server, buffer.data(), static_cast<uint32_t>(buffer.size())), GJV_E_PEER_CLOSED);
    // A connection broken by its peer keeps its identifier until this side disconnects it too.
    EXPECT_EQ(FWZDisconnect(server), 0u);
    EXPECT_EQ(FWZDisconnect(listener), 0u);
}

TEST_F(GjvConnectionTest, LocalPairCarriesPacketsAndTheCloseReachesThePeer) {
    uint32_t listener = FWZ_INVALID_ID;
    uint16_t port = Listen(&listener);
    ASSERT_NE(port, 0);
    uint32_t server = FWZ_INVALID_ID;
    std::thread accepting;
    ASSERT_TRUE(platform::LaunchThread(&accepting, [&] { FWZAccept(listener, nullptr, nullptr, &server); }));
    sockaddr_in remote = Loopback(port);
    uint32_t client = FWZ_INVALID_ID;
    ASSERT_EQ(FWZConnectTimeout(nullptr, &remote, 0xFFFF, nullptr, 20000, &client, 0, nullptr), 0u);
    accepting.join();
    ASSERT_NE(server, FWZ_INVALID_ID);
    EXPECT_EQ(TransportOf(client), FWZ_TRANSPORT_GJV);
    EXPECT_EQ(TransportOf(server), FWZ_TRANSPORT_GJV);

    // Room for the largest packet, 65535 body bytes and the 4-byte header.
    std::vector<uint8_t> buffer(65539);
    // The sizes run from a bare header to the largest length 16 bits can state; 252 makes exactly
    // 256 bytes with the header. The fill differs for each size (300 gives 44, 4012 gives 172), so
    // bytes left in the buffer from the size before would not match.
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
    // Both calls pass the start of the packet and say by offset and length which part is ready.
    // The first covers bytes 0 to 3, the header, and sends nothing; the second reaches 4 + 8 = 12,
    // the end of the packet, and sends all of it.
    ASSERT_EQ(FWZSendFragment(client, eight.data(), 0, 4), 0u);
    ASSERT_EQ(FWZSendFragment(client, eight.data(), 4, 8), 0u);
    uint8_t small[4];
    // Four bytes hold the header but not the 8 body bytes. The status stays 0 after this error,
    // and the receive with exactly 12 bytes then gets the same packet.
    EXPECT_EQ(FWZReceive(server, small, sizeof small), FWZ_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(FWZGetStatus(server), 0u);
    ASSERT_EQ(FWZReceive(server, buffer.data(), 12), 0u);
    EXPECT_EQ(std::memcmp(buffer.data(), eight.data(), 12), 0);

    ASSERT_EQ(FWZDisconnect(client), 0u);
    // The break reason is returned by the receive and then stays as the status of the connection.
    EXPECT_EQ(FWZReceive(server, buffer.data(), static_cast<uint32_t>(buffer.size())), GJV_E_PEER_CLOSED);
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
    // Each failing step has its own exit code, which the parent gets from WaitChild: 2 for the
    // argument, 3 for the start of FWZ, 4 for the connect, 5 for a receive and 6 for a send. The
    // child turns the GJV transport on itself, because the switch holds for one process only.
    unsigned port = 0;
    if (std::sscanf(args.c_str(), "%u", &port) != 1) return 2;
    GjvSetLocalTransport(true);
    if (FWZInit(nullptr, 0, 0, 0) != 0) return 3;
    sockaddr_in remote = Loopback(static_cast<uint16_t>(port));
    uint32_t id = FWZ_INVALID_ID;
    if (FWZConnectTimeout(nullptr, &remote, 0xFFFF, nullptr, 20000, &id, 0, nullptr) != 0) return 4;
    if (!echo) {
        // Tells the parent that the connect has returned. The parent waits for this file in the
        // directory it gave the child, so the kill hits an established connection.
        gjv_test::TouchFile(platform::RuntimePath("connected"));
        // pause returns after a handled signal, hence the loop; only the kill is meant to end this
        // role.
        for (;;) pause();
    }
    std::vector<uint8_t> buffer(65539);
    for (;;) {
        if (FWZReceive(id, buffer.data(), static_cast<uint32_t>(buffer.size())) != 0) return 5;
        // The class is byte 2 of the header. The closing packet is not echoed; any other goes back
        // straight from the receive buffer, as its length is in its own header.
        if (buffer[2] == 0xFF) break;
        if (FWZSend(id, buffer.data()) != 0) return 6;
    }
    FWZDisconnect(id);
    FWZCleanup();
    return 0;
}
// A role function receives only the argument text, so a wrapper for each role fixes the `echo`
// choice.
int EchoConnectRole(const std::string& args) {
    return ConnectRole(args, true);
}
int WaitConnectRole(const std::string& args) {
    return ConnectRole(args, false);
}
// These objects register the roles when the program starts, which also happens in the child. The
// names must equal the modes the tests pass to AcceptChild.
gjv_test::RoleRegistrar echoConnect("gjv-connect-echo", EchoConnectRole);
gjv_test::RoleRegistrar waitConnect("gjv-connect-wait", WaitConnectRole);

TEST_F(GjvConnectionTest, TwoProcessesExchangePacketsOverFwz) {
    uint32_t listener = FWZ_INVALID_ID, server = FWZ_INVALID_ID;
    pid_t child = -1;
    ASSERT_NO_FATAL_FAILURE(AcceptChild("gjv-connect-echo", &listener, &child, &server));
    EXPECT_EQ(TransportOf(server), FWZ_TRANSPORT_GJV);
    std::vector<uint8_t> buffer(65539);
    // Steps of 97 up to 679, then of 4999: 0, 97, ..., 582, 679, 5678, ..., 60667. The next step
    // would give 65666, beyond the limit, so the loop does not reach 65535 and the largest packet
    // is sent separately below.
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
    ASSERT_EQ(FWZSend(server, Packet(0, 0xFF, 0).data()), 0u);
    // The server end stays open until the child has read the closing packet and left its loop.
    // Exit code 0 also says that none of the child's receives and sends failed.
    EXPECT_EQ(gjv_test::WaitChild(child), 0);
    FWZDisconnect(server);
    FWZDisconnect(listener);
}

TEST_F(GjvConnectionTest, KillingThePeerBreaksTheConnectionWithPeerEnded) {
    uint32_t listener = FWZ_INVALID_ID, server = FWZ_INVALID_ID;
    pid_t child = -1;
    ASSERT_NO_FATAL_FAILURE(AcceptChild("gjv-connect-wait", &listener, &child, &server));
    ASSERT_TRUE(gjv_test::WaitForFile(dir_.File("connected")));
    platform::Event broken(true, false);
    {
        FwzControlBlock* cb = FwzFindBlock(server);
        ASSERT_NE(cb, nullptr);
        // Put into the block under its lock and before the kill, so that the break finds it. The
        // event must outlive the connection's use of it; the server is disconnected before this
        // function returns.
        cb->m_userBrokenEvent = &broken;
        FwzUnlockBlock(cb);
    }
    gjv_test::KillChild(child);
    std::vector<uint8_t> buffer(64);
    // A killed process closes nothing itself, so the reason is the end of the peer process and not
    // GJV_E_PEER_CLOSED as after a normal disconnect.
    EXPECT_EQ(FWZReceive(server, buffer.data(), static_cast<uint32_t>(buffer.size())), GJV_E_PEER_ENDED);
    EXPECT_EQ(FWZGetStatus(server), GJV_E_PEER_ENDED);
    EXPECT_EQ(broken.Wait(20000), platform::WaitResult::kSignalled);
    // The killed child could not remove its own socket; its name is known from the server's remote port.
    FwzControlBlock* cb = FwzFindBlock(server);
    ASSERT_NE(cb, nullptr);
    uint16_t childPort = ntohs(cb->m_remote.sin_port);
    FwzUnlockBlock(cb);
    platform::SharedMemory::Unlink(GJVSocket::BaseName(static_cast<uint32_t>(child), childPort) + ".FileMap");
    FWZDisconnect(server);
    FWZDisconnect(listener);
}

TEST_F(GjvConnectionTest, AddressTextsNameSocketsAndSocketOptionsDoNothing) {
    uint32_t listener = FWZ_INVALID_ID, client = FWZ_INVALID_ID, server = FWZ_INVALID_ID;
    ASSERT_TRUE(LocalPair(&listener, &client, &server));
    struct Texts {
        char local[32], remote[32];
    } texts[2];
    uint32_t ids[2] = {client, server};
    for (int i = 0; i < 2; ++i) {
        uint32_t localSize = 32, remoteSize = 32;
        ASSERT_EQ(FWZGetAddressStrings(ids[i], texts[i].local, &localSize, texts[i].remote, &remoteSize), 0u);
        // "[0x<process>]/[<port of its connection socket>]": the identifier's low 16 bits on both sides.
        char expected[32];
        // Both ends live in this process, so they share the process part and differ only in the
        // port. With process 4660 and identifier 0x00050007 the text is "[0x1234]/[7]".
        std::snprintf(expected, sizeof expected, "[0x%x]/[%u]", static_cast<unsigned>(getpid()),
                      ids[i] & 0xFFFF);
        EXPECT_STREQ(texts[i].local, expected);
    }
    EXPECT_STREQ(texts[0].remote, texts[1].local);
    EXPECT_STREQ(texts[1].remote, texts[0].local);
    // Ten bytes are too few for these texts. The local size is raised to 32 while the remote one
    // keeps its 10, so a caller cannot rely on learning both sizes from one failed call.
    uint32_t localSize = 10, remoteSize = 10;
    EXPECT_EQ(FWZGetAddressStrings(client, texts[0].local, &localSize, texts[0].remote, &remoteSize),
              FWZ_WSAENOBUFS);
    EXPECT_EQ(localSize, 32u);
    EXPECT_EQ(remoteSize, 10u);

    // Options TCP would read, refuse or fault on: 0 with nothing written or done.
    struct Option {
        int level, option;
        uint32_t length;
    } options[] = {{0xFFFF, 4097, 4}, {0xFFFF, 4098, 4}, {0, 1, 16}, {0, 1, 8}, {6, 1, 4}};
    // The value is filled with a pattern and all 16 bytes are compared afterwards, including those
    // past the stated length, so a write of any size would show. The length goes in and out and
    // must come back unchanged.
    for (const Option& o : options) {
        uint8_t value[16];
        std::memset(value, 0xA5, sizeof value);
        uint32_t length = o.length;
        EXPECT_EQ(FwzGetSockOption(client, o.level, o.option, value, &length), 0u)
            << o.level << "/" << o.option;
        EXPECT_EQ(length, o.length);
        for (uint8_t byte : value) EXPECT_EQ(byte, 0xA5);
        EXPECT_EQ(FwzSetSockOption(server, o.level, o.option, value, o.length), 0u)
            << o.level << "/" << o.option;
    }
    FWZDisconnect(client);
    FWZDisconnect(server);
    FWZDisconnect(listener);
}

TEST_F(GjvConnectionTest, OverlappedCallsCrossTwoProcessesAndKeepATooLargePacket) {
    uint32_t listener = FWZ_INVALID_ID, server = FWZ_INVALID_ID;
    pid_t child = -1;
    ASSERT_NO_FATAL_FAILURE(AcceptChild("gjv-connect-echo", &listener, &child, &server));
    std::vector<uint8_t> buffer(65539);
    for (uint32_t size : {0u, 300u, 65535u}) {
        std::vector<uint8_t> packet = Packet(size, 7, static_cast<uint8_t>(size));
        Completion received, sent;
        // The receive is outstanding before the packet is sent, so the child's echo completes it.
        // Buffer, packet and both completions stay in place until the two waits below have
        // returned.
        ASSERT_EQ(FWZReceiveAsync(server, buffer.data(), 65539, &Received, received.Value()), 0u);
        ASSERT_EQ(FWZSendAsync(server, packet.data(), &Sent, sent.Value()), 0u);
        ASSERT_TRUE(sent.Wait()) << size;
        EXPECT_EQ(sent.error.load(), 0u);
        EXPECT_EQ(sent.bytes.load(), size + 4);
        EXPECT_EQ(sent.packet.load(), packet.data());
        ASSERT_TRUE(received.Wait()) << size;
        EXPECT_EQ(received.error.load(), 0u);
        ASSERT_EQ(received.bytes.load(), size + 4);
        EXPECT_EQ(std::memcmp(buffer.data(), packet.data(), packet.size()), 0) << size;
    }
    // A buffer too small gets the header and 0xE1030006; the packet waits for a larger one.
    std::vector<uint8_t> hundred = Packet(100, 7, 9);
    Completion small, sent, whole;
    // Eight bytes are offered for a packet of 104. The second receive, with exactly 104, shows
    // that the refused one took nothing off the queue.
    ASSERT_EQ(FWZReceiveAsync(server, buffer.data(), 8, &Received, small.Value()), 0u);
    ASSERT_EQ(FWZSendAsync(server, hundred.data(), &Sent, sent.Value()), 0u);
    ASSERT_TRUE(small.Wait());
    EXPECT_EQ(small.error.load(), FWZ_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(std::memcmp(buffer.data(), hundred.data(), 4), 0);
    EXPECT_EQ(FWZGetStatus(server), 0u);
    ASSERT_EQ(FWZReceiveAsync(server, buffer.data(), 104, &Received, whole.Value()), 0u);
    ASSERT_TRUE(whole.Wait());
    EXPECT_EQ(whole.error.load(), 0u);
    EXPECT_EQ(whole.bytes.load(), 104u);
    EXPECT_EQ(std::memcmp(buffer.data(), hundred.data(), 104), 0);
    ASSERT_TRUE(sent.Wait());

    // More sends than both rings hold go out in their order while nobody reads yet; every routine runs.
    constexpr int kBurst = 20;
    std::vector<std::vector<uint8_t>> burst;
    // Created at its full size and never resized, because each element's address is given to a
    // send. The packets are likewise all built before the first send, and each keeps its own heap
    // buffer.
    std::vector<Completion> burstSent(kBurst);
    for (int i = 0; i < kBurst; ++i)
        burst.push_back(Packet(static_cast<uint32_t>(i * 40), 7, static_cast<uint8_t>(i)));
    for (int i = 0; i < kBurst; ++i)
        ASSERT_EQ(FWZSendAsync(server, burst[i].data(), &Sent, burstSent[i].Value()), 0u) << i;
    // The 20 bodies of 0, 40, ..., 760 bytes come to 7680 bytes with their headers. Reading the
    // echoes makes room for the sends still waiting, and comparing them by index checks the order
    // across both directions.
    for (int i = 0; i < kBurst; ++i) {
        ASSERT_EQ(FWZReceive(server, buffer.data(), 65539), 0u) << i;
        EXPECT_EQ(std::memcmp(buffer.data(), burst[i].data(), burst[i].size()), 0) << i;
    }
    for (Completion& completion : burstSent) {
        ASSERT_TRUE(completion.Wait());
        EXPECT_EQ(completion.error.load(), 0u);
    }

    // A receive outstanding when the peer goes ends with the break's reason.
    Completion pending;
    ASSERT_EQ(FWZReceiveAsync(server, buffer.data(), 65539, &Received, pending.Value()), 0u);
    ASSERT_EQ(FWZSend(server, Packet(0, 0xFF, 0).data()), 0u);
    EXPECT_EQ(gjv_test::WaitChild(child), 0);
    ASSERT_TRUE(pending.Wait());
    // The child disconnects and then exits, so either event may be noticed first. Whichever it
    // was, the routine and the connection's status must report the same reason.
    EXPECT_TRUE(pending.error.load() == GJV_E_PEER_CLOSED || pending.error.load() == GJV_E_PEER_ENDED)
        << std::hex << pending.error.load();
    EXPECT_EQ(FWZGetStatus(server), pending.error.load());
    FWZDisconnect(server);
    FWZDisconnect(listener);
}

TEST_F(GjvConnectionTest, DisconnectWithAnOverlappedReceiveOutstandingCompletesItAndFreesTheBlock) {
    uint32_t listener = FWZ_INVALID_ID, client = FWZ_INVALID_ID, server = FWZ_INVALID_ID;
    ASSERT_TRUE(LocalPair(&listener, &client, &server));
    std::vector<uint8_t> buffer(64);
    Completion pending;
    ASSERT_EQ(FWZReceiveAsync(server, buffer.data(), 64, &Received, pending.Value()), 0u);
    // The disconnect returns 0 although a receive is outstanding; the receive's routine then runs
    // with FWZ_E_DISCONNECTED.
    EXPECT_EQ(FWZDisconnect(server), 0u);
    ASSERT_TRUE(pending.Wait());
    EXPECT_EQ(pending.error.load(), FWZ_E_DISCONNECTED);
    bool freed = false;
    // The block may outlive the disconnect for a while, so its end is polled for up to 2000 times
    // 10 ms, 20 seconds. It is gone once the identifier gives FWZ_E_NO_CONNECTION.
    for (int i = 0; i < 2000 && !freed; ++i) {
        freed = FWZGetStatus(server) == FWZ_E_NO_CONNECTION;
        if (!freed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(freed) << "the delayed disconnect never freed the block";
    FWZDisconnect(client);
    FWZDisconnect(listener);
}

TEST_F(GjvConnectionTest, AcceptEndsWhenTheGjvListenThreadEnds) {
    // Emptied before the sink is installed, so no lock is needed yet.
    traces.clear();
    FwzSetTraceSink(&CaptureTrace);
    FwzSetTraceMaskOverride(true, FWZ_TRACE_DETAIL);
    uint32_t listener = FWZ_INVALID_ID;
    uint16_t port = Listen(&listener);
    ASSERT_NE(port, 0);
    std::atomic<bool> done{false};
    uint32_t result = 0;
    std::thread accepting;
    ASSERT_TRUE(platform::LaunchThread(&accepting, [&] {
        uint32_t id = FWZ_INVALID_ID;
        result = FWZAccept(listener, nullptr, nullptr, &id);
        done = true;
    }));
    // The accept is waiting once it holds a reference on the listener.
    for (int i = 0; i < 2000; ++i) {
        // The lock is taken anew in each round and released before the sleep, so that the accept
        // can get at the block in between.
        FwzControlBlock* cb = FwzFindBlock(listener);
        ASSERT_NE(cb, nullptr);
        bool waiting = cb->GetRefCount() > 0;
        FwzUnlockBlock(cb);
        if (waiting) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A packet whose length exceeds its units, queued into the listening socket: its reader refuses the
    // segment, and the listen thread ends.
    GJVSocket* hostile = GJVSocket::Open(0, port);
    ASSERT_NE(hostile, nullptr);
    std::vector<uint8_t> request(12);
    EncodeGjvConnectMessage({kGjvConnectRequest, 1, 1}, request.data());
    // The packet is put and spoiled under one hold of the socket's lock, so the reader cannot take
    // it in its good form. Its stated body length changes from 8 to 2000.
    ASSERT_EQ(hostile->Lock(), 0u);
    ASSERT_EQ(gjv::PutPacket(hostile->SegmentForTest(), request.data(), nullptr), gjv::SegmentResult::kOk);
    platform::StoreU16(hostile->SegmentForTest() + 5 * 256, 2000);
    hostile->Unlock();
    // Putting a packet straight into the segment does not signal the reader. This ordinary write
    // does, and the reader then meets the spoiled packet first.
    ASSERT_EQ(hostile->Write(request.data()), 0u);  // sets DataAvail
    for (int i = 0; i < 2000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done) FWZDisconnect(listener);  // ends the accept
    // `result` is a plain variable of the accepting thread, so it is read only after this join;
    // `done` serves the polling alone.
    accepting.join();
    GJVSocket::Destroy(hostile);
    FwzSetTraceMaskOverride(false, 0);
    FwzSetTraceSink(nullptr);
    EXPECT_EQ(result, FWZ_E_LISTEN_ENDED);
    EXPECT_TRUE(Traced("Accept: GJV listen thread terminated."));
    FWZDisconnect(listener);
}

}  // namespace

// Over GJV a try-send queues the whole packet or nothing: with the peer's ring full it sends nothing and
// leaves the packet to the caller; what went arrives in order.
TEST_F(GjvConnectionTest, TrySendQueuesWholePacketsOrNothing) {
    uint32_t listener = FWZ_INVALID_ID, client = FWZ_INVALID_ID, server = FWZ_INVALID_ID;
    ASSERT_TRUE(LocalPair(&listener, &client, &server));
    ASSERT_EQ(TransportOf(client), FWZ_TRANSPORT_GJV);
    std::vector<std::vector<uint8_t>> queued;
    uint32_t result = 0;
    uint32_t went = 0;
    // The bound ends the loop even if the ring never fills. A refused packet is not added to
    // `queued`, so the list holds exactly what the server must receive.
    while (queued.size() < 1000) {
        std::vector<uint8_t> packet = Packet(4012, 7, static_cast<uint8_t>(queued.size()));
        result = FwzTrySend(client, packet.data(), &went);
        if (result != 0) break;
        queued.push_back(std::move(packet));
    }
    ASSERT_EQ(result, FWZ_WSAEWOULDBLOCK) << "the ring never filled";
    EXPECT_EQ(went, 0u);
    ASSERT_GT(queued.size(), 1u);
    EXPECT_EQ(FWZGetStatus(client), 0u) << "a full ring does not break the connection";
    std::vector<uint8_t> buffer(65539);
    for (size_t i = 0; i < queued.size(); ++i) {
        ASSERT_EQ(FWZReceive(server, buffer.data(), static_cast<uint32_t>(buffer.size())), 0u) << i;
        ASSERT_EQ(std::memcmp(buffer.data(), queued[i].data(), queued[i].size()), 0) << i;
    }
    // The reads have emptied the ring, so a try-send on the same connection succeeds again after
    // its refusal.
    std::vector<uint8_t> small = Packet(16, 7, 3);
    EXPECT_EQ(FwzTrySend(client, small.data(), &went), 0u);
    ASSERT_EQ(FWZReceive(server, buffer.data(), static_cast<uint32_t>(buffer.size())), 0u);
    EXPECT_EQ(std::memcmp(buffer.data(), small.data(), small.size()), 0);
    EXPECT_EQ(FWZDisconnect(client), 0u);
    EXPECT_EQ(FWZDisconnect(server), 0u);
    EXPECT_EQ(FWZDisconnect(listener), 0u);
}

// Several packets in one call arrive whole and in order; the receiver sees whether the next one can be
// taken at once, and a send that may not wait stops where the ring is full.
TEST_F(GjvConnectionTest, SendSeveralKeepsOrderAndReceiveReadySeesWhatIsQueued) {
    uint32_t listener = FWZ_INVALID_ID, client = FWZ_INVALID_ID, server = FWZ_INVALID_ID;
    ASSERT_TRUE(LocalPair(&listener, &client, &server));
    ASSERT_EQ(TransportOf(client), FWZ_TRANSPORT_GJV);
    EXPECT_EQ(FwzReceiveReady(server), 0);
    std::vector<std::vector<uint8_t>> packets;
    std::vector<const void*> pointers;
    for (int i = 0; i < 20; ++i)
        packets.push_back(Packet(static_cast<uint32_t>(200 * i), 7, static_cast<uint8_t>(i)));
    // Taken only once all packets are built, and valid as long as `packets` is left alone.
    for (auto& packet : packets) pointers.push_back(packet.data());
    // A value the call cannot return, so the check below proves that the count was written.
    uint32_t sent = 99;
    EXPECT_EQ(FwzSendSeveral(client, pointers.data(), 20, &sent, false), FWZ_WSAEWOULDBLOCK);
    // Packets 0 to 6, with bodies of 0 to 1200 bytes, fit: 4200 + 28 = 4228 bytes in all. Packet 7
    // with 1404 bytes does not, and sending stops there to keep the order. The count depends on
    // the ring's size, so a change of that size changes this number.
    EXPECT_EQ(sent, 7u);
    EXPECT_EQ(FWZGetStatus(client), 0u) << "a full ring does not break the connection";
    EXPECT_EQ(FwzReceiveReady(server), 1);
    std::atomic<uint32_t> result{0xFFFFFFFF};
    std::atomic<uint32_t> restSent{0};
    std::thread sender;
    // The remaining 13 packets are more than the ring holds, so this waiting send needs its own
    // thread while the reads below make room. It resumes at index 7, the first packet not yet
    // sent.
    ASSERT_TRUE(platform::LaunchThread(&sender, [&] {
        uint32_t count = 0;
        result = FwzSendSeveral(client, pointers.data() + 7, 13, &count);
        restSent = count;
    }));
    std::vector<uint8_t> buffer(65539);
    for (size_t i = 0; i < packets.size(); ++i) {
        ASSERT_EQ(FWZReceive(server, buffer.data(), static_cast<uint32_t>(buffer.size())), 0u) << i;
        ASSERT_EQ(std::memcmp(buffer.data(), packets[i].data(), packets[i].size()), 0) << i;
    }
    sender.join();
    EXPECT_EQ(result.load(), 0u);
    EXPECT_EQ(restSent.load(), 13u);
    EXPECT_EQ(FwzReceiveReady(server), 0);
    FWZ_STATS stats;
    ASSERT_EQ(FWZGetStatistics(client, &stats), 0u);
    // 7 from the first call and 13 from the second; the packets the full ring refused are not
    // counted.
    EXPECT_EQ(stats.qwPacketsSent, 20u);
    EXPECT_EQ(FWZDisconnect(client), 0u);
    EXPECT_EQ(FWZDisconnect(server), 0u);
    EXPECT_EQ(FWZDisconnect(listener), 0u);
    // After the disconnect the call fails and sets the count to 0, which still held 7 from the
    // first call.
    EXPECT_NE(FwzSendSeveral(client, pointers.data(), 1, &sent), 0u);
    EXPECT_EQ(sent, 0u);
}

}  // namespace gjv_connection_test
