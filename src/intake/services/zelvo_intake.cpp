/*
 * Forwards time reports and message batches to the QEXController singleton, clearing its queue
 * before a message and publishing it afterwards.
 */
#include "intake/services/zelvo_intake.h"

#include "kqwide/qex_controller/qex_controller.h"

QVO_SEAM_DEFINE(ZelvoIntake)

void ZelvoIntake::PublishTimeIntervalReport(uint64_t centralControllerTime, uint64_t time) {
    // The reported time goes first and the reference second, so a non-zero `time` swaps the
    // arguments.
    if (time == 0) {
        QEXController::Instance().PublishTimeReportEvent(centralControllerTime, 0);
    } else {
        QEXController::Instance().PublishTimeReportEvent(time, centralControllerTime);
    }
}

void ZelvoIntake::BeginMessageBatch() {
    QEXController::Instance().ClearQueuedAgentUpdates();
}

void ZelvoIntake::EndMessageBatch() {
    QEXController::Instance().PublishQueuedAgentUpdates();
}
