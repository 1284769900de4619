/*
 * Turns one answer record into a call on the agent modes of the peripheral it names. The installer
 * puts a row into the PD service's table, and the row's handler passes the record to
 * ProcessAgentUnavailableResp, which checks the size, finds the peripheral through the process's
 * control block and branches on the MRD id. Apart from the once-only registration flag, nothing is
 * kept between records.
 */
#include "intake/agent_unavailable_intake.h"

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq.h"
#include "model/multichannel/kvq_agent_modes.h"
#include "model/multichannel/mrd_performance.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "operations/pd_service/pd_service.h"
#include "platform/byte_order.h"
#include "statistics/peripheral/peripheral_statistics.h"

namespace agent_unavailable_intake {

namespace {

constexpr int32_t kVoiceMRD = 1;

// Signed view of a 32-bit field, so 0xFFFFFFFF comes out as -1. It checks no bounds: the caller
// must have tested the length.
int32_t Word(const uint8_t* record, size_t offset) {
    return static_cast<int32_t>(platform::LoadU32(record + offset));
}

}  // namespace

void ProcessAgentUnavailableResp(const uint8_t* record, size_t length) {
    // The last field ends at byte 20, so this one test covers every read below; a longer record is
    // accepted and its tail ignored.
    if (record == nullptr || length < kRecordSize) return;
    const int32_t peripheralID = platform::LoadU16(record);
    const int32_t approved = platform::LoadU16(record + 2);
    const int32_t agentID = Word(record, 4);
    const int32_t mrdID = Word(record, 8);
    const int32_t kqInvokeID = Word(record, 12);
    const int32_t routerInvokeID = Word(record, 16);
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    // The cast gives null for an object of another class as well as for a null result, so both end
    // in the drop below, as does a missing control block.
    auto* peripheral =
        block != nullptr ? dynamic_cast<Peripheral*>(block->FindPeripheral(peripheralID)) : nullptr;
    if (peripheral == nullptr) {
        LNQTraceMessage("ProcessPDMsgs - AGENT_UNAVAILABLE_RESP for unknown peripheral %d: dropped",
                        peripheralID);
        return;
    }
    KVQAgentModes modes(PeripheralAgents::Of(*peripheral));
    if (mrdID != kVoiceMRD) {
        modes.ProcessKVQAgentUnavailableResp(agentID, mrdID, kqInvokeID, routerInvokeID);
        return;
    }
    // Stays false unless a pre-call delay is configured and the peripheral has a performance
    // manager to ask. The block cannot be null here, since the peripheral was found through it.
    bool delayed = false;
    if (block->GetPreCallDelay() > 0)
        if (MRDPerformanceManager* manager = peripheral_statistics::FindManager(*peripheral))
            delayed = manager->HasDelayedPreCallForAgent(agentID);
    modes.ProcessVoiceAgentUnavailableResp(agentID, routerInvokeID, approved, delayed);
}

}  // namespace agent_unavailable_intake

void InstallAgentUnavailableIntake() {
    // The initialiser of the static runs once, so a second call of the installer registers nothing
    // more.
    static const bool registered = [] {
        pd_service::PDTypeHandler row;
        row.recordSize = agent_unavailable_intake::kRecordSize;
        // The peripheral the service passes is ignored; the id inside the record decides.
        row.handle = [](Peripheral*, const uint8_t* record, size_t length) {
            agent_unavailable_intake::ProcessAgentUnavailableResp(record, length);
        };
        return pd_service::RegisterPDType(agent_unavailable_intake::kAgentUnavailableResp, std::move(row));
    }();
    (void)registered;
}
