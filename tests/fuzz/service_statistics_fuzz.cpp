// Fuzz target for a service's statistics fed the QTF's service table records: the input is a sequence of
// 336-byte records (a short tail is handed over too and must be refused), applied to one service's
// statistics as the QTF's updates are; after each, the real-time values and the interval record are built.
// Whatever the bytes: nothing crashes, the ring keeps its shape, and the record's averages stay within
// the 16-bit range of the logger's fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/byte_order.h"
#include "statistics/perf/service_statistics.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ServiceStatistics::Facts facts;
    facts.clientType = 13;
    facts.report.skillTargetID = 5100;
    facts.intervalDateTime = 0x5D8F5000;  // 2026-12-15 10:00
    facts.intervalBucket = 40;
    ServiceStatistics stats(facts, 3, 1);
    size_t at = 0;
    while (at < size) {
        const size_t length =
            size - at < Service::kServiceRecordSize ? size - at : Service::kServiceRecordSize;
        stats.SetTable(data + at, length);
        stats.ComputeRealTimeValues(0);
        uint8_t record[service_records::kIntervalRecordSize];
        ServiceWZUData& current = *stats.interval.GetData();
        service_records::ConstructWZUIntervalRecord(current, current, record, 30, 40, false, -1, -1,
                                                    facts.report);
        for (size_t average = 92; average <= 108; average += 4) {
            const auto value = static_cast<int32_t>(platform::LoadU32(record + average));
            Check(value >= -32768 && value <= 32767);
        }
        Check(stats.ring.GetNumSlots() == kServicePerfBuckets);
        at += length;
    }
    return 0;
}
