/*
 * Runs a take-back as a chain of QTF requests that share one invocation, whose current event names
 * the request in progress. A chain starts either with an invocation filed here or with a client's
 * invocation turned into a take-back. Each confirmation then comes to ContinueNetTakeBacknXfer,
 * which rebuilds the take-back request from the invocation and chooses the next step by the
 * confirmation's type. Parties and digits thus travel in the stored request, and no other state is
 * kept between steps. SendNetTakeBacknXfer ends a DTMFD chain once the digit delay is over.
 */
#include "events/third_party/net_take_back.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "events/third_party/tp_invocations.h"
#include "events/third_party/tp_request_seams.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/tpcsta/tpcsta_request.h"
#include "model/call/call.h"
#include "model/peripheral/peripheral.h"

namespace net_take_back_impl {

using N = TPCSTANetTakeBacknXferMsg;

// Asked anew for each trace, so a change of the switch takes effect within a running chain.
// Without a global object nothing is traced.
bool TraceTP() {
    GlobalObject* flags = GetGlobalInformation()->PeekGlobalObject();
    return flags != nullptr && flags->GetTraceTPMessages() != 0;
}

// For these client types the chain starts directly with the DTMF, without a reconnect or a clear
// call.
bool IsIPPeripheral(const Peripheral& peripheral) {
    const int32_t type = peripheral.GetClientType();
    return type == 30 || type == 51 || type == 52 || type == 54;
}

// The messages take a 16-bit id; higher bits are cut off.
uint16_t PID(const Peripheral& peripheral) {
    return static_cast<uint16_t>(peripheral.GetPeripheralID());
}

// The call id is given apart from the device so that the two can come from different connections,
// as with the held call in ProcessNetTakeBacknXfer.
void SetFrom(TPCSTARequestMsg& msg, int field, int32_t callID, const ConnectionIDObj& device) {
    msg.SetConnectionID(field, callID, device.GetDeviceID(), device.GetDeviceIDType());
}

// Takes two field numbers because the same party sits in a different field in each message class.
void Copy(TPCSTARequestMsg& to, int toField, const TPCSTARequestMsg& from, int fromField) {
    to.SetConnectionID(toField, from.GetCallID(fromField), from.GetDeviceID(fromField).c_str(),
                       from.GetDeviceIDType(fromField));
}

void Trace(N& request, const char* label) {
    if (TraceTP()) request.Print(label, 0, 0);
}

// The take-back request the invocation keeps.
struct Stored {
    // The invocation must have a peripheral, which is dereferenced here; a caller that cannot be
    // sure has to test it first.
    explicit Stored(TPInvocation& invocation)
        : request(PID(*invocation.GetPeripheral()), invocation.GetCSTAEvent(),
                  invocation.GetCSTAPrivateData()) {}
    N request;
};

// The held call becomes the transfer party. The request's send-DTMF party is not used here; it is
// the one cleared at the end of a DTMFD chain. A null area2 sends the message's own private area.
void SendDTMF(Peripheral& peripheral, TPInvocation& invocation, const N& request, const uint8_t* area2) {
    TPCSTASendDTMFMsg dtmf(PID(peripheral), invocation.GetQVOInvokeID(), 0);
    Copy(dtmf, TPCSTASendDTMFMsg::kTransferParty, request, N::kHeldCall);
    Copy(dtmf, TPCSTASendDTMFMsg::kReceiveParty, request, N::kReceiveDTMFParty);
    dtmf.SetText(TPCSTASendDTMFMsg::kDTMFSeq, request.GetText(N::kDtmfSequence).c_str());
    // Set before the send, so that the invocation already names this step when the answer is
    // handled. The confirmation types tested below are one higher than these numbers: 130 is
    // answered by 131, 7 by 8.
    invocation.SetCurrentEvent(130);
    peripheral.SendCSTAToQTF(dtmf.Image(), area2 != nullptr ? area2 : dtmf.Area2());
}

void SendRetrieve(Peripheral& peripheral, TPInvocation& invocation, const N& request) {
    TPCSTARetrieveCallMsg retrieve(PID(peripheral), invocation.GetQVOInvokeID(), 0);
    Copy(retrieve, TPCSTARetrieveCallMsg::kHeldCall, request, N::kHeldCall);
    invocation.SetCurrentEvent(41);
    peripheral.SendCSTAToQTF(retrieve.Image(), retrieve.Area2());
}

}  // namespace net_take_back_impl

// True for a "DTMFD" label as well, so a caller that must tell the two apart has to ask
// StartsWithDTMFD too. A text shorter than the prefix does not match.
bool StartsWithDTMF(const char* text) {
    return text != nullptr && strncasecmp(text, "DTMF", 4) == 0;
}

bool StartsWithDTMFD(const char* text) {
    return text != nullptr && strncasecmp(text, "DTMFD", 5) == 0;
}

void ProcessNetTakeBacknXfer(Peripheral& peripheral, int32_t dialogueID, const char* label, Call* call) {
    using namespace net_take_back_impl;
    if (call == nullptr) {
        LNQTraceMessage(
            "ProcessNetTakeBacknXfer - Called with NULL call object for dialogue %d - no action taken",
            dialogueID);
        return;
    }
    TPInvocationMap& map = GetTPInvocationMap();
    N request(PID(peripheral), map.NextQVOInvokeID(), 0);
    const ConnectionIDObj& source = call->GetSourceConnection();
    const ConnectionIDObj& originSource = call->GetConsultCallOrigSourceConnection();
    const ConnectionIDObj& originDest = call->GetConsultCallOrigDestinationConnection();
    SetFrom(request, N::kActiveCall, source.GetCallID(), source);
    // The held party and the DTMF sender are the original call's destination, but under the call
    // id of its source connection. The receiver is the original source itself.
    SetFrom(request, N::kHeldCall, originSource.GetCallID(), originDest);
    SetFrom(request, N::kSendDTMFParty, originSource.GetCallID(), originDest);
    SetFrom(request, N::kReceiveDTMFParty, originSource.GetCallID(), originSource);
    const bool dtmfd = StartsWithDTMFD(label);
    // The label "DTMFD*81" skips five characters, giving "*81" with the mark set; "dtmf*81" skips
    // four, giving the same digits without it.
    const size_t skip = dtmfd ? 5 : 4;
    request.SetInt(N::kIsDTMFD, dtmfd ? 1 : 0);
    // A null or too short label gives empty digits instead of a pointer past its end. The skipped
    // characters are not compared here, so the caller must have tested the prefix.
    request.SetText(N::kDtmfSequence, label != nullptr && std::strlen(label) >= skip ? label + skip : "");
    map.AddInvocationByQVOInvokeID(peripheral, request);
    // Looked up by the id just used for filing. If it is not found, no step is sent, since no
    // invocation could receive the answer.
    TPInvocation* invocation = map.FindInvocationByQVOInvokeID(request.GetInvokeID());
    if (invocation == nullptr) return;
    if (IsIPPeripheral(peripheral)) {
        // On an IP peripheral the parties are those of the consultation's original call, for this request
        // only: the invocation keeps the request as it was filed.
        if (Call* original = call->GetConsultationOriginalCall()) {
            // Without an original call the parties filled in above are sent as they stand.
            const int32_t id = original->GetCallID();
            SetFrom(request, N::kHeldCall, id, original->GetDestinationConnection());
            SetFrom(request, N::kSendDTMFParty, id, original->GetDestinationConnection());
            SetFrom(request, N::kReceiveDTMFParty, id, original->GetSourceConnection());
        }
        Trace(request, "ProcessNetTakeBacknXfer-SendDTMF");
        SendDTMF(peripheral, *invocation, request, nullptr);
        return;
    }
    // One reconnect replaces the pair of clear call and retrieve; both ways meet again at the DTMF
    // step in ContinueNetTakeBacknXfer.
    if (peripheral.IsThirdPartyServiceSupported(39)) {
        LNQTraceMessage("ProcessNetTakeBacknXfer-reconnectCall");
        TPCSTAReconnectCallMsg reconnect(PID(peripheral), invocation->GetQVOInvokeID(), 0);
        Copy(reconnect, TPCSTAReconnectCallMsg::kActiveCall, request, N::kActiveCall);
        Copy(reconnect, TPCSTAReconnectCallMsg::kHeldCall, request, N::kHeldCall);
        invocation->SetCurrentEvent(39);
        peripheral.SendCSTAToQTF(reconnect.Image(), reconnect.Area2());
        return;
    }
    // Only the active call is cleared now. The held call is retrieved when the answer comes, even
    // if that answer is a failure.
    LNQTraceMessage("ProcessNetTakeBacknXfer-ClearCall");
    TPCSTAClearCallMsg clear(PID(peripheral), invocation->GetQVOInvokeID(), 0);
    Copy(clear, TPCSTAClearCallMsg::kCall, request, N::kActiveCall);
    invocation->SetCurrentEvent(7);
    peripheral.SendCSTAToQTF(clear.Image(), clear.Area2());
}

void StartRoutedTakeBacknXfer(Peripheral& peripheral, TPInvocation& invocation, const Call* call,
                              const char* digits, bool dtmfd) {
    using namespace net_take_back_impl;
    N request(PID(peripheral), invocation.GetQVOInvokeID(), 0);
    // Without a call no party is filled in, yet the request still goes out with its digits.
    if (call != nullptr) {
        const ConnectionIDObj& source = call->GetSourceConnection();
        const ConnectionIDObj& destination = call->GetDestinationConnection();
        SetFrom(request, N::kActiveCall, source.GetCallID(), source);
        SetFrom(request, N::kHeldCall, source.GetCallID(), source);
        SetFrom(request, N::kSendDTMFParty, source.GetCallID(), source);
        SetFrom(request, N::kReceiveDTMFParty, destination.GetCallID(), destination);
    }
    request.SetInt(N::kIsDTMFD, dtmfd ? 1 : 0);
    request.SetText(N::kDtmfSequence, digits != nullptr ? digits : "");
    // Taken before the next statement replaces the stored request, while the client's own request
    // type is still at hand.
    invocation.SetInitEvent(static_cast<int16_t>(invocation.GetEventType()));
    invocation.SetCSTAEvent(request.Image(), nullptr);
    Trace(request, "Peripheral::SendDTMFLabel");
    SendDTMF(peripheral, invocation, request, invocation.GetCSTAPrivateData());
}

bool ContinueNetTakeBacknXfer(Peripheral& peripheral, TPInvocation& invocation, uint16_t confType) {
    using namespace net_take_back_impl;
    Stored stored(invocation);
    N& request = stored.request;
    switch (confType) {
        case 8:  // clear call
            Trace(request, "CSTAClearCallConfEvent-RetrieveCall");
            SendRetrieve(peripheral, invocation, request);
            return true;
        case 53:  // a failed clear call is followed by the retrieve all the same
            if (invocation.GetCurrentEvent() != 7) return false;
            Trace(request, "CSTAUniversalFailureConfEvent-RetrieveCall");
            SendRetrieve(peripheral, invocation, request);
            return true;
        // Retrieve (42) and reconnect (40) are the two ways to get the held call back, and the
        // same DTMF step follows both.
        case 42:
        case 40:
            Trace(request, confType == 42 ? "CSTARetrieveCallConfEvent-SendDTMF"
                                          : "CSTAReconnectCallConfEvent-SendDTMF");
            SendDTMF(peripheral, invocation, request, invocation.GetCSTAPrivateData());
            return true;
        case 131:  // send DTMF
            // For a plain DTMF label this confirmation ends the chain and is passed on. A DTMFD
            // label starts the delay instead, with the number of digits handed to the timer: 3 for
            // "*81".
            if (request.GetInt(N::kIsDTMFD) == 0) return false;
            Trace(request, "CSTASendDTMFConfEvent-DigitDelayTimerOn");
            GetTPDigitDelay().Start(peripheral, invocation, request.GetText(N::kDtmfSequence).size());
            return true;
        default:
            return false;
    }
}

void SendNetTakeBacknXfer(TPInvocation& invocation) {
    using namespace net_take_back_impl;
    Peripheral* peripheral = invocation.GetPeripheral();
    // Must stay ahead of Stored, whose constructor dereferences the peripheral.
    if (peripheral == nullptr) return;
    Stored stored(invocation);
    TPCSTAClearConnectionMsg clear(PID(*peripheral), stored.request.GetInvokeID(), 0);
    Copy(clear, TPCSTAClearConnectionMsg::kCall, stored.request, N::kSendDTMFParty);
    // No case in ContinueNetTakeBacknXfer follows up a clear connection, so its confirmation is
    // passed on and ends the chain.
    invocation.SetCurrentEvent(9);
    peripheral->SendCSTAToQTF(clear.Image(), clear.Area2());
}
