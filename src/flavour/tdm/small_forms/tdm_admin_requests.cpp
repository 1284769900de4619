/*
 * Handles admin requests that name a skill group by number and priority. The handlers read their
 * arguments at fixed byte offsets of the record, and those for skill groups fold number and
 * priority into one key for the lookup. The dump and show handlers then give the common handler a
 * copy of the request with that key in place of the number, while the tracing handlers change the
 * object and reply themselves. InstallTdmAdminRequests binds the handlers to their subtypes.
 */
#include "flavour/tdm/small_forms/tdm_admin_requests.h"

#include <cstring>
#include <string>
#include <vector>

#include "controller/autocheck/auto_checksum.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/lnq/lnq_trace.h"
#include "model/agent/agent.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "operations/admin/admin_channel.h"
#include "operations/admin/admin_handlers.h"
#include "operations/admin/admin_model.h"
#include "platform/byte_order.h"
#include "statistics/skill_group/agent_group_perform.h"

namespace tdm_small_forms {

namespace {

using admin::AdminRequest;
using admin::Format;

constexpr uint32_t kGeneralTraceBit = 0x1;
constexpr int32_t kKeyKindWithPriority = 4;

// Gives null for a null peripheral, so FindGroup and the trace control can call it before they
// have checked the peripheral.
PeripheralAgents* AgentsOf(Peripheral* peripheral) {
    return peripheral != nullptr ? PeripheralAgents::Of(static_cast<PeripheralBase&>(*peripheral)) : nullptr;
}

AgentGroupPerform* FindGroup(Peripheral* peripheral, int32_t key) {
    PeripheralAgents* agents = AgentsOf(peripheral);
    return agents != nullptr ? agents->FindAgentGroupPerformByPeripheralNumber(key) : nullptr;
}

// The common handler on a copy of the request whose 32-bit field at `offset` holds `value`.
void WithField(const AdminRequest& request, size_t offset, int32_t value,
               void (*handle)(const AdminRequest& request)) {
    // The caller's record stays as it was. The copy points into this local vector, so it is valid
    // only while `handle` runs. A record too short for the field is padded with zeros: a field at
    // offset 16 needs 20 bytes.
    std::vector<uint8_t> record(request.record, request.record + request.length);
    if (record.size() < offset + 4) record.resize(offset + 4, 0);
    platform::StoreU32(record.data() + offset, static_cast<uint32_t>(value));
    AdminRequest copy = request;
    copy.record = record.data();
    copy.length = record.size();
    handle(copy);
}

}  // namespace

int32_t SkillGroupKey(int32_t number, int32_t priority) {
    // Number 5 with priority 2 gives 0x02000005. Bits of the number above the low 24 are dropped,
    // so a priority already in it is replaced. The shift is done unsigned because a priority of
    // 128 or more would not fit a signed value.
    return static_cast<int32_t>((static_cast<uint32_t>(number) & 0xFFFFFFu) |
                                (static_cast<uint32_t>(priority) << 24));
}

int32_t TracingSkillGroupKey(int32_t number, int32_t priority) {
    // Number 0x02000005 with priority -1 names the same group as number 5 with priority 2.
    // Priority 0 is not negative, so it clears the top 8 bits of the number.
    return priority < 0 ? number : SkillGroupKey(number, priority);
}

void HandleTdmAutoChecksum(const AdminRequest& request) {
    // The running check is cancelled before the new one starts; the trace bit decides only whether
    // a message is written.
    if (autocheck::CurrentTest() != nullptr) {
        if ((LNQGetTraceMask() & kGeneralTraceBit) != 0) LNQTraceMessage("Canceling autocheck in progress.");
        autocheck::CancelCurrentTest();
    }
    autocheck::StartAutoChecksum(static_cast<uint32_t>(request.Int(0)),
                                 static_cast<uint32_t>(request.Int(4)));
}

void HandleTdmDumpStruct(const AdminRequest& request) {
    const int32_t kind = request.Int(12);
    if (kind != 3 && kind != 16) return admin::HandleDumpStruct(request);
    Peripheral* peripheral = admin::FindPeripheral(request.Int(0));
    // The common handler answers for a missing peripheral.
    if (peripheral == nullptr) return admin::HandleDumpStruct(request);
    const int32_t number = request.Int(16);
    const bool withPriority = request.Int(24) == kKeyKindWithPriority;
    const int32_t priority = withPriority ? request.Int(28) : 0;
    // Without key kind 4 the number is the key as it stands, and the priority of 0 serves only the
    // reply text.
    const int32_t key = withPriority ? SkillGroupKey(number, priority) : number;
    // Looked up here first so that the failure reply can show number and priority apart; the
    // common handler gets only the combined key.
    if (FindGroup(peripheral, key) == nullptr)
        return request.Reply(4, 8,
                             Format("Can't find skill group %d (0x%X) priority %d.\n", number,
                                    static_cast<unsigned>(key), priority));
    // Offset 16 is where the number was read from, so the common handler finds the key in its
    // place.
    WithField(request, 16, key, &admin::HandleDumpStruct);
}

void HandleTdmTraceControl(const AdminRequest& request) {
    const int32_t peripheralID = request.Int(8);
    const std::string agentID = request.Text(12, admin::kAgentIDSize);
    const int32_t number = request.Int(28);
    const int32_t priority = request.Int(32);
    const bool on = request.Int(36) != 0;
    std::string text;
    Peripheral* peripheral = admin::FindPeripheral(peripheralID);
    PeripheralAgents* agents = AgentsOf(peripheral);
    if (peripheral == nullptr)
        return request.Reply(0, 4, Format("Can't find peripheral %d.\n", peripheralID));
    // One request can name an agent and a skill group, and each is handled on its own. An empty
    // agent id or a number of 0 or less skips that part.
    if (!agentID.empty()) {
        Agent* agent = agents != nullptr ? agents->FindAgentByPeripheralNumber(agentID.c_str()) : nullptr;
        if (agent != nullptr)
            agent->SetTracing(on);
        else
            text = Format("Can't find agent %s on Peripheral %d to control tracing.\n", agentID.c_str(),
                          peripheralID);
    }
    if (number > 0) {
        AgentGroupPerform* group = FindGroup(peripheral, TracingSkillGroupKey(number, priority));
        if (group != nullptr)
            group->SetAgentTracing(on ? 1 : 0);
        else
            text = Format("Can't find skill group %d priority %d on Peripheral %d to control tracing.\n",
                          number, priority, peripheralID);
    }
    // The text is still empty when nothing failed, and that empty reply is sent too.
    request.Reply(0, 4, text);
}

void HandleTdmSkillGroupTracing(const AdminRequest& request) {
    const int32_t peripheralID = request.Int(8);
    const int32_t number = request.Int(12);
    const int32_t priority = request.Int(16);
    Peripheral* peripheral = admin::FindPeripheral(peripheralID);
    if (peripheral == nullptr)
        return request.Reply(0, 4, Format("Can't find peripheral %d.\n", peripheralID));
    std::string text;
    AgentGroupPerform* group = FindGroup(peripheral, TracingSkillGroupKey(number, priority));
    // Passes the value on as it is and sets the group's own tracing, whereas the trace control
    // sets the group's agent tracing to 0 or 1.
    if (group != nullptr)
        group->SetTracing(request.Int(20));
    else
        text = Format("Can't find SkillGroup %d priority %d on Peripheral %d.\n", number, priority,
                      peripheralID);
    request.Reply(0, 4, text);
}

void HandleTdmShowSkillGroup(const AdminRequest& request) {
    const int32_t peripheralID = request.Int(8);
    const int32_t number = request.Int(12);
    const int32_t priority = request.Int(16);
    Peripheral* peripheral = admin::FindPeripheral(peripheralID);
    // The common handler answers for a missing peripheral.
    if (peripheral == nullptr) return admin::HandleShowSkillGroup(request);
    // A negative priority has no special meaning here, unlike in the tracing requests: number 5
    // with priority -1 gives 0xFF000005.
    const int32_t key = SkillGroupKey(number, priority);
    if (FindGroup(peripheral, key) == nullptr)
        return request.Reply(
            0, 4,
            Format("AgentGroup %d (Pri %d) not found on peripheral %d.\n", number, priority, peripheralID) +
                "\n");
    WithField(request, 12, key, &admin::HandleShowSkillGroup);
}

void InstallTdmAdminRequests() {
    // The second number covers the furthest field its handler reads: the trace control reads 4
    // bytes at offset 36, which makes 40.
    admin::SetSubtypeForm(6, 8, &HandleTdmAutoChecksum);
    admin::SetSubtypeForm(9, 40, &HandleTdmDumpStruct);
    admin::SetSubtypeForm(15, 40, &HandleTdmTraceControl);
    admin::SetSubtypeForm(24, 24, &HandleTdmSkillGroupTracing);
    admin::SetSubtypeForm(50, 20, &HandleTdmShowSkillGroup);
    admin::SetSubtypeForm(66, 8, &admin::ListCallTypes);
    admin::SetSubtypeForm(74, 0, nullptr);
    admin::SetSubtypeForm(75, 0, nullptr);
}

}  // namespace tdm_small_forms
