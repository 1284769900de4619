/*
 * Connections and listeners are kept as control blocks in sixteen lists, chosen by the low four
 * bits of the id, and this code carries a block from creation to release. FwzInsertBlock lists a
 * block, FwzFindBlock hands it out with its list locked, and FwzUnlinkBlock takes it out before
 * the memory is freed. Breaking a connection closes its sockets and wakes waiters but leaves the
 * block in place; freeing it waits until the reference count is zero. Timers, the monitor thread
 * and pool work carry the id instead of a pointer, so a late callback looks the block up again and
 * does nothing once it is gone.
 */
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

#include "platform/host.h"
#include "platform/thread.h"
#include "transport/common/fwz_trace.h"
#include "transport/fwz/fwz_private.h"
#include "transport/fwz/fwz_qos_apply.h"
#include "transport/fwz/gjv_connection.h"
#include "transport/fwz/runtime/fwz_clock.h"

namespace {

FwzGlobalState globalState;
// The same index picks the list and its lock, so ids 5 and 21 share list 5 and one mutex. The
// mutex is recursive because FwzUnlinkBlock locks it again while its callers still hold it from
// FwzFindBlock.
std::recursive_mutex& ListLock(uint32_t id) {
    return globalState.listLocks[id & 15];
}

}  // namespace

FwzGlobalState& FwzGlobal() {
    return globalState;
}
bool FwzStarted() {
    return globalState.startCount.load() > 0;
}
// Hands the code back so that callers can record an error and return it in one statement.
uint32_t FwzSetLastError(uint32_t code) {
    platform::SetThreadLastError(code);
    return code;
}
uint32_t FwzGetLastError() {
    return platform::ThreadLastError();
}

std::string FwzAddressText(const sockaddr_in& address) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&address.sin_addr.s_addr);
    char text[48];
    std::snprintf(text, sizeof text, "[%d.%d.%d.%d]/[%d]", bytes[0], bytes[1], bytes[2], bytes[3],
                  ntohs(address.sin_port));
    return text;
}

FwzControlBlock::FwzControlBlock(uint32_t id, const FWZ_QOS& completedQos) : m_id(id), m_qos(completedQos) {
    FWZ_ASSERT(m_hSocketSendSemaphore.Valid(), "FWZPRIV");
    FWZ_ASSERT(m_hSocketRecvSemaphore.Valid(), "FWZPRIV");
    FWZ_ASSERT(m_evConnBroken.Valid(), "FWZPRIV");
    m_transport = FWZ_TRANSPORT_TCP;
    m_heartbeatInterval = completedQos.usHeartbeatInterval;
    m_heartbeatCount = completedQos.ucHeartbeatCount;
    m_priority = completedQos.ucPriority;
    const FwzPriorityDefaults& defaults = FwzDefaults(m_priority);
    // Sizes from 10 to 3000 are taken, both ends included; 9 or 3001 falls back to the default of
    // the connection's priority.
    bool historyInRange = completedQos.dwPingHistorySize >= 10 && completedQos.dwPingHistorySize <= 3000;
    m_rtt.pingInterval = FwzPingIntervalOr(completedQos.dwPingInterval, defaults.pingInterval);
    m_rtt.historySize = historyInRange ? completedQos.dwPingHistorySize : defaults.pingHistorySize;
    m_rtt.ackInterval = defaults.ackInterval;
    m_sendFlow = FwzBuildFlow(completedQos, true);
    m_recvFlow = FwzBuildFlow(completedQos, false);
    m_rtt.bits = 0xF;
    // Slot n holds timer number n + 1, the same offset by which FwzScheduleTimer and
    // FwzCancelTimer index this array.
    for (uint32_t n = 0; n < 3; ++n) m_timers[n] = FwzTimer(0, id, n + 1);
}

// Timers and the monitor entry go first, so no new callback is started for a block that is being
// taken apart.
FwzControlBlock::~FwzControlBlock() {
    FwzGlobalState& g = FwzGlobal();
    for (const FwzTimer& timer : m_timers) g.timers.Remove(timer);
    FwzUnregisterMonitor(this);
    FwzCloseSocket(this);
    if (m_udpSocket >= 0) ::close(m_udpSocket);
    // A probe send holds a raw pointer to m_io and reads its packet from a buffer inside this
    // block, so both sends must have finished before either of them can be released.
    for (TcpSend* probe : {m_rttProbeSend.get(), m_ackProbeSend.get()}) {
        if (probe == nullptr) continue;
        while (!probe->Completed()) probe->m_hDone->Wait(platform::kWaitForever);
        // Completion and the done event are separate states, and ProbeIdle tests both as well. The
        // send object is released only after the event has been set too.
        probe->m_hDone->Wait(platform::kWaitForever);
    }
    m_rttProbeSend.reset();
    m_ackProbeSend.reset();
    m_io.reset();
    if (m_socket >= 0) ::close(m_socket);
    FwzWaitThreadEnd(m_heartbeatThread);
    FwzWaitThreadEnd(m_tcpListenThread);
    FwzWaitThreadEnd(m_gjvListenThread);
}

// An empty pointer means there is no thread to wait for, and the call returns at once.
void FwzWaitThreadEnd(const std::shared_ptr<platform::Event>& done) {
    if (done) done->Wait(platform::kWaitForever);
}

// On success the list lock stays held, which keeps the block from being unlinked while the caller
// uses it; the caller must end with FwzUnlockBlock. On a miss the lock is released and null
// returned, so there is nothing to unlock.
FwzControlBlock* FwzFindBlock(uint32_t id) {
    std::recursive_mutex& lock = ListLock(id);
    lock.lock();
    for (FwzControlBlock* cb = globalState.lists[id & 15]; cb != nullptr; cb = cb->m_next)
        if (cb->m_id == id) return cb;
    lock.unlock();
    return nullptr;
}

// Reads the id out of the block to find the lock, so it must run before the block is deleted.
void FwzUnlockBlock(FwzControlBlock* cb) {
    ListLock(cb->m_id).unlock();
}

// The count drops under the list lock, the same lock under which the disconnect code reads it. The
// caller must hold a reference: an unknown id or a count already at zero trips an assertion.
void FwzReleaseReference(uint32_t id) {
    FwzControlBlock* cb = FwzFindBlock(id);
    FWZ_ASSERT(cb != NULL, "FWZPRIV");
    FWZ_ASSERT(cb->m_lRefCount != 0, "FWZPRIV");
    --cb->m_lRefCount;
    FwzUnlockBlock(cb);
}

uint32_t FwzNextId() {
    // fetch_add returns the old value, so a counter at 7 yields id 8, and two threads cannot draw
    // the same value.
    return globalState.nextId.fetch_add(1) + 1;
}

// The new block is in no list yet, so FwzFindBlock cannot return it until FwzInsertBlock has run.
FwzControlBlock* FwzNewBlock(const FWZ_QOS& completedQos) {
    auto* cb = new (std::nothrow) FwzControlBlock(FwzNextId(), completedQos);
    if (cb == nullptr)
        FwzFail("Memory allocation of %d bytes failed:  File: %s.  Line %d\n",
                static_cast<int>(sizeof(FwzControlBlock)), "FWZPRIV", __LINE__);
    return cb;
}

// Links the block first and then starts its timers, keep-alive and monitoring, which work through
// the id and therefore need the block to be listed.
void FwzInsertBlock(FwzControlBlock* cb) {
    uint32_t id = cb->m_id;
    {
        std::lock_guard<std::recursive_mutex> guard(ListLock(id));
        cb->m_next = globalState.lists[id & 15];
        globalState.lists[id & 15] = cb;
        cb->m_inList.store(1);
    }
    // Once the guard is gone another thread may disconnect and free the block. From here on it is
    // looked up again by the saved id, and cb is not touched.
    FwzControlBlock* found = FwzFindBlock(id);
    if (found == nullptr) return;
    // Connections without QoS skip all this; their liveness comes from the UDP heartbeat thread.
    if (found->m_transport == FWZ_TRANSPORT_TCP && found->QosEnabled() && found->m_up.load()) {
        found->m_rtt.lastSentTick = FwzTick();
        FwzScheduleTimer(found, FWZ_TIMER_RTT_PROBE, found->m_rtt.pingInterval);
        FwzScheduleTimer(found, FWZ_TIMER_ACK, found->m_rtt.ackInterval);
        // A keep-alive failure is traced and the connection stays up.
        uint32_t error = FwzEnableKeepAlive(found);
        if (error != 0) FWZ_TRACE_D_CODE(error, "FWZ %d: enable TCP keep-alive failed.", id);
        // Reservation or marking; a failed marking is traced and the connection kept. With the no-QoS bit
        // (every local or default connection) there is nothing to apply.
        error = FwzApplyQos(found, true);
        if (error != 0) FWZ_TRACE_D_CODE(error, "FWZ %d: perform QoS reservations failed.", id);
        FwzRegisterMonitor(found);
        FwzScheduleTimer(found, FWZ_TIMER_QOS_CHECK, found->m_sendFlow.timeThreshold);
    }
    FwzUnlockBlock(found);
}

// Needs a listed block with no references. Timers and monitor are dropped under the same lock, so
// a callback that was already on its way finds no block afterwards.
void FwzUnlinkBlock(FwzControlBlock* cb) {
    FWZ_ASSERT(cb->GetRefCount() == 0, "FWZPRIV");
    FWZ_ASSERT(cb->IsThreaded(), "FWZPRIV");
    uint32_t id = cb->m_id;
    std::lock_guard<std::recursive_mutex> guard(ListLock(id));
    // Walking the links instead of the blocks lets the head and a middle entry be removed by the
    // same assignment.
    FwzControlBlock** link = &globalState.lists[id & 15];
    while (*link != nullptr && *link != cb) link = &(*link)->m_next;
    if (*link == cb) *link = cb->m_next;
    cb->m_next = nullptr;
    for (uint32_t n = FWZ_TIMER_RTT_PROBE; n <= FWZ_TIMER_QOS_CHECK; ++n) FwzCancelTimer(cb, n);
    FwzUnregisterMonitor(cb);
    cb->m_inList.store(0);
}

namespace {

void IndicateBroken(FwzControlBlock* cb) {
    if (cb->m_userBrokenEvent == nullptr) return;
    FWZ_TRACE_D("FWZ %d: Indicate to user connection has been broken.", cb->m_id);
    cb->m_userBrokenEvent->Set();
}

// The QoS check timer is not cancelled here; FwzTimerExpiry ignores it once m_up is zero, and
// FwzUnlinkBlock removes it. GJV sockets are closed by id, the TCP socket through the block.
void TearDown(FwzControlBlock* cb) {
    if (cb->m_transport == FWZ_TRANSPORT_TCP) {
        FwzCancelTimer(cb, FWZ_TIMER_RTT_PROBE);
        FwzCancelTimer(cb, FWZ_TIMER_ACK);
        FwzCloseSocket(cb);
    } else if (cb->m_transport == FWZ_TRANSPORT_GJV) {
        GjvCloseSockets(cb->m_id);
    } else {
        FwzFail("FWZ %d: Impossible transport type in BreakConnection.", cb->m_id);
    }
}

}  // namespace

// The exchange lets exactly one caller through the path from up to down, so racing breaks tear
// down and signal the user once. Callers that come later get the first reason back.
uint32_t FwzBreakConnection(FwzControlBlock* cb, uint32_t reason) {
    if (cb->m_up.exchange(0) == 0) {
        // Never up, or already broken: the first reason stays. A block that never came up still wakes its
        // waiters with this reason.
        if (cb->m_breakReason != 0) return cb->m_breakReason;
        // This path does not call IndicateBroken, so the user's event is left unset for a
        // connection that never came up.
        cb->m_breakReason = reason;
        TearDown(cb);
        cb->m_evConnBroken.Set();
        return reason;
    }
    FWZ_TRACE_D_CODE(reason, "FWZ %d: Breaking connection.", cb->m_id);
    // Stored before the event is set, so a thread woken by m_evConnBroken finds the reason already
    // there.
    cb->m_breakReason = reason;
    TearDown(cb);
    cb->m_evConnBroken.Set();
    IndicateBroken(cb);
    return reason;
}

// For callers that hold only an id. The break runs under the list lock, and an id that is no
// longer listed counts as disconnected.
uint32_t FwzBreakConnectionById(uint32_t id, uint32_t reason) {
    FwzControlBlock* cb = FwzFindBlock(id);
    if (cb == nullptr) {
        FWZ_TRACE_D("FWZ %d: BreakConnection could not lock.", id);
        return FWZ_E_DISCONNECTED;
    }
    uint32_t result = FwzBreakConnection(cb, reason);
    FwzUnlockBlock(cb);
    return result;
}

namespace {

// Breaks a connection that others still reference. Unlike FwzBreakConnection it leaves the user's
// event alone; DisconnectCallBack sets that after the last reference has gone.
uint32_t OverlappedBreak(FwzControlBlock* cb, uint32_t reason) {
    if (cb->m_up.exchange(0) == 0 && cb->m_breakReason != 0) return FWZ_E_OVERLAPPED_BREAK;
    FWZ_TRACE_D_CODE(reason, "FWZ %d: Begin overlapped breaking of connection.", cb->m_id);
    cb->m_breakReason = reason;
    TearDown(cb);
    cb->m_evConnBroken.Set();
    return reason;
}

void DisconnectCallBack(uint32_t id);

void QueueDisconnect(FwzControlBlock* cb) {
    if (cb->m_disconnectQueuedTick == 0) {
        // Zero means that no disconnect is queued, so the lowest bit is forced on and a tick of 0
        // is stored as 1. Requeueing keeps the first value, and the traced time covers the whole
        // wait.
        cb->m_disconnectQueuedTick = FwzTick() | 1;
        FWZ_TRACE_C("FWZ %d: Queue Delayed Disconnect, ref. count: %d.", cb->m_id, cb->GetRefCount());
    }
    uint32_t id = cb->m_id;
    if (FwzGlobal().pool.QueueWork([id] { DisconnectCallBack(id); }) != 0)
        FWZ_TRACE_D("FWZ %d: QueueUserWorkItem failed for QueueDisconnect.", id);
}

void WaitForHeartbeatThread(FwzControlBlock* cb) {
    FwzWaitThreadEnd(cb->m_heartbeatThread);
}

// Checks the reference count once per run. While references remain it queues itself again and
// returns, so no pool worker is blocked for the length of the wait.
void DisconnectCallBack(uint32_t id) {
    FwzControlBlock* cb = FwzFindBlock(id);
    if (cb == nullptr) {
        FWZ_TRACE_C("FWZ %d: No FWZ block found, for DisconnectCallBack() ", id);
        return;
    }
    if (cb->GetRefCount() != 0) {
        QueueDisconnect(cb);
        FwzUnlockBlock(cb);
        // Yields after unlocking, because the holders need the list lock in FwzReleaseReference to
        // let go.
        std::this_thread::yield();
        return;
    }
    FWZ_TRACE_C("FWZ %d: Completed delayed Disconnect, time=%u[ms].", id,
                FwzTick() - cb->m_disconnectQueuedTick);
    FwzUnlinkBlock(cb);
    FwzUnlockBlock(cb);
    FWZ_TRACE_D("FWZ %d: Finish breaking connection.", id);
    IndicateBroken(cb);
    // The heartbeat thread uses the block and may take the list lock in HeartbeatBreak. It is
    // therefore waited for after the unlock and before the delete.
    WaitForHeartbeatThread(cb);
    delete cb;
}

}  // namespace

// A referenced connection is broken now and freed later on the pool, and the call still reports 0.
// A referenced listener is waited for. Without references the block is unlinked, closed and freed
// before the call returns.
uint32_t FWZDisconnect(uint32_t id) {
    if (!FwzStarted()) return FwzSetLastError(FWZ_E_NOT_STARTED);
    // A closed block is freed once the machine-wide lock is let go: unlinked and unreferenced, nothing can
    // reach it any more.
    struct FreeAfterwards {
        FwzControlBlock* cb = nullptr;
        ~FreeAfterwards() {
            if (cb != nullptr) FwzFreeBlock(cb);
        }
    } closed;
    // Declared after closed, so destruction in reverse order unlocks this mutex first and frees
    // the block last.
    CMutexLock mutex;  // machine-wide: connects and disconnects of all processes do not interleave
    mutex.Lock();
    struct Release {
        CMutexLock& m;
        ~Release() { m.Unlock(); }
    } release{mutex};
    FwzControlBlock* cb = FwzFindBlock(id);
    if (cb == nullptr) return FwzSetLastError(FWZ_E_NO_CONNECTION);
    FwzUnregisterMonitor(cb);
    if (cb->GetRefCount() != 0 && !cb->m_listener) {
        OverlappedBreak(cb, FWZ_E_DISCONNECTED);
        QueueDisconnect(cb);
        FwzUnlockBlock(cb);
        return FwzSetLastError(0);
    }
    if (cb->GetRefCount() != 0) {
        // A listener with an accept waiting: ending its listen thread ends the accept, which lets go. The
        // listen thread is not waited for here, with the list locked: it may itself need that lock.
        cb->m_evConnBroken.Set();
        FwzUnlockBlock(cb);
        // Each turn looks the listener up afresh and lets go of the list in between. If it has
        // vanished, another disconnect has finished the job, which counts as success. The break
        // leaves the loop with the list locked, as the code below expects.
        while (true) {
            FwzControlBlock* again = FwzFindBlock(id);
            if (again == nullptr) return FwzSetLastError(0);
            if (again->GetRefCount() == 0) {
                cb = again;
                break;
            }
            FwzUnlockBlock(again);
            std::this_thread::yield();
        }
    }
    FwzUnlinkBlock(cb);
    FwzUnlockBlock(cb);
    // Runs after the unlock because it waits for threads that may need the list lock.
    FwzCloseBlock(cb, FWZ_E_DISCONNECTED);
    closed.cb = cb;
    return FwzSetLastError(0);
}

// For blocks that are not listed, such as connections still waiting in an accept queue;
// FwzFreeBlock asserts this.
void FwzCloseAndFree(FwzControlBlock* cb, uint32_t reason) {
    FwzCloseBlock(cb, reason);
    FwzFreeBlock(cb);
}

void FwzCloseBlock(FwzControlBlock* cb, uint32_t reason) {
    FWZ_ASSERT(cb->GetRefCount() == 0, "FWZPRIV");
    if (cb->m_listener) {
        FwzBreakListen(cb, reason);
        // Both listen threads must have ended before the queue is emptied, or a connection
        // accepted late could be added after the swap and be left behind.
        FwzWaitThreadEnd(cb->m_tcpListenThread);
        FwzWaitThreadEnd(cb->m_gjvListenThread);
        std::deque<FwzControlBlock*> waiting;
        {
            std::lock_guard<std::recursive_mutex> guard(cb->m_lock);
            // Swapped out under the lock and closed outside it, since closing can wait for
            // heartbeat threads.
            waiting.swap(cb->m_acceptQueue);
        }
        for (FwzControlBlock* queued : waiting) FwzCloseAndFree(queued, reason);
    } else {
        FwzBreakConnection(cb, reason);
        WaitForHeartbeatThread(cb);
    }
}

void FwzFreeBlock(FwzControlBlock* cb) {
    FWZ_ASSERT(!cb->IsThreaded(), "FWZPRIV");
    try {
        delete cb;
    } catch (...) {
        FwzTrace("Caught Exception while trying to Destroy Control Block");
    }
}

// Only the first call does the work. The TCP listen thread is waited for before its socket is
// closed, so it cannot go on using a descriptor number that the system may already have given to
// something else.
void FwzBreakListen(FwzControlBlock* cb, uint32_t reason) {
    if (cb->m_accepting.exchange(0) == 0) return;
    cb->m_breakReason = reason;
    cb->m_evConnBroken.Set();
    if (cb->m_tcpListenStarted) cb->m_tcpListenDone.Wait(platform::kWaitForever);
    if (cb->m_socket >= 0) {
        FWZ_TRACE_C("FWZ %d: Closing listen socket %d in BreakListen.", cb->m_id, cb->m_socket);
        if (::close(cb->m_socket) != 0) FwzFail("FWZ %d: closesocket failed.", cb->m_id);
        cb->m_socket = -1;
    }
    GjvBreakListen(cb);
}

// Takes over cb: it is either queued or, when the queue is full, closed and freed here. The caller
// must not use the pointer afterwards.
void FwzQueueAccepted(FwzControlBlock* listener, FwzControlBlock* cb) {
    {
        std::lock_guard<std::recursive_mutex> guard(listener->m_lock);
        if (listener->m_acceptQueue.size() < kFwzAcceptQueueLimit) {
            listener->m_acceptQueue.push_back(cb);
            // Set under the same lock as the push; FwzAcceptFromQueue resets it under that lock
            // too, so the event stays in step with whether the queue has entries.
            listener->m_acceptEvent.Set();
            return;
        }
    }
    FWZ_TRACE_D("FWZ %d: No room on listen queue for connection %d.", listener->m_id, cb->m_id);
    FwzCloseAndFree(cb, FWZ_E_ACCEPT_QUEUE_FULL);
}

uint32_t FwzAcceptFromQueue(FwzControlBlock* listener, uint32_t timeoutMs, platform::Event* brokenEvent,
                            sockaddr_in* remote, uint32_t* id) {
    // The remaining time is counted from this tick on every turn, so waking up to an empty queue
    // does not give the caller a fresh timeout.
    uint32_t start = FwzTick();
    // The GJV listen thread's end counts unless the listener is TCP only.
    int waits = listener->TcpOnly() || !listener->m_gjvListenStarted ? 2 : 3;
    for (;;) {
        // The order gives r its meaning: 0 is a waiting connection, 1 the end of the TCP listen
        // thread, 2 the end of the GJV one. With waits at 2 the last entry is not looked at.
        int fds[3] = {listener->m_acceptEvent.fd(), listener->m_tcpListenDone.fd(),
                      listener->m_gjvListenDone.fd()};
        int r = FwzGetWaits().WaitReadable(fds, waits,
                                           FwzRemainingTime(start, timeoutMs, platform::kWaitForever));
        if (r == -1) return FWZ_WSAETIMEDOUT;
        if (r == 1 || r == 2) {
            // The thread that ended first is named: the other one ends because of it.
            if (listener->m_gjvListenDone.IsSet() && listener->m_gjvListenEndedFirst.load())
                FWZ_TRACE_D("FWZ %d: Accept: GJV listen thread terminated.", listener->m_id);
            else
                FWZ_TRACE_D("FWZ %d: Accept: TCP listen thread terminated.", listener->m_id);
            return FWZ_E_LISTEN_ENDED;
        }
        if (r != 0) FwzFail("FWZ %d: Wait failed in Accept.", listener->m_id);
        FwzControlBlock* cb = nullptr;
        {
            std::lock_guard<std::recursive_mutex> guard(listener->m_lock);
            if (listener->m_acceptQueue.empty()) {
                // Several accepts can wake on the same event; one that finds the queue already
                // emptied goes back to waiting.
                listener->m_acceptEvent.Reset();
                continue;
            }
            cb = listener->m_acceptQueue.front();
            listener->m_acceptQueue.pop_front();
            if (listener->m_acceptQueue.empty()) listener->m_acceptEvent.Reset();
        }
        FWZ_TRACE_D("FWZ %d: Accept: removing connection %d from listen queue.", listener->m_id, cb->m_id);
        // Attached before the block is listed, so a break found through the lists can signal it.
        // An earlier break saw no event here, which is why m_up is checked once more after the
        // insertion.
        cb->m_userBrokenEvent = brokenEvent;
        if (remote) *remote = cb->m_remote;
        *id = cb->m_id;
        FwzInsertBlock(cb);
        // A connection broken while it waited in the queue still tells the caller at once.
        FwzControlBlock* found = FwzFindBlock(*id);
        if (found != nullptr) {
            if (found->m_up.load() == 0 && brokenEvent) brokenEvent->Set();
            FwzUnlockBlock(found);
        }
        return 0;
    }
}

// Connection monitor: one thread polls the sockets of QoS-enabled connections for the peer's close and
// runs ConnectionMonitorCallBack once per registration on the completion port workers.
namespace {

// Maps ids to descriptors for a single polling thread. m_wake interrupts the poll whenever the map
// changes or the thread has to stop.
class ConnectionMonitor {
  public:
    // A process may end without the library stop: the thread is stopped and joined all the same.
    ~ConnectionMonitor() { Stop(); }

    // → 0, or FWZ_E_THREAD when the monitor thread could not start (the connection goes unwatched).
    uint32_t Register(uint32_t id, int fd) {
        std::lock_guard<std::mutex> guard(m_lock);
        // The thread starts with the first registration, and again after Stop, since a joined
        // thread is no longer joinable.
        if (!m_thread.joinable()) {
            m_stop = false;
            if (!platform::LaunchThread(&m_thread, [this] { Run(); })) return FWZ_E_THREAD;
        }
        m_entries[id] = fd;
        m_wake.Set();
        return 0;
    }
    void Unregister(uint32_t id) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_entries.erase(id)) m_wake.Set();
    }
    void Stop() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_stop = true;
            m_wake.Set();
        }
        // Joined without the lock, because Run needs it to see m_stop.
        if (m_thread.joinable()) m_thread.join();
        m_entries.clear();
    }

  private:
    void Run() {
        for (;;) {
            std::vector<std::pair<uint32_t, int>> watched;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                if (m_stop) return;
                // Reset before the copy and under the lock: a change made after the copy sets the
                // event again, and the next poll returns at once instead of missing it.
                m_wake.Reset();
                watched.assign(m_entries.begin(), m_entries.end());
            }
            std::vector<pollfd> set;
            // The wake event takes slot 0, so set[i] belongs to watched[i - 1].
            set.push_back(pollfd{m_wake.fd(), POLLIN, 0});
            for (auto& entry : watched) set.push_back(pollfd{entry.second, POLLRDHUP, 0});
            if (poll(set.data(), set.size(), -1) <= 0) continue;
            for (size_t i = 1; i < set.size(); ++i) {
                if ((set[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0) continue;
                uint32_t id = watched[i - 1].first;
                {
                    std::lock_guard<std::mutex> guard(m_lock);
                    auto it = m_entries.find(id);
                    // The map may have changed during the poll. If id 7 was polled on descriptor
                    // 12 but is now registered with 15, or not at all, the old result is dropped.
                    if (it == m_entries.end() || it->second != watched[i - 1].second) continue;
                    // poll keeps reporting a hang-up for as long as it lasts, so an entry left in
                    // the map would make this loop spin and fire again and again.
                    m_entries.erase(it);
                }
                FwzGlobal().pool.QueueWork([id] { Fire(id); });
            }
        }
    }
    // Runs on a pool worker and holds the list lock throughout. Without a pending socket error the
    // reason stays FWZ_E_BROKEN, which covers an orderly close by the peer.
    static void Fire(uint32_t id) {
        FwzControlBlock* cb = FwzFindBlock(id);
        if (cb == nullptr) {
            FWZ_TRACE_C("FWZ %d: No FWZ block found, for ConnectionMonitorCallBack() ", id);
            return;
        }
        cb->m_monitorRegistered.store(false);
        int error = 0;
        socklen_t length = sizeof error;
        uint32_t reason = FWZ_E_BROKEN;
        int fd = cb->m_io ? cb->m_io->fd() : cb->m_socket;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
            reason = FwzSocketErrorCode(errno);
            FWZ_TRACE_D("FWZ %d: WSAEnumNetworkEvents failed with error: %d.", id, static_cast<int>(reason));
        } else if (error != 0) {
            reason = FwzSocketErrorCode(error);
        }
        FWZ_TRACE_D("FWZ %d: ConnectionStatusChange break connection due to error: 0x%08X / %d", id, reason,
                    static_cast<int>(reason));
        FwzBreakConnection(cb, reason);
        FwzUnlockBlock(cb);
    }

    std::mutex m_lock;
    std::map<uint32_t, int> m_entries;
    platform::IoEvent m_wake{true, false};
    std::thread m_thread;
    bool m_stop = false;
};

ConnectionMonitor monitor;

}  // namespace

uint32_t FwzRegisterMonitor(FwzControlBlock* cb) {
    int fd = cb->m_io ? cb->m_io->fd() : -1;
    if (fd < 0) return FWZ_WSAEFAULT;
    if (monitor.Register(cb->m_id, fd) != 0) {
        FWZ_TRACE_D_CODE(FWZ_E_THREAD, "FWZ %d: Call to RegisterWaitForSingleObject failed.", cb->m_id);
        return FWZ_WSAEFAULT;
    }
    // FwzInsertBlock still holds the list lock here, so Fire cannot clear the flag before it has
    // been set.
    cb->m_monitorRegistered.store(true);
    return 0;
}

void FwzUnregisterMonitor(FwzControlBlock* cb) {
    // Disconnect, unlink and the destructor all come through here; the exchange makes the repeated
    // calls harmless.
    if (cb->m_monitorRegistered.exchange(false)) monitor.Unregister(cb->m_id);
}

void FwzStopMonitor() {
    monitor.Stop();
}

// Timers of QoS-enabled TCP connections.
void FwzScheduleTimer(FwzControlBlock* cb, uint32_t number, uint32_t seconds) {
    if (cb->m_transport == FWZ_TRANSPORT_GJV) return;
    if (cb->m_transport != FWZ_TRANSPORT_TCP) {
        FWZ_TRACE_D("FWZ %d: Impossible transport type in ScheduleTimer.", cb->m_id);
        return;
    }
    if (!cb->QosEnabled()) return;
    FwzTimer& timer = cb->m_timers[number - 1];
    // Due times count in units of 100 ns, so 30 seconds add 300000000. The cast comes first
    // because from 430 seconds on the product no longer fits 32 bits. The slot keeps the timer so
    // that FwzCancelTimer can pass the same value to Remove.
    timer = FwzTimer(FwzSystemTime() + static_cast<uint64_t>(seconds) * 10000000ull, cb->m_id, number);
    FwzGlobal().timers.Add(timer);
}

void FwzCancelTimer(FwzControlBlock* cb, uint32_t number) {
    if (cb->m_transport == FWZ_TRANSPORT_GJV) return;
    if (cb->m_transport != FWZ_TRANSPORT_TCP) {
        FWZ_TRACE_D("FWZ %d: Impossible transport type in CancelTimer.", cb->m_id);
        return;
    }
    if (!cb->QosEnabled()) return;
    if (!FwzGlobal().timers.Remove(cb->m_timers[number - 1]))
        FWZ_TRACE_D("FWZ  : Error canceling RTT replay timer.");
}

// The list lock is held while the handler runs. A broken connection gets no handler call, and as
// the RTT and acknowledgement handlers reschedule themselves, their chain ends there.
void FwzTimerExpiry(const FwzTimer& timer) {
    FwzControlBlock* cb = FwzFindBlock(timer.m_id);
    if (cb == nullptr) return;
    if (cb->m_up.load()) {
        switch (timer.m_number) {
            case FWZ_TIMER_RTT_PROBE:
                FwzRttProbeTimer(cb);
                break;
            case FWZ_TIMER_ACK:
                FwzAckTimer(cb);
                break;
            case FWZ_TIMER_QOS_CHECK:
                FwzQosCheckTimer(cb);
                break;
            default:
                FWZ_TRACE_C("FWZ %d: Invalid timer id=%d.", timer.m_id, timer.m_number);
        }
    }
    FwzUnlockBlock(cb);
}
