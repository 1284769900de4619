/*
 * Carries whole messages over a connected Unix sequenced-packet socket. TryConnect builds the
 * socket path from the runtime directory and the shortened pipe name, connects, and hands the
 * descriptor to the client connection; Adopt starts from a descriptor that is already connected.
 * Reads and writes then go through that connection, which owns the descriptor and closes it.
 */
#include "transport/xrb_pipe.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/lnq/lnq.h"
#include "platform/runtime_dir.h"

namespace {

std::string PipeDirectory() {
    return platform::RuntimePath("pipes");
}

// Failures of the pipe calls that name a text end the process through the LNQ fail path, with errno.
void PipeFailure(const char* format, const std::string& name) {
    LNQFailMessageErrno(format, name.c_str());
}

}  // namespace

int XRBPipeConnection::Write(const void* buffer, size_t length) {
    if (m_Fd < 0 || length == 0) {
        // A closed connection takes precedence: writing 0 bytes to it gives EBADF, not EINVAL.
        errno = m_Fd < 0 ? EBADF : EINVAL;
        return 0;
    }
    for (;;) {
        // Without MSG_NOSIGNAL, a write after the peer has closed would raise SIGPIPE, which by
        // default ends the process; this way it fails with EPIPE.
        ssize_t n = ::send(m_Fd, buffer, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        return n == static_cast<ssize_t>(length) ? 1 : 0;
    }
}

int XRBPipeConnection::Read(void* buffer, size_t size, size_t* bytesRead) {
    *bytesRead = 0;
    if (m_Fd < 0) {
        errno = EBADF;
        return 0;
    }
    for (;;) {
        struct iovec iov = {buffer, size};
        struct msghdr msg = {};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        // recvmsg reports in msg_flags whether the message was cut, which a plain byte count
        // cannot show.
        ssize_t n = ::recvmsg(m_Fd, &msg, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        // A 10-byte message read into 8 bytes arrives here with n = 8. The kernel drops the other
        // 2, so the message is lost and the next read starts at the following one.
        if (msg.msg_flags & MSG_TRUNC) {
            errno = EMSGSIZE;
            return 0;
        }
        *bytesRead = static_cast<size_t>(n);
        return 1;
    }
}

void XRBPipeConnection::Close() {
    if (m_Fd >= 0) ::close(m_Fd);
    // The -1 makes a second Close harmless, as when the destructor follows an explicit one.
    m_Fd = -1;
}

XRBPipe::XRBPipe(const std::string& pipeName, const std::string& machineName)
    : m_PipeName(pipeName.substr(0, kMaxPipeName)), m_MachineName(machineName.substr(0, kMaxMachineName)) {
    m_FullName = PipeDirectory() + "/" + m_PipeName;
}

XRBPipe::~XRBPipe() {
    Close();
}

int XRBPipe::TryConnect() {
    m_Mode = kModeClient;
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    // The path needs room for its terminating zero, so a length equal to sizeof(sun_path) is
    // already too long.
    if (fd < 0 || m_FullName.size() >= sizeof(addr.sun_path)) {
        if (fd >= 0) ::close(fd);
        m_Mode = kModeNone;
        return 0;
    }
    std::memcpy(addr.sun_path, m_FullName.c_str(), m_FullName.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        m_Mode = kModeNone;
        return 0;
    }
    m_Client.Reset(fd);
    return 1;
}

int XRBPipe::Connect() {
    if (TryConnect() == 0) PipeFailure("Unable to CreateFile connection to (%s).", m_FullName);
    return 1;
}

void XRBPipe::Adopt(int fd) {
    m_Client.Reset(fd);
    m_Mode = kModeClient;
}

void XRBPipe::Close() {
    m_Client.Close();
    m_Mode = kModeNone;
}

void XRBPipe::WriteClient(const void* buffer, size_t length) {
    if (Write(buffer, length) == 0) PipeFailure("Error during WriteClient on (%s).", m_FullName);
}

void XRBPipe::ReadClient(void* buffer, size_t size, size_t* bytesRead) {
    // Read also returns 0 when the peer closes, so even an orderly end of the stream takes the
    // failure path here.
    if (Read(buffer, size, bytesRead) == 0) PipeFailure("Error during ReadClient on (%s).", m_FullName);
}
