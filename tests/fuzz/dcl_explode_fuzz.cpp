// Explode of arbitrary bytes stays within its buffers and its bound; whatever it accepts re-implodes and
// explodes back to the same bytes; a compressed state-transfer record is checked before any record of its
// batch is used.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/compress/dcl_codec.h"
#include "foundation/state_records/record_compression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // first two bytes: the output bound
    if (size < 2) return 0;
    const size_t bound = static_cast<size_t>(data[0]) << 8 | data[1];
    std::vector<uint8_t> out(bound);
    size_t written = 0;
    const int result = qvo::compress::Explode(data + 2, size - 2, out.data(), out.size(), &written);
    if (written > bound) std::abort();
    if (result == qvo::compress::kDclOk) {
        std::vector<uint8_t> again;
        qvo::compress::Implode(out.data(), written, &again);
        std::vector<uint8_t> back(written);
        size_t backWritten = 0;
        if (qvo::compress::Explode(again.data(), again.size(), back.data(), back.size(), &backWritten) !=
                qvo::compress::kDclOk ||
            backWritten != written || !std::equal(back.begin(), back.end(), out.begin()))
            std::abort();
    }
    transfer::RecordExpander expander;
    std::string reason;
    if (expander.Expand(data, static_cast<uint32_t>(size), &reason)) {
        transfer::BatchCursor cursor(expander.Batch(), expander.BatchLength());
        const uint8_t* record = nullptr;
        uint32_t length = 0;
        while (cursor.Next(&record, &length, &reason) && record != nullptr) {
            if (record < expander.Batch() || record + length > expander.Batch() + expander.BatchLength())
                std::abort();
        }
    }
    return 0;
}
