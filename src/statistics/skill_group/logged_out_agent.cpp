/*
 * Works out when a departed agent's contribution starts to shrink, for example 180 s after now for
 * 120 s logged on, and describes the object's fields.
 */
#include "statistics/skill_group/logged_out_agent.h"

IMPLEMENT_STD_CLASS(LoggedOutAgent, StdObject)

LoggedOutAgent::LoggedOutAgent(int32_t seconds, uint64_t now)
    : m_LogonTimeTo5(seconds), m_AgedTime(now + static_cast<uint64_t>(300 - seconds) * 10'000'000ull) {}

void LoggedOutAgent::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_LogonTimeTo5, FT_LONG);
    STD_FIELD(m_AgedTime, FT_TIME);
    STD_FIELD(m_LoggedOutTo5AgentList, FT_OBJECT_LINK);
    (void)withStatics;
}
