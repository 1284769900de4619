/*
 * Makes timers by kind and holds the provider that receives their expiries.
 */
#include "controller/qvo_timer_services.h"

#include "controller/qvo_timer.h"

QVOTimer* QVOTimerServices::Create(int32_t kind) {
    return new QVOTimer(kind);
}

QVO_SEAM_DEFINE(QVOTimerServices)
