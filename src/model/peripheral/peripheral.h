// Peripheral: one configured peripheral of the KQ (an ACD or PBX, an IVR, a call manager or a
// multichannel application) with the state of the link to its QTF, its settings from the central
// controller, its timers, its configuration download to the QTF, its call tables (calls/) and its handling
// of the QTF's service events. The agents, the call model, statistics, the routing client and the CTI
// requests that the peripheral drives are reached through the seams of peripheral_services.h and
// calls/call_list_services.h until their subsystems hold them here. Owned by the control block's peripheral
// table (made by the maker the peripheral model registers), carried to the standby side by state transfer
// with its timers. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "controller/control_block_part.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "model/peripheral/calls/peripheral_call_lists.h"
#include "model/peripheral/routing/rc_service.h"
#include "model/peripheral/routing/routing_client.h"
#include "model/peripheral/tables/peripheral_tables.h"

class CallPool;
class DelayedHalfHour;
class PeripheralAgents;
class PeripheralInterval;
class TaskPool;
class PeripheralTimer;
class QtfMessageSink;
class StdObjectBase;
class TerminalAddress;
struct CSTAImage;
namespace qtf_notify {
struct RequeryResult;
}

class QVOPreRoutedCall;

class Peripheral : public PeripheralBase {
    DECLARE_STD_CLASS(Peripheral)
  public:
    // Events of the peripheral.
    static constexpr uint32_t kEventNoQTFBlock = 0x6108008F;
    static constexpr uint32_t kEventIdleRetryLimit = 0x6108005E;
    static constexpr uint32_t kEventQTFActive = 0x21080061;
    static constexpr uint32_t kEventInvalidState = 0xE108C011;
    static constexpr uint32_t kEventInvalidIdleSide = 0x2108005D;
    static constexpr uint32_t kEventBlockAlreadyLinked = 0x6108005B;
    static constexpr uint32_t kEventBlockUnlinked = 0x6108005C;
    static constexpr uint32_t kEventBlockLinked = 0x61080012;
    static constexpr uint32_t kEventDisabled = 0x61080059;
    static constexpr uint32_t kEventConfigured = 0x6108002A;
    static constexpr uint32_t kEventIdleTimeout = 0x6108000B;
    static constexpr uint32_t kEventConfiguredTimeout = 0x6108000C;
    static constexpr uint32_t kEventActiveTimeout = 0x6108000D;
    static constexpr uint32_t kEventSupervisionState = 0xE108C008;
    static constexpr uint32_t kEventClientTypeMismatch = 0xE108008E;
    static constexpr uint32_t kEventConfigChange = 0x61080038;
    static constexpr uint32_t kEventBadCTIMap = 0xE108C01F;

    static constexpr uint32_t kEventDeviceTargetInService = 0x6108008D;
    static constexpr uint32_t kEventDeviceTargetOutOfService = 0x6108008B;
    static constexpr uint32_t kEventPeripheralOutOfService = 0x61080057;
    static constexpr uint32_t kEventPeripheralDataReset = 0x21080060;
    static constexpr uint32_t kEventInactiveTimeout = 0x2108005F;

    // The QTF's unsolicited service events (eventClass 4).
    static constexpr uint16_t kCSTAClassUnsolicitedEvent = 4;
    static constexpr uint16_t kCSTABackInService = 96;
    static constexpr uint16_t kCSTAOutOfService = 97;
    // CTI_DEVICE_TARGET_OTS_IND to the CTI servers: 16 fixed bytes, then the instrument as a VString.
    static constexpr uint8_t kCTIDeviceTargetOTSInd = 40;
    static constexpr size_t kDeviceTargetOTSFixedSize = 16;
    // QTF message types of the reporting configuration and the peripheral status table.
    static constexpr uint8_t kQTFReportingConfigInd = 22;
    static constexpr uint8_t kQTFUpdatePeripheralConfigTable = 5;
    // The QTF's query of the active calls (answered by QueryActiveCalls).
    static constexpr uint8_t kQTFQueryActiveCallsReq = 28;

    static constexpr int32_t kRouterPingSeconds = 30;
    static constexpr int32_t kInactiveSeconds = 300;
    static constexpr int32_t kQTFOutOfServiceReasonCode = 50002;
    static constexpr int32_t kRealTimeSeconds = 3;
    // At most this many Y/N letters after "/CTI =" are read (bits 12 to 31 of the map).
    static constexpr int32_t kMaxCTIMapLetters = 20;

    // The factory (receiving side of state transfer): ID -1, no timers.
    Peripheral();
    // A configured peripheral: creates and registers its timers, the media-login timer started.
    Peripheral(int32_t peripheralID, const char* name, int32_t clientType);
    ~Peripheral() override;
    void DefineFields(int16_t version, int32_t withStatics) override;

    // The member list of qvo-tdm's peripherals (process-wide, chosen before any peripheral is made or
    // received; the class's member table is built again): the routing client's graceful-shutdown support,
    // the pending available-state updates (records linked at `pendingLinkOffset`) and the ACD-time switch
    // join it; the agent-attribute, media-login, snapshot-size and analyzer members leave it, and the
    // snapshot timer (kind 19) stands with the snapshot members after the VRU type and the half hour.
    // SetTDMMembers(false, -1) gives back qvo-tvl's list.
    static void SetTDMMembers(bool tdm, int32_t pendingLinkOffset);
    static bool HasTDMMembers();
    // The routing client supports graceful shutdown.
    bool RCSupportsGracefulShutdown() const { return m_RCServiceState.m_RCSupportsGracefulShutdown != 0; }
    void SetRCSupportsGracefulShutdown(bool on) {
        m_RCServiceState.m_RCSupportsGracefulShutdown = on ? 1 : 0;
    }
    // The peripheral's delayed available-state updates, oldest first (qvo-tdm; the records are model
    // objects that travel with the peripheral and go with it).
    ObjectList& PendingAgentStateUpdates() { return m_PendingAgentStateUpdateList; }
    // The peripheral takes its interval time from its ACD (the control block's EnableACDTime when the
    // peripheral was made).
    int32_t GetEnableACDTime() const { return m_EnableACDTime; }
    void SetEnableACDTime(int32_t on) { m_EnableACDTime = on != 0 ? 1 : 0; }

    // ---- the QTF link ----
    void SetState(int32_t state) override;
    // Stores a state without any transition (maintenance mode copies states).
    void SetStateValue(int32_t state) override { m_State = state; }
    int32_t GetState() const override { return m_State; }
    const char* GetStateName() const { return StateName(m_State); }
    static const char* StateName(int32_t state);
    bool IsQTFActive() const { return m_State == QTF_ACTIVE_STATE; }
    int32_t GetActiveSide() const;
    int32_t SelectNewQTF();
    void IdleQTF(int32_t side, bool counted);
    // The peripheral leaves the table: an uncounted idle request to the active side.
    void IdleQTF() override;
    void SendQTFSetActiveReq();
    void ConfigureQTF() override;
    // Sends the kind-2 entry in a message of its own; false when the entry failed its check.
    bool SendDeviceConfiguration();
    void SendQTFDeviceConfiguration() override { SendDeviceConfiguration(); }
    // The VXRT relay frame: `content` is the VXRT message in its internal form (header and body). A
    // message whose body does not fit the frame is traced and not sent.
    void SendQTFVXRTMessage(int32_t vxrtType, const uint8_t* content, size_t length);
    void ActiveQTFOutOfService();
    bool SetQTFCtrlBlock(QTFCtrlBlock* block) override;
    void DisablePeripheral() override;
    // The peripheral stayed out of service (its inactive timer expired, it was disabled, or its link went
    // down for good): event 0x2108005F, the reporting's inactive time-out work (its data can no longer be
    // trusted), the service request timers stopped and the inactive timer deleted.
    void InactiveTimeout();
    void ConfigurationComplete() override;
    // One pass of the control block's peripheral monitor (run by its kind-4 timer).
    void Supervise() override;
    void MonitorActivePeripheral();
    // Before the peripheral leaves the table: an active link runs its out-of-service cascade first.
    void RemoveAllObjects() override;

    // ---- configuration from the central controller ----
    void SetConfiguration(const config_rows_kq::PeripheralConfigRecord& record) override;
    // The two agent login limits of the configuration (checking is on only when both are above 0).
    int32_t GetMaxPeripheralAgentQueuePair() const { return m_MaxPeripheralAgentQueuePair; }
    int32_t GetMaxConcurrentAgentLimit() const { return m_MaxConcurrentAgentLimit; }
    void SetAgentLoginLimits(int32_t agentQueuePairs, int32_t concurrentAgents) {
        m_MaxPeripheralAgentQueuePair = agentQueuePairs;
        m_MaxConcurrentAgentLimit = concurrentAgents;
    }
    void SetCallRejectionPercentage(int16_t level, int16_t reductionPercent) override;
    // The routing-client part of a peripheral row, the rows of the peripheral's own tables and what the KQ
    // link asks of the peripheral (peripheral_table_operations.cpp).
    void ConfigureRCService(const config_rows_kq::PeripheralConfigRecord& record) override;
    void ReportProcessorOffline() override;
    void ConfigureRouteTable(const config_rows_kq::RouteConfigRecord& record,
                             RoutePerformBase* route) override;
    void ConfigureDefaultRoute(const config_rows::DefaultRouteConfigRecord& record) override;
    void ConfigureDialerPortMapTable(const config_rows::DialerPortMapConfigRecord& record) override;
    bool HasRoute(int32_t routeID) override;
    // The skill target ID of the service of the peripheral's route of that ID; -1 for an unknown route.
    int32_t GetRouteServiceSkillTargetID(int32_t routeID);
    bool HasService(int32_t serviceSkillTargetID) override;
    int32_t GetServicePeripheralNumber(int32_t serviceSkillTargetID) override;
    void UpdatePeripheralTargetToActiveQTFs(const config_rows_kq::PeripheralTargetConfigRecord& record,
                                            PeripheralTarget* target) override;
    void SetTempIDRangeNeeded() override;
    void StopServiceRequestTimers() override;
    // P percent of the eligible requests rejected, evenly spread. `hasCall` false or a consultation call,
    // an exempt request or operation 2 or 3 is not eligible.
    bool CheckCongestion(bool congestionControlOn, bool hasCall, bool consultation, int32_t exempt,
                         int32_t requestedOperation);
    bool IsThirdPartyServiceSupported(int32_t number) const;
    void SetThirdPartyServiceSupported(int32_t number, bool on);
    // Parses the CTI call-control variable map out of a PD service variable configuration: returns the map
    // and leaves the text without it in `stored` (false: no map or a malformed one; `stored` = text).
    static int32_t ParseCTIVariableMap(const std::string& text, std::string* stored, std::string* letters,
                                       bool* malformed);

    // ---- correlation IDs (a lookup never inserts) ----
    StdObjectBase* GetCorrelatedCall(const std::string& id) const;
    // A received call control call of a VRU peripheral of type 10 files itself under its correlation id.
    void SetCorrelatedCall(StdObjectBase* call, const std::string& id);
    void RemoveCorrelationID(const std::string& id);
    // Every entry of the call, whatever id it was filed under (the call is going away).
    void RemoveCorrelatedCall(const StdObjectBase* call);
    // The number of entries (ids with a call beside them), and the ids in their order.
    int32_t GetNumCorrelatedCalls() const;
    const std::vector<std::string>& GetCorrelationIDs() const { return m_CorrelationIDs; }

    // ---- the peripheral's calls: its call pool, made and installed by the call model ----
    Part<CallPool>& GetCallPoolPart() { return m_CallPool; }
    // ---- the peripheral's agents and their records: made and installed by the agent tables ----
    Part<PeripheralAgents>& GetAgentsPart() { return m_Agents; }
    // The interval state of the peripheral's reporting (owned; deleted with the peripheral).
    Part<PeripheralInterval>& GetIntervalPart() { return m_Interval; }
    const Part<PeripheralInterval>& GetIntervalPart() const { return m_Interval; }
    // The delayed half hour of the duplex sides (owned; deleted with the peripheral).
    Part<DelayedHalfHour>& GetDelayedHalfHourPart() { return m_DelayedHalfHour; }
    const Part<DelayedHalfHour>& GetDelayedHalfHourPart() const { return m_DelayedHalfHour; }
    // The pool of the peripheral's multichannel tasks (owned; deleted with the peripheral).
    Part<TaskPool>& GetTaskPoolPart() { return m_TaskPool; }
    // The service level type the peripheral reports its tasks with.
    int32_t GetPeripheralServiceLevelType() const { return m_PeripheralServiceLevelType; }

    // ---- the peripheral's own configuration tables (not transferred: their objects file themselves) ----
    PeripheralTables& GetTables() { return m_Tables; }
    // The dialed number of that string (the first of its string bucket), or none.
    DialedNumber* FindDialedNumber(const std::string& text) { return m_Tables.FindDialedNumber(text); }
    DialedNumber* FindDialedNumberByID(int32_t id) { return m_Tables.FindDialedNumberByID(id); }
    DialedNumberPlan* FindDialedNumberPlan(int32_t id) { return m_Tables.FindDialedNumberPlan(id); }
    TrunkGroupPerform* FindTrunkGroup(int32_t id) { return m_Tables.FindTrunkGroup(id); }
    // Peripheral number -1 is never found.
    TrunkGroupPerform* FindTrunkGroupByPeripheralNumber(int32_t number) {
        return m_Tables.FindTrunkGroupByPeripheralNumber(number);
    }
    Trunk* FindTrunk(int32_t trunkID) { return m_Tables.FindTrunk(trunkID); }
    Trunk* FindTrunkByPeripheralNumber(int32_t number) {
        return m_Tables.FindTrunkByPeripheralNumber(number);
    }
    PeripheralMonitor* FindPeripheralMonitor(int32_t id) { return m_Tables.FindMonitor(id); }
    int32_t GetNumDialedNumbers() const { return m_Tables.GetNumDialedNumbers(); }
    int32_t GetNumDialedNumberPlanItems() const { return m_Tables.GetNumDialedNumberPlanItems(); }
    int32_t GetNumTrunkGroups() const { return m_Tables.GetNumTrunkGroups(); }
    int32_t GetNumTrunks() const { return m_Tables.GetNumTrunks(); }
    int32_t GetPeripheralMonitorEntries() const { return m_Tables.GetNumMonitors(); }

    // ---- timers ----
    PeripheralTimer* GetTimer(int32_t kind) const;
    // The delay timer of the voice activation of the peripheral-data service (kind 9) exists only while a
    // delayed activation waits: made and registered when missing, and deleted.
    PeripheralTimer* EnsureActivateDelayPDTimer();
    // The deletion waits for the end of the timer's run when it is the timer running now.
    void DeleteActivateDelayPDTimer();
    // Runs the operation of an expired timer; false for a kind without one.
    bool TimerExpired(PeripheralTimer& timer);
    void TriggerQexSnapshot(const std::string& requestID);
    // The request id of the last Zelvo snapshot request (empty before the first).
    const std::string& GetCurrentSnapshotRequestID() const { return m_currentSnapshotRequestID; }

    // ---- CSTA frames and notifications to the QTF, the half-hour notification, the media routing domain
    // update and the PD service of simplified IVR peripherals (qtf_notifications.cpp) ----
    // The process-wide CSTA event image prepared for an event of this peripheral made up by QVO (54
    // CSTA_CALL_CLEARED, 64 CSTA_QUEUED, 93 CSTA_PRIVATE); null for any other type.
    CSTAImage* PrepareCSTAEventImage(int32_t eventType);
    // The image as a CSTA_EVENT frame with the area-2 data of `area2` (null: none); nothing is sent without
    // a QTF handle, for a class other than 6, 7 or 8 (event 0xE108C00A) or a frame larger than a body.
    void SendCSTAToQTF(const CSTAImage& image, const uint8_t* area2);
    void SendQTFHalfHourInd();
    void GetPeripheralTimeReq(int32_t value);
    void SendCallPreRouteIndToQTF(std::span<const uint8_t, 2644> record);
    void SendPreCallToQTF(std::span<const uint8_t, 2720> record);
    void SendLegacyPreCallIndToQTF(std::span<const uint8_t, 180> record);
    // QTF_ACTIVE only.
    void NotifyQTFAboutAgentStatus(int32_t value);
    void NotifyQTFAboutAgentStatusEx(int32_t value);
    // QTF_ACTIVE with m_NotifyDeviceTargetPreCall set only.
    void SendDeviceTargetRequeryResultInd(const qtf_notify::RequeryResult& result);
    void ProcessVoiceAgentAttributeLoginResp(int32_t agentSkillTargetID, int32_t value);
    // The central controller's timer notification (its DOS date-time).
    void TimerNotification(uint32_t dosDateTime);
    // One kind-22 entry with the central controller's operation, unless QTF_NULL; true when sent.
    bool SendQTFMediaRoutingDomainUpdate(int32_t operation, int32_t mrdID, int32_t mediaClassID);
    void ConfigureSimplifiedVRUPDService(const config_rows_kq::PeripheralConfigRecord& record);
    int32_t GetNotifyPreRoutedCalls() const { return m_NotifyPreRoutedCalls; }
    void SetNotifyPreRoutedCalls(int32_t on) { m_NotifyPreRoutedCalls = on != 0 ? 1 : 0; }
    int32_t GetNotifyDeviceTargetPreCall() const { return m_NotifyDeviceTargetPreCall; }
    void SetNotifyDeviceTargetPreCall(int32_t on) { m_NotifyDeviceTargetPreCall = on != 0 ? 1 : 0; }

    // ---- terminal addresses, by terminal name (terminal_address.cpp) ----
    // Files the address under its name (an address filed under that name before is replaced, not deleted).
    void AddTerminalAddress(TerminalAddress* address);
    TerminalAddress* FindTerminalAddress(const std::string& name) const;
    // Every address in terminal-name order (a new list; the addresses stay the peripheral's).
    std::vector<TerminalAddress*> ListTerminalAddresses() const;
    // Unfiles and deletes the address of that name.
    void RemoveTerminalAddress(const std::string& name);
    void DeleteAllTerminalAddresses();
    void DumpTerminalAddresses(std::string& text) const;
    // Unfiles the address of that name without deleting it (the address is going).
    void UnfileTerminalAddress(const std::string& name);
    // The peripheral is going before its addresses: they no longer refer to it.
    void ForgetTerminalAddresses();

    // ---- call bookkeeping: the call tables, the bulk endings and the sweeps (calls/) ----
    PeripheralCallLists& Calls() { return m_Calls; }
    // The routing-client members, which the routing client works on and state transfer carries.
    RCServiceState& RCState() { return m_RCServiceState; }
    // The routing client's pending route requests and CTI cross-reference counter (carried by state
    // transfer).
    // The peripheral's routing client (none only in a peripheral made for state transfer before it is
    // received).
    RoutingClient* GetRoutingClient() const { return m_RoutingClient; }
    // The routing client, made when the peripheral has none yet.
    RoutingClient& RoutingClientOf();
    const PeripheralCallLists& Calls() const { return m_Calls; }
    void TerminateAllCalls(int32_t force) { m_Calls.TerminateAllCalls(force); }
    void EndCallsAwaitingPartyUpdate() { m_Calls.EndCallsAwaitingPartyUpdate(); }
    void ClearAllCalls(int32_t eventCause) { m_Calls.ClearAllCalls(eventCause); }
    // The answer to the QTF's query of active calls (types 29 and 30 to the QTF).
    void QueryActiveCalls();

    // ---- the QTF's service events (peripheral_service_events.cpp) ----
    // CSTA_BACK_IN_SERVICE / CSTA_OUT_OF_SERVICE images of this peripheral.
    void SetDeviceBackInService(const CSTAImage& image);
    void SetDeviceOutOfService(const CSTAImage& image);
    // QTF message type 5: the body after the peripheral ID.
    void UpdatePeripheralPerform(const uint8_t* record, size_t length);
    void SetGlobalPeripheralMode(int32_t mode);
    void SimplifiedPeripheralInService();
    void SimplifiedPeripheralOutOfService();
    void ActivateRTCallbacksIfPDActive();
    // QTF message type 22: the body after the peripheral ID, from side A or B of the QTF.
    void ProcessQTFReportingConfigInd(const uint8_t* body, size_t length, bool sideA);
    void SetCSTAEventConfig(int32_t rule);
    // The type-2 body from its count word on: count N, then N service numbers.
    void SetCSTAThirdPartyServicesSupported(const uint8_t* words, size_t length);
    void SetZeroTrunksOnOutOfService(int32_t flag);
    // The "dropping" trace of simplified IVR status updates is written once per process.
    static void ResetDroppingTraceForTest();

    // ---- resets, table resynchronisation and requests to the central side (peripheral_resets.cpp) ----
    // 0, or 5 for an unknown table type.
    int32_t SyncTable(int32_t tableType, int32_t flag);
    void ResetPeripheralDataObjects(int32_t flag);
    void RestartServices(uint32_t dateTime) override;
    void GetPeripheralsTempIDReq();
    void GetPeripheralTimeResp(int32_t first, int32_t second);

    // ---- the QTF's messages (the intake) ----
    void SetLastQTFNotification(uint64_t time) override { m_LastQTFNotification = time; }

    // Getters.
    int32_t GetConfigured() const { return m_Configured; }
    int32_t GetIdleTransactionID() const override { return m_IdleTransactionID; }
    int32_t GetStartupRetries() const { return m_StartupRetries; }
    int32_t GetActivePeripheralTimeHalf() const { return m_ActivePeripheralTimeHalf; }
    // The interval cycle takes the earlier stretches into the closing interval and starts again.
    void SetActivePeripheralTimeHalf(int32_t seconds) { m_ActivePeripheralTimeHalf = seconds; }
    uint64_t GetStateInitTime() const override { return m_StateInitTime; }
    uint64_t GetRouterPingMessageTime() const { return m_RouterPingMessageTime; }
    uint64_t GetQTFIdleDelayRestartTime() const { return m_QTFIdleDelayRestartTime; }
    uint64_t GetLastQTFNotification() const { return m_LastQTFNotification; }
    int32_t GetCTIVariableMap() const { return m_CTIVariableMap; }
    const std::string& GetPDServiceVariableConfig() const { return m_PDServiceVariableConfig; }
    const std::string& GetPDServiceCFGString() const { return m_PDServiceCFGString; }
    int32_t GetPDServiceStatus() const { return m_PDServiceStatus; }
    // Bit 0: the peripheral-data service is active (kept by the PD service).
    void SetPDServiceStatus(int32_t status) { m_PDServiceStatus = status; }
    int32_t GetVRUType() const { return m_VRUType; }
    void SetVRUType(int32_t type) { m_VRUType = type; }
    int32_t GetRulesForConferencedCallIDs() const { return m_RulesForConferencedCallIDs; }
    int32_t GetZeroTrunksOnOutOfService() const { return m_ZeroTrunksOnOutOfService; }
    uint64_t GetCallServiceInitTime() const { return m_CallServiceInitTime; }
    int32_t GetPDServiceTransactionID() const { return m_PDServiceTransactionID; }
    void SetPDServiceTransactionID(int32_t id) { m_PDServiceTransactionID = id; }
    int32_t GetPDServicePeripheralID() const { return m_PDServicePeripheralID; }
    // Bit 0 of each: the table is to be resynchronised with the central controller.
    int32_t GetAgentTableFlags() const { return m_AgentTableFlags; }
    // The agent table's resynchronisation was sent.
    void ClearAgentTableFlags() { m_AgentTableFlags &= ~1; }
    int32_t GetAgentGroupTableFlags() const { return m_AgentGroupTableFlags; }
    int32_t GetServiceTableFlags() const { return m_ServiceTableFlags; }
    int32_t GetRouteTableFlags() const { return m_RouteTableFlags; }
    int32_t GetTrunkGroupTableFlags() const { return m_TrunkGroupTableFlags; }
    int32_t GetNetworkTrunkGroupTableFlags() const { return m_NetworkTrunkGroupTableFlags; }
    int32_t GetPeripheralPerformFlags() const { return m_PeripheralPerformFlags; }
    // Bit 0 of the flag word of a real-time table (2, 4, 6, 8, 10 or 13), cleared as it is read: the next
    // real-time pass of that table sends the whole table. Any other table gives false.
    bool TakeTableSync(int32_t tableType);
    // The real-time pass counter of a table (2, 4, 6, 8, 10 or 13): one more for every pass of the table,
    // the cadence of its temporary files. Null for any other table. Part of the model, so that a side that
    // takes the model writes its temporary data on the same passes as the side it took it from.
    int32_t* RTPassCounter(int32_t tableType);
    // The temporary-file selector word of a table (those six, 1 agents and 23 agent skill groups): which of
    // its two backup files its next snapshot takes, flipped by each snapshot. Null for any other table.
    int32_t* TempFileSelector(int32_t tableType);
    // Whether the agent records (logout, skill-group logout, state trace) and the agent event detail
    // records reach the central controller.
    int32_t GetAgentReporting() const { return m_AgentReporting; }
    int32_t GetSendAgentEventDetail() const { return m_SendAgentEventDetail; }
    // Seconds after which an offered call counts as offered to the peripheral (its short call time).
    int32_t GetAbandonedCallWaitTime() const { return m_AbandonedCallWaitTime; }
    int32_t GetAnsweredShortCallsThreshold() const { return m_AnsweredShortCallsThreshold; }
    int32_t GetCallRejectionPercentage() const { return m_CallRejectionPercentage; }
    uint8_t GetQTFXRBHandle() const;
    // One message to the peripheral's QTF (the agent tables' answers).
    void SendQTFMessage(uint8_t messageType, const uint8_t* body, size_t length) {
        Send(messageType, body, length);
    }

    // Where the messages to the QTF go (not owned; null: a QVOOutput sink). Process-wide.
    static void SetQtfSink(QtfMessageSink* sink);
    // The router's legacy pre-calls held for the peripheral, in arrival order. The objects are registered
    // for state transfer; the list is not: a receiving side files each again. Aged by the active-peripheral
    // monitor, which destroys what it takes out.
    std::vector<QVOPreRoutedCall*>& LegacyPreCalls() { return m_LegacyPreCalls; }
    void AddLegacyPreCallMsg(QVOPreRoutedCall& call) { m_LegacyPreCalls.push_back(&call); }

    static QtfMessageSink& QtfSink();
    // Tests observe the events the peripheral raises.
    static std::function<void(uint32_t id)>& EventObserver();

  private:
    static constexpr int32_t QTF_ACTIVE_STATE = 3;
    void CreateTimers();
    void DeleteTimer(PeripheralTimer*& timer);
    void DeleteAllTimers();
    PeripheralTimer*& TimerSlot(int32_t kind);
    void Send(uint8_t messageType, const uint8_t* body, size_t length);
    void Event(uint32_t id) const;
    uint64_t Now() const;
    // The device target message to every present CTI server → false when its VString failed (the rest of
    // the operation is dropped).
    bool SendDeviceTargetOTSInd(const char* operation, int32_t agentSkillTargetID, const std::string& device,
                                bool inService);

    std::vector<QVOPreRoutedCall*> m_LegacyPreCalls;
    int32_t m_PeriphHalfHour = 0;
    int32_t m_State = 0;
    int32_t m_Configured = 0;
    int32_t m_IdleTransactionID = 0;
    int32_t m_ActivePeripheralTimeHalf = 0;
    uint64_t m_StateInitTime = 0;
    uint64_t m_LastQTFNotification = 0;
    uint64_t m_RouterPingMessageTime = 0;
    uint64_t m_QTFIdleDelayRestartTime = 0;
    int32_t m_StartupRetries = 0;
    // Not transferred: the missing QTF block is reported once while the peripheral has none.
    bool m_NoQTFBlockReported = false;
    int32_t m_TempIDRangeNeeded = 1;
    int32_t m_ServiceLevelThreshold = 0;
    int32_t m_AbandonedCallWaitTime = 0;
    int32_t m_PeripheralServiceLevelType = 0;
    int32_t m_ServiceLevelType = 0;
    int32_t m_AvailableHoldoffDelay = 0;
    int32_t m_AgentReporting = 0;
    int32_t m_AnsweredShortCallsThreshold = 0;
    int32_t m_SendAgentEventDetail = 0;
    int32_t m_AgentAutoConfig = 0;
    int32_t m_PeripheralAutoConfig = 0;
    int32_t m_MultilineAgentStateBehavior = 0;
    int32_t m_PDServiceStatus = 0;
    int32_t m_PDServicePeripheralID = 0xFFFF;
    int32_t m_CTIVariableMap = 0;
    std::string m_PDServiceVariableConfig;
    std::string m_PDServiceCFGString;
    RCServiceState m_RCServiceState;
    RoutingClient* m_RoutingClient = nullptr;
    int32_t m_RulesForConferencedCallIDs = 1;
    int32_t m_ZeroTrunksOnOutOfService = 0;
    std::array<uint8_t, 256> m_ThirdPartyServicesSupported{};
    int16_t m_CallRejectionPercentage = 0;
    int16_t m_RejectionAccumulator = 0;
    int32_t m_MaxPeripheralAgentQueuePair = 0;
    int32_t m_MaxConcurrentAgentLimit = 0;
    std::string m_currentSnapshotRequestID;
    int32_t m_currentSnapshotSize = 200;
    int32_t m_qexSnapshotPeriod = 1;
    int32_t m_VRUType = 0;
    int32_t m_AnalyzerIntegrated = 0;
    // Timers by kind (index 0 unused); object references, transferred.
    std::array<PeripheralTimer*, 22> m_Timers{};
    // qvo-tdm's members (transferred only in its member list).
    ObjectList m_PendingAgentStateUpdateList;
    int32_t m_EnableACDTime = 0;
    // Correlation ID → call: the ids in ascending byte order and their calls at the same index. Both travel
    // with the state, so a standby side answers a REQUEST_INSTRUCTION as the active side does.
    std::vector<std::string> m_CorrelationIDs;
    StdObjectArray m_CorrelatedCalls;
    int32_t m_NotifyPreRoutedCalls = 0;
    int32_t m_NotifyDeviceTargetPreCall = 0;
    // Terminal name → terminal address (the addresses file themselves again after a transfer).
    std::map<std::string, TerminalAddress*> m_TerminalAddresses;
    // Dialed numbers, plan items, trunk groups, trunks and monitors (rebuilt by their objects).
    PeripheralTables m_Tables;
    uint64_t m_CallServiceInitTime = 0;
    int32_t m_PDServiceTransactionID = 0;
    int32_t m_AgentTableFlags = 0;
    int32_t m_AgentGroupTableFlags = 0;
    int32_t m_ServiceTableFlags = 0;
    int32_t m_RouteTableFlags = 0;
    int32_t m_TrunkGroupTableFlags = 0;
    int32_t m_NetworkTrunkGroupTableFlags = 0;
    int32_t m_PeripheralPerformFlags = 0;
    int32_t m_NumAgentGroupRTUpdates = 0;
    int32_t m_NumTrunkGroupRTUpdates = 0;
    int32_t m_NumNetworkTrunkGroupRTUpdates = 0;
    int32_t m_NumServiceRTUpdates = 0;
    int32_t m_NumRouteRTUpdates = 0;
    int32_t m_NumPeripheralRTUpdates = 0;
    int32_t m_AgentGroupTmpFileSelector = 0;
    int32_t m_TrunkGroupTmpFileSelector = 0;
    int32_t m_NetworkTrunkGroupTmpFileSelector = 0;
    int32_t m_ServiceTmpFileSelector = 0;
    int32_t m_RouteTmpFileSelector = 0;
    int32_t m_PeripheralTmpFileSelector = 0;
    int32_t m_AgentSkillGroupTmpFileSelector = 0;
    int32_t m_AgentTmpFileSelector = 0;
    // The call tables and lists (their counters and call ID generator transferred; the calls re-file).
    PeripheralCallLists m_Calls{*this};
    // The call pool (owned; deleted with the peripheral), transferred as an object reference.
    Part<CallPool> m_CallPool;
    // The agent tables and the pending agent message (owned; deleted with the peripheral).
    Part<PeripheralAgents> m_Agents;
    // The interval cycle's state of the peripheral (owned; deleted with the peripheral).
    Part<PeripheralInterval> m_Interval;
    // Which side holds the delayed half hour and the delayed interval (owned; deleted with the peripheral).
    Part<DelayedHalfHour> m_DelayedHalfHour;
    // The multichannel task pool, made on its first task.
    Part<TaskPool> m_TaskPool;
};
