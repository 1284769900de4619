// The maintenance mode of qvo-tdm: on the node manager's request one side of the duplex pair announces its
// media-routing (MR, client type 47) peripherals whose routing client supports graceful shutdown to the
// router, waits for the router's answer, has those peripherals that are active on the maintained side
// deactivated there, waits for the QTFs' acknowledgements and then shuts the maintained side down (exit
// 100008 after reply 14). States: 0 none, 1 initiated, 2 waiting for the router's answers, 3 waiting for the
// deactivations, 4 deactivation done. Replies to the node manager: 11 step done, 12 rejected or failed, 13
// accepted, 14 complete; only the maintained side sends them.
//
// The course runs over a site (the control block and the peers as the course sees them), so that a test
// drives it with a fake router and QTF. The awaited answers are counted per source: the router's answers to
// the graceful-shutdown notice and the QTFs' acknowledgements of the deactivations each lower only their own
// count, and a QTF's acknowledgement counts only for a peripheral still draining. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Maintenance-mode states of qvo-tdm (the global object's m_MaintenanceModeState).
inline constexpr int32_t kTdmMMNone = 0;
inline constexpr int32_t kTdmMMInitiated = 1;
inline constexpr int32_t kTdmMMWaitingForRouter = 2;
inline constexpr int32_t kTdmMMWaitingForDeactivation = 3;
inline constexpr int32_t kTdmMMDeactivationDone = 4;

inline constexpr int32_t kTdmMRClientType = 47;
inline constexpr int32_t kTdmGenericKQClientType = 42;
inline constexpr int32_t kTdmMaintenanceModeSeconds = 60;
inline constexpr uint32_t kTdmMaintainedSideExitCode = 100008;
inline constexpr uint32_t kTdmExitDelayMs = 2000;

// One peripheral of the control block's table as the course reads it.
struct TdmMMPeripheral {
    int32_t peripheralID = 0;
    int32_t clientType = 0;
    bool hasQtf = false;        // a QTF control block serves it
    bool enabled = false;       // the QTF control block's m_PeripheralEnabled
    bool gracefulRC = false;    // m_RCSupportsGracefulShutdown
    bool active = false;        // its QTF state is QTF_ACTIVE
    bool sideAPresent = false;  // the QTF control block's sides
    bool sideBPresent = false;
    int32_t activeSide = -1;  // 1 side A, 0 side B, -1 none
};

// What the course reads and does outside itself.
class TdmMaintenanceModeSite {
  public:
    virtual ~TdmMaintenanceModeSite() = default;
    virtual int32_t State() = 0;
    virtual void SetState(int32_t state) = 0;
    virtual int32_t MaintenanceSide() = 0;  // 1 A, 0 B
    virtual void SetMaintenanceSide(int32_t side) = 0;
    virtual int32_t OwnSide() = 0;  // 1 A, 0 B
    virtual int32_t CongestionLevel() = 0;
    virtual int32_t KQClientType() = 0;
    virtual bool AllowGenericKQ() = 0;
    virtual std::vector<TdmMMPeripheral> Peripherals() = 0;
    // The router's graceful-shutdown notice (VXRT type 57) listing the peripherals → false when it could
    // not be sent (no answer is then awaited).
    virtual bool SendGracefulShutdownNotice(const std::vector<int32_t>& peripheralIDs) = 0;
    // The QTF deactivation request of a peripheral on a side (1 A, 0 B).
    virtual void DeactivateOnSide(int32_t peripheralID, int32_t side) = 0;
    // Switches the KQ agent process over to the other side when it is active on `side`.
    virtual void SwitchKQAgentOverIfActiveOn(int32_t side) = 0;
    virtual void ClearKQAgentSwitchedOver() = 0;
    virtual void ArmTimer(int32_t seconds) = 0;
    virtual void CancelTimer() = 0;
    virtual void ReplyToNodeManager(int32_t code) = 0;
    virtual void EndProcess(uint32_t code, uint32_t delayMs) = 0;
};

// Who gives an answer to ContinueMaintenanceMode.
enum class TdmMMAnswerSource { kCourse, kRouter, kQtf };

class TdmMaintenanceMode {
  public:
    static constexpr int32_t kReplyStepDone = 11;
    static constexpr int32_t kReplyFailed = 12;
    static constexpr int32_t kReplyAccepted = 13;
    static constexpr int32_t kReplyComplete = 14;

    explicit TdmMaintenanceMode(TdmMaintenanceModeSite& site) : m_Site(site) {}

    // The initiation message (own input, class 6 type 19) for the maintained side (1 A, 0 B).
    void Request(int32_t side);
    // QVOCtrlBlock::ContinueMaintenanceMode: answer 1 done, 0 failed; a QTF's answer names its peripheral
    // (-1 when unknown).
    void ContinueMaintenanceMode(int32_t answer, TdmMMAnswerSource source, int32_t peripheralID = -1);
    // The maintenance-mode timer expired: the maintained side shuts down with what has not drained.
    void TimerExpired();
    // The pair lost its synchronisation: maintenance mode ends without a reply.
    void SynchronisationLost();
    // The common reply routine: the code goes to the node manager on the maintained side; 14 ends it.
    void Reply(int32_t code);

    bool MaintenanceModePreCheck();

    int32_t RouterAnswersPending() const { return m_RouterAnswersPending; }
    int32_t QtfAcksPending() const { return m_QtfAcksPending; }
    const std::vector<int32_t>& Draining() const { return m_Draining; }

  private:
    void SendGracefulShutdownNotice();
    void Phase1();
    void Reset();

    TdmMaintenanceModeSite& m_Site;
    int32_t m_RouterAnswersPending = 0;
    int32_t m_QtfAcksPending = 0;
    std::vector<int32_t> m_Draining;  // the peripherals whose deactivation is not yet acknowledged
};
