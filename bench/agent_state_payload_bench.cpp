// An agent state event (one changed voice MRD, one changed membership) rendered as its JSON text by the
// payload framework, next to a hand-written rapidjson Writer of the same members in the same order.
// Counters: `ratio` = payload framework time / hand-written time, `payloads_per_second` of the framework.
#include <benchmark/benchmark.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <memory>
#include <string>
#include <vector>

#include "in_turn.h"
#include "kqwide/qex_controller/agent_state_event.h"
#include "zelvo/payload/json_payload.h"

namespace {

// Builds the one event both sides of the comparison render. Its values are repeated as literals in
// HandWritten, so a change here needs the same change there, or the text check at the end of the
// benchmark fails. The setter order doesn't matter: agentMRD is set before agentSkillGroup here,
// yet comes after it in the expected text.
std::shared_ptr<QEX::AgentStateEvent> MakeEvent() {
    auto event = std::make_shared<QEX::AgentStateEvent>();
    event->SetSkillTargetID(6001);
    event->SetPeripheralID(5000);
    event->SetAgentID("1001");
    event->SetDateTime(1767225600000LL);
    auto mrd = std::make_shared<QEX::AgentStateMRD>();
    mrd->SetMRDDomainID(1);
    mrd->SetState("READY");
    mrd->SetAvailableInMRD(1);
    mrd->SetAddress("4001");
    mrd->SetOnHold(false);
    mrd->SetReasonCode(0);
    mrd->SetRoutable(true);
    mrd->SetCallsInProgress(0);
    mrd->SetCounter(5, 12);  // handledCallsToday
    event->SetAgentMRD({mrd});
    auto group = std::make_shared<QEX::AgentSkillGroupState>();
    group->SetMRDDomainID(1);
    group->SetState("READY");
    group->SetSkillGroupSkillTargetID(7001);
    event->SetAgentSkillGroup({group});
    return event;
}

// Writes the expected text straight from literals, without reading the event, so its time holds
// only the JSON writing. The order of the keys must match the framework's output exactly, because
// the texts are compared as strings.
void HandWritten(rapidjson::StringBuffer& buffer) {
    // Clear drops the text but keeps the allocated memory, so repeated calls don't pay for growing
    // the buffer again.
    buffer.Clear();
    // A rapidjson Writer accepts one root value, so each text gets a new one.
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("skillTargetID");
    w.Int(6001);
    w.Key("peripheralID");
    w.Int(5000);
    w.Key("agentID");
    w.String("1001");
    w.Key("dateTime");
    w.Int64(1767225600000LL);
    w.Key("agentSkillGroup");
    w.StartArray();
    w.StartObject();
    w.Key("MRDDomainID");
    w.Int(1);
    w.Key("state");
    w.String("READY");
    w.Key("skillGroupSkillTargetID");
    w.Int(7001);
    w.EndObject();
    w.EndArray();
    w.Key("agentMRD");
    w.StartArray();
    w.StartObject();
    w.Key("MRDDomainID");
    w.Int(1);
    w.Key("state");
    w.String("READY");
    w.Key("availableInMRD");
    w.Int(1);
    w.Key("address");
    w.String("4001");
    w.Key("onHold");
    w.Bool(false);
    w.Key("reasonCode");
    w.Int(0);
    w.Key("routable");
    w.Bool(true);
    w.Key("callsInProgress");
    w.Int(0);
    w.Key("handledCallsToday");
    // The counter is written as an unsigned 64-bit number; 12 gives the same digits in either
    // integer width.
    w.Uint64(12);
    w.EndObject();
    w.EndArray();
    w.EndObject();
}

void BM_AgentStatePayloadToJson(benchmark::State& state) {
    // The event, writer and buffer are made once, outside the measured lambdas, so building the
    // event isn't part of either time.
    const auto event = MakeEvent();
    QEX::RapidJsonPayloadWriter writer;
    rapidjson::StringBuffer buffer;
    constexpr int kPayloads = 10000;
    // The first lambda is the framework's side, the second the baseline; swapping them would
    // invert the ratio.
    const auto seconds = bench_in_turn::RunInTurn(
        state,
        [&] {
            for (int i = 0; i < kPayloads; ++i) {
                writer.Clear();
                writer.WritePayload(*event);
                // Makes the result count as used, so the compiler can't discard the rendering.
                benchmark::DoNotOptimize(writer.GetText().data());
            }
        },
        [&] {
            for (int i = 0; i < kPayloads; ++i) {
                HandWritten(buffer);
                benchmark::DoNotOptimize(buffer.GetString());
            }
        });
    // Renders once more on each side after the timing, so the comparison costs no measured time. A
    // mismatch marks the run as failed, since a ratio between different texts would mean nothing.
    writer.Clear();
    writer.WritePayload(*event);
    HandWritten(buffer);
    if (writer.GetText() != std::string_view(buffer.GetString(), buffer.GetSize()))
        state.SkipWithError("the two texts differ");
    state.counters["ratio"] = seconds.baseline > 0 ? seconds.project / seconds.baseline : 0;
    // Each iteration renders kPayloads events: 50 iterations in 2 seconds give 50 * 10000 / 2 =
    // 250000 per second. A zero time reports 0 instead of dividing by it.
    state.counters["payloads_per_second"] =
        seconds.project > 0 ? static_cast<double>(state.iterations()) * kPayloads / seconds.project : 0;
}
BENCHMARK(BM_AgentStatePayloadToJson)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
