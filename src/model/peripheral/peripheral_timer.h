// PeripheralTimer: a timer of a peripheral that knows its kind (1 to 21); its expiry runs the peripheral's
// operation for the kind and, for the periodic kinds, starts it again on the next boundary of its period.
// Created, owned and deleted by its peripheral; carried to the standby side with it by state transfer.
// qvo-tdm numbers its kinds as the common list up to 18, with the Zelvo snapshot timer as kind 19 and no
// kinds 20 and 21 (no agent-attribute assignment, no media login): SetTVLKinds(false) selects that list.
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
    // The name of a kind ("Unknown" for kinds without a name of their own) in the program's numbering.
    static const char* KindName(int32_t kind);
    // The program's numbering of the kinds: true (the default) the list of qvo-tvl, false that of qvo-tdm.
    // Set once at start-up, before any peripheral is made.
    static void SetTVLKinds(bool tvl);
    static bool IsTVLKinds();
    // The kind of the Zelvo snapshot timer: 20 (qvo-tvl) or 19 (qvo-tdm).
    static int32_t SnapshotKind();
    // The kind's meaning in the qvo-tvl list (kQexSnapshot for qvo-tdm's kind 19, 0 for a kind the
    // program does not have).
    static int32_t CommonKind(int32_t kind);
    // Whether the program has the kind (1 to 21).
    static bool HasKind(int32_t kind) { return CommonKind(kind) != 0; }

  private:
    Peripheral* m_Peripheral = nullptr;
    int32_t m_Type = 0;
    int32_t m_Pending = 0;
};
