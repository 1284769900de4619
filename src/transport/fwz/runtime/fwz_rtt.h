// Round-trip measurement of QoS-enabled FWZ connections: the RTT record carried in class-24 packets, the
// per-connection RTT state with its bounded histories, and the statistics computed over a history. The
// functions take the clock values as arguments; the control block holds one FwzRttState under its lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

// Body of an RTT packet (24 bytes, little-endian): 0 flags, 4 probe time stamp (sender's microsecond
// clock, low 32 bits), 8 echoed time stamp, 12 holding time (us), 16 RTT sample (us), 20 sample sequence.
struct FwzRttRecord {
    uint32_t flags = 0;
    uint32_t probeStamp = 0;
    uint32_t echoedStamp = 0;
    uint32_t holdingTime = 0;
    uint32_t sample = 0;
    uint32_t sampleSequence = 0;
};
constexpr uint32_t FWZ_RTT_HAS_SAMPLE = 0x1;
constexpr uint32_t FWZ_RTT_HAS_PROBE = 0x2;
constexpr uint32_t FWZ_RTT_HAS_ECHO = 0x4;
constexpr size_t kFwzRttRecordSize = 24;
constexpr size_t kFwzRttPacketSize = 28;  // 4-byte header {24, class 24, subtype 1} and the record
constexpr uint8_t FWZ_RTT_CLASS = 24;
constexpr uint8_t FWZ_RTT_SUBTYPE = 1;

void EncodeRttRecord(const FwzRttRecord& record, uint8_t* out);
FwzRttRecord DecodeRttRecord(const uint8_t* in);
void EncodeRttPacket(const FwzRttRecord& record, uint8_t* out);

// State bits: bit 0 echo sent (no echo pending), bit 1 latest sample reported, bits 2 to 5 probe credit.
constexpr uint32_t FWZ_RTT_ECHO_SENT = 0x1;
constexpr uint32_t FWZ_RTT_SAMPLE_REPORTED = 0x2;

struct FwzRttState {
    uint32_t bits = 0xF;  // nothing pending, credit 3
    uint32_t latestSample = 0;
    uint32_t sampleCounter = 0;
    FwzRttRecord lastReceived;
    uint64_t lastArrivalMicros = 0;
    uint32_t lastSentTick = 0;
    uint32_t lastRemoteSequence = 0;
    std::deque<uint32_t> localHistory;   // samples this side measured, oldest first
    std::deque<uint32_t> remoteHistory;  // samples the peer reported, oldest first
    uint32_t pingInterval = 30;          // seconds
    uint32_t historySize = 30;           // samples; a history keeps at most historySize - 1
    uint32_t ackInterval = 1;            // seconds

    uint32_t Credit() const { return (bits >> 2) & 0xF; }
    void SetCredit(uint32_t credit) { bits = (bits & ~0x3Cu) | ((credit & 0xF) << 2); }
    bool EchoPending() const { return (bits & FWZ_RTT_ECHO_SENT) == 0; }
};

// A probe is due when more than the ping interval has passed since the last RTT packet was sent.
bool FwzRttProbeDue(const FwzRttState& state, uint32_t nowTick);
// Builds the record to send → 1, or 0 when there is nothing to send. Notes nowTick when a probe goes.
int FwzBuildRttRecord(FwzRttState& state, bool probeDue, uint64_t nowMicros, uint32_t nowTick,
                      FwzRttRecord* out);
// Takes in a record received from the peer at nowMicros.
void FwzProcessRttRecord(FwzRttState& state, const FwzRttRecord& record, uint64_t nowMicros);

struct FwzHistoryStats {
    uint32_t mean = 0;
    double variance = 0;
    double standardDeviation = 0;
    double coefficientOfVariation = 0;  // 0 when the mean is 0
};
FwzHistoryStats FwzComputeHistoryStats(const std::deque<uint32_t>& history);
