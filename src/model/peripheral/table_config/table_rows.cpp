/*
 * Applies configuration rows to the tables of a peripheral and passes the changes on to the QTFs
 * and CTI servers that need them. The trunk, trunk group and monitor handlers share one path: find
 * the object by ID, act on the row's operation (1 add, 2 remove, 3 update), then build an entry
 * from the row and send it through m_Sink to the peripheral's QTF and, for some client types, to
 * those of its IVR peripherals. Service rows go to the CTI servers as well. The dialed number and
 * peripheral target classes do no filing and just announce changes made elsewhere.
 * InstallPeripheralTableConfig puts the handler objects in place and gives them their sink.
 */
#include "model/peripheral/table_config/table_rows.h"

#include <cstdio>
#include <initializer_list>

#include "config/config_table_objects.h"
#include "config/config_tables.h"
#include "config/decoders/config_events.h"
#include "config/decoders/config_table_rows.h"
#include "config/kq_config_tables.h"
#include "config/model_objects/cti_config_update.h"
#include "config/table_catalogue.h"
#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "model/peripheral/download_kinds/controller_table_kinds.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_config_download.h"
#include "model/peripheral/qtf_link/peripheral_config_services.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/qtf_link/qtf_requests.h"
#include "model/peripheral/services/peripheral_routing_services.h"
#include "model/peripheral/services/peripheral_target_services.h"
#include "model/peripheral/services/skill_group_table_rows.h"
#include "model/peripheral/table_config/table_kind_writers.h"
#include "model/peripheral/table_config/trunk_lookup.h"
#include "model/peripheral/tables/peripheral_monitor.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral/tables/service_perform.h"
#include "model/trunk/trunk.h"
#include "model/trunk/trunk_group.h"
#include "platform/byte_order.h"

namespace {

// Null when the object is some other kind of PeripheralBase. The table handlers then hand the row
// to the PeripheralTableRows base class, while the dialed number announcements drop it.
Peripheral* AsPeripheral(PeripheralBase& peripheral) {
    return dynamic_cast<Peripheral*>(&peripheral);
}

bool TraceDone() {
    return config_tables::TraceConfigOutcome();
}

// Decides whether ConfigureTrunkTable packs the trunk group's number into the trunk's number.
bool IsIVRClientType(int32_t clientType) {
    return clientType == 13 || clientType == 15;
}

// The sink used whenever SetSink is given null, so m_Sink can be dereferenced without a check once
// SetSink has run.
QtfOutputSink g_OutputSink;
// Does not own its object: it points at the static instance inside InstallPeripheralTableConfig,
// and stays null until that has run.
PeripheralOwnTableRows* g_Installed = nullptr;

// One message of one entry to the peripheral's QTF when it is past QTF_NULL; false when the entry failed
// its check (nothing sent).
template <class Entry>
bool SendEntry(QtfMessageSink& sink, Peripheral& peripheral, int32_t operation, const Entry& entry) {
    // A peripheral at QTF_NULL counts as success, not failure, so TellQTFs still goes on to the
    // IVR peripherals when the manager's own QTF gets nothing.
    if (peripheral.GetState() == QTF_NULL) return true;
    qtf_config::ConfigMessage message(peripheral.GetPeripheralID(), operation, Entry::kKind);
    // The check comes before the send, so a bad entry never leaves a partial message behind.
    if (!qtf_config::AppendEntry(message, entry)) return false;
    sink.SendToQTF(peripheral, qtf_config::QTF_CONFIGURE_REQ, message.Data(), message.Size());
    return true;
}

// The entry to the peripheral's QTF and, for a call-manager peripheral of one of `managerTypes`, to the QTF
// of each of its IVR peripherals; a failed entry is traced with `text` and ends the sending.
template <class Entry>
void TellQTFs(QtfMessageSink& sink, Peripheral& peripheral, int32_t operation, const Entry& entry,
              std::initializer_list<int32_t> managerTypes, const char* text,
              uint32_t category = FAIL_MESSAGE) {
    // A failure here returns before the IVR peripherals are looked at: an entry that fails for the
    // peripheral's own QTF is sent to none of theirs.
    if (!SendEntry(sink, peripheral, operation, entry)) {
        QVOTraceMessage(category, "%s", text);
        return;
    }
    bool manager = false;
    // An empty list leaves `manager` false, which is how a caller limits an entry to the
    // peripheral's own QTF.
    for (int32_t type : managerTypes) manager = manager || peripheral.GetClientType() == type;
    if (!manager) return;
    StdObjectArray& ivrs = peripheral.GetIVRPeripherals();
    for (int32_t i = 0; i < ivrs.GetSize(); ++i) {
        auto* ivr = dynamic_cast<Peripheral*>(static_cast<PeripheralBase*>(ivrs.GetAt(i)));
        // Array elements that are not a Peripheral are passed over without ending the loop.
        if (ivr == nullptr) continue;
        // IVR peripherals earlier in the array keep what they were sent; the first failure stops
        // the later ones, and the text is traced once.
        if (!SendEntry(sink, *ivr, operation, entry)) {
            QVOTraceMessage(category, "%s", text);
            return;
        }
    }
}

constexpr int32_t kCtiItemService = 7;
constexpr int32_t kCtiItemDialedNumber = 8;

// The offset is saved and data() is read again after the resize, because growing the vector can
// move its buffer. Negative values keep their 32-bit pattern, so -1 is stored as 0xFFFFFFFF.
void AppendWord(std::vector<uint8_t>& out, int32_t value) {
    const size_t at = out.size();
    out.resize(at + 4);
    platform::StoreU32(out.data() + at, static_cast<uint32_t>(value));
}

// The CTI clients' record of a service row.
std::vector<uint8_t> ServiceCtiRecord(const config_rows::ServiceConfigRecord& record) {
    // The layout is fixed by order alone: nine 4-byte words (36 bytes), then five floating
    // strings, then 8 bytes for each member. Moving a value in these lists changes what the
    // receiver reads.
    std::vector<uint8_t> out;
    for (int32_t value :
         {record.GetSkillTargetID(), record.GetPeripheralNumber(), record.GetServiceLevelThreshold(),
          record.GetServiceLevelType(), record.GetPeripheralServiceLevelType(), record.GetNumServiceMembers(),
          record.GetMRDomainID(), record.GetUserDeletable(), record.GetPeripheralID()}) {
        AppendWord(out, value);
    }
    for (const std::string& text :
         {record.GetExtension(), record.GetConfigParam(), record.GetEnterpriseName(), record.GetDescription(),
          record.GetPeripheralName()}) {
        cti_config_update::AppendFloatingString(out, text);
    }
    for (int32_t i = 0; i < record.GetMemberCount(); ++i) {
        config_rows::ServiceMemberEntry member;
        // A member that cannot be read adds no bytes, so no half-filled pair enters the record.
        if (!record.GetMember(i, &member)) continue;
        AppendWord(out, member.SkillGroupSkillTargetID);
        AppendWord(out, member.Priority);
    }
    return out;
}

// A trunk's row applied: a changed number re-files the trunk.
void UpdateTrunk(PeripheralTables& tables, Trunk& trunk, const config_rows::TrunkConfigRecord& row) {
    // The number decides where the trunk is filed, so the trunk must leave its chain before
    // Reconfigure changes it, and ComputeBuckets must run before it is filed again. Otherwise it
    // would sit in the wrong chain and lookups by number would miss it. With an unchanged number
    // the trunk is updated in place.
    if (row.GetPeripheralNumber() != trunk.GetPeripheralNumber()) {
        tables.UnhashTrunk(&trunk);
        trunk.Reconfigure(row);
        trunk.ComputeBuckets();
        tables.HashInTrunk(&trunk);
    } else {
        trunk.Reconfigure(row);
    }
}

void AddTrunk(Peripheral& peripheral, const config_rows::TrunkConfigRecord& row) {
    PeripheralTables& tables = peripheral.GetTables();
    // Keeps the rule of one Trunk per trunk ID. A duplicate is traced and dropped before anything
    // is allocated.
    if (tables.FindTrunk(row.GetTrunkID()) != nullptr) {
        QVOTraceMessage(FAIL_CONFIG, "Peripheral::AddTrunk - Trunk %d already added on PID:%d!",
                        row.GetTrunkID(), peripheral.GetPeripheralID());
        return;
    }
    // The new trunk is held by a raw pointer, and from HashInTrunk on it is reached through the
    // peripheral's tables.
    auto* trunk = new Trunk(row, &peripheral);
    trunk->Register();
    tables.HashInTrunk(trunk);
}

// A new group joins the network trunk group its row names once it is filed.
bool AddTrunkGroup(Peripheral& peripheral, const config_rows::TrunkGroupConfigRecord& row) {
    PeripheralTables& tables = peripheral.GetTables();
    // The caller has already searched by trunk group ID; this search is by peripheral number. A
    // row with a new ID but a number that is already filed is therefore refused, and false is
    // returned.
    if (tables.FindTrunkGroupByPeripheralNumber(row.GetPeripheralNumber()) != nullptr) {
        QVOTraceMessage(FAIL_CONFIG,
                        "Peripheral::AddTrunkGroupPerform - TrunkGroup %d already added on PID:%d!",
                        row.GetPeripheralNumber(), peripheral.GetPeripheralID());
        return false;
    }
    auto* group = new TrunkGroupPerform(row, &peripheral);
    group->Register();
    tables.HashInTrunkGroup(group);
    // Joining comes last, so the group can already be found in the tables when its network trunk
    // group takes it in.
    group->JoinNetworkTrunkGroup();
    return true;
}

// The group leaves its network trunk group; its trunks forget it; it leaves both tables and is deleted.
void RemoveTrunkGroup(Peripheral& peripheral, TrunkGroupPerform* group) {
    group->LeaveNetworkTrunkGroup();
    PeripheralTables& tables = peripheral.GetTables();
    // Trunks hold a pointer to their group, so each one that points here must let go before the
    // group is deleted, or it would be left with a dangling pointer. Returning true keeps the walk
    // going through the remaining trunks.
    tables.ForEachTrunk([group](Trunk& trunk) {
        if (trunk.GetTrunkGroupPerform() == group) trunk.DetachFromTrunkGroup();
        return true;
    });
    // Must precede DestroyObject, or the chains would still lead to a deleted group.
    tables.UnhashTrunkGroup(group);
    DestroyObject(group);
}

}  // namespace

PeripheralOwnTableRows::PeripheralOwnTableRows(QtfMessageSink* sink) {
    SetSink(sink);
}

void PeripheralOwnTableRows::SetSink(QtfMessageSink* sink) {
    // The sink is kept as a plain pointer, so the caller must keep it alive for as long as rows
    // can arrive.
    m_Sink = sink != nullptr ? sink : &g_OutputSink;
}

void PeripheralOwnTableRows::ConfigureRoutingClient(PeripheralBase& peripheral,
                                                    const config_rows::RoutingClientConfigRecord& record) {
    // The base class handles the row first, for whatever kind of peripheral it is; the routing
    // client tables are then configured for a Peripheral alone.
    PeripheralTableRows::ConfigureRoutingClient(peripheral, record);
    if (auto* own = dynamic_cast<Peripheral*>(&peripheral))
        GetPeripheralRoutingServices().ConfigureRCTables(*own, record);
}

void QtfDialedNumberChanges::SetSink(QtfMessageSink* sink) {
    m_Sink = sink != nullptr ? sink : &g_OutputSink;
}

void QtfPeripheralTargetAnnouncer::SetSink(QtfMessageSink* sink) {
    m_Sink = sink != nullptr ? sink : &g_OutputSink;
}

// Applies a trunk row and tells the QTFs. The group is looked up first because its number goes
// into the events, the traces, the entry and, for an IVR peripheral, the trunk's own number.
void PeripheralOwnTableRows::ConfigureTrunkTable(PeripheralBase& base,
                                                 const config_rows::TrunkConfigRecord& record) {
    Peripheral* peripheral = AsPeripheral(base);
    if (peripheral == nullptr) {
        PeripheralTableRows::ConfigureTrunkTable(base, record);
        return;
    }
    PeripheralTables& tables = peripheral->GetTables();
    const int32_t peripheralID = peripheral->GetPeripheralID();
    TrunkGroupPerform* group = tables.FindTrunkGroup(record.GetTrunkGroupID());
    // -1 stands for an unknown group from here on, including in the entry sent to the QTFs. The
    // missing group is reported, but the row is still applied.
    const int32_t groupNumber = group != nullptr ? group->GetPeripheralNumber() : -1;
    if (group == nullptr) {
        LNQ::ReportEventI3(kEventTrunkGroupUnknown, 0, 0, record.GetTrunkGroupID(), record.GetTrunkID(),
                           peripheralID);
    }
    // A copy, because the number may be rewritten below and the rest of the method must see the
    // rewritten one. The trunk's number keeps its low 15 bits: group 3 with trunk 5 gives (3 <<
    // 15) | 5 = 98309, and trunk 32773 in that group gives the same, since 32773 & 0x7FFF is 5.
    // With an unknown group the number stays as the row has it.
    config_rows::TrunkConfigRecord row = record;
    // An IVR peripheral's trunks carry their trunk group's number from bit 15 up.
    if (IsIVRClientType(peripheral->GetClientType()) && group != nullptr)
        row.SetPeripheralNumber(
            static_cast<int32_t>((static_cast<uint32_t>(groupNumber) << 15) |
                                 (static_cast<uint32_t>(record.GetPeripheralNumber()) & 0x7FFF)));
    const int32_t number = row.GetPeripheralNumber();
    // Found by ID and not by number, so a row that changes the number still reaches the trunk it
    // is about.
    Trunk* trunk = tables.FindTrunk(row.GetTrunkID());
    switch (row.GetOperation()) {
        case 1:
            if (trunk != nullptr) {
                // An add for a trunk that is already filed is reported and then treated as an
                // update, so the row's values still take effect.
                LNQ::ReportEventI3(kEventTrunkPresent, 0, 0, number, groupNumber, peripheralID);
                UpdateTrunk(tables, *trunk, row);
            } else {
                AddTrunk(*peripheral, row);
            }
            if (TraceDone())
                LNQTraceMessage("Trunk %d ADDED to TrunkGroup %d on Peripheral %d configuration.", number,
                                groupNumber, peripheralID);
            break;
        case 2:
            if (trunk == nullptr) {
                LNQ::ReportEventI3(kEventTrunkDeleteMissing, 0, 0, number, groupNumber, peripheralID);
                break;
            }
            trunk->DetachFromTrunkGroup();
            if (TraceDone())
                LNQTraceMessage("Trunk %d REMOVED from TrunkGroup %d on Peripheral %d configuration.", number,
                                groupNumber, peripheralID);
            break;
        case 3:
            if (trunk == nullptr) {
                LNQ::ReportEventI3(kEventTrunkUpdateMissing, 0, 0, number, groupNumber, peripheralID);
                break;
            }
            UpdateTrunk(tables, *trunk, row);
            if (TraceDone())
                LNQTraceMessage("Trunk %d Updated from TrunkGroup %d for Peripheral %d configuration.",
                                number, groupNumber, peripheralID);
            break;
        default:
            if (TraceDone())
                LNQTraceMessage("ConfigureGroupTable: Invalid CFG OP specified %d on Peripheral %d.",
                                row.GetOperation(), peripheralID);
            break;
    }
    // Built from the row, not from the trunk, and sent whichever branch the switch took, including
    // those that found no trunk. For an IVR peripheral the number is the packed one.
    TrunkEntry entry;
    entry.m_TrunkID = row.GetTrunkID();
    entry.m_PeripheralNumber = number;
    entry.m_TrunkGroupPeripheralNumber = groupNumber;
    TellQTFs(*m_Sink, *peripheral, row.GetOperation(), entry, {51, 52, 54},
             "Peripheral::ConfigureGroupTable - TrunkEntry VString encoding failed!");
}

void PeripheralOwnTableRows::ConfigureGroupTable(QVOCtrlBlock& block, PeripheralBase& base,
                                                 const config_rows::SkillGroupConfigRecord& record) {
    Peripheral* peripheral = AsPeripheral(base);
    // The base class gets the row in two cases: the object is not a Peripheral, or the skill group
    // rows return false for it.
    if (peripheral == nullptr ||
        !GetSkillGroupTableRows().ConfigureSkillGroupTable(block, *peripheral, record))
        PeripheralTableRows::ConfigureGroupTable(block, base, record);
}

// Applies a trunk group row and tells the QTFs. A group also belongs to a network trunk group, so
// adding, removing and updating each have to keep that membership in step with the tables.
void PeripheralOwnTableRows::ConfigureTrunkGroupTable(PeripheralBase& base,
                                                      const config_rows::TrunkGroupConfigRecord& record) {
    Peripheral* peripheral = AsPeripheral(base);
    if (peripheral == nullptr) {
        PeripheralTableRows::ConfigureTrunkGroupTable(base, record);
        return;
    }
    PeripheralTables& tables = peripheral->GetTables();
    const int32_t peripheralID = peripheral->GetPeripheralID();
    const int32_t number = record.GetPeripheralNumber();
    const int32_t id = record.GetTrunkGroupID();
    TrunkGroupPerform* group = tables.FindTrunkGroup(id);
    switch (record.GetOperation()) {
        case 1:
            if (group != nullptr) {
                // Unlike a trunk, a group that is already filed is left as it is; the add row is
                // reported and does not update it.
                LNQ::ReportEventI2(kEventTrunkGroupPresent, 0, 0, number, peripheralID);
            } else {
                AddTrunkGroup(*peripheral, record);
            }
            if (TraceDone())
                LNQTraceMessage("TrunkGroup %d ID %d ADDED to Peripheral %d configuration.", number, id,
                                peripheralID);
            break;
        case 2:
            if (group == nullptr) {
                LNQ::ReportEventI2(kEventTrunkGroupDeleteMissing, 0, 0, number, peripheralID);
                break;
            }
            RemoveTrunkGroup(*peripheral, group);
            if (TraceDone())
                LNQTraceMessage("TrunkGroup %d ID %d REMOVED from Peripheral %d configuration.", number, id,
                                peripheralID);
            break;
        case 3:
            if (group == nullptr) {
                LNQ::ReportEventI2(kEventTrunkGroupUpdateMissing, 0, 0, number, peripheralID);
                break;
            }
            // Out of its network trunk group, refiled with the row, into the network trunk group the row
            // names.
            group->LeaveNetworkTrunkGroup();
            // The group is taken out while it still has the ID and number it was filed under,
            // because SetConfiguration overwrites them. It joins again only after the row is
            // applied, since the row names the network trunk group to join.
            tables.UnhashTrunkGroup(group);
            group->SetConfiguration(record);
            tables.HashInTrunkGroup(group);
            group->JoinNetworkTrunkGroup();
            if (TraceDone())
                LNQTraceMessage("TrunkGroup %d ID %d Updated for Peripheral %d configuration.", number, id,
                                peripheralID);
            break;
        default:
            if (TraceDone())
                LNQTraceMessage("ConfigureTrunkGroupTable: Invalid CFG OP specified %d on Peripheral %d.",
                                record.GetOperation(), peripheralID);
            break;
    }
    // As with trunks, the entry carries the row's values and goes out after every branch of the
    // switch.
    TrunkGroupConfigEntry entry;
    entry.m_TrunkGroupID = id;
    entry.m_PeripheralNumber = number;
    entry.m_NumTrunksConfigured = record.GetNumTrunksConfigured();
    entry.m_NetworkTrunkGroupID = record.GetNetworkTrunkGroupID();
    entry.m_Extension = record.GetExtension();
    entry.m_ConfigParam = record.GetConfigParam();
    TellQTFs(*m_Sink, *peripheral, record.GetOperation(), entry, {51, 52, 54},
             "Peripheral::ConfigureTrunkGroupTable - TrunkGroupConfigEntry VString encoding failed!");
}

// Applies a service row, then tells two audiences: the CTI servers get a record of each row, while
// the QTFs get an entry just for services of media routing domain 1.
void PeripheralOwnTableRows::ConfigureServiceTable(QVOCtrlBlock& block, PeripheralBase& base,
                                                   const config_rows::ServiceConfigRecord& record) {
    Peripheral* peripheral = AsPeripheral(base);
    if (peripheral == nullptr) {
        PeripheralTableRows::ConfigureServiceTable(block, base, record);
        return;
    }
    PeripheralTables& tables = peripheral->GetTables();
    // Must come before the entry is built, because the member list below is read back from the
    // service as it is filed after this row.
    ApplyServiceRow(tables, &block, *peripheral, peripheral->GetPeripheralID(), record);
    cti_config_update::SendToEveryCTIServer(record.GetOperation(), kCtiItemService, ServiceCtiRecord(record));
    // Rows of other domains are already applied and sent to the CTI servers by this point; just
    // the QTF messages are skipped.
    if (record.GetMRDomainID() != 1) return;
    qtf_config::ServiceMemberEntry entry;
    entry.m_SkillTargetID = record.GetSkillTargetID();
    entry.m_PeripheralNumber = record.GetPeripheralNumber();
    entry.m_ServiceLevelThreshold = record.GetServiceLevelThreshold();
    entry.m_ServiceLevelType = record.GetServiceLevelType();
    entry.m_PeripheralServiceLevelType = record.GetPeripheralServiceLevelType();
    entry.m_MRDomainID = 1;
    entry.m_UserDeletable = record.GetUserDeletable();
    entry.m_Extension = record.GetExtension();
    entry.m_ConfigParam = record.GetConfigParam();
    entry.m_EnterpriseName = record.GetEnterpriseName();
    entry.m_Description = record.GetDescription();
    entry.m_PeripheralName = record.GetPeripheralName();
    // Members come from the filed service and not from the row. If no service is filed under the
    // ID after the row was applied, the list stays empty and the entry goes out without members.
    if (ServicePerform* service = tables.FindService(record.GetSkillTargetID())) {
        for (const ServiceMember& member : service->CopyServiceMembers())
            entry.m_Members.push_back({member.m_SkillGroupSkillTargetID, member.m_Priority});
    }
    // This does not go through TellQTFs because the two audiences differ: the peripheral's own QTF
    // gets the members, its IVR peripherals do not.
    if (!SendEntry(*m_Sink, *peripheral, record.GetOperation(), entry)) {
        QVOTraceMessage(FAIL_MESSAGE,
                        "Peripheral::ConfigureServiceTable - ServiceMemberEntry VString encoding "
                        "failed!");
        return;
    }
    const int32_t clientType = peripheral->GetClientType();
    if (clientType != 51 && clientType != 52) return;
    // The same entry is reused for the IVR peripherals with its member list emptied, so this must
    // stay after the send to the peripheral's own QTF.
    entry.m_Members.clear();
    StdObjectArray& ivrs = peripheral->GetIVRPeripherals();
    for (int32_t i = 0; i < ivrs.GetSize(); ++i) {
        auto* ivr = dynamic_cast<Peripheral*>(static_cast<PeripheralBase*>(ivrs.GetAt(i)));
        if (ivr == nullptr) continue;
        if (!SendEntry(*m_Sink, *ivr, record.GetOperation(), entry)) {
            QVOTraceMessage(FAIL_MESSAGE,
                            "Peripheral::ConfigureServiceTable - ServiceConfigEntry VString "
                            "encoding failed!");
            return;
        }
    }
}

void PeripheralOwnTableRows::ConfigureMRDServiceLevelTable(
    PeripheralBase& base, const config_rows::ServiceLevelThresholdConfigRecord& record) {
    Peripheral* peripheral = AsPeripheral(base);
    if (peripheral == nullptr) {
        PeripheralTableRows::ConfigureMRDServiceLevelTable(base, record);
        return;
    }
    // The row is applied to the peripheral's tables; this method itself builds no entry for a QTF.
    ApplyServiceLevelRow(peripheral->GetTables(), *peripheral, peripheral->GetPeripheralID(), record);
}

// Applies a monitor row and tells the QTFs. It takes a Peripheral directly, so there is no
// fallback to the base class; ConfigurePeripheralMonitors has already sorted out other owners.
void PeripheralOwnTableRows::ConfigurePeripheralMonitorTable(
    Peripheral& peripheral, const config_rows::PeripheralMonitorConfigRecord& record) {
    PeripheralTables& tables = peripheral.GetTables();
    const int32_t peripheralID = peripheral.GetPeripheralID();
    const int32_t id = record.GetPeripheralMonitorID();
    PeripheralMonitor* monitor = tables.FindMonitor(id);
    switch (record.GetOperation()) {
        case 1:
            if (monitor != nullptr) {
                LNQ::ReportEventI2(kEventMonitorPresent, 0, 0, id, peripheralID);
                // A monitor that is already filed keeps its old configuration. Leaving the switch
                // still reaches the code that sends the row's entry.
                break;
            }
            monitor = new PeripheralMonitor(record, &peripheral);
            monitor->Register();
            tables.HashInMonitor(monitor);
            if (TraceDone())
                LNQTraceMessage("Peripheral Monitor ID %d ADDED to Peripheral %d configuration.", id,
                                peripheralID);
            break;
        case 2:
            if (monitor == nullptr) {
                LNQ::ReportEventI2(kEventMonitorDeleteMissing, 0, 0, id, peripheralID);
                break;
            }
            // Taken out of the tables before it is destroyed, so that no chain is left pointing at
            // a deleted monitor.
            tables.UnhashMonitor(monitor);
            DestroyObject(monitor);
            if (TraceDone())
                LNQTraceMessage("Peripheral Monitor ID %d REMOVED from Peripheral %d configuration.", id,
                                peripheralID);
            break;
        case 3:
            if (monitor == nullptr) {
                LNQ::ReportEventI2(kEventMonitorUpdateMissing, 0, 0, id, peripheralID);
                break;
            }
            // No refiling is needed: the monitor was found by the ID in this same row, so its ID
            // does not change.
            monitor->SetConfiguration(record);
            if (TraceDone())
                LNQTraceMessage("Peripheral Monitor ID %d configuration UPDATED on Peripheral %d.", id,
                                peripheralID);
            break;
        default:
            LNQ::ReportEventI2(kEventMonitorBadOperation, 0, 0, record.GetOperation(), peripheralID);
            break;
    }
    PeripheralMonitorConfigEntry entry;
    entry.m_PeripheralMonitorID = id;
    entry.m_PeripheralMonitorType = record.GetPeripheralMonitorType();
    entry.m_Extension = record.GetExtension();
    entry.m_ParamString = record.GetParamString();
    // Client type 54 is absent here, unlike for trunks and trunk groups, so such a peripheral's
    // IVR peripherals get no monitor entries.
    TellQTFs(*m_Sink, peripheral, record.GetOperation(), entry, {51, 52},
             "Peripheral::ConfigurePeripheralMonitorTable - PeripheralMonitorConfigEntry VString encoding "
             "failed!");
}

void ConfigurePeripheralMonitorTable(Peripheral& peripheral,
                                     const config_rows::PeripheralMonitorConfigRecord& record) {
    // Rows can be applied before InstallPeripheralTableConfig has run. The monitors are filed in
    // the peripheral's own tables and not in this object, so they are still there after the
    // installed instance takes over.
    static PeripheralOwnTableRows unsent;  // before the installation
    (g_Installed != nullptr ? *g_Installed : unsent).ConfigurePeripheralMonitorTable(peripheral, record);
}

// Announces a dialed number row that is applied elsewhere: first to the QTFs, then, if the number
// permits application routing, to the CTI servers.
void QtfDialedNumberChanges::DialedNumberChanged(PeripheralBase& base,
                                                 const config_rows::DialedNumberConfigRecord& record) {
    Peripheral* peripheral = AsPeripheral(base);
    if (peripheral == nullptr) return;
    DialedNumberConfigEntry entry;
    entry.m_DialedNumberID = record.GetDialedNumberID();
    entry.m_MRDomainID = record.GetMRDomainID();
    entry.m_ReservedByIVR = record.GetReservedByIVR();
    entry.m_PermitApplicationRouting = record.GetPermitApplicationRouting();
    entry.m_DialedNumberString = record.GetDialedNumberString();
    // The text is built in advance because TellQTFs takes a finished string. It comes to at most
    // 108 characters with an eleven-character ID, so 128 bytes hold it; snprintf would cut a
    // longer one short.
    char text[128];
    std::snprintf(
        text, sizeof text,
        "Peripheral::ConfigureDialedNumberTable - DialedNumberConfigEntry VString encoding failed on PID:%d!",
        peripheral->GetPeripheralID());
    TellQTFs(*m_Sink, *peripheral, record.GetOperation(), entry, {51, 52}, text, FAIL_CONFIG);
    // A number without application routing stops here and the CTI servers are not told of the row.
    if (record.GetPermitApplicationRouting() == 0) return;
    std::vector<uint8_t> cti;
    AppendWord(cti, record.GetDialedNumberID());
    // Four zero bytes are added after the first word, and the 16-bit value 5 goes into the first
    // two, at offset 4, leaving offsets 6 and 7 zero. The peripheral ID then lands at offset 8,
    // the dialed number ID again at 12 and the strings from 16. The fixed offset 4 holds only
    // while exactly one word comes before it.
    cti.resize(cti.size() + 4, 0);
    platform::StoreU16(cti.data() + 4, 5);
    AppendWord(cti, peripheral->GetPeripheralID());
    AppendWord(cti, record.GetDialedNumberID());
    // Four strings are written in a fixed order: the dialed number string twice, then two empty
    // ones that keep their places in the record.
    for (const std::string& text :
         {record.GetDialedNumberString(), record.GetDialedNumberString(), std::string(), std::string()}) {
        cti_config_update::AppendFloatingString(cti, text);
    }
    cti_config_update::SendToEveryCTIServer(record.GetOperation(), kCtiItemDialedNumber, cti);
}

void QtfDialedNumberChanges::DialedNumberPlanChanged(
    PeripheralBase& base, const config_rows::DialedNumberPlanConfigRecord& record) {
    Peripheral* peripheral = AsPeripheral(base);
    if (peripheral == nullptr) return;
    DialedNumberPlanConfigEntry entry;
    entry.m_DialedNumberPlanID = record.GetDialedNumberPlanID();
    entry.m_DialedNumberPlanType = record.GetDialedNumberPlanType();
    entry.m_DialedNumberID = record.GetDialedNumberID();
    entry.m_WildcardPattern = record.GetWildcardPattern();
    entry.m_DialString = record.GetDialString();
    // With the longest ID this text is 116 characters, so it also fits in 128 bytes with its
    // terminator.
    char text[128];
    std::snprintf(text, sizeof text,
                  "Peripheral::ConfigureDialedNumberPlanTable - DialedNumberPlanConfigEntry VString encoding "
                  "failed on PID:%d!",
                  peripheral->GetPeripheralID());
    // The empty list of manager types means that no IVR peripheral is told: a plan item goes to
    // the peripheral's own QTF alone.
    TellQTFs(*m_Sink, *peripheral, record.GetOperation(), entry, {}, text, FAIL_CONFIG);
}

namespace {

void ConfigurePeripheralMonitors(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount,
                                 const uint8_t* rows, const uint8_t* end) {
    // Handler for a section of monitor rows: ReadSection decodes them and the lambda sends each to
    // its owning peripheral. Returning from the lambda skips one row and not the section.
    config_rows::ReadSection<config_rows::PeripheralMonitorConfigRecord>(
        operation, rowCount, rows, end, config_rows::DefaultRowReporter(), [&](const auto& record) {
            PeripheralBase* owner = block.FindPeripheral(record.GetPeripheralID());
            // AsPeripheral takes a reference, so a missing owner must be ruled out first. An owner
            // that is not a Peripheral is reported in the same way as one that is missing.
            Peripheral* peripheral = owner != nullptr ? AsPeripheral(*owner) : nullptr;
            if (peripheral == nullptr) {
                LNQ::ReportEventI2S1(config_events::kEventOwnerMissing, 0, 0, record.GetPeripheralID(),
                                     record.GetPeripheralMonitorID(), "PeripheralMonitor");
                return;
            }
            ConfigurePeripheralMonitorTable(*peripheral, record);
        });
}

}  // namespace

void QtfPeripheralTargetAnnouncer::TargetChanged(Peripheral& peripheral,
                                                 const config_rows_kq::PeripheralTargetConfigRecord& record,
                                                 PeripheralTarget* target) {
    // The route, target and DNIS values come from the row; the service number, skill target type
    // and trunk group number come from the filed target. With a null target those three are sent
    // as -1.
    qtf_config::PeripheralTargetConfigEntry entry;
    entry.m_RouteID = record.RouteID;
    entry.m_PeripheralTargetID = record.PeripheralTargetID;
    entry.m_DelayBeforeQueue = record.DelayBeforeQueue;
    entry.m_NetworkTrunkGroupID = record.NetworkTrunkGroupID;
    entry.m_DNIS = record.DNIS;
    entry.m_ServicePeripheralNumber = target != nullptr ? target->m_ServicePeripheralNumber : -1;
    entry.m_SkillTargetType = target != nullptr ? target->m_SkillTargetType : -1;
    // Turns the target's network trunk group into the number of a trunk group on this peripheral,
    // with -1 if it has none there.
    entry.m_TrunkGroupPeripheralNumber =
        target != nullptr ? FindPeripheralTrunkGroup(peripheral, target->m_NetworkTrunkGroupID, -1) : -1;
    TellQTFs(*m_Sink, peripheral, record.Operation, entry, {51, 52},
             "Peripheral::UpdatePeripheralTargetToActiveQTFs - PeripheralTargetConfigEntry VString encoding "
             "failed!");
}

namespace {

// The peripheral number of the service of that skill target ID on the peripheral that owns it, -1 for none.
int32_t ServicePeripheralNumber(QVOCtrlBlock& block, Peripheral& peripheral, int32_t serviceSkillTargetID) {
    PeripheralBase* owner = KQConfigTables(block).FindPeripheralBySkillTargetID(serviceSkillTargetID);
    // If no owner is found, the given peripheral's own tables are searched. If the owner is found
    // but is not a Peripheral, no search is made and the result is -1.
    Peripheral* holder = owner != nullptr ? AsPeripheral(*owner) : &peripheral;
    const ServicePerform* service =
        holder != nullptr ? holder->GetTables().FindService(serviceSkillTargetID) : nullptr;
    return service != nullptr ? service->GetPeripheralNumber() : -1;
}

}  // namespace

// Brings the targets of a changed route up to date and sends them to the active QTFs. The entries
// are gathered once and the same list is then sent to the peripheral and to each of its active IVR
// peripherals.
void QtfPeripheralTargetAnnouncer::RouteChanged(Peripheral& peripheral,
                                                const config_rows_kq::RouteConfigRecord& record) {
    // This also guards the update of the targets below: while the peripheral is not active, this
    // call leaves them as they are.
    if (peripheral.GetState() != QTF_ACTIVE) return;
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    if (block == nullptr) return;
    const int32_t serviceNumber = ServicePeripheralNumber(*block, peripheral, record.ServiceSkillTargetID);
    std::vector<qtf_config::PeripheralTargetConfigEntry> entries;
    WalkBuckets<PeripheralTarget>(block->GetPeripheralTargetTable(), [&](PeripheralTarget& target) {
        // Passes over targets of other routes and those with no network trunk group. Returning
        // true continues the walk.
        if (target.m_RouteID != record.RouteID || target.m_NetworkTrunkGroupID == -1) return true;
        const int32_t number = FindPeripheralTrunkGroup(peripheral, target.m_NetworkTrunkGroupID, -1);
        // A target whose network trunk group has no trunk group on this peripheral is neither
        // changed nor sent.
        if (number == -1) return true;
        // Written into the shared target table and not just into the entry, so a later
        // TargetChanged for this target sends the new type and service number as well.
        target.m_SkillTargetType = record.SkillTargetType;
        target.m_ServicePeripheralNumber = serviceNumber;
        entries.push_back(download_kinds::PeripheralTargetEntry(target, number));
        return true;
    });
    // With no matching target, no message is sent at all, not even an empty one.
    if (entries.empty()) return;
    // More targets than one body holds continue in further messages, each with the header and its own
    // count, as every configuration message does.
    auto send = [&](Peripheral& to) {
        ConfigKindWriter writer(to, *m_Sink, qtf_config::kEntryPeripheralTarget);
        for (const auto& entry : entries) {
            if (!writer.Append(entry)) {
                QVOTraceMessage(FAIL_MESSAGE,
                                "Peripheral::UpdatePeripheralTargetsToActiveQTFs - "
                                "PeripheralTargetConfigEntry VString encoding failed!");
                return false;
            }
        }
        // Sends what is still waiting in the last, partly filled body; without it the final
        // entries would not go out.
        writer.Flush();
        return true;
    };
    // A failed entry for the peripheral itself ends the method, so the IVR peripherals are not
    // tried with the same list.
    if (!send(peripheral)) return;
    if (peripheral.GetClientType() != 51 && peripheral.GetClientType() != 52) return;
    StdObjectArray& ivrs = peripheral.GetIVRPeripherals();
    for (int32_t i = 0; i < ivrs.GetSize(); ++i) {
        auto* ivr = dynamic_cast<Peripheral*>(static_cast<PeripheralBase*>(ivrs.GetAt(i)));
        // An IVR peripheral that is not active is skipped and the loop goes on; a failed send to
        // an active one ends it.
        if (ivr != nullptr && ivr->GetState() == QTF_ACTIVE && !send(*ivr)) return;
    }
}

// Wires this code into the rest of the program. The objects are static because the setters keep
// pointers to them, and a further call reuses the same objects with the new sink.
void InstallPeripheralTableConfig(QtfMessageSink* sink) {
    static PeripheralOwnTableRows rows;
    static QtfDialedNumberChanges dialedNumbers;
    static QtfPeripheralTargetAnnouncer targets;
    // The sinks are set before the objects are made known, so no row can reach one that still has
    // an earlier sink.
    rows.SetSink(sink);
    dialedNumbers.SetSink(sink);
    targets.SetSink(sink);
    SetPeripheralTargetAnnouncer(&targets);
    g_Installed = &rows;
    SetPeripheralTableRows(&rows);
    SetDialedNumberChanges(&dialedNumbers);
    // The monitor handler is registered just when the table exists and has none yet, so a handler
    // already in place, including one from an earlier call, is kept.
    const config_tables::TableRow* monitors = config_tables::FindTable(config_rows::kTablePeripheralMonitor);
    if (monitors != nullptr && !monitors->handler)
        config_tables::RegisterTableHandler(config_rows::kTablePeripheralMonitor,
                                            &ConfigurePeripheralMonitors);
    RegisterTableKindWriters();
    InstallNetworkTrunkGroupLookup();
    InstallStatisticsTables();
}
