// QVOCtrlBlock: the root of the controller's model, one per process. It owns the peripheral table, the
// configuration tables the central controller downloads, the link state towards the KQ agent and the
// routers, the controller's timers, and two typed parts: the settings the registry and the configuration
// set (CtrlBlockSettings; the setters with clamps and side effects are the block's) and the state of the
// configuration download (ConfigDownloadState, which the configuration exchange works on in place).
// Created by GlobalInformation (fresh start) or rebuilt by state transfer on a standby side, and owned by
// GlobalInformation. Changed only on the main thread; the few values the node-manager handler reads on
// its own thread are also published as atomics in GlobalInformation.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "controller/bucket_table.h"
#include "controller/control_block_part.h"
#include "controller/model_parts/central_flags.h"
#include "controller/model_parts/config_download_state.h"
#include "controller/model_parts/ctrl_block_settings.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/seams/listener_list.h"
#include "foundation/object/object_array.h"
#include "foundation/object/std_object.h"

class QVOTimer;
class GlobalInformation;
class MachineDetails;         // config
class MaintenanceModeQueues;  // operations/kq_link
class PeripheralBase;
class PeripheralTarget;
class PrecisionQueue;
class PreRoutedCallPool;  // the pre-routed call subsystem
class QEXMessageSequence;
class RoutePerformBase;
class SkillTarget;
class TPServices;  // the third-party services subsystem
namespace config_rows_kq {
struct PeripheralConfigRecord;
struct PeripheralTargetConfigRecord;
struct PrecisionQueueConfigRecord;
}  // namespace config_rows_kq

// Timer kinds of the control block.
enum QVOTimerKind : int32_t {
    kTimerConfigure = 1,
    kTimerConfigureProtocolError = 2,
    kTimerQTFHeartBeat = 3,
    kTimerPeripheralMonitor = 4,
    kTimerProfile = 5,
    kTimerKQAgentInitialize = 6,
    kTimerKQHeartBeatInd = 7,
    kTimerNetworkTrunkGroupRT = 8,
    kTimerRouteRT = 9,
    kTimerKQRTStatus = 10,
    kTimerKQRTCheck = 11,
    kTimerKQHalfHour = 12,
    kTimerKQInterval = 13,
    kTimerKQDLYHalfHour = 14,
    kTimerNTGState = 15,
    kTimerAgentTableSync = 16,  // 16 to 23: the data-sync timers
    kTimerSkillGroupSync = 17,
    kTimerServiceSync = 18,
    kTimerRouteSync = 19,
    kTimerTrunkGroupSync = 20,
    kTimerPeripheralSync = 21,
    kTimerControllerSync = 22,
    kTimerNetworkTrunkGroupSync = 23,
    kTimerCTIMonitor = 24,
    kTimerCTIHeartBeat = 25,
    kTimerGetBlockOfTaskIDs = 26,
    kTimerGetXRBTime = 27,
    kTimerQEXServiceRegistrationSideA = 28,  // made by the QEX registration
    kTimerQEXServiceRegistrationSideB = 29,
    kTimerMaintenanceMode = 30,  // made by maintenance mode at its first use
    kTimerPreCallDelay = 31,
};
// Slots of the control block's timer array: kinds 1 to 31 (0 is no kind).
inline constexpr int32_t kQVOTimerSlots = 32;
// The name of a timer kind as the state records and the dump give it ("m_ConfigureTimer"); null for a
// number that is no kind.
const char* QVOTimerName(int32_t kind);

// One block of task ids handed out by the central controller: task day, router call key and sequence
// number. Owned by the control block's task id list.
class TaskIDListEntry : public StdObject {
    DECLARE_STD_CLASS(TaskIDListEntry)
  public:
    TaskIDListEntry() = default;
    TaskIDListEntry(int32_t taskDay, int32_t routerCallKey, int32_t sequenceNumber)
        : m_TaskDay(taskDay), m_TaskRouterCallKey(routerCallKey), m_TaskSequenceNum(sequenceNumber) {}
    void DefineFields(int16_t version, int32_t withStatics) override;

    // An entry made without an id (as the receiving side's factory makes it) holds the unset id.
    int32_t m_TaskDay = -1;
    int32_t m_TaskRouterCallKey = -1;
    int32_t m_TaskSequenceNum = -1;
    ObjectLink m_TaskIDListThread;
};

class QVOCtrlBlock : public StdObject {
    DECLARE_STD_CLASS(QVOCtrlBlock)
    // The configuration's handlers of the KQ-wide tables the block holds (config/kq_config_tables.h).
    friend class KQConfigTables;
    // The application paths and sessions, and the link state of the KQ agent, the routers and maintenance
    // mode (operations/app_paths, operations/kq_link), which keep their members here.
    friend class AppPaths;
    friend class SessionInit;
    friend class KQLink;
    friend class MaintenanceMode;
    friend class TaskIDs;

  public:
    static constexpr int32_t kMaxPeripherals = 32;
    // Bucket counts of the tables.
    static constexpr int32_t kDefaultTableSize = 37;
    static constexpr int32_t kPeripheralTargetTableSize = 1021;
    static constexpr int32_t kGlobalAgentTableSize = 2039;
    static constexpr int32_t kDeviceTargetTableSize = 1031;
    static constexpr int32_t kRouterCallKeyTableSize = 257;
    static constexpr int32_t kAttributeTableSize = 256;
    static constexpr int32_t kVRUComponentTables = 8;

    // Factory constructor (receiving side of a state transfer): no timers, pool or services.
    QVOCtrlBlock();
    // Main constructor (fresh start).
    QVOCtrlBlock(int32_t qtfHeartBeat, int32_t profileTimeout);
    ~QVOCtrlBlock() override;

    void DefineFields(int16_t version, int32_t withStatics) override;
    void TransferComplete(int16_t version) override;

    void InitializeMembers();
    void InitializeTables();
    void ResetReportingState();
    // Deletes every object the block owns, in the order of the tables (see the source).
    void DeleteAllObjects();
    // Fresh start only, after the first clock tick: the monitor, heartbeat and real-time status timers.
    void StartTimers();

    // ---- peripheral table ----
    // The new peripheral, or none for a duplicate ID or a 33rd peripheral (event 0xA1088011).
    PeripheralBase* AddPeripheral(int32_t peripheralID, const char* name, int32_t clientType);
    void AddSimplifiedVRUPeripherals(PeripheralBase* agentPeripheral);
    // Inline: every event looks its peripheral up (the table's size is read once).
    PeripheralBase* FindPeripheral(int32_t peripheralID) const {
        const int32_t count = m_PeripheralTable.GetSize();
        for (int32_t i = 0; i < count; ++i) {
            auto* peripheral = static_cast<PeripheralBase*>(m_PeripheralTable.GetAt(i));
            if (peripheral != nullptr && peripheral->GetPeripheralID() == peripheralID) return peripheral;
        }
        return nullptr;
    }
    PeripheralBase* GetPeripheral(int32_t index) const;
    // Removes every peripheral (the QTF blocks are given back) and empties the table.
    void RemoveAllPeripherals();
    // Removes a peripheral of the table (idles its QTF, reports it offline, unlinks simplified VRU
    // peripherals, gives back its QTF block); removeFromTable = 1 also takes it out of the table.
    void RemovePeripheral(PeripheralBase* peripheral, int32_t removeFromTable);
    void UnlinkSimplifiedVRUPeripherals(PeripheralBase* peripheral, int32_t flag);
    int32_t GetNumPeripherals() const { return m_NumPeripherals; }
    // New arrays that hold (do not own) the elements; the caller deletes the array.
    StdObjectArray* GetPeripheralList() const;
    StdObjectArray* GetApplicationPathMemberArray() const;
    StdObjectArray* GetPendingDownAppPathMemberArray() const;
    StdObjectArray* GetInterPeripheralPortMapArray() const;
    std::vector<int32_t> GetPeripheralIDs() const;

    // Counts of the KQ-wide tables (kept by config/kq_config_tables.h).
    int32_t GetNumPeripheralTargets() const { return m_NumPeripheralTargets; }
    int32_t GetNumPrecisionQueues() const { return m_NumPrecisionQueues; }
    // Counts of the service arrays and call types (kept by config/objects).
    int32_t GetNumServiceArrays() const { return m_NumServiceArrays; }
    void SetNumServiceArrays(int32_t count) { m_NumServiceArrays = count; }
    int32_t GetNumCallTypes() const { return m_NumCallTypeObjects; }
    void SetNumCallTypes(int32_t count) { m_NumCallTypeObjects = count; }
    int32_t GetNumSkillTargetIDs() const { return m_NumSkillTargetIDs; }
    int32_t GetSSOEnabled() const { return m_Flags.m_SSOEnabled; }
    int32_t GetGlobalSecureFlag() const { return m_Flags.m_GlobalSecureFlag; }
    const char* GetLabelString() const {
        return m_Flags.m_LabelString != nullptr ? m_Flags.m_LabelString : "";
    }
    int32_t GetQEXEnabled() const { return m_Flags.m_opControllerQEXEnabled; }
    void SetopControllerQEXEnabled(int32_t enabled) {
        m_Flags.m_opControllerQEXEnabled = enabled != 0 ? 1 : 0;
    }
    void SetopControllerQEXAutoConfigEnabled(int32_t enabled) {
        m_Flags.m_opControllerQEXAutoConfigEnabled = enabled != 0 ? 1 : 0;
    }
    int32_t GetQEXAutoConfigEnabled() const { return m_Flags.m_opControllerQEXAutoConfigEnabled; }
    int32_t GetCDServiceStatus() const { return m_CDServiceStatus; }
    int32_t GetLoggerReadyToReceive() const { return m_LoggerReadyToReceive; }
    void SetLoggerReadyToReceive(int32_t ready) { m_LoggerReadyToReceive = ready; }
    // A logger missing-data indication is queued for the controller (its record is not all zero).
    bool IsLoggerMissingDataQueued() const;
    // The waiting missing-data requests of the KQ (16 bytes each; count 0: empty): 0 restore, 1 router,
    // 2 logger.
    uint8_t* QueuedGetMissingDataInd(int32_t slot) {
        return slot == 0   ? m_QueuedRestoreGetMissingDataInd
               : slot == 1 ? m_QueuedRouterGetMissingDataInd
                           : m_QueuedLoggerGetMissingDataInd;
    }
    // The slots of the peripheral table in order (a slot may be empty).
    int32_t GetPeripheralSlotCount() const { return m_PeripheralTable.GetSize(); }
    PeripheralBase* GetPeripheralSlot(int32_t index) const;
    void SetCDServiceStatus(int32_t status) { m_CDServiceStatus = status; }
    int32_t GetMaintModeKQAgentSwitchedOver() const { return m_Flags.m_MaintModeKQAgentSwitchedOver; }
    void SetMaintModeKQAgentSwitchedOver(int32_t on) { m_Flags.m_MaintModeKQAgentSwitchedOver = on ? 1 : 0; }
    int32_t GetNumCTIServers() const { return m_NumCTIServers; }
    void SetNumCTIServers(int32_t count) { m_NumCTIServers = count; }
    int32_t GetNumActiveCTIServers() const { return m_NumActiveCTIServers; }
    void SetNumActiveCTIServers(int32_t count) { m_NumActiveCTIServers = count; }

    // ---- task ids ----
    // Creates an entry, registers it and appends it to the task id list.
    void AddTaskID(int32_t taskDay, int32_t routerCallKey, int32_t sequenceNumber);
    int32_t GetNumTaskIDs() const { return m_TaskIDList.count; }
    ObjectList& GetTaskIDList() { return m_TaskIDList; }
    // Tasks waiting for an id, linked through the task's own link (its class sets the list's link offset
    // with SetTaskLinkOffset); not owned.
    void SetTaskLinkOffset(int32_t linkOffset) { m_TasksWithNoIDList.linkOffset = linkOffset; }
    void AppendTaskWithNoID(StdObjectBase* task);
    void PrependTaskWithNoID(StdObjectBase* task);
    StdObjectBase* TakeTaskWithNoID() { return m_TasksWithNoIDList.RemoveHead(); }
    // The waiting tasks in their order, for listings (read only).
    const ObjectList& GetTasksWithNoIDList() const { return m_TasksWithNoIDList; }
    // Unlinks a task that ends while it waits (nothing for a task not on the list).
    void RemoveTaskWithNoID(StdObjectBase* task);

    // ---- KQ agent state ----
    int32_t GetKQAgentState() const { return m_KQAgentState; }
    void SetKQAgentState(int32_t state) { m_KQAgentState = state; }
    bool IsKQAgentInitialized() const { return m_KQAgentState == 1; }
    bool IsKQAgentOnSideA() const { return m_KQAgentState == 1 || m_KQAgentState == 3; }
    bool IsKQAgentOnSideB() const { return m_KQAgentState == 2 || m_KQAgentState == 4; }

    // ---- tables ----
    BucketTable& GetNetworkTrunkGroupTable() { return m_NetworkTrunkGroupTable; }
    int32_t& NumNetworkTrunkGroups() { return m_NumNetworkTrunkGroups; }
    BucketTable& GetRouteTable() { return m_RouteTable; }
    BucketTable& GetSkillTargetTable() { return m_SkillTargetTable; }
    BucketTable& GetServiceArrayTable() { return m_ServiceArrayTable; }
    BucketTable& GetPeripheralTargetDNISTable() { return m_PeripheralTargetDNISTable; }
    BucketTable& GetPeripheralTargetTable() { return m_PeripheralTargetTable; }
    int32_t GetPeripheralTargetTableSize() const { return kPeripheralTargetTableSize; }
    BucketTable& GetAgentDeskSettingsTable() { return m_AgentDeskSettingsTable; }
    BucketTable& GetGlobalAgentTable() { return m_GlobalAgentTable; }
    int32_t GetGlobalAgentTableSize() const { return kGlobalAgentTableSize; }
    BucketTable& GetDeviceTargetTable() { return m_DeviceTargetTable; }
    BucketTable& GetExpandedCallVariableTable() { return m_ExpandedCallVariableTable; }
    // Their transferred counts, kept by the device target and expanded call variable handlers.
    int32_t& NumDeviceTargets() { return m_NumDeviceTargets; }
    int32_t& NumExpandedCallVariables() { return m_NumExpandedCallVariables; }
    BucketTable& GetTranslationRouteTable() { return m_TranslationRouteTable; }
    BucketTable& GetRouterCallKeyTable() { return m_RouterCallKeyTable; }
    BucketTable& GetMediaClassTable() { return m_MediaClassTable; }
    BucketTable& GetMRDomainTable() { return m_MRDomainTable; }
    BucketTable& GetApplicationInstanceTable() { return m_ApplicationInstanceTable; }
    BucketTable& GetApplicationPathTable() { return m_ApplicationPathTable; }
    BucketTable& GetPrecisionQueueTable() { return m_PrecisionQueueTable; }
    BucketTable& GetAttributeTable() { return m_AttributeTable; }
    BucketTable& GetCallTypeTable() { return m_CallTypeTable; }
    BucketTable& GetVRUComponentTable(int32_t index) { return m_VRUComponentTables[index]; }
    int32_t GetVRUComponentTableSize() const { return kDefaultTableSize; }
    StdObjectArray& GetInterPeripheralPortMapTable() { return m_InterPeripheralPortMapTable; }
    int32_t& NumInterPeripheralPortMaps() { return m_NumInterPeripheralPortMaps; }
    StdObjectArray& GetApplicationPathMemberList() { return m_ApplicationPathMemberList; }
    StdObjectArray& GetApplicationInitTable() { return m_ApplicationInitTable; }
    StdObjectArray& GetDialogList() { return m_DialogList; }
    // Every filed VRU component, oldest first (linked through the component's own list link).
    ObjectList& GetVRUComponentList() { return m_VRUComponentList; }
    int32_t& DialogIDCounter() { return m_DialogID; }
    ObjectList& GetMachineDetailsQueue() { return m_MachineDetailsQueue; }
    // The QEX service registration of a side (kqwide/qex_registration): the machine details received by
    // exchange and waiting for registration, and the side's registration timer (kinds 28 and 29); both
    // owned by the block.
    Part<MachineDetails>& GetTmpMachineDetails(bool sideA) {
        return sideA ? m_tmpSideAMachineDetails : m_tmpSideBMachineDetails;
    }
    // The configuration sections and CTI requests maintenance mode holds back (operations/kq_link); owned by
    // the block, made at their first use.
    Part<MaintenanceModeQueues>& GetMaintenanceModeQueues() { return m_MaintenanceModeQueues; }
    QVOTimer*& QEXRegistrationTimerSlot(bool sideA) {
        return *TimerSlot(sideA ? kTimerQEXServiceRegistrationSideA : kTimerQEXServiceRegistrationSideB);
    }
    // A new registered timer of the kind (allocation failure is fatal).
    QVOTimer* CreateKindTimer(int32_t kind) { return CreateTimer(kind); }
    // Destroys an object the block owns (unless it is gone already).
    void DestroyOwnedObject(StdObjectBase* object) { DestroyOwned(object); }
    // The pre-routed call pool (controller/pre_routed) and the KQ-wide list of live pre-routed calls with
    // its count; the block owns the pool and the calls of the list (destroyed with it).
    Part<PreRoutedCallPool>& GetPreRoutedCallPoolPart() { return m_PreRoutedCallPool; }
    ObjectList& GetPreRoutedCallList() { return m_PreRoutedCallList; }
    int32_t& NumPreRoutedCalls() { return m_NumPreRoutedCalls; }
    int32_t& NumRouterCallKeys() { return m_NumRouterCallKeys; }
    int32_t& NumTranslationRoutes() { return m_NumTranslationRoutes; }
    int32_t& NextMonitorRouterCallKeyObjHashIndex() { return m_NextMonitorRouterCallKeyObjHashIndex; }

    // ---- timers ----
    QVOTimer* GetTimer(int32_t kind) const;
    // The timer of a kind created on demand (the Zelvo registration timers), kept in its slot afterwards.
    QVOTimer* EnsureTimer(int32_t kind);

    // The QEX message sequence of the Zelvo events (made with a fresh model, or received).
    QEXMessageSequence* GetQEXMessageSequence() const { return m_qexMessageSequence.Get(); }
    // The invoke-id map of the third-party requests (none until its subsystem installs its class).
    TPServices* GetTPServices() const { return m_TPServices.Get(); }
    Part<TPServices>& GetTPServicesPart() { return m_TPServices; }

    // ---- settings (plain setters and getters; the setters with clamps and side effects follow) ----
    // The settings as one part (what a subsystem or a test reads without the block's accessors).
    CentralFlags& Flags() { return m_Flags; }
    const CentralFlags& Flags() const { return m_Flags; }
    CtrlBlockSettings& Settings() { return m_Settings; }
    const CtrlBlockSettings& Settings() const { return m_Settings; }
    uint32_t GetFailureMask() const { return m_Settings.m_FailureMask; }
    // The word the trace front ends read; GlobalInformation installs it for the process's control block.
    const uint32_t* GetFailureMaskWord() const { return &m_Settings.m_FailureMask; }
    // The optional performance counters setting where it is kept (read through the process's published word).
    const int32_t* GetQVOOptionalCountersWord() const { return &m_Settings.m_QVOOptionalCounters; }
    void SetFailureMask(uint32_t mask) { m_Settings.m_FailureMask = mask; }
    int32_t GetQTFHeartBeat() const { return m_Settings.m_QTFHeartBeat; }
    int32_t GetCTIHeartBeat() const { return m_Settings.m_CTIHeartBeat; }
    int32_t GetProfileTimeout() const { return m_Settings.m_ProfileTimeout; }
    int32_t GetSynchronized() const { return m_Synchronized; }
    void SetSynchronized(int32_t on);
    int32_t GetTolvanePingTimeChecks() const { return m_Settings.m_TolvanePingTimeChecks; }
    void SetTolvanePingTimeChecks(int32_t checks);
    int32_t GetInitializationFlowControlThreshold() const {
        return m_Settings.m_InitializationFlowControlThreshold;
    }
    // Clamped to at least 1.
    void SetInitializationFlowControlThreshold(int32_t threshold);
    int32_t GetPhysicalControllerID() const { return m_Download.m_PhysicalControllerID; }
    void SetPhysicalControllerID(int32_t id) { m_Download.m_PhysicalControllerID = id; }
    // The configuration download state as one part (the configuration exchange works on it in place).
    ConfigDownloadState& DownloadState() { return m_Download; }
    const ConfigDownloadState& DownloadState() const { return m_Download; }
    int32_t GetConfigState() const { return m_Download.m_ConfigState; }
    void SetConfigState(int32_t state) { m_Download.m_ConfigState = state; }
    int32_t GetConfigured() const { return m_Download.m_Configured; }
    void SetConfigured(int32_t on) { m_Download.m_Configured = on; }
    // The transaction id of the outstanding configuration request.
    int32_t GetConfigTransactionID() const { return m_Download.m_ConfigTransactionID; }
    void SetConfigTransactionID(int32_t id) { m_Download.m_ConfigTransactionID = id; }
    // The router's midnight (hour x 256 + minute), -1 while unknown, or the marker (-2, -3) of a pending
    // request.
    int16_t GetRouterMidnight() const { return m_Download.m_RouterMidnight; }
    void SetRouterMidnight(int16_t value) { m_Download.m_RouterMidnight = value; }
    // The KQ-wide half hour: index of the current half hour (hour x 2 + minute / 30, -1 none), its DOS
    // date-time, and the DOS date-time of the last half-hour record sent to the router.
    int32_t GetCurHHBucket() const { return m_CurHHBucket; }
    void SetCurHHBucket(int32_t index) { m_CurHHBucket = index; }
    int32_t GetHHDateTime() const { return m_HHDateTime; }
    void SetHHDateTime(int32_t dosDateTime) { m_HHDateTime = dosDateTime; }
    int32_t GetLastRouterHHRecordSent() const { return m_LastRouterHHRecordSent; }
    // The connection times (controller time, 0 not connected) and the seconds accumulated before, of the
    // two central controller sides and the VKT service, for the physical controller half-hour record.
    uint64_t GetRouterAConnectionTime() const {
        return m_RouterAConnection != 0 ? m_RouterAConnectionTime : 0;
    }
    uint64_t GetRouterBConnectionTime() const {
        return m_RouterBConnection != 0 ? m_RouterBConnectionTime : 0;
    }
    uint64_t GetVKTInServiceActivatedTime() const { return m_VKTInServiceActivatedTime; }
    int32_t& ActiveKQAgentSideATimeToHalf() { return m_ActiveKQAgentSideATimeToHalf; }
    int32_t& ActiveKQAgentSideBTimeToHalf() { return m_ActiveKQAgentSideBTimeToHalf; }
    int32_t& VKTInServiceTimeToHalf() { return m_VKTInServiceTimeToHalf; }
    // The physical controller record of a held-back half hour and its date-time (-1 none).
    uint8_t* SavedPhysicalControllerHHRecord() { return m_SavedPhysicalControllerHHRecord; }
    int32_t& SavedHHRecordTime() { return m_SavedHHRecordTime; }
    void SetLastRouterHHRecordSent(int32_t dosDateTime) { m_LastRouterHHRecordSent = dosDateTime; }
    // The KQ-wide real-time state: the flags of the routes (6), network trunk groups (13) and controller
    // table (15) (bit 0: the next update is a full one; another type gives a scratch word), the counts of
    // real-time updates sent, the disk writer's last backlog time and whether temp snapshots are written.
    int32_t& KQTableFlags(int32_t tableType) {
        static thread_local int32_t scratch = 0;
        return tableType == 6    ? m_RouteTableFlags
               : tableType == 13 ? m_NetworkTrunkGroupTableFlags
               : tableType == 15 ? m_ControllerTableFlags
                                 : (scratch = 0);
    }
    int32_t& NumNetworkTrunkGroupRTUpdates() { return m_NumNetworkTrunkGroupRTUpdates; }
    int32_t& NumRouteRTUpdates() { return m_NumRouteRTUpdates; }
    uint64_t& DiskQueueSnapshotTime() { return m_DiskQueueSnapshotTime; }
    int32_t& DiskWriteEnabled() { return m_DiskWriteEnabled; }
    // The KQ-wide missing-data run both sides share: the request being served (16 bytes, count 0: no run)
    // and whether the run ends with any side's end message (side A was absent when it started or went away
    // while it ran) rather than with side A's.
    uint8_t* ActiveGetMissingDataInd() { return m_ActiveGetMissingDataInd; }
    int32_t& MissingHHEndsOnAnySide() { return m_MissingHHEndsOnAnySide; }
    // The number of the latest missing-data run started (0 none yet); a run's end message carries it, so
    // the end of a run that was cleared meanwhile is told from the end of the run in progress.
    int32_t& MissingHHRunNumber() { return m_MissingHHRunNumber; }
    // The KQ-wide temp snapshots' toggles (0 network trunk groups, 1 routes; each 0 or 1): which of the
    // two snapshot tags the next snapshot takes. Both start at 0 when the block is built and when it
    // takes the partner's state.
    int32_t& KQSnapshotToggle(int32_t file) { return m_KQSnapshotToggle[file != 0 ? 1 : 0]; }
    // A side of the central controller is connected.
    bool IsRouterConnected() const { return m_RouterAConnection != 0 || m_RouterBConnection != 0; }
    int32_t GetKQStatus() const { return m_KQStatus; }
    int32_t GetShutdownReason() const { return m_ShutdownReason; }
    int32_t GetMaxNumTCDBuffered() const { return m_Settings.m_MaxNumTCDBuffered; }
    int32_t GetMaxNumAgentLogoutBuffered() const { return m_Settings.m_MaxNumAgentLogoutBuffered; }
    int32_t GetMaxNumAgentSkillGroupLogoutBuffered() const {
        return m_Settings.m_MaxNumAgentSkillGroupLogoutBuffered;
    }
    int32_t GetMaxNumAgentStateTracesBuffered() const { return m_Settings.m_MaxNumAgentStateTracesBuffered; }
    int32_t GetMaxNumAgentEventDetailsBuffered() const {
        return m_Settings.m_MaxNumAgentEventDetailsBuffered;
    }
    int32_t GetAgentStateTraceFlushTimeout() const { return m_Settings.m_AgentStateTraceFlushTimeout; }
    int32_t GetAgentEventDetailFlushTimeout() const { return m_Settings.m_AgentEventDetailFlushTimeout; }
    int32_t GetRTAgentDataFlushTimeout() const { return m_Settings.m_RTAgentDataFlushTimeout; }
    int32_t GetAgentAttributeSGATimeout() const { return m_Settings.m_AgentAttributeSGATimeout; }
    int32_t GetKQHHDelay() const { return m_Settings.m_KQHHDelay; }
    int32_t GetGenerationCounter() const { return m_Settings.m_GenerationCounter; }
    int32_t GetCallCounter() const { return m_CallCounter; }
    int32_t GetDebugControlFlags1() const { return m_Settings.m_DebugControlFlags1; }
    int32_t GetDebugControlFlags2() const { return m_Settings.m_DebugControlFlags2; }
    int32_t GetXRBMessageClassMetering() const { return m_Settings.m_XRBMessageClassMetering; }
    int32_t GetPreCallDelay() const { return m_Settings.m_PreCallDelay; }
    int32_t GetCongestionTreatmentMode() const { return m_Flags.m_CongestionTreatmentMode; }
    int16_t GetCongestionLevel() const { return m_Flags.m_nCongestionLevel; }
    int16_t GetReductionPercent() const { return m_Flags.m_nReductionPercent; }
    int32_t GetCTIXRefID() const { return m_CTIXRefID; }
    void SetCTIXRefID(int32_t id) { m_CTIXRefID = id; }
    int32_t GetNextCTIXRefID() { return ++m_CTIXRefID; }
    const char* GetCaptureCompressionCmd() const { return m_Settings.m_CaptureCompressionCmd; }
    const char* GetCaptureCompressionExt() const { return m_Settings.m_CaptureCompressionExt; }
    int32_t GetDataSyncTime(int32_t timerKind) const;
    int32_t GetMethodForMatchRouteID() const { return m_Settings.m_MethodForMatchRouteID; }

    // Plain setters of registry values (stored as given).
#define QVO_PLAIN_SETTING(Name)      \
    int32_t Get##Name() const {      \
        return m_Settings.m_##Name;  \
    }                                \
    void Set##Name(int32_t value) {  \
        m_Settings.m_##Name = value; \
    }
    QVO_PLAIN_SETTING(ActivationPDDelayTime)
    QVO_PLAIN_SETTING(WrapupDataTimeout)
    QVO_PLAIN_SETTING(ConfigurePDTimeout)
    QVO_PLAIN_SETTING(ConfigureKQTimeout)
    QVO_PLAIN_SETTING(ConfigureRCTimeout)
    QVO_PLAIN_SETTING(RoutingClientMonitorTimeout)
    QVO_PLAIN_SETTING(PendingPreRoutedCallsMonitorTimeout)
    QVO_PLAIN_SETTING(InitializeKQAgentTimeout)
    QVO_PLAIN_SETTING(PeripheralMonitorTimeout)
    QVO_PLAIN_SETTING(QTFActiveTimeout)
    QVO_PLAIN_SETTING(QTFConfiguredTimeout)
    QVO_PLAIN_SETTING(QTFIdleRetryCount)
    QVO_PLAIN_SETTING(QTFIdleRetryDelayTime)
    QVO_PLAIN_SETTING(QTFIdleTimeout)
    QVO_PLAIN_SETTING(QTFNullTimeout)
    QVO_PLAIN_SETTING(ReportUnknownTargetAssignments)
    QVO_PLAIN_SETTING(ReportUnknownEstablishedCalls)
    QVO_PLAIN_SETTING(ReportUnknownHeldCalls)
    QVO_PLAIN_SETTING(ReportUnknownQueuedCalls)
    QVO_PLAIN_SETTING(ReportUnknownRetrievedCalls)
    QVO_PLAIN_SETTING(ReportPersistentStorageUpdates)
    QVO_PLAIN_SETTING(TranslationRouteTimeout)
    QVO_PLAIN_SETTING(DeactivateQTFForInvalidHalfHour)
    QVO_PLAIN_SETTING(LegacyPreCallMsgTimeout)
    QVO_PLAIN_SETTING(DisableForcedLogoutReasonCodeOnQTFOutofService)
    QVO_PLAIN_SETTING(QVOOptionalCounters)
    QVO_PLAIN_SETTING(CaptureDataFileMaxBytes)
    QVO_PLAIN_SETTING(CaptureDataFileTotalMaxBytes)
    QVO_PLAIN_SETTING(CaptureMessages)
    QVO_PLAIN_SETTING(CaptureOutput)
    QVO_PLAIN_SETTING(CaptureEnabledAfterQVOStartup)
    QVO_PLAIN_SETTING(OutputCaptureEnabledAfterQVOStartup)
    QVO_PLAIN_SETTING(CaptureXRBClockTick)
    QVO_PLAIN_SETTING(CaptureCompression)
    QVO_PLAIN_SETTING(EnableZEPT)
    QVO_PLAIN_SETTING(ZEPTBlockID)
    QVO_PLAIN_SETTING(TCDFlushTimeout)
    QVO_PLAIN_SETTING(AgentLogoutFlushTimeout)
    QVO_PLAIN_SETTING(AgentSGLogoutFlushTimeout)
    QVO_PLAIN_SETTING(PassThruFlushTimeout)
    QVO_PLAIN_SETTING(TCDForInternalCalls)
    QVO_PLAIN_SETTING(SimulationResetsCreateHHRecords)
    QVO_PLAIN_SETTING(PeripheralTmpFileFrequency)
    QVO_PLAIN_SETTING(SkillGroupTmpFileFrequency)
    QVO_PLAIN_SETTING(ServiceTmpFileFrequency)
    QVO_PLAIN_SETTING(RouteTmpFileFrequency)
    QVO_PLAIN_SETTING(TrunkGroupTmpFileFrequency)
    QVO_PLAIN_SETTING(NetworkTrunkGroupTmpFileFrequency)
    QVO_PLAIN_SETTING(AgentSkillGroupTmpFileFrequency)
    QVO_PLAIN_SETTING(AgentTmpFileFrequency)
    QVO_PLAIN_SETTING(RTTmpFileFrequency)
    QVO_PLAIN_SETTING(EnableTCDHistFile)
    QVO_PLAIN_SETTING(DiskQueueThreshold)
    QVO_PLAIN_SETTING(CTIAgentEventFlushTimeout)
    QVO_PLAIN_SETTING(AgentAvailableStateUpdateDelay)
    QVO_PLAIN_SETTING(DeploymentType)
    QVO_PLAIN_SETTING(HistoricalReportingInterval)
    QVO_PLAIN_SETTING(EnableACDTime)
    QVO_PLAIN_SETTING(DKMEnabled)
    QVO_PLAIN_SETTING(QueueReporting)
#undef QVO_PLAIN_SETTING
    // Plain state the registry and the router set as well.
#define QVO_PLAIN_STATE(Name)       \
    int32_t Get##Name() const {     \
        return m_##Name;            \
    }                               \
    void Set##Name(int32_t value) { \
        m_##Name = value;           \
    }
    QVO_PLAIN_STATE(LastHHUpdateTime)
    QVO_PLAIN_STATE(RouterUsesSkillGroupData)
    QVO_PLAIN_STATE(DateTimeForHistoricalDataRecovery)
#undef QVO_PLAIN_STATE
    void SetMethodForMatchRouteID(int32_t value) {
        m_Settings.m_MethodForMatchRouteID = value;
    }

    // Setters with clamps and side effects.
    void SetMaxNumTCDBuffered(int32_t value);
    void SetMaxNumAgentLogoutBuffered(int32_t value);
    void SetMaxNumAgentSkillGroupLogoutBuffered(int32_t value);
    void SetMaxNumAgentStateTracesBuffered(int32_t value);
    void SetMaxNumAgentEventDetailsBuffered(int32_t value);
    void SetAgentStateTraceFlushTimeout(int32_t value);
    void SetAgentEventDetailFlushTimeout(int32_t value);
    void SetAgentAttributeSGATimeout(int32_t value);
    void SetRTAgentDataFlushTimeout(int32_t value);
    void SetKQHHDelay(int32_t value);
    // The seven data-sync times; timerKind 16 to 23 names the table (see DataSyncTimerKind).
    void SetDataSyncTime(int32_t timerKind, int32_t seconds);
    // -1 when the counter was read already; else the next generation for the registry.
    int32_t SetGenerationCounter(int32_t value);
    void SetXRBMessageClassMetering(int32_t on);
    void SetCongestionTreatmentMode(int32_t mode);
    void SetCongestionValues(int32_t level, int32_t reductionPercent);
    void SetPreCallDelay(int32_t seconds);
    // The period of the XRB time requests (seconds): 0 or less is ignored; a scheduled XRB-time timer
    // (kind 27) is started again with the new period.
    int32_t GetGetXRBTimeFromCCFrequency() const {
        return m_Settings.m_GetXRBTimeFromCCFrequency;
    }
    void SetGetXRBTimeFromCCFrequency(int32_t seconds);
    void SetDebugControlFlag(int32_t value, int32_t word);
    void SetCaptureCompressionCmd(const char* text);
    void SetCaptureCompressionExt(const char* text);
    // The time texts of the last change of the input and the output capture setting (qvo-tdm's record
    // carries them to the partner; qvo-tvl prints the process's own).
    void SetCaptureEnabledDisabledTime(const char* text);
    void SetOutputCaptureEnabledDisabledTime(const char* text);
    const char* GetCaptureEnabledDisabledTime() const {
        return m_Settings.m_CaptureEnabledDisabledTime;
    }
    const char* GetOutputCaptureEnabledDisabledTime() const {
        return m_Settings.m_OutputCaptureEnabledDisabledTime;
    }
    // "DebugControlFlag1 (0x%x): " and the names of the set flags; a null text does nothing.
    void FormatDebugControlFlags1(char* text, size_t size) const;
    void FormatDebugControlFlags2(char* text, size_t size) const;
    void LogCaptureState();

  private:
    void ConstructTables();
    void CreateMainTimers(int32_t qtfHeartBeat, int32_t profileTimeout);
    QVOTimer* CreateTimer(int32_t kind);
    QVOTimer** TimerSlot(int32_t kind);
    // The state record field of a timer slot.
    void DefineTimerField(int32_t kind);
    void DeleteHistFilesForZept();
    void DeleteTimers();
    void PublishForNodeManager();
    void SetBufferLimit(int32_t* member, int32_t value, int32_t limit);
    void SetOneToNine(int32_t* member, int32_t value, const char* setter);
    // Destroys an object the block owns unless it is gone already (see the destructor).
    void DestroyOwned(StdObjectBase* object);
    // Unlinks every element of a list (destroying it when the block owns it).
    void DrainList(ObjectList* list, bool destroy);

    // While the block is destroyed: the objects alive when that began. A refused state transfer destroys
    // the received objects in reverse order, so elements of the block's arrays may go before it.
    std::unordered_set<const StdObjectBase*>* m_LiveObjects = nullptr;

    GlobalInformation* m_GlobalInfo = nullptr;

    // The configuration download state, one typed part.
    ConfigDownloadState m_Download;

    // Peripherals.
    int32_t m_NumPeripherals = 0;
    StdObjectArray m_PeripheralTable;

    // KQ-wide reporting state.
    int32_t m_CDServiceStatus = 0;
    int32_t m_ControllerTableFlags = 0;
    int32_t m_NumNetworkTrunkGroups = 0;
    int32_t m_NetworkTrunkGroupTableFlags = 0;
    int32_t m_NumRoutes = 0;
    int32_t m_NumConfiguredRoutes = 0;
    int32_t m_RouteTableFlags = 0;
    int32_t m_NumServiceArrays = 0;
    int32_t m_ServiceArrayTableFlags = 0;
    int32_t m_CurHHBucket = -1;
    int32_t m_HHDateTime = -1;
    int32_t m_NumNetworkTrunkGroupRTUpdates = 0;
    int32_t m_NumRouteRTUpdates = 0;
    int32_t m_LastHHUpdateTime = 0;
    int32_t m_LastRouterHHRecordSent = -1;
    int32_t m_RouterUsesSkillGroupData = 0;
    uint8_t m_QueuedRestoreGetMissingDataInd[16] = {};
    uint8_t m_QueuedRouterGetMissingDataInd[16] = {};
    uint8_t m_QueuedLoggerGetMissingDataInd[16] = {};
    uint8_t m_SavedPhysicalControllerHHRecord[16] = {};
    int32_t m_SavedHHRecordTime = -1;
    int32_t m_DateTimeForHistoricalDataRecovery = -1;
    uint8_t m_ActiveGetMissingDataInd[16] = {};
    int32_t m_MissingHHEndsOnAnySide = 0;
    int32_t m_MissingHHRunNumber = 0;
    int32_t m_KQSnapshotToggle[2] = {0, 0};

    // Configuration table counts and the transferred lists and arrays.
    int32_t m_NumSkillTargetIDs = 0;
    int32_t m_NumPeripheralTargets = 0;
    int32_t m_NumAgentDeskSettings = 0;
    int32_t m_NumDeviceTargets = 0;
    int32_t m_NumExpandedCallVariables = 0;
    int32_t m_NumTranslationRoutes = 0;
    int32_t m_NumInterPeripheralPortMaps = 0;
    StdObjectArray m_InterPeripheralPortMapTable;
    int32_t m_NumPreRoutedCalls = 0;
    ObjectList m_PreRoutedCallList;
    int32_t m_NumRouterCallKeys = 0;
    int32_t m_NextMonitorRouterCallKeyObjHashIndex = 0;
    int32_t m_NumMediaClassObjects = 0;
    int32_t m_NumMRDomainObjects = 0;
    int32_t m_NumApplicationInstanceObjects = 0;
    int32_t m_NumApplicationPathObjects = 0;
    int32_t m_NumApplicationPathMemberObjects = 0;
    int32_t m_NumActiveApplicationPaths = 0;
    StdObjectArray m_ApplicationPathMemberList;
    StdObjectArray m_ActiveApplicationPathList;
    StdObjectArray m_ApplicationInitTable;
    ObjectList m_PendingDownAppPathMemberList;
    int32_t m_NumPrecisionQueues = 0;
    int32_t m_NumAttributes = 0;
    int32_t m_NumCallTypeObjects = 0;
    int32_t m_TaskIDListThreshold = 0;
    ObjectList m_TaskIDList;
    ObjectList m_TasksWithNoIDList;
    StdObjectArray m_DialogList;
    int32_t m_DialogID = 0;
    ObjectList m_VRUComponentList;

    // Link state towards the KQ agent and the routers.
    int32_t m_KQAgentState = 0;
    uint64_t m_KQAgentStateTime = 0;
    uint64_t m_KQAgentSideAPresentTime = 0;
    uint64_t m_KQAgentSideBPresentTime = 0;
    int32_t m_KQAgentSideAPresent = 0;
    int32_t m_KQAgentSideBPresent = 0;
    int32_t m_RouterAConnection = 0;
    int32_t m_RouterBConnection = 0;
    uint64_t m_RouterAConnectionTime = 0;
    uint64_t m_RouterBConnectionTime = 0;
    int32_t m_ActiveKQAgentSideATimeToHalf = 0;
    int32_t m_ActiveKQAgentSideBTimeToHalf = 0;
    int32_t m_KQReadyToSend = 0;
    int32_t m_LoggerReadyToReceive = 0;
    int32_t m_Synchronized = 0;
    int32_t m_RouterCapabilities = 0;
    int32_t m_KQStatus = 6;
    int32_t m_ShutdownReason = 0;
    int32_t m_NumCTIServers = 0;
    int32_t m_NumActiveCTIServers = 0;
    uint64_t m_VKTInServiceActivatedTime = 0;
    uint64_t m_VKTOOSTime = 0;
    int32_t m_VKTInServiceTimeToHalf = 0;

    // The settings (registry and configuration), one typed part.
    CtrlBlockSettings m_Settings;
    int32_t m_CTIXRefID = 0;
    int32_t m_CallCounter = 0;

    // Disk writing; the KQ-wide flags of the central controller (congestion, label, QEX, security and
    // maintenance mode), one typed part; the QEX message sequence and machine details.
    uint64_t m_DiskQueueSnapshotTime = 0;
    int32_t m_DiskWriteEnabled = 1;
    CentralFlags m_Flags;
    Part<QEXMessageSequence> m_qexMessageSequence;
    ObjectList m_MachineDetailsQueue;
    Part<MachineDetails> m_tmpSideAMachineDetails;
    Part<MachineDetails> m_tmpSideBMachineDetails;
    Part<MaintenanceModeQueues> m_MaintenanceModeQueues;

    // Pools and services.
    Part<PreRoutedCallPool> m_PreRoutedCallPool;
    Part<TPServices> m_TPServices;

    // Timers, by kind (QVOTimerName).
    QVOTimer* m_Timers[kQVOTimerSlots] = {};

    // Not transferred: rebuilt by the factory constructor; the elements re-file themselves.
    BucketTable m_NetworkTrunkGroupTable{kDefaultTableSize};
    BucketTable m_RouteTable{kDefaultTableSize};
    BucketTable m_SkillTargetTable{kDefaultTableSize};
    BucketTable m_ServiceArrayTable{kDefaultTableSize};
    BucketTable m_PeripheralTargetDNISTable{kPeripheralTargetTableSize};
    BucketTable m_PeripheralTargetTable{kPeripheralTargetTableSize};
    BucketTable m_AgentDeskSettingsTable{kDefaultTableSize};
    BucketTable m_GlobalAgentTable{kGlobalAgentTableSize};
    BucketTable m_DeviceTargetTable{kDeviceTargetTableSize};
    BucketTable m_ExpandedCallVariableTable{kDefaultTableSize};
    BucketTable m_TranslationRouteTable{kDefaultTableSize};
    BucketTable m_RouterCallKeyTable{kRouterCallKeyTableSize};
    BucketTable m_MediaClassTable{kDefaultTableSize};
    BucketTable m_MRDomainTable{kDefaultTableSize};
    BucketTable m_ApplicationInstanceTable{kDefaultTableSize};
    BucketTable m_ApplicationPathTable{kDefaultTableSize};
    BucketTable m_PrecisionQueueTable{kDefaultTableSize};
    BucketTable m_AttributeTable{kAttributeTableSize};
    BucketTable m_CallTypeTable{kDefaultTableSize};
    BucketTable m_VRUComponentTables[kVRUComponentTables] = {
        BucketTable{kDefaultTableSize}, BucketTable{kDefaultTableSize}, BucketTable{kDefaultTableSize},
        BucketTable{kDefaultTableSize}, BucketTable{kDefaultTableSize}, BucketTable{kDefaultTableSize},
        BucketTable{kDefaultTableSize}, BucketTable{kDefaultTableSize}};
};

// Data-sync timer kind of a registry value name ("SkillGroupDataSyncTime" ...); 0 for another name.
int32_t DataSyncTimerKind(const char* valueName);

// Told when a block has set up its tables (both constructors and every reset): the subsystem whose
// objects a table files sets the table's link offset.
ListenerList<QVOCtrlBlock&>& TableSetUpListeners();

// Told when a block received by state transfer is complete (after its own TransferComplete): what the
// transfer does not carry and a subsystem files from the block's transferred lists is filed again.
ListenerList<QVOCtrlBlock&>& ReceivedBlockListeners();

// Told of each peripheral that leaves the configuration (each of a wipe, DeleteAllObjects, and one a
// peripheral row deletes), after its removal and its objects and before it is deleted: what a subsystem
// keeps of the peripheral beyond its own objects (the VRU components and dialogue ids that name it) goes.
ListenerList<PeripheralBase&>& PeripheralWipeListeners();
