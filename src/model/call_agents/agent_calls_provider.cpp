// The calls of the call model as the agent model reaches them (the AgentCalls seam): a line's connection
// finds the peripheral's active call, its cleared call or its call waiting for wrap-up data; the call gives
// its event-context values, its alerting line and its connections; the agent's wrap-up is stored on it.
#include <string>

#include "model/agent/agent_line.h"
#include "model/agent/seams/agent_calls.h"
#include "model/agent/state/agent_cti_report.h"
#include "model/call/active/active_calls.h"
#include "model/call/call.h"
#include "model/call_agents/call_agents_provider.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"

namespace {

// The seam passes the peripheral as its base class. The cast gives null when the object is not a
// Peripheral, and the lookups below answer that with a null call.
Peripheral* PeripheralOf(PeripheralBase& base) {
    return dynamic_cast<Peripheral*>(&base);
}

// Builds the key for the two searches in the peripheral's own calls (cleared, and waiting for
// wrap-up data). The search for an active call takes a CSTAConnectionRecord instead.
ConnectionKey KeyOf(const AgentConnectionID& connection) {
    ConnectionKey key;
    key.callID = connection.m_CallID;
    key.deviceID = connection.m_DeviceID;
    key.deviceIDType = connection.m_DeviceIDType;
    return key;
}

// A null pointer stays null through the cast, so the result of a search can be passed in
// unchecked.
Call* CallOf(PeripheralCall* call) {
    return dynamic_cast<Call*>(call);
}

// A std::string must not be built from a null pointer, so null becomes the empty string. The
// receiver can't tell a missing text from an empty one.
std::string TextOf(const char* text) {
    return text != nullptr ? text : "";
}

// A connection equals one end of a call when the call id, the device and its type are the same.
bool IsEnd(const ConnectionIDObj& end, const AgentConnectionID& connection) {
    // An end without a device never matches, even when its call id is the same.
    return end.HasDeviceID() && end.GetCallID() == connection.m_CallID &&
           connection.m_DeviceID == end.GetDeviceID() && end.GetDeviceIDType() == connection.m_DeviceIDType;
}

// Holds no data of its own: each answer is read from the call or searched for anew, so one shared
// object serves all peripherals.
class AgentCallsProvider : public AgentCalls {
  public:
    EventContextValues GetEventContextValues(const Call& call) override {
        EventContextValues v;
        // Two call ids are in play: GetCallID gives the call's own, while key.callID belongs to
        // the router call key and is paired with dateOfCall. Swapping them would still compile.
        const RouterCallKey key = call.GetRouterCallKey();
        v.callID = call.GetCallID();
        v.routerCallKeyDay = key.dateOfCall;
        v.routerCallKey = key.callID;
        v.sequenceNumber = call.GetRouterCallKeySequenceNumber();
        v.routedSkillGroupSkillTargetID = call.GetRoutedSkillGroupSkillTargetID();
        v.alertingLineHandle = call.GetAlertingConnection().GetLineHandle();
        v.dnis = TextOf(call.GetDNIS());
        v.wrapupData = TextOf(call.GetWrapupData());
        return v;
    }

    // A call id of -1 counts as no call and ends the search before the table is asked.
    Call* FindActiveCall(PeripheralBase& base, const AgentConnectionID& connection) override {
        Peripheral* peripheral = PeripheralOf(base);
        if (peripheral == nullptr || connection.m_CallID == -1) return nullptr;
        CSTAConnectionRecord record;
        MakeConnectionIDRecord(&record, connection.m_CallID, connection.m_DeviceID.c_str());
        // The device type is no argument of MakeConnectionIDRecord, so it is set afterwards, once
        // the record has been filled.
        record.deviceIDType = connection.m_DeviceIDType;
        return GetActiveCallTable().FindCallByConnectionID(*peripheral, 0, record);
    }

    void ClearCall(Call& call) override { call.Cleared(0); }

    Call* FindClearedCall(PeripheralBase& base, const AgentConnectionID& connection,
                          const std::string& agentPeripheralNumber) override {
        Peripheral* peripheral = PeripheralOf(base);
        if (peripheral == nullptr || connection.m_CallID == -1) return nullptr;
        return CallOf(peripheral->Calls().FindClearedCallByConnectionIDObj(KeyOf(connection),
                                                                           agentPeripheralNumber.c_str()));
    }

    void SetWrapupTime(Call& call, uint64_t time) override { call.SetWrapupTime(time); }

    // The call may already be cleared when wrap-up starts, so the cleared calls are searched when
    // no active one matches. Calls waiting for wrap-up data are not searched here, and with no
    // match the time is dropped silently.
    void SetCallWrapupStart(PeripheralBase& peripheral, const AgentConnectionID& connection,
                            const std::string& agentPeripheralNumber, uint64_t time) override {
        Call* call = FindActiveCall(peripheral, connection);
        if (call == nullptr) call = FindClearedCall(peripheral, connection, agentPeripheralNumber);
        if (call != nullptr) call->SetWrapupStartTime(time);
    }

    std::string GetDigitsDialed(const Call& call) override { return TextOf(call.GetDigitsDialed()); }
    int32_t GetDestinationCallID(const Call& call) override { return call.GetDestinationCallID(); }

    // The first match wins, in the order active, cleared, waiting for wrap-up data. A connection
    // found both among the cleared calls and among the waiting ones therefore gives the cleared
    // call.
    Call* FindCallOfLine(PeripheralBase& base, const AgentConnectionID& connection,
                         const std::string& deviceText) override {
        Peripheral* peripheral = PeripheralOf(base);
        // FindActiveCall makes the same test, but its null doesn't say why it failed, and the
        // peripheral is dereferenced below.
        if (peripheral == nullptr || connection.m_CallID == -1) return nullptr;
        if (Call* call = FindActiveCall(base, connection)) return call;
        const ConnectionKey key = KeyOf(connection);
        if (Call* call =
                CallOf(peripheral->Calls().FindClearedCallByConnectionIDObj(key, deviceText.c_str())))
            return call;
        return CallOf(peripheral->Calls().FindWrapupDataCallByConnectionIDObj(key, deviceText.c_str()));
    }

    int32_t GetPeripheralCallType(const Call& call) override { return call.GetPeripheralCallType(); }
    std::string GetSourceDeviceID(const Call& call) override {
        return call.GetSourceConnection().GetDeviceID();
    }
    std::string GetDestinationDeviceID(const Call& call) override {
        return call.GetDestinationConnection().GetDeviceID();
    }
    // The cast makes this the objectID of the StdObject base, even if Call declares a member of
    // the same name.
    uint32_t GetObjectID(const Call& call) override { return static_cast<const StdObject&>(call).objectID; }

    // Searches by call id alone, with no device, and only among active calls; a cleared call is
    // not found this way.
    Call* FindCall(PeripheralBase& base, int32_t callID) override {
        Peripheral* peripheral = PeripheralOf(base);
        return peripheral != nullptr && callID != -1 ? GetActiveCallTable().FindCall(*peripheral, callID)
                                                     : nullptr;
    }

    AlertingValues GetAlertingValues(const Call& call) override {
        const CallConnection& alerting = call.GetAlertingConnection();
        AlertingValues v;
        v.lineHandle = alerting.GetLineHandle();
        v.lineType = alerting.GetLineType();
        v.skillGroup = alerting.GetSkillGroupPeripheralNumber();
        v.agentExtension = TextOf(alerting.GetAgentExtension());
        return v;
    }

    // Gives 1 for the destination, 2 for the source and 0 for neither. With call 57 from device
    // 2001 to 2002, a connection of call 57 and device 2001 of the same type fails the first test
    // and gives 2. If both ends match, the destination wins.
    int32_t GetConnectionRole(const Call& call, const AgentConnectionID& connection) override {
        if (IsEnd(call.GetDestinationConnection(), connection)) return 1;
        if (IsEnd(call.GetSourceConnection(), connection)) return 2;
        return 0;
    }
};

// The seam keeps a plain pointer to this object, which has static lifetime, so nobody has to free
// it.
AgentCallsProvider g_AgentCalls;

// A changed CTI client signature of an agent joins the CTI client history of the calls on its lines (time
// stamp 0, as a call's agent binding files it); a call that took it tells the CTI clients its data changed.
class CallCTIHistory : public AgentCallCTIHistory {
  public:
    bool AddCTIClientHistory(Call& call, const std::string& signature) override {
        return call.AddCTIClientToHistory(signature.c_str(), 0) != 0;
    }
    void SendCTICallDataUpdateEvent(Call& call) override { call.SendCTICallDataUpdateEvent(0, 0); }
};

CallCTIHistory g_CTIHistory;

}  // namespace

namespace call_agents {

void InstallAgentCalls() {
    SetAgentCalls(&g_AgentCalls);
    SetAgentCallCTIHistory(&g_CTIHistory);
}

// Only the seams' pointers are reset; both objects live on, so InstallAgentCalls can set them
// again.
void UninstallAgentCalls() {
    SetAgentCalls(nullptr);
    SetAgentCallCTIHistory(nullptr);
}

RecoveredCallValues RecoveredCallValuesOf(const Call& call) {
    RecoveredCallValues values;
    values.shadow = call.HasShadowCallData();
    values.callType = call.GetPeripheralCallType();
    values.cti = call.IsCTICallOrConferencedCTICall();
    values.serviceSkillTargetID = call.GetServiceSkillTargetID();
    const RouterCallKey key = call.GetRouterCallKey();
    // The position carries the meaning: the date comes first, then the id, so a key with date
    // 150000 and id 42 becomes {150000, 42}.
    values.routerCallKey[0] = key.dateOfCall;
    values.routerCallKey[1] = key.callID;
    return values;
}

}  // namespace call_agents
