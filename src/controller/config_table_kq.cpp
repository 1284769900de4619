// The KQ-wide configuration tables held by the control block: physical controller (14), congestion control
// (40), KQ globals (44), machine details (43), precision queues (37), peripheral targets (7), with the
// table maintenance of peripheral targets, precision queues, skill targets and routes.
#include <cstdlib>
#include <cstring>

#include "controller/config_table_objects.h"
#include "controller/config_table_rows.h"
#include "controller/config_table_seams.h"
#include "controller/config_tables.h"
#include "controller/controller_timer.h"
#include "controller/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"

using config_tables::RefuseRow;
using config_tables::TraceConfigOutcome;
using namespace config_rows_kq;

namespace {

// The table numbers are used here only to label refused rows. Which handler receives a table is
// decided by kOwnTables, so the two sets must agree.
constexpr uint16_t kTablePeripheralTargets = 7;
constexpr uint16_t kTablePhysicalController = 14;
constexpr uint16_t kTablePrecisionQueue = 37;
constexpr uint16_t kTableCongestionControl = 40;
constexpr uint16_t kTableMachineDetails = 43;
constexpr uint16_t kTableKwvGlobals = 44;
constexpr int32_t kClientTypeWLK = 30;

// Operations are 1 for add, 2 for remove and 3 for update, as the row switches further down show;
// 2 and unknown values both fail this test.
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
// Each type accepted here also passes ZelvoDeployment, which calls this first.
// ConfigureCongestionControl depends on that, because it looks for a WLK peripheral only inside
// its Zelvo branch.
bool AutoConfigDeployment(int32_t type) {
    return IsIn(type, {5, 6, 9, 13, 16, 19, 11, 14, 15, 20});
}
// Types 7, 10, 17 and 18 pass this test but not the narrower one: with type 7 QEX can be enabled
// while its auto configuration stays off, and with type 5 both can be on.
bool ZelvoDeployment(int32_t type) {
    return AutoConfigDeployment(type) || IsIn(type, {7, 10, 17, 18});
}

// Uses malloc because ConfigureCongestionControl releases the label with std::free. The extra byte
// holds the terminator, so a 5-character label takes 6 bytes. A failed allocation is logged and
// gives null, which the caller then stores as the label.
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

void QVOCtrlBlock::ConfigurePhysicalController(int32_t operation, uint16_t rowCount, const uint8_t* rows,
                                               const uint8_t* end) {
    // The values in force are read before anything is applied, so that later steps act only on a
    // change. Row count, operation and row contents are all checked first, and a refusal leaves
    // the block's settings untouched.
    const int32_t oldInterval = m_HistoricalReportingInterval;
    const int32_t oldACDTime = m_EnableACDTime;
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
    if (!PhysicalControllerRow::Read(&rows, end, &row)) {
        RefuseRow(kTablePhysicalController, 0, rowCount);
        return;
    }
    // The heartbeat timer may be absent. A positive interval starts it on every accepted row,
    // changed or not. Zero or a negative value stops it, which also keeps a negative number from
    // being cast to a huge unsigned interval.
    if (m_KQHeartBeatIndTimer != nullptr) {
        if (row.HeartBeatInterval > 0) {
            m_KQHeartBeatIndTimer->Start(static_cast<uint32_t>(row.HeartBeatInterval));
        } else {
            m_KQHeartBeatIndTimer->Cancel();
        }
    }
    if (row.ReportingInterval != oldInterval) {
        // Only 15 and 30 minutes are passed on: a row with 15 gives 15, while 30, 60 or anything
        // else gives 30.
        SetHistoricalReportingInterval(row.ReportingInterval == 15 ? 15 : 30);
        LNQTraceMessage(
            "QVOCtrlBlock::ConfigurePhysicalController: changing current interval time from %d to %d "
            "minutes",
            oldInterval, row.ReportingInterval);
    }
    // Time source 1 selects the ACD clock and every other value the central controller clock, so 0
    // and 2 both give 0 here.
    const int32_t acdTime = row.TimeSource == 1 ? 1 : 0;
    if (acdTime != oldACDTime) {
        SetEnableACDTime(acdTime);
        LNQTraceMessage("QVOCtrlBlock::ConfigurePhysicalController: changing time source to %s ",
                        acdTime ? "Use ACD Time" : "Use Central Controller Time");
    }
    const int16_t oldSSO = m_SSOEnabled;
    m_SSOEnabled = static_cast<int16_t>(row.SSOEnabled);
    if (m_SSOEnabled != oldSSO) SendQTFDeviceConfigurationToAll();
}

void QVOCtrlBlock::ConfigureKwvGlobals(int32_t operation, uint16_t rowCount, const uint8_t* rows,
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
    const uint8_t oldFlag = m_GlobalSecureFlag;
    m_GlobalSecureFlag = row.SecureFlag != 0 ? 1 : 0;
    if (TraceConfigOutcome()) LNQTraceMessage("KwvGlobals: global secure flag %d.", m_GlobalSecureFlag);
    if (oldFlag != row.SecureFlag) SendQTFDeviceConfigurationToAll();
}

void QVOCtrlBlock::ConfigureCongestionControl(int32_t operation, uint16_t rowCount, const uint8_t* rows,
                                              const uint8_t* end) {
    ConfigTableServices& services = GetConfigTableServices();
    // Rows are applied one at a time as they are read. A row that cannot be decoded ends the call,
    // but the rows before it stay in force, because nothing is rolled back.
    for (uint16_t i = 0; i < rowCount; ++i) {
        CongestionControlRow row;
        if (!CongestionControlRow::Read(&rows, end, &row)) {
            RefuseRow(kTableCongestionControl, i, rowCount);
            return;
        }
        const int32_t oldDeploymentType = m_DeploymentType;
        // Treatment mode, deployment type and label are taken over from every decoded row,
        // whatever the operation; only the QEX switching below is limited to add and update.
        SetCongestionTreatmentMode(row.TreatmentMode);
        m_DeploymentType = row.DeploymentType;
        std::free(m_LabelString);
        m_LabelString = CopyLabel(row.Label);
        LNQTraceMessage("Congestion Control: Label=[%s]  TreatmentMode=%d DeploymentType=%d",
                        row.Label.c_str(), m_CongestionTreatmentMode, row.DeploymentType);
        if (IsAddOrUpdate(operation)) {
            const int32_t type = row.DeploymentType;
            bool hasWLK = false;
            if (ZelvoDeployment(type)) {
                LNQTraceMessage("Deployment Type = %d is Valid for Zelvo", type);
                hasWLK = HasWLKPeripheral();
                if (hasWLK) {
                    services.SetQexEnabled(true);
                    m_opControllerQEXEnabled = 1;
                }
            } else {
                services.SetQexEnabled(false);
                m_opControllerQEXEnabled = 0;
            }
            // Both conditions are needed: type 5 with a WLK peripheral turns auto configuration
            // on, while type 5 without one, or type 7 with one, takes the other branch.
            if (AutoConfigDeployment(type) && hasWLK) {
                LNQTraceMessage("Deployment Type = %d is Valid for Qex End Point Auto Configuration", type);
                m_opControllerQEXAutoConfigEnabled = 1;
            } else {
                LNQTraceMessage(
                    "Qex End Point Auto Configuration is not started: Deployment Type = %d is not "
                    "supported or the KQ has no WLK peripheral",
                    type);
                // These are the two per-side timers that ConfigureMachineDetails cancels when
                // details arrive. They are stopped before the stored details are cleared, and a
                // timer that does not exist is skipped.
                for (int32_t kind : {28, 29}) {
                    if (ControllerTimer* timer = GetTimer(kind)) timer->Cancel();
                }
                m_opControllerQEXAutoConfigEnabled = 0;
                ClearMachineDetails();
                services.QexAutoConfigurationOff();
            }
        }
        // The peripherals are told after the QEX flags have settled, once for each row that
        // changes the type: starting from type 5, rows with 5, 7 and 7 cause one send.
        if (m_DeploymentType != oldDeploymentType) SendQTFDeviceConfigurationToAll();
    }
}

bool QVOCtrlBlock::HasWLKPeripheral() {
    for (int32_t i = 0; i < m_PeripheralTable.GetSize(); ++i) {
        auto* peripheral = static_cast<PeripheralBase*>(m_PeripheralTable.GetAt(i));
        LNQTraceMessage("Peripheral Client Type = %d", peripheral->GetClientType());
        if (peripheral->GetClientType() == kClientTypeWLK) return true;
    }
    return false;
}

void QVOCtrlBlock::SendQTFDeviceConfigurationToAll() {
    for (int32_t i = 0; i < m_PeripheralTable.GetSize(); ++i) {
        auto* peripheral = static_cast<PeripheralBase*>(m_PeripheralTable.GetAt(i));
        if (peripheral->GetQTFCtrlBlock() != nullptr) peripheral->SendQTFDeviceConfiguration();
    }
}

// ---- machine details ----

void QVOCtrlBlock::ConfigureMachineDetails(int32_t operation, uint16_t rowCount, const uint8_t* rows,
                                           const uint8_t* end) {
    // Removals and unknown operations are ignored without a trace, before any row is read.
    if (!IsAddOrUpdate(operation)) return;
    for (uint16_t i = 0; i < rowCount; ++i) {
        // Running out of data while rows are still announced counts as an empty configuration and
        // is only traced, whereas a row that fails to decode is refused below. With a row count of
        // 0 the loop is not entered and neither happens.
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
        if (operation == 1) {
            details = new MachineDetails();
            details->Register();
            details->Store(record);
            m_MachineDetailsQueue.AddTail(details);
        } else {
            for (StdObjectBase* entry = m_MachineDetailsQueue.first; entry != nullptr;
                 entry = m_MachineDetailsQueue.Next(entry)) {
                auto* queued = static_cast<MachineDetails*>(entry);
                if (queued->SameMachine(record)) {
                    details = queued;
                    break;
                }
            }
            // An update for an unknown machine is skipped and the loop goes on with the next row;
            // no entry is created and no timer is cancelled.
            if (details == nullptr) continue;
            details->Store(record);
        }
        // The side is read after Store, so it is the one in force once the record is applied. Side
        // 1 stops timer 28, any other value timer 29.
        if (ControllerTimer* timer = GetTimer(details->m_Side == 1 ? 28 : 29)) timer->Cancel();
    }
}

void QVOCtrlBlock::ClearMachineDetails() {
    DrainList(&m_MachineDetailsQueue, true);
    DestroyOwned(m_tmpSideAMachineDetails);
    DestroyOwned(m_tmpSideBMachineDetails);
    // Cleared because the objects are gone: this method can run again for a later congestion
    // control row and must not destroy them twice.
    m_tmpSideAMachineDetails = m_tmpSideBMachineDetails = nullptr;
}

// ---- precision queues ----

void QVOCtrlBlock::ConfigurePrecisionQueues(int32_t operation, uint16_t rowCount, const uint8_t* rows,
                                            const uint8_t* end) {
    // A duplicate or missing queue is reported and the loop continues, so one such row does not
    // block the rest. Only a row that cannot be decoded ends the call, since Read is what moves
    // the row pointer on to the next one.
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
                    // Changed in place without refiling: the queue was found by the ID in this
                    // same record, so its bucket and index entry still fit.
                    queue->SetConfiguration(record);
                    if (TraceConfigOutcome())
                        LNQTraceMessage("Precision Queue ID %d configuration UPDATED ", id);
                } else {
                    LNQ::ReportEventI2S1(config_tables::kEventQueueUpdateMissing, 0, 0, id, -1,
                                         "PrecisionQueue ID");
                }
                break;
            default:
                LNQ::ReportEventI2S1(config_tables::kEventQueueBadOp, 0, 0, operation, -1, "PrecisionQueue");
                break;
        }
    }
}

PrecisionQueue* QVOCtrlBlock::FindPrecisionQueue(int32_t precisionQueueID) {
    return static_cast<PrecisionQueue*>(
        m_PrecisionQueueTable.Find(precisionQueueID, [&](StdObjectBase* element) {
            return static_cast<PrecisionQueue*>(element)->m_PrecisionQueueID == precisionQueueID;
        }));
}

PrecisionQueue* QVOCtrlBlock::AddPrecisionQueue(const PrecisionQueueConfigRecord& record) {
    // Repeats the check made in ConfigurePrecisionQueues, so that a direct call cannot file two
    // queues under one ID either. A duplicate gives null and leaves the count unchanged.
    if (FindPrecisionQueue(record.PrecisionQueueID) != nullptr) {
        QVOTraceMessage(FAIL_CONTROLLER, "QVOCtrlBlock::AddPrecisionQueue - PrecisionQueue %d already added!",
                        record.PrecisionQueueID);
        return nullptr;
    }
    auto* queue = new PrecisionQueue(record);
    queue->Register();
    HashInPrecisionQueue(queue);
    ++m_NumPrecisionQueues;
    return queue;
}

void QVOCtrlBlock::HashInPrecisionQueue(PrecisionQueue* queue) {
    m_PrecisionQueueTable.Add(queue->m_PrecisionQueueID, queue);
}

void QVOCtrlBlock::RemovePrecisionQueue(int32_t precisionQueueID) {
    PrecisionQueue* queue = FindPrecisionQueue(precisionQueueID);
    if (queue == nullptr) return;
    // Unlinking comes before destruction, because the bucket list runs through a link inside the
    // queue and the index holds a pointer to it.
    m_PrecisionQueueTable.Remove(precisionQueueID, queue);
    DestroyObject(queue);
    --m_NumPrecisionQueues;
}

// ---- peripheral targets ----

void QVOCtrlBlock::ConfigurePeripheralTargets(int32_t operation, uint16_t rowCount, const uint8_t* rows,
                                              const uint8_t* end) {
    ConfigTableServices& services = GetConfigTableServices();
    for (uint16_t i = 0; i < rowCount; ++i) {
        PeripheralTargetConfigRecord record;
        if (!PeripheralTargetConfigRecord::Read(operation, &rows, end, &record)) {
            RefuseRow(kTablePeripheralTargets, i, rowCount);
            return;
        }
        const int32_t id = record.PeripheralTargetID;
        const char* dnis = record.DNIS.c_str();
        PeripheralTarget* target = FindPeripheralTarget(id);
        switch (operation) {
            case 1:
                if (target != nullptr) {
                    LNQ::ReportEventI4S1(config_tables::kEventTargetExists, 0, 0, id, record.RouteID,
                                         m_PhysicalControllerID, record.NetworkTrunkGroupID, dnis);
                    // The break leaves only the switch: the peripherals below are still notified,
                    // here with the target already on file.
                    break;
                }
                target = AddPeripheralTarget(record);
                if (TraceConfigOutcome()) {
                    LNQTraceMessage(
                        "PeripheralTarget ID %d ADDED to Physical Controller %d configuration (%d, %s).", id,
                        m_PhysicalControllerID, record.NetworkTrunkGroupID, dnis);
                }
                break;
            case 2:
                if (target == nullptr) {
                    LNQ::ReportEventI4S1(config_tables::kEventTargetDeleteMissing, 0, 0, id, record.RouteID,
                                         m_PhysicalControllerID, record.NetworkTrunkGroupID, dnis);
                    break;
                }
                RemovePeripheralTarget(id);
                // The object is destroyed by now, so the pointer is cleared before it is handed
                // on; the peripherals get null for a removed target.
                target = nullptr;
                if (TraceConfigOutcome()) {
                    LNQTraceMessage(
                        "PeripheralTarget ID %d REMOVED from Physical Controller %d configuration (%d, %s).",
                        id, m_PhysicalControllerID, record.NetworkTrunkGroupID, dnis);
                }
                break;
            case 3:
                if (target == nullptr) {
                    LNQ::ReportEventI4S1(config_tables::kEventTargetUpdateMissing, 0, 0, id, record.RouteID,
                                         m_PhysicalControllerID, record.NetworkTrunkGroupID, dnis);
                    break;
                }
                // The order matters. The target has to leave its lists through the old bucket
                // numbers before the new configuration can change them, and it goes back in under
                // the new ones. With a changed DNIS stored first, Unlink could be aimed at a
                // bucket that does not hold the target.
                UnhashPeripheralTarget(target);
                target->SetConfiguration(record);
                HashInPeripheralTarget(target);
                if (TraceConfigOutcome()) {
                    LNQTraceMessage(
                        "PeripheralTarget ID %d configuration UPDATED on Physical Controller %d (%d, %s).",
                        id, m_PhysicalControllerID, record.NetworkTrunkGroupID, dnis);
                }
                break;
            default:
                LNQ::ReportEventI2(config_tables::kEventTargetBadOp, 0, 0, operation, m_PhysicalControllerID);
                break;
        }
        // Runs for every decoded row, including duplicates, missing targets and unknown
        // operations. The peripherals are chosen by the trunk group named in the row, not by the
        // one in the stored target.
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

PeripheralTarget* QVOCtrlBlock::FindPeripheralTarget(int32_t peripheralTargetID) {
    // Walks the bucket instead of calling BucketTable::Find, because HashInPeripheralTarget
    // appends to the bucket lists directly and so leaves the key index without these targets.
    ObjectList& bucket = m_PeripheralTargetTable.BucketFor(peripheralTargetID);
    for (StdObjectBase* element = bucket.first; element != nullptr; element = bucket.Next(element)) {
        auto* target = static_cast<PeripheralTarget*>(element);
        if (target->m_PeripheralTargetID == peripheralTargetID) return target;
    }
    return nullptr;
}

PeripheralTarget* QVOCtrlBlock::FindPeripheralTargetByDNIS(const std::string& dnis) {
    ObjectList& bucket = m_PeripheralTargetDNISTable.BucketFor(ParseHexOrDecimal(dnis));
    for (StdObjectBase* element = bucket.first; element != nullptr; element = bucket.Next(element)) {
        auto* target = static_cast<PeripheralTarget*>(element);
        // The parsed number only selects the bucket, which other numbers can share, so the full
        // text decides. When several targets carry the same DNIS, the first in the bucket is
        // returned.
        if (target->m_DNIS == dnis) return target;
    }
    return nullptr;
}

PeripheralTarget* QVOCtrlBlock::FindPeripheralTargetForTrunk(PeripheralBase* peripheral, int32_t trunkNumber,
                                                             const std::string& dnis, bool bestMatch) {
    if (peripheral == nullptr) return nullptr;
    ConfigTableServices& services = GetConfigTableServices();
    int32_t trunkGroup = -1;
    // An unknown trunk ends the search when an exact answer is wanted. For a best match the search
    // goes on with group -1, set again here so that nothing the failed call may have written is
    // used.
    if (!services.TrunkGroupOfTrunk(*peripheral, trunkNumber, &trunkGroup)) {
        if (!bestMatch) return nullptr;
        trunkGroup = -1;
    }
    PeripheralTarget* best = nullptr;
    int32_t bestOrder = -1;
    ObjectList& bucket = m_PeripheralTargetDNISTable.BucketFor(ParseHexOrDecimal(dnis));
    for (StdObjectBase* element = bucket.first; element != nullptr; element = bucket.Next(element)) {
        auto* target = static_cast<PeripheralTarget*>(element);
        if (target->m_DNIS != dnis) continue;
        // Reset for each target, so that an order reported for the previous one cannot be taken
        // for this one; -1 means that none was given.
        int32_t order = -1;
        // A network trunk group that holds the trunk's group is a full match and ends the search
        // at once, even when a best candidate is already noted.
        if (services.NetworkTrunkGroupHolds(target->m_NetworkTrunkGroupID, *peripheral, trunkGroup, &order))
            return target;
        // Among partial matches the lowest order wins and a tie keeps the earlier target: orders
        // 3, 1 and 1 leave the second one as best. Without bestMatch nothing is noted, and the
        // result is null.
        if (bestMatch && order != -1 && (best == nullptr || order < bestOrder)) {
            best = target;
            bestOrder = order;
        }
    }
    return best;
}

PeripheralTarget* QVOCtrlBlock::AddPeripheralTarget(const PeripheralTargetConfigRecord& record) {
    if (FindPeripheralTarget(record.PeripheralTargetID) != nullptr) {
        QVOTraceMessage(FAIL_CONFIG, "QVOCtrlBlock::AddPeripheralTarget - PeripheralTarget %d already added!",
                        record.PeripheralTargetID);
        return nullptr;
    }
    auto* target = new PeripheralTarget(record.PeripheralTargetID);
    target->Register();
    // The configuration goes in before hashing, because HashInPeripheralTarget files the target by
    // the bucket numbers stored in it.
    target->SetConfiguration(record);
    HashInPeripheralTarget(target);
    ++m_NumPeripheralTargets;
    return target;
}

// A target sits in both tables at once through two separate links. The bucket numbers kept in the
// target serve filing and unlinking alike, so they must not change while it is linked.
void QVOCtrlBlock::HashInPeripheralTarget(PeripheralTarget* target) {
    m_PeripheralTargetDNISTable.GetBucket(target->m_DNISBucket).AddTail(target);
    m_PeripheralTargetTable.GetBucket(target->m_IDBucket).AddTail(target);
}

void QVOCtrlBlock::UnhashPeripheralTarget(PeripheralTarget* target) {
    if (target->m_DNISLink.IsLinked())
        m_PeripheralTargetDNISTable.GetBucket(target->m_DNISBucket).Unlink(target);
    if (target->m_IDLink.IsLinked()) m_PeripheralTargetTable.GetBucket(target->m_IDBucket).Unlink(target);
}

void QVOCtrlBlock::RemovePeripheralTarget(int32_t peripheralTargetID) {
    PeripheralTarget* target = FindPeripheralTarget(peripheralTargetID);
    if (target == nullptr) return;
    UnhashPeripheralTarget(target);
    DestroyObject(target);
    --m_NumPeripheralTargets;
}

void QVOCtrlBlock::RemoveAllPeripheralTargets() {
    // The first pass only unlinks: null gives an empty dispose function, and the targets are still
    // held by the DNIS table. The second pass unlinks them there and destroys them. Destroying
    // them in the first pass would leave the DNIS lists running through freed objects.
    m_PeripheralTargetTable.RemoveAll(nullptr);
    m_PeripheralTargetDNISTable.RemoveAll([](StdObjectBase* element) { DestroyObject(element); });
    m_NumPeripheralTargets = 0;
}

// ---- skill targets and routes ----

SkillTarget* QVOCtrlBlock::FindSkillTarget(int32_t skillTargetID) {
    return static_cast<SkillTarget*>(m_SkillTargetTable.Find(skillTargetID, [&](StdObjectBase* element) {
        return static_cast<SkillTarget*>(element)->m_SkillTargetID == skillTargetID;
    }));
}

PeripheralBase* QVOCtrlBlock::FindPeripheralBySkillTargetID(int32_t skillTargetID) {
    SkillTarget* skillTarget = FindSkillTarget(skillTargetID);
    // Null covers both an unknown ID and a skill target filed without a peripheral, so callers
    // cannot tell the two apart.
    return skillTarget != nullptr ? skillTarget->m_Peripheral : nullptr;
}

void QVOCtrlBlock::AddSkillTarget(int32_t skillTargetID, PeripheralBase* peripheral) {
    // The first registration of an ID wins. A second one is traced with both peripheral IDs, -1
    // standing for a null peripheral, and the existing mapping stays as it was.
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
    ++m_NumSkillTargetIDs;
}

void QVOCtrlBlock::HashInSkillTarget(SkillTarget* skillTarget) {
    m_SkillTargetTable.Add(skillTarget->m_SkillTargetID, skillTarget);
}

void QVOCtrlBlock::RemoveSkillTarget(int32_t skillTargetID) {
    SkillTarget* skillTarget = FindSkillTarget(skillTargetID);
    // An unknown ID returns before the count is touched, so removing the same ID twice lowers it
    // only once.
    if (skillTarget == nullptr) return;
    m_SkillTargetTable.Remove(skillTargetID, skillTarget);
    DestroyObject(skillTarget);
    --m_NumSkillTargetIDs;
}

// Only looks up and creates nothing; an unknown route gives null.
RoutePerformBase* QVOCtrlBlock::FindRoute(int32_t routeID) {
    return static_cast<RoutePerformBase*>(m_RouteTable.Find(routeID, [&](StdObjectBase* element) {
        return static_cast<RoutePerformBase*>(element)->m_RouteID == routeID;
    }));
}
