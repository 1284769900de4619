// Identity of the machine and of the calling thread, as the runtime reports them in traces and
// event records. Owned by the platform layer; a test or a simulated second machine may replace the
// host name.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Short host name of this machine (without the domain part), also of an override. Empty when the system
// cannot tell it.
std::string HostName();

// The machine's fully qualified DNS name, as the machine details this side gives the other side carry it:
// the override as set; else the kernel's host name, qualified with the resolver's local domain when it
// holds no dot (QualifyHostName over /etc/resolv.conf). Nothing is asked of a name server. Empty when the
// system cannot tell it.
std::string DnsHostName();
// `name` when it is empty or holds a dot; else name + "." + the resolver text's local domain: its
// "domain" directive, else the first entry of its "search" directive (the last of each directive counts);
// `name` alone when the text names neither.
std::string QualifyHostName(const std::string& name, const std::string& resolverText);

// The login name of a user id; "uid <n>" when the system names none, "UNKNOWN_USER" for a negative id.
std::string UserName(int64_t uid);

// Replaces the host name for this process (a simulated machine or a test), as its fully qualified name
// (HostName gives the part before the first dot); empty restores the real one.
void SetHostNameOverride(const std::string& name);

namespace detail {
// The calling thread's id once read (0 before); reads it.
extern thread_local uint32_t t_threadId;
uint32_t ReadThreadId();
}  // namespace detail

// The kernel's id of the calling thread; never 0. Asked of the kernel once per thread.
inline uint32_t CurrentThreadId() {
    const uint32_t id = detail::t_threadId;
    return id != 0 ? id : detail::ReadThreadId();
}

// The thread's last system error: the code a failed platform or library call leaves for its caller
// (errno values of the system, or a library's own facility codes such as 0xE104xxxx).
uint32_t ThreadLastError();
void SetThreadLastError(uint32_t code);

}  // namespace platform
