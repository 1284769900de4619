#include "operations/capture/capture_install.h"

#include "foundation/lnq/lnq_exit.h"
#include "operations/capture/capture_playback.h"
#include "operations/capture/capture_service.h"

namespace {

void FinishCapturesAtExit(void* /*userData*/) {
    capture::FinishCaptures();
}

}  // namespace

void InstallCapture() {
    static capture::CapturePlaybackReader reader;
    SetCaptureReader(&reader);
    LNQAddExitHandler(&FinishCapturesAtExit, nullptr, 0, 0);
}
