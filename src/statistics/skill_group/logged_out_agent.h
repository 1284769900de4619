// LoggedOutAgent: what a skill group keeps, for five minutes, of an agent membership that left it: the
// seconds it had been logged on in the current interval (1 to 300) and the time from which that
// contribution to the five-minute logged-on time shrinks by a second per second. Owned by the skill
// group's AgentGroupPerform (its logged-out list), registered for state transfer. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"

class LoggedOutAgent : public StdObject {
    DECLARE_STD_CLASS(LoggedOutAgent)
  public:
    LoggedOutAgent() = default;
    // `now` in 100 ns units; the contribution starts to shrink 300 - seconds later.
    LoggedOutAgent(int32_t seconds, uint64_t now);
    void DefineFields(int16_t version, int32_t withStatics) override;

    int32_t GetLogonTimeTo5() const { return m_LogonTimeTo5; }
    uint64_t GetAgedTime() const { return m_AgedTime; }

    int32_t m_LogonTimeTo5 = 0;
    uint64_t m_AgedTime = 0;
    ObjectLink m_LoggedOutTo5AgentList;
};
