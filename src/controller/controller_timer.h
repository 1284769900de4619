// ControllerTimer: the control block's timers, one per kind (1 to 31). A timer of a kind knows its name
// and counts how often it was started; its expiry goes to the installed ControllerTimerServices, which
// run the control-block action of the kind. Created by the control block through those services and
// owned by it; carried to the standby side by state transfer.
#pragma once

#include <cstdint>

#include "foundation/object/timer.h"

class ControllerTimer : public Timer {
    DECLARE_STD_CLASS(ControllerTimer)
  public:
    ControllerTimer() = default;
    explicit ControllerTimer(int32_t kind) : m_Type(kind) {}
    void DefineFields(int16_t version, int32_t withStatics) override;

    void Execute() override;
    // "QVOTimer - <name of the kind>", or "QVOTimer - Unknown" for a kind without a name of its own.
    void WriteName(char* buffer, size_t bufferSize) override;
    void Reschedule() override;
    // Starts the timer for n seconds after the timer clock and marks it pending.
    void Start(uint32_t seconds);
    int32_t GetKind() const { return m_Type; }
    int32_t IsPending() const { return m_Pending; }

    // The name of a kind without the "QVOTimer - " prefix; "Unknown" for kinds without their own.
    static const char* KindName(int32_t kind);

    int32_t m_Type = 0;            // the kind (1)
    int32_t m_Pending = 0;         // started and not yet expired (14)
    int32_t m_ExecutionCount = 0;  // runs left of a counted timer (1)
};
