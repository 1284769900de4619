// Fuzz target for the KQ-wide missing half-hour records: a missing-data request and history file contents
// as they come off the disk, served by the missing-data thread's body with a clock that is always past the
// half hours asked for. Input: 16 request bytes (a shorter input reads as an empty request), then records
// back to back, each {kind u8 (3, 6 or 9 by value mod 3), length u8, date-time offset u8 (half hours after
// the request's date-time), record bytes}; a record whose length runs past the input takes what is left.
// Each record is also read back as a network trunk group record. Nothing may crash or read outside a
// record; every message sent is a readable half-hour body of at most 4003 bytes.
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "messages/central/wzu/wzu_hh_records.h"
#include "messages/central/wzu/wzu_msg.h"
#include "messages/peripheral/texts/date_time_text.h"
#include "statistics/kq_statistics/missing_hh_records.h"
#include "statistics/kq_statistics/network_trunk_group.h"

namespace {

struct Reader : KQHistoryReader {
    std::map<int32_t, std::vector<std::pair<uint32_t, std::vector<uint8_t>>>> files;
    const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>* open = nullptr;
    size_t next = 0;
    bool OpenDay(int32_t kind, uint32_t) override { return Open(kind); }
    bool OpenSnapshot(int32_t kind, uint32_t) override { return Open(kind); }
    bool Open(int32_t kind) {
        auto it = files.find(kind);
        if (it == files.end()) return false;
        open = &it->second;
        next = 0;
        return true;
    }
    bool ReadNext(std::vector<uint8_t>& record, uint32_t* dateTime) override {
        if (open == nullptr || next >= open->size()) return false;
        *dateTime = (*open)[next].first;
        record = (*open)[next].second;
        ++next;
        return true;
    }
    void Close() override { open = nullptr; }
};

struct Clock : MissingHHClock {
    uint32_t now = 0;
    uint32_t NowDosDateTime() override { return now; }
    void SleepMs(int32_t) override {}
};

struct Sink : MissingHHSink {
    void SendToSelf(int32_t type, const uint8_t* body, uint32_t length) override {
        if (type != kMissingDataSelfType) return;
        if (length > kWZUMsgBufferLength) __builtin_trap();
        WZUMsg reader;
        if (reader.Open(kWZUPDRevision, body, length, 27) != 27) __builtin_trap();
        uint8_t record[kMaxWZUHHRecordSize];
        int size = sizeof record;
        int table = 0;
        while (reader.ReadNextHHRecord(&table, record, &size) == 1) size = sizeof record;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MissingHHJob job;
    job.request = MissingDataRequest::Parse(data, size);
    job.request.dateTime = 0x5D8F5000;  // 2026-12-15 10:00: the records' date-times follow it
    job.networkTrunkGroupIDs = {0, 1, 10};
    job.routeIDs = {0, 1};
    size_t at = size < MissingDataRequest::kSize ? size : MissingDataRequest::kSize;
    Reader reader;
    static const int32_t kKinds[3] = {kHistKindRoute, kHistKindNetworkTrunkGroup,
                                      kHistKindPhysicalController};
    while (at + 3 <= size) {
        const int32_t kind = kKinds[data[at] % 3];
        size_t length = data[at + 1];
        const uint32_t when =
            AddMinutesToPackedTime(job.request.dateTime, static_cast<int16_t>(30 * data[at + 2]));
        at += 3;
        if (length > size - at) length = size - at;
        std::vector<uint8_t> record(data + at, data + at + length);
        at += length;
        NetworkTrunkGroupWZUData values;
        values.SetFromRecord(record.data(), record.size());
        reader.files[kind].push_back({when, std::move(record)});
    }
    Clock clock;
    clock.now = AddMinutesToPackedTime(job.request.dateTime, 30 * 20);
    Sink sink;
    RunMissingHHRecords(job, reader, clock, sink);
    return 0;
}
