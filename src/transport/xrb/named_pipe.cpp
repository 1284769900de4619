/*
 * Gives servers and clients of the XRB pipe endpoint a common NamedPipe to talk through. A server
 * hands RunConnection and itself to the listener; for a connection RunConnection lends it to a
 * NamedPipe on the stack, calls the owner's routine and then deletes the connection. A client
 * instead uses the connection of its own XRBPipe. Read and Write answer with a bool and leave the
 * cause in errno, which ReadClient and WriteClient turn into an error code and a trace. Whatever a
 * server's routine uses must outlive the server's Stop.
 */
#include "transport/xrb/named_pipe.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "foundation/lnq/lnq.h"

namespace {

// How often Stop looks whether the connection routines have returned.
constexpr std::chrono::milliseconds kStopPoll{1};

}  // namespace

NamedPipe::NamedPipe(std::string pipeName, XRBPipeConnection* connection, int64_t allowedGroup)
    : m_FileName(std::move(pipeName)), m_Connection(connection), m_AllowedGroup(allowedGroup) {}

NamedPipe::~NamedPipe() = default;

bool NamedPipe::Read(void* buffer, size_t size, size_t* bytesRead) {
    std::lock_guard<std::mutex> lock(m_ReadLock);
    *bytesRead = 0;
    if (m_Connection == nullptr || !m_Connection->IsOpen()) {
        errno = ENOTCONN;
        return false;
    }
    if (m_Connection->Read(buffer, size, bytesRead) != 1) {
        // A hang-up can leave errno at 0 with nothing read; it becomes ENOTCONN so that the caller
        // finds a cause.
        if (*bytesRead == 0 && errno != EMSGSIZE && errno != EAGAIN && errno != EINTR) {
            errno = errno != 0 ? errno : ENOTCONN;
        }
        return false;
    }
    return true;
}

bool NamedPipe::Write(const void* buffer, size_t size) {
    // Recursive because WriteAndDisconnect holds this lock while WriteClient and Disconnect take
    // it again on the same thread.
    std::lock_guard<std::recursive_mutex> lock(m_WriteLock);
    if (m_Connection == nullptr || !m_Connection->IsOpen()) {
        errno = ENOTCONN;
        return false;
    }
    return m_Connection->Write(buffer, size) == 1;
}

int NamedPipe::ReadClient(void* buffer, size_t size, size_t* bytesRead) {
    // Cleared first, so an error left by an earlier call is not reported as this one's.
    errno = 0;
    if (Read(buffer, size, bytesRead)) {
        return 0;
    }
    int error = errno != 0 ? errno : ENOTCONN;
    errno = error;
    LNQTraceMessageErrno("ReadClient error on %s.", m_FileName.c_str());
    return error;
}

int NamedPipe::WriteClient(const void* buffer, size_t size) {
    errno = 0;
    if (Write(buffer, size)) {
        return 0;
    }
    int error = errno != 0 ? errno : ENOTCONN;
    errno = error;
    LNQTraceMessageErrno("WriteClient error on %s.", m_FileName.c_str());
    return error;
}

int NamedPipe::WriteAndDisconnect(const void* buffer, size_t size) {
    std::lock_guard<std::recursive_mutex> lock(m_WriteLock);
    int result = WriteClient(buffer, size);
    Disconnect();
    return result;
}

void NamedPipe::Disconnect() {
    std::lock_guard<std::recursive_mutex> lock(m_WriteLock);
    if (m_Connection != nullptr) {
        m_Connection->Close();
    }
}

void NamedPipe::Shutdown() {
    // Takes neither lock: a blocked Read or Write holds its own, and waiting for it here would
    // keep it from being woken.
    if (m_Connection != nullptr && m_Connection->Descriptor() >= 0)
        ::shutdown(m_Connection->Descriptor(), SHUT_RDWR);
}

int NamedPipe::IsConnected() const {
    return m_Connection != nullptr && m_Connection->IsOpen() && m_Connection->Peek() ? 1 : 0;
}

NamedPipePeer NamedPipe::Peer() const {
    NamedPipePeer peer;
    if (m_Connection == nullptr || !m_Connection->IsOpen()) {
        return peer;
    }
    struct ucred cred = {};
    socklen_t length = sizeof(cred);
    if (::getsockopt(m_Connection->Descriptor(), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) {
        return peer;
    }
    peer.pid = cred.pid;
    peer.uid = cred.uid;
    peer.gid = cred.gid;
    return peer;
}

uint32_t NamedPipe::ClientRegistryRights() const {
    NamedPipePeer peer = Peer();
    if (peer.uid < 0) {
        return 0;
    }
    // Tested before the group, so the server's own user may read and set whatever its group is.
    if (peer.uid == static_cast<int64_t>(::geteuid())) {
        return kNamedPipeRegistryReadWrite;
    }
    if (m_AllowedGroup >= 0 && peer.gid == m_AllowedGroup) {
        return kNamedPipeRegistryRead;
    }
    return 0;
}

uint32_t NamedPipe::ClientFileRights(const char* fileName) const {
    NamedPipePeer peer = Peer();
    struct stat st;
    if (peer.uid < 0 || fileName == nullptr || ::stat(fileName, &st) != 0) {
        return 0;
    }
    mode_t readBit = S_IROTH;
    mode_t writeBit = S_IWOTH;
    // One permission class decides: owner, else group, else others. With mode 0640 a peer of the
    // file's group gets readBit 0040, which is set, and writeBit 0020, which is not, so the answer
    // is read only. The peer's gid alone is compared, not its further groups.
    if (peer.uid == 0 || static_cast<uid_t>(peer.uid) == st.st_uid) {
        readBit = S_IRUSR;
        writeBit = S_IWUSR;
    } else if (static_cast<gid_t>(peer.gid) == st.st_gid) {
        readBit = S_IRGRP;
        writeBit = S_IWGRP;
    }
    // Write permission without read permission gives 0, because the write bit is looked at only
    // once reading is granted. User 0 passes both tests whatever the mode.
    if (peer.uid == 0 || (st.st_mode & readBit) != 0) {
        return (peer.uid == 0 || (st.st_mode & writeBit) != 0) ? kNamedPipeFileReadWrite : kNamedPipeFileRead;
    }
    return 0;
}

NamedPipeServer::NamedPipeServer(std::string pipeName, NamedPipeRoutine routine, int maxInstances,
                                 int64_t allowedGroup)
    : m_PipeName(std::move(pipeName)),
      m_Routine(std::move(routine)),
      m_MaxInstances(maxInstances),
      m_Pipe(m_PipeName, ".") {
    m_Pipe.SetAllowedGroup(allowedGroup);
}

NamedPipeServer::~NamedPipeServer() {
    Stop();
}

int NamedPipeServer::Start() {
    return m_Pipe.Listen(nullptr, &NamedPipeServer::RunConnection, m_MaxInstances, this,
                         kNamedPipeBufferSize);
}

int NamedPipeServer::StartUnlessServed() {
    return m_Pipe.ListenUnlessServed(nullptr, &NamedPipeServer::RunConnection, m_MaxInstances, this,
                                     kNamedPipeBufferSize);
}

void NamedPipeServer::Stop() {
    // Must not run inside a connection routine: that routine's own connection would keep the count
    // above zero and the loop below would not end.
    m_Pipe.Close();
    // The routines use this object: it outlives every one of them.
    while (m_Pipe.GetOpenConnections() > 0) {
        std::this_thread::sleep_for(kStopPoll);
    }
}

void NamedPipeServer::RunConnection(XRBPipeConnection* connection) {
    auto* server = static_cast<NamedPipeServer*>(connection->GetUserValue());
    {
        // The inner scope ends the NamedPipe before the connection it points to is deleted.
        NamedPipe pipe(connection->GetFullName(), connection, server->m_Pipe.GetAllowedGroup());
        server->m_Routine(pipe);
    }
    delete connection;
}

// m_NamedPipe is built from m_Pipe, so m_Pipe must stay declared first. The connection pointer is
// taken here, before Open connects.
NamedPipeClient::NamedPipeClient(std::string pipeName, std::string machineName)
    : m_Pipe(pipeName, machineName), m_NamedPipe(m_Pipe.GetFullName(), m_Pipe.GetClientConnection(), -1) {}

int NamedPipeClient::Open(int quiet) {
    if (m_Pipe.TryConnect() == 1) {
        return 1;
    }
    if (!quiet) {
        LNQFailMessageErrno("Unable to CreateFile connection to %s.", m_Pipe.GetFullName().c_str());
    }
    return 0;
}
