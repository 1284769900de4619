// GlobalInformation: the process-wide singleton through which every part of the process reaches the
// GlobalObject, the control block and the process identity taken from the command line. It is not a
// StdObject and does not travel with the state; the objects it points to do. Owned by the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "controller/perf_counters/qvo_perf_counters.h"
#include "transport/xrb/xrb_client.h"

class GlobalObject;
class LockObject;
class QVOCtrlBlock;
class XRBPipe;
struct ObjectList;

// Trace types a message-class handler announces to the watchdog while its class's trace flag is set.
enum WatchdogTraceType : uint32_t {
    kTraceTypeVKT = 1,  // class 3
    kTraceTypeIC = 2,   // class 129
    kTraceTypeQVO = 3,  // classes 6 and 78
    kTraceTypeXRB = 4,  // class 0
    kTraceTypePD = 5,   // class 130
    kTraceTypeQTF = 6,  // class 10
    kTraceTypeRC = 7,   // class 136
    kTraceTypeCTI = 8,  // class 17
};

class GlobalInformation {
  public:
    // Shutdown type of the last run, as given on the command line.
    static constexpr int32_t kShutdownClean = 1;
    static constexpr int32_t kShutdownDirty = 2;
    static constexpr uint8_t kNoXRBHandle = 255;
    static constexpr int32_t kDefaultClientType = 42;

    // Constructible on its own so that tests and helpers can hold a private instance;
    // the process uses GetInstance().
    GlobalInformation();
    ~GlobalInformation();
    GlobalInformation(const GlobalInformation&) = delete;
    GlobalInformation& operator=(const GlobalInformation&) = delete;

    // The process's singleton, constructed on first use (thread-safe). Once made it is read without the
    // guard of the first use (every event reaches it several times).
    static GlobalInformation& GetInstance() {
        if (GlobalInformation* instance = s_Instance.load(std::memory_order_acquire)) return *instance;
        return MakeInstance();
    }

    // ---- process identity (set by QVOMain::Execute) ----
    uint32_t GetProcessID() const { return m_ProcessID; }
    void SetProcessID(uint32_t id) { m_ProcessID = id; }
    const char* GetComputerName() const { return m_ComputerName.c_str(); }
    void SetComputerName(const std::string& name);  // kept to 15 characters
    // Copies the computer name into buffer (NUL-terminated, cut to size - 1); size 0 writes nothing.
    void CopyComputerName(char* buffer, size_t size) const;
    static constexpr size_t kComputerNameSize = 16;
    const char* GetProcessName() const { return m_ProcessName.c_str(); }
    void SetProcessName(const std::string& name) { m_ProcessName = name; }
    int32_t IsXRBIn() const { return m_XRBIn; }
    void SetXRBIn(int32_t on) { m_XRBIn = on ? 1 : 0; }
    int32_t IsXRBOut() const { return m_XRBOut; }
    void SetXRBOut(int32_t on) { m_XRBOut = on ? 1 : 0; }
    uint8_t GetXRBHandle() const { return m_XRBHandle; }
    void SetXRBHandle(uint8_t handle) { m_XRBHandle = handle; }
    int32_t IsXRBInService() const { return m_XRBInService; }
    void SetXRBInService(int32_t on) { m_XRBInService = on ? 1 : 0; }
    int32_t IsAspServ() const { return m_AspServ; }
    void SetAspServ(int32_t on) { m_AspServ = on ? 1 : 0; }
    uint8_t GetKQAgentXRBHandle() const { return m_KQAgentXRBHandle; }
    void SetKQAgentXRBHandle(uint8_t handle) { m_KQAgentXRBHandle = handle; }
    const char* GetRegBase() const { return m_RegBase.c_str(); }
    void SetRegBase(const std::string& base) { m_RegBase = base; }
    int32_t GetShutdownType() const { return m_ShutdownType; }
    void SetShutdownType(int32_t type) { m_ShutdownType = type; }
    int32_t IsDuplex() const { return m_Duplex; }
    void SetDuplex(int32_t on) { m_Duplex = on ? 1 : 0; }
    int32_t IsSideA() const { return m_SideA; }
    void SetSideA(int32_t on) { m_SideA = on ? 1 : 0; }
    // The letter of this side: 'A' or 'B'.
    char GetSideLetter() const { return m_SideA ? 'A' : 'B'; }
    const char* GetKestrowBaseDir() const { return m_BaseDir.c_str(); }
    void SetKestrowBaseDir(const std::string& dir) { m_BaseDir = dir; }
    const char* GetNodeName() const { return m_NodeName.c_str(); }
    void SetNodeName(const std::string& name) { m_NodeName = name; }
    const char* GetInstanceName() const { return m_InstanceName.c_str(); }
    void SetInstanceName(const std::string& name) { m_InstanceName = name; }
    int32_t GetVKTSystemID() const { return m_VKTSystemID; }
    void SetVKTSystemID(int32_t id) { m_VKTSystemID = id; }
    int32_t GetLogicalControllerID() const { return m_LogicalControllerID; }
    void SetLogicalControllerID(int32_t id) { m_LogicalControllerID = id; }
    int32_t GetClientType() const { return m_ClientType; }
    void SetClientType(int32_t type) { m_ClientType = type; }
    int32_t IsWBXREnabled() const { return m_WBXREnabled; }
    void SetWBXREnabled(int32_t on) { m_WBXREnabled = on ? 1 : 0; }
    int32_t GetQTFHeartBeat() const { return m_QTFHeartBeat; }
    void SetQTFHeartBeat(int32_t value) { m_QTFHeartBeat = value; }
    int32_t GetProfileTimeout() const { return m_ProfileTimeout; }
    void SetProfileTimeout(int32_t value) { m_ProfileTimeout = value; }
    int32_t IsLeaks() const { return m_Leaks; }
    void SetLeaks(int32_t on) { m_Leaks = on ? 1 : 0; }
    uint32_t GetKQAgentStatus() const { return m_KQAgentStatus; }
    void SetKQAgentStatus(uint32_t status) { m_KQAgentStatus = status; }
    int32_t IsPlaybackMode() const { return m_Playback; }
    void SetPlaybackMode(int32_t on) { m_Playback = on ? 1 : 0; }
    const char* GetStateTransferFile() const { return m_StateTransferFile.c_str(); }
    void SetStateTransferFile(const std::string& path) { m_StateTransferFile = path; }
    int32_t IsConfiguredWhileCapturing() const { return m_ConfiguredWhileCapturing; }
    void SetConfiguredWhileCapturing(int32_t on) { m_ConfiguredWhileCapturing = on ? 1 : 0; }
    int32_t IsZEPT() const { return m_ZEPT; }
    void SetZEPT(int32_t on) { m_ZEPT = on ? 1 : 0; }

    // ---- watchdog record, guarded by "TraceLock" ----
    // Creates the LockObject "TraceLock" (start-up, before the watchdog starts); Lock/Unlock do nothing
    // before it exists.
    void CreateTraceLock();
    void LockTrace();
    void UnlockTrace();
    // Clears trace start, type and count.
    void ResetWatchdogRecord();
    // Announces the processing of a message (called only while the class's trace flag is set): records
    // the tick count, the type and counts the message. Nothing while the watchdog is off.
    void TraceStart(uint32_t traceType);
    // Ends the processing of a message (called after every message). The type is not used.
    void TraceEnd(uint32_t traceType);
    // Trace start for a message-class handler: announces the type only while the trace flag of its class
    // (table of WatchdogTraceType) is set in the GlobalObject.
    void TraceStartIfTraced(uint32_t traceType);
    uint32_t m_WatchdogTimeout = 0;  // ms; written before the watchdog thread starts
    uint32_t m_TraceStart = 0;
    uint32_t m_TraceType = 0;
    uint32_t m_TraceCount = 0;

    // ---- values the node-manager handler reads on its own thread, published as atomics ----
    // Published by the control block whenever they change and when it is installed or forgotten.
    void PublishControlBlockView(int32_t synchronized, int32_t pingTimeChecks);
    void PublishMaintenanceModeState(int32_t state) { m_PublishedMaintenanceModeState.store(state); }
    bool IsControlBlockPublished() const { return m_PublishedControlBlock.load(); }
    int32_t GetPublishedSynchronized() const { return m_PublishedSynchronized.load(); }
    int32_t GetPublishedPingTimeChecks() const { return m_PublishedPingTimeChecks.load(); }
    int32_t GetPublishedMaintenanceModeState() const { return m_PublishedMaintenanceModeState.load(); }

    // ---- start-up records ----
    void CreateXRBRegistration();
    // The registration record handed to the XRB client (version 1, process name, side-A flag, registry
    // base; the message intake fills the handlers). Its texts point into this object's identity.
    XRBRegistration* GetXRBRegistration() const { return m_Registration.get(); }
    XRBPipe* GetInputPipe() const { return m_InputPipe.get(); }
    void SetInputPipe(std::unique_ptr<XRBPipe> pipe);
    // When message capture and output capture were switched on ("" until a registry callback sets it).
    const std::string& GetCaptureEnabledText() const { return m_CaptureEnabledText; }
    void SetCaptureEnabledText(const std::string& text) { m_CaptureEnabledText = text; }
    const std::string& GetOutputCaptureEnabledText() const { return m_OutputCaptureEnabledText; }
    void SetOutputCaptureEnabledText(const std::string& text) { m_OutputCaptureEnabledText = text; }

    // ---- control-block forwarders and table sizes ----
    int32_t GetNextCTIXRefID();
    void SetCTIXRefID(int32_t id);
    static constexpr int32_t GetDeviceTargetTableSize() { return 1031; }
    static constexpr int32_t GetPeripheralTargetTableSize() { return 1021; }
    static constexpr int32_t GetRouterCallKeyTableSize() { return 257; }
    static constexpr int32_t GetHashTableSize() { return 37; }

    // ---- helpers of the admin dumps ----
    // Low 16 bits of debug word 1, after clearing the first group of display and trace flags.
    int32_t ClearFirstFlagGroup();
    // Debug word 2 masked with 0x1200FFFF, after clearing the second group of trace flags.
    int32_t ClearSecondFlagGroup();
    // A 32-bit value in decimal (at most 19 characters) into buffer.
    static void NumberToText(int32_t value, char* buffer, size_t size);
    // Appends "%-28s %6d  %6d %6d %6d\n": name, entries, buckets, non-empty buckets, largest bucket.
    static void AppendTableSummary(std::string* text, const char* name, const ObjectList* buckets,
                                   int32_t bucketCount);

    // ---- the global objects ----
    // Creates the GlobalObject when missing and registers it for state transfer; in every case
    // (re)creates its time lock.
    void CreateGlobalObject();
    // Installs a GlobalObject received by state transfer (called by its TransferComplete) with its client
    // type and WBXR flag. A GlobalObject this side already runs is retired: destroyed when the receive is
    // accepted, installed again (with the identity values it replaced) when it is refused.
    void InstallGlobalObject(GlobalObject* object);
    // Ends the process with "Catastrophic failure -- Invalid GlobalObject Pointer @ %s:%d!!!" when missing.
    GlobalObject* GetGlobalObject();
    // Plain test without ending the process.
    GlobalObject* PeekGlobalObject() const { return m_GlobalObject.load(); }
    // Forgets (and deletes) the GlobalObject; for tests and the process's own shutdown.
    void DestroyGlobalObject();
    // Called by a GlobalObject's destructor: forgets it when it is the installed one, so no pointer to a
    // destroyed object stays (for instance after a refused state transfer).
    void ForgetGlobalObject(const GlobalObject* object);

    // Creates the control block when missing and registers it for state transfer.
    void CreateQVOCtrlBlock();
    // Stores a control block received by state transfer; a second one is an assertion failure.
    void SetQVOCB(QVOCtrlBlock* block);
    QVOCtrlBlock* GetQVOCtrlBlock();
    QVOCtrlBlock* GetQVOCB() { return GetQVOCtrlBlock(); }
    QVOCtrlBlock* PeekQVOCtrlBlock() const { return m_QVOCB.load(); }
    void DestroyQVOCtrlBlock();
    // Installs a control block received by state transfer (its TransferComplete): stored when none is;
    // a block this side already runs is retired (restored when the receive is refused).
    void InstallReceivedQVOCB(QVOCtrlBlock* block);
    // Called by a control block's destructor: forgets it when it is the stored one.
    void ForgetQVOCtrlBlock(const QVOCtrlBlock* block);
    // Whether the process's control block asks for the optional performance counters (none: no), read
    // inline on every call state change: the published word is the current block's own setting (a word
    // that stays 0 while there is none), moved whenever the process's block is stored, replaced or goes.
    static bool OptionalCountersOn() { return *s_OptionalCounters.load(std::memory_order_relaxed) != 0; }

    // ---- time, through the GlobalObject ----
    uint64_t GetCurrentTime();
    uint64_t GetCurrentTimePlusSeconds(int32_t seconds);
    void SetCurrentTime(uint64_t time, int32_t zoneDelta);
    // The current time read under "GlobalTimeLock"; 0 when no GlobalObject exists. Any thread.
    uint64_t GetCurrentTimeLocked();
    uint64_t GetLocalTime();
    int32_t GetZoneDelta();
    uint64_t GetZoneDeltaLong();
    uint64_t GetQVOStartTime();
    uint64_t GetQVOSyncTime();
    char GetQVOSyncFrom();
    uint64_t GetCentralControllerOffset();
    uint64_t GetCentralControllerTime();
    // Central controller time of a controller time: 0 for 0, else time + offset.
    uint64_t GetCentralControllerTimeOf(uint64_t time);
    void SetCentralControllerTime(uint64_t ccTime);
    static uint64_t ToMilliseconds(uint64_t time100ns) { return time100ns / 10000; }
    // The packed DOS date-time of the same moment as a local one, shifted by the zone delta (UTC minus
    // local); -1 (none) and values that do not convert stay as they are.
    uint32_t ShiftDosDateTimeByZoneDelta(uint32_t localDosDateTime);

    // Sequence numbers, through the GlobalObject.
    int32_t GetNextAutoCheckSeq();
    int32_t GetNextQVOCCASeq();
    int32_t GetNextQVOCTISeq();
    int32_t GetNextQVODebugSeq();
    int32_t GetNextQVOQTFSeq();
    int32_t GetNextTimeCheckTransactionID();

    void NewRandomSample();
    void ResetRandomSeed();
    void SeedRandomFromTime();
    void MarkSynchronized();
    void ClearSync();

    // The process-services stop of the start-up code, run before the process ends on an id mismatch of a
    // received state; installed by QVOMain (none: nothing to stop).
    using ProcessServicesStop = void (*)();
    void SetProcessServicesStop(ProcessServicesStop stop) { m_ProcessServicesStop = stop; }
    void RunProcessServicesStop() {
        if (m_ProcessServicesStop != nullptr) m_ProcessServicesStop();
    }

    // The process performance counters; the model counts through these.
    QVOPerfCounters& GetPerfCounters() { return m_PerfCounters; }
    void IncrementPerfCounter(int32_t kind) { m_PerfCounters.IncrementCounter(&kind); }
    void DecrementPerfCounter(int32_t kind) { m_PerfCounters.DecrementCounter(&kind); }
    // The counters of the optional group: counted only while "QVOOptionalPerfmonCounters" is on.
    void IncrementOptionalPerfCounter(int32_t kind);
    void DecrementOptionalPerfCounter(int32_t kind);
    // A derived counter of the optional group (the logged-out agents), recomputed only while
    // "QVOOptionalPerfmonCounters" is on.
    void UpdateOptionalPerfCounter(int32_t kind);

  private:
    QVOPerfCounters m_PerfCounters;
    uint32_t m_ProcessID = 0;
    std::string m_ComputerName;
    std::string m_ProcessName;
    int32_t m_XRBIn = 0;
    int32_t m_XRBOut = 0;
    uint8_t m_XRBHandle = kNoXRBHandle;
    int32_t m_XRBInService = 0;
    int32_t m_AspServ = 0;
    uint8_t m_KQAgentXRBHandle = kNoXRBHandle;
    std::string m_RegBase;
    int32_t m_ShutdownType = 0;
    int32_t m_Duplex = 0;
    int32_t m_SideA = 0;
    std::string m_BaseDir;
    std::string m_NodeName;
    std::string m_InstanceName;
    int32_t m_VKTSystemID = 0;
    int32_t m_LogicalControllerID = 0;
    int32_t m_ClientType = kDefaultClientType;
    int32_t m_WBXREnabled = 0;
    int32_t m_QTFHeartBeat = 0;
    int32_t m_ProfileTimeout = 0;
    int32_t m_Leaks = 0;
    uint32_t m_KQAgentStatus = 0;
    int32_t m_Playback = 0;
    std::string m_StateTransferFile;
    int32_t m_ConfiguredWhileCapturing = 0;
    int32_t m_ZEPT = 0;

    ProcessServicesStop m_ProcessServicesStop = nullptr;
    // Identity values a received GlobalObject replaced; put back when its receive is refused.
    int32_t m_RetiredClientType = kDefaultClientType;
    int32_t m_RetiredWBXREnabled = 0;
    std::unique_ptr<LockObject> m_TraceLock;
    std::unique_ptr<XRBRegistration> m_Registration;
    std::unique_ptr<XRBPipe> m_InputPipe;
    std::string m_CaptureEnabledText;
    std::string m_OutputCaptureEnabledText;
    // Atomic so that the node-manager handler's thread may test them.
    std::atomic<GlobalObject*> m_GlobalObject{nullptr};
    std::atomic<QVOCtrlBlock*> m_QVOCB{nullptr};
    std::atomic<bool> m_PublishedControlBlock{false};
    std::atomic<int32_t> m_PublishedSynchronized{0};
    std::atomic<int32_t> m_PublishedPingTimeChecks{0};
    std::atomic<int32_t> m_PublishedMaintenanceModeState{0};

    static std::atomic<GlobalInformation*> s_Instance;
    static GlobalInformation& MakeInstance();
    // The process's instance points the published counters word at its current block's setting.
    void PublishOptionalCounters();
    static std::atomic<const int32_t*> s_OptionalCounters;
};

// The process's GlobalInformation.
inline GlobalInformation* GetGlobalInformation() {
    return &GlobalInformation::GetInstance();
}

// The current time of `info` as the text of a file time (FormatFileTime, without its age), a new text
// owned by the caller; used by the peripheral model.
std::string CurrentTimeAsText(GlobalInformation& info);
