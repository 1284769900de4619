#include "platform/machine/endpoint_probe.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/machine/runtime_dir.h"

namespace platform {

namespace {
// Pipe names are cut to this many characters, as the pipes themselves cut them.
constexpr size_t kPipeNameMax = 63;
}  // namespace

bool PipeEndpointServed(const std::string& pipeName) {
    const std::string path = RuntimePath("pipes") + "/" + pipeName.substr(0, kPipeNameMax);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int probe = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    const bool served = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(probe);
    return served;
}

}  // namespace platform
