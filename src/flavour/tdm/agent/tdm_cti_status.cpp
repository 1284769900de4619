/*
 * Turns a client status and signature into stored values, CTI reports and, in one case, a QTF
 * request. The installed form passes the agent model's call on to the free SetCTIStatus, which
 * compares with the agent's old values, stores the new ones, reports, and looks last at the voice
 * MRD entry.
 */
#include "flavour/tdm/agent/tdm_cti_status.h"

#include <string>

#include "controller/peripheral_base/peripheral_base.h"
#include "foundation/lnq/lnq_trace.h"
#include "model/agent/agent.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/state/agent_cti_report.h"

namespace tdm_agent {
namespace {

namespace as = agent_state;

// The QTF's agent request for a CTI client status of 0.
constexpr int32_t kAgentStatusRequest = 21;

class TdmCTIStatusForm : public AgentCTIStatusForm {
  public:
    bool SetCTIStatus(Agent& agent, int32_t status, const char* signature, bool requestFlag,
                      bool* changed) override {
        // The qualifier is needed: inside the class the plain name finds this method, which hides
        // the free function.
        const bool any = tdm_agent::SetCTIStatus(agent, status, signature, requestFlag);
        if (changed != nullptr) *changed = any;
        return true;
    }
};

int32_t VoiceReason(const Agent& agent) {
    const MRDListEntry* voice = agent.GetMRDListEntry(kVoiceMRD);
    return voice != nullptr ? voice->GetReasonCode() : 0;
}

}  // namespace

bool SetCTIStatus(Agent& agent, int32_t status, const char* signature, bool requestFlag) {
    // Compared before the store below, which would make the two equal.
    const bool statusChanged = agent.GetCTIClientStatus() != status;
    agent.SetCTIClientStatus(status);
    // A null signature counts as an empty one, so null for an agent that has a signature replaces
    // it and reports a change.
    const std::string text = signature != nullptr ? signature : "";
    bool signatureChanged = false;
    if (text == agent.GetCTISignature()) {
        // The CTI clients hear of the agent (state UNKNOWN: the MRD's own) only when its status changed.
        if (statusChanged)
            agent_cti::UpdateCTIServerAgentState(agent, nullptr, as::UNKNOWN, 0, VoiceReason(agent),
                                                 kVoiceMRD);
    } else {
        signatureChanged = true;
        agent.SetCTISignature(text);
        agent_cti::AddSignatureToLineCalls(agent);
        agent_cti::UpdateCTIServerAgentState(agent, nullptr, as::UNKNOWN, 0, VoiceReason(agent), kVoiceMRD);
    }

    const MRDListEntry* voice = agent.GetMRDListEntry(kVoiceMRD);
    if (voice == nullptr) LNQTraceMessage("Agent::SetCTIStatus - Voice MRD not found!");
    // A missing voice entry counts as logged out, which rules out the request below.
    const int32_t voiceState = voice != nullptr ? voice->GetState() : as::LOGOUT;
    PeripheralBase* peripheral = agent.GetPeripheral();
    // Does not depend on a change: status 0 given twice sends the request twice if the other
    // conditions hold.
    if (peripheral != nullptr && requestFlag && status == 0 && voiceState != as::LOGOUT &&
        agent.GetSkillTargetID() != -1) {
        const int32_t clientType = peripheral->GetClientType();
        if (clientType == 30 || clientType == 51 || clientType == 52)
            GetAgentQTFStatus().SendAgentStatus(*peripheral, agent, kAgentStatusRequest);
    }
    return statusChanged || signatureChanged;
}

void InstallTdmCTIStatusForm() {
    // Static, because the agent model is given its address and the object must outlive this call.
    static TdmCTIStatusForm provider;
    SetAgentCTIStatusForm(&provider);
}

}  // namespace tdm_agent
