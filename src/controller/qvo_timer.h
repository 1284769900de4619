// QVOTimer: the control block's timers, one per kind (1 to 31). A timer of a kind knows its name
// and what it does after an expiry (repeat with its interval, align on a boundary, or stay unscheduled
// until started again); its expiry goes to the installed QVOTimerServices, which run the
// control-block action of the kind. Created by the control block through those services and owned by it;
// carried to the standby side by state transfer.
#pragma once

#include <cstdint>

#include "foundation/object/timer.h"

class QVOTimer : public Timer {
    DECLARE_STD_CLASS(QVOTimer)
  public:
    QVOTimer() = default;
    // A timer of the common kind `kind`; it keeps the kind's number in the flavour's numbering.
    explicit QVOTimer(int32_t kind) : m_Type(NumberOf(kind)) {}
    void DefineFields(int16_t version, int32_t withStatics) override;

    void Execute() override;
    // "QVOTimer - <name of the kind>", or "QVOTimer - Unknown" for a kind without a name of its own.
    void WriteName(char* buffer, size_t bufferSize) override;
    void Reschedule() override;
    void Cancel() override;
    // Starts the timer for n seconds after the timer clock and marks it pending.
    void Start(uint32_t seconds);
    // The common kind (1 to 31) of the timer's number in the flavour's numbering; 0 for none.
    int32_t GetKind() const { return KindOf(m_Type); }
    int32_t IsPending() const { return m_Pending; }

    // The kinds are numbered 1 to 31 in the common (TVL) form, which the code names them by. The TDM form
    // numbers them 1 to 29: it has no kinds 27 (XRB time) and 31 (pre-call delay), and its 27, 28 and 29
    // are the common 28, 29 and 30 (the Zelvo registrations of side A and B, maintenance mode). The number
    // is what a timer keeps (and a state transfer carries). The program of the TDM form selects its
    // numbering at start-up; the control block's member list follows it.
    static void UseTDMNumbering(bool tdm);
    static bool TDMNumbering();
    // The flavour's number of a common kind (0 when the flavour has no such kind; a kind outside 1 to 31
    // stays as it is), and the common kind of a flavour's number (0 for a number outside the flavour's).
    static int32_t NumberOf(int32_t kind);
    static int32_t KindOf(int32_t number);
    static bool FlavourHas(int32_t kind) { return NumberOf(kind) != 0; }

    // The name of a kind without the "QVOTimer - " prefix; "Unknown" for kinds without their own.
    static const char* KindName(int32_t kind);

    // What a kind does after its handler ran.
    enum class Afterwards {
        kOnce,       // stays unscheduled until started again (a handler may start it again itself)
        kRepeat,     // Reschedule: the last expiry plus the interval it was last started with
        kBoundary,   // SetSecondsOnBoundary (BoundarySeconds)
        kByHandler,  // the Zelvo registration timers: their handler reschedules or cancels
    };
    static Afterwards AfterwardsOf(int32_t kind);
    // The boundary period of a boundary kind, in seconds (kind 11: three times "RTTmpFileFrequency" of
    // the control block, taken anew at each expiry); 0 for another kind.
    static uint32_t BoundarySeconds(int32_t kind);
    // Information event of a timer without a kind (built by the factory and never given one).
    static constexpr uint32_t kEventUnknownKind = 0x61080021;

    int32_t m_Type = 0;            // the kind's number in the flavour's numbering (1)
    int32_t m_Pending = 0;         // started and not yet expired (14)
    int32_t m_ExecutionCount = 0;  // runs left of a counted timer (1)
};
