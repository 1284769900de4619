// A driver that runs the fuzz targets without libFuzzer: `fuzz_corpus <target> <file or folder>...`. Every
// file named (a folder: every file below it, in name order) goes once to the target's LLVMFuzzerTestOneInput,
// after its LLVMFuzzerInitialize when it has one, as libFuzzer does with -runs=0. The ordinary build links
// every target into this one program, each with its entry points renamed to <target>_TestOneInput and
// <target>_Initialize, so the test suite runs every target over its committed corpus: a seed that crashes or
// aborts the target fails the run, and so does a corpus with no seed or an unknown target.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#define QVO_FUZZ_TARGET(name)                                             \
    extern "C" int name##_TestOneInput(const uint8_t* data, size_t size); \
    extern "C" __attribute__((weak)) int name##_Initialize(int* argc, char*** argv);
#include "fuzz_targets.inc"
#undef QVO_FUZZ_TARGET

namespace {

struct FuzzTarget {
    const char* name;
    int (*testOneInput)(const uint8_t*, size_t);
    int (*initialize)(int*, char***);
};

const FuzzTarget kTargets[] = {
#define QVO_FUZZ_TARGET(name) {#name, &name##_TestOneInput, &name##_Initialize},
#include "fuzz_targets.inc"
#undef QVO_FUZZ_TARGET
};

void Collect(const std::filesystem::path& path, std::vector<std::filesystem::path>& files) {
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) {
        files.push_back(path);
        return;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path, error)) {
        if (entry.is_regular_file(error)) files.push_back(entry.path());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const FuzzTarget* target = nullptr;
    if (argc > 1) {
        for (const FuzzTarget& t : kTargets)
            if (std::string(argv[1]) == t.name) target = &t;
    }
    if (target == nullptr) {
        std::fprintf(stderr, "usage: fuzz_corpus <target> <file or folder>...; unknown target %s\n",
                     argc > 1 ? argv[1] : "(none)");
        return 1;
    }
    std::vector<std::filesystem::path> files;
    for (int i = 2; i < argc; ++i) Collect(argv[i], files);
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "no input to run\n");
        return 1;
    }
    if (target->initialize != nullptr) target->initialize(&argc, &argv);
    for (const std::filesystem::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", file.c_str());
            return 1;
        }
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // An allocation of the input's exact size, as libFuzzer hands it over.
        const std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)]);
        std::copy(bytes.begin(), bytes.end(), data.get());
        std::fprintf(stderr, "running %s (%zu bytes)\n", file.c_str(), bytes.size());
        target->testOneInput(data.get(), bytes.size());
    }
    std::fprintf(stderr, "ran %zu inputs\n", files.size());
    return 0;
}
