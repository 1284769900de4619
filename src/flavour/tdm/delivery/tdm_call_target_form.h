// qvo-tdm's form of the call's target, answer, alerting and ring-no-answer steps (the CallTargetForm
// provider): a service or route that is not configured is traced, the route a call already has runs its
// service assignment again, an answer in a priority sub-group counts in its base group too, an alerting
// record without a skill group takes the agent's first active voice skill group, the router's CONNECT keeps
// the call's state and redirects a call ringing on client type 50, and a ring nobody answered
// takes its event cause from the TDM table and tells the QTF with an associate-data request. Also the
// associate-data request itself and the peripheral call type of a media-routing task. Main thread only.
#pragma once

#include <cstdint>

#include "model/call/seams/call_target_form.h"

class Call;

class TdmCallTargetForm : public CallTargetForm {
  public:
    CallTargetRules Rules() const override;
    void NonConfiguredService(const Call& call, int32_t service) override;
    void NullRoute(const Call& call) override;
    void SkillGroupAnswered(const Call& call, int32_t skillGroup, const char* agentID) override;
    void CallAnswered(Call& call, int32_t skillGroup, const char* agentID, int32_t answerWait) override;
    int32_t AlertingSkillGroup(Peripheral& peripheral, const char* agentID, int32_t skillGroup) override;
    bool AlertingClearsRONATCDCut(int32_t clientType) const override;
    bool RingNoAnswerCause(const Call& call, int32_t reason, int32_t cause, int32_t* eventCause,
                           bool* count) override;
    void RingNoAnswerCounted(Call& call) override;
};

// The ring-no-answer table of qvo-tdm: the event cause a time-out type (`reason`) and event cause give (-1
// leaves the call's) and whether the agent's membership counts the redirect. A time-out of type 1 is short
// (1007) when the call's total time stays below the peripheral's abandoned-call wait; an unset wait (-1 or
// any value below 1) makes no call short.
int32_t TdmRingNoAnswerCause(const Call& call, int32_t reason, int32_t cause, bool* count);

// The called-party disposition of a ring nobody answered, as the associate-data request tells it.
inline constexpr int32_t kAssociateDataRingNoAnswer = 19;
// The associate-data request that tells the call's QTF of its call data and `disposition`: the alerting
// connection, the ten variables, wrap-up data, the alerting agent, caller-entered digits, ANI, user-to-user
// data and the expanded call context (at most 2000 bytes), invoke id -1. Sent only while the QTF is active
// and offers the associate-data service → whether it was sent.
bool SendAssociateData(Call& call, int32_t disposition);

// Installs the provider (qvo-tdm).
void InstallTdmCallTargetForm();
