// The agent's state as text for the operator's admin requests and monitor commands: the skill-group table
// (one row per membership with its 15 state times in seconds), the full agent dump, the peripheral-wide
// skill-group dump and the statistics key/value text of one MRD and skill group that operator tools parse.
// Texts are appended to the caller's string; nothing in the model changes. Secrets never appear: a
// password prints as "<set>" or "<empty>". Main thread only.
#pragma once

#include <cstdint>
#include <string>

class Agent;

namespace agent_dump {

// Filters of the skill-group rows.
struct RowFilter {
    int32_t skillGroupNumber = -1;  // a skill-group peripheral number, -1 all
    int32_t state = -1;             // an agent state, -1 all
    bool showLogout = true;         // rows in LOGOUT are written
    int32_t mrdID = -1;             // -1 all MRDs
};

void AppendSkillGroupHeader(std::string& text);
void AppendSkillGroupRows(Agent& agent, const RowFilter& filter, std::string& text);
// The header, every row, the agent's settings, its MRD entries and its instrument.
void AppendAgentDump(Agent& agent, std::string& text);
// The header and every row, then the interval data of each membership of the skill group (-1 all).
void AppendPeripheralSkillGroupDump(Agent& agent, int32_t skillGroupNumber, std::string& text);
// Alternating key and value lines ("Key\n", "value\n", values cut to 9 characters) for the MRD and the
// membership of that skill-group skill target id; every value 0 without the entry or the membership.
void AppendStatisticsKeyValues(Agent& agent, int32_t mrdID, int32_t skillGroupSkillTargetID,
                               std::string& text);
// The agent's tasks in the MRD as key and value lines, each task opened by a "[NEWTASK]" line: its id
// ("day.key.sequence", whole), MRD, peripheral, agent, state, skill group, service and the five state
// durations in seconds (numbers cut to 9 characters as above); empty without the entry or its tasks.
void AppendTaskKeyValues(Agent& agent, int32_t mrdID, std::string& text);
// How a secret appears in a dump.
const char* SecretText(const std::string& secret);

}  // namespace agent_dump
