/*
 * Sends the configuration to one CTI server, section by section in a fixed order. The agent
 * section is built here and the others come from cti_config_download. For the agents, the node's
 * peripherals are walked, IsAgentSent filters, TdmAgentRecord turns each agent into bytes, and
 * these are copied into space reserved in one output message that is flushed at the end. The MRD
 * ids are read once per section, so every agent's record follows the same MRD order. A false from
 * a section stops the whole series.
 */
#include "flavour/tdm/cti/tdm_cti_config_download.h"

#include <cstring>
#include <string>
#include <utility>

#include "config/model_objects/cti_config_update.h"
#include "controller/bucket_table.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "cti/cti_ctrl_block.h"
#include "cti/download/cti_config_download.h"
#include "cti/download/cti_config_records.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/object/object_array.h"
#include "model/agent/agent.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/mrd_list_entry.h"
#include "model/multichannel/media_domains.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "transport/qvo_output.h"

namespace tdm_cti {

namespace {

namespace rec = cti_config_records;

constexpr uint8_t kClassCTI = 17;
constexpr uint8_t kConfigureReq = 5;
constexpr uint8_t kSubHeaderType = 2;
constexpr int32_t kKindDownload = 1;
constexpr int32_t kVoiceMRD = 1;

// The configuration types of the download, in their order; the agents (5) are built here.
constexpr int32_t kOrder[] = {rec::kTablePeripheral,
                              rec::kTableAgentTeam,
                              rec::kTableAgentTeamMember,
                              rec::kTableAgentTeamSupervisor,
                              rec::kTableExpandedCallVariable,
                              rec::kTableAgent,
                              rec::kTableSkillGroup,
                              rec::kTableService,
                              rec::kTableDevice,
                              rec::kTableCallType,
                              rec::kTableConfigKeys,
                              rec::kTableAgentDeskSettings,
                              rec::kTableEnd};

// The global information must exist before a download starts; the pointer is used as it comes.
GlobalInformation& DownloadInfo() {
    return *GetGlobalInformation();
}

// Without a global object the answer is false, so tracing stays off.
bool DownloadTraceCTIMsg() {
    const GlobalObject* global = DownloadInfo().PeekGlobalObject();
    return global != nullptr && global->GetTraceCTIMsg() != 0;
}

void PutWord(std::vector<uint8_t>& bytes, int32_t value) {
    // The offset is taken before the resize, and the address only after it, because growing the
    // vector can move its storage.
    const size_t at = bytes.size();
    bytes.resize(at + 4);
    platform::StoreU32(bytes.data() + at, static_cast<uint32_t>(value));
}

// Keeps the low 16 bits only: 65537 would go out as 1.
void PutHalf(std::vector<uint8_t>& bytes, int32_t value) {
    const size_t at = bytes.size();
    bytes.resize(at + 2);
    platform::StoreU16(bytes.data() + at, static_cast<uint16_t>(value));
}

// Gives the node's peripherals in array order. No array means an empty list, and entries of
// another type are passed over.
std::vector<Peripheral*> NodePeripherals(QVOCtrlBlock& block) {
    std::vector<Peripheral*> list;
    StdObjectArray* array = block.GetPeripheralList();
    if (array == nullptr) return list;
    for (int32_t i = 0; i < array->GetSize(); ++i)
        if (auto* peripheral = dynamic_cast<Peripheral*>(array->GetAt(i))) list.push_back(peripheral);
    // GetPeripheralList leaves the array to the caller. Only the array is deleted; the peripherals
    // copied out of it are still used afterwards.
    delete array;
    return list;
}

// The MRDs of the controller's table, bucket 0 upwards.
std::vector<int32_t> TableMRDIDs(QVOCtrlBlock& block) {
    std::vector<int32_t> ids;
    BucketTable& table = block.GetMRDomainTable();
    for (int32_t i = 0; i < table.GetBucketCount(); ++i) {
        ObjectList& bucket = table.GetBucket(i);
        // The chain order within a bucket matters too: it carries through to the skill group ids
        // and MRD entries of every agent record.
        for (StdObjectBase* e = bucket.first; e != nullptr; e = bucket.Next(e))
            ids.push_back(static_cast<MediaRoutingDomain*>(e)->GetMRDomainID());
    }
    return ids;
}

}  // namespace

bool IsAgentSent(const Agent& agent) {
    if (!agent.IsConfigured()) return false;
    const std::string number = agent.GetPeripheralNumber();
    // The length test comes first, so a number of one character or none is never read past its
    // end. Such an agent is sent: "N" goes, "NV" and "nv1" stay out.
    return !(number.size() >= 2 && (number[0] == 'N' || number[0] == 'n') &&
             (number[1] == 'V' || number[1] == 'v'));
}

// Works in two passes: it first collects the skill groups and MRDs, then writes. The fixed part
// holds both counts ahead of the lists, so they must be known before the first byte is laid down.
std::vector<uint8_t> TdmAgentRecord(Peripheral& peripheral, const Agent& agent,
                                    const std::vector<int32_t>& mrdIDs) {
    PeripheralAgents& agents = PeripheralAgents::Of(peripheral);
    std::vector<int32_t> skillGroups;
    std::vector<std::pair<int32_t, int32_t>> domains;  // MRD id, the agent's state there; each MRD once
    for (int32_t mrdID : mrdIDs) {
        MRDListEntry* entry = agent.GetMRDListEntry(mrdID);
        if (entry == nullptr) {
            CtiTrace(
                4,
                "CTICtrlBlock::SendConfigurationData -  MRDListEntry not found on agent %s for MR Domain = "
                "%d !",
                agent.GetPeripheralNumber().c_str(), mrdID);
            continue;
        }
        for (int32_t i = 0; i < entry->GetNumSkillGroups(); ++i) {
            AgentSkillGroup* membership = entry->GetSkillGroup(i);
            // A membership that is not configured adds neither its skill group id nor its MRD.
            if (membership == nullptr || !membership->IsSkillGroupMemberConfigured()) continue;
            const AgentGroupPerform* group =
                agents.FindAgentGroupPerformByPeripheralNumber(membership->GetSkillGroupPeripheralNumber(1));
            // One configured membership is enough to list the voice MRD. Another MRD also needs
            // statistics for the group that are not the default entry. The id below is added
            // either way, so a record can name a skill group whose MRD is not listed: with groups
            // in MRD 1 and MRD 5 and no statistics for the second, the counts are 2 and 1.
            if (mrdID == kVoiceMRD || (group != nullptr && group->IsDefaultEntry() == 0)) {
                bool listed = false;
                // Several memberships in one MRD must yield a single entry, so the list is
                // searched before adding.
                for (const auto& domain : domains) listed = listed || domain.first == mrdID;
                if (!listed) domains.emplace_back(mrdID, entry->GetState());
            }
            skillGroups.push_back(membership->GetSkillTargetID());
        }
    }
    std::vector<uint8_t> bytes;
    PutWord(bytes, agent.GetSkillTargetID());
    PutWord(bytes, agent.GetAgentDeskSettingsID());
    PutWord(bytes, static_cast<int32_t>(skillGroups.size()));
    PutWord(bytes, static_cast<int32_t>(domains.size()));
    PutWord(bytes, agent.GetTempAgent());
    PutWord(bytes, agent.GetSupervisor());
    PutWord(bytes, agent.GetLoginDisabled());
    PutWord(bytes, agent.GetUserDeletable());
    PutWord(bytes, peripheral.GetPeripheralID());
    PutWord(bytes, agent.GetDepartmentID());
    // These two zero words sit at offsets 40 and 44 and bring the twelve words to the 48 bytes of
    // the fixed part.
    PutWord(bytes, 0);
    PutWord(bytes, 0);
    // The order is part of the record's layout. The empty last text still takes up its own field;
    // without it the lists that follow would start too early.
    for (const std::string& text : {agent.GetConfigParam(), agent.GetPassword(), agent.GetPeripheralNumber(),
                                    agent.GetEnterpriseName(), agent.GetFirstName(), agent.GetLastName(),
                                    agent.GetLoginName(), agent.GetDescription(), std::string()})
        cti_config_update::AppendFloatingString(bytes, text);
    for (int32_t id : skillGroups) PutWord(bytes, id);
    for (const auto& [mrdID, state] : domains) {
        // Each entry takes 8 bytes; the zero half after the 16-bit state keeps the next entry on a
        // word boundary.
        PutWord(bytes, mrdID);
        PutHalf(bytes, state);
        PutHalf(bytes, 0);
    }
    return bytes;
}

bool SendTdmAgentSection(CTICtrlBlock& block) {
    QVOCtrlBlock* cb = DownloadInfo().PeekQVOCtrlBlock();
    // Without a controller there is no model to read, and the false ends the download here.
    if (cb == nullptr) return false;
    if (DownloadTraceCTIMsg()) CtiTrace(0, "CTI_CONFIGURE_REQ  Agent configuration ...");
    QVOOutput output(kDestinationCTI, block.GetXRBHandle(), QVOOutput::kNoHandle, kClassCTI, kConfigureReq,
                     kSubHeaderType);
    if (block.ReserveConfigUpdateHeader(output, kKindDownload, rec::kTableAgent, 0) == nullptr) return false;
    const std::vector<int32_t> mrdIDs = TableMRDIDs(*cb);
    for (Peripheral* peripheral : NodePeripherals(*cb)) {
        // A peripheral may have no agents part; it adds no records but does not stop the section.
        PeripheralAgents* agents = peripheral->GetAgentsPart().Get();
        if (agents == nullptr) continue;
        for (Agent* agent : agents->ListAgents()) {
            if (agent == nullptr || !IsAgentSent(*agent)) continue;
            const std::vector<uint8_t> record = TdmAgentRecord(*peripheral, *agent, mrdIDs);
            // The record carries the password to the CTI server; its text form masks it.
            if (DownloadTraceCTIMsg() && (LNQGetTraceMask() & 0x4) != 0)
                CtiTrace(0, "CTICtrlBlock::SendConfigurationData - %s",
                         rec::DescribeAgentRecord(record.data(), record.data() + record.size()).c_str());
            // The record is built before space is reserved because its length varies with its
            // texts and lists, and the exact size is needed here.
            uint8_t* at = output.ReserveRecord(static_cast<int32_t>(record.size()));
            if (at == nullptr) {
                CtiTrace(4, "CTICtrlBlock::SendConfigurationData - AgentMRDInfo_t VString encoding failed!");
                return false;
            }
            std::memcpy(at, record.data(), record.size());
        }
    }
    // Reached only when every record was written; the early returns leave without flushing. With
    // no agents to send, the message still goes out with its header alone.
    output.Flush();
    return true;
}

void SendTdmConfigurationData(CTICtrlBlock& block) {
    for (int32_t table : kOrder) {
        const bool sent = table == rec::kTableAgent
                              ? SendTdmAgentSection(block)
                              : cti_config_download::SendConfigurationSection(block, table);
        // The end marker is the last entry of the order, so stopping here keeps the server from
        // seeing an incomplete download closed as a full one.
        if (!sent) return;
    }
}

}  // namespace tdm_cti
