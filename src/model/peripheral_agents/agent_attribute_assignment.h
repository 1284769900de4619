// The central controller's agent-attribute skill-group assignments (qvo-tvl): an indication (PD type 53)
// gives agents of a peripheral the skill groups of one MRD that their attributes select. Each record names
// its agent and peripheral; an indication of one record is applied at once, unless configuration changes are
// held back for maintenance mode or its peripheral already queues earlier ones. Everything else waits in the
// peripheral's queue (AgentAttributeSGAssignmentInd, state-transferred) for the assignment timer. qvo-tdm
// has no agent attributes: it traces the records and assigns nothing. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"
#include "model/agent/agent_config.h"

class Agent;

// One record of the indication (little-endian): 0 agent skill target id, 4 peripheral id (16 bits),
// 6 SendToQTF (16 bits), 8 number of skill groups k, 12 MRD id; from 16, k entries of 44 bytes: the skill
// group's skill target id and 40 bytes of membership attribute data (ten 32-bit attribute ids).
struct AgentAttributeSGAssignment {
    static constexpr size_t kFixedBytes = 16;
    static constexpr size_t kBytesPerSkillGroup = 44;
    int32_t AgentSkillTargetID = -1;
    int32_t PeripheralID = -1;
    int32_t SendToQTF = 1;
    int32_t MRDomainID = -1;
    std::vector<AgentConfigSkillGroup> SkillGroups;

    // Reads the record at `cursor` (not past `end`) → its size in bytes; 0 when it does not fit whole (a
    // negative count, or entries past the end).
    static size_t Read(const uint8_t* cursor, const uint8_t* end, AgentAttributeSGAssignment* out);
};

// The indication's body: 0 physical controller id (32 bits), 4 record count (32 bits), the records from 8.
struct AgentAttributeSGAssignmentIndView {
    static constexpr size_t kHeaderBytes = 8;
    int32_t PhysicalControllerID = 0;
    int32_t NumRecords = 0;
    std::vector<AgentAttributeSGAssignment> Records;

    // Reads the whole body: false (nothing read) when the header, or any of its records, does not fit; a
    // count that is negative or larger than the records could be is refused the same way.
    bool Read(const uint8_t* body, size_t length);
};

// Agent::BuildAttributeSGAssignmentConfig: the update record (operation 3) an assignment makes of the
// agent's own configuration: SendToQTF from the record, and the skill groups the record's MRD keeps (the
// voice default group on client types 30, 51, 52 and 54, the memberships that stay) followed by the
// record's groups with their attribute data.
std::unique_ptr<AgentConfig> BuildAttributeSGAssignmentConfig(const Agent& agent,
                                                              const AgentAttributeSGAssignment& record);

// A queued copy of one whole indication body, in its peripheral's queue.
class AgentAttributeSGAssignmentInd : public StdObject {
    DECLARE_STD_CLASS(AgentAttributeSGAssignmentInd)
  public:
    AgentAttributeSGAssignmentInd() = default;
    ~AgentAttributeSGAssignmentInd() override;
    void DefineFields(int16_t version, int32_t withStatics) override;

    // Copies the message into a block of its own → false (the block stays empty) when it cannot be made.
    bool StoreMessage(const uint8_t* message, size_t length);
    const uint8_t* GetMessage() const { return m_agentAttributeSGAssignmentInd; }
    size_t GetMessageSize() const {
        return m_agentAttributeSGAssignmentIndSize > 0
                   ? static_cast<size_t>(m_agentAttributeSGAssignmentIndSize)
                   : 0;
    }
    static int32_t ListLinkOffset();

  private:
    int32_t m_agentAttributeSGAssignmentIndSize = 0;
    uint8_t* m_agentAttributeSGAssignmentInd = nullptr;
    ObjectLink m_List;
};

namespace agent_attributes {
// The handler of the indication (the body after the PD sub-header), as the PD service's row for type 53
// calls it.
void ProcessAgentAttributeSGAssignmentInd(const uint8_t* body, size_t length);
// Whether configuration changes are held back (maintenance mode hands a side over).
bool ConfigChangesHeldBack();
}  // namespace agent_attributes
