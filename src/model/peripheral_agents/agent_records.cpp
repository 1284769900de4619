// The peripheral's pending WZU agent message: reservation, element writers, record closing and the flush.
#include <cstdio>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_state.h"
#include "messages/central/wzu/wzu_catalogue.h"
#include "messages/central/wzu/wzu_elements.h"
#include "messages/central/wzu/wzu_hh_records.h"
#include "messages/central/wzu/wzu_msg.h"
#include "messages/central/wzu_trace/wzu_trace.h"
#include "model/agent/agent.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/mrd_list_entry.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_output.h"
#include "model/peripheral_agents/agent_zelvo_update_set.h"
#include "model/peripheral_agents/peripheral_agents.h"

QVO_SEAM_DEFINE(AgentZelvoUpdateSet)

namespace {

// Room of an element in its largest form with a new record's start (EOR of the open record and the
// record-id element), and the closing EOR and EOT behind it.
constexpr uint32_t kRecordStartRoom = 6;
constexpr uint32_t kClosingRoom = 2;
// 6 for the record start, 6 for the element and 2 for the closing marks make 14. The closing room
// is part of every check, so an accepted element never uses up the space that EndRecord and the
// end of the table need.
constexpr uint32_t kNumericRoom = kRecordStartRoom + 6 + kClosingRoom;
// Counts a string at its greatest length whatever the text, so near the end of the buffer even a
// short one can be refused.
constexpr uint32_t kStringRoom = kRecordStartRoom + 1 + kWZUMaxStringLength + 1 + 3 + kClosingRoom;

// The result can be null, and each caller tests it and falls back to a default.
GlobalObject* Global() {
    return GetGlobalInformation()->PeekGlobalObject();
}

uint16_t PDRevision() {
    GlobalObject* global = Global();
    uint16_t revision = global != nullptr ? static_cast<uint16_t>(global->GetPDRevisionNumber()) : 0;
    // The fallback covers a missing global object, which leaves 0, as well as a configured number
    // that is not supported. The message is thus never built with a revision the check refuses.
    if (!IsWZUPDRevisionSupported(revision)) revision = kWZUPDRevision;
    return revision;
}

uint16_t PhysicalControllerID() {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    return block != nullptr ? static_cast<uint16_t>(block->GetPhysicalControllerID()) : 0;
}

bool DisplayRealTimeMsg() {
    GlobalObject* global = Global();
    return global != nullptr && global->GetDisplayRealTimeMsg() != 0;
}

// A null result is a valid answer: TraceElement then prints the bare number without a name.
const char* ValueName(int elementId, int32_t value) {
    switch (elementId) {
        case wzu::AS_SGRT_AGENT_STATE:
        case wzu::AS_RT_AGENT_STATE:
            return WZUAgentStateName(value);
        case wzu::AS_RT_REQUEST_SUPERVISOR_ASSIST:
        case wzu::AS_RT_ON_HOLD:
            return value != 0 ? "YES" : "NO";
        case wzu::AS_RT_DESTINATION:
            return WZUDestinationName(value);
        case wzu::AS_RT_DIRECTION:
            return WZUDirectionName(value);
        default:
            return nullptr;
    }
}

}  // namespace

// Only bit 0 counts: status 3 is active, status 2 is not.
bool PeripheralAgents::IsPDServiceActive() const {
    return m_Peripheral != nullptr && (m_Peripheral->GetPDServiceStatus() & 1) != 0;
}

// Keeps one pending message of one type. If the type differs or a record with the extra room does
// not fit, the pending message is flushed first. The second null test relies on the flush having
// discarded the message, so a new one is then set up; otherwise the pending one is used further.
void PeripheralAgents::ReserveWZUAgentMessage(int type, int32_t extra) {
    if (m_Message != nullptr &&
        (!m_Message->HasRoomForRecord(wzu::AGENT_TABLE, extra) || m_PendingType != type))
        FlushAgentStates();
    if (m_Message != nullptr) return;
    // The message writes into this buffer through a raw pointer, so the buffer is sized first and
    // must not be resized while the message exists.
    m_Body.assign(kBodyBytes, 0);
    m_Message = std::make_unique<WZUMsg>();
    m_PendingType = type;
    const int32_t peripheralID = m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1;
    m_Message->InitTableUpdateMsg(PDRevision(), type, PhysicalControllerID(), 0,
                                  static_cast<uint16_t>(peripheralID), wzu::AGENT_TABLE, m_Body.data(),
                                  kWZUMsgBufferLength);
}

void PeripheralAgents::ReserveAgentRecord(Agent& agent, int type) {
    // The largest record is reserved once by the message itself; every further MRD entry and every
    // membership adds its own room.
    const int32_t entries = agent.GetNumMRDListEntries();
    // The test for more than one entry keeps the term from turning negative for an agent without
    // entries. With 3 entries and 4 memberships, extra is 2 times kRoomPerMRDEntry plus 4 times
    // kRoomPerMembership.
    const int32_t extra =
        (entries > 1 ? (entries - 1) * kRoomPerMRDEntry : 0) + agent.GetNumSkillGroups() * kRoomPerMembership;
    ReserveWZUAgentMessage(type, extra);
}

void PeripheralAgents::FlushAgentStates() {
    int records = 0;
    uint32_t length = 0;
    if (m_Message != nullptr) {
        // The end of the table is added before the length is read, so the length sent includes it.
        m_Message->QuickAddEndOfTable(wzu::AGENT_TABLE);
        records = m_Message->GetNumRecords();
        length = m_Message->GetMsgLength();
        if (IsPDServiceActive()) {
            if (DisplayRealTimeMsg())
                PrintWZUPDMessage(m_PendingType, length, m_Body.data(), PDRevision(), false);
            // Only the used part of the buffer is copied. The copy has to be made before
            // DiscardAgentStates empties the buffer.
            std::vector<uint8_t> body(m_Body.begin(), m_Body.begin() + length);
            GetPeripheralOutput().SendToKQAgent(static_cast<uint8_t>(m_PendingType), kSubHeaderType, body);
        } else if (DisplayRealTimeMsg()) {
            LNQTraceMessage(
                "Peripheral::FlushAgentStates - Discarding contents of WZU buffer because PD Service is not "
                "active");
        }
        // The message is discarded whether it was sent or not: with the service inactive its
        // contents are lost and not kept for later.
        DiscardAgentStates();
    }
    if (LNQGetTraceMask() & 0x4)
        LNQTraceMessage(
            "Peripheral::FlushAgentStates - Flushing %d records in message of length %d for Peripheral %d.",
            records, static_cast<int>(length),
            m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1);
}

void PeripheralAgents::DiscardAgentStates() {
    // The message goes before the buffer it points into. Nothing is sent, so a caller who wants
    // the contents out must flush instead.
    m_Message.reset();
    m_Body.clear();
    m_PendingType = 0;
}

bool PeripheralAgents::PutNumeric(Agent& agent, int elementId, int32_t value) {
    // Without a pending message a plain table update is opened. A caller that needs another type
    // must reserve it before its first element.
    if (m_Message == nullptr) ReserveAgentRecord(agent, kTableUpdate);
    // An element that does not fit is traced and dropped. Flushing here would tear the agent's
    // open record apart, which is why room is reserved per record beforehand.
    if (!m_Message->HasRoom(kNumericRoom)) {
        QVOTraceMessage(FAIL_MESSAGE,
                        "Peripheral::AgentStateTable - No room for element %d of agent %d on PID:%d: dropped",
                        elementId, agent.GetSkillTargetID(),
                        m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1);
        return false;
    }
    m_Message->QuickAddUpdateRecordIntegerElement(wzu::AGENT_TABLE, agent.GetSkillTargetID(), elementId,
                                                  value);
    return true;
}

bool PeripheralAgents::PutString(Agent& agent, int elementId, const std::string& text) {
    if (m_Message == nullptr) ReserveAgentRecord(agent, kTableUpdate);
    if (!m_Message->HasRoom(kStringRoom)) {
        QVOTraceMessage(FAIL_MESSAGE,
                        "Peripheral::AgentStateStringTable - No room for element %d of agent %d on PID:%d: "
                        "dropped",
                        elementId, agent.GetSkillTargetID(),
                        m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1);
        return false;
    }
    // Longer text is cut at kWZUMaxStringLength, the length that kStringRoom allows for.
    const int length =
        static_cast<int>(text.size() > kWZUMaxStringLength ? kWZUMaxStringLength : text.size());
    m_Message->QuickAddUpdateRecordStringElement(wzu::AGENT_TABLE, agent.GetSkillTargetID(), elementId,
                                                 text.c_str(), length);
    return true;
}

// The agent is queued for Zelvo even when there is no message or no room for the end mark, so that
// update does not depend on the state of the WZU buffer.
void PeripheralAgents::EndRecord(Agent& agent) {
    if (m_Message != nullptr && m_Message->HasRoom(kClosingRoom))
        m_Message->QuickAddEndOfRecord(wzu::AGENT_TABLE, agent.GetSkillTargetID());
    QueueAgentForZelvoUpdate(agent);
}

void PeripheralAgents::TraceElement(Agent& agent, int elementId, int32_t value, bool close) const {
    if (!agent.IsTracing(nullptr)) return;
    const char* element = ElementTypeToString(wzu::AGENT_TABLE, elementId);
    const char* name = ValueName(elementId, value);
    const std::string number = agent.GetPeripheralNumber();
    if (name != nullptr)
        LNQTraceMessage("AgentStateTable(%6s %6d) %s=%d(%s) %s", number.c_str(), agent.GetSkillTargetID(),
                        element, value, name, close ? "!!EOR!!" : " ");
    else
        LNQTraceMessage("AgentStateTable(%6s %6d) %s=%d %s", number.c_str(), agent.GetSkillTargetID(),
                        element, value, close ? "!!EOR!!" : " ");
}

void PeripheralAgents::AgentStateTable(Agent& agent, int elementId, int32_t value, bool close) {
    // The trace comes before the write, so a traced element may still be dropped for want of room;
    // the drop has a trace of its own. The result of PutNumeric is not used, and close ends the
    // record either way.
    TraceElement(agent, elementId, value, close);
    PutNumeric(agent, elementId, value);
    if (close) EndRecord(agent);
}

void PeripheralAgents::AgentStateStringTable(Agent& agent, int elementId, const std::string& text,
                                             bool close) {
    if (agent.IsTracing(nullptr))
        LNQTraceMessage("AgentStateTable(%6s %6d) %s=%s %s", agent.GetPeripheralNumber().c_str(),
                        agent.GetSkillTargetID(), ElementTypeToString(wzu::AGENT_TABLE, elementId),
                        text.c_str(), close ? "!!EOR!!" : "");
    PutString(agent, elementId, text);
    if (close) EndRecord(agent);
}

void PeripheralAgents::CloseAgentStateRecord(Agent& agent) {
    // The end mark is always tied to an element, so a record that is closed on its own gets this
    // filler. If no message is pending, the call opens one.
    AgentStateTable(agent, wzu::AS_IGNORE, 0, true);
}

void PeripheralAgents::RemoveAgentNetworkTarget(Agent& agent) {
    // The extra room of 16 is asked for directly because the record holds just two elements. The
    // agent must still have its old network target when this is called, as the id to remove is
    // read from it.
    ReserveWZUAgentMessage(kTableUpdate, 16);
    AgentStateTable(agent, wzu::AS_MEDIA_ROUTING_DOMAIN_ID, kVoiceMRD, false);
    AgentStateTable(agent, wzu::AS_RT_NETWORK_TARGET_ID_REMOVE, agent.GetNetworkTargetID(), true);
}

void PeripheralAgents::QueueAgentCommandRecord(Agent& agent) {
    // A pending message of another type is flushed by this reservation, so the command record goes
    // out behind the updates queued before it.
    ReserveAgentRecord(agent, kTableUpdateSync);
    AgentStateTable(agent, wzu::AS_COMMAND, 1, true);
}

void PeripheralAgents::AddAgentSkillGroupElement(Agent& agent, const AgentSkillGroup& membership) {
    // The record stays open; the caller has to close it once its elements are complete.
    AgentStateTable(agent, wzu::AS_SKILL_GROUP_ID_ADD, membership.GetSkillTargetID(), false);
}

void PeripheralAgents::RemoveAgentSkillGroupElement(Agent& agent, const AgentSkillGroup& membership) {
    AgentStateTable(agent, wzu::AS_SKILL_GROUP_ID_REMOVE, membership.GetSkillTargetID(), false);
}

void PeripheralAgents::QueueAgentForZelvoUpdate(Agent& agent) {
    // Agents are entered by peripheral id and skill target id, with -1 for a missing peripheral,
    // and not by pointer.
    GetAgentZelvoUpdateSet().Add(m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1,
                                 agent.GetSkillTargetID());
}

// Only queues the agent for Zelvo and adds nothing to the WZU message. A null agent, a missing
// peripheral or one that is not configured is refused, with a trace if agent changes are
// displayed.
void PeripheralAgents::SendTPARealTimeUpdate(Agent* agent) {
    if (agent == nullptr || m_Peripheral == nullptr || m_Peripheral->GetConfigured() == 0) {
        GlobalObject* global = Global();
        if (global != nullptr && global->GetDisplayAgentChanges() != 0)
            LNQTraceMessage("Peripheral::SendTPARealTimeUpdate - Invalid Agent 0x%x",
                            static_cast<unsigned>(reinterpret_cast<uintptr_t>(agent)));
        return;
    }
    QueueAgentForZelvoUpdate(*agent);
}

void PeripheralAgents::SendSyncComplete() {
    std::vector<uint8_t> body(4);
    const uint16_t controller = PhysicalControllerID();
    // The controller id goes low byte first: 0x0102 becomes 02, then 01.
    body[0] = static_cast<uint8_t>(controller);
    body[1] = static_cast<uint8_t>(controller >> 8);
    body[2] = 1;
    body[3] = 0;
    // This bypasses the pending message and does not test the PD service itself;
    // SyncAgentStateTable has tested it and flushed beforehand.
    GetPeripheralOutput().SendToKQAgent(kTableUpdateSyncComplete, kSubHeaderType, body);
}
