// What the admin handlers share: a formatted line of a reply and the peripheral a request names.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "model/peripheral/peripheral.h"

namespace admin {

// An agent id or extension field of a request record.
inline constexpr size_t kAgentIDSize = 16;
// A filter that selects every row.
inline constexpr int32_t kAll = -1;
// The text reserved for a table listing before it starts.
inline constexpr size_t kTableReserve = 100000;

// The control block of the running model, or none.
inline QVOCtrlBlock* Block() {
    return GetGlobalInformation()->PeekQVOCtrlBlock();
}

inline std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string Format(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// The configured peripheral of the id, or none.
inline Peripheral* FindPeripheral(int32_t peripheralID) {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    return block != nullptr ? dynamic_cast<Peripheral*>(block->FindPeripheral(peripheralID)) : nullptr;
}

}  // namespace admin
