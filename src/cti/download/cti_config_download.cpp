/*
 * Builds the configuration messages for a CTI server: the whole download, one section of it, one
 * agent or all terminals. Rows pair a table number with a fill function, and SendSection opens an
 * output with a reserved header, runs the fill and flushes only when it succeeds. The agent and
 * terminal sections run between the row arrays through senders of their own. Objects are read from
 * the QVO control block at send time and nothing is cached between calls. The install function at
 * the end connects the download and the agent resend to the seams through which the control blocks
 * and the agent model reach them.
 */
#include "cti/download/cti_config_download.h"

#include <cstring>
#include <string>
#include <vector>

#include "config/config_table_objects.h"
#include "config/model_objects/device_target.h"
#include "config/model_objects/dialed_number.h"
#include "config/model_objects/expanded_call_variable.h"
#include "config/objects/agent_desk_settings.h"
#include "config/objects/call_type.h"
#include "controller/bucket_table.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "cti/cti_configuration_download.h"
#include "cti/cti_ctrl_block.h"
#include "cti/download/cti_config_records.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/object/object_array.h"
#include "model/agent/agent.h"
#include "model/agent/seams/agent_cti_configuration.h"
#include "model/multichannel/media_domains.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral/tables/service_perform.h"
#include "model/peripheral/terminal_address.h"
#include "model/peripheral_agents/agent_team.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "transport/qvo_output.h"

namespace cti_config_download {

namespace {

namespace rec = cti_config_records;

constexpr uint8_t kClassCTI = 17;
constexpr uint8_t kConfigureReq = 5;
constexpr uint8_t kSubHeaderType = 2;
// Update kind of the sections sent in full; a resend after a membership change passes 3 instead.
constexpr int32_t kKindDownload = 1;
// Client types: the KQ's whose peripherals of client type 13 stay out of the peripheral section.
constexpr int32_t kClientTypeHidingType13[] = {51, 54};
constexpr int32_t kHiddenPeripheralClientType = 13;

// GetGlobalInformation() must already return an object when a sender runs, since the pointer is
// dereferenced without a test.
GlobalInformation& Info() {
    return *GetGlobalInformation();
}

// A missing global object counts as tracing switched off. The level 4 failure traces do not ask
// this function, so they are written either way.
bool TraceCTIMsg() {
    const GlobalObject* global = Info().PeekGlobalObject();
    return global != nullptr && global->GetTraceCTIMsg() != 0;
}

// Every element of a bucket table, bucket 0 upwards, each chain from its head.
template <class Object>
std::vector<Object*> Elements(BucketTable& table) {
    // Only pointers are collected; the table keeps its objects. The cast is unchecked, so the
    // caller has to name the type that the table really holds.
    std::vector<Object*> list;
    for (int32_t i = 0; i < table.GetBucketCount(); ++i) {
        ObjectList& bucket = table.GetBucket(i);
        for (StdObjectBase* e = bucket.first; e != nullptr; e = bucket.Next(e))
            list.push_back(static_cast<Object*>(e));
    }
    return list;
}

// The controller's peripherals that are peripherals of the model (the list is a new array, freed here).
std::vector<Peripheral*> Peripherals(QVOCtrlBlock& block) {
    std::vector<Peripheral*> list;
    // A null array gives an empty list, so the sections still go out, only without peripheral
    // data. Entries that are not a Peripheral are dropped by the dynamic_cast.
    StdObjectArray* array = block.GetPeripheralList();
    if (array == nullptr) return list;
    for (int32_t i = 0; i < array->GetSize(); ++i)
        if (auto* peripheral = dynamic_cast<Peripheral*>(array->GetAt(i))) list.push_back(peripheral);
    // The collected pointers are used long after this delete, so it must free the array alone and
    // leave the peripherals alive.
    delete array;
    return list;
}

// Null for a peripheral without an agents part; each caller tests for that and goes on to the next
// peripheral.
PeripheralAgents* AgentsOf(Peripheral& peripheral) {
    return peripheral.GetAgentsPart().Get();
}

std::vector<int32_t> MRDIDs(QVOCtrlBlock& block) {
    std::vector<int32_t> ids;
    for (MediaRoutingDomain* domain : Elements<MediaRoutingDomain>(block.GetMRDomainTable()))
        ids.push_back(domain->GetMRDomainID());
    return ids;
}

// One section: a CTI_CONFIGURE_REQ output to the block with its header reserved.
class Section {
  public:
    Section(CTICtrlBlock& block, int32_t kind, int32_t table, int32_t incremental)
        : m_Output(kDestinationCTI, block.GetXRBHandle(), QVOOutput::kNoHandle, kClassCTI, kConfigureReq,
                   kSubHeaderType) {
        // A null header means that no section could be started. The object then stays closed, and
        // callers have to test IsOpen() before they append records.
        m_Open = block.ReserveConfigUpdateHeader(m_Output, kind, table, incremental) != nullptr;
    }
    QVOOutput& Output() { return m_Output; }
    bool IsOpen() const { return m_Open; }
    // The owner calls this explicitly after the last record, so a sender that returns early on a
    // failed record never reaches it.
    void Flush() {
        if (m_Open) m_Output.Flush();
    }

  private:
    QVOOutput m_Output;
    bool m_Open = false;
};

// The record is complete before space is reserved, so its exact size is known and a refused
// reservation leaves no half-written record behind.
bool Append(QVOOutput& output, const std::vector<uint8_t>& record) {
    uint8_t* at = output.ReserveRecord(static_cast<int32_t>(record.size()));
    if (at == nullptr) return false;
    std::memcpy(at, record.data(), record.size());
    return true;
}

// What a section appends: false when a record did not fit (the download ends there).
using Fill = bool (*)(QVOCtrlBlock& cb, const std::vector<Peripheral*>& peripherals, Section& section);

// The failure text and the fill belong together: the rows without a text use fills that ignore the
// result of Append and always return true. A fill changed to return false should get a text of its
// own.
struct SectionRow {
    int32_t table;
    const char* trace;    // traced under TraceCTIMsg before the section
    const char* failure;  // traced when a record did not fit; none: the record is skipped
    Fill fill;
};

bool FillPeripherals(QVOCtrlBlock&, const std::vector<Peripheral*>& peripherals, Section& section) {
    const int32_t kqClientType = Info().GetClientType();
    bool hideType13 = false;
    // With a client type of 54 the second comparison sets the flag and peripherals of client type
    // 13 are left out; with 30 neither comparison matches and all peripherals are sent.
    for (int32_t type : kClientTypeHidingType13) hideType13 = hideType13 || type == kqClientType;
    for (Peripheral* peripheral : peripherals) {
        // The filter is applied to this section alone. The other fills receive the same unfiltered
        // list, so teams, agents and services of a hidden peripheral are still sent.
        if (hideType13 && peripheral->GetClientType() == kHiddenPeripheralClientType) continue;
        // The result is ignored on purpose of the row's contract: a peripheral that does not fit
        // is left out and the loop goes on.
        Append(section.Output(), rec::PeripheralRecord(*peripheral));
    }
    return true;
}

bool FillTeams(QVOCtrlBlock&, const std::vector<Peripheral*>& peripherals, Section& section) {
    for (Peripheral* peripheral : peripherals)
        if (PeripheralAgents* agents = AgentsOf(*peripheral))
            for (AgentTeam* team : agents->ListAgentTeams())
                Append(section.Output(), rec::AgentTeamRecord(peripheral->GetPeripheralID(), *team));
    return true;
}

// Unlike the team section, the first member that does not fit ends the fill, and with it the whole
// download.
bool FillTeamMembers(QVOCtrlBlock&, const std::vector<Peripheral*>& peripherals, Section& section) {
    for (Peripheral* peripheral : peripherals)
        if (PeripheralAgents* agents = AgentsOf(*peripheral))
            for (AgentTeam* team : agents->ListAgentTeams())
                for (Agent* agent : team->ListMembers())
                    if (!Append(section.Output(), rec::AgentTeamMemberRecord(*agent))) return false;
    return true;
}

bool FillTeamSupervisors(QVOCtrlBlock&, const std::vector<Peripheral*>& peripherals, Section& section) {
    for (Peripheral* peripheral : peripherals) {
        PeripheralAgents* agents = AgentsOf(*peripheral);
        if (agents == nullptr) continue;
        for (AgentTeam* team : agents->ListAgentTeams())
            for (int32_t id : team->ListTeamSupervisors()) {
                // Supervisor ids are resolved among the agents of the team's own peripheral. An id
                // not found there gives no record and is not a failure.
                const Agent* supervisor = agents->FindAgentBySkillTargetID(id);
                if (supervisor == nullptr) continue;
                if (!Append(section.Output(),
                            rec::AgentTeamSupervisorRecord(team->GetAgentTeamID(), id, *supervisor)))
                    return false;
            }
    }
    return true;
}

bool FillVariables(QVOCtrlBlock& cb, const std::vector<Peripheral*>&, Section& section) {
    for (ExpandedCallVariable* variable : Elements<ExpandedCallVariable>(cb.GetExpandedCallVariableTable()))
        if (!Append(section.Output(), rec::ExpandedCallVariableRecord(*variable))) return false;
    return true;
}

// Groups are sent peripheral by peripheral, each record carrying the peripheral's id; the control
// block is handed on because the record builder needs it.
bool FillSkillGroups(QVOCtrlBlock& cb, const std::vector<Peripheral*>& peripherals, Section& section) {
    for (Peripheral* peripheral : peripherals)
        if (PeripheralAgents* agents = AgentsOf(*peripheral))
            for (AgentGroupPerform* group : agents->ListAgentGroupPerforms())
                if (!Append(section.Output(),
                            rec::SkillGroupRecord(cb, peripheral->GetPeripheralID(), *group)))
                    return false;
    return true;
}

bool FillServices(QVOCtrlBlock&, const std::vector<Peripheral*>& peripherals, Section& section) {
    bool fitted = true;
    for (Peripheral* peripheral : peripherals) {
        // Returning false has to end the walk: if it went on, a later record that fits would set
        // fitted back to true and hide the failure.
        peripheral->GetTables().ForEachService([&](ServicePerform& service) {
            fitted = Append(section.Output(), rec::ServiceRecord(*peripheral, service));
            return fitted;
        });
        if (!fitted) return false;
    }
    return true;
}

// Two kinds of object share this one table: first all device targets of the controller, then the
// dialed numbers of each peripheral.
bool FillDevices(QVOCtrlBlock& cb, const std::vector<Peripheral*>& peripherals, Section& section) {
    for (DeviceTarget* target : Elements<DeviceTarget>(cb.GetDeviceTargetTable()))
        if (!Append(section.Output(), rec::DeviceTargetRecord(*target))) return false;
    bool fitted = true;
    for (Peripheral* peripheral : peripherals) {
        // As with the services, the walk must stop at the first false, or the failure would be
        // overwritten.
        peripheral->GetTables().ForEachDialedNumber([&](DialedNumber& number) {
            fitted = Append(section.Output(), rec::DialedNumberRecord(peripheral->GetPeripheralID(), number));
            return fitted;
        });
        if (!fitted) return false;
    }
    return true;
}

bool FillCallTypes(QVOCtrlBlock& cb, const std::vector<Peripheral*>&, Section& section) {
    for (CallType* callType : Elements<CallType>(cb.GetCallTypeTable()))
        if (!Append(section.Output(), rec::CallTypeRecord(*callType))) return false;
    return true;
}

bool FillDeskSettings(QVOCtrlBlock& cb, const std::vector<Peripheral*>&, Section& section) {
    for (AgentDeskSettings* settings : config_objects::ListAgentDeskSettings(cb))
        if (!Append(section.Output(), rec::AgentDeskSettingsRecord(*settings))) return false;
    return true;
}

bool FillMRDs(QVOCtrlBlock& cb, const std::vector<Peripheral*>&, Section& section) {
    // Returning true without records still sends the section with its header and a record count of
    // 0. Returning false would end the download before the terminals, the keys and the end marker.
    if (!PeripheralAgents::IsTVLFlavour()) return true;
    for (MediaRoutingDomain* domain : Elements<MediaRoutingDomain>(cb.GetMRDomainTable()))
        if (!Append(section.Output(), rec::MRDRecord(*domain))) return false;
    return true;
}

bool FillConfigKeys(QVOCtrlBlock&, const std::vector<Peripheral*>&, Section& section) {
    const GlobalObject* global = Info().PeekGlobalObject();
    // A single record, with sequence number 0 when there is no global object. It holds 64 bytes,
    // so the message body is 84 bytes with the 20-byte header.
    Append(section.Output(),
           rec::ConfigKeysRecord(global != nullptr ? global->GetCurrentConfigSequenceNumber() : 0));
    return true;
}

// Success without a record makes SendSection flush the bare header, and that 20-byte message is
// the end marker.
bool FillNothing(QVOCtrlBlock&, const std::vector<Peripheral*>&, Section&) {
    return true;
}

// The sections before the agents, and those after them (the agents and terminals have senders of their
// own, which other callers use as well).
const SectionRow kBeforeAgents[] = {
    {rec::kTablePeripheral, "CTI_CONFIGURE_REQ  Peripheral configuration ...", nullptr, &FillPeripherals},
    {rec::kTableAgentTeam, "CTI_CONFIGURE_REQ  AgentTeam configuration ...", nullptr, &FillTeams},
    {rec::kTableAgentTeamMember, "CTI_CONFIGURE_REQ  AgentTeamMember configuration ...",
     "CTICtrlBlock::SendConfigurationData - AgentTeamMemberConfigEntry VString encoding failed!",
     &FillTeamMembers},
    {rec::kTableAgentTeamSupervisor, "CTI_CONFIGURE_REQ  AgentTeamSupervisor configuration ...",
     "CTICtrlBlock::SendConfigurationData - AgentTeamSupervisorConfigEntry VString encoding failed!",
     &FillTeamSupervisors},
    {rec::kTableExpandedCallVariable, "CTI_CONFIGURE_REQ  ExpandedCallVariable configuration ...",
     "CTICtrlBlock::SendConfigurationData - ExpandedCallVariableConfigEntry VString encoding failed!",
     &FillVariables},
};
// Row order is the order on the wire, and the test compares the full sequence of table numbers, so
// moving a row changes what the CTI server receives.
const SectionRow kAfterAgents[] = {
    {rec::kTableSkillGroup, "CTI_CONFIGURE_REQ  Skill Group configuration ...",
     "CTICtrlBlock::SendConfigurationData - SkillGroupConfigEntry VString encoding failed!",
     &FillSkillGroups},
    {rec::kTableService, "CTI_CONFIGURE_REQ  Service configuration ...",
     "CTICtrlBlock::SendConfigurationData - ServiceMemberEntry VString encoding failed!", &FillServices},
    {rec::kTableDevice, "CTI_CONFIGURE_REQ  Device configuration ...",
     "CTICtrlBlock::SendConfigurationData - DeviceConfigEntry VString encoding failed!", &FillDevices},
    {rec::kTableCallType, "CTI_CONFIGURE_REQ  CallType configuration ...",
     "CTICtrlBlock::SendConfigurationData - CallTypeConfigEntry VString encoding failed!", &FillCallTypes},
    {rec::kTableAgentDeskSettings, "CTI_CONFIGURE_REQ  AgentDeskSettings configuration ...",
     "CTICtrlBlock::SendConfigurationData - CTIAgentDeskSettingsConfigEntry_t VString encoding failed!",
     &FillDeskSettings},
    {rec::kTableMRD, "CTI_CONFIGURE_REQ  MRD configuration ...",
     "CTICtrlBlock::SendConfigurationData - MRDConfigEntry VString encoding failed!", &FillMRDs},
};
// These rows follow the terminals, and the end marker has to stay last. It has no trace text,
// which is why SendSection tests the text for null.
const SectionRow kLast[] = {
    {rec::kTableConfigKeys, "CTI_CONFIGURE_REQ  ConfigKeys configuration ...", nullptr, &FillConfigKeys},
    {rec::kTableEnd, nullptr, nullptr, &FillNothing},
};

// One section sent → false when a record did not fit (traced, the section dropped unsent).
bool SendSection(CTICtrlBlock& block, QVOCtrlBlock& cb, const std::vector<Peripheral*>& peripherals,
                 const SectionRow& row) {
    if (row.trace != nullptr && TraceCTIMsg()) CtiTrace(0, "%s", row.trace);
    Section section(block, kKindDownload, row.table, 0);
    // A header that cannot be reserved counts like a record that did not fit, so the whole
    // download stops here too.
    if (!section.IsOpen()) return false;
    if (!row.fill(cb, peripherals, section)) {
        // The format needs a non-null string, so a row without a failure text falls back to a
        // general one.
        CtiTrace(
            4, "%s",
            row.failure != nullptr ? row.failure : "CTICtrlBlock::SendConfigurationData - record failed");
        // Leaving here skips the flush below; the section's output is destroyed on return.
        return false;
    }
    section.Flush();
    return true;
}

}  // namespace

void SendConfigurationData(CTICtrlBlock& block) {
    QVOCtrlBlock* cb = Info().PeekQVOCtrlBlock();
    if (cb == nullptr) return;
    // Listed once and shared by all rows. The agent and terminal senders list the peripherals
    // again themselves, because they can also be called alone.
    const std::vector<Peripheral*> peripherals = Peripherals(*cb);
    // The first failing row ends everything after it. If a supervisor record (table 4) does not
    // fit, tables 11, 1 and 2 have gone out, but 3, 5 and the rest up to the end marker 0 are not
    // sent.
    for (const SectionRow& row : kBeforeAgents)
        if (!SendSection(block, *cb, peripherals, row)) return;
    // No result comes back, so a failed agent section cannot hold up the sections that follow.
    SendAllAgentConfigurationData(block);
    for (const SectionRow& row : kAfterAgents)
        if (!SendSection(block, *cb, peripherals, row)) return;
    SendAllTerminalConfigurationData(block);
    for (const SectionRow& row : kLast)
        if (!SendSection(block, *cb, peripherals, row)) return;
}

bool SendConfigurationSection(CTICtrlBlock& block, int32_t table) {
    QVOCtrlBlock* cb = Info().PeekQVOCtrlBlock();
    if (cb == nullptr) return false;
    // The peripherals are listed only once a row has matched, and the temporary list lives until
    // SendSection returns.
    auto send = [&](const SectionRow& row) { return SendSection(block, *cb, Peripherals(*cb), row); };
    for (const SectionRow& row : kBeforeAgents)
        if (row.table == table) return send(row);
    for (const SectionRow& row : kAfterAgents)
        if (row.table == table) return send(row);
    for (const SectionRow& row : kLast)
        if (row.table == table) return send(row);
    // Tables 5 and 14 end here, since no row carries them. A caller cannot tell this false from a
    // record that did not fit.
    return false;
}

void SendAllAgentConfigurationData(CTICtrlBlock& block) {
    QVOCtrlBlock* cb = Info().PeekQVOCtrlBlock();
    if (cb == nullptr) return;
    if (TraceCTIMsg()) CtiTrace(0, "CTI_CONFIGURE_REQ  Agent configuration ...");
    Section section(block, kKindDownload, rec::kTableAgent, 0);
    if (!section.IsOpen()) return;
    for (Peripheral* peripheral : Peripherals(*cb)) {
        PeripheralAgents* agents = AgentsOf(*peripheral);
        if (agents == nullptr) continue;
        // A false return leaves before the flush. Skipped agents return true, so an agent that is
        // not configured does not end the section.
        for (Agent* agent : agents->ListAgents())
            if (!SendAgentConfigurationData(agent, peripheral, section.Output())) return;
    }
    section.Flush();
}

bool SendAgentConfigurationData(Agent* agent, Peripheral* peripheral, QVOOutput& output) {
    // Nothing to append is reported as success; false comes only from the failed append at the
    // end, so callers can take it to mean that a record did not fit.
    if (agent == nullptr || peripheral == nullptr || !agent->IsConfigured()) return true;
    QVOCtrlBlock* cb = Info().PeekQVOCtrlBlock();
    if (cb == nullptr) return true;
    // The domain ids are collected anew for each record, so a full agent section walks the MRD
    // table once per configured agent.
    const std::vector<uint8_t> record = rec::AgentRecord(*peripheral, *agent, MRDIDs(*cb));
    // The record carries the password to the CTI server; its text form masks it.
    if (TraceCTIMsg() && (LNQGetTraceMask() & 0x4) != 0)
        CtiTrace(0, "CTICtrlBlock::SendAgentConfigurationData - %s",
                 rec::DescribeAgentRecord(record.data(), record.data() + record.size()).c_str());
    if (Append(output, record)) return true;
    CtiTrace(4, "CTICtrlBlock::SendAgentConfigurationData - AgentMRDInfo_t VString encoding failed!");
    return false;
}

void SendAgentConfigurationData(CTICtrlBlock& block, Agent* agent, int32_t updateKind) {
    if (agent == nullptr) {
        if (TraceCTIMsg()) CtiTrace(0, "CTICtrlBlock::SendAgentConfigurationData - Invalid Agent");
        return;
    }
    Section section(block, updateKind, rec::kTableAgent, 1);
    if (!section.IsOpen()) return;
    // An agent whose peripheral is missing or not a Peripheral gives null here. The append then
    // returns true without a record, and a message with a record count of 0 is still flushed.
    if (SendAgentConfigurationData(agent, dynamic_cast<Peripheral*>(agent->GetPeripheral()),
                                   section.Output()))
        section.Flush();
}

// Every block gets an output of its own, so a record that does not fit for one block does not keep
// the agent from the next.
void SendAgentConfigurationDataToAll(Agent* agent, int32_t updateKind) {
    for (CTICtrlBlock* block : CTICtrlBlock::GetCTICtrlBlockList())
        SendAgentConfigurationData(*block, agent, updateKind);
}

void SendAllTerminalConfigurationData(CTICtrlBlock& block) {
    QVOCtrlBlock* cb = Info().PeekQVOCtrlBlock();
    if (cb == nullptr) return;
    if (TraceCTIMsg()) CtiTrace(0, "CTI_CONFIGURE_REQ  Terminal configuration ...");
    Section section(block, kKindDownload, rec::kTableTerminal, 0);
    if (!section.IsOpen()) return;
    for (Peripheral* peripheral : Peripherals(*cb))
        for (TerminalAddress* terminal : peripheral->ListTerminalAddresses())
            SendTerminalConfigurationData(terminal, *peripheral, section.Output());
    // Reached whatever happened to single terminals, since their sender returns no result.
    section.Flush();
}

void SendTerminalConfigurationData(TerminalAddress* terminal, Peripheral& peripheral, QVOOutput& output) {
    if (terminal == nullptr) {
        if (TraceCTIMsg()) CtiTrace(0, "CTICtrlBlock::SendTerminalConfigurationData - Invalid Terminal");
        return;
    }
    // The result of Append is dropped: a terminal that does not fit is left out and the rest of
    // the section still goes.
    Append(output, rec::TerminalRecord(peripheral.GetPeripheralID(), *terminal));
}

}  // namespace cti_config_download

namespace {

// Update kind of an agent sent again after its MRD memberships changed.
constexpr int32_t kKindMembershipUpdate = 3;

class Download : public CtiConfigurationDownload {
  public:
    // The namespace in the call is needed: inside this class the bare name finds this method
    // itself, and the call would recurse without end.
    void SendConfigurationData(CTICtrlBlock& block) override {
        cti_config_download::SendConfigurationData(block);
    }
};

// An agent logged out of an MRD or joined to an MRD's default skill group goes again to every CTI server.
class AgentResend : public AgentCtiConfiguration {
  public:
    // The test shows the outcome: agent 4001 goes out with update kind 3, table 5 and incremental
    // flag 1, and an agent that is not configured as a bare header.
    void SendAgentToAllCtiServers(Agent& agent) override {
        cti_config_download::SendAgentConfigurationDataToAll(&agent, kKindMembershipUpdate);
    }
};

}  // namespace

// Both objects are static because the seams use the installed pointers after this function has
// returned. Calling it again installs the same two objects, as the test fixture does before each
// test.
void InstallCtiConfigurationDownload() {
    static Download download;
    SetCtiConfigurationDownload(&download);
    static AgentResend resend;
    SetAgentCtiConfiguration(&resend);
}
