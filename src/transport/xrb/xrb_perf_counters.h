// The XRB client's performance counters: while the client key's value "EnablePerformanceMonitor" is
// non-zero, a monitor thread publishes once a second the client's traffic, buffer-pool and output-queue
// figures as counters of object 10, instance "<instance>-<client name>", through the installed counter
// export (the program installs one over the machine's shared counter table). A watch on the client key
// creates and removes the counters when the value changes while the process runs. Failing to create the
// counters is traced and the reporting switched off; it never ends the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/registry/registry_key.h"
#include "platform/registry_store/registry_store.h"
#include "transport/xrb/xrb_perf.h"

// Result of the counter calls when the counters do not exist.
inline constexpr int32_t kXrbPerfNotInitialised = -9993;
// Result of Init when a name is missing.
inline constexpr int32_t kXrbPerfBadArgument = 160;
// The performance object of the XRB clients.
inline constexpr int32_t kXrbPerfObjectId = 10;

// One report; the "since" figures cover the second since the last report.
struct XrbClientPerfStats {
    uint32_t handle = 0;
    uint32_t messagesSent = 0;
    uint32_t messagesReceived = 0;
    uint32_t bytesSent = 0;
    uint32_t bytesReceived = 0;
    uint32_t poolBytesInUse = 0;
    uint32_t poolOutstanding = 0;
    uint32_t poolAllocations = 0;
    uint32_t poolFrees = 0;
    uint32_t poolCurrentLimit = 0;
    uint32_t poolInitialLimit = 0;
    uint32_t queueLength = 0;
    uint32_t buffersPut = 0;
    uint32_t buffersTaken = 0;
    uint32_t bytesPut = 0;
    uint32_t bytesTaken = 0;
    float utilisationPercent = 0;
    uint32_t meanQueueMs = 0;
    uint32_t p90QueueMs = 0;
};

// Utilisation and waiting time of the output queue over one second, from buffers put, buffers taken and
// the queue length (a single-server queue model; the 90th percentile is the mean times 2.3).
struct XrbQueueFigures {
    uint32_t utilisationPercent = 0;
    uint32_t meanMs = 0;
    uint32_t p90Ms = 0;
};
XrbQueueFigures ComputeXrbQueueFigures(uint32_t put, uint32_t taken, uint32_t length);

// "<instance>-<client name>": the instance is the registry base after its first "HZX\" with spaces
// dropped and backslashes turned into "-" (the whole base when it has no such prefix).
std::string XrbPerfInstanceName(const std::string& registryBase, const std::string& clientName);

// Where the counters go. Each call answers 0 when it worked, else an error code; the default export has
// nothing behind it and fails every creation (1).
class XrbCounterExport {
  public:
    virtual ~XrbCounterExport() = default;
    virtual int32_t AddObject(int32_t /*object*/) { return 1; }
    virtual void RemoveObject(int32_t /*object*/) {}
    virtual int32_t AddInstance(int32_t /*object*/, const std::string& /*instance*/) { return 1; }
    virtual void RemoveInstance(int32_t /*object*/, const std::string& /*instance*/) {}
    virtual int32_t UpdateCounter(int32_t /*object*/, const std::string& /*instance*/, int32_t /*counter*/,
                                  int32_t /*value*/) {
        return 1;
    }
};
// The installed export (not owned); null restores the default.
void XrbSetCounterExport(XrbCounterExport* counterExport);
XrbCounterExport& XrbGetCounterExport();

// The counters of one client: one instance of object 10.
class XrbClientPerfCounters {
  public:
    // → 0; 160 when a name is missing; -9993 when the object or instance cannot be made (traced).
    int32_t Init(const std::string& clientName, const std::string& instanceName, int32_t objectId);
    // One UpdateCounter per counter in the order 2, 6, 4, 10, 8, 12 to 38 → 0, or -9993 when not made.
    int32_t Update(const XrbClientPerfStats& stats);
    // Removes the instance and the object → 0, or -9993 when not made.
    int32_t Remove();
    bool IsInitialised() const { return m_Initialised; }

  private:
    bool m_Initialised = false;
    int32_t m_ObjectId = 0;
    std::string m_ClientName;
    std::string m_InstanceName;
};

// The client's monitor: set up at registration, its thread started with the receive loop and stopped
// with the client.
class XrbLibPerfMon : public XrbPerfMonitor {
  public:
    // root: the registry root the client key lies under (tests give their own store's root).
    explicit XrbLibPerfMon(RegHandle root = HKEY_LOCAL_MACHINE);
    ~XrbLibPerfMon() override;
    XrbLibPerfMon(const XrbLibPerfMon&) = delete;
    XrbLibPerfMon& operator=(const XrbLibPerfMon&) = delete;

    void Setup(const char* registryBase, const char* clientName, uint32_t enabled) override;
    // Starts the monitor thread → 1 (0 when it cannot be started).
    int Start() override;
    // Ends the monitor thread and removes the counters.
    void Stop() override;

    // Fills a report's traffic, pool and queue counts (taking them with reset); the queue figures are
    // computed from them afterwards. Without a source the registered XRB client's figures are taken.
    void SetStatsSource(std::function<void(XrbClientPerfStats&)> source, uint32_t handle);
    // A new value of "EnablePerformanceMonitor": creates or removes the counters.
    void ApplyEnableValue(uint32_t value);
    // Makes one report now when reporting is on.
    void ReportOnce();
    bool IsReporting() const { return m_Enabled.load(); }
    // The key the watch is on: SOFTWARE\Velmora Systems, Inc.\<base>\XRB\CurrentVersion\Clients\<client>.
    std::string WatchedKeyPath() const;

  private:
    void SetUpCounters();
    void StopReporting();
    // 1 stop, 2 the time passed, 3 no watch or a failure.
    int Wait(int32_t ms);
    void Run();

    RegHandle m_Root;
    std::mutex m_Lock;
    XrbClientPerfCounters* m_Counters = nullptr;
    std::atomic<bool> m_Enabled{false};
    std::string m_RegistryBase;
    std::string m_ClientName;
    std::function<void(XrbClientPerfStats&)> m_Source;
    uint32_t m_Handle = 0;
    RegistryKey m_Key;
    platform::RegistryChangeWatch m_Watch;
    bool m_WatchInstalled = false;
    std::atomic<bool> m_Stopping{false};
    std::thread m_Thread;
};
