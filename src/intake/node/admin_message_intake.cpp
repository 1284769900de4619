#include "intake/node/admin_message_intake.h"

#include "config/ic_messages/ic_messages.h"
#include "intake/input/qvo_input.h"
#include "intake/services/operations_intake.h"
#include "operations/admin/admin_channel.h"
#include "operations/admin/process_status.h"
#include "operations/capture/capture_service.h"

namespace {

// The operations intake: message capture and the process status timer.
class ProcessStatusIntake : public OperationsIntake {
  public:
    void StartCapture(bool stateReceived) override { capture::StartCapture(stateReceived); }
    bool Capturing() override { return capture::Capturing(); }
    void CaptureMessage(const XrbHeader& header, const uint8_t* body, bool essential) override {
        capture::CaptureMessage(header, body, essential);
    }
    void NewCaptureWritten(uint32_t replyHandle, uint32_t replyTag) override {
        capture::NewCaptureWritten(replyHandle, replyTag);
    }
    void CreateProcessStatusTimer() override { process_status::StartProcessStatusTimer(); }
};

}  // namespace

OperationsIntake& ProcessStatusOperationsIntake() {
    static ProcessStatusIntake operations;
    return operations;
}

bool RegisterAdminMessageIntake(QVOInput& input) {
    ClassHandler handler;
    handler.name = "ProcessQVOAdminMsgs";
    handler.handle = [](const XrbHeader& header, const uint8_t* body) {
        admin::ProcessQVOAdminMsgs(header, body);
    };
    // A request that changes the model (a call cleared) publishes the agents it changed when it ends, as
    // every other input message does; without its own batch they waited in the set until the next message
    // began its batch and emptied it.
    handler.zelvoBatch = true;
    return input.Classes().Register(ic::kClassQVOAdmin, handler);
}
