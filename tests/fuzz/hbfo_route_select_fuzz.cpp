// Fuzz target for the readers of outside bytes of the IVR link: a CTI application's route select record
// and the dialog id of a router message (internal layout). Nothing is read past the input; what the route
// select reader accepts stays within its limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "routing/ivr_link/dialogue_relay.h"
#include "routing/route_interface/route_interface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);  // exactly the input: overreads are caught
    HBFORouteSelect select;
    if (DecodeHBFORouteSelect(bytes, select)) {
        if (select.ecc.size() > 2000 || select.label.size() > 255) std::abort();
        for (const auto& v : select.variables) {
            if (v.size() > 40) std::abort();
        }
    }
    for (bool inbound : {true, false}) {
        const std::optional<size_t> offset = VXRTDialogIDOffset(bytes, inbound);
        if (offset) {
            if (*offset + 4 > bytes.size()) std::abort();
            (void)VXRTDialogIDAt(bytes, *offset);
        }
    }
    return 0;
}
