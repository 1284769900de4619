/*
 * Wraps the CTI dispatcher in a class handler that compares the control blocks' states before and
 * after a message and traces the model checksum for each block that has just become active.
 */
#include "intake/node/cti_message_intake.h"

#include <vector>

#include "cti/cti_ctrl_block.h"
#include "cti/cti_dispatcher.h"
#include "foundation/lnq/lnq.h"
#include "foundation/transfer/transfer_builder.h"
#include "intake/central/intake_constants.h"
#include "intake/input/qvo_input.h"

namespace {

using intake_constants::kChecksumVersion;

constexpr uint8_t kCtiClass = 17;

}  // namespace

bool RegisterCtiMessageIntake(QVOInput& input, CTIDispatcher& dispatcher) {
    ClassHandler handler;
    handler.name = "ProcessCTIMsgs";
    handler.handle = [&dispatcher](const XrbHeader& header, const uint8_t* body) {
        std::vector<int32_t> before;
        for (CTICtrlBlock* block : CTICtrlBlock::GetCTICtrlBlockList()) before.push_back(block->GetState());
        dispatcher.ProcessCTIMsgs(header, body);
        const std::vector<CTICtrlBlock*> blocks = CTICtrlBlock::GetCTICtrlBlockList();
        // States are matched to blocks by list position, so a block appended by the message has no
        // earlier state and is passed over; the double bound also holds if the list shrank.
        for (size_t i = 0; i < blocks.size() && i < before.size(); ++i) {
            // A block active both before and after gives no trace.
            if (before[i] == CTI_ACTIVE || blocks[i]->GetState() != CTI_ACTIVE) continue;
            TransferBuilder check;
            LNQTraceMessage("QVOInput: CTI server %d active, model checksum %08X", blocks[i]->GetCTINumber(),
                            static_cast<unsigned>(check.ComputeChecksum(kChecksumVersion)));
        }
    };
    handler.zelvoBatch = true;
    return input.Classes().Register(kCtiClass, handler);
}
