// Temporary files of this process in the temporary directory ($TMPDIR, else /tmp): made with a unique name,
// removed by their user when it is done with them, and, for the process's exit path, every one still there
// removed at once, so that a process that ends while a thread still uses one (a state sent on a worker
// thread) leaves none behind.
#pragma once

#include <string>

namespace platform {

// Makes an empty file "<temporary directory>/<prefix>XXXXXX" (mode 0600) that this process owns → its
// path, or "" when none can be made (or the exit path has removed this process's files already).
std::string MakeTemporaryFile(const std::string& prefix);
// The same, "<temporary directory>/<prefix>XXXXXX<suffix>".
std::string MakeTemporaryFile(const std::string& prefix, const std::string& suffix);
// Removes a file made by MakeTemporaryFile → false when it could not be removed (errno set).
bool RemoveTemporaryFile(const std::string& path);
// Leaves a file made by MakeTemporaryFile to outlive this process (a file kept on purpose).
void KeepTemporaryFile(const std::string& path);
// Notes a file this process made by other means (a socket's endpoint) as its own, so that the exit path
// removes it as it removes the temporary files; its owner removes it with RemoveTemporaryFile. → false when
// the exit path has already run (the caller removes the file itself).
bool OwnFile(const std::string& path);
// Removes every file made by MakeTemporaryFile and neither removed nor kept, and refuses later ones: for
// the process's exit path. → how many.
int RemoveTemporaryFiles();

}  // namespace platform
