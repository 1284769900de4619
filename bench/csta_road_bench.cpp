// CSTA events of the main road of a call through the dispatcher and the call model on the main thread,
// against a hand-written baseline, measured in the same run: each iteration runs 1,000 calls of five
// framed events each (delivered at a station, established, held, retrieved, connection cleared; the body
// of QTF message type 7 as a QTF sends it). The project reads each frame into the image as the QTF intake
// does (nothing of the earlier event left behind the record) and hands it to the CSTA event dispatcher, whose
// handlers create, move and end the call in the call model (no CTI clients). The baseline decodes the same
// frames with code written for these five events (header, connection, state, cause and the station's
// extension) and keeps the calls in a plain table keyed by call id. Both sides are timed in thread CPU time,
// in alternating blocks of 100 calls. The peripheral is a call manager's (client type 51), as on the TVL
// road. Reports events per second and `ratio` = project time / baseline time (lower is better), with
// `instruction_ratio` where the machine counts instructions (scripts/bench-instructions elsewhere).
//
// The capture-on variant runs the same road twice in the same run, in alternating blocks: once as above,
// and once with message capture on, each frame handed to a QVOCapture as the intake hands it a received
// message (the record copied into the write queue; the capture's write thread writes the files) before it
// is dispatched. Its `ratio` = capture-on time / capture-off time; `slowdown_pct` = (ratio - 1) x 100.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_maker.h"
#include "controller/qvo_ctrl_block.h"
#include "events/call_road/csta_call_handlers.h"
#include "events/dispatch/csta_dispatcher.h"
#include "events/dispatch/csta_event_body.h"
#include "events/dispatch/csta_lookups.h"
#include "foundation/lnq/lnq_dispatch.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/object/timer_master.h"
#include "in_turn.h"
#include "messages/peripheral/csta/csta_event_template.h"
#include "messages/peripheral/csta/csta_image.h"
#include "messages/peripheral/csta/private_data.h"
#include "model/call/call.h"
#include "model/call/call_model.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_model.h"
#include "operations/capture/qvo_capture.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/machine/temp_dir.h"
#include "transport/xrb/xrb_message.h"

namespace {

constexpr uint64_t kStart = 134'000'000'000'000'000ULL;
constexpr int kCalls = 1'000;
constexpr int kBlock = 100;
constexpr int kEventsPerCall = 5;
constexpr int32_t kPeripheral = 5;

struct Step {
    uint16_t type;
    int32_t state;
    const char* device;   // the event's connection
    const char* station;  // its first device (alerting, answering, holding, retrieving, releasing)
};
constexpr Step kRoad[kEventsPerCall] = {
    {57, CS_ALERTING, "5551234", "2001"}, {59, CS_CONNECT, "2001", "2001"}, {61, CS_HOLD, "2001", "2001"},
    {65, CS_CONNECT, "2001", "2001"},     {56, CS_NULL, "2001", "2001"},
};

// The five frames of the call of that id.
std::vector<std::vector<uint8_t>> RoadFrames(int32_t callID) {
    std::vector<std::vector<uint8_t>> frames;
    for (const Step& step : kRoad) {
        CSTAImage image{};
        image.SetHeader(kPeripheral, 4, step.type);
        InitPrivateData(image.Area1());
        InitPrivateData(image.Area2());
        const CSTAEventBodyLayout* layout = FindBodyLayout(step.type);
        CSTAConnectionRecord connection;
        connection.callID = callID;
        std::snprintf(connection.deviceID, sizeof connection.deviceID, "%s", step.device);
        WriteBodyConnection(image, 0, connection);
        WriteBodyInt32(image, LocalConnectionInfoOffset(*layout), step.state);
        WriteBodyInt32(image, CauseOffset(*layout), 22);
        CSTAExtendedDevice station;
        std::snprintf(station.deviceID, sizeof station.deviceID, "%s", step.station);
        station.deviceIDStatus = kDeviceIDProvided;
        WriteBodyDevice(image, PartOffset(*layout, 1), station);
        // As a QTF frames it: peripheral id, L, A1 0, A2 0, the header, then L bytes from image byte 8.
        const uint32_t length = static_cast<uint32_t>(8 + CauseOffset(*layout) + 4);
        std::vector<uint8_t> frame(22 + length);
        platform::StoreU32(frame.data(), kPeripheral);
        platform::StoreU32(frame.data() + 4, length);
        std::memcpy(frame.data() + 16, image.bytes, 6);
        std::memcpy(frame.data() + 22, image.bytes + 8, length);
        frames.push_back(std::move(frame));
    }
    return frames;
}

// The traces are formatted as in the node but go nowhere.
struct SilentOutputs : LnqOutputs {
    void DisplayEvent(const uint8_t*, int, int) override {}
    void ReportEvent(const uint8_t*) override {}
};

// The baseline's call table.
struct PlainCall {
    int32_t state = 0;
    std::string device;
    std::string extension;
    int32_t cause = 0;
    int32_t changes = 0;
};

// Decodes a frame of one of the five events (body offsets as the dispatcher's layouts give them) and
// applies it to the table → whether the frame was read.
struct Baseline {
    std::unordered_map<int32_t, PlainCall> calls;
    size_t stateAt[66] = {};
    size_t causeAt[66] = {};
    size_t stationAt[66] = {};
    Baseline() {
        for (const Step& step : kRoad) {
            const CSTAEventBodyLayout* layout = FindBodyLayout(step.type);
            stateAt[step.type] = LocalConnectionInfoOffset(*layout);
            causeAt[step.type] = CauseOffset(*layout);
            stationAt[step.type] = PartOffset(*layout, 1);
        }
    }
    bool Apply(const uint8_t* p, const uint8_t* end, CSTAImage* image) {
        if (end - p < 22) return false;
        const int32_t l = static_cast<int32_t>(platform::LoadU32(p + 4));
        const int32_t a1 = static_cast<int32_t>(platform::LoadU32(p + 8));
        const int32_t a2 = static_cast<int32_t>(platform::LoadU32(p + 12));
        if (l < 0 || l > 1304 || a1 < 0 || a1 > 990 || a2 < 0 || a2 > 2872 || end - p < 22 + l + a1 + a2)
            return false;
        std::memcpy(image->bytes, p + 16, 6);
        std::memcpy(image->bytes + 8, p + 22, static_cast<size_t>(l));
        platform::StoreU16(image->Area1() + 32, static_cast<uint16_t>(a1));
        std::memcpy(image->Area1() + 34, p + 22 + l, static_cast<size_t>(a1));
        platform::StoreU16(image->Area2() + 32, static_cast<uint16_t>(a2));
        std::memcpy(image->Area2() + 34, p + 22 + l + a1, static_cast<size_t>(a2));
        const uint16_t type = image->EventType();
        if (image->EventClass() != 4 || type > 65 || stateAt[type] == 0) return false;
        const uint8_t* body = image->Fixed();
        const int32_t callID = static_cast<int32_t>(platform::LoadU32(body));
        const char* device = reinterpret_cast<const char*>(body + 4);
        const int32_t state = static_cast<int32_t>(platform::LoadU32(body + stateAt[type]));
        const int32_t cause = static_cast<int32_t>(platform::LoadU32(body + causeAt[type]));
        const char* station = reinterpret_cast<const char*>(body + stationAt[type]);
        if (type == 56) return calls.erase(callID) == 1;
        PlainCall& call = calls[callID];
        call.state = state;
        call.cause = cause;
        call.device.assign(device, strnlen(device, 64));
        call.extension.assign(station, strnlen(station, 16));
        ++call.changes;
        return true;
    }
};

struct Model {
    Model() {
        LNQSetOutputs(&outputs);
        LNQSetDisplayToScreen(0);
        GlobalInformation* info = GetGlobalInformation();
        info->SetQTFHeartBeat(-1);
        info->SetProfileTimeout(0);
        InitTimers(0, 0, kStart, kStart);
        RegisterPeripheralMaker(&MakeModelPeripheral);
        info->CreateGlobalObject();
        info->CreateQVOCtrlBlock();
        peripheral = dynamic_cast<Peripheral*>(info->GetQVOCB()->AddPeripheral(kPeripheral, "PR1", 51));
        InstallCallModel();
        InstallCstaCallHandlers();
    }
    SilentOutputs outputs;
    Peripheral* peripheral = nullptr;
};

// One model for the process: both benchmarks run their calls through it.
Model* TheModel() {
    static Model* model = new Model;
    return model;
}

void BM_CSTARoadThroughDispatcherVsPlainTable(benchmark::State& state) {
    Model* model = TheModel();
    std::vector<std::vector<std::vector<uint8_t>>> calls;
    for (int32_t i = 0; i < kCalls; ++i) calls.push_back(RoadFrames(1000 + i));
    CSTAImage baselineImage{};
    Baseline baseline;
    bench_in_turn::Totals totals;
    int64_t projectRead = 0;
    int64_t baselineRead = 0;
    int32_t leftOver = 0;
    for (auto _ : state) {
        double p = 0;
        for (int first = 0; first < kCalls; first += kBlock) {
            auto runProject = [&] {
                for (int c = first; c < first + kBlock; ++c) {
                    for (const std::vector<uint8_t>& frame : calls[static_cast<size_t>(c)]) {
                        int32_t peripheral = 0;
                        const CSTAImage* read = ReadProcessCSTAEvent(
                            frame.data(), frame.data() + frame.size(), &peripheral, nullptr);
                        if (read == nullptr) continue;
                        CSTAEvent(*read, read->Area2());
                        ++projectRead;
                    }
                }
            };
            auto runBaseline = [&] {
                for (int c = first; c < first + kBlock; ++c) {
                    for (const std::vector<uint8_t>& frame : calls[static_cast<size_t>(c)])
                        baselineRead +=
                            baseline.Apply(frame.data(), frame.data() + frame.size(), &baselineImage) ? 1 : 0;
                }
            };
            // The side that runs first reads the block's frames from memory, the second finds them in
            // the cache: the order alternates from block to block so that neither side always has it.
            bench_in_turn::Measure mp;
            bench_in_turn::Measure mb;
            if ((first / kBlock) % 2 == 0) {
                mp = bench_in_turn::ProjectSide(runProject);
                mb = bench_in_turn::BaselineSide(runBaseline);
            } else {
                mb = bench_in_turn::BaselineSide(runBaseline);
                mp = bench_in_turn::ProjectSide(runProject);
            }
            p += mp.seconds;
            totals.AddProject(mp);
            totals.AddBaseline(mb);
        }
        leftOver += CSTAGetCallByCallID(*model->peripheral, 1000) != nullptr ? 1 : 0;
        state.SetIterationTime(p);
    }
    const double plain = totals.baseline.seconds;
    state.SetItemsProcessed(state.iterations() * kCalls * kEventsPerCall);
    totals.Report(state);
    state.counters["baseline_events_per_s"] = benchmark::Counter(
        plain > 0 ? static_cast<double>(state.iterations()) * kCalls * kEventsPerCall / plain : 0);
    if (projectRead != baselineRead)
        state.SkipWithError("the dispatcher and the baseline read different frames");
    if (leftOver != 0 || !baseline.calls.empty())
        state.SkipWithError("a call outlived its connection cleared");
}
BENCHMARK(BM_CSTARoadThroughDispatcherVsPlainTable)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly();

void BM_CSTARoadWithCaptureOnVsOff(benchmark::State& state) {
    Model* model = TheModel();
    std::vector<std::vector<std::vector<uint8_t>>> calls;
    for (int32_t i = 0; i < kCalls; ++i) calls.push_back(RoadFrames(1000 + i));
    platform::TempDir dir("qvo-road-capture-bench");
    capture::CaptureSettings settings;
    settings.input = true;
    settings.root = dir.Path();
    settings.fileLimit = 8u << 20;
    settings.totalLimit = 40u << 20;
    capture::QVOCapture capture(settings, platform::FileTimeNow());
    if (!capture.Running()) {
        state.SkipWithError("cannot write the capture");
        return;
    }
    double on = 0;
    double off = 0;
    int64_t read = 0;
    uint64_t time = kStart;
    auto road = [&](int first, bool capturing) {
        for (int c = first; c < first + kBlock; ++c) {
            for (const std::vector<uint8_t>& frame : calls[static_cast<size_t>(c)]) {
                if (capturing) {
                    XrbHeader header;
                    header.messageClass = 10;
                    header.messageType = 7;
                    header.bodyLength = static_cast<uint16_t>(frame.size());
                    capture.CaptureMessage(header, frame.data(), false, ++time);
                }
                int32_t peripheral = 0;
                const CSTAImage* event =
                    ReadProcessCSTAEvent(frame.data(), frame.data() + frame.size(), &peripheral, nullptr);
                if (event == nullptr) continue;
                CSTAEvent(*event, event->Area2());
                ++read;
            }
        }
    };
    // Capture on is the project's side and capture off the baseline's, so that `instruction_ratio` (and
    // scripts/bench-instructions) gives on / off in instructions on this thread.
    bench_in_turn::Totals totals;
    for (auto _ : state) {
        double withCapture = 0;
        double without = 0;
        for (int first = 0; first < kCalls; first += kBlock) {
            auto runOn = [&] { road(first, true); };
            auto runOff = [&] { road(first, false); };
            bench_in_turn::Measure mOn;
            bench_in_turn::Measure mOff;
            if ((first / kBlock) % 2 == 0) {
                mOn = bench_in_turn::ProjectSide(runOn);
                mOff = bench_in_turn::BaselineSide(runOff);
            } else {
                mOff = bench_in_turn::BaselineSide(runOff);
                mOn = bench_in_turn::ProjectSide(runOn);
            }
            totals.AddProject(mOn);
            totals.AddBaseline(mOff);
            withCapture += mOn.seconds;
            without += mOff.seconds;
        }
        // The write thread writes the queue out between passes, untimed.
        state.PauseTiming();
        capture.WaitEmpty(60000);
        state.ResumeTiming();
        state.SetIterationTime(withCapture);
        on += withCapture;
        off += without;
    }
    state.SetItemsProcessed(state.iterations() * kCalls * kEventsPerCall);
    const double ratio = off > 0 ? on / off : 0;
    state.counters["ratio"] = ratio;
    state.counters["slowdown_pct"] = (ratio - 1) * 100;
    if (bench_in_turn::InstructionCounter::ForThisThread().Available() && totals.baseline.instructions > 0)
        state.counters["instruction_ratio"] = totals.project.instructions / totals.baseline.instructions;
    // Each side's own time per event: work the write thread leaves over from a capture-on block lands in
    // the capture-off block after it, so a slower writer lowers the ratio without making the road faster.
    const double events = static_cast<double>(state.iterations()) * kCalls * kEventsPerCall;
    state.counters["on_ns_per_event"] = events > 0 ? on * 1e9 / events : 0;
    state.counters["off_ns_per_event"] = events > 0 ? off * 1e9 / events : 0;
    if (read != 2 * state.iterations() * kCalls * kEventsPerCall) state.SkipWithError("a frame was not read");
    if (CSTAGetCallByCallID(*model->peripheral, 1000) != nullptr)
        state.SkipWithError("a call outlived its connection cleared");
}
BENCHMARK(BM_CSTARoadWithCaptureOnVsOff)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();
