// Fuzz target for the state file dump: a state file (records back to back, each its 8-byte header and the
// payload length the header gives; the last takes what is left) is listed record by record, dumped whole
// with and without the class table, dumped for one object (class and instance from the input's last
// bytes), and has its secret members blanked. The dump decodes objects with the member tables the file's
// own class field records describe, so every count, size and name in them is outside bytes. Nothing may
// crash, read past a record or hang; masking must leave every record its length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/state_records/transfer_record.h"
#include "foundation/transfer/state_file_dump.h"
#include "platform/byte_order.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Secret members of the classes the seeds hold, so that masking finds some.
    transfer::SetSecretMember("TransferTestNode", "m_Label");
    transfer::SetSecretMember("TransferTestOwner", "m_Value");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    transfer::RecordQueue queue;
    size_t position = 0;
    while (position < size) {
        size_t length = size - position;
        if (length >= transfer::kRecordHeaderSize) {
            const uint64_t whole = uint64_t{platform::LoadU32(data + position)} + transfer::kRecordHeaderSize;
            if (whole < length) length = static_cast<size_t>(whole);
        }
        queue.Append(data + position, length);
        position += length;
    }
    const transfer::StateFileDump dump(queue);
    std::string text = dump.ListRecords();
    text.clear();
    dump.Dump(&text, true);
    text.clear();
    dump.Dump(&text, false);
    if (size >= 8) {
        text.clear();
        dump.Dump(&text, false, static_cast<int32_t>(platform::LoadU16(data + size - 8)),
                  platform::LoadU32(data + size - 4));
    }
    size_t lengths = 0;
    for (size_t i = 0; i < queue.Count(); ++i) lengths += queue.RecordLength(i);
    transfer::MaskSecretMembers(queue);
    size_t after = 0;
    for (size_t i = 0; i < queue.Count(); ++i) after += queue.RecordLength(i);
    if (after != lengths) std::abort();
    return 0;
}
