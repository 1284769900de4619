#include "kqwide/qex_controller/agent_snapshot_request.h"

#include <algorithm>
#include <cstring>

#include "foundation/lnq/lnq_trace.h"
#include "platform/byte_order.h"
#include "transport/qvo_output.h"
#include "zelvo/payload/json_payload.h"

namespace QEX {

const PayloadFieldList& AgentSnapshotRequest::GetFieldList() const {
    static const PayloadFieldList list = [] {
        PayloadFieldList l("AgentSnapshotRequest");
        l.AddReader("requestId", &AgentSnapshotRequest::SetRequestId);
        return l;
    }();
    return list;
}

std::vector<uint8_t> EncodeSnapshotRequest(const std::string& requestId) {
    // The receiver reads the id up to its first NUL: the length counts as far.
    const size_t length = std::min(requestId.size(), requestId.find('\0'));
    std::vector<uint8_t> body(1 + ((length + 6) & ~size_t{3}), 0);
    platform::StoreU16(body.data() + 1, static_cast<uint16_t>(length));
    if (length > 0) std::memcpy(body.data() + 3, requestId.data(), length);
    return body;
}

bool AgentSnapshotRequestHandler::ReadRequestId(const ApplicationMessage& message, std::string* requestId) {
    AgentSnapshotRequest request;
    // A refused member leaves the id as read so far (empty): the request goes on with it.
    if (message.GetPayload() != nullptr) message.GetPayload()->Decode(request);
    if (request.GetRequestId().size() > kMaxSnapshotRequestIdLength) {
        LNQTraceMessage("QEXController: snapshot request id of %zu characters refused (at most %zu)",
                        request.GetRequestId().size(), kMaxSnapshotRequestIdLength);
        return false;
    }
    // A JSON text may hold a NUL ("\u0000"); the id is the text before it, as the class-78 message carries
    // it.
    const std::string& id = request.GetRequestId();
    requestId->assign(id, 0, std::min(id.size(), id.find('\0')));
    return true;
}

void AgentSnapshotRequestHandler::HandleApplicationMessage(
    std::shared_ptr<const ApplicationMessage> message) {
    if (message == nullptr) return;
    std::string requestId;
    if (!ReadRequestId(*message, &requestId)) return;
    LNQTraceMessage("QEXController:send snapshot request (%s) to XRB", requestId.c_str());
    const std::vector<uint8_t> body = EncodeSnapshotRequest(requestId);
    QVOOutput output(kDestinationOwnInput, kClassZelvo, kTypeSnapshotRequest);
    uint8_t* area = output.ReserveHeader(static_cast<int32_t>(body.size()));
    if (area == nullptr) return;
    std::memcpy(area, body.data(), body.size());
    output.Flush();
}

}  // namespace QEX
