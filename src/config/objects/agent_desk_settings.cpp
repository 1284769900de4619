/*
 * Keeps the agent desk settings of the control block: creates, changes and removes them from
 * configuration rows, transfers and dumps them, and encodes them for the CTI servers.
 * ConfigureAgentDeskSettings is the entry for a row; it finds the object by id, acts on it and
 * then sends the row on. Each object holds one whole configuration record, and the block's bucket
 * table chains the objects by id. After a state transfer TransferComplete files the received
 * object again.
 */
#include "config/objects/agent_desk_settings.h"

#include <cstdio>

#include "config/config_tables.h"
#include "config/decoders/config_events.h"
#include "config/model_objects/cti_config_update.h"
#include "controller/bucket_table.h"
#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_state.h"
#include "platform/byte_order.h"

IMPLEMENT_STD_CLASS(AgentDeskSettings, StdObject)

namespace {

using Config = config_rows::AgentDeskSettingsConfig;

// An id of -1 stands for no settings and gets no bucket, so -1 is returned instead of a hash.
int32_t BucketOf(int32_t id) {
    return id == -1 ? -1 : BucketTable::BucketOf(id, QVOCtrlBlock::kDefaultTableSize);
}

}  // namespace

// The id has to be set before SetConfiguration runs, because that method refuses a record whose id
// differs from the one the object already has.
AgentDeskSettings::AgentDeskSettings(const Config& record) {
    m_Settings.AgentDeskSettingsID = record.AgentDeskSettingsID;
    m_Bucket = BucketOf(record.AgentDeskSettingsID);
    SetConfiguration(record);
}

// Describes the settings for the state transfer. UpdateType is not among them, and the link and
// the bucket are rebuilt by TransferComplete.
void AgentDeskSettings::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    (void)withStatics;
    if (version <= 0) return;
    Config& s = m_Settings;
    // One row per registered field. A null value pointer marks the port address, the single string
    // among the 32-bit values, which an int32_t pointer cannot refer to.
    struct Field {
        int32_t* value;
        uint16_t type;
        const char* name;
    };
    // The order of registration: the port address after AgentCanSelectGroup, and the last eleven as
    // the partner expects them.
    const Field fields[] = {
        {&s.AgentDeskSettingsID, FT_LONG, "m_AgentDeskSettingsID"},
        {&s.AvailAfterIncoming, FT_BOOL, "m_AvailAfterIncoming"},
        {&s.AvailAfterOutgoing, FT_BOOL, "m_AvailAfterOutgoing"},
        {&s.WrapupDataIncomingMode, FT_LONG, "m_WrapupDataIncomingMode"},
        {&s.WrapupDataOutgoingMode, FT_LONG, "m_WrapupDataOutgoingMode"},
        {&s.AutoAnswerEnabled, FT_BOOL, "m_AutoAnswerEnabled"},
        {&s.IdleReasonRequired, FT_BOOL, "m_IdleReasonRequired"},
        {&s.LogoutNonActivityTime, FT_LONG, "m_LogoutNonActivityTime"},
        {&s.LogoutReasonRequired, FT_BOOL, "m_LogoutReasonRequired"},
        {&s.SupervisorCallsAllowed, FT_BOOL, "m_SupervisorCallsAllowed"},
        {&s.OutboundAccessLocal, FT_BOOL, "m_OutboundAccessLocal"},
        {&s.OutboundAccessInternational, FT_BOOL, "m_OutboundAccessInternational"},
        {&s.OutboundAccessNational, FT_BOOL, "m_OutboundAccessNational"},
        {&s.OutboundAccessPrivateNet, FT_BOOL, "m_OutboundAccessPrivateNet"},
        {&s.OutboundAccessOperatorAssisted, FT_BOOL, "m_OutboundAccessOperatorAssisted"},
        {&s.OutboundAccessPBX, FT_BOOL, "m_OutboundAccessPBX"},
        {&s.NonACDCallAllowed, FT_BOOL, "m_NonACDCallAllowed"},
        {&s.QualityRecordingRate, FT_LONG, "m_QualityRecordingRate"},
        {&s.RingNoAnswerTime, FT_LONG, "m_RingNoAnswerTime"},
        {&s.AgentCanSelectGroup, FT_BOOL, "m_AgentCanSelectGroup"},
        {nullptr, FT_STD_STRING, "m_DefaultDevicePortAddress"},
        {&s.RemoteLoginWithoutDesktop, FT_BOOL, "m_RemoteLoginWithoutDesktop"},
        {&s.SupervisorAssistCallMethod, FT_LONG, "m_SupervisorAssistCallMethod"},
        {&s.EmergencyCallMethod, FT_LONG, "m_EmergencyCallMethod"},
        {&s.AutoRecordOnEmergency, FT_LONG, "m_AutoRecordOnEmergency"},
        {&s.RecordingMode, FT_LONG, "m_RecordingMode"},
        {&s.WorkModeTimer, FT_LONG, "m_WorkModeTimer"},
        {&s.RingNoAnswerDialedNumberID, FT_LONG, "m_RingNoAnswerDialedNumberID"},
        {&s.SilentMonitorWarningMessage, FT_LONG, "m_SilentMonitorWarningMessage"},
        {&s.SilentMonitorAudibleIndication, FT_LONG, "m_SilentMonitorAudibleIndication"},
        {&s.RemoteAgentType, FT_LONG, "m_RemoteAgentType"},
        {&s.ACDSharedLineUsage, FT_LONG, "m_ACDSharedLineUsage"},
        {&s.PlayZipTone, FT_LONG, "m_PlayZipTone"},
    };
    // Registers in table order. The flags are FT_BOOL by type but are stored as int32_t, so they
    // share the size of the long fields.
    for (const Field& field : fields) {
        if (field.value == nullptr) {
            AddField(&s.DefaultDevicePortAddress, FT_STD_STRING,
                     static_cast<int32_t>(sizeof s.DefaultDevicePortAddress), field.name);
        } else {
            AddField(field.value, field.type, static_cast<int32_t>(sizeof(int32_t)), field.name);
        }
    }
}

void AgentDeskSettings::SetConfiguration(const Config& record) {
    // The object is filed under its id, so a record for another id is traced and nothing is
    // copied; otherwise the object would sit in the table under a key it no longer has.
    if (record.AgentDeskSettingsID != m_Settings.AgentDeskSettingsID) {
        QVOTraceMessage(FAIL_CONFIG,
                        "AgentDeskSettings::SetConfiguration - AgentDeskSettingsID %d mismatch %d!",
                        m_Settings.AgentDeskSettingsID, record.AgentDeskSettingsID);
        return;
    }
    m_Settings = record;
    // The operation belongs to the row and not to the settings, so the stored copy does not keep
    // it.
    m_Settings.UpdateType = -1;
}

// The link is cleared before filing, since a chain from the sending side means nothing here. If
// there is no control block, the object simply stays unfiled.
void AgentDeskSettings::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    m_Link.Reset();
    m_Bucket = BucketOf(m_Settings.AgentDeskSettingsID);
    if (QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock())
        config_objects::FileAgentDeskSettings(*block, this);
}

// The names have three characters to fit the %3.3s columns of DumpRow; a mode outside 0 to 2 shows
// as "*?*".
const char* AgentDeskSettings::WrapupDataModeName(int32_t mode) {
    switch (mode) {
        case 0:
            return "REQ";
        case 1:
            return "OPT";
        case 2:
            return "N/A";
        default:
            return "*?*";
    }
}

// Two heading lines whose columns follow the widths in DumpRow; a change to one calls for the same
// change in the other.
void AgentDeskSettings::DumpAgentDeskSettingsHeader(std::string& text) {
    text +=
        " AgentDesk  AVAILABLE    WRAPUPDATA  Auto Idle Lgout Lout Supr Agnt  Out Out Out Out Out Non Agt "
        "Qual "
        "RemLg Ring DfltDev SupAst Emerg AutoRec Rec WorkM RNoAnsw SilMon SilMon RemAg ShrLn Zip\n";
    text +=
        "SettingsID AftIn AftOut AftIn AftOut Ansr Resn Inact Resn Call Call Intl Pub Pvt Opr PBX ACD Sel "
        "Rate "
        "WoDes NoAn PortAdd CallM  CallM OnEmerg Mod Timer DiNumID WngMsg AudInd Type  Usage Tone \n";
}

// Appends one line of the table. The arguments follow the columns and not the order of
// registration: AgentCanSelectGroup, for example, comes before QualityRecordingRate. A new column
// has to go into the format and the arguments at the same place.
void AgentDeskSettings::DumpRow(std::string& text) const {
    const Config& s = m_Settings;
    const auto yn = [](int32_t flag) { return flag != 0 ? 'Y' : 'N'; };
    char line[512];
    // The port address has no upper width, since %4s only pads it; snprintf limits the row to 511
    // characters.
    std::snprintf(
        line, sizeof line,
        " %8d    %c      %c  %2d:%3.3s%2d:%3.3s    %c   %c  %5d   %c    %c    %c    %c   %c   %c   %c   "
        "%c   %c   %c  %5d   %c  %4d  %4s %6d %5d %7d   %3d %5d %7d %6d %6d %5d %5d %4d\n",
        s.AgentDeskSettingsID, yn(s.AvailAfterIncoming), yn(s.AvailAfterOutgoing), s.WrapupDataIncomingMode,
        WrapupDataModeName(s.WrapupDataIncomingMode), s.WrapupDataOutgoingMode,
        WrapupDataModeName(s.WrapupDataOutgoingMode), yn(s.AutoAnswerEnabled), yn(s.IdleReasonRequired),
        s.LogoutNonActivityTime, yn(s.LogoutReasonRequired), yn(s.SupervisorCallsAllowed),
        yn(s.OutboundAccessLocal), yn(s.OutboundAccessInternational), yn(s.OutboundAccessNational),
        yn(s.OutboundAccessPrivateNet), yn(s.OutboundAccessOperatorAssisted), yn(s.OutboundAccessPBX),
        yn(s.NonACDCallAllowed), yn(s.AgentCanSelectGroup), s.QualityRecordingRate,
        yn(s.RemoteLoginWithoutDesktop), s.RingNoAnswerTime, s.DefaultDevicePortAddress.c_str(),
        s.SupervisorAssistCallMethod, s.EmergencyCallMethod, s.AutoRecordOnEmergency, s.RecordingMode,
        s.WorkModeTimer, s.RingNoAnswerDialedNumberID, s.SilentMonitorWarningMessage,
        s.SilentMonitorAudibleIndication, s.RemoteAgentType, s.ACDSharedLineUsage, s.PlayZipTone);
    text += line;
}

namespace config_objects {

// The table narrows the search to a bucket, and the predicate picks the exact id among those
// sharing it. Returns null for an unknown id.
AgentDeskSettings* FindAgentDeskSettings(QVOCtrlBlock& block, int32_t id) {
    return static_cast<AgentDeskSettings*>(block.GetAgentDeskSettingsTable().Find(id, [&](StdObjectBase* e) {
        return static_cast<AgentDeskSettings*>(e)->GetAgentDeskSettingsID() == id;
    }));
}

// Used for new and for received objects. It does not look for a duplicate; AddAgentDeskSettings
// does that before it creates an object.
void FileAgentDeskSettings(QVOCtrlBlock& block, AgentDeskSettings* settings) {
    block.GetAgentDeskSettingsTable().Add(settings->GetAgentDeskSettingsID(), settings);
}

// Returns the new object, which stays in the table until a Remove function destroys it, or null
// when the id is already there. In that case the existing settings are left unchanged.
AgentDeskSettings* AddAgentDeskSettings(QVOCtrlBlock& block, const Config& record) {
    if (FindAgentDeskSettings(block, record.AgentDeskSettingsID) != nullptr) {
        QVOTraceMessage(FAIL_CONFIG,
                        "QVOCtrlBlock::AddAgentDeskSettings - AgentDeskSettings %d already added!",
                        record.AgentDeskSettingsID);
        return nullptr;
    }
    auto* settings = new AgentDeskSettings(record);
    settings->Register();
    FileAgentDeskSettings(block, settings);
    return settings;
}

// An unknown id is ignored. The object leaves the table before it is destroyed, so the chain does
// not keep a pointer to it.
void RemoveAgentDeskSettings(QVOCtrlBlock& block, int32_t id) {
    AgentDeskSettings* settings = FindAgentDeskSettings(block, id);
    if (settings == nullptr) return;
    block.GetAgentDeskSettingsTable().Remove(id, settings);
    DestroyObject(settings);
}

// The table empties itself and hands each element to the callback, which destroys it.
void RemoveAllAgentDeskSettings(QVOCtrlBlock& block) {
    block.GetAgentDeskSettingsTable().RemoveAll([](StdObjectBase* element) { DestroyObject(element); });
}

int32_t GetNumAgentDeskSettings(QVOCtrlBlock& block) {
    return block.GetAgentDeskSettingsTable().GetCount();
}

// Lists bucket by bucket and in chain order within a bucket, so the result is not sorted by id.
// The pointers refer to the objects in the table and become invalid once these are removed.
std::vector<AgentDeskSettings*> ListAgentDeskSettings(QVOCtrlBlock& block) {
    std::vector<AgentDeskSettings*> list;
    BucketTable& table = block.GetAgentDeskSettingsTable();
    for (int32_t i = 0; i < table.GetBucketCount(); ++i) {
        ObjectList& bucket = table.GetBucket(i);
        for (StdObjectBase* e = bucket.first; e != nullptr; e = bucket.Next(e))
            list.push_back(static_cast<AgentDeskSettings*>(e));
    }
    return list;
}

// Carries out one row according to UpdateType: 1 adds, 2 removes, 3 updates. A row that does not
// fit the table, or has another UpdateType, is reported as an event and changes no settings.
void ConfigureAgentDeskSettings(QVOCtrlBlock& block, const Config& record) {
    const int32_t id = record.AgentDeskSettingsID;
    // The same bit as model_objects::kTraceConfigBit; it switches on the configuration traces.
    const bool trace = (LNQGetTraceMask() & 0x80) != 0;
    switch (record.UpdateType) {
        case 1:
            // Testing here turns a duplicate into an event. The check inside AddAgentDeskSettings
            // remains for other callers and only traces.
            if (FindAgentDeskSettings(block, id) != nullptr) {
                LNQ::ReportEventI1S1(config_events::kEventDuplicateAdd, 0, 0, id, "AgentDeskSettings ID");
            } else {
                AddAgentDeskSettings(block, record);
            }
            if (trace) LNQTraceMessage("AgentDeskSettings ID %d ADDED to KQ configuration.", id);
            break;
        case 2:
            if (FindAgentDeskSettings(block, id) != nullptr) {
                RemoveAgentDeskSettings(block, id);
                if (trace) LNQTraceMessage("AgentDeskSettings ID %d REMOVED from KQ configuration.", id);
            } else {
                LNQ::ReportEventI1S1(config_events::kEventDeleteMissing, 0, 0, id, "AgentDeskSettings ID");
            }
            break;
        case 3:
            // The object was found by the id of the record, so the id check in SetConfiguration
            // passes.
            if (AgentDeskSettings* settings = FindAgentDeskSettings(block, id)) {
                settings->SetConfiguration(record);
                if (trace) LNQTraceMessage("AgentDeskSettings ID %d Updated in KQ configuration.", id);
            } else {
                LNQ::ReportEventI1S1(config_events::kEventUpdateMissing, 0, 0, id, "AgentDeskSettings ID");
            }
            break;
        default:
            LNQ::ReportEventI1S1(config_events::kEventBadOperation, 0, 0, record.UpdateType,
                                 "AgentDeskSettings");
            break;
    }
    // Sent after the switch and therefore for refused rows as well. The entry is built from the
    // row and not from the stored object, which after a delete no longer exists.
    cti_config_update::SendToEveryCTIServer(record.UpdateType, kItemAgentDeskSettings,
                                            AgentDeskSettingsUpdateEntry(record));
}

// Encodes a record as 72 fixed bytes followed by the port address. The fixed part has fifteen
// 32-bit words at 0 to 59, a 16-bit value at 60 and two more words at 64 and 68.
std::vector<uint8_t> AgentDeskSettingsUpdateEntry(const Config& s) {
    // Filled with zeros, so the two bytes at 62 that no store below touches go out as 0.
    std::vector<uint8_t> entry(72, 0);
    // The position in this list is the bit number: AvailAfterIncoming is bit 0 and
    // RemoteLoginWithoutDesktop is bit 14. Inserting a flag in the middle would move the bits of
    // those after it.
    const int32_t flagSources[] = {s.AvailAfterIncoming,
                                   s.AvailAfterOutgoing,
                                   s.AutoAnswerEnabled,
                                   s.IdleReasonRequired,
                                   s.LogoutReasonRequired,
                                   s.SupervisorCallsAllowed,
                                   s.OutboundAccessLocal,
                                   s.OutboundAccessInternational,
                                   s.OutboundAccessNational,
                                   s.OutboundAccessPrivateNet,
                                   s.OutboundAccessOperatorAssisted,
                                   s.OutboundAccessPBX,
                                   s.NonACDCallAllowed,
                                   s.AgentCanSelectGroup,
                                   s.RemoteLoginWithoutDesktop};
    uint32_t flags = 0;
    // Any non-zero value sets the bit. With just AvailAfterIncoming and AutoAnswerEnabled set,
    // bits 0 and 2 give flags = 5.
    for (uint32_t i = 0; i < sizeof flagSources / sizeof flagSources[0]; ++i)
        if (flagSources[i] != 0) flags |= 1u << i;
    // Word i is stored at offset 4 * i: the id at 0, the packed flags at 4, and
    // RingNoAnswerDialedNumberID, the fifteenth word, at 56. The order is therefore part of the
    // message layout.
    const int32_t words[] = {s.AgentDeskSettingsID,
                             static_cast<int32_t>(flags),
                             s.WrapupDataIncomingMode,
                             s.WrapupDataOutgoingMode,
                             s.LogoutNonActivityTime,
                             s.QualityRecordingRate,
                             s.RingNoAnswerTime,
                             s.SilentMonitorWarningMessage,
                             s.SilentMonitorAudibleIndication,
                             s.SupervisorAssistCallMethod,
                             s.EmergencyCallMethod,
                             s.AutoRecordOnEmergency,
                             s.RecordingMode,
                             s.WorkModeTimer,
                             s.RingNoAnswerDialedNumberID};
    for (size_t i = 0; i < sizeof words / sizeof words[0]; ++i)
        platform::StoreU32(entry.data() + 4 * i, static_cast<uint32_t>(words[i]));
    // Just the low 16 bits are kept, so -1 goes out as 0xFFFF.
    platform::StoreU16(entry.data() + 60, static_cast<uint16_t>(s.RemoteAgentType));
    platform::StoreU32(entry.data() + 64, static_cast<uint32_t>(s.ACDSharedLineUsage));
    platform::StoreU32(entry.data() + 68, static_cast<uint32_t>(s.PlayZipTone));
    // Has to come after the vector has its 72 fixed bytes, since the string is added at the
    // current end.
    cti_config_update::AppendFloatingString(entry, s.DefaultDevicePortAddress);
    return entry;
}

}  // namespace config_objects
