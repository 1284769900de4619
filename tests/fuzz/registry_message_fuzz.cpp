// The registry values message reader (RegInputMsg::NextRecord) against arbitrary bytes, as a received class 6
// type 7 body. Besides never crashing, over-reading or hanging, every record it accepts must survive the
// writer: encoding the record alone and reading it back gives the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "transport/registry_node.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RegInputMsg message(data, size);
    RegistryRecord record;
    while (message.NextRecord(&record) != 0) {
        if (record.type == REG_DWORD && record.data.size() != 4) std::abort();
        RegInputMsg again(record.subkey.c_str(), record.name.c_str(), record.type,
                          static_cast<uint32_t>(record.data.size()), record.data.data());
        RegistryRecord back;
        if (again.NextRecord(&back) != 1) std::abort();
        if (back.subkey != record.subkey || back.name != record.name || back.type != record.type ||
            back.data != record.data) {
            std::abort();
        }
        if (again.NextRecord(&back) != 0) std::abort();
    }
    return 0;
}
