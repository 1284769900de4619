/*
 * Turns model objects into the byte records of the CTI configuration download, and turns an agent
 * record back into text. Most encoders chain their fields through a small append-only builder, so
 * the order of the calls is the wire layout and moving a call changes the format. The agent record
 * is the one that is also read back here: DescribeAgentRecord walks the fields in the order
 * AgentRecord writes them, so the two must change together. Lists are gathered before the fixed
 * part is written, because their counts come ahead of their entries. Nothing is kept between
 * calls.
 */
#include "cti/download/cti_config_records.h"

#include <cstring>
#include <sstream>

#include "config/config_table_objects.h"
#include "config/kq_config_tables.h"
#include "config/model_objects/cti_config_update.h"
#include "config/model_objects/device_target.h"
#include "config/model_objects/dialed_number.h"
#include "config/model_objects/expanded_call_variable.h"
#include "config/objects/agent_desk_settings.h"
#include "config/objects/call_type.h"
#include "cti/cti_ctrl_block.h"
#include "foundation/lnq/lnq_state.h"
#include "model/agent/agent.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/mrd_list_entry.h"
#include "model/multichannel/media_domains.h"
#include "model/multichannel/mrd_configuration.h"
#include "model/multichannel/mrd_performance.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral/tables/service_perform.h"
#include "model/peripheral/terminal_address.h"
#include "model/peripheral_agents/agent_team.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"
#include "statistics/skill_group/agent_group_perform.h"

namespace cti_config_records {

namespace {

constexpr int32_t kVoiceMRD = 1;
constexpr uint16_t kDialedNumberKind = 5;

// Appends the fields of one record in order.
class Record {
  public:
    Record& Word(int32_t value) {
        // The old size is the offset of the new field. The data pointer is taken after the resize,
        // since growing the vector can move its buffer.
        const size_t at = bytes.size();
        bytes.resize(at + 4);
        platform::StoreU32(bytes.data() + at, static_cast<uint32_t>(value));
        return *this;
    }
    // Keeps the low 16 bits of the value: -1 is stored as 0xFFFF and 65537 as 1. Halves are
    // written in pairs so that the next word stays on a 4-byte boundary.
    Record& Half(int32_t value) {
        const size_t at = bytes.size();
        bytes.resize(at + 2);
        platform::StoreU16(bytes.data() + at, static_cast<uint16_t>(value));
        return *this;
    }
    // A text takes a multiple of 4 bytes, so a field after it keeps the alignment it would have
    // had without the text. Three characters take (3 + 6) & ~3 = 8 bytes.
    Record& Text(const std::string& text) {
        cti_config_update::AppendFloatingString(bytes, text);
        return *this;
    }
    // The chained calls return a reference to the builder, so ending a chain with this member
    // copies the vector out before the temporary builder is destroyed.
    std::vector<uint8_t> bytes;
};

// Building a std::string from a null pointer is undefined, so null becomes an empty text.
std::string TextOf(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

std::vector<uint8_t> PeripheralRecord(const PeripheralBase& peripheral) {
    return Record()
        .Word(peripheral.GetPeripheralID())
        .Word(peripheral.GetClientType())
        .Word(peripheral.GetAgentDeskSettingsID())
        .Word(peripheral.GetMultilineAgentControl())
        .bytes;
}

// The five words hold the fixed offsets 0 to 16 and the name, whose length varies, comes last at
// offset 20. The peripheral id is supplied by the caller and is not read from the team.
std::vector<uint8_t> AgentTeamRecord(int32_t peripheralID, const AgentTeam& team) {
    return Record()
        .Word(peripheralID)
        .Word(team.GetAgentTeamID())
        .Word(team.GetPriSupervisorID())
        .Word(team.GetDialedNumberID())
        .Word(team.GetDepartmentID())
        .Text(team.GetAgentTeamName())
        .bytes;
}

// The team id is the one the agent itself names at the time of the call. AgentTeamSupervisorRecord
// differs here: it takes both ids from the caller and only the peripheral number from the agent.
std::vector<uint8_t> AgentTeamMemberRecord(const Agent& agent) {
    return Record()
        .Word(agent.GetAgentTeamID())
        .Word(agent.GetSkillTargetID())
        .Text(agent.GetPeripheralNumber())
        .bytes;
}

std::vector<uint8_t> AgentTeamSupervisorRecord(int32_t teamID, int32_t supervisorID,
                                               const Agent& supervisor) {
    return Record().Word(teamID).Word(supervisorID).Text(supervisor.GetPeripheralNumber()).bytes;
}

// Six words put the name at offset 24. The flags go out as full words, not packed into bits.
std::vector<uint8_t> ExpandedCallVariableRecord(const ExpandedCallVariable& variable) {
    return Record()
        .Word(variable.GetExpandedCallVariableID())
        .Word(variable.GetMaximumLength())
        .Word(variable.GetMaximumArraySize())
        .Word(variable.GetArray())
        .Word(variable.GetEnabled())
        .Word(variable.GetKestrowProvided())
        .Text(variable.GetEnterpriseName())
        .bytes;
}

// Works in two steps: the memberships are filtered into two lists, then the bytes are written. The
// filtering has to finish first, because the fixed part carries the list sizes and a reader finds
// the end of each list by them.
std::vector<uint8_t> AgentRecord(Peripheral& peripheral, const Agent& agent,
                                 const std::vector<int32_t>& mrdIDs) {
    PeripheralAgents& agents = PeripheralAgents::Of(peripheral);
    std::vector<int32_t> skillGroups;
    std::vector<std::pair<int32_t, int32_t>> domains;  // MRD id, the agent's state there
    for (int32_t mrdID : mrdIDs) {
        MRDListEntry* entry = agent.GetMRDListEntry(mrdID);
        if (entry == nullptr) {
            if ((LNQGetTraceMask() & 0x80) != 0)
                CtiTrace(
                    0,
                    "CTICtrlBlock::SendAgentConfigurationData -  MRDListEntry not found on agent %s for MR "
                    "Domain = %d !",
                    agent.GetPeripheralNumber().c_str(), mrdID);
            // Without an entry in this MRD the agent adds neither a skill group nor a domain for
            // it; the remaining MRDs are still walked.
            continue;
        }
        for (int32_t i = 0; i < entry->GetNumSkillGroups(); ++i) {
            AgentSkillGroup* membership = entry->GetSkillGroup(i);
            if (membership == nullptr || !membership->IsSkillGroupMemberConfigured()) continue;
            AgentGroupPerform* group =
                agents.FindAgentGroupPerformByPeripheralNumber(membership->GetSkillGroupPeripheralNumber(1));
            // A group that is not found also gives false here, so the tests below check for null
            // as well before they treat a group as a real, non-default one.
            const bool defaultGroup = group != nullptr && group->IsDefaultEntry() != 0;
            // The domain is listed once a configured membership qualifies it: in MRD 1 a
            // configured membership is enough, elsewhere its group must be found and not be the
            // default entry. An MRD in which the agent has no configured membership is therefore
            // not listed.
            if (mrdID == kVoiceMRD || (group != nullptr && !defaultGroup)) {
                bool listed = false;
                // Several memberships can qualify the same MRD, so the list is searched first. Two
                // configured groups in MRD 1 give two skill-group ids but one domain entry.
                for (const auto& domain : domains) listed = listed || domain.first == mrdID;
                if (!listed) domains.emplace_back(mrdID, entry->GetState());
            }
            // Such a membership is represented by its domain entry alone, and its id is left out
            // of the skill-group list. If one of the four conditions fails, for example because
            // the group is the default entry, the id is written.
            const bool hidden = membership->IsSkillGroupNotRemoved() &&
                                membership->GetMRDomainID() != kVoiceMRD && group != nullptr && !defaultGroup;
            if (!hidden) skillGroups.push_back(membership->GetSkillTargetID());
        }
    }
    const std::vector<int32_t> services = agent.GetAgentServices();
    Record record;
    // Ten words and four halves make the 48 bytes of kAgentFixedPart. The list sizes sit at
    // offsets 8, 12 and 44, and the last half is padding.
    record.Word(agent.GetSkillTargetID())
        .Word(agent.GetAgentDeskSettingsID())
        .Word(static_cast<int32_t>(skillGroups.size()))
        .Word(static_cast<int32_t>(domains.size()))
        .Word(agent.GetTempAgent())
        .Word(agent.GetSupervisor())
        .Word(agent.GetLoginDisabled())
        .Word(agent.GetUserDeletable())
        .Word(peripheral.GetPeripheralID())
        .Word(agent.GetDepartmentID())
        .Half(agent.GetSSOEnabled())
        .Half(agent.GetVerificationStatus())
        .Half(static_cast<int32_t>(services.size()))
        .Half(0);
    // The texts have no tags or offsets of their own, so a reader tells them apart by position;
    // DescribeAgentRecord indexes them 0 to 8 in this order.
    record.Text(agent.GetConfigParam())
        .Text(agent.GetPassword())
        .Text(agent.GetPeripheralNumber())
        .Text(agent.GetEnterpriseName())
        .Text(agent.GetFirstName())
        .Text(agent.GetLastName())
        .Text(agent.GetLoginName())
        .Text(agent.GetDescription())
        .Text(agent.GetTerminalName());
    for (int32_t id : skillGroups) record.Word(id);
    // Each domain takes 8 bytes and each service 4, with a zero half as padding.
    // DescribeAgentRecord uses the same sizes to check that the lists fit.
    for (const auto& [mrdID, state] : domains) record.Word(mrdID).Half(state).Half(0);
    for (int32_t service : services) record.Half(service & 0xFFFF).Half(0);
    return record.bytes;
}

std::vector<uint8_t> SkillGroupRecord(QVOCtrlBlock& block, int32_t peripheralID,
                                      const AgentGroupPerform& group) {
    std::string queueName;
    // A queue id of 0 means no lookup. The name stays empty in that case and also when the id is
    // not in the configuration tables; the id itself is written either way.
    if (group.GetPQID() != 0)
        if (PrecisionQueue* queue = KQConfigTables(block).FindPrecisionQueue(group.GetPQID()))
            queueName = queue->m_EnterpriseName;
    return Record()
        .Word(group.GetSkillTargetID())
        .Word(group.GetPeripheralNumber())
        .Word(group.GetAvailableHoldoffDelay())
        .Half(group.GetPriority())
        .Half(0)
        .Word(group.GetMRDomainID())
        .Word(group.GetIsIPTA())
        .Word(group.IsDefaultEntry())
        .Word(group.GetUserDeletable())
        .Word(peripheralID)
        .Word(group.GetDepartmentID())
        .Word(group.GetPQID())
        .Text(group.GetExtension())
        .Text(group.GetConfigParam())
        .Text(group.GetEnterpriseName())
        .Text(group.GetDescription())
        .Text(group.GetPeripheralName())
        .Text(queueName)
        .bytes;
}

std::vector<uint8_t> ServiceRecord(Peripheral& peripheral, const ServicePerform& service) {
    // Unset in the service (threshold -1, type 0): the peripheral's for the service's media routing domain.
    int32_t threshold = service.GetServiceLevelThreshold();
    // A service with threshold -1 and type 2, for example, takes the threshold of its media
    // routing domain and keeps type 2, since each value is replaced on its own.
    if (threshold == -1)
        threshold = GetMRDServiceLevelThreshold(peripheral.GetTables(), service.GetMRDomainID());
    int32_t type = service.GetServiceLevelType();
    if (type == 0) type = GetMRDServiceLevelType(peripheral.GetTables(), service.GetMRDomainID());
    int32_t peripheralType = service.GetPeripheralServiceLevelType();
    // This fallback comes from the peripheral itself and does not depend on the media routing
    // domain.
    if (peripheralType == 0) peripheralType = peripheral.GetPeripheralServiceLevelType();
    // One copy supplies both the count in the fixed part and the entries at the end, so the two
    // agree.
    const std::vector<ServiceMember> members = service.CopyServiceMembers();
    Record record;
    record.Word(service.GetSkillTargetID())
        .Word(service.GetPeripheralNumber())
        .Word(threshold)
        .Word(type)
        .Word(peripheralType)
        .Word(static_cast<int32_t>(members.size()))
        .Word(service.GetMRDomainID())
        .Word(service.GetUserDeletable())
        .Word(peripheral.GetPeripheralID())
        .Text(service.GetExtension())
        .Text(service.GetConfigParam())
        .Text(service.GetEnterpriseName())
        .Text(service.GetDescription())
        .Text(service.GetPeripheralName());
    for (const ServiceMember& member : members)
        record.Word(member.m_SkillGroupSkillTargetID).Word(member.m_Priority);
    return record.bytes;
}

std::vector<uint8_t> DeviceTargetRecord(const DeviceTarget& target) {
    // The configuration parameter may be null, so it passes through TextOf before the dialed
    // number is taken from it. The layout is set by BuildDeviceConfigEntry, not by the builder
    // used above.
    return BuildDeviceConfigEntry(target.GetNetworkTargetID(),
                                  DeviceTargetDN(TextOf(target.GetConfigParam())));
}

std::vector<uint8_t> DialedNumberRecord(int32_t peripheralID, const DialedNumber& number) {
    // The dialed number id is written twice, at offsets 0 and 12, with the kind at 4 and the
    // peripheral id at 8. The texts start at offset 16.
    return Record()
        .Word(number.GetDialedNumberID())
        .Half(kDialedNumberKind)
        .Half(0)
        .Word(peripheralID)
        .Word(number.GetDialedNumberID())
        .Text(number.GetDialedNumberString())
        .Text(number.GetDialedNumberString())
        .Text("")
        .Text("")
        .bytes;
}

std::vector<uint8_t> CallTypeRecord(const CallType& callType) {
    return Record()
        .Word(callType.GetCallTypeID())
        .Word(callType.GetServiceLevelThreshold())
        .Word(callType.GetServiceLevelType())
        .Text(callType.GetPeripheralName())
        .Text("")
        .bytes;
}

std::vector<uint8_t> AgentDeskSettingsRecord(const AgentDeskSettings& settings) {
    // The layout belongs to AgentDeskSettingsUpdateEntry; a change to that function changes this
    // download record too.
    return config_objects::AgentDeskSettingsUpdateEntry(settings.GetSettings());
}

std::vector<uint8_t> MRDRecord(const MediaRoutingDomain& domain) {
    return Record()
        .Word(domain.GetMRDomainID())
        .Word(domain.GetMaxTaskDuration())
        .Word(domain.GetInterruptible())
        .Text(domain.GetEnterpriseName())
        .Text(domain.GetDescription())
        .bytes;
}

std::vector<uint8_t> TerminalRecord(int32_t peripheralID, const TerminalAddress& terminal) {
    Record record;
    // The address count is at offset 12, ahead of the two names, so a reader must get past both
    // texts before it reaches the addresses.
    record.Word(peripheralID)
        .Word(0)
        .Word(terminal.GetTerminalType())
        .Word(static_cast<int32_t>(terminal.GetAddresses().size()))
        .Text(terminal.GetTerminalName())
        .Text(terminal.GetTerminalTypeName());
    for (const std::string& address : terminal.GetAddresses()) record.Text(address);
    return record.bytes;
}

std::vector<uint8_t> ConfigKeysRecord(double sequenceNumber) {
    std::vector<uint8_t> bytes(64);
    uint64_t bits = 0;
    // The bit pattern is copied with memcpy because reading a double through an integer pointer
    // would break the aliasing rules. Eight copies of 8 bytes fill the 64-byte buffer exactly.
    std::memcpy(&bits, &sequenceNumber, sizeof bits);
    for (size_t i = 0; i < 8; ++i) platform::StoreU64(bytes.data() + 8 * i, bits);
    return bytes;
}

// ---- the agent record's text form ----

namespace {

// Reads the fields back in order with a bounds check before each one. A failed read leaves the
// position and the output value as they were and records a reason.
class Cursor {
  public:
    Cursor(const uint8_t* at, const uint8_t* end) : m_At(at), m_End(end) {}
    bool Word(int32_t* value) {
        if (Left() < 4) return Fail("truncated");
        *value = static_cast<int32_t>(platform::LoadU32(m_At));
        m_At += 4;
        return true;
    }
    bool Half(int32_t* value) {
        // The value is read as unsigned, so a half written as -1 comes back as 65535.
        if (Left() < 2) return Fail("truncated");
        *value = platform::LoadU16(m_At);
        m_At += 2;
        return true;
    }
    bool Text(std::string* text) {
        if (Left() < 2) return Fail("truncated text");
        const size_t length = platform::LoadU16(m_At);
        // The size covers the length field, the characters, the NUL and the padding. Length 5
        // gives 11 & ~3 = 8 bytes, and length 6 gives 12.
        const size_t size = (length + 6) & ~size_t{3};
        if (Left() < size) return Fail("text past the end");
        text->assign(reinterpret_cast<const char*>(m_At + 2), length);
        m_At += size;
        return true;
    }
    // Each read checks this before it moves on, so the position does not pass the end and the
    // subtraction cannot wrap, provided the range was valid at the start.
    size_t Left() const { return static_cast<size_t>(m_End - m_At); }
    const char* Reason() const { return m_Reason; }

  private:
    bool Fail(const char* reason) {
        m_Reason = reason;
        return false;
    }
    const uint8_t* m_At;
    const uint8_t* m_End;
    const char* m_Reason = "";
};

}  // namespace

std::string DescribeAgentRecord(const uint8_t* record, const uint8_t* end) {
    // A range with end equal to record passes this test and then fails as truncated at the first
    // word.
    if (record == nullptr || end == nullptr || end < record)
        return "AgentMRDInfo_t: unreadable record (no bytes)";
    Cursor in(record, end);
    int32_t fixed[10] = {};
    int32_t halves[4] = {};
    std::string texts[9];
    bool ok = true;
    // Once a read fails, the short-circuit skips the rest, so the reason reported is that of the
    // first failure.
    for (int32_t& value : fixed) ok = ok && in.Word(&value);
    for (int32_t& value : halves) ok = ok && in.Half(&value);
    for (std::string& text : texts) ok = ok && in.Text(&text);
    // The counts are bounded by the bytes that follow before any list is read.
    const uint64_t listBytes = 4ull * static_cast<uint32_t>(fixed[2]) +
                               8ull * static_cast<uint32_t>(fixed[3]) +
                               4ull * static_cast<uint32_t>(halves[2]);
    // With 2 skill groups, 1 MRD and 1 service the lists need 8 + 8 + 4 = 20 bytes. The sum is
    // 64-bit so that large counts cannot wrap to a small one. Bytes left over after the lists are
    // accepted.
    if (ok && (fixed[2] < 0 || fixed[3] < 0 || listBytes > in.Left()))
        return "AgentMRDInfo_t: unreadable record (lists past the end)";
    if (!ok) return std::string("AgentMRDInfo_t: unreadable record (") + in.Reason() + ")";
    std::ostringstream text;
    text << "AgentMRDInfo_t SkillTargetID=" << fixed[0] << " AgentDeskSettingsID=" << fixed[1]
         << " NumSkillGroups=" << fixed[2] << " NumMRDs=" << fixed[3] << " TempAgent=" << fixed[4]
         << " Supervisor=" << fixed[5] << " LoginDisabled=" << fixed[6] << " UserDeletable=" << fixed[7]
         << " PeripheralID=" << fixed[8] << " DepartmentID=" << fixed[9] << " SSOEnabled=" << halves[0]
         << " VerificationStatus=" << halves[1] << " NumAgentServices=" << halves[2] << " ConfigParam=\""
         << texts[0] << "\" Password=\"" << (texts[1].empty() ? "" : "********") << "\" PeripheralNumber=\""
         << texts[2] << "\" EnterpriseName=\"" << texts[3] << "\" FirstName=\"" << texts[4]
         << "\" LastName=\"" << texts[5] << "\" LoginName=\"" << texts[6] << "\" Description=\"" << texts[7]
         << "\" TerminalName=\"" << texts[8] << "\" SkillGroups=";
    // The results of the reads in the three list loops are not tested, because the size check
    // above has already shown that the entries fit.
    for (int32_t i = 0; i < fixed[2]; ++i) {
        int32_t id = 0;
        in.Word(&id);
        text << (i == 0 ? "" : ",") << id;
    }
    text << " MRDs=";
    for (int32_t i = 0; i < fixed[3]; ++i) {
        int32_t mrd = 0, state = 0, pad = 0;
        in.Word(&mrd);
        in.Half(&state);
        in.Half(&pad);
        text << (i == 0 ? "" : ",") << mrd << ":" << state;
    }
    text << " AgentServices=";
    for (int32_t i = 0; i < halves[2]; ++i) {
        int32_t service = 0, pad = 0;
        in.Half(&service);
        in.Half(&pad);
        text << (i == 0 ? "" : ",") << service;
    }
    return text.str();
}

}  // namespace cti_config_records
