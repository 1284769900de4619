#include "intake/csta_event_intake.h"

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "events/dispatch/csta_dispatcher.h"
#include "intake/qtf_message_intake.h"
#include "model/call/seams/call_services.h"
#include "operations/kq_link/kq_link.h"

namespace {

class CstaEventDispatch : public CstaEventSink {
  public:
    void CSTAEvent(const CSTAImage& image, const uint8_t* area2) override { ::CSTAEvent(image, area2); }
};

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
    static CstaEventDispatch dispatch;
    SetCstaEventSink(&dispatch);
    static KQLinkCallKeys keys;
    SetCallKeySource(&keys);
}
