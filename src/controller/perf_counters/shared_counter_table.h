// SharedCounterTable: the process's counter facility. Each performance object instance is one shared-memory
// segment of the machine ("Global\PerfCounters.<object>.<instance>") that the admin and monitor commands of
// any process of the machine read with ReadCounter. Segment layout (little-endian):
//   0  u32 magic 0x52455043 ("CPER")      4  u32 object number
//   8  u32 counter slots (64)              12 u32 reserved (0)
//   16 char[64] instance name, NUL-padded  80 i32 value of counter n at 80 + 4 n, n = 0 to 63
// A value is written as one aligned 32-bit store, so a reader never sees half of it. The segments an object
// created are removed by RemoveInstance, RemoveObject or the destructor. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "zelvo/qex/server/qex_perf_monitor.h"

namespace platform {
class SharedMemory;
}

class SharedCounterTable : public PerfCounterFacility {
  public:
    static constexpr uint32_t kMagic = 0x52455043;
    static constexpr size_t kObject = 4;
    static constexpr size_t kSlots = 8;
    static constexpr size_t kInstance = 16;
    static constexpr size_t kInstanceBytes = 64;
    static constexpr size_t kValues = 80;
    static constexpr int32_t kCounterSlots = 64;
    static constexpr size_t kSize = kValues + 4 * kCounterSlots;
    static_assert(kInstance + kInstanceBytes == kValues);
    // Error codes of the facility.
    static constexpr int32_t kErrorNoObject = 2;
    static constexpr int32_t kErrorNoInstance = 3;
    static constexpr int32_t kErrorBadCounter = 4;
    static constexpr int32_t kErrorSegment = 5;

    SharedCounterTable();
    ~SharedCounterTable() override;

    int32_t AddObject(int32_t object) override;
    bool HasObject(int32_t object) override;
    void RemoveObject(int32_t object) override;
    int32_t AddInstance(int32_t object, const std::string& instance) override;
    bool HasInstance(int32_t object, const std::string& instance) override;
    void RemoveInstance(int32_t object, const std::string& instance) override;
    int32_t UpdateCounter(int32_t object, const std::string& instance, int32_t counter,
                          int32_t value) override;

    // The machine-wide name of an instance's segment.
    static std::string SegmentName(int32_t object, const std::string& instance);
    // Reads a counter of any process's instance on this machine → 0 with the value, or an error code.
    static int32_t ReadCounter(int32_t object, const std::string& instance, int32_t counter, int32_t* value);

  private:
    using Key = std::pair<int32_t, std::string>;
    // The segment of an instance (the one counted last is kept at hand: counting goes to one instance).
    platform::SharedMemory* Find(int32_t object, const std::string& instance);

    std::mutex m_Lock;
    int32_t m_LastObject = 0;
    std::string m_LastInstance;
    platform::SharedMemory* m_LastSegment = nullptr;
    std::set<int32_t> m_Objects;
    std::map<Key, std::unique_ptr<platform::SharedMemory>> m_Instances;
};
