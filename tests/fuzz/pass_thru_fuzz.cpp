// Fuzz target for the readers of pass-through records: the body of a QTF's QTF_PASS_THRU_DATA_UPDATE_IND
// after its peripheral id, and a pass-through file as it comes off the disk. Byte 0 chooses which; the rest
// is the input. Every record the QTF reader hands out must be valid and lie inside the body; the file reader
// must never give a record longer than the room it was given, and stops at its end.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <vector>

#include "foundation/lnq/lnq_dispatch.h"
#include "platform/machine/runtime_dir.h"
#include "reporting/pd/pass_thru.h"
#include "reporting/pd/pass_thru_file.h"
#include "scratch_dir.h"

namespace {

struct SilentOutputs : LnqOutputs {
    void DisplayEvent(const uint8_t*, int, int) override {}
    void ReportEvent(const uint8_t*) override {}
};

void ReadQtfBody(const std::vector<uint8_t>& body) {
    const uint8_t* begin = body.data();
    const uint8_t* end = begin + body.size();
    pass_thru::ReadQtfRecords(begin, end, nullptr, [&](const pass_thru::QtfRecord& r) {
        if (r.type < 1 || r.type > 32767 || r.length < 1 || r.length > pass_thru::kMaxRecordData)
            __builtin_trap();
        if (r.data < begin || r.data + r.length > end) __builtin_trap();
        return true;
    });
}

void ReadFile(const uint8_t* data, size_t size) {
    std::ofstream(pass_thru_file::PathOf(7), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    PassThruFile file(7);
    if (!file.Open(PassThruFile::kRead)) return;
    std::vector<uint8_t> buffer(1024);
    for (int i = 0; i < 100000; ++i) {
        int32_t length = static_cast<int32_t>(buffer.size());
        int32_t type = 0;
        uint64_t time = 0;
        const PassThruFile::ReadResult read = file.ReadNextRecord(buffer.data(), &length, &type, &time);
        if (read != PassThruFile::kRecord) return;
        if (length < 0 || length > static_cast<int32_t>(buffer.size())) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SilentOutputs outputs;
    static const bool once = [] {
        LNQSetOutputs(&outputs);
        platform::SetRuntimeDir(fuzz_support::ScratchDir("qvo-pass-thru-fuzz"));
        return ::mkdir(pass_thru_file::Directory().c_str(), 0700) == 0;
    }();
    if (!once) __builtin_trap();
    if (size < 1 || size > 70000) return 0;
    if (data[0] % 2 == 0) {
        // Copied so that reading past its end is seen by the sanitizer.
        ReadQtfBody(std::vector<uint8_t>(data + 1, data + size));
    } else {
        ReadFile(data + 1, size - 1);
    }
    return 0;
}
