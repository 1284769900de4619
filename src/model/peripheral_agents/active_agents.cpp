// The answer to the QTF's query of the active agents.
#include <string>
#include <vector>

#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "model/agent/agent.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"

namespace {

constexpr uint8_t kQTFActiveAgentsTable = 26;
constexpr uint8_t kQTFEndActiveAgentsResp = 27;
constexpr uint8_t kNoQTFHandle = 255;

void Put32(std::vector<uint8_t>& body, int32_t value) {
    const size_t at = body.size();
    body.resize(at + 4);
    platform::StoreU32(body.data() + at, static_cast<uint32_t>(value));
}

// A floating string: 16-bit length, the characters, zero padding to (length + 6) rounded down to a
// multiple of 4.
void PutFloating(std::vector<uint8_t>& body, const std::string& text) {
    const size_t at = body.size();
    body.resize(at + ((text.size() + 6) & ~size_t{3}), 0);
    platform::StoreU16(body.data() + at, static_cast<uint16_t>(text.size()));
    std::copy(text.begin(), text.end(), body.begin() + static_cast<std::ptrdiff_t>(at + 2));
}

}  // namespace

void PeripheralAgents::QueryActiveAgentsReq() {
    if (m_Peripheral == nullptr) return;
    const int32_t peripheralID = m_Peripheral->GetPeripheralID();
    LNQTraceMessage("QueryActiveAgents - On Peripheral %d", peripheralID);
    // Header: int32 peripheral id, int32 record count.
    std::vector<uint8_t> body;
    Put32(body, peripheralID);
    Put32(body, 0);
    int32_t records = 0;
    for (Agent* agent : ListAgents()) {
        MRDListEntry* voice = agent->GetMRDListEntry(kVoiceMRD);
        if (voice == nullptr) {
            QVOTraceMessage(FAIL_AGENT,
                            "Peripheral::QueryActiveAgentsReq - voice MRD not found for agent %s on PID:%d!",
                            agent->GetPeripheralNumber().c_str(), peripheralID);
            continue;
        }
        if (AgentStateToWZU(voice->GetState()) == 0) continue;  // logged off
        // Longer texts cannot be coded in a floating string: the answer is abandoned, as the QTF would
        // misread every record behind it.
        if (agent->GetPeripheralNumber().size() > 0xFFFF || agent->GetExtension().size() > 0xFFFF) {
            QVOTraceMessage(
                FAIL_MESSAGE,
                "Peripheral::QueryActiveAgentsReq - ActiveAgentStateUpdate VString encoding failed!");
            return;
        }
        Put32(body, voice->GetState());
        Put32(body, voice->GetDurationCurrentState());
        Put32(body, agent->GetNetworkTargetID());
        PutFloating(body, agent->GetPeripheralNumber());
        PutFloating(body, agent->GetExtension());
        ++records;
    }
    if (records > 0) {
        platform::StoreU32(body.data() + 4, static_cast<uint32_t>(records));
        m_Peripheral->SendQTFMessage(kQTFActiveAgentsTable, body.data(), body.size());
    }
    if (m_Peripheral->GetQTFXRBHandle() != kNoQTFHandle) {
        uint8_t end[4];
        platform::StoreU32(end, static_cast<uint32_t>(peripheralID));
        m_Peripheral->SendQTFMessage(kQTFEndActiveAgentsResp, end, sizeof end);
    }
}
