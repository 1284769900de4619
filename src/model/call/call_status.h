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
// The row of a flag (rows are in the order of the enumeration, which is the status dump's order).
const CallFlagInfo& CallFlagRow(CallFlag flag);
