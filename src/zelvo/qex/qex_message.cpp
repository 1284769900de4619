/*
 * Writes each message's members to a serializer. An overriding Serialize calls its base's version
 * first and then adds its own members, so the output order follows the class chain. An event's
 * payload takes an extra step: its body renders JSON text into a buffer of the calling thread, and
 * the event passes that text on as a raw value.
 */
#include "zelvo/qex/qex_message.h"

#include "zelvo/qex/qex_time.h"

namespace QEX {

QexMessage::QexMessage(std::string msgClass, std::string msgType, int64_t timestamp)
    : msgClass_(std::move(msgClass)),
      msgType_(std::move(msgType)),
      timestamp_(timestamp != 0 ? timestamp : GetCurrentTimeMs()) {}

void QexMessage::Serialize(QexSimpleSerializerInterface& out) const {
    out.WriteString("msgClass", msgClass_);
    out.WriteString("msgType", msgType_);
    out.WriteInt64("msgTimestamp", timestamp_);
}

void QexMessageWithReqId::Serialize(QexSimpleSerializerInterface& out) const {
    QexMessage::Serialize(out);
    out.WriteString("requestId", requestId_);
}

void QexConnectResponse::Serialize(QexSimpleSerializerInterface& out) const {
    QexResponse::Serialize(out);
    out.WriteInt64("oldestSequenceNum", static_cast<int64_t>(oldestSequenceNum_));
    out.WriteString("sequenceNumGroup", sequenceNumGroup_);
    // These tests ask whether a value was set, not whether it is nonzero: an ID set to 0 is
    // written, an unset one leaves no member at all.
    if (qexVersion_) out.WriteInt64("qexVersion", *qexVersion_);
    if (qexServerType_) out.WriteString("qexServerType", *qexServerType_);
    if (peripheralID_) out.WriteInt64("peripheralID", *peripheralID_);
    if (peripheralType_) out.WriteInt64("peripheralType", *peripheralType_);
    if (logicalControllerID_) out.WriteInt64("logicalControllerID", *logicalControllerID_);
}

void QexSeqNumAckRequest::Serialize(QexSimpleSerializerInterface& out) const {
    QexRequest::Serialize(out);
    out.WriteInt64("ackSequenceNum", static_cast<int64_t>(ackSequenceNum_));
}

void QexStartDataRequest::Serialize(QexSimpleSerializerInterface& out) const {
    QexRequest::Serialize(out);
    out.WriteInt64("startSequenceNum", static_cast<int64_t>(startSequenceNum_));
}

// Fallback for bodies that supply only GetJsonText. QexEventBody works the other way round, so a
// body must override at least one of the two without leaning on the inherited other.
std::string_view QexApplicationDataPayload::RenderJsonText() const {
    thread_local std::string text;
    text = GetJsonText();
    return text;
}

std::string_view QexEventBody::RenderJsonText() const {
    // One writer per thread: its buffer grows to the largest payload and is reused.
    thread_local RapidJsonPayloadWriter writer;
    // The writer still holds the thread's previous payload.
    writer.Clear();
    if (payload_) {
        writer.WritePayload(*payload_);
    } else {
        writer.WriteNull();
    }
    return writer.GetText();
}

std::string QexEventBody::GetJsonText() const {
    return std::string(RenderJsonText());
}

void QexEvent::Serialize(QexSimpleSerializerInterface& out) const {
    QexMessage::Serialize(out);
    out.WriteInt64("appMsgSequenceNum", static_cast<int64_t>(sequenceNum_));
    // The view is used up within this call, before another render on this thread can overwrite its
    // buffer.
    out.WriteRaw("applicationData", body_ ? body_->RenderJsonText() : std::string_view("null"));
}

}  // namespace QEX
