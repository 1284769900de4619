// One real-time pass of a peripheral's service table (200 services, each with calls counted since the last
// pass): the pass reads the peripheral's facts once, fetches ahead for the services that follow (as the
// cycle does), every service computes its real-time values and writes its changed elements into the table
// update, the records are closed and every ring advances. The baseline in the same run is the plainest form
// of the pass's output: for every service a scan of the table's 98 element values against their last sent
// values in plain arrays, writing the same number of changed elements into the same records of the same
// message builder.
//
// Both sides are timed in the calling thread's processor time, in alternating blocks. The iteration time
// is the project's; `ratio` = project time / baseline time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>
#include <vector>

#include "config/decoders/config_rows_test_support.h"
#include "config/rows/central_rows.h"
#include "controller/global_information.h"
#include "foundation/lnq/lnq.h"
#include "foundation/object/timer_master.h"
#include "messages/central/wzu/wzu_msg.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral/tables/service_perform.h"
#include "statistics/service/service_statistics_provider.h"

namespace {

constexpr int kServices = 200;
constexpr int kElements = 98;  // elements 2 to 99 of the service table
constexpr int32_t kServiceTable = 4;

double ThreadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Silent : LnqOutputs {
    void DisplayEvent(const uint8_t*, int, int) override {}
    void ReportEvent(const uint8_t*) override {}
    void CloseLogFiles() override {}
};

config_rows::ServiceConfigRecord ServiceRow(int32_t id, int32_t number) {
    config_rows_test::Row row;
    row.I32(id).I32(number).I32(0).I32(20).U8(1).U8(0).U16(5).U16(0).I32(1).U8(0).U8(0);
    row.Str("").Str("").Str("svc").Str("").Str("");
    const uint8_t* cursor = row.bytes.data();
    config_rows::ServiceConfigRecord record;
    config_rows::ServiceConfigRecord::Read(1, cursor, row.bytes.data() + row.bytes.size(), record,
                                           config_rows::DefaultRowReporter());
    return record;
}

// The calls of one period: one more in progress and one offered, answered and handled.
void CountCalls(ServicePerform& service, int32_t pass) {
    service.AddToElement(1, (pass & 1) == 0 ? 1 : -1);
    service.AddToElement(2, 1);
    service.AddToElement(17, 1);
    service.AddToElement(9, 3);
    service.AddToElement(4, 1);
    service.AddToElement(11, 40);
}

void BM_ServiceTablePass(benchmark::State& state) {
    static Silent outputs;
    LNQSetOutputs(&outputs);
    InitTimers(0, 0, 133000000000000000ull, 133000000000000000ull);
    GlobalInformation* info = GetGlobalInformation();
    info->CreateGlobalObject();
    InstallServiceStatisticsProvider();
    auto* peripheral = new Peripheral(5, "PR5", 30);
    peripheral->Register();
    for (int i = 0; i < kServices; ++i)
        ApplyServiceRow(peripheral->GetTables(), nullptr, *peripheral, 5, ServiceRow(7000 + i, 300 + i));
    const std::vector<ServicePerform*> services = service_statistics::ListConfiguredServices(*peripheral);
    std::vector<uint8_t> buffer(kWZUMsgBufferLength + 1);
    WZUMsg message;
    std::vector<int32_t> written(services.size());
    std::vector<int32_t> values(services.size() * kElements, 0);
    std::vector<int32_t> sent(services.size() * kElements, 0);
    int32_t pass = 0;
    double project = 0, baseline = 0;
    for (auto _ : state) {
        for (ServicePerform* service : services) CountCalls(*service, pass);
        ++pass;
        double t = ThreadSeconds();
        message.InitTableUpdateMsg(kWZUPDRevision, 24, 7, 1, 5, kServiceTable, buffer.data(),
                                   kWZUMsgBufferLength);
        service_statistics::RTPass rtPass(*peripheral);
        for (size_t i = 0; i < services.size(); ++i) {
            if (!message.HasRoomForRecord(kServiceTable, 0))
                message.InitTableUpdateMsg(kWZUPDRevision, 24, 7, 1, 5, kServiceTable, buffer.data(),
                                           kWZUMsgBufferLength);
            service_statistics::RTPass::PrefetchAhead(services, i);
            written[i] = rtPass.Append(*services[i], message, 24, true);
            if (written[i] > 0) message.QuickAddEndOfRecord(kServiceTable, services[i]->GetSkillTargetID());
        }
        service_statistics::ActivateNextRTBucket(*peripheral);
        const double elapsed = ThreadSeconds() - t;
        project += elapsed;
        state.SetIterationTime(elapsed);
        benchmark::DoNotOptimize(buffer.data());

        t = ThreadSeconds();
        message.InitTableUpdateMsg(kWZUPDRevision, 24, 7, 1, 5, kServiceTable, buffer.data(),
                                   kWZUMsgBufferLength);
        for (size_t i = 0; i < services.size(); ++i) {
            if (!message.HasRoomForRecord(kServiceTable, 0))
                message.InitTableUpdateMsg(kWZUPDRevision, 24, 7, 1, 5, kServiceTable, buffer.data(),
                                           kWZUMsgBufferLength);
            const int32_t id = 7000 + static_cast<int32_t>(i);
            int32_t* value = &values[i * kElements];
            int32_t* last = &sent[i * kElements];
            for (int32_t e = 0; e < written[i] && e < kElements; ++e) value[e] = pass + e;
            int32_t count = 0;
            for (int32_t e = 0; e < kElements; ++e) {
                if (value[e] == last[e]) continue;
                message.QuickAddUpdateRecordIntegerElement(kServiceTable, id, 2 + e, value[e]);
                last[e] = value[e];
                ++count;
            }
            if (count > 0) message.QuickAddEndOfRecord(kServiceTable, id);
        }
        baseline += ThreadSeconds() - t;
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["services"] = kServices;
    state.counters["ratio"] = baseline > 0 ? project / baseline : 0;
    peripheral->RemoveAllObjects();
    DestroyObject(peripheral);
    UninstallServiceStatisticsProvider();
    info->DestroyGlobalObject();
    DeleteTimers();
}
BENCHMARK(BM_ServiceTablePass)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
