// CSTA events of the main road of a call through qvo-tdm's dispatch and TDM forms on the main thread,
// against the hand-written baseline of csta_road_bench, measured in the same run: each iteration runs 1,000
// calls of five framed events each (delivered at a station, established, held, retrieved, connection
// cleared; the body of QTF message type 7 as a QTF sends it, read as the QTF intake reads it). The peripheral
// is an ATT ACD (client type 12): the delivered, established and connection cleared events carry the ATT
// records (the established one names trunk group 5 and trunk 12 and 30 seconds before the answer), which the
// TDM dispatch reads by the client type before the TDM handlers create, move and end the call in the call
// model (no CTI clients). The baseline decodes the same frames with code written for these five events
// (header, connection, state, cause and the station's extension) and keeps the calls in a plain table keyed
// by call id. Both sides are timed in thread CPU time, in alternating blocks of 100 calls. Reports events per
// second and `ratio` = project time / baseline time (lower is better), with `instruction_ratio` where the
// machine counts instructions (scripts/bench-instructions elsewhere).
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
#include "flavour/tdm/clearing/tdm_clearing_install.h"
#include "flavour/tdm/connection/tdm_connection_install.h"
#include "flavour/tdm/delivery/delivered_images.h"
#include "flavour/tdm/delivery/tdm_delivery_install.h"
#include "flavour/tdm/peripheral/acd_private_data_images.h"
#include "flavour/tdm/peripheral/tdm_peripheral_install.h"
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
#include "platform/byte_order.h"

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

// The ATT records of the road's events (behind the 34-byte header): the delivered record with the agent's
// line, the established record with trunk group 5, trunk 12 and 30 seconds before the answer, an empty
// connection cleared record; the held and retrieved events carry none.
std::vector<uint8_t> VendorData(uint16_t type) {
    acd_images::Area area(0);
    if (type == 57) {
        delivered_images::ATTDelivered record;
        record.lineHandle = 1;
        record.lineType = 0;
        area = delivered_images::Area(record);
    } else if (type == 59) {
        area = acd_images::Area(2172);
        area.Int(0, 101).Int(4, 1).Int(8, 0).Int(12, 30).Int(68, 5).Int(72, 12);
        area.Connection(76, -1, "", 0);
    } else if (type == 56) {
        area = acd_images::Area(552);
    }
    return std::vector<uint8_t>(area.bytes.begin() + kAcdPrivateHeaderSize, area.bytes.end());
}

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
        // As a QTF frames it: peripheral id, L, A1 0, A2, the header, then L bytes from image byte 8 and
        // the A2 bytes of the vendor record.
        const uint32_t length = static_cast<uint32_t>(8 + CauseOffset(*layout) + 4);
        const std::vector<uint8_t> vendor = VendorData(step.type);
        std::vector<uint8_t> frame(22 + length + vendor.size());
        platform::StoreU32(frame.data(), kPeripheral);
        platform::StoreU32(frame.data() + 4, length);
        platform::StoreU32(frame.data() + 12, static_cast<uint32_t>(vendor.size()));
        std::memcpy(frame.data() + 16, image.bytes, 6);
        std::memcpy(frame.data() + 22, image.bytes + 8, length);
        if (!vendor.empty()) std::memcpy(frame.data() + 22 + length, vendor.data(), vendor.size());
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
        // The TDM call form before any call is made, as qvo-tdm's main sets it.
        Call::SetTVLForm(false);
        info->CreateGlobalObject();
        info->CreateQVOCtrlBlock();
        peripheral = dynamic_cast<Peripheral*>(info->GetQVOCB()->AddPeripheral(kPeripheral, "PR1", 12));
        InstallCallModel();
        InstallCstaCallHandlers();
        // The TDM dispatch around the common handlers, then the TDM forms of the road's events.
        InstallTdmPeripheralForms();
        InstallTdmClearingForms();
        InstallTdmDeliveryForms();
        InstallTdmConnectionForms();
    }
    SilentOutputs outputs;
    Peripheral* peripheral = nullptr;
};

using bench_in_turn::Time;

// One model for the process.
Model* TheModel() {
    static Model* model = new Model;
    return model;
}

void BM_TdmCSTARoadThroughDispatcherVsPlainTable(benchmark::State& state) {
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
BENCHMARK(BM_TdmCSTARoadThroughDispatcherVsPlainTable)
    ->UseManualTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();
