// Fuzz target for the QTF's persistent storage requests: a sequence of requests read as the QTF channel
// delivers them (the body after the peripheral ID) and applied to the storages of two configured
// peripherals, one of an IP client type (all-blocks get with handle 300) and one not. Input: requests back
// to back, each {type u8 (15, 16 or 17 by value mod 3), flags u8 (bit 0: the IP peripheral; bit 1: the
// reporting setting off), byte length u16, body}; a body whose length runs past the input takes what is
// left. Nothing may crash or read outside a body; after each request every storage's counts match its
// entries, and every answer is a well-formed body of at most 4000 data bytes, never an empty all-blocks one.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "controller/global_information.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qtf_storage/qtf_persistent_storage.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq_dispatch.h"
#include "foundation/object/timer_master.h"
#include "model/peripheral/peripheral_model.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/qtf_link/qtf_storage_requests.h"
#include "platform/byte_order.h"

namespace {

constexpr int32_t kIP = 5000;
constexpr int32_t kOther = 6000;

struct SilentOutputs : LnqOutputs {
    void DisplayEvent(const uint8_t*, int, int) override {}
    void ReportEvent(const uint8_t*) override {}
};

// Checks every answer as the QTF would read it.
struct CheckingLink : QtfStorageLink {
    bool HasXRBHandle(PeripheralBase&) override { return true; }
    void SendResponse(PeripheralBase&, const uint8_t* body, size_t length) override {
        if (length < qtf_storage::kResponseHeader || length > 4012) __builtin_trap();
        const uint32_t handle = platform::LoadU32(body + 4);
        const uint32_t n = platform::LoadU32(body + 8);
        if (n != length - qtf_storage::kResponseHeader || n > 4000) __builtin_trap();
        if (handle == 300 && n == 0 && lastPeripheralIsIP) __builtin_trap();
        volatile uint32_t sum = 0;
        for (size_t i = 0; i < length; ++i) sum = sum + body[i];
    }
    bool lastPeripheralIsIP = false;
};

void CheckStorages() {
    for (int32_t id : {kIP, kOther}) {
        const QTFPersistentStorage* storage = FindStorage(id);
        if (storage == nullptr) continue;
        int64_t bytes = 0;
        const auto entries = storage->Entries();
        for (const QTFPersistentStorageEntry* entry : entries) {
            if (entry->GetSize() < 0 || entry->GetSize() > qtf_storage::kMaxStorageSize) __builtin_trap();
            if (storage->FindEntry(entry->GetHandle()) != entry) __builtin_trap();
            bytes += entry->GetSize();
        }
        if (static_cast<int64_t>(entries.size()) != storage->GetNumEntries() ||
            bytes != storage->GetStorageBytes())
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SilentOutputs outputs;
    static CheckingLink link;
    static bool initialised = false;
    if (!initialised) {
        LNQSetOutputs(&outputs);
        InitTimers(0, 0, 133000000000000000ull, 133000000000000000ull);
        InstallPeripheralModel();
        SetQtfStorageLink(&link);
        qtf_storage::SetEventHook([](uint32_t, const std::string&) {});
        QtfTraceSink() = [](uint32_t, const std::string&) {};
        initialised = true;
    }
    GlobalInformation* info = GetGlobalInformation();
    info->CreateGlobalObject();
    info->CreateQVOCtrlBlock();
    QVOCtrlBlock& block = *info->GetQVOCB();
    PeripheralBase* ip = block.AddPeripheral(kIP, "PR1", 30);
    PeripheralBase* other = block.AddPeripheral(kOther, "PR2", 13);
    const uint8_t* cursor = data;
    const uint8_t* end = data + size;
    while (ip != nullptr && other != nullptr && end - cursor >= 4) {
        const auto type = static_cast<uint8_t>(qtf_storage::QTF_ADD_PERSISTENT_DATA_IND + cursor[0] % 3);
        const uint8_t flags = cursor[1];
        size_t length = platform::LoadU16(cursor + 2);
        cursor += 4;
        if (length > static_cast<size_t>(end - cursor)) length = static_cast<size_t>(end - cursor);
        // The body is copied so that a read past it is a read past the allocation.
        std::vector<uint8_t> body(cursor, cursor + length);
        block.SetReportPersistentStorageUpdates((flags & 2) != 0 ? 0 : 1);
        link.lastPeripheralIsIP = (flags & 1) != 0;
        qtf_storage_requests::HandleRequest(type, (flags & 1) != 0 ? *ip : *other, body.data(), body.size());
        cursor += length;
        CheckStorages();
    }
    DestroyAllPersistentStorage();
    block.DeleteAllObjects();
    info->DestroyQVOCtrlBlock();
    info->DestroyGlobalObject();
    LNQ::DeleteTable(1);
    return 0;
}
