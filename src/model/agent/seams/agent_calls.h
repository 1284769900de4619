// The calls (`Call`) as an agent's lines and MRD entries reach them: the call of a line's connection, its
// values for the entry's event context, and its wrap-up. The class is only declared here. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "controller/seams/installed.h"

class AgentConnectionID;
class Call;
class PeripheralBase;

// Provided by the call model's agent side (model/call_agents).
class AgentCalls {
  public:
    struct EventContextValues {
        int32_t callID = -1;
        int32_t routerCallKeyDay = -1;
        int32_t routerCallKey = -1;
        int32_t sequenceNumber = -1;
        int32_t routedSkillGroupSkillTargetID = 0;
        int32_t alertingLineHandle = -1;
        std::string dnis;
        std::string wrapupData;
    };
    virtual ~AgentCalls() = default;
    virtual EventContextValues GetEventContextValues(const Call& /*call*/) { return {}; }
    // The peripheral's active call of a connection, or none.
    virtual Call* FindActiveCall(PeripheralBase& /*peripheral*/, const AgentConnectionID& /*connection*/) {
        return nullptr;
    }
    // Clears the call as a whole (cause 0).
    virtual void ClearCall(Call& /*call*/) {}
    // The peripheral's cleared call of a connection and agent peripheral number, or none.
    virtual Call* FindClearedCall(PeripheralBase& /*peripheral*/, const AgentConnectionID& /*connection*/,
                                  const std::string& /*agentPeripheralNumber*/) {
        return nullptr;
    }
    // Stores the call's wrap-up time (100 ns units).
    virtual void SetWrapupTime(Call& /*call*/, uint64_t /*time*/) {}
    // Stores the time at which wrap-up began on the call of the connection (the active call, else the
    // cleared call of the connection and the agent's peripheral number).
    virtual void SetCallWrapupStart(PeripheralBase& /*peripheral*/, const AgentConnectionID& /*connection*/,
                                    const std::string& /*agentPeripheralNumber*/, uint64_t /*time*/) {}
    // The call's digits dialed (empty when not set) and its destination connection's call id.
    virtual std::string GetDigitsDialed(const Call& /*call*/) { return {}; }
    virtual int32_t GetDestinationCallID(const Call& /*call*/) { return -1; }
    // The call of a line's connection: the peripheral's active call, else its cleared call with the device
    // text, else the call of its remaining call table by connection and device text; none when none.
    virtual Call* FindCallOfLine(PeripheralBase& /*peripheral*/, const AgentConnectionID& /*connection*/,
                                 const std::string& /*deviceText*/) {
        return nullptr;
    }
    // The call's peripheral call type, -1 when unknown.
    virtual int32_t GetPeripheralCallType(const Call& /*call*/) { return -1; }
    // The device ids of the call's source and destination connections (empty when none).
    virtual std::string GetSourceDeviceID(const Call& /*call*/) { return {}; }
    virtual std::string GetDestinationDeviceID(const Call& /*call*/) { return {}; }
    // The call's object id (as traces name objects).
    virtual uint32_t GetObjectID(const Call& /*call*/) { return 0; }
    // The peripheral's active call of a call id, or none.
    virtual Call* FindCall(PeripheralBase& /*peripheral*/, int32_t /*callID*/) { return nullptr; }
    // What the call keeps of the line it alerts on: the line handle, its line type, its skill-group number
    // and the agent extension it alerts.
    struct AlertingValues {
        int32_t lineHandle = -1;
        int32_t lineType = -1;
        int32_t skillGroup = -1;
        std::string agentExtension;
    };
    virtual AlertingValues GetAlertingValues(const Call& /*call*/) { return {}; }
    // 1 when the connection is the call's destination connection, 2 its source connection, 0 otherwise.
    virtual int32_t GetConnectionRole(const Call& /*call*/, const AgentConnectionID& /*connection*/) {
        return 0;
    }
};

// The programs install the call model's agent side as the provider (tests install doubles).
QVO_SEAM(AgentCalls)
