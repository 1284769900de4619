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
#include <mutex>
#include <vector>

#include "platform/io_event.h"
#include "transport/completion_port.h"

// Winsock-style code of a socket errno (WSAEWOULDBLOCK 10035, WSAECONNREFUSED 10061, ...).
uint32_t FwzSocketErrorCode(int errnoValue);

class FwzSocket {
  public:
    using Done = std::function<void(uint32_t error, size_t bytes)>;

    // Takes over the descriptor and attaches it to the pool's port → nullptr and *error when that fails.
    static FwzSocket* Attach(CIOPortThreadPool& pool, int fd, uint32_t* error);
    ~FwzSocket();

    int fd() const { return m_fd; }
    // One receive of at most `size` bytes; end of stream completes with error 0 and 0 bytes.
    void AsyncReceive(void* data, size_t size, Done done);
    // Sends every byte of the buffers; sends complete in the order they were asked for. With allowInline the
    // bytes may go at once on the caller's thread, which then also runs `done`; otherwise `done` runs on a
    // completion port worker.
    void AsyncSendAll(std::vector<asio::const_buffer> buffers, Done done, bool allowInline = false);
    // One receive without waiting → 1 with the bytes (0: end of stream) or an error code, 0 when nothing is
    // there.
    int ReceiveNow(void* data, size_t size, size_t* received, uint32_t* error);
    // Ends both directions, which completes every operation in progress; the descriptor stays open.
    void Shutdown();

  private:
    FwzSocket(asio::io_context& port, int fd);
    struct PendingSend {
        std::vector<asio::const_buffer> buffers;
        Done done;
        size_t alreadySent = 0;  // bytes sent inline before the rest was queued
    };
    void StartSendLocked();

    int m_fd;
    std::mutex m_lock;
    asio::ip::tcp::socket m_socket;
    std::deque<PendingSend> m_sends;
    bool m_sending = false;
};

// Pool of manual-reset completion events, created signalled. Idle events are reused; past 1024 created
// events a returned one is closed while others are idle.
class FwzEventPool {
  public:
    ~FwzEventPool();
    platform::IoEvent* Take();
    void Give(platform::IoEvent* event);
    size_t Created();

  private:
    std::mutex m_lock;
    std::vector<platform::IoEvent*> m_idle;
    size_t m_created = 0;
};

using FwzRecvRoutine = void (*)(uint32_t error, uint32_t bytes, uint32_t reserved, uintptr_t context);
using FwzSendDoneRoutine = void (*)(uint32_t error, uint32_t bytes, uintptr_t context);

// Overlapped receive: one buffer; with receive-all it posts again until every byte came.
class TcpRecv : public TcpWorkLoad {
  public:
    TcpRecv(FwzSocket* socket, uintptr_t key, FwzRecvRoutine routine, uintptr_t context);
    ~TcpRecv() override;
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
    platform::IoEvent* m_hDone = nullptr;

  private:
    void Issue();
    void Finish(uint32_t error);
};

// Overlapped send of up to 32 buffers as one gathered send.
class TcpSend : public TcpWorkLoad {
  public:
    static constexpr size_t kMaxBuffers = 32;
    TcpSend(FwzSocket* socket, uintptr_t key, FwzSendDoneRoutine routine, uintptr_t context);
    ~TcpSend() override;
    void Post(const asio::const_buffer* buffers, size_t count);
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
    platform::IoEvent* m_hDone = nullptr;
    std::atomic<bool> m_completed{true};

  private:
    void Finish(uint32_t error, uint32_t bytes);
};
