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
#include "transport/qvo_output.h"

namespace {

constexpr uint8_t kQTFActiveAgentsTable = 26;
constexpr uint8_t kQTFEndActiveAgentsResp = 27;
constexpr uint8_t kNoQTFHandle = 255;
constexpr size_t kHeaderBytes = 8;
constexpr size_t kMessageBytes = static_cast<size_t>(QVOOutput::kBodySize);

void Put32(std::vector<uint8_t>& body, int32_t value) {
    const size_t at = body.size();
    body.resize(at + 4);
    platform::StoreU32(body.data() + at, static_cast<uint32_t>(value));
}

size_t FloatingBytes(const std::string& text) {
    return (text.size() + 6) & ~size_t{3};
}

// A floating string: 16-bit length, the characters, zero padding to (length + 6) rounded down to a
// multiple of 4.
void PutFloating(std::vector<uint8_t>& body, const std::string& text) {
    const size_t at = body.size();
    body.resize(at + FloatingBytes(text), 0);
    platform::StoreU16(body.data() + at, static_cast<uint16_t>(text.size()));
    std::copy(text.begin(), text.end(), body.begin() + static_cast<std::ptrdiff_t>(at + 2));
}

}  // namespace

void PeripheralAgents::QueryActiveAgentsReq() {
    if (m_Peripheral == nullptr) return;
    const int32_t peripheralID = m_Peripheral->GetPeripheralID();
    LNQTraceMessage("QueryActiveAgents - On Peripheral %d", peripheralID);
    // Header: int32 peripheral id, int32 record count. A full message is sent and the table goes on in a
    // new one that repeats the header; each message counts its own records.
    std::vector<uint8_t> body;
    int32_t records = 0;
    auto start = [&] {
        body.clear();
        Put32(body, peripheralID);
        Put32(body, 0);
        records = 0;
    };
    auto send = [&] {
        if (records == 0) return;
        platform::StoreU32(body.data() + 4, static_cast<uint32_t>(records));
        m_Peripheral->SendQTFMessage(kQTFActiveAgentsTable, body.data(), body.size());
    };
    start();
    std::vector<uint8_t> record;
    for (Agent* agent : ListAgents()) {
        MRDListEntry* voice = agent->GetMRDListEntry(kVoiceMRD);
        if (voice == nullptr) {
            QVOTraceMessage(FAIL_AGENT,
                            "Peripheral::QueryActiveAgentsReq - voice MRD not found for agent %s on PID:%d!",
                            agent->GetPeripheralNumber().c_str(), peripheralID);
            continue;
        }
        if (AgentStateToWZU(voice->GetState()) == 0) continue;  // logged off
        record.clear();
        Put32(record, voice->GetState());
        Put32(record, voice->GetDurationCurrentState());
        Put32(record, agent->GetNetworkTargetID());
        // Longer texts cannot be coded in a floating string, nor a record in a message of its own: the
        // answer is abandoned, as the QTF would misread every record behind it.
        if (agent->GetPeripheralNumber().size() > 0xFFFF || agent->GetExtension().size() > 0xFFFF ||
            kHeaderBytes + record.size() + FloatingBytes(agent->GetPeripheralNumber()) +
                    FloatingBytes(agent->GetExtension()) >
                kMessageBytes) {
            QVOTraceMessage(
                FAIL_MESSAGE,
                "Peripheral::QueryActiveAgentsReq - ActiveAgentStateUpdate VString encoding failed!");
            return;
        }
        PutFloating(record, agent->GetPeripheralNumber());
        PutFloating(record, agent->GetExtension());
        if (body.size() + record.size() > kMessageBytes) {
            send();
            start();
        }
        body.insert(body.end(), record.begin(), record.end());
        ++records;
    }
    send();
    if (m_Peripheral->GetQTFXRBHandle() != kNoQTFHandle) {
        uint8_t end[4];
        platform::StoreU32(end, static_cast<uint32_t>(peripheralID));
        m_Peripheral->SendQTFMessage(kQTFEndActiveAgentsResp, end, sizeof end);
    }
}
