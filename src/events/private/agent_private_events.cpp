/*
 * Takes agent-related private events out of the CSTA handler chain and turns them into calls on
 * the agent model. The handler's Take reads the private type, finds the peripheral and passes the
 * area to one function per kind of record; an event it does not take goes to the next handler.
 * Those functions read through ReadWords and RecordText, which skip the private type at the front
 * of the data. A record too short for its numbers is traced and dropped, and still counts as
 * taken.
 */
#include "events/private/agent_private_events.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "events/dispatch/csta_dispatcher.h"
#include "events/private/csta_private_records.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq_trace.h"
#include "messages/peripheral/csta/csta_event_template.h"
#include "messages/peripheral/csta/csta_image.h"
#include "messages/peripheral/csta/private_data.h"
#include "model/agent/agent.h"
#include "model/agent/state/agent_state_machine.h"
#include "model/multichannel/kvq_agent_login.h"
#include "model/multichannel/kvq_agent_modes.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"

namespace {

// The text of up to `size` bytes at `offset` of the record (after the private type), cut at its first NUL
// and at the area's used length; empty when it starts past the used length.
std::string RecordText(const uint8_t* area2, size_t offset, size_t size) {
    const size_t used = std::min<size_t>(PrivateDataLength(area2), kPrivateArea2DataMax);
    // The 4 skips the private type, since record offsets count from behind it: the peripheral
    // number at offset 12 starts at byte 16 of the data.
    const size_t start = 4 + offset;
    if (start >= used) return "";
    // A field may be cut short by the end of the data: the extension at offset 28 starts at 32, so
    // with 40 bytes used it has room for 8 characters, not 64.
    const size_t room = std::min(size, used - start);
    const char* text = reinterpret_cast<const char*>(PrivateDataAt(area2, start));
    return std::string(text, strnlen(text, room));
}

// Reads `count` int32 values from behind the private type. The buffer limits `count` to 2, and a
// larger one fails instead of overrunning it. On failure `words` is left untouched, so the
// caller's initial values stand.
bool ReadWords(const uint8_t* area2, int32_t* words, size_t count) {
    uint8_t bytes[8];
    if (count * 4 > sizeof bytes || ReadPrivateData(area2, 4, bytes, count * 4) == 0) return false;
    for (size_t i = 0; i < count; ++i) words[i] = static_cast<int32_t>(platform::LoadU32(bytes + 4 * i));
    return true;
}

Peripheral* PeripheralOfEvent(int32_t peripheralID) {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    // A missing control block, an unknown id and an object that is not a Peripheral all end as
    // null, which Take traces and drops.
    return block != nullptr ? dynamic_cast<Peripheral*>(block->FindPeripheral(peripheralID)) : nullptr;
}

bool DisplayAgentChanges() {
    const GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    // Peeked, so a global object that does not exist yet counts as the display being off.
    return global != nullptr && global->GetDisplayAgentChanges() != 0;
}

}  // namespace

void CSTAReassignAgentSkillGroupInd(Peripheral& peripheral, const uint8_t* area2, bool adoptExtension) {
    int32_t groups[2] = {};
    if (!ReadWords(area2, groups, 2)) {
        QVOTraceMessage(
            FAIL_CSTA,
            "CSTA_PRIVATE::PROCESS_REASSIGN_AGENT_SKILL_GROUP_IND - record shorter than 8 bytes for "
            "peripheral %d.",
            peripheral.GetPeripheralID());
        return;
    }
    const std::string number =
        RecordText(area2, kReassignPeripheralNumberOffset, kReassignPeripheralNumberSize);
    const std::string extension = RecordText(area2, kReassignExtensionOffset, kReassignExtensionSize);
    PeripheralAgents& agents = PeripheralAgents::Of(peripheral);
    // The peripheral number decides alone when it is present: an unknown number is not tried again
    // by extension, and the two traces below differ by which key was used.
    Agent* agent = !number.empty() ? agents.FindAgentByPeripheralNumber(number.c_str())
                                   : agents.FindAgentByExtension(extension.c_str());
    if (agent == nullptr) {
        if (!number.empty())
            LNQTraceMessage(
                "CSTA_PRIVATE::PROCESS_REASSIGN_AGENT_SKILL_GROUP_IND - Unknown agent for specified "
                "PeripheralNumber %s (AgentExt=%s OldSkillGroup=%d NewSkillGroup=%d)",
                number.c_str(), extension.c_str(), groups[0], groups[1]);
        else
            LNQTraceMessage(
                "CSTA_PRIVATE::PROCESS_REASSIGN_AGENT_SKILL_GROUP_IND - Unknown agent for specified "
                "AgentExtension %s (Peripheral#=%s OldSkillGroup=%d NewSkillGroup=%d)",
                extension.c_str(), number.c_str(), groups[0], groups[1]);
        return;
    }
    // The agent's own extension is never overwritten; the record's one is adopted only to fill an
    // empty one. This has to precede the trace and the reassignment, so both see the agent with
    // its extension.
    if (adoptExtension && !number.empty() && agent->GetExtension().empty() && !extension.empty())
        agent->SetExtensionNumber(extension.c_str(), nullptr);
    // Any one of the three switches is enough. They govern the trace only; the reassignment below
    // runs regardless.
    if (CSTACallEventTraceOn() || agent->IsTraced() || DisplayAgentChanges())
        LNQTraceMessage(
            "CSTA_PRIVATE::PROCESS_REASSIGN_AGENT_SKILL_GROUP_IND - PeripheralNumber=%s SkillTargetID=%d \n"
            "            AgentExt=%s OldSkillGroup=%d NewSkillGroup=%d",
            agent->GetPeripheralNumber().c_str(), agent->GetSkillTargetID(), extension.c_str(), groups[0],
            groups[1]);
    agent_states::ReassignAgentSkillGroup(*agent, groups[0], groups[1]);
}

namespace {

void ASInvokeIDReceivedInd(Peripheral& peripheral, const uint8_t* area2) {
    int32_t words[2] = {};
    if (!ReadWords(area2, words, 2)) {
        QVOTraceMessage(
            FAIL_CSTA,
            "CSTAPrivateEventMessages:: private type %d record shorter than 8 bytes for peripheral "
            "%d.",
            kCSTAPrivateASInvokeIDReceived, peripheral.GetPeripheralID());
        return;
    }
    // The first word is the agent's skill target id, the second the invoke id, in the order of the
    // record.
    PeripheralAgents::Of(peripheral).ProcessASInvokeIDReceivedInd(words[0], words[1]);
}

// Private types 17 and 27: the agent skill target id the agent routing service asks about.
void VoiceAgentRequest(Peripheral& peripheral, int32_t type, const uint8_t* area2) {
    int32_t agentSkillTargetID = -1;
    if (!ReadWords(area2, &agentSkillTargetID, 1)) {
        QVOTraceMessage(
            FAIL_CSTA,
            "CSTAPrivateEventMessages:: private type %d record shorter than 4 bytes for peripheral %d.", type,
            peripheral.GetPeripheralID());
        return;
    }
    PeripheralAgents& agents = PeripheralAgents::Of(peripheral);
    // The else branch relies on the caller letting in only types 17 and 27; another type arriving
    // here would be processed as an attribute login.
    if (type == kCSTAPrivateVoiceAgentUnavailable)
        KVQAgentModes(agents).ProcessVoiceAgentUnavailableReq(agentSkillTargetID);
    else
        KVQAgentLogins(agents).ProcessVoiceAgentAttributeLoginReq(agentSkillTargetID);
}

// Must stay in step with the branches in Take: a type added here without a branch of its own there
// would fall to VoiceAgentRequest.
bool AgentPrivateType(int32_t type) {
    return type == kCSTAPrivateReassignAgentSkillGroup || type == kCSTAPrivateASInvokeIDReceived ||
           type == kCSTAPrivateVoiceAgentUnavailable || type == kCSTAPrivateVoiceAgentAttributeLogin;
}

class AgentPrivateEventHandler : public CstaEventHandlers {
  public:
    // Keeps only a reference, so the next handlers must outlive this one.
    explicit AgentPrivateEventHandler(CstaEventHandlers& next) : m_Next(next) {}
    void Handle(CstaEventContext& event) override {
        if (!Take(event)) m_Next.Handle(event);
    }

  private:
    // True when the event is one of this handler's private types (handled, or dropped with a trace).
    static bool Take(const CstaEventContext& event) {
        int32_t type = 0;
        if (!PrivateEventType(event, &type)) return false;
        if (!AgentPrivateType(type)) return false;
        const int32_t peripheralID = static_cast<int32_t>(CSTAPeripheralID(*event.image));
        // The context's peripheral is preferred; the lookup by the id in the event image serves
        // events that come without one.
        Peripheral* peripheral =
            event.peripheral != nullptr ? event.peripheral : PeripheralOfEvent(peripheralID);
        if (peripheral == nullptr) {
            QVOTraceMessage(FAIL_CSTA, "CSTAPrivateEventMessages:: Invalid PeripheralID %d specified.",
                            peripheralID);
            // The event counts as taken although nothing was done, so the handlers behind do not
            // see it.
            return true;
        }
        if (type == kCSTAPrivateReassignAgentSkillGroup)
            CSTAReassignAgentSkillGroupInd(*peripheral, event.area2, false);
        else if (type == kCSTAPrivateASInvokeIDReceived)
            ASInvokeIDReceivedInd(*peripheral, event.area2);
        else
            VoiceAgentRequest(*peripheral, type, event.area2);
        return true;
    }

    CstaEventHandlers& m_Next;
};

}  // namespace

void InstallAgentPrivateEvents() {
    // Being static, the handler outlives this call, as the installed pointer needs. Its next
    // handlers are fixed at the first call, when it is constructed; the argument is not evaluated
    // again later.
    static AgentPrivateEventHandler handler(GetCstaEventHandlers());
    SetCstaEventHandlers(&handler);
}
