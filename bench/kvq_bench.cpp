// KVQ catalogue codec: a filled SNAPSHOT_TASK_RESP (15 fixed fields, 13 floating strings, an ECC block and
// UniqueInstanceID) written and read through the catalogue row, next to a hand-written coder of the same
// image (same bounds checks) timed in the same iteration. Counter `ratio` = catalogue time / hand time.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "in_turn.h"
#include "messages/peripheral/kvq/kvq_msg.h"
#include "platform/byte_order.h"

namespace {

using bench_in_turn::ThreadSeconds;
KVQMsg Filled() {
    KVQMsg msg(KVQ_SNAPSHOT_TASK_RESP);
    msg.SetInt(KVQField::InvokeID, 17);
    msg.SetInt(KVQField::MRDID, 5001);
    msg.SetInt(KVQField::HZXAgentID, 7002);
    msg.SetTaskID(KVQField::TaskID, {151000, 42, 1});
    msg.SetInt(KVQField::TaskState, 3);
    msg.SetText(KVQField::ScriptSelector, "Chat.Support");
    msg.SetText(KVQField::ApplicationString1, "application one");
    // Relies on the ten call variable enumerators following one another without a gap: i = 9 sets
    // the field numbered CallVariable1 + 9.
    for (int i = 0; i < 10; ++i) {
        msg.SetText(static_cast<KVQField>(static_cast<int>(KVQField::CallVariable1) + i),
                    "call variable " + std::to_string(i));
    }
    std::vector<uint8_t> ecc(300, 0x41);
    msg.SetECC(300, ecc.data());
    msg.SetUniqueInstanceID("desktop-0001");
    return msg;
}

// The same message as a hand-written coder keeps it.
struct HandSnapshot {
    // The first 68 bytes of the image, kept raw: the hand-written coder moves them in one copy and
    // converts no field.
    std::array<uint8_t, 68> fixed{};
    std::array<std::string, 13> strings;
    // HandRead keeps this from 0 to 2000. HandWrite copies this many bytes out of ecc without a
    // check of its own, so the limit must match the array's size.
    int32_t eccLength = 0;
    std::array<uint8_t, 2000> ecc{};
    std::string uid;
};

// Writes a 16-bit length, the characters and zeros up to a multiple of 4, then returns the place
// for the next item. Adding 6 before rounding down leaves room for the length and at least one
// zero: 12 characters take 18 & ~3 = 16 bytes, 14 take 20 and an empty string takes 4. The caller
// provides the room, and s must not exceed 65535 characters.
uint8_t* HandWriteString(uint8_t* out, const std::string& s) {
    const size_t space = (s.size() + 6) & ~size_t{3};
    platform::StoreU16(out, static_cast<uint16_t>(s.size()));
    std::memcpy(out + 2, s.data(), s.size());
    std::memset(out + 2 + s.size(), 0, space - 2 - s.size());
    return out + space;
}

size_t HandWrite(const HandSnapshot& m, uint8_t* out) {
    uint8_t* p = out;
    std::memcpy(p, m.fixed.data(), 68);
    p += 68;
    for (const std::string& s : m.strings) p = HandWriteString(p, s);
    // A 4-byte length and the data, rounded up to a multiple of 4 with no terminating zero: 300
    // bytes take 307 & ~3 = 304, and 301 would take 308 with three zeros.
    const size_t space = static_cast<size_t>((m.eccLength + 7) & ~3);
    platform::StoreU32(p, static_cast<uint32_t>(m.eccLength));
    std::memcpy(p + 4, m.ecc.data(), static_cast<size_t>(m.eccLength));
    std::memset(p + 4 + m.eccLength, 0, space - 4 - static_cast<size_t>(m.eccLength));
    p += space;
    p = HandWriteString(p, m.uid);
    return static_cast<size_t>(p - out);
}

// Moves p past the string on success; on false, p and s are unchanged. The text ends at the first
// zero, so a zero inside the stored length shortens it.
bool HandReadString(const uint8_t*& p, const uint8_t* end, std::string& s) {
    if (end - p < 2) return false;
    const int32_t space = (platform::LoadU16(p) + 6) & ~3;
    if (space > end - p) return false;
    const auto* nul = static_cast<const uint8_t*>(std::memchr(p + 2, 0, static_cast<size_t>(space - 2)));
    if (nul == nullptr) return false;
    s.assign(reinterpret_cast<const char*>(p + 2), static_cast<size_t>(nul - p - 2));
    p += space;
    return true;
}

bool HandRead(HandSnapshot& m, const uint8_t* p, const uint8_t* end) {
    if (end - p < 68) return false;
    std::memcpy(m.fixed.data(), p, 68);
    p += 68;
    for (std::string& s : m.strings) {
        if (!HandReadString(p, end, s)) return false;
    }
    if (end - p < 4) return false;
    const auto n = static_cast<int32_t>(platform::LoadU32(p));
    // A length with the top bit set turns negative and is refused before any arithmetic uses it.
    if (n < 0 || n > end - p - 4) return false;
    m.eccLength = n < 2000 ? n : 2000;
    std::memcpy(m.ecc.data(), p + 4, static_cast<size_t>(m.eccLength));
    // Steps by the full n, not the capped eccLength, so the string after a block of more than 2000
    // bytes is still found.
    p += (n + 7) & ~3;
    return HandReadString(p, end, m.uid);
}

void BM_KVQWriteSnapshotTaskResp(benchmark::State& state) {
    const KVQMsg msg = Filled();
    std::vector<uint8_t> image(static_cast<size_t>(msg.GetLength()));
    msg.Serialize(image.data());
    HandSnapshot hand;
    // Takes the content from the catalogue's own image, so both writers produce the same message.
    HandRead(hand, image.data(), image.data() + image.size());
    uint8_t out[4096];
    double codec = 0, baseline = 0;
    for (auto _ : state) {
        double t = ThreadSeconds();
        for (int i = 0; i < 100; ++i) {
            // Timed together with Serialize because HandWrite also yields the length, as its
            // return value.
            const int32_t length = msg.GetLength();
            benchmark::DoNotOptimize(length);
            msg.Serialize(out);
            benchmark::DoNotOptimize(out);
        }
        codec += ThreadSeconds() - t;
        t = ThreadSeconds();
        for (int i = 0; i < 100; ++i) {
            const size_t n = HandWrite(hand, out);
            benchmark::DoNotOptimize(n);
            benchmark::DoNotOptimize(out);
        }
        baseline += ThreadSeconds() - t;
    }
    state.counters["bytes"] = static_cast<double>(image.size());
    state.counters["ratio"] = baseline > 0 ? codec / baseline : 0;
}

void BM_KVQReadSnapshotTaskResp(benchmark::State& state) {
    const KVQMsg filled = Filled();
    std::vector<uint8_t> image(static_cast<size_t>(filled.GetLength()));
    filled.Serialize(image.data());
    KVQMsg msg(KVQ_SNAPSHOT_TASK_RESP);
    HandSnapshot hand;
    double codec = 0, baseline = 0;
    for (auto _ : state) {
        double t = ThreadSeconds();
        for (int i = 0; i < 100; ++i) {
            const bool ok = msg.Read(image.data(), image.data() + image.size(), nullptr);
            benchmark::DoNotOptimize(ok);
        }
        codec += ThreadSeconds() - t;
        t = ThreadSeconds();
        for (int i = 0; i < 100; ++i) {
            const bool ok = HandRead(hand, image.data(), image.data() + image.size());
            benchmark::DoNotOptimize(ok);
        }
        baseline += ThreadSeconds() - t;
    }
    state.counters["bytes"] = static_cast<double>(image.size());
    state.counters["ratio"] = baseline > 0 ? codec / baseline : 0;
}

// No manual time is set, so the framework's own time covers both coders; only `ratio` separates
// them.
BENCHMARK(BM_KVQWriteSnapshotTaskResp);
BENCHMARK(BM_KVQReadSnapshotTaskResp);

}  // namespace

BENCHMARK_MAIN();
