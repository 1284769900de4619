/*
 * Looks up the peripheral, its QTF state and the request type in turn, and the first check that
 * fails decides the error of the immediate answer. A request that passes goes to the function
 * stored for its type in a table that starts empty and is filled by registration. A fixed list of
 * types guards both registration and dispatch, so a type outside it can neither be stored nor run.
 * Failure answers are built in one shared image and then traced, relayed or dropped according to
 * the source of the request.
 */
#include "events/third_party/tp_request_dispatcher.h"

#include <array>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "events/cti_relay/cti_csta_relay.h"
#include "events/third_party/universal_failure_conf.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/texts/csta_names.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"

namespace {

constexpr uint32_t kCategoryTPRequests = 0x80;

struct TPRequestRow {
    uint16_t type;
    const char* handler;
    bool tvlOnly;
};

// The request types a peripheral may be asked for, and the handler of each.
constexpr TPRequestRow kRequestTypes[] = {
    {1, "ProcessTPAlternateCall", false},
    {3, "ProcessTPAnswerCall", false},
    {7, "ProcessTPClearCall", false},
    {9, "ProcessTPClearConnection", false},
    {11, "ProcessTPConferenceCall", false},
    {13, "ProcessTPConsultationCall", false},
    {15, "ProcessTPDeflectCall", false},
    {21, "ProcessTPHoldCall", false},
    {23, "ProcessTPMakeCall", false},
    {25, "ProcessTPMakePredictiveCall", false},
    {37, "ProcessTPQueryDeviceInfo", false},
    {39, "ProcessTPReconnectCall", false},
    {41, "ProcessTPRetrieveCall", false},
    {49, "ProcessTPSetAgentState", false},
    {51, "ProcessTPTransferCall", false},
    {120, "ProcessTPSnapshotCall", false},
    {122, "ProcessTPSnapshotDevice", false},
    {130, "ProcessTPSendDTMF", false},
    {132, "ProcessTPAssociateData", false},
    {134, "ProcessTPSupervisorAssist", false},
    {137, "ProcessTPEmergencyCall", false},
    {140, "ProcessTPSuperviseCall", false},
    {156, "ProcessTPSetDeviceAttributes", false},
    {160, "ProcessTPAgentGreetingControl", false},
    {209, "ProcessTPRecordingStart", true},
    {211, "ProcessTPRecordingStop", true},
};

// The result points into the constant table, so it stays valid for the whole run; null means the
// type is not listed.
const TPRequestRow* FindRow(uint16_t type) {
    for (const TPRequestRow& row : kRequestTypes)
        if (row.type == type) return &row;
    return nullptr;
}

// Indexed directly by type, so the callers check the type against the list first: 300 has no row
// and never becomes an index. A null entry means no handler is registered.
std::array<TPRequestHandler, 256>& Handlers() {
    static std::array<TPRequestHandler, 256> handlers{};
    return handlers;
}

// A missing control block, an unknown id and an object that is not a Peripheral all give null,
// which the dispatcher answers with 1004.
Peripheral* FindPeripheral(int32_t peripheralID) {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    return block != nullptr ? dynamic_cast<Peripheral*>(block->FindPeripheral(peripheralID)) : nullptr;
}

bool CTIServerActive() {
    const QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    return block != nullptr && block->GetNumActiveCTIServers() > 0;
}

void SendToCTIClients(const CSTAImage& answer, const uint8_t* area2, const std::string& uniqueInstanceID) {
    SendCTICSTAMessage(nullptr, 0, nullptr, answer, nullptr, area2, uniqueInstanceID.c_str());
}

// The image an immediate answer is built in (large: one for the main thread).
CSTAImage& ConfImage() {
    // Each new answer overwrites the last one, so an answer has to be sent before the next is
    // built.
    static CSTAImage image{};
    return image;
}

}  // namespace

// With tvlFlavour false, 209 is refused although it has a row; 23 passes in either flavour.
bool IsTPRequestType(uint16_t type, bool tvlFlavour) {
    const TPRequestRow* row = FindRow(type);
    return row != nullptr && (!row->tvlOnly || tvlFlavour);
}

const char* TPRequestHandlerName(uint16_t type) {
    const TPRequestRow* row = FindRow(type);
    return row != nullptr ? row->handler : nullptr;
}

// Registering a type again replaces its handler, and a null handler puts the type back to being
// answered with 71.
bool RegisterTPRequestHandler(uint16_t type, TPRequestHandler handler) {
    if (FindRow(type) == nullptr) return false;
    Handlers()[type] = handler;
    return true;
}

void ClearTPRequestHandlers() {
    Handlers().fill(nullptr);
}

void TPProcmonConf(const CSTAImage& answer) {
    // The cast prints an id with its top bit set, negative as int32_t, as plain hex such as
    // 0xf0000001.
    LNQTraceMessage("TPProcmonConf: %s InvokeID=0x%x", CSTAMsgTypeName(answer.EventType()),
                    static_cast<unsigned>(answer.InvokeID()));
}

void AnswerTPRequester(const CSTAImage& answer, const uint8_t* area2, const std::string& uniqueInstanceID,
                       TPInvokeSource source) {
    if (source == TPInvokeSource::kKQInternal) {
        TPProcmonConf(answer);
        return;
    }
    // A request of the process itself (source 2) ends here too, without an answer.
    if (source != TPInvokeSource::kCTIClient || !CTIServerActive()) return;
    SendToCTIClients(answer, area2, uniqueInstanceID);
}

void CTIApplication::ReplyUniversalFailure(int32_t peripheralID, int32_t error, const CSTAImage& request,
                                           const uint8_t* /*area2*/, const std::string& uniqueInstanceID,
                                           TPInvokeSource source) {
    CSTAImage& conf = ConfImage();
    BuildUniversalFailureConf(peripheralID, request.InvokeID(), request.ClientInvokeID(), error, conf);
    AnswerTPRequester(conf, conf.Area2(), uniqueInstanceID, source);
}

// No client invoke id is passed in, so both answers carry 0 in its place; ReplyUniversalFailure
// takes it from the request instead.
void CTIApplication::SendUniversalFailureConf(int32_t peripheralID, int32_t error, int32_t invokeSource,
                                              int32_t qvoInvokeID, int32_t ctiInvokeID, const uint8_t*,
                                              const std::string& uniqueInstanceID) {
    if (invokeSource == static_cast<int32_t>(TPInvokeSource::kCTIClient)) {
        if (!CTIServerActive()) return;
        CSTAImage& conf = ConfImage();
        BuildUniversalFailureConf(peripheralID, ctiInvokeID, 0, error, conf);
        SendToCTIClients(conf, conf.Area2(), uniqueInstanceID);
        return;
    }
    if (invokeSource == static_cast<int32_t>(TPInvokeSource::kKQInternal)) {
        CSTAImage& conf = ConfImage();
        BuildUniversalFailureConf(peripheralID, qvoInvokeID, 0, error, conf);
        TPProcmonConf(conf);
    }
}

void CTIApplication::ProcessCTIThirdPartyServiceReq(int32_t peripheralID, const std::string& /*secondText*/,
                                                    const std::string& uniqueInstanceID,
                                                    const CSTAImage& request, const uint8_t* area2,
                                                    TPInvokeSource source, int32_t ctiNumber) {
    Peripheral* peripheral = FindPeripheral(peripheralID);
    if (peripheral == nullptr) {
        ReplyUniversalFailure(peripheralID, kUFUnknownPID, request, area2, uniqueInstanceID, source);
        return;
    }
    if (!peripheral->IsQTFActive()) {
        ReplyUniversalFailure(peripheralID, kUFResourceOutOfService, request, area2, uniqueInstanceID,
                              source);
        return;
    }
    const uint16_t type = request.EventType();
    const bool tvl = GetQtfLinkEnvironment().Settings().TVLFlavour;
    // The type test comes first because it also keeps the index within the 256 entries.
    TPRequestHandler handler = IsTPRequestType(type, tvl) ? Handlers()[type] : nullptr;
    if (handler != nullptr) {
        TPRequest call;
        // The image and private data are passed as pointers to the caller's memory, so a handler
        // that needs them after it returns must copy them; the unique instance id is already a
        // copy.
        call.peripheral = peripheral;
        call.image = &request;
        call.area2 = area2;
        call.uniqueInstanceID = uniqueInstanceID;
        call.source = source;
        call.ctiNumber = ctiNumber;
        handler(call);
        return;
    }
    // A type outside the list, or one whose handler this process does not have.
    ReplyUniversalFailure(peripheralID, kUFGenericOperationRejection, request, area2, uniqueInstanceID,
                          source);
    QVOTraceMessage(
        kCategoryTPRequests,
        "CTIApplication::ProcessCTIThirdPartyServiceReq: Non-supported CSTAEvent %s (%d) received",
        CSTAMsgTypeName(type), type);
}
