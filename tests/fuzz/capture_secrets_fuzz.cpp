// Fuzz target for the secrets of capture records: the input is one record as it is read back from a capture
// file (the bytes after the first, whose bit 0 says input or output). The record's secrets are found and
// sealed as the writer does (the installation key cannot be used here, so they are only zeroed), and the
// sealed trailer of the original bytes is checked and opened as the playback does (the opening fails for
// want of the key once the trailer's layout has passed its checks).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "operations/capture/capture_secrets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const bool keyed = [] {
        capture::SetCaptureKeyFile("/nonexistent-qvo-fuzz/capture.key");
        return true;
    }();
    (void)keyed;
    const bool input = (data[0] & 1) != 0;
    std::vector<uint8_t> record(data + 1, data + size);
    std::vector<uint8_t> written = record;
    capture::ProtectRecordSecrets(input, &written);
    size_t length = record.size();
    capture::RestoreRecordSecrets(record.data(), &length);
    return 0;
}
