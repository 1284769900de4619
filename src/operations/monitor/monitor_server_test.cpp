/*
 * Drives the process's monitor server, its request reader, argument masking and cross-thread work
 * queue. The server is shared by the whole process, so the fixtures prepare it against a temporary
 * runtime directory and shut it down again after each test. Most server tests put a
 * RecordingConnection in place of a pipe and compare the chunks a request line produces. The pipe
 * tests restart the server with Init and talk to it over a Unix socket, where a prompt, the reply
 * chunks, an empty end marker and the next prompt arrive as separate messages.
 */
#include "operations/monitor/monitor_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"
#include "operations/monitor/model_requests.h"
#include "operations/monitor/monitor_schedule.h"
#include "operations/monitor/monitor_test_support.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/temp_dir.h"
#include "transport/xrb/xrb_pipe.h"

namespace monitor_server_test_local {

using Chunks = std::vector<std::string>;

class MonitorServerTest : public lnq_test::LnqTest {
  protected:
    void SetUp() override {
        LnqTest::SetUp();
        platform::SetRuntimeDir(dir.Path());
        GetMonitorServer().Prepare("\\kq1", "qvo");
    }
    void TearDown() override {
        // The server goes down while the runtime directory is still the temporary one; resetting
        // the directory first would change RuntimePath under a running server.
        GetMonitorServer().Shutdown();
        platform::SetRuntimeDir("");
        LnqTest::TearDown();
    }
    platform::TempDir dir{"qvo-monitor"};
};

TEST_F(MonitorServerTest, OutputGoesInChunksOfAtMost4096BytesEachWithItsNul) {
    monitor_test::RecordingConnection client;
    // RecordingConnection strips the NUL before storing, so the sizes below count text only: 4096
    // + 4096 + 1808 = 10000. A full chunk therefore reaches the sink as 4097 bytes.
    GetMonitorServer().Output(client.session.get(), std::string(10000, 'x'), false);
    Chunks chunks = client.Take();
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].size(), 4096u);
    EXPECT_EQ(chunks[1].size(), 4096u);
    EXPECT_EQ(chunks[2].size(), 1808u);
    // Empty text is not skipped: it goes out as one chunk holding just the NUL, the same form as
    // the marker that ends a reply.
    GetMonitorServer().Output(client.session.get(), "", false);
    EXPECT_EQ(client.Take(), Chunks{""});
    EXPECT_FALSE(Traced("xxxx"));
    // A connection that is not active only reaches the trace, line by line.
    auto gone = std::make_shared<RemoteLNQSession>("kq1", "qvo", "gone", nullptr);
    // This session was never passed to AddSession, and its sink is null, so the trace is the one
    // place where the text can appear.
    GetMonitorServer().Output(gone.get(), "first line\nsecond line\n", false);
    EXPECT_TRUE(Traced("first line"));
    EXPECT_TRUE(Traced("second line"));
    // Also-trace sends and traces.
    GetMonitorServer().Output(client.session.get(), "both ways\n", true);
    EXPECT_EQ(client.Take(), Chunks{"both ways\n"});
    EXPECT_TRUE(Traced("both ways"));
}

TEST_F(MonitorServerTest, RequestLinesAnswerWithTheirOutputAndTheEndMarker) {
    monitor_test::RecordingConnection client;
    struct Case {
        const char* line;
        Chunks chunks;
    } cases[] = {
        {"nosuch", {"Command not found: nosuch\n", ""}},
        {"echo /message hi", {""}},
        {"cancel_schedule", {"CommandID or /All required\n", ""}},
        {"schedule nosuch", {"MonitorSchedule:: Command nosuch unknown\n", ""}},
        {"reg_display /dec /hex", {"Pick one please.\n", "", ""}},
        {"reg_display /dec", {"Decimal Display::\n", "", ""}},
        {"", {""}},
    };
    // Run discards earlier chunks first, so each case sees its own reply. The last empty chunk is
    // the end marker; the reg_display cases expect one more empty chunk before it.
    for (const Case& c : cases) EXPECT_EQ(client.Run(c.line), c.chunks) << c.line;
    EXPECT_TRUE(Traced("MonitorSchedule:: Command nosuch unknown"));
    // A line longer than the reader's is refused whole.
    Chunks refused = client.Run("echo " + std::string(1100, 'a'));
    // The line has 5 + 1100 = 1105 characters. ASSERT stops the test here on a wrong count,
    // because the next check indexes the first chunk.
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_NE(refused[0].find("Line too long."), std::string::npos) << refused[0];
}

TEST_F(MonitorServerTest, HelpListsEveryCommandSortedInOneColumn) {
    monitor_test::RecordingConnection client;
    Chunks chunks = client.Run("mhelp");
    ASSERT_GT(chunks.size(), 20u);
    EXPECT_EQ(chunks.back(), "");
    // The end marker is left out of the range: an empty string sorts before every other text and
    // would break the order at the end. The size check above keeps end() - 1 valid.
    EXPECT_TRUE(std::is_sorted(chunks.begin(), chunks.end() - 1));
    const std::string help = "monitor_help, mhelp                Displays Monitor Server help.\n";
    EXPECT_NE(std::find(chunks.begin(), chunks.end(), help), chunks.end());
    // The two expected lines have name lists of 19 and 15 characters, padded so that both
    // descriptions start in the same column.
    const std::string pwd = "reg_pwd, regpwd                    Print current working Registry Directory.\n";
    EXPECT_NE(std::find(chunks.begin(), chunks.end(), pwd), chunks.end());
}

TEST(MonitorRequestTest, ReaderTakesTheLineAfterTheTwoLeadingBytes) {
    struct Refusals : MonitorRequestReporter {
        void Refused(const char* reason) override { reasons.push_back(reason); }
        std::vector<std::string> reasons;
    };
    struct Case {
        // Built with explicit lengths, since a plain literal would stop at its first NUL. In the
        // 14-byte case the reader skips two bytes, takes "reg_pwd" up to the NUL and ignores
        // "junk".
        std::string bytes;
        bool read;
        std::string line;
    } cases[] = {
        {std::string("\x01\x02reg_pwd\0", 10), true, "reg_pwd"},
        {std::string("\0\0reg_pwd\0junk", 14), true, "reg_pwd"},
        {std::string("\0\0reg_pwd", 9), true, "reg_pwd"},  // no NUL: the message ends the line
        {std::string("\0\0", 2), true, ""},
        {std::string("\0", 1), false, ""},
        {std::string(4098, 'a'), false, ""},
    };
    for (const Case& c : cases) {
        Refusals reporter;
        // The old content shows that an accepted empty line is really stored: for the two-byte
        // message "stale" has to become "".
        std::string line = "stale";
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
        EXPECT_EQ(ReadMonitorRequest(bytes, bytes + c.bytes.size(), &line, &reporter), c.read)
            << c.bytes.size();
        // A refusal is reported exactly once and an accepted message not at all. After a refusal
        // the content of line is left unchecked.
        EXPECT_EQ(reporter.reasons.size(), c.read ? 0u : 1u);
        if (c.read) {
            EXPECT_EQ(line, c.line);
        }
    }
}

TEST(MonitorRequestTest, SecretArgumentsAreMaskedWhereverALineIsShown) {
    struct Case {
        const char* line;
        const char* shown;
    } cases[] = {
        {"tp_set_agent_state 5000 1 a1 10 s3cret AM_READY 1001",
         "tp_set_agent_state 5000 1 a1 10 **** AM_READY 1001"},
        {"tp_setagent /reason 4 5000 1 a1 10 s3cret AM_READY 1001",
         "tp_setagent /reason 4 5000 1 a1 10 **** AM_READY 1001"},
        {"TP_SETAGENT 5000 1 a1 10 \"two words\" AM_READY 1001",
         "TP_SETAGENT 5000 1 a1 10 **** AM_READY 1001"},
        {"qvo_reset_peripheral 5000 pass", "qvo_reset_peripheral 5000 ****"},
        {"reg_pwd", "reg_pwd"},
        {"reg_set SQLLogin pass", "reg_set SQLLogin ****"},
        {"regadd sqllogin REG_SZ \"pass word\"", "regadd sqllogin REG_SZ ****"},
        {"reg_set Other value", "reg_set Other value"},
        {"reg_add Other REG_SZ value", "reg_add Other REG_SZ value"},
        {"tp_make_call 5000 1 1001 1002", "tp_make_call 5000 1 1001 1002"},
        {"", ""},
    };
    // The secret is found by argument position, not by content. "/reason 4" does not count as a
    // position, a quoted argument is masked whole with its quotes, and command names match in any
    // case. For the registry commands the value is masked only when the value name is SQLLogin, in
    // any case.
    for (const Case& c : cases) EXPECT_EQ(MaskSecretArguments(c.line), c.shown) << c.line;
}

TEST(ModelRequestsTest, WorkRunsOnTheMainThreadAndAnAbandonedOneNeverRuns) {
    ModelRequests requests;
    std::string text;
    // Nobody serves the queue: the wait ends and the work is dropped.
    int runs = 0;
    // This thread times out here, yet the same thread runs work directly at the end of the test;
    // in between it has called RunPending.
    EXPECT_FALSE(requests.Run([&] { return std::string(std::to_string(++runs)); }, &text,
                              std::chrono::milliseconds(20)));
    // Work left in the queue would run now, after its caller gave up, and would touch variables
    // the caller may no longer own.
    requests.RunPending();
    EXPECT_EQ(runs, 0);
    // A thread that serves the queue answers.
    std::thread poster([&] {
        // The counter still stands at 0, so "ran 1" also confirms that the abandoned work did not
        // run.
        EXPECT_TRUE(requests.Run([&] { return std::string("ran ") + std::to_string(++runs); }, &text,
                                 std::chrono::seconds(10)));
    });
    while (requests.PendingCount() == 0) std::this_thread::yield();
    // The loop above waits until the work is queued; an earlier call could find nothing and leave
    // the poster waiting for its full ten seconds.
    requests.RunPending();
    // Joining comes before text is read, because the poster's Run call fills it.
    poster.join();
    EXPECT_EQ(text, "ran 1");
    // On the main thread itself work runs at once.
    EXPECT_TRUE(requests.Run([] { return std::string("direct"); }, &text));
    EXPECT_EQ(text, "direct");
}

// The operator's tool on the real pipe.
class MonitorPipeTest : public MonitorServerTest {
  protected:
    void SetUp() override {
        MonitorServerTest::SetUp();
        // The base fixture has already prepared the server, and Init on a server that is already
        // up only leaves a trace, so it is shut down first.
        GetMonitorServer().Shutdown();
        GetMonitorServer().Init("\\kq1", "qvo");
    }
    void TearDown() override {
        if (client >= 0) ::close(client);
        // The accepted user is static state of XRBPipe and would otherwise carry over into the
        // next test.
        XRBPipe::SetAcceptedUserForTest(-1);
        MonitorServerTest::TearDown();
    }
    bool Connect() {
        // SOCK_SEQPACKET keeps message boundaries, so one recv gives one server message. An
        // earlier descriptor is overwritten here, so a caller that reconnects closes it first.
        client = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const std::string path = platform::RuntimePath("pipes") + "/" + GetMonitorServer().GetPipeName();
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        return ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    // One message, or "<closed>" / "<nothing>" (bounded wait).
    std::string Receive() {
        pollfd entry = {client, POLLIN, 0};
        // A closed peer also wakes poll; recv then returns 0, which is reported as "<closed>" and
        // not as a timeout.
        if (::poll(&entry, 1, 10000) != 1) return "<nothing>";
        char buffer[8192];
        const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) return "<closed>";
        return std::string(buffer, static_cast<size_t>(got));
    }
    void Send(const std::string& line) {
        // Two leading bytes, the line and its NUL: "nosuch" becomes 2 + 6 + 1 = 9 bytes.
        // MSG_NOSIGNAL turns a send to a closed peer into an error instead of a SIGPIPE that would
        // end the test program.
        const std::string request = std::string("\0\0", 2) + line + std::string("\0", 1);
        ASSERT_EQ(::send(client, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
    }
    int client = -1;
};

TEST_F(MonitorPipeTest, AClientRunsCommandsAndTerminatesItsSession) {
    ASSERT_TRUE(Connect());
    EXPECT_EQ(Receive(), std::string(">>>>\0", 5));
    Send("nosuch");
    // 26 characters of text plus the NUL make 27 bytes; here the NUL is not stripped as it is by
    // RecordingConnection.
    EXPECT_EQ(Receive(), std::string("Command not found: nosuch\n\0", 27));
    EXPECT_EQ(Receive(), std::string("\0", 1));
    EXPECT_EQ(Receive(), std::string(">>>>\0", 5));
    Send("monitor_terminate");
    // Even the terminating command gets its end marker and one more prompt before the connection
    // closes.
    EXPECT_EQ(Receive(), std::string("\0", 1));
    EXPECT_EQ(Receive(), std::string(">>>>\0", 5));
    EXPECT_EQ(Receive(), "<closed>");
    EXPECT_TRUE(Traced("Monitor connection requested to be dropped for user"));
    EXPECT_TRUE(Traced("Monitor Server pipe kq1\\qvoCmdPipe enabled for kq1\\qvo"));
    // A second Init changes nothing.
    GetMonitorServer().Init("\\kq1", "qvo");
    EXPECT_TRUE(Traced("MonitorServer::Init - Trying to re-initialize MonitorServer"));
}

TEST_F(MonitorPipeTest, APeerOfAnotherUserIsRefusedAndABadRequestDropsOnlyItsConnection) {
    // One above the test's own user id, so the test's own connection counts as a stranger. The
    // connect still succeeds; the refusal shows as a close without a prompt.
    XRBPipe::SetAcceptedUserForTest(static_cast<int64_t>(::geteuid()) + 1);
    ASSERT_TRUE(Connect());
    EXPECT_EQ(Receive(), "<closed>");
    EXPECT_TRUE(Traced("XRBPipe: refused a client of user"));
    ::close(client);
    XRBPipe::SetAcceptedUserForTest(-1);
    ASSERT_TRUE(Connect());
    EXPECT_EQ(Receive(), std::string(">>>>\0", 5));
    const char one = 'x';
    ASSERT_EQ(::send(client, &one, 1, MSG_NOSIGNAL), 1);
    EXPECT_EQ(Receive(), "<closed>");
    EXPECT_TRUE(Traced("refused: message shorter than its two leading bytes"));
    // The server goes on serving others.
    ::close(client);
    ASSERT_TRUE(Connect());
    EXPECT_EQ(Receive(), std::string(">>>>\0", 5));
}

}  // namespace monitor_server_test_local
