// Fuzz target for the call model's readers of outside bytes: the entries of a call type configuration
// message (read one after the other until one does not fit) and the pre-call flags of a CSTA event's
// private data. Input: byte 0 the entry count, byte 1 the event type offset (57 + byte % 10), the rest the
// entries, and the same bytes as the private-data area's data.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "config/decoders/config_rows.h"
#include "messages/peripheral/csta/private_data.h"
#include "model/call/data/call_type_config.h"

namespace {

struct CountingReporter : config_rows::RowReporter {
    void RowRefused(uint16_t, const char*) override { ++refused; }
    int refused = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int32_t count = data[0];
    const int32_t eventType = 57 + data[1] % 10;
    std::vector<uint8_t> bytes(data + 2, data + size);
    const uint8_t* begin = bytes.data();
    const uint8_t* end = begin + bytes.size();
    const uint8_t* cursor = begin;
    CountingReporter reporter;
    std::vector<std::unique_ptr<CallTypeConfigItem>> items;
    const int32_t read = ReadCallTypeConfigItems(1, count, &cursor, end, 99, reporter, &items);
    // Read entries and refusals add up; the cursor never leaves the message.
    if (read != static_cast<int32_t>(items.size()) || cursor < begin || cursor > end) __builtin_trap();
    if (read < count && reporter.refused != 1) __builtin_trap();

    uint8_t area[kPrivateArea2Size] = {};
    InitPrivateData(area);
    const size_t used = bytes.size() < 64 ? bytes.size() : 64;
    if (used > 0) AppendPrivateData(area, bytes.data(), used, sizeof area);
    PreCallFlags flags;
    flags.ReadFromPrivateData(eventType, area, 5);
    return 0;
}
