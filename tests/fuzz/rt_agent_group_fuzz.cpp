// Fuzz target for UPDATE_AGENT_GROUP_TABLE bodies (the real-time skill-group records a QTF sends): the
// table reader must refuse a body it cannot read whole with a reason and read nothing of it; every record
// it accepts lies inside the body, writes back to an image that reads again to the same record, and can be
// applied to a skill-group bucket and its base bucket. The full codec decodes each record image whatever
// its text and link words hold, and encodes it again to the same data bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "statistics/skill_group/data/agent_group.h"
#include "statistics/skill_group/rt_record/rt_agent_group.h"

namespace {

struct Reasons : RTAgentGroupReporter {
    int refusals = 0;
    void TableRefused(const char* reason) override {
        if (reason == nullptr || *reason == '\0') std::abort();
        ++refusals;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy, so that reading past the body is seen by the sanitizer.
    const std::vector<uint8_t> body(data, data + size);
    Reasons reasons;
    RTAgentGroupTableReader reader(body.data(), body.data() + body.size(), reasons);
    if (reader.IsValid() == (reasons.refusals != 0)) std::abort();
    if (reader.IsValid() &&
        RTAgentGroupTableReader::kHeadBytes +
                RTAgentGroup::kRecordBytes * static_cast<size_t>(reader.GetRecordCount()) >
            body.size())
        std::abort();
    AgentGroup base(-1, 0);
    RTAgentGroup record;
    int32_t read = 0;
    uint8_t image[RTAgentGroup::kRecordBytes];
    while (reader.Next(record)) {
        ++read;
        record.Write(image);
        const RTAgentGroup again = RTAgentGroup::Read(image);
        if (again.GetKey() != record.GetKey()) std::abort();
        for (int32_t k = 0; k < RTAgentGroup::kFieldCount; ++k) {
            const auto field = static_cast<RTAgentGroup::Field>(k);
            if (field == RTAgentGroup::kAvailableHoldoffDelay || field == RTAgentGroup::kHashIndex) continue;
            if (again.Get(field) != record.Get(field)) std::abort();
        }
        const uint8_t* wire = body.data() + RTAgentGroupTableReader::kHeadBytes +
                              RTAgentGroup::kRecordBytes * static_cast<size_t>(read - 1);
        const RTAgentGroup decoded = RTAgentGroup::Decode(wire);
        uint8_t encoded[RTAgentGroup::kRecordBytes];
        decoded.Encode(encoded);
        const RTAgentGroup twice = RTAgentGroup::Decode(encoded);
        uint8_t reencoded[RTAgentGroup::kRecordBytes];
        twice.Encode(reencoded);
        if (std::memcmp(encoded + 24, reencoded + 24, 336) != 0 || decoded.GetKey() != record.GetKey())
            std::abort();
        AgentGroup bucket(record.GetPeripheralNumber(), record.GetPriority());
        bucket.ApplyRTAgentGroup(record, &base);
        if (record.Get(RTAgentGroup::kCallsHandledToday) != -1 &&
            bucket.GetCallsHandledToday() != record.Get(RTAgentGroup::kCallsHandledToday))
            std::abort();
    }
    if (read != reader.GetRecordCount()) std::abort();
    return 0;
}
