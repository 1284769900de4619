/*
 * Turns the router's midnight, kept in the control block as an hour and minute, into the DOS
 * date-time of its latest occurrence, and uses that as the lower bound for restored daily-data
 * ranges. Until the midnight is set, both range functions refuse what they are given. A separate
 * path parses the registry's recovery text and hands missing-data requests for the KQ and its
 * peripherals to the MissingDataRequests provider; the registry reaches it through the object
 * InstallHistoricalDataRecovery registers. DOS date-times are compared as plain unsigned numbers,
 * which follows time order because the year sits in the top bits and the seconds in the lowest.
 */
#include "kqwide/router_time/router_midnight.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "controller/global_information.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/time/time_helpers.h"
#include "foundation/lnq/lnq.h"
#include "kqwide/registry/missing_data_recovery.h"
#include "kqwide/router_time/missing_data_requests.h"
#include "platform/byte_order.h"
#include "platform/clock.h"

namespace {

constexpr const char* kRecoveryPlaceholder = "MM/DD/YYYY/HH/MM";

// A field of the recovery text read as atoi reads it (leading blanks, a sign, the digits that follow), but a
// number outside the int range reads as -1, which no field takes, instead of a number it wraps to.
int RecoveryField(const std::string& text) {
    // strtol sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // otherwise reject a good number.
    errno = 0;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    // Both tests are needed: where long is 64 bits the int limits catch the excess, and where it
    // is 32 bits only ERANGE shows it.
    if (errno == ERANGE || value < INT_MIN || value > INT_MAX) return -1;
    return static_cast<int>(value);
}

// An unknown midnight comes back as kNoDosDateTime, the largest unsigned value, so the comparison
// with a then refuses every range without a test of its own.
bool RangeRefused(const QVOCtrlBlock& block, uint32_t a, uint32_t b) {
    return a == kNoDosDateTime || b == kNoDosDateTime || a < GetRouterMidnightDateTime(block) || b < a;
}

}  // namespace

void SetRouterMidnight(QVOCtrlBlock& block, uint32_t dosDateTime) {
    const platform::CalendarTime at = platform::UnpackDosDateTime(dosDateTime);
    // Only the time of day is kept: 02:30 on whatever date becomes 2 * 256 + 30 = 542.
    block.SetRouterMidnight(static_cast<int16_t>(at.hour * 256 + at.minute));
}

uint32_t GetRouterMidnightDateTime(const QVOCtrlBlock& block) {
    const int16_t midnight = block.GetRouterMidnight();
    if (midnight < 0) return kNoDosDateTime;
    const int hour = midnight >> 8, minute = midnight & 0xFF;
    uint64_t now = GetGlobalInformation()->GetLocalTime();
    platform::CalendarTime cal;
    if (!platform::FileTimeToCalendar(now, &cal)) return kNoDosDateTime;
    // Today's midnight is still ahead, so the latest one was yesterday's. With a midnight of
    // 02:30, 01:10 on 10 March gives 9 March 02:30, while 02:30 exactly stays on 10 March.
    if (cal.hour < hour || (cal.hour == hour && cal.minute < minute)) {
        now -= kTimeUnitsPerDay;
        if (!platform::FileTimeToCalendar(now, &cal)) return kNoDosDateTime;
    }
    // The packed year is seven bits counted from 1980, so a year outside this span has no DOS
    // form.
    if (cal.year < 1980 || cal.year > 2107) return kNoDosDateTime;
    cal.hour = hour;
    cal.minute = minute;
    cal.second = 0;
    return platform::PackDosDateTime(cal);
}

bool IsRouterMidnightInterval(const QVOCtrlBlock& block, uint32_t dosDateTime) {
    const int16_t midnight = block.GetRouterMidnight();
    if (midnight < 0) return false;
    const platform::CalendarTime at = platform::UnpackDosDateTime(dosDateTime);
    // With a midnight of 02:30, 02:44 rounds down to 02:30 and matches, while 02:45 does not.
    return at.hour == (midnight >> 8) && at.minute / 15 * 15 == (midnight & 0xFF);
}

int32_t ExtendDailyDataStart(const QVOCtrlBlock& block, uint32_t* start, uint32_t* end, uint32_t a,
                             uint32_t b) {
    if (RangeRefused(block, a, b)) return 0;
    if (*start == kNoDosDateTime || *end == kNoDosDateTime) return 0;
    if (a == *start && b == *end) return 0;
    // The restored range must end before the current start. With 10:00-12:00 held, 08:00-09:00
    // gives 08:00-12:00, and 08:00-10:00 is refused. The end is never written.
    if (b >= *start) return 0;
    *start = a;
    return 1;
}

int32_t MergeDailyDataRange(const QVOCtrlBlock& block, uint32_t* start, uint32_t* end, uint32_t a,
                            uint32_t b) {
    if (RangeRefused(block, a, b)) return 0;
    if (a == *start && b == *end) return 0;
    // An unset bound accepts any value, which lets the first range in. With 10:00-12:00 held,
    // 09:00-12:00 replaces it, but 09:00-11:00 is refused by the next test because it would lose
    // the last hour.
    if (*start != kNoDosDateTime && *start < a) return 0;
    if (*end != kNoDosDateTime && *end > b) return 0;
    *start = a;
    *end = b;
    return 1;
}

bool ParseDateTimeForHistoricalDataRecovery(const char* text, uint32_t* dosDateTime) {
    // The comparison is exact and comes before trimming, so only the untouched placeholder is
    // passed over without a warning.
    if (text != nullptr && std::strcmp(text, kRecoveryPlaceholder) == 0) return false;
    std::string value = text != nullptr ? text : "";
    const size_t first = value.find_first_not_of(" \t\r\n");
    const size_t last = value.find_last_not_of(" \t\r\n");
    value = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
    int fields[5] = {};
    size_t at = 0;
    bool complete = !value.empty();
    for (int i = 0; i < 5 && complete; ++i) {
        if (at >= value.size()) {
            complete = false;
            break;
        }
        // The first four fields must each be closed by a slash; the fifth takes the rest of the
        // text, where reading stops at the first character that is not a digit.
        const size_t slash = i < 4 ? value.find('/', at) : std::string::npos;
        if (i < 4 && slash == std::string::npos) {
            complete = false;
            break;
        }
        fields[i] = RecoveryField(value.substr(at, (i < 4 ? slash : value.size()) - at));
        at = i < 4 ? slash + 1 : value.size();
    }
    // A field out of range would pack into another date (a year past 2107 wraps to 1980).
    const bool inRange = complete && fields[0] >= 1 && fields[0] <= 12 && fields[1] >= 1 && fields[1] <= 31 &&
                         fields[2] >= 1980 && fields[2] <= 2107 && fields[3] >= 0 && fields[3] <= 23 &&
                         fields[4] >= 0 && fields[4] <= 59;
    if (!inRange) {
        LNQTraceMessage(
            "WARNING!!! Correct format of setting the registry key DateTimeForHistoricalDataRecovery is "
            "MM/DD/YYYY/HH/MM");
        return false;
    }
    platform::CalendarTime cal;
    cal.month = fields[0];
    cal.day = fields[1];
    cal.year = fields[2];
    cal.hour = fields[3];
    // Integer division rounds down to the half hour: 44 becomes 30 and 29 becomes 0.
    cal.minute = fields[4] / 30 * 30;
    *dosDateTime = platform::PackDosDateTime(cal);
    return true;
}

QVO_SEAM_DEFINE(MissingDataRequests)

bool MissingDataRequests::LoggerRequestQueued(QVOCtrlBlock& block) {
    return block.IsLoggerMissingDataQueued();
}

void BuildRecoveryRequest(uint8_t flags, uint16_t physicalControllerID, uint16_t peripheralID, uint32_t start,
                          uint8_t record[recovery_request::kSize]) {
    namespace f = recovery_request;
    // The stores below cover all 16 bytes at fixed offsets, so a changed offset or width must keep
    // them from overlapping.
    std::memset(record, 0, f::kSize);
    platform::StoreU16(record + f::kVersion, 1);
    record[f::kFlags] = flags;
    record[f::kReserved] = 0;
    platform::StoreU16(record + f::kPhysicalID, physicalControllerID);
    platform::StoreU16(record + f::kPeripheralID, peripheralID);
    platform::StoreU32(record + f::kStart, start);
    platform::StoreU32(record + f::kTables, 0xFFFFFFFFu);
}

int32_t SetDateTimeForHistoricalDataRecovery(QVOCtrlBlock& block, const char* text) {
    uint32_t from = kNoDosDateTime;
    if (!ParseDateTimeForHistoricalDataRecovery(text, &from)) return 0;
    // Stored before any request is tried, so the date-time is kept even when nothing gets queued.
    // From 2044 on the top bit is set and the signed value is negative, with the same bits.
    block.SetDateTimeForHistoricalDataRecovery(static_cast<int32_t>(from));
    MissingDataRequests& requests = GetMissingDataRequests();
    const auto physicalID = static_cast<uint16_t>(block.GetPhysicalControllerID());
    // One buffer is refilled for each request and ends with this call, so a provider that holds on
    // to a request must copy it.
    uint8_t record[recovery_request::kSize];
    int32_t queued = 0;
    if (block.GetCDServiceStatus() != 0 && !requests.LoggerRequestQueued(block)) {
        BuildRecoveryRequest(recovery_request::kKQ, physicalID, 0, from, record);
        requests.QueueKQRequest(block, record);
        // The text cannot be null here, because a null one fails to parse and has already
        // returned.
        LNQTraceMessage("Manual recovery of historical data succeeded for KQ since DateTime:%s\n", text);
        ++queued;
    }
    auto yesNo = [](bool on) { return on ? "YES" : "NO"; };
    for (int32_t i = 0; i < block.GetPeripheralSlotCount(); ++i) {
        PeripheralBase* peripheral = block.GetPeripheralSlot(i);
        if (peripheral == nullptr) {
            // An empty slot is traced with ID -1 and skipped; the remaining slots are still tried.
            LNQTraceMessage(
                "WARNING!!! Attempt to manually recover historical data failed for PeriphID:%d, "
                "PDService:%s, "
                "LoggerReadyToReceive:%s, AlreadyQueuedMissingData:%s\n",
                -1, "N/A", "N/A", "N/A");
            continue;
        }
        const bool active = requests.PDServiceActive(*peripheral);
        const bool already = requests.RequestQueued(*peripheral);
        if (active && !already) {
            BuildRecoveryRequest(recovery_request::kPeripheral, physicalID,
                                 static_cast<uint16_t>(peripheral->GetPeripheralID()), from, record);
            requests.QueuePeripheralRequest(*peripheral, record);
            ++queued;
            continue;
        }
        // The logger's readiness is only reported here; it plays no part in the choice above.
        LNQTraceMessage(
            "WARNING!!! Attempt to manually recover historical data failed for PeriphID:%d, PDService:%s, "
            "LoggerReadyToReceive:%s, AlreadyQueuedMissingData:%s\n",
            peripheral->GetPeripheralID(), yesNo(active), yesNo(requests.LoggerReadyToReceive(*peripheral)),
            yesNo(already));
    }
    return queued;
}

namespace {

// The registry's recovery of historical data, read and asked for here.
class RouterTimeRecovery : public MissingDataRecovery {
  public:
    // This method hides the free function of the same name, so the call needs the leading :: or it
    // would call itself without end. The count of queued requests is dropped.
    void SetDateTimeForHistoricalDataRecovery(QVOCtrlBlock& block, const char* text) override {
        ::SetDateTimeForHistoricalDataRecovery(block, text);
    }
};

}  // namespace

void InstallHistoricalDataRecovery() {
    // Static because the registry side is given a pointer to it, which must stay valid after this
    // function returns; a repeated call passes the same object.
    static RouterTimeRecovery recovery;
    SetMissingDataRecovery(&recovery);
}
