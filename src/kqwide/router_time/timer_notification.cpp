/*
 * Unpacks a packed DOS date-time once into calendar fields, derives the times from them and then
 * passes the notification on. ProcessTimerNotification converts first, because the CTI side takes
 * the derived seconds and flag, while peripherals get the packed value unchanged. Failed
 * conversions only leave zeros behind; nothing returns early.
 */
#include "kqwide/router_time/timer_notification.h"

#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/seams/peripheral_timer_notification.h"
#include "cti/cti_time_notification.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "platform/clock.h"

TimerNotificationTimes ConvertTimerNotification(uint32_t dosDateTime) {
    TimerNotificationTimes times;
    const platform::CalendarTime fields = platform::UnpackDosDateTime(dosDateTime);
    // Read from the unpacked fields before any conversion, so an invalid date still sets it: month
    // 13 at 9:30 gives true with 0 seconds.
    times.newHalfHour = fields.minute == 0 || fields.minute == 30;
    uint64_t fileTime = 0;
    const bool converted = platform::CalendarToFileTime(fields, &fileTime);
    if (!converted)
        QVOTraceMessage(FAIL_MESSAGE, "Error from DosDateTimeToFileTime converting DOS time to FILETIME.");
    platform::CalendarTime system;
    if (!platform::FileTimeToCalendar(fileTime, &system))
        QVOTraceMessage(FAIL_MESSAGE, "Error from FileTimeToSystemTime!");
    platform::CalendarTime epochFields;
    epochFields.year = 1970;
    epochFields.month = 1;
    epochFields.day = 1;
    uint64_t epoch = 0;
    const bool epochConverted = platform::CalendarToFileTime(epochFields, &epoch);
    if (!epochConverted)
        QVOTraceMessage(FAIL_MESSAGE, "Error from SystemTimeToFileTime converting SYSTEM time to FILETIME.");
    if (converted) {
        times.fileTime = fileTime;
        // The comparison keeps the unsigned subtraction from wrapping. 1980-01-01 00:00 yields
        // 315532800.
        if (epochConverted && fileTime >= epoch)
            times.seconds = static_cast<uint32_t>((fileTime - epoch) / platform::kFileTimeUnitsPerSecond);
    }
    return times;
}

void ProcessTimerNotification(QVOCtrlBlock& block, uint32_t dosDateTime) {
    const TimerNotificationTimes times = ConvertTimerNotification(dosDateTime);
    SendCtiTimeNotification(times.seconds, times.newHalfHour);
    PeripheralTimerNotification& peripherals = GetPeripheralTimerNotification();
    for (int32_t i = 0; i < block.GetNumPeripherals(); ++i) {
        // An empty entry is skipped without ending the loop.
        if (PeripheralBase* peripheral = block.GetPeripheral(i))
            peripherals.TimerNotification(*peripheral, dosDateTime);
    }
}
