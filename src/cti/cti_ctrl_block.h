// CTI control blocks: one CTICtrlBlock per CTI server client (the duplexed CTI server process "tlqsrv",
// reached through XRB under one client handle). The block chooses which side of the CTI server QVO works
// with, walks that side from CTI_NULL through CTI_IDLE (configuration download) to CTI_ACTIVE, watches it
// with time-outs and falls back to CTI_NULL and retries when anything goes wrong. Every block is a
// registered object of the model (state transfer and the checksum reach it); the list of blocks is kept
// in creation order and rebuilt on a receiving side as the blocks arrive. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/object/std_object.h"
#include "foundation/object/timer.h"

class CTICtrlBlock;
class LockObject;
class QVOOutput;

// Where the CTI blocks trace (level 0 through the LNQ trace, 4 or 8 through the controller's trace front
// end) and raise their LNQ events (the id, the integer arguments, then an optional text). Tests replace
// the sinks.
using CtiTraceSinkFn = std::function<void(uint32_t level, const std::string& text)>;
CtiTraceSinkFn& CtiTraceSink();
void CtiTrace(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
using CtiEventSinkFn =
    std::function<void(uint32_t id, const std::vector<int32_t>& numbers, const char* text)>;
CtiEventSinkFn& CtiEventSink();
void CtiEvent(uint32_t id, const std::vector<int32_t>& numbers = {}, const char* text = nullptr);
// Where the CTI channel's messages go: the block's XRB handle, the message type and the body (CTI number
// first). The default builds them with QVOOutput for the CTI server (class 17).
using CtiSendFn = std::function<void(uint8_t handle, uint8_t type, const uint8_t* body, size_t length)>;
CtiSendFn& CtiSendSink();

// States of a block.
inline constexpr int32_t CTI_NULL = 0;
inline constexpr int32_t CTI_IDLE = 1;
inline constexpr int32_t CTI_ACTIVE = 2;
// Sides of the CTI server.
inline constexpr int32_t kCtiSideNone = 0;
inline constexpr int32_t kCtiSideA = 1;
inline constexpr int32_t kCtiSideB = 2;
inline constexpr uint8_t kCtiNoHandle = 255;
inline constexpr const char* kCtiClientName = "tlqsrv";

// LNQ events of the blocks and the channel.
inline constexpr uint32_t kEventCtiActive = 0x6108C020;           // text "SideA"/"SideB"
inline constexpr uint32_t kEventCtiOutOfService = 0xE108C021;     // none
inline constexpr uint32_t kEventCtiRetriesUsedUp = 0x61080078;    // CTI number, retries, delay
inline constexpr uint32_t kEventCtiActiveTimeout = 0x6108007A;    // CTI number
inline constexpr uint32_t kEventCtiBadSetState = 0xE108C01C;      // state
inline constexpr uint32_t kEventCtiBadIdleCheck = 0xE108C01D;     // state
inline constexpr uint32_t kEventCtiBadHeartBeat = 0xE108C01E;     // state
inline constexpr uint32_t kEventCtiIdleInvalidSide = 0x21080077;  // side, CTI number
inline constexpr uint32_t kEventCtiErrorAck = 0xA1088069;         // CTI number, request type, state
inline constexpr uint32_t kEventCtiTypeNotHandled = 0xE108C01B;   // class byte, type name

// The block's timer; type 1 flushes the buffered agent events (the only type).
class CTICtrlBlockTimer : public Timer {
    DECLARE_STD_CLASS(CTICtrlBlockTimer)
  public:
    CTICtrlBlockTimer() = default;
    CTICtrlBlockTimer(CTICtrlBlock* block, int32_t type) : m_CTICtrlBlock(block), m_Type(type) {}
    void DefineFields(int16_t version, int32_t withStatics) override;

    void Reschedule() override;
    void Cancel() override;
    void WriteName(char* buffer, size_t bufferSize) override;
    void Execute() override;
    virtual void StartSeconds(uint32_t seconds);
    virtual void StartSecondsOnBoundary(uint32_t seconds);
    virtual void StartMilliseconds(uint32_t milliseconds);

    CTICtrlBlock* m_CTICtrlBlock = nullptr;
    int32_t m_Type = 0;
    int32_t m_Pending = 0;
};

class CTICtrlBlock : public StdObject {
    DECLARE_STD_CLASS(CTICtrlBlock)
  public:
    // Factory constructor (receiving side of state transfer): number -1, no handle.
    CTICtrlBlock();
    CTICtrlBlock(int32_t ctiNumber, uint8_t xrbHandle, std::string xrbClientName);
    ~CTICtrlBlock() override;
    void DefineFields(int16_t version, int32_t withStatics) override;
    // A received block joins the list of blocks (in the order the state holds them).
    void TransferComplete(int16_t version) override;

    // ---- the list of blocks ----
    // Handle of an XRB client by name (255: none).
    using HandleLookup = std::function<uint8_t(const std::string& clientName)>;
    // Creates the blocks once: block 1 for the client "tlqsrv" when XRB knows it (output through XRB),
    // else block 1 with handle 1, present on the own side (pipe input); traced when blocks exist.
    static void Init(const HandleLookup& lookup);
    // A model received from the partner: its blocks arrived already; the list counts as initialised.
    static void MarkInitialized() { s_Initialized = true; }
    static bool IsInitialized() { return s_Initialized; }
    static CTICtrlBlock* FindByCTINumber(int32_t number);
    static CTICtrlBlock* FindByXRBHandle(uint32_t handle);
    // Every block, in creation order (the blocks stay owned by the model).
    static std::vector<CTICtrlBlock*> GetCTICtrlBlockList() { return s_Blocks; }
    // Asks XRB to report the client status of every block's handle (class 0 checkpoint type 9).
    static void RegisterXRBClientStatus();
    static void SendHeartBeats();
    static void CheckIdleTimeout(int32_t nullTimeout, int32_t idleTimeout, int32_t activeTimeout);
    // After a clock tick that jumps: every active block's silence counts from `now` (the model's clock
    // says nothing of the time that passed across the jump).
    static void RestartSilenceClocks(uint64_t now);
    static void ResetAllClientStatus(bool sideA);
    static void SetPartnerSideOutOfService(bool sideA);
    // XRB client status (1 in service, 2 out) of a handle → true when a block took it for the side.
    static bool ClientStatus(bool sideA, uint8_t handle, uint32_t status);
    // Seconds CTI servers were active in the interval that began at intervalStart (capped per block at
    // minutes x 60); GetActiveTimeInHalfHour treats minutes 0 as 30.
    static int32_t GetActiveTimeInHalfHour(uint64_t intervalStart, bool reset, int32_t minutes);
    static int32_t GetActiveTimeInInterval(uint64_t intervalStart, int32_t minutes, bool reset);
    // Appends a built, registered block to the list (Init, and tests).
    static void AddBlock(CTICtrlBlock* block);
    // Forgets every block without destroying it (tests; the model owns the blocks).
    static void ForgetAll();

    // ---- one block ----
    void SetState(int32_t state);
    // Chooses the side to work with; returns the previous one.
    int32_t IdleCTI();
    void SetCTIPresentState(bool sideA, int32_t present);
    bool IsPresent() const { return m_State == CTI_ACTIVE || m_CTISideAPresent || m_CTISideBPresent; }

    int32_t GetState() const { return m_State; }
    int32_t GetActiveSide() const { return m_ActiveSide; }
    void SetActiveSide(int32_t side) { m_ActiveSide = side; }
    int32_t GetCTINumber() const { return m_CTINumber; }
    uint8_t GetXRBHandle() const { return m_XRBHandle; }
    std::string GetXRBClientName() const { return m_XRBClientName; }
    static const char* StateName(int32_t state);
    const char* GetStateName() const { return StateName(m_State); }
    uint64_t GetStateInitTime() const { return m_StateInitTime; }
    uint64_t GetLastCTINotification() const { return m_LastCTINotification; }
    uint64_t GetCTIIdleDelayRestartTime() const { return m_CTIIdleDelayRestartTime; }
    int32_t GetIdleTransactionID() const { return m_IdleTransactionID; }
    int32_t GetStartupRetries() const { return m_StartupRetries; }
    bool IsCTISideAPresent() const { return m_CTISideAPresent != 0; }
    bool IsCTISideBPresent() const { return m_CTISideBPresent != 0; }
    int32_t GetActiveCTIServerTimeHalf() const { return m_ActiveCTIServerTimeHalf; }
    void ClearActiveCTIServerTimeHalf() { m_ActiveCTIServerTimeHalf = 0; }
    bool GetCTIStateUpdateHoldOff() const { return m_CTIStateUpdateHoldOff != 0; }
    void SetLastCTINotification();
    void SetCTIStateUpdateHoldOff() { m_CTIStateUpdateHoldOff = 1; }
    int32_t NextIdleTransactionID() { return ++m_IdleTransactionID; }
    CTICtrlBlockTimer* GetFlushAgentEventTimer() const { return m_FlushAgentEventTimer; }

    // ---- the buffer of agent events (cti_agent_event_buffer.cpp) ----
    // Agent event records go to the CTI server in one CTI_AGENT_EVENT message (type 14: CTI number, record
    // count, the records) per flush period. The buffer is not transferred: a side that takes the blocks
    // over starts without one.
    // The "QVOOutput" lock of the buffer: the caller holds it while it reserves and fills a record.
    LockObject* GetAgentEventLock() const { return m_AgentEventLock; }
    // Space for one record of `length` bytes in the open message. Without an open message one is opened
    // and the flush timer started (CTIAgentEventFlushTimeoutInMilliSeconds); a message that is full is
    // sent and continued in a new one with the header repeated. Null for a kind other than 0, or a record
    // that fits no message (nothing counted then).
    uint8_t* ReserveAgentEventRecord(int32_t length, uint16_t kind);
    // The flush timer's work: the open message, when it holds records, is sent under the lock and
    // forgotten, and the timer cancelled. Nothing without records.
    void FlushAgentEvents();
    int32_t GetBufferedRecordCount() const { return m_BufferedRecordCount; }

    // ---- the channel's own messages (cti_channel.cpp) ----
    // side 1 (A) or 2 (B); any other raises the invalid-side event and sends nothing.
    void SendSetIdleReq(int32_t side, bool withTransactionID);
    void SendSetActiveReq();
    void MakeCTIStandby();
    void SendHeartBeatEvent();
    void SendTimeNotificationEvent(uint32_t time, bool newHalfHour);
    bool SendMaintenanceModeRequest(int32_t side);
    bool SendMaintenanceModeInProgress(int32_t flag, int32_t value);
    // Reserves the 20-byte header of a CTI_CONFIGURE_REQ in an open output: the CTI number, the update
    // kind (2 and 3 as given, any other 1), the table, the record count (the output's 4-byte count) and
    // the incremental flag. Returns the header from the update kind on; null when it does not fit.
    uint8_t* ReserveConfigUpdateHeader(QVOOutput& output, int32_t updateKind, int32_t table,
                                       int32_t incremental);

  private:
    // The entry actions of CTI_NULL (steps of the restart).
    void EnterNull(uint64_t now);
    void LeaveActive(uint64_t now, uint64_t activeSince);
    void ReportOutOfService();
    static int32_t ActiveTimeOf(uint64_t intervalStart, int32_t minutes, bool reset);

    int32_t m_CTINumber = -1;
    int32_t m_State = CTI_NULL;
    uint64_t m_StateInitTime = 0;
    uint64_t m_LastCTINotification = 0;
    uint64_t m_CTIIdleDelayRestartTime = 0;
    int32_t m_StartupRetries = 0;
    int32_t m_IdleTransactionID = 0;
    uint8_t m_XRBHandle = kCtiNoHandle;
    std::string m_XRBClientName;
    int32_t m_CTISideAPresent = 0;
    int32_t m_CTISideBPresent = 0;
    int32_t m_ActiveSide = kCtiSideNone;
    int32_t m_ActiveCTIServerTimeHalf = 0;
    int32_t m_BufferedRecordCount = 0;        // not transferred
    QVOOutput* m_AgentEventBuffer = nullptr;  // not transferred
    CTICtrlBlockTimer* m_FlushAgentEventTimer = nullptr;
    int32_t m_CTIStateUpdateHoldOff = 0;
    LockObject* m_AgentEventLock = nullptr;  // not transferred

    static inline bool s_Initialized = false;
    static inline std::vector<CTICtrlBlock*> s_Blocks;
};

// Whole seconds from `then` to `now`, rounded: a signed difference clamped at 0 (an instant in the future
// has not passed yet).
int64_t CtiElapsedSeconds(uint64_t then, uint64_t now);
