// A one-shot timer of one pending CSTA call-control request of a CTI client: the take-back-and-transfer
// digit delay (type 1). When the QTF confirms that the DTMF digits of a network take-back-and-transfer
// request were sent, the party that sent them is dropped only after the digits had time to play, a fixed
// delay per digit. The request's invocation holds the timer and deletes it; the timer never deletes its
// invocation. Expiry runs on the main thread at the clock tick.
#pragma once

#include <cstddef>
#include <cstdint>

#include "controller/seams/installed.h"
#include "foundation/object/timer.h"

class QTFCtrlBlock;

inline constexpr int32_t kTakeBacknXferDigitDelayTimer = 1;
// The delay per digit when the peripheral has no QTF control block.
inline constexpr int32_t kDefaultTakeBacknXferDigitDelayMs = 500;
inline constexpr uint32_t kEventUnknownInvocationTimer = 0x61080022;

// The invocation's take-back-and-transfer step: a clear-connection request for the request's sendDTMFParty
// connection under the invocation's invoke id (invocation state 9), to the QTF. The take-back digit delay
// (take_back_digit_delay.h) provides it for the third-party invocations; the default sends nothing.
class InvocationTimerInvocations {
  public:
    virtual ~InvocationTimerInvocations() = default;
    virtual void SendNetTakeBacknXfer(StdObjectBase& /*invocation*/) {}
};
QVO_SEAM(InvocationTimerInvocations)

class InvocationTimer : public Timer {
    DECLARE_STD_CLASS(InvocationTimer)
  public:
    InvocationTimer() = default;
    InvocationTimer(StdObjectBase* invocation, int32_t type) : m_Invocation(invocation), m_Type(type) {}
    void DefineFields(int16_t version, int32_t withStatics) override;

    // Pending from now until expiry or stop; scheduled at now + milliseconds (a scheduled timer anew).
    void SetMilliseconds(uint32_t milliseconds) override;
    void StopTimer();
    int32_t IsTimerPending() const { return m_TimerPending; }
    // "InvocationTimer - TakeBacknXferDigitDelayTimer" for type 1, "InvocationTimer - Unknown" otherwise.
    void WriteName(char* buffer, size_t bufferSize) override;
    // Type 1: the invocation's take-back-and-transfer step; any other type: information event 0x61080022.
    void Execute() override;

    StdObjectBase* m_Invocation = nullptr;  // not owned
    int32_t m_Type = 0;
    int32_t m_TimerPending = 0;
};

// The digit delay of a take-back-and-transfer request whose DTMF sequence has `digits` characters: the
// invocation's timer (made on first use and kept in `timer`) scheduled D x digits ms ahead, D the QTF's
// "TakeBacknXferDigitDelayMs" (500 without a QTF control block). Returns the delay in ms.
uint32_t StartTakeBacknXferDigitDelay(InvocationTimer*& timer, StdObjectBase* invocation,
                                      const QTFCtrlBlock* qtf, size_t digits);
