/*
 * Answers the lower layers' questions about the CTI control blocks by copying numbers, handles and
 * states out of the live block list. The list is read anew at each call, so a result is a snapshot
 * that does not follow later changes. One static object serves the three interfaces once
 * InstallCtiBlocks has registered it.
 */
#include "cti/cti_block_targets.h"

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/seams/controller_notifications.h"
#include "cti/cti_channel.h"
#include "cti/cti_ctrl_block.h"
#include "cti/cti_event_texts.h"

std::vector<CtiBlockRef> CtiBlockTargets::CtiBlocks() {
    std::vector<CtiBlockRef> out;
    for (CTICtrlBlock* block : CTICtrlBlock::GetCTICtrlBlockList()) {
        CtiBlockRef ref;
        ref.ctiNumber = block->GetCTINumber();
        ref.xrbHandle = block->GetXRBHandle();
        out.push_back(ref);
    }
    return out;
}

void CtiBlockTargets::SendCtiConfigUpdate(const CtiBlockRef& block, const uint8_t* body, size_t length) {
    // The body goes out as it was handed in, to the handle held in the reference; the block itself
    // is not looked up again.
    CtiSendSink()(block.xrbHandle, cti_channel::kConfigureReq, body, length);
}

void CtiBlockTargets::GetCTICtrlBlockList(std::vector<CTICtrlBlockEntry>& blocks) {
    blocks.clear();
    for (CTICtrlBlock* block : CTICtrlBlock::GetCTICtrlBlockList()) {
        CTICtrlBlockEntry entry;
        entry.present = block->IsPresent();
        // Reported apart from presence: a block can be present without having reached CTI_ACTIVE.
        entry.active = block->GetState() == CTI_ACTIVE;
        entry.ctiNumber = block->GetCTINumber();
        entry.xrbHandle = block->GetXRBHandle();
        blocks.push_back(entry);
    }
}

std::vector<PresentCTIServer> CtiBlockTargets::PresentCTIServers() {
    std::vector<PresentCTIServer> out;
    for (CTICtrlBlock* block : CTICtrlBlock::GetCTICtrlBlockList()) {
        if (!block->IsPresent()) continue;
        PresentCTIServer server;
        server.number = block->GetCTINumber();
        server.xrbHandle = block->GetXRBHandle();
        out.push_back(server);
    }
    return out;
}

bool CtiBlockTargets::TraceKVQMessages() {
    // Without a global object there are no trace settings to read, and the answer is false.
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    return global != nullptr && (global->GetDisplayAgentChanges() != 0 || global->GetTraceCTIMsg() != 0);
}

int32_t CtiBlockServerTime::ConnectedSecondsInInterval(uint64_t intervalStart, int32_t minutes, bool clear) {
    // The block's method takes the clear flag before the minutes, the reverse of this interface.
    return CTICtrlBlock::GetActiveTimeInHalfHour(intervalStart, clear, minutes);
}

void InstallCtiBlocks() {
    // Guards the listener above all: the setters would only replace a pointer, but a second Add
    // would register the partner callback again.
    static bool installed = false;
    if (installed) return;
    installed = true;
    AddCtiEventTexts();
    static CtiBlockTargets targets;
    SetCtiConfigTargets(&targets);
    SetCTICtrlBlockList(&targets);
    SetPeripheralCtiServices(&targets);
    static CtiBlockServerTime serverTime;
    SetCtiServerTime(&serverTime);
    GetControllerNotifications().partnerOutOfService.Add(
        [](bool sideA) { CTICtrlBlock::SetPartnerSideOutOfService(sideA); });
}
