// The GJV side of FWZ: connections to a peer on this machine carried by two GJV sockets (transport/
// gjv_socket.h) instead of TCP. A connect request goes into the listener's well-known socket (process 0,
// the listen port) and the answer comes back through the client's own socket; each side then writes into
// the other's connection socket. A heartbeat thread per connection watches the peer process and both
// sockets' Closed events. FWZ calls these for its local connections; the GJV state of a connection is
// kept here by connection identifier.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "platform/event.h"
#include "transport/fwz/fwz.h"

class FwzControlBlock;

// Connect messages (12-byte FWZ packets, little-endian): body length 8 at 0, class 15 at 2, subtype at 3
// (1 request, 2 response), 1 at 4, the sender's connection socket port at 6, its process identifier at 8.
constexpr uint8_t kGjvConnectClass = 15;
constexpr uint8_t kGjvConnectRequest = 1;
constexpr uint8_t kGjvConnectResponse = 2;
constexpr uint32_t kGjvConnectMessageBytes = 12;
constexpr uint32_t kGjvConnectResponseWaitMs = 2500;
constexpr uint32_t kGjvConnectRetryDelayMs = 10000;

struct GjvConnectMessage {
    uint8_t subtype = 0;
    uint16_t port = 0;
    uint32_t processId = 0;
};
void EncodeGjvConnectMessage(const GjvConnectMessage& message, uint8_t* out);
// false when the bytes are not a connect message of the given subtype.
bool DecodeGjvConnectMessage(const uint8_t* bytes, uint32_t length, uint8_t subtype, GjvConnectMessage* out);

// The machine-wide "Global\GJVConnect_DisconnectLock", held across a connect attempt and by FWZDisconnect so
// that connects and disconnects of all processes on the machine do not interleave. A holder that died
// leaves it abandoned, which counts as taken.
class CMutexLock {
  public:
    CMutexLock();
    ~CMutexLock();
    CMutexLock(const CMutexLock&) = delete;
    CMutexLock& operator=(const CMutexLock&) = delete;
    void Lock();    // waits without limit; a failure ends the process ("CMutexLock::Lock failed.")
    void Unlock();  // "CMutexLock::Unlock failed." ends the process

  private:
    struct Holder;
    Holder* holder_;
};

// Whether FWZ reaches peers on this machine through GJV: connects to a local address and every listen
// without TCP only. Off until the process turns it on (then a local peer never sees TCP, so tests and tools
// that examine the TCP path of a loopback connection keep working while it is off).
void GjvSetLocalTransport(bool enabled);
bool GjvLocalTransportEnabled();

// FWZConnect to a local address (flags without TCP only). Arguments and results as FWZConnectTimeout.
uint32_t GjvConnect(const sockaddr_in* local, const sockaddr_in* remote, uint32_t heartbeatInterval,
                    platform::Event* brokenEvent, uint32_t timeoutMs, uint32_t* id, uint32_t flags,
                    const FWZ_QOS* qos);
// Opens the GJV listener of a listener block on its (TCP) port and starts its listen thread → 0 or an error.
uint32_t GjvListen(FwzControlBlock* listener);
// Closes the listener's GJV socket and waits for its listen thread (nothing when it has none).
void GjvBreakListen(FwzControlBlock* listener);
// Closes both sockets of a connection, waking every reader and writer of this process and telling the peer.
void GjvCloseSockets(uint32_t id);
// The packet calls take the block locked and return with it unlocked, as their TCP forms do.
uint32_t GjvReceive(FwzControlBlock* cb, uint8_t* buffer, uint32_t size);
uint32_t GjvSend(FwzControlBlock* cb, const uint8_t* packet);
// FwzSendSeveral on a GJV connection: the packets in order, as many at a time as the peer's socket has
// room for (without `wait`, only those that fit now).
uint32_t GjvSendSeveral(FwzControlBlock* cb, const uint8_t* const* packets, uint32_t count, bool wait,
                        uint32_t* sent);
// FwzReceiveReady on a GJV connection: 1 when a packet is read ahead or queued in the local socket (block
// locked; returns with it unlocked).
int GjvReceiveReady(FwzControlBlock* cb);
// FwzTrySend on a GJV connection: the whole packet or nothing.
uint32_t GjvTrySend(FwzControlBlock* cb, const uint8_t* packet);
// Sends nothing until the fragment reaching the body length; then the whole packet.
uint32_t GjvSendFragment(FwzControlBlock* cb, const uint8_t* packet, uint32_t offset, uint32_t length);
// The overlapped calls on a GJV connection (block locked; they return with it unlocked). The receive
// waits while an earlier receive of this connection is outstanding, the send while 32768 sends are; the
// packet is then read or written by the connection's own worker and the routine runs on a completion port
// worker, as for TCP: the receive's with (error, body length + 4 or 0, 0, value), the send's with
// (packet, error, the packet's bytes or 0, value). Every error except 0xE1030006 (the packet stays queued)
// breaks the connection. The buffer and the packet must stay valid until the routine has run.
uint32_t GjvReceiveAsync(FwzControlBlock* cb, uint8_t* buffer, uint32_t size, FwzReceiveRoutine routine,
                         uintptr_t value);
uint32_t GjvSendAsync(FwzControlBlock* cb, const uint8_t* packet, FwzSendRoutine routine, uintptr_t value);
// "[0x%x]/[%d]": the address text of a GJV endpoint.
void GjvAddressText(uint32_t processId, uint16_t port, char* out, size_t size);
