#include "foundation/lnq/output/lnq_settings.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/lnq/exception_handler.h"
#include "foundation/lnq/lnq_trace.h"
#include "foundation/lnq/output/lnq_display.h"
#include "platform/host.h"
#include "platform/process.h"
#include "platform/thread.h"

namespace {

LnqSettingsValues g_values;  // guarded by the LNQ lock
std::atomic<uint32_t> g_smallDump{1};
std::atomic<void (*)()> g_callback{nullptr};

void RaiseFault() {
    std::raise(SIGSEGV);
}
std::atomic<LnqFaultNowHandler> g_faultNow{&RaiseFault};

// The watch: armed on the process key before the first reading, so that no change is lost; its thread and
// the key it owns. Kept on the heap and never destroyed while the thread may run.
struct Watch {
    RegHandle key = nullptr;
    platform::RegistryChangeWatch watch;
    std::thread thread;
    std::atomic<bool> stopping{false};
};
std::mutex g_watchMutex;
Watch* g_watch = nullptr;

// Values found absent by the reading in progress (guarded by the LNQ lock), named together in one line at
// its end; a later reading that finds the same values absent says nothing again.
bool g_collecting = false;
std::string g_absent;
std::string g_absentReported;

void Warn(const char* name) {
    if (!g_collecting) {
        LnqConsolePrintf("LNQ: warning couldn't read %s value in registry\n", name);
        return;
    }
    if (!g_absent.empty()) g_absent += ", ";
    g_absent += name;
}

void ReportAbsentValues() {
    g_collecting = false;
    if (g_absent != g_absentReported && !g_absent.empty())
        LnqConsolePrintf("LNQ: warning couldn't read these values in registry, their defaults hold: %s\n",
                         g_absent.c_str());
    g_absentReported = g_absent;
    g_absent.clear();
}

// A DWORD value; false (with the warning when asked) when absent.
bool ReadDword(RegHandle key, const char* name, uint32_t* out, bool warn = true) {
    if (RegReadDWORD(key, name, out)) return true;
    if (warn) Warn(name);
    return false;
}

bool ReadText(RegHandle key, const char* name, std::string* out) {
    std::string text;
    if (!RegReadString(key, name, &text)) return false;
    if (text.size() > kLnqSettingTextMax) text.resize(kLnqSettingTextMax);
    *out = text;
    return true;
}

// Writes 0 back to a one-shot switch and makes sure it is on disk.
void ResetSwitch(RegHandle key, const char* name) {
    RegWriteDWORD(key, name, 0);
    platform::FlushRegistryKey(key);
}

void ReadDisplaySwitch(RegHandle key, LnqSettingsValues& v) {
    uint32_t display = 0;
    if (!ReadDword(key, "LNQDisplayToScreen", &display)) return;
    if (display == 0) {
        LNQTraceMessage("Display of LNQ messages to the screen has been dynamically disabled.");
        LnqSetDisplaySwitch(0);
        v.displayOffByRegistry = 1;
        LnqUnloadMessageLibraries();
        return;
    }
    LnqSetDisplaySwitch(1);
    if (v.displayOffByRegistry) {
        LNQTraceMessage("Display of LNQ messages to the screen has been dynamically reenabled.");
        v.displayOffByRegistry = 0;
    }
}

void ReadCompression(RegHandle key, LnqSettingsValues& v) {
    if (v.compression != kLnqCompressionNotRead) return;
    uint32_t enabled = 0;
    v.compression = kLnqCompressionOff;
    if (!ReadDword(key, "LNQZipCompressionEnabled", &enabled, false) || enabled == 0) return;
    if (!ReadText(key, "LNQZipFormat", &v.zipFormat)) {
        Warn("LNQZipFormat");
        return;
    }
    if (!ReadText(key, "LNQZipExtension", &v.zipExtension)) {
        Warn("LNQZipExtension");
        return;
    }
    v.compression = kLnqCompressionOn;
}

void WatchThreadMain(Watch* w) {
    LNQSettingsWatchThread(w->key);
}

// Problems of the store file (a malformed file, refused and left as it is) become LNQ errors from now on;
// one found before the library started is reported now.
void ReportStoreProblems(RegHandle root) {
    platform::RegistryStore* store = platform::StoreOfKey(root);
    if (store == nullptr) return;
    store->SetErrorReporter([](const std::string& text) { LNQErrorMessage("%s", text.c_str()); });
    std::string reason;
    if (store->LoadState(&reason) != platform::kRegOk) LNQErrorMessage("%s", reason.c_str());
}

}  // namespace

LnqSettingsValues& LnqSettings() {
    return g_values;
}

uint32_t LnqGetGenerateSmallMemoryDump() {
    return g_smallDump.load();
}

std::string LnqLibraryKeyPath(const char* registryBase) {
    return std::string(kLnqCompanyKey) + "\\" + (registryBase != nullptr ? registryBase : "") +
           "\\LNQ\\CurrentVersion\\Library";
}

std::string LnqProcessKeyPath(const char* registryBase, const char* processName) {
    return std::string(kLnqCompanyKey) + "\\" + (registryBase != nullptr ? registryBase : "") +
           "\\LNQ\\CurrentVersion\\Library\\Processes\\" + (processName != nullptr ? processName : "");
}

void LNQSetSettingsCallback(void (*callback)()) {
    g_callback.store(callback);
}

void LnqSetFaultNowHandler(LnqFaultNowHandler handler) {
    g_faultNow.store(handler != nullptr ? handler : &RaiseFault);
}

void LNQReadSettings(RegHandle key) {
    LNQLock();
    LnqSettingsValues& v = g_values;
    uint32_t value = 0;
    if (!g_collecting) {
        g_collecting = true;
        g_absent.clear();
    }

    if (!ReadDword(key, "LNQEnableGlobalExceptionHandler", &value)) value = 1;
    v.enableGlobalExceptionHandler = value > 1 ? 1 : value;
    if (!ReadDword(key, "LNQGenerateSmallMemoryDump", &value)) value = 1;
    v.generateSmallMemoryDump = value;
    g_smallDump.store(value);
    if (ReadDword(key, "LNQTraceMask", &value)) LnqSetTraceMask(value);
    if (LnqGetReadForwardLevel() && ReadDword(key, "LNQForwardLevel", &value)) LnqSetForwardLevel(value);
    if (ReadDword(key, "LNQNTEventLogLevel", &value)) v.ntEventLogLevel = value;
    if (ReadDword(key, "LNQLogFileMax", &value)) v.logFileMax = value;
    const uint64_t twiceFileMax = 2ull * v.logFileMax;
    if (ReadDword(key, "LNQAllLogFilesMax", &value)) {
        v.allLogFilesMax = value < twiceFileMax ? twiceFileMax : value;
    } else {
        v.allLogFilesMax = twiceFileMax;
    }
    if (ReadDword(key, "LNQLogFileCountMax", &value)) v.logFileCountMax = value < 10 ? 10 : value;
    if (ReadDword(key, "LNQDebugBreak", &value)) LNQSetDebugBreak(value != 0);
    if (ReadDword(key, "LNQBreakOnInit", &value)) LnqSetBreakOnInit(value != 0);
    if (ReadDword(key, "LNQBreakOnExit", &value)) LnqSetBreakOnExit(value != 0);
    if (!ReadText(key, "LNQLogFileLocation", &v.logFileLocation)) Warn("LNQLogFileLocation");
    if (v.enableGlobalExceptionHandler == 1) LnqInstallGlobalExceptionHandler();
    ReadDisplaySwitch(key, v);

    std::vector<uint8_t> userData;
    if (RegReadBinaryAlloc(key, "LNQUserData", &userData)) {
        LnqSetUserDataBytes(userData.data(),
                            userData.size() < kLnqUserDataBytes ? userData.size() : kLnqUserDataBytes);
    } else {
        Warn("LNQUserData");
    }
    if (ReadDword(key, "LNQDbgBreakNow", &value, false) && value != 0) {
        ResetSwitch(key, "LNQDbgBreakNow");
        platform::BreakIntoDebugger();
    }
    if (ReadDword(key, "LNQDbgFaultNow", &value, false) && value != 0) {
        ResetSwitch(key, "LNQDbgFaultNow");
        g_faultNow.load()();
    }
    ReadCompression(key, v);
    ReportAbsentValues();
    if (void (*callback)() = g_callback.load()) callback();
    LNQUnlock();
}

void LNQSettingsWatchThread(RegHandle key) {
    Watch* w = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_watchMutex);
        w = g_watch;
    }
    if (w == nullptr || w->key != key) return;
    for (;;) {
        const uint32_t rc = w->watch.Wait();
        if (w->stopping.load()) return;
        if (rc != platform::kRegOk) {
            LnqConsolePrintf("RegNotifyChangeKeyValue returned %d.  GetLastError() returned %d\n",
                             static_cast<int>(rc), static_cast<int>(platform::ThreadLastError()));
            return;
        }
        LNQReadSettings(key);
    }
}

void LNQLoadSettings(LnqCrashCallback) {
    // The crash callback is kept by the library (LnqGetCrashCallback) for the crash handler.
    {
        // A watch of an earlier loading is let go without waiting: its thread may need the LNQ lock held
        // here.
        std::lock_guard<std::mutex> lock(g_watchMutex);
        if (g_watch != nullptr) {
            g_watch->stopping.store(true);
            g_watch->watch.Cancel();
            if (g_watch->thread.joinable()) g_watch->thread.detach();
            g_watch = nullptr;  // left to the ending thread; a few bytes at most
        }
    }
    g_values = LnqSettingsValues{};
    g_absentReported.clear();
    g_smallDump.store(1);
    LnqSetTraceMask(0);
    LnqSetForwardLevel(1);
    LNQSetDebugBreak(0);
    LnqSetBreakOnInit(0);
    LnqSetBreakOnExit(0);
    LnqSetSystemType(0);
    LnqSetUserDataBytes(nullptr, 0);
    LnqSetDisplaySwitch(1);

    const RegHandle root = LnqSettingsRegistryRoot();
    ReportStoreProblems(root);
    // The library key's absent values join those of the first reading of the process key in one line.
    g_collecting = true;
    g_absent.clear();
    const std::string libraryPath = LnqLibraryKeyPath(LNQGetRegistryPath());
    RegHandle library = nullptr;
    // The process key lies below the library key: without the library key both are named in one line.
    const bool libraryMissing = platform::OpenRegistryKey(root, libraryPath.c_str(), platform::kKeyRead,
                                                          &library) != platform::kRegOk;
    if (!libraryMissing) {
        uint8_t systemType = 0;
        if (RegReadByte(library, "LNQSystemType", &systemType)) {
            LnqSetSystemType(systemType);
        } else {
            Warn("LNQSystemType");
        }
        const uint32_t rc = platform::CloseRegistryKey(library);
        if (rc != platform::kRegOk)
            LnqConsolePrintf("LNQ: warning RegCloseKey returned %d\n", static_cast<int>(rc));
    }

    const std::string processPath = LnqProcessKeyPath(LNQGetRegistryPath(), LnqGetProcessName());
    auto* w = new Watch;
    if (platform::OpenRegistryKey(root, processPath.c_str(), platform::kKeyRead | platform::kKeySetValue,
                                  &w->key) != platform::kRegOk) {
        if (libraryMissing) {
            LnqConsolePrintf(
                "LNQ: warning couldn't open these keys in registry, their defaults hold: %s, %s\n",
                libraryPath.c_str(), processPath.c_str());
        } else {
            LnqConsolePrintf("LNQ: warning couldn't open %s key in registry\n", processPath.c_str());
        }
        ReportAbsentValues();
        delete w;
        return;
    }
    // Armed before the first reading: a change made while reading is caught by the thread.
    const bool armed = w->watch.Arm(w->key, false, REG_NOTIFY_CHANGE_LAST_SET) == platform::kRegOk;
    LNQReadSettings(w->key);
    if (!armed) {
        LnqConsolePrintf("RegNotifyChangeKeyValue returned %d.  GetLastError() returned %d\n",
                         static_cast<int>(platform::kRegInvalidHandle), 0);
        platform::CloseRegistryKey(w->key);
        delete w;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(g_watchMutex);
        g_watch = w;
    }
    // The thread looks the watch up under g_watchMutex; it starts only after g_watch is set.
    if (!platform::LaunchThread(&w->thread, [w] { WatchThreadMain(w); })) {
        {
            std::lock_guard<std::mutex> lock(g_watchMutex);
            g_watch = nullptr;
        }
        LnqConsolePrintf("_beginthread returned -1.  errno = %d\n", EAGAIN);
        w->watch.Disarm();
        platform::CloseRegistryKey(w->key);
        delete w;  // the settings keep the values of the first reading
    }
}

int LNQReadCustomerId(const char* registryBase, uint32_t* out) {
    const bool trace = (LNQGetTraceMask() & kLnqTraceInternals) != 0;
    const std::string path = std::string(kLnqCompanyKey) + "\\" +
                             (registryBase != nullptr ? registryBase : "") + "\\LNQ\\CurrentVersion\\Service";
    RegHandle key = nullptr;
    const uint32_t rc =
        platform::OpenRegistryKey(LnqSettingsRegistryRoot(), path.c_str(), platform::kKeyRead, &key);
    if (rc != platform::kRegOk) {
        if (trace) LNQTraceMessage("RegOpenKeyEx returned %d for key %s", static_cast<int>(rc), path.c_str());
        return 0;
    }
    const int read = RegReadDWORD(key, "CustomerId", out);
    if (!read && trace) LNQTraceMessage("Couldn't read registry value %s", "CustomerId");
    const uint32_t closed = platform::CloseRegistryKey(key);
    if (closed != platform::kRegOk && trace) {
        LNQTraceMessage("RegCloseKey for %s returned %d", path.c_str(), static_cast<int>(closed));
    }
    return read;
}

void LnqStopSettingsWatch() {
    Watch* w = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_watchMutex);
        w = g_watch;
        g_watch = nullptr;
    }
    if (w == nullptr) return;
    w->stopping.store(true);
    w->watch.Cancel();
    // The thread may be waiting for the LNQ lock the caller holds: it sees `stopping` only after a reading.
    if (w->thread.joinable()) {
        if (w->thread.get_id() == std::this_thread::get_id()) {
            w->thread.detach();
            return;  // stopped from inside a reading; the thread ends by itself
        }
        w->thread.join();
    }
    w->watch.Disarm();
    platform::CloseRegistryKey(w->key);
    delete w;
}

void LnqResetSettingsForTest() {
    LnqStopSettingsWatch();
    LNQLock();
    g_values = LnqSettingsValues{};
    LNQUnlock();
    g_smallDump.store(1);
    g_callback.store(nullptr);
    LnqSetSettingsRegistryRoot(nullptr);
    g_faultNow.store(&RaiseFault);
}
