/*
 * Turns the present state of a peripheral into CSTA requests for its QTF: agent logins, final
 * agent states and call contexts, plus the pre-calls, which the statistics manager sends. The
 * agent paths share one walk over the agents logged into voice, and a request the model declines
 * to build is skipped and not counted. Maintenance mode does not call these functions directly but
 * through the installed seam object at the end, which finds the concrete peripheral and drops the
 * counts.
 */
#include "operations/pd_service/maintenance_hand_over.h"

#include <memory>
#include <string>

#include "events/third_party/tp_invocations.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/tpcsta/tpcsta_request.h"
#include "model/agent/agent.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/state/agent_maintenance.h"
#include "model/call/call.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "statistics/peripheral/peripheral_statistics.h"

namespace maintenance_hand_over {
namespace {

// An agent without a voice entry counts as not logged in, so agents of other media alone get no
// request.
bool LoggedIntoVoice(const Agent& agent) {
    const MRDListEntry* entry = agent.GetMRDListEntry(kVoiceMRD);
    return entry != nullptr && entry->GetLoginCount() > 0;
}

// The requests carry the peripheral id in 16 bits, so larger ids would be cut.
uint16_t PeripheralIDOf(const Peripheral& peripheral) {
    return static_cast<uint16_t>(peripheral.GetPeripheralID());
}

void Send(Peripheral& peripheral, TPCSTARequestMsg& request) {
    peripheral.SendCSTAToQTF(request.Image(), request.Area2());
}

// The callback returns how many requests it sent for its agent, not whether it succeeded, so one
// agent may add more than 1 to the sum. Empty slots in the agent list are passed over.
template <class Each>
int32_t ForEachVoiceAgent(Peripheral& peripheral, Each&& each) {
    int32_t sent = 0;
    for (Agent* agent : PeripheralAgents::Of(peripheral).ListAgents()) {
        if (agent != nullptr && LoggedIntoVoice(*agent)) sent += each(*agent);
    }
    return sent;
}

// The LOG_IN request of an agent not yet migrated: 1 when one was sent.
int32_t SendLogin(Peripheral& peripheral, Agent& agent) {
    // The id is taken before it is known whether a request is needed, so an agent that needs none
    // still uses one up and the ids sent may have gaps.
    const int32_t invokeID = GetTPInvocationMap().NextQVOInvokeID();
    std::unique_ptr<TPCSTASetAgentStateMsg> request =
        agent_maintenance::CreateInitialSetAgentStateRequestForMM(agent, PeripheralIDOf(peripheral),
                                                                  invokeID);
    if (request == nullptr) return 0;
    Send(peripheral, *request);
    return 1;
}

}  // namespace

int32_t SendAgentLoginsForMM(Peripheral& peripheral, int32_t /*side*/) {
    return ForEachVoiceAgent(peripheral, [&](Agent& agent) { return SendLogin(peripheral, agent); });
}

int32_t SendAgentStatesForMM(Peripheral& peripheral, int32_t /*side*/) {
    return ForEachVoiceAgent(peripheral, [&](Agent& agent) {
        // The login goes out ahead of the state. An agent thus adds 0, 1 or 2 to the sum: 2 when
        // both are sent, 1 when it had migrated earlier and only the state goes out.
        const int32_t logins = SendLogin(peripheral, agent);
        // A second id, because the login request above has taken its own.
        const int32_t invokeID = GetTPInvocationMap().NextQVOInvokeID();
        std::unique_ptr<TPCSTASetAgentStateMsg> request =
            agent_maintenance::CreateFinalSetAgentStateRequestForMM(agent, PeripheralIDOf(peripheral),
                                                                    invokeID);
        if (request == nullptr) return logins;
        Send(peripheral, *request);
        return logins + 1;
    });
}

int32_t SendCallContextForMM(Peripheral& peripheral, int32_t /*side*/) {
    int32_t sent = 0;
    // Active calls sit in buckets, each a chain linked through the calls themselves, so both
    // levels have to be walked.
    for (const auto& bucket : peripheral.Calls().ActiveCalls()) {
        for (PeripheralCall* at = bucket.Head(); at != nullptr; at = at->PeripheralLink().next) {
            // An unchecked cast: it relies on the table holding only Call objects.
            const Call& call = *static_cast<Call*>(at);
            TPCSTAAssociateDataMsg request(PeripheralIDOf(peripheral), 0, 0);
            // Asked before the invoke id is taken, unlike for the agents, so a call left out uses
            // no id.
            if (!call.CreateAssociateDataRequestForMM(request)) continue;
            request.SetInvokeID(GetTPInvocationMap().NextQVOInvokeID());
            LNQTraceMessage("Peripheral::SendCallContextForMM callid %d AgentID %s srcDev %s dstDev %s",
                            call.GetCallID(), request.GetText(TPCSTAAssociateDataMsg::kAGID).c_str(),
                            request.GetText(TPCSTAAssociateDataMsg::kUnnamedText).c_str(),
                            request.GetText(TPCSTAAssociateDataMsg::kUnnamedTextb).c_str());
            Send(peripheral, request);
            ++sent;
        }
    }
    return sent;
}

void SendDtPreCallsToQTF(Peripheral& peripheral, int32_t side) {
    peripheral_statistics::ManagerOf(peripheral).SendDtPreCallsToQTF(side);
}

}  // namespace maintenance_hand_over

namespace {

// Maintenance mode reaches the hand-over of each peripheral through its seam.
class MaintenanceHandOver : public PeripheralStateHandOver {
  public:
    // The seam speaks of PeripheralBase. An object that is not a Peripheral is passed over without
    // a trace, here and in the other three methods.
    void SendAgentLoginsForMM(PeripheralBase& peripheral, int32_t side) override {
        if (Peripheral* p = dynamic_cast<Peripheral*>(&peripheral))
            maintenance_hand_over::SendAgentLoginsForMM(*p, side);
    }
    void SendDtPreCallsToQTF(PeripheralBase& peripheral, int32_t side) override {
        if (Peripheral* p = dynamic_cast<Peripheral*>(&peripheral))
            maintenance_hand_over::SendDtPreCallsToQTF(*p, side);
    }
    void SendCallContextForMM(PeripheralBase& peripheral, int32_t side) override {
        if (Peripheral* p = dynamic_cast<Peripheral*>(&peripheral))
            maintenance_hand_over::SendCallContextForMM(*p, side);
    }
    void SendAgentStatesForMM(PeripheralBase& peripheral, int32_t side) override {
        if (Peripheral* p = dynamic_cast<Peripheral*>(&peripheral))
            maintenance_hand_over::SendAgentStatesForMM(*p, side);
    }
};

}  // namespace

void InstallMaintenanceHandOver() {
    // The seam keeps a pointer, so the object must outlive this call. Being static, it is also the
    // same one when the function is called again.
    static MaintenanceHandOver handOver;
    SetPeripheralStateHandOver(&handOver);
}
