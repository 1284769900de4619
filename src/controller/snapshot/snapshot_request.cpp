/*
 * Answers a snapshot request through two seams, both defined here: the response goes to the
 * installed publisher and the per-peripheral work to the installed provider. Where nothing is
 * installed, the default does nothing.
 */
#include "controller/snapshot/snapshot_request.h"

#include <memory>

#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/snapshot/peripheral_snapshot.h"
#include "controller/snapshot/snapshot_response.h"
#include "controller/snapshot/zelvo_publisher.h"

QVO_SEAM_DEFINE(ZelvoPublisher)
QVO_SEAM_DEFINE(PeripheralSnapshot)

void ProcessSnapshotRequest(QVOCtrlBlock& block, const std::string& requestId) {
    GetZelvoPublisher().Publish(std::make_shared<const SnapshotResponse>(requestId, "SUCCESS"));
    for (int32_t i = 0; i < block.GetPeripheralSlotCount(); ++i) {
        // A slot may be empty, so the slot count can exceed the number of peripherals.
        PeripheralBase* peripheral = block.GetPeripheralSlot(i);
        if (peripheral != nullptr) GetPeripheralSnapshot().PublishSnapshot(*peripheral, requestId);
    }
}
