// The QEX server's performance counters: fourteen values published as one instance of performance object 20,
// "NODE_QEX", through the process's counter facility. The facility (counters in a shared-memory table that
// the admin and monitor commands read) is provided by a higher layer and installed at start-up with
// SetPerfCounterFacility; with none installed Initialize fails and the service runs without counters.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// The counter facility as the QEX server uses it: objects by number, instances by name, counters by number.
// Every call answers 0 when it worked, else an error code of the facility.
class PerfCounterFacility {
  public:
    virtual ~PerfCounterFacility() = default;
    virtual int32_t AddObject(int32_t object) = 0;
    virtual bool HasObject(int32_t object) = 0;
    virtual void RemoveObject(int32_t object) = 0;
    virtual int32_t AddInstance(int32_t object, const std::string& instance) = 0;
    virtual bool HasInstance(int32_t object, const std::string& instance) = 0;
    virtual void RemoveInstance(int32_t object, const std::string& instance) = 0;
    virtual int32_t UpdateCounter(int32_t object, const std::string& instance, int32_t counter,
                                  int32_t value) = 0;
};

// The installed facility (not owned); null: none.
void SetPerfCounterFacility(PerfCounterFacility* facility);
PerfCounterFacility* GetPerfCounterFacility();

class CQexPerfMonitor {
  public:
    static constexpr int32_t kObjectNumber = 20;  // "NODE_QEX"
    static constexpr int16_t kFailure = -9993;
    static constexpr int kCounterCount = 14;  // counters 2, 4, ... 28

    explicit CQexPerfMonitor(PerfCounterFacility* facility = GetPerfCounterFacility())
        : facility_(facility) {}
    // Zeroes the values, pushes them once more and removes the instance.
    virtual ~CQexPerfMonitor();

    // Registers the instance named after the registry base ("HZX\a\b" gives "a b") → 0, or -9993 (traced;
    // the thread's last error is -9993 too).
    int16_t Initialize(const std::string& registryBase);
    // Pushes every value → 0, -9993 when not initialised, or the facility's error.
    int32_t UpdateCounters();
    int32_t Uninitialize();

    // The value of counter 2 * (index + 1).
    void SetValue(int index, int32_t value) { values_[static_cast<size_t>(index)] = value; }
    int32_t GetValue(int index) const { return values_[static_cast<size_t>(index)]; }
    bool IsInitialized() const { return initialized_; }
    const std::string& InstanceName() const { return instance_; }

  private:
    int16_t Fail();

    PerfCounterFacility* facility_;
    bool initialized_ = false;
    std::string instance_;
    std::array<int32_t, kCounterCount> values_{};
};
