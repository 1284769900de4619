// Inside the XRB client library: the process-wide client block and the helpers its receive loop, send path
// and state-transfer channel share. Not for callers of the library.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/event.h"
#include "platform/host.h"
#include "transport/common/buffer_pool.h"
#include "transport/common/message_queue.h"
#include "transport/xrb/xrb_client.h"

class TransferBuilder;

inline constexpr uint32_t kXrbTraceEntry = 0x80000000;   // entry of each call, thread start and end
inline constexpr uint32_t kXrbTracePackets = 0x8000000;  // every packet in and out, discards
inline constexpr uint32_t kXrbTraceState = 0x40000;      // packets of the state connection

struct XrbClientBlock {
    // The block owns its wake marker (taken from its pool, which no drain gives it back to).
    ~XrbClientBlock() {
        if (pool != nullptr && wakeMarker != nullptr) pool->Free(wakeMarker);
    }

    std::string clientName;    // at most 63 characters
    std::string registryBase;  // at most 63 characters
    uint8_t handle = kXrbNoHandle;
    int32_t sideA = 0;
    uint32_t synchronized = 0;

    // Guarded by lock: the stamping state of the send path and the in-service change.
    std::mutex lock;
    int32_t vtime = -1;
    uint8_t lastFlagBit0 = 0;
    uint16_t sendCounter = 0;
    // Also guarded by lock: the turn to send on the connection. A send call whose message finds the output
    // queue empty and nobody sending takes the turn and sends on its own thread when the connection takes
    // the packet at once; otherwise the message goes to the head of the queue for the output thread, which
    // takes the turn for each run of queued packets and gives it back once the queue is empty. `partial` is
    // such a message of which `partialSent` bytes already went on `partialConnection`: the output thread
    // sends its rest first.
    bool sending = false;
    PoolBuffer* partial = nullptr;
    uint32_t partialSent = 0;
    uint32_t partialConnection = 0xFFFFFFFF;
    // Set when a send call gives the turn back with messages queued (the output thread may wait for it).
    platform::Event turnFree{false, false};

    MessageQueue output;
    std::unique_ptr<BufferPool> pool;
    // Put at the head of the output queue to end the output thread; never sent, never freed by a drain.
    PoolBuffer* wakeMarker = nullptr;
    std::shared_ptr<platform::Event> outputDone;
    std::atomic<PoolBuffer*> current{nullptr};  // the buffer being dispatched

    std::mutex captureLock;
    FILE* capture = nullptr;

    std::atomic<int> started{0};
    std::atomic<int> inService{0};
    std::atomic<int> stopping{0};
    std::atomic<int> connected{0};
    std::atomic<int> notify{0};

    platform::Event stopAck{true, false};
    platform::Event connectionLost{true, false};
    platform::Event stopEvent{true, false};

    struct HandlerEntry {
        XRBClassStatistics* statistics = nullptr;
        std::atomic<XRBMessageHandler> handler{nullptr};  // set from any thread, read by the loop
    };
    HandlerEntry handlers[256];
    XRBStatistics* overall = nullptr;
    std::atomic<XRBMessageHandler> defaultHandler{nullptr};
    std::mutex statisticsLock;  // guards the statistics tables against the enable/disable calls

    uint16_t heartbeat = 0xFFFF;  // units of 100 ms
    sockaddr_in local{};
    sockaddr_in process{};
    sockaddr_in state{};

    std::atomic<uint32_t> connection{0xFFFFFFFF};
    std::atomic<uint32_t> stateConnection{0xFFFFFFFF};

    std::atomic<uint64_t> tickTime{0};
    std::atomic<int32_t> tickZone{0};

    std::atomic<XRBBufferLimitCallback> limitCallback{nullptr};
    uint32_t sendStateDelayMs = 0;

    // The last body of each status request of the XRB service class (client status, other side's
    // status) the process sent as a checkpoint: sent again each time the client comes (back) in service,
    // since one sent out of service was discarded and one sent before a lost connection may never have
    // been answered.
    std::mutex statusRequestLock;
    std::map<uint8_t, std::vector<uint8_t>> statusRequests;

    std::atomic<uint32_t> connectionsMade{0};
    std::atomic<uint32_t> connectionsLost{0};
    std::atomic<uint32_t> messagesSent{0};
    std::atomic<uint32_t> messagesReceived{0};
    std::atomic<uint64_t> bytesSent{0};
    std::atomic<uint64_t> bytesReceived{0};
};

// Sets `code` as the calling thread's last error → it.
inline uint32_t XrbFail(uint32_t code) {
    platform::SetThreadLastError(code);
    return code;
}

inline PoolBuffer* XrbAllocate(XrbClientBlock* block, uint32_t size, int mustSucceed) {
    return block->pool->Allocate(size, mustSucceed);
}
inline void XrbFree(XrbClientBlock* block, PoolBuffer* buffer) {
    if (buffer != nullptr && buffer != block->wakeMarker) block->pool->Free(buffer);
}

// Sends the kept status requests again (on the receive loop, as the client comes in service).
void XrbResendStatusRequests(XrbClientBlock* block);

// The registered client, or null (last error kXrbErrorNotRegistered set) when none.
XrbClientBlock* XrbRegisteredBlock();
// Traces "XRB: Entering <name>" under trace bit 0x80000000.
void XrbTraceEntry(const char* name);
// Reads one whole packet from a connection into a new buffer (message length = packet length) → it, or
// null when the connection failed. A buffer too small for the packet is replaced once by one of the size
// the packet header gives; a second too-small answer fails the read ("Unable to allocate correct size
// buffer.").
PoolBuffer* XrbReadPacket(XrbClientBlock* block, uint32_t connection, bool stateConnection);
// The receive loop of the client connection: reads, checks and dispatches packets until the connection
// fails, a malformed packet breaks it or the client stops (reached directly by the fuzz target).
void XrbReceivePackets(XrbClientBlock* block);
// The answers of the XRB process to the client's control packets, on a connected client (reached directly
// by the fuzz target). The register exchange → 0, kXrbStatusRegistered or the failure; the reconnect request
// and its answer → 0 when the client is taken back, else the status or failure with the connection closed;
// the reads after a stop request → true when the stop acknowledgement came before the connection ended. An
// answer that is not a 4-byte register or reconnect response ends the process.
uint32_t XrbRegisterExchange(XrbClientBlock* block);
uint32_t XrbReconnectExchange(XrbClientBlock* block);
bool XrbReadUntilStopAck(XrbClientBlock* block);
// The receive of a state stream on an open state connection: frames until the end packet, each record put
// into `builder`, the receive ended → 1, or 0 with the last error set (reached directly by the fuzz target).
int XrbReceiveStateFrames(XrbClientBlock* block, uint32_t connection, TransferBuilder* builder);
// The receive call of XrbReadPacket (FWZReceive unless a test installs its own); returns the previous one.
using XrbReceiveFunction = uint32_t (*)(uint32_t connection, void* buffer, uint32_t size);
XrbReceiveFunction XrbSetReceiveFunction(XrbReceiveFunction receive);
// The buffer of a message body (kXrbMessageHeaderRoom bytes before it).
PoolBuffer* XrbBufferOfBody(uint8_t* body);
// Stamps the headers of a message buffer in place and sends it on the caller's thread when it has the turn
// and the connection takes it at once, else queues it for the output thread; discards it while the client
// cannot send (not connected, or out of service for a class other than 1).
void XrbEnqueueMessage(XrbClientBlock* block, PoolBuffer* buffer, uint8_t destination, uint8_t messageClass,
                       uint8_t messageType, uint8_t flags, uint8_t priority, uint32_t bodyLength);
// Queues a packet without an XRB header (register, start, stop, reconnect) for the output thread.
void XrbQueueControl(XrbClientBlock* block, uint8_t subtype, const uint8_t* body, uint16_t length);
// Closes the client connection when connected (reports its loss unless stopping) and wakes the output
// thread.
void XrbDisconnect(XrbClientBlock* block);
// The output thread's body.
void XrbOutputThread(void* startBlock);
