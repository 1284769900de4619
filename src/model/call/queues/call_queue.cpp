/*
 * Files calls in a list sorted by the time each entered its current state and answers waiting-time
 * questions from it. AddQueuedCall takes an entry from the pool, making and growing the pool on
 * demand; outside the destructor, Unlink takes entries out again and keeps the count and the
 * reported longest entry in step. A call can change state while its entry stays linked, so the
 * time queries test the state afresh: the total skips a stale entry, the longest-call queries drop
 * it when it is the head. The DefineFields methods describe entries, pool and queue for state
 * transfer.
 */
#include "model/call/queues/call_queue.h"

#include <mutex>

#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_event.h"
#include "model/call/call.h"
#include "model/call/data/call_environment.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "platform/message_table.h"

IMPLEMENT_STD_CLASS(CallQueueObj, StdObject)
IMPLEMENT_STD_CLASS(CallQueuePool, StdObject)
IMPLEMENT_STD_CLASS(CallQueue, StdObject)

CallQueueObj* CallQueue::s_RemovedCallQueueObject = nullptr;
CallQueueObj* CallQueue::s_MarkerHeld = nullptr;

namespace {

const platform::MessageText kCallQueueTexts[] = {
    // Call id, state, seconds in state, number queued, the operation.
    {kEventStaleQueuedCall,
     "Call %1 heads a call queue in state %2 (%3 seconds) that does not count as queued: it leaves the queue "
     "of %4 calls (%5)."},
};

// Each CreatePool comes through here, so the once flag keeps the text from being added again for
// every further queue.
void AddCallQueueTexts() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::BuiltInMessageTable().Add(kCallQueueTexts,
                                            sizeof kCallQueueTexts / sizeof kCallQueueTexts[0]);
    });
}

// Times count 10,000,000 units to the second, and the added half second rounds to the nearest:
// 124,000,000 units (12.4 s) give 12, 125,000,000 give 13. An unset time or one not yet reached
// gives 0; without that test the unsigned difference would wrap to a huge value.
int32_t SecondsSince(uint64_t time) {
    if (time == 0) return 0;
    const uint64_t now = call_env::Now();
    if (now <= time) return 0;
    return static_cast<int32_t>((now - time + 5'000'000ull) / 10'000'000ull);
}

}  // namespace

// ---- entries ----

void CallQueueObj::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_Call, FT_OBJECT_REF);
    STD_FIELD(m_QueueList, FT_OBJECT_LINK);
    STD_FIELD(m_QueuedTime, FT_TIME);
    (void)withStatics;
}

// Ordinary entries return at once, and so does a marker this side already holds. What remains is a
// marker that a receive has just put into the static. The callback points s_MarkerHeld back at the
// older marker, so that a refused receive can be undone.
void CallQueueObj::TransferComplete(int16_t /*version*/) {
    if (this != CallQueue::s_RemovedCallQueueObject || this == CallQueue::s_MarkerHeld) return;
    CallQueueObj* older = CallQueue::s_MarkerHeld;
    CallQueue::s_MarkerHeld = this;
    RetireOnTransfer(
        older, [](StdObjectBase* retired) { CallQueue::s_MarkerHeld = static_cast<CallQueueObj*>(retired); });
}

void CallQueueObj::Initialize(Call* call) {
    if (call != nullptr && call->GetState() != CS_QUEUED)
        QVOTraceMessage(FAIL_CALL_QUEUE, "CallQueueObj::Initialize - Call %d state is not queued (%d).",
                        call->GetCallID(), call->GetState());
    m_Call = call;
    // The time of filing, not of the call's state change. A call already 10 seconds in its state
    // when filed and removed 12 seconds later yields 12 from RemoveQueuedCall, while the ordering
    // and the longest time go by the state.
    m_QueuedTime = call_env::Now();
}

// ---- the pool ----

CallQueuePool::CallQueuePool() {
    // The free list and the queue's list chain entries through the same member, so an entry can be
    // in only one of them at a time and must leave one before it joins the other.
    m_PoolList.linkOffset = MemberOffsetOf(&CallQueueObj::m_QueueList);
}

CallQueuePool::~CallQueuePool() {
    while (StdObjectBase* entry = m_PoolList.RemoveHead()) DestroyObject(entry);
}

void CallQueuePool::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_MaxNumPoolObjects, FT_LONG);
    STD_FIELD(m_NumToGrowBy, FT_LONG);
    STD_FIELD(m_NumAvailable, FT_LONG);
    STD_FIELD(m_NumAllocated, FT_LONG);
    STD_FIELD(m_PoolList, FT_OBJECT_LIST);
    (void)withStatics;
}

void CallQueuePool::ExpandPool() {
    // The maximum is a soft limit. With the default figures, growing from 1016 to 1024 is silent;
    // the next step, to 1032, is traced if the mask bit is set and still goes ahead.
    if (m_NumAllocated + m_NumToGrowBy > m_MaxNumPoolObjects && call_env::TraceMaskBit(0x1))
        LNQTraceMessage("CallPool::ExpandPool - Expanding beyound configured limits Max %d NumAlloc %d.",
                        m_MaxNumPoolObjects, m_NumAllocated + m_NumToGrowBy);
    for (int32_t i = 0; i < m_NumToGrowBy; ++i) {
        auto* entry = new CallQueueObj();
        entry->Register();
        m_PoolList.AddTail(entry);
    }
    m_NumAvailable += m_NumToGrowBy;
    m_NumAllocated += m_NumToGrowBy;
}

CallQueueObj* CallQueuePool::RemoveFromPool(Call* call) {
    auto* entry = static_cast<CallQueueObj*>(m_PoolList.RemoveHead());
    if (entry == nullptr) {
        QVOTraceMessage(FAIL_CALL, "CallQueuePool::RemoveFromPool - Pool empty!");
        return nullptr;
    }
    // m_NumAllocated stays as it is: it counts entries lent to the queue as well as free ones.
    --m_NumAvailable;
    entry->Initialize(call);
    return entry;
}

void CallQueuePool::Free(CallQueueObj* entry) {
    if (entry == nullptr) return;
    // A free entry must not go on referring to a call that may be destroyed before the entry is
    // used again.
    entry->ClearCall();
    m_PoolList.AddTail(entry);
    ++m_NumAvailable;
    // With 8 free entries, a returned one makes 9 and the head is destroyed, leaving 8. The caller
    // must not use an entry after handing it over.
    if (m_NumAvailable <= m_NumToGrowBy) return;
    StdObjectBase* oldest = m_PoolList.RemoveHead();
    if (oldest == nullptr) {
        QVOTraceMessage(FAIL_CALL, "CallQueuePool::Free - Nothing to free!");
        return;
    }
    DestroyObject(oldest);
    --m_NumAvailable;
    --m_NumAllocated;
}

// ---- the queue ----

CallQueue::CallQueue() {
    m_CallsQueuedList.linkOffset = MemberOffsetOf(&CallQueueObj::m_QueueList);
}

CallQueue::CallQueue(Peripheral* peripheral) : CallQueue() {
    m_Peripheral = peripheral;
}

// Queued entries are destroyed directly, not returned to the pool, whose own destructor sees only
// to the free ones. The shared marker is left alone.
CallQueue::~CallQueue() {
    while (StdObjectBase* entry = m_CallsQueuedList.RemoveHead()) DestroyObject(entry);
    if (m_CallQueuePool != nullptr) DestroyObject(m_CallQueuePool);
    m_CallQueuePool = nullptr;
}

void CallQueue::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_NumCallsQueued, FT_LONG);
    STD_FIELD(m_CallQueuePool, FT_OBJECT_REF);
    STD_FIELD(m_CallsQueuedList, FT_OBJECT_LIST);
    STD_FIELD(m_LongestCallInQReportedOn, FT_OBJECT_REF);
    AddField(&m_Peripheral, FT_OBJECT_REF, static_cast<int32_t>(sizeof(void*)), "m_Peripheral",
             &Peripheral::StaticClassInfo());
    if (withStatics)
        AddStaticField(&s_RemovedCallQueueObject, FT_OBJECT_REF, static_cast<int32_t>(sizeof(void*)),
                       "m_RemovedCallQueueObject");
}

void CallQueue::DestroyRemovedMarker() {
    if (s_RemovedCallQueueObject == nullptr) return;
    // When both pointers name one object, this comparison keeps it from being destroyed twice.
    if (s_MarkerHeld != s_RemovedCallQueueObject) DestroyObject(s_MarkerHeld);
    DestroyObject(s_RemovedCallQueueObject);
    s_RemovedCallQueueObject = nullptr;
    s_MarkerHeld = nullptr;
}

// Expects a queue that has no pool yet, since it overwrites the pointer and zeroes the count.
void CallQueue::CreatePool() {
    AddCallQueueTexts();
    m_NumCallsQueued = 0;
    m_CallQueuePool = new CallQueuePool();
    m_CallQueuePool->Register();
    if (s_RemovedCallQueueObject == nullptr) {
        s_RemovedCallQueueObject = new CallQueueObj();
        s_RemovedCallQueueObject->Register();
        s_MarkerHeld = s_RemovedCallQueueObject;
    }
}

bool CallQueue::CountsAsQueued(const Call& call) const {
    if (call.GetState() == CS_QUEUED) return true;
    if (call.GetState() != CS_ALERTING) return false;
    if (m_Peripheral == nullptr) return true;
    const QTFCtrlBlock* block = call_env::QtfBlockOf(m_Peripheral);
    return block == nullptr || block->GetAlertingEventsRemoveQueuedSkillGroups() == 0;
}

// Reads the call of each entry it passes, so a call must leave the queue before it is destroyed.
CallQueueObj* CallQueue::FindQueuedCall(int32_t callID) const {
    for (StdObjectBase* at = m_CallsQueuedList.first; at != nullptr; at = m_CallsQueuedList.Next(at)) {
        auto* entry = static_cast<CallQueueObj*>(at);
        if (entry->GetCall() != nullptr && entry->GetCall()->GetCallID() == callID) return entry;
    }
    return nullptr;
}

void CallQueue::AddQueuedCall(Call* call) {
    if (call == nullptr) return;
    if (FindQueuedCall(call->GetCallID()) != nullptr) {
        QVOTraceMessage(FAIL_CALL_QUEUE,
                        "CallQueue::AddQueuedCall - Call %d already on queued list, curState=%d.",
                        call->GetCallID(), call->GetState());
        // Filing again restarts the queued time. If this entry was the reported longest, the
        // report now points at the marker, even though the call comes straight back.
        RemoveQueuedCall(call->GetCallID());
    }
    if (m_CallQueuePool == nullptr) CreatePool();
    if (m_CallQueuePool->GetNumAvailable() == 0) m_CallQueuePool->ExpandPool();
    if (m_CallQueuePool->GetNumAvailable() == 0) {
        if (call_env::TraceMaskBit(0x1)) LNQTraceMessage("Failure expanding expanding CallQueuePool.");
        return;
    }
    CallQueueObj* entry = m_CallQueuePool->RemoveFromPool(call);
    if (entry == nullptr) return;
    // Before the first entry whose call changed state later: equal times keep their arrival order.
    const uint64_t time = call->GetCurrentStateInitTime();
    // With entries at times 100, 200 and 200, a call at 150 goes before the first 200, and one at
    // 200 goes to the tail. The place is not revised if a call's state time changes later; only
    // adding it again moves it.
    StdObjectBase* before = nullptr;
    for (StdObjectBase* at = m_CallsQueuedList.first; at != nullptr; at = m_CallsQueuedList.Next(at)) {
        const Call* other = static_cast<CallQueueObj*>(at)->GetCall();
        if (other != nullptr && other->GetCurrentStateInitTime() > time) {
            before = at;
            break;
        }
    }
    if (before != nullptr) {
        m_CallsQueuedList.InsertBefore(entry, before);
    } else {
        m_CallsQueuedList.AddTail(entry);
    }
    ++m_NumCallsQueued;
}

void CallQueue::Unlink(CallQueueObj* entry) {
    // Must come before the entry is freed: the pool may reuse it for another call, which would
    // then pass for the one reported.
    if (entry == m_LongestCallInQReportedOn) m_LongestCallInQReportedOn = s_RemovedCallQueueObject;
    m_CallsQueuedList.Unlink(entry);
    --m_NumCallsQueued;
    if (m_CallQueuePool != nullptr) {
        m_CallQueuePool->Free(entry);
    } else {
        DestroyObject(entry);
    }
}

int32_t CallQueue::RemoveQueuedCall(int32_t callID) {
    CallQueueObj* entry = FindQueuedCall(callID);
    if (entry == nullptr) return 0;
    // Read before Unlink, which may destroy the entry. A call filed less than half a second ago
    // also gives 0, the same as one not found.
    const int32_t seconds = SecondsSince(entry->GetQueuedTime());
    Unlink(entry);
    return seconds;
}

int32_t CallQueue::GetTotalQueueTime() const {
    int32_t total = 0;
    for (StdObjectBase* at = m_CallsQueuedList.first; at != nullptr; at = m_CallsQueuedList.Next(at)) {
        const Call* call = static_cast<CallQueueObj*>(at)->GetCall();
        if (call != nullptr && CountsAsQueued(*call)) total += call->GetTimeInCurrentState();
    }
    return total;
}

// The queue must not be empty. The event goes out before the unlinking, so its count still
// includes the departing entry; an entry without a call reports -1, -1 and 0.
void CallQueue::DropStaleHead(const char* operation) {
    CallQueueObj* head = Head();
    const Call* call = head->GetCall();
    LNQEventI4S1(kEventStaleQueuedCall, 0, 0, call != nullptr ? call->GetCallID() : -1,
                 call != nullptr ? call->GetState() : -1, call != nullptr ? call->GetTimeInCurrentState() : 0,
                 m_NumCallsQueued, operation);
    Unlink(head);
}

// Each pass either returns or removes the head, so the loop ends. Stale entries behind the first
// valid head stay linked. A result of 0 means a call that has only just entered its state,
// distinct from the -1 of an empty queue.
int32_t CallQueue::GetLongestCallQueueTime() {
    while (CallQueueObj* head = Head()) {
        const Call* call = head->GetCall();
        if (call != nullptr && CountsAsQueued(*call)) {
            m_LongestCallInQReportedOn = head;
            return call->GetTimeInCurrentState();
        }
        DropStaleHead("LongestCallQueueTime");
    }
    m_LongestCallInQReportedOn = nullptr;
    return -1;
}

int32_t CallQueue::CheckLongestCallInQReportedOn() {
    CallQueueObj* head = Head();
    if (m_LongestCallInQReportedOn != head) return 0;
    if (head == nullptr) return 1;
    if (head->GetCall() != nullptr && CountsAsQueued(*head->GetCall())) return 1;
    // Unlinking sets the reported entry to the marker, so later checks give 0 until
    // GetLongestCallQueueTime records a new head or, for an empty queue, null.
    DropStaleHead("LongestCallInQReportedOn");
    return 0;
}
