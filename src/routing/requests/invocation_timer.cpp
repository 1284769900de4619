/*
 * Delays a transfer step until the digits sent before it have had time to play.
 * StartTakeBacknXferDigitDelay arms the caller's timer, and on expiry Execute passes the
 * invocation to the installed InvocationTimerInvocations. The pending flag follows this cycle: set
 * when scheduling, cleared by StopTimer or expiry.
 */
#include "routing/requests/invocation_timer.h"

#include <cstdio>

#include "foundation/lnq/lnq_event.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"

IMPLEMENT_STD_CLASS(InvocationTimer, Timer)
QVO_SEAM_DEFINE(InvocationTimerInvocations)

void InvocationTimer::DefineFields(int16_t version, int32_t withStatics) {
    Timer::DefineFields(version, 0);
    // At version 0 or below, only the base timer's fields are defined.
    if (version <= 0) return;
    STD_FIELD(m_Invocation, FT_OBJECT_REF);
    STD_FIELD(m_Type, FT_LONG);
    STD_FIELD(m_TimerPending, FT_LONG);
    (void)withStatics;
}

void InvocationTimer::SetMilliseconds(uint32_t milliseconds) {
    m_TimerPending = 1;
    Timer::SetMilliseconds(milliseconds);
}

void InvocationTimer::StopTimer() {
    m_TimerPending = 0;
    Cancel();
}

void InvocationTimer::WriteName(char* buffer, size_t bufferSize) {
    if (buffer == nullptr || bufferSize == 0) return;
    std::snprintf(buffer, bufferSize, "%s",
                  m_Type == kTakeBacknXferDigitDelayTimer ? "InvocationTimer - TakeBacknXferDigitDelayTimer"
                                                          : "InvocationTimer - Unknown");
}

void InvocationTimer::Execute() {
    // Cleared before the send, so a SetMilliseconds call made during that step stays marked
    // pending.
    m_TimerPending = 0;
    if (m_Type != kTakeBacknXferDigitDelayTimer) {
        LNQEventI1(kEventUnknownInvocationTimer, 0, 0, m_Type);
        return;
    }
    if (m_Invocation != nullptr) GetInvocationTimerInvocations().SendNetTakeBacknXfer(*m_Invocation);
}

uint32_t StartTakeBacknXferDigitDelay(InvocationTimer*& timer, StdObjectBase* invocation,
                                      const QTFCtrlBlock* qtf, size_t digits) {
    const int32_t perDigit =
        qtf != nullptr ? qtf->GetTakeBacknXferDigitDelayMs() : kDefaultTakeBacknXferDigitDelayMs;
    // An existing timer is rescheduled with the invocation it was built with; the argument matters
    // only on creation.
    if (timer == nullptr) {
        timer = new InvocationTimer(invocation, kTakeBacknXferDigitDelayTimer);
        timer->Register();
    }
    // Clamping precedes the cast because -1 would become 4294967295. Four digits at 500 give 2000
    // ms.
    const uint32_t delay = static_cast<uint32_t>(perDigit > 0 ? perDigit : 0) * static_cast<uint32_t>(digits);
    timer->SetMilliseconds(delay);
    return delay;
}
