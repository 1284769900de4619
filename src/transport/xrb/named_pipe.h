// Named pipes of the process's command and event servers: message-mode pipes over the XRBPipe endpoint
// ("<runtime dir>/pipes/<pipe name>", a SOCK_SEQPACKET socket in a 0700 directory). A server hands every
// client that connects to a thread of its own running the owner's connection routine with a connected
// NamedPipe. Clients are local only. Instead of impersonating the client, the server reads its user and
// group (SO_PEERCRED) and decides its rights by a uid/gid policy: a client must run as the server's user
// and, when the server names an allowed group, belong to that group; registry and file rights follow
// from the same credentials.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "transport/xrb/xrb_pipe.h"

// Buffer size of the servers in bytes.
inline constexpr uint32_t kNamedPipeBufferSize = 4096;

// Rights answered for a client: registry (3 set and read, 1 read only, 0 none) and file.
inline constexpr uint32_t kNamedPipeRegistryReadWrite = 3;
inline constexpr uint32_t kNamedPipeRegistryRead = 1;
inline constexpr uint32_t kNamedPipeFileRead = 0x80000000u;
inline constexpr uint32_t kNamedPipeFileReadWrite = 0xC0000000u;

// The credentials of the process at the other end of a connection.
struct NamedPipePeer {
    int64_t pid = -1;
    int64_t uid = -1;
    int64_t gid = -1;
};

// One connected pipe instance (a server's connection or an open client). One reader and one writer may
// work at the same time: reads take the read lock, writes and Disconnect the write lock.
class NamedPipe {
  public:
    NamedPipe(std::string pipeName, XRBPipeConnection* connection, int64_t allowedGroup);
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;
    ~NamedPipe();

    // Reads one message → 0, or the error (EMSGSIZE for a message longer than size, which is consumed;
    // ENOTCONN when the pipe is closed or the peer hung up). A failure is traced as
    // "ReadClient error on %s." with the file name; a peer's failure never ends the process.
    int ReadClient(void* buffer, size_t size, size_t* bytesRead);
    // Writes one message → 0 or the error; traced as "WriteClient error on %s.".
    int WriteClient(const void* buffer, size_t size);
    // The test forms: true on success, nothing traced.
    bool Read(void* buffer, size_t size, size_t* bytesRead);
    bool Write(const void* buffer, size_t size);
    // Under the write lock: writes, then disconnects → 0 or the write's error.
    int WriteAndDisconnect(const void* buffer, size_t size);
    // Closes the connection (under the write lock).
    void Disconnect();
    // Shuts both directions without closing: a read or write blocked on another thread returns at once
    // (the connection's own thread closes it later).
    void Shutdown();
    // 1 while the connection is open and the peer has not hung up.
    int IsConnected() const;
    // The peer's credentials (all -1 when they cannot be read).
    NamedPipePeer Peer() const;
    // The rights of the client on a registry key: read and set for the server's own user, read only for
    // a client of the allowed group that runs as another user, else 0.
    uint32_t ClientRegistryRights() const;
    // The rights of the client on a file from the file's owner, group and mode: read and write, read
    // only, or 0 (also when the file cannot be examined).
    uint32_t ClientFileRights(const char* fileName) const;
    const std::string& GetFileName() const { return m_FileName; }

  private:
    std::string m_FileName;
    XRBPipeConnection* m_Connection;
    int64_t m_AllowedGroup;
    mutable std::mutex m_ReadLock;
    mutable std::recursive_mutex m_WriteLock;
};

// The connection routine: runs on the connection's own thread; the pipe is closed when it returns.
using NamedPipeRoutine = std::function<void(NamedPipe& pipe)>;

class NamedPipeServer {
  public:
    // maxInstances 0 admits one client only (the listener then ends); 255 is unlimited. allowedGroup -1
    // admits clients of the server's user in any group.
    NamedPipeServer(std::string pipeName, NamedPipeRoutine routine,
                    int maxInstances = XRBPipe::kUnlimitedInstances, int64_t allowedGroup = -1);
    // Stops the server and waits until every connection routine has returned.
    ~NamedPipeServer();
    NamedPipeServer(const NamedPipeServer&) = delete;
    NamedPipeServer& operator=(const NamedPipeServer&) = delete;

    // Creates the endpoint and starts the listener thread → 1; failing to create it ends the process.
    int Start();
    // As Start, except that a name another live server already holds → -1, the server staying idle.
    int StartUnlessServed();
    // Stops listening and waits until every connection routine has returned.
    void Stop();
    XRBPipe& Pipe() { return m_Pipe; }

  private:
    static void RunConnection(XRBPipeConnection* connection);

    std::string m_PipeName;
    NamedPipeRoutine m_Routine;
    int m_MaxInstances;
    XRBPipe m_Pipe;
};

class NamedPipeClient {
  public:
    NamedPipeClient(std::string pipeName, std::string machineName = ".");
    // Connects → 1; on failure 0 when quiet, else the process ends with
    // "Unable to CreateFile connection to %s.".
    int Open(int quiet);
    NamedPipe& Pipe() { return m_NamedPipe; }

  private:
    XRBPipe m_Pipe;
    NamedPipe m_NamedPipe;
};
