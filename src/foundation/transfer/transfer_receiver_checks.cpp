// TransferReceiver: the checks of a received timer service. Its objects are run by the next clock tick, so
// a state that would crash or hang it is refused: a timer marked as executing (no execution of this process
// exists to end it, and destroying it would wait forever), a timer master without a bucket master, buckets
// that are missing, shared or not buckets, and queued timers that are not timers, are not marked scheduled
// or sit in a bucket other than the one of their due time.
#include <algorithm>
#include <utility>
#include <vector>

#include "foundation/object/timer.h"
#include "foundation/object/timer_master.h"
#include "foundation/transfer/transfer_receiver.h"

namespace {

std::vector<const ClassInfo*>& Required() {
    static std::vector<const ClassInfo*> classes;
    return classes;
}

}  // namespace

void SetRequiredTransferClasses(std::vector<const ClassInfo*> classes) {
    Required() = std::move(classes);
}

const std::vector<const ClassInfo*>& RequiredTransferClasses() {
    return Required();
}

int TransferReceiver::CheckRequiredClasses() {
    size_t previous = 0;
    const ClassInfo* previousClass = nullptr;
    for (const ClassInfo* required : Required()) {
        size_t first = m_Transferred.size();
        for (size_t i = 0; i < m_Transferred.size(); ++i) {
            if (m_Transferred[i].item & kEmbeddedMark) continue;
            if (TransferredObject(m_Transferred[i].item)->IsKindOf(required)) {
                first = i;
                break;
            }
        }
        if (first == m_Transferred.size())
            return Refuse("TransferBuilder: the state holds no %s.", required->className);
        if (previousClass != nullptr && first < previous) {
            return Refuse("TransferBuilder: the state's %s comes before its %s.", required->className,
                          previousClass->className);
        }
        previous = first;
        previousClass = required;
    }
    return 1;
}

int IsTimerServiceClass(const ClassInfo* info) {
    return info->IsDerivedFrom(&Timer::StaticClassInfo()) ||
           info->IsDerivedFrom(&TimerMaster::StaticClassInfo()) ||
           info->IsDerivedFrom(&CTimerBucketMaster::StaticClassInfo());
}

int TransferReceiver::CheckReceivedTimer(StdObjectBase* object) {
    if (!object->IsKindOf(&Timer::StaticClassInfo())) return 1;
    auto* timer = static_cast<Timer*>(object);
    if (!timer->m_Executing) return 1;
    timer->m_Executing = 0;
    return Refuse("TransferBuilder: received timer %s (%u) is marked as executing.", timer->GetClassName(),
                  timer->objectID);
}

namespace {

// While the service is checked, a received bucket already met and a received timer found queued carry this
// flag bit (the "referenced" bit of a build, which no receive uses); it is cleared again before the check
// returns. Marks in place of sets of addresses: the wheel has 10,000 buckets.
constexpr uint32_t kCheckedMark = kTransferFlagReferenced;

// The objects marked so far. Clear() takes the marks off again; it must run before a refusal, which
// destroys the received objects.
class MarkedObjects {
  public:
    void Clear() {
        for (StdObjectBase* object : m_Objects) object->flags &= ~kCheckedMark;
        m_Objects.clear();
    }
    // Marks `object` → false when it was marked already.
    bool Mark(StdObjectBase* object) {
        if (object->flags & kCheckedMark) return false;
        object->flags |= kCheckedMark;
        m_Objects.push_back(object);
        return true;
    }

  private:
    std::vector<StdObjectBase*> m_Objects;
};

}  // namespace

int TransferReceiver::CheckTimerService() {
    MarkedObjects marked;  // the buckets met and the timers queued in them
    int masters = 0;
    for (StdObjectBase* object : m_TimerServiceObjects) {
        if (object->IsKindOf(&TimerMaster::StaticClassInfo())) {
            if (++masters > 1) {
                marked.Clear();
                return Refuse("TransferBuilder: the state carries a second TimerMaster.");
            }
            if (static_cast<TimerMaster*>(object)->m_TimerBuckets == nullptr) {
                marked.Clear();
                return Refuse("TransferBuilder: the received TimerMaster has no bucket master.");
            }
        }
        if (!object->IsKindOf(&CTimerBucketMaster::StaticClassInfo())) continue;
        auto* master = static_cast<CTimerBucketMaster*>(object);
        const int32_t count = master->m_Buckets.GetSize();
        for (int32_t i = 0; i < count; ++i) {
            CTimerBucket* bucket = master->m_Buckets.GetAt(i);
            if (bucket == nullptr || bucket == UnlinkedObject() ||
                !bucket->IsKindOf(&CTimerBucket::StaticClassInfo()) || !marked.Mark(bucket)) {
                marked.Clear();
                return Refuse(
                    "TransferBuilder: bucket %d of a received CTimerBucketMaster is not a bucket of its own.",
                    i);
            }
            const ObjectList& queue = bucket->m_TimerQueue;
            for (StdObjectBase* element = queue.first; element != nullptr; element = queue.Next(element)) {
                if (!element->IsKindOf(&Timer::StaticClassInfo())) {
                    marked.Clear();
                    return Refuse("TransferBuilder: bucket %d holds a %s.", i, element->GetClassName());
                }
                auto* timer = static_cast<Timer*>(element);
                if (!timer->m_Scheduled || TimerBucketIndex(timer->m_TimeScheduled, count) != i) {
                    marked.Clear();
                    return Refuse(
                        "TransferBuilder: received timer %s (%u) is queued in bucket %d, not where its "
                        "due time says.",
                        timer->GetClassName(), timer->objectID, i);
                }
                marked.Mark(timer);
            }
        }
    }
    for (StdObjectBase* object : m_TimerServiceObjects) {
        if (!object->IsKindOf(&Timer::StaticClassInfo())) continue;
        auto* timer = static_cast<Timer*>(object);
        if (timer->m_TimerThread.IsLinked() && !(timer->flags & kCheckedMark)) {
            marked.Clear();
            return Refuse("TransferBuilder: received timer %s (%u) is linked outside the timer buckets.",
                          timer->GetClassName(), timer->objectID);
        }
    }
    marked.Clear();
    return 1;
}
