/*
 * Moves a peripheral's reporting interval on from one of two time sources. RouterTimeChange works
 * from the central controller's time, UpdatePeripheralPerform from the date-time inside the
 * peripheral record when ACD time is in use. Both compare a new index with the bucket kept in
 * PeripheralInterval and, where it differs, send the real-time deltas first and then advance the
 * interval. Along the way they stamp the statistics of the whole peripheral and of its voice MRD,
 * either of which may be absent.
 */
#include "flavour/tdm/qtf/tdm_interval.h"

#include <iterator>
#include <string>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/time/time_helpers.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_event.h"
#include "kqwide/router_time/router_time_change.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "platform/byte_order.h"
#include "platform/message_table.h"
#include "reporting/interval/interval_cycle.h"
#include "reporting/interval/peripheral_interval.h"
#include "reporting/realtime/real_time_cycle.h"
#include "statistics/peripheral/peripheral_perform.h"
#include "statistics/peripheral/peripheral_statistics.h"

namespace tdm_qtf {

namespace {

TdmIntervals* g_Intervals = nullptr;

// The inserts are filled by RouterTimeChange: %1 with the logical controller ID, %2 with the text
// for the configured time source.
const platform::MessageText kIntervalTexts[] = {
    {kEventTimeSourceMismatch,
     "The interval length of central controller %1 is not changed: the peripheral's time source differs from "
     "the configured one (%2)."},
};

QVOCtrlBlock* Block() {
    GlobalInformation* info = GetGlobalInformation();
    return info != nullptr ? info->PeekQVOCtrlBlock() : nullptr;
}

// Without a control block the answer is 0, which RouterTimeChange treats as the central
// controller's time.
int32_t ControlBlockACDTime() {
    QVOCtrlBlock* block = Block();
    return block != nullptr ? block->GetEnableACDTime() : 0;
}

std::string Text(uint32_t dateTime) {
    return FormatDOSDateTime(dateTime);
}

// The interval length takes a new value (the missing-data thread reads its copy).
void ChangeLength(PeripheralInterval& interval, uint32_t intervalDateTime, int32_t from, int32_t to) {
    // Both copies must change together, or the missing-data thread would go on with the old
    // length.
    interval.m_CurHistIntervalTime = to;
    interval.m_ThreadIntervalMinutes.store(to);
    LNQTraceMessage(
        "Peripheral::UpdatePeripheralPerform: !INFORM! Interval DateTime = %s (0x%x), changing current "
        "interval "
        "time from %d to %d minutes",
        Text(intervalDateTime).c_str(), intervalDateTime, from, to);
}

// The manager is looked up first, and a peripheral without one gives null, which callers take as
// nothing to update.
PeripheralPerform* VoiceOf(Peripheral& peripheral) {
    if (peripheral_statistics::FindManager(peripheral) == nullptr) return nullptr;
    return peripheral_statistics::PerformOf(peripheral, PeripheralPerform::kVoiceMRD, false);
}

PeripheralPerform* GlobalOf(Peripheral& peripheral) {
    if (peripheral_statistics::FindManager(peripheral) == nullptr) return nullptr;
    return &peripheral_statistics::GlobalOf(peripheral);
}

}  // namespace

// For example, 10:44 gives 10:30, the start of half hour 21 of the day.
uint32_t HalfHourTime(uint32_t dateTime) {
    return interval_cycle::IntervalDateTime(dateTime, 30);
}

int32_t TdmIntervals::PeripheralEnableACDTime(const Peripheral& peripheral) {
    return peripheral.GetEnableACDTime();
}

bool TdmIntervals::UsesACDTimeOf(Peripheral& peripheral) {
    QTFCtrlBlock* qtf = peripheral.GetQTFCtrlBlock();
    if (qtf == nullptr) return false;
    return PeripheralEnableACDTime(peripheral) != 0 || qtf->GetEnableACDTimeInterval() != 0;
}

bool TdmIntervals::UsesACDTime(PeripheralBase& peripheral) {
    auto* p = dynamic_cast<Peripheral*>(&peripheral);
    return p != nullptr && UsesACDTimeOf(*p);
}

// A peripheral that is not a full Peripheral is passed over, since the interval state and QTF
// block are reached through that type.
void TdmIntervals::ProcessRouterTimeChangeInd(PeripheralBase& peripheral,
                                              const RouterTimeChangeInd& message) {
    if (auto* p = dynamic_cast<Peripheral*>(&peripheral)) RouterTimeChange(*p, message.routerTime);
}

void TdmIntervals::RouterTimeChange(Peripheral& peripheral, uint32_t routerTime) {
    if (peripheral.GetQTFCtrlBlock() == nullptr) return;
    PeripheralInterval& interval = PeripheralInterval::Of(peripheral);
    const uint32_t hhTime = HalfHourTime(routerTime);
    const int32_t hhIndex = interval_cycle::HalfHourIndex(routerTime);
    // Returns before the bucket, length or statistics are touched. Under ACD time
    // UpdatePeripheralPerform moves them, and advancing here as well would mix two clocks.
    if (UsesACDTimeOf(peripheral)) {
        LNQTraceMessage("Peripheral::ProcessRouterTimeChangeInd: !INFORM! QVO Interval DateTime = %s (0x%x)",
                        Text(hhTime).c_str(), hhTime);
        LNQTraceMessage("Peripheral::ProcessRouterTimeChangeInd: !INFORM! Router HH %d, QVO Current HH %d",
                        hhIndex, interval.m_CurHHBucket);
        return;
    }
    const int32_t configured = interval_cycle::ConfiguredIntervalMinutes();
    // A stored length other than 15 counts as 30, so the time and index below are worked out for
    // one of these two lengths.
    int32_t length = interval.m_CurHistIntervalTime == 15 ? 15 : 30;
    uint32_t intervalTime = interval_cycle::IntervalDateTime(routerTime, length);
    int32_t index = interval_cycle::IntervalIndex(routerTime, length);
    LNQTraceMessage(
        "Peripheral::ProcessRouterTimeChangeInd: !INFORM! Interval DateTime = %s (0x%x), current interval "
        "time %d "
        "minutes",
        Text(intervalTime).c_str(), intervalTime, interval.m_CurHistIntervalTime);
    bool pending = false;
    // A new length is considered only when the half hour differs from the recorded one, since
    // intervals of 15 and of 30 minutes both begin on a half hour.
    if (hhIndex != interval.m_CurHHBucket && interval.m_CurHistIntervalTime != configured) {
        if (interval.m_CurHHBucket == PeripheralInterval::kNone) {
            // No half hour yet: the configured length holds from this first interval on.
            ChangeLength(interval, intervalTime, interval.m_CurHistIntervalTime, configured);
            // The time and index above were worked out for the old length, so both are redone
            // before the statistics and the advance use them. With 30 stored, 15 configured and no
            // half hour recorded, a change at 10:44 switches to 15 at once.
            length = configured;
            intervalTime = interval_cycle::IntervalDateTime(routerTime, length);
            index = interval_cycle::IntervalIndex(routerTime, length);
        } else if (ControlBlockACDTime() == PeripheralEnableACDTime(peripheral)) {
            // Only noted here: the interval time and index stay those of the old length until the
            // advance below is done.
            pending = true;
        } else {
            // Only the new length is refused, for example when the control block says 1 and the
            // peripheral was made with 0. The code below goes on with the old length, so the
            // interval can still advance.
            GlobalInformation* info = GetGlobalInformation();
            LNQEventDataI1S1(kEventTimeSourceMismatch, 0, 0, 0, nullptr,
                             info != nullptr ? info->GetLogicalControllerID() : 0,
                             ControlBlockACDTime() == 1 ? "Time Source: - Use ACD Time -"
                                                        : "Time Source: - Use Central Controller Time -");
        }
    }
    PeripheralPerform* voice = VoiceOf(peripheral);
    // Stamped even when the index has not moved, and before the deltas go out.
    for (PeripheralPerform* perform : {GlobalOf(peripheral), voice}) {
        if (perform == nullptr) continue;
        perform->SetAbsHalfHour(index);
        perform->SetDateTime(static_cast<int32_t>(intervalTime));
    }
    // Without voice statistics no deltas are sent and the interval does not advance, though a
    // pending length still takes effect below.
    if (voice != nullptr) {
        LNQTraceMessage(
            "Peripheral::ProcessRouterTimeChangeInd: !INFORM! Router Interval %d, QVO Current Interval %d",
            index, interval.m_CurIntervalBucket);
        if (index != interval.m_CurIntervalBucket) {
            // A pending switch reports the new length already.
            SendPeripheralRTDeltas(peripheral, false, pending ? configured : 0);
            interval_cycle::AdvanceInterval(peripheral, intervalTime, hhTime, index, hhIndex, true);
        }
    }
    // Comes after the advance, which must still see the old length for the interval that is
    // ending.
    if (pending) ChangeLength(interval, intervalTime, interval.m_CurHistIntervalTime, configured);
}

void TdmIntervals::UpdatePeripheralPerform(Peripheral& peripheral, const uint8_t* record, size_t length) {
    // Both words are read without looking at the length, so the caller must keep to the minimum
    // record size.
    const uint32_t acdTime = platform::LoadU32(record + kRecordACDDateTime);
    const int32_t acdIndex = static_cast<int32_t>(platform::LoadU32(record + kRecordACDIndex));
    QTFCtrlBlock* qtf = peripheral.GetQTFCtrlBlock();
    const bool acd =
        qtf != nullptr && (PeripheralEnableACDTime(peripheral) == 1 || qtf->GetEnableACDTimeInterval() == 1);
    // The peripheral's own statistics take the record and the ACD's index under either time
    // source; only the voice side below depends on the source.
    if (PeripheralPerform* global = GlobalOf(peripheral)) {
        global->SetTable(record, length);
        global->SetAbsHalfHour(acdIndex);
    }
    PeripheralPerform* voice = VoiceOf(peripheral);
    // Leaving here also skips the callbacks at the end, while the peripheral's own statistics
    // already hold the record.
    if (voice == nullptr) return;
    if (!acd) {
        voice->SetTable(record, length);
        voice->SetAbsHalfHour(acdIndex);
    } else {
        PeripheralInterval& interval = PeripheralInterval::Of(peripheral);
        const int32_t configured = interval_cycle::ConfiguredIntervalMinutes();
        const int32_t current = interval.m_CurHistIntervalTime;
        const uint32_t hhTime = HalfHourTime(acdTime);
        const int32_t hhIndex = interval_cycle::HalfHourIndex(acdTime);
        LNQTraceMessage(
            "Peripheral::UpdatePeripheralPerform: !INFORM! Interval DateTime = %s (0x%x), current interval "
            "time %d "
            "minutes",
            Text(hhTime).c_str(), hhTime, current);
        voice->SetTable(record, length);
        // Uses the half hour worked out from the ACD's date-time instead of the index in the
        // record, so that it can be compared with the interval bucket: 10:44 gives 21.
        voice->SetAbsHalfHour(hhIndex);
        if (hhIndex == interval.m_CurIntervalBucket) {
            LNQTraceMessage(
                "Peripheral::UpdatePeripheralPerform - !INFORM! - PID:%d ABSHalfHour (%d) DateTime %d.",
                peripheral.GetPeripheralID(), acdIndex, static_cast<int32_t>(acdTime));
        } else {
            SendPeripheralRTDeltas(peripheral, false, configured);
            // Under ACD time the interval is the half hour itself, so the same time and index are
            // passed for both.
            interval_cycle::AdvanceInterval(peripheral, hhTime, hhTime, hhIndex, hhIndex, true);
            // Tests the length read before the advance. With 30 current and 15 configured, the
            // length is held at 30 and the trace tells why the setting has no effect.
            if (current != configured) {
                // ACD time works in half hours only.
                interval.m_CurHistIntervalTime = 30;
                interval.m_ThreadIntervalMinutes.store(30);
                LNQTraceMessage(
                    "Peripheral::UpdatePeripheralPerform: !INFORM! Cannot set 15 minutes interval reports "
                    "with ACD "
                    "time enabled");
                LNQTraceMessage(
                    "Peripheral::UpdatePeripheralPerform: !INFORM! Interval DateTime = %s (0x%x), current "
                    "interval "
                    "time %d minutes",
                    Text(hhTime).c_str(), hhTime, current);
            }
        }
    }
    // Runs last, so the statistics already hold the new record.
    peripheral.ActivateRTCallbacksIfPDActive();
}

TdmIntervals* GetTdmIntervals() {
    return g_Intervals;
}

void InstallTdmIntervals() {
    // Runs on the first call only, so repeated installs do not add the texts again.
    static const bool textsAdded = [] {
        platform::BuiltInMessageTable().Add(kIntervalTexts, std::size(kIntervalTexts));
        return true;
    }();
    (void)textsAdded;
    // Takes the earlier provider before SetIntervalReporting replaces it; otherwise the forwarding
    // methods would call themselves. A later install registers this same object again.
    static TdmIntervals intervals(GetIntervalReporting());
    g_Intervals = &intervals;
    SetIntervalReporting(&intervals);
}

}  // namespace tdm_qtf
