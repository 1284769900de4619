// MaintenanceModeForm: the course maintenance mode takes in this program. The callers that move maintenance
// mode (the initiation message, the answers of the QTF, the CTI server and the central controller, the
// maintenance-mode timer, the losses reported while it runs) reach it through this one interface; its
// defaults are the common course (MaintenanceMode). A flavour with a course of its own installs a provider
// from its forms. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "controller/seams/installed.h"

class QVOCtrlBlock;

class MaintenanceModeForm {
  public:
    virtual ~MaintenanceModeForm() = default;
    // The initiation message (own input, class 6 type 19) for the maintained side (1 A, 0 B).
    virtual void Request(QVOCtrlBlock& block, int32_t side);
    // A QTF's or a CTI server's answer to the step in progress: 1 done, 0 failed; the QTF's names its
    // peripheral (-1 for a CTI server's).
    virtual void Proceed(QVOCtrlBlock& block, int32_t answer, int32_t peripheralID);
    // The central controller closed the maintained peripheral (its answer with closed 1).
    virtual void PeripheralClosed(QVOCtrlBlock& block);
    // The maintenance-mode timer expired.
    virtual void TimerExpired(QVOCtrlBlock& block);
    // A loss (KQ agent, CTI server or QTF side, synchronisation, configuration) while it may run.
    virtual void HandleErrorsDuringMM(QVOCtrlBlock& block, const std::string& text, int32_t side,
                                      int32_t errorType);
    // Each report that the side is not synchronised with its partner, whether that changed or not (the
    // loss itself also reaches HandleErrorsDuringMM). The common course waits for the change.
    virtual void NotSynchronized(QVOCtrlBlock& /*block*/) {}
};
QVO_SEAM(MaintenanceModeForm)
