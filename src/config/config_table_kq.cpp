// The KQ-wide configuration tables held by the control block: physical controller (14), congestion control
// (40), KQ globals (44), machine details (43), precision queues (37), peripheral targets (7), with the
// table maintenance of peripheral targets, precision queues, skill targets and routes.
#include <cstdlib>
#include <cstring>

#include "config/config_table_objects.h"
#include "config/config_tables.h"
#include "config/decoders/config_table_rows.h"
#include "config/kq_config_tables.h"
#include "config/statistics_tables.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/qvo_timer.h"
#include "controller/seams/qex_service.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"

using config_tables::RefuseRow;
using config_tables::TraceConfigOutcome;
using namespace config_rows_kq;

namespace {

// These numbers tell RefuseRow which table a row that could not be read belongs to.
constexpr uint16_t kTablePeripheralTargets = 7;
constexpr uint16_t kTablePhysicalController = 14;
constexpr uint16_t kTablePrecisionQueue = 37;
constexpr uint16_t kTableCongestionControl = 40;
constexpr uint16_t kTableMachineDetails = 43;
constexpr uint16_t kTableKwvGlobals = 44;
constexpr int32_t kClientTypeWLK = 30;
// A peripheral whose QTF link is down (QTF_NULL): its QTF hears the settings with the next download.
constexpr int32_t kQTFStateNull = 0;

// Operation 1 adds, 2 removes and 3 updates, as the switches over precision queues and peripheral
// targets show.
bool IsAddOrUpdate(int32_t operation) {
    return operation == 1 || operation == 3;
}

// Deployment types for which Zelvo publishing and the QEX end point auto configuration apply.
bool IsIn(int32_t value, std::initializer_list<int32_t> values) {
    for (int32_t v : values) {
        if (v == value) return true;
    }
    return false;
}
bool AutoConfigDeployment(int32_t type) {
    return IsIn(type, {5, 6, 9, 13, 16, 19, 11, 14, 15, 20});
}
// Takes in all auto configuration types and adds 7, 10, 17 and 18. A type such as 7 can therefore
// switch QEX on while auto configuration stays off, whereas 5 allows both.
bool ZelvoDeployment(int32_t type) {
    return AutoConfigDeployment(type) || IsIn(type, {7, 10, 17, 18});
}

// Allocated with malloc because the label it replaces is released with free. The extra byte holds
// the terminating zero. Returns null after reporting when no memory is left, and the caller then
// stores null as the label.
char* CopyLabel(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy == nullptr) {
        LNQFailMessage("Memory allocation of %d bytes failed:  File: %s.  Line %d\n",
                       static_cast<int>(text.size() + 1), "QVOCB", __LINE__);
        return nullptr;
    }
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

}  // namespace

// ---- physical controller, KQ globals, congestion control ----

void KQConfigTables::ConfigurePhysicalController(int32_t operation, uint16_t rowCount, const uint8_t* rows,
                                                 const uint8_t* end) {
    // The old values are kept so that the setters below run only when the row brings a change.
    const int32_t oldInterval = cb.m_Settings.m_HistoricalReportingInterval;
    const int32_t oldACDTime = cb.m_Settings.m_EnableACDTime;
    // This table consists of exactly one row. A wrong count or operation refuses the whole section
    // before anything is read.
    if (rowCount != 1) {
        QVOTraceMessage(FAIL_CONTROLLER,
                        "QVOCtrlBlock::ConfigurePhysicalController - Invalid number of tables %d specified.",
                        rowCount);
        return;
    }
    if (!IsAddOrUpdate(operation)) {
        QVOTraceMessage(
            FAIL_CONTROLLER,
            "QVOCtrlBlock::ConfigurePhysicalController - Invalid physical controller configuration "
            "operation, %d, specified.",
            operation);
        return;
    }
    PhysicalControllerRow row;
    // The row is read completely before any setting is touched, so a refused row leaves the
    // configuration as it was.
    if (!PhysicalControllerRow::Read(&rows, end, &row)) {
        RefuseRow(kTablePhysicalController, 0, rowCount);
        return;
    }
    // The heartbeat timer may not exist yet. If it does, a positive interval starts it, and zero
    // or a negative one stops it.
    if (cb.m_Timers[kTimerKQHeartBeatInd] != nullptr) {
        if (row.HeartBeatInterval > 0) {
            cb.m_Timers[kTimerKQHeartBeatInd]->Start(static_cast<uint32_t>(row.HeartBeatInterval));
        } else {
            cb.m_Timers[kTimerKQHeartBeatInd]->Cancel();
        }
    }
    if (row.ReportingInterval != oldInterval) {
        // Only 15 and 30 minutes are passed on: 15 stays 15, and any other value, 60 for instance,
        // becomes 30.
        cb.SetHistoricalReportingInterval(row.ReportingInterval == 15 ? 15 : 30);
        LNQTraceMessage(
            "QVOCtrlBlock::ConfigurePhysicalController: changing current interval time from %d to %d "
            "minutes",
            oldInterval, row.ReportingInterval);
    }
    // Only time source 1 selects ACD time; every other value means central controller time.
    const int32_t acdTime = row.TimeSource == 1 ? 1 : 0;
    if (acdTime != oldACDTime) {
        cb.SetEnableACDTime(acdTime);
        LNQTraceMessage("QVOCtrlBlock::ConfigurePhysicalController: changing time source to %s ",
                        acdTime ? "Use ACD Time" : "Use Central Controller Time");
    }
    const int16_t oldSSO = cb.m_Flags.m_SSOEnabled;
    cb.m_Flags.m_SSOEnabled = static_cast<int16_t>(row.SSOEnabled);
    // Compared after the cast, so both sides have the stored width. The flag is set before the
    // send, so the new value is in place when the peripherals are told.
    if (cb.m_Flags.m_SSOEnabled != oldSSO) SendQTFDeviceConfigurationToAll();
}

// Checks row count, operation and row in the same order as the physical controller table, and
// changes the flag only after all three have passed.
void KQConfigTables::ConfigureKwvGlobals(int32_t operation, uint16_t rowCount, const uint8_t* rows,
                                         const uint8_t* end) {
    if (rowCount != 1) {
        QVOTraceMessage(FAIL_CONTROLLER,
                        "QVOCtrlBlock::ConfigureKwvGlobals - Invalid number of tables %d specified.",
                        rowCount);
        return;
    }
    if (!IsAddOrUpdate(operation)) {
        QVOTraceMessage(
            FAIL_CONTROLLER,
            "QVOCtrlBlock::ConfigureKwvGlobals - Invalid KwvGlobals configuration operation, %d, specified.",
            operation);
        return;
    }
    KwvGlobalsRow row;
    if (!KwvGlobalsRow::Read(&rows, end, &row)) {
        RefuseRow(kTableKwvGlobals, 0, rowCount);
        return;
    }
    const uint8_t oldFlag = cb.m_Flags.m_GlobalSecureFlag;
    // Any value other than zero is stored as 1.
    cb.m_Flags.m_GlobalSecureFlag = row.SecureFlag != 0 ? 1 : 0;
    if (TraceConfigOutcome())
        LNQTraceMessage("KwvGlobals: global secure flag %d.", cb.m_Flags.m_GlobalSecureFlag);
    if (oldFlag != row.SecureFlag) SendQTFDeviceConfigurationToAll();
}

// Applies each row completely before reading the next, so with several rows the last one decides.
// A row that can't be read ends the section, and the rows before it stay in effect. Mode,
// deployment type and label are taken over whatever the operation is; only the QEX part needs an
// add or update.
void KQConfigTables::ConfigureCongestionControl(int32_t operation, uint16_t rowCount, const uint8_t* rows,
                                                const uint8_t* end) {
    QexService& services = GetQexService();
    for (uint16_t i = 0; i < rowCount; ++i) {
        CongestionControlRow row;
        if (!CongestionControlRow::Read(&rows, end, &row)) {
            RefuseRow(kTableCongestionControl, i, rowCount);
            return;
        }
        // Kept before it is overwritten, for the comparison at the end of the pass.
        const int32_t oldDeploymentType = cb.m_Settings.m_DeploymentType;
        cb.SetCongestionTreatmentMode(row.TreatmentMode);
        cb.m_Settings.m_DeploymentType = row.DeploymentType;
        // The control block owns the label, so the old text is released before its pointer is
        // replaced. Freeing null does nothing, which covers a label that was never set.
        std::free(cb.m_Flags.m_LabelString);
        cb.m_Flags.m_LabelString = CopyLabel(row.Label);
        LNQTraceMessage("Congestion Control: Label=[%s]  TreatmentMode=%d DeploymentType=%d",
                        row.Label.c_str(), cb.m_Flags.m_CongestionTreatmentMode, row.DeploymentType);
        if (IsAddOrUpdate(operation)) {
            const int32_t type = row.DeploymentType;
            // Stays false for types without Zelvo publishing, which spares the search through the
            // peripherals. No auto configuration case is lost by this, because those types are all
            // Zelvo types as well.
            bool hasWLK = false;
            if (ZelvoDeployment(type)) {
                LNQTraceMessage("Deployment Type = %d is Valid for Zelvo", type);
                hasWLK = HasWLKPeripheral();
                // A suitable type without a WLK peripheral changes neither the service nor the
                // flag; both keep their earlier setting.
                if (hasWLK) {
                    services.SetQexEnabled(true);
                    cb.m_Flags.m_opControllerQEXEnabled = 1;
                }
            } else {
                services.SetQexEnabled(false);
                cb.m_Flags.m_opControllerQEXEnabled = 0;
            }
            // With a WLK peripheral, type 5 turns on both QEX and auto configuration, while type 7
            // turns on QEX but takes the branch below. Type 5 without such a peripheral also ends
            // up there.
            if (AutoConfigDeployment(type) && hasWLK) {
                LNQTraceMessage("Deployment Type = %d is Valid for Qex End Point Auto Configuration", type);
                cb.m_Flags.m_opControllerQEXAutoConfigEnabled = 1;
            } else {
                LNQTraceMessage(
                    "Qex End Point Auto Configuration is not started: Deployment Type = %d is not "
                    "supported or the KQ has no WLK peripheral",
                    type);
                // These are the two timers that ConfigureMachineDetails cancels when details
                // arrive, one for each side. With auto configuration off there is nothing left to
                // wait for.
                for (int32_t kind : {28, 29}) {
                    if (QVOTimer* timer = cb.GetTimer(kind)) timer->Cancel();
                }
                cb.m_Flags.m_opControllerQEXAutoConfigEnabled = 0;
                // Drops the queued details as well as the temporary ones, so that none are left
                // over if auto configuration is turned on again later.
                ClearMachineDetails();
                services.QexAutoConfigurationOff();
            }
        }
        // Comes last in the pass, when the label and the QEX flags are settled, so a row causes at
        // most one round of sends.
        if (cb.m_Settings.m_DeploymentType != oldDeploymentType) SendQTFDeviceConfigurationToAll();
    }
}

// Looks only at the peripherals in the table at the time of the call and stops at the first match,
// so the traced client types may not cover the whole table.
bool KQConfigTables::HasWLKPeripheral() {
    for (int32_t i = 0; i < cb.m_PeripheralTable.GetSize(); ++i) {
        auto* peripheral = static_cast<PeripheralBase*>(cb.m_PeripheralTable.GetAt(i));
        LNQTraceMessage("Peripheral Client Type = %d", peripheral->GetClientType());
        if (peripheral->GetClientType() == kClientTypeWLK) return true;
    }
    return false;
}

// Runs when the SSO flag, the secure flag or the deployment type has changed. Peripherals without
// a QTF control block, or with their link down, are passed over.
void KQConfigTables::SendQTFDeviceConfigurationToAll() {
    for (int32_t i = 0; i < cb.m_PeripheralTable.GetSize(); ++i) {
        auto* peripheral = static_cast<PeripheralBase*>(cb.m_PeripheralTable.GetAt(i));
        if (peripheral->GetQTFCtrlBlock() != nullptr && peripheral->GetState() != kQTFStateNull)
            peripheral->SendQTFDeviceConfiguration();
    }
}

// ---- machine details ----

void KQConfigTables::ConfigureMachineDetails(int32_t operation, uint16_t rowCount, const uint8_t* rows,
                                             const uint8_t* end) {
    // Other operations, removal included, are ignored without a report.
    if (!IsAddOrUpdate(operation)) return;
    for (uint16_t i = 0; i < rowCount; ++i) {
        // Data that ends exactly at a row boundary counts as an empty configuration and is only
        // traced, whereas a partly present row is refused below. The check runs before each row,
        // so a count of 2 with data for one row stores the first and stops here.
        if (rows == end) {
            LNQTraceMessage(
                "QVOCtrlBlock::StoreMachineDetails - Received empty MachineDetail Configuration from "
                "Router");
            return;
        }
        MachineDetailsConfigRecord record;
        if (!MachineDetailsConfigRecord::Read(operation, &rows, end, &record)) {
            RefuseRow(kTableMachineDetails, i, rowCount);
            return;
        }
        MachineDetails* details = nullptr;
        // An add appends a new entry without searching the queue; only an update looks for the
        // machine it belongs to.
        if (operation == 1) {
            details = new MachineDetails();
            details->Register();
            details->Store(record);
            cb.m_MachineDetailsQueue.AddTail(details);
        } else {
            for (StdObjectBase* entry = cb.m_MachineDetailsQueue.first; entry != nullptr;
                 entry = cb.m_MachineDetailsQueue.Next(entry)) {
                auto* queued = static_cast<MachineDetails*>(entry);
                if (queued->SameMachine(record)) {
                    details = queued;
                    break;
                }
            }
            // An update for a machine not in the queue is skipped without an event, its side's
            // timer keeps running, and the next row is still handled.
            if (details == nullptr) continue;
            details->Store(record);
        }
        // Details for this side have arrived, so the wait for them ends. The side is read after
        // Store and so comes from the new row: 1 selects timer 28, any other value 29.
        if (QVOTimer* timer = cb.GetTimer(details->m_Side == 1 ? 28 : 29)) timer->Cancel();
    }
}

// The temporary details of the two sides are held outside the queue and have to be destroyed
// separately. Their references are cleared afterwards, so none is left pointing at a destroyed
// object.
void KQConfigTables::ClearMachineDetails() {
    cb.DrainList(&cb.m_MachineDetailsQueue, true);
    cb.DestroyOwned(cb.m_tmpSideAMachineDetails.Get());
    cb.DestroyOwned(cb.m_tmpSideBMachineDetails.Get());
    cb.m_tmpSideAMachineDetails.Clear();
    cb.m_tmpSideBMachineDetails.Clear();
}

// ---- precision queues ----

void KQConfigTables::ConfigurePrecisionQueues(int32_t operation, uint16_t rowCount, const uint8_t* rows,
                                              const uint8_t* end) {
    // Each row is looked up once by id: an add needs the queue to be absent, a removal or update
    // needs it to be present. A mismatch is reported as an event and the next row follows. A row
    // that can't be read ends the section, because the start of the next one is then unknown.
    for (uint16_t i = 0; i < rowCount; ++i) {
        PrecisionQueueConfigRecord record;
        if (!PrecisionQueueConfigRecord::Read(operation, &rows, end, &record)) {
            RefuseRow(kTablePrecisionQueue, i, rowCount);
            return;
        }
        const int32_t id = record.PrecisionQueueID;
        PrecisionQueue* queue = FindPrecisionQueue(id);
        switch (operation) {
            case 1:
                if (queue != nullptr) {
                    LNQ::ReportEventI2S1(config_tables::kEventQueueExists, 0, 0, id, -1, "PrecisionQueue");
                } else {
                    AddPrecisionQueue(record);
                    if (TraceConfigOutcome())
                        LNQTraceMessage("Precision Queue ID %d ADDED  configuration.", id);
                }
                break;
            case 2:
                if (queue != nullptr) {
                    RemovePrecisionQueue(id);
                    if (TraceConfigOutcome())
                        LNQTraceMessage("Precision Queue ID %d REMOVED from configuration.", id);
                } else {
                    LNQ::ReportEventI2S1(config_tables::kEventQueueDeleteMissing, 0, 0, id, -1,
                                         "PrecisionQueue ID");
                }
                break;
            case 3:
                if (queue != nullptr) {
                    // The queue can stay in its bucket during an update, because the table is
                    // keyed by the id under which it was just found. Peripheral targets differ in
                    // this.
                    queue->SetConfiguration(record);
                    if (TraceConfigOutcome())
                        LNQTraceMessage("Precision Queue ID %d configuration UPDATED ", id);
                } else {
                    LNQ::ReportEventI2S1(config_tables::kEventQueueUpdateMissing, 0, 0, id, -1,
                                         "PrecisionQueue ID");
                }
                break;
            default:
                // Checked for each row, so a section with a bad operation reports it once per row.
                LNQ::ReportEventI2S1(config_tables::kEventQueueBadOp, 0, 0, operation, -1, "PrecisionQueue");
                break;
        }
    }
}

// The id serves twice: as the key that selects where to look, and in the comparison that picks the
// right element there.
PrecisionQueue* KQConfigTables::FindPrecisionQueue(int32_t precisionQueueID) {
    return static_cast<PrecisionQueue*>(
        cb.m_PrecisionQueueTable.Find(precisionQueueID, [&](StdObjectBase* element) {
            return static_cast<PrecisionQueue*>(element)->m_PrecisionQueueID == precisionQueueID;
        }));
}

// Repeats the duplicate check for callers that have not looked first. It returns null for an id
// already present, and then neither the table nor the count changes.
PrecisionQueue* KQConfigTables::AddPrecisionQueue(const PrecisionQueueConfigRecord& record) {
    if (FindPrecisionQueue(record.PrecisionQueueID) != nullptr) {
        QVOTraceMessage(FAIL_CONTROLLER, "QVOCtrlBlock::AddPrecisionQueue - PrecisionQueue %d already added!",
                        record.PrecisionQueueID);
        return nullptr;
    }
    auto* queue = new PrecisionQueue(record);
    queue->Register();
    HashInPrecisionQueue(queue);
    ++cb.m_NumPrecisionQueues;
    return queue;
}

void KQConfigTables::HashInPrecisionQueue(PrecisionQueue* queue) {
    cb.m_PrecisionQueueTable.Add(queue->m_PrecisionQueueID, queue);
}

// Taken out of the table before it is destroyed, so the table never holds a pointer to a dead
// queue. An unknown id does nothing and leaves the count alone.
void KQConfigTables::RemovePrecisionQueue(int32_t precisionQueueID) {
    PrecisionQueue* queue = FindPrecisionQueue(precisionQueueID);
    if (queue == nullptr) return;
    cb.m_PrecisionQueueTable.Remove(precisionQueueID, queue);
    DestroyObject(queue);
    --cb.m_NumPrecisionQueues;
}

// ---- peripheral targets ----

void KQConfigTables::ConfigurePeripheralTargets(int32_t operation, uint16_t rowCount, const uint8_t* rows,
                                                const uint8_t* end) {
    StatisticsTables& services = GetStatisticsTables();
    for (uint16_t i = 0; i < rowCount; ++i) {
        PeripheralTargetConfigRecord record;
        if (!PeripheralTargetConfigRecord::Read(operation, &rows, end, &record)) {
            RefuseRow(kTablePeripheralTargets, i, rowCount);
            return;
        }
        const int32_t id = record.PeripheralTargetID;
        // Points into the record's own text, so it is valid only within this pass of the loop.
        const char* dnis = record.DNIS.c_str();
        PeripheralTarget* target = FindPeripheralTarget(id);
        switch (operation) {
            case 1:
                if (target != nullptr) {
                    LNQ::ReportEventI4S1(config_tables::kEventTargetExists, 0, 0, id, record.RouteID,
                                         cb.m_Download.m_PhysicalControllerID, record.NetworkTrunkGroupID,
                                         dnis);
                    // Leaves the switch but not the pass: the peripherals below are still told
                    // about the row, here with the target that already existed.
                    break;
                }
                target = AddPeripheralTarget(record);
                if (TraceConfigOutcome()) {
                    LNQTraceMessage(
                        "PeripheralTarget ID %d ADDED to Physical Controller %d configuration (%d, %s).", id,
                        cb.m_Download.m_PhysicalControllerID, record.NetworkTrunkGroupID, dnis);
                }
                break;
            case 2:
                if (target == nullptr) {
                    LNQ::ReportEventI4S1(config_tables::kEventTargetDeleteMissing, 0, 0, id, record.RouteID,
                                         cb.m_Download.m_PhysicalControllerID, record.NetworkTrunkGroupID,
                                         dnis);
                    break;
                }
                RemovePeripheralTarget(id);
                // The object is gone at this point. The null tells the peripherals below that
                // there is no target any more and keeps a dangling pointer from reaching them.
                target = nullptr;
                if (TraceConfigOutcome()) {
                    LNQTraceMessage(
                        "PeripheralTarget ID %d REMOVED from Physical Controller %d configuration (%d, %s).",
                        id, cb.m_Download.m_PhysicalControllerID, record.NetworkTrunkGroupID, dnis);
                }
                break;
            case 3:
                if (target == nullptr) {
                    LNQ::ReportEventI4S1(config_tables::kEventTargetUpdateMissing, 0, 0, id, record.RouteID,
                                         cb.m_Download.m_PhysicalControllerID, record.NetworkTrunkGroupID,
                                         dnis);
                    break;
                }
                // The target remembers the bucket it is linked in, and a new DNIS means a new
                // bucket. It must therefore leave both tables while the old values still stand;
                // after SetConfiguration the unlink would look in the wrong list.
                UnhashPeripheralTarget(target);
                target->SetConfiguration(record);
                HashInPeripheralTarget(target);
                if (TraceConfigOutcome()) {
                    LNQTraceMessage(
                        "PeripheralTarget ID %d configuration UPDATED on Physical Controller %d (%d, %s).",
                        id, cb.m_Download.m_PhysicalControllerID, record.NetworkTrunkGroupID, dnis);
                }
                break;
            default:
                LNQ::ReportEventI2(config_tables::kEventTargetBadOp, 0, 0, operation,
                                   cb.m_Download.m_PhysicalControllerID);
                break;
        }
        // The trunk group is taken from the row, which also works after a removal, when the target
        // can no longer be asked.
        std::vector<PeripheralBase*> users =
            services.PeripheralsOfNetworkTrunkGroup(record.NetworkTrunkGroupID);
        if (users.empty()) {
            LNQTraceMessage("Peripheral Target ID %d (NTG ID %d, DNIS %s) not referenced by any Peripherals.",
                            id, record.NetworkTrunkGroupID, dnis);
        }
        for (PeripheralBase* peripheral : users)
            peripheral->UpdatePeripheralTargetToActiveQTFs(record, target);
    }
}

// Different ids can share a bucket, so the id of each element is compared. Returns null when none
// matches.
PeripheralTarget* KQConfigTables::FindPeripheralTarget(int32_t peripheralTargetID) {
    ObjectList& bucket = cb.m_PeripheralTargetTable.BucketFor(peripheralTargetID);
    for (StdObjectBase* element = bucket.first; element != nullptr; element = bucket.Next(element)) {
        auto* target = static_cast<PeripheralTarget*>(element);
        if (target->m_PeripheralTargetID == peripheralTargetID) return target;
    }
    return nullptr;
}

// The bucket comes from the number that the DNIS parses to, but the match is made on the full
// text, so different texts with the same number are told apart. If several targets share a DNIS,
// the first in the bucket is returned; the trunk group lookup below is the one that chooses
// between them.
PeripheralTarget* KQConfigTables::FindPeripheralTargetByDNIS(const std::string& dnis) {
    ObjectList& bucket = cb.m_PeripheralTargetDNISTable.BucketFor(ParseHexOrDecimal(dnis));
    for (StdObjectBase* element = bucket.first; element != nullptr; element = bucket.Next(element)) {
        auto* target = static_cast<PeripheralTarget*>(element);
        if (target->m_DNIS == dnis) return target;
    }
    return nullptr;
}

PeripheralTarget* KQConfigTables::FindPeripheralTargetForTrunk(PeripheralBase* peripheral,
                                                               int32_t trunkNumber, const std::string& dnis,
                                                               bool bestMatch) {
    if (peripheral == nullptr) return nullptr;
    int32_t trunkGroup = -1;
    if (!GetStatisticsTables().TrunkGroupOfTrunk(*peripheral, trunkNumber, &trunkGroup)) {
        // A trunk without a known group ends the search unless a best match will do. In that case
        // the search goes on with group -1.
        if (!bestMatch) return nullptr;
        // Set again because the failed lookup may have written to it.
        trunkGroup = -1;
    }
    return FindPeripheralTargetForTrunkGroup(peripheral, trunkGroup, dnis, bestMatch);
}

// Goes through the targets with this DNIS and returns at once the first whose network trunk group
// holds the given trunk group. Otherwise, with bestMatch set, the target with the lowest reported
// order wins: of orders 4 and 2 the second is returned, and with equal orders the earlier one
// stays.
PeripheralTarget* KQConfigTables::FindPeripheralTargetForTrunkGroup(PeripheralBase* peripheral,
                                                                    int32_t trunkGroup,
                                                                    const std::string& dnis, bool bestMatch) {
    if (peripheral == nullptr) return nullptr;
    StatisticsTables& services = GetStatisticsTables();
    PeripheralTarget* best = nullptr;
    int32_t bestOrder = -1;
    ObjectList& bucket = cb.m_PeripheralTargetDNISTable.BucketFor(ParseHexOrDecimal(dnis));
    for (StdObjectBase* element = bucket.first; element != nullptr; element = bucket.Next(element)) {
        auto* target = static_cast<PeripheralTarget*>(element);
        if (target->m_DNIS != dnis) continue;
        // Reset for each target, so that an order reported for the one before can't be mistaken
        // for its own; -1 means that none was reported.
        int32_t order = -1;
        if (services.NetworkTrunkGroupHolds(target->m_NetworkTrunkGroupID, *peripheral, trunkGroup, &order))
            return target;
        // The null test is needed for the first candidate, because bestOrder starts at -1 and no
        // order from 0 upwards is below that.
        if (bestMatch && order != -1 && (best == nullptr || order < bestOrder)) {
            best = target;
            bestOrder = order;
        }
    }
    return best;
}

// Returns null for an id already present and leaves the existing target untouched.
PeripheralTarget* KQConfigTables::AddPeripheralTarget(const PeripheralTargetConfigRecord& record) {
    if (FindPeripheralTarget(record.PeripheralTargetID) != nullptr) {
        QVOTraceMessage(FAIL_CONFIG, "QVOCtrlBlock::AddPeripheralTarget - PeripheralTarget %d already added!",
                        record.PeripheralTargetID);
        return nullptr;
    }
    auto* target = new PeripheralTarget(record.PeripheralTargetID);
    target->Register();
    // Has to come before hashing, since the DNIS bucket used there depends on the configured DNIS.
    target->SetConfiguration(record);
    HashInPeripheralTarget(target);
    ++cb.m_NumPeripheralTargets;
    return target;
}

// A target is linked in two tables at once, by DNIS and by id. Both links have to be made and
// undone together, or one lookup would find a target that the other misses.
void KQConfigTables::HashInPeripheralTarget(PeripheralTarget* target) {
    cb.m_PeripheralTargetDNISTable.GetBucket(target->m_DNISBucket).AddTail(target);
    cb.m_PeripheralTargetTable.GetBucket(target->m_IDBucket).AddTail(target);
}

void KQConfigTables::UnhashPeripheralTarget(PeripheralTarget* target) {
    // Each link is tested first, so a target that is in only one table, or in none, can be passed
    // as well.
    if (target->m_DNISLink.IsLinked())
        cb.m_PeripheralTargetDNISTable.GetBucket(target->m_DNISBucket).Unlink(target);
    if (target->m_IDLink.IsLinked()) cb.m_PeripheralTargetTable.GetBucket(target->m_IDBucket).Unlink(target);
}

// Unlinks from both tables before destroying, because either one would otherwise keep a pointer to
// freed memory.
void KQConfigTables::RemovePeripheralTarget(int32_t peripheralTargetID) {
    PeripheralTarget* target = FindPeripheralTarget(peripheralTargetID);
    if (target == nullptr) return;
    UnhashPeripheralTarget(target);
    DestroyObject(target);
    --cb.m_NumPeripheralTargets;
}

void KQConfigTables::RemoveAllPeripheralTargets() {
    // Every target is in both tables but may be destroyed only once. The id table is therefore
    // emptied without a callback, and the targets are destroyed while the DNIS table is emptied.
    cb.m_PeripheralTargetTable.RemoveAll(nullptr);
    cb.m_PeripheralTargetDNISTable.RemoveAll([](StdObjectBase* element) { DestroyObject(element); });
    cb.m_NumPeripheralTargets = 0;
}

// ---- skill targets and routes ----

SkillTarget* KQConfigTables::FindSkillTarget(int32_t skillTargetID) {
    return static_cast<SkillTarget*>(cb.m_SkillTargetTable.Find(skillTargetID, [&](StdObjectBase* element) {
        return static_cast<SkillTarget*>(element)->m_SkillTargetID == skillTargetID;
    }));
}

// Null has two meanings here: the skill target is unknown, or it was added without a peripheral.
PeripheralBase* KQConfigTables::FindPeripheralBySkillTargetID(int32_t skillTargetID) {
    SkillTarget* skillTarget = FindSkillTarget(skillTargetID);
    return skillTarget != nullptr ? skillTarget->m_Peripheral : nullptr;
}

// An id belongs to one skill target only. A second add is traced and dropped even if it names
// another peripheral, so the first assignment stays. In the message, -1 stands for a missing
// peripheral.
void KQConfigTables::AddSkillTarget(int32_t skillTargetID, PeripheralBase* peripheral) {
    if (SkillTarget* existing = FindSkillTarget(skillTargetID)) {
        QVOTraceMessage(FAIL_CONTROLLER,
                        "QVOCtrlBlock::AddSkillTarget - SkillTarget %d already exist on peripheral %d (%d).",
                        skillTargetID,
                        existing->m_Peripheral != nullptr ? existing->m_Peripheral->GetPeripheralID() : -1,
                        peripheral != nullptr ? peripheral->GetPeripheralID() : -1);
        return;
    }
    auto* skillTarget = new SkillTarget(skillTargetID, peripheral);
    skillTarget->Register();
    HashInSkillTarget(skillTarget);
    ++cb.m_NumSkillTargetIDs;
}

void KQConfigTables::HashInSkillTarget(SkillTarget* skillTarget) {
    cb.m_SkillTargetTable.Add(skillTarget->m_SkillTargetID, skillTarget);
}

// Leaves the table first and is destroyed after that. The peripheral it refers to is not touched
// here, and an unknown id changes nothing.
void KQConfigTables::RemoveSkillTarget(int32_t skillTargetID) {
    SkillTarget* skillTarget = FindSkillTarget(skillTargetID);
    if (skillTarget == nullptr) return;
    cb.m_SkillTargetTable.Remove(skillTargetID, skillTarget);
    DestroyObject(skillTarget);
    --cb.m_NumSkillTargetIDs;
}

// Looks up by id in the same way as precision queues and skill targets, with null when no route
// has this id.
RoutePerformBase* KQConfigTables::FindRoute(int32_t routeID) {
    return static_cast<RoutePerformBase*>(cb.m_RouteTable.Find(routeID, [&](StdObjectBase* element) {
        return static_cast<RoutePerformBase*>(element)->m_RouteID == routeID;
    }));
}
