/*
 * Connects the request handlers, confirmations, routing and peripheral code to the controller
 * block's invocation map through small adapters. Those that need the map ask for it at each call
 * instead of keeping a pointer, so they can be installed before a block exists and until then find
 * or file nothing. The two that refuse a request build a universal failure and pass it through the
 * QTF's confirmation event, so the originator is answered the usual way. InstallTPServices puts
 * them all in place, once.
 */
#include <string>
#include <vector>

#include "cti/third_party/tp_services.h"
#include "events/third_party/tp_confirmations.h"
#include "events/third_party/universal_failure_conf.h"
#include "messages/peripheral/tpcsta/tpcsta_request.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/routing/routing_client.h"
#include "model/peripheral/services/peripheral_cti_services.h"
#include "model/peripheral_agents/agent_state_batch.h"

namespace {

constexpr int32_t kUFRequestTimeoutRejection = 78;

// The request handlers', confirmations' and routing client's road to the map of the controller block.
class InvocationMapProvider : public TPInvocationMap {
  public:
    TPInvocation* AddInvocationByCTIInvokeID(Peripheral& peripheral, TPCSTARequestMsg& request,
                                             const std::string& uniqueInstanceID, TPInvokeSource source,
                                             int32_t ctiNumber) override {
        TPServices* map = CurrentTPServices();
        if (map == nullptr) return nullptr;
        // The map takes the CTI number before the source, the reverse of this interface's order.
        return map->AddInvocationByCTIInvokeID(peripheral, request, uniqueInstanceID, false, ctiNumber,
                                               source);
    }
    bool AddInvocationByQVOInvokeID(Peripheral& peripheral, TPCSTARequestMsg& request) override {
        TPServices* map = CurrentTPServices();
        return map != nullptr && map->AddInvocationByQVOInvokeID(peripheral, request) != 0;
    }
    int32_t NextQVOInvokeID() override {
        TPServices* map = CurrentTPServices();
        // The qualified name calls the base class's numbering directly; a plain call would come
        // back to this override and recurse without end.
        return map != nullptr ? map->NextQVOInvokeID() : TPInvocationMap::NextQVOInvokeID();
    }
    TPInvocation* FindInvocationByQVOInvokeID(int32_t invokeID) override {
        TPServices* map = CurrentTPServices();
        return map != nullptr ? map->FindInvocationByQVOInvokeID(invokeID) : nullptr;
    }
    TPInvocation* FindInvocationByRouterCallKey(const RouterCallKey& key) override {
        TPServices* map = CurrentTPServices();
        return map != nullptr ? map->FindInvocationByPLQCallID(key) : nullptr;
    }
    void RemoveInvocation(int32_t invokeID) override {
        if (TPServices* map = CurrentTPServices()) map->RemoveInvocation(invokeID);
    }
};

// A routed call that times out fails the request it answers (REQUEST_TIMEOUT_REJECTION) as if the QTF had.
class RoutedCallInvocationsProvider : public RoutedCallInvocations {
  public:
    void AbortTPInvocation(PeripheralBase&, int32_t qvoInvokeID) override {
        TPServices* map = CurrentTPServices();
        if (map == nullptr) return;
        TPCSTAInvocation* invocation = map->FindInvocationByQVOInvokeID(qvoInvokeID);
        // An id no longer pending ends here, so a second time-out of the same request answers
        // nobody twice. The failure goes to the invocation's own peripheral; the one passed in is
        // not used.
        if (invocation == nullptr || invocation->GetPeripheral() == nullptr) return;
        static CSTAImage failure;
        BuildUniversalFailureConf(invocation->GetPeripheralID(), qvoInvokeID, 0, kUFRequestTimeoutRejection,
                                  failure);
        CSTAUniversalFailureConfEvent(*invocation->GetPeripheral(), failure, failure.Area2());
        // Removes by id, not through the pointer found above: the failure event may already have
        // dropped the invocation, and then this finds none and does nothing.
        map->RemoveInvocation(qvoInvokeID);
    }
};

// A set-agent-state request that a login limit refuses: its universal failure takes the road of the QTF's
// confirmations, so the originator hears it under its own ids and the invocation is dropped.
class SetAgentStateRefusalProvider : public SetAgentStateRefusal {
  public:
    void AnswerSetAgentState(PeripheralBase& base, int32_t invokeID, int32_t error) override {
        // A base object that is not a full Peripheral gives null here, and the request is left
        // unanswered.
        auto* peripheral = dynamic_cast<Peripheral*>(&base);
        if (peripheral == nullptr) return;
        static CSTAImage failure;
        BuildUniversalFailureConf(peripheral->GetPeripheralID(), invokeID, 0, error, failure);
        CSTAUniversalFailureConfEvent(*peripheral, failure, failure.Area2());
    }
};

// The peripheral's CTI services as installed before, with the failing of its pending requests when its QTF
// leaves service.
class FailingPeripheralCtiServices : public PeripheralCtiServices {
  public:
    explicit FailingPeripheralCtiServices(PeripheralCtiServices& next) : m_Next(next) {}
    void FailPendingRequests(Peripheral& peripheral) override {
        // Handled here and not passed on to m_Next, unlike the two calls below.
        if (TPServices* map = CurrentTPServices())
            map->AbortPeripheralInvocations(peripheral.GetPeripheralID());
    }
    void ReportProcessorOffline(Peripheral& peripheral) override {
        m_Next.ReportProcessorOffline(peripheral);
    }
    std::vector<PresentCTIServer> PresentCTIServers() override { return m_Next.PresentCTIServers(); }

  private:
    // Held by reference, so the wrapped services must outlive this object.
    PeripheralCtiServices& m_Next;
};

}  // namespace

void InstallTPServices() {
    static bool installed = false;
    // A repeated call must change nothing: setting the pointers again would displace any provider
    // installed since.
    if (installed) return;
    installed = true;
    InstallPart<TPServices>([]() { return new TPServices(); });
    // The setters are given addresses, so the providers are static and outlive this call.
    static InvocationMapProvider map;
    SetTPInvocationMap(&map);
    static RoutedCallInvocationsProvider routed;
    SetRoutedCallInvocations(&routed);
    static SetAgentStateRefusalProvider refusal;
    SetSetAgentStateRefusal(&refusal);
    // Reads the current services before replacing them. In the other order m_Next would refer to
    // this object, and ReportProcessorOffline would call itself forever.
    static FailingPeripheralCtiServices peripheralServices(GetPeripheralCtiServices());
    SetPeripheralCtiServices(&peripheralServices);
}
