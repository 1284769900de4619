/*
 * Publishes the XRB client's traffic, buffer pool and queue figures once a second through a
 * replaceable counter export, and turns this on or off while running when a registry value
 * changes. Setup stores the names that the registry path and the instance name are built from, so
 * it has to come before Start. The thread then alternates between Wait, which applies registry
 * changes, and ReportOnce, which gathers the counts, derives the queue figures and passes them to
 * the counters. m_Lock guards the counters, the source and the names' assignment, while atomic
 * flags carry the enabled and stopping states between threads.
 */
#include "transport/xrb/xrb_perf_counters.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "foundation/lnq/lnq.h"
#include "platform/thread.h"
#include "transport/xrb/xrb_client_private.h"

namespace {

constexpr const char* kEnableValue = "EnablePerformanceMonitor";
constexpr uint32_t kTraceInit = 0x1;
constexpr uint32_t kTraceThread = 0x80000000u;
// ComputeXrbQueueFigures reads the counts of one report as rates per second, which holds because
// the period is 1000 ms. Another period would need the counts scaled first.
constexpr int32_t kReportPeriodMs = 1000;

// Stands in while no export is installed, so g_export is not null. Init, Update and Remove each
// load the pointer anew: an export swapped between Init and Remove would be asked to remove what
// it did not add.
XrbCounterExport g_noExport;
std::atomic<XrbCounterExport*> g_export{&g_noExport};

bool TraceOn(uint32_t bit) {
    return (LNQGetTraceMask() & bit) != 0;
}

// The figures of the registered client, each "since" count taken with reset.
void FillFromRegisteredClient(XrbClientPerfStats& stats) {
    XrbClientBlock* block = XrbRegisteredBlock();
    if (block == nullptr) {
        return;
    }
    stats.handle = block->handle;
    // exchange reads and clears in one step, so a message counted meanwhile falls into this report
    // or the next and is not lost.
    stats.messagesSent = block->messagesSent.exchange(0);
    stats.messagesReceived = block->messagesReceived.exchange(0);
    stats.bytesSent = static_cast<uint32_t>(block->bytesSent.exchange(0));
    stats.bytesReceived = static_cast<uint32_t>(block->bytesReceived.exchange(0));
    if (block->pool) {
        BufferPoolStats pool;
        // A failure here returns before the queue is read, leaving the queue fields as the caller
        // passed them.
        if (!block->pool->GetBufferStats(&pool, 1)) {
            LNQFailMessage("GetBufferStats failed.");
            return;
        }
        stats.poolBytesInUse = pool.bytesInUse;
        stats.poolOutstanding = pool.outstandingBuffers;
        stats.poolAllocations = pool.allocations;
        stats.poolFrees = pool.frees;
        stats.poolCurrentLimit = pool.currentLimit;
        stats.poolInitialLimit = pool.initialLimit;
    }
    MessageQueueStats queue;
    if (block->output.GetStats(&queue, 1)) {
        stats.queueLength = queue.count;
        stats.buffersPut = queue.puts;
        stats.buffersTaken = queue.gets;
        stats.bytesPut = queue.bytesPut;
        stats.bytesTaken = queue.bytesGot;
    }
}

}  // namespace

void XrbSetCounterExport(XrbCounterExport* counterExport) {
    g_export.store(counterExport != nullptr ? counterExport : &g_noExport);
}

XrbCounterExport& XrbGetCounterExport() {
    return *g_export.load();
}

namespace {

// A figure of a stuck queue can pass what its counter holds: it stays at the counter's top.
uint32_t SaturatedFigure(float value) {
    // The negated test also sends NaN to 0. The upper bound is 2^32 because UINT32_MAX has no
    // exact float, and converting a float of 2^32 or more to uint32_t is undefined.
    if (!(value > 0.0f)) return 0;
    if (value >= 4294967296.0f) return UINT32_MAX;
    return static_cast<uint32_t>(value);
}

}  // namespace

// Estimates load and waiting time from the puts and gets of one second and the queue length. With
// 32 put, 64 taken and a non-empty queue, rho is 0.5 and the mean (1/64) / (1 - 0.5) = 0.03125 s,
// giving 50 %, 31 ms and a 90th percentile of 71 ms. An empty queue counts as rho 0.
XrbQueueFigures ComputeXrbQueueFigures(uint32_t put, uint32_t taken, uint32_t length) {
    float p = static_cast<float>(put);
    float g = static_cast<float>(taken);
    float n = static_cast<float>(length);
    float rho = 0.0f;
    if (length != 0) {
        rho = taken != 0 ? p / g : (put > 0 ? 1.0f : 0.0f);
    }
    float seconds = 0.0f;
    if (taken == 0) {
        // Nothing was taken, so there is no rate to divide by: a fixed 8 s is used if something
        // was put.
        seconds = put != 0 ? 8.0f : 0.0f;
    } else if (rho > 1.0f) {
        // Above 1 the formula with 1 - rho would turn negative, so the time to drain the queue is
        // used: 50 waiting at 100 taken per second is 0.5 s.
        seconds = n / g;
    } else if (rho != 0.0f && rho != 1.0f) {
        seconds = (1.0f / g) / (1.0f - rho);
    } else {
        seconds = length != 0 ? n / g : 0.0f;
    }
    XrbQueueFigures figures;
    figures.utilisationPercent = SaturatedFigure(rho * 100.0f);
    figures.meanMs = SaturatedFigure(seconds * 1000.0f);
    figures.p90Ms = SaturatedFigure(seconds * 2.3f * 1000.0f);
    return figures;
}

// Keeps what follows the first "HZX\", drops spaces and turns backslashes into dashes; the client
// name is appended unchanged. "A\HZX\My App\One" with client "C1" gives "MyApp-One-C1".
std::string XrbPerfInstanceName(const std::string& registryBase, const std::string& clientName) {
    std::string instance = registryBase;
    size_t prefix = registryBase.find("HZX\\");
    if (prefix != std::string::npos) {
        instance = registryBase.substr(prefix + 4);
    }
    std::string name;
    for (char c : instance) {
        if (c == ' ') {
            continue;
        }
        name += c == '\\' ? '-' : c;
    }
    return name + "-" + clientName;
}

// Registers the object first and then the instance, and takes the object back if the instance
// fails. A repeated call returns 0 and keeps the first names, which Update and Remove rely on.
int32_t XrbClientPerfCounters::Init(const std::string& clientName, const std::string& instanceName,
                                    int32_t objectId) {
    if (clientName.empty() || instanceName.empty()) {
        return kXrbPerfBadArgument;
    }
    if (m_Initialised) {
        return 0;
    }
    m_ClientName = clientName;
    m_InstanceName = instanceName;
    m_ObjectId = objectId;
    XrbCounterExport& out = XrbGetCounterExport();
    if (out.AddObject(objectId) != 0) {
        if (TraceOn(kTraceInit)) {
            LNQTraceMessage("PerfMon init error: Error to get performance object.");
        }
        return kXrbPerfNotInitialised;
    }
    if (out.AddInstance(objectId, instanceName) != 0) {
        LNQTraceMessage("PerfMon init error: Error adding instance: %s.", instanceName.c_str());
        LNQTraceMessage("PerfMon init error: Error to create performance instance.");
        out.RemoveObject(objectId);
        return kXrbPerfNotInitialised;
    }
    m_Initialised = true;
    return 0;
}

int32_t XrbClientPerfCounters::Update(const XrbClientPerfStats& s) {
    if (!m_Initialised) {
        return kXrbPerfNotInitialised;
    }
    const std::pair<int32_t, uint32_t> counters[] = {
        {2, s.handle},
        {6, s.messagesSent},
        {4, s.messagesReceived},
        {10, s.bytesSent},
        {8, s.bytesReceived},
        {12, s.poolBytesInUse},
        {14, s.poolOutstanding},
        {16, s.poolAllocations},
        {18, s.poolFrees},
        {20, s.poolCurrentLimit},
        {22, s.poolInitialLimit},
        {24, s.queueLength},
        {26, s.buffersPut},
        {28, s.buffersTaken},
        {30, s.bytesPut},
        {32, s.bytesTaken},
        {34, static_cast<uint32_t>(s.utilisationPercent)},
        {36, s.meanQueueMs},
        {38, s.p90QueueMs},
    };
    XrbCounterExport& out = XrbGetCounterExport();
    for (const auto& [index, value] : counters) {
        // The export takes signed values, so a figure above 2147483647 arrives as a negative
        // number.
        out.UpdateCounter(m_ObjectId, m_InstanceName, index, static_cast<int32_t>(value));
    }
    return 0;
}

int32_t XrbClientPerfCounters::Remove() {
    if (!m_Initialised) {
        return kXrbPerfNotInitialised;
    }
    XrbCounterExport& out = XrbGetCounterExport();
    out.RemoveInstance(m_ObjectId, m_InstanceName);
    out.RemoveObject(m_ObjectId);
    m_Initialised = false;
    return 0;
}

XrbLibPerfMon::XrbLibPerfMon(RegHandle root) : m_Root(root) {}

XrbLibPerfMon::~XrbLibPerfMon() {
    Stop();
}

std::string XrbLibPerfMon::WatchedKeyPath() const {
    return "SOFTWARE\\Velmora Systems, Inc.\\" + m_RegistryBase + "\\XRB\\CurrentVersion\\Clients\\" +
           m_ClientName;
}

void XrbLibPerfMon::Setup(const char* registryBase, const char* clientName, uint32_t enabled) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_RegistryBase = registryBase != nullptr ? registryBase : "";
    m_ClientName = clientName != nullptr ? clientName : "";
    m_Enabled.store(enabled != 0);
    if (enabled != 0) {
        SetUpCounters();
    }
}

// Called with the lock held and reporting on: creates the counters, or switches reporting off.
void XrbLibPerfMon::SetUpCounters() {
    // On failure m_Enabled goes back to false, so a later non-zero value read from the registry
    // makes ApplyEnableValue try again.
    auto* counters = new XrbClientPerfCounters();
    if (counters->Init(m_ClientName, XrbPerfInstanceName(m_RegistryBase, m_ClientName), kXrbPerfObjectId) !=
        0) {
        delete counters;
        LNQTraceMessage("Unable to initialize QoS performance counters.");
        m_Enabled.store(false);
        return;
    }
    m_Counters = counters;
}

void XrbLibPerfMon::StopReporting() {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Enabled.store(false);
    if (m_Counters != nullptr) {
        m_Counters->Remove();
        delete m_Counters;
        m_Counters = nullptr;
    }
}

// Acts on a change of state, so a repeated value does nothing. The switch-off branch must not hold
// m_Lock, because StopReporting takes it and std::mutex is not recursive.
void XrbLibPerfMon::ApplyEnableValue(uint32_t value) {
    if (value != 0 && !m_Enabled.load()) {
        if (TraceOn(kTraceThread)) {
            LNQTraceMessage("XRB: Start perfmon reporting.");
        }
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Enabled.store(true);
        SetUpCounters();
    } else if (value == 0 && m_Enabled.load()) {
        LNQTraceMessage("XRB: Stop perfmon reporting.");
        StopReporting();
    }
}

void XrbLibPerfMon::SetStatsSource(std::function<void(XrbClientPerfStats&)> source, uint32_t handle) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Source = std::move(source);
    m_Handle = handle;
}

void XrbLibPerfMon::ReportOnce() {
    if (!m_Enabled.load()) {
        return;
    }
    // The source runs under this lock and must not call back into methods that take it. While
    // reporting is off, the return above leaves the counts to accumulate.
    std::lock_guard<std::mutex> lock(m_Lock);
    XrbClientPerfStats stats;
    stats.handle = m_Handle;
    if (m_Source) {
        m_Source(stats);
    } else {
        FillFromRegisteredClient(stats);
    }
    XrbQueueFigures figures = ComputeXrbQueueFigures(stats.buffersPut, stats.buffersTaken, stats.queueLength);
    stats.utilisationPercent = static_cast<float>(figures.utilisationPercent);
    stats.meanQueueMs = figures.meanMs;
    stats.p90QueueMs = figures.p90Ms;
    // StopReporting may have deleted the counters after the unlocked check of m_Enabled, so the
    // pointer is tested under the lock.
    if (m_Counters != nullptr) {
        m_Counters->Update(stats);
    }
}

int XrbLibPerfMon::Start() {
    if (m_Thread.joinable()) {
        return 1;
    }
    // Cleared before the launch, otherwise the new thread's first Wait would return 1 and end it.
    m_Stopping.store(false);
    return platform::LaunchThread(&m_Thread, [this] { Run(); }) ? 1 : 0;
}

void XrbLibPerfMon::Stop() {
    // The flag is set before the cancel, so the woken Wait sees it and returns 1. The join comes
    // before StopReporting, because the thread could otherwise create counters again through
    // ApplyEnableValue, and before the key and watch it uses are closed.
    m_Stopping.store(true);
    m_Watch.Cancel();
    if (m_Thread.joinable()) {
        m_Thread.join();
    }
    StopReporting();
    if (m_WatchInstalled) {
        m_Watch.Disarm();
        m_Key.Close();
        m_WatchInstalled = false;
    }
}

// Returns 1 when stopping, 2 when the period is over and 3 when there is no watch or it failed.
// The deadline is fixed on entry, so registry changes do not delay the report: one after 400 of
// 1000 ms leaves about 600 to wait.
int XrbLibPerfMon::Wait(int32_t ms) {
    if (!m_WatchInstalled) {
        return 3;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (m_Stopping.load()) {
            return 1;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        uint32_t result = m_Watch.Wait(static_cast<int32_t>(std::max<int64_t>(left.count(), 0)));
        if (result == platform::kRegTimeout) {
            return 2;
        }
        if (result == platform::kRegCancelled) {
            return m_Stopping.load() ? 1 : 3;
        }
        if (result != platform::kRegOk) {
            LNQFailMessage("WaitForSingleObject failed.");
            return 3;
        }
        uint32_t value = 0;
        if (RegReadDWORD(m_Key.GetHandle(), kEnableValue, &value)) {
            ApplyEnableValue(value);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return 2;
        }
    }
}

void XrbLibPerfMon::Run() {
    if (TraceOn(kTraceThread)) {
        LNQTraceMessage("XRB: Performance Monitor thread started.");
    }
    // The watch is armed before the value is first read, so a change made after that read still
    // wakes Wait. If opening or arming fails, the thread ends without reporting.
    if (!m_Key.Open(WatchedKeyPath().c_str(), platform::kKeyQueryValue | platform::kKeyNotify, m_Root)) {
        LNQTraceMessageApiError("Error to open registry key for permon registry monitor.");
    } else if (m_Watch.Arm(m_Key.GetHandle(), true, platform::REG_NOTIFY_CHANGE_LAST_SET) !=
               platform::kRegOk) {
        LNQTraceMessageApiError("Error to install registry key notification service.");
        m_Key.Close();
    } else {
        m_WatchInstalled = true;
    }
    if (!m_WatchInstalled) {
        LNQTraceMessageApiError("XRB: Unable to install dynamic registry watch for Performance Monitor.");
    } else {
        // A value set between registration and the watch is taken up at once.
        uint32_t value = 0;
        if (RegReadDWORD(m_Key.GetHandle(), kEnableValue, &value)) {
            ApplyEnableValue(value);
        }
        while (Wait(kReportPeriodMs) == 2) {
            ReportOnce();
        }
    }
    if (TraceOn(kTraceThread)) {
        LNQTraceMessage("XRB: Performance Monitor thread terminating.");
    }
}
