// Fuzz target for protected registry values as the store file holds them: the sealed bytes of a value and
// the installation key file beside the store are both outside bytes. Byte 0 of the input says how the key
// file is left before the read (1 to 63: written with that many bytes of the input, mode 0600; otherwise
// removed, so that the library makes a new one); the rest is the sealed value. Opening
// must refuse whatever is not a value sealed under that key and context, with one of the documented
// results; whatever is sealed under a usable key opens again to the same bytes.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/registry_store/protected_value.h"
#include "scratch_dir.h"

namespace {

std::string g_dir;
std::string g_key;
const uint8_t kContext[] = {'S', 'Q', 'L', 'L', 'o', 'g', 'i', 'n'};

void WriteKeyFile(const uint8_t* bytes, size_t size) {
    std::remove(g_key.c_str());
    std::FILE* file = std::fopen(g_key.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 0 && std::fwrite(bytes, 1, size, file) != size) std::abort();
    std::fclose(file);
    if (::chmod(g_key.c_str(), 0600) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_dir = fuzz_support::ScratchDir("protected-value-fuzz");
    g_key = g_dir + "/registry.key";
    platform::SetProtectedValueReporter([](const std::string&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t keyPick = data[0];
    const uint8_t* rest = data + 1;
    size_t restSize = size - 1;
    if (keyPick == 0 || keyPick >= 64) {
        std::remove(g_key.c_str());
    } else if (keyPick > 0) {
        const size_t keySize = keyPick < restSize ? keyPick : restSize;
        WriteKeyFile(rest, keySize);
        rest += keySize;
        restSize -= keySize;
    }
    // A copy, so that reading past the value is seen by the sanitizer.
    const std::vector<uint8_t> sealed(rest, rest + restSize);
    std::vector<uint8_t> plain;
    const int opened = platform::UnprotectValue(g_key, sealed.empty() ? nullptr : sealed.data(),
                                                sealed.size(), kContext, sizeof kContext, &plain);
    switch (opened) {
        case platform::kProtectOk:
            if (plain.size() + platform::kProtectedOverhead != sealed.size()) std::abort();
            break;
        case platform::kProtectEmpty:
        case platform::kProtectKeyFile:
        case platform::kProtectSealed:
        case platform::kProtectKeyFileExposed:
            if (!plain.empty()) std::abort();
            break;
        default:
            std::fprintf(stderr, "unexpected result %d\n", opened);
            std::abort();
    }
    // The same bytes sealed under the key as it now stands open to themselves.
    std::vector<uint8_t> again;
    if (platform::ProtectValue(g_key, sealed.empty() ? nullptr : sealed.data(), sealed.size(), kContext,
                               sizeof kContext, &again) != platform::kProtectOk)
        return 0;
    std::vector<uint8_t> back;
    if (platform::UnprotectValue(g_key, again.data(), again.size(), kContext, sizeof kContext, &back) !=
            platform::kProtectOk ||
        back != sealed)
        std::abort();
    return 0;
}
