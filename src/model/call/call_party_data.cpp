// The Call's data that travels between the legs of a conference and of a network call: variables, ECC and
// wrap-up data handed to the parties of a conference, the whisper variable of the ECC, the network call
// identifiers, the ring-no-answer abort the router reports, the agentless test, and the source connection
// taken over from another call.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/central/ecc/expanded_call_context.h"
#include "model/call/call.h"
#include "model/call/conference_party.h"
#include "model/call/data/connection_id.h"
#include "model/peripheral/calls/call_list_services.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/routing/new_call_request.h"
#include "platform/byte_order.h"

namespace {

// The parties of the controller whose call carries the party's call id; the others are traced with
// `text` (and this call's id) and skipped.
std::vector<Call*> ValidPartyCalls(const Call& controller, const char* text, int32_t callID) {
    // The controller's list is only read here: invalid parties stay on it, while
    // ForEachValidConferenceParty takes them off.
    std::vector<ConferenceParty*> parties;
    controller.AddConferencePartiesToArray(parties);
    std::vector<Call*> calls;
    for (ConferenceParty* party : parties) {
        Call* partyCall = party->GetCall();
        // The ids are compared because a party keeps its own call id, which can differ from that
        // of the call it points to. A party filed under 904 whose call is 903 is skipped.
        if (partyCall != nullptr && partyCall->GetCallID() == party->GetCallID()) {
            calls.push_back(partyCall);
        } else {
            QVOTraceMessage(FAIL_CALL, text, callID);
        }
    }
    return calls;
}

// A missing or empty agent id is answered without a lookup. The skill target id found is dropped,
// as only the fact that the agent is known counts.
bool KnowsAgent(Peripheral& peripheral, const char* agentID) {
    if (agentID == nullptr || agentID[0] == 0) return false;
    int32_t skillTargetID = -1;
    return GetCallListServices().FindAgentSkillTargetID(peripheral, agentID, &skillTargetID);
}

}  // namespace

// The flag and the reason are set together, so a reader that finds the flag finds the reason of
// the latest abort.
void Call::SetRNAAbortReceived(int32_t reason) {
    SetFlag(CallFlag::RNAAbortReceived);
    m_RNAReasonCodeReceived = reason;
}

// Conference links are tested first, then the agents on the three connections, and last the call
// id. An agent id that the peripheral does not know does not count as an agent, and without a
// peripheral the agent test is left out.
bool Call::IsAgentlessCall() const {
    if (m_ConferenceControllerCall != nullptr || m_ConferenceInitiator != 0 || IsDummyConferencePartyCall())
        return false;
    if (m_Peripheral != nullptr) {
        for (const CallConnection* side : {&m_SourceConnection, &m_DestConnection, &m_AlertingConnection}) {
            if (KnowsAgent(*m_Peripheral, side->GetAgentID())) return false;
        }
    }
    // The limit itself still passes: 0x7EFFFFFF is agentless, 0x7F000000 is not.
    return m_CallID <= 0x7EFFFFFF;
}

// The update goes through the controller's list, so this call gets it only as one of the listed
// parties. Without a controller nothing changes, not even this call.
void Call::UpdateAllCallVariables(const PeripheralVariables* vars, int32_t source, int32_t eccSize,
                                  const uint8_t* ecc) {
    const Call* controller = m_ConferenceControllerCall;
    if (controller == nullptr) {
        QVOTraceMessage(FAIL_CALL,
                        " Call::UpdateAllCallVariables - Conference Controller Object Not Found for call %d",
                        m_CallID);
        return;
    }
    for (Call* partyCall : ValidPartyCalls(
             *controller,
             " Call::UpdateAllCallVariables - Invalid Conference Party on Conference List for callID %d",
             m_CallID)) {
        partyCall->SetPeripheralVariables(vars, source, 0);
        // The variables are already set at this point, so an update without ECC data still
        // delivers them.
        if (eccSize <= 0 || ecc == nullptr) continue;
        // A payload other than the party call's replaces its ECC before the merge.
        if (m_ECCPayloadID != 0 && m_ECCPayloadID != partyCall->m_ECCPayloadID) {
            // The old data is emptied before the new payload id is stored, so values of the former
            // payload do not mix with the merged ones. A payload id of 0 on this call leaves the
            // party's data and id alone.
            partyCall->SetECCBindata(0, nullptr);
            partyCall->m_ECCPayloadID = m_ECCPayloadID;
        }
        partyCall->MergeECCImage(std::vector<uint8_t>(ecc, ecc + eccSize), "UpdateAllCallVariables");
    }
}

// The payload id comes from the caller here. With 3 stored, an incoming 0 or 3 merges into the
// present data, while 7 empties it, stores 7 and then merges. Empty input returns false before
// anything is touched.
bool Call::MergeECCData(int32_t size, const uint8_t* data, int32_t payloadID) {
    if (size <= 0 || data == nullptr) return false;
    if (payloadID != 0 && payloadID != m_ECCPayloadID) {
        SetECCBindata(0, nullptr);
        m_ECCPayloadID = payloadID;
    }
    return MergeECCImage(std::vector<uint8_t>(data, data + size), "MergeECCData");
}

// Returns 0 only when there is no controller, and 1 otherwise, even if no party was valid. The
// loop runs over a copied array of pointers, so a party can be unlinked on the way, but `give`
// must not destroy parties that are still ahead in it.
int32_t Call::ForEachValidConferenceParty(const char* invalidText, const std::function<void(Call&)>& give) {
    Call* controller = m_ConferenceControllerCall;
    if (controller == nullptr) return 0;
    std::vector<ConferenceParty*> parties;
    controller->AddConferencePartiesToArray(parties);
    for (ConferenceParty* party : parties) {
        Call* partyCall = party->GetCall();
        if (partyCall != nullptr && partyCall->GetCallID() == party->GetCallID()) {
            give(*partyCall);
            continue;
        }
        // A party whose call is gone or carries another call id leaves the conference.
        QVOTraceMessage(FAIL_CALL, invalidText, m_CallID);
        // The party leaves the list before it is destroyed, so the list never points to a
        // destroyed object. The controller's separate count is then taken again from the list to
        // keep the two equal.
        controller->m_ConferenceList.Unlink(party);
        controller->m_ConferencePartyCount = controller->m_ConferenceList.count;
        DestroyObject(party);
    }
    return 1;
}

// The result tells only whether a controller was found; whether each party's merge succeeded is
// not passed on. Capturing by reference is enough, as the function is called before this one
// returns.
int32_t Call::MergeECCDataForConferenceCall(int32_t size, const uint8_t* data, int32_t payloadID) {
    return ForEachValidConferenceParty(
        " Call::MergeECCDataForConferenceCall - Invalid Conference Party on Conference List for callID %d",
        [&](Call& party) { party.MergeECCData(size, data, payloadID); });
}

// Unlike UpdateAllCallVariables, this also removes invalid parties from the conference and leaves
// ECC data alone.
int32_t Call::SetPeripheralVariablesForConferenceCall(const PeripheralVariables* vars, int32_t source) {
    return ForEachValidConferenceParty(
        " Call::SetPeripheralVariablesForConferenceCall - Invalid Conference Party on Conference List for "
        "callID %d",
        [&](Call& party) { party.SetPeripheralVariables(vars, source, 0); });
}

// A call without a controller returns without a trace, and its own wrap-up data stays as it was.
void Call::UpdateCallData(const char* wrapupData) {
    const Call* controller = m_ConferenceControllerCall;
    if (controller == nullptr) return;
    for (Call* partyCall : ValidPartyCalls(
             *controller, " Call::UpdateCallData - Invalid Conference Party on Conference List for callID %d",
             m_CallID))
        partyCall->SetWrapupData(wrapupData);
}

// The ECC image is unpacked into a local context, changed there and packed again, so the call's
// data is replaced only after every step has succeeded.
void Call::clearWhisperECCdata() {
    if (m_ExpandedCallContextData == nullptr || m_ExpandedCallContextDataSize <= 0) return;
    ecc::ExpandedCallContext context;
    if (context.SetECCBindata(m_ExpandedCallContextDataSize, m_ExpandedCallContextData) != 0) {
        QVOTraceMessage(FAIL_CALL, "Call::clearWhisperECCdata - error setting expandedCallVariable.");
        return;
    }
    std::string value;
    // With no whisper, or one already empty, the image is left byte for byte as it was instead of
    // being packed again.
    if (context.GetScalarValueByName("user.whisper", value) != 0 || value.empty()) return;
    int32_t size = 0;
    const uint8_t* image = nullptr;
    if (context.SetScalarValueByName("user.whisper", "") != 0 || context.GetECCBindata(size, image) != 0) {
        QVOTraceMessage(FAIL_CALL, "Call::clearWhisperECCdata - error in handling ecc variable.");
        return;
    }
    SetECCData(size, image);
}

// The whole set is copied, local and remote ids each to the same field, so values this call held
// before are overwritten even where the other call's are unset. A null call changes nothing.
void Call::CopyJVNCallID(const Call* other) {
    if (other == nullptr) return;
    m_JVN_PhysCtrlrID = other->m_JVN_PhysCtrlrID;
    m_JVN_RCID = other->m_JVN_RCID;
    m_JVN_RemotePhysCtrlrID = other->m_JVN_RemotePhysCtrlrID;
    m_JVN_RemoteRCID = other->m_JVN_RemoteRCID;
    m_JVN_DialogID = other->m_JVN_DialogID;
    m_JVN_RemoteDialogID = other->m_JVN_RemoteDialogID;
    m_JVN_GrpDelKey = other->m_JVN_GrpDelKey;
    m_JVN_Data = other->m_JVN_Data;
    m_JVN_RouterPrivateData = other->m_JVN_RouterPrivateData;
    m_JVN_CCID = other->m_JVN_CCID;
    m_JVN_CalledPartyNumber = other->m_JVN_CalledPartyNumber;
}

void Call::FillVXRTDialogData(CallIdSet* record, int16_t pcid, int16_t rcid, int32_t grp, int32_t data,
                              int32_t routerData, const Call* other) const {
    if (record == nullptr) return;
    *record = CallIdSet{};
    // The record was reset just above, so fields not written below, such as `remote`, do not keep
    // values from an earlier use.
    record->pcid = pcid;
    record->rcid = rcid;
    // The dialogue id is this call's and the remote one the other call's: call 701 with other call
    // 700 gives 701 and 700, and without another call the remote id is 0.
    record->did = m_CallID;
    record->remDid = other != nullptr ? other->m_CallID : 0;
    record->grp = grp;
    record->data = data;
    record->rtrData = routerData;
    // The eight bytes come entirely from the other call when there is one, and from this call
    // otherwise. They go into the record as two 32-bit halves, from offsets 0 and 4.
    const std::array<uint8_t, 8>& ccid = other != nullptr ? other->m_JVN_CCID : m_JVN_CCID;
    record->ccid[0] = static_cast<int32_t>(platform::LoadU32(ccid.data()));
    record->ccid[1] = static_cast<int32_t>(platform::LoadU32(ccid.data() + 4));
}

// The work is done on `call`, not on the object the method is called on. The result is 0 for a
// null call and 1 in every other case.
int32_t Call::ReplaceSourceConnectionAndClear(Call* call, const Call* supplier) {
    if (call == nullptr) return 0;
    call->CopySourceConnectionOf(&call->m_SourceConnection, supplier);
    // The connection cleared is a copy: the clearing may change the call's own connections.
    CSTAConnectionRecord record;
    // The id is read after the copy step, so what gets cleared is the source connection as the
    // call now holds it.
    call->m_SourceConnection.GetConnectionID(&record);
    const ConnectionIDRef cleared(record);
    // This comes last because clearing a connection can end the call, and an ended call may go
    // back to its pool; `call` is not used afterwards.
    call->ConnectionCleared(cleared, nullptr);
    return 1;
}
