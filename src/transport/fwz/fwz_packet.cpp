// Packets over an FWZ TCP connection: the client and server handshakes, the blocking receive and send,
// fragments, and the overlapped receive and send of TCP-only connections.
#include "transport/fwz/fwz_packet.h"

#include <arpa/inet.h>

#include <cstring>

#include "transport/common/fwz_trace.h"
#include "transport/fwz/fwz_private.h"
#include "transport/fwz/runtime/fwz_clock.h"

namespace {

// Keeps the code of a reader's refusal for the call's result.
struct RefusalCode final : FwzReadReporter {
    // Stays 0 until a reader refuses. The handshake code reads it just after a reader has returned
    // false.
    uint32_t code = 0;
    void Refused(uint32_t refusal, const char*) override { code = refusal; }
};

// Adds to the connection's totals and to the bytes of the current period in one step, so the two
// byte counters advance by the same amount. A packet sent with a round-trip record in front can be
// counted as one packet with the bytes of both.
void CountSent(FwzControlBlock* cb, uint64_t packets, uint64_t bytes) {
    cb->m_packetsSent += packets;
    cb->m_bytesSent += bytes;
    cb->m_periodBytesSent += bytes;
}

void CountReceived(FwzControlBlock* cb, uint64_t packets, uint64_t bytes) {
    cb->m_packetsReceived += packets;
    cb->m_bytesReceived += bytes;
    cb->m_periodBytesReceived += bytes;
}

// A handshake message arrives within kHandshakeTries waits of kHandshakeTryMs for input, or the attempt
// fails with FWZ_E_HANDSHAKE_TIMEOUT: a peer that stops part-way through one never holds a connect call or
// a listen thread.
constexpr int kHandshakeTries = 100;
// With 100 tries, a silent peer is given up after about 10 seconds.
constexpr uint32_t kHandshakeTryMs = 100;

// Reads what is missing of `want` bytes (bytes[0, *have) are there), each read after a wait for input that
// uses one of *triesLeft → 0 when all came, FWZ_E_HANDSHAKE_TIMEOUT when the tries ran out, or the receive
// error.
uint32_t ReceiveHandshakeBytes(FwzControlBlock* cb, uint8_t* bytes, uint32_t* have, uint32_t want,
                               int* triesLeft) {
    // A try is spent on each round, whether or not input came, so the limit bounds the number of
    // reads as well as the waiting: a peer that delivers one byte at a time gets at most
    // *triesLeft bytes through. *have is kept up to date on failure too.
    while (*have < want) {
        if (*triesLeft <= 0) return FWZ_E_HANDSHAKE_TIMEOUT;
        --*triesLeft;
        if (!FwzInputReady(cb, kHandshakeTryMs)) continue;
        uint32_t got = 0;
        uint32_t error = FwzTcpReceiveSome(cb, bytes + *have, want - *have, &got);
        if (error != 0) return error;
        *have += got;
    }
    return 0;
}

// Sends one handshake message from a single buffer and counts it as one packet once the send has
// succeeded.
uint32_t SendBytes(FwzControlBlock* cb, const uint8_t* data, size_t size) {
    asio::const_buffer buffer(data, size);
    uint32_t error = FwzTcpSendBuffers(cb, &buffer, 1);
    if (error == 0) CountSent(cb, 1, size);
    return error;
}

// Tells the server this side's heartbeat interval, converted to the units of the message, and the
// port of its heartbeat socket. The socket address holds the port in network order, so ntohs
// brings it to host order for the encoder.
uint32_t SendPreQosClient(FwzControlBlock* cb) {
    uint8_t bytes[kFwzPreQosClientSize];
    EncodePreQosClientHandshake(FwzHeartbeatUnits(cb->m_heartbeatInterval),
                                ntohs(cb->m_localHeartbeat.sin_port), bytes);
    uint32_t error = SendBytes(cb, bytes, sizeof bytes);
    if (error != 0) {
        FWZ_TRACE_D_CODE(error, "FWZ %d: Send client pre-QoS handshake failed.", cb->m_id);
        return error;
    }
    FWZ_TRACE_C("FWZ %d: Sent client pre-QoS handshake...", cb->m_id);
    return 0;
}

// Polls without waiting and sleeps between polls until the first input shows up, then reads the
// whole message with the tries that remain: input first seen in round 30 leaves 70 of the 100.
// When no input comes at all, error still holds the timeout it started with.
uint32_t ReceivePreQosServer(FwzControlBlock* cb) {
    uint8_t bytes[kFwzPreQosServerSize];
    uint32_t error = FWZ_E_HANDSHAKE_TIMEOUT;
    for (int attempt = 0; attempt < kHandshakeTries; ++attempt) {
        if (!FwzInputReady(cb, 0)) {
            FwzSleep(kHandshakeTryMs);
            continue;
        }
        uint32_t have = 0;
        int triesLeft = kHandshakeTries - attempt;
        error = ReceiveHandshakeBytes(cb, bytes, &have, sizeof bytes, &triesLeft);
        break;
    }
    // The bytes are decoded only after a complete receive, since the array is not initialized
    // before that. The server's heartbeats are then expected from the address of the TCP peer,
    // with the port taken from the message.
    uint16_t port = 0;
    RefusalCode refusal;
    if (error == 0 && !ReadPreQosServerHandshake(bytes, bytes + sizeof bytes, &port, &refusal))
        error = refusal.code;
    if (error != 0) {
        FWZ_TRACE_D_CODE(error, "FWZ %d: Recv server pre-QoS handshake failed.", cb->m_id);
        return error;
    }
    CountReceived(cb, 1, sizeof bytes);
    cb->m_remoteHeartbeat = cb->m_remote;
    cb->m_remoteHeartbeat.sin_port = htons(port);
    FWZ_TRACE_C("FWZ %d: Received server's pre-QoS handshake...", cb->m_id);
    return 0;
}

// Offers this side's heartbeat settings, round-trip intervals and both flow specifications. The
// flows are sent as this side sees them, so the server has to swap them: the client's send flow is
// what the server receives.
uint32_t SendQosClient(FwzControlBlock* cb) {
    FwzQosClientHandshake handshake;
    handshake.heartbeatUnits = FwzHeartbeatUnits(cb->m_heartbeatInterval);
    handshake.heartbeatCount = cb->m_heartbeatCount;
    handshake.pingInterval = static_cast<uint16_t>(cb->m_rtt.pingInterval);
    handshake.ackInterval = static_cast<uint16_t>(cb->m_rtt.ackInterval);
    handshake.sendFlow = cb->m_sendFlow;
    handshake.recvFlow = cb->m_recvFlow;
    uint8_t bytes[kFwzQosClientSize];
    EncodeQosClientHandshake(handshake, bytes);
    uint32_t error = SendBytes(cb, bytes, sizeof bytes);
    if (error != 0) {
        FWZ_TRACE_D_CODE(error, "FWZ %d: Send client QoS handshake failed.", cb->m_id);
        return error;
    }
    FWZ_TRACE_C("FWZ %d: Sent client QoS-enabled handshake...", cb->m_id);
    return 0;
}

// Reads the first 4 bytes and checks them before waiting for the rest, so a reply that is refused
// by its start is reported at once instead of running into the timeout. The caller's array must
// hold kFwzQosServerSize bytes; it is complete only when 0 is returned.
uint32_t ReceiveQosServer(FwzControlBlock* cb, uint8_t* bytes) {
    uint32_t have = 0;
    for (int attempt = 0; attempt < kHandshakeTries; ++attempt) {
        if (!FwzInputReady(cb, kHandshakeTryMs)) continue;
        uint32_t got = 0;
        // Asks for no more than the start still lacks, so later bytes stay in the stream for the
        // second read.
        uint32_t error = FwzTcpReceiveSome(cb, bytes + have, 4 - have, &got);
        if (error != 0) return error;
        have += got;
        if (have < 4) {
            FWZ_TRACE_D("FWZ %d: In TCPReceiveServerQoSHandshake, Read only: %u, keep reading", cb->m_id,
                        have);
            continue;
        }
        RefusalCode refusal;
        if (!ReadQosServerHandshakeStart(bytes, bytes + have, &refusal)) return refusal.code;
        // The current round is already spent: a start completed in round 9 leaves 100 - 9 - 1 = 90
        // tries for the rest.
        int triesLeft = kHandshakeTries - attempt - 1;
        error = ReceiveHandshakeBytes(cb, bytes, &have, kFwzQosServerSize, &triesLeft);
        if (error == 0) CountReceived(cb, 1, kFwzQosServerSize);
        return error;
    }
    return FWZ_E_HANDSHAKE_TIMEOUT;
}

// Takes over the version and flow the server answered with. The block is changed after the reader
// has accepted the whole message, so a refusal leaves the connection's settings untouched.
uint32_t ApplyQosServer(FwzControlBlock* cb, const uint8_t* bytes) {
    uint8_t version = 0;
    FwzFlowSpec serverSend;
    RefusalCode refusal;
    if (!ReadQosServerHandshake(bytes, bytes + kFwzQosServerSize, &version, &serverSend, &refusal))
        return refusal.code;
    cb->m_qosVersion = version;
    // The server's send flow becomes this side's receive flow; the flags word stays this side's own.
    uint32_t flags = cb->m_recvFlow.flags;
    cb->m_recvFlow = serverSend;
    cb->m_recvFlow.flags = flags;
    return 0;
}

void TraceVersion(FwzControlBlock* cb) {
    if (cb->m_qosVersion == FWZ_QOS_VERSION_PRE_QOS)
        FWZ_TRACE_D("FWZ %d: Server selected version: %s", cb->m_id, "pre-QoS version");
    else if (cb->m_qosVersion == FWZ_QOS_VERSION_1)
        FWZ_TRACE_D("FWZ %d: Server selected version: %s", cb->m_id, "QoS-enabled ver. 1");
    else if (FwzTraceOn(FWZ_TRACE_DETAIL)) {
        char text[32];
        std::snprintf(text, sizeof text, "unknown version %u", cb->m_qosVersion);
        FwzTrace("FWZ %d: Server selected version: %s", cb->m_id, text);
    }
}

// Reads what is missing of `want` bytes, up to 100 times waiting 100 ms for input.
uint32_t ReceiveHandshakeHeader(FwzControlBlock* cb, uint8_t* bytes, uint32_t want) {
    // Counts the bytes over all rounds, so a header that arrives in pieces is joined in place.
    // Each partial read uses up a try and is traced.
    uint32_t have = 0;
    for (int attempt = 0; attempt < kHandshakeTries; ++attempt) {
        if (!FwzInputReady(cb, kHandshakeTryMs)) continue;
        uint32_t got = 0;
        uint32_t error = FwzTcpReceiveSome(cb, bytes + have, want - have, &got);
        if (error != 0) {
            FWZ_TRACE_D_CODE(error, "FWZ %d: receive client handshake header failed.", cb->m_id);
            return error;
        }
        have += got;
        if (have == want) return 0;
        FWZ_TRACE_D("FWZ %d: Got %d bytes, need to read more for full handshake header.", cb->m_id,
                    static_cast<int>(have));
    }
    return FWZ_E_HANDSHAKE_TIMEOUT;
}

}  // namespace

// The form of the handshake follows the mode and the attempt number. With FWZ_MODE_PRE_QOS_FIRST
// the client sends the pre-QoS message and then reads the answer. Otherwise odd attempts use the
// QoS form and even ones the pre-QoS form with the server's message read first, so attempts 1, 2
// and 3 go QoS, pre-QoS, QoS. Any failure is returned to the caller, and no second form is tried
// within the same call.
uint32_t FwzClientHandshake(FwzControlBlock* cb, uint32_t attempt) {
    uint32_t error = 0;
    if (cb->m_mode.load() & FWZ_MODE_PRE_QOS_FIRST) {
        error = SendPreQosClient(cb);
        if (error == 0) error = ReceivePreQosServer(cb);
        cb->m_qosVersion = FWZ_QOS_VERSION_PRE_QOS;
    } else if (attempt % 2 == 1) {
        error = SendQosClient(cb);
        if (error != 0) return error;
        uint8_t bytes[kFwzQosServerSize];
        error = ReceiveQosServer(cb, bytes);
        if (error != 0) {
            FWZ_TRACE_D_CODE(error, "FWZ %d: Recv server QoS handshake failed.", cb->m_id);
            return error;
        }
        FWZ_TRACE_C("FWZ %d: Received server QoS-enabled handshake...", cb->m_id);
        error = ApplyQosServer(cb, bytes);
    } else {
        error = ReceivePreQosServer(cb);
        if (error == 0) error = SendPreQosClient(cb);
        cb->m_qosVersion = FWZ_QOS_VERSION_PRE_QOS;
    }
    if (error != 0) return error;
    TraceVersion(cb);
    return 0;
}

// The client's form is unknown until its start has been read, so the shorter pre-QoS size is
// received first; asking for more could wait for bytes an older client never sends. The array has
// room for the longer form, whose remaining bytes are appended behind those already read. In both
// forms m_qosVersion is set after the reply has been sent.
uint32_t FwzServerHandshake(FwzControlBlock* cb) {
    uint8_t bytes[kFwzQosClientSize];
    uint32_t error = ReceiveHandshakeHeader(cb, bytes, kFwzPreQosClientSize);
    if (error != 0) return error;
    FWZ_TRACE_C("FWZ %d: Got handshake header, read body of handshake. Total=%d, Left=%d", cb->m_id,
                static_cast<int>(kFwzPreQosClientSize),
                bytes[1] == 0 ? 0 : static_cast<int>(kFwzQosClientSize - 6));
    bool qosForm = false;
    RefusalCode refusal;
    if (!ReadClientHandshakeStart(bytes, bytes + kFwzPreQosClientSize, &qosForm, &refusal))
        return refusal.code;
    if (!qosForm) {
        uint16_t units = 0, port = 0;
        if (!ReadPreQosClientHandshake(bytes, bytes + kFwzPreQosClientSize, &units, &port, &refusal))
            return refusal.code;
        CountReceived(cb, 1, kFwzPreQosClientSize);
        FWZ_TRACE_C("FWZ %d: Received pre-QoS client handshake.", cb->m_id);
        // The client's interval replaces this side's own, and its heartbeat address is the TCP
        // peer's address with the port it named. The reply carries the local heartbeat port in
        // turn.
        cb->m_heartbeatInterval = FwzHeartbeatFromUnits(units);
        cb->m_remoteHeartbeat = cb->m_remote;
        cb->m_remoteHeartbeat.sin_port = htons(port);
        uint8_t reply[kFwzPreQosServerSize];
        EncodePreQosServerHandshake(ntohs(cb->m_localHeartbeat.sin_port), reply);
        error = SendBytes(cb, reply, sizeof reply);
        if (error != 0) {
            FWZ_TRACE_D_CODE(error, "FWZ %d: send server pre-QoS handshake failed.", cb->m_id);
            return error;
        }
        cb->m_qosVersion = FWZ_QOS_VERSION_PRE_QOS;
        FWZ_TRACE_C("FWZ %d: Sent server pre-QoS handshake.", cb->m_id);
        return 0;
    }
    // The bytes of the shorter form count as received, and the rest gets a fresh set of tries,
    // independent of those the header used.
    uint32_t have = kFwzPreQosClientSize;
    int triesLeft = kHandshakeTries;
    error = ReceiveHandshakeBytes(cb, bytes, &have, kFwzQosClientSize, &triesLeft);
    if (error != 0) {
        FWZ_TRACE_D_CODE(error, "FWZ %d: receive client handshake failed.", cb->m_id);
        return error;
    }
    CountReceived(cb, 1, kFwzQosClientSize);
    FWZ_TRACE_C("FWZ %d: Received QoS-enabled client handshake.", cb->m_id);
    FwzQosClientHandshake client;
    uint8_t agreed = 0;
    if (!ReadQosClientHandshake(bytes, bytes + kFwzQosClientSize, &client, &agreed, &refusal))
        return refusal.code;
    // The priority has to be set before the defaults are looked up, because the fallback intervals
    // below belong to the client's priority.
    cb->m_priority = client.sendFlow.priority;
    cb->m_heartbeatInterval = FwzHeartbeatFromUnits(client.heartbeatUnits);
    cb->m_heartbeatCount = client.heartbeatCount;
    // A peer's intervals are taken only within the range a caller's FWZ_QOS may give: an interval of 0 (or
    // any value out of range) would put a probe in front of every send, so the priority's default stands.
    const FwzPriorityDefaults& defaults = FwzDefaults(cb->m_priority);
    cb->m_rtt.pingInterval = FwzPingIntervalOr(client.pingInterval, defaults.pingInterval);
    cb->m_rtt.ackInterval = client.ackInterval >= 1 && client.ackInterval <= kFwzPingIntervalMax
                                ? client.ackInterval
                                : defaults.ackInterval;
    // The flags are merged before the flows are assigned, as the assignment overwrites them. The
    // directions cross: a client that sets FWZ_QOS_NO_QOS on its receive flow sets it on this
    // side's send flow. The client can add that one flag but can't clear a flag set here, and its
    // other flags are dropped.
    uint32_t sendFlags = cb->m_sendFlow.flags | (client.recvFlow.flags & FWZ_QOS_NO_QOS);
    uint32_t recvFlags = cb->m_recvFlow.flags | (client.sendFlow.flags & FWZ_QOS_NO_QOS);
    cb->m_sendFlow = client.recvFlow;
    cb->m_sendFlow.flags = sendFlags;
    cb->m_recvFlow = client.sendFlow;
    cb->m_recvFlow.flags = recvFlags;
    uint8_t reply[kFwzQosServerSize];
    // Encoded after the merge, so the client learns the flows this side will really use, together
    // with the agreed version.
    EncodeQosServerHandshake(agreed, cb->m_sendFlow, cb->m_recvFlow, reply);
    error = SendBytes(cb, reply, sizeof reply);
    if (error != 0) {
        FWZ_TRACE_D_CODE(error, "FWZ %d: send server QoS-enabled handshake failed.", cb->m_id);
        return error;
    }
    cb->m_qosVersion = FWZ_QOS_VERSION_1;
    FWZ_TRACE_C("FWZ %d: Server hb interval: %d.", cb->m_id, cb->m_heartbeatInterval);
    FWZ_TRACE_C("FWZ %d: Sent server QoS-enabled handshake.", cb->m_id);
    return 0;
}

// Common exit for a failed transfer: looks the block up by id, breaks the connection and gives
// back the reference the transfer held. Callers must have let go of the block's lock, since the
// lookup takes it again. The result is the reason FwzBreakConnection reports, or
// FWZ_E_DISCONNECTED when the id no longer leads to a block.
uint32_t FwzBreakAndRelease(uint32_t id, uint32_t error) {
    FwzControlBlock* cb = FwzFindBlock(id);
    if (cb == nullptr) return FWZ_E_DISCONNECTED;
    uint32_t reason = FwzBreakConnection(cb, error);
    if (cb->m_lRefCount.load() > 0) --cb->m_lRefCount;
    FwzUnlockBlock(cb);
    return reason;
}

// Waits for a unit of the semaphore or for the connection to break. A break wins even when the
// semaphore is readable too, so no new transfer starts on a broken connection. Being readable is
// no promise of a unit: another waiter may take it first, in which case TryAcquire fails and the
// wait starts over.
uint32_t FwzWaitSemaphore(platform::IoSemaphore& semaphore, platform::IoEvent& broken) {
    int fds[2] = {semaphore.fd(), broken.fd()};
    for (;;) {
        int r = platform::WaitReadable(fds, 2, platform::kWaitForever);
        if (r == 1 || broken.IsSet()) return FWZ_E_BROKEN;
        if (r == 0 && semaphore.TryAcquire()) return 0;
    }
}

// Expects the block locked and returns with it unlocked. The reference taken here keeps the block
// alive during the reads, which run without the lock so that sends and timers can go on meanwhile.
// After each read the block is found again by id, because the connection may have gone. Round-trip
// packets are processed and skipped; the loop ends with a data packet or an error.
uint32_t FwzTcpReceive(FwzControlBlock* cb, uint8_t* buffer, uint32_t size) {
    uint32_t id = cb->m_id;
    ++cb->m_lRefCount;
    for (;;) {
        if (cb->m_mode.load() & FWZ_MODE_HEADER_PENDING) {
            // A header left by an earlier call with too small a buffer has already been taken off
            // the stream, so it is used in place of a new read.
            std::memcpy(buffer, cb->m_savedHeader, kFwzPacketHeaderSize);
            cb->m_mode &= ~FWZ_MODE_HEADER_PENDING;
        } else {
            FwzUnlockBlock(cb);
            uint32_t error = FwzTcpReceiveExact(cb, buffer, kFwzPacketHeaderSize);
            if (error != 0) {
                FWZ_TRACE_D_CODE(error, "FWZ %d: TCP receive error.", id);
                return FwzBreakAndRelease(id, error);
            }
            cb = FwzFindBlock(id);
            if (cb == nullptr) {
                FWZ_TRACE_D("FWZ %d: FWZReceive could not re-lock.", id);
                return FWZ_E_DISCONNECTED;
            }
            cb->m_heartbeatCountdown.store(FWZ_HEARTBEAT_COUNTDOWN);
        }
        FwzPacketHeader header = DecodePacketHeader(buffer);
        FwzPacketKind kind = FwzClassifyPacket(header, size);
        if (kind == FwzPacketKind::kData || kind == FwzPacketKind::kTooSmall) {
            if (kind == FwzPacketKind::kTooSmall) {
                // The header can't be put back into the stream, so it is kept in the block and the
                // next receive starts from it. The packet is not counted yet, and the connection
                // stays usable: the caller can come again with a larger buffer.
                std::memcpy(cb->m_savedHeader, buffer, kFwzPacketHeaderSize);
                cb->m_mode |= FWZ_MODE_HEADER_PENDING;
                --cb->m_lRefCount;
                FwzUnlockBlock(cb);
                return FWZ_E_BUFFER_TOO_SMALL;
            }
            CountReceived(cb, 1, header.length + kFwzPacketHeaderSize);
            FwzUnlockBlock(cb);
            uint32_t error = FwzTcpReceiveExact(cb, buffer + kFwzPacketHeaderSize, header.length);
            if (error != 0) {
                FWZ_TRACE_D_CODE(error, "FWZ %d: TCP receive error.", id);
                return FwzBreakAndRelease(id, error);
            }
            FwzReleaseReference(id);
            return 0;
        }
        if (kind == FwzPacketKind::kBadRtt) {
            // The body of a malformed RTT packet cannot be skipped safely: the stream is lost.
            FwzUnlockBlock(cb);
            return FwzBreakAndRelease(id, FWZ_E_BAD_RTT_PACKET);
        }
        FwzUnlockBlock(cb);
        // The record goes to a local array, so the caller's buffer holds at most the packet's
        // header, which the next round overwrites.
        uint8_t body[kFwzRttRecordSize];
        uint32_t error = FwzTcpReceiveExact(cb, body, sizeof body);
        if (error != 0) {
            FWZ_TRACE_D_CODE(error, "FWZ %d: TCP receive error, receiving RTT packet...", id);
            return FwzBreakAndRelease(id, error);
        }
        cb = FwzFindBlock(id);
        if (cb == nullptr) {
            FWZ_TRACE_D("FWZ %d: FWZReceive could not re-lock for RTT processing.", id);
            return FWZ_E_DISCONNECTED;
        }
        CountReceived(cb, 1, kFwzRttPacketSize);
        // The lock is still held when the loop goes round, as its first step reads the mode and
        // the saved header.
        FwzProcessRttRecord(cb->m_rtt, DecodeRttRecord(body), FwzMicroseconds());
    }
}

// Expects the block locked and returns with it unlocked. A round-trip record that is due is placed
// in front of the packet and both go out in one gathered send. The record and the packet must stay
// valid until that send returns, which holds here because it blocks. The bytes are counted under
// the lock, ahead of the send and even if it fails later.
uint32_t FwzTcpSend(FwzControlBlock* cb, const uint8_t* packet, uint32_t count) {
    uint32_t id = cb->m_id;
    uint8_t rtt[kFwzRttPacketSize];
    asio::const_buffer buffers[2];
    size_t n = 0;
    if (cb->QosEnabled()) {
        FwzRttRecord record;
        uint32_t now = FwzTick();
        if (FwzBuildRttRecord(cb->m_rtt, FwzRttProbeDue(cb->m_rtt, now), FwzMicroseconds(), now, &record)) {
            EncodeRttPacket(record, rtt);
            cb->m_rtt.lastSentTick = now;
            buffers[n++] = asio::const_buffer(rtt, sizeof rtt);
        }
    }
    buffers[n++] = asio::const_buffer(packet, count);
    CountSent(cb, 1, count + (n == 2 ? kFwzRttPacketSize : 0));
    ++cb->m_lRefCount;
    FwzUnlockBlock(cb);
    uint32_t error = FwzTcpSendBuffers(cb, buffers, n);
    if (error != 0) {
        FWZ_TRACE_D_CODE(error, "FWZ %d: TCP send error.", id);
        return FwzBreakAndRelease(id, error);
    }
    FwzReleaseReference(id);
    return 0;
}

// Sends what the socket takes without blocking. 0 means the whole packet went; FWZ_WSAEWOULDBLOCK
// means *sent bytes went, possibly none. If 400 of 1000 bytes are taken, the fragment mark stays
// set and the caller has to send the remaining 600 from offset 400 before other data may follow.
// Expects the block locked and returns with it unlocked.
uint32_t FwzTcpTrySend(FwzControlBlock* cb, const uint8_t* packet, uint32_t count, uint32_t* sent) {
    uint32_t id = cb->m_id;
    *sent = 0;
    // A round-trip record due before the packet, or a fragmented packet under way: the packet goes through
    // FWZSend, which sends the record first.
    const bool recordDue =
        cb->QosEnabled() && (FwzRttProbeDue(cb->m_rtt, FwzTick()) || cb->m_rtt.EchoPending());
    if (recordDue || (cb->m_mode.load() & FWZ_MODE_FRAGMENT_IN_PROGRESS) != 0) {
        FwzUnlockBlock(cb);
        return FWZ_WSAEWOULDBLOCK;
    }
    // Marked before the lock is let go: a probe or acknowledgement timer firing while the packet is on its
    // way must not put its record between the packet's bytes. Cleared again unless a part of it went.
    cb->m_mode |= FWZ_MODE_FRAGMENT_IN_PROGRESS;
    ++cb->m_lRefCount;
    FwzUnlockBlock(cb);
    asio::const_buffer buffer(packet, count);
    uint32_t error = 0;
    *sent = static_cast<uint32_t>(cb->m_io->TrySend(&buffer, 1, &error));
    if (error != 0) {
        FWZ_TRACE_D_CODE(error, "FWZ %d: TCP send error.", id);
        if (FwzControlBlock* failed = FwzFindBlock(id)) {
            failed->m_mode &= ~FWZ_MODE_FRAGMENT_IN_PROGRESS;
            FwzUnlockBlock(failed);
        }
        return FwzBreakAndRelease(id, error);
    }
    cb = FwzFindBlock(id);
    if (cb == nullptr) return FWZ_E_DISCONNECTED;
    --cb->m_lRefCount;
    if (*sent == count) {
        cb->m_mode &= ~FWZ_MODE_FRAGMENT_IN_PROGRESS;
        CountSent(cb, 1, count);
        FwzUnlockBlock(cb);
        return 0;
    }
    // The rest goes as a fragment, counted then; a packet of which nothing went goes whole later.
    if (*sent == 0) cb->m_mode &= ~FWZ_MODE_FRAGMENT_IN_PROGRESS;
    FwzUnlockBlock(cb);
    return FWZ_WSAEWOULDBLOCK;
}

// Sends a piece of a packet whose header lies at the start of packet, whatever the offset. The
// mark set here makes FwzTcpTrySend turn other packets away while pieces are outstanding. Expects
// the block locked and returns with it unlocked.
uint32_t FwzTcpSendFragment(FwzControlBlock* cb, const uint8_t* packet, uint32_t offset, uint32_t length) {
    uint32_t id = cb->m_id;
    FwzPacketHeader header = DecodePacketHeader(packet);
    bool last = offset + length >= header.length;
    if (last) CountSent(cb, 1, header.length);
    cb->m_mode |= FWZ_MODE_FRAGMENT_IN_PROGRESS;
    ++cb->m_lRefCount;
    FwzUnlockBlock(cb);
    asio::const_buffer buffer(packet + offset, length);
    uint32_t error = FwzTcpSendBuffers(cb, &buffer, 1);
    if (last) {
        FwzControlBlock* again = FwzFindBlock(id);
        FWZ_ASSERT(again != NULL, "FWZPRIV");
        again->m_mode &= ~FWZ_MODE_FRAGMENT_IN_PROGRESS;
        FwzUnlockBlock(again);
    }
    if (error != 0) {
        FWZ_TRACE_D_CODE(error, "FWZ %d: TCP send error.", id);
        return FwzBreakAndRelease(id, error);
    }
    FwzReleaseReference(id);
    return 0;
}

// Overlapped receive of a TCP-only connection: a header, then the body, RTT packets consumed on the way.
namespace {

// State of one overlapped receive, allocated on the heap and deleted by its own End. Each
// completion looks at stage to decide what has just arrived: a header leads to the body or to a
// round-trip record, and a record leads back to a header. The receive semaphore acquired before
// the first post is held across all these steps until End releases it.
struct ReceiveContext {
    ReceiveContext(FwzControlBlock* cb, uint8_t* buffer, uint32_t size, FwzReceiveRoutine routine,
                   uintptr_t value)
        : recv(cb->m_io.get(), cb->Key(), &ReceiveContext::Completed, reinterpret_cast<uintptr_t>(this)),
          cb(cb),
          id(cb->m_id),
          buffer(buffer),
          size(size),
          routine(routine),
          value(value) {}

    enum Stage { kHeader, kBody, kRttBody };

    TcpRecv recv;
    FwzControlBlock* cb;  // stays alive: the context holds a reference
    uint32_t id;
    uint8_t* buffer;
    uint32_t size;
    FwzReceiveRoutine routine;
    uintptr_t value;
    // Must be set before a read is posted, since the completion depends on it and may run on
    // another thread right away.
    Stage stage = kHeader;
    uint16_t length = 0;
    uint8_t rtt[kFwzRttRecordSize]{};

    void PostHeader() {
        stage = kHeader;
        recv.Post(buffer, kFwzPacketHeaderSize, true);
    }
    void PostBody() {
        // A packet without a body is complete with its header, so no read is posted. End then runs
        // the routine directly, which for a saved header happens inside the FwzTcpReceiveAsync
        // call itself.
        if (length == 0) {
            End(0, kFwzPacketHeaderSize);
            return;
        }
        stage = kBody;
        recv.Post(buffer + kFwzPacketHeaderSize, length, true);
    }
    void OnHeader() {
        FwzPacketHeader header = DecodePacketHeader(buffer);
        length = header.length;
        FwzPacketKind kind = FwzClassifyPacket(header, size);
        if (kind == FwzPacketKind::kBadRtt) {
            End(FWZ_E_BAD_RTT_PACKET, 0);
            return;
        }
        if (kind == FwzPacketKind::kRtt) {
            stage = kRttBody;
            recv.Post(rtt, kFwzRttRecordSize, true);
            return;
        }
        if (kind == FwzPacketKind::kTooSmall) {
            // Saved under the lock for the next receive, as in the blocking version. If the block
            // is gone there is nobody to keep the header for, and the routine still gets
            // FWZ_E_BUFFER_TOO_SMALL.
            FwzControlBlock* found = FwzFindBlock(id);
            if (found != nullptr) {
                std::memcpy(found->m_savedHeader, buffer, kFwzPacketHeaderSize);
                found->m_mode |= FWZ_MODE_HEADER_PENDING;
                FwzUnlockBlock(found);
            }
            End(FWZ_E_BUFFER_TOO_SMALL, 0);
            return;
        }
        PostBody();
    }
    // Feeds the record into the round-trip state and goes back to waiting for a header, so the
    // caller's routine hears nothing of it. If the block can no longer be found, the record is
    // dropped and the next read is posted all the same.
    void OnRttBody() {
        FwzControlBlock* found = FwzFindBlock(id);
        if (found != nullptr) {
            CountReceived(found, 1, kFwzRttPacketSize);
            FwzProcessRttRecord(found->m_rtt, DecodeRttRecord(rtt), FwzMicroseconds());
            FwzUnlockBlock(found);
        }
        PostHeader();
    }
    static void Completed(uint32_t error, uint32_t bytes, uint32_t, uintptr_t context) {
        auto* self = reinterpret_cast<ReceiveContext*>(context);
        if (error != 0) {
            self->End(error, 0);
            return;
        }
        switch (self->stage) {
            case kHeader:
                // A header cut short can't be decoded. The error passed here makes End break the
                // connection.
                if (bytes < kFwzPacketHeaderSize) {
                    self->End(FWZ_E_BAD_RTT_PACKET, 0);
                    return;
                }
                self->cb->m_heartbeatCountdown.store(FWZ_HEARTBEAT_COUNTDOWN);
                self->OnHeader();
                return;
            case kBody:
                CountReceived(self->cb, 1, self->length + kFwzPacketHeaderSize);
                self->End(0, self->length + kFwzPacketHeaderSize);
                return;
            case kRttBody:
                self->OnRttBody();
                return;
        }
    }
    // The order matters. The semaphore is released first, so the routine may start the next
    // receive without waiting for a unit this one still holds. The reference goes after the
    // routine, which keeps the block alive until then. Too small a buffer leaves the connection
    // up, while any other error breaks it. Nothing may touch the context after End.
    void End(uint32_t error, uint32_t bytes) {
        cb->m_hSocketRecvSemaphore.Release();
        routine(error, bytes, 0, value);
        if (error != 0 && error != FWZ_E_BUFFER_TOO_SMALL)
            FwzBreakAndRelease(id, error);
        else
            FwzReleaseReference(id);
        delete this;
    }
};

// State of one overlapped send, deleted by its completion. The buffers point into this object's
// rtt array and into the caller's packet, so the packet must stay valid until the routine has been
// called.
struct SendContext {
    SendContext(FwzControlBlock* cb, const uint8_t* packet, FwzSendRoutine routine, uintptr_t value)
        : send(cb->m_io.get(), cb->Key(), &SendContext::Completed, reinterpret_cast<uintptr_t>(this)),
          cb(cb),
          id(cb->m_id),
          packet(packet),
          routine(routine),
          value(value) {}

    TcpSend send;
    FwzControlBlock* cb;
    uint32_t id;
    const uint8_t* packet;
    // Size of the packet alone, header included. The routine is told this number, so a round-trip
    // record sent along doesn't show up in its byte count.
    uint32_t packetBytes = 0;
    uint8_t rtt[kFwzRttPacketSize]{};
    asio::const_buffer buffers[2];
    size_t count = 0;
    FwzSendRoutine routine;
    uintptr_t value;

    static void Completed(uint32_t error, uint32_t bytes, uintptr_t context) {
        auto* self = reinterpret_cast<SendContext*>(context);
        if (error == 0) {
            // The total covers the record as well as the packet, so a completion without an error
            // has to match it exactly.
            if (bytes != self->send.m_total)
                FwzFail("Assertion failed: %s.  File: %s.  Line %d\n",
                        "dwBytesTransfered==pSendContext->m_dwTotalBytes", "FWZTCP", __LINE__);
            CountSent(self->cb, 1, bytes);
        }
        // Same order as in the receive: semaphore, routine, reference, then the object itself, so
        // the routine may start another send.
        self->cb->m_hSocketSendSemaphore.Release();
        self->routine(self->packet, error, error == 0 ? self->packetBytes : 0, self->value);
        if (error != 0)
            FwzBreakAndRelease(self->id, error);
        else
            FwzReleaseReference(self->id);
        delete self;
    }
};

}  // namespace

// Expects the block locked and returns with it unlocked. 0 means the receive is under way and its
// outcome goes to the routine; with any other result the routine is not called. It can block, as
// it waits for the receive semaphore until an earlier receive ends or the connection breaks.
uint32_t FwzTcpReceiveAsync(FwzControlBlock* cb, uint8_t* buffer, uint32_t size, FwzReceiveRoutine routine,
                            uintptr_t value) {
    uint32_t id = cb->m_id;
    // Allocated before the reference is taken, so running out of memory leaves just the lock to
    // give back.
    auto* context = new (std::nothrow) ReceiveContext(cb, buffer, size, routine, value);
    if (context == nullptr) {
        FwzUnlockBlock(cb);
        return FWZ_ERROR_NOT_ENOUGH_MEMORY;
    }
    ++cb->m_lRefCount;
    FwzUnlockBlock(cb);
    // The lock is free during the wait, otherwise a running receive could not lock the block to
    // finish. The reference keeps the semaphore and the event alive meanwhile.
    uint32_t error = FwzWaitSemaphore(cb->m_hSocketRecvSemaphore, cb->m_evConnBroken);
    if (error != 0) {
        delete context;
        FwzReleaseReference(id);
        return error;
    }
    cb = FwzFindBlock(id);
    if (cb == nullptr) {
        delete context;
        return FWZ_E_DISCONNECTED;
    }
    if (cb->m_mode.load() & FWZ_MODE_HEADER_PENDING) {
        FwzPacketHeader header = DecodePacketHeader(cb->m_savedHeader);
        // The buffer takes the header as well as the body, so one of exactly header.length bytes
        // is still too small. The pending mark stays set and the semaphore is given back, so the
        // next call finds the same header.
        if (size < static_cast<uint32_t>(header.length) + kFwzPacketHeaderSize) {
            cb->m_hSocketRecvSemaphore.Release();
            --cb->m_lRefCount;
            FwzUnlockBlock(cb);
            delete context;
            return FWZ_E_BUFFER_TOO_SMALL;
        }
        std::memcpy(buffer, cb->m_savedHeader, kFwzPacketHeaderSize);
        cb->m_mode &= ~FWZ_MODE_HEADER_PENDING;
        context->length = header.length;
        FwzUnlockBlock(cb);
        // The context may already be deleted when this returns, because the completion can come
        // first; it must not be used afterwards. The same holds for the posts below.
        context->PostBody();
        return 0;
    }
    FwzUnlockBlock(cb);
    context->PostHeader();
    return 0;
}

// Expects the block locked and returns with it unlocked. As with the receive, 0 means that the
// routine will report the outcome, and after any other result it is not called. The wait for the
// send semaphore can block the caller while earlier sends finish.
uint32_t FwzTcpSendAsync(FwzControlBlock* cb, const uint8_t* packet, FwzSendRoutine routine,
                         uintptr_t value) {
    uint32_t id = cb->m_id;
    auto* context = new (std::nothrow) SendContext(cb, packet, routine, value);
    if (context == nullptr) {
        FwzUnlockBlock(cb);
        return FWZ_ERROR_NOT_ENOUGH_MEMORY;
    }
    context->packetBytes = DecodePacketHeader(packet).length + kFwzPacketHeaderSize;
    if (cb->QosEnabled()) {
        FwzRttRecord record;
        uint32_t now = FwzTick();
        if (FwzBuildRttRecord(cb->m_rtt, FwzRttProbeDue(cb->m_rtt, now), FwzMicroseconds(), now, &record)) {
            // Encoded into the context rather than a local array, because the send goes on after
            // this call has returned. The tick is noted under the lock, together with building the
            // record.
            EncodeRttPacket(record, context->rtt);
            cb->m_rtt.lastSentTick = now;
            context->buffers[context->count++] = asio::const_buffer(context->rtt, kFwzRttPacketSize);
        }
    }
    context->buffers[context->count++] = asio::const_buffer(packet, context->packetBytes);
    ++cb->m_lRefCount;
    FwzUnlockBlock(cb);
    // The reference taken above protects the block while the lock is free. If the connection
    // breaks during the wait, nothing has been posted, so the context and the reference are given
    // up here.
    uint32_t error = FwzWaitSemaphore(cb->m_hSocketSendSemaphore, cb->m_evConnBroken);
    if (error != 0) {
        delete context;
        FwzReleaseReference(id);
        return error;
    }
    context->send.Post(context->buffers, context->count);
    return 0;
}
