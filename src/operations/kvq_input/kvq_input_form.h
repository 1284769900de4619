// KVQInputForm: the steps of the KVQ task input in which the two programs' forms differ: the order in which
// a task takes the task messages, the statistics a task message moves (a skill group's counts repeated where
// another skill group stands for it), the count of a task the router announced once it is offered, and what
// becomes of a task message's expanded call context that does not read as a context. The interface's defaults
// are qvo-tvl's form; qvo-tdm installs its own (src/flavour/tdm/kvq). Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class Agent;
class AgentSkillGroup;
class MRDListEntry;
class TaskObj;

class KVQInputForm {
  public:
    virtual ~KVQInputForm() = default;
    // Whether the task (null: no task has the message's id) takes a message of that type in its state.
    virtual bool IsTaskMessageAllowed(const TaskObj* task, int32_t messageType);
    // A task message moved the skill-group statistics element of the membership's skill group by delta.
    virtual void SkillGroupElementAdded(Agent& /*agent*/, AgentSkillGroup& /*membership*/,
                                        int32_t /*element*/, int32_t /*delta*/) {}
    // A task message moved the membership's own agent-skill-group element by delta.
    virtual void MembershipElementAdded(Agent& /*agent*/, AgentSkillGroup& /*membership*/,
                                        int32_t /*element*/, int32_t /*delta*/) {}
    // A task the router announced (a pre-call) has been offered to the agent in the membership's skill group
    // (none when the agent has no membership there).
    virtual void PreCalledTaskOffered(Agent& /*agent*/, AgentSkillGroup* /*membership*/, TaskObj& /*task*/) {}
    // A task message's expanded call context that does not read as a context: refused with status 42 (true),
    // or dropped with a trace while the message is processed on (false).
    virtual bool RefusesUnreadableContext() { return true; }
    // Whether an application's task made while the agent was logged out is marked transferred in.
    virtual bool MarksTransferIn() { return true; }
    // Whether a started application task is told to the CTI servers (start and data update events).
    virtual bool AnnouncesStartedApplicationTask() { return true; }
    // Whether a started application task enters TS_ACTIVE before its call variables and context are stored
    // (else once they are).
    virtual bool ActivatesStartedTaskBeforeContext() { return false; }
};

// qvo-tvl keeps the interface's defaults; qvo-tdm installs its form (InstallTdmKvqForms).
QVO_SEAM(KVQInputForm)
