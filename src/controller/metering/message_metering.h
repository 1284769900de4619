// Message metering: per XRB message class and type, how many messages the process handled and how long
// their handlers ran. The XRB client counts around each handler call; MessageMetering switches that
// counting on for the metered classes, reports the figures once a minute as trace lines and clears them,
// and switches the counting off again. The timer and the class list travel with the state (static
// members); the counters do not, so a side that receives the state enables its classes again.
//
// Main thread only. MessageMeteringProvider is the provider of the control block's metering seam.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "controller/seams/message_metering_seam.h"
#include "foundation/object/object_array.h"
#include "foundation/object/timer.h"

struct XRBStatistics;
struct XRBClassStatistics;

// The XRB client's per-class counters as metering uses them (tests give their own).
struct ClassCounters {
    int (*enable)(uint8_t messageClass);
    XRBClassStatistics* (*get)(uint8_t messageClass);
    int (*clear)(uint8_t messageClass);
    int (*disable)(uint8_t messageClass);
};

class MessageMeteringTimer : public Timer {
    DECLARE_STD_CLASS(MessageMeteringTimer)
  public:
    void Cancel() override;
    void Execute() override;
};

class MessageMetering : public StdObject {
    DECLARE_STD_CLASS(MessageMetering)
  public:
    void DefineFields(int16_t version, int32_t withStatics) override;

    static void EnableClass(int32_t messageClass);
    static void Start();
    static void Stop();
    static void Report();

    // One report line of a type, or "" when the type is skipped (no count and at most 10,000,000 ms).
    static std::string FormatLine(int32_t messageClass, int32_t messageType, const XRBStatistics& statistics);
    static const char* Heading();

    // The counters used from now on; null restores the XRB client's. Returns the previous ones.
    static ClassCounters SetCounters(const ClassCounters* counters);

    static MessageMeteringTimer* m_Timer;
    static StdLongArray m_Classes;
};

class MessageMeteringProvider : public MessageMeteringService {
  public:
    void EnableClass(int32_t messageClass) override { MessageMetering::EnableClass(messageClass); }
    void Start() override { MessageMetering::Start(); }
    void Stop() override { MessageMetering::Stop(); }
};
