/*
 * Completes the NEW_CALL message for a transferred call. UpdateTransferNewCallRequest drives the
 * work: it copies the call's data into the message, asks TransferOperation which operation the
 * starting request implies, then passes that answer through TransferOperationCode, which may lower
 * it to what the network call ID allows. Both helpers depend only on their arguments, apart from
 * tracing, so the message is changed in one function alone.
 */
#include "model/peripheral/routing/transfer_new_call.h"

#include <cstring>

#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "model/peripheral/routing/route_requests.h"
#include "platform/byte_order.h"

namespace {

namespace nc = vxrt::new_call;

constexpr int64_t kOriginalRequestLifeMs = 3000;

// Called only after OperationOfType has recognised the type, so the default branch stands for a
// transfer.
const char* TypeName(int32_t type) {
    switch (type) {
        case kCstaConferenceCall:
            return "CSTA_CONFERENCE_CALL";
        case kCstaConsultationCall:
            return "CSTA_CONSULTATION_CALL";
        default:
            return "CSTA_TRANSFER_CALL";
    }
}

// kOpClassic doubles as "type not recognised", which callers test for to fall back or give up.
uint16_t OperationOfType(int32_t type) {
    if (type == kCstaConferenceCall || type == kCstaConsultationCall) return kOpConsultCall;
    if (type == kCstaTransferCall) return kOpBlindTransfer;
    return kOpClassic;
}

const char* OperationName(uint16_t op) {
    return op == kOpConsultCall ? "RC_OP_CONSULT_CALL" : "RC_OP_BLIND_TRANSFER";
}

}  // namespace

// Evidence is tried in order: a valid router call key is required first, then the invocation type
// decides if it maps to an operation, and only then the original request type, if recent enough.
uint16_t TransferOperation(const TransferOrigin& origin) {
    const auto id = static_cast<unsigned>(origin.callID);
    if (!origin.validRouterCallKey) {
        LNQTraceMessage("Peripheral::UpdateTransferNewCallRequest Call:%d did not have valid PLQCallID",
                        origin.callID);
        return kOpClassic;
    }
    if (origin.invocationType != 0) {
        const uint16_t op = OperationOfType(origin.invocationType);
        if (op != kOpClassic) {
            if (origin.traceNCT)
                LNQTraceMessage("UpdateTransferNewCallRequest(%u) %s setting opcode = %s", id,
                                TypeName(origin.invocationType), OperationName(op));
            return op;
        }
        // An invocation of another type does not end the search; control falls through to the
        // original request.
        if (origin.traceNCT)
            LNQTraceMessage(
                "UpdateTransferNewCallRequest(%u) TP Invocation type %d does not indicate Transfer", id,
                origin.invocationType);
    }
    if (origin.originalTPRequestType == 0) {
        if (origin.traceNCT)
            LNQTraceMessage("UpdateTransferNewCallRequest(%u) No Invoke or OriginalTPRequestType was found",
                            id);
        return kOpClassic;
    }
    // The limit is inclusive: an age of 3000 ms is still used, 3001 ms is not.
    if (origin.originalTPRequestAgeMs > kOriginalRequestLifeMs) {
        if (origin.traceNCT)
            LNQTraceMessage(
                "UpdateTransferNewCallRequest(%u) OriginalTPRequestType %d is %lld ms old, don't use", id,
                origin.originalTPRequestType, static_cast<long long>(origin.originalTPRequestAgeMs));
        return kOpClassic;
    }
    const uint16_t op = OperationOfType(origin.originalTPRequestType);
    if (origin.traceNCT) {
        if (op == kOpClassic)
            LNQTraceMessage("UpdateTransferNewCallRequest(%u) OriginalTPRequestType %d is UNKNOWN!!!", id,
                            origin.originalTPRequestType);
        else
            LNQTraceMessage(
                "UpdateTransferNewCallRequest(%u) OriginalTPRequestType is %s setting opcode = %s", id,
                TypeName(origin.originalTPRequestType), OperationName(op));
    }
    return op;
}

uint16_t TransferOperationCode(uint16_t operation, bool validRouterCallKey, const CallIdSet& networkCallID) {
    // The halves are compared as signed 16-bit values, so one of 0x8000 or more counts as below 2.
    // With Data 0x00010002, low is 2 and high is 1: a consultation drops to a blind transfer,
    // while a blind transfer passes unchanged.
    const auto low = static_cast<int16_t>(networkCallID.data & 0xFFFF);
    const auto high = static_cast<int16_t>((static_cast<uint32_t>(networkCallID.data) >> 16) & 0xFFFF);
    if (low < 2 || (high < 2 && operation == kOpConsultCall) || operation == kOpClassic)
        return validRouterCallKey ? kOpBlindTransfer : kOpClassic;
    return operation;
}

uint16_t UpdateTransferNewCallRequest(vxrt::VXRTMSGNewCall& msg, const TransferOrigin& origin,
                                      const TransferCallData& data) {
    for (int32_t i = 0; i < 10; ++i) msg.SetText(nc::PV, data.variables[static_cast<size_t>(i)], i);
    if (!data.ecc.empty()) {
        const auto length = static_cast<int32_t>(data.ecc.size());
        // The length test comes first, so an oversized block never reaches SetECC. On either
        // failure the length and the whole field are cleared, and the NEW_CALL goes on without
        // ECC.
        if (length > 2000 || msg.SetECC(length, data.ecc.data()) != 0) {
            QVOTraceMessage(64, "Peripheral::SendTransferCallRequest - SetECCBindata failed on PID:%d",
                            data.peripheralID);
            msg.SetECC(0, nullptr);
            std::memset(msg.FieldAddress(nc::ECCData), 0, nc::ECCData.width);
        }
    }
    msg.SetInt(nc::RtrDate, data.rtrDate);
    msg.SetInt(nc::RtrCID, data.rtrCID);
    // Zero and negative sequence numbers are written as 1.
    msg.SetInt(nc::RCKSeqNo, data.sequenceNumber > 0 ? data.sequenceNumber : 1);
    WriteCallIdSet(msg, nc::JVNCallID, data.jvnCallID);
    WriteCallIdSet(msg, nc::KQCallID, data.kqCallID);
    const uint16_t operation = TransferOperation(origin);
    // This only traces. With a valid router call key, the next step still turns kOpClassic into a
    // blind transfer.
    if (operation == kOpClassic)
        QVOTraceMessage(16, "Peripheral::SendTransferCallRequest - Invalid opCode %d on PID:%d", operation,
                        data.peripheralID);
    const uint16_t code = TransferOperationCode(operation, origin.validRouterCallKey, data.jvnCallID);
    msg.SetInt(nc::OperationCode, code);
    msg.SetInt(nc::OperationFlags, data.qtfSupportsClearConnection ? kCoopDrop : kCoopNone);
    msg.SetText(nc::JVNCalledParty, data.jvnCalledParty);
    return code;
}
