// XRBPipe: the message-mode pipe that stands in for XRB between two processes of one node (state
// transfer to a process on pipe input, playback and test pipes, registry messages). A pipe is a Unix
// SOCK_SEQPACKET socket named "<runtime dir>/pipes/<pipe name>", so one write is one message and one read
// returns one message. The server side listens on a listener thread and hands each connection to a thread
// of its own; the client side connects to an existing pipe.
//
// Safe form: the pipes directory is 0700 and each endpoint 0600, and the server accepts only clients of
// its own user (SO_PEERCRED), where the pipe of the original allowed every process to connect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct XRBPipeRecord;

// One connected message stream (a client handle, or one connection of a server). Owns its descriptor;
// a server connection also holds a reference on its pipe's shared record until it is closed.
class XRBPipeConnection {
  public:
    explicit XRBPipeConnection(int fd = -1) : m_Fd(fd) {}
    XRBPipeConnection(int fd, std::shared_ptr<XRBPipeRecord> record, void* userValue);
    ~XRBPipeConnection() { Close(); }
    XRBPipeConnection(const XRBPipeConnection&) = delete;
    XRBPipeConnection& operator=(const XRBPipeConnection&) = delete;

    // Writes one message; 1 on success, 0 on failure (errno set). An empty message cannot be told from the
    // end of the pipe, so a write of 0 bytes is refused (EINVAL).
    int Write(const void* buffer, size_t length);
    // Reads one message into buffer (at most size bytes); 1 with *bytesRead set (0 for an empty message a
    // peer sent), 0 on failure or when the peer closed (bytesRead 0). A message longer than size fails
    // (EMSGSIZE) and is consumed.
    int Read(void* buffer, size_t size, size_t* bytesRead);
    // Closes the descriptor and releases the reference on the pipe's record.
    void Close();
    // A write that cannot be queued within `ms` (a peer that stopped reading) fails (EAGAIN); 0 waits
    // without limit. 1 on success.
    int SetSendTimeout(uint32_t ms);
    // Closes the current descriptor and takes over fd.
    void Reset(int fd) {
        Close();
        m_Fd = fd;
    }
    int IsOpen() const { return m_Fd >= 0 ? 1 : 0; }
    int Descriptor() const { return m_Fd; }
    // 1 while the peer has not closed its end (nothing is consumed).
    int Peek() const;
    // The value given to Listen (server connections), else none.
    void* GetUserValue() const { return m_UserValue; }
    // The full name of the server's pipe (server connections), else "".
    std::string GetFullName() const;

  private:
    bool EndOfStream() const;

    int m_Fd;
    std::shared_ptr<XRBPipeRecord> m_Record;
    void* m_UserValue = nullptr;
};

// Runs on a thread of its own for each accepted connection; owns the connection and deletes it.
using XRBPipeConnectionFunction = void (*)(XRBPipeConnection* connection);

class XRBPipe {
  public:
    enum Mode { kModeNone = 0, kModeServer = 1, kModeClient = 2 };
    static constexpr size_t kMaxPipeName = 63;
    static constexpr size_t kMaxMachineName = 31;
    // Maximum instances of an unlimited server.
    static constexpr int kUnlimitedInstances = 255;
    // A client that finds the server busy waits up to 3,000 ms per try, at most 10 times.
    static constexpr int kBusyWaitMs = 3000;
    static constexpr int kBusyTries = 10;

    // Names longer than 63 (pipe) and 31 (machine) characters are truncated; "." is the local machine.
    // Every pipe is local: the machine name is kept but does not change where the pipe is.
    XRBPipe(const std::string& pipeName, const std::string& machineName);
    ~XRBPipe();
    XRBPipe(const XRBPipe&) = delete;
    XRBPipe& operator=(const XRBPipe&) = delete;

    // Server mode: creates the endpoint (mode 0600 in the 0700 pipes directory; a stale endpoint left by a
    // dead server is replaced) and starts the listener thread. Each accepted client of the same user gets a
    // thread running function with a new connection carrying userValue. maxInstances 0 admits exactly one
    // client, after which the endpoint is removed and the listener ends; otherwise at most maxInstances
    // connections are open at once (255: no limit) and later clients wait. Returns 1; a failure to create
    // the endpoint ends the process with "Unable to CreateNamedPipe (%s).".
    int Listen(void* serverArgument, XRBPipeConnectionFunction function, int maxInstances, void* userValue,
               uint32_t bufferSize);
    // As Listen, except that a name a live server of this machine already holds is no failure: → -1 and
    // this pipe stays closed (two processes that start together cannot both take the name).
    int ListenUnlessServed(void* serverArgument, XRBPipeConnectionFunction function, int maxInstances,
                           void* userValue, uint32_t bufferSize);

    // Client mode: connects to the pipe; 1 or 0 (mode back to none). Connect ends the process on failure
    // with "Unable to CreateFile connection to (%s).".
    int TryConnect();
    int Connect();
    // Takes over an already connected SOCK_SEQPACKET descriptor as the client handle (tests, socketpair).
    void Adopt(int fd);
    // Client: closes the handle. Server: stops listening (the listener thread ends and the endpoint is
    // removed); connections already handed out stay open until their functions close them.
    void Close();

    int Write(const void* buffer, size_t length) { return m_Client.Write(buffer, length); }
    int Read(void* buffer, size_t size, size_t* bytesRead) { return m_Client.Read(buffer, size, bytesRead); }
    // As Write/Read; a failure ends the process ("Error during WriteClient on (%s)." / ReadClient).
    void WriteClient(const void* buffer, size_t length);
    void ReadClient(void* buffer, size_t size, size_t* bytesRead);

    int GetMode() const { return m_Mode; }
    const std::string& GetPipeName() const { return m_PipeName; }
    const std::string& GetMachineName() const { return m_MachineName; }
    // The socket path of the pipe: "<runtime dir>/pipes/<pipe name>".
    const std::string& GetFullName() const { return m_FullName; }
    XRBPipeConnection* GetClientConnection() { return &m_Client; }
    // Server queries: the tick count when the server was made, 1 until Close, 1 once the endpoint exists,
    // 1 once the listener thread has ended, the number of connections open now (from their accept until
    // their functions close them; after Close, those of the server last closed).
    uint32_t GetInstanceID() const;
    int IsRunning() const;
    int IsListening() const;
    int IsListenerDone() const;
    int GetOpenConnections() const;
    void* GetServerArgument() const;

    // The group whose members a server started afterwards admits (the client's primary group from
    // SO_PEERCRED, besides the user check); -1 (the default) admits the user's clients of any group.
    void SetAllowedGroup(int64_t gid) { m_AllowedGroup = gid; }
    int64_t GetAllowedGroup() const { return m_AllowedGroup; }

    // Test seam: the user id a server accepts (default: the process's effective user).
    static void SetAcceptedUserForTest(int64_t uid);

  private:
    int StartListening(void* serverArgument, XRBPipeConnectionFunction function, int maxInstances,
                       void* userValue, uint32_t bufferSize, bool servedIsFailure);

    std::string m_PipeName;
    std::string m_MachineName;
    std::string m_FullName;
    int m_Mode = kModeNone;
    int64_t m_AllowedGroup = -1;
    XRBPipeConnection m_Client;
    std::shared_ptr<XRBPipeRecord> m_Record;
    // The server last closed, whose connections may still be open.
    std::shared_ptr<XRBPipeRecord> m_ClosedRecord;
};
