/*
 * Keeps one record per thread of the latest failed call and turns it into text on demand. A new
 * note overwrites the one before it. The error number is stored with the note, so later changes of
 * errno do not alter the description.
 */
#include "platform/failed_call.h"

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

struct FailedCall {
    // Null means that no failure is noted. Only the pointer is kept, so the name must outlive the
    // record; a string literal does.
    const char* call = nullptr;
    std::string object;
    int error = 0;
};

thread_local FailedCall t_failed;

}  // namespace

void NoteFailedCall(const char* call, const std::string& object, int error) {
    t_failed.call = call;
    t_failed.object = object;
    t_failed.error = error;
}

void ForgetFailedCall() {
    t_failed = FailedCall{};
}

std::string ErrnoName(int error) {
    switch (error) {
// Each use becomes a case that returns the constant's own spelling. Two constants with the same
// value cannot both be listed, as duplicate case labels do not compile: EWOULDBLOCK equals EAGAIN
// on Linux.
#define QVO_ERRNO(name) \
    case name:          \
        return #name;
        QVO_ERRNO(EPERM)
        QVO_ERRNO(ENOENT)
        QVO_ERRNO(EINTR)
        QVO_ERRNO(EIO)
        QVO_ERRNO(EBADF)
        QVO_ERRNO(EAGAIN)
        QVO_ERRNO(ENOMEM)
        QVO_ERRNO(EACCES)
        QVO_ERRNO(EFAULT)
        QVO_ERRNO(EBUSY)
        QVO_ERRNO(EEXIST)
        QVO_ERRNO(ENOTDIR)
        QVO_ERRNO(EISDIR)
        QVO_ERRNO(EINVAL)
        QVO_ERRNO(ENFILE)
        QVO_ERRNO(EMFILE)
        QVO_ERRNO(EFBIG)
        QVO_ERRNO(ENOSPC)
        QVO_ERRNO(EROFS)
        QVO_ERRNO(EPIPE)
        QVO_ERRNO(ENAMETOOLONG)
        QVO_ERRNO(ENOSYS)
        QVO_ERRNO(EADDRINUSE)
        QVO_ERRNO(EADDRNOTAVAIL)
        QVO_ERRNO(ECONNREFUSED)
        QVO_ERRNO(ECONNRESET)
        QVO_ERRNO(ETIMEDOUT)
#undef QVO_ERRNO
        default:
            return "errno " + std::to_string(error);
    }
}

std::string DescribeLastFailedCall() {
    if (t_failed.call == nullptr) return "";
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not be in the buffer.
    const char* text = ::strerror_r(t_failed.error, buffer, sizeof buffer);
    return std::string(t_failed.call) + "(" + t_failed.object + "): " + text + " (" +
           ErrnoName(t_failed.error) + ")";
}

}  // namespace platform
