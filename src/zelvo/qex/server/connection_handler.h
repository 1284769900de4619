// The transport side of the QEX server. ConnectionHandler owns the listening socket and the listener thread;
// QEXConnectionHandler serves one Zelvo client at a time: a receiver thread reads its lines (and runs the
// heartbeat ticks) and hands them to the service's DequeuingInterface, and, once the client asked for data, a
// sender thread writes the service's queued events. Every write to the client goes through writeToClient
// under one write lock taken with a one-second time-out. A second client waits in the listen backlog until
// the first connection has ended.
//
// Threads are joined, never waited on under a lock; Stop ends every thread that Start started.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/event.h"
#include "platform/io_event.h"
#include "zelvo/qex/server/heartbeat_mgr.h"
#include "zelvo/qex/server/line_connection.h"
#include "zelvo/qex/server/qex_service.h"

// LNQ events of the QEX connection.
inline constexpr uint32_t kQexEventListening = 0x61588000;
inline constexpr uint32_t kQexEventFailure = 0xE1588001;
inline constexpr uint32_t kQexEventNullService = 0x61588002;
inline constexpr uint32_t kQexEventWaiting = 0xA1588003;
inline constexpr uint32_t kQexEventAccepted = 0x61588004;
inline constexpr uint32_t kQexEventSenderStarted = 0x61588005;
inline constexpr uint32_t kQexEventConnectionEnded = 0xA1588006;
inline constexpr uint32_t kQexEventAcceptLoopEnded = 0x61588007;

// A lock taken with a time-out (the write lock of a connection).
class TimedLock {
  public:
    bool TryLockFor(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> hold(mutex_);
        if (!free_.wait_for(hold, timeout, [this] { return !held_; })) return false;
        held_ = true;
        return true;
    }
    void Unlock() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            held_ = false;
        }
        free_.notify_one();
    }

  private:
    std::mutex mutex_;
    std::condition_variable free_;
    bool held_ = false;
};

class ConnectionHandler {
  public:
    ConnectionHandler(std::string name, std::string address, uint16_t port);
    // Stops first.
    virtual ~ConnectionHandler();
    ConnectionHandler(const ConnectionHandler&) = delete;
    ConnectionHandler& operator=(const ConnectionHandler&) = delete;

    // → the running flag after the attempt. Binding and listening happen on the listener thread.
    bool Start();
    // → false when the listener thread ran into trouble ending (it is joined in every case).
    bool Stop();
    virtual void Reset(const std::string& reason) = 0;

    // Waits (bounded) until the listener is bound and listening → true; for callers that need the port.
    bool WaitListening(uint32_t timeoutMs);
    // The configured port, or the bound one once listening (port 0 lets the system choose).
    uint16_t GetListeningPort() const { return boundPort_.load() != 0 ? boundPort_.load() : port_; }
    const std::string& GetListeningAddress() const { return address_; }
    void SetDSCP(uint16_t dscp) { dscp_ = dscp; }
    uint16_t GetDSCP() const { return dscp_; }
    bool IsRunning() const { return running_.load(); }
    std::string GetFailureText() const;

  protected:
    virtual bool IsWireTraceEnabled() const;
    virtual void OnListening() {}
    virtual void OnFailure(const std::string& /*text*/) {}
    virtual void UpdateQoS() {}
    virtual int GetListenBacklog() const { return 1; }
    virtual void ServeConnections() = 0;

    // Records text as the failure text unless one is recorded.
    void RecordFailure(const std::string& text);
    void ClearFailure();
    std::shared_ptr<Listener> CopyListener();

    const std::string name_;
    const std::string address_;
    const uint16_t port_;
    std::atomic<uint16_t> boundPort_{0};
    uint16_t dscp_ = 0;
    std::atomic<bool> running_{false};
    std::recursive_mutex lock_;  // Start, Stop, Reset
    std::mutex connLock_;        // the listener and client references
    std::shared_ptr<Listener> listener_;

  private:
    void ListenerThread();

    mutable std::mutex failureLock_;
    std::string failure_;
    std::thread listenerThread_;
    platform::Event listening_{true, false};
};

class QEXConnectionHandler : public ConnectionHandler, public HeartbeatOwner {
  public:
    QEXConnectionHandler(QEX::DequeuingInterface* manager, std::string address, uint16_t port,
                         uint32_t heartbeatInterval, uint32_t heartbeatCount);
    ~QEXConnectionHandler() override;

    void Reset(const std::string& reason) override;
    bool SendHeartbeatReq(const QEX::QexHeartbeatReq& request) override;

    // Starts the sender thread for the connected client (nothing when it runs) → whether it runs.
    bool DrainMessages();
    bool writeToClient(const std::string& line);
    void OnHeartbeatResponse(uint64_t timestamp) { heartbeat_.OnResponse(timestamp); }

    int32_t GetConnectionsAccepted(bool reset) { return reset ? accepted_.exchange(0) : accepted_.load(); }
    int32_t GetConnectionsEnded(bool reset) { return reset ? ended_.exchange(0) : ended_.load(); }
    int32_t GetHeartbeatTimeouts(bool reset) { return static_cast<int32_t>(heartbeat_.GetTimeouts(reset)); }
    int32_t GetHeartbeatCountdown() const { return heartbeat_.GetCountdown(); }
    bool HasConnection();
    bool IsSending() const { return senderRunning_.load(); }

  protected:
    void OnListening() override;
    void OnFailure(const std::string& text) override;
    void UpdateQoS() override;
    void ServeConnections() override;

  private:
    void ReceiverThread();
    void SendThread();
    void StopSender();
    std::shared_ptr<Connection> CopyClient();

    QEX::DequeuingInterface* manager_;
    HeartbeatMgr heartbeat_{this};
    const uint32_t heartbeatInterval_;
    const uint32_t heartbeatCount_;
    std::shared_ptr<Connection> client_;
    std::thread receiver_;
    std::thread sender_;
    std::atomic<bool> senderRunning_{false};
    platform::IoEvent senderStop_{false, false};
    std::atomic<int32_t> accepted_{0};
    std::atomic<int32_t> ended_{0};
    TimedLock writeLock_;
};
