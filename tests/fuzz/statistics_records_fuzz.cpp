// Fuzz target for the statistics readers of outside bytes: the QTF's service table record (a service
// bucket's today counts), the 268-byte interval records of the temporary and daily data files (restored
// interval data, restored daily data). The first input byte picks the reader; the rest is the record.
// Whatever the bytes: a short record is refused and changes nothing; a monotonic counter never goes down;
// a summed value restored from a record is never below -1.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "foundation/lnq/lnq_state.h"
#include "platform/byte_order.h"
#include "statistics/perf/perf_interval_data.h"
#include "statistics/perf/service.h"
#include "statistics/perf/service_values.h"
#include "statistics/perf/service_wzu_data.h"

namespace {

struct Owner : PerfIntervalOwner {
    int32_t PerfTraceID() override { return 1; }
    int32_t PerfMRDomainID() override { return 1; }
};

void Check(bool condition) {
    if (!condition) std::abort();
}

void ServiceRecord(const uint8_t* record, size_t size) {
    Service bucket(3);
    bucket.SetAgentOutCallsToday(100);
    const int32_t applied = bucket.SetFromTable(record, size);
    Check(applied == (size >= Service::kServiceRecordSize ? 1 : 0));
    Check(bucket.GetAgentOutCallsToday() >= 100);
    if (applied == 0) Check(bucket.GetCallsOfferedToday() == -1);
}

void IntervalRecord(const uint8_t* record, size_t size) {
    ServiceWZUData data(1);
    const int32_t applied = data.RestoreFromIntervalRecord(record, size);
    Check(applied == (size >= ServiceWZUData::kIntervalRecordSize ? 1 : 0));
    for (int32_t i = 0; i < ServiceWZUData::kMemberCount; ++i) {
        const ServiceWZUData::MemberInfo& member = ServiceWZUData::Members()[i];
        if (member.merge == ServiceWZUData::kSum) Check((data.*member.variable).GetLong() >= -1);
    }
}

void DailyRecord(const uint8_t* record, size_t size) {
    Owner owner;
    ServiceIntervalData interval(owner, ServiceIntervalTexts());
    interval.Initialize();
    const uint32_t start = size >= 4 ? platform::LoadU32(record) : 0;
    interval.RestoreDailyData(start, record, size);
    interval.RestoreTmpData(start, record, size);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    LNQSetDisplayToScreen(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t* record = data + 1;
    const size_t length = size - 1;
    switch (data[0] % 3) {
        case 0:
            ServiceRecord(record, length);
            break;
        case 1:
            IntervalRecord(record, length);
            break;
        default:
            DailyRecord(record, length);
            break;
    }
    return 0;
}
