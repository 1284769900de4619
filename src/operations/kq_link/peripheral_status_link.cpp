/*
 * Passes the online and offline reports of the peripheral statistics to a KQLink built anew for
 * each report over the control block of that moment; only the one static provider lives on between
 * reports.
 */
#include "operations/kq_link/peripheral_status_link.h"

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "operations/kq_link/kq_link.h"
#include "statistics/peripheral/peripheral_perform.h"

namespace {

class KQLinkPeripheralStatus : public PeripheralStatusEvents {
  public:
    void KQStatusEvent(int32_t code, int32_t peripheralID) override {
        GlobalInformation* info = GetGlobalInformation();
        if (QVOCtrlBlock* block = info->PeekQVOCtrlBlock())
            KQLink(*block, *info).KQStatusEvent(code, peripheralID, 0, 0, "");
    }
};

KQLinkPeripheralStatus g_PeripheralStatus;

}  // namespace

void InstallPeripheralStatusLink() {
    SetPeripheralStatusEvents(&g_PeripheralStatus);
}
