// Checks that the connected Zelvo client is alive: while started it sends a HeartbeatRequest at once and
// then every interval, and after `count` unanswered requests in a row asks its owner to reset the connection
// with "Heartbeat loss". The ticks run on the thread that called Start (the connection's receiver thread)
// during its alertable reads, so a tick never runs beside the handling of a received line. Keeps
// response-time meters, traced every 100 requests with trace bit 0x4000000.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "zelvo/qex/qex_message.h"
#include "zelvo/qex/server/alertable_timer.h"

// What the heartbeat manager needs of the connection it watches.
class HeartbeatOwner {
  public:
    virtual ~HeartbeatOwner() = default;
    virtual bool SendHeartbeatReq(const QEX::QexHeartbeatReq& request) = 0;
    virtual void Reset(const std::string& reason) = 0;
};

class HeartbeatMgr {
  public:
    explicit HeartbeatMgr(HeartbeatOwner* owner) : owner_(owner) {}

    // interval or count 0: started without heartbeats ("QEX Heartbeats disabled").
    void Start(uint32_t intervalMs, uint32_t count);
    void Stop();
    // The msgTimestamp of a received HeartbeatResponse.
    void OnResponse(uint64_t timestamp);
    // One tick: the loss check, then the next request. The timer calls it; tests may too.
    void OnTimer();

    uint32_t GetTimeouts(bool reset);
    int32_t GetCountdown() const { return countdown_.load(); }
    bool IsStarted() const;
    // "HeartbeatMgr meters --" and eight lines of meters.
    std::string MetersText() const;

  private:
    void SendRequest();
    void UpdateRtt(uint64_t sentMs);

    mutable std::recursive_mutex lock_;
    HeartbeatOwner* owner_;
    AlertableTimer timer_;
    int32_t interval_ = 0;
    int32_t count_ = 0;
    uint64_t outstanding_ = 0;
    bool started_ = false;
    std::atomic<int32_t> countdown_{0};
    uint32_t sent_ = 0;
    uint32_t received_ = 0;
    std::atomic<uint32_t> timeouts_{0};
    uint32_t outOfOrder_ = 0;
    uint32_t rttNow_ = 0;
    uint32_t rttAverage_ = 0;
    uint32_t rttMax_ = 0;
    uint32_t rttMin_ = 0xFFFFFFFFu;
};
