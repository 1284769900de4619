// CallTimer: one of the three timers of a Call (kind 1 service level, 2 wrap-up data, 3 short call),
// created with the call object and reused with it. A timer is pending from Start until Cancel or its
// expiry; the call asks m_Pending, never the scheduled flag. Expiry runs the call's operation of the kind.
// Main thread only; transferred with its call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/object/timer.h"

class Call;

inline constexpr uint32_t kEventUnknownCallTimer = 0x61080022;

class CallTimer : public Timer {
    DECLARE_STD_CLASS(CallTimer)
  public:
    static constexpr int32_t kServiceLevel = 1;
    static constexpr int32_t kWrapupData = 2;
    static constexpr int32_t kShortCall = 3;

    CallTimer() = default;
    CallTimer(Call* call, int32_t type) : m_Call(call), m_Type(type) {}
    void DefineFields(int16_t version, int32_t withStatics) override;

    // Pending, then scheduled `seconds` after now.
    void Start(uint32_t seconds);
    void Cancel() override;
    int32_t IsPending() const { return m_Pending; }
    int32_t GetType() const { return m_Type; }
    void Execute() override;
    void WriteName(char* buffer, size_t bufferSize) override;

  private:
    Call* m_Call = nullptr;
    int32_t m_Type = 0;
    int32_t m_Pending = 0;
};
