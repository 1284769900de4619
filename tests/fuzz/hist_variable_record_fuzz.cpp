// Fuzz target for the history files of variable-length records (TCD, AED, agent logout) as they come off
// the disk: the input is the whole file of one day, read record by record with a buffer of 512 bytes. A
// stored length larger than the room (or negative) is refused and skipped; nothing may crash, loop or
// write past the buffer.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <vector>

#include "platform/machine/runtime_dir.h"
#include "reporting/hist/hist_file.h"
#include "scratch_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const bool once = [] {
        platform::SetRuntimeDir(fuzz_support::ScratchDir("qvo-hist-variable-fuzz"));
        return ::mkdir(hist::Directory().c_str(), 0700) == 0;
    }();
    if (!once) __builtin_trap();
    static const int32_t kTables[3] = {hist::kAGENTLOGOUT, hist::kTCD, hist::kAED};
    const uint32_t day = 0x5D8F5000;  // 2026-12-15 10:00
    HistFile file;
    if (!file.SetTable(kTables[data[0] % 3], 5001)) __builtin_trap();
    std::ofstream(file.PathOf(day), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    if (!file.Open(day, HistFile::kRead)) return 0;
    constexpr int32_t kRoom = 512;
    std::vector<uint8_t> buffer(kRoom);
    uint32_t key = 0;
    // Each pass consumes at least the key, so the reads end with the file.
    for (size_t reads = 0; reads <= size; ++reads) {
        int32_t length = kRoom;
        if (file.ReadNextRecord(buffer.data(), &length, &key)) {
            if (length < 0 || length > kRoom) __builtin_trap();
        } else if (length >= 0 && length <= kRoom) {
            break;  // the end, or a short record
        }
    }
    file.Close();
    return 0;
}
