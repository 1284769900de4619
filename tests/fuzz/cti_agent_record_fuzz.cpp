// Fuzz target for the text form of a CTI agent configuration record (AgentMRDInfo_t): any bytes are read
// within their bounds, and the text never shows a password in clear.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cti/download/cti_config_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The record is copied so that a read past it is a read past the allocation.
    std::vector<uint8_t> record(data, data + size);
    const std::string text =
        cti_config_records::DescribeAgentRecord(record.data(), record.data() + record.size());
    const size_t at = text.find("Password=\"");
    if (at != std::string::npos) {
        const std::string shown = text.substr(at + 10, 9);
        if (shown != "********\"" && shown.rfind("\"", 0) != 0) __builtin_trap();
    }
    return 0;
}
