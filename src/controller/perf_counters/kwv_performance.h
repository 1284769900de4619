// KwvPerformance: the process's performance object instance as the controller counts it (create the
// instance, add to, subtract from, set and read a counter). It keeps the 32-bit value of each counter and
// publishes every change through the process's counter facility (PerfCounterFacility), so that the admin
// and monitor commands read the same values. One per process (QVOPerfCounters holds it); the caller
// serialises the calls.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class PerfCounterFacility;

class KwvPerformance {
  public:
    static constexpr int32_t kMaxCounter = 63;
    // No facility installed: the instance cannot be created.
    static constexpr int32_t kErrorNoFacility = 1;

    // facility: the process's installed facility unless a test gives its own.
    KwvPerformance();
    explicit KwvPerformance(PerfCounterFacility* facility) : m_Facility(facility), m_UseInstalled(false) {}

    // Creates the instance of the object (the object too when missing) → 0, or an error code.
    int32_t InitKWVPerformance(const std::string& instance, int32_t object);
    void IncrementPerfCounterSync(int32_t counter);
    void DecrementPerfCounterSync(int32_t counter);
    void SetPerfCounterValueSync(int32_t counter, int32_t value);
    // → 0 with the value, or an error code (no instance, counter out of range).
    int32_t GetPerfCounterValue(int32_t counter, int32_t* value) const;

  private:
    PerfCounterFacility* Facility() const;
    void Publish(int32_t counter, int32_t value);

    PerfCounterFacility* m_Facility = nullptr;
    bool m_UseInstalled = true;
    bool m_Created = false;
    int32_t m_Object = 0;
    std::string m_Instance;
    std::array<int32_t, kMaxCounter + 1> m_Values{};
};
