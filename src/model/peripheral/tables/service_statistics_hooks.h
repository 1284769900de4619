// What a peripheral's service asks of its statistics half (the service statistics above the models build
// it and install this provider at start-up): making the half when the peripheral adds the service, the
// new configuration (peripheral number, service level settings, MRD), the element changes of its calls,
// the QTF's 336-byte service record, the reset of its statistics, its call queue, and the skill groups its
// members name. The service owns the half it was given (and its call queue) and destroys them with itself.
// Without a provider a service has no statistics half: its elements are dropped and every member is taken
// as it stands. Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class PeripheralBase;
class ServicePerform;
class StdObjectBase;

class ServiceStatisticsHooks {
  public:
    virtual ~ServiceStatisticsHooks() = default;
    // The statistics half of a service its peripheral has just made and configured; none by default.
    virtual StdObjectBase* Create(ServicePerform& /*service*/) { return nullptr; }
    // The service took a configuration (its half, when it has one, follows it).
    virtual void Configured(ServicePerform& /*service*/) {}
    // One statistics element of a service that has a half changes by delta.
    virtual void AddToElement(ServicePerform& /*service*/, uint32_t /*element*/, int32_t /*delta*/) {}
    // The value of an element; -1 without a half or for an invalid element.
    virtual int32_t GetElement(ServicePerform& /*service*/, uint32_t /*element*/) { return -1; }
    // One 336-byte record of the QTF's service table for the service.
    virtual void ApplyServiceRecord(ServicePerform& /*service*/, const uint8_t* /*record*/) {}
    // The statistics return to their created state.
    virtual void Reset(ServicePerform& /*service*/) {}
    // The service's call queue: the call joins it; leaves it by call id → the seconds it was queued.
    virtual void AddQueuedCall(ServicePerform& /*service*/, StdObjectBase& /*call*/) {}
    virtual int32_t RemoveQueuedCall(ServicePerform& /*service*/, int32_t /*callID*/) { return 0; }
    // The half-hour maxima of the current interval take a greater wait (seconds): of an abandoned call, of
    // a call answered after waiting in queue.
    virtual void RaiseLongestCallAbandTime(ServicePerform& /*service*/, int32_t /*seconds*/) {}
    virtual void RaiseLongestCallDelayQTime(ServicePerform& /*service*/, int32_t /*seconds*/) {}
    // The skill group of that skill target id on the peripheral: false when it has none; its peripheral
    // number in *number. The default knows every skill group, with number -1.
    virtual bool FindSkillGroup(PeripheralBase& /*peripheral*/, int32_t /*skillTargetID*/, int32_t* number) {
        if (number != nullptr) *number = -1;
        return true;
    }
};

// The programs install the service statistics (InstallServiceStatistics); tests install doubles.
QVO_SEAM(ServiceStatisticsHooks)
