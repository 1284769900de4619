/*
 * Connects the agent real-time records to the active call table. A line's connection is turned
 * into a connection record, the table is searched with it, and the call found is copied field by
 * field into the values the record takes. The provider object must be installed before callers can
 * reach it through the AgentLineCalls interface.
 */
#include "events/agent_line/agent_line_calls.h"

#include "model/agent/agent_line.h"
#include "model/call/active/active_calls.h"
#include "model/call/call.h"
#include "model/call/data/connection_id.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/agent_line_call.h"

Call* FindCallOfAgentLine(Peripheral& peripheral, const AgentLine& line) {
    const AgentConnectionID& connection = line.GetConnection();
    // A call id of -1 ends the search before a record is built.
    if (connection.m_CallID == -1) return nullptr;
    CSTAConnectionRecord record;
    MakeConnectionIDRecord(&record, connection.m_CallID, connection.m_DeviceID.c_str());
    record.deviceIDType = connection.m_DeviceIDType;
    return GetActiveCallTable().FindCallByConnectionID(peripheral, 0, record);
}

namespace {

struct ActiveLineCalls : AgentLineCalls {
    bool FindLineCall(Peripheral& peripheral, const AgentLine& line, AgentLineCallValues* out) override {
        const Call* call = FindCallOfAgentLine(peripheral, line);
        // Without a call, `out` keeps whatever the caller had in it.
        if (call == nullptr) return false;
        const char* phone = call->GetAgentRTCustomerPhoneNumber();
        const char* account = call->GetAgentRTCustomerAccountNumber();
        out->campaignID = call->GetAgentRTCampaignID();
        out->queryRuleID = call->GetAgentRTQueryRuleID();
        // A null text becomes an empty one, so the record's text is never assigned from a null
        // pointer.
        out->customerPhoneNumber = phone != nullptr ? phone : "";
        out->customerAccountNumber = account != nullptr ? account : "";
        out->callID = call->GetCallID();
        out->routerCallKeyDay = call->GetRouterCallKey().dateOfCall;
        out->routerCallKey = call->GetRouterCallKey().callID;
        out->routerCallKeySequence = call->GetRouterCallKeySequenceNumber();
        return true;
    }
};

}  // namespace

void InstallAgentLineCalls() {
    // The static object outlives this function, so the address handed over stays valid.
    static ActiveLineCalls calls;
    SetAgentLineCalls(&calls);
}
