/*
 * Connects per-MRD lists of pre-routed calls to the statistics manager, the controller and the
 * QTF. Operations on one statistics object build a short-lived list view over that object's own
 * fields, and add a Hooks object when the list must read the clock, abort, release or send.
 * Operations on a whole peripheral go through its statistics manager, which picks the object by
 * MRD. Device-target callers see the same calls through their adapters, which are unwrapped again
 * on removal. Nothing is reachable through the two provider interfaces until
 * InstallPreRoutedCallLists has run.
 */
#include "reporting/prerouted/peripheral_pre_routed_lists.h"

#include "config/model_objects/device_target.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/pre_routed/pre_routed_call_pool.h"
#include "controller/pre_routed/pre_routed_services.h"
#include "controller/qvo_ctrl_block.h"
#include "model/agent/seams/agent_peripheral_tables.h"
#include "model/multichannel/kvq_agent_modes.h"
#include "model/multichannel/mrd_performance.h"
#include "model/peripheral/device_target/device_target_abort.h"
#include "model/peripheral/device_target/pre_call_adapter.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/tables/route_periph.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "reporting/prerouted/pre_call_record.h"
#include "reporting/prerouted/pre_routed_call_list.h"
#include "statistics/peripheral/peripheral_statistics.h"

namespace {

// The view is a temporary, yet an add made through it must show up in m_NumPreRoutedCalls, which
// HasPreRoutedCalls reads directly. The header and count passed here therefore have to be the
// object's own fields, not copies.
PreRoutedCallList ListOf(PeripheralPerform& perform) {
    return PreRoutedCallList(perform.m_PreRoutedCallList, perform.m_NumPreRoutedCalls,
                             perform.GetMRDomainID());
}

// What the list asks of the peripheral of one statistics object and of the controller.
class Hooks final : public PreRoutedCallListHooks {
  public:
    explicit Hooks(Peripheral* peripheral) : m_Peripheral(peripheral) {}
    // Without a global object the time reads as 0.
    uint64_t Now() override {
        GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
        return global != nullptr ? global->GetCurrentTime() : 0;
    }
    // A missing control block gives the same answer as an unknown target: false.
    bool DeviceTargetExists(int32_t networkTargetID) override {
        QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
        return block != nullptr && FindDeviceTarget(*block, networkTargetID) != nullptr;
    }
    void DeviceTargetAbort(QVOPreRoutedCall& call) override {
        if (m_Peripheral == nullptr) return;
        // The key supplies only the date and call ID; the sequence number is read from the call
        // itself. The leading :: below is needed because this method hides the free function of
        // the same name.
        const RouterCallKey& key = static_cast<const PreRoutedCall&>(call).GetRouterCallKey();
        ::DeviceTargetAbort(*m_Peripheral, 1, key.dateOfCall, key.callID,
                            call.GetRouterCallKeySequenceNumber(), call.GetPeripheralTargetID(), 1, -1);
    }
    void SendDummyTerminationCallDetail(QVOPreRoutedCall& call) override {
        if (m_Peripheral != nullptr)
            GetPreRoutedCallPeripherals().SendDummyTerminationCallDetail(*m_Peripheral, call,
                                                                         call.GetPeripheralTargetID(), -1);
    }
    // A timed-out pre-call of a non-voice MRD: the peripheral's multichannel agent modes take it over
    // when the controller knows its agent (the call then stays in the list).
    bool ProcessKVQPreCallTimeout(QVOPreRoutedCall& call) override {
        // False tells the list that nobody took the call over, which happens without a peripheral
        // or when the agent is unknown. True is returned only after the agent's modes have handled
        // the time-out.
        if (m_Peripheral == nullptr) return false;
        Agent* agent = GetPeripheralAgentTables().FindAgent(call.GetAgentSkillTargetID());
        if (agent == nullptr) return false;
        KVQAgentModes(PeripheralAgents::Of(*m_Peripheral)).ProcessKVQPreCallTimeout(*agent, call);
        return true;
    }
    // The qualified name matters: a plain Release(call) would find this method again and recurse
    // without end.
    void Release(QVOPreRoutedCall& call) override { pre_routed_lists::Release(call); }
    bool NotifiesDeviceTargetPreCalls() override {
        return m_Peripheral != nullptr && m_Peripheral->IsQTFActive() &&
               m_Peripheral->GetNotifyDeviceTargetPreCall() != 0;
    }
    int32_t PreCallDelaySeconds() override {
        QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
        return block != nullptr ? block->GetPreCallDelay() : 0;
    }
    // finalFlag is handed on as resendFlag and ends up in the resend field of the record.
    void SendPreCallToQTF(QVOPreRoutedCall& call, int32_t finalFlag) override {
        if (m_Peripheral != nullptr) pre_routed_lists::SendPreCallToQTF(*m_Peripheral, call, finalFlag);
    }

  private:
    // Not owned, and may be null for a statistics object without a peripheral, so each hook that
    // uses it tests it first.
    Peripheral* m_Peripheral;
};

// Keeps no state of its own, so one instance serves all statistics objects; everything it changes
// lives in the perform passed in.
class Lists final : public PreRoutedCallLists {
  public:
    bool HasPreRoutedCalls(const PeripheralPerform& perform) override {
        return perform.m_NumPreRoutedCalls > 0;
    }
    void AddPreRoutedCall(PeripheralPerform& perform, QVOPreRoutedCall& call) override {
        ListOf(perform).AddPreRoutedCall(call);
    }
    QVOPreRoutedCall* FindPreRoutedCall(PeripheralPerform& perform, int32_t targetID,
                                        int32_t preRouteType) override {
        return ListOf(perform).FindPreRoutedCall(targetID, preRouteType);
    }
    QVOPreRoutedCall* FindPreRoutedCallByTarget(PeripheralPerform& perform, int32_t targetID,
                                                const RouterCallKey& key) override {
        return ListOf(perform).FindPreRoutedCallByTarget(targetID, key);
    }
    QVOPreRoutedCall* FindPreRoutedCallByAgent(PeripheralPerform& perform, int32_t agentSkillTargetID,
                                               const RouterCallKey& key) override {
        return ListOf(perform).FindPreRoutedCallByAgent(agentSkillTargetID, key);
    }
    QVOPreRoutedCall* FindPreRoutedCallByRouterCallKey(PeripheralPerform& perform, const RouterCallKey& key,
                                                       int32_t sequenceNumber) override {
        return ListOf(perform).FindPreRoutedCallByRouterCallKey(key, sequenceNumber);
    }
    // Takes no hooks, so the call is only unlinked and not given back to the pool. Whoever removes
    // it has to release or destroy it afterwards.
    QVOPreRoutedCall* RemovePreRoutedCall(PeripheralPerform& perform, QVOPreRoutedCall& call) override {
        return ListOf(perform).RemovePreRoutedCall(call);
    }
    void RemoveAllPreRoutedCalls(PeripheralPerform& perform) override {
        Hooks hooks(perform.GetPeripheral());
        ListOf(perform).RemoveAllPreRoutedCalls(hooks);
    }
    bool HasDelayedPreCallForAgent(PeripheralPerform& perform, int32_t agentSkillTargetID) override {
        return ListOf(perform).IsPreCallDelayRunning(agentSkillTargetID);
    }
    void ProcessDelayedPreCalls(PeripheralPerform& perform) override {
        Hooks hooks(perform.GetPeripheral());
        ListOf(perform).SendDelayedPreCalls(hooks);
    }
    void SendDtPreCallsToQTF(PeripheralPerform& perform, int32_t /*value*/) override {
        Hooks hooks(perform.GetPeripheral());
        ListOf(perform).SendDtPreCallsToQTF(hooks);
    }
    // The time-out is in seconds: with 30, a call added 31 seconds ago counts as timed out. A
    // non-voice call whose agent is known is then taken over through ProcessKVQPreCallTimeout and
    // stays in the list.
    void MonitorPreRoutedCalls(PeripheralPerform& perform, int32_t timeout) override {
        Hooks hooks(perform.GetPeripheral());
        ListOf(perform).MonitorPreRoutedCalls(timeout, hooks);
    }
};

// The device-target pre-calls of a peripheral in its per-MRD lists, seen through their adapters.
class DomainLists final : public PreCallDomainLists {
  public:
    PeripheralPreRoutedCall* FindByRouterCallKey(Peripheral& peripheral, int32_t mrDomainID,
                                                 const RouterCallKey& key) override {
        return Adapt(pre_routed_lists::FindByRouterCallKey(peripheral, mrDomainID, key, -1));
    }
    // The caller cannot choose a pre-route type here; the search is made with type 1.
    PeripheralPreRoutedCall* FindByNetworkTarget(Peripheral& peripheral, int32_t mrDomainID,
                                                 int32_t networkTargetID) override {
        return Adapt(
            peripheral_statistics::ManagerOf(peripheral).FindPreRoutedCall(networkTargetID, 1, mrDomainID));
    }
    PeripheralPreRoutedCall* FindByAgent(Peripheral& peripheral, int32_t mrDomainID,
                                         int32_t agentSkillTargetID, const RouterCallKey& key) override {
        return Adapt(peripheral_statistics::ManagerOf(peripheral)
                         .FindPreRoutedCallByAgent(agentSkillTargetID, key, mrDomainID));
    }
    // Only an adapter leads back to a call that the lists hold, so another kind of
    // PeripheralPreRoutedCall is ignored. Whether the call was found is not reported, and the call
    // is not released.
    void Remove(Peripheral& peripheral, int32_t mrDomainID, PeripheralPreRoutedCall& call) override {
        if (auto* adapter = dynamic_cast<PreCallAdapter*>(&call))
            pre_routed_lists::Remove(peripheral, mrDomainID, adapter->Underlying());
    }

  private:
    // The null test has to come first, because Of takes a reference and a failed search yields
    // nullptr.
    static PeripheralPreRoutedCall* Adapt(QVOPreRoutedCall* call) {
        return call != nullptr ? &PreCallAdapter::Of(*call) : nullptr;
    }
};

// The installer hands out the addresses of these two objects, so they need static lifetime rather
// than that of a local.
Lists g_Lists;
DomainLists g_DomainLists;

}  // namespace

namespace pre_routed_lists {

void Add(Peripheral& peripheral, int32_t mrDomainID, QVOPreRoutedCall& call) {
    peripheral_statistics::ManagerOf(peripheral).AddPreRoutedCall(call, mrDomainID);
}

// The manager returns the unlinked call or nullptr, which is reduced to a bool here. Giving the
// call back is a separate step through Release.
bool Remove(Peripheral& peripheral, int32_t mrDomainID, QVOPreRoutedCall& call) {
    return peripheral_statistics::ManagerOf(peripheral).RemovePreRoutedCall(call, mrDomainID) != nullptr;
}

QVOPreRoutedCall* FindByTarget(Peripheral& peripheral, int32_t mrDomainID, int32_t targetID,
                               const RouterCallKey& key) {
    return peripheral_statistics::ManagerOf(peripheral).FindPreRoutedCallByTarget(targetID, key, mrDomainID);
}

// Walks the manager's table bucket by bucket, so callers should not expect the calls in order of
// MRD ID. With mrDomainID 5 only the lists of MRD 5 are visited; with -1 the filter is skipped.
void ForEachWaiting(Peripheral& peripheral, int32_t mrDomainID,
                    const std::function<void(QVOPreRoutedCall&)>& visit) {
    for (const auto& bucket : peripheral_statistics::ManagerOf(peripheral).GetPerformTable()) {
        for (PeripheralPerform* perform : bucket) {
            // Slots may be null, and an object with no pending calls needs no list view.
            if (perform == nullptr || perform->m_NumPreRoutedCalls <= 0) continue;
            if (mrDomainID != -1 && perform->GetMRDomainID() != mrDomainID) continue;
            ListOf(*perform).ForEach(visit);
        }
    }
}

QVOPreRoutedCall* FindByRouterCallKey(Peripheral& peripheral, int32_t mrDomainID, const RouterCallKey& key,
                                      int32_t sequenceNumber) {
    return peripheral_statistics::ManagerOf(peripheral)
        .FindPreRoutedCallByRouterCallKey(key, mrDomainID, sequenceNumber);
}

// Ends the call's use by one of three routes: its adapter, the control block's pool, or
// destruction when there is no pool. The caller must not touch the call afterwards.
void Release(QVOPreRoutedCall& call) {
    // Find is used because it can report that there is no adapter. One that exists must do the
    // release itself, hence the return before the pool is tried.
    if (PreCallAdapter* adapter = PreCallAdapter::Find(call)) {
        adapter->ReleaseToPool();
        return;
    }
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    QVOPreRoutedCallPool* pool = block != nullptr ? GetPreRoutedCallPool(*block) : nullptr;
    if (pool != nullptr) {
        pool->ReleasePreRoutedCall(&call);
    } else {
        // Clearing has to come before DestroyObject, after which the reference no longer names a
        // live object.
        call.ClearCall();
        DestroyObject(&call);
    }
}

// Starts from the values the call itself carries, then lets the route override them before the
// record is built.
void SendPreCallToQTF(Peripheral& peripheral, QVOPreRoutedCall& call, int32_t resendFlag) {
    pre_call_record::Extras extras = pre_call_record::ExtrasOf(call);
    extras.resendFlag = resendFlag;
    // A route ID of -1 skips the lookup. In that case, or when the route is not found, the service
    // stays the call's own and the route's skill target keeps its default from Extras.
    if (call.GetRouteID() != -1) {
        if (RoutePeriph* route = peripheral.GetTables().FindRoute(call.GetRouteID())) {
            extras.serviceSkillTargetID = route->GetServiceSkillTargetID();
            extras.routeTargetSkillTargetID = route->GetSkillTargetID();
        }
    }
    const auto record = pre_call_record::Build(call, extras);
    peripheral.SendPreCallToQTF(record);
}

}  // namespace pre_routed_lists

// Must run before the providers are used. Running it again only stores the same two pointers, and
// passing nullptr to the setter, as the test does on teardown, detaches a provider.
void InstallPreRoutedCallLists() {
    SetPreRoutedCallLists(&g_Lists);
    SetPreCallDomainLists(&g_DomainLists);
}
