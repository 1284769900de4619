/*
 * Turns route requests into NEW_CALL messages for the router and brings the router's answers back
 * to the CTI client. RequestRoutingServices and CTIRouteRequest register the call with m_Client,
 * fill in the ids, choose form and operation and hand the result to Send. For a CTI request, the
 * invocation found by its QVO invoke id links request and answer: CTIRouteResponse,
 * FailCTIRouteRequest and the network confirmations look it up again, and remove it when they
 * report a failure. JudgeConnect only reads a CONNECT; acting on the verdict is left to
 * CTIRouteResponse.
 */
#include "model/peripheral/routing/route_requests.h"

#include <cctype>

#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"

namespace {

constexpr uint32_t kCategoryRouting = 16;

// The prefix must be upper case, since only the text is converted: "dtmf9" matches "DTMF". A text
// shorter than the prefix fails. The cast keeps std::toupper defined for characters that are
// negative as plain char.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
    for (size_t i = 0; prefix[i] != '\0'; ++i) {
        if (i >= text.size()) return false;
        if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

bool IsConsultOrTransfer(int32_t requestType) {
    return requestType == kCstaConsultationCall || requestType == kCstaTransferCall;
}

}  // namespace

// A router error wins over the label type, and the label, dtmf and digits are filled in only while
// error stays 0. Router error 5 becomes 1005; an unusable label type such as 3 gives 31.
ConnectVerdict JudgeConnect(const vxrt::VXRTMSGConnect& connect, bool consultOrTransfer,
                            bool takeBackSupported) {
    ConnectVerdict verdict;
    const int32_t routerError = connect.GetInt(vxrt::connect::ErrorCode);
    if (routerError != 0) {
        verdict.error = routerError + kRouterErrorBase;
        return verdict;
    }
    switch (connect.GetInt(vxrt::connect::LabelType, 0)) {
        case 0:
        case 1:
        case 2:
            break;
        case 4:
            verdict.error = kErrorLabelType4;
            return verdict;
        case 5:
            verdict.error = kErrorLabelType5;
            return verdict;
        default:
            verdict.error = kErrorLabelUnusable;
            return verdict;
    }
    verdict.label = connect.GetLabel(0);
    // Only a consultation or transfer on a QTF without take-back support has its label read as
    // digits; otherwise "DTMF..." stays an ordinary label. "DTMFD" also begins with "DTMF", hence
    // the second test: "DTMFD123" drops 5 characters and "DTMF123" drops 4, both leaving "123". A
    // bare "DTMF" leaves no digits.
    if (consultOrTransfer && !takeBackSupported && StartsWithNoCase(verdict.label, "DTMF")) {
        verdict.dtmf = true;
        verdict.dtmfd = StartsWithNoCase(verdict.label, "DTMFD");
        verdict.digits = verdict.label.substr(verdict.dtmfd ? 5 : 4);
    }
    return verdict;
}

void RouteRequests::TraceConsultTurnedClassic() const {
    if (m_Link.TraceNCT())
        LNQTraceMessage("NCT not supported : RC_OP_CONSULT_CALL turned to RC_OP_CLASSIC\n");
}

void RouteRequests::Send(const NewCallRequest& request) {
    if ((request.form == NewCallForm::RouteTransfer || request.form == NewCallForm::CTITransfer) &&
        request.operation != kOpBlindTransfer && request.operation != kOpConsultCall)
        QVOTraceMessage(kCategoryRouting, "Peripheral::SendTransferCallRequest - Invalid opCode %d on PID:%d",
                        request.operation, m_Link.PeripheralID());
    if (m_Link.TraceRouteMessages()) {
        LNQTraceMessage("%s", NewCallTraceText(request).c_str());
        if (m_Link.TracePeripheralVariables())
            LNQTraceMessage("%s", NewCallVariablesTraceText(request).c_str());
    }
    m_Link.SendToRouter(*BuildNewCall(request));
}

bool RouteRequests::RequestRoutingServices(RouteRequestInput input) {
    NewCallRequest& request = input.request;
    const RoutedConnection routed{request.callID, input.routedDeviceID, input.routedDeviceIDType};
    // Registration comes before the send, so a refused call gets a route end with 1008 and no
    // NEW_CALL. A call id of -1 means there is no connection to register, hence the null pointer.
    if (m_Client.AddRoutedCall(request.crossReferenceID, request.callID != -1 ? &routed : nullptr,
                               request.callID, false) == nullptr) {
        m_Link.SendRouteEnd(request.crossReferenceID, kErrorRCNotActive);
        return false;
    }
    request.routingClientID = m_Service.m_RCServiceRoutingClientID;
    request.physicalControllerID = m_Link.PhysicalControllerID();
    request.clientType = m_Link.ClientType();
    if (!input.validRouterCallKey) {
        request.rtrDate = -1;
        request.rtrCID = -1;
        request.sequenceNumber = 1;
    }
    const uint16_t requested = input.requestedOperation;
    // The operation type goes to the router from the TVL flavour only.
    if (request.tvlFlavour) request.operationType = requested;
    if (request.tvlFlavour && input.alerting)
        request.operationType = (input.consultType == 2 || input.consultType == 5) ? kOpConsultRona : kOpRona;

    // A 3, or a classic request without a valid router call key, is a plain route, and only the
    // classic one is checked for congestion. With a valid key, a classic request falls to the last
    // branch and goes out as a blind transfer.
    if (requested == 3 || (requested == kOpClassic && !input.validRouterCallKey)) {
        if (requested == kOpClassic && m_Link.CheckCongestion(kOpClassic)) return false;
        request.form = NewCallForm::Route;
        request.callGUID.clear();
        request.ccaiConfigParam.clear();
    } else if (requested == kOpConsultCall && !NetworkSupportsConsult(request.jvnCallID)) {
        TraceConsultTurnedClassic();
        request.form = NewCallForm::Route;
    } else {
        request.form = NewCallForm::RouteTransfer;
        request.operation = requested != kOpClassic ? requested : kOpBlindTransfer;
    }
    // A plain route is sent as kOpClassic even when 3 was requested; in the TVL flavour
    // operationType still carries the 3 unless the call is alerting.
    if (request.form == NewCallForm::Route) request.operation = kOpClassic;
    Send(request);
    return true;
}

bool RouteRequests::CTIRouteRequest(CTIRouteInput input) {
    NewCallRequest& request = input.request;
    RoutedInvocation* invocation = m_Invocations.Find(input.qvoInvokeID);
    if (invocation == nullptr) {
        LNQTraceMessage("Invocation ID not found for invoke ID %d", input.qvoInvokeID);
        // The failure confirmation takes an invocation, so a temporary one carries the invoke id
        // and request type, with the other fields at their defaults.
        RoutedInvocation reply;
        reply.qvoInvokeID = input.qvoInvokeID;
        reply.requestType = input.requestType;
        m_Cti.SendUniversalFailureConf(reply, 0);
        return false;
    }
    if (input.requestType != kCstaConsultationCall && input.requestType != kCstaMakeCall &&
        input.requestType != kCstaTransferCall) {
        QVOTraceMessage(kCategoryRouting, "Peripheral::CTIRouteRequest - Illegal PostRoute from %d request.",
                        input.requestType);
        return false;
    }
    // Both failures are collected here so that one block answers the client and removes the
    // invocation: 1008 for an inactive service, 17 for a refused registration.
    int32_t error = 0;
    if (!m_Service.IsRCServiceActive()) {
        error = kErrorRCNotActive;
    } else {
        request.crossReferenceID = m_Client.NextCTICrossReferenceID();
        if (input.networkData) {
            request.kqCallID.pcid = static_cast<int16_t>(m_Link.PhysicalControllerID());
            request.kqCallID.rcid = static_cast<int16_t>(m_Service.m_RCServiceRoutingClientID);
            request.kqCallID.grp = m_Service.m_RCServiceRoutingClientID;
            request.kqCallID.data = request.crossReferenceID;
        }
        // The invoke id set on the routed call ties it to the invocation, which the router's
        // answer needs to find its way back to the client.
        RoutedCallObj* routed = m_Client.AddRoutedCall(request.crossReferenceID, &input.connection,
                                                       invocation->activeCallID, false);
        if (routed == nullptr)
            error = kErrorRouteNotRegistered;
        else
            routed->SetTPInvokeID(input.qvoInvokeID);
    }
    if (error != 0) {
        // The confirmation reads the invocation, so it must come before Remove; the pointer is not
        // to be used afterwards.
        m_Cti.SendUniversalFailureConf(*invocation, error);
        m_Invocations.Remove(input.qvoInvokeID);
        return false;
    }
    request.routingClientID = m_Service.m_RCServiceRoutingClientID;
    request.physicalControllerID = m_Link.PhysicalControllerID();
    request.clientType = m_Link.ClientType();
    request.callID = invocation->activeCallID;
    if (!input.validRouterCallKey) {
        request.rtrDate = -1;
        request.rtrCID = -1;
        request.sequenceNumber = 1;
    }
    const uint16_t requested = input.requestedOperation;
    if (requested == kOpConsultCall && !NetworkSupportsConsult(request.jvnCallID)) {
        TraceConsultTurnedClassic();
        request.form = NewCallForm::CTI;
    } else if (requested != kOpClassic || input.validRouterCallKey) {
        request.form = NewCallForm::CTITransfer;
        // Unlike RequestRoutingServices, which passes other codes through, a transfer here is
        // either consult or blind: a requested operation other than kOpConsultCall becomes
        // kOpBlindTransfer.
        request.operation = requested == kOpConsultCall ? kOpConsultCall : kOpBlindTransfer;
    } else {
        if (m_Link.CheckCongestion(kOpClassic)) return true;
        request.form = NewCallForm::CTI;
    }
    if (request.form == NewCallForm::CTI) request.operation = kOpClassic;
    Send(request);
    return true;
}

int RouteRequests::CTIRouteResponse(const vxrt::VXRTMSGConnect& connect, int32_t qvoInvokeID) {
    RoutedInvocation* invocation = m_Invocations.Find(qvoInvokeID);
    if (invocation == nullptr) return kNoInvocation;
    invocation->rtrDate = connect.GetInt(vxrt::connect::RtrDate);
    invocation->rtrCID = connect.GetInt(vxrt::connect::RtrCID);
    std::array<std::string, 10> variables;
    for (int32_t i = 0; i < 10; ++i) variables[static_cast<size_t>(i)] = connect.GetPeripheralVariable(i);
    std::vector<uint8_t> ecc;
    int32_t size = 0;
    const uint8_t* image = nullptr;
    auto* context = const_cast<vxrt::VXRTMSGConnect&>(connect).Context();
    // A failed read of the ECC data is traced but does not end the routing: ecc stays empty and
    // the answer is handled without it.
    if (context == nullptr || context->GetECCBindata(size, image) != 0 || size < 0) {
        QVOTraceMessage(FAIL_CALL, "Peripheral::CTIRouteResponse - GetECCBindata failed on PID:%d",
                        m_Link.PeripheralID());
    } else if (size > 0 && image != nullptr) {
        ecc.assign(image, image + size);
    }
    const bool consultOrTransfer = IsConsultOrTransfer(invocation->requestType);
    const ConnectVerdict verdict = JudgeConnect(connect, consultOrTransfer, m_Cti.QTFSupportsTakeBack());
    // Tests the router's own error, not verdict.error: a CONNECT with label type 4 still updates
    // the call, and then the client gets failure 33.
    if (connect.GetInt(vxrt::connect::ErrorCode) == 0 && consultOrTransfer)
        m_Cti.UpdateCallFromRouter(invocation->activeCallID, invocation->rtrDate, invocation->rtrCID,
                                   variables, ecc);
    if (verdict.error != 0) {
        m_Cti.SendUniversalFailureConf(*invocation, verdict.error);
        m_Invocations.Remove(qvoInvokeID);
        return verdict.error;
    }
    if (verdict.dtmf) {
        m_Cti.SendDTMF(*invocation, verdict.digits, verdict.dtmfd);
        return 0;
    }
    m_Cti.ReissueWithLabel(*invocation, verdict.label, variables, ecc);
    return 0;
}

// Returns the code even when the invocation is not found, where the other answer methods return
// 'F'. An error of 8 gives 1008, the same number as kErrorRCNotActive.
int RouteRequests::FailCTIRouteRequest(int32_t error, int32_t qvoInvokeID) {
    const int32_t code = error + kRouterErrorBase;
    if (RoutedInvocation* invocation = m_Invocations.Find(qvoInvokeID)) {
        m_Cti.SendUniversalFailureConf(*invocation, code);
        m_Invocations.Remove(qvoInvokeID);
    }
    return code;
}

// The client is told the error plus 1000 while the caller gets it unchanged: 5 is sent as 1005 and
// returned as 5.
int RouteRequests::ConfirmNetwork(int32_t routerError, int32_t qvoInvokeID, bool consult) {
    RoutedInvocation* invocation = m_Invocations.Find(qvoInvokeID);
    if (invocation == nullptr) return kNoInvocation;
    if (routerError != 0) {
        m_Cti.SendUniversalFailureConf(*invocation, routerError + kRouterErrorBase);
        m_Invocations.Remove(qvoInvokeID);
        return routerError;
    }
    // A consultation is completed by either confirmation, a transfer only by
    // ConfirmNetworkTransfer. Other combinations, such as a make call, send nothing, keep the
    // invocation and return 0.
    if (invocation->requestType == kCstaConsultationCall) {
        m_Cti.ConfirmNetwork(*invocation, consult ? "CSTAConsultationCallConfEvent(NETWORK-CONSULT)"
                                                  : "CSTAConsultationCallConfEvent(NETWORK)");
        m_Invocations.Remove(qvoInvokeID);
    } else if (invocation->requestType == kCstaTransferCall && !consult) {
        m_Cti.ConfirmNetwork(*invocation, "CSTATransferCallConfEvent(NETWORK)");
        m_Invocations.Remove(qvoInvokeID);
    }
    return 0;
}

int RouteRequests::ConfirmNetworkTransfer(int32_t routerError, int32_t qvoInvokeID) {
    return ConfirmNetwork(routerError, qvoInvokeID, false);
}

int RouteRequests::ConfirmNetworkConsult(int32_t routerError, int32_t qvoInvokeID) {
    return ConfirmNetwork(routerError, qvoInvokeID, true);
}
