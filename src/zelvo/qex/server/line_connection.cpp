/*
 * Wraps IPv4 stream sockets for blocking, line-based traffic. Listener binds its address and turns
 * an accepted descriptor into a Connection, which owns it until destruction. ReadLine builds lines
 * out of calls to Read, which waits on the calling thread's timers and the socket together; bytes
 * that follow a newline stay in pending_ for the next call. pending_ has no lock, so reading
 * belongs to one thread at a time, while the atomic closed_ lets another thread call Close.
 */
#include "zelvo/qex/server/line_connection.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "foundation/lnq/lnq.h"
#include "platform/io_event.h"
#include "zelvo/qex/qex_trace.h"
#include "zelvo/qex/server/alertable_timer.h"

std::string FormatSocketError(const char* what, int code) {
    std::string text = what != nullptr ? what : "UNKNOWN";
    text += ": ";
    char buffer[256];
    // The GNU form of strerror_r returns the text and may leave buffer untouched, so only the
    // returned pointer is used.
    const char* message = strerror_r(code, buffer, sizeof(buffer));
    if (message != nullptr && *message != '\0') {
        text += message;
    } else {
        text += "Unknown socket error=" + std::to_string(code);
    }
    return text;
}

// Reads errno, so it has to be called right after the failed call, before another library call can
// change it.
std::string FormatSocketError(const char* what) {
    return FormatSocketError(what, errno);
}

int CreateStreamSocket() {
    return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

TCPSocket::TCPSocket(int socket, std::string address, uint16_t port)
    : fd_(socket), address_(std::move(address)), port_(port) {}

TCPSocket::~TCPSocket() {
    if (fd_ >= 0) close(fd_);
}

void TCPSocket::Close() {
    // The exchange lets only the first caller reach shutdown; later or simultaneous calls return
    // here.
    if (fd_ < 0 || closed_.exchange(true)) return;
    shutdown(fd_, SHUT_RDWR);
}

Connection::Connection(int socket, std::string address, uint16_t port)
    : TCPSocket(socket, std::move(address), port) {}

// Loops until data, a close or an error ends it; a timer callback or an interrupted receive only
// starts another pass, which checks IsValid again. The size must be above 0, because a zero-length
// receive returns 0 and would be taken for a closed peer.
bool Connection::Read(char* buffer, size_t size, size_t* count) {
    std::string error;
    for (;;) {
        if (!IsValid()) {
            error = FormatSocketError("recv", EBADF);
            break;
        }
        // The thread's timers come before the socket: a tick that is due runs before data that is waiting
        // (the wait takes the first ready descriptor), so a peer that keeps the socket readable cannot hold
        // the heartbeat off.
        std::vector<int> fds = AlertableTimer::ThreadTimerFds();
        // The socket goes in after the timers, so its index equals their number: with two timers
        // they are 0 and 1 and the socket is 2. The list is rebuilt on each pass because a
        // callback may have set or cancelled a timer.
        const int socketIndex = static_cast<int>(fds.size());
        fds.push_back(fd_);
        int ready = platform::WaitReadable(fds.data(), static_cast<int>(fds.size()), platform::kWaitForever);
        if (ready < 0) {
            error = FormatSocketError("poll");
            break;
        }
        if (ready != socketIndex) {
            if (QEX::TraceOn(QEX::kTraceDetail))
                LNQTraceMessage("%s wait ran a timer callback, continue", GetName());
            AlertableTimer::RunExpired(fds[static_cast<size_t>(ready)]);
            continue;
        }
        ssize_t n = recv(fd_, buffer, size, 0);
        if (n > 0) {
            *count = static_cast<size_t>(n);
            return true;
        }
        // Zero bytes means the stream ended, either by the peer or by our own Close; closed_
        // decides which of the two error texts is traced.
        if (n == 0) {
            LNQTraceMessage("%s recv failed (returned 0 bytes) [%s]", GetName(),
                            FormatSocketError("recv", closed_.load() ? EBADF : ECONNRESET).c_str());
            return false;
        }
        if (errno == EINTR || errno == EAGAIN) continue;
        error = FormatSocketError("recv");
        break;
    }
    LNQTraceMessage("%s Read failed [%s]", GetName(), error.c_str());
    return false;
}

// Serves a complete line from pending_ first, then moves an incomplete rest into the line and
// reads on. After "a\nb" the first call gives "a", and "b" waits for its newline. On failure the
// line keeps the partial text and pending_ is empty, so a later call does not resume it.
bool Connection::ReadLine(std::string* line) {
    size_t newline = pending_.find('\n');
    if (newline != std::string::npos) {
        line->assign(pending_, 0, newline);
        pending_.erase(0, newline + 1);
        return true;
    }
    line->swap(pending_);
    pending_.clear();
    char buffer[kReadChunk];
    for (;;) {
        size_t count = 0;
        if (!Read(buffer, sizeof(buffer), &count)) return false;
        const char* end = buffer + count;
        const char* found = static_cast<const char*>(std::memchr(buffer, '\n', count));
        if (found != nullptr) {
            line->append(buffer, static_cast<size_t>(found - buffer));
            pending_.assign(found + 1, end);
        } else {
            line->append(buffer, count);
        }
        // Checked after the append, so a line of exactly kMaxLineBytes passes. Lines taken wholly
        // from pending_ need no check, since it holds less than one read chunk.
        if (line->size() > kMaxLineBytes) {
            LNQTraceMessage("%s line longer than %zu bytes, closing the connection", GetName(),
                            kMaxLineBytes);
            pending_.clear();
            Close();
            return false;
        }
        if (found != nullptr) return true;
    }
}

bool Connection::Write(const std::string& text) {
    if (!IsValid()) {
        if (QEX::TraceOn(QEX::kTraceQueues))
            LNQTraceMessage("%s Connection::Write(closed socket) failed", GetName());
        return false;
    }
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        // send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a vanished peer
        // into an error return instead of a SIGPIPE that would end the process.
        ssize_t n = send(fd_, data, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            LNQTraceMessage("%s Connection::Write(...) failed: %u", GetName(), static_cast<unsigned>(errno));
            return false;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

std::string Listener::BindAndListen(int backlog) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port_);
    // Dotted text is converted directly; anything else goes through the resolver, of whose results
    // only the first is used.
    if (inet_pton(AF_INET, address_.c_str(), &addr.sin_addr) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        int rc = getaddrinfo(address_.c_str(), nullptr, &hints, &found);
        if (rc != 0 || found == nullptr)
            return std::string("bind: cannot resolve '") + address_ + "': " + gai_strerror(rc);
        addr.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
    }
    int on = 1;
    // Has to be set before bind: it allows a restarted server to take its port again while old
    // connections are still in TIME_WAIT.
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return FormatSocketError("bind");
    if (listen(fd_, backlog) != 0) return FormatSocketError("listen");
    return "";
}

uint16_t Listener::BoundPort() const {
    sockaddr_in addr{};
    socklen_t length = sizeof addr;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return 0;
    return ntohs(addr.sin_port);
}

std::shared_ptr<Connection> Listener::Accept(std::string* error) {
    for (;;) {
        if (!IsValid()) {
            *error = FormatSocketError("accept", EBADF);
            return nullptr;
        }
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        int client = accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (client < 0) {
            // An interrupted call or a client that gave up before being accepted says nothing
            // about the listener, so the wait goes on.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            *error = FormatSocketError("accept");
            return nullptr;
        }
        int on = 1;
        // Turns off Nagle's algorithm, so that short lines are sent at once instead of waiting for
        // earlier data to be acknowledged.
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        error->clear();
        return std::make_shared<Connection>(client, text, ntohs(peer.sin_port));
    }
}
