// The QEX service as the Zelvo controller and the connection see it. ServiceInterface: what the controller
// calls (queue events, start, stop, observers, counters); QexManager implements it, NullService stands in
// when the feature is disabled. DequeuingInterface: what the connection handler calls to hand over received
// lines and to take the events it sends. MessageSequenceInterface: the numbering the controller's sequence
// object (QEXMessageSequence) provides, kept equal on both duplex sides.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/io_event.h"
#include "zelvo/qex/qex_configuration.h"
#include "zelvo/qex/qex_message.h"

namespace QEX {

class MessageSequenceInterface {
  public:
    virtual ~MessageSequenceInterface() = default;
    virtual std::string GetUuid() const = 0;
    virtual uint64_t GetNumber() const = 0;
    virtual MessageSequenceInterface& Increment() = 0;
    virtual MessageSequenceInterface& Decrement() = 0;  // never below 0
};

class ApplicationMsgObserverInterface {
  public:
    virtual ~ApplicationMsgObserverInterface() = default;
    // Runs on the connection's receiver thread: work for the model goes to the main thread as a message.
    virtual void HandleApplicationMessage(std::shared_ptr<const ApplicationMessage> message) = 0;
};

class ServiceInterface {
  public:
    virtual ~ServiceInterface() = default;
    virtual void AcknowledgeSequenceFromPeer(const MessageSequenceInterface& sequence) = 0;
    virtual uint64_t GetLastAckSeqNumber() = 0;
    virtual uint64_t GetLastAssignedSeqNumber() = 0;
    virtual uint32_t GetOutputQueueSize() = 0;
    virtual uint32_t GetRetransmitQueueSize() = 0;
    virtual bool Queue(std::shared_ptr<const EventInterface> payload) = 0;
    virtual void RegisterObserver(const std::string& msgType,
                                  std::shared_ptr<ApplicationMsgObserverInterface> observer) = 0;
    virtual bool Start(const std::string& serverType, int32_t peripheralID, int16_t peripheralType,
                       int32_t logicalControllerID) = 0;
    virtual bool Stop() = 0;
    virtual void UnregisterObserver(const std::string& msgType) = 0;
    virtual bool IsConnected() = 0;
    virtual bool IsSending() = 0;
    virtual bool IsEnabled() = 0;
    virtual int32_t GetConnectionsAccepted(bool reset) = 0;
    virtual int32_t GetConnectionsEnded(bool reset) = 0;
    virtual int32_t GetHeartbeatTimeouts(bool reset) = 0;
    virtual int32_t GetHeartbeatCountdown() = 0;
    virtual int32_t GetConnectCount1(bool reset) = 0;
    virtual int32_t GetConnectCount2(bool reset) = 0;
    virtual int32_t GetStartDataCount1(bool reset) = 0;
    virtual int32_t GetStartDataCount2(bool reset) = 0;
    virtual int32_t GetDeletedMessages(bool reset) = 0;
    virtual void SetHeartbeatResponses(bool suppress) = 0;
};

// Told of every received line.
class QexDataObserverInterface {
  public:
    virtual ~QexDataObserverInterface() = default;
    virtual void HandleInboundLine(std::string_view line) = 0;
};

class DequeuingInterface : public QexDataObserverInterface {
  public:
    // Set while the output queue holds events.
    virtual std::shared_ptr<platform::IoEvent> GetDataReadyEvent() = 0;
    // The next event to send (moved to the retransmit queue), or null.
    virtual std::shared_ptr<const QexEvent> GetNextMessage() = 0;
    // Puts the event taken last back at the head of the output queue (its write failed).
    virtual void RequeueLastMessage() = 0;
    virtual std::string Encode(const QexMessage& message) = 0;
};

// The service of a disabled feature: takes every event and keeps nothing.
class NullService : public ServiceInterface {
  public:
    void AcknowledgeSequenceFromPeer(const MessageSequenceInterface&) override {}
    uint64_t GetLastAckSeqNumber() override { return 0; }
    uint64_t GetLastAssignedSeqNumber() override { return 0; }
    uint32_t GetOutputQueueSize() override { return 0; }
    uint32_t GetRetransmitQueueSize() override { return 0; }
    bool Queue(std::shared_ptr<const EventInterface>) override { return true; }
    void RegisterObserver(const std::string&, std::shared_ptr<ApplicationMsgObserverInterface>) override {}
    bool Start(const std::string&, int32_t, int16_t, int32_t) override { return true; }
    bool Stop() override { return true; }
    void UnregisterObserver(const std::string&) override {}
    bool IsConnected() override { return false; }
    bool IsSending() override { return false; }
    bool IsEnabled() override { return false; }
    int32_t GetConnectionsAccepted(bool) override { return 0; }
    int32_t GetConnectionsEnded(bool) override { return 0; }
    int32_t GetHeartbeatTimeouts(bool) override { return 0; }
    int32_t GetHeartbeatCountdown() override { return 0; }
    int32_t GetConnectCount1(bool) override { return 0; }
    int32_t GetConnectCount2(bool) override { return 0; }
    int32_t GetStartDataCount1(bool) override { return 0; }
    int32_t GetStartDataCount2(bool) override { return 0; }
    int32_t GetDeletedMessages(bool) override { return 0; }
    void SetHeartbeatResponses(bool) override {}
};

// A QexManager built from the configuration when it is enabled, else a NullService. The sequence is not
// owned.
std::shared_ptr<ServiceInterface> CreateQexService(const ConfigurationInterface& configuration,
                                                   MessageSequenceInterface* sequence);
// Raises event 0x61588002 and returns a NullService.
std::shared_ptr<ServiceInterface> CreateNullService();

}  // namespace QEX
