/*
 * Gives link and maintenance code access to the CTI control blocks without handing out pointers.
 * Queries copy fields into views. Commands either visit the whole block list or pick one block by
 * its position. Held-back requests take a separate path: ProcessCTIMsg checks the raw bytes and
 * passes them to one replay function shared by the whole program, which SetReplay must install
 * first.
 */
#include "operations/kq_link/cti_link.h"

#include <utility>

#include "cti/cti_ctrl_block.h"

namespace {

// Null comes back for an index out of range and also for an empty slot in the list, so callers
// make one check. The index counts empty slots, which Blocks() leaves out.
CTICtrlBlock* BlockAt(int32_t index) {
    const std::vector<CTICtrlBlock*> blocks = CTICtrlBlock::GetCTICtrlBlockList();
    if (index < 0 || static_cast<size_t>(index) >= blocks.size()) return nullptr;
    return blocks[static_cast<size_t>(index)];
}

// Sides here: 1 side A, 0 side B; the CTI blocks' sides are kCtiSideA and kCtiSideB.
int32_t CtiSide(int32_t side) {
    return side == 1 ? kCtiSideA : kCtiSideB;
}

// Built on first use and empty until SetReplay fills it.
CtiReplayFn& Replay() {
    static CtiReplayFn replay;
    return replay;
}

}  // namespace

namespace cti_link {

std::vector<CtiBlockView> Blocks() {
    std::vector<CtiBlockView> views;
    for (CTICtrlBlock* block : CTICtrlBlock::GetCTICtrlBlockList()) {
        if (block == nullptr) continue;
        CtiBlockView view;
        view.ctiNumber = block->GetCTINumber();
        view.xrbHandle = block->GetXRBHandle();
        view.state = block->GetState();
        view.activeSide = block->GetActiveSide();
        view.sideAPresent = block->IsCTISideAPresent() ? 1 : 0;
        view.sideBPresent = block->IsCTISideBPresent() ? 1 : 0;
        views.push_back(view);
    }
    return views;
}

bool SetCTIPresentState(uint8_t handle, int32_t side, int32_t present) {
    bool found = false;
    for (CTICtrlBlock* block : CTICtrlBlock::GetCTICtrlBlockList()) {
        if (block == nullptr || block->GetXRBHandle() != handle) continue;
        block->SetCTIPresentState(side == 1, present);
        found = true;
    }
    return found;
}

void ResetSide(int32_t side) {
    CTICtrlBlock::ResetAllClientStatus(side == 1);
}

void SideOutOfService(int32_t side) {
    CTICtrlBlock::SetPartnerSideOutOfService(side == 1);
}

void SendMaintenanceModeReq(int32_t index, int32_t maintainedSide) {
    if (CTICtrlBlock* block = BlockAt(index)) block->SendMaintenanceModeRequest(maintainedSide);
}

void SendMaintenanceInProgress(int32_t index, int32_t inProgress, int32_t side) {
    if (CTICtrlBlock* block = BlockAt(index)) block->SendMaintenanceModeInProgress(inProgress, side);
}

void SetActiveSide(int32_t index, int32_t activeSide) {
    CTICtrlBlock* block = BlockAt(index);
    if (block == nullptr) return;
    // The side is stored before the request is sent.
    block->SetActiveSide(activeSide);
    block->SendSetActiveReq();
}

void SendSetIdle(int32_t index, int32_t side) {
    if (CTICtrlBlock* block = BlockAt(index)) block->SendSetIdleReq(CtiSide(side), false);
}

void ProcessCTIMsg(int32_t /*ctiNumber*/, const std::vector<uint8_t>& message) {
    if (message.size() < kXrbHeaderSize || !Replay()) return;
    const XrbHeader header = DecodeXrbHeader(message.data());
    // The subtraction cannot wrap, because the size was checked above. With a 16-byte header, a
    // 20-byte message passes for a body length of 4 and is dropped for 5; surplus bytes are
    // tolerated.
    if (message.size() - kXrbHeaderSize < header.bodyLength) return;
    Replay()(header, message.data() + kXrbHeaderSize);
}

void SetReplay(CtiReplayFn replay) {
    Replay() = std::move(replay);
}

}  // namespace cti_link
