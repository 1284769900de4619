/*
 * Measures round trips by exchanging probes and echoes, and summarises the samples. A probe
 * carries the sender's clock; the peer keeps the stamp and returns it with the time it held it,
 * and the prober subtracts that time to get a sample. The sample then travels to the peer in the
 * next record that goes out. Building and processing change the same state bits and nothing here
 * locks, so the caller must serialise them for each state.
 */
#include "transport/fwz/runtime/fwz_rtt.h"

#include <cmath>

#include "platform/byte_order.h"

namespace {

void AppendBounded(std::deque<uint32_t>& history, uint32_t sample, uint32_t size) {
    history.push_back(sample);
    // The new sample counts before the check, so a size of 30 leaves 29 and a size of 0 or 1
    // leaves none. One entry goes per append, so lowering the size later does not shrink a longer
    // history.
    if (history.size() >= size && !history.empty()) history.pop_front();
}

}  // namespace

void EncodeRttRecord(const FwzRttRecord& record, uint8_t* out) {
    platform::StoreU32(out + 0, record.flags);
    platform::StoreU32(out + 4, record.probeStamp);
    platform::StoreU32(out + 8, record.echoedStamp);
    platform::StoreU32(out + 12, record.holdingTime);
    platform::StoreU32(out + 16, record.sample);
    platform::StoreU32(out + 20, record.sampleSequence);
}

FwzRttRecord DecodeRttRecord(const uint8_t* in) {
    FwzRttRecord record;
    record.flags = platform::LoadU32(in + 0);
    record.probeStamp = platform::LoadU32(in + 4);
    record.echoedStamp = platform::LoadU32(in + 8);
    record.holdingTime = platform::LoadU32(in + 12);
    record.sample = platform::LoadU32(in + 16);
    record.sampleSequence = platform::LoadU32(in + 20);
    return record;
}

void EncodeRttPacket(const FwzRttRecord& record, uint8_t* out) {
    out[0] = static_cast<uint8_t>(kFwzRttRecordSize);
    out[1] = 0;
    out[2] = FWZ_RTT_CLASS;
    out[3] = FWZ_RTT_SUBTYPE;
    EncodeRttRecord(record, out + 4);
}

bool FwzRttProbeDue(const FwzRttState& state, uint32_t nowTick) {
    // The unsigned difference stays right across a tick wrap. The comparison is strict: with an
    // interval of 30, a probe is not due at 30000 ms but is at 30001.
    return nowTick - state.lastSentTick > state.pingInterval * 1000;
}

int FwzBuildRttRecord(FwzRttState& state, bool probeDue, uint64_t nowMicros, uint32_t nowTick,
                      FwzRttRecord* out) {
    *out = FwzRttRecord{};
    if (!probeDue && !state.EchoPending()) return 0;
    if (state.EchoPending()) {
        state.bits |= FWZ_RTT_ECHO_SENT;
        uint64_t holding = nowMicros - state.lastArrivalMicros;
        // The echo is already marked as sent, so one held too long for the 32-bit field is dropped
        // for good. A probe due in the same call is not lost: lastSentTick is unchanged, so it
        // stays due.
        if (holding > 0xFFFFFFFFull) return 0;
        out->flags |= FWZ_RTT_HAS_ECHO;
        out->holdingTime = static_cast<uint32_t>(holding);
        out->echoedStamp = state.lastReceived.probeStamp;
    }
    if ((state.bits & FWZ_RTT_SAMPLE_REPORTED) == 0) {
        state.bits |= FWZ_RTT_SAMPLE_REPORTED;
        out->flags |= FWZ_RTT_HAS_SAMPLE;
        out->sample = state.latestSample;
        // Counting up first gives the first sample sequence 1, which differs from the receiver's
        // initial lastRemoteSequence of 0 and is therefore accepted.
        out->sampleSequence = ++state.sampleCounter;
    }
    if (probeDue) {
        out->flags |= FWZ_RTT_HAS_PROBE;
        out->probeStamp = static_cast<uint32_t>(nowMicros);
        // An echo sent without a probe leaves this tick alone and so does not postpone the next
        // probe.
        state.lastSentTick = nowTick;
    }
    return 1;
}

void FwzProcessRttRecord(FwzRttState& state, const FwzRttRecord& record, uint64_t nowMicros) {
    state.SetCredit(3);
    if (record.flags & FWZ_RTT_HAS_ECHO) {
        state.bits &= ~FWZ_RTT_SAMPLE_REPORTED;
        // Both stamps are the low 32 bits of the microsecond clock: the difference is taken modulo 2^32,
        // which stays right across a wrap of the clock.
        uint32_t roundTrip = static_cast<uint32_t>(nowMicros) - record.echoedStamp;
        // A holding time at or above the round trip gives 0, where plain subtraction would wrap to
        // a huge sample.
        uint32_t sample = roundTrip > record.holdingTime ? roundTrip - record.holdingTime : 0;
        state.latestSample = sample;
        AppendBounded(state.localHistory, sample, state.historySize);
    }
    if (record.flags & FWZ_RTT_HAS_PROBE) {
        state.bits &= ~FWZ_RTT_ECHO_SENT;
        state.lastReceived = record;
        state.lastArrivalMicros = nowMicros;
    }
    // A record that repeats the last sequence adds nothing, so a duplicate does not weigh twice in
    // the history.
    if ((record.flags & FWZ_RTT_HAS_SAMPLE) && record.sampleSequence != state.lastRemoteSequence) {
        AppendBounded(state.remoteHistory, record.sample, state.historySize);
        state.lastRemoteSequence = record.sampleSequence;
    }
}

FwzHistoryStats FwzComputeHistoryStats(const std::deque<uint32_t>& history) {
    FwzHistoryStats stats;
    size_t n = history.size();
    if (n == 0) return stats;
    uint64_t sum = 0;
    // Two squares of 4000000000 already exceed 64 bits, hence the wider sum.
    unsigned __int128 squares = 0;
    for (uint32_t sample : history) {
        sum += sample;
        squares += static_cast<uint64_t>(sample) * sample;
    }
    stats.mean = static_cast<uint32_t>(sum / n);
    if (n == 1) {
        // The division by n - 1 below has no meaning for one sample, so the sample itself stands
        // for both values.
        stats.variance = history.front();
        stats.standardDeviation = history.front();
    } else {
        // For 100, 200 and 300 the squares sum to 140000 and this is 120000; 20000 / 2 gives a
        // variance of 10000 and a deviation of 100.
        unsigned __int128 meanSquares = static_cast<unsigned __int128>(n) * stats.mean * stats.mean;
        double difference = squares >= meanSquares ? static_cast<double>(squares - meanSquares)
                                                   : static_cast<double>(meanSquares - squares);
        stats.variance = difference / static_cast<double>(n - 1);
        stats.standardDeviation = std::sqrt(stats.variance);
    }
    if (stats.mean != 0) stats.coefficientOfVariation = stats.standardDeviation / stats.mean;
    return stats;
}
