/*
 * Gives a connection its QoS treatment and adjusts it as traffic runs. The timer turns one
 * period's byte counters into a decision by pure computation, stores the raised flows in the
 * control block and then applies them again. The order matters, since the apply step reads the
 * flows from the control block and not from arguments. The reserver pointer is process-wide state;
 * the flows, counters and reallocation count belong to the connection.
 */
#include "transport/fwz/fwz_qos_apply.h"

#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "transport/common/fwz_trace.h"
#include "transport/fwz/fwz_private.h"
#include "transport/fwz/fwz_socket.h"
#include "transport/fwz/runtime/fwz_clock.h"

namespace {

// Marks a rate or limit that is not set. Computed bandwidths are capped one below it so that they
// cannot be mistaken for it.
constexpr uint32_t kUnset = 0xFFFFFFFF;
// Peak bandwidth above the token rate after a reallocation, bytes/s.
constexpr uint32_t kReallocatedPeakMargin = 1024;
constexpr uint64_t kSystemTimeUnitsPerSecond = 10000000ULL;

// Atomic, so one thread can install a provider while others load it. The pointer is not owned, so
// the object has to outlive any call that may still be using it.
std::atomic<FwzQosReserver*> g_reserver{nullptr};

// Works in 64 bits because the product can exceed 32 bits. Raising 4096 by 25 percent gives 4096 +
// 1024 = 5120; the division drops any fraction.
uint32_t Raised(uint32_t bandwidth, uint32_t percent) {
    uint64_t raised = static_cast<uint64_t>(bandwidth) + static_cast<uint64_t>(bandwidth) * percent / 100;
    return static_cast<uint32_t>(std::min<uint64_t>(raised, kUnset - 1));
}

// The comparison is strict: with a bandwidth of 1000 and a threshold of 10 percent, 1100 does not
// exceed but 1101 does. An unset bandwidth is the largest 32-bit value, so no rate can exceed it.
bool Exceeds(uint32_t rate, uint32_t bandwidth, uint32_t thresholdPercent) {
    return rate >
           static_cast<uint64_t>(bandwidth) + static_cast<uint64_t>(bandwidth) * thresholdPercent / 100;
}

}  // namespace

void FwzSetQosReserver(FwzQosReserver* reserver) {
    g_reserver.store(reserver);
}

FwzQosReserver* FwzGetQosReserver() {
    return g_reserver.load();
}

uint32_t FwzMarkSocket(int fd, uint32_t dscp) {
    // The DSCP takes the upper six bits of the byte, and the factor 4 moves it past the two ECN
    // bits: 46 becomes 184. Values above 63 lose their higher bits.
    int tos = static_cast<int>((dscp & 63) * 4);
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    // The address family decides which option applies, so it is read from the socket itself. A bad
    // descriptor already fails here.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        return FwzSocketErrorCode(errno);
    }
    int result = local.ss_family == AF_INET6 ? ::setsockopt(fd, IPPROTO_IPV6, IPV6_TCLASS, &tos, sizeof tos)
                                             : ::setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
    return result == 0 ? 0 : FwzSocketErrorCode(errno);
}

uint32_t FwzApplyQos(FwzControlBlock* cb, bool allowMarking) {
    const FwzFlowSpec& send = cb->m_sendFlow;
    const FwzFlowSpec& recv = cb->m_recvFlow;
    if ((send.flags & FWZ_QOS_NO_QOS) || (recv.flags & FWZ_QOS_NO_QOS)) {
        return 0;
    }
    // Loaded once, so the null test and the later Reserve call use the same pointer even if
    // another thread replaces the provider in between.
    FwzQosReserver* reserver = FwzGetQosReserver();
    bool manual = (send.flags & FWZ_QOS_MANUAL_MARKING) || (recv.flags & FWZ_QOS_MANUAL_MARKING);
    if (reserver == nullptr || manual) {
        // The periodic check passes false here, so a raised rate does not set the same mark again.
        if (!allowMarking) {
            return 0;
        }
        if (!cb->m_io) {
            return FWZ_WSAEFAULT;
        }
        uint32_t tos = (send.dscp & 63) * 4;
        // A socket has one type-of-service byte for what it sends, so the receive flow's DSCP
        // plays no part.
        uint32_t error = FwzMarkSocket(cb->m_io->fd(), send.dscp);
        if (error != 0) {
            FWZ_TRACE_D("FWZ %d: Failed to set IP type of service, error=%u.", cb->m_id, error);
            return error;
        }
        FWZ_TRACE_D("FWZ %d: IP type of service set to %u (DSCP %u).", cb->m_id, tos, send.dscp & 63);
        return 0;
    }
    FWZ_TRACE_C("FWZ %d: Begin Reserve QoS request...", cb->m_id);
    FWZ_TRACE_C("FWZ %d: Send Flow: TokenRate=%u, PeakBandwidth=%u [bps]", cb->m_id, send.tokenRate * 8,
                send.peakBandwidth * 8);
    FWZ_TRACE_C("FWZ %d: Recv Flow: TokenRate=%u, PeakBandwidth=%u [bps]", cb->m_id, recv.tokenRate * 8,
                recv.peakBandwidth * 8);
    uint32_t error = reserver->Reserve(cb->m_id, send, recv);
    if (error != 0) {
        FWZ_TRACE_D("FWZ %d: Set QoS failure, winsock error = %d.", cb->m_id, static_cast<int>(error));
    }
    return error;
}

// Changes nothing but its result, which starts with copies of both flows. Example: 50000 bytes in
// 10 seconds are 5000 bytes/s; a token rate of 4096 with a 10 percent threshold allows 4505, so an
// increment of 25 percent gives 5120 and a peak of 6144.
FwzQosCheckDecision FwzDecideQosCheck(const FwzFlowSpec& send, const FwzFlowSpec& recv,
                                      uint32_t reallocations, uint64_t seconds, uint64_t periodBytesSent,
                                      uint64_t periodBytesReceived) {
    FwzQosCheckDecision decision;
    decision.send = send;
    decision.recv = recv;
    // Below one full second both rates stay 0, which avoids a division by zero and can never count
    // as exceeded.
    if (seconds >= 1) {
        decision.sendRate = static_cast<uint32_t>(std::min<uint64_t>(periodBytesSent / seconds, kUnset));
        decision.recvRate = static_cast<uint32_t>(std::min<uint64_t>(periodBytesReceived / seconds, kUnset));
    }
    // The send rate alone opens a reallocation. A receive rate above its threshold is looked at
    // further down, once the send side has exceeded its own.
    if (!Exceeds(decision.sendRate, send.tokenRate, send.threshold)) {
        return decision;
    }
    // The larger maximum counts, except that an unset receive maximum must not win as the largest
    // number, so the send maximum is used then.
    uint32_t most = std::max(send.maxIncrements, recv.maxIncrements);
    if (recv.maxIncrements == kUnset) most = send.maxIncrements;
    if (reallocations >= most) {
        decision.action = FwzQosCheckDecision::kMaxReached;
        return decision;
    }
    decision.action = FwzQosCheckDecision::kReallocate;
    uint32_t newSend = Raised(send.tokenRate, send.increment);
    uint32_t newRecv = recv.tokenRate;
    if (recv.tokenRate != kUnset && Exceeds(decision.recvRate, recv.tokenRate, recv.threshold)) {
        newRecv = Raised(recv.tokenRate, recv.increment);
    }
    if (send.tokenRate != kUnset) {
        decision.send.tokenRate = newSend;
        decision.send.peakBandwidth = newSend + kReallocatedPeakMargin;
    }
    // The receive peak is set anew even when the receive rate was not raised: a rate of 4096 that
    // stays gets a peak of 5120.
    if (recv.tokenRate != kUnset) {
        decision.recv.tokenRate = newRecv;
        decision.recv.peakBandwidth = newRecv + kReallocatedPeakMargin;
    }
    return decision;
}

void FwzQosCheckTimer(FwzControlBlock* cb) {
    // Returning here also skips the rescheduling at the end, so this function sets up no further
    // check for the connection.
    if ((cb->m_sendFlow.flags & FWZ_QOS_NO_QOS) || (cb->m_recvFlow.flags & FWZ_QOS_NO_QOS) ||
        cb->m_sendFlow.tokenRate == kUnset)
        return;
    uint64_t now = FwzSystemTime();
    // Only whole seconds count, and a clock that went backwards yields 0 instead of a huge
    // unsigned difference.
    uint64_t seconds = now > cb->m_periodStart ? (now - cb->m_periodStart) / kSystemTimeUnitsPerSecond : 0;
    FwzQosCheckDecision decision =
        FwzDecideQosCheck(cb->m_sendFlow, cb->m_recvFlow, cb->m_qosReallocations, seconds,
                          cb->m_periodBytesSent.load(), cb->m_periodBytesReceived.load());
    uint32_t id = cb->m_id;
    if (decision.action == FwzQosCheckDecision::kReallocate) {
        // Counted before the attempt and not taken back on failure, so failed attempts use up the
        // maximum too.
        ++cb->m_qosReallocations;
        FWZ_TRACE_D("FWZ %d: QoS res. exceeded, will reallocate.", id);
        FWZ_TRACE_C("FWZ %d: Current Send BW=%u, new Send BW=%u [bps]", id, cb->m_sendFlow.tokenRate * 8,
                    decision.send.tokenRate * 8);
        if (decision.recv.tokenRate != cb->m_recvFlow.tokenRate)
            FWZ_TRACE_D("FWZ %d: Current Recv BW=%u, new Recv BW=%u [bps]", id, cb->m_recvFlow.tokenRate * 8,
                        decision.recv.tokenRate * 8);
        // The old flows are kept because the new ones must be in the control block before the
        // reservation, and a failure has to restore them.
        FwzFlowSpec oldSend = cb->m_sendFlow;
        FwzFlowSpec oldRecv = cb->m_recvFlow;
        cb->m_sendFlow = decision.send;
        cb->m_recvFlow = decision.recv;
        // Without a provider nothing was reserved: the new rates are kept for the next check only.
        uint32_t error = FwzGetQosReserver() != nullptr ? FwzApplyQos(cb, false) : 0;
        if (error != 0) {
            cb->m_sendFlow = oldSend;
            cb->m_recvFlow = oldRecv;
            // Both flows must tolerate a failure; if either does not, the connection is broken and
            // the control block is not touched again here.
            bool bothContinue = (oldSend.flags & FWZ_QOS_CONTINUE_ON_FAILURE) &&
                                (oldRecv.flags & FWZ_QOS_CONTINUE_ON_FAILURE);
            if (!bothContinue) {
                FWZ_TRACE_D_CODE(error, "FWZ %d: Unable to reallocate QoS res., break conection.", id);
                FwzBreakConnection(cb, error);
                return;
            }
            FWZ_TRACE_D("FWZ %d: Unable to reallocate QoS res., ignoring as configured.", id);
        }
    } else if (decision.action == FwzQosCheckDecision::kMaxReached) {
        FWZ_TRACE_D("FWZ %d: QoS res. exceeded, will not reallocate, max reallocations reached.", id);
        if (cb->m_sendFlow.tokenRate != kUnset)
            FWZ_TRACE_C("FWZ %d: Current Send BW=%u [bps]", id, cb->m_sendFlow.tokenRate * 8);
        if (cb->m_recvFlow.tokenRate != kUnset)
            FWZ_TRACE_C("FWZ %d: Current Recv BW=%u [bps]", id, cb->m_recvFlow.tokenRate * 8);
    }
    // A new period starts whatever the decision was, so the next rates are measured from this
    // check on. The timer is cancelled before it is scheduled again with the send flow's time
    // threshold.
    cb->m_periodBytesSent.store(0);
    cb->m_periodBytesReceived.store(0);
    cb->m_periodStart = now;
    FwzCancelTimer(cb, FWZ_TIMER_QOS_CHECK);
    FwzScheduleTimer(cb, FWZ_TIMER_QOS_CHECK, cb->m_sendFlow.timeThreshold);
}
