// The monitor command pipe: an operator's tool on the node connects to "<node>\<process>CmdPipe" (a
// message-mode pipe of the runtime directory whose server admits only clients of the process's own user)
// and types console commands; each request line runs in a fresh Reader on the connection's own thread and
// its output comes back in chunks. MonitorServer is one per process (GetMonitorServer); it also owns the
// schedule of monitor requests (monitor_schedule.h).
//
// Wire format, one pipe message each:
//   client to server: 2 bytes the server ignores, then the command line and a NUL; at most 4097 bytes.
//   server to client: up to 4096 bytes of text and one NUL. The prompt ">>>>" comes before each request;
//   the output of a request ends with an empty chunk (the NUL alone).
// Commands never change the model from these threads: those that read it post work to the main thread
// (model_requests.h); those that change it send a message to the process's own input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class NamedPipe;
class NamedPipeServer;
class RegistryAccess;
class MonitorScheduler;

// One connected monitor client. Its chunks go through a writer (the pipe connection, or a test's recorder)
// that the connection's thread removes before the pipe closes; the session may outlive it while a
// scheduled run still holds it.
class RemoteLNQSession {
  public:
    // Writes one whole pipe message → false when the client is gone.
    using Writer = std::function<bool(const uint8_t* bytes, size_t length)>;

    RemoteLNQSession(const std::string& nodeName, const std::string& processName, const std::string& user,
                     Writer writer);
    ~RemoteLNQSession();
    RemoteLNQSession(const RemoteLNQSession&) = delete;
    RemoteLNQSession& operator=(const RemoteLNQSession&) = delete;

    const std::string& GetUser() const { return m_User; }
    const std::string& GetNodeName() const { return m_NodeName; }
    const std::string& GetProcessName() const { return m_ProcessName; }
    // "SessionCommandLock": held while a command of this connection runs (its client's or a scheduled one).
    std::mutex& CommandLock() { return m_CommandLock; }
    void SetTerminate() { m_Terminate = true; }
    bool IsTerminate() const { return m_Terminate; }
    // The connection's registry browser.
    RegistryAccess* GetRegistryAccess() { return m_Registry.get(); }
    // Sends text and one NUL as one message → false when the writer is gone or failed.
    bool SendChunk(const char* text, size_t length);
    // Drops the writer: later chunks are not sent.
    void DetachWriter();

  private:
    std::string m_NodeName;
    std::string m_ProcessName;
    std::string m_User;
    std::mutex m_WriterLock;
    Writer m_Writer;
    std::mutex m_CommandLock;
    bool m_Terminate = false;
    std::unique_ptr<RegistryAccess> m_Registry;
};

// A request as the client sends it: the command line from byte 2 up to its NUL (or the end of the message).
// Reports why it refuses a message to the reporter (may be null).
struct MonitorRequestReporter {
    virtual ~MonitorRequestReporter() = default;
    virtual void Refused(const char* reason) = 0;
};
inline constexpr size_t kMonitorRequestMax = 4097;
inline constexpr size_t kMonitorChunkMax = 4096;
bool ReadMonitorRequest(const uint8_t* cursor, const uint8_t* end, std::string* line,
                        MonitorRequestReporter* reporter);

class MonitorServer {
  public:
    MonitorServer();
    ~MonitorServer();
    MonitorServer(const MonitorServer&) = delete;
    MonitorServer& operator=(const MonitorServer&) = delete;

    // Called once by start-up with the registry base from its first backslash and the process name: names
    // the node, opens the pipe and starts the schedule thread. A second call only traces.
    void Init(const char* registryBaseTail, const char* processName);
    // The names and the initialised flag without a pipe or a schedule thread (tests).
    void Prepare(const char* registryBaseTail, const char* processName);
    // Stops the pipe and the schedule thread, forgets every connection and the initialised flag (tests).
    void Shutdown();

    bool IsInitialised() const;
    const std::string& GetNodeName() const { return m_NodeName; }
    const std::string& GetProcessName() const { return m_ProcessName; }
    const std::string& GetPipeName() const { return m_PipeName; }

    // Sends text to the connection in chunks (an empty text: one empty chunk) and, with alsoTrace or
    // without an active connection, to the trace line by line.
    void Output(RemoteLNQSession* session, const std::string& text, bool alsoTrace);
    // Runs one line as a request of the connection (or none): its interpreter output, then the end marker.
    void ExecuteForConnection(RemoteLNQSession* session, const std::string& line);

    // The active connections ("ActiveSessionsLock"): a connection is reached through this list only.
    bool AddSession(const std::shared_ptr<RemoteLNQSession>& session);
    void RemoveSession(RemoteLNQSession* session);
    std::shared_ptr<RemoteLNQSession> FindSession(RemoteLNQSession* session) const;
    size_t SessionCount() const;

    MonitorScheduler& Scheduler() { return *m_Scheduler; }

    // The routine of one pipe connection (its own thread).
    void ServeConnection(NamedPipe& pipe);

  private:
    void TraceText(const std::string& text);

    std::string m_NodeName;
    std::string m_ProcessName;
    std::string m_PipeName;
    mutable std::mutex m_ActiveSessionsLock;
    std::vector<std::shared_ptr<RemoteLNQSession>> m_Sessions;
    bool m_Initialised = false;
    std::unique_ptr<NamedPipeServer> m_Pipe;
    std::unique_ptr<MonitorScheduler> m_Scheduler;
};

MonitorServer& GetMonitorServer();
