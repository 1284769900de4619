// What the infrastructure handlers (XRB service and VKT messages, interface-controller messages) and the
// configuration exchange do to the running process: messages to the central controller through QVOOutput
// (destination 1, the KQ agent's XRB handle, destination system id 0, class 129), checkpoints through the
// XRB client, the control block's timers and tables, the GlobalObject's clock, and events through the
// controller's event wrappers (duplicate suppression). One object per process, owned by the intake; main
// dispatch thread only.
//
// The download state that must be the same on both sides of a pair lives in the model only: the control
// block's ConfigDownloadState (configuration state, configured flag, physical controller id, transaction id,
// router midnight) and settings, the GlobalObject's ConfigVersions (revisions, the three configuration
// sequence numbers, the client type). BindModel binds the exchange to them once the model is built or
// received; the exchange reads and changes them in place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/config_exchange.h"
#include "controller/qvo_timer_services.h"
#include "intake/central/ic_handler.h"
#include "intake/central/xrb_service.h"

class GlobalInformation;

// GET_ROUTER_MIDNIGHT_REQ (IC type 23, sub-header type 1): u16 physical controller id, u16 0.
namespace router_midnight_req {
inline constexpr size_t kPhysicalControllerID = 0;
inline constexpr size_t kReserved = 2;
inline constexpr size_t kSize = 4;
static_assert(kReserved + 2 == kSize);
}  // namespace router_midnight_req

// XRB_TIME_REQ (IC type 41, sub-header type 1): u16 physical controller id, u16 0, u64 controller time
// (100 ns units).
namespace xrb_time_req {
inline constexpr size_t kPhysicalControllerID = 0;
inline constexpr size_t kTime = 4;
inline constexpr size_t kSize = 12;
static_assert(kTime + 8 == kSize);
}  // namespace xrb_time_req

// HEART_BEAT_IND (IC type 13, sub-header type 2): u16 physical controller id, no records.
namespace heart_beat_ind {
inline constexpr size_t kPhysicalControllerID = 0;
inline constexpr size_t kSize = 2;
static_assert(kPhysicalControllerID + 2 == kSize);
}  // namespace heart_beat_ind

class QVOCtrlBlock;

class ControllerActions : public config_exchange::ConfigExchangeActions,
                          public xrb_service::XRBServiceActions,
                          public ic_handler::ICHandlerActions {
  public:
    // Called for a class-6 client-status message that the XRB service handler turns into one.
    using ClientStatusHandler = void (*)(void* context, bool sideA, uint8_t handle, uint32_t status);

    // Adds the configuration's listeners on the control block (once per process).
    explicit ControllerActions(GlobalInformation& info);
    ~ControllerActions();
    ControllerActions(const ControllerActions&) = delete;
    ControllerActions& operator=(const ControllerActions&) = delete;
    void Attach(config_exchange::ConfigExchange* exchange, ic_handler::ICHandler* icHandler,
                ClientStatusHandler clientStatus, void* context);

    // Binds the exchange to the model's parts (see above); nothing without the GlobalObject and the
    // control block.
    void BindModel();

    // Sends an IC message whose header is `length` bytes → false when no message could be made (traced).
    bool SendICMessage(uint8_t type, uint8_t subHeaderType, const uint8_t* header, uint32_t length);

    // ---- configuration exchange ----
    void SendConfigureKQReq(const ic::ConfigureKQReq& request) override;
    void SendGetConfigInd(const ic::GetConfigInd& request) override;
    void RequestRouterMidnight(int32_t kind) override;
    void WipeConfiguration() override;
    void ApplyRows(uint16_t table, uint16_t rowCount, uint8_t operation, const uint8_t* rows,
                   const uint8_t* end) override;
    int32_t MaintenanceModeState() override;
    std::vector<std::pair<int32_t, int32_t>> MaintenanceModePeripherals() override;
    void QueueSection(uint16_t table, uint16_t rowCount, uint8_t operation, const uint8_t* rows,
                      const uint8_t* end) override;
    uint16_t NextClientType(uint16_t current) override;
    void ClientTypeChanged(uint16_t clientType) override;
    void DownloadComplete() override;
    void ConfigurationAccepted(const ic::ConfigureKQResp& answer) override;
    void ConfigurationUpdateStored(double current) override;
    bool CurrentDosDateTime(uint32_t* packed) override;
    void StartConfigureTimer(int32_t seconds) override;
    void CancelConfigureTimer() override;
    void StartProtocolErrorTimer(int32_t seconds) override;
    void CancelProtocolErrorTimer() override;
    // Shared by the exchange and the IC handler: one string argument.
    void Event(uint32_t id, const std::string& text) override;
    void Trace(const std::string& text) override;

    // ---- XRB service and VKT ----
    void SetXRBInService(bool inService) override;
    void ExitOutOfService(uint32_t exitCode) override;
    void ClockTick(uint64_t time, int32_t zoneDelta) override;
    void SetSynchronized(bool synchronized) override;
    void SendToOwnInput(uint8_t messageClass, uint8_t messageType, const uint8_t* body,
                        uint32_t length) override;
    void ProcessXRBClientStatus(bool sideA, uint8_t handle, uint32_t status) override;
    void VKTServiceState(bool sideA, uint32_t inService, uint32_t link1, uint32_t link2) override;
    bool OwnSideA() override;
    uint8_t OwnXRBHandle() override;
    void Event(uint32_t id, const std::vector<std::string>& arguments) override;

    // ---- interface-controller messages ----
    void SendIC(uint8_t type, uint8_t subHeaderType, const uint8_t* header, uint32_t length) override;
    void SetSystemTime(const uint8_t* body, uint32_t length) override;
    uint64_t CurrentTime() override;
    void SetCentralControllerOffset(int64_t offset) override;
    void TimerNotification(uint32_t dosDateTime) override;
    void RemoveAllPeripherals() override;
    void StoreRouterMidnight(uint32_t midnight, uint8_t dailyData) override;
    void RouterTimeChange(const RouterTimeChangeInd& message) override;
    bool TraceICMessages() override;
    void TraceFailure(uint32_t category, const std::string& text) override;
    bool TraceRouterMidnight() override;
    void SetCongestionValues(int32_t level, int32_t reductionPercent) override;
    void ConfigureKwvGlobals(const uint8_t* row, const uint8_t* end) override;
    void ConfigurationUpdated() override;
    void RestartReporting() override;
    void MarkConfiguredWhileCapturing() override;
    bool ReleasePreRoutedCall(uint32_t routerCallKey) override;
    bool HasPeripheral(int32_t peripheralID) override;
    bool CDServiceActive() override;
    void ProcessICCallPreRouteInd(const uint8_t* record, const uint8_t* end) override;
    void ProcessBlockOfTaskIDs(uint32_t count, uint32_t taskDay, uint32_t firstKey) override;
    void CancelRouterCallKeys(uint32_t taskDay) override;
    void AnswerMissingData(int32_t peripheralID, const uint8_t* record, const uint8_t* end) override;
    void RelayConfigAnswer(int32_t cnfgType, const uint8_t* body, size_t length) override;

    // The configuration timers' expiries (timer kinds 1 and 2).
    void TimerExpired(int32_t kind);
    // The timers of the KQ link (QTF heartbeat check, profile, KQ agent activation), the peripheral
    // monitor and maintenance mode.
    void LinkTimerExpired(QVOTimer* timer);
    // The configuration request, transaction ids and generation counter the KQ link asks for.
    void InstallKQLinkConfiguration();
    // XRB_TIME_REQ with the given controller time (after an accepted request and on every expiry of the
    // XRB-time timer, kind 27); HEART_BEAT_IND (every expiry of the heartbeat timer, kind 7).
    void IssueXRBTimeReq(uint64_t time);
    void SendHeartBeatInd();

  private:
    void TellPeripheralsConfigurationComplete(QVOCtrlBlock& block);
    void RestartSilenceClocks(uint64_t time);
    // With trace mask bit 0x80: "QVOInput: <after> processed, model checksum <checksum>". With the
    // environment variable QVO_CHECKSUM_DUMP_DIR naming a directory, each such checksum also leaves the model
    // it was computed over there as a readable dump (a diagnostic for two sides whose checksums differ).
    void TraceModelChecksum(const char* after);
    void StartTimer(int32_t kind, int32_t seconds);
    void CancelTimer(int32_t kind);

    GlobalInformation& m_Info;
    config_exchange::ConfigExchange* m_Exchange = nullptr;
    ic_handler::ICHandler* m_ICHandler = nullptr;
    ClientStatusHandler m_ClientStatus = nullptr;
    void* m_ClientStatusContext = nullptr;
};

// The control block's timer expiries: the two configuration timers go to the exchange (through the
// actions, which store the exchange's state back); the heartbeat and XRB time timers send their message;
// the data-sync and Zelvo registration timers run their handlers (kqwide/timers); the periodic
// checks of kinds 3, 4, 24, 25 and 31 belong to later subsystems. Rescheduling is the timer's own rule.
class QVOTimerActions : public QVOTimerServices {
  public:
    explicit QVOTimerActions(ControllerActions& actions) : m_Actions(actions) {}
    void Expired(QVOTimer* timer) override;

  private:
    ControllerActions& m_Actions;
};
