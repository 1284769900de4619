/*
 * Creates uniquely named files and records their paths in one process-wide list, which the exit
 * path takes over to unlink what is left. Removing or keeping a file drops its path from that list
 * first.
 */
#include "platform/machine/temporary_file.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/machine/owned_names.h"

namespace platform {
namespace {

// The files this process made and still owns; never destroyed, as the exit path may run while static
// objects are destroyed.
OwnedNames& Owned() {
    static auto* owned = new OwnedNames;
    return *owned;
}

}  // namespace

std::string MakeTemporaryFile(const std::string& prefix) {
    return MakeTemporaryFile(prefix, "");
}

std::string MakeTemporaryFile(const std::string& prefix, const std::string& suffix) {
    const char* base = std::getenv("TMPDIR");
    const std::string pattern =
        std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/" + prefix + "XXXXXX" + suffix;
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // Held from the ended check through creation to the note, so that the exit path cannot take
    // the list in between and miss a new file.
    const auto held = Owned().Hold();
    if (Owned().EndedLocked()) return "";
    // The suffix length tells mkstemps where the X's end: with ".sock" it skips 5 characters, then
    // fills the six before them in place.
    const int fd = ::mkstemps(name.data(), static_cast<int>(suffix.size()));
    if (fd < 0) return "";
    ::close(fd);
    Owned().NoteLocked(name.data());
    return name.data();
}

bool RemoveTemporaryFile(const std::string& path) {
    // The path is forgotten even when unlink then fails, so the exit path will not retry it.
    Owned().Forget(path);
    return ::unlink(path.c_str()) == 0;
}

bool OwnFile(const std::string& path) {
    const auto held = Owned().Hold();
    if (Owned().EndedLocked()) return false;
    Owned().NoteLocked(path);
    return true;
}

void KeepTemporaryFile(const std::string& path) {
    Owned().Forget(path);
}

int RemoveTemporaryFiles() {
    int removed = 0;
    // Files already gone are not counted.
    for (const std::string& name : Owned().TakeAllAtExit()) removed += ::unlink(name.c_str()) == 0 ? 1 : 0;
    return removed;
}

}  // namespace platform
