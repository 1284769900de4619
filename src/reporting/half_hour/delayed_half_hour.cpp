/*
 * Holds back the messages of a closed interval until a delay runs out, then sends or drops them on
 * a decision message. Queue stores the built messages, and IntervalQueued records the interval and
 * starts the timer. On expiry QTFDLYHalfHourTimer leaves the queue alone and posts a message to
 * the program's own input. ProcessSendHHBuffer handles that message: it asks DelayHHTransmitBuffer
 * for the verdict, empties the queue either way and resets the marks. The functions share the
 * peripheral's DelayedHalfHour part, whose two side members are read as own or other according to
 * the side this process runs as.
 */
#include "reporting/half_hour/delayed_half_hour.h"

#include <cstring>
#include <string>
#include <utility>

#include "controller/control_block_part.h"
#include "controller/global_information.h"
#include "controller/time/time_helpers.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/texts/date_time_text.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_output.h"
#include "model/peripheral/peripheral_timer.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "model/peripheral/services/peripheral_data_service.h"
#include "reporting/interval/interval_cycle.h"
#include "reporting/interval/interval_support.h"
#include "reporting/interval/missing_data.h"
#include "reporting/interval/peripheral_interval.h"
#include "transport/qvo_output.h"

IMPLEMENT_STD_CLASS(DelayedHalfHour, StdObject)

static const bool DelayedHalfHour_part_installed =
    (InstallPart<DelayedHalfHour>([]() { return new DelayedHalfHour(); }), true);

// The four scalar members are declared only from version 1 on; m_Queue is left out on purpose,
// since it belongs to this side alone.
void DelayedHalfHour::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, withStatics);
    if (version <= 0) return;
    STD_FIELD(m_DlySideAGotTheHH, FT_LONG);
    STD_FIELD(m_DlySideBGotTheHH, FT_LONG);
    STD_FIELD(m_DelayedDateTime, FT_ULONG);
    STD_FIELD(m_DelayedBucket, FT_LONG);
}

// Even the getters reach the part through here, so merely reading the state of a peripheral
// creates the part with its members at none.
DelayedHalfHour& DelayedHalfHour::Of(Peripheral& peripheral) {
    Part<DelayedHalfHour>& part = peripheral.GetDelayedHalfHourPart();
    if (part.Get() == nullptr) part.Create();
    return *part.Get();
}

// Unlike Of, this creates nothing and gives null while the part has not been made, so callers must
// test the result.
DelayedHalfHour* DelayedHalfHour::Find(const Peripheral& peripheral) {
    return peripheral.GetDelayedHalfHourPart().Get();
}

namespace delayed_half_hour {

namespace {

constexpr int32_t kMissingDataMinutes = 120;
// Highest bucket that DelayHHTransmitBuffer accepts as held by this side; the range starts at 0.
constexpr int32_t kLastIntervalBucket = 95;

bool Traced() {
    return (LNQGetTraceMask() & kTraceDecisions) != 0;
}

// Without a GlobalInformation the answer is false, so the process then reads and writes the side B
// member.
bool SideA() {
    GlobalInformation* info = GetGlobalInformation();
    return info != nullptr && info->IsSideA() != 0;
}

std::string Text(uint32_t dateTime) {
    return FormatDOSDateTime(dateTime);
}

// Keeps only the low 32 bits of a wider pointer, which is enough to pair trace lines but not to
// get the pointer back. Moving a vector keeps its storage, so a body shows the same value when
// queued and when unqueued.
unsigned Address(const void* pointer) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer));
}

// The negated count is narrowed to 16 bits, so minutes must stay within 32767; the 120 used here
// becomes -120.
uint32_t MinutesBefore(uint32_t dateTime, int32_t minutes) {
    return AddMinutesToPackedTime(dateTime, static_cast<int16_t>(-minutes));
}

// Carries the body length to the trace, because Refused is handed only the reason.
class TraceRefusal : public half_hour_message::Reporter {
  public:
    explicit TraceRefusal(size_t length) : m_Length(length) {}
    void Refused(const char* reason) override {
        QVOTraceMessage(FAIL_MESSAGE, "ProcessSendHHBuffer message of %zu bytes is %s: dropped.", m_Length,
                        reason);
    }

  private:
    size_t m_Length;
};

}  // namespace

void Queue(Peripheral& peripheral, int32_t type, std::vector<uint8_t> body) {
    DelayedHalfHour& delayed = DelayedHalfHour::Of(peripheral);
    // The body is moved into the queue, so the trace below must take the address from the queued
    // entry and not from the emptied parameter.
    delayed.m_Queue.push_back({type, std::move(body)});
    if (Traced()) {
        LNQTraceMessage(type == kPDHHTableUpdateCompleteInd
                            ? "SendIntervalRecords: Queueing QVOOutput buffer 0x%x"
                            : "FlushWZUHHMsg: Queueing QVOOutput buffer 0x%x",
                        Address(delayed.m_Queue.back().body.data()));
    }
}

void IntervalQueued(Peripheral& peripheral, uint32_t intervalDateTime, int32_t index, int32_t seconds) {
    DelayedHalfHour& delayed = DelayedHalfHour::Of(peripheral);
    // Both members must be set before the timer call, which copies m_DelayedBucket into this
    // side's mark. With index 21, m_DelayedBucket and the mark both become 21; in the other order
    // the mark would get the previous bucket.
    delayed.m_DelayedDateTime = intervalDateTime;
    delayed.m_DelayedBucket = index;
    SetQTFDLYHalfHourTimer(peripheral, seconds);
}

void SetQTFDLYHalfHourTimer(Peripheral& peripheral, int32_t seconds) {
    // The mark is written before the timer is looked up, so it is set even when the peripheral has
    // no such timer.
    SetDlySideGotHH(peripheral, DelayedHalfHour::Of(peripheral).m_DelayedBucket);
    LNQTraceMessage("Peripheral::SetQTFDLYHalfHourTimer: Delaying HH for %d seconds on Peripheral PID:%d",
                    seconds, peripheral.GetPeripheralID());
    PeripheralTimer* timer = peripheral.GetTimer(PeripheralTimer::kQTFDLYHalfHour);
    if (timer == nullptr) return;
    // Cancelling first makes a repeated call restart the delay. A negative count is raised to 0,
    // since the unsigned cast would turn -1 into 4294967295 seconds.
    timer->Cancel();
    timer->StartSeconds(static_cast<uint32_t>(seconds > 0 ? seconds : 0));
}

// Touches neither the marks nor the queue, so it can be called without affecting a delayed
// interval.
void SetQTFIntervalTimer(Peripheral& peripheral, int32_t seconds) {
    LNQTraceMessage("Peripheral::SetQTFIntervalTimer: Starting %d seconds timer Peripheral PID:%d", seconds,
                    peripheral.GetPeripheralID());
    PeripheralTimer* timer = peripheral.GetTimer(PeripheralTimer::kQTFInterval);
    if (timer == nullptr) return;
    timer->Cancel();
    timer->StartSeconds(static_cast<uint32_t>(seconds > 0 ? seconds : 0));
}

// The result is the bucket itself, not a flag: 0 is a valid bucket, so callers must test for a
// negative value.
int32_t GetDlySideGotHH(Peripheral& peripheral) {
    DelayedHalfHour& delayed = DelayedHalfHour::Of(peripheral);
    const bool sideA = SideA();
    const int32_t bucket = sideA ? delayed.m_DlySideAGotTheHH : delayed.m_DlySideBGotTheHH;
    if (Traced()) {
        if (sideA)
            LNQTraceMessage(bucket >= 0 ? "GetDlySideGotHH: Side A has the HH Reports."
                                        : "GetDlySideGotHH: Side A doesn't have HH Reports.");
        else
            LNQTraceMessage(bucket >= 0 ? "GetDlySideGotHH: Side B has the HH Reports."
                                        : "GetDlySideGotHH: Side B doesn't have HH Reports.");
    }
    return bucket;
}

int32_t GetDlyOtherSideGotHH(Peripheral& peripheral) {
    DelayedHalfHour& delayed = DelayedHalfHour::Of(peripheral);
    const bool sideA = SideA();
    // Mirror of the choice in GetDlySideGotHH: side A reads B's member and side B reads A's.
    const int32_t bucket = sideA ? delayed.m_DlySideBGotTheHH : delayed.m_DlySideAGotTheHH;
    if (Traced()) {
        if (sideA)
            LNQTraceMessage(bucket >= 0 ? "GetDlyOtherSideGotHH: Side B has the HH Reports."
                                        : "GetDlyOtherSideGotHH: Side B doesn't have HH Reports.");
        else
            LNQTraceMessage(bucket >= 0 ? "GetDlyOtherSideGotHH: Side A has the HH Reports."
                                        : "GetDlyOtherSideGotHH: Side A doesn't have HH Reports.");
    }
    return bucket;
}

void SetDlySideGotHH(Peripheral& peripheral, int32_t bucket) {
    DelayedHalfHour& delayed = DelayedHalfHour::Of(peripheral);
    const bool sideA = SideA();
    (sideA ? delayed.m_DlySideAGotTheHH : delayed.m_DlySideBGotTheHH) = bucket;
    if (Traced())
        LNQTraceMessage(sideA ? "SetDlySideGotHH: Side A delaying HH Reports."
                              : "SetDlySideGotHH: Side B delaying HH Reports.");
}

void QTFDLYHalfHourTimer(Peripheral& peripheral) {
    DelayedHalfHour& delayed = DelayedHalfHour::Of(peripheral);
    half_hour_message::SendHHBuffer message;
    message.peripheralID = peripheral.GetPeripheralID();
    message.dateTime = delayed.m_DelayedDateTime;
    // The recorded bucket comes first, then the other side's mark, then this side's. With
    // m_DelayedBucket at -1, the other mark at 21 and the own mark at 20, the message carries 21,
    // and the own mark is not even read.
    if (delayed.m_DelayedBucket != DelayedHalfHour::kNone) {
        message.bucket = delayed.m_DelayedBucket;
    } else if (const int32_t other = GetDlyOtherSideGotHH(peripheral); other >= 0) {
        message.bucket = other;
    } else if (const int32_t own = GetDlySideGotHH(peripheral); own >= 0) {
        message.bucket = own;
    } else {
        // Nothing is known to be delayed, yet the message is still posted, with bucket -1.
        message.bucket = DelayedHalfHour::kNone;
        if (Traced()) {
            LNQTraceMessage(
                "QTFDLYHalfHourTimer: Both Delay HH Message bucket %d for WZUDateTime %s on Peripheral "
                "PID:%d",
                message.bucket, Text(message.dateTime).c_str(), message.peripheralID);
        }
    }
    QVOOutput output(kDestinationOwnInput, half_hour_message::kClassQVO,
                     half_hour_message::kTypeSendHHBuffer);
    uint8_t* area = output.ReserveHeader(static_cast<int32_t>(half_hour_message::kSize));
    // Without room for the message nothing is posted, and the queue and marks stay as they were.
    if (area == nullptr) return;
    const auto bytes = half_hour_message::Encode(message);
    // The encoded size must not exceed the kSize bytes reserved above.
    std::memcpy(area, bytes.data(), bytes.size());
    output.Flush();
    LNQTraceMessage("QTFDLYHalfHourTimer: Delay HH Message bucket %d for WZUDateTime %s on Peripheral PID:%d",
                    message.bucket, Text(message.dateTime).c_str(), message.peripheralID);
}

void ProcessSendHHBuffer(Peripheral& peripheral, const uint8_t* body, size_t length) {
    half_hour_message::SendHHBuffer message;
    TraceRefusal refusal(length);
    // A refused body returns before any state is touched, so the queue and marks remain for a
    // later decision.
    if (!half_hour_message::Read(body, body + length, &message, refusal)) return;
    DelayedHalfHour& delayed = DelayedHalfHour::Of(peripheral);
    const bool display = interval_support::DisplayHalfHour();
    const std::string when = Text(message.dateTime);
    // The verdict reads the marks and the delayed bucket, so it has to be taken before
    // ClearDelayedHH at the end.
    if (DelayHHTransmitBuffer(peripheral, message) != 0) {
        if (display) {
            LNQTraceMessage(
                "ProcessSendHHBuffer: Sending Buffered HH bucket %d for WZUDateTime %s on Peripheral "
                "PID:%d",
                message.bucket, when.c_str(), message.peripheralID);
        }
        while (!delayed.m_Queue.empty()) {
            // The entry is moved out and popped before it is sent, so the queue no longer holds a
            // message once it is handed over. Taking from the front keeps the order in which the
            // messages were built.
            DelayedHalfHour::Queued queued = std::move(delayed.m_Queue.front());
            delayed.m_Queue.pop_front();
            if (Traced())
                LNQTraceMessage("ProcessSendHHBuffer: Unqueueing QVOOutput buffer 0x%x",
                                Address(queued.body.data()));
            GetPeripheralOutput().SendToKQAgent(static_cast<uint8_t>(queued.type), 0, queued.body);
        }
    } else {
        if (display) {
            LNQTraceMessage(
                "ProcessSendHHBuffer: Clearing Buffered HH bucket %d for WZUDateTime %s on Peripheral "
                "PID:%d",
                message.bucket, when.c_str(), message.peripheralID);
        }
        // This loop only traces; the entries are released by the clear that follows.
        for (const DelayedHalfHour::Queued& queued : delayed.m_Queue) {
            if (display)
                LNQTraceMessage("ProcessSendHHBuffer: Unqueueing QVOOutput buffer 0x%x",
                                Address(queued.body.data()));
        }
        delayed.m_Queue.clear();
    }
    // Runs after either verdict. A second decision for the same interval then finds this side's
    // mark at -1, gets 0 and sends nothing.
    ClearDelayedHH(peripheral);
}

// The result is 1 only when this side's mark is in range, the message names this peripheral, its
// bucket equals the delayed one and the PD service is active. Each other path gives 0, which makes
// the caller drop the queue.
int32_t DelayHHTransmitBuffer(Peripheral& peripheral, const half_hour_message::SendHHBuffer& message) {
    DelayedHalfHour& delayed = DelayedHalfHour::Of(peripheral);
    const int32_t own = GetDlySideGotHH(peripheral);
    if (own < 0 || own > kLastIntervalBucket) {
        if (Traced()) {
            LNQTraceMessage(
                "DelayHHTransmitBuffer: Side %s doesn't have to send the HH bucket %d for WZUDateTime %s "
                "on Peripheral PID:%d",
                SideA() ? "side A" : "Side B", message.bucket, Text(message.dateTime).c_str(),
                message.peripheralID);
        }
        return 0;
    }
    if (message.peripheralID != peripheral.GetPeripheralID()) return 0;
    // The test against kNone matters because a message with bucket -1 would otherwise match an
    // empty m_DelayedBucket.
    if (message.bucket == delayed.m_DelayedBucket && message.bucket != DelayedHalfHour::kNone) {
        if (GetPeripheralDataService().IsPDServiceActive(peripheral)) return 1;
        // The queue is about to be dropped, so its data is requested again, starting 120 minutes
        // before the message's time: for 10:30 that is 08:30.
        missing_data::RequestOwnDataForLogger(peripheral,
                                              MinutesBefore(message.dateTime, kMissingDataMinutes),
                                              "Peripheral::DelayHHTransmitBuffer.1");
        return 0;
    }
    PeripheralInterval& interval = PeripheralInterval::Of(peripheral);
    // From here the message's bucket is not the delayed one, so the time comes from the interval
    // state instead of the message.
    const uint32_t hhDateTime = static_cast<uint32_t>(interval.m_HHDateTime);
    if (Traced()) {
        LNQTraceMessage(
            "DelayHHTransmitBuffer: No side has the HH bucket %d for WZUDateTime %s on Peripheral "
            "PID:%d",
            message.bucket, Text(hhDateTime).c_str(), message.peripheralID);
    }
    // The last interval whose completion went out, in local time: when it is not the one just before the
    // current half hour, the half hours since are missing.
    const int32_t lastSent = interval.m_LastRouterHHRecordSent;
    // The test for kNone comes first so that -1 is never converted as a time. A last record with
    // index 20 is current when m_CurHHBucket is 21; index 19 is not and leads to a request.
    const bool current =
        lastSent != PeripheralInterval::kNone &&
        interval_cycle::HalfHourIndex(interval_cycle::LocalOf(static_cast<uint32_t>(lastSent))) + 1 ==
            interval.m_CurHHBucket;
    if (!current) {
        missing_data::RequestOwnDataForLogger(peripheral, MinutesBefore(hhDateTime, kMissingDataMinutes),
                                              "Peripheral::DelayHHTransmitBuffer.2");
    } else if (interval_support::TraceMissingData()) {
        LNQTraceMessage("Peripheral::DelayHHTransmitBuffer - Peripheral PID:%d already on HH bucket %d\n",
                        peripheral.GetPeripheralID(), interval.m_CurHHBucket);
    }
    return 0;
}

// Resets both sides' members, whereas SetDlySideGotHH writes just one. The queue and the timer are
// not touched, so the caller must have emptied the queue.
void ClearDelayedHH(Peripheral& peripheral) {
    DelayedHalfHour& delayed = DelayedHalfHour::Of(peripheral);
    delayed.m_DlySideAGotTheHH = DelayedHalfHour::kNone;
    delayed.m_DlySideBGotTheHH = DelayedHalfHour::kNone;
    delayed.m_DelayedDateTime = 0xFFFFFFFFu;
    delayed.m_DelayedBucket = DelayedHalfHour::kNone;
}

}  // namespace delayed_half_hour
