// TCP side of FWZ: socket creation, connect with retries and time-out, listen and the listen thread,
// connection set-up, keep-alive, the local-address test, socket options and the blocking I/O helpers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/sync/thread_start.h"
#include "transport/common/fwz_trace.h"
#include "transport/fwz/fwz_private.h"
#include "transport/fwz/runtime/fwz_clock.h"

namespace {

// Reads errno, so it must run before any other call that can change it, such as a trace or a
// close. That is why the error paths here store its result first and clean up afterwards.
uint32_t LastSocketError() {
    return FwzSocketErrorCode(errno);
}

// The new descriptor is in blocking mode and belongs to the caller. On failure it returns -1
// before any trace, so errno still holds the cause for LastSocketError.
int CreateTcpSocket(FwzControlBlock* cb, bool listen) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (listen)
        FWZ_TRACE_C("FWZ %d: Created listen TCP socket %d using %s service provider", cb->m_id, fd,
                    "non-QoS");
    else
        FWZ_TRACE_C("FWZ %d: Created TCP socket %d using %s service provider.", cb->m_id, fd, "non-QoS");
    return fd;
}

uint32_t InitializeSocketOptions(int fd) {
    // Linger on with zero seconds makes the final close reset the connection and drop unsent data
    // instead of lingering in the background.
    linger abortive{1, 0};
    if (setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive) != 0) return LastSocketError();
    int on = 1;
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) return LastSocketError();
    return 0;
}

// One connect of a socket with the remaining time of the call → 0 or a socket error code.
uint32_t ConnectWithTimeout(FwzControlBlock* cb, int fd, const sockaddr_in* remote, uint32_t startTick,
                            uint32_t timeoutMs) {
    // Non-blocking mode makes connect return at once with EINPROGRESS, so the wait below can be
    // limited by the caller's time-out. The mode is not put back: a connected socket leaves here
    // non-blocking.
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        uint32_t error = LastSocketError();
        FWZ_TRACE_D_CODE(error, "FWZ %d: Failed WSAEventSelect for connect event.", cb->m_id);
        return error;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(remote), sizeof *remote) == 0) return 0;
    if (errno != EINPROGRESS) return LastSocketError();
    short events = POLLOUT;
    // The limit is what is left since startTick, not a fresh time-out, so all attempts of one call
    // share a single budget. -1 means the time ran out; other negative results are failures of the
    // wait itself.
    int r = FwzGetWaits().WaitReady(&fd, &events, 1,
                                    FwzRemainingTime(startTick, timeoutMs, platform::kWaitForever));
    if (r == -1) return FWZ_WSAETIMEDOUT;
    if (r < 0) {
        uint32_t error = LastSocketError();
        FWZ_TRACE_D_CODE(error, "FWZ %d: Failed to wait on connect event.", cb->m_id);
        return error;
    }
    int error = 0;
    socklen_t length = sizeof error;
    // Becoming writable only says that the connect has ended, not how. SO_ERROR holds the outcome:
    // 0 for a connection, otherwise the errno of the refusal or failure.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        uint32_t code = LastSocketError();
        FWZ_TRACE_D_CODE(code, "FWZ %d: Failed call to WSAEnumNetworkEvents.", cb->m_id);
        return code;
    }
    return FwzSocketErrorCode(error);
}

// Failures that may pass if tried again, as Winsock codes: network unreachable, timed out, refused
// and host unreachable. Any other code ends the whole connect call.
bool Retryable(uint32_t error) {
    return error == 10051 || error == 10060 || error == 10061 || error == 10065;
}

void CloseAttemptSocket(FwzControlBlock* cb, int fd) {
    FWZ_TRACE_C("FWZ %d: Closing TCP socket %d.", cb->m_id, fd);
    if (::close(fd) != 0) FwzFail("FWZ %d: closesocket failed.", cb->m_id);
}

// Leaves before any address text is built when detail tracing is off. The tick differences are
// unsigned, so they stay right when the tick counter wraps. For a client with connect start 1000,
// handshake start 1030 and handshake end 1100, it prints a total of 100, a handshake of 70 and a
// TCP connect of 30; endTick counts only for accepted connections.
void TraceConnection(FwzControlBlock* cb, bool accepted, uint32_t endTick) {
    if (!FwzTraceOn(FWZ_TRACE_DETAIL)) return;
    std::string remote = FwzAddressText(cb->m_remote);
    std::string remoteHb = FwzAddressText(cb->m_remoteHeartbeat);
    const char* lead = accepted ? "Accepted connection from" : "Connected to";
    if (!cb->HasHeartbeats())
        FwzTrace("FWZ %d: %s TCP addr %s hb %s with no heart beats.", cb->m_id, lead, remote.c_str(),
                 remoteHb.c_str());
    else if (cb->QosEnabled())
        FwzTrace("FWZ %d: %s TCP addr %s with hb interval=%d [ms].", cb->m_id, lead, remote.c_str(),
                 cb->m_heartbeatInterval);
    else
        FwzTrace("FWZ %d: %s TCP addr %s hb %s with hb interval=%d [ms].", cb->m_id, lead, remote.c_str(),
                 remoteHb.c_str(), cb->m_heartbeatInterval);
    const char* version = cb->QosEnabled() ? "QoS-enabled" : "pre-QoS";
    if (accepted) {
        FwzTrace("FWZ %d: Total=%d [ms], Handshake=%d [ms].", cb->m_id,
                 static_cast<int>(endTick - cb->m_connectStartTick),
                 static_cast<int>(cb->m_handshakeEndTick - cb->m_handshakeStartTick));
        FwzTrace("FWZ %d: Connection established using %s version.", cb->m_id, version);
        return;
    }
    FwzTrace("FWZ %d: Connection established using %s version.", cb->m_id, version);
    FwzTrace("FWZ %d: Total=%d [ms], Handshake=%d [ms], TCP connect=%d [ms].", cb->m_id,
             static_cast<int>(cb->m_handshakeEndTick - cb->m_connectStartTick),
             static_cast<int>(cb->m_handshakeEndTick - cb->m_handshakeStartTick),
             static_cast<int>(cb->m_handshakeStartTick - cb->m_connectStartTick));
}

// Heartbeat interval of a connect argument in units of 100 ms, held in milliseconds in 16 bits. An interval
// past the 16-bit range is held at the largest whole-100 ms value instead of wrapping to a short one.
uint16_t HeartbeatMs(uint32_t units) {
    // Only the low 16 bits of the argument count. The "no heartbeats" mark is tested before
    // scaling, so it passes through unmultiplied.
    if ((units & 0xFFFF) == FWZ_NO_HEARTBEATS) return FWZ_NO_HEARTBEATS;
    // Computed in 32 bits so the product cannot wrap before the limit is applied: 20 units give
    // 2000 ms, 655 give 65500, and 656 would give 65600, which no longer fits 16 bits and is held
    // at 65500.
    uint32_t ms = (units & 0xFFFF) * 100;
    return static_cast<uint16_t>(ms > 65500 ? 65500 : ms);
}

void ListenThreadEntry(void* block);

}  // namespace

// Tests whether an address belongs to this machine by trying to bind a throwaway UDP socket to it,
// which the kernel normally refuses with an error for foreign addresses. The wildcard address
// binds too and so counts as local. If no socket can be made, the answer is 0.
int FwzIsLocalAddress(const sockaddr_in& address) {
    if (address.sin_addr.s_addr == htonl(INADDR_LOOPBACK)) return 1;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in probe = address;
    probe.sin_port = 0;
    // Port 0 lets the kernel pick a free port, so a port in use by someone else does not matter.
    // EADDRINUSE still counts as local, since it complains about the port and not the address.
    // errno is read here, before close can change it.
    int local = ::bind(fd, reinterpret_cast<sockaddr*>(&probe), sizeof probe) == 0 || errno == EADDRINUSE;
    if (::close(fd) != 0) FwzFail("closesocket failed in IsLocalAddress.");
    return local;
}

// Returns 1 when a receive would not have to wait, which includes a peer that has closed. Time-out
// and error both give 0; only the error is traced. The two times add up: 2 seconds and 500
// milliseconds wait 2500 ms.
int FwzSocketInputAvailable(int fd, uint32_t seconds, uint32_t milliseconds) {
    short events = POLLIN;
    int r = FwzGetWaits().WaitReady(&fd, &events, 1, seconds * 1000 + milliseconds);
    if (r == -2) {
        FwzTrace("SocketInputAvailable: socket error %d", static_cast<int>(LastSocketError()));
        return 0;
    }
    return r == 0 ? 1 : 0;
}

// Moves a connected descriptor into an FwzSocket on the completion port, then creates and binds
// the UDP heartbeat socket. It undoes nothing on failure: the block keeps what was set up so far,
// and the caller must dispose of it.
uint32_t FwzInitializeConnection(FwzControlBlock* cb) {
    uint32_t error = 0;
    std::shared_ptr<FwzSocket> io = FwzSocket::Attach(FwzGlobal().pool, cb->m_socket, &error);
    if (io == nullptr) {
        FWZ_TRACE_D_CODE(error, "FWZ %d: attach socket to I/O completion port failed.", cb->m_id);
        return error;
    }
    cb->m_io = io;
    // The FwzSocket owns the descriptor from here on. Clearing m_socket keeps FwzCloseSocket or
    // other code from closing the same number a second time, when it may already belong to another
    // file.
    cb->m_socket = -1;
    socklen_t length = sizeof cb->m_local;
    if (getsockname(io->fd(), reinterpret_cast<sockaddr*>(&cb->m_local), &length) != 0)
        return LastSocketError();
    cb->m_udpSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (cb->m_udpSocket < 0) return LastSocketError();
    FWZ_TRACE_C("FWZ %d: Created UDP heartbeat socket %d.", cb->m_id, cb->m_udpSocket);
    error = FwzBindHeartbeatSocket(cb);
    if (error != 0) return error;
    // getsockname overwrites the length with the size it returned, so it is set again before the
    // second use.
    length = sizeof cb->m_localHeartbeat;
    if (getsockname(cb->m_udpSocket, reinterpret_cast<sockaddr*>(&cb->m_localHeartbeat), &length) != 0)
        return LastSocketError();
    return 0;
}

// For an attached connection this only shuts both directions down, so pending operations complete
// while the descriptor number stays reserved. A socket not yet attached is closed directly, except
// a listener's, which is left open here.
void FwzCloseSocket(FwzControlBlock* cb) {
    if (cb->m_io) {
        // The flag makes repeated closes trace the statistics once.
        if (!cb->m_statisticsTraced) {
            cb->m_statisticsTraced = true;
            FwzTraceStatistics(cb);
        }
        cb->m_io->Shutdown();
        return;
    }
    if (cb->m_socket >= 0 && !cb->m_listener) {
        ::close(cb->m_socket);
        cb->m_socket = -1;
    }
}

// Sets kernel keep-alive from the heartbeat settings. A connection without heartbeats succeeds
// with nothing changed; one not yet attached fails, as there is no descriptor to set.
uint32_t FwzEnableKeepAlive(FwzControlBlock* cb) {
    if (!cb->HasHeartbeats()) return 0;
    if (!cb->m_io) return FWZ_WSAEFAULT;
    int fd = cb->m_io->fd();
    uint32_t interval = cb->m_heartbeatInterval;
    // Probes are spaced at a quarter of the whole heartbeat allowance, but no closer than one
    // interval. With 2000 ms and a count of 10 that is 5000 ms; with a count of 2 the quarter
    // would be 1000 ms, so it is raised to 2000.
    uint32_t probeInterval = interval * cb->m_heartbeatCount / 4;
    if (probeInterval < interval) probeInterval = interval;
    // The kernel counts keep-alive times in whole seconds.
    int on = 1;
    // Rounded up to whole seconds, so 1500 ms becomes 2. Rounding down would turn an interval
    // below one second into 0, which the kernel rejects.
    int idle = static_cast<int>((interval + 999) / 1000);
    int every = static_cast<int>((probeInterval + 999) / 1000);
    if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0 ||
        setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) != 0 ||
        setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &every, sizeof every) != 0)
        return LastSocketError();
    return 0;
}

// The outer loop makes a fresh control block for each handshake; the inner loop retries the TCP
// connect with the same block until it succeeds, fails for good or runs out of time. Every error
// return disposes of the block first, and only success writes *id and puts the block in the table.
uint32_t FwzTcpConnect(const sockaddr_in* local, const sockaddr_in* remote, uint32_t heartbeatInterval,
                       platform::Event* brokenEvent, uint32_t timeoutMs, uint32_t* id, uint32_t flags,
                       const FWZ_QOS* qos) {
    // Taken before the sleep, so those 250 ms count against the caller's time-out.
    uint32_t start = FwzTick();
    FwzSleep(250);
    FWZ_QOS completed = FwzCompleteQos(qos);
    bool local_peer = FwzIsLocalAddress(*remote);
    uint32_t handshakes = 0;
    bool firstSocket = true;
    for (bool firstPass = true;; firstPass = false) {
        // Skipped on the first pass, so even a very short time-out gets one connect attempt.
        if (!firstPass && timeoutMs != FWZ_NO_TIMEOUT && FwzRemainingTime(start, timeoutMs, 0) == 0)
            return FWZ_WSAETIMEDOUT;
        FwzControlBlock* cb = FwzNewBlock(completed);
        cb->m_transport = FWZ_TRANSPORT_TCP;
        if (flags & FWZ_FLAG_TCP_ONLY) cb->m_mode |= FWZ_MODE_TCP_ONLY;
        if (flags & FWZ_FLAG_PRE_QOS_FIRST) cb->m_mode |= FWZ_MODE_PRE_QOS_FIRST;
        if (local_peer) {
            cb->m_sendFlow.flags |= FWZ_QOS_NO_QOS;
            cb->m_recvFlow.flags |= FWZ_QOS_NO_QOS;
        }
        int fd = -1;
        for (;;) {
            // The very first socket never waits. After that the wait comes when the number of
            // handshakes so far is even: refused connects before any handshake are spaced out, a
            // failed first handshake is followed at once by a second, and a failed second one by a
            // pause. The pause is at most 10 seconds, or less if less time remains.
            if (!firstSocket && handshakes % 2 == 0) {
                uint32_t wait = FwzRemainingTime(start, timeoutMs, 10000);
                if (wait > 10000) wait = 10000;
                FWZ_TRACE_C("FWZ %d: Wait %d [ms] before next attempt...", cb->m_id, static_cast<int>(wait));
                FwzSleep(wait);
            }
            firstSocket = false;
            fd = CreateTcpSocket(cb, false);
            if (fd < 0) {
                uint32_t error = LastSocketError();
                delete cb;
                return error;
            }
            if (local != nullptr &&
                ::bind(fd, reinterpret_cast<const sockaddr*>(local), sizeof *local) != 0) {
                // Saved before the trace and the close, either of which could change errno.
                uint32_t error = LastSocketError();
                FWZ_TRACE_D_CODE(error, "FWZ %d: bind failed.", cb->m_id);
                ::close(fd);
                delete cb;
                return error;
            }
            uint32_t error = InitializeSocketOptions(fd);
            if (error != 0) {
                FWZ_TRACE_D_CODE(error, "FWZ %d: TCPInitializeSocketOptions failed.", cb->m_id);
                ::close(fd);
                delete cb;
                return error;
            }
            cb->m_connectStartTick = FwzTick();
            error = ConnectWithTimeout(cb, fd, remote, start, timeoutMs);
            if (error == 0) break;
            FWZ_TRACE_D_CODE(error, "FWZ %d: connect attempt to %s failed.", cb->m_id,
                             FwzAddressText(*remote).c_str());
            if (!Retryable(error)) {
                ::close(fd);
                delete cb;
                return error;
            }
            // Each attempt gets a new socket, because the state of a socket after a failed connect
            // is not something to connect again with portably.
            CloseAttemptSocket(cb, fd);
            if (timeoutMs != FWZ_NO_TIMEOUT && FwzRemainingTime(start, timeoutMs, 0) == 0) {
                delete cb;
                return FWZ_WSAETIMEDOUT;
            }
        }
        cb->m_socket = fd;
        uint32_t error = FwzInitializeConnection(cb);
        if (error != 0) {
            FWZ_TRACE_D_CODE(error, "FWZ %d: InitializeConnection failed.", cb->m_id);
            delete cb;
            return error;
        }
        cb->m_userBrokenEvent = brokenEvent;
        cb->m_remote = *remote;
        cb->m_heartbeatInterval = HeartbeatMs(heartbeatInterval);
        cb->m_handshakeStartTick = FwzTick();
        // The handshake gets its number counted from 1. The same count decides above whether the
        // next attempt has to pause.
        error = FwzClientHandshake(cb, ++handshakes);
        cb->m_handshakeEndTick = FwzTick();
        if (error != 0) {
            FWZ_TRACE_D_CODE(error, "FWZ %d: Perform client handshake failed.", cb->m_id);
            // The broken-indication event is the caller's: a failed attempt does not signal it.
            cb->m_userBrokenEvent = nullptr;
            FwzCloseAndFree(cb, error);
            continue;
        }
        // A thread that cannot be started ends the call, unlike a failed handshake or a missing
        // first heartbeat, which lead to another pass with a new block.
        if (!FwzStartHeartbeatThread(cb)) {
            cb->m_userBrokenEvent = nullptr;
            FwzCloseAndFree(cb, FWZ_E_THREAD);
            return FWZ_E_THREAD;
        }
        if (!FwzWaitForFirstHeartbeat(cb)) {
            cb->m_userBrokenEvent = nullptr;
            FwzCloseAndFree(cb, FWZ_E_NO_FIRST_HEARTBEAT);
            continue;
        }
        cb->m_client = 1;
        TraceConnection(cb, false, FwzTick());
        *id = cb->m_id;
        // The last use of the block here: once inserted, other threads can find it, so its id is
        // copied out beforehand.
        FwzInsertBlock(cb);
        return 0;
    }
}

uint32_t FwzTcpListen(FwzControlBlock* listener) {
    int fd = CreateTcpSocket(listener, true);
    if (fd < 0) return LastSocketError();
    int reuse = 1;
    // Must come before bind to have an effect. It lets the port be bound again while old
    // connections on it are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    uint32_t error = 0;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&listener->m_local), sizeof listener->m_local) != 0)
        error = LastSocketError();
    if (error == 0) error = InitializeSocketOptions(fd);
    if (error == 0 && ::listen(fd, 16) != 0) error = LastSocketError();
    if (error != 0) {
        ::close(fd);
        return error;
    }
    listener->m_socket = fd;
    socklen_t length = sizeof listener->m_local;
    // Reads the address back, so that a listener bound to port 0 shows the port the kernel chose.
    getsockname(fd, reinterpret_cast<sockaddr*>(&listener->m_local), &length);
    FWZ_TRACE_D("FWZ %d: Listening on local TCP addr %s.", listener->m_id,
                FwzAddressText(listener->m_local).c_str());
    // Reset before the thread starts; done afterwards, it could wipe out the signal of a thread
    // that had already finished.
    listener->m_tcpListenDone.Reset();
    if (!StartThread(&ListenThreadEntry, 0, listener, &listener->m_tcpListenThread)) return FWZ_E_THREAD;
    listener->m_tcpListenStarted = true;
    return 0;
}

namespace {

// Waits for a connection on the listener and accepts it → 0 and the new socket, or an error.
uint32_t TcpAccept(FwzControlBlock* listener, FwzControlBlock* cb) {
    int fds[2] = {listener->m_socket, listener->m_evConnBroken.fd()};
    for (;;) {
        // The result is the index of the ready descriptor: 0 is the listening socket, 1 the
        // listener's broken event, which is how a blocked accept is told to stop.
        int r = FwzGetWaits().WaitReadable(fds, 2, platform::kWaitForever);
        if (r == 1) {
            FWZ_TRACE_D("FWZ %d: Requested to exit listen thread.", listener->m_id);
            return FWZ_E_BROKEN;
        }
        if (r != 0) return LastSocketError();
        sockaddr_in remote{};
        socklen_t length = sizeof remote;
        int fd = ::accept4(listener->m_socket, reinterpret_cast<sockaddr*>(&remote), &length, SOCK_CLOEXEC);
        if (fd < 0) {
            // The client may have gone between the wait and the accept, or a signal came in.
            // Neither harms the listener, so it waits again.
            if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) continue;
            return LastSocketError();
        }
        cb->m_socket = fd;
        cb->m_remote = remote;
        return 0;
    }
}

// Accepts and sets up one connection at a time, handshake and first heartbeat included, so a slow
// client delays those behind it. A failure of a single connection drops just that one; running out
// of memory or a failed accept ends the loop.
void ListenThread(FwzControlBlock* listener) {
    FWZ_TRACE_D("FWZ %d: TCP listen thread starting.", listener->m_id);
    uint32_t error = 0;
    for (;;) {
        FwzControlBlock* cb = new (std::nothrow) FwzControlBlock(FwzNextId(), listener->m_qos);
        if (cb == nullptr) {
            error = FWZ_ERROR_NOT_ENOUGH_MEMORY;
            break;
        }
        if (listener->TcpOnly()) cb->m_mode |= FWZ_MODE_TCP_ONLY;
        cb->m_transport = FWZ_TRANSPORT_TCP;
        error = TcpAccept(listener, cb);
        if (error != 0) {
            FWZ_TRACE_D_CODE(error, "FWZ %d: The TCPAccept failed.", listener->m_id);
            delete cb;
            break;
        }
        cb->m_connectStartTick = FwzTick();
        int fd = cb->m_socket;
        InitializeSocketOptions(fd);
        FWZ_TRACE_C("FWZ %d: Accept created TCP connection socket %d.", cb->m_id, fd);
        uint32_t result = FwzInitializeConnection(cb);
        if (result != 0) {
            FWZ_TRACE_D_CODE(result, "FWZ %d: InitializeConnection failed.", cb->m_id);
            delete cb;
            continue;
        }
        FWZ_TRACE_C("FWZ %d: Begin FWZ connection handshake...", cb->m_id);
        cb->m_handshakeStartTick = FwzTick();
        result = FwzServerHandshake(cb);
        cb->m_handshakeEndTick = FwzTick();
        if (result != 0) {
            FWZ_TRACE_D_CODE(result, "FWZ %d: FWZ connection handshake failed.", cb->m_id);
            FwzCloseAndFree(cb, result);
            continue;
        }
        if (!FwzStartHeartbeatThread(cb)) {
            FwzCloseAndFree(cb, FWZ_E_THREAD);
            continue;
        }
        if (!FwzWaitForFirstHeartbeat(cb)) {
            FwzCloseAndFree(cb, FWZ_E_NO_FIRST_HEARTBEAT);
            continue;
        }
        TraceConnection(cb, true, FwzTick());
        // The block passes to the listener's queue and is not touched here afterwards.
        FwzQueueAccepted(listener, cb);
    }
    // Reached only with an error set; for a requested stop it is FWZ_E_BROKEN.
    listener->m_tcpListenDone.Set();
    FwzBreakListen(listener, error);
    FWZ_TRACE_D("FWZ %d: TCP listen thread exiting.", listener->m_id);
}

// Entry of the TCP listen thread started through StartThread; EndThread sets the listener's thread event.
void ListenThreadEntry(void* block) {
    ListenThread(static_cast<FwzControlBlock*>(GetThreadArgument(block)));
    EndThread(block);
}

}  // namespace

uint32_t FwzTcpGetSockOption(FwzControlBlock* cb, int level, int option, void* value, uint32_t* length) {
    if (!cb->m_io || cb->m_up.load() == 0) return FWZ_WSAENOTCONN;
    // This pair returns the local address stored at set-up, and the length must match sockaddr_in
    // exactly.
    if (level == 0 && option == 1) {
        if (length == nullptr || *length != sizeof(sockaddr_in) || value == nullptr) return FWZ_WSAEFAULT;
        std::memcpy(value, &cb->m_local, sizeof cb->m_local);
        return 0;
    }
    // Callers use Winsock numbers: 0xFFFF is the socket level, 4097 the send buffer and 4098 the
    // receive buffer. They differ from the Linux constants, so they are translated below. Linux
    // reports twice the size that was set, to cover its own overhead.
    if (level != 0xFFFF || (option != 4097 && option != 4098)) return FWZ_WSAEOPNOTSUPP;
    if (value == nullptr || length == nullptr || *length < sizeof(int)) return FWZ_WSAEFAULT;
    int size = 0;
    socklen_t size_length = sizeof size;
    if (getsockopt(cb->m_io->fd(), SOL_SOCKET, option == 4097 ? SO_SNDBUF : SO_RCVBUF, &size, &size_length) !=
        0)
        return LastSocketError();
    std::memcpy(value, &size, sizeof size);
    *length = sizeof size;
    return 0;
}

// Takes the same two buffer options as the getter, but not the local address. A longer value is
// accepted, and only its first int is used.
uint32_t FwzTcpSetSockOption(FwzControlBlock* cb, int level, int option, const void* value, uint32_t length) {
    if (!cb->m_io || cb->m_up.load() == 0) return FWZ_WSAENOTCONN;
    if (level != 0xFFFF || (option != 4097 && option != 4098)) return FWZ_WSAEOPNOTSUPP;
    if (value == nullptr || length < sizeof(int)) return FWZ_WSAEFAULT;
    int size = 0;
    std::memcpy(&size, value, sizeof size);
    if (setsockopt(cb->m_io->fd(), SOL_SOCKET, option == 4097 ? SO_SNDBUF : SO_RCVBUF, &size, sizeof size) !=
        0)
        return LastSocketError();
    return 0;
}

namespace {

// Receives on the caller's thread: what is read ahead or waiting in the socket at once, and otherwise after
// waiting for the socket to become readable (a break shuts the socket down, which ends the wait). Until
// `size` bytes came (all) or any came → 0, 10101 when the peer closed, or the socket error.
uint32_t ReceiveBlocking(FwzControlBlock* cb, void* data, uint32_t size, bool all, uint32_t* received) {
    *received = 0;
    // Without this, a receive of no bytes would look like the end of the stream below.
    if (size == 0) return 0;
    FwzSocket* io = cb->m_io.get();
    auto* bytes = static_cast<uint8_t*>(data);
    for (;;) {
        size_t got = 0;
        uint32_t error = 0;
        // Each round continues behind what has come: for 300 bytes with all set, 120 in the first
        // round leave 180 for the next. On an error or a close, *received still holds the part
        // that arrived.
        if (io->ReceiveNow(bytes + *received, size - *received, &got, &error)) {
            if (error != 0) return error;
            if (got == 0) return FWZ_WSAEDISCON;
            *received += static_cast<uint32_t>(got);
            if (!all || *received == size) return 0;
            continue;
        }
        int fd = io->fd();
        short events = POLLIN;
        // Reached only when the read-ahead buffer and the socket are both empty, so waiting on the
        // descriptor cannot overlook bytes already taken in. Any result but -2 goes back to
        // ReceiveNow, which finds out what happened.
        if (FwzGetWaits().WaitReady(&fd, &events, 1, platform::kWaitForever) == -2) return LastSocketError();
    }
}

}  // namespace

// The count is dropped, so after an error the caller cannot tell how much of the buffer was
// filled.
uint32_t FwzTcpReceiveExact(FwzControlBlock* cb, void* data, uint32_t size) {
    uint32_t received = 0;
    return ReceiveBlocking(cb, data, size, true, &received);
}

uint32_t FwzTcpReceiveSome(FwzControlBlock* cb, void* data, uint32_t size, uint32_t* received) {
    return ReceiveBlocking(cb, data, size, false, received);
}

// The item lives on this stack frame and the buffers belong to the caller, so unless Post ended
// the send at once, Wait must finish before returning; a worker would otherwise complete into a
// dead item. At most TcpSend::kMaxBuffers buffers fit.
uint32_t FwzTcpSendBuffers(FwzControlBlock* cb, const asio::const_buffer* buffers, size_t count) {
    TcpSend item(cb->m_io.get(), cb->Key(), nullptr, 0);
    if (!item.Post(buffers, count, true)) item.Wait();
    return item.m_error;
}

int FwzInputReady(FwzControlBlock* cb, uint32_t milliseconds) {
    // Asked first because bytes read ahead have left the kernel, so polling the descriptor would
    // report no input while a packet is already here.
    if (cb->m_io && cb->m_io->HasBuffered()) return 1;
    return FwzSocketInputAvailable(cb->m_io ? cb->m_io->fd() : -1, 0, milliseconds);
}
