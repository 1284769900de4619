// What a peripheral's call tables reach of the subsystems above the peripheral model: the CTI clients'
// terminate-all-calls event of the call model and the routed calls of the routing client; and, apart, the
// calls in progress of the peripheral's statistics. The default does nothing; the providing subsystems
// install their own at start-up (QVO_SEAM). Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "controller/seams/installed.h"

class PeripheralBase;
class PeripheralCall;

class CallListServices {
  public:
    virtual ~CallListServices() = default;
    // One CTI call-terminated event for every call of the peripheral.
    virtual void SendCTITerminateAllCalls(PeripheralBase& /*peripheral*/) {}
    // The routing client of the peripheral, when it has one, forgets its routed calls.
    virtual void RemoveAllRoutedCalls(PeripheralBase& /*peripheral*/) {}
    // The routing client of the peripheral supports graceful shutdown (its m_RCSupportsGracefulShutdown).
    virtual bool RoutingClientSupportsGracefulShutdown(PeripheralBase& /*peripheral*/) { return false; }
    // The agent of the peripheral with that peripheral number → false when there is none; else its skill
    // target ID.
    virtual bool FindAgentSkillTargetID(PeripheralBase& /*peripheral*/,
                                        const std::string& /*peripheralNumber*/, int32_t* /*skillTargetID*/) {
        return false;
    }
    // A network consult call that a new call displaced from its ID in the active table moves to
    // `newCallID`: the CTI clients hear of a CTI call's reclassification, the call and its connections take
    // the new ID and it is marked reclassified, filed under the new ID → false when nothing was done (the
    // table then only moves the call to its new ID).
    virtual bool ReassignNCTCall(PeripheralCall& /*call*/, int32_t /*newCallID*/) { return false; }
};
// The programs install the routing client's provider (InstallRoutingCallServices): routed calls, the
// all-calls CTI event, the agent's skill target id and the peripheral's graceful-shutdown member (never set
// in qvo-tvl). Tests install doubles.
QVO_SEAM(CallListServices)

// The calls in progress of the peripheral's statistics per media routing domain.
class CallsInProgressStatistics {
  public:
    virtual ~CallsInProgressStatistics() = default;
    // The calls in progress of the media routing domain's statistics change by `delta`.
    virtual void AddToCallsInProgress(PeripheralBase& /*peripheral*/, int32_t /*mrdID*/, int32_t /*delta*/) {}
};
// The programs install the peripheral statistics' provider (InstallPeripheralStatistics).
QVO_SEAM(CallsInProgressStatistics)
