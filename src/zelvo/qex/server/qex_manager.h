// QEX::QexManager, the QEX server of the process. The Zelvo controller hands it every event to publish: it
// numbers the event with the message sequence, keeps it in the output queue until the connection's sender
// takes it, then in the retransmit queue until the client acknowledges it. Both queues together are bounded
// by count (the output queue limit) and, while the process's memory passes a configured threshold, held at
// the minimum queue size; the oldest events go first (retransmit queue first), each deletion counted and
// traced, each change of the limit state raised once as an event. The inbound half (the client's requests,
// heartbeats and application messages) is in qex_protocol.cpp.
//
// One lock (the queue lock) guards the queues and the numbers; no lock is held while a thread is stopped.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/event.h"
#include "zelvo/qex/event_counter.h"
#include "zelvo/qex/server/connection_handler.h"
#include "zelvo/qex/server/qex_perf_monitor.h"
#include "zelvo/qex/server/qex_service.h"
#include "zelvo/qex/wire_formatter.h"

namespace QEX {

// LNQ events of the queue limits.
inline constexpr uint32_t kEventQueueNormal = 0x6158800A;
inline constexpr uint32_t kEventQueueLimit = 0xA158800B;
inline constexpr uint32_t kEventWarningOverflow = 0xA1588008;
inline constexpr uint32_t kEventWarningHeld = 0xA158800C;
inline constexpr uint32_t kEventCriticalOverflow = 0xE1588009;
inline constexpr uint32_t kEventCriticalHeld = 0xE158800F;

// The process's private committed bytes; a test gives fake figures.
class ProcessMemorySource {
  public:
    virtual ~ProcessMemorySource() = default;
    // 0 when it cannot be measured.
    virtual uint64_t PrivateBytes() = 0;
};
// Anonymous resident and swapped memory of this process (/proc/self/status).
class SystemMemorySource : public ProcessMemorySource {
  public:
    uint64_t PrivateBytes() override;

  private:
    std::mutex lock_;
    bool measured_ = false;
    std::chrono::steady_clock::time_point last_;
    uint64_t bytes_ = 0;
};

// The WUJ relay beside the QEX port; its handler comes from the relay's own folder, installed at start-up.
// None installed: the service runs without a relay.
using WujRelayFactory = std::shared_ptr<ConnectionHandler> (*)(const std::string& address, uint16_t port,
                                                               uint32_t responseTimeoutMs,
                                                               uint32_t heartbeatIntervalMs,
                                                               uint16_t maxHeartbeatCount);
void SetWujRelayFactory(WujRelayFactory factory);

class QexManager : public ServiceInterface, public DequeuingInterface {
  public:
    QexManager(const ConfigurationInterface& configuration, MessageSequenceInterface* sequence,
               std::shared_ptr<ProcessMemorySource> memory = std::make_shared<SystemMemorySource>());
    ~QexManager() override;

    // ServiceInterface
    void AcknowledgeSequenceFromPeer(const MessageSequenceInterface& sequence) override;
    uint64_t GetLastAckSeqNumber() override;
    uint64_t GetLastAssignedSeqNumber() override;
    uint32_t GetOutputQueueSize() override;
    uint32_t GetRetransmitQueueSize() override;
    bool Queue(std::shared_ptr<const EventInterface> payload) override;
    void RegisterObserver(const std::string& msgType,
                          std::shared_ptr<ApplicationMsgObserverInterface> observer) override;
    bool Start(const std::string& serverType, int32_t peripheralID, int16_t peripheralType,
               int32_t logicalControllerID) override;
    bool Stop() override;
    void UnregisterObserver(const std::string& msgType) override;
    bool IsConnected() override;
    bool IsSending() override;
    bool IsEnabled() override { return true; }
    int32_t GetConnectionsAccepted(bool reset) override;
    int32_t GetConnectionsEnded(bool reset) override;
    int32_t GetHeartbeatTimeouts(bool reset) override;
    int32_t GetHeartbeatCountdown() override;
    int32_t GetConnectCount1(bool reset) override { return Take(connect1_, reset); }
    int32_t GetConnectCount2(bool reset) override { return Take(connect2_, reset); }
    int32_t GetStartDataCount1(bool reset) override { return Take(startData1_, reset); }
    int32_t GetStartDataCount2(bool reset) override { return Take(startData2_, reset); }
    int32_t GetDeletedMessages(bool reset) override;
    void SetHeartbeatResponses(bool suppress) override;

    // DequeuingInterface
    void HandleInboundLine(std::string_view line) override;
    std::shared_ptr<platform::IoEvent> GetDataReadyEvent() override { return dataReady_; }
    std::shared_ptr<const QexEvent> GetNextMessage() override {
        return GetNextMessage(StartSequenceNumber());
    }
    void RequeueLastMessage() override;
    std::string Encode(const QexMessage& message) override { return WireFormatter::Encode(message); }

    std::shared_ptr<const QexEvent> GetNextMessage(uint64_t startSequenceNum);
    // Deletes every held event up to number (both queues; 0 with refetch: all) and, with refetch, moves the
    // retransmit queue's events above it back to the front of the output queue.
    void AcknowledgeUpTo(uint64_t number, bool refetch);
    uint64_t GetOldestSequenceNumber();
    // The numbers held, oldest first (tests and dumps).
    std::deque<uint64_t> OutputNumbers();
    std::deque<uint64_t> RetransmitNumbers();
    uint32_t GetMaxQueueSize() const { return maxQueueSize_; }
    uint32_t GetMinQueueSize() const { return minQueueSize_; }
    uint32_t GetLastLimitEvent();
    bool IsStarted();
    // The port the QEX connection listens on (the bound one once listening), 0 before Start.
    uint16_t GetBoundPort();
    std::shared_ptr<QEXConnectionHandler> GetConnectionHandler();

    // Protocol handling (qex_protocol.cpp), on the connection's receiver thread.
    void HandleMessage(const std::shared_ptr<QexMessage>& message);
    bool SendQexMessage(const QexMessage& message);

  private:
    struct Threshold {
        uint32_t mb = 0;
        bool raised = false;
        uint64_t bytes = 0;
        uint64_t abateBytes = 0;
    };

    static int32_t Take(std::atomic<int32_t>& counter, bool reset) {
        return reset ? counter.exchange(0) : counter.load();
    }
    uint64_t StartSequenceNumber();
    void EnqueueLocked(std::shared_ptr<const QexEvent> event);
    uint32_t CheckLimitsLocked();
    bool DeleteOldestLocked(std::deque<std::shared_ptr<const QexEvent>>& queue, const char* name,
                            std::atomic<int32_t>& deleted);
    bool ProcessRetransmitQueueLocked(uint64_t number, bool refetch);
    void TrimOutputQueueLocked(uint64_t number);
    void SignalDataReadyLocked();
    void PerfmonThread();
    void StopPerfmon();

    void HandleRequest(const QexRequest& request);
    bool ProcessConnectRequest(const QexRequest& request);
    bool ProcessStartDataRequest(const QexStartDataRequest& request);
    bool ProcessSeqNumAckRequest(const QexSeqNumAckRequest& request);
    void HandleHeartbeatRequest(const QexHeartbeatReq& request);
    void DispatchApplicationMessage(const QexApplicationData& message);
    bool SendGenericAck(const std::string& requestId);

    // Values of Start.
    int32_t logicalControllerID_ = 0;
    int32_t peripheralID_ = 0;
    int16_t peripheralType_ = 0;
    std::string serverType_;
    bool started_ = false;

    // Configuration.
    uint16_t listeningPort_;
    uint16_t wujListeningPort_;
    std::string listeningAddress_;
    uint16_t heartbeatInterval_;
    uint16_t heartbeatCount_;
    uint32_t maxQueueSize_;
    uint32_t minQueueSize_;
    uint32_t wujResponseTimeout_;
    uint32_t wujHeartbeatInterval_;
    uint16_t wujMaxHeartbeatCount_;
    uint32_t criticalOverflowDeleteCount_;
    std::optional<Threshold> warning_;
    std::optional<Threshold> critical_;
    std::string registryBase_;
    uint16_t dscp_;

    uint32_t lastLimitEvent_ = 0;
    std::shared_ptr<ProcessMemorySource> memory_;
    std::deque<std::shared_ptr<const QexEvent>> xmit_;
    std::deque<std::shared_ptr<const QexEvent>> rexmit_;
    std::shared_ptr<platform::IoEvent> dataReady_;
    std::atomic<int32_t> deletedXmit_{0};
    std::atomic<int32_t> deletedRexmit_{0};
    uint64_t startSequenceNum_ = 0;
    uint64_t lastAckSequenceNum_ = 0;
    uint64_t highestSent_ = 0;  // the highest number handed to the sender
    std::mutex queueLock_;

    std::shared_ptr<QEXConnectionHandler> handler_;
    std::shared_ptr<ConnectionHandler> wujHandler_;
    MessageSequenceInterface* sequence_;
    WireFormatter formatter_;
    std::multimap<std::string, std::shared_ptr<ApplicationMsgObserverInterface>> observers_;
    std::atomic<int32_t> connect1_{0};
    std::atomic<int32_t> connect2_{0};
    std::atomic<int32_t> startData1_{0};
    std::atomic<int32_t> startData2_{0};
    EventCounterManager eventCounters_;
    std::shared_ptr<EventCounter> allEvents_;
    std::atomic<bool> suppressHeartbeatResponses_{false};

    std::shared_ptr<CQexPerfMonitor> perf_;
    std::mutex perfLock_;  // the monitor reference, shared with the perfmon thread
    platform::Event perfStop_{true, false};
    std::thread perfThread_;
};

}  // namespace QEX
