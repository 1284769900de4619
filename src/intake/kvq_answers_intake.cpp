/*
 * Registers two PD record types and turns each record into a call on the peripheral's agents. Row
 * builds the table entry that the PD service uses to find the peripheral and run the handler. The
 * handlers then read fields at fixed offsets, so the registered sizes must cover every offset
 * read.
 */
#include "intake/kvq_answers_intake.h"

#include "foundation/lnq/lnq.h"
#include "model/multichannel/kvq_agent_login.h"
#include "model/multichannel/kvq_agent_modes.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "operations/pd_service/pd_service.h"
#include "platform/byte_order.h"
#include "routing/requests/router_queue.h"

namespace kvq_answers_intake {

namespace {

// Reads four bytes as a signed value, so 0xFFFFFFFF becomes -1. At offset 8 it ends at byte 12,
// the full login record.
int32_t Word(const uint8_t* record, size_t offset) {
    return static_cast<int32_t>(platform::LoadU32(record + offset));
}

pd_service::PDTypeHandler Row(size_t size, const char* missingText,
                              void (*handle)(Peripheral&, const uint8_t*)) {
    pd_service::PDTypeHandler row;
    row.recordSize = size;
    row.peripheralFirst = true;
    row.missingEvent = kEventPDMessageNoPeripheral;
    row.missingText = missingText;
    row.errorAnswer = false;
    // Captures the function pointer by value, so it stays valid after Row returns. The peripheral
    // is dereferenced unchecked and must not be null.
    row.handle = [handle](Peripheral* peripheral, const uint8_t* record, size_t) {
        handle(*peripheral, record);
    };
    return row;
}

}  // namespace

void ProcessAgentAttributeLoginResp(Peripheral& peripheral, const uint8_t* record) {
    const int32_t result = platform::LoadU16(record + 2);
    if ((LNQGetTraceMask() & 0x80) != 0) LNQTraceMessage("Agent attribute response result %d", result);
    // The MRD id goes first although it follows the target id in the record.
    KVQAgentLogins(PeripheralAgents::Of(peripheral))
        .ProcessAgentAttributeLoginResp(Word(record, 8), Word(record, 4), result);
}

void ProcessAddOneTaskLimitOverrideResp(Peripheral& peripheral, const uint8_t* record) {
    const bool granted = platform::LoadU16(record + 2) != 0;
    KVQAgentModes(PeripheralAgents::Of(peripheral))
        .SendOverrideLimitResp(Word(record, 12), Word(record, 8), Word(record, 4), granted);
}

}  // namespace kvq_answers_intake

void InstallKVQAnswersIntake() {
    namespace k = kvq_answers_intake;
    // The static initialiser runs once, so repeated calls don't register the types again.
    static const bool registered = [] {
        pd_service::RegisterPDType(k::kAgentAttributeLoginResp,
                                   k::Row(k::kAttributeLoginRecordSize, "AgentAttributeLoginResp message",
                                          k::ProcessAgentAttributeLoginResp));
        pd_service::RegisterPDType(k::kAddOneTaskLimitOverrideResp,
                                   k::Row(k::kOverrideLimitRecordSize, "AddOneTaskLimitOverrideResp message",
                                          k::ProcessAddOneTaskLimitOverrideResp));
        return true;
    }();
    (void)registered;
}
