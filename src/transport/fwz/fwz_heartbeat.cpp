// Liveness and measurement of FWZ connections: UDP heartbeats of pre-QoS connections, the first-heartbeat
// wait, the RTT probe and acknowledgement timers of QoS-enabled connections, and connection statistics.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "foundation/sync/thread_start.h"
#include "platform/thread.h"
#include "transport/common/fwz_trace.h"
#include "transport/fwz/fwz_private.h"
#include "transport/fwz/runtime/fwz_clock.h"

namespace {

constexpr uint16_t kFirstHeartbeatPort = 39500;
// Both ends belong to the range, which gives 500 ports.
constexpr uint16_t kLastHeartbeatPort = 39999;

// The address is passed by value, so setting the port does not change the caller's copy.
uint32_t TryBind(int fd, sockaddr_in address, uint16_t port) {
    address.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return 0;
    return FwzSocketErrorCode(errno);
}

// Breaks the connection from the heartbeat thread: through the lists when the block is listed, else
// directly (a block not yet listed is kept alive by its owner until this thread has ended).
void HeartbeatBreak(FwzControlBlock* cb, uint32_t reason) {
    FwzControlBlock* found = FwzFindBlock(cb->m_id);
    if (found != nullptr) {
        FwzBreakConnection(found, reason);
        FwzUnlockBlock(found);
        return;
    }
    FwzBreakConnection(cb, reason);
}

bool SendHeartbeat(FwzControlBlock* cb) {
    // The counter is raised before use and reset when the thread starts, so the first heartbeat
    // carries 1, in network order.
    uint32_t sequence = htonl(++cb->m_heartbeatsSent);
    ssize_t sent =
        ::sendto(cb->m_udpSocket, &sequence, sizeof sequence, MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&cb->m_remoteHeartbeat), sizeof cb->m_remoteHeartbeat);
    // Anything but the full four bytes counts as a failed send and breaks the connection.
    if (sent == static_cast<ssize_t>(sizeof sequence)) return true;
    FWZ_TRACE_D_CODE(FwzSocketErrorCode(errno), "FWZ %d: Send heartbeat error.", cb->m_id);
    HeartbeatBreak(cb, FWZ_E_HEARTBEAT_SEND);
    return false;
}

// Receives every datagram waiting → the number that came from the peer's heartbeat address, or -1 after a
// receive error (the connection is then broken). Datagrams from any other sender are dropped.
int DrainHeartbeats(FwzControlBlock* cb) {
    int fromPeer = 0;
    for (;;) {
        // Larger than the four bytes of a heartbeat on purpose: a longer datagram then shows its
        // greater length and is dropped, where a four-byte buffer would cut it to a valid size.
        uint8_t datagram[64];
        sockaddr_in sender{};
        socklen_t length = sizeof sender;
        ssize_t got = ::recvfrom(cb->m_udpSocket, datagram, sizeof datagram, MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&sender), &length);
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return fromPeer;
            // An interrupted call or a refused earlier datagram says nothing about the connection,
            // so reading goes on.
            if (errno == EINTR || errno == ECONNREFUSED) continue;
            FWZ_TRACE_D_CODE(FwzSocketErrorCode(errno), "FWZ %d: Receive heartbeat error.", cb->m_id);
            HeartbeatBreak(cb, FWZ_E_HEARTBEAT_RECV);
            return -1;
        }
        if (sender.sin_addr.s_addr != cb->m_remoteHeartbeat.sin_addr.s_addr ||
            sender.sin_port != cb->m_remoteHeartbeat.sin_port || got != 4)
            continue;
        uint32_t sequence;
        std::memcpy(&sequence, datagram, sizeof sequence);
        // The number received last is kept, even if datagrams arrive out of order; it is only used
        // in the trace.
        cb->m_lastHeartbeatSeq.store(ntohl(sequence));
        ++fromPeer;
    }
}

// 1 when the connection broke during the wait.
bool WaitBroken(FwzControlBlock* cb, uint32_t ms) {
    // Doubles as the threads' pause: it sleeps for the given time but returns early when the
    // connection breaks.
    return FwzWaitEvent(cb->m_evConnBroken, ms) != 0;
}

// Works in two phases. The first sends at the normal interval but looks for the peer every 100 ms
// and counts no misses; its time limit lies in FwzWaitForFirstHeartbeat. The second sends, drains
// and pauses once per interval and breaks the connection after too many misses in a row.
void HeartbeatThread(FwzControlBlock* cb) {
    FWZ_TRACE_C("FWZ %d: TCP heartbeat thread started.", cb->m_id);
    cb->m_heartbeatsSent.store(0);
    cb->m_heartbeatCountdown.store(FWZ_HEARTBEAT_COUNTDOWN);
    // Zero makes the first heartbeat go out at once.
    uint32_t untilSend = 0;
    const uint32_t interval = cb->m_heartbeatInterval;
    bool running = true;
    while (running && cb->m_up.load()) {
        if (untilSend == 0) {
            if (!SendHeartbeat(cb)) {
                running = false;
                break;
            }
            untilSend = interval;
        }
        int received = DrainHeartbeats(cb);
        if (received < 0) {
            running = false;
            break;
        }
        if (received > 0) {
            FWZ_TRACE_D("FWZ %d: First heartbeat received.", cb->m_id);
            cb->m_firstHeartbeat.Set();
            // Waits out the rest of the running interval so that the next heartbeat leaves on
            // schedule. With 2500 ms and an answer seen after three short waits, 2200 ms are left.
            if (WaitBroken(cb, untilSend)) {
                FWZ_TRACE_D("FWZ %d: Connection broken during heartbeat thread send delay.", cb->m_id);
                running = false;
            }
            break;
        }
        if (WaitBroken(cb, 100)) {
            FWZ_TRACE_D("FWZ %d: Connection broken during heartbeat thread 100ms wait.", cb->m_id);
            running = false;
            break;
        }
        // Stops at zero instead of wrapping. An interval of 250 goes 250, 150, 50, 0, so the next
        // send comes after about 300 ms.
        untilSend = untilSend > 100 ? untilSend - 100 : 0;
    }
    while (running && cb->m_up.load()) {
        if (!SendHeartbeat(cb)) break;
        int received = DrainHeartbeats(cb);
        if (received < 0) break;
        if (received > 0) {
            // One arrival restores the full countdown, so only consecutive misses add up to a
            // loss.
            cb->m_heartbeatCountdown.store(FWZ_HEARTBEAT_COUNTDOWN);
            // One datagram per interval is expected. Three at once mean one on time and two late.
            cb->m_heartbeatsLate += static_cast<uint32_t>(received - 1);
        } else {
            int32_t countdown = cb->m_heartbeatCountdown.load();
            FWZ_TRACE_C("FWZ %d: Missing heartbeat, countdown is %d, last received seqno %u.", cb->m_id,
                        countdown, cb->m_lastHeartbeatSeq.load());
            ++cb->m_heartbeatsMissed;
            // fetch_sub returns the value before the subtraction, hence the extra - 1: a miss with
            // the countdown at 1 brings it to 0 and breaks the connection.
            if (cb->m_heartbeatCountdown.fetch_sub(1) - 1 <= 0) {
                FWZ_TRACE_D("FWZ %d: Heartbeat loss, sent %d missed %d late %d.", cb->m_id,
                            cb->m_heartbeatsSent.load(), cb->m_heartbeatsMissed.load(),
                            cb->m_heartbeatsLate.load());
                HeartbeatBreak(cb, FWZ_E_HEARTBEAT_LOSS);
                break;
            }
        }
        if (WaitBroken(cb, interval)) break;
    }
    FWZ_TRACE_D("FWZ %d: TCP heartbeat thread exiting.", cb->m_id);
}

// Entry of the heartbeat thread started through StartThread; EndThread sets the block's done event.
void HeartbeatThreadEntry(void* block) {
    platform::SetCurrentThreadPriority(platform::ThreadPriority::kTimeCritical);  // best effort
    HeartbeatThread(static_cast<FwzControlBlock*>(GetThreadArgument(block)));
    // Must come last: once the done event is set, a waiting thread may free the control block.
    EndThread(block);
}

}  // namespace

// Searches from a cursor shared by all connections and wraps around once. Starting at 39990 it
// tries 39990 to 39999 and then 39500 to 39989, so each port gets one attempt.
uint32_t FwzBindHeartbeatSocket(FwzControlBlock* cb) {
    std::atomic<uint16_t>& cursor = FwzGlobal().nextHeartbeatPort;
    uint16_t start = cursor.load();
    // After port 39999 has been bound the cursor stands at 40000, and this check brings it back to
    // the start of the range.
    if (start < kFirstHeartbeatPort || start > kLastHeartbeatPort) start = kFirstHeartbeatPort;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr = cb->m_local.sin_addr;
    auto attempt = [&](uint16_t port) -> int {
        uint32_t error = TryBind(cb->m_udpSocket, address, port);
        if (error == 0) {
            cursor.store(static_cast<uint16_t>(port + 1));
            return 1;
        }
        // Code 10048 moves the search on to the next port. Any other error is returned negative,
        // which ends the search; the caller then gets it back as a positive code.
        return error == 10048 ? 0 : -static_cast<int>(error);
    };
    for (uint32_t port = start; port <= kLastHeartbeatPort; ++port) {
        int r = attempt(static_cast<uint16_t>(port));
        if (r == 1) return 0;
        if (r < 0) return static_cast<uint32_t>(-r);
    }
    for (uint32_t port = kFirstHeartbeatPort; port < start; ++port) {
        int r = attempt(static_cast<uint16_t>(port));
        if (r == 1) return 0;
        if (r < 0) return static_cast<uint32_t>(-r);
    }
    return FWZ_E_NO_HEARTBEAT_PORT;
}

int FwzStartHeartbeatThread(FwzControlBlock* cb) {
    uint64_t now = FwzSystemTime();
    cb->m_upTime = now;
    cb->m_periodStart = now;
    // Set before the thread starts, because HeartbeatThread leaves its loops as soon as it reads
    // zero here.
    cb->m_up.store(1);
    if (cb->m_transport != FWZ_TRANSPORT_TCP)
        FwzFail("FWZ %d: Impossible transport type in StartHeartbeatThread.", cb->m_id);
    // Connections without heartbeats, or with QoS, need neither the thread nor the UDP socket.
    // Setting the descriptor to -1 keeps the destructor from closing it a second time.
    if (!cb->HasHeartbeats() || cb->QosEnabled()) {
        if (cb->m_udpSocket >= 0) {
            FWZ_TRACE_C("FWZ %d: Closing UDP heartbeat socket %d.", cb->m_id, cb->m_udpSocket);
            if (::close(cb->m_udpSocket) != 0) FwzFail("FWZ %d: heartbeat closesocket failed.", cb->m_id);
            cb->m_udpSocket = -1;
        }
        return 1;
    }
    if (!StartThread(&HeartbeatThreadEntry, 0, cb, &cb->m_heartbeatThread)) {
        FWZ_TRACE_D("FWZ %d: Heartbeat thread creation failed.", cb->m_id);
        return 0;
    }
    return 1;
}

// Returns 1 when the peer has been heard or no heartbeats are used, and 0 on a break or a timeout.
// It does not break the connection itself.
int FwzWaitForFirstHeartbeat(FwzControlBlock* cb) {
    if (cb->m_transport != FWZ_TRANSPORT_TCP)
        FwzFail("FWZ %d: Impossible transport type in WaitForFirstHeartbeat.", cb->m_id);
    if (!cb->HasHeartbeats() || cb->QosEnabled()) return 1;
    // Fifteen intervals, but at least 15 seconds: 2500 ms gives 37500, while 500 ms would give
    // 7500 and is raised to 15000.
    uint32_t wait = 15u * cb->m_heartbeatInterval;
    if (wait < 15000) wait = 15000;
    int fds[2] = {cb->m_firstHeartbeat.fd(), cb->m_evConnBroken.fd()};
    int r = FwzGetWaits().WaitReadable(fds, 2, wait);
    if (r == 0) return 1;
    if (r == 1) {
        FWZ_TRACE_D("FWZ %d:  Connection broken while waiting for first heartbeat.", cb->m_id);
        return 0;
    }
    if (r == -1) {
        FWZ_TRACE_D("FWZ %d: Timed out waiting for first heartbeat.", cb->m_id);
        return 0;
    }
    FwzFail("Wait failed waiting for first heartbeat.");
}

namespace {

// The send object is created on first use and then reused. The packet must stay unchanged until
// the send is done, so callers pass a buffer inside the block and check ProbeIdle before they fill
// it.
void SendProbe(FwzControlBlock* cb, std::unique_ptr<TcpSend>& item, uint8_t* packet) {
    if (!cb->m_io) return;
    if (!item) item = std::make_unique<TcpSend>(cb->m_io.get(), cb->Key(), nullptr, 0);
    asio::const_buffer buffer(packet, kFwzRttPacketSize);
    item->Post(&buffer, 1);
}

// A probe that was never created counts as idle. Otherwise both completion and the done event are
// needed before the object can be posted again.
bool ProbeIdle(const std::unique_ptr<TcpSend>& item) {
    return !item || (item->Completed() && item->m_hDone->IsSet());
}

bool FragmentInProgress(FwzControlBlock* cb) {
    return (cb->m_mode.load() & FWZ_MODE_FRAGMENT_IN_PROGRESS) != 0;
}

}  // namespace

// Sends a probe if no fragmented packet is in progress, credit is left, the last probe is finished
// and a new one is due. Credit and send time change only once a record has been built.
void FwzRttProbeTimer(FwzControlBlock* cb) {
    uint32_t now = FwzTick();
    if (!FragmentInProgress(cb) && cb->m_rtt.Credit() != 0 && ProbeIdle(cb->m_rttProbeSend) &&
        FwzRttProbeDue(cb->m_rtt, now)) {
        FwzRttRecord record;
        if (FwzBuildRttRecord(cb->m_rtt, true, FwzMicroseconds(), now, &record)) {
            cb->m_rtt.SetCredit(cb->m_rtt.Credit() - 1);
            cb->m_rtt.lastSentTick = now;
            EncodeRttPacket(record, cb->m_rttProbePacket);
            SendProbe(cb, cb->m_rttProbeSend, cb->m_rttProbePacket);
        }
    }
    // Rearmed whether or not something was sent, since a skipped turn would otherwise end the
    // probing. The cancel comes first because scheduling overwrites the stored timer.
    FwzCancelTimer(cb, FWZ_TIMER_RTT_PROBE);
    FwzScheduleTimer(cb, FWZ_TIMER_RTT_PROBE, cb->m_rtt.pingInterval);
}

void FwzAckTimer(FwzControlBlock* cb) {
    uint32_t now = FwzTick();
    uint64_t micros = FwzMicroseconds();
    // With an interval of 1, more than 1000000 microseconds must have passed since the last
    // arrival; exactly that many is not enough.
    bool heldLongEnough =
        micros - cb->m_rtt.lastArrivalMicros > static_cast<uint64_t>(cb->m_rtt.ackInterval) * 1000000;
    if (!FragmentInProgress(cb) && ProbeIdle(cb->m_ackProbeSend) && cb->m_rtt.EchoPending() &&
        heldLongEnough) {
        // When a probe is due as well, the acknowledgement carries it along, and lastSentTick is
        // moved so that the RTT timer counts it as sent.
        bool probeDue = FwzRttProbeDue(cb->m_rtt, now);
        FwzRttRecord record;
        if (FwzBuildRttRecord(cb->m_rtt, probeDue, micros, now, &record)) {
            cb->m_rtt.bits |= FWZ_RTT_ECHO_SENT;
            if (probeDue) cb->m_rtt.lastSentTick = now;
            EncodeRttPacket(record, cb->m_ackProbePacket);
            SendProbe(cb, cb->m_ackProbeSend, cb->m_ackProbePacket);
        }
    }
    FwzCancelTimer(cb, FWZ_TIMER_ACK);
    FwzScheduleTimer(cb, FWZ_TIMER_ACK, cb->m_rtt.ackInterval);
}

namespace {

void AppendHistory(std::ostringstream& text, const char* title, const std::deque<uint32_t>& history) {
    FwzHistoryStats stats = FwzComputeHistoryStats(history);
    text << title << stats.mean << "[us], variance: " << stats.variance
         << " std. dev: " << stats.standardDeviation;
    // This value is a ratio with the mean as divisor, so it is left out when the mean is zero.
    if (stats.mean != 0) text << ", C.O.V.: " << stats.coefficientOfVariation;
}

}  // namespace

void FwzTraceStatistics(FwzControlBlock* cb) {
    // Leaves before any text is built when detailed tracing is off.
    if (!FwzTraceOn(FWZ_TRACE_DETAIL)) return;
    std::ostringstream text;
    text << "FWZ " << cb->m_id << " Connection Statistics";
    if (!cb->QosEnabled()) {
        uint32_t sent = cb->m_heartbeatsSent.load();
        uint32_t notOnTime = cb->m_heartbeatsLate.load() + cb->m_heartbeatsMissed.load();
        // Clamped because the numbers are unsigned: 10 sent with 12 late or missed shows 0 instead
        // of a huge count.
        text << "\n\tHeartbeat total on-time: " << (sent - (notOnTime < sent ? notOnTime : sent))
             << ", late: " << cb->m_heartbeatsLate.load() << ", missed: " << cb->m_heartbeatsMissed.load();
    }
    uint64_t now = FwzSystemTime();
    text << "\n\tConnection duration: " << (cb->m_upTime ? (now - cb->m_upTime) / 10000000 : 0) << " [sec]";
    text << "\n\t" << FwzAddressText(cb->m_local) << " -> " << FwzAddressText(cb->m_remote);
    text << "\n\tTotal FWZ packets sent: " << cb->m_packetsSent.load();
    text << "\n\tTotal bytes sent: " << cb->m_bytesSent.load();
    text << "\n\tTotal FWZ packets rcvd: " << cb->m_packetsReceived.load();
    text << "\n\tTotal bytes rcvd: " << cb->m_bytesReceived.load();
    text << "\n\tBytes sent last sec: " << cb->m_periodBytesSent.load();
    text << "\n\tBytes rcvd last sec: " << cb->m_periodBytesReceived.load();
    text << "\n\tTotal QoS reallocations: " << cb->m_qosReallocations;
    AppendHistory(text, "\n\tLocal RTT mean: ", cb->m_rtt.localHistory);
    AppendHistory(text, "\n\tRemote RTT mean: ", cb->m_rtt.remoteHistory);
    FwzTrace("%s", text.str().c_str());
}

namespace {

// Copies the samples in order. If memory runs out it sets failed and returns the nodes made so
// far, which the caller must free.
FwzRttHistoryNode* CopyHistory(const std::deque<uint32_t>& history, bool* failed) {
    FwzRttHistoryNode* head = nullptr;
    // Points at the link to fill next, so the first node needs no special case.
    FwzRttHistoryNode** tail = &head;
    for (uint32_t sample : history) {
        auto* node = new (std::nothrow) FwzRttHistoryNode{nullptr, 0, sample};
        if (node == nullptr) {
            *failed = true;
            return head;
        }
        *tail = node;
        tail = &node->next;
    }
    return head;
}

}  // namespace

// Reads each next pointer before deleting its node and leaves both lists null, so calling it again
// does no harm.
void FWZ_STATS::FreeHistories() {
    for (FwzRttHistoryNode** list : {&pLocalHistory, &pRemoteHistory}) {
        while (*list != nullptr) {
            FwzRttHistoryNode* next = (*list)->next;
            delete *list;
            *list = next;
        }
    }
}

// Frees the histories of an earlier call first, so both list pointers in stats must be null or
// come from such a call. The new lists are copies that belong to the caller and do not depend on
// the block.
void FwzFillStatistics(FwzControlBlock* cb, FWZ_STATS* stats, uint32_t* error) {
    stats->FreeHistories();
    *error = 0;
    stats->dwReserved = 0;
    stats->qwBytesSent = cb->m_bytesSent.load();
    stats->qwPacketsSent = cb->m_packetsSent.load();
    stats->qwBytesReceived = cb->m_bytesReceived.load();
    stats->qwPacketsReceived = cb->m_packetsReceived.load();
    stats->qwBytesSentPerSecond = cb->m_periodBytesSent.load();
    stats->qwBytesReceivedPerSecond = cb->m_periodBytesReceived.load();
    uint64_t now = FwzSystemTime();
    // Counts whole seconds: 30000 bytes over 3.9 seconds are divided by 3 and give 10000. Below
    // one second the plain byte counts stay. The comparison keeps a clock that was set back from
    // wrapping the difference.
    uint64_t periodSeconds = now > cb->m_periodStart ? (now - cb->m_periodStart) / 10000000 : 0;
    if (periodSeconds >= 1) {
        stats->qwBytesSentPerSecond /= periodSeconds;
        stats->qwBytesReceivedPerSecond /= periodSeconds;
    }
    stats->dwDurationSeconds =
        static_cast<uint32_t>(now > cb->m_upTime ? (now - cb->m_upTime) / 10000000 : 0);
    stats->dwQosReallocations = cb->m_qosReallocations;
    FwzHistoryStats local = FwzComputeHistoryStats(cb->m_rtt.localHistory);
    FwzHistoryStats remote = FwzComputeHistoryStats(cb->m_rtt.remoteHistory);
    stats->dwLocalRttMean = local.mean;
    stats->dLocalRttVariance = local.variance;
    stats->dLocalRttStdDev = local.standardDeviation;
    stats->dwRemoteRttMean = remote.mean;
    stats->dRemoteRttVariance = remote.variance;
    stats->dRemoteRttStdDev = remote.standardDeviation;
    bool failed = false;
    stats->pLocalHistory = CopyHistory(cb->m_rtt.localHistory, &failed);
    if (!failed) stats->pRemoteHistory = CopyHistory(cb->m_rtt.remoteHistory, &failed);
    if (failed) {
        // The caller gets both histories or neither; the figures filled in above stay valid next
        // to the error.
        stats->FreeHistories();
        *error = FWZ_ERROR_NOT_ENOUGH_MEMORY;
    }
}
