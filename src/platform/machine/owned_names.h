// Names of the system objects (shared memory, temporary files) that this process made and still owns, for
// the process's exit path to remove what is left of them, so that nothing outlives the process.
#pragma once

#include <mutex>
#include <set>
#include <string>

namespace platform {

class OwnedNames {
  public:
    // Held from the making of an object until its name is noted, so that the exit path never ends the process
    // between the two.
    std::unique_lock<std::mutex> Hold() { return std::unique_lock<std::mutex>(lock_); }
    // Under Hold: true once the exit path has taken the names, after which nothing more is made.
    bool EndedLocked() const { return ended_; }
    void NoteLocked(const std::string& name) { names_.insert(name); }
    // A name removed by its owner, or left on purpose to outlive the process.
    void Forget(const std::string& name) {
        std::lock_guard<std::mutex> guard(lock_);
        names_.erase(name);
    }
    // For the exit path: the names still owned, handed out once; later makings are refused.
    std::set<std::string> TakeAllAtExit() {
        std::lock_guard<std::mutex> guard(lock_);
        ended_ = true;
        std::set<std::string> names;
        names.swap(names_);
        return names;
    }

  private:
    std::mutex lock_;
    std::set<std::string> names_;
    bool ended_ = false;
};

}  // namespace platform
