// KQLink: the control block's link to the KQ agent process and the central controller. It keeps the KQ
// agent process active on one side (the KQ agent state machine: 0 none, 1/2 active on side A/B, 3/4
// activation requested on side A/B), weighs the sides by what is active on them and tells the partner, tells
// the CTI servers the KQ's status, follows the VKT service state of the link (suspending the logger data
// while it is down and asking for the configuration again when it comes back), asks the router for its
// capabilities, checks the QTF heartbeats, ends the process on the profile time-out and keeps the call
// counter. Built on the stack over the process's control block; its state lives in the block. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class GlobalInformation;
class QVOCtrlBlock;

// KQ agent states.
inline constexpr int32_t kKQAgentNone = 0;
inline constexpr int32_t kKQAgentActiveA = 1;
inline constexpr int32_t kKQAgentActiveB = 2;
inline constexpr int32_t kKQAgentActivatingA = 3;
inline constexpr int32_t kKQAgentActivatingB = 4;

// LNQ events.
inline constexpr uint32_t kEventKQAgentActivation = 0x61080027;
inline constexpr uint32_t kEventKQAgentInitializeTimeout = 0xA1080028;
inline constexpr uint32_t kEventKQAgentState = 0x6108003A;
inline constexpr uint32_t kEventVKTInServiceActivated = 0xA108C02D;
inline constexpr uint32_t kEventPreviousShutdown = 0x6108C017;
inline constexpr uint32_t kEventSynchronized = 0xE108C014;
inline constexpr uint32_t kEventQTFStateInvalid = 0xE108C007;
inline constexpr uint32_t kEventSyncTableWrongController = 0xA1088068;

// Exit code of the profile time-out.
inline constexpr uint32_t kProfileTimeoutExitCode = 98;

// Capability types.
inline constexpr int32_t CAPABILITY_TYPE_VRU_QUEUE_MSG = 1;
inline constexpr int32_t CAPABILITY_TYPE_QUEUE_POINT_NOTIFY = 2;
inline constexpr int32_t CAPABILITY_TYPE_DIRECT_AGENT_ROUTING = 3;
inline constexpr int32_t CAPABILITY_TYPE_CALL_TYPE_CHANGE = 4;
inline constexpr int32_t CAPABILITY_TYPE_ALTERNATE_DEVICE_TARGET_ABORT_FORMAT = 5;

// The form of the capability notices (IC type 25): the sub-header type of each message and whether its
// trace reads "Sending <name>: TransactionID: <id>" (else "Sending <name>, transactionID <id>"). The
// program's forms set it once at start-up; the common form is the default.
struct CapabilityNoticeForm {
    uint8_t subHeaderType = 1;
    bool colonTrace = false;
};
void SetCapabilityNoticeForm(const CapabilityNoticeForm& form);

// What the link asks of the configuration exchange: the configuration request with the offline peripherals,
// and the next configuration transaction id. Installed by the intake (SetKQLinkConfiguration).
struct KQLinkConfiguration {
    std::function<void(const std::vector<int32_t>& offline)> configureKQReq;
    std::function<uint32_t()> nextTransactionID;
    // The generation the next process start begins with, written to the registry value GenerationCounter.
    std::function<void(int32_t generation)> writeGenerationCounter;
};
void SetKQLinkConfiguration(KQLinkConfiguration configuration);
// The texts of the link's LNQ events in the process's message table.
void InstallKQLinkEventTexts();

namespace kq_link {
// The letter of a side in the traces and events: "A" for side A (non-zero), else "B".
inline const char* Letter(int32_t sideA) {
    return sideA ? "A" : "B";
}
}  // namespace kq_link

class KQLink {
  public:
    KQLink(QVOCtrlBlock& block, GlobalInformation& info) : m_Block(block), m_Info(info) {}

    // ---- KQ agent state ----
    void InitializeKQAgent();
    void SetKQAgentStateValue(int32_t state);
    void SendKQAgentActivation(int32_t value);
    // Sides: 1 side A, 0 side B.
    void KQAgentSideInService(int32_t side);
    void KQAgentSideOutOfService(int32_t side, int32_t inMaintenanceCheck);
    void KQAgentActivated(int32_t sideA);
    void KQAgentInitializeTimeout();
    // The KQ agent as the process status text shows it: its presence on each side with the times it
    // began, its last state change and the central controller's two connections.
    struct AgentPresence {
        int32_t presentA = 0;
        int32_t presentB = 0;
        uint64_t presentTimeA = 0;
        uint64_t presentTimeB = 0;
        uint64_t stateTime = 0;
        int32_t routerA = 0;
        int32_t routerB = 0;
    };
    AgentPresence GetAgentPresence() const;

    // ---- side weights ----
    void CalculateWeightOnBothSides();
    void UpdateWeightWithKQAGStatus(int32_t* weightA, int32_t* weightB);
    void UpdateWeightWithCTIStatus(int32_t* weightA, int32_t* weightB);
    void UpdateWeightWithQtfStatus(int32_t* weightA, int32_t* weightB);
    void SendUpdateKQWeightMsg(int32_t weightA, int32_t weightB);

    // ---- client status ----
    void SetCTIClientStatus(uint8_t handle, int32_t side, int32_t status);
    void SetQTFClientStatus(uint8_t handle, int32_t side, int32_t status);
    void ResetAllCTIClientStatus(int32_t side);
    void ResetAllQTFClientStatus(int32_t side);
    void AdjustNumCTIServers(int32_t delta);
    void AdjustNumActiveCTIServers(int32_t delta);
    void KQStatusEvent(int32_t code, int32_t peripheralID, int32_t value1, int32_t value2,
                       const std::string& text);

    // ---- VKT service state ----
    void SetVKTServiceState(int32_t sideA, int32_t inService, int32_t linkA, int32_t linkB);
    void UpdateRouterConnections(int32_t linkA, int32_t linkB);
    void SuspendLoggerDataUpdates();
    void StopServiceRequestTimers();
    std::vector<int32_t> GetPeripheralsChangedSince(uint64_t time);

    // ---- capabilities, heartbeats, time-outs ----
    void SendCapabilities();
    void CapabilityResp(uint32_t transactionID, uint32_t answer);
    void SetKQHeartBeatInterval(int32_t seconds);
    void CheckQTFHeartBeats();
    void StartProfileTimer();
    void ProfileTimeout();
    void StopActiveQTFs();

    // ---- synchronisation, call counter, table resend ----
    void SetSynchronized(int32_t synchronized);
    int32_t GetNextCallCounter();
    // The call counter as a restored state holds it (tools and tests).
    void SetCallCounter(int32_t counter);
    // The body of a CTRLR_SYNC_TABLE_REQ (class 130, type 22): controller ID, count N, N table types; a
    // count beyond the body is cut to the types the body holds.
    void ProcessCtrlrSyncTableReq(const uint8_t* body, const uint8_t* end);
    void NotifyQTFsAboutAllAgentStatus();
    void FlushAll();
    bool IsZelvoOnlyDeployment() const;

    int32_t GetKQAgentState() const;

  private:
    void ActivateSide(int32_t sideA);
    void ReportKQAgentState();
    bool HasRouterConnection() const;
    uint64_t Now() const;
    int32_t ElapsedSeconds(uint64_t since) const;
    void ActionA(int32_t inService);
    void ActionB();
    void ActionC(int32_t sideA);
    void ActionD();
    void CancelTimer(int32_t kind);

    QVOCtrlBlock& m_Block;
    GlobalInformation& m_Info;
};
