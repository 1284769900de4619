#include "flavour/tdm/agent/tdm_session_times.h"

#include <memory>

#include "controller/global_information.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "model/agent/agent.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/agent_state_times.h"
#include "model/agent/mrd_list_entry.h"

namespace tdm_agent {
namespace {

const AgentSkillGroup* FindInAnyMRD(const Agent& agent, int32_t number) {
    for (int32_t slot = 0; slot < agent.GetNumMRDListEntries(); ++slot) {
        const MRDListEntry* entry = agent.GetMRDListEntryByIndex(slot);
        if (entry == nullptr) continue;
        if (const AgentSkillGroup* m = agent.FindSkillGroupByPeripheralNumberInMRD(number, entry)) return m;
    }
    return nullptr;
}

bool Fill(const char* name, int32_t unit, const Agent& agent, int32_t number, SessionTimes& out,
          const AgentSkillGroup* membership) {
    out = SessionTimes{};
    if (membership == nullptr) membership = FindInAnyMRD(agent, number);
    if (membership == nullptr) {
        const PeripheralBase* peripheral = agent.GetPeripheral();
        QVOTraceMessage(
            FAIL_AGENT, "%s - SkillGroup %d (0x%X) priority=%d unknown for agent %s on Peripheral %d.", name,
            number, static_cast<unsigned>(number), static_cast<int>((number >> 24) & 0xFF),
            agent.GetPeripheralNumber().c_str(), peripheral != nullptr ? peripheral->GetPeripheralID() : -1);
        return false;
    }
    std::unique_ptr<AgentStateTimes> times =
        CreateAgentStateTimes(*membership, unit, GetGlobalInformation()->GetCurrentTime());
    times->Calculate();
    using S = SessionTimes;
    using T = AgentStateTimes;
    static constexpr int kFrom[S::kCount] = {
        T::kNotReady, T::kWorkReady,   T::kWorkNotReady, T::kAvailable,   T::kTalkIn,
        T::kTalkOut,  T::kTalkOther,   T::kBusyOther,    T::kReserved,    T::kHold,
        T::kLoggedOn, T::kTalkAutoOut, T::kTalkPreview,  T::kTalkReserve, T::kInterrupted};
    for (int i = 0; i < S::kCount; ++i) out.values[i] = times->Get(kFrom[i]);
    return true;
}

}  // namespace

bool GetSessionTimes(const Agent& agent, int32_t number, SessionTimes& out,
                     const AgentSkillGroup* membership) {
    return Fill("Agent::GetSessionTimes", AgentStateTimes::kSeconds, agent, number, out, membership);
}

bool GetSessionMilliseconds(const Agent& agent, int32_t number, SessionTimes& out,
                            const AgentSkillGroup* membership) {
    return Fill("Agent::GetSessionMilliseconds", AgentStateTimes::kMilliseconds, agent, number, out,
                membership);
}

}  // namespace tdm_agent
