// Small helpers the KQ statistics sources share: the controller's current time, the missing-data trace
// switch and the text of a packed date-time in the traces.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "platform/clock.h"

namespace kq_statistics {

// The current time; 0 before the global object is made.
inline uint64_t Now() {
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    return global != nullptr ? global->GetCurrentTime() : 0;
}

inline bool TraceMissingData() {
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    return global != nullptr && global->GetTraceMissingData() != 0;
}

// "yyyy/mm/dd hh:mm" of a packed DOS date-time.
inline std::string DateText(uint32_t dosDateTime) {
    const platform::CalendarTime cal = platform::UnpackDosDateTime(dosDateTime);
    char text[32];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d", cal.year, cal.month, cal.day, cal.hour,
                  cal.minute);
    return text;
}

}  // namespace kq_statistics
