#include "model/call/call_model.h"

#include <typeinfo>

#include "controller/control_block_part.h"
#include "model/call/call.h"
#include "model/call/call_pool.h"
#include "model/call/seams/call_clearing_form.h"
#include "model/call/seams/call_hold_agent_state.h"
#include "model/call/seams/call_router_call_keys.h"
#include "model/call/seams/call_services.h"
#include "model/call/seams/call_statistics.h"
#include "model/call/seams/call_target_form.h"
#include "model/call/seams/call_vru.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/table_config/domain_service_levels.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral/tables/route_periph.h"
#include "model/peripheral/tables/service_perform.h"
#include "model/trunk/trunk_calls.h"

QVO_SEAM_DEFINE(CallKeySource)
QVO_SEAM_DEFINE(CallAgents)
QVO_SEAM_DEFINE(CallEnding)
QVO_SEAM_DEFINE(VRUComponents)
QVO_SEAM_DEFINE(VXRTDialogues)
QVO_SEAM_DEFINE(CallCtiNotices)
QVO_SEAM_DEFINE(CallStatistics)
QVO_SEAM_DEFINE(CallTargetForm)
QVO_SEAM_DEFINE(CallHoldAgentState)
QVO_SEAM_DEFINE(CallClearingForm)
QVO_SEAM_DEFINE(CallRouterCallKeys)

namespace {

// The call's targets are routes and services of the model. The type record of an object's class, read from
// its virtual table, tells them apart at the cost of two loads and a pointer comparison with a fixed
// address (the class information takes a virtual call, a failed dynamic_cast walks the type hierarchy by
// name). Both classes are final, so this is the answer their class information gives.
bool IsRoute(const StdObjectBase& object) {
    return &typeid(object) == &typeid(RoutePeriph);
}

bool IsService(const StdObjectBase& object) {
    return &typeid(object) == &typeid(ServicePerform);
}

RoutePeriph* RouteOf(StdObjectBase& object) {
    return IsRoute(object) ? static_cast<RoutePeriph*>(&object) : nullptr;
}

ServicePerform* ServiceOf(StdObjectBase& object) {
    return IsService(object) ? static_cast<ServicePerform*>(&object) : nullptr;
}

// A service's threshold: its own, or, at -1, the peripheral's for its media routing domain: the
// peripheral's service level object of the domain unless it is missing or -1, then the domain's own
// threshold (0 for an unknown domain).
int32_t ServiceThreshold(const ServicePerform& service) {
    if (service.GetServiceLevelThreshold() != -1) return service.GetServiceLevelThreshold();
    auto* peripheral = dynamic_cast<Peripheral*>(service.GetPeripheral());
    const MRDServiceLevelObject* level =
        peripheral != nullptr ? peripheral->GetTables().FindMRDServiceLevelObject(service.GetMRDomainID())
                              : nullptr;
    if (level != nullptr && level->GetServiceLevelThreshold() != -1) return level->GetServiceLevelThreshold();
    int32_t threshold = 0;
    int32_t type = 0;
    return GetDomainServiceLevels().FindDomainServiceLevel(service.GetMRDomainID(), &threshold, &type)
               ? threshold
               : 0;
}

}  // namespace

void CallStatistics::AddToRouteElement(StdObjectBase& route, int32_t element, int32_t delta) {
    if (RoutePeriph* own = RouteOf(route)) own->AddToElement(element, delta);
}

void CallStatistics::AddToServiceElement(StdObjectBase& service, int32_t element, int32_t delta) {
    if (ServicePerform* own = ServiceOf(service)) own->AddToElement(static_cast<uint32_t>(element), delta);
}

void CallStatistics::QueueCall(StdObjectBase& target, Call& call) {
    if (IsRoute(target)) {
        static_cast<RoutePeriph&>(target).AddQueuedCall(call);
    } else if (IsService(target)) {
        static_cast<ServicePerform&>(target).AddQueuedCall(call);
    }
}

void CallStatistics::DequeueCall(StdObjectBase& target, Call& call) {
    if (IsRoute(target)) {
        static_cast<RoutePeriph&>(target).RemoveQueuedCall(call.GetCallID());
    } else if (IsService(target)) {
        static_cast<ServicePerform&>(target).RemoveQueuedCall(call.GetCallID());
    }
}

void CallStatistics::RaiseLongestCallAbandTime(StdObjectBase& target, int32_t seconds) {
    if (RoutePeriph* route = RouteOf(target)) {
        route->RaiseLongestCallAbandTime(seconds);
    } else if (ServicePerform* service = ServiceOf(target)) {
        service->RaiseLongestCallAbandTime(seconds);
    }
}

void CallStatistics::RaiseLongestCallDelayQTime(StdObjectBase& target, int32_t seconds) {
    if (RoutePeriph* route = RouteOf(target)) {
        route->RaiseLongestCallDelayQTime(seconds);
    } else if (ServicePerform* service = ServiceOf(target)) {
        service->RaiseLongestCallDelayQTime(seconds);
    }
}

int32_t CallStatistics::ServiceLevelThreshold(StdObjectBase& target) {
    // A route's is its service's (0 without one).
    if (RoutePeriph* route = RouteOf(target))
        return route->GetServiceObject() != nullptr ? ServiceThreshold(*route->GetServiceObject()) : 0;
    ServicePerform* service = ServiceOf(target);
    return service != nullptr ? ServiceThreshold(*service) : 0;
}

StdObjectBase* CallStatistics::FindServiceByPeripheralNumber(Peripheral& peripheral, int32_t number) {
    return peripheral.GetTables().FindServiceByPeripheralNumber(number);
}

int32_t CallStatistics::GetServicePeripheralNumber(StdObjectBase& service) {
    ServicePerform* own = ServiceOf(service);
    return own != nullptr ? own->GetPeripheralNumber() : -1;
}

int32_t CallStatistics::GetServiceSkillTargetID(StdObjectBase& service) {
    ServicePerform* own = ServiceOf(service);
    return own != nullptr ? own->GetSkillTargetID() : -1;
}

StdObjectBase* CallStatistics::FindRoute(Peripheral& peripheral, int32_t routeID) {
    return peripheral.GetTables().FindRoute(routeID);
}

int32_t CallStatistics::GetRouteID(StdObjectBase& route) {
    RoutePeriph* own = RouteOf(route);
    return own != nullptr ? own->GetRouteID() : -1;
}

StdObjectBase* CallStatistics::GetRouteService(StdObjectBase& route) {
    RoutePeriph* own = RouteOf(route);
    return own != nullptr ? own->GetServiceObject() : nullptr;
}

int32_t CallStatistics::GetRouteSkillTargetType(StdObjectBase& route) {
    RoutePeriph* own = RouteOf(route);
    return own != nullptr ? own->GetSkillTargetType() : -1;
}

void CallEnding::EndCall(Call& call, int32_t failed, int32_t /*notifyCTI*/) {
    if (failed != 0) call.SetCallFailed();
    call.SetCallTerminated();
    if (call.GetPeripheral() == nullptr) return;
    call.UnfileFromPeripheral();
    if (CallPool* pool = CallPool::Find(*call.GetPeripheral())) pool->Free(&call);
}

void CallEnding::TerminateCall(Call& call, int32_t /*flag*/) {
    EndCall(call, 0, 1);
}

void CallEnding::Cleared(Call& call, int32_t /*flag*/) {
    EndCall(call, 0, 1);
}

void CallEnding::ClearConnection(Call& call, const ConnectionIDObj& /*cleared*/, Call* /*partyCall*/) {
    EndCall(call, 0, 1);
}

bool CallEnding::IsStillAtAgent(Call& call) {
    return call.GetDestinationConnection().GetAgentID() != nullptr ||
           call.GetSourceConnection().GetAgentID() != nullptr ||
           call.GetAlertingConnection().GetAgentID() != nullptr;
}

int32_t CallEnding::RNACallHandler(Call& call, int32_t /*reason*/, int32_t /*cause*/) {
    if (call.GetPeripheral() != nullptr && call.IsPendingRNAAbort())
        call.GetPeripheral()->Calls().RemovePendingRNAAbortCall(call);
    return 0;
}

namespace {

// The calls of the call model as their trunks hold them: a trunk keeps a reference of kind 8 on its call
// and marks it trunk-assigned; a call still held by a trunk that another call takes ends as failed.
class CallModelTrunkCalls : public TrunkCalls {
  public:
    int32_t CallIDOf(StdObjectBase* object) override {
        Call* call = CallOf(object);
        return call != nullptr ? call->GetCallID() : -1;
    }
    uint32_t HandleOf(StdObjectBase* object) override { return object != nullptr ? object->objectID : 0; }
    PeripheralBase* PeripheralOf(StdObjectBase* object) override {
        Call* call = CallOf(object);
        return call != nullptr ? call->GetPeripheral() : nullptr;
    }
    void AddReference(StdObjectBase* object, int32_t kind) override {
        if (Call* call = CallOf(object)) call->AddReference(static_cast<uint32_t>(kind));
    }
    void DropReference(StdObjectBase* object, int32_t kind) override {
        if (Call* call = CallOf(object)) call->RemoveReference(static_cast<uint32_t>(kind));
    }
    void SetTrunkAssigned(StdObjectBase* object, bool assigned) override {
        Call* call = CallOf(object);
        if (call == nullptr) return;
        if (assigned) {
            call->SetTrunkAssigned();
        } else {
            call->ClearTrunkAssigned();
        }
    }
    void EndStaleCall(StdObjectBase* object) override {
        Call* call = CallOf(object);
        if (call != nullptr && !call->IsCallTerminated()) GetCallEnding().EndCall(*call, 1, 1);
    }

  private:
    static Call* CallOf(StdObjectBase* object) { return dynamic_cast<Call*>(object); }
};

}  // namespace

void InstallCallModel() {
    // A pool received with a state is deleted with its peripheral like one made here.
    InstallPart<CallPool>();
    static CallModelTrunkCalls trunkCalls;
    SetTrunkCalls(&trunkCalls);
}
