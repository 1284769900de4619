/*
 * Brings CTI clients up to date with the state of the peripherals. A full reload for one control
 * block sends the agent states first and then the data of the calls, peripheral by peripheral. The
 * remaining entry points ask for a notification of agent status, look up a peripheral's mode and
 * route an agent state answer back by CTI number. The controller's peripherals are reached through
 * the global information, and a missing controller means there is nothing to do.
 */
#include "cti/requests/cti_peripheral_reload.h"

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "cti/cti_call_events.h"
#include "cti/cti_ctrl_block.h"
#include "cti/cti_support.h"
#include "cti/requests/cti_agent_requests.h"
#include "foundation/lnq/lnq.h"
#include "model/agent/agent.h"
#include "model/agent/state/agent_cti_report.h"
#include "model/call/call.h"
#include "model/peripheral/calls/peripheral_call_lists.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "statistics/peripheral/peripheral_perform.h"
#include "statistics/peripheral/peripheral_statistics.h"

namespace {

// ReloadCTIState skips peripherals of any other client type.
constexpr int32_t kReloadedClientType = 30;

// Calls visit for each listed id that resolves to a Peripheral; ids that resolve to nothing or to
// another type are passed over.
template <class Visit>
void ForEachPeripheral(Visit visit) {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    if (block == nullptr) return;
    for (int32_t id : block->GetPeripheralIDs())
        if (auto* peripheral = dynamic_cast<Peripheral*>(block->FindPeripheral(id))) visit(*peripheral);
}

}  // namespace

void PeripheralCtiReload::NotifyQTFAboutAllAgentStatus() {
    ForEachPeripheral(
        [](Peripheral& peripheral) { PeripheralAgents::Of(peripheral).NotifyQTFAboutAllAgentStatus(); });
}

// Returns 0 for an unknown peripheral and for one without a statistics manager, so a caller cannot
// tell these apart from a real mode of 0.
int32_t PeripheralCtiReload::PeripheralMode(int32_t peripheralID) {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    auto* peripheral =
        block != nullptr ? dynamic_cast<Peripheral*>(block->FindPeripheral(peripheralID)) : nullptr;
    // The manager is checked first so that GlobalOf is asked only for peripherals that have
    // statistics.
    if (peripheral == nullptr || peripheral_statistics::FindManager(*peripheral) == nullptr) return 0;
    return peripheral_statistics::GlobalOf(*peripheral).GetPeripheralMode();
}

void PeripheralCtiReload::ReloadCTIState(CTICtrlBlock& block) {
    ForEachPeripheral([&block](Peripheral& peripheral) {
        // Leaves the lambda, not the reload: the walk continues with the next peripheral.
        if (peripheral.GetClientType() != kReloadedClientType) return;
        PeripheralAgents::Of(peripheral).ReloadCTIAgentStates(block.GetCTINumber());
        PeripheralCallLists& calls = peripheral.Calls();
        calls.VisitAllCalls([&block](PeripheralCall& each) {
            // Sent to this block alone; entries that are not Call objects are skipped.
            if (auto* call = dynamic_cast<Call*>(&each)) SendCTICallDataUpdateTo(block, *call, 0, 1);
        });
        if (cti_support::TraceCTIMsg())
            LNQTraceMessage(
                "CTICtrlBlock::MakeCTIStandby: ActiveCalls: %ld, ClearedCalls: %ld, WrapupDataCalls: %ld",
                static_cast<long>(calls.GetNumCalls()), static_cast<long>(calls.GetNumClearedCalls()),
                static_cast<long>(calls.GetNumWrapupDataCalls()));
    });
}

void CtiReloadAgentStates::ProcessCTIGetAgentStateResp(int32_t ctiNumber, int32_t invokeID,
                                                       Peripheral& peripheral, Agent& agent, int32_t mrdID,
                                                       const std::string& uniqueInstanceID) {
    // The block is looked up by number at answer time; if none is found, the answer is discarded.
    CTICtrlBlock* block = CTICtrlBlock::FindByCTINumber(ctiNumber);
    if (block == nullptr) return;
    cti_requests::ProcessCTIGetAgentStateResp(invokeID, &peripheral, &agent, mrdID, uniqueInstanceID, block);
}
