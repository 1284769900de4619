// The status flag operations of a Call by their names: for each flag F of call_status.h, SetF, ClearF and IsF
// (a value flag's setter takes the value; the dummy-event flags are marked and reset), each the table-driven
// operation of the flag's row (Call::SetFlag, ClearFlag, IsFlag, SetFlagValue), so the count, the trace and
// the bit stay in one place. An operation that the call or its peripheral link already defines under the
// same name (the filing flags' setters, the counted and the CTI flags' tests among them) is that one. Main
// thread only.
#pragma once

#include <cstdint>

#include "model/call/data/call_status.h"

// Self is the class that derives from this template, and self() casts to it to reach the
// table-driven operations. The class holds no data and has no virtual functions: an operation that
// Self declares under the same name hides the one here, but a call through a reference to this
// base still gets the one here. A name that another base of Self declares too is ambiguous in a
// plain call, so check for that before adding one.
template <class Self>
class CallStatusOperations {
  public:
    // Bit 0x1 of word 1; ServiceInitated is bit 0x1 of word 2. The methods pass the enumerator and
    // not a mask, because a mask alone would not tell the two apart.
    void SetRoutePending() { self().SetFlag(CallFlag::RoutePending); }
    void ClearRoutePending() { self().ClearFlag(CallFlag::RoutePending); }
    // The tests are const and go through the const self(), so IsFlag must be callable on a const
    // Self.
    bool IsRoutePending() const { return self().IsFlag(CallFlag::RoutePending); }
    void SetServiceLevelCall() { self().SetFlag(CallFlag::ServiceLevelCall); }
    void ClearServiceLevelCall() { self().ClearFlag(CallFlag::ServiceLevelCall); }
    bool IsServiceLevelCall() const { return self().IsFlag(CallFlag::ServiceLevelCall); }
    // CallCleared (0x4), PendingClearedCall (0x80) and CallClearedInProgress (0x4000000) are
    // separate bits of word 1. The methods here name one flag each, so a caller moving from one
    // state to the next must change both flags itself.
    void SetCallCleared() { self().SetFlag(CallFlag::CallCleared); }
    void ClearCallCleared() { self().ClearFlag(CallFlag::CallCleared); }
    bool IsCallCleared() const { return self().IsFlag(CallFlag::CallCleared); }
    // Only the test of this flag is declared in this class; SetServiceLevelCall above names
    // another bit.
    bool IsServiceLevelCallQHeld() const { return self().IsFlag(CallFlag::ServiceLevelCallQHeld); }
    void SetCallFailed() { self().SetFlag(CallFlag::CallFailed); }
    void ClearCallFailed() { self().ClearFlag(CallFlag::CallFailed); }
    bool IsCallFailed() const { return self().IsFlag(CallFlag::CallFailed); }
    // CallTerminated (0x20) takes no value, while TerminationCall further down (0x800000) takes
    // one; the names are easy to mix up.
    void SetCallTerminated() { self().SetFlag(CallFlag::CallTerminated); }
    void ClearCallTerminated() { self().ClearFlag(CallFlag::CallTerminated); }
    void SetAgentsTalkingCall() { self().SetFlag(CallFlag::AgentsTalkingCall); }
    void ClearAgentsTalkingCall() { self().ClearFlag(CallFlag::AgentsTalkingCall); }
    bool IsAgentsTalkingCall() const { return self().IsFlag(CallFlag::AgentsTalkingCall); }
    // The row is of kind kClearedCount, so the clear has to go through ClearFlag: wiping the bit
    // by hand would leave m_ClearedCallRefCount out of step.
    void ClearPendingClearedCall() { self().ClearFlag(CallFlag::PendingClearedCall); }
    // SetInternalCallStatus(0) has the effect of a clear, and 2 or -1 the effect of 1. The row has
    // a single bit, so the number itself cannot be read back.
    void SetInternalCallStatus(int32_t value) { self().SetFlagValue(CallFlag::InternalCallStatus, value); }
    void ClearInternalCallStatus() { self().ClearFlag(CallFlag::InternalCallStatus); }
    bool IsInternalCallStatus() const { return self().IsFlag(CallFlag::InternalCallStatus); }
    void SetNonMonitoredCallID() { self().SetFlag(CallFlag::NonMonitoredCallID); }
    void ClearNonMonitoredCallID() { self().ClearFlag(CallFlag::NonMonitoredCallID); }
    bool IsNonMonitoredCallID() const { return self().IsFlag(CallFlag::NonMonitoredCallID); }
    // OutboundCallNow (0x400) and OutboundCall (0x800) are two bits, and this setter names the
    // first only. A caller that wants both has to set both; the inbound pair at 0x1000 and 0x2000
    // works the same way.
    void SetOutboundCallNow() { self().SetFlag(CallFlag::OutboundCallNow); }
    void ClearOutboundCallNow() { self().ClearFlag(CallFlag::OutboundCallNow); }
    bool IsOutboundCallNow() const { return self().IsFlag(CallFlag::OutboundCallNow); }
    void SetOutboundCall() { self().SetFlag(CallFlag::OutboundCall); }
    void ClearOutboundCall() { self().ClearFlag(CallFlag::OutboundCall); }
    bool IsOutboundCall() const { return self().IsFlag(CallFlag::OutboundCall); }
    void SetInboundCallNow() { self().SetFlag(CallFlag::InboundCallNow); }
    void ClearInboundCallNow() { self().ClearFlag(CallFlag::InboundCallNow); }
    bool IsInboundCallNow() const { return self().IsFlag(CallFlag::InboundCallNow); }
    void SetInboundCall() { self().SetFlag(CallFlag::InboundCall); }
    void ClearInboundCall() { self().ClearFlag(CallFlag::InboundCall); }
    // Transferred in (0x4000) and transferred out (0x8000) have a bit each, so one call can carry
    // both.
    void SetTransferredInCall() { self().SetFlag(CallFlag::TransferredInCall); }
    void ClearTransferredInCall() { self().ClearFlag(CallFlag::TransferredInCall); }
    bool IsTransferredInCall() const { return self().IsFlag(CallFlag::TransferredInCall); }
    void SetTransferredOutCall() { self().SetFlag(CallFlag::TransferredOutCall); }
    void ClearTransferredOutCall() { self().ClearFlag(CallFlag::TransferredOutCall); }
    bool IsTransferredOutCall() const { return self().IsFlag(CallFlag::TransferredOutCall); }
    // This clear moves m_WrapupCallRefCount along with the bit, so it must not be replaced by a
    // direct write to the status word.
    void ClearPendingWrapupDataCall() { self().ClearFlag(CallFlag::PendingWrapupDataCall); }
    void SetCTIClientReleasedCall() { self().SetFlag(CallFlag::CTIClientReleasedCall); }
    void ClearCTIClientReleasedCall() { self().ClearFlag(CallFlag::CTIClientReleasedCall); }
    bool IsCTIClientReleasedCall() const { return self().IsFlag(CallFlag::CTIClientReleasedCall); }
    // ActiveCTICall is 0x40000 and CTICall is 0x400000, one hex digit apart in a raw status word.
    void SetActiveCTICall() { self().SetFlag(CallFlag::ActiveCTICall); }
    void ClearActiveCTICall() { self().ClearFlag(CallFlag::ActiveCTICall); }
    bool IsActiveCTICall() const { return self().IsFlag(CallFlag::ActiveCTICall); }
    void SetConferenceControllerCall() { self().SetFlag(CallFlag::ConferenceControllerCall); }
    void ClearConferenceControllerCall() { self().ClearFlag(CallFlag::ConferenceControllerCall); }
    // The counted clear for m_ActiveCallRefCount; ActiveCTICall above has no count, despite the
    // similar name.
    void ClearPeripheralActiveCall() { self().ClearFlag(CallFlag::PeripheralActiveCall); }
    void SetDummyConferencePartyCall() { self().SetFlag(CallFlag::DummyConferencePartyCall); }
    void ClearDummyConferencePartyCall() { self().ClearFlag(CallFlag::DummyConferencePartyCall); }
    // The parameter has the type that PreCallFlags::GetCTICallFlag returns, so a flag read from an
    // event can be passed as it is; a zero then clears the bit.
    void SetCTICall(int32_t value) { self().SetFlagValue(CallFlag::CTICall, value); }
    void ClearCTICall() { self().ClearFlag(CallFlag::CTICall); }
    void SetTerminationCall(int32_t value) { self().SetFlagValue(CallFlag::TerminationCall, value); }
    void ClearTerminationCall() { self().ClearFlag(CallFlag::TerminationCall); }
    bool IsTerminationCall() const { return self().IsFlag(CallFlag::TerminationCall); }
    void SetInterflowCall() { self().SetFlag(CallFlag::InterflowCall); }
    void ClearInterflowCall() { self().ClearFlag(CallFlag::InterflowCall); }
    bool IsInterflowCall() const { return self().IsFlag(CallFlag::InterflowCall); }
    // The row is kPlain, so unlike the counted clears above this one has no reference count to
    // move.
    void ClearCallPartyUpdatePending() { self().ClearFlag(CallFlag::CallPartyUpdatePending); }
    void SetCallClearedInProgress() { self().SetFlag(CallFlag::CallClearedInProgress); }
    void ClearCallClearedInProgress() { self().ClearFlag(CallFlag::CallClearedInProgress); }
    bool IsCallClearedInProgress() const { return self().IsFlag(CallFlag::CallClearedInProgress); }
    void SetConsultContextUpdated() { self().SetFlag(CallFlag::ConsultContextUpdated); }
    void ClearConsultContextUpdated() { self().ClearFlag(CallFlag::ConsultContextUpdated); }
    bool IsConsultContextUpdated() const { return self().IsFlag(CallFlag::ConsultContextUpdated); }
    void SetPeripheralCallsOffered() { self().SetFlag(CallFlag::PeripheralCallsOffered); }
    void ClearPeripheralCallsOffered() { self().ClearFlag(CallFlag::PeripheralCallsOffered); }
    bool IsPeripheralCallsOffered() const { return self().IsFlag(CallFlag::PeripheralCallsOffered); }
    void SetDivertedWithAlerting() { self().SetFlag(CallFlag::DivertedWithAlerting); }
    void ClearDivertedWithAlerting() { self().ClearFlag(CallFlag::DivertedWithAlerting); }
    bool IsDivertedWithAlerting() const { return self().IsFlag(CallFlag::DivertedWithAlerting); }
    // Two calls with different non-zero values leave the same state, so the flag cannot tell them
    // apart.
    void SetNetworkOpInProgress(int32_t value) { self().SetFlagValue(CallFlag::NetworkOpInProgress, value); }
    void ClearNetworkOpInProgress() { self().ClearFlag(CallFlag::NetworkOpInProgress); }
    bool IsNetworkOpInProgress() const { return self().IsFlag(CallFlag::NetworkOpInProgress); }
    // The top bit of word 1, 0x80000000. A signed 32-bit copy of the word is negative while it is
    // set, so compare the masked word with != 0 and not with > 0.
    void SetPostRoute() { self().SetFlag(CallFlag::PostRoute); }
    void ClearPostRoute() { self().ClearFlag(CallFlag::PostRoute); }
    bool IsPostRoute() const { return self().IsFlag(CallFlag::PostRoute); }
    // From here on the flags live in word 2, where the bits start again at 0x1.
    void SetServiceInitated() { self().SetFlag(CallFlag::ServiceInitated); }
    void ClearServiceInitated() { self().ClearFlag(CallFlag::ServiceInitated); }
    bool IsServiceInitated() const { return self().IsFlag(CallFlag::ServiceInitated); }
    void SetCallIDReclassified() { self().SetFlag(CallFlag::CallIDReclassified); }
    void ClearCallIDReclassified() { self().ClearFlag(CallFlag::CallIDReclassified); }
    bool IsCallIDReclassified() const { return self().IsFlag(CallFlag::CallIDReclassified); }
    // Emergency (0x4) and assist (0x8) are independent bits, so both can be pending on one call.
    void SetSupervisoryEmergencyPending() { self().SetFlag(CallFlag::SupervisoryEmergencyPending); }
    void ClearSupervisoryEmergencyPending() { self().ClearFlag(CallFlag::SupervisoryEmergencyPending); }
    bool IsSupervisoryEmergencyPending() const {
        return self().IsFlag(CallFlag::SupervisoryEmergencyPending);
    }
    void SetSupervisoryAssistPending() { self().SetFlag(CallFlag::SupervisoryAssistPending); }
    void ClearSupervisoryAssistPending() { self().ClearFlag(CallFlag::SupervisoryAssistPending); }
    bool IsSupervisoryAssistPending() const { return self().IsFlag(CallFlag::SupervisoryAssistPending); }
    void SetTrunkAssigned() { self().SetFlag(CallFlag::TrunkAssigned); }
    void ClearTrunkAssigned() { self().ClearFlag(CallFlag::TrunkAssigned); }
    bool IsTrunkAssigned() const { return self().IsFlag(CallFlag::TrunkAssigned); }
    // The row has no short name, so the status dump leaves this flag out, as it does
    // AwaitingWLKCall. Both are still traced with the call-status switch.
    void SetWLKCallIdentified() { self().SetFlag(CallFlag::WLKCallIdentified); }
    void ClearWLKCallIdentified() { self().ClearFlag(CallFlag::WLKCallIdentified); }
    bool IsWLKCallIdentified() const { return self().IsFlag(CallFlag::WLKCallIdentified); }
    void SetAwaitingWLKCall() { self().SetFlag(CallFlag::AwaitingWLKCall); }
    void ClearAwaitingWLKCall() { self().ClearFlag(CallFlag::AwaitingWLKCall); }
    bool IsAwaitingWLKCall() const { return self().IsFlag(CallFlag::AwaitingWLKCall); }
    void SetRONATCDCut() { self().SetFlag(CallFlag::RONATCDCut); }
    void ClearRONATCDCut() { self().ClearFlag(CallFlag::RONATCDCut); }
    bool IsRONATCDCut() const { return self().IsFlag(CallFlag::RONATCDCut); }
    void SetClearDelayed() { self().SetFlag(CallFlag::ClearDelayed); }
    // The first Clear is the operation and the second belongs to the flag's name: this drops the
    // ClearDelayed mark and does not itself clear the call.
    void ClearClearDelayed() { self().ClearFlag(CallFlag::ClearDelayed); }
    bool IsClearDelayed() const { return self().IsFlag(CallFlag::ClearDelayed); }
    void SetCTIAware() { self().SetFlag(CallFlag::CTIAware); }
    void ClearCTIAware() { self().ClearFlag(CallFlag::CTIAware); }
    bool IsCTIAware() const { return self().IsFlag(CallFlag::CTIAware); }
    // No method here touches both this flag (0x400) and CallIDReclassified (0x2), so setting the
    // one leaves the other for the caller to clear.
    void SetCallIDToBeReclassified() { self().SetFlag(CallFlag::CallIDToBeReclassified); }
    void ClearCallIDToBeReclassified() { self().ClearFlag(CallFlag::CallIDToBeReclassified); }
    bool IsCallIDToBeReclassified() const { return self().IsFlag(CallFlag::CallIDToBeReclassified); }
    void SetWrapupIsExtended() { self().SetFlag(CallFlag::WrapupIsExtended); }
    void ClearWrapupIsExtended() { self().ClearFlag(CallFlag::WrapupIsExtended); }
    bool IsWrapupIsExtended() const { return self().IsFlag(CallFlag::WrapupIsExtended); }
    void SetConferencedWithIVR() { self().SetFlag(CallFlag::ConferencedWithIVR); }
    void ClearConferencedWithIVR() { self().ClearFlag(CallFlag::ConferencedWithIVR); }
    bool IsConferencedWithIVR() const { return self().IsFlag(CallFlag::ConferencedWithIVR); }
    // Neither the trace nor the status dump shows this flag. The same holds for
    // NCTConsultConnected, NCTRetrievePending, NCTLocalClear and PendingRNAAbortCall, so a
    // breakpoint in the setter is the way to follow them.
    void SetNetworkConsult() { self().SetFlag(CallFlag::NetworkConsult); }
    void ClearNetworkConsult() { self().ClearFlag(CallFlag::NetworkConsult); }
    void SetNCTConsultConnected() { self().SetFlag(CallFlag::NCTConsultConnected); }
    void ClearNCTConsultConnected() { self().ClearFlag(CallFlag::NCTConsultConnected); }
    bool IsNCTConsultConnected() const { return self().IsFlag(CallFlag::NCTConsultConnected); }
    // TCDPendingRNAAbortInd (0x8000), RNAAbortReceived (0x10000) and PendingRNAAbortCall
    // (0x2000000) are separate flags; clearing one here does not ask for the others to be cleared.
    void ClearTCDPendingRNAAbortInd() { self().ClearFlag(CallFlag::TCDPendingRNAAbortInd); }
    void ClearRNAAbortReceived() { self().ClearFlag(CallFlag::RNAAbortReceived); }
    bool IsRNAAbortReceived() const { return self().IsFlag(CallFlag::RNAAbortReceived); }
    void SetNCTRetrievePending() { self().SetFlag(CallFlag::NCTRetrievePending); }
    void ClearNCTRetrievePending() { self().ClearFlag(CallFlag::NCTRetrievePending); }
    bool IsNCTRetrievePending() const { return self().IsFlag(CallFlag::NCTRetrievePending); }
    void SetHeldBySourceConnection() { self().SetFlag(CallFlag::HeldBySourceConnection); }
    void ClearHeldBySourceConnection() { self().ClearFlag(CallFlag::HeldBySourceConnection); }
    bool IsHeldBySourceConnection() const { return self().IsFlag(CallFlag::HeldBySourceConnection); }
    void SetNCTLocalClear() { self().SetFlag(CallFlag::NCTLocalClear); }
    void ClearNCTLocalClear() { self().ClearFlag(CallFlag::NCTLocalClear); }
    bool IsNCTLocalClear() const { return self().IsFlag(CallFlag::NCTLocalClear); }
    // From this flag to RequeryEnabled the rows are traced but have no short name, so their
    // absence from a status dump does not prove that they are clear.
    void SetAwaitingIVRXfer() { self().SetFlag(CallFlag::AwaitingIVRXfer); }
    void ClearAwaitingIVRXfer() { self().ClearFlag(CallFlag::AwaitingIVRXfer); }
    bool IsAwaitingIVRXfer() const { return self().IsFlag(CallFlag::AwaitingIVRXfer); }
    void SetHasGhostAppearance() { self().SetFlag(CallFlag::HasGhostAppearance); }
    void ClearHasGhostAppearance() { self().ClearFlag(CallFlag::HasGhostAppearance); }
    bool IsHasGhostAppearance() const { return self().IsFlag(CallFlag::HasGhostAppearance); }
    void SetUpdateBlockInEffect() { self().SetFlag(CallFlag::UpdateBlockInEffect); }
    void ClearUpdateBlockInEffect() { self().ClearFlag(CallFlag::UpdateBlockInEffect); }
    bool IsUpdateBlockInEffect() const { return self().IsFlag(CallFlag::UpdateBlockInEffect); }
    void SetRequeryEnabled() { self().SetFlag(CallFlag::RequeryEnabled); }
    void ClearRequeryEnabled() { self().ClearFlag(CallFlag::RequeryEnabled); }
    void SetPendingRNAAbortCall() { self().SetFlag(CallFlag::PendingRNAAbortCall); }
    void ClearPendingRNAAbortCall() { self().ClearFlag(CallFlag::PendingRNAAbortCall); }
    bool IsPendingRNAAbortCall() const { return self().IsFlag(CallFlag::PendingRNAAbortCall); }
    // From here on the bit no longer follows the enumerator. PendingRNAAbortCall is enumerator 57
    // and bit 25 of word 2 (57 - 32), but this flag is enumerator 58 and bit 27, and
    // CallCreatedDelayed is 61 and bit 26. The mask must come from the row, not from a shift.
    void MarkDummyConnectionClearedFired() { self().SetFlag(CallFlag::DummyConnectionClearedFired); }
    void ResetDummyConnectionClearedFired() { self().ClearFlag(CallFlag::DummyConnectionClearedFired); }
    bool IsDummyConnectionClearedFired() const {
        return self().IsFlag(CallFlag::DummyConnectionClearedFired);
    }
    // The mark is a bit and not a counter: one reset undoes any number of marks. It returns
    // nothing, so a caller that must fire the event once has to test IsDummyCallClearedFired
    // first.
    void MarkDummyCallClearedFired() { self().SetFlag(CallFlag::DummyCallClearedFired); }
    void ResetDummyCallClearedFired() { self().ClearFlag(CallFlag::DummyCallClearedFired); }
    bool IsDummyCallClearedFired() const { return self().IsFlag(CallFlag::DummyCallClearedFired); }
    // The object's address in this flag's trace lets the lines of two call objects be told apart.
    void SetTPBlindTransferCompoundRequest() { self().SetFlag(CallFlag::TPBlindTransferCompoundRequest); }
    void ClearTPBlindTransferCompoundRequest() { self().ClearFlag(CallFlag::TPBlindTransferCompoundRequest); }
    bool IsTPBlindTransferCompoundRequest() const {
        return self().IsFlag(CallFlag::TPBlindTransferCompoundRequest);
    }
    // Mask 0x4000000 of word 2 is also the mask of CallClearedInProgress in word 1, so a mask read
    // from a log needs its word.
    void SetCallCreatedDelayed() { self().SetFlag(CallFlag::CallCreatedDelayed); }
    void ClearCallCreatedDelayed() { self().ClearFlag(CallFlag::CallCreatedDelayed); }
    bool IsCallCreatedDelayed() const { return self().IsFlag(CallFlag::CallCreatedDelayed); }

  private:
    // The cast is not checked at run time: this object must really be the base part of a Self. The
    // inheritance must not be virtual, and must be public unless Self makes this class a friend,
    // or the cast does not compile.
    Self& self() { return static_cast<Self&>(*this); }
    // Without this overload the const tests could not call self() at all.
    const Self& self() const { return static_cast<const Self&>(*this); }
};
