/*
 * Runs the relay as one poll loop. Each pass accepts at most one client, reads the clients that
 * are ready, runs the due timers and then drops closed connections. Bytes become complete lines,
 * and each line is decoded and dispatched by kind to a heartbeat, registration, request or
 * response step. The requester's pending list ties a request to its answer or its time-out:
 * whichever comes first removes the entry, and the other then finds nothing. Closing a connection
 * leaves it in the list until the end of the pass, so code that runs in between checks IsValid.
 */
#include "zelvo/wuj/wuj_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "foundation/lnq/lnq.h"
#include "zelvo/qex/server/qex_manager.h"

namespace {

// The user-data trace setting that switches the relay's wire trace on: these 4 bytes exactly.
constexpr uint8_t kWujWireTraceCode[4] = {'W', 'U', 'J', 'W'};
// Poll time-out of one pass, ms.
constexpr int kPollMs = 10;
// Bytes taken from one client in one pass at most, so that one busy client cannot hold up the others.
constexpr size_t kReadPerPass = 64 * 1024;
// A send to a client that does not read waits at most this long (the relay serves everyone on one thread).
constexpr int kSendTimeoutMs = 1000;
// The listener is left unwatched this long after an accept failed for want of descriptors, ms.
constexpr int kAcceptPauseMs = 250;

void SetNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

// The list keeps the request alive, while the target is held weakly: a waiting request must not
// keep a closed client in memory, and two clients asking each other must not own each other.
void WUJConnection::AddPendingRequest(std::shared_ptr<WUJRequestMessage> request,
                                      std::weak_ptr<WUJConnection> target) {
    pending_.push_back(Pending{std::move(request), std::move(target)});
}

// The target is compared as a connection, not by name. If cluster B drops and reconnects, an
// answer from the new connection does not match a request passed to the old one, whose expired
// pointer locks to null. Two pending requests with the same names, target and id 7 are both ended
// by the first answer.
bool WUJConnection::RemovePendingRequests(const WUJResponseMessage& response, const WUJConnection* from) {
    bool found = false;
    for (auto it = pending_.begin(); it != pending_.end();) {
        const WUJRequestMessage& request = *it->request;
        if (request.GetReqClusterName() == response.GetReqClusterName() &&
            request.GetRequestId() == response.GetRequestId() && it->target.lock().get() == from) {
            it = pending_.erase(it);
            found = true;
        } else {
            ++it;
        }
    }
    return found;
}

// Matches by address rather than by id, so another pending request with the same requestId keeps
// its place and its own time-out.
void WUJConnection::RemovePendingRequest(const WUJRequestMessage* request) {
    pending_.remove_if([request](const Pending& p) { return p.request.get() == request; });
}

bool WUJConnection::ReadAvailable(std::vector<std::string>* lines) {
    char buffer[kReadChunk * 8];
    size_t taken = 0;
    bool ok = true;
    // The limit is tested before each read, so a pass can exceed it by less than one buffer. What
    // is left in the socket makes it ready again in the next poll.
    while (taken < kReadPerPass) {
        if (!IsValid()) {
            ok = false;
            break;
        }
        ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            input_.append(buffer, static_cast<size_t>(n));
            taken += static_cast<size_t>(n);
            // A short read means the socket is drained for now, which saves a further call. If the
            // peer has closed as well, the next pass sees it as a read of 0 bytes.
            if (static_cast<size_t>(n) < sizeof buffer) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Nothing to read is no failure; the connection stays open.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n == 0) {
            // A read of 0 bytes sets no errno, so the code for the trace is chosen here: EBADF if
            // this side has closed the connection, ECONNRESET if the peer did.
            LNQTraceMessage("WUJ recv failed (returned 0 bytes) [%s]",
                            FormatSocketError("recv", closed_.load() ? EBADF : ECONNRESET).c_str());
        } else {
            LNQTraceMessage("WUJ Read failed [%s]", FormatSocketError("recv").c_str());
        }
        ok = false;
        break;
    }
    size_t start = 0;
    // With "ab\ncd\nef" in the buffer this gives "ab" and "cd" and ends with start at 6; the
    // single erase below then leaves "ef" for the next read.
    for (size_t newline; (newline = input_.find('\n', start)) != std::string::npos; start = newline + 1)
        lines->emplace_back(input_, start, newline - start);
    input_.erase(0, start);
    // Checked after the complete lines are taken out, so only the unfinished rest counts towards
    // the limit. The lines already taken are still handled by ProcessInput before the connection
    // is closed.
    if (input_.size() > kMaxLineBytes) {
        LNQTraceMessage("WUJ line longer than %zu bytes, closing the connection", kMaxLineBytes);
        input_.clear();
        return false;
    }
    return ok;
}

// timers_ is built from the member clock_, since the parameter has been moved from by then. This
// relies on clock_ being declared before timers_ in the class.
WUJConnectionHandler::WUJConnectionHandler(std::string address, uint16_t port, uint32_t responseTimeoutMs,
                                           uint32_t heartbeatIntervalMs, uint16_t maxHeartbeatCount,
                                           uint32_t maxClients, TimerQueue::Clock clock, uint32_t maxPending)
    : ConnectionHandler("WUJ", std::move(address), port),
      responseTimeoutMs_(responseTimeoutMs),
      heartbeatIntervalMs_(heartbeatIntervalMs),
      maxHeartbeatCount_(maxHeartbeatCount),
      maxClients_(maxClients),
      maxPending_(maxPending),
      clock_(std::move(clock)),
      timers_(clock_) {}

// Stops here and not in the base destructor, because connections_ and timers_, which the loop
// uses, are destroyed before the base destructor runs.
WUJConnectionHandler::~WUJConnectionHandler() {
    Stop();
}

bool WUJConnectionHandler::IsWireTraceEnabled() const {
    if (LnqGetUserDataLength() != sizeof(kWujWireTraceCode)) return false;
    // Bit 1 is the highest bit of the first byte. 'W' is 0x57, binary 01010111, so bits 2, 4, 6, 7
    // and 8 must be on and bits 1, 3 and 5 off; bit 9 starts the second byte. One differing bit is
    // enough to leave the trace off.
    for (uint32_t bit = 1; bit <= 32; ++bit) {
        uint8_t byte = kWujWireTraceCode[(bit - 1) / 8];
        bool want = (byte & (0x80 >> ((bit - 1) % 8))) != 0;
        if ((LNQUserDataTraceOn(bit) != 0) != want) return false;
    }
    return true;
}

// Skips closed connections that are still in the list, so a name is free again as soon as its
// holder is closed, even within the same pass.
std::shared_ptr<WUJConnection> WUJConnectionHandler::FindConnection(const std::string& clusterName) const {
    for (const auto& connection : connections_) {
        if (connection->IsValid() && connection->IsRegistered() &&
            connection->GetClusterName() == clusterName)
            return connection;
    }
    return nullptr;
}

// The callers in this class ignore the result: a failed write closes the connection, and their
// later steps cope with that. The trace leaves out the final newline, and the check for an empty
// line keeps size() - 1 from wrapping around.
bool WUJConnectionHandler::WriteToClient(WUJConnection& connection, const std::string& line) {
    if (IsWireTraceEnabled() && !line.empty())
        LNQTraceMessage("WUJ wire out(%s): %.*s", connection.GetClusterName().c_str(),
                        static_cast<int>(line.size() - 1), line.c_str());
    if (connection.Write(line)) return true;
    LNQTraceMessage("WUJ WriteToClient(%s) Failed", connection.GetClusterName().c_str());
    // A send cut short leaves part of a line in the client's stream: nothing after it could be read
    // correctly, so the connection ends (the loop removes it at the end of the pass).
    connection.Close();
    return false;
}

void WUJConnectionHandler::ServeConnections() {
    std::shared_ptr<Listener> listener = CopyListener();
    if (!listener) {
        LNQTraceMessage("Listener has been reset before being able to listen to connections");
        return;
    }
    // A client can give up between the poll and the accept; on a blocking listener that accept
    // would then hold up the whole loop.
    SetNonBlocking(listener->GetSocket());
    std::vector<pollfd> watch;
    std::vector<std::shared_ptr<WUJConnection>> watched;
    while (running_ && listener->IsValid()) {
        watch.clear();
        // A copy, because AcceptClient appends to connections_ during the pass. The copy keeps
        // watched[i] in step with watch[i + 1]; a new client is first polled in the next pass.
        watched = connections_;
        const bool acceptPaused = acceptShortage_ && std::chrono::steady_clock::now() < acceptResume_;
        // poll ignores a negative descriptor, so a paused listener keeps its slot and the client
        // indexes stay the same.
        watch.push_back(pollfd{acceptPaused ? -1 : listener->GetSocket(), POLLIN, 0});
        for (const auto& connection : watched) watch.push_back(pollfd{connection->GetSocket(), POLLIN, 0});
        int ready = poll(watch.data(), watch.size(), kPollMs);
        if (ready < 0 && errno != EINTR) RecordFailure(FormatSocketError("poll"));
        if (ready > 0) {
            if (watch[0].revents != 0) AcceptClient(*listener);
            for (size_t i = 0; i < watched.size(); ++i) {
                // A client handled earlier in this pass may have caused a failed write to this
                // one, which closed it.
                if (watch[i + 1].revents == 0 || !watched[i]->IsValid()) continue;
                if (!ProcessInput(watched[i])) watched[i]->Close();
            }
        }
        // Runs in each pass, also when no socket was ready. It comes after the input, so an answer
        // read in this pass still wins over a time-out that falls due in it.
        timers_.RunDue();
        std::erase_if(connections_, [](const std::shared_ptr<WUJConnection>& c) { return !c->IsValid(); });
        connectionCount_ = connections_.size();
    }
    // Releases the connections together with their pending requests. Timers still queued hold only
    // weak pointers and keep none of them alive.
    watched.clear();
    connections_.clear();
    connectionCount_ = 0;
}

void WUJConnectionHandler::AcceptClient(Listener& listener) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    int client = accept4(listener.GetSocket(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    // Saved at once, since the calls that follow may change errno.
    const int error = client < 0 ? errno : 0;
    if (error == EMFILE || error == ENFILE) {
        // Out of descriptors: the request stays in the backlog and the listener would be ready again at
        // once, pass after pass.
        if (!acceptShortage_) {
            const std::string text = FormatSocketError("accept", error);
            LNQTraceMessage(
                "WUJ could not accept a connection request (%s): not accepting for %d ms at a time "
                "until descriptors are free",
                text.c_str(), kAcceptPauseMs);
            RecordFailure(text);
        }
        acceptShortage_ = true;
        acceptResume_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAcceptPauseMs);
        return;
    }
    // Reached by any other outcome of the accept, including a different error, so the shortage
    // ends even if no client was taken.
    if (acceptShortage_) {
        acceptShortage_ = false;
        LNQTraceMessage("WUJ accepts connection requests again");
    }
    if (client < 0) {
        // These errors mean that no client is waiting any more or that the call was interrupted;
        // they are not recorded as failures.
        if (error != EAGAIN && error != EWOULDBLOCK && error != EINTR && error != ECONNABORTED)
            RecordFailure(FormatSocketError("accept", error));
        return;
    }
    int on = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // 1000 ms becomes 1 s and 0 µs. The limit matters because the accepted socket is left
    // blocking; reads do not wait, as they pass MSG_DONTWAIT.
    timeval sendTimeout{kSendTimeoutMs / 1000, (kSendTimeoutMs % 1000) * 1000};
    setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    auto connection = std::make_shared<WUJConnection>(client, text, ntohs(peer.sin_port));
    // With a maximum of 1024, the client that arrives while 1024 are listed is closed before it
    // gets a heartbeat timer or a place in the list.
    if (connections_.size() >= maxClients_) {
        LNQTraceMessage("WUJ refused a connection request from %s:%d: %u clients are connected (the maximum)",
                        text, ntohs(peer.sin_port), maxClients_);
        connection->Close();
        return;
    }
    LNQTraceMessage("WUJ accepted a connection request from %s:%d", text, ntohs(peer.sin_port));
    // Must come before the push_back, which moves the pointer away.
    if (heartbeatIntervalMs_ != 0) ScheduleHeartbeat(connection);
    connections_.push_back(std::move(connection));
}

// Lines that arrived before a read failure are still handled. A refused line ends the work and
// drops the lines after it, and false makes the loop close the connection. The check before each
// line stops the work when an answer to this client could not be written.
bool WUJConnectionHandler::ProcessInput(const std::shared_ptr<WUJConnection>& connection) {
    std::vector<std::string> lines;
    bool readOk = connection->ReadAvailable(&lines);
    for (const std::string& line : lines) {
        if (!connection->IsValid()) break;
        if (!HandleLine(connection, line)) {
            readOk = false;
            break;
        }
    }
    if (readOk) return true;
    LNQTraceMessage("WUJ Failed to process input from socket %u",
                    static_cast<unsigned>(connection->GetSocket()));
    return false;
}

bool WUJConnectionHandler::HandleLine(const std::shared_ptr<WUJConnection>& connection,
                                      const std::string& line) {
    if (IsWireTraceEnabled())
        LNQTraceMessage("WUJ wire in(%s): %.*s", connection->GetClusterName().c_str(),
                        static_cast<int>(line.size()), line.c_str());
    std::shared_ptr<WUJMessage> message = DecodeWujMessage(line);
    // A line that does not decode, even an empty one, costs the client its connection.
    if (!message) return false;
    switch (message->GetKind()) {
        case WUJMessage::Kind::kHBRequest:
            WriteToClient(*connection, EncodeWujMessage(WUJHBResponseMessage(message->GetReqTimestamp())));
            return true;
        case WUJMessage::Kind::kHBResponse:
            // One answer clears the whole count, however many heartbeats are outstanding. Other
            // messages do not clear it.
            connection->ResetOutstandingHeartbeats();
            return true;
        case WUJMessage::Kind::kConnect:
            return Register(*connection, static_cast<const WUJConnectMessage&>(*message));
        case WUJMessage::Kind::kRequest:
            RelayRequest(connection, std::static_pointer_cast<WUJRequestMessage>(message), line);
            return true;
        case WUJMessage::Kind::kResponse:
            RelayResponse(*connection, static_cast<const WUJResponseMessage&>(*message), line);
            return true;
    }
    return false;
}

// A connection may announce itself again, with its own name or another free one, and the new name
// replaces the old. False closes the connection that asked, not the holder of the name.
bool WUJConnectionHandler::Register(WUJConnection& connection, const WUJConnectMessage& connect) {
    const std::string& name = connect.GetReqClusterName();
    std::shared_ptr<WUJConnection> holder = FindConnection(name);
    if (holder && holder.get() != &connection) {
        LNQTraceMessage("WUJ Cluster name (%s) is held by another connection; the connection is refused",
                        name.c_str());
        return false;
    }
    connection.SetClusterName(name);
    connection.SetRegistered();
    return true;
}

void WUJConnectionHandler::RelayRequest(const std::shared_ptr<WUJConnection>& from,
                                        std::shared_ptr<WUJRequestMessage> request, const std::string& line) {
    // A refused request is only traced: the sender gets no answer and stays connected.
    if (!from->IsRegistered() || request->GetReqClusterName() != from->GetClusterName()) {
        LNQTraceMessage("WUJ Cluster name of the request doesn't match cluster name of the connection");
        LNQTraceMessage("WUJ The request (%s, %lld) is refused", request->GetReqClusterName().c_str(),
                        static_cast<long long>(request->GetRequestId()));
        return;
    }
    // Looked up before the pending limit is tested, so a client at its limit still gets DOWN for a
    // cluster that is not connected.
    std::shared_ptr<WUJConnection> target = FindConnection(request->GetRespClusterName());
    if (!target) {
        WriteToClient(*from, EncodeWujMessage(WUJResponseMessage::AnswerTo(*request, kWujClusterDown)));
        return;
    }
    if (from->PendingCount() >= maxPending_) {
        LNQTraceMessage(
            "WUJ The request (%s, %lld) is refused: %u requests of the cluster wait for an answer",
            request->GetReqClusterName().c_str(), static_cast<long long>(request->GetRequestId()),
            maxPending_);
        return;
    }
    // With 0 no timer is set, and the request leaves the list only through its answer or with its
    // connection. The weak pointers are taken before the request is moved into the list below, and
    // they let an answered request expire although its timer still runs.
    if (responseTimeoutMs_ != 0) {
        std::weak_ptr<WUJConnection> requester = from;
        std::weak_ptr<WUJRequestMessage> pending = request;
        timers_.Schedule(responseTimeoutMs_,
                         [this, requester, pending] { RequestTimedOut(requester, pending); });
    }
    from->AddPendingRequest(std::move(request), target);
    // The reader removed the newline, so it is put back. If this write fails the target is closed,
    // but the request stays pending and no DOWN is sent for it.
    WriteToClient(*target, line + "\n");
}

void WUJConnectionHandler::RelayResponse(WUJConnection& from, const WUJResponseMessage& response,
                                         const std::string& line) {
    std::shared_ptr<WUJConnection> requester = FindConnection(response.GetReqClusterName());
    if (!requester) {
        LNQTraceMessage("WUJ Response to an unknown cluster");
        return;
    }
    // Removing the entry is also the check: an answer that comes after TIMEOUT, a second answer to
    // the same request, or one from a connection that was not asked finds no entry and is dropped.
    if (!requester->RemovePendingRequests(response, &from)) {
        LNQTraceMessage("WUJ Response (%s, %lld) from (%s) answers no request passed to it; dropped",
                        response.GetReqClusterName().c_str(), static_cast<long long>(response.GetRequestId()),
                        from.GetClusterName().c_str());
        return;
    }
    WriteToClient(*requester, line + "\n");
}

void WUJConnectionHandler::RequestTimedOut(const std::weak_ptr<WUJConnection>& requester,
                                           const std::weak_ptr<WUJRequestMessage>& request) {
    std::shared_ptr<WUJRequestMessage> pending = request.lock();
    if (!pending) return;  // answered, or its requester is gone
    std::shared_ptr<WUJConnection> to = requester.lock();
    // The requester can be closed in this pass and still be in the list, since timers run before
    // closed connections are removed.
    if (!to || !to->IsValid()) {
        LNQTraceMessage("WUJ Client \"%s\" disconnected before the request timeout happend",
                        pending->GetReqClusterName().c_str());
        return;
    }
    WriteToClient(*to, EncodeWujMessage(WUJResponseMessage::AnswerTo(*pending, kWujClusterTimeout)));
    // Only this entry goes. The local pointer keeps the request alive until the end of the call.
    to->RemovePendingRequest(pending.get());
}

void WUJConnectionHandler::ScheduleHeartbeat(const std::shared_ptr<WUJConnection>& connection) {
    std::weak_ptr<WUJConnection> weak = connection;
    timers_.Schedule(heartbeatIntervalMs_, [this, weak] { CheckHeartbeat(weak); });
}

// Each check sends one heartbeat and schedules the next check, so the chain ends once the client
// is closed or gone. With an interval of 1000 ms and a maximum of 3, a silent client gets
// heartbeats at about 1, 2 and 3 s and is closed at about 4 s. With a maximum of 0 the first check
// closes it.
void WUJConnectionHandler::CheckHeartbeat(const std::weak_ptr<WUJConnection>& weak) {
    std::shared_ptr<WUJConnection> connection = weak.lock();
    if (!connection || !connection->IsValid()) return;
    if (connection->GetOutstandingHeartbeats() < maxHeartbeatCount_) {
        WriteToClient(*connection, EncodeWujMessage(WUJHBRequestMessage(clock_())));
        connection->IncrementOutstandingHeartbeats();
        ScheduleHeartbeat(connection);
        return;
    }
    LNQTraceMessage("WUJ Closing connection to (%s) after %d outstanding heartbeats",
                    connection->GetClusterName().c_str(), connection->GetOutstandingHeartbeats());
    connection->Close();
}

namespace {

// The remaining constructor parameters keep their defaults: 1024 clients, the clock
// TimerQueue::NowMs and 10000 pending requests per client.
std::shared_ptr<ConnectionHandler> MakeWujRelay(const std::string& address, uint16_t port,
                                                uint32_t responseTimeoutMs, uint32_t heartbeatIntervalMs,
                                                uint16_t maxHeartbeatCount) {
    return std::make_shared<WUJConnectionHandler>(address, port, responseTimeoutMs, heartbeatIntervalMs,
                                                  maxHeartbeatCount);
}

}  // namespace

void InstallWujRelay() {
    QEX::SetWujRelayFactory(&MakeWujRelay);
}
