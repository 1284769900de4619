// The peripheral model's QTF control blocks as the control block and the controller timers reach them;
// the peripheral model installs its blocks at start-up (not owned; null restores the default: none).
#pragma once

#include <cstdint>
#include <vector>

#include "controller/seams/installed.h"

class QTFCtrlBlock;  // one per configured QTF process, built by the peripheral model

// QTF control blocks (one per configured QTF process).
class QtfControlBlocks {
  public:
    virtual ~QtfControlBlocks() = default;
    // The block configured for the peripheral ID, or none.
    virtual QTFCtrlBlock* Allocate(int32_t /*peripheralID*/) { return nullptr; }
    // Gives back the block of a peripheral that is removed.
    virtual void Release(QTFCtrlBlock* /*block*/) {}
    // Peripheral IDs of the blocks whose client type is 13, in list order.
    virtual std::vector<int32_t> SimplifiedVRUPeripheralIDs() { return {}; }
};

QVO_SEAM(QtfControlBlocks)
