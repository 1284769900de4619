// The statistics objects a Call counts in, as the call model reaches them: its route and service (objects
// of the statistics subsystem, held by the call as model object references), the skill groups of its
// peripheral by peripheral number, and the skill-group memberships of its agents. The statistics
// subsystem installs the provider; the default counts nothing and knows no threshold. Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class Call;
class Peripheral;
class StdObjectBase;

class CallStatistics {
  public:
    virtual ~CallStatistics() = default;
    // One element of the route's (service's) current data moves by `delta`. The route and service halves'
    // defaults are the peripheral's route (RoutePeriph) and service (ServicePerform, with its statistics
    // half), below the call model, themselves.
    virtual void AddToRouteElement(StdObjectBase& route, int32_t element, int32_t delta);
    virtual void AddToServiceElement(StdObjectBase& service, int32_t element, int32_t delta);
    // The route's (service's) call queue: the call joins it, or leaves it by call id.
    virtual void QueueCall(StdObjectBase& target, Call& call);
    virtual void DequeueCall(StdObjectBase& target, Call& call);
    // The skill group of that peripheral number (none: false) moves an element.
    virtual bool AddToSkillGroupElement(Peripheral& /*peripheral*/, int32_t /*skillGroup*/,
                                        int32_t /*element*/, int32_t /*delta*/) {
        return false;
    }
    // The skill group of that peripheral number queues the call (none: false), or lets it go.
    virtual bool QueueCallToSkillGroup(Peripheral& /*peripheral*/, int32_t /*skillGroup*/, Call& /*call*/) {
        return false;
    }
    virtual void DequeueCallFromSkillGroup(Peripheral& /*peripheral*/, int32_t /*skillGroup*/,
                                           Call& /*call*/) {}
    // The agent's membership of the skill group (voice media routing domain) moves an element.
    virtual void AddToAgentSkillGroupElement(Peripheral& /*peripheral*/, const char* /*agentID*/,
                                             int32_t /*skillGroup*/, int32_t /*element*/, int32_t /*delta*/) {
    }
    // The route's (service's) half-hour maxima take a greater wait (seconds): of an abandoned call, and of
    // a call answered after waiting in queue.
    virtual void RaiseLongestCallAbandTime(StdObjectBase& target, int32_t seconds);
    virtual void RaiseLongestCallDelayQTime(StdObjectBase& target, int32_t seconds);
    // The service level threshold of the route's or service's, in seconds (0: none).
    virtual int32_t ServiceLevelThreshold(StdObjectBase& target);
    // The peripheral's route of that route id, and its service of that peripheral number (-1: none).
    virtual StdObjectBase* FindRoute(Peripheral& peripheral, int32_t routeID);
    virtual StdObjectBase* FindServiceByPeripheralNumber(Peripheral& peripheral, int32_t number);
    // What a call reads of its route: its id, its service (none) and its skill target type.
    virtual int32_t GetRouteID(StdObjectBase& route);
    virtual StdObjectBase* GetRouteService(StdObjectBase& route);
    virtual int32_t GetRouteSkillTargetType(StdObjectBase& route);
    // The service's peripheral number and its skill target id.
    virtual int32_t GetServicePeripheralNumber(StdObjectBase& service);
    virtual int32_t GetServiceSkillTargetID(StdObjectBase& service);
    // The peripheral's day counters for the media routing domain.
    virtual void AddToCallsOfferedToday(Peripheral& /*peripheral*/, int32_t /*delta*/, int32_t /*mrd*/) {}
    virtual void AddToServiceLevelCallsOfferedToday(Peripheral& /*peripheral*/, int32_t /*delta*/,
                                                    int32_t /*mrd*/) {}
    virtual void AddToServiceLevelCallsToday(Peripheral& /*peripheral*/, int32_t /*delta*/, int32_t /*mrd*/) {
    }
    virtual void AddToServiceLevelAbandToday(Peripheral& /*peripheral*/, int32_t /*delta*/, int32_t /*mrd*/) {
    }
};
// The programs install the skill-group half (InstallSkillGroupCallStatistics: skill groups, their call
// queues and the agents' memberships); the route half is the defaults' direct calls into the peripheral's
// routes (model/peripheral/tables/route_periph.h), the service half those into the peripheral's services
// (model/peripheral/tables/service_perform.h; tests install doubles).
QVO_SEAM(CallStatistics)
