// WZU routing-client codec: encode and decode of a filled CALL_ROUTE_REQ and CALL_TRANSFER_REQ through the
// item tables, each next to a hand-written coder of the same items (the same room checks before each item,
// the same bounds on the internal body) timed in the same iteration (thread CPU time; the two sides
// alternate which runs first). Counter `ratio` = table codec time / hand-written time; read the median of
// the repetitions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "in_turn.h"
#include "messages/central/rc/wzu_rc_codec.h"
#include "platform/byte_order.h"

namespace {

using namespace wzu_rc;

// Drops the refusal text, so a message the codec refuses prints nothing from here.
struct NullReporter : WZUReporter {
    void Refused(const char*) override {}
};

// The hand-written coder: one direction, a check of the room before each item and of the body bounds.
struct Cursor {
    uint8_t* wire;
    size_t length;
    uint8_t* body;
    size_t bodyLength;
    bool encoding;
    // Offset of the next item from the start of the message. Alignment is reckoned from it, so it
    // has to count the type word as well.
    size_t pos = 0;
    // Sticky: once a check fails, each later Int, Text4 or Align leaves without copying, so the
    // item lists need no tests between calls.
    bool ok = true;

    bool Room(size_t n) {
        // Subtracting from length keeps a large n from overflowing a sum, but needs pos <= length,
        // since size_t would wrap. Exactly filling the buffer is allowed.
        ok = ok && n <= length - pos;
        return ok;
    }
    // Copies the bytes as they stand in either direction, with no byte swap, so the internal body
    // and the wire hold an integer in the same order.
    void Int(size_t at, size_t width) {
        if (!ok || at + width > bodyLength || !Room(width)) {
            ok = false;
            return;
        }
        if (encoding) {
            std::memcpy(wire + pos, body + at, width);
        } else {
            std::memcpy(body + at, wire + pos, width);
        }
        pos += width;
    }
    // Sends a fixed-width body field as its characters, one zero and padding to a multiple of 4.
    // With pos at 12, "8005551234" takes 10 + 1 bytes to reach 23, and one pad byte brings it to
    // 24.
    void Text4(size_t at, size_t width) {
        if (!ok || at + width > bodyLength) {
            ok = false;
            return;
        }
        const uint8_t* from = encoding ? body + at : wire + pos;
        // One byte of the field is kept for the terminator. Decoding is also held to the bytes
        // left; if they contain no zero, n equals that rest and the Room(n + 1) check fails.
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
        // The outer remainder turns 4 into 0 when pos is already aligned: 47 gives 1, 48 gives 0.
        size_t pad = (4 - pos % 4) % 4;
        if (!Room(pad)) return;
        // Padding is zeroed on encoding so that no old buffer bytes go out; decoding skips it
        // unread.
        if (encoding) std::memset(wire + pos, 0, pad);
        pos += pad;
    }
    // Has to come first, as it writes at the start of the wire and sets pos. Decoding steps over
    // the type without comparing it.
    void Type(int32_t type) {
        if (encoding) {
            if (!Room(2)) return;
            platform::StoreU16(wire, static_cast<uint16_t>(type));
        }
        pos = 2;
    }
};

// The first argument of each call is a body offset, and the order of calls is the wire order. Gaps
// in the body, such as bytes 2 and 3, are not sent.
void HandRouteReq(Cursor& c) {
    c.Type(CALL_ROUTE_REQ);
    c.Int(0, 2);
    c.Int(4, 4);
    c.Int(8, 4);
    c.Text4(12, 40);
    c.Text4(52, 40);
    c.Text4(92, 40);
    c.Int(132, 4);
    c.Int(136, 1);
    c.Int(137, 1);
    c.Int(140, 1);
    // Three single bytes leave pos off a 4-byte boundary, and Int does not align by itself.
    c.Align();
    c.Text4(146, 8);
    c.Int(156, 4);
    for (size_t i = 0; i < 10; ++i) c.Text4(160 + 40 * i, 40);
}

// Five integers precede the texts here instead of two, so from the first text on each body offset
// is 12 higher than in HandRouteReq.
void HandTransferReq(Cursor& c) {
    c.Type(CALL_TRANSFER_REQ);
    c.Int(0, 2);
    for (size_t at : {4, 8, 12, 16, 20}) c.Int(at, 4);
    c.Text4(24, 40);
    c.Text4(64, 40);
    c.Text4(104, 40);
    c.Int(144, 4);
    c.Int(148, 1);
    c.Int(149, 1);
    c.Int(152, 1);
    c.Align();
    c.Text4(158, 8);
    c.Int(168, 4);
    for (size_t i = 0; i < 10; ++i) c.Text4(172 + 40 * i, 40);
}

// A request filled as a routing client fills one: numbers, dialed number and ANI, half-full variables.
std::vector<uint8_t> Internal(int32_t type) {
    // Zero filling makes the fields not set below empty texts or zero integers, which are still
    // coded.
    std::vector<uint8_t> internal(kInternalSize, 0);
    platform::StoreU32(internal.data(), static_cast<uint32_t>(type));
    platform::StoreU16(internal.data() + 4, 0x1261);
    uint8_t* body = internal.data() + kHeaderSize;
    const size_t first = type == CALL_ROUTE_REQ ? 12 : 24;
    const size_t vars = type == CALL_ROUTE_REQ ? 160 : 172;
    // Each integer gets 1000 plus its offset: 1004 and 1008 for a route request, 1004 to 1020 for
    // a transfer request.
    for (size_t at = 4; at < first; at += 4) platform::StoreU32(body + at, static_cast<uint32_t>(1000 + at));
    // The 11 bytes include the terminating zero.
    std::memcpy(body + first, "8005551234", 11);
    std::memcpy(body + first + 40, "4155550000", 11);
    for (size_t i = 0; i < 10; ++i) std::memcpy(body + vars + 40 * i, "variable value of 20", 21);
    return internal;
}

template <void (*Hand)(Cursor&)>
void Encode(benchmark::State& state, int32_t type) {
    std::vector<uint8_t> internal = Internal(type);
    uint8_t wire[2048];
    NullReporter reporter;
    size_t n = 0;
    auto runCodec = [&] {
        for (int i = 0; i < 100; ++i) {
            n = EncodeWZURCMsg(internal.data(), internal.size(), wire, sizeof(wire), reporter);
            benchmark::DoNotOptimize(wire);
        }
    };
    auto runHand = [&] {
        for (int i = 0; i < 100; ++i) {
            // A new cursor per pass puts pos back to 0 and ok back to true.
            Cursor c{wire, sizeof(wire), internal.data() + kHeaderSize, kRCBodySize, true};
            Hand(c);
            benchmark::DoNotOptimize(c.pos);
            benchmark::DoNotOptimize(wire);
        }
    };
    bench_in_turn::RunInTurn(state, runCodec, runHand);
    // The size comes from the table codec's last pass; the hand-written size is not compared with
    // it.
    state.counters["bytes"] = static_cast<double>(n);
}

template <void (*Hand)(Cursor&)>
void Decode(benchmark::State& state, int32_t type) {
    std::vector<uint8_t> internal = Internal(type);
    uint8_t wire[2048];
    NullReporter reporter;
    // Encoded once ahead of the timed runs, so both decoders read the same n bytes.
    size_t n = EncodeWZURCMsg(internal.data(), internal.size(), wire, sizeof(wire), reporter);
    std::vector<uint8_t> out(kInternalSize, 0);
    platform::StoreU16(out.data() + 4, 0x1261);
    auto runCodec = [&] {
        for (int i = 0; i < 100; ++i) {
            DecodeWZURCMsg(wire, n, out.data(), out.size(), reporter);
            benchmark::DoNotOptimize(out.data());
        }
    };
    auto runHand = [&] {
        for (int i = 0; i < 100; ++i) {
            Cursor c{wire, n, out.data() + kHeaderSize, kRCBodySize, false};
            Hand(c);
            benchmark::DoNotOptimize(c.pos);
            benchmark::DoNotOptimize(out.data());
        }
    };
    bench_in_turn::RunInTurn(state, runCodec, runHand);
    state.counters["bytes"] = static_cast<double>(n);
}

void BM_EncodeRouteReq(benchmark::State& state) {
    Encode<HandRouteReq>(state, CALL_ROUTE_REQ);
}
void BM_DecodeRouteReq(benchmark::State& state) {
    Decode<HandRouteReq>(state, CALL_ROUTE_REQ);
}
void BM_EncodeTransferReq(benchmark::State& state) {
    Encode<HandTransferReq>(state, CALL_TRANSFER_REQ);
}
void BM_DecodeTransferReq(benchmark::State& state) {
    Decode<HandTransferReq>(state, CALL_TRANSFER_REQ);
}
BENCHMARK(BM_EncodeRouteReq)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_DecodeRouteReq)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_EncodeTransferReq)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_DecodeTransferReq)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();
