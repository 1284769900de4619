// The controller's side of the node manager (Tolvane): TolvaneHandler answers the node manager's requests
// (ping, shutdown, maintenance mode), and the responder owns the node-manager pipe, reads one 32-bit
// request per message and writes the handler's 32-bit answer. The handler runs on the responder's
// thread; what it reads of the model is published as atomics by GlobalInformation.
//
// Pipe: "<runtime dir>/pipes/TVXPipeName<process id>", a Unix SOCK_SEQPACKET socket (one message per
// request and per answer, little-endian 32-bit values), mode 0600 in the 0700 pipes directory; only a
// client of the process's own user is served. One node-manager connection per process life.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Request types and reply codes of the node-manager protocol.
enum TvxMessage : int32_t {
    kTvxPing = 1,
    kTvxPingReplyOK = 2,
    kTvxPingReplyNotOK = 3,
    kTvxShutdown = 4,
    kTvxShutdownReplyOK = 5,
    kTvxShutdownReplyNotOK = 6,
    kTvxUnknownReply = 7,
    kTvxMaintenanceMode = 9,
    kTvxMaintenanceModeStatus = 10,
    kTvxMaintenanceModeRejected = 12,
    kTvxMaintenanceModeAccepted = 13,
};

// The process's answers to the node manager. One per process (GetNodeManagerHandler); tests make their own.
class NodeManagerHandler {
  public:
    static constexpr uint8_t kOwnInputClass = 6;
    static constexpr uint8_t kMaintenanceModeInitType = 19;

    int32_t Handle(int32_t requestType);
    // Whether a maintenance-mode request that finds no control block is traced ("QVOCB is NULL, rejecting
    // maintenance mode") before it is rejected; the program's forms set it at start-up, off by default.
    static void SetTraceMissingControlBlock(bool on);
    // Whether a shutdown request stops the disk writer and reports the shutdown before the process
    // services stop (then the XRB client stops), instead of after them; off by default.
    static void SetShutdownStopsDiskWriterFirst(bool on);

    // Ping record: the last controller time seen and how many consecutive pings saw it.
    uint64_t GetLastPingTime() const { return m_LastTime; }
    int32_t GetPingCount() const { return m_Count; }

  private:
    int32_t HandlePing();
    int32_t HandleShutdown();
    int32_t HandleMaintenanceMode();

    uint64_t m_LastTime = 0;
    int32_t m_Count = 0;
};

NodeManagerHandler& GetNodeManagerHandler();
// The request handler QVOMain gives the responder.
int32_t TolvaneHandler(int32_t requestType);
// The process-services stop: the QEX service and the performance counters.
void RunProcessServicesStop();

// Settings of the node manager's own key for the process that delay or falsify the responder's answers, for
// testing the node manager: the key Processes\<process> of Tolvane\CurrentVersion below the registry base
// in "SOFTWARE\Velmora Systems, Inc."; 32-bit values, 0 when absent. Read once, by the responder as it
// starts.
struct TolvaneDebugSettings {
    uint32_t startupDelayMs = 0;
    uint32_t pingDelayMs = 0;
    uint32_t shutdownDelayMs = 0;
    uint32_t exitDelayMs = 0;
    uint32_t nackShutdown = 0;
    uint32_t nackPing = 0;
    uint32_t dieOnShutdown = 0;
    uint32_t dieOnPing = 0;
    uint32_t exitCode = 0;
};
// Reads them; with DbgIgnoreDbgIfDirty set and a last shutdown of "DIRTY", none but that one is read.
TolvaneDebugSettings ReadTolvaneDebugSettings(const std::string& regBase, const std::string& processName,
                                              const std::string& lastShutdownType);

// The responder that owns the node-manager pipe. Start is called once by QVOMain::Execute; the operations
// subsystem may install a responder of its own (SetNodeManagerResponder) before that.
class NodeManagerResponder {
  public:
    using Handler = int32_t (*)(int32_t requestType);
    using ExitFunction = std::function<void(uint32_t exitCode)>;
    static constexpr uint32_t kExitShutdownDialog = 200004;
    static constexpr uint32_t kExitLostNodeManager = 0xFFFFFFFF;  // -1

    NodeManagerResponder();
    virtual ~NodeManagerResponder();
    NodeManagerResponder(const NodeManagerResponder&) = delete;
    NodeManagerResponder& operator=(const NodeManagerResponder&) = delete;

    // Creates the pipe and starts the responder thread → false (traced "Error creating
    // TVXResponderThread") when the thread cannot be started, or the pipe not created.
    virtual bool Start(Handler handler, const std::string& regBase, const std::string& processName,
                       const std::string& lastShutdownType);
    // Stores a maintenance-mode status of 11 to 14 → 1; any other value is ignored (0).
    virtual int SetMaintenanceModeMessage(int32_t type);
    virtual int32_t GetMaintenanceModeMessage();

    // The pipe's socket path (after Start).
    const std::string& GetPipePath() const { return m_Path; }
    // Pipe name inside the pipes directory; default "TVXPipeName<process id>".
    void SetPipeNameForTest(const std::string& name) { m_PipeName = name; }
    // How the responder ends the process (default: platform::EndProcess).
    void SetExitFunction(ExitFunction exit) { m_Exit = std::move(exit); }
    // The settings the responder's thread read (once it has started serving).
    const TolvaneDebugSettings& GetDebugSettings() const { return m_Debug; }
    // Stops the thread and removes the pipe (tests; the process's responder lives until the end).
    void Stop();

  private:
    void Run();
    void Serve(int connection);
    bool WriteAnswer(int connection, int32_t answer);
    void EndProcess(uint32_t code);
    // Waits the milliseconds unless the responder stops first → false when it stops.
    bool Delay(uint32_t milliseconds);
    // The answer to a ping or a shutdown request as the debug settings make it → false when the process
    // ended meanwhile.
    bool AnswerPing(int32_t* answer);
    bool AnswerShutdown(int32_t* answer);

    Handler m_Handler = nullptr;
    std::string m_PipeName;
    std::string m_Path;
    int m_Listener = -1;
    int m_Connection = -1;
    std::atomic<bool> m_Stopping{false};
    std::thread m_Thread;
    ExitFunction m_Exit;
    std::string m_RegBase;
    std::string m_ProcessName;
    std::string m_LastShutdownType;
    TolvaneDebugSettings m_Debug;
    std::mutex m_MaintenanceLock;
    int32_t m_MaintenanceModeMessage = 0;
    uint64_t m_MaintenanceModeChanges = 0;  // how often the message was set
};

NodeManagerResponder& GetNodeManagerResponder();
// Installs another responder (not owned); null restores the built-in one.
void SetNodeManagerResponder(NodeManagerResponder* responder);
