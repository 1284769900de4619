// CallQueue: the calls queued on one skill group, service or route (made by its statistics object), kept
// oldest state change first so the longest queued call is the head; it counts them, sums their time in
// queue and reports the longest. Entries (CallQueueObj) come from the queue's own CallQueuePool, which
// grows 8 at a time and keeps at most 8 free. One removed-entry marker is shared by all queues: it stands
// for a reported longest call that has since left its queue. All three are transferred with their owner;
// main thread only.
#pragma once

#include <cstdint>

#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"

class Call;
class Peripheral;

// Raised when the head of a queue no longer counts as queued: call id, state, seconds in state, number of
// queued calls, and the operation that found it.
inline constexpr uint32_t kEventStaleQueuedCall = 0x21080067;

class CallQueueObj : public StdObject {
    DECLARE_STD_CLASS(CallQueueObj)
  public:
    CallQueueObj() = default;
    void DefineFields(int16_t version, int32_t withStatics) override;
    // The received removed-entry marker takes over from the one this side made before the receive: the
    // older one leaves the state (a second marker would be one object more than the sender holds).
    void TransferComplete(int16_t version) override;
    // Takes the call (one not CS_QUEUED is traced and taken all the same) with now as its queued time.
    void Initialize(Call* call);
    Call* GetCall() const { return m_Call; }
    void ClearCall() { m_Call = nullptr; }
    uint64_t GetQueuedTime() const { return m_QueuedTime; }

    ObjectLink m_QueueList;

  private:
    uint64_t m_QueuedTime = 0;
    Call* m_Call = nullptr;
};

class CallQueuePool : public StdObject {
    DECLARE_STD_CLASS(CallQueuePool)
  public:
    static constexpr int32_t kMaxNumPoolObjects = 1024;
    static constexpr int32_t kNumToGrowBy = 8;

    CallQueuePool();
    ~CallQueuePool() override;
    void DefineFields(int16_t version, int32_t withStatics) override;
    // Grows by m_NumToGrowBy entries (past the maximum with a trace).
    void ExpandPool();
    // The head of the free list initialised with the call; none (traced) for an empty list.
    CallQueueObj* RemoveFromPool(Call* call);
    // Back to the free list; past m_NumToGrowBy free entries the oldest is deleted.
    void Free(CallQueueObj* entry);
    int32_t GetNumAvailable() const { return m_NumAvailable; }
    int32_t GetNumAllocated() const { return m_NumAllocated; }

  private:
    int32_t m_MaxNumPoolObjects = kMaxNumPoolObjects;
    int32_t m_NumToGrowBy = kNumToGrowBy;
    int32_t m_NumAvailable = 0;
    int32_t m_NumAllocated = 0;
    ObjectList m_PoolList;
};

class CallQueue : public StdObject {
    DECLARE_STD_CLASS(CallQueue)
  public:
    CallQueue();  // the factory (receiving side of state transfer)
    explicit CallQueue(Peripheral* peripheral);
    ~CallQueue() override;
    void DefineFields(int16_t version, int32_t withStatics) override;

    // A new pool (registered for state transfer); the first pool ever made also makes the shared marker.
    void CreatePool();
    // Files the call by the time it entered its current state (an entry of the same call id is replaced).
    void AddQueuedCall(Call* call);
    // → the seconds the call spent queued; 0 when it is not queued here.
    int32_t RemoveQueuedCall(int32_t callID);
    CallQueueObj* FindQueuedCall(int32_t callID) const;
    int32_t GetNumCallsQueued() const { return m_NumCallsQueued; }
    // Seconds in current state of the entries whose call counts as queued.
    int32_t GetTotalQueueTime() const;
    // The head's seconds in state (stale heads are dropped with the event); -1 for an empty queue.
    int32_t GetLongestCallQueueTime();
    // 0 when the reported entry is not the head; 1 when there is no head or it counts as queued; a stale
    // head is dropped with the event (0).
    int32_t CheckLongestCallInQReportedOn();
    const CallQueueObj* GetLongestCallInQReportedOn() const { return m_LongestCallInQReportedOn; }
    static const CallQueueObj* RemovedMarker() { return s_RemovedCallQueueObject; }
    // Destroys the shared marker (a test whose model goes while the process stays: a marker left registered
    // would be one object too many in the next state transfer); the next pool made makes it again. Every
    // queue that could refer to it must be gone.
    static void DestroyRemovedMarker();
    // Whether the call counts as queued here: CS_QUEUED, or CS_ALERTING unless the peripheral's QTF says
    // alerting events remove the queued skill groups.
    bool CountsAsQueued(const Call& call) const;

  private:
    void Unlink(CallQueueObj* entry);
    void DropStaleHead(const char* operation);
    CallQueueObj* Head() const { return static_cast<CallQueueObj*>(m_CallsQueuedList.first); }

    int32_t m_NumCallsQueued = 0;
    CallQueuePool* m_CallQueuePool = nullptr;
    ObjectList m_CallsQueuedList;
    CallQueueObj* m_LongestCallInQReportedOn = nullptr;
    Peripheral* m_Peripheral = nullptr;
    static CallQueueObj* s_RemovedCallQueueObject;
    // The marker this side holds, kept apart from the transferred static (which a receive overwrites).
    static CallQueueObj* s_MarkerHeld;
    friend class CallQueueObj;
};
