/*
 * Sends numbered heartbeat requests and counts down the ones that stay unanswered. Start sends the
 * first request and arms the timer; OnTimer checks the outstanding request before it sends the
 * next, and OnResponse clears it and restores the countdown. At most one request is outstanding,
 * known by its timestamp, with 0 for none. The lock is recursive because these methods call one
 * another while holding it.
 */
#include "zelvo/qex/server/heartbeat_mgr.h"

#include <cerrno>

#include "foundation/lnq/lnq.h"
#include "zelvo/qex/qex_time.h"
#include "zelvo/qex/qex_trace.h"

namespace {

// Request ids of the whole process: the first request carries "1".
std::atomic<int32_t> g_requestId{0};

}  // namespace

void HeartbeatMgr::Start(uint32_t intervalMs, uint32_t count) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (started_) {
        LNQTraceMessage("QEX HeartbeatMgr already started!");
        return;
    }
    started_ = true;
    interval_ = static_cast<int32_t>(intervalMs);
    count_ = static_cast<int32_t>(count);
    countdown_ = count_;
    outstanding_ = 0;
    if (intervalMs == 0 || count == 0) {
        LNQTraceMessage("QEX Heartbeats disabled");
        return;
    }
    SendRequest();
    if (!timer_.Set(intervalMs, intervalMs, [this] { OnTimer(); }))
        LNQTraceMessage("QEX HeartbeatMgr SetWaitbleTimer() failed: %u", static_cast<unsigned>(errno));
    LNQTraceMessage("QEX HeartbeatMgr started...");
}

void HeartbeatMgr::Stop() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!started_) return;
    started_ = false;
    // With interval 0 the timer was never set, so there is nothing to cancel.
    if (interval_ == 0) return;
    if (!timer_.Cancel())
        LNQTraceMessage("QEX HeartbeatMgr CancelWaitableTimer failed: %u", static_cast<unsigned>(errno));
    LNQTraceMessage("QEX HeartbeatMgr stopped...");
}

bool HeartbeatMgr::IsStarted() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return started_;
}

void HeartbeatMgr::OnTimer() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!started_ || interval_ == 0 || count_ == 0) return;
    if (outstanding_ != 0) {
        timeouts_.fetch_add(1);
        // The age of the unanswered request enters the response-time meters too, so losses raise
        // the average and the maximum.
        UpdateRtt(outstanding_);
        LNQTraceMessage("QEX heartbeat response loss countdown %u", static_cast<unsigned>(countdown_.load()));
        // With a count of 2, the first unanswered tick takes the countdown from 2 to 1 and the
        // second to 0, which resets the connection.
        if (--countdown_ == 0) {
            Stop();
            LNQTraceMessage("QEX Stop connection due to heartbeat response losses!");
            owner_->Reset("Heartbeat loss");
        }
    }
    // Also on the tick that found the final loss: that request fails on the reset connection.
    SendRequest();
}

void HeartbeatMgr::SendRequest() {
    int32_t id = g_requestId.fetch_add(1) + 1;
    QEX::QexHeartbeatReq request(0, std::to_string(id));
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        // Noted before the write, so a request that could not be written counts as unanswered on
        // the next tick.
        outstanding_ = static_cast<uint64_t>(request.GetTimestamp());
    }
    if (!owner_->SendHeartbeatReq(request)) return;
    std::lock_guard<std::recursive_mutex> hold(lock_);
    ++sent_;
    if (sent_ % 100 == 0 && QEX::TraceOn(QEX::kTraceDetail)) LNQTraceMessage("%s", MetersText().c_str());
}

void HeartbeatMgr::OnResponse(uint64_t timestamp) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!started_) return;
    // Each new request replaces the outstanding timestamp, so an answer to an older one does not
    // match and leaves the countdown alone.
    if (outstanding_ != 0 && timestamp == outstanding_) {
        ++received_;
        if (countdown_ != count_) LNQTraceMessage("QEX heartbeat response received, countdown stopped");
        countdown_ = count_;
        UpdateRtt(timestamp);
        outstanding_ = 0;
    } else {
        LNQTraceMessage("QEX heartbeat response received late");
    }
}

void HeartbeatMgr::UpdateRtt(uint64_t sentMs) {
    uint32_t now = static_cast<uint32_t>(QEX::GetCurrentTimeMs());
    // The low 32 bits are enough, since unsigned subtraction wraps: sent at 0xFFFFFFF0 and now
    // 0x10 gives 32 ms.
    uint32_t rtt = now - static_cast<uint32_t>(sentMs);
    rttNow_ = rtt;
    if (rtt > rttMax_) rttMax_ = rtt;
    if (rtt < rttMin_) rttMin_ = rtt;
    // Weighs the old average 8 to 2 against the new value. From 0, a first 50 ms gives 10, which
    // the next line raises to the minimum of 50; a following 100 ms gives 40 + 20 = 60.
    rttAverage_ = rttAverage_ * 8 / 10 + rtt * 2 / 10;
    if (rttAverage_ < rttMin_) rttAverage_ = rttMin_;
}

uint32_t HeartbeatMgr::GetTimeouts(bool reset) {
    return reset ? timeouts_.exchange(0) : timeouts_.load();
}

std::string HeartbeatMgr::MetersText() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    struct Meter {
        const char* label;
        uint32_t value;
    };
    const Meter meters[] = {{"..# sent: ", sent_},        {"..# rcvd: ", received_},
                            {"..# timeout: ", timeouts_}, {"..# out of order: ", outOfOrder_},
                            {"..RTT now: ", rttNow_},     {"..RTT avg: ", rttAverage_},
                            {"..RTT max: ", rttMax_},     {"..RTT min: ", rttMin_}};
    std::string text = "HeartbeatMgr meters --\n";
    for (const Meter& m : meters) text += std::string(m.label) + std::to_string(m.value) + "\n";
    return text;
}
