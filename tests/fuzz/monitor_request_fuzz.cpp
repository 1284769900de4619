// Fuzz target for the reader of a monitor pipe request (two leading bytes, the command line and a NUL) and
// the masking of its command line's secret arguments.
#include <cstddef>
#include <cstdint>
#include <string>

#include "operations/monitor/monitor_schedule.h"
#include "operations/monitor/monitor_server.h"

namespace {

struct Counting : MonitorRequestReporter {
    void Refused(const char*) override { refused = refused + 1; }
    volatile int refused = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Counting reporter;
    std::string line;
    if (ReadMonitorRequest(data, data + size, &line, &reporter)) {
        volatile size_t n = MaskSecretArguments(line).size();
        (void)n;
    }
    return 0;
}
