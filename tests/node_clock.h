// Clock ticks and reading the output of the processes of an end-to-end node test: a tick is a clock message
// (class 0, type 2) sent through xrb-sim into a side's ordered input, one second after the last.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "config/decoders/config_rows_test_support.h"
#include "platform/byte_order.h"
#include "xrb-sim/xrb_sim_fixture.h"

namespace node_clock {

constexpr uint64_t kSecond = 10000000ull;

// Whether `line` is xrb-sim's "ordered" line of a clock tick (class 0, type 2). Peers send into the same
// input meanwhile (a QTF's heartbeat, say): their "ordered" lines tell nothing about the tick.
inline bool IsOrderedTick(const std::string& line) {
    long vtime = 0;
    int messageClass = -1, type = -1, source = -1;
    return std::sscanf(line.c_str(), "ordered %ld %d %d %d", &vtime, &messageClass, &type, &source) == 4 &&
           messageClass == 0 && type == 2;
}

// Sends `time` as a clock tick to `handle` → true once xrb-sim has ordered it: what a peer sends after
// that comes after the tick in the sides' input.
inline bool TickAt(xrbsim::XrbSimProcess& sim, int handle, uint64_t time) {
    uint8_t body[12] = {};
    platform::StoreU64(body, time);
    config_rows_test::Row tick;
    tick.bytes.assign(body, body + sizeof body);
    const size_t from = sim.LineCount();
    sim.Send("send " + std::to_string(handle) + " 0 2 " + tick.Hex());
    return !sim.WaitUntil(IsOrderedTick, nullptr, from).empty();
}

// Moves *now on a second and sends it as a clock tick to `handle`.
inline bool Tick(xrbsim::XrbSimProcess& sim, int handle, uint64_t* now) {
    return TickAt(sim, handle, *now += kSecond);
}

// How many of the lines of `p` contain `text`.
inline int Count(xrbsim::ChildProcess& p, const std::string& text) {
    const auto lines = p.Lines();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    }));
}

// Ticks one second at a time until `seen` holds, giving the processes up to 100 ms of wall time after each
// tick (at most `limit` ticks; after the last one they get the fixture's wait limit, as a slow machine may
// still be taking the ticks sent) → the number of ticks it took, or -1.
// `beforeTick` (when set) runs before each tick (a peer that a live node would hear from at that pace).
inline int TickUntilSeen(xrbsim::XrbSimProcess& sim, int handle, uint64_t* now,
                         const std::function<bool()>& seen, int limit,
                         const std::function<void()>& beforeTick = nullptr) {
    for (int i = 1; i <= limit; ++i) {
        if (beforeTick) beforeTick();
        if (!Tick(sim, handle, now)) return -1;
        const auto wait = i < limit ? std::chrono::milliseconds(100) : xrbsim::kWaitLimit;
        for (const auto until = std::chrono::steady_clock::now() + wait;;) {
            if (seen()) return i;
            if (std::chrono::steady_clock::now() > until) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return -1;
}

// Ticks as TickUntilSeen does until every process shows `text` `times` times → the number of ticks it took,
// or -1.
inline int TickUntil(xrbsim::XrbSimProcess& sim, int handle, uint64_t* now,
                     const std::vector<xrbsim::ChildProcess*>& processes, const std::string& text, int times,
                     int limit, const std::function<void()>& beforeTick = nullptr) {
    return TickUntilSeen(
        sim, handle, now,
        [&] {
            return std::all_of(processes.begin(), processes.end(),
                               [&](xrbsim::ChildProcess* p) { return Count(*p, text) >= times; });
        },
        limit, beforeTick);
}

// The clock ticks (class 0, type 2) that xrb-sim ordered after the input that brought the first message of
// `messageClass` and `type` from `source`, up to the input that brought the second (xrb-sim's "ordered" and
// "data" lines under --log-messages; waiting up to the fixture's limit for xrb-sim's lines to show both) →
// their number, or -1 when fewer than two were sent. It counts the node's own time between the two, however
// late the test saw them.
inline int TicksBetweenFirstTwoSends(xrbsim::ChildProcess& sim, int source, int messageClass, int type) {
    for (const auto until = std::chrono::steady_clock::now() + xrbsim::kWaitLimit;;) {
        std::vector<long> sent;
        std::vector<long> ticks;
        for (const std::string& line : sim.Lines()) {
            int from = 0, to = 0, c = 0, t = 0, s = 0;
            long vtime = 0;
            if (std::sscanf(line.c_str(), "data %d %d %d %d %ld", &from, &to, &c, &t, &vtime) == 5) {
                if (from == source && c == messageClass && t == type) sent.push_back(vtime);
            } else if (std::sscanf(line.c_str(), "ordered %ld %d %d %d", &vtime, &c, &t, &s) == 4 && c == 0 &&
                       t == 2) {
                ticks.push_back(vtime);
            }
        }
        if (sent.size() >= 2)
            return static_cast<int>(std::count_if(
                ticks.begin(), ticks.end(), [&](long vtime) { return vtime > sent[0] && vtime <= sent[1]; }));
        if (std::chrono::steady_clock::now() > until) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace node_clock
