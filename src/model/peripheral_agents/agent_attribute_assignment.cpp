/*
 * Decodes indications that assign skill groups with attributes to agents, and applies them to the
 * agents' configuration at once or later. The body is read whole into an
 * AgentAttributeSGAssignmentIndView before anything is applied. A single record is applied
 * directly when changes are not held back and nothing is waiting; otherwise the raw body is copied
 * into an AgentAttributeSGAssignmentInd at the tail of the queue of the first record's peripheral.
 * ProcessQueuedAgentAttributeSGAssignment later decodes it again and sends it down the same path,
 * ApplyAssignmentRecords, which finds the peripheral of each record.
 */
#include "model/peripheral_agents/agent_attribute_assignment.h"

#include <cstring>
#include <memory>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq.h"
#include "model/agent/agent.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"

IMPLEMENT_STD_CLASS(AgentAttributeSGAssignmentInd, StdObject)

namespace {

// Bit 0x80 of the trace mask gates just the summary of an accepted indication; the traces of
// dropped and queued ones do not depend on it.
bool TraceAssignments() {
    return (LNQGetTraceMask() & 0x80) != 0;
}

// Null when there is no control block, no peripheral of that ID or no agents part on it; the
// callers treat all three as an unknown peripheral.
PeripheralAgents* AssignmentPeripheralAgents(int32_t peripheralID) {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    PeripheralBase* peripheral = block != nullptr ? block->FindPeripheral(peripheralID) : nullptr;
    return peripheral != nullptr ? PeripheralAgents::Of(*peripheral) : nullptr;
}

void TraceNoAssignmentPeripheral(int32_t peripheralID) {
    LNQTraceMessage("ProcessAgentAttributeSGAssignmentInd: No peripheral find for PeripheralID %d",
                    peripheralID);
}

// Each record to the peripheral it names; an unknown peripheral's record is traced and skipped.
void ApplyAssignmentRecords(const AgentAttributeSGAssignmentIndView& indication) {
    for (const AgentAttributeSGAssignment& record : indication.Records) {
        PeripheralAgents* agents = AssignmentPeripheralAgents(record.PeripheralID);
        if (agents == nullptr) {
            TraceNoAssignmentPeripheral(record.PeripheralID);
            continue;
        }
        agents->ProcessAgentAttributeSGAssignment(record);
    }
}

}  // namespace

// Reads one record and returns the bytes it took, or 0 when it does not fit. Every check comes
// before the first write, so a refused record leaves *out as it was.
size_t AgentAttributeSGAssignment::Read(const uint8_t* cursor, const uint8_t* end,
                                        AgentAttributeSGAssignment* out) {
    if (cursor == nullptr || end == nullptr || end < cursor ||
        static_cast<size_t>(end - cursor) < kFixedBytes)
        return 0;
    const int32_t count = static_cast<int32_t>(platform::LoadU32(cursor + 8));
    const size_t room = static_cast<size_t>(end - cursor) - kFixedBytes;
    // Dividing the room, rather than multiplying the count, cannot overflow. If the room holds two
    // entries, a count of 3 is refused before anything is allocated for it.
    if (count < 0 || static_cast<size_t>(count) > room / kBytesPerSkillGroup) return 0;
    out->AgentSkillTargetID = static_cast<int32_t>(platform::LoadU32(cursor));
    out->PeripheralID = platform::LoadU16(cursor + 4);
    out->SendToQTF = platform::LoadU16(cursor + 6);
    out->MRDomainID = static_cast<int32_t>(platform::LoadU32(cursor + 12));
    out->SkillGroups.assign(static_cast<size_t>(count), AgentConfigSkillGroup{});
    const uint8_t* entry = cursor + kFixedBytes;
    for (AgentConfigSkillGroup& group : out->SkillGroups) {
        group.SkillTargetID = static_cast<int32_t>(platform::LoadU32(entry));
        // The attribute IDs follow the skill target ID as 32-bit words: attribute 0 is at entry +
        // 4, attribute 2 at entry + 12.
        for (int i = 0; i < AgentConfigSkillGroup::kAttributeCount; ++i)
            group.AttributeIDs[i] = static_cast<int32_t>(platform::LoadU32(entry + 4 + 4 * i));
        entry += kBytesPerSkillGroup;
    }
    return kFixedBytes + static_cast<size_t>(count) * kBytesPerSkillGroup;
}

// All or nothing: one record that does not fit empties Records and fails the whole indication,
// though NumRecords keeps the count from the header. A count of 0 succeeds with no records, and
// bytes behind the last counted record are ignored.
bool AgentAttributeSGAssignmentIndView::Read(const uint8_t* body, size_t length) {
    Records.clear();
    if (body == nullptr || length < kHeaderBytes) return false;
    PhysicalControllerID = static_cast<int32_t>(platform::LoadU32(body));
    NumRecords = static_cast<int32_t>(platform::LoadU32(body + 4));
    const size_t room = length - kHeaderBytes;
    // Bounds the resize below by the smallest size a record can have. It is a first test only, as
    // skill groups make a record longer; the record's own Read checks the rest.
    if (NumRecords < 0 || static_cast<size_t>(NumRecords) > room / AgentAttributeSGAssignment::kFixedBytes)
        return false;
    const uint8_t* cursor = body + kHeaderBytes;
    const uint8_t* end = body + length;
    Records.resize(static_cast<size_t>(NumRecords));
    for (AgentAttributeSGAssignment& record : Records) {
        const size_t taken = AgentAttributeSGAssignment::Read(cursor, end, &record);
        // A record that was read takes at least kFixedBytes, so 0 can only mean a refusal.
        if (taken == 0) {
            Records.clear();
            return false;
        }
        cursor += taken;
    }
    return true;
}

// Starts from the agent's present configuration, so that what the record does not carry stays as
// the agent has it, then puts in the record's skill groups, media routing domain and SendToQTF.
std::unique_ptr<AgentConfig> BuildAttributeSGAssignmentConfig(const Agent& agent,
                                                              const AgentAttributeSGAssignment& record) {
    std::unique_ptr<AgentConfig> config = agent.BuildAgentConfig();
    config->UpdateType = 3;
    config->SendToQTF = record.SendToQTF;
    std::vector<int32_t> ids;
    ids.reserve(record.SkillGroups.size());
    // The IDs keep the order of record.SkillGroups, which is passed along with them, so position i
    // means the same group in both lists.
    for (const AgentConfigSkillGroup& group : record.SkillGroups) ids.push_back(group.SkillTargetID);
    config->SetSkillGroupSkillTargetIDs(config->PeripheralID, ids, true, &record.SkillGroups,
                                        record.MRDomainID);
    return config;
}

// ---- the queued copy ----

AgentAttributeSGAssignmentInd::~AgentAttributeSGAssignmentInd() {
    FreeFieldBlock(m_agentAttributeSGAssignmentInd);
    m_agentAttributeSGAssignmentInd = nullptr;
    m_agentAttributeSGAssignmentIndSize = 0;
}

void AgentAttributeSGAssignmentInd::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    (void)withStatics;
    if (version <= 0) return;
    STD_FIELD(m_agentAttributeSGAssignmentIndSize, FT_DATA_LENGTH);
    STD_FIELD(m_agentAttributeSGAssignmentInd, FT_DATA_BLOCK);
    STD_FIELD(m_List, FT_OBJECT_LINK);
}

// Replaces the held message with a copy, so the caller's buffer may go afterwards. The old block
// is freed first: a failed store leaves the object empty, and message must not point into the
// block already held.
bool AgentAttributeSGAssignmentInd::StoreMessage(const uint8_t* message, size_t length) {
    FreeFieldBlock(m_agentAttributeSGAssignmentInd);
    m_agentAttributeSGAssignmentInd = nullptr;
    m_agentAttributeSGAssignmentIndSize = 0;
    // The size field is a signed 32-bit integer, so a longer message could not be recorded.
    if (message == nullptr || length == 0 || length > static_cast<size_t>(INT32_MAX)) return false;
    m_agentAttributeSGAssignmentInd = static_cast<uint8_t*>(AllocateFieldBlock(length));
    if (m_agentAttributeSGAssignmentInd == nullptr) return false;
    std::memcpy(m_agentAttributeSGAssignmentInd, message, length);
    m_agentAttributeSGAssignmentIndSize = static_cast<int32_t>(length);
    return true;
}

int32_t AgentAttributeSGAssignmentInd::ListLinkOffset() {
    return MemberOffsetOf(&AgentAttributeSGAssignmentInd::m_List);
}

// ---- the peripheral's side ----

void PeripheralAgents::ProcessAgentAttributeSGAssignment(const AgentAttributeSGAssignment& record) {
    Agent* agent = FindAgentBySkillTargetID(record.AgentSkillTargetID);
    if (agent == nullptr) {
        LNQTraceMessage("ProcessAgentAttributeSGAssignment: No agent found for AgentSkillTargetID %d ",
                        record.AgentSkillTargetID);
        return;
    }
    LNQTraceMessage("ProcessAgentAttributeSGAssignment: agent find for AgentSkillTargetID %d, numSGGrp %d",
                    record.AgentSkillTargetID, static_cast<int32_t>(record.SkillGroups.size()));
    // The configuration is built from the agent before ConfigureAgentTable runs, because the agent
    // pointer may no longer hold after it.
    std::unique_ptr<AgentConfig> config = BuildAttributeSGAssignmentConfig(*agent, record);
    ConfigureAgentTable(*config, true);
    // The update may have replaced the agent object: the one filed under the id now is queued.
    if (Agent* updated = FindAgentBySkillTargetID(record.AgentSkillTargetID)) SendTPARealTimeUpdate(updated);
}

// Copies the body to the tail of this peripheral's queue; false means that nothing was queued. The
// unique_ptr frees the copy on a failed store, and release() hands it to the list, where it stays
// until processing or discarding destroys it.
bool PeripheralAgents::QueueAgentAttributeSGAssignmentInd(const uint8_t* body, size_t length) {
    auto copy = std::make_unique<AgentAttributeSGAssignmentInd>();
    if (!copy->StoreMessage(body, length)) return false;
    copy->Register();
    // The list reaches its neighbours through the link inside each element, so the offset must be
    // set before the first AddTail.
    m_QueuedAgentAttributeSGAssignmentInd.linkOffset = AgentAttributeSGAssignmentInd::ListLinkOffset();
    m_QueuedAgentAttributeSGAssignmentInd.AddTail(copy.release());
    return true;
}

// Works the queue off in order of arrival. While changes are held back it leaves the queue
// untouched, so a later call has to pick it up.
void PeripheralAgents::ProcessQueuedAgentAttributeSGAssignment() {
    if (agent_attributes::ConfigChangesHeldBack() || m_QueuedAgentAttributeSGAssignmentInd.IsEmpty()) return;
    LNQTraceMessage("ProcessQueuedAgentAttributeSGAssignment:Number of Queued %d",
                    m_QueuedAgentAttributeSGAssignmentInd.count);
    while (StdObjectBase* head = m_QueuedAgentAttributeSGAssignmentInd.RemoveHead()) {
        auto* queued = static_cast<AgentAttributeSGAssignmentInd*>(head);
        AgentAttributeSGAssignmentIndView indication;
        // A queued body was read whole before it was queued; one that no longer reads is dropped.
        const bool read = indication.Read(queued->GetMessage(), queued->GetMessageSize());
        // The indication holds decoded values and no pointers into the body, so the queued object
        // can go before the records are applied. It is also destroyed when the read failed.
        DestroyObject(queued);
        if (!read) {
            LNQTraceMessage(
                "ProcessQueuedAgentAttributeSGAssignment: a queued indication cannot be read: dropped");
            continue;
        }
        // Applying may delete this part's peripheral's agents, never the part itself.
        ApplyAssignmentRecords(indication);
        // An indication of two or more records ends this call and leaves the rest for the next
        // one. With queued indications of 1, 1, 3 and 1 records, the first three are applied and
        // the last one waits.
        if (indication.NumRecords >= 2) break;
    }
}

void PeripheralAgents::DiscardQueuedAgentAttributeSGAssignments() {
    while (StdObjectBase* head = m_QueuedAgentAttributeSGAssignmentInd.RemoveHead()) DestroyObject(head);
}

namespace agent_attributes {

bool ConfigChangesHeldBack() {
    const GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    // Without a global object there is no maintenance state to go by, and changes are let through.
    if (global == nullptr) return false;
    return GlobalObject::HoldsBackConfigChanges(global->GetMaintenanceModeState());
}

void ProcessAgentAttributeSGAssignmentInd(const uint8_t* body, size_t length) {
    AgentAttributeSGAssignmentIndView indication;
    if (!indication.Read(body, length)) {
        LNQTraceMessage(
            "ProcessAgentAttributeSGAssignmentInd: an indication of %zu bytes does not hold the records it "
            "counts: dropped",
            length);
        return;
    }
    // This return also guards the front() call below, which needs at least one record.
    if (indication.Records.empty()) {
        LNQTraceMessage("ProcessAgentAttributeSGAssignmentInd:NumRecords 0, PhysicalControllerID %d",
                        indication.PhysicalControllerID);
        return;
    }
    if (!PeripheralAgents::IsTVLFlavour()) {
        // No agent attributes here: each record is traced and stepped over.
        LNQTraceMessage("ProcessAgentAttributeSGAssignmentInd:NumRecords %d, PhysicalControllerID %d",
                        indication.NumRecords, indication.PhysicalControllerID);
        for (const AgentAttributeSGAssignment& record : indication.Records)
            if (AssignmentPeripheralAgents(record.PeripheralID) == nullptr)
                TraceNoAssignmentPeripheral(record.PeripheralID);
        return;
    }
    // The first record's peripheral stands for the whole indication: its queue takes the body,
    // even when later records name other peripherals.
    const int32_t firstPeripheral = indication.Records.front().PeripheralID;
    PeripheralAgents* agents = AssignmentPeripheralAgents(firstPeripheral);
    if (agents == nullptr) {
        TraceNoAssignmentPeripheral(firstPeripheral);
        return;
    }
    if (TraceAssignments())
        LNQTraceMessage(
            "ProcessAgentAttributeSGAssignmentInd:NumRecords %d, PhysicalControllerID %d, Peripheral %d",
            indication.NumRecords, indication.PhysicalControllerID, firstPeripheral);
    const bool heldBack = ConfigChangesHeldBack();
    // The third condition keeps the order: a single record that arrives while two indications wait
    // becomes the third in the queue and does not overtake them, so an older assignment cannot
    // overwrite a newer one.
    if (heldBack || indication.NumRecords >= 2 || agents->GetNumQueuedAgentAttributeSGAssignmentInd() > 0) {
        if (heldBack)
            LNQTraceMessage(
                "Queue AgentAttributeSGAssignmentInd for Maintenannce Mode: NumRecords %d, "
                "PhysicalControllerID %d",
                indication.NumRecords, indication.PhysicalControllerID);
        else
            LNQTraceMessage(
                "QueueProcessAgentAttributeSGAssignmentInd:NumRecords %d, PhysicalControllerID %d",
                indication.NumRecords, indication.PhysicalControllerID);
        agents->QueueAgentAttributeSGAssignmentInd(body, length);
        return;
    }
    // Reached only with exactly one record, an empty queue and no hold on changes.
    ApplyAssignmentRecords(indication);
}

}  // namespace agent_attributes
