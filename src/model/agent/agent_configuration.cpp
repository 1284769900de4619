// Agent: the application of the central controller's configuration record and the records the agent
// builds from itself.
#include <cstring>

#include "controller/peripheral_base/peripheral_base.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq_trace.h"
#include "model/agent/agent.h"
#include "model/agent/agent_config.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_config_peripheral.h"
#include "model/agent/seams/agent_group_statistics.h"
#include "model/agent/seams/agent_peripheral_tables.h"
#include "model/agent/seams/agent_priority_groups.h"
#include "model/agent/seams/agent_state_records.h"

namespace {

namespace as = agent_state;

// Elements of the agent's real-time record for a skill group configured again and one dropped while it
// still has tasks.
constexpr int32_t kElementSkillGroupConfigured = 5;
constexpr int32_t kElementSkillGroupUnconfigured = 6;

// A heap text member takes a copy of `text` (none for an empty text).
void AssignConfigText(char*& member, const std::string& text) {
    // The old block is released before the copy is stored, so applying a record again leaves no
    // earlier copy behind. Empty text becomes a null pointer rather than an empty string, so code
    // that reads these members directly has to allow for null.
    FreeFieldBlock(member);
    member = text.empty() ? nullptr : CopyFieldText(text.c_str());
}

// Whether an MRD entry is logged in (neither LOGOUT nor never reported).
bool IsLoggedIn(const MRDListEntry& entry) {
    return entry.GetState() != as::LOGOUT && entry.GetState() != as::UNKNOWN;
}

// The state a newly configured skill group of a logged-in MRD logs in with.
int32_t LoginStateFor(int32_t mrdState) {
    // Only NOT_READY passes through unchanged. An MRD in TALKING or HOLD gives BUSY_OTHER, and a
    // state not listed gives NOT_ACTIVE. SetConfiguration asks only after IsLoggedIn, so LOGOUT
    // and UNKNOWN do not reach the default from there.
    switch (mrdState) {
        case as::NOT_READY:
            return as::NOT_READY;
        case as::TALKING:
        case as::WORK_READY:
        case as::RESERVED:
        case as::HOLD:
        case as::ACTIVE:
        case as::PAUSED:
            return as::BUSY_OTHER;
        default:
            return as::NOT_ACTIVE;
    }
}

}  // namespace

// Applies a record in a fixed order: identity check, plain fields, CleanupSkillGroups to mark the
// present memberships, then one pass over the record's skill groups that clears the marks of those
// still wanted. What stays marked is left for RemoveUnconfiguredSkillGroups. Logins and logouts
// are issued along the way, but only for non-voice MRDs in which the agent is logged in.
void Agent::SetConfiguration(const AgentConfig& record, bool configured) {
    if (configured) {
        m_Configured = 1;
        // An id of -1 means the agent has none yet, so it takes the record's. An agent that
        // already has one keeps it, and the comparison below then rejects a record meant for
        // another agent.
        if (m_SkillTargetID == -1) SetSkillTargetID(record.SkillTargetID);
    } else {
        m_Configured = 0;
        SetSkillTargetID(record.SkillTargetID);
    }
    // With agent id 5001 and a configured record for 5002, the mismatch is traced and no field,
    // membership or service is taken from the record.
    if (record.SkillTargetID != m_SkillTargetID) {
        LNQTraceMessage("Agent::SetConfiguration - STID:%d does not match %d!", record.SkillTargetID,
                        m_SkillTargetID);
        return;
    }
    m_ConfigParam = record.ConfigParam;
    SetPasswords(record.Password, record.Enc2Password);
    m_AgentTraceMode = record.AgentTraceMode;
    m_AgentDeskSettingsID = record.AgentDeskSettingsID;
    m_TempAgent = record.TempAgent;
    m_LoginDisabled = record.LoginDisabled;
    AssignConfigText(m_EnterpriseName, record.EnterpriseName);
    AssignConfigText(m_FirstName, record.FirstName);
    AssignConfigText(m_LastName, record.LastName);
    AssignConfigText(m_LoginName, record.LoginName);
    AssignConfigText(m_Description, record.Description);
    // Unlike the texts above, an empty terminal name does not clear the present one.
    if (!record.TerminalName.empty()) SetTerminalName(record.TerminalName.c_str());
    m_UserDeletable = record.UserDeletable;
    m_DepartmentID = record.DepartmentID;
    m_SSOEnabled = record.SSOEnabled;
    m_VerificationStatus = record.VerificationStatus;
    m_DefaultSkillGroupSkillTargetID = record.DefaultSkillGroupSkillTargetID;

    AgentConfigPeripheral& peripheralSide = GetAgentConfigPeripheral();
    bool sent = false;
    // The reservation comes before CleanupSkillGroups because that call can already issue logouts
    // for this agent.
    if (m_Peripheral != nullptr) peripheralSide.ReserveAgentRecord(*m_Peripheral, *this);
    // This has to run before the loop below: it takes the configured flag from every membership,
    // and the loop gives it back to those the record names. In the opposite order the groups just
    // assigned would lose it again.
    CleanupSkillGroups(&record, &sent);

    AgentGroupStatistics& statistics = GetAgentGroupStatistics();
    const int32_t peripheralID = m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1;
    // Without a peripheral there are no group tables to search, so the loop does not run at all. A
    // group the peripheral does not know is traced and skipped, and the rest of the record still
    // applies.
    for (int32_t i = 0; i < record.GetNumSkillGroups() && m_Peripheral != nullptr; ++i) {
        const AgentConfigSkillGroup& item = record.GetSkillGroup(i);
        AgentGroupPerform* group = GetPeripheralAgentTables().FindAgentGroupPerformBySkillTargetID(
            *m_Peripheral, item.SkillTargetID);
        if (group == nullptr) {
            LNQTraceMessage(
                "Agent::SetConfiguration - SkillGroup SkillTargetID %d unknown for agent %s on "
                "Peripheral %d.",
                item.SkillTargetID, GetPeripheralNumber().c_str(), peripheralID);
            continue;
        }
        // Voice groups get their membership here too; only the login handling further down is left
        // out for them.
        const bool login =
            AssignConfiguredSkillGroup(*group, configured, statistics.GetPQID(*group), item.AttributeIDs);
        const int32_t mrdID = statistics.GetMRDomainID(*group);
        if (mrdID == kVoiceMRD) continue;
        MRDListEntry* entry = GetMRDListEntry(mrdID);
        if (entry == nullptr) {
            LNQTraceMessage("Agent::SetConfiguration -  MRD not found for Agent %s -%s Domain ID %d!",
                            GetPeripheralNumber().c_str(), m_ExtensionString.c_str(), mrdID);
            continue;
        }
        AgentSkillGroup* membership = FindSkillGroupInMRD(item.SkillTargetID, entry);
        if (membership == nullptr) {
            LNQTraceMessage(
                "Agent::SetConfiguration - Agent skill group not found for Agent (%s - %s)  "
                "SkillTargetID - %d",
                GetPeripheralNumber().c_str(), m_ExtensionString.c_str(), item.SkillTargetID);
            continue;
        }
        // Nothing is sent for an MRD that is not logged in. In LOGOUT, a default-entry group gets
        // back the mark that AssignConfiguredSkillGroup has just cleared. It is then a candidate
        // for RemoveUnconfiguredSkillGroups, and a later configuration that finds it in LOGOUT
        // asks for a login.
        if (!IsLoggedIn(*entry)) {
            if (entry->GetState() == as::LOGOUT && statistics.IsDefaultEntry(*group) != 0)
                membership->SetSkillGroupNotRemoved(true);
        } else if (login) {
            peripheralSide.SkillGroupLogin(*m_Peripheral, *this, mrdID, item.SkillTargetID,
                                           LoginStateFor(entry->GetState()));
            sent = true;
        }
    }
    m_Supervisor = record.Supervisor;
    // The record's list replaces the old services instead of being merged with them, so a service
    // missing from the record is gone afterwards.
    m_AgentServices.RemoveAll();
    for (int32_t type : record.Services) m_AgentServices.Add(type);
    // The flag may have been set by CleanupSkillGroups or by a login in the loop, so a record that
    // only drops groups is closed as well.
    if (sent && m_Peripheral != nullptr) peripheralSide.CloseAgentRecord(*m_Peripheral, *this);
}

// Marks memberships for removal but deletes none, because tasks may still be running in them. A
// null record counts as naming no groups, so every membership ends up marked. *sent is set to true
// when something was issued and is otherwise left as the caller had it.
void Agent::CleanupSkillGroups(const AgentConfig* record, bool* sent) {
    if (sent == nullptr) {
        LNQTraceMessage("Agent::CleanupSkillGroups - SentDataToRouter is NULL!");
        return;
    }
    for (int32_t slot = 0; slot < m_MRDList.GetSize(); ++slot) {
        MRDListEntry* entry = GetMRDListEntryByIndex(slot);
        if (entry == nullptr) continue;
        const bool voice = entry->GetMRDomainID() == kVoiceMRD;
        for (int32_t j = 0; j < entry->GetNumSkillGroups(); ++j) {
            AgentSkillGroup* membership = entry->GetSkillGroup(j);
            if (membership == nullptr) continue;
            // Cleared even for groups the record still names; AssignConfiguredSkillGroup sets it
            // again for those.
            membership->SetSkillGroupMemberConfigured(false);
            // Voice memberships are marked without a look at the record and without any logout.
            // The ones still wanted lose the mark in AssignConfiguredSkillGroup.
            if (voice) {
                membership->SetSkillGroupNotRemoved(true);
                continue;
            }
            const int32_t id = membership->GetSkillTargetID();
            if (record != nullptr && record->HasSkillGroup(id)) continue;
            membership->SetSkillGroupNotRemoved(true);
            // For an MRD that is not logged in the mark is enough, since there is no login to end.
            if (!IsLoggedIn(*entry) || m_Peripheral == nullptr) continue;
            membership->ClearAttributeIDs();
            if (membership->GetNumTasksInProgress() > 0) {
                // The tasks still run in the skill group: it leaves when they end.
                membership->SetHasBeenUnconfigured(true);
                GetAgentConfigPeripheral().AgentStateElement(*m_Peripheral, *this,
                                                             kElementSkillGroupUnconfigured, id);
            } else {
                GetAgentConfigPeripheral().SkillGroupLogout(*m_Peripheral, *this, entry->GetMRDomainID(), id,
                                                            0);
            }
            *sent = true;
        }
    }
}

// Adds or refreshes one membership and returns whether it needs a login. The caller must still
// check that the MRD is logged in, and it ignores the result for voice.
bool Agent::AssignConfiguredSkillGroup(AgentGroupPerform& group, bool configured, int32_t pqID,
                                       const int32_t* attributeIDs) {
    AgentGroupStatistics& statistics = GetAgentGroupStatistics();
    const int32_t id = statistics.GetSkillTargetID(group);
    const int32_t mrdID = statistics.GetMRDomainID(group);
    // This has to be asked before AddSkillGroup, after which the group would be found in any case.
    const bool isNew = FindSkillGroupInMRD(id, GetMRDListEntry(mrdID)) == nullptr;
    AgentSkillGroup* membership = AddSkillGroup(id, mrdID, statistics.GetPeripheralNumber(group), configured);
    membership->SetSkillGroupMemberConfigured(configured);
    GetAgentPriorityGroups().MembershipConfigured(*this, *membership, configured);
    membership->SetPQSkillGroup(pqID);
    if (attributeIDs != nullptr) {
        membership->SetAttributeIDs(attributeIDs);
    } else {
        membership->ClearAttributeIDs();
    }
    bool login = isNew;
    if (mrdID != kVoiceMRD) {
        // The group was dropped while tasks ran and has now come back before they ended. It was
        // never logged out, so a state element reports the return and no login is needed.
        if (membership->HasBeenUnconfigured()) {
            membership->SetHasBeenUnconfigured(false);
            if (m_Peripheral != nullptr)
                GetAgentConfigPeripheral().AgentStateElement(*m_Peripheral, *this,
                                                             kElementSkillGroupConfigured, id);
            login = false;
        } else if (membership->IsSkillGroupNotRemoved() && membership->GetState() == as::LOGOUT) {
            // A membership that was marked for removal but is still present is not new, yet in
            // LOGOUT it needs a login just as a new one does.
            login = true;
        }
    }
    // Cleared last because the branch above still reads the mark. From here on
    // RemoveUnconfiguredSkillGroups leaves the membership alone.
    membership->SetSkillGroupNotRemoved(false);
    return login;
}

// Copies the agent's own fields and services into a fresh record that the caller owns. Memberships
// are not copied, so the result does not describe the agent's skill groups.
std::unique_ptr<AgentConfig> Agent::BuildAgentConfig() const {
    auto record = std::make_unique<AgentConfig>();
    record->UpdateType = 3;
    record->SkillTargetID = m_SkillTargetID;
    record->DepartmentID = m_DepartmentID;
    // -1 stands for an agent without a peripheral.
    record->PeripheralID = m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1;
    record->AgentTraceMode = m_AgentTraceMode;
    record->AgentDeskSettingsID = m_AgentDeskSettingsID;
    record->TempAgent = m_TempAgent;
    record->LoginDisabled = m_LoginDisabled;
    record->Supervisor = m_Supervisor;
    record->UserDeletable = m_UserDeletable;
    record->Password = m_Password;
    record->Enc2Password = m_Enc2Password;
    record->PeripheralNumber = GetPeripheralNumber();
    record->EnterpriseName = GetEnterpriseName();
    record->FirstName = GetFirstName();
    record->LastName = GetLastName();
    record->LoginName = GetLoginName();
    record->Description = GetDescription();
    record->TerminalName = GetTerminalName();
    record->ConfigParam = m_ConfigParam;
    record->DefaultSkillGroupSkillTargetID = m_DefaultSkillGroupSkillTargetID;
    record->SSOEnabled = m_SSOEnabled;
    record->VerificationStatus = m_VerificationStatus;
    record->CopyServices(GetAgentServices());
    return record;
}

// Second half of the removal that CleanupSkillGroups starts. Marked memberships that are still
// active are passed over and keep their mark, so a later call can take them. Those that remain in
// the entry then begin a new day.
void Agent::RemoveUnconfiguredSkillGroups() {
    for (int32_t slot = 0; slot < m_MRDList.GetSize(); ++slot) {
        MRDListEntry* entry = GetMRDListEntryByIndex(slot);
        if (entry == nullptr) continue;
        for (int32_t j = 0; j < entry->GetNumSkillGroups(); ++j) {
            AgentSkillGroup* membership = entry->GetSkillGroup(j);
            if (membership == nullptr || membership->IsActive() || !membership->IsSkillGroupNotRemoved())
                continue;
            membership->SetSkillGroupNotRemoved(false);
            RemoveSkillGroup(entry, membership->GetSkillTargetID(),
                             membership->GetSkillGroupPeripheralNumber(1));
        }
        for (int32_t j = 0; j < entry->GetNumSkillGroups(); ++j)
            if (AgentSkillGroup* membership = entry->GetSkillGroup(j)) membership->BeginNewDay();
    }
}

bool Agent::IsNVPeripheralNumber() const {
    // The second character is read only when the first one matched. "nv100" gives true, while "N"
    // compares its terminator with 'V' and gives false.
    return m_PeripheralNumber != nullptr && (m_PeripheralNumber[0] == 'N' || m_PeripheralNumber[0] == 'n') &&
           (m_PeripheralNumber[1] == 'V' || m_PeripheralNumber[1] == 'v');
}

std::vector<int32_t> Agent::GetAgentServices() const {
    std::vector<int32_t> types;
    for (int32_t i = 0; i < m_AgentServices.GetSize(); ++i) types.push_back(m_AgentServices.GetAt(i));
    return types;
}

// Makes this agent the one the entry's memberships point to, then stores the entry in the first
// empty slot. With slots A, null, B the entry lands at index 1 and the size stays 3. List
// positions can therefore be null, which is why loops over the slots test each entry.
void Agent::AdoptMRDListEntry(MRDListEntry* entry) {
    if (entry == nullptr) return;
    for (int32_t j = 0; j < entry->GetNumSkillGroups(); ++j)
        if (AgentSkillGroup* membership = entry->GetSkillGroup(j)) membership->SetAgent(this);
    for (int32_t i = 0; i < m_MRDList.GetSize(); ++i) {
        if (m_MRDList.GetAt(i) == nullptr) {
            m_MRDList.SetAt(i, entry);
            return;
        }
    }
    m_MRDList.Add(entry);
}
