// Fuzz target for the text form of a CTI agent configuration record (AgentMRDInfo_t): any bytes are read
// within their bounds, and the text never shows a password in clear.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cti/download/cti_config_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The record is copied so that a read past it is a read past the allocation.
    std::vector<uint8_t> record(data, data + size);
    // A text of the record (the configuration parameter before the password) may hold the label itself:
    // every label in the record's bytes is broken up first, so the one the text shows is the password's.
    static const std::string kLabel = "Password=\"";
    for (auto at = record.begin();
         (at = std::search(at, record.end(), kLabel.begin(), kLabel.end())) != record.end(); ++at)
        *at = 'p';
    const std::string text =
        cti_config_records::DescribeAgentRecord(record.data(), record.data() + record.size());
    const size_t at = text.find(kLabel);
    if (at != std::string::npos) {
        const std::string shown = text.substr(at + 10, 9);
        if (shown != "********\"" && shown.rfind("\"", 0) != 0) __builtin_trap();
    }
    return 0;
}
