// The TDM form of the KVQ task input (KVQInputForm): its own order of the task messages (a task made by a
// pre-call takes no End Task, an interrupted task never does), every skill-group count of a task message
// repeated on the base skill group of a priority sub-group, the count of a pre-called task that the router
// asked a service for once it is offered, and expanded call context that does not read dropped with a trace
// instead of refusing the message. Main thread only.
#pragma once

#include <cstdint>

#include "model/multichannel/kvq_pre_call_form.h"
#include "operations/kvq_input/kvq_input_form.h"

namespace tdm_kvq {

// Agent-skill-group element counting the offers of pre-called tasks whose router asked for a service.
inline constexpr int32_t kServiceRequestedOffers = 45;
// The pre-routed call's requested service that counts.
inline constexpr int32_t kCountedServiceRequest = 2;

// The TDM order: whether a task in `state` (-1: no task has the message's id) takes a message of the type.
bool IsTaskMessageAllowed(int32_t state, int32_t messageType);

class TdmKVQInputForm : public KVQInputForm {
  public:
    bool IsTaskMessageAllowed(const TaskObj* task, int32_t messageType) override;
    void SkillGroupElementAdded(Agent& agent, AgentSkillGroup& membership, int32_t element,
                                int32_t delta) override;
    void MembershipElementAdded(Agent& agent, AgentSkillGroup& membership, int32_t element,
                                int32_t delta) override;
    void PreCalledTaskOffered(Agent& agent, AgentSkillGroup* membership, TaskObj& task) override;
    bool RefusesUnreadableContext() override { return false; }
    bool MarksTransferIn() override { return false; }
    bool AnnouncesStartedApplicationTask() override { return false; }
    bool ActivatesStartedTaskBeforeContext() override { return true; }
};

// A pre-call whose router asked for a service counts on element 45 of the existing task's skill group (and
// its base group); a skill group the agent is no member of is traced.
class TdmKVQPreCallForm : public KVQPreCallForm {
  public:
    void PreCallForExistingTask(Agent& agent, MRDListEntry& entry, TaskRecord& task,
                                int32_t serviceRequested) override;
};

// Adds delta to the membership's element and, for a priority sub-group, to its base membership's.
void AddToMembershipAndBase(Agent& agent, AgentSkillGroup& membership, int32_t element, int32_t delta);

}  // namespace tdm_kvq
