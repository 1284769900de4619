// Internal state of the FWZ library: the connection control block (FwzControlBlock), the process-wide
// global state with its 16 locked lookup lists, and the functions the FWZ sources share. Nothing here is
// part of the interface in fwz.h; callers only ever see connection identifiers.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/event.h"
#include "platform/io_event.h"
#include "transport/common/completion_port.h"
#include "transport/fwz/fwz.h"
#include "transport/fwz/fwz_qos.h"
#include "transport/fwz/fwz_socket.h"
#include "transport/fwz/runtime/fwz_rtt.h"
#include "transport/fwz/runtime/fwz_timer.h"

constexpr uint32_t FWZ_TRANSPORT_TCP = 1;
constexpr uint32_t FWZ_TRANSPORT_GJV = 2;

// Mode bits of a control block.
constexpr uint32_t FWZ_MODE_HEADER_PENDING = 0x1;
constexpr uint32_t FWZ_MODE_TCP_ONLY = 0x2;
constexpr uint32_t FWZ_MODE_FRAGMENT_IN_PROGRESS = 0x400;
constexpr uint32_t FWZ_MODE_PRE_QOS_FIRST = 0x800;

constexpr uint8_t FWZ_QOS_VERSION_PRE_QOS = 0;
constexpr uint8_t FWZ_QOS_VERSION_1 = 1;
constexpr int32_t FWZ_HEARTBEAT_COUNTDOWN = 5;
constexpr size_t kFwzAcceptQueueLimit = 15;

// One connection, listener or connection attempt. Created by new, freed only when its reference count is 0
// and it is in no list. Fields other than the atomics change only with the block locked (found).
class FwzControlBlock {
  public:
    FwzControlBlock(uint32_t id, const FWZ_QOS& completedQos);
    ~FwzControlBlock();
    FwzControlBlock(const FwzControlBlock&) = delete;
    FwzControlBlock& operator=(const FwzControlBlock&) = delete;

    bool IsThreaded() const { return m_inList.load() != 0; }
    int32_t GetRefCount() const { return m_lRefCount.load(); }
    bool QosEnabled() const { return m_qosVersion == FWZ_QOS_VERSION_1; }
    bool HasHeartbeats() const { return m_heartbeatInterval != FWZ_NO_HEARTBEATS; }
    bool TcpOnly() const { return (m_mode.load() & FWZ_MODE_TCP_ONLY) != 0; }
    uintptr_t Key() { return reinterpret_cast<uintptr_t>(this); }

    std::atomic<uint32_t> m_inList{0};
    int m_client = 0;
    std::atomic<uint32_t> m_up{0};
    std::atomic<int32_t> m_lRefCount{0};
    uint32_t m_id;
    FwzControlBlock* m_next = nullptr;
    int m_listener = 0;
    sockaddr_in m_local{};
    platform::Event* m_userBrokenEvent = nullptr;
    platform::IoEvent m_firstHeartbeat{true, false};
    // The heartbeat thread's done event from StartThread (set as the thread ends); null when none was
    // started.
    std::shared_ptr<platform::Event> m_heartbeatThread;
    uint32_t m_breakReason = 0;
    uint32_t m_disconnectQueuedTick = 0;
    uint32_t m_transport = FWZ_TRANSPORT_TCP;
    sockaddr_in m_remote{};
    platform::IoEvent m_evConnBroken{true, false};
    // GJV only: the process identifiers of the local and the remote connection socket, and the remote
    // socket's port (the local one's is m_local's).
    uint32_t m_gjvLocalProcessId = 0;
    uint32_t m_gjvRemoteProcessId = 0;
    uint16_t m_gjvRemotePort = 0;

    // Listener only.
    std::deque<FwzControlBlock*> m_acceptQueue;
    std::recursive_mutex m_lock;  // the block's own lock (accept queue)
    platform::IoEvent m_acceptEvent{true, false};
    bool m_tcpListenStarted = false;
    std::atomic<uint32_t> m_accepting{0};
    platform::IoEvent m_tcpListenDone{true, false};      // set as the listen loop ends (wakes Accept)
    std::shared_ptr<platform::Event> m_tcpListenThread;  // StartThread's done event: the thread has ended
    bool m_gjvListenStarted = false;
    platform::IoEvent m_gjvListenDone{true, false};      // set as the GJV listen loop ends (wakes Accept)
    std::atomic<bool> m_gjvListenEndedFirst{false};      // it ended on its own, not by the listener's break
    std::shared_ptr<platform::Event> m_gjvListenThread;  // StartThread's done event of the GJV listen thread

    std::atomic<uint32_t> m_mode{0};
    int m_socket = -1;  // TCP (or listen) descriptor until attached, then owned by m_io
    std::shared_ptr<FwzSocket> m_io;
    int m_udpSocket = -1;
    sockaddr_in m_localHeartbeat{};
    sockaddr_in m_remoteHeartbeat{};
    uint16_t m_heartbeatInterval = FWZ_NO_HEARTBEATS;  // milliseconds
    uint8_t m_heartbeatCount = 5;
    std::atomic<int32_t> m_heartbeatCountdown{FWZ_HEARTBEAT_COUNTDOWN};
    std::atomic<uint32_t> m_heartbeatsSent{0};
    std::atomic<uint32_t> m_heartbeatsMissed{0};
    std::atomic<uint32_t> m_heartbeatsLate{0};
    std::atomic<uint32_t> m_lastHeartbeatSeq{0};
    uint8_t m_savedHeader[4]{};
    std::atomic<bool> m_monitorRegistered{false};
    platform::IoSemaphore m_hSocketSendSemaphore{32768};
    platform::IoSemaphore m_hSocketRecvSemaphore{1};
    uint8_t m_qosVersion = FWZ_QOS_VERSION_PRE_QOS;
    uint8_t m_priority = 0;
    FwzRttState m_rtt;
    FWZ_QOS m_qos{};
    FwzFlowSpec m_sendFlow;
    FwzFlowSpec m_recvFlow;
    std::atomic<uint32_t> m_qosQueryStarted{0};
    FwzTimer m_timers[3];  // RTT probe, acknowledgement, QoS check

    uint8_t m_rttProbePacket[kFwzRttPacketSize]{};
    uint8_t m_ackProbePacket[kFwzRttPacketSize]{};
    std::unique_ptr<TcpSend> m_rttProbeSend;
    std::unique_ptr<TcpSend> m_ackProbeSend;

    // Statistics (system time in 100 ns units for the times).
    uint64_t m_upTime = 0;
    uint64_t m_periodStart = 0;
    std::atomic<uint64_t> m_packetsSent{0}, m_bytesSent{0}, m_packetsReceived{0}, m_bytesReceived{0};
    std::atomic<uint64_t> m_periodBytesSent{0}, m_periodBytesReceived{0};
    uint32_t m_qosReallocations = 0;
    bool m_statisticsTraced = false;

    // Trace timings of the connection trace (ticks).
    uint32_t m_connectStartTick = 0;
    uint32_t m_handshakeStartTick = 0;
    uint32_t m_handshakeEndTick = 0;
};

// Global state of the library, one per process.
struct FwzGlobalState {
    std::atomic<int32_t> startCount{0};
    std::atomic<uint32_t> nextId{0};
    FwzControlBlock* lists[16]{};
    std::recursive_mutex listLocks[16];
    uint32_t processId = 0;
    std::atomic<uint16_t> nextHeartbeatPort{39500};
    bool qosProviderFound = false;
    int appSupportsPolicyQos = 0;
    CIOPortThreadPool pool;
    FwzTimerManager timers;
    FwzEventPool eventPool;
};

FwzGlobalState& FwzGlobal();
bool FwzStarted();
uint32_t FwzSetLastError(uint32_t code);

// Control block lists. Find returns the block with its list locked, or null; Unlock leaves that lock.
FwzControlBlock* FwzFindBlock(uint32_t id);
void FwzUnlockBlock(FwzControlBlock* cb);
// Decrements the reference count of a block by identifier (the block must exist and hold a reference).
void FwzReleaseReference(uint32_t id);
uint32_t FwzNextId();
FwzControlBlock* FwzNewBlock(const FWZ_QOS& completedQos);
void FwzInsertBlock(FwzControlBlock* cb);
void FwzUnlinkBlock(FwzControlBlock* cb);
// Breaks the connection (block locked) → the break reason, the first one when already broken.
uint32_t FwzBreakConnection(FwzControlBlock* cb, uint32_t reason);
uint32_t FwzBreakConnectionById(uint32_t id, uint32_t reason);
// Breaks the connection after a transport error of a call holding a reference and drops that reference
// → the break reason (0xE103000C when the block has gone).
uint32_t FwzBreakAndRelease(uint32_t id, uint32_t error);
// Waits for a unit of the semaphore or the connection's break → 0, or 0xE103001F when broken.
uint32_t FwzWaitSemaphore(platform::IoSemaphore& semaphore, platform::IoEvent& broken);
// Closes and frees an unlinked, unreferenced block: FwzCloseBlock, then FwzFreeBlock.
void FwzCloseAndFree(FwzControlBlock* cb, uint32_t reason);
// A listener's break and the end of its listen threads and queued connections; a connection's break and
// the end of its heartbeat thread.
void FwzCloseBlock(FwzControlBlock* cb, uint32_t reason);
// Destroys a closed block.
void FwzFreeBlock(FwzControlBlock* cb);
void FwzBreakListen(FwzControlBlock* cb, uint32_t reason);
uint32_t FwzAcceptFromQueue(FwzControlBlock* listener, uint32_t timeoutMs, platform::Event* brokenEvent,
                            sockaddr_in* remote, uint32_t* id);
void FwzQueueAccepted(FwzControlBlock* listener, FwzControlBlock* cb);
void FwzUnregisterMonitor(FwzControlBlock* cb);
uint32_t FwzRegisterMonitor(FwzControlBlock* cb);
void FwzStopMonitor();
void FwzTimerExpiry(const FwzTimer& timer);
void FwzScheduleTimer(FwzControlBlock* cb, uint32_t number, uint32_t seconds);
void FwzCancelTimer(FwzControlBlock* cb, uint32_t number);
// Waits without limit for the done event of a thread started through StartThread (null: none started).
void FwzWaitThreadEnd(const std::shared_ptr<platform::Event>& done);

// Address text "[%d.%d.%d.%d]/[%d]".
std::string FwzAddressText(const sockaddr_in& address);

// TCP (fwz_tcp.cpp).
int FwzIsLocalAddress(const sockaddr_in& address);
uint32_t FwzTcpConnect(const sockaddr_in* local, const sockaddr_in* remote, uint32_t heartbeatInterval,
                       platform::Event* brokenEvent, uint32_t timeoutMs, uint32_t* id, uint32_t flags,
                       const FWZ_QOS* qos);
uint32_t FwzTcpListen(FwzControlBlock* listener);
uint32_t FwzInitializeConnection(FwzControlBlock* cb);
uint32_t FwzEnableKeepAlive(FwzControlBlock* cb);
int FwzSocketInputAvailable(int fd, uint32_t seconds, uint32_t milliseconds);
void FwzCloseSocket(FwzControlBlock* cb);
uint32_t FwzTcpGetSockOption(FwzControlBlock* cb, int level, int option, void* value, uint32_t* length);
uint32_t FwzTcpSetSockOption(FwzControlBlock* cb, int level, int option, const void* value, uint32_t length);
// Blocking helpers (block unlocked, reference held): exactly n bytes; up to n bytes; a list of buffers.
uint32_t FwzTcpReceiveExact(FwzControlBlock* cb, void* data, uint32_t size);
uint32_t FwzTcpReceiveSome(FwzControlBlock* cb, void* data, uint32_t size, uint32_t* received);
uint32_t FwzTcpSendBuffers(FwzControlBlock* cb, const asio::const_buffer* buffers, size_t count);
// 1 when bytes of the connection wait to be received (read ahead or in the socket), within the time.
int FwzInputReady(FwzControlBlock* cb, uint32_t milliseconds);

// Framing and handshake (fwz_packet.cpp).
uint32_t FwzClientHandshake(FwzControlBlock* cb, uint32_t attempt);
uint32_t FwzServerHandshake(FwzControlBlock* cb);
// The packet calls take the block locked and return with it unlocked.
uint32_t FwzTcpReceive(FwzControlBlock* cb, uint8_t* buffer, uint32_t size);
uint32_t FwzTcpSend(FwzControlBlock* cb, const uint8_t* packet, uint32_t count);
uint32_t FwzTcpSendFragment(FwzControlBlock* cb, const uint8_t* packet, uint32_t offset, uint32_t length);
// FwzTrySend on a TCP connection.
uint32_t FwzTcpTrySend(FwzControlBlock* cb, const uint8_t* packet, uint32_t count, uint32_t* sent);
uint32_t FwzTcpReceiveAsync(FwzControlBlock* cb, uint8_t* buffer, uint32_t size, FwzReceiveRoutine routine,
                            uintptr_t value);
uint32_t FwzTcpSendAsync(FwzControlBlock* cb, const uint8_t* packet, FwzSendRoutine routine, uintptr_t value);

// Heartbeats and RTT (fwz_heartbeat.cpp).
int FwzStartHeartbeatThread(FwzControlBlock* cb);
int FwzWaitForFirstHeartbeat(FwzControlBlock* cb);
uint32_t FwzBindHeartbeatSocket(FwzControlBlock* cb);
void FwzTraceStatistics(FwzControlBlock* cb);
void FwzRttProbeTimer(FwzControlBlock* cb);
void FwzAckTimer(FwzControlBlock* cb);
void FwzQosCheckTimer(FwzControlBlock* cb);
void FwzFillStatistics(FwzControlBlock* cb, FWZ_STATS* stats, uint32_t* error);
