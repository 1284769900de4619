// The QEX messages held in memory: one class per message of the QEX protocol, each writing its JSON members
// through a serializer in a fixed order (its base's members first). The wire formatter (wire_formatter.h)
// turns them into lines and lines back into them. Messages are shared through std::shared_ptr and not
// changed after they were built.
//
// Members, in order: msgClass, msgType, msgTimestamp (every message); requestId (protocol and heartbeat
// messages); then a class's own members (ConnectResponse: oldestSequenceNum, sequenceNumGroup, then those of
// qexVersion, qexServerType, peripheralID, peripheralType, logicalControllerID that are set; SequenceNumAck:
// ackSequenceNum; StartDataRequest: startSequenceNum; an event: appMsgSequenceNum, applicationData).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zelvo/payload/json_payload.h"
#include "zelvo/payload/payload_interfaces.h"

namespace QEX {

inline constexpr const char* kClassHeartbeat = "Heartbeat";
inline constexpr const char* kClassProtocol = "QEX-protocol";
inline constexpr const char* kClassApplication = "QEX-application";

// GetType of the message classes.
enum QexMessageKind : int {
    kKindApplicationData = 0,  // received application message
    kKindEvent = 1,            // outgoing event
    kKindHeartbeatRequest = 2,
    kKindHeartbeatResponse = 3,
    kKindRequest = 4,
    kKindResponse = 5,
    kKindPlain = 6,
};

// Receives the members of a message in order; every integer goes through the signed 64-bit writer.
class QexSimpleSerializerInterface {
  public:
    virtual ~QexSimpleSerializerInterface() = default;
    virtual void WriteInt64(std::string_view name, int64_t value) = 0;
    virtual void WriteString(std::string_view name, std::string_view value) = 0;
    // `json` is the text of one JSON value, copied into the output unchanged.
    virtual void WriteRaw(std::string_view name, std::string_view json) = 0;
};

class QexMessage {
  public:
    // A timestamp of 0 is replaced by the current time (GetCurrentTimeMs).
    QexMessage(std::string msgClass, std::string msgType, int64_t timestamp);
    virtual ~QexMessage() = default;

    std::string GetMsgClass() const { return msgClass_; }
    std::string GetMsgType() const { return msgType_; }
    const std::string& MsgType() const { return msgType_; }
    virtual int GetType() const { return kKindPlain; }
    int64_t GetTimestamp() const { return timestamp_; }
    virtual void Serialize(QexSimpleSerializerInterface& out) const;

  private:
    std::string msgClass_;
    std::string msgType_;
    int64_t timestamp_;
};

class QexMessageWithReqId : public QexMessage {
  public:
    QexMessageWithReqId(std::string msgClass, std::string msgType, int64_t timestamp, std::string requestId)
        : QexMessage(std::move(msgClass), std::move(msgType), timestamp), requestId_(std::move(requestId)) {}
    const std::string& GetRequestId() const { return requestId_; }
    void Serialize(QexSimpleSerializerInterface& out) const override;

  private:
    std::string requestId_;
};

class QexProtocolMessage : public QexMessageWithReqId {
  public:
    QexProtocolMessage(std::string msgType, int64_t timestamp, std::string requestId)
        : QexMessageWithReqId(kClassProtocol, std::move(msgType), timestamp, std::move(requestId)) {}
};

class QexResponse : public QexProtocolMessage {
  public:
    using QexProtocolMessage::QexProtocolMessage;
    int GetType() const override { return kKindResponse; }
};

class QexAckResponse : public QexResponse {
  public:
    QexAckResponse(int64_t timestamp, std::string requestId)
        : QexResponse("GenericAck", timestamp, std::move(requestId)) {}
};

class QexNakResponse : public QexResponse {
  public:
    QexNakResponse(int64_t timestamp, std::string requestId)
        : QexResponse("GenericNak", timestamp, std::move(requestId)) {}
};

class QexConnectResponse : public QexResponse {
  public:
    QexConnectResponse(int64_t timestamp, std::string requestId, uint64_t oldestSequenceNum,
                       std::string sequenceNumGroup)
        : QexResponse("ConnectResponse", timestamp, std::move(requestId)),
          oldestSequenceNum_(oldestSequenceNum),
          sequenceNumGroup_(std::move(sequenceNumGroup)) {}

    void SetQexVersion(uint16_t v) { qexVersion_ = v; }
    void SetQexServerType(std::string v) { qexServerType_ = std::move(v); }
    void SetPeripheralID(int32_t v) { peripheralID_ = v; }
    void SetPeripheralType(int16_t v) { peripheralType_ = v; }
    void SetLogicalControllerID(int32_t v) { logicalControllerID_ = v; }
    uint64_t GetOldestSequenceNum() const { return oldestSequenceNum_; }
    const std::string& GetSequenceNumGroup() const { return sequenceNumGroup_; }
    void Serialize(QexSimpleSerializerInterface& out) const override;

  private:
    uint64_t oldestSequenceNum_;
    std::string sequenceNumGroup_;
    std::optional<uint16_t> qexVersion_;
    std::optional<std::string> qexServerType_;
    std::optional<int32_t> peripheralID_;
    std::optional<int16_t> peripheralType_;
    std::optional<int32_t> logicalControllerID_;
};

class QexRequest : public QexProtocolMessage {
  public:
    using QexProtocolMessage::QexProtocolMessage;
    int GetType() const override { return kKindRequest; }
};

class QexConnectRequest : public QexRequest {
  public:
    QexConnectRequest(int64_t timestamp, std::string requestId)
        : QexRequest("ConnectRequest", timestamp, std::move(requestId)) {}
};

class QexSeqNumAckRequest : public QexRequest {
  public:
    QexSeqNumAckRequest(int64_t timestamp, std::string requestId, uint64_t ackSequenceNum)
        : QexRequest("SequenceNumAck", timestamp, std::move(requestId)), ackSequenceNum_(ackSequenceNum) {}
    uint64_t GetAckSequenceNum() const { return ackSequenceNum_; }
    void Serialize(QexSimpleSerializerInterface& out) const override;

  private:
    uint64_t ackSequenceNum_;
};

class QexStartDataRequest : public QexRequest {
  public:
    QexStartDataRequest(int64_t timestamp, std::string requestId, uint64_t startSequenceNum)
        : QexRequest("StartDataRequest", timestamp, std::move(requestId)),
          startSequenceNum_(startSequenceNum) {}
    uint64_t GetStartSequenceNum() const { return startSequenceNum_; }
    void Serialize(QexSimpleSerializerInterface& out) const override;

  private:
    uint64_t startSequenceNum_;
};

class QexHeartbeatReq : public QexMessageWithReqId {
  public:
    QexHeartbeatReq(int64_t timestamp, std::string requestId)
        : QexMessageWithReqId(kClassHeartbeat, "HeartbeatRequest", timestamp, std::move(requestId)) {}
    int GetType() const override { return kKindHeartbeatRequest; }
};

class QexHeartbeatResp : public QexMessageWithReqId {
  public:
    QexHeartbeatResp(int64_t timestamp, std::string requestId)
        : QexMessageWithReqId(kClassHeartbeat, "HeartbeatResponse", timestamp, std::move(requestId)) {}
    int GetType() const override { return kKindHeartbeatResponse; }
};

// The applicationData of an outgoing event: the payload as the text of one JSON object.
class QexApplicationDataPayload {
  public:
    virtual ~QexApplicationDataPayload() = default;
    virtual std::string GetJsonText() const = 0;
    // The same text without a copy of its own: valid on this thread until the next call of any body.
    virtual std::string_view RenderJsonText() const;
};

// Renders a Zelvo payload with the JSON payload writer.
class QexEventBody : public QexApplicationDataPayload {
  public:
    explicit QexEventBody(std::shared_ptr<const EventInterface> payload) : payload_(std::move(payload)) {}
    std::string GetJsonText() const override;
    std::string_view RenderJsonText() const override;
    const std::shared_ptr<const EventInterface>& GetPayload() const { return payload_; }

  private:
    std::shared_ptr<const EventInterface> payload_;
};

// One published event: msgType is the event's name, appMsgSequenceNum its number.
class QexEvent : public QexMessage {
  public:
    QexEvent(std::string name, int64_t timestamp, uint64_t sequenceNum,
             std::shared_ptr<const QexApplicationDataPayload> body)
        : QexMessage(kClassApplication, std::move(name), timestamp),
          sequenceNum_(sequenceNum),
          body_(std::move(body)) {}
    int GetType() const override { return kKindEvent; }
    uint64_t GetAppMsgSequenceNum() const { return sequenceNum_; }
    void Serialize(QexSimpleSerializerInterface& out) const override;

  private:
    uint64_t sequenceNum_;
    std::shared_ptr<const QexApplicationDataPayload> body_;
};

// The content of a received application message: its msgType and its payload not yet given a type.
class ApplicationMessage {
  public:
    ApplicationMessage(std::string msgType, std::shared_ptr<const QexOpaquePayload> payload)
        : msgType_(std::move(msgType)), payload_(std::move(payload)) {}
    const std::string& GetMsgType() const { return msgType_; }
    const std::shared_ptr<const QexOpaquePayload>& GetPayload() const { return payload_; }

  private:
    std::string msgType_;
    std::shared_ptr<const QexOpaquePayload> payload_;
};

// A received QEX-application message; carries the time it was decoded.
class QexApplicationData : public QexMessage {
  public:
    explicit QexApplicationData(std::shared_ptr<const ApplicationMessage> message)
        : QexMessage(kClassApplication, message->GetMsgType(), 0), message_(std::move(message)) {}
    int GetType() const override { return kKindApplicationData; }
    const std::shared_ptr<const ApplicationMessage>& GetMessage() const { return message_; }

  private:
    std::shared_ptr<const ApplicationMessage> message_;
};

// One entry of the service's queues; its sequence number is its event's appMsgSequenceNum.
class EventMsg {
  public:
    explicit EventMsg(std::shared_ptr<const QexEvent> event) : event_(std::move(event)) {}
    virtual ~EventMsg() = default;
    const std::shared_ptr<const QexEvent>& GetEvent() const { return event_; }
    uint64_t GetSequenceNum() const { return event_->GetAppMsgSequenceNum(); }

  private:
    std::shared_ptr<const QexEvent> event_;
};

}  // namespace QEX
