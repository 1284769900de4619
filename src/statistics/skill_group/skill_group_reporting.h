// The skill-group statistics as the peripheral's reporting cycles use them: every skill group of a
// peripheral in the order of its skill-group table, and one group's real-time record of SKILL_GROUP_TABLE
// (2) closed with the group's skill target id. The interval record (396 bytes, table 20) is built by
// AgentGroupPerform::ConstructWZUIntervalRecord. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

class AgentGroupPerform;
class PeripheralBase;
class WZUMsg;

namespace skill_group_reporting {

inline constexpr int32_t kSkillGroupTable = 2;

// The peripheral's skill groups, none without its agent tables.
std::vector<AgentGroupPerform*> ListStatistics(PeripheralBase& peripheral);

// The real-time pass for one group: its due and changed values (all of them for PD type 25, none without
// sendFlag) and, when any were written, the end of its record. Returns 1 when a record was appended.
int32_t AppendRTDelta(AgentGroupPerform& group, WZUMsg& message, int32_t messageType, int32_t sendFlag);

}  // namespace skill_group_reporting
