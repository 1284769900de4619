// Fuzz target for a route's statistics fed the QTF's route table records and the route's temporary-file
// records: the input is a sequence of chunks, each a 118-byte half-hour record (restored as temporary and
// as daily data) followed by a 228-byte route table record applied through the peripheral's route; a
// short tail is dropped as the intake drops it. After each chunk the real-time delta and the half-hour
// record are built. Whatever the bytes: nothing crashes, the ring keeps its shape and the record's 16-bit
// averages stay averages (negative only over a negative time or count).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "messages/central/wzu/wzu_hh_records.h"
#include "messages/central/wzu/wzu_msg.h"
#include "model/peripheral/tables/route_periph.h"
#include "platform/byte_order.h"
#include "statistics/route/route_perform.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kChunk = RouteWZUData::kIntervalRecordSize + RoutePeriph::kRouteTableRecordSize;
    auto* route = new RoutePerform(kRoutePerfBuckets, -1, 700, -1);
    route->Register();
    route->SelectNextHHBucket(20, 20, 0x5D8F5000);
    auto* periph = new RoutePeriph(700, nullptr, route);
    periph->Register();
    periph->Bind();
    for (size_t at = 0; at + kChunk <= size; at += kChunk) {
        const uint8_t* restored = data + at;
        route->RestoreTmpData(0x5D8F5000, restored);
        route->RestoreDailyData(platform::LoadU32(restored + 4), restored);
        periph->UpdateFromRouteTable(data + at + RouteWZUData::kIntervalRecordSize);
        uint8_t buffer[kWZUMsgBufferLength] = {};
        WZUMsg message;
        message.InitTableUpdateMsg(kWZUPDRevision, 25, 1, 0, 5000, kRouteTable, buffer, kWZUMsgBufferLength);
        route->ConstructWZUDelta(message, 25, true);
        route->SelectNextBucket();
        uint8_t record[RouteWZUData::kIntervalRecordSize];
        route->ConstructWZUIntervalRecord(*route->GetRouteWZUData(), record, true);
        // Each average's time and count fields: an average below -1 comes only from a negative one (a
        // count that wrapped as the half hour's counts were summed).
        constexpr size_t kOperands[][3] = {
            {68, 20, 44}, {70, 24, 16}, {72, 28, 40}, {74, 36, 12}, {76, 32, 12}};
        for (const auto& [average, time, count] : kOperands) {
            const auto value = static_cast<int16_t>(platform::LoadU16(record + average));
            Check(value >= -1 || static_cast<int32_t>(platform::LoadU32(record + time)) < 0 ||
                  static_cast<int32_t>(platform::LoadU32(record + count)) < 0);
        }
        Check(route->ring.GetNumSlots() == kRoutePerfBuckets);
    }
    periph->Unbind();
    Check(route->GetPeripheralCount() == 0);
    DestroyObject(periph);
    DestroyObject(route);
    return 0;
}
