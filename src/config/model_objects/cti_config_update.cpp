/*
 * Turns one configuration entry into an update for each CTI control block and hands it to
 * CtiConfigTargets for delivery. The caller supplies the entry bytes, with texts packed by the
 * floating string helper, and the header is put in front for each block.
 */
#include "config/model_objects/cti_config_update.h"

#include <algorithm>

#include "config/model_objects/cti_config_targets.h"
#include "platform/byte_order.h"

namespace cti_config_update {

void AppendFloatingString(std::vector<uint8_t>& out, const std::string& text) {
    const size_t length = std::min<size_t>(text.size(), 0xFFFF);
    // Covers the 2-byte length, the text and a NUL, rounded up to a multiple of 4: length 0 gives
    // 4, 1 gives 4, 2 gives 8.
    const size_t size = (length + 6) & ~size_t{3};
    const size_t start = out.size();
    out.resize(start + size, 0);
    platform::StoreU16(out.data() + start, static_cast<uint16_t>(length));
    std::copy_n(text.data(), length, out.data() + start + 2);
}

std::vector<uint8_t> BuildUpdate(int32_t ctiNumber, int32_t operation, int32_t item, int32_t value,
                                 int32_t entryCount, const std::vector<uint8_t>& entries) {
    std::vector<uint8_t> body(kHeaderLength + entries.size(), 0);
    const int32_t kind = (operation == 2 || operation == 3) ? operation : 1;
    platform::StoreU32(body.data() + 0, static_cast<uint32_t>(ctiNumber));
    platform::StoreU32(body.data() + 4, static_cast<uint32_t>(kind));
    platform::StoreU32(body.data() + 8, static_cast<uint32_t>(item));
    platform::StoreU32(body.data() + 12, static_cast<uint32_t>(entryCount));
    platform::StoreU32(body.data() + 16, static_cast<uint32_t>(value));
    std::copy(entries.begin(), entries.end(), body.begin() + kHeaderLength);
    return body;
}

void SendToEveryCTIServer(int32_t operation, int32_t item, const std::vector<uint8_t>& entry) {
    CtiConfigTargets& services = GetCtiConfigTargets();
    for (const CtiBlockRef& block : services.CtiBlocks()) {
        // Built per block because the header begins with that block's CTI number. The entry count
        // is fixed at 1, so `entry` must hold exactly one entry.
        std::vector<uint8_t> body = BuildUpdate(block.ctiNumber, operation, item, 1, 1, entry);
        services.SendCtiConfigUpdate(block, body.data(), body.size());
    }
}

}  // namespace cti_config_update
