// AgentGroupPerform: the skill group's configuration from the central controller's rows.
#include "config/rows/central_rows.h"
#include "controller/time/time_helpers.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq_trace.h"
#include "platform/clock.h"
#include "statistics/skill_group/agent_group_perform.h"

namespace {

// Applies one configuration row from the central controller to the skill group. SetConfiguration
// assigns plain values directly, passes texts to setters and turns the packed update time into a
// file time. The skill target, priority and routing domain are only compared with the row, so the
// group keeps its own identity when they differ. The text setters below go through this helper,
// which frees the old block before it copies, so the new text must not point into the member it
// replaces. A null text leaves the member null.
void ReplaceConfigText(char*& member, const char* text) {
    FreeFieldBlock(member);
    member = text != nullptr ? CopyFieldText(text) : nullptr;
}

}  // namespace

void AgentGroupPerform::SetConfiguration(const config_rows::SkillGroupConfigRecord& record) {
    SetLastHHUpdateTime(record.GetLastHHUpdateTime());
    SetExtension(record.GetExtension().c_str());
    SetConfigParam(record.GetConfigParam().c_str());
    SetEnterpriseName(record.GetEnterpriseName().c_str());
    SetDescription(record.GetDescription().c_str());
    m_UserDeletable = record.GetUserDeletable();
    SetPeripheralName(record.GetPeripheralName().c_str());
    m_PQID = record.GetPQID();
    m_DepartmentID = record.GetDepartmentID();
    m_AvailableHoldoffDelay = record.GetAvailableHoldoffDelay();
    m_BaseSkillTargetID = record.GetBaseSkillTargetID();
    // A mismatch in this or the next two checks is only traced: the rest of the row still applies.
    if (record.GetSkillTargetID() != m_SkillTargetID)
        QVOTraceMessage(FAIL_CONFIG, "AgentGroupPerform::SetConfiguration - STID:%d does not match %d!",
                        m_SkillTargetID, record.GetSkillTargetID());
    if (record.GetPriority() != m_Priority)
        QVOTraceMessage(FAIL_CONFIG, "AgentGroupPerform::SetConfiguration - Pri:%d does not match %d!",
                        m_Priority, record.GetPriority());
    if (record.GetMRDomainID() != m_MRDomainID)
        QVOTraceMessage(FAIL_CONFIG, "AgentGroupPerform::SetConfiguration - MRDID:%d does not match %d!",
                        m_MRDomainID, record.GetMRDomainID());
    // Only a group that is its own base takes a new number. Group 5001 with base 5001 is
    // renumbered, while with base 5000 it keeps its number.
    if (record.GetBaseSkillTargetID() == m_SkillTargetID &&
        record.GetPeripheralNumber() != m_PeripheralNumber)
        Renumber(record.GetPeripheralNumber());
    m_IsIPTA = record.GetIsIPTA();
    m_IsDefaultEntry = record.GetIsDefaultEntry();
}

// The number is assigned first because the two calls after it take no argument and can learn it
// only from the member.
void AgentGroupPerform::Renumber(int32_t number) {
    m_PeripheralNumber = number;
    SetHashKeys();
    SetBucketPeripheralNumbers();
}

void AgentGroupPerform::SetLastHHUpdateTime(int32_t dosDateTime) {
    const uint32_t packed = static_cast<uint32_t>(dosDateTime);
    uint64_t fileTime = 0;
    const platform::CalendarTime calendar = platform::UnpackDosDateTime(packed);
    // A packed value of 0 unpacks to month 0 and day 0, so an empty time ends up here and is
    // stored as 0.
    if (calendar.month < 1 || calendar.day < 1 || !platform::CalendarToFileTime(calendar, &fileTime)) {
        if ((LNQGetTraceMask() & 0x1) != 0)
            LNQTraceMessage(
                "AgentGroupPerform::SetConfiguration - Invalid LastHHUpdateTime specified 0x%x %d/%d", packed,
                m_PeripheralNumber, m_Priority);
        m_LastHHUpdateTime = 0;
        return;
    }
    m_LastHHUpdateTime = fileTime;
}

void AgentGroupPerform::SetEnterpriseName(const char* text) {
    ReplaceConfigText(m_EnterpriseName, text);
}

void AgentGroupPerform::SetDescription(const char* text) {
    ReplaceConfigText(m_Description, text);
}

void AgentGroupPerform::SetPeripheralName(const char* text) {
    ReplaceConfigText(m_PeripheralName, text);
}
