// The TCP socket of an FWZ connection and its overlapped operations: FwzSocket wraps the descriptor on the
// completion port (an Asio socket) and keeps sends in order; TcpRecv and TcpSend are the overlapped work
// items whose completions run on the completion port workers; FwzEventPool recycles their done events.
// Owned by the connection's control block; the descriptor closes only when the block is destroyed.
#pragma once

#include <asio/buffer.hpp>
#include <asio/ip/tcp.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/io_event.h"
#include "transport/common/completion_port.h"

// Winsock-style code of a socket errno (WSAEWOULDBLOCK 10035, WSAECONNREFUSED 10061, ...).
uint32_t FwzSocketErrorCode(int errnoValue);

class FwzSocket : public std::enable_shared_from_this<FwzSocket> {
  public:
    using Done = std::function<void(uint32_t error, size_t bytes)>;

    // Takes over the descriptor for the pool's port → the socket, or null and *error when that fails (the
    // caller keeps the descriptor). Every completion handler holds a reference, so the
    // socket and its locks outlive each operation that refers to them.
    static std::shared_ptr<FwzSocket> Attach(CIOPortThreadPool& pool, int fd, uint32_t* error);
    ~FwzSocket();
    FwzSocket(const FwzSocket&) = delete;
    FwzSocket& operator=(const FwzSocket&) = delete;

    int fd() const { return m_fd; }

    // Receiving. A receive on the caller's thread reads what the socket holds into a read-ahead buffer (up to
    // kReadAhead bytes in one system call), so a packet's header and body that have both arrived come in one
    // receive; later receives take from that buffer first.
    static constexpr size_t kReadAhead = 65536;
    // Up to `size` bytes without waiting → 1 with *received (0: the peer closed) and *error, or 0 when no
    // byte is there.
    int ReceiveNow(void* data, size_t size, size_t* received, uint32_t* error);
    // Up to `size` bytes of the read-ahead buffer, without any system call → the count.
    size_t TakeBuffered(void* data, size_t size);
    bool HasBuffered();
    // One receive of at most `size` bytes through the port; end of stream completes with error 0 and 0
    // bytes. Only for bytes past the read-ahead buffer (the caller takes that first).
    void AsyncReceive(void* data, size_t size, Done done);

    // Sends every byte of the buffers; sends leave in the order they were asked for. With allowInline and
    // nothing queued the bytes go at once on the caller's thread: the result is 1 and *error says how it
    // ended (`done` is not called). Otherwise the result is 0 and `done` runs on a completion port worker;
    // `armed` (may be null) is reset before the send is queued, so a completion cannot come before it.
    int Send(const asio::const_buffer* buffers, size_t count, bool allowInline, Done done, uint32_t* error,
             platform::IoEvent* armed = nullptr);

    // Sends as many bytes of the buffers as the socket takes without waiting, on the caller's thread, when
    // no send is queued or in progress (else nothing goes) → the count sent (a short count leaves the rest
    // to the caller, who sends it before anything else); *error is set when the socket failed.
    size_t TrySend(const asio::const_buffer* buffers, size_t count, uint32_t* error);

    // Ends both directions, which completes every operation in progress; the descriptor stays open until the
    // last reference goes.
    void Shutdown();

  private:
    FwzSocket(asio::io_context& port, int fd);
    struct PendingSend {
        std::vector<asio::const_buffer> buffers;
        Done done;
        size_t alreadySent = 0;  // bytes sent inline before the rest was queued
    };
    void StartSendLocked();
    uint32_t JoinPortLocked();
    size_t TakeBufferedLocked(void* data, size_t size);

    int m_fd;
    std::mutex m_lock;  // the Asio socket and the send queue
    asio::ip::tcp::socket m_socket;
    std::deque<PendingSend> m_sends;
    bool m_sending = false;

    std::mutex m_recvLock;  // the read-ahead buffer
    std::unique_ptr<uint8_t[]> m_ahead;
    size_t m_aheadStart = 0;
    size_t m_aheadEnd = 0;
};

// Pool of manual-reset completion events, created signalled. Idle events are reused; past 1024 created
// events a returned one is closed while others are idle.
class FwzEventPool {
  public:
    ~FwzEventPool();
    platform::IoEvent* Take();
    void Give(platform::IoEvent* event);

  private:
    std::mutex m_lock;
    std::vector<platform::IoEvent*> m_idle;
    size_t m_created = 0;
};

using FwzRecvRoutine = void (*)(uint32_t error, uint32_t bytes, uint32_t reserved, uintptr_t context);
using FwzSendDoneRoutine = void (*)(uint32_t error, uint32_t bytes, uintptr_t context);

// Overlapped receive of the overlapped calls: one buffer; with receive-all it posts again until every byte
// came. Bytes already read ahead are taken first; the routine always runs on a completion port worker.
// (A blocking receive waits on its own thread instead: FwzTcpReceiveExact.)
class TcpRecv : public TcpWorkLoad {
  public:
    TcpRecv(FwzSocket* socket, uintptr_t key, FwzRecvRoutine routine, uintptr_t context);
    void Post(void* data, uint32_t size, bool receiveAll);
    void OnCompletion(uintptr_t key, uint32_t bytesTransferred) override;
    void OnFailure(uintptr_t key, uint32_t error) override;

    FwzSocket* m_socket;
    uintptr_t m_key;
    uint8_t* m_data = nullptr;
    uint32_t m_wanted = 0;
    uint32_t m_received = 0;
    bool m_receiveAll = false;
    uint32_t m_error = 0;
    FwzRecvRoutine m_routine;
    uintptr_t m_context;

  private:
    bool Continue();
    void Finish(uint32_t error);
};

// Overlapped send of up to 32 buffers as one gathered send.
class TcpSend : public TcpWorkLoad {
  public:
    static constexpr size_t kMaxBuffers = 32;
    TcpSend(FwzSocket* socket, uintptr_t key, FwzSendDoneRoutine routine, uintptr_t context);
    ~TcpSend() override;
    // Starts the gathered send. With allowInline (an item without a routine whose owner waits for it) the
    // bytes may go at once: → true when the item ended so (m_error tells how; nothing is signalled).
    // Otherwise false: the routine runs on a worker, or m_completed and then m_hDone are set (Wait).
    bool Post(const asio::const_buffer* buffers, size_t count, bool allowInline = false);
    void Wait();
    void OnCompletion(uintptr_t key, uint32_t bytesTransferred) override;
    void OnFailure(uintptr_t key, uint32_t error) override;
    bool Completed() const { return m_completed.load(); }

    FwzSocket* m_socket;
    uintptr_t m_key;
    asio::const_buffer m_buffers[kMaxBuffers];
    size_t m_count = 0;
    uint32_t m_total = 0;
    uint32_t m_error = 0;
    uint32_t m_transferred = 0;
    FwzSendDoneRoutine m_routine;
    uintptr_t m_context;
    platform::IoEvent* m_hDone = nullptr;  // taken from the event pool when first needed
    std::atomic<bool> m_completed{true};

  private:
    void Finish(uint32_t error, uint32_t bytes);
};
