/*
 * Makes a heap-allocated timer of the requested kind and returns its raw pointer.
 */
#include "controller/controller_timer_services.h"

#include "controller/controller_timer.h"

ControllerTimer* ControllerTimerServices::Create(int32_t kind) {
    return new ControllerTimer(kind);
}

QVO_SEAM_DEFINE(ControllerTimerServices)
