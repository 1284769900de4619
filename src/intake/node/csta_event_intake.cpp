#include "intake/node/csta_event_intake.h"

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "model/call/seams/call_services.h"
#include "operations/kq_link/kq_link.h"

namespace {

// The call key of a new call: the control block's call counter as the KQ link advances it.
class KQLinkCallKeys : public CallKeySource {
  public:
    int32_t NextCallCounter() override {
        GlobalInformation* info = GetGlobalInformation();
        QVOCtrlBlock* block = info->PeekQVOCtrlBlock();
        return block != nullptr ? KQLink(*block, *info).GetNextCallCounter() : -1;
    }
};

}  // namespace

void InstallCstaEventProcessing() {
    static KQLinkCallKeys keys;
    SetCallKeySource(&keys);
}
