/*
 * Moves records between a TransferBuilder and an XRB pipe, one write or read per record, or hands
 * the builder to the XRB state channel for the whole exchange. The sending loop runs until the
 * builder has no further record. The receiving loop runs until the builder reports completion or
 * failure, so the builder decides where a state ends.
 */
#include "transport/state_delivery.h"

#include <vector>

#include "foundation/lnq/lnq.h"
#include "foundation/transfer/transfer_builder.h"
#include "platform/host.h"
#include "transport/xrb/xrb_pipe.h"
#include "transport/xrb/xrb_state_channel.h"

int DeliverXRBPipe(TransferBuilder* builder, XRBPipe* pipe) {
    const uint8_t* record = nullptr;
    uint32_t length = 0;
    int messages = 0;
    uint64_t total = 0;
    int ok = builder->GetFirstRecord(&record, &length);
    // The records end with a successful call that leaves record null. A zero result is a builder
    // error instead, so the two are told apart after the loop.
    while (ok && record != nullptr) {
        if (!pipe->Write(record, length)) {
            LNQTraceMessageErrno("Delivering state transfer.");
            return 0;
        }
        ++messages;
        total += length;
        ok = builder->GetNextRecord(&record, &length);
    }
    if (!ok) return 0;
    LNQTraceMessage("TransferBuilder:DeliverXRBPipe:delivered %d messages - total length %d bytes.", messages,
                    static_cast<int>(total));
    return 1;
}

int ReceiveXRBPipe(TransferBuilder* builder, XRBPipeConnection* connection) {
    std::vector<uint8_t> buffer(TransferBuilder::kMaxPipeRecord);
    int messages = 0;
    while (!builder->IsComplete() && !builder->HasFailed()) {
        size_t got = 0;
        if (!connection->Read(buffer.data(), buffer.size(), &got)) {
            LNQTraceMessageErrno("Error reading from pipe.");
            builder->RefuseReceive("TransferBuilder: the state pipe ended before the checksum record.");
            return 0;
        }
        ++messages;
        if (!builder->PutRecord(buffer.data(), static_cast<uint32_t>(got))) return 0;
    }
    LNQTraceMessage("TransferBuilder:ReceiveXRBPipe:received %d messages.", messages);
    // The loop also ends when the builder has failed, so leaving it does not mean success;
    // EndReceive gives the verdict.
    return builder->EndReceive();
}

int DeliverXRBState(TransferBuilder* builder) {
    LNQTraceMessage("TransferBuilder:DeliverXRBState:started");
    if (XRBSendSynchronousState(builder)) return 1;
    // The error code belongs to this thread and is read straight after the failed call, before
    // another call can replace it.
    LNQTraceMessageCode(platform::ThreadLastError(), "Error from XRBSendSynchronousState.");
    return 0;
}

int ReceiveXRBState(TransferBuilder* builder) {
    LNQTraceMessage("TransferBuilder:ReceiveXRBState:started");
    if (XRBReceiveSynchronousState(builder)) return 1;
    LNQTraceMessageCode(platform::ThreadLastError(), "Error from XRBReceiveSynchronousState.");
    return 0;
}
