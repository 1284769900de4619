// Fuzz target for the row decoders of the desk settings, agent team, team member, team supervisor, agent
// target rule and target rule range tables. Input: byte 0 picks the table, byte 1 the row count, the rest
// the rows. Every decoded row advances the cursor within the section; a refused row leaves it in place
// and is reported once.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "config/decoders/config_rows.h"
#include "config/rows/agent_rows.h"

namespace {

struct CountingReporter : config_rows::RowReporter {
    void RowRefused(uint16_t, const char*) override { ++refused; }
    int refused = 0;
};

template <class Record>
void ReadAll(int count, const uint8_t* begin, const uint8_t* end) {
    CountingReporter reporter;
    const uint8_t* cursor = begin;
    for (int i = 0; i < count; ++i) {
        const uint8_t* before = cursor;
        Record record;
        if (!Record::Read(1, cursor, end, record, reporter)) {
            if (cursor != before || reporter.refused != 1) __builtin_trap();
            return;
        }
        if (cursor <= before || cursor > end) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::vector<uint8_t> bytes(data + 2, data + size);
    const uint8_t* begin = bytes.data();
    const uint8_t* end = begin + bytes.size();
    const int count = data[1] % 8;
    switch (data[0] % 6) {
        case 0:
            ReadAll<config_rows::AgentDeskSettingsConfig>(count, begin, end);
            break;
        case 1:
            ReadAll<config_rows::AgentTeamConfig>(count, begin, end);
            break;
        case 2:
            ReadAll<config_rows::AgentTeamMemberConfig>(count, begin, end);
            break;
        case 3:
            ReadAll<config_rows::AgentTeamSupervisorConfig>(count, begin, end);
            break;
        case 4:
            ReadAll<config_rows::AgentTargetRuleCFGData>(count, begin, end);
            break;
        default:
            ReadAll<config_rows::AgentTargetRuleRangeCFGData>(count, begin, end);
            break;
    }
    return 0;
}
