/*
 * Looks the dialogue id up as a call id, writes to that call only the values the caller supplied,
 * and then announces the new call data once to the CTI servers.
 */
#include "routing/dialog_call_data.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "controller/qvo_ctrl_block.h"
#include "model/call/call.h"
#include "model/peripheral/peripheral.h"
#include "routing/routing_support.h"

namespace {

// The variables of a dialogue message come from the router and the IVR (source 2); empty ones clear.
constexpr int32_t kVariableSourceRouter = 2;
constexpr int32_t kMaxECCLength = 2000;

}  // namespace

bool UpdateVXRTDialogCallData(Peripheral& peripheral, int32_t dialogID, const char* ani, const char* digits,
                              const DialogueVariables* variables, int32_t eccLength, const uint8_t* eccData) {
    auto* call = dynamic_cast<Call*>(peripheral.Calls().FindCall(dialogID));
    if (call == nullptr) return false;
    if (ani != nullptr) call->SetANI(ani);
    if (digits != nullptr) call->SetCallerEnteredDigits(digits);
    if (variables != nullptr) {
        Call::PeripheralVariables slots{};
        for (size_t i = 0; i < variables->size(); ++i) {
            const std::string& text = (*variables)[i];
            // Copies at most one byte less than the slot holds, so a longer text is cut and the
            // zeroed slot keeps its terminating NUL.
            std::memcpy(slots[i], text.data(), std::min<size_t>(text.size(), sizeof slots[i] - 1));
        }
        call->SetPeripheralVariables(&slots, kVariableSourceRouter, 0);
    }
    // A length outside 1 to 2000 skips only the merge: the other values stay applied and the
    // result is still true.
    if (eccData != nullptr && eccLength > 0 && eccLength <= kMaxECCLength)
        call->MergeECCImage(std::vector<uint8_t>(eccData, eccData + eccLength), "UpdateVXRTDialogCallData");
    QVOCtrlBlock* block = routing_support::Block();
    if (block != nullptr && block->GetNumCTIServers() > 0) call->SendCTICallDataUpdateEvent(0, 1);
    return true;
}
