// Fuzz target for the registry text that asks for a manual recovery of historical data ("MM/DD/YYYY/HH/MM",
// the value DateTimeForHistoricalDataRecovery as an administrator or a tool left it). A text the reader
// accepts must name, field by field as written (leading blanks, a sign and the digits that follow; the
// rest of a field is ignored), a date and time in range, and the DOS date-time it gives must hold exactly
// those fields with the minute rounded down to 0 or 30.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/lnq/lnq.h"
#include "kqwide/router_time/router_midnight.h"
#include "platform/clock.h"

namespace {

// The number a field names, held within +-10^12 so that no digit string overflows.
int64_t FieldValue(const std::string& field) {
    size_t at = 0;
    while (at < field.size() && std::isspace(static_cast<unsigned char>(field[at]))) ++at;
    bool negative = false;
    if (at < field.size() && (field[at] == '+' || field[at] == '-')) negative = field[at++] == '-';
    int64_t value = 0;
    for (; at < field.size() && std::isdigit(static_cast<unsigned char>(field[at])); ++at)
        if (value < 1000000000000) value = value * 10 + (field[at] - '0');
    return negative ? -value : value;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    LNQSetDisplayToScreen(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The registry gives a NUL-terminated text: it ends at the first NUL.
    const std::string text(reinterpret_cast<const char*>(data), size);
    uint32_t packed = 0;
    if (!ParseDateTimeForHistoricalDataRecovery(text.c_str(), &packed)) return 0;
    std::string value = text.c_str();
    const size_t first = value.find_first_not_of(" \t\r\n");
    const size_t last = value.find_last_not_of(" \t\r\n");
    value = value.substr(first, last - first + 1);
    int64_t fields[5] = {};
    size_t at = 0;
    for (int i = 0; i < 5; ++i) {
        const size_t slash = i < 4 ? value.find('/', at) : value.size();
        if (slash == std::string::npos) std::abort();
        fields[i] = FieldValue(value.substr(at, slash - at));
        at = slash + 1;
    }
    const platform::CalendarTime cal = platform::UnpackDosDateTime(packed);
    if (fields[0] < 1 || fields[0] > 12 || fields[1] < 1 || fields[1] > 31 || fields[2] < 1980 ||
        fields[2] > 2107 || fields[3] < 0 || fields[3] > 23 || fields[4] < 0 || fields[4] > 59 ||
        cal.month != fields[0] || cal.day != fields[1] || cal.year != fields[2] || cal.hour != fields[3] ||
        cal.minute != fields[4] / 30 * 30) {
        std::fprintf(stderr, "accepted \"%s\" as %04d-%02d-%02d %02d:%02d\n", text.c_str(), cal.year,
                     cal.month, cal.day, cal.hour, cal.minute);
        std::abort();
    }
    return 0;
}
