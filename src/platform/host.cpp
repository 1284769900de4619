/*
 * Tells the names of the machine and of users, and keeps the calling thread's id and last error.
 * Both host name functions start from the override or the kernel's name; one cuts it at the first
 * dot, the other may add a domain from the resolver file. The override is shared by the process
 * under a mutex, while the id and the error are per thread and need no lock.
 */
#include "platform/host.h"

#include <pthread.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <mutex>
#include <sstream>

namespace platform {
namespace {

// Built on first use, so the override also works when called from another unit's static
// initialisation.
std::mutex& OverrideMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& HostNameOverride() {
    static std::string name;
    return name;
}

thread_local uint32_t t_lastError = 0;

}  // namespace

// The override when one is set, else the kernel's host name as it stands (empty when it cannot be read).
static std::string FullHostName(bool* overridden) {
    {
        std::lock_guard<std::mutex> guard(OverrideMutex());
        *overridden = !HostNameOverride().empty();
        if (*overridden) return HostNameOverride();
    }
    // Zeroed and one byte longer than the size passed, so the name ends in a NUL even if
    // gethostname cuts it without one.
    char buffer[HOST_NAME_MAX + 1] = {};
    if (gethostname(buffer, sizeof(buffer) - 1) != 0) return std::string();
    return buffer;
}

std::string HostName() {
    bool overridden = false;
    std::string name = FullHostName(&overridden);
    size_t dot = name.find('.');
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

std::string DnsHostName() {
    bool overridden = false;
    std::string name = FullHostName(&overridden);
    // An override is never qualified, even without a dot.
    if (overridden || name.empty() || name.find('.') != std::string::npos) return name;
    // A file that cannot be read gives empty text, which leaves the name as it is.
    std::ifstream resolver("/etc/resolv.conf");
    std::stringstream text;
    text << resolver.rdbuf();
    return QualifyHostName(name, text.str());
}

std::string QualifyHostName(const std::string& name, const std::string& resolverText) {
    if (name.empty() || name.find('.') != std::string::npos) return name;
    std::string domain;
    std::string search;
    std::istringstream lines(resolverText);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string keyword;
        std::string first;
        // Lines with fewer than two words are skipped. In "# domain x" the keyword is "#", so a
        // commented directive matches neither name.
        if (!(words >> keyword >> first)) continue;
        if (keyword == "domain") domain = first;
        if (keyword == "search") search = first;
    }
    // "domain" wins wherever it stands. With "search a.example" and "domain b.example.", the host
    // kqa becomes kqa.b.example once the final dot is dropped.
    if (domain.empty()) domain = search;
    // A root-only or dotted-root domain adds nothing.
    while (!domain.empty() && domain.back() == '.') domain.pop_back();
    return domain.empty() ? name : name + "." + domain;
}

void SetHostNameOverride(const std::string& name) {
    std::lock_guard<std::mutex> guard(OverrideMutex());
    HostNameOverride() = name;
}

namespace detail {

// A forked child's only thread is new to the kernel: the fork hook forgets the id the parent's thread had
// read.
thread_local uint32_t t_threadId = 0;

namespace {
void ForgetThreadIdInChild() {
    t_threadId = 0;
}
}  // namespace

uint32_t ReadThreadId() {
    // The static's initialiser registers the child hook once per process, before the first id is
    // cached, whichever thread comes first.
    static const bool hooked = (pthread_atfork(nullptr, nullptr, &ForgetThreadIdInChild), true);
    (void)hooked;
    t_threadId = static_cast<uint32_t>(syscall(SYS_gettid));
    return t_threadId;
}

}  // namespace detail

uint32_t ThreadLastError() {
    return t_lastError;
}

void SetThreadLastError(uint32_t code) {
    t_lastError = code;
}

std::string UserName(int64_t uid) {
    // Tested before the cast, as uid_t is unsigned and would turn a negative id into a large
    // valid-looking one.
    if (uid < 0) return "UNKNOWN_USER";
    passwd entry{};
    passwd* found = nullptr;
    char buffer[1024];
    // The call returns 0 with a null result when the id has no entry, so both are tested. The name
    // points into the local buffer and is copied on return.
    if (::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
        return found->pw_name;
    return "uid " + std::to_string(uid);
}

}  // namespace platform
