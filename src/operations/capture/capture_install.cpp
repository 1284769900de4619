/*
 * Ties the capture functions to the program's hooks: small adapters forward the output state,
 * outgoing frames and process exit to the capture service, and InstallCapture registers them
 * together with the event texts and the playback reader.
 */
#include "operations/capture/capture_install.h"

#include "controller/process/output_capture_seam.h"
#include "foundation/lnq/lnq_exit.h"
#include "operations/capture/capture_file.h"
#include "operations/capture/capture_playback.h"
#include "operations/capture/capture_service.h"
#include "platform/message_table.h"

namespace {

const platform::MessageText kCaptureEventTexts[] = {
    {capture::kEventCaptureStopped, "A message capture stopped; its stream writes no more messages."},
};

class CaptureOutputStream : public OutputCapture {
  public:
    int32_t IsOn() override { return capture::CapturingOutput() ? 1 : 0; }
    void Capture(const uint8_t* frame, size_t bodyLength) override {
        capture::CaptureOutput(frame, bodyLength);
    }
};

void FinishCapturesAtExit(void* /*userData*/) {
    capture::FinishCaptures();
}

}  // namespace

void InstallCapture() {
    platform::BuiltInMessageTable().Add(kCaptureEventTexts,
                                        sizeof kCaptureEventTexts / sizeof kCaptureEventTexts[0]);
    // Both objects are static because their addresses are handed out and must stay valid after
    // this function returns; locals would leave dangling pointers.
    static capture::CapturePlaybackReader reader;
    SetCaptureReader(&reader);
    static CaptureOutputStream output;
    SetOutputCapture(&output);
    LNQAddExitHandler(&FinishCapturesAtExit, nullptr, 0, 0);
}
