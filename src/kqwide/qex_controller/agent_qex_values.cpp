/*
 * Recomputes values of an MRD entry from the agent's present work, storing them through the
 * entry's setters before handing them back.
 */
#include "kqwide/qex_controller/agent_qex_values.h"

#include "model/agent/agent.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/state/agent_cti_report.h"
#include "model/agent/state/agent_zelvo.h"

namespace agent_qex {

bool UpdateOnHoldStatusForQex(Agent& agent, MRDListEntry& entry) {
    // The entry's own domain selects which work is examined.
    entry.SetOnHoldStatusForQex(agent_zelvo::IsOnHold(agent, entry.GetMRDomainID()));
    return entry.GetOnHoldStatusForQex();
}

int32_t UpdateDirectionForQex(Agent& agent, MRDListEntry& entry) {
    entry.SetDirectionForQex(agent_cti::GetDirectionType(agent, entry.GetMRDomainID()));
    return entry.GetDirectionForQex();
}

bool IsLineChangedForQex(Agent& agent, MRDListEntry& entry) {
    // Any nonzero result counts as a change.
    return agent_zelvo::OnHoldAndLineChange(agent, entry) != 0;
}

}  // namespace agent_qex
