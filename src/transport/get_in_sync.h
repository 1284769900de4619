// Get-in-sync: when a process of a duplexed pair starts, decides whether it builds a fresh model or takes
// the running partner's model, and carries out the state transfer in the second case. Driven by the XRB
// clock ticks (class 0 type 2) and three checkpoint messages of class 11 that both sides receive in one
// common order: GIS (type 1), GISR (type 2, the answer) and GISU (type 3, a GIS that could not be
// delivered). After the handshake the side stays INITIALIZED and answers a restarting partner's GIS by
// sending it the state.
//
// GIS body (24 bytes + data), little-endian:
//   0 u8 side of the sender (1 = A, 2 = B)   1 u8 client handle   2 u16 state version   4 u32 token
//   8 u64 deadline (clock units of 100 ns)   16 u32 data size   20 4 bytes reserved   24 data
// GISR body (8 bytes): 0 side, 1 client handle, 2 u16 state version, 4 u32 token of the answered GIS.
// GISU body (read): 0 side, 1 client handle, 4 u32 token.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TransferBuilder;

namespace gis {

inline constexpr uint8_t kClass = 11;
inline constexpr uint8_t kTypeGis = 1;
inline constexpr uint8_t kTypeGisr = 2;
inline constexpr uint8_t kTypeGisu = 3;

inline constexpr size_t kSideOffset = 0;
inline constexpr size_t kClientOffset = 1;
inline constexpr size_t kVersionOffset = 2;
inline constexpr size_t kTokenOffset = 4;
inline constexpr size_t kDeadlineOffset = 8;
inline constexpr size_t kDataSizeOffset = 16;
inline constexpr size_t kReservedOffset = 20;
inline constexpr size_t kGisHeaderSize = 24;
static_assert(kReservedOffset + 4 == kGisHeaderSize);
inline constexpr size_t kGisrSize = 8;
inline constexpr size_t kGisuSize = 8;
inline constexpr uint32_t kMaxData = 3988;
static_assert(kGisHeaderSize + kMaxData == 4012, "a GIS with its data fits one XRB message");

inline constexpr uint64_t kDeadlineUnits = 100000000;  // 10 seconds in 100 ns units
inline constexpr uint32_t kTraceBit = 0x20000;         // trace-mask bit of the handshake's detail traces

enum State : int {
    kUninitialized = 0,
    kDelaying = 1,
    kGisSent = 2,
    kCollision1 = 3,
    kCollision2 = 4,
    kAwaitingResponse = 5,
    kInitialized = 6,
};

// InitComplete results.
inline constexpr int kFreshModel = 1;
inline constexpr int kModelReceived = 2;

// Exit code of a side whose XRB goes out of service or whose state receive fails.
inline constexpr uint32_t kExitCode = 100003;

const char* StateName(int state, char* scratch, size_t size);

}  // namespace gis

struct GetInSyncSettings {
    int sideA = 1;
    int duplexed = 1;
    uint8_t client = 0;
    uint16_t stateVersion = 1;
    int serialization = 1;
    uint32_t holdOffSeconds = 0;
    int exitOnChecksumFail = 0;
    int checksumVerify = 1;
    int keepStateFiles = 0;
    int verifyTransferComplete = 0;
    std::string sourceStateFile;
    std::string dumpFile;
    std::vector<uint8_t> data;  // sent with every GIS, at most gis::kMaxData bytes
};

// What the handshake needs from the XRB client and the process. The XRB implementation is
// XrbGetInSyncPort (get_in_sync_xrb.cpp); tests install their own.
class GetInSyncPort {
  public:
    virtual ~GetInSyncPort() = default;
    // A checkpoint of class 11 at priority 1 → 1 when taken.
    virtual int SendCheckpoint(uint8_t type, const uint8_t* body, uint32_t length) = 0;
    // Output to another client of this process's node.
    virtual int Forward(uint8_t client, uint8_t messageClass, uint8_t type, const uint8_t* body,
                        uint32_t length) = 0;
    virtual uint32_t TickCount() = 0;
    virtual int32_t CurrentVtime() = 0;
    // The last XRB clock tick → true when there was one.
    virtual bool LastClockTick(uint64_t* time, int32_t* zoneDelta) = 0;
    // The machine-wide serialisation lock: try without waiting; release.
    virtual bool TryLockSerialization() = 0;
    virtual void UnlockSerialization() = 0;
    // The state channel: blocking receive into / send from a builder → 1 on success.
    virtual int ReceiveState(TransferBuilder* builder) = 0;
    virtual int SendState(TransferBuilder* builder) = 0;
    // Ends a SendState that waits for a receiver that is gone (its call then fails); called from the
    // handshake's thread while the send runs on its own.
    virtual void AbandonStateSend() = 0;
    // The caller's start-up: 1 fresh model, 2 received.
    virtual void InitComplete(int result, uint64_t time, int32_t zoneDelta) = 0;
    // Called with the partner's GIS data before the state is built for sending; after it was built.
    virtual void PrepareToSendState(const uint8_t* /*data*/, uint32_t /*size*/) {}
    virtual void StateBuilt() {}
    // Fatal failure (the process ends); a test port records it and the handshake returns.
    virtual void Fatal(const char* text) = 0;
    virtual void Exit(uint32_t code) = 0;
    virtual void Event(uint32_t id, int32_t i1, int32_t i2) = 0;
    // An event that reports a failed system call: the system error is the event's error (kind 1).
    virtual void SystemErrorEvent(uint32_t id, uint32_t systemError);
    // Runs fn(arg) on a detached worker thread → false when it cannot start (default: StartThread).
    virtual bool StartWorker(void (*fn)(void*), void* arg);
};

class GetInSync {
  public:
    explicit GetInSync(GetInSyncPort* port) : m_Port(port) {}
    ~GetInSync();
    GetInSync(const GetInSync&) = delete;
    GetInSync& operator=(const GetInSync&) = delete;

    // FALSE (after a fatal report) when the data is too large.
    int Setup(const GetInSyncSettings& settings);
    // One XRB message: its decoded header fields and body.
    void Handle(uint8_t flags, int32_t vtime, uint8_t messageClass, uint8_t type, const uint8_t* body,
                uint32_t length);

    int GetState() const { return m_State; }
    bool IsRefusing() const { return m_Refusing.load(); }
    // Waits (bounded) for a running state send to finish → true when none runs.
    bool WaitForSend(uint32_t timeoutMs);

  private:
    void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Fatal(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const char* Side(uint8_t side);
    bool Expired(uint64_t deadline) const { return deadline <= m_ClockTime; }
    uint8_t MySide() const { return m_Settings.sideA ? 1 : 2; }

    void ClockMessage(uint8_t type, int32_t vtime, const uint8_t* body, uint32_t length);
    void GisMessage(uint8_t flags, int32_t vtime, uint8_t type, const uint8_t* body, uint32_t length);
    void OnGis(uint8_t flags, int32_t vtime, const uint8_t* body, uint32_t length);
    void OnGisr(int32_t vtime, const uint8_t* body, uint32_t length);
    void OnGisu(int32_t vtime, const uint8_t* body, uint32_t length);

    void SendGis();
    void SendGisr(uint32_t token, uint64_t deadline);
    void InitializeFresh();
    void Initialized(bool releaseLock);
    void ReceiveState();
    void SendState(int32_t tag);
    static void SendThread(void* arg);
    void SetRefusing(bool on);

    GetInSyncPort* m_Port;
    GetInSyncSettings m_Settings;
    bool m_SetUp = false;
    int m_State = gis::kUninitialized;
    uint64_t m_ClockTime = 0;
    int32_t m_ZoneDelta = 0;
    uint32_t m_MyToken = 0;
    uint64_t m_MyDeadline = 0;
    uint64_t m_PartnerDeadline = 0;
    uint16_t m_PartnerVersion = 0;
    std::vector<uint8_t> m_PartnerData;
    uint32_t m_AnsweredToken = 0;
    uint64_t m_AnsweredDeadline = 0;
    uint32_t m_HoldOffTicks = 0;
    bool m_LockHeld = false;
    bool m_WaitingTraced = false;
    std::atomic<bool> m_Refusing{false};
    char m_Scratch[2][16] = {};
};

// The process's handshake over its XRB client (get_in_sync_xrb.cpp): KWVGetInSynchSetup reads the settings
// below registry key `keyPath` (empty: none) and installs a handshake; GetInSyncMessageHandler is the XRB
// message handler to install for every class.
using GisInitComplete = void (*)(int result, uint64_t time, int32_t zoneDelta);
using GisPrepareToSend = void (*)(const uint8_t* data, uint32_t size);
using GisStateBuilt = void (*)();
int KWVGetInSynchSetup(int sideA, int duplexed, uint8_t client, uint16_t stateVersion,
                       GisInitComplete initComplete, GisPrepareToSend prepare, GisStateBuilt built,
                       const uint8_t* data, uint32_t dataSize, const char* keyPath);
void GetInSyncMessageHandler(const uint8_t* header, uint8_t* body);
