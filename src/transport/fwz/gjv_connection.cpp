/*
 * Makes, keeps and ends connections between processes of one machine over shared-memory sockets,
 * and moves packets through them. GjvConnect writes a request to a listening socket; the listen
 * thread opens the caller's socket, creates its own and answers with its address. From then on
 * each side reads its local socket and writes the other's. Both sides enter the link in g_links
 * under the block's id before they start a heartbeat thread, which finds it there, watches for the
 * end and removes it. Transfers find the link by the same id and hold a reference on the block
 * while they run.
 */
#include "transport/fwz/gjv_connection.h"

#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/sync/thread_start.h"
#include "platform/byte_order.h"
#include "platform/host.h"
#include "platform/io_event.h"
#include "platform/machine/named_mutex.h"
#include "platform/machine/shared_memory.h"
#include "platform/thread.h"
#include "transport/common/fwz_trace.h"
#include "transport/fwz/fwz_private.h"
#include "transport/fwz/gjv_link.h"
#include "transport/fwz/runtime/fwz_clock.h"
#include "transport/fwz/runtime/fwz_thread_cache.h"
#include "transport/gjv/gjv_segment.h"
#include "transport/gjv/gjv_socket.h"

namespace {

// The GJV listening socket of a listener and its thread.
struct GjvListener {
    GJVSocket* socket = nullptr;
    std::shared_ptr<platform::Event> done;  // set as the listen thread ends
    std::thread::id threadId;
    // Set by GjvBreakListen before it closes the socket. After a failed read ListenEntry looks at
    // it to tell a stop that was asked for from an end of its own.
    std::atomic<bool> stopping{false};
    ~GjvListener() { GJVSocket::Destroy(socket); }
};

// Guards both maps, but not the links and listeners in them. It is held for a lookup, an insert or
// an erase and let go before any socket is closed or any thread waited for.
std::mutex g_mapLock;
std::map<uint32_t, std::shared_ptr<GjvLink>> g_links;
std::map<uint32_t, std::shared_ptr<GjvListener>> g_listeners;

std::shared_ptr<GjvLink> FindLink(uint32_t id) {
    return GjvFindLink(id);
}

// Takes the link out of the map, so that no later operation finds it, then closes it. An id that
// is not in the map is ignored. `link` is declared outside the locked scope, so neither Close nor
// a destructor run by the last hold happens under g_mapLock.
void ForgetLink(uint32_t id) {
    std::shared_ptr<GjvLink> link;
    {
        std::lock_guard<std::mutex> hold(g_mapLock);
        auto found = g_links.find(id);
        if (found == g_links.end()) return;
        link = found->second;
        g_links.erase(found);
    }
    link->Close();
}

uint32_t ThisProcess() {
    return static_cast<uint32_t>(::getpid());
}

sockaddr_in LoopbackAddress(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

std::string AddressText(uint32_t processId, uint16_t port) {
    // The longest text is "[0xffffffff]/[65535]", 20 characters and the ending zero, so 40 bytes
    // are enough.
    char text[40];
    GjvAddressText(processId, port, text, sizeof text);
    return text;
}

// A job's end, told to the one who waits for it; shared, so that the job may still hold it as the waiter
// goes on.
struct JobEnd {
    std::mutex lock;
    std::condition_variable changed;
    // Remembers the end, so that a Wait that begins after Tell returns at once instead of missing
    // the notification.
    bool ended = false;
    void Tell() {
        std::lock_guard<std::mutex> hold(lock);
        ended = true;
        changed.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [this] { return ended; });
    }
};

// The connection's heartbeat thread: watches the peer process and both Closed events until the
// connection breaks, then closes both sockets (which tells the peer) and ends. It runs on a cached thread
// (a thread that has ended the work of an earlier connection, or a new one); its end is told by `done`.
void Heartbeat(FwzControlBlock* cb, const std::shared_ptr<platform::Event>& done) {
    uint32_t id = cb->m_id;
    FWZ_TRACE_D("FWZ %d: GJV heartbeat thread started.", id);
    std::shared_ptr<GjvLink> link = FindLink(id);
    platform::ProcessWatch peer;
    bool watched = link != nullptr && link->remote != nullptr &&
                   peer.Open(static_cast<pid_t>(link->remote->CreatorProcessId()));
    // Set whether or not the peer could be opened, since StartHeartbeat waits for it without a
    // time limit.
    cb->m_firstHeartbeat.Set();
    if (!watched) {
        FwzBreakConnectionById(id, GJV_E_PEER_ENDED);
    } else {
        // The Closed events live in shared memory, where poll cannot see them: a watcher sleeps on both
        // words (a close by either side wakes it at once) and sets an event this thread polls beside the
        // peer process and the break event. Both words are also looked at every 100 ms here (every 20 ms
        // when no watcher could be started). The peer's close is what ends most connections: the watcher
        // breaks the connection for it at once (as this thread would, had it looked: not when the connection
        // is broken already or the peer process has ended), so that readers and writers learn of it without
        // waiting for this thread to be woken first.
        platform::IoEvent closed(true, false);
        // A plain aligned word rather than a std::atomic, because the futex calls take the address
        // of a uint32_t; the code reads and writes it through atomic_ref. It is the third word the
        // watcher sleeps on, so that this thread can wake it when the connection ends for another
        // reason.
        alignas(4) uint32_t stop = 0;
        auto watchEnd = std::make_shared<JobEnd>();
        const bool watching = FwzRunOnCachedThread([&link, &closed, &stop, &peer, cb, id, watchEnd] {
            uint32_t* words[3] = {link->remote->ClosedWord(), link->local->ClosedWord(), &stop};
            const uint32_t clear[3] = {0, 0, 0};
            while (std::atomic_ref<uint32_t>(stop).load() == 0) {
                const bool peerClosed = link->remote->ClosedSet();
                if (peerClosed || link->local->ClosedSet()) {
                    // A poll with no wait that returns 0 means the peer process still runs. If it
                    // has ended, the watcher only sets `closed` and leaves the break to the loop
                    // below, which then gives GJV_E_PEER_ENDED as the reason and not
                    // GJV_E_PEER_CLOSED.
                    pollfd process{peer.Fd(), POLLIN, 0};
                    if (peerClosed && !cb->m_evConnBroken.IsSet() && ::poll(&process, 1, 0) == 0)
                        FwzBreakConnectionById(id, GJV_E_PEER_CLOSED);
                    closed.Set();
                    break;
                }
                // Sleeps only while all three words are still 0, so a word that changed after the
                // checks above does not leave the watcher asleep. The 100 ms limit brings it round
                // to look again in any case.
                platform::FutexWaitAny(words, clear, 3, 100);
            }
            watchEnd->Tell();  // nothing of this thread's stack is touched after this
        });
        for (;;) {
            pollfd fds[3] = {
                {peer.Fd(), POLLIN, 0}, {cb->m_evConnBroken.fd(), POLLIN, 0}, {closed.fd(), POLLIN, 0}};
            // A timeout (0) and an interrupted call (EINTR) both go on to the checks below;
            // `revents` is looked at only when r > 0.
            int r = ::poll(fds, 3, watching ? 100 : 20);
            if (r < 0 && errno != EINTR) FwzFail("Wait failed in GJV heartbeat thread.");
            // The order of these checks picks the reason. A connection broken already keeps the
            // reason it has, and a peer process that closed its socket and then ended is reported
            // as ended, though its Closed word is set too.
            if (cb->m_evConnBroken.IsSet()) break;
            if (r > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                FwzBreakConnectionById(id, GJV_E_PEER_ENDED);
                break;
            }
            if (link->remote->ClosedSet()) {
                FwzBreakConnectionById(id, GJV_E_PEER_CLOSED);
                break;
            }
            if (link->local->ClosedSet()) {
                FwzBreakConnectionById(id, GJV_E_LOCAL_CLOSED);
                break;
            }
        }
        // The watcher uses link, closed, stop and peer by reference from this stack frame, so its
        // end must be waited for before this scope is left and before peer.Close(). The word is
        // stored before the wake: a watcher woken first would find 0 and sleep again.
        std::atomic_ref<uint32_t>(stop).store(1);
        platform::FutexWakeAll(&stop);
        if (watching) watchEnd->Wait();
    }
    peer.Close();
    ForgetLink(id);
    // The sockets' names go before the end is told; their unmapping (this thread holds the last hold on
    // them, as a rule) comes after, when whoever waits for this thread has gone on.
    if (link != nullptr) link->Retire();
    FWZ_TRACE_D("FWZ %d: GJV heartbeat thread exiting.", id);
    // The block is not touched from here on, as whoever waited on m_heartbeatThread may now go on.
    // Only the local hold on the link is left to drop.
    done->Set();
    link.reset();
}

// Starts the heartbeat thread and waits for its first look at the peer → 0 or the error that ends the
// attempt (the block is then freed here).
uint32_t StartHeartbeat(FwzControlBlock* cb) {
    // The link must be in g_links by now: the heartbeat thread looks it up by the block's id and
    // breaks the connection when it finds none. The up state and both times are set before the
    // thread starts, so it never sees them unset.
    uint64_t now = FwzSystemTime();
    cb->m_upTime = now;
    cb->m_periodStart = now;
    cb->m_up.store(1);
    auto done = std::make_shared<platform::Event>(true, false);
    cb->m_heartbeatThread = done;
    if (!FwzRunOnCachedThread([cb, done] { Heartbeat(cb, done); })) {
        cb->m_heartbeatThread = nullptr;
        FWZ_TRACE_D("FWZ %d: GJV heartbeat thread creation failed.", cb->m_id);
        ForgetLink(cb->m_id);
        // The caller learns of this failure from the return value, so its event is taken off the
        // block before the block is closed.
        cb->m_userBrokenEvent = nullptr;
        FwzCloseAndFree(cb, FWZ_E_THREAD);
        return FWZ_E_THREAD;
    }
    // m_up was set to 1 before the thread started, so a 0 here means that the connection has gone
    // down again by the time of the first look.
    if (cb->m_firstHeartbeat.Wait(platform::kWaitForever) == 0 || cb->m_up.load() == 0) {
        cb->m_userBrokenEvent = nullptr;
        FwzCloseAndFree(cb, FWZ_E_NO_FIRST_HEARTBEAT);
        return FWZ_E_NO_FIRST_HEARTBEAT;
    }
    return 0;
}

void ListenEntry(void* block);

}  // namespace

// Each posted job holds the link, so this runs only when no job is queued or running. Closing the
// queues lets their idle workers end; they keep the queue's state and not the link.
GjvLink::~GjvLink() {
    receiveJobs.Close();
    sendJobs.Close();
    GJVSocket::Destroy(remote);
    GJVSocket::Destroy(local);
}

// Closes the link and retires both sockets but destroys neither: that is left to the destructor,
// so an operation that still holds the link keeps valid socket pointers.
void GjvLink::Retire() {
    Close();
    GJVSocket::Retire(local);
    GJVSocket::Retire(remote);
}

// May run several times for one link: GjvCloseSockets, ForgetLink and Retire all come here.
// `closed` is set under the lock and then all waiters are woken, since each of them has to give
// up. Jobs posted before the queues close are still run by their workers, so their routines are
// still called.
void GjvLink::Close() {
    {
        std::lock_guard<std::mutex> hold(readerLock);
        closed = true;
    }
    readerFree.notify_all();
    if (local != nullptr) local->Close();
    if (remote != nullptr) remote->Close();
    receiveJobs.Close();
    sendJobs.Close();
}

// Takes the single reader's place, which guards the read-ahead buffer. A closed link gives
// FWZ_E_BROKEN even when the place is free, and then LeaveReader must not be called. The place is
// a flag and not a held mutex because an asynchronous receive enters on the caller's thread and
// leaves on the one that runs the completion.
uint32_t GjvLink::EnterReader() {
    std::unique_lock<std::mutex> hold(readerLock);
    readerFree.wait(hold, [this] { return !readerBusy || closed; });
    if (closed) return FWZ_E_BROKEN;
    readerBusy = true;
    return 0;
}

void GjvLink::LeaveReader() {
    {
        std::lock_guard<std::mutex> hold(readerLock);
        readerBusy = false;
    }
    // One waiter is enough to wake, as only one can take the place.
    readerFree.notify_one();
}

// Hands out one packet per call from a buffer that is filled with several at once. If ReadQueued
// brings packets of 120 and 180 bytes, aheadEnd_ is 300; the first call returns 120 bytes, the
// second 180 from offset 120, and the third finds start and end equal and goes to the socket
// again. The caller must hold the reader's place. *length is set on success and when the buffer is
// too small, not on other errors.
uint32_t GjvLink::Read(uint8_t* buffer, uint32_t size, uint32_t* length) {
    if (aheadStart_ == aheadEnd_) {
        // Allocated at the first read, so a connection that never receives does without the
        // buffer.
        if (!ahead_) ahead_.reset(new uint8_t[GJVSocket::kReadQueuedBytes]);
        aheadStart_ = aheadEnd_ = 0;
        uint32_t bytes = 0;
        uint32_t error = local->ReadQueued(ahead_.get(), GJVSocket::kReadQueuedBytes, &bytes);
        if (error != 0) return error;
        aheadEnd_ = bytes;
    } else if (!local->IsOpen() || local->ClosedSet()) {
        // Packets read ahead are not handed out once either side has closed: the caller gets the
        // same error as from a closed socket.
        platform::SetThreadLastError(GJV_E_SOCKET_CLOSED);
        return GJV_E_SOCKET_CLOSED;
    }
    const uint8_t* packet = ahead_.get() + aheadStart_;
    const uint32_t bytes = platform::LoadU16(packet) + gjv::kPacketHeaderBytes;
    *length = bytes;
    if (size < bytes) {
        // Copies the header, or as much of it as fits, so that the caller can work out the size
        // needed. aheadStart_ stays where it is, so the next call offers the same packet again.
        std::memcpy(buffer, packet, size < gjv::kPacketHeaderBytes ? size : gjv::kPacketHeaderBytes);
        platform::SetThreadLastError(GJV_E_BUFFER_TOO_SMALL);
        return GJV_E_BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, packet, bytes);
    aheadStart_ += bytes;
    return 0;
}

// The returned hold keeps the link and its sockets alive for the caller even if ForgetLink takes
// the entry out right after. An unknown id gives null.
std::shared_ptr<GjvLink> GjvFindLink(uint32_t id) {
    std::lock_guard<std::mutex> hold(g_mapLock);
    auto found = g_links.find(id);
    return found == g_links.end() ? nullptr : found->second;
}

namespace {
// On from the start and one for the whole process. GjvConnect and GjvListen do not look at it, so
// the choice must be made before they are called.
std::atomic<bool> g_localTransport{true};
}  // namespace

void GjvSetLocalTransport(bool enabled) {
    g_localTransport.store(enabled);
}
bool GjvLocalTransportEnabled() {
    return g_localTransport.load();
}

// Process 0x1234 with port 80 gives "[0x1234]/[80]". Listening sockets show process 0. A short
// buffer cuts the text off.
void GjvAddressText(uint32_t processId, uint16_t port, char* out, size_t size) {
    std::snprintf(out, size, "[0x%x]/[%d]", processId, static_cast<int>(port));
}

// Writes 12 bytes, so `out` must have room for them. The leading 8 counts what follows the first
// four bytes: 2 for the constant 1, 2 for the port and 4 for the process id. Request and response
// share this layout and differ in the subtype.
void EncodeGjvConnectMessage(const GjvConnectMessage& message, uint8_t* out) {
    platform::StoreU16(out, 8);
    out[2] = kGjvConnectClass;
    out[3] = message.subtype;
    platform::StoreU16(out + 4, 1);
    platform::StoreU16(out + 6, message.port);
    platform::StoreU32(out + 8, message.processId);
}

// Checks all the fixed fields before it writes to *out, which stays untouched on failure. A
// message longer than needed is accepted and its extra bytes are ignored.
bool DecodeGjvConnectMessage(const uint8_t* bytes, uint32_t length, uint8_t subtype, GjvConnectMessage* out) {
    if (length < kGjvConnectMessageBytes || platform::LoadU16(bytes) != 8 || bytes[2] != kGjvConnectClass ||
        bytes[3] != subtype || platform::LoadU16(bytes + 4) != 1)
        return false;
    out->subtype = subtype;
    out->port = platform::LoadU16(bytes + 6);
    out->processId = platform::LoadU32(bytes + 8);
    return true;
}

// The mutex has a name, so it excludes connects in other processes too, not only other threads of
// this one.
struct CMutexLock::Holder {
    platform::NamedMutex mutex{"Global\\GJVConnect_DisconnectLock"};
};

CMutexLock::CMutexLock() : holder_(new Holder) {}
CMutexLock::~CMutexLock() {
    delete holder_;
}

void CMutexLock::Lock() {
    // Any result other than kFailed counts as having the lock; a failure goes to FwzFail.
    if (holder_->mutex.Lock(platform::kWaitForever) == platform::NamedMutexResult::kFailed)
        FwzFail("CMutexLock::Lock failed.");
}

void CMutexLock::Unlock() {
    if (!holder_->mutex.Unlock()) FwzFail("CMutexLock::Unlock failed.");
}

// Each round is a whole attempt with a new block and a new link. Failures of the handshake are
// tried again; failure to create the local socket or to start the heartbeat ends the call at once.
// The time limit is checked only between rounds, so the first attempt is made even with a limit of
// 0 and a running attempt may pass it. *id is written only on success.
uint32_t GjvConnect(const sockaddr_in* local, const sockaddr_in* remote, uint32_t heartbeatInterval,
                    platform::Event* brokenEvent, uint32_t timeoutMs, uint32_t* id, uint32_t flags,
                    const FWZ_QOS* qos) {
    (void)flags;
    FWZ_QOS completed = FwzCompleteQos(qos);
    uint16_t remotePort = ntohs(remote->sin_port);
    CMutexLock mutex;
    mutex.Lock();
    uint32_t start = FwzTick();
    for (bool first = true;; first = false) {
        if (!first) {
            // The previous attempt failed in a way worth another try.
            if (timeoutMs != FWZ_NO_TIMEOUT && FwzTick() - start >= timeoutMs) {
                mutex.Unlock();
                return FwzSetLastError(FWZ_WSAETIMEDOUT);
            }
            // The machine-wide lock is let go during the pause, so that other connects get their
            // turn between two attempts.
            mutex.Unlock();
            FwzSleep(kGjvConnectRetryDelayMs);
            mutex.Lock();
        }
        FwzControlBlock* cb = FwzNewBlock(completed);
        cb->m_mode &= ~FWZ_MODE_TCP_ONLY;
        cb->m_transport = FWZ_TRANSPORT_GJV;
        cb->m_heartbeatInterval = static_cast<uint16_t>(heartbeatInterval);
        uint16_t localPort = local != nullptr ? ntohs(local->sin_port) : 0;
        // Without a port from the caller, the low 16 bits of the block's id serve: id 0x12345
        // gives 0x2345, or 9029. A retry has a new block and so takes its port from that block's
        // id.
        if (localPort == 0) localPort = static_cast<uint16_t>(cb->m_id & 0xFFFF);
        cb->m_local = local != nullptr ? *local : LoopbackAddress(localPort);
        // Needed as well when *local was copied, since its port may have been 0.
        cb->m_local.sin_port = htons(localPort);

        auto link = std::make_shared<GjvLink>();
        // Must exist before the request is written: the listen thread opens it by the process id
        // and port in the request, and the answer arrives in it.
        link->local = GJVSocket::Create(ThisProcess(), localPort);
        if (link->local == nullptr) {
            uint32_t error = platform::ThreadLastError();
            FWZ_TRACE_D_CODE(error, "FWZ %d: Local GJV socket creation failed.", cb->m_id);
            delete cb;
            mutex.Unlock();
            return FwzSetLastError(error);
        }
        FWZ_TRACE_D("FWZ %d:  Connecting from local GJV address %s", cb->m_id,
                    AddressText(ThisProcess(), localPort).c_str());
        GJVSocket* listening = nullptr;
        // Up to three tries with 500 ms between them, so at most one second of pauses, with the
        // machine-wide lock held. Process id 0 is the one GjvListen creates its socket under.
        for (int attempt = 0; attempt < 3 && listening == nullptr; ++attempt) {
            if (attempt > 0) FwzSleep(500);
            listening = GJVSocket::Open(0, remotePort);
            if (listening == nullptr)
                FWZ_TRACE_D_CODE(platform::ThreadLastError(), "FWZ %d: Attach to GJV listen socket failed.",
                                 cb->m_id);
        }
        if (listening == nullptr) {
            delete cb;
            continue;
        }
        FWZ_TRACE_D("FWZ %d: Attached to remote GJV address %s.", cb->m_id,
                    AddressText(0, remotePort).c_str());
        uint8_t message[kGjvConnectMessageBytes];
        EncodeGjvConnectMessage({kGjvConnectRequest, localPort, ThisProcess()}, message);
        if (listening->Write(message) != 0) {
            FWZ_TRACE_D("FWZ %d: GJV connect request write failed.", cb->m_id);
            GJVSocket::Destroy(listening);
            delete cb;
            continue;
        }
        // Closed now; unmapped as this attempt ends, which for a connection made is after the machine-wide
        // lock is let go.
        GJVSocket::Retire(listening);
        std::unique_ptr<GJVSocket, void (*)(GJVSocket*)> attached(listening, &GJVSocket::Destroy);
        uint8_t answer[64];
        uint32_t length = 0;
        if (link->local->Read(answer, sizeof answer, &length, kGjvConnectResponseWaitMs) != 0) {
            FWZ_TRACE_D("GJV connect response read failed.");
            delete cb;
            continue;
        }
        GjvConnectMessage response;
        if (!DecodeGjvConnectMessage(answer, length, kGjvConnectResponse, &response)) {
            FWZ_TRACE_D("Invalid GJV connect response received.");
            delete cb;
            continue;
        }
        link->remote = GJVSocket::Open(response.processId, response.port);
        if (link->remote == nullptr) {
            FWZ_TRACE_D("Attach to remote GJV connection socket failed.");
            delete cb;
            continue;
        }
        cb->m_userBrokenEvent = brokenEvent;
        cb->m_remote = *remote;
        cb->m_gjvLocalProcessId = ThisProcess();
        cb->m_gjvRemoteProcessId = response.processId;
        cb->m_gjvRemotePort = response.port;
        FWZ_TRACE_D("FWZ %d: Connected to remote GJV address %s.", cb->m_id,
                    AddressText(response.processId, response.port).c_str());
        {
            std::lock_guard<std::mutex> hold(g_mapLock);
            g_links[cb->m_id] = link;
        }
        // Drops this thread's hold, which leaves the map and the heartbeat thread as holders; the
        // sockets are then normally unmapped there and not here.
        link.reset();
        uint32_t newId = cb->m_id;
        uint32_t error = StartHeartbeat(cb);
        if (error != 0) {
            mutex.Unlock();
            return FwzSetLastError(error);
        }
        cb->m_client = 1;
        *id = newId;
        FwzInsertBlock(cb);
        mutex.Unlock();
        return FwzSetLastError(0);
    }
}

uint32_t GjvListen(FwzControlBlock* listener) {
    uint16_t port = ntohs(listener->m_local.sin_port);
    auto state = std::make_shared<GjvListener>();
    state->socket = GJVSocket::Create(0, port);
    if (state->socket == nullptr) return platform::ThreadLastError();
    FWZ_TRACE_D("FWZ %d: Listening on local GJV addr %s.", listener->m_id, AddressText(0, port).c_str());
    {
        std::lock_guard<std::mutex> hold(g_mapLock);
        // Entered before the thread starts, because ListenEntry finds its state here by the
        // listener's id.
        g_listeners[listener->m_id] = state;
    }
    if (!StartThread(&ListenEntry, 0, listener, &state->done)) {
        std::lock_guard<std::mutex> hold(g_mapLock);
        g_listeners.erase(listener->m_id);
        return FWZ_E_THREAD;
    }
    listener->m_gjvListenThread = state->done;
    listener->m_gjvListenStarted = true;
    return 0;
}

// Stops the listen thread and waits for its end, then forgets the listener. A call for a listener
// that is not in the map, such as a second one, does nothing.
void GjvBreakListen(FwzControlBlock* listener) {
    std::shared_ptr<GjvListener> state;
    {
        std::lock_guard<std::mutex> hold(g_mapLock);
        auto found = g_listeners.find(listener->m_id);
        if (found == g_listeners.end()) return;
        state = found->second;
    }
    // The flag goes first: closing the socket makes the pending read fail, and the thread must
    // then already see that it was told to stop. g_mapLock is not held across the wait, as the
    // thread takes it itself to enter a new link and would never end.
    state->stopping.store(true);
    state->socket->Close();
    if (std::this_thread::get_id() != state->threadId) FwzWaitThreadEnd(state->done);
    // (The listen thread itself, ending after a failed read, does not wait for itself.)
    std::lock_guard<std::mutex> hold(g_mapLock);
    g_listeners.erase(listener->m_id);
}

// Closes the link but leaves it in the map; the heartbeat thread sees the local Closed word and
// does the rest.
void GjvCloseSockets(uint32_t id) {
    std::shared_ptr<GjvLink> link = FindLink(id);
    if (link != nullptr) link->Close();
}

namespace {

// One connect request of the listen thread → the connection up and queued, or its block freed.
void AcceptRequest(FwzControlBlock* listener, FwzControlBlock* cb, const GjvConnectMessage& request) {
    FWZ_TRACE_D("FWZ %d: GJV connect request received from address %s.", cb->m_id,
                AddressText(request.processId, request.port).c_str());
    auto link = std::make_shared<GjvLink>();
    // The client's socket is opened first, so a request whose sender has gone costs no local
    // socket. From here this function owns the block: it is queued on the listener or freed on
    // each way out.
    link->remote = GJVSocket::Open(request.processId, request.port);
    if (link->remote == nullptr) {
        FWZ_TRACE_D_CODE(platform::ThreadLastError(),
                         "FWZ %d: Attach to remote GJV connection socket failed.", cb->m_id);
        delete cb;
        return;
    }
    uint16_t port = static_cast<uint16_t>(cb->m_id & 0xFFFF);
    cb->m_local = LoopbackAddress(port);
    link->local = GJVSocket::Create(ThisProcess(), port);
    if (link->local == nullptr) {
        FWZ_TRACE_D("FWZ %d: Creation of local GJV connection socket failed.", cb->m_id);
        delete cb;
        return;
    }
    FWZ_TRACE_D("FWZ %d: Accepting connection on local GJV address %s.", cb->m_id,
                AddressText(ThisProcess(), port).c_str());
    cb->m_remote = LoopbackAddress(request.port);
    cb->m_gjvLocalProcessId = ThisProcess();
    cb->m_gjvRemoteProcessId = request.processId;
    cb->m_gjvRemotePort = request.port;
    GJVSocket* client = link->remote;
    {
        std::lock_guard<std::mutex> hold(g_mapLock);
        g_links[cb->m_id] = link;
    }
    link.reset();
    if (StartHeartbeat(cb) != 0) return;
    // Held from the check for room until the connection is queued, so that the place found free is
    // still free when it is used. The response goes out only after that check and after the
    // heartbeat has started, so a client that is answered has a live connection behind it. Without
    // a response the client's read fails and GjvConnect tries again.
    std::lock_guard<std::recursive_mutex> guard(listener->m_lock);
    if (listener->m_acceptQueue.size() >= kFwzAcceptQueueLimit) {
        FWZ_TRACE_D("FWZ %d: No room on listen queue for connection %d.", listener->m_id, cb->m_id);
        FwzCloseAndFree(cb, FWZ_E_ACCEPT_QUEUE_FULL);
        return;
    }
    uint8_t response[kGjvConnectMessageBytes];
    EncodeGjvConnectMessage({kGjvConnectResponse, port, ThisProcess()}, response);
    uint32_t error = client->Write(response);
    if (error != 0) {
        FWZ_TRACE_D("FWZ %d: GJV connect response write failed.", listener->m_id);
        FwzCloseAndFree(cb, error);
        return;
    }
    FwzQueueAccepted(listener, cb);
}

// Reads connect requests one at a time and takes each through AcceptRequest before the next. A
// malformed request costs only its block; a failed read ends the thread, whether the socket was
// closed by GjvBreakListen or failed by itself.
void ListenEntry(void* block) {
    auto* listener = static_cast<FwzControlBlock*>(GetThreadArgument(block));
    std::shared_ptr<GjvListener> state;
    {
        std::lock_guard<std::mutex> hold(g_mapLock);
        state = g_listeners[listener->m_id];
        state->threadId = std::this_thread::get_id();
    }
    FWZ_TRACE_D("FWZ %d: GJV listen thread starting.", listener->m_id);
    uint32_t error = 0;
    for (;;) {
        FwzControlBlock* cb = FwzNewBlock(listener->m_qos);
        if (listener->TcpOnly()) cb->m_mode |= FWZ_MODE_TCP_ONLY;
        cb->m_transport = FWZ_TRANSPORT_GJV;
        uint8_t bytes[gjv::kMaxPacketBytes];
        uint32_t length = 0;
        error = state->socket->Read(bytes, sizeof bytes, &length);
        if (error != 0) {
            FWZ_TRACE_D_CODE(error, "FWZ %d: GJV listen socket read failed.", listener->m_id);
            delete cb;
            break;
        }
        GjvConnectMessage request;
        if (!DecodeGjvConnectMessage(bytes, length, kGjvConnectRequest, &request)) {
            FWZ_TRACE_D("FWZ %d: Invalid GJV connect request received.", listener->m_id);
            delete cb;
            continue;
        }
        AcceptRequest(listener, cb, request);
    }
    // Copied for the last trace, so that the listener is not read again after FwzBreakListen.
    uint32_t listenerId = listener->m_id;
    // An accept waiting on the listener learns that this thread has ended. The listener stays until this
    // thread has ended: its close waits for that.
    bool onItsOwn = !state->stopping.load();
    // Stored before the event is set, so that an accept woken by the event finds the answer
    // already there.
    listener->m_gjvListenEndedFirst.store(onItsOwn);
    listener->m_gjvListenDone.Set();
    if (onItsOwn) FwzBreakListen(listener, error);
    state.reset();  // the last holder removes the listening segment
    FWZ_TRACE_D("FWZ %d: GJV listen thread exiting.", listenerId);
    EndThread(block);
}

// The connection of a locked block, for one operation: takes a reference on the block and unlocks it →
// the connection's link; none, with *error set, when the connection is gone or broken (it is then broken
// and the reference released).
std::shared_ptr<GjvLink> HoldLink(FwzControlBlock* cb, uint32_t* error) {
    const uint32_t id = cb->m_id;
    std::shared_ptr<GjvLink> link = FindLink(id);
    // Taken while the block is still locked, so that it cannot go between the unlock and the
    // operation. A caller that gets a link must give the reference back once, through
    // FwzReleaseReference or FwzBreakAndRelease; one that gets null must not.
    ++cb->m_lRefCount;
    FwzUnlockBlock(cb);
    if (link == nullptr) {
        *error = FwzBreakAndRelease(id, GJV_E_SOCKET_CLOSED);
        return nullptr;
    }
    if (cb->m_evConnBroken.IsSet()) {
        *error = FwzBreakAndRelease(id, FWZ_E_BROKEN);
        return nullptr;
    }
    return link;
}

}  // namespace

// Waits its turn behind other readers, then for a packet. On success the reference is released
// after the counters are updated, since they live in the block.
uint32_t GjvReceive(FwzControlBlock* cb, uint8_t* buffer, uint32_t size) {
    const uint32_t id = cb->m_id;
    uint32_t error = 0;
    std::shared_ptr<GjvLink> link = HoldLink(cb, &error);
    if (link == nullptr) return error;
    error = link->EnterReader();
    if (error != 0) return FwzBreakAndRelease(id, error);
    uint32_t length = 0;
    error = link->Read(buffer, size, &length);
    link->LeaveReader();
    if (error == 0) {
        cb->m_packetsReceived += 1;
        cb->m_bytesReceived += length;
        cb->m_periodBytesReceived += length;
        FwzReleaseReference(id);
        return 0;
    }
    // Not a broken connection: the packet stays in the read-ahead buffer, the counters stay as
    // they are, and the caller may come back with a larger buffer.
    if (error == GJV_E_BUFFER_TOO_SMALL) {
        FwzReleaseReference(id);
        return error;
    }
    FWZ_TRACE_D_CODE(error, "FWZ %d: GJV receive error.", id);
    return FwzBreakAndRelease(id, error);
}

// Writes into the peer's socket and counts header and body as sent only once the write has
// succeeded. Any error breaks the connection.
uint32_t GjvSend(FwzControlBlock* cb, const uint8_t* packet) {
    const uint32_t id = cb->m_id;
    uint32_t error = 0;
    std::shared_ptr<GjvLink> link = HoldLink(cb, &error);
    if (link == nullptr) return error;
    error = link->remote->Write(packet);
    if (error != 0) {
        FWZ_TRACE_D_CODE(error, "FWZ %d: GJV send error.", id);
        return FwzBreakAndRelease(id, error);
    }
    uint32_t bytes = platform::LoadU16(packet) + gjv::kPacketHeaderBytes;
    cb->m_packetsSent += 1;
    cb->m_bytesSent += bytes;
    cb->m_periodBytesSent += bytes;
    FwzReleaseReference(id);
    return 0;
}

uint32_t GjvSendSeveral(FwzControlBlock* cb, const uint8_t* const* packets, uint32_t count, bool wait,
                        uint32_t* sent) {
    *sent = 0;
    const uint32_t id = cb->m_id;
    uint32_t error = 0;
    std::shared_ptr<GjvLink> link = HoldLink(cb, &error);
    if (link == nullptr) return error;
    error = link->remote->WriteSeveral(packets, count, wait, sent);
    // A full socket is not a failure. If it is reported with *sent at 3 of 5 packets, those 3 are
    // counted, the result is FWZ_WSAEWOULDBLOCK and the caller goes on from packets[3]. Any other
    // error breaks the connection and counts none.
    if (error != 0 && error != GJVSocket::kFull) {
        FWZ_TRACE_D_CODE(error, "FWZ %d: GJV send error.", id);
        return FwzBreakAndRelease(id, error);
    }
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < *sent; ++i) bytes += platform::LoadU16(packets[i]) + gjv::kPacketHeaderBytes;
    cb->m_packetsSent += *sent;
    cb->m_bytesSent += bytes;
    cb->m_periodBytesSent += bytes;
    FwzReleaseReference(id);
    return error == GJVSocket::kFull ? FWZ_WSAEWOULDBLOCK : 0;
}

// Gives 1 when a packet is in the read-ahead buffer or waiting in the socket; both must be asked,
// since an earlier read may have emptied the socket into the buffer. The reader's place is needed
// to look at the buffer, so this waits while another reader has it. A missing or closed link gives
// 0.
int GjvReceiveReady(FwzControlBlock* cb) {
    std::shared_ptr<GjvLink> link = FindLink(cb->m_id);
    FwzUnlockBlock(cb);
    if (link == nullptr || link->EnterReader() != 0) return 0;
    const bool ready = link->HasReadAhead() || (link->local != nullptr && link->local->DataWaiting());
    link->LeaveReader();
    return ready ? 1 : 0;
}

// Like GjvSend, but a full socket gives FWZ_WSAEWOULDBLOCK at once and leaves the connection up
// and its counters unchanged.
uint32_t GjvTrySend(FwzControlBlock* cb, const uint8_t* packet) {
    const uint32_t id = cb->m_id;
    uint32_t error = 0;
    std::shared_ptr<GjvLink> link = HoldLink(cb, &error);
    if (link == nullptr) return error;
    error = link->remote->TryWrite(packet);
    if (error == GJVSocket::kFull) {
        FwzReleaseReference(id);
        return FWZ_WSAEWOULDBLOCK;
    }
    if (error != 0) {
        FWZ_TRACE_D_CODE(error, "FWZ %d: GJV send error.", id);
        return FwzBreakAndRelease(id, error);
    }
    uint32_t bytes = platform::LoadU16(packet) + gjv::kPacketHeaderBytes;
    cb->m_packetsSent += 1;
    cb->m_bytesSent += bytes;
    cb->m_periodBytesSent += bytes;
    FwzReleaseReference(id);
    return 0;
}

// Sends nothing until the fragment that reaches the end of the body, then sends the whole packet
// in one go. For a body of 100 bytes, fragments at 0 and 40 of 40 bytes each return 0 (40 and 80
// are below 100), and the one at 80 of 20 sends. `packet` must therefore point to the complete
// packet by then. The 64-bit sum cannot wrap round to a small value.
uint32_t GjvSendFragment(FwzControlBlock* cb, const uint8_t* packet, uint32_t offset, uint32_t length) {
    uint32_t bodyLength = platform::LoadU16(packet);
    if (static_cast<uint64_t>(offset) + length < bodyLength) {
        FwzUnlockBlock(cb);
        return 0;
    }
    return GjvSend(cb, packet);
}
