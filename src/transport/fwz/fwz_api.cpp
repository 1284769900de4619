// The FWZ interface functions: library start and stop, connect, listen and accept, status and statistics
// queries, and the packet calls, each finding its control block by identifier.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "transport/common/fwz_trace.h"
#include "transport/fwz/fwz.h"
#include "transport/fwz/fwz_packet.h"
#include "transport/fwz/fwz_private.h"
#include "transport/fwz/gjv_connection.h"
#include "transport/fwz/runtime/fwz_clock.h"
#include "transport/gjv/gjv_socket.h"

namespace {

// Records the code as the last error and hands it back. Initialize and Accept return plain codes,
// so their callers must wrap them.
uint32_t Result(uint32_t code) {
    return FwzSetLastError(code);
}

// A process may end without FWZCleanup: the library's own threads are stopped as it ends, before the
// objects they use (the platform clock among them) are destroyed.
void StopThreadsAtExit() {
    FwzGlobalState& g = FwzGlobal();
    // The handler stays registered after a full FWZCleanup, so it can run when nothing is left to
    // stop.
    if (g.startCount.load() <= 0) return;
    // Same order as in FWZCleanup: timers, monitor, pool. Open blocks are neither closed nor freed
    // here.
    g.timers.Stop();
    FwzStopMonitor();
    g.pool.Stop();
}

// Only the call that raises the count from 0 does the work. A later call returns 0 at once and its
// callback, thread limits and registry root are ignored, yet it still needs an FWZCleanup of its
// own.
uint32_t Initialize(const char* registryRoot, FwzThreadCallback callback, uint32_t maxThreads,
                    uint32_t concurrentThreads, int appSupportsPolicyQos) {
    FwzGlobalState& g = FwzGlobal();
    // fetch_add gives the count before the addition: 0 for the first start, 1 or more when the
    // library already runs.
    if (g.startCount.fetch_add(1) > 0) return 0;
    // The library can be stopped and started again in one process; without the flag each new start
    // would register the exit handler once more.
    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit(&StopThreadsAtExit); });
    // No QoS-capable stream provider exists on this platform: connections mark their packets themselves.
    g.qosProviderFound = false;
    FWZ_TRACE_D("FWZ : No QoS-enable service providers found, will perform manual DSCP packets marking.");
    uint32_t error = g.pool.Start(callback, maxThreads, concurrentThreads);
    if (error != 0) {
        FWZ_TRACE_D_CODE(error, "FWZ  : Error initializing I/O completion pool.");
        // The count goes back to 0, so the next start tries everything again instead of taking the
        // library for started.
        g.startCount.fetch_sub(1);
        return error;
    }
    error = g.timers.Start(&FwzTimerExpiry);
    if (error != 0) {
        FWZ_TRACE_D_CODE(error, "FWZ  : Error initializing timer manager.");
        // Undoes the start in reverse: the pool already runs at this point and would keep its
        // threads otherwise.
        g.pool.Stop();
        g.startCount.fetch_sub(1);
        return error;
    }
    g.nextId.store(0);
    for (auto& head : g.lists) head = nullptr;
    g.nextHeartbeatPort.store(39500);
    g.processId = static_cast<uint32_t>(getpid());
    // Loaded before the registry is read, so the built-in values cannot overwrite what was read
    // there.
    FwzLoadBuiltInDefaults();
    g.appSupportsPolicyQos = appSupportsPolicyQos;
    FWZ_TRACE_D("FWZ App %s eQOS", appSupportsPolicyQos ? "supports" : "does not support");
    if (registryRoot != nullptr) {
        error = FwzReadRegistryDefaults(registryRoot);
        if (error != 0) {
            // The start is complete by now, so a full cleanup undoes it and takes the count from 1
            // to 0. The cleanup records 0 as the last error; the caller's Result then records the
            // registry's code over it.
            FWZCleanup();
            return error;
        }
    }
    return 0;
}

// One pass of the library stop over every list → true when every block is gone.
bool CloseAllBlocks() {
    FwzGlobalState& g = FwzGlobal();
    bool waiting = false;
    for (uint32_t list = 0; list < 16; ++list) {
        // Starts again from the head after each freed block, because the lock was released in
        // between and the list may have changed.
        for (;;) {
            FwzControlBlock* victim = nullptr;
            {
                std::lock_guard<std::recursive_mutex> guard(g.listLocks[list]);
                for (FwzControlBlock* cb = g.lists[list]; cb != nullptr; cb = cb->m_next) {
                    // A count above 0 means that some call still uses the block without holding
                    // its lock, so it must not be freed yet.
                    if (cb->GetRefCount() == 0) {
                        victim = cb;
                        break;
                    }
                    // A block still in use is broken, so that the call using it returns and lets go.
                    if (cb->m_listener)
                        cb->m_evConnBroken.Set();
                    else
                        FwzBreakConnection(cb, FWZ_E_CLEANUP);
                    // Stays set for the rest of the pass, so the caller makes another one even if
                    // the block is let go a moment later. Breaking the same connection again is
                    // harmless: the first reason is kept.
                    waiting = true;
                }
                if (victim != nullptr) {
                    // Taken off the monitor and out of the list under the list lock, so that no
                    // other thread can pick the same block. The closing itself happens after the
                    // lock is released.
                    FwzUnregisterMonitor(victim);
                    FwzUnlinkBlock(victim);
                }
            }
            if (victim == nullptr) break;
            FwzCloseAndFree(victim, FWZ_E_CLEANUP);
        }
    }
    return !waiting;
}

// Finds any block of a started library: the block locked, or null with *error set.
FwzControlBlock* FindStarted(uint32_t id, uint32_t* error) {
    *error = 0;
    if (!FwzStarted()) {
        *error = FWZ_E_NOT_STARTED;
        return nullptr;
    }
    // The block comes back locked. Whoever receives it must unlock it on each path or pass it to a
    // transport call that takes the lock over.
    FwzControlBlock* cb = FwzFindBlock(id);
    if (cb == nullptr) *error = FWZ_E_NO_CONNECTION;
    return cb;
}

// As FindStarted for a query whose out record must not be null (10022 otherwise).
FwzControlBlock* FindForRecord(uint32_t id, const void* record, uint32_t* error) {
    // The lookup comes first, so a library that is not started or an unknown identifier is
    // reported before a null record.
    FwzControlBlock* cb = FindStarted(id, error);
    if (cb == nullptr || record != nullptr) return cb;
    FwzUnlockBlock(cb);
    *error = FWZ_WSAEINVAL;
    return nullptr;
}

// Finds a connection for a packet call: the block locked, or null with *error set.
FwzControlBlock* FindConnection(uint32_t id, uint32_t* error) {
    FwzControlBlock* cb = FindStarted(id, error);
    if (cb == nullptr) return nullptr;
    // A listener carries no packets, so it is turned away here although its identifier is valid.
    if (cb->m_listener) {
        FwzUnlockBlock(cb);
        *error = FWZ_WSAENOTCONN;
        return nullptr;
    }
    // The break reason is read while the block is still locked; once unlocked, another thread may
    // free it.
    if (cb->m_up.load() == 0) {
        *error = cb->m_breakReason;
        FwzUnlockBlock(cb);
        return nullptr;
    }
    *error = 0;
    return cb;
}

// As FindConnection for the overlapped calls, which TCP-only and GJV connections allow (10045 otherwise).
FwzControlBlock* FindOverlappedConnection(uint32_t id, uint32_t* error) {
    FwzControlBlock* cb = FindConnection(id, error);
    // A null from FindConnection passes straight through with its error already set. An ordinary
    // TCP connection, one made without the TCP-only flag, is the case refused below.
    if (cb == nullptr || cb->TcpOnly() || cb->m_transport == FWZ_TRANSPORT_GJV) return cb;
    FwzUnlockBlock(cb);
    *error = FWZ_WSAEOPNOTSUPP;
    return nullptr;
}

uint32_t Connect(const sockaddr_in* local, const sockaddr_in* remote, uint32_t heartbeatInterval,
                 platform::Event* brokenEvent, uint32_t timeoutMs, uint32_t* id, uint32_t flags,
                 const FWZ_QOS* qos, bool allowGjv = true) {
    if (!FwzStarted()) return Result(FWZ_E_NOT_STARTED);
    // Only the remote address and the identifier's place are required; a null local address is
    // accepted.
    if (remote == nullptr || id == nullptr) return Result(FWZ_ERROR_BAD_ARGUMENTS);
    if (!FwzValidateQos(qos)) return Result(FWZ_WSAEINVAL);
    // A peer on this machine is reached through shared memory unless TCP is asked for. A local address
    // with no shared-memory listener (a TCP-only listener, or one of another simulated machine on this
    // host, whose names lie in another runtime directory) is reached over TCP.
    if (allowGjv && (flags & FWZ_FLAG_TCP_ONLY) == 0 && GjvLocalTransportEnabled() &&
        FwzIsLocalAddress(*remote) && GJVSocket::Exists(0, ntohs(remote->sin_port)))
        return Result(GjvConnect(local, remote, heartbeatInterval, brokenEvent, timeoutMs, id, flags, qos));
    // Reached when any one of the conditions above fails, so TCP is the fallback for local peers
    // too.
    return Result(FwzTcpConnect(local, remote, heartbeatInterval, brokenEvent, timeoutMs, id, flags, qos));
}

uint32_t Accept(uint32_t listenerId, platform::Event* brokenEvent, uint32_t timeoutMs, sockaddr_in* remote,
                uint32_t* id) {
    // Set before any check, so a failed accept leaves an invalid identifier and not an old value.
    if (id != nullptr) *id = FWZ_INVALID_ID;
    if (!FwzStarted()) return FWZ_E_NOT_STARTED;
    if (id == nullptr) return FWZ_ERROR_BAD_ARGUMENTS;
    FwzControlBlock* listener = FwzFindBlock(listenerId);
    if (listener == nullptr) return FWZ_E_NO_CONNECTION;
    if (!listener->m_listener || listener->m_accepting.load() == 0) {
        FwzUnlockBlock(listener);
        return FWZ_E_NOT_ACCEPTING;
    }
    // The wait below runs without the block's lock, so that other threads can still find the
    // listener. The reference keeps it alive meanwhile: CloseListener and CloseAllBlocks free a
    // block only at a count of 0.
    ++listener->m_lRefCount;
    FwzUnlockBlock(listener);
    uint32_t error = FwzAcceptFromQueue(listener, timeoutMs, brokenEvent, remote, id);
    // Released by identifier; the listener pointer must not be used after this, since the block
    // may be freed once the last reference is gone.
    FwzReleaseReference(listenerId);
    return error;
}

// Closes a listener that other calls may still be using: it signals them, yields and looks again
// until the count is 0. If the identifier is no longer found, someone else has closed it and there
// is nothing to do.
void CloseListener(uint32_t id, uint32_t reason) {
    for (;;) {
        FwzControlBlock* cb = FwzFindBlock(id);
        if (cb == nullptr) return;
        if (cb->GetRefCount() == 0) {
            // Unlinked while still locked, so no other thread can find the block between the check
            // of its count and the freeing.
            FwzUnlinkBlock(cb);
            FwzUnlockBlock(cb);
            FwzCloseAndFree(cb, reason);
            return;
        }
        // Wakes an accept waiting on this listener so that it returns and drops its reference. The
        // block is looked up afresh in the next round, because the pointer may be stale after the
        // unlock.
        cb->m_evConnBroken.Set();
        FwzUnlockBlock(cb);
        std::this_thread::yield();
    }
}

}  // namespace

uint32_t FWZInit(FwzThreadCallback callback, uint32_t maxThreads, uint32_t concurrentThreads,
                 int appSupportsPolicyQos) {
    return Result(Initialize(nullptr, callback, maxThreads, concurrentThreads, appSupportsPolicyQos));
}

uint32_t FWZInitFromRegistry(const char* registryRoot, FwzThreadCallback callback, uint32_t maxThreads,
                             uint32_t concurrentThreads, int appSupportsPolicyQos) {
    // A null root becomes an empty one, so the registry is still read; a null passed on would mean
    // no read at all, as in FWZInit.
    return Result(Initialize(registryRoot ? registryRoot : "", callback, maxThreads, concurrentThreads,
                             appSupportsPolicyQos));
}

uint32_t FWZCleanup() {
    FwzGlobalState& g = FwzGlobal();
    if (g.startCount.load() <= 0) return Result(FWZ_E_NOT_STARTED);
    // Only the last of the counted starts goes on. With two starts the first call sees 2 - 1 = 1
    // and returns; the second sees 1 - 1 = 0 and closes everything.
    if (g.startCount.fetch_sub(1) - 1 > 0) return Result(0);
    g.startCount.fetch_add(1);  // stays started while its connections are closed
    // Stopped before the blocks are closed, so no timer expiry runs against a block that is being
    // freed.
    g.timers.Stop();
    // Dated back so that the first unfinished pass is traced at once: at tick 10000 this is 8000
    // and the difference is already 2000. Later traces come at least 2000 ms apart.
    uint32_t lastTrace = FwzTick() - 2000;
    while (!CloseAllBlocks()) {
        if (FwzTick() - lastTrace >= 2000) {
            lastTrace = FwzTick();
            FWZ_TRACE_D("FWZ : Cleanup progress: waiting for all connections to disconnect...");
        }
        FwzSleep(100);
    }
    // The monitor and the pool stop only when the last block is gone, so they still run while
    // connections are being closed.
    FwzStopMonitor();
    g.pool.Stop();
    // From here on the interface calls report that the library is not started.
    g.startCount.fetch_sub(1);
    return Result(0);
}

uint32_t FWZConnect(const sockaddr_in* local, const sockaddr_in* remote, uint32_t heartbeatInterval,
                    platform::Event* brokenEvent, uint32_t* id, uint32_t flags, const FWZ_QOS* qos) {
    return Connect(local, remote, heartbeatInterval, brokenEvent, FWZ_NO_TIMEOUT, id, flags, qos);
}

uint32_t FWZConnectTimeout(const sockaddr_in* local, const sockaddr_in* remote, uint32_t heartbeatInterval,
                           platform::Event* brokenEvent, uint32_t timeoutMs, uint32_t* id, uint32_t flags,
                           const FWZ_QOS* qos) {
    return Connect(local, remote, heartbeatInterval, brokenEvent, timeoutMs, id, flags, qos);
}

uint32_t FWZConnectTcp(const sockaddr_in* local, const sockaddr_in* remote, uint32_t heartbeatInterval,
                       platform::Event* brokenEvent, uint32_t timeoutMs, uint32_t* id, uint32_t flags,
                       const FWZ_QOS* qos) {
    // The last argument rules out shared memory even for a peer on this machine. The connection
    // does not become TCP-only by this: the overlapped calls still need FWZ_FLAG_TCP_ONLY in the
    // flags.
    return Connect(local, remote, heartbeatInterval, brokenEvent, timeoutMs, id, flags, qos, false);
}

uint32_t FWZListen(const sockaddr_in* local, uint32_t* id, uint32_t flags, const FWZ_QOS* qos) {
    if (!FwzStarted()) return Result(FWZ_E_NOT_STARTED);
    if (local == nullptr || id == nullptr) return Result(FWZ_ERROR_BAD_ARGUMENTS);
    if (!FwzValidateQos(qos)) return Result(FWZ_WSAEINVAL);
    // The block stays out of the lists until the listener is ready, so no lookup meets a
    // half-built one and the failure paths free it without unlinking. A null qos is allowed.
    FwzControlBlock* cb = FwzNewBlock(FwzCompleteQos(qos));
    cb->m_listener = 1;
    if (flags & FWZ_FLAG_TCP_ONLY) cb->m_mode |= FWZ_MODE_TCP_ONLY;
    // Port 0 may be given to listen on a free port; FWZGetAddressStrings then tells which one was
    // taken.
    cb->m_local = *local;
    cb->m_accepting.store(1);
    uint32_t error = FwzTcpListen(cb);
    if (error != 0) {
        FWZ_TRACE_D_CODE(error, "FWZ %d: TCPListen failed.", cb->m_id);
        FwzCloseAndFree(cb, error);
        return Result(error);
    }
    // The assignment inside the condition runs only when shared memory is used as well; otherwise
    // error keeps the 0 from the TCP listen. If this second listen fails, the whole block is
    // closed, TCP side included.
    if (!cb->TcpOnly() && GjvLocalTransportEnabled() && (error = GjvListen(cb)) != 0) {
        FWZ_TRACE_D_CODE(error, "FWZ %d: GJVListen failed.", cb->m_id);
        FwzCloseAndFree(cb, error);
        return Result(error);
    }
    *id = cb->m_id;
    // Last use of the block here: once inserted, another thread can find it and close it.
    FwzInsertBlock(cb);
    return Result(0);
}

uint32_t FWZAccept(uint32_t listenerId, platform::Event* brokenEvent, sockaddr_in* remote, uint32_t* id) {
    return Result(Accept(listenerId, brokenEvent, FWZ_NO_TIMEOUT, remote, id));
}

uint32_t FWZListenAccept(platform::Event* brokenEvent, uint32_t timeoutMs, const sockaddr_in* local,
                         sockaddr_in* remote, uint32_t* id, uint32_t flags, const FWZ_QOS* qos) {
    uint32_t listenerId = FWZ_INVALID_ID;
    uint32_t error = FWZListen(local, &listenerId, flags, qos);
    if (error != 0) return Result(error);
    error = Accept(listenerId, brokenEvent, timeoutMs, remote, id);
    // The listener served for one connection only and is closed whether the accept succeeded or
    // not. The accepted connection has a block of its own and stays open.
    CloseListener(listenerId, error);
    return Result(error);
}

uint32_t FWZGetStatus(uint32_t id) {
    uint32_t error = 0;
    FwzControlBlock* cb = FindStarted(id, &error);
    if (cb == nullptr) return Result(error);
    // Three cases: a listener is never connected, a live connection gives 0, and a broken one
    // gives the reason of its first break.
    uint32_t status = cb->m_listener ? FWZ_WSAENOTCONN : (cb->m_up.load() ? 0 : cb->m_breakReason);
    FwzUnlockBlock(cb);
    return Result(status);
}

uint32_t FWZGetQoS(uint32_t id, FWZ_QOS* qos) {
    uint32_t error = 0;
    FwzControlBlock* cb = FindForRecord(id, qos, &error);
    if (cb == nullptr) return Result(error);
    // Everything is copied while the block is locked, so the record shows one moment. The flags
    // come from the send flow alone.
    const FwzFlowSpec& s = cb->m_sendFlow;
    const FwzFlowSpec& r = cb->m_recvFlow;
    qos->dwFlags = s.flags;
    qos->dwSendBandwidth = s.tokenRate;
    qos->dwSendLatency = s.latency;
    qos->dwSendBWThreashold = s.threshold;
    qos->dwSendBWThreasholdExceedTime = s.timeThreshold;
    qos->dwSendBWIncrement = s.increment;
    qos->dwSendMaxBWIncrement = s.maxIncrements;
    qos->dwSendDSCP = s.dscp;
    qos->dwSend802_1p_CoS = s.cos;
    qos->dwRecvBandwidth = r.tokenRate;
    qos->dwRecvLatency = r.latency;
    qos->dwRecvBWThreashold = r.threshold;
    qos->dwRecvBWThreasholdExceedTime = r.timeThreshold;
    qos->dwRecvBWIncrement = r.increment;
    qos->dwRecvMaxBWIncrement = r.maxIncrements;
    qos->dwRecvDSCP = r.dscp;
    qos->dwRecv802_1p_CoS = r.cos;
    // The interval in use, which need not be the one the peer asked for: a peer asking for 0
    // leaves the priority's own interval here, 30 for low priority.
    qos->dwPingInterval = cb->m_rtt.pingInterval;
    qos->dwPingHistorySize = cb->m_rtt.historySize;
    // In milliseconds, while the connect calls take units of 100 ms: 20 given there reads back as
    // 2000.
    qos->usHeartbeatInterval = cb->m_heartbeatInterval;
    qos->ucHeartbeatCount = cb->m_heartbeatCount;
    qos->ucPriority = cb->m_priority;
    qos->dwReservedWord = 0;
    FwzUnlockBlock(cb);
    return Result(0);
}

uint32_t FWZGetStatistics(uint32_t id, FWZ_STATS* stats) {
    uint32_t error = 0;
    FwzControlBlock* cb = FindForRecord(id, stats, &error);
    if (cb == nullptr) return Result(error);
    // A broken connection or a listener is not turned away before this point; the fill itself sets
    // the error that is returned.
    FwzFillStatistics(cb, stats, &error);
    FwzUnlockBlock(cb);
    return Result(error);
}

uint32_t FWZGetAddressStrings(uint32_t id, char* localText, uint32_t* localSize, char* remoteText,
                              uint32_t* remoteSize) {
    uint32_t error = 0;
    FwzControlBlock* cb = FindStarted(id, &error);
    if (cb == nullptr) return Result(error);
    // Sizes are checked one after the other and only one is raised per call. With 10 and 10 the
    // first call gives 32 and 10, the second 32 and 32, and the third can succeed.
    if (localSize == nullptr || remoteSize == nullptr) {
        error = FWZ_WSAENOBUFS;
    } else if (*localSize < 32) {
        *localSize = 32;
        error = FWZ_WSAENOBUFS;
    } else if (*remoteSize < 32) {
        *remoteSize = 32;
        error = FWZ_WSAENOBUFS;
    } else if (localText == nullptr || remoteText == nullptr) {
        // Same code as for a short buffer, but the sizes are left as they are.
        error = FWZ_WSAENOBUFS;
    } else if (!cb->m_listener && cb->m_up.load() == 0) {
        error = cb->m_breakReason;
    } else if (cb->m_listener || cb->m_transport == FWZ_TRANSPORT_TCP) {
        std::snprintf(localText, *localSize, "%s", FwzAddressText(cb->m_local).c_str());
        std::snprintf(remoteText, *remoteSize, "%s", FwzAddressText(cb->m_remote).c_str());
    } else if (cb->m_transport == FWZ_TRANSPORT_GJV) {
        // A GJV endpoint is named by its socket's process and port.
        GjvAddressText(cb->m_gjvLocalProcessId, ntohs(cb->m_local.sin_port), localText, *localSize);
        GjvAddressText(cb->m_gjvRemoteProcessId, cb->m_gjvRemotePort, remoteText, *remoteSize);
    } else {
        FwzFail("FWZ %d: Impossible transport type in FWZGetAddressStrings.", id);
    }
    FwzUnlockBlock(cb);
    return Result(error);
}

uint32_t FWZReceive(uint32_t id, void* buffer, uint32_t size) {
    if (buffer == nullptr) return Result(FWZ_ERROR_BAD_ARGUMENTS);
    // Checked before the lookup, so a 3-byte buffer is refused as too small even with an unknown
    // identifier. The buffer must at least hold the packet header.
    if (size < kFwzPacketHeaderSize) return Result(FWZ_E_BUFFER_TOO_SMALL);
    uint32_t error = 0;
    FwzControlBlock* cb = FindConnection(id, &error);
    if (cb == nullptr) return Result(error);
    if (cb->m_transport == FWZ_TRANSPORT_GJV)
        return Result(GjvReceive(cb, static_cast<uint8_t*>(buffer), size));
    if (cb->m_transport != FWZ_TRANSPORT_TCP) FwzFail("FWZ %d: Impossible transport type in FWZReceive.", id);
    // The locked block is handed over: no unlock follows in the packet calls, and the block must
    // not be touched after the transport call. A packet larger than the buffer is kept for the
    // next receive.
    return Result(FwzTcpReceive(cb, static_cast<uint8_t*>(buffer), size));
}

uint32_t FWZReceiveAsync(uint32_t id, void* buffer, uint32_t size, FwzReceiveRoutine routine,
                         uintptr_t value) {
    if (buffer == nullptr || routine == nullptr) return Result(FWZ_ERROR_BAD_ARGUMENTS);
    if (size < kFwzPacketHeaderSize) return Result(FWZ_E_BUFFER_TOO_SMALL);
    uint32_t error = 0;
    FwzControlBlock* cb = FindOverlappedConnection(id, &error);
    if (cb == nullptr) return Result(error);
    if (cb->m_transport == FWZ_TRANSPORT_GJV)
        return Result(GjvReceiveAsync(cb, static_cast<uint8_t*>(buffer), size, routine, value));
    // A failure can come through the routine or directly as the result: a packet already read
    // ahead that does not fit the buffer is refused at once. The buffer must stay valid until the
    // routine has run.
    return Result(FwzTcpReceiveAsync(cb, static_cast<uint8_t*>(buffer), size, routine, value));
}

uint32_t FWZSend(uint32_t id, const void* packet) {
    // A count of 0 stands for the whole packet, its size being taken from the header.
    return FWZSendLength(id, packet, 0);
}

uint32_t FWZSendLength(uint32_t id, const void* packet, uint32_t count) {
    if (packet == nullptr) return Result(FWZ_ERROR_BAD_ARGUMENTS);
    uint32_t error = 0;
    FwzControlBlock* cb = FindConnection(id, &error);
    if (cb == nullptr) return Result(error);
    // The count is not passed on: over shared memory the packet's own header decides how much is
    // sent.
    if (cb->m_transport == FWZ_TRANSPORT_GJV) return Result(GjvSend(cb, static_cast<const uint8_t*>(packet)));
    if (cb->m_transport != FWZ_TRANSPORT_TCP) FwzFail("FWZ %d: Invalid transport type in FWZSend.", id);
    const auto* bytes = static_cast<const uint8_t*>(packet);
    // The header's length covers the body alone, so the header size is added: a body of 300 bytes
    // makes 304.
    if (count == 0) count = DecodePacketHeader(bytes).length + static_cast<uint32_t>(kFwzPacketHeaderSize);
    return Result(FwzTcpSend(cb, bytes, count));
}

uint32_t FwzTrySend(uint32_t id, const void* packet, uint32_t* sent) {
    // Cleared before the checks, so a refused call reports nothing sent.
    if (sent != nullptr) *sent = 0;
    if (packet == nullptr || sent == nullptr) return Result(FWZ_ERROR_BAD_ARGUMENTS);
    uint32_t error = 0;
    FwzControlBlock* cb = FindConnection(id, &error);
    if (cb == nullptr) return Result(error);
    const auto* bytes = static_cast<const uint8_t*>(packet);
    // The byte count is not handed to the shared-memory call, so *sent stays 0 there even on
    // success; go by the result instead.
    if (cb->m_transport == FWZ_TRANSPORT_GJV) return Result(GjvTrySend(cb, bytes));
    if (cb->m_transport != FWZ_TRANSPORT_TCP) FwzFail("FWZ %d: Invalid transport type in FwzTrySend.", id);
    const uint32_t count = DecodePacketHeader(bytes).length + static_cast<uint32_t>(kFwzPacketHeaderSize);
    // When the socket takes only part of the packet, *sent tells how much went. The caller owes
    // the rest through FWZSendFragment, and further try-sends send nothing until it has gone.
    return Result(FwzTcpTrySend(cb, bytes, count, sent));
}

uint32_t FwzSendSeveral(uint32_t id, const void* const* packets, uint32_t count, uint32_t* sent, bool wait) {
    if (sent == nullptr || packets == nullptr) return Result(FWZ_ERROR_BAD_ARGUMENTS);
    *sent = 0;
    // All pointers are checked before anything is sent, so a null at the end of the array does not
    // leave the earlier packets sent.
    for (uint32_t i = 0; i < count; ++i)
        if (packets[i] == nullptr) return Result(FWZ_ERROR_BAD_ARGUMENTS);
    // An empty batch succeeds without looking at the identifier.
    if (count == 0) return Result(0);
    uint32_t error = 0;
    FwzControlBlock* cb = FindConnection(id, &error);
    if (cb == nullptr) return Result(error);
    if (cb->m_transport == FWZ_TRANSPORT_GJV)
        return Result(
            GjvSendSeveral(cb, reinterpret_cast<const uint8_t* const*>(packets), count, wait, sent));
    // FWZSend finds and locks the block itself for each packet, so the lock is given up first. The
    // wait argument has no effect on this path, and packets of other threads may go in between.
    FwzUnlockBlock(cb);
    // The caller's counter drives the loop, so after a failure it holds the number of packets
    // sent: if the third of five fails, it is 2.
    for (; *sent < count; ++*sent) {
        error = FWZSend(id, packets[*sent]);
        // Returned as it is, because FWZSend has already recorded it as the last error.
        if (error != 0) return error;
    }
    return Result(0);
}

// Gives 0 both for a failed lookup and for any TCP connection, so 0 does not prove that nothing
// has arrived. The last error is left alone.
int FwzReceiveReady(uint32_t id) {
    uint32_t error = 0;
    FwzControlBlock* cb = FindConnection(id, &error);
    if (cb == nullptr) return 0;
    if (cb->m_transport == FWZ_TRANSPORT_GJV) return GjvReceiveReady(cb);
    FwzUnlockBlock(cb);
    return 0;
}

uint32_t FWZSendAsync(uint32_t id, const void* packet, FwzSendRoutine routine, uintptr_t value) {
    if (packet == nullptr || routine == nullptr) return Result(FWZ_ERROR_BAD_ARGUMENTS);
    uint32_t error = 0;
    FwzControlBlock* cb = FindOverlappedConnection(id, &error);
    if (cb == nullptr) return Result(error);
    if (cb->m_transport == FWZ_TRANSPORT_GJV)
        return Result(GjvSendAsync(cb, static_cast<const uint8_t*>(packet), routine, value));
    // The packet is still in use after this returns; the caller must keep it unchanged until the
    // routine runs.
    return Result(FwzTcpSendAsync(cb, static_cast<const uint8_t*>(packet), routine, value));
}

// Offset and length count bytes from the start of the packet, header included. If 1000 bytes of a
// 4016-byte packet have gone, the rest is offset 1000 and length 3016.
uint32_t FWZSendFragment(uint32_t id, const void* packet, uint32_t offset, uint32_t length) {
    if (packet == nullptr) return Result(FWZ_ERROR_BAD_ARGUMENTS);
    uint32_t error = 0;
    FwzControlBlock* cb = FindConnection(id, &error);
    if (cb == nullptr) return Result(error);
    if (cb->m_transport == FWZ_TRANSPORT_GJV)
        return Result(GjvSendFragment(cb, static_cast<const uint8_t*>(packet), offset, length));
    if (cb->m_transport != FWZ_TRANSPORT_TCP)
        FwzFail("FWZ %d: Invalid transport type in FWZSendFragment.", id);
    return Result(FwzTcpSendFragment(cb, static_cast<const uint8_t*>(packet), offset, length));
}

uint32_t FwzGetSockOption(uint32_t id, int level, int option, void* value, uint32_t* length) {
    uint32_t error = 0;
    // Found without the check for a live connection, so options can be read on listeners and
    // broken connections too.
    FwzControlBlock* cb = FindStarted(id, &error);
    if (cb == nullptr) return Result(error);
    // A GJV connection has no socket options: 0 with nothing written.
    if (cb->m_listener || cb->m_transport == FWZ_TRANSPORT_TCP)
        error = FwzTcpGetSockOption(cb, level, option, value, length);
    else if (cb->m_transport != FWZ_TRANSPORT_GJV)
        FwzFail("FWZ %d: Impossible transport type in FwzGetSockOption.", id);
    // Unlike the packet calls, the option calls leave the block locked, so it is unlocked here.
    FwzUnlockBlock(cb);
    return Result(error);
}

uint32_t FwzSetSockOption(uint32_t id, int level, int option, const void* value, uint32_t length) {
    uint32_t error = 0;
    // Same lookup as for reading an option: listeners are accepted, and a broken connection is not
    // refused at this point.
    FwzControlBlock* cb = FindStarted(id, &error);
    if (cb == nullptr) return Result(error);
    // A GJV connection has no socket options: 0 with nothing done.
    if (cb->m_listener || cb->m_transport == FWZ_TRANSPORT_TCP)
        error = FwzTcpSetSockOption(cb, level, option, value, length);
    else if (cb->m_transport != FWZ_TRANSPORT_GJV)
        FwzFail("FWZ %d: Impossible transport type in FwzSetSockOption.", id);
    FwzUnlockBlock(cb);
    return Result(error);
}
