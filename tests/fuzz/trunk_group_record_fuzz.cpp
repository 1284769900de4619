// Fuzz target for the QTF's trunk group records (124 bytes each, back to back) and the 40-byte half-hour
// records of the temporary and daily files, as a trunk group's statistics read them: every record is
// applied to a group's statistics (a group without a peripheral: it keeps no counter until a record sets
// it), after a first byte that says whether the first record also starts the group's half hour; then the
// group's full delta is built and the records' bytes are restored as temporary and daily data. A value
// the record sets (not negative) is what the group reports afterwards.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "config/decoders/config_rows.h"
#include "messages/central/wzu/wzu_hh_records.h"
#include "messages/central/wzu/wzu_msg.h"
#include "model/trunk/trunk_group.h"
#include "platform/byte_order.h"
#include "statistics/trunk_group/trunk_group_statistics.h"

namespace {

config_rows::TrunkGroupConfigRecord GroupRow() {
    // ID 300, no network trunk group, peripheral 5000, number 2, no last half hour, 24 trunks, two texts.
    std::vector<uint8_t> row(24, 0);
    platform::StoreU32(row.data(), 300);
    platform::StoreU32(row.data() + 4, static_cast<uint32_t>(-1));
    platform::StoreU16(row.data() + 8, 5000);
    platform::StoreU32(row.data() + 12, 2);
    platform::StoreU32(row.data() + 20, 24);
    for (int text = 0; text < 2; ++text) row.resize(row.size() + config_rows::FloatingStringSize(0), 0);
    const uint8_t* cursor = row.data();
    config_rows::TrunkGroupConfigRecord record;
    config_rows::TrunkGroupConfigRecord::Read(1, cursor, row.data() + row.size(), record,
                                              config_rows::DefaultRowReporter());
    return record;
}

int32_t Word(const uint8_t* record, size_t offset) {
    return static_cast<int32_t>(platform::LoadU32(record + offset));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // A copy, so that reading past the input is seen by the sanitizer.
    const std::vector<uint8_t> body(data + 1, data + size);
    auto* group = new TrunkGroupPerform(GroupRow(), nullptr);
    auto* statistics = new TrunkGroupStatistics(*group, nullptr, 0);
    statistics->Ring().SetFirstBucket((data[0] & 1) != 0 ? 1 : 0);
    const size_t records = body.size() / kTrunkGroupTableRecordSize;
    for (size_t k = 0; k < records; ++k) {
        const uint8_t* record = body.data() + k * kTrunkGroupTableRecordSize;
        statistics->UpdateFromTrunkGroupTable(record);
        const struct {
            int32_t element;
            size_t offset;
        } checks[] = {{5, 96}, {6, 56}, {7, 100}, {9, 64}, {12, 76}};
        for (const auto& check : checks) {
            const int32_t value = Word(record, check.offset);
            if (value >= 0 && statistics->GetElement(check.element) != value) std::abort();
        }
    }
    uint8_t buffer[kWZUMsgBufferLength] = {};
    WZUMsg message;
    message.InitTableUpdateMsg(kWZUPDRevision, 25, 7, 6, 0xFFFF, kTrunkGroupTable, buffer,
                               kWZUMsgBufferLength);
    if (statistics->ConstructWZUDelta(message, 25, true) != kNtgElementCount) std::abort();
    if (body.size() >= kTrunkGroupRecordSize) {
        statistics->RestoreTmpData(0x5A8F5000u, body.data(), body.size());
        statistics->RestoreDailyData(0x5A8F5000u, body.data(), body.size());
        uint8_t current[kTrunkGroupRecordSize];
        uint8_t daily[kTrunkGroupRecordSize];
        statistics->BuildTempRecords(0x5A8F5000u, current, daily);
        if (platform::LoadU32(current) != 300 || platform::LoadU32(daily) != 300) std::abort();
    }
    DestroyObject(statistics);
    DestroyObject(group);
    return 0;
}
