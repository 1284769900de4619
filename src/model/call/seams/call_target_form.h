// The form of the call's target, answer, alerting and ring-no-answer steps. The call model runs the common
// steps; where a program's form of a step differs, the provider installed at start-up answers these few
// questions. The defaults are the common form (qvo-tvl keeps them); qvo-tdm installs its own provider with
// its delivery forms (flavour/tdm/delivery). Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class Call;
class Peripheral;

// The rules of a form that are plain switches.
struct CallTargetRules {
    // The route a call already has, given again, runs the service assignment and the route id again (no
    // counting on the route); the common form stops with "Target already assigned for the route".
    bool sameRouteRunsAgain = false;
    // The service assignment of a route keeps the call's state when the route's assignment does.
    bool routePassesMaintain = false;
    // Alerting moves the call to alerting even when its source is being redirected away from an
    // established call (the common form keeps the state and traces).
    bool alertingOverRedirectedSource = false;
    // A ringing call is noted in the agent's voice entry and record (the common form); otherwise only an
    // instrument line that alerting connects (line handle set, line type other than 3) takes it.
    bool alertingNotesAgent = true;
    // The ring-no-answer reason 6 counts as 7 and afterwards clears the abort marks.
    bool ringNoAnswerReason6 = true;
    // The route of the router's CONNECT keeps the call's state, and a call ringing on client type 50 is
    // redirected (its first service and route are kept); the common form keeps the state only for that
    // ringing call and marks no redirection.
    bool connectRedirectsRingingCall = false;
};

class CallTargetForm {
  public:
    virtual ~CallTargetForm() = default;
    virtual CallTargetRules Rules() const { return {}; }
    // A service number the call's peripheral has not configured is being assigned (nothing is said).
    virtual void NonConfiguredService(const Call& /*call*/, int32_t /*service*/) {}
    // A null route is being assigned (nothing is said).
    virtual void NullRoute(const Call& /*call*/) {}
    // The answering skill group `skillGroup` is configured and counts the answer of the agent `agentID`
    // (the place of the answer trace; nothing is said).
    virtual void SkillGroupAnswered(const Call& /*call*/, int32_t /*skillGroup*/, const char* /*agentID*/) {}
    // The answer was counted in `skillGroup` (its elements 14 and 20, `answerWait` seconds): further
    // groups that count it (none).
    virtual void CallAnswered(Call& /*call*/, int32_t /*skillGroup*/, const char* /*agentID*/,
                              int32_t /*answerWait*/) {}
    // The skill group an alerting record of the agent leaves in the alerting connection (the record's).
    virtual int32_t AlertingSkillGroup(Peripheral& /*peripheral*/, const char* /*agentID*/,
                                       int32_t skillGroup) {
        return skillGroup;
    }
    // Whether an alerting agent clears the call's RONA-TCD-cut mark on this client type.
    virtual bool AlertingClearsRONATCDCut(int32_t clientType) const { return clientType == 52; }
    // The event cause of a ring-no-answer (reason code, event cause) → false: the common table decides.
    // Otherwise `eventCause` (-1 leaves the call's) and `count` (the agent's membership counts the
    // redirect) are set.
    virtual bool RingNoAnswerCause(const Call& /*call*/, int32_t /*reason*/, int32_t /*cause*/,
                                   int32_t* /*eventCause*/, bool* /*count*/) {
        return false;
    }
    // A counted ring-no-answer found its agent (after the membership counted it): nothing further.
    virtual void RingNoAnswerCounted(Call& /*call*/) {}
};
QVO_SEAM(CallTargetForm)
