// The call data a CTI client sets on a call (and on the calls of its conference): texts, variables, ECC,
// call type and disposition, and the dialer data of an outbound campaign.
#include <cstring>
#include <vector>

#include "foundation/ctrl_trace/ctrl_trace.h"
#include "model/call/call.h"
#include "model/call/conference_party.h"
#include "model/call/seams/call_services.h"

namespace {

// Applies a partial update to one call: a field that is absent, out of range or marked as
// unchanged leaves the stored value alone. The ECC merge comes first, since only it can refuse the
// update; the other fields follow, then the update event and the dialer notice. With propagation
// on, the same update goes to the other calls of the conference, and list entries that no longer
// match their call are removed at the end.
constexpr int32_t kVariableSourceCTIClient = 3;
constexpr int32_t kContextCampaignID = 0x1000000;
constexpr int32_t kContextQueryRuleID = 0x2000000;

// A text of the update that changes the call's value: given, and not the single byte 0xFF.
bool Changes(const char* text) {
    // The cast matters where char is signed: 0xFF would read as -1 and never match. An empty text
    // counts as a change, so it is passed on to the setter.
    return text != nullptr && !(static_cast<unsigned char>(text[0]) == 0xFF && text[1] == '\0');
}

bool DiffersFrom(const char* text, const char* stored) {
    return stored == nullptr || std::strcmp(text, stored) != 0;
}

}  // namespace

int32_t Call::UpdateCallData(const CallDataUpdate& update, int32_t propagate, CallDataResult* result) {
    CallDataResult local;
    CallDataResult& out = result != nullptr ? *result : local;
    // Cleared before the ECC step, so a refused update reports no protected variables.
    out.protectedMask = 0;
    // The ECC first: an image that does not merge refuses the whole update.
    if (update.eccSize > 0) {
        if (update.ecc == nullptr ||
            !MergeECCImage(std::vector<uint8_t>(update.ecc, update.ecc + update.eccSize), "UpdateCallData")) {
            out.error = kECCTooMuchData;
            return kECCTooMuchData;
        }
    }
    if (update.callType >= 1 && update.callType <= 45) SetPeripheralCallType(update.callType);
    if (update.calledPartyDisposition >= 1 && update.calledPartyDisposition <= 66)
        SetCalledPartyDisposition(update.calledPartyDisposition);
    if (Changes(update.ani)) SetANI(update.ani);
    if (Changes(update.userToUser)) SetUserToUser(update.userToUser);
    if (Changes(update.callerEnteredDigits)) SetCallerEnteredDigits(update.callerEnteredDigits);
    if (Changes(update.wrapupData)) SetWrapupData(update.wrapupData);
    if (update.variables != nullptr)
        out.protectedMask = SetPeripheralVariables(update.variables, kVariableSourceCTIClient, 0);

    bool dialerDataChanged = false;
    // An ID equal to the stored one does nothing: with 12 stored, 12 is skipped, while 13 is
    // stored, sets 0x1000000 in the flags and leads to the dialer notice.
    if (update.campaignID > 0 && update.campaignID != m_AgentRTCampaignID) {
        m_AgentRTCampaignID = update.campaignID;
        m_CallContextFlags |= kContextCampaignID;
        dialerDataChanged = true;
    }
    if (update.queryRuleID > 0 && update.queryRuleID != m_AgentRTQueryRuleID) {
        m_AgentRTQueryRuleID = update.queryRuleID;
        m_CallContextFlags |= kContextQueryRuleID;
        dialerDataChanged = true;
    }
    if (Changes(update.customerPhoneNumber) &&
        DiffersFrom(update.customerPhoneNumber, m_AgentRTCustomerPhoneNumber)) {
        SetAgentRTCustomerPhoneNumber(update.customerPhoneNumber);
        dialerDataChanged = true;
    }
    if (Changes(update.customerAccountNumber) &&
        DiffersFrom(update.customerAccountNumber, m_AgentRTCustomerAccountNumber)) {
        SetAgentRTCustomerAccountNumber(update.customerAccountNumber);
        dialerDataChanged = true;
    }
    SendCTICallDataUpdateEvent(0, 0);
    if (dialerDataChanged && m_Peripheral != nullptr) GetCallAgents().DialerDataChanged(*m_Peripheral, *this);

    // Parties are updated with propagate 0, so the recursion ends here after one level.
    if (propagate == 0) return 0;
    const bool partyCall = m_ConferenceControllerCall != nullptr;
    Call& owner = partyCall ? *m_ConferenceControllerCall : *this;
    CallDataUpdate forParty = update;
    // 0 lies outside 1 to 45, so each party keeps its own call type.
    forParty.callType = 0;
    std::vector<ConferenceParty*> invalid;
    for (ConferenceParty* at = owner.FirstConferenceParty(); at != nullptr;
         at = owner.NextConferenceParty(at)) {
        Call* party = at->GetCall();
        if (party == nullptr || party->GetCallID() != at->GetCallID()) {
            QVOTraceMessage(
                FAIL_CALL,
                " Call::UpdateCallData - Invalid Conference Party on Conference List for callID %d",
                m_CallID);
            // Collected rather than unlinked here, because the loop still needs this entry to find
            // the next one.
            invalid.push_back(at);
            continue;
        }
        if (party == this) continue;
        party->UpdateCallData(forParty, 0, nullptr);
        if (!partyCall) party->SendCTICallDataUpdateEvent(0, 0);
    }
    for (ConferenceParty* party : invalid) {
        // Unlinked before it is destroyed, so the list does not keep a dead entry.
        owner.m_ConferenceList.Unlink(party);
        DestroyObject(party);
    }
    owner.m_ConferencePartyCount = owner.m_ConferenceList.count;
    return 0;
}
