#include "intake/csta_event_intake.h"

#include "events/csta_dispatcher.h"
#include "intake/qtf_message_intake.h"

namespace {

class CstaEventDispatch : public CstaEventSink {
  public:
    void CSTAEvent(const CSTAImage& image, const uint8_t* area2) override { ::CSTAEvent(image, area2); }
};

}  // namespace

void InstallCstaEventProcessing() {
    static CstaEventDispatch dispatch;
    SetCstaEventSink(&dispatch);
}
