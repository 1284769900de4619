// FWZ: the process's connection-oriented message transport, a C-style interface over TCP through which
// the XRB client reaches the message delivery service. Connections carry FWZ packets (a 4-byte header and
// a body) and are named by 32-bit identifiers; no pointer to a control block leaves the library. Every
// function returns 0 or an error code and also stores that code as the thread's last error.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "platform/event.h"
#include "transport/common/completion_port.h"
#include "transport/common/fwz_error.h"

constexpr uint32_t FWZ_INVALID_ID = 0xFFFFFFFF;
constexpr uint32_t FWZ_NO_TIMEOUT = 0xFFFFFFFF;
constexpr uint32_t FWZ_NO_HEARTBEATS = 0xFFFF;

// Connect and listen flags.
constexpr uint32_t FWZ_FLAG_TCP_ONLY = 0x1;
constexpr uint32_t FWZ_FLAG_PRE_QOS_FIRST = 0x2;  // connect only: the client opens with the pre-QoS handshake

// FWZ_QOS dwFlags bits.
constexpr uint32_t FWZ_QOS_CONTINUE_ON_FAILURE = 0x1;
constexpr uint32_t FWZ_QOS_NO_SIGNALLING = 0x2;
constexpr uint32_t FWZ_QOS_NO_QOS = 0x4;
constexpr uint32_t FWZ_QOS_MANUAL_MARKING = 0x8;

// A caller's QoS description of one connection (96 bytes). Bandwidths in bytes/s, thresholds and increments
// in percent, exceeded time in seconds, ping interval in seconds, history in samples, heartbeat interval in
// ms.
struct FWZ_QOS {
    uint32_t dwFlags;
    uint32_t dwSendBandwidth;
    uint32_t dwSendLatency;
    uint32_t dwSendBWThreashold;
    uint32_t dwSendBWThreasholdExceedTime;
    uint32_t dwSendBWIncrement;
    uint32_t dwSendMaxBWIncrement;
    uint32_t dwSendDSCP;
    uint32_t dwSend802_1p_CoS;
    uint32_t dwRecvBandwidth;
    uint32_t dwRecvLatency;
    uint32_t dwRecvBWThreashold;
    uint32_t dwRecvBWThreasholdExceedTime;
    uint32_t dwRecvBWIncrement;
    uint32_t dwRecvMaxBWIncrement;
    uint32_t dwRecvDSCP;
    uint32_t dwRecv802_1p_CoS;
    uint32_t dwPingInterval;
    uint32_t dwPingHistorySize;
    uint16_t usHeartbeatInterval;
    uint8_t ucHeartbeatCount;
    uint8_t ucPriority;
    uint32_t dwReservedWord;  // returned as 0
    uint32_t dwReserved1;
    uint32_t dwReserved2;
    uint32_t dwReserved3;
};
static_assert(sizeof(FWZ_QOS) == 96, "FWZ_QOS is 96 bytes");

// One RTT history sample of FWZ_STATS: the next node, a reserved 0, the sample in microseconds.
struct FwzRttHistoryNode {
    FwzRttHistoryNode* next;
    uint32_t reserved;
    uint32_t sample;
};

// Connection statistics filled by FWZGetStatistics; owns its history nodes.
class FWZ_STATS {
  public:
    FWZ_STATS() = default;
    FWZ_STATS(const FWZ_STATS&) = delete;
    FWZ_STATS& operator=(const FWZ_STATS&) = delete;
    virtual ~FWZ_STATS() { FreeHistories(); }
    void FreeHistories();

    uint32_t dwReserved = 0;
    uint32_t dwDurationSeconds = 0;
    uint64_t qwBytesSent = 0;
    uint64_t qwPacketsSent = 0;
    uint64_t qwBytesReceived = 0;
    uint64_t qwPacketsReceived = 0;
    uint64_t qwBytesSentPerSecond = 0;
    uint64_t qwBytesReceivedPerSecond = 0;
    uint32_t dwLocalRttMean = 0;  // microseconds
    uint32_t dwQosReallocations = 0;
    double dLocalRttVariance = 0;
    double dLocalRttStdDev = 0;
    uint32_t dwRemoteRttMean = 0;
    double dRemoteRttVariance = 0;
    double dRemoteRttStdDev = 0;
    FwzRttHistoryNode* pLocalHistory = nullptr;   // oldest sample first
    FwzRttHistoryNode* pRemoteHistory = nullptr;  // oldest sample first
};

// Completion routines of the overlapped calls; they run on a completion port worker.
using FwzReceiveRoutine = void (*)(uint32_t error, uint32_t bytesReceived, uint32_t reserved,
                                   uintptr_t value);
using FwzSendRoutine = void (*)(const void* packet, uint32_t error, uint32_t bytesSent, uintptr_t value);

// The calling thread's last error (the platform's thread last error, which every FWZ call also sets).
uint32_t FwzGetLastError();

uint32_t FWZInit(FwzThreadCallback callback, uint32_t maxThreads, uint32_t concurrentThreads,
                 int appSupportsPolicyQos);
uint32_t FWZInitFromRegistry(const char* registryRoot, FwzThreadCallback callback, uint32_t maxThreads,
                             uint32_t concurrentThreads, int appSupportsPolicyQos);
uint32_t FWZCleanup();

// heartbeatInterval in units of 100 ms (0xFFFF: none); brokenEvent may be null; qos may be null.
uint32_t FWZConnect(const sockaddr_in* local, const sockaddr_in* remote, uint32_t heartbeatInterval,
                    platform::Event* brokenEvent, uint32_t* id, uint32_t flags, const FWZ_QOS* qos);
uint32_t FWZConnectTimeout(const sockaddr_in* local, const sockaddr_in* remote, uint32_t heartbeatInterval,
                           platform::Event* brokenEvent, uint32_t timeoutMs, uint32_t* id, uint32_t flags,
                           const FWZ_QOS* qos);
uint32_t FWZConnectTcp(const sockaddr_in* local, const sockaddr_in* remote, uint32_t heartbeatInterval,
                       platform::Event* brokenEvent, uint32_t timeoutMs, uint32_t* id, uint32_t flags,
                       const FWZ_QOS* qos);
uint32_t FWZDisconnect(uint32_t id);
uint32_t FWZListen(const sockaddr_in* local, uint32_t* id, uint32_t flags, const FWZ_QOS* qos);
uint32_t FWZAccept(uint32_t listenerId, platform::Event* brokenEvent, sockaddr_in* remote, uint32_t* id);
uint32_t FWZListenAccept(platform::Event* brokenEvent, uint32_t timeoutMs, const sockaddr_in* local,
                         sockaddr_in* remote, uint32_t* id, uint32_t flags, const FWZ_QOS* qos);
uint32_t FWZGetStatus(uint32_t id);
uint32_t FWZGetQoS(uint32_t id, FWZ_QOS* qos);
uint32_t FWZGetStatistics(uint32_t id, FWZ_STATS* stats);
uint32_t FWZGetAddressStrings(uint32_t id, char* localText, uint32_t* localSize, char* remoteText,
                              uint32_t* remoteSize);
uint32_t FWZGetAddress(const char* host, const char* service, sockaddr_in* address);
uint32_t FWZGetAddressPort(const char* host, uint16_t port, sockaddr_in* address);
uint32_t FWZReceive(uint32_t id, void* buffer, uint32_t size);
uint32_t FWZReceiveAsync(uint32_t id, void* buffer, uint32_t size, FwzReceiveRoutine routine,
                         uintptr_t value);
uint32_t FWZSend(uint32_t id, const void* packet);
uint32_t FWZSendLength(uint32_t id, const void* packet, uint32_t count);
uint32_t FWZSendAsync(uint32_t id, const void* packet, FwzSendRoutine routine, uintptr_t value);
uint32_t FWZSendFragment(uint32_t id, const void* packet, uint32_t offset, uint32_t length);
// Sends the packet on the caller's thread when that needs no wait (no send of the connection queued or in
// progress, room in the transport) → 0 when all of it went. FWZ_WSAEWOULDBLOCK when it could not all go
// at once: *sent bytes went (on TCP only; a GJV packet goes whole or not at all), and the rest must follow
// with FWZSendFragment(id, packet, *sent, rest) before anything else is sent (with *sent 0, any send call
// does). Another error breaks the connection, as a failed FWZSend does.
uint32_t FwzTrySend(uint32_t id, const void* packet, uint32_t* sent);
// Sends `count` whole packets in their order, as that many FWZSend calls do (one after the other; an error
// breaks the connection and ends the call) → 0 with *sent = count, or the error with *sent packets sent. On
// a same-machine connection the packets go into the peer's queue as many at a time as it has room for, so
// the peer is woken once for them; there, without `wait`, only those that fit at once go: FWZ_WSAEWOULDBLOCK
// with the first *sent of them sent (over TCP the call always waits, as FWZSend does).
uint32_t FwzSendSeveral(uint32_t id, const void* const* packets, uint32_t count, uint32_t* sent,
                        bool wait = true);
// 1 when a packet of the connection can be received without waiting for the peer (over the same machine:
// read ahead, or queued for this side); 0 otherwise, also when that cannot be known without reading.
int FwzReceiveReady(uint32_t id);
// level 0 option 1: the local address (length exactly 16); level 0xFFFF options 4097/4098: buffer sizes.
uint32_t FwzGetSockOption(uint32_t id, int level, int option, void* value, uint32_t* length);
uint32_t FwzSetSockOption(uint32_t id, int level, int option, const void* value, uint32_t length);
