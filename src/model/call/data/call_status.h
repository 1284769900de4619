// The status flags of a Call: two 32-bit words, one row per flag with its word, bit, operation name and the
// short name the status dump prints. Every flag has the operations Set, Clear and Is (Call::SetFlag and its
// siblings, by the flag's enumerator); three flags keep a reference count beside them, and four take a
// value (set for non-zero, cleared otherwise).
#pragma once

#include <cstdint>

enum class CallFlag : uint8_t {
    // m_Status
    RoutePending,
    ServiceLevelCall,
    CallCleared,
    ServiceLevelCallQHeld,
    CallFailed,
    CallTerminated,
    AgentsTalkingCall,
    PendingClearedCall,
    InternalCallStatus,
    NonMonitoredCallID,
    OutboundCallNow,
    OutboundCall,
    InboundCallNow,
    InboundCall,
    TransferredInCall,
    TransferredOutCall,
    PendingWrapupDataCall,
    CTIClientReleasedCall,
    ActiveCTICall,
    ConferenceControllerCall,
    PeripheralActiveCall,
    DummyConferencePartyCall,
    CTICall,
    TerminationCall,
    InterflowCall,
    CallPartyUpdatePending,
    CallClearedInProgress,
    ConsultContextUpdated,
    PeripheralCallsOffered,
    DivertedWithAlerting,
    NetworkOpInProgress,
    PostRoute,
    // m_Status2
    ServiceInitated,
    CallIDReclassified,
    SupervisoryEmergencyPending,
    SupervisoryAssistPending,
    TrunkAssigned,
    WLKCallIdentified,
    AwaitingWLKCall,
    RONATCDCut,
    ClearDelayed,
    CTIAware,
    CallIDToBeReclassified,
    WrapupIsExtended,
    ConferencedWithIVR,
    NetworkConsult,
    NCTConsultConnected,
    TCDPendingRNAAbortInd,
    RNAAbortReceived,
    TargetReassignmentInProgress,
    NCTRetrievePending,
    HeldBySourceConnection,
    NCTLocalClear,
    AwaitingIVRXfer,
    HasGhostAppearance,
    UpdateBlockInEffect,
    RequeryEnabled,
    PendingRNAAbortCall,
    DummyConnectionClearedFired,
    DummyCallClearedFired,
    TPBlindTransferCompoundRequest,  // qvo-tdm only
    CallCreatedDelayed,              // qvo-tdm only
    kCount,
};

// What a flag's operations do beside the bit.
enum class CallFlagKind : uint8_t {
    kPlain,         // traced with the call-status switch
    kValue,         // the setter takes a value; traced with it
    kActiveCount,   // Set/Clear move m_ActiveCallRefCount
    kClearedCount,  // Set/Clear move m_ClearedCallRefCount
    kWrapupCount,   // Set/Clear move m_WrapupCallRefCount
    kUntraced,      // never traced
    kDummyFired,    // Mark/Reset, traced only on client type 51 or 52 with simplified tracing
    kWithAddress,   // traced with the call-status switch, with the call object's address
};

struct CallFlagInfo {
    CallFlag flag;
    uint8_t word;  // 1 m_Status, 2 m_Status2
    uint32_t bit;
    const char* name;       // the operation suffix: "RoutePending" for SetRoutePending
    const char* shortName;  // the status dump's name; none for a flag the dump does not print
    CallFlagKind kind;
};

inline constexpr int kCallFlagCount = static_cast<int>(CallFlag::kCount);

namespace call_status_rows {
using K = CallFlagKind;
using F = CallFlag;
// One row per flag, in the order of the enumeration (the status dump's order).
inline constexpr CallFlagInfo kRows[] = {
    {F::RoutePending, 1, 0x1, "RoutePending", "RouteP", K::kPlain},
    {F::ServiceLevelCall, 1, 0x2, "ServiceLevelCall", "SLC", K::kPlain},
    {F::CallCleared, 1, 0x4, "CallCleared", "Cleared", K::kPlain},
    {F::ServiceLevelCallQHeld, 1, 0x8, "ServiceLevelCallQHeld", "SLCQ", K::kPlain},
    {F::CallFailed, 1, 0x10, "CallFailed", "Failed", K::kPlain},
    {F::CallTerminated, 1, 0x20, "CallTerminated", "Terminated", K::kPlain},
    {F::AgentsTalkingCall, 1, 0x40, "AgentsTalkingCall", "ATalking", K::kPlain},
    {F::PendingClearedCall, 1, 0x80, "PendingClearedCall", "PCleared", K::kClearedCount},
    {F::InternalCallStatus, 1, 0x100, "InternalCallStatus", "Internal", K::kValue},
    {F::NonMonitoredCallID, 1, 0x200, "NonMonitoredCallID", "Non-Mon", K::kPlain},
    {F::OutboundCallNow, 1, 0x400, "OutboundCallNow", "OutNow", K::kPlain},
    {F::OutboundCall, 1, 0x800, "OutboundCall", "Out", K::kPlain},
    {F::InboundCallNow, 1, 0x1000, "InboundCallNow", "InNow", K::kPlain},
    {F::InboundCall, 1, 0x2000, "InboundCall", "In", K::kPlain},
    {F::TransferredInCall, 1, 0x4000, "TransferredInCall", "XfrIn", K::kPlain},
    {F::TransferredOutCall, 1, 0x8000, "TransferredOutCall", "XfrOut", K::kPlain},
    {F::PendingWrapupDataCall, 1, 0x10000, "PendingWrapupDataCall", "PWrapup", K::kWrapupCount},
    {F::CTIClientReleasedCall, 1, 0x20000, "CTIClientReleasedCall", "CTIClient", K::kPlain},
    {F::ActiveCTICall, 1, 0x40000, "ActiveCTICall", "ActCTI", K::kPlain},
    {F::ConferenceControllerCall, 1, 0x80000, "ConferenceControllerCall", "ConfCtrlr", K::kPlain},
    {F::PeripheralActiveCall, 1, 0x100000, "PeripheralActiveCall", "PActive", K::kActiveCount},
    {F::DummyConferencePartyCall, 1, 0x200000, "DummyConferencePartyCall", "DummyConf", K::kPlain},
    {F::CTICall, 1, 0x400000, "CTICall", "CTICall", K::kValue},
    {F::TerminationCall, 1, 0x800000, "TerminationCall", "TermCall", K::kValue},
    {F::InterflowCall, 1, 0x1000000, "InterflowCall", "IntFlow", K::kPlain},
    {F::CallPartyUpdatePending, 1, 0x2000000, "CallPartyUpdatePending", "CPUpdatePend", K::kPlain},
    {F::CallClearedInProgress, 1, 0x4000000, "CallClearedInProgress", "ClearInProg", K::kPlain},
    {F::ConsultContextUpdated, 1, 0x8000000, "ConsultContextUpdated", "CContextUpd", K::kPlain},
    {F::PeripheralCallsOffered, 1, 0x10000000, "PeripheralCallsOffered", "PrphCallOfrdSet", K::kPlain},
    {F::DivertedWithAlerting, 1, 0x20000000, "DivertedWithAlerting", "DivrtdWithAlrting", K::kPlain},
    {F::NetworkOpInProgress, 1, 0x40000000, "NetworkOpInProgress", "NetOP", K::kValue},
    {F::PostRoute, 1, 0x80000000, "PostRoute", "PostRte", K::kPlain},
    {F::ServiceInitated, 2, 0x1, "ServiceInitated", "SvcInitiated", K::kPlain},
    {F::CallIDReclassified, 2, 0x2, "CallIDReclassified", "CIDReclassified", K::kPlain},
    {F::SupervisoryEmergencyPending, 2, 0x4, "SupervisoryEmergencyPending", "PendingSupEmgncy", K::kPlain},
    {F::SupervisoryAssistPending, 2, 0x8, "SupervisoryAssistPending", "PendingSupAsst", K::kPlain},
    {F::TrunkAssigned, 2, 0x10, "TrunkAssigned", "TrunkAsgned", K::kPlain},
    {F::WLKCallIdentified, 2, 0x20, "WLKCallIdentified", nullptr, K::kPlain},
    {F::AwaitingWLKCall, 2, 0x40, "AwaitingWLKCall", nullptr, K::kPlain},
    {F::RONATCDCut, 2, 0x80, "RONATCDCut", "RONATCDCut", K::kPlain},
    {F::ClearDelayed, 2, 0x100, "ClearDelayed", "ClearDelayed", K::kPlain},
    {F::CTIAware, 2, 0x200, "CTIAware", "CTIAware", K::kPlain},
    {F::CallIDToBeReclassified, 2, 0x400, "CallIDToBeReclassified", "CallIDToBeReclfd", K::kPlain},
    {F::WrapupIsExtended, 2, 0x800, "WrapupIsExtended", "WrapupIsExt", K::kPlain},
    {F::ConferencedWithIVR, 2, 0x1000, "ConferencedWithIVR", "ConfdWithIVR", K::kPlain},
    {F::NetworkConsult, 2, 0x2000, "NetworkConsult", nullptr, K::kUntraced},
    {F::NCTConsultConnected, 2, 0x4000, "NCTConsultConnected", nullptr, K::kUntraced},
    {F::TCDPendingRNAAbortInd, 2, 0x8000, "TCDPendingRNAAbortInd", "PendRNAAbrtInd", K::kPlain},
    {F::RNAAbortReceived, 2, 0x10000, "RNAAbortReceived", "RNAAbrtIndRcvd", K::kPlain},
    {F::TargetReassignmentInProgress, 2, 0x20000, "TargetReassignmentInProgress", "TrgtReassigInProg",
     K::kPlain},
    {F::NCTRetrievePending, 2, 0x40000, "NCTRetrievePending", nullptr, K::kUntraced},
    {F::HeldBySourceConnection, 2, 0x80000, "HeldBySourceConnection", "HeldBySrcConn", K::kPlain},
    {F::NCTLocalClear, 2, 0x100000, "NCTLocalClear", nullptr, K::kUntraced},
    {F::AwaitingIVRXfer, 2, 0x200000, "AwaitingIVRXfer", nullptr, K::kPlain},
    {F::HasGhostAppearance, 2, 0x400000, "HasGhostAppearance", nullptr, K::kPlain},
    {F::UpdateBlockInEffect, 2, 0x800000, "UpdateBlockInEffect", nullptr, K::kPlain},
    {F::RequeryEnabled, 2, 0x1000000, "RequeryEnabled", nullptr, K::kPlain},
    {F::PendingRNAAbortCall, 2, 0x2000000, "PendingRNAAbortCall", nullptr, K::kUntraced},
    {F::DummyConnectionClearedFired, 2, 0x8000000, "DummyConnectionClearedFired", nullptr, K::kDummyFired},
    {F::DummyCallClearedFired, 2, 0x10000000, "DummyCallClearedFired", nullptr, K::kDummyFired},
    // qvo-tdm: a consultation's make-call the KQ completes as a blind transfer (the transfer request goes
    // out when the QTF confirms the make-call; the transferred event clears the flag).
    {F::TPBlindTransferCompoundRequest, 2, 0x20000000, "TPBlindTransferCompoundRequest", nullptr,
     K::kWithAddress},
    // qvo-tdm: a call made by a new-transaction indication while the old call's clearing is pending; its
    // CTI created event waits for its next delivered event.
    {F::CallCreatedDelayed, 2, 0x4000000, "CallCreatedDelayed", nullptr, K::kWithAddress},
};
static_assert(sizeof kRows / sizeof kRows[0] == kCallFlagCount);
constexpr bool RowsInOrder() {
    for (int i = 0; i < kCallFlagCount; ++i)
        if (static_cast<int>(kRows[i].flag) != i) return false;
    return true;
}
static_assert(RowsInOrder(), "one row per flag, in the order of CallFlag");
}  // namespace call_status_rows

// The row of a flag.
inline const CallFlagInfo& CallFlagRow(CallFlag flag) {
    return call_status_rows::kRows[static_cast<int>(flag)];
}
