// Test helpers of the QEX server: a configuration of chosen values, a message sequence of chosen numbers, a
// small event payload, and a loopback client that speaks QEX lines with bounded waits.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zelvo/payload/payload_fields.h"
#include "zelvo/qex/qex_configuration.h"
#include "zelvo/qex/server/qex_service.h"

namespace qex_test {

// Each getter reads its public field at call time, so a test sets what it needs and keeps the
// defaults for the rest. A later change shows in the next call: after port = 5000,
// GetListeningPort() gives 5000.
class TestConfiguration : public QEX::BaseConfiguration {
  public:
    uint16_t port = 0;
    std::string address = "127.0.0.1";
    uint16_t heartbeatInterval = 0;
    uint16_t heartbeatCount = 0;
    uint32_t outputQueueLimit = 500000;
    uint32_t minQueueSize = 60000;
    uint32_t deleteCount = 5;
    uint32_t warningMB = 0, warningAbateMB = 0, criticalMB = 1900, criticalAbateMB = 50;
    std::string registryBase = "HZX\\inst\\KQ1A";
    uint16_t dscp = 0;

    uint16_t GetListeningPort() const override { return port; }
    std::string GetListeningAddress() const override { return address; }
    uint16_t GetHeartbeatInterval() const override { return heartbeatInterval; }
    uint16_t GetHeartbeatCount() const override { return heartbeatCount; }
    uint32_t GetOutputQueueLimit() const override { return outputQueueLimit; }
    uint32_t GetMinQueueSize() const override { return minQueueSize; }
    uint32_t GetCriticalOverflowDeleteCount() const override { return deleteCount; }
    uint32_t GetWarningMemoryThresholdMB() const override { return warningMB; }
    uint32_t GetWarningMemoryThresholdAbateOffsetMB() const override { return warningAbateMB; }
    uint32_t GetCriticalMemoryThresholdMB() const override { return criticalMB; }
    uint32_t GetCriticalMemoryThresholdAbateOffsetMB() const override { return criticalAbateMB; }
    std::string GetRegistryBase() const override { return registryBase; }
    uint16_t GetDSCP() const override { return dscp; }
};

// Keeps the number in a plain public field, so a test can start it anywhere. Both steps return the
// object itself and can be chained: from number 4, Increment().GetNumber() gives 5.
class TestSequence : public QEX::MessageSequenceInterface {
  public:
    std::string uuid = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
    uint64_t number = 0;
    std::string GetUuid() const override { return uuid; }
    uint64_t GetNumber() const override { return number; }
    QEX::MessageSequenceInterface& Increment() override {
        ++number;
        return *this;
    }
    QEX::MessageSequenceInterface& Decrement() override {
        // Without the test for 0 the unsigned number would wrap to 18446744073709551615 and break
        // the interface's lower bound.
        if (number != 0) --number;
        return *this;
    }
};

// {"agentID":n}
class SmallEvent : public QEX::EventInterface {
  public:
    explicit SmallEvent(int32_t id = 0) : id_(id) {}
    int32_t GetAgentID() const { return id_; }
    const QEX::PayloadFieldList& GetFieldList() const override {
        // Built once, on the first call, and shared by all SmallEvent objects. It holds the getter
        // and not a value, so SmallEvent(7) and SmallEvent(9) give 7 and 9 for agentID through the
        // same list.
        static const QEX::PayloadFieldList list = [] {
            QEX::PayloadFieldList l("AgentStateEvent");
            l.AddField("agentID", &SmallEvent::GetAgentID);
            return l;
        }();
        return list;
    }

  private:
    int32_t id_;
};

// A Zelvo client on loopback: sends lines, reads lines with a time limit.
class LoopbackClient {
  public:
    ~LoopbackClient() { Close(); }
    bool Connect(uint16_t port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The fd_ test comes first so that connect is not tried without a socket. After a failed
        // connect the descriptor stays in fd_ until Close or the destructor releases it.
        return fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    void Close() {
        if (fd_ >= 0) close(fd_);
        // The destructor calls Close again after an explicit Close; -1 keeps it from closing a
        // descriptor number that may by then be in use elsewhere.
        fd_ = -1;
    }
    bool Send(const std::string& line) {
        std::string text = line + "\n";
        // MSG_NOSIGNAL makes a write to a connection the peer has closed return false here instead
        // of ending the test process with SIGPIPE. A partial write also counts as failure.
        return send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }
    // The next line within timeoutMs; false on time-out or when the server closed the connection.
    bool ReadLine(std::string* line, int timeoutMs = 5000) {
        // One fixed deadline covers the whole call, so a line that arrives in many small pieces
        // cannot extend the wait.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // The buffer is searched before the clock is read: one recv may bring several lines,
            // and those after the first are returned by later calls without touching the socket,
            // even with a time limit of 0.
            size_t newline = pending_.find('\n');
            if (newline != std::string::npos) {
                line->assign(pending_, 0, newline);
                pending_.erase(0, newline + 1);
                return true;
            }
            // The cast drops fractions, so less than one millisecond left counts as time-out.
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now())
                                            .count());
            if (left <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, left) <= 0) return false;
            char buffer[4096];
            ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            // 0 is an orderly close by the peer and a negative value an error; both set closed_,
            // which a time-out leaves alone. WasClosed therefore tells the two false results of
            // ReadLine apart.
            if (n <= 0) {
                closed_ = true;
                return false;
            }
            pending_.append(buffer, static_cast<size_t>(n));
        }
    }
    // The next line that is not a heartbeat request (those are answered unless answering is off).
    bool ReadData(std::string* line, int timeoutMs = 5000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        auto left = [&] {
            return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        deadline - std::chrono::steady_clock::now())
                                        .count());
        };
        // Heartbeats use up the same time limit as data. With timeoutMs 0 the loop is not entered,
        // so unlike ReadLine this returns false even if a line is already buffered.
        while (left() > 0 && ReadLine(line, left())) {
            if (line->find("\"HeartbeatRequest\"") == std::string::npos) return true;
            ++heartbeatRequests;
            if (answerHeartbeats) AnswerHeartbeat(*line);
        }
        return false;
    }
    // Echoes msgTimestamp and requestId of a HeartbeatRequest line.
    void AnswerHeartbeat(const std::string& request) {
        std::string ts = Member(request, "msgTimestamp");
        std::string id = Member(request, "requestId");
        // Both values go in without added quotes, because Member returns strings with their own.
        Send(R"({"msgClass":"Heartbeat","msgType":"HeartbeatResponse","msgTimestamp":)" + ts +
             R"(,"requestId":)" + id + "}");
    }
    // The raw JSON text of a top-level member (numbers and strings; strings keep their quotes).
    static std::string Member(const std::string& line, const std::string& name) {
        size_t at = line.find("\"" + name + "\":");
        if (at == std::string::npos) return "";
        // Skips the two quotes and the colon around the name. For "requestId":"c1" that is 9 + 3 =
        // 12 characters, which leaves at on the opening quote of the value, and the result is "c1"
        // with its quotes.
        at += name.size() + 3;
        size_t end = line[at] == '"' ? line.find('"', at + 1) + 1 : line.find_first_of(",}", at);
        return line.substr(at, end - at);
    }
    bool WasClosed() const { return closed_; }
    int fd() const { return fd_; }

    bool answerHeartbeats = true;
    // Counts each request that ReadData skips, answered or not; lines read directly with ReadLine
    // are not counted.
    int heartbeatRequests = 0;

  private:
    int fd_ = -1;
    // Bytes received but not yet returned. An unfinished line stays here across a time-out and is
    // completed by a later ReadLine.
    std::string pending_;
    bool closed_ = false;
};

// The id is inserted without escaping, so it must be plain text. The newline is left to Send, here
// and in the two helpers below.
inline std::string ConnectRequest(const std::string& id = "c1") {
    return R"({"msgClass":"QEX-protocol","msgType":"ConnectRequest","msgTimestamp":1,"requestId":")" + id +
           "\"}";
}
inline std::string StartDataRequest(uint64_t start, const std::string& id = "s1") {
    return R"({"msgClass":"QEX-protocol","msgType":"StartDataRequest","msgTimestamp":1,"requestId":")" + id +
           R"(","startSequenceNum":)" + std::to_string(start) + "}";
}
inline std::string SequenceNumAck(uint64_t ack) {
    return R"({"msgClass":"QEX-protocol","msgType":"SequenceNumAck","msgTimestamp":1,"requestId":"a","ackSequenceNum":)" +
           std::to_string(ack) + "}";
}

}  // namespace qex_test
