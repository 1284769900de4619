// Fuzz target for the reader of the central controller's agent-attribute skill-group assignment
// indication (AgentAttributeSGAssignmentIndView): the header, the record count and every record with its
// skill groups. Input: the body as received. An accepted body holds every record it counts: the records'
// sizes add up to no more than the body, and each record read again alone from its own offset gives the
// same values; a refused body leaves no records behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "model/peripheral_agents/agent_attribute_assignment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AgentAttributeSGAssignmentIndView view;
    if (!view.Read(data, size)) {
        if (!view.Records.empty()) std::abort();
        return 0;
    }
    if (static_cast<size_t>(view.NumRecords) != view.Records.size()) std::abort();
    size_t at = AgentAttributeSGAssignmentIndView::kHeaderBytes;
    for (const AgentAttributeSGAssignment& record : view.Records) {
        AgentAttributeSGAssignment again;
        const size_t taken = AgentAttributeSGAssignment::Read(data + at, data + size, &again);
        if (taken != AgentAttributeSGAssignment::kFixedBytes +
                         record.SkillGroups.size() * AgentAttributeSGAssignment::kBytesPerSkillGroup)
            std::abort();
        if (again.AgentSkillTargetID != record.AgentSkillTargetID ||
            again.PeripheralID != record.PeripheralID || again.MRDomainID != record.MRDomainID ||
            again.SkillGroups.size() != record.SkillGroups.size())
            std::abort();
        at += taken;
        if (at > size) std::abort();
    }
    return 0;
}
