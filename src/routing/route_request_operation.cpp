#include "routing/route_request_operation.h"

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "foundation/lnq/lnq.h"
#include "model/call/call.h"
#include "model/peripheral/routing/new_call_request.h"

namespace {

constexpr int32_t kConferenceCall = 11;
constexpr int32_t kConsultationCall = 13;
constexpr int32_t kTransferCall = 51;
constexpr uint16_t kOpFromRequestTypeOnly = 3;
// 100 ns units in 3000 ms.
constexpr uint64_t kOriginalRequestWindow = 3000ull * 10000;

bool TraceNCT() {
    const GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    return global != nullptr && global->GetTraceNCT() != 0;
}

bool NoText(const char* text) {
    return text == nullptr || text[0] == 0;
}

}  // namespace

uint16_t RouteOperationFromRequestType(int32_t requestType) {
    switch (requestType) {
        case 32:
            return kOpBlindTransfer;
        case 51:
            return kOpConsultCall;
        case 59:
            return kOpFromRequestTypeOnly;
        default:
            return kOpClassic;
    }
}

uint16_t SelectRouteOperation(Call* call, uint16_t operation, int32_t ctiServersConfigured, uint64_t now,
                              int32_t requestID) {
    if (call != nullptr && operation != kOpFromRequestTypeOnly) {
        Call* original = call->GetConsultationOriginalCall();
        if (call->GetOriginalTPRequestType() == 0 && original != nullptr &&
            original->GetOriginalTPRequestType() != 0 &&
            now <= original->GetOriginalTPRequestTime() + kOriginalRequestWindow)
            call->SetOriginalTPRequestType(original->GetOriginalTPRequestType());
        const int32_t type = call->GetOriginalTPRequestType();
        const char* name = "OriginalTPRequestType";
        if (type == kConferenceCall || type == kConsultationCall) {
            if (TraceNCT())
                LNQTraceMessage(
                    type == kConferenceCall
                        ? "CSTARouteRequest(%u) %s CSTA_CONFERENCE_CALL setting opcode = RC_OP_CONSULT_CALL"
                        : "CSTARouteRequest(%u) %s CSTA_CONSULTATION_CALL setting opcode = "
                          "RC_OP_CONSULT_CALL",
                    static_cast<unsigned>(requestID), name);
            operation = kOpConsultCall;
        } else if (type == kTransferCall) {
            if (TraceNCT())
                LNQTraceMessage(
                    "CSTARouteRequest(%u) %s CSTA_TRANSFER_CALL setting opcode = RC_OP_BLIND_TRANSFER",
                    static_cast<unsigned>(requestID), name);
            operation = kOpBlindTransfer;
        }
    }
    if (operation == kOpClassic) return operation;
    if (call == nullptr) {
        if (TraceNCT()) LNQTraceMessage("CSTARouteRequest() call is NULL, set RC_OP_CLASSIC");
        return kOpClassic;
    }
    const Call* original = call->GetConsultationOriginalCall();
    if (original == nullptr) {
        if (TraceNCT())
            LNQTraceMessage("CSTARouteRequest(%u) COC is NULL, set RC_OP_CLASSIC",
                            static_cast<unsigned>(requestID));
        return kOpClassic;
    }
    if (operation == kOpBlindTransfer || operation == kOpConsultCall) {
        const bool noAgent =
            NoText(original->GetSourceAgentExtension()) && NoText(original->GetDestinationAgentExtension());
        if (ctiServersConfigured <= 0 || (operation == kOpConsultCall && noAgent)) {
            if (TraceNCT())
                LNQTraceMessage(
                    "CSTARouteRequest(%u) No CTI Server or No Agent data for NCT Consult, set "
                    "RC_OP_CLASSIC",
                    static_cast<unsigned>(requestID));
            return kOpClassic;
        }
    }
    return operation;
}
