// Test doubles of a call and of a pre-routed call as a peripheral's call tables see them (tests only):
// plain fields for everything the tables read, a reference count of holder bits, and a log of the call
// model's operations the tables invoke. Ending a TestCall unfiles it from `lists` as the call model does.
#pragma once

#include <string>
#include <vector>

#include "model/peripheral/calls/peripheral_call.h"
#include "model/peripheral/calls/peripheral_call_lists.h"

namespace calls_test {

// Setters store into plain fields and getters hand those fields back, so a test can preset a
// condition or read one back without a real call model. Operations that end the call also go
// through Unfile, which uses the call's own flags to decide which tables to take it off.
struct TestCall : PeripheralCall {
    explicit TestCall(int32_t id = 1, PeripheralCallLists* owner = nullptr) : callID(id), lists(owner) {}

    int32_t callID;
    // Not owned. With the default null, ending the call only writes the log; otherwise the tables
    // must still exist whenever an ending operation runs, because Unfile calls into them.
    PeripheralCallLists* lists;
    // A bit mask, not a counter: adding the same holder bit twice leaves one bit, and a single
    // RemoveReference then clears it.
    uint32_t holders = 0;
    int32_t extraReferences = 1;  // the call model's own reference (a live call always has one)
    // Of these flags, active, cleared, wrapup and rnaBit each stand for a table that Unfile takes
    // the call off. tcdRNA and partyUpdate are only stored and play no part in unfiling.
    bool active = false, cleared = false, wrapup = false, tcdRNA = false, rnaBit = false, partyUpdate = false;
    int32_t state = CS_CONNECT;
    int32_t seconds = 0;
    bool networkConsult = false, shadow = false, cti = false, controller = false, atAgent = false;
    bool agentLineInState4 = false, heldByMatrix = false, heldByConfParty = false;
    int32_t mrd = 1, callType = 0, hint = 0;
    PeripheralCall* confController = nullptr;
    // The ready-made answer of RemoveConferenceParty. That method changes neither `party` nor
    // `parties`, so a test that needs the party gone afterwards must clear those itself.
    bool controllerGivesUpParty = false;
    ConnectionKey source, destination;
    std::string sourceAgent, destinationAgent;
    // Kept apart from the strings so that a missing agent and an empty agent ID stay distinct:
    // with the flag false the getter returns null, with the flag true and no text it returns "".
    bool hasSourceAgent = false, hasDestinationAgent = false;
    RouterCallKey key;
    int32_t preRouteSequence = -1, networkTarget = -1, vruDID = -1, route = -1, overflowRoute = -1;
    int32_t service = -1, overflowService = -1, servicePeripheralNumber = -1;
    // Records only that SetVRURouterDIDFromUUI ran. vruDID is left alone, so GetVRURouterDID goes
    // on returning whatever the test put there.
    bool didFromUUI = false;
    // Entries stand in call order, with the arguments written as decimal text, so tests compare
    // exact strings. Plain flag setters, SetCallID and SetCTITerminationHint leave no entry; their
    // effect is read from the fields.
    std::vector<std::string> log;

    int32_t GetCallID() const override { return callID; }
    void SetCallID(int32_t id) override { callID = id; }
    void AddReference(uint32_t holder) override { holders |= holder; }
    void RemoveReference(uint32_t holder) override { holders &= ~holder; }
    int32_t GetReferenceCount() const override {
        // Holders 0x5 have two bits set, so with the default extra reference the count is 3. With
        // no holder left it is still 1, unless the test lowers extraReferences.
        return __builtin_popcount(static_cast<unsigned>(holders)) + extraReferences;
    }
    uint32_t GetReferenceHolders() const override { return holders; }
    bool IsPeripheralActiveCall() const override { return active; }
    void SetPeripheralActiveCall(bool on) override { active = on; }
    bool IsPendingClearedCall() const override { return cleared; }
    void SetPendingClearedCall(bool on) override { cleared = on; }
    bool IsPendingWrapupDataCall() const override { return wrapup; }
    void SetPendingWrapupDataCall(bool on) override { wrapup = on; }
    bool IsTCDPendingRNAAbortInd() const override { return tcdRNA; }
    void SetTCDPendingRNAAbortInd(bool on) override { tcdRNA = on; }
    bool IsPendingRNAAbort() const override { return rnaBit; }
    void SetPendingRNAAbort(bool on) override { rnaBit = on; }
    bool IsCallPartyUpdatePending() const override { return partyUpdate; }
    // Takes no argument and can only raise the flag; a test lowers it by writing partyUpdate
    // directly.
    void SetCallPartyUpdatePending() override { partyUpdate = true; }
    int32_t GetState() const override { return state; }
    int32_t GetTimeInCurrentState() const override { return seconds; }
    bool IsNetworkConsult() const override { return networkConsult; }
    bool HasShadowCallData() const override { return shadow; }
    int32_t GetMediaRoutingDomainID() const override { return mrd; }
    int32_t GetPeripheralCallType() const override { return callType; }
    bool IsCTICallOrConferencedCTICall() const override { return cti; }
    bool IsConferenceController() const override { return controller; }
    bool IsStillAtAgent() const override { return atAgent; }
    // Only state 4 can be answered with true; a question about another state gives false whatever
    // the field holds.
    bool HasAgentLineInState(int32_t s) const override { return s == 4 && agentLineInState4; }
    bool IsHeldByMatrixTrunkOrConference() const override { return heldByMatrix; }
    bool IsHeldByConferenceParty() const override { return heldByConfParty; }
    PeripheralCall* GetConferenceControllerCall() const override { return confController; }
    bool RemoveConferenceParty(PeripheralCall&) override { return controllerGivesUpParty; }
    // A conference controller's party for a connection (any kind, or of `partyKind`).
    PeripheralCall* party = nullptr;
    // Starts at 0, so until a test sets it, a search for kind 0 finds `party`.
    int32_t partyKind = 0;
    // The connection key is ignored, so this returns `party` for whatever connection is asked
    // about, null included.
    PeripheralCall* FindConferenceParty(const ConnectionKey&) const override { return party; }
    // Matches on the kind alone: with partyKind 2, asking for 2 returns `party` and asking for 3
    // returns null, whichever connection is passed.
    PeripheralCall* FindConferencePartyOfKind(const ConnectionKey&, int32_t kind) const override {
        return kind == partyKind ? party : nullptr;
    }
    ConnectionKey GetSourceConnectionKey() const override { return source; }
    ConnectionKey GetDestinationConnectionKey() const override { return destination; }
    // The pointer reaches into sourceAgent, so it holds only until that string is changed or the
    // call is destroyed.
    const char* GetSourceAgentID() const override { return hasSourceAgent ? sourceAgent.c_str() : nullptr; }
    const char* GetDestinationAgentID() const override {
        return hasDestinationAgent ? destinationAgent.c_str() : nullptr;
    }
    std::string alertingAgent, ani;
    bool hasAlertingAgent = false, hasANI = false;
    int32_t sourceLineType = 0, destinationLineType = 0, alertingLineType = 0;
    // Separate from `party`: this list feeds AppendConferencePartyCalls, while the two find
    // methods look at `party` alone. A test that uses both paths must fill both.
    std::vector<PeripheralCall*> parties;
    std::array<uint8_t, 8> jvnCCID{};
    uint32_t jvnOtherCCID = 0;
    bool destinationExtension = false;
    PeripheralCall* consultation = nullptr;
    PeripheralCall* consultationOriginal = nullptr;
    std::array<uint8_t, 8> GetJVNCCID() const override { return jvnCCID; }
    uint32_t GetJVNOtherCCID() const override { return jvnOtherCCID; }
    bool HasDestinationAgentExtension() const override { return destinationExtension; }
    PeripheralCall* GetConsultationCall() const override { return consultation; }
    PeripheralCall* GetConsultationOriginalCall() const override { return consultationOriginal; }
    const char* GetAlertingAgentID() const override {
        return hasAlertingAgent ? alertingAgent.c_str() : nullptr;
    }
    int32_t GetSourceLineType() const override { return sourceLineType; }
    int32_t GetDestinationLineType() const override { return destinationLineType; }
    int32_t GetAlertingLineType() const override { return alertingLineType; }
    const char* GetANI() const override { return hasANI ? ani.c_str() : nullptr; }
    void AppendConferencePartyCalls(std::vector<PeripheralCall*>& out) const override {
        // Adds at the end without clearing, so parties gathered earlier from another call stay in
        // front and in order.
        out.insert(out.end(), parties.begin(), parties.end());
    }
    CallSideDetail GetSideDetail(bool dest) const override {
        CallSideDetail detail;
        // The connection is the one part that depends on the side. The state name is fixed and
        // does not follow `state`, and the remaining members keep the defaults of CallSideDetail.
        detail.connection = dest ? destination : source;
        detail.stateName = "CONNECTED";
        return detail;
    }
    RouterCallKey GetRouterCallKey() const override { return key; }
    int32_t GetPreRouteSequenceNumber() const override { return preRouteSequence; }
    int32_t GetNetworkTargetID() const override { return networkTarget; }
    int32_t GetVRURouterDID() const override { return vruDID; }
    void SetVRURouterDIDFromUUI() override { didFromUUI = true; }
    int32_t GetRouteID() const override { return route; }
    int32_t GetOverflowOutRouteID() const override { return overflowRoute; }
    int32_t GetServiceSkillTargetID() const override { return service; }
    int32_t GetOverflowOutServiceSkillTargetID() const override { return overflowService; }
    int32_t PeekServicePeripheralNumber() const override { return servicePeripheralNumber; }
    int32_t GetCTITerminationHint() const override { return hint; }
    void SetCTITerminationHint(int32_t h) override { hint = h; }

    // Ending a call takes it off the peripheral's tables, as the call model's ending does.
    void EndCall(int32_t markFailed, int32_t sendCTI) override {
        // EndCall(1, 0) is logged as "EndCall(1,0)". The entry is written even when `lists` is
        // null, and `state` keeps its value, since among these overrides only SetNull writes it.
        log.push_back("EndCall(" + std::to_string(markFailed) + "," + std::to_string(sendCTI) + ")");
        Unfile();
    }
    void WrapupDataTimeout() override {
        log.push_back("WrapupDataTimeout");
        Unfile();
    }
    void SetEventCause(int32_t cause) override {
        log.push_back("SetEventCause(" + std::to_string(cause) + ")");
    }
    void Cleared(int32_t flag) override {
        log.push_back("Cleared(" + std::to_string(flag) + ")");
        Unfile();
    }
    void RNACallHandler(int32_t flag, int32_t reason) override {
        log.push_back("RNACallHandler(" + std::to_string(flag) + "," + std::to_string(reason) + ")");
        // Leaves just the pending RNA abort table, and only if rnaBit says the call is on it.
        // Unlike the ending operations, this keeps the call on its other tables.
        if (lists != nullptr && rnaBit) lists->RemovePendingRNAAbortCall(*this);
    }
    void SetNull() override {
        log.push_back("SetNull");
        // Changes the state without unfiling, so a call can be null and still sit in the tables,
        // which lets tests present such a call to the code that walks them.
        state = CS_NULL;
    }
    void ClearTrunk(int32_t flag) override { log.push_back("ClearTrunk(" + std::to_string(flag) + ")"); }
    void SendCTICallDataUpdateEvent(int32_t a, int32_t b) override {
        log.push_back("SendCTICallDataUpdateEvent(" + std::to_string(a) + "," + std::to_string(b) + ")");
    }
    void ReleaseVRUComponentOfDeadCall() override { log.push_back("ReleaseVRUComponentOfDeadCall"); }
    void SetMarkedForGracefulShutdown() override { log.push_back("SetMarkedForGracefulShutdown"); }
    std::string DestinationAgentExtensionText() const override { return destinationAgentExtension; }
    void SetDeviceTargetCallType(int32_t type) override {
        // Stored as well as logged, so a later GetPeripheralCallType returns the new type.
        callType = type;
        log.push_back("SetDeviceTargetCallType(" + std::to_string(type) + ")");
    }
    void TakeRouterData(const PreCallRouterData& data) override {
        // The whole record is kept for tests to inspect, while the log shows just the route.
        // Fields such as `route` and `key` are not updated, so GetRouteID still returns the test's
        // own value.
        routerData = data;
        log.push_back("TakeRouterData(route " + std::to_string(data.routeID) + ")");
    }
    // The parameter hides the field of the same name. The field is not moved, so
    // GetTimeInCurrentState answers as before and the log is the only trace of this call.
    void MoveStartTimeBack(int32_t seconds) override {
        log.push_back("MoveStartTimeBack(" + std::to_string(seconds) + ")");
    }
    void AssignTargetAfterConnection(int32_t routeID, int32_t serviceNumber, int32_t queueTime) override {
        log.push_back("AssignTargetAfterConnection(" + std::to_string(routeID) + "," +
                      std::to_string(serviceNumber) + "," + std::to_string(queueTime) + ")");
    }
    void AddToQueueTime(int32_t seconds) override {
        log.push_back("AddToQueueTime(" + std::to_string(seconds) + ")");
    }
    void SetNetworkQueueTime(int32_t seconds) override {
        log.push_back("SetNetworkQueueTime(" + std::to_string(seconds) + ")");
    }
    void SetPreCallTarget(int32_t networkTargetID, int32_t callTypeID, int32_t invokeID) override {
        log.push_back("SetPreCallTarget(" + std::to_string(networkTargetID) + "," +
                      std::to_string(callTypeID) + "," + std::to_string(invokeID) + ")");
    }
    std::string destinationAgentExtension;
    PreCallRouterData routerData;

    // Tests each flag separately, so a call on two tables leaves both. The flags are not cleared
    // here; if one is still set when a second ending operation runs, that removal is asked for
    // again.
    void Unfile() {
        if (lists == nullptr) return;
        if (active) lists->HashOutActiveCall(*this);
        if (cleared) lists->HashOutPendingClearedCall(*this);
        if (wrapup) lists->HashOutPendingWrapupDataCall(*this);
        if (rnaBit) lists->RemovePendingRNAAbortCall(*this);
    }
};

// Getters return the plain fields, while the abort handler and the return to the pool only write a
// note. ReleaseToPool does not destroy the object, so the test keeps ownership and can inspect it
// afterwards.
struct TestPreRoutedCall : PeripheralPreRoutedCall {
    // targetID also labels the notes, so calls that share one event log need different values to
    // be told apart.
    int32_t targetID = -1, networkTargetID = -1, preRouteType = 0, routeID = -1, sequence = -1, agent = -1;
    RouterCallKey key;
    ConnectionKey source;
    uint64_t created = 0, queueInit = 0;
    bool pendingRNADT = false, requery = false;
    // Not owned, and null turns Note into a no-op. Sharing one vector among several calls shows
    // the order of events across them.
    std::vector<std::string>* events = nullptr;  // shared log of handler and pool calls

    int32_t GetPeripheralTargetID() const override { return targetID; }
    int32_t GetNetworkTargetID() const override { return networkTargetID; }
    int32_t GetPreRouteType() const override { return preRouteType; }
    int32_t GetRouteID() const override { return routeID; }
    RouterCallKey GetRouterCallKey() const override { return key; }
    int32_t GetRouterCallKeySequenceNumber() const override { return sequence; }
    int32_t GetAgentSkillTargetID() const override { return agent; }
    // Returns a reference to the member, so a later change to `source` shows through it; TestCall
    // returns a copy instead.
    const ConnectionKey& GetSourceConnectionKey() const override { return source; }
    uint64_t GetDateTime() const override { return created; }
    void SetPendingRNADTAbortInd(bool on) override { pendingRNADT = on; }
    uint64_t GetQueueInitTime() const override { return queueInit; }
    void SetQueueInitTime(uint64_t time) override { queueInit = time; }
    void RNAAbortCallHandler() override { Note("RNAAbortCallHandler"); }
    bool IsRequeryEnabled() const override { return requery; }
    void ReleaseToPool() override { Note("ReleaseToPool"); }
    // The router data: the fields above, and the rest from `extra`.
    PreCallRouterData GetRouterData() const override {
        // Starts from `extra` and then overwrites four members, so setting those in `extra` has no
        // effect: with extra.routeID 7 and routeID 5, the result carries 5.
        PreCallRouterData data = extra;
        data.routeID = routeID;
        data.key = key;
        data.sequenceNumber = sequence;
        data.networkTargetID = networkTargetID;
        return data;
    }
    PreCallRouterData extra;
    // With targetID 12, a release is noted as "ReleaseToPool(12)".
    void Note(const std::string& what) {
        if (events != nullptr) events->push_back(what + "(" + std::to_string(targetID) + ")");
    }
};

}  // namespace calls_test
