/*
 * Holds one agent of a peripheral: identity, extension, network target, media routing domain
 * entries with their skill group memberships, and the instrument with its lines. Each domain has
 * an MRDListEntry in a slot list, and memberships hang below those entries, so lookups go from
 * domain to entry to membership. Changes worth reporting set a mark on the voice entry, which
 * stands for the agent as a whole. Hash indices kept in the agent place it in tables owned by the
 * peripheral, so an agent must be taken out of a table before the text behind its index changes.
 * Free slots stay in the lists as null pointers and are filled again later.
 */
#include "model/agent/agent.h"

#include <cstring>

#include "config/model_objects/agent_targets.h"
#include "config/model_objects/device_target.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/lnq/lnq_trace.h"
#include "foundation/transfer/state_file_dump.h"
#include "model/agent/agent_line.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_calls.h"
#include "model/agent/seams/agent_device_targets.h"
#include "model/agent/seams/agent_group_statistics.h"
#include "model/agent/seams/agent_peripheral_tables.h"
#include "model/agent/seams/agent_priority_groups.h"
#include "model/agent/seams/agent_state_changes.h"
#include "model/agent/seams/agent_state_records.h"

QVO_SEAM_DEFINE(AgentPriorityGroups)

AgentSkillGroup* AgentPriorityGroups::CreateMembership(Agent* agent, int32_t skillTargetID, int32_t mrdID,
                                                       int32_t skillGroupNumber) {
    // The new membership is neither registered nor placed in a list here; AddSkillGroup does both
    // with the pointer it gets back.
    return new AgentSkillGroup(agent, skillTargetID, mrdID, skillGroupNumber);
}

IMPLEMENT_STD_CLASS(Agent, StdObject)

int32_t Agent::s_NextAgentInvokeID = 0;

namespace {

// The passwords travel with the state but no dump (text dump, checksum-mismatch file) shows them.
const bool g_PasswordsSecret = (transfer::SetSecretMember("Agent", "m_Password"),
                                transfer::SetSecretMember("Agent", "m_Enc2Password"), true);

// Overwrites a secret before its memory is given back.
void Wipe(std::string& secret) {
    // The volatile pointer keeps the compiler from dropping writes to memory that is about to be
    // released. Clearing and shrinking alone would leave the characters in the freed block.
    volatile char* p = secret.data();
    for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
    secret.clear();
    secret.shrink_to_fit();
}

// Clearing the pointer lets the setters and the destructor call this again on the same member
// without releasing the block twice.
void FreeText(char*& text) {
    FreeFieldBlock(text);
    text = nullptr;
}

// -1 means no ID and stays -1, the mark for "in no bucket". Other values go through an unsigned
// division, so a negative ID still gives a bucket from 0 upwards.
int32_t StidIndex(int32_t id, uint32_t buckets) {
    return id == -1 ? -1 : static_cast<int32_t>(static_cast<uint32_t>(id) % buckets);
}

}  // namespace

// Adds the low five bits of each character, so 'A' (0x41) and 'a' (0x61) both count 1 and letter
// case does not change the bucket. "12" gives 17 + 18 = 35 before the division, and so does "21":
// equal hashes do not mean equal texts.
int32_t Agent::TextHash(const char* text) {
    if (text == nullptr) return 0;
    uint32_t sum = 0;
    for (const char* c = text; *c != '\0'; ++c)
        sum += static_cast<uint32_t>(static_cast<unsigned char>(*c) & 0x1F);
    return static_cast<int32_t>(sum % kPeripheralBuckets);
}

// The table links must be in their unlinked state before anything can try to hash the agent in or
// out.
Agent::Agent() {
    ResetLinks();
}

// Builds an agent with a voice entry and an instrument. It computes the hash indices but does not
// enter the agent into the peripheral's tables.
Agent::Agent(const char* peripheralNumber, PeripheralBase* peripheral) : Agent() {
    m_currentSnapshotRequestID = "none";
    // An agent without a number is allowed; it stays unconfigured, and its number index becomes
    // -1.
    if (peripheralNumber != nullptr && *peripheralNumber != '\0') {
        m_PeripheralNumber = CopyFieldText(peripheralNumber);
        m_Configured = 1;
    }
    m_Peripheral = peripheral;
    // Later changes are marked on the voice entry, and MarkVoice quietly does nothing without one,
    // so the entry is made right at the start.
    AddMRDListEntry(kVoiceMRD);
    ComputeHashIndices();
    m_Instrument = new AgentInstrument(this, 0);
    m_Instrument->Register();
}

// Takes the agent apart in an order that matters: memberships are logged out and the network
// target is released while the domain entries still exist, and the entries go after that.
Agent::~Agent() {
    if (m_Peripheral != nullptr) GetAgentStateMachine().LogOutAllMemberships(*this, -2);
    if (m_NetworkTargetID != -1) {
        // The central controller hears that the device target is no longer the agent's before it is released.
        if (m_Peripheral != nullptr) GetAgentStateRecords().RemoveAgentNetworkTarget(*m_Peripheral, *this);
        // Also marks the voice entry as changed, which would have no effect once the list below
        // has been emptied.
        SetNetworkTargetID(-1);
    }
    // The list owns its entries but does not destroy them when it is emptied, so each is destroyed
    // first.
    for (int32_t i = 0; i < m_MRDList.GetSize(); ++i) DestroyObject(m_MRDList.GetAt(i));
    m_MRDList.RemoveAll();
    DestroyObject(m_Instrument);
    m_Instrument = nullptr;
    // Loops over the addresses of the members, so that FreeText can set each one to null and not
    // just a copy of it.
    for (char** text : {&m_EnterpriseName, &m_FirstName, &m_LastName, &m_LoginName, &m_Description,
                        &m_TerminalName, &m_PeripheralNumber})
        FreeText(*text);
    // An index other than -1 means the agent is still reachable by its extension. Leaving it in
    // the table would keep a pointer to a destroyed agent there.
    if (m_ExtensionIndex != -1 && m_Peripheral != nullptr)
        GetPeripheralAgentTables().HashOutExtension(*m_Peripheral, *this);
    Wipe(m_Password);
    Wipe(m_Enc2Password);
}

// Replaces the instrument with a new one, so no line or call from the old session remains, and
// puts the fields that describe line activity back to their starting values. Pointers to the old
// instrument or its lines are invalid afterwards.
void Agent::ResetVoiceAfterLogout() {
    DestroyObject(m_Instrument);
    m_Instrument = new AgentInstrument(this, 0);
    m_Instrument->Register();
    m_CurrentLine = -1;
    m_PreviousCurrentLine = -1;
    m_LinesOnHold = 0;
    m_DestinationType = 0;
    m_SupervisorAssistFlag = 0;
    m_SentModeAndTaskLimit = 0;
}

// Used on construction and again after a state transfer. The links are not among the fields
// described below, so a transferred agent cannot rely on what they contain.
void Agent::ResetLinks() {
    m_PeripheralNumberLink.Reset();
    m_SkillTargetIDLink.Reset();
    m_ExtensionLink.Reset();
    m_GlobalSkillTargetIDLink.Reset();
}

namespace {

// The member list of the program (process-wide, set before any agent is made).
bool g_TDMMembers = false;

}  // namespace

// Describes the members for state transfer, in the order they are listed. Hash indices and table
// links are left out because TransferComplete rebuilds them. With version 0 or less just the base
// class part is described.
void Agent::DefineFields(int16_t version, int32_t withStatics) {
    // The base is called with 0 for the statics; the agent's own static is added at the end when
    // it is asked for.
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    // One flag selects between two member lists. The lines that test it mark where the lists
    // differ, and both sides of a transfer need the same form.
    const bool tdm = g_TDMMembers;
    STD_FIELD(m_Configured, FT_LONG);
    STD_FIELD(m_Status, FT_LONG);
    STD_FIELD(m_NumReferenced, FT_LONG);
    STD_FIELD(m_LastMissingReportTime, FT_LONG);
    STD_FIELD(m_SentModeAndTaskLimit, FT_BOOL);
    STD_FIELD(m_WorkingOnNonInterruptibleTask, FT_BOOL);
    STD_FIELD(m_WorkingOnRogueNonInterruptibleTask, FT_BOOL);
    STD_FIELD(m_SentTempNotRoutableForInterruptingDomain, FT_BOOL);
    STD_FIELD(m_InterruptingMRDomainID, FT_LONG);
    STD_FIELD(m_InterruptingInvokeID, FT_LONG);
    STD_FIELD(m_SkillTargetID, FT_LONG);
    STD_FIELD(m_NetworkTargetID, FT_LONG);
    STD_FIELD(m_PeripheralNumber, FT_C_STRING);
    STD_FIELD(m_AgentDeskSettingsID, FT_LONG);
    STD_FIELD(m_AgentTeamID, FT_LONG);
    STD_FIELD(m_ExtensionString, FT_STD_STRING);
    STD_FIELD(m_LastLoggedInExtension, FT_STD_STRING);
    STD_FIELD(m_Password, FT_STD_STRING);
    STD_FIELD(m_Enc2Password, FT_STD_STRING);
    STD_FIELD(m_AgentTraceMode, FT_BOOL);
    STD_FIELD(m_TempAgent, FT_BOOL);
    STD_FIELD(m_LoginDisabled, FT_BOOL);
    if (!tdm) STD_FIELD(m_DefaultSkillGroupSkillTargetID, FT_LONG);
    STD_FIELD(m_DepartmentID, FT_LONG);
    STD_FIELD(m_PhoneType, FT_LONG);
    STD_FIELD(m_RemotePhoneNumber, FT_STD_STRING);
    STD_FIELD(m_ConfigParam, FT_STD_STRING);
    // The list is part of the agent itself and not a pointer, so it is described by its size as an
    // embedded member.
    AddField(&m_MRDList, FT_EMBEDDED, static_cast<int32_t>(sizeof(m_MRDList)), "m_MRDList");
    STD_FIELD(m_CurrentLine, FT_LONG);
    STD_FIELD(m_Peripheral, FT_OBJECT_REF);
    STD_FIELD(m_Instrument, FT_OBJECT_REF);
    STD_FIELD(m_Tracing, FT_LONG);
    STD_FIELD(m_CTIClientStatus, FT_LONG);
    STD_FIELD(m_CTISignature, FT_STD_STRING);
    if (!tdm) STD_FIELD(m_CTIUniqueInstanceID, FT_STD_STRING);
    STD_FIELD(m_SupervisorAssistFlag, FT_BOOL);
    STD_FIELD(m_LinesOnHold, FT_LONG);
    STD_FIELD(m_Supervisor, FT_BOOL);
    STD_FIELD(m_DestinationType, FT_LONG);
    STD_FIELD(m_EnterpriseName, FT_C_STRING);
    STD_FIELD(m_FirstName, FT_C_STRING);
    STD_FIELD(m_LastName, FT_C_STRING);
    STD_FIELD(m_LoginName, FT_C_STRING);
    STD_FIELD(m_Description, FT_C_STRING);
    if (!tdm) STD_FIELD(m_TerminalName, FT_C_STRING);
    STD_FIELD(m_UserDeletable, FT_BOOL);
    STD_FIELD(m_ActiveCallInvokeID, FT_LONG);
    if (!tdm) STD_FIELD(m_SSOEnabled, FT_SHORT);
    if (!tdm) STD_FIELD(m_VerificationStatus, FT_SHORT);
    STD_FIELD(m_GhostCallInTheHouse, FT_LONG);
    STD_FIELD(m_currentSnapshotRequestID, FT_STD_STRING);
    STD_FIELD(m_PreviousCurrentLine, FT_LONG);
    if (!tdm) STD_FIELD(m_HasAttributes, FT_BYTE);
    if (!tdm) STD_FIELD(m_SessionID, FT_STD_STRING);
    STD_FIELD(m_AgentTeamLinks, FT_OBJECT_LINK);
    if (!tdm) STD_FIELD(m_AlertingCallID, FT_LONG);
    if (!tdm) STD_FIELD(m_AgentMigrated, FT_BYTE);
    if (!tdm)
        AddField(&m_AgentServices, FT_EMBEDDED, static_cast<int32_t>(sizeof(m_AgentServices)),
                 "m_AgentServices");
    // The one member that exists just in the TDM form; the other conditional members are dropped
    // from that form.
    if (tdm) STD_FIELD(m_OldSkillTargetID, FT_LONG);
    // The same counter is described under a different name in each form, so a reader that looks
    // for the name finds the one it knows.
    if (withStatics)
        AddStaticField(&s_NextAgentInvokeID, FT_LONG, 4,
                       tdm ? "m_NextAgentInterruptInvokeID" : "m_NextAgentInvokeID");
}

// Changes the form for the whole process. Called after agents exist, it also changes how those are
// described from then on.
void Agent::SetTDMMembers(bool tdm) {
    g_TDMMembers = tdm;
    // The agent's MRD entries take the same form: both field lists are described again.
    for (ClassInfo* info : {&StaticClassInfo(), &MRDListEntry::StaticClassInfo()}) {
        info->members = FieldTable();
        info->statics = FieldTable();
        info->version = -1;
    }
}

bool Agent::HasTDMMembers() {
    return g_TDMMembers;
}

// Computes the bucket numbers and nothing else: the agent is not moved in any table. The skill
// target ID gets two indices because the peripheral and the global table have different bucket
// counts. A missing value gives -1.
void Agent::ComputeHashIndices() {
    m_PeripheralNumberIndex = m_PeripheralNumber != nullptr ? TextHash(m_PeripheralNumber) : -1;
    m_SkillTargetIDIndex = StidIndex(m_SkillTargetID, kPeripheralBuckets);
    m_GlobalSkillTargetIDIndex = StidIndex(m_SkillTargetID, kGlobalBuckets);
    m_ExtensionIndex = m_ExtensionString.empty() ? -1 : TextHash(m_ExtensionString.c_str());
}

// Last step of a state transfer. Links are reset first, then indices computed, then the agent is
// entered into the tables, because entering it needs both.
void Agent::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    ResetLinks();
    // Without a peripheral there is no table to enter, so the agent is left unhashed and its
    // indices are not recomputed.
    if (m_Peripheral == nullptr) {
        LNQTraceMessage("Agent::TransferComplete - State Transfer Failed!");
        return;
    }
    ComputeHashIndices();
    GetPeripheralAgentTables().HashInAgent(*m_Peripheral, *this);
    // The extension table holds just agents that have an extension; an empty one has index -1 and
    // no bucket.
    if (!m_ExtensionString.empty()) GetPeripheralAgentTables().HashInExtension(*m_Peripheral, *this);
}

// ---- identity ----

MRDListEntry* Agent::VoiceEntry() const {
    return GetMRDListEntry(kVoiceMRD);
}

void Agent::MarkVoice(int bit) const {
    // Const because the mark is set on the entry and not in the agent. Without a voice entry the
    // change goes unmarked.
    if (MRDListEntry* voice = VoiceEntry()) voice->MarkQexChanged(bit);
}

// Recomputes the indices but leaves the tables alone, so an agent already hashed in by its old ID
// has to be moved by the caller.
void Agent::SetSkillTargetID(int32_t id) {
    m_SkillTargetID = id;
    ComputeHashIndices();
}

// An empty or null number is ignored, so a number once set cannot be removed here. The text must
// not point into the current number, which is freed before the copy is made.
void Agent::SetPeripheralNumber(const char* text) {
    if (text == nullptr || *text == '\0') return;
    FreeText(m_PeripheralNumber);
    m_PeripheralNumber = CopyFieldText(text);
    ComputeHashIndices();
}

// In contrast to the peripheral number, an empty or null name removes the old one and leaves the
// member null.
void Agent::SetTerminalName(const char* text) {
    FreeText(m_TerminalName);
    if (text != nullptr && *text != '\0') m_TerminalName = CopyFieldText(text);
}

// Returns 1 if the extension changed and 0 if it was already the same. A null extension takes it
// away from the agent; otherwise it is first taken from whoever else holds it on this peripheral.
int Agent::SetExtensionNumber(const char* extension, const char* device) {
    const std::string next = extension != nullptr ? extension : "";
    if (next == m_ExtensionString) return 0;
    // Must happen while string and index still hold the old extension, as they tell where the
    // agent is entered.
    if (m_ExtensionIndex != -1 && m_Peripheral != nullptr)
        GetPeripheralAgentTables().HashOutExtension(*m_Peripheral, *this);
    m_ExtensionIndex = -1;
    if (extension == nullptr) {
        // Saved before the string is cleared, so the last extension stays known after logout.
        m_LastLoggedInExtension = m_ExtensionString;
        m_ExtensionString.clear();
        MarkVoice(kBitExtension);
        // Without an extension the instrument has neither a name nor lines to watch.
        if (m_Instrument != nullptr) {
            m_Instrument->SetInstrumentString(nullptr);
            m_Instrument->DeleteLines();
        }
        return 1;
    }
    if (m_Peripheral != nullptr) {
        // An extension leads to one agent per peripheral. With two holders, a lookup by extension
        // could return either of them.
        Agent* holder = GetPeripheralAgentTables().FindAgentByExtension(*m_Peripheral, next);
        if (holder != nullptr && holder != this) {
            QVOTraceMessage(
                FAIL_AGENT,
                "Agent::SetExtensionNumber - Assigning ExtensionNumber %s for agent %s on Peripheral %d "
                "that was previously assigned to agent %s.",
                next.c_str(), GetPeripheralNumber().c_str(), m_Peripheral->GetPeripheralID(),
                holder->GetPeripheralNumber().c_str());
            GetAgentStateMachine().SetAgentState(*holder, agent_state::LOGOUT, -1, -1, -3, kVoiceMRD, true);
            // The previous holder gives the extension up whatever its state machine did.
            if (holder->GetExtension() == next) holder->SetExtensionNumber(nullptr, nullptr);
        }
    }
    m_ExtensionString = next;
    MarkVoice(kBitExtension);
    // String and index are set before the agent is hashed in, since the table places it by them.
    m_ExtensionIndex = TextHash(m_ExtensionString.c_str());
    if (m_Peripheral != nullptr) GetPeripheralAgentTables().HashInExtension(*m_Peripheral, *this);
    // The instrument is named after the device if one is given and otherwise after the extension.
    if (m_Instrument != nullptr)
        m_Instrument->SetInstrumentString(device != nullptr ? device : m_ExtensionString.c_str());
    return 1;
}

// Releases the device target held so far and then tries to take the new one. The two steps are
// independent: moving from 10 to 11 while another agent has 11 leaves this agent with -1, not with
// 10.
void Agent::SetNetworkTargetID(int32_t networkTargetID) {
    if (networkTargetID == m_NetworkTargetID) return;
    const int32_t before = m_NetworkTargetID;
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    if (m_NetworkTargetID != -1) {
        // Without a control block the target cannot be looked up, which is handled like a target
        // that does not exist.
        DeviceTarget* held = block != nullptr ? FindDeviceTarget(*block, m_NetworkTargetID) : nullptr;
        if (held == nullptr) {
            LNQTraceMessage("Agent::SetNetworkTargetID - Error - Existing DeviceTarget %d not found.",
                            m_NetworkTargetID);
        } else if (held->GetAgent() != this) {
            // The target names another agent, so it is left as it is and just this agent's ID is
            // dropped below.
            const Agent* other = held->GetAgent();
            LNQTraceMessage(
                "Agent::SetNetworkTargetID - Error - Assigned DeviceTarget %d points to Agent:%d PID:%d. "
                "Should "
                "have been Agent:%d.",
                m_NetworkTargetID, other != nullptr ? other->GetSkillTargetID() : -1,
                other != nullptr && other->GetPeripheral() != nullptr
                    ? other->GetPeripheral()->GetPeripheralID()
                    : -1,
                m_SkillTargetID);
        } else {
            // Done before the target is let go, while the ID still belongs to this agent.
            if (m_Peripheral != nullptr)
                GetAgentDeviceTargets().AbortDeviceTargetPreCall(*m_Peripheral, m_NetworkTargetID,
                                                                 m_SkillTargetID);
            DeviceTargetLeftByAgent(*block, held);
        }
        // Reached in each of the three cases, so the old ID is gone even if its target was missing
        // or belonged to someone else.
        m_NetworkTargetID = -1;
    }
    if (networkTargetID != -1) {
        DeviceTarget* target = block != nullptr ? FindDeviceTarget(*block, networkTargetID) : nullptr;
        if (target == nullptr) {
            LNQTraceMessage(
                "Agent::SetNetworkTargetID - Error - DeviceTarget %d not found, therefore ignored.",
                networkTargetID);
        } else if (target->GetAgent() != nullptr) {
            // A target that has an agent is not taken over; the request is traced and the agent
            // stays without a target.
            const Agent* other = target->GetAgent();
            LNQTraceMessage(
                "Agent::SetNetworkTargetID - DeviceTarget %d is already assigned to Agent:%d on PID:%d.",
                networkTargetID, other->GetSkillTargetID(),
                other->GetPeripheral() != nullptr ? other->GetPeripheral()->GetPeripheralID() : -1);
        } else {
            // Both directions are set together: the target points to the agent and the agent keeps
            // the target's ID. The release above checks for exactly this pairing.
            target->SetAgent(this);
            m_NetworkTargetID = networkTargetID;
        }
    }
    // Compares with the value on entry, so a failed attempt that began at -1 marks nothing, while
    // losing target 10 does.
    if (m_NetworkTargetID != before) MarkVoice(kBitNetworkTarget);
}

// Drops the ID without touching the device target. It is meant for cases where the target no
// longer points to this agent.
void Agent::ForgetNetworkTarget() {
    if (m_NetworkTargetID == -1) return;
    m_NetworkTargetID = -1;
    MarkVoice(kBitNetworkTarget);
}

void Agent::SetPhoneType(int32_t type) {
    // The comparison has to come before the assignment, otherwise no change could be seen.
    if (type != m_PhoneType) MarkVoice(kBitPhoneType);
    m_PhoneType = type;
}

void Agent::SetRemotePhoneNumber(const char* number) {
    // Null is treated as an empty number, so going from empty to null is not a change.
    const std::string next = number != nullptr ? number : "";
    if (next != m_RemotePhoneNumber) MarkVoice(kBitRemotePhone);
    m_RemotePhoneNumber = next;
}

void Agent::SetSupervisorAssistFlag(bool on) {
    const int32_t value = on ? 1 : 0;
    if (value != m_SupervisorAssistFlag) MarkVoice(kBitSupervisorAssist);
    m_SupervisorAssistFlag = value;
}

// Follows calls that start and end. A starting call of type 7 sets 3; if a call of type 18 (kind
// 4) then ends, 3 stays, and when one of type 34 (kind 3) ends, the value returns to 0.
void Agent::UpdateDestinationType(int32_t callType, bool starts) {
    auto kindOf = [](int32_t type) {
        if (type == 7 || type == 34 || type == 37) return 3;
        if (type == 17 || type == 32 || type == 33 || type == 35 || type == 36) return 5;
        if (type == 18 || (type >= 27 && type <= 31)) return 4;
        return 0;
    };
    int32_t next = m_DestinationType;
    if (starts) {
        // A starting call of a type without a kind leaves the present value alone.
        if (kindOf(callType) != 0) next = kindOf(callType);
    } else if (m_DestinationType == 3 || m_DestinationType == 4 || m_DestinationType == 5) {
        // Just the end of a call of the same kind clears the value, so another call ending
        // meanwhile does not wipe it.
        if (kindOf(callType) == m_DestinationType) next = 0;
    } else {
        next = 0;
    }
    if (next != m_DestinationType) MarkVoice(kBitDestinationType);
    m_DestinationType = next;
}

// Tells whether the agent went between none and some lines on hold, not whether the number
// changed: 1 to 2 returns false, 2 to 0 returns true. The count is stored either way.
bool Agent::SetLinesOnHold(int32_t count) {
    const bool changed = (m_LinesOnHold > 0) != (count > 0);
    m_LinesOnHold = count;
    return changed;
}

// The old values are overwritten before the new ones are assigned, so the arguments must not refer
// to the agent's own password members.
void Agent::SetPasswords(const std::string& password, const std::string& enc2Password) {
    Wipe(m_Password);
    Wipe(m_Enc2Password);
    m_Password = password;
    m_Enc2Password = enc2Password;
}

// The agent's own switch decides first. The membership is asked just when that is off, and it may
// be null.
bool Agent::IsTracing(const AgentSkillGroup* membership) const {
    if (m_Tracing != 0) return true;
    return membership != nullptr && membership->IsSkillGroupTraced() != 0;
}

// Only the first login of a session forms the ID; logins to further domains keep it. Skill target
// 5003 with login time 1000 gives "5003-1000".
void Agent::NoteLogin(const MRDListEntry& entry) {
    if (!m_SessionID.empty()) return;
    m_SessionID = std::to_string(m_SkillTargetID) + "-" + std::to_string(entry.GetLoginTime());
}

// One domain in a state other than logged out or unknown is enough to keep the session. Empty
// slots are skipped, and without entries the ID is cleared.
void Agent::ClearSessionIDIfAllLoggedOut() {
    for (int32_t i = 0; i < m_MRDList.GetSize(); ++i) {
        const MRDListEntry* entry = m_MRDList.GetAt(i);
        if (entry == nullptr) continue;
        const int32_t state = entry->GetState();
        if (state != agent_state::LOGOUT && state != agent_state::UNKNOWN) return;
    }
    m_SessionID.clear();
}

// ---- MRD entries ----

MRDListEntry* Agent::GetMRDListEntry(int32_t mrdID) const {
    // Slots can be null after a deletion, so the list is searched to its end and a gap does not
    // stop it.
    for (int32_t i = 0; i < m_MRDList.GetSize(); ++i) {
        MRDListEntry* entry = m_MRDList.GetAt(i);
        if (entry != nullptr && entry->GetMRDomainID() == mrdID) return entry;
    }
    return nullptr;
}

MRDListEntry* Agent::GetMRDListEntryByIndex(int32_t slot) const {
    // Slots come from callers, so a number outside the list gives null, the same answer as an
    // empty slot.
    if (slot < 0 || slot >= m_MRDList.GetSize()) return nullptr;
    return m_MRDList.GetAt(slot);
}

// Returns the slot of the new entry. It does not look for an existing entry of the same domain;
// the find-or-create methods do that before calling it.
int32_t Agent::AddMRDListEntry(int32_t mrdID) {
    auto* entry = new MRDListEntry(mrdID, m_SkillTargetID);
    entry->Register();
    // Free slots are used first, which keeps the list from growing each time a domain is removed
    // and added again.
    for (int32_t i = 0; i < m_MRDList.GetSize(); ++i) {
        if (m_MRDList.GetAt(i) == nullptr) {
            m_MRDList.SetAt(i, entry);
            return i;
        }
    }
    return m_MRDList.Add(entry);
}

// Returns a slot number where GetOrAddMRDListEntry returns the entry. -1 means that no entry could
// be found in the slot after adding.
int32_t Agent::FindOrCreateMRDListEntry(int32_t mrdID) {
    for (int32_t i = 0; i < m_MRDList.GetSize(); ++i) {
        const MRDListEntry* entry = m_MRDList.GetAt(i);
        if (entry != nullptr && entry->GetMRDomainID() == mrdID) return i;
    }
    const int32_t slot = AddMRDListEntry(mrdID);
    return GetMRDListEntryByIndex(slot) != nullptr ? slot : -1;
}

MRDListEntry* Agent::GetOrAddMRDListEntry(int32_t mrdID) {
    if (MRDListEntry* entry = GetMRDListEntry(mrdID)) return entry;
    return GetMRDListEntryByIndex(AddMRDListEntry(mrdID));
}

void Agent::DeleteMRDListEntry(int32_t mrdID) {
    for (int32_t i = 0; i < m_MRDList.GetSize(); ++i) {
        MRDListEntry* entry = m_MRDList.GetAt(i);
        if (entry == nullptr || entry->GetMRDomainID() != mrdID) continue;
        // The slot is set to null and not removed, so the slot numbers of the other entries stay
        // valid.
        DestroyObject(entry);
        m_MRDList.SetAt(i, nullptr);
        return;
    }
}

// Empties the slot without destroying the entry, so the caller must already have it or have dealt
// with it.
void Agent::ClearMRDListSlot(int32_t slot) {
    if (slot >= 0 && slot < m_MRDList.GetSize()) m_MRDList.SetAt(slot, nullptr);
}

// Counts memberships across the domains. The size of an entry's list would be too high, because
// removed memberships leave null slots.
int32_t Agent::GetNumSkillGroups() const {
    int32_t count = 0;
    for (int32_t i = 0; i < m_MRDList.GetSize(); ++i) {
        const MRDListEntry* entry = m_MRDList.GetAt(i);
        if (entry == nullptr) continue;
        for (int32_t j = 0; j < entry->GetNumSkillGroups(); ++j)
            if (entry->GetSkillGroup(j) != nullptr) ++count;
    }
    return count;
}

// ---- memberships ----

AgentSkillGroup* Agent::FindSkillGroupInMRD(int32_t skillTargetID, const MRDListEntry* entry) const {
    // -1 means "no ID" and is refused up front; otherwise it would match memberships that have no
    // skill target ID themselves.
    if (skillTargetID == -1 || entry == nullptr) return nullptr;
    for (int32_t j = 0; j < entry->GetNumSkillGroups(); ++j) {
        AgentSkillGroup* membership = entry->GetSkillGroup(j);
        if (membership != nullptr && membership->GetSkillTargetID() == skillTargetID) return membership;
    }
    return nullptr;
}

AgentSkillGroup* Agent::FindSkillGroup(int32_t skillTargetID, int32_t mrdID) const {
    return FindSkillGroupInMRD(skillTargetID, GetMRDListEntry(mrdID));
}

AgentSkillGroup* Agent::FindSkillGroupByPeripheralNumberInMRD(int32_t number,
                                                              const MRDListEntry* entry) const {
    // The same rule as for IDs: -1 finds nothing, even if a membership has no number.
    if (number == -1 || entry == nullptr) return nullptr;
    for (int32_t j = 0; j < entry->GetNumSkillGroups(); ++j) {
        AgentSkillGroup* membership = entry->GetSkillGroup(j);
        if (membership != nullptr && membership->GetSkillGroupPeripheralNumber() == number) return membership;
    }
    return nullptr;
}

// Searches the domains in slot order and returns the first match, so with the same number in two
// domains the lower slot wins.
AgentSkillGroup* Agent::FindSkillGroupByPeripheralNumber(int32_t number) const {
    for (int32_t i = 0; i < m_MRDList.GetSize(); ++i)
        if (AgentSkillGroup* membership = FindSkillGroupByPeripheralNumberInMRD(number, m_MRDList.GetAt(i)))
            return membership;
    return nullptr;
}

// -1 covers both an unknown domain and a domain without an active membership.
int32_t Agent::GetFirstActiveSkillGroupNumber(int32_t mrdID) const {
    const MRDListEntry* entry = GetMRDListEntry(mrdID);
    if (entry == nullptr) return -1;
    for (int32_t j = 0; j < entry->GetNumSkillGroups(); ++j) {
        AgentSkillGroup* membership = entry->GetSkillGroup(j);
        if (membership != nullptr && membership->IsActive())
            return membership->GetSkillGroupPeripheralNumber();
    }
    return -1;
}

bool Agent::HasNoActiveSkillGroup(int32_t mrdID) const {
    const MRDListEntry* entry = GetMRDListEntry(mrdID);
    return entry == nullptr || entry->GetFirstActiveSkillGroup() == -1;
}

int32_t Agent::GetSkillGroupSkillTargetIDByNumber(int32_t number, const MRDListEntry* entry) const {
    const AgentSkillGroup* membership = FindSkillGroupByPeripheralNumberInMRD(number, entry);
    return membership != nullptr ? membership->GetSkillTargetID() : -1;
}

int32_t Agent::GetSkillGroupStateByNumber(int32_t number, const MRDListEntry* entry) const {
    const AgentSkillGroup* membership = FindSkillGroupByPeripheralNumberInMRD(number, entry);
    // An agent who is not a member of the group counts as logged out of it.
    return membership != nullptr ? membership->GetState() : agent_state::LOGOUT;
}

// Returns the membership for the group, making domain entry and membership as needed. An existing
// one is returned as it is, without applying the configured argument or setting any marks.
AgentSkillGroup* Agent::AddSkillGroup(int32_t skillTargetID, int32_t mrdID, int32_t peripheralNumber,
                                      bool configured) {
    if ((LNQGetTraceMask() & 0x2) != 0) {
        LNQTraceMessage("Agent::AddSkillGroup - Agent %s adding SkillGroup ID=%d periphNum=%d",
                        GetPeripheralNumber().c_str(), skillTargetID, peripheralNumber);
    }
    MRDListEntry* entry = GetOrAddMRDListEntry(mrdID);
    // Groups known just by their peripheral number have ID -1, so they are compared by number.
    // Searching by ID would find nothing and add a duplicate.
    AgentSkillGroup* existing = skillTargetID == -1
                                    ? FindSkillGroupByPeripheralNumberInMRD(peripheralNumber, entry)
                                    : FindSkillGroupInMRD(skillTargetID, entry);
    if (existing != nullptr) return existing;
    AgentSkillGroup* membership =
        GetAgentPriorityGroups().CreateMembership(this, skillTargetID, mrdID, peripheralNumber);
    membership->Register();
    membership->SetSkillGroupMemberConfigured(configured);
    // State and reason code are marked from the start, so a new membership counts as changed
    // before anything has happened to it.
    membership->MarkQexRTChanged(AgentSkillGroup::kBitState);
    membership->MarkQexRTChanged(AgentSkillGroup::kBitReasonCode);
    // Fills a gap left by RemoveSkillGroup before the list is made longer.
    for (int32_t j = 0; j < entry->GetNumSkillGroups(); ++j) {
        if (entry->GetSkillGroup(j) == nullptr) {
            entry->SetSkillGroup(j, membership);
            return membership;
        }
    }
    entry->AddSkillGroup(membership);
    return membership;
}

// Detaches one membership from the statistics of its group and from its domain entry, then
// destroys it. Pointers to it are invalid after that.
void Agent::RemoveSkillGroup(MRDListEntry* entry, int32_t skillTargetID, int32_t peripheralNumber) {
    if (entry == nullptr) return;
    AgentSkillGroup* membership = skillTargetID != -1
                                      ? FindSkillGroupInMRD(skillTargetID, entry)
                                      : FindSkillGroupByPeripheralNumberInMRD(peripheralNumber, entry);
    if (membership == nullptr) {
        LNQTraceMessage("Agent::RemoveSkillGroup - Agent Skill Group pointer is null");
        return;
    }
    if (membership->GetAgent() == nullptr) LNQTraceMessage("Agent::RemoveSkillGroup - Agent pointer is null");
    AgentGroupPerform* group = m_Peripheral != nullptr
                                   ? GetPeripheralAgentTables().FindAgentGroupPerformBySkillTargetID(
                                         *m_Peripheral, membership->GetSkillTargetID())
                                   : nullptr;
    if (group != nullptr) {
        // The link is part of the membership, so it has to leave the group's active list before it
        // is destroyed; otherwise the list would lead into freed memory.
        if (membership->m_ActiveSkillGroupList.IsLinked())
            GetAgentGroupStatistics().UnlinkActiveMember(*group, *membership);
    } else {
        LNQTraceMessage("Agent::RemoveSkillGroup - Agent Group Perform pointer is null");
    }
    // The slot is cleared before the object goes, so no search through the entry can reach it. The
    // list keeps its length.
    for (int32_t j = 0; j < entry->GetNumSkillGroups(); ++j)
        if (entry->GetSkillGroup(j) == membership) entry->SetSkillGroup(j, nullptr);
    DestroyObject(membership);
}

// ---- lines ----

void Agent::WrapupLine(const AgentConnectionID& connection, int32_t lineType) {
    if (connection.m_CallID == -1 || m_Peripheral == nullptr) return;
    // Just these four line types have their call cleared here. Calls on other lines are left
    // alone.
    if (lineType != line_type::LT_INBOUND_ACD && lineType != line_type::LT_OUTBOUND_ACD &&
        lineType != line_type::LT_OUTBOUND && lineType != line_type::LT_DID)
        return;
    // The call may already be gone, in which case nothing is left to clear.
    if (Call* call = GetAgentCalls().FindActiveCall(*m_Peripheral, connection))
        GetAgentCalls().ClearCall(*call);
}

AgentLine* Agent::FindLineByConnection(const AgentConnectionID& connection) const {
    return m_Instrument != nullptr ? m_Instrument->FindLineByConnection(connection) : nullptr;
}

int32_t Agent::GetLineSkillGroupPeripheralNumber(int32_t handle) const {
    // Works with a missing instrument and with a handle that has no line; both give -1.
    const AgentLine* line = m_Instrument != nullptr ? m_Instrument->GetLineByIndex(handle) : nullptr;
    return line != nullptr ? line->GetSkillGroupPeripheralNumber() : -1;
}

void Agent::AssignNewCallID(int32_t oldID, int32_t newID) {
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    // The trace is written if either the global switch or the agent's own tracing asks for it. The
    // replacement below happens in any case.
    if ((global != nullptr && global->GetDisplayAgentChanges() != 0) || IsTraced()) {
        LNQTraceMessage("AssignNewCallID - ASTID=%d Periph#=%s OldCID=%d NewCID=%d) AgentObj=%X",
                        m_SkillTargetID, GetPeripheralNumber().c_str(), oldID, newID, objectID);
    }
    if (m_Instrument != nullptr) m_Instrument->ReplaceCallID(oldID, newID);
}

void Agent::RemoveCallReference(const AgentConnectionID& connection, bool terminate) {
    if (AgentLine* line = FindLineByConnection(connection))
        line->RemoveCallReference(terminate, false, false);
}

// Returns the line's handle or -1, and sets the line type in either case. An exact match of the
// CTI connection is tried first, then the call ID alone.
int32_t Agent::GetLineInfoByCTIConnection(const AgentConnectionID& connection, int32_t* lineType,
                                          AgentConnectionID* ctiConnection) const {
    *lineType = line_type::LT_UNKNOWN;
    if (m_Instrument == nullptr) return -1;
    const AgentLine* found = m_Instrument->FindLineByCTIConnection(connection);
    // The loop ends with the first line found and does not run at all after an exact match, so the
    // looser comparison cannot replace a better result.
    for (int32_t h = 0; found == nullptr && h < AgentInstrument::kLineCount; ++h) {
        const AgentLine* line = m_Instrument->GetLineByIndex(h);
        // Without the test for -1, a connection that has no call could match a line that has none
        // either.
        if (line != nullptr && connection.m_CallID != -1 &&
            line->GetCTIConnection().m_CallID == connection.m_CallID)
            found = line;
    }
    if (found == nullptr) return -1;
    *lineType = found->GetLineType();
    // The caller may pass null if the line's own CTI connection is not wanted. After a match by
    // call ID it can differ from the one passed in.
    if (ctiConnection != nullptr) ctiConnection->Set(found->GetCTIConnection());
    return found->GetLineHandle();
}

// ---- the agent model as the device targets reach it ----

namespace {

// Lets the device targets ask about an agent and tell it to leave through an interface, without
// knowing the agent class.
class ModelAgentTargets : public AgentTargets {
  public:
    int32_t AgentSkillTargetID(Agent* agent) override {
        return agent != nullptr ? agent->GetSkillTargetID() : -1;
    }
    void AgentLeavesNetworkTarget(Agent* agent) override {
        if (agent == nullptr) return;
        QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
        DeviceTarget* held = block != nullptr && agent->GetNetworkTargetID() != -1
                                 ? FindDeviceTarget(*block, agent->GetNetworkTargetID())
                                 : nullptr;
        // If the target still points to this agent, the full release runs and undoes both sides.
        // If it does not, just the agent's ID is dropped, since the full release would report an
        // error for a target that is missing or taken.
        if (held != nullptr && held->GetAgent() == agent) {
            agent->SetNetworkTargetID(-1);
        } else {
            agent->ForgetNetworkTarget();
        }
    }
};

// Has no state of its own and lives as long as the program, so its address can be handed out in
// InstallAgentTargets.
ModelAgentTargets g_ModelAgentTargets;

}  // namespace

void InstallAgentTargets() {
    SetAgentTargets(&g_ModelAgentTargets);
}

bool Agent::HasZelvoConfigMark(int mark) const {
    const MRDListEntry* voice = GetMRDListEntry(kVoiceMRD);
    // Without a voice entry nothing can be marked, so the answer is false.
    return voice != nullptr && voice->IsQexChanged(mark);
}

// Sets or clears one mark on the voice entry, the same entry that MarkVoice uses. Without that
// entry the call has no effect.
void Agent::SetZelvoConfigMark(int mark, bool on) {
    MRDListEntry* voice = GetMRDListEntry(kVoiceMRD);
    if (voice == nullptr) return;
    if (on)
        voice->MarkQexChanged(mark);
    else
        voice->ClearQexChange(mark);
}
