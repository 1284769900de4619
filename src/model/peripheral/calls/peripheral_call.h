// PeripheralCall and PeripheralPreRoutedCall: what a peripheral's call tables and lists need of a call and
// of a pre-routed call that waits for its call. The call model's Call and the control block's pre-routed
// call implement them; the peripheral files, finds, sweeps and ends calls only through these operations.
// Each object carries the one link a peripheral threads it on (a call is in at most one table or list of
// one peripheral at a time). Not owned by the peripheral; main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "controller/router_call_key.h"

class QTFCtrlBlock;

// Connection states of a call.
inline constexpr int32_t CS_NONE = -1;
inline constexpr int32_t CS_NULL = 0;
inline constexpr int32_t CS_INITIATE = 1;
inline constexpr int32_t CS_ALERTING = 2;
inline constexpr int32_t CS_CONNECT = 3;
inline constexpr int32_t CS_HOLD = 4;
inline constexpr int32_t CS_QUEUED = 5;
inline constexpr int32_t CS_FAIL = 6;

// Holder bits of a call's reference count that the peripheral's tables and lists own.
inline constexpr int32_t kCallHolderPendingRNAAbort = 0x01;
inline constexpr int32_t kCallHolderTrunk = 0x08;
inline constexpr int32_t kCallHolderActive = 0x10;
inline constexpr int32_t kCallHolderCleared = 0x20;
inline constexpr int32_t kCallHolderWrapupData = 0x40;

// Buckets of each call table; a call's bucket is its call ID taken unsigned modulo this (-1: none).
inline constexpr int32_t kCallHashSize = 257;
inline int32_t CallHashIndex(int32_t callID) {
    if (callID == -1) return -1;
    return static_cast<int32_t>(static_cast<uint32_t>(callID) % static_cast<uint32_t>(kCallHashSize));
}

// What the call tables compare of a CSTA connection identifier: call ID (-1 none), device ID text (at most
// 64 bytes), device ID type (0 static, 1 dynamic). Two are equal when all three are. The call model's
// CallConnection gives its key through PeripheralCall.
struct ConnectionKey {
    int32_t callID = -1;
    std::string deviceID;
    int32_t deviceIDType = 0;
    bool operator==(const ConnectionKey& other) const = default;
};

// One side of a call, as the trace of a freed call left in a table prints it.
struct CallSideDetail {
    int32_t agent = -1;
    int32_t extension = -1;
    int32_t skillGroup = -1;
    int32_t lineHandle = -1;
    int32_t lineType = -1;
    ConnectionKey connection;
    std::string stateName;
};

class PeripheralCall;

// The router's data of a pre-routed call, as the call that arrives at its device target takes it over.
struct PreCallRouterData {
    int32_t routeID = -1;
    RouterCallKey key;
    int32_t sequenceNumber = -1;
    int32_t xrefID = -1;
    int32_t networkTargetID = -1;
    std::string ani;
    std::string dialedDigits;
    std::string callerEnteredDigits;
    std::array<std::string, 10> peripheralVariables;
    std::vector<uint8_t> expandedCallContext;
    int32_t networkQueueTime = 0;  // seconds
    int32_t serviceSkillTargetID = -1;
    int32_t callTypeID = -1;
    int32_t invokeID = -1;
    // The network interface's fields of the call.
    int32_t physicalControllerID = 0;
    int32_t routingClientID = 0;
    int32_t remotePhysicalControllerID = 0;
    int32_t remoteRoutingClientID = 0;
    int32_t dialogID = 0;
    int32_t remoteDialogID = 0;
    int32_t groupDeliveryKey = 0;
    int32_t data = 0;
    int32_t routerPrivateData = 0;
    std::array<uint8_t, 8> ccid{};
    std::string calledPartyNumber;
};

// The link a peripheral threads a call or a pre-routed call on: neighbours in its bucket or list, whether
// it is linked at all, and the filing sequence its peripheral gave it when it joined its bucket or list (a
// call transfers it, so that a received side files its calls in the sender's order).
template <class T>
struct PeripheralListLink {
    T* prev = nullptr;
    T* next = nullptr;
    bool linked = false;
    uint32_t filed = 0;
};

// What the active table reads of a call as the call joins or leaves it.
struct ActiveFilingFacts {
    bool shadowCallData = false;
    int32_t mediaRoutingDomainID = 0;
};

class PeripheralCall {
  public:
    virtual ~PeripheralCall() = default;

    // Identity.
    virtual int32_t GetCallID() const = 0;
    // The call gets a new call ID (a network consult call whose ID another call now uses).
    virtual void SetCallID(int32_t callID) = 0;
    int32_t GetHashIndex() const { return CallHashIndex(GetCallID()); }

    // Reference holders (the bits above and the call model's own).
    virtual void AddReference(uint32_t holder) = 0;
    virtual void RemoveReference(uint32_t holder) = 0;
    virtual int32_t GetReferenceCount() const = 0;
    virtual uint32_t GetReferenceHolders() const = 0;

    // Status flags that mirror the table the call is in.
    virtual bool IsPeripheralActiveCall() const = 0;
    virtual void SetPeripheralActiveCall(bool on) = 0;
    virtual bool IsPendingClearedCall() const = 0;
    virtual void SetPendingClearedCall(bool on) = 0;
    virtual bool IsPendingWrapupDataCall() const = 0;
    virtual void SetPendingWrapupDataCall(bool on) = 0;
    virtual bool IsTCDPendingRNAAbortInd() const = 0;
    virtual void SetTCDPendingRNAAbortInd(bool on) = 0;
    // The pending ring-no-answer abort bit (0x2000000) of the call's status word.
    virtual bool IsPendingRNAAbort() const = 0;
    virtual void SetPendingRNAAbort(bool on) = 0;
    virtual bool IsCallPartyUpdatePending() const = 0;
    virtual void SetCallPartyUpdatePending() = 0;

    // What the call is.
    virtual int32_t GetState() const = 0;
    // Seconds in the current state.
    virtual int32_t GetTimeInCurrentState() const = 0;
    virtual bool IsNetworkConsult() const = 0;
    virtual bool HasShadowCallData() const = 0;
    virtual int32_t GetMediaRoutingDomainID() const = 0;
    virtual int32_t GetPeripheralCallType() const = 0;
    virtual bool IsCTICallOrConferencedCTICall() const = 0;
    virtual bool IsConferenceController() const = 0;
    virtual bool IsStillAtAgent() const = 0;
    virtual bool HasAgentLineInState(int32_t state) const = 0;
    virtual bool IsHeldByMatrixTrunkOrConference() const = 0;
    virtual bool IsHeldByConferenceParty() const = 0;
    virtual PeripheralCall* GetConferenceControllerCall() const = 0;
    // On a conference controller: gives up its party for `party` → true when it had one.
    virtual bool RemoveConferenceParty(PeripheralCall& party) = 0;
    // On a conference controller: the party call of the connection, or none.
    virtual PeripheralCall* FindConferenceParty(const ConnectionKey& connection) const = 0;
    // The same, restricted to parties of a kind the call model names.
    virtual PeripheralCall* FindConferencePartyOfKind(const ConnectionKey& connection,
                                                      int32_t kind) const = 0;

    // Connections and agents (an agent ID is null when the side has none).
    virtual ConnectionKey GetSourceConnectionKey() const = 0;
    virtual ConnectionKey GetDestinationConnectionKey() const = 0;
    virtual const char* GetSourceAgentID() const = 0;
    virtual const char* GetDestinationAgentID() const = 0;
    virtual const char* GetAlertingAgentID() const = 0;
    // Line types of the agents' lines (9: a line of the agent's own device to the source).
    virtual int32_t GetSourceLineType() const = 0;
    virtual int32_t GetDestinationLineType() const = 0;
    virtual int32_t GetAlertingLineType() const = 0;
    virtual CallSideDetail GetSideDetail(bool destination) const = 0;
    // The network interface's call correlation (JVN CCID, 8 bytes) and the first 32 bits of the other one.
    virtual std::array<uint8_t, 8> GetJVNCCID() const = 0;
    virtual uint32_t GetJVNOtherCCID() const = 0;
    virtual bool HasDestinationAgentExtension() const = 0;
    virtual PeripheralCall* GetConsultationCall() const = 0;
    virtual PeripheralCall* GetConsultationOriginalCall() const = 0;
    // The calling number (null: none).
    virtual const char* GetANI() const = 0;
    // On a conference controller: appends each of its party calls.
    virtual void AppendConferencePartyCalls(std::vector<PeripheralCall*>& out) const = 0;

    // Routing data.
    virtual RouterCallKey GetRouterCallKey() const = 0;
    virtual int32_t GetPreRouteSequenceNumber() const = 0;
    virtual int32_t GetNetworkTargetID() const = 0;
    virtual int32_t GetVRURouterDID() const = 0;
    virtual void SetVRURouterDIDFromUUI() = 0;
    virtual int32_t GetRouteID() const = 0;
    virtual int32_t GetOverflowOutRouteID() const = 0;
    virtual int32_t GetServiceSkillTargetID() const = 0;
    virtual int32_t GetOverflowOutServiceSkillTargetID() const = 0;
    // Read without consuming it.
    virtual int32_t PeekServicePeripheralNumber() const = 0;
    virtual int32_t GetCTITerminationHint() const = 0;
    virtual void SetCTITerminationHint(int32_t hint) = 0;

    // Operations of the call model. Ending or clearing a call may unfile it from the peripheral.
    virtual void EndCall(int32_t markFailed, int32_t sendCTIEvents) = 0;
    virtual void WrapupDataTimeout() = 0;
    virtual void SetEventCause(int32_t cause) = 0;
    virtual void Cleared(int32_t flag) = 0;
    virtual void RNACallHandler(int32_t flag, int32_t reason) = 0;
    virtual void SetNull() = 0;
    virtual void ClearTrunk(int32_t flag) = 0;
    virtual void SendCTICallDataUpdateEvent(int32_t a, int32_t b) = 0;
    // ---- a call arriving at a device target takes over its pre-routed call (the call model overrides
    // these; the defaults keep nothing) ----
    // The extension of the destination agent (empty: none).
    virtual std::string DestinationAgentExtensionText() const { return {}; }
    virtual void SetDeviceTargetCallType(int32_t /*type*/) {}
    // Route ID, router call key, caller-entered digits, dialed digits, ANI, the peripheral variables, the
    // expanded call context merged into the call's, and the eleven network interface fields, in that
    // order.
    virtual void TakeRouterData(const PreCallRouterData& /*data*/) {}
    // The call's start time moves back by the seconds.
    virtual void MoveStartTimeBack(int32_t /*seconds*/) {}
    // The call assigns its target after connection: the route, the service's peripheral number (-1 none)
    // and the network queue time.
    virtual void AssignTargetAfterConnection(int32_t /*routeID*/, int32_t /*servicePeripheralNumber*/,
                                             int32_t /*networkQueueTime*/) {}
    virtual void AddToQueueTime(int32_t /*seconds*/) {}
    virtual void SetNetworkQueueTime(int32_t /*seconds*/) {}
    virtual void SetPreCallTarget(int32_t /*networkTargetID*/, int32_t /*callTypeID*/, int32_t /*invokeID*/) {
    }
    // qvo-tdm: the call stays through the maintenance switchover of its peripheral (bit 0x40000000 of the
    // call's second status word, traced with the call's status). A call model without that flag keeps
    // nothing.
    virtual void SetMarkedForGracefulShutdown() {}
    // A dead call's VRU component forgets the call; a component left without calls goes.
    virtual void ReleaseVRUComponentOfDeadCall() = 0;

    // The call joins the active table (the active holder bit taken, then the active flag set) or leaves it
    // (the holder bit given up, then the flag cleared) → whether it has shadow call data and its media
    // routing domain, read after the change. A call model may do it all in one call; the default goes
    // through the single operations above.
    virtual ActiveFilingFacts JoinActiveTable() {
        AddReference(kCallHolderActive);
        SetPeripheralActiveCall(true);
        return {HasShadowCallData(), GetMediaRoutingDomainID()};
    }
    virtual ActiveFilingFacts LeaveActiveTable() {
        RemoveReference(kCallHolderActive);
        SetPeripheralActiveCall(false);
        return {HasShadowCallData(), GetMediaRoutingDomainID()};
    }

    // The peripheral's link (one table bucket or list at a time).
    PeripheralListLink<PeripheralCall>& PeripheralLink() { return m_PeripheralLink; }

  private:
    PeripheralListLink<PeripheralCall> m_PeripheralLink;
};

// A pre-routed call that waits at the peripheral for its call (arrival order), or for the abort of a
// device-target ring-no-answer.
class PeripheralPreRoutedCall {
  public:
    virtual ~PeripheralPreRoutedCall() = default;
    virtual int32_t GetPeripheralTargetID() const = 0;
    virtual int32_t GetNetworkTargetID() const = 0;
    virtual int32_t GetPreRouteType() const = 0;
    virtual int32_t GetRouteID() const = 0;
    virtual RouterCallKey GetRouterCallKey() const = 0;
    virtual int32_t GetRouterCallKeySequenceNumber() const = 0;
    virtual int32_t GetAgentSkillTargetID() const = 0;
    virtual const ConnectionKey& GetSourceConnectionKey() const = 0;
    // Creation time (100 ns units).
    virtual uint64_t GetDateTime() const = 0;
    virtual void SetPendingRNADTAbortInd(bool on) = 0;
    virtual uint64_t GetQueueInitTime() const = 0;
    virtual void SetQueueInitTime(uint64_t time) = 0;
    virtual void RNAAbortCallHandler() = 0;
    // Whether the router may requery the call (a requery call's abort is held for the QTF's result).
    virtual bool IsRequeryEnabled() const { return false; }
    // The router's data the call at the device target takes over; the default knows the route, the key, the
    // sequence number and the network target only.
    virtual PreCallRouterData GetRouterData() const {
        PreCallRouterData data;
        data.routeID = GetRouteID();
        data.key = GetRouterCallKey();
        data.sequenceNumber = GetRouterCallKeySequenceNumber();
        data.networkTargetID = GetNetworkTargetID();
        return data;
    }
    // Back to the control block's pool; the object is not used afterwards.
    virtual void ReleaseToPool() = 0;

    PeripheralListLink<PeripheralPreRoutedCall>& PeripheralLink() { return m_PeripheralLink; }

  private:
    PeripheralListLink<PeripheralPreRoutedCall> m_PeripheralLink;
};
