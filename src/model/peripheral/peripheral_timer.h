// PeripheralTimer: a timer of a peripheral that knows its kind (1 to 21); its expiry runs the peripheral's
// operation for the kind and, for the periodic kinds, starts it again on the next boundary of its period.
// Created, owned and deleted by its peripheral; carried to the standby side with it by state transfer.
#pragma once

#include <cstdint>

#include "foundation/object/timer.h"

class Peripheral;

class PeripheralTimer : public Timer {
    DECLARE_STD_CLASS(PeripheralTimer)
  public:
    enum Kind : int32_t {
        kStartPD = 1,
        kStartRC = 2,
        kAgentGroupRT = 3,
        kTrunkGroupRT = 4,
        kServiceRT = 5,
        kRouteRT = 6,
        kInactive = 7,
        kFlushTerminationCallDetail = 8,
        kActivateDelayPD = 9,
        kPeripheralRT = 10,
        kTrunkState = 11,
        kAgentStateRT = 12,
        kFlushAgentLogout = 13,
        kFlushAgentSGLogout = 14,
        kFlushAgentStateTrace = 15,
        kFlushAgentEventDetail = 16,
        kQTFDLYHalfHour = 17,
        kQTFInterval = 18,
        kAgentAttributeSGA = 19,
        kQexSnapshot = 20,
        kMediaLoginRequest = 21,
    };
    // Information event of an expiry of a kind without an operation.
    static constexpr uint32_t kEventUnknownKind = 0x61080022;

    PeripheralTimer() = default;  // the factory: no peripheral, kind 0
    PeripheralTimer(Peripheral* peripheral, int32_t kind) : m_Peripheral(peripheral), m_Type(kind) {}
    void DefineFields(int16_t version, int32_t withStatics) override;

    // Clears m_Pending, then runs the kind's operation (and its restart).
    void Execute() override;
    // "PeripheralTimer(<peripheral ID>) - <name of the kind>".
    void WriteName(char* buffer, size_t bufferSize) override;
    void Reschedule() override;
    void Cancel() override;
    void StartSeconds(uint32_t seconds);
    void StartSecondsOnBoundary(uint32_t seconds);
    void StartMilliseconds(uint32_t milliseconds);

    int32_t GetKind() const { return m_Type; }
    int32_t IsPending() const { return m_Pending; }
    Peripheral* GetPeripheral() const { return m_Peripheral; }
    // The name of a kind ("Unknown" for kinds without a name of their own).
    static const char* KindName(int32_t kind);

  private:
    Peripheral* m_Peripheral = nullptr;
    int32_t m_Type = 0;
    int32_t m_Pending = 0;
};
