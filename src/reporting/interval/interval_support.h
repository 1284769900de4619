// Small helpers the interval cycle and the missing data share: the PD revision the process sends and the
// trace switches of the controller. Main input thread only.
#pragma once

#include <cstdint>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "messages/central/wzu/wzu_hh_records.h"

namespace interval_support {

inline GlobalObject* Global() {
    GlobalInformation* info = GetGlobalInformation();
    return info != nullptr ? info->PeekGlobalObject() : nullptr;
}

// The controller's PD revision when the library knows it, else the process's own.
inline uint16_t PDRevision() {
    GlobalObject* global = Global();
    const uint16_t revision = global != nullptr ? static_cast<uint16_t>(global->GetPDRevisionNumber()) : 0;
    return IsWZUPDRevisionSupported(revision) ? revision : kWZUPDRevision;
}

inline bool TraceMissingData() {
    GlobalObject* global = Global();
    return global != nullptr && global->GetTraceMissingData() != 0;
}

inline bool TraceDailyData() {
    GlobalObject* global = Global();
    return global != nullptr && global->GetTraceDailyData() != 0;
}

inline bool DisplayHalfHour() {
    GlobalObject* global = Global();
    return global != nullptr && global->GetDisplayHalfHourMsg() != 0;
}

}  // namespace interval_support
