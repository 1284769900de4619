/*
 * Connects the skill groups' own statistics with the peripheral's reporting: the groups come from
 * its agent tables, and each group writes its changed values straight into the caller's message,
 * which is closed into a record here.
 */
#include "statistics/skill_group/skill_group_reporting.h"

#include "messages/central/wzu/wzu_msg.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "statistics/skill_group/agent_group_perform.h"

namespace skill_group_reporting {

std::vector<AgentGroupPerform*> ListStatistics(PeripheralBase& peripheral) {
    PeripheralAgents* agents = PeripheralAgents::Of(peripheral);
    return agents != nullptr ? agents->ListAgentGroupPerforms() : std::vector<AgentGroupPerform*>{};
}

int32_t AppendRTDelta(AgentGroupPerform& group, WZUMsg& message, int32_t messageType, int32_t sendFlag) {
    const uint32_t before = message.GetMsgLength();
    group.BuildRTDeltas(message, messageType, sendFlag);
    // An unchanged length means the group wrote nothing, so no empty record is closed.
    if (message.GetMsgLength() == before) return 0;
    message.QuickAddEndOfRecord(kSkillGroupTable, group.GetSkillTargetID());
    return 1;
}

}  // namespace skill_group_reporting
