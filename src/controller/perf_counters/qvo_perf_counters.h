// QVOPerfCounters: the process's live counters of its model (calls by state, agents by state, configured
// agents, services and skill groups) as one instance of performance object 19. It maps the model's metric
// kinds to counter numbers, serialises every call under one lock and stays silent until the instance was
// created (Initialize) and again after Reset. One per process (reached through GlobalInformation); the
// state is process-wide. Any thread.
#pragma once

#include <cstdint>
#include <string>

class KwvPerformance;

// Metric kinds; the counter of kind k is CounterOfKind(k).
enum QVOMetricKind : int32_t {
    QVO_ACTIVE_CALLS = 0,
    QVO_CONNECTED_CALLS = 1,
    QVO_LOGGED_IN_AGENTS = 2,
    QVO_READY_AGENTS = 3,
    QVO_TALKING_AGENTS = 4,
    QVO_ALERTING_CALLS = 5,
    QVO_CONFIGURED_AGENTS = 6,
    QVO_CONFIGURED_SERVICES = 7,
    QVO_CONFIGURED_SKILLGROUPS = 8,
    QVO_NOT_READY_AGENTS = 9,
    QVO_FAILED_CALLS = 10,
    QVO_HELD_CALLS = 11,
    QVO_INITIATED_CALLS = 12,
    QVO_LOGGEDOUT_AGENTS = 13,
    QVO_NONE_STATE_CALLS = 14,
    QVO_NULL_STATE_CALLS = 15,
    QVO_ON_HOLD_AGENTS = 16,
    QVO_QUEUED_CALLS = 17,
    QVO_WORK_NOT_READY_AGENTS = 18,
    QVO_WORK_READY_AGENTS = 19,
    QVO_AGENT_ANSWERS_ACTIVE_SESSIONS = 20,  // counted by qvo-tvl only
    QVO_METRICS_TOTAL = 21,
};

class QVOPerfCounters {
  public:
    static constexpr int32_t kPerformanceObject = 19;

    // The counter number of a kind (0 to 20), or -1.
    static int32_t CounterOfKind(int32_t kind);

    // Creates the instance under `instanceName` → true; false when on already or the library refused.
    bool Initialize(const std::string& instanceName);
    // Every counter to 0, then off; nothing while off.
    void Reset();
    void IncrementCounter(const int32_t* kind);
    void DecrementCounter(const int32_t* kind);
    // Recomputes a derived counter: kind 13 (logged-out agents) = configured minus logged in.
    void UpdateCounter(const int32_t* kind);
    void ResetBaseCounters();
    void ResetOptionalCounters();
    bool IsInitialised() const;

    // The library behind the counters (tests give one over their own facility; null: the process's).
    static void SetLibrary(KwvPerformance* library);
    // The highest kind counted: 20 in qvo-tvl, 19 in qvo-tdm (set by the program entry).
    static void SetHighestKind(int32_t kind);
};
