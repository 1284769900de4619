// The LNQ event pipe: live trace clients (LNQ monitors) connect to "<node>\<process>LNQPipe" and receive a
// copy of every LNQ event record the process reports, traces included. Each client has a bounded queue
// that its own output thread sends, so a slow client costs memory but never blocks the thread that
// reports; a load meter (a leaky bucket charged one unit per client per record) sheds the oldest client
// under heavy load. At most one local and five remote clients are kept: every accepted connection counts
// against its class's limit as it is accepted, and a client that is shed receives a parting text and an
// end-of-connection record, after which the server closes it. Whether a client is local comes from the
// transport (every pipe of the runtime directory is local), not from what the client says of itself.
//
// Client to server, the registration (REC) message, little-endian:
//   0 u32 type (1: registration)  4 u16 header size (8)  6 u16 data size (20 for type 1)
//   8 u32 client value  12 char[16] client host name, NUL-terminated
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/lnq/lnq_server.h"

class NamedPipe;
class NamedPipeServer;

struct LnqRecMessage {
    uint32_t type = 0;
    uint16_t headerSize = 0;
    uint16_t dataSize = 0;
    uint32_t clientValue = 0;
    std::string clientHost;
};
inline constexpr uint32_t kLnqRecRegistration = 1;
inline constexpr uint16_t kLnqRecHeaderSize = 8;
inline constexpr uint16_t kLnqRecRegistrationSize = 20;
inline constexpr size_t kLnqPipeReadMax = 4097;

// Why a REC message is refused (the server traces the texts of its own; the reporter gets the reason).
struct LnqRecReporter {
    virtual ~LnqRecReporter() = default;
    virtual void Refused(const char* reason) = 0;
};
// Reads the header (and, for a registration of the right sizes, its data) → false for a message shorter
// than what it claims; header and data sizes are checked by the server, which traces them.
bool ReadLnqRecMessage(const uint8_t* cursor, const uint8_t* end, LnqRecMessage* message,
                       LnqRecReporter* reporter);

// The load meter: level, drained by `drain` units per whole `intervalMs` since the last call.
class LeakyBucket {
  public:
    using TickClock = std::function<uint32_t()>;  // milliseconds, wrapping
    static constexpr int32_t kCapacity = 5000;
    static constexpr int32_t kIntervalMs = 100;
    static constexpr int32_t kDrain = 200;

    LeakyBucket(int32_t capacity, int32_t intervalMs, int32_t drain, TickClock clock);
    // Charges n units → -1 when the level reached the capacity, else 0.
    int Add(int32_t n);
    // n of 0 or less restores 5000.
    void SetCapacity(int32_t n);
    int32_t GetCapacity() const { return m_Capacity; }
    int32_t GetLevel() const { return m_Level; }

  private:
    int32_t m_Level = 0;
    int32_t m_Interval;
    int32_t m_Drain;
    int32_t m_Capacity;
    TickClock m_Clock;
    uint32_t m_Last;
};

// One connected client.
class LnqPipeSession {
  public:
    using Writer = std::function<bool(const uint8_t* bytes, size_t length)>;
    static constexpr size_t kQueueLimit = 10000;

    LnqPipeSession(uint64_t key, std::string user, bool remote, Writer writer, std::function<void()> closer);

    uint64_t Key() const { return m_Key; }
    const std::string& User() const { return m_User; }
    bool IsRemote() const { return m_Remote; }
    void SetClientInfo(uint32_t value, const std::string& host);
    uint32_t ClientValue() const;
    std::string ClientHost() const;

    // Queues a copy of the record (its length is its first 32-bit field) while accepting; a queue that
    // reaches the limit gets the "too large" marker and stops accepting until it has drained.
    void AddMessage(const uint8_t* record);
    size_t QueuedCount() const;
    bool IsAccepting() const;
    // The output thread: waits for records → false once stopped; sends what is queued → false on a failed
    // write. After a shed, the client is stopped once its queue is sent.
    bool WaitForWork();
    bool SendLNQMessages();
    void CloseAfterQueue();
    // Stops the client once: the pipe is shut, the output thread woken.
    void Stop();
    bool IsStopped() const;
    // The connection's thread, before its pipe goes: no later Stop reaches the pipe, and a Stop of another
    // thread that is shutting it has finished.
    void DropCloser();

  private:
    const uint64_t m_Key;
    const std::string m_User;
    const bool m_Remote;
    Writer m_Writer;
    std::function<void()> m_Closer;
    std::mutex m_CloserLock;    // the closer runs and is dropped under it
    mutable std::mutex m_Lock;  // "SessionLock"
    std::condition_variable m_Event;
    std::deque<std::vector<uint8_t>> m_Queue;
    bool m_Accepting = true;
    bool m_Stopped = false;
    bool m_CloseAfterQueue = false;
    uint32_t m_ClientValue = 0;
    std::string m_ClientHost;
};

// A text record of the trace kind (the parting texts the server sends).
std::vector<uint8_t> BuildLNQTextRecord(const std::string& text, uint32_t value);
// The record that tells a client the connection ends: 2088 bytes.
std::vector<uint8_t> BuildLNQEndRecord();

class LnqPipeServer : public LNQServer {
  public:
    static constexpr size_t kLocalLimit = 1;
    static constexpr size_t kRemoteLimit = 5;
    static constexpr const char* kAnotherUserText =
        "You are being disconnected because another user has connected to this named pipe.";
    static constexpr const char* kHeavyLoadText =
        "You are being disconnected because your system is running a heavy call load and this connection may "
        "impact the performance of your system. It is recommended that you do not reconnect your LNQMON "
        "sessions until your system returns to a normal call load.";

    LnqPipeServer();
    ~LnqPipeServer() override;

    // LNQServer: opens the pipe (once per process) and distributes records.
    void Init(const char* instancePath, const char* processName) override;
    void DisconnectForLoad(const uint8_t* record) override;
    // The names and the load meter without a pipe (tests); Shutdown forgets everything (tests).
    void Prepare(const char* instancePath, const char* processName);
    void Shutdown();
    bool IsRunning() const;
    const std::string& GetPipeName() const { return m_PipeName; }

    // The load meter's capacity (0 or less: 5000); nothing when the server does not run.
    void SetMaxMsgs(int32_t n);
    int32_t GetMaxMsgs() const;
    // The clocks of the load meter (ms ticks) and of connect times (seconds since 1970), for tests.
    void SetClocks(LeakyBucket::TickClock tickMs, std::function<int64_t()> wallSeconds);

    // A client accepted by the transport: counted against its class's limit (the oldest of a full class is
    // shed) and added to the list. Detach removes it.
    void Attach(const std::shared_ptr<LnqPipeSession>& session);
    void Detach(LnqPipeSession* session);
    // A message the client sent.
    void ProcessMessage(LnqPipeSession& session, const uint8_t* bytes, size_t length);
    size_t ClientCount() const;

    // The routine of one pipe connection: its reader; the output thread runs beside it.
    void ServeConnection(NamedPipe& pipe);

  private:
    using ConnectTimes = std::map<uint64_t, int64_t>;
    void DisconnectOldestClient(const ConnectTimes& clients, const char* text);

    std::string m_NodeName;
    std::string m_ProcessName;
    std::string m_PipeName;
    bool m_Running = false;
    mutable std::mutex m_ActiveSessionsLock;  // "ActiveSessionsLock": the client list
    std::vector<std::shared_ptr<LnqPipeSession>> m_Sessions;
    mutable std::mutex m_BucketLock;  // "LeakyBucketLock"
    LeakyBucket m_Bucket;
    mutable std::mutex m_MapLock;  // "LNQSessionMapLock"
    ConnectTimes m_Local;
    ConnectTimes m_Remote;
    std::function<int64_t()> m_Wall;
    std::unique_ptr<NamedPipeServer> m_Pipe;
    uint64_t m_NextKey = 0;
};

LnqPipeServer& GetLnqPipeServer();
