// The admin tool's text views of one skill group: the counter dump (every bucket counter now and at the
// start of the interval), the agent-count line, and the skill group's line of the skill-group table.
// Each appends to the caller's text; each line is formatted into a bounded buffer first (512 bytes, 256
// for the agent-count line) and a longer line is cut. Main thread only.
#pragma once

#include <string>

class AgentGroupPerform;

class AgentGroupDump {
  public:
    explicit AgentGroupDump(AgentGroupPerform& group) : m_Group(group) {}

    // The identity line, then per counter "Current" (current bucket), "Base" (current half-hour bucket)
    // and their difference. Returns the text.
    std::string& DumpCounters(std::string& text);
    // The skill group's agent counts; the long form (with the outbound-campaign counts) when the QTF of
    // its peripheral ignores skill groups that are not configured.
    std::string& DumpAgentCounts(std::string& text);
    // The table's header and the skill group's line; the PQID column belongs to the TVL program only.
    static std::string& WriteTableHeader(std::string& text, bool withPQID = true);
    std::string& WriteTableLine(std::string& text, bool withPQID = true);

  private:
    AgentGroupPerform& m_Group;
};
