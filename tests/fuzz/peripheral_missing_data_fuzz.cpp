// Fuzz target for a peripheral's missing data: a missing-data request as GET_MISSING_DATA_IND brings it and
// the peripheral's history files as they come off the disk, served by the peripheral's missing-data thread
// (run on the calling thread) with a clock ten hours past the request. Input: 16 request bytes (a shorter
// input reads as an empty request, served as a restore), then records back to back, each {kind u8 (1 to 14
// by value mod 14), offset u8 (half hours after the request's date-time), for the kinds of variable length
// a length u8 (in units of 16 bytes), record bytes of the kind's length (what is left when the input ends
// first, zero-filled)}, written to the history files of peripheral 5000 in a runtime directory of the
// input's own. Nothing may crash; every interval message posted is a readable half-hour body of at most
// 4003 bytes, every record-stream message (types 10 to 14) holds its 8-byte header with the peripheral and
// fits 4004 bytes, and the thread's end message comes last.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "messages/central/wzu/wzu_hh_records.h"
#include "messages/central/wzu/wzu_msg.h"
#include "messages/peripheral/texts/date_time_text.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/temp_dir.h"
#include "reporting/hist/hist_file.h"
#include "reporting/interval/missing_data_thread.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

constexpr uint32_t kRequestTime = 0x5D8F5000;  // 2026-12-15 10:00

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::TempDir dir("qvo-missing-fuzz");
    platform::SetRuntimeDir(dir.Path());
    PeripheralMissingRequest request = PeripheralMissingRequest::Parse(data, size);
    request.dateTime = kRequestTime;
    size_t at = size < PeripheralMissingRequest::kSize ? size : PeripheralMissingRequest::kSize;
    while (at + 2 <= size) {
        const int32_t kind = 1 + data[at] % 14;
        const uint32_t when =
            AddMinutesToPackedTime(kRequestTime, static_cast<int16_t>(30 * (data[at + 1] % 24)));
        at += 2;
        HistFile file;
        if (!file.SetTable(kind, 5000) || !file.Open(when, HistFile::kAppend)) continue;
        size_t length = static_cast<size_t>(file.GetRecordLength() > 0 ? file.GetRecordLength() : 0);
        if (file.IsVariableLength()) {
            if (at >= size) break;
            length = 16u * data[at++];
        }
        std::vector<uint8_t> record(length, 0);
        const size_t take = record.size() < size - at ? record.size() : size - at;
        if (take > 0) std::memcpy(record.data(), data + at, take);
        at += take;
        file.WriteNextRecord(record.data(), static_cast<int32_t>(record.size()), when);
    }
    bool ended = false;
    MissingDataThread::SetPoster([&ended](int32_t type, const uint8_t* body, size_t length) {
        Check(!ended);
        if (type == 9) {
            Check(length == 16);
            ended = true;
            return;
        }
        if (type >= 10 && type <= 14) {
            Check(length >= 8 && length <= 4004 && body[0] == (5000 & 0xFF) && body[1] == (5000 >> 8));
            return;
        }
        Check(type == 5 && length <= kWZUMsgBufferLength);
        WZUMsg reader;
        Check(reader.Open(kWZUPDRevision, body, static_cast<uint32_t>(length), 27) == 27);
        uint8_t record[kMaxWZUHHRecordSize];
        int recordSize = sizeof record;
        int table = 0;
        while (reader.ReadNextHHRecord(&table, record, &recordSize) == 1) recordSize = sizeof record;
    });
    MissingDataThread::SetClock([] { return AddMinutesToPackedTime(kRequestTime, 600); });
    std::atomic<bool> active{true};
    std::atomic<int32_t> minutes{request.tableMask % 2 == 0 ? 30 : 15};
    MissingDataThread::Job job;
    job.peripheralID = 5000;
    job.physicalControllerID = 7;
    job.request = request;
    MissingDataThread(active, minutes, job).Run();
    Check(ended);
    MissingDataThread::SetPoster(nullptr);
    MissingDataThread::SetClock(nullptr);
    platform::SetRuntimeDir("");
    return 0;
}
