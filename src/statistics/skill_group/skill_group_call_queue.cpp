/*
 * Routes the call-queue operations of a skill group to the CallQueue that the group itself holds.
 * Every operation finds it through QueueOf, and only adding a call may create one; the others
 * answer with a fixed value when there is none, so asking for statistics never builds a queue.
 */
#include "statistics/skill_group/skill_group_call_queue.h"

#include "model/call/call.h"
#include "model/call/queues/call_queue.h"
#include "model/peripheral/peripheral.h"
#include "statistics/skill_group/agent_group_perform.h"

SkillGroupCallQueue& GetSkillGroupCallQueue() {
    static SkillGroupCallQueue queues;
    return queues;
}

CallQueue* SkillGroupCallQueue::QueueOf(AgentGroupPerform& group, bool make) {
    if (auto* queue = dynamic_cast<CallQueue*>(group.GetCallQueue())) return queue;
    if (!make) return nullptr;
    // The new queue is registered and given its pool before the group gets it, so later lookups
    // find it fully set up.
    auto* peripheral = dynamic_cast<Peripheral*>(group.GetPeripheral());
    auto* queue = new CallQueue(peripheral);
    queue->Register();
    queue->CreatePool();
    group.SetCallQueue(queue);
    return queue;
}

void SkillGroupCallQueue::AddQueuedCall(AgentGroupPerform& group, StdObjectBase& object) {
    Call* call = dynamic_cast<Call*>(&object);
    // Tested before QueueOf, so an ignored object does not leave an empty queue behind.
    if (call == nullptr) return;
    if (CallQueue* queue = QueueOf(group, true)) queue->AddQueuedCall(call);
}

int32_t SkillGroupCallQueue::RemoveQueuedCall(AgentGroupPerform& group, StdObjectBase& object) {
    Call* call = dynamic_cast<Call*>(&object);
    CallQueue* queue = QueueOf(group, false);
    return call != nullptr && queue != nullptr ? queue->RemoveQueuedCall(call->GetCallID()) : 0;
}

int32_t SkillGroupCallQueue::CheckLongestCallInQReportedOn(AgentGroupPerform& group) {
    CallQueue* queue = QueueOf(group, false);
    return queue != nullptr ? queue->CheckLongestCallInQReportedOn() : 1;
}

int32_t SkillGroupCallQueue::GetNumCallsQueued(AgentGroupPerform& group) {
    CallQueue* queue = QueueOf(group, false);
    return queue != nullptr ? queue->GetNumCallsQueued() : 0;
}

int32_t SkillGroupCallQueue::GetTotalQueueTime(AgentGroupPerform& group) {
    CallQueue* queue = QueueOf(group, false);
    return queue != nullptr ? queue->GetTotalQueueTime() : 0;
}

int32_t SkillGroupCallQueue::GetLongestCallQueueTime(AgentGroupPerform& group) {
    CallQueue* queue = QueueOf(group, false);
    // Use -1 and not 0 here, since 0 is a possible time for a call that was just queued.
    return queue != nullptr ? queue->GetLongestCallQueueTime() : -1;
}
