/*
 * Passes whole messages between processes over Unix sockets, with one connection class serving
 * both ends. StartListening makes the endpoint and a shared record; the listener thread then waits
 * for a free slot, accepts, checks the peer's user and group, and gives the connection a thread.
 * The record's mutex guards the listening descriptor, the endpoint's ownership and the count of
 * open connections, and shared pointers keep the record alive until its last holder lets go.
 * Closing a connection wakes the listener, while closing the server stops and joins the listener
 * before its descriptor is closed. Clients connect with a bounded number of tries.
 */
#include "transport/xrb/xrb_pipe.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "foundation/lnq/lnq.h"
#include "foundation/sync/thread_start.h"
#include "platform/clock.h"
#include "platform/machine/runtime_dir.h"
#include "platform/thread.h"

// The shared record of a server: kept by the XRBPipe handle, the listener thread and every open
// connection; freed with the last of them.
struct XRBPipeRecord {
    std::string fullName;
    uint32_t instanceID = 0;
    uint32_t bufferSize = 0;
    // Handed back by GetServerArgument; the connection functions get userValue instead.
    void* serverArgument = nullptr;
    int maxInstances = 1;
    bool singleConnection = false;
    XRBPipeConnectionFunction function = nullptr;
    void* userValue = nullptr;
    int64_t allowedGroup = -1;  // the group a client must belong to, -1 for any
    std::atomic<int> running{1};
    std::atomic<int> listening{0};
    std::atomic<int> listenerDone{0};

    std::mutex mu;  // guards what follows
    // Signalled when a connection closes or the server stops, the two events the listener waits
    // for between accepts.
    std::condition_variable changed;
    int listenFd = -1;
    // Tells this server's socket file from one that another server has since made under the same
    // name.
    ino_t endpointInode = 0;
    bool endpointOwned = false;
    int openConnections = 0;
    bool stopping = false;
    // The running thread holds a reference to the record that contains it, so Close must join it:
    // destroying a joinable std::thread ends the process.
    std::thread listener;
};

namespace {

constexpr mode_t kPipeDirectoryMode = 0700;
constexpr mode_t kEndpointMode = 0600;
constexpr int kListenBacklog = 16;

std::atomic<int64_t> g_acceptedUser{-1};

std::string PipeDirectory() {
    return platform::RuntimePath("pipes");
}

// Failures of the pipe calls that name a text end the process through the LNQ fail path, with errno.
void PipeFailure(const char* format, const std::string& name) {
    LNQFailMessageErrno(format, name.c_str());
}

bool FillAddress(const std::string& path, sockaddr_un* addr) {
    *addr = {};
    addr->sun_family = AF_UNIX;
    // The terminating zero must fit as well, so with the 108 bytes Linux gives sun_path, a path of
    // 107 characters is the longest accepted.
    if (path.size() >= sizeof(addr->sun_path)) return false;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A negative stored id means the process's effective user, looked up at each accept.
uid_t AcceptedUser() {
    int64_t uid = g_acceptedUser.load();
    return uid >= 0 ? static_cast<uid_t>(uid) : ::geteuid();
}

// Removes the endpoint only while it is still the one this server made.
void RemoveEndpointLocked(XRBPipeRecord* record) {
    if (!record->endpointOwned) return;
    record->endpointOwned = false;
    struct stat st;
    if (::lstat(record->fullName.c_str(), &st) == 0 && st.st_ino == record->endpointInode) {
        ::unlink(record->fullName.c_str());
    }
}

// An endpoint left by a server that no longer runs refuses connections; such a file may be replaced.
// errno is left as it was.
bool IsStaleEndpoint(const sockaddr_un& addr) {
    const int before = errno;
    int probe = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        errno = before;
        return false;
    }
    // Just a refused connection marks the file as stale. Success means a live server, and any
    // other error leaves the question open, so the file is kept.
    int result = ::connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
    int error = errno;
    ::close(probe);
    // The caller still needs the EADDRINUSE of its failed bind, by which StartListening recognises
    // a name that is already served; the probe's own errors must not replace it.
    errno = before;
    return result != 0 && error == ECONNREFUSED;
}

// Creates, binds and listens; -1 with errno on failure.
int CreateEndpoint(XRBPipeRecord* record) {
    ::mkdir(PipeDirectory().c_str(), kPipeDirectoryMode);
    sockaddr_un addr;
    if (!FillAddress(record->fullName, &addr)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    if (bound != 0 && errno == EADDRINUSE && IsStaleEndpoint(addr)) {
        ::unlink(record->fullName.c_str());
        bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    }
    struct stat st;
    // The mode is set before listen, and a socket that does not listen yet refuses connections, so
    // no client gets in under the mode that bind left. The inode is taken here for the later check
    // on removal.
    if (bound != 0 || ::chmod(record->fullName.c_str(), kEndpointMode) != 0 ||
        ::lstat(record->fullName.c_str(), &st) != 0 || ::listen(fd, kListenBacklog) != 0) {
        int error = errno;
        // The file is removed only if this call bound it; after a failed bind the name may belong
        // to a live server. The errno of the failed step is kept across the cleanup.
        if (bound == 0) ::unlink(record->fullName.c_str());
        ::close(fd);
        errno = error;
        return -1;
    }
    record->endpointInode = st.st_ino;
    record->endpointOwned = true;
    return fd;
}

// Allocated by the listener and freed by the new thread, or by the listener when the thread does
// not start.
struct ConnectionStart {
    XRBPipeConnectionFunction function;
    XRBPipeConnection* connection;
};

void ConnectionThread(void* block) {
    auto* start = static_cast<ConnectionStart*>(GetThreadArgument(block));
    XRBPipeConnectionFunction function = start->function;
    XRBPipeConnection* connection = start->connection;
    delete start;
    // The function owns the connection from here on and deletes it, so the connection must not be
    // touched after this call.
    function(connection);
    EndThread(block);
}

// The kernel recorded these credentials when the client connected, so they do not depend on
// anything the client sends. Only the one group id in them is compared; a supplementary group does
// not count.
bool PeerIsAccepted(int fd, const std::string& name, int64_t allowedGroup) {
    struct ucred cred = {};
    socklen_t length = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) {
        LNQTraceMessageErrno("XRBPipe: unable to read the client's credentials on (%s).", name.c_str());
        return false;
    }
    if (cred.uid != AcceptedUser()) {
        LNQTraceMessage("XRBPipe: refused a client of user %u on (%s).", static_cast<unsigned>(cred.uid),
                        name.c_str());
        return false;
    }
    if (allowedGroup >= 0 && static_cast<int64_t>(cred.gid) != allowedGroup) {
        LNQTraceMessage("XRBPipe: refused a client of group %u outside the allowed group %u on (%s).",
                        static_cast<unsigned>(cred.gid), static_cast<unsigned>(allowedGroup), name.c_str());
        return false;
    }
    return true;
}

void Listener(std::shared_ptr<XRBPipeRecord> record) {
    for (;;) {
        int listenFd;
        {
            std::unique_lock<std::mutex> lock(record->mu);
            // With maxInstances 2 and two connections open, the listener sleeps here and later
            // clients wait in the socket's backlog until one connection closes.
            record->changed.wait(
                lock, [&] { return record->stopping || record->openConnections < record->maxInstances; });
            if (record->stopping || record->listenFd < 0) break;
            // The descriptor is copied under the lock, but accept runs without it; otherwise Close
            // could not take the lock to stop a listener blocked in accept.
            listenFd = record->listenFd;
        }
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            std::lock_guard<std::mutex> lock(record->mu);
            // The shutdown in Close makes accept fail, so the stop flag is looked at before the
            // error; an ordinary stop would otherwise reach the fail path.
            if (record->stopping) break;
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) continue;
            PipeFailure("Unable to Connect to NamedPipe (%s).", record->fullName);
            break;
        }
        if (!PeerIsAccepted(fd, record->fullName, record->allowedGroup)) {
            ::close(fd);
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(record->mu);
            // A single-client server gives up its name before the connection's thread starts.
            // Setting the descriptor to -1 keeps Close from shutting down or closing that number
            // again.
            if (record->singleConnection) {
                ::close(record->listenFd);
                record->listenFd = -1;
                RemoveEndpointLocked(record.get());
            }
        }
        // The connection's constructor locks the record's mutex to count itself, so it must run
        // after the block above has released it.
        auto* start =
            new ConnectionStart{record->function, new XRBPipeConnection(fd, record, record->userValue)};
        if (StartThread(&ConnectionThread, 0, start, nullptr) == 0) {
            // Deleting the connection closes the socket and takes it off the open count again.
            delete start->connection;
            delete start;
            PipeFailure("Unable to begin thread for named pipe %s.", record->fullName);
            break;
        }
        if (record->singleConnection) break;
    }
    record->listenerDone.store(1);
}

}  // namespace

// Counting happens in the constructor and is undone in Close, so the slot is taken before the
// listener next tests for a free one.
XRBPipeConnection::XRBPipeConnection(int fd, std::shared_ptr<XRBPipeRecord> record, void* userValue)
    : m_Fd(fd), m_Record(std::move(record)), m_UserValue(userValue) {
    if (m_Record) {
        std::lock_guard<std::mutex> lock(m_Record->mu);
        ++m_Record->openConnections;
    }
}

int XRBPipeConnection::Write(const void* buffer, size_t length) {
    if (m_Fd < 0 || length == 0) {
        errno = m_Fd < 0 ? EBADF : EINVAL;
        return 0;
    }
    for (;;) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
        // that could end the process.
        ssize_t n = ::send(m_Fd, buffer, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        return n == static_cast<ssize_t>(length) ? 1 : 0;
    }
}

int XRBPipeConnection::SetSendTimeout(uint32_t ms) {
    if (m_Fd < 0) return 0;
    // Splits the milliseconds into seconds and microseconds: 1500 gives 1 s and 500,000 us.
    struct timeval wait = {static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
    return ::setsockopt(m_Fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof(wait)) == 0 ? 1 : 0;
}

int XRBPipeConnection::Read(void* buffer, size_t size, size_t* bytesRead) {
    *bytesRead = 0;
    if (m_Fd < 0) {
        errno = EBADF;
        return 0;
    }
    for (;;) {
        struct iovec iov = {buffer, size};
        struct msghdr msg = {};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        // recvmsg is used because its flags report a message cut to fit the buffer, which the byte
        // count alone would not show.
        ssize_t n = ::recvmsg(m_Fd, &msg, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return 0;
        if (n == 0 && EndOfStream()) return 0;
        if (msg.msg_flags & MSG_TRUNC) {
            errno = EMSGSIZE;
            return 0;
        }
        *bytesRead = static_cast<size_t>(n);
        return 1;
    }
}

// A read of 0 bytes is an empty message or the end of the stream. It is the end when the peer has shut
// its side and nothing (not even a non-empty message) is queued behind it.
bool XRBPipeConnection::EndOfStream() const {
    struct pollfd p = {m_Fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) < 0) return true;
    // Without a hang-up the 0 bytes were a real empty message, and Read reports success with
    // length 0.
    if ((p.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) == 0) return false;
    char next = 0;
    for (;;) {
        // The peer has shut its side but may have sent more before that. Peeking leaves such a
        // message for the next Read, and MSG_DONTWAIT keeps the test from blocking.
        const ssize_t queued = ::recv(m_Fd, &next, 1, MSG_PEEK | MSG_DONTWAIT | MSG_TRUNC);
        if (queued < 0 && errno == EINTR) continue;
        return queued <= 0;
    }
}

int XRBPipeConnection::Peek() const {
    if (m_Fd < 0) return 0;
    struct pollfd p = {m_Fd, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0) return 0;
    // A hang-up counts even while unread messages are queued, so 0 does not mean there is nothing
    // left to read.
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return 0;
    return 1;
}

std::string XRBPipeConnection::GetFullName() const {
    return m_Record ? m_Record->fullName : std::string();
}

// May be called repeatedly: the descriptor becomes -1 and the record reference is dropped, so the
// count goes down once. The reference is released after the lock, since it may be the last one and
// free the mutex with the record.
void XRBPipeConnection::Close() {
    if (m_Fd >= 0) ::close(m_Fd);
    m_Fd = -1;
    if (m_Record) {
        {
            std::lock_guard<std::mutex> lock(m_Record->mu);
            --m_Record->openConnections;
        }
        m_Record->changed.notify_all();
        m_Record.reset();
    }
}

XRBPipe::XRBPipe(const std::string& pipeName, const std::string& machineName)
    : m_PipeName(pipeName.substr(0, kMaxPipeName)), m_MachineName(machineName.substr(0, kMaxMachineName)) {
    m_FullName = PipeDirectory() + "/" + m_PipeName;
}

XRBPipe::~XRBPipe() {
    Close();
}

int XRBPipe::Listen(void* serverArgument, XRBPipeConnectionFunction function, int maxInstances,
                    void* userValue, uint32_t bufferSize) {
    return StartListening(serverArgument, function, maxInstances, userValue, bufferSize, true);
}

int XRBPipe::ListenUnlessServed(void* serverArgument, XRBPipeConnectionFunction function, int maxInstances,
                                void* userValue, uint32_t bufferSize) {
    return StartListening(serverArgument, function, maxInstances, userValue, bufferSize, false);
}

int XRBPipe::StartListening(void* serverArgument, XRBPipeConnectionFunction function, int maxInstances,
                            void* userValue, uint32_t bufferSize, bool servedIsFailure) {
    // A pipe object serves one role at a time, so an earlier server or client connection is ended
    // first.
    Close();
    auto record = std::make_shared<XRBPipeRecord>();
    record->fullName = m_FullName;
    record->instanceID = platform::TickCount();
    record->bufferSize = bufferSize;
    record->serverArgument = serverArgument;
    record->singleConnection = maxInstances <= 0;
    // Zero or less becomes a single slot, and 255 or more becomes INT32_MAX, a count the open
    // connections do not reach in practice; 3 stays 3.
    record->maxInstances = maxInstances <= 0                     ? 1
                           : maxInstances >= kUnlimitedInstances ? INT32_MAX
                                                                 : maxInstances;
    record->function = function;
    record->userValue = userValue;
    record->allowedGroup = m_AllowedGroup;
    int fd = CreateEndpoint(record.get());
    // EADDRINUSE remains only when the endpoint could not be shown to be stale; ListenUnlessServed
    // turns that into -1.
    if (fd < 0 && errno == EADDRINUSE && !servedIsFailure) return -1;
    if (fd < 0) {
        PipeFailure("Unable to CreateNamedPipe (%s).", m_FullName);
        return 0;
    }
    record->listenFd = fd;
    record->listening.store(1);
    // The record is stored before the thread is launched so that Close can undo the endpoint if
    // the launch fails.
    m_Record = record;
    m_Mode = kModeServer;
    if (!platform::LaunchThread(&record->listener, [record] { Listener(record); })) {
        Close();
        PipeFailure("Unable to begin thread for named pipe %s.", m_FullName);
        return 0;
    }
    return 1;
}

int XRBPipe::TryConnect() {
    Close();
    m_Mode = kModeClient;
    sockaddr_un addr;
    if (!FillAddress(m_FullName, &addr)) {
        m_Mode = kModeNone;
        return 0;
    }
    // Each try uses a new socket and waits at most 3 s, so a server that stays busy costs about 30
    // s over 10 tries.
    for (int attempt = 0; attempt < kBusyTries; ++attempt) {
        int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (fd < 0) break;
        // A connect that finds the server's queue full waits up to kBusyWaitMs, then is tried again.
        struct timeval wait = {kBusyWaitMs / 1000, (kBusyWaitMs % 1000) * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof(wait));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
            // The send timeout was meant for connect alone; left in place, it would also make
            // later writes fail after 3 s.
            struct timeval none = {0, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof(none));
            m_Client.Reset(fd);
            return 1;
        }
        int error = errno;
        ::close(fd);
        // EAGAIN means the wait ran out and EINTR that a signal broke it, so both are tried again.
        // Other errors, such as a missing endpoint, end the attempts at once.
        if (error != EAGAIN && error != EINTR) break;
    }
    m_Mode = kModeNone;
    return 0;
}

int XRBPipe::Connect() {
    if (TryConnect() == 0) PipeFailure("Unable to CreateFile connection to (%s).", m_FullName);
    return 1;
}

void XRBPipe::Adopt(int fd) {
    Close();
    m_Client.Reset(fd);
    m_Mode = kModeClient;
}

void XRBPipe::Close() {
    m_Client.Close();
    // Moving the record out makes the server queries answer as for a closed pipe straight away,
    // while the local reference keeps it alive through the shutdown.
    std::shared_ptr<XRBPipeRecord> record = std::move(m_Record);
    m_Mode = kModeNone;
    if (!record) return;
    // Kept for GetOpenConnections; closing a later server replaces it, and the older one's
    // connections are then no longer counted here.
    m_ClosedRecord = record;
    record->running.store(0);
    {
        std::lock_guard<std::mutex> lock(record->mu);
        // The flag is set before the shutdown wakes accept, so the listener finds it already set.
        record->stopping = true;
        if (record->listenFd >= 0) ::shutdown(record->listenFd, SHUT_RDWR);
    }
    record->changed.notify_all();
    // The join runs without the lock, which the listener needs in order to leave its loop. The
    // descriptor is closed only afterwards, so its number cannot be reused while accept may still
    // be using it.
    if (record->listener.joinable()) record->listener.join();
    std::lock_guard<std::mutex> lock(record->mu);
    if (record->listenFd >= 0) ::close(record->listenFd);
    record->listenFd = -1;
    RemoveEndpointLocked(record.get());
}

void XRBPipe::WriteClient(const void* buffer, size_t length) {
    if (Write(buffer, length) == 0) PipeFailure("Error during WriteClient on (%s).", m_FullName);
}

void XRBPipe::ReadClient(void* buffer, size_t size, size_t* bytesRead) {
    if (Read(buffer, size, bytesRead) == 0) PipeFailure("Error during ReadClient on (%s).", m_FullName);
}

uint32_t XRBPipe::GetInstanceID() const {
    return m_Record ? m_Record->instanceID : 0;
}

int XRBPipe::IsRunning() const {
    return m_Record ? m_Record->running.load() : 0;
}

// The flag is not cleared when a single-client server removes its endpoint, so it stays 1 until
// Close.
int XRBPipe::IsListening() const {
    return m_Record ? m_Record->listening.load() : 0;
}

// With no server there is no listener to wait for, hence 1.
int XRBPipe::IsListenerDone() const {
    return m_Record ? m_Record->listenerDone.load() : 1;
}

int XRBPipe::GetOpenConnections() const {
    // After Close the connections handed out run on; they are counted until their functions close them.
    const std::shared_ptr<XRBPipeRecord>& record = m_Record ? m_Record : m_ClosedRecord;
    if (!record) return 0;
    std::lock_guard<std::mutex> lock(record->mu);
    return record->openConnections;
}

void* XRBPipe::GetServerArgument() const {
    return m_Record ? m_Record->serverArgument : nullptr;
}

// Applies to all servers in the process, running ones included, from their next accept; a negative
// value restores the effective user.
void XRBPipe::SetAcceptedUserForTest(int64_t uid) {
    g_acceptedUser.store(uid);
}
