/*
 * Registers a handler for class 128 and passes this process's own checkpoints on to the agent's
 * handle. SetXRBQVOLNQHandler stores the two handles that XRBQVOLNQHandler reads for each message.
 * The handler first drops partner checkpoints, then lets Relay check and send, and traces the
 * error text when Relay returns false. Relay checks the header before the body, so no body byte is
 * read until the length is known to cover it.
 */
#include "intake/central/lnq_relay.h"

#include <atomic>
#include <cstring>

#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_state.h"
#include "platform/byte_order.h"
#include "transport/xrb/xrb_client.h"
#include "transport/xrb/xrb_send_sink.h"

namespace lnq_relay {
namespace {

constexpr uint32_t kTraceInvoked = 0x400000;
constexpr uint32_t kTraceDetail = 0x200000;
// Both handles start as kXrbNoHandle, so a read before setup gives a defined value.
std::atomic<uint8_t> g_AgentHandle{kXrbNoHandle};
std::atomic<uint8_t> g_OwnHandle{kXrbNoHandle};

bool Fail(std::string* error, const char* text) {
    *error = text;
    return false;
}

}  // namespace

// A source of kXrbNoHandle does not count as the partner; such a message goes on to Relay and is
// judged by its checks there.
bool IsPartnerCheckpoint(const XrbHeader& header, uint8_t ownHandle) {
    return header.messageClass == kClass && header.messageType == kType &&
           (header.flags & kXrbFlagCheckpoint) != 0 && header.source != ownHandle &&
           header.source != kXrbNoHandle;
}

// Only 0 and 2 have texts of their own; any other value, such as 1 or 7, reads as high.
const char* PriorityText(uint8_t priority) {
    return priority == 0 ? "LOW_PRIORITY" : priority == 2 ? "MEDIUM_PRIORITY" : "HIGH_PRIORITY";
}

bool Relay(const XrbHeader& header, const uint8_t* body, uint8_t ownHandle, uint8_t agentHandle,
           std::string* error) {
    const bool detail = (LNQGetTraceMask() & kTraceDetail) != 0;
    if (header.messageClass != kClass) {
        if (detail) LNQTraceMessage("Bad message class %d", header.messageClass);
        return Fail(error, "Bad message class");
    }
    if (header.messageType != kType) {
        if (detail) LNQTraceMessage("Bad message type %d", header.messageType);
        return Fail(error, "Bad message type");
    }
    if ((header.flags & kXrbFlagCheckpoint) == 0 || header.source != ownHandle) {
        return Fail(error, "Not a checkpoint of this process");
    }
    // Must come before the reads below: 40 bytes cover the version at offset 8 and the data length
    // at offsets 32 and 33.
    if (header.bodyLength < kFixedLength) {
        if (detail)
            LNQTraceMessage("XRBQVOLNQHandler received short message only %d bytes long", header.bodyLength);
        return Fail(error, "Received short message");
    }
    if (body[kVersionOffset] != kRecordVersion) {
        if (detail)
            LNQTraceMessage("XRBQVOLNQHandler received LNQ message with bad version == %d",
                            body[kVersionOffset]);
        return Fail(error, "Received message with bad version");
    }
    // The length must match exactly: a data length of 17 expects 57 bytes, so 58 are refused. The
    // sum is kept in 32 bits, so 65535 gives 65575 instead of wrapping to 39.
    const uint32_t expected = platform::LoadU16(body + kDataLengthOffset) + kFixedLength;
    if (header.bodyLength != expected) {
        if (detail) {
            LNQTraceMessage("XRBQVOLNQHandler message should be %u bytes actual size %d bytes", expected,
                            header.bodyLength);
        }
        return Fail(error, "Received bad message");
    }
    XRBSendSink& sink = GetXRBSendSink();
    // The sink gets a buffer of its own, and Relay does not touch it after SendOutput, even when
    // the send fails. A null buffer ends in the same error as a failed send.
    uint8_t* copy = sink.AllocBuffer(header.bodyLength);
    if (copy != nullptr) {
        std::memcpy(copy, body, header.bodyLength);
        if (sink.SendOutput(agentHandle, kClass, kType, copy, header.bodyLength) == 1) return true;
    }
    if (detail) LNQTraceMessage("Call to XRBSendOutput failed.");
    return Fail(error, "Call to XRBSendOutput failed");
}

int SetXRBQVOLNQHandler(uint8_t ownHandle) {
    g_OwnHandle.store(ownHandle);
    const uint8_t handle = XRBGetHandle(kAgentName);
    if (handle == kXrbNoHandle) {
        LNQTraceMessageApiError("XRBGetHandle failed for process %s.", kAgentName);
        return 0;
    }
    // Both handles are stored before the registration, so the handler finds them set from its
    // first message on.
    g_AgentHandle.store(handle);
    if (XRBSetMessageHandler(kClass, &XRBQVOLNQHandler) != 1) {
        LNQTraceMessageApiError("XRBSetMessageHandler failed setting QVO handler for LNQ messages");
        return 0;
    }
    return 1;
}

void XRBQVOLNQHandler(const uint8_t* rawHeader, uint8_t* body) {
    if ((LNQGetTraceMask() & kTraceInvoked) != 0) LNQTraceMessage("XRBQVOLNQHandler invoked.");
    const XrbHeader header = DecodeXrbHeader(rawHeader);
    if (IsPartnerCheckpoint(header, g_OwnHandle.load())) {
        if ((LNQGetTraceMask() & kTraceDetail) != 0)
            LNQTraceMessage("XRBQVOLNQHandler: the partner's checkpoint from %d is the partner's to relay",
                            header.source);
        return;
    }
    std::string error;
    if (Relay(header, body, g_OwnHandle.load(), g_AgentHandle.load(), &error)) return;
    // The three bytes traced need a body of at least 3 bytes; a shorter one is traced as source 0,
    // destination 0 and low priority.
    const bool hasSubHeader = header.bodyLength >= 3;
    LNQTraceMessage(
        "XRBQVOLNQHandler encountered error: \"%s\"\n         Message VKT Header (Source:%d "
        "Destination:%d Priority:%s)",
        error.c_str(), hasSubHeader ? body[0] : 0, hasSubHeader ? body[1] : 0,
        PriorityText(hasSubHeader ? body[2] : 0));
}

}  // namespace lnq_relay
