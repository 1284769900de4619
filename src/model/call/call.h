// Call: the model of one call on one peripheral: its CSTA call id, its source, destination and alerting
// connections, its local connection state, its two status words, the accumulated times of its states, the
// trunks, service and route that count it, its call data (ANI, DNIS, dialed digits, caller-entered digits,
// user-to-user data, wrap-up data, ten call variables, expanded call context), its router call key, its CTI
// history and its holder references. Every Call belongs to its peripheral's CallPool, which constructs it
// once and resets it with Initialize at each reuse. The CSTA event handlers change a call only through its
// operations. Transferred with its embedded connections; main thread only.
//
// Holder references: the call counts its holders (1 for itself after Initialize) and keeps a mask of who
// holds it: 0x1 pending ring-no-answer abort list, 0x2 conference party, 0x4 call matrix entry, 0x8 trunk,
// 0x10 active call table, 0x20 pending cleared calls, 0x40 pending wrap-up-data calls, 0x80 party calls of
// a conference controller. The pool frees no call whose count is above 1.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/object/object_array.h"
#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"
#include "model/call/data/call_environment.h"
#include "model/call/data/call_recorder_info.h"
#include "model/call/data/call_status.h"
#include "model/call/data/call_status_operations.h"
#include "model/call/data/connection_id.h"
#include "model/call/seams/call_services.h"
#include "model/peripheral/calls/peripheral_call.h"

class CallTimer;
class ConferenceParty;
class Peripheral;
class PeripheralTarget;
struct CallIdSet;
class Trunk;

// Holder bits of the reference mask.
inline constexpr uint32_t kHolderPendingRNAAbort = 0x1;
inline constexpr uint32_t kHolderConferenceParty = 0x2;
inline constexpr uint32_t kHolderCallMatrix = 0x4;
inline constexpr uint32_t kHolderTrunk = 0x8;
inline constexpr uint32_t kHolderActiveCalls = 0x10;
inline constexpr uint32_t kHolderPendingCleared = 0x20;
inline constexpr uint32_t kHolderPendingWrapup = 0x40;
inline constexpr uint32_t kHolderConferenceController = 0x80;

// Context flags: which call data changed since the last CTI call event.
inline constexpr int32_t kContextANI = 0x1;
inline constexpr int32_t kContextUserToUser = 0x2;
inline constexpr int32_t kContextDNIS = 0x4;
inline constexpr int32_t kContextCallerEnteredDigits = 0x8;
inline constexpr int32_t kContextCTIClient = 0x10;
inline constexpr int32_t kContextWrapupData = 0x20;
inline constexpr int32_t kContextCustomerPhone = 0x400000;
inline constexpr int32_t kContextCustomerAccount = 0x800000;

inline constexpr int32_t kMaxEventCause = 1066;

// Neither word is 0 or -1.
bool IsValidRouterCallKey(const RouterCallKey& key);
inline bool IsValidID(int32_t value) {
    return value != -1;
}

// One entry of a call's CTI client history: a client signature and a 32-bit time stamp.
class CTIClientHistory : public StdObject {
    DECLARE_STD_CLASS(CTIClientHistory)
  public:
    CTIClientHistory() = default;
    // timeStamp: seconds since 1970, or 0 for the controller's local time now.
    CTIClientHistory(const char* signature, uint32_t timeStamp);
    void DefineFields(int16_t version, int32_t withStatics) override;
    std::string m_ClientSignature;
    uint32_t m_TimeStamp = 0xFFFFFFFFu;
};

// One get-queued-task request a media-routing QTF made within the dialogue of a call (qvo-tdm): kept on the
// call until the router's answer for its invoke id has been handled, and transferred with the call.
class GetQTaskReqMsg : public StdObject {
    DECLARE_STD_CLASS(GetQTaskReqMsg)
  public:
    GetQTaskReqMsg() = default;
    GetQTaskReqMsg(int32_t invokeID, int32_t agentSkillTargetID)
        : m_InvokeID(invokeID), m_AgentSkillTargetID(agentSkillTargetID) {}
    void DefineFields(int16_t version, int32_t withStatics) override;
    int32_t m_InvokeID = 0;
    int32_t m_AgentSkillTargetID = 0;
};

class TPCSTAAssociateDataMsg;
class Call final : public StdObject, public PeripheralCall, public CallStatusOperations<Call> {
    DECLARE_STD_CLASS(Call)
  public:
    // The factory (receiving side of state transfer): no peripheral.
    Call();
    // A call of the peripheral's pool, initialised with call id -1.
    explicit Call(Peripheral* peripheral);
    ~Call() override;
    void DefineFields(int16_t version, int32_t withStatics) override;
    void TransferComplete(int16_t version) override;
    void Dump() override;

    // Resets the call for (re)use; keep 0 also frees the outbound customer numbers, the original ANI and
    // the call-manager strings.
    void Initialize(int32_t callID, int32_t keep);
    // The same as Initialize(callID, 0) for a call of the pool's free list, which its pool reset when it
    // freed (or made) it: only what follows the call id is set. A call whose id, key, times, state, status
    // words, holders or conference links changed since that reset gets the full reset.
    void InitializeFromReset(int32_t callID);

    // ---- identity ----
    int32_t GetCallID() const override { return m_CallID; }
    // The bucket follows the new call id.
    void SetCallID(int32_t callID) override;
    // Bucket of the peripheral's call tables: (uint32_t)id % 257; -1 for call id -1.
    void CalculateHashIndex();
    int32_t GetHashIndex() const { return m_HashIndex; }
    static int32_t HashIndexOf(int32_t callID);
    Peripheral* GetPeripheral() const { return m_Peripheral; }
    void SetPeripheral(Peripheral* peripheral) { m_Peripheral = peripheral; }
    int32_t GetPeripheralID() const;
    int32_t GetKWVCallKey() const { return m_KWVCallKey; }

    // ---- status flags (call_status.h; each flag's named operations: call_status_operations.h) ----
    // The bit (and the count of a counting flag) is changed inline, and the trace switch read inline: only a
    // wanted trace is a call. Always inline: a named flag's row folds into a few instructions.
    [[gnu::always_inline]] void SetFlag(CallFlag flag) {
        const CallFlagInfo& row = CallFlagRow(flag);
        Word(row) |= row.bit;
        CountFlag(row, 1);
        if (FlagTraceWanted(row)) TraceFlag(row, true, 1);
    }
    [[gnu::always_inline]] void ClearFlag(CallFlag flag) {
        const CallFlagInfo& row = CallFlagRow(flag);
        Word(row) &= ~row.bit;
        CountFlag(row, -1);
        if (FlagTraceWanted(row)) TraceFlag(row, false, 0);
    }
    bool IsFlag(CallFlag flag) const {
        const CallFlagInfo& row = CallFlagRow(flag);
        return (static_cast<uint32_t>(row.word == 1 ? m_Status : m_Status2) & row.bit) != 0;
    }
    // Set for a non-zero value, clear otherwise (the value flags trace the value).
    [[gnu::always_inline]] void SetFlagValue(CallFlag flag, int32_t value) {
        const CallFlagInfo& row = CallFlagRow(flag);
        if (value != 0) {
            Word(row) |= row.bit;
        } else {
            Word(row) &= ~row.bit;
        }
        if (FlagTraceWanted(row)) TraceFlag(row, value != 0, value);
    }
    int32_t GetStatus() const { return m_Status; }
    int32_t GetStatus2() const { return m_Status2; }
    bool IsPeripheralActiveCall() const override { return IsFlag(CallFlag::PeripheralActiveCall); }
    bool IsConferenceControllerCall() const { return IsFlag(CallFlag::ConferenceControllerCall); }
    bool IsDummyConferencePartyCall() const { return IsFlag(CallFlag::DummyConferencePartyCall); }
    bool IsCallTerminated() const { return IsFlag(CallFlag::CallTerminated); }
    bool IsCTICall() const { return IsFlag(CallFlag::CTICall); }
    bool IsInboundCall() const { return IsFlag(CallFlag::InboundCall); }
    bool IsCallTransferred() const { return IsTransferredOutCall(); }
    bool IsNetworkConsult() const override { return IsFlag(CallFlag::NetworkConsult); }
    // Appends the status line of the dump.
    void DumpStatus(std::string& text) const;

    // ---- holder references ----
    void AddReference(uint32_t bit) override;
    void RemoveReference(uint32_t bit) override;
    int32_t GetReferenceCount() const override { return m_ReferenceCount; }
    uint32_t GetReferenceHolders() const override { return m_ReferenceHolders; }
    bool IsInPendingRNAAbortList() const { return (m_ReferenceHolders & kHolderPendingRNAAbort) != 0; }
    bool IsHeldByConferenceParty() const override {
        return (m_ReferenceHolders & kHolderConferenceParty) != 0;
    }
    bool IsHeldByMatrixTrunkOrConference() const override {
        return (m_ReferenceHolders & (kHolderCallMatrix | kHolderTrunk | kHolderConferenceController)) != 0;
    }
    bool IsInActiveCallHash() const { return (m_ReferenceHolders & kHolderActiveCalls) != 0; }
    bool IsInPendingClearedCallHash() const { return (m_ReferenceHolders & kHolderPendingCleared) != 0; }
    bool IsInPendingWrapupDataCallHash() const { return (m_ReferenceHolders & kHolderPendingWrapup) != 0; }
    // The party calls of a conference controller (maintained by the conference logic).
    void SetConferencePartyCount(int32_t count) { m_ConferencePartyCount = count; }
    int32_t GetNumConferenceParties() const { return m_ConferencePartyCount; }
    Call* GetConferenceControllerCall() const override { return m_ConferenceControllerCall; }
    bool HasConferenceControllerCall() const { return m_ConferenceControllerCall != nullptr; }
    // Moves the 0x80 reference from the previous controller to the new one (none: only removes it).
    void LinkConferenceControllerCall(Call* controller);

    // ---- connections ----
    CallConnection& GetSourceConnection() { return m_SourceConnection; }
    CallConnection& GetDestinationConnection() { return m_DestConnection; }
    CallConnection& GetAlertingConnection() { return m_AlertingConnection; }
    const CallConnection& GetSourceConnection() const { return m_SourceConnection; }
    const CallConnection& GetDestinationConnection() const { return m_DestConnection; }
    const CallConnection& GetAlertingConnection() const { return m_AlertingConnection; }
    ConnectionIDObj& GetConsultCallOrigSourceConnection() { return m_ConsultCallOrigSourceConnection; }
    ConnectionIDObj& GetConsultCallOrigDestinationConnection() {
        return m_ConsultCallOrigDestinationConnection;
    }
    const char* GetSourceAgentID() const override { return m_SourceConnection.GetAgentID(); }
    const char* GetSourceAgentExtension() const { return m_SourceConnection.GetAgentExtension(); }
    const char* GetDestinationAgentID() const override { return m_DestConnection.GetAgentID(); }
    const char* GetDestinationAgentExtension() const { return m_DestConnection.GetAgentExtension(); }
    int32_t GetDestinationCallID() const { return m_DestConnection.GetCallID(); }
    void ClearSourceConnection() { m_SourceConnection.Clear(); }
    void ClearDestinationConnection() { m_DestConnection.Clear(); }
    void ClearAlertingConnection() { m_AlertingConnection.Clear(); }
    // The agent found by the extension, or none (agent id empty); see connection handling.
    bool SetSourceConnection(const CSTAConnectionRecord* record, const char* extension, int32_t skillGroup,
                             int32_t lineHandle, int32_t lineType, int32_t datum, int32_t state,
                             int32_t traceInvalid, CallAgentRef* agent = nullptr);
    bool SetDestinationConnection(const CSTAConnectionRecord* record, const char* extension,
                                  int32_t skillGroup, int32_t lineHandle, int32_t lineType, int32_t datum,
                                  int32_t state, CallAgentRef* agent = nullptr);
    // New line data of the source (`source` not 0) or destination connection; qvo-tdm's form below.
    void ReclassifyLineInfo(int32_t lineHandle, int32_t lineType, int32_t source);
    void CopyDestinationConnectionOf(CallConnection* target, const Call* other) const;
    void CopySourceConnectionOf(CallConnection* target, const Call* other) const;
    // The destination agent id when the destination is that connection, else the source agent id when
    // the source is, else none.
    const char* GetAgentIDForConnection(const CSTAConnectionRecord* connection) const;

    // ---- state and times ----
    int32_t GetState() const override { return m_State; }
    void SetState(int32_t state) { m_State = state; }
    int32_t GetClearedState() const { return m_ClearedState; }
    uint64_t GetCallInitTime() const { return m_CallInitTime; }
    // The call's start becomes now plus `seconds` (negative: that many seconds ago); with `alsoState` the
    // current state starts then too.
    void SetCallInitTime(int32_t seconds, bool alsoState = false);
    uint64_t GetCurrentStateInitTime() const { return m_CurrentStateInitTime; }
    // The call began at `time` (100 ns units); with `currentStateToo` its current state began then too.
    void SetCallInitTime(uint64_t time, bool currentStateToo) {
        m_CallInitTime = time;
        if (currentStateToo) m_CurrentStateInitTime = time;
    }
    int32_t GetEventCause() const { return m_EventCause; }
    // Causes above 1066 are stored as -1.
    void SetEventCause(int32_t cause) override { m_EventCause = cause > kMaxEventCause ? -1 : cause; }
    // m_EventCause - 1000 for causes above 1000, else -1.
    int32_t GetDerivedEventCause() const { return m_EventCause > 1000 ? m_EventCause - 1000 : -1; }
    int32_t GetPeripheralCallType() const override { return m_PeripheralCallType; }
    // The skill group a dialer port map gave the call (-1 none).
    int32_t GetDialerPortMapSkillGroup() const { return m_DialerPortMapSkillGroup; }
    // The skill target a media-routing task of the call is meant for (-1 none).
    int32_t GetTaskDestinationSkillTargetID() const { return m_TaskDestinationSkillTargetID; }
    void SetTaskDestinationSkillTargetID(int32_t id) { m_TaskDestinationSkillTargetID = id; }
    void SetPeripheralCallType(int32_t type) { m_PeripheralCallType = type; }

    // ---- trunks, service, route ----
    Trunk* GetTrunk() const { return m_Trunk; }
    void SetTrunk(Trunk* trunk) { m_Trunk = trunk; }
    Trunk* GetOutboundTrunk() const { return m_OutboundTrunk; }
    void SetOutboundTrunk(Trunk* trunk) { m_OutboundTrunk = trunk; }
    // -1 without a trunk.
    int32_t GetTrunkNumber() const;
    int32_t GetOutboundTrunkNumber() const;
    StdObjectBase* GetService() const { return m_Service; }
    // The service's peripheral number (a service object reports it through the statistics link); without
    // a service the stored number, which is then reset to -1 (the termination record takes it once).
    int32_t GetServicePeripheralNumber();
    // The same without consuming it (dumps and traces).
    int32_t PeekServicePeripheralNumber() const override { return m_ServicePeripheralNumber; }
    void SetServicePeripheralNumber(int32_t number) { m_ServicePeripheralNumber = number; }

    // ---- call data strings: NULL frees; a longer text is cut at its limit with a warning ----
    void SetANI(const char* text);
    void SetDNIS(const char* text);
    void SetCallerEnteredDigits(const char* text);
    // An empty text changes nothing; NULL frees only when `freeOnNull` is 1.
    void SetDigitsDialed(const char* text, int32_t freeOnNull);
    void SetUserToUser(const char* text);
    void SetWrapupData(const char* text);
    void SetACDDevice(const char* text);
    const char* GetACDDevice() const { return m_ACDDevice; }
    void SetCurrentRoute(const char* text);
    void SetCorrelationID(const char* text);
    void SetAgentRTCustomerPhoneNumber(const char* text);
    void SetAgentRTCustomerAccountNumber(const char* text);
    void SetOriginalANI(const char* text);
    void SetSCTCallGUID(const char* text);
    // The call manager's location parameter key and name, and the PSTN trunk group and channel of the call
    // (an IVR's NEW_CALL or REQUEST_INSTRUCTION tells them).
    void SetSCT_LocationParamPKID(const char* text);
    void SetSCT_LocationParamName(const char* text);
    // The SIP header of the call's session (a router's CONNECT tells it).
    void SetSCT_SIPHeader(const char* text);
    void SetSCT_PstnTrunkGroupID(const char* text);
    void SetSCT_PstnTrunkGroupChannelNumber(uint32_t number) { m_SCT_PstnTrunkGroupChannelNumber = number; }
    const char* GetANI() const override { return m_ANI; }
    const char* GetDNIS() const { return m_DNIS; }
    const char* GetCurrentRoute() const { return m_currentRoute; }
    const char* GetCallerEnteredDigits() const { return m_CallerEnteredDigits; }
    const char* GetDigitsDialed() const { return m_DigitsDialed; }
    const char* GetUserToUser() const { return m_UserToUser; }
    const char* GetWrapupData() const { return m_WrapupData; }
    const char* GetCorrelationID() const { return m_CorrelationID; }
    const char* GetAgentRTCustomerPhoneNumber() const { return m_AgentRTCustomerPhoneNumber; }
    const char* GetAgentRTCustomerAccountNumber() const { return m_AgentRTCustomerAccountNumber; }
    const char* GetOriginalANI() const { return m_OriginalANI; }
    const char* GetSCTCallGUID() const { return m_SCT_CallGUID; }
    int32_t GetCallContextFlags() const { return m_CallContextFlags; }
    // What the CTI call events carry (read by the CTI subsystem).
    int32_t GetNotifyCTIServer() const { return m_NotifyCTIServer; }
    void SetNotifyCTIServer(int32_t value) { m_NotifyCTIServer = value; }
    int32_t GetCalledPartyDisposition() const { return m_CalledPartyDisposition; }
    int32_t GetAgentRTCampaignID() const { return m_AgentRTCampaignID; }
    int32_t GetAgentRTQueryRuleID() const { return m_AgentRTQueryRuleID; }
    int32_t GetTrunkGroupID() const { return m_TrunkGroupID; }
    int32_t GetRouterCallKeySequenceNumber() const { return m_RouterCallKeySequenceNumber; }
    // Peripheral variable 1 to 10 by index 0 to 9 (none when unset).
    const char* GetPeripheralVar(int index) const { return m_PeripheralVar[index]; }
    void ResetCallContextFlags() { m_CallContextFlags = 0; }

    // ---- CTI history ----
    // 0 for a missing or empty signature or one already in the history; else files it by time stamp.
    int32_t AddCTIClientToHistory(const char* signature, uint32_t timeStamp);
    void ClearCTIHistory();
    int32_t GetNumCTIClients() const { return m_NumCTIClients; }
    const CTIClientHistory* GetCTIClient(int32_t index) const {
        return static_cast<const CTIClientHistory*>(m_CTIHistoryList.GetAt(index));
    }

    // ---- router call key and links ----
    RouterCallKey GetRouterCallKey() const override { return m_RouterCallKey; }
    void SetRouterCallKey(const RouterCallKey& key, int32_t sequenceNumber) {
        m_RouterCallKey = key;
        m_RouterCallKeySequenceNumber = sequenceNumber;
    }
    bool IsRouterCallKeyEqual(const RouterCallKey& key) const { return key == m_RouterCallKey; }
    Call* GetConsultationCall() const override { return m_ConsultationCall; }
    Call* GetConsultationOriginalCall() const override { return m_ConsultationOriginalCall; }
    // Links both ways.
    void SetConsultationOriginalCall(Call* original);
    // The consultation's times: it starts (now) with an originated (63) or service-initiated (66) event of
    // a call that has a consultation original call, once; it ends (now) when it had started.
    void MarkConsultStart(int32_t eventType);
    void MarkConsultEnd();
    void ClearConsultationLinks();
    // Lets go of every conference link (its parties' calls and its controller call) without touching another
    // call: for a pool that destroys its calls in any order.
    void ForgetConferenceLinks();
    bool IsBlindConsult() const { return m_BlindConsult != 0; }
    void SetBlindConsult() { m_BlindConsult = 1; }
    void ClearBlindConsult() { m_BlindConsult = 0; }
    int32_t GetInvokeID() const { return m_InvokeID; }
    void SetInvokeID(int32_t invokeID) { m_InvokeID = invokeID; }
    void SetPreRouteSequenceNumber(int32_t number) {
        if (m_PreRouteSequenceNumber == -1) m_PreRouteSequenceNumber = number;
    }
    int32_t GetPreRouteSequenceNumber() const override { return m_PreRouteSequenceNumber; }
    int32_t GetMRDomainID() const { return m_MRDomainID; }
    // The media routing domain the call belongs to. An active call that is not a shadow is counted in
    // progress under its domain; a media-routing peripheral's call (client type 47) is counted only once its
    // domain is known (its domain 1 until then): the count moves with the domain.
    void SetMRDomainID(int32_t id);
    int32_t GetActiveCallRefCount() const { return static_cast<int32_t>(m_ActiveCallRefCount); }
    int32_t GetClearedCallRefCount() const { return static_cast<int32_t>(m_ClearedCallRefCount); }
    int32_t GetWrapupCallRefCount() const { return static_cast<int32_t>(m_WrapupCallRefCount); }

    // ---- state machine (call_state.cpp): every state change goes through SetCallState ----
    // Charges the time of the old state to its accumulator, stores the new state, keeps the statistics of
    // route, service and skill groups in step; keepSkillGroups 1 leaves the queued and offered skill groups.
    // Inline (below the class): the common change is decided in a few tests, the rest made out of line.
    void SetCallState(int32_t newState, uint64_t time, int32_t keepSkillGroups);
    void SetCallStateNow(int32_t newState);
    // Whether a change between two states is one the state machine expects (an unexpected one is traced
    // and applied all the same).
    static bool IsExpectedTransition(int32_t from, int32_t to);
    // Entry operations of the CSTA handlers, on the event's connection record (none is traced where the
    // operation traces it).
    void SetAlerting(const CSTAConnectionRecord* connection, const char* extension, int32_t lineHandle,
                     int32_t lineType, int32_t skillGroup, int32_t connectLine);
    void SetConnected(const CSTAConnectionRecord* connection, const char* extension, int32_t skillGroup,
                      int32_t lineHandle, int32_t lineType, int32_t secondsAgo);
    void SetHeld(const CSTAConnectionRecord* connection, const char* extension, int32_t skillGroup,
                 int32_t lineHandle, int32_t lineType, int32_t reason);
    void SetRetrieved(const CSTAConnectionRecord* connection, const char* extension, int32_t skillGroup,
                      int32_t lineHandle, int32_t lineType);
    // The same on a connection object of the model (its record as GetConnectionID gives it; the hold
    // operations compare the object itself).
    void SetAlerting(const ConnectionIDObj* connection, const char* extension, int32_t lineHandle,
                     int32_t lineType, int32_t skillGroup, int32_t connectLine) {
        CSTAConnectionRecord record;
        SetAlerting(RecordOf(connection, &record), extension, lineHandle, lineType, skillGroup, connectLine);
    }
    void SetConnected(const ConnectionIDObj* connection, const char* extension, int32_t skillGroup,
                      int32_t lineHandle, int32_t lineType, int32_t secondsAgo) {
        CSTAConnectionRecord record;
        SetConnected(RecordOf(connection, &record), extension, skillGroup, lineHandle, lineType, secondsAgo);
    }
    void SetHeld(const ConnectionIDObj* connection, const char* extension, int32_t skillGroup,
                 int32_t lineHandle, int32_t lineType, int32_t reason);
    void SetRetrieved(const ConnectionIDObj* connection, const char* extension, int32_t skillGroup,
                      int32_t lineHandle, int32_t lineType);
    void SetRetrievedState(const ConnectionIDObj* connection);
    void SetQueued(const ConnectionIDObj* connection, int32_t skillGroup, int32_t secondsQueued,
                   int32_t switchDelaySeconds, int32_t priority);
    void SetFailed(const ConnectionIDObj* connection);
    void SetNull() override;
    void CallQueued();
    void CallConnected(int32_t skillGroup, int32_t lineType);
    void SetServiceLevelCallQHeld();
    void ClearServiceLevelCallQHeld();

    // ---- accumulators (100 ns units) ----
    uint64_t GetSwitchDelayTime() const { return m_SwitchDelayTime; }
    uint64_t GetRingTime() const { return m_RingTime; }
    uint64_t GetRONARingTime() const { return m_RONARingTime; }
    void SetRONARingTime(uint64_t time) { m_RONARingTime = time; }
    uint64_t GetQueueTime() const { return m_QueueTime; }
    uint64_t GetTalkTime() const { return m_TalkTime; }
    uint64_t GetHoldTime() const { return m_HoldTime; }
    uint64_t GetCallConnectedTime() const { return m_CallConnectedTime; }
    bool IsAnsweredWithinServiceLevel() const { return m_AnsweredWithinServiceLevel == 'Y'; }
    bool HasBeenQueued() const { return m_HasBeenQueued != 0; }

    // ---- targets and statistics links (call_targets.cpp) ----
    // Links the call to its route and service (elements 1 up; the service starts the short call timer
    // and the service level timer from the service's threshold).
    void LinkRoute(StdObjectBase* route);
    void LinkService(StdObjectBase* service);
    StdObjectBase* GetRoute() const { return m_Route; }
    void UnlinkRoute();
    // `keepState`: the release leaves the call's state (a redirection); otherwise it passes through NULL.
    void UnlinkService(bool keepState = false);
    void UnlinkRouteAndService();
    void UnlinkAsTerminatedOther(int32_t servicePeripheralNumber);
    int32_t IncrementAgentsTalking();
    int32_t DecrementAgentsTalking();
    void AddQueuedSkillGroup(int32_t skillGroup, int32_t priority);
    int32_t AddOfferedSkillGroups(int32_t skillGroup, int32_t noCount);
    // Dequeues the call from a skill group (-1: from all); in qvo-tdm a priority sub-group's number takes
    // its base group's entry with it.
    void RemoveQueuedSkillGroups(int32_t skillGroup);
    void RemoveOfferedSkillGroups(int32_t forced);
    bool IsQueuedToSkillGroup(int32_t skillGroup) const {
        return skillGroup != -1 && m_QueuedSkillGroups.Find(skillGroup) >= 0;
    }
    bool IsOfferedToSkillGroup(int32_t skillGroup) const {
        return skillGroup != -1 && m_OfferedSkillGroups.Find(skillGroup) >= 0;
    }
    int32_t GetNumQueuedSkillGroups() const { return m_QueuedSkillGroups.GetSize(); }
    int32_t GetNumOfferedSkillGroups() const { return m_OfferedSkillGroups.GetSize(); }
    // Releases route and service (unless the call is cleared) and drops both.
    void ClearTarget();
    StdObjectBase* GetOverflowOutRoute() const { return m_OverflowOutRte; }
    StdObjectBase* GetOverflowOutService() const { return m_OverflowOutSvc; }
    int32_t GetSkillTargetType() const { return m_SkillTargetType; }
    void SetNewTransaction(int32_t kind) { m_NewTransaction = kind; }
    // The routing-client peripheral of the call (none).
    Peripheral* GetRCPeripheral() const { return m_RCPeripheral; }
    void SetRCPeripheral(Peripheral* peripheral) { m_RCPeripheral = peripheral; }
    // Trunks: the inbound trunk (the count flag counts the trunk group's calls in), the outbound trunk
    // from a CSTA extended device id (type 70 a trunk, 71 a trunk group), and their release.
    void SetTrunk(Trunk* trunk, int32_t count);
    void AssignOutboundTrunk(const char* deviceID, int32_t deviceIDType, int32_t deviceIDStatus,
                             int32_t count);

    // ---- target assignment (targets/): 1 assigned (or unchanged), 0 none. The maintain flag changes a
    // state that the release of the old target took to NULL back, so the new target counts it. ----
    // `redirect`: the call is being redirected; the service (and route) it had before are kept as the
    // first redirection's (SetServiceForRedirect, SetRouteIDForRedirect) and the old service's release
    // leaves the call's state.
    int32_t AssignTarget(int32_t servicePeripheralNumber, int32_t incoming, int32_t maintain,
                         int32_t redirect = 0);
    // Service -1: the route's service.
    int32_t AssignRouteTarget(StdObjectBase* route, int32_t servicePeripheralNumber, int32_t incoming,
                              int32_t maintain, int32_t redirect = 0);
    // The route of the target's route id in the call's peripheral; 0 for a skill target type not 1 to 4.
    int32_t AssignTargetFromPeripheralTarget(const PeripheralTarget* target, int32_t servicePeripheralNumber,
                                             int32_t incoming, int32_t maintain);
    // Takes over the other call's route (with its service) or service; 0 when it has neither.
    int32_t AssignTargetFromCall(const Call* other, int32_t incoming, int32_t maintain);
    // The route of the target's route id in the routing-client peripheral, with the route's service.
    int32_t LinkTarget(const PeripheralTarget* target);
    // Route and service of a call that was answered before it was routed (queue seconds on client type 30).
    void AssignTargetAfterCallConnected(StdObjectBase* route, int32_t servicePeripheralNumber,
                                        int32_t queueSeconds);

    // ---- timers (call_timer.h) and their expiries ----
    CallTimer* GetServiceLevelTimer() const { return m_ServiceLevelTimer; }
    CallTimer* GetWrapupDataTimer() const { return m_WrapupDataTimer; }
    CallTimer* GetShortCallTimer() const { return m_ShortCallTimer; }
    void ServiceLevelTimeout();
    void WrapupDataTimeout() override;
    void ShortCallTimeout();
    // 1 when the service level timer was pending (and is now cancelled).
    int32_t CancelServiceLevelTimer();

    // ---- conferences (call_conference.cpp) ----
    // Adds the party connection (call id -1 with a party call: a blind connection of that call's id) →
    // the party, or none for a refused connection (invalid, or that device already conferenced). On a
    // conference controller the party call leaves the active call table and links this call as its
    // controller. Dummy party calls are not made here: `createDummy` must be 0.
    ConferenceParty* AddConferenceParty(const CSTAConnectionRecord& connection, Call* party,
                                        int32_t createDummy);
    // The first party whose device id type and device id equal the record's.
    ConferenceParty* FindConferenceParty(const CSTAConnectionRecord& connection) const;
    ConferenceParty* FindConferencePartyByCall(const Call* party) const;
    // A party call's connection changed from `old` to `next` (old call id -1: none): its entry on the
    // controller's list (by the new device, else the old one, else by the call) takes the new connection,
    // and, for a party with a source agent, the destination agent and skill group of this call. A call
    // that is no party call looks in its parties' own lists for an entry of the old call id: the first
    // found is updated the same way and its call tells the CTI clients (data update, reason 4); parties
    // without a call, or whose call has another call id, are traced and leave the list.
    void UpdateConferencePartyConnection(const CSTAConnectionRecord& old, const CSTAConnectionRecord& next);
    // The first party whose connection has that call id, or none.
    ConferenceParty* FindConferencePartyByCallID(int32_t callID) const;
    // Appends every party, in list order (the IVR link walks a conference with it).
    void AddConferencePartiesToArray(std::vector<ConferenceParty*>& parties) const;
    // Empties `calls` and appends the party calls conferenced with an IVR → their number. (No event or
    // message of this node names its caller yet.)
    int32_t CollectConferencedIVRCalls(std::vector<Call*>& calls) const;
    // The party of that call leaves the list and is deleted → whether there was one.
    bool RemoveConferencePartyOfCall(const Call* party);
    // Removes the party of the connection (a party call hands this to its controller), booking the
    // conference time; when at most two parties remain the removed party's call (not a dummy) gets its
    // conference end time.
    void RemoveConferencedCall(const ConnectionIDObj& connection);
    // ---- recording information and shadow call data ----
    CallRecorderInfo& GetCallRecorderInfo() { return m_CallRecorderInfo; }
    const CallRecorderInfo& GetCallRecorderInfo() const { return m_CallRecorderInfo; }
    bool IsRecorded() const { return m_CallRecorderInfo.GetRecordingCallID() != -1; }
    ShadowCallData* GetShadowCallData() const { return m_ShadowCallData; }
    // The call becomes a shadow call: it gets its shadow call data (registered for state transfer).
    void MakeShadowCall();
    void DeleteShadowCallData();
    // The shadow call becomes a normal call: its shadow call data goes, the peripheral's calls in progress
    // count it, and unless it was counted as offered its short call timer starts.
    void MakeNonShadowCall();
    // ---- the VRU component that links the call with its IVR (or call-manager) call ----
    StdObjectBase* GetVRUComponent() const { return m_VRUComponent; }
    bool HasVRUComponent() const { return m_VRUComponent != nullptr; }
    // The link is set to none, nothing else.
    void ClearVRUComponent() { m_VRUComponent = nullptr; }
    // Links the component (none: only unlinks); a lingering component of the call is deleted, and the
    // component's other call that still links it is unlinked.
    void SetVRUComponent(StdObjectBase* component);
    // The call goes or is reset: its component forgets it (so that no component holds a call that is gone
    // or reused) and the call forgets the component; a component left without calls is traced as lingering
    // under `who`.
    void LetGoOfVRUComponent(const char* who);
    // This call manager's call takes the IVR call's context (trunk, call type, dialed digits, queue time
    // with `queueTime`, and with copy mode 1 its call data); under the default call matching the two calls'
    // VRU components are unlinked and deleted, and a call-manager call the IVR call's component still
    // linked is made a ghost (a conference party awaiting the IVR transfer) or cleared.
    void TransferIVRContext(Call* ivrCall, int32_t queueTime, int32_t copyMode);
    // Fills the associate-data request that hands the call's context to the other QTF side in maintenance
    // mode → false (traced) when neither the destination nor the source connection can carry it.
    bool CreateAssociateDataRequestForMM(TPCSTAAssociateDataMsg& request) const;
    // The call is the one that started its conference.
    void SetConferenceInitiator() { m_ConferenceInitiator = 1; }
    int32_t GetConferenceInitiator() const { return m_ConferenceInitiator; }
    // A new CSTA call id (an active call is re-filed under it); the source connection takes it, the
    // destination connection only when it has a call id. `agentFlag` is kept for the agents' renaming.
    void AssignNewCallID(int32_t callID, int32_t agentFlag);
    // The call, the party calls of another id and every party connection take the new call id; a party
    // without a call is removed. -1 is refused.
    void ReclassifyCallIDForConference(int32_t callID);
    // The call data of another call: unless `partial`, the router call key, caller-entered digits, dialed
    // digits (when this call has none), user-to-user data (when the other's is not empty), wrap-up data
    // and CTI history; always the dialer data, the variables and ECC (unless `payloadGuard` and this call
    // has an ECC payload id) and the original ANI.
    void CopyCallData(const Call* other, int32_t partial, int32_t payloadGuard);
    // A controller lets every party go (a party the removal left on the list is unlinked by hand); the
    // party calls lose ActiveCTICall and are cleared as whole calls → whether any of them was a CTI call.
    // 0 for a call that is not a controller.
    int32_t RemoveAllConferencedCall();
    // Empties the conference list when the call clears. A controller lets every party go as
    // RemoveAllConferencedCall does; any other call first takes its own entry off the list of each party
    // call that still carries the party's call id. The party calls lose ActiveCTICall and are cleared as
    // whole calls; the CTI clients hear of the emptied list (call data update, reason 4).
    void ClearConferencedCallList();
    // Takes over the parties of another controller, in order: a party of a device already here, or of
    // the excluded call, is deleted instead. Both must be controllers.
    void MoveConferenceList(Call* from, const Call* excluded);
    int32_t GetConferenceListCount() const { return m_ConferenceList.count; }
    ConferenceParty* FirstConferenceParty() const;
    ConferenceParty* NextConferenceParty(const ConferenceParty* party) const;
    uint64_t GetConferenceTime() const { return m_ConferenceTime; }
    uint64_t GetConferenceStartTime() const { return m_conferenceStartDateTimeUTC; }
    uint64_t GetConferenceEndTime() const { return m_conferenceEndDateTimeUTC; }

    // ---- peripheral call variables (call_variables.cpp) ----
    // The exchange form: ten entries of 40 characters and a NUL. An entry of the single byte 0xFF leaves
    // its variable unchanged. Source kinds: 0 internal, 1 peripheral, 2 router, 3 CTI.
    using PeripheralVariables = char[10][41];
    // Sets the variables from `vars` (none frees all) → the mask (0x1000 << i) of the variables whose
    // value the peripheral's CTI variable map protected from this update.
    int32_t SetPeripheralVariables(const PeripheralVariables* vars, int32_t source, int32_t ignoreEmpty);
    void GetPeripheralVariables(PeripheralVariables* vars) const;
    // Fills the empty entries of `vars` (and those a CTI-owned variable wins) for a peer.
    void MergePeripheralVariables(PeripheralVariables* vars) const;
    void MergePeripheralVariablesFromCall(const Call& other);
    const char* GetPeripheralVariable(int32_t index) const { return m_PeripheralVar[index]; }
    int32_t GetPeripheralVariableSource(int32_t index) const { return m_PeripheralVarSource[index]; }
    static const char* VariableSourceName(int32_t source);

    // ---- expanded call context (call_variables.cpp) ----
    // The only way ECC enters a call: a well-formed bindata image of 0 to 2000 bytes → 0. A larger (or
    // negative) size is refused with kECCTooMuchData, a malformed image with its check error; the call's
    // ECC is then unchanged. Size 0 removes the ECC.
    static constexpr int32_t kECCTooMuchData = -13;
    // The universal failure a CTI client is answered with when its ECC cannot be taken.
    static constexpr int32_t kFailureTooMuchECCData = 297;
    int32_t SetECCBindata(int32_t size, const uint8_t* data);
    int32_t GetECCDataSize() const { return m_ExpandedCallContextDataSize; }
    const uint8_t* GetECCData() const { return m_ExpandedCallContextData; }
    int32_t GetECCPayloadID() const { return m_ECCPayloadID; }
    void SetECCPayloadID(int32_t id) { m_ECCPayloadID = id; }

    // ---- the form of the call (qvo-tvl's by default; qvo-tdm installs its own at start-up) ----
    // The form decides the member list (dumps, checksums, state transfer) and the string setters' rules;
    // it is set before the first member table is made and stays for the process.
    static void SetTVLForm(bool tvlForm);
    static bool IsTVLForm();
    // Members of qvo-tdm's form (kept in both, registered in its member list only): the skill group of a
    // ring-no-answer, the service and route before a redirection (the first redirection wins; -1 none),
    // the number of the call's trunk (kept when the trunk is released) and the agent skill target of a
    // media-routing task.
    int32_t GetSkillGroupRona() const { return m_skillGroupRona; }
    void SetSkillGroupRona(int32_t skillGroup) { m_skillGroupRona = skillGroup; }
    int32_t GetServiceForRedirect() const { return m_ServiceForRedirect; }
    void SetServiceForRedirect(int32_t service) {
        if (m_ServiceForRedirect == -1) m_ServiceForRedirect = service;
    }
    int32_t GetRouteIDForRedirect() const { return m_RouteIDForRedirect; }
    void SetRouteIDForRedirect(int32_t routeID) {
        if (m_RouteIDForRedirect == -1) m_RouteIDForRedirect = routeID;
    }
    // After the ring-no-answer record: the next redirection is the first again.
    void ClearRedirectTargets() { m_ServiceForRedirect = m_RouteIDForRedirect = -1; }
    int32_t GetKeptTrunkNumber() const { return m_TrunkNumber; }
    void SetKeptTrunkNumber(int32_t number) { m_TrunkNumber = number; }
    int32_t GetTaskAgentSkillTargetID() const { return m_TaskAgentSkillTargetID; }
    void SetTaskAgentSkillTargetID(int32_t id) { m_TaskAgentSkillTargetID = id; }
    int32_t GetApplicationDisposition() const { return m_ApplicationDisposition; }
    void SetApplicationDisposition(int32_t value) { m_ApplicationDisposition = value; }
    // qvo-tdm's copy of another call's context: unless `skipBasic`, the router call key, caller-entered
    // digits, dialed digits (when this call has none), user-to-user data (when the other's is not empty)
    // and wrap-up data; always the peripheral variables, the agent real-time values, the ECC with its
    // payload id (unless `keepPayload` and this call has a payload id: traced with the call-status trace)
    // and, last, the original ANI from the other's ANI.
    void CopyCallContext(const Call* from, int32_t skipBasic, int32_t keepPayload);
    // qvo-tdm: the router's data for one party of a conference goes to every party of the call's
    // conference controller whose call carries the party's call id (the ECC merged, or the peripheral
    // variables set); a party that fails that test is traced and leaves the conference → 1, or 0 when the
    // call belongs to no conference.
    int32_t MergeECCDataForConferenceCall(int32_t size, const uint8_t* data, int32_t payloadID);
    int32_t SetPeripheralVariablesForConferenceCall(const PeripheralVariables* vars, int32_t source);
    // The ECC image merged into the call's; a payload id other than the call's (not 0) replaces the
    // call's ECC and payload id first → true when merged.
    bool MergeECCData(int32_t size, const uint8_t* data, int32_t payloadID);
    // Gives each valid party call of the call's conference to `give`; an invalid party is traced with
    // `invalidText` (this call's id) and removed → 0 when the call belongs to no conference.
    int32_t ForEachValidConferenceParty(const char* invalidText, const std::function<void(Call&)>& give);
    // The call is counted at its destination agent (element 15 of route and service) once.
    int32_t CountCallAtAgent() { return IncrementAgentsTalking(); }
    // The id of the call's route, -1 without one.
    int32_t GetRouteObjectID() const;

    // ---- the peripheral's call tables (call_peripheral.cpp) ----
    // Takes the call out of whichever of its peripheral's tables and lists holds it.
    void UnfileFromPeripheral();
    void SetPeripheralActiveCall(bool on) override;
    // The holder bit and the active flag changed in one call, as the active table files or unfiles it
    // (inline: the table's filing for a Call makes them direct calls).
    ActiveFilingFacts JoinActiveTable() override {
        m_ReferenceHolders |= kCallHolderActive;
        ++m_ReferenceCount;
        SetFlag(CallFlag::PeripheralActiveCall);
        return {m_ShadowCallData != nullptr, m_MRDomainID};
    }
    ActiveFilingFacts LeaveActiveTable() override {
        m_ReferenceHolders &= ~static_cast<uint32_t>(kCallHolderActive);
        --m_ReferenceCount;
        ClearPeripheralActiveCall();
        return {m_ShadowCallData != nullptr, m_MRDomainID};
    }
    bool IsPendingClearedCall() const override { return IsFlag(CallFlag::PendingClearedCall); }
    void SetPendingClearedCall(bool on) override;
    bool IsPendingWrapupDataCall() const override { return IsFlag(CallFlag::PendingWrapupDataCall); }
    void SetPendingWrapupDataCall(bool on) override;
    bool IsTCDPendingRNAAbortInd() const override { return IsFlag(CallFlag::TCDPendingRNAAbortInd); }
    void SetTCDPendingRNAAbortInd(bool on) override;
    bool IsPendingRNAAbort() const override { return IsPendingRNAAbortCall(); }
    // The router may requery the call (the pre-route or pre-call that routed it said so).
    bool IsRequeryEnabled() const { return IsFlag(CallFlag::RequeryEnabled); }
    void SetPendingRNAAbort(bool on) override;
    bool IsCallPartyUpdatePending() const override { return IsFlag(CallFlag::CallPartyUpdatePending); }
    void SetCallPartyUpdatePending() override { SetFlag(CallFlag::CallPartyUpdatePending); }
    int32_t GetTimeInCurrentState() const override;
    bool HasShadowCallData() const override { return m_ShadowCallData != nullptr; }
    int32_t GetMediaRoutingDomainID() const override { return m_MRDomainID; }
    bool IsCTICallOrConferencedCTICall() const override;
    bool IsConferenceController() const override { return IsConferenceControllerCall(); }
    bool IsStillAtAgent() const override;
    bool HasAgentLineInState(int32_t state) const override;
    bool RemoveConferenceParty(PeripheralCall& party) override;
    PeripheralCall* FindConferenceParty(const ConnectionKey& connection) const override;
    PeripheralCall* FindConferencePartyOfKind(const ConnectionKey& connection, int32_t kind) const override;
    ConnectionKey GetSourceConnectionKey() const override { return KeyOf(m_SourceConnection); }
    ConnectionKey GetDestinationConnectionKey() const override { return KeyOf(m_DestConnection); }
    const char* GetAlertingAgentID() const override { return m_AlertingConnection.GetAgentID(); }
    int32_t GetSourceLineType() const override { return m_SourceConnection.GetLineType(); }
    int32_t GetDestinationLineType() const override { return m_DestConnection.GetLineType(); }
    int32_t GetAlertingLineType() const override { return m_AlertingConnection.GetLineType(); }
    CallSideDetail GetSideDetail(bool destination) const override;
    std::array<uint8_t, 8> GetJVNCCID() const override { return m_JVN_CCID; }
    uint32_t GetJVNOtherCCID() const override;
    bool HasDestinationAgentExtension() const override { return GetDestinationAgentExtension() != nullptr; }
    void AppendConferencePartyCalls(std::vector<PeripheralCall*>& out) const override;
    int32_t GetNetworkTargetID() const override { return m_NetworkTargetID; }
    int32_t GetVRURouterDID() const override { return m_VRURouterDID; }
    void SetVRURouterDIDFromUUI() override;
    int32_t GetRouteID() const override { return m_RouteID; }
    // The route id of the route the call overflowed out of, and the skill target ids of its service and of
    // the service it overflowed out of (-1 without the object).
    int32_t GetOverflowOutRouteID() const override;
    int32_t GetServiceSkillTargetID() const override;
    int32_t GetOverflowOutServiceSkillTargetID() const override;
    int32_t GetCTITerminationHint() const override { return m_CTITerminationHint; }
    void SetCTITerminationHint(int32_t hint) override { m_CTITerminationHint = hint; }
    void EndCall(int32_t markFailed, int32_t sendCTIEvents) override;
    void Cleared(int32_t flag) override;
    // The party of the connection `cleared` left the call (`partyCall`: the party call whose connection it
    // was, or none); call clearing and termination provide it.
    void ConnectionCleared(const ConnectionIDObj& cleared, Call* partyCall);
    // The ring-no-answer handling (reason code, event cause) and the early record of a leg that rang at an
    // agent while the call goes on (call clearing and termination provide both).
    void RNACallHandler(int32_t reason, int32_t cause) override;
    void ReportRONATCDCut();
    void ClearTrunk(int32_t flag) override;
    void SendCTICallDataUpdateEvent(int32_t reason, int32_t force) override;
    // The CTI call events deactivated, reactivated and reclassified (sent before the call takes its new id),
    // and the one terminated event for every call of a peripheral (KQ client type, DKM setting, trace).
    void SendCTICallDeactivatedEvent(int32_t reason);
    void SendCTICallReactivatedEvent(int32_t reason);
    void SendCTIReclassfiedEvent(int32_t reason, int32_t newCallID, const char* newSource,
                                 int32_t newSourceType, const char* newDestination,
                                 int32_t newDestinationType);
    static void SendCTITerminateAllCalls(Peripheral* peripheral, int32_t kqClientType, int32_t dkm,
                                         int32_t trace);
    void ReleaseVRUComponentOfDeadCall() override {}
    // The key the peripheral's call tables compare for a connection.
    static ConnectionKey KeyOf(const ConnectionIDObj& connection);

    // ---- the termination record's inputs and the end of a call (model/call/termination) ----
    int32_t GetNewTransaction() const { return m_NewTransaction; }
    uint8_t GetAnsweredWithinServiceLevel() const { return m_AnsweredWithinServiceLevel; }
    int32_t GetNetworkTime() const { return m_NetworkTime; }
    int32_t GetDurationTime() const { return m_DurationTime; }
    void SetDurationTime(int32_t seconds) { m_DurationTime = seconds; }
    uint64_t GetWrapupTime() const { return m_WrapupTime; }
    void SetWrapupTime(uint64_t time) { m_WrapupTime = time; }
    void SetClearedState(int32_t state) { m_ClearedState = state; }
    void SetCalledPartyDisposition(int32_t disposition) { m_CalledPartyDisposition = disposition; }
    int32_t GetInstrumentPortNumber() const { return m_InstrumentPortNumber; }
    int32_t GetLinkKWVCallKeyParent() const { return m_LinkKWVCallKeyParent; }
    int32_t GetLinkKWVCallKeyChild() const { return m_LinkKWVCallKeyChild; }
    void SetLinkKWVCallKeyParent(int32_t key) { m_LinkKWVCallKeyParent = key; }
    void SetLinkKWVCallKeyChild(int32_t key) { m_LinkKWVCallKeyChild = key; }
    void AddConferenceTime(uint64_t time) { m_ConferenceTime += time; }
    int32_t GetPriority() const { return m_Priority; }
    int32_t GetRONARouterCallKeySequenceNumber() const { return m_RONARouterCallKeySequenceNumber; }
    void SetRONARouterCallKeySequenceNumber(int32_t number) { m_RONARouterCallKeySequenceNumber = number; }
    int32_t GetCallTypeID() const { return m_CallTypeID; }
    int32_t GetCallTypeIDForRedirect() const { return m_CallTypeIDForRedirect; }
    uint8_t GetBadCallTag() const { return m_BadCallTag; }
    void SetBadCallTag() { m_BadCallTag = 'Y'; }
    void SetCallTypeID(int32_t id) { m_CallTypeID = id; }
    uint8_t GetCallQueuedByRouter() const { return m_CallQueuedByRouter; }
    // The router's mark that it queued the call before sending it here (0xFF: not known).
    void SetCallQueuedByRouter(uint8_t queued) { m_CallQueuedByRouter = queued; }
    uint8_t GetSCTCallOriginated() const { return m_SCT_CallOriginated; }
    void SetSCT_CallOriginated(uint8_t code) { m_SCT_CallOriginated = code; }
    uint8_t GetAgentAnswersEnabled() const { return m_AgentAnswersEnabled; }
    bool IsAgentAnswersEnabled() const { return m_AgentAnswersEnabled == 'Y'; }
    int32_t GetNetworkQTime() const { return m_NetworkQTime; }
    int32_t GetEnterpriseQTime() const { return m_EnterpriseQTime; }
    void SetEnterpriseQTime(int32_t seconds) { m_EnterpriseQTime = seconds; }
    int32_t GetSkillGroupDelayQTime() const { return m_SkillGroupDelayQTime; }
    int32_t GetRoutedSkillGroupSkillTargetID() const { return m_RoutedSkillGroupSkillTargetID; }
    int32_t GetRoutedServiceSkillTargetID() const { return m_RoutedServiceSkillTargetID; }
    int32_t GetRoutedAgentSkillTargetID() const { return m_RoutedAgentSkillTargetID; }
    // What the router's pre-route or pre-call named for the call: the agent, skill group and service it
    // routed to and the seconds the call waited in the router's skill group queue.
    void SetRoutedAgentSkillTargetID(int32_t id) { m_RoutedAgentSkillTargetID = id; }
    void SetRoutedSkillGroupSkillTargetID(int32_t id) { m_RoutedSkillGroupSkillTargetID = id; }
    void SetRoutedServiceSkillTargetID(int32_t id) { m_RoutedServiceSkillTargetID = id; }
    void SetSkillGroupDelayQTime(int32_t seconds) { m_SkillGroupDelayQTime = seconds; }
    uint32_t GetSCTPstnTrunkGroupChannelNumber() const { return m_SCT_PstnTrunkGroupChannelNumber; }
    const char* GetSCTCallReferenceID() const { return m_SCT_CallReferenceID; }
    // The call manager's call reference (its UniqueID), at most 49 characters.
    void SetSCT_CallReferenceID(const char* text);
    const char* GetSCTLocationParamPKID() const { return m_SCT_LocationParamPKID; }
    const char* GetSCTLocationParamName() const { return m_SCT_LocationParamName; }
    const char* GetSCTSIPHeader() const { return m_SCT_SIPHeader; }
    const char* GetSCTPstnTrunkGroupID() const { return m_SCT_PstnTrunkGroupID; }
    uint64_t GetAnsweredTime() const { return m_answeredTimeUTC; }
    void SetAnsweredTime(uint64_t time) { m_answeredTimeUTC = time; }
    uint64_t GetWrapupStartTime() const { return m_wrapupStartTimeUTC; }
    void SetWrapupStartTime(uint64_t time) { m_wrapupStartTimeUTC = time; }
    uint64_t GetConsultStartTime() const { return m_consultStartTimeUTC; }
    uint64_t GetConsultEndTime() const { return m_consultEndTimeUTC; }
    void SetConsultEndTime(uint64_t time) { m_consultEndTimeUTC = time; }
    void SetConferenceEndTime(uint64_t time) { m_conferenceEndDateTimeUTC = time; }
    uint64_t GetTransferredTime() const { return m_transferredDateTimeUTC; }
    void SetTransferredTime(uint64_t time) { m_transferredDateTimeUTC = time; }
    uint64_t GetCallTerminatedTime() const { return m_callTerminatedDateTimeUTC; }
    void SetCallTerminatedTime(uint64_t time) { m_callTerminatedDateTimeUTC = time; }
    bool IsRealTimeDataUpdateDone() const { return m_RealTimeDataUpdateDone != 0; }
    void SetRealTimeDataUpdateDone() { m_RealTimeDataUpdateDone = 1; }
    // Whether a voice agent handled the call, for its termination record's Zelvo publishing (the agent's
    // completed-call accounting sets it, the publishing reads and clears it). qvo-tdm traces each step
    // under the calls bit (0x40) of the trace mask.
    void SetVoiceCallHandled();
    void ClearVoiceCallHandled();
    int32_t VoiceCallHandledForZelvo() const;
    bool IsVoiceCallHandledForZelvo() const { return VoiceCallHandledForZelvo() != 0; }
    void SetVoiceCallHandledForZelvo() { SetVoiceCallHandled(); }
    void ClearVoiceCallHandledForZelvo() { ClearVoiceCallHandled(); }
    bool IsRejectedForCongestion() const { return m_RejectedForCongestion != 0; }
    void ClearRejectedForCongestion() { m_RejectedForCongestion = 0; }
    // The port is stored when it lies within -2147483647 to 2147483646; any other value stores -1.
    void SetInstrumentPortNumber(int64_t port) {
        m_InstrumentPortNumber =
            port >= -2147483647LL && port <= 2147483646LL ? static_cast<int32_t>(port) : -1;
    }
    // The peripheral target data: the trunk group id (kept when the call of a call manager, client types
    // 51, 52 and 54, already has one), the DNIS and the network target id; or those of another call.
    void SetPeripheralTarget(int32_t trunkGroupID, const char* dnis, int32_t networkTargetID);
    void CopyPeripheralTarget(const Call* other);
    void SaveCallTypeIDForRedirect() { m_CallTypeIDForRedirect = m_CallTypeID; }
    void SetRejectedForCongestion() { m_RejectedForCongestion = 1; }
    // NULL empties the selector; the same text changes nothing. (qvo-tdm's member list carries the
    // selector as a plain string, qvo-tvl's as a standard string.)
    void SetScriptSelector(const char* text);
    const std::string& GetScriptSelector() const { return m_ScriptSelector; }
    // The primary call of a network consultation that connected.
    bool IsNetworkConsultPrimaryCall() const { return IsNCTConsultConnected(); }
    // The dialer data (campaign, query rule, customer phone and account numbers) and the CTI client history
    // entries of another call.
    void CopyAgentRTData(const Call* other);
    void CopyCTIClientHistory(const Call* other);
    void SetTrunkGroupID(int32_t id) { m_TrunkGroupID = id; }
    void SetNetworkTargetID(int32_t id) { m_NetworkTargetID = id; }
    // The agent's completion of the call, kept for its ring-no-answer handling.
    void SetPendingRNACompletion(int32_t agentSkillTargetID, int32_t skillGroupNumber, int32_t lineType,
                                 int32_t callReceived) {
        m_PendingRNAAgentSkillTargetID = agentSkillTargetID;
        m_PendingRNASGNumber = skillGroupNumber;
        m_PendingRNALineType = lineType;
        m_PendingRNACallReceived = callReceived;
    }
    int32_t GetPendingRNACallReceived() const { return m_PendingRNACallReceived; }
    int32_t GetPendingRNAAgentSkillTargetID() const { return m_PendingRNAAgentSkillTargetID; }
    int32_t GetPendingRNASGNumber() const { return m_PendingRNASGNumber; }
    int32_t GetPendingRNALineType() const { return m_PendingRNALineType; }
    void SetRNAReasonCodeReceived(int32_t reason) { m_RNAReasonCodeReceived = reason; }
    // The alerting period so far is charged to the ring times; the call stays alerting.
    void CloseAlertingPeriod(uint64_t time);
    // After an early record: the current state starts again at `time` with no ring time.
    void RestartAfterRONACut(uint64_t time) {
        m_CurrentStateInitTime = time;
        m_RONARingTime = 0;
        m_RingTime = 0;
        m_InvokeID = -1;
        m_CallTypeIDForRedirect = -1;
    }
    bool IsCTINetworkTransfer() const { return m_CTINetworkTransfer == 1; }
    // A CTI client's post-routed blind transfer of the call goes through the network.
    void SetCTINetworkTransfer() { m_CTINetworkTransfer = 1; }
    int32_t GetRNAReasonCodeReceived() const { return m_RNAReasonCodeReceived; }
    // Whether the call holds one of a VRU peripheral's VRU ports (else a call-control port).
    bool IsVRUPortInUse() const { return m_bVRUPortInUse != 0; }
    void SetVRUPortInUse(bool inUse) { m_bVRUPortInUse = inUse ? 1 : 0; }
    bool IsVRURouterDIDFromUUI() const { return m_VRURouterDIDFromUUI != 0; }
    int32_t GetDelayTime() const { return m_DelayTime; }
    void SetDelayTime(int32_t seconds) { m_DelayTime = seconds; }
    int32_t GetOriginalTPRequestType() const { return m_OriginalTPRequestType; }
    uint64_t GetOriginalTPRequestTime() const { return m_OriginalTPRequestTime; }
    void SetOriginalTPRequestType(int32_t type) { m_OriginalTPRequestType = type; }
    void SetOriginalTPRequestTime(uint64_t time) { m_OriginalTPRequestTime = time; }
    int32_t GetKQActiveCallAdditionalData() const { return m_kqActiveCallAdditionalData; }
    void SetKQActiveCallAdditionalData(int32_t data) { m_kqActiveCallAdditionalData = data; }
    int32_t GetRoutedCallObjXRefID() const { return m_routedCallObjXRefID; }
    void SetRoutedCallObjXRefID(int32_t id) { m_routedCallObjXRefID = id; }
    int16_t GetOrigOperationType() const { return m_OrigOperationType; }
    void SetOrigOperationType(int16_t type) { m_OrigOperationType = type; }
    bool IsDummyTransferFired() const { return m_dummyTransferFired != 0; }
    bool IsQtfTransferFiredForNBT() const { return m_qtfTransferFiredForNBT != 0; }
    void SetDummyTransferFired(int32_t value) { m_dummyTransferFired = value; }
    void SetQtfTransferFiredForNBT(int32_t value) { m_qtfTransferFiredForNBT = value; }
    // Network transfer bookkeeping: the QTF's transfer of a network consult transfer, the primary leg of
    // a network blind transfer marked cleared, the consultation original call cleared, and the call's
    // network routing id (valid when neither 0 nor -1).
    bool IsQtfTransferFiredForNCT() const { return m_qtfTransferFiredForNCT != 0; }
    void SetQtfTransferFiredForNCT(int32_t value) { m_qtfTransferFiredForNCT = value; }
    bool IsNBTPrimaryLegCleared() const { return m_NBTPrimaryLegCleared != 0; }
    void SetNBTPrimaryLegCleared(int32_t value) { m_NBTPrimaryLegCleared = value; }
    bool IsCOCCleared() const { return m_COCCleared != 0; }
    void SetCOCCleared(int32_t value) { m_COCCleared = value; }
    int32_t GetNetworkRCID() const { return m_JVN_RCID; }
    void SetNetworkRCID(int32_t id) { m_JVN_RCID = id; }
    bool HasNetworkRCID() const { return m_JVN_RCID != 0 && m_JVN_RCID != -1; }
    int32_t GetOldCallID() const { return m_oldCallID; }
    void SetOldCallID(int32_t callID) { m_oldCallID = callID; }
    void SaveOldCallID(int32_t callID) { m_oldCallID = callID; }
    int32_t GetPreCallInvokeId() const { return m_PreCallInvokeId; }
    // The routing-client call id of the original call: two 16-bit words and a 32-bit word, as one
    // little-endian 64-bit value (0: none).
    uint64_t GetOrigRCCallID() const { return m_OrigRCCallID; }
    void SetOrigRCCallID(uint64_t id) { m_OrigRCCallID = id; }
    void SetPreCallInvokeId(int32_t invokeID) { m_PreCallInvokeId = invokeID; }
    void SetRetainCTICall(int32_t value) { m_retainCTICall = value; }
    int32_t GetRetainCTICall() const { return m_retainCTICall; }
    // Forgets route and service without counting (the termination has released them).
    void DropRouteAndService() {
        m_Route = nullptr;
        m_Service = nullptr;
    }

    // ---- a call arriving at a device target takes over its pre-routed call (call_device_target.cpp) ----
    std::string DestinationAgentExtensionText() const override;
    // The peripheral call type, with its context bit when it changes.
    void SetDeviceTargetCallType(int32_t type) override;
    void TakeRouterData(const PreCallRouterData& data) override;
    // The router's expanded call context image merged into the call's (every variable of the image replaces
    // the call's; a call without one takes the image) → false, traced for `caller`, when it is refused or
    // does not merge (the call keeps its own).
    bool MergeECCImage(const std::vector<uint8_t>& image, const char* caller);
    void MoveStartTimeBack(int32_t seconds) override;
    // The route of the route id in the call's peripheral (none when it has none).
    void AssignTargetAfterConnection(int32_t routeID, int32_t servicePeripheralNumber,
                                     int32_t networkQueueTime) override;
    void AddToQueueTime(int32_t seconds) override;
    void SetNetworkQueueTime(int32_t seconds) override { m_NetworkQTime = seconds; }
    void SetPreCallTarget(int32_t networkTargetID, int32_t callTypeID, int32_t invokeID) override;
    int32_t GetPreCallInvokeID() const { return m_PreCallInvokeId; }
    // Bit 0x40000000 of the second status word: the call stays through its peripheral's graceful shutdown.
    void SetMarkedForGracefulShutdown() override;
    void ClearMarkedForGracefulShutdown();
    bool IsMarkedForGracefulShutdown() const {
        return (static_cast<uint32_t>(m_Status2) & kMarkedForGracefulShutdown) != 0;
    }
    static constexpr uint32_t kMarkedForGracefulShutdown = 0x40000000;
    // qvo-tdm's pending get-queued-task requests, in arrival order (duplicates kept). The call owns them;
    // the add takes a registered record.
    void AddPendingGetQueuedTaskRequest(GetQTaskReqMsg* request);
    // The first record with the invoke id, or none.
    GetQTaskReqMsg* FindPendingGetQueuedTaskRequest(int32_t invokeID) const;
    // Deletes the first record with the invoke id (the later ones move up); nothing when none matches.
    void RemovePendingGetQueuedTaskRequest(int32_t invokeID);
    int32_t GetNumPendingGetQueuedTaskRequests() const { return m_PendingGetQueuedTaskRequests.GetSize(); }
    const GetQTaskReqMsg* GetPendingGetQueuedTaskRequest(int32_t index) const {
        return static_cast<const GetQTaskReqMsg*>(m_PendingGetQueuedTaskRequests.GetAt(index));
    }
    // The network (JVN) call data.
    struct NetworkCallData {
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
    NetworkCallData GetNetworkCallData() const;
    // The network call data of a network consultation's leg (its other CCID is left as it is).
    void SetNetworkCallData(const NetworkCallData& data);
    void SetNetworkDialogIDs(int32_t dialogID, int32_t remoteDialogID) {
        m_JVN_DialogID = dialogID;
        m_JVN_RemoteDialogID = remoteDialogID;
    }
    // The CCID of the other leg of a network consultation (all zero: unset).
    const std::array<uint8_t, 8>& GetJVNOtherCCIDBytes() const { return m_JVN_OtherCCID; }
    void SetJVNOtherCCID(const std::array<uint8_t, 8>& ccid) { m_JVN_OtherCCID = ccid; }

    // ---- call data of conferences and network calls (call_party_data.cpp) ----
    // The router's ring-no-answer abort of the call, with its reason (the relay of a later connection
    // cleared event tells the CTI clients the cause that reason gives). The router's call information
    // indication and a CTI client's set call data request call it.
    void SetRNAAbortReceived(int32_t reason);
    // No conference controller, not a conference initiator nor a dummy party, no agent of the peripheral
    // on any of its connections, and a call id not above 0x7EFFFFFF. (Called by the device-target pre-call
    // handling.)
    bool IsAgentlessCall() const;
    // For a party call: every valid party call of its controller's list takes the variables (empty
    // values not ignored) and merges the ECC (with this call's payload) → traced when the call has no
    // controller. The call information event calls it.
    void UpdateAllCallVariables(const PeripheralVariables* vars, int32_t source, int32_t eccSize,
                                const uint8_t* ecc);
    // For a party call: every valid party call of its controller's list takes the wrap-up data.
    void UpdateCallData(const char* wrapupData);
    // The call data a CTI client sets (its set-call-data request, and the switch's confirmation of the
    // associate-data request that carried it). A text of the single byte 0xFF leaves the call's value
    // unchanged; so does a variable entry of it.
    struct CallDataUpdate {
        int32_t callType = 0;                // stored when 1 to 45
        int32_t calledPartyDisposition = 0;  // stored when 1 to 66
        const char* ani = nullptr;           // none: unchanged
        const char* userToUser = nullptr;
        const char* callerEnteredDigits = nullptr;
        const char* wrapupData = nullptr;
        const PeripheralVariables* variables = nullptr;  // none: unchanged
        int32_t eccSize = 0;
        const uint8_t* ecc = nullptr;
        int32_t campaignID = 0;   // stored when above 0
        int32_t queryRuleID = 0;  // stored when above 0
        const char* customerPhoneNumber = nullptr;
        const char* customerAccountNumber = nullptr;
    };
    struct CallDataResult {
        int32_t protectedMask = 0;  // the variables the CTI variable map kept from this update (0x1000 << i)
        int32_t error = 0;          // kECCTooMuchData when the ECC did not merge
    };
    // Stores the update (the ECC first; an ECC that does not merge refuses the whole update → its error),
    // tells the CTI clients (data update, reason 0) and, when the dialer data changed, the agents on the
    // call's lines. With `propagate` every valid party call of the conference (the controller's list for a
    // party call, else the call's own) takes the same update without the call type; parties without a
    // call, or whose call has another call id, are traced and leave the list → 0 or the ECC error.
    int32_t UpdateCallData(const CallDataUpdate& update, int32_t propagate, CallDataResult* result);
    // Empties a non-empty "user.whisper" of the call's ECC. (Called by the route request of a peripheral
    // of client type 51.)
    void clearWhisperECCdata();
    // The nine network call ids, the CCID and the called party number of the other call. (Called by the
    // transferred event and the new transaction handling.)
    void CopyJVNCallID(const Call* other);
    // The network call id record of a dialogue request about this call: DID this call's id, RemDID the
    // other call's (0), CCID the other call's (else this call's). (Called by the network-consult
    // dialogue requests of the third-party request handlers.)
    void FillVXRTDialogData(CallIdSet* record, int16_t pcid, int16_t rcid, int32_t grp, int32_t data,
                            int32_t routerData, const Call* other) const;
    // The call's source connection becomes the supplier's, and that connection clears (ConnectionCleared)
    // → 0 without a call, else 1. (No event of this node names its caller yet.)
    static int32_t ReplaceSourceConnectionAndClear(Call* call, const Call* supplier);

    // ---- the virtual agent of the call (qvo-tvl) ----
    // The agent services of the call, each at most once.
    void AddAgentService(int32_t service);
    int32_t GetNumAgentServices() const { return m_AgentServices.GetSize(); }
    // The agent services in the order they were added.
    std::vector<int32_t> GetAgentServices() const;
    // The agent services hold service type 1.
    bool IsAgentAnswersService() const { return m_AgentServices.Find(1) >= 0; }
    // The call has a virtual-agent configuration and the agent-answers service.
    bool IsAgentAnswersCall() const { return !m_CcaiConfigId.empty() && IsAgentAnswersService(); }
    void SetCcaiConfigId(const std::string& id) { m_CcaiConfigId = id; }
    const std::string& GetCcaiConfigId() const { return m_CcaiConfigId; }
    // The cross-reference id of the call's route request (its VXRT dialogue id; -1: none).
    int32_t GetRoutingCrossRefID() const { return m_RoutingCrossRefID; }
    void SetRoutingCrossRefID(int32_t id) { m_RoutingCrossRefID = id; }
    // The service type of the call's VXRT dialogue (0: none).
    int32_t GetVXRTServiceType() const { return m_VXRTServiceType; }
    void SetVXRTServiceType(int32_t type) { m_VXRTServiceType = type; }
    // The router's event selector of the call's dialogue (bit 0x20: the final call event report).
    int32_t GetEventSelector() const { return m_EventSelector; }
    void SetEventSelector(int32_t selector) { m_EventSelector = selector; }
    void SetAgentAnswersEnabled() { m_AgentAnswersEnabled = 'Y'; }

    // ---- the pool's list ----
    ObjectLink m_FreeList;

    // The call-cleared event of this call with that cause, made up here (its peripheral's CSTA event
    // template), traced as a CSTA event and relayed to the CTI clients
    // (model/call/seams/call_cleared_event.h).
    void SimulateCallClearedEvent(int32_t cause) const;
    // The router DID a VRU gave for the call (its delivered data).
    void SetVRURouterDID(int32_t did) { m_VRURouterDID = did; }

  private:
    void ReclassifyLineInfoTDM(int32_t lineHandle, int32_t lineType, int32_t source);
    // The party takes the connection, and this call's destination agent where the party has a source agent.
    void UpdatePartyConnectionAndAgent(ConferenceParty& party, const CSTAConnectionRecord& next) const;
    void UpdateConferencePartiesOfList(const CSTAConnectionRecord& old, const CSTAConnectionRecord& next);
    // Stores the image as it is (no checks); the same bytes change nothing.
    void SetECCData(int32_t size, const uint8_t* data);
    void CancelTimers();
    // The call takes events of that call id: active (or a conference party) and not terminated.
    bool IsLiveFor(int32_t callID) const;
    void TraceCleared(const char* operation, const CSTAConnectionRecord& connection,
                      const char* extension) const;
    // The connection setters after their checks (record given, call live for its call id): the state
    // setters that made the same checks take these.
    bool TakeSourceConnection(const CSTAConnectionRecord& record, const char* extension, int32_t skillGroup,
                              int32_t lineHandle, int32_t lineType, int32_t datum, int32_t state,
                              int32_t traceInvalid, CallAgentRef* agent);
    bool TakeDestinationConnection(const CSTAConnectionRecord& record, const char* extension,
                                   int32_t skillGroup, int32_t lineHandle, int32_t lineType, int32_t datum,
                                   int32_t state, CallAgentRef* agent);
    // The line of a hold or retrieve (for the agent state the hold raises).
    struct HoldLine {
        int32_t skillGroup;
        int32_t lineHandle;
        int32_t lineType;
        int32_t reason;
    };
    // SetHeld (`hold`) or SetRetrieved on an event's connection record or a connection object.
    template <typename Connection>
    void ChangeHoldState(const Connection& connection, const char* extension, bool hold,
                         const HoldLine& line);
    // The common state change decided in a few tests (no trace, counters, queue, skill groups or agents
    // talking to move): false, with nothing changed, where SetCallStateFully must make it.
    bool ChangeStateQuickly(int32_t newState, uint64_t time, int32_t keepSkillGroups);
    void SetCallStateFully(int32_t newState, uint64_t time, int32_t keepSkillGroups);
    // SetCallState out of line, for the call's own setters (their frames stay small).
    void ChangeCallState(int32_t newState, uint64_t time, int32_t keepSkillGroups);
    void ChangeFromNullState(int32_t newState, uint64_t time);
    void ChangeFromInitiateState(int32_t newState, uint64_t time);
    void ChangeFromAlertingState(int32_t newState, uint64_t time, int32_t ronaFlag);
    void ChangeFromConnectState(int32_t newState, uint64_t time);
    void ChangeFromHoldState(int32_t newState, uint64_t time);
    void ChangeFromQueuedState(int32_t newState, uint64_t time, int32_t keepSkillGroups);
    void ChangeFromFailedState(int32_t newState, uint64_t time);
    // The call leaves its route's and service's queues and the service level hold, and joins them (out of
    // line; each tests for the route, the service and the hold itself). Without an argument the call has
    // left (its skill groups were not kept); with one, a call that keeps them and awaits no IVR transfer
    // has only stopped waiting.
    void LeaveTargetQueues();
    void LeaveTargetQueues(int32_t keepSkillGroups);
    void LeaveQueues(bool left);
    void JoinTargetQueues();
    void CheckTransition(const char* from, int32_t oldState, int32_t newState);
    void RouteElement(int32_t element, int32_t delta);
    // The agent's membership of the skill group (peripheral numbers) counts a conference it was in.
    void AgentConferenceElement(const char* agentID, int32_t skillGroup, int32_t element, int32_t delta);
    void ServiceElement(int32_t element, int32_t delta);
    void ReleaseToNull();
    // Overflow accounting of a move from the current route (service) to another or to none.
    void AccountRouteOverflow(StdObjectBase* newRoute);
    void AccountServiceOverflow(StdObjectBase* newService);
    // Starts the short call timer with the peripheral's abandoned-call wait time.
    void StartShortCallTimer(const Peripheral* peripheral);
    // The state before an assignment comes back when the release changed it.
    void RestoreState(int32_t oldState);
    int32_t ServiceNumberOf(StdObjectBase* service) const;
    int32_t SecondsSinceInit() const;
    // Where the call's queued skill groups are found: an IVR peripheral's call (client type 13) of a KQ
    // of client type 51 or 54 uses its routing-client peripheral, when it has one.
    Peripheral* SkillGroupPeripheral() const;
    int32_t AddOfferedSkillGroupsOn(Peripheral* peripheral, int32_t skillGroup, int32_t noCount);
    void TraceFlag(const CallFlagInfo& row, bool set, int32_t value) const;
    // Whether TraceFlag can write anything for the row (the dummy-fired flags decide in TraceFlag). Always
    // inline, as CountFlag: a named flag's row folds them away.
    [[gnu::always_inline]] static bool FlagTraceWanted(const CallFlagInfo& row) {
        return row.kind == CallFlagKind::kDummyFired ||
               (row.kind != CallFlagKind::kUntraced && call_env::TraceCallStatus());
    }
    [[gnu::always_inline]] void CountFlag(const CallFlagInfo& row, int32_t delta) {
        if (row.kind == CallFlagKind::kActiveCount) m_ActiveCallRefCount += static_cast<uint32_t>(delta);
        if (row.kind == CallFlagKind::kClearedCount) m_ClearedCallRefCount += static_cast<uint32_t>(delta);
        if (row.kind == CallFlagKind::kWrapupCount) m_WrapupCallRefCount += static_cast<uint32_t>(delta);
    }
    uint32_t& Word(const CallFlagInfo& row) {
        return row.word == 1 ? reinterpret_cast<uint32_t&>(m_Status) : reinterpret_cast<uint32_t&>(m_Status2);
    }
    uint32_t WordValue(const CallFlagInfo& row) const {
        return static_cast<uint32_t>(row.word == 1 ? m_Status : m_Status2);
    }
    // Stores a call-data string (cut at `limit` when above 0, with `warning`) and raises `contextFlag`
    // when the stored value changed.
    void SetCallString(char*& member, const char* setterName, const char* text, int32_t limit,
                       const char* warning, int32_t contextFlag, bool deviceForm);
    int32_t ClientType() const;

    int32_t m_CallID = -1;
    int32_t m_Status = 0;
    int32_t m_Status2 = 0;
    CallConnection m_SourceConnection;
    CallConnection m_DestConnection;
    int32_t m_State = CS_NONE;
    int32_t m_ClearedState = CS_NONE;
    ConnectionIDObj m_ConsultCallOrigSourceConnection;
    ConnectionIDObj m_ConsultCallOrigDestinationConnection;
    int32_t m_KWVCallKey = -1;
    int32_t m_NewTransaction = 1;
    int32_t m_EventCause = -1;
    int32_t m_PeripheralCallType = 6;
    int32_t m_CalledPartyDisposition = 0;
    int32_t m_ApplicationDisposition = 0;
    uint8_t m_AnsweredWithinServiceLevel = 'N';
    uint64_t m_CallInitTime = 0;
    uint64_t m_CurrentStateInitTime = 0;
    uint64_t m_SwitchDelayTime = 0;
    uint64_t m_RingTime = 0;
    uint64_t m_RONARingTime = 0;
    uint64_t m_QueueTime = 0;
    uint64_t m_TalkTime = 0;
    uint64_t m_WrapupTime = 0;
    uint64_t m_HoldTime = 0;
    uint64_t m_ConferenceTime = 0;
    uint64_t m_CallConnectedTime = 0;
    int32_t m_DurationTime = 0;
    int32_t m_NetworkTime = 0;
    Peripheral* m_Peripheral = nullptr;
    StdObjectBase* m_Service = nullptr;
    StdObjectBase* m_Route = nullptr;
    Trunk* m_Trunk = nullptr;
    Trunk* m_OutboundTrunk = nullptr;
    char* m_PeripheralVar[10] = {};
    int32_t m_PeripheralVarSource[10] = {};
    char* m_CallerEnteredDigits = nullptr;
    char* m_DigitsDialed = nullptr;
    char* m_ANI = nullptr;
    char* m_UserToUser = nullptr;
    char* m_WrapupData = nullptr;
    int32_t m_NumCTIClients = 0;
    StdObjectArray m_CTIHistoryList;
    int32_t m_NotifyCTIServer = 0;
    int32_t m_retainCTICall = 0;
    int32_t m_CallContextFlags = 0;
    int32_t m_CTITerminationHint = 0;
    int32_t m_SkillTargetType = -1;
    int32_t m_RouteID = -1;
    RouterCallKey m_RouterCallKey;
    RouterCallKey m_PreviousRouterCallKey;
    int32_t m_RouterCallKeySequenceNumber = 0;
    int32_t m_RONARouterCallKeySequenceNumber = 0;
    int32_t m_PreviousRouterCallKeySequenceNumber = 0;
    Call* m_ConferenceControllerCall = nullptr;
    int32_t m_ConferenceInitiator = 0;
    int32_t m_LinkKWVCallKeyParent = -1;
    int32_t m_LinkKWVCallKeyChild = -1;
    int32_t m_NetworkTargetID = -1;
    int32_t m_TrunkGroupID = -1;
    char* m_DNIS = nullptr;
    char* m_currentRoute = nullptr;
    char* m_ACDDevice = nullptr;
    std::string m_ScriptSelector;
    char* m_ScriptSelectorText = nullptr;  // the same text, as qvo-tdm's member list registers it
    int32_t m_InstrumentPortNumber = -1;
    int32_t m_Priority = -1;
    CallConnection m_AlertingConnection;
    int32_t m_ServicePeripheralNumber = -1;
    Call* m_ConsultationCall = nullptr;
    Call* m_ConsultationOriginalCall = nullptr;
    int32_t m_CallTypeID = -1;
    uint8_t m_BadCallTag = 'N';
    int32_t m_InvokeID = -1;
    int32_t m_DialerPortMapSkillGroup = -1;
    int32_t m_AgentRTCampaignID = -1;
    int32_t m_AgentRTQueryRuleID = -1;
    char* m_AgentRTCustomerPhoneNumber = nullptr;
    char* m_AgentRTCustomerAccountNumber = nullptr;
    int32_t m_MRDomainID = 1;
    int32_t m_TaskDestinationSkillTargetID = -1;
    int32_t m_HasBeenQueued = 0;
    uint32_t m_ActiveCallRefCount = 0;
    uint32_t m_ClearedCallRefCount = 0;
    uint32_t m_WrapupCallRefCount = 0;
    int32_t m_RoutingCrossRefID = -1;
    int32_t m_EventSelector = 0;
    char* m_CorrelationID = nullptr;
    int32_t m_VRURouterDID = -1;
    int32_t m_VRURouterDIDFromUUI = 0;  // the DID came from the user-to-user data
    char* m_OriginalANI = nullptr;
    // The original third-party request the call was made by (kept for its retries).
    int32_t m_OriginalTPRequestType = 0;
    uint64_t m_OriginalTPRequestTime = 0;
    int32_t m_oldCallID = -1;
    int32_t m_BlindConsult = 0;
    int32_t m_CTINetworkTransfer = 0;
    char* m_SCT_CallReferenceID = nullptr;
    char* m_SCT_CallGUID = nullptr;
    char* m_SCT_LocationParamPKID = nullptr;
    char* m_SCT_LocationParamName = nullptr;
    char* m_SCT_SIPHeader = nullptr;
    char* m_SCT_PstnTrunkGroupID = nullptr;
    int32_t m_PreCallInvokeId = -1;
    int32_t m_PendingRNAAgentSkillTargetID = -1;
    int32_t m_PendingRNASGNumber = -1;
    int32_t m_PendingRNALineType = 3;
    int32_t m_RNAReasonCodeReceived = -1;
    int32_t m_PreRouteSequenceNumber = -1;
    int32_t m_routedCallObjXRefID = -1;  // cross-reference id of the routed call made for the call
    int32_t m_RejectedForCongestion = 0;
    CallTimer* m_ServiceLevelTimer = nullptr;
    CallTimer* m_WrapupDataTimer = nullptr;
    CallTimer* m_ShortCallTimer = nullptr;
    StdObjectBase* m_OverflowOutSvc = nullptr;
    StdObjectBase* m_OverflowOutRte = nullptr;
    StdLongArray m_QueuedSkillGroups;
    StdLongArray m_OfferedSkillGroups;
    int32_t m_SkillGroupDelayQTime = 0;
    int32_t m_DelayTime = 0;  // seconds
    int32_t m_NetworkQTime = 0;
    int32_t m_ExpandedCallContextDataSize = 0;
    uint8_t* m_ExpandedCallContextData = nullptr;
    int32_t m_ECCPayloadID = 0;
    int32_t m_skillGroupRona = -1;
    int32_t m_ServiceForRedirect = -1;
    int32_t m_RouteIDForRedirect = -1;
    int32_t m_TrunkNumber = -1;
    int32_t m_TaskAgentSkillTargetID = -1;
    StdObjectArray m_PendingGetQueuedTaskRequests;
    ObjectList m_ConferenceList;
    uint64_t m_conferenceStartDateTimeUTC = 0;
    uint64_t m_conferenceEndDateTimeUTC = 0;
    // The termination record's inputs.
    int32_t m_RealTimeDataUpdateDone = 0;
    int32_t m_EnterpriseQTime = 0;
    uint8_t m_CallQueuedByRouter = 0xFF;
    int32_t m_RoutedSkillGroupSkillTargetID = 0;
    int32_t m_RoutedServiceSkillTargetID = 0;
    int32_t m_RoutedAgentSkillTargetID = 0;
    int32_t m_CallTypeIDForRedirect = -1;
    uint8_t m_SCT_CallOriginated = 0;
    uint32_t m_SCT_PstnTrunkGroupChannelNumber = 0;
    uint8_t m_AgentAnswersEnabled = 'N';
    int32_t m_VoiceCallHandledForZelvo = 0;
    // On a VRU peripheral (VRU type 10): the call holds a VRU port (else a call-control port).
    int32_t m_bVRUPortInUse = 0;
    uint64_t m_answeredTimeUTC = 0;
    uint64_t m_wrapupStartTimeUTC = 0;
    uint64_t m_consultStartTimeUTC = 0;
    uint64_t m_consultEndTimeUTC = 0;
    uint64_t m_transferredDateTimeUTC = 0;
    uint64_t m_callTerminatedDateTimeUTC = 0;
    int32_t m_dummyTransferFired = 0;
    int32_t m_qtfTransferFiredForNBT = 0;
    int32_t m_PendingRNACallReceived = 0;
    Peripheral* m_RCPeripheral = nullptr;
    int32_t m_qtfTransferFiredForNCT = 0;
    int32_t m_NBTPrimaryLegCleared = 0;
    int32_t m_kqActiveCallAdditionalData = 0;
    int32_t m_COCCleared = 0;
    int32_t m_JVN_RCID = 0;
    CallRecorderInfo m_CallRecorderInfo;
    ShadowCallData* m_ShadowCallData = nullptr;
    StdObjectBase* m_VRUComponent = nullptr;
    uint64_t m_OrigRCCallID = 0;
    int16_t m_OrigOperationType = 0;
    // The network (JVN) call data.
    int32_t m_JVN_PhysCtrlrID = 0;
    int32_t m_JVN_RemotePhysCtrlrID = 0;
    int32_t m_JVN_RemoteRCID = 0;
    int32_t m_JVN_DialogID = 0;
    int32_t m_JVN_RemoteDialogID = 0;
    int32_t m_JVN_GrpDelKey = 0;
    int32_t m_JVN_Data = 0;
    int32_t m_JVN_RouterPrivateData = 0;
    std::array<uint8_t, 8> m_JVN_CCID{};
    std::array<uint8_t, 8> m_JVN_OtherCCID{};
    std::string m_JVN_CalledPartyNumber;
    StdLongArray m_AgentServices;
    std::string m_CcaiConfigId;
    int32_t m_VXRTServiceType = 0;

    // Not described (not transferred): rebuilt from the call id, or kept by the holders.
    int32_t m_HashIndex = -1;
    int32_t m_ReferenceCount = 1;
    uint32_t m_ReferenceHolders = 0;
    int32_t m_ConferencePartyCount = 0;
};

// ---- the state change, inline in its callers: most changes are decided in a few tests ----

[[gnu::always_inline]] inline void Call::SetCallState(int32_t newState, uint64_t time,
                                                      int32_t keepSkillGroups) {
    if (m_Peripheral != nullptr && ChangeStateQuickly(newState, time, keepSkillGroups)) return;
    SetCallStateFully(newState, time, keepSkillGroups);
}

// Each case does what the full change does for it when nothing is traced or counted and no skill group is
// to move: the old state's time charged, the new state stored. Anything else is left to the full change.
[[gnu::always_inline]] inline bool Call::ChangeStateQuickly(int32_t newState, uint64_t time,
                                                            int32_t keepSkillGroups) {
    // The trace and the optional counters, both read and tested at once.
    if (((LNQGetTraceMask() & 0x40) != 0) | GlobalInformation::OptionalCountersOn()) return false;
    if (IsFlag(CallFlag::CallPartyUpdatePending)) return false;
    // The cases that test a flag read it again (one test of its byte), rather than keep the status word in
    // a register through the switch.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    // Both skill-group lists empty by their counts alone (a count without a block, which holds none, is
    // left to the full change).
    if ((m_QueuedSkillGroups.m_nSize | m_OfferedSkillGroups.m_nSize) != 0 && keepSkillGroups == 0)
        return false;
    const uint64_t elapsed = call_env::Elapsed(m_CurrentStateInitTime, time);
    // NONE (-1) is taken in the default: the switch's jump table then starts at NULL (0), indexed by the
    // state itself.
    switch (m_State) {
        case CS_NULL:
        case CS_INITIATE:
            m_SwitchDelayTime += elapsed;
            break;
        // Each case tests its common way out first.
        case CS_ALERTING:
            // Staying alerting changes nothing.
            if (newState != CS_CONNECT && newState != CS_FAIL) return newState == CS_ALERTING;
            m_RingTime += elapsed;
            // Two adds: the fence keeps the compiler from making them one vector sum, which takes more
            // instructions (load, spread, add, store) than the two.
            std::atomic_signal_fence(std::memory_order_seq_cst);
            m_RONARingTime += elapsed;
            break;
        case CS_CONNECT:
            if (newState != CS_HOLD &&
                (newState == CS_CONNECT || newState == CS_QUEUED || IsAgentsTalkingCall()))
                return false;
            m_TalkTime += elapsed;
            break;
        case CS_HOLD:
            if (newState != CS_CONNECT) {
                if (newState == CS_HOLD) return true;
                if (newState == CS_QUEUED || IsAgentsTalkingCall()) return false;
            }
            m_HoldTime += elapsed;
            break;
        case CS_QUEUED:
            // The queue is left for any other state; its skill groups stay (or there are none).
            if (newState == CS_QUEUED) return true;
            m_QueueTime += elapsed;
            m_CurrentStateInitTime = time;
            m_State = newState;
            if (keepSkillGroups == 0) {
                LeaveTargetQueues();
            } else {
                LeaveTargetQueues(keepSkillGroups);
            }
            return true;
        case CS_FAIL:
            break;
        default:
            if (m_State != CS_NONE) return false;
            m_SwitchDelayTime += elapsed;
            break;
    }
    m_CurrentStateInitTime = time;
    m_State = newState;
    // Entering the queue leaves the skill groups as they are.
    if (newState == CS_QUEUED) JoinTargetQueues();
    return true;
}
