/*
 * Keeps a peripheral's state through its life: timers, configuration, field description,
 * congestion sampling and the index of correlated calls. Construction creates the timers and the
 * routing client, and TimerExpired turns an expiry into work for the installed services,
 * restarting the periodic kinds. SetConfiguration takes over a configuration row and, where the
 * link state allows, sends the device configuration on. RemoveAllObjects empties the peripheral of
 * calls, agents and tables, while the destructor releases the parts it owns in a set order.
 */
#include "model/peripheral/peripheral.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <tuple>

#include "controller/global_information.h"
#include "controller/peripheral_base/peripheral_config_record.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq.h"
#include "model/peripheral/peripheral_services.h"
#include "model/peripheral/peripheral_timer.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "model/peripheral/services/skill_group_table_rows.h"

IMPLEMENT_STD_CLASS(Peripheral, PeripheralBase)

QVO_SEAM_DEFINE(PeripheralAgentServices)
QVO_SEAM_DEFINE(PeripheralCallServices)
QVO_SEAM_DEFINE(PeripheralTrunkServices)
QVO_SEAM_DEFINE(PeripheralDataService)
QVO_SEAM_DEFINE(PeripheralRoutingServices)
QVO_SEAM_DEFINE(PeripheralCtiServices)
QVO_SEAM_DEFINE(PeripheralMaintenanceServices)
QVO_SEAM_DEFINE(PeripheralStatisticsServices)
QVO_SEAM_DEFINE(PeripheralPerformServices)
QVO_SEAM_DEFINE(PeripheralQtfForm)

namespace {

// The kinds the constructor creates, in its order (7 and 9 come and go with the link).
constexpr int32_t kCreatedKinds[] = {1, 2, 3, 4, 5, 6, 10, 12, 11, 8, 13, 14, 15, 16, 17, 18, 19, 20, 21};

// The member list of the program (process-wide, set before any peripheral is made).
bool g_TDMMembers = false;
// The constructors copy this offset into their pending agent state list, so a later change does
// not reach peripherals that already exist.
int32_t g_PendingLinkOffset = -1;

// The control block's EnableACDTime (0 without a block).
int32_t ConfiguredACDTime() {
    // Either the global information or its control block may be missing; both cases give 0. Every
    // nonzero setting is brought down to 1.
    GlobalInformation* info = GetGlobalInformation();
    QVOCtrlBlock* block = info != nullptr ? info->PeekQVOCtrlBlock() : nullptr;
    return block != nullptr && block->GetEnableACDTime() != 0 ? 1 : 0;
}

}  // namespace

void Peripheral::SetTDMMembers(bool tdm, int32_t pendingLinkOffset) {
    g_TDMMembers = tdm;
    // Without the TDM members the given offset is ignored and -1 is kept.
    g_PendingLinkOffset = tdm ? pendingLinkOffset : -1;
    // The peripheral's parts read the choice too: every member table is built again on its next use.
    for (ClassInfo* info : GetClassInfoList()) {
        // The three are reset together: a table left over from the other choice would describe the
        // wrong members.
        info->members = FieldTable();
        info->statics = FieldTable();
        info->version = -1;
    }
}

bool Peripheral::HasTDMMembers() {
    return g_TDMMembers;
}

// Returned by reference, so that assigning to the result sets or clears the one observer of the
// process.
std::function<void(uint32_t)>& Peripheral::EventObserver() {
    static std::function<void(uint32_t)> observer;
    return observer;
}

// Calling an empty std::function throws, hence the test; with no observer set nothing happens.
void Peripheral::Event(uint32_t id) const {
    if (EventObserver()) EventObserver()(id);
}

uint64_t Peripheral::Now() const {
    return GetQtfLinkEnvironment().Now();
}

// Unlike the other constructor, this one makes neither timers nor a routing client.
// RoutingClientOf makes the client when it is first needed.
Peripheral::Peripheral() {
    m_PeripheralID = -1;
    m_PendingAgentStateUpdateList.linkOffset = g_PendingLinkOffset;
}

Peripheral::Peripheral(int32_t peripheralID, const char* name, int32_t clientType)
    : PeripheralBase(peripheralID, name, clientType) {
    const QtfLinkSettings settings = GetQtfLinkEnvironment().Settings();
    // The state time starts QTFNullTimeout seconds in the future. Times count ten-millionths of a
    // second, so a timeout of 30 adds 300,000,000.
    m_StateInitTime = Now() + static_cast<uint64_t>(settings.QTFNullTimeout) * 10'000'000ull;
    m_PendingAgentStateUpdateList.linkOffset = g_PendingLinkOffset;
    m_EnableACDTime = ConfiguredACDTime();
    CreateTimers();
    m_RoutingClient = new RoutingClient(this);
    m_RoutingClient->Register();
}

Peripheral::~Peripheral() {
    // The services hear of the end while the pools, the agents and the routing client are still
    // there.
    GetPeripheralQtfForm().PeripheralDestroyed(*this);
    GetPeripheralRoutingServices().PeripheralDestroyed(*this);
    GetPeripheralPerformServices().PeripheralDestroyed(*this);
    GetPeripheralTrunkServices().RemoveCallMatrices(*this);
    ForgetTerminalAddresses();
    // The timers go before the pools, agents and interval part, so that none can expire into a
    // peripheral that is half taken apart.
    DeleteAllTimers();
    // Delayed available-state updates still pending go with the peripheral (their agents go too).
    while (StdObjectBase* record = m_PendingAgentStateUpdateList.RemoveHead()) DestroyObject(record);
    // Each owned part is destroyed if it is there and its reference is cleared straight after, so
    // nothing that runs later in the destruction finds a pointer to a deleted part.
    if (StdObjectBase* pool = m_CallPool.Object()) DestroyObject(pool);
    m_CallPool.Clear();
    // The task pool goes before the agents: the tasks still in use leave their agents' MRD entries and the
    // task table as they go with it.
    if (StdObjectBase* tasks = m_TaskPool.Object()) DestroyObject(tasks);
    m_TaskPool.Clear();
    if (StdObjectBase* agents = m_Agents.Object()) DestroyObject(agents);
    m_Agents.Clear();
    if (m_RoutingClient != nullptr) DestroyObject(m_RoutingClient);
    m_RoutingClient = nullptr;
    // The interval part stops and joins its missing-data thread before it goes.
    if (StdObjectBase* interval = m_Interval.Object()) DestroyObject(interval);
    m_Interval.Clear();
    if (StdObjectBase* delayed = m_DelayedHalfHour.Object()) DestroyObject(delayed);
    m_DelayedHalfHour.Clear();
}

// A kind that the running program does not have is passed over and its slot gets no timer. The
// timers are registered but not started, with the media login timer as the one exception.
void Peripheral::CreateTimers() {
    for (int32_t kind : kCreatedKinds) {
        if (!PeripheralTimer::HasKind(kind)) continue;
        auto* timer = new PeripheralTimer(this, kind);
        timer->Register();
        m_Timers[static_cast<size_t>(kind)] = timer;
    }
    // Started here and restarted by TimerExpired after each run, so this timer keeps coming back
    // every second. The pointer is null in a program without this kind.
    if (PeripheralTimer* login = m_Timers[PeripheralTimer::kMediaLoginRequest])
        login->StartSecondsOnBoundary(1);
}

// Hands out the slot itself, so that callers can fill it or set it to null. There is no range
// check as in GetTimer: the kind must be a valid index of m_Timers.
PeripheralTimer*& Peripheral::TimerSlot(int32_t kind) {
    return m_Timers[static_cast<size_t>(kind)];
}

// Kinds run from 1 to 21. A kind out of range gives null, just like a timer that does not exist at
// the moment, so callers have one case to test.
PeripheralTimer* Peripheral::GetTimer(int32_t kind) const {
    if (kind < 1 || kind > 21) return nullptr;
    return m_Timers[static_cast<size_t>(kind)];
}

// Returns the same timer until it is deleted. The timer is registered but not started; starting it
// is left to the caller.
PeripheralTimer* Peripheral::EnsureActivateDelayPDTimer() {
    PeripheralTimer*& slot = TimerSlot(PeripheralTimer::kActivateDelayPD);
    if (slot == nullptr) {
        slot = new PeripheralTimer(this, PeripheralTimer::kActivateDelayPD);
        slot->Register();
    }
    return slot;
}

// The slot is emptied as well, so that the next EnsureActivateDelayPDTimer makes a new timer
// instead of handing out the deleted one.
void Peripheral::DeleteActivateDelayPDTimer() {
    PeripheralTimer*& slot = TimerSlot(PeripheralTimer::kActivateDelayPD);
    if (slot == nullptr) return;
    slot->Cancel();
    slot->Delete();
    slot = nullptr;
}

// Takes the slot by reference and sets it to null, which turns a second deletion into a no-op.
// That matters because RemoveAllObjects and the destructor both delete all timers.
void Peripheral::DeleteTimer(PeripheralTimer*& timer) {
    if (timer == nullptr) return;
    timer->Cancel();
    // A timer deleted from its own expiry goes when its expiry returns.
    timer->Delete();
    timer = nullptr;
}

void Peripheral::DeleteAllTimers() {
    // The order of the removal: 9, 1, 2, 3, 4, 5, 6, 10, 12, 11, 17, 18, 19, 20, 21, 7, then 8, 13 to 16.
    for (int32_t kind : {9, 1, 2, 3, 4, 5, 6, 10, 12, 11, 17, 18, 19, 20, 21, 7, 8, 13, 14, 15, 16}) {
        // The list names all 21 kinds, and empty slots are passed over. A kind added to the class
        // must be added to the list too, or its timer would outlive the peripheral.
        DeleteTimer(TimerSlot(kind));
    }
}

// Describes the members to the object system, those of the base class first. The TDM choice
// changes the order of members as well as their selection, so a new member has to go in at the
// right place for both choices.
void Peripheral::DefineFields(int16_t version, int32_t withStatics) {
    PeripheralBase::DefineFields(version, 0);
    // With a version of 0 or below only the members of the base class are described.
    if (version <= 0) return;
    STD_FIELD(m_State, FT_LONG);
    STD_FIELD(m_Configured, FT_LONG);
    STD_FIELD(m_IdleTransactionID, FT_LONG);
    STD_FIELD(m_ActivePeripheralTimeHalf, FT_LONG);
    STD_FIELD(m_StateInitTime, FT_TIME);
    STD_FIELD(m_LastQTFNotification, FT_TIME);
    STD_FIELD(m_RouterPingMessageTime, FT_TIME);
    STD_FIELD(m_QTFIdleDelayRestartTime, FT_TIME);
    STD_FIELD(m_StartupRetries, FT_LONG);
    STD_FIELD(m_TempIDRangeNeeded, FT_BOOL);
    STD_FIELD(m_ServiceLevelThreshold, FT_LONG);
    STD_FIELD(m_AbandonedCallWaitTime, FT_LONG);
    STD_FIELD(m_PeripheralServiceLevelType, FT_LONG);
    STD_FIELD(m_ServiceLevelType, FT_LONG);
    STD_FIELD(m_AvailableHoldoffDelay, FT_LONG);
    STD_FIELD(m_AgentReporting, FT_LONG);
    STD_FIELD(m_AnsweredShortCallsThreshold, FT_LONG);
    STD_FIELD(m_SendAgentEventDetail, FT_BOOL);
    STD_FIELD(m_AgentAutoConfig, FT_BOOL);
    STD_FIELD(m_PeripheralAutoConfig, FT_BOOL);
    STD_FIELD(m_MultilineAgentStateBehavior, FT_BOOL);
    STD_FIELD(m_PDServiceStatus, FT_LONG);
    STD_FIELD(m_PDServicePeripheralID, FT_LONG);
    STD_FIELD(m_CTIVariableMap, FT_LONG);
    STD_FIELD(m_PDServiceVariableConfig, FT_STD_STRING);
    STD_FIELD(m_PDServiceCFGString, FT_STD_STRING);
    // The routing-client members, under their own names.
    RCServiceState& rc = m_RCServiceState;
    // These members sit inside m_RCServiceState, so each is added by address, with its size and
    // plain name given by hand.
    AddField(&rc.m_RCServiceStatus, FT_ULONG, 4, "m_RCServiceStatus");
    AddField(&rc.m_RCServiceRoutingClientID, FT_LONG, 4, "m_RCServiceRoutingClientID");
    AddField(&rc.m_RCServiceTransactionID, FT_LONG, 4, "m_RCServiceTransactionID");
    AddField(&rc.m_RCServiceActivatedTime, FT_EIGHT_BYTES, 8, "m_RCServiceActivatedTime");
    AddField(&rc.m_ActiveRoutingClientTimeHalf, FT_LONG, 4, "m_ActiveRoutingClientTimeHalf");
    AddField(&rc.m_RCServiceTimeoutThreshold, FT_LONG, 4, "m_RCServiceTimeoutThreshold");
    AddField(&rc.m_RCServiceLateThreshold, FT_LONG, 4, "m_RCServiceLateThreshold");
    AddField(&rc.m_RCServiceTimeoutLimits, FT_LONG, 4, "m_RCServiceTimeoutLimits");
    AddField(&rc.m_RCServiceName, FT_STD_STRING, static_cast<int32_t>(sizeof rc.m_RCServiceName),
             "m_RCServiceName");
    AddField(&rc.m_RCServiceCFGString, FT_STD_STRING, static_cast<int32_t>(sizeof rc.m_RCServiceCFGString),
             "m_RCServiceCFGString");
    AddField(&rc.m_RCServiceQVOActivate, FT_ONE_BYTE_BOOL, 1, "m_RCServiceQVOActivate");
    AddField(&rc.m_RCServiceQTFRevision, FT_LONG, 4, "m_RCServiceQTFRevision");
    AddField(&rc.m_RCDefaultMediaRoutingDomain, FT_LONG, 4, "m_RCDefaultMediaRoutingDomain");
    if (g_TDMMembers) AddField(&rc.m_RCSupportsGracefulShutdown, FT_BOOL, 4, "m_RCSupportsGracefulShutdown");
    // Indexed by timer kind, with an empty name for the unused slot 0. The assertion below keeps
    // the list as long as m_Timers.
    static const char* const kTimerMembers[] = {
        "",
        "m_StartPDTimer",
        "m_StartRCTimer",
        "m_AgentGroupRTTimer",
        "m_TrunkGroupRTTimer",
        "m_ServiceRTTimer",
        "m_RouteRTTimer",
        "m_PeripheralInActiveTimer",
        "m_FlushTerminationCallDetail",
        "m_ActivateDelayPDTimer",
        "m_PeripheralRTTimer",
        "m_TrunkStateTimer",
        "m_AgentStateRTTimer",
        "m_FlushAgentLogoutRecords",
        "m_FlushAgentSkillGroupLogoutRecords",
        "m_FlushAgentStateTraceRecords",
        "m_FlushAgentEventDetailRecords",
        "m_QTFDLYHalfHourTimer",
        "m_QTFIntervalTimer",
        "m_AgentAttributeSGATimer",
        "m_SnapshotTimer",
        "m_MediaLoginRequestTimer",
    };
    static_assert(std::size(kTimerMembers) == std::tuple_size_v<decltype(m_Timers)>);
    auto timerField = [this](size_t slot, const char* name) {
        AddField(&m_Timers[slot], FT_OBJECT_REF, static_cast<int32_t>(sizeof(PeripheralTimer*)), name,
                 &PeripheralTimer::StaticClassInfo());
    };
    // qvo-tdm has no kinds 20 and 21, and its snapshot timer (kind 19) stands with the snapshot members.
    constexpr size_t kTDMSnapshotSlot = 19;
    // With the TDM members the loop covers slots 1 to 18, and slot 19 follows further down as
    // m_SnapshotTimer, a name that this list holds at index 20. Otherwise slots 1 to 21 are all
    // described here.
    const size_t timerSlots = g_TDMMembers ? kTDMSnapshotSlot : m_Timers.size();
    for (size_t kind = 1; kind < timerSlots; ++kind) timerField(kind, kTimerMembers[kind]);
    STD_FIELD(m_RulesForConferencedCallIDs, FT_LONG);
    STD_FIELD(m_ZeroTrunksOnOutOfService, FT_BOOL);
    AddField(m_ThirdPartyServicesSupported.data(), FT_OPAQUE,
             static_cast<int32_t>(m_ThirdPartyServicesSupported.size()), "m_ThirdPartyServicesSupported");
    if (g_TDMMembers) STD_FIELD(m_PendingAgentStateUpdateList, FT_OBJECT_LIST);
    STD_FIELD(m_CallRejectionPercentage, FT_SHORT);
    STD_FIELD(m_RejectionAccumulator, FT_SHORT);
    STD_FIELD(m_MaxPeripheralAgentQueuePair, FT_LONG);
    STD_FIELD(m_MaxConcurrentAgentLimit, FT_LONG);
    // The branches differ in order as well as in content. m_VRUType comes before the snapshot
    // members in the first and after them in the second; m_EnableACDTime is described only in the
    // first, m_currentSnapshotSize and m_AnalyzerIntegrated only in the second.
    if (g_TDMMembers) {
        STD_FIELD(m_VRUType, FT_LONG);
        STD_FIELD(m_PeriphHalfHour, FT_LONG);
        timerField(kTDMSnapshotSlot, "m_SnapshotTimer");
        STD_FIELD(m_currentSnapshotRequestID, FT_STD_STRING);
        STD_FIELD(m_qexSnapshotPeriod, FT_LONG);
        STD_FIELD(m_EnableACDTime, FT_BOOL);
    } else {
        STD_FIELD(m_currentSnapshotRequestID, FT_STD_STRING);
        STD_FIELD(m_currentSnapshotSize, FT_LONG);
        STD_FIELD(m_qexSnapshotPeriod, FT_LONG);
        STD_FIELD(m_VRUType, FT_LONG);
        STD_FIELD(m_AnalyzerIntegrated, FT_BOOL);
        STD_FIELD(m_PeriphHalfHour, FT_LONG);
    }
    STD_FIELD(m_NotifyPreRoutedCalls, FT_BOOL);
    STD_FIELD(m_NotifyDeviceTargetPreCall, FT_BOOL);
    STD_FIELD(m_CallServiceInitTime, FT_TIME);
    STD_FIELD(m_PDServiceTransactionID, FT_LONG);
    STD_FIELD(m_AgentTableFlags, FT_LONG);
    STD_FIELD(m_AgentGroupTableFlags, FT_LONG);
    STD_FIELD(m_ServiceTableFlags, FT_LONG);
    STD_FIELD(m_RouteTableFlags, FT_LONG);
    STD_FIELD(m_TrunkGroupTableFlags, FT_LONG);
    STD_FIELD(m_NetworkTrunkGroupTableFlags, FT_LONG);
    STD_FIELD(m_PeripheralPerformFlags, FT_LONG);
    STD_FIELD(m_NumAgentGroupRTUpdates, FT_LONG);
    STD_FIELD(m_NumTrunkGroupRTUpdates, FT_LONG);
    STD_FIELD(m_NumNetworkTrunkGroupRTUpdates, FT_LONG);
    STD_FIELD(m_NumServiceRTUpdates, FT_LONG);
    STD_FIELD(m_NumRouteRTUpdates, FT_LONG);
    STD_FIELD(m_NumPeripheralRTUpdates, FT_LONG);
    STD_FIELD(m_AgentGroupTmpFileSelector, FT_LONG);
    STD_FIELD(m_TrunkGroupTmpFileSelector, FT_LONG);
    STD_FIELD(m_NetworkTrunkGroupTmpFileSelector, FT_LONG);
    STD_FIELD(m_ServiceTmpFileSelector, FT_LONG);
    STD_FIELD(m_RouteTmpFileSelector, FT_LONG);
    STD_FIELD(m_PeripheralTmpFileSelector, FT_LONG);
    STD_FIELD(m_AgentSkillGroupTmpFileSelector, FT_LONG);
    STD_FIELD(m_AgentTmpFileSelector, FT_LONG);
    // The counters belong to the embedded call lists but are described as if they were the
    // peripheral's own members.
    AddField(&m_Calls.m_NumCalls, FT_LONG, sizeof(int32_t), "m_NumCalls");
    AddField(&m_Calls.m_NumClearedCalls, FT_LONG, sizeof(int32_t), "m_NumClearedCalls");
    AddField(&m_Calls.m_NumWrapupDataCalls, FT_LONG, sizeof(int32_t), "m_NumWrapupDataCalls");
    AddField(&m_Calls.m_NumPendingPreRoutedCalls, FT_LONG, sizeof(int32_t), "m_NumPendingPreRoutedCalls");
    AddField(&m_Calls.m_NextMonitorDeadCallHashIndex, FT_LONG, sizeof(int32_t),
             "m_NextMonitorDeadCallHashIndex");
    AddField(&m_Calls.m_NCTCallIDGenerator, FT_ULONG, sizeof(uint32_t), "m_NCTCallIDGenerator");
    AddField(&m_Calls.m_FilingSequence, FT_ULONG, sizeof(uint32_t), "m_FilingSequence");
    STD_PART_FIELD(m_CallPool);
    STD_PART_FIELD(m_Agents);
    STD_FIELD(m_RoutingClient, FT_OBJECT_REF);
    STD_PART_FIELD(m_Interval);
    STD_PART_FIELD(m_DelayedHalfHour);
    STD_PART_FIELD(m_TaskPool);
    // The ids and the calls are two parallel lists described separately, which is why
    // GetNumCorrelatedCalls has to cope with lengths that differ.
    STD_FIELD(m_CorrelationIDs, FT_STRING_ARRAY);
    AddField(&m_CorrelatedCalls, FT_EMBEDDED, static_cast<int32_t>(sizeof(m_CorrelatedCalls)),
             "m_CorrelatedCalls");
    (void)withStatics;
}

// Returns true for a kind it knows, even when there is no work to do, and false for any other.
// Periodic kinds do their work first and are then started again; a kind without a restart in its
// case runs once for each time it is started.
bool Peripheral::TimerExpired(PeripheralTimer& timer) {
    const PeripheralTimerHandlers& reporting = GetPeripheralTimerHandlers();
    PeripheralAgentServices& agents = GetPeripheralAgentServices();
    auto restart = [&timer](uint32_t seconds) { timer.StartSecondsOnBoundary(seconds); };
    // The switch goes by the common kind because the programs number their timers differently:
    // slot 19 is the snapshot timer with the TDM members and the agent attribute timer without
    // them. The reporting handlers are still given the timer's own kind.
    switch (PeripheralTimer::CommonKind(timer.GetKind())) {
        case PeripheralTimer::kStartPD:
            GetPeripheralDataService().StartPDRequestTimer(*this, 0);
            return true;
        case PeripheralTimer::kStartRC:
            GetPeripheralRoutingServices().StartRCRequestTimer(*this);
            return true;
        case PeripheralTimer::kAgentGroupRT:
            reporting.Run(timer.GetKind(), *this);
            restart(kRealTimeSeconds);
            return true;
        case PeripheralTimer::kTrunkGroupRT:
            reporting.Run(timer.GetKind(), *this);
            restart(kRealTimeSeconds);
            return true;
        case PeripheralTimer::kServiceRT:
            reporting.Run(timer.GetKind(), *this);
            restart(kRealTimeSeconds);
            return true;
        case PeripheralTimer::kRouteRT:
            reporting.Run(timer.GetKind(), *this);
            restart(kRealTimeSeconds);
            return true;
        case PeripheralTimer::kInactive:
            InactiveTimeout();
            return true;
        // This case and the other flush cases below leave the timer stopped once the handler has
        // run.
        case PeripheralTimer::kFlushTerminationCallDetail:
            reporting.Run(timer.GetKind(), *this);
            return true;
        case PeripheralTimer::kActivateDelayPD:
            GetPeripheralDataService().ActivatePDService(*this, 1);
            return true;
        case PeripheralTimer::kPeripheralRT:
            reporting.Run(timer.GetKind(), *this);
            restart(kRealTimeSeconds);
            return true;
        case PeripheralTimer::kTrunkState:
            GetPeripheralTrunkServices().UpdateTrunkGroupStates(*this);
            restart(1);
            return true;
        case PeripheralTimer::kAgentStateRT:
            agents.FlushAgentStates(*this);
            // The interval is read from the settings at each expiry, so a changed setting counts
            // from the next restart.
            restart(static_cast<uint32_t>(GetQtfLinkEnvironment().Settings().RTAgentDataFlushTimeout));
            return true;
        case PeripheralTimer::kFlushAgentLogout:
            reporting.Run(timer.GetKind(), *this);
            return true;
        case PeripheralTimer::kFlushAgentSGLogout:
            reporting.Run(timer.GetKind(), *this);
            return true;
        case PeripheralTimer::kFlushAgentStateTrace:
            reporting.Run(timer.GetKind(), *this);
            return true;
        case PeripheralTimer::kFlushAgentEventDetail:
            reporting.Run(timer.GetKind(), *this);
            return true;
        case PeripheralTimer::kQTFDLYHalfHour:
            reporting.Run(timer.GetKind(), *this);
            return true;
        // Known but without work here; true keeps it apart from an unknown kind.
        case PeripheralTimer::kQTFInterval:
            return true;
        case PeripheralTimer::kAgentAttributeSGA:
            agents.ProcessQueuedAgentAttributeSGAssignment(*this);
            restart(static_cast<uint32_t>(GetQtfLinkEnvironment().Settings().AgentAttributeSGATimeout));
            return true;
        case PeripheralTimer::kQexSnapshot:
            // The timer is rescheduled only while the agent service answers true. After a false it
            // stays stopped until TriggerQexSnapshot starts it again.
            if (agents.ProcessQexSnapshot(*this)) timer.Reschedule();
            return true;
        case PeripheralTimer::kMediaLoginRequest:
            agents.MonitorMediaLoginRequests(*this);
            restart(1);
            return true;
        default:
            return false;
    }
}

// The newest request id replaces the earlier one even while the timer is pending, but a wait
// already under way is not extended. Several requests within one period therefore share a single
// expiry, which finds the last id.
void Peripheral::TriggerQexSnapshot(const std::string& requestID) {
    m_currentSnapshotRequestID = requestID;
    PeripheralTimer*& timer = TimerSlot(PeripheralTimer::SnapshotKind());
    if (timer == nullptr) {
        // The slot may be empty, for instance after DeleteAllTimers, so the timer is made on
        // demand.
        timer = new PeripheralTimer(this, PeripheralTimer::SnapshotKind());
        timer->Register();
    }
    if (!timer->IsPending()) timer->StartSeconds(static_cast<uint32_t>(m_qexSnapshotPeriod));
}

// ---- configuration ----

int32_t Peripheral::ParseCTIVariableMap(const std::string& text, std::string* stored, std::string* letters,
                                        bool* malformed) {
    *malformed = false;
    letters->clear();
    // The slash form is looked for in the whole text first, so it wins even over a dash form that
    // stands earlier.
    size_t at = text.find("/CTI");
    if (at == std::string::npos) at = text.find("-CTI");
    if (at == std::string::npos) {
        *stored = text;
        // A text without the marker is valid: it is stored whole and not flagged as malformed.
        return 0;
    }
    const std::string head = text.substr(0, at);
    // Both markers are four characters long, so the same step passes either of them.
    std::string tail = text.substr(at + 4);
    size_t i = 0;
    while (i < tail.size() && tail[i] == ' ') ++i;
    if (i >= tail.size() || tail[i] != '=') {
        *malformed = true;
        *stored = text;
        // A marker must be followed by an equals sign, with spaces allowed in between. Otherwise
        // the text is flagged, kept whole with its marker, and gives an empty map.
        return 0;
    }
    ++i;
    while (i < tail.size() && tail[i] == ' ') ++i;
    int32_t map = 0;
    int32_t read = 0;
    // Letter number n, counted from 0, stands for bit 12 + n. The text "abc/CTI=yny def" sets bits
    // 12 and 14, giving 4096 + 16384 = 20480, returns the letters "yny" and stores "abc def".
    // Reading ends at the first other character or at the letter limit, and what follows stays in
    // the stored text.
    while (i < tail.size() && read < kMaxCTIMapLetters) {
        const char c = tail[i];
        if (c == 'y' || c == 'Y') {
            map |= static_cast<int32_t>(1u << (12 + read));
        } else if (c != 'n' && c != 'N') {
            break;
        }
        // An n is recorded and counted too, since it holds the place of its bit; letters keep the
        // case they were written in.
        letters->push_back(c);
        ++read;
        ++i;
    }
    *stored = head + tail.substr(i);
    return map;
}

// Operation 3 is handled as an update and operation 1 as an addition. A PD service peripheral of
// 0xFFFF ends both early: an update deactivates the PD service, an addition does nothing, and in
// neither case is any member taken from the row.
void Peripheral::SetConfiguration(const config_rows_kq::PeripheralConfigRecord& record) {
    const int32_t noPD = 0xFFFF;
    if (record.Operation == 3) {
        LNQEventDataI1S1(kEventConfigChange, 0, 0, 0, nullptr, m_PeripheralID, "UPDATED");
        Event(kEventConfigChange);
        if (record.PDServicePeripheralID == noPD) {
            GetPeripheralDataService().DeactivatePDService(*this);
            return;
        }
    } else if (record.Operation == 1) {
        if (record.PDServicePeripheralID == noPD) return;
        LNQEventDataI1S1(kEventConfigChange, 0, 0, 0, nullptr, m_PeripheralID, "ADDED");
        Event(kEventConfigChange);
    }
    m_ClientType = record.ClientType;
    m_PDServicePeripheralID = record.PDServicePeripheralID;
    m_AbandonedCallWaitTime = record.AbandonedCallWaitTime;
    m_PeripheralServiceLevelType = record.PeripheralServiceLevelType;
    m_AvailableHoldoffDelay = record.AvailableHoldoffDelay;
    m_AgentReporting = record.AgentReporting;
    m_AnsweredShortCallsThreshold = record.AnsweredShortCallsThreshold;
    m_AgentDeskSettingsID = record.AgentDeskSettingsID;
    m_AgentAutoConfig = record.AgentAutoConfig;
    m_PeripheralAutoConfig = record.PeripheralAutoConfig;
    // Taken from an addition only; after an update the member keeps its value, whatever the row
    // says.
    if (record.Operation == 1) m_MultilineAgentControl = record.MultilineAgentControl;
    m_MultilineAgentStateBehavior = record.MultilineAgentStateBehavior;
    m_SendAgentEventDetail = record.SendAgentEventDetail;
    m_MaxPeripheralAgentQueuePair = record.MaxPeripheralAgentQueuePair;
    m_MaxConcurrentAgentLimit = record.MaxConcurrentAgentLimit;
    m_VRUType = record.VRUType;
    m_AnalyzerIntegrated = record.AnalyzerIntegrated;
    // The listeners run when the plain members are set but before the CTI map and the two PD
    // service texts are. They must take the new texts from the record, as the members still hold
    // the previous ones.
    GetPeripheralReportingListeners().configured.Notify(*this, record);

    std::string letters;
    bool malformed = false;
    // The member receives the text with the map cut out, so the tests below look for the marker in
    // the record's text instead.
    m_CTIVariableMap =
        ParseCTIVariableMap(record.PDServiceVariableConfig, &m_PDServiceVariableConfig, &letters, &malformed);
    if (malformed) {
        LNQEventDataI1S1(kEventBadCTIMap, 0, 0, 0, nullptr, m_PeripheralID,
                         record.PDServiceVariableConfig.c_str());
        Event(kEventBadCTIMap);
    } else if (record.PDServiceVariableConfig.find("/CTI") == std::string::npos &&
               record.PDServiceVariableConfig.find("-CTI") == std::string::npos) {
        LNQTraceMessage("No CTI Call Control Variable Map for Peripheral %d", m_PeripheralID);
    } else {
        LNQTraceMessage("CTI Call Control Variable Map for Peripheral %d: %s", m_PeripheralID,
                        letters.c_str());
    }
    m_PDServiceCFGString = record.PDServiceCFGString;
    // Runs once the configuration texts are stored, so this step finds the new values in the
    // members.
    if (m_ClientType == 51 || m_ClientType == 52) ConfigureSimplifiedVRUPDService(record);
    // Only an update with the link out of the null state sends the configuration on; an addition,
    // or an update in the null state, resets the PD service status.
    if (record.Operation == 3 && m_State != QTF_NULL) {
        SendDeviceConfiguration();
    } else {
        m_PDServiceStatus = 0;
    }
}

// Makes and registers the client if there is none, as after default construction. The peripheral
// owns it and destroys it in the destructor.
RoutingClient& Peripheral::RoutingClientOf() {
    if (m_RoutingClient == nullptr) {
        m_RoutingClient = new RoutingClient(this);
        m_RoutingClient->Register();
    }
    return *m_RoutingClient;
}

// The percentage is kept for CheckCongestion even without a routing client, but the level is then
// dropped.
void Peripheral::SetCallRejectionPercentage(int16_t level, int16_t reductionPercent) {
    m_CallRejectionPercentage = reductionPercent;
    if (m_RoutingClient != nullptr) m_RoutingClient->SetCongestionLevel(level);
}

// Tells whether to reject this call, spreading rejections evenly without random numbers. Each call
// that counts adds the percentage to the accumulator, and reaching 100 rejects one. At 30 percent,
// starting from 0, the sums are 30, 60, 90 and 120, so the fourth call is rejected and 20 is left;
// the seventh and tenth follow, which makes three in ten.
bool Peripheral::CheckCongestion(bool congestionControlOn, bool hasCall, bool consultation, int32_t exempt,
                                 int32_t requestedOperation) {
    if (!congestionControlOn) return false;
    // These requests leave before the accumulator is touched, so they are neither rejected nor
    // counted towards the next rejection.
    if (requestedOperation == 2 || requestedOperation == 3 || exempt != 0 || !hasCall || consultation) {
        return false;
    }
    if (m_CallRejectionPercentage <= 0) return false;
    m_RejectionAccumulator = static_cast<int16_t>(m_RejectionAccumulator + m_CallRejectionPercentage);
    if (m_RejectionAccumulator < 100) return false;
    // The remainder must be carried over. Setting the accumulator to 0 instead would reject every
    // fourth call at 30 percent, which is only 25 percent.
    m_RejectionAccumulator = static_cast<int16_t>(m_RejectionAccumulator - 100);
    return true;
}

bool Peripheral::IsThirdPartyServiceSupported(int32_t number) const {
    // Numbers outside 1 to 255 count as unsupported here and are ignored by the setter, so neither
    // indexes the array with them.
    if (number < 1 || number > 255) return false;
    return m_ThirdPartyServicesSupported[static_cast<size_t>(number)] != 0;
}

void Peripheral::SetThirdPartyServiceSupported(int32_t number, bool on) {
    if (number < 1 || number > 255) return;
    m_ThirdPartyServicesSupported[static_cast<size_t>(number)] = on ? 1 : 0;
}

namespace {

// The index of the first id not below `id` among the first `count` ids.
int32_t CorrelationIndex(const std::vector<std::string>& ids, int32_t count, const std::string& id) {
    // A binary search, so the ids must be in ascending order; SetCorrelatedCall keeps them so by
    // inserting at this index. The result equals the count when all ids are smaller, and otherwise
    // may point at a larger id, so callers check both the bound and the id itself.
    return static_cast<int32_t>(std::lower_bound(ids.begin(), ids.begin() + count, id) - ids.begin());
}

}  // namespace

int32_t Peripheral::GetNumCorrelatedCalls() const {
    // A received state whose two lists disagree in length holds only the entries both give.
    return std::min(static_cast<int32_t>(m_CorrelationIDs.size()), m_CorrelatedCalls.GetSize());
}

StdObjectBase* Peripheral::GetCorrelatedCall(const std::string& id) const {
    const int32_t count = GetNumCorrelatedCalls();
    const int32_t index = CorrelationIndex(m_CorrelationIDs, count, id);
    return index < count && m_CorrelationIDs[static_cast<size_t>(index)] == id
               ? m_CorrelatedCalls.GetAt(index)
               : nullptr;
}

// An id occurs once: a known id gets the new call in place of the old one, and a new id goes into
// both lists at its sorted position. With the ids A and C stored, B is inserted at index 1.
void Peripheral::SetCorrelatedCall(StdObjectBase* call, const std::string& id) {
    const int32_t count = GetNumCorrelatedCalls();
    // Entries beyond the common length have no partner in the other list; they are dropped first,
    // so both lists are equally long after the insertion.
    if (static_cast<int32_t>(m_CorrelationIDs.size()) != count)
        m_CorrelationIDs.resize(static_cast<size_t>(count));
    if (m_CorrelatedCalls.m_nSize != count) m_CorrelatedCalls.SetSize(count);
    const int32_t index = CorrelationIndex(m_CorrelationIDs, count, id);
    if (index < count && m_CorrelationIDs[static_cast<size_t>(index)] == id) {
        m_CorrelatedCalls.SetAt(index, call);
        return;
    }
    m_CorrelationIDs.insert(m_CorrelationIDs.begin() + index, id);
    m_CorrelatedCalls.InsertAt(index, call);
}

// Takes the entry out of both lists at the same index, which keeps the remaining ids paired with
// their calls. An unknown id changes nothing.
void Peripheral::RemoveCorrelationID(const std::string& id) {
    const int32_t count = GetNumCorrelatedCalls();
    const int32_t index = CorrelationIndex(m_CorrelationIDs, count, id);
    if (index >= count || m_CorrelationIDs[static_cast<size_t>(index)] != id) return;
    m_CorrelationIDs.erase(m_CorrelationIDs.begin() + index);
    m_CorrelatedCalls.RemoveAt(index);
}

// The lists are sorted by id and not by call, so every entry is looked at, and a call filed under
// several ids loses all of them. The loop runs backwards because a removal only shifts entries
// that have already been checked.
void Peripheral::RemoveCorrelatedCall(const StdObjectBase* call) {
    for (int32_t index = GetNumCorrelatedCalls() - 1; index >= 0; --index) {
        if (m_CorrelatedCalls.GetAt(index) != call) continue;
        m_CorrelationIDs.erase(m_CorrelationIDs.begin() + index);
        m_CorrelatedCalls.RemoveAt(index);
    }
}

void Peripheral::QueryActiveCalls() {
    const uint8_t handle = GetQTFXRBHandle();
    // The first argument tells the call lists whether the link has a handle; the callback sends
    // the messages they produce through this peripheral.
    m_Calls.QueryActiveCalls(handle != kQtfNoHandle, [this](uint8_t type, const std::vector<uint8_t>& body) {
        Send(type, body.data(), body.size());
    });
}

// Empties the peripheral without destroying it. The pools, the routing client and the interval
// part are not released here; they stay until the destructor runs.
void Peripheral::RemoveAllObjects() {
    // An active link leaves service first, so its calls and agents do not stay active.
    if (m_State == QTF_ACTIVE) ActiveQTFOutOfService();
    GetPeripheralCtiServices().FailPendingRequests(*this);
    // Calls are ended while the agents still exist; the agents are deleted further down.
    m_Calls.TerminateAllCalls(1);
    m_Calls.RemoveAllPendingPreRoutedCalls();
    // The ring-no-answer sweep above releases only the device-target pre-calls whose hold-off has passed;
    // the younger ones would outlive the peripheral in the control block's pool.
    m_Calls.RemoveAllPendingRNAAbortPreRoutedCalls();
    // Ids and calls are cleared together, as the two lists must stay equally long.
    m_CorrelationIDs.clear();
    m_CorrelatedCalls.RemoveAll();
    DeleteAllTerminalAddresses();
    GetPeripheralAgentServices().DeleteAllAgents(*this);
    GetSkillGroupTableRows().RemoveAllAgentGroupPerforms(*this);
    m_Tables.RemoveAll();
    m_IVRPeripherals.RemoveAll();
    m_AgentPeripherals.RemoveAll();
    // The destructor asks for this again, so the trunk service has to accept a second removal for
    // the same peripheral.
    GetPeripheralTrunkServices().RemoveCallMatrices(*this);
    m_Name.clear();
    m_PDServiceVariableConfig.clear();
    m_PDServiceCFGString.clear();
    DeleteAllTimers();
}
