/*
 * Carries out a time change sent by the router: it turns the router's UTC time into local interval
 * indexes, moves the peripherals and the KQ to the new interval, and answers the router.
 * ProcessRouterTimeChangeInd keeps a fixed order: timers cancelled, interval changes, an optional
 * state dump, the acknowledgement with its flushes, a notice to each peripheral, the KQ-wide
 * change, and the timers started again. Messages to the router leave through one replaceable
 * sender. Work on peripherals and on the KQ goes through two interfaces; the KQ one has its
 * default methods at the end.
 */
#include "kqwide/router_time/router_time_change.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "config/ic_messages/ic_messages.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/qvo_timer.h"
#include "controller/time/time_helpers.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/lnq/output/lnq_logfile.h"
#include "foundation/lnq/output/lnq_settings.h"
#include "foundation/transfer/transfer_builder.h"
#include "kqwide/router_time/interval_reporting.h"
#include "kqwide/router_time/kq_half_hour.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "transport/qvo_output.h"

QVO_SEAM_DEFINE(IntervalReporting)
QVO_SEAM_DEFINE(KQHalfHourReporting)

namespace {

constexpr uint32_t kEventRouterIntervalBeforeLastUpdate = 0x61080094;
constexpr uint32_t kTraceRouterTime = 0x80;
constexpr uint8_t kCentralSystemID = 0;
constexpr uint16_t kStateVersion = 1;
// Client types: the simplified IVR peripheral, and the KQ types whose IVR peripherals keep their TCDs.
constexpr int32_t kClientTypeSimplifiedVRU = 13;
constexpr int32_t kClientTypeWLK = 51;
constexpr int32_t kClientTypeWLKExtended = 54;

// The one sender that SetRouterTimeICSender and SendIC share. As a static inside a function it is
// constructed on the first call, whatever the order of static initialization elsewhere.
RouterTimeICSender& Sender() {
    static RouterTimeICSender sender;
    return sender;
}

// An installed sender takes the message entirely, and no QVOOutput is built. Without one, the
// header is copied into the space reserved in the output and flushed; if no space can be reserved,
// the message is dropped without a trace.
void SendIC(uint8_t type, uint8_t subHeaderType, const uint8_t* header, uint32_t length) {
    if (Sender()) {
        Sender()(type, subHeaderType, header, length);
        return;
    }
    QVOOutput output(kDestinationCentralController, GetGlobalInformation()->GetKQAgentXRBHandle(),
                     kCentralSystemID, ic::kClassIC, type, subHeaderType);
    uint8_t* area = output.ReserveHeader(static_cast<int32_t>(length));
    if (area == nullptr) return;
    std::memcpy(area, header, length);
    output.Flush();
}

// The DOS date-time of calendar fields with the minute rounded down to a multiple of `step` (seconds 0).
uint32_t Rounded(platform::CalendarTime cal, int step) {
    // Integer division drops the remainder: minute 50 gives 45 for a step of 15 and 30 for a step
    // of 30. The fields were passed by value, so the caller's time keeps its minute.
    cal.minute = cal.minute / step * step;
    cal.second = 0;
    return platform::PackDosDateTime(cal);
}

// The router's UTC fields as local calendar fields (less the controller's zone delta); false when they do
// not form a time.
bool RouterLocalTime(const platform::CalendarTime& utc, platform::CalendarTime* local) {
    // A DOS date-time can hold month 0 or day 0, so both are refused before the conversion. The
    // zone delta is UTC less local time and is subtracted: with -30 minutes, 09:44 UTC becomes
    // 10:14 local.
    platform::CalendarTime fields = utc;
    fields.millisecond = 0;
    uint64_t time = 0;
    if (fields.month < 1 || fields.day < 1 || !platform::CalendarToFileTime(fields, &time)) return false;
    const uint64_t zone = GetGlobalInformation()->GetZoneDeltaLong();
    // DOS date-times begin in 1980, so a local time that the zone delta moves back into 1979
    // cannot be packed and counts as a failure.
    return platform::FileTimeToCalendar(time - zone, local) && local->year >= 1980;
}

void WriteStateDump(uint32_t routerTime) {
    const std::string name = RouterTimeDumpFileName(routerTime);
    // O_NOFOLLOW makes the open fail when the name is a symbolic link. The mode given here applies
    // to a newly created file, and fchmod sets the same mode on one that already existed. The
    // descriptor is closed before the builder writes to the file by name.
    const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        LNQTraceMessageErrno("Unable to create/open to %s.", name.c_str());
        return;
    }
    ::fchmod(fd, 0600);
    ::close(fd);
    TransferBuilder builder;
    // A result of 0 ends the dump here, which leaves the file empty.
    if (builder.BuildState(kStateVersion) == 0) {
        LNQTraceMessage("QVOCtrlBlock::ProcessRouterTimeChangeInd: the state for %s could not be built.",
                        name.c_str());
        return;
    }
    builder.WriteStateFile(name.c_str());
}

// Both sides must match: client type 13 alone, under another kind of KQ, is flushed like the rest.
bool IsKQIVRPeripheralKeepingTCDs(int32_t kqClientType, const PeripheralBase& peripheral) {
    return (kqClientType == kClientTypeWLK || kqClientType == kClientTypeWLKExtended) &&
           peripheral.GetClientType() == kClientTypeSimplifiedVRU;
}

}  // namespace

bool ReadRouterTimeChangeInd(const uint8_t* p, const uint8_t* end, RouterTimeChangeInd* out) {
    namespace f = router_time_change_ind;
    // Checked before any load, so a short record leaves *out untouched.
    if (!ic::Fits(p, end, 0, f::kMinimumSize)) return false;
    out->routerTime = platform::LoadU32(p + f::kRouterTime);
    out->ackValue = static_cast<int32_t>(platform::LoadU32(p + f::kAckValue));
    out->controllerID = platform::LoadU16(p + f::kControllerID);
    // The flag lies just past the minimum size and needs its own check; a 10-byte record sets it
    // to 0 rather than keeping an earlier value.
    out->tcdFlag = ic::Fits(p, end, f::kTCDFlag, 1) ? p[f::kTCDFlag] : 0;
    return true;
}

void WriteRouterTimeChangeInd(const RouterTimeChangeInd& m, uint8_t out[router_time_change_ind::kSize]) {
    namespace f = router_time_change_ind;
    std::memset(out, 0, f::kSize);
    platform::StoreU32(out + f::kRouterTime, m.routerTime);
    // The cast keeps the bit pattern, so -2 is written as FE FF FF FF and reads back as -2.
    platform::StoreU32(out + f::kAckValue, static_cast<uint32_t>(m.ackValue));
    platform::StoreU16(out + f::kControllerID, m.controllerID);
    out[f::kTCDFlag] = m.tcdFlag;
}

void SetRouterTimeICSender(RouterTimeICSender sender) {
    // An empty function, which is what nullptr converts to, brings back the QVOOutput path.
    Sender() = std::move(sender);
}

std::string RouterTimeDumpFileName(uint32_t routerTime) {
    const platform::CalendarTime utc = platform::UnpackDosDateTime(routerTime);
    char file[64];
    // The year is counted from 1980 and cut to two digits, so 2026 gives 46 and 09:44 on 10 March
    // 2026 gives "Xfer4603100944.sod".
    std::snprintf(file, sizeof file, "Xfer%02d%02d%02d%02d%02d.sod", (utc.year - 1980) % 100, utc.month,
                  utc.day, utc.hour, utc.minute);
    std::string directory = LnqLogFileDirectory(LnqGetLogDirectory(), LnqSettings().logFileLocation);
    // The separator is added just where it is missing; an empty directory gets none, which keeps
    // the name relative.
    if (!directory.empty() && directory.back() != '/') directory += '/';
    const char* process = LnqGetProcessName();
    return directory + (process != nullptr && process[0] != '\0' ? process : "qvo") + file;
}

void SendRouterTimeChangeAck(QVOCtrlBlock& block, const RouterTimeChangeInd& message, uint8_t flushFlag) {
    namespace f = router_time_change_ack;
    uint8_t header[f::kSize] = {};
    // Returns the router's own value, so that it can match the answer to its indication.
    platform::StoreU32(header + f::kAckValue, static_cast<uint32_t>(message.ackValue));
    platform::StoreU16(header + f::kPhysicalControllerID,
                       static_cast<uint16_t>(block.GetPhysicalControllerID()));
    header[f::kFlushFlag] = flushFlag;
    header[f::kReserved] = 0;
    SendIC(f::kType, f::kSubHeaderType, header, sizeof header);
}

void IssueKQDataReadyInd(QVOCtrlBlock& block, uint8_t ready) {
    namespace f = kq_data_ready_ind;
    uint8_t header[f::kSize] = {};
    platform::StoreU16(header + f::kPhysicalControllerID,
                       static_cast<uint16_t>(block.GetPhysicalControllerID()));
    header[f::kReady] = ready;
    SendIC(f::kType, f::kSubHeaderType, header, sizeof header);
    LNQTraceMessage("KQ_DATA_READY_IND issued to router");
}

RouterTimeChangeResult ProcessRouterTimeChangeInd(QVOCtrlBlock& block, const RouterTimeChangeInd* message) {
    RouterTimeChangeResult result;
    // Returns before a timer is cancelled or state is touched; processed stays false.
    if (message == nullptr) {
        LNQTraceMessage("QVOCtrlBlock::ProcessRouterTimeChangeInd: Invalid Message");
        return result;
    }
    GlobalInformation* info = GetGlobalInformation();
    const bool traced = (LNQGetTraceMask() & kTraceRouterTime) != 0;

    // Router time (UTC) and the local time it stands for; the controller's own local time when the
    // router's fields do not convert.
    const platform::CalendarTime utc = platform::UnpackDosDateTime(message->routerTime);
    platform::CalendarTime local;
    if (!RouterLocalTime(utc, &local)) {
        if (traced) {
            LNQTraceMessage(
                "QVOCtrlBlock::ProcessRouterTimeChangeInd - Unable to convert Router UTC time %d:%d:%d "
                "%d/%d/%d "
                "to Local Time and GetLastError = %d",
                utc.hour, utc.minute, utc.second, utc.month, utc.day, utc.year, EINVAL);
        }
        // The fallback supplies the local index alone. The router's half hour below is still
        // packed from the fields as received, even when they form no date.
        if (!platform::FileTimeToCalendar(info->GetLocalTime(), &local)) local = platform::CalendarTime{};
    }
    result.processed = true;
    // With 09:44 UTC and a delta of -30 minutes, the local half hour is 10:00 and the router's is
    // 09:30. Indexes come from local time; the date-times passed on are the router's UTC ones.
    result.localHalfHour = Rounded(local, 30);
    result.routerHalfHour = Rounded(utc, 30);
    const uint32_t routerHalfHour = result.routerHalfHour;
    if (traced) {
        LNQTraceMessage(
            "QVOCtrlBlock::ProcessRouterTimeChangeInd: Interval DateTime = %s (0x%x), TCD Flag %s",
            FormatDOSDateTime(routerHalfHour).c_str(), routerHalfHour,
            message->tcdFlag == 1 ? "TRUE" : "FALSE");
    }
    // An unknown last update (-1) is no later interval.
    const uint32_t lastUpdate = static_cast<uint32_t>(block.GetLastHHUpdateTime());
    // Packed DOS date-times compare in time order, because the year is in the highest bits and the
    // seconds in the lowest. An earlier interval is reported, and processing goes on.
    if (lastUpdate != kNoDosDateTime && routerHalfHour < lastUpdate) {
        const std::string controller = std::to_string(block.GetPhysicalControllerID());
        LNQ::ReportEventS3(
            kEventRouterIntervalBeforeLastUpdate, 0, 0, controller.c_str(),
            FormatDOSDateTime(routerHalfHour).c_str(),
            FormatDOSDateTime(static_cast<uint32_t>(block.GetLastRouterHHRecordSent())).c_str());
    }

    // Stops both timers and clears their pending mark while the intervals change; RescheduleTimers
    // at the end starts them from the clock as it is then.
    for (int32_t kind : {kTimerKQHalfHour, kTimerKQInterval}) {
        if (QVOTimer* timer = block.GetTimer(kind)) {
            timer->Cancel();
            timer->m_Pending = 0;
        }
    }
    // Runs from 0 to 47: 10:14 gives 20 and 23:35 gives 47.
    const int32_t hhIndex = local.hour * 2 + local.minute / 30;
    result.hhIndex = hhIndex;

    // Interval change: from the first peripheral that needs one on, every peripheral with a QTF block.
    IntervalReporting& reporting = GetIntervalReporting();
    reporting.BeginRouterTimeChange(*message);
    // A 15-minute peripheral counts quarter hours, 0 to 95, so 10:26 gives 41 where the half-hour
    // index is 20.
    auto indexOf = [&](PeripheralBase& peripheral) {
        return reporting.GetCurHistIntervalTime(peripheral) == 15 ? local.hour * 4 + local.minute / 15
                                                                  : hhIndex;
    };
    // A peripheral follows the router when neither the reporting nor its QTF block puts it on ACD
    // time.
    auto followsRouter = [&](PeripheralBase& peripheral, QTFCtrlBlock& qtf) {
        return !reporting.UsesACDTime(peripheral) && qtf.GetEnableACDTimeInterval() == 0;
    };
    bool dumpAsked = false;
    bool changing = false;
    for (int32_t i = 0; i < block.GetNumPeripherals(); ++i) {
        PeripheralBase* peripheral = block.GetPeripheral(i);
        QTFCtrlBlock* qtf = peripheral != nullptr ? peripheral->GetQTFCtrlBlock() : nullptr;
        if (qtf == nullptr) continue;
        if (qtf->GetDumpStateXfer() != 0) dumpAsked = true;
        const int32_t index = indexOf(*peripheral);
        // Once set, changing stays set, so later peripherals change too, even those already
        // current or on ACD time. Peripherals before the first match are left alone, which makes
        // table order matter.
        if (!changing && followsRouter(*peripheral, *qtf) &&
            (message->tcdFlag == 1 || reporting.GetCurrentIntervalBucket(*peripheral) != index)) {
            changing = true;
        }
        if (changing) reporting.IntervalChange(*peripheral, routerHalfHour, index);
    }
    result.intervalChangeNeeded = changing;
    // One dump serves however many peripherals asked, and it is taken after the interval changes.
    // The dumped flag records the attempt, not its success.
    if (dumpAsked) {
        WriteStateDump(message->routerTime);
        result.dumped = true;
    }

    if (message->ackValue != -1) {
        // The acknowledgement goes out before the flush indications; its flag tells the router
        // whether an interval change took place.
        SendRouterTimeChangeAck(block, *message, changing ? 1 : 0);
        GlobalObject* global = info->PeekGlobalObject();
        // Without a global object the type is 0, so the exception for IVR peripherals does not
        // apply.
        const int32_t kqClientType = global != nullptr ? global->GetClientType() : 0;
        for (int32_t i = 0; i < block.GetNumPeripherals(); ++i) {
            PeripheralBase* peripheral = block.GetPeripheral(i);
            QTFCtrlBlock* qtf = peripheral != nullptr ? peripheral->GetQTFCtrlBlock() : nullptr;
            if (qtf == nullptr || !followsRouter(*peripheral, *qtf) ||
                IsKQIVRPeripheralKeepingTCDs(kqClientType, *peripheral))
                continue;
            // The bucket is read anew, after the interval changes above, and picks the date-time
            // sent. A differing bucket gives the start of the router's quarter or half hour; a
            // current one is flushed just for the TCD flag and gets no date-time.
            if (reporting.GetCurrentIntervalBucket(*peripheral) != indexOf(*peripheral)) {
                const bool quarter = reporting.GetCurHistIntervalTime(*peripheral) == 15;
                reporting.FlushTerminationCallDetail(*peripheral);
                reporting.SendFlushTCDCompleteInd(*peripheral, quarter ? Rounded(utc, 15) : routerHalfHour);
            } else if (message->tcdFlag == 1) {
                reporting.FlushTerminationCallDetail(*peripheral);
                reporting.SendFlushTCDCompleteInd(*peripheral, kNoDosDateTime);
            }
        }
    }

    // This loop includes peripherals without a QTF block, which both loops above skip.
    for (int32_t i = 0; i < block.GetNumPeripherals(); ++i) {
        if (PeripheralBase* peripheral = block.GetPeripheral(i))
            reporting.ProcessRouterTimeChangeInd(*peripheral, *message);
    }
    LNQTraceMessage("QVOCtrlBlock::ProcessRouterTimeChangeInd: Router HH %d, QVO Current HH %d", hhIndex,
                    block.GetCurHHBucket());
    KQHalfHourReporting& kq = GetKQHalfHourReporting();
    // Repeated indications within one half hour do not start the KQ-wide change again.
    if (block.GetCurHHBucket() != hhIndex) kq.HalfHourChange(block, routerHalfHour, hhIndex);
    platform::CalendarTime now;
    // The timers follow the controller's own clock, read again after the work above, rather than
    // the router's minute.
    if (platform::FileTimeToCalendar(info->GetLocalTime(), &now))
        kq.RescheduleTimers(block, now.minute, now.second);
    return result;
}

// ---- the defaults of the KQ-wide half hour ----

void KQHalfHourReporting::HalfHourChange(QVOCtrlBlock& block, uint32_t routerHalfHour, int32_t hhIndex) {
    block.SetCurHHBucket(hhIndex);
    block.SetHHDateTime(static_cast<int32_t>(routerHalfHour));
}

void KQHalfHourReporting::RescheduleTimers(QVOCtrlBlock& block, int32_t minute, int32_t second) {
    // At 14 minutes 20 seconds past, 860 seconds of both periods are gone, leaving 940 to the half
    // hour and 40 to the quarter. Exactly on a boundary the full 1800 or 900 is used, so a delay
    // of 0 does not occur.
    const int32_t intoHalfHour = (minute % 30) * 60 + second;
    const int32_t intoQuarter = (minute % 15) * 60 + second;
    if (QVOTimer* timer = block.GetTimer(kTimerKQHalfHour))
        timer->Start(static_cast<uint32_t>(1800 - intoHalfHour));
    if (QVOTimer* timer = block.GetTimer(kTimerKQInterval))
        timer->Start(static_cast<uint32_t>(900 - intoQuarter));
}
