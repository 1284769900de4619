// QTF control blocks: one QTFCtrlBlock per QTF process (QTF number N, XRB client "qtfN"): which XRB client
// the QTF is, which peripheral it drives, which of its sides are present and which is active, and the
// per-QTF call-control settings. QTFCtrlBlocks holds every block of the process, in creation order, and
// offers itself to the control block as its QtfControlBlocks. A side that comes up or goes away restarts
// the linked peripheral's QTF link through QtfLinkStates (the peripheral's QTF state machine). Main
// thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controller/seams/installed.h"
#include "controller/seams/qtf_control_blocks.h"
#include "foundation/object/std_object.h"

class PeripheralBase;

// Where the QTF blocks and the QTF message intake trace: level 0 through the LNQ trace, level 4 or 8 through
// the controller's trace front end (a level in "FailureMask" becomes a failure). Tests replace the sink.
using QtfTraceSinkFn = std::function<void(uint32_t level, const std::string& text)>;
QtfTraceSinkFn& QtfTraceSink();
void QtfTrace(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// QTF state of a peripheral.
inline constexpr int32_t QTF_NULL = 0;
inline constexpr int32_t QTF_IDLE = 1;
inline constexpr int32_t QTF_CONFIGURED = 2;
inline constexpr int32_t QTF_ACTIVE = 3;

// Sides of a QTF.
inline constexpr int32_t kQtfSideNone = 0;
inline constexpr int32_t kQtfSideA = 1;
inline constexpr int32_t kQtfSideB = 2;

inline constexpr uint8_t kQtfNoHandle = 255;

inline constexpr uint32_t kEventQtfGenericDataNoBlock = 0x6108006F;
inline constexpr uint32_t kEventQtfEnabledWithoutPeripheral = 0x6108005A;

// The QTF state machine of a peripheral, as the QTF blocks, the QTF message intake and the KQ link reach
// it. The default is the peripheral's own; tests install their own to observe the transitions.
class QtfLinkStates {
  public:
    virtual ~QtfLinkStates() = default;
    virtual int32_t GetState(PeripheralBase& peripheral);
    // Performs the transition to `state` and its actions.
    virtual void SetState(PeripheralBase& peripheral, int32_t state);
    virtual int32_t GetIdleTransactionID(PeripheralBase& peripheral);
    // The time of the last message from the peripheral's QTF is now.
    virtual void SetLastQTFNotification(PeripheralBase& peripheral);
    virtual void DisablePeripheral(PeripheralBase& peripheral);
};
// The programs install no provider of this seam, and need none: the default is the peripheral model's own
// QTF state machine (tests install doubles to observe the transitions).
QVO_SEAM(QtfLinkStates)

// Per-QTF call-control settings stored unchanged: name, initial value.
#define QVO_QTF_CALL_CONTROL_FIELDS(X)           \
    X(MapPeripheralTargetsWithoutTrunkGroup, 1)  \
    X(MaxQueueTimeAllowedForCall, 0)             \
    X(MaxNullTimeAllowedForCall, 0)              \
    X(MaxAlertingTimeAllowedForCall, 0)          \
    X(MaxConnectedTimeAllowedForCall, 0)         \
    X(MaxClearedCallTimeAllowedForCall, 0)       \
    X(TakeBacknXferDigitDelayMs, 0)              \
    X(DeliveredEventsRestartsServiceLevel, 0)    \
    X(TransferEventsAssignNewCallTarget, 0)      \
    X(ConferenceEventsAssignNewTarget, 0)        \
    X(EstablishedEventsAssignNewTarget, 0)       \
    X(QueuedEventsAssignNewTarget, 0)            \
    X(CallsOfferedSumOfCompleted, 0)             \
    X(CountOutboundAgentCallsHandled, 0)         \
    X(DeliveredEventsRemoveQueuedSkillGroups, 0) \
    X(AlertingEventsRemoveQueuedSkillGroups, 0)  \
    X(DeliveredEventsResetASACalculation, 0)     \
    X(DontTranslationRouteConfiguredDNs, 0)      \
    X(TerminateCallsOnQTFRestarts, 0)            \
    X(TransferEventsUsesExistingNewCalls, 0)     \
    X(DisableTrunkReuseCheck, 0)                 \
    X(NewCallOffersUpdateDNIS, 0)                \
    X(RNATCDHoldOffTimeout, 0)                   \
    X(HandleRNATime, 0)                          \
    X(IgnoreNotConfigSG, 0)                      \
    X(OptimizeAgentStatesToRouter, 0)            \
    X(EnableACDTimeInterval, 0)                  \
    X(DumpStateXfer, 0)                          \
    X(ZRDPeripheral, 0)

class QTFCtrlBlock : public StdObject {
    DECLARE_STD_CLASS(QTFCtrlBlock)

  public:
    // Factory constructor (receiving side of state transfer): number -1, no handle, empty name.
    QTFCtrlBlock();
    QTFCtrlBlock(int32_t qtfNumber, uint8_t xrbHandle, std::string xrbClientName);
    ~QTFCtrlBlock() override;

    void DefineFields(int16_t version, int32_t withStatics) override;
    // Before a state is sent: a claimed block without its peripheral takes it by its peripheral ID, so the
    // link travels with the block.
    void TransferSetup(int16_t version) override;
    // A received block joins the process's blocks (in place of the receiving side's own) and links its
    // peripheral to itself again.
    void TransferComplete(int16_t version) override;

    // "SideA" for 1, "SideB" for 2, "Side-Unknown" otherwise.
    static const char* SideName(int32_t side);

    // One side reported in (present 1) or out of service (0); restarts the linked peripheral's link when
    // no side was active and one is present, or the active side went away.
    void SetQTFPresentState(int32_t sideIsA, int32_t present);

    // Refuses (0, no change) a value below the longest connected time.
    int32_t SetMaxRouterCallKeyObjDuration(int32_t seconds);
    // Ignored for client types 13 and 15; above 0 stored and the timer (re)started, else 0 and cancelled.
    void SetAgentDataSyncTime(int32_t value);

    int32_t GetPeripheralEnabled() const { return m_PeripheralEnabled; }
    void SetPeripheralEnabledValue(int32_t value) { m_PeripheralEnabled = value; }
    PeripheralBase* GetPeripheral() const { return m_Peripheral; }
    void SetPeripheral(PeripheralBase* peripheral) { m_Peripheral = peripheral; }
    int32_t GetPeripheralID() const { return m_PeripheralID; }
    void SetPeripheralIDValue(int32_t id) { m_PeripheralID = id; }
    int32_t GetClientType() const { return m_ClientType; }
    void SetClientType(int32_t type) { m_ClientType = type; }
    int32_t GetQTFNumber() const { return m_QTFNumber; }
    uint8_t GetXRBHandle() const { return m_XRBHandle; }
    std::string GetXRBClientName() const { return m_XRBClientName; }
    int32_t GetQTFSideAPresent() const { return m_QTFSideAPresent; }
    int32_t GetQTFSideBPresent() const { return m_QTFSideBPresent; }
    int32_t GetQTFIdentifierAllocated() const { return m_QTFIdentifierAllocated; }
    void SetQTFIdentifierAllocated(int32_t on) { m_QTFIdentifierAllocated = on; }
    int32_t GetActiveSide() const { return m_ActiveSide; }
    void SetActiveSide(int32_t side) { m_ActiveSide = side; }
    int32_t GetAgentDataSyncTime() const { return m_AgentDataSyncTime; }
    int32_t GetMaxRouterCallKeyObjDuration() const { return m_MaxRouterCallKeyObjDuration; }
    int32_t GetParentPeripheralID() const { return m_ParentPeripheralID; }
    void SetParentPeripheralID(int32_t id) { m_ParentPeripheralID = id; }
    int32_t GetExtendedAgentPeripheral() const { return m_ExtendedAgentPeripheral; }
    void SetExtendedAgentPeripheral(int32_t on) { m_ExtendedAgentPeripheral = on; }
    void ClearSide(int32_t sideIsA) { (sideIsA ? m_QTFSideAPresent : m_QTFSideBPresent) = 0; }

#define QVO_QTF_FIELD_ACCESS(Name, initial) \
    int32_t Get##Name() const {             \
        return m_##Name;                    \
    }                                       \
    void Set##Name(int32_t value) {         \
        m_##Name = value;                   \
    }
    QVO_QTF_CALL_CONTROL_FIELDS(QVO_QTF_FIELD_ACCESS)
#undef QVO_QTF_FIELD_ACCESS

    // The agent data synchronisation timer: (re)started with a period, or cancelled (period 0).
    static std::function<void(int32_t period)>& AgentDataSyncTimer();

  private:
    int32_t m_PeripheralEnabled = 0;
    PeripheralBase* m_Peripheral = nullptr;
    int32_t m_PeripheralID = -1;
    int32_t m_ClientType = -1;
    int32_t m_QTFNumber = -1;
    uint8_t m_XRBHandle = kQtfNoHandle;
    std::string m_XRBClientName;
    int32_t m_QTFSideAPresent = 0;
    int32_t m_QTFSideBPresent = 0;
    int32_t m_QTFIdentifierAllocated = 0;
    int32_t m_ActiveSide = kQtfSideNone;
    int32_t m_AgentDataSyncTime = 0;
    int32_t m_MaxRouterCallKeyObjDuration = 21600;
    int32_t m_ParentPeripheralID = -1;
    int32_t m_ExtendedAgentPeripheral = 0;
#define QVO_QTF_FIELD_MEMBER(Name, initial) int32_t m_##Name = initial;
    QVO_QTF_CALL_CONTROL_FIELDS(QVO_QTF_FIELD_MEMBER)
#undef QVO_QTF_FIELD_MEMBER
};

// Every QTF block of the process, in creation order.
class QTFCtrlBlocks : public QtfControlBlocks {
  public:
    // The blocks every built block registers with and every received block joins (one per process; the
    // last one set, none by default).
    static QTFCtrlBlocks* ProcessBlocks();
    void SetAsProcessBlocks();
    // Handle of an XRB client by name (255: no such client).
    using HandleLookup = std::function<uint8_t(const std::string& clientName)>;
    // A peripheral of the control block by ID, or none.
    using PeripheralFinder = std::function<PeripheralBase*(int32_t peripheralID)>;

    QTFCtrlBlocks();
    ~QTFCtrlBlocks() override;

    // Normal operation: a block for every N of 1..32 whose client "qtfN" has a handle.
    void Init(const HandleLookup& lookup);
    // Playback: a block for every N of 1..33 (unlike normal operation, 33 numbers), with the handle of
    // client "qtfN" as the recorded node's registry has it (`recorded` → -1 when the key or value is
    // missing); a number without a recorded handle gets 255, never the handle of the number before.
    void InitPlayback(const std::function<int32_t(const std::string& clientName)>& recorded);
    // Test output without XRB: five blocks, handle = number, the fifth present on the own side.
    void InitTestBlocks(int32_t ownSideIsA);
    bool IsInitialized() const { return m_Initialized; }
    // Every block destroyed and the blocks uninitialised again (the next use builds them anew; tests).
    void Clear();
    size_t Count() const { return m_Blocks.size(); }
    QTFCtrlBlock* At(size_t index) const { return index < m_Blocks.size() ? m_Blocks[index] : nullptr; }
    // Adds a built block, registered for state transfer (tests).
    void Add(std::unique_ptr<QTFCtrlBlock> block);
    // A block received by state transfer: the first of a receive takes the place of every block of this
    // side (retired: destroyed when the receive is accepted, back when it is refused).
    void AdoptReceived(QTFCtrlBlock* block);
    // A block being destroyed leaves the blocks.
    void Forget(QTFCtrlBlock* block);

    // QtfControlBlocks: the first unallocated block of the peripheral ID, claimed; or none (traced).
    QTFCtrlBlock* Allocate(int32_t peripheralID) override;
    void Release(QTFCtrlBlock* block) override;
    std::vector<int32_t> SimplifiedVRUPeripheralIDs() override;

    QTFCtrlBlock* FindByXRBHandle(uint8_t handle);
    QTFCtrlBlock* FindByQTFNumber(int32_t number);
    QTFCtrlBlock* FindByPeripheralClientType(int32_t peripheralID, int32_t clientType);

    // The KQ's client type from the blocks' types (cached once computed); sets the WBXR flag where due.
    int32_t GetKQClientType();
    // The type of the first block whose type differs from `clientType`, else `clientType`.
    int32_t GetOtherClientType(int32_t clientType);

    // Every block's side taken as gone (SetQTFPresentState absent) and reported out of service.
    void ResetAllClientStatus(int32_t sideIsA);
    // The partner dropped out of synchronisation: the side's present flags cleared; peripherals active on
    // that side restart their link.
    void ClearSidePresent(int32_t sideIsA);
    // XRB client status (1 in service, 2 out) of a handle → true when a QTF block took it.
    bool ClientStatus(bool sideA, uint8_t handle, uint32_t status);

    // A value of a QTF's generic data ("PeripheralID", "PeripheralEnabled", "ClientType",
    // "ParentPeripheralID") changed for QTF number N.
    void GenericDataChanged(int32_t qtfNumber, const std::string& valueName, int32_t value);

    void SetPeripheralFinder(PeripheralFinder finder) { m_FindPeripheral = std::move(finder); }
    PeripheralBase* FindPeripheral(int32_t peripheralID) const {
        return m_FindPeripheral ? m_FindPeripheral(peripheralID) : nullptr;
    }
    // The process-wide WBXR flag is set.
    void SetWBXRHook(std::function<void()> hook) { m_SetWBXR = std::move(hook); }
    // A process-status report (side, handle, state 2: out of service).
    void SetProcessStatusHook(std::function<void(int32_t sideIsA, uint8_t handle, int32_t state)> hook) {
        m_ProcessStatus = std::move(hook);
    }

  private:
    bool Uninitialized(const char* operation);
    QTFCtrlBlock* Build(int32_t number, uint8_t handle, std::string name);
    static void RestoreRetired(StdObjectBase* older);

    // Owned (received blocks included); each registered for state transfer.
    std::vector<QTFCtrlBlock*> m_Blocks;
    // The blocks a receive in progress retired, and the number of that receive.
    std::vector<QTFCtrlBlock*> m_Retired;
    int32_t m_RetiredKQClientType = -1;
    uint32_t m_ReceiveNumber = 0;
    bool m_Initialized = false;
    int32_t m_KQClientType = -1;
    PeripheralFinder m_FindPeripheral;
    std::function<void()> m_SetWBXR;
    std::function<void(int32_t, uint8_t, int32_t)> m_ProcessStatus;
};
