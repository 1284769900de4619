// Notifications of the router to a peripheral: the calls queued at the router per skill group and the
// answer to an agent-attribute login. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// The router-queue figures of a skill group's statistics, by skill target id.
class RouterQueueTargets {
  public:
    virtual ~RouterQueueTargets() = default;
    // The skill group's previous router calls-in-queue count; false when the id is not configured.
    virtual bool Find(int32_t skillTargetID, int32_t& previousCount) = 0;
    // Stores the count and the start time of the oldest router-queued call (100-ns units, 0 none).
    virtual void Store(int32_t skillTargetID, int32_t count, int64_t oldestStart) = 0;
};

// Result of reading a calls-in-queue message.
enum class CallsInQueueResult { kApplied, kTooShort, kBadCount };

// The router's calls-in-queue message: int16 peripheral id at 0, int32 entry count at 4, from 8 the
// entries {int32 skill target id, int32 calls queued, int32 seconds the oldest has waited}. The count
// must be 0 or more and its entries must lie inside the message; otherwise nothing is applied (traced).
// now: model time in 100-ns units. Unknown skill target ids are traced (traceUnknown) and skipped.
CallsInQueueResult ProcessRouterCallsInQueue(const uint8_t* message, size_t length, int64_t now,
                                             RouterQueueTargets& targets, bool traceUnknown);

// The response code for the QTF of the router's agent-attribute login result (low 16 bits): 30 -> 3,
// 31 -> 4, 32 -> 5, else 1 (success).
int32_t AgentAttributeLoginResponseCode(int32_t routerResult);
