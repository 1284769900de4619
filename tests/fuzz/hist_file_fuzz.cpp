// Fuzz target for the history files as they come off the disk: the input is the whole file of a physical
// controller half hour (PHYCTRL), of a network trunk group temp snapshot or of its restored copy (the
// first byte chooses which), read record by record as the missing-data thread reads it. Nothing may crash
// or read past a record; every record handed out has its table's length.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <vector>

#include "kqwide/kq_reporting/kq_missing_data_thread.h"
#include "platform/machine/runtime_dir.h"
#include "reporting/hist/hist_file.h"
#include "scratch_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const bool once = [] {
        platform::SetRuntimeDir(fuzz_support::ScratchDir("qvo-hist-fuzz"));
        return ::mkdir(hist::Directory().c_str(), 0700) == 0;
    }();
    if (!once) __builtin_trap();
    struct Choice {
        int32_t kind;
        uint32_t day;
        bool snapshot;
    };
    static const Choice kChoices[3] = {
        {kHistKindPhysicalController, 0x5D8F5000, false},  // 2026-12-15 10:00
        {kHistKindNetworkTrunkGroup, hist::kTempTagDay15, true},
        {kHistKindNetworkTrunkGroup, hist::kTempTagRestored, true},
    };
    const Choice& choice = kChoices[data[0] % 3];
    HistFile names;
    if (!names.SetTable(choice.kind, 7)) __builtin_trap();
    std::ofstream(names.PathOf(choice.day), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    KQHistoryFilesReader reader(7);
    const bool open = choice.snapshot ? reader.OpenSnapshot(choice.kind, choice.day)
                                      : reader.OpenDay(choice.kind, choice.day);
    if (!open) return 0;
    std::vector<uint8_t> record;
    uint32_t at = 0;
    while (reader.ReadNext(record, &at)) {
        if (static_cast<int32_t>(record.size()) != names.GetRecordLength()) __builtin_trap();
    }
    reader.Close();
    return 0;
}
