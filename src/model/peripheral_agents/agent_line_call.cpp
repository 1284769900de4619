/*
 * Looks up the call on an agent's line and writes four of its values twice, into the agent's open
 * real-time record and into the MRD entry. The lookup comes first, so a failed one leaves both
 * untouched.
 */
#include "model/peripheral_agents/agent_line_call.h"

#include "messages/central/wzu/wzu_elements.h"
#include "model/agent/mrd_list_entry.h"
#include "model/peripheral_agents/peripheral_agents.h"

QVO_SEAM_DEFINE(AgentLineCalls)

namespace agent_line_call {

bool SendLineCallRealTime(PeripheralAgents& agents, Agent& agent, MRDListEntry& entry, const AgentLine& line,
                          AgentLineCallValues* found) {
    Peripheral* peripheral = agents.GetPeripheral();
    AgentLineCallValues call;
    if (peripheral == nullptr || !GetAgentLineCalls().FindLineCall(*peripheral, line, &call)) return false;
    // Campaign 12 and query rule 34 go out as 32=12, then 33=34, ahead of the phone and account
    // numbers.
    agents.AgentStateTable(agent, wzu::AS_RT_CAMPAIGN_ID, call.campaignID, false);
    entry.SetActiveCampaignIDForQex(call.campaignID);
    agents.AgentStateTable(agent, wzu::AS_RT_QUERY_RULE_ID, call.queryRuleID, false);
    entry.SetActiveQueryRuleIDForQex(call.queryRuleID);
    agents.AgentStateStringTable(agent, wzu::AS_RT_CUSTOMER_PHONE_NUMBER, call.customerPhoneNumber, false);
    entry.SetActiveCustomerPhoneNumber(call.customerPhoneNumber);
    agents.AgentStateStringTable(agent, wzu::AS_RT_CUSTOMER_ACCOUNT_NUMBER, call.customerAccountNumber,
                                 false);
    entry.SetActiveCustomerAccountNumber(call.customerAccountNumber);
    // Copied only on success, so after false the caller's struct keeps what it held.
    if (found != nullptr) *found = call;
    return true;
}

}  // namespace agent_line_call
