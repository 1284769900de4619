// Fuzz target: the machine-wide buffer-quota table as a process finds it when it starts, its bytes written
// by some other process. The input's first byte says what the process does once registered (bit 0..1: how
// many expand, shrink and raise calls, bit 2..7: their sizes in increments); the rest is the table as it
// lies in shared memory (its size is the input's). The process opens it, registers (reclaiming the records
// of processes that ended), expands, shrinks and raises its share and deregisters, as MBufLimitMgr does. A
// table it refuses (or finds full) ends the process through its failure exit, by design: an exit handler
// ends the input there instead.
// Nothing may read or write outside the table, loop or crash.
//
// With QUOTA_FUZZ_WRITE_SEEDS=<dir> the program first writes its seeds there: tables written by the manager
// itself (fresh, with live and ended processes' records, full).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "designed_exit.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_exit.h"
#include "foundation/registry/registry_key.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/shared_memory.h"
#include "platform/registry_store/registry_store.h"
#include "scratch_dir.h"
#include "transport/common/buffer_quota.h"

namespace {

constexpr const char* kBase = "Fuzz\\Node";
std::string g_dir;
std::unique_ptr<platform::RegistryStore> g_store;

void WriteSettings(uint32_t records) {
    RegistryKey key;
    if (!key.Create(MBufLimitMgr::kSettingsKey, platform::kKeyAllAccess, g_store->Root())) std::abort();
    key.SetDWORD("TotalLimitInPctOfRAM", 1);
    key.SetDWORD("MinTotalLimit", 128);
    key.SetDWORD("MBufLimitTblRecs", records);
    key.SetDWORD("ShrinkThresInUsagePct", 50);
    const std::pair<const char*, uint32_t> perProcess[] = {{"Increment\\Process", 0x20000},
                                                           {"Initial\\Process", 0x200000},
                                                           {"MaxInPctOfTotalLimit\\Process", 5}};
    for (const auto& [sub, value] : perProcess) {
        RegistryKey subKey;
        if (!subKey.Create(sub, platform::kKeyAllAccess, key)) std::abort();
        subKey.SetDWORD("Other", value);
    }
    RegistryKey instance, system;
    if (!instance.Create("SOFTWARE\\Velmora Systems, Inc.\\Fuzz\\CurrentVersion", platform::kKeyAllAccess,
                         g_store->Root()) ||
        !system.Create("SOFTWARE\\Velmora Systems, Inc.\\Fuzz\\Node\\VKT\\CurrentVersion",
                       platform::kKeyAllAccess, g_store->Root()))
        std::abort();
    instance.SetDWORD("InstanceNumber", 3);
    system.SetDWORD("SystemID", 5);
}

void WriteSeed(const std::string& dir, const char* name, uint8_t ops) {
    platform::SharedMemory table;
    if (table.Open(mbuf_table::kTableName, mbuf_table::kHeaderBytes) != platform::SharedMemoryResult::kOk)
        return;
    std::FILE* file = std::fopen((dir + "/" + name).c_str(), "wb");
    if (file == nullptr) return;
    std::fputc(ops, file);
    std::fwrite(table.Data(), 1, table.Size(), file);
    std::fclose(file);
}

// The managers' records stay in the seeds; their processes (liveness locks) are gone when the seed is read,
// so the reader finds them ended.
void WriteSeeds(const std::string& dir) {
    std::vector<std::unique_ptr<MBufLimitMgr>> managers;
    managers.push_back(std::make_unique<MBufLimitMgr>(kBase, "KQ1A", g_store->Root()));
    WriteSeed(dir, "one-record", 0x07);
    for (const char* name : {"KQ2A", "CTIGW", "QVO"}) {
        managers.push_back(std::make_unique<MBufLimitMgr>(kBase, name, g_store->Root()));
        managers.back()->Expand(0x40000);
    }
    managers[2].reset();  // a record back in the free list between used ones
    WriteSeed(dir, "four-records-one-freed", 0x0B);
    // Registrations until the table is full: the one that finds no free record ends the process.
    LnqResetExitForTest();
    LNQAddExitHandler(&fuzz_support::EndInputOnDesignedExit, &fuzz_support::kFailureExitDesigned, 0, 0);
    try {
        for (int i = 0; i < 64; ++i)
            managers.push_back(
                std::make_unique<MBufLimitMgr>(kBase, ("P" + std::to_string(i)).c_str(), g_store->Root()));
    } catch (const fuzz_support::ProcessEnded&) {
    }
    WriteSeed(dir, "full", 0x03);
    managers.clear();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    LNQSetDisplayToScreen(0);
    g_dir = fuzz_support::ScratchDir("quota-fuzz");
    platform::SetRuntimeDir(g_dir);
    g_store = std::make_unique<platform::RegistryStore>(g_dir + "/registry.reg");
    MBufLimitMgr::SetPhysicalMemoryForTest(1 << 20);  // a total of 128 MB
    WriteSettings(32);
    if (const char* dir = std::getenv("QUOTA_FUZZ_WRITE_SEEDS")) WriteSeeds(dir);
    std::atexit([] {
        platform::SharedMemory::Unlink(mbuf_table::kTableName);
        g_store.reset();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 + mbuf_table::kHeaderBytes || size > 1 + mbuf_table::TableBytes(1024)) return 0;
    const uint8_t ops = data[0];
    platform::SharedMemory::Unlink(mbuf_table::kTableName);
    {
        platform::SharedMemory table;
        if (table.Create(mbuf_table::kTableName, size - 1) != platform::SharedMemoryResult::kOk) std::abort();
        std::memcpy(table.Data(), data + 1, size - 1);
        table.Disown();
    }
    LnqResetExitForTest();
    LNQAddExitHandler(&fuzz_support::EndInputOnDesignedExit, &fuzz_support::kFailureExitDesigned, 0, 0);
    try {
        MBufLimitMgr manager(kBase, "KQ1A", g_store->Root());
        const uint32_t bytes = (ops >> 2) * 0x20000u + 1;
        for (int i = 0; i < (ops & 3); ++i) {
            manager.Expand(bytes);
            manager.RaiseMaximum(bytes);
            manager.Shrink(bytes / 2);
        }
    } catch (const fuzz_support::ProcessEnded&) {
    }
    platform::SharedMemory::Unlink(mbuf_table::kTableName);
    return 0;
}
