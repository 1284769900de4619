// Fuzz target for the CTI servers' persistent storage requests: a sequence of requests read as the class-17
// dispatcher hands them over (the body after the CTI number) and applied to the storage of CTI server 1.
// Input: requests back to back, each {type u8 (8, 9 or 10 by value mod 3), byte length u16, body}; a body
// whose length runs past the input takes what is left. Nothing may crash or read outside a body; after each
// request the storage's counts match its entries, and every answer is a well-formed body of at most 4012
// data bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "cti/cti_ctrl_block.h"
#include "cti/storage/cti_persistent_storage.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq_dispatch.h"
#include "foundation/object/timer_master.h"
#include "platform/byte_order.h"

namespace {

struct SilentOutputs : LnqOutputs {
    void DisplayEvent(const uint8_t*, int, int) override {}
    void ReportEvent(const uint8_t*) override {}
};

struct Reporter : cti_storage::RequestReporter {
    void Refused(const char*) override {}
};

void CheckStorage() {
    const CTIPersistentStorage* storage = CTIPersistentStorage::FindByServer(1);
    if (storage == nullptr) return;
    int64_t bytes = 0;
    const auto entries = storage->Entries();
    for (const CTIPersistentStorageEntry* entry : entries) {
        if (entry->GetSize() < 0 || entry->GetSize() > cti_storage::kMaxStorageSize) __builtin_trap();
        if (storage->FindEntry(entry->GetHandle()) != entry) __builtin_trap();
        bytes += entry->GetSize();
    }
    if (static_cast<int64_t>(entries.size()) != storage->GetNumEntries() ||
        bytes != storage->GetStorageBytes())
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SilentOutputs outputs;
    static bool initialised = false;
    if (!initialised) {
        LNQSetOutputs(&outputs);
        InitTimers(0, 0, 133000000000000000ull, 133000000000000000ull);
        CtiTraceSink() = [](uint32_t, const std::string&) {};
        CtiEventSink() = [](uint32_t, const std::vector<int32_t>&, const char*) {};
        CtiSendSink() = [](uint8_t, uint8_t, const uint8_t* body, size_t length) {
            if (length < 12 || length > 12 + static_cast<size_t>(cti_storage::kMaxStorageSize))
                __builtin_trap();
            if (platform::LoadU32(body + 8) != length - 12) __builtin_trap();
        };
        initialised = true;
    }
    GlobalInformation* info = GetGlobalInformation();
    info->CreateGlobalObject();
    info->CreateQVOCtrlBlock();
    auto* cti = new CTICtrlBlock(1, 40, "tlqsrv");
    cti->Register();
    CTICtrlBlock::AddBlock(cti);
    const uint8_t* cursor = data;
    const uint8_t* end = data + size;
    Reporter reporter;
    while (end - cursor >= 3) {
        const auto type = static_cast<uint8_t>(cti_storage::CTI_ADD_PERSISTENT_DATA_IND + cursor[0] % 3);
        size_t length = platform::LoadU16(cursor + 1);
        cursor += 3;
        if (length > static_cast<size_t>(end - cursor)) length = static_cast<size_t>(end - cursor);
        // The body is copied so that a read past it is a read past the allocation.
        std::vector<uint8_t> body(cursor, cursor + length);
        cti_storage::Request request;
        if (cti_storage::ReadRequest(type, body.data(), body.data() + body.size(), &request, reporter)) {
            if (type == cti_storage::CTI_ADD_PERSISTENT_DATA_IND)
                CTIPersistentStorage::AddPersistentData(1, request.handle, request.size, request.data);
            else if (type == cti_storage::CTI_REMOVE_PERSISTENT_DATA_IND)
                CTIPersistentStorage::RemovePersistentData(1, request.handle);
            else
                CTIPersistentStorage::SendPersistentData(1, request.handle);
        }
        cursor += length;
        CheckStorage();
    }
    CTIPersistentStorage::DestroyAll();
    CTICtrlBlock::ForgetAll();
    info->GetQVOCB()->DeleteAllObjects();
    info->DestroyQVOCtrlBlock();
    info->DestroyGlobalObject();
    LNQ::DeleteTable(1);
    return 0;
}
