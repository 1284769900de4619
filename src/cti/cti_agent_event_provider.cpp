/*
 * Copies one agent record into the buffer of the control block with the given CTI number and
 * reports whether there was room; the block sends it later, at its flush.
 */
#include "cti/cti_agent_event_provider.h"

#include <algorithm>

#include "cti/cti_ctrl_block.h"
#include "foundation/sync/lock_object.h"
#include "model/agent/state/agent_cti_report.h"

namespace {

struct BlockBuffers : CTIAgentEventBuffer {
    bool AppendAgentEventRecord(int32_t ctiNumber, const std::vector<uint8_t>& record) override {
        CTICtrlBlock* block = CTICtrlBlock::FindByCTINumber(ctiNumber);
        if (block == nullptr) return false;
        LockObject* lock = block->GetAgentEventLock();
        // Taken with an unbounded wait and released whatever the reservation gives.
        const int taken = lock != nullptr ? lock->Lock() : 0;
        uint8_t* room = block->ReserveAgentEventRecord(static_cast<int32_t>(record.size()), 0);
        // The copy is made before the lock is released, since a flush in between would send the
        // reserved bytes unfilled and delete the message they lie in.
        if (room != nullptr) std::copy(record.begin(), record.end(), room);
        if (taken != 0) lock->Unlock();
        return room != nullptr;
    }
};

}  // namespace

void InstallCtiAgentEventBuffer() {
    static BlockBuffers buffers;
    SetCTIAgentEventBuffer(&buffers);
}
