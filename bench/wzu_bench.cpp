// The WZU table-update coder against a hand-written coder of the same elements, measured in the same run:
// real-time agent table updates (type 24) of 500 agents, each record with nine integers of every width and
// two strings, cut into 4003-byte messages whenever the next agent's longest record would not fit. Write:
// WZUMsg's element writers against straight-line stores of the same bytes (checked byte for byte). Read:
// WZUMsg::Open and ReadNextUpdateElement against a hand-written parser of those bodies with a fixed type
// table (checked by a sum of what both read). The baseline does the same work with the same checks: the
// writer tests the room before every element and cuts strings at 40 characters, the parser checks the
// header, the table, every element's bytes against the end and every tag against the table, as any
// reader of a peer's bytes must. Both reuse one output buffer. Times are the thread's CPU time; the two
// sides alternate which runs first. Reports `ratio` = project time / baseline time (lower is better); read
// the median of the repetitions.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "in_turn.h"
#include "messages/central/wzu/wzu_catalogue.h"
#include "messages/central/wzu/wzu_elements.h"
#include "messages/central/wzu/wzu_msg.h"
#include "platform/byte_order.h"

namespace {

constexpr int kAgents = 500;
constexpr int kAgentRecordRoom = 432 + 2;  // the agent table's longest record, EOR and EOT

struct Agent {
    int32_t skillTargetId;
    int32_t state, stateDuration, skillGroup, sgState, reasonCode, loginDuration, mrd, tasks, available;
    std::string extension, reasonText;
};

std::vector<Agent> MakeAgents() {
    std::vector<Agent> agents;
    for (int i = 0; i < kAgents; ++i) {
        agents.push_back({5000 + i, i % 15, 30 * i, 7000 + i % 20, (i + 3) % 15, i % 3 == 0 ? 0 : 100 + i,
                          40000 + 97 * i, 1, i % 2, i % 3, std::to_string(1000 + i),
                          i % 2 ? "Lunch" : "Meeting"});
    }
    return agents;
}

// ---- Project: WZUMsg -------------------------------------------------------------------------------------

// Writes every agent into messages and hands each finished body to sink(body, length).
template <typename Sink>
__attribute__((noinline)) void WriteWithWZUMsg(const std::vector<Agent>& agents, uint8_t* buffer, Sink sink) {
    WZUMsg msg;
    msg.InitTableUpdateMsg(kWZUPDRevision, wzu::CTRLR_TABLE_UPDATE_IND, 7, 1, 5000, wzu::AGENT_TABLE, buffer,
                           kWZUMsgBufferLength);
    for (const Agent& a : agents) {
        if (!msg.HasRoomForRecord(wzu::AGENT_TABLE, 0)) {
            msg.QuickAddEndOfTable(wzu::AGENT_TABLE);
            sink(buffer, msg.GetMsgLength());
            msg.InitTableUpdateMsg(kWZUPDRevision, wzu::CTRLR_TABLE_UPDATE_IND, 7, 1, 5000, wzu::AGENT_TABLE,
                                   buffer, kWZUMsgBufferLength);
        }
        const int32_t id = a.skillTargetId;
        msg.QuickAddUpdateRecordIntegerElement(1, id, wzu::AS_PRIMARY_STATE, a.state);
        msg.QuickAddUpdateRecordIntegerElement(1, id, wzu::AS_DURATION_PRIMARY_STATE, a.stateDuration);
        msg.QuickAddUpdateRecordIntegerElement(1, id, wzu::AS_SGRT_SKILL_GROUP_SKILL_TARGET_ID, a.skillGroup);
        msg.QuickAddUpdateRecordIntegerElement(1, id, wzu::AS_SGRT_AGENT_STATE, a.sgState);
        msg.QuickAddUpdateRecordIntegerElement(1, id, wzu::AS_SGRT_REASON_CODE, a.reasonCode);
        msg.QuickAddUpdateRecordStringElement(1, id, wzu::AS_RT_EXTENSION, a.extension.c_str(),
                                              static_cast<int>(a.extension.size()));
        msg.QuickAddUpdateRecordIntegerElement(1, id, wzu::AS_RT_DURATION_LOGIN, a.loginDuration);
        msg.QuickAddUpdateRecordIntegerElement(1, id, wzu::AS_MEDIA_ROUTING_DOMAIN_ID, a.mrd);
        msg.QuickAddUpdateRecordIntegerElement(1, id, wzu::AS_RT_TASK_COUNT, a.tasks);
        msg.QuickAddUpdateRecordIntegerElement(1, id, wzu::AS_RT_AVAILABLE_IN_MRD, a.available);
        msg.QuickAddUpdateRecordStringElement(1, id, wzu::AS_RT_REASON_CODE_STRING, a.reasonText.c_str(),
                                              static_cast<int>(a.reasonText.size()));
        msg.QuickAddEndOfRecord(1, id);
    }
    msg.QuickAddEndOfTable(wzu::AGENT_TABLE);
    sink(buffer, msg.GetMsgLength());
}

__attribute__((noinline)) int64_t ReadWithWZUMsg(const std::vector<std::vector<uint8_t>>& bodies) {
    int64_t sum = 0;
    WZUMsg msg;
    for (const auto& body : bodies) {
        msg.Open(kWZUPDRevision, body.data(), static_cast<uint32_t>(body.size()),
                 wzu::CTRLR_TABLE_UPDATE_IND);
        int table = 0;
        int32_t record = 0;
        WZUElement element;
        while (msg.ReadNextUpdateElement(&table, &record, &element) == 1)
            sum += table + record + element.id + element.value + element.length;
    }
    return sum;
}

// ---- Baseline: hand-written coder of the same elements ---------------------------------------------------

class HandWriter {
  public:
    explicit HandWriter(uint8_t* buffer) : m_Buffer(buffer) {}
    void Start() {
        const uint8_t header[] = {0x00, 0x01, 0x07, 0x00, 0x88, 0x13, 0x01, 0x01, 0x0A, 0x00, 0xA5};
        std::memcpy(m_Buffer, header, sizeof header);
        m_Used = sizeof header;
    }
    bool HasRoom(uint32_t n) const { return m_Used + n <= kWZUMsgBufferLength; }
    // As the project's writers: the element's largest form must fit, or the process ends.
    void Need(uint32_t n) const {
        if (!HasRoom(n)) std::abort();
    }
    void Integer(uint8_t id, int32_t value) {
        Need(5 + 2);  // the element, EOR and EOT
        const uint32_t u = static_cast<uint32_t>(value);
        if (u < 127) {
            m_Buffer[m_Used++] = static_cast<uint8_t>(0x40 | id);
            m_Buffer[m_Used++] = static_cast<uint8_t>(u);
        } else if (u < 32767) {
            m_Buffer[m_Used++] = static_cast<uint8_t>(0x80 | id);
            platform::StoreU16(m_Buffer + m_Used, static_cast<uint16_t>(u));
            m_Used += 2;
        } else {
            m_Buffer[m_Used++] = static_cast<uint8_t>(0xC0 | id);
            platform::StoreU32(m_Buffer + m_Used, u);
            m_Used += 4;
        }
    }
    void String(uint8_t id, const std::string& text) {
        const size_t n = text.size() < kWZUMaxStringLength ? text.size() : kWZUMaxStringLength;
        Need(1 + kWZUMaxStringLength + 1 + 3 + 2);
        m_Buffer[m_Used++] = id;
        std::memcpy(m_Buffer + m_Used, text.data(), n);
        m_Used += static_cast<uint32_t>(n);
        m_Buffer[m_Used++] = 0;
        while (m_Used % 4 != 0) m_Buffer[m_Used++] = 0;
    }
    void Mark(uint8_t mark) {
        Need(1);
        m_Buffer[m_Used++] = mark;
    }
    uint32_t Used() const { return m_Used; }

  private:
    uint8_t* m_Buffer;
    uint32_t m_Used = 0;
};

template <typename Sink>
__attribute__((noinline)) void WriteByHand(const std::vector<Agent>& agents, uint8_t* buffer, Sink sink) {
    HandWriter w(buffer);
    w.Start();
    for (const Agent& a : agents) {
        if (!w.HasRoom(kAgentRecordRoom)) {
            w.Mark(0xFF);
            sink(buffer, w.Used());
            w.Start();
        }
        w.Integer(1, a.skillTargetId);
        w.Integer(wzu::AS_PRIMARY_STATE, a.state);
        w.Integer(wzu::AS_DURATION_PRIMARY_STATE, a.stateDuration);
        w.Integer(wzu::AS_SGRT_SKILL_GROUP_SKILL_TARGET_ID, a.skillGroup);
        w.Integer(wzu::AS_SGRT_AGENT_STATE, a.sgState);
        w.Integer(wzu::AS_SGRT_REASON_CODE, a.reasonCode);
        w.String(wzu::AS_RT_EXTENSION, a.extension);
        w.Integer(wzu::AS_RT_DURATION_LOGIN, a.loginDuration);
        w.Integer(wzu::AS_MEDIA_ROUTING_DOMAIN_ID, a.mrd);
        w.Integer(wzu::AS_RT_TASK_COUNT, a.tasks);
        w.Integer(wzu::AS_RT_AVAILABLE_IN_MRD, a.available);
        w.String(wzu::AS_RT_REASON_CODE_STRING, a.reasonText);
        w.Mark(0xFE);
    }
    w.Mark(0xFF);
    sink(buffer, w.Used());
}

// Value types of the agent table's elements, as the hand parser knows them.
struct AgentTypes {
    int8_t type[64] = {};
    AgentTypes() {
        for (int id = 1; id <= 54; ++id) type[id] = static_cast<int8_t>(LookupWZUVariableType(1, id));
    }
};

__attribute__((noinline)) int64_t ReadByHand(const std::vector<std::vector<uint8_t>>& bodies,
                                             const AgentTypes& types) {
    int64_t sum = 0;
    char text[kWZUMaxStringLength + 1];
    for (const auto& body : bodies) {
        const uint8_t* b = body.data();
        const uint32_t end = static_cast<uint32_t>(body.size());
        // Header: type-24 form, one table of the agent type, the directory inside the body.
        if (end < 11 || end > 65536 || b[7] != wzu::AGENT_TABLE) continue;
        uint32_t pos = platform::LoadU16(b + 8) + 1u;
        if (pos > end || b[pos - 1] != kWZUTableMarker) continue;
        const int table = b[7];
        bool open = false;
        int32_t record = -1;
        while (pos < end) {
            const uint8_t tag = b[pos++];
            if (tag == 0xFE || tag == 0xFF) {
                if (!open) break;
                sum += table + record + tag;
                open = false;
                if (tag == 0xFF) break;
                continue;
            }
            const int id = tag & 0x3F;
            const int type = types.type[id];
            if (type == 0) break;  // not an element of the table: the message cannot be read
            int32_t value = 0;
            int length = 0;
            if (type == 3) {
                const uint8_t* s = b + pos;
                const void* nul = std::memchr(s, 0, end - pos);
                if (nul == nullptr) break;
                const size_t n = static_cast<size_t>(static_cast<const uint8_t*>(nul) - s);
                length = static_cast<int>(n < kWZUMaxStringLength ? n : kWZUMaxStringLength);
                std::memcpy(text, s, static_cast<size_t>(length));
                text[length] = 0;
                pos += static_cast<uint32_t>(n) + 1;
                pos = (pos + 3) & ~3u;
                if (pos > end) break;
            } else if ((tag >> 6) == 1) {
                if (end - pos < 1) break;
                value = b[pos];
                pos += 1;
            } else if ((tag >> 6) == 2) {
                if (end - pos < 2) break;
                value = static_cast<int16_t>(platform::LoadU16(b + pos));
                pos += 2;
            } else if ((tag >> 6) == 3) {
                if (end - pos < 4) break;
                value = static_cast<int32_t>(platform::LoadU32(b + pos));
                pos += 4;
            } else {
                break;  // a numeric element without a width
            }
            if (!open) {
                if (id != 1) break;  // a record starts with its record id
                record = value;
                open = true;
                continue;
            }
            sum += table + record + id + value + length;
        }
        benchmark::DoNotOptimize(text);
    }
    return sum;
}

// ---- Benchmarks ------------------------------------------------------------------------------------------

void BM_WZUAgentUpdateWrite(benchmark::State& state) {
    const std::vector<Agent> agents = MakeAgents();
    std::vector<uint8_t> buffer(4004);
    std::vector<std::vector<uint8_t>> project;
    std::vector<std::vector<uint8_t>> baseline;
    WriteWithWZUMsg(agents, buffer.data(),
                    [&](const uint8_t* b, uint32_t n) { project.emplace_back(b, b + n); });
    WriteByHand(agents, buffer.data(),
                [&](const uint8_t* b, uint32_t n) { baseline.emplace_back(b, b + n); });
    if (project != baseline) {
        state.SkipWithError("WZUMsg and the hand-written coder wrote different bytes");
        return;
    }
    int64_t bytes = 0;
    auto consume = [&](const uint8_t* b, uint32_t n) {
        benchmark::DoNotOptimize(b);
        benchmark::ClobberMemory();
        bytes += n;
    };
    bench_in_turn::RunInTurn(
        state, [&] { WriteWithWZUMsg(agents, buffer.data(), consume); },
        [&] { WriteByHand(agents, buffer.data(), consume); }, true);
    state.SetItemsProcessed(state.iterations() * kAgents);
    state.counters["messages"] = static_cast<double>(project.size());
}
BENCHMARK(BM_WZUAgentUpdateWrite)->UseManualTime()->Repetitions(9)->ReportAggregatesOnly();

void BM_WZUAgentUpdateRead(benchmark::State& state) {
    const std::vector<Agent> agents = MakeAgents();
    std::vector<uint8_t> buffer(4004);
    std::vector<std::vector<uint8_t>> bodies;
    WriteWithWZUMsg(agents, buffer.data(),
                    [&](const uint8_t* b, uint32_t n) { bodies.emplace_back(b, b + n); });
    const AgentTypes types;
    if (ReadWithWZUMsg(bodies) != ReadByHand(bodies, types)) {
        state.SkipWithError("WZUMsg and the hand-written parser read different elements");
        return;
    }
    bench_in_turn::RunInTurn(
        state, [&] { benchmark::DoNotOptimize(ReadWithWZUMsg(bodies)); },
        [&] { benchmark::DoNotOptimize(ReadByHand(bodies, types)); }, true);
    state.SetItemsProcessed(state.iterations() * kAgents);
}
BENCHMARK(BM_WZUAgentUpdateRead)->UseManualTime()->Repetitions(9)->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();
