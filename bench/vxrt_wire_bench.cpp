// VXRT wire codec: encode and decode of a filled NEW_CALL and CONNECT through the item lists, each next
// to a hand-written coder of the same items (same checks of the room before each item) timed in the
// same iteration (thread CPU time; the two sides alternate which runs first). Counter `ratio` = item-list
// codec time / hand-written time; read the median of the repetitions.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "in_turn.h"
#include "messages/central/vxrt/vxrt_messages.h"
#include "messages/central/vxrt/vxrt_wire.h"
#include "platform/byte_order.h"

namespace {

using namespace vxrt;

// Discards refusals: the codec's calls take a reporter, and this one adds no reporting work to the
// timed loops.
struct NullReporter : VXRTReporter {
    void Refused(uint32_t, int32_t, size_t) override {}
};

// The hand-written coder's cursor: one direction, a check of the room before each item.
struct Cursor {
    uint8_t* wire;
    // Room in wire: the whole buffer when encoding, but only the encoded byte count when decoding.
    size_t length;
    // Points 8 bytes past the start of the internal buffer; Header reaches back over those 8 bytes
    // for the message type.
    uint8_t* body;
    bool encoding;
    size_t pos = 0;
    bool ok = true;

    // A failure is sticky: once ok is false every later item is refused as well, so pos stops and
    // neither buffer is written again.
    bool Room(size_t n) {
        ok = ok && n <= length - pos;
        return ok;
    }
    // The wire width and the memory width may differ. Both copies go through the low bytes of a
    // zeroed 32-bit value, which relies on a little-endian host; encoding into a narrower width
    // drops the high bytes.
    void Int(size_t at, size_t wireWidth, size_t memory) {
        if (!Room(wireWidth)) return;
        if (encoding) {
            uint32_t v = 0;
            std::memcpy(&v, body + at, memory);
            std::memcpy(wire + pos, &v, wireWidth);
        } else {
            uint32_t v = 0;
            std::memcpy(&v, wire + pos, wireWidth);
            // Two-byte items are signed: 0xFFFF from the wire becomes -1 in a four-byte field.
            // One-byte items are not extended, so 0xFF becomes 255.
            if (wireWidth == 2) v = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v)));
            std::memcpy(body + at, &v, memory);
        }
        pos += wireWidth;
    }
    void Text4(size_t at, size_t width) {
        const uint8_t* from = encoding ? body + at : wire + pos;
        // The width includes the terminator. When decoding, the scan also stops at the end of the
        // wire: with 10 bytes left and no zero among them, n is 10 and the check for 11 bytes then
        // fails.
        size_t limit = encoding ? width - 1 : std::min(width - 1, length - pos);
        size_t n = strnlen(reinterpret_cast<const char*>(from), limit);
        if (!Room(n + 1)) return;
        if (encoding) {
            std::memcpy(wire + pos, body + at, n);
            wire[pos + n] = 0;
        } else {
            std::memcpy(body + at, wire + pos, n);
            body[at + n] = 0;
        }
        pos += n + 1;
        Align();
    }
    void Align() {
        // Counts from the start of the message. At pos 149 the pad is (4 - 1) % 4 = 3, giving 152;
        // the outer remainder turns a pad of 4 into 0 when pos is already aligned.
        size_t pad = (4 - pos % 4) % 4;
        if (!Room(pad)) return;
        if (encoding) std::memset(wire + pos, 0, pad);
        pos += pad;
    }
    // Covers 4 * 2 + 7 * 4 = 36 bytes in memory and on the wire, so blocks at 40 and 76 lie back
    // to back.
    void Ids(size_t at) {
        for (size_t i = 0; i < 4; ++i) Int(at + 2 * i, 2, 2);
        for (size_t i = 0; i < 7; ++i) Int(at + 8 + 4 * i, 4, 4);
    }
    void Ecc(size_t lengthAt) {
        Int(lengthAt, 2, 4);
        int32_t n = 0;
        // Reads the length back from the body, where Int has just stored it when decoding, so both
        // directions share the checks below.
        std::memcpy(&n, body + lengthAt, 4);
        // The bytes follow the length field directly. In NEW_CALL they start at 868, and 2000 of
        // them end at 2868, where the next field begins; a larger length would overwrite it.
        if (!ok || n > 2000) {
            ok = false;
            return;
        }
        // A zero or negative length means no bytes and is not a failure.
        if (n <= 0 || !Room(static_cast<size_t>(n))) return;
        if (encoding) {
            std::memcpy(wire + pos, body + lengthAt + 4, static_cast<size_t>(n));
        } else {
            std::memcpy(body + lengthAt + 4, wire + pos, static_cast<size_t>(n));
        }
        pos += static_cast<size_t>(n);
    }
    void Header() {
        if (encoding) {
            if (!Room(2)) return;
            platform::StoreU16(wire, static_cast<uint16_t>(platform::LoadU32(body - 8)));
        }
        // Decoding steps over the type without reading it, since the caller has already chosen the
        // message's function.
        pos = 2;
        Int(0, 2, 4);
        Int(4, 2, 4);
        Int(8, 4, 4);
        Int(12, 4, 4);
    }
};

// The order of calls is the order on the wire, not in memory, and serves both directions. The
// integers before the first text end at 128, so that text starts aligned.
void HandNewCall(Cursor& c) {
    c.Header();
    for (size_t at : {16, 20, 24, 28, 32, 36, 296, 304}) c.Int(at, 4, 4);
    c.Ids(40);
    c.Ids(76);
    c.Int(112, 2, 2);
    c.Int(114, 2, 2);
    c.Int(239, 1, 1);
    c.Int(240, 1, 1);
    for (size_t at : {300, 316, 308, 312}) c.Int(at, 1, 4);
    c.Text4(116, 41);
    c.Text4(157, 41);
    c.Text4(198, 41);
    c.Text4(241, 13);
    c.Text4(254, 41);
    c.Text4(320, 132);
    // Ten slots of 41 bytes each run from 452 to 862; two unused bytes then bring the length field
    // to 864.
    for (size_t i = 0; i < 10; ++i) c.Text4(452 + 41 * i, 41);
    c.Ecc(864);
    c.Int(2868, 4, 4);
    c.Int(2872, 4, 4);
    c.Text4(2876, 33);
    c.Text4(2909, 129);
    c.Text4(3038, 51);
    c.Text4(3089, 33);
    c.Int(3124, 4, 4);
    c.Text4(3128, 256);
    c.Int(3384, 4, 4);
    c.Text4(3388, 33);
    for (size_t at : {3424, 3428, 3432}) c.Int(at, 4, 4);
    c.Text4(3436, 41);
    c.Int(3478, 2, 2);
    c.Int(3480, 2, 2);
    c.Int(3482, 2, 2);
    c.Int(3484, 4, 4);
}

void HandConnect(Cursor& c) {
    c.Header();
    for (size_t at : {16, 24, 28, 32, 36, 40, 44, 48, 52}) c.Int(at, 4, 4);
    c.Text4(56, 33);
    c.Text4(89, 40);
    c.Ids(1248);
    c.Ids(1284);
    c.Int(1320, 2, 2);
    c.Int(1322, 2, 2);
    for (size_t at : {20, 172, 308, 1244, 1324}) c.Int(at, 1, 4);
    c.Int(3978, 1, 1);
    c.Int(1328, 4, 4);
    c.Int(3980, 4, 4);
    c.Int(3984, 1, 1);
    for (size_t at : {3988, 3992, 3996}) c.Int(at, 4, 4);
    for (size_t i = 0; i < 10; ++i) c.Int(312 + 4 * i, 1, 4);
    // The integers since the last text take 113 bytes from an aligned position, so three bytes of
    // padding are needed here before the next text.
    c.Align();
    c.Text4(129, 40);
    c.Text4(176, 132);
    for (size_t i = 0; i < 10; ++i) c.Text4(352 + 48 * i, 48);
    for (size_t i = 0; i < 10; ++i) c.Text4(832 + 41 * i, 41);
    c.Ecc(1332);
    c.Text4(3336, 41);
    c.Text4(3377, 40);
    c.Text4(3417, 40);
    c.Align();
    c.Int(3460, 4, 4);
    c.Int(3464, 4, 4);
    c.Text4(3468, 33);
    c.Text4(3501, 129);
    c.Text4(3630, 51);
    c.Text4(3681, 256);
    c.Text4(3937, 41);
}

// A message filled as a routed call fills it: numbers, variables, a 300-byte context image.
std::vector<uint8_t> Internal(int32_t type) {
    std::unique_ptr<VXRTBaseMSG> msg = NewVXRTMessage(type);
    msg->SetRoutingClientAndPeripheralID(5000, 5001);
    for (const VXRTField* field : msg->GetInfo().fields) {
        for (int32_t e = 0; e < field->count; ++e) {
            // Half the width leaves room for the terminator: a 41-byte field gets 20 characters.
            if (field->kind == FieldKind::Text) msg->SetText(*field, std::string(field->width / 2, 'v'), e);
            if (field->kind == FieldKind::Int32) msg->SetInt(*field, 1000 + field->offset, e);
        }
    }
    std::vector<uint8_t> internal(kInternalBufferSize, 0);
    std::memcpy(internal.data(), msg->GetBuffer(), 8);
    msg->CopyBody(internal.data() + 8);
    const VXRTField& length = *msg->GetInfo().eccLength;
    // Must come after CopyBody, which would otherwise overwrite the length and the image.
    platform::StoreU32(internal.data() + 8 + length.offset, 300);
    uint8_t* image = internal.data() + 8 + length.offset + 4;
    // Each entry is a four-byte number and "value" with its terminator, 10 bytes; 30 entries fill
    // the 300 announced.
    for (int i = 0; i < 30; ++i) {
        platform::StoreU32(image + 10 * i, static_cast<uint32_t>(i + 1));
        std::memcpy(image + 10 * i + 4, "value", 6);
    }
    return internal;
}

template <void (*Hand)(Cursor&)>
void Encode(benchmark::State& state, int32_t type) {
    std::vector<uint8_t> internal = Internal(type);
    uint8_t wire[8192];
    NullReporter reporter;
    size_t n = 0;
    auto runCodec = [&] {
        for (int i = 0; i < 100; ++i) {
            n = EncodeWZUMsg(internal.data(), internal.size(), wire, sizeof(wire), reporter);
            benchmark::DoNotOptimize(wire);
        }
    };
    auto runHand = [&] {
        for (int i = 0; i < 100; ++i) {
            // A new cursor for each message, because pos and ok carry over from item to item.
            Cursor c{wire, sizeof(wire), internal.data() + 8, true};
            Hand(c);
            benchmark::DoNotOptimize(c.pos);
            benchmark::DoNotOptimize(wire);
        }
    };
    bench_in_turn::RunInTurn(state, runCodec, runHand);
    state.counters["bytes"] = static_cast<double>(n);
}

template <void (*Hand)(Cursor&)>
void Decode(benchmark::State& state, int32_t type) {
    std::vector<uint8_t> internal = Internal(type);
    uint8_t wire[8192];
    NullReporter reporter;
    // Encoded once, outside the timed part; both decoders read these same n bytes.
    size_t n = EncodeWZUMsg(internal.data(), internal.size(), wire, sizeof(wire), reporter);
    std::vector<uint8_t> out(kInternalBufferSize, 0);
    platform::StoreU16(out.data() + kHeaderRevision, kVXRTRevision);  // the layout is chosen by it
    auto runCodec = [&] {
        for (int i = 0; i < 100; ++i) {
            DecodeWZUMsg(wire, n, out.data(), out.size(), reporter);
            benchmark::DoNotOptimize(out.data());
        }
    };
    auto runHand = [&] {
        for (int i = 0; i < 100; ++i) {
            Cursor c{wire, n, out.data() + 8, false};
            Hand(c);
            benchmark::DoNotOptimize(c.pos);
            benchmark::DoNotOptimize(out.data());
        }
    };
    bench_in_turn::RunInTurn(state, runCodec, runHand);
    state.counters["bytes"] = static_cast<double>(n);
}

void BM_EncodeNewCall(benchmark::State& state) {
    Encode<HandNewCall>(state, NEW_CALL);
}
void BM_DecodeNewCall(benchmark::State& state) {
    Decode<HandNewCall>(state, NEW_CALL);
}
void BM_EncodeConnect(benchmark::State& state) {
    Encode<HandConnect>(state, CONNECT);
}
void BM_DecodeConnect(benchmark::State& state) {
    Decode<HandConnect>(state, CONNECT);
}
BENCHMARK(BM_EncodeNewCall)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_DecodeNewCall)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_EncodeConnect)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_DecodeConnect)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();
