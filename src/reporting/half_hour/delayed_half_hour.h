// DelayedHalfHour: the delayed half hour of one peripheral on a duplex pair. With a half-hour delay
// ("KQHHDelay", seconds) the interval cycle does not send a closed interval at the boundary: its messages
// wait in this side's delayed queue, and when the delay runs out each side posts the decision message
// (half_hour_message.h) to the synchronised input; both sides take each decision at the same point, so the
// side that holds the interval sends it (or, without the PD service, drops it and asks for the data again)
// while a side without it drops what it holds and asks for the missing half hour.
//
// The part of the Peripheral holds which side holds the delayed half hour (each side writes only its own
// member) and the delayed interval; both travel with the model to a side that receives the state. The
// queue itself is this side's own built messages and does not travel: a side that received the state after
// the boundary holds none. Main input thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "foundation/object/std_object.h"
#include "reporting/half_hour/half_hour_message.h"

class Peripheral;

class DelayedHalfHour : public StdObject {
    DECLARE_STD_CLASS(DelayedHalfHour)
  public:
    static constexpr int32_t kNone = -1;

    DelayedHalfHour() = default;
    void DefineFields(int16_t version, int32_t withStatics) override;

    // The part of the peripheral, made at its first use.
    static DelayedHalfHour& Of(Peripheral& peripheral);
    // The part when it exists.
    static DelayedHalfHour* Find(const Peripheral& peripheral);

    // The interval bucket whose messages side A (side B) holds queued; -1 none.
    int32_t m_DlySideAGotTheHH = kNone;
    int32_t m_DlySideBGotTheHH = kNone;
    // The delayed interval: its packed date-time and its bucket (-1 none).
    uint32_t m_DelayedDateTime = 0xFFFFFFFFu;
    int32_t m_DelayedBucket = kNone;

    // One built class-130 message of the queue: its PD type (27 table, 19 completion) and body.
    struct Queued {
        int32_t type = 0;
        std::vector<uint8_t> body;
    };
    // The delayed queue, in the order built (not part of the model).
    std::deque<Queued> m_Queue;
};

namespace delayed_half_hour {

inline constexpr uint32_t kTraceDecisions = 0x80;

// Appends a built interval message to the peripheral's delayed queue ("SendIntervalRecords: Queueing ..."
// for the completion, "FlushWZUHHMsg: Queueing ..." for a table message).
void Queue(Peripheral& peripheral, int32_t type, std::vector<uint8_t> body);
// The closed interval (date-time, index) whose messages were queued: the delayed interval; this side holds
// it and the delay's timer starts for `seconds`.
void IntervalQueued(Peripheral& peripheral, uint32_t intervalDateTime, int32_t index, int32_t seconds);

// Records that this side holds the delayed bucket and starts the delay's timer (kind 17).
void SetQTFDLYHalfHourTimer(Peripheral& peripheral, int32_t seconds);
// Starts the interval timer (kind 18; its expiry does nothing).
void SetQTFIntervalTimer(Peripheral& peripheral, int32_t seconds);

// This side's member, the other side's member (traced); SetDlySideGotHH writes this side's.
int32_t GetDlySideGotHH(Peripheral& peripheral);
int32_t GetDlyOtherSideGotHH(Peripheral& peripheral);
void SetDlySideGotHH(Peripheral& peripheral, int32_t bucket);

// The delay ran out (timer kind 17): posts the decision message to the synchronised input.
void QTFDLYHalfHourTimer(Peripheral& peripheral);
// The decision message of the peripheral (class 6, type 16), as received: the queue is sent or dropped and
// the delayed state cleared. A body shorter than the message is traced and dropped.
void ProcessSendHHBuffer(Peripheral& peripheral, const uint8_t* body, size_t length);
// Whether this side sends its queue for the decision (1) or drops it (0); may ask for the missing data.
int32_t DelayHHTransmitBuffer(Peripheral& peripheral, const half_hour_message::SendHHBuffer& message);
// Both side members, the delayed date-time and the delayed bucket back to none.
void ClearDelayedHH(Peripheral& peripheral);

}  // namespace delayed_half_hour
