/*
 * Tests the pipe input from the check of a single message up to the start-up exchange between two
 * processes. Helpers build encoded messages, and recording sinks and hooks take the place of the
 * program's own, so a test feeds in bytes or headers and compares what was recorded. The intake
 * tests run over socket pairs. The start-up tests drive PipeStartup with ticks and requests
 * against a clock they advance by hand; the last one uses a listening pipe and real time, because
 * it concerns the lifetime of a connection's thread.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controller/pipe_input/pipe_intake.h"
#include "controller/pipe_input/pipe_message.h"
#include "controller/pipe_input/pipe_startup.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/temp_dir.h"
#include "transport/xrb/xrb_pipe.h"

namespace pipe_input {
namespace {

// Builds a message as the pipe carries it. The header is encoded last, over the fill at the front.
// The length is cut to 16 bits, so a body above 65535 bytes would get a header that disagrees with
// it.
std::vector<uint8_t> Message(uint8_t messageClass, uint8_t messageType, size_t bodyLength, uint8_t fill = 0) {
    XrbHeader header;
    header.bodyLength = static_cast<uint16_t>(bodyLength);
    header.messageClass = messageClass;
    header.messageType = messageType;
    std::vector<uint8_t> bytes(kXrbHeaderSize + bodyLength, fill);
    EncodeXrbHeader(header, bytes.data());
    return bytes;
}

// Records refusals in call order; checks[i] and texts[i] belong to the same refusal.
class Reporter : public PipeMessageReporter {
  public:
    void Refused(int check, const char* text) override {
        checks.push_back(check);
        texts.push_back(text);
    }
    std::vector<int> checks;
    std::vector<std::string> texts;
};

// Expects a bad message to be reported exactly once, by number and text. Check 1 is a size that
// disagrees with the header or cannot hold one, 2 a wrong header length, 3 a body above 4012
// bytes.
TEST(PipeMessage, RefusesEachBoundAndAcceptsExactMessages) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t read;  // bytes handed over (0: all)
        int check;    // 0: accepted
    };
    std::vector<uint8_t> wrongHeader = Message(10, 7, 20);
    // Byte 1 of the encoded header holds the header's own length, 16 in a good message.
    wrongHeader[1] = 15;
    // 4012 body bytes and the 16 of the header fill the 4028-byte buffer exactly, so 4013 is the
    // first length too large. With 4028 of 4029 bytes read the size disagrees as well, yet 3 is
    // expected: the body bound has to be tested before the size.
    std::vector<uint8_t> longBody = Message(10, 7, 4013);
    std::vector<Case> cases = {
        {"empty body", Message(0, 2, 0), 0, 0},
        {"largest body", Message(10, 7, 4012), 0, 0},
        {"16 + 100 said, 90 body bytes read", Message(10, 7, 100), 106, 1},
        {"more bytes than the header says", Message(10, 7, 10), 0, 0},
        {"shorter than a header", Message(10, 7, 0), 15, 1},
        {"nothing read", Message(10, 7, 0), 0, 0},
        {"header length 15", wrongHeader, 0, 2},
        {"body of 4013 bytes, 4028 read", longBody, kPipeBufferSize, 3},
    };
    cases[3].bytes.push_back(0);  // one byte more than 16 + 10
    cases[3].check = 1;
    // A read of 0 in the table stands for the whole vector, so it is the emptied vector that makes
    // this a read of zero bytes.
    cases[5].read = 0;
    cases[5].bytes.clear();
    cases[5].check = 1;
    for (const Case& c : cases) {
        Reporter reporter;
        XrbHeader header;
        const size_t read = c.read != 0 ? c.read : c.bytes.size();
        const bool ok = CheckPipeMessage(c.bytes.data(), read, &header, &reporter);
        EXPECT_EQ(ok, c.check == 0) << c.name;
        if (c.check == 0) {
            EXPECT_TRUE(reporter.checks.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(reporter.checks.size(), 1u) << c.name;
        EXPECT_EQ(reporter.checks[0], c.check) << c.name;
        EXPECT_EQ(reporter.texts[0],
                  "QVOInput::ProcessInputPipe." + std::to_string(c.check) + " - decoding error.")
            << c.name;
    }
}

// Has no lock: with a reader thread, closed and refused are written on that thread, so a test
// reads them after StopReader has joined it. The delivered list is filled on the thread that calls
// RunOnce.
class Sink : public PipeIntakeSink {
  public:
    void Deliver(const XrbHeader& header, const uint8_t* body) override {
        delivered.push_back(
            {header.messageClass, header.messageType, std::vector<uint8_t>(body, body + header.bodyLength)});
    }
    void InputClosed() override { closed = true; }
    void Refused(int check, const char*) override { refused.push_back(check); }
    struct Delivered {
        uint8_t messageClass;
        uint8_t messageType;
        std::vector<uint8_t> body;
    };
    std::vector<Delivered> delivered;
    std::vector<int> refused;
    bool closed = false;
};

// Everything is written before the reading starts, and the loop runs on the test's own thread, so
// the order of events is fixed: two good messages with three bad ones between them.
TEST(PipeIntake, ReadsQueuesInOrderDropsRefusedAndEndsWhenTheWriterCloses) {
    int fds[2];
    // SOCK_SEQPACKET keeps each write a message of its own; a byte stream would run them together
    // and lose the bounds under test.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
    XRBPipeConnection reader(fds[0]);
    XRBPipeConnection writer(fds[1]);
    const auto first = Message(0, 2, 12, 0x11);
    const auto truncated = Message(10, 7, 100);
    const std::vector<uint8_t> tooLong(5000, 0);
    const auto second = Message(6, 1, 72, 0x22);
    ASSERT_TRUE(writer.Write(first.data(), first.size()));
    // Sends 106 of the 116 bytes its header announces: check 1.
    ASSERT_TRUE(writer.Write(truncated.data(), truncated.size() - 10));
    // Longer than the 4028-byte buffer, so the read itself fails with EMSGSIZE; the loop refuses
    // it as 3 and goes on.
    ASSERT_TRUE(writer.Write(tooLong.data(), tooLong.size()));
    // An empty message (the writer's own Write refuses one; a peer's socket sends it) is a message too
    // short for its header, not the end of the pipe.
    ASSERT_EQ(::send(writer.Descriptor(), "", 0, 0), 0);
    ASSERT_TRUE(writer.Write(second.data(), second.size()));
    writer.Close();

    Sink sink;
    PipeIntake intake(&sink);
    intake.ReadLoop(&reader);  // returns when the writer has closed
    EXPECT_TRUE(sink.closed);
    EXPECT_EQ(sink.refused, (std::vector<int>{1, 3, 1}));
    EXPECT_EQ(intake.QueuedCount(), 2u);
    // One call delivers both: the auto-reset event does not count how often it was set, so RunOnce
    // has to empty the queue.
    EXPECT_EQ(intake.RunOnce(0), 2u);
    ASSERT_EQ(sink.delivered.size(), 2u);
    EXPECT_EQ(sink.delivered[0].messageClass, 0);
    EXPECT_EQ(sink.delivered[0].body, std::vector<uint8_t>(12, 0x11));
    EXPECT_EQ(sink.delivered[1].messageClass, 6);
    EXPECT_EQ(sink.delivered[1].body.size(), 72u);
    EXPECT_EQ(intake.RunOnce(0), 0u);
}

// The writer stays open here, so the reader is ended by the shutdown in StopReader and not by the
// end of the input.
TEST(PipeIntake, ReaderThreadStopsWhenAsked) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
    XRBPipeConnection reader(fds[0]);
    XRBPipeConnection writer(fds[1]);
    Sink sink;
    PipeIntake intake(&sink);
    ASSERT_TRUE(intake.StartReader(&reader));
    const auto tick = Message(0, 2, 12);
    ASSERT_TRUE(writer.Write(tick.data(), tick.size()));
    size_t got = 0;
    // Allows up to 100 waits of 100 ms for the message to cross from the reader thread, and stops
    // at the first delivery.
    for (int i = 0; i < 100 && got == 0; ++i) got += intake.RunOnce(100);
    EXPECT_EQ(got, 1u);
    intake.StopReader();
    EXPECT_TRUE(sink.closed);
}

// Pins the byte layout as well as the round trip: computer name at 0, process id at 32, request id
// at 36, pipe name at 40, numbers with the low byte first.
TEST(GetInSyncRequest, RoundTripsAndRefusesShortOrUnterminated) {
    GetInSyncRequest request{"NODE1", 4242, 0x01020304, "_p16909060.4242"};
    uint8_t body[kRequestSize];
    EncodeRequest(request, body);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(body)), "NODE1");
    EXPECT_EQ(body[32], 0x92);  // 4242 = 0x1092
    EXPECT_EQ(body[36], 0x04);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(body + 40)), "_p16909060.4242");
    GetInSyncRequest back;
    ASSERT_TRUE(DecodeRequest(body, sizeof body, &back));
    EXPECT_EQ(back.computer, "NODE1");
    EXPECT_EQ(back.processId, 4242u);
    EXPECT_EQ(back.requestId, 0x01020304u);
    EXPECT_EQ(back.pipeName, "_p16909060.4242");
    EXPECT_FALSE(DecodeRequest(body, kRequestSize - 1, &back));
    // Overwrites the computer name's field including its terminating zero. The length is right
    // again, so the missing terminator alone causes the refusal.
    std::memset(body, 'x', kRequestNameField);
    EXPECT_FALSE(DecodeRequest(body, sizeof body, &back));
}

// Start-up hooks with a simulated clock: Sleep advances the tick count; no pipe is made unless a test
// connects by hand.
class FakeHooks : public PipeStartupHooks {
  public:
    // The tests expect 1 for a fresh start and 2 for a start with the state received from the
    // other process.
    void InitComplete(int result, uint64_t, int32_t) override { completed.push_back(result); }
    void ProcessXRBMsgs(const XrbHeader&, const uint8_t*) override { ++ticks; }
    uint64_t CurrentTime() override { return now; }
    int32_t ZoneDelta() override { return 0; }
    uint32_t TickCount() override { return tick; }
    // The tick count moves by the full wait while about a millisecond of real time passes, which
    // lets a connection's thread run. The separate clock in now stays put, so a deadline counted
    // in it passes when a test advances it.
    void Sleep(uint32_t ms) override {
        tick += ms;
        if (onSleep) onSleep();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void SendRequest(const uint8_t* body, size_t length) override {
        requests.emplace_back(body, body + length);
    }
    void Reseed() override { ++reseeds; }
    // Keeps the user value a listener would hand to its connections, so that a test can build such
    // a connection itself.
    std::unique_ptr<XRBPipe> ListenStatePipe(const std::string& name, void* userValue) override {
        listened.push_back(name);
        lastUserValue = userValue;
        return nullptr;
    }
    int ReceiveState(XRBPipeConnection*) override { return receiveResult; }
    void DiscardStartupModel() override { ++discarded; }
    void RestoreStartupModel() override { ++restored; }
    int discarded = 0;
    int restored = 0;
    // Locked because the connection's thread traces as well as the main thread.
    void Trace(const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex);
        traces.push_back(text);
    }
    void Failure(const std::string& text) override { failures.push_back(text); }

    bool Traced(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& t : traces)
            if (t == text) return true;
        return false;
    }

    std::mutex mutex;
    // Counts in units of 100 ns: 10000000 are one second.
    uint64_t now = 1000000000ULL;
    // The first request takes its id from this value and, with the process id, its pipe name: 5000
    // and process 100 give _p5000.100.
    std::atomic<uint32_t> tick{5000};
    int ticks = 0;
    int reseeds = 0;
    int receiveResult = 1;
    void* lastUserValue = nullptr;
    std::function<void()> onSleep;
    std::vector<int> completed;
    std::vector<std::vector<uint8_t>> requests;
    std::vector<std::string> listened;
    std::vector<std::string> traces;
    std::vector<std::string> failures;
};

XrbHeader Header(uint8_t messageClass, uint8_t messageType, uint16_t length) {
    XrbHeader header;
    header.messageClass = messageClass;
    header.messageType = messageType;
    header.bodyLength = length;
    return header;
}

void Tick(PipeStartup& startup) {
    uint8_t body[12] = {};
    startup.InitXRBHandler(Header(0, 2, 12), body);
}

// Feeds the request in encoded form, as the input pipe would bring it, whether it is the process's
// own or another's.
void Request(PipeStartup& startup, const GetInSyncRequest& request) {
    uint8_t body[kRequestSize];
    EncodeRequest(request, body);
    startup.InitXRBHandler(Header(6, 1, kRequestSize), body);
}

// A process that is alone sees its own request come back, finds nobody connecting and ends with a
// fresh start. Giving up does not complete the start-up; the tick after it does.
TEST(PipeStartup, OwnRequestWithoutPartnerGivesUpAndStartsFreshAtTheNextTick) {
    FakeHooks hooks;
    PipeStartup startup(&hooks, "NODE1", 100);
    startup.InitXRBHandler(Header(10, 7, 0), nullptr);  // nothing before the first tick
    EXPECT_TRUE(hooks.requests.empty());
    Tick(startup);
    ASSERT_EQ(startup.GetState(), PipeStartup::kRequestSent);
    ASSERT_EQ(hooks.requests.size(), 1u);
    EXPECT_EQ(hooks.listened, (std::vector<std::string>{"_p5000.100"}));
    GetInSyncRequest sent;
    ASSERT_TRUE(DecodeRequest(hooks.requests[0].data(), hooks.requests[0].size(), &sent));
    EXPECT_EQ(sent.computer, "NODE1");
    EXPECT_EQ(sent.requestId, 5000u);
    EXPECT_TRUE(hooks.Traced("Sent a get in sync messages."));

    Request(startup, {"NODE1", 100, 4999, "_p4999.100"});  // an older request of this process: ignored
    EXPECT_EQ(startup.GetState(), PipeStartup::kRequestSent);
    Request(startup, sent);  // back: nobody connects within 10 s
    EXPECT_TRUE(hooks.Traced("Received my get in sync back."));
    EXPECT_TRUE(hooks.Traced("Timeout waiting for other QVO to connect."));
    EXPECT_EQ(startup.GetState(), PipeStartup::kGiveUp);
    EXPECT_TRUE(hooks.completed.empty());
    Tick(startup);
    EXPECT_EQ(hooks.completed, (std::vector<int>{1}));
    EXPECT_TRUE(startup.Initialised());
    // Of the five messages fed in, two were passed on to ProcessXRBMsgs.
    EXPECT_EQ(hooks.ticks, 2);
}

// The key is the computer name first, then the process id. Each pair of processes appears from
// both sides, to show that exactly one of the two backs off.
TEST(PipeStartup, TieBreakWaitsOnTheSmallerKeyAndBacksOffOnTheLarger) {
    struct Case {
        const char* mine;
        uint32_t myPid;
        const char* other;
        uint32_t otherPid;
        bool backsOff;
    };
    const Case cases[] = {
        {"NODE1", 100, "NODE1", 200, false},  // same computer: the smaller process id runs
        {"NODE1", 200, "NODE1", 100, true},
        {"NODEA", 900, "NODEB", 1, false},  // the smaller computer name runs, whatever the ids
        {"NODEB", 1, "NODEA", 900, true},
    };
    for (const Case& c : cases) {
        FakeHooks hooks;
        PipeStartup startup(&hooks, c.mine, c.myPid);
        Tick(startup);
        // Request id and pipe name are the same in all the cases, so the different outcomes come
        // from the computer names and process ids.
        Request(startup, {c.other, c.otherPid, 1, "_p1.1"});
        if (!c.backsOff) {
            // The smaller key starts at once and answers the larger one's request.
            EXPECT_EQ(hooks.completed, (std::vector<int>{1})) << c.mine << c.myPid;
            // Taking the request clears it, so it is answered once: the second call finds none.
            EXPECT_TRUE(startup.TakeRequestToAnswer());
            EXPECT_FALSE(startup.TakeRequestToAnswer());
            continue;
        }
        EXPECT_TRUE(hooks.Traced("Starting 30 second backoff.")) << c.mine << c.myPid;
        ASSERT_EQ(startup.GetState(), PipeStartup::kBackOff);
        hooks.now += 30 * 10000000ULL;  // the deadline itself is not past
        Tick(startup);
        EXPECT_EQ(startup.GetState(), PipeStartup::kBackOff);
        // One unit past the deadline ends the back-off, but this tick leads only to
        // kWaitFirstTick. It takes a further tick to send the second request.
        hooks.now += 1;
        Tick(startup);
        EXPECT_EQ(startup.GetState(), PipeStartup::kWaitFirstTick);
        EXPECT_TRUE(hooks.Traced("30 second backoff complete."));
        Tick(startup);  // asks again
        EXPECT_EQ(hooks.requests.size(), 2u);
        EXPECT_EQ(startup.GetState(), PipeStartup::kRequestSent);
    }
}

TEST(PipeStartup, InjectedBackOffAndTheRequestDeadline) {
    FakeHooks hooks;
    PipeStartup startup(&hooks, "NODE2", 5);
    PipeStartup::Timing timing;
    timing.backOffSeconds = 2;
    startup.SetTiming(timing);
    Tick(startup);
    // 61 seconds without the own request coming back is past its deadline: the tick reports a
    // failure, and the start-up remains in kRequestSent.
    hooks.now += 61 * 10000000ULL;
    Tick(startup);
    EXPECT_EQ(hooks.failures,
              (std::vector<std::string>{
                  "QVOInput::InitXRBHandler Timeout waiting for GetInSync message to return."}));
    EXPECT_EQ(startup.GetState(), PipeStartup::kRequestSent);
    // NODE1 sorts before NODE2, so this process backs off although its process id 5 is below 9.
    Request(startup, {"NODE1", 9, 1, "_p1.9"});
    ASSERT_EQ(startup.GetState(), PipeStartup::kBackOff);
    hooks.now += 2 * 10000000ULL + 1;
    Tick(startup);
    EXPECT_EQ(startup.GetState(), PipeStartup::kWaitFirstTick);
}

// Runs the transfer once with ReceiveState succeeding and once with it failing. The startup model
// is discarded in both runs; after a failure it is restored and the start-up gives up instead of
// completing.
TEST(PipeStartup, StateReceivedThroughTheStatePipeCompletesWithTheReceivedModel) {
    for (int receiveResult : {1, 0}) {
        FakeHooks hooks;
        hooks.receiveResult = receiveResult;
        PipeStartup startup(&hooks, "NODE1", 100);
        PipeStartup::Timing timing;
        timing.connectWaitMs = 10000000;  // the connection thread may start late on a busy machine
        startup.SetTiming(timing);
        Tick(startup);
        std::thread connection;
        const auto mainThread = std::this_thread::get_id();
        hooks.onSleep = [&] {
            // Sleep may also be called on the connection's thread, which must not start another
            // one; joinable() keeps it to one connection per run.
            if (std::this_thread::get_id() != mainThread || connection.joinable()) return;
            void* user = hooks.lastUserValue;
            // The user value is captured by copy, as the local variable is gone once this callback
            // returns.
            connection = std::thread([user] {
                int fds[2];
                if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0) return;
                ::close(fds[1]);
                PipeStartup::ReceiveSyncMessages(new XRBPipeConnection(fds[0], nullptr, user));
            });
        };
        // Id and pipe name match what the tick at 5000 produced, so the start-up takes this as its
        // own request and waits for a connection, which the hook supplies during the first Sleep.
        Request(startup, {"NODE1", 100, 5000, "_p5000.100"});
        // Joined before the checks, because that thread may still be using the hooks and the
        // start-up, both local to this loop pass.
        if (connection.joinable()) connection.join();
        EXPECT_EQ(hooks.discarded, 1);
        if (receiveResult == 1) {
            EXPECT_EQ(hooks.completed, (std::vector<int>{2}));
            EXPECT_EQ(hooks.reseeds, 1);
            EXPECT_EQ(hooks.restored, 0);
        } else {
            EXPECT_TRUE(hooks.completed.empty());
            EXPECT_EQ(startup.GetState(), PipeStartup::kGiveUp);
            EXPECT_EQ(hooks.restored, 1);
        }
        EXPECT_TRUE(hooks.Traced("ReceiveSyncMessages invoked."));
    }
}

// A connection accepted on the state pipe whose thread has not started yet when the start-up ends: the
// start-up waits for it, so that the thread finds its listener and start-up still there.
std::atomic<bool> g_connectionStarted{false};
std::atomic<bool> g_connectionEnded{false};
// Holds the accepted connection back for 200 ms, long enough for the test to begin destroying the
// start-up before ReceiveSyncMessages is entered.
void LateReceive(XRBPipeConnection* connection) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    g_connectionStarted = true;
    PipeStartup::ReceiveSyncMessages(connection);
    g_connectionEnded = true;
}

// Listens on an actual pipe and sleeps in real time. The raw pointer is set only when listening
// succeeded; the start-up receives the pipe itself, so the pointer must not be used after the
// start-up is gone.
class RealPipeHooks : public FakeHooks {
  public:
    std::unique_ptr<XRBPipe> ListenStatePipe(const std::string& name, void* userValue) override {
        auto made = std::make_unique<XRBPipe>(name, ".");
        if (made->Listen(nullptr, &LateReceive, 1, userValue, 1024) == 1) pipe = made.get();
        return made;
    }
    void Sleep(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    XRBPipe* pipe = nullptr;
};

// The inner scope destroys the start-up while its accepted connection is still held in
// LateReceive. The hooks are declared outside it, so they outlive both the start-up and that
// thread.
TEST(PipeStartup, EndsOnlyAfterAConnectionAcceptedBeforeItsThreadRan) {
    platform::TempDir dir{"qvo-pipestartup"};
    platform::SetRuntimeDir(dir.Path());
    RealPipeHooks hooks;
    g_connectionStarted = false;
    g_connectionEnded = false;
    {
        PipeStartup startup(&hooks, "NODE1", 100);
        PipeStartup::Timing timing;
        timing.listenerReadyMs = 0;
        startup.SetTiming(timing);
        Tick(startup);
        ASSERT_NE(hooks.pipe, nullptr);
        XRBPipe client(startup.GetStatePipeName(), ".");
        ASSERT_EQ(client.TryConnect(), 1);
        // Waits up to about 5 seconds until the listener counts the connection as open; leaving
        // the scope earlier would not test the accepted case.
        for (int i = 0; i < 1000 && hooks.pipe->GetOpenConnections() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(hooks.pipe->GetOpenConnections(), 1);
    }
    // Checked without polling: the flag must already be set when the destructor returns, which
    // shows that it waited.
    EXPECT_TRUE(g_connectionStarted.load());
    // This flag is set after ReceiveSyncMessages has returned, possibly a little later than the
    // destructor, so it is polled.
    for (int i = 0; i < 1000 && !g_connectionEnded.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(g_connectionEnded.load());
    EXPECT_TRUE(hooks.Traced("ReceiveSyncMessages invoked."));
    platform::SetRuntimeDir("");
}

}  // namespace
}  // namespace pipe_input
