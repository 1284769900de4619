// XRBPipe: the message-mode pipe that stands in for XRB between two processes of one node (state
// transfer to a process on pipe input, playback pipes). A pipe is a Unix SOCK_SEQPACKET socket named
// "<runtime dir>/pipes/<pipe name>", so one write is one message and one read returns one message.
// For now only the client side and adopted descriptors work; the listener comes with the pipe subsystem.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One connected message stream (a client handle, or one connection of a server). Owns its descriptor.
class XRBPipeConnection {
  public:
    explicit XRBPipeConnection(int fd = -1) : m_Fd(fd) {}
    ~XRBPipeConnection() { Close(); }
    XRBPipeConnection(const XRBPipeConnection&) = delete;
    XRBPipeConnection& operator=(const XRBPipeConnection&) = delete;

    // Writes one message; 1 on success, 0 on failure (errno set). An empty message cannot be told from the
    // end of the pipe, so a write of 0 bytes is refused (EINVAL).
    int Write(const void* buffer, size_t length);
    // Reads one message into buffer (at most size bytes); 1 with *bytesRead set, 0 on failure or when the
    // peer closed (bytesRead 0). A message longer than size fails.
    int Read(void* buffer, size_t size, size_t* bytesRead);
    void Close();
    // Closes the current descriptor and takes over fd.
    void Reset(int fd) {
        Close();
        m_Fd = fd;
    }
    int IsOpen() const { return m_Fd >= 0 ? 1 : 0; }
    int Descriptor() const { return m_Fd; }

  private:
    int m_Fd;
};

class XRBPipe {
  public:
    enum Mode { kModeNone = 0, kModeServer = 1, kModeClient = 2 };
    static constexpr size_t kMaxPipeName = 63;
    static constexpr size_t kMaxMachineName = 31;

    // Names longer than 63 (pipe) and 31 (machine) characters are truncated; "." is the local machine.
    XRBPipe(const std::string& pipeName, const std::string& machineName);
    ~XRBPipe();
    XRBPipe(const XRBPipe&) = delete;
    XRBPipe& operator=(const XRBPipe&) = delete;

    // Client mode: connects to the pipe; 1 or 0 (mode back to none). Connect ends the process on failure
    // with "Unable to CreateFile connection to (%s).".
    int TryConnect();
    int Connect();
    // Takes over an already connected SOCK_SEQPACKET descriptor as the client handle (tests, socketpair).
    void Adopt(int fd);
    void Close();

    int Write(const void* buffer, size_t length) { return m_Client.Write(buffer, length); }
    int Read(void* buffer, size_t size, size_t* bytesRead) { return m_Client.Read(buffer, size, bytesRead); }
    // As Write/Read; a failure ends the process ("Error during WriteClient on (%s)." / ReadClient).
    void WriteClient(const void* buffer, size_t length);
    void ReadClient(void* buffer, size_t size, size_t* bytesRead);

    int GetMode() const { return m_Mode; }
    const std::string& GetPipeName() const { return m_PipeName; }
    // The socket path of the pipe: "<runtime dir>/pipes/<pipe name>".
    const std::string& GetFullName() const { return m_FullName; }
    XRBPipeConnection* GetClientConnection() { return &m_Client; }

  private:
    std::string m_PipeName;
    std::string m_MachineName;
    std::string m_FullName;
    int m_Mode = kModeNone;
    XRBPipeConnection m_Client;
};
