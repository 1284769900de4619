/*
 * Applies skill group configuration rows to a peripheral and passes the change on. A row adds,
 * deletes or updates the statistics object in the peripheral's agent tables, where a skill group
 * is found by its skill target id or by a key made of number and priority. Afterwards the row goes
 * to the CTI servers and, for the voice domain, to the QTF. An object must leave the tables before
 * its number changes or it is destroyed, and the count of skill groups moves with it. The install
 * function makes all this reachable through the rows seam and the QTF's configuration download.
 */
#include "statistics/skill_group/tables/skill_group_configuration.h"

#include <mutex>
#include <string>

#include "config/config_table_objects.h"
#include "config/kq_config_tables.h"
#include "config/model_objects/cti_config_update.h"
#include "config/qtf_config/qtf_config_entries.h"
#include "config/rows/central_rows.h"
#include "controller/global_information.h"
#include "controller/perf_counters/qvo_perf_counters.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "model/agent/agent.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_cti_configuration.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_config_download.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/services/skill_group_table_rows.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"
#include "platform/message_table.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "statistics/skill_group/skill_group_peripheral.h"
#include "statistics/skill_group/tables/new_skill_group_agents.h"

QVO_SEAM_DEFINE(NewSkillGroupAgents)

namespace skill_group_config {

namespace {

// This mask bit switches only the traces of normal changes and of unknown operations; the failure
// traces and event reports here do not ask for it.
bool TraceSkillGroupTables() {
    return (LNQGetTraceMask() & 0x80) != 0;
}

// Grows the record by four bytes and stores the value there. The offset is taken before the
// resize, and the pointer after it, because a resize may move the buffer. Negative values keep
// their bit pattern: -1 is stored as 0xFFFFFFFF.
void AppendWord(std::vector<uint8_t>& out, int32_t value) {
    const size_t at = out.size();
    out.resize(at + 4);
    platform::StoreU32(out.data() + at, static_cast<uint32_t>(value));
}

// Every agent of the peripheral becomes a configured member of the default skill group.
void AddDefaultSkillGroupToAllAgents(Peripheral& peripheral, PeripheralAgents& agents,
                                     AgentGroupPerform& group) {
    for (Agent* agent : agents.ListAgents()) {
        // An agent that already has this membership keeps it as it is. The case is traced and the
        // loop goes on, so one such agent does not keep the others from joining.
        if (agent->FindSkillGroup(group.GetSkillTargetID(), group.GetMRDomainID()) != nullptr) {
            QVOTraceMessage(
                FAIL_AGENT,
                "Peripheral::AddDefaultSkillGroupToAllAgents - Agent Skill Group object for default skill "
                "group with STID '%d' already exists for agent '%d', mrDomainID '%d', peripheral '%d'",
                group.GetSkillTargetID(), agent->GetSkillTargetID(), group.GetMRDomainID(),
                peripheral.GetPeripheralID());
            continue;
        }
        agent->AddSkillGroup(group.GetSkillTargetID(), group.GetMRDomainID(), group.GetPeripheralNumber(),
                             true);
    }
}

// The key a skill group is filed under: its number with the priority in the top 8 bits (a base skill
// group's is its peripheral number).
int32_t SkillGroupKey(int32_t number, int32_t priority) {
    // Only the low 8 bits of the priority count. Number 12 with priority 0 has the key 12; with
    // priority 2 it is (2 << 24) | 12 = 33554444. For a skill group with a priority the number
    // keeps only its low 24 bits, so that it cannot run into the priority.
    if ((priority & 0xFF) == 0) return number;
    return static_cast<int32_t>((static_cast<uint32_t>(priority & 0xFF) << 24) |
                                (static_cast<uint32_t>(number) & 0xFFFFFFu));
}

AgentGroupPerform* AddAgentGroupPerform(Peripheral& peripheral, PeripheralAgents& agents,
                                        const config_rows::SkillGroupConfigRecord& record) {
    const int32_t peripheralID = peripheral.GetPeripheralID();
    // Both ways of finding a skill group must stay unique, so a row is refused if either its key
    // or its id is taken. Number 12 may exist with priorities 0 and 1 side by side, but not twice
    // with the same priority.
    if (agents.FindAgentGroupPerformByPeripheralNumber(
            SkillGroupKey(record.GetPeripheralNumber(), record.GetPriority())) != nullptr ||
        agents.FindAgentGroupPerformBySkillTargetID(record.GetSkillTargetID()) != nullptr) {
        QVOTraceMessage(FAIL_CONFIG,
                        "Peripheral::AddAgentGroupPerform - AgentGroupPerform %d already added on PID:%d!",
                        record.GetPeripheralNumber(), peripheralID);
        return nullptr;
    }
    auto* group = new AgentGroupPerform(AgentGroupPerform::kDefaultBuckets, record.GetPeripheralNumber(),
                                        static_cast<int16_t>(record.GetPriority()), record.GetSkillTargetID(),
                                        GetSkillGroupPeripheral().GetPeriphHalfHour(peripheral), &peripheral,
                                        record.GetMRDomainID());
    group->Register();
    // The row's values are set before the object is filed, so that a lookup never meets a half
    // configured skill group. The count goes up only for objects that were filed.
    group->SetConfiguration(record);
    agents.HashInAgentGroupPerform(*group);
    agents.CountAgentGroups(1);
    return group;
}

void RemoveAgentGroupPerform(PeripheralAgents& agents, AgentGroupPerform& group) {
    // Out of the tables first, so that no lookup can return a destroyed object. The reference is
    // dead after the next line, and callers must not use the skill group again.
    agents.HashOutAgentGroupPerform(group);
    DestroyObject(&group);
    agents.CountAgentGroups(-1);
}

// Removes by key, not by plain number: a skill group with a priority is found only if the caller
// has built the key with SkillGroupKey. A key that is not filed is traced and changes nothing.
void RemoveAgentGroupPerform(Peripheral& peripheral, PeripheralAgents& agents, int32_t key) {
    AgentGroupPerform* group = agents.FindAgentGroupPerformByPeripheralNumber(key);
    if (group == nullptr) {
        QVOTraceMessage(FAIL_MESSAGE,
                        "Peripheral::RemoveAgentGroupPerform - AgentGroup %d not found on PID:%d!", key,
                        peripheral.GetPeripheralID());
        return;
    }
    RemoveAgentGroupPerform(agents, *group);
}

// An update: out of the tables, configured (a base skill group may take a new number), back in. Groups
// still filed under the base's old number follow it.
void UpdateAgentGroupPerform(PeripheralAgents& agents, AgentGroupPerform& group,
                             const config_rows::SkillGroupConfigRecord& record) {
    // The old number is read before SetConfiguration overwrites it; it is needed below to find the
    // groups that have to follow.
    const int32_t oldNumber = group.GetPeripheralNumber();
    agents.HashOutAgentGroupPerform(group);
    group.SetConfiguration(record);
    agents.HashInAgentGroupPerform(group);
    const int32_t newNumber = group.GetPeripheralNumber();
    // The return is needed for more than speed. With an unchanged number, the search below would
    // find the base skill group just filed again, on every pass.
    if (newNumber == oldNumber) return;
    // Each pass takes one skill group out, gives it the new number and files it again, so the
    // lookup under the old number moves on to the next one until none is left.
    while (AgentGroupPerform* related = agents.FindAgentGroupPerformByPeripheralNumber(oldNumber)) {
        agents.HashOutAgentGroupPerform(*related);
        related->Renumber(newNumber);
        agents.HashInAgentGroupPerform(*related);
    }
}

// The QTF's skill group entry (kind 5) of a skill group, from its configuration row or from its
// statistics object (both answer the same getters).
template <class SkillGroup>
qtf_config::SkillGroupConfigEntry SkillGroupEntry(const SkillGroup& group) {
    // The message for a single row and the full download are both filled here, so a field added in
    // this place reaches the QTF both ways.
    qtf_config::SkillGroupConfigEntry entry;
    entry.m_SkillTargetID = group.GetSkillTargetID();
    entry.m_PeripheralNumber = group.GetPeripheralNumber();
    entry.m_AvailableHoldoffDelay = group.GetAvailableHoldoffDelay();
    entry.m_Priority = static_cast<int16_t>(group.GetPriority());
    entry.m_MRDomainID = group.GetMRDomainID();
    entry.m_IsIPTA = group.GetIsIPTA();
    entry.m_IsDefaultEntry = group.GetIsDefaultEntry();
    entry.m_UserDeletable = group.GetUserDeletable();
    entry.m_Extension = group.GetExtension();
    entry.m_ConfigParam = group.GetConfigParam();
    entry.m_EnterpriseName = group.GetEnterpriseName();
    entry.m_Description = group.GetDescription();
    entry.m_PeripheralName = group.GetPeripheralName();
    return entry;
}

void TellQTF(Peripheral& peripheral, const config_rows::SkillGroupConfigRecord& record) {
    // Nothing is sent while the link state is null, nor for a domain other than voice.
    if (peripheral.GetState() == QTF_NULL || record.GetMRDomainID() != kVoiceMRD) return;
    const qtf_config::SkillGroupConfigEntry entry = SkillGroupEntry(record);
    qtf_config::ConfigMessage message(peripheral.GetPeripheralID(), record.GetOperation(),
                                      qtf_config::kEntrySkillGroup);
    // If an entry cannot be encoded the message is dropped whole, and a partly filled one is never
    // sent. The change to the tables has been made by then and stays.
    if (!qtf_config::AppendEntry(message, entry)) {
        QVOTraceMessage(
            FAIL_MESSAGE,
            "Peripheral::ConfigureSkillGroupTable - SkillGroupConfigEntry VString encoding failed!");
        return;
    }
    peripheral.SendQTFMessage(qtf_config::QTF_CONFIGURE_REQ, message.Data(), message.Size());
}

// The QTF's configuration download, kind 5: every skill group of the peripheral's key table, bucket by
// bucket, whatever its media routing domain.
bool WriteQTFSkillGroups(Peripheral& peripheral, ConfigKindWriter& writer) {
    // The first entry the writer does not take ends the download with false; skill groups after it
    // are not tried.
    for (AgentGroupPerform* group : PeripheralAgents::Of(peripheral).ListAgentGroupPerforms())
        if (!writer.Append(SkillGroupEntry(*group))) return false;
    return true;
}

// The placeholders follow the argument order of the event reports below: number, priority,
// peripheral id.
const platform::MessageText kSkillGroupConfigEventTexts[] = {
    {kEventSkillGroupPresent, "Skill group %1 (priority %2) of peripheral %3 is configured already."},
    {kEventSkillGroupDeleteMissing,
     "Skill group %1 (priority %2) of peripheral %3 to be deleted is not configured."},
    {kEventSkillGroupUpdateMissing,
     "Skill group %1 (priority %2) of peripheral %3 to be updated is not configured."},
};

// Hands the seam's calls to the functions of this namespace. The qualified names matter: without
// them the calls would find the member functions of the same name and recurse.
struct Provider : SkillGroupTableRows {
    bool ConfigureSkillGroupTable(QVOCtrlBlock& block, Peripheral& peripheral,
                                  const config_rows::SkillGroupConfigRecord& record) override {
        skill_group_config::ConfigureSkillGroupTable(block, peripheral, record);
        return true;
    }
    void RemoveAllAgentGroupPerforms(Peripheral& peripheral) override {
        skill_group_config::RemoveAllAgentGroupPerforms(peripheral);
    }
};

}  // namespace

// Builds the record from the row alone, so it works just as well for a skill group that has been
// deleted. It holds 11 words, 44 bytes, followed by six strings; the order is the layout the
// receiver reads, so a new value cannot simply be put in between.
std::vector<uint8_t> SkillGroupCtiRecord(QVOCtrlBlock& block,
                                         const config_rows::SkillGroupConfigRecord& record) {
    std::vector<uint8_t> out;
    AppendWord(out, record.GetSkillTargetID());
    AppendWord(out, record.GetPeripheralNumber());
    AppendWord(out, record.GetAvailableHoldoffDelay());
    // The mask keeps a negative priority from filling the upper half: -1 goes out as 0x0000FFFF.
    AppendWord(out, record.GetPriority() & 0xFFFF);  // 16 bits, then two zero bytes
    for (int32_t value : {record.GetMRDomainID(), record.GetIsIPTA(), record.GetIsDefaultEntry(),
                          record.GetUserDeletable(), record.GetPeripheralID(), 0, record.GetPQID()})
        AppendWord(out, value);
    std::string queueName;
    // A row without a precision queue, or with one the tables do not know, leaves the name empty.
    // The empty string is still appended, so the number of strings stays the same.
    if (record.GetPQID() > 0)
        if (PrecisionQueue* queue = KQConfigTables(block).FindPrecisionQueue(record.GetPQID()))
            queueName = queue->m_EnterpriseName;
    for (const std::string& text :
         {record.GetExtension(), record.GetConfigParam(), record.GetEnterpriseName(), record.GetDescription(),
          record.GetPeripheralName(), queueName})
        cti_config_update::AppendFloatingString(out, text);
    return out;
}

// Operation 1 adds, 2 deletes and 3 updates. Skill groups are looked up by the row's skill target
// id, since number and priority may differ from what is configured.
void ConfigureSkillGroupTable(QVOCtrlBlock& block, Peripheral& peripheral,
                              const config_rows::SkillGroupConfigRecord& record) {
    PeripheralAgents& agents = PeripheralAgents::Of(peripheral);
    KQConfigTables tables(block);
    const int32_t peripheralID = peripheral.GetPeripheralID();
    const int32_t id = record.GetSkillTargetID();
    const int32_t number = record.GetPeripheralNumber();
    const int32_t priority = record.GetPriority();
    switch (record.GetOperation()) {
        case 1: {
            tables.AddSkillTarget(id, &peripheral);
            // A repeated add is reported and leaves the existing object, its statistics and its
            // memberships untouched. It does not act as an update.
            if (agents.FindAgentGroupPerformBySkillTargetID(id) != nullptr) {
                LNQ::ReportEventI3(kEventSkillGroupPresent, 0, 0, number, priority, peripheralID);
                break;
            }
            AddAgentGroupPerform(peripheral, agents, record);
            // The lookup by id shows whether the add was accepted. If number 12 belongs to id 7012
            // and a row brings 12 with id 7020 at the same priority, the add is refused, id 7020
            // is not found, and the return keeps the row from the CTI servers and the QTF.
            AgentGroupPerform* group = agents.FindAgentGroupPerformBySkillTargetID(id);
            if (group == nullptr) {
                QVOTraceMessage(FAIL_MESSAGE,
                                "Peripheral::ConfigureSkillGroupTable - AgentGroup %d not found on PID:%d!",
                                id, peripheralID);
                return;
            }
            // Only a default skill group of the voice domain takes in the agents that exist
            // already; for one agent and a given domain, JoinDefaultSkillGroup does the joining.
            if (record.GetIsDefaultEntry() != 0 && record.GetMRDomainID() == kVoiceMRD)
                AddDefaultSkillGroupToAllAgents(peripheral, agents, *group);
            // The key is passed along with the id, so that a skill group with a priority is not
            // mistaken for the base skill group of the same number.
            if (peripheral.IsQTFActive() && record.GetMRDomainID() == kVoiceMRD)
                GetNewSkillGroupAgents().AssignAgentsToNewSkillGroup(peripheral,
                                                                     SkillGroupKey(number, priority), id);
            GetGlobalInformation()->IncrementOptionalPerfCounter(QVO_CONFIGURED_SKILLGROUPS);
            if (TraceSkillGroupTables())
                LNQTraceMessage("AgentGroup %d ID %d Priority %d ADDED to Peripheral %d configuration.",
                                number, id, priority, peripheralID);
            break;
        }
        case 2:
            // The id is released only if it is mapped to this peripheral. A target that belongs to
            // another peripheral by now keeps its entry.
            if (tables.FindPeripheralBySkillTargetID(id) == &peripheral) tables.RemoveSkillTarget(id);
            if (AgentGroupPerform* group = agents.FindAgentGroupPerformBySkillTargetID(id)) {
                // The skill group with the row's id goes, whatever number the row gives: a number that
                // names another skill group must not take that one away.
                const int32_t key = SkillGroupKey(group->GetPeripheralNumber(), group->GetPriority());
                if (key != SkillGroupKey(number, priority))
                    QVOTraceMessage(
                        FAIL_CONFIG,
                        "Peripheral::ConfigureSkillGroupTable - delete of AgentGroup ID %d names "
                        "AgentGroup %d Priority %d, but it is AgentGroup %d Priority %d on PID:%d!",
                        id, number, priority, group->GetPeripheralNumber(), group->GetPriority(),
                        peripheralID);
                // The object found by id is removed directly. The traces after it use the row's
                // values, because the object no longer exists.
                RemoveAgentGroupPerform(agents, *group);
                GetGlobalInformation()->DecrementOptionalPerfCounter(QVO_CONFIGURED_SKILLGROUPS);
                if (TraceSkillGroupTables())
                    LNQTraceMessage(
                        "AgentGroup %d ID %d Priority %d REMOVED from Peripheral %d configuration.", number,
                        id, priority, peripheralID);
            } else {
                LNQ::ReportEventI3(kEventSkillGroupDeleteMissing, 0, 0, number, priority, peripheralID);
            }
            break;
        case 3:
            if (AgentGroupPerform* group = agents.FindAgentGroupPerformBySkillTargetID(id)) {
                UpdateAgentGroupPerform(agents, *group, record);
                if (TraceSkillGroupTables())
                    LNQTraceMessage(
                        "AgentGroup %d ID %d Priority %d Updated for Peripheral %d configuration.", number,
                        id, priority, peripheralID);
            } else {
                LNQ::ReportEventI3(kEventSkillGroupUpdateMissing, 0, 0, number, priority, peripheralID);
            }
            break;
        default:
            if (TraceSkillGroupTables())
                LNQTraceMessage("ConfigureSkillGroupTable: Invalid CFG OP specified %d on Peripheral %d.",
                                record.GetOperation(), peripheralID);
            break;
    }
    // Every case that ends in a break comes here, so a repeated add or the delete of an unknown
    // skill group is still passed on. The row is used and not the object, which a delete has
    // already destroyed.
    cti_config_update::SendToEveryCTIServer(record.GetOperation(), kCtiItemSkillGroup,
                                            SkillGroupCtiRecord(block, record));
    TellQTF(peripheral, record);
}

void RemoveAllAgentGroupPerforms(Peripheral& peripheral) {
    // The agents part is read directly here, and a peripheral that has none has nothing to remove.
    PeripheralAgents* agents = peripheral.GetAgentsPart().Get();
    if (agents == nullptr) return;
    // The key is built from the object's own number and priority, so skill groups with a priority
    // are found as well as base ones.
    for (AgentGroupPerform* group : agents->ListAgentGroupPerforms())
        RemoveAgentGroupPerform(peripheral, *agents,
                                SkillGroupKey(group->GetPeripheralNumber(), group->GetPriority()));
}

int32_t FindDefaultSkillGroupSkillTargetID(Peripheral& peripheral, int32_t mrdID) {
    return PeripheralAgents::Of(peripheral).FindDefaultSkillGroupSkillTargetID(mrdID);
}

// Puts an agent who has no skill group in the given domain into that domain's default one. It can
// be called repeatedly: once the agent has a skill group there, the first test ends the call.
void JoinDefaultSkillGroup(Peripheral& peripheral, Agent& agent, int32_t mrdID) {
    const MRDListEntry* entry = agent.GetMRDListEntry(mrdID);
    // A missing entry counts like an entry with no skill groups, and in both cases the agent goes
    // on to join.
    if (entry != nullptr && entry->GetNumSkillGroups() > 0) return;
    PeripheralAgents& agents = PeripheralAgents::Of(peripheral);
    const int32_t id = agents.FindDefaultSkillGroupSkillTargetID(mrdID);
    // -1 means the domain has no default skill group. In that case, or if its object is not in the
    // tables, the agent stays without one and nothing is sent.
    AgentGroupPerform* group = id != -1 ? agents.FindAgentGroupPerformBySkillTargetID(id) : nullptr;
    if (group == nullptr) return;
    agent.AddSkillGroup(id, mrdID, group->GetPeripheralNumber(), true);
    // Sent after the membership has been added, so that the CTI servers are told of the agent's
    // new state and not the old one.
    GetAgentCtiConfiguration().SendAgentToAllCtiServers(agent);
}

void InstallSkillGroupConfiguration() {
    // The seam is given the address of this object, so it is static and remains valid after the
    // function returns.
    static Provider provider;
    SetSkillGroupTableRows(&provider);
    InstallNewSkillGroupAgents();
    static std::once_flag once;
    // The provider and the download source are set again on each install, but the event texts are
    // added to the shared message table only once per process, even if several threads install at
    // the same time.
    std::call_once(once, [] {
        platform::BuiltInMessageTable().Add(
            kSkillGroupConfigEventTexts,
            sizeof kSkillGroupConfigEventTexts / sizeof kSkillGroupConfigEventTexts[0]);
    });
    RegisterConfigKindSource(qtf_config::kEntrySkillGroup, &WriteQTFSkillGroups);
}

}  // namespace skill_group_config
