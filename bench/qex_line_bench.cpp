// One QEX event line encoded and decoded by the QEX wire layer (payload framework, JSON payload writer, wire
// formatter) next to rapidjson used directly on the same document: a hand-written Writer over the same
// members, then a parse and the reads of msgClass, msgType and msgTimestamp. Both run in the same iteration.
// Counters: `ratio` = wire layer time / direct rapidjson time, `lines_per_second` of the wire layer.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "in_turn.h"
#include "zelvo/payload/payload_fields.h"
#include "zelvo/qex/wire_formatter.h"

namespace {

using bench_in_turn::ThreadSeconds;
// An agent state event as the controller would publish it.
class BenchAgentState : public QEX::EventInterface {
  public:
    // The values returned here are repeated as literals in DirectEncode. Change both together, or
    // the two sides no longer code the same document.
    int32_t GetAgentID() const { return 5012; }
    int32_t GetPeripheralID() const { return 5000; }
    const std::string& GetExtension() const { return extension_; }
    uint64_t GetStateChange() const { return 1700000000123ULL; }
    int32_t GetState() const { return 3; }
    int32_t GetReason() const { return 0; }
    bool GetRoutable() const { return true; }
    const std::vector<int32_t>& GetSkillGroups() const { return skillGroups_; }
    QEX::OptionalField<std::string> GetTeam() const { return team_; }

    const QEX::PayloadFieldList& GetFieldList() const override {
        // Built once, on the first call, and shared by every instance: the list holds pointers to
        // the getters, not values, so it stays right for any object. The fields are added in the
        // order in which DirectEncode writes them.
        static const QEX::PayloadFieldList list = [] {
            QEX::PayloadFieldList l("AgentStateEvent");
            l.AddField("agentID", &BenchAgentState::GetAgentID);
            l.AddField("peripheralID", &BenchAgentState::GetPeripheralID);
            l.AddField("extension", &BenchAgentState::GetExtension);
            l.AddField("stateChangeTime", &BenchAgentState::GetStateChange);
            l.AddField("agentState", &BenchAgentState::GetState);
            l.AddField("reasonCode", &BenchAgentState::GetReason);
            l.AddField("routable", &BenchAgentState::GetRoutable);
            l.AddField("skillGroups", &BenchAgentState::GetSkillGroups);
            l.AddField("team", &BenchAgentState::GetTeam);
            return l;
        }();
        return list;
    }

    std::string extension_ = "1042";
    std::vector<int32_t> skillGroups_ = {5001, 5002, 5003};
    // Not assigned anywhere here, and DirectEncode accordingly writes no team member.
    QEX::OptionalField<std::string> team_;
};

// The same line written with rapidjson directly.
void DirectEncode(rapidjson::StringBuffer& buffer, std::string* line, uint64_t sequence) {
    // Clear keeps the buffer's memory, so later lines need no new allocation. The writer is made
    // afresh because it tracks the nesting of a single document.
    buffer.Clear();
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("msgClass");
    w.String("QEX-application");
    w.Key("msgType");
    w.String("AgentStateEvent");
    w.Key("msgTimestamp");
    w.Int64(1700000000456LL);
    w.Key("appMsgSequenceNum");
    w.Int64(static_cast<int64_t>(sequence));
    w.Key("applicationData");
    w.StartObject();
    w.Key("agentID");
    w.Int(5012);
    w.Key("peripheralID");
    w.Int(5000);
    w.Key("extension");
    w.String("1042");
    w.Key("stateChangeTime");
    w.Uint64(1700000000123ULL);
    w.Key("agentState");
    w.Int(3);
    w.Key("reasonCode");
    w.Int(0);
    w.Key("routable");
    w.Bool(true);
    w.Key("skillGroups");
    w.StartArray();
    w.Int(5001);
    w.Int(5002);
    w.Int(5003);
    w.EndArray();
    w.EndObject();
    w.EndObject();
    line->assign(buffer.GetString(), buffer.GetSize());
    // The newline ends the line on the wire; DirectDecode leaves it out again.
    line->push_back('\n');
}

// Checks that the three members exist with the right types, without copying their values. The line
// must not be empty, because size() - 1 would wrap around.
bool DirectDecode(const std::string& line) {
    rapidjson::Document doc;
    doc.Parse(line.data(), line.size() - 1);
    // FindMember may only be called on an object, so this test has to come before the lookups.
    if (doc.HasParseError() || !doc.IsObject()) return false;
    auto cls = doc.FindMember("msgClass");
    auto type = doc.FindMember("msgType");
    auto ts = doc.FindMember("msgTimestamp");
    // Each comparison with MemberEnd comes before the use of that iterator, and && stops at the
    // first missing member. The timestamp needs the 64-bit test, since 1700000000456 does not fit
    // in 32 bits.
    return cls != doc.MemberEnd() && cls->value.IsString() && type != doc.MemberEnd() &&
           type->value.IsString() && ts != doc.MemberEnd() && ts->value.IsInt64();
}

void BM_EventLineEncodeDecode(benchmark::State& state) {
    // Payload and body are made once, outside the timing, and shared by all events. The wire
    // layer's time therefore covers building the event, encoding and decoding, but not creating
    // the agent state.
    auto payload = std::make_shared<const BenchAgentState>();
    auto body = std::make_shared<const QEX::QexEventBody>(payload);
    WireFormatter formatter;
    rapidjson::StringBuffer buffer;
    std::string ours, direct;
    constexpr int kLines = 10000;
    double layer = 0, plain = 0;
    // Runs on through both loops: in the first iteration the wire layer takes 1 to 10000 and the
    // direct side 10001 to 20000, so no number is used twice.
    uint64_t sequence = 0;
    for (auto _ : state) {
        double t = ThreadSeconds();
        for (int i = 0; i < kLines; ++i) {
            QEX::QexEvent event("AgentStateEvent", 1700000000456LL, ++sequence, body);
            ours.clear();
            WireFormatter::EncodeTo(event, &ours);
            // The view leaves out the last byte, as DirectDecode does with its newline, and avoids
            // copying the line.
            auto message = formatter.Decode(std::string_view(ours.data(), ours.size() - 1), nullptr);
            benchmark::DoNotOptimize(message);
        }
        layer += ThreadSeconds() - t;
        t = ThreadSeconds();
        for (int i = 0; i < kLines; ++i) {
            DirectEncode(buffer, &direct, ++sequence);
            bool ok = DirectDecode(direct);
            benchmark::DoNotOptimize(ok);
        }
        plain += ThreadSeconds() - t;
    }
    // Both sums cover the same number of lines, so they divide directly; a zero sum gives 0
    // instead of a division by zero.
    state.counters["ratio"] = plain > 0 ? layer / plain : 0;
    state.counters["lines_per_second"] =
        layer > 0 ? static_cast<double>(state.iterations()) * kLines / layer : 0;
    // The size of the last line only, with its final byte; the length grows with the digits of the
    // sequence number.
    state.counters["line_bytes"] = static_cast<double>(ours.size());
}
// The time the framework reports covers both sides, so compare them by `ratio`.
BENCHMARK(BM_EventLineEncodeDecode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
