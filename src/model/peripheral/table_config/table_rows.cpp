#include "model/peripheral/table_config/table_rows.h"

#include <cstdio>
#include <initializer_list>

#include "config/config_table_objects.h"
#include "config/config_tables.h"
#include "config/decoders/config_events.h"
#include "config/decoders/config_table_rows.h"
#include "config/table_catalogue.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/peripheral_config_services.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/qtf_link/qtf_requests.h"
#include "model/peripheral/services/peripheral_routing_services.h"
#include "model/peripheral/services/peripheral_target_services.h"
#include "model/peripheral/table_config/table_kind_writers.h"
#include "model/peripheral/table_config/trunk_lookup.h"
#include "model/peripheral/tables/peripheral_monitor.h"
#include "model/trunk/trunk.h"
#include "model/trunk/trunk_group.h"

namespace {

Peripheral* AsPeripheral(PeripheralBase& peripheral) {
    return dynamic_cast<Peripheral*>(&peripheral);
}

bool TraceDone() {
    return config_tables::TraceConfigOutcome();
}

bool IsIVRClientType(int32_t clientType) {
    return clientType == 13 || clientType == 15;
}

QtfOutputSink g_OutputSink;
PeripheralOwnTableRows* g_Installed = nullptr;

// One message of one entry to the peripheral's QTF when it is past QTF_NULL; false when the entry failed
// its check (nothing sent).
template <class Entry>
bool SendEntry(QtfMessageSink& sink, Peripheral& peripheral, int32_t operation, const Entry& entry) {
    if (peripheral.GetState() == QTF_NULL) return true;
    qtf_config::ConfigMessage message(peripheral.GetPeripheralID(), operation, Entry::kKind);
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
    if (!SendEntry(sink, peripheral, operation, entry)) {
        QVOTraceMessage(category, "%s", text);
        return;
    }
    bool manager = false;
    for (int32_t type : managerTypes) manager = manager || peripheral.GetClientType() == type;
    if (!manager) return;
    StdObjectArray& ivrs = peripheral.GetIVRPeripherals();
    for (int32_t i = 0; i < ivrs.GetSize(); ++i) {
        auto* ivr = dynamic_cast<Peripheral*>(static_cast<PeripheralBase*>(ivrs.GetAt(i)));
        if (ivr == nullptr) continue;
        if (!SendEntry(sink, *ivr, operation, entry)) {
            QVOTraceMessage(category, "%s", text);
            return;
        }
    }
}

// A trunk's row applied: a changed number re-files the trunk.
void UpdateTrunk(PeripheralTables& tables, Trunk& trunk, const config_rows::TrunkConfigRecord& row) {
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
    if (tables.FindTrunk(row.GetTrunkID()) != nullptr) {
        QVOTraceMessage(FAIL_CONFIG, "Peripheral::AddTrunk - Trunk %d already added on PID:%d!",
                        row.GetTrunkID(), peripheral.GetPeripheralID());
        return;
    }
    auto* trunk = new Trunk(row, &peripheral);
    trunk->Register();
    tables.HashInTrunk(trunk);
}

bool AddTrunkGroup(Peripheral& peripheral, const config_rows::TrunkGroupConfigRecord& row) {
    PeripheralTables& tables = peripheral.GetTables();
    if (tables.FindTrunkGroupByPeripheralNumber(row.GetPeripheralNumber()) != nullptr) {
        QVOTraceMessage(FAIL_CONFIG,
                        "Peripheral::AddTrunkGroupPerform - TrunkGroup %d already added on PID:%d!",
                        row.GetPeripheralNumber(), peripheral.GetPeripheralID());
        return false;
    }
    auto* group = new TrunkGroupPerform(row, &peripheral);
    group->Register();
    tables.HashInTrunkGroup(group);
    return true;
}

// The group's trunks forget it; the group leaves both tables and is deleted.
void RemoveTrunkGroup(Peripheral& peripheral, TrunkGroupPerform* group) {
    PeripheralTables& tables = peripheral.GetTables();
    tables.ForEachTrunk([group](Trunk& trunk) {
        if (trunk.GetTrunkGroupPerform() == group) trunk.DetachFromTrunkGroup();
        return true;
    });
    tables.UnhashTrunkGroup(group);
    DestroyObject(group);
}

}  // namespace

PeripheralOwnTableRows::PeripheralOwnTableRows(QtfMessageSink* sink) {
    SetSink(sink);
}

void PeripheralOwnTableRows::SetSink(QtfMessageSink* sink) {
    m_Sink = sink != nullptr ? sink : &g_OutputSink;
}

void PeripheralOwnTableRows::ConfigureRoutingClient(PeripheralBase& peripheral,
                                                    const config_rows::RoutingClientConfigRecord& record) {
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
    const int32_t groupNumber = group != nullptr ? group->GetPeripheralNumber() : -1;
    if (group == nullptr) {
        LNQ::ReportEventI3(kEventTrunkGroupUnknown, 0, 0, record.GetTrunkGroupID(), record.GetTrunkID(),
                           peripheralID);
    }
    config_rows::TrunkConfigRecord row = record;
    // An IVR peripheral's trunks carry their trunk group's number from bit 15 up.
    if (IsIVRClientType(peripheral->GetClientType()) && group != nullptr)
        row.SetPeripheralNumber(
            static_cast<int32_t>((static_cast<uint32_t>(groupNumber) << 15) |
                                 (static_cast<uint32_t>(record.GetPeripheralNumber()) & 0x7FFF)));
    const int32_t number = row.GetPeripheralNumber();
    Trunk* trunk = tables.FindTrunk(row.GetTrunkID());
    switch (row.GetOperation()) {
        case 1:
            if (trunk != nullptr) {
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
    TrunkEntry entry;
    entry.m_TrunkID = row.GetTrunkID();
    entry.m_PeripheralNumber = number;
    entry.m_TrunkGroupPeripheralNumber = groupNumber;
    TellQTFs(*m_Sink, *peripheral, row.GetOperation(), entry, {51, 52, 54},
             "Peripheral::ConfigureGroupTable - TrunkEntry VString encoding failed!");
}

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
            tables.UnhashTrunkGroup(group);
            group->SetConfiguration(record);
            tables.HashInTrunkGroup(group);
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
    TellQTFs(*m_Sink, peripheral, record.GetOperation(), entry, {51, 52},
             "Peripheral::ConfigurePeripheralMonitorTable - PeripheralMonitorConfigEntry VString encoding "
             "failed!");
}

void ConfigurePeripheralMonitorTable(Peripheral& peripheral,
                                     const config_rows::PeripheralMonitorConfigRecord& record) {
    static PeripheralOwnTableRows unsent;  // before the installation
    (g_Installed != nullptr ? *g_Installed : unsent).ConfigurePeripheralMonitorTable(peripheral, record);
}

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
    char text[128];
    std::snprintf(
        text, sizeof text,
        "Peripheral::ConfigureDialedNumberTable - DialedNumberConfigEntry VString encoding failed on PID:%d!",
        peripheral->GetPeripheralID());
    TellQTFs(*m_Sink, *peripheral, record.GetOperation(), entry, {51, 52}, text, FAIL_CONFIG);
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
    char text[128];
    std::snprintf(text, sizeof text,
                  "Peripheral::ConfigureDialedNumberPlanTable - DialedNumberPlanConfigEntry VString encoding "
                  "failed on PID:%d!",
                  peripheral->GetPeripheralID());
    TellQTFs(*m_Sink, *peripheral, record.GetOperation(), entry, {}, text, FAIL_CONFIG);
}

namespace {

void ConfigurePeripheralMonitors(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount,
                                 const uint8_t* rows, const uint8_t* end) {
    config_rows::ReadSection<config_rows::PeripheralMonitorConfigRecord>(
        operation, rowCount, rows, end, config_rows::DefaultRowReporter(), [&](const auto& record) {
            PeripheralBase* owner = block.FindPeripheral(record.GetPeripheralID());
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
    qtf_config::PeripheralTargetConfigEntry entry;
    entry.m_RouteID = record.RouteID;
    entry.m_PeripheralTargetID = record.PeripheralTargetID;
    entry.m_DelayBeforeQueue = record.DelayBeforeQueue;
    entry.m_NetworkTrunkGroupID = record.NetworkTrunkGroupID;
    entry.m_DNIS = record.DNIS;
    entry.m_ServicePeripheralNumber = target != nullptr ? target->m_ServicePeripheralNumber : -1;
    entry.m_SkillTargetType = target != nullptr ? target->m_SkillTargetType : -1;
    entry.m_TrunkGroupPeripheralNumber =
        target != nullptr ? FindPeripheralTrunkGroup(peripheral, target->m_NetworkTrunkGroupID, -1) : -1;
    TellQTFs(*m_Sink, peripheral, record.Operation, entry, {51, 52},
             "Peripheral::UpdatePeripheralTargetToActiveQTFs - PeripheralTargetConfigEntry VString encoding "
             "failed!");
}

void InstallPeripheralTableConfig(QtfMessageSink* sink) {
    static PeripheralOwnTableRows rows;
    static QtfDialedNumberChanges dialedNumbers;
    static QtfPeripheralTargetAnnouncer targets;
    rows.SetSink(sink);
    dialedNumbers.SetSink(sink);
    targets.SetSink(sink);
    SetPeripheralTargetAnnouncer(&targets);
    g_Installed = &rows;
    SetPeripheralTableRows(&rows);
    SetDialedNumberChanges(&dialedNumbers);
    const config_tables::TableRow* monitors = config_tables::FindTable(config_rows::kTablePeripheralMonitor);
    if (monitors != nullptr && !monitors->handler)
        config_tables::RegisterTableHandler(config_rows::kTablePeripheralMonitor,
                                            &ConfigurePeripheralMonitors);
    RegisterTableKindWriters();
    InstallNetworkTrunkGroupLookup();
}
