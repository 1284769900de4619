#include "operations/capture/capture_install.h"

#include "foundation/lnq/lnq_exit.h"
#include "operations/capture/capture_file.h"
#include "operations/capture/capture_playback.h"
#include "operations/capture/capture_service.h"
#include "platform/message_table.h"

namespace {

const platform::MessageText kCaptureEventTexts[] = {
    {capture::kEventCaptureStopped, "A message capture stopped; its stream writes no more messages."},
};

void FinishCapturesAtExit(void* /*userData*/) {
    capture::FinishCaptures();
}

}  // namespace

void InstallCapture() {
    platform::BuiltInMessageTable().Add(kCaptureEventTexts,
                                        sizeof kCaptureEventTexts / sizeof kCaptureEventTexts[0]);
    static capture::CapturePlaybackReader reader;
    SetCaptureReader(&reader);
    LNQAddExitHandler(&FinishCapturesAtExit, nullptr, 0, 0);
}
