/*
 * Moves the bytes of a TCP connection, with non-blocking system calls on the caller's thread where
 * possible and through asio otherwise. FwzSocket owns the descriptor, a read-ahead buffer under
 * m_recvLock and a send queue under m_lock. TcpRecv and TcpSend each track one request at a time
 * on such a socket; when asio finishes, they pass the outcome and themselves to the global pool,
 * and their completion methods end or continue the request. System errors are translated to
 * Winsock numbers on the way, and FwzEventPool recycles the events that sends wait on.
 */
#include "transport/fwz/fwz_socket.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <asio/write.hpp>
#include <cerrno>
#include <cstring>

#include "transport/common/fwz_trace.h"
#include "transport/fwz/fwz.h"
#include "transport/fwz/fwz_private.h"

namespace {

// A closed stream yields 0 like success, so a receiver has to recognize it by the missing bytes.
// The aborted case is tested before the category because asio reports it as a system error too,
// which would otherwise be translated as an ordinary errno.
uint32_t CodeOf(const asio::error_code& error) {
    if (!error || error == asio::error::eof) return 0;
    if (error == asio::error::operation_aborted) return 995;
    if (error.category() == asio::system_category()) return FwzSocketErrorCode(error.value());
    return FWZ_E_BROKEN;
}

}  // namespace

// Translates errno to the matching Winsock number, for example ECONNRESET to 10054. Some causes
// share a number: EBADF and ENOTSOCK both give 10038. An errno without an entry is returned
// unchanged, so it stays nonzero.
uint32_t FwzSocketErrorCode(int errnoValue) {
    switch (errnoValue) {
        case 0:
            return 0;
        case EINTR:
            return 10004;
        case EBADF:
            return 10038;
        case EFAULT:
            return 10014;
        case EINVAL:
            return 10022;
        case EMFILE:
            return 10024;
        // EWOULDBLOCK has the same value on Linux, where a second case label for it would not
        // compile.
        case EAGAIN:
            return 10035;
        case EINPROGRESS:
            return 10036;
        case EALREADY:
            return 10037;
        case ENOTSOCK:
            return 10038;
        case EMSGSIZE:
            return 10040;
        case ENOPROTOOPT:
            return 10042;
        case EOPNOTSUPP:
            return 10045;
        case EAFNOSUPPORT:
            return 10047;
        case EADDRINUSE:
            return 10048;
        case EADDRNOTAVAIL:
            return 10049;
        case ENETDOWN:
            return 10050;
        case ENETUNREACH:
            return 10051;
        case ECONNABORTED:
            return 10053;
        case ECONNRESET:
            return 10054;
        case ENOBUFS:
            return 10055;
        case EISCONN:
            return 10056;
        case ENOTCONN:
            return 10057;
        case EPIPE:
        case ESHUTDOWN:
            return 10058;
        case ETIMEDOUT:
            return 10060;
        case ECONNREFUSED:
            return 10061;
        case EHOSTDOWN:
            return 10064;
        case EHOSTUNREACH:
            return 10065;
        default:
            return static_cast<uint32_t>(errnoValue);
    }
}

// The asio socket starts without a descriptor and gets it in JoinPortLocked.
FwzSocket::FwzSocket(asio::io_context& port, int fd) : m_fd(fd), m_socket(port) {}

// On failure the descriptor is not closed and remains the caller's; on success the returned object
// closes it. The object has to live in a shared_ptr because its asynchronous operations take
// references to it with shared_from_this.
std::shared_ptr<FwzSocket> FwzSocket::Attach(CIOPortThreadPool& pool, int fd, uint32_t* error) {
    if (!pool.Started()) {
        *error = FWZ_ERROR_BAD_ENVIRONMENT;
        return nullptr;
    }
    if (fd < 0) {
        *error = FwzSocketErrorCode(EBADF);
        return nullptr;
    }
    *error = 0;
    return std::shared_ptr<FwzSocket>(new FwzSocket(pool.Context(), fd));
}

// Once joined, the asio socket owns the descriptor, so exactly one of the two branches may close
// it. Pending operations hold a reference to the object, so this does not run while one is
// outstanding.
FwzSocket::~FwzSocket() {
    asio::error_code ignored;
    if (m_socket.is_open())
        m_socket.close(ignored);
    else if (m_fd >= 0)
        ::close(m_fd);
}

// The descriptor joins the port's reactor only with its first operation through the port: a connection
// served on its callers' threads is never woken there for the bytes it receives.
uint32_t FwzSocket::JoinPortLocked() {
    // Repeated calls are cheap and keep the first assignment. The caller holds m_lock, so two
    // threads cannot both assign the descriptor.
    if (m_socket.is_open()) return 0;
    asio::error_code code;
    m_socket.assign(asio::ip::tcp::v4(), m_fd, code);
    return code ? (CodeOf(code) ? CodeOf(code) : FWZ_E_BROKEN) : 0;
}

// The unread bytes lie between m_aheadStart and m_aheadEnd. With 10 bytes there, a request for 4
// moves the start to 4 and leaves 6; taking the last byte resets both to 0. The caller holds
// m_recvLock.
size_t FwzSocket::TakeBufferedLocked(void* data, size_t size) {
    size_t take = m_aheadEnd - m_aheadStart;
    if (take > size) take = size;
    if (take == 0) return 0;
    std::memcpy(data, m_ahead.get() + m_aheadStart, take);
    m_aheadStart += take;
    if (m_aheadStart == m_aheadEnd) m_aheadStart = m_aheadEnd = 0;
    return take;
}

size_t FwzSocket::TakeBuffered(void* data, size_t size) {
    std::lock_guard<std::mutex> guard(m_recvLock);
    return TakeBufferedLocked(data, size);
}

bool FwzSocket::HasBuffered() {
    std::lock_guard<std::mutex> guard(m_recvLock);
    return m_aheadEnd != m_aheadStart;
}

// Returns 1 when the request has ended and 0 when no bytes are available yet. An end with no error
// and no bytes means that the peer closed the stream, or that the caller asked for 0 bytes.
int FwzSocket::ReceiveNow(void* data, size_t size, size_t* received, uint32_t* error) {
    std::lock_guard<std::mutex> guard(m_recvLock);
    *error = 0;
    *received = TakeBufferedLocked(data, size);
    if (*received != 0 || size == 0) return 1;
    // A large request goes straight into the caller's buffer; a small one reads ahead.
    bool direct = size >= kReadAhead;
    // Allocated with the first small request, so a connection that makes only large ones never
    // pays for the buffer. It holds no unread bytes at this point and may be overwritten.
    if (!direct && !m_ahead) m_ahead.reset(new uint8_t[kReadAhead]);
    for (;;) {
        ssize_t got = ::recv(m_fd, direct ? data : m_ahead.get(), direct ? size : kReadAhead, MSG_DONTWAIT);
        if (got >= 0) {
            if (direct || got == 0) {
                *received = static_cast<size_t>(got);
                return 1;
            }
            // What the caller did not ask for waits here for the next call: if 300 bytes arrive
            // for a request of 20, then 280 remain.
            m_aheadStart = 0;
            m_aheadEnd = static_cast<size_t>(got);
            *received = TakeBufferedLocked(data, size);
            return 1;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        *error = FwzSocketErrorCode(errno);
        return 1;
    }
}

// Does one receive, which may deliver fewer bytes than asked. It does not look at the read-ahead
// buffer, so those bytes must be taken first or the stream gets out of order. The memory has to
// stay valid until done runs.
void FwzSocket::AsyncReceive(void* data, size_t size, Done done) {
    // The completion may run on another worker before this call returns, and the last owner may let go of
    // the socket then: the reference taken here keeps the lock alive until it is released.
    std::shared_ptr<FwzSocket> self = shared_from_this();
    std::lock_guard<std::mutex> guard(m_lock);
    if (uint32_t error = JoinPortLocked()) {
        // Posted instead of called directly, because m_lock is held here and done could call back
        // into this socket.
        asio::post(m_socket.get_executor(), [self, error, done = std::move(done)] { done(error, 0); });
        return;
    }
    m_socket.async_receive(asio::buffer(data, size),
                           [self, done = std::move(done)](const asio::error_code& error, size_t bytes) {
                               done(CodeOf(error), error == asio::error::eof ? 0 : bytes);
                           });
}

// Returns 1 when the send has ended, with the result in *error and done never called, and 0 when
// done will report it later. The lock is held throughout, so no other send can slip between a part
// sent inline and its queued rest. The array of buffers is not needed after the call, but the
// memory they point to is needed until done runs.
int FwzSocket::Send(const asio::const_buffer* buffers, size_t count, bool allowInline, Done done,
                    uint32_t* error, platform::IoEvent* armed) {
    std::shared_ptr<FwzSocket> self = shared_from_this();
    std::unique_lock<std::mutex> guard(m_lock);
    *error = 0;
    size_t alreadySent = 0;
    constexpr size_t kMaxInline = 64;
    // Sending inline while others are queued or being written would overtake them and mix up the
    // stream.
    if (allowInline && !m_sending && m_sends.empty() && count <= kMaxInline) {
        iovec vectors[kMaxInline];
        size_t total = 0;
        for (size_t i = 0; i < count; ++i) {
            vectors[i].iov_base = const_cast<void*>(buffers[i].data());
            vectors[i].iov_len = buffers[i].size();
            total += buffers[i].size();
        }
        msghdr message{};
        message.msg_iov = vectors;
        message.msg_iovlen = count;
        ssize_t sent;
        do {
            // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a
            // signal that would end the process.
            sent = ::sendmsg(m_fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
        if (sent >= 0 && static_cast<size_t>(sent) == total) return 1;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            *error = FwzSocketErrorCode(errno);
            return 1;
        }
        if (sent > 0) alreadySent = static_cast<size_t>(sent);
    }
    // The rest goes through the port.
    if (uint32_t failed = JoinPortLocked()) {
        *error = failed;
        return 1;
    }
    // Reset before the entry is queued: the completion may set the event on another worker at
    // once, and a later reset would wipe that out.
    if (armed != nullptr) armed->Reset();
    std::vector<asio::const_buffer> rest;
    // Drops what already went out. With buffers of 100 and 200 bytes and 150 sent, the first is
    // skipped whole and the second starts at offset 50. Empty buffers fall away too.
    size_t skip = alreadySent;
    for (size_t i = 0; i < count; ++i) {
        if (skip >= buffers[i].size()) {
            skip -= buffers[i].size();
            continue;
        }
        rest.push_back(asio::const_buffer(static_cast<const uint8_t*>(buffers[i].data()) + skip,
                                          buffers[i].size() - skip));
        skip = 0;
    }
    m_sends.push_back(PendingSend{std::move(rest), std::move(done), alreadySent});
    if (!m_sending) StartSendLocked();
    return 0;
}

// Sends what the kernel accepts now and never queues. A result of 0 without an error means that
// the socket is full, that other sends are pending, or that there are too many buffers; a partial
// count leaves the rest to the caller.
size_t FwzSocket::TrySend(const asio::const_buffer* buffers, size_t count, uint32_t* error) {
    *error = 0;
    constexpr size_t kMaxInline = 64;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_sending || !m_sends.empty() || count > kMaxInline) return 0;
    iovec vectors[kMaxInline];
    for (size_t i = 0; i < count; ++i) {
        vectors[i].iov_base = const_cast<void*>(buffers[i].data());
        vectors[i].iov_len = buffers[i].size();
    }
    msghdr message{};
    message.msg_iov = vectors;
    message.msg_iovlen = count;
    ssize_t sent;
    do {
        sent = ::sendmsg(m_fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent >= 0) return static_cast<size_t>(sent);
    if (errno != EAGAIN && errno != EWOULDBLOCK) *error = FwzSocketErrorCode(errno);
    return 0;
}

// Keeps one async_write running at a time, since each may take several writes and two would
// interleave their bytes. The caller holds m_lock and the queue is not empty.
void FwzSocket::StartSendLocked() {
    m_sending = true;
    asio::async_write(m_socket, m_sends.front().buffers,
                      [self = shared_from_this()](const asio::error_code& error, size_t bytes) {
                          Done done;
                          size_t alreadySent = 0;
                          {
                              std::lock_guard<std::mutex> guard(self->m_lock);
                              // The entry leaves the queue and the next write starts under the
                              // lock, but done runs after the lock is released, because it may
                              // call Send, which takes the same lock.
                              done = std::move(self->m_sends.front().done);
                              alreadySent = self->m_sends.front().alreadySent;
                              self->m_sends.pop_front();
                              self->m_sending = false;
                              if (!self->m_sends.empty()) self->StartSendLocked();
                          }
                          // Adds the part sent inline, so the receiver of the count can compare it
                          // with the full size. A failure is never reported as 0.
                          done(error ? (CodeOf(error) ? CodeOf(error) : FWZ_E_BROKEN) : 0,
                               bytes + alreadySent);
                      });
}

// Ends traffic in both directions but keeps the descriptor open until the destructor, so its
// number cannot be reused for another file while threads still work with it.
void FwzSocket::Shutdown() {
    if (m_fd >= 0) ::shutdown(m_fd, SHUT_RDWR);
}

// Frees the idle events only; one that is still lent out belongs to its borrower.
FwzEventPool::~FwzEventPool() {
    for (platform::IoEvent* event : m_idle) delete event;
}

// A reused event may still be set from its last send. FwzSocket::Send resets it before queueing.
platform::IoEvent* FwzEventPool::Take() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_idle.empty()) {
        platform::IoEvent* event = m_idle.back();
        m_idle.pop_back();
        return event;
    }
    auto* event = new platform::IoEvent(true, true);
    FWZ_ASSERT(event->Valid(), "m_hDone != NULL");
    ++m_created;
    return event;
}

void FwzEventPool::Give(platform::IoEvent* event) {
    std::lock_guard<std::mutex> guard(m_lock);
    // m_created counts lent and idle events together. With 1025 created and one idle, a returned
    // event is deleted and the count falls to 1024, so the next one is kept again.
    if (m_created > 1024 && !m_idle.empty()) {
        delete event;
        --m_created;
        return;
    }
    m_idle.push_back(event);
}

TcpRecv::TcpRecv(FwzSocket* socket, uintptr_t key, FwzRecvRoutine routine, uintptr_t context)
    : m_socket(socket), m_key(key), m_routine(routine), m_context(context) {}

// Starts a new request and clears the state of the previous one. If buffered bytes already satisfy
// it, the end is still queued to the pool, so the routine never runs inside Post.
void TcpRecv::Post(void* data, uint32_t size, bool receiveAll) {
    m_data = static_cast<uint8_t*>(data);
    m_wanted = size;
    m_received = 0;
    m_receiveAll = receiveAll;
    m_error = 0;
    if (Continue()) FwzGlobal().pool.QueueWork([this] { Finish(m_error); });
}

// Returns true when buffered bytes have satisfied the request, and false when a receive is pending
// and a completion will follow.
bool TcpRecv::Continue() {
    // Bytes already read ahead are taken first, without a system call.
    while (m_received < m_wanted) {
        size_t got = m_socket->TakeBuffered(m_data + m_received, m_wanted - m_received);
        if (got == 0) break;
        m_received += static_cast<uint32_t>(got);
        if (!m_receiveAll) break;
    }
    if (m_received == m_wanted || (!m_receiveAll && m_received != 0)) {
        m_error = 0;
        return true;
    }
    // The completion may run on another worker and end the request before this call returns, so no
    // member is touched afterwards.
    m_socket->AsyncReceive(m_data + m_received, m_wanted - m_received, [this](uint32_t error, size_t bytes) {
        FwzGlobal().pool.Complete(m_key, this, error, static_cast<uint32_t>(bytes));
    });
    return false;
}

void TcpRecv::OnCompletion(uintptr_t, uint32_t bytesTransferred) {
    m_received += bytesTransferred;
    // A request for all bytes goes on until it is full: of 100 wanted, 40 arriving now leave 60
    // for another round. A completion with 0 bytes ends it, as the peer has closed.
    if (m_receiveAll && m_received < m_wanted && bytesTransferred != 0) {
        if (Continue()) Finish(m_error);
        return;
    }
    Finish(bytesTransferred == 0 && m_wanted != 0 ? FWZ_WSAEDISCON : 0);
}

void TcpRecv::OnFailure(uintptr_t, uint32_t error) {
    FWZ_TRACE_D("FWZ : Got Overlapped error: %u for TcpRecv().", error);
    Finish(error);
}

// The routine also learns how many bytes came in before an error. It is called last, so nothing of
// the item is used after it.
void TcpRecv::Finish(uint32_t error) {
    m_error = error;
    m_routine(error, m_received, 0, m_context);
}

TcpSend::TcpSend(FwzSocket* socket, uintptr_t key, FwzSendDoneRoutine routine, uintptr_t context)
    : m_socket(socket), m_key(key), m_routine(routine), m_context(context) {}

// The event goes back to the pool, so the item may only be destroyed once its send has completed.
TcpSend::~TcpSend() {
    if (m_hDone) FwzGlobal().eventPool.Give(m_hDone);
}

// Returns true when the send ended within the call, with the result in m_error and m_transferred.
// After false the end comes from a worker, through the routine or the event.
bool TcpSend::Post(const asio::const_buffer* buffers, size_t count, bool allowInline) {
    if (count > kMaxBuffers) count = kMaxBuffers;
    m_count = count;
    m_total = 0;
    for (size_t i = 0; i < count; ++i) {
        m_buffers[i] = buffers[i];
        m_total += static_cast<uint32_t>(buffers[i].size());
    }
    m_error = 0;
    m_transferred = 0;
    // With a routine the end must always come from a worker, so inline sending is ruled out. An
    // event is needed only without one, and it is kept for later posts of the same item.
    allowInline = allowInline && m_routine == nullptr;
    if (m_routine == nullptr && m_hDone == nullptr) m_hDone = FwzGlobal().eventPool.Take();
    // Cleared before the send starts, because its completion can arrive on a worker before Send
    // returns.
    m_completed.store(false);
    uint32_t error = 0;
    int ended = m_socket->Send(
        m_buffers, m_count, allowInline,
        [this](uint32_t error, size_t bytes) {
            FwzGlobal().pool.Complete(m_key, this, error, static_cast<uint32_t>(bytes));
        },
        &error, m_hDone);
    if (ended && !allowInline) {
        // Only a failure ends a send that may not end inline: its completion still comes on a worker.
        FwzGlobal().pool.QueueWork([this, error] { Finish(error, 0); });
        return false;
    }
    if (ended) {
        m_error = error;
        m_transferred = error == 0 ? m_total : 0;
        m_completed.store(true);
        return true;
    }
    return false;
}

// Valid only for an item without a routine that has been posted, since otherwise no event was
// taken.
void TcpSend::Wait() {
    m_hDone->Wait(platform::kWaitForever);
}

void TcpSend::OnCompletion(uintptr_t, uint32_t bytesTransferred) {
    // The count includes bytes sent inline before queueing, so it equals the total exactly when
    // everything went out.
    Finish(bytesTransferred == m_total ? 0 : FWZ_E_SHORT_SEND, bytesTransferred);
}

void TcpSend::OnFailure(uintptr_t, uint32_t error) {
    Finish(error, 0);
}

void TcpSend::Finish(uint32_t error, uint32_t bytes) {
    m_error = error;
    m_transferred = bytes;
    // The flag and the event are the last touches of the item by the worker: the owner may free it then.
    if (m_routine) {
        m_completed.store(true);
        m_routine(error, bytes, m_context);
        return;
    }
    // Copied before the flag is stored, because reading m_hDone afterwards could touch an item
    // that its owner has already freed.
    platform::IoEvent* done = m_hDone;
    m_completed.store(true);
    done->Set();
}
