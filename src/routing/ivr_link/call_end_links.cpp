/*
 * Tells the router when an IVR dialogue ends and ties an IVR call to its call-manager call, both
 * as a conference lookup and when the call ends. Both end-of-call paths, abrupt and final, pick a
 * dialog id and pass it to SendDialogueEndReport, which builds the report, sends it and then drops
 * the id's object. The context's matching method decides where the abrupt path and the lookup
 * search: in the call matrix and a connection record, or in the call's own cross-reference id and
 * party list. Only the default abrupt path goes on to the linked call, handing over the IVR
 * context and finishing a delayed clearing.
 */
#include "routing/ivr_link/call_end_links.h"

#include <strings.h>

#include <memory>
#include <vector>

#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq_trace.h"
#include "messages/central/vxrt/vxrt_outcome.h"
#include "model/call/call.h"
#include "model/call/conference_party.h"
#include "model/call/data/call_status.h"
#include "model/call/data/connection_id.h"
#include "model/peripheral/peripheral.h"
#include "model/trunk/trunk.h"
#include "routing/call_source/call_source_matching.h"
#include "routing/call_source/vru_component.h"
#include "routing/ivr_link/call_matrix.h"
#include "routing/ivr_link/ivr_link_trace.h"
#include "routing/ivr_link/ivr_links.h"
#include "routing/ivr_link/linked_calls.h"
#include "routing/peripheral_routing.h"

using ivr_link::Address;
using ivr_link::PIDOf;

namespace {

// A bit tested with a mask against the component's status, so other status bits may be set beside
// it.
constexpr uint32_t kQueueEnded = VRUComponent::kDequeuedAtVRU;
constexpr int32_t kStateConnected = 3;

// Parties without a call are left out, so the result counts calls and not parties: three parties
// of which one has a call give a vector of size 1.
std::vector<Call*> PartyCalls(const Call& call) {
    std::vector<ConferenceParty*> parties;
    call.AddConferencePartiesToArray(parties);
    std::vector<Call*> out;
    for (ConferenceParty* party : parties) {
        if (party->GetCall() != nullptr) out.push_back(party->GetCall());
    }
    return out;
}

}  // namespace

Call* GetConferencePartyCallAtIVR(IVRLinkContext& context, PeripheralBase& ivr, Call& ivrCall,
                                  const ConferenceDevice& device) {
    const int32_t pid = PIDOf(&ivr);
    if (context.matchingMethod == kMatchByCallMatrix) {
        // Only this matching method reads the device; default matching ignores it and works from
        // the party calls alone.
        if (device.kind != kDeviceKindCTIPort || device.deviceIDType != 0) return nullptr;
        CSTAConnectionRecord record;
        record.callID = device.callID;
        // The copy is bounded by the record's buffer and always terminated; a longer device id is
        // cut, and the lookup then uses the cut form.
        snprintf(record.deviceID, sizeof record.deviceID, "%s", device.deviceID.c_str());
        record.deviceIDType = device.deviceIDType;
        ConferenceParty* party = ivrCall.FindConferenceParty(record);
        if (party == nullptr) {
            LNQTraceMessage(
                "Peripheral::GetConferencePartyCallAtIVR.3 - !WARNING! - CANNOT find a WLK Call from the "
                "conference party list on PID:%d.",
                pid);
            return nullptr;
        }
        Call* call = party->GetCall();
        if (call == nullptr) {
            LNQTraceMessage(
                "Peripheral::GetConferencePartyCallAtIVR.2 - !WARNING! - CANNOT find a WLK Call from the "
                "conference party list on PID:%d.",
                pid);
            return nullptr;
        }
        LNQTraceMessage(
            "Peripheral::GetConferencePartyCallAtIVR.1 - !INFORM! - Picked WLKCID:%d(0x%x) from the "
            "conference "
            "party list on PID:%d.",
            call->GetCallID(), Address(call), pid);
        return call;
    }
    const std::vector<Call*> parties = PartyCalls(ivrCall);
    // A single party call is taken without looking at its destination. The destination test below
    // only has to choose among several, and with no party calls the loop is skipped and the result
    // is null.
    if (parties.size() == 1) {
        LNQTraceMessage(
            "Peripheral::GetConferencePartyCallAtIVR.4 - !INFORM! - Picked WLKCID:%d(0x%x) from the "
            "conference "
            "party list on PID:%d.",
            parties.front()->GetCallID(), Address(parties.front()), pid);
        return parties.front();
    }
    for (Call* call : parties) {
        const CallConnection& destination = call->GetDestinationConnection();
        // Both halves must match: the call id ties the party to this IVR call, and the device id
        // is compared without regard to case.
        if (destination.GetCallID() == ivrCall.GetCallID() &&
            strcasecmp(destination.GetDeviceID(), kBlindConnection) == 0) {
            LNQTraceMessage(
                "Peripheral::GetConferencePartyCallAtIVR.5 - !INFORM! - Picked WLKCID:%d(0x%x) from the "
                "conference party list on PID:%d.",
                call->GetCallID(), Address(call), pid);
            return call;
        }
    }
    return nullptr;
}

// True means that the id was not -1 and the report was handed on, not that the router confirmed
// it. The callers turn it into their 1 or 0.
bool SendDialogueEndReport(IVRLinkContext& context, PeripheralBase& peripheral, int32_t dialogID) {
    if (dialogID == -1) return false;
    vxrt::VXRTMSGCallEventReport report;
    report.SetRoutingClientAndPeripheralID(peripheral.GetRCServiceRoutingClientID(),
                                           context.block.GetPhysicalControllerID());
    report.SetDialogID(dialogID, 0);
    report.SetInt(vxrt::call_event_report::LabelIndex, 0);
    report.SetInt(vxrt::call_event_report::Event, 0);
    report.SetInt(vxrt::call_event_report::DialogEnds, 1);
    // The id is the router's own already: the relay must not translate it again.
    SendVXRTMessageToRouter(report);
    // The object goes only after the report that names the id has been handed on.
    DeleteDialogID(context.block, dialogID);
    return true;
}

// The tests run in order and most accept either a cause or a reason, so an early reason wins over
// a later cause: cause 1061 with reason 7 gives 54, not 57. The state of the ending call matters
// only for 1060 or 9.
int32_t ClearingCauseOf(const Call& wlkCall, const Call& ending) {
    const int32_t cause = wlkCall.GetEventCause();
    const int32_t reason = wlkCall.GetRNAReasonCodeReceived();
    if (cause == 1058 || reason == 7) return 54;
    if (cause == 1059 || reason == 8) return 55;
    if (cause == 1060 || reason == 9) return ending.GetState() == kStateConnected ? 54 : 56;
    if (cause == 1061) return 57;
    if (cause == 1062 || reason == 10) return 58;
    return -1;
}

// The call-matrix branch returns on its own and never reaches the linked call-manager call. In the
// default branch the report and the handling of the linked call are independent: the latter runs
// even when no report was sent.
int32_t AbnormalCallTermination(IVRLinkContext& context, Call& call) {
    const int32_t cid = call.GetCallID();
    const int32_t pid = call.GetPeripheralID();
    if (context.matchingMethod == kMatchByCallMatrix) {
        Trunk* trunk = call.GetTrunk();
        if (trunk == nullptr) {
            LNQTraceMessage(
                "Peripheral::AbnormalCallTermination.1 - !INFORM! - CID:%d on PID:%d ended abruptly "
                "(no trunk).",
                cid, pid);
        } else if (PeripheralBase* owner = trunk->GetPeripheral()) {
            // The context's lookup function is optional; without it there is no matrix and so no
            // report.
            CallMatrices* matrices = context.matricesOf ? context.matricesOf(*owner) : nullptr;
            CallMatrix* matrix =
                matrices != nullptr ? matrices->FindCallMatrixByTrunk(trunk->GetPeripheralNumber()) : nullptr;
            if (matrix != nullptr && matrix->m_DialogID != -1 && matrix->m_Peripheral != nullptr) {
                const int32_t did = matrix->m_DialogID;
                // The id is copied and the matrix reset before sending, so a later end on the same
                // trunk finds -1 and does not report this dialogue twice.
                matrix->m_DialogID = -1;
                return SendDialogueEndReport(context, *matrix->m_Peripheral, did) ? 1 : 0;
            }
        }
        // Each case without a report ends here, so a call without a trunk leaves both this trace
        // and the one above.
        LNQTraceMessage(
            "Peripheral::AbnormalCallTermination.2 - !INFORM! - CID:%d on PID:%d ended abruptly (no dialog "
            "id).",
            cid, pid);
        return 0;
    }
    int32_t sent = 0;
    const int32_t xref = call.GetRoutingCrossRefID();
    Peripheral* rc = call.GetRCPeripheral();
    if (xref != -1 && rc != nullptr) {
        sent = SendDialogueEndReport(context, *rc, xref) ? 1 : 0;
    } else {
        LNQTraceMessage(
            "Peripheral::AbnormalCallTermination.3 - !INFORM! - CID:%d on PID:%d ended abruptly (no dialog "
            "id).",
            cid, pid);
    }
    VRUComponent* component = ivr_link::VRUComponentOf(&call);
    // Once the dequeued bit is set, the linked call is left alone and only the result of the
    // report is returned.
    if (component == nullptr || (component->GetStatus() & kQueueEnded) != 0) return sent;
    Call* wlkCall = component->m_WLKCall;
    // A component may name the ending call itself; going on would move the context onto the same
    // call and could clear it from within its own termination.
    if (wlkCall == nullptr || wlkCall == &call) return sent;
    const bool delayed = wlkCall->IsClearDelayed();
    // Worked out before SetEventCause below, which overwrites the event cause this reads. With
    // event cause 1060 and an ending call in state 3 it is 54. The delay flag is likewise read
    // before the context moves.
    const int32_t cause = ClearingCauseOf(*wlkCall, call);
    ivr_link::TransferIVRContext(*wlkCall, call);
    if (delayed) {
        // Its clearing waited for this call: it is cleared now, the CTI clients told with a made-up event.
        wlkCall->SetEventCause(cause);
        wlkCall->SimulateCallClearedEvent(cause);
        wlkCall->Cleared(0);
    }
    return sent;
}

int32_t SendFinalCallEventReport(IVRLinkContext& context, PeripheralBase& peripheral, Call& call) {
    constexpr int32_t kFinalReportSelector = 0x20;
    // The client type 42 is read from the context, not from the peripheral, so it satisfies this
    // test whichever peripheral is passed.
    const bool callManager =
        IsSimplifiedCallManager(peripheral.GetClientType()) || context.kqClientType == 42;
    // Bit test: a selector of 0x30 passes, one of 0x10 does not.
    if ((call.GetEventSelector() & kFinalReportSelector) == 0 || !callManager) return 0;
    if (call.GetNewTransaction() == 3 || call.GetVXRTServiceType() == 4) return 0;
    // A cross-reference id of -1 needs no test here: SendDialogueEndReport refuses it and the
    // result is 0.
    return SendDialogueEndReport(context, peripheral, call.GetRoutingCrossRefID()) ? 1 : 0;
}
