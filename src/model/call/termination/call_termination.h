// The end of a call in its three steps: a party's connection clears (ConnectionCleared: a conference
// controller shrinks its conference or collapses it to a simple call), the call as a whole clears
// (Cleared: state CS_NONE, route and service released, agents' lines dropped, and either a wait on one of
// the peripheral's pending lists or on to termination), and the call terminates (TerminateCall: the
// end-of-call statistics once, the termination call detail record, the return to the pool). CallTermination
// is the call model's CallEnding provider; the program installs it. Main thread only.
//
// A call that went on to termination may already be back in its pool when these operations return 1:
// callers must not touch it afterwards.
#pragma once

#include <cstdint>

#include "model/call/seams/call_services.h"

class Call;
class ConnectionIDObj;

class CallTermination : public CallEnding {
  public:
    // CallEnding: the CSTA handlers' end of a call, the wrap-up data time-out and the whole-call clear.
    void EndCall(Call& call, int32_t markFailed, int32_t keepNotify) override;
    void TerminateCall(Call& call, int32_t final) override;
    void Cleared(Call& call, int32_t hold) override { ClearCall(call, hold); }
    void ClearConnection(Call& call, const ConnectionIDObj& cleared, Call* partyCall) override {
        ConnectionCleared(call, cleared, partyCall);
    }
    int32_t RNACallHandler(Call& call, int32_t reason, int32_t cause) override {
        return HandleRingNoAnswer(call, reason, cause);
    }
    void ReportRONATCDCut(Call& call) override { CutRingNoAnswerRecord(call); }
    // The dead-call walk's test: an agent line holds the call as its state needs.
    bool IsStillAtAgent(Call& call) override { return IsOnAgentLineForState(call); }

    // The ring-no-answer handling (call_rona.cpp): the reason code (or, with reason 0, the event cause)
    // decides the call's event cause and whether the agent's membership counts a redirect on no answer;
    // the completion kept for the pending agent is booked and the call terminates → TerminateCall's
    // result (1).
    static int32_t HandleRingNoAnswer(Call& call, int32_t reason, int32_t cause);
    // The leg that rang at an agent ends while the call goes on: the alerting statistics, and on an IP
    // peripheral (client type 30, 51, 52, 54) a termination record with disposition 19 at once.
    static void CutRingNoAnswerRecord(Call& call);
    // The completed-call data of the pending ring-no-answer agent on its skill-group membership.
    static void SetSkillGroupCompletedCallData(Call& call);

    // Cleared with its result: 0 when the clearing was delayed, the call waits on a pending list or `hold`
    // is set; 1 when the call went on to termination or to the ring-no-answer handling; for a call already
    // cleared, whether it is terminated.
    static int32_t ClearCall(Call& call, int32_t hold);
    // The same with the release-ports argument: 0 keeps a VRU peripheral's port counted where the installed
    // clearing form honours it (the common form always gives the port back).
    static int32_t ClearCall(Call& call, int32_t hold, int32_t releasePorts);
    // The connection `cleared` of `call` clears; `partyCall` is the party call whose connection it was (or
    // none) → the result of the call's own clearing when it ran, else 0.
    static int32_t ConnectionCleared(Call& call, const ConnectionIDObj& cleared, Call* partyCall);
    // A party call of a collapsed conference becomes a simple call again (a dummy one is cleared).
    static void ActivatePartyCall(Call& party);
    // Duration, disposition and end-of-call statistics; once per call.
    static void FinalizeCallStatistics(Call& call);
    // Decides whether a record is sent and through which peripheral, and sends it.
    static void SendTerminationRecord(Call& call, int32_t disposition);
    // The call id an IVR call's record is re-keyed to: the decimal peripheral id and then the decimal call
    // id (each text at most 9 characters) read as one decimal number, held within 32 signed bits.
    static int32_t IVRRecordCallID(int32_t peripheralID, int32_t callID);
    // The agent has let the call go (with the wrap-up time, 100 ns units).
    static void DeassignAgent(Call& call, uint64_t wrapupTime);
    // The source side's agent drops the call; the source becomes a blind connection.
    static bool SourceConnectionCleared(Call& call);
    // The destination side's agent drops the call; the destination connection is cleared.
    static void DestinationConnectionCleared(Call& call, int32_t cause, int32_t callID);
    // A CTI client released the call and sends no wrap-up data: the call and the other calls of its
    // conference stop waiting for it.
    static void CTIClientReleaseCall(Call& call);
    // The switch carries the call on under a new call id: the new call takes its call type, disposition,
    // trunks and peripheral target.
    static void HandOverToNewTransaction(Call& call, Call* next);
    // Whether an agent's instrument line holds the call (in `lineState`, or in any state for a value
    // outside 0 to 5); a conference controller asks its party calls.
    static bool IsOnAgentLine(Call& call, int32_t lineState);
    // Whether an agent line holds the call in a way that fits its state (talking while connected,
    // held or talking while held).
    static bool IsOnAgentLineForState(Call& call);
    // An agent completes the call on one of its lines → true when the call keeps the completion for its
    // ring-no-answer handling (the agent then adds no completion counters and does not deassign itself).
    static bool AgentCompletingCall(Call& call, int32_t agentSkillTargetID, int32_t skillGroupNumber,
                                    int32_t lineType, int32_t callReceived);
};

// Installs the provider of the CallEnding seam (the program calls it once).
void InstallCallTermination();
