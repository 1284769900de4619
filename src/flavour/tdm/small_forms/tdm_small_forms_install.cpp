/*
 * Plugs the TDM variants into the hooks of the common code: replaceable forms are set by pointer,
 * while the registry read and the skill group publishing are added as listeners. The form objects
 * are static because the hooks keep using them after this function returns.
 */
#include "flavour/tdm/small_forms/tdm_small_forms_install.h"

#include <string>

#include "controller/autocheck/auto_checksum.h"
#include "flavour/tdm/agent_table/tdm_agent_real_time.h"
#include "flavour/tdm/small_forms/skill_group_data_pub.h"
#include "flavour/tdm/small_forms/tdm_admin_requests.h"
#include "flavour/tdm/small_forms/tdm_agent_payloads.h"
#include "flavour/tdm/small_forms/tdm_registry_settings.h"
#include "kqwide/registry/qvo_registry.h"
#include "reporting/realtime/skill_group_real_time_listeners.h"

namespace {

// Answers a snapshot request with the group's data alone; the request id is not passed on. The
// flag is true here and false for a real-time send.
class TdmSkillGroupQexSnapshot : public SkillGroupQexSnapshot {
  public:
    void PublishCallQueuingStatistics(Peripheral& /*peripheral*/, AgentGroupPerform& group,
                                      const std::string& /*requestID*/) override {
        tdm_small_forms::PublishSkillGroupData(group, true);
    }
};

}  // namespace

void InstallTdmSmallForms() {
    static TdmSkillGroupQexSnapshot snapshot;
    SetSkillGroupQexSnapshot(&snapshot);
    autocheck::SetMissingDataTraceText(kTdmAutoChecksumMissingDataTrace);
    static tdm_small_forms::TdmAgentPayloadForm agentPayloads;
    SetAgentPayloadForm(&agentPayloads);
    tdm_small_forms::InstallTdmAdminRequests();
    // The setters above may run again, but a listener added twice would publish each real-time
    // send twice, so a second call stops here.
    static bool listening = false;
    if (listening) return;
    listening = true;
    QVORegistry::ReadOnceListeners().Add([](RegHandle root, const std::string& baseKey) {
        tdm_small_forms::ReadQexServiceSwitch(root, baseKey);
    });
    SkillGroupRealTimeSendListeners().Add([](Peripheral& /*peripheral*/, AgentGroupPerform& group) {
        tdm_small_forms::PublishSkillGroupData(group, false);
    });
}
