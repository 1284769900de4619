// The inbound half of QexManager: the client's lines, decoded on the connection's receiver thread, and the
// answers written at once on the same connection (outside the output queue).
#include <algorithm>

#include "foundation/lnq/lnq.h"
#include "zelvo/qex/qex_trace.h"
#include "zelvo/qex/server/qex_manager.h"

namespace QEX {

namespace {

// Keeps the decoder's reason for refusing a line; text that is still empty after decoding means no
// reason was given.
class KeepRefusal : public LineDecodeReporter {
  public:
    void Refused(const std::string& reason) override { text = reason; }
    std::string text;
};

constexpr uint16_t kQexVersion = 2;

}  // namespace

// Decodes one line and passes the message on. A refused line ends here: traced when the decoder
// gave a reason, dropped silently when it gave none, and in neither case reported to the caller or
// answered.
void QexManager::HandleInboundLine(std::string_view line) {
    KeepRefusal refusal;
    std::shared_ptr<QexMessage> message = formatter_.Decode(line, &refusal);
    if (!message) {
        if (!refusal.text.empty()) {
            std::string text =
                "ConnectionHandler::ReceiverThread(): parsing exception [" + refusal.text + "] for [";
            // Appended by length, because a string_view need not end in the null character that %s
            // relies on.
            text.append(line);
            text += "]";
            LNQTraceMessage("%s", text.c_str());
        }
        return;
    }
    HandleMessage(message);
}

// Chooses by the kind alone. The static casts are unchecked, so a kind must be carried only by the
// class it is cast to here.
void QexManager::HandleMessage(const std::shared_ptr<QexMessage>& message) {
    switch (message->GetType()) {
        case kKindApplicationData:
            DispatchApplicationMessage(static_cast<const QexApplicationData&>(*message));
            return;
        case kKindHeartbeatRequest:
            HandleHeartbeatRequest(static_cast<const QexHeartbeatReq&>(*message));
            return;
        case kKindHeartbeatResponse:
            if (auto handler = GetConnectionHandler())
                handler->OnHeartbeatResponse(static_cast<uint64_t>(message->GetTimestamp()));
            return;
        case kKindRequest:
            HandleRequest(static_cast<const QexRequest&>(*message));
            return;
        default:
            LNQTraceMessage("QEX ConnectionHandler::HandleMessage unknown message GetType");
            return;
    }
}

// A ConnectRequest is told by its type text, the other two by their class: dynamic_cast gives null
// for another class and the next test follows. An unknown request is traced and gets no answer.
void QexManager::HandleRequest(const QexRequest& request) {
    const std::string& type = request.MsgType();
    if (type == "ConnectRequest") {
        ProcessConnectRequest(request);
    } else if (auto* start = dynamic_cast<const QexStartDataRequest*>(&request)) {
        ProcessStartDataRequest(*start);
    } else if (auto* ack = dynamic_cast<const QexSeqNumAckRequest*>(&request)) {
        ProcessSeqNumAckRequest(*ack);
    } else {
        LNQTraceMessage("QEX Unknown Request [%s]", type.c_str());
    }
}

// Tells the client which numbers are still held and under which group; the flow of events is left
// to ProcessStartDataRequest.
bool QexManager::ProcessConnectRequest(const QexRequest& request) {
    LNQTraceMessage("QEX process ConnectRequest...");
    uint64_t oldest = GetOldestSequenceNumber();
    QexConnectResponse response(0, request.GetRequestId(), oldest, sequence_->GetUuid());
    std::string serverType;
    int32_t peripheralID = 0, logicalControllerID = 0;
    int16_t peripheralType = 0;
    {
        // The four values are copied together and the lock is released before the answer is
        // written, so a slow client does not hold up threads that need queueLock_.
        std::lock_guard<std::mutex> hold(queueLock_);
        serverType = serverType_;
        peripheralID = peripheralID_;
        peripheralType = peripheralType_;
        logicalControllerID = logicalControllerID_;
    }
    response.SetQexVersion(kQexVersion);
    // Empty or zero values stay unset in the response, which leaves their fields out of the line.
    if (!serverType.empty()) response.SetQexServerType(serverType);
    if (peripheralID != 0) response.SetPeripheralID(peripheralID);
    if (peripheralType != 0) response.SetPeripheralType(peripheralType);
    if (logicalControllerID != 0) response.SetLogicalControllerID(logicalControllerID);
    ++connect1_;
    ++connect2_;
    LNQTraceMessage("QEX send ConnectResponse...");
    return SendQexMessage(response);
}

bool QexManager::SendGenericAck(const std::string& requestId) {
    return SendQexMessage(QexAckResponse(0, requestId));
}

// Answers first, then arranges the queues for the start number, then calls DrainMessages, so on a
// connection that is not sending yet the GenericAck precedes the events. With 1 to 5 held, start 0
// drops them all, start 1 sends them all, and start 4 acknowledges 1 to 3 and sends 4 and 5.
bool QexManager::ProcessStartDataRequest(const QexStartDataRequest& request) {
    uint64_t start = request.GetStartSequenceNum();
    {
        std::lock_guard<std::mutex> hold(queueLock_);
        startSequenceNum_ = start;
    }
    LNQTraceMessage("QEX process StartDataRequest - StartSeq# %llu", static_cast<unsigned long long>(start));
    SendGenericAck(request.GetRequestId());
    ++startData1_;
    ++startData2_;
    if (start == 0) {
        // New events only: everything held so far is dropped.
        std::lock_guard<std::mutex> hold(queueLock_);
        // The queues are emptied and dataReady_ is reset under one hold of the lock, so an event
        // queued under that lock is either dropped with the rest or signals after the reset.
        ProcessRetransmitQueueLocked(0, true);
        TrimOutputQueueLocked(0);
        dataReady_->Reset();
    } else if (start == 1) {
        // A client that asks from the beginning gets every held event again: nothing lies below the first
        // number (an acknowledgement of 0 would stand for "all" and drop them). This is the project's
        // chosen reading where the descriptions of the request disagree; the tests hold it.
        std::lock_guard<std::mutex> hold(queueLock_);
        // Going backwards and pushing to the front keeps the order: {1, 2, 3} before {4} becomes
        // {1, 2, 3, 4}, where a forward walk would give {3, 2, 1, 4}.
        for (auto it = rexmit_.rbegin(); it != rexmit_.rend(); ++it) xmit_.push_front(*it);
        rexmit_.clear();
        SignalDataReadyLocked();
    } else {
        // start is at least 2 here, so the number passed is at least 1 and cannot be the 0 treated
        // apart above.
        AcknowledgeUpTo(start - 1, true);
    }
    auto handler = GetConnectionHandler();
    return handler && handler->DrainMessages();
}

// Lets go of the events up to the client's number, limited to what was sent: after 5 sent events
// an acknowledgement of 100 counts as 5, and 6 onwards stay held.
bool QexManager::ProcessSeqNumAckRequest(const QexSeqNumAckRequest& request) {
    uint64_t ack = request.GetAckSequenceNum();
    if (TraceOn(kTraceQueues))
        LNQTraceMessage("QEX process SeqNumAckRequest and delete message to seq# %llu",
                        static_cast<unsigned long long>(ack));
    uint64_t sent = 0;
    {
        // Held for the read alone; AcknowledgeUpTo is called without the lock, unlike the methods
        // whose names end in Locked.
        std::lock_guard<std::mutex> hold(queueLock_);
        sent = highestSent_;
    }
    // An acknowledgement never reaches events the client has not been sent.
    if (ack > sent) {
        LNQTraceMessage("QEX SequenceNumAck %llu is beyond the last sent seq# %llu, taken as %llu",
                        static_cast<unsigned long long>(ack), static_cast<unsigned long long>(sent),
                        static_cast<unsigned long long>(sent));
        ack = sent;
    }
    AcknowledgeUpTo(ack, false);
    return true;
}

void QexManager::HandleHeartbeatRequest(const QexHeartbeatReq& request) {
    if (suppressHeartbeatResponses_) return;
    // The client's own timestamp and request id go back, so it can match the answer to its
    // request.
    SendQexMessage(QexHeartbeatResp(request.GetTimestamp(), request.GetRequestId()));
}

void QexManager::DispatchApplicationMessage(const QexApplicationData& message) {
    const std::string& type = message.MsgType();
    auto range = observers_.equal_range(type);
    if (range.first == range.second) {
        LNQTraceMessage("No observer configured for [%s] : discarded", type.c_str());
        return;
    }
    // The observers of a type are called one after another on the receiver thread, so a slow one
    // delays the lines that follow.
    for (auto it = range.first; it != range.second; ++it)
        it->second->HandleApplicationMessage(message.GetMessage());
}

// Encodes the message and writes it in the calling thread; false when there is no connection
// handler or the write reports failure. Lines containing a heartbeat type name are left out of the
// queue trace.
bool QexManager::SendQexMessage(const QexMessage& message) {
    std::string line = WireFormatter::Encode(message);
    if (TraceOn(kTraceQueues) && line.find("HeartbeatResponse") == std::string::npos &&
        line.find("HeartbeatRequest") == std::string::npos)
        LNQTraceMessage("QEX send: %s", line.c_str());
    auto handler = GetConnectionHandler();
    return handler && handler->writeToClient(line);
}

}  // namespace QEX
