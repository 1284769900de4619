// The calls queued to a skill group, as the skill-group statistics reach them: each skill group keeps a
// call queue of the call model. Without a provider a skill group has no queue: a call is not filed,
// leaves with a queue time of 0, and no call is reported as the longest. Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class AgentGroupPerform;
class StdObjectBase;

class SkillGroupCallQueue {
  public:
    virtual ~SkillGroupCallQueue() = default;
    // Files the call in the skill group's queue with its queue time.
    virtual void AddQueuedCall(AgentGroupPerform& /*group*/, StdObjectBase& /*call*/) {}
    // Takes the call out of the queue → the seconds it was queued (0 when it was not found).
    virtual int32_t RemoveQueuedCall(AgentGroupPerform& /*group*/, StdObjectBase& /*call*/) { return 0; }
    // Non-zero while the call last reported as the longest is still first in the queue and queued (also
    // when the queue is empty and none was reported).
    virtual int32_t CheckLongestCallInQReportedOn(AgentGroupPerform& /*group*/) { return 1; }
    // The calls in the skill group's queue.
    virtual int32_t GetNumCallsQueued(AgentGroupPerform& /*group*/) { return 0; }
    // The queue times of the calls in the queue added up (seconds).
    virtual int32_t GetTotalQueueTime(AgentGroupPerform& /*group*/) { return 0; }
    // The queue time of the longest queued call, remembered as the reported one; -1 when none is queued.
    virtual int32_t GetLongestCallQueueTime(AgentGroupPerform& /*group*/) { return -1; }
};

// The programs install the skill groups' CallQueues as the provider (skill_group_call_statistics.h);
// tests install doubles.
QVO_SEAM(SkillGroupCallQueue)
