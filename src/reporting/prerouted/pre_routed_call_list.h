// PreRoutedCallList: the pending pre-routed calls of one media routing domain of a peripheral (the list a
// per-MRD peripheral statistics object keeps): calls the router routed to a target of the peripheral before
// the peripheral reported the call or task. The list links the calls through their own m_ThreadedList and
// does not own them: a call taken out goes back to the controller's pool or to whoever takes it over. It
// finds calls by several keys, ages them out, releases device-target pre-calls held back by the pre-call
// delay, and sends the pending ones again when the side that talks to the QTF changes. A call is in at most
// one list; removal unlinks exactly the object it is given, and only when a look-up finds it here. Main
// thread only; nothing allocates.
#pragma once

#include <cstdint>

#include "controller/pre_routed/pre_routed_call.h"
#include "foundation/object/object_list.h"

// What the list's monitor and senders need of the peripheral and the controller.
class PreRoutedCallListHooks {
  public:
    virtual ~PreRoutedCallListHooks() = default;
    // The model time (100 ns units).
    virtual uint64_t Now() = 0;
    // Voice: the controller knows a device target with the network target id.
    virtual bool DeviceTargetExists(int32_t networkTargetID) = 0;
    // Voice: the peripheral's device-target abort takes the timed-out call over (it stays listed).
    virtual void DeviceTargetAbort(QVOPreRoutedCall& call) = 0;
    // The termination call detail of a call that never became a peripheral call.
    virtual void SendDummyTerminationCallDetail(QVOPreRoutedCall& call) = 0;
    // Other MRDs: the agent's KVQ pre-call time-out takes the call over (it stays listed); false when the
    // controller finds no such agent.
    virtual bool ProcessKVQPreCallTimeout(QVOPreRoutedCall& call) = 0;
    // Gives the call back to the controller's pool.
    virtual void Release(QVOPreRoutedCall& call) = 0;
    // The peripheral's QTF is active and it is told of device-target pre-calls.
    virtual bool NotifiesDeviceTargetPreCalls() = 0;
    // The controller's pre-call delay in seconds.
    virtual int32_t PreCallDelaySeconds() = 0;
    // The device-target pre-call record of the call, with its final flag word, to the QTF.
    virtual void SendPreCallToQTF(QVOPreRoutedCall& call, int32_t finalFlag) = 0;
};

class PreRoutedCallList {
  public:
    // A list with its own header and count.
    explicit PreRoutedCallList(int32_t mrDomainID = 1);
    // The list whose header and count an owner keeps (and describes for state transfer): the per-MRD
    // statistics object of a peripheral. The link position is set when the header has none yet.
    PreRoutedCallList(ObjectList& list, int32_t& count, int32_t mrDomainID);
    PreRoutedCallList(const PreRoutedCallList&) = delete;
    PreRoutedCallList& operator=(const PreRoutedCallList&) = delete;

    int32_t GetMRDomainID() const { return m_MRDomainID; }
    int32_t GetNumPreRoutedCalls() const { return *m_Count; }
    const ObjectList& GetPreRoutedCallList() const { return *m_List; }
    ObjectList& List() { return *m_List; }
    int32_t& NumPreRoutedCalls() { return *m_Count; }

    // At the tail.
    void AddPreRoutedCall(QVOPreRoutedCall& call);
    // Unlinks and returns the given call (not released) when the walk finds that very object in the list;
    // a call of another list, or another call with the same keys, is never unlinked here: nothing changes
    // and null is returned.
    QVOPreRoutedCall* RemovePreRoutedCall(QVOPreRoutedCall& call);
    // Every call out of the list and back to the pool.
    void RemoveAllPreRoutedCalls(PreRoutedCallListHooks& hooks);

    // Look-ups: the first match from the head, or null.
    QVOPreRoutedCall* FindPreRoutedCall(int32_t peripheralTargetID, int32_t preRouteType) const;
    QVOPreRoutedCall* FindPreRoutedCallByTarget(int32_t peripheralTargetID, const RouterCallKey& key) const;
    QVOPreRoutedCall* FindPreRoutedCallByAgent(int32_t agentSkillTargetID, const RouterCallKey& key) const;
    // Sequence number -1: any.
    QVOPreRoutedCall* FindPreRoutedCallByRouterCallKey(const RouterCallKey& key,
                                                       int32_t sequenceNumber) const;
    QVOPreRoutedCall* FindPreRoutedCallExact(const RouterCallKey& key, int32_t sequenceNumber) const;
    // Every call of the list, from the head.
    template <class Visit>
    void ForEach(Visit visit) const {
        for (QVOPreRoutedCall* call = Next(nullptr); call != nullptr; call = Next(call)) visit(*call);
    }
    // A call of the agent whose pre-call delay runs.
    bool IsPreCallDelayRunning(int32_t agentSkillTargetID) const;

    // Ages the list: a call at least `timeoutSeconds` old is handed to the device-target abort (voice, target
    // known) or the agent's KVQ time-out (other MRDs, agent known), which keep it listed; otherwise it is
    // removed and released (a voice call with a dummy termination call detail).
    void MonitorPreRoutedCalls(int32_t timeoutSeconds, PreRoutedCallListHooks& hooks);
    // Sends each held-back device-target pre-call whose delay has run (final flag 0) and ends its delay.
    void SendDelayedPreCalls(PreRoutedCallListHooks& hooks);
    // Sends every pending pre-call again whose delay is not running (final flag 1).
    void SendDtPreCallsToQTF(PreRoutedCallListHooks& hooks);

  private:
    template <class Match>
    QVOPreRoutedCall* FindFirst(Match match) const;
    QVOPreRoutedCall* Next(const QVOPreRoutedCall* call) const;

    ObjectList m_OwnList;
    int32_t m_OwnCount = 0;
    ObjectList* m_List = &m_OwnList;
    int32_t* m_Count = &m_OwnCount;
    int32_t m_MRDomainID = 1;
};
