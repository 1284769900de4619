// Fuzz target for the termination call detail that a TDM QTF computes itself: the input is the private
// data after the private type, as the QTF sent it. A structure the reader takes is built into the relayed
// record (plain and extended), whose size must be the one computed for it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "flavour/tdm/qtf/tdm_qtf_tcd.h"

namespace {

struct Ignore : tdm_qtf::QtfTcdReporter {
    void Refused(const char*, size_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Ignore reporter;
    tdm_qtf::QtfTcdStructure tcd;
    if (!tdm_qtf::ReadQtfTcd(data, data + size, &tcd, reporter)) return 0;
    if (tcd.expandedCallContext.size() > tdm_qtf::kQtfTcdEccMax) std::abort();
    tdm_qtf::RelayedTcdIDs ids;
    for (bool extended : {false, true}) {
        const std::vector<uint8_t> record =
            tdm_qtf::BuildRelayedTcd(tcd, ids, 0x01DB000000000000ull, extended);
        if (record.size() != tdm_qtf::RelayedTcdSize(tcd) || record.size() < tdm_qtf::kTcdFixedSize)
            std::abort();
    }
    return 0;
}
