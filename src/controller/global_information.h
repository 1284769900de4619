// GlobalInformation: the process-wide singleton through which every part of the process reaches the
// GlobalObject, the control block and the process identity taken from the command line. It is not a
// StdObject and does not travel with the state; the objects it points to do. Owned by the process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class GlobalObject;
class LockObject;
class QVOCtrlBlock;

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

    // The process's singleton, constructed on first use (thread-safe).
    static GlobalInformation& GetInstance();

    // ---- process identity (set by QVOMain::Execute) ----
    uint32_t GetProcessID() const { return m_ProcessID; }
    void SetProcessID(uint32_t id) { m_ProcessID = id; }
    const char* GetComputerName() const { return m_ComputerName.c_str(); }
    void SetComputerName(const std::string& name);  // kept to 15 characters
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
    uint32_t m_WatchdogTimeout = 0;
    uint32_t m_TraceStart = 0;
    uint32_t m_TraceType = 0;
    uint32_t m_TraceCount = 0;

    // ---- the global objects ----
    // Creates the GlobalObject when missing and registers it for state transfer; in every case
    // (re)creates its time lock.
    void CreateGlobalObject();
    // Installs a GlobalObject received by state transfer (called by its TransferComplete).
    void InstallGlobalObject(GlobalObject* object);
    // Ends the process with "Catastrophic failure -- Invalid GlobalObject Pointer @ %s:%d!!!" when missing.
    GlobalObject* GetGlobalObject();
    // Plain test without ending the process.
    GlobalObject* PeekGlobalObject() const { return m_GlobalObject; }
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
    QVOCtrlBlock* PeekQVOCtrlBlock() const { return m_QVOCB; }
    void DestroyQVOCtrlBlock();
    // Called by a control block's destructor: forgets it when it is the stored one.
    void ForgetQVOCtrlBlock(const QVOCtrlBlock* block);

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

  private:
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
    std::unique_ptr<LockObject> m_TraceLock;
    GlobalObject* m_GlobalObject = nullptr;
    QVOCtrlBlock* m_QVOCB = nullptr;
};

// The process's GlobalInformation.
GlobalInformation* GetGlobalInformation();
