/*
 * Exercises Connection over a local socket pair, so no port or network is needed: the fixture
 * gives one end to the connection and the tests play the client on the other. The cases cover line
 * splitting, the ways a read can end, the length limit, timers that run during a read, and large
 * writes. Where one side could block, a helper thread works the other end and is joined before the
 * test returns.
 */
#include "zelvo/qex/server/line_connection.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "foundation/lnq/lnq_test_support.h"
#include "zelvo/qex/server/alertable_timer.h"

namespace line_connection_test_local {

// A connection on one end of a socket pair; the test writes and reads the other end.
class LineConnectionTest : public lnq_test::LnqTest {
  protected:
    void SetUp() override {
        LnqTest::SetUp();
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        // The connection takes ownership of fds[0]. The address and port are only labels here, as
        // the pair has neither.
        connection = std::make_shared<Connection>(fds[0], "127.0.0.1", 4000);
        peer = fds[1];
    }
    void TearDown() override {
        // A test that closes the peer itself sets it to -1, so the descriptor is not closed twice.
        if (peer >= 0) close(peer);
        connection.reset();
        LnqTest::TearDown();
    }
    void Put(const std::string& text) {
        ASSERT_EQ(write(peer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    std::shared_ptr<Connection> connection;
    int peer = -1;
};

TEST_F(LineConnectionTest, TwoLinesInOneReadAndCarriageReturnKept) {
    Put("first\nsecond\r\nthird");
    std::string line;
    ASSERT_TRUE(connection->ReadLine(&line));
    EXPECT_EQ(line, "first");
    EXPECT_TRUE(connection->HasBufferedInput());
    ASSERT_TRUE(connection->ReadLine(&line));  // from what was already read
    EXPECT_EQ(line, "second\r");
    // "third" was left over without a newline; this one arrives in a separate read and completes
    // it.
    Put("\n");
    ASSERT_TRUE(connection->ReadLine(&line));
    EXPECT_EQ(line, "third");
    EXPECT_FALSE(connection->HasBufferedInput());
}

TEST_F(LineConnectionTest, ALongLineIsCollectedOverSeveralReads) {
    // 1500 bytes exceed the 512-byte read chunk, and the newline comes only in a fourth write, so
    // the line has to be joined from several receives.
    std::string longLine(1500, 'x');
    std::thread writer([&] {
        for (size_t at = 0; at < longLine.size(); at += 500) {
            Put(longLine.substr(at, 500));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        Put("\nnext\n");
    });
    std::string line;
    ASSERT_TRUE(connection->ReadLine(&line));
    writer.join();
    EXPECT_EQ(line, longLine);
    ASSERT_TRUE(connection->ReadLine(&line));
    EXPECT_EQ(line, "next");
}

TEST_F(LineConnectionTest, APeerThatClosesEndsTheRead) {
    // Without a newline these bytes do not make a line: the first receive returns them, the next
    // one returns 0 and ends the call.
    Put("partial");
    close(peer);
    peer = -1;
    std::string line;
    EXPECT_FALSE(connection->ReadLine(&line));
    EXPECT_TRUE(Traced("QEX recv failed (returned 0 bytes)"));
}

TEST_F(LineConnectionTest, CloseFromAnotherThreadEndsARead) {
    std::thread closer([&] {
        // The delay gives the reader time to block in its wait. If Close came earlier, ReadLine
        // would fail on the validity check, so the result does not depend on timing.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        connection->Close();
    });
    std::string line;
    EXPECT_FALSE(connection->ReadLine(&line));
    closer.join();
    EXPECT_FALSE(connection->IsValid());
    EXPECT_FALSE(connection->Write("x\n"));
}

TEST_F(LineConnectionTest, ALineOverOneMebibyteClosesTheConnection) {
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::string chunk(64 * 1024, 'y');
        // The bound allows 18 chunks of 65536 bytes, 1179648 in all, which is enough to pass the
        // limit of 1048576 even though no newline is sent.
        for (size_t sent = 0; sent <= Connection::kMaxLineBytes + chunk.size() && !done;
             sent += chunk.size()) {
            if (send(peer, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) break;
        }
    });
    std::string line;
    EXPECT_FALSE(connection->ReadLine(&line));
    done = true;
    EXPECT_FALSE(connection->IsValid());
    EXPECT_TRUE(Traced("QEX line longer than 1048576 bytes, closing the connection"));
    // Comes before the join, so that a writer still blocked in send is released.
    shutdown(peer, SHUT_RDWR);
    writer.join();
}

TEST_F(LineConnectionTest, ATimerOfTheReadingThreadRunsDuringTheRead) {
    AlertableTimer timer;
    // A plain int is enough, because the callback runs on the thread that reads. The line is
    // written only by the third tick, so the read can finish only if ticks run while it waits.
    int ticks = 0;
    ASSERT_TRUE(timer.Set(5, 5, [&] {
        if (++ticks == 3) Put("after ticks\n");
    }));
    std::string line;
    ASSERT_TRUE(connection->ReadLine(&line));
    EXPECT_EQ(line, "after ticks");
    EXPECT_GE(ticks, 3);
    timer.Cancel();
}

TEST_F(LineConnectionTest, ADueTimerRunsBeforeDataThatIsAlreadyWaiting) {
    // A peer that keeps the socket readable must not keep the reading thread's timers (the heartbeat) from
    // running: a tick that is due when the read begins runs before the waiting data is taken.
    AlertableTimer timer;
    int ticks = 0;
    // Due at once and then only after a minute, so exactly one tick can fall into this test. The
    // sleep below makes sure that both the tick and the data are ready before the read starts.
    ASSERT_TRUE(timer.Set(0, 60000, [&] { ++ticks; }));
    Put("waiting\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::string line;
    ASSERT_TRUE(connection->ReadLine(&line));
    EXPECT_EQ(line, "waiting");
    EXPECT_EQ(ticks, 1);
    timer.Cancel();
}

TEST_F(LineConnectionTest, WriteSendsEveryByteOfALargeText) {
    // Four mebibytes are meant to outgrow the socket buffers, so Write depends on the reader
    // draining the other end. The main thread looks at the received text only after the join.
    std::string text(4 * 1024 * 1024, 'z');
    text.back() = '\n';
    std::string received;
    std::thread reader([&] {
        char buffer[65536];
        while (received.size() < text.size()) {
            ssize_t n = read(peer, buffer, sizeof buffer);
            if (n <= 0) break;
            received.append(buffer, static_cast<size_t>(n));
        }
    });
    EXPECT_TRUE(connection->Write(text));
    reader.join();
    EXPECT_EQ(received.size(), text.size());
}

TEST(FormatSocketError, NamesTheStepAndTheSystemText) {
    EXPECT_EQ(FormatSocketError("bind", ECONNREFUSED), "bind: Connection refused");
    EXPECT_EQ(FormatSocketError(nullptr, ECONNREFUSED), "UNKNOWN: Connection refused");
}

}  // namespace line_connection_test_local
