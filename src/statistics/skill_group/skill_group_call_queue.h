// The calls queued to a skill group, as the skill-group statistics reach them: each skill group keeps a
// CallQueue of the call model (AgentGroupPerform's call queue), made and registered with its pool when the
// group first queues a call. A skill group that never queued a call has no queue: it reports no call
// queued, a queue time of 0 and no longest call. Main thread only.
#pragma once

#include <cstdint>

class AgentGroupPerform;
class CallQueue;
class StdObjectBase;

class SkillGroupCallQueue {
  public:
    // Files the call (a Call; another object is ignored) in the skill group's queue with its queue time.
    void AddQueuedCall(AgentGroupPerform& group, StdObjectBase& call);
    // Takes the call out of the queue → the seconds it was queued (0 when it was not found).
    int32_t RemoveQueuedCall(AgentGroupPerform& group, StdObjectBase& call);
    // Non-zero while the call last reported as the longest is still first in the queue and queued (also
    // when the queue is empty and none was reported).
    int32_t CheckLongestCallInQReportedOn(AgentGroupPerform& group);
    // The calls in the skill group's queue.
    int32_t GetNumCallsQueued(AgentGroupPerform& group);
    // The queue times of the calls in the queue added up (seconds).
    int32_t GetTotalQueueTime(AgentGroupPerform& group);
    // The queue time of the longest queued call, remembered as the reported one; -1 when none is queued.
    int32_t GetLongestCallQueueTime(AgentGroupPerform& group);

  private:
    // The group's queue; made (and registered with its pool) when `make` and the group has none yet.
    static CallQueue* QueueOf(AgentGroupPerform& group, bool make);
};

// The skill groups' call queues (one object for all; it keeps no state of its own).
SkillGroupCallQueue& GetSkillGroupCallQueue();
