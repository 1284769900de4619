// PeripheralCallLists: the call bookkeeping of one peripheral. Active, pending cleared and pending
// wrap-up-data calls live in three 257-bucket tables hashed by call ID; calls whose ring-no-answer abort is
// pending in list 0; pre-routed calls wait in arrival order for their call, and for a device-target
// ring-no-answer abort in list 1. Every move between them goes through HashOutFromOtherLists, so a call is
// in at most one of them; the holder bit in the call's reference count and the call's status flag say
// which. The bulk operations and the sweeps of the active-peripheral monitor walk the same tables.
//
// Owned by its Peripheral. The counters and the generator of network consult call IDs are transferred with
// the peripheral; the tables are not: after a transfer each call files itself again (Refile). Main thread
// only, no locks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/peripheral/calls/call_chain.h"
#include "model/peripheral/calls/peripheral_call.h"

class PeripheralBase;
class QTFCtrlBlock;

inline constexpr uint32_t kEventDeadCallEnded = 0x61080084;

class PeripheralCallLists {
  public:
    using Table = std::array<CallChain<PeripheralCall>, kCallHashSize>;
    // The dead-call monitor handles this many buckets per pass.
    static constexpr int32_t kDeadCallBucketsPerPass = 16;
    // Records of one active calls table message: (4012 - 8) / 16.
    static constexpr int32_t kActiveCallRecordsPerMessage = 250;

    explicit PeripheralCallLists(PeripheralBase& owner);
    PeripheralCallLists(const PeripheralCallLists&) = delete;
    PeripheralCallLists& operator=(const PeripheralCallLists&) = delete;

    // Counters to 0 and every bucket and list empty.
    void InitCallLists();

    // ---- filing ----
    void AddActiveCall(PeripheralCall* call);
    bool RemoveActiveCall(PeripheralCall* call);
    void HashOutActiveCall(PeripheralCall& call);
    // The same two steps for a call of a class the caller knows (peripheral_call_filing.h): for a final
    // class every question to the call is a direct call, mostly inlined. The same checks, traces and
    // counts.
    template <class C>
    void AddActiveCallOf(C& call);
    template <class C>
    void HashOutActiveCallOf(C& call);
    // 0: filed, or refused by the list check; 1: not filed.
    int32_t AddPendingClearedCall(PeripheralCall* call, const ConnectionKey& connection, const char* agentID);
    // 1: no call or a connection without call ID; else 0.
    int32_t AddPendingWrapupDataCall(PeripheralCall* call, const ConnectionKey& connection,
                                     const char* agentID);
    void AddPendingRNAAbortCall(PeripheralCall* call);
    void RemovePendingRNAAbortCall(PeripheralCall& call);
    void HashOutPendingClearedCall(PeripheralCall& call);
    void HashOutPendingWrapupDataCall(PeripheralCall& call);
    // An agent was taken off the call: the pending cleared (wrap-up-data) call filed under the call's
    // destination connection and agent (its source's when the destination has no call ID) is unfiled, and
    // the call itself when it is still filed.
    void RemoveMatchingClearedCall(PeripheralCall& call);
    void RemoveMatchingWrapupDataCall(PeripheralCall& call);
    // True when the call may now be filed elsewhere.
    bool HashOutFromOtherLists(PeripheralCall* call);
    // A call object being freed while still marked as filed: unlinked with a trace, counters untouched.
    void RemoveReferenceToDeadCall(PeripheralCall& call);
    // After a state transfer: the call joins the table its status flags name, at the place its filing
    // sequence gives it (the sender's order); counters untouched.
    void Refile(PeripheralCall& call);

    // ---- pre-routed calls ----
    void AddPendingPreRoutedCall(PeripheralPreRoutedCall& call);
    PeripheralPreRoutedCall* FindPendingPreRoutedCall(int32_t targetID) const;
    // The oldest pending pre-routed call of the router call key, or none.
    PeripheralPreRoutedCall* FindPendingPreRoutedCallByRouterCallKey(const RouterCallKey& key) const;
    void RemovePendingPreRoutedCall(PeripheralPreRoutedCall& call);
    // After a state transfer: a received pending pre-routed call joins the list again; the count came with
    // the peripheral and stays.
    void RefilePendingPreRoutedCall(PeripheralPreRoutedCall& call) {
        m_PendingPreRoutedCallList.Append(call);
    }
    void RemoveAllPendingPreRoutedCalls();
    void AddPendingRNAAbortPreRoutedCall(PeripheralPreRoutedCall& call);
    void RemovePendingRNAAbortPreRoutedCall(PeripheralPreRoutedCall& call);
    // Every pre-routed call still awaiting its ring-no-answer hold-off leaves the list and goes back to the
    // control block's pool, unanswered: the peripheral is going, and a call left here would stay in use in
    // that pool for good, pointing at the deleted peripheral.
    void RemoveAllPendingRNAAbortPreRoutedCalls();

    // ---- finders (first match in bucket order; a finder by call ID looks at that bucket only) ----
    PeripheralCall* FindCall(int32_t callID) const { return FindIn(m_ActiveCalls, callID); }
    PeripheralCall* FindClearedCall(int32_t callID) const;
    PeripheralCall* FindWrapupDataCall(int32_t callID) const;
    PeripheralCall* FindConferenceControllerCall(int32_t callID) const;
    bool HasConferenceControllerCall(int32_t callID) const { return FindConferenceControllerCall(callID); }
    PeripheralCall* FindCallByConnectionID(const ConnectionKey& connection) const;
    // The same with the kind passed on to the conference party search.
    PeripheralCall* FindCallByConnectionIDAndKind(const ConnectionKey& connection, int32_t kind) const;
    // The same for the 72-byte connection record of a CSTA event body starting at `record` (int32 call id
    // at 0, device id text[64] at 4, read up to its first NUL, int32 device id type at 68); a record
    // that does not end by `end` finds nothing.
    PeripheralCall* FindCallByConnectionRecord(const uint8_t* record, const uint8_t* end) const;
    // Destination connection and agent first, then the source side; agent null matches any (ByConnectionID)
    // or nothing (ByConnectionIDObj, which wants a present agent ID equal to the text).
    PeripheralCall* FindClearedCallByConnectionIDObj(const ConnectionKey& connection,
                                                     const char* agentID) const;
    PeripheralCall* FindClearedCallByConnectionID(const ConnectionKey& connection, const char* agentID) const;
    PeripheralCall* FindWrapupDataCallByConnectionIDObj(const ConnectionKey& connection,
                                                        const char* agentID) const;
    PeripheralCall* FindWrapupDataCallByConnectionID(const ConnectionKey& connection,
                                                     const char* agentID) const;
    PeripheralCall* FindCallByRouterCallKey(const RouterCallKey& key, int32_t sequence) const;
    PeripheralCall* FindClearedCallByRouterCallKey(const RouterCallKey& key, int32_t sequence) const;
    PeripheralCall* FindPendingCallByRouterCallKey(const RouterCallKey& key, int32_t sequence) const;
    PeripheralCall* FindCallByRouterCallID(const RouterCallKey& key, int32_t networkTargetID) const;
    PeripheralCall* FindPendingRNAAbortCallByRouterCallID(const RouterCallKey& key,
                                                          int32_t networkTargetID) const;
    PeripheralCall* FindPendingRNAAbortCallByCallID(int32_t callID) const;
    PeripheralPreRoutedCall* FindPendingRNAAbortPreRoutedCall(const RouterCallKey& key,
                                                              int32_t targetID) const;
    PeripheralPreRoutedCall* FindPendingRNAAbortPreRoutedCallByAgent(const RouterCallKey& key,
                                                                     int32_t agentSkillTargetID) const;
    PeripheralPreRoutedCall* FindPendingRNAAbortPreRoutedCallByRouterCallKey(const RouterCallKey& key,
                                                                             int32_t sequence) const;
    PeripheralCall* FindCallByAGSTID(const RouterCallKey& key, int32_t agentSkillTargetID) const;
    PeripheralCall* FindPendingRNAAbortCallByAGSTID(const RouterCallKey& key,
                                                    int32_t agentSkillTargetID) const;
    // Whether the call's agent (by the call's state and line types) is the agent of that skill target ID;
    // a call without a known agent matches only -1.
    bool MatchCallByAGSTID(const PeripheralCall* call, const RouterCallKey& key,
                           int32_t agentSkillTargetID) const;
    // Every active call (a conference controller: each party call) whose ANI equals the text ignoring case
    // → the number appended; no text gives 0.
    int32_t CollectCallsByANI(const char* ani, std::vector<PeripheralCall*>& out) const;
    // The call of the JVN call correlation ID among the calls of the call ID's bucket (mode 0: one with a
    // destination agent extension at once, else the last match followed back along its consultation
    // originals; mode 1: a match whose consultation call is a network consult call).
    PeripheralCall* FindCallByJVN_CCID(int32_t callID, const std::array<uint8_t, 8>& ccid,
                                       int32_t mode) const;
    PeripheralCall* FindCallByJVN_OtherCCID(int32_t callID, uint32_t value) const;
    // The active call of the VRU router dialog id in the installed form (PeripheralCallListForm); the
    // common form is FindFirstCallByVRURouterDID.
    PeripheralCall* FindCallByVRURouterDID(int32_t did) const;
    PeripheralCall* FindFirstCallByVRURouterDID(int32_t did) const;
    PeripheralCall* FindCallByVRURouterDIDOrCallID(int32_t id) const;
    void CollectCalls(int32_t callID, std::vector<PeripheralCall*>& out) const;
    void CollectClearedCalls(int32_t callID, std::vector<PeripheralCall*>& out) const;
    void CollectWrapupDataCalls(int32_t callID, std::vector<PeripheralCall*>& out) const;
    PeripheralCall* FindSnapshotCall(const ConnectionKey& connection) const;
    PeripheralCall* FindCallFromUUI(const std::string& text) const;

    // A call ID for a network consult transfer call, derived from `seed` by the client type's rule and
    // drawn from the peripheral's own generator: never 0, -1 or the ID of an active call.
    int32_t GetNewNCTCallID(int32_t seed);
    static bool PeripheralsConsultativeCallsUniqueIDs(int32_t clientType);

    // ---- ending calls and sweeps ----
    // Ends the calls when the QTF leaves service (force 0) or the peripheral is reset (force 1). In the
    // graceful-shutdown form (qvo-tdm, SetGracefulShutdownForm) a peripheral of client type 47 whose
    // routing client supports graceful shutdown, while the process is in maintenance mode, ends none of
    // its calls: each active call is marked for graceful shutdown and the pending cleared and wrap-up-data
    // calls are left alone; the routed calls, the CTI clients' terminate-all event and the ring-no-answer
    // sweep stay as in the common form.
    void TerminateAllCalls(int32_t force);
    // The program entry of qvo-tdm turns the graceful-shutdown form on; off by default.
    static void SetGracefulShutdownForm(bool on);
    static bool GracefulShutdownForm();
    void EndCallsAwaitingPartyUpdate();
    // The ACD cleared every call: each call of the three tables, bucket by bucket (active calls first), goes
    // through the installed form's clearing (the common form: the event cause set, the call cleared).
    void ClearAllCalls(int32_t eventCause);
    void TerminateCallsOfRoute(int32_t routeID);
    void TerminateCallsOfService(int32_t serviceSkillTargetID);
    void SendCTICallDataUpdateForAllCalls();
    // Every active, cleared and wrap-up data call, bucket by bucket (a call may leave its table meanwhile).
    void VisitAllCalls(const std::function<void(PeripheralCall&)>& visit);
    // The answer to the QTF's query of active calls: the type-29 table (when there are calls) and the
    // type-30 end, each as (type, body) to `send`.
    void QueryActiveCalls(bool hasQTFHandle,
                          const std::function<void(uint8_t type, const std::vector<uint8_t>& body)>& send);
    // One pass of the dead-call monitor in the installed form (PeripheralCallListForm); the common form is
    // MonitorDeadCallsCommonForm.
    void MonitorDeadCalls();
    void MonitorDeadCallsCommonForm();
    void RingNoAnswerSweep(const QTFCtrlBlock& block);
    // `timeoutSeconds` from "PendingPreRoutedCallsMonitorTimeout" (0 or below: never).
    void MonitorPendingPreRoutedCalls(int32_t timeoutSeconds);
    // The peripheral's own QTF block, else the block of its peripheral ID and client type, or none.
    QTFCtrlBlock* FindQTFBlock() const;

    // ---- counters and state ----
    int32_t GetNumCalls() const { return m_NumCalls; }
    int32_t GetNumClearedCalls() const { return m_NumClearedCalls; }
    int32_t GetNumWrapupDataCalls() const { return m_NumWrapupDataCalls; }
    int32_t GetNumPendingPreRoutedCalls() const { return m_NumPendingPreRoutedCalls; }
    int32_t GetNumPendingRNAAbortCalls() const { return m_PendingRNAAbortCalls.Count(); }
    int32_t GetNumPendingRNAAbortPreRoutedCalls() const { return m_PendingRNAAbortPreRoutedCalls.Count(); }
    int32_t GetNextMonitorDeadCallHashIndex() const { return m_NextMonitorDeadCallHashIndex; }
    void SetNextMonitorDeadCallHashIndex(int32_t index) { m_NextMonitorDeadCallHashIndex = index; }
    PeripheralBase& Owner() const { return m_Owner; }
    const Table& ActiveCalls() const { return m_ActiveCalls; }
    const Table& ClearedCalls() const { return m_ClearedCalls; }

    // The members the peripheral's description registers for state transfer and checksum.
    int32_t m_NumCalls = 0;
    int32_t m_NumClearedCalls = 0;
    int32_t m_NumWrapupDataCalls = 0;
    int32_t m_NumPendingPreRoutedCalls = 0;
    int32_t m_NextMonitorDeadCallHashIndex = 0;
    // State of the generator of network consult call IDs (never 0).
    uint32_t m_NCTCallIDGenerator = 1;
    // The filing sequence of the last call that joined a table or list (each call keeps its own).
    uint32_t m_FilingSequence = 0;

    // Tests observe the events raised here.
    static std::function<void(uint32_t id)>& EventObserver();

  private:
    int32_t PeripheralID() const;
    int32_t ClientType() const;
    int32_t NextRandom();
    // Appends the call to a bucket or list with the next filing sequence.
    void File(CallChain<PeripheralCall>& chain, PeripheralCall& call) {
        call.PeripheralLink().filed = ++m_FilingSequence;
        chain.Append(call);
    }
    // Files a call of that call ID (not -1) at the tail of its bucket.
    void HashInActiveCall(PeripheralCall& call, int32_t callID);
    // The trace of a call AddActiveCall does not file (`reason` 0: call ID -1; 1: already active; 2: held
    // by a list it cannot leave).
    [[gnu::cold]] void TraceActiveCallRefused(PeripheralCall& call, int32_t callID, int32_t reason) const;
    // The process's active-calls counter up or down.
    static void CountActiveCall(bool up);
    void HashInPendingClearedCall(PeripheralCall& call);
    void HashInPendingWrapupDataCall(PeripheralCall& call);
    void ReassignNCTCall(PeripheralCall& older);
    void EndDeadCall(PeripheralCall& call, int32_t seconds, bool cleared);
    // The rest of RemoveReferenceToDeadCall for a freed call still flagged in a table (traced).
    void UnlinkDeadCall(PeripheralCall& call, bool active, bool cleared, bool wrapup);
    bool KeepsCallsForGracefulShutdown() const;
    PeripheralCall* FindIn(const Table& table, int32_t callID) const {
        const int32_t index = CallHashIndex(callID);
        if (index < 0) return nullptr;
        for (PeripheralCall* at = table[static_cast<size_t>(index)].Head(); at != nullptr;
             at = at->PeripheralLink().next) {
            if (at->GetCallID() == callID) return at;
        }
        return nullptr;
    }
    PeripheralCall* FindByConnectionAndAgent(const Table& table, const ConnectionKey& connection,
                                             const char* agentID, bool agentRequired) const;
    template <class Match>
    PeripheralCall* FindAll(const Table& table, Match match) const;
    template <class PartySearch>
    PeripheralCall* FindByConnection(const ConnectionKey& connection, PartySearch party) const;
    template <class Match>
    PeripheralCall* FindInList(const CallChain<PeripheralCall>& list, Match match) const;
    template <class Visit>
    void ForEachInThreeTables(Visit visit);

    PeripheralBase& m_Owner;
    Table m_ActiveCalls;
    Table m_ClearedCalls;
    Table m_WrapupDataCalls;
    CallChain<PeripheralCall> m_PendingRNAAbortCalls;
    CallChain<PeripheralPreRoutedCall> m_PendingPreRoutedCallList;
    CallChain<PeripheralPreRoutedCall> m_PendingRNAAbortPreRoutedCalls;
};
