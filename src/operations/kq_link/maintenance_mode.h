// MaintenanceMode: takes one side of a duplexed KQ out of service in order, on request of that side's node
// manager. Both sides run the same state machine on the same input (GlobalObject's maintenance-mode state
// and maintained side); what differs is decided by comparing the maintained side with the process's own.
// Steps: pre-check, the CTI servers asked, the peripheral closed at the central controller, maintenance mode
// activated on the other side's QTF and de-activated on the maintained side's, the peripheral's state handed
// over, and the maintained side's process ended (100008). Configuration sections and third-party requests
// that arrive meanwhile are held back and replayed. The same class runs the peripheral monitor (kind-4
// timer). Built on the stack over the process's control block. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class GlobalInformation;
class MaintenanceModeQueues;
class PeripheralBase;
class QVOCtrlBlock;

// Maintenance-mode states.
inline constexpr int32_t MM_NONE = 0;
inline constexpr int32_t MM_INITIATED = 1;
inline constexpr int32_t MM_CTI_CHECK = 2;
inline constexpr int32_t MM_ROUTER_CHECK = 3;
inline constexpr int32_t MM_IN_PROGRESS_PHASE1 = 4;
inline constexpr int32_t MM_IN_PROGRESS_PHASE2 = 5;
inline constexpr int32_t MM_IN_PROGRESS_PHASE3 = 6;
inline constexpr int32_t MM_COMPLETE = 7;

// Status codes for the node manager.
inline constexpr int32_t kMMStatusInProgress = 11;
inline constexpr int32_t kMMStatusFailed = 12;
inline constexpr int32_t kMMStatusWorking = 13;
inline constexpr int32_t kMMStatusComplete = 14;

// Error types of HandleErrorsDuringMM.
inline constexpr int32_t kMMErrorKQAgent = 0;
inline constexpr int32_t kMMErrorCTI = 1;
inline constexpr int32_t kMMErrorQTF = 2;
inline constexpr int32_t kMMErrorOutOfSync = 3;
inline constexpr int32_t kMMErrorConfiguration = 4;

// Exit codes.
inline constexpr uint32_t kMaintainedSideExitCode = 100008;
inline constexpr uint32_t kOtherSideRestartExitCode = 100003;

inline constexpr int32_t kMaintenanceModeTimerKind = 30;  // the control block's kTimerMaintenanceMode
inline constexpr int32_t kMaintenanceModeSeconds = 60;

class MaintenanceMode {
  public:
    MaintenanceMode(QVOCtrlBlock& block, GlobalInformation& info) : m_Block(block), m_Info(info) {}

    // The node manager's request (class 6, type 19) for a side (1 A, 0 B).
    void Request(int32_t side);
    void ProcessMaintenanceMode(int32_t proceed);
    bool MaintenanceModePreCheck();
    void ReportMaintenanceModeStatus(int32_t ownSide, int32_t maintainedSide, int32_t code);
    void SetMaintenanceModeTimer();
    void CancelMaintenanceModeTimer();
    void ShutDownMaintainedSide(int32_t timeout);
    void AbortMaintenanceMode();
    // → false when there is no client-type-30 peripheral; *sent when a request went out.
    bool RequestMaintModePeripheralClosed(int32_t closed, bool* sent);
    void SetBlockTPRequestsForMM(int32_t flag);
    void QueueCTIRequestForMM(int32_t ctiNumber, const uint8_t* message, size_t length);
    void ProcessQueuedCTIRequestsForMM();
    void QueueConfigChangesForMM(uint16_t rowCount, uint16_t table, uint8_t operation, const uint8_t* rows,
                                 size_t length);
    void ProcessQueuedConfigChangesForMM();
    void HandleErrorsDuringMM(const std::string& text, int32_t side, int32_t errorType);
    // The KQ agent, when active on the maintained side, is switched to the other side, and the given
    // peripheral's peripheral-data and routing-client services are deactivated.
    void SwitchoverKQAgentIfActiveOnMaintenanceSide(PeripheralBase& peripheral);
    void EndMaintenanceModeIfServicesActive();

    // The peripheral monitor (kind-4 timer): each peripheral of the table supervises its QTF link.
    void MonitorPeripherals();

    int32_t State() const;
    int32_t MaintainedSide() const;
    int32_t OwnSide() const;
    size_t QueuedConfigSections() const;
    size_t QueuedCTIRequests() const;

  private:
    void SetState(int32_t state);
    bool CheckCTIServersForMaintenanceMode(bool* asked);
    void SwitchCTIServersForMaintenanceMode(int32_t side);
    void SendMaintenanceInProgressToCTIServers(int32_t inProgress, int32_t side);
    bool ActivateMaintenanceModeOnOtherSide(int32_t side, bool* asked);
    bool DeactivateMaintenanceModeOnMaintainedSide(int32_t side, bool* asked);
    bool SendStateToOtherSide(int32_t side, bool* sent);
    void Fail();
    MaintenanceModeQueues& Queues() const;

    QVOCtrlBlock& m_Block;
    GlobalInformation& m_Info;
};
