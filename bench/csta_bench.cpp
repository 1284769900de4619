// Decoding CSTA frames against a hand-written decoder of the same fields, measured in the same run: each
// iteration reads 10,000 CSTA_EVENT bodies of a delivered event (peripheral id and CSTA record, L = 140,
// the delivered private data in area 2) into an image, then reads the delivered private data from that
// image's area 2. The baseline does the same work with code written for this one record: the same
// copies into an image and the same members (texts as std::string, call variables as 41-byte fields).
// Both sides are timed in thread CPU time, in alternating blocks of 1,000 frames.
// Reports frames per second and `ratio` = project time / baseline time (lower is better).
#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "in_turn.h"
#include "messages/peripheral/csta/csta_image.h"
#include "messages/peripheral/csta/csta_private_data.h"
#include "platform/byte_order.h"

namespace {

// The inner loops run kFrames / kBlock = 10 blocks per side, so kFrames must stay a multiple of
// kBlock. The division truncates, and a remainder would be counted in the items processed without
// being decoded.
constexpr int kFrames = 10'000;
constexpr int kBlock = 1'000;

// Builds the input with the project's own encoder: header and fixed part into the image, private
// data appended to area 2, then the whole image framed. Both decoders read this one byte vector.
std::vector<uint8_t> DeliveredFrame() {
    TPCSTAMsg msg(0x1234, 0);
    msg.Image().SetHeader(5, kCSTAClassEvent, 57);
    msg.Image().SetInvokeIDs(0x1234, 0);
    for (size_t i = 0; i < kCSTAFixedPartSize; ++i) msg.Image().Fixed()[i] = static_cast<uint8_t>(i);
    CSTADeliveredEvent_PD delivered;
    delivered.SetInt(CSTADeliveredEvent_PD::kSG, 5001);
    delivered.SetConnection(CSTADeliveredEvent_PD::kOrigConn, 77, "1001", 0);
    delivered.SetConnection(CSTADeliveredEvent_PD::kCOC, 76, "2002", 1);
    delivered.SetText(CSTADeliveredEvent_PD::kANI, "5551234");
    delivered.SetText(CSTADeliveredEvent_PD::kCorrData, "corr");
    delivered.SetText(CSTADeliveredEvent_PD::kUniqueID, "unique-7");
    uint8_t variables[kCallVariablesSize] = {};
    // Each variable gets its own slot of kCallVariableSize bytes, and snprintf ends the text
    // inside that slot. The zeroed array leaves the rest of each slot at zero.
    for (size_t v = 0; v < kCallVariableCount; ++v)
        std::snprintf(reinterpret_cast<char*>(variables + v * kCallVariableSize), kCallVariableSize,
                      "value %zu", v);
    delivered.SetCallVariables(variables);
    const uint8_t* area = delivered.Build();
    AppendPrivateData(msg.Area2(), PrivateDataAt(area, 0), PrivateDataLength(area), kPrivateArea2Size);
    std::vector<uint8_t> body(4012);
    // Cuts the buffer to the length FrameCSTAImage returned, so the end pointer given to the
    // decoders marks the end of the frame and not of the 4012-byte buffer.
    body.resize(
        static_cast<size_t>(FrameCSTAImage(5000, msg.Image(), msg.Area2(), body.data(), body.size())));
    return body;
}

// The baseline: the same frame and the same delivered fields, decoded by code written for this record.
struct Connection {
    int32_t callId;
    std::string device;
    int32_t type;
};
struct Delivered {
    // Each pv entry holds up to 40 characters and a terminating zero. HandDecode passes 40 as the
    // maximum for that reason.
    int32_t ints[4];
    int64_t secsDelay;
    Connection orig, coc;
    int32_t multipleAlert, agstid, dateOfCall, routerCallId;
    std::string ani, corrData, uniqueId;
    char pv[10][41];
};

// Frame layout: peripheral id at 0, then the lengths L, A1 and A2 at 4, 8 and 12, six header bytes
// at 16, and the three variable parts from 22 on. On false, the image and the members of d may
// already be partly overwritten.
bool HandDecode(const uint8_t* p, const uint8_t* end, CSTAImage* image, Delivered* d) {
    if (end - p < 22) return false;
    const int32_t l = static_cast<int32_t>(platform::LoadU32(p + 4));
    const int32_t a1 = static_cast<int32_t>(platform::LoadU32(p + 8));
    const int32_t a2 = static_cast<int32_t>(platform::LoadU32(p + 12));
    // The lengths are bounded one by one before they are added, so the sum is at most 22 + 1304 +
    // 990 + 2872 = 5188 and cannot overflow. A length above INT32_MAX turns negative in the cast
    // and is refused here, before the casts to size_t.
    if (l < 0 || l > 1304 || a1 < 0 || a1 > 990 || a2 < 0 || a2 > 2872 || end - p < 22 + l + a1 + a2)
        return false;
    // The header goes to image bytes 0 to 5 and the record starts at byte 8; bytes 6 and 7 are not
    // written.
    std::memcpy(image->bytes, p + 16, 6);
    std::memcpy(image->bytes + 8, p + 22, static_cast<size_t>(l));
    // In both areas the data length is a 16-bit value at offset 32 and the data follows at 34. The
    // limits checked above keep both lengths within 16 bits.
    platform::StoreU16(image->Area1() + 32, static_cast<uint16_t>(a1));
    std::memcpy(image->Area1() + 34, p + 22 + l, static_cast<size_t>(a1));
    platform::StoreU16(image->Area2() + 32, static_cast<uint16_t>(a2));
    std::memcpy(image->Area2() + 34, p + 22 + l + a1, static_cast<size_t>(a2));

    const uint8_t* q = image->Area2() + 34;
    const uint8_t* qend = q + a2;
    // 180 bytes is the fixed part: four integers and the delay (20), two connections of 72 bytes
    // each (144), and four more integers (16). One check covers every fixed-offset read below.
    if (qend - q < 180) return false;
    for (int i = 0; i < 4; ++i) d->ints[i] = static_cast<int32_t>(platform::LoadU32(q + 4 * i));
    d->secsDelay = static_cast<int32_t>(platform::LoadU32(q + 16));
    auto conn = [](const uint8_t* c, Connection* out) {
        out->callId = static_cast<int32_t>(platform::LoadU32(c));
        // A connection is a 4-byte call id, 64 bytes of device and a 4-byte type. The limit of 64
        // keeps a device without a terminating zero from running into the type.
        out->device.assign(reinterpret_cast<const char*>(c + 4),
                           strnlen(reinterpret_cast<const char*>(c + 4), 64));
        out->type = static_cast<int32_t>(platform::LoadU32(c + 68));
    };
    conn(q + 20, &d->orig);
    conn(q + 92, &d->coc);
    d->multipleAlert = static_cast<int32_t>(platform::LoadU32(q + 164));
    d->agstid = static_cast<int32_t>(platform::LoadU32(q + 168));
    d->dateOfCall = static_cast<int32_t>(platform::LoadU32(q + 172));
    d->routerCallId = static_cast<int32_t>(platform::LoadU32(q + 176));
    q += 180;
    auto str = [&](std::string* out, char* fixed, size_t max) {
        if (qend - q < 2) return false;
        const size_t n = platform::LoadU16(q);
        // The two length bytes, the n text bytes and at least one more byte, rounded up to a
        // multiple of four: n = 7 gives 13 & ~3 = 12, and n = 4 gives 10 & ~3 = 8.
        const size_t size = (n + 6) & ~size_t{3};
        if (static_cast<size_t>(qend - q) < size) return false;
        const char* s = reinterpret_cast<const char*>(q + 2);
        // The text ends at its first zero byte, at n or at max, whichever comes first. The cursor
        // still moves by the full size, so a shortened text does not shift the fields after it.
        const size_t taken = strnlen(s, std::min(n, max));
        if (out != nullptr) out->assign(s, taken);
        if (fixed != nullptr) {
            std::memcpy(fixed, s, taken);
            fixed[taken] = 0;
        }
        q += size;
        return true;
    };
    // The texts have no offsets of their own, so they must be read in frame order: these three,
    // then the ten call variables. SIZE_MAX leaves n as the only length limit.
    if (!str(&d->ani, nullptr, SIZE_MAX) || !str(&d->corrData, nullptr, SIZE_MAX) ||
        !str(&d->uniqueId, nullptr, SIZE_MAX))
        return false;
    for (int v = 0; v < 10; ++v) {
        if (!str(nullptr, d->pv[v], 40)) return false;
    }
    return true;
}

using bench_in_turn::Time;

void BM_CSTAFrameDecodeVsHandWritten(benchmark::State& state) {
    const std::vector<uint8_t> frame = DeliveredFrame();
    const uint8_t* begin = frame.data();
    const uint8_t* end = frame.data() + frame.size();
    // Each side reuses one image for all its frames, so creating an image is not part of either
    // time.
    CSTAImage image;
    CSTAImage baselineImage;
    double project = 0;
    double baseline = 0;
    int64_t projectRead = 0;
    int64_t baselineRead = 0;
    for (auto _ : state) {
        double p = 0;
        double b = 0;
        for (int block = 0; block < kFrames / kBlock; ++block) {
            p += Time([&] {
                for (int i = 0; i < kBlock; ++i) {
                    int32_t peripheral = 0;
                    // A frame that is not read is skipped and not counted, which shows up in the
                    // comparison of the two counts at the end.
                    if (!ReadCSTAEventBody(begin, end, &peripheral, &image, nullptr)) continue;
                    CSTADeliveredEvent_PD delivered(image.Area2());
                    projectRead += delivered.IsValid() ? 1 : 0;
                    benchmark::DoNotOptimize(delivered.GetText(CSTADeliveredEvent_PD::kANI));
                }
            });
            b += Time([&] {
                for (int i = 0; i < kBlock; ++i) {
                    // Constructed anew for each frame, so creating and destroying its strings is
                    // part of the baseline's time.
                    Delivered delivered;
                    baselineRead += HandDecode(begin, end, &baselineImage, &delivered) ? 1 : 0;
                    benchmark::DoNotOptimize(delivered.ani.data());
                }
            });
        }
        // Only the project's time is reported as the iteration time, so the items per second are
        // the project's. The baseline's rate has its own counter.
        state.SetIterationTime(p);
        project += p;
        baseline += b;
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.counters["ratio"] = baseline > 0 ? project / baseline : 0;
    state.counters["baseline_frames_per_s"] =
        benchmark::Counter(baseline > 0 ? static_cast<double>(state.iterations()) * kFrames / baseline : 0);
    if (projectRead != baselineRead)
        state.SkipWithError("the decoder and the baseline read different frames");
}
// UseManualTime makes the library take the value given to SetIterationTime; otherwise the reported
// time would cover the baseline's blocks as well.
BENCHMARK(BM_CSTAFrameDecodeVsHandWritten)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();
