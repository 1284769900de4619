// zelvo-client: a simulated Zelvo client for tests, scripts/run and the benchmarks. It connects to a QEX
// server, speaks the QEX protocol lines and records every line it receives.
//
//   zelvo-client --port P [--host H] [--connect] [--start N] [--ack-every K] [--no-heartbeat-answers]
//                [--flood] [--events N] [--record FILE] [--control] [--timeout-ms T]
//
// --connect sends a ConnectRequest and --start N a StartDataRequest N once connected; --ack-every K sends a
// SequenceNumAck for the last event after every K events; HeartbeatRequests are answered unless
// --no-heartbeat-answers. --events N ends the program (exit 0) after N events and prints
// "events <n> seconds <s>"; --flood keeps sending lines that need no answer (SequenceNumAck 0) as fast as
// the connection takes them, so that the server always has input waiting; --record writes every received
// line to FILE ("-": standard output). With --control, lines on standard input steer it: "connect",
// "start N", "ack N", "heartbeats on|off",
// "snapshot ID" (a SnapshotRequest of that request id), "snapshot-long N" (one whose id has N characters),
// "quit".
// Exit codes: 0 done, 1 usage, 2 cannot connect, 3 the server closed the connection, 4 time-out.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <rapidjson/document.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Options {
    std::string host = "127.0.0.1";
    int port = 0;
    bool connect = false;
    long long start = -1;
    long long ackEvery = 0;
    bool answerHeartbeats = true;
    bool flood = false;
    long long events = -1;
    std::string record;
    bool control = false;
    long long timeoutMs = 60000;
};

class Client {
  public:
    explicit Client(const Options& options) : options_(options) {}
    ~Client() {
        if (fd_ >= 0) close(fd_);
        if (record_ != nullptr && record_ != stdout) std::fclose(record_);
    }

    bool Open() {
        if (!options_.record.empty()) {
            record_ = options_.record == "-" ? stdout : std::fopen(options_.record.c_str(), "w");
            if (record_ == nullptr) return false;
        }
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(options_.host.c_str(), std::to_string(options_.port).c_str(), &hints, &found) != 0)
            return false;
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool ok = fd_ >= 0 && connect(fd_, found->ai_addr, found->ai_addrlen) == 0;
        freeaddrinfo(found);
        if (!ok) return false;
        int on = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return true;
    }

    // Runs until the event count is reached (0), the server closes (3), quit (0) or the time-out (4).
    int Run() {
        started_ = std::chrono::steady_clock::now();
        if (options_.connect) SendConnect();
        if (options_.start >= 0) SendStart(static_cast<unsigned long long>(options_.start));
        if (Done()) return Finish();
        char buffer[65536];
        for (;;) {
            const short events = static_cast<short>(POLLIN | (options_.flood ? POLLOUT : 0));
            pollfd set[2] = {{fd_, events, 0}, {0, POLLIN, 0}};
            int count = options_.control && !stdinClosed_ ? 2 : 1;
            long long left = options_.timeoutMs - Elapsed();
            if (left <= 0) return 4;
            int ready = poll(set, static_cast<nfds_t>(count), static_cast<int>(left));
            if (ready < 0) return 4;
            if (ready == 0) return 4;
            if (count == 2 && (set[1].revents & (POLLIN | POLLHUP)) != 0) {
                int result = ReadControl();
                if (result >= 0) return result;
            }
            if ((set[0].revents & POLLOUT) != 0 && !Flood()) {
                Flush();
                return 3;
            }
            if ((set[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                Flush();
                return 3;
            }
            pending_.append(buffer, static_cast<size_t>(n));
            size_t begin = 0;
            for (size_t end; (end = pending_.find('\n', begin)) != std::string::npos; begin = end + 1) {
                HandleLine(std::string_view(pending_).substr(begin, end - begin));
                if (Done()) return Finish();
            }
            pending_.erase(0, begin);
        }
    }

  private:
    long long Elapsed() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                     started_)
            .count();
    }
    bool Done() const { return options_.events >= 0 && events_ >= options_.events; }
    int Finish() {
        Flush();
        double seconds = static_cast<double>(Elapsed()) / 1000.0;
        std::printf("events %lld seconds %.3f\n", events_, seconds);
        std::fflush(stdout);
        return 0;
    }
    void Flush() {
        if (record_ != nullptr) std::fflush(record_);
    }

    void Send(const std::string& line) {
        // A flood line begun is finished first: the line goes out whole between two flood lines.
        std::string text = line + "\n";
        const size_t into = floodAt_ % kFloodLine.size();
        if (into != 0) {
            text.insert(0, kFloodLine, into, std::string::npos);
            floodAt_ = (floodAt_ - into + kFloodLine.size()) % flood_.size();
        }
        const char* data = text.data();
        size_t left = text.size();
        while (left > 0) {
            ssize_t n = send(fd_, data, left, MSG_NOSIGNAL);
            if (n <= 0) return;
            data += n;
            left -= static_cast<size_t>(n);
        }
    }
    // Sends what the connection takes now of an endless run of SequenceNumAck 0 lines → false when the
    // server closed the connection.
    bool Flood() {
        if (flood_.empty()) {
            for (int i = 0; i < 100; ++i) flood_ += kFloodLine;
        }
        ssize_t n =
            send(fd_, flood_.data() + floodAt_, flood_.size() - floodAt_, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        floodAt_ = (floodAt_ + static_cast<size_t>(n)) % flood_.size();
        return true;
    }
    std::string RequestId() { return "\"zc" + std::to_string(++requestId_) + "\""; }
    void SendConnect() {
        Send(R"({"msgClass":"QEX-protocol","msgType":"ConnectRequest","msgTimestamp":)" + Now() +
             R"(,"requestId":)" + RequestId() + "}");
    }
    void SendStart(unsigned long long start) {
        Send(R"({"msgClass":"QEX-protocol","msgType":"StartDataRequest","msgTimestamp":)" + Now() +
             R"(,"requestId":)" + RequestId() + R"(,"startSequenceNum":)" + std::to_string(start) + "}");
    }
    void SendSnapshotRequest(const std::string& id) {
        Send(R"({"msgClass":"QEX-application","msgType":"SnapshotRequest","msgTimestamp":)" + Now() +
             R"(,"applicationData":{"requestId":")" + id + R"("}})");
    }
    void SendAck(unsigned long long number) {
        Send(R"({"msgClass":"QEX-protocol","msgType":"SequenceNumAck","msgTimestamp":)" + Now() +
             R"(,"requestId":)" + RequestId() + R"(,"ackSequenceNum":)" + std::to_string(number) + "}");
    }
    static std::string Now() {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
        return std::to_string(ms);
    }

    // The unsigned number after "name": in a line, or -1.
    static long long NumberAfter(std::string_view line, std::string_view key) {
        size_t at = line.find(key);
        if (at == std::string_view::npos) return -1;
        long long value = 0;
        bool any = false;
        for (size_t i = at + key.size(); i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
            value = value * 10 + (line[i] - '0');
            any = true;
        }
        return any ? value : -1;
    }

    void HandleLine(std::string_view line) {
        if (record_ != nullptr) {
            std::fwrite(line.data(), 1, line.size(), record_);
            std::fputc('\n', record_);
            if (options_.control) std::fflush(record_);  // a steering test reads the record as it grows
        }
        if (line.find("\"msgClass\":\"QEX-application\"") != std::string_view::npos) {
            ++events_;
            long long number = NumberAfter(line, "\"appMsgSequenceNum\":");
            if (number > 0) lastEvent_ = number;
            if (options_.ackEvery > 0 && events_ % options_.ackEvery == 0 && lastEvent_ > 0)
                SendAck(static_cast<unsigned long long>(lastEvent_));
            return;
        }
        if (line.find("\"HeartbeatRequest\"") != std::string_view::npos && answerHeartbeats_)
            AnswerHeartbeat(line);
    }

    // Echoes msgTimestamp and requestId of the server's HeartbeatRequest.
    void AnswerHeartbeat(std::string_view line) {
        rapidjson::Document doc;
        doc.Parse(line.data(), line.size());
        if (doc.HasParseError() || !doc.IsObject()) return;
        auto ts = doc.FindMember("msgTimestamp");
        auto id = doc.FindMember("requestId");
        if (ts == doc.MemberEnd() || !ts->value.IsInt64() || id == doc.MemberEnd() || !id->value.IsString())
            return;
        std::string requestId(id->value.GetString(), id->value.GetStringLength());
        // The id is the server's decimal text; anything else is not echoed.
        if (requestId.find_first_not_of("-0123456789") != std::string::npos) return;
        Send(R"({"msgClass":"Heartbeat","msgType":"HeartbeatResponse","msgTimestamp":)" +
             std::to_string(ts->value.GetInt64()) + R"(,"requestId":")" + requestId + "\"}");
    }

    // One control line → an exit code to end with, or -1 to go on.
    int ReadControl() {
        char line[4096];
        if (std::fgets(line, sizeof line, stdin) == nullptr) {
            stdinClosed_ = true;
            return -1;
        }
        std::string command(line);
        while (!command.empty() && (command.back() == '\n' || command.back() == '\r')) command.pop_back();
        if (command == "quit") return Finish();
        if (command == "connect") {
            SendConnect();
        } else if (command.rfind("start ", 0) == 0) {
            SendStart(std::strtoull(command.c_str() + 6, nullptr, 10));
        } else if (command.rfind("ack ", 0) == 0) {
            SendAck(std::strtoull(command.c_str() + 4, nullptr, 10));
        } else if (command.rfind("snapshot-long ", 0) == 0) {
            SendSnapshotRequest(std::string(std::strtoull(command.c_str() + 14, nullptr, 10), 'x'));
        } else if (command.rfind("snapshot ", 0) == 0) {
            SendSnapshotRequest(command.substr(9));
        } else if (command == "heartbeats on") {
            answerHeartbeats_ = true;
        } else if (command == "heartbeats off") {
            answerHeartbeats_ = false;
        } else {
            std::fprintf(stderr, "zelvo-client: unknown command '%s'\n", command.c_str());
        }
        return -1;
    }

    inline static const std::string kFloodLine =
        R"({"msgClass":"QEX-protocol","msgType":"SequenceNumAck","msgTimestamp":1,"requestId":"f",)"
        R"("ackSequenceNum":0})"
        "\n";

    const Options& options_;
    int fd_ = -1;
    std::FILE* record_ = nullptr;
    std::string pending_;
    std::string flood_;
    size_t floodAt_ = 0;
    long long events_ = 0;
    long long lastEvent_ = 0;
    unsigned long long requestId_ = 0;
    bool answerHeartbeats_ = options_.answerHeartbeats;
    bool stdinClosed_ = false;
    std::chrono::steady_clock::time_point started_;
};

int Usage() {
    std::fprintf(
        stderr,
        "usage: zelvo-client --port P [--host H] [--connect] [--start N] [--ack-every K]\n"
        "                    [--no-heartbeat-answers] [--flood] [--events N] [--record FILE] [--control]\n"
        "                    [--timeout-ms T]\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (arg == "--connect") {
            options.connect = true;
        } else if (arg == "--no-heartbeat-answers") {
            options.answerHeartbeats = false;
        } else if (arg == "--flood") {
            options.flood = true;
        } else if (arg == "--control") {
            options.control = true;
        } else if ((v = value()) == nullptr) {
            return Usage();
        } else if (arg == "--port") {
            options.port = std::atoi(v);
        } else if (arg == "--host") {
            options.host = v;
        } else if (arg == "--start") {
            options.start = std::atoll(v);
        } else if (arg == "--ack-every") {
            options.ackEvery = std::atoll(v);
        } else if (arg == "--events") {
            options.events = std::atoll(v);
        } else if (arg == "--record") {
            options.record = v;
        } else if (arg == "--timeout-ms") {
            options.timeoutMs = std::atoll(v);
        } else {
            return Usage();
        }
    }
    if (options.port <= 0 || options.port > 65535) return Usage();
    Client client(options);
    if (!client.Open()) {
        std::fprintf(stderr, "zelvo-client: cannot connect to %s:%d\n", options.host.c_str(), options.port);
        return 2;
    }
    return client.Run();
}
