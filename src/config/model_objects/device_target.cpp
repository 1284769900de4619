/*
 * Keeps the control block's device targets in step with the configuration rows. A row is looked up
 * by id, applied to the bucket table, and then passed on to the peripherals and CTI servers, even
 * if it was refused locally. Removal takes two stages when an agent is on the target: the delete
 * only marks it, and the agent's leaving finishes the job. Table membership and the block's
 * separate NumDeviceTargets counter are kept by different statements, so code that adds or removes
 * a target must change both. Objects received by a state transfer file themselves again.
 */
#include "config/model_objects/device_target.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "config/model_objects/agent_targets.h"
#include "config/model_objects/cti_config_update.h"
#include "config/model_objects/model_object_support.h"
#include "config/model_objects/peripheral_config_target.h"
#include "controller/bucket_table.h"
#include "controller/global_information.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "platform/byte_order.h"

IMPLEMENT_STD_CLASS(DeviceTarget, StdObject)

void FileDeviceTarget(QVOCtrlBlock& block, DeviceTarget* target);
void UnfileDeviceTarget(DeviceTarget* target);

namespace {

// Keeps a null text away from the strlen and %s in Dump.
const char* TextOrEmpty(const char* text) {
    return text != nullptr ? text : "";
}

// Every lookup and filing here goes through this accessor, because the table needs the offset of
// m_Link to chain its elements. A negative offset means it is not set yet, so the first use sets
// it.
BucketTable& DeviceTargetTable(QVOCtrlBlock& block) {
    BucketTable& table = block.GetDeviceTargetTable();
    if (table.GetLinkOffset() < 0) table.SetLinkOffset(MemberOffsetOf(&DeviceTarget::m_Link));
    return table;
}

}  // namespace

// Copies both texts into blocks the object owns and frees in its destructor. The new object is in
// no table: m_FiledIn stays null until FileDeviceTarget runs.
DeviceTarget::DeviceTarget(const config_rows::DeviceTargetConfigRecord& record)
    : m_NetworkTargetID(record.GetNetworkTargetID()),
      m_DeviceTargetType(record.GetDeviceTargetType()),
      m_DeviceAddressType(record.GetDeviceAddressType()),
      m_GlobalAddress(CopyFieldText(record.GetGlobalAddress())),
      m_ConfigParam(CopyFieldText(record.GetConfigParam())),
      m_Bucket(BucketTable::BucketOf(record.GetNetworkTargetID(), kTableSize)) {}

DeviceTarget::~DeviceTarget() {
    // Unfiled first, so an agent model that looks the device target up while leaving it finds nothing.
    UnfileDeviceTarget(this);
    if (m_Agent != nullptr) {
        // The agent is kept in a local and m_Agent cleared before the call, so code reached from
        // the agent model no longer sees an agent on this half-destroyed object.
        Agent* agent = m_Agent;
        m_Agent = nullptr;
        GetAgentTargets().AgentLeavesNetworkTarget(agent);
    }
    FreeFieldBlock(m_GlobalAddress);
    FreeFieldBlock(m_ConfigParam);
    m_GlobalAddress = m_ConfigParam = nullptr;
}

// A version of 0 or less describes the base class fields only. The base is always asked for its
// fields without statics, and withStatics has no effect here.
void DeviceTarget::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_NetworkTargetID, FT_LONG);
    STD_FIELD(m_DeviceTargetType, FT_LONG);
    STD_FIELD(m_DeviceAddressType, FT_LONG);
    STD_FIELD(m_GlobalAddress, FT_C_STRING);
    STD_FIELD(m_ConfigParam, FT_C_STRING);
    // The agent model's class is not known here: the reference is described as one to a StdObjectBase.
    AddField(&m_Agent, FT_OBJECT_REF, static_cast<int32_t>(sizeof(m_Agent)), "m_Agent",
             &StdObjectBase::StaticClassInfo());
    STD_FIELD(m_Deleted, FT_BOOL);
    (void)withStatics;
}

// The bucket, link and table pointer are not transferred, so they are set afresh from the received
// id before filing. Without a control block the object stays unfiled and m_FiledIn stays null.
// NumDeviceTargets is not raised here, unlike in AddDeviceTarget.
void DeviceTarget::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    m_Bucket = BucketTable::BucketOf(m_NetworkTargetID, kTableSize);
    m_Link.Reset();
    m_FiledIn = nullptr;
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    if (block == nullptr) {
        QVOTraceMessage(FAIL_CONFIG, "DeviceTarget::TransferComplete - no control block for DeviceTarget %d!",
                        m_NetworkTargetID);
        return;
    }
    FileDeviceTarget(*block, this);
}

void DeviceTarget::SetConfiguration(const config_rows::DeviceTargetConfigRecord& record) {
    // The id decides the bucket, so changing it on a filed object would make it unfindable. The
    // agent and the deleted mark are not touched either: an update does not revive a target
    // already marked deleted.
    if (record.GetNetworkTargetID() != m_NetworkTargetID) {
        QVOTraceMessage(FAIL_CONFIG, "DeviceTarget::SetConfiguration - NetworkTargetID %d does not match %d!",
                        m_NetworkTargetID, record.GetNetworkTargetID());
        return;
    }
    m_DeviceTargetType = record.GetDeviceTargetType();
    m_DeviceAddressType = record.GetDeviceAddressType();
    FreeFieldBlock(m_GlobalAddress);
    m_GlobalAddress = CopyFieldText(record.GetGlobalAddress());
    FreeFieldBlock(m_ConfigParam);
    m_ConfigParam = CopyFieldText(record.GetConfigParam());
}

void DeviceTarget::Dump(std::string& text) const {
    const int32_t agentID = m_Agent != nullptr ? GetAgentTargets().AgentSkillTargetID(m_Agent) : -1;
    const char* configParam = TextOrEmpty(m_ConfigParam);
    // The columns before the configuration text, with newline and NUL, need at most 83 characters
    // even when all four numbers are 11 characters wide, so 128 plus the text length cannot
    // truncate. The global address is cut to 16 characters by its format.
    std::vector<char> line(128 + std::strlen(configParam));
    std::snprintf(line.data(), line.size(), "   %8d      %8d  %8d     %8d   %-16.16s  %s\n",
                  m_NetworkTargetID, agentID, m_DeviceTargetType, m_DeviceAddressType,
                  TextOrEmpty(m_GlobalAddress), configParam);
    text += line.data();
}

void DeviceTarget::DumpHeader(std::string& text) {
    text += "NetworkTargetID  CurAgent  DevTgtType  DevAddrType  GlobalAddress     ConfigParam\n";
}

// ---- table ----

void FileDeviceTarget(QVOCtrlBlock& block, DeviceTarget* target) {
    // The table gets the address of m_FiledIn so that the target can later be unfiled without
    // naming its control block.
    DeviceTargetTable(block).File(target->m_NetworkTargetID, target, &target->m_FiledIn);
}

// Needs no control block, which lets the destructor call it. It runs a second time when a target
// unfiled by RemoveDeviceTarget is then destroyed.
void UnfileDeviceTarget(DeviceTarget* target) {
    BucketTable::Unfile(target->m_NetworkTargetID, target, target->m_Link, &target->m_FiledIn);
}

// The id must be compared for each element because ids share buckets: 5 and 1036 both fall into
// bucket 5. A target marked deleted is still found until it is really removed.
DeviceTarget* FindDeviceTarget(QVOCtrlBlock& block, int32_t networkTargetID) {
    StdObjectBase* found =
        DeviceTargetTable(block).Find(networkTargetID, [networkTargetID](StdObjectBase* element) {
            return static_cast<DeviceTarget*>(element)->GetNetworkTargetID() == networkTargetID;
        });
    return static_cast<DeviceTarget*>(found);
}

void AddDeviceTarget(QVOCtrlBlock& block, const config_rows::DeviceTargetConfigRecord& record) {
    if (FindDeviceTarget(block, record.GetNetworkTargetID()) != nullptr) {
        QVOTraceMessage(FAIL_CONFIG, "QVOCtrlBlock::AddDeviceTarget - DeviceTarget %d already added!",
                        record.GetNetworkTargetID());
        return;
    }
    auto* target = new DeviceTarget(record);
    // Registered and filed before it is counted; RemoveDeviceTarget takes the count back when it
    // destroys the target.
    target->Register();
    FileDeviceTarget(block, target);
    ++block.NumDeviceTargets();
}

void RemoveDeviceTarget(QVOCtrlBlock& block, int32_t networkTargetID) {
    DeviceTarget* target = FindDeviceTarget(block, networkTargetID);
    if (target == nullptr) return;
    // Destroying the target now would pull it from under its agent. It stays filed and counted,
    // and DeviceTargetLeftByAgent calls this function again once the agent is gone.
    if (target->GetAgent() != nullptr) {
        target->MarkDeleted();
        return;
    }
    UnfileDeviceTarget(target);
    DestroyObject(target);
    --block.NumDeviceTargets();
}

void DeviceTargetLeftByAgent(QVOCtrlBlock& block, DeviceTarget* target) {
    if (target == nullptr) return;
    // The agent must be cleared before the removal, or RemoveDeviceTarget would see it and merely
    // mark the target again. The target may be destroyed on return, so the caller must not use the
    // pointer afterwards.
    target->SetAgent(nullptr);
    if (target->IsDeleted()) RemoveDeviceTarget(block, target->GetNetworkTargetID());
}

void RemoveAllDeviceTargets(QVOCtrlBlock& block) {
    BucketTable& table = DeviceTargetTable(block);
    for (int32_t i = 0; i < table.GetBucketCount(); ++i) {
        ObjectList& bucket = table.GetBucket(i);
        while (bucket.first != nullptr) {
            auto* target = static_cast<DeviceTarget*>(bucket.first);
            // The id is read now because the agent call below can end in DeviceTargetLeftByAgent,
            // which destroys a target marked deleted. After that call the pointer is only compared
            // with the head of the bucket, and used again only if it is still there.
            const int32_t id = target->GetNetworkTargetID();
            if (Agent* agent = target->GetAgent()) {
                GetAgentTargets().AgentLeavesNetworkTarget(agent);
                // An agent model that did not answer still lets the table empty.
                if (bucket.first == target) target->SetAgent(nullptr);
            }
            if (bucket.first == target) {
                RemoveDeviceTarget(block, id);
                if (bucket.first == target) {
                    // Defensive: a device target the removal left in place is unfiled here, so the loop ends.
                    UnfileDeviceTarget(target);
                    DestroyObject(target);
                    --block.NumDeviceTargets();
                }
            }
        }
    }
}

int32_t CountDeviceTargets(QVOCtrlBlock& block) {
    return DeviceTargetTable(block).GetCount();
}

// ---- table 20 ----

std::string DeviceTargetDN(const std::string& configParam) {
    // Set once an option token has been seen; the next token is then returned whatever it is. For
    // "/x 1 -dn 4711 /DN 99", "/x" and "1" are passed over, "-dn" sets the flag and "4711" is
    // returned, so the later "/DN" is not reached. For "/DN /DN 5" the result is "/DN".
    bool takeNext = false;
    size_t position = 0;
    while (position < configParam.size()) {
        if (configParam[position] == ' ') {
            ++position;
            continue;
        }
        size_t stop = configParam.find(' ', position);
        if (stop == std::string::npos) stop = configParam.size();
        std::string token = configParam.substr(position, stop - position);
        if (takeNext) return token;
        takeNext = strcasecmp(token.c_str(), "/DN") == 0 || strcasecmp(token.c_str(), "-DN") == 0;
        position = stop;
    }
    return std::string();
}

std::vector<uint8_t> BuildDeviceConfigEntry(int32_t networkTargetID, const std::string& dn) {
    // The 16 fixed bytes start as zero, so only the id and the 16-bit field need storing. The
    // strings are appended after them and each pads itself to a multiple of 4: DN "4711" gives 16
    // + 4 + 4 + 8 + 4 = 36 bytes, an empty DN 32.
    std::vector<uint8_t> entry(16, 0);
    platform::StoreU32(entry.data() + 0, static_cast<uint32_t>(networkTargetID));
    platform::StoreU16(entry.data() + 4, 4);
    cti_config_update::AppendFloatingString(entry, std::string());
    cti_config_update::AppendFloatingString(entry, std::string());
    cti_config_update::AppendFloatingString(entry, dn);
    cti_config_update::AppendFloatingString(entry, std::string());
    return entry;
}

// The row's operation is judged against the target found beforehand. A refusal raises an event but
// does not return early, so the forwarding below runs for each row.
void ConfigureDeviceTarget(QVOCtrlBlock& block, const config_rows::DeviceTargetConfigRecord& record) {
    const int32_t id = record.GetNetworkTargetID();
    DeviceTarget* target = FindDeviceTarget(block, id);
    const bool traceConfig = (LNQGetTraceMask() & model_objects::kTraceConfigBit) != 0;
    switch (record.GetOperation()) {
        case config_rows::CONFIG_OP_ADD:
            if (target != nullptr) {
                LNQ::ReportEventI1S1(config_events::kEventDuplicateAdd, 0, 0, id, "DeviceTarget ID");
            } else {
                AddDeviceTarget(block, record);
            }
            if (traceConfig) LNQTraceMessage("DeviceTarget ID %d ADDED to KQ configuration.", id);
            break;
        case config_rows::CONFIG_OP_DELETE:
            if (target != nullptr) {
                // May destroy the target, so the code after it works with the id and the record
                // only.
                RemoveDeviceTarget(block, id);
                if (traceConfig) LNQTraceMessage("DeviceTarget ID %d REMOVED from KQ configuration.", id);
            } else {
                LNQ::ReportEventI1S1(config_events::kEventDeleteMissing, 0, 0, id, "DeviceTarget ID");
            }
            break;
        case config_rows::CONFIG_OP_UPDATE:
            if (target != nullptr) {
                target->SetConfiguration(record);
                if (traceConfig) LNQTraceMessage("DeviceTarget ID %d Updated in KQ configuration.", id);
            } else {
                LNQ::ReportEventI1S1(config_events::kEventUpdateMissing, 0, 0, id, "DeviceTarget ID");
            }
            break;
        default:
            LNQ::ReportEventI1S1(config_events::kEventBadOperation, 0, 0, record.GetOperation(),
                                 "DeviceTarget");
            break;
    }

    // Peripheral slots can be empty, hence the null check before the QTF is asked about.
    PeripheralConfigTarget& services = GetPeripheralConfigTarget();
    for (int32_t i = 0; i < block.GetNumPeripherals(); ++i) {
        PeripheralBase* peripheral = block.GetPeripheral(i);
        if (peripheral != nullptr && !services.IsQTFNull(*peripheral))
            services.ConfigureDeviceTarget(*peripheral, record);
    }
    cti_config_update::SendToEveryCTIServer(
        record.GetOperation(), cti_config_update::kItemDeviceTarget,
        BuildDeviceConfigEntry(id, DeviceTargetDN(record.GetConfigParam())));
}

uint16_t ConfigureDeviceTargets(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount,
                                const uint8_t* rows, const uint8_t* end, config_rows::RowReporter& reporter) {
    // A row that was read but refused with an event, such as a delete of an unknown id, still
    // counts in the result. Only a row that cannot be read ends the section.
    return config_rows::ReadSection<config_rows::DeviceTargetConfigRecord>(
        operation, rowCount, rows, end, reporter,
        [&block](const config_rows::DeviceTargetConfigRecord& record) {
            ConfigureDeviceTarget(block, record);
        });
}
