/*
 * Tests the record server in layers: first the load meter, the record layouts and the registration
 * reader on their own, then the server with clients attached. The LnqPipeServerTest fixture
 * attaches sessions whose send function stores records in a vector, and it sets both server clocks
 * by hand, so limits and shedding are tested without waiting. Records stay queued in a session
 * until Drain sends them, so a test drains before it looks at what a client got. The last test
 * opens the pipe with Init and connects through sockets, where it has to poll for what the
 * server's threads do.
 */
#include "operations/lnq_pipe/lnq_pipe_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/lnq/lnq_record.h"
#include "foundation/lnq/lnq_test_support.h"
#include "platform/byte_order.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/temp_dir.h"
#include "platform/thread.h"
#include "transport/xrb/named_pipe.h"
#include "transport/xrb/xrb_pipe.h"

namespace lnq_pipe_server_test_local {

// A record of `length` bytes as the process reports them: its length first and last.
std::vector<uint8_t> Record(size_t length, uint32_t value = 0) {
    // Needs at least 20 bytes, or the value at byte 12 and the closing length overlap. Record(48,
    // 5) holds 48 at byte 0, 5 at byte 12 and 48 again at byte 44; the rest is zero.
    std::vector<uint8_t> record(length, 0);
    platform::StoreU32(record.data(), static_cast<uint32_t>(length));
    platform::StoreU32(record.data() + 12, value);
    platform::StoreU32(record.data() + length - 4, static_cast<uint32_t>(length));
    return record;
}

// The text area starts at byte 36 and the last 4 bytes are the closing length, so a 48-byte record
// yields 8 characters. A record shorter than 40 bytes would wrap the unsigned subtraction. Padding
// zeros stay in the string, so callers search it instead of comparing it.
std::string TextOf(const std::vector<uint8_t>& record) {
    return std::string(reinterpret_cast<const char*>(record.data() + 36), record.size() - 40);
}

TEST(LeakyBucketTest, TheLevelDrainsByWholeIntervalsSinceTheLastCall) {
    // The clock starts 256 ms before the wrap. The steps add up to 199 ms and then 299 ms, so the
    // 100 ms step crosses zero and must still count as one whole interval.
    uint32_t now = 0xFFFFFF00u;  // the tick count wraps on the way
    LeakyBucket bucket(1000, 100, 200, [&] { return now; });
    // The bucket holds 1000 and drains 200 per 100 ms; Add answers -1 once the level reaches 1000.
    // Time counts from the last call, even one that drained nothing, so two calls 50 ms apart
    // drain nothing between them. A wait of 350 ms is three whole intervals: 800 - 600 = 200.
    struct Step {
        uint32_t advanceMs;
        int32_t add;
        int result;
        int32_t level;
    } steps[] = {
        {0, 600, 0, 600},  {50, 300, 0, 900}, {50, 100, -1, 1000},  // closer than an interval: no drain
        {99, 0, -1, 1000}, {100, 0, 0, 800},  {350, 0, 0, 200},
        {1000, 5, 0, 0},  // drained below 0 before the units count: 0
    };
    for (const Step& step : steps) {
        now += step.advanceMs;
        EXPECT_EQ(bucket.Add(step.add), step.result) << step.advanceMs;
        EXPECT_EQ(bucket.GetLevel(), step.level) << step.advanceMs;
    }
    // A capacity of 0 selects the default rather than a bucket that is full at once, and the
    // constructor treats its capacity argument the same way.
    bucket.SetCapacity(0);
    EXPECT_EQ(bucket.GetCapacity(), LeakyBucket::kCapacity);
    LeakyBucket defaults(0, -1, 0, [&] { return now; });
    EXPECT_EQ(defaults.GetCapacity(), 5000);
}

TEST(LnqRecordsTest, ServerRecordsHaveTheirLayouts) {
    // The end record has a fixed size and, unlike a text record, closes with the value 2 instead
    // of its own length.
    std::vector<uint8_t> end = BuildLNQEndRecord();
    ASSERT_EQ(end.size(), 2088u);
    EXPECT_EQ(platform::LoadU32(end.data()), 2088u);
    EXPECT_EQ(end[4], 6);
    EXPECT_EQ(platform::LoadU32(end.data() + 2084), 2u);
    std::vector<uint8_t> text = BuildLNQTextRecord("hello", 77);
    ASSERT_EQ(text.size() % 4, 0u);
    EXPECT_EQ(platform::LoadU32(text.data()), text.size());
    EXPECT_EQ(platform::LoadU32(text.data() + text.size() - 4), text.size());
    EXPECT_EQ(platform::LoadU16(text.data() + 4), 6);
    EXPECT_EQ(platform::LoadU16(text.data() + 6), 1);
    EXPECT_EQ(platform::LoadU32(text.data() + 12), 77u);
    EXPECT_EQ(platform::LoadU32(text.data() + 16), kLnqTraceMessageId + LnqGetProductBase());
    EXPECT_EQ(text[33], 5);
    EXPECT_EQ(text[34], 1);
    // The length at byte 28 is the one before padding. The record is 36 bytes, the area rounded up
    // to a multiple of 4, and 4 closing bytes: an area of 10 gives 40 + 12 = 52.
    const uint16_t area = platform::LoadU16(text.data() + 28);
    EXPECT_EQ(text.size(), 40u + ((area + 3u) & ~3u));
    const std::string texts(reinterpret_cast<const char*>(text.data() + 36), area);
    // The explicit length of 10 keeps the zeros in the search string; without it the string would
    // end at the first zero and just the word would be looked for.
    EXPECT_NE(texts.find(std::string("hello\0\0\0\0\0", 10)), std::string::npos);
}

TEST(LnqRecMessageTest, RegistrationsAreReadAndShortMessagesRefused) {
    struct Refusals : LnqRecReporter {
        void Refused(const char*) override { ++count; }
        int count = 0;
    };
    // The fields are little-endian: type 1, header size 8, data size 20, then a 4-byte value of 7
    // and 16 bytes of host name, 28 bytes in all. The length is passed because the literal
    // contains zeros.
    std::string registration("\x01\0\0\0\x08\0\x14\0\x07\0\0\0NODE1\0", 18);
    registration.resize(28, '\0');
    // The refusals here are messages cut short: 20 bytes of a 28-byte registration, or 3 bytes
    // that cannot hold the type. A header size of 12, a data size of 16 or a type of 2 is still
    // read, with an empty host, and left for ProcessMessage to judge. A host of 20 letters with no
    // closing zero is cut to 16.
    struct Case {
        std::string bytes;
        bool read;
        uint32_t type;
        uint16_t header;
        uint16_t data;
        std::string host;
    } cases[] = {
        {registration, true, 1, 8, 20, "NODE1"},
        {registration.substr(0, 20), false, 0, 0, 0, ""},
        {std::string("\x01\0\0\0\x0c\0\x14\0", 8), true, 1, 12, 20, ""},
        {std::string("\x01\0\0\0\x08\0\x10\0", 8), true, 1, 8, 16, ""},
        {std::string("\x02\0\0\0\x08\0\0\0", 8), true, 2, 8, 0, ""},
        {std::string("\x01\0\0", 3), false, 0, 0, 0, ""},
        {std::string("\x01\0\0\0\x08\0\x14\0\x07\0\0\0ABCDEFGHIJKLMNOPQRST", 32), true, 1, 8, 20,
         "ABCDEFGHIJKLMNOP"},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so the count shows that a refused message is reported exactly
        // once and a readable one not at all.
        Refusals reporter;
        LnqRecMessage message;
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
        ASSERT_EQ(ReadLnqRecMessage(bytes, bytes + c.bytes.size(), &message, &reporter), c.read)
            << c.bytes.size();
        EXPECT_EQ(reporter.count, c.read ? 0 : 1);
        if (!c.read) continue;
        EXPECT_EQ(message.type, c.type);
        EXPECT_EQ(message.headerSize, c.header);
        EXPECT_EQ(message.dataSize, c.data);
        EXPECT_EQ(message.clientHost, c.host);
    }
}

// Clients whose records are collected by the test instead of a pipe.
class LnqPipeServerTest : public lnq_test::LnqTest {
  protected:
    // The session's closures write here through a raw pointer, so a Client must keep its address
    // while its session can call them.
    struct Client {
        std::shared_ptr<LnqPipeSession> session;
        std::vector<std::vector<uint8_t>> sent;
        bool closed = false;
    };
    // The clocks are read through `this`, so a test moves time simply by changing tickMs or
    // wallSeconds.
    void SetUp() override {
        LnqTest::SetUp();
        server.Prepare("\\kq1", "qvo");
        server.SetClocks([this] { return tickMs; }, [this] { return wallSeconds; });
    }
    // Shutdown runs while `clients` still exists, because the sessions' closures write into those
    // objects.
    void TearDown() override {
        server.Shutdown();
        LnqTest::TearDown();
    }
    Client& Connect(bool remote) {
        clients.push_back(std::make_unique<Client>());
        Client* client = clients.back().get();
        // The client is pushed before clients.size() is read, so numbers start at 1 and the first
        // client is user1, the name the trace checks expect.
        client->session = std::make_shared<LnqPipeSession>(
            clients.size(), "user" + std::to_string(clients.size()), remote,
            [client](const uint8_t* bytes, size_t length) {
                client->sent.emplace_back(bytes, bytes + length);
                return true;
            },
            [client] { client->closed = true; });
        server.Attach(client->session);
        // The clock moves on after each attach, so two clients do not share a connection second.
        ++wallSeconds;
        return *client;
    }
    // Sends what a client has queued, as its output thread does.
    static void Drain(Client& client) {
        if (!client.session->IsStopped()) client.session->SendLNQMessages();
    }
    // Whether the client was told `text`, then the end of the connection, and closed.
    static bool Shed(Client& client, const std::string& text) {
        // The farewell waits in the queue like other records, so it has to be drained before
        // `sent` can show it.
        Drain(client);
        if (!client.closed) return false;
        // Comparing i + 1 with the size also covers an empty list, where size() - 1 would wrap.
        // The end record must follow the text directly, not just turn up somewhere later.
        for (size_t i = 0; i + 1 < client.sent.size(); ++i)
            if (TextOf(client.sent[i]).find(text) != std::string::npos &&
                client.sent[i + 1] == BuildLNQEndRecord())
                return true;
        return false;
    }

    LnqPipeServer server;
    uint32_t tickMs = 1000;
    int64_t wallSeconds = 1800000000;
    // Holds pointers rather than objects, so the references that Connect returned stay valid when
    // the vector grows.
    std::vector<std::unique_ptr<Client>> clients;
};

TEST_F(LnqPipeServerTest, EveryAcceptedClientCountsAgainstOneLocalAndFiveRemote) {
    // Local and remote clients are counted apart: the second local displaces the first, while five
    // remotes fit in beside it. The sixth remote then displaces the oldest remote.
    Client& firstLocal = Connect(false);
    Client& secondLocal = Connect(false);
    EXPECT_TRUE(Shed(firstLocal, "another user has connected"));
    EXPECT_FALSE(Shed(secondLocal, "another user"));
    std::vector<Client*> remote;
    for (int i = 0; i < 5; ++i) remote.push_back(&Connect(true));
    for (Client* client : remote) EXPECT_FALSE(Shed(*client, "another user"));
    Connect(true);
    EXPECT_TRUE(Shed(*remote[0], "another user has connected"));
    for (size_t i = 1; i < remote.size(); ++i) EXPECT_FALSE(Shed(*remote[i], "another user"));
}

TEST_F(LnqPipeServerTest, RecordsGoToEveryClientAndAHeavyLoadShedsTheOldest) {
    // The meter counts one unit for each client a record goes to, so with two clients every call
    // below costs 2. Four calls make 8, under the limit of 10, and the fifth reaches it.
    server.SetMaxMsgs(10);
    EXPECT_EQ(server.GetMaxMsgs(), 10);
    Client& local = Connect(false);
    Client& remote = Connect(true);
    const std::vector<uint8_t> record = Record(48, 5);
    for (int i = 0; i < 4; ++i) server.DisconnectForLoad(record.data());  // 8 units within one interval
    Drain(local);
    Drain(remote);
    EXPECT_EQ(local.sent.size(), 4u);
    EXPECT_EQ(remote.sent.size(), 4u);
    EXPECT_EQ(local.sent[0], record);
    server.DisconnectForLoad(record.data());  // 10: the oldest goes
    EXPECT_TRUE(Shed(local, "heavy call load"));
    Drain(remote);
    // The record that tips the meter is still delivered to the client that stays.
    EXPECT_EQ(remote.sent.size(), 5u);
    // Quiet time drains the meter.
    tickMs += 1000;
    server.DisconnectForLoad(record.data());
    Drain(remote);
    EXPECT_FALSE(remote.closed);
    server.SetMaxMsgs(0);
    EXPECT_EQ(server.GetMaxMsgs(), 5000);
}

TEST_F(LnqPipeServerTest, ASlowClientsQueueStopsAtItsLimitUntilItHasDrained) {
    Client& slow = Connect(true);
    server.SetMaxMsgs(1000000);
    const std::vector<uint8_t> record = Record(40, 9);
    // Of the 10050 records added, 10000 are kept and one notice follows them, which makes 10001
    // queued; the others are dropped.
    for (size_t i = 0; i < LnqPipeSession::kQueueLimit + 50; ++i) slow.session->AddMessage(record.data());
    EXPECT_EQ(slow.session->QueuedCount(), LnqPipeSession::kQueueLimit + 1);
    EXPECT_FALSE(slow.session->IsAccepting());
    EXPECT_TRUE(Traced("at limit of 10000 - Discarding new messages"));
    Drain(slow);
    ASSERT_EQ(slow.sent.size(), LnqPipeSession::kQueueLimit + 1);
    EXPECT_NE(TextOf(slow.sent.back()).find("Client Queue too large - Messages skipped"), std::string::npos);
    // The notice carries the value that the records hold at byte 12.
    EXPECT_EQ(platform::LoadU32(slow.sent.back().data() + 12), 9u);
    // The first record after the drain re-enables the queue and is itself dropped.
    slow.session->AddMessage(record.data());
    EXPECT_EQ(slow.session->QueuedCount(), 0u);
    EXPECT_TRUE(slow.session->IsAccepting());
    EXPECT_TRUE(Traced("was truncated - Reenabling new messages"));
    slow.session->AddMessage(record.data());
    EXPECT_EQ(slow.session->QueuedCount(), 1u);
}

TEST_F(LnqPipeServerTest, InvalidRegistrationsAreTracedAndIgnored) {
    Client& client = Connect(false);
    auto process = [&](const std::string& bytes) {
        server.ProcessMessage(*client.session, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    };
    // These messages are long enough for the reader and are turned down by the server, each by a
    // different check: header size 12, data size 16, then type 2. For the sizes, the trace gives
    // the received number with the expected one in brackets.
    process(std::string("\x01\0\0\0\x0c\0\x14\0", 8));
    EXPECT_TRUE(Traced("Invalid REC message HdrSize 12 (8) received (MsgType=1) from client user1"));
    process(std::string("\x01\0\0\0\x08\0\x10\0", 8));
    EXPECT_TRUE(Traced("Invalid REC message DataSize 16 (20) received (MsgType=1) from client user1"));
    process(std::string("\x02\0\0\0\x08\0\0\0", 8));
    EXPECT_TRUE(Traced("Invalid REC message 2 received from client user1."));
    std::string registration("\x01\0\0\0\x08\0\x14\0\x2a\0\0\0HOSTX\0", 18);
    registration.resize(28, '\0');
    process(registration);
    // 42 is the 0x2a that follows the two size fields.
    EXPECT_EQ(client.session->ClientValue(), 42u);
    EXPECT_EQ(client.session->ClientHost(), "HOSTX");
    // What a client says of its host does not make it remote.
    EXPECT_FALSE(client.session->IsRemote());
}

// A client whose output thread cannot be started is told of it in the trace and leaves the server; the
// thread that serves the pipe goes on.
TEST_F(LnqPipeServerTest, AClientWhoseOutputThreadCannotStartIsDroppedWithItsTrace) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
    XRBPipeConnection connection(fds[0]);
    NamedPipe pipe("lnqpipe-test", &connection, -1);
    ::close(fds[1]);  // whatever happens, the pipe's read ends at once
    // Makes just the next thread start fail. The reset after the call keeps an unused failure from
    // reaching a later test. ServeConnection runs on the test's own thread, so its return is part
    // of what is checked.
    platform::FailNextThreadStartsForTest(1);
    server.ServeConnection(pipe);
    platform::FailNextThreadStartsForTest(0);
    EXPECT_TRUE(Traced("LNQServer::ReceiveCommand - Unable to begin output thread for named pipe client"));
    EXPECT_FALSE(Traced("LNQServer connection established"));
    EXPECT_EQ(server.ClientCount(), 0u);
}

TEST_F(LnqPipeServerTest, ALiveClientOnThePipeReceivesTracesAndASecondOneReplacesIt) {
    platform::TempDir dir("qvo-lnqpipe");
    platform::SetRuntimeDir(dir.Path());
    // SetUp has only prepared the server. It is opened with Init after the runtime directory is
    // set, because the pipe's socket is looked up beneath that directory.
    server.Shutdown();
    server.Init("\\kq1", "qvo");
    auto connect = [&] {
        int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const std::string path = platform::RuntimePath("pipes") + "/" + server.GetPipeName();
        // Copies at most one byte less than the field holds; the zeroed struct supplies the
        // closing zero.
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        return fd;
    };
    // Reads records until one holds `text` → false when the pipe closed or nothing came in time.
    auto receive = [](int fd, const std::string& text) {
        // SOCK_SEQPACKET hands over one record per recv, so a text cannot be split between two
        // reads, and 4096 bytes hold even the 2088-byte end record. Records without the text are
        // consumed and lost to later calls.
        for (;;) {
            pollfd entry = {fd, POLLIN, 0};
            if (::poll(&entry, 1, 10000) != 1) return false;
            char buffer[4096];
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) return false;
            if (std::string(buffer, static_cast<size_t>(got)).find(text) != std::string::npos) return true;
        }
    };
    const int first = connect();
    // The client is registered on a server thread, so a finished connect() does not mean that it
    // is counted yet. The loop waits at most 500 times 10 ms, 5 seconds.
    for (int i = 0; i < 500 && server.ClientCount() == 0; ++i) ::usleep(10000);
    ASSERT_EQ(server.ClientCount(), 1u);
    // The temporary record lives until the end of this statement, so the pointer is valid for the
    // length of the call.
    server.DisconnectForLoad(BuildLNQTextRecord("a record for the monitor", 1).data());
    EXPECT_TRUE(receive(first, "a record for the monitor"));
    const int second = connect();
    EXPECT_TRUE(receive(first, "another user has connected"));
    EXPECT_FALSE(receive(first, "never"));  // the server closed it
    for (int i = 0; i < 500 && server.ClientCount() != 1; ++i) ::usleep(10000);
    server.DisconnectForLoad(BuildLNQTextRecord("for the second", 1).data());
    EXPECT_TRUE(receive(second, "for the second"));
    ::close(first);
    ::close(second);
    // Shutdown comes before the runtime directory changes and before `dir` goes out of scope, so
    // the server does not outlast the directory of its pipe.
    server.Shutdown();
    platform::SetRuntimeDir("");
}

}  // namespace lnq_pipe_server_test_local
