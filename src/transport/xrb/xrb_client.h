// The XRB client library: the process's one link to the message delivery service of its node. One client
// per process registers with the XRB process, keeps an FWZ connection to it, runs the receive loop on the
// thread that calls XRBStartClient (from then on the message-handler thread) and hands every received data
// message to the handler of its message class. Messages go out through one output thread in the order
// they were stamped. Failures are results with the code as the thread's last error (codes in
// foundation/lnq/xrb_errors.h).
#pragma once

#include <cstdint>

#include "foundation/lnq/xrb_errors.h"
#include "transport/xrb/xrb_message.h"

class BufferPool;
class PoolBuffer;

// A message handler: the 16-byte XRB header (decode with DecodeXrbHeader) and the message body. It runs on
// the message-handler thread.
using XRBMessageHandler = void (*)(const uint8_t* header, uint8_t* body);
// Called when the client's buffer pool has reached its limit.
using XRBBufferLimitCallback = void (*)();

struct XRBRegistration {
    uint16_t version = 1;  // must be 1
    const char* processName = nullptr;
    int32_t sideA = 0;
    const char* registryBase = nullptr;  // instance path below SOFTWARE\Velmora Systems, Inc.
    XRBMessageHandler class0Handler = nullptr;
    XRBMessageHandler defaultHandler = nullptr;
};

// Statistics of dispatched messages. Times: elapsed in ms, kernel and user in units of 100 ns.
struct XRBStatistics {
    uint32_t count = 0;
    uint32_t maxElapsed = 0;
    uint64_t totalElapsed = 0;
    uint64_t maxKernel = 0;
    uint64_t totalKernel = 0;
    uint64_t maxUser = 0;
    uint64_t totalUser = 0;
    uint32_t maxSize = 0;
    uint32_t totalSize = 0;
};
struct XRBClassStatistics {
    XRBStatistics* types[256] = {};
    int32_t highestType = -1;
};

// ---- registration, start, stop (every call but XRBRegisterClient fails with kXrbErrorNotRegistered while
// no client is registered) ----
// 0 or kXrbStatusRegistered when registered; otherwise the error. *handle is 255 unless registered.
uint32_t XRBRegisterClient(const XRBRegistration* registration, uint8_t* handle);
// Registers as XRBRegisterClient does; any result but 0 and kXrbStatusRegistered ends the process through the
// LNQ failure path (a non-zero exit code). The program's registration goes through here.
uint32_t XrbRegisterClientOrExit(const XRBRegistration* registration, uint8_t* handle);
// Runs the receive loop on the calling thread; returns only when no client is registered (result 0).
int XRBStartClient();
// Stops the client (stop type 0, 1 or 2) → 1.
int XRBStopClient(int32_t stopType);
int XRBSetMessageHandler(uint8_t messageClass, XRBMessageHandler handler);
int XRBSetDefaultMessageHandler(XRBMessageHandler handler);
// That client's handle from its registry key; 255 (last error kXrbErrorClientKey) when it cannot be read.
uint8_t XRBGetHandle(const char* clientName);
// Current vtime; -1 when not registered or out of service.
int32_t XRBGetPeerState();
int32_t XRBIsSynchronized();
int XRBGetClockTick(uint64_t* time, int32_t* zoneDelta);
int XRBSetConnectionNotify(int on);
// The pool buffer being dispatched, which the dispatcher then no longer frees; null outside a handler.
PoolBuffer* XRBTakeCurrentMessage();
int XRBBeginMessageCapture(const char* fileName);
int XRBEndMessageCapture();

// The records are updated by the thread that runs XRBStartClient, after each handler returns; read them on
// that thread (from a handler), where no update is under way. Clear and Disable may free them.
int XRBEnableStatistics();
XRBStatistics* XRBGetStatistics();
int XRBClearStatistics();
int XRBDisableStatistics();
int XRBEnableClassStatistics(uint8_t messageClass);
XRBClassStatistics* XRBGetClassStatistics(uint8_t messageClass);
int XRBClearClassStatistics(uint8_t messageClass);
int XRBDisableClassStatistics(uint8_t messageClass);

// ---- buffers and sending ----
// A message buffer is known by its body address; kXrbMessageHeaderRoom bytes of header room lie before it.
// Body of a new message buffer of bodyLength bytes; at the pool's limit the process ends.
uint8_t* XRBAllocBuffer(uint32_t bodyLength);
// As XRBAllocBuffer, null when the pool is at its limit (or not registered).
uint8_t* XRBTryAllocBuffer(uint32_t bodyLength);
uint8_t* XRBDuplicateBuffer(const void* source, uint32_t length);
uint8_t* XRBTryDuplicateBuffer(const void* source, uint32_t length);
void XRBFreeBuffer(uint8_t* body);
PoolBuffer* XRBAllocRawBuffer(uint32_t length);
PoolBuffer* XRBTryAllocRawBuffer(uint32_t length);
void XRBFreeRawBuffer(PoolBuffer* buffer);

// A send call takes the buffer over whatever happens: queued, discarded or freed, never returned. 1 when
// taken; 0 with the last error for a refused message (not registered: the buffer is untouched).
// Checkpoint: to the own synchronised input (handle 1), priority 1 with the flag set, else 0.
int XRBSendCheckpoint(uint8_t messageClass, uint8_t messageType, int priorityFlag, uint8_t* body,
                      uint32_t bodyLength);
int XRBSendCheckpointPriority(uint8_t messageClass, uint8_t messageType, uint8_t* body, uint32_t bodyLength,
                              uint32_t priority);
int XRBSendInput(uint8_t messageClass, uint8_t messageType, int priorityFlag, uint8_t* body,
                 uint32_t bodyLength);
int XRBSendInputPriority(uint8_t messageClass, uint8_t messageType, uint8_t* body, uint32_t bodyLength,
                         uint32_t priority);
// Output to another client's handle, priority 255.
int XRBSendOutput(uint8_t destination, uint8_t messageClass, uint8_t messageType, uint8_t* body,
                  uint32_t bodyLength);
// Sets the callback the pool's limit callback runs → the client's pool (null when not registered).
BufferPool* XRBSetBufferLimitCallback(XRBBufferLimitCallback callback);

// ---- timing seam ----
// The waits of the client in milliseconds: the register retry after kXrbErrorAlreadyRegistered (15 s), the
// reconnect and re-register pause (3 s), the wait for the stop acknowledgement (10 s) and a state sender's
// wait for the receiver's acknowledgement (2 minutes: the receiver rebuilds the model before it answers; a
// receiver that never answers must not hold the sender for good). Tests shorten them.
struct XrbClientTiming {
    uint32_t registerRetryMs = 15000;
    uint32_t reconnectMs = 3000;
    uint32_t stopAckMs = 10000;
    uint32_t stateAckMs = 120000;
};
void XrbSetClientTiming(const XrbClientTiming& timing);
XrbClientTiming XrbGetClientTiming();

// Counters of the client's traffic since registration (for tests and the performance seam).
struct XrbClientCounters {
    uint32_t connectionsMade = 0;
    uint32_t connectionsLost = 0;
    uint32_t messagesSent = 0;
    uint32_t messagesReceived = 0;
    uint64_t bytesSent = 0;
    uint64_t bytesReceived = 0;
};
XrbClientCounters XrbGetClientCounters();
// Buffers of the client's pool not yet freed (0 when not registered).
uint32_t XrbOutstandingBuffers();
