/*
 * Keeps the list of metered classes and a one-minute timer, both static, and turns the counters of
 * each listed class into trace lines. EnableClass fills the list, Start creates the timer, each
 * timer run calls Report and arms the timer again, and Stop undoes both. Counter calls go through
 * the function table g_Counters, which SetCounters can swap for a test's own functions.
 */
#include "controller/metering/message_metering.h"

#include <cstdio>

#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "transport/xrb/xrb_client.h"

IMPLEMENT_STD_CLASS(MessageMeteringTimer, Timer)
IMPLEMENT_STD_CLASS(MessageMetering, StdObject)

MessageMeteringTimer* MessageMetering::m_Timer = nullptr;
StdLongArray MessageMetering::m_Classes;

namespace {

constexpr uint32_t kReportSeconds = 60;
// Applies to types with a count of 0: above this elapsed time they are still reported.
constexpr uint64_t kSkipElapsedMs = 10000000;
// Kernel and user times count in units of 100 ns, so 3,000,000 units are 0.3 s.
constexpr double kUnitsPerSecond = 10000000.0;
constexpr ClassCounters kXrbCounters = {&XRBEnableClassStatistics, &XRBGetClassStatistics,
                                        &XRBClearClassStatistics, &XRBDisableClassStatistics};
ClassCounters g_Counters = kXrbCounters;

}  // namespace

void MessageMeteringTimer::Cancel() {
    // The base cancel takes the timer master's lock when timers run on more than one thread.
    Timer::Cancel();
}

// The timer has to be armed again after each report, or the reports would end with the first one.
void MessageMeteringTimer::Execute() {
    MessageMetering::Report();
    Reschedule();
}

void MessageMetering::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0 || !withStatics) return;
    STD_STATIC_FIELD(m_Timer, FT_OBJECT_REF);
    // The list is held by value, so its size and class are given here, unlike the timer, which is
    // described as a reference.
    AddStaticField(&m_Classes, FT_EMBEDDED, static_cast<int32_t>(sizeof(m_Classes)), "m_Classes",
                   &StdLongArray::StaticClassInfo());
}

// The table is copied, so the caller's may be a local variable.
ClassCounters MessageMetering::SetCounters(const ClassCounters* counters) {
    const ClassCounters previous = g_Counters;
    g_Counters = counters != nullptr ? *counters : kXrbCounters;
    return previous;
}

void MessageMetering::EnableClass(int32_t messageClass) {
    g_Counters.enable(static_cast<uint8_t>(messageClass));
    // The counters are switched on even for a class already listed, but the list takes it once, so
    // Report prints and clears it once per run.
    if (m_Classes.Find(messageClass) < 0) m_Classes.Add(messageClass);
}

void MessageMetering::Start() {
    if (m_Timer != nullptr) {
        QVOTraceMessage(FAIL_CONFIG, "MessageMetering::Start - Timer already running!");
        return;
    }
    m_Timer = new MessageMeteringTimer();
    m_Timer->Register();
    m_Timer->SetSecondsOnBoundary(kReportSeconds);
}

void MessageMetering::Stop() {
    if (m_Timer != nullptr) {
        m_Timer->Cancel();
        m_Timer->Delete();
        m_Timer = nullptr;
    }
    // The list names the classes to switch off, so it is emptied after this loop. With no timer
    // and an empty list, Stop does nothing, so it may be called twice.
    for (int32_t i = 0; i < m_Classes.m_nSize; ++i)
        g_Counters.disable(static_cast<uint8_t>(m_Classes.m_pData[i]));
    m_Classes.RemoveAll();
}

const char* MessageMetering::Heading() {
    return "Class Type    Count  ElapsedT(s) ElapsedA(ms)  CPUA(ms)";
}

// For count 3, elapsed 1500 and 3,000,000 CPU units the figures are 1.50 s in total, 500.00 ms
// elapsed and 100.00 ms CPU per message.
std::string MessageMetering::FormatLine(int32_t messageClass, int32_t messageType,
                                        const XRBStatistics& statistics) {
    if (statistics.count == 0 && statistics.totalElapsed <= kSkipElapsedMs) return "";
    const double totalSeconds = static_cast<double>(statistics.totalElapsed) / 1000.0;
    // A type with a long elapsed time but no count shows its averages as 0.
    const double count = statistics.count != 0 ? statistics.count : 1;
    const double averageElapsedMs = statistics.count != 0 ? totalSeconds / count * 1000.0 : 0.0;
    const double cpuSeconds =
        static_cast<double>(statistics.totalKernel + statistics.totalUser) / kUnitsPerSecond;
    const double averageCpuMs = statistics.count != 0 ? cpuSeconds / count * 1000.0 : 0.0;
    char line[128];
    std::snprintf(line, sizeof line, "  %3d %4d %8d     %6.2f      %6.2f   %6.2f", messageClass, messageType,
                  static_cast<int>(statistics.count), totalSeconds, averageElapsedMs, averageCpuMs);
    return line;
}

void MessageMetering::Report() {
    bool headed = false;
    for (int32_t i = 0; i < m_Classes.m_nSize; ++i) {
        const int32_t messageClass = m_Classes.m_pData[i];
        XRBClassStatistics* table = g_Counters.get(static_cast<uint8_t>(messageClass));
        if (table == nullptr) continue;
        // The heading waits for the first class that has a table and is traced once per report,
        // even if no type line follows.
        if (!headed) {
            LNQTraceMessage("%s", Heading());
            headed = true;
        }
        for (int type = 0; type < 256; ++type) {
            if (table->types[type] == nullptr) continue;
            const std::string line = FormatLine(messageClass, type, *table->types[type]);
            if (!line.empty()) LNQTraceMessage("%s", line.c_str());
        }
        // Cleared after its lines are traced, so the next report starts from zero.
        g_Counters.clear(static_cast<uint8_t>(messageClass));
    }
}
